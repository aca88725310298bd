// BUTTON: push buttons, check boxes (two- and three-state), radio buttons,
// group boxes and owner-drawn buttons. A click is a press and a release
// inside the button (mouse, Space, or BM_CLICK, which sends both); auto
// check boxes and auto radio buttons change their own state before the
// parent hears BN_CLICKED.
#include "windows/controls/control_common.h"
#include "windows/controls/control_classes.h"

namespace tavo::controls {
namespace {

// State of one button window, made at WM_NCCREATE and dropped at WM_NCDESTROY. The font and image
// are handles set by others and are not deleted here. The button's kind is not held here but read
// from the window style.
struct Button {
  UINT check = BST_UNCHECKED;
  bool pushed = false;
  bool focus = false;
  HFONT font = nullptr;
  HANDLE image = nullptr;
  UINT imageType = IMAGE_BITMAP;
};

StateTable<Button>& States() {
  static auto* t = new StateTable<Button>;
  return *t;
}

// Read afresh from the style each time, so a change through BM_SETSTYLE takes effect at the next
// message.
UINT Kind(HWND w) { return static_cast<UINT>(Style(w) & BS_TYPEMASK); }

bool IsRadio(UINT kind) { return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON; }
bool IsCheck(UINT kind) {
  return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE;
}

// Holds at most 511 characters plus the terminator, so a longer caption is cut. No text, or a
// failed read, gives an empty string.
std::u16string Text(HWND w) {
  WCHAR buffer[512];
  int n = GetWindowTextW(w, buffer, 512);
  return std::u16string(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(n > 0 ? n : 0));
}

// The other auto radio buttons of the group: the siblings from the group's
// first (WS_GROUP) window to the next one.
void UncheckGroup(HWND self) {
  HWND parent = GetParent(self);
  if (parent == nullptr) return;
  HWND start = self;
  // Walks back to the window that opens the group, or to the first sibling when none has WS_GROUP.
  while (!(GetWindowLongPtrW(start, GWL_STYLE) & WS_GROUP)) {
    HWND previous = GetWindow(start, GW_HWNDPREV);
    if (previous == nullptr) break;
    start = previous;
  }
  for (HWND w = start; w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
    // The start normally carries WS_GROUP itself and must not end the loop. With siblings A
    // (group), B, C and D (group), a click on C starts at A, clears A and B, skips C and stops at
    // D.
    if (w != start && (GetWindowLongPtrW(w, GWL_STYLE) & WS_GROUP)) break;
    if (w == self) continue;
    WCHAR cls[32];
    // The type bits mean something else in other window classes, so the class is checked before
    // the style is read as a button kind.
    if (GetClassNameW(w, cls, 32) == 0 || TextOf(cls) != u"Button") continue;
    if ((GetWindowLongPtrW(w, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
      SendMessageW(w, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

// Changes the state first and notifies last, so the parent's handler reads the new value. Kinds
// that are not automatic only notify. The handler may destroy the button, so s must not be used
// after the notification, neither here nor in the callers.
void Click(HWND w, Button* s) {
  UINT kind = Kind(w);
  if (kind == BS_AUTOCHECKBOX) {
    s->check = s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
  } else if (kind == BS_AUTO3STATE) {
    // Cycles from unchecked (0) to checked (1) to indeterminate (2) and back to unchecked.
    s->check = (s->check + 1) % 3;
  } else if (kind == BS_AUTORADIOBUTTON) {
    // A radio button that is already checked stays checked, and the parent still hears the click.
    s->check = BST_CHECKED;
    UncheckGroup(w);
    // The checked button of a group is the one the tab key reaches.
    SetWindowLongPtrW(w, GWL_STYLE, GetWindowLongPtrW(w, GWL_STYLE) | WS_TABSTOP);
  }
  InvalidateRect(w, nullptr, FALSE);
  NotifyCommand(w, BN_CLICKED);
}

// Draws the whole button from its style, text and state. Owner-drawn, push and group box kinds
// return early; what is left at the end is check boxes and radio buttons.
void Draw(HWND w, Button* s, HDC dc, const RECT& client) {
  UINT kind = Kind(w);
  bool enabled = Enabled(w);
  std::u16string text = Text(w);
  FontScope font(dc, s->font);
  if (kind == BS_OWNERDRAW) {
    DRAWITEMSTRUCT di{};
    di.CtlType = ODT_BUTTON;
    di.CtlID = static_cast<UINT>(GetDlgCtrlID(w));
    // The parent is asked for the whole button every time, whatever changed; itemState tells it
    // about press, focus and disabling.
    di.itemAction = ODA_DRAWENTIRE;
    di.itemState = (s->pushed ? ODS_SELECTED : 0) | (s->focus ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
    di.hwndItem = w;
    di.hDC = dc;
    di.rcItem = client;
    SendMessageW(GetParent(w), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
    return;
  }
  if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) {
    FillColour(dc, client, GetSysColor(COLOR_BTNFACE));
    RECT r = client;
    if (kind == BS_DEFPUSHBUTTON) {
      FrameColour(dc, r, GetSysColor(COLOR_WINDOWFRAME));
      // Moves the edge inside the default button's frame so that it does not paint over it.
      r = RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    }
    RaisedEdge(dc, r, s->pushed);
    // The label is placed from client, not from r, so it does not move when the button gains or
    // loses the default frame. A press shifts it one pixel right and down.
    RECT t = client;
    if (s->pushed) OffsetRect(&t, 1, 1);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    // An icon takes the place of the text and is centred at 16 by 16: in a client area 100 wide it
    // starts at 42. With another image type the text is drawn.
    if (s->image != nullptr && s->imageType == IMAGE_ICON) {
      DrawIconEx(dc, (client.left + client.right - 16) / 2, (client.top + client.bottom - 16) / 2,
                 static_cast<HICON>(s->image), 16, 16, 0, nullptr, DI_NORMAL);
    } else {
      Label(dc, text, t, DT_CENTER | DT_VCENTER | DT_SINGLELINE, enabled);
    }
    if (s->focus) {
      RECT f{client.left + 4, client.top + 4, client.right - 4, client.bottom - 4};
      DrawFocusRect(dc, &f);
    }
    return;
  }
  HBRUSH background = ControlBrush(w, dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE);
  if (kind == BS_GROUPBOX) {
    LONG h = LineHeight(w, s->font);
    FillRect(dc, &client, background);
    // The frame starts half a text line down, so the caption sits across its top edge: with a line
    // height of 16 it starts at 8.
    RECT frame{client.left, client.top + h / 2, client.right, client.bottom};
    FrameColour(dc, frame, GetSysColor(COLOR_BTNSHADOW));
    FrameColour(dc, RECT{frame.left + 1, frame.top + 1, frame.right + 1, frame.bottom + 1}, GetSysColor(COLOR_BTNHIGHLIGHT));
    // Drawn a second time because the highlight, shifted by one pixel, crosses the shadow frame at
    // two corners.
    FrameColour(dc, frame, GetSysColor(COLOR_BTNSHADOW));
    if (!text.empty()) {
      RECT measure{0, 0, 0, 0};
      DrawTextW(dc, W(text), static_cast<int>(text.size()), &measure, DT_CALCRECT | DT_SINGLELINE);
      // Fills a gap in the frame behind the caption with a margin of two pixels on each side. A
      // caption 40 wide in a client area starting at 0 clears 7 to 51, and its text starts at 9.
      RECT label{client.left + 7, client.top, client.left + 9 + (measure.right - measure.left) + 2, client.top + h};
      FillRect(dc, &label, background);
      RECT t{label.left + 2, label.top, label.right, label.bottom};
      Label(dc, text, t, DT_LEFT | DT_TOP | DT_SINGLELINE, enabled);
    }
    return;
  }
  // Check boxes and radio buttons: the mark at the left, the label after it.
  FillRect(dc, &client, background);
  const LONG box = 13;
  bool right = (Style(w) & BS_LEFTTEXT) != 0;
  // Centres the mark vertically; integer division rounds down, so a height of 20 puts it at 3.
  LONG top = (client.top + client.bottom - box) / 2;
  LONG left = right ? client.right - box : client.left;
  RECT mark{left, top, left + box, top + box};
  if (IsRadio(kind)) {
    HBRUSH white = CreateSolidBrush(GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    HPEN edge = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ ob = SelectObject(dc, white), op = SelectObject(dc, edge);
    Ellipse(dc, mark.left, mark.top, mark.right, mark.bottom);
    // The old pen and brush go back into the device context first, because GDI objects must not be
    // deleted while selected.
    SelectObject(dc, op);
    SelectObject(dc, ob);
    DeleteObject(edge);
    DeleteObject(white);
    if (s->check == BST_CHECKED)
      Dot(dc, RECT{mark.left + 3, mark.top + 3, mark.right - 3, mark.bottom - 3},
          GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
  } else {
    FillColour(dc, mark, GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    FrameColour(dc, mark, GetSysColor(COLOR_BTNSHADOW));
    RECT inner{mark.left + 1, mark.top + 1, mark.right - 1, mark.bottom - 1};
    if (s->check == BST_CHECKED) CheckMark(dc, inner, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    if (s->check == BST_INDETERMINATE)
      FillColour(dc, RECT{inner.left + 2, inner.top + 2, inner.right - 2, inner.bottom - 2}, GetSysColor(COLOR_BTNSHADOW));
  }
  // Leaves four pixels between mark and label: in a client area 100 wide the label runs from 17 to
  // the right edge, or from the left edge to 83 with BS_LEFTTEXT.
  RECT t = right ? RECT{client.left, client.top, client.right - box - 4, client.bottom}
                 : RECT{client.left + box + 4, client.top, client.right, client.bottom};
  UINT format = (Style(w) & BS_MULTILINE) ? DT_WORDBREAK | DT_VCENTER : DT_SINGLELINE | DT_VCENTER;
  Label(dc, text, t, format | (right ? DT_RIGHT : DT_LEFT), enabled);
  if (s->focus && !text.empty()) {
    RECT measure = t;
    // DT_CALCRECT draws nothing; it fits measure to the text, so that the focus rectangle can
    // surround the label rather than the whole text area.
    DrawTextW(dc, W(text), static_cast<int>(text.size()), &measure, DT_CALCRECT | DT_SINGLELINE);
    LONG h = measure.bottom - measure.top;
    RECT f{t.left - 1, (t.top + t.bottom - h) / 2 - 1, measure.right + 1, (t.top + t.bottom + h) / 2 + 1};
    DrawFocusRect(dc, &f);
  }
}

}  // namespace

// Messages that arrive before WM_NCCREATE have no state yet and go to the default procedure.
// WM_NCCREATE makes the state and then falls to the default case, whose result lets the creation
// go on.
LRESULT CALLBACK ButtonProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  Button* s = States().Get(w);
  if (s == nullptr) {
    if (message != WM_NCCREATE) return DefWindowProcW(w, message, wParam, lParam);
    s = States().Make(w);
  }
  switch (message) {
    case WM_NCDESTROY:
      // s is invalid from here on, so the default procedure is called without touching it.
      States().Drop(w);
      return DefWindowProcW(w, message, wParam, lParam);
    // Tells the dialog manager what this control is, which it uses to move the default button and
    // to handle arrow keys among radio buttons.
    case WM_GETDLGCODE: {
      UINT kind = Kind(w);
      if (kind == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (kind == BS_PUSHBUTTON || kind == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (IsRadio(kind)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (kind == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    }
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) InvalidateRect(w, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case BM_GETCHECK:
      return IsCheck(Kind(w)) || IsRadio(Kind(w)) ? s->check : 0;
    case BM_SETCHECK: {
      UINT kind = Kind(w);
      UINT value = static_cast<UINT>(wParam);
      if (!(IsCheck(kind) || IsRadio(kind))) return 0;
      // A two-state button turns indeterminate into checked, so 2 sent to a BS_AUTOCHECKBOX is
      // stored as 1. Values above 2 become unchecked for every kind.
      if (value == BST_INDETERMINATE && kind != BS_3STATE && kind != BS_AUTO3STATE) value = BST_CHECKED;
      if (value > BST_INDETERMINATE) value = BST_UNCHECKED;
      // Sends no BN_CLICKED, so UncheckGroup can clear the siblings without the parent taking that
      // for clicks. An unchanged value causes no repaint.
      if (s->check != value) {
        s->check = value;
        InvalidateRect(w, nullptr, FALSE);
      }
      return 0;
    }
    case BM_GETSTATE:
      return s->check | (s->pushed ? BST_PUSHED : 0) | (s->focus ? BST_FOCUS : 0);
    case BM_SETSTATE:
      s->pushed = wParam != 0;
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    case BM_SETSTYLE: {
      // Replaces only the type bits; the window's other style bits stay as they are.
      LONG_PTR style = (GetWindowLongPtrW(w, GWL_STYLE) & ~static_cast<LONG_PTR>(BS_TYPEMASK)) |
                       (static_cast<LONG_PTR>(wParam) & BS_TYPEMASK);
      SetWindowLongPtrW(w, GWL_STYLE, style);
      if (LOWORD(lParam)) InvalidateRect(w, nullptr, TRUE);
      return 0;
    }
    case BM_SETIMAGE: {
      // The previous handle goes back to the sender, since the button does not free images.
      HANDLE previous = s->image;
      s->imageType = static_cast<UINT>(wParam);
      s->image = reinterpret_cast<HANDLE>(lParam);
      InvalidateRect(w, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(previous);
    }
    case BM_GETIMAGE:
      return static_cast<UINT>(wParam) == s->imageType ? reinterpret_cast<LRESULT>(s->image) : 0;
    case BM_CLICK: {
      RECT client{};
      GetClientRect(w, &client);
      // The centre lies inside the client area, so the release passes the hit test in
      // WM_LBUTTONUP: an 80 by 24 button gets (40, 12).
      LPARAM at = MAKELPARAM((client.left + client.right) / 2, (client.top + client.bottom) / 2);
      SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
      SendMessageW(w, WM_LBUTTONUP, 0, at);
      return 0;
    }
    case WM_LBUTTONDOWN:
    // Windows sends the second press of a quick pair as a double click; treating it as a press
    // keeps that click from being lost.
    case WM_LBUTTONDBLCLK:
      if (Kind(w) == BS_GROUPBOX || !Enabled(w)) return 0;
      // SetFocus sends its messages before it returns, so a BN_SETFOCUS reaches the parent before
      // the button shows as pressed.
      if (GetFocus() != w) SetFocus(w);
      s->pushed = true;
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    case WM_LBUTTONUP: {
      // A release counts only after a press on this button that nothing has cancelled since.
      if (!s->pushed) return 0;
      // Cleared before Click, so a parent that asks for BM_GETSTATE in its handler finds the
      // button up.
      s->pushed = false;
      RECT client{};
      GetClientRect(w, &client);
      POINT p = MousePoint(lParam);
      InvalidateRect(w, nullptr, FALSE);
      // The right and bottom edges are outside. A release outside the button ends the press
      // without a click.
      if (p.x >= client.left && p.x < client.right && p.y >= client.top && p.y < client.bottom) Click(w, s);
      return 0;
    }
    case WM_KEYDOWN:
      // Key repeat merely sets pushed again; the click comes once, when the key is released.
      if (wParam == VK_SPACE && Enabled(w) && Kind(w) != BS_GROUPBOX) {
        s->pushed = true;
        InvalidateRect(w, nullptr, FALSE);
      }
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && s->pushed) {
        s->pushed = false;
        Click(w, s);
      }
      return 0;
    case WM_SETFOCUS:
      s->focus = true;
      InvalidateRect(w, nullptr, FALSE);
      if (Style(w) & BS_NOTIFY) NotifyCommand(w, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->focus = false;
      // Losing the focus cancels a press in progress: the later key or mouse release finds pushed
      // false and does not click.
      s->pushed = false;
      InvalidateRect(w, nullptr, FALSE);
      if (Style(w) & BS_NOTIFY) NotifyCommand(w, BN_KILLFOCUS);
      return 0;
    case WM_SETTEXT:
    case WM_ENABLE: {
      // The default procedure stores the new text or enabled state first, so the repaint that
      // follows shows it.
      LRESULT r = DefWindowProcW(w, message, wParam, lParam);
      InvalidateRect(w, nullptr, TRUE);
      return r;
    }
    case WM_ERASEBKGND:
      // Reports the background as erased; painting fills it, which avoids a flash between the two
      // steps.
      return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
      return Paint(w, message, wParam, [&](HDC dc, const RECT& client) { Draw(w, s, dc, client); });
    default:
      return DefWindowProcW(w, message, wParam, lParam);
  }
}

}  // namespace tavo::controls
