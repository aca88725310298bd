// The colour adjustments with values worked out by hand from the rule.
#include "driver/common/clr_ColourAdjust.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ColourAdjust, GrayOfPixels) {
  struct Case { BYTE p[3]; BYTE gray; } cases[] = {
      {{77, 77, 77}, 77},                       // gray: its own value, not 77 x 256 / 256 rounded
      {{0, 0, 255}, 84},                        // 255 x 85 / 256
      {{0, 255, 0}, 85},                        // 255 x 86 / 256
      {{255, 0, 0}, 84},
      {{255, 255, 254}, 254},                   // (509 x 85 + 255 x 86) / 256 = 65195 / 256
      {{10, 20, 30}, 20},                       // (40 x 85 + 20 x 86) / 256 = 5120 / 256
  };
  for (const Case& c : cases) {
    BYTE out = 0;
    clr_RgbToGray(c.p, &out, 1, 1);
    EXPECT_EQ(c.gray, out) << int(c.p[0]) << "," << int(c.p[1]) << "," << int(c.p[2]);
  }
  const BYTE rows[12] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
  BYTE out[4] = {};
  clr_RgbToGray(rows, out, 2, 2);  // width x height pixels
  EXPECT_EQ(4, out[3]);
}

TEST(ColourAdjust, MatrixClampsAndCopiesWithoutOne) {
  EXPECT_EQ(-1, clr_BuildAdjustMatrix(nullptr, 0, 0, 0));
  const BYTE in[3] = {1, 2, 3};
  BYTE out[3] = {};
  clr_ApplyAdjustMatrix(nullptr, in, out, 1);
  EXPECT_EQ(0, std::memcmp(in, out, 3));
  // Brightness 100: offset 50 on every channel, results clamped at 255.
  ClrMatrix m;
  ASSERT_EQ(0, clr_BuildAdjustMatrix(&m, 250, 0, 0));
  EXPECT_EQ(50 * 65536, m.offset[1]);
  const BYTE px[6] = {0, 100, 230, 0, 0, 0};
  BYTE adjusted[6];
  clr_ApplyAdjustMatrix(&m, px, adjusted, 2);
  EXPECT_NEAR(50, adjusted[0], 1);
  EXPECT_NEAR(150, adjusted[1], 1);
  EXPECT_EQ(255, adjusted[2]);
  EXPECT_NEAR(50, adjusted[5], 1);
}

}  // namespace
