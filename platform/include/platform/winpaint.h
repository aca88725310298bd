// Painting windows: window device contexts, the update region (one
// rectangle) and the paint cycle, and the rectangle helpers painting code
// uses. Each top-level window has a surface of its size (32 bpp) that its
// windows draw on at their positions, cut to their rectangles: what a
// window paints is what a picture of it shows (tavo_sim_picture.h), and
// BitBlt from a window's context reads it back.
#pragma once
#include "platform/wingdi.h"
#include "platform/wintypes.h"
#include "platform/winuser.h"

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;      // TRUE when the background is still to be erased
  RECT rcPaint;     // the update rectangle, client coordinates
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
static_assert(sizeof(PAINTSTRUCT) == TAVO_PTR_LAYOUT(72, 64));

#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800

extern "C" {
// A context on the window's client area (null window: the display, which
// has no pixels). Give it back with ReleaseDC; 0 for an unknown one.
WINAPI_EXPORT HDC GetDC(HWND window);
WINAPI_EXPORT HDC GetWindowDC(HWND window);
WINAPI_EXPORT int ReleaseDC(HWND window, HDC dc);
// Takes the update rectangle (the whole client area when nothing was
// invalidated), erases first when asked (WM_ERASEBKGND), and validates.
WINAPI_EXPORT HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
WINAPI_EXPORT BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// Adds to the update rectangle (null: the client area); no WM_PAINT is
// queued: RedrawWindow with RDW_UPDATENOW, UpdateWindow of the picture
// call, or the window's own paint cycle draws it.
WINAPI_EXPORT BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
WINAPI_EXPORT BOOL ValidateRect(HWND window, const RECT* rect);
WINAPI_EXPORT BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase);
// RDW_INVALIDATE (with RDW_ERASE), RDW_VALIDATE, RDW_UPDATENOW (WM_PAINT
// sent at once when there is something to paint), RDW_ALLCHILDREN.
WINAPI_EXPORT BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);

WINAPI_EXPORT BOOL SetRect(RECT* rect, int left, int top, int right, int bottom);
WINAPI_EXPORT BOOL SetRectEmpty(RECT* rect);
WINAPI_EXPORT BOOL CopyRect(RECT* to, const RECT* from);
WINAPI_EXPORT BOOL OffsetRect(RECT* rect, int dx, int dy);
WINAPI_EXPORT BOOL InflateRect(RECT* rect, int dx, int dy);
WINAPI_EXPORT BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);
WINAPI_EXPORT BOOL UnionRect(RECT* out, const RECT* a, const RECT* b);
WINAPI_EXPORT BOOL IsRectEmpty(const RECT* rect);
WINAPI_EXPORT BOOL PtInRect(const RECT* rect, POINT point);
WINAPI_EXPORT BOOL EqualRect(const RECT* a, const RECT* b);
}
