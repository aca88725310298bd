// The job detail dialogs (see the header).
#include "driver/ui/pages/UI_JobDetailDialogs.h"

#include <string>

#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "driver/ui/UI_Values.h"
#include "driver/ui/controls/UI_ControlKinds.h"
#include "driver/ui/controls/UI_EditField.h"
#include "driver/ui/controls/UI_EditInfo.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "driver/ui/framework/UI_Dispatch.h"
#include "driver/ui/framework/UI_SystemUtils.h"
#include "driver/ui/pages/UI_DevTabHelpers.h"
#include "platform/commctrl.h"

namespace {

// Property sheet codes are negative, so code is cast to UINT to match the unsigned value that
// UI_NotifyCode gives.
bool Notification(UINT m, LPARAM l, INT code) { return m == WM_NOTIFY && UI_NotifyCode(m, l) == static_cast<UINT>(code); }

// Stores 0 in setting 334 as a two-byte WORD. False means that the settings could not be had or
// the write failed; both reset paths ignore the result and end there anyway.
bool WriteJobTypeNormal(UI_MsgContext* c) {
  DrvDevmode* dm = nullptr;
  DrvPrinterData* pd = nullptr;
  const WORD normal = 0;
  return UI_CtxGetSettings(c, &dm, &pd) && dm_SetValue(334, dm, pd, DM_TYPE_WORD, 2, &normal) == DM_ST_OK;
}

// A control missing from the dialog counts as empty too, since the text length of a null window is
// 0.
bool Empty(UI_MsgContext* c, INT id) { return GetWindowTextLengthW(GetDlgItem(UI_CtxGetHwnd(c), id)) == 0; }

// Cancelling without the identification leaves no job type that needs one.
INT IdTextHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  // With text in the field the reset goes on to the default handler, and this handler leaves the
  // job type alone.
  if (Notification(m, l, PSN_RESET) && Empty(c, e->controlId)) {
    WriteJobTypeNormal(c);
    return 0;
  }
  return UI_CtxCallDefault(c, m, w, l, e, d);
}

// The control tables hold the address of a pointer such as kId, not of the UI_EditInfo itself, so
// data needs one more dereference. A row without data gives null.
UI_EditInfo* InfoOf(const void* data) { return data ? *static_cast<UI_EditInfo* const*>(data) : nullptr; }

// A warning of the resource format id with the name of the field's option
// list and up to two numbers; the plain string when the format cannot be
// filled. The
// field's text record is busy meanwhile, so that the box's taking of the
// focus does not check the field again.
void Warn(UI_MsgContext* c, const UI_ControlEntry* e, UINT id, INT a, INT b) {
  HWND dialog = UI_CtxGetHwnd(c);
  auto* t = static_cast<UI_EditText*>(UI_ControlDataGet(0, dialog, e->controlId, nullptr));
  if (t) t->busy = 1;
  LPCWSTR name = UI_OptionListName(UI_CtlGetCurrentOptionList(dialog, e));
  LPWSTR text = nullptr;
  // The formatted text is owned here once the call succeeds, hence the GlobalFree after the box
  // has closed.
  if (UI_LoadStringFormat(nullptr, &text, 0, id, name ? name : u"", a, b) && text) {
    UI_MessageBoxRes(UI_CtxGetHwnd(c), 265, nullptr, MB_OK | MB_ICONWARNING, UI_NONE, text);
    GlobalFree(text);
  } else {
    UI_MessageBoxRes(UI_CtxGetHwnd(c), 265, nullptr, MB_OK | MB_ICONWARNING, static_cast<INT>(id), nullptr);
  }
  // Cleared only after the box has closed. A flag left at 1 would keep Busy true and so switch off
  // the focus and range checks of this field.
  if (t) t->busy = 0;
}

bool Busy(UI_MsgContext* c, const UI_ControlEntry* e) {
  auto* t = static_cast<UI_EditText*>(UI_ControlDataGet(0, UI_CtxGetHwnd(c), e->controlId, nullptr));
  return t && t->busy;
}

std::u16string FieldText(UI_MsgContext* c, INT id) {
  WCHAR text[128] = {};
  GetDlgItemTextW(UI_CtxGetHwnd(c), id, text, 128);
  return text;
}

// The field refuses what was typed: the stored value again, and the focus.
INT Refuse(UI_MsgContext* c, const UI_ControlEntry* e, const void* d) {
  // BoxNumberHandler returns the 1 from here without calling its default, so the default does not
  // see the message that brought the refused text.
  UI_EditShowValue(c, e, InfoOf(d));
  SetFocus(GetDlgItem(UI_CtxGetHwnd(c), e->controlId));
  return 1;
}

constexpr INT kFirstBox = 1, kLastBox = 500;

// A box number is a number from 1 to 500: a text that is none is refused
// without a word, a number out of range with message 446.
INT BoxNumberHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  if (Notification(m, l, PSN_RESET) && Empty(c, e->controlId)) {
    WriteJobTypeNormal(c);
    return 0;
  }
  // The edit info g_box has no kill-focus flag; leaving the field is checked here instead, along
  // with UIM_VALIDATE.
  const bool check = (m == WM_COMMAND && HIWORD(w) == EN_KILLFOCUS) || m == UIM_VALIDATE;
  if (check && !Empty(c, e->controlId) && !Busy(c, e)) {
    const std::u16string typed = FieldText(c, e->controlId);
    // Narrowing keeps only the low byte, so U+0131 would turn into the digit 1. The digit test
    // therefore looks at the wide text, and narrow is used only once that has passed.
    const std::string narrow(typed.begin(), typed.end());
    INT box = 0;
    const bool digits = typed.find_first_not_of(u"0123456789") == std::u16string::npos;
    // Signs and blanks fail the digit test as well, so "-5" is refused here silently and does not
    // reach the range test.
    if (!digits || !UI_ParseInt32(narrow.c_str(), &box)) return Refuse(c, e, d);
    // Both ends are valid: 0 and 501 get the message, 1 and 500 pass.
    if (box < kFirstBox || box > kLastBox) {
      Warn(c, e, 446, kFirstBox, kLastBox);
      return Refuse(c, e, d);
    }
  }
  return UI_CtxCallDefault(c, m, w, l, e, d);
}

constexpr DWORD kLongPasswords = 0x40000000;

// The box password: four digits, or twenty where the device takes long
// (encoded) ones; a shorter one is refused when the field is left.
INT BoxPasswordHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  HWND dialog = UI_CtxGetHwnd(c);
  const bool longOnes = UI_StateHasCapability(UI_GetState(dialog), kLongPasswords) != FALSE;
  // Limit and setting must switch together: 20 goes with 1858 and 4 with 436. Otherwise the text
  // would be measured by the length of the other setting.
  const INT limit = longOnes ? 20 : 4;
  const WORD setting = longOnes ? 1858 : 436;
  // Done before the default call at the end, so that the default meets the field with the binding
  // and length that fit the device. The message is not consumed here.
  if (Notification(m, l, PSN_SETACTIVE) || m == UIM_REFRESH) {
    ui_devtabs::Bind(dialog, e, setting);
    SendDlgItemMessageW(dialog, e->controlId, EM_LIMITTEXT, static_cast<WPARAM>(limit), 0);
  }
  if (m == WM_COMMAND && HIWORD(w) == EN_KILLFOCUS && IsWindowEnabled(GetDlgItem(dialog, e->controlId)) &&
      !Busy(c, e)) {
    const INT typed = static_cast<INT>(FieldText(c, e->controlId).size());
    // With a limit of 4, one to three characters are refused, while an empty field and four
    // characters pass. With a limit of 20, even 19 are too few.
    if (typed > 0 && typed < limit) {
      Warn(c, e, 737, limit, 0);
      // Unlike Refuse, this leaves the typed text in place, so that the user can complete it; the
      // default is skipped.
      SetFocus(GetDlgItem(dialog, e->controlId));
      return 0;
    }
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
  // Both fields are rewritten, whichever of them got the message. A setting that cannot be read
  // skips its own field only.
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
  // The default runs first because ShowTimes needs the last word: in the other order, text set by
  // the default could replace the padded "09" with a plain "9".
  const INT r = UI_CtxCallDefault(c, m, w, l, e, d);
  if (Notification(m, l, PSN_SETACTIVE) || m == UIM_REFRESH || (m == WM_COMMAND && HIWORD(w) == EN_KILLFOCUS))
    ShowTimes(c);
  return r;
}

INT TimeSpinHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  // The default handles the scroll first, so that ShowTimes reads the settings as they are after
  // the step.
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
    {1557, 1, k435, UI_KIND_EDIT, BoxNumberHandler, &kBox, 1551, UI_NONE, nullptr},
    {1558, 2, k436, UI_KIND_EDIT, BoxPasswordHandler, &kBoxPassword, 1556, UI_NONE, nullptr},
    {1553, 1, k335, UI_KIND_COMBO, nullptr, nullptr, 1547, UI_NONE, nullptr},
    {1552, 1, k1831, UI_KIND_EDIT, nullptr, &kDocument, 1548, UI_NONE, nullptr},
};
// A time field and its spin control share one binding, so both work on the same setting.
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
  // Messages without a slot return FALSE, which leaves them to the dialog manager's own
  // processing.
  if (!UI_MapMessageToSlot(m, w, l, UI_DLGKIND_MODAL, &h, &slot)) return FALSE;
  return UI_DispatchMessage(d, m, w, l, index, UI_DLGKIND_MODAL, h);
}

}  // namespace

// The second member repeats the number of rows in the table (4, 3, 4 and 6 in these descriptors)
// and has to change with it.
const UI_DialogDesc UI_JobDetail22Desc{kDialog22, 4, 1450, kHelp22, nullptr};
const UI_DialogDesc UI_JobDetail42Desc{kDialog42, 3, 1460, kHelp22, nullptr};
const UI_DialogDesc UI_JobDetail44Desc{kDialog44, 4, 0, kHelp44, nullptr};
const UI_DialogDesc UI_JobDetail43Desc{kDialog43, 6, 0, kHelp43, nullptr};

// Values outside 0 to 99 are shown as "00", so the result is two digits in every case: 7 gives
// "07", 42 gives "42" (42 / 10 = 4, 42 % 10 = 2), 100 gives "00". The caller's buffer needs room
// for three characters; a null one is ignored.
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
