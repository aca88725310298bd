// The save dialog of saved settings sets (see the header).
#include "driver/ui/pages/UI_FavSaveDialog.h"

#include <cstring>

#include "driver/common/ModuleHelpers.h"
#include "driver/ui/controls/UI_CommandButton.h"
#include "driver/ui/controls/UI_ControlKinds.h"
#include "driver/ui/framework/UI_Dispatch.h"
#include "driver/ui/framework/UI_SystemUtils.h"
#include "driver/ui/framework/UI_TextUtils.h"
#include "driver/ui/pages/UI_Favorites.h"
#include "platform/commctrl.h"

namespace {

constexpr INT kName = 1698;
constexpr INT kComment = 1700;
// Both limits count ANSI bytes, while CB_LIMITTEXT and EM_LIMITTEXT count characters. Twenty
// characters of two bytes each pass a limit of 32 characters but take 40 bytes, so the handlers
// below measure the text again after each change.
constexpr INT kNameBytes = 32;
constexpr INT kCommentBytes = 255;

UI_FavoritesRecord* Record(UI_MsgContext* c) { return UI_GetFavorites(UI_GetState(UI_CtxGetHwnd(c))); }

// Shows nothing when the format string cannot be loaded. The inserts go to the format in the order
// given; a caller whose format needs fewer passes zeros for the rest.
void Message(HWND owner, INT id, LPCWSTR a, INT b, INT cc, INT d, INT e) {
  WCHAR format[512] = {}, text[1024] = {};
  if (res_LoadString(static_cast<UINT>(id), format, 512) == 0) return;
  fmt_FormatMessage(text, 1024, format, a, b, cc, d, e);
  UI_MessageBoxRes(owner, 265, nullptr, MB_ICONWARNING | MB_OK, -3, text);
}

// Returns the caller's own buffer so that the call can stand inside an argument list; the buffer
// has to outlive the call that uses the text.
WCHAR* Label(INT id, WCHAR (&b)[64]) {
  res_LoadString(static_cast<UINT>(id), b, 64);
  return b;
}

INT NameHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void*) {
  HWND dialog = UI_CtxGetHwnd(c);
  UI_FavoritesRecord* r = Record(c);
  if (!r) return 0;
  if (m == WM_INITDIALOG) {
    // Only entries with flag 1 go into the list; the others are passed over, and UI_FavSaveSet
    // answers with UI_FAVSAVE_PRESET_NAME when a typed name cannot be used because of them.
    for (INT i = 0; i < UI_FavCount(r); ++i)
      if (const UI_FavEntry* f = UI_FavAt(r, i); f && f->flag == 1)
        SendDlgItemMessageW(dialog, e->controlId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f->name));
    SetDlgItemTextW(dialog, e->controlId, r->name);
  } else if (m == WM_NOTIFY && UI_NotifyCode(m, l) == static_cast<UINT>(PSN_SETACTIVE)) {
    SendDlgItemMessageW(dialog, e->controlId, CB_LIMITTEXT, kNameBytes, 0);
  } else if (m == WM_COMMAND && HIWORD(w) == CBN_EDITCHANGE) {
    // A name is at most 32 ANSI bytes: a longer one is cut at once.
    WCHAR text[128] = {};
    GetDlgItemTextW(dialog, e->controlId, text, 128);
    WCHAR cut[128];
    std::memcpy(cut, text, sizeof text);
    // The text is written back only when the cut changed it. A name within the limit is left
    // alone, so the caret does not jump while the user types.
    if (UI_TruncateToBytes(kNameBytes, cut) && std::u16string_view(cut) != std::u16string_view(text)) {
      SetDlgItemTextW(dialog, e->controlId, cut);
      // Setting the text moves the caret, so it is put behind the last character; equal start and
      // end select nothing.
      const LPARAM end = static_cast<LPARAM>(std::char_traits<char16_t>::length(cut));
      SendDlgItemMessageW(dialog, e->controlId, CB_SETEDITSEL, 0, MAKELPARAM(end, end));
    }
  }
  return 0;
}

INT CommentHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void*) {
  HWND dialog = UI_CtxGetHwnd(c);
  UI_FavoritesRecord* r = Record(c);
  if (!r) return 0;
  if (m == WM_INITDIALOG) {
    SetDlgItemTextW(dialog, e->controlId, r->comment);
  } else if (m == WM_NOTIFY && UI_NotifyCode(m, l) == static_cast<UINT>(PSN_SETACTIVE)) {
    SendDlgItemMessageW(dialog, e->controlId, EM_LIMITTEXT, kCommentBytes, 0);
  } else if (m == WM_COMMAND && HIWORD(w) == EN_CHANGE) {
    WCHAR text[512] = {};
    GetDlgItemTextW(dialog, e->controlId, text, 512);
    WCHAR cut[512];
    std::memcpy(cut, text, sizeof text);
    // A comment is at most 255 ANSI bytes: what goes beyond does not stay.
    if (UI_TruncateToBytes(kCommentBytes, cut) && std::u16string_view(cut) != std::u16string_view(text))
      SetDlgItemTextW(dialog, e->controlId, cut);
  }
  return 0;
}

// Reads both fields, checks the name, saves the set, and only then passes the same message on to
// the default OK handler. Each refusal returns before that handler is called, and the focus goes
// back to the name so that the user can correct it.
INT SaveOkHandler(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  if (m != WM_COMMAND) return 0;
  HWND dialog = UI_CtxGetHwnd(c);
  UI_FavoritesRecord* r = Record(c);
  UI_SheetState* s = UI_GetState(dialog);
  DrvDevmode* dm = nullptr;
  DrvPrinterData* pd = nullptr;
  if (!r || !s || !UI_CtxGetSettings(c, &dm, &pd)) return 0;
  WCHAR name[UI_FAV_SAVE_NAME_CHARS] = {}, comment[UI_FAV_SAVE_COMMENT_CHARS] = {}, label[64];
  GetDlgItemTextW(dialog, kName, name, UI_FAV_SAVE_NAME_CHARS);
  GetDlgItemTextW(dialog, kComment, comment, UI_FAV_SAVE_COMMENT_CHARS);
  // A blank name is stopped here, before UI_FavSaveSet sees it. The message gets the label, 1, 32,
  // 32 and 16 as its inserts.
  if (!UI_FavNameUsable(name)) {
    Message(dialog, UI_IDS_FAV_TEXT_RULE, Label(UI_IDS_FAV_NAME_LABEL, label), 1, kNameBytes, kNameBytes,
            kNameBytes / 2);
    SetFocus(GetDlgItem(dialog, kName));
    return 0;
  }
  switch (UI_FavSaveSet(r, s->printer, s->db, dm, pd, name, comment)) {
    case UI_FAVSAVE_OK: {
      // The record takes the new texts only after a successful save; NameHandler and
      // CommentHandler show them at the next WM_INITDIALOG. Whole buffers are copied, so the
      // record's fields must be at least as long as these arrays.
      std::memcpy(r->name, name, sizeof name);
      std::memcpy(r->comment, comment, sizeof comment);
      UI_ControlHandler ok = UI_CtxGetDefaultHandler(c);
      return ok ? ok(c, m, w, l, e, d) : 0;
    }
    case UI_FAVSAVE_PRESET_NAME:
      Message(dialog, UI_IDS_FAV_NAME_IN_USE, Label(UI_IDS_FAV_NAME_LABEL, label), 0, 0, 0, 0);
      SetFocus(GetDlgItem(dialog, kName));
      return 0;
    case UI_FAVSAVE_FULL: {
      // Formatted here and not through Message, because this text takes only a label and the
      // record's capacity.
      WCHAR format[256] = {}, text[512] = {};
      if (res_LoadString(UI_IDS_FAV_FULL, format, 256) > 0) {
        fmt_FormatMessage(text, 512, format, static_cast<LPCWSTR>(Label(UI_IDS_FAV_SET_LABEL, label)), r->capacity);
        UI_MessageBoxRes(dialog, 265, nullptr, MB_ICONWARNING | MB_OK, -3, text);
      }
      SetFocus(GetDlgItem(dialog, kName));
      return 0;
    }
    default:
      // Any other result ends without a message of its own, and the default OK handler is not
      // called.
      return 0;
  }
}

const UI_ButtonAction kOk{UI_ACTION_OK, nullptr};
const UI_ControlEntry kControls[] = {
    {kName, 0, nullptr, 0, NameHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {kComment, 0, nullptr, 0, CommentHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {1092, 0, nullptr, UI_KIND_BUTTON, SaveOkHandler, &kOk, UI_NONE, UI_NONE, nullptr},
};
constexpr UI_HelpPair kHelp[] = {{1698, 0}, {1699, 0}, {1700, 0}, {1701, 0}, {1092, 0}, {1091, 0}, {1090, 0},
                                 {1341, 0}, {0, 0}};

}  // namespace

// The 3 is the number of rows in kControls and has to change with that table.
const UI_DialogDesc UI_FavSaveDesc{kControls, 3, 92030, kHelp, nullptr};

// Null and the empty string give FALSE. The plain space and the ideographic space U+3000 count as
// blanks; a single other character is enough, so "  a" is usable.
BOOL UI_FavNameUsable(LPCWSTR name) {
  if (!name) return FALSE;
  for (const WCHAR* p = name; *p; ++p)
    if (*p != u' ' && *p != 0x3000) return TRUE;
  return FALSE;
}

INT_PTR CALLBACK UI_FavSaveDlgProc(HWND d, UINT m, WPARAM w, LPARAM l) {
  UI_SlotHandler h = nullptr;
  INT slot = 0;
  // A message without a slot returns FALSE, which leaves it to the default processing of the
  // dialog manager.
  if (!UI_MapMessageToSlot(m, w, l, UI_DLGKIND_MODAL, &h, &slot)) return FALSE;
  return UI_DispatchMessage(d, m, w, l, 35, UI_DLGKIND_MODAL, h);
}
