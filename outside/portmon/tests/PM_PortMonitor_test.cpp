/*
 * Tests a port monitor end to end through the simulated spooler. The fixture installs the monitor
 * and one printer for each test, the tests add ports and open them, and the open port's function
 * table is then driven in spooler order: StartDocPort, WritePort, ReadPort, EndDocPort, ClosePort.
 * A simulated printer on a USB port name, or a socket on loopback, answers at the far end. The
 * remaining tests check the spooler and registry calls that monitors depend on. Ports, jobs and
 * registry values are process-wide state, so each test has to start from the fixture's reset.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/tavo_sim.h"
#include "platform/tavo_sim_device.h"
#include "platform/tavo_sim_monitor.h"
#include "platform/tavo_sim_store.h"
#include "platform/winerror.h"
#include "platform/winmonitor.h"
#include "platform/winreg.h"
#include "platform/winspool.h"
#include "sim_root.h"
#include "tools/simprinter/SimPrinter.h"

namespace {

// Ends in a backslash so that a port name can be appended directly. The tests write a port's
// HostName and PortNumber under the resulting key before they open the port.
constexpr char16_t kTcpKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";

// Gives every test the monitor TAVOPM and the printer Vantor on USB001. The port USB001 itself is
// not added here: a test that needs it calls tavo_sim_AddPort first.
struct Host : ::testing::Test {
  void SetUp() override {
    root = FreshSystemRoot("portmon");
    tavo_sim_ClearRegistry();
    ASSERT_TRUE(tavo_sim_InstallMonitor(u"TAVOPM", u"tavopm.dll"));
    ASSERT_TRUE(tavo_sim_AddPrinter(u"Vantor", u"USB001", u"Quillon Vantor 4410N"));
  }
  // Runs even when an ASSERT in SetUp fails, and also after tests that attached no printer, so
  // each call here must cope with having nothing to undo.
  void TearDown() override {
    tavo::sim::SimPrinter::Detach(u"USB001");
    tavo_sim_RemoveMonitors();
    tavo_sim_RemoveAllPrinters();
  }
  static std::string text(const std::string& s) { return s; }
  // Hides the POSIX write inside the fixture. The const_cast is there because pfnWritePort takes a
  // non-const buffer. The call's own result is returned and GetLastError is left for the caller to
  // read.
  static BOOL write(const TAVO_SIM_OPEN_PORT& p, const std::string& s, DWORD* moved) {
    return p.table->pfnWritePort(p.port, reinterpret_cast<LPBYTE>(const_cast<char*>(s.data())),
                                 static_cast<DWORD>(s.size()), moved);
  }
  // Collects an answer that may arrive in pieces. Empty reads before the first byte are retried,
  // up to 200 reads in all; after that the first empty read ends the answer. A failed read also
  // ends it, and its byte count is ignored.
  static std::string readAll(const TAVO_SIM_OPEN_PORT& p) {
    std::string out;
    BYTE b[512];
    for (int i = 0; i < 200; ++i) {
      DWORD got = 0;
      if (!p.table->pfnReadPort(p.port, b, sizeof b, &got)) break;
      out.append(reinterpret_cast<char*>(b), got);
      if (!out.empty() && out.back() == '\f' && got == 0) break;
      if (got == 0 && !out.empty()) break;
    }
    return out;
  }
  std::string root;
};

TEST_F(Host, LocalPortReachesTheAttachedPrinter) {
  ASSERT_TRUE(tavo_sim_AddPort(u"USB001", u"TAVOPM", u"Virtual printer port for USB"));
  TAVO_SIM_OPEN_PORT p{};
  // Opened in lower case although the port was added as USB001: port names match without regard to
  // case. Opening succeeds with no printer attached; only starting a document needs one.
  ASSERT_TRUE(tavo_sim_OpenPort(nullptr, u"usb001", u"Vantor", &p));
  WCHAR doc[] = u"d";
  DOC_INFO_1W di{doc, nullptr, nullptr};
  EXPECT_FALSE(p.table->pfnStartDocPort(p.port, nullptr, 1, 1, reinterpret_cast<LPBYTE>(&di)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));  // nothing plugged in

  tavo::sim::SimPrinter printer;
  ASSERT_TRUE(printer.AttachTo(u"USB001"));
  // The same open port now works, so a refused StartDocPort leaves the handle usable and a printer
  // attached later is found without reopening.
  ASSERT_TRUE(p.table->pfnStartDocPort(p.port, nullptr, 1, 1, reinterpret_cast<LPBYTE>(&di)));
  DWORD moved = 0;
  ASSERT_TRUE(write(p, "\x1b%-12345X@PJL INFO PAGECOUNT\r\n", &moved));
  // One ESC, 8 characters of %-12345X, 19 of the PJL command and 2 for CR LF make 30 bytes.
  EXPECT_EQ(moved, 30u);
  // The reply repeats the command without the leading escape sequence, and a form feed closes it.
  EXPECT_EQ(readAll(p), "@PJL INFO PAGECOUNT\r\nPAGECOUNT=1234\r\n\f");
  // The next write takes 3 bytes and then fails. The byte count must still come back with the
  // failure, so that a caller knows how much of its data has gone out.
  printer.ScriptWrites({{tavo::sim::WriteStep::Fail, 3, ERROR_PRINT_CANCELLED}});
  EXPECT_FALSE(write(p, "@PJL ECHO\r\n", &moved));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINT_CANCELLED));
  EXPECT_EQ(moved, 3u);

  BYTE id[1024];
  DWORD n = 0;
  ASSERT_TRUE(p.table->pfnGetPrinterDataFromPort(p.port, IOCTL_PAR_QUERY_DEVICE_ID, nullptr, nullptr, 0,
                                                 reinterpret_cast<LPWSTR>(id), sizeof id, &n));
  // Two bytes precede the text of the id and n counts them, hence the offset of 2 and the length n
  // - 2.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(id + 2), n - 2), printer.DeviceId());
  EXPECT_TRUE(p.table->pfnEndDocPort(p.port));
  EXPECT_TRUE(p.table->pfnClosePort(p.port));
}

TEST_F(Host, TcpPortTalksToThePrinterOnLoopback) {
  tavo::sim::SimPrinter printer;
  tavo::sim::SimPrinterTcp server(printer);
  // Port 0 lets the system choose a free port, so parallel runs do not collide. The number
  // returned is what goes into the registry below.
  int port = server.Listen(0);
  ASSERT_NE(port, 0);
  ASSERT_TRUE(server.Start());
  HKEY k;
  std::u16string key = std::u16string(kTcpKey) + u"IP_127.0.0.1";
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const char16_t host[] = u"127.0.0.1";
  DWORD number = static_cast<DWORD>(port);
  // sizeof counts the terminating null, which a REG_SZ value should include: 10 characters, 20
  // bytes.
  RegSetValueExW(k, u"HostName", 0, REG_SZ, reinterpret_cast<const BYTE*>(host), sizeof host);
  RegSetValueExW(k, u"PortNumber", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  RegCloseKey(k);
  ASSERT_TRUE(tavo_sim_AddPort(u"IP_127.0.0.1", u"TAVOPM", u"Standard TCP/IP Port"));

  TAVO_SIM_OPEN_PORT p{};
  ASSERT_TRUE(tavo_sim_OpenPort(nullptr, u"IP_127.0.0.1", u"Vantor", &p));
  // Reads give up after a 10 ms gap between bytes or 2000 ms in total; the zeros set no limit on
  // writes.
  COMMTIMEOUTS t{10, 0, 2000, 0, 0};
  ASSERT_TRUE(p.table->pfnSetPortTimeOuts(p.port, &t, 0));
  ASSERT_TRUE(p.table->pfnStartDocPort(p.port, nullptr, 1, 1, nullptr));
  DWORD moved = 0;
  ASSERT_TRUE(write(p, "\x1b%-12345X@PJL ECHO LOOP\r\n", &moved));
  std::string got;
  // TCP may split the reply at any byte, so reads are joined until the form feed shows up. Ten
  // reads bound the loop if it never does.
  for (int i = 0; i < 10 && got.find('\f') == std::string::npos; ++i) {
    BYTE b[256];
    DWORD n = 0;
    ASSERT_TRUE(p.table->pfnReadPort(p.port, b, sizeof b, &n));
    got.append(reinterpret_cast<char*>(b), n);
  }
  EXPECT_EQ(got, "@PJL ECHO LOOP\r\n\f");
  EXPECT_TRUE(p.table->pfnEndDocPort(p.port));

  HANDLE xcv = nullptr;
  ASSERT_TRUE(OpenPrinterW(u",XcvPort IP_127.0.0.1", &xcv, nullptr));
  WCHAR address[64] = {};
  // Starts at a value that is not ERROR_SUCCESS, so the check below passes only if the call really
  // stored its status.
  DWORD needed = 0, status = 99;
  ASSERT_TRUE(XcvDataW(xcv, u"IPAddress", nullptr, 0, reinterpret_cast<PBYTE>(address), sizeof address, &needed,
                       &status));
  EXPECT_EQ(status, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(std::u16string(address), u"127.0.0.1");
  EXPECT_TRUE(ClosePrinter(xcv));
  EXPECT_TRUE(p.table->pfnClosePort(p.port));
  server.Stop();
}

TEST_F(Host, PortsJobsAndPortStatusAsTheMonitorsSeeThem) {
  ASSERT_TRUE(tavo_sim_AddPort(u"USB001", u"TAVOPM", u"USB"));
  // A port may name a monitor that the fixture did not install; the spooler only lists it.
  ASSERT_TRUE(tavo_sim_AddPort(u"IP_10.0.0.9", u"TCPMON.DLL", u"Standard TCP/IP Port"));
  EXPECT_FALSE(tavo_sim_AddPort(u"usb001", u"TAVOPM", nullptr));
  DWORD needed = 0, count = 0;
  // The usual spooler pattern: a call without a buffer fails but reports the bytes needed, and the
  // second call fills a buffer of that size.
  EXPECT_FALSE(EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count));
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(EnumPortsW(nullptr, 2, buf.data(), needed, &needed, &count));
  ASSERT_EQ(count, 2u);
  auto* ports = reinterpret_cast<PORT_INFO_2W*>(buf.data());
  EXPECT_EQ(std::u16string(ports[1].pPortName), u"IP_10.0.0.9");
  EXPECT_EQ(std::u16string(ports[1].pMonitorName), u"TCPMON.DLL");

  WCHAR text[] = u"Paper jam";
  PORT_INFO_3W st{0, text, PORT_STATUS_TYPE_ERROR};
  WCHAR usb[] = u"USB001";
  ASSERT_TRUE(SetPortW(nullptr, usb, 3, reinterpret_cast<LPBYTE>(&st)));
  DWORD s = 9, sev = 0;
  WCHAR back[32];
  ASSERT_TRUE(tavo_sim_GetPortStatus(u"USB001", &s, back, 32, &sev));
  EXPECT_EQ(std::u16string(back), u"Paper jam");
  EXPECT_EQ(sev, static_cast<DWORD>(PORT_STATUS_TYPE_ERROR));

  DWORD a = tavo_sim_AddJob(u"Vantor", u"one", JOB_STATUS_PRINTING);
  DWORD b = tavo_sim_AddJob(u"Vantor", u"two", 0);
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Vantor", &h, nullptr));
  DOC_INFO_1W di{text, nullptr, nullptr};
  DWORD c = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&di));  // the spooler's own jobs are listed too
  ASSERT_NE(c, 0u);
  // 0xFFFFFFFF asks for as many jobs as there are. Only the size matters here, so the result of
  // the call is not checked.
  EnumJobsW(h, 0, 0xFFFFFFFF, 1, nullptr, 0, &needed, &count);
  buf.assign(needed, 0);
  ASSERT_TRUE(EnumJobsW(h, 0, 0xFFFFFFFF, 1, buf.data(), needed, &needed, &count));
  ASSERT_EQ(count, 3u);
  auto* jobs = reinterpret_cast<JOB_INFO_1W*>(buf.data());
  EXPECT_EQ(jobs[0].JobId, a);
  EXPECT_EQ(jobs[0].Status, static_cast<DWORD>(JOB_STATUS_PRINTING));
  EXPECT_EQ(jobs[2].JobId, c);
  EXPECT_EQ(std::u16string(jobs[1].pDocument), u"two");

  // Reporting the last page as ejected finishes the job and takes it off the queue, which is why
  // the same call fails two lines further on.
  ASSERT_TRUE(SetJobW(h, a, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED));
  ASSERT_TRUE(SetJobW(h, b, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_FALSE(SetJobW(h, a, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED));  // left the queue
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The controls a job received can still be read after it has left the queue. Job a counts one
  // ejection, as the refused second call adds none; deleted starts TRUE so that the call has to
  // clear it.
  DWORD ejected = 0;
  BOOL deleted = TRUE;
  ASSERT_TRUE(tavo_sim_GetJobControls(a, &ejected, &deleted));
  EXPECT_EQ(ejected, 1u);
  EXPECT_FALSE(deleted);
  ASSERT_TRUE(tavo_sim_GetJobControls(b, &ejected, &deleted));
  EXPECT_TRUE(deleted);
  // With no buffer this call would fail for an existing job too, for lack of room. The error code
  // is what tells that the job is gone.
  EXPECT_FALSE(GetJobW(h, b, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EndDocPrinter(h);
  ClosePrinter(h);

  ASSERT_TRUE(tavo_sim_SetPrinterAttributes(u"vantor", PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_ENABLE_BIDI));
  ASSERT_TRUE(OpenPrinterW(u"Vantor", &h, nullptr));
  GetPrinterW(h, 2, nullptr, 0, &needed);
  buf.assign(needed, 0);
  ASSERT_TRUE(GetPrinterW(h, 2, buf.data(), needed, &needed));
  EXPECT_TRUE(reinterpret_cast<PRINTER_INFO_2W*>(buf.data())->Attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI);
  ClosePrinter(h);

  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 5, nullptr, 0, &needed, &count);
  buf.assign(needed, 0);
  ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 5, buf.data(), needed, &needed, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_5W*>(buf.data())->pPortName), u"USB001");
}

// A monitor's registry calls work below its own key.
TEST_F(Host, MonitorRegistryIsTheMonitorsKey) {
  const MONITORINIT* init = tavo_sim_GetMonitorInit(u"TAVOPM");
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(init->cbSize, sizeof(MONITORINIT));
  EXPECT_TRUE(init->bLocal);
  const MONITORREG* reg = init->pMonitorReg;
  ASSERT_EQ(reg->cbSize, sizeof(MONITORREG));
  HANDLE key = nullptr;
  DWORD disposition = 0;
  // The path is relative to the monitor's own root, and the missing parent key Ports is created
  // along with USB001.
  ASSERT_EQ(reg->fpCreateKey(init->hckRegistryRoot, u"Ports\\USB001", 0, KEY_ALL_ACCESS, nullptr, &key,
                             &disposition, init->hSpooler),
            ERROR_SUCCESS);
  DWORD value = 7;
  ASSERT_EQ(reg->fpSetValue(key, u"PrintingPriority", REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                            sizeof value, init->hSpooler),
            ERROR_SUCCESS);
  DWORD type = 0, back = 0, size = sizeof back;
  ASSERT_EQ(reg->fpQueryValue(key, u"PrintingPriority", &type, reinterpret_cast<BYTE*>(&back), &size,
                              init->hSpooler),
            ERROR_SUCCESS);
  EXPECT_EQ(back, 7u);
  WCHAR name[64];
  DWORD nameBytes = sizeof name;
  ASSERT_EQ(reg->fpEnumValue(key, 0, name, &nameBytes, &type, nullptr, nullptr, init->hSpooler), ERROR_SUCCESS);
  // Value names are measured in bytes without the terminator: PrintingPriority has 16 characters,
  // so 32 bytes. The key enumeration below counts characters instead, which is why it is given 64
  // and not sizeof name.
  EXPECT_EQ(nameBytes, 16u * sizeof(WCHAR));
  reg->fpCloseKey(key, init->hSpooler);
  DWORD chars = 64, subKeys = 0;
  ASSERT_EQ(reg->fpEnumKey(init->hckRegistryRoot, 0, name, &chars, nullptr, init->hSpooler), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"Ports");
  ASSERT_EQ(reg->fpQueryInfoKey(init->hckRegistryRoot, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, init->hSpooler),
            ERROR_SUCCESS);
  // Only direct children count: Ports is one, while USB001 lies a level deeper.
  EXPECT_EQ(subKeys, 1u);

  HKEY k;  // the same value, seen from the registry
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                          u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\TAVOPM\\Ports\\USB001", 0,
                          KEY_READ, &k),
            ERROR_SUCCESS);
  back = 0;
  size = sizeof back;
  EXPECT_EQ(RegQueryValueExW(k, u"PrintingPriority", nullptr, &type, reinterpret_cast<BYTE*>(&back), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(back, 7u);
  RegCloseKey(k);
}

TEST_F(Host, RefusesWhatItCannotServe) {
  EXPECT_FALSE(tavo_sim_InstallMonitor(u"TAVOPM", u"tavopm.dll"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(tavo_sim_InstallMonitor(u"NONE", u"no-such-monitor.dll"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  TAVO_SIM_OPEN_PORT p{};
  EXPECT_FALSE(tavo_sim_OpenPort(nullptr, u"LPT9:", nullptr, &p));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PORT));
  ASSERT_TRUE(tavo_sim_AddPort(u"USB002", u"TAVOPM", nullptr));
  // Naming a monitor as the first argument asks for it as the language monitor over the port,
  // while null, as in the other tests, opens the port monitor directly.
  EXPECT_FALSE(tavo_sim_OpenPort(u"TAVOPM", u"USB002", nullptr, &p));  // no language monitor
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINT_MONITOR));
  HANDLE x = nullptr;
  EXPECT_FALSE(OpenPrinterW(u",XcvPort NOPE", &x, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PORT));
}

// A printer on loopback that reads up to `take` bytes of a job (or to the
// sender's close) and then, once the job has been written, closes: with
// nothing left unread an orderly close, with bytes unread a reset.
struct DroppingPrinter {
  // The socket is already listening when the constructor returns, so a client can connect before
  // the thread reaches accept. The thread starts last because Run uses the listener and the
  // counters.
  explicit DroppingPrinter(size_t take) : take_(take) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0, so the system picks a free port; getsockname then reads back which one.
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(listener_, 1);
    thread_ = std::thread([this] { Run(); });
  }
  // Releases Run wherever it may be waiting for the test: the flag ends its sleep loop and the
  // shutdown wakes an accept that no client answered. The listener is closed only after the join,
  // so the thread never uses a closed descriptor.
  ~DroppingPrinter() {
    written = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  void Run() {
    int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    char b[8192];
    while (got < take_) {
      // Never asks for more than is left of take_, so the rest stays unread in the socket. With
      // 590000 of 600145 bytes taken, 10145 remain, and closing over them makes TCP send a reset.
      ssize_t n = recv(fd, b, std::min(sizeof b, take_ - got), 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // Holds the close back until the test has written its job, but for about 5 seconds at most
    // (1000 waits of 5 ms), so that the thread ends even if the flag is never set.
    for (int i = 0; i < 1000 && !written; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    close(fd);
  }
  WORD Port() const { return port_; }
  // Set by the test and read by the printer's thread; got goes the other way. Both are atomic
  // because the threads share no lock.
  std::atomic<bool> written{false};
  std::atomic<size_t> got{0};

 private:
  size_t take_;
  int listener_ = -1;
  WORD port_ = 0;
  std::thread thread_;
};

// A network printer that drops the connection just before the end of a job
// fails the job: WritePort or EndDocPort fails with WSAECONNRESET and the
// job's status says so. One that takes the whole job and closes after us
// takes it as a success.
TEST_F(Host, APrinterThatResetsBeforeTheEndFailsTheJob) {
  const size_t jobBytes = 600145;
  struct Case {
    const char* name;
    size_t take;  // bytes the printer reads before it closes
    bool whole;
  };
  const Case cases[] = {{"reset after 590,000 bytes", 590000, false}, {"all read", jobBytes, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // For the whole job the limit is one byte more than will ever come, so the printer keeps
    // reading until the sender closes and leaves nothing unread.
    DroppingPrinter printer(k.take == jobBytes ? jobBytes + 1 : k.take);
    HKEY key;
    std::u16string name = u"IP_127.0.0.1";
    std::u16string path = std::u16string(kTcpKey) + name;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char16_t host[] = u"127.0.0.1";
    DWORD number = printer.Port();
    RegSetValueExW(key, u"HostName", 0, REG_SZ, reinterpret_cast<const BYTE*>(host), sizeof host);
    RegSetValueExW(key, u"PortNumber", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    RegCloseKey(key);
    // The result is ignored because the second case finds the port already added. Its key is
    // reused as well, with PortNumber overwritten by the new printer's port.
    tavo_sim_AddPort(name.c_str(), u"TAVOPM", u"Standard TCP/IP Port");
    TAVO_SIM_OPEN_PORT p{};
    ASSERT_TRUE(tavo_sim_OpenPort(nullptr, name.c_str(), u"Vantor", &p));
    COMMTIMEOUTS t{10, 0, 2000, 0, 2000};  // the wait for the printer's close
    ASSERT_TRUE(p.table->pfnSetPortTimeOuts(p.port, &t, 0));
    const DWORD job = tavo_sim_AddJob(u"Vantor", u"doc", JOB_STATUS_PRINTING);
    WCHAR printerName[] = u"Vantor";
    // Passes the real printer name and job id, since the monitor needs them to set the status of
    // the job that is checked below.
    ASSERT_TRUE(p.table->pfnStartDocPort(p.port, printerName, job, 1, nullptr));
    const std::string data(jobBytes, 'K');
    BOOL writes = TRUE;
    DWORD error = 0;
    // Sends 146 blocks of 4096 bytes and a last one of 2129, as substr stops at the end of the
    // data. The first failed write ends the loop.
    for (size_t at = 0; at < data.size() && writes; at += 4096) {
      DWORD moved = 0;
      writes = write(p, data.substr(at, 4096), &moved);
      if (!writes) error = GetLastError();
    }
    // Must come before EndDocPort, which waits for the printer's close: the printer does not close
    // until this flag is set or its own wait runs out.
    printer.written = true;
    const BOOL ended = p.table->pfnEndDocPort(p.port);
    // Replaces an error kept from the write loop, so when both calls fail the one from EndDocPort
    // is checked.
    if (!ended) error = GetLastError();
    EXPECT_TRUE(p.table->pfnClosePort(p.port));
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Vantor", &h, nullptr));
    std::vector<BYTE> info(1024);
    DWORD needed = 0;
    ASSERT_TRUE(GetJobW(h, job, 1, info.data(), static_cast<DWORD>(info.size()), &needed));
    // The spooler keeps queued jobs past the printer's removal: the next test must not see this one.
    EXPECT_TRUE(SetJobW(h, job, 0, nullptr, JOB_CONTROL_DELETE));
    ClosePrinter(h);
    // Points into info, which was filled before the job was deleted, so the status and its text
    // can still be read here.
    const auto* j = reinterpret_cast<const JOB_INFO_1W*>(info.data());
    if (k.whole) {
      EXPECT_TRUE(writes);
      EXPECT_TRUE(ended);
      EXPECT_EQ(j->Status & JOB_STATUS_ERROR, 0u);
      EXPECT_EQ(j->pStatus, nullptr);
      EXPECT_EQ(printer.got, jobBytes);
    } else {
      // The reset may reach the sender during a write or only at the end of the document,
      // depending on timing, so either call may be the one that fails.
      EXPECT_FALSE(writes && ended) << "a job the printer did not take whole is no success";
      EXPECT_EQ(error, 10054u);
      EXPECT_NE(j->Status & JOB_STATUS_ERROR, 0u);
      ASSERT_NE(j->pStatus, nullptr);
      EXPECT_FALSE(std::u16string(j->pStatus).empty());
    }
  }
}

}  // namespace
