// SCROLLBAR: a control scroll bar over a range with a page and a thumb.
// It never moves itself: a press on an arrow, the channel or a drag of the
// thumb tells the parent WM_VSCROLL (SBS_VERT) or WM_HSCROLL with the code,
// and the parent sets the position; the release sends SB_ENDSCROLL.
#include <algorithm>

#include "windows/controls/control_classes.h"
#include "windows/controls/control_common.h"

namespace tavo::controls {
namespace {

// Holds a scroll bar's range, page and position, turns mouse input into scroll messages and paints
// the bar. ScrollBarProc handles the SBM_ messages that set these values and passes positions
// through Clamp. Layout turns a position into pixels and PositionAt turns pixels back, so their
// arithmetic must change together. During a drag, track follows the pointer while pos waits for
// the parent to set it. The exported functions at the end send the same SBM_ messages to a bar's
// window.
struct ScrollBar {
  int minimum = 0, maximum = 0;
  UINT page = 0;
  int pos = 0;
  int track = 0;
  bool dragging = false;
  bool pressed = false;
};

// Built on first use and never deleted, so no destructor takes the table away at exit.
StateTable<ScrollBar>& States() {
  static auto* t = new StateTable<ScrollBar>;
  return *t;
}

bool Vertical(HWND w) { return (Style(w) & SBS_VERT) != 0; }

int Clamp(const ScrollBar* s, int v) {
  // The last position is the one that shows the final page: 0 to 100 with page 10 stops at 91.
  // Pages 0 and 1 both allow the full range.
  int top = s->maximum - std::max<int>(0, static_cast<int>(s->page) - 1);
  // A page larger than the range would put top below minimum; the inner max keeps the bounds in
  // order and the answer is then minimum.
  return std::clamp(v, s->minimum, std::max(s->minimum, top));
}

struct Parts {
  LONG arrow, from, to, thumbFrom, thumbTo;  // along the bar
};

Parts Layout(HWND w, const ScrollBar* s, int pos) {
  RECT c{};
  GetClientRect(w, &c);
  LONG length = Vertical(w) ? c.bottom - c.top : c.right - c.left;
  LONG thick = Vertical(w) ? c.right - c.left : c.bottom - c.top;
  Parts p{};
  // The arrows are square, but in a short bar each gets at most half the length.
  p.arrow = std::min(thick, length / 2);
  p.from = p.arrow;
  p.to = length - p.arrow;
  LONG channel = std::max<LONG>(0, p.to - p.from);
  // Both ends count, so 0 to 99 is 100 positions. The widening comes first because an int could
  // not hold the size of a very wide range.
  long long span = static_cast<long long>(s->maximum) - s->minimum + 1;
  // The thumb takes the page's share of the channel: a bar 200 long and 16 thick has a channel of
  // 168, and page 25 of 100 gives 42. Without a page it is as long as the bar is thick.
  LONG thumb = s->page > 0 && span > 0 ? static_cast<LONG>(channel * std::min<long long>(s->page, span) / span) : thick;
  // At least 8 pixels, so that it can be grabbed, but never longer than the channel.
  thumb = std::clamp<LONG>(thumb, std::min<LONG>(8, channel), channel);
  // The number of steps between the first and last position that Clamp allows. In the example it
  // is 75, so position 75 puts the thumb at 16 + 126 and its end at 184, exactly at the far arrow.
  long long range = span - std::max<long long>(1, s->page);
  LONG at = range > 0 ? static_cast<LONG>((channel - thumb) * (pos - s->minimum) / range) : 0;
  p.thumbFrom = p.from + at;
  p.thumbTo = p.thumbFrom + thumb;
  return p;
}

void Tell(HWND w, UINT code, int pos) {
  UINT message = Vertical(w) ? WM_VSCROLL : WM_HSCROLL;
  // The message has 16 bits for the position, so 70000 arrives as 4464. During a drag the parent
  // can read the full value with SBM_GETSCROLLINFO and SIF_TRACKPOS.
  WORD high = (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) ? static_cast<WORD>(pos) : 0;
  SendMessageW(GetParent(w), message, MAKEWPARAM(code, high), reinterpret_cast<LPARAM>(w));
}

int PositionAt(HWND w, const ScrollBar* s, LONG along) {
  Parts p = Layout(w, s, s->pos);
  LONG thumb = p.thumbTo - p.thumbFrom;
  LONG room = p.to - p.from - thumb;
  long long range = static_cast<long long>(s->maximum) - s->minimum + 1 - std::max<long long>(1, s->page);
  // The thumb fills the channel or there is just one position; this also keeps the division below
  // from a zero divisor.
  if (room <= 0 || range <= 0) return s->minimum;
  // Puts the middle of the thumb under the pointer. In Layout's example, along 100 gives 100 - 16
  // - 21 = 63, and 63 * 75 / 126 rounds down to 37. Clamp handles a pointer beyond either end.
  return Clamp(s, s->minimum + static_cast<int>((along - p.from - thumb / 2) * range / room));
}

void Draw(HWND w, ScrollBar* s, HDC dc, const RECT& c) {
  bool vertical = Vertical(w);
  // A drag shows the thumb at the pointer even if the parent has not set the position yet.
  Parts p = Layout(w, s, s->dragging ? s->track : s->pos);
  auto span = [&](LONG a, LONG b) {
    return vertical ? RECT{c.left, c.top + a, c.right, c.top + b} : RECT{c.left + a, c.top, c.left + b, c.bottom};
  };
  HBRUSH channel = ControlBrush(w, dc, WM_CTLCOLORSCROLLBAR, COLOR_SCROLLBAR);
  RECT track = span(p.from, p.to);
  FillRect(dc, &track, channel);
  COLORREF text = GetSysColor(Enabled(w) ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  RECT a = span(0, p.arrow), b = span(p.to, p.to + p.arrow), t = span(p.thumbFrom, p.thumbTo);
  for (const RECT* r : {&a, &b, &t}) {
    FillColour(dc, *r, GetSysColor(COLOR_BTNFACE));
    RaisedEdge(dc, *r, false);
  }
  Arrow(dc, a, vertical ? 0 : 2, text);
  Arrow(dc, b, vertical ? 1 : 3, text);
}

}  // namespace

LRESULT CALLBACK ScrollBarProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  ScrollBar* s = States().Get(w);
  if (s == nullptr) {
    if (message != WM_NCCREATE) return DefWindowProcW(w, message, wParam, lParam);
    s = States().Make(w);
  }
  switch (message) {
    case WM_NCDESTROY:
      States().Drop(w);
      return DefWindowProcW(w, message, wParam, lParam);
    case SBM_SETPOS: {
      int previous = s->pos;
      // Stored after clamping, while the answer is the position before the change.
      s->pos = Clamp(s, static_cast<int>(wParam));
      if (lParam) InvalidateRect(w, nullptr, FALSE);
      return previous;
    }
    case SBM_GETPOS:
      return s->pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
      int previous = s->pos;
      s->minimum = static_cast<int>(wParam);
      s->maximum = static_cast<int>(lParam);
      // The old position may lie outside the new range.
      s->pos = Clamp(s, s->pos);
      if (message == SBM_SETRANGEREDRAW) InvalidateRect(w, nullptr, FALSE);
      return previous;
    }
    case SBM_GETRANGE:
      if (wParam != 0) *reinterpret_cast<int*>(wParam) = s->minimum;
      if (lParam != 0) *reinterpret_cast<int*>(lParam) = s->maximum;
      return 0;
    case SBM_SETSCROLLINFO: {
      const auto* si = reinterpret_cast<const SCROLLINFO*>(lParam);
      // The size must match exactly; otherwise nothing changes and the current position is the
      // answer.
      if (si == nullptr || si->cbSize != sizeof *si) return s->pos;
      if (si->fMask & SIF_RANGE) s->minimum = si->nMin, s->maximum = si->nMax;
      if (si->fMask & SIF_PAGE) s->page = si->nPage;
      if (si->fMask & SIF_POS) s->pos = si->nPos;
      // Clamped once after all the parts are in, so a position sent along with a new range or page
      // is judged by the new values.
      s->pos = Clamp(s, s->pos);
      if (wParam) InvalidateRect(w, nullptr, FALSE);
      return s->pos;
    }
    case SBM_GETSCROLLINFO: {
      auto* si = reinterpret_cast<SCROLLINFO*>(lParam);
      if (si == nullptr || si->cbSize != sizeof *si) return FALSE;
      if (si->fMask & SIF_RANGE) si->nMin = s->minimum, si->nMax = s->maximum;
      if (si->fMask & SIF_PAGE) si->nPage = s->page;
      if (si->fMask & SIF_POS) si->nPos = s->pos;
      if (si->fMask & SIF_TRACKPOS) si->nTrackPos = s->dragging ? s->track : s->pos;
      return TRUE;
    }
    case WM_LBUTTONDOWN: {
      if (!Enabled(w)) return 0;
      POINT pt = MousePoint(lParam);
      LONG along = Vertical(w) ? pt.y : pt.x;
      Parts p = Layout(w, s, s->pos);
      // Set for presses on any part, so that the release sends SB_ENDSCROLL after arrow and
      // channel clicks too.
      s->pressed = true;
      // The horizontal codes, such as SB_LINELEFT, have the same values, so one set serves both
      // directions.
      if (along < p.from) Tell(w, SB_LINEUP, 0);
      else if (along >= p.to) Tell(w, SB_LINEDOWN, 0);
      else if (along < p.thumbFrom) Tell(w, SB_PAGEUP, 0);
      else if (along >= p.thumbTo) Tell(w, SB_PAGEDOWN, 0);
      else {
        s->dragging = true;
        // Starts from the current position so that the thumb stays put until the pointer moves.
        s->track = s->pos;
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->dragging) {
        POINT pt = MousePoint(lParam);
        // Updated before Tell, so a parent that asks for SIF_TRACKPOS while handling the message
        // gets this position.
        s->track = PositionAt(w, s, Vertical(w) ? pt.y : pt.x);
        InvalidateRect(w, nullptr, FALSE);
        Tell(w, SB_THUMBTRACK, s->track);
      }
      return 0;
    case WM_LBUTTONUP:
      if (!s->pressed) return 0;
      s->pressed = false;
      if (s->dragging) {
        s->dragging = false;
        POINT pt = MousePoint(lParam);
        s->track = PositionAt(w, s, Vertical(w) ? pt.y : pt.x);
        // The final position goes out before SB_ENDSCROLL, which closes the sequence.
        Tell(w, SB_THUMBPOSITION, s->track);
      }
      Tell(w, SB_ENDSCROLL, 0);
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

extern "C" {

// The control's own bar only: a window's standard bars are not kept.
int SetScrollPos(HWND window, int bar, int pos, BOOL redraw) {
  if (bar != SB_CTL) return 0;
  // Answers the former position, unlike SetScrollInfo, which gives the one now in force.
  return static_cast<int>(SendMessageW(window, SBM_SETPOS, static_cast<WPARAM>(pos), redraw));
}

int GetScrollPos(HWND window, int bar) {
  if (bar != SB_CTL) return 0;
  return static_cast<int>(SendMessageW(window, SBM_GETPOS, 0, 0));
}

BOOL SetScrollRange(HWND window, int bar, int minimum, int maximum, BOOL redraw) {
  if (bar != SB_CTL) return FALSE;
  SendMessageW(window, redraw ? SBM_SETRANGEREDRAW : SBM_SETRANGE, static_cast<WPARAM>(minimum), maximum);
  return TRUE;
}

BOOL GetScrollRange(HWND window, int bar, int* minimum, int* maximum) {
  if (bar != SB_CTL) return FALSE;
  // ScrollBarProc skips a null pointer, so a caller may ask for just one end.
  SendMessageW(window, SBM_GETRANGE, reinterpret_cast<WPARAM>(minimum), reinterpret_cast<LPARAM>(maximum));
  return TRUE;
}

int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL redraw) {
  if (bar != SB_CTL) return 0;
  // This message takes the redraw flag in wParam, while SBM_SETPOS takes it in lParam.
  return static_cast<int>(SendMessageW(window, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
}

BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info) {
  if (bar != SB_CTL) return FALSE;
  return static_cast<BOOL>(SendMessageW(window, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
}

}  // extern "C"
