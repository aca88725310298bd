// The paper margins page (see the header).
#include "driver/ui/pages/UI_PaperMarginsPage.h"

#include <cstring>
#include <vector>

#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "driver/common/item_OptionList.h"
#include "driver/ui/UI_SheetExports.h"
#include "driver/ui/controls/UI_ChoiceControls.h"
#include "driver/ui/controls/UI_CommandButton.h"
#include "driver/ui/controls/UI_ControlKinds.h"
#include "driver/ui/controls/UI_EditInfo.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "driver/ui/framework/UI_Dispatch.h"
#include "driver/ui/pages/UI_MarginWork.h"
#include "driver/ui/pages/UI_SharedHandlers.h"
#include "platform/commctrl.h"

namespace {

constexpr INT kIndex = 28;
constexpr INT kUnitLabels[] = {1668, 1678, 1683, 1688, 0};
// The margin settings in the page's side order: left, top, right, bottom.
constexpr WORD kSides[4] = {1825, 1827, 1826, 1828};

// The message is tested first because the LPARAM points to a notification header only for
// WM_NOTIFY.
bool Notification(UINT m, LPARAM l, INT code) { return m == WM_NOTIFY && UI_NotifyCode(m, l) == static_cast<UINT>(code); }

// The page's work record lives in the page window's user data.
UI_MarginWork* Work(HWND dialog) { return reinterpret_cast<UI_MarginWork*>(GetWindowLongPtrW(dialog, GWLP_USERDATA)); }
void SetWork(HWND dialog, UI_MarginWork* w) { SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w)); }
// Clearing the window's pointer makes a second call harmless and lets MarginsApply see that there
// is no record.
void FreeWork(HWND dialog) {
  UI_MarginWorkFree(Work(dialog));
  SetWork(dialog, nullptr);
}

bool ReadSetting(DrvDevmode* dm, DrvPrinterData* pd, WORD id, INT* out) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(id, dm, pd, &type, &size, &v) != DM_ST_OK) return false;
  *out = dm_ValueToInt(type, &v);
  return true;
}

// Gives a handler result: 0 when the labels were set, 1 when not. Without sheet state the unit is
// taken as 0.
INT UnitLabels(HWND dialog) {
  UI_SheetState* s = UI_GetState(dialog);
  return UI_SetUnitLabels(dialog, s ? s->shownUnit : 0, kUnitLabels) ? 0 : 1;
}

// Owns the life of the work record: built at WM_INITDIALOG from the option list of 1824 and the
// range of the left margin, released at Apply or Cancel. A result of 1 reports that the record or
// the labels could not be set up.
INT MarginsPageHandler(UI_MsgContext* c, UINT m, WPARAM, LPARAM l, const UI_ControlEntry*, const void*) {
  HWND dialog = UI_CtxGetHwnd(c);
  if (m == WM_INITDIALOG) {
    UI_SheetState* s = UI_GetState(dialog);
    DrvDevmode* dm = nullptr;
    DrvPrinterData* pd = nullptr;
    OptionList* papers = UI_CtxFindOptionList(c, 1824);
    const INT count = papers ? optlist_GetCount(papers) : 0;
    std::vector<WORD> listed;
    for (INT i = 0; i < count; ++i)
      if (const OptionEntry* e = optlist_EntryAt(papers, i)) {
        WORD id = 0;
        // An option entry begins with its 16-bit value, here the paper id.
        std::memcpy(&id, e, 2);
        listed.push_back(id);
      }
    INT minimum = 0, maximum = 0;
    const UI_ControlEntry* left = UI_FindControl(dialog, kIndex, 1666);
    // Without a range from the left edit control the upper bound becomes 9999. This range is used
    // for all four sides of the record.
    if (!left || !UI_CtlGetRange(c, left, &minimum, &maximum)) maximum = 9999;
    if (!s || !UI_CtxGetSettings(c, &dm, &pd)) return 1;
    UI_MarginWork* w = UI_MarginWorkCreate(s->printer, s->db, dm, pd, listed.data(), static_cast<INT>(listed.size()),
                                           minimum, maximum);
    if (!w) return 1;
    SetWork(dialog, w);
    return UnitLabels(dialog);
  }
  // The unit belongs to the sheet's shared state, so the labels are set again whenever the page
  // comes to the front.
  if (Notification(m, l, PSN_SETACTIVE)) return UnitLabels(dialog);
  // MarginsApply stores the margins before it passes the message on to UI_SlotApply. When storing
  // fails it does not pass it on, so the record survives for another try.
  if (Notification(m, l, PSN_APPLY) || Notification(m, l, PSN_RESET)) FreeWork(dialog);
  return 0;
}

INT SideIconHandler(UI_MsgContext* c, UINT m, WPARAM, LPARAM l, const UI_ControlEntry* e, const void*) {
  if (!Notification(m, l, PSN_SETACTIVE) && m != UIM_REFRESH) return 0;
  DrvDevmode* dm = nullptr;
  DrvPrinterData* pd = nullptr;
  INT orientation = 0;
  OptionList* list = UI_CtxFindOptionList(c, 7);
  // The icons are left alone when the orientation cannot be read or its option list has more than
  // two entries.
  if (!UI_CtxGetSettings(c, &dm, &pd) || !ReadSetting(dm, pd, 7, &orientation) || !list || optlist_GetCount(list) > 2)
    return 0;
  const WORD icon = UI_MarginSideIcon(e->controlId, orientation);
  // With zero sizes and no default-size flag the icon loads at the size in its resource. An icon
  // that fails to load leaves the picture as it was.
  HICON h = icon ? static_cast<HICON>(LoadImageW(UI_GetResourceModule(), MAKEINTRESOURCEW(icon), IMAGE_ICON, 0, 0, 0))
                 : nullptr;
  if (h) SendDlgItemMessageW(UI_CtxGetHwnd(c), e->controlId, STM_SETICON, reinterpret_cast<WPARAM>(h), 0);
  return 0;
}

// The default action runs first and resets the page's settings; the working margins of the listed
// papers follow, so both hold defaults. On a page without a record UI_MarginsRestore does nothing.
INT RestoreHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  const INT r = UI_CtxCallDefault(c, m, w, l, e, d);
  if (m == WM_COMMAND) UI_MarginsRestore(Work(UI_CtxGetHwnd(c)));
  return r;
}

// The shared handler must run first because the labels are drawn from the unit it selects. A label
// failure replaces its result with 1.
INT UnitHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  const INT r = UI_UnitRadioHandler(c, m, w, l, e, d);
  if (m == WM_COMMAND || m == UIM_REFRESH) return UnitLabels(UI_CtxGetHwnd(c)) ? 1 : r;
  return r;
}

// Apply: the margins shown for the current paper join the working
// margins, then every listed paper's margins are stored.
INT_PTR MarginsApply(HWND d, UINT m, WPARAM w, LPARAM l, INT index, UI_SlotCall* call) {
  // The controls edit only the settings of the current paper, so those four values have to be
  // copied into the record before UI_MarginsStore writes it.
  UI_MarginWork* work = Work(d);
  UI_SheetState* s = UI_GetState(d);
  DrvDevmode* dm = nullptr;
  DrvPrinterData* pd = nullptr;
  if (work && s && call && UI_CtxGetSettings(call->context, &dm, &pd)) {
    INT paper = 0;
    if (ReadSetting(dm, pd, 1824, &paper)) {
      const INT at = UI_MarginFindPaper(work, static_cast<WORD>(paper), TRUE);
      // Side n of the record matches entry n of kSides, so 1827 lands in index 1, the top. An
      // unlisted paper gives -1 and copies nothing; a side that cannot be read keeps its working
      // value.
      for (INT side = 0; at >= 0 && side < 4; ++side) {
        INT v = 0;
        if (ReadSetting(dm, pd, kSides[side], &v)) work->margins[at].margins.m[side] = v;
      }
    }
    const BOOL perUser = UI_DetectCaller(d, s->printerName, s->callerMode) != 0;
    if (UI_MarginsStore(work, s->printer, dm, pd, perUser) != 0) {
      // PSNRET_INVALID keeps the sheet open on this page. Windows reads it from DWLP_MSGRESULT
      // only if the procedure returns TRUE.
      SetWindowLongPtrW(d, DWLP_MSGRESULT, PSNRET_INVALID);
      return TRUE;
    }
  }
  // Also reached without a record or settings; the page is then applied without storing margins.
  return UI_SlotApply(d, m, w, l, index, call);
}

constexpr UI_OptionBinding k387[] = {{387, 3}};
constexpr UI_OptionBinding k1824[] = {{1824, 3}};
// The numbers do not follow the side order: 1826 is the right margin and 1827 the top one.
constexpr UI_OptionBinding k1825[] = {{1825, 3}};
constexpr UI_OptionBinding k1826[] = {{1826, 3}};
constexpr UI_OptionBinding k1827[] = {{1827, 3}};
constexpr UI_OptionBinding k1828[] = {{1828, 3}};
UI_NumberFormat g_marginFormat{1, 0};
UI_EditInfo g_marginEdit{UI_EDIT_NUMERIC | UI_EDIT_NO_SIGN | UI_EDIT_FIXED | UI_EDIT_MEASURE, 4, nullptr,
                         &g_marginFormat, UI_EDIT_CHECK_KILLACTIVE | UI_EDIT_CHECK_KILLFOCUS | UI_EDIT_CHECK_VALIDATE};
// The table stores the address of this pointer, not of the record, so it needs static lifetime.
// All four margin edits share it.
UI_EditInfo* const kMarginEdit = &g_marginEdit;
const UI_UnitRadioData kUnits{2, 1674, 1690};
const UI_ButtonAction kRestore{UI_ACTION_DEFAULTS, nullptr};

// The entry without a control id carries the handler for the page itself. Each margin setting is
// bound three times, to an edit, its up-down and its range hint: 1825 to 1666, 1667 and 1665.
const UI_ControlEntry kControls[] = {
    {UI_NONE, 0, nullptr, 0, MarginsPageHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1658, 1, k387, UI_KIND_CHECK, nullptr, nullptr, 1658, UI_NONE, nullptr},
    {1361, 1, k1824, UI_KIND_LIST, nullptr, nullptr, 1660, UI_NONE, nullptr},
    {1674, 0, nullptr, UI_KIND_STATE_ONLY, UnitHandler, &kUnits, UI_NONE, UI_NONE, nullptr},
    {1690, 0, nullptr, UI_KIND_STATE_ONLY, UnitHandler, &kUnits, UI_NONE, UI_NONE, nullptr},
    {1666, 1, k1825, UI_KIND_EDIT, nullptr, &kMarginEdit, UI_NONE, UI_NONE, nullptr},
    {1681, 1, k1826, UI_KIND_EDIT, nullptr, &kMarginEdit, UI_NONE, UI_NONE, nullptr},
    {1676, 1, k1827, UI_KIND_EDIT, nullptr, &kMarginEdit, UI_NONE, UI_NONE, nullptr},
    {1686, 1, k1828, UI_KIND_EDIT, nullptr, &kMarginEdit, UI_NONE, UI_NONE, nullptr},
    {1667, 1, k1825, UI_KIND_UPDOWN, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1677, 1, k1827, UI_KIND_UPDOWN, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1682, 1, k1826, UI_KIND_UPDOWN, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1687, 1, k1828, UI_KIND_UPDOWN, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1661, 0, nullptr, 0, SideIconHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1662, 0, nullptr, 0, SideIconHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1663, 0, nullptr, 0, SideIconHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1664, 0, nullptr, 0, SideIconHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1665, 1, k1825, UI_KIND_STATIC, UI_RangeHintHandler, nullptr, UI_NONE, 9040, nullptr},
    {1680, 1, k1826, UI_KIND_STATIC, UI_RangeHintHandler, nullptr, UI_NONE, 9041, nullptr},
    {1675, 1, k1827, UI_KIND_STATIC, UI_RangeHintHandler, nullptr, UI_NONE, 9042, nullptr},
    {1685, 1, k1828, UI_KIND_STATIC, UI_RangeHintHandler, nullptr, UI_NONE, 9043, nullptr},
    {1090, 0, nullptr, UI_KIND_BUTTON, RestoreHandler, &kRestore, UI_NONE, UI_NONE, nullptr},
};
constexpr UI_HelpPair kHelp[] = {{1658, 9038}, {1361, 9039}, {1674, 9207}, {1690, 9208}, {1665, 9040},
                                 {1680, 9041}, {1675, 9042}, {1685, 9043}, {0, 0}};
// The list ends at UI_NONE, the help pairs above at a pair of zeros; new entries go before those.
constexpr INT kReadOnly[] = {1652, 1659, 1665, 1680, 1675, 1685, UI_NONE};

}  // namespace

// The 22 is the number of entries in kControls and must change with the table.
const UI_DialogDesc UI_MarginsDesc{kControls, 22, 9060, kHelp, kReadOnly};

// Control 1662 gives icon 882 for orientation 1 and 881 for orientation 2. Any other orientation
// gives 0, which SideIconHandler takes as nothing to load.
WORD UI_MarginSideIcon(INT controlId, INT orientation) {
  static const struct {
    INT control;
    WORD portrait, landscape;
  } kIcons[] = {{1661, 876, 900}, {1662, 882, 881}, {1663, 884, 883}, {1664, 880, 879}};
  for (const auto& i : kIcons)
    if (i.control == controlId) return orientation == 1 ? i.portrait : orientation == 2 ? i.landscape : 0;
  return 0;
}

INT_PTR CALLBACK UI_MarginsDlgProc(HWND d, UINT m, WPARAM w, LPARAM l) {
  UI_SlotHandler h = nullptr;
  INT slot = 0;
  if (!UI_MapMessageToSlot(m, w, l, UI_DLGKIND_SHEET_PAGE, &h, &slot)) return FALSE;
  // Has to stand between mapping and dispatch, since it swaps the handler that is then dispatched.
  // Messages that map to no slot have already gone back to Windows with FALSE.
  UI_OverrideSlot(MarginsApply, UI_SLOT_APPLY, &h, slot);
  return UI_DispatchMessage(d, m, w, l, kIndex, UI_DLGKIND_SHEET_PAGE, h);
}
