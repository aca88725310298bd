// The dialog class's procedure and the calls on a dialog's items.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/winerror.h"
#include "windows/window_internal.h"

#ifndef BM_GETCHECK
#define TAVO_BM_GETCHECK 0x00F0
#define TAVO_BM_SETCHECK 0x00F1
#else
#define TAVO_BM_GETCHECK BM_GETCHECK
#define TAVO_BM_SETCHECK BM_SETCHECK
#endif

using namespace tavo::win;

namespace {

// Messages whose answer is the dialog procedure's value itself, not
// DWLP_MSGRESULT.
bool answersDirectly(UINT m) {
  // The WM_CTLCOLOR messages are numbered in one run, so the two ends cover all seven.
  return (m >= WM_CTLCOLORMSGBOX && m <= WM_CTLCOLORSTATIC) || m == WM_COMPAREITEM || m == WM_VKEYTOITEM ||
         m == WM_CHARTOITEM || m == WM_INITDIALOG || m == 0x0037 /* WM_QUERYDRAGICON */;
}

HWND firstTabItem(HWND dialog) { return GetNextDlgTabItem(dialog, nullptr, FALSE); }

}  // namespace

extern "C" {

LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto w = Find(dialog);
  if (!w) return 0;
  DLGPROC proc = nullptr;
  {
    // The lock covers only the lookup. The dialog procedure runs without it, as it may send
    // messages or open windows of its own.
    std::lock_guard g(Lock());
    if (w->dialog) proc = w->dialog->proc;
    // Without a procedure in w->dialog, the one in the window's extra bytes is used, provided
    // there are enough of them to hold it.
    if (!proc && w->extra.size() >= DWLP_DLGPROC + sizeof(LONG_PTR)) {
      LONG_PTR v;
      std::memcpy(&v, w->extra.data() + DWLP_DLGPROC, sizeof v);
      proc = reinterpret_cast<DLGPROC>(v);
    }
  }
  if (proc) {
    const INT_PTR r = proc(dialog, message, wParam, lParam);
    if (r) {
      if (answersDirectly(message)) return r;
      // A non-zero return only means handled; the result is what the procedure left in
      // DWLP_MSGRESULT. The window is checked first because the procedure may have destroyed it.
      return IsWindow(dialog) ? GetWindowLongPtrW(dialog, DWLP_MSGRESULT) : 0;
    }
  }
  if (!IsWindow(dialog)) return 0;
  switch (message) {
    case WM_INITDIALOG:
      return 0;
    // The command is posted, so it arrives after this message is done. Without a Cancel button it
    // still goes out, with a null handle.
    case WM_CLOSE:
      // Closing is the Cancel button.
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
      return 0;
    case WM_SETFONT: {
      std::lock_guard g(Lock());
      if (w->dialog) w->dialog->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    }
    case WM_GETFONT: {
      std::lock_guard g(Lock());
      return w->dialog ? reinterpret_cast<LRESULT>(w->dialog->font) : 0;
    }
    case DM_GETDEFID:
      return GetDlgItem(dialog, IDOK) ? MAKELRESULT(IDOK, DC_HASDEFID) : 0;
    case WM_NEXTDLGCTL: {
      // lParam decides what wParam is: a window to focus, or, when lParam is 0, a flag that asks
      // for the previous tab stop instead of the next.
      HWND to = lParam ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(dialog, GetFocus(), wParam != 0);
      if (to) SetFocus(to);
      return 0;
    }
    case WM_SETFOCUS: {
      HWND saved = nullptr;
      {
        std::lock_guard g(Lock());
        if (w->dialog) saved = w->dialog->focusSaved;
      }
      // The remembered control may be gone by now, in which case focus goes to the first tab stop.
      HWND to = saved && IsChild(dialog, saved) ? saved : firstTabItem(dialog);
      if (to) SetFocus(to);
      return 0;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return 0;  // the control paints with its own colours
    case WM_NCDESTROY: {
      std::lock_guard g(Lock());
      // ownFont decides whether the font is deleted here or left to whoever supplied it.
      if (w->dialog && w->dialog->ownFont && w->dialog->font) {
        DeleteObject(w->dialog->font);
        w->dialog->font = nullptr;
      }
      return 0;
    }
    default:
      return DefWindowProcW(dialog, message, wParam, lParam);
  }
}

HWND GetDlgItem(HWND dialog, int id) {
  auto w = FindOrFail(dialog);
  if (!w) return nullptr;
  std::vector<HWND> kids;
  {
    std::lock_guard g(Lock());
    // Works on a copy, so the lock is free while each child is looked up. Only direct children are
    // searched, and the first match wins when ids repeat.
    kids = w->children;
  }
  for (HWND k : kids)
    if (auto kw = Find(k); kw && static_cast<int>(kw->id) == id) return k;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int GetDlgCtrlID(HWND window) {
  auto w = FindOrFail(window);
  if (!w) return 0;
  return (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessageW(item, message, wParam, lParam) : 0;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessageA(item, message, wParam, lParam) : 0;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowTextA(item, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
  // Emptied first, so a missing item leaves an empty string and not the buffer's old contents.
  if (buffer && size > 0) buffer[0] = 0;
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<UINT>(GetWindowTextA(item, buffer, size)) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowTextW(item, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size) {
  if (buffer && size > 0) buffer[0] = 0;
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<UINT>(GetWindowTextW(item, buffer, size)) : 0;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  // With isSigned, 0xFFFFFFFF is written as -1, otherwise as 4294967295.
  std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  std::u16string t(s.begin(), s.end());
  return SetDlgItemTextW(dialog, id, t.c_str());
}

// Returns 0 both for failure and for a real 0; translated tells them apart and turns TRUE only
// once the whole text has been accepted. Spaces around the number are allowed, but "12a" and
// "1,234" fail.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  WCHAR buf[64];
  if (!GetDlgItem(dialog, id)) return 0;
  GetDlgItemTextW(dialog, id, buf, 64);
  const WCHAR* p = buf;
  while (*p == u' ') ++p;
  bool neg = false;
  if (isSigned && *p == u'-') {
    neg = true;
    ++p;
  }
  if (*p < u'0' || *p > u'9') return 0;
  unsigned long long v = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    v = v * 10 + static_cast<unsigned>(*p - u'0');
    // Checked after each digit, so v never gets near overflowing. The signed limit is one above
    // the largest int because "-2147483648" is valid; a test after the loop refuses the same
    // digits without the minus.
    if (v > (isSigned ? 0x80000000ull : 0xFFFFFFFFull)) return 0;
  }
  while (*p == u' ') ++p;
  if (*p) return 0;
  if (isSigned && !neg && v > 0x7FFFFFFFull) return 0;
  if (translated) *translated = TRUE;
  return neg ? static_cast<UINT>(-static_cast<long long>(v)) : static_cast<UINT>(v);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) return FALSE;
  SendMessageW(item, TAVO_BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<UINT>(SendMessageW(item, TAVO_BM_GETCHECK, 0, 0)) : 0;
}

// Clears the other buttons from first to last, so one group's ids must lie in that range. Ids
// without a control are skipped, and a check outside the range clears each button found.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  bool any = false;
  for (int id = first; id <= last; ++id)
    if (HWND item = GetDlgItem(dialog, id)) {
      SendMessageW(item, TAVO_BM_SETCHECK, id == check ? 1 : 0, 0);
      any = true;
    }
  return any;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  auto w = FindOrFail(dialog);
  if (!w) return nullptr;
  std::vector<HWND> kids;
  {
    std::lock_guard g(Lock());
    kids = w->children;
  }
  auto usable = [](HWND k) {
    auto kw = Find(k);
    return kw && (kw->style & WS_TABSTOP) && (kw->style & WS_VISIBLE) && !(kw->style & WS_DISABLED);
  };
  if (kids.empty()) return nullptr;
  // Reversing the copy lets the same forward loop serve both directions.
  if (previous) std::reverse(kids.begin(), kids.end());
  auto at = std::find(kids.begin(), kids.end(), control);
  const size_t n = kids.size();
  // An unknown or null control starts at n - 1, so the first candidate is index 0. From C in A, B,
  // C the next is (2 + 1) % 3 = 0, which is A.
  const size_t start = at == kids.end() ? n - 1 : static_cast<size_t>(at - kids.begin());
  // Runs up to n, so the control itself is tried last and is returned when it is the only tab
  // stop.
  for (size_t i = 1; i <= n; ++i) {
    HWND k = kids[(start + i) % n];
    if (usable(k)) return k;
  }
  return nullptr;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  auto w = FindOrFail(dialog);
  if (!w) return nullptr;
  std::vector<HWND> kids;
  {
    std::lock_guard g(Lock());
    kids = w->children;
  }
  auto at = std::find(kids.begin(), kids.end(), control);
  if (at == kids.end()) return nullptr;
  // The group runs from a WS_GROUP control to the one before the next.
  size_t i = static_cast<size_t>(at - kids.begin());
  size_t first = i;
  while (first > 0) {
    auto kw = Find(kids[first]);
    if (kw && (kw->style & WS_GROUP)) break;
    --first;
  }
  size_t last = i;
  while (last + 1 < kids.size()) {
    auto kw = Find(kids[last + 1]);
    if (kw && (kw->style & WS_GROUP)) break;
    ++last;
  }
  const size_t n = last - first + 1;
  for (size_t s = 1; s <= n; ++s) {
    // Wraps inside the group. With a group at indexes 1 to 3, next from 3 is 1 + (2 + 1) % 3 = 1,
    // and previous from 1 is 1 + (0 + 3 - 1) % 3 = 3. Adding n first keeps the unsigned value from
    // going below 0.
    size_t k = previous ? first + (i - first + n - s) % n : first + (i - first + s) % n;
    auto kw = Find(kids[k]);
    if (kw && (kw->style & WS_VISIBLE) && !(kw->style & WS_DISABLED)) return kids[k];
  }
  // Reached when nothing in the group is both visible and enabled, the control itself included.
  return control;
}

}  // extern "C"
