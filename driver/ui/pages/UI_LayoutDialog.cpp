// The layout dialog (see the header).
#include "driver/ui/pages/UI_LayoutDialog.h"

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "driver/ui/controls/UI_ChoiceControls.h"
#include "driver/ui/controls/UI_ControlKinds.h"
#include "driver/ui/controls/UI_EditInfo.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "driver/ui/framework/UI_Dispatch.h"
#include "driver/ui/pages/UI_ListIcons.h"
#include "driver/ui/pages/UI_PictureControl.h"
#include "driver/ui/pages/UI_PreviewTips.h"
#include "driver/ui/pages/UI_SharedHandlers.h"
#include "driver/ui/pages/UI_SmallOptionDialogs.h"

namespace {

// Controls that belong to a layout: mask 1 poster, 2 booklet.
struct Dependent {
  INT control;
  INT mask;
};
// No control here belongs to the poster layout alone: 1519 carries both bits, the other six only
// the booklet bit.
constexpr Dependent kDependent[] = {{1519, 3}, {1498, 2}, {1504, 2}, {1531, 2}, {1508, 2}, {1503, 2}, {1777, 2}};

INT LayoutDialogHandler(UI_MsgContext* c, UINT m, WPARAM, LPARAM l, const UI_ControlEntry*, const void*) {
  // The handler acts on two occasions only: a refresh caused by setting 321, and the activation of
  // the page while 321 is not the changed id. Other messages leave before a control is touched.
  const bool refresh = m == UIM_REFRESH && UI_CtxIsChangedId(c, 321);
  const bool activate = m == WM_NOTIFY && UI_NotifyCode(m, l) == static_cast<UINT>(PSN_SETACTIVE) &&
                        !UI_CtxIsChangedId(c, 321);
  if (!refresh && !activate) return 0;
  INT layout = 0;
  // Without a layout value the controls stay as they were.
  if (!UI_CtxReadSetting(c, 321, &layout)) return 0;
  const INT d = UI_LayoutKind(layout);
  HWND dialog = UI_CtxGetHwnd(c);
  for (const Dependent& x : kDependent) {
    HWND w = GetDlgItem(dialog, x.control);
    // The kind doubles as a bit to test against the mask. Kind 1 meets mask 3 but not mask 2, so
    // 1519 appears and the other six go; kind 2 meets both masks and shows all seven; kind 0 hides
    // them all.
    EnableWindow(w, (d & x.mask) != 0);
    // Hidden controls are disabled too, because hiding alone does not keep a control from being
    // reached by its access key.
    ShowWindow(w, (d & x.mask) != 0 ? SW_SHOW : SW_HIDE);
  }
  // In the normal layout 1519 has just been hidden, so its old text can stay.
  if (d != 0) {
    WCHAR text[64] = {};
    res_LoadString(d == 1 ? UI_IDS_LAYOUT_POSTER : UI_IDS_LAYOUT_BOOKLET, text, 64);
    SetDlgItemTextW(dialog, 1519, text);
  }
  if (d == 2) {
    INT sheets = 0;
    // By now the controls are switched and 1519 has its text; a failure here only leaves the text
    // of 1777 as it was.
    if (!UI_CtxReadSetting(c, 5158, &sheets)) return 0;
    WCHAR format[128] = {}, text[128] = {};
    if (res_LoadString(UI_IDS_LAYOUT_SHEETS, format, 128) > 0) {
      // The count is cut to 16 unsigned bits for both numbers, so the two agree. The second one is
      // four times the first: 3 sheets give 3 and 12. Even 65535 gives 262140, which still fits an
      // INT.
      fmt_FormatMessage(text, 128, format, static_cast<INT>(static_cast<WORD>(sheets)),
                        4 * static_cast<INT>(static_cast<WORD>(sheets)));
      SetDlgItemTextW(dialog, 1777, text);
    }
  }
  return 0;
}

constexpr UI_OptionBinding k296[] = {{296, 3}};
constexpr UI_OptionBinding k1285[] = {{1285, 3}};
constexpr UI_OptionBinding k321[] = {{321, 3}};
constexpr UI_OptionBinding k322[] = {{322, 3}};
constexpr UI_OptionBinding k446[] = {{446, 3}};
constexpr UI_OptionBinding k1328[] = {{1328, 3}};
constexpr UI_OptionBinding k323[] = {{323, 3}};
constexpr UI_OptionBinding k1291[] = {{1291, 3}};
constexpr UI_OptionBinding k1292[] = {{1292, 3}};
constexpr UI_OptionBinding k324[] = {{324, 3}};
constexpr UI_OptionBinding k36890[] = {{36890, 3}};
constexpr UI_OptionBinding k437[] = {{437, 3}};
constexpr UI_OptionBinding k294[] = {{294, 3}};
constexpr UI_OptionBinding k1330[] = {{1330, 3}};

constexpr INT kLayouts[] = {1513, 1514, 1515};
// The number in front is the length of the array (3, 2 and 3 for the groups here) and must follow
// it. The buttons of a group share this one object in their table rows.
const UI_RadioInfo kLayoutGroup{3, kLayouts};
constexpr INT kOrders[] = {1496, 1497};
const UI_RadioInfo kOrderGroup{2, kOrders};
constexpr INT kBindings[] = {1507, 1517, 1518};
const UI_RadioInfo kBindingGroup{3, kBindings};
const UI_UnitRadioData kUnits{2, 1752, 1753};
UI_NumberFormat g_countFormat{0, 0};
UI_EditInfo g_countEdit{UI_EDIT_NUMERIC, 2, nullptr, &g_countFormat,
                        UI_EDIT_CHECK_KILLACTIVE | UI_EDIT_CHECK_KILLFOCUS | UI_EDIT_CHECK_VALIDATE};
// The control table stores the address of this pointer, not of the edit info, so the pointer has
// to be an object that lives as long as the table.
UI_EditInfo* const kCountEdit = &g_countEdit;
UI_NumberFormat g_widthFormat{0, 1};
UI_EditInfo g_widthEdit{UI_EDIT_NUMERIC | UI_EDIT_MEASURE, 3, nullptr, &g_widthFormat,
                        UI_EDIT_CHECK_KILLACTIVE | UI_EDIT_CHECK_KILLFOCUS | UI_EDIT_CHECK_VALIDATE};
UI_EditInfo* const kWidthEdit = &g_widthEdit;
// Adapts UI_IconPosterSize to the callback that kGridList holds, with a typed entry and an INT
// result. The cast loses nothing, as the icon ids of that table end at 2381 and 0 stands for no
// icon.
INT PosterIcon(INT id, const OptionEntry* e, DrvDevmode* dm, DrvPrinterData* pd) {
  return static_cast<INT>(UI_IconPosterSize(id, e, dm, pd));
}
const UI_ListInfo kGridList{1, 0, 0, UI_LIST_ICON_COLUMN, nullptr, nullptr, nullptr, PosterIcon};
// The table refers to the flags by address, so the value needs an object of its own.
constexpr BYTE kStaysEnabled = UI_CTLF_READONLY_ENABLED;

// Rows with the same binding work on one setting: 1501, 1502 and 1503, for instance, all follow
// 323. A change to a binding therefore reaches several controls.
const UI_ControlEntry kControls[] = {
    {1476, 1, k296, UI_KIND_COMBO, nullptr, &kGridList, 1475, UI_NONE, nullptr},
    {1477, 1, k1285, UI_KIND_CHECK, nullptr, nullptr, 1477, UI_NONE, nullptr},
    {1513, 1, k321, UI_KIND_RADIO, nullptr, &kLayoutGroup, UI_NONE, UI_NONE, nullptr},
    {1514, 1, k321, UI_KIND_RADIO, nullptr, &kLayoutGroup, UI_NONE, UI_NONE, nullptr},
    {1515, 1, k321, UI_KIND_RADIO, nullptr, &kLayoutGroup, UI_NONE, UI_NONE, nullptr},
    {1496, 1, k322, UI_KIND_RADIO, nullptr, &kOrderGroup, UI_NONE, UI_NONE, nullptr},
    {1497, 1, k322, UI_KIND_RADIO, nullptr, &kOrderGroup, UI_NONE, UI_NONE, nullptr},
    {1520, 1, k446, UI_KIND_STATE_ONLY, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1507, 1, k446, UI_KIND_RADIO, nullptr, &kBindingGroup, UI_NONE, UI_NONE, nullptr},
    {1517, 1, k446, UI_KIND_RADIO, nullptr, &kBindingGroup, UI_NONE, UI_NONE, nullptr},
    {1518, 1, k446, UI_KIND_RADIO, nullptr, &kBindingGroup, UI_NONE, UI_NONE, nullptr},
    {2980, 1, k1328, UI_KIND_STATE_ONLY, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1521, 1, k1328, UI_KIND_CHECK, nullptr, nullptr, 1521, UI_NONE, nullptr},
    {1777, 1, k1328, UI_KIND_ENTRY_NOTE, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1765, 1, k1328, UI_KIND_STATE_ONLY, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1501, 1, k323, UI_KIND_EDIT, nullptr, &kCountEdit, 1500, UI_NONE, nullptr},
    {1502, 1, k323, UI_KIND_UPDOWN, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1503, 1, k323, UI_KIND_STATIC, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1505, 1, k1291, UI_KIND_CHECK, nullptr, nullptr, 1505, UI_NONE, nullptr},
    {1533, 1, k324, UI_KIND_STATIC, UI_UnitLabelHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1506, 1, k1292, UI_KIND_CHECK, nullptr, nullptr, 1506, UI_NONE, nullptr},
    {1511, 1, k324, UI_KIND_STATIC, UI_RangeHintHandler, nullptr, UI_NONE, 9132, nullptr},
    {1509, 1, k324, UI_KIND_EDIT, nullptr, &kWidthEdit, UI_NONE, UI_NONE, nullptr},
    {1510, 1, k324, UI_KIND_UPDOWN, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1534, 0, nullptr, 0, UI_PreviewTipsHandler, nullptr, UI_NONE, UI_NONE, &kStaysEnabled},
    {UI_NONE, UI_PREVIEW_BINDING_COUNT, UI_PreviewBindings, 0, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1531, 0, nullptr, 0, UI_PictureControlHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1508, 0, nullptr, 0, UI_PictureControlHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1751, 1, k36890, UI_KIND_STATE_ONLY, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1752, 1, k36890, UI_KIND_STATE_ONLY, UI_UnitRadioHandler, &kUnits, UI_NONE, UI_NONE, nullptr},
    {1753, 1, k36890, UI_KIND_STATE_ONLY, UI_UnitRadioHandler, &kUnits, UI_NONE, UI_NONE, nullptr},
    {2982, 1, k437, UI_KIND_COMBO, nullptr, nullptr, 2981, UI_NONE, nullptr},
    {2984, 1, k294, UI_KIND_COMBO, nullptr, nullptr, 2983, UI_NONE, nullptr},
    {2986, 1, k1330, UI_KIND_COMBO, nullptr, nullptr, 2985, UI_NONE, nullptr},
    {3838, 0, nullptr, UI_KIND_STATIC, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    // Last, so that no control's own default undoes what it shows and hides.
    {UI_NONE, 0, nullptr, 0, LayoutDialogHandler, nullptr, UI_NONE, UI_NONE, nullptr},
};
constexpr UI_HelpPair kHelp[] = {{1476, 9126}, {1477, 9127}, {1501, 9129}, {1505, 9130}, {1506, 9131},
                                 {1511, 9132}, {1752, 9207}, {1753, 9208}, {2982, 9133}, {2984, 9134}, {0, 0}};
// 1519 has no row in kControls; its text is set by LayoutDialogHandler. UI_NONE closes the list.
constexpr INT kReadOnly[] = {1519, UI_NONE};

}  // namespace

// 36 is the number of rows in kControls. A count that is too low would cut off the last row,
// LayoutDialogHandler, and the dependent controls would no longer be switched.
const UI_DialogDesc UI_LayoutDesc{kControls, 36, 1700, kHelp, kReadOnly};

// 1 and 2 pass unchanged and other values, such as 3 or -1, become 0. LayoutDialogHandler relies
// on this when it tests the result against the masks.
INT UI_LayoutKind(INT layout) { return layout == 1 || layout == 2 ? layout : 0; }

INT_PTR CALLBACK UI_LayoutDlgProc(HWND d, UINT m, WPARAM w, LPARAM l) {
  UI_SlotHandler h = nullptr;
  INT slot = 0;
  // A message without a slot returns FALSE and so stays with the dialog manager; the others are
  // dispatched under this dialog's index, 16.
  if (!UI_MapMessageToSlot(m, w, l, UI_DLGKIND_MODAL, &h, &slot)) return FALSE;
  return UI_DispatchMessage(d, m, w, l, 16, UI_DLGKIND_MODAL, h);
}
