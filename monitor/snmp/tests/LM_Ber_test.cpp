// The BER coder on the message vectors and a table of refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "monitor/snmp/LM_Ber.h"

namespace {

using Bytes = std::vector<BYTE>;

// Checks the BER coder against fixed octets, by round trips and by refusals. Request builds a
// zeroed GetRequest with one binding and the community "public"; the tests alter it, turn it into
// octets with Encode, and compare these as text through Hex or decode them again. Messages to be
// decoded are made responses first, because the decoder refuses a GetRequest. Several tests patch
// octets at fixed offsets, which hold only while the community has six letters and the lengths in
// front keep their form.
LM_SnmpMessage Request(const char* oid, LONG id = 2) {
  static LM_SnmpMessage m;
  std::memset(&m, 0, sizeof m);
  std::strcpy(m.community, "public");
  m.pduKind = LM_PDU_GET;
  m.requestId = id;
  m.bindingCount = 1;
  m.bindings[0].nameCount = LM_ParseOidText(oid, m.bindings[0].name);
  m.bindings[0].valueType = LM_BER_NULL;
  return m;
}

// The encoder returns the number of octets written, or 0 when it refuses the message, so a refusal
// comes out as an empty vector.
Bytes Encode(const LM_SnmpMessage& m) {
  Bytes out(2048);
  size_t n = LM_BerEncodeMessage(m, out.data(), out.size());
  out.resize(n);
  return out;
}

std::string Hex(const Bytes& b, size_t from = 0) {
  std::string s;
  char t[4];
  for (size_t k = from; k < b.size(); ++k) {
    // Two digits, a space and the terminator fill the four chars of t exactly.
    std::snprintf(t, sizeof t, "%02X ", b[k]);
    s += t;
  }
  // Without the last space, n octets give 3n - 1 characters; IntegersAndLengths turns that back
  // into an octet count.
  if (!s.empty()) s.pop_back();
  return s;
}

TEST(Ber, RequestVector) {
  // The lengths nest: the PDU holds 27 octets (1B); its 2-octet header, 3 octets of version and 8
  // of community bring the message to 40 (28). The name starts with 2B because 1.3 is coded as 1 *
  // 40 + 3 = 43.
  Bytes b = Encode(Request("1.3.6.1.2.1.43.5.1.1.10", 2));
  EXPECT_EQ(Hex(b),
            "30 28 02 01 00 04 06 70 75 62 6C 69 63 A0 1B 02 01 02 02 01 00 02 01 00 30 10 30 0E "
            "06 0A 2B 06 01 02 01 2B 05 01 01 0A 05 00");
  // A comma, a blank, a tab and a doubled dot must part the numbers just as single dots do. The
  // default id 2 matches the first request.
  LM_SnmpMessage m = Request("1,3 6\t1..2.1.43.5.1.1.10");
  EXPECT_EQ(Encode(m), b);
}

// The tail of a response message carrying one integer value of the given type.
struct IntCase {
  LONG v;
  // The whole element as Hex prints it: tag, length and contents.
  const char* octets;
};
TEST(Ber, IntegersAndLengths) {
  // An integer takes the fewest octets that keep its sign: 128 needs a leading 00, since 80 alone
  // would read as -128, and -129 needs FF 7F.
  const IntCase cases[] = {{0, "02 01 00"}, {127, "02 01 7F"}, {128, "02 02 00 80"},
                           {-1, "02 01 FF"}, {-129, "02 02 FF 7F"}, {0x7fffffff, "02 04 7F FF FF FF"},
                           {static_cast<LONG>(0x80000000u), "02 04 80 00 00 00"}};
  for (const auto& c : cases) {
    LM_SnmpMessage m = Request("1.3", 1);
    m.pduKind = LM_PDU_RESPONSE;
    LM_SetBindingInteger(&m.bindings[0], LM_BER_INTEGER, c.v);
    Bytes b = Encode(m);
    std::string h = Hex(b);
    // The value is the last element of the message, so its octets are the tail of the text.
    EXPECT_EQ(h.substr(h.size() - std::strlen(c.octets)), c.octets) << c.v;
    LM_SnmpMessage back;
    ASSERT_EQ(LM_BerDecodeMessage(b.data(), b.size(), &back), 1);
    EXPECT_EQ(LM_BindingInteger(back.bindings[0]), c.v);
  }
  // Lengths at the form boundaries, seen on an octet-string value.
  const std::pair<size_t, const char*> lengths[] = {{127, "04 7F"}, {128, "04 81 80"}, {255, "04 81 FF"},
                                                    {256, "04 82 01 00"}};
  // Up to 127 the length is a single octet, from 128 to 255 it is 81 and one octet, and 256 needs
  // 82 and two.
  for (auto [n, head] : lengths) {
    LM_SnmpMessage m = Request("1.3", 1);
    m.pduKind = LM_PDU_RESPONSE;
    m.bindings[0].valueType = LM_BER_OCTETS;
    m.bindings[0].valueLength = static_cast<WORD>(n);
    std::memset(m.bindings[0].value, 'a', n);
    Bytes b = Encode(m);
    // The header text gives its own octet count, for "04 82 01 00" (11 + 1) / 3 = 4, and the slice
    // takes that many octets just before the n octets of the value.
    std::string h = Hex(Bytes(b.end() - static_cast<long>(n) - (std::strlen(head) + 1) / 3, b.end() - static_cast<long>(n)));
    EXPECT_EQ(h, head) << n;
    LM_SnmpMessage back;
    ASSERT_EQ(LM_BerDecodeMessage(b.data(), b.size(), &back), 1);
    EXPECT_EQ(back.bindings[0].valueLength, n);
  }
}

// Sub-identifiers are coded in groups of seven bits, with the high bit set on all octets but the
// last: 128 is 81 00, and 4294967295, the largest DWORD, takes five octets. A lone "1" becomes 1 *
// 40 = 40 (28), and an empty name a single 00.
TEST(Ber, ObjectIdentifiers) {
  const std::pair<const char*, const char*> cases[] = {
      {"1.3.128", "06 03 2B 81 00"}, {"1.3.16384", "06 04 2B 81 80 00"}, {"1", "06 01 28"},
      {"", "06 01 00"}, {"1.3.6.1.4.1.0", "06 06 2B 06 01 04 01 00"},
      {"1.3.4294967295", "06 06 2B 8F FF FF FF 7F"}};
  for (auto [text, octets] : cases) {
    Bytes b = Encode(Request(text));
    std::string h = Hex(b);
    // The name is followed by the NULL value.
    std::string want = std::string(octets) + " 05 00";
    EXPECT_EQ(h.substr(h.size() - want.size()), want) << text;
  }
  Bytes b = Encode(Request("1.3.6.1.4.1.0"));
  LM_SnmpMessage back;
  // Octet 13 is the PDU tag: the message header (2), the version (3) and the community (8) come
  // before it.
  b[13] = 0xA2;  // as a response
  ASSERT_EQ(LM_BerDecodeMessage(b.data(), b.size(), &back), 1);
  char text[256];
  LM_SnmpOidToText(back.bindings[0].name, back.bindings[0].nameCount, text, sizeof text);
  EXPECT_STREQ(text, "1.3.6.1.4.1.0");  // the instance suffix stays
  LM_SnmpMessage bad = Request("2.3.1");
  BYTE out[64];
  EXPECT_EQ(LM_BerEncodeMessage(bad, out, sizeof out), 0u);
}

// A well-formed GetResponse with one OCTET STRING "ab", id 7:
// 30 1E 02 01 00 04 06 "public" A2 11 02 01 07 02 01 00 02 01 00 30 06 30 04 06 00 ... (built below)
Bytes Response() {
  // Every length of this message fits in one octet and the whole is 36 octets long; the offsets in
  // Refusals depend on both.
  LM_SnmpMessage m = Request("1.3.6", 7);
  m.pduKind = LM_PDU_RESPONSE;
  m.bindings[0].valueType = LM_BER_OCTETS;
  m.bindings[0].valueLength = 2;
  std::memcpy(m.bindings[0].value, "ab", 2);
  return Encode(m);
}

TEST(Ber, DecodesResponseAndTrap) {
  Bytes b = Response();
  LM_SnmpMessage m;
  ASSERT_EQ(LM_BerDecodeMessage(b.data(), b.size(), &m), 1);
  EXPECT_EQ(m.pduKind, LM_PDU_RESPONSE);
  EXPECT_EQ(m.requestId, 7);
  EXPECT_STREQ(m.community, "public");
  ASSERT_EQ(m.bindingCount, 1);
  EXPECT_EQ(m.bindings[0].valueType, LM_BER_OCTETS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m.bindings[0].value), m.bindings[0].valueLength), "ab");
  // A trap: enterprise 1.3.6, agent 127.0.0.1, generic 6, specific 1, time 100, no bindings.
  Bytes trap = {0x30, 0x1F, 0x02, 0x01, 0x00, 0x04, 0x01, 'p',  0xA4, 0x17, 0x06, 0x02, 0x2B, 0x06, 0x40, 0x04, 0x7F,
                0x00, 0x00, 0x01, 0x02, 0x01, 0x06, 0x02, 0x01, 0x01, 0x43, 0x01, 0x64, 0x30, 0x00};
  // Both lengths are worked out from the array: of its 31 octets, 29 follow the message header and
  // 21 follow the PDU header, which ends at offset 9.
  trap[1] = static_cast<BYTE>(trap.size() - 2);
  trap[9] = static_cast<BYTE>(trap.size() - 10);
  ASSERT_EQ(LM_BerDecodeMessage(trap.data(), trap.size(), &m), 1);
  EXPECT_EQ(m.pduKind, LM_PDU_TRAP);
  EXPECT_EQ(m.genericTrap, 6);
  EXPECT_EQ(m.timeStamp, 100);
  EXPECT_EQ(m.agentAddress[0], 0x7F);
}

TEST(Ber, Refusals) {
  const Bytes good = Response();
  // Offsets in the good response: 0 message tag, 1 its length, 13 PDU tag,
  // 14 PDU length, 15 request-id tag, 16 its length.
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Overwrites octets in a copy without changing its size, so the other parts stay as they were.
  auto with = [&](size_t at, std::initializer_list<BYTE> put) {
    Bytes b = good;
    size_t k = at;
    for (BYTE v : put) b[k++] = v;
    return b;
  };
  // Inserts octets and adds their number to each length listed, so the enclosing lengths still fit
  // and the case is refused for its own reason. The listed lengths must lie before the insertion
  // point, because they are indexed after the insertion.
  auto grow = [](Bytes b, size_t at, Bytes extra, std::initializer_list<size_t> lengthsAt) {
    b.insert(b.begin() + static_cast<long>(at), extra.begin(), extra.end());
    for (size_t l : lengthsAt) b[l] = static_cast<BYTE>(b[l] + extra.size());
    return b;
  };
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes longCommunity = good;
  {
    std::string c(33, 'c');
    // The 8 octets of the old community element give way to 35 new ones. The message grows from 36
    // to 63 octets, so its length still fits in one octet.
    longCommunity.erase(longCommunity.begin() + 5, longCommunity.begin() + 13);
    Bytes s = {0x04, 33};
    s.insert(s.end(), c.begin(), c.end());
    longCommunity.insert(longCommunity.begin() + 5, s.begin(), s.end());
    longCommunity[1] = static_cast<BYTE>(longCommunity.size() - 2);
  }
  std::vector<Case> cases = {
      {"empty", {}},
      {"trailing octet", trailing},
      {"not a sequence", with(0, {0x31})},
      {"high tag number", with(13, {0xBF})},
      {"indefinite length", with(1, {0x80})},
      {"three length octets", with(1, {0x83})},
      {"length past the end", with(1, {static_cast<BYTE>(good[1] + 1)})},
      {"PDU shorter than its contents", with(14, {static_cast<BYTE>(good[14] - 1)})},
      {"GetRequest PDU", with(13, {0xA0})},
      {"SetRequest PDU", with(13, {0xA3})},
      {"integer of 5 octets", grow(good, 17, {0x00, 0x00, 0x00, 0x00}, {1, 14, 16})},
      {"integer of 0 octets", [&] {
         Bytes b = good;
         // Takes out the only octet of the request id; its own length and the two around it shrink
         // with it.
         b.erase(b.begin() + 17);
         b[16] = 0;
         b[1]--;
         b[14]--;
         return b;
       }()},
      {"community over 32 octets", longCommunity},
      {"NULL with contents", [&] {
         LM_SnmpMessage m = Request("1.3", 7);
         m.pduKind = LM_PDU_RESPONSE;
         Bytes b = Encode(m);
         // Offsets 25, 27 and 32 hold the lengths of the binding list, the binding and the NULL
         // itself, which goes from 0 to 1.
         return grow(b, b.size(), {0x00}, {1, 14, 25, 27, 32});
       }()},
      {"unknown value tag", [&] {
         Bytes b = good;
         b[b.size() - 4] = 0x45;
         return b;
       }()},
      {"OID ending inside a sub-identifier", [&] {
         Bytes b = good;
         b[b.size() - 5] = 0x86;  // last OID octet 06 -> 86
         return b;
       }()},
  };
  // Prefixes of 1, 4, 7 and so on up to 34 octets, all shorter than the 36 of the full message.
  for (size_t cut = 1; cut < good.size(); cut += 3) cases.push_back({"truncated", Bytes(good.begin(), good.begin() + static_cast<long>(cut))});
  for (const auto& c : cases) {
    LM_SnmpMessage m;
    EXPECT_EQ(LM_BerDecodeMessage(c.bytes.data(), c.bytes.size(), &m), 0) << c.what;
  }
  LM_SnmpMessage m;
  // The unaltered response must decode, or the refusals above would prove nothing.
  EXPECT_EQ(LM_BerDecodeMessage(good.data(), good.size(), &m), 1);
}

TEST(Ber, OversizedParts) {
  // 31 bindings, a 1025-octet string, 61 sub-identifiers, a Counter of 2^31.
  auto response = [] {
    // Lives on the heap; the block that asks for it deletes it.
    LM_SnmpMessage* m = new LM_SnmpMessage(Request("1.3", 9));
    m->pduKind = LM_PDU_RESPONSE;
    return m;
  };
  LM_SnmpMessage back;
  {
    LM_SnmpMessage* m = response();
    m->bindingCount = 30;
    for (int k = 1; k < 30; ++k) m->bindings[k] = m->bindings[0];
    Bytes b = Encode(*m);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(LM_BerDecodeMessage(b.data(), b.size(), &back), 1);
    // One more binding (30 04 06 00 05 00 has an empty name: 06 01 00 keeps it valid).
    Bytes extra = {0x30, 0x05, 0x06, 0x01, 0x00, 0x05, 0x00};
    b.insert(b.end(), extra.begin(), extra.end());
    // Fix the three enclosing long-form lengths (message 82, PDU 81/82, list 81).
    auto bump = [&](size_t at) {
      if (b[at] == 0x82) {
        unsigned v = (b[at + 1] << 8 | b[at + 2]) + 7;
        b[at + 1] = static_cast<BYTE>(v >> 8);
        b[at + 2] = static_cast<BYTE>(v);
      } else if (b[at] == 0x81) {
        b[at + 1] = static_cast<BYTE>(b[at + 1] + 7);
      }
    };
    // Seven more octets take the list from 210 to 217, the PDU from 222 to 229 and the message
    // from 236 to 243. All stay below 256, so the 81 form holds and no offset moves.
    ASSERT_EQ(b[1], 0x81);
    bump(1);
    ASSERT_EQ(b[14], 0xA2);
    bump(15);
    ASSERT_EQ(b[26], 0x30);
    bump(27);
    EXPECT_EQ(LM_BerDecodeMessage(b.data(), b.size(), &back), 0);
    delete m;
  }
  {
    LM_SnmpMessage* m = response();
    m->bindings[0].valueType = LM_BER_OCTETS;
    m->bindings[0].valueLength = 1024;
    Bytes b = Encode(*m);
    EXPECT_EQ(LM_BerDecodeMessage(b.data(), b.size(), &back), 1);
    delete m;
  }
  {
    std::string oid = "1.3";
    for (int k = 2; k < 60; ++k) oid += ".1";
    LM_SnmpMessage m60 = Request(oid.c_str(), 1);
    m60.pduKind = LM_PDU_RESPONSE;
    Bytes b = Encode(m60);
    EXPECT_EQ(LM_BerDecodeMessage(b.data(), b.size(), &back), 1);
    EXPECT_EQ(back.bindings[0].nameCount, 60u);
    // One more sub-identifier in the name.
    size_t name = b.size() - 2 - 59;  // 06 L then 59 octets, then 05 00
    ASSERT_EQ(b[name - 1], 59);
    b.insert(b.begin() + static_cast<long>(name), 0x01);
    b[name - 1]++;
    for (size_t at : {size_t(1), size_t(14), size_t(25), size_t(27)}) b[at]++;
    EXPECT_EQ(LM_BerDecodeMessage(b.data(), b.size(), &back), 0);
  }
  {
    // Counter 2^31 needs five octets: refused.
    Bytes b = Encode(Request("1.3", 1));
    b[13] = 0xA2;
    Bytes counter = {0x41, 0x05, 0x00, 0x80, 0x00, 0x00, 0x00};
    b.erase(b.end() - 2, b.end());
    b.insert(b.end(), counter.begin(), counter.end());
    for (size_t at : {size_t(1), size_t(14), size_t(25), size_t(27)}) b[at] = static_cast<BYTE>(b[at] + 5);
    EXPECT_EQ(LM_BerDecodeMessage(b.data(), b.size(), &back), 0);
    // Drops the leading 00 and shortens the counter to four octets. The same bits are then
    // accepted, and read as a signed LONG they are -2147483648.
    b[b.size() - 6] = 0x04;
    b.erase(b.begin() + static_cast<long>(b.size() - 5));
    for (size_t at : {size_t(1), size_t(14), size_t(25), size_t(27)}) b[at]--;
    ASSERT_EQ(LM_BerDecodeMessage(b.data(), b.size(), &back), 1);
    EXPECT_EQ(LM_BindingInteger(back.bindings[0]), static_cast<LONG>(0x80000000u));
  }
}

}  // namespace
