// Wide segments and four-point polygons against the pixels their exact
// outlines cover.
#include <cmath>

#include <gtest/gtest.h>

#include "render/renderer/IMG_Polygon4.h"
#include "render/renderer/IMG_WideSegment.h"
#include "render/renderer/tests/stroke_fixture.h"

namespace {

using stroketest::Coverage;
using stroketest::Fixture;

struct SegmentCase {
    const char* name;
    IMG_Point p0, p1;
    float width;
};

// The band cut must cover exactly the pixel centres inside the segment's
// rectangle, with no row painted twice.
TEST(WideSegment, CoversTheCentresOfItsOutline) {
    // Slopes on both sides of 45 degrees and ends given in either vertical order or right to left,
    // since each changes which corner of the rectangle comes first from the top.
    const SegmentCase cases[] = {
        {"shallow", {10.3f, 20.1f}, {80.7f, 41.6f}, 4},
        {"steep", {30.2f, 10.4f}, {41.9f, 90.3f}, 6},
        {"leftward", {90.6f, 15.2f}, {20.1f, 60.8f}, 9.5f},
        {"upward", {40.4f, 80.3f}, {70.8f, 12.6f}, 3},
        {"diagonal", {10.25f, 10.25f}, {60.25f, 60.25f}, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        IMG_WideSegment* s = IMG_WideSegment_Create(f.context(), c.width, c.p0, c.p1);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->Fill(s, f.pmif()), 0);
        Coverage cov(0, 0, 120, 120);
        cov.paint(f.recorder);
        // Neighbouring bands must share no pixel at the row where one ends and the next begins.
        EXPECT_EQ(cov.overlaps(), 0);
        const float dx = c.p1.x - c.p0.x, dy = c.p1.y - c.p0.y, len = std::sqrt(dx * dx + dy * dy);
        // The segment's direction turned by a right angle and scaled to half the width. For the
        // diagonal case of width 12 this is about (-4.24, 4.24).
        const IMG_Point n{-dy / len * c.width / 2, dx / len * c.width / 2};
        const std::vector<IMG_Point> quad = {{c.p0.x + n.x, c.p0.y + n.y},
                                             {c.p1.x + n.x, c.p1.y + n.y},
                                             {c.p1.x - n.x, c.p1.y - n.y},
                                             {c.p0.x - n.x, c.p0.y - n.y}};
        int wrong = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 120; ++x) {
                // Centres within 0.02 of an edge come back negative and are skipped, because float
                // rounding may put them on either side.
                const int in = stroketest::InsideConvex(quad, x + 0.5, y + 0.5, 0.02);
                if (in >= 0 && (in == 1) != cov.at(x, y)) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        // Guards the check itself: if the reference outline were empty, painting nothing would
        // match it as well.
        EXPECT_GT(cov.total(), 100);
        s->Destroy(s);
    }
}

TEST(WideSegment, AxisParallelThinAndOneRowCases) {
    Fixture f;
    IMG_WideSegment* s = IMG_WideSegment_Create(f.context(), 3, {10, 10}, {10, 20});
    ASSERT_EQ(s->Fill(s, f.pmif()), 0);
    ASSERT_EQ(f.recorder.count, 1);
    EXPECT_STREQ(f.last().op, "FillRectangle");
    // Rows are inclusive. The segment spans y 10 to 20, and the centres inside run from 10.5 to
    // 19.5, hence rows 10 to 19; x reaches 1.5 to each side of 10.
    EXPECT_EQ(f.last().i[0], 10);
    EXPECT_EQ(f.last().i[1], 19);
    EXPECT_DOUBLE_EQ(f.last().d[0], 8.5);
    EXPECT_DOUBLE_EQ(f.last().d[1], 11.5);

    // A band 9.6..10.4 holds no row centre but is still one row.
    f.clear();
    // Fill works from the fields as they are at the call, so one object serves several shapes
    // without being created again.
    s->width = 0.8f;
    s->p0 = {5, 10};
    s->p1 = {50, 10};
    ASSERT_EQ(s->Fill(s, f.pmif()), 0);
    ASSERT_EQ(f.recorder.count, 1);
    EXPECT_EQ(f.last().i[0], 10);
    EXPECT_EQ(f.last().i[1], 10);

    f.clear();
    // p0 is still (5, 10) from the step before, so this is a slanted line. At width 1 it goes out
    // as a single line instead of bands.
    s->width = 1;
    s->p1 = {50, 40};
    ASSERT_EQ(s->Fill(s, f.pmif()), 0);
    ASSERT_EQ(f.recorder.count, 1);
    EXPECT_STREQ(f.last().op, "DrawLine");
    s->Destroy(s);
}

// widen pushes only trapezoids out, by 0.05 on each side.
TEST(WideSegment, WidenAddsATenthToTrapezoidsOnly) {
    Fixture f;
    IMG_WideSegment* s = IMG_WideSegment_Create(f.context(), 4, {10, 10}, {40, 30});
    ASSERT_EQ(s->Fill(s, f.pmif()), 0);
    // A copy by value, since the clear that follows empties the fixture's recorder.
    const PM_Recorder plain = f.recorder;
    f.clear();
    s->widen = 1;
    ASSERT_EQ(s->Fill(s, f.pmif()), 0);
    // Equal counts let the two runs be compared call by call; widening must not add or drop a
    // band.
    ASSERT_EQ(plain.count, f.recorder.count);
    int trapezoids = 0;
    for (int k = 0; k < plain.count; ++k) {
        const auto& a = plain.calls[k];
        const auto& b = f.recorder.calls[k];
        ASSERT_STREQ(a.op, b.op);
        // Growth of the distance between the left and right x of the same band, 0.05 from each
        // side.
        const double extra = (b.d[1] - b.d[0]) - (a.d[1] - a.d[0]);
        if (std::string(a.op) == "FillTrapezoid") {
            ++trapezoids;
            // The tolerance leaves room for rounding, as floats around 40 lie about 4e-6 apart.
            EXPECT_NEAR(extra, 0.1, 1e-5);
        } else {
            EXPECT_EQ(extra, 0);
        }
    }
    // The corners lie at four different heights, about 8.3, 11.7, 28.3 and 31.7, and one trapezoid
    // fills each gap between neighbours.
    EXPECT_EQ(trapezoids, 3);
    s->Destroy(s);
}

TEST(Polygon4, CoversTheCentresOfConvexShapes) {
    // A triangle, a diamond, a shape with level top and bottom, one whose two highest vertices are
    // less than a row apart, and a sliver with two vertices exactly on pixel centres.
    const std::vector<std::vector<IMG_Point>> shapes = {
        {{10.2f, 10.3f}, {60.7f, 25.1f}, {30.4f, 70.6f}},
        {{50.1f, 5.3f}, {90.2f, 50.4f}, {50.3f, 95.2f}, {10.4f, 50.1f}},
        {{20.3f, 20.2f}, {80.1f, 20.2f}, {70.4f, 60.3f}, {30.2f, 60.3f}},
        {{30.6f, 10.2f}, {31.4f, 10.9f}, {90.3f, 80.7f}, {12.2f, 60.1f}},
        {{10.5f, 40.5f}, {40.5f, 10.5f}, {41.3f, 11.8f}},
    };
    for (size_t k = 0; k < shapes.size(); ++k) {
        SCOPED_TRACE(k);
        Fixture f;
        IMG_Polygon4* p = IMG_Polygon4_Create(f.context(), static_cast<int32_t>(shapes[k].size()), shapes[k].data());
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->Fill(p, f.pmif()), 0);
        Coverage cov(0, 0, 100, 100);
        cov.paint(f.recorder);
        EXPECT_EQ(cov.overlaps(), 0);
        int wrong = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                const int in = stroketest::InsideConvex(shapes[k], x + 0.5, y + 0.5, 0.02);
                if (in >= 0 && (in == 1) != cov.at(x, y)) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(cov.total(), 0);
        p->Destroy(p);
    }
}

TEST(Polygon4, DegenerateInput) {
    Fixture f;
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        int32_t count;
        IMG_Point pts[4];
        int32_t result;
        // -1 leaves the number of calls unchecked. The far-away case needs this: its points are
        // finite, so Fill must succeed, but how many bands result is left open.
        int calls;
    } cases[] = {
        {"one point", 1, {{1, 1}}, -1, 0},
        {"all on one row", 4, {{1, 5}, {9, 5}, {20, 5}, {3, 5}}, 0, 0},
        {"not a number", 3, {{1, 1}, {nan, 4}, {5, 9}}, -1, 0},
        {"infinite", 3, {{1, 1}, {INFINITY, 4}, {5, 9}}, -1, 0},
        {"far away", 3, {{1e30f, 1}, {-1e30f, 4e30f}, {5, -9e30f}}, 0, -1},
        {"lower vertices on one row", 3, {{10, 2.2f}, {20, 9.7f}, {4, 9.7f}}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all cases, so the calls of the case before must go before
        // counting.
        f.clear();
        IMG_Polygon4* p = IMG_Polygon4_Create(f.context(), c.count, c.pts);
        EXPECT_EQ(p->Fill(p, f.pmif()), c.result);
        if (c.calls >= 0) {
            EXPECT_EQ(f.recorder.count, c.calls);
        }
        p->Destroy(p);
    }
}

TEST(Polygon4, StopsAtTheFirstFailingCall) {
    Fixture f;
    // Makes the very first call fail. The diamond widens down to y = 50 and narrows below it, so
    // one trapezoid cannot cover it, and a count of 1 shows that Fill gave up at the error.
    f.recorder.failAt = 0;
    const IMG_Point pts[4] = {{50, 5}, {90, 50}, {50, 95}, {10, 50}};
    IMG_Polygon4* p = IMG_Polygon4_Create(f.context(), 4, pts);
    EXPECT_NE(p->Fill(p, f.pmif()), 0);
    EXPECT_EQ(f.recorder.count, 1);
    p->Destroy(p);
}

}  // namespace
