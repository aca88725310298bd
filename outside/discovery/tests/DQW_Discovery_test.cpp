// The discovery stand-in against net-snmp agents on loopback, and against a
// fake agent of the test for the answers a real agent never sends.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "monitor/snmp/LM_Ber.h"
#include "outside/discovery/tests/dqw_Agents.h"
#include "platform/tests/sim_root.h"
#include "platform/winload.h"
#include "platform/winsock.h"

namespace {

// Loads the DLL and looks up its entry points while the members are initialised. The module handle
// has to stay the first member, since the initialisers below it use it in declaration order.
struct Dqw {
  HMODULE m = LoadLibraryA("tavodqw.dll");
  LONG (*init)(void**) = tavo_proc<LONG (*)(void**)>(m, "DQWInit");
  LONG (*uninit)(void*) = tavo_proc<LONG (*)(void*)>(m, "DQWUnInit");
  LONG (*addFilter)(void*, const char*) = tavo_proc<LONG (*)(void*, const char*)>(m, "DQWFindAddFilter");
  LONG (*find)(void*, const char*, DWORD, DWORD, DWORD, DWORD*) =
      tavo_proc<LONG (*)(void*, const char*, DWORD, DWORD, DWORD, DWORD*)>(m, "DQWFindDeviceSNMP");
  LONG (*next)(void*, char*, char*, char*, char*, void*) =
      tavo_proc<LONG (*)(void*, char*, char*, char*, char*, void*)>(m, "DQWGetDeviceNext");
  LONG (*attach)(void*, const char*, DWORD, DWORD, DWORD) =
      tavo_proc<LONG (*)(void*, const char*, DWORD, DWORD, DWORD)>(m, "DQWInitDevice");
  LONG (*supported)(void*, const char*) = tavo_proc<LONG (*)(void*, const char*)>(m, "DQWIsSupportedOID");
  LONG (*refresh)(void*) = tavo_proc<LONG (*)(void*)>(m, "DQWRefreshOptions");
  using OptionFn = LONG (*)(void*, const char*, WORD, void*);
  OptionFn boolean = tavo_proc<OptionFn>(m, "DQWGetOptionValueBoolean");
  OptionFn integer = tavo_proc<OptionFn>(m, "DQWGetOptionValueInteger");
  OptionFn uinteger = tavo_proc<OptionFn>(m, "DQWGetOptionValueUInteger");
  OptionFn text = tavo_proc<OptionFn>(m, "DQWGetOptionValueString");
  ~Dqw() { FreeLibrary(m); }
};

// The DLL is loaded when the fixture is constructed, before SetUp runs, and freed after TearDown,
// so the handle is always released while the code behind it is still mapped.
class DqwTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshSystemRoot("dqw");
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0202, &data), 0);
    ASSERT_TRUE(d.m);
    ASSERT_EQ(d.init(&h), 0);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when the handle may still be null.
    if (h) d.uninit(h);
    WSACleanup();
  }
  Dqw d;
  void* h = nullptr;
};

// Adds the two live agents; without snmpd the tests built on this fixture are skipped, not failed.
class DqwAgentTest : public DqwTest {
 protected:
  void SetUp() override {
    DqwTest::SetUp();
    if (!SimSnmpAgent::Program()) GTEST_SKIP() << "snmpd is not installed (tools/ensure-packages.sh installs it)";
    ASSERT_TRUE(agents.Start());
  }
  DqwAgents agents;
};

TEST_F(DqwAgentTest, SearchFindsBothAgentsAndTheFilterTellsTheModelsApart) {
  DWORD count = 0;
  ASSERT_EQ(d.find(h, "127.0.0.255", 1, 1500, 0, &count), 0);
  ASSERT_EQ(count, 2u);
  std::map<std::string, std::string> seen;
  char address[40], host[256], model[256], id[256];
  while (d.next(h, address, host, model, id, nullptr)) seen[address] = std::string(host) + "/" + model;
  // The host part is the agent's sysName, the model the MDL field of its device ID, both set by
  // the overrides in DqwAgents.
  EXPECT_EQ(seen["127.0.0.2"], "vantor-lab/Vantor 4410N");
  EXPECT_EQ(seen["127.0.0.3"], "orbis/Orbis 200");

  // The filter acts on the next search: the same broadcast now yields one device instead of two.
  ASSERT_EQ(d.addFilter(h, "Vantor"), 0);
  ASSERT_EQ(d.find(h, "127.0.0.255", 1, 1500, 0, &count), 0);
  ASSERT_EQ(count, 1u);
  ASSERT_TRUE(d.next(h, address, host, model, id, nullptr));
  EXPECT_STREQ(address, "127.0.0.2");
  EXPECT_FALSE(d.next(h, address, host, model, id, nullptr));
}

TEST_F(DqwAgentTest, AttachReadsTheInstalledOptions) {
  ASSERT_EQ(d.attach(h, "127.0.0.2", 1, 1000, 1), 0);
  // Part of the model name is enough: the agent reports "Vantor 4410N".
  EXPECT_TRUE(d.supported(h, "Vantor 44"));
  EXPECT_FALSE(d.supported(h, "Orbis"));
  ASSERT_EQ(d.refresh(h), 0);
  // Starting at -1 tells a value of 0 that was written from one never touched, which matters for
  // the disk.
  LONG duplex = -1, trays = -1, disk = -1;
  DWORD memory = 0;
  EXPECT_EQ(d.boolean(h, "DuplexUnit", 4, &duplex), 0);
  EXPECT_EQ(duplex, 1);
  EXPECT_EQ(d.boolean(h, "HardDisk", 4, &disk), 0);
  EXPECT_EQ(disk, 0);  // 2: not installed
  EXPECT_EQ(d.integer(h, "InputTrays", 4, &trays), 0);
  EXPECT_EQ(trays, 3);
  // The agent's 524288 comes through unscaled.
  EXPECT_EQ(d.uinteger(h, "MemorySize", 4, &memory), 0);
  EXPECT_EQ(memory, 524288u);
  char text[256];
  // A size of 0 is accepted for texts, while 5 is refused below for the same ten-character name,
  // so 0 does not count as a real buffer size.
  EXPECT_EQ(d.text(h, "SysName", 0, text), 0);
  EXPECT_STREQ(text, "vantor-lab");
  EXPECT_EQ(d.text(h, "Model", 0, text), 0);
  EXPECT_STREQ(text, "Vantor 4410N");
  // Errors: too small, wrong kind, unknown, missing on the printer.
  EXPECT_EQ(d.text(h, "SysName", 5, text), 3);
  EXPECT_EQ(d.integer(h, "SysName", 4, &trays), -1);
  // Two bytes cannot hold the four-byte LONG, which gives the same code as a text buffer that is
  // too small.
  EXPECT_EQ(d.integer(h, "InputTrays", 2, &trays), 3);
  EXPECT_EQ(d.text(h, "NoSuchOption", 0, text), -5);
  EXPECT_EQ(d.text(h, nullptr, 0, text), -2);

  // The other agent lacks the options: attached, but they stay unknown.
  ASSERT_EQ(d.attach(h, "127.0.0.3", 1, 1000, 0), 0);
  ASSERT_EQ(d.refresh(h), 0);
  // The handle was attached to the first printer before, and duplex still holds its 1, so the
  // return code is what shows that no old value is served.
  EXPECT_EQ(d.boolean(h, "DuplexUnit", 4, &duplex), -1);
  EXPECT_EQ(d.text(h, "SysName", 0, text), 0);
  EXPECT_STREQ(text, "orbis");
}

TEST_F(DqwTest, AddressesThatNameNoPrinter) {
  for (const char* a : {"", "127.0.0.255", "127.0.0.0", "host..name", "bad name", "a_b", "1.2.3.4.5.6.7"})
    EXPECT_EQ(d.attach(h, a, 1, 200, 0), -1) << a;
  EXPECT_EQ(d.attach(h, "127.0.0.2", 2, 200, 0), -1);  // no IPX here
  // Starts at 7 so that the zero below proves the count is written even when the search fails.
  DWORD count = 7;
  EXPECT_EQ(d.find(h, "host..name", 1, 200, 0, &count), -1);
  EXPECT_EQ(count, 0u);
}

// Our coder reads only what agents send; of a request the fake agent needs
// only its request id, the names being the two the stand-in asks for.
bool ReadTlv(const BYTE*& p, const BYTE* end, BYTE* tag, size_t* length) {
  // Reads one tag and length. On success p stands at the first content byte, so the caller either
  // steps into the content or skips it by adding the length; after a failure p may already have
  // moved.
  if (end - p < 2) return false;
  *tag = *p++;
  size_t n = *p++;
  // In the long form the low seven bits count the length bytes that follow: 82 01 2C means 300.
  // Two such bytes reach 65535, more than the 2048-byte receive buffer can hold.
  if (n & 0x80) {
    int k = static_cast<int>(n & 0x7f);
    if (k > 2 || end - p < k) return false;
    n = 0;
    while (k--) n = (n << 8) | *p++;
  }
  // Callers rely on this bound when they read the content or skip over it.
  if (static_cast<size_t>(end - p) < n) return false;
  *length = n;
  return true;
}

bool ReadRequest(const BYTE* data, size_t size, LM_SnmpMessage* m) {
  const BYTE* p = data;
  const BYTE* end = data + size;
  BYTE tag;
  size_t n;
  if (!ReadTlv(p, end, &tag, &n) || tag != LM_BER_SEQUENCE) return false;
  // These two are stepped over whole, whereas the outer sequence and the PDU are entered, leaving
  // p at their first inner element.
  for (int skip = 0; skip < 2; ++skip) {  // version, community
    if (!ReadTlv(p, end, &tag, &n)) return false;
    p += n;
  }
  if (!ReadTlv(p, end, &tag, &n) || tag != 0xA0) return false;
  if (!ReadTlv(p, end, &tag, &n) || tag != LM_BER_INTEGER || n == 0 || n > 4) return false;
  // Starting from -1 extends the sign of short encodings: the single byte FF gives -1, while 01 2C
  // gives 300. The length check above keeps the id within a LONG.
  LONG id = (*p & 0x80) ? -1 : 0;
  for (size_t i = 0; i < n; ++i) id = static_cast<LONG>((static_cast<DWORD>(id) << 8) | p[i]);
  std::memset(m, 0, sizeof *m);
  std::strcpy(m->community, "morvik");
  m->pduKind = LM_PDU_GET;
  m->requestId = id;
  // The names are filled in, not read, so they must keep the order in which they are asked for; an
  // answer with them swapped would be refused.
  m->bindingCount = 2;
  m->bindings[0].nameCount = LM_ParseOidText("1.3.6.1.2.1.1.5.0", m->bindings[0].name);
  m->bindings[1].nameCount = LM_ParseOidText(kDqwDeviceId, m->bindings[1].name);
  return true;
}

// A fake agent on 127.0.0.5 that answers each request as the test says,
// from its own address or from 127.0.0.6.
class FakeAgent {
 public:
  using Answer = std::function<size_t(const LM_SnmpMessage& request, BYTE* out, bool* fromOther)>;
  explicit FakeAgent(Answer answer) : answer_(std::move(answer)) {
    own_ = Bound(0x7f000005, 0);
    sockaddr_in a{};
    int n = sizeof a;
    getsockname(own_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    other_ = Bound(0x7f000006, port_);
    // Started last, because Serve uses both sockets at once.
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeAgent() {
    // The thread must be joined before the sockets it uses are closed; it notices the flag after
    // at most one select wait and the answer in hand.
    stop_ = true;
    thread_.join();
    closesocket(own_);
    closesocket(other_);
  }
  WORD Port() const { return port_; }

 private:
  static SOCKET Bound(DWORD address, WORD port) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.S_un.S_addr = htonl(address);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return s;
  }
  void Serve() {
    auto request = std::make_unique<LM_SnmpMessage>();
    while (!stop_) {
      FD_SET r;
      FD_ZERO(&r);
      FD_SET(own_, &r);
      // Waits 20 ms at most, so that the stop flag is looked at regularly even when no request
      // comes.
      TIMEVAL t{0, 20000};
      if (select(0, &r, nullptr, nullptr, &t) <= 0) continue;
      BYTE in[2048];
      sockaddr_in from{};
      int n = sizeof from;
      int got = recvfrom(own_, reinterpret_cast<char*>(in), sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &n);
      if (got <= 0 || !ReadRequest(in, static_cast<size_t>(got), request.get())) continue;
      BYTE out[2048];
      bool fromOther = false;
      size_t len = answer_(*request, out, &fromOther);
      // A length of 0 from the test's function means no reply is sent.
      if (len)
        sendto(fromOther ? other_ : own_, reinterpret_cast<const char*>(out), static_cast<int>(len), 0,
               reinterpret_cast<sockaddr*>(&from), n);
    }
  }
  Answer answer_;
  SOCKET own_, other_;
  WORD port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A proper answer: sysName and device ID as octet strings.
size_t GoodAnswer(const LM_SnmpMessage& request, BYTE* out, BYTE type = LM_BER_OCTETS, LONG idDelta = 0) {
  // Copying the request keeps its id, community and names, so a case spoils only the one thing it
  // changes.
  auto m = std::make_unique<LM_SnmpMessage>(request);
  m->pduKind = LM_PDU_RESPONSE;
  m->requestId += idDelta;
  const char* values[2] = {"fake", "MFG:Quillon;MDL:Vantor 4410N;"};
  for (WORD i = 0; i < m->bindingCount && i < 2; ++i) {
    LM_SnmpBinding& b = m->bindings[i];
    if (type == LM_BER_OCTETS) {
      b.valueType = LM_BER_OCTETS;
      b.valueLength = static_cast<WORD>(std::strlen(values[i]));
      std::memcpy(b.value, values[i], b.valueLength);
    } else {
      LM_SetBindingInteger(&b, type, 5);
    }
  }
  // The 2048 must match the out buffer in Serve, as only a pointer is passed.
  return LM_BerEncodeMessage(*m, out, 2048);
}

TEST_F(DqwTest, AnswersThatDoNotBelongAreRefused) {
  struct Case {
    const char* what;
    std::function<size_t(const LM_SnmpMessage&, BYTE*, bool*)> answer;
    LONG attach;
  } cases[] = {
      {"a proper answer", [](const LM_SnmpMessage& r, BYTE* o, bool*) { return GoodAnswer(r, o); }, 0},
      {"cut short",
       [](const LM_SnmpMessage& r, BYTE* o, bool*) {
         size_t n = GoodAnswer(r, o);
         // Dropping the last three bytes leaves the encoded lengths promising more than the
         // datagram holds.
         return n - 3;
       },
       -1},
      {"numbers for texts",
       [](const LM_SnmpMessage& r, BYTE* o, bool*) { return GoodAnswer(r, o, LM_BER_INTEGER); }, -1},
      {"another request id", [](const LM_SnmpMessage& r, BYTE* o, bool*) { return GoodAnswer(r, o, LM_BER_OCTETS, 1); },
       -1},
      {"from another address",
       [](const LM_SnmpMessage& r, BYTE* o, bool* other) {
         *other = true;
         // The content is correct; only the source address is wrong.
         return GoodAnswer(r, o);
       },
       -1},
  };
  // Each case gets its own agent, whose port has to be in the registry before the attach. The
  // proper answer shows that the path works, so a -1 elsewhere comes from the spoiled part. With
  // no retries, a refused datagram costs about one 300 ms wait.
  for (const Case& c : cases) {
    FakeAgent agent(c.answer);
    DqwSetAgentPort(agent.Port());
    EXPECT_EQ(d.attach(h, "127.0.0.5", 1, 300, 0), c.attach) << c.what;
  }
}

}  // namespace
