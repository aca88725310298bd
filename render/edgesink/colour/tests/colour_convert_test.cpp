// The conversion kernels through CST_ConvertPixel and CST_ConvertLine: gray
// polarity and weights, the neutral rules, the grid, the exchange without
// grid, the class rule of the tag, and line form against pixel form.
#include <algorithm>
#include <random>

#include "render/edgesink/colour/tests/colour_kit.h"

namespace {

using colour_test::Colour;

TEST_F(Colour, GrayOutputFollowsTheWeightsInInkAndLightForm) {
    SetFlags(CST_NO_CURVES | CST_NO_CURVE_ADJUST);
    struct Case {
        uint8_t b, g, r;
        uint8_t gray;  // (28 b + 151 g + 77 r) >> 8
    } cases[] = {
        {255, 255, 255, 255}, {0, 0, 0, 0}, {0, 0, 255, 76}, {0, 255, 0, 150}, {255, 0, 0, 27}, {128, 128, 128, 128},
    };
    block->outputClass = CST_OUT_GRAY_INK;
    Make();
    for (const Case& c : cases) EXPECT_EQ(Pixel(c.b, c.g, c.r)[0], 255 - c.gray) << int(c.gray);
    block->outputClass = CST_OUT_GRAY_LIGHT;
    Make();
    for (const Case& c : cases) EXPECT_EQ(Pixel(c.b, c.g, c.r)[0], c.gray) << int(c.gray);
    // Bytes 1-3 are left as they were.
    const auto p = Pixel(1, 2, 3, 4);
    EXPECT_EQ(p[1], 2);
    EXPECT_EQ(p[3], 4);
}

TEST_F(Colour, GrayThroughTheClassTable) {
    CST_ClassTable table;
    for (int i = 0; i < 256; ++i) table.map[i] = static_cast<uint8_t>(i / 2);
    CST_CurveSet curves{};
    colour_test::Served()[{103, 4000}] = &curves;
    colour_test::Served()[{103, 4507}] = &table;
    SetFlags(CST_NO_CURVE_ADJUST);
    for (uint32_t& t : block->tableSelect) t = 0x0700;
    block->outputClass = CST_OUT_GRAY_INK;
    Make();
    EXPECT_EQ(Pixel(0, 0, 0)[0], 127);    // table[255 - 0]
    EXPECT_EQ(Pixel(255, 255, 255)[0], 0);
    block->outputClass = CST_OUT_GRAY_LIGHT;
    Make();
    EXPECT_EQ(Pixel(255, 255, 255)[0], 127);
}

TEST_F(Colour, NeutralColoursOfFourComponentOutputBecomeByteZeroInk) {
    auto grid = colour_test::TestGrid();
    colour_test::Served()[{101, 0}] = grid.get();
    block->outputClass = 3;
    SetFlags(CST_NONWHITE_TO_BLACK | CST_NO_CURVES | CST_NO_CURVE_ADJUST);
    Make();
    // Without the gray-to-black bit the neutral value is still the pixel's own.
    EXPECT_EQ(Pixel(128, 128, 128, 9), (std::array<uint8_t, 4>{255, 0, 0, 0}));
    EXPECT_EQ(Pixel(255, 255, 255, 9), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    // Class 2 (images) is converted through the grid instead.
    EXPECT_EQ(Pixel(255, 255, 255, 9, 2), (std::array<uint8_t, 4>{255, 255, 255, 0}));
    EXPECT_EQ(Pixel(0, 0, 0, 9, 2), (std::array<uint8_t, 4>{0, 0, 255, 0}));  // node 0 exactly
    SetFlags(CST_GRAY_TO_BLACK | CST_NO_CURVES | CST_NO_CURVE_ADJUST);
    Make();
    EXPECT_EQ(Pixel(100, 100, 100, 9), (std::array<uint8_t, 4>{155, 0, 0, 0}));
}

TEST_F(Colour, GridInterpolatesExactlyOnALinearGrid) {
    auto grid = colour_test::TestGrid();
    colour_test::Served()[{101, 5}] = grid.get();
    block->outputClass = 2;
    SetFlags(CST_NO_CURVES | CST_NO_CURVE_ADJUST);
    for (uint32_t& t : block->tableSelect) t = 5;
    Make();
    // Tetrahedral weights reproduce a grid that is linear in its indices.
    std::mt19937 random(7);
    for (int n = 0; n < 2000; ++n) {
        const uint32_t u0 = random() & 255, u1 = random() & 255, u2 = random() & 255;
        if (u0 == 255 && u1 == 255 && u2 == 255) continue;
        const auto p = Pixel(static_cast<uint8_t>(u0), static_cast<uint8_t>(u1), static_cast<uint8_t>(u2));
        ASSERT_EQ(p[0], (15 * u0) >> 4) << u0 << " " << u1 << " " << u2;
        ASSERT_EQ(p[1], (13 * u1 + u2) >> 4);
        ASSERT_EQ(p[2], (16 * 255 - 15 * u2) >> 4);
        ASSERT_EQ(p[3], (5 * (u0 + u1 + u2)) >> 4);
    }
    EXPECT_EQ(Pixel(255, 255, 255, 7), (std::array<uint8_t, 4>{255, 255, 255, 0}));
}

TEST_F(Colour, WithoutGridBytesZeroAndTwoAreExchanged) {
    block->outputClass = 3;
    SetFlags(CST_NO_GRID | CST_NO_CURVES | CST_NO_CURVE_ADJUST);
    Make();
    EXPECT_EQ(Pixel(10, 20, 30, 40), (std::array<uint8_t, 4>{30, 20, 10, 40}));
    // A grid the resource library does not hold is handled the same way.
    SetFlags(CST_NO_CURVES | CST_NO_CURVE_ADJUST);
    Make();
    EXPECT_EQ(Pixel(10, 20, 30, 40), (std::array<uint8_t, 4>{30, 20, 10, 40}));
}

TEST_F(Colour, OutputCurvesFollowTheGrid) {
    CST_CurveSet curves;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 256; ++i) curves.curves[j][i] = static_cast<uint8_t>(j == 1 ? 255 - i : i);
    }
    CST_ClassTable table{};
    colour_test::Served()[{103, 4000}] = &curves;
    colour_test::Served()[{103, 4500}] = &table;
    block->outputClass = 3;
    SetFlags(CST_NO_GRID | CST_NO_CURVE_ADJUST);
    Make();
    EXPECT_EQ(Pixel(10, 20, 30, 40), (std::array<uint8_t, 4>{30, 235, 10, 40}));
}

TEST_F(Colour, RgbOutputAndTheAdjustSwitch) {
    block->outputClass = CST_OUT_RGB0;
    // Matrix and tone bits without the adjust bit change nothing.
    SetFlags(CST_MATRIX | CST_TONE | CST_NO_CURVES);
    block->tone[0] = {9300, 26};
    block->adjust[0][0] = 50;
    Make();
    EXPECT_EQ(Pixel(10, 20, 30, 40), (std::array<uint8_t, 4>{10, 20, 30, 40}));
    SetFlags(CST_ADJUST | CST_TONE | CST_NO_CURVES);
    Make();
    const auto p = Pixel(10, 20, 30, 40);
    EXPECT_EQ(p[0], 35);  // brightness 50 adds 25 to every channel
    EXPECT_EQ(p[2], 55);
}

TEST_F(Colour, TagThreeAndOtherTagsUseClassZero) {
    block->outputClass = CST_OUT_GRAY_INK;
    block->classFlags[0] = CST_NO_CURVES;
    block->classFlags[1] = CST_NO_CURVES | CST_NONWHITE_TO_BLACK;
    block->classFlags[2] = CST_NO_CURVES | CST_NONWHITE_TO_BLACK;
    Make();
    EXPECT_EQ(Pixel(100, 100, 100, 0, 3)[0], 155);
    EXPECT_EQ(Pixel(100, 100, 100, 0, 7)[0], 155);
    EXPECT_EQ(Pixel(100, 100, 100, 0, 1)[0], 255);
}

// Every flag combination that matters, pixel form against line form, in
// place and into separate planes.
TEST_F(Colour, LineFormEqualsPixelForm) {
    auto grid = colour_test::TestGrid();
    colour_test::Served()[{101, 0}] = grid.get();
    CST_CurveSet curves;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 256; ++i) curves.curves[j][i] = static_cast<uint8_t>((i * (j + 3)) & 255);
    }
    CST_ClassTable table;
    for (int i = 0; i < 256; ++i) table.map[i] = static_cast<uint8_t>(255 - i / 3);
    colour_test::Served()[{103, 4000}] = &curves;
    colour_test::Served()[{103, 4500}] = &table;
    const uint32_t flagSets[] = {CST_NO_CURVES,
                                 CST_NO_CURVE_ADJUST,
                                 CST_GRAY_TO_BLACK | CST_NO_CURVES,
                                 CST_NONWHITE_TO_BLACK,
                                 CST_ADJUST | CST_MATRIX | CST_TONE | CST_NO_CURVES,
                                 CST_ADJUST | 0x8 | 0x100,
                                 CST_NO_GRID,
                                 CST_ADJUST | CST_NO_GRID | 0x10 | CST_NO_CURVES};
    const uint16_t classes[] = {0, 1, 2, 3, 4, 5};
    std::mt19937 random(3);
    // 64 random pixels, then stretches of lengths about the line forms' steps
    // of 4 and 16 pixels, the last one ending the line.
    const int stretches[] = {1, 2, 15, 16, 17, 3, 31, 32, 33, 4, 64, 5, 40};
    int width = 64;
    for (int len : stretches) width += len;
    std::vector<uint8_t> source(4 * width);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(random());
    for (int i = 0; i < 8; ++i) {  // some neutral pixels
        source[4 * i + 1] = source[4 * i + 2] = source[4 * i];
    }
    source[4 * 9] = source[4 * 9 + 1] = source[4 * 9 + 2] = 255;
    for (int i = 20; i < 24; ++i) std::copy_n(&source[4 * 19], 4, &source[4 * i]);  // a flat stretch
    for (int i = 31; i < 45; ++i) std::copy_n(&source[4 * 30], 4, &source[4 * i]);  // a longer one
    for (int i = 46; i < 56; ++i) std::copy_n(&source[4 * (44 + i % 2)], 4, &source[4 * i]);  // a hatch
    int at = 64;
    for (size_t k = 0; k < std::size(stretches); ++k) {
        for (int i = 0; i < stretches[k]; ++i, ++at) std::copy_n(&source[4 * (k % 3)], 4, &source[4 * at]);
    }
    for (uint32_t flags : flagSets) {
        for (uint16_t q : classes) {
            SetFlags(flags);
            block->outputClass = q;
            block->tone[0] = {5000, 22};
            block->tone[1] = {9300, 14};
            block->adjust[0][1] = 40;
            block->adjust[1][2] = -60;
            Make();
            for (int32_t tag = 0; tag < 4; ++tag) {
                SCOPED_TRACE(testing::Message() << "flags " << flags << " class " << q << " tag " << tag);
                std::vector<uint8_t> inPlace = source, planes(4 * width, 0xEE);
                const int written = (q == 4 || q == 5) ? 1 : (q <= 1 ? 3 : 4);
                CST_PlaneLine from{4, 4, width,
                                   {source.data(), source.data() + 1, source.data() + 2, source.data() + 3}};
                CST_PlaneLine to{1, 1, width, {}};
                for (int j = 0; j < 4; ++j) to.planes[j] = planes.data() + width * j;
                CST_ConvertLine(object, &from, &to, tag);
                CST_PlaneLine self{4, 4, width,
                                   {inPlace.data(), inPlace.data() + 1, inPlace.data() + 2, inPlace.data() + 3}};
                CST_ConvertLine(object, &self, &self, tag);
                // The renderer's layouts: four bytes a pixel in another order, one gray byte a pixel,
                // from another line and in place.
                std::vector<uint8_t> packed(4 * width, 0xEE), grayBytes(width, 0xEE), packedInPlace = source,
                                     grayInPlace = source;
                CST_PlaneLine words{4, 4, width,
                                    {packed.data() + 3, packed.data() + 2, packed.data() + 1, packed.data()}};
                CST_ConvertLine(object, &from, &words, tag);
                CST_PlaneLine wordsFrom{4, 4, width, {packedInPlace.data(), packedInPlace.data() + 1,
                                                    packedInPlace.data() + 2, packedInPlace.data() + 3}};
                CST_PlaneLine wordsTo{4, 4, width, {packedInPlace.data() + 3, packedInPlace.data() + 2,
                                                  packedInPlace.data() + 1, packedInPlace.data()}};
                CST_ConvertLine(object, &wordsFrom, &wordsTo, tag);
                CST_PlaneLine oneByte{1, 1, width, {grayBytes.data()}};
                CST_PlaneLine grayFrom{4, 4, width, {grayInPlace.data(), grayInPlace.data() + 1, grayInPlace.data() + 2,
                                                   grayInPlace.data() + 3}};
                CST_PlaneLine grayTo{1, 1, width, {grayInPlace.data()}};
                if (written == 1) {
                    CST_ConvertLine(object, &from, &oneByte, tag);
                    CST_ConvertLine(object, &grayFrom, &grayTo, tag);
                }
                for (int p = 0; p < width; ++p) {
                    std::array<uint8_t, 4> px = {source[4 * p], source[4 * p + 1], source[4 * p + 2],
                                                 source[4 * p + 3]};
                    CST_ConvertPixel(object, px.data(), tag);
                    for (int j = 0; j < written; ++j) {
                        ASSERT_EQ(planes[width * j + p], px[j]) << "pixel " << p << " byte " << j;
                        ASSERT_EQ(inPlace[4 * p + j], px[j]) << "pixel " << p << " byte " << j;
                        ASSERT_EQ(packed[4 * p + 3 - j], px[j]) << "pixel " << p << " byte " << j;
                        if (written == 4) { ASSERT_EQ(packedInPlace[4 * p + 3 - j], px[j]) << "pixel " << p; }
                    }
                    if (written == 1) {
                        ASSERT_EQ(grayBytes[p], px[0]) << "pixel " << p;
                        ASSERT_EQ(grayInPlace[p], px[0]) << "pixel " << p;
                    }
                    for (int j = written; j < 4; ++j) ASSERT_EQ(planes[width * j + p], 0xEE);
                }
            }
        }
    }
}

TEST_F(Colour, CreateUpdateAndKeptReferences) {
    EXPECT_EQ(CST_Create(nullptr, memory, controller.get()), nullptr);
    EXPECT_EQ(CST_Create(block.get(), nullptr, controller.get()), nullptr);
    auto grid = colour_test::TestGrid();
    colour_test::Served()[{101, 3}] = grid.get();
    for (uint32_t& t : block->tableSelect) t = 3;
    block->outputClass = 3;
    SetFlags(CST_NO_CURVES);
    Make();
    EXPECT_EQ(object->kept.grid[0], grid.get());
    // A class without grid keeps its reference across an update and a build.
    SetFlags(CST_NO_CURVES | CST_NO_GRID);
    for (uint32_t& t : block->tableSelect) t = 4;
    CST_Update(object, block.get());
    EXPECT_EQ(object->kept.grid[0], grid.get());
    EXPECT_EQ(object->kept.memory, memory);
    EXPECT_EQ(CST_StartJob(object), 0);
    EXPECT_EQ(object->kept.grid[1], grid.get());
    EXPECT_EQ(object->tableSelect[0], 4u);
    EXPECT_EQ(CST_Update(nullptr, block.get()), -1);
    EXPECT_EQ(CST_Update(object, nullptr), -1);
}

}  // namespace
