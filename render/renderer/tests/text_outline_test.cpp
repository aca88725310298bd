// Outline fill engine and its emboldening, read back from the result blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "platform/tavo_sim_font.h"
#include "render/renderer/RND_Outline.h"
#include "render/renderer/tests/text_fixture.h"

namespace {

struct P {
    float x, y;
    int on;
    int contour;
};

using Runs = std::vector<std::vector<std::pair<int, int>>>;

uint16_t Get16(const uint8_t* b, int at) {
    uint16_t v;
    std::memcpy(&v, b + at, 2);
    return v;
}

class Outline : public texttest::MemoryRig {
protected:
    void SetUp() override {
        MemoryRig::SetUp();
        heap = RND_Outline_CreateHeap(memory);
        outline = RND_Outline_Create(heap);
        ASSERT_NE(outline, nullptr);
    }
    void TearDown() override {
        RND_Outline_Destroy(outline);
        RND_Outline_DestroyHeap(heap);
        MemoryRig::TearDown();
    }
    // Scans the points; fills rows/cols and runs (runs form) or bitmap rows.
    int32_t Scan(const std::vector<P>& pts, uint32_t flags, int16_t option = 0, int type = 3, int dpi = 600) {
        RND_OutlinePoints* list = RND_Outline_NewPoints(heap, static_cast<int32_t>(pts.size()));
        RND_OutlineGlyph glyph{};
        glyph.box[0] = glyph.box[1] = 3.4e38;
        glyph.box[2] = glyph.box[3] = -3.4e38;
        for (const P& p : pts) {
            RND_OutlinePoint q{};
            q.x = p.x, q.y = p.y, q.onCurve = static_cast<uint8_t>(p.on), q.contour = static_cast<uint8_t>(p.contour);
            RND_Outline_AddPoint(list, &q);
            glyph.box[0] = std::fmin(glyph.box[0], p.x), glyph.box[1] = std::fmin(glyph.box[1], p.y);
            glyph.box[2] = std::fmax(glyph.box[2], p.x), glyph.box[3] = std::fmax(glyph.box[3], p.y);
        }
        if (pts.empty()) std::memset(glyph.box, 0, sizeof glyph.box);
        RND_OutlineScan* scan = RND_Outline_NewScan(heap, type, dpi, dpi);
        int32_t result = RND_Outline_PrepareScan(scan, flags, outline->engine, nullptr);
        RND_Outline_SetScanOption(scan, option);
        if (result == 0) result = RND_Outline_Scan(scan, &glyph, list);
        RND_Outline_FreeScan(scan);
        RND_Outline_FreePoints(list);
        runs.clear();
        bits.clear();
        rows = cols = -1;
        if (result != 0) return result;
        EXPECT_EQ(glyph.owner, 2u);
        auto* b = static_cast<const uint8_t*>(glyph.result);
        rows = Get16(b, RND_OUTLINE_ROWS);
        cols = Get16(b, RND_OUTLINE_COLS);
        EXPECT_EQ(rows, glyph.rows);
        EXPECT_EQ(cols, glyph.cols);
        if (type == 3) {
            int total = Get16(b, RND_OUTLINE_RUN_COUNT), at = RND_OUTLINE_ROW_COUNTS + 2 * rows, seen = 0;
            if (rows > 0) { EXPECT_EQ(glyph.resultSize, static_cast<uint32_t>(110 + 2 * rows + 4 * total)); }
            for (int r = 0; r < rows; ++r) {
                runs.emplace_back();
                for (int i = 0; i < Get16(b, RND_OUTLINE_ROW_COUNTS + 2 * r); ++i, at += 4, ++seen)
                    runs.back().emplace_back(Get16(b, at), Get16(b, at + 2));
            }
            EXPECT_EQ(seen, total);
        } else if (rows > 0) {
            int bpr = Get16(b, RND_OUTLINE_BYTES_PER_ROW);
            EXPECT_EQ(bpr, (cols + 7) / 8);
            bits.assign(b + RND_OUTLINE_BITS, b + RND_OUTLINE_BITS + rows * bpr);
        }
        RND_Outline_Free(heap, glyph.result);
        return 0;
    }
    // Grey mode (flags 0x200): the level rows of a bitmap result and the
    // (level, first, last) runs of a run result of the same points.
    void ScanGrey(const std::vector<P>& pts) {
        levels.clear();
        greyRuns.clear();
        for (int type : {1, 3}) {
            RND_OutlinePoints* list = RND_Outline_NewPoints(heap, static_cast<int32_t>(pts.size()));
            RND_OutlineGlyph glyph{};
            glyph.box[0] = glyph.box[1] = 3.4e38;
            glyph.box[2] = glyph.box[3] = -3.4e38;
            for (const P& p : pts) {
                RND_OutlinePoint q{};
                q.x = p.x, q.y = p.y, q.onCurve = 1, q.contour = static_cast<uint8_t>(p.contour);
                RND_Outline_AddPoint(list, &q);
                glyph.box[0] = std::fmin(glyph.box[0], p.x), glyph.box[1] = std::fmin(glyph.box[1], p.y);
                glyph.box[2] = std::fmax(glyph.box[2], p.x), glyph.box[3] = std::fmax(glyph.box[3], p.y);
            }
            RND_OutlineScan* scan = RND_Outline_NewScan(heap, type, 600, 600);
            ASSERT_EQ(RND_Outline_PrepareScan(scan, 0x0256 | (type == 1 ? 0x1000 : 0x3000), outline->engine, nullptr), 0);
            ASSERT_EQ(RND_Outline_Scan(scan, &glyph, list), 0);
            RND_Outline_FreeScan(scan);
            RND_Outline_FreePoints(list);
            const auto* b = static_cast<const uint8_t*>(glyph.result);
            rows = Get16(b, RND_OUTLINE_ROWS);
            cols = Get16(b, RND_OUTLINE_COLS);
            if (type == 1) {
                EXPECT_EQ(b[RND_OUTLINE_BITMAP_FORMAT], 8);
                EXPECT_EQ(Get16(b, RND_OUTLINE_BYTES_PER_ROW), cols);
                EXPECT_EQ(glyph.resultSize, static_cast<uint32_t>(rows * cols + 111));
                for (int r = 0; r < rows; ++r)
                    levels.emplace_back(b + RND_OUTLINE_BITS + r * cols, b + RND_OUTLINE_BITS + (r + 1) * cols);
            } else {
                EXPECT_EQ(b[RND_OUTLINE_RUN_FORMAT], 8);
                const int total = Get16(b, RND_OUTLINE_RUN_COUNT);
                EXPECT_EQ(glyph.resultSize, static_cast<uint32_t>(110 + 2 * rows + 6 * total));
                int at = RND_OUTLINE_ROW_COUNTS + 2 * rows;
                for (int r = 0; r < rows; ++r) {
                    greyRuns.emplace_back();
                    for (int i = 0; i < Get16(b, RND_OUTLINE_ROW_COUNTS + 2 * r); ++i, at += 6)
                        greyRuns.back().push_back({b[at], Get16(b, at + 2), Get16(b, at + 4)});
                }
            }
            RND_Outline_Free(heap, glyph.result);
        }
    }
    RND_OutlineHeap* heap = nullptr;
    RND_Outline* outline = nullptr;
    std::vector<std::vector<uint8_t>> levels;
    std::vector<std::vector<std::array<int, 3>>> greyRuns;
    Runs runs;
    std::vector<uint8_t> bits;
    int rows = -1, cols = -1;
};

std::vector<P> Rect(float x0, float y0, float x1, float y1, int contour = 0) {
    return {{x0, y0, 1, contour}, {x1, y0, 1, contour}, {x1, y1, 1, contour}, {x0, y1, 1, contour}};
}

TEST_F(Outline, ASquareFillsItsPixelCentresInARasterTwoLarger) {
    ASSERT_EQ(Scan(Rect(0, 0, 10, 10), 0x3156), 0);
    EXPECT_EQ(rows, 12);
    EXPECT_EQ(cols, 12);
    for (int r = 0; r < 12; ++r) {
        if (r < 10)
            EXPECT_EQ(runs[r], (std::vector<std::pair<int, int>>{{0, 9}})) << r;
        else
            EXPECT_TRUE(runs[r].empty()) << r;
    }
    // The same as a bitmap: ten bits per row.
    ASSERT_EQ(Scan(Rect(0, 0, 10, 10), 0x1156, 0, 1), 0);
    ASSERT_EQ(bits.size(), 24u);
    EXPECT_EQ(bits[0], 0xFF);
    EXPECT_EQ(bits[1], 0xC0);
    EXPECT_EQ(bits[22], 0);
}

TEST_F(Outline, DropoutControlKeepsStemsAndBarsThinnerThanAPixel) {
    // Runs are relative to the raster origin (the box's minimum rounded down).
    auto stem = Rect(5.6f, 0, 5.9f, 10);
    ASSERT_EQ(Scan(stem, 0x3156), 0);  // dropout on (flags & 3 = 2)
    for (int r = 0; r < 10; ++r) EXPECT_EQ(runs[r], (std::vector<std::pair<int, int>>{{1, 1}})) << r;  // column 6
    ASSERT_EQ(Scan(stem, 0x3155), 0);
    for (int r = 0; r < rows; ++r) EXPECT_TRUE(runs[r].empty()) << r;
    auto bar = Rect(2, 5.6f, 8, 6.0f);
    ASSERT_EQ(Scan(bar, 0x3156), 0);
    EXPECT_EQ(runs[0], (std::vector<std::pair<int, int>>{{0, 5}}));  // row 5, columns 2-7
    ASSERT_EQ(Scan(bar, 0x3155), 0);
    for (int r = 0; r < rows; ++r) EXPECT_TRUE(runs[r].empty()) << r;
}

TEST_F(Outline, FillRulesShortContoursCurvesAndEmptyLists) {
    auto two = Rect(0, 0, 6, 6);
    auto b = Rect(3, 3, 9, 9, 1);
    two.insert(two.end(), b.begin(), b.end());
    ASSERT_EQ(Scan(two, 0x3155), 0);  // non-zero: overlap filled
    EXPECT_EQ(runs[4], (std::vector<std::pair<int, int>>{{0, 8}}));
    ASSERT_EQ(Scan(two, 0x3165), 0);  // even-odd: overlap empty
    EXPECT_EQ(runs[4], (std::vector<std::pair<int, int>>{{0, 2}, {6, 8}}));
    // A contour of two points adds nothing.
    auto withPair = Rect(0, 0, 4, 4);
    withPair.push_back({10, 10, 1, 1});
    withPair.push_back({20, 20, 1, 1});
    ASSERT_EQ(Scan(withPair, 0x3155), 0);
    for (int r = 5; r < rows; ++r) EXPECT_TRUE(runs[r].empty()) << r;
    // No points: a header only.
    ASSERT_EQ(Scan({}, 0x3156), 0);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(cols, 0);
    // A circle of four quadratic arcs, starting and ending with controls:
    // the start is their midpoint, the fill close to the true disc.
    const float c = 20, r = 10;
    std::vector<P> circle = {{c + r, c + r, 0, 0}, {c, c + r, 1, 0}, {c - r, c + r, 0, 0}, {c - r, c, 1, 0},
                             {c - r, c - r, 0, 0}, {c, c - r, 1, 0}, {c + r, c - r, 0, 0}};
    ASSERT_EQ(Scan(circle, 0x3156), 0);
    int area = 0;
    for (auto& row : runs)
        for (auto& run : row) area += run.second - run.first + 1;
    EXPECT_NEAR(area, 3.14159 * r * r, 30);
}

TEST_F(Outline, EmboldeningWidensAStemByTheAmountAndGrowsTheRaster) {
    auto stem = Rect(10, 0, 14, 20);  // 4 pixels wide
    ASSERT_EQ(Scan(stem, 0x31D6, 0), 0);  // option 0: plain scanning
    EXPECT_EQ(runs[10], (std::vector<std::pair<int, int>>{{0, 3}}));
    const int plainCols = cols, plainRows = rows;
    ASSERT_EQ(Scan(stem, 0x31D6, 2), 0);  // 2 pixels at 600 dpi
    EXPECT_EQ(cols, plainCols + 2);
    EXPECT_EQ(rows, plainRows + 2);
    ASSERT_EQ(runs[10].size(), 1u);
    EXPECT_EQ(runs[10][0].second - runs[10][0].first + 1, 6);
    EXPECT_EQ(runs[10][0].first, 0);  // shifted right by one, swept one to each side
    // At 1200 dpi the same option is 4 pixels.
    ASSERT_EQ(Scan(stem, 0x31D6, 2, 3, 1200), 0);
    EXPECT_EQ(runs[10][0].second - runs[10][0].first + 1, 8);
    // Hollow: a band along the outline, the inside empty.
    ASSERT_EQ(Scan(Rect(0, 0, 20, 20), 0x3196), 0);
    ASSERT_GE(runs[10].size(), 2u);
}

// Grey mode, worked by hand: the outline is scanned at twice the
// resolution; per sub-row a pixel counts 5 (both sub-columns), 3 (left),
// 2 (right); the two sub-rows' sum gives the level, a sum of 5 settled by
// the neighbouring sub-rows.
TEST_F(Outline, GreyModeGivesFourLevelsFromTheDoubledRaster) {
    using Row = std::vector<uint8_t>;
    // x 1..3.5: sub-columns 0-4 of the doubled raster, so pixel 2 has its
    // left half (3 + 3 = 6 -> 85); y 1..2.5: the second row is its upper
    // half only (5, with 5 + 5 above and the row above's upper 5 -> 85).
    ScanGrey(Rect(1, 1, 3.5f, 2.5f));
    ASSERT_EQ(rows, 4);
    ASSERT_EQ(cols, 5);
    EXPECT_EQ(levels[0], (Row{255, 255, 85, 0, 0}));
    EXPECT_EQ(levels[1], (Row{85, 85, 85, 0, 0}));
    EXPECT_EQ(levels[2], Row(5, 0));
    EXPECT_EQ(greyRuns[0], (std::vector<std::array<int, 3>>{{255, 0, 1}, {85, 2, 2}}));
    EXPECT_EQ(greyRuns[1], (std::vector<std::array<int, 3>>{{85, 0, 2}}));
    EXPECT_TRUE(greyRuns[2].empty());
    // A bar half a pixel high with nothing above or below: 5 -> 255.
    ScanGrey(Rect(1, 1, 3, 1.5f));
    EXPECT_EQ(levels[0], (Row{255, 255, 0, 0}));
    // Two sub-rows across a pixel border: 0 + 5 over 5 + 0, both 170 (the
    // neighbour sub-rows make 10 and the outer ones are 0).
    ScanGrey(Rect(1, 1.5f, 2, 2.5f));
    EXPECT_EQ(levels[0], (Row{170, 0, 0}));
    EXPECT_EQ(levels[1], (Row{170, 0, 0}));
    // Three sub-rows from a lower half: 0 + 5 over 5 + 5 gives 85 above
    // (the row below's lower sub-row is 5), then 255.
    ScanGrey(Rect(1, 1.5f, 2, 3));
    EXPECT_EQ(levels[0], (Row{85, 0, 0}));
    EXPECT_EQ(levels[1], (Row{255, 0, 0}));
}

// Real cubic outlines: glyphs of a face with CFF outlines, handed over as
// FreeType loads them unhinted (two off-curve points between on-curve
// points make a cubic), against FreeType's own one-bit rendering of the
// same outline. The two differ only along the edges; a cubic drawn as its
// chord takes whole bites out of a bowl.
TEST_F(Outline, CubicCffGlyphsMatchFreeType) {
    char path[512];
    ASSERT_TRUE(tavo_sim_FontFile("Nimbus Sans", 400, 0, path, sizeof path)) << "fonts-urw-base35 (tools/ensure-packages.sh)";
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, path, 0, &face), 0);
    ASSERT_TRUE(FT_IS_SFNT(face));
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 100), 0);
    int cubics = 0;
    for (const char c : std::string("Sobge&")) {
        SCOPED_TRACE(std::string(1, c));
        ASSERT_EQ(FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
        const FT_Outline& o = face->glyph->outline;
        std::vector<P> pts;
        int first = 0;
        for (int k = 0; k < o.n_contours; ++k) {
            for (int i = first; i <= o.contours[k]; ++i) {
                const int tag = FT_CURVE_TAG(o.tags[i]);
                cubics += tag == FT_CURVE_TAG_CUBIC ? 1 : 0;
                ASSERT_NE(tag, FT_CURVE_TAG_CONIC);
                // Device pixels, y down.
                pts.push_back({o.points[i].x / 64.0f, -o.points[i].y / 64.0f, tag == FT_CURVE_TAG_ON ? 1 : 0, k});
            }
            first = o.contours[k] + 1;
        }
        ASSERT_EQ(Scan(pts, 0x1156, 0, 1), 0);
        float minX = 3.4e38f, minY = 3.4e38f;
        for (const P& p : pts) minX = std::fmin(minX, p.x), minY = std::fmin(minY, p.y);
        const int ox = static_cast<int>(std::floor(minX)), oy = static_cast<int>(std::floor(minY));
        const int bpr = (cols + 7) / 8;
        auto ours = [&](int x, int y) {
            const int bx = x - ox, by = y - oy;
            return bx >= 0 && by >= 0 && bx < cols && by < rows && ((bits[by * bpr + bx / 8] >> (7 - bx % 8)) & 1) != 0;
        };
        ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO), 0);
        const FT_Bitmap& bm = face->glyph->bitmap;
        const int left = face->glyph->bitmap_left, top = -face->glyph->bitmap_top;
        auto theirs = [&](int x, int y) {
            const int bx = x - left, by = y - top;
            return bx >= 0 && by >= 0 && bx < static_cast<int>(bm.width) && by < static_cast<int>(bm.rows) &&
                   ((bm.buffer[by * bm.pitch + bx / 8] >> (7 - bx % 8)) & 1) != 0;
        };
        int inked = 0, differ = 0;
        for (int y = std::min(oy, top) - 1; y < std::max(oy + rows, top + static_cast<int>(bm.rows)) + 1; ++y) {
            for (int x = std::min(ox, left) - 1; x < std::max(ox + cols, left + static_cast<int>(bm.width)) + 1; ++x) {
                inked += theirs(x, y) ? 1 : 0;
                differ += theirs(x, y) != ours(x, y) ? 1 : 0;
            }
        }
        EXPECT_GT(inked, 500);
        // Flattened to within a pixel, the edges wander by a fraction of one:
        // some 4-7% of the ink differs; chords instead of curves make 50-100%.
        EXPECT_LE(differ, inked / 10) << differ << " of " << inked;
    }
    EXPECT_GT(cubics, 20);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST_F(Outline, MalformedOutlinesFailTheGlyphOnly) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto bad = Rect(0, 0, 10, 10);
    bad[2].x = nan;
    EXPECT_EQ(Scan(bad, 0x3156), RND_OUTLINE_UNSCANNABLE);
    EXPECT_EQ(Scan(Rect(0, 0, 1e7f, 10), 0x3156), RND_OUTLINE_UNSCANNABLE);  // not a glyph
    EXPECT_EQ(Scan(Rect(0, 0, 9000, 10), 0x3356), RND_OUTLINE_UNSCANNABLE);  // doubled, wider than a glyph
    ASSERT_EQ(Scan(Rect(0, 0, 10, 10), 0x3156), 0);  // the engine goes on
    EXPECT_EQ(rows, 12);
    RND_OutlinePoints* list = RND_Outline_NewPoints(heap, 1);
    RND_OutlinePoint p{};
    RND_Outline_AddPoint(list, &p);
    RND_Outline_AddPoint(list, &p);  // past the capacity: dropped
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(list->error, RND_OUTLINE_POINTS_ERROR);
    RND_Outline_FreePoints(list);
    RND_OutlineScan* scan = RND_Outline_NewScan(heap, 3, 600, 600);
    EXPECT_EQ(RND_Outline_PrepareScan(scan, 0x3156, nullptr, nullptr), RND_OUTLINE_NO_ENGINE);
    RND_Outline_PrepareScan(scan, 0x3156, outline->engine, nullptr);
    RND_OutlineGlyph g{};
    EXPECT_EQ(RND_Outline_Scan(scan, &g, nullptr), RND_OUTLINE_NO_POINTS);
    RND_Outline_FreeScan(scan);
    EXPECT_EQ(RND_Outline_NewScan(heap, 5, 600, 600), nullptr);
}

}  // namespace
