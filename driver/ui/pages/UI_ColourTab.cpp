// The colour tab and the colour balance page.
#include "driver/ui/pages/UI_ColourTab.h"

#include "driver/common/UI_SheetState.h"
#include "driver/common/cfl_Engine.h"
#include "driver/common/cfl_Messages.h"
#include "driver/common/item_Defaults.h"
#include "driver/ui/framework/UI_Dispatch.h"
#include "driver/ui/framework/UI_SystemUtils.h"
#include "driver/ui/pages/UI_DensityPage.h"
#include "driver/ui/pages/UI_DevTabHelpers.h"
#include "driver/ui/pages/UI_ProfilesPage.h"
#include "platform/winmem.h"

using namespace ui_devtabs;

namespace {

// Keeps the colour controls in step with the settings that decide what they show. On refresh
// occasions the handlers first choose which setting a control is bound to, then call Chain so that
// the default handling works with that binding. The matching method selects the binding on the
// main tab; target and per-target mode select it for the balance values. The tab has two forms,
// which share one dialog procedure, one restore handler and the colour sheet's pages.
// UI_ColourTabRegister has to run to make them known to the registry.
constexpr WORD kColourMode = 270, kPrintMode = 271, kMethod = 293, kIntent = 23, kChoice = 390, kNone = 36914;
constexpr WORD kTarget = 272, kPerTarget = 1314;

// The binding is chosen before Chain runs, so the default handling already sees the list that fits
// the method. If the method cannot be read, the previous binding stays.
INT MatchingChoiceHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  LONG method = 0;
  if (IsRefreshOccasion(m, l) && Read(c, kMethod, &method)) Bind(c->dialog, e, UI_MatchingChoiceBinding(method));
  return Chain(c, m, w, l, e, d);
}

// The description of the matching method's current choice: the method's
// own text for 1 and 4, the intent's for 3, the choice's for 2.
INT MatchingTextHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  if (IsRefreshOccasion(m, l)) {
    LONG method = 0;
    INT at = 0;
    if (!UI_CtlFindOption(e, kMethod, &at)) return 0;
    if (!Read(c, kMethod, &method)) return 0;
    // Method 2 gives 390, 3 gives 23, and 1 and 4 give 293 itself. Any other method gives 0, and
    // the handler then returns without calling Chain.
    WORD binding = method == 1 || method == 4 ? kMethod : method == 3 ? kIntent : method == 2 ? kChoice : 0;
    if (!binding) return 0;
    Bind(c->dialog, e, binding);
    // For methods 2 and 3 the list 1224 gets the same binding as the text, so the description
    // belongs to the choice shown. For 1 and 4 the list is left to its own handler.
    if (binding != kMethod)
      if (const UI_ControlEntry* list = UI_FindControl(c->dialog, UI_CtxGetDialogIndex(c), 1224))
        Bind(c->dialog, list, binding);
  }
  return Chain(c, m, w, l, e, d);
}

// Chain runs first, so the visibility set here is the one that lasts. The note shows only with
// 4104 at 0, 270 at 3 and 271 at 513. The tests stop at the first failure, so a setting that
// cannot be read hides the note.
INT ColourNoteHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  INT r = Chain(c, m, w, l, e, d);
  if (IsRefreshOccasion(m, l)) {
    LONG option = 1, mode = 0, print = 0;
    bool show = Read(c, 4104, &option) && option == 0 && Read(c, kColourMode, &mode) && mode == 3 &&
                Read(c, kPrintMode, &print) && print == 513;
    ShowWindow(GetDlgItem(c->dialog, 1092), show ? SW_SHOW : SW_HIDE);
  }
  return r;
}

INT DocTab3RestoreHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  if (m != WM_COMMAND) return Chain(c, m, w, l, e, d);
  // The print mode has to be read before Chain, which may reset it; the test for 1032 below needs
  // the old value.
  LONG before = 0;
  if (!Read(c, kPrintMode, &before)) return 1;
  INT r = Chain(c, m, w, l, e, d);
  if (UI_CtxGetAux(c) != 1) return r;
  UI_SheetState* s = UI_GetState(c->dialog);
  if (s) UI_SyncResolutionWithMode(s->capabilities, c->dm, c->pd, kPrintMode);
  // Only a restore that started from print mode 1032 also resets setting 14 and tells the user its
  // new value. The message text belongs to this handler and is freed after the box closes.
  if (before == 1032) {
    if (!item_ResetToDefault(c->db, c->dm, 14, c->pd)) return 1;
    // The resolution went back with the print mode: say which it is now.
    INT units[2] = {};
    UI_GetUnitFlags(s, units);
    cfl_Context ctx{c->db, c->dm, c->pd};
    LPWSTR text = nullptr;
    if (!cfl_FormatCurrentValueMessage(&text, &ctx, 14, units) || !text) return 1;
    WCHAR caption[128] = {};
    res_LoadString(265, caption, 128);
    UINT type = MB_OK | MB_ICONINFORMATION;
    if (UI_IsRtlUiLanguage()) type |= MB_RTLREADING | MB_RIGHT;
    MessageBoxW(c->dialog, text, caption, type);
    GlobalFree(text);
  }
  LONG after = 0;
  WORD type = 0;
  INT size = 0;
  DmValueSlot def = 0;
  if (!Read(c, kPrintMode, &after) || item_GetDefault(c->db, kPrintMode, &type, &size, &def) != 1) return 1;
  // 350 is reset only when the print mode, read again after the restore, stands at its default.
  if (after == static_cast<LONG>(def) && !item_ResetToDefault(c->db, c->dm, 350, c->pd)) return 1;
  LONG mode = 0, extra = 0;
  if (!Read(c, kColourMode, &mode) || !Read(c, 345, &extra)) return 1;
  if (mode != 1 && extra == 1) {
    item_ResetToDefault(c->db, c->dm, 345, c->pd);
    item_ResetToDefault(c->db, c->dm, 15, c->pd);
  }
  return r;
}

// Selects the binding for the current target before Chain shows the value. A target without a
// binding leaves the current one in place.
INT BalanceValueHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  if (IsRefreshOccasion(m, l)) {
    LONG per = 0, target = 0;
    if (!Read(c, kPerTarget, &per) || !Read(c, kTarget, &target)) return 1;
    INT at = UI_BalanceBindingIndex(target, per, e->bindingCount);
    if (at >= 0) UI_CtlSetCurrentIndex(c->dialog, e, at);
  }
  return Chain(c, m, w, l, e, d);
}

constexpr BYTE kKeepEnabled = UI_CTLF_READONLY_ENABLED;

constexpr UI_OptionBinding b270[] = {{kColourMode, 3}};
constexpr UI_OptionBinding b271[] = {{kPrintMode, 3}};
constexpr UI_OptionBinding b293[] = {{kMethod, 3}};
// Holds each value UI_MatchingChoiceBinding can return; a new result there needs a binding here.
// It starts with kNone, where the list has no setting.
constexpr UI_OptionBinding bChoice[] = {{kNone, 3}, {kIntent, 3}, {kChoice, 3}};
constexpr UI_OptionBinding b1289[] = {{1289, 3}};
constexpr UI_OptionBinding b36879[] = {{36879, 3}};
constexpr UI_OptionBinding bText[] = {{kMethod, 3}, {kIntent, 3}, {kChoice, 3}};
constexpr UI_OptionBinding b291[] = {{291, 3}};
constexpr UI_OptionBinding b1314[] = {{kPerTarget, 3}};
constexpr UI_OptionBinding b272[] = {{kTarget, 3}};
// The order matters to UI_BalanceBindingIndex: places 0 to 2 belong to targets 0 to 2, and the
// last is the common setting used when per-target mode is off. So 274 stands at the end despite
// its lower number. The two arrays below follow the same pattern.
constexpr UI_OptionBinding bFirst[] = {{275, 3}, {276, 3}, {277, 3}, {274, 3}};
constexpr UI_OptionBinding bSecond[] = {{279, 3}, {280, 3}, {281, 3}, {278, 3}};
constexpr UI_OptionBinding bThird[] = {{283, 3}, {284, 3}, {285, 3}, {282, 3}};

constexpr UI_ControlEntry kTab3[] = {
    {1079, 1, b270, 1, nullptr, nullptr, 1075, 9048, nullptr},
    {1080, 1, b271, 1, nullptr, nullptr, 1077, 9049, nullptr},
    {1093, 1, b293, 1, nullptr, nullptr, 1082, 9050, nullptr},
    {1224, 3, bChoice, 2, MatchingChoiceHandler, nullptr, 1084, 9051, nullptr},
    {1353, 1, b1289, 7, nullptr, nullptr, 1353, 9052, nullptr},
    {1094, 1, b36879, 14, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1086, 3, bText, 11, MatchingTextHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1225, 1, b291, 2, nullptr, nullptr, 1170, 9053, nullptr},
    {1087, 0, nullptr, 6, nullptr, nullptr, UI_NONE, UI_NONE, &kKeepEnabled},
    {1091, 0, nullptr, 6, nullptr, nullptr, UI_NONE, UI_NONE, &kKeepEnabled},
    {1088, 0, nullptr, 6, nullptr, nullptr, UI_NONE, UI_NONE, &kKeepEnabled},
    {1285, 0, nullptr, 0, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1092, 0, nullptr, 10, ColourNoteHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1090, 0, nullptr, 6, DocTab3RestoreHandler, nullptr, UI_NONE, UI_NONE, nullptr},
};
constexpr INT kTab3ReadOnly[] = {1575, UI_NONE};

// Unlike the balance page, this form has no controls for bSecond.
constexpr UI_ControlEntry kTab3Variant[] = {
    {1080, 1, b271, 1, nullptr, nullptr, 1077, 9054, nullptr},
    {1311, 1, b1314, 5, BalanceValueHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1317, 1, b1314, 5, BalanceValueHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1098, 1, b272, 2, BalanceValueHandler, nullptr, 3560, 9055, nullptr},
    {1094, 4, bFirst, 4, BalanceValueHandler, nullptr, 1173, 9056, nullptr},
    {1103, 4, bThird, 4, BalanceValueHandler, nullptr, 1107, 9057, nullptr},
    {3563, 4, bFirst, 9, BalanceValueHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {3562, 4, bThird, 9, BalanceValueHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1097, 4, bFirst, 8, BalanceValueHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1104, 4, bThird, 8, BalanceValueHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1147, 4, bFirst, 10, BalanceValueHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1146, 4, bFirst, 10, BalanceValueHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1151, 4, bThird, 10, BalanceValueHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1150, 4, bThird, 10, BalanceValueHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1282, 0, nullptr, 0, nullptr, nullptr, UI_NONE, UI_NONE, &kKeepEnabled},
    {1090, 0, nullptr, 6, DocTab3RestoreHandler, nullptr, UI_NONE, UI_NONE, nullptr},
};
constexpr INT kVariantReadOnly[] = {3561, UI_NONE};

constexpr UI_ControlEntry kBalance[] = {
    {1311, 1, b1314, 5, BalanceValueHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1317, 1, b1314, 5, BalanceValueHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1098, 1, b272, 2, BalanceValueHandler, nullptr, 3530, 9002, nullptr},
    {1094, 4, bFirst, 4, BalanceValueHandler, nullptr, 1173, 9003, nullptr},
    {1099, 4, bSecond, 4, BalanceValueHandler, nullptr, 1106, 9004, nullptr},
    {1103, 4, bThird, 4, BalanceValueHandler, nullptr, 1107, 9005, nullptr},
    {3531, 4, bFirst, 9, BalanceValueHandler, nullptr, 1173, 9003, nullptr},
    {3533, 4, bSecond, 9, BalanceValueHandler, nullptr, 1106, 9004, nullptr},
    {3532, 4, bThird, 9, BalanceValueHandler, nullptr, 1107, 9005, nullptr},
    {1097, 4, bFirst, 8, BalanceValueHandler, nullptr, 1173, 9003, nullptr},
    {1101, 4, bSecond, 8, BalanceValueHandler, nullptr, 1106, 9004, nullptr},
    {1104, 4, bThird, 8, BalanceValueHandler, nullptr, 1107, 9005, nullptr},
    {1282, 0, nullptr, 0, nullptr, nullptr, UI_NONE, UI_NONE, &kKeepEnabled},
};
constexpr INT kBalanceReadOnly[] = {1147, 1149, 1151, 1146, 1150, 1148, UI_NONE};

// The numbers 14, 16 and 13 are the lengths of the three control tables and have to change with
// them.
constexpr UI_DialogDesc kTab3Desc{kTab3, 14, 1100, nullptr, kTab3ReadOnly};
constexpr UI_DialogDesc kTab3VariantDesc{kTab3Variant, 16, 0, nullptr, kVariantReadOnly};
constexpr UI_DialogDesc kBalanceDesc{kBalance, 13, 1630, nullptr, kBalanceReadOnly};

// The colour sheet's pages (caption: string 76), reachable from both forms
// of the tab; its buttons open it at the page whose template they name.
const UI_PageEntry kBalancePage{506, UI_ColourBalanceDlgProc, UI_NONE, 0, nullptr, 0};
const UI_PageEntry kDensityPage{512, UI_DensityDlgProc, UI_NONE, 0, nullptr, 0};
const UI_PageEntry kProfilesPage{507, UI_ProfilesDlgProc, UI_NONE, 0, nullptr, 0};
const UI_DialogRef kColourSheet[3] = {{11, &kBalanceDesc, &kBalancePage},
                                      {26, &UI_DensityPageDesc, &kDensityPage},
                                      {27, &UI_ProfilesPageDesc, &kProfilesPage}};

}  // namespace

WORD UI_MatchingChoiceBinding(LONG method) { return method == 2 ? kChoice : method == 3 ? kIntent : kNone; }

// With 4 bindings and target 2, per-target mode gives index 2 and the common mode index 3. Target
// 4 gives -1 in either mode, as the range is tested first. With a single binding only target 0 is
// accepted.
INT UI_BalanceBindingIndex(LONG target, LONG perTarget, INT bindingCount) {
  if (target < 0 || target >= bindingCount || bindingCount < 1) return -1;
  return perTarget ? static_cast<INT>(target) : bindingCount - 1;
}

// Serves templates 505 and 537 alike, since both forms are registered under UI_DLG_DOC_TAB3.
// Messages without a slot return FALSE, which leaves them to the dialog manager.
INT_PTR CALLBACK UI_DocTab3DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  UI_SlotHandler handler = nullptr;
  INT slot = 0;
  if (!UI_MapMessageToSlot(message, wParam, lParam, UI_DLGKIND_TAB, &handler, &slot)) return FALSE;
  return UI_DispatchMessage(dialog, message, wParam, lParam, UI_DLG_DOC_TAB3, UI_DLGKIND_TAB, handler);
}

INT_PTR CALLBACK UI_ColourBalanceDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  UI_SlotHandler handler = nullptr;
  INT slot = 0;
  if (!UI_MapMessageToSlot(message, wParam, lParam, UI_DLGKIND_SHEET_PAGE, &handler, &slot)) return FALSE;
  // The mirrored layout is applied before the dispatch, so the page's own setup runs on it.
  if (message == WM_INITDIALOG && UI_IsRtlUiLanguage()) UI_ApplyRtlLayout(dialog);
  return UI_DispatchMessage(dialog, message, wParam, lParam, 11, UI_DLGKIND_SHEET_PAGE, handler);
}

const UI_DialogRef UI_ColourBalanceRef{11, &kBalanceDesc, nullptr};

namespace {
// The two forms differ only in their template; the sheet with its three pages is common to both.
const UI_PageEntry kTab3Page{505, UI_DocTab3DlgProc, UI_NONE, 0, kColourSheet, 3};
const UI_PageEntry kTab3VariantPage{537, UI_DocTab3DlgProc, UI_NONE, 0, kColourSheet, 3};
}  // namespace

const UI_DialogRef UI_DocTab3Ref{UI_DLG_DOC_TAB3, &kTab3Desc, &kTab3Page};
const UI_DialogRef UI_DocTab3VariantRef{UI_DLG_DOC_TAB3, &kTab3VariantDesc, &kTab3VariantPage};

namespace {
UI_DialogRegistration g_tab3{&UI_DocTab3Ref, nullptr};
UI_DialogRegistration g_tab3Variant{&UI_DocTab3VariantRef, nullptr};
}  // namespace

// The variant is tried only after the first form has been registered; TRUE means that both are
// known.
BOOL UI_ColourTabRegister() { return UI_RegisterDialog(&g_tab3) && UI_RegisterDialog(&g_tab3Variant); }
void UI_ColourTabUnregister() {
  UI_UnregisterDialog(&g_tab3);
  UI_UnregisterDialog(&g_tab3Variant);
}
