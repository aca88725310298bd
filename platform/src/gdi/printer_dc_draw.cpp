// Drawing on a printer context as GDI hands it to the graphics driver:
// the context's state read once per call, the shape turned into the
// engine's objects (clip, path, brush, line attributes, translation, font
// and string) and played as the DDI call the driver hooked; blts the
// driver does not hook go to the engine's own drawing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gdi/printer_dc_internal.h"
#include "platform/winerror.h"

namespace tavo::gdi {

namespace {

using BitBltFn = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*,
                          POINTL*, ROP4);
using StretchBltFn = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, void*, POINTL*, RECTL*, RECTL*,
                              POINTL*, ULONG);
using FillPathFn = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, ULONG, FLONG);
using StrokePathFn = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, ULONG);
using TextOutFn = BOOL (*)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*,
                           ULONG);

// What one drawing call needs of the context, read under the lock.
struct State {
  // Set by Begin. It is used after Lock() is released, so drawing code relies on the device's call
  // lock, which the caller's unique_lock holds until it returns.
  PrinterDevice* p = nullptr;
  POINT offset{};  // logical (0, 0) in device pixels
  bool pen = false;
  int penWidth = 1;
  COLORREF penColour = 0;
  bool brush = false;
  COLORREF brushColour = 0;
  COLORREF text = 0, background = 0xFFFFFF;
  int bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int stretchMode = BLACKONWHITE;
  UINT align = 0;
  bool clipped = false;
  RECT clip{};
  POINT position{};
  bool font = false;
  LOGFONTW lf{};
  LONG ascent = 0, descent = 0;
};

// The context's state and its device, with the device's call lock taken;
// false (ERROR_INVALID_HANDLE, or ERROR_INVALID_PARAMETER outside a page).
bool Begin(HDC hdc, State* s, std::unique_lock<std::mutex>* calls) {
  {
    // This scope must close before LockCalls below. PrinterLineTo takes Lock() while it already
    // holds the call lock, so waiting for the call lock with Lock() held could deadlock the two.
    std::lock_guard<std::mutex> hold(Lock());
    Dc* dc = Live<Dc>(hdc, kDc);
    // A live memory context is refused just like a dead handle, since without a printer there is
    // no device to play the call on.
    if (dc == nullptr || dc->printer == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    s->p = dc->printer;
    // Mapping the origin alone is enough because Device() treats the mapping as a pure shift. A
    // scaling map mode would need more than this one point.
    s->offset = ToDevice(dc, 0, 0);
    s->pen = dc->s.pen != nullptr && dc->s.pen->style != PS_NULL;
    // A pen of width 0 still draws one device pixel, hence the floor of 1. Stroke and
    // PrinterRectangle count on the width never being smaller.
    if (s->pen) s->penWidth = std::max(1, dc->s.pen->width), s->penColour = dc->s.pen->colour;
    s->brush = dc->s.brush != nullptr && dc->s.brush->style != BS_NULL;
    if (s->brush) s->brushColour = dc->s.brush->colour;
    s->text = dc->s.text;
    s->background = dc->s.background;
    s->bkMode = dc->s.bkMode;
    s->rop2 = dc->s.rop2;
    s->stretchMode = dc->s.stretchMode;
    s->align = dc->s.textAlign;
    s->clipped = dc->s.clipped;
    s->clip = dc->s.clip;
    s->position = dc->s.position;
    bool underline = false;
    // True only when both the LOGFONT and the metrics could be read. PrinterText refuses to draw
    // otherwise, so ascent and descent are never used half filled.
    s->font = dc->s.font != nullptr && FontLogfontLocked(dc->s.font, &s->lf) &&
              FontMetricsLocked(dc, &s->ascent, &s->descent, &underline);
  }
  *calls = LockCalls(s->p);
  // Tested under the call lock. On this failure the caller's unique_lock already owns that lock
  // and gives it back when it goes out of scope.
  if (!s->p->inPage || s->p->so == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// Finds the driver's entry for a DDI call. Both the hook bit and a table entry are required; with
// either absent the result is null, and the caller turns to the engine (blts) or fails with
// ERROR_NOT_SUPPORTED (paths and text).
template <typename Fn>
Fn Hooked(const PrinterDevice* p, ULONG index, FLONG hook) {
  if ((p->hooks & hook) == 0) return nullptr;
  for (ULONG i = 0; i < p->data.c; ++i)
    if (p->data.pdrvfn[i].iFunc == index) return reinterpret_cast<Fn>(reinterpret_cast<void*>(p->data.pdrvfn[i].pfn));
  return nullptr;
}

// COLORREF (red low) to the device's colour index (blue low).
ULONG DeviceColour(COLORREF c) { return (c & 0xFFu) << 16 | (c & 0xFF00u) | ((c >> 16) & 0xFFu); }

// The clip the engine hands with every call: the context's clip rectangle
// cut to the surface, or a trivial one. False when nothing is left.
bool ClipOf(const State& s, CLIPOBJ* clip) {
  // The surface size bounds the clip in both cases, so the driver never gets a clip rectangle
  // reaching past the page bitmap, even if the context's clip does.
  const SIZEL size = s.p->so->sizlBitmap;
  *clip = CLIPOBJ{};
  clip->iDComplexity = DC_TRIVIAL;
  clip->rclBounds = RECTL{0, 0, size.cx, size.cy};
  if (!s.clipped) return true;
  clip->iDComplexity = DC_RECT;
  clip->rclBounds = RECTL{std::max<LONG>(0, s.clip.left), std::max<LONG>(0, s.clip.top),
                          std::min<LONG>(size.cx, s.clip.right), std::min<LONG>(size.cy, s.clip.bottom)};
  // Right and bottom are exclusive, so equal edges already mean empty. Callers answer an empty
  // clip with TRUE: drawing nothing is a success, not an error.
  return clip->rclBounds.right > clip->rclBounds.left && clip->rclBounds.bottom > clip->rclBounds.top;
}

// Only a shift: lengths such as the pen width or a blt's size are taken as device pixels
// unchanged.
POINT Device(const State& s, LONG x, LONG y) { return POINT{x + s.offset.x, y + s.offset.y}; }

POINTFIX Fix(double x, double y) {
  return POINTFIX{static_cast<FIX>(std::lround(x * 16)), static_cast<FIX>(std::lround(y * 16))};
}

// ROP2 as the mix of path calls and as the ROP4 of a pattern blt.
ULONG Mix(int rop2) { return static_cast<ULONG>(rop2 | rop2 << 8); }
ROP4 PatRop(int rop2) {
  // R2 code n over (pen, destination) to the ROP3 over (pattern, destination).
  const unsigned t = static_cast<unsigned>(rop2 - 1) & 0xF;
  unsigned rop3 = 0;
  // Each ROP3 bit is the result for one pattern, source, destination combination (weights 4, 2,
  // 1). The source bit is ignored, so each ROP2 result appears twice. R2_COPYPEN is 13, so t is
  // binary 1100: bits 4 to 7 get 1, the rest 0, giving 0xF0, the ROP3 of PATCOPY.
  for (unsigned bit = 0; bit < 8; ++bit) {
    const unsigned pat = (bit >> 2) & 1, dst = bit & 1;
    const unsigned v = (t >> ((pat << 1) | dst)) & 1;
    rop3 |= v << bit;
  }
  // The same ROP3 in both bytes makes foreground and background alike, so no mask is needed: 0xF0
  // becomes 0xF0F0.
  return static_cast<ROP4>(rop3 | rop3 << 8);
}

// Paints the inside of a path with the context's brush colour. Unlike the blts this has no engine
// fallback, so a driver without DrvFillPath makes the call fail.
BOOL Fill(const State& s, PATHOBJ* po, const CLIPOBJ& clipIn) {
  auto fill = Hooked<FillPathFn>(s.p, INDEX_DrvFillPath, HOOK_FILLPATH);
  if (fill == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // The driver takes a writable CLIPOBJ. A copy keeps whatever it does to it from reaching the
  // stroke that follows with the same clip.
  CLIPOBJ clip = clipIn;
  BRUSHOBJ brush{};
  brush.iSolidColor = DeviceColour(s.brushColour);
  // Alternate mode is even-odd: an area that a self-crossing polygon encloses twice stays
  // unpainted. Mix puts the ROP2 in both bytes, so R2_COPYPEN (13) is passed as 0x0D0D.
  return fill(s.p->so, po, &clip, &brush, nullptr, Mix(s.rop2), FP_ALTERNATEMODE);
}

// Outlines a path with the pen colour, and like Fill fails when the driver does not hook the call.
BOOL Stroke(const State& s, PATHOBJ* po, const CLIPOBJ& clipIn) {
  auto stroke = Hooked<StrokePathFn>(s.p, INDEX_DrvStrokePath, HOOK_STROKEPATH);
  if (stroke == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  CLIPOBJ clip = clipIn;
  BRUSHOBJ brush{};
  brush.iSolidColor = DeviceColour(s.penColour);
  LINEATTRS la{};
  // elWidth is a union whose valid member depends on LA_GEOMETRIC: a float width for geometric
  // lines, an integer for cosmetic ones. The flag and the member written must therefore change
  // together.
  if (s.penWidth > 1) {
    la.fl = LA_GEOMETRIC;
    la.iJoin = JOIN_ROUND;
    la.iEndCap = ENDCAP_ROUND;
    la.elWidth.e = static_cast<FLOAT>(s.penWidth);
    la.eMiterLimit = 10;
  } else {
    la.elWidth.l = 1;
  }
  // The points and the pen width are already in device units, so nothing is left for a transform
  // to do.
  XFORMOBJ identity{};
  return stroke(s.p->so, po, &clip, &identity, &brush, nullptr, &la, Mix(s.rop2));
}

// A path of device points: one figure, closed or open.
PATHOBJ* PathOf(const std::vector<POINT>& points, bool closed) {
  std::vector<POINTFIX> fx;
  for (const POINT& q : points) fx.push_back(Fix(q.x, q.y));
  PATHOBJ* po = tavo_sim_EngCreatePath(0);
  if (po == nullptr) return nullptr;
  // The whole figure goes in as one record, hence both the begin and end flags. PD_CLOSEFIGURE
  // adds the edge from the last point back to the first, so callers do not repeat the first point.
  tavo_sim_EngPathAdd(po, PD_BEGINSUBPATH | PD_ENDSUBPATH | (closed ? PD_CLOSEFIGURE : 0), fx.data(),
                      static_cast<ULONG>(fx.size()));
  return po;
}

// Common end of the line, polyline and polygon calls: it builds the path, plays it and frees it.
// With neither a brush to fill nor a pen to stroke it succeeds without calling the driver.
BOOL Shape(const State& s, const std::vector<POINT>& points, bool closed, bool filled) {
  CLIPOBJ clip;
  if (!ClipOf(s, &clip)) return TRUE;
  PATHOBJ* po = PathOf(points, closed);
  if (po == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  BOOL ok = TRUE;
  // Fill comes before stroke so that the outline lies on top of the filled edge. A failed fill
  // skips the stroke, which keeps the driver's last error for the caller.
  if (filled && s.brush) ok = Fill(s, po, clip);
  if (ok && s.pen) ok = Stroke(s, po, clip);
  EngDeletePath(po);
  return ok;
}

// A 24-bpp top-down copy (blue first) of a source the blt reads.
struct Source {
  LONG width = 0, height = 0, stride = 0;
  std::vector<BYTE> bits;
  SURFOBJ so{};
  void Make(LONG w, LONG h) {
    // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and gets a stride
    // of 16.
    width = w, height = h, stride = (w * 3 + 3) & ~3;
    bits.assign(static_cast<size_t>(stride) * static_cast<size_t>(h), 0xFF);
  }
  void Put(LONG x, LONG y, COLORREF c) {
    BYTE* p = &bits[static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x) * 3];
    p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
  }
  // The surface borrows `bits` and lives inside this object, so it is valid only while the Source
  // exists and until Make is called again.
  SURFOBJ* Surface() {
    so = SURFOBJ{};
    so.sizlBitmap = SIZEL{width, height};
    so.pvBits = so.pvScan0 = bits.data();
    so.lDelta = stride;
    so.cjBits = static_cast<ULONG>(bits.size());
    so.iBitmapFormat = BMF_24BPP;
    so.iType = STYPE_BITMAP;
    so.fjBitmap = BMF_TOPDOWN;
    return &so;
  }
};

// The blt itself: destination and source rectangles in device pixels and
// source pixels; src null for a pattern-only ROP.
BOOL Transfer(const State& s, RECTL dest, Source* src, RECTL from, DWORD rop) {
  CLIPOBJ clip;
  if (!ClipOf(s, &clip)) return TRUE;
  // The ROP3 code sits in bits 16 to 23 of the Win32 code: SRCCOPY, 0x00CC0020, yields 0xCC and so
  // the ROP4 0xCCCC.
  const BYTE rop3 = static_cast<BYTE>((rop >> 16) & 0xFF);
  const ROP4 rop4 = static_cast<ROP4>(rop3 | rop3 << 8);
  BRUSHOBJ brush{};
  brush.iSolidColor = s.brush ? DeviceColour(s.brushColour) : 0xFFFFFF;
  XLATEOBJ xlate{};
  xlate.flXlate = XO_TRIVIAL;  // our sources are blue first, as the device
  SURFOBJ* so = src ? src->Surface() : nullptr;
  // The extents are compared with their signs. A source 100 wide but mirrored has an extent of
  // -100 and differs from a destination of +100, so it takes the stretching road although the
  // sizes match.
  const bool stretched = src != nullptr && (dest.right - dest.left != from.right - from.left ||
                                            dest.bottom - dest.top != from.bottom - from.top);
  // DrvStretchBlt has no ROP parameter, so it can only serve a plain copy. Other codes go to
  // EngStretchBltROP, which takes the ROP4 and the brush.
  if (stretched && rop == SRCCOPY) {
    if (auto stretch = Hooked<StretchBltFn>(s.p, INDEX_DrvStretchBlt, HOOK_STRETCHBLT))
      return stretch(s.p->so, so, nullptr, &clip, &xlate, nullptr, nullptr, &dest, &from, nullptr,
                     static_cast<ULONG>(s.stretchMode));
  }
  if (stretched)
    return EngStretchBltROP(s.p->so, so, nullptr, &clip, &xlate, nullptr, nullptr, &dest, &from, nullptr,
                            static_cast<ULONG>(s.stretchMode), &brush, rop4);
  // Unstretched, the source needs only its starting point; the destination rectangle gives the
  // size.
  POINTL at{from.left, from.top};
  if (auto blt = Hooked<BitBltFn>(s.p, INDEX_DrvBitBlt, HOOK_BITBLT))
    return blt(s.p->so, so, nullptr, &clip, so ? &xlate : nullptr, &dest, so ? &at : nullptr, nullptr, &brush,
               nullptr, rop4);
  return EngBitBlt(s.p->so, so, nullptr, &clip, so ? &xlate : nullptr, &dest, so ? &at : nullptr, nullptr, &brush,
                   nullptr, rop4);
}

// A ROP3 ignores the source when its bits for source 0 (0, 1, 4, 5) equal those for source 1 (2,
// 3, 6, 7). The shift lines the pairs up and the mask keeps one of each. SRCCOPY (0xCC) leaves
// 0x33, so it reads the source; PATCOPY (0xF0) leaves 0.
bool UsesSource(DWORD rop) { return ((rop >> 2) ^ rop) & 0x330000; }

}  // namespace

BOOL PrinterLineTo(HDC hdc, int x, int y) {
  State s;
  std::unique_lock<std::mutex> calls;
  if (!Begin(hdc, &s, &calls)) return FALSE;
  {
    std::lock_guard<std::mutex> hold(Lock());
    // The handle is looked up again because Lock() was released after Begin read the state. The
    // line still starts at the old position, which `s` holds as a copy.
    if (Dc* dc = Live<Dc>(hdc, kDc)) dc->s.position = POINT{x, y};
  }
  return Shape(s, {Device(s, s.position.x, s.position.y), Device(s, x, y)}, false, false);
}

// Works from its own points alone: the context's current position is neither used nor moved.
BOOL PrinterPolyline(HDC hdc, const POINT* points, int count) {
  if (points == nullptr || count < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  State s;
  std::unique_lock<std::mutex> calls;
  if (!Begin(hdc, &s, &calls)) return FALSE;
  std::vector<POINT> p;
  for (int i = 0; i < count; ++i) p.push_back(Device(s, points[i].x, points[i].y));
  return Shape(s, p, false, false);
}

// Differs from the polyline in being closed and filled; two points are accepted as well.
BOOL PrinterPolygon(HDC hdc, const POINT* points, int count) {
  if (points == nullptr || count < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  State s;
  std::unique_lock<std::mutex> calls;
  if (!Begin(hdc, &s, &calls)) return FALSE;
  std::vector<POINT> p;
  for (int i = 0; i < count; ++i) p.push_back(Device(s, points[i].x, points[i].y));
  return Shape(s, p, true, true);
}

BOOL PrinterRectangle(HDC hdc, int left, int top, int right, int bottom) {
  State s;
  std::unique_lock<std::mutex> calls;
  if (!Begin(hdc, &s, &calls)) return FALSE;
  // Sorted corners let the inset arithmetic below assume that a is the top left and b the
  // exclusive bottom right.
  POINT a = Device(s, std::min(left, right), std::min(top, bottom));
  POINT b = Device(s, std::max(left, right), std::max(top, bottom));
  // The inside is a pattern blt, as GDI fills rectangles; the outline a
  // stroke along the inner edge of the pen.
  if (s.brush) {
    // The fill stops where the pen's band begins. For a rectangle from 0 to 100 with a pen of 3,
    // the fill covers pixels 3 to 96 and the outline, centred on 1 and 98, covers 0 to 2 and 97 to
    // 99.
    const LONG in = s.pen ? s.penWidth : 0;
    RECTL r{a.x + in, a.y + in, b.x - in, b.y - in};
    // When the pen's bands leave no inside, only the fill is skipped; the outline is still drawn.
    if (r.right > r.left && r.bottom > r.top) {
      CLIPOBJ clip;
      if (!ClipOf(s, &clip)) return TRUE;
      BRUSHOBJ brush{};
      brush.iSolidColor = DeviceColour(s.brushColour);
      auto blt = Hooked<BitBltFn>(s.p, INDEX_DrvBitBlt, HOOK_BITBLT);
      BOOL ok = blt ? blt(s.p->so, nullptr, nullptr, &clip, nullptr, &r, nullptr, nullptr, &brush, nullptr,
                          PatRop(s.rop2))
                    : EngBitBlt(s.p->so, nullptr, nullptr, &clip, nullptr, &r, nullptr, nullptr, &brush, nullptr,
                                PatRop(s.rop2));
      if (!ok) return FALSE;
    }
  }
  if (!s.pen) return TRUE;
  CLIPOBJ clip;
  if (!ClipOf(s, &clip)) return TRUE;
  // The pen's centre line in pixel-centre coordinates: a one-dot pen on the
  // edge pixels, a wider one half its width inside the bounds.
  const double h = (s.penWidth - 1) / 2.0;
  const double l = a.x + h, t = a.y + h, r = b.x - 1 - h, bo = b.y - 1 - h;
  POINTFIX fx[4] = {Fix(l, t), Fix(r, t), Fix(r, bo), Fix(l, bo)};
  PATHOBJ* po = tavo_sim_EngCreatePath(0);
  if (po == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  tavo_sim_EngPathAdd(po, PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, fx, 4);
  const BOOL ok = Stroke(s, po, clip);
  EngDeletePath(po);
  return ok;
}

BOOL PrinterEllipse(HDC hdc, int left, int top, int right, int bottom) {
  State s;
  std::unique_lock<std::mutex> calls;
  if (!Begin(hdc, &s, &calls)) return FALSE;
  CLIPOBJ clip;
  // Tested before the path is created, so this early return has nothing to free.
  if (!ClipOf(s, &clip)) return TRUE;
  POINT a = Device(s, std::min(left, right), std::min(top, bottom));
  POINT b = Device(s, std::max(left, right), std::max(top, bottom));
  // Four quarter Beziers, flagged as an ellipse, as GDI flattens it.
  const double k = 0.5522847498;
  const double cx = (a.x + b.x) / 2.0, cy = (a.y + b.y) / 2.0;
  const double rx = (b.x - a.x) / 2.0, ry = (b.y - a.y) / 2.0;
  // One start point and three more per quarter make 13. The curve runs from the rightmost point
  // through the bottom, left and top back to the start; k places the control points so that each
  // Bezier closely follows a quarter ellipse.
  const double pts[13][2] = {{cx + rx, cy},          {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry},
                             {cx, cy + ry},          {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry},
                             {cx - rx, cy},          {cx - rx, cy - k * ry}, {cx - k * rx, cy - ry},
                             {cx, cy - ry},          {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry},
                             {cx + rx, cy}};
  POINTFIX fx[13];
  for (int i = 0; i < 13; ++i) fx[i] = Fix(pts[i][0], pts[i][1]);
  PATHOBJ* po = tavo_sim_EngCreatePath(PO_ELLIPSE | PO_BEZIERS);
  if (po == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  tavo_sim_EngPathAdd(po, PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE | PD_BEZIERS, fx, 13);
  BOOL ok = TRUE;
  if (s.brush) ok = Fill(s, po, clip);
  if (ok && s.pen) ok = Stroke(s, po, clip);
  EngDeletePath(po);
  return ok;
}

BOOL PrinterBlit(HDC hdc, int x, int y, int w, int h, HDC source, int sx, int sy, int sw, int sh, DWORD rop) {
  Source src;
  RECTL from{};
  // This block must end before Begin, which takes the same non-recursive mutex. Copying the pixels
  // also means the driver runs later without needing the source context or its bitmap. For a
  // pattern-only ROP the source handle is not looked at.
  if (UsesSource(rop)) {
    // The source is read first: a memory context's bitmap, by colour.
    std::lock_guard<std::mutex> hold(Lock());
    Dc* sdc = source != nullptr ? Live<Dc>(source, kDc) : nullptr;
    if (sdc == nullptr || sdc->s.bitmap == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    POINT o = ToDevice(sdc, sx, sy);
    const LONG aw = std::abs(sw), ah = std::abs(sh);
    const Bitmap* b = sdc->s.bitmap;
    // The whole rectangle must lie inside the bitmap; a part outside is refused rather than padded
    // or cut. Zero sizes are refused here too.
    if (o.x < 0 || o.y < 0 || aw == 0 || ah == 0 || o.x + aw > b->width || o.y + ah > b->height) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    src.Make(aw, ah);
    for (LONG j = 0; j < ah; ++j)
      for (LONG i = 0; i < aw; ++i) src.Put(i, j, GetPixelOf(b, o.x + i, o.y + j));
    from = RECTL{0, 0, aw, ah};
    // Reversed edges carry the mirroring: a width of -100 gives left 100 and right 0, which
    // Transfer sees as a negative extent.
    if (sw < 0) std::swap(from.left, from.right);
    if (sh < 0) std::swap(from.top, from.bottom);
  }
  State s;
  std::unique_lock<std::mutex> calls;
  if (!Begin(hdc, &s, &calls)) return FALSE;
  POINT a = Device(s, x, y);
  RECTL dest{a.x, a.y, a.x + w, a.y + h};
  if (!UsesSource(rop)) {
    // A solid pattern has no direction, so a negative size only means the rectangle extends the
    // other way: x 10 with w -4 becomes 6 to 10. Source blts keep the reversed edges, since there
    // they mean mirroring.
    if (dest.right < dest.left) std::swap(dest.left, dest.right);
    if (dest.bottom < dest.top) std::swap(dest.top, dest.bottom);
    return Transfer(s, dest, nullptr, from, rop);
  }
  return Transfer(s, dest, &src, from, rop);
}

BOOL PrinterText(HDC hdc, int x, int y, UINT options, const RECT* rect, const WCHAR* text, UINT count,
                 const INT*) {
  if (count > 0 && text == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  State s;
  std::unique_lock<std::mutex> calls;
  if (!Begin(hdc, &s, &calls)) return FALSE;
  if (!s.font) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Turned text is placed from its start only.
  if (s.lf.lfEscapement != 0 && (s.align & (TA_CENTER | TA_RIGHT)) != TA_LEFT) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  CLIPOBJ clip;
  if (!ClipOf(s, &clip)) return TRUE;
  RECTL opaque{};
  // The rectangle counts only when a flag asks for it; otherwise it is ignored and `opaque` stays
  // unused.
  if (rect != nullptr && (options & (ETO_OPAQUE | ETO_CLIPPED)) != 0) {
    POINT a = Device(s, rect->left, rect->top), b = Device(s, rect->right, rect->bottom);
    opaque = RECTL{a.x, a.y, b.x, b.y};
    if (options & ETO_CLIPPED) {
      clip.iDComplexity = DC_RECT;
      clip.rclBounds = RECTL{std::max(clip.rclBounds.left, opaque.left), std::max(clip.rclBounds.top, opaque.top),
                             std::min(clip.rclBounds.right, opaque.right),
                             std::min(clip.rclBounds.bottom, opaque.bottom)};
      if (clip.rclBounds.right <= clip.rclBounds.left || clip.rclBounds.bottom <= clip.rclBounds.top) return TRUE;
    }
  }
  auto textOut = Hooked<TextOutFn>(s.p, INDEX_DrvTextOut, HOOK_TEXTOUT);
  if (textOut == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // An empty string normally draws nothing, but with ETO_OPAQUE the call goes on because the
  // background may still have to be painted.
  if (count == 0 && !(options & ETO_OPAQUE)) return TRUE;
  // Made for this call at the device's vertical resolution. Every path from here on must reach
  // EngDeleteFont at the end, so do not add early returns below.
  FONTOBJ* fo = tavo_sim_EngCreateFont(&s.lf, 0, s.p->gi.ulLogPixelsY);
  if (fo == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The baseline point of the first glyph from the alignment.
  POINT at = Device(s, x, y);
  // TA_BASELINE contains the TA_BOTTOM bit, so the masked value has to be compared as a whole, not
  // tested bit by bit.
  const UINT vertical = s.align & (TA_BASELINE | TA_BOTTOM);
  // Device y grows downwards. With ascent 80, descent 20 and y 100, unturned text has its baseline
  // at 180 for TA_TOP, at 80 for TA_BOTTOM and at 100 for TA_BASELINE.
  const LONG down = vertical == TA_TOP ? s.ascent : vertical == TA_BOTTOM ? -s.descent : 0;
  // Down from the reference point, square to the (turned) baseline.
  const double e = s.lf.lfEscapement / 10.0 * M_PI / 180.0;
  // The escapement is in tenths of a degree, counterclockwise. At 900 the text runs upwards and
  // its "down" points right, so an ascent of 80 moves x by 80 and leaves y alone.
  at.x += static_cast<LONG>(std::lround(down * std::sin(e)));
  at.y += static_cast<LONG>(std::lround(down * std::cos(e)));
  const FLONG accel = SO_FLAG_DEFAULT_PLACEMENT | SO_HORIZONTAL;
  STROBJ* str = tavo_sim_EngCreateString(fo, text, count, POINTL{at.x, at.y}, accel, 0, 0);
  const UINT horizontal = s.align & (TA_CENTER | TA_RIGHT);
  if (str != nullptr && horizontal != TA_LEFT) {
    // The box's width equals the text's extent only when the baseline is level, which is why
    // turned text with these alignments was refused earlier.
    const LONG width = str->rclBkGround.right - str->rclBkGround.left;
    // The start point is given when a string is created, so the first one serves only for
    // measuring and a second is made at the shifted start. Should that fail, the null is caught
    // below.
    tavo_sim_EngDeleteString(str);
    at.x -= horizontal == TA_CENTER ? width / 2 : width;
    str = tavo_sim_EngCreateString(fo, text, count, POINTL{at.x, at.y}, accel, 0, 0);
  }
  BOOL ok = FALSE;
  if (str != nullptr) {
    BRUSHOBJ fore{};
    fore.iSolidColor = DeviceColour(s.text);
    BRUSHOBJ back{};
    back.iSolidColor = DeviceColour(s.background);
    // An opaque background is the string's box, or the caller's rectangle.
    RECTL* opaqueRect = nullptr;
    // The caller's rectangle wins over the string's own box, and it is painted even when the
    // background mode is transparent.
    if (rect != nullptr && (options & ETO_OPAQUE)) opaqueRect = &opaque;
    else if (s.bkMode == OPAQUE) opaqueRect = &str->rclBkGround;
    // Text is put down with R2_COPYPEN whatever ROP2 the context has set.
    ok = textOut(s.p->so, str, fo, &clip, nullptr, opaqueRect, &fore, opaqueRect ? &back : nullptr, nullptr,
                 Mix(R2_COPYPEN));
    // Freed only after the driver returns, since opaqueRect may point into the string.
    tavo_sim_EngDeleteString(str);
  } else {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
  tavo_sim_EngDeleteFont(fo);
  return ok;
}

}  // namespace tavo::gdi
