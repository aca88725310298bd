// Extents of the object kinds and the per-tag boxes of a page; the list is
// only read, so a render afterwards still paints it.
#include "render/renderer/RND_DLObjectCheck.h"
#include "render/renderer/tests/rnd_fixture.h"

namespace {

using rndtest::Colour;
using rndtest::DisplayList;
using rndtest::Rig;

// Left and right are inclusive columns, and rows is the height. The extents are not clipped to the
// page, as the run list's left of -1 shows.
TEST(ObjectCheck, ExtentsOfEveryKind) {
    Rig rig;
    RND_DLObjectCheck* check = RND_DLObjectCheck_Create(rig.memory);
    ASSERT_NE(check, nullptr);
    DisplayList dl(100, 50);
    dl.Begin();
    struct Case {
        const char* name;
        PM_DLObject* object;
        int32_t left, right, rows;
    };
    // Start and step per row in 16.16 fixed point: from 20.5, moving 2 to the left each row.
    const int32_t line[2] = {static_cast<int32_t>(20.5 * 65536), -(2 << 16)};
    // The thin line's five steps end at 20.5 - 10 = 10.5, hence left 10. The trapezoids' left edge
    // ends at 10.5 - 4 = 6.5, which the truncated kind takes to 6 and the rounded one to 7. The
    // run list has 1 + 2 + 3 = 6 rows and shifts from 5 by three times -2 to -1.
    const std::vector<Case> cases = {
        {"rectangle", dl.Rect(0, 7, 3, 9, Colour(1, 1, 1)), 3, 9, 7},
        {"thin line going left", dl.Add(1, PM_DLK_THINLINE, 0, 0, false, line, sizeof line, 5), 10, 20, 5},
        {"truncated trapezoid", dl.Trapezoid(PM_DLK_TRAP_TRUNC, 2, 4, 10.5, 12.5, -1.0, 1.0, 0), 6, 16, 4},
        {"rounded trapezoid", dl.Trapezoid(PM_DLK_TRAP_ROUND, 3, 4, 10.5, 12.5, -1.0, 1.0, 0), 7, 16, 4},
        // first run 5..6; skip 2 rows; short code w 3, r 1, dx -2 repeated 3 times in all
        {"run list", dl.RunList(4, 5, 6, {0x80, 0x02, 0x30 | 0x08 | 2, 0x03}, 0), -1, 6, 6},
    };
    for (const Case& c : cases) {
        int32_t left = 0, right = 0, rows = 0;
        ASSERT_EQ(RND_DLObjectCheck_ObjectExtent(check, c.object, &left, &right, &rows), 0) << c.name;
        EXPECT_EQ(left, c.left) << c.name;
        EXPECT_EQ(right, c.right) << c.name;
        EXPECT_EQ(rows, c.rows) << c.name;
    }
    const uint16_t d[2] = {0, 1};
    int32_t l, r, n;
    // An object of kind 0x60 is answered with 1 instead of an extent.
    EXPECT_EQ(RND_DLObjectCheck_ObjectExtent(check, dl.Add(0, 0x60, 0, 0, false, d, sizeof d, 1), &l, &r, &n), 1);
    RND_DLObjectCheck_Destroy(check);
}

TEST(ObjectCheck, PageBoxesPerTag) {
    Rig rig;
    RND_DLObjectCheck* check = RND_DLObjectCheck_Create(rig.memory);
    DisplayList dl(100, 50);
    dl.Begin();
    dl.Rect(4, 3, 10, 20, Colour(1, 1, 1), 1);
    dl.Rect(30, 5, 2, 8, Colour(1, 1, 1), 1);
    dl.Rect(7, 2, 50, 60, Colour(1, 1, 1), 2);
    int32_t x0[16], y0[16], x1[16], y1[16];
    ASSERT_EQ(RND_DLObjectCheck_PageExtents(check, &dl.page, 2, 1, x0, y0, x1, y1), 0);
    // Tag 1 gets the union of its two rectangles: columns 2 to 20, and rows 4 to 30 + 5 - 1 = 34.
    // Tags without objects keep -1.
    EXPECT_EQ((std::vector<int32_t>{x0[0], x0[1], y0[1], x1[1], y1[1], x0[2], y0[2], x1[2], y1[2], x0[3], x0[4]}),
              (std::vector<int32_t>{-1, 2, 4, 20, 34, 50, 7, 60, 8, -1, -1}));
    dl.page.hasRasterObjects = 1;  // a raster page: the whole page for tags 0-3
    ASSERT_EQ(RND_DLObjectCheck_PageExtents(check, &dl.page, 2, 1, x0, y0, x1, y1), 0);
    // Tag 3 now covers the page though no object uses it, while tag 4 stays empty.
    EXPECT_EQ((std::vector<int32_t>{x0[0], y0[3], x1[3], y1[3], x0[4]}), (std::vector<int32_t>{0, 0, 99, 49, -1}));
    EXPECT_EQ(RND_DLObjectCheck_PageExtents(check, &dl.page, 3, 0, x0, y0, x1, y1), 1);
    EXPECT_EQ(RND_DLObjectCheck_PageExtents(check, &dl.page, 3, 1, x0, y0, x1, y1), 1);
    // Reading left the list as it was: it still renders.
    dl.page.hasRasterObjects = 0;
    ASSERT_EQ(rig.Render(&dl.page, rndtest::kBGRx), 0);
    // The second rectangle fills rows 30 to 34, so column 5 has its tag on row 34 and is unpainted
    // again on row 35.
    EXPECT_EQ(rig.recorder.lines.at(34).tag.at(5), 1);
    EXPECT_EQ(rig.recorder.lines.at(35).tag.at(5), 3);
    RND_DLObjectCheck_Destroy(check);
}

}  // namespace
