// The printer context's side of GDI: the memory-context calls hand a
// context over here when it is a printer's. None of these expects Lock()
// held: they take it only to read the context's state and call the driver
// without it (the driver may call GDI itself).
#pragma once
#include <vector>

#include "gdi/gdi_objects.h"
#include "platform/wingdi_print.h"

namespace tavo::gdi {

// Whether the handle is a live printer context. Takes the lock itself.
bool IsPrinterDc(HDC hdc);
// DeleteDC of a printer context: an open document is aborted, the surface,
// PDEV and driver released. Takes the lock itself.
BOOL PrinterDelete(HDC hdc);
int PrinterCaps(HDC hdc, int index);

// Drawing, in the context's logical coordinates. FALSE with
// ERROR_INVALID_PARAMETER outside a page or for bad arguments, FALSE when
// the driver refuses (the driver's last error).
BOOL PrinterLineTo(HDC hdc, int x, int y);
BOOL PrinterPolyline(HDC hdc, const POINT* points, int count);
BOOL PrinterPolygon(HDC hdc, const POINT* points, int count);
BOOL PrinterRectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL PrinterEllipse(HDC hdc, int left, int top, int right, int bottom);
BOOL PrinterPolyPolygon(HDC hdc, const POINT* points, const INT* counts, int polygons);
// Figures in device 28.4 units (PO_* flags), into the open path or painted
// as a shape: filled (when `filled` and the brush paints), then outlined.
BOOL PrinterPaintFigures(HDC hdc, const std::vector<PathRun>& runs, ULONG flags, bool filled);
// A closed path's figures stroked, filled or both (DrvStrokeAndFillPath
// where the driver hooks it).
BOOL PrinterPaintPath(HDC hdc, const std::vector<PathRun>& runs, bool stroke, bool fill);

// The open path's side of the shape calls (Lock() held): whole figures
// added, a line from the current position, the open figure ended.
void PathAddFiguresLocked(Dc* dc, const std::vector<PathRun>& runs);
void PathLineToLocked(Dc* dc, POINT from, POINT to);
void PathMoveLocked(Dc* dc);
BOOL PrinterBlit(HDC hdc, int x, int y, int w, int h, HDC source, int sx, int sy, int sw, int sh, DWORD rop);
BOOL PrinterText(HDC hdc, int x, int y, UINT options, const RECT* rect, const WCHAR* text, UINT count,
                 const INT* dx);

// What the DIB readers share: the header checked (false when it is no DIB
// of ours), its colour table and rows; a pixel of a row by colour.
bool DibHeaderOf(const BITMAPINFO* info, std::vector<RGBQUAD>* table, LONG* width, LONG* height, bool* topDown);
LONG DibStrideOf(LONG width, WORD bits);
COLORREF DibPixelOf(const BYTE* row, WORD bits, LONG x, const std::vector<RGBQUAD>& table);

}  // namespace tavo::gdi
