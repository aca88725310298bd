// Booklet and poster imposition: which stored page lands on which booklet
// side and half, booklet subsets, and the tiles of a poster page.
#pragma once

#include "driver/graphics/gd_Types.h"

#define IMP_BLANK_SLOT (-100)

// Sides of a booklet of pages a..b.
INT imp_BookletSides(WORD a, WORD b, INT coverSimplex);
// The page in half 0 (left) or 1 (right) of side e, or IMP_BLANK_SLOT.
INT imp_BookletPageAt(WORD a, WORD b, WORD e, INT binding, INT half, INT outerFirst, INT coverSimplex);
// Subsets of k sheets over n pages: their count; with out (2 x count
// entries: first and last page of each), the subsets themselves.
INT imp_BookletSubsets(WORD n, INT reverse, WORD k, WORD* out);
// 1 when pages a..b fill a subset of k sheets, else 2.
INT imp_BookletSubsetFull(WORD a, WORD b, WORD k, INT coverSimplex);

struct ImpPosterTiles {
  DrvPageSetup setup;  // with the device paper enlarged to the whole poster
  FLOAT base[6];
  FLOAT tileWidth, tileHeight;
  SHORT columns, rows;
  SHORT firstColumn, firstRow;
  SHORT columnStep, rowStep;
  INT columnsFirst;
};

INT imp_PosterTileSetup(const DrvPageSetup* setup, SHORT columns, SHORT rows, ImpPosterTiles* tiles);
INT imp_PosterTileOrder(ImpPosterTiles* tiles);
// The placement of tile n (0 .. columns x rows - 1).
INT imp_PosterTilePlacement(const ImpPosterTiles* tiles, INT n, FLOAT m[6]);
