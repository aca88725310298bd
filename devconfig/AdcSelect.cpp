// The selection flow: the printer behind the spooler port first, the search
// wizard when that gives nothing; and the work the tasks' workers do.
#include <cstring>

#include "devconfig/AdcProgressTask.h"
#include "platform/winnls.h"

namespace {

constexpr DWORD kCommunitySize = 33;

// The port-address library's result as an address kind; 0: no address.
DWORD KindOfPortResult(LONG r) {
  // The two numberings do not run in parallel: result 2 becomes kind 4 while result 3 stays 3.
  // Negative and unknown results give 0.
  switch (r) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    case 3: return 3;
    default: return 0;
  }
}

// Retrieves without an owner window and asks for no failure message, because the callers still
// have another way to go. The task is settled whatever the outcome, since its worker may outlast
// the dialog.
bool RunRetrieval(AdcDevice* d, const char* address, DWORD kind) {
  auto* task = new (std::nothrow) AdcRetrieveTask(d, address, kind);
  if (!task) {
    AdcErrorMessage(&d->resources, nullptr, ADC_IDS_NO_MEMORY);
    d->result = ADC_NO_MEMORY;
    return false;
  }
  bool ok = task->RunWithMessage(nullptr, -1);
  AdcDevice_Settle(d, task);
  return ok;
}

// Returns 0 when the printer was retrieved, 1 to go on to the wizard, or ADC_NO_TRANSPORT to end
// the selection. The kind found first only shows that some transport exists; the one used for the
// retrieval comes from the port.
LONG SelectByPort(AdcDevice* d) {
  DWORD kind = d->discovery.TransportAvailable(1) ? 1 : d->discovery.TransportAvailable(2) ? 2 : 0;
  if (!kind) {
    AdcErrorMessage(&d->resources, nullptr, ADC_IDS_NO_NETWORK);
    d->result = ADC_NO_TRANSPORT;
    return ADC_NO_TRANSPORT;
  }
  char address[48] = {};
  DWORD portKind = KindOfPortResult(d->portAddress.GetAddressFromPort(d->portName, address));
  address[sizeof address - 1] = 0;
  if (!portKind) return 1;
  return RunRetrieval(d, address, portKind) ? 0 : 1;
}

int Dots(const char* text) {
  int n = 0;
  for (; *text; ++text) n += *text == '.';
  return n;
}

// The mode 2 way, over TCP/IP alone: first the address behind the port, then ewsTryAddress if it
// contains three dots. Its results mean the same as those of SelectByPort.
LONG SelectByIpPort(AdcDevice* d) {
  if (!d->discovery.TransportAvailable(1)) {
    AdcErrorMessage(&d->resources, nullptr, ADC_IDS_NO_STATUS);
    d->result = ADC_NO_TRANSPORT;
    return ADC_NO_TRANSPORT;
  }
  char address[48] = {};
  LONG r = d->portAddress.GetIpAddressFromPort(d->portName, address);
  address[sizeof address - 1] = 0;
  // Unlike in SelectByPort, results 0 to 3 all lead to a retrieval with kind 1.
  if (r >= 0 && r <= 3 && RunRetrieval(d, address, 1)) return 0;
  if (Dots(d->ewsTryAddress) == 3 && AdcDevice_RetrieveByAddress(d, nullptr, d->ewsTryAddress, 1, -1)) return 0;
  return 1;
}

void CloseHandleOf(AdcDevice* d, void* handle) {
  if (handle) d->discovery.UnInit(handle);
}

}  // namespace

// port may be null and then counts as empty. A mode other than 1 or 2 fails before the discovery
// library is loaded.
LONG AdcDevice_SelectDevice(AdcDevice* d, HWND owner, const char* port, const char* printer, const char* model) {
  AdcCopyText(d->portName, sizeof d->portName, port ? port : "");
  AdcCopyText(d->printerName, sizeof d->printerName, printer);
  AdcCopyText(d->modelFilter, sizeof d->modelFilter, model);
  if ((d->mode != 1 && d->mode != 2) || !d->discovery.Load()) {
    AdcErrorMessage(&d->resources, nullptr, ADC_IDS_INTERNAL);
    d->result = ADC_FAILED;
    return ADC_FAILED;
  }
  LONG r = d->mode == 1 ? SelectByPort(d) : SelectByIpPort(d);
  // Only 1 leads on to the wizard; success and a missing transport are final.
  if (r != 1) return r;
  INT_PTR sheet = AdcSearchWizard_Run(d, owner);
  if (sheet < 0) return d->result ? static_cast<LONG>(d->result) : ADC_FAILED;
  // A wizard left without a printer is no success.
  EnterCriticalSection(&d->lock);
  // Read under the lock, because a worker left over from a timed-out task can still replace the
  // handle.
  bool have = d->retrieved != nullptr && d->result == ADC_OK;
  LeaveCriticalSection(&d->lock);
  return sheet > 0 && have ? ADC_OK : ADC_CANCELLED;
}

// Like RunRetrieval, but with an owner window and a failure message chosen by the caller, where -1
// means none. It waits until the progress dialog has ended.
bool AdcDevice_RetrieveByAddress(AdcDevice* d, HWND owner, const char* address, DWORD kind, int failureMessage) {
  auto* task = new (std::nothrow) AdcRetrieveTask(d, address, kind);
  if (!task) {
    AdcErrorMessage(&d->resources, owner, ADC_IDS_NO_MEMORY);
    d->result = ADC_NO_MEMORY;
    return false;
  }
  bool ok = task->RunWithMessage(owner, failureMessage);
  AdcDevice_Settle(d, task);
  return ok;
}

LONG AdcDevice_RetrieveInfo(AdcDevice* d, AdcProgressTask* task, const char* address, DWORD kind) {
  EnterCriticalSection(&d->lock);
  // The old handle is taken out under the lock and closed outside it, so other threads find null
  // instead of a handle being closed. A failed retrieval therefore leaves the device without a
  // printer.
  void* old = d->retrieved;
  d->retrieved = nullptr;
  LeaveCriticalSection(&d->lock);
  CloseHandleOf(d, old);
  void* h = nullptr;
  if (d->discovery.Init(&h) != 0 || !h) return ADC_TASK_FAILED;
  if (d->communityGiven) {
    // The size is passed by address, so each call gets a fresh variable in place of the shared
    // constant.
    DWORD size = kCommunitySize;
    if (d->discovery.CommandString(h, "CmdSetCommunityGetOption", AdcDevice_Community(d), &size) != 0) {
      CloseHandleOf(d, h);
      return ADC_TASK_UNSUPPORTED;
    }
  }
  LONG r = d->discovery.InitDevice(h, address, kind, d->retrievalTimeoutMs, d->retrievalRetries);
  if (r == 0) {
    if (!d->discovery.IsSupportedOid(h, d->modelFilter)) {
      CloseHandleOf(d, h);
      return ADC_TASK_UNSUPPORTED;
    }
    if (d->mode == 1) r = d->discovery.RefreshOptions(h);
  }
  bool cancelled = task && task->Cancelled();
  if (cancelled || r != 0) {
    CloseHandleOf(d, h);
    // Cancellation is reported only when the network calls succeeded: a cancelled task with r
    // other than 0 still returns ADC_TASK_UNSUPPORTED.
    return cancelled && r == 0 ? ADC_TASK_CANCELLED : ADC_TASK_UNSUPPORTED;
  }
  EnterCriticalSection(&d->lock);
  old = d->retrieved;  // another worker finished first: the later one holds
  // Handle, kind and address change under one lock, so a reader holding it sees values that belong
  // together.
  d->retrieved = h;
  d->addressKind = kind;
  AdcCopyText(d->networkAddress, sizeof d->networkAddress, address);
  LeaveCriticalSection(&d->lock);
  CloseHandleOf(d, old);
  return ADC_TASK_DONE;
}

// Opens a handle of its own, so the caller's search handle keeps its place in the results.
// hostName must hold 256 bytes, because the whole buffer is copied however short the name is.
bool AdcDevice_GetHostName(AdcDevice* d, const char* address, DWORD kind, char* hostName) {
  void* h = nullptr;
  if (d->discovery.Init(&h) != 0 || !h) return false;
  if (d->communityGiven) {
    DWORD size = kCommunitySize;
    if (d->discovery.CommandString(h, "CmdSetCommunityGetOption", AdcDevice_Community(d), &size) != 0) {
      CloseHandleOf(d, h);
      return false;
    }
  }
  d->discovery.InitDevice(h, address, kind, d->retrievalTimeoutMs, d->retrievalRetries);
  d->discovery.RefreshOptions(h);
  char name[256] = {};
  LONG r = d->discovery.GetOptionValue(3, h, kind == 1 ? "SysName" : "NetWareSAPUnitName", 0, name);
  CloseHandleOf(d, h);
  if (r != 0) return false;
  name[sizeof name - 1] = 0;
  std::memcpy(hostName, name, sizeof name);
  return true;
}

// Adds printers to the list as their names arrive, so a cancelled search can leave some entries
// behind.
LONG AdcDevice_FindPrinters(AdcDevice* d, AdcProgressTask* task, const char* address, DWORD kind, HWND list) {
  void* h = nullptr;
  if (d->discovery.Init(&h) != 0 || !h) return ADC_TASK_FAILED;
  d->discovery.FindClearFilter(h);
  d->discovery.FindAddFilter(h, d->modelFilter);
  if (d->communityGiven) {
    DWORD size = kCommunitySize;
    if (d->discovery.CommandString(h, "CmdSetCommunityFind", AdcDevice_Community(d), &size) != 0) {
      CloseHandleOf(d, h);
      return ADC_TASK_UNSUPPORTED;
    }
  }
  DWORD count = 0;
  LONG r = d->discovery.FindDeviceSnmp(h, address, kind, d->findTimeoutMs, d->findRetries, &count);
  // Checked after the blocking search and again after each host name, as both can take as long as
  // the network time-outs.
  bool cancelled = task && task->Cancelled();
  if (r == 0 && !cancelled && count > 0) {
    char found[40], name[256], text1[256], text2[256];
    while (d->discovery.GetDeviceNext(h, found, name, text1, text2)) {
      found[sizeof found - 1] = 0;
      char hostName[256];
      // A printer whose name cannot be read is left out of the list, and the search goes on with
      // the next one.
      if (!AdcDevice_GetHostName(d, found, kind, hostName)) continue;
      if (task && task->Cancelled()) {
        cancelled = true;
        break;
      }
      // An address of at most 39 characters, the tab, a name of at most 255 and the terminator
      // take 296 of the 297 bytes.
      char line[40 + 1 + 256];
      std::strcpy(line, found);
      std::strcat(line, "\t");
      std::strcat(line, hostName);
      WCHAR wide[sizeof line];
      if (!MultiByteToWideChar(CP_ACP, 0, line, -1, wide, static_cast<int>(sizeof line))) continue;
      // The list belongs to the UI thread, so the worker waits here until that thread has
      // processed the message; the UI thread must keep handling messages meanwhile.
      LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide));
      if (at >= 0) SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(kind));
    }
    if (!cancelled) {
      CloseHandleOf(d, h);
      return ADC_TASK_DONE;
    }
  }
  CloseHandleOf(d, h);
  if (cancelled) return ADC_TASK_CANCELLED;
  // An empty result counts as not found only if the search itself succeeded; an error code gives
  // ADC_TASK_FAILED.
  return r == 0 && count == 0 ? ADC_TASK_NOT_FOUND : ADC_TASK_FAILED;
}
