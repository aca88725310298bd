// LISTBOX: rows with item data, one current row (or several with
// LBS_MULTIPLESEL), sorted or in order, owner-drawn rows measured once
// (WM_MEASUREITEM) and drawn by the parent (WM_DRAWITEM). A click on a row
// selects it and, with LBS_NOTIFY, tells the parent LBN_SELCHANGE; keys go
// to the parent first with LBS_WANTKEYBOARDINPUT (WM_VKEYTOITEM).
#include <algorithm>
#include <cstring>

#include "windows/controls/control_classes.h"
#include "windows/controls/control_common.h"
#include "windows/controls/item_list.h"

namespace tavo::controls {
namespace {

// Keeps the rows, current row, scroll position and row height of a list box window and answers its
// messages. ListBoxProc finds the record by window handle, made at WM_NCCREATE and dropped at
// WM_NCDESTROY, and leaves row storage and searching to ItemList. Keyboard moves go through MoveBy
// to Select, which also scrolls the row into view and may notify the parent. Painting, hit testing
// and scrolling share Inside and ItemHeight, so a change to the border or the height must go
// through these two to keep clicks on the rows they show.
struct ListBox {
  ItemList items;
  int current = -1;
  int top = 0;
  LONG itemHeight = 0;  // 0 until measured
  HFONT font = nullptr;
  std::vector<int> tabs;  // dialog units
  bool focus = false;
};

// Built on first use and never deleted, so messages that come late during exit can still look up
// their window.
StateTable<ListBox>& States() {
  static auto* t = new StateTable<ListBox>;
  return *t;
}

bool OwnerDrawn(HWND w) { return (Style(w) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
// An owner-drawn list without LBS_HASSTRINGS holds only item data; its lParam values are then
// data, not string pointers.
bool HasStrings(HWND w) { return !OwnerDrawn(w) || (Style(w) & LBS_HASSTRINGS) != 0; }

LONG ItemHeight(HWND w, ListBox* s) {
  // 0 stands for unknown and is replaced by the font's line height on first need. WM_SETFONT goes
  // back to 0 to have it worked out again.
  if (s->itemHeight == 0) s->itemHeight = LineHeight(w, s->font);
  return s->itemHeight;
}

void Measure(HWND w, ListBox* s) {
  if (!OwnerDrawn(w)) return;
  MEASUREITEMSTRUCT mi{};
  mi.CtlType = ODT_LISTBOX;
  mi.CtlID = static_cast<UINT>(GetDlgCtrlID(w));
  mi.itemID = 0;
  // Offers the line height as a default, which holds if the parent leaves the field alone.
  mi.itemHeight = static_cast<UINT>(LineHeight(w, s->font));
  SendMessageW(GetParent(w), WM_MEASUREITEM, mi.CtlID, reinterpret_cast<LPARAM>(&mi));
  // At least 1, because 0 would read as unmeasured and the height is also a divisor.
  s->itemHeight = static_cast<LONG>(std::max<UINT>(1, mi.itemHeight));
}

// The area for rows: the client area without the border that Draw paints inside it, 2 pixels for a
// client edge or else 1 for a plain border.
RECT Inside(HWND w) {
  RECT r{};
  GetClientRect(w, &r);
  LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
  if (ex & WS_EX_CLIENTEDGE) return RECT{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
  if (Style(w) & WS_BORDER) return RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  return r;
}

RECT RowRect(HWND w, ListBox* s, int index) {
  RECT in = Inside(w);
  LONG h = ItemHeight(w, s);
  // With top 2, height 16 and in.top 2, row 5 starts at 2 + 3 * 16 = 50. Rows above top get
  // positions above the area.
  LONG y = in.top + (index - s->top) * h;
  return RECT{in.left, y, in.right, y + h};
}

void Select(HWND w, ListBox* s, int index, bool notify) {
  // Choosing the current row again neither scrolls nor notifies.
  if (index == s->current) return;
  s->current = index;
  // Keep the current row in view.
  RECT in = Inside(w);
  LONG h = ItemHeight(w, s);
  // Counts whole rows only: 100 pixels at height 16 give 6. At least 1, so the scrolling below
  // also works in a box lower than one row.
  int visible = std::max<LONG>(1, (in.bottom - in.top) / h);
  if (index >= 0 && index < s->top) s->top = index;
  // Scrolls just far enough to make the row the last whole one: with 6 visible rows and top 0, row
  // 6 sets top to 1. Index -1 meets neither condition and leaves the view where it is.
  if (index >= s->top + visible) s->top = index - visible + 1;
  InvalidateRect(w, nullptr, FALSE);
  // Callers pass notify for the user's actions; changes made by messages such as LB_SETCURSEL stay
  // silent.
  if (notify && (Style(w) & LBS_NOTIFY)) NotifyCommand(w, LBN_SELCHANGE);
}

// One row in the system's colours, tab stops expanded.
void DrawRow(HWND w, ListBox* s, HDC dc, int index, const RECT& row) {
  bool selected = index == s->current || s->items.At(index).selected;
  bool enabled = Enabled(w);
  if (OwnerDrawn(w)) {
    DRAWITEMSTRUCT di{};
    di.CtlType = ODT_LISTBOX;
    di.CtlID = static_cast<UINT>(GetDlgCtrlID(w));
    di.itemID = static_cast<UINT>(index);
    di.itemAction = ODA_DRAWENTIRE;
    di.itemState = (selected ? ODS_SELECTED : 0) | (s->focus && index == s->current ? ODS_FOCUS : 0) |
                   (enabled ? 0 : ODS_DISABLED);
    di.hwndItem = w;
    di.hDC = dc;
    di.rcItem = row;
    di.itemData = s->items.At(index).data;
    // The parent paints the whole row, selection and focus included, from the state and item data
    // passed here. The return must follow, or the text drawing below would paint over it.
    SendMessageW(GetParent(w), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
    return;
  }
  if (selected && enabled) {
    FillColour(dc, row, GetSysColor(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  } else {
    SetTextColor(dc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  }
  const std::u16string& text = s->items.At(index).text;
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  LONG y = (row.top + row.bottom - tm.tmHeight) / 2;
  size_t start = 0;
  int column = 0;
  LONG x = row.left + 2;
  int mode = SetBkMode(dc, TRANSPARENT);
  // The bound includes the text's size: a tab as last character puts start there, substr gives an
  // empty part, and the loop ends on the missing next tab.
  while (start <= text.size()) {
    size_t tab = (Style(w) & LBS_USETABSTOPS) ? text.find(u'\t', start) : std::u16string::npos;
    std::u16string part = text.substr(start, tab == std::u16string::npos ? std::u16string::npos : tab - start);
    TextOutW(dc, x, y, W(part), static_cast<int>(part.size()));
    if (tab == std::u16string::npos) break;
    start = tab + 1;
    // Stops in dialog units: a quarter of the average character width each.
    LONG stop = column < static_cast<int>(s->tabs.size()) ? s->tabs[static_cast<size_t>(column)]
                                                           : (column + 1) * 32;
    // Stops count from the row's text start, not from the end of the part before. Stop 32 with an
    // average width of 6 lies 32 * 6 / 4 = 48 pixels in.
    x = row.left + 2 + stop * tm.tmAveCharWidth / 4;
    ++column;
  }
  SetBkMode(dc, mode);
  if (s->focus && index == s->current) DrawFocusRect(dc, &row);
}

void Draw(HWND w, ListBox* s, HDC dc, const RECT& client) {
  FontScope font(dc, s->font);
  HBRUSH background = ControlBrush(w, dc, WM_CTLCOLORLISTBOX, COLOR_WINDOW);
  FillRect(dc, &client, background);
  LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
  if (ex & WS_EX_CLIENTEDGE) SunkenEdge(dc, client);
  else if (Style(w) & WS_BORDER) FrameColour(dc, client, GetSysColor(COLOR_WINDOWFRAME));
  RECT in = Inside(w);
  SaveDC(dc);
  // The last row may be only partly visible; the clip keeps it off the border.
  IntersectClipRect(dc, in.left, in.top, in.right, in.bottom);
  for (int i = s->top; i < s->items.Count(); ++i) {
    RECT row = RowRect(w, s, i);
    // Rows run downwards, so the first one below the area ends the loop.
    if (row.top >= in.bottom) break;
    DrawRow(w, s, dc, i, row);
  }
  RestoreDC(dc, -1);
}

int IndexAt(HWND w, ListBox* s, LPARAM lParam) {
  POINT p = MousePoint(lParam);
  RECT in = Inside(w);
  // Needed before the division, which rounds towards zero: 3 pixels above the area would give 0
  // and hit the top row.
  if (p.y < in.top) return -1;
  // The reverse of RowRect: with top 2, in.top 2 and height 16, y 50 gives 2 + 48 / 16 = 5. Space
  // below the last row answers -1.
  int index = s->top + static_cast<int>((p.y - in.top) / ItemHeight(w, s));
  return s->items.Valid(index) ? index : -1;
}

void MoveBy(HWND w, ListBox* s, int to) {
  int n = s->items.Count();
  // An empty list would give std::clamp an upper bound of -1 below its lower bound 0, which it
  // does not allow.
  if (n == 0) return;
  Select(w, s, std::clamp(to, 0, n - 1), true);
}

}  // namespace

LRESULT CALLBACK ListBoxProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  ListBox* s = States().Get(w);
  if (s == nullptr) {
    if (message != WM_NCCREATE) return DefWindowProcW(w, message, wParam, lParam);
    s = States().Make(w);
  }
  // A lambda because lParam is a string pointer in just some messages; call it only where the
  // message carries text.
  auto text = [&] { return HasStrings(w) ? TextOf(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string(); };
  // For rows with strings lParam is the text, so the data starts at 0 until LB_SETITEMDATA sets
  // it.
  auto data = [&] { return HasStrings(w) ? ULONG_PTR{0} : static_cast<ULONG_PTR>(lParam); };
  switch (message) {
    case WM_CREATE:
      // The parent is asked during creation, so it must answer WM_MEASUREITEM before CreateWindow
      // has returned to it.
      Measure(w, s);
      return 0;
    case WM_NCDESTROY:
      States().Drop(w);
      return DefWindowProcW(w, message, wParam, lParam);
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wParam);
      // An owner-drawn list keeps its height, since that came from the parent and not from the
      // font.
      if (!OwnerDrawn(w)) s->itemHeight = 0;
      if (LOWORD(lParam)) InvalidateRect(w, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case LB_ADDSTRING: {
      bool sorted = (Style(w) & LBS_SORT) && HasStrings(w);
      int i = s->items.Add(text(), data(), sorted);
      // The new row pushes later ones down, so the current index moves along to stay on the same
      // row: current 2 with an insertion at 1 becomes 3.
      if (s->current >= i && s->current >= 0) ++s->current;
      InvalidateRect(w, nullptr, FALSE);
      return i;
    }
    case LB_INSERTSTRING: {
      int i = s->items.Insert(static_cast<int>(wParam), text(), data());
      if (i < 0) return LB_ERR;
      if (s->current >= i && s->current >= 0) ++s->current;
      InvalidateRect(w, nullptr, FALSE);
      return i;
    }
    case LB_DELETESTRING: {
      int index = static_cast<int>(wParam);
      int left = s->items.Delete(index);
      if (left < 0) return LB_ERR;
      // Deleting the current row leaves none current; deleting one above it moves the index up by
      // one with its row.
      if (s->current == index) s->current = -1;
      else if (s->current > index) --s->current;
      InvalidateRect(w, nullptr, TRUE);
      return left;
    }
    case LB_RESETCONTENT:
      s->items.Clear();
      s->current = -1;
      s->top = 0;
      InvalidateRect(w, nullptr, TRUE);
      return 0;
    case LB_GETCOUNT:
      return s->items.Count();
    case LB_GETCURSEL:
      return s->current;
    case LB_SETCURSEL: {
      int index = static_cast<int>(wParam);
      if (!s->items.Valid(index)) {
        // An index outside the rows, such as -1, clears the current row. LB_ERR is the answer even
        // when that was the intent.
        Select(w, s, -1, false);
        return LB_ERR;
      }
      Select(w, s, index, false);
      return index;
    }
    case LB_GETSEL: {
      int index = static_cast<int>(wParam);
      if (!s->items.Valid(index)) return LB_ERR;
      return index == s->current || s->items.At(index).selected ? 1 : 0;
    }
    case LB_SETSEL: {
      // Here the row is in lParam and wParam says on or off, unlike the messages around it. Row -1
      // means every row.
      int index = static_cast<int>(lParam);
      if (!(Style(w) & LBS_MULTIPLESEL)) return LB_ERR;
      for (int i = 0; i < s->items.Count(); ++i)
        if (index == -1 || i == index) s->items.At(i).selected = wParam != 0;
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    }
    case LB_GETTEXT:
      return s->items.Answer(ItemList::Ask::Text, static_cast<int>(wParam), HasStrings(w), lParam, LB_ERR);
    case LB_GETTEXTLEN:
      return s->items.Answer(ItemList::Ask::TextLength, static_cast<int>(wParam), HasStrings(w), lParam, LB_ERR);
    case LB_GETITEMDATA:
      return s->items.Answer(ItemList::Ask::GetData, static_cast<int>(wParam), HasStrings(w), lParam, LB_ERR);
    case LB_SETITEMDATA:
      return s->items.Answer(ItemList::Ask::SetData, static_cast<int>(wParam), HasStrings(w), lParam, LB_ERR);
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      if (!HasStrings(w)) return LB_ERR;
      return s->items.Find(static_cast<int>(wParam), text(), message == LB_FINDSTRINGEXACT);
    case LB_SELECTSTRING: {
      if (!HasStrings(w)) return LB_ERR;
      int i = s->items.Find(static_cast<int>(wParam), text(), false);
      if (i < 0) return LB_ERR;
      // Searches by prefix from the row after wParam and wraps, as LB_FINDSTRING does, then makes
      // the match current without telling the parent.
      Select(w, s, i, false);
      return i;
    }
    case LB_GETTOPINDEX:
      return s->top;
    case LB_SETTOPINDEX: {
      int index = static_cast<int>(wParam);
      // Index 0 is accepted in an empty list, so a caller may reset the view without checking the
      // count.
      if (!s->items.Valid(index) && !(index == 0 && s->items.Count() == 0)) return LB_ERR;
      s->top = index;
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    }
    case LB_GETITEMHEIGHT:
      return ItemHeight(w, s);
    case LB_SETITEMHEIGHT:
      // 0 must stay out, because ItemHeight takes it for unmeasured.
      if (lParam <= 0 || lParam > 255) return LB_ERR;
      s->itemHeight = static_cast<LONG>(lParam);
      InvalidateRect(w, nullptr, TRUE);
      return 0;
    case LB_GETITEMRECT: {
      int index = static_cast<int>(wParam);
      if (!s->items.Valid(index) || lParam == 0) return LB_ERR;
      *reinterpret_cast<RECT*>(lParam) = RowRect(w, s, index);
      return 1;
    }
    case LB_SETTABSTOPS: {
      s->tabs.clear();
      const auto* stops = reinterpret_cast<const INT*>(lParam);
      for (WPARAM i = 0; stops != nullptr && i < wParam; ++i) s->tabs.push_back(stops[i]);
      if (wParam == 1 && !s->tabs.empty())  // one stop: every multiple of it
        for (int k = 2; k < 16; ++k) s->tabs.push_back(s->tabs[0] * k);
      InvalidateRect(w, nullptr, FALSE);
      return TRUE;
    }
    case WM_LBUTTONDOWN: {
      if (!Enabled(w)) return 0;
      if (GetFocus() != w) SetFocus(w);
      int index = IndexAt(w, s, lParam);
      if (index < 0) return 0;
      if (Style(w) & LBS_MULTIPLESEL) {
        s->items.At(index).selected = !s->items.At(index).selected;
        // Sets the row directly because Select returns at once for the current row, and a second
        // click on it must still toggle, repaint and notify.
        s->current = index;
        InvalidateRect(w, nullptr, FALSE);
        if (Style(w) & LBS_NOTIFY) NotifyCommand(w, LBN_SELCHANGE);
        return 0;
      }
      Select(w, s, index, true);
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      if (Enabled(w) && IndexAt(w, s, lParam) >= 0 && (Style(w) & LBS_NOTIFY)) NotifyCommand(w, LBN_DBLCLK);
      return 0;
    case WM_KEYDOWN: {
      int target = -1;
      if (Style(w) & LBS_WANTKEYBOARDINPUT) {
        // The key goes in the low word and the current row in the high word: row 3 and VK_DOWN
        // (0x28) give 0x00030028. No current row becomes 0xFFFF.
        WPARAM key = (wParam & 0xFFFF) | (static_cast<WPARAM>(static_cast<WORD>(s->current)) << 16);
        target = static_cast<int>(SendMessageW(GetParent(w), WM_VKEYTOITEM, key, reinterpret_cast<LPARAM>(w)));
        // The parent's answer decides: -2 means it has dealt with the key, 0 or more names the row
        // to go to, and -1 falls through to the usual handling.
        if (target == -2) return 0;
        if (target >= 0) {
          MoveBy(w, s, target);
          return 0;
        }
      }
      // Counted after the parent was asked, since it may have added or removed rows.
      int n = s->items.Count();
      switch (wParam) {
        // With no current row both Up and Down end on row 0: MoveBy raises -2 to 0, and -1 + 1 is
        // 0.
        case VK_UP: MoveBy(w, s, s->current - 1); break;
        case VK_DOWN: MoveBy(w, s, s->current + 1); break;
        case VK_HOME: MoveBy(w, s, 0); break;
        case VK_END: MoveBy(w, s, n - 1); break;
        default: break;
      }
      return 0;
    }
    case WM_SETFOCUS:
      s->focus = true;
      InvalidateRect(w, nullptr, FALSE);
      if (Style(w) & LBS_NOTIFY) NotifyCommand(w, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focus = false;
      InvalidateRect(w, nullptr, FALSE);
      if (Style(w) & LBS_NOTIFY) NotifyCommand(w, LBN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      InvalidateRect(w, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      // Draw fills the client area itself, so a separate erase would only cause flicker.
      return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
      return Paint(w, message, wParam, [&](HDC dc, const RECT& client) { Draw(w, s, dc, client); });
    default:
      return DefWindowProcW(w, message, wParam, lParam);
  }
}

}  // namespace tavo::controls
