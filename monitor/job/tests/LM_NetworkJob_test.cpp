// A job on a Standard TCP/IP port to the simulated printer on loopback
// (raw TCP, and snmpd answering for it), whose connection drops in the
// middle of the job.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "monitor/net/LM_NetStatus.h"
#include "monitor/tests/LM_JobFixture.h"
#include "tools/simprinter/SimSnmpAgent.h"
#include "platform/winreg.h"

namespace {

struct NetworkJob : ::testing::Test {
  LM_TestPort port;
  tavo::sim::SimPrinterTcp server{port.printer};
  LM_PortContext* c = nullptr;
  SimSnmpAgent agent;
  bool haveAgent = false;
  WCHAR docName[4] = u"doc";
  WCHAR printerName[8] = u"Vantor";

  void SetUp() override {
    int tcp = server.Listen(0);
    ASSERT_NE(tcp, 0);
    ASSERT_TRUE(server.Start());
    FreshSystemRoot("lmnetjob");
    tavo_sim_SetVirtualTicks(TRUE, 100000);
    tavo_sim_RemoveAllPrinters();
    LM_InstallDrivers();
    ASSERT_TRUE(tavo_sim_AddPort(u"IP_127.0.0.1", u"TCPMON.DLL", u"Standard TCP/IP Port"));
    ASSERT_TRUE(tavo_sim_AddPrinter(u"Vantor", u"IP_127.0.0.1", LM_KNOWN_DRIVER));
    HKEY k;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\"
                              u"IP_127.0.0.1",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    const char16_t host[] = u"127.0.0.1";
    DWORD number = static_cast<DWORD>(tcp);
    RegSetValueExW(k, u"HostName", 0, REG_SZ, reinterpret_cast<const BYTE*>(host), sizeof host);
    RegSetValueExW(k, u"PortNumber", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    RegCloseKey(k);
    LM_ProcessAttach();  // the agent's free port is found through Winsock
    LM_State().osMajor = 10;
    haveAgent = SimSnmpAgent::Program() &&
                agent.Start("morvik", std::string("override ") + LM_OID_DEVICE_ID +
                                          " octet_str \"MFG:Quillon;CMD:PJL,KORA;MDL:Vantor 4410N;\"\n" +
                                          "override " + LM_OID_CONSOLE_LANGUAGE + " integer 3\n");
    if (!haveAgent) GTEST_SKIP() << "snmpd is not installed";
    DWORD snmp = agent.Port();
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quillon\\Trayline", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, u"SnmpPort", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&snmp), sizeof snmp);
    RegCloseKey(k);
    LM_EnterPort(nullptr);
    port.c = c = LM_CreatePortContext(u"IP_127.0.0.1", u"Vantor");
    LM_LeavePort(nullptr);
    ASSERT_NE(c, nullptr);
    // Our port monitor as the system's Standard TCP/IP port monitor, which
    // also answers the port's address.
    ASSERT_TRUE(tavo_sim_InstallMonitor(u"TCPMON.DLL", u"tavopm.dll"));
    const MONITOR2* table = nullptr;
    HANDLE monitor = nullptr;
    ASSERT_TRUE(tavo_sim_GetMonitor(u"TCPMON.DLL", &table, &monitor));
    c->portMonitor = *table;
    LM_ClassifyPort(c);
    ASSERT_TRUE(LM_IsNetwork(c));
    ASSERT_TRUE(table->pfnOpenPort(monitor, c->portName, &c->portHandle));
  }
  void TearDown() override {
    if (c && (LM_ReadState(c) & LM_STATE_POLL_ALIVE)) {
      LM_ClearState(c, LM_STATE_POLL_RUN);
      LM_EnterPort(c);
      if (c->pollWakeEvent) SetEvent(c->pollWakeEvent);
      LM_LeavePort(c);
      EXPECT_TRUE(LM_WaitReal([&] { return !(LM_ReadState(c) & LM_STATE_POLL_ALIVE); }));
    }
    server.Stop();
    tavo_sim_RemoveAllPrinters();
  }
  BOOL Start(DWORD job) {
    DOC_INFO_1W d{docName, nullptr, nullptr};
    return LM_StartDocPort(c, printerName, job, 1, reinterpret_cast<LPBYTE>(&d));
  }
  BOOL Write(const std::string& data, DWORD* written) {
    return LM_WritePort(c, reinterpret_cast<LPBYTE>(const_cast<char*>(data.data())), LM_Size(data), written);
  }
};

TEST_F(NetworkJob, ADroppedConnectionFailsTheWriteAndTheNextJobPrints) {
  DWORD job = tavo_sim_AddJob(u"Vantor", u"doc", 0);
  ASSERT_TRUE(Start(job));
  const std::string first = LM_JobTest::KoraJob(std::string(1000, 'N'));
  DWORD written = 0;
  ASSERT_TRUE(Write(first, &written));
  ASSERT_TRUE(LM_ReadState(c) & LM_STATE_IDENTIFIED);
  EXPECT_EQ(written, 9u);
  ASSERT_TRUE(Write(first.substr(9), &written));
  EXPECT_EQ(written, first.size() - 9);
  // The network header names the job by its JCID; a GUID.
  const std::string header = std::string(LM_UEL) + "@PJL SET JOBATTR=\"@JCID=" + c->jobClientId + "\"\r\n";
  EXPECT_GE(std::strlen(c->jobClientId), 24u);
  ASSERT_TRUE(LM_WaitReal([&] { return port.printer.Received().size() >= header.size() + first.size() - 9; }));
  EXPECT_EQ(port.printer.Received(), header + first.substr(9));

  server.Stop();  // the printer's end of the connection closes
  BOOL ok = TRUE;
  DWORD error = 0;
  const std::string more(8000, 'M');
  for (int i = 0; i < 50 && ok; ++i) {
    ok = Write(more, &written);
    error = GetLastError();
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, 10054u);  // the connection reset, as the port monitor reports it
  ASSERT_TRUE(LM_EndDocPort(c));
  EXPECT_EQ(LM_ReadState(c) & LM_STATE_JOB_OPEN, 0u);
  EXPECT_EQ(c->portBusy, 0);

  ASSERT_TRUE(server.Start());
  DWORD next = tavo_sim_AddJob(u"Vantor", u"doc", 0);
  ASSERT_TRUE(Start(next));
  const std::string second = LM_JobTest::KoraJob("over a new connection");
  ASSERT_TRUE(Write(second, &written));
  EXPECT_EQ(written, 9u);
  ASSERT_TRUE(Write(second.substr(9), &written));
  EXPECT_EQ(written, second.size() - 9);
  ASSERT_TRUE(LM_EndDocPort(c));
  ASSERT_TRUE(LM_WaitReal([&] {
    auto jobs = port.printer.Jobs();
    return !jobs.empty() && jobs.back().data == "over a new connection";
  }));
}

// A job that names itself with the driver's JCID gets no header of the
// monitor's and no trailer, and keeps its own UEL: without it the printer
// would get a job that does not begin with one.
TEST_F(NetworkJob, AJobWithTheDriversJcidGoesOutAsItCame) {
  DWORD job = tavo_sim_AddJob(u"Vantor", u"doc", 0);
  ASSERT_TRUE(Start(job));
  const std::string data = std::string(LM_UEL) + "@PJL SET JOBATTR=\"@JCID=DRIVER0001\"\r\n" +
                           "@PJL ENTER LANGUAGE=KORA\r\nbody" + LM_UEL;
  DWORD written = 0;
  ASSERT_TRUE(Write(data, &written));
  EXPECT_EQ(written, data.size());
  EXPECT_STREQ(c->jobClientId, "DRIVER0001");
  ASSERT_TRUE(LM_EndDocPort(c));
  ASSERT_TRUE(LM_WaitReal([&] { return port.printer.Received().size() >= data.size(); }));
  EXPECT_EQ(port.printer.Received(), data);
  ASSERT_NE(c->jobNodeTail, nullptr);
  EXPECT_STREQ(c->jobNodeTail->trailerName, "DRIVER0001");  // the job table's walk finds it by this
  ASSERT_EQ(port.printer.Jobs().size(), 1u);
  EXPECT_EQ(port.printer.Jobs()[0].jcid, "DRIVER0001");
}

// The poll of a network port reads the device ID by SNMP and never reads
// the printer's PJL replies from the job's connection.
std::atomic<int> portReads{0};
BOOL (*realReadPort)(HANDLE, LPBYTE, DWORD, LPDWORD) = nullptr;
BOOL WINAPI countedReadPort(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD read) {
  ++portReads;
  return realReadPort(port, buffer, size, read);
}

TEST_F(NetworkJob, ThePollNeverReadsReplies) {
  realReadPort = c->portMonitor.pfnReadPort;
  c->portMonitor.pfnReadPort = countedReadPort;
  portReads = 0;
  DWORD job = tavo_sim_AddJob(u"Vantor", u"doc", 0);
  ASSERT_TRUE(Start(job));
  const std::string data = LM_JobTest::KoraJob("polled");
  DWORD written = 0;
  ASSERT_TRUE(Write(data, &written));
  ASSERT_TRUE(Write(data.substr(9), &written));
  port.printer.QueueReply("@PJL USTATUS DEVICE\r\nCODE=10001\r\nDISPLAY=\"Ready\"\r\nONLINE=TRUE\r\n\f");
  ASSERT_EQ(LM_TakePortMutex(c), static_cast<DWORD>(WAIT_OBJECT_0));
  LM_ClearState(c, LM_STATE_IDENTIFIED);
  LM_PollStep(c);
  c->stalledWriteTick = GetTickCount();  // no status read: still no reply read
  LM_PollStep(c);
  LM_ReleasePortMutex(c);
  EXPECT_TRUE(LM_ReadState(c) & LM_STATE_IDENTIFIED);
  EXPECT_EQ(portReads.load(), 0);
  ASSERT_TRUE(LM_EndDocPort(c));
}

// The settings utility's link on a network port is a TCP connection of its
// own to the printer, held from start to end; the end closes it even for a
// printer name without a client.
TEST_F(NetworkJob, TrimkitUstatusLinkIsAConnectionOfItsOwn) {
  LM_Manager manager;
  ASSERT_TRUE(manager.Load());
  LM_WatchDriver(LM_KNOWN_DRIVER);
  ASSERT_TRUE(tavo_sim_SetPrinterAttributes(u"Vantor", PRINTER_ATTRIBUTE_ENABLE_BIDI));
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quillon\\Trayline", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &k, nullptr),
            ERROR_SUCCESS);
  DWORD raw = 1;  // nothing listens there
  RegSetValueExW(k, u"RawTcpPort", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&raw), sizeof raw);
  // The agent's device ID has no status block: the printer's status as
  // one would have given it, ready.
  LM_EnterPort(c);
  LM_StorePrinterStatus(c, 0, 0, 0);
  LM_LeavePort(c);
  BYTE out[4] = {};
  DWORD needed = 0;
  auto ask = [&](const char16_t* name) {
    std::u16string n(name);
    BOOL r = LM_GetPrinterDataFromPort(c, 0, n.data(), nullptr, 0, reinterpret_cast<LPWSTR>(out), 4, &needed);
    LONG w;
    std::memcpy(&w, out, 4);
    return std::make_pair(r, w);
  };
  // A refused connection is no link: the port stays free and its socket is closed.
  auto openFiles = [] {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += e.exists() ? 1 : 0;
    return n;
  };
  const size_t files = openFiles();
  EXPECT_EQ(ask(u"TrimkitUstatusStart:Vantor").second, 1);
  EXPECT_EQ(openFiles(), files);
  EXPECT_EQ(c->settingsLink, nullptr);
  EXPECT_EQ(c->portBusy, 0);

  raw = static_cast<DWORD>(server.Port());
  RegSetValueExW(k, u"RawTcpPort", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&raw), sizeof raw);
  RegCloseKey(k);
  EXPECT_EQ(ask(u"TrimkitUstatusStart:Vantor").second, 0);
  ASSERT_NE(c->settingsLink, nullptr);
  EXPECT_EQ(c->portBusy, 1);

  const std::string request = "\x1b%-12345X@PJL INFO PAGECOUNT\r\n";
  manager.setItem(u"Vantor", "TrimkitUstatusRead", request.c_str(), LM_Size(request) + 1);
  ask(u"TrimkitUstatusRead:Vantor");
  // A slow answer is fetched by the reads that follow.
  std::string answer = manager.Last(u"Vantor", "TkValue");
  manager.setItem(u"Vantor", "TrimkitUstatusRead", "GetResponse", 12);
  for (int i = 0; i < 20 && answer.find('\f') == std::string::npos; ++i) {
    answer.pop_back();  // the NUL after each answer
    ask(u"TrimkitUstatusRead:Vantor");
    answer += manager.Last(u"Vantor", "TkValue");
  }
  EXPECT_EQ(answer, std::string("@PJL INFO PAGECOUNT\r\nPAGECOUNT=1234\r\n\f") + '\0');
  EXPECT_NE(port.printer.Received().find("@PJL INFO PAGECOUNT\r\n"), std::string::npos);

  EXPECT_EQ(ask(u"TrimkitUstatusEnd:Nobody"), std::make_pair(TRUE, -19));
  EXPECT_EQ(c->settingsLink, nullptr);
  EXPECT_EQ(c->portBusy, 0);
  EXPECT_EQ(ask(u"TrimkitUstatusRead:Vantor").second, 87);
}

// "Trimkit:" on a network port answers with the printer's reply only when
// it came whole: a reply the printer cuts short by closing the connection
// is a failed exchange, and the settings utility gets no answer.
TEST_F(NetworkJob, TrimkitTakesOnlyAWholeAnswer) {
  LM_Manager manager;
  ASSERT_TRUE(manager.Load());
  LM_WatchDriver(LM_KNOWN_DRIVER);
  ASSERT_TRUE(tavo_sim_SetPrinterAttributes(u"Vantor", PRINTER_ATTRIBUTE_ENABLE_BIDI));
  LM_EnterPort(c);
  LM_StorePrinterStatus(c, 0, 0, 0);
  LM_LeavePort(c);
  const std::string request = "\x1b%-12345X@PJL INFO PAGECOUNT\r\n";
  const std::string whole = "@PJL INFO PAGECOUNT\r\nPAGECOUNT=1234\r\n\f";
  struct Case {
    const char* name;
    std::string sent;
    LONG result;
    std::string answer;
  };
  const Case cases[] = {
      {"whole", whole, 0, whole},
      {"cut", whole.substr(0, 25), 1, ""},
  };
  for (const Case& k : cases) {
    // A printer of one connection: reads the request, sends, closes.
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.S_un.S_addr = htonl(0x7f000001);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    int len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    ASSERT_EQ(listen(listener, 1), 0);
    std::thread printer([&] {
      SOCKET s = accept(listener, nullptr, nullptr);
      if (s == INVALID_SOCKET) return;
      char b[256];
      recv(s, b, sizeof b, 0);
      send(s, k.sent.data(), static_cast<int>(k.sent.size()), 0);
      closesocket(s);
    });
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quillon\\Trayline", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD raw = ntohs(a.sin_port);
    RegSetValueExW(key, u"RawTcpPort", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&raw), sizeof raw);
    RegCloseKey(key);
    manager.setItem(u"Vantor", "TkValue", request.c_str(), LM_Size(request));
    BYTE out[4] = {};
    DWORD needed = 0;
    std::u16string name(u"Trimkit:Vantor");
    LM_GetPrinterDataFromPort(c, 0, name.data(), nullptr, 0, reinterpret_cast<LPWSTR>(out), 4, &needed);
    printer.join();
    closesocket(listener);
    LONG w;
    std::memcpy(&w, out, 4);
    EXPECT_EQ(w, k.result) << k.name;
    EXPECT_EQ(manager.Last(u"Vantor", "TkValue"), k.answer + '\0') << k.name;
  }
}

// On a network port the display language is the printer's console
// language by SNMP; nothing goes to the printer's data port.
TEST_F(NetworkJob, DisplayLanguageIsReadBySnmp) {
  BYTE out[4];
  DWORD needed = 0;
  auto ask = [&](const char16_t* name) {
    std::memset(out, 0xAB, sizeof out);
    std::u16string n(name);
    LM_GetPrinterDataFromPort(c, 0, n.data(), nullptr, 0, reinterpret_cast<LPWSTR>(out), 4, &needed);
    LONG w;
    std::memcpy(&w, out, 4);
    return w;
  };
  c->snmpLangValue = 0;
  ask(u"LM_DisplayLang");
  EXPECT_EQ(c->snmpLangValue, 3);
  EXPECT_EQ(ask(u"LM_DisplayLangStatus"), 0);
  EXPECT_TRUE(port.printer.Received().empty());
}

}  // namespace
