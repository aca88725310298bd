// The job detail dialogs (see the header).
#include "driver/ui/pages/UI_JobDetailDialogs.h"

#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "driver/ui/controls/UI_ControlKinds.h"
#include "driver/ui/controls/UI_EditInfo.h"
#include "driver/ui/framework/UI_Dispatch.h"
#include "platform/commctrl.h"

namespace {

bool Notification(UINT m, LPARAM l, INT code) { return m == WM_NOTIFY && UI_NotifyCode(m, l) == static_cast<UINT>(code); }

bool WriteJobTypeNormal(UI_MsgContext* c) {
  DrvDevmode* dm = nullptr;
  DrvPrinterData* pd = nullptr;
  const WORD normal = 0;
  return UI_CtxGetSettings(c, &dm, &pd) && dm_SetValue(334, dm, pd, DM_TYPE_WORD, 2, &normal) == DM_ST_OK;
}

bool Empty(UI_MsgContext* c, INT id) { return GetWindowTextLengthW(GetDlgItem(UI_CtxGetHwnd(c), id)) == 0; }

// Cancelling without the identification leaves no job type that needs one.
INT IdTextHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  if (Notification(m, l, PSN_RESET) && Empty(c, e->controlId)) {
    WriteJobTypeNormal(c);
    return 0;
  }
  return UI_CtxCallDefault(c, m, w, l, e, d);
}

// Both time fields always show two digits.
void ShowTimes(UI_MsgContext* c) {
  DrvDevmode* dm = nullptr;
  DrvPrinterData* pd = nullptr;
  if (!UI_CtxGetSettings(c, &dm, &pd)) return;
  const struct {
    INT control;
    WORD setting;
  } fields[] = {{3371, 451}, {3374, 452}};
  for (const auto& f : fields) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot v = 0;
    if (dm_GetValue(f.setting, dm, pd, &type, &size, &v) != DM_ST_OK) continue;
    WCHAR text[3];
    UI_TwoDigits(dm_ValueToInt(type, &v), text);
    SetDlgItemTextW(UI_CtxGetHwnd(c), f.control, text);
  }
}

INT TimeFieldHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  const INT r = UI_CtxCallDefault(c, m, w, l, e, d);
  if (Notification(m, l, PSN_SETACTIVE) || m == UIM_REFRESH || (m == WM_COMMAND && HIWORD(w) == EN_KILLFOCUS))
    ShowTimes(c);
  return r;
}

INT TimeSpinHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  const INT r = UI_CtxCallDefault(c, m, w, l, e, d);
  if (m == WM_VSCROLL) ShowTimes(c);
  return r;
}

constexpr UI_OptionBinding k5129[] = {{5129, 3}};
constexpr UI_OptionBinding k5130[] = {{5130, 3}, {5159, 3}};
constexpr UI_OptionBinding k335[] = {{335, 3}};
constexpr UI_OptionBinding k1831[] = {{1831, 3}};
constexpr UI_OptionBinding k435[] = {{435, 3}};
constexpr UI_OptionBinding k436[] = {{436, 3}, {1858, 3}};
constexpr UI_OptionBinding k451[] = {{451, 3}};
constexpr UI_OptionBinding k452[] = {{452, 3}};
constexpr DWORD kAll = UI_EDIT_CHECK_KILLACTIVE | UI_EDIT_CHECK_KILLFOCUS | UI_EDIT_CHECK_VALIDATE;
UI_EditInfo g_id{UI_EDIT_TEXT | UI_EDIT_CUT_DIGITS, 8, nullptr, nullptr, kAll};
UI_EditInfo g_password{UI_EDIT_TEXT | UI_EDIT_CUT_DIGITS, 4, nullptr, nullptr, kAll};
UI_EditInfo g_document{UI_EDIT_TEXT | UI_EDIT_CUT_DIGITS, 12, nullptr, nullptr, kAll};
UI_EditInfo g_box{UI_EDIT_TEXT, 3, nullptr, nullptr, UI_EDIT_CHECK_KILLACTIVE | UI_EDIT_CHECK_VALIDATE};
UI_EditInfo g_boxPassword{UI_EDIT_TEXT | UI_EDIT_CUT_DIGITS, 4, nullptr, nullptr,
                          UI_EDIT_CHECK_KILLACTIVE | UI_EDIT_CHECK_VALIDATE};
UI_NumberFormat g_timeFormat{0, 0};
UI_EditInfo g_time{UI_EDIT_NUMERIC, 2, nullptr, &g_timeFormat, kAll};
UI_EditInfo* const kId = &g_id;
UI_EditInfo* const kPassword = &g_password;
UI_EditInfo* const kDocument = &g_document;
UI_EditInfo* const kBox = &g_box;
UI_EditInfo* const kBoxPassword = &g_boxPassword;
UI_EditInfo* const kTime = &g_time;

const UI_ControlEntry kDialog22[] = {
    {1549, 1, k5129, UI_KIND_EDIT, IdTextHandler, &kId, 1545, UI_NONE, nullptr},
    {1550, 1, k5130, UI_KIND_EDIT, nullptr, &kPassword, 1546, UI_NONE, nullptr},
    {1553, 1, k335, UI_KIND_COMBO, nullptr, nullptr, 1547, UI_NONE, nullptr},
    {1552, 1, k1831, UI_KIND_EDIT, nullptr, &kDocument, 1548, UI_NONE, nullptr},
};
const UI_ControlEntry kDialog42[] = {
    {1549, 1, k5129, UI_KIND_EDIT, IdTextHandler, &kId, 1545, UI_NONE, nullptr},
    {1553, 1, k335, UI_KIND_COMBO, nullptr, nullptr, 1547, UI_NONE, nullptr},
    {1552, 1, k1831, UI_KIND_EDIT, nullptr, &kDocument, 1548, UI_NONE, nullptr},
};
const UI_ControlEntry kDialog44[] = {
    {1557, 1, k435, UI_KIND_EDIT, IdTextHandler, &kBox, 1551, UI_NONE, nullptr},
    {1558, 1, k436, UI_KIND_EDIT, nullptr, &kBoxPassword, 1556, UI_NONE, nullptr},
    {1553, 1, k335, UI_KIND_COMBO, nullptr, nullptr, 1547, UI_NONE, nullptr},
    {1552, 1, k1831, UI_KIND_EDIT, nullptr, &kDocument, 1548, UI_NONE, nullptr},
};
const UI_ControlEntry kDialog43[] = {
    {3371, 1, k451, UI_KIND_EDIT, TimeFieldHandler, &kTime, 3370, UI_NONE, nullptr},
    {3372, 1, k451, UI_KIND_UPDOWN, TimeSpinHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {3374, 1, k452, UI_KIND_EDIT, TimeFieldHandler, &kTime, 3373, UI_NONE, nullptr},
    {3375, 1, k452, UI_KIND_UPDOWN, TimeSpinHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1553, 1, k335, UI_KIND_COMBO, nullptr, nullptr, 1547, UI_NONE, nullptr},
    {1552, 1, k1831, UI_KIND_EDIT, nullptr, &kDocument, 1548, UI_NONE, nullptr},
};
constexpr UI_HelpPair kHelp22[] = {{1549, 9209}, {1550, 9142}, {1553, 9210}, {1552, 9211}, {0, 0}};
constexpr UI_HelpPair kHelp44[] = {{1557, 9070}, {1558, 9071}, {1553, 9210}, {1552, 9211}, {0, 0}};
constexpr UI_HelpPair kHelp43[] = {{3371, 9022}, {3374, 9023}, {1553, 9210}, {1552, 9211}, {0, 0}};

INT_PTR Dispatch(HWND d, UINT m, WPARAM w, LPARAM l, INT index) {
  UI_SlotHandler h = nullptr;
  INT slot = 0;
  if (!UI_MapMessageToSlot(m, w, l, UI_DLGKIND_MODAL, &h, &slot)) return FALSE;
  return UI_DispatchMessage(d, m, w, l, index, UI_DLGKIND_MODAL, h);
}

}  // namespace

const UI_DialogDesc UI_JobDetail22Desc{kDialog22, 4, 1450, kHelp22, nullptr};
const UI_DialogDesc UI_JobDetail42Desc{kDialog42, 3, 1460, kHelp22, nullptr};
const UI_DialogDesc UI_JobDetail44Desc{kDialog44, 4, 0, kHelp44, nullptr};
const UI_DialogDesc UI_JobDetail43Desc{kDialog43, 6, 0, kHelp43, nullptr};

void UI_TwoDigits(INT value, LPWSTR out) {
  if (!out) return;
  if (value < 0 || value > 99) value = 0;
  out[0] = static_cast<WCHAR>(u'0' + value / 10);
  out[1] = static_cast<WCHAR>(u'0' + value % 10);
  out[2] = 0;
}

INT_PTR CALLBACK UI_JobDetail22DlgProc(HWND d, UINT m, WPARAM w, LPARAM l) { return Dispatch(d, m, w, l, 22); }
INT_PTR CALLBACK UI_JobDetail42DlgProc(HWND d, UINT m, WPARAM w, LPARAM l) { return Dispatch(d, m, w, l, 42); }
INT_PTR CALLBACK UI_JobDetail44DlgProc(HWND d, UINT m, WPARAM w, LPARAM l) { return Dispatch(d, m, w, l, 44); }
INT_PTR CALLBACK UI_JobDetail43DlgProc(HWND d, UINT m, WPARAM w, LPARAM l) { return Dispatch(d, m, w, l, 43); }
