// Status-manager clients: binding the outside status manager for each
// printer of a port, keeping the list in step with the spooler, and the
// notification thread that follows the manager's change events.
#include "monitor/client/LM_ManagerClient.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "monitor/status/LM_Deliver.h"
#include "monitor/status/LM_PortState.h"
#include "monitor/status/LM_Publish.h"
#include "platform/winload.h"
#include "platform/winreg.h"
#include "platform/winspool.h"
#include "platform/winspool_jobs.h"
#include "platform/winstring.h"

// A node of the port's notifyThreads list, which owns the thread handle. It is freed either when a
// later start finds the thread ended or when LM_ReleaseAllClients has waited for it.
struct LM_ThreadLink {
  HANDLE thread;
  LM_ThreadLink* next;
};

namespace {

constexpr char16_t kLibrary[] = u"KTSRMZ.DLL";
constexpr char16_t kDevice[] = u"\\\\.\\vuvara";
// The order matters: the notification thread passes its first four events in this same order.
constexpr char kItems[] = "Port;PrinterName;TerminateManager;PrinterExtStatus";
constexpr char16_t kStartStatus[] = u"Global\\KTTLSDB:START_STATUS";
constexpr char16_t kPrintersKey[] = u"SOFTWARE\\Quillon\\Trayline\\Printers";
// The fields used here are a DWORD at 0, the port name at 4 and a WORD at 260.
constexpr DWORD kPortItemSize = 516;
constexpr DWORD kNameItemSize = 520;

struct ModelRow {
  const char16_t* driver;
  ULONGLONG mask;
};
// Drivers of the known models; the device-ID side of the table is the
// device-ID reader's.
constexpr ModelRow kModels[] = {
    {u"Quillon Vantor 4410N", 0x0000000800000000ull},
};

// Allocated by LM_StartNotificationThread and freed by the thread once it has copied both
// pointers; if the thread cannot be created, the starter frees it.
struct ThreadStart {
  LM_PortContext* port;
  LM_ManagerClient* client;
};

// Looks up the library's entries by name. The two callback entries are bound just when count is
// 12; a rebind passes 10 and leaves them as they were.
void bindEntries(LM_ManagerClient* cl, int count) {
  HMODULE m = cl->module;
  LM_ManagerApi& a = cl->api;
  a.openManagerExW = tavo_proc<LM_OpenManagerExW>(m, "OpenManagerExW");
  a.closeManager = tavo_proc<LM_CloseManager>(m, "CloseManager");
  a.getPrinterStatusA = tavo_proc<LM_GetPrinterStatusA>(m, "GetPrinterStatusA");
  a.getPrinterStatusW = tavo_proc<LM_GetPrinterStatusW>(m, "GetPrinterStatusW");
  a.setReqPrinterStatusEventA = tavo_proc<LM_AnyEntry>(m, "SetReqPrinterStatusEventA");
  a.resSetPrinterStatus = tavo_proc<LM_AnyEntry>(m, "ResSetPrinterStatus");
  a.updatePrinterStatusA = tavo_proc<LM_UpdatePrinterStatusA>(m, "UpdatePrinterStatusA");
  a.setNotificationEventA = tavo_proc<LM_AnyEntry>(m, "SetNotificationEventA");
  a.setNotificationEventExA = tavo_proc<LM_SetNotificationEventExA>(m, "SetNotificationEventExA");
  a.killNotificationEvent = tavo_proc<LM_KillNotificationEvent>(m, "KillNotificationEvent");
  if (count < 12) return;
  a.setNotificationCallbackExA = tavo_proc<LM_AnyEntry>(m, "SetNotificationCallbackExA");
  a.killNotificationCallback = tavo_proc<LM_AnyEntry>(m, "KillNotificationCallback");
}

// The manager is closed through an entry inside the library, so this must come before FreeLibrary.
// Clearing the table afterwards leaves no pointers into unloaded code, and the null module makes a
// later rebind load it again.
void unloadLibrary(LM_ManagerClient* cl) {
  if (cl->manager && cl->api.closeManager) cl->api.closeManager(cl->manager);
  cl->manager = nullptr;
  if (cl->module) FreeLibrary(cl->module);
  cl->module = nullptr;
  std::memset(&cl->api, 0, sizeof cl->api);
}

// Does not unlink the client: it must already be off the port's list, or never have been on it.
void freeClient(LM_ManagerClient* cl) {
  unloadLibrary(cl);
  if (cl->printer) ClosePrinter(cl->printer);
  if (cl->readyEvent) CloseHandle(cl->readyEvent);
  if (cl->stopEvent) CloseHandle(cl->stopEvent);
  LM_Free(cl->printerName);
  LM_Free(cl);
}

// Adding at the end keeps the order of binding, which matters because LM_SyncManagerClients may
// take the first client's name for the port. The caller holds the port lock.
void append(LM_PortContext* c, LM_ManagerClient* cl) {
  LM_ManagerClient** tail = &c->clients;
  while (*tail) tail = &(*tail)->next;
  *tail = cl;
}

// Returns a copy the caller frees. Null means that the printer could not be opened or read; a
// printer without a driver name gives an empty string, so LM_BindStatusManager can use this as a
// test of existence.
LPWSTR driverOf(LPCWSTR printerName) {
  HANDLE h = nullptr;
  if (!printerName || !OpenPrinterW(printerName, &h, nullptr)) return nullptr;
  DWORD needed = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  LPWSTR driver = nullptr;
  if (needed) {
    auto* buffer = static_cast<BYTE*>(LM_Alloc(needed));
    if (buffer && GetPrinterW(h, 2, buffer, needed, &needed)) {
      const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer);
      driver = LM_HeapStrDupW(info->pDriverName ? info->pDriverName : u"");
    }
    LM_Free(buffer);
  }
  ClosePrinter(h);
  return driver;
}

// Null equals nothing, not even another null.
bool equalW(LPCWSTR a, LPCWSTR b) { return a && b && std::u16string_view(a) == std::u16string_view(b); }

// "Port" names another port when it names one at all and that is not this
// port (compared over this port name's length) or not a plain port name.
bool namesOtherPort(const BYTE* item, const LM_PortContext* c) {
  DWORD named;
  std::memcpy(&named, item, 4);
  if (!named) return false;
  WORD kind;
  std::memcpy(&kind, item + 260, 2);
  if (kind) return true;
  // The name field spans offsets 4 to 260, so it holds 128 characters of two bytes; a longer port
  // name counts as a mismatch before anything past the field is read. Case is ignored.
  size_t n = LM_StrLenW(c->portName);
  for (size_t i = 0; i < n; ++i) {
    WCHAR w;
    std::memcpy(&w, item + 4 + i * 2, 2);
    if (i >= 128 || tavo::FoldUpper(w) != tavo::FoldUpper(c->portName[i])) return true;
  }
  return false;
}

// The library's calls return 0 for success. A missing entry counts as a failed read.
bool readPort(LM_ManagerClient* cl, BYTE* item) {
  DWORD needed = 0;
  return cl->api.getPrinterStatusW &&
         cl->api.getPrinterStatusW(cl->manager, u"Port", item, kPortItemSize, &needed) == 0;
}

// The value starts as all ones, so one that was not written looks like a request to end. Callers
// look at the result before they use it.
bool readTerminate(LM_ManagerClient* cl, DWORD* terminate) {
  DWORD needed = 0;
  *terminate = 0xFFFFFFFFu;
  return cl->api.getPrinterStatusA &&
         cl->api.getPrinterStatusA(cl->manager, "TerminateManager", terminate, 4, &needed) == 0;
}

// The checks a fresh manager handle must pass: the manager does not ask to
// terminate and the printer has not moved to another port.
bool managerFitsPort(LM_PortContext* c, LM_ManagerClient* cl) {
  BYTE port[kPortItemSize] = {};
  DWORD terminate = 0;
  // Both items are read before the decision, so a request to terminate is recorded in the port's
  // state even when the port item could not be read. That state then stops further binding.
  bool portRead = readPort(cl, port);
  bool terminateRead = readTerminate(cl, &terminate);
  if (terminateRead && terminate) LM_AddState(c, LM_STATE_TERMINATE);
  return portRead && terminateRead && !terminate && !namesOtherPort(port, c);
}

// The handle is stored just on success, so a null manager marks a client that is not bound and
// that LM_RebindStatusManager may try again.
bool managerOpened(LM_ManagerClient* cl) {
  HANDLE h = nullptr;
  if (!cl->api.openManagerExW || !cl->api.getPrinterStatusA) return false;
  if (cl->api.openManagerExW(cl->printerName, kDevice, 1, &h) != 0 || !h) return false;
  cl->manager = h;
  return true;
}

// A bound client's catch-up, notification thread and first publication.
void startManaged(LM_PortContext* c, LM_ManagerClient* cl, bool sendCurrent) {
  if (sendCurrent) LM_SendCurrentValues(c, cl);
  // Has to exist before the thread starts, since the thread waits on it. It is manual-reset, so a
  // stop signalled before the thread reaches its wait is not lost.
  if (!cl->stopEvent) cl->stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  LM_StartNotificationThread(c, cl);
  cl->lastPublished = 0;
  LM_PublishPrinterStatus(c);
}

// The event is found by its name: CreateEventW opens an existing one, so a signal from another
// process arrives here. The prefix has 16 characters, so with at most 256 of the name and a
// terminator the text needs 273 of the 300 bytes.
HANDLE deletedPrinterEvent(LPCWSTR printerName) {
  char* ansi = LM_WideToAnsi(printerName);
  if (!ansi) return nullptr;
  char name[300];
  std::snprintf(name, sizeof name, "KTTLPWD:DEL_PRN:%.256s", ansi);
  LM_Free(ansi);
  LPWSTR wide = LM_AnsiToWide(name);
  HANDLE h = wide ? CreateEventW(nullptr, FALSE, FALSE, wide) : nullptr;
  LM_Free(wide);
  return h;
}

// Null entries are skipped, so a partly created set can be passed.
void closeAll(HANDLE* handles, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (handles[i]) CloseHandle(handles[i]);
}

}  // namespace

// Follows one client's manager until a stop, an error or a reason to release the client. The
// thread owns one reference, taken by LM_StartNotificationThread, and gives it back on each way
// out, so the client cannot be freed while it runs.
DWORD LM_NotificationThread(LPVOID parameter) {
  auto* start = static_cast<ThreadStart*>(parameter);
  LM_PortContext* c = start->port;
  LM_ManagerClient* cl = start->client;
  LM_Free(start);
  const LM_ManagerApi api = cl->api;
  HANDLE manager = cl->manager;
  LM_EnterPort(c);
  bool share = LM_IsShare(c);  // the kind changes under the lock when the port closes
  LM_LeavePort(c);
  if (share || !api.setNotificationEventExA || !api.getPrinterStatusA || !api.killNotificationEvent) {
    LM_DropClient(c, cl);
    return 0;
  }
  // Port, PrinterName, TerminateManager, PrinterExtStatus, DEL_PRN, START_STATUS.
  HANDLE own[6] = {};
  bool made = true;
  // The creation stands left of "&& made", so all four are tried even after one fails; a failed
  // slot holds null.
  for (int i = 0; i < 4; ++i) made = (own[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr)) && made;
  own[4] = deletedPrinterEvent(cl->printerName);
  own[5] = OpenEventW(EVENT_ALL_ACCESS, FALSE, kStartStatus);
  if (!own[5]) own[5] = CreateEventW(nullptr, FALSE, FALSE, kStartStatus);
  DWORD cookie = 0;
  if (!made || !own[4] || !own[5]) {
    closeAll(own, 6);
    LM_DropClient(c, cl);
    return 0;
  }
  // A call that fails may still have handed out a cookie, and that registration has to be
  // withdrawn before the events are closed.
  if (api.setNotificationEventExA(manager, 4, kItems, own, &cookie) != 0) {
    if (cookie) api.killNotificationEvent(manager, cookie);
    closeAll(own, 6);
    LM_DropClient(c, cl);
    return 0;
  }
  BYTE port[kPortItemSize];
  WCHAR name[kNameItemSize / 2 + 1];
  DWORD terminate = 0, needed = 0;
  // A change made before the registration may raise no event, so the three items are read once
  // now. A difference sets the thread's own event, and the loop below handles it like a fresh
  // change.
  bool ok = readPort(cl, port);
  if (ok && namesOtherPort(port, c)) SetEvent(own[0]);
  // The buffer is one character longer than the 520 bytes asked for, so after clearing it stays
  // terminated even when the name fills it.
  std::memset(name, 0, sizeof name);
  ok = ok && api.getPrinterStatusW && api.getPrinterStatusW(manager, u"PrinterName", name, kNameItemSize, &needed) == 0;
  if (ok && !equalW(name, cl->printerName)) SetEvent(own[1]);
  ok = ok && readTerminate(cl, &terminate);
  if (ok && terminate) {
    LM_AddState(c, LM_STATE_TERMINATE);
    SetEvent(own[2]);
  }
  if (!ok) {
    api.killNotificationEvent(manager, cookie);
    closeAll(own, 6);
    LM_DropClient(c, cl);
    return 0;
  }
  // True when the client must also leave the port's list; otherwise the thread just gives back its
  // own reference.
  bool release = false;
  DWORD index = 0;
  for (;;) {
    // Built anew each round, because a rename replaces own[4]. If several are signalled, the
    // lowest index is reported, so a port stop comes first. The indexes are not those of own: 3 is
    // own[2], 4 is own[4] and 6 is own[3].
    HANDLE waits[8] = {c->portStopEvent, own[0], own[1], own[2], own[4], own[5], own[3], cl->stopEvent};
    DWORD w = WaitForMultipleObjects(8, waits, FALSE, INFINITE);
    index = w - WAIT_OBJECT_0;
    // WAIT_FAILED is tested together with indexes outside the array, so a failed wait ends the
    // loop instead of spinning.
    if (w == WAIT_FAILED || index >= 8) {
      api.killNotificationEvent(manager, cookie);
      break;
    }
    // The port is stopping, or LM_ReleaseManagerClient has already unlinked this client and
    // signalled it; neither needs a release from here.
    if (index == 0 || index == 7) break;
    if (index == 1) {
      if (!readPort(cl, port)) {
        api.killNotificationEvent(manager, cookie);
        break;
      }
      const DWORD empty[3] = {0, 0, 0};
      // The port's status is cleared on each change of the port item, even when the printer turns
      // out to be still on this port.
      LM_EnterPort(c);
      LM_SetPortStatus(c, empty);
      LM_LeavePort(c);
      if (!namesOtherPort(port, c)) continue;
      release = true;
      break;
    }
    if (index == 2) {
      std::memset(name, 0, sizeof name);
      if (api.getPrinterStatusW(manager, u"PrinterName", name, kNameItemSize, &needed) != 0) {
        api.killNotificationEvent(manager, cookie);
        break;
      }
      if (equalW(name, cl->printerName)) continue;
      LPWSTR renamed = LM_HeapStrDupW(name);
      // Out of memory, the old name stays in use and the thread goes on waiting.
      if (!renamed) continue;
      // Swapped under the lock, because LM_FindManagerClient compares these names while holding
      // it.
      LM_EnterPort(c);
      LM_Free(cl->printerName);
      cl->printerName = renamed;
      LM_LeavePort(c);
      // This event carries the printer's name, so it must follow the rename. If no new one can be
      // made, a deletion would go unnoticed, and the client is released instead.
      CloseHandle(own[4]);
      own[4] = deletedPrinterEvent(renamed);
      if (own[4]) continue;
      release = true;
      break;
    }
    if (index == 3) LM_AddState(c, LM_STATE_TERMINATE);
    if (index == 5) {
      // Closes the manager and clears both copies of the handle, so neither the withdrawal after
      // the loop nor freeClient uses it again. The client is then released.
      LM_EnterPort(c);
      if (cl->manager && api.closeManager) api.closeManager(cl->manager);
      cl->manager = nullptr;
      manager = nullptr;
      LM_LeavePort(c);
      ResetEvent(own[5]);
    }
    if (index == 6) {
      LM_EnterPort(c);
      // The request is noted before the event is set, so a poller that wakes finds it.
      c->pollRequests[LM_POLL_WOKEN] = 1;
      if (c->pollWakeEvent) SetEvent(c->pollWakeEvent);
      LM_LeavePort(c);
      continue;
    }
    release = true;  // 3, 4 and 5
    break;
  }
  if (release) {
    LM_EnterPort(c);
    // The registration is withdrawn before the events are closed, so the manager is not left with
    // closed handles. LM_ReleaseManagerClient then gives up the list's reference, and the drop
    // below the thread's own.
    if (index && manager && cookie) api.killNotificationEvent(manager, cookie);
    closeAll(own, 6);
    LM_ReleaseManagerClient(cl, c);
    LM_LeavePort(c);
  } else {
    closeAll(own, 6);
  }
  LM_DropClient(c, cl);
  return 0;
}

void LM_RetainClient(LM_PortContext* c, LM_ManagerClient* cl) {
  if (!cl) return;
  LM_EnterPort(c);
  ++cl->refs;
  LM_LeavePort(c);
}

// The count changes under the lock, so just one caller sees it reach zero and frees the client.
// The lock belongs to the port, which must therefore outlive its clients.
void LM_DropClient(LM_PortContext* c, LM_ManagerClient* cl) {
  if (!cl) return;
  LM_EnterPort(c);
  bool last = --cl->refs == 0;
  LM_LeavePort(c);
  if (last) freeClient(cl);
}

// The result carries no reference: hold the port lock around the call and the use, as
// LM_SyncManagerClients does, or a release may free it.
LM_ManagerClient* LM_FindManagerClient(LPCWSTR printerName, LM_PortContext* c) {
  if (!printerName || !c) return nullptr;
  LM_EnterPort(c);
  LM_ManagerClient* found = nullptr;
  for (LM_ManagerClient* cl = c->clients; cl && !found; cl = cl->next)
    if (equalW(cl->printerName, printerName)) found = cl;
  LM_LeavePort(c);
  return found;
}

int LM_OpenClientPrinter(LM_ManagerClient* cl) {
  if (!cl) return 0;
  if (!cl->readyEvent) cl->readyEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  BOOL opened = cl->printer || OpenPrinterW(cl->printerName, &cl->printer, nullptr);
  // Set even when the printer could not be opened, so a waiter is not left hanging. A later call
  // tries again, as the printer handle is still null.
  if (cl->readyEvent) SetEvent(cl->readyEvent);
  return opened ? 1 : 0;
}

namespace {

// The printer's "Printer Driver" value of the spooler's registry, where the
// spooler keeps one.
LPWSTR registeredDriver(LPCWSTR printerName) {
  std::u16string key = u"System\\CurrentControlSet\\control\\Print\\Printers\\";
  // A backslash would split the registry path, so a name such as \\srv\Laser is looked up as
  // ",,srv,Laser".
  for (LPCWSTR p = printerName; p && *p; ++p) key.push_back(*p == u'\\' ? u',' : *p);
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return nullptr;
  WCHAR name[261] = {};
  // One character is held back from the size, so the zeroed buffer stays terminated. A longer
  // value fails the query, and LM_GetModelFromDriver then asks the spooler.
  DWORD size = sizeof name - sizeof(WCHAR), type = 0;
  LPWSTR driver = nullptr;
  if (RegQueryValueExW(k, u"Printer Driver", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) == ERROR_SUCCESS &&
      type == REG_SZ)
    driver = LM_HeapStrDupW(name);
  RegCloseKey(k);
  return driver;
}

}  // namespace

// The registry's driver name is preferred. An unknown driver returns 0 and leaves modelMask
// untouched.
int LM_GetModelFromDriver(LPCWSTR printerName, LM_ManagerClient* cl) {
  LPWSTR driver = registeredDriver(printerName);
  if (!driver) driver = driverOf(printerName);
  int known = 0;
  for (const ModelRow& row : kModels)
    if (driver && equalW(driver, row.driver)) {
      cl->modelMask = row.mask;
      known = 1;
    }
  LM_Free(driver);
  return known;
}

// Ends in one of three ways: null if the port or printer does not allow a client, a listed client
// without a manager, or a listed client with its thread started. The returned pointer carries no
// extra reference.
LM_ManagerClient* LM_BindStatusManager(LPCWSTR printerName, LM_PortContext* c, BOOL sendCurrentValues) {
  if (!c || !printerName || LM_IsShare(c) || (LM_ReadState(c) & LM_STATE_TERMINATE)) return nullptr;
  LPWSTR driver = driverOf(printerName);
  if (!driver) return nullptr;  // no such printer
  LM_Free(driver);
  auto* cl = static_cast<LM_ManagerClient*>(LM_Alloc(sizeof(LM_ManagerClient)));
  if (!cl) return nullptr;
  // This reference belongs to the port's list. Other fields are read later without being set here,
  // so the block must come zeroed from LM_Alloc.
  cl->refs = 1;
  cl->printerName = LM_HeapStrDupW(printerName);
  if (!cl->printerName) {
    LM_Free(cl);
    return nullptr;
  }
  LM_GetModelFromDriver(printerName, cl);
  if (LM_IsManagedPrinter(printerName) && (cl->module = LoadLibraryW(kLibrary))) bindEntries(cl, 12);
  LM_EnterPort(c);
  // Without a manager the client still joins the list, which lets LM_RebindStatusManager try again
  // later.
  if (!managerOpened(cl)) {
    unloadLibrary(cl);
    append(c, cl);
    LM_OpenClientPrinter(cl);
    LM_LeavePort(c);
    return cl;
  }
  if (!managerFitsPort(c, cl)) {
    // The client was not yet listed, so it is freed directly instead of released.
    LM_LeavePort(c);
    freeClient(cl);
    return nullptr;
  }
  append(c, cl);
  LM_OpenClientPrinter(cl);
  // The port lock is still held, and the new thread takes it as one of its first steps, so it
  // cannot act on the client before the binding is complete.
  startManaged(c, cl, sendCurrentValues != FALSE);
  LM_LeavePort(c);
  return cl;
}

int LM_RebindStatusManager(LM_PortContext* c) {
  if (!c || LM_IsShare(c)) return 0;
  LM_EnterPort(c);
  // The next client is fetched first, because a release may free this one. The state is read each
  // round, since a manager may ask to terminate during the loop.
  for (LM_ManagerClient* cl = c->clients, *next; cl && !(LM_ReadState(c) & LM_STATE_TERMINATE); cl = next) {
    next = cl->next;
    if (cl->manager) continue;
    if (!cl->module) {
      if (!LM_IsManagedPrinter(cl->printerName) || !(cl->module = LoadLibraryW(kLibrary))) continue;
      bindEntries(cl, 10);
    }
    // The library stays loaded, so the next attempt just opens the manager.
    if (!managerOpened(cl)) continue;
    LM_SetErrorVariables(c, 0);
    LM_SetPanelVariables(c, 0);
    if (!managerFitsPort(c, cl)) {
      LM_ReleaseManagerClient(cl, c);
      continue;
    }
    startManaged(c, cl, true);
  }
  LM_LeavePort(c);
  return 1;
}

// Unlinks the client and drops the list's reference. A client no longer on the list gives 0, so
// when the thread and another caller both release it, that reference is dropped once.
int LM_ReleaseManagerClient(LM_ManagerClient* client, LM_PortContext* c) {
  if (!client || !c) return 0;
  LM_EnterPort(c);
  LM_ManagerClient** link = &c->clients;
  while (*link && *link != client) link = &(*link)->next;
  if (!*link) {
    LM_LeavePort(c);
    return 0;
  }
  *link = client->next;
  client->next = nullptr;
  client->released = 1;
  if (c->currentClient == client) c->currentClient = nullptr;
  // Wakes the notification thread, which then gives back its own reference.
  if (client->stopEvent) SetEvent(client->stopEvent);
  LM_PublishPortStatus(c, client, nullptr);
  LM_LeavePort(c);
  // Comes last, as it may free the client that the publication above still uses.
  LM_DropClient(c, client);
  return 1;
}

// Brings the clients in line with the spooler by marking: each printer found on the port marks its
// client, binding one if needed, and clients left unmarked are released. If the printers cannot be
// listed, the clients stay as they are.
int LM_SyncManagerClients(LM_PortContext* c) {
  if (!c) return 0;
  LM_PortPrinter* printers = nullptr;
  LM_EnterPort(c);  // the port's printer name may change under it
  if (!LM_FindPrinterForPort(c, &printers)) {
    LM_LeavePort(c);
    return 1;
  }
  for (const LM_PortPrinter* p = printers; p; p = p->next) {
    LPCWSTR name = p->info->pPrinterName;
    if (!name) continue;
    bool bidi = (p->info->Attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI) != 0;
    LM_ManagerClient* cl = LM_FindManagerClient(name, c);
    if (!cl) cl = LM_BindStatusManager(name, c, bidi);
    if (!cl) continue;
    if (bidi) cl->flags &= ~LM_CLIENT_MUTED;
    else cl->flags |= LM_CLIENT_MUTED;
    cl->flags |= LM_CLIENT_SEEN;
  }
  for (LM_ManagerClient* cl = c->clients, *next; cl; cl = next) {
    next = cl->next;
    if (!(cl->flags & LM_CLIENT_SEEN)) LM_ReleaseManagerClient(cl, c);
  }
  bool named = false;
  for (LM_ManagerClient* cl = c->clients; cl; cl = cl->next) {
    // The mark is cleared here, or the next run would keep clients whose printers have gone.
    cl->flags &= ~LM_CLIENT_SEEN;
    named = named || equalW(cl->printerName, c->printerName);
  }
  if (c->clients && !named) {
    // The copy is made before the old name is freed, so a failed allocation keeps the old one.
    if (LPWSTR copy = LM_HeapStrDupW(c->clients->printerName)) {
      LM_Free(c->printerName);
      c->printerName = copy;
    }
  }
  LM_LeavePort(c);
  LM_FreePortPrinters(printers);
  return 1;
}

int LM_StartNotificationThread(LM_PortContext* c, LM_ManagerClient* cl) {
  auto* start = static_cast<ThreadStart*>(LM_Alloc(sizeof(ThreadStart)));
  auto* link = static_cast<LM_ThreadLink*>(LM_Alloc(sizeof(LM_ThreadLink)));
  if (!start || !link) {
    LM_Free(start);
    LM_Free(link);
    return 1;
  }
  start->port = c;
  start->client = cl;
  LM_EnterPort(c);
  // Taken on behalf of the thread before it exists, and given back below if it cannot be created.
  ++cl->refs;
  // Threads that have ended give their place.
  for (LM_ThreadLink** at = &c->notifyThreads; *at;) {
    DWORD code = 0;
    // The thread returns 0 on each path, so its exit code cannot be mistaken for STILL_ACTIVE.
    if (GetExitCodeThread((*at)->thread, &code) && code != STILL_ACTIVE) {
      LM_ThreadLink* done = *at;
      *at = done->next;
      CloseHandle(done->thread);
      LM_Free(done);
    } else {
      at = &(*at)->next;
    }
  }
  // Created suspended, so its link is on the list before it runs.
  link->thread = CreateThread(nullptr, 0x4000, LM_NotificationThread, start, CREATE_SUSPENDED, &cl->threadId);
  if (!link->thread) {
    --cl->refs;
    LM_LeavePort(c);
    LM_Free(start);
    LM_Free(link);
    return 1;
  }
  link->next = c->notifyThreads;
  c->notifyThreads = link;
  ResumeThread(link->thread);
  LM_LeavePort(c);
  return 1;
}

void LM_ReleaseAllClients(LM_PortContext* c) {
  LM_EnterPort(c);
  while (c->clients) LM_ReleaseManagerClient(c->clients, c);
  // The list is detached under the lock, but the waiting happens outside it, because the threads
  // need the lock to finish. The caller must not hold it either, and a notification thread must
  // not call this, as it would wait for itself.
  LM_ThreadLink* threads = c->notifyThreads;
  c->notifyThreads = nullptr;
  LM_LeavePort(c);
  while (threads) {
    WaitForSingleObject(threads->thread, INFINITE);
    CloseHandle(threads->thread);
    LM_ThreadLink* next = threads->next;
    LM_Free(threads);
    threads = next;
  }
}

// Lists the subkeys that have a "Status Variables" key of their own. If memory runs out, the names
// gathered so far are kept and the result is still 1.
int LM_ListManagedPrinters(LM_NameList* out) {
  if (!out) return 0;
  out->names = nullptr;
  out->count = 0;
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPrintersKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  for (DWORD i = 0;; ++i) {
    WCHAR name[257];
    DWORD chars = 257;
    if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY sub;
    WCHAR path[300] = {};
    std::memcpy(path, name, chars * sizeof(WCHAR));
    // 17 characters and the terminator. A registry key name has at most 255 characters, so the
    // path needs no more than 273 of its 300.
    std::memcpy(path + chars, u"\\Status Variables", 18 * sizeof(WCHAR));
    if (RegOpenKeyExW(key, path, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    RegCloseKey(sub);
    auto* grown = static_cast<LPWSTR*>(LM_Alloc((out->count + 1) * sizeof(LPWSTR)));
    LPWSTR copy = LM_HeapStrDupW(name);
    if (!grown || !copy) {
      LM_Free(grown);
      LM_Free(copy);
      break;
    }
    if (out->count) std::memcpy(grown, out->names, out->count * sizeof(LPWSTR));
    // Frees just the old array; its strings now belong to the grown one.
    LM_Free(out->names);
    out->names = grown;
    out->names[out->count++] = copy;
  }
  RegCloseKey(key);
  return 1;
}

void LM_FreeNameList(LM_NameList* list) {
  if (!list) return;
  for (DWORD i = 0; i < list->count; ++i) LM_Free(list->names[i]);
  LM_Free(list->names);
  list->names = nullptr;
  list->count = 0;
}

// The listed names are compared with the printer's driver, not its own name. A leading "KT " is
// optional: driver "KT Foo" matches an entry "Foo" or "KT Foo".
int LM_IsManagedPrinter(LPCWSTR printerName) {
  LM_NameList list{};
  LM_ListManagedPrinters(&list);
  int watched = 0;
  if (list.count) {
    if (LPWSTR driver = driverOf(printerName)) {
      LPCWSTR bare = std::u16string_view(driver).starts_with(u"KT ") ? driver + 3 : driver;
      for (DWORD i = 0; i < list.count; ++i)
        if (equalW(bare, list.names[i]) || equalW(driver, list.names[i])) watched = 1;
      LM_Free(driver);
    }
  }
  LM_FreeNameList(&list);
  return watched;
}

namespace {

// A printer's PRINTER_INFO_2 and its driver's DRIVER_INFO_3, on the monitor's heap.
struct PrinterBlocks {
  // A nonzero infoSize marks a printer block that was really filled; the pointer alone does not.
  PRINTER_INFO_2W* info = nullptr;
  DWORD infoSize = 0;
  DRIVER_INFO_3W* driver = nullptr;
};

// Clears the pointers as well, so a repeated call finds nothing left to free.
void freeBlocks(PrinterBlocks* b) {
  LM_Free(b->info);
  LM_Free(b->driver);
  *b = {};
}

// True when both blocks were read; the printer block alone may be there.
bool readBlocks(LPCWSTR printerName, PrinterBlocks* b) {
  *b = {};
  HANDLE h = nullptr;
  if (!printerName || !OpenPrinterW(printerName, &h, nullptr)) return false;
  DWORD needed = 0, driverNeeded = 0;
  GetPrinterW(h, 2, nullptr, 0, &needed);
  if (needed) {
    b->info = static_cast<PRINTER_INFO_2W*>(LM_Alloc(needed));
    if (b->info && GetPrinterW(h, 2, reinterpret_cast<BYTE*>(b->info), needed, &needed)) {
      b->infoSize = needed;
      GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &driverNeeded);
      if (driverNeeded) {
        b->driver = static_cast<DRIVER_INFO_3W*>(LM_Alloc(driverNeeded));
        if (b->driver &&
            !GetPrinterDriverW(h, nullptr, 3, reinterpret_cast<BYTE*>(b->driver), driverNeeded, &driverNeeded)) {
          LM_Free(b->driver);
          b->driver = nullptr;
        }
      }
    }
  }
  ClosePrinter(h);
  // Drops a block that was allocated but could not be filled.
  if (!b->infoSize) freeBlocks(b);
  return b->infoSize && b->driver;
}

bool hasText(LPCWSTR s) { return s && *s; }

// "\\server\share": printers of a printer share, not of this port.
bool isShareName(LPCWSTR name) {
  // "\\srv\p" is a share name; "\\srv", "\\srv\" and "\\srv\a\b" are not.
  if (!name || name[0] != u'\\' || name[1] != u'\\') return false;
  std::u16string_view rest(name + 2);
  size_t slash = rest.find(u'\\');
  if (slash == 0 || slash == rest.npos) return false;
  std::u16string_view share = rest.substr(slash + 1);
  return !share.empty() && share.find(u'\\') == share.npos;
}

// Hands a printer's block over to the list's end.
bool appendPrinter(LM_PortPrinter*** tail, PrinterBlocks* b) {
  // On success the list owns the printer block and the caller's pointer is null, so its freeBlocks
  // frees just the driver block. On failure the caller still owns both.
  auto* p = static_cast<LM_PortPrinter*>(LM_Alloc(sizeof(LM_PortPrinter)));
  if (!p) return false;
  p->info = b->info;
  p->infoSize = b->infoSize;
  p->reserved = 0;
  p->next = nullptr;
  b->info = nullptr;
  **tail = p;
  *tail = &p->next;
  return true;
}

}  // namespace

// Collects the printers on this port, its own printer first. No printers at all is a success with
// an empty list; 0 means bad arguments, no memory or a failed enumeration.
int LM_FindPrinterForPort(LM_PortContext* c, LM_PortPrinter** out) {
  if (!c || !out) return 0;
  *out = nullptr;
  DWORD needed = 0, returned = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 5, nullptr, 0, &needed, &returned);
  if (!needed) return 1;
  auto* buffer = static_cast<BYTE*>(LM_Alloc(needed));
  if (!buffer) return 0;
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 5, buffer, needed, &needed, &returned)) {
    LM_Free(buffer);
    return 0;
  }
  const auto* enumerated = reinterpret_cast<const PRINTER_INFO_5W*>(buffer);
  LM_PortPrinter** tail = out;

  // The port's own printer's driver names the monitor its printers must share.
  DWORD own = returned;
  for (DWORD i = 0; i < returned && own == returned; ++i)
    if (equalW(enumerated[i].pPrinterName, c->printerName)) own = i;
  PrinterBlocks ownBlocks;
  bool ownRead = own < returned && readBlocks(enumerated[own].pPrinterName, &ownBlocks);
  // If the port's own printer is missing or its driver names no monitor, LM_MONITOR_NAME is the
  // reference.
  LPWSTR reference = LM_HeapStrDupW(ownRead && hasText(ownBlocks.driver->pMonitorName)
                                        ? ownBlocks.driver->pMonitorName
                                        : LM_MONITOR_NAME);
  // The port's own printer needs only its printer block.
  if (ownBlocks.info && hasText(ownBlocks.info->pPrintProcessor) && equalW(ownBlocks.info->pPortName, c->portName))
    appendPrinter(&tail, &ownBlocks);
  freeBlocks(&ownBlocks);

  for (DWORD i = 0; i < returned && reference; ++i) {
    // The port's own printer was dealt with above and must not be listed twice.
    if (i == own || isShareName(enumerated[i].pPortName)) continue;
    PrinterBlocks b;
    if (!readBlocks(enumerated[i].pPrinterName, &b)) {
      freeBlocks(&b);
      continue;
    }
    // The driver block can be used without a check, since readBlocks succeeded just above.
    if (equalW(b.info->pPortName, c->portName) && hasText(b.info->pPrintProcessor) &&
        hasText(b.info->pDriverName) && equalW(b.driver->pMonitorName, reference))
      appendPrinter(&tail, &b);
    freeBlocks(&b);
  }
  LM_Free(reference);
  LM_Free(buffer);
  return 1;
}

// The strings lie inside the info block, so names taken from the list must be copied before this
// call.
void LM_FreePortPrinters(LM_PortPrinter* list) {
  while (list) {
    LM_PortPrinter* next = list->next;
    LM_Free(list->info);
    LM_Free(list);
    list = next;
  }
}
