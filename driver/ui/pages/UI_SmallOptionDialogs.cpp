// Small option pages and dialogs (see the header).
#include "driver/ui/pages/UI_SmallOptionDialogs.h"

#include "driver/ui/controls/UI_ChoiceControls.h"
#include "driver/ui/controls/UI_ControlKinds.h"
#include "driver/ui/controls/UI_EditInfo.h"
#include "driver/ui/framework/UI_Dispatch.h"
#include "driver/ui/framework/UI_SystemUtils.h"
#include "driver/ui/pages/UI_PictureControl.h"
#include "driver/ui/pages/UI_PreviewTips.h"
#include "driver/ui/pages/UI_SharedHandlers.h"

// Describes four printer option dialogs as constant tables and routes their window messages to the
// shared dialog framework. A control table ties control ids to the settings they show, to a
// control kind and, where needed, to a special handler; a descriptor joins that table with its row
// count, help pairs and read-only list. Each dialog procedure passes its message with a fixed
// dialog index and kind to Dispatch, which finds the handler for the message and hands both on.
// The edit record of the paper size page is the mutable state shared between rows.
const UI_OptionBinding UI_PreviewBindings[UI_PREVIEW_BINDING_COUNT] = {
    {8, 0},    {262, 0},  {294, 0},  {7, 0},    {18, 0},   {16, 0},   {270, 0},  {1313, 0}, {295, 0},  {264, 0},
    {321, 0},  {296, 0},  {1285, 0}, {297, 0},  {322, 0},  {446, 0},  {320, 0},  {341, 0},  {342, 0},  {343, 0},
    {327, 0},  {328, 0},  {437, 0},  {441, 0},  {5154, 0}, {445, 0},  {1328, 0}, {332, 0},  {458, 0},  {339, 0},
    {1330, 0}, {448, 0},  {449, 0},  {450, 0},  {1296, 0}, {1297, 0}, {1298, 0}, {1299, 0}, {1300, 0}, {1301, 0},
};

namespace {

// A named object rather than a literal, because a control row holds a pointer to its flags; rows
// without flags have null there.
constexpr BYTE kStaysEnabled = UI_CTLF_READONLY_ENABLED;

// A message that maps to no slot returns FALSE, which leaves it to the dialog manager's default
// processing. Otherwise the handler found for the message travels with it to UI_DispatchMessage,
// whose result becomes the dialog procedure's result.
INT_PTR Dispatch(HWND d, UINT m, WPARAM w, LPARAM l, INT index, WORD kind) {
  UI_SlotHandler h = nullptr;
  INT slot = 0;
  if (!UI_MapMessageToSlot(m, w, l, kind, &h, &slot)) return FALSE;
  return UI_DispatchMessage(d, m, w, l, index, kind, h);
}

// ---- Dialog 14: paper size ----
constexpr UI_OptionBinding k267[] = {{267, 3}};
// Single bindings are still arrays, since a row takes a pointer with a count. The second number is
// the flags field, which is 0 throughout the preview list.
constexpr UI_OptionBinding k1283[] = {{1283, 3}};
constexpr UI_OptionBinding k268[] = {{268, 3}};
constexpr UI_OptionBinding k269[] = {{269, 3}};
// Three rows of dialog 14 use this setting: 1756 and the two unit radio buttons.
constexpr UI_OptionBinding k36889[] = {{36889, 3}};
UI_NumberFormat g_sizeFormat{0, 1};
// Both size edits, 1204 and 1010, reach this one record, so a rewrite for a new unit changes them
// together. It must therefore stay non-const and outlive the dialog.
UI_EditInfo g_sizeEdit{UI_EDIT_NUMERIC | UI_EDIT_MEASURE, 5, nullptr, &g_sizeFormat,
                        UI_EDIT_CHECK_KILLACTIVE | UI_EDIT_CHECK_KILLFOCUS | UI_EDIT_CHECK_VALIDATE};
// The edit kind reads its record through a pointer (the unit rewrites it).
UI_EditInfo* const kSizeEdit = &g_sizeEdit;
// Both radio rows point here, and the two ids must match the control ids of those rows.
const UI_UnitRadioData kUnits{2, 1757, 1758};

// Controls that belong to one dimension share its binding: 1204, 1029, 1208 and 1202 all use 268,
// while 1010, 1206, 1209 and 1203 use 269. The row without a control id attaches the 40 preview
// settings to the dialog as a whole.
const UI_ControlEntry kDlg14[] = {
    {1006, 1, k267, UI_KIND_COMBO, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1201, 1, k1283, UI_KIND_CHECK, nullptr, nullptr, 1201, UI_NONE, nullptr},
    {1204, 1, k268, UI_KIND_EDIT, nullptr, &kSizeEdit, UI_NONE, UI_NONE, nullptr},
    {1010, 1, k269, UI_KIND_EDIT, nullptr, &kSizeEdit, UI_NONE, UI_NONE, nullptr},
    {1029, 1, k268, UI_KIND_UPDOWN, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1206, 1, k269, UI_KIND_UPDOWN, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1208, 1, k268, UI_KIND_STATIC, UI_UnitLabelHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1209, 1, k269, UI_KIND_STATIC, UI_UnitLabelHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1202, 1, k268, UI_KIND_STATIC, UI_RangeHintHandler, nullptr, UI_NONE, 9073, nullptr},
    {1203, 1, k269, UI_KIND_STATIC, UI_RangeHintHandler, nullptr, UI_NONE, 9074, nullptr},
    {1199, 0, nullptr, 0, UI_PictureControlHandler, nullptr, UI_NONE, UI_NONE, &kStaysEnabled},
    {1205, 0, nullptr, 0, UI_PictureControlHandler, nullptr, UI_NONE, UI_NONE, &kStaysEnabled},
    {UI_NONE, UI_PREVIEW_BINDING_COUNT, UI_PreviewBindings, 0, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1756, 1, k36889, UI_KIND_STATE_ONLY, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1757, 1, k36889, UI_KIND_STATE_ONLY, UI_UnitRadioHandler, &kUnits, UI_NONE, UI_NONE, nullptr},
    {1758, 1, k36889, UI_KIND_STATE_ONLY, UI_UnitRadioHandler, &kUnits, UI_NONE, UI_NONE, nullptr},
};
// Ends with a zero pair, because the descriptor passes no length for it.
constexpr UI_HelpPair kDlg14Help[] = {{1201, 9072}, {1202, 9073}, {1203, 9074}, {1757, 9207}, {1758, 9208}, {0, 0}};
// UI_NONE ends this list, so it cannot be used as an entry.
constexpr INT kDlg14ReadOnly[] = {1200, UI_NONE};

// ---- Dialog 10: source options ----
constexpr UI_OptionBinding k1313[] = {{1313, 3}};
constexpr UI_OptionBinding k441[] = {{441, 3}};
constexpr UI_OptionBinding k389[] = {{389, 3}};
// Shared by two dialogs: row 2711 of dialog 10 and row 3464 of dialog 40.
constexpr UI_OptionBinding k388[] = {{388, 3}};
constexpr BYTE kPictureFlags = UI_CTLF_READONLY_ENABLED;
// Check box 1211 and note 1619 share setting 1313, so both depend on the same value.
const UI_ControlEntry kDlg10[] = {
    {1211, 1, k1313, UI_KIND_CHECK, nullptr, nullptr, 1211, UI_NONE, nullptr},
    {1213, 1, k441, UI_KIND_COMBO, nullptr, nullptr, 1214, UI_NONE, nullptr},
    {1210, 1, k389, UI_KIND_COMBO, nullptr, nullptr, 1209, UI_NONE, nullptr},
    {1212, 0, nullptr, 0, UI_PreviewTipsHandler, nullptr, UI_NONE, UI_NONE, &kPictureFlags},
    {UI_NONE, UI_PREVIEW_BINDING_COUNT, UI_PreviewBindings, 0, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {2711, 1, k388, UI_KIND_COMBO, nullptr, nullptr, 2710, UI_NONE, nullptr},
    {1619, 1, k1313, UI_KIND_ENTRY_NOTE, nullptr, nullptr, UI_NONE, UI_NONE, &kPictureFlags},
    {3838, 0, nullptr, UI_KIND_STATIC, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
};
constexpr UI_HelpPair kDlg10Help[] = {{1211, 9084}, {1213, 9085}, {1210, 9086}, {2711, 9087}, {0, 0}};

// ---- Dialogs 40 and 41: the two trays ----
constexpr UI_OptionBinding k438[] = {{438, 3}};
constexpr UI_OptionBinding k1350[] = {{1350, 3}};
constexpr UI_OptionBinding k453[] = {{453, 3}};
// Combo 3462 and picture 3465 share setting 438, while picture 3499 depends on 1350, which no
// combo of this dialog edits.
const UI_ControlEntry kDlg40[] = {
    {3464, 1, k388, UI_KIND_COMBO, nullptr, nullptr, 3463, UI_NONE, nullptr},
    {3462, 1, k438, UI_KIND_COMBO, nullptr, nullptr, 3461, UI_NONE, nullptr},
    {3465, 1, k438, UI_KIND_PICTURE, nullptr, nullptr, UI_NONE, UI_NONE, &kPictureFlags},
    {3499, 1, k1350, UI_KIND_PICTURE, nullptr, nullptr, UI_NONE, UI_NONE, &kPictureFlags},
};
constexpr UI_HelpPair kDlg40Help[] = {{3464, 9082}, {3462, 9083}, {0, 0}};
const UI_ControlEntry kDlg41[] = {
    {3492, 1, k453, UI_KIND_COMBO, nullptr, nullptr, 3491, UI_NONE, nullptr},
};
constexpr UI_HelpPair kDlg41Help[] = {{3492, 9141}, {0, 0}};

}  // namespace

// The row count is typed by hand and has to follow the table: kDlg14 has 16 rows, so a new row
// there needs 17 here.
const UI_DialogDesc UI_Dlg14Desc{kDlg14, 16, 1730, kDlg14Help, kDlg14ReadOnly};
const UI_DialogDesc UI_Dlg10Desc{kDlg10, 8, 1600, kDlg10Help, nullptr};
const UI_DialogDesc UI_Dlg40Desc{kDlg40, 4, 0, kDlg40Help, nullptr};
const UI_DialogDesc UI_Dlg41Desc{kDlg41, 1, 0, kDlg41Help, nullptr};

// The right-to-left layout is applied before the framework sees WM_INITDIALOG, so initialisation
// already works on the final layout.
INT_PTR CALLBACK UI_Dlg14Proc(HWND d, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_INITDIALOG && UI_IsRtlUiLanguage()) UI_ApplyRtlLayout(d);
  return Dispatch(d, m, w, l, 14, UI_DLGKIND_SHEET_PAGE);
}
INT_PTR CALLBACK UI_Dlg10Proc(HWND d, UINT m, WPARAM w, LPARAM l) { return Dispatch(d, m, w, l, 10, UI_DLGKIND_MODAL); }
INT_PTR CALLBACK UI_Dlg40Proc(HWND d, UINT m, WPARAM w, LPARAM l) { return Dispatch(d, m, w, l, 40, UI_DLGKIND_MODAL); }
INT_PTR CALLBACK UI_Dlg41Proc(HWND d, UINT m, WPARAM w, LPARAM l) { return Dispatch(d, m, w, l, 41, UI_DLGKIND_MODAL); }
