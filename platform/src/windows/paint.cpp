// Window contexts on the surfaces of top-level windows, the update
// rectangle of each window and the paint cycle, pictures of whole windows,
// and the rectangle helpers.
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "gdi/gdi_objects.h"
#include "platform/commctrl.h"
#include "platform/tavo_sim_picture.h"
#include "platform/winerror.h"
#include "platform/winpaint.h"

namespace {

// Draws windows on one bitmap per top-level window and records which part of a window still needs
// painting. GetDC gets the bitmap from SurfaceOf, then shifts and clips a context to the window;
// BeginPaint takes the pending rectangle out of the table before it asks for that context. Both
// maps share one mutex, which is released before messages are sent, so paint handlers can call
// back in. Pictures are made by painting a window tree in full and copying the bitmap.
struct Update {
  RECT rect{};
  bool erase = false;
};

struct Surface {
  HBITMAP bitmap = nullptr;
  LONG width = 0, height = 0;
};

struct Table {
  std::mutex lock;
  std::map<HWND, Surface> surfaces;  // by top-level window
  std::map<HWND, Update> updates;
};

Table& T() {
  static auto* t = new Table;  // lives to the end of the process
  return *t;
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Client(HWND w) {
  RECT r{};
  GetClientRect(w, &r);
  return r;
}

// The surface of the window's top-level window, at its current size; the
// window's offset on it.
HBITMAP SurfaceOf(HWND w, POINT* offset) {
  HWND top = GetAncestor(w, GA_ROOT);
  if (top == nullptr) top = w;
  // Both rectangles are in screen coordinates: a top-level window at (100,50) and a child at
  // (110,80) give the offset (10,30).
  RECT tr{}, wr{};
  if (!GetWindowRect(top, &tr) || !GetWindowRect(w, &wr)) return nullptr;
  *offset = POINT{wr.left - tr.left, wr.top - tr.top};
  LONG width = std::max<LONG>(1, tr.right - tr.left), height = std::max<LONG>(1, tr.bottom - tr.top);
  std::lock_guard<std::mutex> hold(T().lock);
  // Surfaces of windows that are gone are dropped on the way.
  for (auto it = T().surfaces.begin(); it != T().surfaces.end();) {
    // The window asked for is skipped because it is looked up next. When FreeSurface declines, the
    // entry stays and a later call tries again.
    if (it->first != top && !IsWindow(it->first) && tavo::gdi::FreeSurface(it->second.bitmap)) {
      it = T().surfaces.erase(it);
    } else {
      ++it;
    }
  }
  Surface& s = T().surfaces[top];
  if (s.bitmap == nullptr || s.width != width || s.height != height) {
    // A surface a context still draws on stays until it is asked for again.
    if (s.bitmap != nullptr && !tavo::gdi::FreeSurface(s.bitmap)) return s.bitmap;
    s.bitmap = tavo::gdi::NewSurface(width, height);
    s.width = width, s.height = height;
    // The entry keeps its null bitmap, which makes the next call try again.
    if (s.bitmap == nullptr) return nullptr;
    HDC dc = tavo::gdi::SurfaceDc(s.bitmap);
    RECT all{0, 0, width, height};
    FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    DeleteDC(dc);
  }
  return s.bitmap;
}

// Merges into one box around old and new: (0,0,10,10) and (50,50,60,60) become (0,0,60,60). A null
// rect means the whole client area, and erase stays set once asked for.
void Invalidate(HWND w, const RECT* rect, bool erase) {
  RECT r = rect != nullptr ? *rect : Client(w);
  std::lock_guard<std::mutex> hold(T().lock);
  Update& u = T().updates[w];
  if (Empty(u.rect)) u.rect = r;
  else UnionRect(&u.rect, &u.rect, &r);
  u.erase = u.erase || erase;
}

// Hands an update out once. An entry with an empty rectangle is still copied out, erase flag
// included, although the answer is false.
bool TakeUpdate(HWND w, Update* out) {
  std::lock_guard<std::mutex> hold(T().lock);
  auto it = T().updates.find(w);
  if (it == T().updates.end()) return false;
  *out = it->second;
  T().updates.erase(it);
  return !Empty(out->rect);
}

bool IsDialog(HWND w) {
  // A longer class name is cut to 15 characters and so cannot equal the six of the dialog class.
  WCHAR cls[16];
  return GetClassNameW(w, cls, 16) > 0 && std::u16string(reinterpret_cast<const char16_t*>(cls)) == u"#32770";
}

// Children in the order they are painted: the bottom of the z-order first.
std::vector<HWND> ChildrenBottomUp(HWND w) {
  std::vector<HWND> out;
  for (HWND c = GetWindow(w, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
  // GW_HWNDNEXT walks down from the top of the z-order, so the list is turned round to let upper
  // siblings paint over lower ones.
  std::reverse(out.begin(), out.end());
  return out;
}

// Paints the window before its children so that they draw over it. A hidden window ends the
// descent, so its children are skipped too.
void PaintTree(HWND w) {
  if (!IsWindowVisible(w)) return;
  HDC dc = GetDC(w);
  if (dc != nullptr) {
    // What the window leaves unerased shows its parent's background; a
    // dialog's is the colour its procedure chooses.
    if (SendMessageW(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0 && IsDialog(w)) {
      RECT r = Client(w);
      auto brush = reinterpret_cast<HBRUSH>(SendMessageW(w, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc),
                                                         reinterpret_cast<LPARAM>(w)));
      FillRect(dc, &r, brush != nullptr && GetObjectType(brush) == OBJ_BRUSH ? brush : GetSysColorBrush(COLOR_BTNFACE));
    }
    ReleaseDC(w, dc);
  }
  // Gives BeginPaint the full client area. Erase is false because the background was dealt with
  // above.
  Invalidate(w, nullptr, false);
  SendMessageW(w, WM_PAINT, 0, 0);
  // Drops the update if the handler did not call BeginPaint.
  ValidateRect(w, nullptr);
  for (HWND c : ChildrenBottomUp(w)) PaintTree(c);
}

}  // namespace

extern "C" {

HDC GetDC(HWND w) {
  if (w == nullptr) return CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  if (!IsWindow(w)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  POINT offset{};
  HBITMAP surface = SurfaceOf(w, &offset);
  if (surface == nullptr) return nullptr;
  HDC dc = tavo::gdi::SurfaceDc(surface);
  if (dc == nullptr) return nullptr;
  RECT c = Client(w);
  // The origin moves first because the clip rectangle is given in logical coordinates; clipped
  // earlier, it would sit at the corner of the surface.
  SetViewportOrgEx(dc, offset.x, offset.y, nullptr);
  IntersectClipRect(dc, 0, 0, c.right, c.bottom);
  if (GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) SetLayout(dc, LAYOUT_RTL);
  return dc;
}

HDC GetWindowDC(HWND w) { return GetDC(w); }

// The context is deleted, not pooled, so it must not be used afterwards.
int ReleaseDC(HWND, HDC dc) { return DeleteDC(dc) ? 1 : 0; }

HDC BeginPaint(HWND w, PAINTSTRUCT* ps) {
  if (ps == nullptr || !IsWindow(w)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  *ps = PAINTSTRUCT{};
  Update u;
  // Without a pending update the whole client area is offered. Taking it before painting means an
  // invalidation made by the handler is kept for the next cycle.
  if (!TakeUpdate(w, &u)) u.rect = Client(w);
  HDC dc = GetDC(w);
  ps->hdc = dc;
  ps->rcPaint = u.rect;
  ps->fErase = FALSE;
  // fErase ends as TRUE only if an erase was asked for and the handler returned 0, which leaves
  // the erasing to the caller.
  if (dc != nullptr && u.erase)
    ps->fErase = SendMessageW(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0 ? TRUE : FALSE;
  return dc;
}

BOOL EndPaint(HWND w, const PAINTSTRUCT* ps) {
  if (ps == nullptr) return FALSE;
  ReleaseDC(w, ps->hdc);
  return TRUE;
}

BOOL InvalidateRect(HWND w, const RECT* rect, BOOL erase) {
  if (w == nullptr) return TRUE;  // the whole screen: nothing is kept for it
  if (!IsWindow(w)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Invalidate(w, rect, erase != FALSE);
  return TRUE;
}

BOOL ValidateRect(HWND w, const RECT*) {
  std::lock_guard<std::mutex> hold(T().lock);
  T().updates.erase(w);
  return TRUE;
}

BOOL GetUpdateRect(HWND w, RECT* rect, BOOL) {
  std::lock_guard<std::mutex> hold(T().lock);
  auto it = T().updates.find(w);
  bool any = it != T().updates.end() && !Empty(it->second.rect);
  if (rect != nullptr) *rect = any ? it->second.rect : RECT{0, 0, 0, 0};
  return any ? TRUE : FALSE;
}

BOOL RedrawWindow(HWND w, const RECT* rect, HRGN, UINT flags) {
  if (!IsWindow(w)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::vector<HWND> windows{w};
  if (flags & RDW_ALLCHILDREN) {
    // The vector grows during the walk, so it is indexed, not iterated. Parents come before their
    // children.
    for (size_t i = 0; i < windows.size(); ++i)
      for (HWND c = GetWindow(windows[i], GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) windows.push_back(c);
  }
  for (HWND x : windows) {
    // The caller's rectangle is in the coordinates of w; descendants are invalidated whole.
    if (flags & RDW_INVALIDATE) Invalidate(x, x == w ? rect : nullptr, (flags & RDW_ERASE) != 0);
    if (flags & RDW_VALIDATE) ValidateRect(x, nullptr);
  }
  // A second pass, so that handlers run after the whole list has been marked.
  if (flags & RDW_UPDATENOW)
    for (HWND x : windows)
      if (IsWindowVisible(x) && GetUpdateRect(x, nullptr, FALSE)) SendMessageW(x, WM_PAINT, 0, 0);
  return TRUE;
}

HBITMAP tavo_sim_PictureOfWindow(HWND w) {
  if (!IsWindow(w)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND top = GetAncestor(w, GA_ROOT);
  if (top == nullptr) top = w;
  POINT offset{};
  HBITMAP surface = SurfaceOf(top, &offset);
  if (surface == nullptr) return nullptr;
  // A hidden top-level window is still drawn: the picture is of its content.
  HDC dc = GetDC(top);
  RECT c = Client(top);
  FillRect(dc, &c, GetSysColorBrush(COLOR_BTNFACE));
  ReleaseDC(top, dc);
  bool visible = IsWindowVisible(top) != FALSE;
  // PaintTree stops at hidden windows, so the style bit is set for the painting and cleared
  // afterwards, without going through ShowWindow.
  if (!visible) SetWindowLongPtrW(top, GWL_STYLE, GetWindowLongPtrW(top, GWL_STYLE) | WS_VISIBLE);
  PaintTree(top);
  if (!visible) SetWindowLongPtrW(top, GWL_STYLE, GetWindowLongPtrW(top, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_VISIBLE));
  BITMAP bm{};
  GetObjectW(surface, sizeof bm, &bm);
  BITMAPINFO info{};
  // The negative height makes the rows run from top to bottom, at 32 bits per pixel.
  info.bmiHeader = BITMAPINFOHEADER{40, bm.bmWidth, -bm.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP copy = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC from = GetDC(top), to = CreateCompatibleDC(nullptr);
  SetViewportOrgEx(from, 0, 0, nullptr);
  HGDIOBJ old = SelectObject(to, copy);
  BitBlt(to, 0, 0, bm.bmWidth, bm.bmHeight, from, 0, 0, SRCCOPY);
  // The copy is deselected before its context goes. It then belongs to the caller, who deletes it.
  SelectObject(to, old);
  DeleteDC(to);
  ReleaseDC(top, from);
  return copy;
}

BOOL tavo_sim_SaveWindowPng(HWND w, const char* path) {
  HBITMAP picture = tavo_sim_PictureOfWindow(w);
  if (picture == nullptr) return FALSE;
  BOOL ok = tavo_sim_SaveBitmapPng(picture, path);
  DeleteObject(picture);
  return ok;
}

BOOL SetRect(RECT* r, int left, int top, int right, int bottom) {
  if (r == nullptr) return FALSE;
  *r = RECT{left, top, right, bottom};
  return TRUE;
}

BOOL SetRectEmpty(RECT* r) { return SetRect(r, 0, 0, 0, 0); }

BOOL CopyRect(RECT* to, const RECT* from) {
  if (to == nullptr || from == nullptr) return FALSE;
  *to = *from;
  return TRUE;
}

BOOL OffsetRect(RECT* r, int dx, int dy) {
  if (r == nullptr) return FALSE;
  r->left += dx, r->right += dx, r->top += dy, r->bottom += dy;
  return TRUE;
}

// (10,10,20,20) inflated by 2 and 3 becomes (8,7,22,23); negative amounts shrink.
BOOL InflateRect(RECT* r, int dx, int dy) {
  if (r == nullptr) return FALSE;
  r->left -= dx, r->right += dx, r->top -= dy, r->bottom += dy;
  return TRUE;
}

BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return FALSE;
  // Built in a local, so out may be one of the inputs. Rectangles that merely touch give the empty
  // result.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (Empty(r)) r = RECT{0, 0, 0, 0};
  *out = r;
  return Empty(r) ? FALSE : TRUE;
}

// An empty side adds nothing. The result is complete before it is stored, so out may be an input,
// which Invalidate relies on.
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return FALSE;
  if (Empty(*a)) *out = *b;
  else if (Empty(*b)) *out = *a;
  else *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                   std::max(a->bottom, b->bottom)};
  return Empty(*out) ? FALSE : TRUE;
}

BOOL IsRectEmpty(const RECT* r) { return r == nullptr || Empty(*r) ? TRUE : FALSE; }

// Right and bottom lie outside: (0,0,10,10) holds (9,9) but not (10,9).
BOOL PtInRect(const RECT* r, POINT p) {
  return r != nullptr && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom ? TRUE : FALSE;
}

BOOL EqualRect(const RECT* a, const RECT* b) {
  return a != nullptr && b != nullptr && a->left == b->left && a->top == b->top && a->right == b->right &&
                 a->bottom == b->bottom
             ? TRUE
             : FALSE;
}

}  // extern "C"
