// The edge and shift page (see the header).
#include "driver/ui/pages/UI_EdgeShiftPage.h"

#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "driver/common/item_OptionList.h"
#include "driver/ui/controls/UI_ChoiceControls.h"
#include "driver/ui/controls/UI_ControlKinds.h"
#include "driver/ui/controls/UI_ControlState.h"
#include "driver/ui/controls/UI_EditInfo.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "driver/ui/framework/UI_Dispatch.h"
#include "driver/ui/framework/UI_SystemUtils.h"
#include "driver/ui/pages/UI_SharedHandlers.h"
#include "platform/commctrl.h"

namespace {

constexpr INT kEdgeCombo = 1648;
// Shown and hidden together by ShiftGroupHandler. 2782 and 2785 also have entries of their own in
// kControls, which is why the order of that table matters.
constexpr INT kShiftGroup[] = {2781, 2782, 2785, 2784, 2771, 2772};

// PSN_SETACTIVE is a negative number, hence the cast before it is compared with the unsigned code.
bool Activation(UINT m, LPARAM l) { return m == WM_NOTIFY && UI_NotifyCode(m, l) == static_cast<UINT>(PSN_SETACTIVE); }

// The dialog-wide entry: the shift group follows the shift switch.
INT ShiftGroupHandler(UI_MsgContext* c, UINT m, WPARAM, LPARAM l, const UI_ControlEntry*, const void*) {
  // Runs when the page becomes active, and on a refresh only if 459 is among the changed settings;
  // other refreshes leave the group as it is.
  if (!Activation(m, l) && !(m == UIM_REFRESH && UI_CtxIsChangedId(c, 459))) return 0;
  INT on = 0;
  if (!UI_CtxReadSetting(c, 459, &on)) return 0;
  for (INT id : kShiftGroup) {
    HWND w = GetDlgItem(UI_CtxGetHwnd(c), id);
    // Hiding alone is not enough, since a keyboard mnemonic can still reach a hidden control that
    // is enabled. Any value other than 1 counts as off.
    EnableWindow(w, on == 1);
    ShowWindow(w, on == 1 ? SW_SHOW : SW_HIDE);
  }
  return 0;
}

// The edge pictures: an icon of the resource file on the static control.
INT EdgeIconHandler(UI_MsgContext* c, UINT m, WPARAM, LPARAM l, const UI_ControlEntry* e, const void*) {
  // Reacts to every refresh without asking which setting changed, because the picture depends on
  // 437 as well as on 382, the only setting its entry is bound to.
  if (!Activation(m, l) && m != UIM_REFRESH) return 0;
  INT edge = 0, variant = 0;
  if (!UI_CtxReadSetting(c, 382, &edge) || !UI_CtxReadSetting(c, 437, &variant)) return 0;
  const OptionList* list = UI_CtxFindOptionList(c, 382);
  // A missing option list becomes -1, which is refused below, so the control keeps its present
  // picture. The same happens when UI_EdgeIconId reports 1.
  const INT entries = list ? optlist_GetCount(const_cast<OptionList*>(list)) : -1;
  WORD icon = 0;
  if (entries < 0 || UI_EdgeIconId(e->controlId, edge, variant, entries, &icon) != 0) return 0;
  HICON h = static_cast<HICON>(LoadImageW(UI_GetResourceModule(), MAKEINTRESOURCEW(icon), IMAGE_ICON, 0, 0, 0));
  if (h) SendDlgItemMessageW(UI_CtxGetHwnd(c), e->controlId, STM_SETICON, reinterpret_cast<WPARAM>(h), 0);
  return 0;
}

constexpr UI_OptionBinding k382[] = {{382, 3}};
constexpr UI_OptionBinding k459[] = {{459, 3}};
constexpr UI_OptionBinding k460[] = {{460, 3}};
constexpr UI_OptionBinding k461[] = {{461, 3}};
constexpr UI_OptionBinding k36890[] = {{36890, 3}};
UI_NumberFormat g_shiftFormat{1, 0};
// One record serves both shift fields, 2774 and 2778, so a change to it or to g_shiftFormat
// affects both.
UI_EditInfo g_shiftEdit{UI_EDIT_NUMERIC | UI_EDIT_SIGNED | UI_EDIT_FIXED | UI_EDIT_MEASURE, 5, nullptr, &g_shiftFormat,
                        UI_EDIT_CHECK_KILLACTIVE | UI_EDIT_CHECK_KILLFOCUS | UI_EDIT_CHECK_VALIDATE};
// The edit entries in kControls carry the address of this pointer, not of the record itself, so
// their data has one more level of indirection than that of the radio entries.
UI_EditInfo* const kShiftEdit = &g_shiftEdit;
constexpr INT kSwitch[] = {2787, 2786};
const UI_RadioInfo kSwitchGroup{2, kSwitch};
// The two controls named here are the ones whose entries use UI_UnitRadioHandler; ids changed here
// must change there too.
const UI_UnitRadioData kUnits{2, 2782, 2785};

// The paired rows for 460 and 461 give both shift directions the same set of controls: hint,
// field, up-down and unit label. Controls that show the same setting share one binding, as the
// combo and both pictures do with 382.
const UI_ControlEntry kControls[] = {
    {kEdgeCombo, 1, k382, UI_KIND_COMBO, nullptr, nullptr, 1647, UI_NONE, nullptr},
    {1645, 1, k382, 0, EdgeIconHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1646, 1, k382, 0, EdgeIconHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1651, 0, nullptr, UI_KIND_STATIC, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1653, 0, nullptr, UI_KIND_STATIC, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {2787, 1, k459, UI_KIND_RADIO, nullptr, &kSwitchGroup, UI_NONE, UI_NONE, nullptr},
    {2786, 1, k459, UI_KIND_RADIO, nullptr, &kSwitchGroup, UI_NONE, UI_NONE, nullptr},
    {2782, 1, k36890, UI_KIND_STATE_ONLY, UI_UnitRadioHandler, &kUnits, UI_NONE, UI_NONE, nullptr},
    {2785, 1, k36890, UI_KIND_STATE_ONLY, UI_UnitRadioHandler, &kUnits, UI_NONE, UI_NONE, nullptr},
    {2773, 1, k460, UI_KIND_STATIC, UI_RangeHintHandler, nullptr, UI_NONE, 9139, nullptr},
    {2777, 1, k461, UI_KIND_STATIC, UI_RangeHintHandler, nullptr, UI_NONE, 9140, nullptr},
    {2774, 1, k460, UI_KIND_EDIT, nullptr, &kShiftEdit, UI_NONE, UI_NONE, nullptr},
    {2778, 1, k461, UI_KIND_EDIT, nullptr, &kShiftEdit, UI_NONE, UI_NONE, nullptr},
    {2775, 1, k460, UI_KIND_UPDOWN, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {2779, 1, k461, UI_KIND_UPDOWN, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {2776, 1, k460, UI_KIND_STATIC, UI_UnitLabelHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {2780, 1, k461, UI_KIND_STATIC, UI_UnitLabelHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    // Last, so that no control's own default shows a control of the group again.
    {UI_NONE, 0, nullptr, 0, ShiftGroupHandler, nullptr, UI_NONE, UI_NONE, nullptr},
};
// The pair of zeros ends the list and has to stay last.
constexpr UI_HelpPair kHelp[] = {{1648, 9138}, {2782, 9207}, {2785, 9208}, {2773, 9139}, {2777, 9140},
                                 {1645, 0}, {1646, 0}, {1649, 0}, {1647, 0}, {1092, 0}, {1091, 0}, {1090, 0},
                                 {1341, 0}, {2787, 0}, {2786, 0}, {2781, 0}, {2784, 0}, {2771, 0}, {2774, 0},
                                 {2775, 0}, {2776, 0}, {2772, 0}, {2778, 0}, {2779, 0}, {2780, 0}, {0, 0}};

}  // namespace

// The 18 counts the entries of kControls, including the dialog-wide one at the end; were it left
// too low, that last entry would be the one cut off.
const UI_DialogDesc UI_EdgeShiftDesc{kControls, 18, 8040, kHelp, nullptr};

INT UI_EdgeIconId(INT controlId, INT edge, INT variant, INT entries, WORD* icon) {
  // Rows: the edge value 0-4. Columns of 1645: 437 = 0 or 1, 2 or 3; of 1646: 437 = 0 or 2, 1 or 3.
  static const WORD front[5][2] = {{893, 1003}, {875, 1001}, {896, 1004}, {890, 1002}, {887, 1005}};
  // The variant works as two separate bits: bit 1 picks the column for 1645 and bit 0 the one for
  // 1646. Edge 1 with variant 2 gives front icon 1001 and back icon 897; variant 3 gives 1001 and
  // 898.
  static const WORD back[5][2] = {{891, 892}, {897, 898}, {894, 895}, {888, 889}, {885, 886}};
  // The list can be shorter than the table: with 3 entries, edge 3 is refused although a row
  // exists. On each return of 1, *icon is not written.
  if (!icon || edge < 0 || edge > 4 || edge >= entries) return 1;
  if (controlId == 1645) *icon = front[edge][(variant & 2) ? 1 : 0];
  else if (controlId == 1646) *icon = back[edge][(variant & 1) ? 1 : 0];
  else return 1;
  return 0;
}

INT_PTR CALLBACK UI_EdgeShiftDlgProc(HWND d, UINT m, WPARAM w, LPARAM l) {
  UI_SlotHandler h = nullptr;
  INT slot = 0;
  // A message without a slot returns FALSE, which leaves it to the system's dialog handling; the
  // rest run through the entries of UI_EdgeShiftDesc under dialog number 29.
  if (!UI_MapMessageToSlot(m, w, l, UI_DLGKIND_SHEET_PAGE, &h, &slot)) return FALSE;
  return UI_DispatchMessage(d, m, w, l, 29, UI_DLGKIND_SHEET_PAGE, h);
}
