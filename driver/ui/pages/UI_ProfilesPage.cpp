// The colour profiles page.
#include "driver/ui/pages/UI_ProfilesPage.h"

#include <string>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/cfl_Messages.h"
#include "driver/common/icc_ProfileHeader.h"
#include "platform/wininfo.h"
#include "platform/winnls.h"
#include "platform/winuser.h"

namespace {

constexpr UINT kCaption = 265;
constexpr UINT kCannotOpen = 381;
constexpr UINT kNotUsable = 388;
constexpr INT kIccCannotOpen = -2;

// A null module switches to the driver's own string loader. A missing string gives empty text, so
// the message box still appears.
std::u16string Load(HMODULE module, UINT id) {
  WCHAR b[512] = {};
  INT n = module ? LoadStringW(module, id, b, 512) : res_LoadString(id, b, 512);
  return n > 0 ? std::u16string(b, static_cast<size_t>(n)) : std::u16string();
}

void Warn(HWND owner, HMODULE module, const std::u16string& text) {
  UINT type = MB_OK | MB_ICONWARNING;
  // For a right-to-left language the box gets matching reading order and alignment.
  if (sys_IsRtlLanguage()) type |= MB_RTLREADING | MB_RIGHT;
  MessageBoxW(owner, text.c_str(), Load(module, kCaption).c_str(), type);
}

}  // namespace

// Returns 1 only when the header check gives 0. Every other outcome, a null or empty path
// included, shows a warning and returns 0, so callers need no message of their own.
INT UI_ProfileCheckFile(HWND owner, HMODULE module, LPCWSTR path) {
  if (!path || !*path) {
    Warn(owner, module, Load(module, kNotUsable));
    return 0;
  }
  // The header check takes an ANSI path. A path whose ANSI form does not
  // fit 128 bytes is checked all the same, from a buffer of its own size.
  INT bytes = sys_WideToCodePageBytes(CP_ACP, path, nullptr, 0);
  // The first call only measures and the second converts into a buffer of that size. When
  // measuring fails, a single zero byte is allocated and the test below refuses the path.
  std::string ansi(bytes > 0 ? static_cast<size_t>(bytes) : 1, '\0');
  if (bytes <= 0 || sys_WideToCodePageBytes(CP_ACP, path, ansi.data(), bytes) <= 0) {
    Warn(owner, module, Load(module, kNotUsable));
    return 0;
  }
  INT r = icc_CheckProfileHeader(ansi.c_str());
  if (r == 0) return 1;
  // A file that cannot be opened is named on a second line of the warning, without its folder: for
  // C:\p\a.icc the line reads a.icc. Other failures get the general text.
  if (r == kIccCannotOpen) {
    std::u16string p(path);
    size_t slash = p.find_last_of(u'\\');
    std::u16string name = slash == std::u16string::npos ? p : p.substr(slash + 1);
    Warn(owner, module, Load(module, kCannotOpen) + u"\n" + name);
  } else {
    Warn(owner, module, Load(module, kNotUsable));
  }
  return 0;
}

// ---- The page -----------------------------------------------------------------------

#include "driver/ui/framework/UI_Dispatch.h"
#include "driver/ui/framework/UI_SystemUtils.h"
#include "driver/ui/pages/UI_DevTabHelpers.h"
#include "platform/commdlg.h"
#include "platform/winmem.h"

using namespace ui_devtabs;

namespace {

constexpr WORD kFirstOn = 1303, kFirstPath = 1832, kSecondOn = 1304, kSecondPrinter = 1305, kSecondPath = 1833;
constexpr INT kFirstCombo = 1081, kSecondCombo = 1082;
constexpr INT kPathBytes = 258;

std::u16string FileName(LPCWSTR path) {
  std::u16string p(path ? path : u"");
  size_t slash = p.find_last_of(u'\\');
  return slash == std::u16string::npos ? p : p.substr(slash + 1);
}

LRESULT Combo(HWND dialog, INT id, UINT message, WPARAM w = 0, LPARAM l = 0) {
  return SendDlgItemMessageW(dialog, id, message, w, l);
}

void AddText(HWND dialog, INT id, const std::u16string& text) {
  Combo(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Tries the value types in turn until the settings accept one, so callers need not know how a flag
// is stored. The sizes 4, 4, 2 and 1 all start at the same LONG, which works because the low byte
// comes first on Windows: 1 reads as 1 at any of these widths. False means that no type was
// accepted.
bool WriteFlag(const UI_MsgContext* c, WORD id, LONG v) {
  for (WORD type : {WORD(4), WORD(1), WORD(3), WORD(8)}) {
    INT size = type == 3 ? 2 : type == 8 ? 1 : 4;
    if (dm_SetValue(id, c->dm, c->pd, type, size, &v) == DM_ST_OK) return true;
  }
  return false;
}

void Changed(UI_MsgContext* c, std::initializer_list<WORD> ids, const UI_ControlEntry* e) {
  // One element more than the ids, zeroed by GPTR, ends the list: two ids give {1304, 1305, 0}.
  // The list is handed to UI_CtxSetChange and not freed here; if the allocation fails, null is
  // passed instead.
  auto* list = static_cast<WORD*>(GlobalAlloc(GPTR, (ids.size() + 1) * sizeof(WORD)));
  size_t n = 0;
  for (WORD id : ids)
    if (list) list[n++] = id;
  UI_CtxSetChange(c, 1, list, e);
}

// True only for a choice made by the user in this entry's combo box, since CB_SETCURSEL sends no
// CBN_SELCHANGE.
bool IsOwnSelection(const UI_ControlEntry* e, UINT m, WPARAM w) {
  return m == WM_COMMAND && LOWORD(w) == e->controlId && HIWORD(w) == CBN_SELCHANGE;
}

// Keeps the first combo box and its flag in agreement. Entry 0 is string 79 and stands for flag 0;
// entry 1 exists only while a path is stored and shows its file name. The stored flag is read
// before the list changes, so that the end of the method can compare it with the selection.
INT Profile1Handler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void*) {
  HWND d = c->dialog;
  bool init = m == WM_INITDIALOG, refresh = IsRefreshOccasion(m, l), own = IsOwnSelection(e, m, w);
  if (init) {
    Combo(d, kFirstCombo, CB_RESETCONTENT);
    WCHAR none[64] = {};
    res_LoadString(79, none, 64);
    AddText(d, kFirstCombo, none);
    Combo(d, kFirstCombo, CB_SETCURSEL, 0);
  }
  if (!init && !refresh && !own) return 0;
  LONG on = 0;
  Read(c, kFirstOn, &on);
  LPCWSTR path = ReadText(c, kFirstPath);
  // A count of 2 means the file entry of an earlier pass is still there. It goes before the
  // current name is added, which keeps the list from growing with every refresh.
  if (Combo(d, kFirstCombo, CB_GETCOUNT) == 2) Combo(d, kFirstCombo, CB_DELETESTRING, 1);
  if (path && *path) AddText(d, kFirstCombo, FileName(path));
  // The file is checked at WM_INITDIALOG only, because the check shows a message box that must not
  // return with every refresh.
  if (init && path && *path) {
    if (!UI_ProfileCheckFile(d, UI_GetResourceModule(), path)) {
      // The stored file is gone or no longer usable: forget it.
      WriteText(c, kFirstPath, u"", 2);
      WriteFlag(c, kFirstOn, 0);
      // Follows the value just written, so the comparison below finds selection 0 and flag 0 equal
      // and writes nothing more.
      on = 0;
      Combo(d, kFirstCombo, CB_DELETESTRING, 1);
      Combo(d, kFirstCombo, CB_SETCURSEL, 0);
    } else if (on == 1) {
      Combo(d, kFirstCombo, CB_SETCURSEL, 1);
    }
  }
  if (refresh && on == 1) Combo(d, kFirstCombo, CB_SETCURSEL, 1);
  LRESULT sel = Combo(d, kFirstCombo, CB_GETCURSEL);
  // No selection counts as entry 0. A stored flag of 1 without a path therefore ends as 0: there
  // is no entry 1 to select, and the difference is written back below.
  if (sel < 0) sel = 0;
  LONG nowOn = sel != 0;
  if (nowOn != on) {
    WriteFlag(c, kFirstOn, nowOn);
    // Only the user's own choice is reported as a change; corrections made while opening or
    // refreshing are stored silently.
    if (own) Changed(c, {kFirstOn}, e);
  }
  Combo(d, kFirstCombo, CB_SETCURSEL, static_cast<WPARAM>(sel));
  if (refresh) Bind(d, e, kFirstOn);
  return 0;
}

// Works like the first handler but with two flags behind three entries. Entry 0 (string 80) is on
// 1 and printer 1, entry 1 (string 79) is 0 and 0, and entry 2, the stored file, is on 1 and
// printer 0. The order of the AddText calls fixes this mapping, so the strings must not be
// swapped.
INT Profile2Handler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void*) {
  HWND d = c->dialog;
  bool init = m == WM_INITDIALOG, refresh = IsRefreshOccasion(m, l), own = IsOwnSelection(e, m, w);
  LONG on = 0, printer = 0;
  Read(c, kSecondOn, &on);
  Read(c, kSecondPrinter, &printer);
  if (init) {
    Combo(d, kSecondCombo, CB_RESETCONTENT);
    WCHAR text[64] = {};
    res_LoadString(80, text, 64);
    AddText(d, kSecondCombo, text);
    res_LoadString(79, text, 64);
    AddText(d, kSecondCombo, text);
    Combo(d, kSecondCombo, CB_SETCURSEL, on || printer ? 0 : 1);
  }
  if (!init && !refresh && !own) return 0;
  LPCWSTR path = ReadText(c, kSecondPath);
  // Two fixed entries come first here, so a count of 3 means that an old file entry is present at
  // index 2.
  if (Combo(d, kSecondCombo, CB_GETCOUNT) == 3) Combo(d, kSecondCombo, CB_DELETESTRING, 2);
  if (path && *path) AddText(d, kSecondCombo, FileName(path));
  if (init && path && *path && !UI_ProfileCheckFile(d, UI_GetResourceModule(), path)) {
    WriteText(c, kSecondPath, u"", 2);
    // An unusable file falls back to entry 0, so both flags become 1 here, where the first combo
    // box clears its flag.
    WriteFlag(c, kSecondOn, 1);
    WriteFlag(c, kSecondPrinter, 1);
    on = printer = 1;
    Combo(d, kSecondCombo, CB_DELETESTRING, 2);
    Combo(d, kSecondCombo, CB_SETCURSEL, 0);
  }
  // Entry 2 is chosen only if it exists. Flags 1 and 0 without a path stay on entry 0 at
  // WM_INITDIALOG, and the code below then stores printer as 1.
  if ((init || refresh) && on == 1 && printer == 0 && Combo(d, kSecondCombo, CB_GETCOUNT) == 3)
    Combo(d, kSecondCombo, CB_SETCURSEL, 2);
  LRESULT sel = Combo(d, kSecondCombo, CB_GETCURSEL);
  if (sel < 0) sel = 0;
  // Turns the selection back into flags: 0 gives 1 and 1, 1 gives 0 and 0, 2 gives 1 and 0.
  LONG newOn = sel == 1 ? 0 : 1, newPrinter = sel == 0 ? 1 : 0;
  if (newOn != on || newPrinter != printer) {
    WriteFlag(c, kSecondOn, newOn);
    WriteFlag(c, kSecondPrinter, newPrinter);
    if (own) Changed(c, {kSecondOn, kSecondPrinter}, e);
  }
  if (refresh) Bind(d, e, kSecondOn);
  return 0;
}

// The browse buttons: the open-file dialog over the profiles' folder.
INT BrowseHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM, const UI_ControlEntry* e, const void*) {
  if (m != WM_COMMAND || HIWORD(w) != BN_CLICKED) return 0;
  WCHAR filterName[128] = {}, pattern[64] = {}, folder[260] = {}, title[128] = {}, ext[16] = {};
  res_LoadString(467, filterName, 128);
  res_LoadString(468, pattern, 64);
  res_LoadString(470, folder, 260);
  res_LoadString(386, title, 128);
  res_LoadString(469, ext, 16);
  // The dialog expects pairs of zero-terminated strings closed by an extra zero. The zeros are
  // added as single characters because a zero inside a literal would end the appended text.
  std::u16string filter = std::u16string(filterName) + u'\0' + pattern + u'\0' + u'\0';
  WCHAR file[260] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = c->dialog;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = 260;
  ofn.lpstrInitialDir = folder;
  ofn.lpstrTitle = title;
  ofn.lpstrDefExt = ext;
  ofn.Flags = 0x20805;
  // Cancelling the dialog, or an error in it, returns here with the settings untouched.
  if (!GetOpenFileNameW(&ofn)) return 0;
  // Control 1000 serves the first profile and the other user of this handler, 1001, the second.
  // The combo boxes are not touched here; their handlers take up the stored path at the next
  // refresh.
  if (e->controlId == 1000) UI_Profile1Chosen(c, file);
  else UI_Profile2Chosen(c, file);
  return 0;
}

INT StateHandler(UI_MsgContext* c, UINT m, WPARAM, LPARAM l, const UI_ControlEntry* e, const void*) {
  if (IsRefreshOccasion(m, l) && e->bindingCount > 0) UI_CtlSetCurrentIndex(c->dialog, e, 0);
  return 0;
}

INT ProfilesRestoreHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  // The chained handling runs first, so the selections below are the last word on both lists.
  // Setting them sends no CBN_SELCHANGE, so this step itself does not run the combo handlers.
  INT r = Chain(c, m, w, l, e, d);
  if (m == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
    Combo(c->dialog, kFirstCombo, CB_SETCURSEL, 0);
    Combo(c->dialog, kSecondCombo, CB_SETCURSEL, 0);
  }
  return r;
}

constexpr UI_OptionBinding k286[] = {{286, 3}};
constexpr UI_OptionBinding k287[] = {{287, 3}};
constexpr UI_OptionBinding k288[] = {{288, 3}};
constexpr UI_OptionBinding k1303[] = {{kFirstOn, 3}};
constexpr UI_OptionBinding k1304[] = {{kSecondOn, 3}};
constexpr UI_OptionBinding kFirst[] = {{kFirstOn, 3}, {kFirstPath, 3}};
constexpr UI_OptionBinding kSecond[] = {{kSecondOn, 3}, {kSecondPrinter, 3}, {kSecondPath, 3}};

// The second number of each row is the length of its binding array and must change with it: 2 for
// kFirst, 3 for kSecond and 0 where there is none.
constexpr UI_ControlEntry kControls[] = {
    {1190, 1, k286, 5, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1191, 1, k286, 5, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1192, 1, k286, 5, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1196, 1, k287, 1, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1195, 1, k288, 1, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1000, 1, k1303, 6, BrowseHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1001, 1, k1304, 6, BrowseHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {kFirstCombo, 2, kFirst, 1, Profile1Handler, nullptr, UI_NONE, UI_NONE, nullptr},
    {kSecondCombo, 3, kSecond, 1, Profile2Handler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1193, 1, k287, 10, nullptr, nullptr, 1193, 9136, nullptr},
    {1194, 1, k288, 10, nullptr, nullptr, 1194, 9137, nullptr},
    {1076, 1, k1303, 10, StateHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1078, 1, k1304, 10, StateHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1090, 0, nullptr, 6, ProfilesRestoreHandler, nullptr, UI_NONE, UI_NONE, nullptr},
};
constexpr UI_HelpPair kHelp[] = {{1190, 0}, {1191, 0}, {1192, 0}, {1193, 0}, {1196, 0}, {1194, 0}, {1195, 0}, {1076, 0},
                                 {1081, 0}, {1000, 0}, {1078, 0}, {1082, 0}, {1001, 0}, {1090, 0}, {0, 0}};
constexpr INT kReadOnly[] = {UI_NONE};
}  // namespace

// The 14 is the number of rows in kControls and has to be kept in step by hand when a control is
// added or removed.
const UI_DialogDesc UI_ProfilesPageDesc{kControls, 14, 1650, kHelp, kReadOnly};

// The 27 is the same number that UI_ProfilesDlgProc passes to UI_DispatchMessage, so the two must
// agree.
const UI_DialogRef UI_ProfilesPageRef{27, &UI_ProfilesPageDesc, nullptr};

// The file is checked before anything is written, so a refused file leaves the earlier profile in
// place. The page is marked as changed only after both writes succeeded.
INT UI_Profile1Chosen(UI_MsgContext* context, LPCWSTR path) {
  if (!context || !UI_ProfileCheckFile(context->dialog, UI_GetResourceModule(), path)) return 0;
  if (!WriteFlag(context, kFirstOn, 1) || !WriteText(context, kFirstPath, path, kPathBytes)) return 0;
  UI_CtxSetChanged(context, 1);
  return 1;
}

INT UI_Profile2Chosen(UI_MsgContext* context, LPCWSTR path) {
  if (!context || !UI_ProfileCheckFile(context->dialog, UI_GetResourceModule(), path)) return 0;
  // Flags 1 and 0 are the combination that Profile2Handler shows as its file entry.
  if (!WriteFlag(context, kSecondOn, 1) || !WriteFlag(context, kSecondPrinter, 0) ||
      !WriteText(context, kSecondPath, path, kPathBytes))
    return 0;
  UI_CtxSetChanged(context, 1);
  return 1;
}

INT_PTR CALLBACK UI_ProfilesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  UI_SlotHandler handler = nullptr;
  INT slot = 0;
  // A message without a slot returns FALSE, which leaves it to the default dialog handling.
  if (!UI_MapMessageToSlot(message, wParam, lParam, UI_DLGKIND_SHEET_PAGE, &handler, &slot)) return FALSE;
  // The right-to-left layout is applied before the dispatch, so the control handlers meet a dialog
  // that is already mirrored.
  if (message == WM_INITDIALOG && UI_IsRtlUiLanguage()) UI_ApplyRtlLayout(dialog);
  return UI_DispatchMessage(dialog, message, wParam, lParam, 27, UI_DLGKIND_SHEET_PAGE, handler);
}
