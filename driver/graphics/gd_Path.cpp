// Paths: GDI's stroke and fill calls as the library's ellipses, rectangles
// or general paths of lines and Bezier curves, with their line attributes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "driver/graphics/gd_Draw.h"
#include "driver/graphics/gd_Escape.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Render.h"
#include "platform/winerror.h"

namespace {

// The point and curve counts are passed to the library as a WORD, so longer runs must be split.
constexpr DWORD kMaxLinePoints = 0xFFFF;
constexpr DWORD kMaxCurves = 0xFFFF;
// A curve takes three points, so 21845 curves are 65535 points, the most whole curves whose points
// can be counted in 16 bits.
constexpr DWORD kCurvePiece = 21845;

// Any join other than round or bevel becomes 1, the mitre.
INT joinCode(ULONG j) { return j == JOIN_ROUND ? 2 : j == JOIN_BEVEL ? 3 : 1; }
INT capCode(ULONG c) { return c == ENDCAP_ROUND ? 2 : c == ENDCAP_SQUARE ? 3 : 1; }

bool unstyled(const LINEATTRS* la) { return la == nullptr || la->cstyle == 0 || la->pstyle == nullptr; }

// A closed four-point subpath of lines with axis-parallel sides.
bool isRectangle(const DrvPathCopy& p, size_t sub, size_t first) {
  if (p.counts[sub] != 4 || (p.flags[sub] & PD_BEZIERS) || !(p.flags[sub] & PD_CLOSEFIGURE)) return false;
  const POINTL* q = &p.points[first];
  return q[1].y == q[0].y && q[2].x == q[1].x && q[3].y == q[2].y && q[0].x == q[3].x;
}

// 1 ellipse, 2 rectangle, 3 general.
INT classify(PATHOBJ* po, const DrvPathCopy& p, LINEATTRS* la, XFORMOBJ* xo, INT kind) {
  const bool single = p.counts.size() == 1 && isRectangle(p, 0, 0);
  if (kind == PATH_FILL) {
    if (po->fl & PO_ELLIPSE) return 1;
    return single ? 2 : 3;
  }
  const bool cosmetic = la != nullptr && !(la->fl & LA_GEOMETRIC);
  if ((po->fl & PO_ELLIPSE) && unstyled(la) && cosmetic) return 1;
  if (single && unstyled(la) && (cosmetic || XFORMOBJ_iGetXform(xo, nullptr) == GX_IDENTITY)) return 2;
  return 3;
}

// Just a single clip rectangle qualifies; a complex clip has to go through clip_Apply.
bool clipCutsRect(CLIPOBJ* clip, const RECTL& bounds) {
  if (clip == nullptr || clip->iDComplexity != DC_RECT) return false;
  const RECTL& c = clip->rclBounds;
  return bounds.left < c.left || bounds.top < c.top || bounds.right > c.right || bounds.bottom > c.bottom;
}

// Returns 1 on success, whereas the af_ calls return 0. Cosmetic dashes are integers scaled by
// factor, geometric ones floats taken as they are.
INT setStyle(DrvAttrFilter* f, const LINEATTRS* la, DWORD factor, bool geometric) {
  if (unstyled(la)) return af_SetLineType(f, 1, 0, 0, nullptr) == 0;
  // The count travels as a BYTE, so entries past 255 are dropped.
  const ULONG n = std::min<ULONG>(la->cstyle, 255);
  std::vector<FLOAT> dashes(n);
  for (ULONG i = 0; i < n; ++i)
    dashes[i] = geometric ? la->pstyle[i].e : static_cast<FLOAT>(la->pstyle[i].l * static_cast<LONG>(factor));
  FLOAT offset = geometric ? la->elStyleState.e : static_cast<FLOAT>(la->elStyleState.l);
  if (la->fl & LA_STARTGAP) {
    // The gap comes first: the last entry moves to the front.
    std::rotate(dashes.begin(), dashes.end() - 1, dashes.end());
    offset += dashes[0];
  }
  return af_SetLineType(f, 6, offset, static_cast<BYTE>(n), dashes.data()) == 0;
}

// Needs a non-null la. The flag decides which union members are valid: float for a geometric pen,
// integer for a cosmetic one, which sets no join, cap or mitre limit.
INT setLineAttributes(DrvPDEV* pdev, const LINEATTRS* la) {
  DrvAttrFilter* f = pdev->attrFilter;
  if (la->fl & LA_GEOMETRIC) {
    if (af_SetLineJoin(f, joinCode(la->iJoin)) != 0 || af_SetLineCap(f, capCode(la->iEndCap)) != 0 ||
        af_SetMiterLimit(f, std::max(1.0f, la->eMiterLimit)) != 0 || af_SetLineWidth(f, la->elWidth.e) != 0)
      return 0;
    return setStyle(f, la, 1, true);
  }
  if (af_SetLineWidth(f, static_cast<FLOAT>(la->elWidth.l)) != 0) return 0;
  if (la->fl & LA_ALTERNATE) {
    const FLOAT dashes[2] = {1, 1};
    return af_SetLineType(f, 6, static_cast<FLOAT>(la->elStyleState.l), 2, dashes) == 0;
  }
  // Style units of the device: setting 21 in 25ths. A setting below 25
  // would make every dash empty: one unit at least.
  const DWORD factor = std::max<DWORD>(1, static_cast<DWORD>(std::max<SHORT>(0, pdev_GetSetting(pdev, 21))) / 25);
  return setStyle(f, la, factor, false);
}

// Applies x first and then a, with the translation in elements 4 and 5. The result must not share
// storage with an input, as the inputs are still read after the first elements are written.
void multiply(const FLOAT x[6], const FLOAT a[6], FLOAT r[6]) {
  r[0] = x[0] * a[0] + x[1] * a[2];
  r[1] = x[0] * a[1] + x[1] * a[3];
  r[2] = x[2] * a[0] + x[3] * a[2];
  r[3] = x[2] * a[1] + x[3] * a[3];
  r[4] = x[4] * a[0] + x[5] * a[2] + a[4];
  r[5] = x[4] * a[1] + x[5] * a[3] + a[5];
}

}  // namespace

// Gathers all pieces because classify needs the whole path before anything is drawn. Points stay
// in GDI's 28.4 fixed point, sixteenths of a pixel. A path without points still succeeds.
bool path_Copy(PATHOBJ* po, DrvPathCopy* out) {
  *out = DrvPathCopy{};
  if (po == nullptr) return false;
  PATHOBJ_vEnumStart(po);
  PATHDATA d;
  BOOL more;
  do {
    more = PATHOBJ_bEnum(po, &d);
    if (d.count == 0 && d.flags == 0) break;
    out->flags.push_back(d.flags);
    out->counts.push_back(d.count);
    for (ULONG i = 0; i < d.count; ++i) out->points.push_back(POINTL{d.pptfx[i].x, d.pptfx[i].y});
  } while (more);
  return true;
}

// The first point of a piece that begins a subpath is a move, and the rest are lines or curves; a
// piece that goes on with a subpath has no such point. Seven Bezier points at a beginning are one
// move and two curves.
INT path_Enumerate(DrvAttrFilter* f, const DrvPathCopy& p) {
  if (af_InitPath(f) != 0) return 0;
  size_t at = 0;
  for (size_t s = 0; s < p.counts.size(); ++s) {
    const POINTL* pts = p.points.data() + at;
    DWORD n = p.counts[s];
    at += n;
    if ((p.flags[s] & PD_BEGINSUBPATH) && n > 0) {
      if (af_MovePoint(f, pts) != 0) return 0;
      ++pts;
      --n;
    }
    if (p.flags[s] & PD_BEZIERS) {
      if (n % 3 != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      DWORD curves = n / 3;
      const DWORD piece = curves > kMaxCurves ? kCurvePiece : curves;
      while (curves > 0) {
        const DWORD c = std::min(curves, piece);
        if (af_AddBezierPath(f, static_cast<WORD>(c), pts) != 0) return 0;
        pts += 3 * c;
        curves -= c;
      }
    } else {
      while (n > 0) {
        const DWORD c = std::min(n, kMaxLinePoints);
        if (af_AddLinePath(f, static_cast<WORD>(c), pts) != 0) return 0;
        pts += c;
        n -= c;
      }
    }
    // A subpath may span several pieces, so it is closed just on the piece that carries its end.
    if ((p.flags[s] & PD_ENDSUBPATH) && (p.flags[s] & PD_CLOSEFIGURE) && af_ClosePath(f) != 0) return 0;
  }
  return 1;
}

BOOL path_Render(SURFOBJ* surface, PATHOBJ* po, CLIPOBJ* clip, XFORMOBJ* xo, BRUSHOBJ* strokeBrush, LINEATTRS* la,
                 BRUSHOBJ* fillBrush, POINTL* brushOrigin, DWORD mix, FLONG options, INT kind) {
  DrvPDEV* pdev = pdev_FromSurface(surface);
  if (pdev == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if ((pdev->ddiFlags & DDI_DOC_FAILED) || page_Ensure(pdev) != 0) return FALSE;
  if (iq_Flush(pdev, TRUE) != 0) return FALSE;
  DrvAttrFilter* f = pdev->attrFilter;
  DrvPathCopy p;
  if (!path_Copy(po, &p)) return FALSE;
  RECTFX b;
  PATHOBJ_vGetBounds(po, &b);
  // Turns sixteenths into whole pixels, with right and bottom one past the last pixel: 136 (8.5
  // pixels) gives 152 >> 4 = 9.
  const RECTL bounds = {b.xLeft >> 4, b.yTop >> 4, (b.xRight + 16) >> 4, (b.yBottom + 16) >> 4};
  const INT route = classify(po, p, la, xo, kind);
  // A filled rectangle that the clip rectangle cuts is drawn cut, unclipped.
  const bool cut = kind == PATH_FILL && route == 2 && clipCutsRect(clip, bounds);
  // A stamp drawn with the clip switched off leaves the clip as it is.
  if (job_StampLayer(pdev) == 0 && clip_Apply(pdev, cut ? nullptr : clip, cut ? nullptr : &bounds) != 1) return FALSE;

  // Declared out here because la points to it until the end of the function.
  LINEATTRS roundJoin;
  // Opposite corners that coincide make a rectangle of no size. A round join is set for it on a
  // copy, so the caller's attributes do not change.
  if (route == 2 && kind != PATH_FILL && p.points[1].x == p.points[3].x && p.points[1].y == p.points[3].y) {
    roundJoin = *la;
    roundJoin.iJoin = JOIN_ROUND;
    la = &roundJoin;
  }
  const DWORD rop4 = rop_MixToRop4(mix);
  if (kind != PATH_FILL) {
    if (setLineAttributes(pdev, la) != 1) return FALSE;
    if (brush_Apply(pdev, 1, brushOrigin, strokeBrush, &rop4) != 1) return FALSE;
  }
  if (kind != PATH_STROKE) {
    if (brush_Apply(pdev, 2, brushOrigin, fillBrush, &rop4) != 1) return FALSE;
    if (options != FP_ALTERNATEMODE && options != FP_WINDINGMODE) return FALSE;
    if (af_SetFillMode(f, options == FP_ALTERNATEMODE ? 1 : 2) != 0) return FALSE;
  }
  const SHORT method = static_cast<SHORT>(kind);
  if (route == 1) {
    // Bounds of 160 and 480 sixteenths give a radius of 320 / 16 / 2 = 10 pixels and a centre at
    // 20.
    const FLOAT rx = static_cast<FLOAT>(b.xRight - b.xLeft) / 16 / 2, ry = static_cast<FLOAT>(b.yBottom - b.yTop) / 16 / 2;
    if (af_SetDrawMode(f, method) != 0) return FALSE;
    if (rx > 0 && ry > 0) {
      const FLOAT v[6] = {static_cast<FLOAT>(b.xLeft) / 16 + rx, static_cast<FLOAT>(b.yTop) / 16 + ry, rx, ry, 0, 360};
      return af_DrawEllipseArc(f, v) == 0;
    }
    // An ellipse without width or height is drawn as a rectangle, whose corners are given in
    // sixteenths.
    return af_DrawRect(f, b.xLeft, b.yTop, b.xRight, b.yBottom) == 0;
  }
  if (route == 2) {
    const POINTL* q = p.points.data();
    RECTL r = {q[3].x, q[1].y, q[1].x, q[3].y};
    // The outline may run in either direction, so left and right or top and bottom can come
    // swapped.
    rect_Order(&r);
    // A single point is widened by a sixteenth of a pixel on each side so that the rectangle is
    // not empty.
    if (r.left == r.right && r.top == r.bottom) r = {r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
    if (cut) {
      const RECTL& c = clip->rclBounds;
      // The clip rectangle is in whole pixels and is shifted to sixteenths to match r.
      r.left = std::max(r.left, c.left << 4), r.top = std::max(r.top, c.top << 4);
      r.right = std::min(r.right, c.right << 4), r.bottom = std::min(r.bottom, c.bottom << 4);
      // Nothing inside the clip: nothing to draw.
      if (r.left >= r.right || r.top >= r.bottom) return TRUE;
    }
    return af_SetDrawMode(f, method) == 0 && af_DrawRect(f, r.left, r.top, r.right, r.bottom) == 0;
  }
  if (path_Enumerate(f, p) != 1) return FALSE;
  if (kind == PATH_FILL) return af_SetDrawMode(f, 2) == 0 && af_DrawPath(f) == 0;
  FLOAT saved[6];
  bool axisChanged = false;
  if (la != nullptr && (la->fl & LA_GEOMETRIC)) {
    XFORML x;
    const ULONG complexity = XFORMOBJ_iGetXform(xo, &x);
    if (complexity != GX_IDENTITY) {
      FLOAT xf[6] = {x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy};
      // For a pure scale just the two diagonal factors are used, and the other elements are set to
      // zero.
      if (complexity == GX_SCALE) xf[1] = xf[2] = xf[4] = xf[5] = 0;
      FLOAT axis[6];
      if (af_GetAxis(f, saved) != 0) return FALSE;
      multiply(xf, saved, axis);
      // The axis changes after path_Enumerate has handed over the points, and the saved one is put
      // back after drawing, so later calls find the axis they expect.
      if (af_SetAxis(f, axis) != 0) return FALSE;
      axisChanged = true;
    }
  }
  if (af_SetDrawMode(f, method) != 0 || af_DrawPath(f) != 0) return FALSE;
  return !axisChanged || af_SetAxis(f, saved) == 0;
}
