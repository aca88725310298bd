// Byte strings, Opaque and the address values: storage growth in 128-byte
// steps, the length-prefixed and implied index forms, the fixed lengths and
// text forms of the addresses and their transport-domain index forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disc_fixture.h"

namespace {

using disc_test::Bytes;
using disc_test::FailAllocs;
using disc_test::Make;
using disc_test::Oid;
using disc_test::Text;

// Literals with embedded zeros need their count passed separately, as in U8("A\0B") with 3.
const std::uint8_t* U8(const char* s) { return reinterpret_cast<const std::uint8_t*>(s); }

TEST(DiscBytes, StorageGrowsInSteps) {
  std::vector<std::uint8_t> data(300, 0x5a);
  // The expected capacities follow (count / 128 + 1) * 128: 127 stays in one step, while 128
  // already takes a second one and gets 256.
  const std::pair<std::size_t, std::size_t> cases[] = {{200, 256}, {128, 256}, {127, 128}, {4, 128}, {300, 384}};
  for (auto [count, capacity] : cases) {
    // A fresh value for each case, since storage is kept and an earlier, larger capacity would
    // hide the one under test.
    auto v = Make<DiscByteValue>();
    ASSERT_EQ(v->SetBytes(data.data(), count), kDiscOk);
    EXPECT_EQ(v->Storage().capacity, capacity) << count;
    EXPECT_EQ(v->GetLength(), count);
  }
  auto v = Make<DiscByteValue>();
  ASSERT_EQ(v->SetBytes(data.data(), 200), kDiscOk);
  v->Clear();
  EXPECT_EQ(v->GetLength(), 0u);
  EXPECT_EQ(v->Storage().capacity, 256u);  // kept
  {
    // Armed before the call that fits: had those 100 bytes caused an allocation, it would have
    // failed. The failure is therefore still pending when 300 bytes outgrow the 256 held.
    FailAllocs fail(1);
    ASSERT_EQ(v->SetBytes(data.data(), 100), kDiscOk);  // fits, no allocation
    EXPECT_EQ(v->SetBytes(data.data(), 300), kDiscNoMemory);
  }
  // The failed growth leaves the previous 100 bytes in place.
  EXPECT_EQ(v->GetLength(), 100u);
  EXPECT_EQ(v->SetText(""), kDiscOk);
  EXPECT_EQ(v->GetLength(), 0u);
  ASSERT_EQ(v->SetText("ab"), kDiscOk);
  // Null with a count empties a byte value and succeeds, whereas DiscBuffer::Set refuses the same
  // arguments.
  EXPECT_EQ(v->SetBytes(nullptr, 5), kDiscOk);
  EXPECT_EQ(v->GetLength(), 0u);
}

TEST(DiscBytes, TextElementsAndEquality) {
  auto v = Make<DiscByteValue>();
  ASSERT_EQ(v->SetBytes(U8("A\0B"), 3), kDiscOk);
  EXPECT_EQ(Text(v.obj()), std::string("A\0B", 3));  // the bytes are the text
  // Starts at a value other than the expected one, so the check for kDiscOk proves that the getter
  // wrote it.
  DiscStatus status = 1;
  EXPECT_EQ(v->GetElement(2, &status), 0x42u);
  EXPECT_EQ(status, kDiscOk);
  EXPECT_EQ(v->GetElement(3, &status), 0xffffffffu);
  EXPECT_EQ(status, kDiscBadArgument);
  // Without a place for the length the bytes are withheld, since a caller could not know how many
  // there are.
  EXPECT_EQ(v->GetBytes(nullptr, &status), nullptr);
  EXPECT_EQ(status, kDiscBadArgument);

  auto same = Make<DiscByteValue>();
  auto longer = Make<DiscByteValue>();
  same->SetBytes(U8("A\0B"), 3);
  longer->SetBytes(U8("A\0BC"), 4);
  EXPECT_TRUE(v->Equals(same.obj()));
  EXPECT_FALSE(v->Equals(longer.obj()));
  // Assigning three bytes over four must also shorten the length, or the stale C would make the
  // two differ.
  EXPECT_EQ(longer->Assign(v.obj()), kDiscOk);
  EXPECT_TRUE(longer->Equals(v.obj()));

  auto opaque = Make<DiscOpaqueValue>();
  opaque->SetBytes(U8("A\0B"), 3);
  EXPECT_EQ(opaque->GetType(), 0x44);
  // The type takes part in equality and assignment: the same three bytes as an octet string
  // neither match nor can be assigned.
  EXPECT_FALSE(opaque->Equals(v.obj()));
  EXPECT_EQ(opaque->Assign(v.obj()), kDiscBadArgument);
  EXPECT_EQ(opaque->GetElement(0, nullptr), 0x41u);
  EXPECT_EQ(opaque->GetIndexLength(0), 4u);
  DiscHolder copy(opaque->Clone(nullptr));
  EXPECT_EQ(copy->GetType(), 0x44);
  EXPECT_TRUE(copy->Equals(opaque.obj()));
}

TEST(DiscBytes, IndexForms) {
  auto v = Make<DiscByteValue>();
  ASSERT_EQ(v->SetText("ABC"), kDiscOk);
  EXPECT_EQ(v->GetIndexLength(1), 3u);
  EXPECT_EQ(v->GetIndexLength(0), 4u);
  EXPECT_EQ(v->GetIndexLength(2), 4u);  // only 1 is implied here
  auto oid = Oid("");
  EXPECT_EQ(v->AppendToIndex(oid.get(), 0), kDiscOk);
  EXPECT_EQ(Text(oid.obj()), "3.65.66.67");
  EXPECT_EQ(v->ToIndex(oid.get(), 1), kDiscOk);
  EXPECT_EQ(Text(oid.obj()), "65.66.67");

  struct Case {
    const char* from;
    int implied;
    std::size_t count;
    DiscStatus status;
    const char* bytes;
  };
  // With flag 0 the first element is the byte count and the count argument plays no part. With an
  // implied form the argument limits how many elements are taken, clipped to those present: 1
  // gives A from 65.66.67, and 7 gives ABC.
  const Case cases[] = {
      {"2.65.66", 0, 0, kDiscOk, "AB"},
      {"3.65.66", 0, 0, kDiscOutOfRange, ""},      // longer than the elements
      {"2.65.300", 0, 0, kDiscOutOfRange, "A"},    // above 255, the first byte kept
      {"4294967295.65", 0, 0, kDiscOutOfRange, ""},  // negative as a signed count
      {"0", 0, 0, kDiscOk, ""},
      {"", 0, 0, kDiscEmptyOid, ""},
      {"65.66.67", 1, 0xffffffff, kDiscOk, "ABC"},
      {"65.66.67", 1, SIZE_MAX, kDiscOk, "ABC"},
      {"65.66.67", 1, 1, kDiscOk, "A"},
      {"65.66.67", 1, 7, kDiscOk, "ABC"},
      {"", 1, 0xffffffff, kDiscOk, ""},
      {"65.1.2.3", 2, 2, kDiscOk, "A\x01"},  // any flag but 0 is implied
  };
  for (const Case& c : cases) {
    auto from = Oid(c.from);
    auto value = Make<DiscByteValue>();
    // Old contents that must not show up in any result: a failed read leaves the value empty or
    // with the bytes read so far, not with its former text.
    value->SetText("old");
    EXPECT_EQ(value->FromIndex(from.get(), c.implied, c.count), c.status) << c.from;
    EXPECT_EQ(Bytes(value.obj()), c.bytes) << c.from;
  }
  auto empty = Make<DiscByteValue>();
  // An empty value in implied form adds no element, so the identifier keeps the text from before.
  EXPECT_EQ(empty->AppendToIndex(oid.get(), 1), kDiscOk);
  EXPECT_EQ(Text(oid.obj()), "65.66.67");
  EXPECT_EQ(empty->AppendToIndex(nullptr, 1), kDiscBadArgument);
}

TEST(DiscAddresses, Ipv4) {
  auto ip = Make<DiscIpAddressValue>();
  EXPECT_EQ(ip->GetUInt32(nullptr), 0u);
  EXPECT_EQ(ip->GetLength(), 4u);
  EXPECT_EQ(Bytes(ip.obj()), std::string(4, '\0'));
  // 258 is 1 * 256 + 2, so the bytes 0 0 1 2 show that the most significant byte comes first.
  ASSERT_EQ(ip->SetUInt32(258), kDiscOk);
  EXPECT_EQ(Bytes(ip.obj()), std::string("\0\0\1\2", 4));
  EXPECT_EQ(Text(ip.obj()), "0.0.1.2");

  // Fields are taken up to the first one above 255: 10 and 20 stay, 256 is refused, and the rest
  // reads zero instead of keeping the earlier 1 and 2.
  EXPECT_EQ(ip->SetText("10.20.256.4"), kDiscBadArgument);
  EXPECT_EQ(Bytes(ip.obj()), std::string("\x0a\x14\0\0", 4));
  EXPECT_EQ(ip->SetText("10.20.30"), kDiscBadArgument);
  EXPECT_EQ(ip->SetText(nullptr), kDiscBadArgument);
  ASSERT_EQ(ip->SetText("192.168.1.254"), kDiscOk);
  EXPECT_EQ(ip->GetUInt32(nullptr), 0xc0a801feu);
  EXPECT_EQ(Text(ip.obj()), "192.168.1.254");

  EXPECT_EQ(ip->SetBytes(U8("12345"), 5), kDiscBadArgument);
  EXPECT_EQ(ip->SetBytes(nullptr, 4), kDiscBadArgument);
  EXPECT_EQ(ip->GetLength(), 4u);
  // An address has a fixed length, so Clear zeroes the four bytes where a byte string would drop
  // to length 0.
  ip->Clear();
  EXPECT_EQ(ip->GetLength(), 4u);
  EXPECT_EQ(ip->GetUInt32(nullptr), 0u);

  ASSERT_EQ(ip->SetText("10.0.0.1"), kDiscOk);
  auto oid = Oid("");
  EXPECT_EQ(ip->AppendToIndex(oid.get(), 0), kDiscOk);
  EXPECT_EQ(Text(oid.obj()), "4.10.0.0.1");
  auto back = Make<DiscIpAddressValue>();
  EXPECT_EQ(back->FromIndex(oid.get(), 0, 0), kDiscOk);
  EXPECT_EQ(Text(back.obj()), "10.0.0.1");
  // The prefix has to be 4. Further down, too few elements give kDiscPastEnd and an element above
  // 255 gives kDiscOutOfRange, so callers can tell a short index from a bad one.
  auto five = Oid("5.10.0.0.1");
  EXPECT_EQ(back->FromIndex(five.get(), 0, 0), kDiscOutOfRange);
  auto shortForm = Oid("10.0.0");
  EXPECT_EQ(back->FromIndex(shortForm.get(), 1, 0), kDiscPastEnd);
  auto big = Oid("10.0.999.1");
  EXPECT_EQ(back->FromIndex(big.get(), 1, 0), kDiscOutOfRange);
  EXPECT_EQ(back->GetLength(), 4u);
}

TEST(DiscAddresses, WithoutInitNothingIsReadOrWritten) {
  // Constructed directly instead of through Make, so Init has not run and there are no address
  // bytes to work on.
  disc_test::Owned<DiscIpAddressValue> bare(new (std::nothrow) DiscIpAddressValue());
  auto ip = Make<DiscIpAddressValue>();
  DiscStatus status = 0;
  EXPECT_EQ(bare->GetUInt32(&status), 0u);
  EXPECT_EQ(status, kDiscBadArgument);
  EXPECT_EQ(bare->GetElement(0, &status), 0xffffffffu);
  EXPECT_EQ(bare->SetUInt32(1), kDiscBadArgument);
  EXPECT_EQ(bare->SetText("1.2.3.4"), kDiscBadArgument);
  // Tried from both sides, because either operand may be the one without bytes.
  EXPECT_FALSE(ip->Equals(bare.obj()));
  EXPECT_FALSE(bare->Equals(ip.obj()));
  EXPECT_EQ(Text(bare.obj()), "<status -2>");
  EXPECT_EQ(bare->Init(), kDiscOk);
  // After Init both hold four zero bytes, hence equal.
  EXPECT_TRUE(bare->Equals(ip.obj()));
}

TEST(DiscAddresses, Ipx) {
  auto ipx = Make<DiscIpxAddressValue>();
  EXPECT_EQ(ipx->GetLength(), 12u);
  // The 16-bit part occupies the last two of the twelve bytes, high byte first: 0x0451 becomes 04
  // at offset 10 and 51 at offset 11.
  EXPECT_EQ(ipx->SetUInt16(0x0451), kDiscOk);
  std::string b = Bytes(ipx.obj());
  EXPECT_EQ(b[10], 0x04);
  EXPECT_EQ(b[11], 0x51);
  EXPECT_EQ(ipx->GetUInt16(nullptr), 0x0451);
  EXPECT_EQ(ipx->SetBytes(U8("12345678901"), 11), kDiscBadArgument);

  // Hex fields of 8, 12 and 4 digits fill 4, 6 and 2 bytes. Leaving out the last field or breaking
  // off at a non-hex digit is refused.
  ASSERT_EQ(ipx->SetText("0000000A:00000C12345F:0451"), kDiscOk);
  EXPECT_EQ(Text(ipx.obj()), "0000000A:00000C12345F:0451");
  EXPECT_EQ(ipx->SetText("0000000A:00000C12345F"), kDiscBadArgument);
  EXPECT_EQ(ipx->SetText("0000000A:0000ZZ"), kDiscBadArgument);

  // One element for the transport domain, one for the count and twelve for the bytes make 14; the
  // implied form drops only the count.
  EXPECT_EQ(ipx->GetIndexLength(0), 14u);
  EXPECT_EQ(ipx->GetIndexLength(1), 13u);
  ASSERT_EQ(ipx->SetText("01020304:05060708090A:0B0C"), kDiscOk);
  auto oid = Oid("");
  EXPECT_EQ(ipx->AppendToIndex(oid.get(), 0), kDiscOk);
  EXPECT_EQ(Text(oid.obj()), "5.12.1.2.3.4.5.6.7.8.9.10.11.12");
  auto back = Make<DiscIpxAddressValue>();
  EXPECT_EQ(back->FromIndex(oid.get(), 0, 0), kDiscOk);
  EXPECT_TRUE(back->Equals(ipx.obj()));
  EXPECT_EQ(ipx->ToIndex(oid.get(), 1), kDiscOk);
  EXPECT_EQ(Text(oid.obj()), "5.1.2.3.4.5.6.7.8.9.10.11.12");
  EXPECT_EQ(back->FromIndex(oid.get(), 1, 0), kDiscOk);
  EXPECT_TRUE(back->Equals(ipx.obj()));
  // Same count and bytes, but the leading 4 names another domain than the 5 this type writes.
  auto wrong = Oid("4.12.1.2.3.4.5.6.7.8.9.10.11.12");
  EXPECT_EQ(back->FromIndex(wrong.get(), 0, 0), kDiscOutOfRange);
}

TEST(DiscAddresses, Udp) {
  auto udp = Make<DiscUdpAddressValue>();
  EXPECT_EQ(Bytes(udp.obj()), std::string(6, '\0'));
  EXPECT_EQ(udp->GetLength(), 6u);
  EXPECT_EQ(udp->GetUInt16(nullptr), 0);
  ASSERT_EQ(udp->SetUInt16(0x0451), kDiscOk);
  EXPECT_EQ(Bytes(udp.obj()).substr(4), "\x04\x51");
  // The address fills bytes 0 to 3 and the port bytes 4 and 5, so setting one must leave the other
  // alone.
  ASSERT_EQ(udp->SetUInt32(0x0a000001), kDiscOk);
  EXPECT_EQ(Bytes(udp.obj()), std::string("\x0a\0\0\x01\x04\x51", 6));
  EXPECT_EQ(udp->GetUInt16(nullptr), 0x0451);

  ASSERT_EQ(udp->SetText("10.0.0.1:161"), kDiscOk);
  EXPECT_EQ(Text(udp.obj()), "10.0.0.1:161");
  EXPECT_EQ(udp->SetText("10.0.0.1:65536"), kDiscBadArgument);
  EXPECT_EQ(udp->GetUInt16(nullptr), 0);
  EXPECT_EQ(Text(udp.obj()), "10.0.0.1:0");
  EXPECT_EQ(udp->SetText("10.0.0.1"), kDiscBadArgument);
  EXPECT_EQ(udp->SetBytes(U8("12345"), 5), kDiscBadArgument);
  EXPECT_EQ(udp->SetBytes(nullptr, 6), kDiscBadArgument);

  ASSERT_EQ(udp->SetText("10.0.0.1:161"), kDiscOk);
  EXPECT_EQ(udp->GetIndexLength(0), 8u);
  EXPECT_EQ(udp->GetIndexLength(1), 7u);
  auto oid = Oid("");
  EXPECT_EQ(udp->AppendToIndex(oid.get(), 0), kDiscOk);
  // Domain 1, count 6, the four address bytes, then the port as two elements: 161 is 0 * 256 +
  // 161.
  EXPECT_EQ(Text(oid.obj()), "1.6.10.0.0.1.0.161");
  auto implied = Oid("");
  EXPECT_EQ(udp->AppendToIndex(implied.get(), 1), kDiscOk);
  EXPECT_EQ(Text(implied.obj()), "1.10.0.0.1.0.161");

  auto back = Make<DiscUdpAddressValue>();
  EXPECT_EQ(back->FromIndex(oid.get(), 0, 0), kDiscOk);
  EXPECT_EQ(Text(back.obj()), "10.0.0.1:161");
  EXPECT_EQ(back->FromIndex(implied.get(), 1, 0), kDiscOk);
  EXPECT_TRUE(back->Equals(udp.obj()));
  // In turn a wrong domain, a count other than 6, and a last element that does not fit a byte.
  for (const char* bad : {"2.6.10.0.0.1.0.161", "1.4.10.0.0.1", "1.6.10.0.0.1.0.256"}) {
    auto from = Oid(bad);
    EXPECT_EQ(back->FromIndex(from.get(), 0, 0), kDiscOutOfRange) << bad;
  }
  // Domain and count are right but only two of the six bytes follow, which is reported as running
  // past the end.
  auto cut = Oid("1.6.10.0");
  EXPECT_EQ(back->FromIndex(cut.get(), 0, 0), kDiscPastEnd);

  // Not an IPv4 value to casts, assignment or comparison.
  void* out = nullptr;
  udp->GetInterface(0xf000ff02, &out);
  EXPECT_NE(out, nullptr);
  udp->GetInterface(0xf0000004, &out);
  EXPECT_NE(out, nullptr);
  // Here out still holds the pointer from the call before, so null proves that a refused id
  // overwrites it.
  udp->GetInterface(0xf0000040, &out);
  EXPECT_EQ(out, nullptr);
  auto ip = Make<DiscIpAddressValue>();
  EXPECT_EQ(ip->Assign(udp.obj()), kDiscBadArgument);
  DiscHolder copy(udp->Clone(nullptr));
  ASSERT_NE(copy.get(), nullptr);
  EXPECT_TRUE(copy->Equals(udp.obj()));
}

}  // namespace
