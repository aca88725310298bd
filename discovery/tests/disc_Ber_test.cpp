// The values' BER forms against net-snmp. snmpset encodes values and
// identifiers from their text; a loopback responder of the test receives the
// request and compares every name and value with the BER form of our value
// made from the same text, then answers with our encodings, which net-snmp
// decodes and prints. snmpget does the same for the types snmpset cannot
// send (Counter32, Counter64, Opaque, NULL). Index forms built by the
// identifier go out as names. Only the loopback address is used.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ber_fixture.h"
#include "disc_fixture.h"

namespace {

using ber_test::Bytes;

struct Tools {
  std::string set = ber_test::FindTool("snmpset");
  std::string get = ber_test::FindTool("snmpget");
};

// A scratch folder for the tool's persistent files, removed at the end.
struct Scratch {
  std::string dir;
  Scratch() {
    const char* tmp = std::getenv("TAVO_TEST_TMP");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    std::filesystem::create_directories(base);
    std::string pattern = base + "/disc-snmp-XXXXXX";
    if (mkdtemp(pattern.data())) dir = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

// The tool's output with the blanks at the ends of lines removed.
std::string Lines(const std::string& out) {
  std::string clean;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::size_t last = end;
    while (last > start && out[last - 1] == ' ') --last;
    clean += out.substr(start, last - start) + "\n";
    start = end + 1;
  }
  return clean;
}

// The tool with no MIBs, no configuration of the machine or user, and its
// persistent files in a scratch folder.
std::string Command(const std::string& tool, int port, const std::string& args) {
  static Scratch scratch;
  const std::string& dir = scratch.dir;
  return "MIBS= SNMPCONFPATH=" + ber_test::Quote(dir) + " SNMP_PERSISTENT_DIR=" + ber_test::Quote(dir) + " " +
         ber_test::Quote(tool) + " -m '' -v2c -c public -t 3 -r 0 -On -Oe 127.0.0.1:" + std::to_string(port) + " " +
         args;
}

std::string Hex(const Bytes& b) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : b) {
    s += d[c >> 4];
    s += d[c & 15];
    s += ' ';
  }
  return s;
}

// A value of the type made from text (or from hex bytes).
DiscObject* Value(DiscTypeCode code, const std::string& text, bool bytes) {
  DiscObject* v = DiscCreateValue(code, nullptr);
  if (bytes) {
    v->SetBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  } else {
    EXPECT_EQ(v->SetText(text.c_str()), kDiscOk) << text;
  }
  return v;
}

std::string Name(const char* base, DiscObject* indexValue, int implied) {
  auto oid = disc_test::Oid(base);
  EXPECT_EQ(oid->AppendValue(indexValue, implied), kDiscOk);
  return disc_test::Text(oid.obj());
}

struct SetCase {
  std::string name;
  const char* letter;   // snmpset's type letter
  std::string toolText;  // the value as snmpset reads it
  DiscTypeCode code;
  std::string ourText;  // the value as our SetText reads it (or its bytes)
  bool bytes;
  std::string printed;  // how net-snmp prints our encoding
};

TEST(DiscBer, SetRequestsAgreeWithOurEncoding) {
  Tools tools;
  if (tools.set.empty()) GTEST_SKIP() << "snmpset not found: install the Debian package snmp (tools/ensure-packages.sh)";

  DiscHolder udp(Value(kDiscTypeUdpAddress, "10.0.0.1:161", false));
  DiscHolder ab(Value(kDiscTypeOctetString, "AB", false));
  DiscHolder inner(Value(kDiscTypeOid, "1.3.6.1.2.1", false));
  DiscHolder ip(Value(kDiscTypeIpAddress, "192.168.200.1", false));
  const std::string base = "1.3.6.1.4.1.99999.1.";
  const std::vector<SetCase> cases = {
      {base + "1.0", "i", "-5", kDiscTypeInteger, "-5", false, "INTEGER: -5"},
      {base + "2.0", "i", "-2147483648", kDiscTypeInteger, "-2147483648", false, "INTEGER: -2147483648"},
      {base + "3.0", "i", "2147483647", kDiscTypeInteger, "2147483647", false, "INTEGER: 2147483647"},
      {base + "4.0", "i", "0", kDiscTypeInteger, "0", false, "INTEGER: 0"},
      {base + "5.0", "i", "128", kDiscTypeInteger, "128", false, "INTEGER: 128"},
      {base + "6.0", "u", "4294967295", kDiscTypeGauge32, "4294967295", false, "Gauge32: 4294967295"},
      {base + "7.0", "u", "128", kDiscTypeGauge32, "128", false, "Gauge32: 128"},
      {base + "8.0", "t", "12345", kDiscTypeTimeTicks, "12345", false, "Timeticks: (12345) 0:02:03.45"},
      {base + "9.0", "a", "10.0.0.1", kDiscTypeIpAddress, "10.0.0.1", false, "IpAddress: 10.0.0.1"},
      {base + "10.0", "o", "1.3.6.1.300.4294967295", kDiscTypeOid, "1.3.6.1.300.4294967295", false,
       "OID: .1.3.6.1.300.4294967295"},
      {base + "11.0", "o", "2.999.3", kDiscTypeOid, "2.999.3", false, "OID: .2.999.3"},
      {base + "12.0", "s", "AB", kDiscTypeOctetString, "AB", false, "STRING: \"AB\""},
      {base + "13.0", "x", "00 01 FF", kDiscTypeOctetString, std::string("\0\1\xff", 3), true,
       "Hex-STRING: 00 01 FF"},
      {base + "14.0", "s", std::string(200, 'x'), kDiscTypeOctetString, std::string(200, 'x'), false,
       "STRING: \"" + std::string(200, 'x') + "\""},
      // Index forms: names built from typed values.
      {Name("1.3.6.1.4.1.99999.2", udp.get(), 0), "i", "1", kDiscTypeInteger, "1", false, "INTEGER: 1"},
      {Name("1.3.6.1.4.1.99999.3", ab.get(), 0), "i", "2", kDiscTypeInteger, "2", false, "INTEGER: 2"},
      {Name("1.3.6.1.4.1.99999.4", inner.get(), 1), "i", "3", kDiscTypeInteger, "3", false, "INTEGER: 3"},
      {Name("1.3.6.1.4.1.99999.5", ip.get(), 0), "a", "192.168.200.1", kDiscTypeIpAddress, "192.168.200.1", false,
       "IpAddress: 192.168.200.1"},
  };
  EXPECT_EQ(cases[14].name, "1.3.6.1.4.1.99999.2.1.6.10.0.0.1.0.161");
  EXPECT_EQ(cases[15].name, "1.3.6.1.4.1.99999.3.2.65.66");

  std::vector<Bytes> ours;
  std::vector<Bytes> names;
  std::string args;
  for (const SetCase& c : cases) {
    DiscHolder v(Value(c.code, c.ourText, c.bytes));
    DiscHolder n(Value(kDiscTypeOid, c.name, false));
    ours.push_back(ber_test::Encode(v.get()));
    names.push_back(ber_test::Encode(n.get()));
    args += ber_test::Quote(c.name) + " " + c.letter + " " + ber_test::Quote(c.toolText) + " ";
  }
  ber_test::Responder responder([&](const Bytes& request) {
    return ber_test::Response(ber_test::Parse(request), ours);
  });
  ASSERT_GT(responder.port(), 0);
  std::string out = Lines(ber_test::Run(Command(tools.set, responder.port(), args)));
  ber_test::Message m = ber_test::Parse(responder.request());
  ASSERT_TRUE(m.ok) << out;
  EXPECT_EQ(m.pdu, 0xa3);  // SetRequest
  ASSERT_EQ(m.bindings.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(Hex(m.bindings[i].first.whole), Hex(names[i])) << cases[i].name;
    EXPECT_EQ(Hex(m.bindings[i].second.whole), Hex(ours[i])) << cases[i].name;
    EXPECT_NE(out.find("." + cases[i].name + " = " + cases[i].printed + "\n"), std::string::npos)
        << cases[i].name << "\n" << out;
  }
}

TEST(DiscBer, GetResponsesOfTheOtherTypesDecode) {
  Tools tools;
  if (tools.get.empty()) GTEST_SKIP() << "snmpget not found: install the Debian package snmp (tools/ensure-packages.sh)";

  DiscHolder counter(Value(kDiscTypeCounter32, "4294967295", false));
  DiscHolder big(DiscCreateCounter64FromHalves(0xffffffffu, 0xffffffffu, nullptr));
  DiscHolder mid(DiscCreateCounter64FromHalves(1, 0, nullptr));
  DiscHolder small(DiscCreateCounter64FromHalves(0, 127, nullptr));
  DiscHolder opaque(Value(kDiscTypeOpaque, "AB", false));
  DiscHolder null(DiscCreateValue(kDiscTypeNull, nullptr));
  DiscHolder udp(Value(kDiscTypeUdpAddress, "10.0.0.1:161", false));
  DiscHolder ipx(Value(kDiscTypeIpxAddress, "0000000A:00000C123456:0451", false));
  struct Case {
    DiscObject* value;
    std::string printed;
  };
  const Case cases[] = {
      {counter.get(), "Counter32: 4294967295"},
      {big.get(), "Counter64: 18446744073709551615"},
      {mid.get(), "Counter64: 4294967296"},
      {small.get(), "Counter64: 127"},
      {opaque.get(), "OPAQUE: 41 42"},
      {null.get(), "NULL"},
      {udp.get(), "Hex-STRING: 0A 00 00 01 00 A1"},
      {ipx.get(), "Hex-STRING: 00 00 00 0A 00 00 0C 12 34 56 04 51"},
  };
  // Our text forms of the same values read as net-snmp prints the numbers.
  EXPECT_EQ(disc_test::Text(big.get()), "18446744073709551615");
  EXPECT_EQ(disc_test::Text(mid.get()), "4294967296");

  std::vector<Bytes> ours;
  std::string args;
  int n = 0;
  for (const Case& c : cases) {
    ours.push_back(ber_test::Encode(c.value));
    args += "1.3.6.1.4.1.99999.6." + std::to_string(++n) + ".0 ";
  }
  ber_test::Responder responder([&](const Bytes& request) {
    return ber_test::Response(ber_test::Parse(request), ours);
  });
  ASSERT_GT(responder.port(), 0);
  std::string out = Lines(ber_test::Run(Command(tools.get, responder.port(), args)));
  ber_test::Message m = ber_test::Parse(responder.request());
  ASSERT_TRUE(m.ok) << out;
  EXPECT_EQ(m.pdu, 0xa0);  // GetRequest
  n = 0;
  for (const Case& c : cases) {
    std::string line = ".1.3.6.1.4.1.99999.6." + std::to_string(++n) + ".0 = " + c.printed + "\n";
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
    // Each requested name's BER form is that of our identifier of the same text.
    DiscHolder name(Value(kDiscTypeOid, "1.3.6.1.4.1.99999.6." + std::to_string(n) + ".0", false));
    EXPECT_EQ(Hex(m.bindings[static_cast<std::size_t>(n - 1)].first.whole), Hex(ber_test::Encode(name.get())));
  }
}

}  // namespace
