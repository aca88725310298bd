// COMBOBOX: a selection field over a list of rows with item data (simple,
// drop-down with an edit part, or drop-down list), sorted or in order,
// owner-drawn rows measured once for the field (item -1) and the rows, and
// drawn by the parent. The window keeps the height of its field as the
// system's does; the list opens below it. A pick with the mouse tells the
// parent CBN_SELCHANGE, CBN_SELENDOK, then CBN_CLOSEUP; closing without a
// pick CBN_SELENDCANCEL, then CBN_CLOSEUP.
#include <algorithm>
#include <cstring>

#include "windows/controls/control_classes.h"
#include "windows/controls/control_common.h"
#include "windows/controls/item_list.h"

namespace tavo::controls {
namespace {

// Keeps one Combo per window and answers the window's messages from it. ComboBoxProc looks the
// state up, changes it and asks for a repaint; Draw later paints the field and the open list from
// that same state. Measure has to run before FitField, which splits the window's height by the
// measured ones. Picks by mouse or keyboard go through Pick, which updates the shown text, tells
// the parent and may close the list, while messages such as CB_SETCURSEL set the row and update
// the text without telling the parent.
struct Combo {
  ItemList items;
  // Row index, or -1 for no selection. CB_ERR is also -1, so CB_GETCURSEL can return this field as
  // it is.
  int current = -1;
  int top = 0;
  std::u16string edit;  // the edit part's text
  size_t limit = 30000;
  // Offsets into edit. CB_SETEDITSEL may leave the start after the end, so users of the pair order
  // it first.
  size_t selStart = 0, selEnd = 0;
  LONG fieldHeight = 0, itemHeight = 0;  // 0 until measured
  LONG droppedHeight = 100;
  int minVisible = 30;
  bool dropped = false;
  bool focus = false;
  HFONT font = nullptr;
};

// Made on first use and never destroyed, so a window message that arrives while the program exits
// still finds a live table.
StateTable<Combo>& States() {
  static auto* t = new StateTable<Combo>;
  return *t;
}

// The low two bits of the style hold the kind as a number, not as flags: 1 simple, 2 drop-down, 3
// drop-down list. Testing a single bit would confuse 3 with the other two.
UINT Kind(HWND w) { return static_cast<UINT>(Style(w) & 3); }
bool OwnerDrawn(HWND w) { return (Style(w) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0; }
// Without strings the lParam of an add or insert is the item's data, not a pointer to text, so
// this must be asked before lParam is read.
bool HasStrings(HWND w) { return !OwnerDrawn(w) || (Style(w) & CBS_HASSTRINGS) != 0; }
bool HasEdit(HWND w) { return Kind(w) == CBS_SIMPLE || Kind(w) == CBS_DROPDOWN; }

// Sets both heights from the font: a line of 16 gives rows of 16 and a field of 22. For
// owner-drawn styles the parent is then asked twice and its answers replace these.
void Measure(HWND w, Combo* s) {
  LONG text = LineHeight(w, s->font);
  s->fieldHeight = text + 6;
  s->itemHeight = text;
  if (!OwnerDrawn(w)) return;
  for (int id : {-1, 0}) {
    MEASUREITEMSTRUCT mi{};
    mi.CtlType = ODT_COMBOBOX;
    mi.CtlID = static_cast<UINT>(GetDlgCtrlID(w));
    mi.itemID = static_cast<UINT>(id);
    // Filled in beforehand, so a parent that leaves the message unanswered gets the font's height.
    mi.itemHeight = static_cast<UINT>(text);
    SendMessageW(GetParent(w), WM_MEASUREITEM, mi.CtlID, reinterpret_cast<LPARAM>(&mi));
    // At least 1, since a zero from the parent would put all rows on the same line. The 6 added
    // here is taken off again by CB_GETITEMHEIGHT.
    if (id == -1) s->fieldHeight = static_cast<LONG>(std::max<UINT>(1, mi.itemHeight)) + 6;
    else s->itemHeight = static_cast<LONG>(std::max<UINT>(1, mi.itemHeight));
  }
}

// The window takes the field's height; the height it was made with is the
// open list's.
void FitField(HWND w, Combo* s) {
  // A simple combo box shows its list inside the window, so it keeps its full height.
  if (Kind(w) == CBS_SIMPLE) return;
  RECT r{};
  GetWindowRect(w, &r);
  LONG width = r.right - r.left;
  // A window made 200 high with a field of 22 gets a list of 178; one made no higher than its
  // field still gets one row. This holds only for the height at creation: run again on the
  // shrunken window, it would cut the list to a single row.
  s->droppedHeight = std::max<LONG>(s->itemHeight, r.bottom - r.top - s->fieldHeight);
  SetWindowPos(w, nullptr, 0, 0, width, s->fieldHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Brings the shown text in line with the current row; with no row the text becomes empty. In an
// edit part the whole new text is selected, so the next typed character replaces it.
void SyncEdit(HWND w, Combo* s) {
  if (HasEdit(w)) {
    s->edit = s->items.Valid(s->current) ? s->items.At(s->current).text : std::u16string();
    s->selStart = 0, s->selEnd = s->edit.size();
  }
  // Goes straight to DefWindowProcW. Sent as a message, WM_SETTEXT would come back to
  // ComboBoxProc, which for a drop-down list calls SyncEdit again without end.
  DefWindowProcW(w, WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(W(HasEdit(w) ? s->edit
                                                       : s->items.Valid(s->current) ? s->items.At(s->current).text
                                                                                    : std::u16string())));
  InvalidateRect(w, nullptr, FALSE);
}

void Open(HWND w, Combo* s) {
  if (s->dropped || Kind(w) == CBS_SIMPLE) return;
  // Sent before anything changes, so a parent that fills the list in its handler has done so
  // before top is worked out.
  NotifyCommand(w, CBN_DROPDOWN);
  s->dropped = true;
  // The list opens with the current row at its top, or at row 0 when nothing is selected.
  s->top = std::max(0, s->current);
  InvalidateRect(w, nullptr, FALSE);
}

void Close(HWND w, Combo* s, bool picked) {
  if (!s->dropped) return;
  // Cleared before the parent is told. If a handler moves the focus, WM_KILLFOCUS calls Close
  // again, and that call then returns at once instead of notifying twice.
  s->dropped = false;
  NotifyCommand(w, picked ? CBN_SELENDOK : CBN_SELENDCANCEL);
  NotifyCommand(w, CBN_CLOSEUP);
  InvalidateRect(w, nullptr, FALSE);
}

// The new row and its text are in place before CBN_SELCHANGE, so the parent can query them in its
// handler. Choosing the current row again sends no CBN_SELCHANGE but still closes the list as a
// pick. Keyboard callers pass close as false and leave an open list open.
void Pick(HWND w, Combo* s, int index, bool close) {
  if (index != s->current) {
    s->current = index;
    SyncEdit(w, s);
    NotifyCommand(w, CBN_SELCHANGE);
  }
  if (close) Close(w, s, true);
}

void DrawItem(HWND w, Combo* s, HDC dc, int index, RECT row, bool field, bool selected) {
  bool enabled = Enabled(w);
  if (OwnerDrawn(w)) {
    DRAWITEMSTRUCT di{};
    di.CtlType = ODT_COMBOBOX;
    di.CtlID = static_cast<UINT>(GetDlgCtrlID(w));
    // With no selection the field is drawn with index -1, which reaches the parent as the largest
    // UINT, with item data 0.
    di.itemID = static_cast<UINT>(index);
    di.itemAction = ODA_DRAWENTIRE;
    di.itemState = (selected ? ODS_SELECTED : 0) | (field ? ODS_COMBOBOXEDIT : 0) |
                   (field && s->focus ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
    di.hwndItem = w;
    di.hDC = dc;
    di.rcItem = row;
    di.itemData = s->items.Valid(index) ? s->items.At(index).data : 0;
    SendMessageW(GetParent(w), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
    return;
  }
  if (selected && enabled) {
    FillColour(dc, row, GetSysColor(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  } else {
    SetTextColor(dc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  }
  // Only the field of a kind with an edit part shows the typed text; rows of the list show their
  // own.
  std::u16string text = field && HasEdit(w) ? s->edit : s->items.Valid(index) ? s->items.At(index).text : u"";
  RECT t{row.left + 2, row.top, row.right - 2, row.bottom};
  int mode = SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, W(text), static_cast<int>(text.size()), &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SetBkMode(dc, mode);
}

void Draw(HWND w, Combo* s, HDC dc, const RECT& client) {
  if (s->fieldHeight == 0) Measure(w, s);
  FontScope font(dc, s->font);
  bool enabled = Enabled(w);
  HBRUSH background = enabled ? ControlBrush(w, dc, HasEdit(w) ? WM_CTLCOLOREDIT : WM_CTLCOLORLISTBOX, COLOR_WINDOW)
                              : ControlBrush(w, dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE);
  RECT field{client.left, client.top, client.right, client.top + s->fieldHeight};
  FillRect(dc, &field, background);
  SunkenEdge(dc, field);
  // The button is a square inside the two-pixel edge: a field of 22 gives a side of 18.
  LONG button = Kind(w) == CBS_SIMPLE ? 0 : s->fieldHeight - 4;
  RECT inner{field.left + 2, field.top + 2, field.right - 2 - button, field.bottom - 2};
  // A drop-down list marks its focused field only while closed; once open, the highlight is on the
  // row in the list.
  bool highlight = s->focus && !HasEdit(w) && !s->dropped;
  DrawItem(w, s, dc, s->current, inner, true, highlight);
  if (button > 0) {
    RECT b{field.right - 2 - button, field.top + 2, field.right - 2, field.bottom - 2};
    FillColour(dc, b, GetSysColor(COLOR_BTNFACE));
    RaisedEdge(dc, b, s->dropped);
    Arrow(dc, b, 1, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  }
  if (!s->dropped && Kind(w) != CBS_SIMPLE) return;
  // The open list, below the field (inside the window for a simple combo box).
  LONG height = Kind(w) == CBS_SIMPLE ? client.bottom - field.bottom : s->droppedHeight;
  RECT list{client.left, field.bottom, client.right, field.bottom + height};
  FillColour(dc, list, GetSysColor(COLOR_WINDOW));
  FrameColour(dc, list, GetSysColor(COLOR_WINDOWFRAME));
  // The clip keeps a partly visible last row off the frame. It is saved and restored because the
  // painting context may belong to the caller, as with WM_PRINTCLIENT.
  SaveDC(dc);
  IntersectClipRect(dc, list.left + 1, list.top + 1, list.right - 1, list.bottom - 1);
  for (int i = s->top; i < s->items.Count(); ++i) {
    // With a field of 22, rows of 16 and top at 3, row 5 starts at 22 + 1 + 2 * 16 = 55.
    // WM_LBUTTONDOWN reverses this sum, so the two must change together.
    LONG y = list.top + 1 + (i - s->top) * s->itemHeight;
    if (y >= list.bottom) break;
    DrawItem(w, s, dc, i, RECT{list.left + 1, y, list.right - 1, y + s->itemHeight}, false, i == s->current);
  }
  RestoreDC(dc, -1);
}

// Called for typing only, after the new text is stored, so the parent reads the new text in both
// handlers. Text set by WM_SETTEXT or by a pick does not come through here.
void EditChanged(HWND w) {
  InvalidateRect(w, nullptr, FALSE);
  NotifyCommand(w, CBN_EDITUPDATE);
  NotifyCommand(w, CBN_EDITCHANGE);
}

}  // namespace

LRESULT CALLBACK ComboBoxProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  Combo* s = States().Get(w);
  if (s == nullptr) {
    // Messages can arrive before WM_NCCREATE; they get the default handling, as there is no state
    // yet.
    if (message != WM_NCCREATE) return DefWindowProcW(w, message, wParam, lParam);
    s = States().Make(w);
  }
  auto text = [&] { return HasStrings(w) ? TextOf(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string(); };
  auto data = [&] { return HasStrings(w) ? ULONG_PTR{0} : static_cast<ULONG_PTR>(lParam); };
  switch (message) {
    case WM_CREATE:
      Measure(w, s);
      FitField(w, s);
      return 0;
    case WM_NCDESTROY:
      // Frees the state, so s must not be used after this.
      States().Drop(w);
      return DefWindowProcW(w, message, wParam, lParam);
    case WM_GETDLGCODE:
      // Without this a dialog would take the arrow keys to move between its controls.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wParam);
      // Owner-drawn heights came from the parent and do not follow the font.
      if (!OwnerDrawn(w)) {
        Measure(w, s);
        if (Kind(w) != CBS_SIMPLE) {
          RECT r{};
          GetWindowRect(w, &r);
          // Resizes here rather than through FitField, which would work out the list's height anew
          // from the already shrunken window.
          SetWindowPos(w, nullptr, 0, 0, r.right - r.left, s->fieldHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
      }
      if (LOWORD(lParam)) InvalidateRect(w, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case CB_ADDSTRING: {
      int i = s->items.Add(text(), data(), (Style(w) & CBS_SORT) && HasStrings(w));
      // A row put in at or before the selected one pushes it down: with row 2 selected, a new row
      // 1 makes it 3. The second test keeps -1 as it is.
      if (s->current >= i && s->current >= 0) ++s->current;
      InvalidateRect(w, nullptr, FALSE);
      return i;
    }
    case CB_INSERTSTRING: {
      int i = s->items.Insert(static_cast<int>(wParam), text(), data());
      if (i < 0) return CB_ERR;
      if (s->current >= i && s->current >= 0) ++s->current;
      return i;
    }
    case CB_DELETESTRING: {
      int index = static_cast<int>(wParam);
      int left = s->items.Delete(index);
      // Checked before the selection is touched; otherwise a failed delete of index -1 would move
      // it.
      if (left < 0) return CB_ERR;
      if (s->current == index) {
        s->current = -1;
        SyncEdit(w, s);
      } else if (s->current > index) {
        --s->current;
      }
      return left;
    }
    case CB_RESETCONTENT:
      s->items.Clear();
      s->current = -1;
      s->top = 0;
      SyncEdit(w, s);
      return CB_OKAY;
    case CB_GETCOUNT:
      return s->items.Count();
    case CB_GETCURSEL:
      return s->current;
    case CB_SETCURSEL: {
      int index = static_cast<int>(wParam);
      s->current = s->items.Valid(index) ? index : -1;
      SyncEdit(w, s);
      // An index out of range, such as -1, clears the selection and the text, yet the answer is
      // CB_ERR.
      return s->current >= 0 ? s->current : CB_ERR;
    }
    case CB_GETLBTEXT:
      return s->items.Answer(ItemList::Ask::Text, static_cast<int>(wParam), HasStrings(w), lParam, CB_ERR);
    case CB_GETLBTEXTLEN:
      return s->items.Answer(ItemList::Ask::TextLength, static_cast<int>(wParam), HasStrings(w), lParam, CB_ERR);
    case CB_GETITEMDATA:
      return s->items.Answer(ItemList::Ask::GetData, static_cast<int>(wParam), HasStrings(w), lParam, CB_ERR);
    case CB_SETITEMDATA:
      return s->items.Answer(ItemList::Ask::SetData, static_cast<int>(wParam), HasStrings(w), lParam, CB_ERR);
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
      if (!HasStrings(w)) return CB_ERR;
      return s->items.Find(static_cast<int>(wParam), text(), message == CB_FINDSTRINGEXACT);
    case CB_SELECTSTRING: {
      if (!HasStrings(w)) return CB_ERR;
      int i = s->items.Find(static_cast<int>(wParam), text(), false);
      if (i < 0) return CB_ERR;
      s->current = i;
      SyncEdit(w, s);
      return i;
    }
    case CB_LIMITTEXT:
      if (!HasEdit(w)) return FALSE;
      // Zero means the largest limit. Only typing is held to it: text from a row or from
      // WM_SETTEXT is not cut.
      s->limit = wParam != 0 ? static_cast<size_t>(wParam) : 0x7FFFFFFE;
      return TRUE;
    case CB_GETEDITSEL: {
      if (!HasEdit(w)) return CB_ERR;
      if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(s->selStart);
      if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(s->selEnd);
      // Start in the low word, end in the high word: 2 to 5 gives 0x00050002.
      return static_cast<LRESULT>((s->selStart & 0xFFFF) | ((s->selEnd & 0xFFFF) << 16));
    }
    case CB_SETEDITSEL: {
      if (!HasEdit(w)) return CB_ERR;
      // Read as signed, so 0xFFFF becomes -1 and stands for the end of the text. With five
      // characters, 0 and -1 select 0 to 5; larger offsets are cut to the length.
      auto start = static_cast<SHORT>(LOWORD(lParam)), end = static_cast<SHORT>(HIWORD(lParam));
      s->selStart = start < 0 ? s->edit.size() : std::min<size_t>(static_cast<size_t>(start), s->edit.size());
      s->selEnd = end < 0 ? s->edit.size() : std::min<size_t>(static_cast<size_t>(end), s->edit.size());
      return TRUE;
    }
    case CB_SHOWDROPDOWN:
      if (wParam) Open(w, s);
      else Close(w, s, false);
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return s->dropped ? TRUE : FALSE;
    case CB_GETITEMHEIGHT:
      if (s->fieldHeight == 0) Measure(w, s);
      return static_cast<int>(wParam) == -1 ? s->fieldHeight - 6 : s->itemHeight;
    case CB_SETITEMHEIGHT:
      if (lParam <= 0 || lParam > 255) return CB_ERR;
      if (static_cast<int>(wParam) == -1) s->fieldHeight = static_cast<LONG>(lParam) + 6;
      else s->itemHeight = static_cast<LONG>(lParam);
      InvalidateRect(w, nullptr, TRUE);
      return 0;
    case CB_SETMINVISIBLE:
      if (static_cast<int>(wParam) <= 0) return FALSE;
      s->minVisible = static_cast<int>(wParam);
      return TRUE;
    case CB_GETMINVISIBLE:
      return s->minVisible;
    case WM_SETTEXT:
      if (HasEdit(w)) {
        s->edit = TextOf(reinterpret_cast<LPCWSTR>(lParam));
        s->selStart = s->selEnd = 0;
        DefWindowProcW(w, message, wParam, lParam);
        InvalidateRect(w, nullptr, FALSE);
        return TRUE;
      } else {
        // A drop-down list shows a row: the text must name one.
        int i = s->items.Find(-1, TextOf(reinterpret_cast<LPCWSTR>(lParam)), true);
        if (i < 0) return CB_ERR;
        s->current = i;
        SyncEdit(w, s);
        return TRUE;
      }
    case WM_GETTEXT: {
      std::u16string t = HasEdit(w) ? s->edit : s->items.Valid(s->current) ? s->items.At(s->current).text : u"";
      auto* out = reinterpret_cast<WCHAR*>(lParam);
      if (out == nullptr || wParam == 0) return 0;
      // Room is kept for the closing zero: a buffer of 3 takes "Bl" from "Blue". A size of 0 has
      // returned above, since taking 1 from it would wrap around.
      size_t n = std::min(t.size(), static_cast<size_t>(wParam) - 1);
      std::copy(t.begin(), t.begin() + static_cast<ptrdiff_t>(n), out);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(
          (HasEdit(w) ? s->edit : s->items.Valid(s->current) ? s->items.At(s->current).text : u"").size());
    case WM_LBUTTONDOWN: {
      if (!Enabled(w)) return 0;
      if (GetFocus() != w) SetFocus(w);
      POINT p = MousePoint(lParam);
      if (p.y < s->fieldHeight) {
        if (s->dropped) Close(w, s, false);
        else if (!HasEdit(w) || p.x >= 0) Open(w, s);
        return 0;
      }
      if (!s->dropped && Kind(w) != CBS_SIMPLE) return 0;
      // With a field of 22, rows of 16 and top at 3, a click at y 60 gives 37 / 16 = 2, so row 5.
      // Clicks below the last row fail the check that follows.
      int index = s->top + static_cast<int>((p.y - s->fieldHeight - 1) / std::max<LONG>(1, s->itemHeight));
      if (s->items.Valid(index)) Pick(w, s, index, true);
      return 0;
    }
    case WM_KEYDOWN: {
      int n = s->items.Count();
      if (n == 0) return 0;
      int to = s->current;
      switch (wParam) {
        case VK_UP: to = std::max(0, s->current - 1); break;
        // With nothing selected, -1 + 1 gives row 0; VK_UP also ends at 0.
        case VK_DOWN: to = std::min(n - 1, s->current + 1); break;
        case VK_HOME: to = 0; break;
        case VK_END: to = n - 1; break;
        case VK_RETURN: Close(w, s, true); return 0;
        case VK_ESCAPE: Close(w, s, false); return 0;
        case VK_F4: if (s->dropped) Close(w, s, true); else Open(w, s); return 0;
        default: return 0;
      }
      Pick(w, s, to, false);
      return 0;
    }
    case WM_CHAR: {
      auto c = static_cast<char16_t>(wParam);
      if (!HasEdit(w)) {
        // A letter picks the next row that begins with it.
        if (c < 0x20) return 0;
        int i = s->items.Find(s->current, std::u16string(1, c), false);
        if (i >= 0) Pick(w, s, i, false);
        return 0;
      }
      size_t lo = std::min(s->selStart, s->selEnd), hi = std::max(s->selStart, s->selEnd);
      if (c == 0x08) {
        // An empty selection is widened by one to the left: in "abcd" with the caret at 2 the "b"
        // goes and the caret lands at 1. At position 0 there is nothing to remove.
        if (lo == hi && lo > 0) --lo;
        if (lo == hi) return 0;
        s->edit.erase(lo, hi - lo);
      } else if (c >= 0x20) {
        // Counts the length after the change, so a full text still takes a character that replaces
        // a selection.
        if (s->edit.size() - (hi - lo) + 1 > s->limit) return 0;
        s->edit.replace(lo, hi - lo, 1, c);
        ++lo;
      } else {
        return 0;
      }
      s->selStart = s->selEnd = lo;
      // Passed to DefWindowProcW directly, as this window's own WM_SETTEXT handling would put the
      // caret back to 0.
      DefWindowProcW(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(W(s->edit)));
      EditChanged(w);
      return 0;
    }
    case WM_SETFOCUS:
      s->focus = true;
      InvalidateRect(w, nullptr, FALSE);
      NotifyCommand(w, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // Closes first, so the parent hears of the cancelled list before CBN_KILLFOCUS.
      Close(w, s, false);
      s->focus = false;
      InvalidateRect(w, nullptr, FALSE);
      NotifyCommand(w, CBN_KILLFOCUS);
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
