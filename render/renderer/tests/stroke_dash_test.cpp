// Strokers: the order of pieces a path walk hands to its drawer, and the
// dash pattern measured on the pieces of a straight line.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/imager/IMG_Path.h"
#include "render/renderer/IMG_Bezier.h"
#include "render/renderer/IMG_LineDrawer.h"
#include "render/renderer/IMG_PathBuffer.h"
#include "render/renderer/IMG_Stroker.h"
#include "render/renderer/tests/stroke_fixture.h"

namespace {

using stroketest::Fixture;

// A drawer that writes down what it is asked to draw.
struct Log {
    // Must stay the first member: logOf casts the drawer pointer that a callback receives straight
    // back to the Log around it, which works only while both have the same address.
    IMG_LineDrawer d{};
    std::vector<std::string> calls;
    std::vector<std::pair<float, float>> segments;  // x ranges of Segment calls
    int caps = 0;
    // Negative means that no call fails. Otherwise this many calls succeed and each later one
    // returns 7: with 1, the first call gives 0 and the second 7.
    int failAfter = -1;
};

// The %g format drops trailing zeros, so 10.0f becomes "10" and the expected calls can be written
// as short text.
std::string P(const IMG_Point* p) {
    char b[64];
    std::snprintf(b, sizeof b, "%g,%g", p->x, p->y);
    return b;
}

// The call is logged before the failure test, so the call that fails is itself in the list and
// counts towards its size.
int32_t note(Log* l, std::string s) {
    l->calls.push_back(std::move(s));
    return l->failAfter >= 0 && static_cast<int>(l->calls.size()) > l->failAfter ? 7 : 0;
}

Log* logOf(IMG_LineDrawer* d) { return reinterpret_cast<Log*>(d); }

// The middle point is the corner; the outer two give the directions in and out of it.
int32_t fakeJoin(IMG_LineDrawer* d, const IMG_Point* a, const IMG_Point* b, const IMG_Point* c) {
    return note(logOf(d), "J " + P(a) + " " + P(b) + " " + P(c));
}
// The second point is the end that gets the cap and the first only tells which way the line
// arrives there. The start of a line from 0,0 to 10,0 is therefore logged as "C 10,0 0,0".
int32_t fakeCap(IMG_LineDrawer* d, const IMG_Point* from, const IMG_Point* at) {
    ++logOf(d)->caps;
    return note(logOf(d), "C " + P(from) + " " + P(at));
}
int32_t fakeSegment(IMG_LineDrawer* d, const IMG_Point* from, const IMG_Point* to) {
    logOf(d)->segments.emplace_back(from->x, to->x);
    return note(logOf(d), "S " + P(from) + " " + P(to));
}
// Leaves the length as the caller set it, so user and device lengths are equal unless a test puts
// in another callback.
int32_t fakeLength(IMG_LineDrawer*, const IMG_Point*, const IMG_Point*, float*) { return 0; }

// Joins the fixture's graphics context, one path and one stroker to the logging drawer. A test
// fills in gc, makes the stroker with solid() or dashed(), adds points and then strokes the
// buffer. The stroker and path are destroyed in this destructor, which runs before the fixture's
// own, so the context they were made with still exists.
struct Walk : Fixture {
    Log log;
    IMG_Path* path = nullptr;
    IMG_Stroker* s = nullptr;
    std::vector<float> pattern;
    Walk() {
        log.d.Join = fakeJoin;
        log.d.Cap = fakeCap;
        log.d.Segment = fakeSegment;
        log.d.DeviceLength = fakeLength;
        log.d.deviceWidth = 2;
        path = IMG_Path_Create(context(), &gc);
    }
    ~Walk() {
        IMG_Stroker_Destroy(s);
        IMG_Path_Destroy(path);
    }
    IMG_PathBuffer* buf() { return path->buffer; }
    // gc.dashes points into the member pattern, not into the argument, so the lengths outlive this
    // call; resizing pattern later would leave that pointer dangling. A test that wants an offset
    // sets gc.lineUnit first, because an offset that is not finite is expected to be refused here,
    // at creation.
    void dashed(uint32_t style, std::vector<float> dashes, float width, uint32_t cap) {
        pattern = std::move(dashes);
        gc.lineStyle = style;
        gc.dashes = pattern.data();
        gc.dashCount = static_cast<uint16_t>(pattern.size());
        gc.strokeWidth = width;
        gc.capStyle = cap;
        s = IMG_Stroker_CreateDashed(context(), pmif(), &gc, path, &log.d);
    }
    void solid() { s = IMG_Stroker_CreateSolid(context(), pmif(), &gc, path, &log.d); }
    // Each call adds a complete subpath of its own, so two calls before one stroke give two
    // separate lines in the same buffer.
    void line(IMG_Point a, IMG_Point b) {
        IMG_PathBuffer_MoveTo(buf(), &a, 1);
        IMG_PathBuffer_LineTo(buf(), &b, 1);
        IMG_PathBuffer_End(buf());
    }
};

// A join comes after the segment that reaches the corner, before the one that leaves it. An open
// path gets its end cap first and its start cap last. A closed path gets no caps but a last join
// at the start point, whose third point is the second distinct point of the path. A lone point has
// no direction, so both caps are expected as if the line came from 10 units to its left.
TEST(StrokerWalk, OrderOfPieces) {
    struct Case {
        const char* name;
        std::vector<IMG_Point> points;
        uint16_t end;  // IMG_PATH_END or IMG_PATH_CLOSE
        std::vector<std::string> calls;
    } cases[] = {
        {"open polyline",
         {{0, 0}, {10, 0}, {10, 10}},
         IMG_PATH_END,
         {"S 0,0 10,0", "J 0,0 10,0 10,10", "S 10,0 10,10", "C 10,0 10,10", "C 10,0 0,0"}},
        {"closed, last repeats first",
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
         IMG_PATH_CLOSE,
         {"S 0,0 10,0", "J 0,0 10,0 10,10", "S 10,0 10,10", "J 10,0 10,10 0,10", "S 10,10 0,10",
          "J 10,10 0,10 0,0", "S 0,10 0,0", "J 0,10 0,0 10,0"}},
        {"closed, last differs",
         {{0, 0}, {10, 0}, {10, 10}},
         IMG_PATH_CLOSE,
         {"S 0,0 10,0", "J 0,0 10,0 10,10", "S 10,0 10,10", "J 10,0 10,10 0,0", "S 10,10 0,0", "J 10,10 0,0 10,0"}},
        {"repeated points are skipped",
         {{0, 0}, {0, 0}, {10, 0}, {10, 0}},
         IMG_PATH_END,
         {"S 0,0 10,0", "C 0,0 10,0", "C 10,0 0,0"}},
        {"move then end", {{5, 5}}, IMG_PATH_END, {"C -5,5 5,5", "C -5,5 5,5"}},
        {"closed without a segment", {{5, 5}, {5, 5}}, IMG_PATH_CLOSE, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Walk w;
        w.solid();
        ASSERT_NE(w.s, nullptr);
        // One MoveTo takes the whole list: the first point starts the subpath and the others are
        // reached by lines, as the expected segments show.
        IMG_PathBuffer_MoveTo(w.buf(), c.points.data(), static_cast<uint32_t>(c.points.size()));
        if (c.end == IMG_PATH_END) IMG_PathBuffer_End(w.buf());
        else IMG_PathBuffer_Close(w.buf());
        ASSERT_EQ(IMG_Stroker_StrokePath(w.s, w.buf()), 0);
        EXPECT_EQ(w.log.calls, c.calls);
    }
}

TEST(StrokerWalk, UnendedPathGetsCapsAndFailuresStopTheWalk) {
    Walk w;
    w.solid();
    const IMG_Point pts[3] = {{0, 0}, {10, 0}, {10, 10}};
    IMG_PathBuffer_MoveTo(w.buf(), pts, 3);
    ASSERT_EQ(IMG_Stroker_StrokePath(w.s, w.buf()), 0);
    EXPECT_EQ(w.log.caps, 2);

    // Assigning in place keeps the callbacks and the drawer's address, which the stroker was
    // given. With failAfter 1 the first segment succeeds and the join after it returns 7, so the
    // walk must pass on that 7 after exactly two calls.
    w.log = Log{w.log.d, {}, {}, 0, 1};
    EXPECT_EQ(IMG_Stroker_StrokePath(w.s, w.buf()), 7);
    EXPECT_EQ(w.log.calls.size(), 2u);

    IMG_PathBuffer_Reset(w.buf());
    // The log still holds two calls with failAfter at 1, so any drawing here would return 7; the
    // expected -1 can only come from the walk itself.
    IMG_PathBuffer_StartRecord(w.buf(), 9, &pts[0]);
    EXPECT_EQ(IMG_Stroker_StrokePath(w.s, w.buf()), -1);

    // Points that are not numbers end the walk before anything is drawn.
    w.log.calls.clear();
    IMG_PathBuffer_Reset(w.buf());
    // The first point is valid, so the walk must notice the bad second one before it hands over a
    // segment. The emptied log would let one call succeed, hence the separate check that nothing
    // was logged.
    const IMG_Point bad[2] = {{0, 0}, {std::nanf(""), 4}};
    IMG_PathBuffer_MoveTo(w.buf(), bad, 2);
    EXPECT_EQ(IMG_Stroker_StrokePath(w.s, w.buf()), -1);
    EXPECT_TRUE(w.log.calls.empty());
}

// Lengths of the dashes and gaps along a horizontal line from x = 0.
std::vector<float> Runs(const Log& log) {
    // Gaps land at even indexes and dashes at odd ones. Segments 0 to 18 and 24 to 42 give 0, 18,
    // 6, 18; the leading 0 says that the line starts with a dash.
    std::vector<float> out;
    float at = 0;
    for (const auto& s : log.segments) {
        out.push_back(s.first - at);   // gap before
        out.push_back(s.second - s.first);
        at = s.second;
    }
    return out;
}

TEST(StrokerDash, BuiltInPatternInLineWidths) {
    struct Case {
        const char* name;
        std::vector<float> dashes;
        uint32_t cap;
        // With a line width of 2 each pattern unit comes to 6, so {3, 1} gives 18 on and 6 off.
        // Cap style 1 takes one line width from the dash and adds it to the gap, 16 and 8, and the
        // period stays 24.
        float on, off;
    } cases[] = {
        {"butt", {3, 1}, 0, 18, 6},
        {"round", {3, 1}, 1, 16, 8},
        {"negative lengths by magnitude", {-3, -1}, 0, 18, 6},
        {"negative sum by magnitude", {3, -1}, 0, 18, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Walk w;
        w.dashed(2, c.dashes, 2, c.cap);
        ASSERT_NE(w.s, nullptr);
        w.line({0, 0}, {100, 0});
        ASSERT_EQ(IMG_Stroker_StrokePath(w.s, w.buf()), 0);
        const std::vector<float> runs = Runs(w.log);
        ASSERT_GE(runs.size(), 6u);
        EXPECT_FLOAT_EQ(runs[0], 0);
        // The bound leaves out the last dash, which the end of the line cuts short: with a period
        // of 24 it starts at 96 and has only 4 units left before 100.
        for (size_t k = 1; k + 2 < runs.size(); k += 2) {
            EXPECT_FLOAT_EQ(runs[k], c.on) << k;
            EXPECT_FLOAT_EQ(runs[k + 1], c.off) << k;
        }
        // A dash begins and ends with a cap; the last one runs to the end.
        EXPECT_EQ(w.log.segments.back().second, 100);
    }
}

TEST(StrokerDash, UserUnitsOffsetAndSubpaths) {
    Walk w;
    w.log.d.DeviceLength = [](IMG_LineDrawer*, const IMG_Point*, const IMG_Point*, float* length) -> int32_t {
        *length *= 2;  // user to device
        return 0;
    };
    w.gc.lineUnit = 3;  // offset: 6 device units into (4 on, 2 off)
    // In device units the pattern is 4 on and 2 off. The offset of 6 is exactly one period, so
    // each line begins with a full dash, and the one that starts at 18 is cut at 20.
    w.dashed(6, {2, 1}, 1, 0);
    w.line({0, 0}, {20, 0});
    w.line({0, 5}, {20, 5});
    ASSERT_EQ(IMG_Stroker_StrokePath(w.s, w.buf()), 0);
    // Both subpaths start the pattern afresh with the offset applied again.
    const std::vector<std::pair<float, float>> expected = {{0, 4}, {6, 10}, {12, 16}, {18, 20}};
    ASSERT_EQ(w.log.segments.size(), 2 * expected.size());
    for (size_t k = 0; k < w.log.segments.size(); ++k) {
        EXPECT_FLOAT_EQ(w.log.segments[k].first, expected[k % 4].first) << k;
        EXPECT_FLOAT_EQ(w.log.segments[k].second, expected[k % 4].second) << k;
    }
}

TEST(StrokerDash, PatternsThatCannotAdvanceEndOrAreRefused) {
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        std::vector<float> dashes;
        float offset;
        IMG_Point end;
        // Whether creation must give a stroker, and below it whether the stroke must draw at least
        // one segment. A pattern without length is accepted, and the stroke succeeds without
        // drawing. The tiny elements are far below the rounding step of positions along most of
        // that line, so this case also checks that the stroke returns at all.
        bool made;
        bool draws;
    } cases[] = {
        {"sum zero", {0, 0}, 0, {100, 0}, true, false},
        {"no pattern", {}, 0, {100, 0}, true, false},
        {"not a number", {3, nan}, 0, {100, 0}, false, false},
        {"infinite", {INFINITY, 1}, 0, {100, 0}, false, false},
        {"infinite offset", {3, 1}, INFINITY, {100, 0}, false, false},
        {"huge offset", {3, 1}, 1e30f, {100, 0}, true, true},
        {"tiny elements on a huge line", {1e-20f, 1e-20f}, 0, {1e9f, 0}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Walk w;
        w.gc.lineUnit = c.offset;
        w.dashed(6, c.dashes, 2, 0);
        ASSERT_EQ(w.s != nullptr, c.made);
        if (w.s == nullptr) continue;
        w.line({0, 0}, c.end);
        ASSERT_EQ(IMG_Stroker_StrokePath(w.s, w.buf()), 0);
        EXPECT_EQ(!w.log.segments.empty(), c.draws);
    }
}

// A line far longer than the page, crossing it: only the dashes near the
// page are cut, and those sit where the pattern from the far start puts them.
TEST(StrokerDash, OnlyDashesNearThePageAreCutAndKeepTheirPhase) {
    Walk w;  // page 4000 x 4000
    w.dashed(6, {10, 5}, 1, 0);
    const double x0 = -100000;
    w.line({float(x0), 100}, {100000, 100});
    ASSERT_EQ(IMG_Stroker_StrokePath(w.s, w.buf()), 0);
    // The whole line holds 13,333 dashes; the page and its margin about 270.
    EXPECT_LT(w.log.segments.size(), 300u);
    int onPage = 0;
    for (const auto& seg : w.log.segments) {
        // Pieces that reach over the page's left or right side are left out, as they may be cut
        // short and would fail the length check.
        if (seg.first < 0 || seg.second > 4000) continue;
        ++onPage;
        const double phase = std::fmod(seg.first - x0, 15.0);
        // Folds the phase so that a start just before a multiple of 15 counts as near: 14.99 is
        // 0.01 away, not 14.99. Floats near 100,000 are 1/128 apart, so exact equality cannot be
        // asked for.
        EXPECT_NEAR(std::fmin(phase, 15 - phase), 0, 0.02) << seg.first;
        EXPECT_NEAR(seg.second - seg.first, 10, 0.02) << seg.first;
    }
    // Dashes start at 5, 20, 35 and so on, since 100,005 is a multiple of 15. The last whole one
    // on the page runs from 3980 to 3990, which makes 266; the bound allows for one less.
    EXPECT_GE(onPage, 265);
}

// A path of lines that cross the page once each, and a curve with points
// 1e8 away: the dashes cut stay a small multiple of what can show.
TEST(StrokerDash, FarPathsCostWhatReachesThePage) {
    struct Case {
        const char* name;
        bool curve;
    } cases[] = {{"8,000 segments of +-30,000", false}, {"curve 1e8 across", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Walk w;
        w.dashed(6, {100, 50}, 1, 0);
        const IMG_Point start{-30000, 2000};
        IMG_PathBuffer_MoveTo(w.buf(), &start, 1);
        if (c.curve) {
            const IMG_Bezier b{start, {3e4f, 2000}, {-1e8f, 1e8f}, {1e8f, -1e8f}};
            ASSERT_EQ(IMG_PathBuffer_BezierTo(w.buf(), &b, 1), 0);
        } else {
            std::mt19937 rng(5);
            std::uniform_real_distribution<float> y(-30000, 30000);
            for (int k = 1; k <= 8000; ++k) {
                // The ends alternate between the far left and far right, so each segment is at
                // least 60,000 long. Cutting all of it at a period of 150 would give at least 400
                // dashes a segment, over 3 million in total, against the limit of 150,000 calls
                // below.
                const IMG_Point p{k % 2 ? 30000.0f : -30000.0f, y(rng)};
                IMG_PathBuffer_LineTo(w.buf(), &p, 1);
            }
        }
        IMG_PathBuffer_End(w.buf());
        ASSERT_EQ(IMG_Stroker_StrokePath(w.s, w.buf()), 0);
        EXPECT_FALSE(w.log.segments.empty());
        // Every piece cut lies on or next to the page.
        for (const auto& seg : w.log.segments) {
            // The log keeps only x, so this finds pieces wholly to the left or right of the page,
            // not those above or below it.
            ASSERT_GT(std::fmax(seg.first, seg.second), -20);
            ASSERT_LT(std::fmin(seg.first, seg.second), 4020);
        }
        EXPECT_LT(w.log.calls.size(), 150000u);
    }
}

// However many elements a path on the page needs, one stroke walks at most
// the budget; what comes first is drawn.
TEST(StrokerDash, OneStrokeWalksAtMostTheBudget) {
    // Counts calls where Log would store a string for each, since this stroke makes very many. The
    // drawer comes first here too, for the same cast. Declared before the Walk, it is destroyed
    // after the stroker that points to it.
    struct Count {
        IMG_LineDrawer d{};
        long segments = 0, caps = 0;
    } count;
    count.d.Join = [](IMG_LineDrawer*, const IMG_Point*, const IMG_Point*, const IMG_Point*) { return 0; };
    count.d.Cap = [](IMG_LineDrawer* d, const IMG_Point*, const IMG_Point*) {
        ++reinterpret_cast<Count*>(d)->caps;
        return 0;
    };
    count.d.Segment = [](IMG_LineDrawer* d, const IMG_Point*, const IMG_Point*) {
        ++reinterpret_cast<Count*>(d)->segments;
        return 0;
    };
    count.d.DeviceLength = fakeLength;
    count.d.deviceWidth = 1;
    Walk w;
    // Dots of one unit and gaps of two: 2,000 elements a segment.
    w.pattern = {1e-3f, 1e-3f};
    w.gc.lineStyle = 6;
    w.gc.dashes = w.pattern.data();
    w.gc.dashCount = 2;
    // Made by hand because dashed() would tie the stroker to the Walk's own log.
    w.s = IMG_Stroker_CreateDashed(w.context(), w.pmif(), &w.gc, w.path, &count.d);
    ASSERT_NE(w.s, nullptr);
    std::vector<IMG_Point> zigzag;
    // All points lie on the page, so no piece can be dropped for being far away and only the
    // budget limits the work. The 1,999 segments of 2,000 elements would need about 4 million.
    for (int k = 0; k < 2000; ++k) zigzag.push_back({k % 2 ? 3010.0f : 10.0f, 10.0f + k});
    IMG_PathBuffer_MoveTo(w.buf(), zigzag.data(), static_cast<uint32_t>(zigzag.size()));
    IMG_PathBuffer_End(w.buf());
    ASSERT_EQ(IMG_Stroker_StrokePath(w.s, w.buf()), 0);
    // Dashes and gaps alternate, so about half of the elements walked are segments. The lower
    // bound makes sure that a path over the budget is still drawn in part and not refused.
    EXPECT_GT(count.segments, IMG_STROKER_MAX_PIECES / 4);
    EXPECT_LE(count.segments, IMG_STROKER_MAX_PIECES / 2 + 2000);  // and one end piece a segment
}

}  // namespace
