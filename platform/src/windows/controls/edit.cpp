// EDIT: a text field with a selection, a length limit and the character
// rules of its styles (digits only, upper or lower case, read-only,
// password). Typed characters (WM_CHAR) and keys edit the text; every
// change tells the parent EN_UPDATE, then EN_CHANGE, and a refused
// character over the limit EN_MAXTEXT.
#include <algorithm>

#include "windows/controls/control_common.h"
#include "windows/controls/control_classes.h"

namespace tavo::controls {
namespace {

// Keeps the text, selection, limit and display options of an edit window and answers its messages.
// EditProc finds the Edit record by window handle; WM_NCCREATE makes it and WM_NCDESTROY drops it,
// so the record must not be used after that. Typing, deleting and EM_REPLACESEL go through
// Replace, which edits the text and copies it to the window record, and then through Changed,
// which tells the parent. Both selection ends must stay between 0 and the text length, because
// Replace and Draw index the text with them.
struct Edit {
  std::u16string text;
  size_t selStart = 0, selEnd = 0;  // selEnd is the caret
  // Counted in UTF-16 units. It binds typed and EM_REPLACESEL text; WM_SETTEXT and the creation
  // text may be longer, which Replace allows for.
  size_t limit = 30000;
  bool modified = false;
  bool focus = false;
  // 0 shows the text itself; another value is drawn once for each unit of the text.
  char16_t password = 0;
  HFONT font = nullptr;
};

// Built on first use and never deleted, so the table has no destructor run at exit and late
// messages can still look up their window.
StateTable<Edit>& States() {
  static auto* t = new StateTable<Edit>;
  return *t;
}

// Call it after the text is already new: the parent may read the text back while it handles either
// notification. The flag is set first for the same reason, so EM_GETMODIFY answers TRUE from
// inside them.
void Changed(HWND w, Edit* s) {
  s->modified = true;
  InvalidateRect(w, nullptr, FALSE);
  NotifyCommand(w, EN_UPDATE);
  NotifyCommand(w, EN_CHANGE);
}

// The window record keeps the same text, for callers that read it there.
void Mirror(HWND w, Edit* s) { DefWindowProcW(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(W(s->text))); }

// The selection may run backwards, as after EM_SETSEL with 7 and 3, which leaves the caret at 3.
// Code that needs an ordered range goes through Low and High.
size_t Low(const Edit* s) { return std::min(s->selStart, s->selEnd); }
size_t High(const Edit* s) { return std::max(s->selStart, s->selEnd); }

// Replaces the selection with what the limit lets in; false when nothing could go in.
bool Replace(HWND w, Edit* s, std::u16string in, bool limited) {
  size_t lo = Low(s), hi = High(s);
  // The selected text leaves, so its length counts as free: limit 10, 8 units of text and 3
  // selected leave 5, giving room for 5. The comparison comes first because the sizes are unsigned
  // and a text longer than the limit would wrap to a huge room instead of 0.
  size_t room = s->limit > s->text.size() - (hi - lo) ? s->limit - (s->text.size() - (hi - lo)) : 0;
  bool cut = false;
  if (limited && in.size() > room) {
    in.resize(room);
    cut = true;
  }
  if (cut) NotifyCommand(w, EN_MAXTEXT);
  // Nothing to insert and nothing selected: the caller then skips Changed. Empty input with a
  // selection goes on, and that is how Backspace and Delete remove text.
  if (in.empty() && lo == hi) return false;
  s->text.replace(lo, hi - lo, in);
  s->selStart = s->selEnd = lo + in.size();
  // Mirror calls DefWindowProcW directly. Sending WM_SETTEXT to the window would run EditProc's
  // own case, which moves the caret to 0 and clears the modified flag.
  Mirror(w, s);
  return true;
}

// Asked for typed characters alone; WM_SETTEXT and EM_REPLACESEL can put other characters into an
// ES_NUMBER field.
bool Accepts(HWND w, char16_t c) {
  LONG_PTR style = Style(w);
  if ((style & ES_NUMBER) && (c < u'0' || c > u'9')) return false;
  return true;
}

char16_t Cased(HWND w, char16_t c) {
  LONG_PTR style = Style(w);
  // ASCII letters lie 32 apart, so 'a' (97) becomes 'A' (65). Letters outside ASCII pass
  // unchanged.
  if ((style & ES_UPPERCASE) && c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  if ((style & ES_LOWERCASE) && c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  return c;
}

LONG TextWidth(HDC dc, const std::u16string& t) {
  SIZE size{};
  GetTextExtentPoint32W(dc, W(t), static_cast<int>(t.size()), &size);
  return size.cx;
}

void Draw(HWND w, Edit* s, HDC dc, const RECT& client) {
  LONG_PTR style = Style(w);
  bool enabled = Enabled(w);
  bool readOnly = (style & ES_READONLY) != 0;
  FontScope font(dc, s->font);
  // A read-only or disabled field takes the colours of a static control, an editable one those of
  // an edit control.
  HBRUSH background = readOnly || !enabled ? ControlBrush(w, dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE)
                                           : ControlBrush(w, dc, WM_CTLCOLOREDIT, COLOR_WINDOW);
  FillRect(dc, &client, background);
  RECT r = client;
  LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
  if (ex & WS_EX_CLIENTEDGE) {
    SunkenEdge(dc, r);
    // The border is painted inside the client area, so the text area shrinks by its thickness: 2
    // pixels for the sunken edge, 1 for the plain frame below.
    r = RECT{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
  } else if (style & WS_BORDER) {
    FrameColour(dc, r, GetSysColor(COLOR_WINDOWFRAME));
    r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  }
  r.left += 2, r.right -= 2;
  // The masked string has as many units as the text, so the selection offsets fit both and all
  // widths below are measured on what is really drawn.
  std::u16string shown = s->password != 0 ? std::u16string(s->text.size(), s->password) : s->text;
  // Comes after ControlBrush so that grey is the last colour set and wins.
  if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  bool multi = (style & ES_MULTILINE) != 0;
  LONG y = multi ? r.top + 1 : (r.top + r.bottom - tm.tmHeight) / 2;
  LONG width = TextWidth(dc, shown);
  LONG x = r.left;
  if (!multi && (style & ES_CENTER)) x = (r.left + r.right - width) / 2;
  else if (!multi && (style & ES_RIGHT)) x = r.right - width;
  // A long line shows the part around the caret.
  LONG caretX = TextWidth(dc, shown.substr(0, s->selEnd));
  // Shifts the line left until the caret is one pixel inside the right edge. With r.left 4,
  // r.right 100 and caretX 150, x becomes -51 and the caret is drawn at 99.
  if (!multi && x + caretX > r.right) x = r.right - caretX - 1;
  HRGN none = nullptr;
  SaveDC(dc);
  // A shifted or long line reaches past the text area; the clip keeps it off the border. SaveDC
  // above lets RestoreDC take the clip away again.
  IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
  int mode = SetBkMode(dc, TRANSPARENT);
  if (multi) {
    RECT t{x, y, r.right, r.bottom};
    // DT_NOPREFIX keeps an ampersand as a plain character instead of an underline mark.
    DrawTextW(dc, W(shown), static_cast<int>(shown.size()), &t, DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
  } else {
    TextOutW(dc, x, y, W(shown), static_cast<int>(shown.size()));
    // The whole line is already drawn; the selected part is painted over it. For "hello" with 1..3
    // selected, a and b are the widths of "h" and "hel", and "el" is drawn again in the highlight
    // colours.
    if ((s->focus || (style & ES_NOHIDESEL)) && Low(s) != High(s)) {
      LONG a = x + TextWidth(dc, shown.substr(0, Low(s))), b = x + TextWidth(dc, shown.substr(0, High(s)));
      FillColour(dc, RECT{a, y, b, y + tm.tmHeight}, GetSysColor(COLOR_HIGHLIGHT));
      COLORREF old = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      std::u16string part = shown.substr(Low(s), High(s) - Low(s));
      TextOutW(dc, a, y, W(part), static_cast<int>(part.size()));
      SetTextColor(dc, old);
    }
    if (s->focus && Low(s) == High(s))
      FillColour(dc, RECT{x + caretX, y, x + caretX + 1, y + tm.tmHeight}, GetSysColor(COLOR_WINDOWTEXT));
  }
  SetBkMode(dc, mode);
  SelectClipRgn(dc, none);
  RestoreDC(dc, -1);
}

}  // namespace

LRESULT CALLBACK EditProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  Edit* s = States().Get(w);
  if (s == nullptr) {
    // Windows can send messages before WM_NCCREATE, when there is no record yet; they get the
    // default handling.
    if (message != WM_NCCREATE) return DefWindowProcW(w, message, wParam, lParam);
    s = States().Make(w);
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    if (cs != nullptr && cs->lpszName != nullptr) s->text = TextOf(cs->lpszName);
    if (cs != nullptr && (cs->style & ES_PASSWORD)) s->password = u'*';
    // A multiline field starts with the same large limit that EM_LIMITTEXT gives for 0.
    if (cs != nullptr && (cs->style & ES_MULTILINE)) s->limit = 0x7FFFFFFE;
  }
  switch (message) {
    case WM_NCDESTROY:
      // The record is gone after this line; the default handling below needs only the window
      // handle.
      States().Drop(w);
      return DefWindowProcW(w, message, wParam, lParam);
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) InvalidateRect(w, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_SETTEXT: {
      s->text = TextOf(reinterpret_cast<LPCWSTR>(lParam));
      // The old offsets could lie past the end of the new text, so the caret goes back to the
      // start.
      s->selStart = s->selEnd = 0;
      DefWindowProcW(w, message, wParam, lParam);
      Changed(w, s);
      // Must follow Changed, which sets the flag: text set by the program does not count as a
      // user's edit.
      s->modified = false;
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<WCHAR*>(lParam);
      if (out == nullptr || wParam == 0) return 0;
      // One unit of the caller's buffer is kept for the terminator, which the returned length
      // leaves out: a buffer of 4 gets 3 units of "hello" and the answer 3.
      size_t n = std::min(s->text.size(), static_cast<size_t>(wParam) - 1);
      std::copy(s->text.begin(), s->text.begin() + static_cast<ptrdiff_t>(n), out);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(s->text.size());
    case WM_CHAR: {
      if (Style(w) & ES_READONLY) return 0;
      auto c = static_cast<char16_t>(wParam);
      if (c == 0x08) {
        // With nothing selected, takes the unit before the caret as the selection, so that Replace
        // with empty text removes it: caret 3 becomes 2..3 and ends at 2. At 0 the selection stays
        // empty, Replace returns false and the parent hears nothing.
        if (Low(s) == High(s) && s->selEnd > 0) s->selStart = s->selEnd - 1;
        if (Replace(w, s, u"", false)) Changed(w, s);
        return 0;
      }
      std::u16string in;
      // Enter needs both styles to insert a line break; otherwise it is dropped by the next test
      // with the other control characters.
      if (c == u'\r' && (Style(w) & ES_MULTILINE) && (Style(w) & ES_WANTRETURN)) in = u"\r\n";
      else if (c < 0x20) return 0;
      else if (!Accepts(w, c)) {
        MessageBeep(0);
        return 0;
      } else in = std::u16string(1, Cased(w, c));
      if (Replace(w, s, in, true)) Changed(w, s);
      return 0;
    }
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_DELETE:
          if (Style(w) & ES_READONLY) return 0;
          // The mirror of Backspace: caret 3 selects 3..4, and after the removal the caret is
          // still at 3. At the end of the text nothing happens.
          if (Low(s) == High(s) && s->selEnd < s->text.size()) s->selEnd = s->selStart + 1;
          if (Replace(w, s, u"", false)) Changed(w, s);
          return 0;
        case VK_LEFT:
          // A selection collapses to its near end without a further step: from 2..5 Left goes to 2
          // and Right to 5. A bare caret moves by one and stops at either end of the text.
          s->selStart = s->selEnd = Low(s) > 0 ? Low(s) - (Low(s) == High(s) ? 1 : 0) : 0;
          break;
        case VK_RIGHT:
          s->selStart = s->selEnd = std::min(s->text.size(), High(s) + (Low(s) == High(s) ? 1 : 0));
          break;
        case VK_HOME:
          s->selStart = s->selEnd = 0;
          break;
        case VK_END:
          s->selStart = s->selEnd = s->text.size();
          break;
        default:
          return 0;
      }
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    case EM_GETSEL: {
      auto lo = static_cast<DWORD>(Low(s)), hi = static_cast<DWORD>(High(s));
      if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = lo;
      if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = hi;
      // Each half is capped at 0xFFFF so that a large offset cannot spill into the other; 3..7
      // gives 0x00070003. The pointers receive the full values.
      return static_cast<LRESULT>(std::min<DWORD>(lo, 0xFFFF) | (std::min<DWORD>(hi, 0xFFFF) << 16));
    }
    case EM_SETSEL: {
      auto start = static_cast<LONG>(wParam), end = static_cast<LONG>(lParam);
      size_t n = s->text.size();
      if (start < 0) {
        s->selStart = s->selEnd = s->selEnd;  // -1: no selection, the caret stays
      } else {
        s->selStart = std::min(static_cast<size_t>(start), n);
        // A negative end means the end of the text, so 0 and -1 select everything. Both ends are
        // cut to the length: 2 and 99 on five units give 2..5.
        s->selEnd = end < 0 ? n : std::min(static_cast<size_t>(end), n);
      }
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    }
    case EM_REPLACESEL:
      if (Replace(w, s, TextOf(reinterpret_cast<LPCWSTR>(lParam)), true)) Changed(w, s);
      return 0;
    case EM_LIMITTEXT:
      // 0 asks for the largest limit. Text already longer is not shortened; Replace just finds no
      // room for more.
      s->limit = wParam != 0 ? static_cast<size_t>(wParam) : 0x7FFFFFFE;
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(s->limit);
    case EM_GETMODIFY:
      return s->modified ? TRUE : FALSE;
    case EM_SETMODIFY:
      s->modified = wParam != 0;
      return 0;
    case EM_GETLINECOUNT: {
      if (!(Style(w) & ES_MULTILINE)) return 1;
      // Counts line feeds, so a CR LF pair is one break and an empty text is one line.
      return static_cast<LRESULT>(1 + std::count(s->text.begin(), s->text.end(), u'\n'));
    }
    case EM_SETREADONLY: {
      LONG_PTR style = GetWindowLongPtrW(w, GWL_STYLE);
      SetWindowLongPtrW(w, GWL_STYLE, wParam ? style | ES_READONLY : style & ~static_cast<LONG_PTR>(ES_READONLY));
      InvalidateRect(w, nullptr, TRUE);
      return TRUE;
    }
    case EM_SETPASSWORDCHAR: {
      s->password = static_cast<char16_t>(wParam);
      LONG_PTR style = GetWindowLongPtrW(w, GWL_STYLE);
      // The style bit follows the character, so readers of either agree; 0 clears both and shows
      // the text.
      SetWindowLongPtrW(w, GWL_STYLE, wParam ? style | ES_PASSWORD : style & ~static_cast<LONG_PTR>(ES_PASSWORD));
      InvalidateRect(w, nullptr, TRUE);
      return 0;
    }
    case EM_GETPASSWORDCHAR:
      return s->password;
    case WM_LBUTTONDOWN:
      if (!Enabled(w)) return 0;
      if (GetFocus() != w) SetFocus(w);
      s->selStart = s->selEnd = s->text.size();
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    case WM_SETFOCUS:
      s->focus = true;
      InvalidateRect(w, nullptr, FALSE);
      NotifyCommand(w, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focus = false;
      InvalidateRect(w, nullptr, FALSE);
      NotifyCommand(w, EN_KILLFOCUS);
      return 0;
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
