// The text and byte buffer: exact contents with zeros, emptying, appending,
// the three comparisons and copies, and a failed change that keeps the bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "discovery/disc_Buffer.h"
#include "disc_fixture.h"

namespace {

struct Buffer {
  DiscBuffer* b = DiscBuffer::Create();
  ~Buffer() {
    if (b) b->Destroy();
  }
  DiscBuffer* operator->() const { return b; }
  // Data is null while the buffer is empty, and a std::string must not be built from null.
  std::string str() const { return b->Data() ? std::string(b->Data(), b->Length()) : std::string(); }
};

TEST(DiscBuffer, SetKeepsZerosAndATerminator) {
  Buffer buf;
  ASSERT_NE(buf.b, nullptr);
  EXPECT_EQ(buf->Length(), 0u);
  EXPECT_EQ(buf->Data(), nullptr);
  const char five[5] = {'a', 0, 'b', 'c', 0};
  ASSERT_EQ(buf->Set(five, 5), kDiscOk);
  EXPECT_EQ(buf->Length(), 5u);
  EXPECT_EQ(std::memcmp(buf->Data(), five, 5), 0);
  // The fifth byte is a counted zero; this one lies past the length and is the terminator Set adds
  // itself.
  EXPECT_EQ(buf->Data()[5], 0);

  EXPECT_EQ(buf->Set("xy", 0), kDiscOk);  // count 0 empties
  EXPECT_EQ(buf->Length(), 0u);
  EXPECT_EQ(buf->Data(), nullptr);

  ASSERT_EQ(buf->Set("full"), kDiscOk);
  // The cast picks the text overload, where null means empty. Null bytes with a count of 3 are
  // refused below, and the held text survives.
  EXPECT_EQ(buf->Set(static_cast<const char*>(nullptr)), kDiscOk);
  EXPECT_EQ(buf->Data(), nullptr);

  ASSERT_EQ(buf->Set("keep"), kDiscOk);
  EXPECT_EQ(buf->Set(static_cast<const void*>(nullptr), 3), kDiscBadArgument);
  EXPECT_EQ(buf.str(), "keep");
}

TEST(DiscBuffer, AppendKeepsTheHeldBytes) {
  Buffer buf;
  ASSERT_EQ(buf->Set("ab"), kDiscOk);
  ASSERT_EQ(buf->Append("cde", 3), kDiscOk);
  EXPECT_EQ(buf->Length(), 5u);
  EXPECT_EQ(buf.str(), "abcde");
  EXPECT_EQ(buf->Append(static_cast<const char*>(nullptr)), kDiscOk);
  EXPECT_EQ(buf->Append(static_cast<DiscBuffer*>(nullptr)), kDiscOk);
  // The source is the block being grown, so its five bytes must still be readable while the ten
  // are put together.
  EXPECT_EQ(buf->Append(buf.b), kDiscOk);  // itself
  EXPECT_EQ(buf.str(), "abcdeabcde");
  EXPECT_EQ(buf->Append("", 0), kDiscOk);
  EXPECT_EQ(buf->Length(), 10u);
}

TEST(DiscBuffer, Comparisons) {
  Buffer empty, other, full;
  EXPECT_TRUE(empty->Equals(static_cast<const void*>(nullptr), 0));
  // Null text differs from empty text, although null bytes with a count of 0 match an empty
  // buffer.
  EXPECT_FALSE(empty->Equals(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(empty->Equals(""));
  EXPECT_TRUE(empty->Equals(other.b));
  EXPECT_FALSE(empty->Equals(static_cast<DiscBuffer*>(nullptr)));
  ASSERT_EQ(full->Set("abc"), kDiscOk);
  EXPECT_TRUE(full->Equals("abc"));
  EXPECT_FALSE(full->Equals("abd"));
  EXPECT_FALSE(full->Equals("ab"));
  EXPECT_FALSE(full->Equals(static_cast<const void*>(nullptr), 3));
  EXPECT_FALSE(full->Equals(empty.b));
}

TEST(DiscBuffer, CloneCopiesAndFailsCleanly) {
  Buffer empty, full;
  // A junk pointer, so that the checks show Clone overwrites it on success, and with null on
  // failure.
  DiscBuffer* copy = reinterpret_cast<DiscBuffer*>(1);
  ASSERT_EQ(empty->Clone(&copy), kDiscOk);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Length(), 0u);
  copy->Destroy();

  ASSERT_EQ(full->Set("text"), kDiscOk);
  {
    // The first allocation is the new DiscBuffer itself, which must not be handed out once its
    // contents cannot be copied.
    disc_test::FailAllocs fail(2);  // the new buffer's block
    EXPECT_EQ(full->Clone(&copy), kDiscNoMemory);
    EXPECT_EQ(copy, nullptr);
  }
  {
    // Set has to obtain the new block before it gives up the old one, or "text" would be lost
    // here.
    disc_test::FailAllocs fail(1);
    EXPECT_EQ(full->Set("other"), kDiscNoMemory);
    EXPECT_EQ(full.str(), "text");
    EXPECT_EQ(full->Append("more"), kDiscOk);  // injection was used up
  }
  ASSERT_EQ(full->Clone(&copy), kDiscOk);
  EXPECT_TRUE(copy->Equals(full.b));
  copy->Destroy();
}

}  // namespace
