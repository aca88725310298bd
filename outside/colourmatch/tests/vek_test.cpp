// The colour-matching stand-in through its exports, as the graphics driver
// calls them: a set of images seen first, then each one matched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/winload.h"

namespace {

using LoadFn = uint32_t (*)(const char16_t*);
using FreeFn = void (*)(uint32_t);
using BeginFn = int32_t (*)(uint32_t, uint8_t, void*);
using ParamFn = int32_t (*)(uint32_t, const uint8_t*, uint32_t, uint32_t);
using EndFn = int32_t (*)(uint32_t, const uint8_t*, void*);
using ConvertFn = int32_t (*)(uint32_t, const uint8_t*, uint8_t*, uint32_t, uint32_t);
using DeleteFn = void (*)(uint32_t, const uint8_t*, void*);

// Fixture that loads the library and looks up each export by name as its members are initialised.
// They run in declaration order, so m has to stay first. SetUp then checks the handle and every
// pointer before a test body calls through one.
struct Vek : ::testing::Test {
  HMODULE m = LoadLibraryA("tavocms.dll");
  LoadFn load = tavo_proc<LoadFn>(m, "VEK_LoadVEK32");
  FreeFn free = tavo_proc<FreeFn>(m, "VEK_FreeVEK32");
  BeginFn begin = tavo_proc<BeginFn>(m, "VEK_CreateParam_Begin32");
  ParamFn param = tavo_proc<ParamFn>(m, "VEK_CreateParam32");
  EndFn end = tavo_proc<EndFn>(m, "VEK_CreateParam_End32");
  ConvertFn convert = tavo_proc<ConvertFn>(m, "VEK_ColorConvert32");
  DeleteFn remove = tavo_proc<DeleteFn>(m, "VEK_DeleteParam32");
  // Begin and End copy a record of five 32-bit values (20 bytes) into this buffer, so it must
  // never be smaller than that.
  uint8_t params[256] = {};
  void SetUp() override {
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(load && free && begin && param && end && convert && remove);
  }
  void TearDown() override { FreeLibrary(m); }
};

TEST_F(Vek, ASetIsSeenThenMatched) {
  // No data file: the built-in device profile.
  const uint32_t h = load(u"C:\\nowhere\\tavocms.dat");
  ASSERT_NE(h, 0u);
  // Blue, green, red bytes: white, mid gray, red, blue.
  const std::vector<uint8_t> band = {255, 255, 255, 128, 128, 128, 0, 0, 255, 255, 0, 0};
  // Mode 1 falls to the perceptual intent, the one the transform was built with at load, so End
  // can reuse it.
  ASSERT_EQ(begin(h, 1, params), 0);
  EXPECT_NE(begin(h, 1, params), 0) << "one set at a time";
  ASSERT_EQ(param(h, band.data(), 2, 1), 0);
  // Six bytes are two pixels of three. The first image adds one non-white pixel and this one two,
  // so End sees 3 and answers 0.
  ASSERT_EQ(param(h, band.data() + 6, 2, 1), 0);
  ASSERT_EQ(end(h, band.data() + 6, params), 0) << "colours to match";
  std::vector<uint8_t> out(band.size());
  ASSERT_EQ(convert(h, band.data(), out.data(), 4, 1), 0);
  remove(h, band.data() + 6, params);
  EXPECT_EQ(out[0] + out[1] + out[2], 3 * 255) << "white stays white";
  EXPECT_LE(std::abs(out[3] - out[4]) + std::abs(out[4] - out[5]), 2) << "gray stays neutral";
  // 128 in sRGB is about 0.216 in linear light, and 0.216 to the power 1/1.8 is about 0.43, which
  // gives roughly 109.
  EXPECT_LT(out[3], 120) << "the device's gamma 1.8 gives the same gray a lower value";
  // Pixels are B, G, R, so byte 8 is the red of the third pixel and byte 9 the blue of the fourth.
  EXPECT_GT(out[8], 200);
  EXPECT_LT(out[7], 100) << "red stays red";
  EXPECT_GT(out[9], 200);
  EXPECT_LT(out[11], 100) << "blue stays blue";
  // A set of nothing but white is left as it is.
  ASSERT_EQ(begin(h, 2, params), 0);
  // One pixel wide, so only the white one is counted and End answers 1.
  ASSERT_EQ(param(h, band.data(), 1, 1), 0);
  EXPECT_EQ(end(h, band.data(), params), 1);
  remove(h, band.data(), params);
  free(h);
}

TEST_F(Vek, CallsOutOfOrderOrWithoutAHandleFail) {
  const uint8_t px[3] = {1, 2, 3};
  uint8_t out[3];
  // Handles are numbered from 1, and 0 is what a failed load returns.
  EXPECT_NE(convert(0, px, out, 1, 1), 0);
  EXPECT_NE(begin(12345, 1, params), 0);
  const uint32_t h = load(nullptr);
  ASSERT_NE(h, 0u);
  EXPECT_NE(param(h, px, 1, 1), 0) << "outside a set";
  EXPECT_NE(end(h, px, params), 0);
  EXPECT_NE(begin(h, 1, nullptr), 0) << "no parameter record";
  free(h);
  // Handle numbers only count up, so a freed one is not found again.
  EXPECT_NE(convert(h, px, out, 1, 1), 0) << "freed";
}

}  // namespace
