// The colour arithmetic and classification, and the run detection of
// image bands, against the values worked out by hand.
#include <gtest/gtest.h>

#include "driver/graphics/gd_ColourMath.h"

namespace {

TEST(ColourMath, AdjustMatrix) {
  ClrMatrix m;
  ASSERT_EQ(clr_BuildAdjustMatrix(&m, 0, 0, 0), 0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.c[i][j], i == j ? 65536 : 0, 1) << i << j;
  EXPECT_EQ(m.offset[0], 0);
  const BYTE in[6] = {10, 128, 250, 0, 255, 37};
  BYTE out[6];
  clr_ApplyAdjustMatrix(&m, in, out, 2);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], in[i], 1);
  // Contrast 100: k = 1.3 and offset -76.5, around white.
  ASSERT_EQ(clr_BuildAdjustMatrix(&m, 0, 0, 100), 0);
  EXPECT_EQ(m.c[0][0], static_cast<LONG>((0.7 + 0.3 * 1.3) * 65536));
  EXPECT_NEAR(m.c[0][0] + m.c[0][1] + m.c[0][2], 1.3 * 65536, 2) << "each row sums to k";
  EXPECT_EQ(m.offset[0], static_cast<LONG>(-76.5 * 65536));
  const BYTE bw[6] = {255, 255, 255, 0, 0, 0};
  clr_ApplyAdjustMatrix(&m, bw, out, 2);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[3], 0);
  // Saturation -100 is s = 0.5; values outside -100..100 are clamped.
  ClrMatrix a, b;
  clr_BuildAdjustMatrix(&a, 0, -100, 0);
  clr_BuildAdjustMatrix(&b, 0, -250, 0);
  EXPECT_EQ(a.c[0][0], static_cast<LONG>((0.7 * 0.5 + 0.3) * 65536));
  EXPECT_EQ(a.c[0][0], b.c[0][0]);
  // Pixels lie blue first: red (byte 2) keeps its own weight when the
  // colour is washed out.
  const BYTE red[3] = {0, 0, 200};
  BYTE washed[3];
  clr_ApplyAdjustMatrix(&a, red, washed, 1);
  EXPECT_NEAR(washed[2], 0.65 * 200, 1);
  EXPECT_NEAR(washed[1], 0.15 * 200, 1);
  EXPECT_NEAR(washed[0], 0.15 * 200, 1);
  ClrGrayAdjust g;
  clr_BuildAdjustGray(&g, 0, 100);
  const BYTE grays[2] = {255, 0};
  BYTE go[2];
  clr_ApplyGrayAdjust(&g, grays, go, 2);
  EXPECT_EQ(go[0], 255);
  EXPECT_EQ(go[1], 0);
}

TEST(ColourMath, Converters) {
  const BYTE px[6] = {128, 128, 128, 0, 0, 255};
  BYTE gray[2];
  clr_RgbToGray(px, gray, 2, 1);
  EXPECT_EQ(gray[0], 128);
  EXPECT_EQ(gray[1], (255 * 85) >> 8);
  const BYTE bw[6] = {255, 255, 255, 255, 254, 255};
  BYTE out[6];
  clr_NonWhiteToBlack(bw, out, 2, 1);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[4], 0);
}

TEST(Classification, NearGrayAndIndexedImages) {
  EXPECT_FALSE(clr_IsNearGray(200, 203, 197)) << "mean 200: tolerance 2";
  EXPECT_TRUE(clr_IsNearGray(100, 103, 97)) << "mean 100: tolerance 5";
  const BYTE rgb[6] = {100, 103, 97, 10, 10, 10};
  EXPECT_EQ(clr_ClassifyRgb(rgb, 2, 1, 1), 1);
  EXPECT_EQ(clr_ClassifyRgb(rgb, 2, 1, 2), 3);
  EXPECT_EQ(clr_ClassifyRgb(rgb, 0, 0, 1), 2) << "no rows";
  // A red entry no pixel uses leaves the image gray.
  const BYTE palette[6] = {50, 50, 50, 255, 0, 0};
  const BYTE pixels[1] = {0x00};
  EXPECT_EQ(clr_ClassifyIndexed(pixels, 8, 1, palette, 2, 1, 1), 2);
  const BYTE used[1] = {0x01};
  EXPECT_EQ(clr_ClassifyIndexed(used, 8, 1, palette, 2, 1, 1), 1);
}

TEST(Classification, ColourSet) {
  DrvColorUsage set;
  EXPECT_EQ(cu_Init(&set, 1, 16, 0), -1);
  ASSERT_EQ(cu_Init(&set, 1, 3, 0), 0);
  cu_Add(&set, 0xFFFFFF);
  EXPECT_EQ(set.count, 0) << "white is not collected in white mode 0";
  for (DWORD c : {0xFF0000u, 0x00FF00u, 0xFF0000u, 0x0000FFu}) cu_Add(&set, c);
  BYTE code;
  cu_PageCode(&set, 2, &code);
  EXPECT_EQ(code, 2 + 16 * 3);
  cu_Add(&set, 0x123456);
  EXPECT_EQ(set.active, 0u) << "the fourth colour switches the set off";
  cu_PageCode(&set, 2, &code);
  EXPECT_EQ(code, 2);
}

TEST(ImageRuns, BandsOfOneSizeMakeARun) {
  DrvImageRun run{};
  EXPECT_EQ(iq_CheckRun(&run, 1000, 64, 24, 2, 0xCC, 3), 6);
  EXPECT_EQ(iq_CheckRun(&run, 1000, 64, 24, 2, 0xCC, 3), 7);
  // The same height with another width continues, then by the height only.
  EXPECT_EQ(iq_CheckRun(&run, 900, 64, 24, 2, 0xCC, 3), 7);
  EXPECT_EQ(run.width, 0u);
  EXPECT_EQ(iq_CheckRun(&run, 800, 64, 24, 2, 0xCC, 3), 7);
  EXPECT_EQ(iq_CheckRun(&run, 800, 32, 24, 2, 0xCC, 3), 6) << "another width and height";
  EXPECT_EQ(iq_CheckRun(&run, 800, 32, 8, 2, 0xCC, 3), 8) << "8 bpp ends the run";
  EXPECT_EQ(iq_CheckRun(&run, 800, 32, 24, 2, 0x66, 3), 8) << "so does another ROP";
}

}  // namespace

#include <map>

#include "driver/graphics/gd_ColourContext.h"

namespace {

DrvColorContext Read(std::map<WORD, LONG> s) {
  DrvColorContext ctx;
  clr_ReadSettings(&ctx, [&](WORD id, LONG* v) {
    *v = s.count(id) ? s[id] : 0;
    return true;
  });
  return ctx;
}

TEST(ColourSettings, FlagsWhitePointAndAdjustments) {
  DrvColorContext c = Read({{286, 1}, {287, 1}, {288, 3}});
  EXPECT_EQ(c.flags, CLR_WHITE_POINT);
  EXPECT_EQ(c.whitePoint, 6500);
  EXPECT_EQ(c.gamma, 22);
  c = Read({{286, 1}, {287, 3}, {288, 3}});
  EXPECT_EQ(c.flags & CLR_WHITE_POINT, 0) << "white point index outside the table";
  EXPECT_EQ(c.whitePoint, 0);
  // One adjustment for every kind, from the common values.
  c = Read({{1314, 0}, {273, 2}, {274, 10}});
  EXPECT_EQ(c.flags, CLR_ONE_ADJUST);
  EXPECT_TRUE(c.hasText && c.hasGraphics && c.hasImage);
  EXPECT_EQ(c.image.offset[0], 5 * 65536) << "brightness 10 is an offset of 5";
  // Gray mode keeps gray adjustments out.
  c = Read({{270, 1}, {1314, 1}, {273, 1}, {275, 20}, {1326, 1}});
  EXPECT_EQ(c.flags, CLR_TEXT_ADJUST);
  c = Read({{270, 2}, {1314, 1}, {273, 1}, {275, 20}, {1326, 1}, {291, 1}});
  EXPECT_EQ(c.flags, CLR_TEXT_ADJUST | CLR_TEXT_GRAY_ADJUST | CLR_MATCHING_LIBRARY);
  // A setting that cannot be read ends the reading with nothing set.
  DrvColorContext none;
  clr_ReadSettings(&none, [](WORD id, LONG* v) {
    *v = 1;
    return id != 286;
  });
  EXPECT_EQ(none.flags, 0);
}

}  // namespace
