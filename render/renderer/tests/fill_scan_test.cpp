// Path fill: band building at pixel-row centres, the rectangle shortcut, the
// two fill rules checked pixel by pixel against a winding-number oracle, and
// degenerate input (single points, repeated points, non-finite or huge
// coordinates, unknown opcodes, failing slots).
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "render/renderer/IMG_PathBuffer.h"
#include "render/renderer/IMG_PathFill.h"
#include "render/renderer/tests/path_fixture.h"

namespace {

using Poly = std::vector<IMG_Point>;

class Fill : public pathtest::PathRig {
protected:
    int32_t Run(uint8_t transform = 0) { return IMG_PathBuffer_Fill(transform, buffer, &context, &pmif, &gc); }

    // Every pixel of a w x h grid agrees with the oracle for the fill rule,
    // apart from centres within 1e-3 of an edge.
    void ExpectCoverage(const std::vector<Poly>& polys, int w, int h) {
        const auto grid = Raster(w, h);
        int compared = 0, set = 0;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                bool near = false;
                const int wn = pathtest::Winding(polys, c + 0.5, r + 0.5, 1e-3, &near);
                if (near) continue;
                const int want = gc.fillRule == 0 ? (wn % 2 != 0) : (wn != 0);
                ASSERT_EQ(grid[r][c], want) << "pixel " << c << "," << r << " winding " << wn;
                ++compared;
                set += want;
            }
        EXPECT_GT(compared, w * h * 9 / 10);
        EXPECT_GT(set, 0);
    }
};

TEST_F(Fill, TriangleIsOneBandOverItsRows) {
    Polygon({{5, 10.2f}, {30, 10.2f}, {12, 20.7f}});
    ASSERT_EQ(Run(), 0);
    ASSERT_EQ(cap.traps.size(), 1u);
    EXPECT_EQ(cap.traps[0].firstRow, 10);
    EXPECT_EQ(cap.traps[0].lastRow, 20);
    EXPECT_TRUE(cap.rects.empty());
    ExpectCoverage({{{5, 10.2f}, {30, 10.2f}, {12, 20.7f}}}, 40, 30);
}

TEST_F(Fill, RowCentreOnTheTopIsOutsideAndOnTheBottomInside) {
    Polygon({{0, 10.5f}, {20, 10.5f}, {10, 15.5f}});
    ASSERT_EQ(Run(), 0);
    ASSERT_EQ(cap.traps.size(), 1u);
    EXPECT_EQ(cap.traps[0].firstRow, 11);
    EXPECT_EQ(cap.traps[0].lastRow, 15);
}

TEST_F(Fill, RectangleShortcut) {
    struct Case {
        const char* name;
        Poly points;
        uint32_t ropKind, ropCode;
        bool rect;
    };
    const std::vector<Case> cases = {
        {"4 points, ROP2 13", {{2.3f, 3.7f}, {20.6f, 3.7f}, {20.6f, 9.2f}, {2.3f, 9.2f}}, 0, 13, true},
        {"5 points closed", {{2.3f, 3.7f}, {20.6f, 3.7f}, {20.6f, 9.2f}, {2.3f, 9.2f}, {2.3f, 3.7f}}, 0, 13, true},
        {"ROP3 204", {{2.3f, 3.7f}, {20.6f, 3.7f}, {20.6f, 9.2f}, {2.3f, 9.2f}}, 1, 204, false},
        {"5 points open", {{2.3f, 3.7f}, {20.6f, 3.7f}, {20.6f, 9.2f}, {2.3f, 9.2f}, {2.3f, 5}}, 0, 13, false},
        {"6 points", {{2.3f, 3.7f}, {10, 3.7f}, {20.6f, 3.7f}, {20.6f, 9.2f}, {2.3f, 9.2f}, {2.3f, 3.7f}}, 0, 13, false},
        {"slanted", {{2.3f, 3.7f}, {20.6f, 3.7f}, {21.6f, 9.2f}, {2.3f, 9.2f}}, 0, 13, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IMG_PathBuffer_Reset(buffer);
        cap = {};
        gc.ropKind = c.ropKind;
        gc.ropCode = c.ropCode;
        Polygon(c.points);
        ASSERT_EQ(Run(), 0);
        if (c.rect) {
            ASSERT_EQ(cap.rects.size(), 1u);
            EXPECT_TRUE(cap.traps.empty());
            const pathtest::RectCall& r = cap.rects[0];
            EXPECT_EQ(r.rect.firstRow, 4);  // (int)(3.7 + 0.5)
            EXPECT_EQ(r.rect.lastRow, 8);   // (int)(9.2 + 0.5) - 1
            EXPECT_FLOAT_EQ(r.rect.x0, 2.3f);
            EXPECT_FLOAT_EQ(r.rect.x1, 20.6f);
            EXPECT_EQ(r.addX, 1);
            EXPECT_EQ(r.addY, 1);
        } else {
            EXPECT_TRUE(cap.rects.empty());
            EXPECT_FALSE(cap.traps.empty());
            ExpectCoverage({c.points}, 30, 14);
        }
    }
}

TEST_F(Fill, ThinRectangleIsWidenedOnlyInFillMode) {
    for (uint8_t fillMode : {0, 1}) {
        SCOPED_TRACE(int(fillMode));
        IMG_PathBuffer_Reset(buffer);
        cap = {};
        gc.fillMode = fillMode;
        Polygon({{5.6f, 2}, {6.2f, 2}, {6.2f, 9}, {5.6f, 9}});
        ASSERT_EQ(Run(), 0);
        ASSERT_EQ(cap.rects.size(), 1u);
        const pathtest::RectCall& r = cap.rects[0];
        EXPECT_FLOAT_EQ(r.rect.x0, fillMode ? 6.0f : 5.6f);
        EXPECT_FLOAT_EQ(r.rect.x1, fillMode ? 7.0f : 6.2f);
        EXPECT_EQ(r.addX, fillMode ? 0 : 1);
    }
}

TEST_F(Fill, RulesDecideOverlapsAndCrossings) {
    struct Case {
        const char* name;
        std::vector<Poly> polys;
    };
    const Poly a{{2.2f, 2.3f}, {20.1f, 2.3f}, {20.1f, 18.6f}, {2.2f, 18.6f}};
    const Poly b{{8.4f, 7.7f}, {14.3f, 7.7f}, {14.3f, 12.2f}, {8.4f, 12.2f}};  // same direction, inside a
    const Poly bReversed{b[3], b[2], b[1], b[0]};
    const std::vector<Case> cases = {
        {"nested same direction", {a, b}},
        {"nested opposite direction", {a, bReversed}},
        {"bow tie", {{{2.2f, 2.3f}, {24.7f, 20.1f}, {24.7f, 2.3f}, {2.2f, 20.1f}}}},
        {"star", {{{15.1f, 1.3f}, {21.3f, 27.6f}, {3.4f, 10.2f}, {27.7f, 10.2f}, {8.2f, 27.6f}}}},
    };
    for (const Case& c : cases) {
        for (uint32_t rule : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << c.name << " rule " << rule);
            IMG_PathBuffer_Reset(buffer);
            cap = {};
            gc.fillRule = rule;
            gc.ropCode = 6;  // no rectangle shortcut
            for (const Poly& p : c.polys) Polygon(p);
            ASSERT_EQ(Run(), 0);
            ExpectCoverage(c.polys, 30, 30);
            if (c.name[0] == 'n' && c.name[7] == 's') {
                // The hole of two same-direction squares exists only with even-odd.
                EXPECT_EQ(Raster(30, 30)[10][11], rule == 0 ? 0 : 1);
            }
        }
    }
}

TEST_F(Fill, RandomPolygonsMatchTheOracle) {
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<float> coord(0.0f, 40.0f);
    for (int round = 0; round < 40; ++round) {
        Poly p;
        const int n = 3 + round % 9;
        for (int i = 0; i < n; ++i) p.push_back({coord(rng), coord(rng)});
        for (uint32_t rule : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "round " << round << " rule " << rule);
            IMG_PathBuffer_Reset(buffer);
            cap = {};
            gc.fillRule = rule;
            Polygon(p);
            ASSERT_EQ(Run(), 0);
            const auto grid = Raster(40, 40);
            for (int r = 0; r < 40; ++r)
                for (int c = 0; c < 40; ++c) {
                    bool near = false;
                    const int wn = pathtest::Winding({p}, c + 0.5, r + 0.5, 1e-3, &near);
                    if (near) continue;
                    ASSERT_EQ(grid[r][c], rule == 0 ? (wn % 2 != 0) : (wn != 0)) << c << "," << r;
                }
        }
    }
}

// The scan skips level edges, the crossing search and the re-sort of a
// band where no neighbours meet or change places, and sorts a path's edges
// by insertion while their order is strict, and scans an outline that runs
// down one side and back up the other with neither; with those shortcuts off the
// same rectangles and trapezoids must come out, bit for bit, whatever the
// shape: slanted and level edges, sub-pixel ends, corners on exact
// half-pixel centres, edges meeting and crossing, edges of a row starting
// closer together than the scan's tolerance, several outlines in one path,
// outlines of long chains running down and back up (as curves give), both
// rules.
TEST_F(Fill, ShortcutsSendWhatTheExhaustiveScanSends) {
    std::mt19937 rng(5150);
    auto trapBits = [](const std::vector<IMG_Trapezoid>& v) {
        std::vector<std::vector<uint8_t>> out;
        for (const IMG_Trapezoid& t : v) {
            const auto* b = reinterpret_cast<const uint8_t*>(&t);
            out.emplace_back(b, b + sizeof t);
        }
        return out;
    };
    auto rectBits = [](const std::vector<pathtest::RectCall>& v) {
        std::vector<std::vector<uint8_t>> out;
        for (const pathtest::RectCall& r : v) {
            const auto* b = reinterpret_cast<const uint8_t*>(&r.rect);
            out.emplace_back(b, b + sizeof r.rect);
            out.back().push_back(r.addX);
            out.back().push_back(r.addY);
        }
        return out;
    };
    auto compare = [&](const std::vector<Poly>& polys, int round) {
        for (uint32_t rule : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "round " << round << " rule " << rule);
            gc.fillRule = rule;
            gc.ropCode = 6;
            IMG_PathBuffer_Reset(buffer);
            for (const Poly& p : polys) Polygon(p);
            cap = {};
            ASSERT_EQ(Run(), 0);
            const auto traps = trapBits(cap.traps);
            const auto rects = rectBits(cap.rects);
            cap = {};
            ASSERT_EQ(IMG_PathBuffer_FillExhaustive(0, buffer, &context, &pmif, &gc), 0);
            EXPECT_EQ(trapBits(cap.traps), traps);
            EXPECT_EQ(rectBits(cap.rects), rects);
        }
    };
    for (int round = 0; round < 320; ++round) {
        const int kind = round % 8;
        std::uniform_real_distribution<float> coord(0.0f, kind == 3 ? 3.0f : 50.0f);
        std::vector<Poly> polys;
        const int outlines = kind == 5 ? 3 : 1;
        for (int o = 0; o < outlines; ++o) {
            Poly p;
            const int n = kind == 4 || kind == 6 || kind == 7 ? 20 + round % 30 : 3 + round % 8;
            for (int i = 0; i < n; ++i) {
                IMG_Point q{coord(rng), coord(rng)};
                if (kind == 1) q = {std::floor(q.x) + 0.5f, std::floor(q.y) + 0.5f};  // on centres
                if (kind == 2) q = {std::floor(q.x), std::floor(q.y)};                // on pixel edges
                if (kind == 6) q = {q.x * 6e-9f, std::floor(q.y / 8) * 8 + 1};  // many edges of a row, closer than the tolerance
                if (kind == 7) q.y = float(i < n / 3 ? i : 2 * (n / 3) - i) * 2.5f + q.y / 20;  // down, then up past the start
                p.push_back(q);
            }
            if (kind == 5 && o > 0) p.front() = polys.front().front();  // outlines meeting in a corner
            polys.push_back(p);
        }
        compare(polys, round);
    }
    // Outlines that run down one side and back up the other, as most small
    // fills do: pointed and flat ends, corners on centres, level and
    // repeated points, sides that cross, sides that start closer than the
    // tolerance, many short edges (a curve), and pages that cut them.
    for (int round = 0; round < 240; ++round) {
        const int kind = round % 8;
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const float scale = kind == 6 ? 3.0f : 40.0f;
        const int downs = 1 + round % 4, ups = kind == 5 ? 8 + round % 9 : 1 + (round / 4) % 4;
        const float top = unit(rng) * 10, bottom = top + 2 + unit(rng) * scale;
        auto at = [&](float f, bool rightSide) {
            float y = top + (bottom - top) * f, x = (rightSide ? 20 : 0) + unit(rng) * scale / 2;
            if (kind == 1) y = std::floor(y) + 0.5f;  // on centres
            if (kind == 2) x = unit(rng) * 30;         // the sides cross
            return IMG_Point{x, y};
        };
        Poly p;
        p.push_back(at(0, false));
        if (kind != 3) p.push_back({kind == 4 ? p[0].x + 1e-8f : p[0].x + 5 + unit(rng) * 10, p[0].y});  // flat top
        for (int i = 1; i <= downs; ++i) {
            p.push_back(at(float(i) / (downs + 1) + unit(rng) * 0.1f, true));
            if (kind == 7) p.push_back(p.back());                       // repeated point
            if (kind == 7) p.push_back({p.back().x + 3, p.back().y});  // level edge
        }
        const IMG_Point low = at(1, true);
        p.push_back(low);
        if (kind == 0) p.push_back({low.x - 4, low.y});  // flat bottom
        for (int i = ups; i >= 1; --i) p.push_back(at(float(i) / (ups + 1), false));
        pmif.pageWidth = kind == 6 || round % 3 != 0 ? 0 : 100;
        pmif.pageHeight = pmif.pageWidth > 0 ? 20 : 0;  // cuts off the lower parts
        pmif.originY = round % 2 == 0 ? 0 : -4;  // ... or the upper parts too
        compare({p}, round);
    }
    // Corners of one side on the other side (the first: a new edge starting
    // on the row exactly where the other side lies), the sides meeting in a
    // corner, a corner just off the other side.
    pmif.pageWidth = pmif.pageHeight = pmif.originY = 0;
    const std::vector<Poly> touching = {
        {{0, 0}, {10, 0}, {-0.25f, 20}, {9.75f, 40}, {0, 40}},
        {{0, 0.5f}, {10, 0.5f}, {0, 20.5f}, {10, 40.5f}, {0, 40.5f}},
        {{0, 0.2f}, {10, 0.2f}, {0, 20.5f}, {-5, 30.5f}, {12, 40.7f}, {0, 40.7f}},
        {{0, 0.5f}, {10, 0.5f}, {5, 20.5f}, {10, 40.5f}, {0, 40.5f}, {5, 20.5f}},
        {{0, 0.5f}, {10, 0.5f}, {1e-9f, 20.5f}, {10, 40.5f}, {0, 40.5f}},
        {{0, 0.5f}, {10, 20.5f}, {0, 40.5f}, {-1e-9f, 20.5f}},
    };
    for (size_t k = 0; k < touching.size(); ++k) compare({touching[k]}, 1000 + int(k));
    // Two outlines whose edges in path order turn only twice: up and down,
    // then down and up.
    compare({{{5, 40}, {0, 10}, {10, 40}}, {{20, 5}, {30, 25}, {20, 25}}}, 2000);
}

// Self-crossing outlines of many points, against the oracle with both rules.
TEST_F(Fill, SelfCrossingPolygonsMatchTheOracle) {
    std::mt19937 rng(7031);
    std::uniform_real_distribution<float> coord(0.0f, 60.0f);
    for (int round = 0; round < 16; ++round) {
        Poly p;
        const int n = 12 + round * 12;
        for (int i = 0; i < n; ++i) {
            IMG_Point q{coord(rng), coord(rng)};
            if (round % 3 == 1) q = {std::round(q.x) + 0.5f, std::round(q.y) + 0.5f};  // on centres
            p.push_back(q);
        }
        for (uint32_t rule : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "round " << round << " rule " << rule);
            IMG_PathBuffer_Reset(buffer);
            cap = {};
            gc.fillRule = rule;
            gc.ropCode = 6;
            Polygon(p);
            ASSERT_EQ(Run(), 0);
            const auto grid = Raster(60, 60);
            for (int r = 0; r < 60; ++r)
                for (int c = 0; c < 60; ++c) {
                    bool near = false;
                    const int wn = pathtest::Winding({p}, c + 0.5, r + 0.5, 1e-3, &near);
                    if (near) continue;
                    ASSERT_EQ(grid[r][c], rule == 0 ? (wn % 2 != 0) : (wn != 0)) << c << "," << r;
                }
        }
    }
}

// Outlines of thousands of points with crossings everywhere, or all through
// one point: the fill is sorted once and scanned band by band, so these take
// milliseconds (the pairwise row search took half a minute for the first).
// Sampled pixels agree with the oracle.
TEST_F(Fill, LargeSelfCrossingPolygonsStayCheap) {
    struct Case {
        const char* name;
        Poly points;
    };
    std::vector<Case> cases;
    std::mt19937 rng(3200);
    std::uniform_real_distribution<float> coord(0.0f, 1000.0f);
    Poly scribble;
    for (int i = 0; i < 3200; ++i) scribble.push_back({coord(rng), coord(rng)});
    cases.push_back({"3,200 random points", scribble});
    Poly star;
    for (int i = 0; i < 2001; ++i) {
        const double a = 3.141592653589793 * 2 * (i * 1000 % 2001) / 2001;
        star.push_back({float(500 + 480 * std::cos(a)), float(500 + 480 * std::sin(a))});
    }
    cases.push_back({"2,001-point star", star});
    for (const Case& c : cases) {
        for (uint32_t rule : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << c.name << " rule " << rule);
            IMG_PathBuffer_Reset(buffer);
            cap = {};
            gc.fillRule = rule;
            gc.ropCode = 6;
            Polygon(c.points);
            ASSERT_EQ(Run(), 0);
            // Coverage of a few rows, from the bands that cross them.
            std::vector<int> rows;
            for (int r = 3; r < 1000; r += 41) rows.push_back(r);
            std::vector<std::vector<int>> cover(rows.size(), std::vector<int>(1000, 0));
            for (const IMG_Trapezoid& t : cap.traps)
                for (size_t k = t.firstRow <= 3 ? 0 : (t.firstRow - 3 + 40) / 41; k < rows.size(); ++k) {
                    const int r = rows[k];
                    if (r > t.lastRow) break;
                    const double a = t.xLeft + (r - t.firstRow) * double(t.dxLeft);
                    const double b = t.xRight + (r - t.firstRow) * double(t.dxRight);
                    for (int x = std::max(0, int(std::ceil(a - 0.5))); x < 1000 && x + 0.5 < b; ++x) ++cover[k][x];
                }
            int compared = 0;
            for (size_t k = 0; k < rows.size(); ++k)
                for (int x = 5; x < 1000; x += 23) {
                    bool near = false;
                    const int wn = pathtest::Winding({c.points}, x + 0.5, rows[k] + 0.5, 1e-3, &near);
                    if (near) continue;
                    ASSERT_EQ(cover[k][x], rule == 0 ? (wn % 2 != 0) : (wn != 0)) << x << "," << rows[k];
                    ++compared;
                }
            EXPECT_GT(compared, 900);
        }
    }
}

// With the page known, the bands above and below it, which the interface
// would drop, are not made: a zig-zag of 10,000 points over 1,000,000 rows
// sends only the bands of the page's rows, and those agree with the oracle.
TEST_F(Fill, BandsOffThePageAreNotMade) {
    pmif.pageWidth = 200;
    pmif.pageHeight = 100;
    pmif.originY = 50;  // device rows -50 .. 50 reach the page
    Poly p;
    for (int i = 0; i < 10000; ++i) {
        const float y = -5e5f + 100.0f * i + (i % 2 ? 37.3f : 0.0f);
        p.push_back({i % 2 ? 180.25f : 20.75f, y});
    }
    p.push_back({100.5f, 6e5f});
    for (uint32_t rule : {0u, 1u}) {
        SCOPED_TRACE(rule);
        IMG_PathBuffer_Reset(buffer);
        cap = {};
        gc.fillRule = rule;
        gc.ropCode = 6;
        Polygon(p);
        ASSERT_EQ(Run(), 0);
        ASSERT_FALSE(cap.traps.empty());
        EXPECT_LT(cap.traps.size(), 40u);  // every band of the outline: 20,000
        for (const IMG_Trapezoid& t : cap.traps) {
            EXPECT_LE(t.firstRow + pmif.originY, pmif.pageHeight);
            EXPECT_GE(t.lastRow + pmif.originY, -3);
        }
        // Rows -50 .. 50 against the oracle.
        for (int r = -50; r <= 50; r += 5)
            for (int c = 1; c < 200; c += 7) {
                bool near = false;
                const int wn = pathtest::Winding({p}, c + 0.5, r + 0.5, 1e-3, &near);
                if (near) continue;
                int hit = 0;
                for (const IMG_Trapezoid& t : cap.traps) {
                    if (r < t.firstRow || r > t.lastRow) continue;
                    const double a = t.xLeft + (r - t.firstRow) * double(t.dxLeft);
                    const double b = t.xRight + (r - t.firstRow) * double(t.dxRight);
                    hit += c + 0.5 >= a && c + 0.5 < b;
                }
                ASSERT_EQ(hit, rule == 0 ? (wn % 2 != 0) : (wn != 0)) << c << "," << r;
            }
    }
}

TEST_F(Fill, TransformAtReadMapsThroughTheCtm) {
    gc.ctm = IMG_Matrix{2, 0, 0, 3, 1.3f, 0.2f};
    gc.ropCode = 6;
    Polygon({{1, 1}, {10, 2}, {5, 8}});
    ASSERT_EQ(Run(1), 0);
    ExpectCoverage({{{3.3f, 3.2f}, {21.3f, 6.2f}, {11.3f, 24.2f}}}, 30, 30);
}

TEST_F(Fill, ClipDrawingSendsHorizontalEdgesAsRows) {
    gc.clipDrawing = 1;
    gc.ropCode = 6;
    Polygon({{2, 10.0f}, {12, 10.0f}, {12, 20.0f}, {2, 20.0f}});
    ASSERT_EQ(Run(), 0);
    ASSERT_FALSE(cap.traps.empty());
    EXPECT_EQ(cap.traps.back().lastRow, 19);
    bool row20 = false;
    for (const pathtest::RectCall& r : cap.rects)
        if (r.rect.firstRow == 20 && r.rect.lastRow == 20 && r.addX == 0 && r.addY == 0) row20 = true;
    EXPECT_TRUE(row20);
}

TEST_F(Fill, DegeneratePathsSendNothing) {
    const IMG_Point p{5.3f, 5.3f};
    ASSERT_EQ(IMG_PathBuffer_MoveTo(buffer, &p, 1), 0);
    ASSERT_EQ(Run(), 0);
    const std::vector<IMG_Point> same(7, p);
    ASSERT_EQ(IMG_PathBuffer_MoveTo(buffer, same.data(), 7), 0);
    ASSERT_EQ(IMG_PathBuffer_Close(buffer), 0);
    ASSERT_EQ(Run(), 0);
    EXPECT_TRUE(cap.traps.empty());
    EXPECT_TRUE(cap.rects.empty());
    // Repeated points inside an outline are skipped, not edges of length 0.
    IMG_PathBuffer_Reset(buffer);
    gc.ropCode = 6;
    Polygon({{1.2f, 1.2f}, {1.2f, 1.2f}, {9.7f, 1.2f}, {9.7f, 8.6f}, {9.7f, 8.6f}, {1.2f, 8.6f}});
    ASSERT_EQ(Run(), 0);
    ExpectCoverage({{{1.2f, 1.2f}, {9.7f, 1.2f}, {9.7f, 8.6f}, {1.2f, 8.6f}}}, 12, 12);
}

TEST_F(Fill, BadInputFailsWithoutDrawing) {
    struct Case {
        const char* name;
        Poly points;
        uint32_t ropCode;
    };
    const std::vector<Case> cases = {
        {"NaN", {{1, 1}, {NAN, 5}, {9, 9}}, 6},
        {"infinity", {{1, 1}, {INFINITY, 5}, {9, 9}}, 6},
        {"NaN in a rectangle", {{1, 1}, {8, 1}, {8, NAN}, {1, 8}}, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IMG_PathBuffer_Reset(buffer);
        cap = {};
        gc.ropCode = c.ropCode;
        Polygon(c.points);
        EXPECT_EQ(Run(), -1);
        EXPECT_TRUE(cap.traps.empty());
        EXPECT_TRUE(cap.rects.empty());
    }
    // Over several records (as a line and then a curve give them), the
    // point that is not finite comes before the outline has six points.
    IMG_PathBuffer_Reset(buffer);
    cap = {};
    gc.ropCode = 13;
    const IMG_Point start{1, 1}, line[3] = {{NAN, 1}, {8, 4}, {1, 8}}, more[3] = {{0, 6}, {0, 4}, {0, 3}};
    ASSERT_EQ(IMG_PathBuffer_MoveTo(buffer, &start, 1), 0);
    ASSERT_EQ(IMG_PathBuffer_LineTo(buffer, line, 3), 0);
    ASSERT_EQ(IMG_PathBuffer_LineTo(buffer, more, 3), 0);
    ASSERT_EQ(IMG_PathBuffer_Close(buffer), 0);
    EXPECT_EQ(Run(), -1);
    EXPECT_TRUE(cap.traps.empty());
    EXPECT_TRUE(cap.rects.empty());
    IMG_PathBuffer_Reset(buffer);
    const IMG_Point p{1, 1};
    ASSERT_EQ(IMG_PathBuffer_StartRecord(buffer, 7, &p), 0);
    EXPECT_EQ(Run(), -1);
    gc.ropCode = 6;
    EXPECT_EQ(Run(), -1);
    EXPECT_TRUE(cap.traps.empty());
}

TEST_F(Fill, HugeCoordinatesAreCutToTheRowLimit) {
    gc.ropCode = 6;
    Polygon({{2.5f, -1e30f}, {30.5f, 1e30f}, {2.5f, 1e30f}});
    ASSERT_EQ(Run(), 0);
    ASSERT_FALSE(cap.traps.empty());
    for (const IMG_Trapezoid& t : cap.traps) {
        EXPECT_GE(t.firstRow, -(1 << 22));
        EXPECT_LE(t.lastRow, 1 << 22);
    }
    // Near y = 0 the slanted edge passes x = 16.5; the rows there are exact.
    const auto grid = Raster(30, 10);
    EXPECT_EQ(grid[5][1], 0);
    EXPECT_EQ(grid[5][2], 1);
    EXPECT_EQ(grid[5][15], 1);
    EXPECT_EQ(grid[5][17], 0);
}

TEST_F(Fill, FailingSlotStopsTheFill) {
    gc.ropCode = 6;
    Polygon({{2.2f, 2.3f}, {24.7f, 20.1f}, {24.7f, 2.3f}, {2.2f, 20.1f}});  // several bands
    cap.failAt = 0;
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(cap.traps.size(), 1u);
    cap = {};
    gc.ropCode = 13;
    IMG_PathBuffer_Reset(buffer);
    Polygon({{2, 2}, {8, 2}, {8, 8}, {2, 8}});
    cap.failAt = 0;
    EXPECT_EQ(Run(), -1);
}

}  // namespace
