// The PJL reply parser. Every scan stops at the NUL the reader puts after
// the text it read, so no reply can make it read past its buffer.
#include "monitor/reply/LM_ReplyParser.h"

#include <cstring>

#include "monitor/job/LM_JobWrap.h"
#include "monitor/reply/LM_OptionReplies.h"
#include "monitor/status/LM_Deliver.h"
#include "monitor/status/LM_Publish.h"
#include "monitor/status/LM_StatusVariables.h"

namespace {

// Turns back-channel text into port state, one reply at a time. LM_SplitReplies hands the text at
// the cursor to LM_DispatchReply, which picks a reply handler by the first line; keyword replies
// then run walkLines over a table of line handlers, while others read a single value line. They
// share the port's LM_ReplyParser, whose status and current row let a reply cut off by a read
// resume in the same handler. Job replies build a pending record there: START or END must create
// it before NAME can publish it through LM_CommitJobRecord. The handlers here change status
// variables only while holding the port's lock.
constexpr size_t kJobIdAt = 288;
// Both record offsets are in bytes, but LM_PutWord and LM_GetWord take word indexes, so users
// divide by 4: 288 is word 72 and 292 is word 73.
constexpr size_t kPagesAt = 292;
constexpr size_t kJobNameChars = 24;
constexpr size_t kDisplayChars = 32;
constexpr DWORD kDisplayBytes = 132;
constexpr DWORD kDisplayKind = 16;

// The current row between replies. Its null handler makes LM_DispatchReply look up the first line
// again instead of resuming a handler.
const LM_PjlReplyRow kNoEntry = {nullptr, nullptr};

bool startsWith(const char* text, const char* prefix) {
  size_t n = std::strlen(prefix);
  return LM_StrNCmpA(text, prefix, n) == 0;
}

// The byte after the next line feed, or null when the line is not complete.
char* afterLine(char* text) {
  char* lf = std::strchr(text, '\n');
  return lf ? lf + 1 : nullptr;
}

// Length of the line's text up to its CR or LF.
size_t lineLength(const char* text) { return std::strcspn(text, "\r\n"); }

// Stops at the first character that is not a digit, such as a closing quote or CR. No digits give
// 0, and a value too large for a DWORD wraps.
DWORD decimal(const char* text) {
  DWORD n = 0;
  for (; *text >= '0' && *text <= '9'; ++text) n = n * 10 + static_cast<DWORD>(*text - '0');
  return n;
}

LM_StatusVariable* var(LM_PortContext* c, const char* name, int allocate) {
  return LM_FindStatusVariable(name, c->statusVariables, c, allocate);
}

// A nonzero recordSize marks a buffer the parser owns and must free.
void dropRecord(LM_ReplyParser* p) {
  if (p->recordSize) LM_Free(p->record);
  p->record = nullptr;
  p->recordSize = 0;
}

// Used once the record's buffer belongs to a status variable or queue node: forgets it without
// freeing it, so that a later reset cannot free it a second time.
void detachRecord(LM_ReplyParser* p) {
  p->record = nullptr;
  p->recordSize = 0;
  p->recordFlags = 0;
}

// Skips to the next form feed: 5 on it (skipping cleared), 6 at the end.
int skipToFormFeed(char* text, char** cursor, LM_ReplyParser* p) {
  char* ff = std::strchr(text, '\f');
  if (!ff) {
    // The flag outlives this read: LM_DispatchReply tests it first, so the next read goes on
    // discarding.
    p->skipping = 1;
    *cursor = text + std::strlen(text);
    return LM_REPLY_INCOMPLETE;
  }
  p->skipping = 0;
  *cursor = ff;
  return LM_REPLY_COMPLETE;
}

// Each handler gets the text just after its keyword and moves next past the line. An unknown
// keyword or a handler's 0 stops the walk with the cursor still on that line, so the line is
// offered again on the next attempt.
int walkLines(const LM_KeywordEntry* table, char* text, char** cursor, LM_ReplyParser* p, LM_PortContext* c,
              DWORD* flags) {
  char* pos = text;
  while (*pos && *pos != '\f') {
    const LM_KeywordEntry* row = table;
    while (row->keyword && !startsWith(pos, row->keyword)) ++row;
    if (!row->keyword) break;
    char* next = pos;
    if (!row->handler(pos + std::strlen(row->keyword), &next, p, c, flags)) break;
    pos = next;
  }
  *cursor = pos;
  // Using up all the text also counts as incomplete, because only a form feed ends a reply.
  return *pos == '\f' ? LM_REPLY_COMPLETE : LM_REPLY_INCOMPLETE;
}

// A reply whose value line ends directly at the form feed: the value line,
// else null (the cursor then stays).
char* valueLine(char* text, char** cursor) {
  // "1234\r\n\f" passes, but "1234\r\n" at the end of a read does not: the whole line must be seen
  // again together with its form feed.
  char* next = afterLine(text);
  if (!next || *next != '\f') {
    *cursor = text;
    return nullptr;
  }
  *cursor = next;
  return text;
}

}  // namespace

// Rows match by prefix and the first hit wins, so a row whose text begins with another row's text
// would have to stand before it.
const LM_PjlReplyRow LM_PjlReplyTable[] = {
    {"@PJL INFO STATUS", LM_OnInfoStatus},
    {"@PJL USTATUS EOJ", LM_OnUstatusEoj},
    {"@PJL USTATUS DEVICE", LM_OnInfoStatus},
    {"@PJL USTATUS JOB", LM_OnUstatusJob},
    {"@PJL USTATUS PAGE", LM_OnUstatusPage},
    {"@PJL INFO PAGECOUNT", LM_OnInfoPageCount},
    {"@PJL INFO VARIABLES", LM_OnInfoVariables},
    {"@PJL INQUIRE", LM_OnInquire},
    {"@PJL INFO CONFIG", LM_OnInfoConfig},
    {"@PJL INFO SERVICETAG", LM_OnInfoServiceTag},
    {"@PJL DINQUIRE LANG", LM_OnDinquireLang},
    {nullptr, nullptr},
};

// Keywords of no interest still need an LM_SkipValue row, since an unlisted keyword stops
// walkLines.
const LM_KeywordEntry LM_StatusKeywordTable[] = {
    {"CODE", LM_SkipValue},
    {"DISPLAY", LM_OnDisplay},
    {"ONLINE", LM_SkipValue},
    {nullptr, nullptr},
};

// END is only skipped here, so this reply makes no ended record; NAME publishes one only if it is
// already pending.
const LM_KeywordEntry LM_EojKeywordTable[] = {
    {"END", LM_SkipValue},
    {"NAME", LM_OnJobName},
    {"PAGE", LM_SkipValue},
    {nullptr, nullptr},
};

const LM_KeywordEntry LM_JobKeywordTable[] = {
    {"START", LM_OnJobStart},      {"END", LM_OnJobEnd},          {"NAME", LM_OnJobName},
    {"PAGE", LM_SkipValue},        {"DISPLAY", LM_OnDisplay},     {"CANCELED", LM_OnJobCanceled},
    {"RESULT", LM_OnJobCanceled},  {nullptr, nullptr},
};

const LM_DisplayLanguage LM_DisplayLanguageTable[] = {
    {1, "ENGLISH"},   {2, "FRENCH"},     {3, "GERMAN"},   {4, "ITALIAN"},  {5, "SPANISH"},
    {6, "DANISH"},    {7, "DUTCH"},      {8, "FINNISH"},  {9, "NORWEGIAN"}, {10, "POLISH"},
    {11, "PORTUGUESE"}, {12, "SWEDISH"}, {13, "CHINESE"}, {14, "JAPANESE"}, {0, nullptr},
};

LM_ReplyParser* LM_CreateReplyParser() {
  auto* p = static_cast<LM_ReplyParser*>(LM_Alloc(sizeof(LM_ReplyParser)));
  // The reset frees savedText and tests recordSize before anything has set them, so this relies on
  // LM_Alloc returning zeroed memory.
  if (p) LM_ReplyParserReset(p, TRUE);
  return p;
}

void LM_FreeReplyParser(LM_ReplyParser* p) {
  if (!p) return;
  LM_ReplyParserReset(p, TRUE);
  LM_Free(p);
}

// A partial reset keeps counter and the pending record but clears the record's flags. Neither kind
// touches ignoreNextName, which has to last from a cancel report to a NAME in a later reply.
void LM_ReplyParserReset(LM_ReplyParser* p, BOOL full) {
  p->pending = 0;
  LM_Free(p->savedText);
  p->savedText = nullptr;
  p->status = LM_REPLY_COMPLETE;
  p->skipping = 0;
  p->current = &kNoEntry;
  p->optionFlags = 0;
  p->recordFlags = 0;
  p->repeat = 0;
  if (full) {
    p->counter = 0;
    dropRecord(p);
  }
}

int LM_DispatchReply(char* text, char** cursor, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags) {
  *cursor = text;
  if (p->skipping) {
    if (!*text) return LM_REPLY_COMPLETE;
    return skipToFormFeed(text, cursor, p);
  }
  // Resumes a reply whose first line was consumed by an earlier read; the text now starts in its
  // body, so a table lookup would fail.
  if (p->status == LM_REPLY_INCOMPLETE && p->current && p->current->handler)
    return p->current->handler(text, cursor, p, c, flags);
  for (const LM_PjlReplyRow* row = LM_PjlReplyTable; row->text; ++row) {
    if (!startsWith(text, row->text)) continue;
    char* body = afterLine(text);
    // The first line is known but has no line feed yet, so the check after the loop reports it
    // incomplete.
    if (!body) break;
    p->current = row;
    // An INQUIRE reply's handler starts at the name that was asked for.
    if (row->handler == LM_OnInquire) body = text + std::strlen(row->text) + 1;
    return row->handler(body, cursor, p, c, flags);
  }
  // A cut-off first line such as "@PJL INFO STA" may still become a known reply, so it is kept.
  // Other unmatched text is discarded up to its form feed.
  if (text[0] == '@' && !std::strchr(text, '\n')) return LM_REPLY_INCOMPLETE;
  p->skipping = 1;
  return skipToFormFeed(text, cursor, p);
}

int LM_SplitReplies(char* text, char** cursor, LM_PortContext* c, DWORD* flags, BOOL deliver) {
  (void)text;
  LM_ReplyParser* p = c->parser;
  if (!p) return 2;
  char* at = *cursor;
  char* out = at;
  int r = LM_DispatchReply(at, &out, p, c, flags);
  LM_EnterPort(c);
  p->status = r;
  LM_LeavePort(c);
  if (r == LM_REPLY_INCOMPLETE) {
    if (p->skipping) {
      *cursor = out;
      return 6;
    }
    // The third unchanged attempt: the reply will not complete. A walk that
    // used up all the text made progress, however often that happens. A
    // reply longer than any the printer sends will not complete either.
    if ((p->pending && p->repeat && *out && p->savedText && std::strcmp(p->savedText, out) == 0) ||
        std::strlen(out) > LM_REPLY_HELD_MAX) {
      LM_ReplyParserReset(p, TRUE);
      // Must follow the reset, which clears skipping. If the form feed is already in this text,
      // the second reset below ends the discarding at once.
      p->skipping = 1;
      char* ff = std::strchr(out, '\f');
      if (ff) {
        LM_ReplyParserReset(p, TRUE);
        *cursor = ff + 1;
        return 0;
      }
      *cursor = out + std::strlen(out);
      return 1;
    }
    p->repeat = p->pending ? 1 : 0;
    p->pending = 1;
    LM_Free(p->savedText);
    // Saves only the unconsumed text from out on, not lines that the handlers have already taken.
    p->savedText = LM_HeapStrDupA(out);
    *cursor = out;
    return 1;
  }
  if (r == LM_REPLY_COMPLETE) {
    // Without delivery the changed marks stay set and the reset below is partial, which keeps a
    // pending record for a later reply.
    if (deliver) {
      LM_DeliverChanges(c);
      LM_SetErrorVariables(c, 1);
      LM_PublishPrinterStatus(c);
    }
    LM_ReplyParserReset(p, deliver);
    if (*out == '\f') ++out;
    *cursor = out;
    return 0;
  }
  return 2;
}

int LM_OnInfoStatus(char* text, char** cursor, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags) {
  return walkLines(LM_StatusKeywordTable, text, cursor, p, c, flags);
}

int LM_OnUstatusEoj(char* text, char** cursor, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags) {
  return walkLines(LM_EojKeywordTable, text, cursor, p, c, flags);
}

int LM_OnUstatusJob(char* text, char** cursor, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags) {
  return walkLines(LM_JobKeywordTable, text, cursor, p, c, flags);
}

int LM_SkipValue(char* text, char** next, LM_ReplyParser*, LM_PortContext*, DWORD*) {
  char* after = afterLine(text);
  if (!after) return 0;
  *next = after;
  return 1;
}

int LM_OnDisplay(char* text, char** next, LM_ReplyParser*, LM_PortContext* c, DWORD*) {
  char* after = afterLine(text);
  if (!after) return 0;
  *next = after;
  // The cursor has already moved on, so a DISPLAY without a quoted value is skipped rather than
  // stopping the walk.
  if (text[0] != '=' || text[1] != '"') return 1;
  // The panel text is converted from a copy of its line only.
  size_t length = lineLength(text + 2);
  // The extra byte is never written here; the copy is terminated only because LM_Alloc is relied
  // on to zero it.
  char* line = static_cast<char*>(LM_Alloc(length + 1));
  if (!line) return 1;
  std::memcpy(line, text + 2, length);
  LPWSTR wide = LM_AnsiToWide(line);
  LM_Free(line);
  if (!wide) return 1;
  auto* value = static_cast<BYTE*>(LM_Alloc(kDisplayBytes));
  if (!value) {
    LM_Free(wide);
    return 1;
  }
  size_t chars = LM_StrLenW(wide);
  // For DISPLAY="READY" the copied text is READY" with 6 characters, and this leaves 5.
  if (chars) --chars;  // the closing quote
  if (chars > kDisplayChars) chars = kDisplayChars;
  WCHAR panel[kDisplayChars] = {};
  for (size_t i = 0; i < chars; ++i) panel[i] = wide[i] == 0x2713 ? u'V' : wide[i];
  LM_Free(wide);
  // Cells 23 to 31 are blanked only if both end cells hold these codes. The panel starts zeroed,
  // so text shorter than 32 characters cannot match.
  if (panel[23] == 0xE001 && panel[31] == 0xE002)
    for (size_t i = 23; i <= 31; ++i) panel[i] = u' ';
  // Word 0 holds the kind and the 64 bytes of panel text follow at offset 4; the rest of the 132
  // bytes is left as allocated.
  LM_PutWord(value, 0, kDisplayKind);
  std::memcpy(value + 4, panel, sizeof panel);
  LM_EnterPort(c);
  LM_StatusVariable* v = var(c, "PrinterDisplay", 0);
  if (!v) {
    LM_LeavePort(c);
    LM_Free(value);
    return 0;
  }
  if (LM_ReplaceStatusValue(v, value, kDisplayBytes)) v->changed = 1;
  LM_LeavePort(c);
  return 1;
}

int LM_BeginJobRecord(LM_ReplyParser* p, LM_PortContext* c) {
  if (!p || !c) return 0;
  int begun = 0;
  LM_EnterPort(c);
  if (LM_StatusVariable* v = var(c, "PrintingJobInfo2", 0)) {
    DWORD size = LM_StatusValueSize(v);
    // Allocated before the old record is dropped, so a failed allocation leaves the earlier
    // pending record in place.
    if (auto* record = static_cast<BYTE*>(LM_Alloc(size))) {
      dropRecord(p);
      p->record = record;
      p->recordSize = size;
      p->recordFlags = (p->recordFlags & ~LM_SV_JOB_ENDED) | LM_SV_JOB_STARTED | LM_SV_KEEP;
      begun = 1;
    }
  }
  LM_LeavePort(c);
  return begun;
}

// The new record takes only the size and flags of the published value, not its contents.
// LM_SV_KEEP is then set or cleared by whether the first queue node, if there is one, still has a
// value.
int LM_EndJobRecord(LM_ReplyParser* p, LM_PortContext* c) {
  if (!p || !c) return 0;
  int ended = 0;
  LM_EnterPort(c);
  LM_StatusVariable* v = var(c, "PrintingJobInfo2", 0);
  if (v && v->value) {
    DWORD size = LM_StatusValueSize(v);
    if (auto* record = static_cast<BYTE*>(LM_Alloc(size))) {
      dropRecord(p);
      p->record = record;
      p->recordSize = size;
      p->recordFlags = v->flags;
      if (LM_JobRecordQueue* q = LM_JobRecords(c); q && q->first) {
        if (q->first->value) p->recordFlags |= LM_SV_KEEP;
        else p->recordFlags &= ~LM_SV_KEEP;
      }
      p->recordFlags |= LM_SV_JOB_ENDED;
      ended = 1;
    }
  }
  LM_LeavePort(c);
  return ended;
}

int LM_OnJobStart(char* text, char** next, LM_ReplyParser* p, LM_PortContext* c, DWORD*) {
  char* after = afterLine(text);
  if (!after) return 0;
  *next = after;
  LM_BeginJobRecord(p, c);
  return 1;
}

int LM_OnJobEnd(char* text, char** next, LM_ReplyParser* p, LM_PortContext* c, DWORD*) {
  char* after = afterLine(text);
  if (!after) return 0;
  *next = after;
  // Page reports count from zero again for the next job.
  c->pageCounter = 0;
  LM_EndJobRecord(p, c);
  return 1;
}

int LM_OnJobCanceled(char* text, char** next, LM_ReplyParser* p, LM_PortContext* c, DWORD*) {
  char* after = afterLine(text);
  if (!after) return 0;
  *next = after;
  // Both a bare CANCELED and "CANCELED=" with nothing after it count as empty.
  bool empty = text[0] != '=' || lineLength(text + 1) == 0;
  LM_EnterPort(c);
  if (empty && c->jobLanguage == LM_LANG_POSTSCRIPT) p->ignoreNextName = 1;
  if (!empty && startsWith(text + 1, "HOST_CANCELED")) {
    c->jobEnded = 1;
    LM_UpdateQueue(c, TRUE);
  }
  LM_LeavePort(c);
  return 1;
}

// Takes one of three paths: queue a second running job, publish a record together with a queue
// copy, or replace the published value with an ended record. If an allocation fails, the record
// stays pending and the result is 0.
int LM_CommitJobRecord(LM_ReplyParser* p, LM_PortContext* c, DWORD jobId) {
  if (!p || !c) return 0;
  int result = 0;
  LM_EnterPort(c);
  LM_StatusVariable* v = var(c, "PrintingJobInfo2", 0);
  LM_JobRecordQueue* q = LM_JobRecords(c);
  // The size check, at least 296 bytes, keeps the job id and page words inside the record.
  if (v && p->record && p->recordSize >= kPagesAt + 4 && q) {
    bool ended = (p->recordFlags & LM_SV_JOB_ENDED) != 0;
    LM_PutWord(p->record, kJobIdAt / 4, jobId);
    if (!v->value || !ended) {
      auto running = [](DWORD f) { return (f & LM_SV_JOB_STARTED) && !(f & LM_SV_JOB_ENDED); };
      if (v->value && running(p->recordFlags) && running(v->flags)) {
        // A second job started while the first still prints: it waits in the queue.
        auto* node = static_cast<LM_JobRecord*>(LM_Alloc(sizeof(LM_JobRecord)));
        if (node) {
          node->value = p->record;
          node->flags = p->recordFlags;
          LM_JobRecord** tail = &q->first;
          while (*tail) tail = &(*tail)->next;
          *tail = node;
          // An empty queue restarts the count at 1, whatever it held before.
          q->count = q->first == node ? 1 : q->count + 1;
          detachRecord(p);
          result = 1;
        }
      } else {
        auto* node = static_cast<LM_JobRecord*>(LM_Alloc(sizeof(LM_JobRecord)));
        // The variable and the queue node each need their own buffer, since they are freed
        // separately.
        auto* copy = static_cast<BYTE*>(LM_Alloc(p->recordSize));
        if (node && copy) {
          LM_FreeJobRecords(c);
          std::memcpy(copy, p->record, p->recordSize);
          node->value = copy;
          node->flags = p->recordFlags;
          q->first = node;
          q->count = 1;
          LM_Free(v->value);
          v->value = p->record;
          v->flags = p->recordFlags;
          v->changed = 1;
          detachRecord(p);
          c->pageCounter = 0;
          result = 1;
        } else {
          LM_Free(node);
          LM_Free(copy);
        }
      }
    } else {
      // The queue head may point to the buffer freed next, so its pointer is cleared first.
      if (q->first && q->first->value == v->value) q->first->value = nullptr;
      LM_Free(v->value);
      v->value = p->record;
      v->flags = p->recordFlags;
      v->changed = 1;
      detachRecord(p);
      c->pageCounter = 0;
      result = 2;
    }
  }
  LM_LeavePort(c);
  // An ended record replaced the running one: give its reader a moment.
  if (result == 2) Sleep(100);
  return result;
}

// Finds the job id for the pending record, either from the name itself or from the job node with
// that name, then commits the record.
int LM_OnJobName(char* text, char** next, LM_ReplyParser* p, LM_PortContext* c, DWORD*) {
  if (!*text) return 0;
  const char* value = text[0] == '=' ? text + 1 : text;
  DWORD jobId = 0;
  if (startsWith(value, "\"MSJOB ")) {
    // "MSJOB 57" after the opening quote gives 57. A number cut off by the read is not used,
    // because the line-end check before the commit returns 0 first.
    jobId = decimal(value + 7);
  } else {
    char* after = afterLine(text);
    if (!after) return 0;
    if (p->ignoreNextName) {
      p->ignoreNextName = 0;
      *next = after;
      return 1;
    }
    // Any other form stops the walk on this line; if it never changes, the repeat check in
    // LM_SplitReplies discards the reply.
    if (value[0] != '"' && !startsWith(value, "03")) return 0;
    if (value[0] == '"') ++value;
    char name[kJobNameChars + 1] = {};
    for (size_t i = 0; i < kJobNameChars && value[i] && value[i] != '"' && value[i] != '\r' && value[i] != '\n'; ++i)
      name[i] = value[i];
    bool ended = (p->recordFlags & LM_SV_JOB_ENDED) != 0;
    LM_EnterPort(c);
    // A running record is looked up by header name and an ended one by trailer name. The name is
    // cut to 24 characters first.
    LM_JobNode* node = LM_FindJobNode(name, ended ? LM_NODE_TRAILER : LM_NODE_HEADER, c);
    if (node) {
      jobId = node->jobId;
      if (!ended) std::memset(node->headerName, 0, sizeof node->headerName);
    }
    LM_LeavePort(c);
    // A name without a node is passed over; the record stays pending and nothing is published.
    if (!node) {
      *next = after;
      return 1;
    }
  }
  char* after = afterLine(text);
  if (!after) return 0;
  *next = after;
  LM_CommitJobRecord(p, c, jobId);
  return 1;
}

// The report carries a running count, so only the growth since the last one is added: with 10
// pages stored and pageCounter 4, a report of 5 stores 11. A repeated count adds nothing, and 0 is
// ignored.
int LM_OnUstatusPage(char* text, char** cursor, LM_ReplyParser*, LM_PortContext* c, DWORD*) {
  if (!valueLine(text, cursor)) return LM_REPLY_INCOMPLETE;
  DWORD n = decimal(text);
  if (n) {
    LM_EnterPort(c);
    LM_StatusVariable* v = var(c, "PrintingJobInfo2", 0);
    if (v && v->value) {
      v->changed = 1;
      DWORD pages = LM_GetWord(v->value, kPagesAt / 4);
      // A record without pages is new, so the first report counts in full.
      if (!pages) c->pageCounter = 0;
      if (n != c->pageCounter) {
        LM_PutWord(v->value, kPagesAt / 4, pages + n - c->pageCounter);
        c->pageCounter = n;
      }
    }
    LM_LeavePort(c);
  }
  *cursor = std::strchr(text, '\f');
  return LM_REPLY_COMPLETE;
}

int LM_OnInfoPageCount(char* text, char** cursor, LM_ReplyParser*, LM_PortContext* c, DWORD*) {
  if (!valueLine(text, cursor)) return LM_REPLY_INCOMPLETE;
  constexpr size_t kLabel = 10;  // "PAGECOUNT="
  // Only the length is checked, not the label. "PAGECOUNT=1234" has 14 characters and gives 1234;
  // a bare label leaves the old count.
  if (lineLength(text) > kLabel) {
    DWORD count = decimal(text + kLabel);
    LM_EnterPort(c);
    if (LM_StatusVariable* v = var(c, "PageCount", 1); v && v->value) {
      LM_PutWord(v->value, 0, count);
      v->changed = 1;
    }
    LM_LeavePort(c);
  }
  return LM_REPLY_COMPLETE;
}

// The value is stored as soon as its line is complete, even if the form feed comes in a later
// read. The cursor is then past the value, and the resumed call finds only the form feed.
int LM_OnInfoServiceTag(char* text, char** cursor, LM_ReplyParser*, LM_PortContext* c, DWORD*) {
  if (*text == '\f') {  // the value came with the read before
    *cursor = text;
    return LM_REPLY_COMPLETE;
  }
  char* after = afterLine(text);
  if (!after) {
    *cursor = text;
    return LM_REPLY_INCOMPLETE;
  }
  size_t length = lineLength(text);
  if (length > 7) length = 7;
  LM_EnterPort(c);
  std::memset(c->serviceTag, 0, sizeof c->serviceTag);
  std::memcpy(c->serviceTag, text, length);
  c->serviceTagStatus = 1;
  // The port's own copy is kept in any case; the status variable is looked up, and allocated if
  // needed, only while a request waits for it.
  if (c->requestAwaitingReply) {
    if (LM_StatusVariable* v = var(c, "ServiceTag", 1); v && v->value) {
      BYTE tag[32] = {};
      std::memcpy(tag, c->serviceTag, sizeof c->serviceTag);
      if (LM_StoreStatusValue(v, tag, 0)) v->changed = 1;
    }
  }
  LM_LeavePort(c);
  *cursor = after;
  return *after == '\f' ? LM_REPLY_COMPLETE : LM_REPLY_INCOMPLETE;
}

int LM_OnDinquireLang(char* text, char** cursor, LM_ReplyParser*, LM_PortContext* c, DWORD*) {
  if (*text == '\f') {  // the value came with the read before
    *cursor = text;
    return LM_REPLY_COMPLETE;
  }
  char* after = afterLine(text);
  if (!after) {
    *cursor = text;
    return LM_REPLY_INCOMPLETE;
  }
  // A name not in the table leaves 0, which is stored as the answer too, with the status still set
  // to 1. "GERMAN" gives 3.
  DWORD index = 0;
  for (const LM_DisplayLanguage* row = LM_DisplayLanguageTable; row->index; ++row)
    if (startsWith(text, row->name)) {
      index = row->index;
      break;
    }
  LM_EnterPort(c);
  c->displayLang = index;
  c->displayLangStatus = 1;
  if (c->requestAwaitingReply) {
    if (LM_StatusVariable* v = var(c, "DisplayLang", 1); v && v->value) {
      BYTE word[4];
      LM_PutWord(word, 0, index);
      if (LM_StoreStatusValue(v, word, 0)) v->changed = 1;
    }
  }
  LM_LeavePort(c);
  *cursor = after;
  return *after == '\f' ? LM_REPLY_COMPLETE : LM_REPLY_INCOMPLETE;
}
