// Curves: quadrant and circle builders, arc splitting at quadrant boundaries,
// elliptical arcs, mirrors, and flattening into a path buffer (flatness,
// flags, and the bound on refinement for input no page has).
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "render/renderer/IMG_Bezier.h"
#include "render/renderer/IMG_PathBuffer.h"
#include "render/renderer/tests/path_fixture.h"

namespace {

using pathtest::ReadAll;
using pathtest::Record;

constexpr double kPi = 3.14159265358979323846;

// The tolerance applies to each coordinate separately and is absolute, whatever the radius.
void ExpectPoint(const IMG_Point& p, double x, double y, double tol = 1e-4) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
}

TEST(Curve, QuadrantTwoOfRadiusTen) {
    IMG_Bezier b;
    ASSERT_EQ(IMG_Bezier_Quadrant(10, &b, 2), 0);
    ExpectPoint(b.start, -10, 0);
    ExpectPoint(b.end, 0, -10);
    ExpectPoint(b.control1, -10, -5.522847);
    ExpectPoint(b.control2, -5.522847, -10);
    EXPECT_EQ(IMG_Bezier_Quadrant(10, &b, 4), -1);
    EXPECT_EQ(IMG_Bezier_Quadrant(10, &b, -1), -1);
}

TEST(Curve, CircleSegmentsChainAroundTheOrigin) {
    IMG_Bezier s[4];
    ASSERT_EQ(IMG_Bezier_Circle(5, s), 0);
    const double angles[5] = {0, kPi / 2, kPi, 3 * kPi / 2, 2 * kPi};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ExpectPoint(s[i].start, 5 * std::cos(angles[i]), 5 * std::sin(angles[i]));
        ExpectPoint(s[i].end, 5 * std::cos(angles[i + 1]), 5 * std::sin(angles[i + 1]));
        // Control 1 leaves the start along the direction of increasing angle.
        const double tx = -std::sin(angles[i]), ty = std::cos(angles[i]);
        // The dot product with the tangent is positive only if the control lies ahead of the
        // start; end points alone would not reveal a control on the wrong side.
        EXPECT_GT((s[i].control1.x - s[i].start.x) * tx + (s[i].control1.y - s[i].start.y) * ty, 0);
    }
}

// Maps the angle to 0 up to 2 pi, so (0, -1) gives 3 pi / 2. The small margin keeps a point just
// below the positive x axis near 0 instead of sending it to almost 2 pi.
double AngleOf(const IMG_Point& p) {
    double a = std::atan2(p.y, p.x);
    return a < -1e-6 ? a + 2 * kPi : a;
}

TEST(Curve, ArcsSplitAtQuadrantBoundaries) {
    struct Case {
        double a0, a1;
        int32_t direction;
        std::vector<double> cuts;  // angles of the segment ends, from a0 to a1
    };
    const double Q = kPi / 2;
    // Direction 1 goes with increasing angle and 0 with decreasing angle. A start on a boundary,
    // or 5e-5 beyond it, must not produce an extra tiny segment. Going down from 0.2 to 0.3 takes
    // nearly a full turn and so five segments.
    const std::vector<Case> cases = {
        {0, Q, 1, {0, Q}},
        {kPi / 4, 7 * kPi / 4, 1, {kPi / 4, Q, kPi, 3 * Q, 7 * kPi / 4}},
        {3 * Q + 0.3, 0.3, 1, {3 * Q + 0.3, 0 /* 2pi */, 0.3}},
        {Q, 0.1, 0, {Q, 0.1}},
        {Q + 5e-5, 0.1, 0, {Q + 5e-5, 0.1}},
        {0.2, 0.3, 0, {0.2, 0, 3 * Q, kPi, Q, 0.3}},
        {0.1, 0.05, 1, {0.1, Q, kPi, 3 * Q, 0, 0.05}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a0 << " -> " << c.a1 << " dir " << c.direction);
        IMG_Bezier s[IMG_BEZIER_MAX_ARC_SEGMENTS];
        int32_t count = -1;
        ASSERT_EQ(IMG_Bezier_Arc(2, c.a0, c.a1, s, &count, c.direction), 0);
        // There is one more cut than there are segments.
        ASSERT_EQ(count, static_cast<int32_t>(c.cuts.size()) - 1);
        for (int i = 0; i < count; ++i) {
            ExpectPoint(s[i].start, 2 * std::cos(c.cuts[i]), 2 * std::sin(c.cuts[i]));
            ExpectPoint(s[i].end, 2 * std::cos(c.cuts[i + 1]), 2 * std::sin(c.cuts[i + 1]));
            // Neighbouring segments must join, or a flattened arc would have a gap.
            if (i > 0) ExpectPoint(s[i].start, s[i - 1].end.x, s[i - 1].end.y);
        }
    }
}

TEST(Curve, ArcsThatWouldOverflowTheRoomAreRefused) {
    struct Case {
        double a0, a1;
        int32_t direction;
    };
    // From 0 to 100 radians is about 64 quarter turns. The NaN and infinite angles have no finite
    // count of segments at all.
    for (const Case& c : {Case{0, 100, 1}, Case{-50, 3, 1}, Case{200, 0.5, 0}, Case{NAN, 1, 1}, Case{0, INFINITY, 0}}) {
        SCOPED_TRACE(testing::Message() << c.a0 << " -> " << c.a1);
        // The extra element holds a marker that an overrun would overwrite.
        IMG_Bezier s[IMG_BEZIER_MAX_ARC_SEGMENTS + 1];
        s[IMG_BEZIER_MAX_ARC_SEGMENTS].start = {12345, 0};
        // Starting at -1 shows that a refused call still sets the count to 0.
        int32_t count = -1;
        EXPECT_EQ(IMG_Bezier_Arc(1, c.a0, c.a1, s, &count, c.direction), -1);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(s[IMG_BEZIER_MAX_ARC_SEGMENTS].start.x, 12345);  // nothing written past the room
    }
}

TEST(Curve, EllipseArcEndsInItsPolarDirection) {
    for (double a0 : {0.0, 0.3}) {
        IMG_Bezier s[IMG_BEZIER_MAX_ARC_SEGMENTS];
        int32_t count = 0;
        ASSERT_EQ(IMG_Bezier_EllipseArc(2, 1, a0, kPi / 4, s, &count, 1), 0);
        ASSERT_GE(count, 1);
        // The end angle is that of the ray from the centre, not the ellipse parameter: on y = x, x
        // * x / 4 + x * x = 1 gives x = 2 / sqrt(5) = 0.894427. Parameter pi / 4 would give
        // (1.414, 0.707).
        ExpectPoint(s[count - 1].end, 0.894427, 0.894427);
        EXPECT_NEAR(AngleOf(s[0].start), a0, 1e-5);
    }
}

TEST(Curve, MirrorAndRigidOperations) {
    // The members are in the order start, end, control 1, control 2, so (7, 8) is the second
    // control.
    const IMG_Bezier b{{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    IMG_Bezier out;
    // The mirror axis at 135 degrees is y = -x, which takes (1, 2) to (-2, -1).
    ASSERT_EQ(IMG_Bezier_Mirror(&b, &out, 135), 0);
    ExpectPoint(out.start, -2, -1);
    ExpectPoint(out.control2, -8, -7);
    // Cleared first, so the values checked next must come from the refused call: an angle it does
    // not support returns -1 but still copies the input.
    out = IMG_Bezier{};
    EXPECT_EQ(IMG_Bezier_Mirror(&b, &out, 30), -1);
    EXPECT_EQ(out.end.x, 3);
    EXPECT_EQ(out.control1.y, 6);
    const IMG_Matrix rot{0, 1, -1, 0, 100, 100};  // translation not applied
    ASSERT_EQ(IMG_Bezier_Transform(&rot, &b, &out), 0);
    // x = -1 x 2 = -2 and y = 1 x 1 = 1, without the 100 of the translation.
    ExpectPoint(out.start, -2, 1);
    // Input and output are the same object here, so translating in place has to work.
    ASSERT_EQ(IMG_Bezier_Translate(IMG_Point{10, 20}, &out, &out), 0);
    ExpectPoint(out.start, 8, 21);
}

class Flatten : public pathtest::PathRig {};

// Joins the points of all records in order and drops the opcodes, so a curve can be checked
// without regard to how it was split into records.
std::vector<IMG_Point> AllPoints(const std::vector<Record>& records) {
    std::vector<IMG_Point> p;
    for (const Record& r : records) p.insert(p.end(), r.points.begin(), r.points.end());
    return p;
}

TEST_F(Flatten, StraightSegmentGivesFourPointsAfterItsStart) {
    const IMG_Bezier line{{0, 0}, {30, 0}, {10, 0}, {20, 0}};
    ASSERT_EQ(IMG_Bezier_Flatten(&line, 1.0f, buffer, 0), 0);
    const std::vector<Record> r = ReadAll(buffer);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].opcode, IMG_PATH_START);
    ASSERT_EQ(r[0].points.size(), 5u);
    // Even a flat curve is split once, and each half gives its middle and its end: 7.5, 15, 22.5,
    // 30. The controls divide the line evenly, so the points are evenly spaced.
    for (int i = 0; i < 5; ++i) ExpectPoint(r[0].points[i], 7.5 * i, 0);
    EXPECT_EQ(r[1].opcode, IMG_PATH_END);
}

TEST_F(Flatten, FlagsChooseStartAndEnding) {
    const IMG_Bezier line{{0, 0}, {30, 0}, {10, 0}, {20, 0}};
    struct Case {
        uint32_t flags;
        uint16_t firstOpcode;
        size_t firstCount;
        int lastOpcode;  // -1: no trailing record
    };
    // Bit 1 continues the open path and leaves out the start point, hence 4 points instead of 5.
    // Bit 2 ends with a close record, and bit 4 writes no ending record.
    for (const Case& c : {Case{0, IMG_PATH_START, 5, IMG_PATH_END}, Case{2, IMG_PATH_START, 5, IMG_PATH_CLOSE},
                          Case{5, IMG_PATH_CONTINUE, 4, -1}, Case{3, IMG_PATH_CONTINUE, 4, IMG_PATH_CLOSE}}) {
        SCOPED_TRACE(c.flags);
        // Flattening appends to the buffer, so the records of the previous case must go first.
        IMG_PathBuffer_Reset(buffer);
        ASSERT_EQ(IMG_Bezier_Flatten(&line, 1.0f, buffer, c.flags), 0);
        const std::vector<Record> r = ReadAll(buffer);
        ASSERT_EQ(r.size(), c.lastOpcode < 0 ? 1u : 2u);
        EXPECT_EQ(r[0].opcode, c.firstOpcode);
        EXPECT_EQ(r[0].points.size(), c.firstCount);
        if (c.lastOpcode >= 0) { EXPECT_EQ(r[1].opcode, c.lastOpcode); }
    }
}

TEST_F(Flatten, CircleStaysWithinTolerance) {
    // A filled circle's four quadrants: flags 4, 5, 5, 3.
    IMG_Bezier s[4];
    ASSERT_EQ(IMG_Bezier_Circle(400, s), 0);
    // The first quadrant starts the path and leaves it open, the next two continue it, and the
    // last continues and closes it.
    const uint32_t flags[4] = {4, 5, 5, 3};
    for (int i = 0; i < 4; ++i) ASSERT_EQ(IMG_Bezier_Flatten(&s[i], 1.0f, buffer, flags[i]), 0);
    const std::vector<IMG_Point> p = AllPoints(ReadAll(buffer));
    ASSERT_GT(p.size(), 40u);
    ASSERT_LT(p.size(), 400u);
    for (size_t i = 0; i < p.size(); ++i) {
        const double r = std::hypot(p[i].x, p[i].y);
        EXPECT_NEAR(r, 400, 0.15) << i;  // on the cubic, within its 0.03 % of the circle
        if (i > 0) {
            // The chord's midpoint stays within the tolerance of the circle.
            const double mx = (p[i].x + p[i - 1].x) / 2.0, my = (p[i].y + p[i - 1].y) / 2.0;
            EXPECT_LT(400 - std::hypot(mx, my), 1.0) << i;
            // Angles must not run backwards. The last point is back at angle 0, so 2 pi is added
            // to compare it with the one before.
            EXPECT_GE(AngleOf(p[i]) + (i + 1 == p.size() ? 2 * kPi : 0), AngleOf(p[i - 1]) - 1e-6) << i;
        }
    }
}

// Midpoint subdivision written out one coordinate at a time: the flattening
// must give exactly its points, whatever the shape (tiny, level, looped,
// far from the origin, with coinciding points).
void Subdivide(const IMG_Bezier& s, float tolerance, int depth, std::vector<IMG_Point>* out) {
    auto mid = [](IMG_Point p, IMG_Point q) { return IMG_Point{(p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f}; };
    const IMG_Point l1 = mid(s.start, s.control1), h = mid(s.control1, s.control2), r2 = mid(s.control2, s.end);
    // m is the curve's point at its middle parameter and ends is the middle of the chord; the
    // distance between them is the measure of flatness.
    const IMG_Point l2 = mid(l1, h), r1 = mid(h, r2), m = mid(l2, r1), ends = mid(s.start, s.end);
    const float dx = ends.x - m.x, dy = ends.y - m.y, sum = dx * dx + dy * dy;
    // The depth condition forces the first split, as a symmetric S-shaped curve can pass through
    // its chord's middle and look flat. The upper bound ends the recursion for curves that never
    // get flat.
    if (depth > 0 && (tolerance >= (sum == 0 ? 0.0f : std::sqrt(sum)) || depth >= IMG_BEZIER_MAX_DEPTH)) {
        // The start is not written, because it is the end of the piece before; the caller supplies
        // the very first point.
        out->push_back(m);
        out->push_back(s.end);
        return;
    }
    // The left half goes first so that points come out in path order.
    Subdivide(IMG_Bezier{s.start, m, l1, l2}, tolerance, depth + 1, out);
    Subdivide(IMG_Bezier{m, s.end, r1, r2}, tolerance, depth + 1, out);
}

TEST_F(Flatten, PointsAreThoseOfMidpointSubdivisionBitForBit) {
    std::mt19937 rng(4242);
    for (int round = 0; round < 300; ++round) {
        const float scale = round % 5 == 0 ? 0.3f : round % 5 == 1 ? 3000.0f : 60.0f;
        std::uniform_real_distribution<float> coord(-scale, scale);
        // Near 1e6 neighbouring floats are 0.0625 apart, so midpoints get rounded and a different
        // order of operations would change the bits.
        const float far = round % 7 == 0 ? 1e6f : 0;
        IMG_Point p[4];
        for (IMG_Point& q : p) q = {far + coord(rng), coord(rng)};
        // Index 2 is control 1 and index 0 is the start.
        if (round % 6 == 2) p[2] = p[0];         // a control on its end
        if (round % 6 == 3) p[1].y = p[0].y;     // level ends
        if (round % 6 == 4) p[3] = p[2] = p[1];  // controls on the other end
        const IMG_Bezier s{p[0], p[1], p[2], p[3]};
        const float tolerance = round % 3 == 0 ? 0.25f : 1.0f;
        std::vector<IMG_Point> want{s.start};
        Subdivide(s, tolerance, 0, &want);
        IMG_PathBuffer_Reset(buffer);
        ASSERT_EQ(IMG_Bezier_Flatten(&s, tolerance, buffer, 0), 0);
        const std::vector<IMG_Point> got = AllPoints(ReadAll(buffer));
        ASSERT_EQ(got.size(), want.size()) << round;
        for (size_t i = 0; i < got.size(); ++i) {
            // Comparing bytes allows no tolerance and even tells 0 from -0.
            EXPECT_EQ(std::memcmp(&got[i], &want[i], sizeof(IMG_Point)), 0) << round << " point " << i;
        }
    }
}

TEST_F(Flatten, NonFiniteSegmentsAreRefusedAndHugeOnesEnd) {
    const IMG_Bezier bad{{0, 0}, {NAN, 0}, {1, 1}, {2, 2}};
    EXPECT_EQ(IMG_Bezier_Flatten(&bad, 1.0f, buffer, 0), -1);
    const IMG_Bezier inf{{0, 0}, {1, 0}, {INFINITY, 1}, {2, 2}};
    EXPECT_EQ(IMG_Bezier_Flatten(&inf, 1.0f, buffer, 0), -1);
    // Both refusals happen before anything is written, so no half-made path remains.
    EXPECT_TRUE(ReadAll(buffer).empty());
    // Flatness falls about fourfold per level; this one is far from flat at the bound.
    const IMG_Bezier huge{{0, 0}, {1e30f, 0}, {0, 1e30f}, {1e30f, 1e30f}};
    ASSERT_EQ(IMG_Bezier_Flatten(&huge, 1.0f, buffer, 0), 0);
    const size_t n = AllPoints(ReadAll(buffer)).size();
    EXPECT_GT(n, 1000u);
    // At full depth there are 2 to the power of the bound pieces with two points each, plus the
    // start point.
    EXPECT_LE(n, 1u + (2u << IMG_BEZIER_MAX_DEPTH));
}

}  // namespace
