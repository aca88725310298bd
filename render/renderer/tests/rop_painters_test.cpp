/*
 * Paints spans with the solid, image and pattern painters under raster codes and compares pixels
 * and tags with a model computed pixel by pixel. Typically a test scrambles a line from a fixed
 * seed, keeps a copy, paints part of the line and then walks along it, so that changes outside the
 * span show up too. The expected tag of a pixel depends on the code, on whether the pixel changed
 * and on whether the page has a background. Most tests repeat on a short and a wide line, because
 * the painters work through a long span in pieces.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "band_fixture.h"
#include "render/renderer/RND_CopyPainters.h"
#include "render/renderer/RND_RopPainters.h"
#include "render/renderer/RND_TagLine.h"

namespace {

constexpr int32_t kWidth = 53;  // not a multiple of 16
constexpr int32_t kWide = 1301;  // more than two of the painters' pieces

// Picks bit 2p + d of k for each bit position: k 8 has only bit 3 set, so the result is 1 just
// where both inputs are, which is AND.
uint32_t Rop2Bitwise(int k, uint32_t p, uint32_t d) {
    uint32_t r = 0;
    for (int b = 0; b < 32; ++b) r |= static_cast<uint32_t>((k >> (2 * ((p >> b) & 1) + ((d >> b) & 1))) & 1) << b;
    return r;
}

// Uses bit 4p + 2s + d of the code. In 0xCA, binary 11001010, the upper four bits follow s and the
// lower four follow d, so p chooses between them.
uint32_t Rop3Bitwise(int c, uint32_t p, uint32_t s, uint32_t d) {
    uint32_t r = 0;
    for (int b = 0; b < 32; ++b) {
        r |= static_cast<uint32_t>((c >> (4 * ((p >> b) & 1) + 2 * ((s >> b) & 1) + ((d >> b) & 1))) & 1) << b;
    }
    return r;
}

// Random pixels (fourth byte 0) and random tags.
void Scramble(BandLine& line, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int32_t x = 0; x < line.state.width; ++x) {
        line.SetPixel(x, rng() & 0x00FFFFFFu);
        RND_TagLine_Set(&line.state, x, x, rng() % 4);
    }
}

// XOR with the same source twice gives back the original, and the tags follow suit: a changed
// pixel has its tag XORed with the painter's tag, and the second pass changes the same pixels as
// the first. The solid painter finds its code 6 in the top byte of the value, the others find it
// in the record.
TEST(RopPainters, XorTwiceRestoresPixelsAndTags) {
    BandImage image(4, 0, 40, 1, 40, 1, 4, 5);
    image.record.rop = 6;
    BandPattern twoColour(1, 8, 1, 3, 0, {0xFF, 0, 0, 0xFF, 0xFF, 0, 0xFF, 0}, 0x00102030u, 0x00405060u);
    twoColour.record.rop = 6;
    BandPattern mask(0, 8, 1, 0, 0, {0xFF, 0, 0, 0xFF, 0xFF, 0, 0xFF, 0}, 0x00A0B0C0u);
    mask.record.rop = 6;
    std::vector<uint8_t> full(8 * 4);
    for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>(i * 29 + 3);
    BandPattern fullColour(2, 8, 1, 1, 0, full);
    fullColour.record.rop = 6;
    struct Case {
        const char* name;
        RND_Painter painter;
        uint64_t value;
    } cases[] = {
        {"solid", RND_RopSolid32, 0x06C0FFEEu},
        {"image", RND_RopImageSpan32, image.Value()},
        {"two-colour pattern", RND_RopPatternSpan32, twoColour.Value()},
        {"mask pattern", RND_RopPatternSpan32, mask.Value()},
        {"full-colour pattern", RND_RopPatternSpan32, fullColour.Value()},
    };
    for (const auto& c : cases) {
        for (const int32_t width : {kWidth, kWide}) {
            for (int tag : {0, 1, 2}) {
                BandLine line(width);
                Scramble(line, 11);
                const auto pixels = line.pixels;
                const auto tags = line.tags;
                ASSERT_EQ(c.painter(&line.state, c.value, 0, 2, width - 6, line.pixels.data(), tag), 0) << c.name;
                EXPECT_NE(line.pixels, pixels) << c.name;
                // XOR with tag 0 changes no tag, so a difference can be asked for only with tags 1
                // and 2.
                if (tag != 0) {
                    EXPECT_NE(line.tags, tags) << c.name;
                }
                ASSERT_EQ(c.painter(&line.state, c.value, 0, 2, width - 6, line.pixels.data(), tag), 0) << c.name;
                EXPECT_EQ(line.pixels, pixels) << c.name << " tag " << tag << " width " << width;
                EXPECT_EQ(line.tags, tags) << c.name << " tag " << tag << " width " << width;
            }
        }
    }
}

// Every ROP2 code on a solid colour: pixels by the truth table, tags by the
// rules for a page without and with a background.
TEST(RopPainters, SolidRop2PixelsAndTagRules) {
    // Colour 0 is the edge case: XOR then changes nothing and the tags stay, while AND gives 0,
    // the colour itself, on the whole span, so without a background its tags all become 0.
    for (const uint32_t colour : {0x00F0A050u, 0u}) {
        for (const int32_t width : {kWidth, kWide}) {
            for (int background : {0, 1}) {
                for (int k = 0; k < 16; ++k) {
                    BandLine line(width);
                    line.state.hasBackgroundPage = background;
                    Scramble(line, 100 + k);
                    // AND gives the colour there, the wide line across a piece end.
                    for (int32_t x = 20; x < 30; ++x) line.SetPixel(x, 0x00FFFFFFu);
                    for (int32_t x = 500; x < 530 && x < width; ++x) line.SetPixel(x, 0x00FFFFFFu);
                    BandLine before = line;
                    const uint32_t value = colour | static_cast<uint32_t>(k) << 24;
                    const int32_t last = width - 13;
                    ASSERT_EQ(RND_RopSolid32(&line.state, value, 0, 5, last, line.pixels.data(), 1), 0);
                    for (int32_t x = 0; x < width; ++x) {
                        const uint32_t d = before.Pixel(x);
                        const bool inSpan = x >= 5 && x <= last;
                        const uint32_t want = inSpan ? Rop2Bitwise(k, colour, d) & 0x00FFFFFFu : d;
                        ASSERT_EQ(line.Pixel(x), want) << "k " << k << " x " << x;
                        int wantTag = before.Tag(x);
                        // The order of the cases matters. Copy, k 12, tags the whole span even
                        // where a pixel keeps its value. Without a background, XOR flips the tag
                        // of a changed pixel, and AND sets 0 where the result equals the colour
                        // and leaves the tag elsewhere: white AND 0x00F0A050 gives tag 0. The
                        // remaining codes, which with a background include XOR and AND, tag
                        // changed pixels only.
                        if (inSpan && k != 12 && !background && k == 6 && want != d) wantTag ^= 1;
                        else if (inSpan && k != 12 && !background && k == 8) wantTag = want == colour ? 0 : wantTag;
                        else if (inSpan && (k == 12 || want != d)) wantTag = 1;
                        ASSERT_EQ(line.Tag(x), wantTag) << "k " << k << " x " << x << " background " << background;
                    }
                }
            }
        }
    }
}

TEST(RopPainters, ImageRop3WithMaskBrush) {
    constexpr int code = 0xCA;  // D = P ? S : D
    BandImage image(3, 0, 30, 1, 30, 1, 4, 77);
    BandPattern brush(0, 4, 1, 0, 0, {0xFF, 0x00, 0xFF, 0x00}, 0x00112233u);
    image.record.rop = code;
    image.record.pattern = &brush.record;
    BandLine line(kWidth);
    Scramble(line, 5);
    const BandLine before = line;
    ASSERT_EQ(RND_RopImageSpan32(&line.state, image.Value(), 0, 0, 50, line.pixels.data(), 2), 0);
    for (int32_t x = 0; x < kWidth; ++x) {
        const uint32_t d = before.Pixel(x);
        // The image starts at 3 and is 30 wide, so it ends at 32; the painter is asked for 0 to 50
        // and has to clip to the image.
        const bool inSpan = x >= 3 && x <= 32;
        // The brush is colour1 on its mask and white elsewhere.
        const uint32_t p = (((x % 4) == 0 || (x % 4) == 2) ? 0x00112233u : 0xFFFFFFFFu);
        const uint32_t want = inSpan ? Rop3Bitwise(code, p, image.Source4(x - 3, 0), d) & 0x00FFFFFFu : d;
        ASSERT_EQ(line.Pixel(x), want) << x;
        ASSERT_EQ(line.Tag(x), inSpan && want != d ? 2 : before.Tag(x)) << x;
    }
}

// Two-colour and full-colour patterns, alone and as the brush of an image,
// against the tile pixel by pixel: tiles of a few periods and of many, phase
// not 0, spans that start and end inside a period.
TEST(RopPainters, PatternsFollowTheirTileAcrossTheSpan) {
    const std::vector<uint8_t> bits = {0xFF, 0, 0, 0xFF, 0xFF, 0, 0xFF};
    BandPattern twoColour(1, 7, 1, 3, 0, bits, 0x00102030u, 0x00405060u);
    std::vector<uint8_t> full(7 * 4);
    // The fourth byte of each pixel is 0 to agree with tile, which puts together three bytes only.
    for (size_t i = 0; i < full.size(); ++i) full[i] = i % 4 == 3 ? 0 : static_cast<uint8_t>(i * 29 + 3);
    BandPattern fullColour(2, 7, 1, 5, 0, full);
    // Model of the pattern: the colour due at x once the phase and the period of 7 are applied. In
    // the two-colour case a 0xFF entry selects the first colour and a 0 entry the second.
    auto tile = [&](const BandPattern& p, int32_t x) {
        const int32_t c = RND_PatternTileIndex(x, p.record.phaseX, 7);
        if (p.record.kind == 2) {
            return static_cast<uint32_t>(p.data[4 * c] | p.data[4 * c + 1] << 8 | p.data[4 * c + 2] << 16);
        }
        return bits[c] == 0xFF ? 0x00102030u : 0x00405060u;
    };
    for (BandPattern* p : {&twoColour, &fullColour}) {
        for (const int32_t width : {kWidth, kWide}) {
            const int32_t first = 2, last = width - 3;
            for (const int code : {3, 14, 0x5A}) {  // ROP2 3, 14 and the ROP3 pattern XOR (ROP2 6)
                p->record.rop = static_cast<uint16_t>(code);
                // 0x5A is D ^ P with no source in it, so the ROP2 model with k 6 covers it.
                const int k = code == 0x5A ? 6 : code;
                BandLine line(width);
                Scramble(line, 40 + k);
                const BandLine before = line;
                ASSERT_EQ(RND_RopPatternSpan32(&line.state, p->Value(), 0, first, last, line.pixels.data(), 1), 0);
                for (int32_t x = 0; x < width; ++x) {
                    const uint32_t d = before.Pixel(x);
                    const bool inSpan = x >= first && x <= last;
                    const uint32_t want = inSpan ? Rop2Bitwise(k, tile(*p, x), d) & 0x00FFFFFFu : d;
                    ASSERT_EQ(line.Pixel(x), want) << "kind " << int(p->record.kind) << " code " << code << " x " << x;
                    const int tag = !inSpan || want == d ? before.Tag(x) : k == 6 ? before.Tag(x) ^ 1 : 1;
                    ASSERT_EQ(line.Tag(x), tag) << "kind " << int(p->record.kind) << " code " << code << " x " << x;
                }
            }
            // The brush of an image: D = P ? S : D by bits (0xCA).
            const auto columns = static_cast<uint16_t>(last - first + 1);
            BandImage image(static_cast<int16_t>(first), 0, columns, 1, columns, 1, 4, 9);
            image.record.rop = 0xCA;
            image.record.pattern = &p->record;
            BandLine line(width);
            Scramble(line, 50);
            const BandLine before = line;
            ASSERT_EQ(RND_RopImageSpan32(&line.state, image.Value(), 0, 0, width - 1, line.pixels.data(), 2), 0);
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t d = before.Pixel(x);
                const bool inSpan = x >= first && x <= last;
                const uint32_t want =
                    inSpan ? Rop3Bitwise(0xCA, tile(*p, x), image.Source4(x - first, 0), d) & 0x00FFFFFFu : d;
                ASSERT_EQ(line.Pixel(x), want) << "brush kind " << int(p->record.kind) << " x " << x;
            }
        }
    }
}

// AND with a mask pattern: only mask pixels take part; where the result is
// the colour they get tag 0, the pixels the mask leaves keep theirs even when
// they hold what an unpainted source word would be.
TEST(RopPainters, MaskPatternAndSetsTagZeroOnlyUnderTheMask) {
    BandPattern mask(0, 4, 1, 0, 0, {0xFF, 0xFF, 0x00, 0x00}, 0x00445566u);
    mask.record.rop = 8;
    for (const int32_t width : {kWidth, kWide}) {
        BandLine line(width);
        Scramble(line, 21);
        const int32_t span = width == kWidth ? 16 : width;
        // Groups of four white and four black pixels meet a mask of two on, two off: x 0 is white
        // on the mask and becomes 0x00445566 with tag 0, x 2 is white off the mask and stays, x 4
        // is black on the mask and stays 0 with its tag.
        for (int32_t x = 0; x < span; ++x) line.SetPixel(x, x % 8 < 4 ? 0x00FFFFFFu : 0u);
        const BandLine before = line;
        ASSERT_EQ(RND_RopPatternSpan32(&line.state, mask.Value(), 0, 0, span - 1, line.pixels.data(), 1), 0);
        for (int32_t x = 0; x < span; ++x) {
            const bool onMask = x % 4 < 2;
            ASSERT_EQ(line.Pixel(x), onMask ? before.Pixel(x) & 0x00445566u : before.Pixel(x)) << x;
            ASSERT_EQ(line.Tag(x), onMask && before.Pixel(x) == 0x00FFFFFFu ? 0 : before.Tag(x)) << x;
        }
    }
}

// XOR with a mask pattern against a pixel model: pixels with random fourth
// bytes (cleared wherever the span passes, which counts as a change off the
// mask too), pens with and without colour bits, with and without a
// background page, on a short line and across pieces.
TEST(RopPainters, MaskPatternXorFollowsThePixelModel) {
    // The second pen has no colour bits, so with it only pixels with a non-zero fourth byte
    // change.
    for (const uint32_t pen : {0x00A0B0C0u, 0x77000000u}) {
        BandPattern mask(0, 8, 1, 3, 0, {0xFF, 0xFF, 0, 0xFF, 0, 0, 0xFF, 0xFF}, pen);
        mask.record.rop = 6;
        for (const int32_t width : {kWidth, kWide}) {
            for (int background : {0, 1}) {
                BandLine line(width);
                line.state.hasBackgroundPage = background;
                Scramble(line, 31);
                std::mt19937 rng(32);
                for (int32_t x = 0; x < width; ++x) {
                    if (rng() % 4 == 0) line.SetPixel(x, line.Pixel(x) | (rng() & 0xFF000000u));
                }
                const BandLine before = line;
                const int32_t last = width - 4;
                ASSERT_EQ(RND_RopPatternSpan32(&line.state, mask.Value(), 0, 1, last, line.pixels.data(), 2), 0);
                for (int32_t x = 0; x < width; ++x) {
                    const uint32_t d = before.Pixel(x);
                    const bool inSpan = x >= 1 && x <= last;
                    const bool onMask = mask.data[RND_PatternTileIndex(x, 3, 8)] == 0xFF;
                    // For d 0x12345678 and pen 0x77000000 the XOR gives 0x65345678, and clearing
                    // the top byte leaves 0x00345678. Off the mask the result is the same, and
                    // both count as a change because d had a fourth byte.
                    const uint32_t want = !inSpan ? d : ((onMask ? d ^ pen : d) & 0x00FFFFFFu);
                    ASSERT_EQ(line.Pixel(x), want) << "x " << x << " width " << width;
                    int wantTag = before.Tag(x);
                    // A changed pixel takes tag 2 on a page with a background; otherwise bit 1 of
                    // its tag flips, so 3 becomes 1.
                    if (inSpan && want != d) wantTag = background ? 2 : wantTag ^ 2;
                    ASSERT_EQ(line.Tag(x), wantTag) << "x " << x << " width " << width << " background " << background;
                }
            }
        }
    }
}

TEST(RopPainters, NoTagOnlyMasksAndUnknownCodesPaintNothing) {
    BandLine line(kWidth);
    Scramble(line, 8);
    const auto tags = line.tags;
    // Code 15 sets all bits whatever the pixel was, so the colour 0 plays no part; with tag -1 the
    // pixels are painted and the tags are left alone.
    ASSERT_EQ(RND_RopSolid32(&line.state, 0x0F000000u, 0, 0, kWidth - 1, line.pixels.data(), -1), 0);
    for (int32_t x = 0; x < kWidth; ++x) ASSERT_EQ(line.Pixel(x), 0x00FFFFFFu);
    EXPECT_EQ(line.tags, tags);

    // Taken after the paint above, as the three calls below must leave that result untouched.
    const auto pixels = line.pixels;
    BandPattern pat(1, 2, 1, 0, 0, {0xFF, 0}, 1, 2);
    pat.record.rop = 16;
    BandImage image(0, 0, 8, 1, 8, 1, 4, 1);
    image.record.rop = 0x99;  // a ROP3 code but no brush
    // Code 16 is one past the ROP2 range of 0 to 15; a painter that cannot use its code returns 1
    // instead of 0.
    EXPECT_EQ(RND_RopSolid32(&line.state, 0x10000000u, 0, 0, 9, line.pixels.data(), 0), 1);
    EXPECT_EQ(RND_RopPatternSpan32(&line.state, pat.Value(), 0, 0, 9, line.pixels.data(), 0), 1);
    EXPECT_EQ(RND_RopImageSpan32(&line.state, image.Value(), 0, 0, 7, line.pixels.data(), 0), 1);
    EXPECT_EQ(line.pixels, pixels);
    EXPECT_EQ(line.tags, tags);
}

}  // namespace
