// msctls_updown32: two arrow buttons over a range (which may run
// backwards: the system's default is 100 down to 0), an optional buddy
// window that shows the position (UDS_SETBUDDYINT) and that the control
// sits beside (UDS_AUTOBUDDY, UDS_ALIGNRIGHT / UDS_ALIGNLEFT). A press on
// an arrow asks the parent first (UDN_DELTAPOS; a non-zero answer refuses
// the step), then moves and tells the parent WM_VSCROLL (WM_HSCROLL with
// UDS_HORZ) SB_THUMBPOSITION with the position; the release SB_ENDSCROLL.
#include <algorithm>
#include <string>

#include "windows/controls/control_classes.h"
#include "windows/controls/control_common.h"

namespace tavo::controls {
namespace {

// Minimum may be the larger of the two, so code that needs ordered bounds sorts them first.
struct UpDown {
  int minimum = 100, maximum = 0;
  int pos = 0;
  int base = 10;
  HWND buddy = nullptr;
  int pressed = 0;  // 1 up, -1 down, 0 none
};

StateTable<UpDown>& States() {
  static auto* t = new StateTable<UpDown>;
  return *t;
}

// std::clamp needs its lower bound first, so the ends are sorted: with minimum 100 and maximum 0,
// a value of 150 becomes 100.
int Clamp(const UpDown* s, int v) {
  int lo = std::min(s->minimum, s->maximum), hi = std::max(s->minimum, s->maximum);
  return std::clamp(v, lo, hi);
}

void ShowInBuddy(HWND w, UpDown* s) {
  if (s->buddy == nullptr || !(Style(w) & UDS_SETBUDDYINT)) return;
  std::u16string text;
  int v = s->pos;
  bool negative = v < 0;
  // Negated as long long because the magnitude of the lowest int, 2147483648, does not fit an int.
  unsigned u = negative ? static_cast<unsigned>(-static_cast<long long>(v)) : static_cast<unsigned>(v);
  if (s->base == 16) {
    const char16_t* digits = u"0123456789ABCDEF";
    do {
      text.insert(text.begin(), digits[u % 16]);
      u /= 16;
    } while (u != 0);
    text = u"0x" + text;
  } else {
    int group = 0;
    do {
      // The comma goes in ahead of the next digit, not after the third, so 999 gets none. 1234567
      // builds up as 567, then 4,567, then 1,234,567.
      if (group == 3 && !(Style(w) & UDS_NOTHOUSANDS)) {
        text.insert(text.begin(), u',');
        group = 0;
      }
      text.insert(text.begin(), static_cast<char16_t>(u'0' + u % 10));
      u /= 10;
      ++group;
    } while (u != 0);
    if (negative) text.insert(text.begin(), u'-');
  }
  SetWindowTextW(s->buddy, W(text));
}

// The position the buddy shows, when it shows a number.
void ReadBuddy(HWND w, UpDown* s) {
  // Step and both position queries call this first, so a value typed into the buddy takes effect.
  // "-1,250" is read as -1250 and then clamped; empty text leaves the position alone.
  if (s->buddy == nullptr || !(Style(w) & UDS_SETBUDDYINT)) return;
  WCHAR buffer[64];
  int n = GetWindowTextW(s->buddy, buffer, 64);
  long v = 0;
  bool negative = false, any = false;
  for (int i = 0; i < n; ++i) {
    char16_t c = buffer[i];
    if (c == u'-' && !any) negative = true;
    else if (c >= u'0' && c <= u'9') v = v * 10 + (c - u'0'), any = true;
    else if (c != u',') return;  // not a number: the position stays
    if (v > 0x7FFFFFFF) return;
  }
  if (any) s->pos = Clamp(s, static_cast<int>(negative ? -v : v));
}

// Cuts the control's width out of the buddy, so the pair fills the buddy's old rectangle. For a
// buddy 100 wide at x 10 and a control 16 wide, UDS_ALIGNRIGHT leaves the buddy 84 wide and puts
// the control at 94; left alignment puts the control at 10 and the buddy at 26. Each call cuts
// again.
void Align(HWND w, UpDown* s) {
  LONG_PTR style = Style(w);
  if (s->buddy == nullptr || !(style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
  HWND parent = GetParent(w);
  RECT br{}, mine{};
  GetWindowRect(s->buddy, &br);
  GetWindowRect(w, &mine);
  POINT corners[2] = {{br.left, br.top}, {br.right, br.bottom}};
  // SetWindowPos takes a child's position in its parent's client coordinates, while GetWindowRect
  // gives screen ones.
  MapWindowPoints(nullptr, parent, corners, 2);
  LONG width = mine.right - mine.left, height = corners[1].y - corners[0].y;
  LONG bw = corners[1].x - corners[0].x - width;
  if (style & UDS_ALIGNRIGHT) {
    SetWindowPos(s->buddy, nullptr, 0, 0, bw, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(w, nullptr, corners[0].x + bw, corners[0].y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    SetWindowPos(s->buddy, nullptr, corners[0].x + width, corners[0].y, bw, height, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(w, nullptr, corners[0].x, corners[0].y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void Scroll(HWND w, UINT code, int pos) {
  UINT message = (Style(w) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
  // Only 16 bits of the position fit in wParam: 70000 arrives as 4464. UDM_GETPOS32 gives the full
  // value.
  SendMessageW(GetParent(w), message, MAKEWPARAM(code, static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(w));
}

// Direction 1 means toward maximum. In the default range of 100 down to 0 that is the smaller end,
// so the up arrow takes 50 to 49.
void Step(HWND w, UpDown* s, int direction) {
  ReadBuddy(w, s);
  int towardMax = s->maximum >= s->minimum ? 1 : -1;
  NMUPDOWN nm{};
  nm.iPos = s->pos;
  nm.iDelta = direction * towardMax;
  if (NotifyParent(w, &nm.hdr, UDN_DELTAPOS) != 0) return;
  // iDelta is read back after the notification, so the parent can change the size of the step.
  // long long keeps the sum from overflowing near the ends of int.
  long long next = static_cast<long long>(s->pos) + nm.iDelta;
  int lo = std::min(s->minimum, s->maximum), hi = std::max(s->minimum, s->maximum);
  if (next < lo || next > hi) {
    // With UDS_WRAP an overshoot lands on the opposite end, however far it went: in 0 to 10, 9
    // plus 5 gives 0. Otherwise it stops at the nearer end.
    if (!(Style(w) & UDS_WRAP)) next = std::clamp<long long>(next, lo, hi);
    else next = next < lo ? hi : lo;
  }
  if (next == s->pos) return;
  s->pos = static_cast<int>(next);
  // The buddy is updated first, so a parent that reads it while handling the scroll message sees
  // the new value.
  ShowInBuddy(w, s);
  Scroll(w, SB_THUMBPOSITION, s->pos);
}

void Draw(HWND w, UpDown* s, HDC dc, const RECT& c) {
  bool horizontal = (Style(w) & UDS_HORZ) != 0;
  bool enabled = Enabled(w);
  RECT a = c, b = c;
  if (horizontal) a.right = b.left = (c.left + c.right) / 2;
  else a.bottom = b.top = (c.top + c.bottom) / 2;
  // a: up (or left, which decreases), b: down (or right).
  for (int k = 0; k < 2; ++k) {
    const RECT& r = k == 0 ? a : b;
    // The first half is up, 1, in a vertical control but left, -1, in a horizontal one.
    // WM_LBUTTONDOWN splits at the same middle.
    bool pressed = (k == 0 && s->pressed == (horizontal ? -1 : 1)) || (k == 1 && s->pressed == (horizontal ? 1 : -1));
    FillColour(dc, r, GetSysColor(COLOR_BTNFACE));
    RaisedEdge(dc, r, pressed);
    Arrow(dc, r, horizontal ? (k == 0 ? 2 : 3) : (k == 0 ? 0 : 1), GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  }
}

}  // namespace

LRESULT CALLBACK UpDownProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  UpDown* s = States().Get(w);
  if (s == nullptr) {
    if (message != WM_NCCREATE) return DefWindowProcW(w, message, wParam, lParam);
    s = States().Make(w);
  }
  switch (message) {
    case WM_CREATE:
      if (Style(w) & UDS_AUTOBUDDY) {
        // The buddy is the sibling just ahead in z-order, so it has to exist before this control
        // is created.
        s->buddy = GetWindow(w, GW_HWNDPREV);
        Align(w, s);
      }
      return 0;
    case WM_NCDESTROY:
      States().Drop(w);
      return DefWindowProcW(w, message, wParam, lParam);
    case UDM_SETRANGE:
      // The packed form has maximum in the low word and minimum in the high word, while
      // UDM_SETRANGE32 passes minimum first. The cast to SHORT keeps the sign: 0xFFFB is -5.
      s->maximum = static_cast<SHORT>(LOWORD(lParam));
      s->minimum = static_cast<SHORT>(HIWORD(lParam));
      s->pos = Clamp(s, s->pos);
      return 0;
    case UDM_GETRANGE:
      return MAKELONG(static_cast<WORD>(s->maximum), static_cast<WORD>(s->minimum));
    case UDM_SETRANGE32:
      s->minimum = static_cast<int>(wParam);
      s->maximum = static_cast<int>(lParam);
      s->pos = Clamp(s, s->pos);
      return 0;
    case UDM_GETRANGE32:
      if (wParam != 0) *reinterpret_cast<int*>(wParam) = s->minimum;
      if (lParam != 0) *reinterpret_cast<int*>(lParam) = s->maximum;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      int previous = s->pos;
      int v = message == UDM_SETPOS ? static_cast<SHORT>(LOWORD(lParam)) : static_cast<int>(lParam);
      s->pos = Clamp(s, v);
      ShowInBuddy(w, s);
      InvalidateRect(w, nullptr, FALSE);
      // The 16-bit form returns the old position as an unsigned word, so -1 comes back as 65535.
      return message == UDM_SETPOS ? static_cast<LRESULT>(static_cast<WORD>(previous)) : previous;
    }
    case UDM_GETPOS:
      ReadBuddy(w, s);
      return MAKELONG(static_cast<WORD>(s->pos), 0);
    case UDM_GETPOS32:
      ReadBuddy(w, s);
      if (lParam != 0) *reinterpret_cast<BOOL*>(lParam) = FALSE;
      return s->pos;
    case UDM_SETBUDDY: {
      HWND previous = s->buddy;
      s->buddy = reinterpret_cast<HWND>(wParam);
      Align(w, s);
      return reinterpret_cast<LRESULT>(previous);
    }
    case UDM_GETBUDDY:
      return reinterpret_cast<LRESULT>(s->buddy);
    case UDM_SETBASE: {
      // A return of 0 is the refusal, as it can never be an earlier base.
      if (wParam != 10 && wParam != 16) return 0;
      int previous = s->base;
      s->base = static_cast<int>(wParam);
      return previous;
    }
    case UDM_GETBASE:
      return s->base;
    case WM_LBUTTONDOWN: {
      if (!Enabled(w)) return 0;
      RECT c{};
      GetClientRect(w, &c);
      POINT p = MousePoint(lParam);
      bool horizontal = (Style(w) & UDS_HORZ) != 0;
      int direction = horizontal ? (p.x >= (c.left + c.right) / 2 ? 1 : -1) : (p.y < (c.top + c.bottom) / 2 ? 1 : -1);
      // Held until the button comes up: Draw sinks this arrow, and WM_LBUTTONUP does nothing
      // unless it is set.
      s->pressed = direction;
      InvalidateRect(w, nullptr, FALSE);
      Step(w, s, direction);
      return 0;
    }
    case WM_LBUTTONUP:
      if (s->pressed == 0) return 0;
      s->pressed = 0;
      InvalidateRect(w, nullptr, FALSE);
      Scroll(w, SB_ENDSCROLL, s->pos);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_UP || wParam == VK_RIGHT) Step(w, s, 1);
      else if (wParam == VK_DOWN || wParam == VK_LEFT) Step(w, s, -1);
      return 0;
    case WM_ENABLE:
      InvalidateRect(w, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
      return Paint(w, message, wParam, [&](HDC dc, const RECT& client) { Draw(w, s, dc, client); });
    default:
      return DefWindowProcW(w, message, wParam, lParam);
  }
}

}  // namespace tavo::controls
