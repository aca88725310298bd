// The job road: StartDocPort, WritePort and EndDocPort. On bidirectional
// ports the job gets the monitor's PJL header and EOJ trailer and a job
// node, and the spooler learns when its last page has left the printer;
// other ports get the job unchanged.
#include "monitor/job/LM_JobRoad.h"

#include <cstring>

#include "monitor/client/LM_ManagerClient.h"
#include "monitor/core/LM_Monitor.h"
#include "monitor/device/LM_DeviceId.h"
#include "monitor/io/LM_PortIo.h"
#include "monitor/job/LM_JobWrap.h"
#include "monitor/job/LM_PrinterData.h"
#include "monitor/poll/LM_PollThread.h"
#include "monitor/status/LM_Deliver.h"
#include "monitor/status/LM_PortState.h"
#include "monitor/status/LM_Publish.h"
#include "monitor/status/LM_StatusVariables.h"
#include "platform/winerror.h"
#include "platform/winspool.h"

namespace {

// Marks stalledWriteTick as unset; it has to be tested before the time since the tick is worked
// out.
constexpr DWORD kNoTick = 0xFFFFFFFFu;
constexpr DWORD kUelLength = 9;
constexpr DWORD kResetUnderWay = 0x800200;  // a reset was asked for or is running
// One state bit serves both meanings: once the monitor's header has gone out, the job owes a
// trailer.
constexpr DWORD kHeaderSent = LM_STATE_TRAILER_DUE;

BOOL fail(DWORD e) {
  SetLastError(e);
  return FALSE;
}

// True when at least one of the bits is set, so for a mask of two bits such as kResetUnderWay
// either one is enough.
bool has(const LM_PortContext* c, DWORD bits) { return (LM_ReadState(c) & bits) != 0; }
bool usbBidi(const LM_PortContext* c) { return LM_IsUsbBidi(c) && LM_IsBidi(c); }
bool freeMemoryChecks(const LM_PortContext* c) { return (c->portMode & 0x2) != 0; }
// An abandoned mutex still belongs to the thread whose wait returned, so it counts as taken and
// must be released like one taken normally.
bool owned(DWORD w) { return w == WAIT_OBJECT_0 || w == WAIT_ABANDONED; }

// The job path never runs beside the poll thread: it waits until the
// mutex is free (WAIT_TIMEOUT only once the port is closing).
bool takeMutex(LM_PortContext* c) { return owned(LM_TakePortMutex(c)); }

// The copy is made before the old name is freed, so a failed allocation leaves the old name in
// place. A null name changes nothing, and an equal one keeps the pointer as it is. The swap itself
// is done inside the port lock.
void replacePrinterName(LM_PortContext* c, LPCWSTR name) {
  if (!name) return;
  if (c->printerName && std::u16string_view(c->printerName) == name) return;
  LPWSTR copy = LM_HeapStrDupW(name);
  if (!copy) return;
  LM_EnterPort(c);
  LM_Free(c->printerName);
  c->printerName = copy;
  LM_LeavePort(c);
}

// The spooler job through the current client's printer, or one opened by name.
bool readSpoolerJob(LM_PortContext* c, DWORD* status) {
  // The client's handle is only borrowed; the handle opened here by name is the one that must be
  // closed, which is what opened records.
  HANDLE printer = c->currentClient ? c->currentClient->printer : nullptr;
  bool opened = false;
  if (!printer && c->printerName && OpenPrinterW(c->printerName, &printer, nullptr)) opened = true;
  if (!printer) return false;
  DWORD needed = 0;
  // This first call is expected to fail and only reports the size. If needed stays 0, or the job
  // grows before the second call, the result is false, meaning the status is unknown; callers must
  // not read that as "not being deleted".
  GetJobW(printer, c->jobId, 1, nullptr, 0, &needed);
  bool ok = false;
  if (needed >= sizeof(JOB_INFO_1W)) {
    auto* buffer = static_cast<BYTE*>(LM_Alloc(needed));
    if (buffer && GetJobW(printer, c->jobId, 1, buffer, needed, &needed)) {
      *status = reinterpret_cast<JOB_INFO_1W*>(buffer)->Status;
      ok = true;
    }
    LM_Free(buffer);
  }
  if (opened) ClosePrinter(printer);
  return ok;
}

// Tells the spooler the given number of times that the last page of c->jobId is out. Without a
// client printer and a name that opens, nothing is sent and the caller is not told.
void lastPageEjected(LM_PortContext* c, DWORD times) {
  if (!times) return;
  HANDLE printer = c->currentClient ? c->currentClient->printer : nullptr;
  bool opened = false;
  if (!printer && c->printerName && OpenPrinterW(c->printerName, &printer, nullptr)) opened = true;
  if (!printer) return;
  for (DWORD i = 0; i < times; ++i) SetJobW(printer, c->jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
  if (opened) ClosePrinter(printer);
}

// Changes the priority of the calling thread, so it has to run on the thread that prints. A
// missing key, or a value that is not a whole DWORD, leaves the priority as it was.
void setPrintingPriority() {
  MONITORINIT* init = LM_State().init;
  if (!init || !init->pMonitorReg || !init->pMonitorReg->fpOpenKey || !init->pMonitorReg->fpQueryValue) return;
  HANDLE key = nullptr;
  if (init->pMonitorReg->fpOpenKey(init->hckRegistryRoot, u"", KEY_READ, &key, init->hSpooler) != ERROR_SUCCESS)
    return;
  DWORD value = 0, size = sizeof value, type = 0;
  if (init->pMonitorReg->fpQueryValue(key, u"PrintingPriority", &type, reinterpret_cast<BYTE*>(&value), &size,
                                      init->hSpooler) == ERROR_SUCCESS &&
      type == REG_DWORD && size == sizeof value)
    SetThreadPriority(GetCurrentThread(), static_cast<int>(value));
  if (init->pMonitorReg->fpCloseKey) init->pMonitorReg->fpCloseKey(key, init->hSpooler);
}

// Puts the fields of one job back to their start values. Clearing endOfDocumentMark matters most
// for the flow: while it is set, LM_EndDocPort skips the trailer.
void clearJobFields(LM_PortContext* c) {
  LM_ClearJobLanguage(c);
  std::memset(c->jobJcidCopy, 0, sizeof c->jobJcidCopy);
  c->endOfDocumentMark = 0;
  c->jobWritten = 0;
  c->partialWrite = 0;
  c->partialWriteCount = 0;
  c->owedLastPageEjected = 0;
  c->ctrlDBeforeTrailer = 0;
  c->jobEnded = 0;
  c->ownHeaderSent = 0;
}

// The variable is marked as changed even if it was 0 already, so that the empty queue is delivered
// again. Finding, writing and delivering stay inside one port lock.
void deliverQueueEmpty(LM_PortContext* c) {
  LM_EnterPort(c);
  if (LM_StatusVariable* v = LM_FindStatusVariable("PrinterQueue", c->statusVariables, c, 1); v && v->value) {
    LM_PutWord(v->value, 0, 0);
    v->changed = 1;
    LM_DeliverChanges(c);
  }
  LM_LeavePort(c);
}

// WritePort's header step; true when the call goes on to the data.
// Otherwise *result is the call's result (the mutex is then released).
bool headerStep(LM_PortContext* c, DWORD* written) {
  // Taken before LM_ReadDeviceId, which may clear the flag; comparing the two shows that the
  // printer has just come back.
  bool wasUnreachable = has(c, LM_STATE_UNREACHABLE);
  // The unsigned subtraction stays right when the tick count wraps. While a header is under way
  // and its write stalled a short time ago, reading the device ID is skipped and the tick is kept;
  // otherwise the tick starts afresh.
  bool stalled = c->stalledWriteTick != kNoTick && GetTickCount() - c->stalledWriteTick < LM_STALL_SKIP_MS;
  if (!(has(c, kHeaderSent) && stalled)) {
    c->stalledWriteTick = kNoTick;
    LM_ReadDeviceId(c);
  }
  // A printer that has just come back gets two seconds before any data. *written is still 0, so
  // the spooler has to offer the same buffer again.
  if (wasUnreachable && !has(c, LM_STATE_UNREACHABLE)) {
    LM_ReleasePortMutex(c);
    Sleep(2000);
    return false;
  }
  if (has(c, LM_STATE_IDENTIFIED) && !has(c, kHeaderSent)) {
    char header[LM_WRAP_TEXT_MAX];
    LM_WrapOptions o{};
    // On a network port the header carries the monitor's JCID only if the driver has not put its
    // own into the job. The text may then be empty, and n = 0 counts as sent.
    if (LM_IsNetwork(c)) {
      o.job = !c->driverJcid;
    } else {
      o.ustatus = o.job = o.name = true;
    }
    o.nameText = c->jobClientId;
    DWORD n = static_cast<DWORD>(LM_BuildJobHeader(header, o, c));
    DWORD sent = 0;
    BOOL ok = n ? LM_SendToPrinter(c, reinterpret_cast<BYTE*>(header), n, &sent, FALSE, FALSE) : TRUE;
    if (!n) sent = 0;
    // Bytes held from before are still in the way. kHeaderSent stays clear, so the next call
    // builds and sends the header again.
    if (!ok && sent < n && c->heldLength > 0) {
      c->stalledWriteTick = sent == 1 ? GetTickCount() : kNoTick;
      LM_ReleasePortMutex(c);
      return false;
    }
    // Nothing of the header moved and nothing of it is held: it is sent
    // again by the next call, not taken for sent.
    if (n && sent == 0 && c->heldLength == 0) {
      c->stalledWriteTick = kNoTick;
      LM_ReleasePortMutex(c);
      return false;
    }
    if (freeMemoryChecks(c) && has(c, LM_STATE_JOB_OPEN)) c->printerReady = 1;
    LM_ClearState(c, LM_STATE_JOB_FINISHED);
    LM_AddState(c, kHeaderSent);
    if (n) c->ownHeaderSent = 1;
    c->stalledWriteTick = sent == 1 && n > 1 ? GetTickCount() : kNoTick;
    // Part of the header is at the printer and the rest is held. For n = 60 and sent = 20,
    // kHeaderSent is set but LM_STATE_HEADER_DUE stays, so the next call comes back here and takes
    // the branch that sends only the 40 held bytes. No job data may go out before them.
    if (sent < n) {
      LM_ReleasePortMutex(c);
      return false;
    }
    LM_ClearState(c, LM_STATE_HEADER_DUE);
  } else if (has(c, LM_STATE_IDENTIFIED)) {
    // The header was sent before, whole or in part, so null data just pushes out what is held.
    DWORD sent = 0;
    if (LM_SendToPrinter(c, nullptr, 0, &sent, FALSE, FALSE) || c->heldLength == 0) {
      LM_ClearState(c, LM_STATE_HEADER_DUE);
    } else {
      LM_ReleasePortMutex(c);
      return false;
    }
  } else if (!has(c, LM_STATE_UNREACHABLE)) {
    // The printer can be reached but is not identified: the job goes on without the monitor's
    // header, and kHeaderSent stays clear for LM_EndDocPort to see.
    LM_ClearState(c, LM_STATE_HEADER_DUE);
  } else {
    LM_ReleasePortMutex(c);
    return false;
  }
  if (c->uelSeen && c->ownHeaderSent) {
    // The job's own UEL is not sent: the monitor's header began with one.
    // Without that header the job keeps its UEL, or it would reach the
    // printer without one.
    c->uelSeen = 0;
    *written = kUelLength;
    // The offset counts from the start of the data still to come, which now begins nine bytes
    // later: 40 becomes 31. An offset inside the UEL itself has no place left and becomes -1.
    if (c->emptyJcidAt >= static_cast<LONG>(kUelLength)) c->emptyJcidAt -= kUelLength;
    else c->emptyJcidAt = -1;
    LM_ReleasePortMutex(c);
    return false;
  }
  return true;
}

}  // namespace

// Opens a job, or only takes over a new printer name. portBusy is set here and stays set after
// success until LM_EndDocPort clears it, so a second start is refused in between. Failure paths
// must clear it again and release the mutex.
BOOL LM_StartDocPort(HANDLE port, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo) {
  if (!port) return fail(ERROR_INVALID_PARAMETER);
  LM_PortContext* c = LM_FindPortByHandle(port);
  if (!c) return fail(ERROR_INVALID_HANDLE);
  // Refuses before waiting for the mutex, which could take long while another job is being sent.
  if (__atomic_load_n(&c->portBusy, __ATOMIC_SEQ_CST)) return fail(ERROR_BUSY);
  const auto* doc = reinterpret_cast<const DOC_INFO_1W*>(docInfo);
  // A call without a document name starts no job. LM_STATE_NAME_REFRESH makes the matching
  // LM_EndDocPort return at once, before it touches any job state.
  if (level != 1 && (!doc || !doc->pDocName)) {
    LM_AddState(c, LM_STATE_NAME_REFRESH);
    // The poll reads the name holding the mutex.
    bool held = takeMutex(c);
    replacePrinterName(c, printerName);
    if (held) LM_ReleasePortMutex(c);
    return TRUE;
  }
  LM_ClearState(c, LM_STATE_TERMINATE);
  if (!takeMutex(c)) return fail(ERROR_BUSY);
  __atomic_store_n(&c->portBusy, 1, __ATOMIC_SEQ_CST);
  replacePrinterName(c, printerName);
  if (has(c, LM_STATE_JOB_OPEN)) {
    LM_ReleasePortMutex(c);
    __atomic_store_n(&c->portBusy, 0, __ATOMIC_SEQ_CST);
    return fail(ERROR_BUSY);
  }
  LM_AddState(c, LM_STATE_JOB_OPEN);
  LM_ReadPortMode(c);
  // A transaction still open from earlier must be ended first, or the job's own start would be
  // nested in it.
  if (has(c, LM_STATE_TRANSACTION)) {
    LM_PortEndDoc(c);
    LM_ClearState(c, LM_STATE_TRANSACTION);
  }
  if (!LM_PortStartDoc(c, c->printerName, jobId, level, docInfo)) {
    // On a bidirectional USB port the failure is not reported: LM_STATE_TRANSACTION stays clear
    // and LM_WritePort tries again. On other ports the start fails, and the error is saved first
    // because the cleanup may change it.
    if (!usbBidi(c)) {
      DWORD e = GetLastError();
      LM_ClearState(c, LM_STATE_JOB_OPEN);
      LM_ReleasePortMutex(c);
      __atomic_store_n(&c->portBusy, 0, __ATOMIC_SEQ_CST);
      return fail(e);
    }
  } else {
    if (!usbBidi(c)) LM_SetPortTimeouts(c);
    LM_AddState(c, LM_STATE_TRANSACTION);
  }
  LM_ClearState(c, 0x10 | 0x200 | 0x100000 | 0x800000);
  c->jobId = jobId;
  // WritePort opens a failed port transaction again with these, on every kind of port.
  LM_CopyDocInfoFree(c->docInfo);
  // The port needs its own copy because docInfo belongs to the caller, while later writes may use
  // it after this call has returned. LM_EndDocPort frees it.
  c->docInfo = LM_CopyDocInfo(level, docInfo);
  c->docInfoLevel = level;
  clearJobFields(c);
  if (!LM_IsBidi(c)) {
    LM_ReleasePortMutex(c);
    return TRUE;
  }

  LM_EnterPort(c);
  // The client can still be null after both attempts. The job is then sent without a header, a job
  // node or a newly started poll thread, as the steps below all depend on it.
  LM_ManagerClient* client = LM_FindManagerClient(c->printerName, c);
  if (!client) client = LM_BindStatusManager(c->printerName, c, TRUE);
  c->currentClient = client;
  LM_ReadDeviceId(c);
  if (client) LM_AddState(c, LM_STATE_HEADER_DUE);
  if (!c->jobNodeHead && !LM_IsNetwork(c)) LM_DrainPort(0, c);
  if (client) {
    c->pollRequests[LM_POLL_JOB_ENDED] = 1;
    if (!has(c, LM_STATE_POLL_ALIVE)) LM_StartPollThread(c);
  }
  // Has to come before LM_AddJobNode: the test for an empty list would fail once this job's own
  // node is in it.
  if (!c->jobNodeHead && has(c, LM_STATE_HEADER_DUE)) LM_SetPrinterStatusFlag(c, 1);
  if (client) LM_AddJobNode(jobId, c);
  if (LM_IsNetwork(c)) LM_MakeJobClientIdGuid(c->jobClientId);
  else LM_MakeJobClientIdLocal(c->jobClientId);
  LM_SetSendingJobInfo(c, 1);
  LM_SetJobStatus(c, 0x1, 1);
  setPrintingPriority();
  LM_LeavePort(c);
  LM_ClearState(c, LM_STATE_JOB_FINISHED);
  clearJobFields(c);
  LM_ReleasePortMutex(c);
  return TRUE;
}

// For bidirectional ports most obstacles are reported as TRUE with *written = 0, which leaves the
// data with the spooler to offer again, usually after a pause here. Each early return must release
// the mutex, except after headerStep, which has already done so when it returns false.
BOOL LM_WritePort(HANDLE port, LPBYTE buffer, DWORD length, LPDWORD written) {
  if (written) *written = 0;
  if (!port || !written || (!buffer && length)) return fail(ERROR_INVALID_PARAMETER);
  LM_PortContext* c = LM_FindPortByHandle(port);
  if (!c) return fail(ERROR_INVALID_HANDLE);

  if (!LM_IsBidi(c)) {
    if (!has(c, LM_STATE_TRANSACTION)) {
      if (!LM_PortStartDoc(c, c->printerName, c->jobId, c->docInfoLevel, static_cast<LPBYTE>(c->docInfo)))
        return FALSE;
      LM_AddState(c, LM_STATE_TRANSACTION);
    }
    BOOL ok = LM_PortWrite(c, buffer, length, written);
    // Read straight after the write, before another call can replace it.
    DWORD e = GetLastError();
    if (freeMemoryChecks(c) && has(c, LM_STATE_JOB_OPEN)) c->printerReady = 1;
    SetLastError(ok ? 0 : e);
    return ok;
  }

  if (!owned(LM_WaitPortMutex(c))) {
    SetLastError(0);
    return TRUE;
  }
  c->jobWritten = 1;
  // After a partial write the spooler should come back with the rest. If 1000 of 4096 bytes moved,
  // 3096 are expected; a call with only 500 is something else, so the spooler is asked whether the
  // job is being deleted. From then on its data is swallowed.
  if (LM_IsXpOrLater() && usbBidi(c) && c->partialWrite) {
    DWORD status = 0;
    if (length < c->partialWriteCount && readSpoolerJob(c, &status) && (status & JOB_STATUS_DELETING))
      LM_AddState(c, LM_STATE_DELETING);
    c->partialWrite = 0;
  }
  // Data of a job being deleted is reported as written without being sent, so the spooler can
  // finish quickly. Such a job also skips the wait for an unreachable printer.
  const bool swallowing = has(c, LM_STATE_DELETING);
  if (usbBidi(c) && has(c, LM_STATE_UNREACHABLE) && !swallowing) {
    // The first pause and the device ID read happen with the mutex held, and the read may find the
    // printer again. The longer pause comes after the release, so the poll thread can work
    // meanwhile.
    Sleep(4000);
    LM_ReadDeviceId(c);
    LM_ReleasePortMutex(c);
    Sleep(10000);
    SetLastError(0);
    return TRUE;
  }
  if (usbBidi(c) && !has(c, LM_STATE_TRANSACTION)) {
    if (!LM_PortStartDoc(c, c->printerName, c->jobId, c->docInfoLevel, static_cast<LPBYTE>(c->docInfo))) {
      LM_ReleasePortMutex(c);
      Sleep(4000);
      SetLastError(0);
      return TRUE;
    }
    LM_AddState(c, LM_STATE_TRANSACTION);
  }
  // Runs on each call until the language is known; an empty buffer has nothing to look at.
  if (c->jobLanguage == LM_LANG_UNKNOWN && length) {
    LM_SniffJobStart(c, buffer, length);
    LM_SetJobNodeText(c->jobClientId, LM_NODE_HEADER, c);
  }
  if (has(c, LM_STATE_HEADER_DUE) && !headerStep(c, written)) {
    SetLastError(0);
    return TRUE;
  }

  BOOL ok = TRUE;
  DWORD error = 0;
  if (swallowing) {
    *written = length;
  } else {
    // The first buffer goes out with its empty driver JCID blanked.
    BYTE* copy = LM_CopyJobStart(c, buffer, length);
    // A null copy means the caller's buffer goes out as it is. The copy is freed right after, so
    // the tail must not point into it.
    ok = LM_WriteKeepTail(c, copy ? copy : buffer, length, written);
    if (!ok) error = GetLastError();
    LM_Free(copy);
    // Moves the offset along with the data: at 5000, with 4096 of 8192 bytes written, it becomes
    // 904 for the next call. If the written bytes already reached past it, or the whole buffer
    // went out, it is -1.
    if (c->emptyJcidAt >= 0)
      c->emptyJcidAt = static_cast<DWORD>(c->emptyJcidAt) >= *written ? c->emptyJcidAt - static_cast<LONG>(*written) : -1;
    if (*written == length) c->emptyJcidAt = -1;
  }
  __atomic_store_n(&c->portBusy, 1, __ATOMIC_SEQ_CST);
  if (usbBidi(c)) {
    // Keeps how much is missing for the check at the start of the next call. Swallowed data always
    // counts as complete.
    if (*written < length && !swallowing) {
      c->partialWrite = 1;
      c->partialWriteByte = buffer[*written];
      c->partialWriteCount = length - *written;
    } else {
      c->partialWrite = 0;
    }
  }
  // A time-out comes back from LM_WriteKeepTail as success, so ok cannot show it and
  // lastWriteError is used. The decisions are made while the mutex is held; the pauses follow
  // after its release.
  const bool timedOut = c->lastWriteError == static_cast<LONG>(ERROR_TIMEOUT);
  const bool pause = ((freeMemoryChecks(c) && c->printerReady) || usbBidi(c)) && timedOut;
  const bool failedPause = freeMemoryChecks(c) && !ok;
  LM_ReleasePortMutex(c);
  if (pause) Sleep(1000);
  if (failedPause) Sleep(1000);
  // Restores the error saved after the write, since the calls in between may have changed it.
  SetLastError(ok ? 0 : error);
  return ok;
}

// Ends the job. Once the port is found the result is TRUE, whatever the printer does. On
// bidirectional ports the order is: deal with a deleted job, send the trailer, end the port
// transaction, tidy the job nodes, get rid of held data, and only then tell the spooler and free
// the port.
BOOL LM_EndDocPort(HANDLE port) {
  if (!port) return fail(ERROR_INVALID_PARAMETER);
  LM_PortContext* c = LM_FindPortByHandle(port);
  if (!c) return fail(ERROR_INVALID_HANDLE);
  if (has(c, LM_STATE_NAME_REFRESH)) {
    LM_ClearState(c, LM_STATE_NAME_REFRESH);
    return TRUE;
  }

  if (!LM_IsBidi(c)) {
    // No printer report is awaited on these ports, so the spooler is told at once: one notice
    // normally, two if there was no transaction and none could be opened.
    DWORD notices = 1;
    if (has(c, LM_STATE_TRANSACTION)) {
      LM_PortEndDoc(c);
      LM_ClearState(c, LM_STATE_TRANSACTION);
    } else if (LM_PortStartDoc(c, c->printerName, c->jobId, c->docInfoLevel, static_cast<LPBYTE>(c->docInfo))) {
      LM_PortEndDoc(c);
    } else {
      notices = 2;
    }
    LM_ClearState(c, LM_STATE_JOB_OPEN);
    if (freeMemoryChecks(c)) {
      c->printerReady = 0;
      c->portMode &= ~0x2;
    }
    lastPageEjected(c, notices);
    LM_CopyDocInfoFree(c->docInfo);
    c->docInfo = nullptr;
    c->docInfoLevel = 0;
    __atomic_store_n(&c->portBusy, 0, __ATOMIC_SEQ_CST);
    return TRUE;
  }

  if (!takeMutex(c)) {
    // Closing: the port is going; the job's end is not the printer's any more.
    LM_ClearState(c, LM_STATE_JOB_OPEN);
    __atomic_store_n(&c->portBusy, 0, __ATOMIC_SEQ_CST);
    return TRUE;
  }
  LM_ClearState(c, LM_STATE_SENDING_PUBLISHED);
  bool opened = false;
  // The result is not tested; the later steps go by LM_STATE_TRANSACTION instead.
  LM_BeginTransaction(c, &opened);

  DWORD status = 0;
  if (readSpoolerJob(c, &status)) {
    if (status & JOB_STATUS_DELETING) {
      LM_SetJobStatus(c, 0x4, 1);
      BYTE reset = 1;
      DWORD needed = 0;
      LM_PassThroughIo(c, LM_CONTROL_RESET, nullptr, reinterpret_cast<LPWSTR>(&reset), 1, nullptr, 0, &needed);
      Sleep(1000);
      // With these bits set no trailer is sent below, as the reset has put an end to the job at
      // the printer.
      LM_AddState(c, kResetUnderWay);
      c->jobEnded = 0;
      // The printer's end report comes through the poll thread; a printer
      // that never sends it keeps the spooler only so long.
      DWORD start = GetTickCount();
      while (!c->jobEnded && !has(c, LM_STATE_UNREACHABLE) && has(c, LM_STATE_POLL_RUN) &&
             GetTickCount() - start < LM_END_OF_JOB_WAIT_MS) {
        // The mutex must be free during the pause, or the poll thread could not read the report
        // that sets jobEnded.
        LM_ReleasePortMutex(c);
        Sleep(4000);
        if (!takeMutex(c)) break;
      }
    } else {
      LM_EnterPort(c);
      // If all of this holds, the printer's own report can release the job later. If one part is
      // missing, such as the header or a running poll thread, no report can be counted on, and one
      // notice is owed at the end of this call.
      bool reportReleases = c->clients && LM_IsBidi(c) && !LM_IsShare(c) && has(c, LM_STATE_POLL_ALIVE) &&
                            c->jobWritten && has(c, kHeaderSent) && has(c, LM_STATE_IDENTIFIED);
      LM_LeavePort(c);
      if (!reportReleases) ++c->owedLastPageEjected;
    }
  }

  if (!c->endOfDocumentMark) {
    if (freeMemoryChecks(c)) {
      c->printerReady = 0;
      LM_ReadDeviceId(c);
      c->printerReady = 1;
    }
    // An unreachable printer stops the trailer only for a job known by its header alone. A
    // PostScript job, for example, still gets one, and it is held if it cannot be sent.
    bool trailerDue = !has(c, kResetUnderWay) &&
                      ((has(c, kHeaderSent) && !has(c, LM_STATE_UNREACHABLE)) || c->jobLanguage == LM_LANG_POSTSCRIPT ||
                       c->jobLanguage == LM_LANG_PAGE || c->jobLanguage == LM_LANG_OTHER);
    if (trailerDue) {
      // On a network port only the job node is given its trailer text; no trailer bytes are sent
      // from here.
      if (LM_IsNetwork(c)) {
        LM_SetJobNodeText(c->jobClientId, LM_NODE_TRAILER, c);
      } else {
        if (!c->jobJcidCopy[0]) LM_MakeJobClientIdLocal(c->jobJcidCopy);
        char trailer[LM_WRAP_TEXT_MAX];
        LM_WrapOptions o{};
        o.job = o.name = true;
        o.nameText = c->jobJcidCopy;
        DWORD n = static_cast<DWORD>(LM_BuildJobTrailer(trailer, o, c));
        LM_SetJobNodeText(c->jobClientId, LM_NODE_TRAILER, c);
        DWORD sent = 0;
        if (freeMemoryChecks(c) && has(c, kResetUnderWay)) {
          BYTE both[sizeof c->jobTail - 1 + LM_WRAP_TEXT_MAX];
          std::memcpy(both, c->jobTail, sizeof c->jobTail - 1);
          std::memcpy(both + sizeof c->jobTail - 1, trailer, n);
          LM_SendToPrinter(c, both, static_cast<DWORD>(sizeof c->jobTail - 1 + n), &sent, TRUE, FALSE);
        } else if (n) {
          // Hold is TRUE so that a trailer that does not move now is kept behind any older bytes
          // and goes out later.
          LM_SendToPrinter(c, reinterpret_cast<BYTE*>(trailer), n, &sent, TRUE, FALSE);
        }
      }
    }
  }

  if (!LM_IsNetwork(c) && has(c, LM_STATE_TRANSACTION)) {
    // The printer takes the job's end once it has a free receive block.
    if (LM_ReadDeviceId(c)) {
      DWORD start = GetTickCount();
      // Each round releases the mutex for three seconds and reads the device ID again, which is
      // what renews receiveBufferBlocks. The wait ends on a free block, a failed read, a closing
      // port or the time limit.
      while (c->receiveBufferBlocks == 0 && GetTickCount() - start < LM_RECEIVE_BUFFER_WAIT_MS) {
        LM_ReleasePortMutex(c);
        Sleep(3000);
        if (!takeMutex(c) || !LM_ReadDeviceId(c)) break;
      }
    }
    // If the end fails the flag stays set, and the next LM_StartDocPort ends the transaction.
    if (LM_PortEndDoc(c)) LM_ClearState(c, LM_STATE_TRANSACTION);
  }

  LM_CopyDocInfoFree(c->docInfo);
  c->docInfo = nullptr;
  c->docInfoLevel = 0;
  if (!has(c, LM_STATE_JOB_FINISHED) && c->currentClient) LM_SetSendingJobInfo(c, 0);
  LM_SetJobStatus(c, 0x107, 0);

  if (!has(c, kHeaderSent) || !c->jobWritten) deliverQueueEmpty(c);
  if (!c->jobWritten) {
    LM_EnterPort(c);
    // With no job data written, the whole node list is emptied. With three nodes, the first two
    // get two notices each through their own clients, and the last adds two to those owed for
    // c->jobId. The next pointer is read before the node is freed.
    while (LM_JobNode* node = c->jobNodeHead) {
      c->jobNodeHead = node->next;
      if (!c->jobNodeHead) {
        c->owedLastPageEjected += 2;
      } else if (node->client && node->client->printer) {
        SetJobW(node->client->printer, node->jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
        SetJobW(node->client->printer, node->jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
      }
      LM_FreeJobNode(c, node);
    }
    c->jobNodeTail = nullptr;
    LM_LeavePort(c);
    LM_SetPrinterStatusFlag(c, 0);
  }
  if (has(c, LM_STATE_JOB_FINISHED) || !has(c, kHeaderSent)) {
    if (!LM_IsNetwork(c)) {
      if (!has(c, LM_STATE_JOB_FINISHED)) LM_UpdateQueue(c, FALSE);
      LM_SetPrinterStatusFlag(c, 0);
    }
    LM_ClearState(c, LM_STATE_JOB_FINISHED);
    // Without a header sent, the remaining nodes are freed with no notice of their own; the notice
    // owed for this job is sent further down.
    if (!has(c, kHeaderSent) && !LM_IsNetwork(c)) {
      LM_EnterPort(c);
      while (LM_JobNode* node = c->jobNodeHead) {
        c->jobNodeHead = node->next;
        LM_FreeJobNode(c, node);
      }
      c->jobNodeTail = nullptr;
      LM_LeavePort(c);
    }
  }
  c->lastEndDocTick = GetTickCount();
  LM_ClearState(c, LM_STATE_JOB_OPEN);
  if (LM_CountQueuedJobs(c) == 0) c->printerReady = 0;

  // Held data: sent by the poll thread when it runs, else here; dropped
  // when it still does not go out.
  DWORD start = GetTickCount();
  // No pause is needed in the loop because a stuck LM_SendToPrinter waits between its tries. One
  // such send can take 49 seconds, so the limit is only checked between sends and may be overrun.
  while (!has(c, LM_STATE_POLL_ALIVE) && c->heldLength > 0) {
    if (GetTickCount() - start >= LM_HELD_DATA_WAIT_MS) {
      LM_DropHeldData(c);
      break;
    }
    DWORD sent = 0;
    LM_SendToPrinter(c, nullptr, 0, &sent, FALSE, FALSE);
  }
  if (LM_IsNetwork(c)) {
    if (has(c, kResetUnderWay)) {
      LM_DropHeldData(c);
      deliverQueueEmpty(c);
      LM_UpdateQueue(c, TRUE);
    }
    start = GetTickCount();
    // Here the poll thread does the sending, so the mutex is released for a second at a time.
    // Waiting ends when nothing is held, the job has finished, a reset begins, the time is up or
    // the port closes.
    while (c->heldLength > 0) {
      LM_ReleasePortMutex(c);
      Sleep(1000);
      if (!takeMutex(c)) break;
      if (has(c, LM_STATE_JOB_FINISHED)) {
        LM_UpdateQueue(c, TRUE);
        break;
      }
      if (has(c, kResetUnderWay) || GetTickCount() - start >= LM_HELD_DATA_WAIT_MS) {
        LM_DropHeldData(c);
        deliverQueueEmpty(c);
        LM_UpdateQueue(c, TRUE);
        break;
      }
    }
    // The network transaction is kept open until now because the held data above still belongs to
    // it.
    if (has(c, LM_STATE_TRANSACTION) && LM_PortEndDoc(c)) LM_ClearState(c, LM_STATE_TRANSACTION);
    LM_SetJobStatus(c, 0x107, 0);
  }

  // At most two notices are sent. An empty job can be owed three, one from the status check and
  // two from the node list, and is cut to two.
  if (c->owedLastPageEjected) lastPageEjected(c, c->owedLastPageEjected < 2 ? c->owedLastPageEjected : 2);
  c->owedLastPageEjected = 0;
  LM_ClearState(c, kResetUnderWay);
  c->portMode &= ~0x2;
  LM_EnterPort(c);
  // Blocks another trailer until the next LM_StartDocPort clears the mark through clearJobFields.
  c->endOfDocumentMark = 1;
  c->endOfDocumentToggle = 1;
  LM_LeavePort(c);
  LM_ReleasePortMutex(c);
  // Cleared last, after the mutex is released, so that a new job is refused until everything above
  // is finished.
  __atomic_store_n(&c->portBusy, 0, __ATOMIC_SEQ_CST);
  return TRUE;
}
