// Glyph rasteriser and glyph cache.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "render/renderer/RND_GlyphCache.h"
#include "render/renderer/tests/text_fixture.h"

namespace {

// Builds glyph records byte by byte, turns them into runs or bitmaps and compares images and cache
// answers with values worked by hand. The fixture stacks its parts on one memory context: an
// outline engine, a rasteriser using it, and a cache over a separately allocated block. An image
// the rasteriser fills with runs or bits belongs to the test, which frees it before using the
// variable again; what the cache hands back is not freed.
const double kIdentity[4] = {1, 0, 0, 1};

// Kind-1 data: closed contours of straight lines.
std::vector<uint8_t> Outline(const std::vector<std::vector<std::pair<float, float>>>& contours, uint8_t level = 0,
                             float pointSize = 10) {
    std::vector<float> pts;
    std::vector<uint8_t> codes;
    for (auto& c : contours) {
        for (size_t i = 0; i < c.size(); ++i) {
            pts.push_back(c[i].first);
            pts.push_back(c[i].second);
            // Code 1 begins a contour, 2 draws a line to the next point; the 5 and 6 that follow
            // take no point.
            codes.push_back(i == 0 ? 1 : 2);
        }
        codes.push_back(5);
    }
    codes.push_back(6);
    // Two codes share a byte, hence the rounding up, plus a header of 16. A box has 4 points and 6
    // codes: 16 + 32 + 3 = 51 bytes. The vector starts zeroed, which the |= below relies on.
    std::vector<uint8_t> g(16 + pts.size() * 4 + (codes.size() + 1) / 2);
    g[0] = 1;
    g[1] = level;
    uint32_t size = static_cast<uint32_t>(g.size());
    std::memcpy(&g[4], &size, 4);
    std::memcpy(&g[8], &pointSize, 4);
    uint16_t np = static_cast<uint16_t>(pts.size() / 2), nc = static_cast<uint16_t>(codes.size());
    std::memcpy(&g[12], &np, 2);
    std::memcpy(&g[14], &nc, 2);
    std::memcpy(&g[16], pts.data(), pts.size() * 4);
    // An even index fills the high half of its byte, so codes 1, 2, 2, 2, 5, 6 become 0x12, 0x22,
    // 0x56.
    for (size_t i = 0; i < codes.size(); ++i)
        g[16 + pts.size() * 4 + i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? codes[i] << 4 : codes[i]);
    return g;
}

std::vector<std::pair<float, float>> Box(float x0, float y0, float x1, float y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Kind-2 data.
std::vector<uint8_t> Bitmap(int rows, int cols, const std::vector<uint8_t>& bits, float dx = 0, float dy = 0) {
    const int bpr = (cols + 7) / 8;
    std::vector<uint8_t> g(22 + static_cast<size_t>(rows * bpr));
    g[0] = 2;
    uint32_t size = static_cast<uint32_t>(g.size());
    std::memcpy(&g[4], &size, 4);
    std::memcpy(&g[8], &dx, 4);
    std::memcpy(&g[12], &dy, 4);
    uint16_t r = static_cast<uint16_t>(rows), c = static_cast<uint16_t>(cols);
    std::memcpy(&g[16], &r, 2);
    std::memcpy(&g[18], &c, 2);
    g[20] = static_cast<uint8_t>(bpr);
    // Nothing here checks the length: bits must fit in rows * bpr bytes, and a shorter list leaves
    // the rest zero.
    std::copy(bits.begin(), bits.end(), g.begin() + 22);
    return g;
}

class Glyphs : public texttest::MemoryRig {
protected:
    void SetUp() override {
        MemoryRig::SetUp();
        outline = RND_GlyphOutline_Create(memory, 600, 600);
        raster = RND_GlyphRaster_Create(memory, outline);
        block = static_cast<uint8_t*>(IMG_Memory_Alloc(memory, RND_GLYPH_BLOCK_BYTES));
        // The cache works in a block the test allocates, so the test frees it too, after the cache
        // is destroyed.
        cache = RND_GlyphCache_Create(memory, block, RND_GLYPH_BLOCK_BYTES);
        ASSERT_NE(cache, nullptr);
    }
    void TearDown() override {
        RND_GlyphCache_Destroy(cache);
        IMG_Memory_Free(memory, block);
        RND_GlyphRaster_Destroy(raster);
        RND_GlyphOutline_Destroy(outline);
        MemoryRig::TearDown();
    }
    // Width of the middle row's run of a spans image.
    int MiddleWidth(const RND_GlyphImage& im) {
        // Runs lie row after row as pairs of first and last column, so the counts of the earlier
        // rows add up to the index of this row's first run.
        int at = 0;
        const int r = im.rows / 2;
        for (int k = 0; k < r; ++k) at += im.rowCounts[k];
        EXPECT_EQ(im.rowCounts[r], 1);
        // Both columns belong to the run: 0 to 3 is 4 wide.
        return im.runs[2 * at + 1] - im.runs[2 * at] + 1;
    }
    RND_GlyphOutline* outline = nullptr;
    RND_GlyphRaster* raster = nullptr;
    uint8_t* block = nullptr;
    RND_GlyphCache* cache = nullptr;
};

TEST_F(Glyphs, AnOutlineSquareAndTheEmboldeningWidths) {
    RND_GlyphImage im;
    auto square = Outline({Box(0, 0, 10, 10)});
    ASSERT_EQ(RND_GlyphRaster_ToSpans(raster, square.data(), &im, kIdentity), 0);
    ASSERT_EQ(im.form, 0);
    EXPECT_EQ(im.rows, 12);
    EXPECT_EQ(im.cols, 12);
    EXPECT_EQ(im.paddedRows, 12);
    for (int r = 0; r < 10; ++r) {
        EXPECT_EQ(im.rowCounts[r], 1);
        EXPECT_EQ(im.runs[2 * r], 0);
        EXPECT_EQ(im.runs[2 * r + 1], 9);
    }
    RND_GlyphImage_Free(memory, &im);
    // A 4-pixel stem: level, point size, matrix -> the added width.
    struct Case {
        uint8_t level;
        float pointSize;
        double m[4];
        int added;
    } cases[] = {{7, 10, {1, 0, 0, 1}, 2}, {5, 10, {1, 0, 0, 1}, 1}, {5, 20, {1, 0, 0, 1}, 0},
                 {12, 10, {1, 0, 0, 1}, 4}, {3, 10, {1, 0, 0, 1}, 0}, {10, 10, {2, 0, 0, 2}, 4}};
    for (const Case& c : cases) {
        auto stem = Outline({Box(0, 0, 4, 40)}, c.level, c.pointSize);
        ASSERT_EQ(RND_GlyphRaster_ToSpans(raster, stem.data(), &im, c.m), 0);
        ASSERT_EQ(im.form, 0);
        // The x scale widens the stem before the emboldening adds to it: the last case gives 4 * 2
        // + 4 = 12. A height of 40 keeps the middle row well away from the thickened ends.
        EXPECT_EQ(MiddleWidth(im), 4 * static_cast<int>(c.m[0]) + c.added) << int(c.level) << " " << c.pointSize;
        RND_GlyphImage_Free(memory, &im);
    }
}

TEST_F(Glyphs, MalformedDataFailsAndEmptyDataDrawsNothing) {
    RND_GlyphImage im;
    auto square = Outline({Box(0, 0, 10, 10)});
    auto bad = square;
    uint16_t many = 5000;
    std::memcpy(&bad[12], &many, 2);  // points past the buffer
    EXPECT_EQ(RND_GlyphRaster_ToSpans(raster, bad.data(), &im, kIdentity), 1);
    bad = square;
    bad[2] = 1;
    EXPECT_EQ(RND_GlyphRaster_ToSpans(raster, bad.data(), &im, kIdentity), 1);
    bad = square;
    bad[0] = 3;
    EXPECT_EQ(RND_GlyphRaster_ToSpans(raster, bad.data(), &im, kIdentity), 1);
    bad = square;
    float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(&bad[16], &nan, 4);
    EXPECT_EQ(RND_GlyphRaster_ToSpans(raster, bad.data(), &im, kIdentity), 1);
    // The record is good here; a matrix that squeezes the glyph to a point fails by itself.
    const double flat[4] = {0, 0, 0, 0};
    EXPECT_EQ(RND_GlyphRaster_ToSpans(raster, square.data(), &im, flat), 1);
    auto empty = square;
    std::memset(&empty[4], 0, 4);  // size 0
    // Not an error: the call returns 0 with form -1 and no rows, and there is nothing to free.
    ASSERT_EQ(RND_GlyphRaster_ToSpans(raster, empty.data(), &im, kIdentity), 0);
    EXPECT_EQ(im.rows, 0);
    EXPECT_EQ(im.form, -1);
    ASSERT_EQ(RND_GlyphRaster_ToSpans(raster, square.data(), &im, kIdentity), 0);  // the engine goes on
    EXPECT_EQ(im.rows, 12);
    RND_GlyphImage_Free(memory, &im);
}

TEST_F(Glyphs, BitmapsStayBitmapsUnlessRunsAreSmallerAndTurnByQuarters) {
    RND_GlyphImage im, stored;
    auto line = Bitmap(1, 8, {0xA5});
    // Success with form -1 says that runs do not pay here; the test goes on to ask ToBitmap for
    // the same record.
    ASSERT_EQ(RND_GlyphRaster_ToSpans(raster, line.data(), &im, kIdentity), 0);
    EXPECT_EQ(im.form, -1);  // limit 0: no runs
    EXPECT_EQ(im.rows, 1);
    ASSERT_EQ(RND_GlyphRaster_ToBitmap(raster, line.data(), &im, kIdentity), 0);
    ASSERT_EQ(im.form, 1);
    RND_GlyphKey key{};
    key.glyphId = 77;
    ASSERT_EQ(RND_GlyphCache_Insert(cache, &key, &im, &stored), 0);
    EXPECT_EQ(stored.form, 1);
    EXPECT_EQ(stored.bits[0], 0xA5);
    RND_GlyphImage_Free(memory, &im);
    // The source image is gone by now, so a hit shows that the entry outlasts it.
    ASSERT_EQ(RND_GlyphCache_Lookup(cache, &key, &stored), 0);
    EXPECT_EQ(stored.form, 1);

    // 32 solid rows: 32 runs reach the limit of 32; 31 rows stay under it.
    std::vector<uint8_t> solid(32 * 4, 0);
    for (int r = 0; r < 32; ++r) solid[r * 4 + 1] = 0xFF;
    ASSERT_EQ(RND_GlyphRaster_ToSpans(raster, Bitmap(32, 32, solid).data(), &im, kIdentity), 0);
    EXPECT_EQ(im.form, -1);
    // Clearing the last row leaves the size at 32 rows and lowers the runs to 31.
    solid[31 * 4 + 1] = 0;
    ASSERT_EQ(RND_GlyphRaster_ToSpans(raster, Bitmap(32, 32, solid).data(), &im, kIdentity), 0);
    ASSERT_EQ(im.form, 0);
    EXPECT_EQ(im.runCount, 31);
    RND_GlyphImage_Free(memory, &im);

    // Turns: 45 degrees fail; 180 degrees with sx 2 doubles the columns.
    const double turn45[4] = {0.70710678, 0.70710678, -0.70710678, 0.70710678};
    EXPECT_EQ(RND_GlyphRaster_ToBitmap(raster, line.data(), &im, turn45), 1);
    const double half[4] = {-2, 0, 0, -1};
    ASSERT_EQ(RND_GlyphRaster_ToBitmap(raster, Bitmap(2, 3, {0x80, 0x20}, 1, 2).data(), &im, half), 0);
    ASSERT_EQ(im.form, 1);
    EXPECT_EQ(im.cols, 6);
    EXPECT_EQ(im.rows, 2);
    // (-1 - 3) * 2 + 0.5 is -7.5, which the cast cuts towards zero to -7.
    EXPECT_EQ(im.dx, static_cast<int>((-1 - 3) * 2 + 0.5));
    // Row 0 is the old row 1 reversed (bit 2 -> column 0).
    EXPECT_EQ(im.bits[0], 0x80);  // nearest source pixel, rounded
    RND_GlyphImage_Free(memory, &im);
    // A quarter turn: rows and columns swap.
    const double quarter[4] = {0, 1, -1, 0};
    ASSERT_EQ(RND_GlyphRaster_ToBitmap(raster, Bitmap(2, 3, {0xE0, 0x00}).data(), &im, quarter), 0);
    EXPECT_EQ(im.rows, 3);
    EXPECT_EQ(im.cols, 2);
    RND_GlyphImage_Free(memory, &im);
}

TEST_F(Glyphs, StringGlyphsAreKeyedByTheirWholeFontKey) {
    const uint8_t longName[] = "Arial Black", shortName[] = "Arial";
    RND_GlyphKey a{}, b{};
    a.lead = b.lead = 0;
    a.trail = b.trail = 'A';
    a.fontKey = longName, a.fontKeyLength = 11;
    b.fontKey = shortName, b.fontKeyLength = 5;
    RND_GlyphImage out, img;
    ASSERT_EQ(RND_GlyphRaster_ToSpans(raster, Outline({Box(0, 0, 10, 10)}).data(), &img, kIdentity), 0);
    ASSERT_EQ(RND_GlyphCache_Lookup(cache, &a, &out), 0);  // new font key: a miss
    EXPECT_EQ(out.form, -1);
    ASSERT_EQ(RND_GlyphCache_Insert(cache, &a, &img, &out), 0);
    EXPECT_EQ(out.form, 0);
    ASSERT_EQ(RND_GlyphCache_Lookup(cache, &a, &out), 0);
    EXPECT_EQ(out.form, 0);
    // A prefix of that face name is another font: never its glyphs.
    ASSERT_EQ(RND_GlyphCache_Lookup(cache, &b, &out), 0);
    EXPECT_EQ(out.form, -1);
    // The first lookup met a new font key, this one meets a known key without the glyph; both must
    // miss.
    ASSERT_EQ(RND_GlyphCache_Lookup(cache, &b, &out), 0);
    EXPECT_EQ(out.form, -1);
    // b was looked up but not inserted, and still counts: a lookup takes a slot for a new font
    // key.
    EXPECT_EQ(cache->count, 2);
    // Keys longer than a slot, or past the 256 slots, are drawn uncached.
    uint8_t wide[80] = {1};
    RND_GlyphKey w{};
    w.fontKey = wide, w.fontKeyLength = 65;
    // Insert still returns 0; form -1 tells the caller to draw from its own image.
    ASSERT_EQ(RND_GlyphCache_Insert(cache, &w, &img, &out), 0);
    EXPECT_EQ(out.form, -1);
    for (int k = 0; k < 300; ++k) {
        // The low and high byte of k keep the 300 names apart: 299 gives 0x2B, 0x01.
        uint8_t name[4] = {static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8), 9, 9};
        RND_GlyphKey n{};
        n.fontKey = name, n.fontKeyLength = 4;
        ASSERT_EQ(RND_GlyphCache_Lookup(cache, &n, &out), 0);
    }
    // Two slots were taken before the loop, so 254 of its names fit and the other 46 are refused
    // without an error.
    EXPECT_EQ(cache->count, 256);
    // The same glyph id under another matrix is another entry.
    RND_GlyphKey g{};
    g.glyphId = 5;
    g.m0OrWidth = 65536;
    ASSERT_EQ(RND_GlyphCache_Insert(cache, &g, &img, &out), 0);
    g.m0OrWidth = 2 * 65536;
    ASSERT_EQ(RND_GlyphCache_Lookup(cache, &g, &out), 0);
    EXPECT_EQ(out.form, -1);
    RND_GlyphImage_Free(memory, &img);
}

}  // namespace
