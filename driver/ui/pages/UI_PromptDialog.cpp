// The print-time prompt dialog (see the header).
#include "driver/ui/pages/UI_PromptDialog.h"

#include <cstring>
#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/TextEncoder.h"
#include "driver/common/ddd_ItemLookup.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/item_Model.h"
#include "driver/ui/UI_StateAccess.h"
#include "driver/ui/UI_Values.h"
#include "driver/ui/framework/UI_SystemUtils.h"
#include "driver/ui/framework/UI_TextUtils.h"
#include "platform/commctrl.h"
#include "platform/htmlhelp.h"
#include "platform/wininfo.h"
#include "platform/winmem.h"

namespace {

using Text = std::u16string;

// Apart from kCaption, a string id for message boxes, these are control ids. The enum is unscoped
// so that they can stand as case labels beside IDOK and IDCANCEL.
enum : INT {
  kChoiceFirst = 3552,
  kChoiceSecond = 3553,
  kOk = 1092,
  kCancel = 1091,
  kHelp = 1341,
  kCaption = 265,
};
// Setting ids. In kGroupSetting 0 selects the first group of fields and 1 the second; a keep
// setting of 0 makes Init clear the earlier entries.
enum : WORD {
  kGroupSetting = 5183,
  kKeepAdmin = 5168,
  kKeepUser = 5169,
};

// Resource string ids, ended by 0, whose hex ranges RuleBytes joins into one list.
const INT kSingleName[] = {9235, 9220, 9221, 0};
const INT kSingleCode[] = {9235, 9220, 0};
const INT kSingleDigits[] = {9219, 0};
const INT kDoubleAny[] = {9222, 0};
const INT kDoubleNone[] = {9233, 0};

// One row per text field, in the member order of UI_PromptFieldRule. A control named in kShowOrder
// must have a row here, because ShowFields uses the lookup result without a null test.
const UI_PromptFieldRule kRules[] = {
    {1343, 5174, 32, kSingleName, kDoubleAny, TRUE, FALSE, 425},
    {1347, 5175, 12, kSingleCode, kDoubleNone, TRUE, TRUE, 738},
    {3523, 5176, 32, kSingleCode, kDoubleNone, TRUE, FALSE, 738},
    {3531, 5184, 24, kSingleName, kDoubleAny, FALSE, FALSE, 425},
    {3532, 5185, 12, kSingleDigits, kDoubleNone, TRUE, TRUE, 743},
};
// The order in which the fields are shown.
const INT kShowOrder[] = {1347, 3532, 1343, 3531, 3523};
// Ids without a row in kRules are only shown and hidden with their group; no text is read from
// them or stored for them.
const INT kFirstGroup[] = {1299, 1343, 1300, 1347, 3522, 3523};
const INT kSecondGroup[] = {3529, 3531, 3530, 3532};
// Pairs of control id and help context id, ended by a pair of zeros, as WinHelp and HTML Help
// expect for popup help.
const DWORD kHelpIds[] = {3552, 0, 3553, 0, 1299, 0, 1343, 0, 1300, 0, 1347, 0, 3522, 0, 3523, 0, 3529, 0,
                          3531, 0, 3530, 0, 3532, 0, 1092, 0, 1091, 0, 1090, 0, 1341, 0, 0, 0};

// Null until Init has stored the pointer, so messages that arrive before WM_INITDIALOG find no
// params.
UI_PromptParams* Params(HWND w) { return reinterpret_cast<UI_PromptParams*>(GetWindowLongPtrW(w, DWLP_USER)); }

// Text written back into a field by the dialog itself raises EN_CHANGE;
// that one is not the user's typing.
bool Busy(HWND w) { return GetWindowLongPtrW(w, GWLP_USERDATA) != 0; }
// Setting an edit control's text sends EN_CHANGE before the call returns, so it is enough to hold
// the flag around that one call.
void SetBusy(HWND w, bool on) { SetWindowLongPtrW(w, GWLP_USERDATA, on ? 1 : 0); }

// On failure *out stays as it was, so a caller's initial value serves as the default for a setting
// that cannot be read.
bool ReadNumber(const UI_PromptParams* p, WORD id, INT* out) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(id, p->settings, p->deviceSettings, &type, &size, &v) != DM_ST_OK) return false;
  *out = dm_ValueToInt(type, &v);
  return true;
}

// The setting is read first only to learn its type, so a setting that cannot be read cannot be
// written here either. The cast through DWORD passes the number on without sign extension.
bool WriteNumber(const UI_PromptParams* p, WORD id, INT value) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(id, p->settings, p->deviceSettings, &type, &size, &v) != DM_ST_OK) return false;
  DmValueSlot slot = 0;
  dm_PutValue(type, &slot, static_cast<DmValueSlot>(static_cast<DWORD>(value)));
  return dm_SetValue(id, p->settings, p->deviceSettings, type, dm_ValueSize(&slot, type, -1), &slot) == DM_ST_OK;
}

// False for a setting that is not a text; a null text pointer counts as an empty text. With out
// null the call only tells whether the setting is a readable text.
bool ReadText(const UI_PromptParams* p, WORD id, Text* out) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(id, p->settings, p->deviceSettings, &type, &size, &v) != DM_ST_OK || type != DM_TYPE_TEXT)
    return false;
  const WCHAR* t = nullptr;
  // For a text the slot holds a pointer to the characters, not the characters themselves.
  std::memcpy(&t, &v, sizeof t);
  if (!out) return true;
  out->clear();
  // The size is in bytes, so a size of 10 allows at most 5 characters; a terminator ends the text
  // earlier. Copying with memcpy avoids relying on the alignment of the text.
  for (INT i = 0; t && i < size / 2; ++i) {
    WCHAR c;
    std::memcpy(&c, t + i, 2);
    if (c == 0) break;
    *out += c;
  }
  return true;
}

// The setter gets the address of the pointer, the same form in which ReadText receives a text.
bool WriteText(const UI_PromptParams* p, WORD id, const Text& text) {
  const WCHAR* t = reinterpret_cast<const WCHAR*>(text.c_str());
  return dm_SetValue(id, p->settings, p->deviceSettings, DM_TYPE_TEXT, dm_ValueSize(&t, DM_TYPE_TEXT, -1), &t) ==
         DM_ST_OK;
}

// The text through the encoder: mode 1 to store it, mode 2 to show it.
bool Encode(INT mode, const Text& in, Text* out) {
  // The encoder hands over a global memory block, which is copied and then freed here. On failure
  // *out is unchanged.
  LPWSTR t = nullptr;
  if (!enc_EncodeText(mode, reinterpret_cast<LPCWSTR>(in.c_str()), &t) || !t) return false;
  *out = reinterpret_cast<const char16_t*>(t);
  GlobalFree(t);
  return true;
}

// The size query counts the terminator, hence the minus 1; a failed conversion counts as 0. In a
// double-byte code page one character can count as 2.
INT AnsiBytes(const Text& t) {
  const INT n = sys_WideToCodePageBytes(CP_ACP, reinterpret_cast<LPCWSTR>(t.c_str()), nullptr, 0);
  return n > 0 ? n - 1 : 0;
}

// Cuts the text at 255 characters, well above the largest maxBytes in kRules, so an overlong text
// still measures as too long.
Text FieldText(HWND w, INT control) {
  WCHAR b[256] = {};
  GetDlgItemTextW(w, control, b, 256);
  return reinterpret_cast<const char16_t*>(b);
}

// Lengths in ANSI bytes the database allows for a setting (options 1 and 2
// of its item); false when the item has none.
bool DatabaseLimits(const UI_PromptParams* p, WORD id, INT* minimum, INT* maximum) {
  // Both options must be present: the outputs are written only after the second one is read, so a
  // caller's defaults survive a false result.
  if (!p->db) return false;
  INT limits[2] = {};
  for (WORD n = 1; n <= 2; ++n) {
    LPWSTR name = nullptr;
    void* value = nullptr;
    WORD type = 0;
    // The call returns copies of name and value, which have to be freed in each round, on the
    // failing path too.
    if (ddd_GetOptionValueCopy(&p->db->model, &p->db->base, id, n, &name, &value, &type) != DDD_OK || !value) {
      ddd_FreeMemory(name);
      ddd_FreeMemory(value);
      return false;
    }
    DWORD v = 0;
    std::memcpy(&v, value, 4);
    limits[n - 1] = static_cast<INT>(v);
    ddd_FreeMemory(name);
    ddd_FreeMemory(value);
  }
  *minimum = limits[0];
  *maximum = limits[1];
  return true;
}

// The ranges of a rule's resource strings as the byte lists of the check
// ("20,7E" pairs); empty when none of its strings is there.
std::vector<BYTE> RuleBytes(const INT* ids) {
  // Strings that are missing are skipped, and the ranges of the others are joined in the order of
  // the ids.
  std::vector<BYTE> out;
  for (; ids && *ids; ++ids) {
    WCHAR text[256] = {};
    if (res_LoadString(static_cast<UINT>(*ids), text, 256) == 0) continue;
    BYTE bytes[256] = {};
    const INT n = UI_ParseHexBytes(text, bytes);
    for (INT i = 0; i < n && i < 256; ++i) out.push_back(bytes[i]);
  }
  // The zero bytes end the list. They are left off an empty one so that PassesRules can tell "no
  // ranges" and pass null instead.
  if (!out.empty()) out.insert(out.end(), {0, 0, 0, 0});
  return out;
}

bool PassesRules(const UI_PromptFieldRule& r, const Text& text) {
  // The vectors are named locals because the check works on pointers into them. A text of blanks
  // is refused only where the rule says so, as for field 3531.
  const std::vector<BYTE> single = RuleBytes(r.single), doubles = RuleBytes(r.doubles);
  DWORD flags = UI_TXT_EMPTY_OK | (r.blankAllowed ? 0 : UI_TXT_NOT_BLANK);
  return UI_ValidateTextChars(reinterpret_cast<LPCWSTR>(text.c_str()), single.empty() ? nullptr : single.data(),
                              doubles.empty() ? nullptr : doubles.data(), nullptr, nullptr, flags, 0) != FALSE;
}

void ShowField(HWND w, const UI_PromptParams* p, const UI_PromptFieldRule& r) {
  // EM_LIMITTEXT counts characters while maxBytes counts ANSI bytes: 32 double-byte characters
  // pass this limit but take 64 bytes. OnChange therefore measures the text again.
  SendDlgItemMessageW(w, r.control, EM_LIMITTEXT, static_cast<WPARAM>(r.maxBytes), 0);
  Text stored, shown;
  if (!ReadText(p, r.setting, &stored)) return;
  if (r.encoded && !stored.empty()) {
    // If the stored text cannot be decoded, the field keeps what it shows.
    if (!Encode(2, stored, &shown)) return;
  } else {
    shown = stored;
  }
  // Without the flag the EN_CHANGE raised here would enter OnChange, which can call ShowField
  // again.
  SetBusy(w, true);
  SetDlgItemTextW(w, r.control, reinterpret_cast<LPCWSTR>(shown.c_str()));
  SetBusy(w, false);
}

// An empty text bypasses the encoder and is stored as empty. When encoding fails, the stored
// setting is left alone.
bool StoreField(const UI_PromptParams* p, const UI_PromptFieldRule& r, const Text& text) {
  Text stored = text;
  if (r.encoded && !text.empty() && !Encode(1, text, &stored)) return false;
  return WriteText(p, r.setting, stored);
}

void ShowFields(HWND w, const UI_PromptParams* p) {
  for (INT control : kShowOrder) ShowField(w, p, *UI_PromptFieldRuleOf(control));
}

// Both groups share the dialog, and setting 5183 decides which is visible; if it cannot be read,
// the visibility stays as it is.
void ShowGroups(HWND w, const UI_PromptParams* p) {
  INT group = 0;
  if (!ReadNumber(p, kGroupSetting, &group)) return;
  for (INT id : kFirstGroup) ShowWindow(GetDlgItem(w, id), group == 0 ? SW_SHOW : SW_HIDE);
  for (INT id : kSecondGroup) ShowWindow(GetDlgItem(w, id), group == 0 ? SW_HIDE : SW_SHOW);
}

// Acts only when control is the leading field of the group in use, 1343 or 3531, so callers may
// pass both in turn. It looks at the stored setting rather than the field, so it must run after
// the text has been stored.
void UpdateOk(HWND w, const UI_PromptParams* p, INT control) {
  INT group = 0;
  Text t;
  if (!ReadNumber(p, kGroupSetting, &group)) return;
  if (group == 0 && control == 1343 && ReadText(p, 5174, &t)) {
    EnableWindow(GetDlgItem(w, kOk), !t.empty());
  } else if (group != 0 && control == 3531 && ReadText(p, 5184, &t)) {
    // In the second group an empty 3531 also disables 3530 and 3532, not just OK.
    for (INT id : {INT(kOk), 3530, 3532}) EnableWindow(GetDlgItem(w, id), !t.empty());
  }
}

void RuleMessage(HWND w, const UI_PromptParams* p, const UI_PromptFieldRule& r, INT minimum, INT maximum) {
  BYTE kind = 0;
  WORD count = 0;
  LPCWSTR name = nullptr;
  DddRecord* record = nullptr;
  INT error = 0;
  Text item;
  // The name is copied into item before the record is released, since it is needed for the message
  // afterwards.
  if (p->db && ddd_GetItemInfo(p->db, r.setting, &kind, &count, &name, &record, &error) && name) item = name;
  ddd_ReleaseRecord(record);
  WCHAR format[512] = {}, text[1025] = {};
  if (res_LoadString(static_cast<UINT>(r.message), format, 512) == 0) return;
  const LPCWSTR n = reinterpret_cast<LPCWSTR>(item.c_str());
  // The argument list has to match the placeholders of the string. With limits 1 and 32, message
  // 425 gets the name, 1, 32, 32 and 16. A new message id needs its own case if it takes
  // arguments.
  switch (r.message) {
    case 425: fmt_FormatMessage(text, 1024, format, n, minimum, maximum, maximum, maximum / 2); break;
    case 445: case 447: case 743: fmt_FormatMessage(text, 1024, format, n, minimum, maximum); break;
    case 737: fmt_FormatMessage(text, 1024, format, n, maximum); break;
    case 738: fmt_FormatMessage(text, 1024, format, n, 1, maximum); break;
    // A string without a case is shown as loaded, with nothing filled in.
    default: std::memcpy(text, format, sizeof format);
  }
  UI_MessageBoxRes(w, kCaption, nullptr, MB_ICONWARNING | MB_OK, -3, text);
}

// EN_CHANGE: a text longer than either limit is undone at once.
void OnChange(HWND w, const UI_PromptParams* p, const UI_PromptFieldRule& r) {
  const Text t = FieldText(w, r.control);
  // Without limits in the database, maximum stays at the rule's own maxBytes.
  INT minimum = 0, maximum = r.maxBytes;
  const bool limits = DatabaseLimits(p, r.setting, &minimum, &maximum);
  // The undo works because accepted texts are stored as they are typed: ShowField brings back the
  // last one. The minimum is not tested here, since a text being typed is short at first.
  if (AnsiBytes(t) > r.maxBytes || (limits && AnsiBytes(t) > maximum)) {
    ShowField(w, p, r);
    return;
  }
  StoreField(p, r, t);
}

// EN_KILLFOCUS: a text that breaks the rules is refused with its message.
void OnKillFocus(HWND w, const UI_PromptParams* p, const UI_PromptFieldRule& r) {
  INT minimum = 0, maximum = 0;
  // Without database limits there is nothing more to do, as OnChange has already stored the text.
  if (!DatabaseLimits(p, r.setting, &minimum, &maximum)) return;
  const Text t = FieldText(w, r.control);
  const INT bytes = AnsiBytes(t);
  // An empty text is accepted even when the minimum is above 0; for the leading fields UpdateOk
  // then disables OK.
  if (t.empty() || (PassesRules(r, t) && bytes >= minimum && bytes <= maximum)) {
    StoreField(p, r, t);
    return;
  }
  RuleMessage(w, p, r, minimum, maximum);
  SetFocus(GetDlgItem(w, r.control));
  ShowField(w, p, r);
}

// A field back to its default; a text without a default becomes empty, so
// that an entry that is not to be kept never shows again.
void Reset(const UI_PromptParams* p, WORD id) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot value = 0;
  // The default is fetched only to learn whether there is one; a text copy is freed at once, and
  // item_ResetToDefault does the writing.
  if (item_GetDefault(p->db, id, &type, &size, &value) == 1) {
    if (type == DM_TYPE_TEXT) item_FreeDefault(id, value, type);
    item_ResetToDefault(p->db, p->settings, id, p->deviceSettings);
    return;
  }
  // With no default, the type of the present value decides between an empty text and 0.
  if (dm_GetValue(id, p->settings, p->deviceSettings, &type, &size, &value) != DM_ST_OK) return;
  if (type == DM_TYPE_TEXT) WriteText(p, id, Text());
  else WriteNumber(p, id, 0);
}

// Runs at OK, so that texts typed into one group before switching to the other do not stay in the
// settings.
void ResetUnusedGroup(const UI_PromptParams* p) {
  INT group = 0;
  if (!ReadNumber(p, kGroupSetting, &group)) return;
  const WORD first[] = {5174, 5175, 5176}, second[] = {5184, 5185};
  if (group == 1) {
    for (WORD id : first) Reset(p, id);
  } else {
    for (WORD id : second) Reset(p, id);
  }
}

void Help(HWND w, const UI_PromptParams* p, UINT command, HWND target) {
  LPWSTR file = UI_GetDriverHelpFile(p->printer);
  if (!file) return;
  const Text path = reinterpret_cast<const char16_t*>(file);
  GlobalFree(file);
  // Compares the end of the path, with A to Z lowered, so ".CHM" matches too; ext must be given in
  // lower case.
  auto ends = [&](const char16_t* ext) {
    const size_t n = std::char_traits<char16_t>::length(ext);
    if (path.size() < n) return false;
    Text tail = path.substr(path.size() - n);
    for (char16_t& c : tail)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return tail == ext;
  };
  const LPCWSTR f = reinterpret_cast<LPCWSTR>(path.c_str());
  const DWORD_PTR ids = reinterpret_cast<DWORD_PTR>(kHelpIds);
  if (ends(u".chm")) {
    // HTML Help has its own command numbers, so the WinHelp command is translated. The popup
    // commands take the id table as data, the context command 0.
    const UINT html = command == HELP_CONTEXT ? HH_HELP_CONTEXT
                      : command == HELP_CONTEXTMENU ? HH_TP_HELP_CONTEXTMENU
                                                    : HH_TP_HELP_WM_HELP;
    UI_HtmlHelp(target, f, html, command == HELP_CONTEXT ? 0 : ids);
  } else if (ends(u".hlp")) {
    WinHelpW(target, f, command, command == HELP_CONTEXT ? 0 : ids);
  }
  (void)w;
}

// Order matters: entries that are not to be kept are reset before anything is shown, and the group
// is settled before ShowGroups and UpdateOk read it.
BOOL Init(HWND w, UI_PromptParams* p) {
  SetWindowLongPtrW(w, DWLP_USER, reinterpret_cast<LONG_PTR>(p));
  if (!p) return TRUE;
  // Starts at 1 so that a keep setting that cannot be read leaves the entries in place.
  INT keep = 1;
  if (ReadNumber(p, p->admin ? kKeepAdmin : kKeepUser, &keep) && keep == 0)
    for (WORD id : {WORD(5183), WORD(5174), WORD(5175), WORD(5176), WORD(5184), WORD(5185)})
      Reset(p, id);
  const struct {
    INT control;
    WORD admin, user;
  } masks[] = {{3523, 5172, 5171}, {1343, 5170, 5171}, {3531, 5170, 5171}};
  // A character of 0 turns masking off. For a user, 5171 masks all three fields; for an admin,
  // 5172 governs 3523 and 5170 the other two.
  for (const auto& m : masks) {
    INT on = 0;
    if (ReadNumber(p, p->admin ? m.admin : m.user, &on))
      SendDlgItemMessageW(w, m.control, EM_SETPASSWORDCHAR, on ? u'*' : 0, 0);
  }
  INT group = 0;
  if (p->lock) {
    // The lock is written into the setting as well, because the later steps read the group from
    // there and not from the radio buttons.
    WriteNumber(p, kGroupSetting, 0);
    CheckRadioButton(w, kChoiceFirst, kChoiceSecond, kChoiceFirst);
    EnableWindow(GetDlgItem(w, kChoiceFirst), FALSE);
    EnableWindow(GetDlgItem(w, kChoiceSecond), FALSE);
  } else if (ReadNumber(p, kGroupSetting, &group)) {
    CheckRadioButton(w, kChoiceFirst, kChoiceSecond, group == 1 ? kChoiceSecond : kChoiceFirst);
  }
  ShowFields(w, p);
  ShowGroups(w, p);
  // Only the call for the visible group's leading field has an effect.
  UpdateOk(w, p, 1343);
  UpdateOk(w, p, 3531);
  return TRUE;
}

}  // namespace

// The dialog procedure also uses the null result to tell buttons from text fields.
const UI_PromptFieldRule* UI_PromptFieldRuleOf(INT control) {
  for (const UI_PromptFieldRule& r : kRules)
    if (r.control == control) return &r;
  return nullptr;
}

INT_PTR CALLBACK UI_PromptDlgProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  // Handled before the params are fetched, because Init is what stores them.
  if (message == WM_INITDIALOG) return Init(w, reinterpret_cast<UI_PromptParams*>(lParam));
  UI_PromptParams* p = Params(w);
  if (!p) return 0;
  switch (message) {
    case WM_COMMAND: {
      const INT id = LOWORD(wParam);
      const UINT code = HIWORD(wParam);
      if (const UI_PromptFieldRule* r = UI_PromptFieldRuleOf(id)) {
        if (code == EN_CHANGE && !Busy(w)) OnChange(w, p, *r);
        else if (code == EN_KILLFOCUS && !Busy(w)) OnKillFocus(w, p, *r);
        else return 0;
        // Comes after the handler has stored the text, which UpdateOk reads back.
        if (id == 1343 || id == 3531) UpdateOk(w, p, id);
        return TRUE;
      }
      switch (id) {
        case kChoiceFirst:
        case kChoiceSecond:
          // The setting is written first, since the calls below take the group from it; if that
          // fails, the display is left unchanged.
          if (code != BN_CLICKED || !WriteNumber(p, kGroupSetting, id == kChoiceSecond ? 1 : 0)) return 0;
          ShowFields(w, p);
          ShowGroups(w, p);
          UpdateOk(w, p, 1343);
          UpdateOk(w, p, 3531);
          return TRUE;
        // IDOK and IDCANCEL come from the dialog manager for Enter and Esc, besides the dialog's
        // own buttons.
        case IDOK:
        case kOk:
          // Must come before EndDialog, so that the caller receives settings with the unused group
          // already reset.
          ResetUnusedGroup(p);
          EndDialog(w, TRUE);
          return TRUE;
        case IDCANCEL:
        case kCancel:
          UI_MessageBoxRes(w, kCaption, nullptr, MB_ICONWARNING | MB_OK, UI_IDS_PROMPT_CANCELLED, nullptr);
          EndDialog(w, FALSE);
          return TRUE;
        case kHelp:
          Help(w, p, HELP_CONTEXT, w);
          return TRUE;
        default:
          return 0;
      }
    }
    case WM_HELP: {
      const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
      // The help goes to the control that F1 was pressed on, or to the dialog when no info came
      // with the message.
      Help(w, p, HELP_WM_HELP, info ? static_cast<HWND>(info->hItemHandle) : w);
      return TRUE;
    }
    case WM_CONTEXTMENU:
      // For this message wParam is the window that was right-clicked.
      Help(w, p, HELP_CONTEXTMENU, reinterpret_cast<HWND>(wParam));
      return TRUE;
    default:
      return 0;
  }
}
