/*
 * Runs synthetic pages through the BMP edge sink and reads back the files it leaves in the
 * fixture's folder. A page yields an 8-bit tag file of run classes and, unless its first output
 * handle is -1, a 24-bit raster file, both numbered by page from 001. ReadBmp checks the header
 * arithmetic and hands back rows top first, so pixel (x, y) compares directly with Page::Class and
 * Page::At.
 */
#include "render/edgesink/formatter/ES_EdgeSinkBMP.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debugout_kit.h"

namespace {

using namespace debugout_test;

ES_SinkSpec BmpSpec() {
    ES_SinkSpec s{};
    s.edgeSinkType = ES_EDGESINK_BMP;
    s.encoderType = ES_ENCODER_NONE;  // ignored by the formatter
    return s;
}

// A standard uncompressed BMP: header fields and pixel rows, top row first.
struct Bmp {
    int32_t width = 0, height = 0, bits = 0;
    bool topDown = false;
    std::vector<uint32_t> palette;
    // Each row keeps its full stride, padding included, so index it by x within width and not by
    // its size.
    std::vector<std::vector<uint8_t>> rows;
};

// Appends to out's palette and rows without clearing them, so pass a fresh Bmp when the contents
// matter. A file that cannot be opened reads as empty and fails the size check.
bool ReadBmp(const std::string& path, Bmp* out) {
    const std::vector<uint8_t> b = ReadFile(path);
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
    // The stored file size must match the real one, the info header must be the 40-byte form, and
    // compression must be 0.
    if (LE32(b, 2) != b.size() || LE32(b, 14) != 40 || LE32(b, 30) != 0) return false;
    const uint32_t offset = LE32(b, 10);
    out->width = static_cast<int32_t>(LE32(b, 18));
    const auto h = static_cast<int32_t>(LE32(b, 22));
    out->topDown = h < 0;
    out->height = h < 0 ? -h : h;
    out->bits = b[28] | b[29] << 8;
    // Rows are padded to 4 bytes: 61 pixels take 64 bytes at 8 bits, and 184 (183 used) at 24
    // bits.
    const auto stride = static_cast<size_t>((out->width * out->bits + 31) / 32 * 4);
    if (LE32(b, 34) != stride * out->height || offset + stride * out->height != b.size()) return false;
    // Whatever lies between the 54 header bytes and the pixel data is palette, 4 bytes an entry;
    // an offset of 54 leaves it empty.
    for (size_t p = 54; p < offset; p += 4) out->palette.push_back(LE32(b, p));
    for (int32_t y = 0; y < out->height; ++y) {
        // A positive height means the bottom row is stored first, so the row index is mirrored.
        const int32_t fileRow = out->topDown ? y : out->height - 1 - y;
        const auto* row = &b[offset + stride * fileRow];
        out->rows.emplace_back(row, row + stride);
    }
    return true;
}

// Colour and gray pages: the tag file holds the run classes under the
// documented palette, the raster file the pixels, both upright.
TEST(EdgeSinkBMP, FilesReadBackAsTheLines) {
    struct Case {
        const char* what;
        ES_ImageFormat given;
    } cases[] = {
        {"rgb 4 bytes", {2, 4, 2, 0}},
        {"rgb 3 bytes", {3, 3, 0, 0}},
        {"gray inverted", {0, 1, 0, 0}},
        {"gray", {1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Colour space and pixel size differ in each case, giving separate folders such as bmp_24
        // and bmp_01.
        Fixture fx(std::string("bmp_") + std::to_string(c.given.colorSpace) + std::to_string(c.given.bytesPerPixel));
        ES_EdgeSink* s = fx.Sink(BmpSpec());
        ASSERT_NE(s, nullptr);
        ES_OutputHandles out{3, 0x1234567800000005};
        s->ops.StartJob(s, &out, 0, 0);
        const Page page = MakePage(61, 13, c.given, 0x77);  // odd width: padded rows
        ASSERT_EQ(RunPage(s, page, &out), 0);
        EXPECT_EQ(out.second, 0x1234567800000000);  // the low half is cleared
        ASSERT_EQ(s->ops.EndJob(s, 0, 0, 0), 0);
        ASSERT_EQ(s->ops.Destroy(s), 0);
        // The fixture's own reference remains; Destroy must have dropped the one taken in Sink,
        // with every line back in the pool.
        EXPECT_EQ(fx.pool->references, 1);
        EXPECT_EQ(fx.pool->freeEdgeLineCount, fx.pool->edgeLineCount);

        Bmp tag, ras;
        ASSERT_TRUE(ReadBmp(fx.memory.dir + "tag_001.bmp", &tag));
        ASSERT_TRUE(ReadBmp(fx.memory.dir + "ras_001.bmp", &ras));
        ASSERT_EQ(tag.bits, 8);
        ASSERT_EQ(ras.bits, 24);
        ASSERT_EQ(tag.palette.size(), 256u);
        // Entries read as 0x00RRGGBB, so classes 0 to 3 show as blue, green, red and black.
        const uint32_t firstColours[4] = {0x0000FF, 0x00FF00, 0xFF0000, 0x000000};
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(tag.palette[i], firstColours[i]);
        EXPECT_EQ(tag.palette[255], 0xFFFFFFu);
        for (const Bmp* b : {&tag, &ras}) {
            EXPECT_TRUE(b->topDown);
            EXPECT_EQ(b->width, page.width);
            EXPECT_EQ(b->height, page.Height());
        }
        const bool gray = c.given.colorSpace <= 1;
        // Mismatches are counted, at most one per pixel in each file, so a bad page gives one
        // failure and not hundreds.
        int32_t wrong = 0;
        for (int32_t y = 0; y < page.Height(); ++y) {
            for (int32_t x = 0; x < page.width; ++x) {
                wrong += tag.rows[y][x] != page.Class(x, y);
                const Pixel v = page.At(x, y);
                const uint8_t* bgr = &ras.rows[y][3 * x];
                if (gray) {
                    // Colour space 0 holds ink, where 255 is black, while the BMP holds light:
                    // 0x77 becomes 0x88.
                    const uint8_t g = c.given.colorSpace == 0 ? 255 - v[0] : v[0];
                    wrong += bgr[0] != g || bgr[1] != g || bgr[2] != g;
                } else {
                    // Lines hold c0 (blue) first in order 0: the file's blue, green, red.
                    wrong += bgr[0] != v[0] || bgr[1] != v[1] || bgr[2] != v[2];
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// File names count pages with three digits; no output handle means no
// raster file; four-component pages are refused.
TEST(EdgeSinkBMP, NamesHandlesAndRefusals) {
    Fixture fx("bmpnames", 16);
    ES_EdgeSink* s = fx.Sink(BmpSpec());
    ASSERT_NE(s, nullptr);
    ES_OutputHandles out{3, -1};
    s->ops.StartJob(s, &out, 0, 0);
    const Page page = MakePage(8, 2, {2, 4, 2, 0}, 1);
    for (int32_t p = 1; p <= 100; ++p) {
        // Only page 5 lacks the first handle: its tag file must still appear, and the numbering
        // must go on.
        ES_OutputHandles handles{p == 5 ? -1 : 3, -1};
        ASSERT_EQ(RunPage(s, page, &handles, 0, false), 0) << p;
    }
    Bmp b;
    EXPECT_TRUE(ReadBmp(fx.memory.dir + "tag_005.bmp", &b));
    EXPECT_FALSE(ReadBmp(fx.memory.dir + "ras_005.bmp", &b));
    EXPECT_TRUE(ReadBmp(fx.memory.dir + "ras_004.bmp", &b));
    EXPECT_TRUE(ReadBmp(fx.memory.dir + "tag_010.bmp", &b));
    EXPECT_TRUE(ReadBmp(fx.memory.dir + "tag_100.bmp", &b));

    const Page cmyk = MakePage(8, 2, {4, 4, 0, 0}, 1);
    // RunPage gives -100 when no line is available, so -1 shows that a sink call itself refused
    // the page.
    EXPECT_EQ(RunPage(s, cmyk, &out, 0, false), -1);
    const Page wide = MakePage(17, 2, {2, 4, 2, 0}, 1);  // wider than the pool's lines
    EXPECT_EQ(RunPage(s, wide, &out, 0, false), -1);
    EXPECT_EQ(s->ops.EndJob(s, 0, 0, 0), 0);
    EXPECT_EQ(s->ops.Destroy(s), 0);
    EXPECT_EQ(fx.pool->references, 1);
}

}  // namespace
