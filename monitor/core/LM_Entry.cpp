// Monitor entry: process attach, InitializePrintMonitor2, OpenPortEx,
// ClosePort and Shutdown, and the port contexts they make and destroy.
#include <cstring>
#include <string_view>

#include "monitor/client/LM_ManagerClient.h"
#include "monitor/core/LM_Monitor.h"
#include "monitor/tcp/LM_Tcp.h"
#include "platform/winsock.h"
#include "monitor/io/LM_PortIo.h"
#include "monitor/job/LM_JobRoad.h"
#include "monitor/job/LM_PrinterData.h"
#include "monitor/job/LM_JobWrap.h"
#include "monitor/reply/LM_ReplyParser.h"
#include "monitor/status/LM_Deliver.h"
#include "monitor/status/LM_Publish.h"
#include "monitor/status/LM_StatusVariables.h"
#include "platform/wininfo.h"
#include "platform/winload.h"
#include "platform/winmem.h"
#include "platform/winreg.h"

namespace {

// Gives the spooler its table of entry points and manages the life of each open port.
// InitializePrintMonitor2 sets up the process state and returns the table; LM_OpenPortEx then
// builds a context, links it into the process-wide list and hands its address out as the port
// handle. LM_ClosePort stops the port's activity step by step, publishes a last status and
// destroys the context. The global critical section guards the list, so creating, finding by name
// and destroying a context need it held, while a port's own critical section covers work on that
// one port.
constexpr char16_t kRefusedPort[] = u"NExx:";
constexpr char16_t kPortModeKey[] = u"SOFTWARE\\Quillon\\Trayline\\Printers";

// The MONITOR2 slots in order; null slots are calls the monitor leaves to
// the port monitor or does not offer.
const MONITOR2 kTable = {
    sizeof(MONITOR2),
    nullptr,                    // pfnEnumPorts
    nullptr,                    // pfnOpenPort
    LM_OpenPortEx,
    LM_StartDocPort,
    LM_WritePort,
    LM_ReadPort,
    LM_EndDocPort,
    LM_ClosePort,
    nullptr,                    // pfnAddPort
    nullptr,                    // pfnAddPortEx
    nullptr,                    // pfnConfigurePort
    nullptr,                    // pfnDeletePort
    LM_GetPrinterDataFromPort,
    nullptr,                    // pfnSetPortTimeOuts
    nullptr,                    // pfnXcvOpenPort
    nullptr,                    // pfnXcvDataPort
    nullptr,                    // pfnXcvClosePort
    LM_Shutdown,
    nullptr,                    // pfnSendRecvBidiDataFromPort
};

BOOL fail(DWORD e) {
  SetLastError(e);
  return FALSE;
}

// Moves the head on before freeing each node, so the list does not point at a freed one; the tail
// is cleared because it would still name the last.
void freeJobNodes(LM_PortContext* c) {
  while (LM_JobNode* node = c->jobNodeHead) {
    c->jobNodeHead = node->next;
    LM_FreeJobNode(c, node);
  }
  c->jobNodeTail = nullptr;
}

void freeJobRecords(LM_PortContext* c) {
  LM_FreeJobRecords(c);
  LM_Free(c->jobRecords);
  c->jobRecords = nullptr;
}

}  // namespace

const MONITOR2& LM_Table() { return kTable; }

// Both DllMain and InitializePrintMonitor2 call this, so the started flag makes a second call do
// nothing.
void LM_ProcessAttach() {
  LM_Process& s = LM_State();
  if (s.started) return;
  s.heap = HeapCreate(0, 0x8000, 0);
  InitializeCriticalSection(&s.globalLock);
  WSADATA wsa;
  // A failed WSAStartup does not stop the attach; the result is kept so that detach calls
  // WSACleanup only for a start that succeeded.
  s.winsock = WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
  s.started = true;
}

void LM_ProcessDetach() {
  LM_Process& s = LM_State();
  if (!s.started) return;
  DeleteCriticalSection(&s.globalLock);
  if (s.winsock) WSACleanup();
  s.winsock = false;
  // Destroying the heap releases every block still allocated from it, port contexts included, so
  // the list head is simply set to null afterwards.
  if (s.heap) HeapDestroy(s.heap);
  s.heap = nullptr;
  s.ports = nullptr;
  s.init = nullptr;
  s.started = false;
}

TAVO_EXPORT BOOL WINAPI DllMain(HMODULE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) LM_ProcessAttach();
  if (reason == DLL_PROCESS_DETACH) LM_ProcessDetach();
  return TRUE;
}

TAVO_EXPORT LPMONITOR2 InitializePrintMonitor2(MONITORINIT* init, PHANDLE monitor) {
  if (!init || !init->hSpooler || !init->hckRegistryRoot || !init->pMonitorReg || !monitor) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The private heap must exist before the handle below can be allocated from it.
  LM_ProcessAttach();
  auto* handle = static_cast<LM_MonitorHandle*>(LM_Alloc(sizeof(LM_MonitorHandle)));
  if (!handle) return nullptr;
  handle->init = init;
  LM_State().init = init;
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (GetVersionExW(&v)) {
    LM_State().osMajor = v.dwMajorVersion;
    LM_State().osMinor = v.dwMinorVersion;
  }
  // The two masks differ in one bit, 0x1000, which is included only on XP or later.
  LM_State().jobStatusMask = LM_IsXpOrLater() ? 0x1195 : 0x195;
  *monitor = handle;
  return const_cast<MONITOR2*>(&kTable);
}

void LM_Shutdown(HANDLE monitor) {
  // The shared init pointer is cleared only if it still belongs to this handle; a later
  // InitializePrintMonitor2 with another init keeps its own.
  if (monitor && LM_State().init == static_cast<LM_MonitorHandle*>(monitor)->init) LM_State().init = nullptr;
  LM_Free(monitor);
}

LM_PortContext* LM_FindPortByName(LM_PortContext* first, LPCWSTR name) {
  if (!name) return nullptr;
  for (LM_PortContext* c = first; c; c = c->next)
    if (LM_EqualNoCaseW(c->portName, name)) return c;
  return nullptr;
}

// Compares addresses and never reads through the handle, so an unknown or stale value gives null.
LM_PortContext* LM_FindPortByHandle(HANDLE port) {
  LM_EnterPort(nullptr);
  LM_PortContext* found = nullptr;
  for (LM_PortContext* c = LM_State().ports; c; c = c->next)
    if (c == port) found = c;
  LM_LeavePort(nullptr);
  return found;
}

LM_PortContext* LM_CreatePortContext(LPCWSTR portName, LPCWSTR printerName) {
  size_t nameChars = LM_StrLenW(portName);
  // The name sits in the block's tail: for "USB001" the size is the offset of portNameText plus 7
  // characters of 2 bytes, 14 bytes. The copy below leaves out the NUL, which the zero-filled
  // block supplies.
  size_t size = offsetof(LM_PortContext, portNameText) + (nameChars + 1) * sizeof(WCHAR);
  auto* c = static_cast<LM_PortContext*>(LM_Alloc(size));
  if (!c) return nullptr;
  c->portMonitor.cbSize = sizeof(MONITOR2);
  std::memcpy(c->portNameText, portName, nameChars * sizeof(WCHAR));
  c->portName = c->portNameText;
  c->recordSize = static_cast<DWORD>(size);
  c->signature = LM_PORT_SIGNATURE;
  if (printerName && *printerName) c->printerName = LM_HeapStrDupW(printerName);
  c->portMutex = CreateMutexW(nullptr, FALSE, nullptr);
  c->portStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  c->stalledWriteTick = 0xFFFFFFFFu;
  c->portLock = static_cast<CRITICAL_SECTION*>(LM_Alloc(sizeof(CRITICAL_SECTION)));
  c->pollEndEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  c->statusVariables = LM_CopyStatusTemplate();
  c->jobRecords = LM_Alloc(sizeof(LM_JobRecordQueue));
  c->parser = LM_CreateReplyParser();
  // All allocations are checked together. The zero-filled block leaves failed members null, so the
  // clean-up closes only the handles that exist.
  if (!c->portMutex || !c->portStopEvent || !c->portLock || !c->pollEndEvent || !c->statusVariables ||
      !c->jobRecords || !c->parser) {
    LM_FreeReplyParser(c->parser);
    if (c->portMutex) CloseHandle(c->portMutex);
    if (c->portStopEvent) CloseHandle(c->portStopEvent);
    if (c->pollEndEvent) CloseHandle(c->pollEndEvent);
    LM_FreeStatusTable(c->statusVariables);
    LM_Free(c->jobRecords);
    LM_Free(c->portLock);
    LM_Free(c->printerName);
    LM_Free(c);
    return nullptr;
  }
  // Initialised only after the check above, so the failure path can free the memory without
  // deleting a critical section.
  InitializeCriticalSection(c->portLock);
  LM_ClearJobLanguage(c);
  LM_PortContext** tail = &LM_State().ports;
  while (*tail) tail = &(*tail)->next;
  *tail = c;
  // The printer's state is unconfirmed until its model is known.
  LM_SetErrorVariables(c, 0);
  LM_SetJobStatusValue(c);
  LM_SetPanelVariables(c, 0);
  return c;
}

// Returns 0 and frees nothing when the context is not in the list. Otherwise it is unlinked first,
// so lookups no longer find it while its parts are torn down.
int LM_DestroyPortContext(LM_PortContext* c) {
  LM_PortContext** link = &LM_State().ports;
  while (*link && *link != c) link = &(*link)->next;
  if (!*link) return 0;
  *link = c->next;
  // Every client goes and every notification thread has ended before the
  // record they use is freed.
  LM_ReleaseAllClients(c);
  LM_TcpClose(static_cast<LM_TcpSocket*>(c->settingsLink));
  c->settingsLink = nullptr;
  LM_Free(c->printerName);
  CloseHandle(c->portMutex);
  CloseHandle(c->portStopEvent);
  // If polling is still marked alive, its run flag is cleared and it gets 4010 ms to end before
  // the buffers below are freed.
  if (LM_ReadState(c) & LM_STATE_POLL_ALIVE) {
    LM_ClearState(c, LM_STATE_POLL_RUN);
    Sleep(4010);
  }
  LM_CopyDocInfoFree(c->docInfo);
  freeJobNodes(c);  // abandoned by ClosePort's wait; nobody reports them any more
  freeJobRecords(c);
  LM_FreeStatusTable(c->statusVariables);
  c->statusVariables = nullptr;
  LM_FreeReplyParser(c->parser);
  c->parser = nullptr;
  LM_Free(c->heldData);
  LM_Free(c->partialReply);
  DeleteCriticalSection(c->portLock);
  LM_Free(c->portLock);
  CloseHandle(c->pollEndEvent);
  c->signature = 0;
  LM_Free(c);
  return 1;
}

BOOL LM_OpenPortEx(HANDLE monitor, HANDLE portMonitor, LPWSTR portName, LPWSTR printerName, PHANDLE port,
                   MONITOR2* portMonitorTable) {
  if (!monitor || !portName || !port || !portMonitorTable || !portMonitorTable->pfnOpenPort)
    return fail(ERROR_INVALID_PARAMETER);
  // An exact, case-sensitive comparison in which the x's are literal: "NExx:" is refused, "NE01:"
  // is not.
  if (std::u16string_view(portName) == kRefusedPort) return fail(ERROR_INVALID_PRINT_MONITOR);
  // Held until the open has finished, so two opens of one name cannot both pass the duplicate
  // check.
  LM_EnterPort(nullptr);
  if (LM_FindPortByName(LM_State().ports, portName)) {
    LM_LeavePort(nullptr);
    return fail(ERROR_BUSY);
  }
  LM_PortContext* c = LM_CreatePortContext(portName, printerName);
  if (!c) {
    LM_LeavePort(nullptr);
    return fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (!portMonitorTable->pfnOpenPort(portMonitor, portName, &c->portHandle)) {
    // Saved before the clean-up, whose own calls may overwrite the last error.
    DWORD e = GetLastError();
    LM_DestroyPortContext(c);
    LM_LeavePort(nullptr);
    return fail(e);
  }
  *port = c;
  // Copies no more than the port monitor's table declares. With a shorter table the remaining
  // slots stay null from the zero-filled block, which is why LM_ClosePort tests pfnClosePort
  // before calling it.
  std::memcpy(&c->portMonitor, portMonitorTable,
              portMonitorTable->cbSize && portMonitorTable->cbSize < sizeof(MONITOR2) ? portMonitorTable->cbSize
                                                                                      : sizeof(MONITOR2));
  // The copy has just overwritten cbSize with the port monitor's value, so it is set again.
  c->portMonitor.cbSize = sizeof(MONITOR2);
  LM_ClassifyPort(c);
  LM_SetPrinterExtStatus(c);
  LM_SetPrinterStatusBits(c, 1);
  LM_LeavePort(nullptr);
  return TRUE;
}

BOOL LM_ClosePort(HANDLE port) {
  if (!port) return fail(ERROR_INVALID_PARAMETER);
  LM_PortContext* c = LM_FindPortByHandle(port);
  if (!c) return TRUE;
  LM_AddState(c, LM_STATE_CLOSING);
  // Waits up to 120 seconds for the job nodes to go, looking once a second. The unsigned
  // subtraction survives a tick wrap: from 0xFFFFFF00 to 0x100 gives 0x200, 512 ms.
  DWORD start = GetTickCount();
  while (c->jobNodeHead && GetTickCount() - start < 120000) Sleep(1000);
  if (LM_ReadState(c) & LM_STATE_POLL_ALIVE) {
    // The run flag is cleared before the wake event is set, so a woken poll thread finds it
    // already off. The loop below then waits for pollWakeEvent to become null.
    LM_ClearState(c, LM_STATE_POLL_RUN);
    LM_EnterPort(c);
    if (c->pollWakeEvent) SetEvent(c->pollWakeEvent);
    LM_LeavePort(c);
    while (__atomic_load_n(&c->pollWakeEvent, __ATOMIC_SEQ_CST)) Sleep(500);
  }
  SetEvent(c->portStopEvent);
  LM_EnterPort(c);
  if (c->portMonitor.pfnClosePort) c->portMonitor.pfnClosePort(c->portHandle);
  LM_LeavePort(c);
  LM_SyncManagerClients(c);
  LM_EnterPort(c);
  LM_StorePrinterStatus(c, 0, 0x1000, 0);
  LM_DeliverChanges(c);
  LM_SetErrorVariables(c, 0);
  LM_SetPanelVariables(c, 0);
  // Without kind flags LM_IsBidi and the similar tests answer false from here on, including during
  // the last extended status update.
  c->kind = 0;
  LM_SetPrinterExtStatus(c);
  LM_LeavePort(c);
  Sleep(300);
  // The port's own critical section must have been left by now, because LM_DestroyPortContext
  // deletes it.
  LM_EnterPort(nullptr);
  LM_DestroyPortContext(c);
  LM_LeavePort(nullptr);
  return TRUE;
}

// Returns 1 when it sets portMode and 0 when it keeps the present one. A registry value of 3 gives
// mode 3; a missing or zero value turns mode 0 into 1 but leaves an earlier 3 alone.
int LM_ReadPortMode(LM_PortContext* c) {
  HKEY key;
  DWORD value = 0, size = sizeof value, type = 0;
  bool read = false;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPortModeKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    // Only a four-byte REG_DWORD counts as read; another type or size is treated like a missing
    // value.
    read = RegQueryValueExW(key, u"MyPortMode", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
               ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof value;
    RegCloseKey(key);
  }
  if (read && value) {
    c->portMode = static_cast<LONG>(value);
    return 1;
  }
  if (c->portMode == 0) {
    c->portMode = 1;
    return 1;
  }
  return 0;
}
