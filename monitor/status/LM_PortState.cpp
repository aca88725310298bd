// Port-state operations.
#include "monitor/status/LM_PortState.h"

#include <cstring>

#include "monitor/client/LM_ManagerClient.h"
#include "monitor/io/LM_PortIo.h"
#include "monitor/job/LM_JobWrap.h"
#include "monitor/reply/LM_ReplyParser.h"
#include "monitor/status/LM_Deliver.h"
#include "monitor/status/LM_Publish.h"
#include "monitor/status/LM_StatusVariables.h"

namespace {

// Drains the printer's output, resets the port state, decides whether the poll may run and sends
// the closing USTATUSOFF. LM_DrainPort and LM_SendUstatusOff end their transaction with the flag
// that tells whether they opened it, while LM_OpenPollSession leaves its transaction open and
// marks it in pollTransaction. LM_ResetPortState holds the port lock across calls that take it
// again, so the lock must allow nested entry by one thread.
constexpr DWORD kDrainMore = 4500;   // bytes after which the printer gets time to say the rest
constexpr DWORD kDrainPause = 4000;  // ms
constexpr DWORD kReadPause = 1100;   // ms before each read of a waiting drain
constexpr char kUstatusOff[] = "\x1b%-12345X@PJL USTATUSOFF\r\n\x1b%-12345X";

// Clearing these leaves the poll thread's own flags, the closing mark and
// the requests that outlive a reset.
constexpr DWORD kResetStates = 0x1 | 0x10 | 0x20 | 0x80 | 0x200 | 0x2000 | 0x4000 | 0x8000 | 0x10000 | 0x20000 |
                               0x40000 | 0x80000 | 0x100000 | 0x200000 | 0x800000 | 0x1000000 | 0x2000000 |
                               0x8000000;

bool usbBidi(const LM_PortContext* c) { return LM_IsUsbBidi(c) && LM_IsBidi(c); }

// Opens the monitor's transaction as the drain does; *opened tells whether
// this call opened it.
bool openTransaction(LM_PortContext* c, bool* opened) {
  if (!LM_BeginTransaction(c, opened)) return false;
  if (*opened && !usbBidi(c)) LM_SetPortTimeouts(c);
  return true;
}

// Ends at the first failed or empty read. With wait set, the pause comes before each read, the
// first included.
DWORD drain(LM_PortContext* c, BYTE* buffer, DWORD chunk, bool wait) {
  DWORD total = 0;
  for (;;) {
    if (wait) Sleep(kReadPause);
    DWORD got = 0;
    if (!LM_PortRead(c, buffer, chunk, &got) || !got) break;
    total += got;
  }
  return total;
}

}  // namespace

int LM_DrainPort(int wait, LM_PortContext* c) {
  BYTE buffer[1025];
  DWORD chunk = usbBidi(c) ? 1024 : 1023;
  bool opened = false;
  if (!openTransaction(c, &opened)) return 0;
  // Four full reads of 1023 bytes give 4092 and end the drain here; five give 5115 and lead to the
  // pause and a second pass without waits.
  if (drain(c, buffer, chunk, wait != 0) > kDrainMore) {
    Sleep(kDrainPause);
    drain(c, buffer, chunk, false);
  }
  LM_EndTransaction(c, opened);
  return 1;
}

void LM_ResetPortState(LM_PortContext* c) {
  LM_EnterPort(c);
  LM_ClearState(c, kResetStates);
  LM_SetErrorVariables(c, 1);
  LM_SetJobStatusValue(c);
  LM_SetPanelVariables(c, 1);
  c->replyContinuation = 0;
  LM_DropHeldData(c);
  LM_Free(c->partialReply);
  c->partialReply = nullptr;
  // Each node is unlinked before it is freed, so jobNodeHead never points at freed memory.
  while (LM_JobNode* node = c->jobNodeHead) {
    c->jobNodeHead = node->next;
    LM_FreeJobNode(c, node);
  }
  c->jobNodeTail = nullptr;
  if (c->parser) LM_ReplyParserReset(c->parser, TRUE);
  LM_FreeJobRecords(c);
  // Null words are published as three zeroes, which match no spooler row and so clear the port
  // status.
  for (LM_ManagerClient* cl = c->clients; cl; cl = cl->next)
    if (!c->requestAwaitingReply) LM_PublishPortStatus(c, cl, nullptr);
  __atomic_store_n(&c->portBusy, 0, __ATOMIC_SEQ_CST);  // read and written by the job road outside the port lock
  LM_LeavePort(c);
}

int LM_IsPollPaused(LM_PortContext* c) {
  if (!c) return 1;
  DWORD* r = c->pollRequests;
  // A suspend request holds until a job is open, which withdraws it and lets the poll run. Until
  // then wake-ups are discarded, and only a pending USTATUSOFF survives the pause.
  if (r[LM_POLL_SUSPEND]) {
    if (LM_ReadState(c) & LM_STATE_JOB_OPEN) {
      r[LM_POLL_SUSPEND] = 0;
      r[LM_POLL_USTATUSOFF] = 1;
      return 0;
    }
    if (c->jobNodeHead && LM_IsBidi(c)) r[LM_POLL_USTATUSOFF] = 1;
    for (size_t i = 1; i < 8; ++i)
      if (i != LM_POLL_USTATUSOFF) r[i] = 0;
    return 1;
  }
  // A USTATUSOFF request alone does not start the poll.
  return r[LM_POLL_WOKEN] || r[LM_POLL_JOB_ENDED] ? 0 : 1;
}

int LM_SendUstatusOff(LM_PortContext* c) {
  LM_EnterPort(c);
  LM_StatusVariable* v = LM_FindStatusVariable("PrinterStatus", c->statusVariables, c, 0);
  bool quiet = false;
  // Without a stored PrinterStatus value nothing marks the printer as quiet, so the command is
  // sent.
  if (v && v->value) {
    DWORD w1 = LM_GetWord(v->value, 1), w2 = LM_GetWord(v->value, 2);
    quiet = (w1 & 0x100) || !(LM_ReadState(c) & LM_STATE_IDENTIFIED) || (w2 & 0x1000) || (w2 & 0x200);
  }
  LM_LeavePort(c);
  if (quiet) return 0;
  bool opened = false;
  if (!LM_BeginTransaction(c, &opened)) return 0;
  if (opened) LM_SetPortTimeouts(c);
  DWORD sent = 0;
  LM_SendToPrinter(c, reinterpret_cast<const BYTE*>(kUstatusOff), sizeof kUstatusOff - 1, &sent, FALSE, FALSE);
  LM_EndTransaction(c, opened);
  LM_DropHeldData(c);
  return 1;
}

int LM_OpenPollSession(LM_PortContext* c) {
  if ((LM_ReadState(c) & LM_STATE_TRANSACTION) || !LM_IsBidi(c)) return 1;
  bool opened = false;
  if (!openTransaction(c, &opened)) return 0;
  c->pollTransaction = 1;
  return 1;
}
