// Imager path object: subpath states, stroke-adjust snapping, curves through
// the path buffer, refusal of non-finite points, and a fill bracketed as one
// graphics object.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "render/imager/IMG_Path.h"
#include "render/imager/IMG_TagFilter2Bit.h"
#include "render/renderer/IMG_PathBuffer.h"
#include "render/renderer/tests/path_fixture.h"

namespace {

using pathtest::ReadAll;
using pathtest::Record;

// Runs an IMG_Path on the rig's context and gc. The tests change gc after SetUp and later path
// calls obey the change although they are not handed gc, so gc has to stay alive as long as the
// path.
class PathObject : public pathtest::PathRig {
protected:
    void SetUp() override {
        PathRig::SetUp();
        path = IMG_Path_Create(&context, &gc);
        ASSERT_NE(path, nullptr);
    }
    // The reverse of SetUp: the path goes first, while the context it was created on still exists.
    void TearDown() override {
        IMG_Path_Destroy(path);
        PathRig::TearDown();
    }
    // Reading leaves the records in place, so a test can call this repeatedly and watch the list
    // grow.
    std::vector<uint16_t> Opcodes() {
        std::vector<uint16_t> ops;
        for (const Record& r : ReadAll(path->buffer)) ops.push_back(r.opcode);
        return ops;
    }
    IMG_Path* path = nullptr;
};

TEST(PathSnap, QuarterPixelGrid) {
    struct Case {
        float in, out;
    };
    // Each result is the nearest value of the form n + 0.25, one per whole pixel. 10.75 lies
    // midway between 10.25 and 11.25 and goes up; -0.2 is nearer to 0.25 than to -0.75.
    for (const Case& c : {Case{10.6f, 10.25f}, Case{3.0f, 3.25f}, Case{10.75f, 11.25f}, Case{0.1f, 0.25f},
                          Case{-0.2f, 0.25f}, Case{7.25f, 7.25f}}) {
        IMG_Point p{c.in, c.in};
        IMG_Path_SnapPoints(&p, 1);
        EXPECT_FLOAT_EQ(p.x, c.out) << c.in;
        EXPECT_FLOAT_EQ(p.y, c.out) << c.in;
    }
}

TEST_F(PathObject, StrokeAdjustSnapsTransformedPoints) {
    gc.strokeAdjust = 1;
    const IMG_Point p[2] = {{10.6f, 3.0f}, {10.75f, 0.1f}};
    // With two points the move already draws a segment, so it is written at once as one record. A
    // single point would only be remembered.
    ASSERT_EQ(IMG_Path_MoveTo(path, p, 2, 1), 0);
    const std::vector<Record> r = ReadAll(path->buffer);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FLOAT_EQ(r[0].points[0].x, 10.25f);
    EXPECT_FLOAT_EQ(r[0].points[0].y, 3.25f);
    EXPECT_FLOAT_EQ(r[0].points[1].x, 11.25f);
    EXPECT_FLOAT_EQ(r[0].points[1].y, 0.25f);
    // The current point is kept apart from the snapped output: the buffer holds 11.25 where this
    // gives 10.75.
    IMG_Point user;
    ASSERT_EQ(IMG_Path_GetPoint(path, &user, 0), 0);
    EXPECT_FLOAT_EQ(user.x, 10.75f);  // the caller's point
}

// Walks one path from empty through pending (a start point is known but not written) to open and
// back. Drawing or ending needs a start point, while closing without a subpath succeeds and does
// nothing.
TEST_F(PathObject, StatesFollowTheTable) {
    const IMG_Point a{1, 1}, b[2] = {{5, 1}, {5, 5}}, c{9, 9};
    EXPECT_EQ(IMG_Path_LineTo(path, b, 2, 1), -1);  // empty
    EXPECT_EQ(IMG_Path_End(path), -1);
    EXPECT_EQ(IMG_Path_Close(path), 0);
    ASSERT_EQ(IMG_Path_MoveTo(path, &a, 1, 1), 0);
    EXPECT_EQ(path->state, IMG_PATH_STATE_PENDING);
    EXPECT_EQ(IMG_Path_Close(path), 0);  // a single point never becomes a subpath
    EXPECT_TRUE(Opcodes().empty());
    // The first line writes the pending start as its own START record, then its points as
    // CONTINUE. That it works here also shows that the Close above kept the start point.
    ASSERT_EQ(IMG_Path_LineTo(path, b, 2, 1), 0);
    std::vector<Record> r = ReadAll(path->buffer);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].opcode, IMG_PATH_START);
    EXPECT_EQ(r[0].points.size(), 1u);
    EXPECT_EQ(r[1].opcode, IMG_PATH_CONTINUE);
    EXPECT_EQ(r[1].points.size(), 2u);
    // A move while a subpath is open ends it open.
    ASSERT_EQ(IMG_Path_MoveTo(path, &c, 1, 1), 0);
    // Only the END of the old subpath is added. The new start (9, 9) stays pending and gets no
    // record yet.
    EXPECT_EQ(Opcodes(), (std::vector<uint16_t>{IMG_PATH_START, IMG_PATH_CONTINUE, IMG_PATH_END}));
    ASSERT_EQ(IMG_Path_LineTo(path, &a, 1, 1), 0);
    ASSERT_EQ(IMG_Path_End(path), 0);
    IMG_Point cur;
    ASSERT_EQ(IMG_Path_GetPoint(path, &cur, 1), 0);
    EXPECT_EQ(cur.x, 9);  // back at the start, not at the last point drawn
    EXPECT_EQ(path->state, IMG_PATH_STATE_PENDING);
    // Reset drops the records and the current point alike, so the path is empty again and not
    // merely pending.
    IMG_Path_Reset(path);
    EXPECT_EQ(IMG_Path_GetPoint(path, &cur, 1), -1);
    EXPECT_TRUE(Opcodes().empty());
}

TEST_F(PathObject, BeziersNeedTriplesAndChain) {
    const IMG_Point start{0, 0};
    ASSERT_EQ(IMG_Path_MoveTo(path, &start, 1, 1), 0);
    const IMG_Point four[4] = {{0, 10}, {10, 10}, {10, 0}, {20, 0}};
    // Four points are one triple and a stray. The refusal comes before the pending start is
    // written, so the buffer stays empty.
    EXPECT_EQ(IMG_Path_BezierTo(path, four, 4, 1), -1);
    EXPECT_TRUE(Opcodes().empty());
    const IMG_Point six[6] = {{0, 40}, {40, 40}, {40, 0}, {40, -40}, {80, -40}, {80, 0}};
    ASSERT_EQ(IMG_Path_BezierTo(path, six, 6, 1), 0);
    std::vector<IMG_Point> all;
    for (const Record& r : ReadAll(path->buffer)) all.insert(all.end(), r.points.begin(), r.points.end());
    // The start and the six arguments make only 7 points; more than 9 shows that the curves arrive
    // as flattened line pieces.
    ASSERT_GT(all.size(), 9u);
    EXPECT_EQ(all.front().x, 0);
    EXPECT_FLOAT_EQ(all.back().x, 80);
    bool passes = false;  // the first curve's end is a point of the outline
    // The comparison is exact on purpose: (40, 0) ends the first curve and starts the second, so
    // flattening has to hit it and not just come close.
    for (const IMG_Point& p : all) passes |= (p.x == 40 && p.y == 0);
    EXPECT_TRUE(passes);
    IMG_Point cur;
    ASSERT_EQ(IMG_Path_GetPoint(path, &cur, 0), 0);
    EXPECT_EQ(cur.x, 80);
}

TEST_F(PathObject, NonFinitePointsChangeNothing) {
    const IMG_Point a{1, 1};
    ASSERT_EQ(IMG_Path_MoveTo(path, &a, 1, 1), 0);
    // The first point is valid, so code that stored points one by one would have kept (5, 5)
    // before meeting the NAN.
    const IMG_Point bad[2] = {{5, 5}, {NAN, 1}};
    EXPECT_EQ(IMG_Path_LineTo(path, bad, 2, 1), -1);
    EXPECT_EQ(IMG_Path_MoveTo(path, bad, 2, 1), -1);
    const IMG_Point curve[3] = {{2, 2}, {3, INFINITY}, {4, 4}};
    EXPECT_EQ(IMG_Path_BezierTo(path, curve, 3, 1), -1);
    // The point below is finite itself, but 10 * 3e38 exceeds the float range, so the check has to
    // cover the mapped point as well as the caller's.
    gc.ctm = IMG_Matrix{3e38f, 0, 0, 1, 0, 0};  // overflows to infinity
    const IMG_Point big{10, 1};
    EXPECT_EQ(IMG_Path_LineTo(path, &big, 1, 1), -1);
    EXPECT_TRUE(Opcodes().empty());
    EXPECT_EQ(path->state, IMG_PATH_STATE_PENDING);
    IMG_Point cur;
    ASSERT_EQ(IMG_Path_GetPoint(path, &cur, 1), 0);
    // Still the x of the first move: neither the refused calls nor the new matrix has altered it.
    EXPECT_EQ(cur.x, 1);
}

// Short point lists are mapped in local room, long ones on the heap: either
// way every point arrives mapped, and a list with a bad last point is
// refused whole.
TEST_F(PathObject, PointListsOfEveryLengthAreMappedOrRefusedWhole) {
    // Maps x to 2x + 1 and y to 3y, so (5, 1) becomes (11, 3). These small whole numbers are exact
    // in float, which permits the plain equality checks below.
    gc.ctm = IMG_Matrix{2, 0, 0, 3, 1, 0};
    for (uint32_t count : {1u, 15u, 16u, 17u, 40u}) {
        SCOPED_TRACE(count);
        // Each length needs a new path, because the checks expect an empty buffer and count every
        // point in it. TearDown destroys the last one.
        IMG_Path_Destroy(path);
        path = IMG_Path_Create(&context, &gc);
        ASSERT_NE(path, nullptr);
        const IMG_Point start{0, 0};
        ASSERT_EQ(IMG_Path_MoveTo(path, &start, 1, 1), 0);
        std::vector<IMG_Point> points;
        // x rises with each point, so a lost, repeated or swapped point shows up in the
        // comparison.
        for (uint32_t i = 0; i < count; ++i) points.push_back({float(i + 1), float(i % 3)});
        std::vector<IMG_Point> bad = points;
        bad.back().y = NAN;
        EXPECT_EQ(IMG_Path_LineTo(path, bad.data(), count, 1), -1);
        EXPECT_TRUE(Opcodes().empty());
        ASSERT_EQ(IMG_Path_LineTo(path, points.data(), count, 1), 0);
        std::vector<IMG_Point> device;
        for (const Record& r : ReadAll(path->buffer)) device.insert(device.end(), r.points.begin(), r.points.end());
        // The extra point is the pending start, written ahead of the list; hence the i + 1 below.
        // Points are gathered over all records, so it does not matter how the list is split among
        // them.
        ASSERT_EQ(device.size(), count + 1);
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(device[i + 1].x, 2 * points[i].x + 1);
            EXPECT_EQ(device[i + 1].y, 3 * points[i].y);
        }
    }
}

TEST_F(PathObject, FillClosesAndIsOneGraphicsObject) {
    IMG_TagFilter2Bit* tags = IMG_TagFilter2Bit_Create(&context, &pmif);
    ASSERT_NE(tags, nullptr);
    gc.ropCode = 6;
    const IMG_Point p[3] = {{2.2f, 2.3f}, {12.7f, 2.3f}, {6.1f, 11.6f}};
    ASSERT_EQ(IMG_Path_MoveTo(path, p, 3, 1), 0);
    ASSERT_EQ(IMG_Path_Fill_NOTRANSFORM(path, &context, &pmif, tags, &gc), 0);
    // The three points were never closed by the caller; the CLOSE comes from the fill.
    EXPECT_EQ(Opcodes().back(), IMG_PATH_CLOSE);
    EXPECT_EQ(cap.objects, (std::vector<int32_t>{IMG_OBJECT_GRAPHICS, -1}));
    const auto grid = Raster(16, 16);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            bool near = false;
            const int wn = pathtest::Winding({{p[0], p[1], p[2]}}, c + 0.5, r + 0.5, 1e-3, &near);
            // Pixels are judged at their centres, and those within 1e-3 of an edge are skipped
            // because rounding could decide them either way. In row 5, y = 5.5, the triangle spans
            // x from about 3.54 to 10.43, so columns 4 to 9 must be painted.
            if (!near) { EXPECT_EQ(grid[r][c], wn != 0 ? 1 : 0) << c << "," << r; }
        }
    tags->destroy(tags);
}

TEST_F(PathObject, NonCopyStrokePaintsOverlapsOnce) {
    IMG_TagFilter2Bit* tags = IMG_TagFilter2Bit_Create(&context, &pmif);
    ASSERT_NE(tags, nullptr);
    gc.ropKind = 0;
    gc.ropCode = 6;  // XOR: a pixel painted twice would vanish
    gc.strokeWidth = 4;
    gc.miterLimit = 10;
    // Two diagonals joined by a vertical line on the right, so the stroke overlaps itself both at
    // the corners and at the crossing near (14.2, 14.15).
    const IMG_Point p[4] = {{3.1f, 3.2f}, {25.3f, 25.1f}, {25.3f, 3.2f}, {3.1f, 25.1f}};
    ASSERT_EQ(IMG_Path_MoveTo(path, p, 4, 1), 0);
    ASSERT_EQ(IMG_Path_Stroke(path, &context, &pmif, tags, &gc), 0);
    EXPECT_EQ(Opcodes().back(), IMG_PATH_END);  // a stroke leaves the subpath open
    EXPECT_TRUE(cap.lines.empty());
    EXPECT_FALSE(cap.traps.empty());
    EXPECT_EQ(cap.objects, (std::vector<int32_t>{IMG_OBJECT_GRAPHICS, -1}));
    const auto grid = Raster(30, 30);
    int painted = 0;
    for (const auto& row : grid)
        for (int v : row) {
            EXPECT_LE(v, 1);
            painted += v;
        }
    // Guards the loop above, which a blank grid would also pass.
    EXPECT_GT(painted, 100);
    EXPECT_EQ(grid[6][6], 1);
    // The first index is the row: the centre (24.5, 15.5) lies 0.8 left of the vertical line at x
    // = 25.3, well within the half width of 2.
    EXPECT_EQ(grid[15][24], 1);
    EXPECT_EQ(grid[14][14], 1);  // where the two diagonals cross
    tags->destroy(tags);
}

}  // namespace
