// The poll thread. It takes the port mutex for each poll and gives it back
// before every wait, so a job's WritePort waits at most one poll.
#include "monitor/poll/LM_PollThread.h"

#include "monitor/client/LM_ManagerClient.h"
#include "monitor/device/LM_DeviceId.h"
#include "monitor/io/LM_PortIo.h"
#include "monitor/net/LM_NetStatus.h"
#include "monitor/status/LM_Deliver.h"
#include "monitor/status/LM_PortState.h"
#include "monitor/status/LM_Publish.h"
#include "monitor/status/LM_StatusVariables.h"
#include "platform/winspool.h"

namespace {

// Held in stalledWriteTick when no stalled write is pending; LM_PollStep puts it back once the
// skip time has passed.
constexpr DWORD kNoTick = 0xFFFFFFFFu;
constexpr DWORD kPollKinds = LM_KIND_USB_BIDI | LM_KIND_SERIAL | LM_KIND_NETWORK;
constexpr SIZE_T kStack = 0x4000;

WCHAR kDocName[] = u"VUVARA Doc";
DOC_INFO_3W kPollDoc{kDocName, nullptr, nullptr, 0};

// True when at least one of the bits is set, not only when all are. A negated test with two bits
// therefore needs both of them clear.
bool has(const LM_PortContext* c, DWORD bits) { return (LM_ReadState(c) & bits) != 0; }

// The poll requests are written by the clients' notification threads under
// the port lock; every look at them here takes it too.
bool paused(LM_PortContext* c) {
  LM_EnterPort(c);
  bool p = LM_IsPollPaused(c) != 0;
  LM_LeavePort(c);
  return p;
}

bool hasClients(LM_PortContext* c) {
  LM_EnterPort(c);
  bool any = c->clients != nullptr;
  LM_LeavePort(c);
  return any;
}

DWORD request(LM_PortContext* c, size_t which) {
  LM_EnterPort(c);
  DWORD v = c->pollRequests[which];
  LM_LeavePort(c);
  return v;
}

void setRequest(LM_PortContext* c, size_t which, DWORD value) {
  LM_EnterPort(c);
  c->pollRequests[which] = value;
  LM_LeavePort(c);
}

// PrinterExtStatus bit 0x10 tells the status manager the poll runs.
void markPolling(LM_PortContext* c, bool on) {
  LM_EnterPort(c);
  // Lookup, change and delivery happen under one hold of the port lock. The other bits of the
  // first word are kept: 0x03 becomes 0x13 when polling starts and 0x03 again when it ends.
  if (LM_StatusVariable* v = LM_FindStatusVariable("PrinterExtStatus", c->statusVariables, c, 1); v && v->value) {
    DWORD value = LM_GetWord(v->value, 0);
    LM_PutWord(v->value, 0, on ? value | LM_PRINTER_EXT_POLLING : value & ~LM_PRINTER_EXT_POLLING);
    v->changed = 1;
    LM_DeliverChanges(c);
  }
  LM_LeavePort(c);
}

// An abandoned mutex is owned by the waiter just like a signalled one and must be released too. A
// timeout or a failed wait gives no ownership.
bool take(DWORD w) { return w == WAIT_OBJECT_0 || w == WAIT_ABANDONED; }

// Opens a port transaction for this poll when none is open.
void openForPoll(LM_PortContext* c) {
  // A transaction that is already open is used as it is. pollTransaction then stays 0, so
  // LM_PollStep does not close what it did not open.
  if (has(c, LM_STATE_TRANSACTION)) return;
  if (LM_PortStartDoc(c, c->printerName, 0xFFFFFFFFu, 3, reinterpret_cast<LPBYTE>(&kPollDoc))) {
    LM_AddState(c, LM_STATE_TRANSACTION);
    c->pollTransaction = 1;
  }
}

// The thread's end. It owns the mutex when `held`. The context may be freed
// once alive is cleared, so that is the last touch.
DWORD endThread(LM_PortContext* c, bool held) {
  // Must come before the run bit and the wake event go: it acts on the pending requests and
  // refreshes the client list that the next test reads.
  LM_EndPollCycle(c);
  if (!hasClients(c) && has(c, LM_STATE_POLL_RUN)) {
    LM_SetPrinterExtStatus(c);
    LM_SetPrinterStatusBits(c, 0);
    LM_SetErrorVariables(c, 0);
  }
  LM_ResetPortState(c);
  LM_ClearState(c, LM_STATE_POLL_RUN);
  LM_EnterPort(c);
  // The handle leaves the context under the port lock before it is closed, so code that reads the
  // field under that lock gets null and not a closed handle.
  HANDLE wake = c->pollWakeEvent;
  __atomic_store_n(&c->pollWakeEvent, static_cast<HANDLE>(nullptr), __ATOMIC_SEQ_CST);
  LM_LeavePort(c);
  if (wake) CloseHandle(wake);
  SetEvent(c->pollEndEvent);
  if (held && !LM_IsShare(c)) LM_ReleasePortMutex(c);
  LM_ClearState(c, LM_STATE_POLL_ALIVE);
  return 0;
}

}  // namespace

int LM_StartPollThread(LM_PortContext* c) {
  if (!c || !(c->kind & kPollKinds)) return 0;
  // One thread at most: alive is claimed before the thread is made, so a
  // thread that ends at once cannot leave it set either.
  if (__atomic_fetch_or(&c->state, LM_STATE_POLL_ALIVE, __ATOMIC_SEQ_CST) & LM_STATE_POLL_ALIVE) return 1;
  LM_AddState(c, LM_STATE_POLL_RUN);
  // Auto-reset: one signal ends one wait, and a signal given while the thread is busy is kept
  // until its next wait.
  HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!wake) {
    LM_ClearState(c, LM_STATE_POLL_RUN | LM_STATE_POLL_ALIVE);
    return 0;
  }
  LM_EnterPort(c);
  __atomic_store_n(&c->pollWakeEvent, wake, __ATOMIC_SEQ_CST);
  LM_LeavePort(c);
  // The event may still be signalled from an earlier thread's end. It has to be cleared before the
  // new thread exists, or a waiter would take the old end for the new one.
  if (WaitForSingleObject(c->pollEndEvent, 0) == WAIT_OBJECT_0) ResetEvent(c->pollEndEvent);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, kStack, LM_PollThread, c, 0, &id);
  if (!thread) {
    LM_ClearState(c, LM_STATE_POLL_ALIVE | LM_STATE_POLL_RUN);
    LM_EnterPort(c);
    __atomic_store_n(&c->pollWakeEvent, static_cast<HANDLE>(nullptr), __ATOMIC_SEQ_CST);
    LM_LeavePort(c);
    CloseHandle(wake);
    return 0;
  }
  SetThreadPriority(thread, (c->portMode & 0x2) ? THREAD_PRIORITY_BELOW_NORMAL : THREAD_PRIORITY_LOWEST);
  // Closing the handle does not stop the thread. Its end is seen through pollEndEvent and the
  // alive bit.
  CloseHandle(thread);
  return 1;
}

DWORD LM_PollThread(LPVOID start) {
  auto* c = static_cast<LM_PortContext*>(start);
  DWORD pass = 0;
  if (c->statusVariables) {
    LM_SyncManagerClients(c);
    markPolling(c, true);
  }
  // A pause that is already requested ends the thread before its first poll.
  if (paused(c)) {
    bool held = take(LM_WaitPortMutex(c));
    return endThread(c, held);
  }
  for (;;) {
    bool refreshed = false;
    if (has(c, LM_STATE_POLL_RUN) && !paused(c)) {
      if (pass == 0) {
        LM_SyncManagerClients(c);
        refreshed = true;
      }
      // Counts 0, 1, 2, 0, so the client list is refreshed in one of three running passes.
      pass = (pass + 1) % 3;
    }
    if (!hasClients(c) || !has(c, LM_STATE_POLL_RUN) || paused(c)) {
      bool held = false;
      // A closing port is not waited for; held stays false and endThread then releases nothing.
      if (!has(c, LM_STATE_CLOSING)) held = take(LM_WaitPortMutex(c));
      if (has(c, LM_STATE_POLL_RUN) && paused(c)) return endThread(c, held);
      // The wait may have been long, so a pass that refreshed the list does so again before it
      // decides that no client is left.
      if (refreshed) LM_SyncManagerClients(c);
      if (!hasClients(c) || !has(c, LM_STATE_POLL_RUN)) return endThread(c, held);
      if (held) LM_ReleasePortMutex(c);
    }
    HANDLE wake = __atomic_load_n(&c->pollWakeEvent, __ATOMIC_SEQ_CST);
    if (!LM_IsShare(c)) {
      // The mutex stands first because the lowest signalled index is reported. A wake or a timeout
      // does not give the mutex, so the loop goes back to its checks without polling.
      HANDLE both[2] = {c->portMutex, wake};
      DWORD w = WaitForMultipleObjects(2, both, FALSE, LM_PORT_MUTEX_WAIT);
      if (w != WAIT_OBJECT_0 && w != WAIT_ABANDONED_0) continue;
    }

    LM_RebindStatusManager(c);
    if (has(c, LM_STATE_JOB_OPEN)) LM_UpdateJobStatusFromSpooler(c);
    if (!has(c, LM_STATE_JOB_OPEN) && !c->jobNodeHead && request(c, LM_POLL_JOB_ENDED)) {
      setRequest(c, LM_POLL_JOB_ENDED, 0);
      c->printerReady = 0;
    }
    // A pause that came in during the wait skips the poll; the next pass then ends the thread if
    // it still holds.
    if (has(c, LM_STATE_POLL_RUN) && paused(c)) {
      LM_ReleasePortMutex(c);
      continue;
    }
    if (hasClients(c) || c->jobNodeHead) LM_PollStep(c);
    if (has(c, LM_STATE_UNREACHABLE) && !LM_JobExists(c)) LM_UpdateQueue(c, FALSE);
    // Tested again because the step may have let go of the last queued job. On a bidirectional
    // port a USTATUSOFF request is left for LM_EndPollCycle to carry out.
    if (!has(c, LM_STATE_JOB_OPEN) && !c->jobNodeHead && request(c, LM_POLL_JOB_ENDED)) {
      if (LM_IsBidi(c)) setRequest(c, LM_POLL_USTATUSOFF, 1);
      setRequest(c, LM_POLL_JOB_ENDED, 0);
      c->printerReady = 0;
    }
    // Both are read while the mutex is still owned, as another thread may open or end a job once
    // it is released.
    bool jobOpen = has(c, LM_STATE_JOB_OPEN);
    bool queued = c->jobNodeHead != nullptr;
    DWORD before = GetTickCount();
    LM_ReleasePortMutex(c);
    DWORD spent = GetTickCount() - before;

    if ((has(c, LM_STATE_POLL_RUN) && paused(c)) || !hasClients(c) || !has(c, LM_STATE_POLL_RUN)) continue;
    // With a job open, the time spent in the release counts toward the interval: 500 ms leaves
    // 2500 to wait, and 3000 or more leaves none.
    DWORD wait = jobOpen ? (spent >= LM_POLL_JOB_MS ? 0 : LM_POLL_JOB_MS - spent)
                         : queued ? LM_POLL_JOB_MS : LM_POLL_IDLE_MS;
    WaitForSingleObject(wake, wait);
  }
}

int LM_PollStep(LM_PortContext* c) {
  c->pollTransaction = 0;
  bool readStatus = true;
  if (c->stalledWriteTick != kNoTick) {
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFF000 to 0x1000 is
    // 0x2000, or 8192 ms, which is still inside the skip time.
    if (GetTickCount() - c->stalledWriteTick < LM_STALL_SKIP_MS) readStatus = false;
    else c->stalledWriteTick = kNoTick;
  }
  if (readStatus) {
    if (LM_IsNetwork(c)) {
      LM_ReadDeviceId(c);
      if (!has(c, LM_STATE_HEADER_DUE)) LM_WalkJobTable(c);
      return 1;
    }
    if (LM_IsBidi(c)) {
      openForPoll(c);
      LM_ReadDeviceId(c);
    }
  }
  if (LM_IsNetwork(c)) return 1;
  if (c->heldLength > 0 && !has(c, LM_STATE_JOB_OPEN | LM_STATE_CANCELLED_BY_RESET)) {
    bool wasOpen = has(c, LM_STATE_TRANSACTION);
    LM_OpenPollSession(c);
    if (!wasOpen && has(c, LM_STATE_TRANSACTION)) c->pollTransaction = 1;
    DWORD sent = 0;
    // The send passes no new bytes; it is made for the data already held. The mode bit and
    // printerReady are forced for this one call and put back, so later writes see the old values.
    if (LM_IsUsbBidi(c) && !(c->portMode & 0x2)) {
      LONG mode = c->portMode, ready = c->printerReady;
      c->portMode |= 0x2;
      c->printerReady = 1;
      LM_SendToPrinter(c, nullptr, 0, &sent, FALSE, FALSE);
      c->portMode = mode;
      c->printerReady = ready;
    } else {
      LM_SendToPrinter(c, nullptr, 0, &sent, FALSE, FALSE);
    }
  }
  if (c->jobNodeHead || has(c, LM_STATE_JOB_OPEN)) {
    if (LM_IsBidi(c)) openForPoll(c);
    LM_ReadReplies(c, TRUE);
    if (c->receiveBufferBlocks > 0) --c->receiveBufferBlocks;
    if (has(c, LM_STATE_REREAD_DEVICE_ID)) {
      LM_DropHeldData(c);
      // Cleared before the read, so a request raised during the read is kept for the next step.
      LM_ClearState(c, LM_STATE_REREAD_DEVICE_ID);
      LM_ReadDeviceId(c);
    }
  }
  if (c->pollTransaction) {
    // The state bit goes only when the close succeeds; while it stays, openForPoll starts no
    // second transaction.
    if (LM_PortEndDoc(c)) LM_ClearState(c, LM_STATE_TRANSACTION);
    c->pollTransaction = 0;
  }
  return 1;
}

int LM_EndPollCycle(LM_PortContext* c) {
  if (!c) return 0;
  if (request(c, LM_POLL_SUSPEND) && c->jobNodeHead) LM_FinishAllJobs(c);
  if (request(c, LM_POLL_USTATUSOFF) && !LM_IsNetwork(c)) {
    // A closing port gets no command, yet the request is cleared as if it had been sent.
    if (!has(c, LM_STATE_CLOSING)) LM_SendUstatusOff(c);
    setRequest(c, LM_POLL_USTATUSOFF, 0);
  }
  if (c->statusVariables) {
    LM_SyncManagerClients(c);
    markPolling(c, false);
  }
  LM_EnterPort(c);
  // Cleared last, since the steps above still read the requests; one left set would be seen by the
  // next thread.
  for (DWORD& r : c->pollRequests) r = 0;
  LM_LeavePort(c);
  return 1;
}
