// Document tab 2, the paper source (see the header).
#include "driver/ui/pages/UI_PaperSourceTab.h"

#include <cstring>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "driver/common/item_OptionList.h"
#include "driver/ui/controls/UI_CommandButton.h"
#include "driver/ui/controls/UI_ControlKinds.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "driver/ui/framework/UI_Dispatch.h"
#include "driver/ui/framework/UI_SystemUtils.h"
#include "driver/ui/pages/UI_BasicSettingsTab.h"
#include "driver/ui/pages/UI_PictureControl.h"
#include "driver/ui/pages/UI_PreviewTips.h"
#include "driver/ui/pages/UI_SmallOptionDialogs.h"
#include "platform/commctrl.h"
#include "platform/wininfo.h"

namespace {

constexpr INT kIndex = 2;
constexpr INT kSource = 1016;
// Shown for source 4, hidden for the others; the second list the other way.
constexpr INT kTray4Controls[] = {3467, 3497, 3465};
constexpr INT kOtherControls[] = {3494, 3498, 3499};

// A hidden control can still answer its keyboard shortcut, so it is disabled as well.
void Show(HWND dialog, INT id, bool on) {
  HWND w = GetDlgItem(dialog, id);
  EnableWindow(w, on);
  ShowWindow(w, on ? SW_SHOW : SW_HIDE);
}

// Runs for every message the source list's entry receives, not just a selection, so the two sets
// of controls also match the setting when the page is first filled. Without settings the
// visibility stays as it was and the default handling still runs.
INT SourceHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  DrvDevmode* dm = nullptr;
  DrvPrinterData* pd = nullptr;
  if (UI_CtxGetSettings(c, &dm, &pd)) {
    const bool tray4 = dm_GetEffectiveValue(dm, pd, 265) == 4;
    HWND dialog = UI_CtxGetHwnd(c);
    for (INT id : kTray4Controls) Show(dialog, id, tray4);
    for (INT id : kOtherControls) Show(dialog, id, !tray4);
  }
  return UI_CtxCallDefault(c, m, w, l, e, d);
}

// The offer comes before the default handling, which carries out the button's sub-dialog action.
// Its result is ignored, so the action goes ahead even when the user declines the change of
// source.
INT Source4Button(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  if (m == WM_COMMAND) UI_OfferSource(c, e, 265, kSource, 4, 5189);
  return UI_CtxCallDefault(c, m, w, l, e, d);
}

INT Source7Button(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  // Works as for source 4, with value 7 and its own question text.
  if (m == WM_COMMAND) UI_OfferSource(c, e, 265, kSource, 7, 5190);
  return UI_CtxCallDefault(c, m, w, l, e, d);
}

// ---- Control table ----
constexpr UI_OptionBinding k265[] = {{265, 3}};
constexpr UI_OptionBinding k36898[] = {{36898, 3}};
constexpr UI_OptionBinding k36899[] = {{36899, 3}};
constexpr UI_OptionBinding k36882[] = {{36882, 3}};
constexpr UI_OptionBinding k18[] = {{18, 3}};
constexpr UI_OptionBinding k388[] = {{388, 3}};
constexpr UI_OptionBinding k453[] = {{453, 3}};
constexpr UI_OptionBinding k438[] = {{438, 3}};
constexpr UI_OptionBinding k1350[] = {{1350, 3}};
constexpr UI_OptionBinding k36878[] = {{36878, 3}};
constexpr UI_OptionBinding k36897[] = {{36897, 3}};
const UI_ListInfo kSourceList{1, 0, 0, UI_LIST_STATE_ICONS, nullptr, nullptr, nullptr, nullptr};
// Each button reaches its dialog through three records: the page with its dialog procedure, the
// sub-dialog action with the page count and the button's setting, and the button action that the
// control table points to.
const UI_SubDialogPage kDlg40[] = {{3460, UI_Dlg40Proc, 40, UI_NONE, 0}};
const UI_SubDialogPage kDlg41[] = {{3490, UI_Dlg41Proc, 41, UI_NONE, 0}};
const UI_SubDialogPage kDlg10[] = {{509, UI_Dlg10Proc, 10, UI_NONE, 0}};
const UI_SubDialogAction kOpen40{kDlg40, 1, 36898};
const UI_SubDialogAction kOpen41{kDlg41, 1, 36899};
const UI_SubDialogAction kOpen10{kDlg10, 1, 36882};
const UI_ButtonAction kButton40{UI_ACTION_SUBDIALOG, &kOpen40};
const UI_ButtonAction kButton41{UI_ACTION_SUBDIALOG, &kOpen41};
const UI_ButtonAction kButton10{UI_ACTION_SUBDIALOG, &kOpen10};
// The table holds pointers to the flag bytes, so the flags need named objects with static
// lifetime.
constexpr BYTE kStaysEnabled = UI_CTLF_READONLY_ENABLED;
constexpr BYTE kLabelFollows = UI_CTLF_LABEL_FOLLOWS;

// Pictures 3465 and 3499 are bound to the same settings as the lists 3462 and 3982, 438 and 1350.
// SourceHandler shows one picture and hides the other, so they must also stay in its two lists.
const UI_ControlEntry kControls[] = {
    {kSource, 1, k265, UI_KIND_COMBO, SourceHandler, &kSourceList, 1182, UI_NONE, nullptr},
    {1006, 1, k36898, UI_KIND_BUTTON, Source4Button, &kButton40, 1006, UI_NONE, &kLabelFollows},
    {1008, 1, k36899, UI_KIND_BUTTON, Source7Button, &kButton41, 1008, UI_NONE, &kStaysEnabled},
    {1001, 1, k36882, UI_KIND_BUTTON, nullptr, &kButton10, 1001, UI_NONE, &kStaysEnabled},
    {1031, 1, k18, UI_KIND_CHECK, nullptr, nullptr, 1031, UI_NONE, nullptr},
    {3464, 1, k388, UI_KIND_COMBO, nullptr, nullptr, 3463, UI_NONE, nullptr},
    {3492, 1, k453, UI_KIND_COMBO, nullptr, nullptr, 3491, UI_NONE, nullptr},
    {3462, 1, k438, UI_KIND_COMBO, nullptr, nullptr, 3461, UI_NONE, nullptr},
    {3465, 1, k438, UI_KIND_PICTURE, nullptr, nullptr, UI_NONE, UI_NONE, &kStaysEnabled},
    {3982, 1, k1350, UI_KIND_COMBO, nullptr, nullptr, 3980, UI_NONE, nullptr},
    {3499, 1, k1350, UI_KIND_PICTURE, nullptr, nullptr, UI_NONE, UI_NONE, &kStaysEnabled},
    {1190, 1, k36878, UI_KIND_STATE_ONLY, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1187, 0, nullptr, 0, UI_PictureControlHandler, nullptr, UI_NONE, UI_NONE, &kStaysEnabled},
    {1186, 0, nullptr, 0, UI_PreviewTipsHandler, nullptr, UI_NONE, UI_NONE, &kStaysEnabled},
    {UI_NONE, UI_PREVIEW_BINDING_COUNT, UI_PreviewBindings, 0, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    // The printer's web page button gets its handler with the shared handlers'.
    {3831, 1, k36897, UI_KIND_BUTTON, nullptr, nullptr, UI_NONE, UI_NONE, &kStaysEnabled},
    {3838, 0, nullptr, UI_KIND_STATIC, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
};
constexpr UI_HelpPair kHelp[] = {
    {1016, 9096}, {1006, 9097}, {1008, 9098}, {1001, 9100}, {1031, 9103}, {3464, 9082}, {3492, 9141}, {3462, 9083},
    {3982, 9083}, {1186, 0},    {1187, 0},    {1182, 0},    {1004, 0},    {1191, 0},    {1014, 0},    {1181, 0},
    {1015, 0},    {1184, 0},    {1018, 0},    {1185, 0},    {1019, 0},    {1763, 0},    {1764, 0},    {1003, 0},
    {3831, 0},    {1090, 0},    {3800, 0},    {3838, 0},    {1189, 0},    {1020, 0},    {1765, 0},    {1766, 0},
    {1767, 0},    {1768, 0},    {3491, 0},    {3980, 0},    {3493, 0},    {3494, 0},    {3498, 0},    {3463, 0},
    {3461, 0},    {3465, 0},    {3499, 0},    {3466, 0},    {3467, 0},    {3497, 0},    {0, 0}};
// The 17 is the number of entries in kControls; adding or removing a row means changing it too.
constexpr UI_DialogDesc kDesc{kControls, 17, 2000, kHelp, nullptr};
const UI_DialogRef kDialogs[] = {{40, &UI_Dlg40Desc, nullptr}, {41, &UI_Dlg41Desc, nullptr}, {10, &UI_Dlg10Desc, nullptr}};
// The closing 3 counts the entries of kDialogs, the dialogs that the buttons 1006, 1008 and 1001
// open.
constexpr UI_PageEntry kPage{521, UI_Tab2DlgProc, UI_NONE, 0, kDialogs, 3};

// Only the address of UI_DocTab2Ref is taken, so its definition further down does not matter.
// Registration itself happens as a side effect of initialising the constant below.
UI_DialogRegistration g_tab{&UI_DocTab2Ref, nullptr};
// The tab is known to the registry from the library's load on.
[[maybe_unused]] const bool g_registered = UI_RegisterDialog(&g_tab) != FALSE;

}  // namespace

const UI_DialogRef UI_DocTab2Ref{UI_DLG_DOC_TAB2, &kDesc, &kPage};

// Turns an option index into a position in the combo box, where entries in state 6 do not appear.
// States 0, 6, 0 and index 2 count two visible entries and give position 1; index 1 gives -1. The
// index must lie within the array, as only its lower bound is checked.
INT UI_VisiblePosition(const SHORT* states, INT i) {
  if (!states || i < 0 || states[i] == 6) return -1;
  INT n = 0;
  for (INT k = 0; k <= i; ++k) n += states[k] != 6;
  return n - 1;
}

// Asks whether to switch the setting to the target value and stores it on Yes. The result is 1
// when it is done, declined or not needed, and 0 when the settings, the text or the store fail.
INT UI_OfferSource(UI_MsgContext* c, const UI_ControlEntry* button, WORD setting, INT combo, INT target,
                   INT messageId) {
  HWND dialog = UI_CtxGetHwnd(c);
  OptionList* list = UI_CtxFindOptionList(c, setting);
  // A missing list counts as -1, so the search loop is skipped and the function ends with nothing
  // to offer.
  const INT count = list ? optlist_GetCount(list) : -1;
  INT i = -1;
  for (INT k = 0; k < count; ++k) {
    const OptionEntry* entry = optlist_EntryAt(list, k);
    WORD value = 0;
    if (entry) std::memcpy(&value, entry, 2);
    if (entry && value == target) {
      i = k;
      break;
    }
  }
  if (i < 0) return 1;
  // Entries start in state 0, so one whose state cannot be read is treated as selectable and
  // visible.
  std::vector<SHORT> states(static_cast<size_t>(count), 0);
  for (INT k = 0; k < count; ++k) {
    WORD kind = 0;
    DWORD detail = 0;
    if (UI_GetOptionItemStateValue(dialog, setting, k, &kind, &detail)) states[static_cast<size_t>(k)] = static_cast<SHORT>(kind);
  }
  DrvDevmode* dm = nullptr;
  DrvPrinterData* pd = nullptr;
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (!UI_CtxGetSettings(c, &dm, &pd) || dm_GetValue(setting, dm, pd, &type, &size, &v) != DM_ST_OK) return 0;
  // The question is put only if the target entry is in state 0 and is not already the current
  // value.
  if (states[static_cast<size_t>(i)] != 0 || dm_ValueToInt(type, &v) == target) return 1;
  const LPCWSTR name = UI_OptionListName(list) ? UI_OptionListName(list) : u"";
  const LPCWSTR option = optlist_GetEntryText(list, i) ? optlist_GetEntryText(list, i) : u"";
  WCHAR format[512] = {}, text[1024] = {};
  // The text is needed before anything can be asked; without it the setting stays unchanged.
  if (res_LoadString(static_cast<UINT>(messageId), format, 512) == 0) return 0;
  // The option's name is passed twice because the message has a place for the list's name and two
  // more inserts.
  fmt_FormatMessage(text, 1024, format, name, option, option);
  if (UI_MessageBoxRes(dialog, 265, nullptr, MB_ICONINFORMATION | MB_YESNO, -3, text) != IDYES) return 1;
  DmValueSlot slot = 0;
  // The target is packed in the value type just read, so the setting keeps its type.
  dm_PutValue(type, &slot, static_cast<DmValueSlot>(static_cast<DWORD>(target)));
  if (dm_SetValue(setting, dm, pd, type, dm_ValueSize(&slot, type, -1), &slot) != DM_ST_OK) return 0;
  // CB_SETCURSEL sends no selection notification to the dialog, so the setting had to be stored
  // directly above. The position comes from the states gathered before the change, not from the
  // option index.
  SendDlgItemMessageW(dialog, combo, CB_SETCURSEL, static_cast<WPARAM>(UI_VisiblePosition(states.data(), i)), 0);
  UI_ReadControlValue(c, button);
  return 1;
}

INT_PTR CALLBACK UI_Tab2DlgProc(HWND d, UINT m, WPARAM w, LPARAM l) {
  UI_SlotHandler h = nullptr;
  INT slot = 0;
  if (!UI_MapMessageToSlot(m, w, l, UI_DLGKIND_TAB, &h, &slot)) return FALSE;
  // The two tray-tip handlers replace the mapped ones for initialisation and activation; other
  // slots keep what the mapping chose. Both calls must come before the dispatch that uses the
  // handler.
  UI_OverrideSlot(UI_TrayTipsInitSlot, UI_SLOT_INITDIALOG, &h, slot);
  UI_OverrideSlot(UI_TrayTipsActivateSlot, UI_SLOT_SETACTIVE, &h, slot);
  return UI_DispatchMessage(d, m, w, l, kIndex, UI_DLGKIND_TAB, h);
}
