// Pens, brushes and what they draw: pixels, lines, rectangles, ellipses,
// polygons, rectangle fills and frames, and GetObject for every kind.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gdi/gdi_objects.h"
#include "gdi/printer_dc.h"
#include "platform/winerror.h"

namespace tavo::gdi {

namespace {

// The binary raster operation's 4-bit truth table over (pen, destination),
// applied bitwise to 24-bit colours.
COLORREF Rop2(int rop2, COLORREF pen, COLORREF dst) {
  // The R2_* codes run from 1 to 16, and code minus one is the truth table itself, where bit idx
  // answers for pen = bit 1 and destination = bit 0 of idx. R2_XORPEN is 7, so the table is 0110
  // and the result is (~pen & dst) | (pen & ~dst).
  unsigned table = static_cast<unsigned>(rop2 - 1) & 0x0F;
  COLORREF out = 0;
  for (unsigned idx = 0; idx < 4; ++idx) {
    if ((table >> idx & 1) == 0) continue;
    COLORREF p = (idx & 2) ? pen : ~pen;
    COLORREF d = (idx & 1) ? dst : ~dst;
    out |= p & d;
  }
  // The complements above also set the top byte, which is no part of a colour.
  return out & 0xFFFFFF;
}

}  // namespace

// Everything drawn on a bitmap in this file ends here, one device pixel at a time, so bounds, clip
// region and raster operation are applied in a single place. The bounds test comes before any
// pixel access because GetPixelOf and PutPixelOf get the coordinates as they are.
void PlotDevice(Dc* dc, LONG x, LONG y, COLORREF colour, int rop2) {
  Bitmap* b = dc->s.bitmap;
  if (b == nullptr || x < 0 || y < 0 || x >= b->width || y >= b->height) return;
  if (dc->s.clipped && !InClipLocked(dc, x, y)) return;
  if (rop2 == R2_NOP) return;
  // A plain copy skips reading the destination, which the other operations need.
  COLORREF out = rop2 == R2_COPYPEN ? colour & 0xFFFFFF : Rop2(rop2, colour, GetPixelOf(b, x, y));
  PutPixelOf(b, x, y, out);
}

// Gives the brush's colour for one device pixel. Patterns are tiled from device origin (0, 0) and
// not from the shape being filled, so neighbouring fills with the same brush join without a seam.
COLORREF BrushColourAt(const Dc* dc, const Brush* brush, LONG x, LONG y) {
  if (brush->style != BS_PATTERN || brush->pattern == nullptr) return brush->colour;
  const Bitmap* p = brush->pattern;
  // The remainder of a negative number is negative in C++, hence the second step: x = -3 with a
  // width of 8 gives -3, then 5, a valid column.
  LONG px = ((x % p->width) + p->width) % p->width, py = ((y % p->height) + p->height) % p->height;
  if (p->bits == 1) {
    // A monochrome pattern takes the context's colours: 0 text, 1 background.
    unsigned bit = (RowOf(p, py)[px >> 3] >> (7 - (px & 7))) & 1;
    return bit ? dc->s.background : dc->s.text;
  }
  return GetPixelOf(p, px, py);
}

void FillDeviceRop(Dc* dc, RECT r, const Brush* brush, int rop2) {
  if (brush == nullptr || brush->style == BS_NULL) return;
  // Cutting the rectangle down first keeps the loops short for huge rectangles. A rectangle that
  // ends up empty or reversed draws nothing, which Rectangle relies on when its pen is wider than
  // the shape.
  RECT bounds = DrawBounds(dc);
  r.left = std::max(r.left, bounds.left), r.top = std::max(r.top, bounds.top);
  r.right = std::min(r.right, bounds.right), r.bottom = std::min(r.bottom, bounds.bottom);
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) PlotDevice(dc, x, y, BrushColourAt(dc, brush, x, y), rop2);
}

void FillDevice(Dc* dc, RECT r, const Brush* brush) { FillDeviceRop(dc, r, brush, R2_COPYPEN); }

namespace {

// Looks up a context for the drawing calls and sets the last error when it is not live. Call it
// with Lock() held, and keep holding it while the pointer is in use.
Dc* DcOf(HDC hdc) {
  Dc* dc = Live<Dc>(hdc, kDc);
  if (dc == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return dc;
}

bool Drawn(const Pen* pen) { return pen != nullptr && pen->style != PS_NULL; }

// A pen's dot: a square of its width centred on the point.
void PenDot(Dc* dc, LONG x, LONG y, const Pen* pen) {
  int w = std::max(1, pen->width);
  // An even width has no middle pixel, so the extra one goes right and down: width 3 covers x - 1
  // to x + 1, width 4 covers x - 1 to x + 2.
  LONG x0 = x - (w - 1) / 2, y0 = y - (w - 1) / 2;
  for (LONG dy = 0; dy < w; ++dy)
    for (LONG dx = 0; dx < w; ++dx) PlotDevice(dc, x0 + dx, y0 + dy, pen->colour, dc->s.rop2);
}

// Device coordinates, the last point left out as GDI does.
void DeviceLine(Dc* dc, POINT a, POINT b, const Pen* pen) {
  if (!Drawn(pen)) return;
  // Bresenham's line, with dy kept negative so that one error term serves both axes and all
  // directions.
  LONG dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
  LONG sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  LONG err = dx + dy;
  LONG x = a.x, y = a.y;
  // Stopping before the end point leaves it undrawn, so a line from a point to itself draws
  // nothing. From (0, 0) to (3, 1) the dots are (0, 0), (1, 0) and (2, 1).
  while (x != b.x || y != b.y) {
    PenDot(dc, x, y, pen);
    // Both tests use the error from before either step, so a single pass may move along x and y
    // together, which makes a diagonal step.
    LONG e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
}

// Maps two logical corners to device space and sorts them, because the caller may give them in any
// order and the mapping may flip an axis. Right and bottom are exclusive in the fills that use the
// result.
RECT Ordered(const Dc* dc, int left, int top, int right, int bottom) {
  POINT a = ToDevice(dc, left, top), b = ToDevice(dc, right, bottom);
  return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Whether device pixel (x, y)'s centre lies in the ellipse inscribed in r
// shrunk by inset on every side.
bool InEllipse(const RECT& r, double inset, LONG x, LONG y) {
  double a = (r.right - r.left) / 2.0 - inset, b = (r.bottom - r.top) / 2.0 - inset;
  // When the inset uses up the whole radius, no pixel is inside. Ellipse then paints everything
  // with the pen: a 10-pixel-wide box with a pen of width 5 has no interior.
  if (a <= 0 || b <= 0) return false;
  double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
  double u = (x + 0.5 - cx) / a, v = (y + 0.5 - cy) / b;
  return u * u + v * v <= 1.0;
}

// Windows lets callers pass a system colour index plus one in place of a brush handle. Values 1 to
// 31 are therefore read as colours, so 16 means index 15, COLOR_BTNFACE. The value 26 maps to the
// unused index 25 and gives null.
Brush* SysBrushOrLive(HBRUSH handle) {
  auto value = reinterpret_cast<uintptr_t>(handle);
  if (value >= 1 && value <= COLOR_MENUBAR + 1) return SysColorBrushLocked(static_cast<int>(value - 1));
  return Live<Brush>(handle, kBrush);
}

// A width of 0 or less becomes 1, so a live pen has a width of at least one pixel. Lock() must be
// held, since the pen joins the live list.
Pen* NewPen(int style, int width, COLORREF colour) {
  if (style < PS_SOLID || style > PS_INSIDEFRAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* pen = new Pen;
  pen->style = style;
  pen->width = std::max(1, width);
  pen->colour = colour & 0xFFFFFF;
  AddLive(pen);
  return pen;
}

// Lock() must be held. A pattern is copied with its palette, so the brush does not depend on the
// caller's bitmap, which may change or be deleted afterwards.
Brush* NewBrush(UINT style, COLORREF colour, const Bitmap* pattern) {
  auto* brush = new Brush;
  brush->style = style;
  brush->colour = colour & 0xFFFFFF;
  if (pattern != nullptr) {
    brush->pattern = NewBitmap(pattern->width, pattern->height, pattern->bits, pattern->topDown);
    if (brush->pattern == nullptr) {
      // The brush has not been added to the live list yet, so deleting it is enough.
      delete brush;
      return nullptr;
    }
    brush->pattern->palette = pattern->palette;
    // One block copy will do because the new bitmap is made with the same width, depth and row
    // order as the source.
    std::memcpy(brush->pattern->pixels, pattern->pixels, static_cast<size_t>(pattern->stride) * pattern->height);
  }
  AddLive(brush);
  return brush;
}

}  // namespace
}  // namespace tavo::gdi

using namespace tavo::gdi;

extern "C" {

HPEN CreatePen(int style, int width, COLORREF colour) {
  std::lock_guard<std::mutex> hold(Lock());
  return reinterpret_cast<HPEN>(NewPen(style, width, colour));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
  if (pen == nullptr) return nullptr;
  // CreatePen takes Lock() itself. Taking it here as well would lock a non-recursive mutex twice
  // on one thread.
  return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  std::lock_guard<std::mutex> hold(Lock());
  return reinterpret_cast<HBRUSH>(NewBrush(BS_SOLID, colour, nullptr));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  std::lock_guard<std::mutex> hold(Lock());
  auto* b = Live<Bitmap>(bitmap, kBitmap);
  if (b == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return reinterpret_cast<HBRUSH>(NewBrush(BS_PATTERN, 0, b));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
  if (brush == nullptr) return nullptr;
  // For a pattern, lbHatch carries the bitmap handle. This branch comes before the lock because
  // CreatePatternBrush takes it.
  if (brush->lbStyle == BS_PATTERN) return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
  if (brush->lbStyle != BS_SOLID && brush->lbStyle != BS_NULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(Lock());
  return reinterpret_cast<HBRUSH>(NewBrush(brush->lbStyle, brush->lbColor, nullptr));
}

int GetObjectW(HANDLE object, int size, LPVOID buffer) {
  std::lock_guard<std::mutex> hold(Lock());
  Object* o = LiveObject(object);
  if (o == nullptr || size < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Each kind of object answers through this lambda: a null buffer asks for the record's size, a
  // buffer that is too small gets 0 and is left alone, and otherwise the whole record is copied
  // and its size returned.
  auto give = [&](const void* record, int bytes) {
    if (buffer == nullptr) return bytes;
    if (size < bytes) return 0;
    std::memcpy(buffer, record, static_cast<size_t>(bytes));
    return bytes;
  };
  switch (o->kind) {
    case kBitmap: {
      auto* b = static_cast<Bitmap*>(o);
      DIBSECTION ds{};
      ds.dsBm.bmWidth = b->width;
      ds.dsBm.bmHeight = b->height;
      ds.dsBm.bmPlanes = 1;
      ds.dsBm.bmBitsPixel = b->bits;
      if (b->dibSection) {
        ds.dsBm.bmWidthBytes = b->stride;
        ds.dsBm.bmBits = b->pixels;
        ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
        ds.dsBmih.biWidth = b->width;
        ds.dsBmih.biHeight = b->topDown ? -b->height : b->height;
        ds.dsBmih.biPlanes = 1;
        ds.dsBmih.biBitCount = b->bits;
        ds.dsBmih.biSizeImage = static_cast<DWORD>(b->stride * b->height);
        ds.dsBmih.biClrUsed = static_cast<DWORD>(b->palette.size());
        // The full DIBSECTION goes out when the buffer has room for it. A smaller buffer, or a
        // null one asking for the size, gets the plain BITMAP at its head through the return
        // below.
        if (buffer != nullptr && size >= static_cast<int>(sizeof ds)) return give(&ds, sizeof ds);
      } else {
        // Other bitmaps report rows padded to 16 bits, the layout GetBitmapBits delivers, and
        // their bmBits stays null.
        ds.dsBm.bmWidthBytes = (b->width * b->bits + 15) / 16 * 2;
      }
      return give(&ds.dsBm, sizeof ds.dsBm);
    }
    case kPen: {
      auto* p = static_cast<Pen*>(o);
      LOGPEN lp{static_cast<UINT>(p->style), POINT{p->width, 0}, p->colour};
      return give(&lp, sizeof lp);
    }
    case kBrush: {
      auto* b = static_cast<Brush*>(o);
      LOGBRUSH lb{b->style, b->colour, 0};
      return give(&lb, sizeof lb);
    }
    // A palette's record is its entry count alone, as a WORD.
    case kPalette: {
      WORD n = static_cast<WORD>(static_cast<Palette*>(o)->entries.size());
      return give(&n, sizeof n);
    }
    case kFont: {
      LOGFONTW lf{};
      if (!FontLogfontLocked(o, &lf)) return 0;
      return give(&lf, sizeof lf);
    }
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
  }
}

int GetObjectA(HANDLE object, int size, LPVOID buffer) {
  // The same records except the font's, whose name would be ANSI.
  if (GetObjectType(object) == OBJ_FONT) {
    LOGFONTW w{};
    // The font is fetched before the buffer is looked at, so a failed lookup returns 0 even when
    // just the size was asked for.
    if (GetObjectW(object, sizeof w, &w) == 0) return 0;
    if (buffer == nullptr) return sizeof(LOGFONTA);
    if (size < static_cast<int>(sizeof(LOGFONTA))) return 0;
    LOGFONTA a{};
    // The two structures agree up to the face name, so that part is copied as it stands.
    std::memcpy(&a, &w, offsetof(LOGFONTA, lfFaceName));
    // Stops one short of LF_FACESIZE so that the zeroed struct always leaves a terminator.
    // Characters outside ASCII become question marks.
    for (int i = 0; i < LF_FACESIZE - 1 && w.lfFaceName[i] != 0; ++i)
      a.lfFaceName[i] = w.lfFaceName[i] < 0x80 ? static_cast<char>(w.lfFaceName[i]) : '?';
    std::memcpy(buffer, &a, sizeof a);
    return sizeof a;
  }
  return GetObjectW(object, size, buffer);
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr) return CLR_INVALID;
  POINT p = ToDevice(dc, x, y);
  RECT r = DrawBounds(dc);
  // Points outside the drawable area are reported as CLR_INVALID, before anything is drawn or
  // read.
  if (p.x < r.left || p.y < r.top || p.x >= r.right || p.y >= r.bottom) return CLR_INVALID;
  PlotDevice(dc, p.x, p.y, colour);
  // Reads the pixel back, because the bitmap may not hold the exact colour: a 1-bit one stores one
  // of its two.
  return GetPixelOf(dc->s.bitmap, p.x, p.y);
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr || dc->s.bitmap == nullptr) return CLR_INVALID;
  POINT p = ToDevice(dc, x, y);
  RECT r = DrawBounds(dc);
  if (p.x < r.left || p.y < r.top || p.x >= r.right || p.y >= r.bottom) return CLR_INVALID;
  return GetPixelOf(dc->s.bitmap, p.x, p.y);
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr) return FALSE;
  if (previous != nullptr) *previous = dc->s.position;
  // The position is kept in logical units and mapped when a line is drawn, so a later change of
  // mapping applies to it.
  dc->s.position = POINT{x, y};
  // Runs after the new position is stored, since the context is all it is given.
  PathMoveLocked(dc);
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  if (IsPrinterDc(hdc)) return PrinterLineTo(hdc, x, y);
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr) return FALSE;
  // The line starts at the old position, so it must be drawn before the position moves on. The end
  // point is left out here and becomes the first dot of a following LineTo.
  DeviceLine(dc, ToDevice(dc, dc->s.position.x, dc->s.position.y), ToDevice(dc, x, y), dc->s.pen);
  dc->s.position = POINT{x, y};
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
  if (IsPrinterDc(hdc)) return PrinterPolyline(hdc, points, count);
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr || points == nullptr || count < 2) return FALSE;
  // Each segment omits its last point and the next one starts there, so the joints are drawn while
  // the final point of the whole line is not. The current position is neither used nor moved.
  for (int i = 1; i < count; ++i)
    DeviceLine(dc, ToDevice(dc, points[i - 1].x, points[i - 1].y), ToDevice(dc, points[i].x, points[i].y), dc->s.pen);
  return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  if (IsPrinterDc(hdc)) return PrinterRectangle(hdc, left, top, right, bottom);
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr) return FALSE;
  RECT r = Ordered(dc, left, top, right, bottom);
  const Pen* pen = dc->s.pen;
  // Zero when there is no visible pen, and then the brush fills the whole rectangle.
  LONG w = Drawn(pen) ? std::max(1, pen->width) : 0;
  FillDeviceRop(dc, RECT{r.left + w, r.top + w, r.right - w, r.bottom - w}, dc->s.brush, dc->s.rop2);
  if (w > 0) {
    // A temporary brush in the pen's colour lets the border use the fill code. It lives on the
    // stack and never joins the live list.
    Brush edge;
    edge.colour = pen->colour;
    // The four strips do not overlap, which matters for operations such as XOR where a second pass
    // would undo the first. For a 10 x 8 box and width 2, the top takes rows 0 and 1, the bottom 6
    // and 7, and the sides rows 2 to 5. The min and max keep this true for pens thicker than the
    // box.
    FillDeviceRop(dc, RECT{r.left, r.top, r.right, std::min(r.bottom, r.top + w)}, &edge, dc->s.rop2);
    FillDeviceRop(dc, RECT{r.left, std::max(r.top + w, r.bottom - w), r.right, r.bottom}, &edge, dc->s.rop2);
    FillDeviceRop(dc, RECT{r.left, r.top + w, std::min(r.right, r.left + w), r.bottom - w}, &edge, dc->s.rop2);
    FillDeviceRop(dc, RECT{std::max(r.left + w, r.right - w), r.top + w, r.right, r.bottom - w}, &edge, dc->s.rop2);
  }
  return TRUE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  if (IsPrinterDc(hdc)) return PrinterEllipse(hdc, left, top, right, bottom);
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr) return FALSE;
  RECT r = Ordered(dc, left, top, right, bottom);
  const Pen* pen = dc->s.pen;
  double w = Drawn(pen) ? std::max(1, pen->width) : 0;
  const Brush* brush = dc->s.brush;
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) {
      if (!InEllipse(r, 0, x, y)) continue;
      // A pixel in the outer ellipse but not in the one shrunk by the pen's width belongs to the
      // border. Each pixel is plotted at most once, so raster operations that depend on the
      // destination come out right.
      if (w > 0 && !InEllipse(r, w, x, y))
        PlotDevice(dc, x, y, pen->colour, dc->s.rop2);
      else if (brush != nullptr && brush->style != BS_NULL)
        PlotDevice(dc, x, y, BrushColourAt(dc, brush, x, y), dc->s.rop2);
    }
  return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
  if (IsPrinterDc(hdc)) return PrinterPolygon(hdc, points, count);
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr || points == nullptr || count < 2) return FALSE;
  std::vector<POINT> p;
  // The points are mapped once, so the fill and the outline work from the same device coordinates.
  for (int i = 0; i < count; ++i) p.push_back(ToDevice(dc, points[i].x, points[i].y));
  const Brush* brush = dc->s.brush;
  if (brush != nullptr && brush->style != BS_NULL) {
    // Alternate fill at pixel centres.
    LONG y0 = p[0].y, y1 = p[0].y;
    for (const POINT& q : p) y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    RECT bounds = DrawBounds(dc);
    y0 = std::max(y0, bounds.top), y1 = std::min(y1, bounds.bottom);
    std::vector<double> xs;
    for (LONG y = y0; y < y1; ++y) {
      double cy = y + 0.5;
      xs.clear();
      for (size_t i = 0; i < p.size(); ++i) {
        const POINT& a = p[i];
        const POINT& b = p[(i + 1) % p.size()];
        // An edge counts when its ends lie on different sides of the row's centre line. Vertices
        // have whole coordinates and cy ends in .5, so a vertex never falls on the line.
        // Horizontal edges are skipped too, which keeps the division below from being by zero.
        if ((a.y <= cy) == (b.y <= cy)) continue;
        xs.push_back(a.x + (cy - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y));
      }
      std::sort(xs.begin(), xs.end());
      // The sorted crossings are taken in pairs, and the pixels whose centres lie between them are
      // filled. Crossings at 2.0 and 5.0 fill x = 2, 3 and 4. A centre exactly on the left
      // crossing is included and one on the right is not, so shapes that share an edge do not both
      // fill it.
      for (size_t k = 0; k + 1 < xs.size(); k += 2)
        for (LONG x = static_cast<LONG>(std::ceil(xs[k] - 0.5)); x + 0.5 < xs[k + 1]; ++x)
          PlotDevice(dc, x, y, BrushColourAt(dc, brush, x, y), dc->s.rop2);
    }
  }
  // Drawn after the fill so that the pen lies on top. The modulo closes the shape from the last
  // point back to the first.
  for (size_t i = 0; i < p.size(); ++i) DeviceLine(dc, p[i], p[(i + 1) % p.size()], dc->s.pen);
  return TRUE;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH handle) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  Brush* brush = SysBrushOrLive(handle);
  if (dc == nullptr || rect == nullptr || brush == nullptr) return 0;
  // FillDevice always copies, so the context's raster operation has no effect here, unlike in
  // Rectangle.
  FillDevice(dc, Ordered(dc, rect->left, rect->top, rect->right, rect->bottom), brush);
  return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH handle) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  Brush* brush = SysBrushOrLive(handle);
  if (dc == nullptr || rect == nullptr || brush == nullptr) return 0;
  RECT r = Ordered(dc, rect->left, rect->top, rect->right, rect->bottom);
  // An empty rectangle counts as success with nothing drawn. Without this test the strips below
  // would paint pixels outside it.
  if (r.right <= r.left || r.bottom <= r.top) return 1;
  FillDevice(dc, RECT{r.left, r.top, r.right, r.top + 1}, brush);
  FillDevice(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, brush);
  // The side strips leave out the first and last rows, which the two strips above have already
  // painted.
  FillDevice(dc, RECT{r.left, r.top + 1, r.left + 1, r.bottom - 1}, brush);
  FillDevice(dc, RECT{r.right - 1, r.top + 1, r.right, r.bottom - 1}, brush);
  return 1;
}

BOOL InvertRect(HDC hdc, const RECT* rect) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr || rect == nullptr) return FALSE;
  // R2_NOT ignores the pen colour, so this brush serves just to pass the style check in
  // FillDeviceRop. Inverting the same area twice restores it.
  Brush any;
  FillDeviceRop(dc, Ordered(dc, rect->left, rect->top, rect->right, rect->bottom), &any, R2_NOT);
  return TRUE;
}

BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
  std::lock_guard<std::mutex> hold(Lock());
  Dc* dc = DcOf(hdc);
  if (dc == nullptr || rect == nullptr) return FALSE;
  // A dotted frame by XOR, so that drawing it twice takes it away.
  RECT r = Ordered(dc, rect->left, rect->top, rect->right, rect->bottom);
  for (LONG x = r.left; x < r.right; ++x)
    if ((x - r.left) % 2 == 0) {
      PlotDevice(dc, x, r.top, 0xFFFFFF, R2_XORPEN);
      // When the rectangle is one pixel high, top and bottom are the same row, and a second XOR
      // would erase the first. The test on the right edge below does the same for a width of one.
      if (r.bottom - 1 > r.top) PlotDevice(dc, x, r.bottom - 1, 0xFFFFFF, R2_XORPEN);
    }
  // Starts one row down and ends one row early, so the corners are not flipped a second time. Dots
  // fall on even distances from the top, in step with the horizontal edges.
  for (LONG y = r.top + 1; y < r.bottom - 1; ++y)
    if ((y - r.top) % 2 == 0) {
      PlotDevice(dc, r.left, y, 0xFFFFFF, R2_XORPEN);
      if (r.right - 1 > r.left) PlotDevice(dc, r.right - 1, y, 0xFFFFFF, R2_XORPEN);
    }
  return TRUE;
}

}  // extern "C"
