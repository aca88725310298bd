// The status-variable table and its lookups.
#include "monitor/status/LM_StatusVariables.h"

#include <cstring>

#include "monitor/client/LM_ManagerClient.h"

namespace {

// In the tests a value without the keep flag is freed once delivered, and one without the catch-up
// flag is not sent to a client that binds later. Rows with flags 0, such as PrinterQueue, get
// neither.
constexpr DWORD KC = LM_SV_KEEP | LM_SV_CATCH_UP;
constexpr ULONGLONG ALL = LM_MODEL_ALL;
// Clears bits 32 to 35. LM_MODEL_4410N is bit 35, so rows with this mask share no bit with that
// model.
constexpr ULONGLONG NOT_32_35 = LM_MODEL_NOT_32_35;

}  // namespace

// name, model mask, value, size, stride, delivery type, changed, request groups, flags
const LM_StatusVariable LM_StatusTemplate[LM_STATUS_VARIABLES + 1] = {
    {"ErrPeriodicChange", ALL, nullptr, 4, 0, 1, 0, 0, KC},
    {"TonerRemain", ALL, nullptr, 4, 0, 1, 0, 0x01, KC},
    {"CRURemain", ALL, nullptr, 4, 0, 1, 0, 0x01, KC},
    {"ErrBinError", ALL, nullptr, 4, 0, 1, 0, 0, KC},
    {"ErrHWError", ALL, nullptr, 4, 0, 1, 0, 0x02, KC},
    {"ErrHWErrorDetail", ALL, nullptr, 4, 0, 1, 0, 0x02, KC},
    {"ErrSupplies", ALL, nullptr, 4, 0, 1, 0, 0, KC},
    {"ErrPaperJam", ALL, nullptr, 4, 0, 1, 0, 0, KC},
    {"ErrPaperSizeError", ALL, nullptr, 4, 0, 1, 0, 0, KC},
    {"ErrNoPaper2", ALL, nullptr, 8, 0, 1, 0, 0, KC},
    {"ErrCoverOpen", ALL, nullptr, 4, 0, 1, 0, 0x01, KC},
    {"PowerSaveEnd", ALL, nullptr, 4, 0, 1, 0, 0x02, KC},
    {"CurrentFeeder", ALL, nullptr, 4, 0, 1, 0, 0x02, KC},
    {"PrinterBinConfig", ALL, nullptr, -1, 12, 1, 0, 0x02, KC},
    {"PrinterExtConfig", ALL, nullptr, 4, 0, 1, 0, 0x01, KC},
    {"PrinterStatus", ALL, nullptr, 12, 0, 8, 0, 0x01, KC},
    {"FWStatus", ALL, nullptr, 4, 0, 8, 0, 0x01, KC},
    {"PrinterDisplay2", ALL, nullptr, 260, 0, 1, 0, 0x08, KC},
    {"PrinterDisplay", ALL, nullptr, 132, 0, 1, 0, 0x08, KC},
    {"ServiceTag", ALL, nullptr, 32, 0, 9, 0, 0x10, KC},
    {"DisplayLang", ALL, nullptr, 4, 0, 9, 0, 0x20, KC},
    {"PrinterExtStatus", ALL, nullptr, 4, 0, 1, 0, 0x01, KC},
    {"PrinterManufacturer", ALL, nullptr, 32, 0, 1, 0, 0x02, KC},
    {"PrinterModel", ALL, nullptr, 64, 0, 1, 0, 0x02, KC},
    {"JobStatus", ALL, nullptr, 4, 0, 6, 0, 0, KC},
    {"SendingJobInfo", ALL, nullptr, 292, 0, 2, 0, 0, 0},
    {"PrintingJobInfo2", ALL, nullptr, 320, 0, 2, 0, 0, 0},
    {"PrinterQueue", ALL, nullptr, 4, 0, 5, 0, 0, 0},
    {"PrinterOptConfig", ALL, nullptr, -1, 8, 9, 0, 0x02, KC},
    {"PrinterMemory", ALL, nullptr, 4, 0, 9, 0, 0x02, KC},
    {"EmulationInfo", ALL, nullptr, -1, 4, 9, 0, 0x02, KC},
    {"PageCount", ALL, nullptr, 4, 0, 9, 0, 0, KC},
    {"PrinterName", ALL, nullptr, 0, 0, 0, 0, 0, 0},
    {"Port", ALL, nullptr, 0, 0, 0, 0, 0, 0},
    {"OppPowerSaveTime", ALL, nullptr, 4, 0, 9, 0, 0x04, KC},
    {"OppPowerSaveTime2", NOT_32_35, nullptr, 4, 0, 9, 0, 0x04, KC},
    {"OppPaperType", ALL, nullptr, 4, 0, 9, 0, 0x04, KC},
    {"OppPaperType1", ALL, nullptr, 4, 0, 9, 0, 0x04, KC},
    {"OppPaperType2", ALL, nullptr, 4, 0, 9, 0, 0x04, KC},
    {"OppPaperType3", ALL, nullptr, 4, 0, 9, 0, 0x04, KC},
    {"OppPaperType4", ALL, nullptr, 4, 0, 9, 0, 0x04, KC},
    {"OppPaperType5", NOT_32_35, nullptr, 4, 0, 9, 0, 0x04, KC},
    {"OppIntrayMTDir", ALL, nullptr, 4, 0, 9, 0, 0x04, KC},
    {"OppPaperSort", ALL, nullptr, 4, 0, 9, 0, 0x04, KC},
    {"OppOuttray", ALL, nullptr, 4, 0, 9, 0, 0x04, KC},
    {"SpooledFileInfo", ALL, nullptr, 300, 0, 6, 0, 0, KC},
    {"CurrentStatus", ALL, nullptr, 0, 0, 0, 0, 0x01, 0},
    {"PrinterStatusEx", ALL, nullptr, 0, 0, 0, 0, 0x01, 0},
    {"PortEx", ALL, nullptr, 0, 0, 0, 0, 0x01, 0},
    {"IconState", ALL, nullptr, 4, 0, 1, 0, 0x02, KC},
    {nullptr, 0, nullptr, 0, 0, 0, 0, 0, 0},
};

// The byte copy takes the null-name end record along, which the table walks here rely on. Template
// values are all null, so no two ports share a heap block; the names still point at the template's
// literals.
LM_StatusVariable* LM_CopyStatusTemplate() {
  auto* table = static_cast<LM_StatusVariable*>(LM_Alloc(sizeof LM_StatusTemplate));
  if (table) std::memcpy(table, LM_StatusTemplate, sizeof LM_StatusTemplate);
  return table;
}

// Frees the values before the table that holds their pointers. Names are literals and are not
// freed.
void LM_FreeStatusTable(LM_StatusVariable* table) {
  if (!table) return;
  for (LM_StatusVariable* v = table; v->name; ++v) LM_Free(v->value);
  LM_Free(table);
}

namespace {

// The equality test lets LM_MODEL_ALL rows through whatever the caller's mask is, even 0.
bool visible(const LM_StatusVariable* v, ULONGLONG mask) {
  return v->modelMask == LM_MODEL_ALL || LM_ModelMatches(v->modelMask, mask);
}

LM_StatusVariable* find(const char* name, LM_StatusVariable* table, ULONGLONG mask) {
  for (LM_StatusVariable* v = table; v->name; ++v)
    if (std::strcmp(v->name, name) == 0 && visible(v, mask)) return v;
  return nullptr;
}

}  // namespace

LM_StatusVariable* LM_FindStatusVariable(const char* name, LM_StatusVariable* table, const LM_PortContext* port,
                                         int allocate) {
  if (!name || !table || !port) return nullptr;
  LM_StatusVariable* v = find(name, table, port->modelMask);
  if (!v || !allocate || v->value) return v;
  // Neither -1 nor 0 gives a length to allocate. A counted array has to be built by the caller and
  // handed to LM_ReplaceStatusValue.
  if (v->size <= 0) return nullptr;
  v->value = static_cast<BYTE*>(LM_Alloc(static_cast<size_t>(v->size)));
  return v->value ? v : nullptr;
}

// Passes allocate 0, so the record found may still have a null value.
LM_StatusVariable* LM_FindJobVariable(const char* name, LM_StatusVariable* table, const LM_PortContext* port) {
  return LM_FindStatusVariable(name, table, port, 0);
}

// The client's mask wins over the port's, so two clients of one port can see different records.
// Nothing is allocated, so the value may be null.
LM_StatusVariable* LM_FindClientVariable(const char* name, LM_StatusVariable* table, const LM_ManagerClient* client,
                                         const LM_PortContext* port) {
  if (!name || !table || (!client && !port)) return nullptr;
  return find(name, table, client ? client->modelMask : port->modelMask);
}

DWORD LM_StatusValueSize(const LM_StatusVariable* v) {
  if (!v) return 0;
  if (v->size != -1) return static_cast<DWORD>(v->size);
  if (!v->value) return 0xFFFFFFFFu;
  // The count is the value's first word: five PrinterBinConfig elements of 12 bytes give 4 + 5 x
  // 12 = 64.
  return 4 + LM_GetWord(v->value, 0) * v->stride;
}

int LM_StoreStatusValue(LM_StatusVariable* v, const void* bytes, int force) {
  if (!v || !bytes) return 0;
  // The length comes from the record, so bytes must hold at least that much, 12 for PrinterStatus.
  // A counted array uses its present count; a new count goes through LM_ReplaceStatusValue.
  DWORD n = LM_StatusValueSize(v);
  if (n == 0 || n == 0xFFFFFFFFu) return 0;
  if (!force && v->value && std::memcmp(v->value, bytes, n) == 0) return 0;
  if (!v->value) v->value = static_cast<BYTE*>(LM_Alloc(n));
  if (!v->value) return 0;
  std::memcpy(v->value, bytes, n);
  return 1;
}

// Takes ownership of block on every path, so the caller must not use or free it after a return of
// 0.
int LM_ReplaceStatusValue(LM_StatusVariable* v, BYTE* block, DWORD size) {
  if (!v || !block) {
    LM_Free(block);
    return 0;
  }
  DWORD old = v->value ? LM_StatusValueSize(v) : 0;
  // Sizes are compared first, so memcmp stays inside both blocks. Going from five bins to four, 64
  // to 52 bytes, counts as a difference at once.
  if (v->value && old == size && std::memcmp(v->value, block, size) == 0) {
    LM_Free(block);
    return 0;
  }
  LM_Free(v->value);
  v->value = block;
  return 1;
}

void LM_MarkAllChanged(LM_StatusVariable* table) {
  if (!table) return;
  // 0x9 tests bits 0 and 3: type 5 (0101) passes, while 2 (0010) and 6 (0110) do not, so job
  // records stay unmarked.
  for (LM_StatusVariable* v = table; v->name; ++v)
    if (v->value && (v->deliveryType & 0x9)) v->changed = 1;
}

// Index counts words, not bytes: index 72 reads bytes 288 to 291. Reading byte by byte needs no
// alignment.
DWORD LM_GetWord(const BYTE* value, size_t index) {
  const BYTE* p = value + index * 4;
  return DWORD{p[0]} | DWORD{p[1]} << 8 | DWORD{p[2]} << 16 | DWORD{p[3]} << 24;
}

// Low byte first, the inverse of LM_GetWord: 0x00010000 is stored as 00 00 01 00.
void LM_PutWord(BYTE* value, size_t index, DWORD word) {
  BYTE* p = value + index * 4;
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(word >> (8 * i));
}
