// Strokes under a raster operation that is not a copy: the pieces are
// collected into one outline and filled once, so with XOR a pixel painted
// twice vanishes. The pixels painted must be exactly those the stroke's
// geometry covers, each once: at crossings, where bodies of different slope
// overlap, and at the join that closes a subpath.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "render/imager/IMG_Path.h"
#include "render/pagemanager/PM_Recorder.h"
#include "render/renderer/tests/stroke_fixture.h"

namespace {

using stroketest::Coverage;
using stroketest::Fixture;

// 1 covered, 0 not, -1 too close to the boundary to say.
using Geometry = std::function<int(double x, double y)>;

struct XorStroke : Fixture {
    IMG_Path* path = nullptr;
    XorStroke() {
        gc.ropKind = 0;
        gc.ropCode = 6;
        path = IMG_Path_Create(context(), &gc);
    }
    ~XorStroke() { IMG_Path_Destroy(path); }

    // Strokes the path and checks every pixel of a size x size grid.
    void expectPaintedOnce(int size, const Geometry& covered) {
        ASSERT_NE(path, nullptr);
        ASSERT_EQ(IMG_Path_Stroke(path, context(), pmif(), tags, &gc), 0);
        ASSERT_LT(recorder.count, PM_RECORDER_CALLS);
        EXPECT_EQ(count("DrawLine"), 0);
        Coverage cov(0, 0, size, size);
        cov.paint(recorder);
        EXPECT_EQ(cov.outside, 0);
        int inside = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const int want = covered(x + 0.5, y + 0.5);
                if (want < 0) continue;
                inside += want;
                EXPECT_EQ(cov.hits[static_cast<size_t>(y * size + x)], want) << "pixel " << x << "," << y;
            }
        EXPECT_GT(inside, 300);
    }
};

double DistanceToSegment(double px, double py, IMG_Point a, IMG_Point b) {
    const double ex = b.x - a.x, ey = b.y - a.y;
    double t = ((px - a.x) * ex + (py - a.y) * ey) / (ex * ex + ey * ey);
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (a.x + t * ex), py - (a.y + t * ey));
}

// The body of a butt-capped segment of half width h.
std::vector<IMG_Point> Body(IMG_Point a, IMG_Point b, double h) {
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    const auto nx = static_cast<float>(-(b.y - a.y) * h / len), ny = static_cast<float>((b.x - a.x) * h / len);
    return {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}};
}

// Two diagonals of opposite slope, one subpath each, cross at about (25, 25).
TEST(XorStrokeOutline, CrossingDiagonalsArePaintedOnce) {
    const IMG_Point a0{5.3f, 5.2f}, a1{45.1f, 44.7f}, b0{45.2f, 5.1f}, b1{5.4f, 44.9f};
    for (const uint32_t capStyle : {0u, 1u}) {
        SCOPED_TRACE(capStyle);
        XorStroke t;
        t.gc.strokeWidth = 6;
        t.gc.capStyle = capStyle;
        ASSERT_EQ(IMG_Path_MoveTo(t.path, &a0, 1, 1), 0);
        ASSERT_EQ(IMG_Path_LineTo(t.path, &a1, 1, 1), 0);
        ASSERT_EQ(IMG_Path_MoveTo(t.path, &b0, 1, 1), 0);
        ASSERT_EQ(IMG_Path_LineTo(t.path, &b1, 1, 1), 0);
        const std::vector<IMG_Point> bodies[2] = {Body(a0, a1, 3), Body(b0, b1, 3)};
        t.expectPaintedOnce(50, [&](double x, double y) {
            if (capStyle == 1) {
                // Round caps: within h of either segment (the flattened disc
                // may fall short of the circle by up to a pixel).
                const double d = std::min(DistanceToSegment(x, y, a0, a1), DistanceToSegment(x, y, b0, b1));
                return std::fabs(d - 3) < 1.0 ? -1 : (d < 3 ? 1 : 0);
            }
            int in = 0;
            for (const auto& body : bodies) {
                const int v = stroketest::InsideConvex(body, x, y, 0.25);
                if (v < 0) return -1;
                in |= v;
            }
            return in;
        });
    }
}

// A closed diamond |x - 30| + |y - 30| = 20 (device), width 8: its four sides
// alternate in slope and the closing corner gets the join every other corner
// gets, once. Round joins go through the outline as discs; a mirroring ctm
// reverses the way the discs run in device space.
TEST(XorStrokeOutline, ClosedPathIsPaintedOnceAroundTheCorners) {
    const double h = 4;
    const IMG_Point diamond[5] = {{30, 10}, {50, 30}, {30, 50}, {10, 30}, {30, 10}};
    struct Case {
        const char* name;
        uint32_t joinStyle;
        IMG_Matrix ctm;
        bool repeatStart;  // the last point repeats the first before the close
    } cases[] = {
        {"miter", 0, {1, 0, 0, 1, 0, 0}, false},
        {"miter, start repeated", 0, {1, 0, 0, 1, 0, 0}, true},
        {"miter, mirrored", 0, {1, 0, 0, -1, 0, 60}, false},
        {"round, mirrored", 1, {1, 0, 0, -1, 0, 60}, false},
        {"round, start repeated", 1, {1, 0, 0, 1, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XorStroke t;
        t.gc.strokeWidth = static_cast<float>(2 * h);
        t.gc.joinStyle = c.joinStyle;
        t.gc.ctm = c.ctm;
        // User points that the ctm maps onto the device diamond.
        IMG_Point user[5];
        for (int k = 0; k < 5; ++k) user[k] = {diamond[k].x, c.ctm.d < 0 ? 60 - diamond[k].y : diamond[k].y};
        ASSERT_EQ(IMG_Path_MoveTo(t.path, user, c.repeatStart ? 5 : 4, 1), 0);
        ASSERT_EQ(IMG_Path_Close(t.path), 0);
        t.expectPaintedOnce(60, [&](double x, double y) {
            if (c.joinStyle == 0) {
                // Miter joins: between the diamonds offset by h on either side.
                const double s = std::fabs(x - 30) + std::fabs(y - 30);
                const double outer = 20 + h * std::sqrt(2.0), inner = 20 - h * std::sqrt(2.0);
                if (std::fabs(s - outer) < 0.5 || std::fabs(s - inner) < 0.5) return -1;
                return s < outer && s > inner ? 1 : 0;
            }
            double d = 1e9;
            for (int k = 0; k < 4; ++k) d = std::min(d, DistanceToSegment(x, y, diamond[k], diamond[k + 1]));
            return std::fabs(d - h) < 1.0 ? -1 : (d < h ? 1 : 0);
        });
    }
}

}  // namespace
