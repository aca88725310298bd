// GetPrinterDataFromPort: device requests passed through to the port
// monitor, the named device values and the control words.
#include "monitor/job/LM_PrinterData.h"

#include <cstring>

#include "monitor/client/LM_ManagerClient.h"
#include "monitor/device/LM_DeviceId.h"
#include "monitor/io/LM_PortIo.h"
#include "monitor/job/LM_JobWrap.h"
#include "monitor/net/LM_NetStatus.h"
#include "monitor/poll/LM_PollThread.h"
#include "monitor/status/LM_Deliver.h"
#include "monitor/status/LM_PortState.h"
#include "monitor/status/LM_Publish.h"
#include "monitor/status/LM_StatusVariables.h"
#include "monitor/tcp/LM_Tcp.h"
#include "platform/winerror.h"

namespace {

// Device values this old are read from the printer again before they are answered.
constexpr DWORD kStaleMs = 1000;
constexpr DWORD kAnswerStart = 4096;
// With a pause between passes, five passes spread over at least 1.2 seconds and ten over 2.7.
constexpr DWORD kReplyPasses = 5;
constexpr DWORD kRequestPasses = 10;
constexpr DWORD kPassPause = 300;
constexpr DWORD kResetRetryMs = 120000;  // a printer that takes no tail again keeps the caller only so long
constexpr char kUel[] = "\x1b%-12345X";

bool has(const LM_PortContext* c, DWORD bits) { return (LM_ReadState(c) & bits) != 0; }
// An abandoned mutex also belongs to the waiting thread, so it must count as held and be released.
bool owned(DWORD w) { return w == WAIT_OBJECT_0 || w == WAIT_ABANDONED; }
bool usbBidi(const LM_PortContext* c) { return LM_IsUsbBidi(c) && LM_IsBidi(c); }
// Set when a settings link is started and cleared when it is ended, both in
// LM_GetPrinterDataFromPort; it spans several calls, which the port mutex does not.
bool busyPort(const LM_PortContext* c) { return __atomic_load_n(&c->portBusy, __ATOMIC_SEQ_CST) != 0; }

BOOL fail(DWORD e) {
  SetLastError(e);
  return FALSE;
}

void putLong(BYTE* out, LONG v) { std::memcpy(out, &v, sizeof v); }

DWORD statusWord(LM_PortContext* c, size_t i, bool* present) {
  // The word is copied out under the port lock, so no caller keeps a pointer into a variable that
  // may be replaced.
  LM_EnterPort(c);
  LM_StatusVariable* v = LM_FindStatusVariable("PrinterStatus", c->statusVariables, c, 0);
  *present = v && v->value;
  DWORD w = *present ? LM_GetWord(v->value, i) : 0;
  LM_LeavePort(c);
  return w;
}

// The PrinterStatus checks before a request goes to the printer.
LONG printerStatusCheck(LM_PortContext* c, LM_ManagerClient* client) {
  bool present = false;
  DWORD w1 = statusWord(c, 1, &present);
  if (!present) return LM_RESULT_NOT_NOW;
  DWORD w2 = statusWord(c, 2, &present);
  // The order decides when several conditions hold: offline comes before a model mismatch, and
  // that before busy. With 0x100 in word 1 and 0x8 in word 2 the answer is offline.
  if (w1 & 0x100) return LM_RESULT_OFFLINE;
  if (client && !LM_ModelMatches(c->modelMask, client->modelMask)) return LM_RESULT_OTHER_MODEL;
  if (w2 & 0x8) return LM_RESULT_BUSY;
  return LM_RESULT_DONE;
}

bool queuedNodes(LM_PortContext* c) {
  LM_EnterPort(c);
  bool any = c->jobNodeHead != nullptr;
  LM_LeavePort(c);
  return any;
}

// True for a followed job not yet released, a job being sent, or an open settings link.
bool jobBusy(LM_PortContext* c) { return queuedNodes(c) || has(c, LM_STATE_JOB_OPEN) || busyPort(c); }

LM_ManagerClient* clientNamed(LM_PortContext* c, LPCWSTR name) {
  LM_EnterPort(c);
  LM_ManagerClient* found = nullptr;
  for (LM_ManagerClient* cl = c->clients; cl && !found; cl = cl->next)
    if (cl->printerName && std::u16string_view(cl->printerName) == name) found = cl;
  LM_LeavePort(c);
  return found;
}

// A manager item's bytes: size probe, then the value (heap, NUL-terminated).
BYTE* readItem(LM_ManagerClient* client, const char* item, DWORD* length) {
  *length = 0;
  if (!client->api.getPrinterStatusA) return nullptr;
  DWORD needed = 0;
  LONG r = client->api.getPrinterStatusA(client->manager, item, nullptr, 0, &needed);
  // A size probe passes with either of the two result codes or with any size set. Values above
  // 0x100000 bytes are refused before memory is taken.
  if (!(r == -33 || r == -36 || needed) || needed > 0x100000) return nullptr;
  // One byte more than the value, for the NUL that lets callers read it as text.
  auto* buffer = static_cast<BYTE*>(LM_Alloc(needed + 1));
  if (!buffer) return nullptr;
  DWORD got = 0;
  if (client->api.getPrinterStatusA(client->manager, item, buffer, needed, &got) != 0) {
    LM_Free(buffer);
    return nullptr;
  }
  *length = got && got <= needed ? got : needed;
  buffer[*length] = 0;
  return buffer;
}

bool sendAll(LM_PortContext* c, const BYTE* data, DWORD length, DWORD* sent) {
  // A short send counts as failure, but *sent keeps the part that went out; the callers use it to
  // tell a printer that took nothing from one that stopped midway.
  return LM_SendToPrinter(c, data, length, sent, FALSE, FALSE) && *sent == length;
}

// The answer of a settings request, read in passes.
bool readAnswer(LM_PortContext* c, BYTE** answer, DWORD* size, DWORD* length) {
  *size = kAnswerStart;
  *length = 0;
  *answer = static_cast<BYTE*>(LM_Alloc(*size));
  if (!*answer) return false;
  // The passes all run even after data has come, so an answer arriving in pieces is collected. A
  // failed read throws away what came before it; the buffer stays the caller's to free in both
  // cases.
  for (DWORD pass = 0; pass < kReplyPasses; ++pass) {
    if (pass) Sleep(kPassPause);
    if (!LM_ReadAnswer(c, answer, size, length)) {
      *length = 0;
      (*answer)[0] = 0;
      return false;
    }
  }
  return true;
}

void writeResults(LM_ManagerClient* client, bool firstForm, const BYTE* answer, DWORD length, LONG result,
                  LONG* tkResult) {
  // When the manager cannot be written to, *tkResult is left as it was, so the caller's 0 stands.
  if (!client->api.updatePrinterStatusA || (client->flags & LM_CLIENT_MUTED)) return;
  if (firstForm) {
    // A failed request still overwrites TkValue, with a single NUL, so the settings utility does
    // not take an earlier value for its answer.
    BYTE empty = 0;
    *tkResult = client->api.updatePrinterStatusA(client->manager, "TkValue", answer ? answer : &empty,
                                                 answer ? length + 1 : 1);
  }
  // Written after TkValue, so a client that sees the result code finds the answer already in
  // place.
  client->api.updatePrinterStatusA(client->manager, "RWResult", &result, sizeof result);
}

LPWSTR afterPrefix(LPWSTR name, size_t chars) { return name + chars; }

}  // namespace

// Each size must not exceed its field, because that many bytes are copied from the offset.
// LM_GetDeviceConfigValue matches a name exactly, while LM_GetPrinterDataFromPort accepts one that
// begins with it; a name that begins another would have to come after it.
const LM_DeviceConfigRow LM_DeviceConfigTable[] = {
    {"LM_SysName", offsetof(LM_DeviceConfig, sysName), 32},
    {"LM_MemorySizeInKByte", offsetof(LM_DeviceConfig, memoryKb), 4},
    {"LM_MemorySizeInMByte", offsetof(LM_DeviceConfig, memoryMb), 4},
    {"LM_HardDisk", offsetof(LM_DeviceConfig, hardDisk), 2},
    {"LM_RamDisk", offsetof(LM_DeviceConfig, ramDisk), 2},
    {"LM_DuplexModule", offsetof(LM_DeviceConfig, duplexModule), 2},
    {"LM_InputTray", offsetof(LM_DeviceConfig, inputTray), LM_INPUT_TRAY_BYTES},
    {nullptr, 0, 0},
};

void LM_UpdateDeviceConfig(LM_PortContext* c) {
  c->deviceConfig.updated = 1;
  c->deviceConfig.updateTick = GetTickCount();
}

int LM_IsDeviceConfigStale(LM_PortContext* c) {
  LM_EnterPort(c);
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
  // is 512 ms, which is still fresh.
  bool stale = !c->deviceConfig.updated || GetTickCount() - c->deviceConfig.updateTick >= kStaleMs;
  LM_LeavePort(c);
  return stale ? 1 : 0;
}

// Returns 1 for a known name and 0 otherwise. Without a buffer it gives the full size; with one,
// needed is the count copied, so a 2-byte buffer for a 4-byte value gets its first two bytes and a
// needed of 2.
int LM_GetDeviceConfigValue(LM_PortContext* c, const char* name, BYTE* out, DWORD size, DWORD* needed) {
  for (const LM_DeviceConfigRow* row = LM_DeviceConfigTable; row->name; ++row) {
    if (std::strcmp(row->name, name) != 0) continue;
    if (size == 0 || !out) {
      if (needed) *needed = row->size;
      return 1;
    }
    DWORD n = size < row->size ? size : row->size;
    LM_EnterPort(c);
    std::memcpy(out, reinterpret_cast<const BYTE*>(&c->deviceConfig) + row->offset, n);
    LM_LeavePort(c);
    if (needed) *needed = n;
    return 1;
  }
  return 0;
}

BOOL LM_PassThroughIo(LM_PortContext* c, DWORD controlId, LPWSTR valueName, LPWSTR in, DWORD inSize, LPWSTR out,
                      DWORD outSize, LPDWORD needed) {
  if (c->portMode & 0x2 && controlId == LM_CONTROL_DEVICE_ID) {
    // A ready printer is answered without asking the device: needed is 1 and nothing is written to
    // out.
    if (c->printerReady) {
      if (needed) *needed = 1;
      return TRUE;
    }
    // Waits before the port lock is taken, so other threads are not held up by it.
    Sleep(200);
  }
  LM_EnterPort(c);
  BOOL result = FALSE;
  DWORD error = ERROR_NOT_SUPPORTED;
  if (!c->portMonitor.pfnGetPrinterDataFromPort) {
    result = FALSE;
  } else if (controlId == LM_CONTROL_RESET_AFTER_ERROR || controlId == LM_CONTROL_RESET) {
    // A PostScript job left open at a reset is closed with the monitor's own trailer.
    if (c->postScriptJob) {
      char trailer[LM_WRAP_TEXT_MAX];
      LM_WrapOptions o{};
      o.job = true;
      o.name = LM_IsBidi(c);
      o.nameText = c->jobClientId;
      // The Ctrl-D is wanted for this one trailer; the port's own setting is put back right after
      // the build.
      DWORD keep = c->ctrlDBeforeTrailer;
      c->ctrlDBeforeTrailer = 1;
      DWORD n = static_cast<DWORD>(LM_BuildJobTrailer(trailer, o, c));
      c->ctrlDBeforeTrailer = keep;
      // The newest node gets the name sent in the EOJ line, so LM_FindJobNode can match the
      // printer's end report to it.
      if (LM_IsBidi(c)) LM_SetJobNodeText(c->jobClientId, LM_NODE_TRAILER, c);
      DWORD sent = 0;
      LM_SendToPrinter(c, reinterpret_cast<BYTE*>(trailer), n, &sent, TRUE, FALSE);
    }
    LM_UpdateQueue(c, TRUE);
    // The reset is handled here and not passed to the port monitor, so the call ends FALSE with
    // this code even when the trailer went out.
    error = ERROR_INVALID_FUNCTION;
  } else if (controlId == LM_CONTROL_DEVICE_ID && usbBidi(c) && LM_StartsNoCaseW(c->portName, u"MQUSB")) {
    // The USB answer begins with two bytes that are not handed on, so the buffer is two larger
    // than the caller's. An answer of 50 bytes gives the caller 48.
    DWORD bigger = outSize + 2;
    auto* buffer = static_cast<BYTE*>(LM_Alloc(bigger));
    DWORD got = 0;
    if (buffer && c->portMonitor.pfnGetPrinterDataFromPort(c->portHandle, LM_CONTROL_USB_DEVICE_ID, valueName, in,
                                                             inSize, reinterpret_cast<LPWSTR>(buffer), bigger,
                                                             &got)) {
      // Limits the copy below to outSize bytes, whatever length the port monitor reports.
      if (got > bigger) got = bigger;
      // At least one byte must follow the two-byte start; a shorter answer is reported as a
      // general failure.
      if (got >= 3 && out) {
        std::memcpy(out, buffer + 2, got - 2);
        if (needed) *needed = got - 2;
        result = TRUE;
        error = 0;
      } else {
        error = ERROR_GEN_FAILURE;
      }
    } else {
      error = buffer ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY;
    }
    LM_Free(buffer);
  } else {
    result = c->portMonitor.pfnGetPrinterDataFromPort(c->portHandle, controlId, valueName, in, inSize, out,
                                                      outSize, needed);
    error = result ? 0 : GetLastError();
  }
  LM_LeavePort(c);
  if (controlId == LM_CONTROL_RESET && in && inSize >= 1 && reinterpret_cast<const BYTE*>(in)[0] == 1 &&
      LM_IsUsbBidi(c))
    c->deviceIdRetries = 1;
  // Set last, after the lock is left, so that no call in between can replace the code the caller
  // is to see.
  SetLastError(error);
  return result;
}

namespace {

BOOL deviceRequest(LM_PortContext* c, DWORD controlId, LPWSTR valueName, LPWSTR in, DWORD inSize, LPWSTR out,
                   DWORD outSize, LPDWORD needed) {
  // A request beside the job path or the poll would interleave on the port.
  if (!owned(LM_WaitPortMutex(c))) return fail(ERROR_BUSY);
  // Checked before any job status or port state is changed for a request that cannot be passed on.
  if (!c->portMonitor.pfnGetPrinterDataFromPort) {
    LM_ReleasePortMutex(c);
    return fail(ERROR_NOT_SUPPORTED);
  }
  const bool reset = controlId == LM_CONTROL_RESET_AFTER_ERROR || controlId == LM_CONTROL_RESET;
  if (reset) {
    // An open job is marked unless its sending has already been published.
    if (has(c, LM_STATE_JOB_OPEN) && !has(c, LM_STATE_SENDING_PUBLISHED)) LM_SetJobStatus(c, 0x4, 1);
    LM_AddState(c, LM_STATE_RESET_ASKED);
  }
  bool opened = false;
  if (!LM_BeginTransaction(c, &opened)) {
    // Saved before the mutex is released, as that call may change the last error.
    DWORD e = GetLastError();
    LM_ReleasePortMutex(c);
    return fail(e);
  }
  if (controlId == LM_CONTROL_RESET_AFTER_ERROR && usbBidi(c)) {
    DWORD start = GetTickCount();
    bool cleared = false;
    // Repeats the job's tail while the last write stands as failed. It ends on success, on a
    // cancelled write, on an unreachable printer or after two minutes; with 4 seconds a pass that
    // is at most 30 tries.
    while (c->writeFailed && c->lastWriteError != static_cast<LONG>(ERROR_CANCELLED) &&
           !has(c, LM_STATE_UNREACHABLE) && GetTickCount() - start < kResetRetryMs) {
      // After one minute the job's status bit is taken back, once.
      if (!cleared && GetTickCount() - start >= 60000) {
        LM_SetJobStatus(c, 0x4, 0);
        cleared = true;
      }
      // The mutex is given up for the pause, so the job path and the poll can use the port between
      // tries.
      LM_ReleasePortMutex(c);
      Sleep(4000);
      if (!owned(LM_TakePortMutex(c))) return fail(ERROR_BUSY);
      // Looked at again because the state may have changed while the mutex was free.
      if (has(c, LM_STATE_UNREACHABLE)) break;
      DWORD moved = 0;
      LM_PortWrite(c, reinterpret_cast<const BYTE*>(c->jobTail), sizeof c->jobTail - 1, &moved);
    }
  }
  BOOL ok = LM_PassThroughIo(c, controlId, valueName, in, inSize, out, outSize, needed);
  // Kept over the clean-up calls and set again at the end, since the caller reads the result from
  // the last error.
  DWORD e = GetLastError();
  if (controlId == LM_CONTROL_RESET_AFTER_ERROR && has(c, LM_STATE_JOB_OPEN)) Sleep(1000);
  LM_EndTransaction(c, opened);
  LM_ReleasePortMutex(c);
  SetLastError(e);
  return ok;
}

}  // namespace

namespace {

// The service-tag and display-language requests; `tag` picks which.
DWORD infoRequest(LM_PortContext* c, BYTE* out, DWORD size, bool tag) {
  // Each request has its own status word, which callers read later through LM_ServiceTagStatus or
  // LM_DisplayLangStatus.
  DWORD* status = tag ? &c->serviceTagRequestStatus : &c->displayLangRequestStatus;
  // The old answer is cleared first, so a non-zero answer status further down can only come from a
  // reply to this request.
  LM_EnterPort(c);
  if (tag) {
    std::memset(c->serviceTag, 0, sizeof c->serviceTag);
    c->serviceTagStatus = 0;
  } else {
    c->displayLang = 0;
    c->displayLangStatus = 0;
  }
  LM_LeavePort(c);
  *status = 1;
  // Ends a request: unless it succeeded, the caller's buffer is zeroed so that no stale bytes pass
  // for an answer. The status stays 1 where no more exact code was set.
  auto zeroOut = [&] {
    if (*status != 0 && out && size) std::memset(out, 0, size);
    return *status;
  };
  if (!c->statusVariables || !LM_IsBidi(c)) return zeroOut();
  if (queuedNodes(c)) {
    *status = ERROR_INVALID_PRINTER_STATE;
    return zeroOut();
  }
  if (!owned(LM_WaitPortMutex(c))) return zeroOut();
  LM_ReadDeviceId(c);
  // Looked at after the device ID read, which brings the state up to date.
  if (has(c, LM_STATE_UNREACHABLE)) {
    *status = ERROR_DEVICE_NOT_CONNECTED;
    LM_ReleasePortMutex(c);
    return zeroOut();
  }
  // On network ports the display language comes by SNMP, so no PJL is sent and no transaction
  // opened. The service tag still takes the PJL way below.
  if (!tag && LM_IsNetwork(c)) {
    LM_GetDisplayLangSnmp(c);
    *status = static_cast<DWORD>(c->snmpLangStatus);
    LM_ReleasePortMutex(c);
    return *status;
  }
  bool opened = false;
  if (!LM_BeginTransaction(c, &opened)) {
    LM_ReleasePortMutex(c);
    return zeroOut();
  }
  // Set just when this call opened the port; one already open keeps the time-outs it has.
  if (opened && LM_IsNetwork(c)) LM_SetPortTimeouts(c);
  // Drops leftovers, so that an earlier reply is not read as this one's.
  LM_DrainPort(0, c);
  char request[96];
  // The UEL in front enters PJL and the one behind leaves it, so the next job starts clean. The
  // longer request is 9 + 22 + 9 = 40 characters.
  int n = std::snprintf(request, sizeof request, "%s%s%s", kUel,
                        tag ? "@PJL INFO SERVICETAG\r\n" : "@PJL DINQUIRE LANG\r\n", kUel);
  DWORD sent = 0;
  bool all = sendAll(c, reinterpret_cast<BYTE*>(request), static_cast<DWORD>(n), &sent);
  if (!all) {
    // A printer that took nothing is given up at once. If part went out, the rest gets three
    // seconds and then one more send without new data, which pushes on what is held.
    if (sent == 0) {
      *status = ERROR_INVALID_PRINTER_STATE;
    } else {
      Sleep(3000);
      DWORD more = 0;
      if (!LM_SendToPrinter(c, nullptr, 0, &more, FALSE, FALSE)) *status = ERROR_INVALID_PRINTER_STATE;
      else all = true;
    }
  }
  // Stops at the first pass that brings the answer. If ten passes bring none, the status is still
  // 1.
  for (DWORD pass = 0; all && pass < kRequestPasses; ++pass) {
    if (pass) Sleep(kPassPause);
    if (!LM_ReadReplies(c, FALSE)) {
      *status = ERROR_INVALID_PRINTER_STATE;
      break;
    }
    LM_EnterPort(c);
    // The reply reader sets these status fields, and the answer is copied under the same lock, so
    // flag and value belong together.
    bool answered = tag ? c->serviceTagStatus != 0 : c->displayLangStatus != 0;
    if (answered && out && size) {
      if (tag) {
        std::memset(out, 0, size);
        std::memcpy(out, c->serviceTag, size < sizeof c->serviceTag ? size : sizeof c->serviceTag);
      } else {
        // The language is handed out as a 16-bit word; the rest of a larger buffer is zero.
        WORD lang = static_cast<WORD>(c->displayLang);
        std::memset(out, 0, size);
        std::memcpy(out, &lang, size < sizeof lang ? size : sizeof lang);
      }
    }
    LM_LeavePort(c);
    if (answered) {
      *status = 0;
      break;
    }
  }
  LM_EndTransaction(c, opened);
  LM_ReleasePortMutex(c);
  return zeroOut();
}

}  // namespace

DWORD LM_RequestServiceTag(LM_PortContext* c, BYTE* out, DWORD size) { return infoRequest(c, out, size, true); }
DWORD LM_RequestDisplayLang(LM_PortContext* c, BYTE* out, DWORD size) { return infoRequest(c, out, size, false); }

// Reads from the manager which items the named printer's client wants and fetches them from the
// printer. The replies land in the status variables; the return value tells just how the request
// went.
LONG LM_RefreshStatus(LPCWSTR printerName, LM_PortContext* c) {
  if (!printerName || !*printerName || !c->statusVariables || !LM_IsBidi(c)) return LM_RESULT_NOT_NOW;
  LM_SyncManagerClients(c);
  LM_RebindStatusManager(c);
  LM_ManagerClient* client = clientNamed(c, printerName);
  if (!client || !client->api.getPrinterStatusA) return LM_RESULT_NOT_NOW;
  DWORD length = 0;
  auto* list = reinterpret_cast<char*>(readItem(client, "RefreshStatus", &length));
  if (!list) return LM_RESULT_NOT_NOW;
  DWORD bits = LM_WantedItems(list, client, c);
  LM_Free(list);
  if (!bits) return LM_RESULT_NOT_NOW;
  // A living poll thread already covers the two lowest bits. With it alive, bits 0x1 are declined
  // while 0x5 goes on.
  if ((bits & 0x3) && !(bits & 0x4) && has(c, LM_STATE_POLL_ALIVE)) return LM_RESULT_NOT_NOW;
  if (jobBusy(c)) return LM_RESULT_NOT_NOW;
  if (!owned(LM_WaitPortMutex(c))) return LM_RESULT_BUSY;
  LONG result = LM_RESULT_DONE;
  // Asked again under the mutex, because a job may have opened while this thread waited for it.
  if (has(c, LM_STATE_JOB_OPEN)) {
    LM_ReleasePortMutex(c);
    return LM_RESULT_NOT_NOW;
  }
  LM_ReadDeviceId(c);
  // On network ports the device ID and the SNMP language are the whole refresh, whichever bits
  // were asked for.
  if (LM_IsNetwork(c)) {
    LM_GetDisplayLangSnmp(c);
    LM_ReleasePortMutex(c);
    return LM_RESULT_DONE;
  }
  // These three bits need a PJL request; the others are served by the device ID read above.
  if (bits & (0x8 | 0x10 | 0x20)) {
    result = printerStatusCheck(c, client);
    bool opened = false;
    if (result == LM_RESULT_DONE && !LM_BeginTransaction(c, &opened)) result = LM_RESULT_NOT_NOW;
    if (result == LM_RESULT_DONE) {
      LM_DrainPort(0, c);
      char request[160];
      size_t at = static_cast<size_t>(std::snprintf(request, sizeof request, "%s", kUel));
      // Adds one line and marks a reply as due. Bits 0x28 give UEL, LANG line, STATUS line, UEL: 9
      // + 20 + 18 + 9 = 56 characters. With the three lines it is 78, within the 160 bytes.
      auto add = [&](const char* line) {
        at += static_cast<size_t>(std::snprintf(request + at, sizeof request - at, "%s", line));
        c->requestAwaitingReply = 1;
      };
      if (bits & 0x20) add("@PJL DINQUIRE LANG\r\n");
      if (bits & 0x8) add("@PJL INFO STATUS\r\n");
      if (bits & 0x10) add("@PJL INFO SERVICETAG\r\n");
      at += static_cast<size_t>(std::snprintf(request + at, sizeof request - at, "%s", kUel));
      DWORD sent = 0;
      if (sendAll(c, reinterpret_cast<BYTE*>(request), static_cast<DWORD>(at), &sent)) {
        // Runs the five passes without an early end, since up to three replies may come one after
        // another.
        for (DWORD pass = 0; pass < kReplyPasses; ++pass) {
          if (pass) Sleep(kPassPause);
          LM_ReadReplies(c, TRUE);
        }
      } else {
        result = LM_RESULT_BUSY;
      }
      LM_EndTransaction(c, opened);
    }
  } else {
    bool present = false;
    // Nothing was sent for these bits, so the offline answer rests on the PrinterStatus value
    // already stored.
    if ((bits & 0x2) && (statusWord(c, 1, &present) & 0x100)) result = LM_RESULT_OFFLINE;
  }
  // With no poll thread to keep the port state, it is reset here while the mutex is still held.
  if (!has(c, LM_STATE_POLL_ALIVE)) LM_ResetPortState(c);
  LM_ReleasePortMutex(c);
  return result;
}

namespace {

// What the settings-utility requests share: the client, checked.
LM_ManagerClient* trimkitClient(LPCWSTR printerName, LM_PortContext* c, LONG* result) {
  // Cleared even if the request is then refused, so a reply due to an earlier request is no longer
  // waited for.
  c->requestAwaitingReply = 0;
  *result = LM_RESULT_NOT_NOW;
  if (!printerName || !*printerName || !c->statusVariables) return nullptr;
  // The client list is brought up to date before the search, so a client that has just registered
  // can be found.
  LM_SyncManagerClients(c);
  LM_RebindStatusManager(c);
  if (!LM_IsBidi(c)) return nullptr;
  LM_ManagerClient* client = clientNamed(c, printerName);
  if (!client || !client->api.getPrinterStatusA) return nullptr;
  *result = LM_RESULT_DONE;
  return client;
}

// Sends a request on the port and reads its answer (firstForm); 0 or 1.
LONG portExchange(LM_PortContext* c, const BYTE* data, DWORD length, bool firstForm, bool readOnly, BYTE** answer,
                  DWORD* answerLength) {
  bool opened = false;
  if (!LM_BeginTransaction(c, &opened)) return LM_RESULT_NOT_NOW;
  // A read-only request fetches the late answer of an earlier one: draining would drop it.
  if (!readOnly) LM_DrainPort(0, c);
  // Set before sending, so that a fast reply already finds it.
  c->requestAwaitingReply = 1;
  LONG result = LM_RESULT_DONE;
  DWORD sent = 0;
  bool all = readOnly || sendAll(c, data, length, &sent);
  if (!all && sent) {
    // Pushes the held rest every 100 ms, for 25 seconds at most, as long as it shrinks. Held
    // lengths of 300, 200, 200 end it at the third: a pass without progress means the printer has
    // stopped taking data.
    for (int i = 0; i < 250 && c->heldLength > 0; ++i) {
      Sleep(100);
      LONG before = c->heldLength;
      DWORD more = 0;
      LM_SendToPrinter(c, nullptr, 0, &more, FALSE, FALSE);
      if (c->heldLength >= before) {
        LM_DropHeldData(c);
        result = LM_RESULT_IO_FAILED;
        break;
      }
    }
    // The tries ran out with data still held. It is dropped, or it would go out in front of the
    // next job.
    if (result == LM_RESULT_DONE && c->heldLength > 0) {
      LM_DropHeldData(c);
      result = LM_RESULT_IO_FAILED;
    }
    all = result == LM_RESULT_DONE;
  } else if (!all) {
    result = LM_RESULT_IO_FAILED;
  }
  // The second form is send-only, so it succeeds once the data has gone out.
  if (all && firstForm) {
    DWORD size = 0;
    if (!readAnswer(c, answer, &size, answerLength)) result = LM_RESULT_IO_FAILED;
  }
  LM_EndTransaction(c, opened);
  return result;
}

}  // namespace

// Takes a settings request from the manager, sends it to the printer and writes the outcome back.
// Each step runs only while result is still LM_RESULT_DONE, so the first failure is the one
// reported.
LONG LM_Trimkit(LPCWSTR printerName, LM_PortContext* c, int firstForm, LONG presetResult) {
  LONG result = LM_RESULT_DONE;
  LM_ManagerClient* client = trimkitClient(printerName, c, &result);
  if (!client) return result;
  BYTE* request = nullptr;
  DWORD requestLength = 0;
  BYTE* answer = nullptr;
  DWORD answerLength = 0;
  bool heldMutex = false;
  // A failure found by the caller skips the exchange but is still written to the manager as
  // RWResult.
  result = presetResult;
  if (result == LM_RESULT_DONE) {
    request = readItem(client, firstForm ? "TkValue" : "TkValue2", &requestLength);
    if (!request) result = LM_RESULT_NOT_NOW;
  }
  if (result == LM_RESULT_DONE && jobBusy(c)) result = LM_RESULT_NOT_NOW;
  if (result == LM_RESULT_DONE) {
    heldMutex = owned(LM_WaitPortMutex(c));
    // A job that opened during the wait gives busy; the mutex is held all the same and is released
    // at the end.
    if (!heldMutex) result = LM_RESULT_BUSY;
    else if (has(c, LM_STATE_JOB_OPEN)) result = LM_RESULT_BUSY;
  }
  if (result == LM_RESULT_DONE) {
    LM_ReadDeviceId(c);
    result = printerStatusCheck(c, client);
  }
  // Network ports use a TCP connection of their own instead of the port monitor's handle.
  if (result == LM_RESULT_DONE && LM_IsNetwork(c)) {
    char* address = LM_GetStandardTcpIpAddress(c->portName);
    if (firstForm) {
      // One byte over the receive limit, for the NUL that writeResults sends along with the
      // answer.
      answer = static_cast<BYTE*>(LM_Alloc(kAnswerStart + 1));
      DWORD got = 0;
      // A printer that keeps the line open after its reply ends the exchange
      // by the time-out, its whole reply received; a reply cut short, by a
      // close, a reset or the limit, is no answer.
      if (answer) LM_TcpExchange(address, request, requestLength, answer, kAnswerStart, &got);
      if (!LM_TcpReplyWhole(answer, got)) result = LM_RESULT_IO_FAILED;
      answerLength = got <= kAnswerStart ? got : kAnswerStart;
      if (answer) answer[answerLength] = 0;
    } else {
      // The second form sends its data and closes without reading a reply.
      LM_TcpSocket* s = nullptr;
      if (!LM_TcpOpen(&s, address) || !s || !LM_TcpSend(s, request, requestLength)) result = LM_RESULT_IO_FAILED;
      LM_TcpClose(s);
    }
    LM_Free(address);
  } else if (result == LM_RESULT_DONE) {
    result = portExchange(c, request, requestLength, firstForm != 0, false, &answer, &answerLength);
  }
  LONG tk = 0;
  writeResults(client, firstForm != 0, result == LM_RESULT_DONE ? answer : nullptr, answerLength, result, &tk);
  if (heldMutex) LM_ReleasePortMutex(c);
  LM_Free(request);
  LM_Free(answer);
  // After a good exchange the manager's own result for the TkValue update is returned, so a
  // non-zero value can mean that the printer answered but the manager did not take it. The second
  // form returns 0 here.
  return result == LM_RESULT_DONE ? tk : result;
}

LONG LM_TrimkitUstatusStart(LPCWSTR printerName, LM_PortContext* c, LONG presetResult) {
  LONG result = LM_RESULT_DONE;
  LM_ManagerClient* client = trimkitClient(printerName, c, &result);
  if (!client) return result;
  result = presetResult;
  // Unlike LM_Trimkit, a failure handed in by the caller is returned without writing RWResult.
  if (result != LM_RESULT_DONE) return result;
  if (jobBusy(c)) result = LM_RESULT_BUSY;
  // The link's port traffic must not interleave with a poll.
  const bool held = result == LM_RESULT_DONE && owned(LM_WaitPortMutex(c));
  if (result == LM_RESULT_DONE && !held) result = LM_RESULT_BUSY;
  if (result == LM_RESULT_DONE) {
    LM_ReadDeviceId(c);
    result = printerStatusCheck(c, client);
  }
  if (result == LM_RESULT_DONE) {
    if (LM_IsNetwork(c)) {
      char* address = LM_GetStandardTcpIpAddress(c->portName);
      LM_TcpSocket* s = nullptr;
      // Only a connected link counts as open; a refused one is closed here.
      if (LM_TcpOpen(&s, address) != 1 || !s) {
        LM_TcpClose(s);
        result = LM_RESULT_IO_FAILED;
      } else {
        // The connection stays open after this call, and LM_TrimkitUstatusRead sends and receives
        // on it.
        c->settingsLink = s;
      }
      LM_Free(address);
    } else {
      bool opened = false;
      // Other ports keep no link. Opening a transaction shows that the port can be used, and the
      // drain removes leftovers before the first read.
      if (!LM_BeginTransaction(c, &opened)) {
        result = LM_RESULT_IO_FAILED;
      } else {
        LM_DrainPort(0, c);
        LM_EndTransaction(c, opened);
      }
    }
  }
  LONG tk = 0;
  // Writes RWResult alone, as a start has no answer text.
  writeResults(client, false, nullptr, 0, result, &tk);
  if (held) LM_ReleasePortMutex(c);
  return result;
}

LONG LM_TrimkitUstatusRead(LPCWSTR printerName, LM_PortContext* c, LONG presetResult) {
  LONG result = LM_RESULT_DONE;
  LM_ManagerClient* client = trimkitClient(printerName, c, &result);
  if (!client) return result;
  result = presetResult;
  BYTE* request = nullptr;
  DWORD requestLength = 0;
  BYTE* answer = nullptr;
  DWORD answerLength = 0;
  if (result == LM_RESULT_DONE) {
    request = readItem(client, "TrimkitUstatusRead", &requestLength);
    if (!request) result = LM_RESULT_NOT_NOW;
  }
  // jobBusy would not do here: it counts the settings link itself as busy, and a read takes place
  // while that link is open.
  if (result == LM_RESULT_DONE && (queuedNodes(c) || has(c, LM_STATE_JOB_OPEN))) result = LM_RESULT_BUSY;
  const bool held = result == LM_RESULT_DONE && owned(LM_WaitPortMutex(c));
  if (result == LM_RESULT_DONE && !held) result = LM_RESULT_BUSY;
  if (result == LM_RESULT_DONE) {
    LM_ReadDeviceId(c);
    result = printerStatusCheck(c, client);
  }
  // Such a request sends nothing and just collects a reply still on its way. Without a request the
  // length is 0, so the compare is not reached.
  const bool readOnly = requestLength >= 11 && std::memcmp(request, "GetResponse", 11) == 0;
  if (result == LM_RESULT_DONE && LM_IsNetwork(c)) {
    auto* s = static_cast<LM_TcpSocket*>(c->settingsLink);
    // A read needs the link that LM_TrimkitUstatusStart left open; without it the read fails and
    // opens none itself.
    if (!s || (!readOnly && !LM_TcpSend(s, request, requestLength))) {
      result = LM_RESULT_IO_FAILED;
    } else {
      answer = static_cast<BYTE*>(LM_Alloc(kAnswerStart + 1));
      DWORD got = 0;
      // A receive that brings no bytes is treated as a failure, not as an empty answer.
      if (!answer || !LM_TcpReceive(s, answer, kAnswerStart, &got) || !got) result = LM_RESULT_IO_FAILED;
      answerLength = got <= kAnswerStart ? got : kAnswerStart;
      if (answer) answer[answerLength] = 0;
    }
  } else if (result == LM_RESULT_DONE) {
    result = portExchange(c, request, requestLength, true, readOnly, &answer, &answerLength);
  }
  LONG tk = 0;
  writeResults(client, true, result == LM_RESULT_DONE ? answer : nullptr, answerLength, result, &tk);
  if (held) LM_ReleasePortMutex(c);
  LM_Free(request);
  LM_Free(answer);
  return result == LM_RESULT_DONE ? tk : result;
}

DWORD LM_CountInputTrays(LM_PortContext* c, LM_ManagerClient* client) {
  BYTE* owned = nullptr;
  const BYTE* value = nullptr;
  DWORD size = 0;
  LM_EnterPort(c);
  LM_StatusVariable* v = LM_FindStatusVariable("PrinterBinConfig", c->statusVariables, c, 0);
  if (v && v->value) {
    size = LM_StatusValueSize(v);
    // The value is copied under the lock and counted later from the copy, so a status update
    // cannot change it midway.
    owned = static_cast<BYTE*>(LM_Alloc(size ? size : 1));
    if (owned) std::memcpy(owned, v->value, size);
  }
  LM_LeavePort(c);
  // The manager is asked just when the port has no value of its own, or no memory for the copy.
  if (!owned && client && client->api.getPrinterStatusA) {
    DWORD needed = 0;
    LONG r = client->api.getPrinterStatusA(client->manager, "PrinterBinConfig", nullptr, 0, &needed);
    // Accepts the codes of a size probe, with a limit of 0x10000 bytes on what the manager may ask
    // for.
    if ((r == 0 || r == -33 || r == -36) && needed && needed <= 0x10000) {
      owned = static_cast<BYTE*>(LM_Alloc(needed));
      DWORD got = 0;
      if (owned && client->api.getPrinterStatusA(client->manager, "PrinterBinConfig", owned, needed, &got) == 0)
        size = needed;
      else size = 0;
    }
  }
  value = owned;
  DWORD trays = 0;
  if (value && size >= 4) {
    // The value is a 4-byte count followed by 12-byte elements, each starting with a 16-bit code.
    // A value of 40 bytes holds (40 - 4) / 12 = 3 elements, so a count of 5 is cut to 3.
    DWORD count = LM_GetWord(value, 0);
    // The count is the printer's: only whole elements inside the value are read.
    DWORD fit = (size - 4) / 12;
    if (count > fit) count = fit;
    for (DWORD i = 0; i < count; ++i) {
      WORD code = 0;
      std::memcpy(&code, value + 4 + 12 * i, sizeof code);
      // Codes from 1000 up are not counted as trays.
      if (code < 1000) ++trays;
    }
  }
  LM_Free(owned);
  return trays;
}

BOOL LM_GetPrinterDataFromPort(HANDLE port, DWORD controlId, LPWSTR valueName, LPWSTR inBuffer, DWORD inSize,
                               LPWSTR outBuffer, DWORD outSize, LPDWORD needed) {
  if (!port) return fail(ERROR_INVALID_PARAMETER);
  LM_PortContext* c = LM_FindPortByHandle(port);
  if (!c) return fail(ERROR_INVALID_HANDLE);
  // A control code is a device request; code 0 means that the value name picks what is wanted.
  if (controlId) return deviceRequest(c, controlId, valueName, inBuffer, inSize, outBuffer, outSize, needed);
  if (!valueName) return fail(ERROR_INVALID_PARAMETER);
  char* name = LM_WideToAnsi(valueName);
  if (!name) return fail(ERROR_INVALID_PARAMETER);
  auto* out = reinterpret_cast<BYTE*>(outBuffer);
  const std::string_view n(name);
  auto is = [&](const char* text) { return n == text; };
  auto starts = [&](const char* text) { return n.substr(0, std::strlen(text)) == text; };
  // Sets needed even when the buffer is too small, so the caller can learn the size. It must pass
  // before answer is used, which writes four bytes unchecked.
  auto bufferOk = [&] {
    if (needed) *needed = 4;
    return out && outSize >= 4;
  };
  // Named values are answered with FALSE and ERROR_INVALID_PARAMETER; the word in the buffer
  // carries the real result. ERROR_INSUFFICIENT_BUFFER tells a caller that nothing was written.
  auto answer = [&](LONG word) {
    putLong(out, word);
    LM_Free(name);
    return fail(ERROR_INVALID_PARAMETER);
  };
  auto shortBuffer = [&] {
    LM_Free(name);
    return fail(ERROR_INSUFFICIENT_BUFFER);
  };
  auto terminateOff = [&] { LM_ClearState(c, LM_STATE_TERMINATE); };

  if (is("IsWakeup")) {
    if (!bufferOk()) return shortBuffer();
    return answer(static_cast<LONG>(LM_ISWAKEUP_ANSWER));
  }
  if (starts("Refresh:")) {
    terminateOff();
    if (!bufferOk()) return shortBuffer();
    // Answered here as busy, where LM_RefreshStatus itself would say not now for the same state.
    if (has(c, LM_STATE_JOB_OPEN) || busyPort(c)) return answer(LM_RESULT_BUSY);
    return answer(LM_RefreshStatus(afterPrefix(valueName, 8), c));
  }
  if (is("Wake Up")) {
    terminateOff();
    if (!bufferOk()) return shortBuffer();
    LM_EnterPort(c);
    // Tested and set under one lock, so of two callers at the same time just one is told that it
    // woke the port.
    bool woken = c->pollRequests[LM_POLL_WOKEN] != 0;
    if (!woken) c->pollRequests[LM_POLL_WOKEN] = 1;
    LM_LeavePort(c);
    if (woken) return answer(LM_RESULT_NOT_NOW);
    LM_StartPollThread(c);
    // For this kind of port the request is over once the clients are synchronised, so the flag is
    // cleared and the next call is accepted again.
    if (c->kind & LM_KIND_OTHER) {
      LM_SyncManagerClients(c);
      LM_EnterPort(c);
      c->pollRequests[LM_POLL_WOKEN] = 0;
      LM_LeavePort(c);
    }
    return answer(LM_RESULT_DONE);
  }
  if (is("Stop Polling")) {
    if (!bufferOk()) return shortBuffer();
    LM_EnterPort(c);
    bool woken = c->pollRequests[LM_POLL_WOKEN] != 0;
    c->pollRequests[LM_POLL_WOKEN] = 0;
    LM_LeavePort(c);
    // Tells whether there was a wake-up to take back; a second stop in a row gets not now.
    return answer(woken ? LM_RESULT_DONE : LM_RESULT_NOT_NOW);
  }
  if (is("Suspend")) {
    if (!bufferOk()) return shortBuffer();
    if (has(c, LM_STATE_JOB_OPEN)) return answer(LM_RESULT_NOT_NOW);
    if (has(c, LM_STATE_POLL_ALIVE)) {
      LM_EnterPort(c);
      // The flag is set before the event, so a thread woken by it finds the request.
      c->pollRequests[LM_POLL_SUSPEND] = 1;
      if (c->pollWakeEvent) SetEvent(c->pollWakeEvent);
      LM_LeavePort(c);
      // Waits outside the port lock, which the poll thread may need in order to finish. The wait
      // is bounded, and the answer is the same when it runs out.
      WaitForSingleObject(c->pollEndEvent, LM_POLL_IDLE_MS);
    }
    return answer(LM_RESULT_DONE);
  }
  for (const LM_DeviceConfigRow* row = LM_DeviceConfigTable; row->name; ++row) {
    if (!starts(row->name)) continue;
    // A burst of queries for several values within a second shares one device ID read. If the
    // mutex is not obtained, the stored values are answered.
    if (LM_IsDeviceConfigStale(c)) {
      terminateOff();
      LM_SyncManagerClients(c);
      if (owned(LM_WaitPortMutex(c))) {
        LM_ReadDeviceId(c);
        LM_ReleasePortMutex(c);
      }
    }
    if (has(c, LM_STATE_UNREACHABLE)) {
      if (!bufferOk()) return shortBuffer();
      return answer(-1);
    }
    DWORD size = 0;
    // Without a buffer the size is passed as 0, which turns the call into a size query; the error
    // code below then asks for a larger buffer.
    LM_GetDeviceConfigValue(c, row->name, out, out ? outSize : 0, &size);
    if (needed) *needed = size;
    LM_Free(name);
    return fail(!out || outSize == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_PARAMETER);
  }
  // The two status names must be tested before LM_DisplayLang and LM_ServiceTag, as those match
  // any name that begins with them.
  if (starts("LM_ServiceTagStatus")) {
    terminateOff();
    if (!bufferOk()) return shortBuffer();
    return answer(static_cast<LONG>(c->serviceTagRequestStatus));
  }
  if (starts("LM_DisplayLangStatus")) {
    terminateOff();
    if (!bufferOk()) return shortBuffer();
    return answer(static_cast<LONG>(c->displayLangRequestStatus));
  }
  if (starts("LM_DisplayLang")) {
    terminateOff();
    if (!bufferOk()) return shortBuffer();
    // The outcome is not returned here; the caller asks for it afterwards with
    // LM_DisplayLangStatus.
    LM_RequestDisplayLang(c, out, outSize);
    LM_Free(name);
    return fail(ERROR_INVALID_PARAMETER);
  }
  if (starts("LM_ServiceTag")) {
    terminateOff();
    if (!bufferOk()) return shortBuffer();
    LM_RequestServiceTag(c, out, outSize);
    LM_Free(name);
    return fail(ERROR_INVALID_PARAMETER);
  }
  if (starts("TrimkitUstatusStart:")) {
    terminateOff();
    LONG preset = has(c, LM_STATE_JOB_OPEN) || busyPort(c) ? LM_RESULT_BUSY : LM_RESULT_DONE;
    LONG r = LM_TrimkitUstatusStart(afterPrefix(valueName, 20), c, preset);
    if (bufferOk()) putLong(out, r);
    LM_Free(name);
    if (r == LM_RESULT_DONE) {
      // Marks the link as open just after a successful start. From then on refreshes and Trimkit
      // requests are refused until the end request clears it.
      __atomic_store_n(&c->portBusy, 1, __ATOMIC_SEQ_CST);
      return FALSE;
    }
    return fail(ERROR_INVALID_PARAMETER);
  }
  if (starts("TrimkitUstatusRead:")) {
    // A read without an open link gets a failure as its preset, so the printer is not contacted
    // but the manager still receives the code.
    LONG preset = busyPort(c) ? LM_RESULT_DONE : static_cast<LONG>(ERROR_INVALID_PARAMETER);
    LONG r = LM_TrimkitUstatusRead(afterPrefix(valueName, 19), c, preset);
    if (bufferOk()) putLong(out, r);
    LM_Free(name);
    if (r == LM_RESULT_DONE) return FALSE;
    return fail(ERROR_INVALID_PARAMETER);
  }
  if (starts("TrimkitUstatusEnd:")) {
    LONG r = LM_TrimkitUstatusEnd(afterPrefix(valueName, 18), c);
    if (bufferOk()) putLong(out, r);
    // Cleared whatever the end request returned, so a failed end does not block the port for later
    // requests.
    __atomic_store_n(&c->portBusy, 0, __ATOMIC_SEQ_CST);
    LM_Free(name);
    SetLastError(0);
    return TRUE;
  }
  // The colon is part of both names, which keeps them apart from each other and from the
  // TrimkitUstatus names.
  if (starts("Trimkit2:") || starts("Trimkit:")) {
    terminateOff();
    const bool second = starts("Trimkit2:");
    LONG preset = LM_RESULT_DONE;
    // A short buffer does not return at once: LM_Trimkit still runs, without contacting the
    // printer, so that the manager gets the code as RWResult.
    if (!out || outSize < 4) preset = LM_RESULT_SHORT_BUFFER;
    else if (has(c, LM_STATE_JOB_OPEN) || busyPort(c)) preset = LM_RESULT_BUSY;
    LONG r = LM_Trimkit(afterPrefix(valueName, second ? 9 : 8), c, second ? 0 : 1, preset);
    if (needed) *needed = 4;
    if (!out || outSize < 4) return shortBuffer();
    return answer(r);
  }
  LM_Free(name);
  return fail(ERROR_INVALID_PARAMETER);
}
