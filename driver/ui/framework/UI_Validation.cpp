/*
 * Repairs a settings set in place and builds the texts that tell the user what changed. The
 * constraint pass runs the paper check, the option rules and the derived finishing positions in
 * that order; all three add changed ids to one list, which then becomes a message. Margins take
 * their own path: the check fills a sparse list of bad papers, which the reset and the message
 * builder both read. The steps share one context, so a later step reads what an earlier one wrote,
 * and the order matters. Nothing is rolled back: after an error, repairs already made stay in the
 * settings.
 */
#include "driver/ui/framework/UI_Validation.h"

#include <cstring>
#include <string>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/cfl_Messages.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/forms_PrinterData.h"
#include "driver/common/item_Model.h"
#include "driver/common/pm_PaperMargins.h"
#include "driver/ui/UI_SheetExports.h"
#include "driver/ui/framework/UI_SystemUtils.h"
#include "platform/winmem.h"

namespace {

using Text = std::u16string;

// The reconciliation's option ranges, in order.
struct Range { WORD first, last; };
// The {0, 0} entry ends the walk, because the loop stops at a first id of 0; new ranges go before
// it. Both ends of a range are included, so {8, 8} is one option.
constexpr Range kReconcile[] = {{4097, 4362}, {5121, 5200}, {8, 8},     {16, 16},   {13, 13}, {7, 7},
                                {12, 12},     {262, 262},   {265, 265}, {14, 14},   {18, 18}, {0, 0}};

constexpr UINT kIdsSizeSeparator = 736;
constexpr UINT kIdsMarginsReset = 729;

// For a text option the slot holds a pointer to the text rather than a number, so a caller that
// expects text casts it back.
bool Read(const cfl_Context* ctx, DDMID id, WORD* type, DmValueSlot* v) {
  INT size = 0;
  return dm_GetValue(id, ctx->dm, ctx->pd, type, &size, v) == DM_ST_OK;
}
// Leaves *out alone when the option cannot be read, so a caller's initial value survives a
// failure.
bool ReadInt(const cfl_Context* ctx, DDMID id, INT* out) {
  WORD type = 0;
  DmValueSlot v = 0;
  if (!Read(ctx, id, &type, &v)) return false;
  *out = dm_ValueToInt(type, &v);
  return true;
}

// Digits and the minus sign are plain ASCII, so widening char by char gives valid UTF-16.
Text Num(INT v) {
  const std::string s = std::to_string(v);
  return Text(s.begin(), s.end());
}

// The caller owns the result and releases it with GlobalFree; null when memory runs out.
LPWSTR NewText(const Text& t) {
  // GPTR zero-fills the block. The extra character is therefore already the terminator, and the
  // copy below can leave it out.
  auto* out = static_cast<LPWSTR>(GlobalAlloc(GPTR, (t.size() + 1) * sizeof(WCHAR)));
  if (out) std::memcpy(out, t.c_str(), t.size() * sizeof(WCHAR));
  return out;
}

// An empty resource string counts as a failure, just like a missing one. capacity includes the
// terminator and is held to the size of the local buffer.
bool LoadText(UINT id, Text* out, INT capacity = 256) {
  WCHAR buffer[1024] = {};
  if (capacity > 1024) capacity = 1024;
  if (res_LoadString(id, buffer, capacity) <= 0) return false;
  *out = buffer;
  return true;
}

// The machine-wide store path (database key 30); "" without one.
Text StorePath(const cfl_Context* ctx) {
  LPWSTR path = nullptr;
  Text out;
  if (ddd_GetRegistryPath(&ctx->db->model, 0, &path) == DDD_OK && path) out = path;
  ddd_FreeMemory(path);
  return out;
}

// Collects changed option ids and releases the list on every way out of the owning function. ids
// starts out pointing into the object itself, so an IdList must not be copied: the copy would
// point into the original's array.
struct IdList {
  WORD inlineIds[CFL_CHANGED_INLINE] = {};
  WORD* ids = inlineIds;
  WORD count = 0;
  ~IdList() { cfl_FreeList(CFL_CHANGED_INLINE, &ids, &count, inlineIds); }
};

// Computes each finishing position from the orientation, option 295 and the step's source option,
// and writes it when it differs from the stored one. The reconciliation calls this after its
// rules, since those can change the inputs. An error in a later step leaves the positions written
// by earlier steps in place.
WORD DerivePositions(const cfl_Context* ctx, WORD** ids, WORD* count) {
  INT orientation = 0, edge = 0;
  if (!ReadInt(ctx, 7, &orientation) || !ReadInt(ctx, 295, &edge)) return CFL_ERROR;
  struct Step { DDMID source, target; };
  for (Step s : {Step{325, 267}, Step{326, 320}, Step{344, 341}}) {
    INT choice = 0, stored = 0;
    if (!ReadInt(ctx, s.source, &choice) || !ReadInt(ctx, s.target, &stored)) return CFL_ERROR;
    FinInput in{WORD(orientation), WORD(edge), WORD(choice)};
    WORD position = 0;
    const INT got = s.target == 267 ? fin_DerivePosition(&in, &position)
                                    : fin_DeriveStaplePunchPosition(s.target, &in, &position);
    if (got != 0) return CFL_ERROR;
    // An unchanged position is neither written nor listed, which keeps it out of the user's
    // message.
    if (position == WORD(stored)) continue;
    DmValueSlot v = position;
    if (!item_SetValue(s.target, ctx->dm, ctx->pd, -1, 3, &v) ||
        cfl_AddIdToList(s.target, CFL_CHANGED_INLINE, ids, count) != CFL_OK)
      return CFL_ERROR;
  }
  return CFL_OK;
}

}  // namespace

LPCWSTR UI_ValidationMsgGet(const UI_ValidationMsgs* messages, INT index, INT* status) {
  if (status) *status = 0;
  if (!messages) return nullptr;
  // The text handed out still belongs to the pair and is gone after UI_ValidationMsgFree.
  if (index != 0 && index != 1) {
    if (status) *status = 1;
    return nullptr;
  }
  return messages->message[index];
}

// Accepts a pair that is only partly filled, since null texts are skipped; the error path of
// UI_ValidateSettings depends on this.
BOOL UI_ValidationMsgFree(UI_ValidationMsgs** messages) {
  if (!messages) return 0;
  if (*messages) {
    for (LPWSTR t : (*messages)->message)
      if (t) GlobalFree(t);
    GlobalFree(*messages);
  }
  *messages = nullptr;
  return 1;
}

// Looks for an option of item 8 whose target record has the same name as the printer's form, then
// stores that option's value as the paper. The name comparison is exact, including case. A
// built-in form that is also listed needs no search and leaves the settings alone.
WORD UI_SyncPaperWithForms(HANDLE printer, const cfl_Context* ctx) {
  if (!ctx || !ctx->db) return 1;
  INT paper = 0;
  if (!ReadInt(ctx, 8, &paper)) return 1;
  if (forms_IsBuiltin(printer, DWORD(paper)) && forms_IsPaperListed(printer, WORD(paper), ctx->db)) return 0;
  LPWSTR form = forms_GetName(printer, DWORD(paper));
  if (!form) return 2;
  WORD status = DDD_NOT_FOUND;
  // Option numbers start at 1. The walk ends at the first one that cannot be read, and that read's
  // status becomes the result.
  for (WORD n = 1;; ++n) {
    DddRecord* option = nullptr;
    WORD type = 0;
    status = ddd_GetItemOptionRecord(DDD_READ_FULL, &ctx->db->model, &ctx->db->base, 8, n, &type, &option);
    if (status != DDD_OK || !option) break;
    DddRecord* target = nullptr;
    WORD targetType = 0;
    const WORD got = ddd_ReadOptionTarget(DDD_READ_FULL, &ctx->db->model, &ctx->db->base, option, &targetType, &target);
    if (got != DDD_OK || !target) {
      // An option that names no paper record ends the walk without a change.
      ddd_FreeRecord(&option, -1);
      status = 0;
      break;
    }
    // Compared while target is still held: name comes from that record and is not released
    // separately.
    LPCWSTR name = ddd_GetRecordName(target);
    const bool same = name && std::u16string(name) == std::u16string(form);
    ddd_FreeRecord(&target, -1);
    if (same) {
      LPWSTR optionName = nullptr;
      void* value = nullptr;
      WORD valueType = 0;
      status = ddd_CopyRecordValue(&ctx->db->model, &ctx->db->base, option, &optionName, &value, &valueType) == DDD_OK &&
                       value && item_SetValue(8, ctx->dm, ctx->pd, -1, valueType, value)
                   ? 0
                   : 1;
      ddd_FreeMemory(optionName);
      ddd_FreeMemory(value);
      ddd_FreeRecord(&option, -1);
      break;
    }
    ddd_FreeRecord(&option, -1);
  }
  GlobalFree(form);
  return status;
}

// Falls back to the database default on two routes: the forms offer no match, or the database has
// no record for the current value. Only this fallback is added to ids; a value replaced by the
// forms match is not.
WORD UI_CheckPaperOption(BOOL paperForms, HANDLE printer, const cfl_Context* ctx, WORD** ids, WORD* count) {
  if (!ctx || !ctx->db || !ids || !count) return CFL_ERROR;
  if (!paperForms || UI_SyncPaperWithForms(printer, ctx) == 0) {
    WORD type = 0;
    DmValueSlot v = 0;
    // Read after the forms match, which may just have stored another paper.
    if (!Read(ctx, 8, &type, &v)) return CFL_ERROR;
    void* record = nullptr;
    WORD recordType = 0;
    if (ddd_FindItemRecord(DDD_READ_FULL, &ctx->db->model, &ctx->db->base, 8, &v, &recordType, &record) == DDD_OK &&
        record) {
      // The record type decides how the result is released: type 1 is a plain memory block, the
      // others are records with their own release call.
      if (recordType == 1) ddd_FreeMemory(record);
      else ddd_FreeRecord(reinterpret_cast<DddRecord**>(&record), -1);
      return 0;
    }
  }
  void* def = nullptr;
  WORD type = 0;
  if (ddd_ReadItemDefault(&ctx->db->model, &ctx->db->base, 8, &def, &type) != DDD_OK || !def) {
    ddd_FreeMemory(def);
    return CFL_ERROR;
  }
  const bool ok = item_SetValue(8, ctx->dm, ctx->pd, -1, type, def) &&
                  cfl_AddIdToList(8, CFL_CHANGED_INLINE, ids, count) == CFL_OK;
  ddd_FreeMemory(def);
  return ok ? 0 : CFL_ERROR;
}

// Takes the options in table order and reads each one when its turn comes, so it sees changes made
// by earlier rules. An option that cannot be read is skipped and is not an error.
WORD UI_ReconcileSettings(HANDLE printer, const cfl_Context* ctx, WORD** ids, WORD* count) {
  if (!ctx || !ctx->db || !ids || !count) return CFL_ERROR;
  bool failed = false;
  for (const Range* r = kReconcile; r->first && !failed; ++r) {
    for (DDMID id = r->first; id <= r->last && !failed; ++id) {
      WORD type = 0;
      DmValueSlot value = 0;
      if (!Read(ctx, id, &type, &value)) continue;
      // Swaps 1 and 2. With orientation 1 read, the settings hold 2 while the rules run and value
      // still carries 1, so the rules see a change to 1; afterwards 1 is written back.
      DmValueSlot other = dm_ValueToInt(type, &value) == 2 ? 1 : 2;
      // The rules of the orientation are run with the other one in the
      // settings; the read value goes back in every case.
      if (id == 7 && !item_SetValue(7, ctx->dm, ctx->pd, -1, type, &other)) {
        failed = true;
        break;
      }
      void* record = nullptr;
      WORD recordType = 0;
      // Option 12 is looked up without a value, the others by the value just read.
      const WORD found = ddd_FindItemRecord(DDD_READ_FULL, &ctx->db->model, &ctx->db->base, id,
                                            id == 12 ? nullptr : &value, &recordType, &record);
      if (found == DDD_OK && record && recordType != 1) {
        auto* rec = static_cast<DddRecord*>(record);
        const cfl_ItemValue withValue{id, type, &value}, without{id, type, nullptr};
        // The first call passes the option's value, the second passes none. The second runs only
        // if the first succeeded, and both add to the same list.
        if (cfl_EvaluateOptionRules(2, 0, printer, ctx, &withValue, rec, nullptr, ids, count) != CFL_OK ||
            cfl_EvaluateOptionRules(2, 1, printer, ctx, &without, rec, nullptr, ids, count) != CFL_OK)
          failed = true;
        ddd_FreeRecord(&rec, -1);
      } else {
        // Type 1 results carry no rules to run and are just released. A value without a record is
        // tolerated; only DDD_FAIL stops the pass.
        if (found == DDD_OK && record) ddd_FreeMemory(record);
        if (found == DDD_FAIL) failed = true;
      }
      if (id == 7 && !item_SetValue(7, ctx->dm, ctx->pd, -1, type, &value)) failed = true;
    }
  }
  // Runs even after a failed rule, so the positions still follow the settings as they now stand;
  // the failure is reported all the same.
  if (DerivePositions(ctx, ids, count) != CFL_OK) failed = true;
  return failed ? CFL_ERROR : 0;
}

WORD UI_ApplyConstraintPass(BOOL paperForms, HMODULE resources, HANDLE printer, DddDatabase* db, DrvDevmode* dm,
                            DrvPrinterData* pd, INT messageId, const INT units[2], LPWSTR* text) {
  if (!resources || !printer || !db || !dm || !pd || !text) return CFL_ERROR;
  *text = nullptr;
  const cfl_Context ctx{db, dm, pd};
  IdList list;
  // The paper comes first because the reconciliation evaluates the rules of option 8 on whatever
  // value is stored by then.
  if (UI_CheckPaperOption(paperForms, printer, &ctx, &list.ids, &list.count) != 0 ||
      UI_ReconcileSettings(printer, &ctx, &list.ids, &list.count) != 0)
    return CFL_ERROR;
  WORD type = 0;
  DmValueSlot v = 0;
  if (!Read(&ctx, 5129, &type, &v)) return CFL_ERROR;
  const auto* account = reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(v));
  // With no text in option 5129, a value of 1 or 2 in option 334 is set back to 0 and listed as a
  // change. Other values of 334 stay.
  if (!account || !account[0]) {
    INT job = 0;
    if (ReadInt(&ctx, 334, &job) && (job == 1 || job == 2)) {
      DmValueSlot zero = 0;
      WORD jobType = 0;
      DmValueSlot current = 0;
      Read(&ctx, 334, &jobType, &current);
      if (!item_SetValue(334, dm, pd, -1, jobType, &zero) ||
          cfl_AddIdToList(334, CFL_CHANGED_INLINE, &list.ids, &list.count) != CFL_OK)
        return CFL_ERROR;
    }
  }
  // A list that starts with 265 produces no message, whatever follows it. The changes themselves
  // remain in the settings.
  if (list.count == 0 || list.ids[0] == 265) return CFL_REFUSED;
  LPWSTR made = nullptr;
  if (!cfl_FormatItemListMessage(&made, &ctx, list.count, list.ids, messageId, units)) return CFL_ERROR;
  if (!made || !made[0]) {
    sys_GlobalFreeSafe(made);
    return CFL_REFUSED;
  }
  *text = made;
  return CFL_CHANGED;
}

WORD UI_CheckPosterAtApply(HMODULE, HANDLE, DddDatabase* db, DrvDevmode* dm, DrvPrinterData* pd, const INT units[2],
                           LPWSTR* text) {
  if (!db || !dm || !pd || !text) return CFL_ERROR;
  *text = nullptr;
  const cfl_Context ctx{db, dm, pd};
  const WORD fit = cfl_CheckPosterScale(&ctx, nullptr);
  if (fit == 0) return 12;
  // The core's poster messages without a proposal: 3 the page does not
  // fit, 2 whole sheets stay empty.
  WORD kind = 0;
  if (fit == 13) kind = 3;
  else if (fit == 14) kind = 2;
  else return CFL_ERROR;
  // The options that decide the poster, those the database names (a
  // model without a name for one leaves its line out).
  WORD related[6] = {};
  INT known = 0;
  for (WORD id : {8, 262, 296, 1281, 263}) {
    // The formatted name serves only as a test for a non-empty result; the message call receives
    // the ids.
    WCHAR name[256] = {};
    if (cfl_FormatItemValue(&ctx, id, 0, nullptr, units, name, 256) && name[0]) related[known++] = id;
  }
  LPWSTR made = nullptr;
  if (!cfl_FormatPosterScaleMessage(&made, kind, &ctx, nullptr, related, units) || !made) return CFL_ERROR;
  // The block is zeroed and larger than the 512 characters copied at most, so the text is
  // terminated without writing a terminator.
  auto* out = static_cast<LPWSTR>(GlobalAlloc(GPTR, 1024 * sizeof(WCHAR)));
  if (!out) {
    GlobalFree(made);
    return CFL_ERROR;
  }
  const INT n = sys_WideLengthBounded(made, 512);
  std::memcpy(out, made, SIZE_T(n) * sizeof(WCHAR));
  GlobalFree(made);
  *text = out;
  return CFL_NEED_MESSAGE;
}

// Brings both modes to one layout, in which m[0] and m[2] are one pair of opposite sides and m[1]
// and m[3] the other. k selects the pair, and the orientation decides which paper dimension that
// pair is measured against.
INT UI_CheckMarginFit(HANDLE printer, const cfl_Context* ctx, WORD paperCode, INT dimension, const INT* margins,
                      const DddDimPair* size, const void* table, BOOL perUser, INT mode) {
  if (!ctx || !ctx->db || (dimension != 0 && dimension != 1)) return 0;
  INT orientation = 0;
  if (!ReadInt(ctx, 7, &orientation)) return 0;
  INT m[4];
  INT k = 0;
  DddDimPair paper{};
  if (mode == 1) {
    if (!size) return 0;
    PmMargins f{};
    const Text path = StorePath(ctx);
    if (pm_GetMargin(printer, paperCode, &f, path.c_str(), static_cast<const PaperMarginTable*>(table), perUser,
                     orientation) != PM_OK)
      return 0;
    // Reorders the stored margins into the layout that mode 0 callers already pass in.
    m[0] = f.m[3];
    m[1] = f.m[0];
    m[2] = f.m[2];
    m[3] = f.m[1];
    paper = *size;
    // In mode 1 dimension means the paper's own width or length, so k turns with the orientation.
    // Dimension 0 with orientation 2 gives k = 1, and m[1] + m[3] is compared with paper.width. In
    // mode 0 k is the dimension itself, so the same orientation compares dimension 0 with
    // paper.length.
    k = (dimension == 0 && orientation != 1) || (dimension == 1 && orientation == 1) ? 1 : 0;
  } else {
    if (!margins || !cfl_GetPaperSize(ctx, paperCode, &paper)) return 0;
    std::memcpy(m, margins, sizeof m);
    k = dimension;
  }
  const LONG along = k == 0 ? m[0] + m[2] : m[1] + m[3];
  const LONG room = orientation == 1 ? (k == 0 ? paper.width : paper.length) : (k == 0 ? paper.length : paper.width);
  // Some printable space must remain: margins of 50 and 50 fail on a dimension of 100 and pass on
  // 101.
  return along < room ? 1 : -1;
}

// Tries the value on a copy, so neither the caller's margins nor the settings change. A mode and
// side that do not belong together give 0.
INT UI_CheckGeometryValue(HANDLE printer, const cfl_Context* ctx, const INT* margins, WORD paperCode, INT side,
                          INT value, INT mode) {
  if (!ctx || !ctx->db) return 0;
  INT perUser = 0;
  if (!ReadInt(ctx, 463, &perUser)) return 0;
  PaperMarginTable* table = pm_LoadTable(printer);
  if (!table) return 0;
  INT result = 0;
  if (mode == 0 && margins && side >= 0 && side < 4) {
    INT m[4];
    std::memcpy(m, margins, sizeof m);
    m[side] = value;
    // The low bit of side names its pair: sides 0 and 2 check dimension 0, sides 1 and 3 check
    // dimension 1.
    result = UI_CheckMarginFit(printer, ctx, paperCode, side & 1, m, nullptr, table, perUser == 1, 0);
  } else if (mode == 1 && (side == 0 || side == 1)) {
    DddDimPair size{};
    // The other dimension comes from the settings. The proposed one is stored in 16 bits, so value
    // has to lie within 0 to 65535.
    if (cfl_GetPaperSize(ctx, paperCode, &size)) {
      (side == 0 ? size.width : size.length) = WORD(value);
      result = UI_CheckMarginFit(printer, ctx, paperCode, side, nullptr, &size, table, perUser == 1, 1);
    }
  }
  pm_FreeTable(table);
  return result;
}

// Works in two passes: first the papers to check are gathered with their sizes from the settings,
// then both dimensions of each are tested against the stored margins. An error in the first pass
// leaves bad untouched.
INT UI_CheckCustomPaperMargins(HANDLE printer, DrvDevmode* dm, DrvPrinterData* pd, DddDatabase* db, BOOL perUser,
                               WORD bad[UI_BAD_PAPERS]) {
  if (!dm || !pd || !db || !bad) return 0;
  const cfl_Context ctx{db, dm, pd};
  WORD papers[UI_BAD_PAPERS] = {};
  INT found = 0;
  const WORD records = ddd_GetRecordCount(&db->model, 10);
  for (WORD n = 1; n <= records && found < UI_BAD_PAPERS; ++n) {
    DddRecord* paper = nullptr;
    if (ddd_ReadRecordAt(DDD_READ_FULL, &db->model, &db->base, 10, n, &paper) != DDD_OK || !paper) return 0;
    DddDimPair size{}, area{};
    const bool read = ddd_GetPaperSize(paper, &size) == DDD_OK && ddd_GetPaperArea(paper, &area) == DDD_OK;
    const WORD code = paper->id;
    ddd_FreeRecord(&paper, -1);
    if (!read) return 0;
    // A paper is taken as user-defined when its size and its area in the database differ. At most
    // UI_BAD_PAPERS of them are gathered.
    if (size.width != area.width || size.length != area.length) papers[found++] = code;
  }
  DddDimPair sizes[UI_BAD_PAPERS] = {};
  for (INT i = 0; i < found; ++i)
    if (!cfl_GetPaperSize(&ctx, papers[i], &sizes[i])) return 0;
  std::memset(bad, 0, UI_BAD_PAPERS * sizeof(WORD));
  PaperMarginTable* table = pm_LoadTable(printer);
  if (!table) return 0;
  INT result = 1;
  for (INT i = 0; i < found; ++i) {
    for (INT d = 0; d < 2; ++d) {
      const INT fit = UI_CheckMarginFit(printer, &ctx, papers[i], d, nullptr, &sizes[i], table, perUser, 1);
      if (fit == -1) {
        result = -1;
        // Stored at the paper's own index, which leaves gaps of 0 for papers that fit. Readers of
        // the list must go through all slots and not stop at the first 0.
        bad[i] = papers[i];
      } else if (fit == 0) {
        result = 0;
        break;
      }
    }
  }
  pm_FreeTable(table);
  return result;
}

// Writes the defaults for the current orientation to every listed paper. Option 463 is set last,
// so a failed reset does not switch the margin store.
BOOL UI_ResetPaperMargins(HANDLE printer, const cfl_Context* ctx, BOOL perUser, const WORD bad[UI_BAD_PAPERS]) {
  if (!ctx || !ctx->db || !bad) return 0;
  INT orientation = 0;
  if (!ReadInt(ctx, 7, &orientation)) return 0;
  PmMargins defaults{};
  if (pm_GetDefaultMargin(&defaults, orientation) != PM_OK) return 0;
  const Text path = StorePath(ctx);
  if (perUser) {
    // Each paper is written at once; a failure part way keeps the papers already reset.
    for (INT i = 0; i < UI_BAD_PAPERS; ++i)
      if (bad[i] && pm_SetUserMargin(printer, bad[i], &defaults, path.c_str(), orientation) != PM_OK) return 0;
  } else {
    PaperMarginTable* table = pm_LoadTable(printer);
    if (!table) return 0;
    bool ok = true;
    // The changes go to the loaded table, which is saved only when every listed paper was set. A
    // failure before that leaves the printer's stored table as it was.
    for (INT i = 0; ok && i < UI_BAD_PAPERS; ++i)
      if (bad[i]) ok = pm_SetTableMargin(printer, bad[i], &defaults, table, orientation) == PM_OK;
    ok = ok && pm_SaveTable(printer, table) == PM_OK;
    pm_FreeTable(table);
    if (!ok) return 0;
  }
  DmValueSlot flag = perUser ? 1 : 0;
  return item_SetValue(463, ctx->dm, ctx->pd, -1, 8, &flag) ? 1 : 0;
}

BOOL UI_FormatMarginMessage(HMODULE resources, const cfl_Context* ctx, INT messageId, const WORD bad[UI_BAD_PAPERS],
                            LPWSTR* text, BOOL append) {
  if (!ctx || !bad || !text) return 0;
  bool any = false;
  for (INT i = 0; i < UI_BAD_PAPERS; ++i) any = any || bad[i];
  // Decided before any resource string is loaded, so an empty list succeeds even where those
  // strings are missing.
  if (!any) return 1;
  PmMargins portrait{};
  Text mm, x, reset, line;
  if (pm_GetDefaultMargin(&portrait, 1) != PM_OK || !LoadText(UI_IDS_UNIT_MM, &mm) ||
      !LoadText(kIdsSizeSeparator, &x) || !LoadText(kIdsMarginsReset, &reset) || !LoadText(706, &line, 128))
    return 0;
  // Every line shows this one value, m[3] of the defaults for orientation 1, whatever orientation
  // the settings have.
  LPWSTR number = UI_FormatOptionNumber(1, TRUE, 4, &portrait.m[3]);
  if (!number) return 0;
  const Text margin = Text(number) + u" " + mm;
  GlobalFree(number);
  Text lines;
  for (INT i = 0; i < UI_BAD_PAPERS; ++i) {
    if (!bad[i]) continue;
    // The slot indexes three parallel option blocks, 20 ids apart: slot 3 has its name in 5932,
    // its width in 5892 and its length in 5912.
    const WORD slot = item_CustomPaperSlot(bad[i]);
    if (slot == 0xFFFF) return 0;
    WORD type = 0;
    DmValueSlot nameSlot = 0;
    INT width = 0, length = 0;
    if (!Read(ctx, DDMID(5929 + slot), &type, &nameSlot) || !ReadInt(ctx, DDMID(5889 + slot), &width) ||
        !ReadInt(ctx, DDMID(5909 + slot), &length))
      return 0;
    const auto* name = reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(nameSlot));
    // Sizes are in 0.1 mm, and the integer division drops the fraction: 2105 is shown as 210.
    Text paper = Text(name ? name : u"") + u" (" + Num(width / 10) + x + Num(length / 10) + mm + u") " + reset;
    if (paper.size() > 127) paper.resize(127);
    WCHAR one[512];
    fmt_FormatMessage(one, 512, line.c_str(), paper.c_str(), margin.c_str());
    if (!lines.empty()) lines += u"\n";
    lines += one;
  }
  if (append && *text) {
    // The joined text is built before the old one is released, so running out of memory leaves
    // *text valid. messageId plays no part when appending.
    LPWSTR joined = NewText(Text(*text) + u"\n" + lines);
    if (!joined) return 0;
    GlobalFree(*text);
    *text = joined;
    return 1;
  }
  if (messageId == -3) {
    if (lines.size() > 1023) lines.resize(1023);
    *text = NewText(lines);
    return *text != nullptr;
  }
  const FmtArg arg = fmt_Arg(lines.c_str());
  LPWSTR made = nullptr;
  if (!res_FormatString(resources, &made, 1024, UINT(messageId), &arg, 1)) return 0;
  *text = made;
  return 1;
}

// Constraints run first because the margin check depends on the orientation and paper sizes they
// may have changed; the poster check then sees the final settings.
BOOL UI_ValidateSettings(HMODULE resources, HANDLE printer, DddDatabase* db, DrvDevmode* dm, DrvPrinterData* pd,
                         BOOL paperForms, DWORD flags, BOOL marginCheck, INT messageId, const INT units[2],
                         HWND window, UI_ValidationMsgs** messages) {
  if (!messages) return 0;
  *messages = nullptr;
  if (!db || !dm || !pd) return 0;
  auto* pair = static_cast<UI_ValidationMsgs*>(GlobalAlloc(GPTR, sizeof(UI_ValidationMsgs)));
  if (!pair) return 0;
  INT n = 0;
  const cfl_Context ctx{db, dm, pd};
  // Releases the pair with any text already in it. *messages is still null at that point, so the
  // caller receives nothing to free.
  auto fail = [&] {
    UI_ValidationMsgFree(&pair);
    return BOOL(0);
  };
  if (flags & UI_VALIDATE_CONSTRAINTS) {
    LPWSTR text = nullptr;
    // Only CFL_CHANGED delivers a text. Any other answer, an error included, adds no message and
    // the validation goes on.
    if (UI_ApplyConstraintPass(paperForms, resources, printer, db, dm, pd, messageId, units, &text) == CFL_CHANGED) {
      pair->message[0] = text;
      n = 1;
    }
  }
  INT perUserStore = 0;
  if (!ReadInt(&ctx, 463, &perUserStore)) return fail();
  bool run = false;
  BOOL perUser = 1;
  if (window) {
    const UI_SheetState* state = UI_GetState(window);
    // With a window, the caller decides where repaired margins are written; without a window or a
    // sheet state the two cases differ, as the first keeps the initial 1 and the second gives 0.
    perUser = state && UI_DetectCaller(window, state->printerName, state->callerMode) != 0 ? 1 : 0;
    run = marginCheck != 0;
  } else {
    run = perUserStore == 1 && marginCheck;
  }
  if (run) {
    WORD bad[UI_BAD_PAPERS] = {};
    // The check reads the store named by option 463, while the reset below writes to the one
    // chosen by perUser. With 463 at 0 and perUser 1, the printer's table is checked, the defaults
    // go to the user's store, and 463 becomes 1.
    const INT fit = UI_CheckCustomPaperMargins(printer, dm, pd, db, perUserStore == 1, bad);
    if (fit == 0) return fail();
    if (fit == -1) {
      if (!UI_ResetPaperMargins(printer, &ctx, perUser, bad)) return fail();
      // When the constraint pass left a message, the margin lines are appended to it, which keeps
      // slot 1 free for the poster.
      if (!UI_FormatMarginMessage(resources, &ctx, messageId, bad, &pair->message[0], n == 1)) return fail();
      n = pair->message[0] ? 1 : n;
    }
  }
  if (flags & UI_VALIDATE_POSTER) {
    LPWSTR text = nullptr;
    if (UI_CheckPosterAtApply(resources, printer, db, dm, pd, units, &text) == CFL_NEED_MESSAGE) {
      // n is 0 or 1 here, so the poster text takes the first free slot and cannot overwrite
      // another message.
      pair->message[n == 0 ? 0 : 1] = text;
      ++n;
    }
  }
  if (n == 0) {
    UI_ValidationMsgFree(&pair);
    return 1;
  }
  *messages = pair;
  return 1;
}
