// Booklet and poster imposition arithmetic. Booklet page numbers count
// from 0 within the stored batch, in 16-bit unsigned arithmetic.
#include "driver/graphics/gd_Imposition.h"

#include <cstring>

#include "driver/graphics/gd_Pdev.h"

// Four pages fill a sheet of two sides, rounded up: pages 0..4 give 8 / 4 * 2 = 4 sides. With a
// simplex cover, two page places are lost and one side dropped: pages 0..5 give 11 / 4 * 2 - 1 =
// 3.
INT imp_BookletSides(WORD a, WORD b, INT coverSimplex) {
  if (coverSimplex == 0 || a != 0) return static_cast<WORD>(b - a + 4) / 4 * 2;
  // The cover printed alone takes no back.
  return static_cast<WORD>(b + 6) / 4 * 2 - 1;
}

// Pairs a low and a high page on each side, from the outside in or, without outerFirst, from the
// middle out. For pages 0..7 there are 4 sides: side 0 holds 0 and 7 with outerFirst, else 3 and
// 4. The value e must stay below the side count, or pages come up twice.
INT imp_BookletPageAt(WORD a, WORD b, WORD e, INT binding, INT half, INT outerFirst, INT coverSimplex) {
  const INT g = imp_BookletSides(a, b, coverSimplex);
  INT k = 0;
  // The halves swap on every other side. A simplex cover has no back, so k shifts the parity to
  // keep the cover and the sheets inside it in step.
  if (outerFirst) k = a == 0 && coverSimplex && e != 0 ? 1 : 0;
  else k = a == 0 && g == e + 1 && coverSimplex ? 1 : 0;
  const bool hi = ((((e + k) & 1) != 0) != (binding == 1)) != (half == 1);
  INT page;
  if (outerFirst) page = hi ? a + 2 * g - e - 1 : a + e;
  else page = hi ? a + g - e - 1 : a + g + e;
  // With pages 0..4, side 0 pairs page 0 with place 7, which is past b and stays blank.
  return page > b || page < a ? IMP_BLANK_SLOT : page;
}

// Spreads the sheets evenly instead of leaving a short last subset: 18 pages with k = 2 make 5
// sheets in 3 subsets of 2, 2 and 1, so pages 0-7, 8-15 and 16-17. Reverse changes only the slots
// they are stored in. A null out lets the caller learn the count first.
INT imp_BookletSubsets(WORD n, INT reverse, WORD k, WORD* out) {
  if (k == 0 || n == 0) return 0;
  const INT sheets = (n + 3) / 4;
  const INT m = (sheets + k - 1) / k;
  if (out == nullptr) return m;
  INT first = 0;
  for (INT i = 0; i < m; ++i) {
    const INT own = sheets / m + (i < sheets % m ? 1 : 0);
    INT last = first + 4 * own - 1;
    if (last > n - 1) last = n - 1;
    const INT slot = reverse ? m - 1 - i : i;
    out[2 * slot] = static_cast<WORD>(first);
    out[2 * slot + 1] = static_cast<WORD>(last);
    first = last + 1;
  }
  return m;
}

INT imp_BookletSubsetFull(WORD a, WORD b, WORD k, INT coverSimplex) {
  if (k == 0) return 2;
  if (coverSimplex == 0 || a != 0) return b - a + 1 >= 4 * k ? 1 : 2;
  // The simplex cover's missing back costs two pages: k = 4 is full at 14 pages instead of 16.
  return b + 1 >= 4 * k - 2 ? 1 : 2;
}

namespace {

// An inch is 254 tenths of a millimetre: 2540 at 600 dpi gives 6000 dots.
FLOAT dots(LONG tenths, WORD dpi) { return static_cast<FLOAT>(tenths) * dpi / 254.0f; }

}  // namespace

INT imp_PosterTileSetup(const DrvPageSetup* setup, SHORT columns, SHORT rows, ImpPosterTiles* t) {
  if (setup == nullptr || t == nullptr || columns < 1 || rows < 1) return -1;
  std::memset(t, 0, sizeof *t);
  t->setup = *setup;
  DrvPaperGeometry& d = t->setup.device;
  const DrvPaperGeometry& o = setup->device;
  // Printable size multiplied, margins kept.
  const LONG w = LONG{o.printableWidth} * columns + 2 * o.offsetX;
  const LONG h = LONG{o.printableHeight} * rows + 2 * o.offsetY;
  // Checked in LONG before the narrowing casts below, since the geometry fields are SHORT.
  if (w > 32767 || h > 32767) return -1;
  d.printableWidth = static_cast<SHORT>(o.printableWidth * columns);
  d.printableHeight = static_cast<SHORT>(o.printableHeight * rows);
  d.width = static_cast<SHORT>(w);
  d.height = static_cast<SHORT>(h);
  if (imp_PageMatrixPlain(t->base, &t->setup, 0, 0) != 0) return -1;
  t->tileWidth = dots(o.printableWidth, setup->dpiX);
  t->tileHeight = dots(o.printableHeight, setup->dpiY);
  t->columns = columns;
  t->rows = rows;
  return imp_PosterTileOrder(t);
}

INT imp_PosterTileOrder(ImpPosterTiles* t) {
  const FLOAT* m = t->base;
  // Exactly one of each pair may be nonzero, so only upright or quarter-turned axes pass.
  if ((m[0] != 0) == (m[1] != 0) || (m[2] != 0) == (m[3] != 0)) return -1;
  // Opposite signs mean a true rotation; equal signs would be a mirrored turn, which keeps the row
  // order.
  const bool quarterTurn = m[1] != 0 && m[2] != 0 && (m[1] > 0) != (m[2] > 0);
  t->columnsFirst = quarterTurn ? 1 : 0;
  t->columnStep = 1;
  t->rowStep = quarterTurn ? -1 : 1;
  t->firstColumn = 0;
  t->firstRow = static_cast<SHORT>(quarterTurn ? t->rows - 1 : 0);
  return 0;
}

// On a quarter turn tiles run up each column from the last row: with 2 columns and 3 rows, tile 0
// is column 0, row 2 and tile 3 is column 1, row 2.
INT imp_PosterTilePlacement(const ImpPosterTiles* t, INT n, FLOAT m[6]) {
  if (t == nullptr || n < 0 || n >= t->columns * t->rows) return -1;
  INT column, row;
  if (t->columnsFirst) {
    column = t->firstColumn + (n / t->rows) * t->columnStep;
    row = t->firstRow + (n % t->rows) * t->rowStep;
  } else {
    column = t->firstColumn + (n % t->columns) * t->columnStep;
    row = t->firstRow + (n / t->columns) * t->rowStep;
  }
  if (column < 0 || column >= t->columns || row < 0 || row >= t->rows) return -1;
  std::memcpy(m, t->base, 6 * sizeof(FLOAT));
  // Only the translation changes, so all tiles share one scale and rotation and the chosen tile
  // moves to where tile (0, 0) would lie.
  m[4] -= column * t->tileWidth;
  m[5] -= row * t->tileHeight;
  return 0;
}
