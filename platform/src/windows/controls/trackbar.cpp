// msctls_trackbar32: a thumb on a channel over a range, with line and page
// steps and tick marks. Every move tells the parent WM_HSCROLL (WM_VSCROLL
// with TBS_VERT) with its code (TB_THUMBTRACK and TB_THUMBPOSITION carry the
// position), and the end of each gesture TB_ENDTRACK.
#include <algorithm>
#include <vector>

#include "windows/controls/control_classes.h"
#include "windows/controls/control_common.h"

namespace tavo::controls {
namespace {

// Holds a range, a position and step sizes for each window, and converts between positions and
// pixels along the bar. Place and PositionAt are the two directions of that conversion, and both
// rest on Channel, so the thumb is drawn where the mouse finds it. Moves by mouse and keyboard
// change the position first and tell the parent afterwards, mostly through MoveTo, while the TBM_
// messages change it silently. dragging and paging last from button down to button up and decide
// what the release reports.
struct Trackbar {
  int minimum = 0, maximum = 100;
  int pos = 0;
  int page = 20, line = 1;
  int ticFrequency = 1;
  std::vector<int> tics;
  bool dragging = false;
  bool paging = false;
  bool focus = false;
};

StateTable<Trackbar>& States() {
  static auto* t = new StateTable<Trackbar>;
  return *t;
}

// kThumb is the thumb's length along the bar, half on each side of its position. The margin of 8
// exceeds that half of 5, so at either end the thumb stays inside a client area of normal size.
const LONG kThumb = 10, kMargin = 8;

bool Vertical(HWND w) { return (Style(w) & TBS_VERT) != 0; }

// The channel's extent along the bar, in client coordinates.
void Channel(HWND w, LONG* from, LONG* to) {
  RECT c{};
  GetClientRect(w, &c);
  if (Vertical(w)) *from = c.top + kMargin, *to = c.bottom - kMargin;
  else *from = c.left + kMargin, *to = c.right - kMargin;
  // Keeps the channel at least one pixel long, because PositionAt divides by its length. A client
  // 16 wide would give 8 to 8 and becomes 8 to 9.
  if (*to <= *from) *to = *from + 1;
}

// In a client 216 wide the channel runs from 8 to 208, so position 25 of 0 to 100 lies at 8 + 25 *
// 200 / 100 = 58. An empty or reversed range puts everything at the start.
LONG Place(HWND w, const Trackbar* s, int pos) {
  LONG from, to;
  Channel(w, &from, &to);
  if (s->maximum <= s->minimum) return from;
  // The product is formed in 64 bits, since a wide range times the channel length can exceed an
  // int.
  return from + static_cast<LONG>(static_cast<long long>(pos - s->minimum) * (to - from) / (s->maximum - s->minimum));
}

int PositionAt(HWND w, const Trackbar* s, LONG at) {
  LONG from, to;
  Channel(w, &from, &to);
  if (s->maximum <= s->minimum) return s->minimum;
  long long span = to - from;
  // Half the span is added to round to the nearest position. With the channel 8 to 208 and range 0
  // to 100, pixel 58 gives (5000 + 100) / 200 = 25 and pixel 59 gives 26. The clamp below handles
  // a mouse beyond the channel's ends.
  long long v = s->minimum + ((static_cast<long long>(at - from) * (s->maximum - s->minimum)) + span / 2) / span;
  return static_cast<int>(std::clamp<long long>(v, s->minimum, s->maximum));
}

void Tell(HWND w, UINT code, int pos) {
  UINT message = Vertical(w) ? WM_VSCROLL : WM_HSCROLL;
  // Only 16 bits fit here, so position 70000 arrives as 4464; TBM_GETPOS gives the parent the full
  // value.
  WORD high = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? static_cast<WORD>(pos) : 0;
  SendMessageW(GetParent(w), message, MAKEWPARAM(code, high), reinterpret_cast<LPARAM>(w));
}

void MoveTo(HWND w, Trackbar* s, int pos, UINT code) {
  // std::clamp needs its low bound not above its high one, so the inner max covers a reversed
  // range: 50 to 10 pins the position to 50. The position is stored before Tell, so a parent
  // asking during the message sees the new one. It is told even when the limit stopped the move.
  s->pos = std::clamp(pos, s->minimum, std::max(s->minimum, s->maximum));
  InvalidateRect(w, nullptr, FALSE);
  Tell(w, code, s->pos);
}

void Draw(HWND w, Trackbar* s, HDC dc, const RECT& c) {
  HBRUSH background = ControlBrush(w, dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE);
  FillRect(dc, &c, background);
  bool vertical = Vertical(w);
  LONG from, to;
  Channel(w, &from, &to);
  // All parts are measured from this centre line: the channel reaches 2 pixels to each side, the
  // thumb 8, and the marks run from 9 to 13, clear of the thumb.
  LONG middle = vertical ? (c.left + c.right) / 2 : (c.top + c.bottom) / 2;
  RECT channel = vertical ? RECT{middle - 2, from, middle + 2, to} : RECT{from, middle - 2, to, middle + 2};
  FillColour(dc, channel, GetSysColor(COLOR_WINDOW));
  SunkenEdge(dc, channel);
  if (!(Style(w) & TBS_NOTICKS)) {
    std::vector<int> marks = {s->minimum, s->maximum};
    // A frequency of zero or less would never reach the end of the loop. Beyond 200 steps the
    // regular marks are left out: 0 to 1000 draws them with frequency 5 but not with 1. The marks
    // at both ends and those from TBM_SETTIC are drawn in either case.
    if (s->ticFrequency > 0 && s->maximum > s->minimum && (s->maximum - s->minimum) / s->ticFrequency <= 200)
      for (int v = s->minimum + s->ticFrequency; v < s->maximum; v += s->ticFrequency) marks.push_back(v);
    marks.insert(marks.end(), s->tics.begin(), s->tics.end());
    COLORREF tick = GetSysColor(COLOR_BTNTEXT);
    for (int v : marks) {
      LONG at = Place(w, s, v);
      RECT r = vertical ? RECT{middle + 9, at, middle + 13, at + 1} : RECT{at, middle + 9, at + 1, middle + 13};
      FillColour(dc, r, tick);
    }
  }
  LONG at = Place(w, s, s->pos);
  RECT thumb = vertical ? RECT{middle - 8, at - kThumb / 2, middle + 8, at + kThumb / 2}
                        : RECT{at - kThumb / 2, middle - 8, at + kThumb / 2, middle + 8};
  FillColour(dc, thumb, GetSysColor(Enabled(w) ? COLOR_BTNFACE : COLOR_3DLIGHT));
  RaisedEdge(dc, thumb, s->dragging);
  if (s->focus) {
    RECT f = c;
    // This inverts pixels, so it must come last, over a background freshly filled in the same
    // pass.
    DrawFocusRect(dc, &f);
  }
}

}  // namespace

LRESULT CALLBACK TrackbarProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  Trackbar* s = States().Get(w);
  if (s == nullptr) {
    if (message != WM_NCCREATE) return DefWindowProcW(w, message, wParam, lParam);
    s = States().Make(w);
  }
  // For the messages that call this, wParam is the caller's redraw flag.
  auto redraw = [&] {
    if (wParam) InvalidateRect(w, nullptr, FALSE);
  };
  switch (message) {
    case WM_NCDESTROY:
      States().Drop(w);
      return DefWindowProcW(w, message, wParam, lParam);
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case TBM_GETPOS:
      return s->pos;
    case TBM_SETPOS:
      // Unlike MoveTo, this doesn't tell the parent, so a parent may set the position while
      // handling a scroll message without starting a loop.
      s->pos = std::clamp(static_cast<int>(lParam), s->minimum, std::max(s->minimum, s->maximum));
      redraw();
      return 0;
    case TBM_SETRANGE:
      // The casts to SHORT restore the sign: a minimum of -10 arrives as 0xFFF6 and would
      // otherwise read as 65526.
      s->minimum = static_cast<SHORT>(LOWORD(lParam));
      s->maximum = static_cast<SHORT>(HIWORD(lParam));
      s->pos = std::clamp(s->pos, s->minimum, std::max(s->minimum, s->maximum));
      redraw();
      return 0;
    case TBM_SETRANGEMIN:
      s->minimum = static_cast<int>(lParam);
      // Each change of range pulls the position back inside it: raising the minimum to 30 moves
      // position 10 to 30.
      s->pos = std::clamp(s->pos, s->minimum, std::max(s->minimum, s->maximum));
      redraw();
      return 0;
    case TBM_SETRANGEMAX:
      s->maximum = static_cast<int>(lParam);
      s->pos = std::clamp(s->pos, s->minimum, std::max(s->minimum, s->maximum));
      redraw();
      return 0;
    case TBM_GETRANGEMIN:
      return s->minimum;
    case TBM_GETRANGEMAX:
      return s->maximum;
    case TBM_SETPAGESIZE: {
      int previous = s->page;
      s->page = static_cast<int>(lParam);
      return previous;
    }
    case TBM_GETPAGESIZE:
      return s->page;
    case TBM_SETLINESIZE: {
      int previous = s->line;
      s->line = static_cast<int>(lParam);
      return previous;
    }
    case TBM_GETLINESIZE:
      return s->line;
    case TBM_SETTICFREQ:
      s->ticFrequency = static_cast<int>(wParam);
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    case TBM_SETTIC:
      if (static_cast<int>(lParam) < s->minimum || static_cast<int>(lParam) > s->maximum) return FALSE;
      s->tics.push_back(static_cast<int>(lParam));
      return TRUE;
    case TBM_CLEARTICS:
      s->tics.clear();
      redraw();
      return 0;
    case TBM_GETNUMTICS:
      // The 2 stands for the marks at the two ends, which aren't stored in tics.
      return static_cast<LRESULT>(2 + s->tics.size());
    case WM_LBUTTONDOWN: {
      if (!Enabled(w)) return 0;
      if (GetFocus() != w) SetFocus(w);
      POINT p = MousePoint(lParam);
      LONG along = Vertical(w) ? p.y : p.x;
      LONG at = Place(w, s, s->pos);
      // The thumb is hit within 5 pixels of its position, both ends included: at 58 that is 53 to
      // 63.
      if (along >= at - kThumb / 2 && along <= at + kThumb / 2) {
        s->dragging = true;
        InvalidateRect(w, nullptr, FALSE);
      } else {
        // A click beside the thumb moves one page towards it: with page 20, position 25 goes to
        // 45. The flag makes the button's release report TB_ENDTRACK.
        s->paging = true;
        if (along < at) MoveTo(w, s, s->pos - s->page, TB_PAGEUP);
        else MoveTo(w, s, s->pos + s->page, TB_PAGEDOWN);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->dragging) {
        POINT p = MousePoint(lParam);
        int v = PositionAt(w, s, Vertical(w) ? p.y : p.x);
        MoveTo(w, s, v, TB_THUMBTRACK);
      }
      return 0;
    case WM_LBUTTONUP:
      if (s->dragging) {
        // Cleared before the parent is told, so mouse messages arriving while it handles the
        // notice no longer count as dragging.
        s->dragging = false;
        POINT p = MousePoint(lParam);
        // Taken from the point of release, so the result is right even if no mouse move came just
        // before it.
        s->pos = PositionAt(w, s, Vertical(w) ? p.y : p.x);
        InvalidateRect(w, nullptr, FALSE);
        Tell(w, TB_THUMBPOSITION, s->pos);
        Tell(w, TB_ENDTRACK, s->pos);
      } else if (s->paging) {
        s->paging = false;
        Tell(w, TB_ENDTRACK, s->pos);
      }
      return 0;
    case WM_KEYDOWN:
      switch (wParam) {
        // Left and up both lower the position, whichever way the bar lies.
        case VK_LEFT: case VK_UP: MoveTo(w, s, s->pos - s->line, TB_LINEUP); break;
        case VK_RIGHT: case VK_DOWN: MoveTo(w, s, s->pos + s->line, TB_LINEDOWN); break;
        case VK_PRIOR: MoveTo(w, s, s->pos - s->page, TB_PAGEUP); break;
        case VK_NEXT: MoveTo(w, s, s->pos + s->page, TB_PAGEDOWN); break;
        case VK_HOME: MoveTo(w, s, s->minimum, TB_TOP); break;
        case VK_END: MoveTo(w, s, s->maximum, TB_BOTTOM); break;
        default: break;
      }
      return 0;
    case WM_KEYUP:
      switch (wParam) {
        // Holding a key repeats WM_KEYDOWN, and thus the moves, but the gesture ends once, on
        // release. This list must match the keys handled above, or a move would lack its
        // TB_ENDTRACK.
        case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN: case VK_PRIOR: case VK_NEXT: case VK_HOME: case VK_END:
          Tell(w, TB_ENDTRACK, s->pos);
          break;
        default: break;
      }
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      s->focus = message == WM_SETFOCUS;
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    case WM_ENABLE:
      InvalidateRect(w, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      // Draw starts by filling the whole client area with the control's brush, so nothing is left
      // to erase.
      return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
      return Paint(w, message, wParam, [&](HDC dc, const RECT& client) { Draw(w, s, dc, client); });
    default:
      return DefWindowProcW(w, message, wParam, lParam);
  }
}

}  // namespace tavo::controls
