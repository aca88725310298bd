// GDI drawing on memory contexts: bitmaps (DIB sections, device-compatible
// and monochrome), pens, brushes, palettes, icons, lines and shapes, block
// transfers with raster operations, text in rectangles, and the display's
// metrics and colours. Contexts, fonts and text output themselves are in
// wingdi_font.h. Coordinates are MM_TEXT: device pixels shifted by the
// viewport and window origins; y downwards. Display contexts (CreateDCA
// "DISPLAY") have no pixels: drawing there succeeds and shows nothing.
// Thread-safe (one lock for the whole area).
#pragma once
#include "platform/wingdi_font.h"
#include "platform/wintypes.h"
#include "platform/winuser.h"  // HICON, HBRUSH, ICONINFO and the icon calls it declares

struct HPEN__;
using HPEN = HPEN__*;
struct HPALETTE__;
using HPALETTE = HPALETTE__*;
struct HRGN__;
using HRGN = HRGN__*;

#define CLR_NONE 0xFFFFFFFFu
#define GetRValue(c) (static_cast<BYTE>((c) & 0xFF))
#define GetGValue(c) (static_cast<BYTE>(((c) >> 8) & 0xFF))
#define GetBValue(c) (static_cast<BYTE>(((c) >> 16) & 0xFF))

// Object kinds (GetObjectType).
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_MEMDC 10

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_PALETTE 15
#define DEFAULT_GUI_FONT 17

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6

#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_PATTERN 3

#define TRANSPARENT 1
#define OPAQUE 2

// Binary raster operations (pen against destination), 1-16.
#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

// Ternary raster operations: the third byte is the truth table over
// (pattern, source, destination).
#define SRCCOPY 0x00CC0020u
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u

#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4

#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24

#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

#define LAYOUT_RTL 0x00000001
#define LAYOUT_BITMAPORIENTATIONPRESERVED 0x00000008

#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_EDITCONTROL 0x00002000
#define DT_END_ELLIPSIS 0x00008000
#define DT_RTLREADING 0x00020000
#define DT_HIDEPREFIX 0x00100000

// GetDeviceCaps indexes.
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define COLORRES 108
#define DT_RASDISPLAY 1
#define RC_BITBLT 0x0001
#define RC_PALETTE 0x0100
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000

// System colours.
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_HOTLIGHT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28
#define COLOR_MENUHILIGHT 29
#define COLOR_MENUBAR 30

#define SPI_GETICONTITLELOGFONT 0x001F
#define SPI_GETNONCLIENTMETRICS 0x0029
#define SPI_GETWORKAREA 0x0030
#define SPI_GETHIGHCONTRAST 0x0042
#define SPI_GETKEYBOARDCUES 0x100A

#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003

#define CBM_INIT 0x04

struct BITMAP {
  LONG bmType;        // 0
  LONG bmWidth;       // pixels
  LONG bmHeight;      // pixels
  LONG bmWidthBytes;  // bytes a row (an even count)
  WORD bmPlanes;      // 1
  WORD bmBitsPixel;   // 1, 4, 8, 24 or 32
  LPVOID bmBits;      // the pixels of a DIB section, else null
};
static_assert(sizeof(BITMAP) == TAVO_PTR_LAYOUT(32, 24));

struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;  // null
  DWORD dsOffset;     // 0
};
static_assert(sizeof(DIBSECTION) == TAVO_PTR_LAYOUT(104, 84));

struct LOGPEN {
  UINT lopnStyle;     // PS_*
  POINT lopnWidth;    // x: width in pixels; y unused
  COLORREF lopnColor;
};
static_assert(sizeof(LOGPEN) == 16);

struct LOGBRUSH {
  UINT lbStyle;       // BS_*
  COLORREF lbColor;
  ULONG_PTR lbHatch;  // BS_PATTERN: the HBITMAP
};
static_assert(sizeof(LOGBRUSH) == TAVO_PTR_LAYOUT(16, 12));

struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
};
static_assert(sizeof(PALETTEENTRY) == 4);

struct LOGPALETTE {
  WORD palVersion;  // 0x300
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
};
static_assert(sizeof(LOGPALETTE) == 8);

struct NONCLIENTMETRICSW {
  UINT cbSize;            // 0: 504 (or 500 without iPaddedBorderWidth)
  int iBorderWidth;       // 4
  int iScrollWidth;       // 8
  int iScrollHeight;      // 12
  int iCaptionWidth;      // 16
  int iCaptionHeight;     // 20
  LOGFONTW lfCaptionFont; // 24
  int iSmCaptionWidth;    // 116
  int iSmCaptionHeight;   // 120
  LOGFONTW lfSmCaptionFont;  // 124
  int iMenuWidth;         // 216
  int iMenuHeight;        // 220
  LOGFONTW lfMenuFont;    // 224
  LOGFONTW lfStatusFont;  // 316
  LOGFONTW lfMessageFont; // 408
  int iPaddedBorderWidth; // 500
};
static_assert(sizeof(NONCLIENTMETRICSW) == 504);
static_assert(offsetof(NONCLIENTMETRICSW, lfMessageFont) == 408);

struct HIGHCONTRASTW {
  UINT cbSize;  // 16 (12 in 32-bit processes)
  DWORD dwFlags;
  LPWSTR lpszDefaultScheme;
};
#define HCF_HIGHCONTRASTON 0x00000001

extern "C" {
// Bitmaps. A compatible bitmap has the display's format (32 bpp) whatever
// the context; CreateBitmap takes 1 bpp (monochrome, 0 black, 1 white) or
// 32 bpp, its rows padded to 16 bits. Sizes above 2^28 bytes fail.
WINAPI_EXPORT HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
WINAPI_EXPORT HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// CBM_INIT: the pixels from a DIB (1, 4, 8, 24 or 32 bpp, BI_RGB) are set
// into a new compatible bitmap; without it the bitmap is only made.
WINAPI_EXPORT HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                                     const BITMAPINFO* info, UINT usage);
// Copies at most bytes of the bitmap's own rows (padded to 16 bits); the
// bytes copied, 0 on failure.
WINAPI_EXPORT LONG GetBitmapBits(HBITMAP bitmap, LONG bytes, LPVOID bits);
// Rows start..start+lines-1 counted from the bottom (bottom-up DIB) or the
// top (negative height), converted to the DIB format of info. With bits
// null and biBitCount 0 only the header is filled; with bits null the
// header and colour table are. Returns the lines copied, 0 on failure.
WINAPI_EXPORT int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info,
                            UINT usage);
WINAPI_EXPORT int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
                            const BITMAPINFO* info, UINT usage);
// BITMAP for bitmaps (DIBSECTION when size allows and it is a DIB section),
// LOGPEN, LOGBRUSH, a WORD entry count for palettes, LOGFONTW for fonts.
// Null buffer: the size needed. Returns the bytes written, 0 on failure.
WINAPI_EXPORT int GetObjectW(HANDLE object, int size, LPVOID buffer);
WINAPI_EXPORT int GetObjectA(HANDLE object, int size, LPVOID buffer);
WINAPI_EXPORT DWORD GetObjectType(HGDIOBJ object);
WINAPI_EXPORT HGDIOBJ GetStockObject(int index);
WINAPI_EXPORT HGDIOBJ GetCurrentObject(HDC dc, UINT kind);

// Pens and brushes.
WINAPI_EXPORT HPEN CreatePen(int style, int width, COLORREF colour);
WINAPI_EXPORT HPEN CreatePenIndirect(const LOGPEN* pen);
WINAPI_EXPORT HBRUSH CreateSolidBrush(COLORREF colour);
WINAPI_EXPORT HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
// The bitmap is copied; it tiles from the device origin.
WINAPI_EXPORT HBRUSH CreatePatternBrush(HBITMAP bitmap);

// Palettes: kept for the calls that select and realise them; drawing is
// always in true colour, so realising maps nothing.
WINAPI_EXPORT HPALETTE CreatePalette(const LOGPALETTE* palette);
WINAPI_EXPORT HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
WINAPI_EXPORT UINT RealizePalette(HDC dc);
WINAPI_EXPORT UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);

// Context state.
WINAPI_EXPORT COLORREF GetTextColor(HDC dc);
WINAPI_EXPORT COLORREF SetBkColor(HDC dc, COLORREF colour);
WINAPI_EXPORT COLORREF GetBkColor(HDC dc);
WINAPI_EXPORT int SetBkMode(HDC dc, int mode);
WINAPI_EXPORT int GetBkMode(HDC dc);
WINAPI_EXPORT int SetROP2(HDC dc, int mode);
WINAPI_EXPORT int GetROP2(HDC dc);
WINAPI_EXPORT int SetStretchBltMode(HDC dc, int mode);
WINAPI_EXPORT UINT SetTextAlign(HDC dc, UINT align);
WINAPI_EXPORT UINT GetTextAlign(HDC dc);
WINAPI_EXPORT DWORD SetLayout(HDC dc, DWORD layout);
// GDI_ERROR for an unknown context.
WINAPI_EXPORT DWORD GetLayout(HDC dc);
WINAPI_EXPORT BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
WINAPI_EXPORT BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous);
WINAPI_EXPORT BOOL GetViewportOrgEx(HDC dc, POINT* origin);
WINAPI_EXPORT BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous);
WINAPI_EXPORT BOOL GetWindowOrgEx(HDC dc, POINT* origin);
// The clip is a region (wingdi_shapes.h): IntersectClipRect narrows it to a
// logical rectangle, SelectClipRgn gives it a region's copy (null removes
// it). Return region kinds: 1 NULLREGION, 2 SIMPLEREGION, 3 COMPLEXREGION,
// 0 ERROR.
WINAPI_EXPORT int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
WINAPI_EXPORT int SelectClipRgn(HDC dc, HRGN region);
WINAPI_EXPORT int GetClipBox(HDC dc, RECT* box);
// The state stack: SaveDC returns the new depth (0 on failure); RestoreDC
// with a negative level counts back from the top.
WINAPI_EXPORT int SaveDC(HDC dc);
WINAPI_EXPORT BOOL RestoreDC(HDC dc, int level);

// Drawing. Shapes are outlined with the pen and filled with the brush;
// right and bottom edges are excluded as in GDI.
WINAPI_EXPORT BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
WINAPI_EXPORT BOOL LineTo(HDC dc, int x, int y);
WINAPI_EXPORT BOOL Polyline(HDC dc, const POINT* points, int count);
WINAPI_EXPORT BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
WINAPI_EXPORT BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
WINAPI_EXPORT BOOL Polygon(HDC dc, const POINT* points, int count);
WINAPI_EXPORT COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
// CLR_INVALID outside the bitmap.
WINAPI_EXPORT COLORREF GetPixel(HDC dc, int x, int y);
// (HBRUSH)(COLOR_* + 1) stands for the system colour's brush, as in GDI.
WINAPI_EXPORT int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
WINAPI_EXPORT int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
WINAPI_EXPORT BOOL InvertRect(HDC dc, const RECT* rect);
WINAPI_EXPORT BOOL DrawFocusRect(HDC dc, const RECT* rect);

// Block transfers. A monochrome source turns 0 into the text colour and 1
// into the background colour; a colour source turned monochrome gives 1
// where it matches the background colour. Layered in one pass per pixel.
WINAPI_EXPORT BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
WINAPI_EXPORT BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
// Nearest-pixel scaling; negative extents mirror.
WINAPI_EXPORT BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy, int swidth,
                              int sheight, DWORD rop);
// Copies the source except its pixels of the key colour.
WINAPI_EXPORT BOOL TransparentBlt(HDC dc, int x, int y, int width, int height, HDC source, int sx, int sy,
                                  int swidth, int sheight, UINT key);

// Text in the context's font. ExtTextOutW: ETO_OPAQUE fills rect with the
// background colour, ETO_CLIPPED cuts the glyphs to it; TA_* place (x, y).
WINAPI_EXPORT BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                               const INT* dx);
// Lines break at '\n' (and at word ends with DT_WORDBREAK); '&' marks the
// next character's underline unless DT_NOPREFIX ("&&" is one '&').
// DT_CALCRECT changes only rect (right and bottom) and draws nothing.
// count -1: NUL-terminated. Returns the text's height, 0 on failure.
WINAPI_EXPORT int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format);
WINAPI_EXPORT int DrawTextA(HDC dc, LPCSTR text, int count, RECT* rect, UINT format);

// Icons: the mask and colour bitmaps are copied; GetIconInfo (winuser.h)
// gives new copies the caller deletes; DestroyIcon (winuser.h) frees one.
WINAPI_EXPORT HICON CreateIconIndirect(ICONINFO* info);
WINAPI_EXPORT HICON CopyIcon(HICON icon);
// An icon from its resource form: a BITMAPINFOHEADER of twice the height,
// the colour table, the XOR pixels, then the 1 bpp AND mask. Null when the
// data is short or the header lies.
WINAPI_EXPORT HICON CreateIconFromResourceEx(const BYTE* data, DWORD size, BOOL icon, DWORD version, int cx,
                                            int cy, UINT flags);
// AND mask, then XOR image; width/height 0: the icon's own size.
WINAPI_EXPORT BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step,
                              HBRUSH flickerFree, UINT flags);
WINAPI_EXPORT BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

// The display: 1024 x 768, 32 bpp, 96 dpi (LOGPIXELS may be changed with
// tavo_sim_SetDisplayDpi for tests).
WINAPI_EXPORT int GetDeviceCaps(HDC dc, int index);
WINAPI_EXPORT DWORD GetSysColor(int index);
// A stock brush of the colour; null for an unknown index.
WINAPI_EXPORT HBRUSH GetSysColorBrush(int index);
// SPI_GETNONCLIENTMETRICS (message font 9 pt "Segoe UI" at the display
// dpi), SPI_GETWORKAREA, SPI_GETICONTITLELOGFONT, SPI_GETHIGHCONTRAST,
// SPI_GETKEYBOARDCUES; others fail with ERROR_INVALID_PARAMETER.
WINAPI_EXPORT BOOL SystemParametersInfoW(UINT action, UINT param, PVOID data, UINT winIni);
WINAPI_EXPORT void tavo_sim_SetDisplayDpi(int dpi);
}
