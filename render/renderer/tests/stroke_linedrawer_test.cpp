// Line drawers: joins, caps and bodies by variant, seen through the pieces
// they hand to the polygon and the primitives that reach the page manager.
#include <cmath>

#include <gtest/gtest.h>

#include "render/imager/IMG_CurvedShape.h"
#include "render/imager/IMG_Path.h"
#include "render/renderer/IMG_LineDrawer.h"
#include "render/renderer/IMG_PathBuffer.h"
#include "render/renderer/IMG_Polygon4.h"
#include "render/renderer/tests/stroke_fixture.h"

namespace {

using stroketest::Coverage;
using stroketest::Fixture;

struct Drawer : Fixture {
    IMG_LineDrawer* d = nullptr;
    void make() {
        d = IMG_LineDrawer_Create(context(), pmif(), tags, &gc);
        ASSERT_NE(d, nullptr);
    }
    ~Drawer() { IMG_LineDrawer_Destroy(d); }
};

bool Same(IMG_Point a, IMG_Point b) { return std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f; }

// Right angle at (50, 50), width 10: outer corner (55, 45).
TEST(LineDrawerJoin, MiterFallsBackToBevelPastTheLimit) {
    const IMG_Point p0{0, 50}, p1{50, 50}, p2{50, 100};
    struct Case {
        float limit;
        int32_t count;
    } cases[] = {{10, 4}, {1.4f, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        Drawer t;
        t.gc.strokeWidth = 10;
        t.gc.joinStyle = 0;
        t.gc.miterLimit = c.limit;
        t.make();
        EXPECT_EQ(t.d->variant, IMG_LINEDRAWER_CONFORMAL);
        t.d->polygon->count = 0;
        ASSERT_EQ(t.d->Join(t.d, &p0, &p1, &p2), 0);
        ASSERT_EQ(t.d->polygon->count, c.count);
        const IMG_Point* q = t.d->polygon->points;
        if (c.count == 4) {
            EXPECT_TRUE(Same(q[0], {55, 45}));
            EXPECT_TRUE(Same(q[1], {55, 50}));
            EXPECT_TRUE(Same(q[2], p1));
            EXPECT_TRUE(Same(q[3], {50, 45}));
        } else {
            EXPECT_TRUE(Same(q[0], {55, 50}));
            EXPECT_TRUE(Same(q[1], p1));
            EXPECT_TRUE(Same(q[2], {50, 45}));
        }
        EXPECT_EQ(t.d->polygon->widen, 1);
        EXPECT_GT(t.recorder.count, 0);
    }
}

// Outer points under 5 px apart: a triangle; 5 or more: a circle.
TEST(LineDrawerJoin, RoundJoinIsATriangleOrACircleByTheGap) {
    struct Case {
        float turnDegrees;
        bool circle;
    } cases[] = {{20, false}, {58, false}, {62, true}, {90, true}};  // gap 10 sin(turn / 2)
    for (const auto& c : cases) {
        SCOPED_TRACE(c.turnDegrees);
        Drawer t;
        t.gc.strokeWidth = 10;
        t.gc.joinStyle = 1;
        t.make();
        const double a = c.turnDegrees * M_PI / 180;
        const IMG_Point p0{0, 50}, p1{50, 50};
        const IMG_Point p2{static_cast<float>(50 + 40 * std::cos(a)), static_cast<float>(50 + 40 * std::sin(a))};
        t.d->polygon->count = 0;
        ASSERT_EQ(t.d->Join(t.d, &p0, &p1, &p2), 0);
        EXPECT_EQ(t.d->polygon->count, c.circle ? 0 : 3);
        // The drawer makes its circle when a join or cap first needs one.
        EXPECT_EQ(t.d->circle != nullptr && t.d->circle->templateValid == 1, c.circle);
        EXPECT_GT(t.recorder.count, 0);
    }
}

// Lines of width 1 are one-pixel lines; lineMode raises a width to 2, which
// still draws no joins or caps.
TEST(LineDrawer, ThinLinesHaveNoJoinsOrCaps) {
    struct Case {
        float width;
        uint8_t lineMode;
        const char* body;
    } cases[] = {{1, 0, "DrawLine"}, {0.5f, 1, "FillRectangle"}, {2, 1, "FillRectangle"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        Drawer t;
        t.gc.strokeWidth = c.width;
        t.gc.lineMode = c.lineMode;
        t.gc.capStyle = 1;
        t.gc.joinStyle = 1;
        t.make();
        const IMG_Point a{10, 10}, b{60, 10}, e{60, 60};
        ASSERT_EQ(t.d->Segment(t.d, &a, &b), 0);
        ASSERT_EQ(t.d->Join(t.d, &a, &b, &e), 0);
        ASSERT_EQ(t.d->Cap(t.d, &a, &b), 0);
        ASSERT_EQ(t.recorder.count, 1);
        EXPECT_STREQ(t.last().op, c.body);
    }
}

TEST(LineDrawerCap, ConformalSquareCapProlongsByHalfTheWidth) {
    struct Case {
        IMG_Point from, at;
        double x0, x1;
    } cases[] = {{{0, 10}, {20, 10}, 20, 23}, {{40, 10}, {20, 10}, 17, 20}, {{20, 10}, {20, 10}, 20, 23}};
    for (const auto& c : cases) {
        Drawer t;
        t.gc.strokeWidth = 6;
        t.gc.capStyle = 2;
        t.make();
        ASSERT_EQ(t.d->Cap(t.d, &c.from, &c.at), 0);
        ASSERT_EQ(t.recorder.count, 1);
        EXPECT_STREQ(t.last().op, "FillRectangle");
        EXPECT_DOUBLE_EQ(t.last().d[0], c.x0);
        EXPECT_DOUBLE_EQ(t.last().d[1], c.x1);
        EXPECT_EQ(t.last().i[0], 7);
        EXPECT_EQ(t.last().i[1], 12);
    }
}

// An affine ctm draws the cap between the two points it is given; from = at
// has no area.
TEST(LineDrawerCap, AffineSquareCapIsTheQuadrilateralGiven) {
    Drawer t;
    t.gc.strokeWidth = 6;
    t.gc.capStyle = 2;
    t.gc.ctm = {2, 0, 0, 1, 0, 0};
    t.make();
    ASSERT_EQ(t.d->variant, IMG_LINEDRAWER_AFFINE);
    const IMG_Point from{10, 10}, at{40, 10};
    ASSERT_EQ(t.d->Cap(t.d, &from, &at), 0);
    Coverage cov(0, 0, 60, 30);
    cov.paint(t.recorder);
    EXPECT_EQ(cov.total(), 30 * 6);
    t.clear();
    ASSERT_EQ(t.d->Cap(t.d, &at, &at), 0);
    Coverage none(0, 0, 60, 30);
    none.paint(t.recorder);
    EXPECT_EQ(none.total(), 0);
}

// Under a non-conformal ctm the pen is mapped: a user width of 4 is 8 pixels
// across vertical lines and 4 across horizontal ones.
TEST(LineDrawer, AffineBodyWidthFollowsTheDirection) {
    struct Case {
        IMG_Point a, b;
        int pixels;
    } cases[] = {{{20, 10}, {60, 10}, 40 * 4}, {{20, 10}, {20, 50}, 40 * 8}};
    for (const auto& c : cases) {
        Drawer t;
        t.gc.strokeWidth = 4;
        t.gc.ctm = {2, 0, 0, 1, 0, 0};
        t.make();
        ASSERT_EQ(t.d->Segment(t.d, &c.a, &c.b), 0);
        Coverage cov(0, 0, 80, 80);
        cov.paint(t.recorder);
        // Trapezoids are widened by 0.05 on each side, which moves no pixel centre here.
        EXPECT_EQ(cov.total(), c.pixels);
    }
}

// A round cap under a conformal ctm is a disc of radius w/2 about the end.
TEST(LineDrawerCap, RoundCapIsADiscFromTheTemplate) {
    Drawer t;
    t.gc.strokeWidth = 12;
    t.gc.capStyle = 1;
    t.make();
    const IMG_Point from{0, 40}, at{40, 40};
    ASSERT_EQ(t.d->Cap(t.d, &from, &at), 0);
    Coverage cov(0, 0, 80, 80);
    cov.paint(t.recorder);
    EXPECT_EQ(cov.overlaps(), 0);
    int wrong = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x) {
            const double r = std::hypot(x + 0.5 - 40, y + 0.5 - 40);
            if (r < 5.4 && !cov.at(x, y)) ++wrong;
            if (r > 6.1 && cov.at(x, y)) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    // The same template paints the next cap elsewhere.
    const PM_Recorder first = t.recorder;
    t.clear();
    const IMG_Point at2{45, 47};
    const IMG_Point from2{5, 47};
    ASSERT_EQ(t.d->Cap(t.d, &from2, &at2), 0);
    ASSERT_EQ(t.recorder.count, first.count);
    for (int k = 0; k < first.count; ++k) {
        EXPECT_EQ(t.recorder.calls[k].i[0], first.calls[k].i[0] + 7);
        EXPECT_NEAR(t.recorder.calls[k].d[0], first.calls[k].d[0] + 5, 1e-4);
    }
}

// Non-copy raster operations collect everything but one-pixel lines.
TEST(LineDrawer, XorStrokesGoToTheOutline) {
    Drawer t;
    t.gc.ropCode = 7;
    t.gc.strokeWidth = 8;
    t.gc.capStyle = 1;
    t.gc.joinStyle = 0;
    t.make();
    ASSERT_EQ(t.d->variant, IMG_LINEDRAWER_OUTLINE);
    ASSERT_NE(t.d->outlinePath, nullptr);
    const IMG_Point a{10, 10}, b{60, 15}, c{70, 60};
    ASSERT_EQ(t.d->Segment(t.d, &a, &b), 0);
    ASSERT_EQ(t.d->Join(t.d, &a, &b, &c), 0);
    ASSERT_EQ(t.d->Cap(t.d, &b, &a), 0);
    EXPECT_EQ(t.recorder.count, 0);
    IMG_PathBuffer_Rewind(t.d->outlinePath->buffer);
    IMG_Point* pts = nullptr;
    int closes = 0;
    for (IMG_PathRecord* r = IMG_PathBuffer_Next(t.d->outlinePath->buffer, &pts); r != nullptr;
         r = IMG_PathBuffer_Next(t.d->outlinePath->buffer, &pts))
        closes += r->opcode == IMG_PATH_CLOSE;
    EXPECT_EQ(closes, 3);
}

// Pieces with points that are not finite are refused, not drawn.
TEST(LineDrawer, NonFinitePointsAreRefused) {
    for (const IMG_Matrix ctm : {IMG_Matrix{1, 0, 0, 1, 0, 0}, IMG_Matrix{2, 0, 0, 1, 0, 0}}) {
        Drawer t;
        t.gc.strokeWidth = 8;
        t.gc.capStyle = 2;
        t.gc.ctm = ctm;
        t.make();
        const IMG_Point a{10, 10}, bad{std::nanf(""), 20}, far{INFINITY, 5};
        EXPECT_NE(t.d->Segment(t.d, &a, &bad), 0);
        EXPECT_NE(t.d->Segment(t.d, &a, &far), 0);
        EXPECT_EQ(t.recorder.count, 0);
    }
}

TEST(LineDrawer, DeviceLengthFollowsTheDirection) {
    struct Case {
        IMG_Matrix ctm;
        IMG_Point to;
        float expected;
    } cases[] = {{{2, 0, 0, 2, 0, 0}, {10, 0}, 6},
                 {{2, 0, 0, 1, 0, 0}, {10, 0}, 6},
                 {{2, 0, 0, 1, 0, 0}, {0, 10}, 3}};
    for (const auto& c : cases) {
        Drawer t;
        t.gc.ctm = c.ctm;
        t.make();
        const IMG_Point from{0, 0};
        float length = 3;
        ASSERT_EQ(t.d->DeviceLength(t.d, &from, &c.to, &length), 0);
        EXPECT_FLOAT_EQ(length, c.expected);
    }
}

}  // namespace
