// Curved shapes: the outlines they add to paths and the pixels they paint.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "render/imager/IMG_CurvedShape.h"
#include "render/imager/IMG_GeometricShape.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_Path.h"
#include "render/renderer/IMG_PathBuffer.h"
#include "render/renderer/tests/stroke_fixture.h"

namespace {

using stroketest::Coverage;
using stroketest::Fixture;

// A copy of one path record: its opcode and its points. The points are copied out of the buffer,
// so a test can index them after the walk has moved on.
struct Record {
    uint16_t opcode;
    std::vector<IMG_Point> points;
};

// Rewinds the buffer and then reads records until IMG_PathBuffer_Next returns null. Because of the
// rewind a test may call this repeatedly on one path, but every call moves the buffer's read
// position.
std::vector<Record> Records(IMG_Path* path) {
    std::vector<Record> out;
    IMG_PathBuffer_Rewind(path->buffer);
    IMG_Point* pts = nullptr;
    for (IMG_PathRecord* r = IMG_PathBuffer_Next(path->buffer, &pts); r != nullptr;
         r = IMG_PathBuffer_Next(path->buffer, &pts))
        out.push_back({r->opcode, std::vector<IMG_Point>(pts, pts + r->count)});
    return out;
}

// Joins the points of all records in drawing order. Record boundaries are lost, so a test that
// cares about starts or closes must look at Records instead.
std::vector<IMG_Point> AllPoints(IMG_Path* path) {
    std::vector<IMG_Point> out;
    for (const auto& r : Records(path)) out.insert(out.end(), r.points.begin(), r.points.end());
    return out;
}

// Compares each axis on its own, with the tolerance included, so a tolerance of 0 demands equal
// coordinates. A coordinate that is not a number makes the comparison false.
bool Near(IMG_Point a, IMG_Point b, float tol = 1e-3f) {
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol;
}

// The base Fixture is built first and torn down last, so its context and gc exist for the whole
// life of the path.
struct WithPath : Fixture {
    IMG_Path* path = IMG_Path_Create(context(), &gc);
    ~WithPath() { IMG_Path_Destroy(path); }
};

TEST(EllipseShape, PieAddsArcThenCentreThenStart) {
    WithPath f;
    // Radii 20 and 10 around (50, 50), from 0 to 90 degrees; the last argument, 2, selects the
    // pie. The arc runs from (50 + 20, 50) to (50, 50 + 10).
    IMG_GeometricShape* s = IMG_EllipseShape_Create(f.context(), 20, 10, {50, 50}, 0, 90, 2);
    ASSERT_EQ(s->addToPath(s, f.path, &f.gc, 1), 0);
    const auto pts = AllPoints(f.path);
    // The arc's two ends, the centre and the repeated start make four points, so a fifth proves
    // that the arc has at least one point between its ends.
    ASSERT_GE(pts.size(), 5u);
    EXPECT_TRUE(Near(pts.front(), {70, 50}));
    EXPECT_TRUE(Near(pts[pts.size() - 3], {50, 60}));
    EXPECT_TRUE(Near(pts[pts.size() - 2], {50, 50}));
    EXPECT_TRUE(Near(pts.back(), {70, 50}));
    // The last two points, the centre and the closing start, are left out. The others must satisfy
    // (x/20)² + (y/10)² = 1 around the centre: the arc's end (50, 60) gives 0 + 1.
    for (size_t k = 0; k + 2 < pts.size(); ++k) {
        const double e = std::pow((pts[k].x - 50) / 20, 2) + std::pow((pts[k].y - 50) / 10, 2);
        EXPECT_NEAR(e, 1, 0.02) << k;
        EXPECT_GE(pts[k].y, 50 - 1e-3);  // the first quadrant only (y grows down)
    }
    s->destroy(s);
}

TEST(EllipseShape, FullTurnFromANegativeAngle) {
    WithPath f;
    // From -90 to 270 is a sweep of exactly 360, which is still accepted. With y growing down, -90
    // points up, so the start is (50, 50 - 15).
    IMG_GeometricShape* s = IMG_EllipseShape_Create(f.context(), 30, 15, {50, 50}, -90, 270, 0);
    ASSERT_EQ(s->addToPath(s, f.path, &f.gc, 1), 0);
    const auto pts = AllPoints(f.path);
    EXPECT_TRUE(Near(pts.front(), {50, 35}));
    EXPECT_TRUE(Near(pts.back(), {50, 35}, 1e-2f));
    int quadrants[4] = {};
    // The index adds 1 left of the centre and 2 above it, so (50, 35) counts in slot 2. First and
    // last point coincide here, and an arc that collapsed to nothing would pass the two checks
    // above; points in all four quadrants rule that out.
    for (const auto& p : pts) quadrants[(p.x >= 50 ? 0 : 1) + (p.y >= 50 ? 0 : 2)]++;
    for (int q : quadrants) EXPECT_GT(q, 1);
    s->destroy(s);
}

// With a current point the arc is joined by a straight line.
TEST(EllipseShape, AddToPathJoinsTheCurrentPoint) {
    WithPath f;
    const IMG_Point p{0, 0};
    ASSERT_EQ(IMG_Path_MoveTo(f.path, &p, 1, 1), 0);
    IMG_GeometricShape* s = IMG_EllipseShape_Create(f.context(), 20, 10, {50, 50}, 0, 90, 0);
    ASSERT_EQ(s->addToPath(s, f.path, &f.gc, 1), 0);
    const auto recs = Records(f.path);
    // The first record is still the start made by the move to (0, 0), and the next point is the
    // arc's own start, 50 + 20 = 70. The arc therefore continues the subpath and does not replace
    // it.
    ASSERT_FALSE(recs.empty());
    EXPECT_EQ(recs[0].opcode, IMG_PATH_START);
    const auto pts = AllPoints(f.path);
    ASSERT_GE(pts.size(), 3u);
    EXPECT_TRUE(Near(pts[0], {0, 0}));
    EXPECT_TRUE(Near(pts[1], {70, 50}));
    s->destroy(s);
}

TEST(EllipseShape, BadAnglesAndDegenerateRadii) {
    const float nan = std::nanf("");
    // The second case has both angles within 360 of zero, but its sweep is 200 - (-200) = 400, so
    // the difference must be tested as well as the ends.
    struct Case {
        const char* name;
        float rx, ry, start, end;
        int32_t result;
        const char* op;  // first primitive, or null for none
    } cases[] = {
        {"start below -360", 10, 10, -361, 0, -1, nullptr},
        {"sweep over 360", 10, 10, -200, 200, -1, nullptr},
        {"angle not a number", 10, 10, nan, 90, -1, nullptr},
        {"radius not a number", nan, 10, 0, 90, -1, nullptr},
        {"vertical line", 0, 5, 0, 360, 0, "DrawLine"},
        {"both tiny", 0, 0, 0, 360, 0, "FillSpan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        IMG_GeometricShape* s = IMG_EllipseShape_Create(f.context(), c.rx, c.ry, {50, 50}, c.start, c.end, 0);
        EXPECT_EQ(s->fill(s, f.pmif(), f.tags, &f.gc), c.result);
        const auto ops = f.ops();
        if (c.op != nullptr) {
            // An accepted shape gives exactly BeginObject, one primitive and EndObject, which puts
            // the primitive at index 1.
            ASSERT_EQ(ops.size(), 3u);
            EXPECT_EQ(ops[1], c.op);
        } else {
            // A refused shape must paint nothing. The brackets are not checked here, just the
            // three painting calls.
            EXPECT_EQ(f.count("FillTrapezoid") + f.count("FillSpan") + f.count("DrawLine"), 0);
        }
        s->destroy(s);
    }
    // rx = 0, ry = 5: a one-pixel vertical line of length 10.
    Fixture f;
    IMG_GeometricShape* s = IMG_EllipseShape_Create(f.context(), 0, 5, {50, 50}, 0, 360, 0);
    ASSERT_EQ(s->fill(s, f.pmif(), f.tags, &f.gc), 0);
    const auto& line = f.recorder.calls[1];
    // The values are x0, y0, x1, y1. Equal x means vertical, and y1 - y0 is twice the radius of 5,
    // with the upper end given first.
    EXPECT_DOUBLE_EQ(line.d[0], line.d[2]);
    EXPECT_DOUBLE_EQ(line.d[3] - line.d[1], 10);
    s->destroy(s);
}

// Under a non-conformal ctm a full circle becomes an ellipse.
TEST(CircleShape, FullCircleFillFollowsTheCtm) {
    Fixture f;
    // The matrix doubles x: the centre (30, 40) lands on (60, 40), and the radius of 20 becomes 40
    // across and 20 down.
    f.gc.ctm = {2, 0, 0, 1, 0, 0};
    IMG_GeometricShape* s = IMG_CircleShape_Create(f.context(), 20, {30, 40}, 0, 360, 2);
    ASSERT_EQ(s->fill(s, f.pmif(), f.tags, &f.gc), 0);
    Coverage cov(0, 0, 120, 80);
    cov.paint(f.recorder);
    EXPECT_EQ(cov.overlaps(), 0);
    int wrong = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) {
            // The distance is scaled so that 1 lies on the ellipse. Pixels between 0.96 and 1.04
            // are left unjudged, a band of 1.6 pixels to either side at the far left and right,
            // since edge rounding may go either way there.
            const double e = std::hypot((x + 0.5 - 60) / 40, (y + 0.5 - 40) / 20);
            if (e < 0.96 && !cov.at(x, y)) ++wrong;
            if (e > 1.04 && cov.at(x, y)) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    s->destroy(s);
}

TEST(CircleShape, TinyRadiusIsOneSpanAtTheCentre) {
    Fixture f;
    IMG_GeometricShape* s = IMG_CircleShape_Create(f.context(), 0.00005f, {30.25f, 40.75f}, 0, 360, 2);
    ASSERT_EQ(s->fill(s, f.pmif(), f.tags, &f.gc), 0);
    ASSERT_EQ(f.ops(), (std::vector<std::string>{"BeginObject", "FillSpan", "EndObject"}));
    // The row is 40.75 cut down to 40, not rounded to 41, while x keeps its fraction: the span is
    // one pixel wide, from 30.25 to 31.25.
    EXPECT_EQ(f.recorder.calls[1].i[0], 40);
    EXPECT_FLOAT_EQ(static_cast<float>(f.recorder.calls[1].d[0]), 30.25f);
    EXPECT_FLOAT_EQ(static_cast<float>(f.recorder.calls[1].d[1]), 31.25f);
    s->destroy(s);
}

// The drawer's outline: one closed subpath that always starts afresh.
TEST(CircleShape, OutlineForTheDrawerIsClosed) {
    WithPath f;
    const IMG_Point p{0, 0};
    // This leaves a current point at (0, 0). If the outline joined it as addToPath does for an
    // ellipse, the first record would begin there and not at (20 + 5, 20).
    ASSERT_EQ(IMG_Path_MoveTo(f.path, &p, 1, 1), 0);
    IMG_GeometricShape* s = IMG_CircleShape_Create(f.context(), 5, {20, 20}, 0, 360, 2);
    ASSERT_EQ(IMG_CircleShape_AddToPath(s, f.path, &f.gc, 1), 0);
    const auto recs = Records(f.path);
    ASSERT_GE(recs.size(), 2u);
    EXPECT_EQ(recs.front().opcode, IMG_PATH_START);
    EXPECT_TRUE(Near(recs.front().points.front(), {25, 20}));
    EXPECT_EQ(recs.back().opcode, IMG_PATH_CLOSE);
    s->destroy(s);
}

// An open curve gets caps at both ends.
TEST(BezierShape, OpenCurveStrokeHasCaps) {
    Fixture f;
    f.gc.strokeWidth = 6;
    f.gc.capStyle = 2;
    // The array comes from the context's own memory and is handed to the shape; the test does not
    // free it.
    auto* pts = static_cast<IMG_Point*>(IMG_Memory_Alloc(f.context()->memory, 3 * sizeof(IMG_Point)));
    pts[0] = {20, 10};
    pts[1] = {40, 10};
    pts[2] = {50, 10};
    const IMG_Point start{10, 10};
    IMG_GeometricShape* s = IMG_BezierShape_Create(f.context(), 1, &start, pts);
    ASSERT_EQ(s->stroke(s, f.pmif(), f.tags, &f.gc), 0);
    Coverage cov(0, 0, 70, 30);
    cov.paint(f.recorder);
    // All control points lie on y = 10, so the curve is a straight line from x = 10 to 50. Caps of
    // half the width, 3, lengthen it from 40 to 46, and the covered pixels run from (7, 7) to (52,
    // 12).
    EXPECT_EQ(cov.total(), 46 * 6);
    EXPECT_TRUE(cov.at(7, 7));
    EXPECT_TRUE(cov.at(52, 12));
    s->destroy(s);
}

// The terminator adds a path's cubics without making a shape: the same as
// the shape's own addToPath, refused on an empty path.
TEST(BezierShape, PointsWithoutAShapeGoOnTheCurrentPoint) {
    WithPath f;
    const IMG_Point cubic[3] = {{20, 0}, {40, 20}, {60, 20}};
    // Both refusals come before the move below, and the same path then accepts the same points, so
    // a refusal leaves it usable.
    EXPECT_EQ(IMG_BezierShape_AddPoints(f.path, cubic, 3, 1), -1);
    EXPECT_EQ(IMG_BezierShape_AddPoints(nullptr, cubic, 3, 1), -1);
    const IMG_Point p{0, 0};
    ASSERT_EQ(IMG_Path_MoveTo(f.path, &p, 1, 1), 0);
    ASSERT_EQ(IMG_BezierShape_AddPoints(f.path, cubic, 3, 1), 0);
    WithPath g;
    ASSERT_EQ(IMG_Path_MoveTo(g.path, &p, 1, 1), 0);
    auto* owned = static_cast<IMG_Point*>(IMG_Memory_Alloc(g.context()->memory, sizeof cubic));
    std::memcpy(owned, cubic, sizeof cubic);
    // A null start makes the curve go on from the path's current point, which is what AddPoints
    // does on the other path.
    IMG_GeometricShape* s = IMG_BezierShape_Create(g.context(), 1, nullptr, owned);
    ASSERT_EQ(s->addToPath(s, g.path, &g.gc, 1), 0);
    s->destroy(s);
    const auto a = AllPoints(f.path), b = AllPoints(g.path);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 2u);
    // The tolerance is 0: both routes must give identical coordinates, not merely close ones. The
    // shape is already destroyed, so the path has to hold its own points.
    for (size_t k = 0; k < a.size(); ++k) EXPECT_TRUE(Near(a[k], b[k], 0)) << k;
    EXPECT_TRUE(Near(a.back(), {60, 20}));
}

TEST(RoundRectShape, OutlineStartsAfterTheCornerAndRoundsIt) {
    WithPath f;
    IMG_GeometricShape* s = IMG_RoundRectShape_Create(f.context(), {0, 0}, {100, 50}, 10, 5);
    ASSERT_EQ(s->addToPath(s, f.path, &f.gc, 1), 0);
    const auto pts = AllPoints(f.path);
    ASSERT_GT(pts.size(), 8u);
    EXPECT_TRUE(Near(pts[0], {10, 0}));
    EXPECT_TRUE(Near(pts[1], {90, 0}));
    size_t k = 2;
    // The points from (90, 0) to (100, 5) make up the first corner, with radii 10 and 5. Those in
    // between must stay inside the corner's box, and running off the end without meeting (100, 5)
    // fails the check after the loop.
    while (k < pts.size() && !Near(pts[k], {100, 5})) {
        EXPECT_GT(pts[k].x, 90);
        EXPECT_LT(pts[k].y, 5);
        ++k;
    }
    EXPECT_LT(k, pts.size());
    EXPECT_TRUE(Near(pts.back(), {10, 0}));
    s->destroy(s);
}

}  // namespace
