// Booklet sides and subsets, and the tiles of a poster page.
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "driver/graphics/gd_Imposition.h"

namespace {

using Side = std::pair<INT, INT>;

// Collects each side as (half 0, half 1). The range is inclusive, so 0 to 7 is eight pages, and
// outerFirst goes to the page lookup alone, so it can change the order of the sides but not their
// count.
std::vector<Side> Sides(WORD a, WORD b, INT binding, INT outerFirst, INT coverSimplex) {
  std::vector<Side> out;
  const INT n = imp_BookletSides(a, b, coverSimplex);
  for (INT e = 0; e < n; ++e)
    out.emplace_back(imp_BookletPageAt(a, b, static_cast<WORD>(e), binding, 0, outerFirst, coverSimplex),
                     imp_BookletPageAt(a, b, static_cast<WORD>(e), binding, 1, outerFirst, coverSimplex));
  return out;
}

TEST(Booklet, SidesAndHalvesOfEightFourAndFivePages) {
  // Eight pages take two sheets, so four sides. The two pages of a side add up to 7, and the lower
  // one changes halves from side to side.
  EXPECT_EQ(Sides(0, 7, 1, 1, 0), (std::vector<Side>{{7, 0}, {1, 6}, {5, 2}, {3, 4}}));
  EXPECT_EQ(Sides(0, 3, 1, 1, 0), (std::vector<Side>{{3, 0}, {1, 2}}));
  EXPECT_EQ(Sides(0, 3, 1, 0, 0), (std::vector<Side>{{1, 2}, {3, 0}})) << "innermost sheet first";
  const std::vector<Side> five = Sides(0, 4, 1, 1, 0);
  ASSERT_EQ(five.size(), 4u);
  std::set<INT> pages;
  int blanks = 0;
  // Four sides have eight halves. With three blank, five are left for five different pages, so a
  // page placed twice would leave another one out of the set.
  for (const Side& s : five)
    for (INT p : {s.first, s.second}) (p == IMP_BLANK_SLOT ? ++blanks : static_cast<int>(pages.insert(p).second));
  EXPECT_EQ(blanks, 3) << "slots 5, 6 and 7 stay empty";
  EXPECT_EQ(pages, (std::set<INT>{0, 1, 2, 3, 4}));
  EXPECT_EQ(imp_BookletSides(0, 7, 1), 5) << "a cover printed alone has no back";
  // This range starts at page 8, so the cover flag adds no side: eight pages give four again.
  EXPECT_EQ(imp_BookletSides(8, 15, 1), 4);
}

TEST(Booklet, FortyPagesAtFourSheetsASubset) {
  EXPECT_EQ(imp_BookletSubsets(40, 0, 4, nullptr), 3);
  WORD out[6];
  ASSERT_EQ(imp_BookletSubsets(40, 0, 4, out), 3);
  // The output holds first and last page of each subset. Forty pages are ten sheets, split 4, 3
  // and 3, which is 16, 12 and 12 pages.
  EXPECT_EQ(std::vector<WORD>(out, out + 6), (std::vector<WORD>{0, 15, 16, 27, 28, 39}));
  ASSERT_EQ(imp_BookletSubsets(40, 1, 4, out), 3);
  EXPECT_EQ(std::vector<WORD>(out, out + 6), (std::vector<WORD>{28, 39, 16, 27, 0, 15})) << "reverse";
  EXPECT_EQ(imp_BookletSubsets(40, 0, 0, out), 0);
  EXPECT_EQ(imp_BookletSubsetFull(0, 7, 2, 0), 1);
  EXPECT_EQ(imp_BookletSubsetFull(0, 6, 2, 0), 2);
  EXPECT_EQ(imp_BookletSubsetFull(0, 5, 2, 1), 1) << "the lone cover needs two pages less";
  EXPECT_EQ(imp_BookletSubsetFull(0, 7, 0, 0), 2);
}

TEST(Poster, ThreeByThreeTilesCoverTheEnlargedPage) {
  DrvPageSetup s{};
  DrvPaperGeometry a4{};
  a4.paperCode = 9, a4.width = 2100, a4.height = 2970, a4.printableWidth = 2016, a4.printableHeight = 2886;
  a4.offsetX = a4.offsetY = 42;
  s.page = s.device = a4;
  s.dpiX = s.dpiY = 600;
  s.perSheet = 1;
  s.columns = s.rows = 1;
  s.zoomPercent = 100;
  ImpPosterTiles t{};
  ASSERT_EQ(imp_PosterTileSetup(&s, 3, 3, &t), 0);
  EXPECT_EQ(t.setup.device.printableWidth, 3 * 2016);
  // The 42 unit margin is added once on both sides of the whole poster, not around each tile.
  EXPECT_EQ(t.setup.device.width, 3 * 2016 + 84);
  EXPECT_EQ(t.columnsFirst, 0);
  std::set<std::pair<int, int>> offsets;
  for (int n = 0; n < 9; ++n) {
    FLOAT m[6];
    ASSERT_EQ(imp_PosterTilePlacement(&t, n, m), 0) << n;
    EXPECT_NEAR(m[0], t.base[0], 1e-6) << "every tile has the enlarged page's scale";
    offsets.insert({static_cast<int>(t.base[4] - m[4] + 0.5f), static_cast<int>(t.base[5] - m[5] + 0.5f)});
  }
  EXPECT_EQ(offsets.size(), 9u) << "nine distinct tiles";
  FLOAT m[6];
  // Tiles count from 0, so 9 is the first number past a 3 by 3 poster.
  EXPECT_EQ(imp_PosterTilePlacement(&t, 9, m), -1);
  EXPECT_GT(t.base[0], 2.9f) << "the page is enlarged about three times";
  ImpPosterTiles bad = t;
  bad.base[0] = bad.base[1] = 1;
  EXPECT_EQ(imp_PosterTileOrder(&bad), -1);
}

}  // namespace
