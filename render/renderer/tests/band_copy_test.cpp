/*
 * Paints single rows with the copy and solid-fill painters and checks the pixel bytes and 2-bit
 * tags against values worked out in the tests. A pattern or image reaches its painter as the
 * address of its record, a solid fill as the colour word itself; then come x0, x1, the pixels and
 * a tag, where -1 leaves the tags alone. Tag lines start with all tags at 3, so an untouched pixel
 * still reads 3 afterwards. Pattern and scaled-image cases run with both 4-byte and 1-byte pixels,
 * and the plain word fill is checked with guard words at both ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "band_fixture.h"
#include "render/renderer/RND_CopyPainters.h"

namespace {

// Tile of 8 x 2; row 1 is row 0 turned around, so phaseY shows too.
const std::vector<uint8_t> kTile = {0xFF, 0x00, 0xFF, 0xFF, 0x10, 0x00, 0x00, 0xFF,
                                    0xFF, 0x00, 0x00, 0x10, 0xFF, 0xFF, 0x00, 0xFF};

// Kind 0 paints c1 where the tile byte is 0xFF and leaves the other pixels, kind 1 paints c2 on
// those others, and kind 2 copies the tile's own pixels. The span of 30 pixels starts in tile
// column 5, wraps more than three times and ends in column (29 - 3) mod 8 = 2; columns 30 to 39
// must stay as they were.
TEST(BandCopy, PatternTilesFromItsPhaseForEveryKind) {
    constexpr uint32_t c1 = 0x00332211u, c2 = 0x00665544u, old = 0x00ABCDEFu;
    constexpr int32_t phaseX = 3, phaseY = 1, row = 6, x0 = 0, x1 = 29;
    std::vector<uint8_t> full(8 * 2 * 4);
    // The factor 7 is odd, so all 64 bytes differ and a wrong column, row or byte offset shows up.
    for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>(i * 7 + 1);
    for (int kind = 0; kind < 3; ++kind) {
        for (int bytes : {4, 1}) {
            BandPattern pat(static_cast<uint8_t>(kind), 8, 2, phaseX, phaseY, kind == 2 ? full : kTile, c1, c2);
            // Shrinking a vector does not move its storage, so the pointer the constructor put in
            // the record stays valid.
            if (kind == 2 && bytes == 1) pat.data.resize(16);  // prepared for 1-byte output
            BandLine line(40, bytes);
            for (int32_t x = 0; x < 40; ++x) {
                if (bytes == 4) line.SetPixel(x, old); else line.pixels[x] = 0x77;
            }
            auto painter = bytes == 4 ? RND_CopyPatternSpan32 : RND_CopyPatternSpan8;
            ASSERT_EQ(painter(&line.state, pat.Value(), row, x0, x1, line.pixels.data(), 2), 0);
            // Row 6 with phase 1 gives (6 - 1) mod 2 = 1, the second tile row.
            const int32_t tileRow = (row - phaseY) % 2;
            // Pixel 0 takes tile column (0 - 3) mod 8 = 5.
            ASSERT_EQ(RND_PatternTileIndex(0, phaseX, 8), 5);
            for (int32_t x = 0; x < 40; ++x) {
                // The remainder takes the sign of x - phaseX, so columns left of the phase need
                // the added 8: x = 0 gives -3, then 5.
                const int32_t col = ((x - phaseX) % 8 + 8) % 8;
                const int32_t i = tileRow * 8 + col;
                uint32_t expected = bytes == 4 ? old : 0x77;
                if (x <= x1) {
                    if (kind == 2) {
                        uint32_t v = 0;
                        // A full-colour tile is copied as stored, so the fourth byte is expected
                        // too, without the internal mask.
                        std::memcpy(&v, pat.data.data() + i * bytes, bytes);
                        expected = v;
                    } else if (kTile[i] == 0xFF) {
                        expected = c1;
                    } else if (kind == 1) {
                        expected = c2;
                    }
                }
                const uint32_t got = bytes == 4 ? line.Pixel(x) : line.pixels[x];
                // One-byte output takes the low byte of the colour: 0x11 for c1 and 0x44 for c2.
                // The old value 0x77 is unchanged by this mask.
                if (bytes == 1 && kind != 2) expected &= 0xFF;
                ASSERT_EQ(got, expected) << "kind " << kind << " bytes " << bytes << " x " << x;
                // The tag covers the whole span, even the pixels kind 0 leaves unpainted.
                ASSERT_EQ(line.Tag(x), x <= x1 ? 2 : 3) << x;
            }
        }
    }
}

TEST(BandCopy, ImageStepsByItsScale) {
    struct Case {
        uint16_t sourceWidth, destWidth;
        int32_t x0, x1;
    } cases[] = {
        {12, 12, 5, 16},  // xScale 1: byte for byte
        {6, 12, 5, 16},   // xScale 0.5: column n covers 2n and 2n + 1
        {12, 12, 0, 40},  // span wider than the image: only the image's columns
        {9, 12, 7, 15},   // 0.75
    };
    for (const auto& c : cases) {
        for (int bytes : {4, 1}) {
            // The image starts at column 5, row 2 and is not scaled vertically, so device row 3
            // reads source row 3 - 2 = 1.
            BandImage img(5, 2, c.sourceWidth, 3, c.destWidth, 3, bytes, c.sourceWidth);
            BandLine line(48, bytes);
            std::memset(line.pixels.data(), 0xEE, line.pixels.size());
            auto painter = bytes == 4 ? RND_CopyImageSpan32 : RND_CopyImageSpan8;
            ASSERT_EQ(painter(&line.state, img.Value(), 3, c.x0, c.x1, line.pixels.data(), 0), 0);
            const double scale = static_cast<double>(c.sourceWidth) / c.destWidth;
            for (int32_t x = 0; x < 48; ++x) {
                // The painter has to cut the span to the image's columns; with width 12 they are 5
                // to 16.
                const bool inside = x >= std::max(c.x0, 5) && x <= std::min(c.x1, 5 + c.destWidth - 1);
                // The source column is taken at the centre of the device pixel. At scale 0.75, x =
                // 7 gives 2.5 x 0.75 = 1.875, so column 1.
                const int32_t column = static_cast<int32_t>((x - 5 + 0.5) * scale);
                const uint8_t* want = img.rows.data() + (1 * c.sourceWidth + column) * bytes;  // source row 1
                for (int b = 0; b < bytes; ++b) {
                    ASSERT_EQ(line.pixels[x * bytes + b], inside ? want[b] : 0xEE)
                        << "scale " << scale << " bytes " << bytes << " x " << x;
                }
                // Span columns outside the image keep their tag as well as their pixels.
                ASSERT_EQ(line.Tag(x), inside ? 0 : 3);
            }
        }
    }
}

// Enlarged images paint a run a source column: against the accumulator
// stepped pixel by pixel, on enlargements from barely to a hundred times,
// spans from anywhere in the image and past its end, and a scale whose
// rounded step walks off the last column.
TEST(BandCopy, EnlargedImagesPaintWhatSteppingEachPixelPaints) {
    struct Case {
        uint16_t sourceWidth, destWidth;
        double xScale;  // 0: sourceWidth / destWidth
    } cases[] = {{4, 400, 0}, {3, 7, 0}, {99, 100, 0}, {1, 250, 0}, {37, 500, 0}, {5, 300, 0.03}, {2, 40, 0.3}};
    std::mt19937 rng(9);
    for (const auto& c : cases) {
        for (int bytes : {4, 1}) {
            BandImage img(7, 0, c.sourceWidth, 1, c.destWidth, 1, bytes, c.destWidth);
            if (c.xScale != 0) img.band.xScale = c.xScale;
            // The step is truncated to 16.16. Scale 0.03 gives 1966, and the last of 300 columns
            // then lands on source column 8 of an image with 5, which is why the model clamps to
            // the last column.
            const int64_t xStep = static_cast<int64_t>(img.band.xScale * 65536.0);
            // Seven columns before the image and nine after it let random spans start or end
            // outside it, or miss it completely.
            const int32_t width = 7 + c.destWidth + 9;
            for (int trial = 0; trial < 20; ++trial) {
                int32_t x0 = static_cast<int32_t>(rng() % width), x1 = static_cast<int32_t>(rng() % width);
                if (trial == 0) x0 = 0, x1 = width - 1;
                if (x1 < x0) std::swap(x0, x1);
                BandLine line(width, bytes);
                std::memset(line.pixels.data(), 0xEE, line.pixels.size());
                std::vector<uint8_t> want = line.pixels;
                // For a span that misses the image, from is greater than to, the loop below does
                // not run, and the whole line must keep 0xEE.
                const int32_t from = std::max(x0, 7), to = std::min(x1, 7 + c.destWidth - 1);
                // The accumulator begins half a step in, and columns skipped by the span still
                // count: starting 10 columns into the image adds 10 steps.
                int64_t acc = xStep / 2 + static_cast<int64_t>(from - 7) * xStep;
                int64_t column = acc >> 16;
                acc &= 0xFFFF;
                for (int32_t x = from; x <= to; ++x) {
                    const int64_t col = std::min<int64_t>(column, c.sourceWidth - 1);
                    std::memcpy(&want[static_cast<size_t>(x) * bytes], &img.rows[static_cast<size_t>(col) * bytes], bytes);
                    // The low 16 bits carry the fraction on; whatever overflows them moves the
                    // source column forward.
                    acc += xStep;
                    column += acc >> 16;
                    acc &= 0xFFFF;
                }
                auto painter = bytes == 4 ? RND_CopyImageSpan32 : RND_CopyImageSpan8;
                ASSERT_EQ(painter(&line.state, img.Value(), 0, x0, x1, line.pixels.data(), -1), 0);
                ASSERT_EQ(line.pixels, want) << c.sourceWidth << " to " << c.destWidth << " bytes " << bytes << " span "
                                             << x0 << ".." << x1;
            }
        }
    }
}

// The source column of each device column of small enlargements, worked out
// by hand: step = (int)(xScale x 65536), the accumulator starts at step / 2
// and the source moves on each time it reaches 65536. 2 -> 5 steps 26214
// (not 26214.4), so column 2 still reads source 0 at 65535.
TEST(BandCopy, SmallEnlargementsTakeTheColumnsOfTheRule) {
    // For 5 to 8 the accumulator runs 20480, 61440, 102400, 143360 and so on; divided by 65536
    // this gives columns 0, 0, 1, 2.
    struct Case {
        uint16_t sourceWidth, destWidth;
        int32_t x0;
        const char* columns;  // source column of each device column from x0
    } cases[] = {
        {3, 7, 0, "0011122"},  // step 28086: 14043, 42129, 70215 ...
        {2, 5, 0, "00011"},    // step 26214: 13107, 39321, 65535, 91749 ...
        {5, 8, 0, "00122344"},  // step 40960
        {3, 7, 4, "122"},       // columns before x0 still advance the source
        {1, 3, 0, "000"},
    };
    for (const auto& c : cases) {
        for (int bytes : {4, 1}) {
            BandImage img(2, 0, c.sourceWidth, 1, c.destWidth, 1, bytes, 1);
            // The first byte of each source pixel becomes its column digit, so a painted line can
            // be read as text.
            for (int s = 0; s < c.sourceWidth; ++s) {
                img.rows[static_cast<size_t>(s) * bytes] = static_cast<uint8_t>('0' + s);
            }
            BandLine line(16, bytes);
            std::memset(line.pixels.data(), '.', line.pixels.size());
            auto painter = bytes == 4 ? RND_CopyImageSpan32 : RND_CopyImageSpan8;
            ASSERT_EQ(painter(&line.state, img.Value(), 0, 2 + c.x0, 2 + c.destWidth - 1, line.pixels.data(), -1), 0);
            std::string got;
            for (int32_t x = 0; x < 16; ++x) got += static_cast<char>(line.pixels[static_cast<size_t>(x) * bytes]);
            // Dots stand for unpainted pixels: the image begins at column 2, so x0 = 4 leaves six
            // of them in front.
            const std::string want = std::string(2 + c.x0, '.') + c.columns;
            EXPECT_EQ(got, want + std::string(16 - want.size(), '.'))
                << c.sourceWidth << " to " << c.destWidth << " bytes " << bytes;
        }
    }
}

TEST(BandCopy, RepeatByteMarksRowsThatRepeatTheSourceRowOnlyWithHints) {
    // yScale 0.5: device rows 0, 1 read source row 0, rows 2, 3 row 1.
    for (int hints : {1, 0}) {
        // Image and line are built anew for each setting, so nothing from the run with hints
        // carries over.
        BandImage img(0, 0, 8, 2, 8, 4, 4, 9);
        BandLine line(16);
        line.state.repeatHints = hints;
        const int32_t spans[][2] = {{0, 7}, {0, 7}, {0, 7}, {0, 7}, {1, 7}};
        const int expected[] = {0, 1, 0, 1, 0};
        // The order of rows matters, because the repeat byte compares a call with the one before
        // it: row 2 moves on to a new source row and must clear the byte that row 1 set.
        for (int32_t row = 0; row < 4; ++row) {
            RND_CopyImageSpan32(&line.state, img.Value(), row, spans[row][0], spans[row][1], line.pixels.data(), -1);
            EXPECT_EQ(img.record.repeat, hints ? expected[row] : 0) << "row " << row;
        }
        // Same source row but another span: no repeat.
        RND_CopyImageSpan32(&line.state, img.Value(), 3, 1, 7, line.pixels.data(), -1);
        EXPECT_EQ(img.record.repeat, 0);
        EXPECT_EQ(line.tags[0], ~0u);  // no tag asked
    }
}

TEST(BandCopy, ImageWithoutRowsAndEmptySpansPaintNothing) {
    BandImage img(0, 0, 8, 1, 8, 1, 4, 1);
    BandLine line(16);
    // Two ways for an image to have nothing to paint: a band without a row buffer, then a record
    // without a band. Both return 0 like a painted row. Tag 0 is asked for, so a stray tag write
    // would clear bits.
    img.band.rowBuffer = nullptr;
    EXPECT_EQ(RND_CopyImageSpan32(&line.state, img.Value(), 0, 0, 7, line.pixels.data(), 0), 0);
    img.record.renderNode = nullptr;
    EXPECT_EQ(RND_CopyImageSpan32(&line.state, img.Value(), 0, 0, 7, line.pixels.data(), 0), 0);
    // x1 = x0 - 1 is the empty span; neither pixels nor tags may change.
    EXPECT_EQ(RND_FillSolid32(&line.state, 0x0C123456u, 0, 5, 4, line.pixels.data(), 0), 0);
    EXPECT_EQ(line.pixels, std::vector<uint8_t>(64, 0));
    EXPECT_EQ(line.tags[0], ~0u);
}

TEST(BandCopy, SolidFillsMaskTheirColour) {
    struct Case {
        RND_Painter painter;
        int bytes;
        uint32_t expected;
    } cases[] = {
        {RND_FillSolid32, 4, 0x00123456u},    // ROP byte cleared by the internal mask
        {RND_FillSolidCMYK, 4, 0x0C123456u},  // all four bytes
        {RND_FillSolid8, 1, 0x56u},           // first byte
    };
    for (const auto& c : cases) {
        BandLine line(20, c.bytes);
        // The span 3 to 17 crosses from the first tag word into the second at pixel 16.
        ASSERT_EQ(c.painter(&line.state, 0x0C123456u, 0, 3, 17, line.pixels.data(), 1), 0);
        for (int32_t x = 0; x < 20; ++x) {
            uint32_t v = 0;
            std::memcpy(&v, line.pixels.data() + x * c.bytes, c.bytes);
            ASSERT_EQ(v, x >= 3 && x <= 17 ? c.expected : 0u) << x;
            ASSERT_EQ(line.Tag(x), x >= 3 && x <= 17 ? 1 : 3);
        }
    }
}

}  // namespace

// Word fills of every length around the seed and the doubling steps leave
// the words beyond the fill alone.
TEST(BandCopy, WordFillCoversExactlyItsLength) {
    for (const size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{31}, size_t{32},
                           size_t{33}, size_t{100}, size_t{4968}}) {
        // One guard word stands before the fill and one after it; with n = 0 the two guards are
        // neighbours.
        std::vector<uint32_t> words(n + 2, 0xA5A5A5A5u);
        RND_FillWords(words.data() + 1, n, 0x00123456u);
        EXPECT_EQ(words.front(), 0xA5A5A5A5u) << n;
        EXPECT_EQ(words.back(), 0xA5A5A5A5u) << n;
        for (size_t i = 1; i <= n; ++i) ASSERT_EQ(words[i], 0x00123456u) << n << " at " << i;
    }
}
