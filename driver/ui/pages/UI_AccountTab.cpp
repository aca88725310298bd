// The account tab, its variant and the account dialog.
#include "driver/ui/pages/UI_AccountTab.h"

#include "driver/common/UI_SheetState.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/pjl_JobHeader.h"
#include "driver/ui/framework/UI_TextUtils.h"
#include "driver/ui/framework/UI_Dispatch.h"
#include "driver/ui/pages/UI_CustomPaperDialog.h"
#include "driver/ui/pages/UI_DevTabHelpers.h"

using namespace ui_devtabs;

namespace {

// Mode 0 selects the Admin settings and a non-zero mode the User ones. The binding and field
// tables have rows for modes 0 and 1 only.
constexpr WORD kAccountMode = 5163;
// The setting for the other mode is the next number: AcctUserIdHandler adds 1 to reach 5165, so
// the two must stay adjacent.
constexpr WORD kPromptAdmin = 5164;
constexpr WORD kSourceAdmin = 5127, kSourceUser = 5178;
// kNoSetting is the result when no setting fits the mode and source. It is a real entry in the
// kUserId and kPassword lists, unlike the 0 that UI_AcctFieldSetting returns.
constexpr WORD kLoginName = 36887, kNoSetting = 36914;
constexpr WORD kPasswordUser = 5148, kPasswordAdmin = 5152, kEncodedUser = 5161, kEncodedAdmin = 5160;
constexpr DWORD kCapLoginName = 0x1000000, kCapAccountDialog = 0x2000000, kCapEncoded = 0x40000000;
constexpr INT kSourceCombo = 1061, kUserIdEdit = 1343, kPasswordEdit = 1347;

// Without a context or sheet state this yields 0, so every capability bit reads as absent: source
// 0 then gets no binding and passwords keep their plain setting.
DWORD Capabilities(const UI_MsgContext* c) {
  UI_SheetState* s = c ? UI_GetState(c->dialog) : nullptr;
  return s ? s->capabilities[0] : 0;
}

bool AccountMode(const UI_MsgContext* c, LONG* mode) { return Read(c, kAccountMode, mode); }

// The source value of the current mode, as control 1061 is bound.
bool SourceValue(const UI_MsgContext* c, LONG mode, LONG* value) {
  return Read(c, mode ? kSourceUser : kSourceAdmin, value);
}

// A condition whose setting is 0 fails without any read. UI_AcctPickBinding and Pick rely on this
// to say that the field has no valid source.
bool ConditionHolds(const UI_MsgContext* c, const UI_AcctCondition& cond) {
  LONG v = 0;
  return cond.setting && Read(c, static_cast<WORD>(cond.setting), &v) && v == cond.value;
}

// Reads mode and source, then lets UI_AcctPickBinding search the rows. The outputs are filled
// before the first read, so an early return still leaves a condition that cannot hold. The row
// count is fixed at 4, so each table passed in must have four rows.
WORD Pick(const UI_MsgContext* c, const UI_AcctBindingRow* rows, INT labelId, UI_AcctCondition* cond, BOOL* encoded) {
  LONG mode = 0, source = 0;
  *cond = UI_AcctCondition{kSourceCombo, 0, 1, 0, labelId};
  *encoded = FALSE;
  if (!AccountMode(c, &mode) || !SourceValue(c, mode, &source)) return kNoSetting;
  return UI_AcctPickBinding(Capabilities(c), static_cast<WORD>(source), static_cast<WORD>(mode), rows, 4, labelId,
                            cond, encoded);
}

// ---- Dialog 5 and 46 ----

INT AcctSourceHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  // The setting is bound before Chain runs, so Chain already works with the one for the current
  // mode. The state is set after Chain so that it has the last word.
  LONG mode = 0;
  bool haveMode = AccountMode(c, &mode);
  if (IsRefreshOccasion(m, l) && haveMode) Bind(c->dialog, e, mode ? kSourceUser : kSourceAdmin);
  INT r = Chain(c, m, w, l, e, d);
  if (!c->changesAllowed && haveMode && mode == 0) ShowState(c->dialog, kSourceCombo, 1);
  return r;
}

// On a refresh this binds the field before Chain and adjusts its text and state afterwards;
// binding and cond carry the choice across the call. Outside a refresh they keep their initial
// values and the last block is skipped.
INT AcctUserIdHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  UI_AcctCondition cond{};
  BOOL encoded = FALSE;
  WORD binding = kNoSetting;
  bool refresh = IsRefreshOccasion(m, l);
  if (refresh) {
    binding = Pick(c, UI_AcctUserIdRows, 1299, &cond, &encoded);
    INT lo = 0, hi = 0;
    // The upper bound must be positive because EM_LIMITTEXT with 0 does not mean "no characters"
    // but sets the largest limit the control allows.
    if (Bind(c->dialog, e, binding) && binding != kNoSetting && UI_CtlGetRange(c, e, &lo, &hi) && hi > 0)
      SendDlgItemMessageW(c->dialog, kUserIdEdit, EM_LIMITTEXT, static_cast<WPARAM>(hi), 0);
  }
  // Checked before Chain: returning 1 here ends validation with a message and Chain never sees it.
  // Only the first character is tested, so a longer name cut to 32 characters still counts as
  // present.
  if (m == UIM_VALIDATE && (Capabilities(c) & kCapAccountDialog)) {
    LONG mode = 0, prompt = 1;
    WCHAR text[33] = {};
    GetDlgItemTextW(c->dialog, kUserIdEdit, text, 33);
    // Mode 0 reads 5164 and any other mode 5165. An empty field is refused only when that setting
    // was read and is 0; if a read fails, the message is not shown.
    if (AccountMode(c, &mode) && Read(c, static_cast<WORD>(kPromptAdmin + (mode ? 1 : 0)), &prompt) && prompt == 0 &&
        !text[0]) {
      WCHAR msg[256] = {}, caption[128] = {};
      LoadStringW(UI_GetResourceModule(), 5191, msg, 256);
      LoadStringW(UI_GetResourceModule(), 265, caption, 128);
      MessageBoxW(c->dialog, msg, caption, MB_OK | MB_ICONWARNING);
      return 1;
    }
  }
  INT r = Chain(c, m, w, l, e, d);
  if (refresh) {
    HWND edit = GetDlgItem(c->dialog, kUserIdEdit);
    // Written after Chain so that the system name replaces whatever text Chain left. A limit from
    // 1 to 63 is used as it is, and anything else becomes 31: a limit of 20 stays 20, while 32767
    // gives 31. This keeps the name within the 64-character buffer.
    if (binding == kLoginName) {
      WCHAR name[64] = {};
      LRESULT limit = SendMessageW(edit, EM_GETLIMITTEXT, 0, 0);
      UI_AcctSystemUserName(limit > 0 && limit < 64 ? static_cast<INT>(limit) : 31, name, 64);
      SetWindowTextW(edit, name);
    }
    // Set on every refresh, not just for the login name, so the field becomes editable again when
    // the source moves to another setting.
    SendMessageW(edit, EM_SETREADONLY, binding == kLoginName, 0);
    LONG mode = 0;
    if (!c->changesAllowed && ConditionHolds(c, cond) && AccountMode(c, &mode) && mode == 0) {
      ShowState(c->dialog, kUserIdEdit, 1);
      ShowState(c->dialog, 1299, 1);
    }
  }
  return r;
}

// Works like the user ID handler, with the choice made before Chain and the state corrected after
// it, but it also sets the state of the field and its label 1300 from the condition.
INT AcctPasswordHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  bool refresh = IsRefreshOccasion(m, l);
  UI_AcctCondition cond{};
  BOOL encoded = FALSE;
  WORD binding = kNoSetting;
  if (refresh) {
    LONG mode = 0, source = 0;
    // Pick would also fail here, but its result could not be told apart from a source with no
    // matching row. This path sets the field's state and returns without calling Chain.
    if (!AccountMode(c, &mode) || !SourceValue(c, mode, &source)) {
      ShowState(c->dialog, kPasswordEdit, 6);
      return 0;
    }
    binding = Pick(c, UI_AcctPasswordRows, 1300, &cond, &encoded);
    Bind(c->dialog, e, binding);
    // The condition compares the source setting with the value just read from it, so in practice
    // it fails when the picker left the setting at 0. Source 7 in mode 1 matches a row, checks
    // 5178 against 7 and gives state 0; source 3 matches no row and gives state 6.
    INT state = ConditionHolds(c, cond) ? 0 : 6;
    ShowState(c->dialog, kPasswordEdit, state);
    ShowState(c->dialog, 1300, state);
  }
  INT r = Chain(c, m, w, l, e, d);
  if (refresh) {
    // The two user-mode settings are left out, so a user who may not change the printer can still
    // enter their own password.
    if (!c->changesAllowed && ConditionHolds(c, cond) && binding != kPasswordUser && binding != kEncodedUser) {
      ShowState(c->dialog, kPasswordEdit, 1);
      ShowState(c->dialog, 1300, 1);
    }
    // A new source asks for a new password.
    const UI_ControlEntry* origin = UI_CtxGetChangedEntry(c);
    if (m == UIM_REFRESH && origin && origin->controlId == kSourceCombo) SetDlgItemTextW(c->dialog, kPasswordEdit, u"");
  }
  return r;
}

// With changes allowed, the button is left entirely to Chain. Otherwise this handler does a
// narrower reset itself and Chain is not called.
INT AcctRestoreHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  if (c->changesAllowed) return Chain(c, m, w, l, e, d);
  LONG mode = 0;
  bool haveMode = AccountMode(c, &mode);
  if (m == WM_COMMAND) {
    // A user without rights on the printer may still reset the user mode's identity.
    for (WORD id : {WORD(5150), kPasswordUser, kEncodedUser})
      if (!item_ResetToDefault(c->db, c->dm, id, c->pd)) return 1;
    // The source is reset only in mode 1, where 5178 is the setting in force. The first reset that
    // fails returns 1, before the change is recorded or the focus moves.
    if (haveMode && mode == 1 && !item_ResetToDefault(c->db, c->dm, kSourceUser, c->pd)) return 1;
    UI_CtxSetChange(c, 1, nullptr, e);
    SetFocus(GetDlgItem(c->dialog, 1090));
  }
  if (haveMode && mode == 0) ShowState(c->dialog, 1090, 1);
  return 0;
}

// Buttons 1065 and 3581 open the custom paper sizes and account dialogs
// over the tab's own instance.
INT OpenDialogHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM, const UI_ControlEntry* e, const void*) {
  // The entry's control ID picks the dialog: 1065 opens template 514 and any other control opens
  // 3520. The value from DWLP_USER reaches the new dialog as the lParam of WM_INITDIALOG. The call
  // blocks until that dialog closes.
  if (m != WM_COMMAND || HIWORD(w) != BN_CLICKED) return 0;
  LPARAM instance = GetWindowLongPtrW(c->dialog, DWLP_USER);
  bool paper = e->controlId == 1065;
  DialogBoxParamW(UI_GetResourceModule(), MAKEINTRESOURCEW(paper ? 514 : 3520), c->dialog,
                  paper ? UI_CustomPaperDlgProc : UI_AccountDlgProc, instance);
  return 0;
}

// ---- Dialog 47 ----

void PromptLock(HWND dialog, const UI_MsgContext* c, WORD setting) {
  // Only 5165, the mode 1 prompt setting, drives this. A non-zero prompt puts the entry fields in
  // state 1 and the check boxes 3525 to 3527 in state 0; a zero prompt does the reverse. Control
  // 3532 is touched only when the prompt is on, because otherwise its state depends on the text in
  // 3531.
  if (setting != 5165) return;
  LONG prompt = 0;
  if (!Read(c, 5165, &prompt)) return;
  for (INT id : {1061, 1343, 1347, 3523, 3531}) ShowState(dialog, id, prompt ? 1 : 0);
  if (prompt) ShowState(dialog, 3532, 1);
  for (INT id : {3525, 3526, 3527}) ShowState(dialog, id, prompt ? 0 : 1);
}

// Shared by most entries of dialog 47; the entry's control ID and the mode decide the setting. In
// mode 1, control 3523 gives 5167. Outside a refresh, setting stays 0, so everything after Chain
// is skipped.
INT AcctFieldHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  LONG mode = 0;
  bool haveMode = AccountMode(c, &mode);
  WORD setting = 0;
  bool refresh = IsRefreshOccasion(m, l);
  if (refresh && haveMode) {
    setting = UI_AcctFieldSetting(mode, e->controlId);
    if (setting) Bind(c->dialog, e, setting);
  }
  INT r = Chain(c, m, w, l, e, d);
  if (!c->changesAllowed && setting) PromptLock(c->dialog, c, setting);
  // These two settings belong to control 3531. Control 3532 is enabled only if 3531 holds text,
  // which is read after Chain has run.
  if (setting == 5179 || setting == 5180) {
    WCHAR text[25] = {};
    GetDlgItemTextW(c->dialog, 3531, text, 25);
    EnableWindow(GetDlgItem(c->dialog, 3532), text[0] != 0);
  }
  return r;
}

// When the dialog becomes active in mode 0 without the right to change, this disables the whole
// set of account controls. A control added to dialog 47 must be added to this list too if it
// should be locked.
INT AcctLockHandler(UI_MsgContext* c, UINT m, WPARAM, LPARAM l, const UI_ControlEntry*, const void*) {
  LONG mode = 0;
  if (IsSetActive(m, l) && !c->changesAllowed && AccountMode(c, &mode) && mode == 0)
    for (INT id : {1061, 1343, 1347, 3523, 3531, 3532, 3525, 3526, 3527, 3521, 3524, 3533, 3534})
      EnableWindow(GetDlgItem(c->dialog, id), FALSE);
  return 0;
}

// ---- Control tables ----

constexpr BYTE kKeepEnabled = UI_CTLF_READONLY_ENABLED;
constexpr BYTE kLabelFollows = UI_CTLF_LABEL_FOLLOWS;

// Each list names the settings its control can be bound to, and the handlers choose among them at
// refresh. A setting added to the row tables below belongs in the matching list as well.
constexpr UI_OptionBinding kMode[] = {{kAccountMode, 3}};
constexpr UI_OptionBinding kSource[] = {{kSourceAdmin, 3}, {kSourceUser, 3}};
constexpr UI_OptionBinding kUserId[] = {{kLoginName, 3}, {5121, 3}, {5150, 3}, {kNoSetting, 3}};
// Covers every result Pick can give for the password rows: the two plain settings, their encoded
// counterparts and kNoSetting.
constexpr UI_OptionBinding kPassword[] = {{kPasswordUser, 3}, {kPasswordAdmin, 3}, {kEncodedUser, 3}, {kEncodedAdmin, 3},
                                          {kNoSetting, 3}};
constexpr UI_OptionBinding kDevice5138[] = {{5138, 3}};
constexpr UI_OptionBinding kPrompt[] = {{5164, 3}, {5165, 3}};
constexpr UI_OptionBinding kField3523[] = {{5166, 3}, {5167, 3}};
constexpr UI_OptionBinding kField3531[] = {{5179, 3}, {5180, 3}};
constexpr UI_OptionBinding kField3532[] = {{5181, 3}, {5182, 3}};
constexpr UI_OptionBinding kCheck3525[] = {{5168, 3}, {5169, 3}};
constexpr UI_OptionBinding kCheck3526[] = {{5170, 3}, {5171, 3}};
constexpr UI_OptionBinding kCheck3527[] = {{5172, 3}, {5173, 3}};

// Entries 1065 and 1090 have no settings of their own and act through their handlers alone.
constexpr UI_ControlEntry kTab5[] = {
    {3474, 1, kMode, 1, nullptr, nullptr, 3473, 9300, nullptr},
    {1061, 2, kSource, 1, AcctSourceHandler, nullptr, 1298, 9060, &kLabelFollows},
    {1343, 4, kUserId, 4, AcctUserIdHandler, nullptr, 1299, 9061, &kLabelFollows},
    {1065, 0, nullptr, 6, OpenDialogHandler, nullptr, UI_NONE, UI_NONE, &kKeepEnabled},
    {1347, 5, kPassword, 4, AcctPasswordHandler, nullptr, 1300, 9062, &kLabelFollows},
    {1090, 0, nullptr, 6, AcctRestoreHandler, nullptr, UI_NONE, UI_NONE, &kKeepEnabled},
};
// The zero pair closes the list, since kTab5Desc passes no length for it. The label and its
// control share one topic.
constexpr UI_HelpPair kTab5Help[] = {{3473, 40120}, {3474, 40120}, {0, 0}};

// This variant has no account fields of its own; button 3581 opens dialog 47 for them.
constexpr UI_ControlEntry kTab46[] = {
    {3474, 1, kMode, 1, nullptr, nullptr, 3473, 9300, nullptr},
    {3581, 0, nullptr, 6, OpenDialogHandler, nullptr, UI_NONE, UI_NONE, &kKeepEnabled},
    {1065, 0, nullptr, 6, OpenDialogHandler, nullptr, UI_NONE, UI_NONE, &kKeepEnabled},
    {1090, 0, nullptr, 6, AcctRestoreHandler, nullptr, UI_NONE, UI_NONE, &kKeepEnabled},
    {1063, 1, kDevice5138, 1, nullptr, nullptr, 1301, 9063, nullptr},
};

// No entry here is bound to the account mode. The handlers read 5163 from the settings instead,
// which control 3474 on the tab sets.
constexpr UI_ControlEntry kDialog47[] = {
    {3521, 2, kPrompt, 5, AcctFieldHandler, nullptr, UI_NONE, 9301, &kLabelFollows},
    {1061, 2, kSource, 1, AcctFieldHandler, nullptr, 1298, 9302, &kLabelFollows},
    {1343, 4, kUserId, 4, AcctUserIdHandler, nullptr, 1299, 9303, &kLabelFollows},
    {1347, 5, kPassword, 4, AcctPasswordHandler, nullptr, 1300, 9304, &kLabelFollows},
    {3523, 2, kField3523, 4, AcctFieldHandler, nullptr, 3522, 9305, &kLabelFollows},
    {3531, 2, kField3531, 4, AcctFieldHandler, nullptr, 3529, 9252, &kLabelFollows},
    {3532, 2, kField3532, 4, AcctFieldHandler, nullptr, 3530, 9253, &kLabelFollows},
    {3524, 2, kPrompt, 5, AcctFieldHandler, nullptr, UI_NONE, 9306, &kLabelFollows},
    {3525, 2, kCheck3525, 7, AcctFieldHandler, nullptr, 3525, 9307, &kLabelFollows},
    {3526, 2, kCheck3526, 7, AcctFieldHandler, nullptr, 3526, 9308, &kLabelFollows},
    {3527, 2, kCheck3527, 7, AcctFieldHandler, nullptr, 3527, 9309, &kLabelFollows},
    {3534, 0, nullptr, 6, nullptr, nullptr, UI_NONE, UI_NONE, &kLabelFollows},
    {3533, 0, nullptr, 6, nullptr, nullptr, UI_NONE, UI_NONE, &kLabelFollows},
    {UI_NONE, 0, nullptr, 0, AcctLockHandler, nullptr, UI_NONE, UI_NONE, &kLabelFollows},
};

// The second value is the number of entries in the table and must change with it: 6, 5 and 14 for
// the three descriptors.
constexpr UI_DialogDesc kTab5Desc{kTab5, 6, 1900, kTab5Help, nullptr};
constexpr UI_DialogDesc kTab46Desc{kTab46, 5, 0, nullptr, nullptr};
constexpr UI_DialogDesc kDialog47Desc{kDialog47, 14, 1925, nullptr, nullptr};

// A message that maps to no slot returns FALSE, which leaves it to the default dialog handling.
INT_PTR Dispatch(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT index, WORD kind) {
  UI_SlotHandler handler = nullptr;
  INT slot = 0;
  if (!UI_MapMessageToSlot(message, wParam, lParam, kind, &handler, &slot)) return FALSE;
  return UI_DispatchMessage(dialog, message, wParam, lParam, index, kind, handler);
}

// Control 1064 has no entry: it never shows.
void HideUnbound(HWND dialog, UINT message) {
  // WM_INITDIALOG arrives before the dialog is displayed, so clearing the style bit is enough and
  // no repaint is needed.
  if (message != WM_INITDIALOG) return;
  HWND w = GetDlgItem(dialog, 1064);
  if (w) SetWindowLongW(w, GWL_STYLE, GetWindowLongW(w, GWL_STYLE) & ~static_cast<LONG>(WS_VISIBLE));
}

}  // namespace

// Each row reads mode, source setting, source value, resulting setting. Source 0 binds the login
// name in both modes; source 7 binds 5121 in mode 0 and 5150 in mode 1.
const UI_AcctBindingRow UI_AcctUserIdRows[4] = {
    {0, kSourceAdmin, 0, kLoginName}, {1, kSourceUser, 0, kLoginName}, {0, kSourceAdmin, 7, 5121}, {1, kSourceUser, 7, 5150}};
// The source value does not alter the password setting within a mode, but both rows are needed: a
// source without a row would leave the password with no setting.
const UI_AcctBindingRow UI_AcctPasswordRows[4] = {{0, kSourceAdmin, 0, kPasswordAdmin},
                                                  {1, kSourceUser, 0, kPasswordUser},
                                                  {0, kSourceAdmin, 7, kPasswordAdmin},
                                                  {1, kSourceUser, 7, kPasswordUser}};
// Every control needs one row per mode. Controls 3521 and 3524 share a setting, as two buttons for
// the same choice.
const UI_AcctFieldRow UI_AcctFieldRows[18] = {
    {0, 3521, 5164}, {1, 3521, 5165}, {0, 3524, 5164}, {1, 3524, 5165}, {0, 1061, 5127}, {1, 1061, 5178},
    {0, 3523, 5166}, {1, 3523, 5167}, {0, 3531, 5179}, {1, 3531, 5180}, {0, 3532, 5181}, {1, 3532, 5182},
    {0, 3525, 5168}, {1, 3525, 5169}, {0, 3526, 5170}, {1, 3526, 5171}, {0, 3527, 5172}, {1, 3527, 5173},
};

// Finds the first row for the mode and source, then applies the capabilities. For the password
// rows with mode 1, source 7 and the encoded bit set, the row gives 5148, which becomes 5161 with
// encoded TRUE, and the condition is that 5178 equals 7. Null rows give kNoSetting, and either
// output pointer may be null.
WORD UI_AcctPickBinding(DWORD capabilities0, WORD sourceValue, WORD accountMode, const UI_AcctBindingRow* rows,
                        size_t rowCount, INT labelId, UI_AcctCondition* condition, BOOL* encoded) {
  WORD binding = kNoSetting;
  UI_AcctCondition cond{kSourceCombo, 0, 1, sourceValue, labelId};
  for (size_t i = 0; rows && i < rowCount; ++i)
    if (rows[i].mode == accountMode && rows[i].sourceValue == sourceValue) {
      binding = rows[i].setting;
      cond.setting = rows[i].sourceSetting;
      break;
    }
  // Source 0 needs the login name capability. Without it the matched row is dropped and the
  // condition's setting is cleared, so ConditionHolds fails and the password field gets state 6.
  if (sourceValue == 0 && !(capabilities0 & kCapLoginName)) {
    binding = kNoSetting;
    cond.setting = 0;
  }
  BOOL enc = FALSE;
  // Runs after the capability check, so a binding already dropped is not swapped. User ID settings
  // never match here and pass through unchanged.
  if ((binding == kPasswordUser || binding == kPasswordAdmin) && (capabilities0 & kCapEncoded)) {
    binding = binding == kPasswordUser ? kEncodedUser : kEncodedAdmin;
    enc = TRUE;
  }
  if (condition) *condition = cond;
  if (encoded) *encoded = enc;
  return binding;
}

// Returns FALSE only when there is no buffer to write to. A failed lookup is treated as an empty
// name, and a shortened result still returns TRUE.
BOOL UI_AcctSystemUserName(INT limit, LPWSTR out, DWORD capacity) {
  if (!out || !capacity) return FALSE;
  WCHAR name[260] = {};
  DWORD size = 260;
  if (!sys_GetJobUserName(name, &size)) name[0] = 0;
  // A name the field could not take shows as a placeholder, never altered.
  static const BYTE kPrintable[] = {0x21, 0x7E, 0};
  const char16_t* shown = UI_ValidateTextChars(name, kPrintable, nullptr, nullptr, nullptr, 0, 0) ? name : u"UnknownUser";
  WCHAR text[260] = {};
  // The name is copied into a writable buffer because the truncation works in place and the
  // placeholder is a literal. The placeholder is therefore subject to the limit too; a limit of 0
  // or less skips truncation.
  for (size_t i = 0; shown[i] && i < 259; ++i) text[i] = shown[i];
  if (limit > 0) UI_TruncateToBytes(limit, text);
  size_t n = 0;
  // One place is kept for the terminator, so a capacity of 64 takes at most 63 characters.
  while (text[n] && n + 1 < capacity) {
    out[n] = text[n];
    ++n;
  }
  out[n] = 0;
  return TRUE;
}

// The mode must match exactly, so a mode other than 0 or 1 finds nothing. AcctFieldHandler takes
// the 0 as a sign to bind nothing.
WORD UI_AcctFieldSetting(INT mode, INT controlId) {
  for (const UI_AcctFieldRow& r : UI_AcctFieldRows)
    if (r.mode == mode && r.controlId == controlId) return r.setting;
  return 0;
}

INT_PTR CALLBACK UI_DevTab1DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  HideUnbound(dialog, message);
  return Dispatch(dialog, message, wParam, lParam, UI_DLG_DEV_TAB5, UI_DLGKIND_TAB);
}

INT_PTR CALLBACK UI_DevTab1AltDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  HideUnbound(dialog, message);
  return Dispatch(dialog, message, wParam, lParam, UI_DLG_DEV_TAB46, UI_DLGKIND_TAB);
}

// The index 47 must agree with the one in UI_AccountDialogRef, under which the descriptor is
// registered.
INT_PTR CALLBACK UI_AccountDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return Dispatch(dialog, message, wParam, lParam, 47, UI_DLGKIND_MODAL);
}

const UI_DialogRef UI_AccountDialogRef{47, &kDialog47Desc, nullptr};
// Without extern, a const object at this scope would have internal linkage and need its own
// initializer.
extern const UI_DialogDesc UI_CustomPaperDialogDesc;

namespace {
// Lists the dialogs that the tab's buttons can open, with the count given in the page entry. Tab
// 46 adds 47 because it has button 3581.
const UI_DialogRef kTab5Dialogs[] = {{24, &UI_CustomPaperDialogDesc, nullptr}};
const UI_DialogRef kTab46Dialogs[] = {{24, &UI_CustomPaperDialogDesc, nullptr}, {47, &kDialog47Desc, nullptr}};
constexpr UI_PageEntry kTab5Page{501, UI_DevTab1DlgProc, UI_NONE, 0, kTab5Dialogs, 1};
constexpr UI_PageEntry kTab46Page{3580, UI_DevTab1AltDlgProc, UI_NONE, 0, kTab46Dialogs, 2};
}  // namespace

const UI_DialogRef UI_DevTab1Ref{UI_DLG_DEV_TAB5, &kTab5Desc, &kTab5Page};
const UI_DialogRef UI_DevTab1AltRef{UI_DLG_DEV_TAB46, &kTab46Desc, &kTab46Page};

namespace {
// These records are writable and live as long as the module, because the same addresses are passed
// to register and later to unregister.
UI_DialogRegistration g_tab5{&UI_DevTab1Ref, nullptr};
UI_DialogRegistration g_tab46{&UI_DevTab1AltRef, nullptr};
UI_DialogRegistration g_dialog47{&UI_AccountDialogRef, nullptr};
}  // namespace

// Stops at the first registration that fails and returns FALSE; those made before it stay in place
// until UI_AccountTabsUnregister is called.
BOOL UI_AccountTabsRegister() {
  return UI_RegisterDialog(&g_tab5) && UI_RegisterDialog(&g_tab46) && UI_RegisterDialog(&g_dialog47);
}
void UI_AccountTabsUnregister() {
  UI_UnregisterDialog(&g_tab5);
  UI_UnregisterDialog(&g_tab46);
  UI_UnregisterDialog(&g_dialog47);
}
