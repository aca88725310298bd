// Pixel questions of the raster-operation reducer.
#include <gtest/gtest.h>

#include "render/imager/IMG_RopDataConversionLib.h"
#include "render/imager/tests/imager_chain_fixture.h"

namespace {

// Checks how small hand-made pixel maps are judged black and white, turned into one-bit masks and
// compared with one another. The tests build their maps with map(), hand them to the IMG_RopData
// functions by pointer and check return codes as well as output arguments. The maps point straight
// at local arrays of the tests, so an array has to outlive the map built on it.
struct PixelTest : ::testing::Test {
    chaintest::Imager im;
    IMG_RopPixelMap map(uint32_t format, uint8_t bits, uint32_t w, uint32_t h, const uint8_t* data,
                        const uint8_t* palette = nullptr, uint16_t entries = 0, uint32_t interleave = 1) {
        // The palette size is worked out in bytes, three per entry for format 2 and one otherwise,
        // so two entries of format 2 give 6.
        return IMG_RopPixelMap{im.context(), format, interleave, bits, w, h, data,
                               static_cast<uint8_t>(palette != nullptr ? 8 : 0), entries,
                               static_cast<int16_t>(entries * (format == 2 ? 3 : 1)), palette};
    }
};

TEST_F(PixelTest, BlackWhiteByFormat) {
    struct Case {
        const char* what;
        IMG_RopPixelMap m;
        uint8_t expected;
    };
    const uint8_t bw[6] = {0, 0, 0, 255, 255, 255}, near[6] = {0, 0, 0, 254, 255, 255};
    const uint8_t gray[2] = {0, 255};
    // The high bit is pixel 0, so 0x40 gives index 0 and then index 1. With whiteBlack that is a
    // white and a black pixel; with one declared entry, index 1 lies past the palette.
    const uint8_t bits[1] = {0x40};
    const uint8_t whiteBlack[6] = {255, 255, 255, 0, 0, 0}, blackBlack[6] = {0, 0, 0, 0, 0, 0};
    const uint8_t nibbles[1] = {0x10};
    const uint8_t bgr4[3] = {0x00, 0x0F, 0xFF};  // pixel 0 black, pixel 1 (low nibble, then byte 2) white
    const Case cases[] = {
        {"BGR dot", map(0, 8, 2, 1, bw), 1},
        {"BGR near white", map(0, 8, 2, 1, near), 0},
        {"gray", map(1, 8, 2, 1, gray), 1},
        {"1-bit index white/black", map(2, 1, 2, 1, bits, whiteBlack, 2), 1},
        {"1-bit index one black entry", map(2, 1, 2, 1, bits, blackBlack, 1), 1},
        {"1-bit index black/black", map(2, 1, 2, 1, bits, blackBlack, 2), 0},
        {"4-bit index", map(2, 4, 2, 1, nibbles, whiteBlack, 2), 1},
        {"4-bit BGR", map(0, 4, 2, 1, bgr4), 1},
    };
    for (const Case& k : cases) {
        // Starts at 9 so that a call which leaves the flag unwritten fails whichever value is
        // expected.
        uint8_t flag = 9;
        EXPECT_EQ(IMG_RopData_IsBlackWhite(&k.m, &flag), 0) << k.what;
        EXPECT_EQ(flag, k.expected) << k.what;
    }
    IMG_RopPixelMap planar = map(1, 8, 2, 1, gray, nullptr, 0, 0);
    uint8_t flag = 0;
    EXPECT_EQ(IMG_RopData_AllBlackWhite(&planar, &flag), -1) << "no accessor for line-interleaved gray";
}

TEST_F(PixelTest, MasksMarkWhitePixels) {
    // Pixels 0 and 9 are 0, the rest 255. Ten pixels need two mask bytes a row, so two rows give
    // length 4; pixel 0 sets 0x80 in the first byte and pixel 9 sets 0x40 in the second.
    const uint8_t gray[10] = {0, 255, 255, 255, 255, 255, 255, 255, 255, 0};
    uint8_t rows[20];
    for (int k = 0; k < 20; ++k) rows[k] = gray[k % 10];
    IMG_RopPixelMap m = map(1, 8, 10, 2, rows);
    IMG_RopMask mask{};
    ASSERT_EQ(IMG_RopData_ToMask(&m, &mask), 0);
    ASSERT_EQ(mask.length, 4u);
    EXPECT_EQ(mask.bits[0], 0x80);
    EXPECT_EQ(mask.bits[1], 0x40);
    EXPECT_EQ(mask.inverted, 0);
    IMG_Memory_Free(im.context()->memory, mask.bits);
    const uint8_t bits[1] = {0x5A}, whiteBlack[6] = {255, 255, 255, 0, 0, 0};
    IMG_RopPixelMap indexed = map(2, 1, 8, 1, bits, whiteBlack, 2);
    ASSERT_EQ(IMG_RopData_ToMask(&indexed, &mask), 0);
    EXPECT_EQ(mask.bits[0], 0x5A);
    EXPECT_EQ(mask.inverted, 1);
    IMG_Memory_Free(im.context()->memory, mask.bits);
}

TEST_F(PixelTest, CompareRelatesAnImageToItselfAndItsInverse) {
    const uint8_t a[2] = {255, 0}, inverse[2] = {0, 255};
    IMG_RopPixelMap ma = map(1, 8, 2, 1, a), mi = map(1, 8, 2, 1, inverse), other = map(1, 8, 1, 1, a);
    uint8_t flag = 0;
    uint32_t sets[2];
    ASSERT_EQ(IMG_RopData_Compare(&ma, &ma, &flag, sets), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(sets[1], 1u);
    EXPECT_EQ(sets[0], 2u);
    ASSERT_EQ(IMG_RopData_Compare(&ma, &mi, &flag, sets), 0);
    EXPECT_EQ(sets[1], 2u);
    EXPECT_EQ(sets[0], 1u);
    ASSERT_EQ(IMG_RopData_Compare(&ma, &other, &flag, sets), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(sets[0] | sets[1], 0u);
    // Row 0 is equal; in row 1, 0x01 and 0x03 differ only at pixel 6, so a comparison that stopped
    // early would miss it.
    const uint8_t b1[2] = {0x80, 0x01}, b2[2] = {0x80, 0x03}, wb[6] = {255, 255, 255, 0, 0, 0};
    IMG_RopPixelMap i1 = map(2, 1, 8, 2, b1, wb, 2), i2 = map(2, 1, 8, 2, b2, wb, 2);
    ASSERT_EQ(IMG_RopData_Compare(&i1, &i2, &flag, sets), 0);
    EXPECT_EQ(flag, 0) << "first pixels agree, later bits differ";
}

}  // namespace
