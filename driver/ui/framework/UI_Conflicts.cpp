/*
 * Takes one proposed option value from check to settled settings. UI_ConflictNotice drives the
 * path: it looks up the check code, has the engine test the proposal, asks the user through
 * UI_ShowConflictByKind if a message is needed, and on a go-on answer writes the result through
 * UI_ApplyResolution. Finishing positions are derived after that write, because they are computed
 * from settings it may have altered. The changed ids gather in a working list and leave as a
 * separate heap block that belongs to the caller.
 */
#include "driver/ui/framework/UI_Conflicts.h"

#include <cstring>

#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "driver/ui/UI_DialogRegistry.h"
#include "driver/ui/UI_Session.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "driver/ui/framework/UI_SystemUtils.h"
#include "platform/wininfo.h"
#include "platform/winmem.h"

namespace {

// The check codes, row by row as the table lists them.
constexpr UI_CheckerCode kCheckerCodes[] = {
    {11, 12, 2},   {12, 12, 2},   {1814, 12, 2}, {1801, 12, 2}, {1802, 12, 2}, {1812, 12, 2}, {8210, 12, 2},
    {323, 12, 2},  {451, 8, 2},   {452, 8, 2},   {268, 8, 2},   {269, 8, 2},   {460, 8, 2},   {461, 8, 2},
    {274, 8, 2},   {275, 8, 2},   {276, 8, 2},   {277, 8, 2},   {278, 8, 2},   {279, 8, 2},   {280, 8, 2},
    {281, 8, 2},   {282, 8, 2},   {283, 8, 2},   {284, 8, 2},   {285, 8, 2},   {324, 8, 2},   {401, 8, 2},
    {392, 8, 2},   {395, 8, 2},   {398, 8, 2},   {393, 8, 2},   {402, 8, 2},   {396, 8, 2},   {399, 8, 2},
    {403, 8, 2},   {394, 8, 2},   {397, 8, 2},   {400, 8, 2},   {263, 8, 2},   {306, 8, 2},   {359, 8, 2},
    {385, 8, 2},   {311, 8, 2},   {309, 8, 2},   {310, 8, 2},   {0x9001, 16, 2}, {272, 16, 2}, {296, 36, 68},
    {321, 100, 2}, {262, 68, 2},  {8, 68, 2},    {295, 1, 132}, {7, 1, 132},   {0, 0, 0},
};

constexpr WORD kEditKind = 4;
constexpr DWORD kEditMeasurement = 0x400;

}  // namespace

// The scan ends at the row whose option is 0, so that row has to stay last. For 295 a proposed
// value gives 132 (0x84, which includes the finishing flag 0x80) and a null value gives 1. A row
// with 2 in its last column, such as 451, gives its first code (8) either way.
WORD UI_GetCheckCode(WORD option, const void* value) {
  for (const UI_CheckerCode* r = kCheckerCodes; r->option; ++r)
    if (r->option == option) return (!value || (r->b & 2)) ? r->a : r->b;
  return 4;
}

// Walks the current dialog's controls in table order and answers from the first edit field that
// matches. Without a session state the count stays 0, so the answer is flags 4 with
// *fractionDigits left as the caller set it.
BOOL UI_GetOptionEditFormat(HWND window, BOOL bindingSearch, WORD option, INT* fractionDigits, DWORD* formatFlags) {
  if (!fractionDigits || !formatFlags) return 0;
  const UI_SheetState* state = UI_GetState(window);
  const UI_ControlEntry* controls = nullptr;
  INT count = 0;
  if (state) UI_GetDialogControls(window, state->currentDialog, &controls, &count);
  for (INT i = 0; i < count; ++i) {
    const UI_ControlEntry* e = &controls[i];
    if (e->kind != kEditKind) continue;
    INT position = 0;
    const bool bound = bindingSearch ? UI_CtlFindOption(e, option, &position) != 0
                                     : WORD(UI_CtlGetCurrentBinding(window, e)) == option;
    if (!bound) continue;
    // The edit information is the edit fields' record; its first words are
    // the fraction digits and the flags (0x400: measurement, 0x1000 scaled).
    struct EditHead { INT digits; DWORD flags; };
    // Without handler data the flags are 0, which stays distinct from the 4 for no field. Flags
    // 0x1400 in the record become 3, 0x400 alone becomes 2.
    const auto* info = static_cast<const EditHead*>(e->handlerData);
    *fractionDigits = info ? info->digits : 0;
    *formatFlags = info ? ((info->flags & kEditMeasurement) ? 2u : 0u) | ((info->flags & 0x1000) ? 1u : 0u) : 0;
    return 1;
  }
  *formatFlags = 4;
  return 1;
}

WORD UI_ApplyResolution(const cfl_Context* ctx, const cfl_ItemValue* proposal, WORD valueCount,
                        const cfl_ItemValue* values, WORD** ids, WORD* count, const cfl_Result* result) {
  if (!ctx || !ids || !count || !result) return CFL_ERROR;
  WORD outcome = CFL_REFUSED;
  // The proposal is written first so that its id heads the list and the rules after it work on
  // settings that already hold the new value.
  if (proposal && proposal->value) {
    if (cfl_SetItemValue(ctx, proposal) != CFL_OK) return CFL_ERROR;
    if (cfl_AddIdToList(proposal->option, CFL_CHANGED_INLINE, ids, count) != CFL_OK) return CFL_ERROR;
    outcome = CFL_CHANGED;
  }
  if (result->kind == CFL_KIND_FREE) return outcome;
  const WORD r7 = cfl_ApplyRuleRecords(1, ctx, ids, count, result->rules1Count, result->rules1);
  if (r7 == CFL_ERROR) return CFL_ERROR;
  const WORD r8 = cfl_ApplyRuleRecords(0, ctx, ids, count, result->rules2Count, result->rules2);
  if (r8 == CFL_ERROR) return CFL_ERROR;
  if (valueCount && cfl_ApplyValueList(ctx, ids, count, valueCount, values) == CFL_ERROR) return CFL_ERROR;
  return CFL_CHANGED;
}

WORD UI_DeriveFinishingPositions(const cfl_Context* ctx, const cfl_ItemValue* proposal) {
  if (!ctx || !proposal || (proposal->option != 7 && proposal->option != 295)) return CFL_ERROR;
  auto read = [&](DDMID id, WORD* out) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot v = 0;
    if (dm_GetValue(id, ctx->dm, ctx->pd, &type, &size, &v) != DM_ST_OK) return false;
    *out = WORD(dm_ValueToInt(type, &v));
    return true;
  };
  FinInput in{};
  if (!read(295, &in.edge) || !read(7, &in.orientation)) return CFL_ERROR;
  const WORD proposed = proposal->value ? WORD(dm_ValueToInt(proposal->type, proposal->value)) : 0;
  // The derivation needs both 7 and 295 but the proposal carries just one of them, so the other
  // keeps the value read from the settings. With a null value the stored pair is used as it is.
  if (proposal->value) (proposal->option == 7 ? in.orientation : in.edge) = proposed;
  struct Step { DDMID source, target; };
  // in.choice is reloaded for each step while edge and orientation stay the same. The first
  // failure ends the loop and earlier targets keep their new values: if reading 344 fails, 267 and
  // 320 are already updated.
  for (Step s : {Step{325, 267}, Step{326, 320}, Step{344, 341}}) {
    WORD position = 0;
    if (!read(s.source, &in.choice)) return CFL_ERROR;
    const INT got = s.target == 267 ? fin_DerivePosition(&in, &position)
                                    : fin_DeriveStaplePunchPosition(s.target, &in, &position);
    if (got != 0) return CFL_ERROR;
    DmValueSlot v = position;
    if (!item_SetValue(s.target, ctx->dm, ctx->pd, -1, 3, &v)) return CFL_ERROR;
  }
  return CFL_OK;
}

WORD UI_ShowConflictByKind(HWND window, HANDLE, const cfl_Context* ctx, const cfl_ItemValue* proposal,
                           const cfl_Result* result, INT kind, const CflLimitData* range, const CflProposal* stampClear) {
  INT units[2];
  if (!UI_GetUnitFlags(UI_GetState(window), units)) return CFL_ERROR;
  switch (kind) {
    case CFL_MSGKIND_CONFIRM:
    case CFL_MSGKIND_OTHER: {
      const WORD answer = cfl_ShowConflictMessage(window, ctx, proposal, stampClear ? stampClear->extra[0] : nullptr,
                                                  stampClear ? stampClear->extra[1] : nullptr, result);
      // The poster question comes second, only after a go-on, and its answer then replaces the
      // first one.
      if (kind == CFL_MSGKIND_OTHER && answer == CFL_GO_ON) return cfl_ConfirmPosterScale(window, ctx, proposal);
      return answer;
    }
    case CFL_MSGKIND_RANGE:
      if (!range) return CFL_ERROR;
      cfl_ShowRangeMessage(window, ctx, proposal ? proposal->option : 0, range);
      return CFL_REFUSED;
    case CFL_MSGKIND_STAMPS:
      UI_MessageBoxRes(window, UI_IDS_CAPTION, nullptr, MB_ICONWARNING, 427, nullptr);
      return CFL_CANCEL;
    default: return CFL_REFUSED;
  }
}

WORD UI_ConflictNotice(HWND window, HANDLE printer, BOOL bindingSearch, DddDatabase* db, DrvDevmode* dm,
                       DrvPrinterData* pd, WORD option, WORD valueType, const void* value, WORD** changedIds,
                       cfl_Result* result) {
  if (changedIds) *changedIds = nullptr;  // also on the early answers: the caller frees what it gets
  if (!db || !dm || !pd || !result || !window || !changedIds) return CFL_ERROR;
  cfl_Context ctx{db, dm, pd};
  const cfl_ItemValue proposal{option, valueType, value};
  // A null value asks for a test of the current setting, so there is nothing to compare. For 263
  // and 266 an equal value still goes through the full check.
  if (value && option != 263 && option != 266) {
    const WORD same = cfl_TestItemValue(&ctx, &proposal);
    if (same == CFL_TRUE) return CFL_REFUSED;
    if (same == CFL_ERROR) return CFL_ERROR;
  }
  if (option == 0) return CFL_ERROR;
  const WORD code = UI_GetCheckCode(option, value);
  CflLimitData range{};
  if (code & UI_CHECK_RANGE_DATA) {
    // The core's range data carries the limits it found; the edit field's
    // format only tells whether the option has one on this dialog.
    INT digits = 0;
    DWORD flags = 0;
    UI_GetOptionEditFormat(window, bindingSearch, option, &digits, &flags);
  }
  INT messageKind = 0;
  WORD outcome = cfl_CheckOptionLimits(printer, &ctx, &proposal, result, code, &messageKind, &range);
  CflProposal clear{};
  bool haveClear = false;
  if (outcome == CFL_NEED_MESSAGE) {
    bool show = true;
    // Codes with 0x20, such as 100 for 321, need a clearing proposal before the message. If none
    // can be made, no message appears and the outcome stays CFL_NEED_MESSAGE, which the caller
    // receives as 11.
    if (code & UI_CHECK_STAMP_CLEAR) {
      haveClear = cfl_CheckStampClear(printer, &ctx, &proposal, &clear) == CFL_OK;
      show = haveClear;
    }
    if (show)
      outcome = UI_ShowConflictByKind(window, printer, &ctx, &proposal, result, messageKind, &range,
                                      haveClear && clear.count ? &clear : nullptr);
  }
  WORD inlineIds[CFL_CHANGED_INLINE] = {};
  WORD* ids = inlineIds;
  WORD count = 0;
  // Reached when the check passed at once or the user agreed. The values in clear are still read
  // here, so it is freed only after this block.
  if (outcome == CFL_GO_ON) {
    outcome = UI_ApplyResolution(&ctx, &proposal, haveClear ? clear.count : 0, haveClear ? clear.values : nullptr,
                                 &ids, &count, result);
    if (outcome == CFL_CHANGED) {
      // The change is in the settings already: positions that cannot be
      // derived stay as they are rather than making it look refused.
      if (code & UI_CHECK_FINISHING) UI_DeriveFinishingPositions(&ctx, &proposal);
      if (result->kind == CFL_KIND_AUTO) cfl_ShowAutoChanged(window, &ctx, result);
    }
  }
  if (haveClear) cfl_FreeProposal(&clear);
  // 2 is not among the outcomes callers are told of, so it is folded into the error.
  if (outcome == 2) outcome = CFL_ERROR;
  if (outcome == CFL_CHANGED) {
    // GPTR memory is zeroed, so the extra word is the terminator: three changed ids take four
    // words, 8 bytes. The ids are copied because the working list may still be inlineIds, which
    // ends with this call.
    auto* out = static_cast<WORD*>(GlobalAlloc(GPTR, SIZE_T(count + 1) * sizeof(WORD)));
    if (out) {
      std::memcpy(out, ids, SIZE_T(count) * sizeof(WORD));
      *changedIds = out;
    } else {
      outcome = CFL_ERROR;
    }
  }
  cfl_FreeList(CFL_CHANGED_INLINE, &ids, &count, inlineIds);
  return outcome;
}
