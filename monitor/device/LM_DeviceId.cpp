// The device ID read and its parsers. The answer comes from the printer:
// every scan is bounded by the answer's own NUL, the status block is taken
// only when its value has the exact length, and the model text is looked up
// in a copy.
#include "monitor/device/LM_DeviceId.h"

#include <cstring>

#include "monitor/client/LM_ManagerClient.h"
#include "monitor/io/LM_PortIo.h"
#include "monitor/job/LM_PrinterData.h"
#include "monitor/net/LM_NetStatus.h"
#include "monitor/status/LM_Deliver.h"
#include "monitor/status/LM_Publish.h"
#include "monitor/status/LM_StatusVariables.h"

// Searched from the top until the row with a null model. That last row also supplies the mask 0
// for a model that is not listed. Each length must equal that of its text, because it is compared
// before the characters are.
const LM_ModelRow LM_ModelTable[] = {
    {"Vantor 4410N", 12, u"Quillon Vantor 4410N", 20, LM_MODEL_4410N},
    {nullptr, 0, nullptr, 0, 0},
};

namespace {

// Size of the answer buffer with its terminator, so at most 2047 characters of a device ID are
// kept.
constexpr size_t kAnswerBytes = 2048;
constexpr size_t kMaxBlankRun = 257;

// Status codes by category and index; a list of one code with kEvery holds
// for every index.
constexpr BYTE kEvery = 0xFF;
// For a list row, count bounds the index. The unused tail of codes is zero and is not reached.
struct CategoryRow {
  BYTE every;  // kEvery: codes[0] for every index
  BYTE count;
  BYTE codes[28];
};
// The row is the high byte of the printer's status value and the position the low byte. For 0x0806
// that is row 8, position 6, which holds 19.
const CategoryRow kCategories[16] = {
    {kEvery, 1, {7}},
    {kEvery, 1, {7}},
    {kEvery, 1, {7}},
    {0, 2, {19, 0}},
    {0, 3, {4, 5, 18}},
    {kEvery, 1, {9}},
    {kEvery, 1, {33}},
    {0, 14, {18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 0}},
    {0, 28, {12, 12, 12, 12, 12, 12, 19, 19, 19, 19, 20, 20, 20, 20, 19, 19, 13, 13, 13, 13, 13, 15, 19, 19, 19, 19, 23, 0}},
    {0, 1, {0}},
    {0, 3, {10, 10, 0}},
    {0, 19, {31, 22, 21, 31, 38, 38, 38, 18, 18, 25, 26, 27, 27, 28, 28, 28, 29, 29, 33}},
    {0, 11, {33, 10, 33, 36, 44, 44, 36, 36, 37, 45, 38}},
    {0, 5, {38, 38, 38, 38, 19}},
    {0, 24, {19, 19, 19, 19, 20, 20, 20, 20, 42, 42, 42, 42, 42, 42, 42, 47, 45, 45, 0, 45, 45, 45, 45, 0}},
    {0, 2, {36, 45}},
};

// What is shown for a status code: the icon and the three words of PrinterStatus. A code without a
// row gives zero for all four.
struct CodeRow {
  DWORD code, icon, w0, w1, w2;
};
// Searched from the top by code, so the order of the rows does not matter but a duplicate code
// would hide the later row.
const CodeRow kCodes[] = {
    {7, 1, 0, 0x00000080, 0},          {9, 1, 0, 0, 0x08000000},          {10, 1, 0, 0, 0x00008000},
    {11, 1, 0x00000200, 0, 0},         {12, 1, 0, 0, 0x00002000},         {13, 1, 0x00008000, 0, 0},
    {14, 1, 0, 0x80000000, 0},         {15, 1, 0x00004000, 0, 0},         {16, 1, 0, 0x00000004, 0},
    {17, 1, 0, 0x00000008, 0},         {18, 1, 0, 0, 0x00010000},         {19, 1, 0, 0, 0x00004000},
    {21, 1, 0, 0, 0x04000000},         {22, 1, 0, 0, 0x00040000},         {47, 2, 0x00000100, 0, 0x00000001},
    {23, 1, 0x00000020, 0, 0},         {25, 1, 0, 0, 0x00200000},         {26, 1, 0x00001000, 0, 0},
    {27, 1, 0x00002000, 0, 0},         {28, 1, 0x00000040, 0, 0},         {29, 1, 0x00040000, 0, 0},
    {20, 1, 0, 0x00200000, 0},         {30, 1, 0, 0, 0x01000000},         {31, 1, 0, 0, 0x40000000},
    {32, 1, 0, 0, 0x00800000},         {33, 1, 0, 0, 0x00001000},         {35, 2, 0, 0, 0x00000201},
    {36, 0, 0, 0, 0x00000011},         {37, 0, 0, 0, 0x00000011},         {38, 0, 0, 0, 0x00000009},
    {41, 2, 0, 0, 0x00000801},         {42, 2, 0, 0, 0x00000003},         {43, 0, 0, 0, 0x00000001},
    {44, 0, 0, 0, 0x00000041},         {45, 0, 0, 0, 0x00000001},
};

// Translates the printer's paper code into the numbers that each status value uses: paper goes
// into PrinterBinConfig and ErrNoPaper2, the rest into the tray record.
struct PaperRow {
  DWORD code, paper, mediaSize, dim1, dim2, feed;
};
constexpr DWORD kNone = 0xFFFFFFFFu;
const PaperRow kPapers[] = {
    {1, 8, 24, 4200, 2970, 3},           {2, 9, 25, 2970, 2100, 3},          {3, 11, 26, 2100, 1480, 3},
    {4, 12, 45, 3640, 2570, 3},          {5, 13, 46, 2570, 1820, 3},         {6, 1, 1, 2794, 2159, 3},
    {7, 4, 10001, 4318, 2794, 3},        {8, 41, 10002, 3302, 2159, 3},      {9, 5, 2, 3556, 2159, 3},
    {10, 1234, 10012, 4530, 3280, 3},    {11, 58, 10009, 4572, 3048, 3},     {12, 1236, 10011, 4572, 3200, 3},
    {13, 7, 10014, 1842, 2667, 3},       {14, 6, 10, 2159, 1397, 3},         {15, 43, 10003, 1480, 1000, 3},
    {16, 69, 10015, 2000, 1480, 3},      {17, 20, 5, 2413, 1048, 3},         {18, 37, 12, 1905, 984, 3},
    {19, 28, 66, 2290, 1620, 3},         {20, 27, 70, 2200, 1100, 3},        {21, 31, 10015, 1620, 1140, 3},
    {22, 1237, 10015, 1480, 980, 3},     {23, 91, 10015, 2350, 1050, 3},     {24, 1239, 10015, 2350, 1200, 3},
    {25, 256, 10004, kNone, kNone, 1},   {26, 1238, 10015, kNone, kNone, 1}, {27, 73, 10015, 2350, 1200, 3},
    {28, 9, 25, 2100, 2970, 2},          {29, 4, 10001, 2794, 4318, 3},      {30, 37, 12, 984, 1905, 2},
    {31, 27, 70, 1100, 2200, 2},         {32, 31, 10015, 1140, 1620, 2},     {33, 1237, 10015, 980, 1480, 2},
};
// Stands in for any code missing from the table, so a lookup has a row to return in every case.
const PaperRow kOtherPaper = {0, 0xFFFF, 10000, kNone, kNone, 3};

struct MediaRow {
  DWORD binType, trayType;  // PrinterBinConfig and ErrNoPaper2; LM_InputTray
};
// By media code 1-35; any other code gives {15, 0}.
const MediaRow kMedia[36] = {
    {15, 0}, {0, 1},   {2, 2},   {6, 3},   {1, 4},   {15, 5},  {4, 6},   {5, 7},   {23, 8},  {15, 9},
    {13, 10}, {12, 11}, {24, 12}, {19, 31}, {3, 14},  {7, 15},  {19, 34}, {0, 17},  {19, 32}, {19, 33},
    {1, 20}, {19, 35}, {4, 22},  {5, 23},  {23, 24}, {15, 25}, {13, 26}, {12, 27}, {24, 28}, {15, 29},
    {3, 30}, {19, 31}, {19, 32}, {19, 33}, {19, 34}, {19, 35},
};

const PaperRow& paperOf(DWORD code) {
  for (const PaperRow& r : kPapers)
    if (r.code == code) return r;
  return kOtherPaper;
}
// The bound must match the length of kMedia. Row 0 doubles as the answer for codes past the end.
const MediaRow& mediaOf(DWORD code) { return code < 36 ? kMedia[code] : kMedia[0]; }
const CodeRow* codeRowOf(DWORD code) {
  for (const CodeRow& r : kCodes)
    if (r.code == code) return &r;
  return nullptr;
}
// The mask keeps the index inside the table: feeder 0 is the manual tray 2001, 1 to 4 are
// themselves, and the rest give 0.
DWORD trayCodeOf(DWORD feeder) {
  static const DWORD codes[8] = {2001, 1, 2, 3, 4, 0, 0, 0};
  return codes[feeder & 7];
}

LM_StatusVariable* var(LM_PortContext* c, const char* name, int allocate) {
  return LM_FindStatusVariable(name, c->statusVariables, c, allocate);
}

// The value of a field: up to the next ';' or the end.
size_t valueLength(const char* text) { return std::strcspn(text, ";"); }

bool startsWith(const char* text, const char* prefix) {
  return LM_StrNCmpA(text, prefix, std::strlen(prefix)) == 0;
}

// Padding '=' counts as zero bits, so a padded group still yields three bytes. Any other character
// outside the alphabet gives -1.
int sixBits(unsigned char ch) {
  if (ch >= 'A' && ch <= 'Z') return ch - 'A';
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
  if (ch >= '0' && ch <= '9') return ch - '0' + 52;
  if (ch == '+') return 62;
  if (ch == '/') return 63;
  if (ch == '=') return 0;
  return -1;
}

WORD be16(const BYTE* b) { return static_cast<WORD>(b[0] << 8 | b[1]); }
DWORD be32(const BYTE* b) { return static_cast<DWORD>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]; }

DWORD statusWord2(LM_PortContext* c) {
  LM_StatusVariable* v = var(c, "PrinterStatus", 0);
  return v && v->value ? LM_GetWord(v->value, 2) : 0;
}

// The printer stopped answering.
void goOffline(LM_PortContext* c, bool transactionOpened) {
  LM_DropHeldData(c);
  if (LM_ReadState(c) & LM_STATE_UNREACHABLE) return;
  LM_EnterPort(c);
  // Replaces the status but carries over bit 0x8 of the old third word.
  LM_StorePrinterStatus(c, 0, 0x100, statusWord2(c) & 8);
  // Marked by hand so that the status counts as changed even if the stored words were already the
  // same.
  if (LM_StatusVariable* v = var(c, "PrinterStatus", 0)) v->changed = 1;
  LM_SetErrorVariables(c, 1);
  LM_SetPanelVariables(c, 1);
  LM_DeliverChanges(c);
  LM_PublishPrinterStatus(c);
  LM_LeavePort(c);
  // The lock has been released by now, so the sleep below does not block other users of the port.
  DWORD state = LM_ReadState(c);
  // With the transaction open, a job whose header is still due, or an open job in mode 2 on a
  // printer that is not ready, keeps its job status and queue untouched.
  bool held = transactionOpened && ((state & LM_STATE_HEADER_DUE) ||
                                    ((c->portMode & 2) && (state & LM_STATE_JOB_OPEN) && !c->printerReady));
  if (held) return;
  if (c->jobNodeHead) {
    LM_SetJobStatus(c, 0x4, 1);
    Sleep(100);
    // Read again, since the job may have moved on during the sleep. The status stays set just for
    // an open job that is past its header and has written data.
    state = LM_ReadState(c);
    if (!((state & LM_STATE_JOB_OPEN) && !(state & LM_STATE_HEADER_DUE) && c->jobWritten)) LM_SetJobStatus(c, 0x4, 0);
  }
  LM_UpdateQueue(c, TRUE);
}

// With jobOpenKeepsMode an open job keeps its portMode. Clearing LM_STATE_IDENTIFIED makes the
// next answer from a known model mark all variables as changed.
void markUnreachable(LM_PortContext* c, bool jobOpenKeepsMode) {
  LM_AddState(c, LM_STATE_UNREACHABLE);
  if (!jobOpenKeepsMode || !(LM_ReadState(c) & LM_STATE_JOB_OPEN)) c->portMode = 0;
  LM_ClearState(c, LM_STATE_PARSER_CARRY | LM_STATE_IDENTIFIED);
}

// One device-ID request; the answer text (NUL-terminated) in answer.
bool requestDeviceId(LM_PortContext* c, BYTE* raw, char* answer) {
  std::memset(answer, 0, kAnswerBytes);
  // The empty answer counts as answered, so the caller does not take the printer offline. It then
  // fails LM_IsValidDeviceId, and the read ends without a change.
  if ((c->portMode & 2) && c->printerReady) return true;  // an empty answer: the port is busy with data
  if (c->portMode & 2) Sleep(200);
  bool mq = LM_StartsNoCaseW(c->portName, u"MQUSB");
  DWORD got = 0;
  BOOL ok = FALSE;
  LM_EnterPort(c);
  if (c->portMonitor.pfnGetPrinterDataFromPort) {
    std::memset(raw, 0, kAnswerBytes + 1);
    // Both sizes fit into raw, which has kAnswerBytes + 1 bytes.
    DWORD room = mq ? kAnswerBytes + 1 : kAnswerBytes - 1;
    ok = c->portMonitor.pfnGetPrinterDataFromPort(c->portHandle, mq ? IOCTL_USBPRINT_VENDOR_GET_COMMAND
                                                                    : IOCTL_PAR_QUERY_DEVICE_ID,
                                                  nullptr, nullptr, 0, reinterpret_cast<LPWSTR>(raw), room, &got);
    // The count comes from the port monitor and is limited to the room that was offered.
    if (got > room) got = room;
  }
  LM_LeavePort(c);
  // Both answers carry the 2-byte length first.
  if (!ok || got <= 2) return false;
  size_t n = got - 2;
  // A full vendor answer has 2049 bytes, which leaves 2047 of text and one byte of answer for the
  // terminator.
  if (n > kAnswerBytes - 1) n = kAnswerBytes - 1;
  std::memcpy(answer, raw + 2, n);
  answer[n] = 0;
  return true;
}

}  // namespace

// Maps a status value to a code, with 0 for whatever the table does not cover. 0x0102 falls in a
// row with one code for every index and gives 7; 0x1000 is category 16 and gives 0.
DWORD LM_StatusCodeOf(DWORD value) {
  DWORD category = value >> 8 & 0xFF, index = value & 0xFF;
  // The whole value is tested as well, because the masks above would otherwise let 0x10806 pass as
  // 0x0806.
  if (value > 0xFFFF || category > 15) return 0;
  const CategoryRow& row = kCategories[category];
  if (row.every == kEvery) return row.codes[0];
  return index < row.count ? row.codes[index] : 0;
}

// Accepts a text whose last character other than a blank is ';' and whose runs of blanks stay
// within the limit. Empty and all-blank texts fail.
bool LM_IsValidDeviceId(const char* text) {
  if (!text || !*text) return false;
  size_t run = 0;
  bool leading = true;
  const char* last = nullptr;  // the last byte that is not a blank
  for (const char* p = text; *p; ++p) {
    if (*p == ' ') {
      ++run;
      // Blanks at the start may run to 258, later ones to 257.
      if (run > (leading ? kMaxBlankRun + 1 : kMaxBlankRun)) return false;
      continue;
    }
    run = 0;
    leading = false;
    last = p;
  }
  return last && *last == ';';
}

// Cuts text into strings by writing NULs over the semicolons, so it has to be given a copy.
// Returns 1 if the model is in the table. If the text names no model, modelMask stays as it was.
int LM_SetModelFromDeviceId(LM_PortContext* c, char* text) {
  ULONGLONG before = c->modelMask;
  const char* model = nullptr;
  char* pair = text;
  for (char* p = text; *p; ++p) {
    if (*p == ':') {
      // The length includes the colon. In "MFG:Q;MDL:Vantor 4410N;" the second key has length 4,
      // and its value is then matched against the table.
      size_t keyLength = static_cast<size_t>(p - pair) + 1;
      char* value = p + 1;
      char* end = value + std::strcspn(value, ";");
      if (pair[0] == 'M' && ((keyLength == 6 && LM_StrNCmpA(pair, "MODEL:", 6) == 0) ||
                             (keyLength == 4 && LM_StrNCmpA(pair, "MDL:", 4) == 0)))
        model = value;
      // A last value without a semicolon already ends at the text's own NUL, and it has been taken
      // as the model if its key matched.
      if (!*end) break;
      *end = 0;
      // The loop's own increment then steps from the new NUL to the first character of the next
      // key.
      p = end;
      pair = end + 1;
    } else if (*p == ';') {
      pair = p + 1;
    }
  }
  int found = 0;
  if (model) {
    size_t n = std::strlen(model);
    const LM_ModelRow* row = LM_ModelTable;
    while (row->model && !(row->modelLength == n && std::memcmp(row->model, model, n) == 0)) ++row;
    found = row->model != nullptr;
    // Read by the status lookups of other threads under the port lock.
    LM_EnterPort(c);
    c->modelMask = row->mask;
    LM_LeavePort(c);
  }
  // Clients get their values again when the mask changed, but not while a job is open or queued.
  if (c->modelMask != before && !(LM_ReadState(c) & LM_STATE_JOB_OPEN) && !c->jobNodeHead)
    for (LM_ManagerClient* cl = c->clients; cl; cl = cl->next) LM_SendCurrentValues(c, cl);
  return found;
}

// Returns 1 when a different name was stored. The value ends at the next ';' and is cut to 63
// bytes, so the zeroed buffer keeps its terminator.
int LM_SetManufacturer(const char* text, LM_PortContext* c) {
  char value[64] = {};
  size_t n = valueLength(text);
  std::memcpy(value, text, n < 63 ? n : 63);
  int changed = 0;
  LM_EnterPort(c);
  if (LM_StatusVariable* v = var(c, "PrinterManufacturer", 1); v && v->value) {
    DWORD size = LM_StatusValueSize(v);
    BYTE block[64] = {};
    // Cut once more to the size of the variable, with its last byte left as NUL.
    std::memcpy(block, value, size < sizeof block ? size - 1 : sizeof block - 1);
    if (std::strncmp(reinterpret_cast<char*>(v->value), reinterpret_cast<char*>(block), size) != 0 &&
        LM_StoreStatusValue(v, block, 0)) {
      v->changed = 1;
      changed = 1;
    }
  }
  LM_LeavePort(c);
  return changed;
}

int LM_SetModel(const char* text, LM_PortContext* c) {
  char value[64] = {};
  size_t n = valueLength(text);
  std::memcpy(value, text, n < 63 ? n : 63);
  int changed = 0;
  LM_EnterPort(c);
  std::memset(c->deviceConfig.sysName, 0, sizeof c->deviceConfig.sysName);
  // The device configuration keeps a shorter copy of at most 31 bytes; the field was cleared just
  // before, so no old characters remain behind it.
  std::memcpy(c->deviceConfig.sysName, value, n < 31 ? n : 31);
  if (LM_StatusVariable* v = var(c, "PrinterModel", 1); v && v->value) {
    BYTE block[64] = {};
    std::memcpy(block, value, sizeof value);
    // There is no comparison with the old name here; the result of LM_StoreStatusValue decides
    // whether the model counts as changed.
    if (LM_StoreStatusValue(v, block, 0)) {
      v->changed = 1;
      changed = 1;
    }
  }
  LM_LeavePort(c);
  return changed;
}

// Turns the base64 text of the STS field into a block from LM_Alloc, which the caller frees with
// LM_Free. On any failure it returns 0 and *out is null.
int LM_DecodeStatusBlock(const char* text, LM_StatusBlock** out) {
  *out = nullptr;
  if (valueLength(text) != LM_STATUS_TEXT_CHARS) return 0;
  BYTE bytes[LM_STATUS_BLOCK_BYTES] = {};
  size_t filled = 0;
  for (size_t i = 0; i < LM_STATUS_TEXT_CHARS;) {
    int a = sixBits(static_cast<unsigned char>(text[i]));
    // Between groups a character outside the alphabet is skipped; inside a group it makes the
    // whole block invalid.
    if (a < 0) {
      ++i;
      continue;
    }
    // Skipped characters can leave fewer than four at the end, and reading on would pass the end
    // of the field.
    if (i + 4 > LM_STATUS_TEXT_CHARS) return 0;
    int b = sixBits(static_cast<unsigned char>(text[i + 1]));
    int cc = sixBits(static_cast<unsigned char>(text[i + 2]));
    int d = sixBits(static_cast<unsigned char>(text[i + 3]));
    if (b < 0 || cc < 0 || d < 0 || filled + 3 > sizeof bytes) return 0;
    // Four characters give three bytes. For "TWFu" the values 19, 22, 5 and 46 become 77, 97 and
    // 110.
    bytes[filled++] = static_cast<BYTE>(a << 2 | b >> 4);
    bytes[filled++] = static_cast<BYTE>((b & 15) << 4 | cc >> 2);
    bytes[filled++] = static_cast<BYTE>((cc & 3) << 6 | d);
    i += 4;
  }
  auto* block = static_cast<LM_StatusBlock*>(LM_Alloc(sizeof(LM_StatusBlock)));
  if (!block) return 0;
  // The numbers in the field names are byte offsets, and the multi-byte values arrive with the
  // high byte first. If characters were skipped, the bytes not filled are zero.
  const BYTE* b = bytes;
  block->status = be32(b);
  block->word4 = be16(b + 4);
  block->word6 = be16(b + 6);
  block->word8 = be32(b + 8);
  block->activity = b[12];
  block->memory32Mb = b[13];
  block->word14 = be16(b + 14);
  for (int i = 0; i < 4; ++i) block->words16[i] = be16(b + 16 + 2 * i);
  for (int i = 0; i < 3; ++i) block->words24[i] = be16(b + 24 + 2 * i);
  block->manualTray = be16(b + 30);
  std::memcpy(block->bytes32, b + 32, 4);
  block->tray1 = be16(b + 36);
  std::memcpy(block->bytes38, b + 38, 4);
  block->word42 = be16(b + 42);
  std::memcpy(block->bytes44, b + 44, 4);
  block->paperRequest = be16(b + 48);
  block->options = be16(b + 50);
  std::memcpy(block->bytes52, b + 52, 4);
  block->receiveUnits = b[56];
  // Read as signed, so the unit can be negative; LM_ApplyStatusBlock turns the resulting size into
  // 0.
  block->receiveUnitKb = static_cast<signed char>(b[57]);
  block->tonerIndex = b[58];
  block->byte59 = b[59];
  *out = block;
  return 1;
}

// Run this once per block: it replaces the raw status with its code, and a second run would treat
// that code as a raw value.
void LM_MapStatusCode(LM_StatusBlock* block) {
  DWORD value = block->status;
  // Taken from the raw value before it is overwritten. 0x807 gives toner 1, and a value outside
  // 0x806 to 0x809 gives 0xFF.
  block->tonerIndex = value >= 0x806 && value <= 0x809 ? static_cast<BYTE>(value - 0x806) : 0xFF;
  block->status = LM_StatusCodeOf(value);
}

// Fills the tray record and PrinterBinConfig from the two tray words, then the feeder and missing
// paper from paperRequest. It expects a mapped status and the port lock held, as
// LM_ApplyStatusBlock arranges.
void LM_ApplyTrayStatus(LM_StatusBlock* block, LM_PortContext* c) {
  // A 4-byte count and room for two 12-byte records, 28 bytes in all.
  BYTE bins[4 + 2 * 12] = {};
  DWORD present = 0;
  BYTE* trays = c->deviceConfig.inputTray;
  const WORD words[2] = {block->manualTray, block->tray1};
  for (DWORD slot = 0; slot < 2; ++slot) {
    WORD w = words[slot];
    // Bits 14-15 give the kind, 12-13 the level, 7-11 the media and 0-5 the paper. 0x9082 is kind
    // 2, level 0xFE, media 1 and paper 2, which the table turns into paper 9.
    DWORD kind = w >> 14;
    // Kind 0 means that the tray is absent. It is not counted, and its loop entry in the device
    // configuration is not written.
    if (!kind) continue;
    static const DWORD types[4] = {0, 2001, 1, 3};
    DWORD type = types[kind];
    const PaperRow& paper = paperOf(w & 0x3F);
    const MediaRow& media = mediaOf(w >> 7 & 0x1F);
    DWORD level;
    // The manual tray kind uses both level bits, the other kinds just the lower one. Level 0 means
    // empty.
    if (type == 2001) {
      static const BYTE levels[4] = {0, 0xFE, 0xFD, 0xFE};
      level = levels[w >> 12 & 3];
    } else {
      level = (w >> 12 & 1) ? 0xFE : 0;
    }
    // Records are packed by the number present, while the tray record further down has a fixed
    // place for each slot.
    BYTE* r = bins + 4 + present * 12;
    auto put16 = [](BYTE* at, DWORD v) {
      at[0] = static_cast<BYTE>(v);
      at[1] = static_cast<BYTE>(v >> 8);
    };
    put16(r, slot == 0 ? 2001 : 1);
    put16(r + 2, type);
    put16(r + 4, paper.paper);
    r[6] = static_cast<BYTE>(level);
    put16(r + 8, media.binType);
    ++present;
    BYTE* t = trays + 4 + slot * 32;
    const DWORD record[8] = {slot + 1, 3, slot + 1, media.trayType, paper.mediaSize, paper.dim2, paper.dim1, paper.feed};
    for (int i = 0; i < 8; ++i) LM_PutWord(t, i, record[i]);
  }
  // Has to follow the loop, which writes 3 into the second word of the first record; here it
  // becomes 5, whether or not that tray is present.
  LM_PutWord(trays + 4, 0, 1);
  LM_PutWord(trays + 4, 1, 5);
  LM_PutWord(trays, 0, present);
  LM_PutWord(bins, 0, present);
  if (LM_StatusVariable* v = var(c, "PrinterBinConfig", 0)) {
    // The size is checked first so that memcmp does not read past a shorter stored value.
    bool same = v->value && LM_StatusValueSize(v) >= sizeof bins && std::memcmp(v->value, bins, sizeof bins) == 0;
    if (!same) {
      DWORD size = 4 + present * 12;
      // The old value is given up after the new block exists, so a failed allocation keeps the
      // previous configuration.
      if (auto* value = static_cast<BYTE*>(LM_Alloc(size))) {
        std::memcpy(value, bins, size);
        LM_Free(v->value);
        v->value = value;
        v->changed = 1;
      }
    }
  }
  // The top three bits name the feeder, bits 8-11 the media and the low byte the paper. 0x2102
  // asks feeder 1 for media 1 and paper 2.
  DWORD feeder = block->paperRequest >> 13;
  if (c->jobNodeHead)
    if (LM_StatusVariable* v = var(c, "CurrentFeeder", 1); v && v->value) {
      LM_PutWord(v->value, 0, trayCodeOf(feeder));
      v->changed = 1;
    }
  BYTE noPaper[8] = {};
  auto put16 = [](BYTE* at, DWORD v) {
    at[0] = static_cast<BYTE>(v);
    at[1] = static_cast<BYTE>(v >> 8);
  };
  put16(noPaper, trayCodeOf(feeder));
  put16(noPaper + 2, paperOf(block->paperRequest & 0xFF).paper);
  put16(noPaper + 4, mediaOf(block->paperRequest >> 8 & 0xF).binType);
  if (LM_StatusVariable* v = var(c, "ErrNoPaper2", 1); v && LM_StoreStatusValue(v, noPaper, 0)) v->changed = 1;
  if (c->jobNodeHead && feeder <= 1 && block->status == 21) {
    const BYTE* r = bins + 4 + feeder * 12;
    if (r[6] == 0) block->status = 32;  // the requested tray is empty: paper out
  }
}

// Updates job tracking, the status words and the icon from the mapped code. It expects
// LM_ApplyTrayStatus to have run, since that may still change the code.
void LM_ApplyStatusCode(LM_StatusBlock* block, LM_PortContext* c) {
  DWORD code = block->status;
  DWORD state = LM_ReadState(c);
  LM_UpdateDeviceConfig(c);
  // Codes 42 to 45 count as the end of the printer's work: they finish marked jobs and, when
  // repeated, refresh the queue.
  if (code >= 42 && code <= 45) {
    c->jobEnded = 1;
    if (c->endOfDocumentMark) {
      bool finish = true;
      if (state & LM_STATE_POLL_ALIVE) {
        // While polling is alive and the toggle is set, the first such report just clears it and
        // the next one finishes the jobs. Without polling the jobs are finished at once.
        finish = c->endOfDocumentToggle == 0;
        c->endOfDocumentToggle = 0;
      }
      if (finish) {
        LM_FinishAllJobs(c);
        c->endOfDocumentMark = 0;
        c->endOfDocumentToggle = 1;
      }
    }
    if (c->jobNodeHead && !(state & LM_STATE_JOB_OPEN)) {
      // Jobs still listed while none is open: the third report updates the queue. Reports with
      // codes outside this range neither count nor reset the counter.
      if (++c->readyReportCount >= 3) {
        LM_UpdateQueue(c, TRUE);
        c->readyReportCount = 0;
      }
    } else {
      c->readyReportCount = 0;
    }
  }
  if (code == 7) c->jobEnded = 1;
  if (block->activity == 2 && code != 38 && !c->jobNodeHead) c->jobEnded = 1;
  if (code == 4) LM_SetJobStatus(c, 0x4, 1);
  else if (!(state & LM_STATE_JOB_OPEN)) LM_SetJobStatus(c, 0x4, 0);
  // Code 19, for example, stores 0, 0 and 0x4000 with icon 1. Code 4 has no row, so it stores
  // zeros.
  const CodeRow* row = codeRowOf(code);
  LM_StorePrinterStatus(c, row ? row->w0 : 0, row ? row->w1 : 0, row ? row->w2 : 0);
  if (LM_StatusVariable* v = var(c, "IconState", 1); v && v->value) {
    BYTE icon[4];
    LM_PutWord(icon, 0, row ? row->icon : 0);
    if (LM_StoreStatusValue(v, icon, 0)) v->changed = 1;
  }
}

// The order matters: the raw status is mapped first, the trays may then turn code 21 into 32, and
// the status words are made last from the final code. The lock is held throughout, so other
// threads do not see a half-applied block.
int LM_ApplyStatusBlock(LM_StatusBlock* block, LM_PortContext* c) {
  LM_MapStatusCode(block);
  LM_EnterPort(c);
  // The printer counts memory in units of 32 MB: a value of 4 gives 128 MB and 131072 KB.
  c->deviceConfig.memoryMb = block->memory32Mb * 32u;
  c->deviceConfig.memoryKb = c->deviceConfig.memoryMb * 1024u;
  LM_ApplyTrayStatus(block, c);
  c->deviceConfig.ramDisk = (block->options >> 14) & 1;
  c->receiveBufferBlocks = block->receiveUnits;
  c->receiveBufferUnitKb = static_cast<BYTE>(block->receiveUnitKb);
  // Units times kilobytes per unit, so 10 units of 64 KB give 655360 bytes. The largest product,
  // 255 * 127 * 1024, still fits a LONG.
  LONG bytes = static_cast<LONG>(block->receiveUnits) * block->receiveUnitKb * 1024;
  c->receiveBufferBytes = static_cast<DWORD>(bytes < 0 ? 0 : bytes);
  LM_ApplyStatusCode(block, c);
  LM_LeavePort(c);
  return 1;
}

// Handles the fields in the order they come, testing keys at the start of a field. Delivery
// follows an applied status block, so a changed name alone does not trigger it here. Takes the
// model from "MDL:" but not from "MODEL:".
void LM_ParseDeviceId(const char* text, LM_PortContext* c) {
  for (const char* p = text; p && *p;) {
    if (startsWith(p, "MANUFACTURER:")) LM_SetManufacturer(p + 13, c);
    else if (startsWith(p, "MFG:")) LM_SetManufacturer(p + 4, c);
    else if (startsWith(p, "MDL:")) LM_SetModel(p + 4, c);
    else if (startsWith(p, "STS:")) {
      LM_StatusBlock* block = nullptr;
      if (LM_DecodeStatusBlock(p + 4, &block)) {
        if (LM_ApplyStatusBlock(block, c)) {
          LM_DeliverChanges(c);
          LM_PublishPrinterStatus(c);
        }
        // Freed whether or not it was applied; the decoder hands over ownership on success.
        LM_Free(block);
      }
    }
    const char* semi = std::strchr(p, ';');
    p = semi ? semi + 1 : nullptr;
  }
}

// Reads the names alone and ignores any status block, for a printer whose model is not in the
// table. Changes are collected and delivered once at the end.
void LM_ParseDeviceIdText(const char* text, LM_PortContext* c) {
  int changed = 0;
  for (const char* p = text; p && *p;) {
    if (startsWith(p, "MFG:")) changed |= LM_SetManufacturer(p + 4, c);
    else if (startsWith(p, "MANUFACTURER:")) changed |= LM_SetManufacturer(p + 13, c);
    else if (startsWith(p, "MDL:")) changed |= LM_SetModel(p + 4, c);
    else if (startsWith(p, "MODEL:")) changed |= LM_SetModel(p + 6, c);
    const char* semi = std::strchr(p, ';');
    p = semi ? semi + 1 : nullptr;
  }
  if (changed) LM_DeliverChanges(c);
}

namespace {

// A valid answer: reachable, and identified when the model is known.
// The SNMP read keeps the names of a printer of another model as they were.
BOOL takeAnswer(LM_PortContext* c, const char* answer, bool parseOtherModel) {
  LM_ClearState(c, LM_STATE_UNREACHABLE);
  // LM_SetModelFromDeviceId cuts its text apart, and the whole answer is still needed for parsing.
  // If the copy fails, the model counts as unknown.
  char* copy = LM_HeapStrDupA(answer);
  int known = copy ? LM_SetModelFromDeviceId(c, copy) : 0;
  LM_Free(copy);
  if (known) {
    // On the first answer after a loss or another model, everything is marked as changed before
    // parsing, so the delivery that follows can include values that stayed the same.
    if (!(LM_ReadState(c) & LM_STATE_IDENTIFIED)) {
      LM_AddState(c, LM_STATE_IDENTIFIED);
      LM_EnterPort(c);
      LM_MarkAllChanged(c->statusVariables);
      LM_LeavePort(c);
    }
    LM_ParseDeviceId(answer, c);
    return TRUE;
  }
  LM_EnterPort(c);
  // Sent on when LM_StorePrinterStatus reports a change, so repeated answers from an unknown model
  // do not publish again each time.
  if (LM_StorePrinterStatus(c, 0, 0x200, statusWord2(c) & 8)) {
    LM_SetErrorVariables(c, 1);
    LM_SetPanelVariables(c, 1);
    LM_PublishPrinterStatus(c);
    LM_DeliverChanges(c);
  }
  LM_LeavePort(c);
  if (parseOtherModel) LM_ParseDeviceIdText(answer, c);
  LM_ClearState(c, LM_STATE_IDENTIFIED);
  return FALSE;
}

}  // namespace

// Returns TRUE for a port without bidi, which has nothing to ask, and for an answer from a known
// model. FALSE covers no answer, an invalid one and a model not in the table.
BOOL LM_ReadDeviceId(LM_PortContext* c) {
  if (!LM_IsBidi(c)) return TRUE;
  if (LM_IsNetwork(c)) return LM_ReadNetworkStatus(c);
  auto* raw = static_cast<BYTE*>(LM_Alloc(kAnswerBytes + 1));
  auto* answer = static_cast<char*>(LM_Alloc(kAnswerBytes));
  if (!raw || !answer) {
    // LM_Free ignores null, so this works whichever of the two allocations failed.
    LM_Free(raw);
    LM_Free(answer);
    return FALSE;
  }
  bool opened = false;
  if (!LM_BeginTransaction(c, &opened)) {
    // goOffline goes first because it reports nothing once the unreachable state is set.
    goOffline(c, false);
    markUnreachable(c, false);
    LM_Free(raw);
    LM_Free(answer);
    return FALSE;
  }
  // One try normally, three when a retry was asked for or a job is open. With three, a silent
  // printer costs two sleeps of a second, as none follows the last try.
  DWORD tries = c->deviceIdRetries ? 3 : (LM_ReadState(c) & LM_STATE_JOB_OPEN) ? 3 : 1;
  c->deviceIdRetries = 0;
  bool answered = false;
  for (DWORD t = 0; t < tries && !answered; ++t) {
    answered = requestDeviceId(c, raw, answer);
    if (!answered && t + 1 < tries) Sleep(1000);
  }
  BOOL result = FALSE;
  if (!answered) {
    goOffline(c, true);
    markUnreachable(c, true);
  } else if (LM_IsValidDeviceId(answer)) {
    result = takeAnswer(c, answer, true);
  }
  // Reached by every path after a successful begin; opened tells it what LM_BeginTransaction did.
  LM_EndTransaction(c, opened);
  LM_Free(raw);
  LM_Free(answer);
  return result;
}

// Same contract as LM_ReadDeviceId, but the text comes over SNMP and there is no port transaction
// and no retry here.
BOOL LM_ReadNetworkStatus(LM_PortContext* c) {
  auto* answer = static_cast<char*>(LM_Alloc(kAnswerBytes));
  if (!answer) return FALSE;
  char* address = LM_GetStandardTcpIpAddress(c->portName);
  bool answered = LM_SnmpGetDeviceIdValue(address, answer) != 0;
  LM_Free(address);
  BOOL result = FALSE;
  if (answered) {
    result = takeAnswer(c, answer, false);
  } else {
    // A network printer's offline status goes out at every failed read.
    LM_DropHeldData(c);
    LM_EnterPort(c);
    LM_StorePrinterStatus(c, 0, 0x10000, 0);
    if (LM_StatusVariable* v = var(c, "PrinterStatus", 0)) v->changed = 1;
    LM_DeliverChanges(c);
    LM_SetErrorVariables(c, 1);
    LM_SetPanelVariables(c, 1);
    LM_PublishPrinterStatus(c);
    LM_LeavePort(c);
    // An open job keeps its port mode, as it does on a local port that stops answering.
    markUnreachable(c, true);
  }
  LM_Free(answer);
  return result;
}
