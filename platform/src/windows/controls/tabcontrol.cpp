// SysTabControl32: a row of tabs over a display area. A click on another
// tab asks the parent TCN_SELCHANGING (TRUE keeps the current tab), then
// selects it and tells TCN_SELCHANGE; TCM_SETCURSEL selects without
// telling. The chosen tab is drawn raised into the display area, filled
// with the window colour; the others in the light face colour.
#include <algorithm>
#include <string>
#include <vector>

#include "windows/controls/control_classes.h"
#include "windows/controls/control_common.h"

namespace tavo::controls {
namespace {

// Keeps the tabs of each window in order with the index of the selected one, and computes their
// rectangles afresh whenever they are needed. Layout serves painting, hit testing and
// TCM_GETITEMRECT alike, so what is drawn and what can be clicked agree. TabControlProc changes
// the list and invalidates the window, and Draw later paints from the same state. Give and Take
// carry items out to and in from the caller's TCITEMW, touching only the fields its mask names.
struct Tab {
  std::u16string text;
  LPARAM param = 0;
  int image = -1;
  DWORD state = 0;
};

// current is an index into tabs, or -1 when there are none; inserting and deleting adjust it so
// that it stays on the same tab where that tab survives. focus is -1 until a click or
// TCM_SETCURFOCUS sets it.
struct Tabs {
  std::vector<Tab> tabs;
  int current = -1;
  int focus = -1;
  HFONT font = nullptr;
};

StateTable<Tabs>& States() {
  static auto* t = new StateTable<Tabs>;
  return *t;
}

// A line height of 13 gives the minimum of 20, and 18 gives 24. Layout, Draw and TCM_ADJUSTRECT
// all take the height from here, which keeps the panel directly under the tabs.
LONG TabHeight(HWND w, Tabs* s) { return std::max<LONG>(20, LineHeight(w, s->font) + 6); }

// Tab rectangles along the top, each as wide as its text and a margin.
std::vector<RECT> Layout(HWND w, Tabs* s) {
  // A memory dc is enough to measure text, and it lets Layout run outside painting, as for a
  // click. The inner block ends the FontScope before the dc is deleted.
  HDC dc = CreateCompatibleDC(nullptr);
  std::vector<RECT> out;
  {
    FontScope font(dc, s->font);
    LONG x = 2, h = TabHeight(w, s);
    for (const Tab& t : s->tabs) {
      SIZE size{};
      GetTextExtentPoint32W(dc, W(t.text), static_cast<int>(t.text.size()), &size);
      // Text 60 wide gives a tab of 72, while text 20 wide gets the minimum of 40. Tabs touch
      // without a gap: with a height of 20 the first is {2, 2, 74, 22} and the next starts at 74.
      // There is no wrapping, so tabs may run past the client's right side.
      LONG width = std::max<LONG>(40, size.cx + 12);
      out.push_back(RECT{x, 2, x + width, 2 + h});
      x += width;
    }
  }
  DeleteDC(dc);
  return out;
}

void Draw(HWND w, Tabs* s, HDC dc, const RECT& c) {
  FontScope font(dc, s->font);
  FillColour(dc, c, GetSysColor(COLOR_BTNFACE));
  LONG h = TabHeight(w, s);
  // The panel starts at the bottom of the tab rectangles. It is drawn before them so that the
  // chosen tab can cover its top edge.
  RECT panel{c.left, c.top + 2 + h, c.right, c.bottom};
  RaisedEdge(dc, panel, false);
  auto rects = Layout(w, s);
  int mode = SetBkMode(dc, TRANSPARENT);
  for (size_t i = 0; i < rects.size(); ++i) {
    bool chosen = static_cast<int>(i) == s->current;
    RECT r = rects[i];
    // The chosen tab grows by two pixels on the left, top and right, and by one into the panel:
    // {2, 2, 74, 22} becomes {0, 0, 76, 23}. Layout keeps the ungrown size, so hit testing doesn't
    // change with the selection.
    if (chosen) r = RECT{r.left - 2, r.top - 2, r.right + 2, r.bottom + 1};
    FillColour(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom}, GetSysColor(chosen ? COLOR_WINDOW : COLOR_3DLIGHT));
    // The side lines start one pixel below the top, and the top line stops one pixel short at both
    // ends. The two corner pixels are left alone, which makes the tab look rounded.
    FillColour(dc, RECT{r.left, r.top + 1, r.left + 1, r.bottom}, GetSysColor(COLOR_BTNHIGHLIGHT));
    FillColour(dc, RECT{r.left + 1, r.top, r.right - 1, r.top + 1}, GetSysColor(COLOR_BTNHIGHLIGHT));
    FillColour(dc, RECT{r.right - 1, r.top + 1, r.right, r.bottom}, GetSysColor(COLOR_3DDKSHADOW));
    FillColour(dc, RECT{r.right - 2, r.top + 1, r.right - 1, r.bottom}, GetSysColor(COLOR_BTNSHADOW));
    SetTextColor(dc, GetSysColor(Enabled(w) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    RECT t = r;
    DrawTextW(dc, W(s->tabs[i].text), static_cast<int>(s->tabs[i].text.size()), &t,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  SetBkMode(dc, mode);
}

// Fills in only what the mask asks for, and of the state only the bits in dwStateMask; the other
// state bits come back as zero.
void Give(const Tab& t, TCITEMW* item) {
  if (item->mask & TCIF_PARAM) item->lParam = t.param;
  if (item->mask & TCIF_IMAGE) item->iImage = t.image;
  if (item->mask & TCIF_STATE) item->dwState = t.state & item->dwStateMask;
  if ((item->mask & TCIF_TEXT) && item->pszText != nullptr && item->cchTextMax > 0) {
    // With cchTextMax 10 at most 9 characters are copied, then the terminator. The test for a
    // positive size above keeps the subtraction from wrapping round.
    size_t n = std::min(t.text.size(), static_cast<size_t>(item->cchTextMax) - 1);
    std::copy(t.text.begin(), t.text.begin() + static_cast<ptrdiff_t>(n), item->pszText);
    item->pszText[n] = 0;
  }
}

// Fields outside the mask keep their value, so a new tab keeps the defaults of Tab, such as image
// -1.
void Take(Tab* t, const TCITEMW& item) {
  if (item.mask & TCIF_TEXT) t->text = TextOf(item.pszText);
  if (item.mask & TCIF_PARAM) t->param = item.lParam;
  if (item.mask & TCIF_IMAGE) t->image = item.iImage;
  // Only bits in dwStateMask change: state 3 with mask 2 and new state 0 becomes 1.
  if (item.mask & TCIF_STATE) t->state = (t->state & ~item.dwStateMask) | (item.dwState & item.dwStateMask);
}

}  // namespace

LRESULT CALLBACK TabControlProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  Tabs* s = States().Get(w);
  if (s == nullptr) {
    if (message != WM_NCCREATE) return DefWindowProcW(w, message, wParam, lParam);
    s = States().Make(w);
  }
  // Worked out for every message but meaningful only for those whose wParam is a tab index; the
  // others ignore both values.
  int index = static_cast<int>(wParam);
  bool valid = index >= 0 && index < static_cast<int>(s->tabs.size());
  switch (message) {
    case WM_NCDESTROY:
      States().Drop(w);
      return DefWindowProcW(w, message, wParam, lParam);
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) InvalidateRect(w, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case TCM_INSERTITEMW: {
      const auto* item = reinterpret_cast<const TCITEMW*>(lParam);
      if (item == nullptr || index < 0) return -1;
      // An index past the end appends: 99 with three tabs becomes 3, and 3 is what the caller gets
      // back.
      index = std::min(index, static_cast<int>(s->tabs.size()));
      Tab t;
      Take(&t, *item);
      s->tabs.insert(s->tabs.begin() + index, t);
      // The first tab is selected at once, without telling the parent. Later, a tab put at or
      // before the current one moves the index along: with current 1, inserting at 1 makes it 2.
      if (s->current < 0) s->current = 0;
      else if (index <= s->current) ++s->current;
      InvalidateRect(w, nullptr, FALSE);
      return index;
    }
    case TCM_DELETEITEM:
      if (!valid) return FALSE;
      s->tabs.erase(s->tabs.begin() + index);
      // When the current tab goes, the one that moves into its place is selected, or the new last
      // one: deleting index 2 of three tabs selects 1. An empty list gives -1. The parent isn't
      // told.
      if (s->current == index) s->current = s->tabs.empty() ? -1 : std::min(index, static_cast<int>(s->tabs.size()) - 1);
      else if (s->current > index) --s->current;
      InvalidateRect(w, nullptr, TRUE);
      return TRUE;
    case TCM_DELETEALLITEMS:
      s->tabs.clear();
      s->current = s->focus = -1;
      InvalidateRect(w, nullptr, TRUE);
      return TRUE;
    case TCM_GETITEMCOUNT:
      return static_cast<LRESULT>(s->tabs.size());
    case TCM_GETCURSEL:
      return s->current;
    case TCM_SETCURSEL: {
      if (!valid) return -1;
      int previous = s->current;
      s->current = index;
      InvalidateRect(w, nullptr, FALSE);
      return previous;
    }
    case TCM_GETCURFOCUS:
      return s->focus >= 0 ? s->focus : s->current;
    case TCM_SETCURFOCUS:
      // No repaint is needed, as Draw doesn't show the focused tab.
      if (valid) s->focus = index;
      return 0;
    case TCM_GETITEMW: {
      auto* item = reinterpret_cast<TCITEMW*>(lParam);
      if (!valid || item == nullptr) return FALSE;
      Give(s->tabs[static_cast<size_t>(index)], item);
      return TRUE;
    }
    case TCM_SETITEMW: {
      const auto* item = reinterpret_cast<const TCITEMW*>(lParam);
      if (!valid || item == nullptr) return FALSE;
      Take(&s->tabs[static_cast<size_t>(index)], *item);
      InvalidateRect(w, nullptr, FALSE);
      return TRUE;
    }
    case TCM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!valid || r == nullptr) return FALSE;
      *r = Layout(w, s)[static_cast<size_t>(index)];
      return TRUE;
    }
    case TCM_ADJUSTRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (r == nullptr) return 0;
      // The tabs end at 2 plus their height, and 2 more pixels clear the panel's edge. With a
      // height of 20, a window rectangle {0, 0, 200, 100} gives the display area {4, 24, 196, 96};
      // a nonzero wParam does the exact reverse.
      LONG top = 2 + TabHeight(w, s) + 2;
      if (wParam) {  // display area to window rectangle
        r->left -= 4, r->right += 4, r->top -= top, r->bottom += 4;
      } else {
        r->left += 4, r->right -= 4, r->top += top, r->bottom -= 4;
      }
      return 0;
    }
    case WM_LBUTTONDOWN: {
      if (!Enabled(w)) return 0;
      POINT p = MousePoint(lParam);
      auto rects = Layout(w, s);
      for (size_t i = 0; i < rects.size(); ++i) {
        if (!PtInRect(&rects[i], p)) continue;
        if (static_cast<int>(i) == s->current) return 0;
        NMHDR nm{};
        // current still names the old tab here, so a parent that sends TCM_GETCURSEL while
        // handling this gets the tab being left. During TCN_SELCHANGE it gets the new one.
        if (NotifyParent(w, &nm, TCN_SELCHANGING) != 0) return 0;
        s->current = static_cast<int>(i);
        s->focus = s->current;
        InvalidateRect(w, nullptr, FALSE);
        NMHDR done{};
        NotifyParent(w, &done, TCN_SELCHANGE);
        return 0;
      }
      return 0;
    }
    case WM_ENABLE:
      InvalidateRect(w, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      // Draw fills the whole client area, so a separate erase would only add flicker.
      return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
      return Paint(w, message, wParam, [&](HDC dc, const RECT& client) { Draw(w, s, dc, client); });
    default:
      return DefWindowProcW(w, message, wParam, lParam);
  }
}

}  // namespace tavo::controls
