// Job wrapping on bidirectional ports: the job's page language, job client
// identifiers (JCID), the monitor's PJL job header and end-of-job trailer,
// and one node per followed job.
#pragma once
#include <cstddef>

#include "monitor/core/LM_Monitor.h"

struct LM_JobNode {
  DWORD jobId;
  char headerName[LM_JCID_CHARS];   // name in the header's JOB line
  char trailerName[LM_JCID_CHARS];  // name in the EOJ line (the JCID on network ports)
  LM_ManagerClient* client;         // current when the node was made
  DWORD flags;                      // LM_JOBNODE_*
  LM_JobNode* next;
};
constexpr DWORD LM_JOBNODE_STARTED = 0x1;   // the printer reported the job as started
constexpr DWORD LM_JOBNODE_FINISHED = 0x8;  // the network job table shows it finished

constexpr DWORD LM_NODE_HEADER = 1;  // `which` of the node-text calls
constexpr DWORD LM_NODE_TRAILER = 2;

// Job language values.
constexpr LONG LM_LANG_UNKNOWN = 0;
constexpr LONG LM_LANG_POSTSCRIPT = 1;
constexpr LONG LM_LANG_PAGE = 2;  // PCL XL or KORA
constexpr LONG LM_LANG_OTHER = -1;

// Options of the header and trailer builders.
struct LM_WrapOptions {
  bool ustatus;          // ask for unsolicited status
  bool job;              // JOB / EOJ lines
  bool name;             // NAME="..." on bidirectional ports
  const char* nameText;  // the JCID
};

// The header and trailer never exceed this (with the NUL).
constexpr size_t LM_WRAP_TEXT_MAX = 512;

void LM_ClearJobLanguage(LM_PortContext* c);
// Looks at the first buffer of a job: 1 when it did, 0 when the language
// was already known. The buffer is the spooler's and is only read; an empty
// driver JCID attribute is noted for LM_CopyJobStart.
int LM_SniffJobStart(LM_PortContext* c, const BYTE* buffer, DWORD length);
// The first buffer as it is sent when its empty driver JCID attribute must
// go out as blanks: a heap copy (the caller frees it), else null (send the
// buffer itself).
BYTE* LM_CopyJobStart(const LM_PortContext* c, const BYTE* buffer, DWORD length);
// Handlers of the job lines; line points at the prefix, `left` bytes remain
// in the buffer from there. 1 when the line's attribute must be blanked.
int LM_TakeJobClientId(const char* line, size_t left, LM_PortContext* c);
int LM_TakeJobLanguage(const char* line, size_t left, LM_PortContext* c);

// CRC-16/ARC (poly 0xA001 reflected, init 0, no final XOR).
WORD LM_Crc16(const BYTE* data, size_t length);
// JCIDs; out holds LM_JCID_CHARS. Both return the length (0 on failure).
size_t LM_MakeJobClientIdLocal(char* out);
size_t LM_MakeJobClientIdGuid(char* out);

// Lengths without the NUL; 0 = nothing to send. out holds LM_WRAP_TEXT_MAX.
size_t LM_BuildJobHeader(char* out, const LM_WrapOptions& options, const LM_PortContext* c);
size_t LM_BuildJobTrailer(char* out, const LM_WrapOptions& options, const LM_PortContext* c);

// Job nodes, first in first out.
LM_JobNode* LM_AddJobNode(DWORD jobId, LM_PortContext* c);
void LM_SetJobNodeText(const char* text, DWORD which, LM_PortContext* c);
LM_JobNode* LM_FindJobNode(const char* text, DWORD which, LM_PortContext* c);
// Removes the first node and tells the spooler its last page was ejected.
void LM_ReleaseJobNode(LM_PortContext* c);
// Frees a node already unlinked, letting go of its client.
void LM_FreeJobNode(LM_PortContext* c, LM_JobNode* node);

// Copy of a DOC_INFO_1 or DOC_INFO_2 (null for other levels or a failed copy).
void* LM_CopyDocInfo(DWORD level, const void* docInfo);
void LM_CopyDocInfoFree(void* copy);

// Jobs of the printer not finished, printing or deleted (the job-status mask).
DWORD LM_CountQueuedJobs(LM_PortContext* c);
