// Object identifiers: syntax, counting, elements, the text order of Compare,
// copies, the index form, and the editing operations that build and take
// apart table indexes.
#include <gtest/gtest.h>

#include <string>

#include "disc_fixture.h"

namespace {

using disc_test::Bytes;
using disc_test::FailAllocs;
using disc_test::Make;
using disc_test::Oid;
using disc_test::Text;

// An identifier can hold text that breaks the syntax; IsValid is the separate check. Elements are
// digits without a leading zero, parted by single dots, and the empty text passes. Size is not
// checked: 4294967296 is valid although it does not fit 32 bits.
TEST(DiscOid, Syntax) {
  for (const char* ok : {"", "0", "1.3.6.1", "0.0", "4294967296.1"}) {
    EXPECT_TRUE(Oid(ok)->IsValid()) << ok;
  }
  for (const char* bad : {"01", "1..3", "1.3.", ".1.3", "1.a", "1.3 ", "-1", "1.03"}) {
    EXPECT_FALSE(Oid(bad)->IsValid()) << bad;
  }
  auto zero = Make<DiscOidValue>();
  // SetBytes takes a length, so a zero byte can end up inside the text. A check that stopped at
  // that byte would see only "1" and wrongly accept it.
  const std::uint8_t embedded[] = {'1', 0, '3'};
  ASSERT_EQ(zero->SetBytes(embedded, 3), kDiscOk);
  EXPECT_FALSE(zero->IsValid());
  EXPECT_EQ(zero->SetBytes(nullptr, 3), kDiscBadArgument);
}

// GetLength counts elements, not characters. It is asked again after each change, because a count
// kept from before the change would then be wrong.
TEST(DiscOid, CountsAndElements) {
  auto oid = Make<DiscOidValue>();
  EXPECT_EQ(oid->GetLength(), 0u);
  EXPECT_EQ(Oid("1")->GetLength(), 1u);
  EXPECT_EQ(Oid("1.3.6")->GetLength(), 3u);
  ASSERT_EQ(oid->SetText("1.3"), kDiscOk);
  EXPECT_EQ(oid->GetLength(), 2u);
  ASSERT_EQ(oid->AppendSubId(7), kDiscOk);
  EXPECT_EQ(oid->GetLength(), 3u);
  EXPECT_EQ(Text(oid.obj()), "1.3.7");

  auto six = Oid("1.3.6");
  DiscStatus status = 1;
  EXPECT_EQ(six->GetElement(2, &status), 6u);
  EXPECT_EQ(status, kDiscOk);
  // Positions start at 0, so 3 is one past the end of "1.3.6". An element clamped to the 32-bit
  // range also reads as 0xffffffff, as shown below, so only the status tells a failure from a
  // value.
  EXPECT_EQ(six->GetElement(3, &status), 0xffffffffu);
  EXPECT_EQ(status, kDiscPastEnd);
  auto empty = Make<DiscOidValue>();
  EXPECT_EQ(empty->GetElement(0, &status), 0xffffffffu);
  EXPECT_EQ(status, kDiscEmptyOid);
  EXPECT_EQ(Oid("1.99999999999")->GetElement(1, nullptr), 0xffffffffu);  // clamped

  // GetUInt32 reads the first element, but an empty identifier gives 0 with success here, where
  // GetElement(0) fails with kDiscEmptyOid.
  EXPECT_EQ(empty->GetUInt32(&status), 0u);
  EXPECT_EQ(status, kDiscOk);
  EXPECT_EQ(six->GetUInt32(nullptr), 1u);
  EXPECT_EQ(six->GetInt32(nullptr), 1);
  // Setting a number replaces the whole identifier by one element: "1.3.7" becomes "0".
  ASSERT_EQ(oid->SetUInt32(0), kDiscOk);
  EXPECT_EQ(Text(oid.obj()), "0");
  EXPECT_EQ(oid->GetLength(), 1u);
  ASSERT_EQ(oid->SetInt32(-1), kDiscOk);
  EXPECT_EQ(Text(oid.obj()), "4294967295");
  // Null text clears an identifier, while the number classes refuse it.
  ASSERT_EQ(oid->SetText(nullptr), kDiscOk);
  EXPECT_EQ(Text(oid.obj()), "");
  EXPECT_EQ(oid->GetLength(), 0u);

  std::size_t length = 9;
  EXPECT_EQ(Bytes(six.obj()), "1.3.6");
  // The length pointer is required, though the status pointer may be null.
  EXPECT_EQ(six->GetBytes(nullptr, &status), nullptr);
  EXPECT_EQ(status, kDiscBadArgument);
  // Empty content still gives a non-null pointer, so a null result stands for failure and not for
  // emptiness.
  EXPECT_NE(empty->GetBytes(&length, nullptr), nullptr);
  EXPECT_EQ(length, 0u);
}

TEST(DiscOid, CompareByText) {
  struct Case {
    const char* self;
    const char* other;
    // 0 is equal, 1 means self is a leading part of other, 2 the reverse, 3 self sorts before
    // other and 4 after. The order is that of characters: "1.10" comes before "1.9" because '1' is
    // less than '9'. A leading part must end at a dot, so "1.3" against "1.30" gives 3, not 1. The
    // empty text does not count as a leading part and simply sorts first.
    std::int32_t relation;
  };
  const Case cases[] = {
      {"1.3.6", "1.3.6.1", 1}, {"1.3.6.1", "1.3", 2}, {"1.10", "1.9", 3}, {"1.30", "1.3", 4},
      {"1.3", "1.30", 3},      {"1.3.6", "1.3.6", 0}, {"", "", 0},       {"", "1", 3},
      {"1", "", 4},            {"1.3", "1.3a", 3},
  };
  // The text form and the object form must give the same answer for each pair.
  for (const Case& c : cases) {
    auto self = Oid(c.self);
    auto other = Oid(c.other);
    DiscStatus status = 1;
    EXPECT_EQ(self->Compare(c.other, &status), c.relation) << c.self << " " << c.other;
    EXPECT_EQ(status, kDiscOk);
    EXPECT_EQ(self->CompareOid(other.get(), nullptr), c.relation) << c.self << " " << c.other;
  }
  auto oid = Oid("1.3");
  DiscStatus status = 0;
  // -1 lies outside the codes 0 to 4, so it cannot be taken for a relation.
  EXPECT_EQ(oid->Compare(nullptr, &status), -1);
  EXPECT_EQ(status, kDiscBadArgument);
  status = 0;
  EXPECT_EQ(oid->CompareOid(nullptr, &status), -1);
  EXPECT_EQ(status, kDiscBadArgument);
}

TEST(DiscOid, CopiesAndEquality) {
  auto oid = Oid("1.3.6.1");
  DiscStatus status = 1;
  DiscOid* copy = oid->CloneOid(&status);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(status, kDiscOk);
  EXPECT_TRUE(copy->Equals(oid.obj()));
  EXPECT_EQ(copy->GetLength(), 4u);
  // The copy has its own text: it becomes "1.3.6.1.2" while the original stays as it was until the
  // Assign below.
  copy->AppendSubId(2);
  EXPECT_FALSE(copy->Equals(oid.obj()));
  EXPECT_EQ(oid->Assign(copy), kDiscOk);
  EXPECT_EQ(Text(oid.obj()), "1.3.6.1.2");
  // CloneOid hands its result to the caller, who must release it.
  copy->Release();
  {
    // The number picks which allocation fails. The first one, for the object, succeeds, so this
    // checks that a half-made copy is not handed out.
    FailAllocs fail(2);  // the copy's text
    EXPECT_EQ(oid->CloneOid(&status), nullptr);
    EXPECT_EQ(status, kDiscNoMemory);
  }
  {
    FailAllocs fail(1);  // a setter that cannot grow keeps the text
    // The text has to be this long: a short one could fit the storage already held, and then there
    // would be no allocation to fail.
    EXPECT_EQ(oid->SetText("1.3.6.1.2.1.43.5.1.1.17.1.1.3.6.1.4.1.99999.1"), kDiscNoMemory);
    EXPECT_EQ(Text(oid.obj()), "1.3.6.1.2");
  }
  auto bytes = Make<DiscByteValue>();
  bytes->SetText("1.3");
  // Both hold the characters "1.3", so only the type makes them unequal.
  EXPECT_FALSE(oid->Equals(bytes.obj()));
  EXPECT_EQ(oid->Assign(bytes.obj()), kDiscBadArgument);
  void* out = nullptr;
  // 0xf0000040 is the id that IP address values answer to; an identifier must give null for it.
  oid->GetInterface(0xf0000040, &out);
  EXPECT_EQ(out, nullptr);
  DiscStatus created = 1;
  DiscHolder made(DiscCreateOidValue(oid.obj(), &created));
  EXPECT_EQ(created, kDiscOk);
  EXPECT_TRUE(made->Equals(oid.obj()));
}

// With the implied flag at 0 the element count goes in front: "1.3" becomes "2.1.3", three
// elements. With the flag at 1 the count is left out and two elements remain.
TEST(DiscOid, IndexForm) {
  auto value = Oid("1.3");
  auto target = Oid("");
  EXPECT_EQ(value->GetIndexLength(0), 3u);
  EXPECT_EQ(value->GetIndexLength(1), 2u);
  EXPECT_EQ(value->AppendToIndex(target.get(), 0), kDiscOk);
  EXPECT_EQ(Text(target.obj()), "2.1.3");
  EXPECT_EQ(value->ToIndex(target.get(), 1), kDiscOk);
  EXPECT_EQ(Text(target.obj()), "1.3");
  EXPECT_EQ(value->AppendToIndex(value.get(), 0), kDiscOk);  // into itself: the text before the call
  EXPECT_EQ(Text(value.obj()), "1.3.2.1.3");

  struct Case {
    const char* from;
    int implied;
    std::size_t count;
    DiscStatus status;
    const char* text;
  };
  const Case cases[] = {
      {"3.1.2.3", 0, 0, kDiscOk, "1.2.3"},
      {"3.1.2", 0, 0, kDiscOutOfRange, ""},
      {"4.1.2.3", 0, 0, kDiscOutOfRange, ""},
      {"0", 0, 0, kDiscOk, ""},
      {"", 0, 0, kDiscEmptyOid, ""},
      {"1.2.3", 1, SIZE_MAX, kDiscOk, "1.2.3"},
      {"1.2.3", 1, 0xffffffff, kDiscOk, "1.2.3"},
      {"1.2.3", 1, 2, kDiscOk, "1.2"},
      {"1.2.3", 1, 0, kDiscOk, ""},
      {"1.2.3", 1, 9, kDiscOk, "1.2.3"},
  };
  for (const Case& c : cases) {
    auto from = Oid(c.from);
    // Starts from "9.9" to show that a failed read does not keep the old text: "3.1.2" promises
    // three elements, holds two, and leaves the target empty.
    auto read = Oid("9.9");
    EXPECT_EQ(read->FromIndex(from.get(), c.implied, c.count), c.status) << c.from;
    EXPECT_EQ(Text(read.obj()), c.text) << c.from;
  }
  auto self = Oid("2.5.6.7");
  // Source and target are one object. The leading 2 has to be read, and 5.6 taken, before the text
  // is replaced; the 7 after them is dropped.
  EXPECT_EQ(self->FromIndex(self.get(), 0, 0), kDiscOk);
  EXPECT_EQ(Text(self.obj()), "5.6");
}

TEST(DiscOid, AppendAndRemove) {
  auto oid = Make<DiscOidValue>();
  ASSERT_EQ(oid->AppendSubId(3), kDiscOk);
  EXPECT_EQ(Text(oid.obj()), "3");
  ASSERT_EQ(oid->AppendSubId(6), kDiscOk);
  EXPECT_EQ(Text(oid.obj()), "3.6");
  auto empty = Make<DiscOidValue>();
  // Appending an empty identifier must not add a dot either, or "3.6" would turn into the invalid
  // "3.6.".
  EXPECT_EQ(oid->AppendOid(empty.get()), kDiscOk);
  EXPECT_EQ(Text(oid.obj()), "3.6");
  EXPECT_EQ(oid->AppendOid(oid.get()), kDiscOk);
  EXPECT_EQ(Text(oid.obj()), "3.6.3.6");
  EXPECT_EQ(oid->GetLength(), 4u);
  // A null identifier is an error, but null text further down counts as nothing to append.
  EXPECT_EQ(oid->AppendOid(nullptr), kDiscBadArgument);
  EXPECT_EQ(oid->AppendText(""), kDiscOk);
  EXPECT_EQ(oid->AppendText(nullptr), kDiscOk);
  EXPECT_EQ(oid->AppendText("9.9"), kDiscOk);
  EXPECT_EQ(Text(oid.obj()), "3.6.3.6.9.9");
  EXPECT_EQ(oid->GetLength(), 6u);

  struct Case {
    // Must name an existing element, counted from 0, even if the count is 0: {4, 0} on four
    // elements is refused. The count may run past the end and is then cut to what is left.
    std::size_t first;
    std::size_t count;
    DiscStatus status;
    const char* text;
  };
  const Case cases[] = {
      {1, 1, kDiscOk, "1.6.1"},       {0, 2, kDiscOk, "6.1"}, {2, SIZE_MAX, kDiscOk, "1.3"},
      {0, 4, kDiscOk, ""},            {5, 1, kDiscBadArgument, "1.3.6.1"}, {4, 0, kDiscBadArgument, "1.3.6.1"},
      {3, 1, kDiscOk, "1.3.6"},       {1, 0, kDiscOk, "1.3.6.1"}, {1, 2, kDiscOk, "1.1"},
      {0, SIZE_MAX, kDiscOk, ""},
  };
  for (const Case& c : cases) {
    auto v = Oid("1.3.6.1");
    EXPECT_EQ(v->RemoveRange(c.first, c.count), c.status) << c.first << "," << c.count;
    EXPECT_EQ(Text(v.obj()), c.text) << c.first << "," << c.count;
    // The length after the removal is compared with that of a fresh identifier made from the
    // expected text, which catches a count that was not brought up to date.
    auto recount = Oid(c.text);
    EXPECT_EQ(v->GetLength(), recount->GetLength()) << c.first << "," << c.count;
  }
  // An empty identifier has no element 0, so removing nothing from position 0 fails as well.
  EXPECT_EQ(empty->RemoveRange(0, 0), kDiscBadArgument);
  // An empty last sub-identifier leaves an empty text, which has none.
  auto trailing = Oid("7.");
  EXPECT_EQ(trailing->GetLength(), 2u);
  EXPECT_EQ(trailing->TakeSubId(nullptr), 7u);
  EXPECT_EQ(trailing->GetLength(), 0u);
  auto dot = Oid(".");
  // A lone dot parts two empty elements, so position 1 exists. Removing it leaves one empty
  // element, which is the empty text with a length of 0.
  EXPECT_EQ(dot->RemoveRange(1, SIZE_MAX), kDiscOk);
  EXPECT_EQ(Text(dot.obj()), "");
  EXPECT_EQ(dot->GetLength(), 0u);

  const std::pair<const char*, DiscStatus> prefixes[] = {{"1.3", kDiscOk}, {"1.30", kDiscBadArgument},
                                                         {"1.3.6.1", kDiscOk}, {"", kDiscBadArgument},
                                                         {"1.3.6.1.2", kDiscBadArgument}};
  const char* left[] = {"6.1", "1.3.6.1", "", "1.3.6.1", "1.3.6.1"};
  for (std::size_t i = 0; i < std::size(prefixes); ++i) {
    auto a = Oid("1.3.6.1");
    // A second object is needed because a successful removal changes the first. The text form and
    // the object form must agree.
    auto b = Oid("1.3.6.1");
    auto prefix = Oid(prefixes[i].first);
    EXPECT_EQ(a->RemovePrefixText(prefixes[i].first), prefixes[i].second) << prefixes[i].first;
    EXPECT_EQ(Text(a.obj()), left[i]);
    EXPECT_EQ(b->RemovePrefix(prefix.get()), prefixes[i].second) << prefixes[i].first;
    EXPECT_EQ(Text(b.obj()), left[i]);
  }
}

// Taking moves elements: what is returned or written to the target is gone from the source. The
// returned identifiers belong to the caller and are released by hand.
TEST(DiscOid, TakingOffTheFront) {
  auto oid = Oid("1.3.6.1");
  DiscStatus status = 1;
  DiscOid* front = oid->TakeFrontOid(2, &status);
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(Text(front), "1.3");
  EXPECT_EQ(Text(oid.obj()), "6.1");
  front->Release();
  // Taking zero elements gives an empty identifier, not null, so null is left to mean failure.
  front = oid->TakeFrontOid(0, &status);
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(Text(front), "");
  EXPECT_EQ(Text(oid.obj()), "6.1");
  front->Release();

  auto all = Oid("1.3.6.1");
  front = all->TakeFrontOid(4, nullptr);
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(Text(front), "1.3.6.1");
  EXPECT_EQ(Text(all.obj()), "");
  front->Release();
  // From an empty identifier nothing can be taken, and nothing changes.
  EXPECT_EQ(all->TakeFrontOid(1, &status), nullptr);
  EXPECT_EQ(status, kDiscBadArgument);
  auto target = Oid("7");
  // The refusal comes before anything is written, so the target keeps its "7".
  EXPECT_EQ(all->TakeFront(target.obj(), 1), kDiscBadArgument);
  EXPECT_EQ(Text(target.obj()), "7");

  auto buffered = Oid("1.3.6.1");
  DiscBuffer* buffer = buffered->TakeFrontBuffer(3, &status);
  ASSERT_NE(buffer, nullptr);
  EXPECT_TRUE(buffer->Equals("1.3.6"));
  EXPECT_EQ(Text(buffered.obj()), "1");
  // Buffers are given back with Destroy, not with Release as the identifiers are.
  buffer->Destroy();
  {
    FailAllocs fail(2);  // the buffer's block
    EXPECT_EQ(buffered->TakeFrontBuffer(1, &status), nullptr);
    EXPECT_EQ(status, kDiscNoMemory);
  }
  // The element may be removed only once the buffer holds it; otherwise the failed allocation
  // would have lost the "1".
  EXPECT_EQ(Text(buffered.obj()), "1");

  // A target that refuses the prefix: nothing removed.
  auto number = Make<DiscCounter64Value>();
  auto keep = Oid("1.3");
  EXPECT_EQ(keep->TakeFront(number.obj(), 1), kDiscOk);  // "1" reads as a number
  // The target is given the prefix first and the source is shortened only if it accepts. A null
  // value takes no text, so the "3" left by the call before stays.
  EXPECT_EQ(keep->TakeFront(Make<DiscNullValue>().obj(), 1), kDiscNotSupported);
  EXPECT_EQ(Text(keep.obj()), "3");

  auto two = Oid("1.3");
  EXPECT_EQ(two->TakeSubId(&status), 1u);
  EXPECT_EQ(status, kDiscOk);
  EXPECT_EQ(Text(two.obj()), "3");
  EXPECT_EQ(two->TakeSubId(nullptr), 3u);
  // The third call finds nothing. Its 0xffffffff could also be an element, so the status has to be
  // read.
  EXPECT_EQ(two->TakeSubId(&status), 0xffffffffu);
  EXPECT_EQ(status, kDiscEmptyOid);
  EXPECT_EQ(Text(two.obj()), "");
}

TEST(DiscOid, ValuesInAndOutOfTheIndex) {
  auto oid = Oid("1.3");
  auto bytes = Make<DiscByteValue>();
  bytes->SetText("AB");
  // Each byte becomes one element, with the number of bytes in front: "AB" gives 2.65.66. The
  // implied form below leaves the 2 out, so the length grows from 5 to 7.
  EXPECT_EQ(oid->AppendValue(bytes.obj(), 0), kDiscOk);
  EXPECT_EQ(Text(oid.obj()), "1.3.2.65.66");
  EXPECT_EQ(oid->GetLength(), 5u);
  EXPECT_EQ(oid->AppendValue(bytes.obj(), 1), kDiscOk);
  EXPECT_EQ(oid->GetLength(), 7u);
  EXPECT_EQ(oid->AppendValue(nullptr, 0), kDiscBadArgument);

  auto row = Oid("2.65.66.9");
  auto read = Make<DiscByteValue>();
  // The leading 2 tells how many bytes to read. It is removed together with them, and the 9 stays
  // for the next value.
  EXPECT_EQ(row->TakeValue(read.obj(), 0, 0), kDiscOk);
  EXPECT_EQ(Bytes(read.obj()), "AB");
  EXPECT_EQ(Text(row.obj()), "9");

  // A fixed-length value with the implied flag takes what it read.
  auto address = Oid("10.0.0.1.161");
  auto ip = Make<DiscIpAddressValue>();
  // The count of 2 is not followed: the address needs four elements, so four are removed and 161
  // is left.
  EXPECT_EQ(address->TakeValue(ip.obj(), 1, 2), kDiscOk);
  EXPECT_EQ(Text(ip.obj()), "10.0.0.1");
  EXPECT_EQ(Text(address.obj()), "161");
  auto implied = Oid("65.66.67");
  EXPECT_EQ(implied->TakeValue(read.obj(), 1, 2), kDiscOk);
  EXPECT_EQ(Bytes(read.obj()), "AB");
  EXPECT_EQ(Text(implied.obj()), "67");
  EXPECT_EQ(implied->TakeValue(read.obj(), 1, SIZE_MAX), kDiscOk);
  EXPECT_EQ(Text(implied.obj()), "");
  EXPECT_EQ(implied->TakeValue(read.obj(), 1, SIZE_MAX), kDiscOk);  // nothing left, nothing read

  // A table row: a UDP address, an integer and an implied string.
  auto index = Oid("");
  // The address gives eight elements, ending in the port 161 as two bytes, 0 and 161. The integer
  // adds one, -3 as 4294967296 - 3, and the implied string two, eleven in all.
  ASSERT_EQ(index->AppendValueText("10.0.0.1:161", kDiscTypeUdpAddress, 0), kDiscOk);
  ASSERT_EQ(index->AppendValueText("-3", kDiscTypeInteger, 0), kDiscOk);
  ASSERT_EQ(index->AppendValueText("AB", kDiscTypeOctetString, 1), kDiscOk);
  EXPECT_EQ(Text(index.obj()), "1.6.10.0.0.1.0.161.4294967293.65.66");
  // None of these three failures may leave anything behind in the index; the length of 11 checked
  // below would show it.
  EXPECT_EQ(index->AppendValueText("1.2", kDiscTypeNull, 0), kDiscNotSupported);
  EXPECT_EQ(index->AppendValueText("300.1.1.1", kDiscTypeIpAddress, 0), kDiscBadArgument);
  EXPECT_EQ(index->AppendValueText(nullptr, kDiscTypeIpAddress, 0), kDiscBadArgument);
  DiscStatus status = 1;
  DiscHolder peeked(index->ReadNewValue(kDiscTypeUdpAddress, &status, 0));
  ASSERT_NE(peeked.get(), nullptr);
  EXPECT_EQ(Text(peeked.get()), "10.0.0.1:161");
  EXPECT_EQ(index->GetLength(), 11u);  // reading removes nothing
  // The values must be taken in the order they were appended, and the caller has to name the type
  // of each one.
  DiscHolder udp(index->TakeNewValue(kDiscTypeUdpAddress, &status, 0, 0));
  ASSERT_NE(udp.get(), nullptr);
  EXPECT_TRUE(udp->Equals(peeked.get()));
  DiscHolder number(index->TakeNewValue(kDiscTypeInteger, &status, 0, 0));
  ASSERT_NE(number.get(), nullptr);
  EXPECT_EQ(number->GetInt32(nullptr), -3);
  // A value that cannot read the front: NULL with its status, nothing removed.
  EXPECT_EQ(index->TakeNewValue(kDiscTypeIpAddress, &status, 0, 0), nullptr);
  // Only 65 and 66 are left, and an address needs four elements.
  EXPECT_EQ(status, kDiscOutOfRange);
  EXPECT_EQ(Text(index.obj()), "65.66");
  DiscHolder rest(index->TakeNewValue(kDiscTypeOctetString, &status, 1, SIZE_MAX));
  ASSERT_NE(rest.get(), nullptr);
  EXPECT_EQ(Bytes(rest.get()), "AB");
  EXPECT_EQ(Text(index.obj()), "");

  auto set = Oid("9.9.9");
  // Replaces the old "9.9.9" instead of adding to it.
  EXPECT_EQ(set->SetFromValue(bytes.obj(), 0), kDiscOk);
  EXPECT_EQ(Text(set.obj()), "2.65.66");
  EXPECT_EQ(set->ReadValue(read.obj(), 0), kDiscOk);
  EXPECT_EQ(Bytes(read.obj()), "AB");
  EXPECT_EQ(set->SetFromValue(nullptr, 0), kDiscBadArgument);
}

}  // namespace
