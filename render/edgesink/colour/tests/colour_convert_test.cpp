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

// On a grid that is not linear each of the six tetrahedra of a cube gives
// its own value: the fractions (13, 7, 2) in every order pick the corners
// 000, then the largest fraction's axis, then the two largest, then 111.
TEST_F(Colour, GridTakesTheTetrahedronOfTheFractionsOrder) {
    auto grid = std::make_unique<CST_GridTable>();
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 256; ++i) grid->inputCurves[j][i] = static_cast<uint8_t>(i);
    }
    // Byte 0 of the eight nodes of the cube at (1, 2, 3); every other node 0.
    // Corner bit 0: axis 0 (pixel byte 0) high, bit 1 axis 1, bit 2 axis 2.
    const uint32_t corner[8] = {0, 48, 96, 192, 144, 16, 64, 240};
    for (int c = 0; c < 8; ++c) {
        const int n = (1 + (c & 1)) * 289 + (2 + (c >> 1 & 1)) * 17 + (3 + (c >> 2 & 1));
        grid->nodes[n] = corner[c] << 24;
    }
    colour_test::Served()[{101, 5}] = grid.get();
    block->outputClass = 2;
    SetFlags(CST_NO_CURVES | CST_NO_CURVE_ADJUST);
    for (uint32_t& t : block->tableSelect) t = 5;
    Make();
    struct Case {
        uint8_t f0, f1, f2;
        uint8_t want;  // (w0 x c000 + w1 x c1 + w2 x c2 + 2 x c111) / 16, weights 3, 6, 5, 2
    } cases[] = {
        {13, 7, 2, 108},  // 000, 100, 110, 111: (0 + 288 + 960 + 480) / 16
        {13, 2, 7, 53},   // 000, 100, 101, 111: (0 + 288 + 80 + 480) / 16
        {7, 13, 2, 126},  // 000, 010, 110, 111: (0 + 576 + 960 + 480) / 16
        {7, 2, 13, 89},   // 000, 001, 101, 111: (0 + 864 + 80 + 480) / 16
        {2, 13, 7, 86},   // 000, 010, 011, 111: (0 + 576 + 320 + 480) / 16
        {2, 7, 13, 104},  // 000, 001, 011, 111: (0 + 864 + 320 + 480) / 16
    };
    for (const Case& c : cases) {
        const auto p = Pixel(static_cast<uint8_t>(16 + c.f0), static_cast<uint8_t>(32 + c.f1),
                             static_cast<uint8_t>(48 + c.f2));
        EXPECT_EQ(p, (std::array<uint8_t, 4>{c.want, 0, 0, 0}))
            << int(c.f0) << " " << int(c.f1) << " " << int(c.f2);
    }
}

// The near-white cube, the same way: fractions of 4,096 from the low 12 bits
// of each widened byte (254 -> 3838, 247 -> 2039, 241 -> 497), weights
// 258, 1799, 1542 and 497 on corners 000, the largest axis, the two
// largest and 111, the sum in 16 bits shifted to 12 and then encoded.
TEST_F(Colour, NearWhiteCubeTakesTheTetrahedronOfTheFractionsOrder) {
    block->outputClass = CST_OUT_RGB0;
    SetFlags(CST_ADJUST | CST_MATRIX | CST_NO_CURVES);
    block->tone[0] = {9300, 10};
    Make();
    ASSERT_EQ(object->matrix[0].nearWhite, 1);
    // Corners LLL, HLL, LHL, HHL, LLH, HLH, LHH, HHH (bit 0 red, 1 green, 2 blue).
    const int32_t red[8] = {0x0000, 0x4000, 0x8000, 0x2000, 0xC000, 0x6000, 0xA000, 0xFFFF};
    const int32_t green[8] = {0x8000, 0x0000, 0x4000, 0xE000, 0x2000, 0xC000, 0x6000, 0xFFFF};
    const int32_t blue[8] = {0x4000, 0xA000, 0x0000, 0x8000, 0x6000, 0x2000, 0xC000, 0xFFFF};
    for (int c = 0; c < 8; ++c) {
        object->matrix[0].corners[c][0] = red[c];
        object->matrix[0].corners[c][1] = green[c];
        object->matrix[0].corners[c][2] = blue[c];
    }
    struct Case {
        uint8_t r, g, b;
        int32_t red, green, blue;  // 12-bit sums before the encoding
    } cases[] = {
        {254, 247, 241, 1139, 1975, 2456},  // LLL, HLL, HHL, HHH
        {254, 241, 247, 1524, 1782, 1878},  // LLL, HLL, HLH, HHH
        {247, 254, 241, 1589, 2424, 1332},  // LLL, LHL, HHL, HHH
        {247, 241, 254, 2424, 2007, 1428},  // LLL, LLH, HLH, HHH
        {241, 254, 247, 2360, 1653, 1717},  // LLL, LHL, LHH, HHH
        {241, 247, 254, 2809, 1429, 2392},  // LLL, LLH, LHH, HHH
    };
    const uint8_t* enc = CST_SRGBTable();
    for (const Case& c : cases) {
        const auto p = Pixel(c.b, c.g, c.r);
        EXPECT_EQ(p, (std::array<uint8_t, 4>{enc[c.blue], enc[c.green], enc[c.red], 0}))
            << int(c.r) << " " << int(c.g) << " " << int(c.b);
    }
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

// The renderer's interleaved lines (three-byte image rows from the band
// loader, four-byte words of finished lines) in every byte order the
// destination may have, on a grid of random nodes and input curves that
// reach 255: each of the six tetrahedra then gives its own bytes, so the
// line forms must pick the pixel form's one. A later job on another grid
// must not keep the conversion of the first.
TEST_F(Colour, InterleavedLinesOfEveryByteOrderEqualPixelForm) {
    std::mt19937 random(11);
    auto makeGrid = [&] {
        auto g = std::make_unique<CST_GridTable>();
        for (auto& curve : g->inputCurves) {
            for (uint8_t& v : curve) v = static_cast<uint8_t>(random() % 7 == 0 ? 255 : random());
        }
        for (uint32_t& node : g->nodes) node = static_cast<uint32_t>(random());
        return g;
    };
    auto first = makeGrid(), second = makeGrid();
    CST_CurveSet curves;
    for (auto& c : curves.curves) {
        for (uint8_t& v : c) v = static_cast<uint8_t>(random());
    }
    colour_test::Served()[{101, 1}] = first.get();
    colour_test::Served()[{101, 2}] = second.get();
    colour_test::Served()[{103, 4000}] = &curves;
    const int width = 5000;  // long enough to be worth a prepared grid
    std::vector<uint8_t> pixels(4 * width);
    for (uint8_t& v : pixels) v = static_cast<uint8_t>(random());
    for (int i = 100; i < 140; ++i) std::copy_n(&pixels[4 * 99], 4, &pixels[4 * i]);  // a flat stretch
    std::vector<uint8_t> three(3 * width);
    for (int p = 0; p < width; ++p) std::copy_n(&pixels[4 * p], 3, &three[3 * p]);
    int at[4] = {0, 1, 2, 3};
    for (uint32_t flags : {CST_NO_CURVES | CST_NO_CURVE_ADJUST, uint32_t{CST_NO_CURVE_ADJUST}}) {
        SetFlags(flags);
        block->outputClass = 3;
        for (uint32_t& t : block->tableSelect) t = 1;
        Make();
        for (uint32_t grid : {1u, 2u}) {
            for (uint32_t& t : block->tableSelect) t = grid;
            ASSERT_EQ(CST_Update(object, block.get()), 0);
            ASSERT_EQ(CST_StartJob(object), 0);
            std::sort(at, at + 4);
            do {
                SCOPED_TRACE(testing::Message() << "flags " << flags << " grid " << grid << " order " << at[0]
                                                << at[1] << at[2] << at[3]);
                std::vector<uint8_t> fromThree(4 * width, 0xEE), inPlace = pixels;
                uint8_t* out = fromThree.data();
                CST_PlaneLine src3{3, 3, width, {three.data(), three.data() + 1, three.data() + 2, nullptr}};
                CST_PlaneLine dst3{4, 4, width, {out + at[0], out + at[1], out + at[2], out + at[3]}};
                CST_ConvertLine(object, &src3, &dst3, 2);
                uint8_t* self = inPlace.data();
                CST_PlaneLine src4{4, 4, width, {self, self + 1, self + 2, self + 3}};
                CST_PlaneLine dst4{4, 4, width, {self + at[0], self + at[1], self + at[2], self + at[3]}};
                CST_ConvertLine(object, &src4, &dst4, 2);
                // A short line after a long one, from the prepared grid too.
                std::vector<uint8_t> shortLine(4 * 7, 0xEE);
                uint8_t* so = shortLine.data();
                CST_PlaneLine src7{3, 3, 7, {three.data(), three.data() + 1, three.data() + 2, nullptr}};
                CST_PlaneLine dst7{4, 4, 7, {so + at[0], so + at[1], so + at[2], so + at[3]}};
                CST_ConvertLine(object, &src7, &dst7, 2);
                ASSERT_TRUE(std::equal(shortLine.begin(), shortLine.end(), fromThree.begin()));
                for (int p = 0; p < width; ++p) {
                    std::array<uint8_t, 4> px;
                    std::copy_n(&pixels[4 * p], 4, px.data());
                    CST_ConvertPixel(object, px.data(), 2);
                    for (int j = 0; j < 4; ++j) {
                        ASSERT_EQ(fromThree[4 * p + at[j]], px[j]) << "pixel " << p << " byte " << j;
                        ASSERT_EQ(inPlace[4 * p + at[j]], px[j]) << "pixel " << p << " byte " << j;
                    }
                }
            } while (std::next_permutation(at, at + 4));
        }
    }
}
