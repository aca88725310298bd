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
using StrokeAndFillPathFn = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*,
                                     ULONG, FLONG);
using TextOutFn = BOOL (*)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*,
                           ULONG);

// A 24-bpp top-down copy (blue first) of a source the blt reads, or of a
// pattern brush's tile.
struct Source {
  LONG width = 0, height = 0, stride = 0;
  std::vector<BYTE> bits;
  SURFOBJ so{};
  void Make(LONG w, LONG h) {
    width = w, height = h, stride = (w * 3 + 3) & ~3;
    bits.assign(static_cast<size_t>(stride) * static_cast<size_t>(h), 0xFF);
  }
  void Put(LONG x, LONG y, COLORREF c) {
    BYTE* p = &bits[static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x) * 3];
    p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
  }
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

// What one drawing call needs of the context, read under the lock.
struct State {
  PrinterDevice* p = nullptr;
  POINT offset{};  // logical (0, 0) in device pixels
  bool pen = false;
  Pen penOf;       // a copy: style, width, colour, extended style, dashes
  int penWidth = 1;
  COLORREF penColour = 0;
  bool brush = false;
  COLORREF brushColour = 0;
  bool pattern = false;
  Source tile;     // the pattern brush's tile, in colours
  COLORREF text = 0, background = 0xFFFFFF;
  int bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int stretchMode = BLACKONWHITE;
  int fillMode = ALTERNATE;
  UINT align = 0;
  bool clipped = false;
  std::vector<RECT> clipRects;  // device pixels, when clipped
  POINT position{};
  bool font = false;
  LOGFONTW lf{};
  LONG ascent = 0, descent = 0;
};

// Far enough to stand for the whole surface before its size is known.
constexpr RECT kAll{-(1 << 27), -(1 << 27), 1 << 27, 1 << 27};

// The context's state and its device, with the device's call lock taken;
// false (ERROR_INVALID_HANDLE, or ERROR_INVALID_PARAMETER outside a page).
bool Begin(HDC hdc, State* s, std::unique_lock<std::mutex>* calls) {
  {
    std::lock_guard<std::mutex> hold(Lock());
    Dc* dc = Live<Dc>(hdc, kDc);
    if (dc == nullptr || dc->printer == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    s->p = dc->printer;
    s->offset = ToDevice(dc, 0, 0);
    s->pen = dc->s.pen != nullptr && dc->s.pen->style != PS_NULL;
    if (s->pen) {
      const Pen& pen = *dc->s.pen;
      s->penOf.style = pen.style, s->penOf.width = pen.width, s->penOf.colour = pen.colour;
      s->penOf.extended = pen.extended, s->penOf.extStyle = pen.extStyle, s->penOf.dashes = pen.dashes;
      s->penWidth = std::max(1, pen.width), s->penColour = pen.colour;
    }
    const Brush* brush = dc->s.brush;
    s->brush = brush != nullptr && brush->style != BS_NULL;
    if (s->brush) s->brushColour = brush->colour;
    if (s->brush && brush->style == BS_PATTERN && brush->pattern != nullptr) {
      // The tile in the colours it paints (a monochrome one in the text and
      // background colours), as the driver realises it.
      s->pattern = true;
      const Bitmap* b = brush->pattern;
      s->tile.Make(b->width, b->height);
      for (LONG y = 0; y < b->height; ++y)
        for (LONG x = 0; x < b->width; ++x) s->tile.Put(x, y, BrushColourAt(dc, brush, x, y));
    }
    s->text = dc->s.text;
    s->background = dc->s.background;
    s->bkMode = dc->s.bkMode;
    s->rop2 = dc->s.rop2;
    s->stretchMode = dc->s.stretchMode;
    s->fillMode = dc->s.polyFillMode;
    s->align = dc->s.textAlign;
    s->clipped = dc->s.clipped;
    if (s->clipped) s->clipRects = ClipRectsLocked(dc, kAll);
    s->position = dc->s.position;
    bool underline = false;
    s->font = dc->s.font != nullptr && FontLogfontLocked(dc->s.font, &s->lf) &&
              FontMetricsLocked(dc, &s->ascent, &s->descent, &underline);
  }
  *calls = LockCalls(s->p);
  if (!s->p->inPage || s->p->so == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

template <typename Fn>
Fn Hooked(const PrinterDevice* p, ULONG index, FLONG hook) {
  if ((p->hooks & hook) == 0) return nullptr;
  for (ULONG i = 0; i < p->data.c; ++i)
    if (p->data.pdrvfn[i].iFunc == index) return reinterpret_cast<Fn>(reinterpret_cast<void*>(p->data.pdrvfn[i].pfn));
  return nullptr;
}

template <typename Fn>
Fn Entry(const PrinterDevice* p, ULONG index) {
  for (ULONG i = 0; i < p->data.c; ++i)
    if (p->data.pdrvfn[i].iFunc == index) return reinterpret_cast<Fn>(reinterpret_cast<void*>(p->data.pdrvfn[i].pfn));
  return nullptr;
}

// COLORREF (red low) to the device's colour index (blue low).
ULONG DeviceColour(COLORREF c) { return (c & 0xFFu) << 16 | (c & 0xFF00u) | ((c >> 16) & 0xFFu); }

// The clip the engine hands with every call: trivial without a clip, the
// clip rectangle cut to the surface, or the clip region's rectangles as
// the outline of a complex clip. The outline is the engine's while the
// object lives, so it stays where it was made.
class DrvClip {
 public:
  DrvClip() = default;
  DrvClip(const DrvClip&) = delete;
  DrvClip& operator=(const DrvClip&) = delete;
  ~DrvClip() {
    if (complex_) tavo_sim_EngForgetClip(&obj_);
  }
  // False when nothing of the surface is left to draw on.
  bool Make(const State& s) {
    const SIZEL size = s.p->so->sizlBitmap;
    obj_ = CLIPOBJ{};
    obj_.iDComplexity = DC_TRIVIAL;
    obj_.rclBounds = RECTL{0, 0, size.cx, size.cy};
    if (!s.clipped) return true;
    std::vector<RECT> rects;
    for (const RECT& r : s.clipRects) {
      const RECT c{std::max<LONG>(0, r.left), std::max<LONG>(0, r.top), std::min<LONG>(size.cx, r.right),
                   std::min<LONG>(size.cy, r.bottom)};
      if (c.right > c.left && c.bottom > c.top) rects.push_back(c);
    }
    if (rects.empty()) return false;
    obj_.iDComplexity = DC_RECT;
    RECTL b{rects[0].left, rects[0].top, rects[0].right, rects[0].bottom};
    for (const RECT& r : rects)
      b = RECTL{std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right),
                std::max(b.bottom, r.bottom)};
    obj_.rclBounds = b;
    if (rects.size() == 1) return true;
    PATHOBJ* outline = tavo_sim_EngCreatePath(0);
    if (outline == nullptr) return false;
    for (const RECT& r : rects) {
      const POINTFIX corners[4] = {{r.left * 16, r.top * 16},
                                   {r.right * 16, r.top * 16},
                                   {r.right * 16, r.bottom * 16},
                                   {r.left * 16, r.bottom * 16}};
      tavo_sim_EngPathAdd(outline, PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, corners, 4);
    }
    complex_ = tavo_sim_EngSetClipPath(&obj_, outline) != FALSE;
    EngDeletePath(outline);
    if (complex_) obj_.iDComplexity = DC_COMPLEX;
    return complex_;
  }
  // A rectangle clip narrowed further (ETO_CLIPPED); false when empty.
  bool Narrow(const RECTL& r) {
    obj_.rclBounds = RECTL{std::max(obj_.rclBounds.left, r.left), std::max(obj_.rclBounds.top, r.top),
                           std::min(obj_.rclBounds.right, r.right), std::min(obj_.rclBounds.bottom, r.bottom)};
    if (!complex_) obj_.iDComplexity = DC_RECT;
    return obj_.rclBounds.right > obj_.rclBounds.left && obj_.rclBounds.bottom > obj_.rclBounds.top;
  }
  CLIPOBJ* Get() { return &obj_; }

 private:
  CLIPOBJ obj_{};
  bool complex_ = false;
};

// A brush as the engine hands it to the driver: solid, or a pattern the
// driver realises (DrvRealizeBrush) when it first asks for it.
class DrvBrush {
 public:
  DrvBrush(const State& s, COLORREF solid, bool usePattern) {
    obj_.iSolidColor = DeviceColour(solid);
    if (usePattern && s.pattern) {
      tile_ = s.tile;
      obj_.iSolidColor = 0xFFFFFFFF;
      xlate_.flXlate = XO_TRIVIAL;
      tavo_sim_EngBrushSource(&obj_, Entry<PFN_DrvRealizeBrush>(s.p, INDEX_DrvRealizeBrush), s.p->so,
                              tile_.Surface(), nullptr, &xlate_, HS_DDI_MAX);
      realised_ = true;
    }
  }
  DrvBrush(const DrvBrush&) = delete;
  DrvBrush& operator=(const DrvBrush&) = delete;
  ~DrvBrush() {
    if (realised_) tavo_sim_EngBrushRelease(&obj_);
  }
  BRUSHOBJ* Get() { return &obj_; }

 private:
  BRUSHOBJ obj_{};
  Source tile_;
  XLATEOBJ xlate_{};
  bool realised_ = false;
};

// The pen as the driver's line attributes. Cosmetic style lengths are in
// the driver's style units, geometric ones in device pixels.
class DrvLine {
 public:
  explicit DrvLine(const State& s) {
    const Pen& pen = s.penOf;
    const DWORD style = pen.extended ? pen.extStyle & PS_STYLE_MASK : static_cast<DWORD>(pen.style);
    const bool geometric = pen.extended ? (pen.extStyle & PS_TYPE_MASK) == PS_GEOMETRIC : s.penWidth > 1;
    la_.eMiterLimit = 10;
    if (geometric) {
      la_.fl = LA_GEOMETRIC;
      la_.elWidth.e = static_cast<FLOAT>(s.penWidth);
      // CreatePen's wide pens are round at both.
      const DWORD cap = pen.extended ? pen.extStyle & PS_ENDCAP_MASK : PS_ENDCAP_ROUND;
      const DWORD join = pen.extended ? pen.extStyle & PS_JOIN_MASK : PS_JOIN_ROUND;
      la_.iEndCap = cap == PS_ENDCAP_FLAT ? ENDCAP_BUTT : cap == PS_ENDCAP_SQUARE ? ENDCAP_SQUARE : ENDCAP_ROUND;
      la_.iJoin = join == PS_JOIN_MITER ? JOIN_MITER : join == PS_JOIN_BEVEL ? JOIN_BEVEL : JOIN_ROUND;
    } else {
      la_.elWidth.l = 1;
      if (style == PS_ALTERNATE) la_.fl |= LA_ALTERNATE;
    }
    std::vector<DWORD> lengths;
    if (style == PS_USERSTYLE) {
      lengths = pen.dashes;
    } else if (geometric && pen.extended) {
      // Dashes three widths long, dots and gaps one width.
      const DWORD w = static_cast<DWORD>(s.penWidth);
      switch (style) {
        case PS_DASH: lengths = {3 * w, w}; break;
        case PS_DOT: lengths = {w, w}; break;
        case PS_DASHDOT: lengths = {3 * w, w, w, w}; break;
        case PS_DASHDOTDOT: lengths = {3 * w, w, w, w, w, w}; break;
        default: break;
      }
    } else if (!geometric) {
      switch (style) {
        case PS_DASH: lengths = {3, 1}; break;
        case PS_DOT: lengths = {1, 1}; break;
        case PS_DASHDOT: lengths = {3, 1, 1, 1}; break;
        case PS_DASHDOTDOT: lengths = {3, 1, 1, 1, 1, 1}; break;
        default: break;
      }
    }
    for (DWORD v : lengths) {
      FLOAT_LONG f{};
      if (geometric) f.e = static_cast<FLOAT>(v);
      else f.l = static_cast<LONG>(v);
      style_.push_back(f);
    }
    if (!style_.empty()) {
      la_.fl |= LA_STYLED;
      la_.cstyle = static_cast<ULONG>(style_.size());
      la_.pstyle = style_.data();
    }
  }
  DrvLine(const DrvLine&) = delete;
  DrvLine& operator=(const DrvLine&) = delete;
  LINEATTRS* Get() { return &la_; }

 private:
  LINEATTRS la_{};
  std::vector<FLOAT_LONG> style_;
};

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
  for (unsigned bit = 0; bit < 8; ++bit) {
    const unsigned pat = (bit >> 2) & 1, dst = bit & 1;
    const unsigned v = (t >> ((pat << 1) | dst)) & 1;
    rop3 |= v << bit;
  }
  return static_cast<ROP4>(rop3 | rop3 << 8);
}

FLONG FillOptions(const State& s) { return s.fillMode == WINDING ? FP_WINDINGMODE : FP_ALTERNATEMODE; }

BOOL Fill(const State& s, PATHOBJ* po, DrvClip& clip) {
  auto fill = Hooked<FillPathFn>(s.p, INDEX_DrvFillPath, HOOK_FILLPATH);
  if (fill == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  DrvBrush brush(s, s.brushColour, true);
  return fill(s.p->so, po, clip.Get(), brush.Get(), nullptr, Mix(s.rop2), FillOptions(s));
}

BOOL Stroke(const State& s, PATHOBJ* po, DrvClip& clip) {
  auto stroke = Hooked<StrokePathFn>(s.p, INDEX_DrvStrokePath, HOOK_STROKEPATH);
  if (stroke == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  DrvBrush brush(s, s.penColour, false);
  DrvLine line(s);
  XFORMOBJ identity{};
  return stroke(s.p->so, po, clip.Get(), &identity, brush.Get(), nullptr, line.Get(), Mix(s.rop2));
}

// Both in one call where the driver hooks it, else the fill, then the stroke.
BOOL StrokeAndFill(const State& s, PATHOBJ* po, DrvClip& clip) {
  auto both = Hooked<StrokeAndFillPathFn>(s.p, INDEX_DrvStrokeAndFillPath, HOOK_STROKEANDFILLPATH);
  if (both == nullptr) return Fill(s, po, clip) && Stroke(s, po, clip);
  DrvBrush pen(s, s.penColour, false);
  DrvBrush fill(s, s.brushColour, true);
  DrvLine line(s);
  XFORMOBJ identity{};
  return both(s.p->so, po, clip.Get(), &identity, pen.Get(), line.Get(), fill.Get(), nullptr, Mix(s.rop2),
              FillOptions(s));
}

PATHOBJ* PathOf(const std::vector<PathRun>& runs, FLONG flags) {
  PATHOBJ* po = tavo_sim_EngCreatePath(flags);
  if (po == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  for (const PathRun& r : runs) {
    std::vector<POINTFIX> fx;
    fx.reserve(r.points.size());
    for (const POINT& q : r.points) fx.push_back(POINTFIX{q.x, q.y});
    tavo_sim_EngPathAdd(po, r.flags, fx.data(), static_cast<ULONG>(fx.size()));
  }
  return po;
}

// Figures drawn as a shape call draws them: the fill (where the shape has
// an inside and the brush paints), then the outline with the pen.
BOOL Paint(const State& s, const std::vector<PathRun>& runs, FLONG flags, bool filled) {
  DrvClip clip;
  if (!clip.Make(s)) return TRUE;
  PATHOBJ* po = PathOf(runs, flags);
  if (po == nullptr) return FALSE;
  BOOL ok = TRUE;
  if (filled && s.brush) ok = Fill(s, po, clip);
  if (ok && s.pen) ok = Stroke(s, po, clip);
  EngDeletePath(po);
  return ok;
}

// A path of device points: one figure, closed or open.
std::vector<PathRun> RunsOf(const std::vector<POINT>& points, bool closed) {
  PathRun r;
  r.flags = PD_BEGINSUBPATH | PD_ENDSUBPATH | (closed ? PD_CLOSEFIGURE : 0);
  for (const POINT& q : points) r.points.push_back(POINT{q.x * 16, q.y * 16});
  return {r};
}

// A shape call: its figures, made from the device offset, go into the
// open path, or are painted on the page.
template <typename Build>
BOOL Draw(HDC hdc, Build build, FLONG flags, bool filled) {
  {
    std::lock_guard<std::mutex> hold(Lock());
    Dc* dc = Live<Dc>(hdc, kDc);
    if (dc != nullptr && dc->path.state == DcPath::kOpen) {
      PathAddFiguresLocked(dc, build(ToDevice(dc, 0, 0)));
      return TRUE;
    }
  }
  State s;
  std::unique_lock<std::mutex> calls;
  if (!Begin(hdc, &s, &calls)) return FALSE;
  return Paint(s, build(s.offset), flags, filled);
}

std::vector<POINT> Moved(const POINT* points, int count, POINT offset) {
  std::vector<POINT> p;
  for (int i = 0; i < count; ++i) p.push_back(POINT{points[i].x + offset.x, points[i].y + offset.y});
  return p;
}

// The ellipse in device bounds as GDI flattens it: four quarter Beziers
// from the right end, counter-clockwise on the page.
std::vector<PathRun> EllipseRuns(POINT a, POINT b) {
  const double k = 0.5522847498;
  const double cx = (a.x + b.x) / 2.0, cy = (a.y + b.y) / 2.0;
  const double rx = (b.x - a.x) / 2.0, ry = (b.y - a.y) / 2.0;
  const double pts[13][2] = {{cx + rx, cy},          {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry},
                             {cx, cy + ry},          {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry},
                             {cx - rx, cy},          {cx - rx, cy - k * ry}, {cx - k * rx, cy - ry},
                             {cx, cy - ry},          {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry},
                             {cx + rx, cy}};
  PathRun r;
  r.flags = PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE | PD_BEZIERS;
  for (const auto& q : pts) {
    const POINTFIX f = Fix(q[0], q[1]);
    r.points.push_back(POINT{f.x, f.y});
  }
  return {r};
}

// The blt itself: destination and source rectangles in device pixels and
// source pixels; src null for a pattern-only ROP.
BOOL Transfer(const State& s, RECTL dest, Source* src, RECTL from, DWORD rop) {
  DrvClip clip;
  if (!clip.Make(s)) return TRUE;
  const BYTE rop3 = static_cast<BYTE>((rop >> 16) & 0xFF);
  const ROP4 rop4 = static_cast<ROP4>(rop3 | rop3 << 8);
  DrvBrush brush(s, s.brush ? s.brushColour : 0xFFFFFF, s.brush);
  XLATEOBJ xlate{};
  xlate.flXlate = XO_TRIVIAL;  // our sources are blue first, as the device
  SURFOBJ* so = src ? src->Surface() : nullptr;
  const bool stretched = src != nullptr && (dest.right - dest.left != from.right - from.left ||
                                            dest.bottom - dest.top != from.bottom - from.top);
  if (stretched && rop == SRCCOPY) {
    if (auto stretch = Hooked<StretchBltFn>(s.p, INDEX_DrvStretchBlt, HOOK_STRETCHBLT))
      return stretch(s.p->so, so, nullptr, clip.Get(), &xlate, nullptr, nullptr, &dest, &from, nullptr,
                     static_cast<ULONG>(s.stretchMode));
  }
  if (stretched)
    return EngStretchBltROP(s.p->so, so, nullptr, clip.Get(), &xlate, nullptr, nullptr, &dest, &from, nullptr,
                            static_cast<ULONG>(s.stretchMode), brush.Get(), rop4);
  POINTL at{from.left, from.top};
  if (auto blt = Hooked<BitBltFn>(s.p, INDEX_DrvBitBlt, HOOK_BITBLT))
    return blt(s.p->so, so, nullptr, clip.Get(), so ? &xlate : nullptr, &dest, so ? &at : nullptr, nullptr,
               brush.Get(), nullptr, rop4);
  return EngBitBlt(s.p->so, so, nullptr, clip.Get(), so ? &xlate : nullptr, &dest, so ? &at : nullptr, nullptr,
                   brush.Get(), nullptr, rop4);
}

bool UsesSource(DWORD rop) { return ((rop >> 2) ^ rop) & 0x330000; }

}  // namespace

BOOL PrinterPaintFigures(HDC hdc, const std::vector<PathRun>& runs, ULONG flags, bool filled) {
  return Draw(hdc, [&runs](POINT) { return runs; }, flags, filled);
}

BOOL PrinterPaintPath(HDC hdc, const std::vector<PathRun>& runs, bool stroke, bool fill) {
  State s;
  std::unique_lock<std::mutex> calls;
  if (!Begin(hdc, &s, &calls)) return FALSE;
  DrvClip clip;
  if (!clip.Make(s)) return TRUE;
  PATHOBJ* po = PathOf(runs, 0);
  if (po == nullptr) return FALSE;
  // A null pen strokes nothing, a null brush fills nothing.
  BOOL ok = TRUE;
  if (stroke && fill && s.pen && s.brush) ok = StrokeAndFill(s, po, clip);
  else if (fill && s.brush) ok = Fill(s, po, clip);
  else if (stroke && s.pen) ok = Stroke(s, po, clip);
  EngDeletePath(po);
  return ok;
}

BOOL PrinterLineTo(HDC hdc, int x, int y) {
  POINT from{}, to{};
  {
    std::lock_guard<std::mutex> hold(Lock());
    Dc* dc = Live<Dc>(hdc, kDc);
    if (dc != nullptr && dc->path.state == DcPath::kOpen) {
      PathLineToLocked(dc, ToDevice(dc, dc->s.position.x, dc->s.position.y), ToDevice(dc, x, y));
      dc->s.position = POINT{x, y};
      return TRUE;
    }
  }
  State s;
  std::unique_lock<std::mutex> calls;
  if (!Begin(hdc, &s, &calls)) return FALSE;
  {
    std::lock_guard<std::mutex> hold(Lock());
    if (Dc* dc = Live<Dc>(hdc, kDc)) dc->s.position = POINT{x, y};
  }
  from = Device(s, s.position.x, s.position.y);
  to = Device(s, x, y);
  return Paint(s, RunsOf({from, to}, false), 0, false);
}

BOOL PrinterPolyline(HDC hdc, const POINT* points, int count) {
  if (points == nullptr || count < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Draw(hdc, [&](POINT o) { return RunsOf(Moved(points, count, o), false); }, 0, false);
}

BOOL PrinterPolygon(HDC hdc, const POINT* points, int count) {
  if (points == nullptr || count < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Draw(hdc, [&](POINT o) { return RunsOf(Moved(points, count, o), true); }, 0, true);
}

BOOL PrinterPolyPolygon(HDC hdc, const POINT* points, const INT* counts, int polygons) {
  size_t total = 0;
  bool ok = points != nullptr && counts != nullptr && polygons > 0;
  for (int i = 0; ok && i < polygons; ++i) {
    ok = counts[i] >= 2 && counts[i] <= (1 << 24);
    total += ok ? static_cast<size_t>(counts[i]) : 0;
  }
  if (!ok || total > (1u << 24)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto build = [&](POINT o) {
    std::vector<PathRun> runs;
    const POINT* at = points;
    for (int i = 0; i < polygons; ++i) {
      std::vector<PathRun> one = RunsOf(Moved(at, counts[i], o), true);
      runs.push_back(std::move(one[0]));
      at += counts[i];
    }
    return runs;
  };
  return Draw(hdc, build, 0, true);
}

BOOL PrinterRectangle(HDC hdc, int left, int top, int right, int bottom) {
  {
    std::lock_guard<std::mutex> hold(Lock());
    Dc* dc = Live<Dc>(hdc, kDc);
    if (dc != nullptr && dc->path.state == DcPath::kOpen) {
      const POINT a = ToDevice(dc, std::min(left, right), std::min(top, bottom));
      const POINT b = ToDevice(dc, std::max(left, right), std::max(top, bottom));
      PathAddFiguresLocked(dc, RunsOf({a, POINT{b.x, a.y}, b, POINT{a.x, b.y}}, true));
      return TRUE;
    }
  }
  State s;
  std::unique_lock<std::mutex> calls;
  if (!Begin(hdc, &s, &calls)) return FALSE;
  POINT a = Device(s, std::min(left, right), std::min(top, bottom));
  POINT b = Device(s, std::max(left, right), std::max(top, bottom));
  DrvClip clip;
  if (!clip.Make(s)) return TRUE;
  // The inside is a pattern blt, as GDI fills rectangles; the outline a
  // stroke along the inner edge of the pen.
  if (s.brush) {
    const LONG in = s.pen ? s.penWidth : 0;
    RECTL r{a.x + in, a.y + in, b.x - in, b.y - in};
    if (r.right > r.left && r.bottom > r.top) {
      DrvBrush brush(s, s.brushColour, true);
      auto blt = Hooked<BitBltFn>(s.p, INDEX_DrvBitBlt, HOOK_BITBLT);
      BOOL ok = blt ? blt(s.p->so, nullptr, nullptr, clip.Get(), nullptr, &r, nullptr, nullptr, brush.Get(), nullptr,
                          PatRop(s.rop2))
                    : EngBitBlt(s.p->so, nullptr, nullptr, clip.Get(), nullptr, &r, nullptr, nullptr, brush.Get(),
                                nullptr, PatRop(s.rop2));
      if (!ok) return FALSE;
    }
  }
  if (!s.pen) return TRUE;
  // The pen's centre line in pixel-centre coordinates: a one-dot pen on the
  // edge pixels, a wider one half its width inside the bounds.
  const double h = (s.penWidth - 1) / 2.0;
  const double l = a.x + h, t = a.y + h, r = b.x - 1 - h, bo = b.y - 1 - h;
  PathRun run;
  run.flags = PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE;
  for (const POINTFIX f : {Fix(l, t), Fix(r, t), Fix(r, bo), Fix(l, bo)}) run.points.push_back(POINT{f.x, f.y});
  PATHOBJ* po = PathOf({run}, 0);
  if (po == nullptr) return FALSE;
  const BOOL ok = Stroke(s, po, clip);
  EngDeletePath(po);
  return ok;
}

BOOL PrinterEllipse(HDC hdc, int left, int top, int right, int bottom) {
  auto build = [&](POINT o) {
    return EllipseRuns(POINT{std::min(left, right) + o.x, std::min(top, bottom) + o.y},
                       POINT{std::max(left, right) + o.x, std::max(top, bottom) + o.y});
  };
  return Draw(hdc, build, PO_ELLIPSE | PO_BEZIERS, true);
}

BOOL PrinterBlit(HDC hdc, int x, int y, int w, int h, HDC source, int sx, int sy, int sw, int sh, DWORD rop) {
  Source src;
  RECTL from{};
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
    if (o.x < 0 || o.y < 0 || aw == 0 || ah == 0 || o.x + aw > b->width || o.y + ah > b->height) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    src.Make(aw, ah);
    for (LONG j = 0; j < ah; ++j)
      for (LONG i = 0; i < aw; ++i) src.Put(i, j, GetPixelOf(b, o.x + i, o.y + j));
    from = RECTL{0, 0, aw, ah};
    if (sw < 0) std::swap(from.left, from.right);
    if (sh < 0) std::swap(from.top, from.bottom);
  }
  State s;
  std::unique_lock<std::mutex> calls;
  if (!Begin(hdc, &s, &calls)) return FALSE;
  POINT a = Device(s, x, y);
  RECTL dest{a.x, a.y, a.x + w, a.y + h};
  if (!UsesSource(rop)) {
    if (dest.right < dest.left) std::swap(dest.left, dest.right);
    if (dest.bottom < dest.top) std::swap(dest.top, dest.bottom);
    return Transfer(s, dest, nullptr, from, rop);
  }
  return Transfer(s, dest, &src, from, rop);
}

BOOL PrinterText(HDC hdc, int x, int y, UINT options, const RECT* rect, const WCHAR* text, UINT count,
                 const INT* dx) {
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
  DrvClip clip;
  if (!clip.Make(s)) return TRUE;
  RECTL opaque{};
  if (rect != nullptr && (options & (ETO_OPAQUE | ETO_CLIPPED)) != 0) {
    POINT a = Device(s, rect->left, rect->top), b = Device(s, rect->right, rect->bottom);
    opaque = RECTL{a.x, a.y, b.x, b.y};
    if ((options & ETO_CLIPPED) && !clip.Narrow(opaque)) return TRUE;
  }
  auto textOut = Hooked<TextOutFn>(s.p, INDEX_DrvTextOut, HOOK_TEXTOUT);
  if (textOut == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (count == 0 && !(options & ETO_OPAQUE)) return TRUE;
  FONTOBJ* fo = tavo_sim_EngCreateFont(&s.lf, 0, s.p->gi.ulLogPixelsY);
  if (fo == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The baseline point of the first glyph from the alignment.
  POINT at = Device(s, x, y);
  const UINT vertical = s.align & (TA_BASELINE | TA_BOTTOM);
  const LONG down = vertical == TA_TOP ? s.ascent : vertical == TA_BOTTOM ? -s.descent : 0;
  // Down from the reference point, square to the (turned) baseline.
  const double e = s.lf.lfEscapement / 10.0 * M_PI / 180.0;
  at.x += static_cast<LONG>(std::lround(down * std::sin(e)));
  at.y += static_cast<LONG>(std::lround(down * std::cos(e)));
  const FLONG accel = SO_FLAG_DEFAULT_PLACEMENT | SO_HORIZONTAL;
  // The caller's advances replace the font's: the string's width is theirs.
  LONG given = 0;
  for (UINT i = 0; dx != nullptr && i < count; ++i) given += dx[i];
  STROBJ* str = tavo_sim_EngCreateString(fo, text, count, POINTL{at.x, at.y}, accel, 0, 0);
  const UINT horizontal = s.align & (TA_CENTER | TA_RIGHT);
  if (str != nullptr && horizontal != TA_LEFT) {
    const LONG width = dx != nullptr ? given : str->rclBkGround.right - str->rclBkGround.left;
    tavo_sim_EngDeleteString(str);
    at.x -= horizontal == TA_CENTER ? width / 2 : width;
    str = tavo_sim_EngCreateString(fo, text, count, POINTL{at.x, at.y}, accel, 0, 0);
  }
  if (str != nullptr && dx != nullptr && str->pgp != nullptr) {
    // Along the (turned) baseline, each glyph the sum of the advances before it.
    const double c = std::cos(e), sn = std::sin(e);
    LONG along = 0;
    for (UINT i = 0; i < count; ++i) {
      str->pgp[i].ptl = POINTL{at.x + static_cast<LONG>(std::lround(along * c)),
                               at.y - static_cast<LONG>(std::lround(along * sn))};
      along += dx[i];
    }
    str->flAccel &= ~static_cast<FLONG>(SO_FLAG_DEFAULT_PLACEMENT);
    if (s.lf.lfEscapement == 0) str->rclBkGround.right = str->rclBkGround.left + given;
  }
  BOOL ok = FALSE;
  if (str != nullptr) {
    BRUSHOBJ fore{};
    fore.iSolidColor = DeviceColour(s.text);
    BRUSHOBJ back{};
    back.iSolidColor = DeviceColour(s.background);
    // An opaque background is the string's box, or the caller's rectangle.
    RECTL* opaqueRect = nullptr;
    if (rect != nullptr && (options & ETO_OPAQUE)) opaqueRect = &opaque;
    else if (s.bkMode == OPAQUE) opaqueRect = &str->rclBkGround;
    ok = textOut(s.p->so, str, fo, clip.Get(), nullptr, opaqueRect, &fore, opaqueRect ? &back : nullptr, nullptr,
                 Mix(R2_COPYPEN));
    tavo_sim_EngDeleteString(str);
  } else {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
  tavo_sim_EngDeleteFont(fo);
  return ok;
}

}  // namespace tavo::gdi
