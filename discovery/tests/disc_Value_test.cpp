// The object model: casts by interface id along each class's line of
// ancestors, the visitor's entries, the defaults of unsupported operations,
// type checks of Assign and Equals, copies under memory exhaustion, and the
// library loaded by name.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "disc_fixture.h"
#include "platform/winload.h"

namespace {

using disc_test::FailAllocs;
using disc_test::Text;

// The codes that have a class of their own. The tag code is left out, and the cast test adds it
// itself.
const DiscTypeCode kAllCodes[] = {kDiscTypeInteger,  kDiscTypeOctetString, kDiscTypeNull,       kDiscTypeOid,
                                  kDiscTypeIpAddress, kDiscTypeCounter32,   kDiscTypeGauge32,    kDiscTypeTimeTicks,
                                  kDiscTypeOpaque,    kDiscTypeCounter64,   kDiscTypeUdpAddress, kDiscTypeIpxAddress};

// One row for each class. An id that is probed and not listed must give null, so an extra answer
// fails the test just as a missing one does.
struct CastCase {
  DiscTypeCode code;
  std::set<std::uint32_t> answers;  // besides the DiscValue and DiscObject ids
};

// Shows which classes build on which: Counter32 and TimeTicks also answer the Gauge32 id, while
// the addresses and Opaque also answer the octet string id. It does not work the other way round,
// so a gauge gives null for the counter id.
const CastCase kCasts[] = {
    {kDiscTypeInteger, {0xf0000002}},
    {kDiscTypeOctetString, {0xf0000004}},
    {kDiscTypeNull, {0xf0000005}},
    {kDiscTypeOid, {0xf0000006, 6}},
    {kDiscTypeIpAddress, {0xf0000040, 0xf0000004}},
    {kDiscTypeCounter32, {0xf0000041, 0xf0000042}},
    {kDiscTypeGauge32, {0xf0000042}},
    {kDiscTypeTimeTicks, {0xf0000043, 0xf0000042}},
    {kDiscTypeOpaque, {0xf0000044, 0xf0000004}},
    {kDiscTypeCounter64, {0xf0000046}},
    {kDiscTypeTag, {0xf000ff01}},
    {kDiscTypeUdpAddress, {0xf000ff02, 0xf0000004}},  // not the IPv4 id
    {kDiscTypeIpxAddress, {0xf000ff03, 0xf0000004}},
};

TEST(DiscValue, CastsFollowTheLineOfAncestors) {
  // 0 and 0xffffffff belong to no class here and must give null from all of them.
  std::vector<std::uint32_t> probe = {6, kDiscIdValue, kDiscIdObject, 0, 0xffffffff};
  for (DiscTypeCode c : kAllCodes) probe.push_back(DiscInterfaceId(c));
  probe.push_back(DiscInterfaceId(kDiscTypeTag));
  for (const CastCase& k : kCasts) {
    SCOPED_TRACE(k.code);
    DiscStatus status = 1;
    DiscHolder value(DiscCreateValue(k.code, &status));
    ASSERT_NE(value.get(), nullptr);
    EXPECT_EQ(status, kDiscOk);
    EXPECT_EQ(value->GetType(), k.code);
    for (std::uint32_t id : probe) {
      // Starts as a non-null pointer, so a null afterwards proves that GetInterface wrote it for
      // an unknown id and did not just leave the variable alone.
      void* out = reinterpret_cast<void*>(1);
      value->GetInterface(id, &out);
      bool expected = k.answers.count(id) || id == kDiscIdValue || id == kDiscIdObject;
      EXPECT_EQ(out != nullptr, expected) << std::hex << id;
    }
    void* out = nullptr;
    DiscGetInterface(value.get(), kDiscIdObject, &out);
    EXPECT_EQ(out, value.get());
    DiscGetInterface(value.get(), kDiscIdValue, &out);
    // A void pointer may only be cast back to the type it was made from, here DiscValue, before
    // going on to DiscObject. With several base classes the two addresses can differ.
    EXPECT_EQ(static_cast<DiscObject*>(static_cast<DiscValue*>(out)), value.get());
    value->GetInterface(DiscInterfaceId(k.code), nullptr);  // left alone
    // Neither a null out pointer nor a null object has a result to check; the calls only have to
    // return without touching memory through null.
    DiscGetInterface(nullptr, kDiscIdObject, &out);
  }
  // The identifier answers both its ids with its DiscOid pointer.
  DiscHolder oid(DiscCreateValue(kDiscTypeOid, nullptr));
  void* a = nullptr;
  void* b = nullptr;
  oid->GetInterface(6, &a);
  oid->GetInterface(0xf0000006, &b);
  EXPECT_EQ(a, b);
  EXPECT_EQ(static_cast<DiscObject*>(static_cast<DiscOid*>(a)), oid.get());
  EXPECT_EQ(oid->GetTypedObject(), a);
}

// Notes which entry was called and with what pointer. The pointer is kept as void* because
// VisitOid gets a DiscOid and the other entries a DiscObject.
struct Recorder : DiscValueVisitor {
  std::string seen;
  void* arg = nullptr;
  std::int32_t Hit(const char* name, void* p) {
    seen = name;
    arg = p;
    // A number that Accept has to pass back unchanged to its caller.
    return 7;
  }
  std::int32_t VisitOid(DiscOid* v) override { return Hit("oid", v); }
  std::int32_t VisitByte(DiscObject* v) override { return Hit("byte", v); }
  std::int32_t VisitInteger(DiscObject* v) override { return Hit("integer", v); }
  std::int32_t VisitNull(DiscObject* v) override { return Hit("null", v); }
  std::int32_t VisitCounter32(DiscObject* v) override { return Hit("counter32", v); }
  std::int32_t VisitGauge32(DiscObject* v) override { return Hit("gauge32", v); }
  std::int32_t VisitTimeTicks(DiscObject* v) override { return Hit("timeticks", v); }
  std::int32_t VisitCounter64(DiscObject* v) override { return Hit("counter64", v); }
  std::int32_t VisitIpAddress(DiscObject* v) override { return Hit("ip", v); }
  std::int32_t VisitUdpAddress(DiscObject* v) override { return Hit("udp", v); }
  std::int32_t VisitIpxAddress(DiscObject* v) override { return Hit("ipx", v); }
  std::int32_t VisitTag(DiscObject* v) override { return Hit("tag", v); }
};

// Opaque has no entry of its own and arrives at the byte entry, as its class builds on the octet
// string. The code 0x80 has no class and arrives as a tag.
TEST(DiscValue, VisitorEntryPerClass) {
  const std::pair<DiscTypeCode, const char*> cases[] = {
      {kDiscTypeInteger, "integer"},  {kDiscTypeOctetString, "byte"}, {kDiscTypeNull, "null"},
      {kDiscTypeOid, "oid"},          {kDiscTypeIpAddress, "ip"},     {kDiscTypeCounter32, "counter32"},
      {kDiscTypeGauge32, "gauge32"},  {kDiscTypeTimeTicks, "timeticks"}, {kDiscTypeOpaque, "byte"},
      {kDiscTypeCounter64, "counter64"}, {kDiscTypeUdpAddress, "udp"}, {kDiscTypeIpxAddress, "ipx"},
      {0x80, "tag"}};
  for (auto [code, name] : cases) {
    DiscHolder value(DiscCreateValue(code, nullptr));
    Recorder r;
    EXPECT_EQ(value->Accept(&r), 7);
    EXPECT_EQ(r.seen, name) << code;
    void* expected = value.get();
    // The identifier is visited through its DiscOid pointer, so the expected address is asked for
    // under id 6 and not taken from the DiscObject.
    if (code == kDiscTypeOid) value->GetInterface(6, &expected);
    EXPECT_EQ(r.arg, expected);
    // A null visitor is refused with a status, and no entry is called.
    EXPECT_EQ(value->Accept(nullptr), kDiscBadArgument);
  }
}

// An unsupported read gives -1, all bits set in the width of its result, or a null pointer. The
// integers could be real values, so the status is the reliable sign of failure.
TEST(DiscValue, UnsupportedOperationsAnswerNeutralValues) {
  DiscHolder bytes(DiscCreateValue(kDiscTypeOctetString, nullptr));
  DiscHolder number(DiscCreateValue(kDiscTypeGauge32, nullptr));
  DiscHolder null(DiscCreateValue(kDiscTypeNull, nullptr));
  DiscStatus status = 0;
  EXPECT_EQ(bytes->GetInt32(&status), -1);
  EXPECT_EQ(status, kDiscNotSupported);
  // Reset before each call, so that a status left by the call before cannot satisfy the next
  // check.
  status = 0;
  EXPECT_EQ(number->GetUInt16(&status), 0xffff);
  EXPECT_EQ(status, kDiscNotSupported);
  status = 0;
  EXPECT_EQ(number->GetElement(0, &status), 0xffffffffu);
  EXPECT_EQ(status, kDiscNotSupported);
  status = 0;
  EXPECT_EQ(number->GetHigh32(&status), 0xffffffffu);
  EXPECT_EQ(status, kDiscNotSupported);
  std::size_t length = 99;
  status = 0;
  EXPECT_EQ(number->GetBytes(&length, &status), nullptr);
  EXPECT_EQ(status, kDiscNotSupported);
  // The failed call must leave the length alone, so the 99 is still there.
  EXPECT_EQ(length, 99u);
  EXPECT_EQ(null->GetInt32(nullptr), -1);  // no status wanted
  EXPECT_EQ(null->SetText("1"), kDiscNotSupported);
  EXPECT_EQ(number->SetBytes(reinterpret_cast<const std::uint8_t*>("x"), 1), kDiscNotSupported);
  // The two answers differ because a gauge has an index form and objects to the missing
  // identifier, while a null value has none and says so whatever it is given.
  EXPECT_EQ(number->FromIndex(nullptr, 0, 0), kDiscBadArgument);
  EXPECT_EQ(null->AppendToIndex(nullptr, 0), kDiscNotSupported);

  // GetText hands out the buffer together with the failing status.
  status = 0;
  // The buffer belongs to the caller even when the status is a failure and must be destroyed. A
  // non-null result is therefore no proof of success.
  DiscBuffer* text = null->GetText(&status);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(status, kDiscNotSupported);
  text->Destroy();
  DiscBuffer* raw = number->GetByteBuffer(&status);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(status, kDiscNotSupported);
  raw->Destroy();
}

// Both hold 5, so the false answer from Equals can only come from the type code.
TEST(DiscValue, AssignAndEqualsRequireTheSameTypeCode) {
  DiscHolder gauge(DiscCreateValue(kDiscTypeGauge32, nullptr));
  DiscHolder counter(DiscCreateValue(kDiscTypeCounter32, nullptr));
  gauge->SetUInt32(5);
  counter->SetUInt32(5);
  EXPECT_FALSE(gauge->Equals(counter.get()));
  // Set to a different number so that a copy made by mistake would show: the gauge must still read
  // 5 after the refused calls.
  counter->SetUInt32(9);
  EXPECT_EQ(gauge->Assign(counter.get()), kDiscBadArgument);
  EXPECT_EQ(gauge->Assign(nullptr), kDiscBadArgument);
  EXPECT_EQ(gauge->GetUInt32(nullptr), 5u);
  EXPECT_FALSE(gauge->Equals(nullptr));

  // Any value of the type code serves as a source, in every class.
  for (DiscTypeCode code : kAllCodes) {
    // Two fresh values of one code must start out equal. Assigning a value to itself is tried as
    // well, since source and target then share their storage.
    DiscHolder a(DiscCreateValue(code, nullptr));
    DiscHolder b(DiscCreateValue(code, nullptr));
    EXPECT_TRUE(a->Equals(b.get())) << code;
    EXPECT_EQ(a->Assign(b.get()), kDiscOk) << code;
    EXPECT_EQ(a->Assign(a.get()), kDiscOk) << code;  // itself
  }
}

TEST(DiscValue, ClonesAndCopiesUnderMemoryExhaustion) {
  for (DiscTypeCode code : kAllCodes) {
    SCOPED_TRACE(code);
    DiscHolder value(DiscCreateValue(code, nullptr));
    // The IPX address has a text form of its own; the others get one common string. The status is
    // not checked, because some classes refuse that string, such as the null value or Counter64,
    // and then the unchanged value is cloned.
    value->SetText(code == kDiscTypeIpxAddress ? "0000000A:00000C123456:0451" : "10.0.0.1:161");
    DiscHolder copy(value->Clone(nullptr));
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_TRUE(copy->Equals(value.get()));
    EXPECT_EQ(Text(copy.get()), Text(value.get()));

    DiscStatus status = 0;
    {
      FailAllocs fail(1);
      EXPECT_EQ(value->Clone(&status), nullptr);
    }
    EXPECT_EQ(status, kDiscNoMemory);
    {
      // The same failure without a status pointer: the clone must give null and not write its
      // status through null.
      FailAllocs fail(1);
      EXPECT_EQ(value->Clone(nullptr), nullptr);
    }
    // A failure in the second step (address storage, byte or text copy).
    bool storage = code == kDiscTypeOctetString || code == kDiscTypeOpaque || code == kDiscTypeOid ||
                   code == kDiscTypeIpAddress || code == kDiscTypeUdpAddress || code == kDiscTypeIpxAddress;
    if (storage) {
      status = 0;
      FailAllocs fail(2);
      EXPECT_EQ(value->Clone(&status), nullptr);
      EXPECT_EQ(status, kDiscNoMemory);
    }
  }
  DiscStatus status = 0;
  // The typed factory copies from a source and refuses null. A Counter32 source is refused too,
  // although it answers the Gauge32 interface id: the type code decides.
  EXPECT_EQ(DiscCreateGauge32Value(nullptr, &status), nullptr);
  EXPECT_EQ(status, kDiscBadArgument);
  DiscHolder counter(DiscCreateValue(kDiscTypeCounter32, nullptr));
  EXPECT_EQ(DiscCreateGauge32Value(counter.get(), &status), nullptr);
  EXPECT_EQ(status, kDiscBadArgument);
  {
    FailAllocs fail(1);
    // Creating an integer must report a failed first allocation through the status, with null as
    // the result.
    EXPECT_EQ(DiscCreateValue(kDiscTypeInteger, &status), nullptr);
    EXPECT_EQ(status, kDiscNoMemory);
  }
  {
    FailAllocs fail(2);  // the address's zero bytes
    EXPECT_EQ(DiscCreateValue(kDiscTypeUdpAddress, &status), nullptr);
    EXPECT_EQ(status, kDiscNoMemory);
  }
}

// Copying into a buffer can fail for lack of memory, and the value has to pass that failure on
// instead of reporting success.
TEST(DiscValue, ToBytesAnswersTheBuffersFailure) {
  DiscHolder bytes(DiscCreateValue(kDiscTypeOctetString, nullptr));
  ASSERT_EQ(bytes->SetText("abc"), kDiscOk);
  DiscBuffer* buffer = DiscCreateBuffer();
  ASSERT_NE(buffer, nullptr);
  {
    // The value and the buffer exist already, so the allocation that fails is the one made while
    // the buffer is being filled.
    FailAllocs fail(1);
    EXPECT_EQ(bytes->ToBytes(buffer), kDiscNoMemory);
  }
  // The same buffer must still work after the failure.
  EXPECT_EQ(bytes->ToBytes(buffer), kDiscOk);
  EXPECT_TRUE(buffer->Equals("abc"));
  EXPECT_EQ(bytes->ToBytes(nullptr), kDiscBadArgument);
  ASSERT_EQ(buffer->Set("xyz"), kDiscOk);
  // The other direction: the buffer's content replaces the "abc" held by the value.
  EXPECT_EQ(bytes->SetBytesFrom(buffer), kDiscOk);
  EXPECT_EQ(disc_test::Bytes(bytes.get()), "xyz");
  EXPECT_EQ(bytes->SetTextFrom(nullptr), kDiscBadArgument);
  buffer->Destroy();
}

// The factory does not refuse a code without a class but gives a tag value that holds the code.
// Tags are compared by it: 0x80 equals another 0x80, while 0x81 is neither equal nor accepted by
// Assign.
TEST(DiscValue, CodesWithoutAClassGiveTagValues) {
  DiscStatus status = 1;
  DiscHolder tag(DiscCreateValue(0x80, &status));
  ASSERT_NE(tag.get(), nullptr);
  EXPECT_EQ(status, kDiscOk);
  EXPECT_EQ(tag->GetType(), 0x80);
  DiscHolder same(DiscCreateTagValue(0x80, nullptr));
  EXPECT_TRUE(tag->Equals(same.get()));
  EXPECT_EQ(tag->Assign(same.get()), kDiscOk);
  DiscHolder other(DiscCreateTagValue(0x81, nullptr));
  EXPECT_FALSE(tag->Equals(other.get()));
  EXPECT_EQ(tag->Assign(other.get()), kDiscBadArgument);
  // A copy must keep the code, as a tag has no fixed one to fall back on.
  DiscHolder copy(tag->Clone(&status));
  ASSERT_NE(copy.get(), nullptr);
  EXPECT_EQ(copy->GetType(), 0x80);
}

// The detour through a plain function pointer type avoids the warning some compilers give for a
// direct cast between unlike function types. A name that is not found stays null, so the result
// must be checked before it is called.
template <typename Fn>
Fn Resolve(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Uses the library as a client without its import library would: two functions are looked up by
// name, and the rest goes through the methods of the objects they return.
TEST(DiscValue, LibraryLoadsByName) {
  HMODULE library = LoadLibraryA("discobj.dll");
  ASSERT_NE(library, nullptr) << "discobj.so in TAVO_MODULE_DIR";
  auto create = Resolve<decltype(&DiscCreateValue)>(library, "DiscCreateValue");
  auto buffer = Resolve<decltype(&DiscCreateBuffer)>(library, "DiscCreateBuffer");
  ASSERT_NE(create, nullptr);
  ASSERT_NE(buffer, nullptr);
  for (const char* name : {"DiscGetInterface", "DiscCreateCounter64FromHalves", "DiscCreateTagValue",
                           "DiscCreateUdpAddressValue", "DiscCreateOidValue"}) {
    EXPECT_NE(GetProcAddress(library, name), nullptr) << name;
  }
  EXPECT_EQ(GetProcAddress(library, "disc_Alloc"), nullptr);  // only what it marks

  DiscStatus status = 1;
  // Held as a raw pointer on purpose of lifetime: a DiscHolder would release it at the end of the
  // test, after FreeLibrary.
  DiscObject* oid = create(kDiscTypeOid, &status);
  ASSERT_NE(oid, nullptr);
  DiscOid* typed = nullptr;
  // AppendValueText is called through the DiscOid interface, so the object is asked for that
  // pointer first.
  oid->GetInterface(0xf0000006, reinterpret_cast<void**>(&typed));
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(oid->SetText("1.3.6.1"), kDiscOk);
  EXPECT_EQ(typed->AppendValueText("10.0.0.1:161", kDiscTypeUdpAddress, 0), kDiscOk);
  DiscBuffer* text = buffer();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(oid->ToText(text), kDiscOk);
  // The four elements set as text are followed by the eight of the UDP address, with the port 161
  // as 0.161.
  EXPECT_TRUE(text->Equals("1.3.6.1.1.6.10.0.0.1.0.161"));
  // The buffer and the object must go before the library does, because the code that frees them is
  // inside it.
  text->Destroy();
  oid->Release();
  EXPECT_TRUE(FreeLibrary(library));
}

}  // namespace
