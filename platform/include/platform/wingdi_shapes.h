// GDI's geometric pens, DIB pattern brushes, regions, paths and the curved
// shapes. On a printer context they reach the graphics driver as
// DrvStrokePath, DrvFillPath and DrvStrokeAndFillPath with the pen's line
// attributes, the brush realised by DrvRealizeBrush and the clip region as
// the CLIPOBJ of every call. Memory contexts clip to the region's
// rectangles; paths and the curved shapes there answer FALSE with
// ERROR_NOT_SUPPORTED.
#pragma once
#include "platform/wingdi.h"

// ExtCreatePen's style: type | end cap | join | line style.
#define PS_USERSTYLE 7
#define PS_ALTERNATE 8
#define PS_STYLE_MASK 0x0000000F
#define PS_ENDCAP_ROUND 0x00000000
#define PS_ENDCAP_SQUARE 0x00000100
#define PS_ENDCAP_FLAT 0x00000200
#define PS_ENDCAP_MASK 0x00000F00
#define PS_JOIN_ROUND 0x00000000
#define PS_JOIN_BEVEL 0x00001000
#define PS_JOIN_MITER 0x00002000
#define PS_JOIN_MASK 0x0000F000
#define PS_COSMETIC 0x00000000
#define PS_GEOMETRIC 0x00010000
#define PS_TYPE_MASK 0x000F0000

#define BS_DIBPATTERN 5
#define BS_DIBPATTERNPT 6

#define OBJ_REGION 8
#define OBJ_EXTPEN 11

// Region kinds and CombineRgn's modes.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// Polygon fill modes and arc directions.
#define ALTERNATE 1
#define WINDING 2
#define AD_COUNTERCLOCKWISE 1
#define AD_CLOCKWISE 2

#ifndef ERROR_CAN_NOT_COMPLETE
#define ERROR_CAN_NOT_COMPLETE 1003L
#endif

extern "C" {
// A pen of ExtCreatePen's style: cosmetic (width 1, a solid brush's colour;
// PS_ALTERNATE every other dot) or geometric (width in logical units, end
// cap and join, the brush's colour). PS_USERSTYLE takes `count` (1-16)
// dash and gap lengths; other styles take none. Null with
// ERROR_INVALID_PARAMETER otherwise.
WINAPI_EXPORT HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD count, const DWORD* styles);
// A brush of a packed DIB (BITMAPINFO, colour table, rows), copied; null
// with ERROR_INVALID_PARAMETER when the header lies.
WINAPI_EXPORT HBRUSH CreateDIBPatternBrushPt(const void* packedDib, UINT usage);

// Regions: sets of rectangles in device pixels, freed with DeleteObject.
// CombineRgn and the clip calls answer the kind of the result (NULLREGION,
// SIMPLEREGION, COMPLEXREGION) or 0 (ERROR) for a bad handle or mode.
WINAPI_EXPORT HRGN CreateRectRgn(int left, int top, int right, int bottom);
WINAPI_EXPORT HRGN CreateRectRgnIndirect(const RECT* rect);
WINAPI_EXPORT int CombineRgn(HRGN destination, HRGN a, HRGN b, int mode);
WINAPI_EXPORT int OffsetRgn(HRGN region, int dx, int dy);
WINAPI_EXPORT int GetRgnBox(HRGN region, RECT* box);
WINAPI_EXPORT BOOL PtInRegion(HRGN region, int x, int y);
// The clip region: the region (device pixels) copied into the context,
// combined with the current clip by mode (RGN_COPY replaces; a null region
// with RGN_COPY removes the clip). ExcludeClipRect takes a logical
// rectangle out of it.
WINAPI_EXPORT int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
WINAPI_EXPORT int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);

WINAPI_EXPORT int SetPolyFillMode(HDC dc, int mode);
WINAPI_EXPORT int GetPolyFillMode(HDC dc);
WINAPI_EXPORT int SetArcDirection(HDC dc, int direction);
WINAPI_EXPORT int GetArcDirection(HDC dc);

// Paths: between BeginPath and EndPath the drawing calls add figures
// instead of drawing; StrokePath, FillPath and StrokeAndFillPath draw the
// closed path and discard it. FALSE with ERROR_CAN_NOT_COMPLETE when no
// path is open (BeginPath..EndPath) or closed (the three drawing calls).
WINAPI_EXPORT BOOL BeginPath(HDC dc);
WINAPI_EXPORT BOOL EndPath(HDC dc);
WINAPI_EXPORT BOOL AbortPath(HDC dc);
WINAPI_EXPORT BOOL CloseFigure(HDC dc);
WINAPI_EXPORT BOOL StrokePath(HDC dc);
WINAPI_EXPORT BOOL FillPath(HDC dc);
WINAPI_EXPORT BOOL StrokeAndFillPath(HDC dc);

// Curved shapes in the bounds (right and bottom excluded). Arcs run from
// the radial line through (xStart, yStart) to the one through (xEnd,
// yEnd) in the context's arc direction; the same points: a whole ellipse.
WINAPI_EXPORT BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
WINAPI_EXPORT BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
WINAPI_EXPORT BOOL Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
WINAPI_EXPORT BOOL Chord(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
                         int yEnd);
// 1 + 3n points: a start and n cubic curves.
WINAPI_EXPORT BOOL PolyBezier(HDC dc, const POINT* points, DWORD count);
// `polygons` closed polygons of counts[i] (>= 2) points each, filled as one
// shape by the fill mode.
WINAPI_EXPORT BOOL PolyPolygon(HDC dc, const POINT* points, const INT* counts, int polygons);
}
