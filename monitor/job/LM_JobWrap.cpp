/*
 * Recognises the page language and driver JCID in a job's first buffer, makes the monitor's own
 * JCIDs and builds the PJL text sent around a job. What the sniffing finds is kept in the port
 * context, so LM_SniffJobStart must run before LM_CopyJobStart on the same buffer, which uses the
 * offset it stored. Job nodes form a queue in that context: texts go to the newest node, release
 * takes the oldest. The rest copies document info and counts queued jobs through a printer handle
 * that is borrowed or opened for the call.
 */
#include "monitor/job/LM_JobWrap.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "monitor/client/LM_ManagerClient.h"
#include "platform/winerror.h"
#include "platform/winguid.h"
#include "platform/wininfo.h"
#include "platform/winmonitor.h"
#include "platform/winspool.h"

namespace {

constexpr char kUel[] = "\x1b%-12345X";
constexpr size_t kUelLength = 9;
constexpr char kPostScript[] = "%!PS-Adobe";

// The CRC's byte table is the XOR of two 16-entry tables (high and low four
// bits), both made from the polynomial here.
constexpr WORD crcOf(unsigned value) {
  WORD crc = static_cast<WORD>(value);
  // One byte is reduced in eight shifts. For value 1 the first shift gives 0xA001 and the other
  // seven lead to 0xC0C1, the value asserted below.
  for (int bit = 0; bit < 8; ++bit) crc = static_cast<WORD>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
  return crc;
}
constexpr std::array<WORD, 16> makeNibbleTable(unsigned shift) {
  std::array<WORD, 16> t{};
  // With shift 4 entry i stands for the byte i * 16, so byte 0x31 is kCrcHigh[3] ^ kCrcLow[1].
  for (unsigned i = 0; i < 16; ++i) t[i] = crcOf(i << shift);
  return t;
}
constexpr std::array<WORD, 16> kCrcLow = makeNibbleTable(0);
constexpr std::array<WORD, 16> kCrcHigh = makeNibbleTable(4);
static_assert(kCrcLow[1] == 0xC0C1 && kCrcHigh[1] == 0xCC01);

using LineHandler = int (*)(const char* line, size_t left, LM_PortContext* c);
struct PjlLine {
  const char* prefix;
  size_t length;
  LineHandler handler;
};
// Each length must equal its prefix's character count, since the compare and the value offsets
// rely on it. The null prefix ends the scan.
const PjlLine kPjlLineTable[] = {
    {"@PJL SET JOBATTR=\"@JCID=", 24, LM_TakeJobClientId},
    {"@PJL ENTER", 10, LM_TakeJobLanguage},
    {nullptr, 0, nullptr},
};

bool startsWith(const BYTE* data, size_t left, const char* prefix, size_t n) {
  // The length test comes first so that memcmp does not read past the buffer's end.
  return left >= n && std::memcmp(data, prefix, n) == 0;
}

void copyJcidToJob(LM_PortContext* c) {
  std::memcpy(c->jobJcidCopy, c->jobClientId, sizeof c->jobJcidCopy);
  c->jobJcidCopy[LM_JCID_CHARS - 1] = 0;
}

// A client's handle is borrowed and must stay open. One opened here sets *opened, and the caller
// closes it.
HANDLE printerFor(LM_PortContext* c, LM_ManagerClient* client, bool* opened) {
  *opened = false;
  if (client && client->printer) return client->printer;
  HANDLE h = nullptr;
  if (c->printerName && OpenPrinterW(c->printerName, &h, nullptr)) {
    *opened = true;
    return h;
  }
  return nullptr;
}

// Appends formatted text when it fits; the builders' texts are bounded.
void append(char* out, size_t* at, const char* text) {
  size_t n = std::strlen(text);
  // A text that does not fit with its NUL is left out whole, so a PJL line is not cut in the
  // middle.
  if (*at + n + 1 > LM_WRAP_TEXT_MAX) return;
  std::memcpy(out + *at, text, n + 1);
  *at += n;
}

}  // namespace

// Needed between jobs: LM_SniffJobStart skips its look while an earlier PostScript or page result
// still stands.
void LM_ClearJobLanguage(LM_PortContext* c) {
  c->jobLanguage = LM_LANG_UNKNOWN;
  c->languageLineSeen = 0;
  c->uelSeen = 0;
  c->postScriptJob = 0;
  c->driverJcid = 0;
  c->emptyJcidAt = -1;
}

WORD LM_Crc16(const BYTE* data, size_t length) {
  WORD crc = 0;
  for (size_t i = 0; i < length; ++i) {
    BYTE index = static_cast<BYTE>(crc ^ data[i]);
    // The index's high and low four bits select one entry from each table. A single byte 0x01 from
    // crc 0 gives 0 ^ 0xC0C1 = 0xC0C1.
    crc = static_cast<WORD>((crc >> 8) ^ kCrcHigh[index >> 4] ^ kCrcLow[index & 0xF]);
  }
  return crc;
}

int LM_TakeJobClientId(const char* line, size_t left, LM_PortContext* c) {
  c->driverJcid = 0;
  constexpr size_t prefix = 24;
  // The buffer ends with the prefix, so there is no value to take and nothing to blank.
  if (left <= prefix) return 0;
  const char* value = line + prefix;
  size_t room = left - prefix;
  // An empty attribute is sent as blanks (LM_CopyJobStart), so the line
  // carries none and the monitor's own JCID line is sent instead.
  if (value[0] == '"') return 1;
  // Zeroed first because the copy below adds no NUL; n is at most LM_JCID_CHARS - 1, so the last
  // byte stays 0.
  std::memset(c->jobClientId, 0, sizeof c->jobClientId);
  size_t n = 0;
  while (n < room && value[n] != '"' && value[n] != '\r' && value[n] != '\n') ++n;
  // A driver JCID longer than ours can carry is cut to 80 characters.
  if (n > LM_JCID_CHARS - 1) n = LM_JCID_CHARS - 1;
  std::memcpy(c->jobClientId, value, n);
  c->driverJcid = 1;
  return 0;
}

int LM_TakeJobLanguage(const char* line, size_t left, LM_PortContext* c) {
  // Set even for a language not known here, because this flag ends the line scan in
  // LM_SniffJobStart.
  c->languageLineSeen = 1;
  constexpr size_t at = 20;  // the name after "@PJL ENTER LANGUAGE="
  const BYTE* name = reinterpret_cast<const BYTE*>(line) + at;
  // A line cut short by the buffer's end leaves no room, and then none of the names match.
  size_t room = left > at ? left - at : 0;
  if (startsWith(name, room, "POSTSCRIPT", 10) && !c->postScriptJob) {
    c->jobLanguage = LM_LANG_POSTSCRIPT;
    c->postScriptJob = 1;
  } else if (startsWith(name, room, "PCLXL", 5) || startsWith(name, room, "KORA", 4)) {
    c->jobLanguage = LM_LANG_PAGE;
    c->postScriptJob = 0;
  }
  copyJcidToJob(c);
  return 0;
}

int LM_SniffJobStart(LM_PortContext* c, const BYTE* buffer, DWORD length) {
  // Reset before the early return, so a later buffer does not get blanks at the offset found in an
  // earlier one.
  c->driverJcid = 0;
  c->emptyJcidAt = -1;
  if (c->jobLanguage == LM_LANG_POSTSCRIPT || c->jobLanguage == LM_LANG_PAGE) return 0;
  if (startsWith(buffer, length, kUel, kUelLength)) {
    c->uelSeen = 1;
    c->languageLineSeen = 0;
    size_t at = kUelLength;
    // The first pass starts right behind the UEL, so a PJL command on the same line counts. The
    // scan ends at the ENTER line, after which page data may follow.
    while (at < length && !c->languageLineSeen) {
      for (const PjlLine* row = kPjlLineTable; row->prefix; ++row) {
        if (startsWith(buffer + at, length - at, row->prefix, row->length)) {
          // Just the JCID handler can return 1. The offset stored is that of the six characters
          // "@JCID=": with the line right behind the UEL it is 9 + 24 - 6 = 27.
          if (row->handler(reinterpret_cast<const char*>(buffer + at), length - at, c))
            c->emptyJcidAt = static_cast<LONG>(at + row->length - 6);
          break;
        }
      }
      const void* lf = std::memchr(buffer + at, '\n', length - at);
      if (!lf) break;
      at = static_cast<size_t>(static_cast<const BYTE*>(lf) - buffer) + 1;
    }
    if (c->jobLanguage == LM_LANG_UNKNOWN) c->jobLanguage = LM_LANG_OTHER;
    return 1;
  }
  // Without a UEL there are no PJL lines to read, so the data's own first characters decide.
  if (startsWith(buffer, length, kPostScript, 10)) {
    c->jobLanguage = LM_LANG_POSTSCRIPT;
    c->postScriptJob = 1;
  } else {
    c->jobLanguage = LM_LANG_OTHER;
    c->postScriptJob = 0;
  }
  copyJcidToJob(c);
  return 1;
}

BYTE* LM_CopyJobStart(const LM_PortContext* c, const BYTE* buffer, DWORD length) {
  // The six bytes to blank must lie inside this buffer, whose length may differ from the one
  // sniffed.
  if (c->emptyJcidAt < 0 || static_cast<DWORD>(c->emptyJcidAt) + 6 > length) return nullptr;
  auto* copy = static_cast<BYTE*>(LM_Alloc(length ? length : 1));
  if (!copy) return nullptr;
  std::memcpy(copy, buffer, length);
  // Blanks keep the length unchanged, so the caller can send the same byte count as for the
  // spooler's buffer.
  std::memset(copy + c->emptyJcidAt, ' ', 6);
  return copy;
}

// Gives 24 characters: "03", five name bytes in hex, the name's CRC and the tick count. The name
// "PC" starts it as 035043000000.
size_t LM_MakeJobClientIdLocal(char* out) {
  char small[255];
  char* name = small;
  char* big = nullptr;
  DWORD size = sizeof small;
  bool have = GetComputerNameA(name, &size) != FALSE;
  // On overflow the call has put the needed size in size, so the second try gets a block that
  // fits.
  if (!have && GetLastError() == ERROR_BUFFER_OVERFLOW && size > sizeof small) {
    big = static_cast<char*>(LM_Alloc(size + 1));
    DWORD again = size + 1;
    if (big && GetComputerNameA(big, &again)) {
      name = big;
      have = true;
    }
  }
  // Without a name the CRC is taken over eight asterisks, while the five name bytes are written as
  // 00.
  const char* crcText = have && name[0] ? name : "********";
  size_t nameLength = have ? std::strlen(name) : 0;
  char* p = out;
  p += std::snprintf(p, 3, "%02X", 3u);
  for (size_t i = 0; i < 5; ++i)
    p += std::snprintf(p, 3, "%02X", i < nameLength ? static_cast<unsigned>(static_cast<BYTE>(name[i])) : 0u);
  WORD crc = LM_Crc16(reinterpret_cast<const BYTE*>(crcText), std::strlen(crcText));
  p += std::snprintf(p, 5, "%04X", static_cast<unsigned>(crc));
  p += std::snprintf(p, 9, "%08X", static_cast<unsigned>(GetTickCount()));
  LM_Free(big);
  return static_cast<size_t>(p - out);
}

size_t LM_MakeJobClientIdGuid(char* out) {
  GUID g{};
  if (CoCreateGuid(&g) != S_OK) {
    out[0] = 0;
    return 0;
  }
  // The last eight bytes are not padded, so 0x0A adds one digit. The length runs from 24 to 32
  // characters; use the returned value.
  int n = std::snprintf(out, LM_JCID_CHARS, "%08X%04X%04X%X%X%X%X%X%X%X%X", static_cast<unsigned>(g.Data1),
                        static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1],
                        g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

size_t LM_BuildJobHeader(char* out, const LM_WrapOptions& o, const LM_PortContext* c) {
  out[0] = 0;
  if (!o.ustatus && !o.job) return 0;
  size_t at = 0;
  append(out, &at, kUel);
  // Without a two-way port no status is asked for; if the JOB line is off too, the header is just
  // the UEL.
  if (LM_IsBidi(c) && o.ustatus) {
    append(out, &at, "@PJL USTATUS DEVICE=ON\r\n");
    append(out, &at, "@PJL USTATUS JOB=ON\r\n");
    append(out, &at, "@PJL USTATUS PAGE=ON\r\n");
    append(out, &at, "@PJL INFO STATUS\r\n");
  }
  if (o.job) {
    char line[160];
    const char* name = o.nameText ? o.nameText : "";
    if (LM_IsNetwork(c)) {
      std::snprintf(line, sizeof line, "@PJL SET JOBATTR=\"@JCID=%.80s\"\r\n", name);
    } else {
      char part[100] = "";
      if (LM_IsBidi(c) && o.name) std::snprintf(part, sizeof part, " NAME=\"%.80s\"", name);
      std::snprintf(line, sizeof line, "@PJL JOB%s%s\r\n", part, "");
    }
    append(out, &at, line);
  }
  return at;
}

size_t LM_BuildJobTrailer(char* out, const LM_WrapOptions& o, const LM_PortContext* c) {
  out[0] = 0;
  if (!o.job) return 0;
  size_t at = 0;
  // Ctrl-D ends a PostScript job, and the UEL behind it returns the printer to PJL so that the EOJ
  // line is read as a command.
  if (c->ctrlDBeforeTrailer) {
    append(out, &at, "\x04");
    append(out, &at, kUel);
  }
  char part[100] = "";
  if (o.name && LM_IsBidi(c)) std::snprintf(part, sizeof part, " NAME=\"%.80s\"", o.nameText ? o.nameText : "");
  char line[128];
  std::snprintf(line, sizeof line, "@PJL EOJ%s\r\n", part);
  append(out, &at, line);
  append(out, &at, kUel);
  return at;
}

LM_JobNode* LM_AddJobNode(DWORD jobId, LM_PortContext* c) {
  auto* node = static_cast<LM_JobNode*>(LM_Alloc(sizeof(LM_JobNode)));
  if (!node) return nullptr;
  node->jobId = jobId;
  node->client = c->currentClient;
  // The node holds its own reference to the client, let go in LM_FreeJobNode, so the client
  // outlasts the queued job.
  LM_RetainClient(c, node->client);
  if (c->jobNodeTail) c->jobNodeTail->next = node;
  else c->jobNodeHead = node;
  c->jobNodeTail = node;
  return node;
}

void LM_SetJobNodeText(const char* text, DWORD which, LM_PortContext* c) {
  // Works on the newest node, so the texts must be set before another job is added.
  LM_JobNode* node = c->jobNodeTail;
  if (!node || !text) return;
  if (which & LM_NODE_HEADER) std::snprintf(node->headerName, sizeof node->headerName, "%s", text);
  if (which & LM_NODE_TRAILER) std::snprintf(node->trailerName, sizeof node->trailerName, "%s", text);
}

LM_JobNode* LM_FindJobNode(const char* text, DWORD which, LM_PortContext* c) {
  if (!text) return nullptr;
  // Searches from the oldest node, so of two jobs with the same name the earlier one is found.
  for (LM_JobNode* n = c->jobNodeHead; n; n = n->next) {
    if ((which & LM_NODE_HEADER) && std::strcmp(n->headerName, text) == 0) return n;
    if ((which & LM_NODE_TRAILER) && std::strcmp(n->trailerName, text) == 0) return n;
  }
  return nullptr;
}

void LM_ReleaseJobNode(LM_PortContext* c) {
  LM_JobNode* node = c->jobNodeHead;
  if (!node) return;
  c->jobNodeHead = node->next;
  // A tail left pointing at the removed node would make the next LM_AddJobNode link to freed
  // memory.
  if (!c->jobNodeHead) c->jobNodeTail = nullptr;
  bool opened = false;
  // The node's own client is asked first, as the current one may have changed since. The node is
  // freed after this because it holds that client.
  if (HANDLE printer = printerFor(c, node->client, &opened)) {
    SetJobW(printer, node->jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
    if (opened) ClosePrinter(printer);
  }
  LM_FreeJobNode(c, node);
}

void LM_FreeJobNode(LM_PortContext* c, LM_JobNode* node) {
  if (!node) return;
  LM_DropClient(c, node->client);
  LM_Free(node);
}

void* LM_CopyDocInfo(DWORD level, const void* docInfo) {
  if (!docInfo || (level != 1 && level != 2)) return nullptr;
  // Level 1 is the first three members of level 2.
  const auto* in = static_cast<const DOC_INFO_2W*>(docInfo);
  // Level 1 gets the shorter block, so dwMode and JobId may be written at level 2 alone.
  auto* copy = static_cast<DOC_INFO_2W*>(LM_Alloc(level == 1 ? sizeof(DOC_INFO_1W) : sizeof(DOC_INFO_2W)));
  if (!copy) return nullptr;
  LPWSTR* to[] = {&copy->pDocName, &copy->pOutputFile, &copy->pDatatype};
  LPWSTR from[] = {in->pDocName, in->pOutputFile, in->pDatatype};
  for (int i = 0; i < 3; ++i) {
    if (!from[i]) continue;
    *to[i] = LM_HeapStrDupW(from[i]);
    if (!*to[i]) {
      // A failed string undoes the ones copied before it, so the caller gets a whole copy or null.
      for (int j = 0; j < i; ++j) LM_Free(*to[j]);
      LM_Free(copy);
      return nullptr;
    }
  }
  if (level == 2) {
    copy->dwMode = in->dwMode;
    copy->JobId = in->JobId;
  }
  return copy;
}

void LM_CopyDocInfoFree(void* block) {
  if (!block) return;
  // The three strings lie at the same offsets in both levels, so the level need not be passed.
  auto* copy = static_cast<DOC_INFO_1W*>(block);
  LM_Free(copy->pDocName);
  LM_Free(copy->pOutputFile);
  LM_Free(copy->pDatatype);
  LM_Free(copy);
}

// Zero also comes back when the printer cannot be opened, memory runs out or three listings fail.
DWORD LM_CountQueuedJobs(LM_PortContext* c) {
  bool opened = false;
  HANDLE printer = printerFor(c, c->currentClient, &opened);
  if (!printer) return 0;
  DWORD queued = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD needed = 0, count = 0;
    // Asks for the size alone; the buffer is made from needed.
    EnumJobsW(printer, 0, 0xFFFFFFFFu, 1, nullptr, 0, &needed, &count);
    if (!needed) break;  // no jobs at all
    auto* buffer = static_cast<BYTE*>(LM_Alloc(needed));
    if (!buffer) break;
    bool ok = EnumJobsW(printer, 0, 0xFFFFFFFFu, 1, buffer, needed, &needed, &count) != FALSE;
    if (ok) {
      const auto* jobs = reinterpret_cast<const JOB_INFO_1W*>(buffer);
      for (DWORD i = 0; i < count; ++i)
        if (!(jobs[i].Status & LM_State().jobStatusMask)) ++queued;
    }
    LM_Free(buffer);
    if (ok) break;  // else the queue grew between the calls: again
  }
  if (opened) ClosePrinter(printer);
  return queued;
}
