// Small stand-ins of the standard controls for the window manager's tests,
// registered only where the control area has not registered the real class:
// they answer the few messages the tests send and notify as the real ones
// do (BN_CLICKED; EN_SETFOCUS, EN_UPDATE, EN_CHANGE, EN_KILLFOCUS).
#pragma once
#include <map>
#include <string>

#include "platform/windows.h"

namespace standin {

// Four window procedures play the controls, and each looks up its window's state in one shared map
// keyed by handle. An entry appears with the window's first message and goes with WM_NCDESTROY.
// Button and Edit change their state first and then tell the parent through a sent WM_COMMAND, so
// a parent that asks back sees the new value. Register must run before a test creates such
// windows.
struct State {
  int check = 0;
  std::u16string text;
  // Set only by selecting 0 to -1; the next character then replaces the whole text. Partial
  // selections are not kept.
  bool all = false;
  int sel = -1;
  // The list box counts its strings but does not store them.
  int count = 0;
  int pos = 0;
};

inline std::map<HWND, State>& states() {
  // An inline function's static is one object for the whole program, so test files that include
  // this header share the map. A std::map also keeps the reference s valid when a nested message
  // adds another window.
  static std::map<HWND, State> m;
  return m;
}

inline void notifyParent(HWND w, WORD code) {
  SendMessageW(GetParent(w), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(w), code), reinterpret_cast<LPARAM>(w));
}

inline LRESULT CALLBACK Button(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  State& s = states()[w];
  switch (m) {
    case 0x00F0: return s.check;                  // BM_GETCHECK
    case 0x00F1: s.check = static_cast<int>(wp); return 0;  // BM_SETCHECK
    case 0x00F5:                                  // BM_CLICK
      // Only button type 3 flips its own check; the other types just report the click.
      if ((GetWindowLongW(w, GWL_STYLE) & 0xF) == 3) s.check = !s.check;
      notifyParent(w, 0);
      return 0;
    // Without this a later window given the same handle would start with old state. The reference
    // s is dead after the erase, so nothing below may use it.
    case WM_NCDESTROY: states().erase(w); break;
  }
  return DefWindowProcW(w, m, wp, lp);
}

inline LRESULT CALLBACK Edit(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  State& s = states()[w];
  switch (m) {
    case 0x00B1: s.all = wp == 0 && lp == -1; return 0;  // EM_SETSEL
    case WM_CHAR:
      // With everything selected, Backspace also ends here: the text is already empty when the pop
      // is tried.
      if (s.all) s.text.clear();
      s.all = false;
      if (wp == VK_BACK) {
        if (!s.text.empty()) s.text.pop_back();
      } else {
        s.text.push_back(static_cast<char16_t>(wp));
      }
      notifyParent(w, 0x0400);  // EN_UPDATE
      notifyParent(w, 0x0300);  // EN_CHANGE
      return 0;
    case WM_SETTEXT: s.text = reinterpret_cast<LPCWSTR>(lp); return TRUE;
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<LPWSTR>(lp);
      // The size in wp includes the terminator: "hello" with wp 4 copies "hel" and returns 3.
      const size_t n = std::min(s.text.size(), static_cast<size_t>(wp ? wp - 1 : 0));
      std::copy_n(s.text.data(), n, out);
      if (wp) out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(s.text.size());
    case WM_SETFOCUS: notifyParent(w, 0x0100); return 0;   // EN_SETFOCUS
    case WM_KILLFOCUS: notifyParent(w, 0x0200); return 0;  // EN_KILLFOCUS
    case WM_NCDESTROY: states().erase(w); break;
  }
  return DefWindowProcW(w, m, wp, lp);
}

inline LRESULT CALLBACK ListBox(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  State& s = states()[w];
  switch (m) {
    case 0x0180: return s.count++;                       // LB_ADDSTRING
    case 0x0186:                                         // LB_SETCURSEL
      // An index past the end keeps the old selection. -1 passes this test and clears it, which
      // also returns -1.
      if (static_cast<int>(wp) >= s.count) return -1;
      s.sel = static_cast<int>(wp);
      return s.sel;
    case 0x0188: return s.sel;                           // LB_GETCURSEL
    case WM_NCDESTROY: states().erase(w); break;
  }
  return DefWindowProcW(w, m, wp, lp);
}

inline LRESULT CALLBACK UpDown(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  State& s = states()[w];
  switch (m) {
    case WM_USER + 112:  // UDM_GETRANGE32: 0..100
      if (wp) *reinterpret_cast<int*>(wp) = 0;
      if (lp) *reinterpret_cast<int*>(lp) = 100;
      return 0;
    // The position is stored without checking it against the range.
    case WM_USER + 113: { int old = s.pos; s.pos = static_cast<int>(lp); return old; }  // UDM_SETPOS32
    case WM_USER + 114: return s.pos;                                                   // UDM_GETPOS32
    case WM_NCDESTROY: states().erase(w); break;
  }
  return DefWindowProcW(w, m, wp, lp);
}

inline void Register() {
  const std::pair<const char16_t*, WNDPROC> classes[] = {
      {u"Button", Button}, {u"Edit", Edit}, {u"ListBox", ListBox}, {u"msctls_updown32", UpDown}, {u"Static", DefWindowProcW}};
  for (auto& [name, proc] : classes) {
    WNDCLASSEXW have{};
    have.cbSize = sizeof have;
    // A class that is already known is left alone, so the real control wins and a second call
    // changes nothing.
    if (GetClassInfoExW(nullptr, name, &have)) continue;
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    RegisterClassW(&wc);
  }
}

}  // namespace standin
