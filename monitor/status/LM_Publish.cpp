// Status derivation and spooler publication.
#include "monitor/status/LM_Publish.h"

#include <cstring>

#include "monitor/client/LM_ManagerClient.h"
#include "monitor/job/LM_JobWrap.h"
#include "monitor/status/LM_Deliver.h"
#include "monitor/status/LM_StatusVariables.h"
#include "platform/winspool.h"
#include "platform/winspool_jobs.h"

namespace {

// Turns the three PrinterStatus words and the state of the port's jobs into status variables for
// the manager clients and into a port status for the spooler. Most setters take the port lock,
// write a value, mark it changed and call LM_DeliverChanges; those that touch the printer status
// then call LM_PublishPrinterStatus, which maps the words through LM_SpoolerStatusMap to SetPortW.
// These functions call each other with the lock held, so it must allow nested entry.
// LM_UpdateQueue closes the finished jobs of the port and brings the related variables into line.
constexpr char16_t kPublishMutex[] = u"REZARAR:OpenPrinterMutex";
constexpr DWORD kNoAnswer = 0x100;  // PrinterStatus w1: the device-ID read got no answer
constexpr DWORD kOnPrinter = 0x8;   // w2: a job of the monitor is on the printer

}  // namespace

// An error counts as present when any bit of a row's masks is set in the matching status word.
// ErrSupplies, for example, reacts to w1 bit 0x80000000 and to the w2 bits 0x20000, 0x4000, 0x2000
// and 0x2, which add up to 0x26002.
const LM_ErrorVariableRow LM_ErrorVariableTable[LM_ERROR_VARIABLES] = {
    {"ErrPaperJam", {0, 0x00000008, 0x00010000}},
    {"ErrPaperSizeError", {0, 0, 0x00040000}},
    {"ErrNoPaper2", {0, 0, 0x04840000}},
    {"ErrCoverOpen", {0, 0, 0x00008000}},
    {"ErrHWError", {0, 0x00000080, 0}},
    {"ErrHWErrorDetail", {0, 0x00000080, 0}},
    {"ErrSupplies", {0, 0x80000000, 0x00026002}},
    {"ErrBinError", {0, 0x40004010, 0}},
    {"ErrPeriodicChange", {0, 0, 0x00080800}},
};

const char* const LM_PanelVariableList[6] = {"PrinterDisplay2", "PrinterDisplay", "IconState",
                                             "TonerRemain",     "CRURemain",      "PrinterBinConfig"};

// Shorthands for the table rows only; they are undefined again below it so that such short names
// cannot clash with later code.
#define UI PRINTER_STATUS_USER_INTERVENTION
#define P_UI PORT_STATUS_USER_INTERVENTION
#define ERR PORT_STATUS_TYPE_ERROR
#define WARN PORT_STATUS_TYPE_WARNING
#define INFO PORT_STATUS_TYPE_INFO
// w0, w1, w2 masks; printer state; port status; severity
const LM_SpoolerStatusRow LM_SpoolerStatusMap[LM_SPOOLER_STATUS_ROWS + 1] = {
    {{0, 0x00000100, 0}, UI, 0, 0},
    {{0, 0x00000200, 0}, PRINTER_STATUS_NOT_AVAILABLE, 0, 0},
    {{0, 0x00000080, 0}, UI, P_UI, ERR},
    {{0, 0, 0x00000020}, PRINTER_STATUS_INITIALIZING, 0, 0},
    {{0x00000080, 0, 0}, UI, P_UI, ERR},
    {{0, 0, 0x00008000}, PRINTER_STATUS_DOOR_OPEN, PORT_STATUS_DOOR_OPEN, ERR},
    {{0, 0, 0x00002000}, UI, P_UI, ERR},
    {{0x00008000, 0, 0}, UI, P_UI, ERR},
    {{0, 0x80000000, 0}, UI, P_UI, ERR},
    {{0, 0x01000000, 0}, UI, P_UI, ERR},
    {{0, 0x00000004, 0}, UI, P_UI, ERR},
    {{0, 0, 0x00010000}, PRINTER_STATUS_PAPER_JAM, PORT_STATUS_PAPER_JAM, ERR},
    {{0, 0, 0x01000000}, PRINTER_STATUS_OUTPUT_BIN_FULL, P_UI, ERR},
    {{0x00000008, 0, 0}, UI, P_UI, ERR},
    {{0, 0x00000008, 0}, PRINTER_STATUS_PAPER_PROBLEM, PORT_STATUS_PAPER_PROBLEM, ERR},
    {{0, 0x00000010, 0}, UI, P_UI, ERR},
    {{0, 0, 0x00004000}, PRINTER_STATUS_NO_TONER, PORT_STATUS_NO_TONER, WARN},
    {{0, 0, 0x00040000}, PRINTER_STATUS_PAPER_PROBLEM, PORT_STATUS_PAPER_PROBLEM, ERR},
    {{0, 0, 0x00080000}, UI, P_UI, WARN},
    {{0, 0, 0x00100000}, PRINTER_STATUS_OUT_OF_MEMORY, PORT_STATUS_OUT_OF_MEMORY, ERR},
    {{0x00001000, 0, 0}, UI, P_UI, ERR},
    {{0, 0, 0x00200000}, PRINTER_STATUS_OUT_OF_MEMORY, PORT_STATUS_OUT_OF_MEMORY, ERR},
    {{0, 0, 0x00400000}, PRINTER_STATUS_OUT_OF_MEMORY, PORT_STATUS_OUT_OF_MEMORY, ERR},
    {{0x00002000, 0, 0}, UI, P_UI, ERR},
    {{0, 0, 0x40000000}, PRINTER_STATUS_PAPER_OUT, PORT_STATUS_PAPER_OUT, ERR},
    {{0, 0, 0x00800000}, PRINTER_STATUS_PAPER_OUT, PORT_STATUS_PAPER_OUT, ERR},
    {{0, 0, 0x04000000}, PRINTER_STATUS_PAPER_PROBLEM, PORT_STATUS_PAPER_PROBLEM, ERR},
    {{0x00000010, 0, 0}, UI, P_UI, ERR},
    {{0x00000020, 0, 0}, UI, P_UI, ERR},
    {{0x00000100, 0, 0}, UI, P_UI, WARN},
    {{0, 0, 0x08000000}, UI, P_UI, ERR},
    {{0, 0, 0x00020000}, PRINTER_STATUS_TONER_LOW, PORT_STATUS_OFFLINE, WARN},
    {{0, 0x40000000, 0}, UI, PORT_STATUS_OFFLINE, ERR},
    {{0, 0, 0x00080000}, UI, P_UI, WARN},
    {{0, 0x00200000, 0}, UI, P_UI, WARN},
    {{0, 0, 0x00001000}, PRINTER_STATUS_OFFLINE, PORT_STATUS_OFFLINE, ERR},
    {{0, 0, 0x00000100}, 0, 0, 0},
    {{0, 0, 0x08000000}, PRINTER_STATUS_BUSY, 0, 0},
    {{0, 0, 0x10000000}, PRINTER_STATUS_BUSY, 0, 0},
    {{0, 0, 0x00000200}, PRINTER_STATUS_BUSY, 0, 0},
    {{0, 0, 0x00000010}, PRINTER_STATUS_WARMING_UP, PORT_STATUS_WARMING_UP, INFO},
    {{0, 0x00008000, 0}, PRINTER_STATUS_WARMING_UP, PORT_STATUS_WARMING_UP, INFO},
    {{0, 0, 0x00000008}, PRINTER_STATUS_PRINTING, 0, 0},
    {{0, 0x00004000, 0}, UI, P_UI, WARN},
    {{0, 0, 0x00000002}, PRINTER_STATUS_TONER_LOW, PORT_STATUS_TONER_LOW, WARN},
    {{0, 0, 0x00000800}, UI, P_UI, WARN},
    {{0, 0, 0x00000004}, 0, 0, 0},
    {{0, 0, 0x00000040}, 0, 0, 0},
    {{0, 0, 0x00000001}, 0, 0, 0},
    {{0, 0x00010000, 0}, 0, 0, 0},
    {{0, 0, 0}, 0, 0, 0},
};
#undef UI
#undef P_UI
#undef ERR
#undef WARN
#undef INFO

// The first matching row wins, so the table order is the priority order. With w2 = 0x8002 both the
// door row (0x8000) and the toner-low row (0x2) match, and the door is reported because it stands
// earlier. The all-zero last row ends the loop, so a real row must have at least one mask bit.
const LM_SpoolerStatusRow* LM_MatchSpoolerStatus(const DWORD words[3]) {
  for (const LM_SpoolerStatusRow* r = LM_SpoolerStatusMap; r->mask[0] | r->mask[1] | r->mask[2]; ++r)
    if ((r->mask[0] & words[0]) || (r->mask[1] & words[1]) || (r->mask[2] & words[2])) return r;
  return nullptr;
}

namespace {

// Callers that pass allocate = 1 use v->value without testing it for null, so a variable returned
// that way must have its value block.
LM_StatusVariable* var(LM_PortContext* c, const char* name, int allocate) {
  return LM_FindStatusVariable(name, c->statusVariables, c, allocate);
}

// A missing variable or value reads as three zeroes, the same as a printer with nothing to report.
void statusWords(LM_PortContext* c, DWORD words[3]) {
  LM_StatusVariable* v = var(c, "PrinterStatus", 0);
  for (size_t i = 0; i < 3; ++i) words[i] = v && v->value ? LM_GetWord(v->value, i) : 0;
}

}  // namespace

// For a port whose model mask does not match LM_MODEL_4410N this is true whatever the status words
// say, so there LM_SetPanelVariables writes its placeholder values on each call.
bool LM_IsStateUnconfirmed(const LM_PortContext* c) {
  if (LM_ReadState(c) & LM_STATE_UNREACHABLE) return true;
  LM_StatusVariable* v =
      LM_FindStatusVariable("PrinterStatus", c->statusVariables, c, 0);
  if (v && v->value && (LM_GetWord(v->value, 1) & kNoAnswer)) return true;
  return !LM_ModelMatches(c->modelMask, LM_MODEL_4410N);
}

// Takes no lock itself; LM_SetPrinterStatusFlag calls it with the port lock held. The variable is
// marked changed only when the store reports success, so a 0 here means there is nothing to
// deliver.
int LM_StorePrinterStatus(LM_PortContext* c, DWORD w0, DWORD w1, DWORD w2) {
  LM_StatusVariable* v = var(c, "PrinterStatus", 1);
  if (!v) return 0;
  BYTE b[12];
  LM_PutWord(b, 0, w0);
  LM_PutWord(b, 1, w1);
  LM_PutWord(b, 2, w2);
  if (!LM_StoreStatusValue(v, b, (v->flags & LM_SV_STORE_ALWAYS) != 0)) return 0;
  v->changed = 1;
  return 1;
}

int LM_SetPrinterStatusBits(LM_PortContext* c, int deliver) {
  LM_EnterPort(c);
  LM_StatusVariable* v = var(c, "PrinterStatus", 1);
  if (!v) {
    LM_LeavePort(c);
    return 0;
  }
  // The status starts over with a single bit in w1, 0x800 for a bidirectional port and 0x400
  // otherwise. Neither bit occurs in LM_SpoolerStatusMap, so publishing this value clears the port
  // status at the spooler.
  BYTE b[12] = {};
  LM_PutWord(b, 1, LM_IsBidi(c) ? 0x800 : 0x400);
  std::memcpy(v->value, b, sizeof b);
  if (deliver) {
    v->changed = 1;
    LM_DeliverChanges(c);
    LM_PublishPrinterStatus(c);
  }
  LM_LeavePort(c);
  return 1;
}

int LM_SetErrorVariables(LM_PortContext* c, int deliver) {
  LM_EnterPort(c);
  if (!var(c, "PrinterStatus", 0)) {
    LM_LeavePort(c);
    return 0;
  }
  DWORD words[3];
  statusWords(c, words);
  bool unconfirmed = LM_IsStateUnconfirmed(c);
  bool mustDeliver = deliver != 0;
  for (const LM_ErrorVariableRow& row : LM_ErrorVariableTable) {
    LM_StatusVariable* v = var(c, row.name, 1);
    if (!v) continue;
    bool always = std::strcmp(row.name, "ErrSupplies") == 0 || std::strcmp(row.name, "ErrPeriodicChange") == 0 ||
                  std::strcmp(row.name, "ErrHWError") == 0 || std::strcmp(row.name, "ErrHWErrorDetail") == 0;
    // While the state is confirmed these four variables are left as they are, even when their
    // status bits are gone.
    if (!unconfirmed && always) continue;
    bool coverOpen = std::strcmp(row.name, "ErrCoverOpen") == 0;
    bool present = (row.mask[0] & words[0]) || (row.mask[1] & words[1]) || (row.mask[2] & words[2]);
    DWORD size = LM_StatusValueSize(v);
    // A value of all 0xFF bytes stands for no error. The buffer limits the variables in the table
    // to 8 bytes.
    BYTE reset[8];
    std::memset(reset, 0xFF, sizeof reset);
    // Only a value that is not yet reset is written and marked, so repeated calls cause no
    // repeated deliveries. With w2 = 0x00010000 ErrPaperJam keeps its value, while ErrBinError is
    // reset if w1 has none of its bits. ErrCoverOpen is left out here and is reset only by the
    // unconfirmed case below.
    if (!present && !coverOpen && std::memcmp(v->value, reset, size) != 0) {
      std::memcpy(v->value, reset, size);
      if (deliver) v->changed = 1;
    }
    // In an unconfirmed state these two are reset even if their bits are set, and delivery follows
    // even when the caller passed deliver = 0.
    if (unconfirmed && (coverOpen || std::strcmp(row.name, "ErrSupplies") == 0)) {
      std::memcpy(v->value, reset, 4);
      v->changed = 1;
      mustDeliver = true;
    }
  }
  if (mustDeliver) LM_DeliverChanges(c);
  LM_LeavePort(c);
  return 1;
}

int LM_SetPanelVariables(LM_PortContext* c, int deliver) {
  LM_EnterPort(c);
  // A confirmed state keeps its panel values; nothing is delivered then, even with deliver set.
  if (!LM_IsStateUnconfirmed(c)) {
    LM_LeavePort(c);
    return 1;
  }
  bool wrote = false;
  for (const char* name : {"IconState", "TonerRemain", "CRURemain"})
    if (LM_StatusVariable* v = var(c, name, 1)) {
      LM_PutWord(v->value, 0, 0xFFFFFFFFu);
      v->changed = 1;
      wrote = true;
    }
  for (const char* name : {"PrinterDisplay2", "PrinterDisplay"})
    if (LM_StatusVariable* v = var(c, name, 0)) {
      // The new block is allocated before the old one is freed, so a failed allocation leaves the
      // previous value in place.
      if (BYTE* block = static_cast<BYTE*>(LM_Alloc(static_cast<size_t>(v->size)))) {
        LM_Free(v->value);
        v->value = block;
        v->changed = 1;
        wrote = true;
      }
    }
  if (LM_StatusVariable* v = var(c, "PrinterBinConfig", 0)) {
    // A count word followed by five records of 12 bytes, 64 bytes in all.
    constexpr DWORD kSize = 4 + 5 * 12;
    if (BYTE* block = static_cast<BYTE*>(LM_Alloc(kSize))) {
      LM_PutWord(block, 0, 5);
      // The 16-bit fields are stored low byte first, so 2001 (0x07D1) becomes D1 07. Bytes 7 to 11
      // of each record are not written here.
      auto tray = [&](int i, WORD code, WORD type, WORD paper, BYTE level) {
        BYTE* r = block + 4 + i * 12;
        r[0] = static_cast<BYTE>(code), r[1] = static_cast<BYTE>(code >> 8);
        r[2] = static_cast<BYTE>(type), r[3] = static_cast<BYTE>(type >> 8);
        r[4] = static_cast<BYTE>(paper), r[5] = static_cast<BYTE>(paper >> 8);
        r[6] = level;
      };
      tray(0, 2001, 2001, 0xFFFF, 0xFF);
      for (int n = 1; n <= 4; ++n) tray(n, static_cast<WORD>(n), 3, 9, 0xF9);
      LM_Free(v->value);
      v->value = block;
      v->changed = 1;
      wrote = true;
    }
  }
  if (wrote || deliver) LM_DeliverChanges(c);
  LM_LeavePort(c);
  return 1;
}

int LM_SetJobStatusValue(LM_PortContext* c) {
  LM_EnterPort(c);
  LM_StatusVariable* v = var(c, "JobStatus", 1);
  // The stored value is cleared without being marked changed, so this call by itself sends nothing
  // to the clients.
  if (v) LM_PutWord(v->value, 0, 0);
  LM_LeavePort(c);
  return v ? 1 : 0;
}

int LM_SetJobStatus(LM_PortContext* c, DWORD bits, int set) {
  LM_EnterPort(c);
  LM_ManagerClient* cl = c->currentClient;
  LM_StatusVariable* v = cl ? var(c, "JobStatus", 1) : nullptr;
  int result = 0;
  BYTE current[4] = {};
  DWORD needed = 0;
  // The bits are applied to the value the manager holds, not to the stored one, so bits set
  // elsewhere survive. A return of 0 from getPrinterStatusA is taken as success. If the manager
  // holds 0x2, setting 0x4 delivers 0x6; setting 0x4 again changes nothing and returns 0.
  if (v && cl->manager && cl->api.getPrinterStatusA &&
      cl->api.getPrinterStatusA(cl->manager, "JobStatus", current, sizeof current, &needed) == 0) {
    DWORD was = LM_GetWord(current, 0);
    DWORD now = set ? was | bits : was & ~bits;
    if (now != was) {
      LM_PutWord(current, 0, now);
      // The variable points at the local buffer only during the delivery. The old pointer must be
      // put back before returning, or v->value would refer to a dead stack frame and the real
      // block would be lost.
      BYTE* previous = v->value;
      v->value = current;
      v->changed = 1;
      LM_DeliverChanges(c);
      v->value = previous;
      result = 1;
    }
  }
  LM_LeavePort(c);
  return result;
}

int LM_SetPrinterExtStatus(LM_PortContext* c) {
  LM_EnterPort(c);
  LM_StatusVariable* v = var(c, "PrinterExtStatus", 1);
  if (!v) {
    LM_LeavePort(c);
    return 0;
  }
  DWORD value = LM_GetWord(v->value, 0);
  // An open port starts again from 1 and drops all other bits, and a bidirectional one then gets
  // 0x6 added, giving 7. A port that is not open loses its whole kind, so the bidirectional test
  // below fails too; only the bits above 0x7 remain.
  if (c->kind & LM_KIND_OPEN) {
    value = 1;
  } else {
    c->kind = 0;
    value &= ~DWORD{0x7};
  }
  if (c->kind & LM_KIND_BIDI) value |= 0x6;
  LM_PutWord(v->value, 0, value);
  if (c->clients) {
    v->changed = 1;
    LM_DeliverChanges(c);
    LM_PublishPrinterStatus(c);
  }
  LM_LeavePort(c);
  return 1;
}

int LM_SetPrinterStatusFlag(LM_PortContext* c, int set) {
  LM_EnterPort(c);
  DWORD w[3];
  statusWords(c, w);
  DWORD w2 = set ? w[2] | kOnPrinter : w[2] & ~kOnPrinter;
  // Nothing is stored, delivered or published when the bit already has the wanted state.
  int changed = w2 != w[2] && LM_StorePrinterStatus(c, w[0], w[1], w2);
  if (changed) {
    LM_DeliverChanges(c);
    LM_PublishPrinterStatus(c);
  }
  LM_LeavePort(c);
  return changed;
}

int LM_JobExists(LM_PortContext* c) {
  LM_EnterPort(c);
  LM_ManagerClient* cl = c->currentClient;
  DWORD needed = 0;
  // The call without a buffer only asks for the size. With no client or no printer handle needed
  // stays 0, no buffer is allocated, and the second call, which uses cl, is never reached.
  if (cl && cl->printer) GetJobW(cl->printer, c->jobId, 1, nullptr, 0, &needed);
  BYTE* buffer = needed ? static_cast<BYTE*>(LM_Alloc(needed)) : nullptr;
  int found = buffer && GetJobW(cl->printer, c->jobId, 1, buffer, needed, &needed) ? 1 : 0;
  LM_Free(buffer);
  LM_LeavePort(c);
  return found;
}

namespace {

constexpr DWORD kJobRetryPause = 120;  // ms before the spooler is asked again

// GetJobW level 1 of the port's job: a size probe, then the read; null
// when it cannot be read.
JOB_INFO_1W* readJob(HANDLE printer, DWORD jobId, bool pauseOnFailure) {
  BYTE probe[4];
  DWORD needed = 0;
  if (!GetJobW(printer, jobId, 1, probe, sizeof probe, &needed) && GetLastError() != ERROR_INSUFFICIENT_BUFFER &&
      pauseOnFailure)
    Sleep(kJobRetryPause);
  if (!needed) return nullptr;
  auto* job = static_cast<JOB_INFO_1W*>(LM_Alloc(needed));
  if (job && GetJobW(printer, jobId, 1, reinterpret_cast<BYTE*>(job), needed, &needed)) return job;
  if (pauseOnFailure) Sleep(kJobRetryPause);
  LM_Free(job);
  return nullptr;
}

// Copies at most room - 1 bytes, 255 for a room of 256, and writes no terminator, so the target
// must already be zero there. If the conversion fails the target stays untouched.
void copyAnsi(char* to, size_t room, LPCWSTR text) {
  char* ansi = LM_WideToAnsi(text);
  if (!ansi) return;
  size_t n = std::strlen(ansi);
  std::memcpy(to, ansi, n < room - 1 ? n : room - 1);
  LM_Free(ansi);
}

}  // namespace

int LM_SetSendingJobInfo(LM_PortContext* c, int start) {
  LM_EnterPort(c);
  LM_ManagerClient* cl = c->currentClient;
  LM_StatusVariable* v = cl ? var(c, "SendingJobInfo", 0) : nullptr;
  if (!v || (!start && !v->value)) {
    LM_LeavePort(c);
    return 0;
  }
  if (start) {
    // The 292 bytes hold 256 for the document name, 32 for the user name and the job id at offset
    // 288, which is word 72.
    BYTE* block = static_cast<BYTE*>(LM_Alloc(292));
    if (!block) {
      LM_LeavePort(c);
      return 0;
    }
    LM_Free(v->value);
    v->value = block;
    // This wait has no time limit and runs with the port lock held, so whatever sets readyEvent
    // must not need that lock.
    if (cl->readyEvent) WaitForSingleObject(cl->readyEvent, INFINITE);
    if (!cl->printer) OpenPrinterW(cl->printerName, &cl->printer, nullptr);
    JOB_INFO_1W* job = cl->printer ? readJob(cl->printer, c->jobId, true) : nullptr;
    // Without a readable job the block is still delivered, with the job id from the port but
    // without the names.
    if (!job || !job->JobId) LM_AddState(c, LM_STATE_SENDING_PUBLISHED);
    if (job) {
      copyAnsi(reinterpret_cast<char*>(block), 256, job->pDocument);
      copyAnsi(reinterpret_cast<char*>(block) + 256, 32, job->pUserName);
    }
    LM_Free(job);
    v->flags = (v->flags & ~LM_SV_JOB_ENDED) | LM_SV_KEEP;
  } else {
    // Both names are wiped, while the job id is written again below so that clients can tell which
    // job ended.
    std::memset(v->value, 0, 288);
    v->flags = (v->flags & ~LM_SV_KEEP) | LM_SV_JOB_ENDED;
  }
  LM_PutWord(v->value, 72, c->jobId);
  v->changed = 1;
  LM_DeliverChanges(c);
  LM_LeavePort(c);
  return 1;
}

int LM_UpdateJobStatusFromSpooler(LM_PortContext* c) {
  LM_EnterPort(c);
  LM_ManagerClient* cl = c->currentClient;
  JOB_INFO_1W* job = cl && cl->printer ? readJob(cl->printer, c->jobId, false) : nullptr;
  if (job)
    LM_SetJobStatus(c, 0x2, (job->Status & JOB_STATUS_PAUSED) && (LM_ReadState(c) & LM_STATE_JOB_OPEN));
  LM_LeavePort(c);
  int read = job ? 1 : 0;
  LM_Free(job);
  return read;
}

void LM_DropHeldData(LM_PortContext* c) {
  LM_Free(c->heldData);
  // Pointer and length are reset together so that no length remains for a freed buffer.
  c->heldData = nullptr;
  c->heldLength = 0;
}

BOOL LM_UpdateQueue(LM_PortContext* c, BOOL finish) {
  LM_EnterPort(c);
  BOOL result = FALSE;
  bool sendingEnded = false;
  DWORD state = LM_ReadState(c);
  // Both state bits are needed for the last node to count as a job still being sent, which decides
  // below how that node is closed.
  bool jobOpen = (state & LM_STATE_JOB_OPEN) && (state & LM_STATE_TRAILER_DUE);
  if (jobOpen && c->jobNodeTail) {
    if (finish) {
      LM_AddState(c, LM_STATE_JOB_FINISHED | LM_STATE_DELETING);
      // The tail is the job being sent. Finishing it deletes it from the spooler queue, and only
      // this path makes the function return TRUE.
      LM_JobNode* last = c->jobNodeTail;
      if (last->client && last->client->printer) {
        SetJobW(last->client->printer, last->jobId, 0, nullptr, JOB_CONTROL_DELETE);
        LM_SetJobStatus(c, 0x4, 1);
      }
      result = TRUE;
    }
    if (c->currentClient) {
      if (LM_StatusVariable* v = var(c, "SendingJobInfo", 1)) {
        std::memset(v->value, 0, 288);
        v->flags = (v->flags & ~LM_SV_KEEP) | LM_SV_JOB_ENDED;
        LM_PutWord(v->value, 72, c->jobId);
        v->changed = 1;
        LM_DeliverChanges(c);
        // Remembers that the end of sending was announced; without it the node of an open job
        // stays in the list below.
        sendingEnded = true;
      }
    }
  }
  LM_FreeJobRecords(c);
  if (LM_StatusVariable* v = var(c, "PrintingJobInfo2", 0); v && v->value) {
    // The value now names the first job still in the list, or 0 if there is none. Word 73 ends at
    // byte 296, so the value must be at least that long.
    LM_PutWord(v->value, 72, c->jobNodeHead ? c->jobNodeHead->jobId : 0);
    LM_PutWord(v->value, 73, 0);
    v->flags = (v->flags & ~LM_SV_KEEP) | LM_SV_JOB_ENDED;
    v->changed = 1;
    LM_DeliverChanges(c);
    LM_PublishPrinterStatus(c);
    LM_AddState(c, LM_STATE_JOB_FINISHED);
  }
  if (LM_StatusVariable* v = var(c, "PrinterQueue", 1)) {
    LM_PutWord(v->value, 0, 0);
    v->changed = 1;
    // The pause runs with the port lock held.
    Sleep(200);
    LM_DeliverChanges(c);
  }
  // Closes each job before the tail. With jobs 7, 8 and 9 in the list, 7 and 8 are reported as
  // ejected and freed, and 9 is left for the next step. The node is unlinked before it is freed,
  // because LM_FreeJobNode ends its life.
  while (c->jobNodeHead && c->jobNodeHead != c->jobNodeTail) {
    LM_JobNode* node = c->jobNodeHead;
    if (node->client && node->client->printer)
      SetJobW(node->client->printer, node->jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
    c->jobNodeHead = node->next;
    LM_FreeJobNode(c, node);
    LM_AddState(c, LM_STATE_JOB_FINISHED);
  }
  if (LM_JobNode* node = c->jobNodeHead; node && (!jobOpen || sendingEnded)) {
    if (node->client && node->client->printer) {
      // For a job still open the ejected report is only counted as owed, not sent to the spooler
      // now.
      if (jobOpen) ++c->owedLastPageEjected;
      else SetJobW(node->client->printer, node->jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
    }
    c->jobNodeHead = c->jobNodeTail = nullptr;
    LM_FreeJobNode(c, node);
  }
  // With no job left the on-printer bit is removed from PrinterStatus, which also delivers and
  // publishes the change.
  if (!c->jobNodeHead) {
    c->jobNodeTail = nullptr;
    LM_SetPrinterStatusFlag(c, 0);
  }
  if (c->portMode & 0x2) c->printerReady = 0;
  LM_LeavePort(c);
  return result;
}

BOOL LM_SetPortStatus(LM_PortContext* c, const DWORD words[3]) {
  DWORD status = 0, severity = 0;
  // Only the first client's model is compared. Without a client, a matching model or a matching
  // row, status and severity stay 0, and SetPortW then clears the port status. Some rows carry a
  // printer state but port status 0 and have the same effect.
  if (c->clients && LM_ModelMatches(c->clients->modelMask, c->modelMask))
    if (const LM_SpoolerStatusRow* row = LM_MatchSpoolerStatus(words)) {
      status = row->portStatus;
      severity = row->severity;
    }
  PORT_INFO_3W info{status, nullptr, severity};
  return SetPortW(nullptr, c->portName, 3, reinterpret_cast<LPBYTE>(&info));
}

BOOL LM_PublishPortStatus(LM_PortContext* c, LM_ManagerClient* client, const DWORD* words) {
  // A client without both its printer and its manager handle is skipped with FALSE, which
  // LM_PublishPrinterStatus counts as a failure.
  if (!client || !client->printer || !client->manager) return FALSE;
  const DWORD none[3] = {0, 0, 0};
  if (!words) words = none;
  // The port lock before the shared mutex, which is only tried.
  LM_EnterPort(c);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kPublishMutex);
  BOOL result = FALSE;
  // If another holder has the mutex, the call returns FALSE at once and lastPublished keeps its
  // old value. An abandoned mutex is owned after the wait like a normal one, so it must be
  // released too.
  DWORD taken = mutex ? WaitForSingleObject(mutex, 0) : WAIT_FAILED;
  if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) {
    result = LM_SetPortStatus(c, words);
    const LM_SpoolerStatusRow* row = LM_MatchSpoolerStatus(words);
    // Keeps the printer state of the row, not the port status, and is updated even when SetPortW
    // failed.
    client->lastPublished = row ? row->printerStatus : 0;
    ReleaseMutex(mutex);
  }
  if (mutex) CloseHandle(mutex);
  LM_LeavePort(c);
  return result;
}

int LM_PublishPrinterStatus(LM_PortContext* c) {
  LM_EnterPort(c);
  LM_StatusVariable* v = var(c, "PrinterStatus", 0);
  // One client's failure makes the result 0 but does not stop the loop, so the others are still
  // served. With no clients the result is 1; without a stored status it is 0.
  int all = v && v->value ? 1 : 0;
  if (all) {
    DWORD words[3];
    statusWords(c, words);
    for (LM_ManagerClient* cl = c->clients; cl; cl = cl->next)
      if (!LM_PublishPortStatus(c, cl, words)) all = 0;
  }
  LM_LeavePort(c);
  return all;
}
