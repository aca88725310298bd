// Straight-edged shapes: the device rectangles they send directly and the
// pixels their fills and strokes cover.
#include <cmath>

#include <gtest/gtest.h>

#include "render/imager/IMG_GeometricShape.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/renderer/tests/stroke_fixture.h"

namespace {

using stroketest::Coverage;
using stroketest::Fixture;

// Copies the points into an array from the fixture's own memory. The tests hand it to a shape and
// do not free it themselves.
IMG_Point* Points(Fixture& f, std::initializer_list<IMG_Point> pts) {
    auto* p = static_cast<IMG_Point*>(IMG_Memory_Alloc(f.context()->memory, sizeof(IMG_Point) * pts.size()));
    std::copy(pts.begin(), pts.end(), p);
    return p;
}

TEST(RectangleShape, ExclusiveEdgesShrinkByOrientation) {
    // The recorded rows are inclusive while the x values are edges, so 10 to 18 means nine rows
    // and 10 to 19 nine columns.
    struct Case {
        const char* name;
        IMG_Matrix ctm;
        int64_t first, last;
        double x0, x1;
    } cases[] = {
        {"identity", {1, 0, 0, 1, 0, 0}, 10, 18, 10, 19},
        {"180 degrees", {-1, 0, 0, -1, 100, 100}, 81, 89, 81, 90},
        {"90 degrees", {0, 1, -1, 0, 100, 0}, 10, 18, 81, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.gc.ctm = c.ctm;
        // The last argument, 0, makes the far edges exclusive. The unit is taken off at the corner
        // (20, 20) wherever the matrix puts it: under 180 degrees x = 20 maps to 100 - 20 = 80 and
        // the span starts at 81, while x = 10 maps to 90 and stays. Under 90 degrees device x is
        // 100 - y, so just the columns shift.
        IMG_GeometricShape* s = IMG_RectangleShape_Create(f.context(), {10, 10}, {20, 20}, 0);
        ASSERT_EQ(s->fill(s, f.pmif(), f.tags, &f.gc), 0);
        ASSERT_EQ(f.ops(), (std::vector<std::string>{"BeginObject", "FillRectangle", "EndObject"}));
        const auto& r = f.recorder.calls[1];
        EXPECT_EQ(r.i[0], c.first);
        EXPECT_EQ(r.i[1], c.last);
        EXPECT_DOUBLE_EQ(r.d[0], c.x0);
        EXPECT_DOUBLE_EQ(r.d[1], c.x1);
        s->destroy(s);
    }
}

// With fillMode a rectangle that covers no pixel centre across keeps one
// column (or row) at its rounded middle.
TEST(RectangleShape, HairlinesKeepOnePixel) {
    // In the first case x runs from 10.1 to 10.4 and misses the pixel centre at 10.5; the middle,
    // 10.25, rounds to 10 and gives the column from 10 to 11. In the second the middle is 30.35,
    // which gives row 30 alone. With fillMode 0 the narrow span is passed on as it is.
    struct Case {
        IMG_Point c0, c1;
        uint8_t fillMode;
        int64_t first, last;
        double x0, x1;
    } cases[] = {
        {{10.1f, 10}, {10.4f, 20}, 1, 10, 19, 10, 11},
        {{10, 30.2f}, {40, 30.5f}, 1, 30, 30, 10, 40},
        {{10.1f, 10}, {10.4f, 20}, 0, 10, 19, 10.1, 10.4},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.gc.fillMode = c.fillMode;
        IMG_GeometricShape* s = IMG_RectangleShape_Create(f.context(), c.c0, c.c1, 1);
        ASSERT_EQ(s->fill(s, f.pmif(), f.tags, &f.gc), 0);
        const auto& r = f.recorder.calls[1];
        EXPECT_EQ(r.i[0], c.first);
        EXPECT_EQ(r.i[1], c.last);
        // The corners are floats and the expected values doubles, so 10.1 does not match exactly.
        EXPECT_NEAR(r.d[0], c.x0, 1e-5);
        EXPECT_NEAR(r.d[1], c.x1, 1e-5);
        s->destroy(s);
    }
}

// A solid stroke lies inside the rectangle; style 1 is centred on its edges.
TEST(RectangleShape, StrokeWidth4LiesInsideOrOnTheEdges) {
    // For the rectangle (10, 10) to (110, 60), style 0 covers pixels 10 to 109 across. Style 1
    // reaches half the width, 2, beyond each edge: from 10 - 2 = 8 to 110 + 2 - 1 = 111.
    struct Case {
        uint32_t style;
        int lo, hiX, hiY;  // covered outer box, inclusive
    } cases[] = {{0, 10, 109, 59}, {1, 8, 111, 61}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        Fixture f;
        f.gc.strokeWidth = 4;
        f.gc.lineStyle = c.style;
        // This join fills the corners out to a square, which is why the loop below can check the
        // whole ring with its corners.
        f.gc.joinStyle = 0;
        IMG_GeometricShape* s = IMG_RectangleShape_Create(f.context(), {10, 10}, {110, 60}, 1);
        ASSERT_EQ(s->stroke(s, f.pmif(), f.tags, &f.gc), 0);
        Coverage cov(0, 0, 130, 80);
        cov.paint(f.recorder);
        int wrong = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 130; ++x) {
                const bool outer = x >= c.lo && x <= c.hiX && y >= c.lo && y <= c.hiY;
                // The hole begins one line width, 4, inside the outer box for both styles. A pixel
                // is wrong if the ring misses it or if paint falls in the hole or outside.
                const bool inner = x >= c.lo + 4 && x <= c.hiX - 4 && y >= c.lo + 4 && y <= c.hiY - 4;
                if ((outer && !inner) != cov.at(x, y)) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        s->destroy(s);
    }
}

// Other raster operations collect the pieces and fill them once: the same
// ring, no pixel painted twice, whatever the pieces' overlaps and windings.
TEST(RectangleShape, NonCopyStrokeIsFilledOnceFromTheOutline) {
    // The mirrored matrix maps y to 70 - y, which swaps 10 and 60. The ring lands on the same rows
    // in all three cases, so one set of expected bounds serves them, while the winding of the
    // pieces is reversed.
    struct Case {
        const char* name;
        IMG_Matrix ctm;
        uint32_t join;
    } cases[] = {
        {"miter", {1, 0, 0, 1, 0, 0}, 0},
        {"round", {1, 0, 0, 1, 0, 0}, 1},
        {"bevel, mirrored", {1, 0, 0, -1, 0, 70}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.gc.ropCode = 7;
        f.gc.strokeWidth = 4;
        f.gc.joinStyle = c.join;
        f.gc.ctm = c.ctm;
        IMG_GeometricShape* s = IMG_RectangleShape_Create(f.context(), {10, 10}, {110, 60}, 1);
        ASSERT_EQ(s->stroke(s, f.pmif(), f.tags, &f.gc), 0);
        Coverage cov(0, 0, 130, 80);
        cov.paint(f.recorder);
        // Painting a pixel twice is harmless for a plain copy but not for other raster operations,
        // where the second pass would combine with the first. The single BeginObject shows that
        // the pieces went out as one fill.
        EXPECT_EQ(cov.overlaps(), 0);
        EXPECT_EQ(f.count("BeginObject"), 1);
        const int y0 = 10, y1 = 59;
        int wrong = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 130; ++x) {
                const bool inner = x >= 14 && x <= 105 && y >= y0 + 4 && y <= y1 - 4;
                const bool outer = x >= 10 && x <= 109 && y >= y0 && y <= y1;
                // Corners depend on the join: only the straight parts are checked.
                const bool corner = (x < 14 || x > 105) && (y < y0 + 4 || y > y1 - 4);
                if (!corner && (outer && !inner) != cov.at(x, y)) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        s->destroy(s);
    }
}

// Closed polylines get a join where they close; open ones get caps.
TEST(PolylineShape, DirectStrokeClosesWithAJoinOrEndsWithCaps) {
    // The half width is 3, so the first segment's body starts at x = 10 and the last one's ends at
    // y = 10 or 11. Pixel (7, 7) lies outside both and is reached by the join at (10, 10) or by a
    // square cap that extends the first segment back to x = 7. Moving the last point by one unit
    // is enough to make the line open.
    struct Case {
        const char* name;
        IMG_Point last;
        uint32_t cap;
        bool corner;  // pixel (7, 7), outside both ends' bodies
    } cases[] = {
        {"closed", {10, 10}, 0, true},
        {"open, butt", {10, 11}, 0, false},
        {"open, square", {10, 11}, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.gc.strokeWidth = 6;
        f.gc.capStyle = c.cap;
        f.gc.joinStyle = 0;
        IMG_GeometricShape* s =
            IMG_PolylineShape_Create(f.context(), 5, Points(f, {{10, 10}, {50, 10}, {50, 50}, {10, 50}, c.last}));
        ASSERT_EQ(s->stroke(s, f.pmif(), f.tags, &f.gc), 0);
        Coverage cov(0, 0, 70, 70);
        cov.paint(f.recorder);
        EXPECT_EQ(cov.at(7, 7), c.corner);
        // These four pixels pin the outline in all cases. The outer corner at (50, 50) reaches 53,
        // so pixel 52 is covered and 53 is not; the outer edge near the start begins at 7, so 6 is
        // free; the hole starts at 10 + 3 = 13.
        EXPECT_FALSE(cov.at(6, 6));
        EXPECT_TRUE(cov.at(52, 52));
        EXPECT_FALSE(cov.at(53, 53));
        EXPECT_FALSE(cov.at(13, 13));
        s->destroy(s);
    }
}

// Styled lines go through the path and the dashed stroker: pattern (3, 1)
// in line widths of 2 gives 18 on and 6 off with butt caps, 16 and 8 with
// round ones (no caps drawn at width 2); negative lengths count by magnitude.
TEST(PolylineShape, DashedStrokeThroughThePath) {
    struct Case {
        const char* name;
        std::vector<float> dashes;
        uint32_t cap;
        int on, off;
    } cases[] = {
        {"butt", {3, 1}, 0, 18, 6},
        {"round", {3, 1}, 1, 16, 8},
        {"negative", {-3, -1}, 0, 18, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The gc keeps a bare pointer to the dash lengths, so this copy has to live until the
        // stroke is done.
        std::vector<float> dashes = c.dashes;
        f.gc.strokeWidth = 2;
        f.gc.capStyle = c.cap;
        f.gc.lineStyle = 2;
        f.gc.dashes = dashes.data();
        f.gc.dashCount = static_cast<uint16_t>(dashes.size());
        IMG_GeometricShape* s = IMG_PolylineShape_Create(f.context(), 2, Points(f, {{10, 10}, {210, 10}}));
        ASSERT_EQ(s->stroke(s, f.pmif(), f.tags, &f.gc), 0);
        Coverage cov(0, 0, 230, 20);
        cov.paint(f.recorder);
        // Counting starts in the on state. If the line began with a gap, the first run would be
        // recorded with length 0 and fail the comparison.
        std::vector<int> runs;  // alternating on and off lengths along row 9 from x = 10
        bool on = true;
        int length = 0;
        for (int x = 10; x < 210; ++x) {
            if (cov.at(x, 9) == on) {
                ++length;
                continue;
            }
            // The pixel that ends a run is already the first of the next one, so the new length
            // starts at 1. The run in progress at x = 210 is not recorded, as the end of the line
            // may cut it short.
            runs.push_back(length);
            on = !on;
            length = 1;
        }
        ASSERT_GE(runs.size(), 6u);
        // Even entries are dashes and odd ones gaps. On and off add up to 24 in every case: round
        // caps shorten the dash by 2 and lengthen the gap by the same.
        for (size_t k = 0; k + 1 < runs.size(); ++k) EXPECT_EQ(runs[k], k % 2 == 0 ? c.on : c.off) << k;
        // A width of 2 around y = 10 covers rows 9 and 10, which must agree everywhere, also
        // beyond both ends of the line.
        for (int x = 0; x < 230; ++x) EXPECT_EQ(cov.at(x, 9), cov.at(x, 10)) << x;
        s->destroy(s);
    }
}

TEST(PolylineShape, DegenerateLines) {
    const float nan = std::nanf("");
    // Here ops holds just the opening calls expected, not the full list. The bad coordinates give
    // -1, yet EndObject directly follows BeginObject: nothing is painted and the bracket is still
    // closed.
    struct Case {
        const char* name;
        std::vector<IMG_Point> pts;
        int32_t result;
        std::vector<std::string> ops;
    } cases[] = {
        {"two equal points: caps only", {{20, 20}, {20, 20}}, 0, {"BeginObject", "FillSpan"}},
        {"all points equal", {{20, 20}, {20, 20}, {20, 20}}, 0, {"BeginObject", "EndObject"}},
        {"one point", {{20, 20}}, 0, {"BeginObject", "EndObject"}},
        {"not a number", {{20, 20}, {nan, 3}, {5, 5}}, -1, {"BeginObject", "EndObject"}},
        {"infinite", {{20, 20}, {5, INFINITY}}, -1, {"BeginObject", "EndObject"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.gc.strokeWidth = 6;
        f.gc.capStyle = 1;
        // Allocated by hand because Points takes an initializer list and the case holds a vector.
        auto* pts = static_cast<IMG_Point*>(IMG_Memory_Alloc(f.context()->memory, sizeof(IMG_Point) * c.pts.size()));
        std::copy(c.pts.begin(), c.pts.end(), pts);
        IMG_GeometricShape* s = IMG_PolylineShape_Create(f.context(), static_cast<uint32_t>(c.pts.size()), pts);
        EXPECT_EQ(s->stroke(s, f.pmif(), f.tags, &f.gc), c.result);
        const auto ops = f.ops();
        // Without this check the slice below could run past the end of the recorded calls.
        ASSERT_GE(ops.size(), c.ops.size());
        EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + static_cast<long>(c.ops.size())), c.ops);
        EXPECT_EQ(f.count("DrawLine"), 0);
        s->destroy(s);
    }
}

TEST(ScanlineShape, RotatedScanlinesAreRotatedRectanglesAndStrokeIsAnError) {
    Fixture f;
    // A turn of 30 degrees, with the origin moved to (50, 10).
    const float a = static_cast<float>(30 * M_PI / 180);
    f.gc.ctm = {std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 50, 10};
    // Two scanlines, each one unit high: 40 wide from (0, 10) and 30 wide from (5, 11). Like the
    // points, the widths come from the context's memory.
    auto* widths = static_cast<uint16_t*>(IMG_Memory_Alloc(f.context()->memory, 2 * sizeof(uint16_t)));
    widths[0] = 40;
    widths[1] = 30;
    IMG_GeometricShape* s =
        IMG_ScanlineShape_Create(f.context(), 2, Points(f, {{0, 10}, {5, 11}}), widths);
    ASSERT_EQ(s->fill(s, f.pmif(), f.tags, &f.gc), 0);
    EXPECT_EQ(f.count("BeginObject"), 1);
    EXPECT_EQ(f.count("FillRectangle"), 0);
    // Each pixel the scan converter paints lies within the rotated scanlines.
    Coverage cov(0, 0, 120, 120);
    cov.paint(f.recorder);
    // The two scanlines have an area of 40 + 30 = 70. The lower bound is needed because the search
    // for stray pixels would also pass on an empty picture.
    EXPECT_GT(cov.total(), 40);
    // Repeats the shape's transformation by hand. The corner (0, 10) goes to x = -0.5 * 10 + 50 =
    // 45 and y = 0.866 * 10 + 10 = 18.66.
    auto rotated = [&](float x, float y) {
        return IMG_Point{f.gc.ctm.a * x + f.gc.ctm.c * y + 50, f.gc.ctm.b * x + f.gc.ctm.d * y + 10};
    };
    const std::vector<IMG_Point> union0 = {rotated(0, 10), rotated(40, 10), rotated(40, 11), rotated(0, 11)};
    const std::vector<IMG_Point> union1 = {rotated(5, 11), rotated(35, 11), rotated(35, 12), rotated(5, 12)};
    int stray = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x)
            if (cov.at(x, y) && stroketest::InsideConvex(union0, x + 0.5, y + 0.5, 0.6) == 0 &&
                stroketest::InsideConvex(union1, x + 0.5, y + 0.5, 0.6) == 0)
                ++stray;
    EXPECT_EQ(stray, 0);

    // The capture must begin before the call, since the message goes to standard output. Both the
    // -1 and the exact text are part of what is checked.
    testing::internal::CaptureStdout();
    EXPECT_EQ(s->stroke(s, f.pmif(), f.tags, &f.gc), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR! ScanlineSet_stroke\n");
    s->destroy(s);
}

TEST(RectangleSetShape, LayoutInOneBracket) {
    Fixture f;
    // The first group has 2 rows of 2 rectangles with height 3, the second 1 row of 1 with height
    // 5, so 2 * 2 + 1 * 1 = 5 entries of xs and widths are used.
    uint16_t rows[2] = {2, 1}, perRow[2] = {2, 1};
    float heights[2] = {3, 5}, xs[5] = {0, 10, 20, 30, 40}, widths[5] = {4, 4, 4, 4, 4};
    IMG_GeometricShape* s = IMG_RectangleSetShape_Create(f.context(), 5, 2, 100, rows, perRow, heights, xs, widths, 0);
    ASSERT_EQ(s->fill(s, f.pmif(), f.tags, &f.gc), 0);
    ASSERT_EQ(f.count("BeginObject"), 1);
    ASSERT_EQ(f.count("EndObject"), 1);
    ASSERT_EQ(f.count("FillRectangle"), 5);
    // Rows are stacked from 100 down: tops at 100, 103 and 106, each the previous top plus its
    // height. The bottoms are inclusive, so the last is 106 + 5 - 1 = 110.
    const int64_t tops[5] = {100, 100, 103, 103, 106};
    const int64_t bottoms[5] = {102, 102, 105, 105, 110};
    for (int k = 0; k < 5; ++k) {
        // Index 0 is the BeginObject, so the rectangles start at 1. They arrive row by row, in the
        // order of xs.
        const auto& r = f.recorder.calls[1 + k];
        EXPECT_EQ(r.i[0], tops[k]) << k;
        EXPECT_EQ(r.i[1], bottoms[k]) << k;
        EXPECT_DOUBLE_EQ(r.d[0], xs[k]) << k;
    }
    s->destroy(s);
    // A layout naming more rectangles than the arrays hold is refused.
    EXPECT_EQ(IMG_RectangleSetShape_Create(f.context(), 4, 2, 100, rows, perRow, heights, xs, widths, 0), nullptr);
}

}  // namespace
