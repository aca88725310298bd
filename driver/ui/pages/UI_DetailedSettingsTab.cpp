// Document tab 4, the detailed settings (see the header).
#include "driver/ui/pages/UI_DetailedSettingsTab.h"

#include <cstring>
#include <string>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "driver/ui/UI_Values.h"
#include "driver/ui/controls/UI_CommandButton.h"
#include "driver/ui/controls/UI_ControlKinds.h"
#include "driver/ui/controls/UI_ControlState.h"
#include "driver/ui/controls/UI_EditInfo.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "driver/ui/framework/UI_Dispatch.h"
#include "driver/ui/framework/UI_SystemUtils.h"
#include "driver/ui/pages/UI_DriverInfoDialog.h"
#include "platform/commctrl.h"
#include "platform/wininfo.h"

namespace {

// Runs a tab where one list selects a setting and one combo edits whichever setting is selected.
// UI_Tab4DlgProc dispatches through kControls; ListHandler and ValueHandler both start from the
// list's current binding, the first adjusting the controls that depend on it and the second
// rebinding the combo. The scale field for setting 11 is shown only while 1324 is selected, and
// ScaleHandler adds its own range check before the default one. The tab is registered when the
// library loads.
constexpr INT kIndex = 13;
constexpr INT kList = 3300;
constexpr INT kValue = 3303;
constexpr INT kValueLabel = 3304;
constexpr INT kScale = 1010;
// Compared for equality with the message's key flags, so exactly these four must be down and no
// other.
constexpr WPARAM kAllKeys = MK_LBUTTON | MK_RBUTTON | MK_SHIFT | MK_CONTROL;
// Stands in for 1854 in the value combo and is the last entry of kListSettings.
constexpr WORD kPseudo = 36914;

bool Activation(UINT m, LPARAM l) { return m == WM_NOTIFY && UI_NotifyCode(m, l) == static_cast<UINT>(PSN_SETACTIVE); }
bool ActivationOrRefresh(UINT m, LPARAM l) { return Activation(m, l) || m == UIM_REFRESH; }

// The setting selected in the list: the option of its current binding.
WORD Selected(HWND dialog) {
  const UI_ControlEntry* list = UI_FindControl(dialog, kIndex, kList);
  // A missing list or an empty selection gives 0, which callers treat as nothing selected.
  const UI_OptSlot* slot = list ? UI_CtlGetCurrentOptSlot(dialog, list) : nullptr;
  return slot ? UI_OptSlotGetOptionId(slot) : 0;
}

void ShowState(HWND dialog, INT id, SHORT state) { UI_ShowControlState(GetDlgItem(dialog, id), state); }

// Adjusts the controls that depend on the selected setting. 1324 is read only when it is selected,
// because UI_Tab4ScaleState ignores the value otherwise; if that read fails, the controls keep
// their earlier states.
void SyncScale(UI_MsgContext* c) {
  HWND d = UI_CtxGetHwnd(c);
  const WORD selected = Selected(d);
  INT on = 0;
  if (selected == 1324 && !UI_CtxReadSetting(c, 1324, &on)) return;
  const SHORT s = UI_Tab4ScaleState(selected, on, UI_CtxGetEditable(c) != 0);
  // The state of option 11 covers the controls bound to it, the field and its up-down. 3305 and
  // 1185 have no row in the table, so they are set by hand.
  UI_SetOptionDisplayState(d, 11, s);
  ShowState(d, 3305, s);
  ShowState(d, 1185, s);
  ShowState(d, 3302, selected == 1321 ? 0 : 6);
  ShowState(d, 3309, selected == 1854 ? 6 : 0);
}

INT ListHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  HWND dialog = UI_CtxGetHwnd(c);
  if (ActivationOrRefresh(m, l)) {
    UI_SheetState* s = UI_GetState(dialog);
    // Setting 1321 is hidden unless the sheet's feature flag is set. This comes before the default
    // handler, so that handler already finds the new state.
    UI_SetOptionDisplayState(dialog, 1321, s && s->featureFlag != 0 ? 0 : 6);
  }
  // A double click edits the setting in place: only in an editable sheet.
  if (m == WM_COMMAND && HIWORD(w) == LBN_DBLCLK && !UI_CtxGetEditable(c)) return 0;
  const INT r = UI_CtxCallDefault(c, m, w, l, e, d);
  // Runs after the default handler, so it reads the selection that handler has left.
  if (ActivationOrRefresh(m, l)) SyncScale(c);
  return r;
}

// Rebinds the combo to the selected setting on activation or refresh and passes other messages
// straight on. It ends in one of three ways: a usable combo, a disabled one in a read-only sheet,
// or an emptied one with an explanatory label when the selection has no binding here.
INT ValueHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  if (!ActivationOrRefresh(m, l)) return UI_CtxCallDefault(c, m, w, l, e, d);
  HWND dialog = UI_CtxGetHwnd(c);
  WORD selected = Selected(dialog);
  if (selected == 1854) selected = kPseudo;
  INT position = 0;
  // Selecting 1324 gives position 2, its place in kListSettings; 1854, mapped to the pseudo entry,
  // gives 31, the last.
  const bool settable = selected != 0 && UI_CtlFindOption(e, selected, &position);
  // The binding is changed before the default handler runs, as that handler works on the current
  // one.
  if (settable) UI_CtlSetCurrentIndex(dialog, e, position);
  for (INT id : {kValue, kValueLabel}) {
    EnableWindow(GetDlgItem(dialog, id), settable);
    ShowWindow(GetDlgItem(dialog, id), settable ? SW_SHOW : SW_HIDE);
  }
  const INT r = UI_CtxCallDefault(c, m, w, l, e, d);
  // Without a binding, the contents left from the previous setting are cleared, and the two
  // controls hidden above are shown again, disabled, with the label giving the reason.
  if (!settable) {
    SendDlgItemMessageW(dialog, kValue, CB_RESETCONTENT, 0, 0);
    WCHAR text[128] = {};
    res_LoadString(UI_IDS_TAB4_UNSETTABLE, text, 128);
    SetDlgItemTextW(dialog, kValueLabel, text);
    for (INT id : {kValue, kValueLabel}) {
      ShowWindow(GetDlgItem(dialog, id), SW_SHOW);
      EnableWindow(GetDlgItem(dialog, id), FALSE);
    }
  } else if (!UI_CtxGetEditable(c) && selected != kPseudo) {
    // Comes after the default handler so that its work cannot enable the combo again in a
    // read-only sheet.
    for (INT id : {kValue, kValueLabel}) EnableWindow(GetDlgItem(dialog, id), FALSE);
  }
  return r;
}

// The field's text as a number, when it is one (at most 5 characters).
bool TypedNumber(HWND dialog, INT* value) {
  // Room for five characters and the terminator, the same limit as g_scaleEdit.
  WCHAR text[6] = {};
  GetDlgItemTextW(dialog, kScale, text, 6);
  char narrow[8] = {};
  for (INT i = 0; i < 6 && text[i]; ++i) {
    // Characters beyond ASCII are refused before the cast to char, which could turn them into
    // something else.
    if (text[i] > 0x7F) return false;
    narrow[i] = static_cast<char>(text[i]);
  }
  return UI_ParseInt32(narrow, value) != FALSE;
}

// A stored dmScale outside the field's range: the text equals the stored
// value, which the range no longer allows.
bool StoredOutOfRange(UI_MsgContext* c, const UI_ControlEntry* e, INT* minimum, INT* maximum) {
  // The tests run from left to right, so both limits are filled whenever the result is true. If
  // the range were 25 to 400, a stored and typed 500 would give true, while a typed 450 over a
  // stored 500 gives false and is left to the default check.
  INT typed = 0, current = 0;
  return TypedNumber(UI_CtxGetHwnd(c), &typed) && UI_CtxReadSetting(c, 11, &current) && typed == current &&
         UI_CtlGetRange(c, e, minimum, maximum) && (typed < *minimum || typed > *maximum);
}

// Catches a stored value that is out of range when the page or the field is being left; other
// input goes to the default handler.
INT ScaleHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  HWND dialog = UI_CtxGetHwnd(c);
  INT minimum = 0, maximum = 0;
  if (m == WM_NOTIFY && UI_NotifyCode(m, l) == static_cast<UINT>(PSN_KILLACTIVE) &&
      GetFocus() == GetDlgItem(dialog, kScale) && StoredOutOfRange(c, e, &minimum, &maximum)) {
    // Moving the focus off the field makes it send EN_KILLFOCUS, so the branch below shows the
    // message. Returning 1 ends this notification without the default handler.
    SetFocus(GetDlgItem(dialog, 1185));
    return 1;
  }
  if (m == WM_COMMAND && HIWORD(w) == EN_KILLFOCUS && StoredOutOfRange(c, e, &minimum, &maximum)) {
    WCHAR format[256] = {}, low[16] = {}, high[16] = {}, text[512] = {};
    LPCWSTR name = u"";
    OptionList* list = UI_CtxFindOptionList(c, 11);
    if (list && UI_OptionListName(list)) name = UI_OptionListName(list);
    // If the format text cannot be loaded, the message is skipped, but the focus still returns to
    // the field.
    if (res_LoadString(UI_IDS_RANGE_MESSAGE, format, 256) > 0) {
      // The limits are turned into text first because they are handed to the message as strings,
      // like the name.
      wsprintfW(low, u"%ld", minimum);
      wsprintfW(high, u"%ld", maximum);
      fmt_FormatMessage(text, 512, format, name, static_cast<LPCWSTR>(low), static_cast<LPCWSTR>(high));
      UI_MessageBoxRes(dialog, 265, nullptr, MB_ICONWARNING | MB_OK, -3, text);
    }
    SetFocus(GetDlgItem(dialog, kScale));
    return 1;
  }
  const INT r = UI_CtxCallDefault(c, m, w, l, e, d);
  if (ActivationOrRefresh(m, l) && !UI_CtxGetEditable(c)) {
    SHORT state = 0;
    UI_ApplyControlState(dialog, e, &state);
  }
  return r;
}

INT SampleButton(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  // The sheet is marked as edited only when the button itself has the focus, and before the
  // default handler carries out the button's action.
  if (m == WM_COMMAND && GetFocus() == GetDlgItem(UI_CtxGetHwnd(c), e->controlId)) {
    if (UI_SheetState* s = UI_GetState(UI_CtxGetHwnd(c))) s->edited = 1;
  }
  return UI_CtxCallDefault(c, m, w, l, e, d);
}

INT RestoreHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  if (m != WM_COMMAND) return 0;
  // The defaults are restored first; the resolution is then matched to them, and only when the
  // context's aux value is 1.
  const INT r = UI_CtxCallDefault(c, m, w, l, e, d);
  DrvDevmode* dm = nullptr;
  DrvPrinterData* pd = nullptr;
  UI_SheetState* s = UI_GetState(UI_CtxGetHwnd(c));
  if (UI_CtxGetAux(c) == 1 && s && UI_CtxGetSettings(c, &dm, &pd)) UI_SyncResolutionWithMode(s->capabilities, dm, pd, 443);
  return r;
}

// ---- Control table ----
constexpr UI_OptionBinding k1334[] = {{1334, 3}};
constexpr UI_OptionBinding k1320[] = {{1320, 3}};
constexpr UI_OptionBinding k458[] = {{458, 3}};
constexpr UI_OptionBinding k456[] = {{456, 3}};
constexpr UI_OptionBinding k11[] = {{11, 3}};
// The list, the value combo and 3310 share this table, so a position means the same setting in all
// three. A new setting needs kListCount raised too.
constexpr UI_OptionBinding kListSettings[] = {
    {457, 3},  {1332, 3}, {1324, 3}, {1333, 3}, {440, 3},  {1321, 3}, {1331, 3}, {1349, 3}, {1336, 3}, {1344, 3},
    {8206, 3}, {1854, 3}, {1345, 3}, {1318, 3}, {1316, 3}, {455, 3},  {454, 3},  {1293, 3}, {1294, 3}, {1284, 3},
    {1302, 3}, {330, 3},  {1319, 3}, {443, 3},  {345, 3},  {1325, 3}, {386, 3},  {464, 3},  {1861, 3}, {1348, 3},
    {1355, 3}, {kPseudo, 0}};
// Counts the 31 settings plus the pseudo entry; a larger number would let the controls read past
// the table.
constexpr INT kListCount = 32;
const UI_ListInfo kListInfo{2, 3, 150, 0, nullptr, nullptr, nullptr, nullptr};
const UI_ListInfo kValueInfo{1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
UI_NumberFormat g_scaleFormat{0, 0};
UI_EditInfo g_scaleEdit{UI_EDIT_NUMERIC, 5, nullptr, &g_scaleFormat,
                        UI_EDIT_CHECK_KILLACTIVE | UI_EDIT_CHECK_KILLFOCUS | UI_EDIT_CHECK_VALIDATE};
// The scale row passes the address of this pointer, not of the edit data itself, so the extra
// level of indirection has to stay.
UI_EditInfo* const kScaleEdit = &g_scaleEdit;
const UI_SubDialogPage kInfoPage[] = {{510, UI_InfoDlgProc, 8, UI_NONE, 0}};
const UI_SubDialogAction kInfoAction{kInfoPage, 0, 36900};
const UI_ButtonAction kOpenInfo{UI_ACTION_SUBDIALOG, &kInfoAction};
const UI_ButtonAction kRestore{UI_ACTION_DEFAULTS, nullptr};
constexpr UI_OptionBinding k36900[] = {{36900, 3}};
constexpr BYTE kStaysEnabled = UI_CTLF_READONLY_ENABLED;

// kScale and 1760 both bind option 11, so the field and its up-down edit the same value.
const UI_ControlEntry kControls[] = {
    {3290, 1, k1334, UI_KIND_CHECK, nullptr, nullptr, 3290, UI_NONE, nullptr},
    {1044, 1, k1320, UI_KIND_CHECK, nullptr, nullptr, 1044, UI_NONE, nullptr},
    {3295, 1, k458, UI_KIND_COMBO, nullptr, nullptr, 3291, UI_NONE, nullptr},
    {3297, 1, k456, UI_KIND_COMBO, nullptr, nullptr, 3296, UI_NONE, nullptr},
    {kList, kListCount, kListSettings, UI_KIND_LIST, ListHandler, &kListInfo, UI_NONE, UI_NONE, &kStaysEnabled},
    {kValue, kListCount, kListSettings, UI_KIND_COMBO, ValueHandler, &kValueInfo, kValueLabel, UI_NONE, nullptr},
    {3310, kListCount, kListSettings, UI_KIND_ENTRY_NOTE, nullptr, nullptr, UI_NONE, UI_NONE, &kStaysEnabled},
    {kScale, 1, k11, UI_KIND_EDIT, ScaleHandler, &kScaleEdit, UI_NONE, UI_NONE, nullptr},
    {1760, 1, k11, UI_KIND_UPDOWN, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {3311, 0, nullptr, UI_KIND_BUTTON, nullptr, nullptr, UI_NONE, UI_NONE, &kStaysEnabled},
    {3312, 1, k36900, UI_KIND_BUTTON, SampleButton, &kOpenInfo, 3312, UI_NONE, &kStaysEnabled},
    {1090, 0, nullptr, UI_KIND_BUTTON, RestoreHandler, &kRestore, UI_NONE, UI_NONE, nullptr},
};
constexpr UI_HelpPair kHelp[] = {{3290, 9024}, {1044, 9025}, {3295, 9026}, {3297, 9029}, {3303, 9030}, {3312, 9031},
                                 {3291, 0},    {3292, 0},    {3293, 0},    {3294, 0},    {3296, 0},    {3298, 0},
                                 {3299, 0},    {3300, 0},    {3301, 0},    {3304, 0},    {3305, 0},    {1010, 0},
                                 {1760, 0},    {1185, 0},    {3302, 0},    {3308, 0},    {3311, 0},    {1090, 0},
                                 {0, 0}};
// The 12 is the row count of kControls and must change with it.
constexpr UI_DialogDesc kDesc{kControls, 12, 1300, kHelp, nullptr};
const UI_DialogRef kDialogs[] = {{8, &UI_InfoDesc, nullptr}};
constexpr UI_PageEntry kPage{504, UI_Tab4DlgProc, UI_NONE, 0, kDialogs, 1};

// Only the address of UI_DocTab4Ref is taken here, so its later definition does no harm. The node
// must outlive its registration, hence the static storage.
UI_DialogRegistration g_tab{&UI_DocTab4Ref, nullptr};
// The tab is known to the registry from the library's load on.
[[maybe_unused]] const bool g_registered = UI_RegisterDialog(&g_tab) != FALSE;

}  // namespace

const UI_DialogRef UI_DocTab4Ref{UI_DLG_DOC_TAB13, &kDesc, &kPage};

BOOL UI_DocTab4Register() { return UI_RegisterDialog(&g_tab); }
void UI_DocTab4Unregister() { UI_UnregisterDialog(&g_tab); }

// Selected 1324 with value 1 gives 0 when changes are allowed and 1 when they are not; selected
// 1321 gives 6 whatever the value.
SHORT UI_Tab4ScaleState(WORD selected, INT value1324, BOOL changesAllowed) {
  if (selected != 1324) return 6;
  return value1324 == 0 || !changesAllowed ? 1 : 0;
}

INT_PTR CALLBACK UI_Tab4DlgProc(HWND d, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_INITDIALOG) {
    // Clearing the style bit before dispatch keeps both controls hidden when the dialog first
    // appears; 3313 can be shown later by the double click below.
    for (INT id : {3311, 3313})
      if (HWND c = GetDlgItem(d, id))
        SetWindowLongPtrW(c, GWL_STYLE, GetWindowLongPtrW(c, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_VISIBLE));
  } else if (m == WM_LBUTTONDBLCLK && w == kAllKeys) {
    HWND hidden = GetDlgItem(d, 3313);
    RECT r{};
    GetWindowRect(hidden, &r);
    // The window rectangle is in screen coordinates, while the mouse position is relative to the
    // dialog, so both corners are converted before the hit test.
    MapWindowPoints(nullptr, d, reinterpret_cast<POINT*>(&r), 2);
    // The casts to SHORT keep negative coordinates negative: 0xFFFF becomes -1, not 65535.
    const POINT p{static_cast<SHORT>(LOWORD(l)), static_cast<SHORT>(HIWORD(l))};
    if (hidden && PtInRect(&r, p)) {
      // Changing the style bit alone paints nothing, so the control is redrawn at once.
      SetWindowLongPtrW(hidden, GWL_STYLE, GetWindowLongPtrW(hidden, GWL_STYLE) | WS_VISIBLE);
      RedrawWindow(hidden, nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
    }
  }
  UI_SlotHandler h = nullptr;
  INT slot = 0;
  // A message without a slot returns FALSE, which leaves it to the dialog manager.
  if (!UI_MapMessageToSlot(m, w, l, UI_DLGKIND_TAB, &h, &slot)) return FALSE;
  return UI_DispatchMessage(d, m, w, l, kIndex, UI_DLGKIND_TAB, h);
}
