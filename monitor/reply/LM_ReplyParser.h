// The PJL reply parser: framing of the printer's replies on the back
// channel, dispatch by their first line, and the device-status, job-progress,
// page-count, service-tag and panel-language replies.
#pragma once
#include "monitor/core/LM_Monitor.h"

// Parser flags exchanged with the reader.
constexpr DWORD LM_PARSE_REREAD = 0x1;     // a state that makes the next poll read the device ID again
constexpr DWORD LM_PARSE_CARRY = 0x4;      // parser state carried from one read to the next
constexpr DWORD LM_PARSE_CONTINUED = 0x40; // the read ended inside a reply

// Results of the reply handlers.
constexpr int LM_REPLY_COMPLETE = 5;
constexpr int LM_REPLY_INCOMPLETE = 6;

// The most text of one unfinished reply kept from one read to the next;
// a reply that grows past it is discarded up to its form feed, so that a
// printer that never ends its reply costs neither memory nor re-reading.
constexpr size_t LM_REPLY_HELD_MAX = 16384;

// Option flags of the parser.
constexpr DWORD LM_OPTION_INQUIRE = 0x1;  // values follow the line end instead of "="

struct LM_ReplyParser;
using LM_ReplyHandler = int (*)(char* text, char** cursor, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags);
using LM_LineHandler = int (*)(char* text, char** next, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags);

struct LM_PjlReplyRow {
  const char* text;  // first line begins with this; null in the empty row
  LM_ReplyHandler handler;
};
struct LM_KeywordEntry {
  const char* keyword;  // null ends a table
  LM_LineHandler handler;
};

struct LM_ReplyParser {
  LONG pending;              // an incomplete reply was seen and saved
  char* savedText;           // heap copy from the start of the incomplete reply
  const LM_PjlReplyRow* current;
  LONG status;               // LM_REPLY_*
  LONG skipping;             // discarding up to the next form feed
  DWORD optionFlags;         // LM_OPTION_*
  LONG counter;              // per-tray option lines
  BYTE* record;              // pending PrintingJobInfo2 value or the tray accumulator
  DWORD recordSize;
  DWORD recordFlags;         // LM_SV_KEEP, LM_SV_JOB_STARTED, LM_SV_JOB_ENDED
  LONG repeat;               // the saved text changed since the attempt before
  LONG ignoreNextName;       // an empty cancel report of a PostScript job: skip one NAME
};

extern const LM_PjlReplyRow LM_PjlReplyTable[];
extern const LM_KeywordEntry LM_StatusKeywordTable[];
extern const LM_KeywordEntry LM_EojKeywordTable[];
extern const LM_KeywordEntry LM_JobKeywordTable[];
struct LM_DisplayLanguage {
  DWORD index;  // 0 ends the table
  const char* name;
};
extern const LM_DisplayLanguage LM_DisplayLanguageTable[];

LM_ReplyParser* LM_CreateReplyParser();
void LM_FreeReplyParser(LM_ReplyParser* p);
void LM_ReplyParserReset(LM_ReplyParser* p, BOOL full);

// Consumes at most one reply of text from *cursor. Results: 0 a reply was
// consumed (the cursor is past its form feed); 1 the reply is incomplete and
// the rest must be kept for the next read; 6 the text ended while
// discarding; 2 anything else (the walk over this text ends).
int LM_SplitReplies(char* text, char** cursor, LM_PortContext* context, DWORD* flags, BOOL deliver);
int LM_DispatchReply(char* text, char** cursor, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags);

// Reply handlers.
int LM_OnInfoStatus(char* text, char** cursor, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags);
int LM_OnUstatusEoj(char* text, char** cursor, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags);
int LM_OnUstatusJob(char* text, char** cursor, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags);
int LM_OnUstatusPage(char* text, char** cursor, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags);
int LM_OnInfoPageCount(char* text, char** cursor, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags);
int LM_OnInfoServiceTag(char* text, char** cursor, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags);
int LM_OnDinquireLang(char* text, char** cursor, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags);

// Job-record steps of the job replies, also used by the network job-table
// walk. Each takes the port's lock. Begin and end return 1 when a pending
// record was made (0: no PrintingJobInfo2 variable, nothing to end, or no
// memory). Commit publishes the pending record for the job id: 1 published
// or queued, 2 an ended record replaced the published one, 0 nothing pending.
int LM_BeginJobRecord(LM_ReplyParser* p, LM_PortContext* c);
int LM_EndJobRecord(LM_ReplyParser* p, LM_PortContext* c);
int LM_CommitJobRecord(LM_ReplyParser* p, LM_PortContext* c, DWORD jobId);

// Line handlers.
int LM_SkipValue(char* text, char** next, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags);
int LM_OnDisplay(char* text, char** next, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags);
int LM_OnJobStart(char* text, char** next, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags);
int LM_OnJobEnd(char* text, char** next, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags);
int LM_OnJobName(char* text, char** next, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags);
int LM_OnJobCanceled(char* text, char** next, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags);
