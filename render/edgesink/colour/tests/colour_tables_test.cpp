// Table building over the numbers the tables are defined by: the sRGB
// re-encoding, white point and gamma records, tone, the 3-point curve, the
// density, the near-white cube, and rebuilding only when the block changed.
#include <cmath>

#include "render/edgesink/colour/tests/colour_kit.h"

namespace {

using colour_test::Colour;

TEST(ColourTables, SrgbTableStartsAndEnds) {
    const uint8_t* enc = CST_SRGBTable();
    const uint8_t start[8] = {0, 1, 2, 2, 3, 4, 5, 6};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(enc[i], start[i]) << i;
    EXPECT_EQ(enc[4095], 255);
    EXPECT_EQ(enc[2048], 188);  // 255 * sRGB(0.5) = 187.5 rounds up
    for (int i = 1; i < 4096; ++i) ASSERT_GE(enc[i], enc[i - 1]);
}

TEST(ColourTables, MatrixRecordRepairsSettings) {
    CST_MatrixRecord r{};
    uint32_t wp = 7000, gamma = 20;
    EXPECT_EQ(CST_BuildMatrixRecord(&r, &wp, &gamma), 0);
    EXPECT_EQ(wp, 6500u);
    EXPECT_EQ(gamma, 10u);
    EXPECT_EQ(r.nearWhite, 0);
    EXPECT_EQ(r.curves[0][255], 65535);
    EXPECT_EQ(r.curves[2][1], 257);
    // K x sRGB primaries is close to the identity.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(r.matrix[i] / 65536.0, i % 4 == 0 ? 1.0 : 0.0, 0.002) << i;
    wp = 5000, gamma = 22;
    EXPECT_EQ(CST_BuildMatrixRecord(&r, &wp, &gamma), 0);
    EXPECT_EQ(r.nearWhite, 1);
    EXPECT_EQ(r.curves[1][128], static_cast<uint16_t>(std::floor(65535.0 * std::pow(128 / 255.0, 2.2) + 0.5)));
    EXPECT_EQ(r.corners[7][0], 0xFFFF);
    EXPECT_EQ(CST_BuildMatrixRecord(nullptr, &wp, &gamma), -1);
}

TEST(ColourTables, ThreePointCurveReachesTheEnds) {
    uint8_t c[256];
    CST_ThreePointCurve(0, 0, 0, c);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(c[i], i);
    // The last segment runs to (255, 255): no jump at the end whatever c is.
    for (int8_t last : {int8_t{5}, int8_t{-5}, int8_t{20}}) {
        CST_ThreePointCurve(0, 0, last, c);
        EXPECT_EQ(c[170], std::clamp(170 + 4 * last, 0, 255));
        EXPECT_LE(255 - c[254], 2) << int(last);
        for (int i = 171; i < 256; ++i) ASSERT_GE(c[i], c[i - 1]) << int(last) << " at " << i;
    }
    CST_ThreePointCurve(-10, 0, 0, c);  // (0, -40): the leading entries clamp to 0
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(c[85], 85);
}

TEST_F(Colour, ToneZeroIsTheIdentityAndBytesClamp) {
    block->outputClass = CST_OUT_RGB0;
    SetFlags(CST_ADJUST | CST_TONE | CST_NO_CURVES);
    Make();
    for (int v = 0; v < 256; v += 3) {
        const auto p = Pixel(static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2));
        ASSERT_EQ(p[0], v);
        ASSERT_EQ(p[1], 255 - v);
        ASSERT_EQ(p[2], v / 2);
    }
    EXPECT_EQ(object->toneRecord[0].rows[0].offset, 0);
    block->adjust[1][1] = 120;
    block->adjust[1][2] = -128;
    Make();
    EXPECT_EQ(object->adjust[1][1], 100);
    EXPECT_EQ(object->adjust[1][2], -100);
    EXPECT_EQ(object->toneRecord[1].grayGain, static_cast<int32_t>(std::trunc(1.3f * 65536.0)));
}

TEST_F(Colour, WhitePointsKeepWhite) {
    block->outputClass = CST_OUT_RGB0;
    SetFlags(CST_ADJUST | CST_MATRIX | CST_NO_CURVES);
    for (uint32_t wp : {0u, 5000u, 6500u, 9300u}) {
        for (auto& t : block->tone) t = {wp, 18};
        Make();
        EXPECT_EQ(Pixel(255, 255, 255), (std::array<uint8_t, 4>{255, 255, 255, 0})) << wp;
        EXPECT_EQ(Pixel(0, 0, 0), (std::array<uint8_t, 4>{0, 0, 0, 0})) << wp;
    }
    // 6500 and gamma 10 take the bytes as linear light and encode them as
    // sRGB, within a step.
    for (auto& t : block->tone) t = {6500, 10};
    Make();
    auto srgb = [](double v) {
        const double x = v / 255.0;
        return 255.0 * (x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055);
    };
    const auto p = Pixel(40, 120, 200);
    EXPECT_NEAR(p[0], srgb(40), 1.5);
    EXPECT_NEAR(p[1], srgb(120), 1.5);
    EXPECT_NEAR(p[2], srgb(200), 1.5);
}

TEST_F(Colour, OutputCurvesAdjustment) {
    CST_CurveSet curves;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 256; ++i) curves.curves[j][i] = static_cast<uint8_t>(std::min(255, i + 7 * j + 1));
    }
    CST_ClassTable table;
    for (int i = 0; i < 256; ++i) table.map[i] = static_cast<uint8_t>(255 - i);
    colour_test::Served()[{103, 4000}] = &curves;
    colour_test::Served()[{103, 4500}] = &table;
    block->outputClass = 3;
    SetFlags(0);
    Make();
    // Density 0, offsets 0: the fetched curves with their ends pinned.
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(object->curves[0].curves[j][0], 0);
        EXPECT_EQ(object->curves[0].curves[j][255], 255);
        for (int i = 1; i < 255; ++i) ASSERT_EQ(object->curves[0].curves[j][i], curves.curves[j][i]);
    }
    EXPECT_EQ(object->curves[0].classTable[0], 0);
    EXPECT_EQ(object->curves[0].classTable[100], 155);
    // Density 255: every adjusted curve is all zero.
    block->density[1] = 255;
    Make();
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 256; ++i) ASSERT_EQ(object->curves[1].curves[j][i], 0);
    }
    // Without the adjustment the curves are used as fetched.
    block->classFlags[2] = CST_NO_CURVE_ADJUST;
    Make();
    EXPECT_EQ(object->curves[2].curves[3][0], 22);
}

TEST_F(Colour, TablesAreRebuiltOnlyWhenTheBlockChanges) {
    CST_CurveSet curves{};
    CST_ClassTable table{};
    colour_test::Served()[{103, 4000}] = &curves;
    colour_test::Served()[{103, 4500}] = &table;
    block->outputClass = CST_OUT_GRAY_INK;
    SetFlags(CST_NO_CURVE_ADJUST);
    Make();
    EXPECT_EQ(Pixel(0, 0, 0)[0], 0);
    // A changed resource block is not read again while the settings stay.
    table.map[255] = 77;
    EXPECT_EQ(CST_StartJob(object), 0);
    EXPECT_EQ(Pixel(0, 0, 0)[0], 0);
    CST_Update(object, block.get());
    EXPECT_EQ(CST_StartJob(object), 0);
    EXPECT_EQ(Pixel(0, 0, 0)[0], 0);
    // A changed setting rebuilds.
    block->density[2] = 1;
    CST_Update(object, block.get());
    EXPECT_EQ(CST_StartJob(object), 0);
    EXPECT_EQ(Pixel(0, 0, 0)[0], 77);
}

TEST(ColourTables, MatrixOperations) {
    const float a[9] = {2, 0, 0, 0, 4, 0, 1, 0, 1};
    float inv[9], id[9];
    ASSERT_EQ(CST_Matrix3Invert(inv, a), 1);
    CST_Matrix3Multiply(id, a, inv);
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(id[i], i % 4 == 0 ? 1.0f : 0.0f);
    const float singular[9] = {1, 2, 3, 2, 4, 6, 0, 1, 0};
    float untouched[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(CST_Matrix3Invert(untouched, singular), 0);
    EXPECT_EQ(untouched[4], 7);
    float m[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    const float f[3] = {1, 2, 3};
    CST_Matrix3ScaleRows(f, m);
    EXPECT_EQ(m[5], 2);
    EXPECT_EQ(m[8], 3);
}

}  // namespace
