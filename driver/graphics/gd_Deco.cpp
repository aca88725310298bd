// Page decorations and application images, drawn through the attribute
// filter in the device sheet's coordinates.
#include "driver/graphics/gd_Deco.h"

#include <cstring>
#include <utility>

#include "driver/graphics/gd_Escape.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Render.h"
#include "driver/graphics/gd_Store.h"

namespace {

// Matrices are a, b, c, d, tx, ty applied to row vectors: x' = x * a + y * c + tx.
constexpr FLOAT kIdentity[6] = {1, 0, 0, 1, 0, 0};

// A setup without a resolution counts as 600 dpi, which also keeps zero out of the divisors.
WORD dpiOr600(WORD dpi) { return dpi == 0 ? 600 : dpi; }

void portraitToLandscape(DrvPaperGeometry& g) {
  std::swap(g.width, g.height);
  std::swap(g.printableWidth, g.printableHeight);
  std::swap(g.offsetX, g.offsetY);
}

// The device paper as a one-up page.
DrvPageSetup oneUp(const DrvPageSetup& from) {
  // Works on a copy, so the PDEV's own setup keeps its N-up, zoom and rotation values.
  DrvPageSetup s = from;
  s.page = s.device;
  s.rotate180 = 0;
  s.zoomOn = 0;
  s.zoomPercent = 100;
  s.fitToPaper = 0;
  s.perSheet = 1;
  s.columns = s.rows = 1;
  s.rotated = 0;
  s.page.marginLeft = s.page.marginRight = s.page.offsetX;
  s.page.marginTop = s.page.marginBottom = s.page.offsetY;
  return s;
}

// Appends n: the result applies m first and n second. The product goes through r because m is
// still being read while it is computed.
void then(FLOAT m[6], const FLOAT n[6]) {
  const FLOAT r[6] = {
      m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3], m[2] * n[0] + m[3] * n[2],
      m[2] * n[1] + m[3] * n[3], m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5],
  };
  std::memcpy(m, r, sizeof r);
}

void rotate180About(FLOAT m[6], const DrvPageSetup& s) {
  // A half turn about the middle of the device paper: x becomes width - x and y becomes height -
  // y, in dots.
  const FLOAT half[6] = {-1, 0, 0, -1, s.device.width * dpiOr600(s.dpiX) / 254.0f,
                         s.device.height * dpiOr600(s.dpiY) / 254.0f};
  then(m, half);
}

bool rotate180Applies(BYTE rotate180, bool landscape) {
  // 1 turns landscape pages only, 2 portrait pages only, 3 both; other values turn nothing.
  return (rotate180 == 1 && landscape) || (rotate180 == 2 && !landscape) || rotate180 == 3;
}

// Dots to tenths of a millimetre, truncated: 100 dots at 600 dpi give 42.
SHORT tenths(LONG dots, WORD dpi) { return static_cast<SHORT>(dots * 254 / dpiOr600(dpi)); }

// A page with the printable offsets moved by (dx, dy) dots.
DrvPageSetup shifted(const DrvPageSetup& base, LONG dx, LONG dy, bool landscape) {
  DrvPageSetup s = oneUp(base);
  s.landscape = s.pageLandscape = s.sheetLandscape = landscape;
  // The swap comes before the shift is added; afterwards it would exchange the two shifts as well.
  if (landscape) portraitToLandscape(s.page);
  if (!landscape) {
    // For dx = 300 and dy = 600 at 600 dpi the shifts are 127 and 254 tenths. Portrait moves
    // offsetX by +127 and offsetY by -254; landscape moves offsetX by +254 and offsetY by +127.
    s.page.offsetX = static_cast<SHORT>(s.page.offsetX + tenths(dx, s.dpiX));
    s.page.offsetY = static_cast<SHORT>(s.page.offsetY - tenths(dy, s.dpiY));
  } else {
    s.page.offsetX = static_cast<SHORT>(s.page.offsetX + tenths(dy, s.dpiX));
    s.page.offsetY = static_cast<SHORT>(s.page.offsetY + tenths(dx, s.dpiY));
  }
  return s;
}

// Every decoration: the comparison off and the clip reset around it, the
// identity axis after it.
struct Drawing {
  // The constructor cannot return a result, so r holds that of af_InitClip and the user has to
  // test it. The destructor restores the state on each way out, early returns included.
  explicit Drawing(DrvAttrFilter* f) : f(f), saved(af_SetCacheEnabled(f, 0)) { r = af_InitClip(f); }
  ~Drawing() {
    // The axis goes back while the comparison is still off; the cache is reset last, after its
    // former setting is restored.
    af_SetAxis(f, kIdentity);
    af_SetCacheEnabled(f, saved);
    af_ResetCache(f);
  }
  DrvAttrFilter* f;
  DWORD saved;
  INT r;
};

INT lineSetup(DrvPDEV* pdev, const DecoLine& l, bool dashed) {
  DrvAttrFilter* f = pdev->attrFilter;
  const BYTE black[3] = {0, 0, 0};
  // Joined with | rather than ||, so the remaining attributes are still sent after a failure and
  // any nonzero result turns into -1.
  INT r = af_SetLineWidth(f, static_cast<FLOAT>(l.width)) | af_SetLineCap(f, 2) | af_SetLineJoin(f, 2);
  if (dashed) {
    const LONG res = pdev_Dpi(pdev);
    // Lengths for 600 dpi scaled to the device: 40 and 10 dots there, 20 and 5 at 300 dpi.
    const LONG dashes[2] = {res * 40 / 600, res * 10 / 600};
    r |= af_SetLineTypeInt(f, 6, 0, 2, dashes);
  } else {
    r |= af_SetLineType(f, 1, 0, 0, nullptr);
  }
  r |= af_SetDrawMode(f, 1) | af_SetRopMode(f, 2, 13) | af_SetSolidColor(f, 0, 4, black);
  return r != 0 ? -1 : 0;
}

}  // namespace

// At 600 dpi a quarter point is 2.08 dots, giving wx = wy = 2, a width of 2 and insets of 1. The
// inset is half the line rounded up, so a width of 3 gives 2. Below 288 dpi wx and wy truncate to
// 0.
DecoLine deco_LineMetrics(WORD dpiX, WORD dpiY) {
  DecoLine l{};
  l.wx = static_cast<LONG>(dpiOr600(dpiX) * 0.25 / 72);
  l.wy = static_cast<LONG>(dpiOr600(dpiY) * 0.25 / 72);
  l.width = (l.wx + l.wy + 1) / 2;
  l.insetX = static_cast<LONG>((l.wx + 1.999) / 2);
  l.insetY = static_cast<LONG>((l.wy + 1.999) / 2);
  return l;
}

// dx and dy are in dots. The low bit of the side number tells imp_PageMatrix front from back.
INT deco_MarkMatrix(DrvPDEV* pdev, FLOAT m[6], LONG dx, LONG dy, INT landscape) {
  const DrvPageSetup s = shifted(pdev->pageSetup, dx, dy, landscape != 0);
  return imp_PageMatrix(pdev, m, &s, 0, pdev->sheet.side & 1);
}

// Takes out binding, shift, margins, cell alignment and landscape. deco_DrawFrames gets its cells
// from the unchanged page setup, so this axis brings in none of them.
INT deco_FrameMatrix(DrvPDEV* pdev, FLOAT m[6]) {
  DrvPageSetup s = oneUp(pdev->pageSetup);
  s.page.marginLeft = s.page.marginRight = s.page.marginTop = s.page.marginBottom = 0;
  s.bindEdge = 0;
  s.bindFront = s.bindBack = 0;
  s.shift = 0;
  s.shiftX = s.shiftY = 0;
  s.cellAlign = 0;
  s.order = 0;
  s.landscape = s.pageLandscape = s.sheetLandscape = 0;
  return imp_PageMatrix(pdev, m, &s, 0, pdev->sheet.side & 1);
}

// Returns 1 for landscape. A rotated layout takes the opposite of the page's orientation, a one-up
// page that of the job, other N-up layouts that of the page. A booklet inverts the outcome: an
// unrotated landscape page gives 0.
INT deco_OriginOrientation(DrvPDEV* pdev) {
  const DrvPageSetup& s = pdev->pageSetup;
  const bool booklet = pdev->layout.booklet != 0;
  const bool a = booklet ? s.pageLandscape != 0 : s.landscape != 0;
  const bool b = s.rotated ? s.pageLandscape == 0 : s.perSheet == 1 ? a : s.pageLandscape != 0;
  return booklet ? !b : b;
}

INT deco_OriginMatrix(DrvPDEV* pdev, FLOAT m[6], LONG x, LONG y, INT orientation) {
  DrvPageSetup s = shifted(pdev->pageSetup, x, y, orientation != 0);
  s.bindEdge = 0;
  s.shift = 0;
  s.cellAlign = 0;
  s.order = 0;
  if (imp_PageMatrix(pdev, m, &s, 0, pdev->sheet.side & 1) != 0) return -1;
  const DrvPageSetup& p = pdev->pageSetup;
  // Booklets turn when the orientation is portrait; other layouts turn only one-up and as
  // rotate180 asks. Two half turns about the same centre cancel, so a portrait booklet with
  // setting 322 at 1 ends up unturned.
  if (pdev->layout.booklet ? orientation == 0 : p.perSheet == 1 && rotate180Applies(p.rotate180, orientation != 0))
    rotate180About(m, p);
  // A booklet bound on the right turns once more.
  if (pdev->layout.booklet && pdev_GetSettingLong(pdev, 322) == 1) rotate180About(m, p);
  return 0;
}

INT deco_DrawLine(DrvPDEV* pdev, LONG x0, LONG y0, LONG x1, LONG y1) {
  DrvAttrFilter* f = pdev->attrFilter;
  // Path points are in sixteenths of a dot, so dot 10 is passed as 160.
  const POINTL from = {x0 * 16, y0 * 16}, to = {x1 * 16, y1 * 16};
  if (af_MovePoint(f, &from) != 0 || af_AddLinePath(f, 1, &to) != 0 || af_DrawPath(f) != 0) return -1;
  return 0;
}

// Draws under whatever axis the caller has set; Drawing puts the identity back at the end, so the
// axis must be set again before another call.
INT deco_CropMarks(DrvPDEV* pdev) {
  const DrvPageSetup& s = pdev->pageSetup;
  const DecoLine l = deco_LineMetrics(s.dpiX, s.dpiY);
  Drawing d(pdev->attrFilter);
  if (d.r != 0 || lineSetup(pdev, l, true) != 0) return -1;
  LONG W = s.device.printableWidth * dpiOr600(s.dpiX) / 254;
  LONG H = s.device.printableHeight * dpiOr600(s.dpiY) / 254;
  if (s.landscape) std::swap(W, H);
  // 100 tenths, a 10 mm stroke: 236 dots at 600 dpi.
  const LONG Lx = 100 * dpiOr600(s.dpiX) / 254, Ly = 100 * dpiOr600(s.dpiY) / 254;
  const LONG ix = l.insetX, iy = l.insetY, B = H - iy;
  // First two strokes from each corner of the printable area, then one centred on each edge. The
  // insets keep the width of the line inside the area.
  const LONG lines[][4] = {
      {ix, B, ix + Lx, B},           {ix, B, ix, B - Ly},
      {ix, iy, ix + Lx, iy},         {ix, iy, ix, iy + Ly},
      {W - ix, B, W - ix - Lx, B},   {W - ix, B, W - ix, B - Ly},
      {W - ix, iy, W - ix - Lx, iy}, {W - ix, iy, W - ix, iy + Ly},
      {W / 2 - Lx / 2, B, W / 2 + Lx / 2, B},   {W / 2 - Lx / 2, iy, W / 2 + Lx / 2, iy},
      {ix, H / 2 + Ly / 2, ix, H / 2 - Ly / 2}, {W - ix, H / 2 + Ly / 2, W - ix, H / 2 - Ly / 2},
  };
  for (const auto& v : lines)
    if (deco_DrawLine(pdev, v[0], v[1], v[2], v[3]) != 0) return -1;
  return 0;
}

INT deco_DrawFrames(DrvPDEV* pdev, INT count) {
  const DrvPageSetup& s = pdev->pageSetup;
  const DecoLine l = deco_LineMetrics(s.dpiX, s.dpiY);
  Drawing d(pdev->attrFilter);
  if (d.r != 0 || lineSetup(pdev, l, false) != 0) return -1;
  const LONG hx = l.insetX, hy = l.insetY;
  for (INT i = 0; i < count; ++i) {
    LONG r[4];
    if (imp_CurrentCellRect(pdev, r, &s, i) != 0) return -1;
    // The cell outline moved inward by the inset. The fifth point repeats the first, so four
    // segments close the frame: a cell 0, 0, 1000, 1400 at 600 dpi runs from 1, 1 to 999, 1399.
    const LONG p[5][2] = {{r[0] + hx, r[1] + hy}, {r[0] + hx, r[3] - hy}, {r[2] - hx, r[3] - hy},
                          {r[2] - hx, r[1] + hy}, {r[0] + hx, r[1] + hy}};
    for (int k = 0; k < 4; ++k)
      if (deco_DrawLine(pdev, p[k][0], p[k][1], p[k + 1][0], p[k + 1][1]) != 0) return -1;
  }
  return 0;
}

INT deco_PosterMarks(DrvPDEV* pdev) {
  if (!pdev->layout.posterMarks) return 0;
  FLOAT m[6];
  // The axis has to be in place before deco_CropMarks, which sets none itself.
  if (deco_MarkMatrix(pdev, m, 0, 0, pdev->pageSetup.landscape) != 0 || af_SetAxis(pdev->attrFilter, m) != 0)
    return -1;
  return deco_CropMarks(pdev);
}

INT deco_CellFrames(DrvPDEV* pdev) {
  if (pdev_GetSettingLong(pdev, 1337) == 0) return 0;
  FLOAT m[6];
  if (deco_FrameMatrix(pdev, m) != 0 || page_SetAxis(pdev, m) != 0) return -1;
  const INT cells = pdev->sheet.cells;
  // With stampPage set, the last cell of the sheet gets no frame.
  return deco_DrawFrames(pdev, pdev->sheet.stampPage ? cells - 1 : cells);
}

// ---- Application images --------------------------------------------------------------

INT app_DrawImage(DrvPDEV* pdev, const AppImage* im) {
  // 251 reports a request of a form not handled here: reserved fields in use, bitmap and image
  // sizes that differ, or a rotation that is not a quarter turn. Other refusals and failed drawing
  // calls return -1.
  if (im->reserved[0] != 0 || im->reserved[1] != 0 || im->bmWidth != im->width || im->bmHeight != im->height)
    return 251;
  if (im->rotation != 0 && im->rotation != 90 && im->rotation != 180 && im->rotation != 270) return 251;
  if (im->kind != 4 && im->kind != 5) return -1;
  // Tested after the checks above, so a request with a bad form is still reported.
  if (im->noDraw) return 0;
  // The sizes are stored in 16-bit header fields below.
  if (im->width == 0 || im->height == 0 || im->width > 0xFFFF || im->height > 0xFFFF) return -1;
  DrvAttrFilter* f = pdev->attrFilter;
  INT r;
  if (im->destRect != nullptr) {
    LONG rect[4];
    std::memcpy(rect, im->destRect, sizeof rect);
    r = af_SetRectClip(f, rect[0], rect[1], rect[2], rect[3]);
  } else {
    const DrvPaperGeometry& g = pdev->pageSetup.page;
    const LONG w = g.printableWidth * dpiOr600(pdev->pageSetup.dpiX) / 254;
    const LONG h = g.printableHeight * dpiOr600(pdev->pageSetup.dpiY) / 254;
    r = af_SetRectClip(f, 0, 0, w + 1, h + 1);
  }
  if (r != 0 || af_SetRopMode(f, 2, im->rop) != 0) return -1;
  DrvImageHeader h{};
  h.x = static_cast<FLOAT>(im->x);
  h.y = static_cast<FLOAT>(im->y);
  const FLOAT w = static_cast<FLOAT>(im->width), hh = static_cast<FLOAT>(im->height);
  // Scale from source to target: 200 dots from 100 source pixels give 2. A source size of 0 means
  // no scaling.
  const FLOAT sx = im->sourceWidth ? w / im->sourceWidth : 1, sy = im->sourceHeight ? hh / im->sourceHeight : 1;
  FLOAT m[6];
  // The last two numbers are where the source origin lands: the far end of y for 90, the opposite
  // corner for 180, the far end of x for 270. They bring the turned image back to positive
  // coordinates.
  switch (im->rotation) {
    case 90: { const FLOAT v[6] = {0, -sy, sx, 0, 0, hh}; std::memcpy(m, v, sizeof v); break; }
    case 180: { const FLOAT v[6] = {-sx, 0, 0, -sy, w, hh}; std::memcpy(m, v, sizeof v); break; }
    case 270: { const FLOAT v[6] = {0, sy, -sx, 0, w, 0}; std::memcpy(m, v, sizeof v); break; }
    default: { const FLOAT v[6] = {sx, 0, 0, sy, 0, 0}; std::memcpy(m, v, sizeof v); }
  }
  h.a = m[0], h.b = m[1], h.c = m[2], h.d = m[3], h.tx = m[4], h.ty = m[5];
  h.width = static_cast<WORD>(im->width);
  h.height = static_cast<WORD>(im->height);
  h.mask = 1;
  h.image = 2;
  h.order = 1;
  h.imageDataDepth = 8;
  BYTE palette[256 * 3];
  if (im->kind == 4) {
    h.colorDepth = 4, h.colorSpace = 5;
  } else if (im->bitsPerPixel == 24) {
    h.colorDepth = 8, h.colorSpace = 4;
  } else if (im->bitsPerPixel == 8 && im->palette != nullptr) {
    h.colorDepth = 8, h.colorSpace = 11;
    for (DWORD i = 0; i < im->colours; ++i) {
      palette[3 * i] = im->palette[4 * i + 2];
      palette[3 * i + 1] = im->palette[4 * i + 1];
      palette[3 * i + 2] = im->palette[4 * i];
    }
    h.paletteEntries = static_cast<WORD>(im->colours);
    h.paletteByteSize = static_cast<WORD>(im->colours * 3);
    h.palette = palette;
  } else {
    return -1;
  }
  h.imageSize = im->value;
  if (af_DrawImage(f, &h) != 0) return -1;
  // The pixel data follows its header. Without data only the header is sent, and that counts as
  // success.
  if (im->data != nullptr && im->dataLength > 0 && af_ImageData(f, im->data, im->dataLength) != 0) return -1;
  return 0;
}
