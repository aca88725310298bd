// The monitor as the spooler loads it: TAVOLM over our port monitor.
#include <gtest/gtest.h>

#include "monitor/tests/LM_StatusFixture.h"
#include "platform/tests/sim_root.h"
#include "platform/tavo_sim.h"
#include "platform/tavo_sim_monitor.h"
#include "platform/tavo_sim_store.h"
#include "platform/tavo_sim_ticks.h"
#include "platform/winerror.h"
#include "platform/winload.h"
#include "platform/winmonitor.h"
#include "platform/winreg.h"
#include "platform/winsync.h"
#include "tools/simprinter/SimPrinter.h"

namespace {

// Gives each test a fresh system root with both monitors installed and a simulated printer on
// USB001. The ports belong to TAVOPM, and the tests open them through TAVOLM, so calls pass
// through both layers.
struct MonitorEntry : ::testing::Test {
  void SetUp() override {
    FreshSystemRoot("lmentry");
    tavo_sim_SetVirtualTicks(TRUE, 5000);
    ASSERT_TRUE(tavo_sim_InstallMonitor(u"TAVOPM", u"tavopm.dll"));
    ASSERT_TRUE(tavo_sim_InstallMonitor(u"TAVOLM", u"TAVOLM.DLL"));
    // USB001 carries the printer. The two NExx names differ by one character, for the test of the
    // reserved name.
    for (auto port : {u"USB001", u"NExx:", u"NExx:1", u"COM1"}) ASSERT_TRUE(tavo_sim_AddPort(port, u"TAVOPM", nullptr));
    ASSERT_TRUE(printer.AttachTo(u"USB001"));
  }
  void TearDown() override {
    // The printer is a member and outlives TearDown, so it has to be taken off the port here
    // before the monitors go.
    tavo::sim::SimPrinter::Detach(u"USB001");
    tavo_sim_RemoveAllPrinters();  // a printer left with bidi on would have the next job watched
    tavo_sim_RemoveMonitors();
    tavo_sim_SetVirtualTicks(FALSE, 0);
  }
  tavo::sim::SimPrinter printer;
};

// Pins which MONITOR2 entries are filled. A language monitor is opened through OpenPortEx, which
// hands it the port monitor below, so EnumPorts and OpenPort stay null.
TEST_F(MonitorEntry, TheTableFollowsTheSlotOrder) {
  const MONITOR2* t = nullptr;
  HANDLE monitor = nullptr;
  ASSERT_TRUE(tavo_sim_GetMonitor(u"TAVOLM", &t, &monitor));
  // On a 64-bit build this is the size field padded to 8 bytes plus the 19 function pointers
  // checked here: 8 + 19 * 8 = 160.
  EXPECT_EQ(t->cbSize, 160u);
  EXPECT_EQ(t->pfnEnumPorts, nullptr);
  EXPECT_EQ(t->pfnOpenPort, nullptr);
  EXPECT_NE(t->pfnOpenPortEx, nullptr);
  for (auto slot : {(void*)t->pfnStartDocPort, (void*)t->pfnWritePort, (void*)t->pfnReadPort,
                    (void*)t->pfnEndDocPort, (void*)t->pfnClosePort, (void*)t->pfnGetPrinterDataFromPort,
                    (void*)t->pfnShutdown})
    EXPECT_NE(slot, nullptr);
  // Adding, configuring and deleting ports, and the Xcv calls, are left to the port monitor.
  for (auto slot : {(void*)t->pfnAddPort, (void*)t->pfnAddPortEx, (void*)t->pfnConfigurePort,
                    (void*)t->pfnDeletePort, (void*)t->pfnSetPortTimeOuts, (void*)t->pfnXcvOpenPort,
                    (void*)t->pfnXcvDataPort, (void*)t->pfnXcvClosePort, (void*)t->pfnSendRecvBidiDataFromPort})
    EXPECT_EQ(slot, nullptr);
}

// Breaks one field of MONITORINIT at a time, so each rejection can be traced to a single cause.
TEST_F(MonitorEntry, InitialisationNeedsTheWholeMonitorInit) {
  HMODULE m = LoadLibraryW(u"TAVOLM.dll");
  ASSERT_NE(m, nullptr);
  auto init = tavo_proc<PFN_InitializePrintMonitor2>(m, "InitializePrintMonitor2");
  ASSERT_NE(init, nullptr);
  MONITORREG reg{};
  reg.cbSize = sizeof reg;
  // Just lends a non-null address to serve as a handle; its value is not used by the test.
  int root = 0;
  MONITORINIT mi{sizeof mi, nullptr, &root, &reg, TRUE, nullptr};  // no spooler handle
  HANDLE h = nullptr;
  EXPECT_EQ(init(&mi, &h), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The spooler handle is filled in now, which leaves the missing registry table as the one reason
  // to fail.
  mi.hSpooler = &root;
  mi.pMonitorReg = nullptr;
  EXPECT_EQ(init(&mi, &h), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  FreeLibrary(m);
}

// The bare name "NExx:" is refused, while "NExx:1" opens like any other port, so the reserved name
// is matched whole and not as a prefix.
TEST_F(MonitorEntry, OpensEachPortOnceAndRefusesTheReservedName) {
  TAVO_SIM_OPEN_PORT p{}, again{};
  EXPECT_FALSE(tavo_sim_OpenPort(u"TAVOLM", u"NExx:", u"Vantor", &p));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINT_MONITOR));
  TAVO_SIM_OPEN_PORT ne{};
  ASSERT_TRUE(tavo_sim_OpenPort(u"TAVOLM", u"NExx:1", u"Vantor", &ne));

  ASSERT_TRUE(tavo_sim_OpenPort(u"TAVOLM", u"USB001", u"Vantor", &p));
  // Another spelling of the open port's name must count as the same port, hence busy.
  EXPECT_FALSE(tavo_sim_OpenPort(u"TAVOLM", u"usb001", u"Vantor", &again));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));

  EXPECT_TRUE(p.table->pfnClosePort(p.port));
  EXPECT_TRUE(p.table->pfnClosePort(p.port));  // already closed: nothing to do
  EXPECT_FALSE(p.table->pfnClosePort(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_TRUE(tavo_sim_OpenPort(u"TAVOLM", u"USB001", u"Vantor", &again));  // free again once closed
  // This handle comes from the second open, so the close also shows that the earlier double close
  // did no harm to the new one.
  EXPECT_TRUE(again.table->pfnClosePort(again.port));
  EXPECT_TRUE(ne.table->pfnClosePort(ne.port));
}

TEST_F(MonitorEntry, ReadPortGoesThroughAPortTransaction) {
  TAVO_SIM_OPEN_PORT p{};
  ASSERT_TRUE(tavo_sim_OpenPort(u"TAVOLM", u"USB001", u"Vantor", &p));
  printer.QueueReply("@PJL ECHO X\r\n\f");
  BYTE b[64];
  DWORD got = 0;
  ASSERT_TRUE(p.table->pfnReadPort(p.port, b, sizeof b, &got));
  // The string is built from the count in got, because ReadPort returns raw bytes without a
  // terminator.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), got), "@PJL ECHO X\r\n\f");
  EXPECT_FALSE(p.table->pfnReadPort(nullptr, b, sizeof b, &got));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  tavo::sim::SimPrinter::Detach(u"USB001");  // the port monitor refuses the transaction
  EXPECT_FALSE(p.table->pfnReadPort(p.port, b, sizeof b, &got));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  EXPECT_TRUE(p.table->pfnClosePort(p.port));
}

// Without a status-manager client the monitor sends no header of its own:
// the job goes out as it came, with the EOJ trailer behind it. The
// monitor's "PrintingPriority" sets the spooler thread's priority.
TEST_F(MonitorEntry, AJobThroughTheLoadedModuleGoesToThePrinter) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\TAVOLM", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  // A value other than the default, so the check after StartDocPort proves that the registry was
  // read.
  DWORD priority = THREAD_PRIORITY_ABOVE_NORMAL;
  RegSetValueExW(k, u"PrintingPriority", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&priority), sizeof priority);
  RegCloseKey(k);
  TAVO_SIM_OPEN_PORT p{};
  ASSERT_TRUE(tavo_sim_OpenPort(u"TAVOLM", u"USB001", u"Vantor", &p));
  WCHAR name[] = u"Vantor";
  WCHAR doc[] = u"doc";
  DOC_INFO_1W info{doc, nullptr, nullptr};
  // Runs on the test's own thread, which here stands for the spooler thread whose priority is
  // raised.
  ASSERT_TRUE(p.table->pfnStartDocPort(p.port, name, 1, 1, reinterpret_cast<LPBYTE>(&info)));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
  // Put back at once, or the rest of this test and the later ones would run at the raised
  // priority.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  // A small complete job: the escape sequence that enters PJL, the language line, a body and the
  // closing escape.
  std::string job = "\x1b%-12345X@PJL ENTER LANGUAGE=KORA\r\nbody\x1b%-12345X";
  DWORD written = 0;
  ASSERT_TRUE(p.table->pfnWritePort(p.port, reinterpret_cast<LPBYTE>(job.data()), static_cast<DWORD>(job.size()),
                                    &written));
  // Counts the caller's bytes alone; the trailer that the monitor adds later must not show up
  // here.
  EXPECT_EQ(written, job.size());
  ASSERT_TRUE(p.table->pfnEndDocPort(p.port));
  const std::string got = printer.Received();
  // This has to be an ASSERT: it proves that got is at least as long as the job, without which the
  // next substr could throw.
  ASSERT_EQ(got.substr(0, job.size()), job);
  // 15 is the length of the expected text up to and including the opening quote; the name after it
  // is left open.
  EXPECT_EQ(got.substr(job.size(), 15), "@PJL EOJ NAME=\"");
  ASSERT_EQ(printer.Jobs().size(), 1u);
  // The simulated printer separates the PJL wrapping from the data, so what remains of the job is
  // its body.
  EXPECT_EQ(printer.Jobs()[0].data, "body");
  EXPECT_TRUE(p.table->pfnClosePort(p.port));
}

// Closing the port brings the printers of the port up to date with the
// closed state, then lets their status-manager clients go.
TEST_F(MonitorEntry, ClosingThePortReportsItClosedToTheStatusManager) {
  // Starts from no printers, so the one added below, with the driver that is being watched, is the
  // one on the port.
  tavo_sim_RemoveAllPrinters();
  LM_InstallDrivers();
  ASSERT_TRUE(tavo_sim_AddPrinter(u"Vantor", u"USB001", LM_KNOWN_DRIVER));
  ASSERT_TRUE(tavo_sim_SetPrinterAttributes(u"Vantor", PRINTER_ATTRIBUTE_ENABLE_BIDI));
  LM_WatchDriver(LM_KNOWN_DRIVER);
  LM_Manager manager;
  // The manager is loaded before the port is opened, so it can receive the values sent while the
  // port closes.
  ASSERT_TRUE(manager.Load());
  TAVO_SIM_OPEN_PORT p{};
  ASSERT_TRUE(tavo_sim_OpenPort(u"TAVOLM", u"USB001", u"Vantor", &p));
  EXPECT_EQ(manager.Count(u"Vantor", nullptr), 0u);  // no client before a job or a poll
  EXPECT_TRUE(p.table->pfnClosePort(p.port));
  EXPECT_EQ(manager.Last(u"Vantor", "PrinterStatus"), LM_Words(0, 0x1000, 0));
  // Built by length, because the value is four NUL bytes and a plain literal would end at the
  // first.
  EXPECT_EQ(manager.Last(u"Vantor", "PrinterExtStatus"), std::string(4, '\0'));
  EXPECT_EQ(manager.Last(u"Vantor", "ErrCoverOpen"), std::string(4, '\xFF'));
  EXPECT_EQ(manager.sessions(u"Vantor", nullptr), 0u);
  // Both start at 9, so the zeros expected below must have been written by the call.
  DWORD status = 9, severity = 9;
  ASSERT_TRUE(tavo_sim_GetPortStatus(u"USB001", &status, nullptr, 0, &severity));
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(severity, 0u);
}

}  // namespace
