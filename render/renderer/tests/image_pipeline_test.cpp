// Images, image masks and glyph bitmaps through the whole library: drawn
// with the ZB_* calls, resampled, stored in the display list, rendered and
// caught line by line from edge sink 1, against the source placed directly.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "render/edgesink/ES_Distributor.h"
#include "render/edgesink/ES_EdgeSinkMgr.h"
#include "render/imager/DCM_Controller.h"
#include "render/imager/ZB_Exports.h"
#include "render/imager/ZB_Lifecycle.h"
#include "render/imager/tests/lifecycle_blocks.h"
#include "render/renderer/tests/pipeline_fixture.h"
#include "render/renderer/tests/rnd_fixture.h"

namespace {

using pipeline_test::kWhite;

// Each test opens a page with Open, draws through handle, calls Show and then reads
// recorder.lines. The placement loops call TearDown themselves and clear handle, so every pass
// starts on a new page and the TearDown that gtest runs after the body finds a null handle.
class ImagePipeline : public pipeline_test::PipelineFixture {};

// The eight placements with unit entries: (a, b, c, d) of the image matrix.
struct Placement {
    // One step along a source row moves (a, b) on the device and one step down the source moves
    // (c, d); DevicePixel applies them that way.
    float a, b, c, d;
};
// The first four keep rows horizontal, with and without mirroring; the last four have b and c set
// instead, so source rows run down the page.
const Placement kPlacements[8] = {{1, 0, 0, 1},  {-1, 0, 0, 1}, {1, 0, 0, -1}, {-1, 0, 0, -1},
                                  {0, 1, 1, 0},  {0, -1, 1, 0}, {0, 1, -1, 0}, {0, -1, -1, 0}};

// Device pixel of source pixel (sx, sy) placed at (x, y) with the matrix:
// its centre transformed.
void DevicePixel(const Placement& p, int x, int y, int sx, int sy, int* dx, int* dy) {
    // The half matters for mirrored axes: with a = -1 source pixel 0 has its centre at -0.5, which
    // floors to -1, so it lands just left of x. Taking the corner instead would put it on x
    // itself, one pixel off.
    const float u = sx + 0.5f, v = sy + 0.5f;
    *dx = x + static_cast<int>(std::floor(p.a * u + p.c * v));
    *dy = y + static_cast<int>(std::floor(p.b * u + p.d * v));
}

// One pixel format to draw; depth is bits per sample, and paletteEntries is 0 when the samples are
// colours themselves.
struct Format {
    const char* name;
    // Expected reads code 4 as three bytes a pixel, 3 as gray, 10 as an index to one palette byte
    // and 11 as an index to three.
    uint16_t colorSpace;  // API code
    uint16_t depth;
    uint16_t paletteEntries;
};

// The colour the renderer should give source pixel (sx, sy): bytes 0, 1, 2 of the line value.
uint32_t Expected(const Format& f, const std::vector<uint8_t>& data, int rowBytes, const std::vector<uint8_t>& palette,
                  int sx, int sy) {
    // rowBytes includes the padding at the row's end, so it can be larger than the pixels need.
    const uint8_t* row = data.data() + static_cast<size_t>(sy) * rowBytes;
    auto rgb = [](uint32_t b0, uint32_t b1, uint32_t b2) { return b0 | b1 << 8 | b2 << 16; };
    // Gray samples count as ink: 0 gives white (255, 255, 255) and 255 gives black.
    auto gray = [&](uint32_t ink) { return rgb(255 - ink, 255 - ink, 255 - ink); };
    if (f.colorSpace == 4) return rgb(row[3 * sx], row[3 * sx + 1], row[3 * sx + 2]);
    // Samples smaller than a byte are packed from the high bits down. At depth 1, pixel 10 is in
    // byte 1 shifted right by 5; at depth 4, even pixels are the high half of the byte.
    uint32_t v = f.depth == 8 ? row[sx] : f.depth == 4 ? (sx % 2 == 0 ? row[sx / 2] >> 4 : row[sx / 2] & 15)
                                                          : (row[sx / 8] >> (7 - sx % 8)) & 1;
    // A 1-bit sample is stretched to 0 or 255 before it is inverted, so a set bit is black.
    if (f.colorSpace == 3) return f.depth == 1 ? gray(v * 255) : gray(v);
    if (f.colorSpace == 10) return gray(palette[v]);
    return rgb(palette[3 * v], palette[3 * v + 1], palette[3 * v + 2]);
}

// Compares the whole page, not just the image: a pixel inside must have its exact colour and one
// outside must stay unpainted.
TEST_F(ImagePipeline, UnitImagesArriveWithTheirExactPixelsInEveryOrientation) {
    const Format formats[] = {
        {"BGR", 4, 8, 0},      {"gray", 3, 8, 0},      {"gray 1-bit", 3, 1, 0}, {"1-bit indexed", 11, 1, 2},
        {"4-bit indexed", 11, 4, 16}, {"8-bit indexed", 11, 8, 256}, {"8-bit gray palette", 10, 8, 256},
    };
    // The odd width leaves unused bits at the end of 1-bit and 4-bit rows. From (40, 30) an image
    // reaches at most 25 pixels either way, so every placement stays inside the 80 by 60 page.
    const int w = 25, h = 21, x = 40, y = 30;
    for (const Format& f : formats) {
        for (const Placement& p : kPlacements) {
            SCOPED_TRACE(::testing::Message() << f.name << " matrix " << p.a << " " << p.b << " " << p.c << " " << p.d);
            Open(80, 60);
            // Bits are rounded up to whole bytes: 25 pixels take 4 bytes at depth 1, 13 at depth 4
            // and 25 at depth 8.
            const int needs = f.colorSpace == 4 ? 3 * w : (w * f.depth + 7) / 8;
            // The draw call below gets w, h and the total data size but not rowBytes, so the
            // padding shows only in that size. The padding is filled with noise too, so a wrong
            // row length would show up as wrong colours.
            const int rowBytes = needs + 3;  // padded rows
            std::vector<uint8_t> data(static_cast<size_t>(rowBytes) * h);
            uint32_t seed = 12345;
            // A fixed seed gives the same bytes in every pass. Bits 16 to 23 are taken because the
            // low bits of such a generator repeat after short periods; the unsigned product wraps
            // by definition.
            for (uint8_t& b : data) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
            const int entrySize = f.colorSpace == 11 ? 3 : 1;
            std::vector<uint8_t> palette(static_cast<size_t>(f.paletteEntries) * entrySize);
            // An odd factor modulo 256 makes the first byte of every entry different, for one-byte
            // and three-byte entries alike, so a wrong index cannot give the right colour.
            for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 37 + 11);
            ASSERT_EQ(ZB_DrawImage(handle, x, y, p.a, p.b, p.c, p.d, 0, 0, w, h, 0, 0, 0, 1, f.colorSpace, f.depth,
                                   f.paletteEntries, static_cast<uint16_t>(palette.size()),
                                   palette.empty() ? nullptr : palette.data(), 1, f.depth, 1,
                                   static_cast<uint32_t>(data.size()), nullptr, data.data(), nullptr),
                      0);
            Show();
            ASSERT_EQ(recorder.lines.size(), 60u);
            // -1 marks a pixel the image does not cover; the 64-bit type keeps it apart from every
            // 24-bit colour.
            std::vector<std::vector<int64_t>> want(60, std::vector<int64_t>(80, -1));
            for (int sy = 0; sy < h; ++sy) {
                for (int sx = 0; sx < w; ++sx) {
                    int dx, dy;
                    DevicePixel(p, x, y, sx, sy, &dx, &dy);
                    want[dy][dx] = Expected(f, data, rowBytes, palette, sx, sy);
                }
            }
            // Every mismatch is counted but only the first five are printed, so a broken placement
            // does not flood the log.
            int wrong = 0;
            for (int dy = 0; dy < 60; ++dy) {
                for (int dx = 0; dx < 80; ++dx) {
                    const rndtest::Line& line = recorder.lines[dy];
                    // Tag 3 is what a pixel has when nothing was painted on it.
                    const bool painted = line.tag[dx] != 3;
                    if (want[dy][dx] < 0) {
                        if (painted && wrong++ < 5) ADD_FAILURE() << "painted outside at " << dx << "," << dy;
                    } else if (!painted || (line.value[dx] & 0xFFFFFF) != want[dy][dx]) {
                        if (wrong++ < 5) ADD_FAILURE() << "at " << dx << "," << dy << std::hex << " got " << line.value[dx] << " want " << want[dy][dx];
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
            // Ends this page before the next Open; an ASSERT that leaves the body early relies on
            // gtest's own TearDown instead.
            TearDown();
            handle = nullptr;
        }
    }
}

TEST_F(ImagePipeline, MaskPaintsTheColourOnlyWhereItsBitsAreSet) {
    // 19 bits need 3 bytes a row, which leaves 5 spare bits. They hold noise as well, and painting
    // one would fail as a pixel outside the mask.
    const int w = 19, h = 11, x = 40, y = 30;
    const int rowBytes = (w + 7) / 8;
    std::vector<uint8_t> bits(static_cast<size_t>(rowBytes) * h);
    uint32_t seed = 99;
    for (uint8_t& b : bits) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(::testing::Message() << "matrix " << p.a << " " << p.b << " " << p.c << " " << p.d);
        Open(80, 60);
        SetColour(0xF0, 0x80, 0x10);  // red, green, blue: the page holds 0x10 first
        // Polarity FALSE: set bits are painted.
        ASSERT_EQ(ZB_DrawImageMask(handle, x, y, p.a, p.b, p.c, p.d, 0, 0, w, h, 0,
                                   static_cast<uint32_t>(bits.size()), bits.data()),
                  0);
        Show();
        ASSERT_EQ(recorder.lines.size(), 60u);
        // Zero serves both for clear bits and for pixels outside the mask, since both must stay
        // unpainted.
        std::vector<std::vector<int>> want(60, std::vector<int>(80, 0));
        for (int sy = 0; sy < h; ++sy) {
            for (int sx = 0; sx < w; ++sx) {
                int dx, dy;
                DevicePixel(p, x, y, sx, sy, &dx, &dy);
                want[dy][dx] = (bits[sy * rowBytes + sx / 8] >> (7 - sx % 8)) & 1;
            }
        }
        int wrong = 0;
        for (int dy = 0; dy < 60; ++dy) {
            for (int dx = 0; dx < 80; ++dx) {
                const rndtest::Line& line = recorder.lines[dy];
                const bool painted = line.tag[dx] != 3;
                // The low byte of the value is the first byte on the page, so red F0, green 80,
                // blue 10 reads as 0xF08010.
                if (painted != (want[dy][dx] != 0) || (painted && (line.value[dx] & 0xFFFFFF) != 0xF08010u)) {
                    if (wrong++ < 5) ADD_FAILURE() << "at " << dx << "," << dy << " painted " << painted;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        TearDown();
        handle = nullptr;
    }
}

// A reduced image: the point samples of the resampler at its own steps,
// which the page manager then maps 1:1 onto the device rectangle.
TEST_F(ImagePipeline, HalvedImageEqualsThePointSamplesInEveryOrientation) {
    // Even sizes halve exactly, to 15 by 11 device pixels.
    const int w = 30, h = 22, x = 40, y = 30;
    std::vector<uint8_t> data(3 * w * h);
    uint32_t seed = 7;
    for (uint8_t& b : data) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(::testing::Message() << "matrix " << p.a << " " << p.b << " " << p.c << " " << p.d);
        Open(80, 60);
        // Two source pixels a user unit: half size on the device.
        ASSERT_EQ(ZB_DrawImage(handle, x, y, 2 * p.a, 2 * p.b, 2 * p.c, 2 * p.d, 0, 0, w, h, 0, 0, 0, 1, 4, 8, 0, 0,
                               nullptr, 1, 8, 1, static_cast<uint32_t>(data.size()), nullptr, data.data(), nullptr),
                  0);
        Show();
        // Destination (i, j) of the box's corner (x0, y0) samples from the start corner of the walk,
        // two source pixels a step, along the axes the placement gives.
        const bool swapped = p.b != 0;
        // The smallest of the four transformed corners is the left edge: for a = -1 and c = 0 it
        // is -15, so x0 is 25.
        const int x0 = x + static_cast<int>(std::min({0.0f, p.a * w / 2, p.c * h / 2, p.a * w / 2 + p.c * h / 2}));
        const int y0 = y + static_cast<int>(std::min({0.0f, p.b * w / 2, p.d * h / 2, p.b * w / 2 + p.d * h / 2}));
        // Only the signs matter: gx tells whether source x grows with the device coordinate, gy
        // the same for source y.
        const int gx = static_cast<int>(swapped ? p.b : p.a), gy = static_cast<int>(swapped ? p.c : p.d);
        int wrong = 0, painted = 0;
        for (int dy = 0; dy < 60; ++dy) {
            for (int dx = 0; dx < 80; ++dx) {
                const rndtest::Line& line = recorder.lines[dy];
                if (line.tag[dx] == 3) continue;
                ++painted;
                const int i = dy - y0, j = dx - x0;
                // One device step is two source pixels.
                const int along = 2 * (swapped ? i : j), across = 2 * (swapped ? j : i);
                // A mirrored axis starts at the last source pixel, so it samples 29, 27, 25 and so
                // on, where an unmirrored one samples 0, 2, 4.
                const int sx = gx > 0 ? along : w - 1 - along;
                const int sy = gy > 0 ? across : h - 1 - across;
                // Checked before the data is read: a pixel painted outside the box would give an
                // index beyond the image, such as j = 15 giving 30.
                ASSERT_TRUE(sx >= 0 && sx < w && sy >= 0 && sy < h) << dx << "," << dy;
                const uint8_t* px = data.data() + 3 * (sy * w + sx);
                const uint32_t want = px[0] | px[1] << 8 | px[2] << 16;
                if ((line.value[dx] & 0xFFFFFF) != want && wrong++ < 5)
                    ADD_FAILURE() << "at " << dx << "," << dy << std::hex << " got " << line.value[dx] << " want " << want;
            }
        }
        // As each painted pixel is already known to lie in the box, a count of 15 * 11 = 165 means
        // the box has no holes.
        EXPECT_EQ(painted, (w / 2) * (h / 2));
        EXPECT_EQ(wrong, 0);
        TearDown();
        handle = nullptr;
    }
}

TEST_F(ImagePipeline, ImageRunsCarryTheirClassAndRepeatHints) {
    Open(80, 60);
    const int w = 32, h = 2;
    std::vector<uint8_t> data(3 * w * h);
    for (int y = 0; y < h; ++y)
        for (int k = 0; k < 3 * w; ++k) data[3 * w * y + k] = static_cast<uint8_t>(k * 5 + y);
    // Two device rows a source row: the page manager repeats each row once.
    ASSERT_EQ(ZB_DrawImage(handle, 10, 20, 1, 0, 0, 0.5f, 0, 0, w, h, 0, 0, 0, 1, 4, 8, 0, 0, nullptr, 1, 8, 1,
                           static_cast<uint32_t>(data.size()), nullptr, data.data(), nullptr),
              0);
    Show();
    // Rows 20 and 21 show source row 0, rows 22 and 23 source row 1.
    const bool hint[4] = {false, true, false, true};
    // The hint is expected on the second device row of each pair, the one that repeats the row
    // above it.
    for (int r = 0; r < 2 * h; ++r) {
        SCOPED_TRACE(r);
        const rndtest::Line& line = recorder.lines[20 + r];
        const ES_EdgeRun* image = nullptr;
        for (const ES_EdgeRun& run : line.runs)
            if ((run.flags & ES_RUN_CLASS) == 2) image = &run;
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->x0, 10);
        // x1 is inclusive: 32 pixels from 10 end at 41.
        EXPECT_EQ(image->x1, 10 + w - 1);
        EXPECT_EQ((image->flags & ES_RUN_HINT) != 0, hint[r]);
    }
}

TEST_F(ImagePipeline, GlyphBitmapPaintsItsSetBitsAtItsOffset) {
    Open(80, 60);
    SetColour(0, 0, 0);
    // An 18-byte header followed by two rows of two bytes. The fields are written with memcpy at
    // their byte offsets, and what is not set stays zero.
    uint8_t glyph[18 + 4] = {};
    // Added to the position (20, 30), this puts the bitmap's top left pixel at (23, 28).
    const float dx = 3, dy = -2;
    std::memcpy(glyph + 4, &dx, 4);
    std::memcpy(glyph + 8, &dy, 4);
    const uint16_t rows = 2, width = 12;
    std::memcpy(glyph + 12, &rows, 2);
    std::memcpy(glyph + 14, &width, 2);
    glyph[16] = 2;  // row bytes
    // Row 0 sets columns 0, 7 and 11; row 1 sets column 15, which lies past the width of 12.
    const uint8_t bits[4] = {0x81, 0x10, 0x00, 0x01};
    std::memcpy(glyph + 18, bits, 4);
    const int32_t position[2] = {20, 30};
    ASSERT_EQ(ZB_DrawFont(handle, position, glyph), 0);
    Show();
    int painted = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            const int gx = x - 23, gy = y - 28;
            // All 16 columns of the row bytes are tested, not just 12, so column 15 of row 1 must
            // be painted, at (38, 29).
            const bool set = gx >= 0 && gx < 16 && gy >= 0 && gy < 2 && ((bits[gy * 2 + gx / 8] >> (7 - gx % 8)) & 1);
            const bool is = recorder.lines[y].tag[x] != 3;
            EXPECT_EQ(is, set) << x << "," << y;
            painted += is;
        }
    }
    EXPECT_EQ(painted, 4);
}

}  // namespace
