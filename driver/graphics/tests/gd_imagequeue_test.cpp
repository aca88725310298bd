// Images through the colour context to the recording stand-in: bands of a
// run held in the queue and matched by the colour-matching library as one
// set, white point and gamma on fills and images, and a profile that
// cannot be read.
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "driver/common/dm_SettingsAccess.h"
#include "driver/graphics/gd_Classify.h"
#include "driver/graphics/gd_ColourContext.h"
#include "driver/graphics/gd_Draw.h"
#include "driver/graphics/gd_ImageQueue.h"
#include "driver/graphics/tests/gd_draw_fixture.h"
#include "platform/tavo_sim.h"
#include "platform/tavo_sim_info.h"
#include "platform/winfile.h"
#include "platform/wininfo.h"

namespace {

using gd_test::Bitmap;
using Lines = std::vector<std::string>;

int countOf(const Lines& lines, const std::string& prefix) {
  return static_cast<int>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// The index of the first line starting with prefix, or -1.
int indexOf(const Lines& lines, const std::string& prefix) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
  return -1;
}

// The colour-matching library's answer for one pixel (B, G, R), asked
// directly as the driver asks it.
std::string Matched(BYTE b, BYTE g, BYTE r) {
  HMODULE m = LoadLibraryA("tavocms.dll");
  auto load = tavo_proc<VEK_LoadFn>(m, "VEK_LoadVEK32");
  auto begin = tavo_proc<VEK_BeginFn>(m, "VEK_CreateParam_Begin32");
  auto param = tavo_proc<VEK_ParamFn>(m, "VEK_CreateParam32");
  auto end = tavo_proc<VEK_EndFn>(m, "VEK_CreateParam_End32");
  auto convert = tavo_proc<VEK_ConvertFn>(m, "VEK_ColorConvert32");
  auto remove = tavo_proc<VEK_DeleteFn>(m, "VEK_DeleteParam32");
  auto release = tavo_proc<VEK_FreeFn>(m, "VEK_FreeVEK32");
  const BYTE in[3] = {b, g, r};
  BYTE out[3] = {};
  BYTE params[CLR_VEK_PARAMS_SIZE];
  const DWORD h = load(nullptr);
  begin(h, 1, params);
  param(h, in, 1, 1);
  end(h, in, params);
  convert(h, in, out, 1, 1);
  remove(h, in, params);
  release(h);
  FreeLibrary(m);
  return std::to_string(out[0]) + "," + std::to_string(out[1]) + "," + std::to_string(out[2]);
}

struct ImageQueue : gd_test::DrawTest {
  DrvPDEV* P() { return reinterpret_cast<DrvPDEV*>(pdev); }
  // The settings, then the colour context made again from them.
  INT Use(std::vector<std::pair<WORD, LONG>> settings) {
    for (const auto& [id, value] : settings) {
      WORD type = 0;
      INT size = 0;
      DmValueSlot current = 0;
      EXPECT_EQ(dm_GetValue(id, &P()->settings, P()->deviceSettings, &type, &size, &current), DM_ST_OK) << id;
      EXPECT_TRUE(item_SetValue(id, &P()->settings, P()->deviceSettings, size, type, &value)) << id;
    }
    return clr_Setup(P());
  }
  // A 24-bit band of one colour drawn as a plain copy at (0, y).
  BOOL Band(LONG width, LONG height, LONG y, CLIPOBJ* clip = nullptr) {
    SURFOBJ src = Bitmap(BMF_24BPP, width, height, &bits);
    for (LONG row = 0; row < height; ++row)
      for (LONG x = 0; x < width; ++x) {
        BYTE* p = bits.data() + row * src.lDelta + 3 * x;
        p[0] = 40, p[1] = 160, p[2] = 220;
      }
    RECTL r = {0, y, width, y + height};
    POINTL at = {0, 0};
    return DrvBitBlt(so, &src, nullptr, clip, nullptr, &r, &at, nullptr, nullptr, nullptr, 0xCCCC);
  }
  BOOL Flush() {
    RECTL r = {0, 0, 1, 1};
    return DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0xAAAA);
  }
  std::vector<BYTE> bits;
};

TEST_F(ImageQueue, BandsOfARunWaitAndArriveMatched) {
  ASSERT_EQ(Use({{291, 1}}), 0);
  // 24-bpp bands under SRCCOPY stay queued until the run ends.
  for (LONG y = 0; y < 24; y += 8) ASSERT_TRUE(Band(100, 8, y));
  EXPECT_EQ(countOf(Calls(), "ZB_DrawImage"), 0);
  ASSERT_TRUE(Flush()) << "0xAAAA only flushes";
  const Lines drawn = Calls();
  const std::string converted = Matched(40, 160, 220);
  ASSERT_NE(converted, "40,160,220") << "the library changes this colour";
  EXPECT_EQ(countOf(drawn, "ZB_DrawImage 0 0 100x8 scale=1,1 mask=0 space=4 depth=8 palette=0 bytes=2400 first=" +
                               converted), 1);
  EXPECT_EQ(countOf(drawn, "ZB_DrawImage 0 16 100x8"), 1);
  EXPECT_EQ(countOf(drawn, "ZB_DrawImage"), 3);
  EXPECT_EQ(indexOf(drawn, "ZB_SetRopMode 2 204") < indexOf(drawn, "ZB_DrawImage"), true);

  // The same height with another width goes on with the run; a band of
  // another width and height starts a new one, and the old run is drawn.
  ASSERT_TRUE(Band(100, 8, 100));
  ASSERT_TRUE(Band(60, 8, 108));
  EXPECT_EQ(countOf(Calls(), "ZB_DrawImage"), 0);
  ASSERT_TRUE(Band(30, 30, 200));
  EXPECT_EQ(countOf(Calls(), "ZB_DrawImage"), 2);
  // An 8-bpp image never enters the queue and ends the run.
  std::vector<BYTE> bits8;
  SURFOBJ src8 = Bitmap(BMF_8BPP, 4, 4, &bits8);
  ULONG table[256] = {0x0000FF};
  XLATEOBJ x{};
  x.flXlate = XO_TABLE;
  x.cEntries = 256;
  x.pulXlate = table;
  RECTL r = {300, 300, 304, 304};
  POINTL at = {0, 0};
  ASSERT_TRUE(DrvBitBlt(so, &src8, nullptr, nullptr, &x, &r, &at, nullptr, nullptr, nullptr, 0xCCCC));
  const Lines ended = Calls();
  ASSERT_EQ(countOf(ended, "ZB_DrawImage"), 2);
  EXPECT_LT(indexOf(ended, "ZB_DrawImage 0 200 30x30"), indexOf(ended, "ZB_DrawImage 300 300 4x4"));

  // Queued bands keep their clip; the page's end draws what is queued.
  CLIPOBJ clip{};
  clip.iDComplexity = DC_RECT;
  clip.rclBounds = {0, 400, 50, 450};
  ASSERT_TRUE(Band(100, 8, 404, &clip));
  ASSERT_TRUE(Band(100, 8, 412, &clip));
  EXPECT_EQ(countOf(Calls(), "ZB_SetRectangleClip"), 0) << "not yet";
  EXPECT_TRUE(DrvSendPage(so));
  const Lines page = Calls();
  EXPECT_LT(indexOf(page, "ZB_SetRectangleClip"), indexOf(page, "ZB_DrawImage 0 404"));
  EXPECT_LT(indexOf(page, "ZB_DrawImage 0 412"), indexOf(page, "ZB_ShowPage"));
  ASSERT_TRUE(DrvStartPage(so));
}

// Gray handling of fills: an object the classification found colour is
// not printed gray for a gray pixel of it; the stamp takes no step at all.
TEST_F(ImageQueue, TheGrayStepFollowsTheObjectsVerdictAndTheStampTakesNoStep) {
  ASSERT_EQ(Use({{1327, 1}}), 0);
  const BYTE gray[3] = {90, 90, 90};
  BYTE out[3] = {};
  P()->sheet.objectVerdict = CLR_VERDICT_NONE;
  ASSERT_EQ(clr_ConvertFill(P(), gray, out, 1), 2) << "not classified: the pixels tell";
  EXPECT_EQ(out[0], 255 - 90) << "gray as ink";
  P()->sheet.objectVerdict = CLR_VERDICT_COLOUR;
  EXPECT_EQ(clr_ConvertFill(P(), gray, out, 1), 1) << "a pixel of a colour object";
  P()->sheet.objectVerdict = CLR_VERDICT_GRAY;
  EXPECT_EQ(clr_ConvertFill(P(), gray, out, 1), 2);
  P()->layout.stampEveryPage = 1;
  P()->sheet.stampMode = 1;
  ASSERT_EQ(clr_ConvertFill(P(), gray, out, 1), 1) << "the stamp's colour as it was picked";
  EXPECT_EQ(out[0], 90);
  P()->sheet.stampMode = 0;
  P()->layout.stampEveryPage = 0;
}

TEST_F(ImageQueue, AFailedFlushFailsTheCallAndDropsTheBands) {
  ASSERT_EQ(Use({{291, 1}}), 0);
  auto fail = tavo_proc<ZBREC_FailFn>(rec, "ZBREC_Fail");
  ASSERT_TRUE(Band(100, 8, 0));
  ASSERT_TRUE(Band(100, 8, 8));
  fail("ZB_DrawImage");
  EXPECT_FALSE(Flush()) << "the images were not drawn";
  Calls();
  ASSERT_TRUE(Flush());
  EXPECT_EQ(countOf(Calls(), "ZB_DrawImage"), 0) << "they were freed";
  // A band that ends a run whose flush fails fails too.
  ASSERT_TRUE(Band(100, 8, 0));
  fail("ZB_DrawImage");
  EXPECT_FALSE(Band(30, 30, 100));
  // So does a fill after a failed flush, before anything is drawn.
  ASSERT_TRUE(Band(100, 8, 200));
  fail("ZB_DrawImage");
  RECTL r = {0, 0, 10, 10};
  Calls();
  EXPECT_FALSE(DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0x0000));
  EXPECT_EQ(countOf(Calls(), "ZB_DrawRectangle"), 0);
}

TEST_F(ImageQueue, NoMemoryForAnEntryDrawsTheBandAtOnce) {
  ASSERT_EQ(Use({{291, 1}}), 0);
  ASSERT_TRUE(Band(100, 8, 0));
  // The next allocation is the entry's.
  tavo_sim_FailAllocAfter(1);
  EXPECT_TRUE(Band(100, 8, 8));
  tavo_sim_FailAllocAfter(0);
  const Lines drawn = Calls();
  EXPECT_EQ(countOf(drawn, "ZB_DrawImage 0 0 100x8"), 1) << "the queue went first";
  EXPECT_EQ(countOf(drawn, "ZB_DrawImage 0 8 100x8"), 1);
  EXPECT_LT(indexOf(drawn, "ZB_DrawImage 0 0 100x8"), indexOf(drawn, "ZB_DrawImage 0 8 100x8"));
}

TEST_F(ImageQueue, QueuedBandsPrintGrayInColourModeGray) {
  ASSERT_EQ(Use({{291, 1}, {270, 1}}), 0);
  ASSERT_TRUE(Band(100, 8, 0));
  ASSERT_TRUE(Flush());
  EXPECT_EQ(countOf(Calls(), "ZB_DrawImage 0 0 100x8 scale=1,1 mask=0 space=3 depth=8 palette=0 bytes=800"), 1);
}

TEST_F(ImageQueue, WithoutTheLibraryImagesAreDrawnAtOnce) {
  // A library that loads but lacks an entry point is left out: the sample
  // database's stand-in has all seven, so turning the setting off shows the
  // same path.
  ASSERT_EQ(Use({{291, 0}}), 0);
  ASSERT_TRUE(Band(100, 8, 0));
  EXPECT_EQ(countOf(Calls(), "ZB_DrawImage 0 0 100x8 scale=1,1 mask=0 space=4 depth=8 palette=0 bytes=2400 "
                             "first=40,160,220"), 1);
}

TEST_F(ImageQueue, WhitePointAndGammaReachFillsAndImages) {
  // White point 9300 (index 2), gamma 2.2 (index 3).
  ASSERT_EQ(Use({{286, 1}, {287, 2}, {288, 3}}), 0);
  RECTL r = {0, 0, 10, 10};
  BRUSHOBJ white{}, gray{};
  white.iSolidColor = 0xFFFFFF;
  gray.iSolidColor = 0xC8C8C8;
  // Gray first: white is the colour the page's first fill left set.
  ASSERT_TRUE(DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &gray, nullptr, 0xF0F0));
  ASSERT_TRUE(DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &white, nullptr, 0xF0F0));
  const Lines fills = Calls();
  EXPECT_EQ(countOf(fills, "ZB_SetSolidColor 2 4 255 255 255"), 1) << "white stays white";
  int b = 0, g = 0, rr = 0;
  for (const std::string& l : fills)
    if (l.rfind("ZB_SetSolidColor 2 4", 0) == 0 && l != "ZB_SetSolidColor 2 4 255 255 255") {
      ASSERT_EQ(std::sscanf(l.c_str(), "ZB_SetSolidColor 2 4 %d %d %d", &rr, &g, &b), 3);
    }
  ASSERT_GT(b + g + rr, 0);
  EXPECT_GT(b, rr) << "a light gray turns blue at 9300 (the library takes red, green, blue)";
  // Images take the same transform.
  ASSERT_TRUE(Band(10, 1, 50));
  const Lines image = Calls();
  ASSERT_EQ(countOf(image, "ZB_DrawImage"), 1);
  EXPECT_EQ(countOf(image, "ZB_DrawImage 0 50 10x1 scale=1,1 mask=0 space=4 depth=8 palette=0 bytes=30 first=40,160,220"),
            0);
}

TEST_F(ImageQueue, AProfileThatCannotBeReadAsksTheUser) {
  const std::string dir = std::getenv("TAVO_TEST_TMP") ? std::getenv("TAVO_TEST_TMP") : "/tmp";
  const std::string host = dir + "/gd-bad-profile-" + std::to_string(getpid()) + ".icc";
  std::string bytes(132, '\0');
  bytes.replace(36, 4, "acsq");
  std::ofstream(host, std::ios::binary) << bytes;
  const std::u16string path = tavo::ToWindowsPath(host);
  WORD type = 0;
  INT size = 0;
  DmValueSlot current = 0;
  ASSERT_EQ(dm_GetValue(1832, &P()->settings, P()->deviceSettings, &type, &size, &current), DM_ST_OK);
  const char16_t* text = path.c_str();
  ASSERT_TRUE(item_SetValue(1832, &P()->settings, P()->deviceSettings, -1, type, &text));
  // A readable second profile for images.
  const std::string goodHost = dir + "/gd-good-profile-" + std::to_string(getpid()) + ".icc";
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsSetProfileVersion(srgb, 2.1);
  ASSERT_TRUE(cmsSaveProfileToFile(srgb, goodHost.c_str()));
  cmsCloseProfile(srgb);
  const std::u16string good = tavo::ToWindowsPath(goodHost);
  const char16_t* goodText = good.c_str();
  ASSERT_TRUE(item_SetValue(1833, &P()->settings, P()->deviceSettings, -1, type, &goodText));
  tavo_sim_ClearMessageBoxes();
  tavo_sim_QueueMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(Use({{286, 2}, {1303, 1}, {1304, 1}, {1305, 0}}), -3) << "Cancel fails the document start";
  ASSERT_EQ(tavo_sim_GetMessageBoxCount(), 1u) << "the second profile is not tried";
  TAVO_SIM_MESSAGEBOX box{};
  ASSERT_TRUE(tavo_sim_GetMessageBox(0, &box));
  EXPECT_EQ(std::u16string(box.text),
            u"The ICC profile " + path + u" cannot be used.\nPrinting continues without colour matching.")
      << "the resource file's string 1 with the failing profile's name";
  EXPECT_EQ(std::u16string(box.caption), u"警告");
  EXPECT_EQ(box.type, static_cast<UINT>(MB_ICONINFORMATION | MB_OKCANCEL)) << "string 17: left to right";
  // OK prints on without the profile.
  tavo_sim_QueueMessageBoxAnswer(IDOK);
  ASSERT_EQ(Use({}), 0);
  RECTL r = {0, 0, 10, 10};
  BRUSHOBJ gray{};
  gray.iSolidColor = 0x808080;
  Calls();
  ASSERT_TRUE(DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &gray, nullptr, 0xF0F0));
  EXPECT_EQ(countOf(Calls(), "ZB_SetSolidColor 2 4 128 128 128"), 1);
  ASSERT_TRUE(Band(10, 1, 50));
  EXPECT_EQ(countOf(Calls(), "ZB_DrawImage 0 50 10x1 scale=1,1 mask=0 space=4 depth=8 palette=0 bytes=30 "
                             "first=40,160,220"), 1)
      << "images have no profile either";
  EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 2u);
  tavo_sim_ClearMessageBoxes();
}

}  // namespace
