/*
 * Shows an option's stored value in an edit field, turns typed input back into a stored value, and
 * steps that value from an up-down control. Input is read, converted and proposed through
 * UI_ResolveConflict; a resolution other than 1 puts the option's value back on screen.
 * PSN_SETACTIVE hangs a UI_EditText record on the control, and PSN_KILLACTIVE frees it after a
 * last commit, which a running Cancel skips. The up-down control marks that record busy while it
 * works on the field.
 */
#include "driver/ui/controls/UI_EditField.h"

#include <string>
#include <vector>

#include "driver/common/UI_Framework.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/ui/UI_Values.h"
#include "driver/ui/controls/UI_ControlState.h"
#include "driver/ui/controls/UI_EditNumber.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "driver/ui/framework/UI_SystemUtils.h"
#include "platform/commctrl.h"
#include "platform/prsht.h"
#include "platform/winnls.h"

namespace {

constexpr INT kCancelStage = 2;  // a Cancel button is running: nothing typed is committed

HWND Window(const UI_MsgContext* ctx, const UI_ControlEntry* entry) {
  return ctx && entry && entry->controlId != UI_NONE ? GetDlgItem(ctx->dialog, entry->controlId) : nullptr;
}

// The edit information of an entry: kind 4 holds the address of a slot
// holding it; a combo box's list information points to it directly.
UI_EditInfo* InfoOf(const void* data) {
  return data ? *static_cast<UI_EditInfo* const*>(data) : nullptr;
}

INT ShownUnit(HWND dialog) {
  UI_SheetState* s = UI_GetState(dialog);
  return s ? s->shownUnit : 0;
}

// The value is passed by address, so its width has to suit the option: 32 bits for options 392 to
// 403, 16 for the rest, where 70000 would go in as 4464.
INT Scale(INT direction, WORD option, INT value) {
  INT out = value;
  if (option >= 392 && option <= 403) {
    UI_ScaleOptionValue(direction, option, 0, &value, &out);
  } else {
    const SHORT v16 = static_cast<SHORT>(value);
    UI_ScaleOptionValue(direction, option, 0, &v16, &out);
  }
  return out;
}

// Stored value -> what the field shows, and back.
INT ToShown(HWND dialog, WORD option, INT v, UI_EditInfo* info) {
  if (info->format && info->format->scaled) v = Scale(2, option, v);
  if (info->flags & UI_EDIT_MEASURE) UI_ConvertMeasureValue(ShownUnit(dialog) == 1, 2, option, v, &v, info);
  return v;
}
// Undoes ToShown in the opposite order: the unit conversion was applied last there, so it comes
// off first here. Swapping the two lines would convert a number that is still scaled.
INT ToStored(HWND dialog, WORD option, INT v, UI_EditInfo* info) {
  if (info->flags & UI_EDIT_MEASURE) UI_ConvertMeasureValue(ShownUnit(dialog) == 1, 1, option, v, &v, info);
  if (info->format && info->format->scaled) v = Scale(1, option, v);
  return v;
}

UI_EditText* TextOf(UI_MsgContext* ctx, const UI_ControlEntry* entry) {
  return static_cast<UI_EditText*>(UI_ControlDataGet(0, ctx->dialog, entry->controlId, nullptr));
}

// The buffer holds room characters and a terminator whatever the length of t, and longer text is
// cut. A null t gives an empty, writable string. The caller frees it with GlobalFree.
LPWSTR Copy(LPCWSTR t, size_t room) {
  auto* c = static_cast<LPWSTR>(GlobalAlloc(GPTR, (room + 1) * sizeof(WCHAR)));
  if (c && t) lstrcpynW(c, t, static_cast<int>(room + 1));
  return c;
}

// The numeric form: digits and one point, a leading minus only for a signed field.
bool NumericForm(const std::string& a, WORD flags, INT digits) {
  size_t i = 0;
  if (!a.empty() && (a[0] == '-' || a[0] == '+')) {
    if (!(flags & UI_EDIT_SIGNED) || (flags & UI_EDIT_NO_SIGN)) return false;
    i = 1;
  }
  bool any = false, point = false;
  for (; i < a.size(); ++i) {
    if (a[i] >= '0' && a[i] <= '9') any = true;
    else if (a[i] == '.' && !point && digits > 0) point = true;
    else return false;
  }
  // A sign or a point alone is not a number. With digits 2, 1.25 passes while 1.2.3 fails; with
  // digits 0 a point fails at once.
  return any;
}

void Focus(HWND w) {
  if (w) SetFocus(w);
}

}  // namespace

BOOL UI_ConvertMeasureOption(HWND dialog, SHORT direction, WORD option, WORD, INT in, INT* out, UI_EditInfo* info) {
  return UI_ConvertMeasureValue(ShownUnit(dialog) == 1, direction, option, in, out, info);
}

BOOL UI_FormatRangeHint(HWND dialog, INT, WORD option, INT first, INT second, WORD unit, LPWSTR* out) {
  if (!out) return 0;
  *out = nullptr;
  if (unit == 1) {
    first = UI_MetricToInchValue(first, option);
    second = UI_MetricToInchValue(second, option);
    INT units[2] = {};
    if (option >= 5889 && option <= 5928 && UI_GetUnitFlags(UI_GetState(dialog), units) && units[1]) {
      // Adding 5 before the division rounds to the nearest ten: 1237 becomes 1240 and 1234 becomes
      // 1230.
      first = (first + 5) / 10 * 10;
      second = (second + 5) / 10 * 10;
    }
  }
  INT digits = 0;
  UI_GetOptionDecimals(option, unit == 1, &digits);
  return UI_FormatRangeText(nullptr, second, first, digits, unit, out);
}

BOOL UI_EditShowValue(UI_MsgContext* ctx, const UI_ControlEntry* entry, const UI_EditInfo* cinfo) {
  auto* info = const_cast<UI_EditInfo*>(cinfo);
  UI_OptSlot* slot = ctx && entry ? UI_CtlGetCurrentOptSlot(ctx->dialog, entry) : nullptr;
  if (!slot || !info) return 0;
  const WORD option = slot->option;
  LPWSTR text = nullptr;
  if (info->flags & UI_EDIT_NUMERIC) {
    const INT v = ToShown(ctx->dialog, option, dm_ValueToInt(slot->type, &slot->value), info);
    const INT digits = info->format ? info->format->digits : 0;
    if (info->flags & UI_EDIT_FIXED) {
      UI_FormatFixedPoint(&text, digits, (info->flags & UI_EDIT_SIGNED) ? 1 : 0, info->flags, v);
    } else {
      text = UI_FormatOptionNumber(0, (info->flags & UI_EDIT_SIGNED) ? 1 : 0, 4, &v);
    }
    if (!text) return 0;
    SetDlgItemTextW(ctx->dialog, entry->controlId, text);
    GlobalFree(text);
  } else {
    LPCWSTR t = UI_OptSlotGetTextRef(slot);
    SetDlgItemTextW(ctx->dialog, entry->controlId, t ? t : u"");
  }
  if (ctx->changesAllowed) UI_ApplyControlState(ctx->dialog, entry, nullptr);
  return 1;
}

// Gives 0 for a good reading, -1 when there is nothing to read or no range, and -2 for an entry
// that fails. A number comes back in shown units and is not compared with the range here.
INT UI_EditReadValue(UI_MsgContext* ctx, const UI_ControlEntry* entry, INT* value, LPWSTR* text, UI_EditInfo* info,
                     INT check) {
  if (!ctx || !entry || !info) return -1;
  INT lo = 0, hi = 0;
  if (!UI_CtlGetRange(ctx, entry, &lo, &hi)) return -1;
  std::vector<WCHAR> wide(info->maxLength + 1, 0);
  GetDlgItemTextW(ctx->dialog, entry->controlId, wide.data(), static_cast<int>(wide.size()));
  char ansi[1024] = {0};
  WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, ansi, sizeof ansi - 1, nullptr, nullptr);
  const std::string a(ansi);
  const WORD option = static_cast<WORD>(UI_CtlGetCurrentBinding(ctx->dialog, entry));
  if (info->flags & UI_EDIT_NUMERIC) {
    const INT digits = info->format ? info->format->digits : 0;
    INT v = 0;
    bool ok = !check || NumericForm(a, info->flags, (info->flags & UI_EDIT_FIXED) ? digits : 0);
    if (ok) ok = (info->flags & UI_EDIT_FIXED) ? UI_ParseFixedPoint(ansi, digits, info->flags, &v) != 0
                                                : UI_ParseInt32(ansi, &v) != 0;
    if (!ok) {
      // An unreadable number is replaced by the shown maximum plus one, say 1000 for a maximum of
      // 999, so that UI_EditCommit proposes a value above the range rather than 0.
      if (value) *value = ToShown(ctx->dialog, option, hi, info) + 1;
      return -2;
    }
    if (value) *value = v;
    return 0;
  }
  if (text) *text = nullptr;
  const INT bytes = static_cast<INT>(a.size());
  // For text the range counts bytes in the ANSI code page, so a double-byte character takes two.
  // With a range of 4 to 8, three bytes give -2; an empty field still passes under
  // UI_EDIT_CUT_DIGITS.
  if (check && !(bytes == 0 && (info->flags & UI_EDIT_CUT_DIGITS)) && (bytes < lo || bytes > hi)) return -2;
  if (text) *text = Copy(wide.data(), info->maxLength);
  return 0;
}

void UI_EditTextFree(UI_EditText* t) {
  if (!t) return;
  if (t->stored) GlobalFree(t->stored);
  if (t->shown) GlobalFree(t->shown);
  GlobalFree(t);
}

void UI_EditDiscardText(UI_MsgContext* ctx, const UI_ControlEntry* entry) {
  if (!ctx || !entry) return;
  UI_EditText* t = TextOf(ctx, entry);
  if (!t) return;
  UI_ControlDataRemove(0, ctx->dialog, entry->controlId, nullptr);
  UI_EditTextFree(t);
}

// Returns the resolution's result, or 3 for a disabled field, -1 when there is nothing to commit,
// and 2 for text of a wrong length. With 2 the focus goes back to the field.
INT UI_EditCommit(UI_MsgContext* ctx, UINT, const UI_ControlEntry* entry, UI_EditInfo* info, INT check) {
  HWND w = Window(ctx, entry);
  if (!w || !info) return -1;
  if (!IsWindowEnabled(w)) return 3;
  UI_OptSlot* slot = UI_CtlGetCurrentOptSlot(ctx->dialog, entry);
  if (!slot) return -1;
  const WORD option = slot->option;
  UI_EditText* record = TextOf(ctx, entry);
  const bool isText = !(info->flags & UI_EDIT_NUMERIC);
  if (isText && record && record->stored) {
    LPCWSTR stored = record->stored;  // a text value is given by the address of its pointer
    item_SetValue(option, ctx->dm, ctx->pd, -1, 6, &stored);
  }
  INT v = 0;
  LPWSTR text = nullptr;
  const INT read = UI_EditReadValue(ctx, entry, &v, &text, info, check);
  if (read == -1) return -1;
  // Only text stops here. A number that failed goes on with the substitute from UI_EditReadValue
  // and is left to the resolution.
  if (isText && read == -2) {
    Focus(w);
    UI_EditShowValue(ctx, entry, info);
    UI_CtxSetChange(ctx, 1, nullptr, entry);
    return 2;
  }
  WORD* ids = nullptr;
  INT r;
  if (isText) {
    if (record) {
      if (record->stored) GlobalFree(record->stored);
      if (record->shown) GlobalFree(record->shown);
      record->stored = Copy(text, info->maxLength);
      record->shown = Copy(text, info->maxLength);
    }
    const DmValueSlot p = reinterpret_cast<ULONG_PTR>(text);
    r = UI_ResolveConflict(ctx, entry, slot, &p, &ids);
  } else {
    // The cast to DWORD keeps a negative number from being sign-extended in a wider slot: -1 goes
    // in as 4294967295.
    const DmValueSlot stored = static_cast<DWORD>(ToStored(ctx->dialog, option, v, info));
    r = UI_ResolveConflict(ctx, entry, slot, &stored, &ids);
  }
  // The proposed slot held this address, so the buffer has to last until the resolution has
  // returned.
  if (text) GlobalFree(text);
  if (r == 1) {
    UI_CtxSetChange(ctx, 1, ids, entry);
  } else {
    if (ids) GlobalFree(ids);
    UI_EditShowValue(ctx, entry, info);
    if (r == 2) Focus(w);
  }
  return r;
}

INT UI_KindEdit(UI_MsgContext* ctx, UINT message, WPARAM wParam, LPARAM lParam, const UI_ControlEntry* entry,
                const void* data) {
  UI_EditInfo* info = InfoOf(data);
  if (!ctx || !entry || !info) return 0;
  HWND w = Window(ctx, entry);
  const BYTE events = static_cast<BYTE>(info->events & 0xFF);
  switch (message) {
    case WM_NOTIFY:
      switch (UI_NotifyCode(message, lParam)) {
        case PSN_SETACTIVE: {
          SendMessageW(w, EM_LIMITTEXT, info->maxLength, 0);
          UI_EditShowValue(ctx, entry, info);
          if (!TextOf(ctx, entry)) {
            auto* t = static_cast<UI_EditText*>(GlobalAlloc(GPTR, sizeof(UI_EditText)));
            // Fields without UI_EDIT_TEXT get a record too, with both text pointers null: losing
            // the focus commits nothing without one, and the up-down control needs its busy flag.
            if (t && (info->flags & UI_EDIT_TEXT)) {
              t->shown = Copy(nullptr, info->maxLength);
              GetWindowTextW(w, t->shown, static_cast<int>(info->maxLength + 1));
              t->stored = Copy(t->shown, info->maxLength);
            }
            if (t && UI_ControlDataSet(0, ctx->dialog, entry->controlId, nullptr, t) != 0) UI_EditTextFree(t);
          }
          return 0;
        }
        case PSN_KILLACTIVE: {
          INT r = 0;
          // A nonzero answer to PSN_KILLACTIVE keeps the page active, so only a commit result of 2
          // gives 1.
          if (UI_CtxGetStage(ctx) != kCancelStage &&
              UI_EditCommit(ctx, message, entry, info, (events & UI_EDIT_CHECK_KILLACTIVE) ? 1 : 0) == 2)
            r = 1;
          UI_EditDiscardText(ctx, entry);
          return r;
        }
        case PSN_RESET:
        case PSN_APPLY:
          UI_EditDiscardText(ctx, entry);
          return 0;
        default:
          return 0;
      }
    case WM_COMMAND:
      if (HIWORD(wParam) == EN_KILLFOCUS) {
        UI_EditText* t = TextOf(ctx, entry);
        // Without a record, as before PSN_SETACTIVE or after PSN_KILLACTIVE, nothing is committed.
        // While busy is set, the up-down control reads the typed text itself.
        if (t && !t->busy) UI_EditCommit(ctx, message, entry, info, (events & UI_EDIT_CHECK_KILLFOCUS) ? 1 : 0);
        return 0;
      }
      if (HIWORD(wParam) == EN_CHANGE) {
        UI_SheetState* s = UI_GetState(ctx->dialog);
        if (s) s->edited = 1;
        return 0;
      }
      return 1;
    case UIM_REFRESH:
      if (info->flags & UI_EDIT_NUMERIC) {
        UI_EditShowValue(ctx, entry, info);
      } else if (UI_CtxGetChangedEntry(ctx) != entry) {
        UI_EditText* t = TextOf(ctx, entry);
        UI_OptSlot* slot = UI_CtlGetCurrentOptSlot(ctx->dialog, entry);
        if (t && slot) {
          if (t->stored) GlobalFree(t->stored);
          t->stored = Copy(UI_OptSlotGetTextRef(slot), info->maxLength);
        }
        UI_EditShowValue(ctx, entry, info);
      }
      return 1;
    case UIM_PRERESET:
      UI_EditShowValue(ctx, entry, info);
      return 0;
    case UIM_VALIDATE:
      if (UI_CtxGetStage(ctx) == kCancelStage) return 0;
      return UI_EditCommit(ctx, message, entry, info, (events & UI_EDIT_CHECK_VALIDATE) ? 1 : 0) == 2 ? 1 : 0;
    default:
      return 0;
  }
}

// Turns a WM_VSCROLL step into a proposed value by way of the coupled edit field. On activation
// the range is set before the position, because the control clamps a position to its range.
INT UI_KindUpDown(UI_MsgContext* ctx, UINT message, WPARAM wParam, LPARAM lParam, const UI_ControlEntry* entry,
                  const void* data) {
  const auto* info = static_cast<const UI_UpDownInfo*>(data);
  if (!ctx || !entry) return 0;
  HWND w = Window(ctx, entry);
  const bool scaled = info && info->scaled;
  const WORD option = static_cast<WORD>(UI_CtlGetCurrentBinding(ctx->dialog, entry));
  auto shown = [&](INT v) { return scaled ? Scale(2, option, v) : v; };
  auto position = [&] {
    INT v = 0;
    if (UI_CurrentValue(ctx, entry, &v)) SendMessageW(w, UDM_SETPOS, 0, MAKELPARAM(static_cast<WORD>(shown(v)), 0));
    UI_ApplyControlState(ctx->dialog, entry, nullptr);
  };
  if (UI_NotifyCode(message, lParam) == PSN_SETACTIVE) {
    INT lo = 0, hi = 0;
    if (!UI_CtlGetRange(ctx, entry, &lo, &hi)) return 0;
    // The low word of this message is the upper bound and the high word the lower one.
    SendMessageW(w, UDM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(shown(hi)), static_cast<WORD>(shown(lo))));
    position();
    return 0;
  }
  if (message == UIM_REFRESH) {
    position();
    return 1;
  }
  if (message != WM_VSCROLL || LOWORD(wParam) == SB_ENDSCROLL) return 0;
  const UI_ControlEntry* field = UI_FindCoupledControl(ctx, ctx->dialog, entry, UI_KIND_EDIT);
  HWND fw = Window(ctx, field);
  if (!field || !fw || (GetWindowLongW(fw, GWL_STYLE) & ES_READONLY)) return 0;
  UI_EditInfo* finfo = InfoOf(field->handlerData);
  if (!finfo) return 0;
  UI_EditText* record = TextOf(ctx, field);
  // SetFocus below makes the field send EN_KILLFOCUS before it returns, and busy stops that from
  // committing the text. No return lies between setting and clearing the flag, so the field cannot
  // stay blocked.
  if (record) record->busy = 1;
  INT current = 0;
  UI_CurrentValue(ctx, entry, &current);
  UI_SpinInput in{};
  in.option = option;
  in.scaled = scaled ? 1 : 0;
  in.inch = (finfo->flags & UI_EDIT_MEASURE) && ShownUnit(ctx->dialog) == 1 && UI_IsMeasureOption(option);
  in.current = shown(current);
  in.position = static_cast<SHORT>(HIWORD(wParam));
  if (in.position == in.current) {
    UI_EditShowValue(ctx, field, finfo);
  } else {
    SetFocus(w);
    INT typed = 0;
    // Text typed but not yet committed is handed over too, marked valid only if it reads as a
    // number.
    in.typedValid = UI_EditReadValue(ctx, field, &typed, nullptr, finfo, 1) == 0;
    in.typed = typed;
    UI_CtlGetRange(ctx, entry, &in.minimum, &in.maximum);
    INT stored = 0;
    // After a proposal that is not accepted, the arrows would stand at a value the option does not
    // have, so position and field are both set back.
    if (UI_SpinComputeValue(&in, &stored) && UI_ProposeValue(ctx, entry, stored) != 1) {
      position();
      UI_EditShowValue(ctx, field, finfo);
    }
  }
  if (record) record->busy = 0;
  return 0;
}
