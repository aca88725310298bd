// Status-manager clients and their notification threads over the
// status-manager stand-in.
#include "monitor/client/LM_ManagerClient.h"

#include <gtest/gtest.h>

#include "monitor/job/LM_JobWrap.h"
#include "monitor/tests/LM_StatusFixture.h"
#include "platform/tavo_sim_monitor.h"
#include "platform/tavo_sim_store.h"
#include "platform/winhandle.h"
#include "platform/winspool_data.h"
#include "platform/winsync.h"

namespace {

using Clients = LM_StatusTest;

LM_ManagerClient* bound(LM_PortContext* c, LPCWSTR printer) {
  LM_ManagerClient* cl = LM_BindStatusManager(printer, c, TRUE);
  return cl;
}

bool listed(LM_PortContext* c, LM_ManagerClient* cl) {
  LM_EnterPort(c);
  bool found = false;
  for (LM_ManagerClient* i = c->clients; i; i = i->next) found = found || i == cl;
  LM_LeavePort(c);
  return found;
}

TEST_F(Clients, AWatchedPrinterGetsAManagerAndANotificationThread) {
  LM_ManagerClient* cl = bound(c, u"Vantor");
  ASSERT_NE(cl, nullptr);
  EXPECT_NE(cl->manager, nullptr);
  EXPECT_NE(cl->printer, nullptr);
  EXPECT_EQ(WaitForSingleObject(cl->readyEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(cl->modelMask, LM_MODEL_4410N);
  EXPECT_EQ(LM_FindManagerClient(u"Vantor", c), cl);
  EXPECT_EQ(LM_FindManagerClient(u"vantor", c), nullptr);
  EXPECT_TRUE(LM_WaitFor([&] { return manager.Notifications(u"Vantor") == 1; }));
  EXPECT_EQ(manager.sessions(u"Vantor", nullptr), 1u);
  // Releasing it ends the thread and closes the manager.
  EXPECT_EQ(LM_ReleaseManagerClient(cl, c), 1);
  EXPECT_TRUE(LM_WaitFor([&] { return manager.sessions(u"Vantor", nullptr) == 0; }));
  EXPECT_EQ(c->clients, nullptr);
}

TEST_F(Clients, WithoutTheManagerAPrinterStillGetsAClient) {
  HKEY k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quillon\\Trayline\\Printers", 0, KEY_ALL_ACCESS, &k),
            ERROR_SUCCESS);
  RegDeleteTreeW(k, LM_KNOWN_DRIVER);
  RegCloseKey(k);
  LM_ManagerClient* cl = bound(c, u"Vantor");
  ASSERT_NE(cl, nullptr);
  EXPECT_EQ(cl->manager, nullptr);
  EXPECT_EQ(cl->module, nullptr);
  EXPECT_NE(cl->printer, nullptr);  // for SetJobW
  EXPECT_EQ(manager.sessions(u"Vantor", nullptr), 0u);
  EXPECT_EQ(LM_BindStatusManager(u"NoSuchPrinter", c, TRUE), nullptr);
  // The manager refusing to open: the same.
  LM_WatchDriver(LM_KNOWN_DRIVER);
  ASSERT_TRUE(tavo_sim_AddPrinter(u"Refused", u"USB001", LM_KNOWN_DRIVER));
  manager.refuseOpen(u"Refused", TRUE);
  LM_ManagerClient* refused = bound(c, u"Refused");
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->manager, nullptr);
  // Later it can be bound.
  manager.refuseOpen(u"Refused", FALSE);
  EXPECT_EQ(LM_RebindStatusManager(c), 1);
  EXPECT_NE(refused->manager, nullptr);
}

TEST_F(Clients, TerminateManagerRefusesTheClientAndBlocksBinding) {
  const DWORD one = 1;
  manager.setItem(u"Vantor", "TerminateManager", &one, 4);
  EXPECT_EQ(bound(c, u"Vantor"), nullptr);
  EXPECT_TRUE(LM_ReadState(c) & LM_STATE_TERMINATE);
  EXPECT_EQ(manager.sessions(u"Vantor", nullptr), 0u);
  const DWORD zero = 0;
  manager.setItem(u"Vantor", "TerminateManager", &zero, 4);
  EXPECT_EQ(bound(c, u"Vantor"), nullptr);  // until the job road clears the request
  LM_ClearState(c, LM_STATE_TERMINATE);
  EXPECT_NE(bound(c, u"Vantor"), nullptr);
}

TEST_F(Clients, APrinterMovedToAnotherPortGetsNoClient) {
  manager.setPort(u"Vantor", u"USB002", 0);
  EXPECT_EQ(bound(c, u"Vantor"), nullptr);
  manager.setPort(u"Vantor", u"usb001", 0);  // this port, any case
  EXPECT_NE(bound(c, u"Vantor"), nullptr);
  manager.setPort(u"Vantor", u"USB001", 1);  // not a plain port name
  ASSERT_TRUE(tavo_sim_AddPrinter(u"Second", u"USB001", LM_KNOWN_DRIVER));
  manager.setPort(u"Second", u"USB001", 1);
  EXPECT_EQ(bound(c, u"Second"), nullptr);
}

// Each event of the manager or the utility that lets the client go, within
// bounded virtual time and with the manager closed.
TEST_F(Clients, EventsThatReleaseTheClient) {
  enum Kind { kPort, kTerminate, kDeleted, kStartStatus };
  const DWORD handles = tavo_sim_GetHandleCount();
  for (Kind kind : {kPort, kTerminate, kDeleted, kStartStatus}) {
    SCOPED_TRACE(kind);
    manager.reset();
    LM_ClearState(c, LM_STATE_TERMINATE);
    LM_ManagerClient* cl = bound(c, u"Vantor");
    ASSERT_NE(cl, nullptr);
    ASSERT_TRUE(LM_WaitFor([&] { return manager.Notifications(u"Vantor") == 1; }));
    const DWORD one = 1;
    HANDLE e = nullptr;
    switch (kind) {
      case kPort: manager.setPort(u"Vantor", u"USB002", 0); break;
      case kTerminate: manager.setItem(u"Vantor", "TerminateManager", &one, 4); break;
      case kDeleted:
        e = CreateEventW(nullptr, FALSE, FALSE, u"KTTLPWD:DEL_PRN:Vantor");
        SetEvent(e);
        break;
      case kStartStatus:
        e = CreateEventW(nullptr, FALSE, FALSE, u"Global\\KTTLSDB:START_STATUS");
        SetEvent(e);
        break;
    }
    EXPECT_TRUE(LM_WaitFor([&] { return !listed(c, cl); }));
    EXPECT_TRUE(LM_WaitFor([&] { return manager.sessions(u"Vantor", nullptr) == 0; }));
    EXPECT_EQ(kind == kTerminate, (LM_ReadState(c) & LM_STATE_TERMINATE) != 0);
    if (e) CloseHandle(e);
    // Only the ended thread's handle stays, until the port goes.
    EXPECT_TRUE(LM_WaitFor([&] { return tavo_sim_GetHandleCount() == handles + 1; }))
        << tavo_sim_GetHandleCount() - handles;
  }
}

TEST_F(Clients, ARenameIsFollowedUpToTheDeletedPrinterEvent) {
  LM_ManagerClient* cl = bound(c, u"Vantor");
  ASSERT_NE(cl, nullptr);
  ASSERT_TRUE(LM_WaitFor([&] { return manager.Notifications(u"Vantor") == 1; }));
  manager.renamePrinter(u"Vantor", u"Renamed");
  ASSERT_TRUE(LM_WaitFor([&] {
    LM_EnterPort(c);
    bool renamed = std::u16string_view(cl->printerName) == u"Renamed";
    LM_LeavePort(c);
    return renamed;
  }));
  EXPECT_EQ(LM_FindManagerClient(u"Renamed", c), cl);
  // The event of the old name no longer concerns it; the new one does.
  HANDLE old = CreateEventW(nullptr, FALSE, FALSE, u"KTTLPWD:DEL_PRN:Vantor");
  SetEvent(old);
  Sleep(200);
  EXPECT_TRUE(listed(c, cl));
  HANDLE renamed = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"KTTLPWD:DEL_PRN:Renamed");
  ASSERT_NE(renamed, nullptr);
  SetEvent(renamed);
  EXPECT_TRUE(LM_WaitFor([&] { return !listed(c, cl); }));
  CloseHandle(old);
  CloseHandle(renamed);
}

TEST_F(Clients, SynchronisationFollowsThePrintersOfThePort) {
  ASSERT_TRUE(tavo_sim_SetPrinterAttributes(u"Vantor", PRINTER_ATTRIBUTE_ENABLE_BIDI));
  ASSERT_TRUE(tavo_sim_AddPrinter(u"Plain", u"USB001", LM_KNOWN_DRIVER));
  ASSERT_TRUE(tavo_sim_AddPrinter(u"Elsewhere", u"USB002", LM_KNOWN_DRIVER));
  LM_Free(c->printerName);
  c->printerName = LM_HeapStrDupW(u"Gone");
  ASSERT_EQ(LM_SyncManagerClients(c), 1);
  LM_ManagerClient* bidi = LM_FindManagerClient(u"Vantor", c);
  LM_ManagerClient* plain = LM_FindManagerClient(u"Plain", c);
  ASSERT_NE(bidi, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(LM_FindManagerClient(u"Elsewhere", c), nullptr);
  EXPECT_EQ(bidi->flags & LM_CLIENT_MUTED, 0u);
  EXPECT_EQ(plain->flags & LM_CLIENT_MUTED, LM_CLIENT_MUTED);
  EXPECT_EQ(std::u16string_view(c->printerName), u"Vantor");  // the port's printer left: the first client's
  // A printer without bidirectional support gets no deliveries.
  manager.clearUpdates(u"Plain");
  SetStatus(0, 0, 0x00010000);
  LM_DeliverChanges(c);
  EXPECT_EQ(manager.Count(u"Plain", nullptr), 0u);
  EXPECT_EQ(manager.Count(u"Vantor", "PrinterStatus"), 1u);
  // A printer that left the port loses its client.
  tavo_sim_RemoveAllPrinters();
  ASSERT_TRUE(tavo_sim_AddPrinter(u"Vantor", u"USB001", LM_KNOWN_DRIVER));
  ASSERT_EQ(LM_SyncManagerClients(c), 1);
  EXPECT_EQ(LM_FindManagerClient(u"Plain", c), nullptr);
  EXPECT_EQ(LM_FindManagerClient(u"Vantor", c), bidi);
}

// The printers found for the port, in order.
std::u16string portPrinters(LM_PortContext* c) {
  LM_PortPrinter* list = nullptr;
  EXPECT_EQ(LM_FindPrinterForPort(c, &list), 1);
  std::u16string names;
  for (LM_PortPrinter* p = list; p; p = p->next) {
    EXPECT_EQ(p->reserved, 0u);
    EXPECT_GE(p->infoSize, sizeof(PRINTER_INFO_2W));
    names += std::u16string(p->info->pPrinterName) + u";";
  }
  LM_FreePortPrinters(list);
  return names;
}

void addDriver(LPCWSTR name, LPCWSTR monitor) {
  TAVO_SIM_DRIVER d{};
  d.name = name;
  d.version = 3;
  d.monitorName = monitor;
  ASSERT_TRUE(tavo_sim_AddPrinterDriver(&d));
}

void setPrintProcessor(LPCWSTR printer, LPCWSTR processor) {
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(printer, &h, &all));
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  std::string buffer(needed, '\0');
  ASSERT_TRUE(GetPrinterW(h, 2, reinterpret_cast<BYTE*>(buffer.data()), needed, &needed));
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
  info->pPrintProcessor = const_cast<LPWSTR>(processor);
  EXPECT_TRUE(SetPrinterW(h, 2, reinterpret_cast<BYTE*>(buffer.data()), 0));
  ClosePrinter(h);
}

TEST_F(Clients, PrintersOfThePortShareItsPrinterDriversMonitor) {
  addDriver(u"Other Maker", u"Other Monitor");
  ASSERT_TRUE(tavo_sim_AddPrinter(u"Foreign", u"USB001", u"Other Maker"));
  ASSERT_TRUE(tavo_sim_AddPrinter(u"Second", u"USB001", LM_OTHER_DRIVER));
  ASSERT_TRUE(tavo_sim_AddPrinter(u"Elsewhere", u"USB002", LM_KNOWN_DRIVER));
  ASSERT_TRUE(tavo_sim_AddPrinter(u"NoDriver", u"USB001", u"Not Installed"));
  ASSERT_TRUE(tavo_sim_AddPrinter(u"NoProcessor", u"USB001", LM_KNOWN_DRIVER));
  setPrintProcessor(u"NoProcessor", u"");
  EXPECT_EQ(portPrinters(c), u"Vantor;Second;");
  // The port's own printer left: the monitor's own name is the reference.
  LM_Free(c->printerName);
  c->printerName = LM_HeapStrDupW(u"Gone");
  EXPECT_EQ(portPrinters(c), u"Vantor;Second;");
  // The own printer's driver names another monitor: that one decides.
  LM_Free(c->printerName);
  c->printerName = LM_HeapStrDupW(u"Foreign");
  EXPECT_EQ(portPrinters(c), u"Foreign;");
  // Names compare exactly.
  LM_Free(c->printerName);
  c->printerName = LM_HeapStrDupW(u"vantor");
  EXPECT_EQ(portPrinters(c), u"Vantor;Second;");
  // The port's own printer needs no readable driver; the others' reference is then the monitor's name.
  LM_Free(c->printerName);
  c->printerName = LM_HeapStrDupW(u"NoDriver");
  EXPECT_EQ(portPrinters(c), u"NoDriver;Vantor;Second;");
  setPrintProcessor(u"Vantor", u"");
  LM_Free(c->printerName);
  c->printerName = LM_HeapStrDupW(u"Vantor");
  EXPECT_EQ(portPrinters(c), u"Second;");  // no print processor, even for the port's own printer
}

TEST_F(Clients, PrintersOnAShareAreNotThePorts) {
  const char16_t share[] = u"\\\\server\\queue";
  ASSERT_TRUE(tavo_sim_AddPrinter(u"Own", share, LM_KNOWN_DRIVER));
  ASSERT_TRUE(tavo_sim_AddPrinter(u"Other", share, LM_KNOWN_DRIVER));
  ASSERT_TRUE(tavo_sim_AddPrinter(u"Deeper", u"\\\\server\\queue\\x", LM_KNOWN_DRIVER));
  LPWSTR port = c->portName, printer = c->printerName;
  c->portName = const_cast<LPWSTR>(share);
  c->printerName = const_cast<LPWSTR>(u"Own");
  EXPECT_EQ(portPrinters(c), u"Own;");
  c->portName = const_cast<LPWSTR>(u"\\\\server\\queue\\x");  // not a share name
  c->printerName = const_cast<LPWSTR>(u"Own");
  EXPECT_EQ(portPrinters(c), u"Deeper;");
  c->portName = port;
  c->printerName = printer;
}

// A job node made for a client keeps it usable after the client has left
// the list: the job's last page still reaches the spooler through it.
TEST_F(Clients, AJobNodeOutlivesItsReleasedClient) {
  LM_ManagerClient* cl = bound(c, u"Vantor");
  ASSERT_NE(cl, nullptr);
  DWORD job = tavo_sim_AddJob(u"Vantor", u"Doc", 0);
  c->currentClient = cl;
  LM_AddJobNode(job, c);
  EXPECT_EQ(LM_ReleaseManagerClient(cl, c), 1);
  EXPECT_EQ(c->currentClient, nullptr);
  EXPECT_EQ(LM_ReleaseManagerClient(cl, c), 0);  // not in the list any more
  ASSERT_EQ(c->jobNodeHead->client, cl);
  EXPECT_NE(cl->printer, nullptr);
  LM_ReleaseJobNode(c);
  DWORD ejected = 0;
  ASSERT_TRUE(tavo_sim_GetJobControls(job, &ejected, nullptr));
  EXPECT_EQ(ejected, 1u);
}

// Closing the port ends every notification thread before the port record
// goes; the manager is closed once the thread is gone.
TEST_F(Clients, NotificationThreadsEndBeforeThePortGoes) {
  ASSERT_TRUE(tavo_sim_AddPrinter(u"Second", u"USB001", LM_KNOWN_DRIVER));
  const DWORD handles = tavo_sim_GetHandleCount();
  ASSERT_NE(bound(c, u"Vantor"), nullptr);
  ASSERT_NE(bound(c, u"Second"), nullptr);
  ASSERT_TRUE(LM_WaitFor([&] { return manager.Notifications(u"Second") == 1; }));
  SetEvent(c->portStopEvent);
  c->portMonitor.pfnClosePort(c->portHandle);
  LM_EnterPort(nullptr);
  EXPECT_EQ(LM_DestroyPortContext(c), 1);
  LM_LeavePort(nullptr);
  port.c = nullptr;
  EXPECT_EQ(tavo_sim_GetHandleCount(), handles - 3);  // the port's mutex and its two events went too
  EXPECT_EQ(manager.sessions(u"Vantor", nullptr), 0u);
  EXPECT_EQ(manager.sessions(u"Second", nullptr), 0u);
}

struct Holder {
  LM_PortContext* c;
  HANDLE taken, release;
};

DWORD holdPortMutex(LPVOID p) {
  auto* h = static_cast<Holder*>(p);
  WaitForSingleObject(h->c->portMutex, INFINITE);
  SetEvent(h->taken);
  WaitForSingleObject(h->release, INFINITE);
  ReleaseMutex(h->c->portMutex);
  return 0;
}

DWORD takePortMutex(LPVOID p) {
  auto* c = static_cast<LM_PortContext*>(p);
  DWORD w = LM_TakePortMutex(c);
  if (w == WAIT_OBJECT_0) LM_ReleasePortMutex(c);
  return w;
}

// The job path's wait for the port mutex does not give up after 30 s and
// go on beside its holder; it ends with the mutex, or when the port closes.
TEST_F(Clients, TheJobPathWaitsForThePortMutexUntilItHasIt) {
  Holder h{c, CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  HANDLE holder = CreateThread(nullptr, 0, holdPortMutex, &h, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(h.taken, INFINITE), WAIT_OBJECT_0);
  DWORD start = GetTickCount();
  HANDLE waiter = CreateThread(nullptr, 0, takePortMutex, c, 0, nullptr);
  ASSERT_TRUE(LM_WaitFor([&] { return GetTickCount() - start > 95000; }, 100000));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(waiter, &code));
  EXPECT_EQ(code, DWORD{STILL_ACTIVE});
  SetEvent(h.release);
  WaitForSingleObject(waiter, INFINITE);
  GetExitCodeThread(waiter, &code);
  EXPECT_EQ(code, WAIT_OBJECT_0);
  WaitForSingleObject(holder, INFINITE);
  CloseHandle(holder);
  CloseHandle(waiter);
  // Held again while the port closes: the wait gives up.
  ResetEvent(h.release);
  ResetEvent(h.taken);
  holder = CreateThread(nullptr, 0, holdPortMutex, &h, 0, nullptr);
  WaitForSingleObject(h.taken, INFINITE);
  LM_AddState(c, LM_STATE_CLOSING);
  EXPECT_EQ(LM_TakePortMutex(c), WAIT_TIMEOUT);
  SetEvent(h.release);
  WaitForSingleObject(holder, INFINITE);
  CloseHandle(holder);
  CloseHandle(h.taken);
  CloseHandle(h.release);
}

}  // namespace

namespace {

TEST_F(Clients, TheModelComesFromThePrintersDriver) {
  ASSERT_TRUE(tavo_sim_AddPrinter(u"Other", u"USB001", LM_OTHER_DRIVER));
  LM_ManagerClient cl{};
  EXPECT_EQ(LM_GetModelFromDriver(u"Other", &cl), 0);
  EXPECT_EQ(cl.modelMask, 0u);
  EXPECT_EQ(LM_GetModelFromDriver(u"Vantor", &cl), 1);
  EXPECT_EQ(cl.modelMask, LM_MODEL_4410N);
  // The spooler's registry entry of the printer names its driver first; a
  // backslash of the name becomes a comma in the key.
  ASSERT_TRUE(tavo_sim_AddPrinter(u"\\\\host\\Other", u"USB001", LM_OTHER_DRIVER));
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\control\\Print\\Printers\\,,host,Other", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, u"Printer Driver", 0, REG_SZ, reinterpret_cast<const BYTE*>(LM_KNOWN_DRIVER),
                 sizeof LM_KNOWN_DRIVER);
  RegCloseKey(k);
  cl.modelMask = 0;
  EXPECT_EQ(LM_GetModelFromDriver(u"\\\\host\\Other", &cl), 1);
  EXPECT_EQ(cl.modelMask, LM_MODEL_4410N);
}

}  // namespace
