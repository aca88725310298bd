/*
 * Composes control labels and answers the messages of the controls that depend on the shown unit.
 * The handlers meet in the sheet state: the radio handler changes shownUnit and records a change,
 * and the two label handlers read the unit at the next refresh, which is either UIM_REFRESH or the
 * page becoming active. Each handler also passes its message to the context's default handler, the
 * labels after their own work and the radio pair before it. Labels from a resource string or from
 * an item name in the database both end in UI_FormatLabelText, which writes into a buffer the
 * caller has sized. Apart from this, a setting's option list can be dropped and acquired anew.
 */
#include "driver/ui/pages/UI_SharedHandlers.h"

#include <cstring>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/UI_Framework.h"
#include "driver/common/ddd_Access.h"
#include "driver/common/item_OptionList.h"
#include "driver/ui/UI_Session.h"
#include "driver/ui/UI_StateAccess.h"
#include "driver/ui/controls/UI_EditField.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "platform/prsht.h"
#include "platform/winload.h"
#include "platform/winnls.h"
#include "platform/winuser.h"

namespace {

constexpr INT kShortString = 16;  // 15 characters and the terminator

// String id of module into buffer: through the resource file's string
// export, which also serves its scripts' string tables, else LoadStringW.
INT LoadText(HMODULE module, INT id, LPWSTR buffer, INT capacity) {
  // Emptied first, so that a missing module or string id leaves an empty text; the callers use the
  // buffer without looking at the result.
  buffer[0] = 0;
  if (!module || id == UI_NONE || id < 0) return 0;
  if (auto load = tavo_proc<RES_LoadStringFn>(module, RES_LOADSTRING_EXPORT))
    return load(static_cast<UINT>(id), buffer, capacity);
  return LoadStringW(module, static_cast<UINT>(id), buffer, capacity);
}

// Null counts as length 0, which lets callers leave out the source or the extra text.
INT Length(LPCWSTR t) { return t ? sys_WideLengthBounded(t, 0x7FFFFFFF) : 0; }

// CharUpperW changes the string in place by the system's rules, so letters outside ASCII are
// matched as well.
WCHAR Upper(WCHAR c) {
  WCHAR s[2] = {c, 0};
  CharUpperW(s);
  return s[0];
}

bool IsNotify(UINT message, LPARAM lParam, UINT code) {
  return message == WM_NOTIFY && lParam && reinterpret_cast<const NMHDR*>(lParam)->code == code;
}

// The property sheet codes are negative numbers while NMHDR holds an unsigned code, hence the
// cast.
bool Refreshes(UINT message, LPARAM lParam) {
  return message == UIM_REFRESH || IsNotify(message, lParam, static_cast<UINT>(PSN_SETACTIVE));
}

// Returns 0 when the context has no default handler.
INT ChainDefault(UI_MsgContext* context, UINT message, WPARAM wParam, LPARAM lParam, const UI_ControlEntry* entry,
                 const void* data) {
  UI_ControlHandler kind = UI_CtxGetDefaultHandler(context);
  return kind ? kind(context, message, wParam, lParam, entry, data) : 0;
}

}  // namespace

// If the marker is "&", source "File" with accelerator "(&F)" finds F at index 0 and gives
// "&File"; source "Size" has no F and gives "Size(&F)". Beyond source and extra text at most 31
// characters are written: 15 of accelerator, 15 of suffix and the terminator.
BOOL UI_FormatLabelText(HMODULE module, LPWSTR out, LPCWSTR source, INT accelId, INT suffixId, LPCWSTR extra) {
  if (!module || !out) return FALSE;
  WCHAR accel[kShortString], suffix[kShortString], marker[kShortString];
  LoadText(module, accelId, accel, kShortString);
  LoadText(module, suffixId, suffix, kShortString);
  LoadText(module, UI_STR_ACCEL_MARKER, marker, kShortString);
  const INT n = Length(source);
  INT at = -1;
  if (marker[0]) {
    for (INT i = 0; accel[i] && at < 0; ++i) {
      if (accel[i] != marker[0]) continue;
      const WCHAR c = Upper(accel[i + 1]);
      // A marker at the end of the string names no letter, so the accelerator string is appended
      // whole.
      if (!accel[i + 1]) break;
      for (INT k = 0; k < n; ++k)
        if (Upper(source[k]) == c) {
          at = k;
          break;
        }
      break;  // only the letter after the marker's first occurrence counts
    }
  }
  INT o = 0;
  for (INT k = 0; k < n; ++k) {
    if (k == at) out[o++] = u'&';
    out[o++] = source[k];
  }
  for (INT k = 0, e = Length(extra); k < e; ++k) out[o++] = extra[k];
  // The accelerator is either merged into the source or appended, so it does not appear twice.
  if (at < 0)
    for (INT k = 0; accel[k]; ++k) out[o++] = accel[k];
  for (INT k = 0; suffix[k]; ++k) out[o++] = suffix[k];
  out[o] = 0;
  return TRUE;
}

BOOL UI_FormatResourceLabel(HMODULE module, LPWSTR out, INT stringId, INT accelId, INT suffixId, LPCWSTR extra) {
  if (stringId == UI_NONE || !module || !out) return FALSE;
  // Since the string is cut at 127 characters, out needs room for 127 plus the extra text and 32.
  WCHAR text[128];
  LoadText(module, stringId, text, 128);
  return UI_FormatLabelText(module, out, text, accelId, suffixId, extra);
}

BOOL UI_FormatDriverStringLabel(HWND dialog, LPWSTR out, WORD settingId, INT accelId, INT suffixId, LPCWSTR extra) {
  DddDatabase* db = UI_GetDriverData(dialog);
  HMODULE module = UI_GetResourceModule();
  if (!UI_GetState(dialog) || !db || !module || !out) return FALSE;
  BYTE kind = 0;
  WORD count = 0;
  LPCWSTR name = nullptr;
  DddRecord* record = nullptr;
  INT error = 0;
  if (!ddd_GetItemInfo(db, settingId, &kind, &count, &name, &record, &error)) return FALSE;
  const BOOL ok = UI_FormatLabelText(module, out, name ? name : u"", accelId, suffixId, extra);
  // The name was handed out together with the record, so the record is held until the label is
  // built.
  ddd_ReleaseRecord(record);
  return ok;
}

BOOL UI_SetUnitLabels(HWND dialog, INT unit, const INT* ids) {
  HMODULE module = UI_GetResourceModule();
  if (!dialog || !ids || !module) return FALSE;
  WCHAR name[32];
  // Loaded once for the whole list.
  LoadText(module, unit == 0 ? UI_STR_UNIT_MM : UI_STR_UNIT_INCH, name, 32);
  for (const INT* id = ids; *id; ++id) SetDlgItemTextW(dialog, *id, name);
  return TRUE;
}

INT UI_RangeHintHandler(UI_MsgContext* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const UI_ControlEntry* entry, const void* data) {
  HWND dialog = UI_CtxGetHwnd(context);
  UI_SheetState* state = UI_GetState(dialog);
  INT lo = 0, hi = 0;
  // The range belongs to the first binding, so an entry without bindings is passed straight to the
  // default handler.
  if (entry && state && entry->bindingCount > 0 && Refreshes(message, lParam) &&
      UI_CtlGetRange(context, entry, &lo, &hi)) {
    const WORD option = entry->bindings[0].option;
    // Copies, so that the scaling does not read its input from the variable it writes.
    const INT storedLo = lo, storedHi = hi;
    UI_ScaleOptionValue(2, option, 4, &storedLo, &lo);
    UI_ScaleOptionValue(2, option, 4, &storedHi, &hi);
    // The hint names its second value first: the range reads from the minimum.
    LPWSTR hint = nullptr;
    if (UI_FormatRangeHint(dialog, entry->controlId, option, hi, lo, state->shownUnit, &hint) && hint) {
      // Of the 160 extra characters UI_FormatLabelText needs 32, which leaves 128 for the item
      // name.
      std::vector<WCHAR> label(static_cast<size_t>(Length(hint)) + 160, 0);
      if (UI_FormatDriverStringLabel(dialog, label.data(), option, entry->labelPrefixTextId, UI_STR_LABEL_SUFFIX,
                                     hint))
        SetDlgItemTextW(dialog, entry->controlId, label.data());
    }
    // The hint is freed here whether or not a label was made from it.
    sys_GlobalFreeSafe(hint);
  }
  return ChainDefault(context, message, wParam, lParam, entry, data);
}

INT UI_UnitLabelHandler(UI_MsgContext* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const UI_ControlEntry* entry, const void* data) {
  HWND dialog = UI_CtxGetHwnd(context);
  UI_SheetState* state = UI_GetState(dialog);
  // A list of one control, ended by 0 as UI_SetUnitLabels requires.
  if (entry && state && Refreshes(message, lParam)) {
    const INT ids[] = {entry->controlId, 0};
    UI_SetUnitLabels(dialog, state->shownUnit, ids);
  }
  return ChainDefault(context, message, wParam, lParam, entry, data);
}

INT UI_UnitRadioHandler(UI_MsgContext* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const UI_ControlEntry* entry, const void* data) {
  const INT result = ChainDefault(context, message, wParam, lParam, entry, data);
  HWND dialog = UI_CtxGetHwnd(context);
  UI_SheetState* state = UI_GetState(dialog);
  const auto* pair = static_cast<const UI_UnitRadioData*>(data);
  // Without a complete pair only the default handler's result counts.
  if (!dialog || !state || !pair || pair->count != 2 || !entry) return result;
  if (Refreshes(message, lParam)) {
    CheckRadioButton(dialog, pair->millimetreId, pair->inchId, state->shownUnit == 1 ? pair->inchId : pair->millimetreId);
  } else if (message == WM_COMMAND) {
    // The unit is set before the change is recorded, so that a refresh following from it already
    // reads the new unit.
    UI_StateSetShownUnit(state, LOWORD(wParam) == pair->inchId ? 1 : 0);
    UI_CtxSetChange(context, 1, nullptr, entry);
  }
  return result;
}

BOOL UI_RebuildOptionList(HWND dialog, INT, WORD settingId) {
  UI_SheetInstance* instance = UI_GetInstance(dialog);
  UI_List* states = instance && instance->runtimes ? instance->runtimes[1] : nullptr;
  // Both steps run before either result is tested, so a failure of the release does not leave the
  // option state undestroyed.
  const BOOL released = UI_ReleaseOptionList(dialog, settingId);
  const BOOL destroyed = UI_DestroyOptionState(settingId, states);
  if (!released || !destroyed) return FALSE;
  OptionList* list = nullptr;
  if (UI_AcquireOptionList(dialog, UI_GetResourceModule(), UI_GetDriverData(dialog), settingId, 0, nullptr, &list) !=
          0 ||
      !list)
    return FALSE;
  // The new state takes its count from the list just acquired, so the two agree. The call reports
  // success as 0, which is turned into TRUE here.
  return UI_CreateOptionState(dialog, settingId, list->count) == 0 ? TRUE : FALSE;
}
