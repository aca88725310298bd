// The SNMPv1 client against net-snmp's agent, and against a loopback peer
// of the test for the replies a real agent does not send.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/core/LM_Monitor.h"
#include "monitor/snmp/LM_Snmp.h"
#include "tools/simprinter/SimSnmpAgent.h"
#include "platform/tests/sim_root.h"
#include "platform/winreg.h"

namespace {

// Runs the SNMP client over UDP on the loopback address. The tests write port and community to the
// registry, where the client's calls pick them up, so the settings must be in place before a
// request is made. The SnmpAgent tests talk to a real snmpd with fixed objects; the others use
// Peer, which answers from its own thread with datagrams that a script builds from the decoded
// request, mostly through Answer.
constexpr char kLocalization[] = "1.3.6.1.2.1.43.5.1.1.10.1";
constexpr char kDeviceId[] = "1.3.6.1.4.1.5310.2.2.1.0";

// Creates the key when it is not there yet. The size is in bytes, also for texts. A failed
// assertion leaves this function only, and the calling test goes on.
void SetSetting(const char16_t* name, DWORD type, const void* data, DWORD size) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quillon\\Trayline", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(k);
}
void SetPort(WORD port) {
  DWORD v = port;
  SetSetting(u"SnmpPort", REG_DWORD, &v, sizeof v);
}
void SetCommunity(const char16_t* c) {
  // Two bytes a character with the terminator counted: "quill" gives (5 + 1) * 2 = 12.
  SetSetting(u"SnmpCommunity", REG_SZ, c, static_cast<DWORD>((std::char_traits<char16_t>::length(c) + 1) * 2));
}

// Each test gets its own system root before the monitor is attached. SettingsDefaults depends on
// this, as it must find no values left by another test.
class Snmp : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshSystemRoot("lmsnmp");
    LM_ProcessAttach();
  }
  void TearDown() override { LM_ProcessDetach(); }
};

TEST_F(Snmp, SettingsDefaults) {
  char community[40];
  WORD port = 0;
  LM_SnmpReadSettings(community, sizeof community, &port);
  EXPECT_STREQ(community, "morvik");
  EXPECT_EQ(port, 161);
  SetCommunity(u"quill");
  SetPort(16100);
  LM_SnmpReadSettings(community, sizeof community, &port);
  EXPECT_STREQ(community, "quill");
  EXPECT_EQ(port, 16100);
  SetCommunity(u"0123456789012345678901234567890123");  // 34: too long for the message
  // The 40-byte buffer has room for these 34 characters, so it is not the buffer that rules them
  // out. The default replaces the whole text; nothing is cut.
  LM_SnmpReadSettings(community, sizeof community, &port);
  EXPECT_STREQ(community, "morvik");
}

// Adds a running snmpd to the fixture, or skips the test when the program is missing. The agent
// gets the client's default community, so only the port has to be written to the settings.
class SnmpAgent : public Snmp {
 protected:
  void SetUp() override {
    Snmp::SetUp();
    if (!SimSnmpAgent::Program()) GTEST_SKIP() << "snmpd is not installed (tools/ensure-packages.sh installs it)";
    // The two rows ending in 3.1 and 3.2 follow each other, so that GetNext can step from one to
    // the next.
    ASSERT_TRUE(agent_.Start("morvik",
                             std::string("override ") + kLocalization + " integer 7\n" +
                                 "override " + kDeviceId + " octet_str \"MFG:Quillon;MDL:Vantor 4410N;\"\n" +
                                 "override 1.3.6.1.4.1.5310.2.1.1.1.1.3.1 octet_str \"first\"\n"
                                 "override 1.3.6.1.4.1.5310.2.1.1.1.1.3.2 octet_str \"second\"\n"));
    SetPort(agent_.Port());
  }
  SimSnmpAgent agent_;
};

TEST_F(SnmpAgent, GetGetIntegerAndGetNext) {
  char value[256] = {};
  // Starts at -1 so that the 0 checked below must have been written by the call.
  LONG error = -1;
  ASSERT_EQ(LM_SnmpGetString("127.0.0.1", value, kDeviceId, &error), 1);
  EXPECT_STREQ(value, "MFG:Quillon;MDL:Vantor 4410N;");
  EXPECT_EQ(error, 0);
  LONG n = 0;
  ASSERT_EQ(LM_SnmpGetInteger("127.0.0.1", &n, kLocalization), 1);
  EXPECT_EQ(n, 7);
  // The text goes in and out: it names where to start and receives the name of the object found.
  // Passing it back therefore moves on one row each time.
  char oid[256] = "1.3.6.1.4.1.5310.2.1.1.1.1.3";
  ASSERT_EQ(LM_SnmpGetNext("127.0.0.1", value, oid), 1);
  EXPECT_STREQ(value, "first");
  EXPECT_STREQ(oid, "1.3.6.1.4.1.5310.2.1.1.1.1.3.1");
  ASSERT_EQ(LM_SnmpGetNext("127.0.0.1", value, oid), 1);
  EXPECT_STREQ(value, "second");
  EXPECT_STREQ(oid, "1.3.6.1.4.1.5310.2.1.1.1.1.3.2");
  // Past the last object of the agent: noSuchName, reported, no value.
  std::strcpy(oid, "1.9");
  EXPECT_EQ(LM_SnmpGetNext("127.0.0.1", value, oid, &error), 0);
  EXPECT_EQ(error, 2);
  EXPECT_STREQ(oid, "1.9");
  // The column without its instance suffix is no object.
  EXPECT_EQ(LM_SnmpGetInteger("127.0.0.1", &n, "1.3.6.1.2.1.43.5.1.1.10", &error), 0);
  EXPECT_EQ(error, 2);
  // A string asked as an integer is no integer.
  EXPECT_EQ(LM_SnmpGetInteger("127.0.0.1", &n, kDeviceId), 0);
}

// An agent does not answer a wrong community, so the client can only wait for its time-out. The
// lower bound shows that it did wait, and the value must stay untouched.
TEST_F(SnmpAgent, WrongCommunityTimesOut) {
  SetCommunity(u"wrong");
  char value[256] = {};
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(LM_SnmpGetString("127.0.0.1", value, kDeviceId), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  EXPECT_STREQ(value, "");
}

TEST_F(Snmp, UnresolvableTargetFails) {
  LONG n = 0;
  // Names under .invalid are reserved and never resolve, so this fails before any request can be
  // sent.
  EXPECT_EQ(LM_SnmpGetInteger("no-such-host.invalid", &n, kLocalization), 0);
  EXPECT_EQ(LM_SnmpGetInteger(nullptr, nullptr, kLocalization), 0);
}

// A peer that answers each request with the datagrams a script makes from
// it, from its own socket or from a second one.
class Peer {
 public:
  using Script = std::function<std::vector<std::pair<bool, std::vector<BYTE>>>(const LM_SnmpMessage&)>;
  // The main socket is opened first because Open keeps only the first port it sees. The thread
  // starts last, since Run uses the sockets.
  explicit Peer(Script script) : script_(std::move(script)) {
    main_ = Open();
    other_ = Open();
    thread_ = std::thread([this] { Run(); });
  }
  // The thread is joined before the sockets are closed, because Run may still be waiting on one.
  // It sees the stop mark within about 50 ms.
  ~Peer() {
    stop_ = true;
    thread_.join();
    closesocket(main_);
    closesocket(other_);
  }
  WORD Port() const { return port_; }

 private:
  SOCKET Open() {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.S_un.S_addr = htonl(0x7f000001);
    // Port 0 lets the system pick a free port, and getsockname then reads back which one it was.
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    if (!port_) port_ = ntohs(a.sin_port);
    return s;
  }
  void Run() {
    static LM_SnmpMessage m;
    while (!stop_) {
      FD_SET set;
      FD_ZERO(&set);
      FD_SET(main_, &set);
      // Waits at most 50 ms at a time, so that the loop looks at stop_ regularly.
      TIMEVAL tv{0, 50000};
      if (select(0, &set, nullptr, nullptr, &tv) <= 0) continue;
      BYTE buf[2048];
      sockaddr_in from{};
      int len = sizeof from;
      int n = recvfrom(main_, reinterpret_cast<char*>(buf), sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) continue;
      // The request is a GetRequest: decode it as a response.
      BYTE tag = buf[7 + buf[6]];
      buf[7 + buf[6]] = 0xA2;
      if (!LM_BerDecodeMessage(buf, static_cast<size_t>(n), &m)) continue;
      // Puts the real kind back after decoding: tag A0 gives 1, A1 gives 2.
      m.pduKind = static_cast<BYTE>(tag - 0xA0 + 1);
      // The flag of each pair picks the sending socket. The datagrams go out in the script's order
      // to the address the request came from.
      for (auto& [fromOther, bytes] : script_(m))
        sendto(fromOther ? other_ : main_, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
               0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
  Script script_;
  SOCKET main_ = INVALID_SOCKET, other_ = INVALID_SOCKET;
  WORD port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Copies the request, so community and object name match, and changes only the kind, id, error
// status and value. The static message means that one thread at a time may call it.
std::vector<BYTE> Answer(const LM_SnmpMessage& request, LONG id, LONG errorStatus, const char* text) {
  static LM_SnmpMessage m;
  std::memcpy(&m, &request, sizeof m);
  m.pduKind = LM_PDU_RESPONSE;
  m.requestId = id;
  m.errorStatus = errorStatus;
  LM_SnmpBinding& b = m.bindings[0];
  b.valueType = LM_BER_OCTETS;
  b.valueLength = static_cast<WORD>(std::strlen(text));
  std::memcpy(b.value, text, b.valueLength);
  std::vector<BYTE> out(2048);
  out.resize(LM_BerEncodeMessage(m, out.data(), out.size()));
  return out;
}

TEST_F(Snmp, OnlyTheAnswerToTheRequestIsTaken) {
  std::mutex lock;  // the peer's thread writes, the test reads
  std::vector<LONG> ids;
  // Declared after lock and ids, so it is destroyed first and its thread has ended before they go
  // away.
  Peer peer([&](const LM_SnmpMessage& q) {
    {
      std::lock_guard<std::mutex> g(lock);
      ids.push_back(q.requestId);
    }
    // The four unfit datagrams are sent ahead of the right one. A client that took one of them
    // would return its text or fail, and one that gave up at the first would never reach "right".
    std::vector<BYTE> trailing = Answer(q, q.requestId, 0, "trailing");
    trailing.push_back(0);
    return std::vector<std::pair<bool, std::vector<BYTE>>>{
        {false, Answer(q, q.requestId + 1, 0, "other id")},
        {true, Answer(q, q.requestId, 0, "other port")},
        {false, trailing},
        {false, {0x30, 0x00}},
        {false, Answer(q, q.requestId, 0, "right")}};
  });
  SetPort(peer.Port());
  char value[256] = {};
  ASSERT_EQ(LM_SnmpGetString("127.0.0.1", value, kDeviceId), 1);
  EXPECT_STREQ(value, "right");
  ASSERT_EQ(LM_SnmpGetString("127.0.0.1", value, kDeviceId), 1);
  std::lock_guard<std::mutex> g(lock);
  // Two calls, two requests: the client must not send again while it skips datagrams.
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);  // a fresh id each request
  EXPECT_GT(ids[0], 0);
}

TEST_F(Snmp, ValueTexts) {
  std::string big(300, 'x');
  // Built in pieces because a zero inside a literal would end the text there.
  std::string zero = std::string("0123456789") + '\0' + "tail";
  int round = 0;
  Peer peer([&](const LM_SnmpMessage& q) {
    static LM_SnmpMessage m;
    std::memcpy(&m, &q, sizeof m);
    m.pduKind = LM_PDU_RESPONSE;
    // The first request gets the long text and later ones the text with the zero, so the order of
    // the two calls below matters.
    const std::string& text = round++ == 0 ? big : zero;
    m.bindings[0].valueType = LM_BER_OCTETS;
    m.bindings[0].valueLength = static_cast<WORD>(text.size());
    std::memcpy(m.bindings[0].value, text.data(), text.size());
    std::vector<BYTE> out(2048);
    out.resize(LM_BerEncodeMessage(m, out.data(), out.size()));
    return std::vector<std::pair<bool, std::vector<BYTE>>>{{false, out}};
  });
  SetPort(peer.Port());
  char value[256];
  ASSERT_EQ(LM_SnmpGetString("127.0.0.1", value, kDeviceId), 1);
  // 300 octets are cut to 255 plus the terminator, which fills the 256-byte buffer.
  EXPECT_EQ(std::strlen(value), 255u);
  ASSERT_EQ(LM_SnmpGetString("127.0.0.1", value, kDeviceId), 1);
  EXPECT_STREQ(value, "0123456789");
}

TEST_F(Snmp, ErrorStatusIsReported) {
  Peer peer([&](const LM_SnmpMessage& q) {
    // The answer carries a value as well, yet the nonzero error status must make the call fail.
    return std::vector<std::pair<bool, std::vector<BYTE>>>{{false, Answer(q, q.requestId, 5, "value")}};
  });
  SetPort(peer.Port());
  char value[256] = {};
  LONG error = 0;
  EXPECT_EQ(LM_SnmpGetString("127.0.0.1", value, kDeviceId, &error), 0);
  EXPECT_EQ(error, 5);
}

}  // namespace
