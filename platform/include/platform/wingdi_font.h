// GDI text: device contexts, logical fonts, text and outline metrics, glyph
// outlines and bitmaps, DIB sections and text output into them, and font
// enumeration. The fonts are the system's TrueType files (see
// tavo_sim_font.h for the face table and its root folder). Coordinates are
// MM_TEXT: device pixels, y downwards; glyph outlines and origins are y up,
// as GDI gives them. Thread-safe (one lock for the whole area).
#pragma once
#include "platform/wingdi_logfont.h"
#include "platform/wintypes.h"

using HGDIOBJ = void*;
struct HFONT__;
using HFONT = HFONT__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
using COLORREF = DWORD;
using LPARAM = LONG_PTR;

#define RGB(r, g, b) \
  (static_cast<COLORREF>((static_cast<BYTE>(r)) | (static_cast<DWORD>(static_cast<BYTE>(g)) << 8) | \
                         (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define CLR_INVALID 0xFFFFFFFF
#define GDI_ERROR 0xFFFFFFFFu
#define HGDI_ERROR (reinterpret_cast<HGDIOBJ>(static_cast<LONG_PTR>(-1)))

#define MM_TEXT 1

#define FW_NORMAL 400
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128

#define TMPF_FIXED_PITCH 0x01  // set for variable pitch, as GDI has it
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define TRUETYPE_FONTTYPE 0x0004

struct TEXTMETRICA {
  LONG tmHeight;            // 0: ascent + descent
  LONG tmAscent;            // 4
  LONG tmDescent;           // 8
  LONG tmInternalLeading;   // 12: height - em
  LONG tmExternalLeading;   // 16
  LONG tmAveCharWidth;      // 20
  LONG tmMaxCharWidth;      // 24
  LONG tmWeight;            // 28
  LONG tmOverhang;          // 32
  LONG tmDigitizedAspectX;  // 36
  LONG tmDigitizedAspectY;  // 40
  BYTE tmFirstChar;         // 44
  BYTE tmLastChar;          // 45
  BYTE tmDefaultChar;       // 46
  BYTE tmBreakChar;         // 47
  BYTE tmItalic;            // 48
  BYTE tmUnderlined;        // 49
  BYTE tmStruckOut;         // 50
  BYTE tmPitchAndFamily;    // 51
  BYTE tmCharSet;           // 52
};
static_assert(sizeof(TEXTMETRICA) == 56);
static_assert(offsetof(TEXTMETRICA, tmItalic) == 48);

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;    // 44
  WCHAR tmLastChar;     // 46
  WCHAR tmDefaultChar;  // 48
  WCHAR tmBreakChar;    // 50
  BYTE tmItalic;        // 52
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;  // 56
};
static_assert(sizeof(TEXTMETRICW) == 60);
static_assert(offsetof(TEXTMETRICW, tmItalic) == 52);

struct PANOSE {
  BYTE bFamilyType, bSerifStyle, bWeight, bProportion, bContrast;
  BYTE bStrokeVariation, bArmStyle, bLetterform, bMidline, bXHeight;
};
static_assert(sizeof(PANOSE) == 10);

// The four name fields hold byte offsets from the start of the record to
// NUL-terminated strings that follow it.
struct OUTLINETEXTMETRICA {
  UINT otmSize;                   // 0: bytes, strings included
  TEXTMETRICA otmTextMetrics;     // 4
  BYTE otmFiller;                 // 60
  PANOSE otmPanoseNumber;         // 61
  UINT otmfsSelection;            // 72
  UINT otmfsType;                 // 76
  INT otmsCharSlopeRise;          // 80
  INT otmsCharSlopeRun;           // 84
  INT otmItalicAngle;             // 88
  UINT otmEMSquare;               // 92
  INT otmAscent;                  // 96
  INT otmDescent;                 // 100
  UINT otmLineGap;                // 104
  UINT otmsCapEmHeight;           // 108
  UINT otmsXHeight;               // 112
  RECT otmrcFontBox;              // 116
  INT otmMacAscent;               // 132
  INT otmMacDescent;              // 136
  UINT otmMacLineGap;             // 140
  UINT otmusMinimumPPEM;          // 144
  POINT otmptSubscriptSize;       // 148
  POINT otmptSubscriptOffset;     // 156
  POINT otmptSuperscriptSize;     // 164
  POINT otmptSuperscriptOffset;   // 172
  UINT otmsStrikeoutSize;         // 180
  INT otmsStrikeoutPosition;      // 184
  INT otmsUnderscoreSize;         // 188
  INT otmsUnderscorePosition;     // 192
  PSTR otmpFamilyName;
  PSTR otmpFaceName;
  PSTR otmpStyleName;
  PSTR otmpFullName;
};
static_assert(offsetof(OUTLINETEXTMETRICA, otmEMSquare) == 92);
static_assert(offsetof(OUTLINETEXTMETRICA, otmsUnderscorePosition) == 192);
static_assert(sizeof(OUTLINETEXTMETRICA) == TAVO_PTR_LAYOUT(232, 212));

// 16.16 fixed point as GDI splits it.
struct FIXED {
  WORD fract;
  SHORT value;
};
static_assert(sizeof(FIXED) == 4);

struct MAT2 {
  FIXED eM11, eM12, eM21, eM22;  // x' = eM11 x + eM21 y, y' = eM12 x + eM22 y
};
static_assert(sizeof(MAT2) == 16);

struct GLYPHMETRICS {
  UINT gmBlackBoxX;        // 0
  UINT gmBlackBoxY;        // 4
  POINT gmptGlyphOrigin;   // 8: top-left of the black box, y up from the baseline
  SHORT gmCellIncX;        // 16
  SHORT gmCellIncY;        // 18
};
static_assert(sizeof(GLYPHMETRICS) == 20);

#define GGO_METRICS 0
#define GGO_BITMAP 1
#define GGO_NATIVE 2
#define GGO_GLYPH_INDEX 0x0080

struct POINTFX {
  FIXED x;
  FIXED y;
};
static_assert(sizeof(POINTFX) == 8);

#define TT_POLYGON_TYPE 24
#define TT_PRIM_LINE 1
#define TT_PRIM_QSPLINE 2
#define TT_PRIM_CSPLINE 3

struct TTPOLYGONHEADER {
  DWORD cb;          // bytes of this contour: header and its curve records
  DWORD dwType;      // TT_POLYGON_TYPE
  POINTFX pfxStart;  // first point; the contour closes back to it
};
static_assert(sizeof(TTPOLYGONHEADER) == 16);

struct TTPOLYCURVE {
  WORD wType;  // TT_PRIM_*
  WORD cpfx;   // points that follow
  POINTFX apfx[1];
};
static_assert(sizeof(TTPOLYCURVE) == 12);

struct BITMAPINFOHEADER {
  DWORD biSize;          // 40
  LONG biWidth;          // 4
  LONG biHeight;         // 8: negative = top-down
  WORD biPlanes;         // 12: 1
  WORD biBitCount;       // 14: 1, 4, 8, 24 or 32 here
  DWORD biCompression;   // 16: BI_RGB
  DWORD biSizeImage;     // 20
  LONG biXPelsPerMeter;  // 24
  LONG biYPelsPerMeter;  // 28
  DWORD biClrUsed;       // 32
  DWORD biClrImportant;  // 36
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];  // 1 bpp: two entries follow the header
};
static_assert(sizeof(BITMAPINFO) == 44);

#define BI_RGB 0
#define DIB_RGB_COLORS 0

struct ENUMLOGFONTEXW {
  LOGFONTW elfLogFont;       // 0
  WCHAR elfFullName[64];     // 92
  WCHAR elfStyle[32];        // 220
  WCHAR elfScript[32];       // 284
};
static_assert(sizeof(ENUMLOGFONTEXW) == 348);

struct NEWTEXTMETRICW {
  TEXTMETRICW tm;  // 0
  DWORD ntmFlags;  // 60
  UINT ntmSizeEM;
  UINT ntmCellHeight;
  UINT ntmAvgWidth;
};
static_assert(sizeof(NEWTEXTMETRICW) == 76);

struct FONTSIGNATURE {
  DWORD fsUsb[4];
  DWORD fsCsb[2];
};
struct NEWTEXTMETRICEXW {
  NEWTEXTMETRICW ntmTm;
  FONTSIGNATURE ntmFontSig;
};
static_assert(sizeof(NEWTEXTMETRICEXW) == 100);

// Called with an ENUMLOGFONTEXW and a NEWTEXTMETRICEXW (metrics at the
// enumerating logical font's height, or the em square when it is 0); 0 stops.
using FONTENUMPROCW = int(CALLBACK*)(const LOGFONTW*, const TEXTMETRICW*, DWORD fontType, LPARAM);

extern "C" {
// Only the display driver "DISPLAY" is known; other drivers give null.
WINAPI_EXPORT HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* initData);
WINAPI_EXPORT HDC CreateCompatibleDC(HDC dc);
WINAPI_EXPORT BOOL DeleteDC(HDC dc);
// Only MM_TEXT; returns the previous mode, 0 on failure.
WINAPI_EXPORT int SetMapMode(HDC dc, int mode);
// Fonts, pens and brushes go in any context, bitmaps only in memory
// contexts (one context at a time); returns the previous object of the kind
// (the context's stock object at first), null on failure.
WINAPI_EXPORT HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// FALSE for a null, unknown or selected object; stock objects stay.
// Icons go with DestroyIcon.
WINAPI_EXPORT BOOL DeleteObject(HGDIOBJ object);
WINAPI_EXPORT HFONT CreateFontIndirectA(const LOGFONTA* font);
WINAPI_EXPORT HFONT CreateFontIndirectW(const LOGFONTW* font);
WINAPI_EXPORT COLORREF SetTextColor(HDC dc, COLORREF colour);
WINAPI_EXPORT BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
WINAPI_EXPORT BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
// size 0 / null buffer: the size needed; a buffer too small: 0.
WINAPI_EXPORT UINT GetOutlineTextMetricsA(HDC dc, UINT size, OUTLINETEXTMETRICA* metrics);
WINAPI_EXPORT BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size);
WINAPI_EXPORT BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);
// Character codes of the A form: a byte, or lead << 8 | trail in the ANSI
// code page. Returns the bytes the format needs (0: nothing to draw), or
// GDI_ERROR; with a buffer smaller than needed, GDI_ERROR.
WINAPI_EXPORT DWORD GetGlyphOutlineA(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size,
                                     LPVOID buffer, const MAT2* matrix);
WINAPI_EXPORT DWORD GetGlyphOutlineW(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size,
                                     LPVOID buffer, const MAT2* matrix);
// Top-down or bottom-up, 1, 4, 8, 24 or 32 bits per pixel, BI_RGB (the
// colour table follows the header for 8 bits or fewer); the bits live until
// the bitmap is deleted. section and offset must be null and 0.
WINAPI_EXPORT HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                       HANDLE section, DWORD offset);
// Writes the characters with the text colour into the bitmap selected in the
// context; (x, y) is the top-left of the first cell, the line runs along the
// font's escapement. Background pixels are left as they are.
WINAPI_EXPORT BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
WINAPI_EXPORT BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
// Face name empty: one call per family; else one per style of that face.
// Returns the last callback's answer, 1 when none was made.
WINAPI_EXPORT int EnumFontFamiliesExW(HDC dc, LOGFONTW* font, FONTENUMPROCW proc, LPARAM data, DWORD flags);
// The older form: family null or empty for one call per family, else one per
// style of it. The callback's record begins as ENUMLOGFONTW (the logical font,
// the full name, the style), which ENUMLOGFONTEXW extends.
WINAPI_EXPORT int EnumFontFamiliesW(HDC dc, LPCWSTR family, FONTENUMPROCW proc, LPARAM data);
}
