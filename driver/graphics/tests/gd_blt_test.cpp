// Blts through the driver's entry points to the recording stand-in: what
// each ROP4 becomes, the clip they leave in the library, images and masks
// from bitmaps, and brushes realised and applied.
#include <cstring>
#include <vector>

#include "driver/graphics/gd_Draw.h"
#include "driver/graphics/tests/gd_draw_fixture.h"
#include "platform/winerror.h"

namespace {

using gd_test::Bitmap;
using Lines = std::vector<std::string>;

struct Blt : gd_test::DrawTest {
  BOOL Fill(DWORD rop4, RECTL r, CLIPOBJ* clip = nullptr, BRUSHOBJ* brush = nullptr, SURFOBJ* mask = nullptr) {
    POINTL zero = {0, 0};
    return DrvBitBlt(so, nullptr, mask, clip, nullptr, &r, nullptr, mask ? &zero : nullptr, brush, nullptr, rop4);
  }
};

TEST_F(Blt, RopRoutes) {
  BRUSHOBJ red{};
  red.iSolidColor = 0xFF0000;  // the device's palette holds blue in the low byte (PAL_BGR)
  std::vector<BYTE> maskBits;
  SURFOBJ mask = Bitmap(BMF_1BPP, 8, 8, &maskBits);
  const RECTL r = {10, 20, 30, 40};
  struct Case {
    DWORD rop4;
    BRUSHOBJ* brush;
    SURFOBJ* mask;
    BOOL result;
    bool fallback;
    Lines calls;
  };
  const Case cases[] = {
      {0xAAAA, nullptr, nullptr, TRUE, false, {}},
      {0x5555, nullptr, nullptr, TRUE, false, {"ZB_SetRopMode 1 6", "ZB_DrawRectangle 10 20 30 40 1"}},
      {0x0000, nullptr, nullptr, TRUE, false, {"ZB_SetSolidColor 2 4 0 0 0", "ZB_SetRopMode 1 13",
                                               "ZB_DrawRectangle 10 20 30 40 1"}},
      {0xF0F0, &red, nullptr, TRUE, false, {"ZB_SetSolidColor 2 4 255 0 0", "ZB_DrawRectangle 10 20 30 40 1"}},
      // Foreground ROP2 13 as for 0xF0F0: nothing changed but the rectangle.
      {0xAAF0, &red, nullptr, TRUE, false, {"ZB_DrawRectangle 10 20 30 40 1"}},
      // The engine draws it: the empty mask keeps the destination, which it
      // reads from the device as white and writes back as an image.
      {0xAAF0, &red, &mask, TRUE, true,
       {"ZB_SetRopMode 2 204", "ZB_DrawImage 10 20 20x20 scale=1,1 mask=0 space=4 depth=8 palette=0 bytes=1200 first=255,255,255"}},
      // The engine needs the source that the ROP4 reads.
      {0xB8CC, &red, nullptr, FALSE, true, {}},
      // Without a mask the foreground (0xAA) keeps the destination: nothing to draw.
      {0xCCAA, &red, nullptr, TRUE, true, {}},
  };
  for (const Case& c : cases) {
    const LONG before = tavo_sim_EngFallbackCalls();
    EXPECT_EQ(Fill(c.rop4, r, nullptr, c.brush, c.mask), c.result) << std::hex << c.rop4;
    EXPECT_EQ(tavo_sim_EngFallbackCalls() - before, c.fallback ? 1 : 0) << std::hex << c.rop4;
    EXPECT_EQ(Calls(), c.calls) << std::hex << c.rop4;
  }
  // The engine's fallback in mode 3 too.
  RECTL d = r, s = {0, 0, 4, 4};
  const LONG before = tavo_sim_EngFallbackCalls();
  EXPECT_FALSE(DrvStretchBltROP(so, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr, 0, &red,
                                0xB8CC));
  EXPECT_EQ(tavo_sim_EngFallbackCalls() - before, 1);
  EXPECT_EQ(rop_MixToRop4(0x0B0D), 0xAAF0u);
  EXPECT_EQ(rop_Rop4ToRop2(0xFF00), 0x1001u);
  EXPECT_EQ(rop_Rop4ToRop2(0xCC66), 0x0D0Du) << "bytes outside the table read as copy";
}

// A ROP4 whose halves differ comes back from the engine drawn: under the
// mask's ones the source (0xCC), under its zeros the destination where the
// source is white and the pattern where it is black (0xB8). The
// destination of a device surface reads white.
TEST_F(Blt, TheEngineDrawsMixedRopsOnTheDevice) {
  auto lastImage = tavo_proc<ZBREC_LastImageFn>(rec, "ZBREC_LastImage");
  ASSERT_NE(lastImage, nullptr);
  BRUSHOBJ red{};
  red.iSolidColor = 0xFF0000;
  std::vector<BYTE> srcBits, maskBits;
  SURFOBJ src = Bitmap(BMF_24BPP, 4, 1, &srcBits);
  for (int x : {0, 2}) srcBits[3 * x] = srcBits[3 * x + 1] = srcBits[3 * x + 2] = 0xFF;  // white, black, white, black
  SURFOBJ mask = Bitmap(BMF_1BPP, 4, 1, &maskBits);
  maskBits[0] = 0xC0;  // 1 1 0 0
  RECTL r = {100, 100, 104, 101};
  POINTL zero = {0, 0};
  const LONG before = tavo_sim_EngFallbackCalls();
  ASSERT_TRUE(DrvBitBlt(so, &src, &mask, nullptr, nullptr, &r, &zero, &zero, &red, nullptr, 0xB8CC));
  EXPECT_EQ(tavo_sim_EngFallbackCalls() - before, 1);
  const Lines calls = Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().substr(0, 27), "ZB_DrawImage 100 100 4x1 sc");
  std::vector<BYTE> pixels(12);
  ASSERT_EQ(lastImage(pixels.data(), 12), 12);
  EXPECT_EQ(pixels, (std::vector<BYTE>{255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 255}));

  // StretchBltROP samples the source and its mask at the nearest pixel:
  // two black source pixels under the mask bits 1 0, over four.
  SURFOBJ small = Bitmap(BMF_24BPP, 2, 1, &srcBits);
  SURFOBJ smallMask = Bitmap(BMF_1BPP, 2, 1, &maskBits);
  maskBits[0] = 0x80;
  RECTL d = {200, 100, 204, 101}, s2 = {0, 0, 2, 1};
  ASSERT_TRUE(DrvStretchBltROP(so, &small, &smallMask, nullptr, nullptr, nullptr, nullptr, &d, &s2, &zero, 0, &red,
                               0xB8CC));
  ASSERT_EQ(lastImage(pixels.data(), 12), 12);
  EXPECT_EQ(pixels, (std::vector<BYTE>{0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 255})) << "black copied, then the pattern";
  Calls();
}

TEST_F(Blt, ClipOfFills) {
  CLIPOBJ clip{};
  clip.iDComplexity = DC_RECT;
  clip.rclBounds = {0, 0, 15, 15};
  ASSERT_TRUE(Fill(0x0000, {10, 10, 20, 20}, &clip));
  EXPECT_EQ(Calls().back(), "ZB_DrawRectangle 10 10 15 15 1") << "the cut rectangle, no clip command";
  // A clip holding the rectangle removes none (there is none set).
  clip.rclBounds = {0, 0, 100, 100};
  ASSERT_TRUE(Fill(0x0000, {10, 10, 20, 20}, &clip));
  EXPECT_EQ(Calls(), (Lines{"ZB_DrawRectangle 10 10 20 20 1"}));
  // A pattern of a blt with a source size of its own keeps the clip: an
  // image's clip rectangle, then a smaller one inside it without reset.
  std::vector<BYTE> bits;
  SURFOBJ src = Bitmap(BMF_24BPP, 4, 4, &bits);
  RECTL big = {0, 0, 50, 50};
  RECTL srcRect = {0, 0, 4, 4};
  clip.rclBounds = {5, 5, 40, 40};
  ASSERT_TRUE(DrvStretchBlt(so, &src, nullptr, &clip, nullptr, nullptr, nullptr, &big, &srcRect, nullptr, 0));
  clip.rclBounds = {6, 6, 30, 30};
  ASSERT_TRUE(DrvStretchBlt(so, &src, nullptr, &clip, nullptr, nullptr, nullptr, &big, &srcRect, nullptr, 0));
  clip.rclBounds = {0, 0, 45, 45};
  ASSERT_TRUE(DrvStretchBlt(so, &src, nullptr, &clip, nullptr, nullptr, nullptr, &big, &srcRect, nullptr, 0));
  Lines clips;
  for (const std::string& l : Calls())
    if (l.rfind("ZB_SetRectangleClip", 0) == 0 || l == "ZB_InitClip") clips.push_back(l);
  EXPECT_EQ(clips, (Lines{"ZB_SetRectangleClip 1 5 5 40 40", "ZB_SetRectangleClip 1 6 6 30 30", "ZB_InitClip",
                          "ZB_SetRectangleClip 1 0 0 45 45"}));
  // A clip that holds the object takes the library's clip away.
  ASSERT_TRUE(Fill(0xFFFF, {1, 1, 2, 2}, &clip));
  EXPECT_EQ(Calls().front(), "ZB_InitClip");
}

TEST_F(Blt, BlackAndWhiteSourceBecomesAMaskInTheBrushColour) {
  std::vector<BYTE> bits;
  SURFOBJ src = Bitmap(BMF_1BPP, 16, 2, &bits);
  bits[0] = 0xF0;
  ULONG table[2] = {0x000000, 0xFFFFFF};
  XLATEOBJ x{};
  x.flXlate = XO_TABLE;
  x.cEntries = 2;
  x.pulXlate = table;
  BRUSHOBJ red{};
  red.iSolidColor = 0xFF0000;
  RECTL r = {100, 100, 116, 102};
  POINTL at = {0, 0};
  ASSERT_TRUE(DrvBitBlt(so, &src, nullptr, nullptr, &x, &r, &at, nullptr, &red, nullptr, 0xB8B8));
  Lines calls = Calls();
  EXPECT_EQ(calls.back(), "ZB_DrawImageMask 100 100 16x2 scale=1,1 polarity=1 bytes=4");
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ZB_SetSolidColor 2 4 255 0 0"), calls.end());
  table[0] = 0xFFFFFF, table[1] = 0;
  ASSERT_TRUE(DrvBitBlt(so, &src, nullptr, nullptr, &x, &r, &at, nullptr, &red, nullptr, 0xB8B8));
  EXPECT_EQ(Calls().back(), "ZB_DrawImageMask 100 100 16x2 scale=1,1 polarity=0 bytes=4");
  // A gray entry makes it an image with its palette.
  table[0] = 0x808080;
  ASSERT_TRUE(DrvBitBlt(so, &src, nullptr, nullptr, &x, &r, &at, nullptr, &red, nullptr, 0xB8B8));
  EXPECT_EQ(Calls().back(), "ZB_DrawImage 100 100 16x2 scale=1,1 mask=0 space=11 depth=1 palette=2 bytes=4 first=240,0,0");
}

TEST_F(Blt, ImagesFromBitmaps) {
  std::vector<BYTE> bits;
  SURFOBJ src = Bitmap(BMF_24BPP, 100, 50, &bits);
  // A translation between red-first and blue-first pixels swaps their
  // first and third bytes.
  bits[0] = 0x11, bits[1] = 0x22, bits[2] = 0x33;
  XLATEOBJ swap{};
  swap.iSrcType = PAL_RGB;
  swap.iDstType = PAL_BGR;
  RECTL r = {0, 0, 80, 40};
  POINTL at = {-10, -5};
  ASSERT_TRUE(DrvBitBlt(so, &src, nullptr, nullptr, &swap, &r, &at, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_EQ(Calls().back(), "ZB_DrawImage 0 0 70x35 scale=0.875,0.875 mask=0 space=4 depth=8 palette=0 bytes=7350 first=51,34,17")
      << "the source from (0, 0), smaller by the cut, spread over the whole rectangle";
  // A mirrored destination mirrors the image.
  RECTL mirrored = {80, 0, 0, 20};
  RECTL srcRect = {0, 0, 40, 20};
  ASSERT_TRUE(DrvStretchBlt(so, &src, nullptr, nullptr, &swap, nullptr, nullptr, &mirrored, &srcRect, nullptr, 0));
  EXPECT_EQ(Calls().back(), "ZB_DrawImage 80 0 40x20 scale=-0.5,1 mask=0 space=4 depth=8 palette=0 bytes=2400 first=51,34,17");
  // No translation is only good for 24-bit sources.
  std::vector<BYTE> bits8;
  SURFOBJ src8 = Bitmap(BMF_8BPP, 4, 4, &bits8);
  RECTL small = {0, 0, 4, 4};
  EXPECT_FALSE(DrvBitBlt(so, &src8, nullptr, nullptr, nullptr, &small, &at, nullptr, nullptr, nullptr, 0xCCCC));
  // CopyBits from a device surface erases, which the engine cannot on the
  // device: it fails.
  EXPECT_FALSE(DrvCopyBits(so, so, nullptr, nullptr, &small, nullptr));
  SetLastError(0);
  EXPECT_FALSE(DrvCopyBits(so, nullptr, nullptr, nullptr, &small, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Blt, MaskedCopyGoesAsAMaskedSourceCopy) {
  std::vector<BYTE> bits, maskBits;
  SURFOBJ src = Bitmap(BMF_24BPP, 8, 8, &bits);
  SURFOBJ mask = Bitmap(BMF_1BPP, 16, 8, &maskBits);
  RECTL r = {0, 0, 8, 8};
  POINTL at = {0, 0}, maskAt = {3, 0};
  ASSERT_TRUE(DrvBitBlt(so, &src, &mask, nullptr, nullptr, &r, &at, &maskAt, nullptr, nullptr, 0xCCAA));
  const Lines calls = Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ZB_SetRopMode 2 204"), calls.end());
  EXPECT_EQ(calls.back().substr(0, 40), "ZB_DrawImage 0 0 8x8 scale=1,1 mask=1 sp");
}

TEST(BitmapRows, RealignedTranslatedAndMono) {
  std::vector<BYTE> bits;
  SURFOBJ one = Bitmap(BMF_1BPP, 16, 1, &bits);
  bits[0] = 0x1F, bits[1] = 0xA0;
  DWORD size = 0;
  std::unique_ptr<BYTE[]> rows(bmp_CopyRows(&one, 8, 1, {3, 0}, nullptr, 0, &size));
  ASSERT_TRUE(rows);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(rows[0], 0xFD) << "shifted by 3 bits";
  // 32 bpp with the identity drops the fourth byte; a white pixel is a set
  // mask bit.
  std::vector<BYTE> b32;
  SURFOBJ s32 = Bitmap(BMF_32BPP, 2, 1, &b32);
  const BYTE px[8] = {1, 2, 3, 9, 0xFF, 0xFF, 0xFF, 0};
  std::memcpy(b32.data(), px, 8);
  XLATEOBJ id{};
  id.flXlate = XO_TRIVIAL;
  rows.reset(bmp_CopyRows(&s32, 2, 1, {0, 0}, &id, 0, &size));
  ASSERT_TRUE(rows);
  EXPECT_EQ(std::vector<BYTE>(rows.get(), rows.get() + size), (std::vector<BYTE>{1, 2, 3, 0xFF, 0xFF, 0xFF}));
  rows.reset(bmp_CopyRows(&s32, 2, 1, {0, 0}, &id, 1, &size));
  ASSERT_TRUE(rows);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(rows[0], 0x40);
  EXPECT_EQ(bmp_CopyRows(&s32, 3, 1, {0, 0}, &id, 0, &size), nullptr) << "outside the bitmap";
}

TEST_F(Blt, BrushesRealisedAndApplied) {
  ULONG palette[2] = {0x00FF00, 0x0000FF};  // green background, blue foreground
  XLATEOBJ x{};
  x.flXlate = XO_TABLE;
  x.cEntries = 2;
  x.pulXlate = palette;
  std::vector<BYTE> none;
  SURFOBJ dummy = Bitmap(BMF_1BPP, 8, 8, &none);
  BRUSHOBJ hatch{};
  hatch.iSolidColor = 0xFFFFFFFFu;
  tavo_sim_EngBrushSource(&hatch, &DrvRealizeBrush, so, &dummy, nullptr, &x, HS_CROSS);
  // Mix with R2_NOP in the background: the background goes transparent
  // and unconverted (the library's transparency 1; opaque is 2).
  ASSERT_TRUE(Fill(0xAAF0, {0, 0, 8, 8}, nullptr, &hatch));
  Lines calls = Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ZB_SetHatchPattern 2 hatch=6 fg=0,0,255 bg=0,255,0 t=1"),
            calls.end());
  // An opaque hatch.
  ASSERT_TRUE(Fill(0xF0F0, {0, 0, 8, 8}, nullptr, &hatch));
  calls = Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ZB_SetHatchPattern 2 hatch=6 fg=0,0,255 bg=0,255,0 t=2"),
            calls.end());
  tavo_sim_EngBrushRelease(&hatch);

  // A 24-bit pattern: rows of 3-byte pixels padded to 4 bytes, sent packed.
  std::vector<BYTE> pbits;
  SURFOBJ pat = Bitmap(BMF_24BPP, 3, 2, &pbits);
  BRUSHOBJ p24{};
  p24.iSolidColor = 0xFFFFFFFFu;
  XLATEOBJ id{};
  id.flXlate = XO_TRIVIAL;
  tavo_sim_EngBrushSource(&p24, &DrvRealizeBrush, so, &pat, nullptr, &id, HS_DDI_MAX);
  ASSERT_TRUE(Fill(0xF0F0, {0, 0, 8, 8}, nullptr, &p24));
  ASSERT_NE(p24.pvRbrush, nullptr);
  const auto* rb = static_cast<const DrvRealBrush*>(p24.pvRbrush);
  EXPECT_EQ(rb->format, 5u);
  EXPECT_EQ(rb->paletteOffset, sizeof(DrvRealBrush) + 2 * 12);
  EXPECT_EQ(rb->flags & BMF_TOPDOWN, static_cast<DWORD>(BMF_TOPDOWN));
  calls = Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ZB_SetRasterPattern 2 4 3x2 18"), calls.end());
  tavo_sim_EngBrushRelease(&p24);

  // A pattern wider than 16 signed bits cannot be applied.
  std::vector<BYTE> wide;
  SURFOBJ widePat = Bitmap(BMF_1BPP, 40000, 1, &wide);
  BRUSHOBJ pw{};
  pw.iSolidColor = 0xFFFFFFFFu;
  tavo_sim_EngBrushSource(&pw, &DrvRealizeBrush, so, &widePat, nullptr, &x, HS_DDI_MAX);
  EXPECT_FALSE(Fill(0xF0F0, {0, 0, 8, 8}, nullptr, &pw));
  tavo_sim_EngBrushRelease(&pw);
  // A one-bit pattern becomes a mask pattern over its background.
  std::vector<BYTE> mb;
  SURFOBJ monoPat = Bitmap(BMF_1BPP, 8, 8, &mb);
  BRUSHOBJ pm{};
  pm.iSolidColor = 0xFFFFFFFFu;
  tavo_sim_EngBrushSource(&pm, &DrvRealizeBrush, so, &monoPat, nullptr, &x, HS_DDI_MAX);
  ASSERT_TRUE(Fill(0xF0F0, {0, 0, 8, 8}, nullptr, &pm));
  calls = Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ZB_SetMaskPattern 2 8x8 fg=0,255,0 bg=0,0,255 t=2"), calls.end());
  tavo_sim_EngBrushRelease(&pm);
  // A brush without a realisation fails.
  BRUSHOBJ bare{};
  bare.iSolidColor = 0xFFFFFFFFu;
  EXPECT_FALSE(Fill(0xF0F0, {0, 0, 8, 8}, nullptr, &bare));
}

}  // namespace
