// STATIC: text (left, centred, right, one line or word-wrapped), an icon,
// a bitmap, rectangles, frames and etched lines, or owner-drawn. STM_SETICON
// and STM_SETIMAGE give the picture and answer the one before; the caller
// keeps owning both.
#include "windows/controls/control_classes.h"
#include "windows/controls/control_common.h"

namespace tavo::controls {
namespace {

// Keeps one record per window with the picture and font handles it was given, and paints the
// control from that record together with the window's style and text. StaticProc makes the record
// on WM_NCCREATE, drops it on WM_NCDESTROY, and hands other messages that find no record to
// DefWindowProcW. Messages that change the look store the new value and invalidate the window;
// WM_PAINT and WM_PRINTCLIENT then reach Draw through Paint. The handles are only stored, used and
// handed back, and nothing here deletes them.
struct Static {
  HICON icon = nullptr;
  HBITMAP bitmap = nullptr;
  HFONT font = nullptr;
};

// Made on first use and never deleted, so no static destructor can take the table away while
// windows still get messages at exit.
StateTable<Static>& States() {
  static auto* t = new StateTable<Static>;
  return *t;
}

// The type is a number in the low style bits, not a set of flags, so callers compare it with ==.
// SS_CENTERIMAGE, SS_NOPREFIX and SS_NOTIFY lie outside the mask and are tested on the whole
// style.
UINT Kind(HWND w) { return static_cast<UINT>(Style(w) & SS_TYPEMASK); }

// Longer text is cut at 1023 characters, as the buffer also holds the terminator. A failed call
// gives an empty string.
std::u16string Text(HWND w) {
  WCHAR buffer[1024];
  int n = GetWindowTextW(w, buffer, 1024);
  return std::u16string(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(n > 0 ? n : 0));
}

// Rectangles, frames, etched lines and owner-drawn controls are finished inside the switch and
// return. Icons, bitmaps and text leave it through default and share the background fill below.
void Draw(HWND w, Static* s, HDC dc, const RECT& client) {
  UINT kind = Kind(w);
  bool enabled = Enabled(w);
  FontScope font(dc, s->font);
  switch (kind) {
    case SS_BLACKRECT: FillColour(dc, client, GetSysColor(COLOR_3DDKSHADOW)); return;
    case SS_GRAYRECT: FillColour(dc, client, GetSysColor(COLOR_BTNSHADOW)); return;
    case SS_WHITERECT: FillColour(dc, client, GetSysColor(COLOR_BTNHIGHLIGHT)); return;
    case SS_BLACKFRAME: FrameColour(dc, client, GetSysColor(COLOR_3DDKSHADOW)); return;
    case SS_GRAYFRAME: FrameColour(dc, client, GetSysColor(COLOR_BTNSHADOW)); return;
    case SS_WHITEFRAME: FrameColour(dc, client, GetSysColor(COLOR_BTNHIGHLIGHT)); return;
    case SS_ETCHEDHORZ:
      FillColour(dc, RECT{client.left, client.top, client.right, client.top + 1}, GetSysColor(COLOR_BTNSHADOW));
      FillColour(dc, RECT{client.left, client.top + 1, client.right, client.top + 2}, GetSysColor(COLOR_BTNHIGHLIGHT));
      return;
    case SS_ETCHEDVERT:
      FillColour(dc, RECT{client.left, client.top, client.left + 1, client.bottom}, GetSysColor(COLOR_BTNSHADOW));
      FillColour(dc, RECT{client.left + 1, client.top, client.left + 2, client.bottom}, GetSysColor(COLOR_BTNHIGHLIGHT));
      return;
    case SS_ETCHEDFRAME:
      // The light frame sits one pixel right and down, and the shadow frame goes on second so that
      // it wins where the two cross. For a client of 100 by 50 they are (1,1)-(100,50) and
      // (0,0)-(99,49).
      FrameColour(dc, RECT{client.left + 1, client.top + 1, client.right, client.bottom}, GetSysColor(COLOR_BTNHIGHLIGHT));
      FrameColour(dc, RECT{client.left, client.top, client.right - 1, client.bottom - 1}, GetSysColor(COLOR_BTNSHADOW));
      return;
    case SS_OWNERDRAW: {
      DRAWITEMSTRUCT di{};
      di.CtlType = ODT_STATIC;
      di.CtlID = static_cast<UINT>(GetDlgCtrlID(w));
      di.itemAction = ODA_DRAWENTIRE;
      di.itemState = enabled ? 0 : ODS_DISABLED;
      di.hwndItem = w;
      di.hDC = dc;
      di.rcItem = client;
      // SendMessageW returns only after the parent has handled the message, so the struct on this
      // stack and the dc stay valid while it draws.
      SendMessageW(GetParent(w), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
      return;
    }
    default:
      break;
  }
  HBRUSH background = ControlBrush(w, dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE);
  FillRect(dc, &client, background);
  bool centre = (Style(w) & SS_CENTERIMAGE) != 0;
  if (kind == SS_ICON) {
    if (s->icon == nullptr) return;
    ICONINFO ii{};
    // 32 by 32 stands in when the icon's real size can't be read; the size matters only for
    // centring.
    LONG iw = 32, ih = 32;
    if (GetIconInfo(s->icon, &ii)) {
      BITMAP bm{};
      // An icon without a colour bitmap keeps its two masks stacked in hbmMask, so a mask of 32 by
      // 64 means an icon 32 high.
      if (GetObjectW(ii.hbmMask, sizeof bm, &bm) != 0) iw = bm.bmWidth, ih = ii.hbmColor != nullptr ? bm.bmHeight : bm.bmHeight / 2;
      // GetIconInfo creates both bitmaps for the caller, so without these deletes each repaint
      // would leak GDI objects.
      DeleteObject(ii.hbmMask);
      if (ii.hbmColor != nullptr) DeleteObject(ii.hbmColor);
    }
    // In a client 100 wide a 32 pixel icon starts at (0 + 100 - 32) / 2 = 34. A picture larger
    // than the client gets a negative start and is cropped on both sides.
    LONG x = centre ? (client.left + client.right - iw) / 2 : client.left;
    LONG y = centre ? (client.top + client.bottom - ih) / 2 : client.top;
    // Zero width and height without DI_DEFAULTSIZE draw the icon at its own size.
    DrawIconEx(dc, x, y, s->icon, 0, 0, 0, nullptr, DI_NORMAL);
    return;
  }
  if (kind == SS_BITMAP) {
    BITMAP bm{};
    if (s->bitmap == nullptr || GetObjectW(s->bitmap, sizeof bm, &bm) == 0) return;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, s->bitmap);
    LONG x = centre ? (client.left + client.right - bm.bmWidth) / 2 : client.left;
    LONG y = centre ? (client.top + client.bottom - bm.bmHeight) / 2 : client.top;
    BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, source, 0, 0, SRCCOPY);
    // The caller's bitmap must leave the memory dc before that dc is deleted, as a bitmap can't be
    // selected into two dcs at once.
    SelectObject(source, old);
    DeleteDC(source);
    return;
  }
  // DT_LEFT is zero, so left-aligned text needs no flag. The two unwrapped types replace the word
  // break instead of adding to it.
  UINT format = DT_WORDBREAK;
  if (kind == SS_CENTER) format |= DT_CENTER;
  else if (kind == SS_RIGHT) format |= DT_RIGHT;
  else if (kind == SS_SIMPLE || kind == SS_LEFTNOWORDWRAP) format = DT_SINGLELINE;
  if (Style(w) & SS_NOPREFIX) format |= DT_NOPREFIX;
  // DT_VCENTER works only together with DT_SINGLELINE, so the word break has to go; DT_CENTER or
  // DT_RIGHT stays in force.
  if (centre) format = (format & ~static_cast<UINT>(DT_WORDBREAK)) | DT_SINGLELINE | DT_VCENTER;
  std::u16string text = Text(w);
  int mode = SetBkMode(dc, TRANSPARENT);
  // Set after ControlBrush has had the dc, so the grey replaces a text colour chosen there.
  if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  RECT r = client;
  DrawTextW(dc, W(text), static_cast<int>(text.size()), &r, format);
  SetBkMode(dc, mode);
}

}  // namespace

LRESULT CALLBACK StaticProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  Static* s = States().Get(w);
  if (s == nullptr) {
    // Some messages arrive before WM_NCCREATE, such as WM_GETMINMAXINFO, and must not create a
    // record.
    if (message != WM_NCCREATE) return DefWindowProcW(w, message, wParam, lParam);
    // WM_NCCREATE goes on through the switch to DefWindowProcW, whose answer lets the creation
    // continue.
    s = States().Make(w);
  }
  switch (message) {
    case WM_NCDESTROY:
      States().Drop(w);
      return DefWindowProcW(w, message, wParam, lParam);
    case WM_NCHITTEST:
      // Only SS_NOTIFY statics take the mouse; others let it through.
      return (Style(w) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) InvalidateRect(w, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case STM_SETICON: {
      HICON previous = s->icon;
      s->icon = reinterpret_cast<HICON>(wParam);
      InvalidateRect(w, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(previous);
    }
    case STM_GETICON:
      return reinterpret_cast<LRESULT>(s->icon);
    case STM_SETIMAGE: {
      // Icons and cursors share one slot, also used by STM_SETICON, so the handle returned may be
      // of either kind.
      if (wParam == IMAGE_ICON || wParam == IMAGE_CURSOR) {
        HICON previous = s->icon;
        s->icon = reinterpret_cast<HICON>(lParam);
        InvalidateRect(w, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(previous);
      }
      if (wParam != IMAGE_BITMAP) return 0;
      HBITMAP previous = s->bitmap;
      s->bitmap = reinterpret_cast<HBITMAP>(lParam);
      InvalidateRect(w, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(previous);
    }
    case STM_GETIMAGE:
      if (wParam == IMAGE_ICON || wParam == IMAGE_CURSOR) return reinterpret_cast<LRESULT>(s->icon);
      return wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(s->bitmap) : 0;
    case WM_LBUTTONDOWN:
      // Hit testing already keeps the real mouse away without SS_NOTIFY, but a click message can
      // also be sent directly.
      if (Style(w) & SS_NOTIFY) NotifyCommand(w, STN_CLICKED);
      return 0;
    case WM_SETTEXT:
    case WM_ENABLE: {
      // The default handling comes first because it stores the new text, which Draw later reads
      // back from the window.
      LRESULT r = DefWindowProcW(w, message, wParam, lParam);
      InvalidateRect(w, nullptr, TRUE);
      return r;
    }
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
