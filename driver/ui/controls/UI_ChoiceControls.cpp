/*
 * Handles the messages of check boxes, radio buttons, scroll bars, trackbars, static texts, notes,
 * pictures and controls that only show a state. On page activation or UIM_REFRESH a handler reads
 * the bound option and updates its control. On user input, the input kinds propose a new entry or
 * value to the framework and do not store it themselves. When the proposal answers 2, the control
 * is put back to the option's value. Refreshes that were carried out return 1, activations 0.
 */
#include "driver/ui/controls/UI_ChoiceControls.h"

#include "driver/common/UI_Framework.h"
#include "driver/common/ModuleHelpers.h"
#include "driver/ui/controls/UI_ControlKinds.h"
#include "driver/ui/controls/UI_ControlState.h"
#include "driver/ui/controls/UI_ItemText.h"
#include "driver/ui/controls/UI_ScrollStep.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "platform/commctrl.h"
#include "platform/prsht.h"

namespace {

HWND Window(const UI_MsgContext* ctx, const UI_ControlEntry* entry) {
  return ctx && entry && entry->controlId != UI_NONE ? GetDlgItem(ctx->dialog, entry->controlId) : nullptr;
}

// Activation and refresh share one display path; handlers test for UIM_REFRESH again where the two
// differ, as in setting up ranges.
bool Shows(UINT message, LPARAM lParam) {
  return message == UIM_REFRESH || UI_NotifyCode(message, lParam) == PSN_SETACTIVE;
}

// The binding is narrowed to 16 bits; the scroll bar handler treats 0xFFFF as having no option to
// change.
WORD Option(const UI_MsgContext* ctx, const UI_ControlEntry* entry) {
  return static_cast<WORD>(UI_CtlGetCurrentBinding(ctx->dialog, entry));
}

// In the trackbar, direction 2 turns an option value into a slider position and direction 1 turns
// it back. Options 392 to 403 are passed as a 32-bit value and others as a 16-bit one, so the
// width behind the pointer must suit the option. Starting out at value means it comes back
// unchanged if the call writes nothing.
INT Scaled(INT direction, WORD option, INT value) {
  INT out = value;
  if (option >= 392 && option <= 403) {
    UI_ScaleOptionValue(direction, option, 0, &value, &out);
  } else {
    const SHORT v16 = static_cast<SHORT>(value);
    UI_ScaleOptionValue(direction, option, 0, &v16, &out);
  }
  return out;
}

void ShowCheck(UI_MsgContext* ctx, const UI_ControlEntry* entry) {
  const INT current = UI_CurrentEntry(ctx, entry);
  // Entry 0 is the checked state and entry 1 the unchecked one. Any other entry leaves the mark as
  // it is, while the control state is still applied.
  if (current == 0 || current == 1)
    SendMessageW(Window(ctx, entry), BM_SETCHECK, current == 0 ? BST_CHECKED : BST_UNCHECKED, 0);
  UI_ApplyControlState(ctx->dialog, entry, nullptr);
}

// The position of an id in info->ids is the option's entry number, so the table must follow the
// order of the entries. Each button sets only its own mark here, but updates the conflict state of
// the whole group.
void ShowRadio(UI_MsgContext* ctx, const UI_ControlEntry* entry, const UI_RadioInfo* info) {
  const INT current = UI_CurrentEntry(ctx, entry);
  HWND me = Window(ctx, entry);
  for (INT n = 0; n < info->count; ++n)
    if (info->ids[n] == entry->controlId) SendMessageW(me, BM_SETCHECK, n == current ? BST_CHECKED : BST_UNCHECKED, 0);
  UI_ApplyControlState(ctx->dialog, entry, nullptr);
  const WORD option = Option(ctx, entry);
  for (INT n = 0; n < info->count; ++n) {
    HWND b = GetDlgItem(ctx->dialog, info->ids[n]);
    // This runs after UI_ApplyControlState, so that a conflict of a single entry can still dim
    // (kind 1) or hide (kind 6) its button when the option itself is available.
    const WORD k = UI_EntryConflictKind(ctx->dialog, option, n);
    if (k == 1) UI_ShowControlState(b, UI_STATE_DIMMED);
    else if (k == 6) UI_ShowControlState(b, UI_STATE_HIDDEN);
  }
}

// Unlike ShowRadio, this sets the mark of each button in the group, because a click that is taken
// back affects both the newly marked button and the earlier one.
void RecheckGroup(UI_MsgContext* ctx, const UI_RadioInfo* info, INT current) {
  for (INT n = 0; n < info->count; ++n)
    SendMessageW(GetDlgItem(ctx->dialog, info->ids[n]), BM_SETCHECK, n == current ? BST_CHECKED : BST_UNCHECKED, 0);
}

void ShowStateOnly(UI_MsgContext* ctx, const UI_ControlEntry* entry) {
  UI_ShowControlState(Window(ctx, entry), UI_CheckedDisplayState(ctx, entry));
}

}  // namespace

INT UI_KindCheckBox(UI_MsgContext* ctx, UINT message, WPARAM wParam, LPARAM lParam, const UI_ControlEntry* entry,
                    const void*) {
  if (!ctx || !entry) return 0;
  if (Shows(message, lParam)) {
    ShowCheck(ctx, entry);
    return message == UIM_REFRESH ? 1 : 0;
  }
  if (message != WM_COMMAND) return 0;
  if (HIWORD(wParam) != BN_CLICKED) return 1;
  // The mark is read after the click, so it is what the user now sees. Checked proposes entry 0
  // and unchecked entry 1, matching ShowCheck.
  const bool checked = SendMessageW(Window(ctx, entry), BM_GETCHECK, 0, 0) == BST_CHECKED;
  if (UI_ProposeEntry(ctx, entry, checked ? 0 : 1) == 2) ShowCheck(ctx, entry);
  return 0;
}

INT UI_KindRadio(UI_MsgContext* ctx, UINT message, WPARAM wParam, LPARAM lParam, const UI_ControlEntry* entry,
                 const void* data) {
  const auto* info = static_cast<const UI_RadioInfo*>(data);
  if (!ctx || !entry || !info) return 0;
  if (Shows(message, lParam)) {
    ShowRadio(ctx, entry, info);
    return message == UIM_REFRESH ? 1 : 0;
  }
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return 0;
  // A click notification from a button that is not marked carries no choice and is ignored.
  if (SendMessageW(Window(ctx, entry), BM_GETCHECK, 0, 0) != BST_CHECKED) return 0;
  INT n = -1;
  for (INT i = 0; i < info->count; ++i)
    if (info->ids[i] == entry->controlId) n = i;
  if (n < 0) return 0;
  // The current entry is read again after the proposal, so the group shows what the option really
  // holds.
  if (UI_ProposeEntry(ctx, entry, n) == 2) RecheckGroup(ctx, info, UI_CurrentEntry(ctx, entry));
  return 0;
}

INT UI_KindScrollBar(UI_MsgContext* ctx, UINT message, WPARAM wParam, LPARAM lParam, const UI_ControlEntry* entry,
                     const void* data) {
  const auto* info = static_cast<const UI_ScrollInfo*>(data);
  if (!ctx || !entry || !info) return 0;
  HWND w = Window(ctx, entry);
  INT lo = 0, hi = 0;
  if (Shows(message, lParam)) {
    if (!UI_CtlGetRange(ctx, entry, &lo, &hi)) return 0;
    // The range is set on activation only; a refresh just moves the thumb. A negative lower limit
    // is shifted to 0, so -50 to 50 becomes 0 to 100, and UI_ScrollPositionOf has to apply the
    // same shift to positions.
    if (message != UIM_REFRESH) SetScrollRange(w, SB_CTL, lo < 0 ? 0 : lo, lo < 0 ? hi - lo : hi, FALSE);
    SHORT state = 0;
    DWORD detail = 0;
    UI_CtlGetDisplayState(ctx->dialog, entry, &state, &detail);
    INT v = 0;
    // A dimmed or hidden control keeps its old position, as its value is not read.
    if (state != UI_STATE_DIMMED && state != UI_STATE_HIDDEN && UI_CurrentValue(ctx, entry, &v))
      SetScrollPos(w, SB_CTL, UI_ScrollPositionOf(v, lo), TRUE);
    UI_ApplyControlState(ctx->dialog, entry, nullptr);
    return message == UIM_REFRESH ? 1 : 0;
  }
  if (message != WM_HSCROLL && message != WM_VSCROLL) return 0;
  INT v = 0, out = 0;
  if (!UI_CtlGetRange(ctx, entry, &lo, &hi) || !UI_CurrentValue(ctx, entry, &v)) return 1;
  // The new value is worked out from the option's current value, the scroll code and the limits,
  // not from the thumb on screen. If there is no new value, the message ends with 1 and nothing is
  // proposed.
  if (!UI_ScrollNewValue(info->direction, LOWORD(wParam), HIWORD(wParam), v, info->pageStep, lo, hi, &out)) return 1;
  if (Option(ctx, entry) != 0xFFFF && UI_ProposeValue(ctx, entry, out) == 2)
    SetScrollPos(w, SB_CTL, UI_ScrollPositionOf(v, lo), TRUE);
  return 0;
}

INT UI_KindTrackbar(UI_MsgContext* ctx, UINT message, WPARAM wParam, LPARAM lParam, const UI_ControlEntry* entry,
                    const void* data) {
  const auto* info = static_cast<const UI_TrackbarInfo*>(data);
  if (!ctx || !entry || !info) return 0;
  HWND w = Window(ctx, entry);
  const WORD option = Option(ctx, entry);
  // Used both for display and to undo a refused move, so the two apply the same scaling and state
  // rules.
  auto show = [&] {
    SHORT state = 0;
    DWORD detail = 0;
    UI_CtlGetDisplayState(ctx->dialog, entry, &state, &detail);
    INT v = 0;
    if (state != UI_STATE_DIMMED && state != UI_STATE_HIDDEN && UI_CurrentValue(ctx, entry, &v))
      SendMessageW(w, TBM_SETPOS, TRUE, info->scaled ? Scaled(2, option, v) : v);
    UI_ApplyControlState(ctx->dialog, entry, nullptr);
  };
  if (Shows(message, lParam)) {
    if (message != UIM_REFRESH) {
      INT lo = 0, hi = 0;
      if (!UI_CtlGetRange(ctx, entry, &lo, &hi)) return 0;
      // Limits are scaled in the same direction as the position in show; otherwise the slider and
      // its range would use different units.
      if (info->scaled) lo = Scaled(2, option, lo), hi = Scaled(2, option, hi);
      // TBM_SETRANGE packs both limits into one parameter as 16-bit values, so they have to fit
      // that size after scaling.
      SendMessageW(w, TBM_SETRANGE, TRUE, MAKELPARAM(lo, hi));
      SendMessageW(w, TBM_SETPAGESIZE, 0, info->pageSize);
      if (info->tickFrequency) SendMessageW(w, TBM_SETTICFREQ, info->tickFrequency, 0);
    }
    show();
    return message == UIM_REFRESH ? 1 : 0;
  }
  if (message != WM_HSCROLL && message != WM_VSCROLL) return 0;
  const WORD code = LOWORD(wParam);
  // Other codes, such as page steps, return 1 without a proposal; the position they lead to is
  // taken up when TB_ENDTRACK arrives.
  if (code != TB_LINEUP && code != TB_LINEDOWN && code != TB_THUMBTRACK && code != TB_ENDTRACK) return 1;
  // The position is asked from the control, because the message carries it only for the thumb
  // codes.
  INT pos = static_cast<INT>(SendMessageW(w, TBM_GETPOS, 0, 0));
  if (info->scaled) pos = Scaled(1, option, pos);
  if (UI_ProposeValue(ctx, entry, pos) == 2) show();
  return 0;
}

INT UI_KindStatic(UI_MsgContext* ctx, UINT message, WPARAM, LPARAM lParam, const UI_ControlEntry* entry,
                  const void* data) {
  const auto* info = static_cast<const UI_StaticInfo*>(data);
  if (!ctx || !entry || !info || !Shows(message, lParam)) return 0;
  HWND w = Window(ctx, entry);
  if (info->mode == UI_STATIC_ENTRY_TEXT) {
    LPCWSTR t = optlist_GetEntryText(UI_CtlGetCurrentOptionList(ctx->dialog, entry), UI_CurrentEntry(ctx, entry));
    if (t) SetWindowTextW(w, t);
  } else if (info->mode == UI_STATIC_STRING && static_cast<SHORT>(info->stringId) > 0) {
    WCHAR text[256] = {0};
    if (LoadStringW(res_GetModule(), static_cast<UINT>(info->stringId), text, 256) > 0) SetWindowTextW(w, text);
  }
  UI_ApplyControlState(ctx->dialog, entry, nullptr);
  return message == UIM_REFRESH ? 1 : 0;
}

INT UI_KindEntryNote(UI_MsgContext* ctx, UINT message, WPARAM, LPARAM lParam, const UI_ControlEntry* entry,
                     const void* data) {
  const auto* info = static_cast<const UI_EntryNoteInfo*>(data);
  if (!ctx || !entry || !Shows(message, lParam)) return 0;
  // With a followId, the binding is chosen first, since the list and entry read below depend on
  // it. If none can be selected, the old note stays and even a refresh returns 0.
  if (info && info->followId != UI_NONE &&
      !UI_SelectBindingByValue(ctx->dialog, ctx, entry, ctx->dialogIndex, info->followId))
    return 0;
  OptionList* list = UI_CtlGetCurrentOptionList(ctx->dialog, entry);
  // A list of kind OPT_KIND_TEXT is read at entry 0, without asking for the current entry.
  const INT n = optlist_GetKind(list) == OPT_KIND_TEXT ? 0 : UI_CurrentEntry(ctx, entry);
  SetWindowTextW(Window(ctx, entry), UI_EntryNote(optlist_GetEntryText(list, n)));
  UI_ApplyControlState(ctx->dialog, entry, nullptr);
  return message == UIM_REFRESH ? 1 : 0;
}

INT UI_KindPicture(UI_MsgContext* ctx, UINT message, WPARAM, LPARAM lParam, const UI_ControlEntry* entry,
                   const void* data) {
  // The subclassed painting of icons belongs to the pages that show them;
  // here the picture follows its option's state and is repainted.
  const auto* info = static_cast<const UI_PictureInfo*>(data);
  if (!ctx || !entry || !info || info->mode != 1 || !Shows(message, lParam)) return 0;
  // The option's state is applied only if bit 0 is set in flags and clear in flags2; the repaint
  // happens in either case.
  if ((info->flags & 1) && !(info->flags2 & 1)) UI_ApplyControlState(ctx->dialog, entry, nullptr);
  InvalidateRect(Window(ctx, entry), nullptr, TRUE);
  return message == UIM_REFRESH ? 1 : 0;
}

// Shows the checked display state without reading or proposing a value, so user input to such a
// control changes nothing here.
INT UI_KindStateOnly(UI_MsgContext* ctx, UINT message, WPARAM, LPARAM lParam, const UI_ControlEntry* entry,
                     const void*) {
  if (!ctx || !entry || !Shows(message, lParam)) return 0;
  ShowStateOnly(ctx, entry);
  return message == UIM_REFRESH ? 1 : 0;
}
