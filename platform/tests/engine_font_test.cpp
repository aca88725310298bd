// The engine's fonts and strings against the GDI text area they stand on:
// glyph paths and images of a realised font, its transform and metrics,
// string enumeration, glyph sets and resources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/tavo_sim_font.h"
#include "platform/winddi.h"
#include "platform/winerror.h"
#include "platform/wingdi_font.h"
#include "platform/winload.h"

namespace {

// A FIXED holds its fraction before its whole part, so {0, 1} is 1.0 and the matrix leaves the
// glyphs as they are.
const MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// A negative height asks for the em size and not the cell height, so Arial(100) has an em of 100
// pixels.
LOGFONTW Arial(LONG em) {
  LOGFONTW lf{};
  lf.lfHeight = -em;
  lf.lfWeight = FW_NORMAL;
  // The 12 bytes are five UTF-16 characters and their terminator; the rest of the name stays zero.
  std::memcpy(lf.lfFaceName, u"Arial", 12);
  return lf;
}

// Makes the same LOGFONTW into an engine font and a GDI font selected into a DC, so that each test
// can take its expected values from GDI. TearDown also demands that no text object, path or GDI
// object is left, so a test must delete each string it creates.
class EngineFont : public ::testing::Test {
 protected:
  void SetUp() override {
    const LOGFONTW lf = Arial(100);
    // The italic simulation must show in flFontType, but the glyphs are compared with an upright
    // GDI font, so the flag may not slant them.
    font_ = tavo_sim_EngCreateFont(&lf, FO_SIM_ITALIC, 600);
    ASSERT_NE(font_, nullptr);
    dc_ = CreateCompatibleDC(nullptr);
    gdiFont_ = CreateFontIndirectW(&lf);
    SelectObject(dc_, gdiFont_);
  }
  void TearDown() override {
    tavo_sim_EngDeleteFont(font_);
    // The DC goes first, because a font still selected into a DC is in use and should not be
    // deleted.
    DeleteDC(dc_);
    DeleteObject(gdiFont_);
    EXPECT_EQ(tavo_sim_EngLiveText(), 0);
    EXPECT_EQ(tavo_sim_EngLivePaths(), 0);
    EXPECT_EQ(tavo_sim_GdiObjectCount(), 0u);
  }
  FONTOBJ* font_ = nullptr;
  HDC dc_ = nullptr;
  HFONT gdiFont_ = nullptr;
};

TEST_F(EngineFont, GlyphPathsAreTheOutlineInDeviceSpace) {
  EXPECT_EQ(font_->flFontType, static_cast<FLONG>(FO_TYPE_TRUETYPE | FO_SIM_ITALIC));
  for (WCHAR c : {u'H', u'O'}) {
    SCOPED_TRACE(static_cast<char>(c));
    GLYPHMETRICS gm{};
    ASSERT_NE(GetGlyphOutlineW(dc_, c, GGO_METRICS, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    HGLYPH hg = c;
    GLYPHDATA* gd = nullptr;
    ASSERT_EQ(FONTOBJ_cGetGlyphs(font_, FO_PATHOBJ, 1, &hg, reinterpret_cast<PVOID*>(&gd)), 1u);
    ASSERT_NE(gd->gdf.ppo, nullptr);
    // Engine distances are 28.4 fixed point, 16 to the pixel, so the advance in pixels is
    // multiplied by 16.
    EXPECT_EQ(gd->fxD, gm.gmCellIncX * 16);
    RECTFX b;
    PATHOBJ_vGetBounds(gd->gdf.ppo, &b);
    // y down: the top of the ink is above the baseline, at -origin.y.
    EXPECT_NEAR(b.xLeft / 16.0, gm.gmptGlyphOrigin.x, 1.0);
    EXPECT_NEAR(b.yTop / 16.0, -gm.gmptGlyphOrigin.y, 1.0);
    EXPECT_NEAR(b.xRight / 16.0, gm.gmptGlyphOrigin.x + static_cast<LONG>(gm.gmBlackBoxX), 1.0);
    EXPECT_NEAR(b.yBottom / 16.0, -gm.gmptGlyphOrigin.y + static_cast<LONG>(gm.gmBlackBoxY), 1.0);
    // Every contour begins, ends closed; Bezier runs are whole curves.
    PATHOBJ_vEnumStart(gd->gdf.ppo);
    PATHDATA d;
    BOOL more;
    int begins = 0, closes = 0, curves = 0;
    // The last batch arrives together with FALSE and still holds points, so it is counted before
    // the loop condition is tested.
    do {
      more = PATHOBJ_bEnum(gd->gdf.ppo, &d);
      begins += (d.flags & PD_BEGINSUBPATH) != 0;
      closes += (d.flags & (PD_ENDSUBPATH | PD_CLOSEFIGURE)) == (PD_ENDSUBPATH | PD_CLOSEFIGURE);
      if (d.flags & PD_BEZIERS) {
        // Each curve takes three points, as its start is the end of what came before. A batch that
        // split a curve would break this.
        EXPECT_EQ(d.count % 3, 0u);
        curves += static_cast<int>(d.count / 3);
      }
    } while (more);
    // H is one contour of straight lines. O has an outer and an inner contour, both made of
    // curves.
    EXPECT_EQ(begins, c == u'H' ? 1 : 2);
    EXPECT_EQ(closes, begins);
    EXPECT_EQ(curves > 0, c == u'O');
  }
}

TEST_F(EngineFont, GlyphImagesAreGdisRowsPackedToBytes) {
  GLYPHMETRICS gm{};
  // The first call has no buffer and just returns the size needed; the second one fetches the
  // rows.
  const DWORD size = GetGlyphOutlineW(dc_, u'g', GGO_BITMAP, &gm, 0, nullptr, &kIdentity);
  ASSERT_NE(size, GDI_ERROR);
  std::vector<BYTE> rows(size);
  ASSERT_NE(GetGlyphOutlineW(dc_, u'g', GGO_BITMAP, &gm, size, rows.data(), &kIdentity), GDI_ERROR);
  HGLYPH hg = u'g';
  GLYPHDATA* gd = nullptr;
  ASSERT_EQ(FONTOBJ_cGetGlyphs(font_, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)), 1u);
  const GLYPHBITS* gb = gd->gdf.pgb;
  ASSERT_EQ(gb->sizlBitmap.cx, static_cast<LONG>(gm.gmBlackBoxX));
  ASSERT_EQ(gb->sizlBitmap.cy, static_cast<LONG>(gm.gmBlackBoxY));
  EXPECT_EQ(gb->ptlOrigin.x, gm.gmptGlyphOrigin.x);
  EXPECT_EQ(gb->ptlOrigin.y, -gm.gmptGlyphOrigin.y) << "below the baseline is positive";
  // The engine packs rows to whole bytes, while GDI pads them to 4 bytes. A glyph 45 pixels wide
  // takes 6 bytes a row here and 8 in GDI's image, so the rows are compared one by one without the
  // padding.
  const LONG rowBytes = (gb->sizlBitmap.cx + 7) / 8, stride = (gb->sizlBitmap.cx + 31) / 32 * 4;
  for (LONG y = 0; y < gb->sizlBitmap.cy; ++y)
    ASSERT_EQ(std::memcmp(gb->aj + y * rowBytes, &rows[static_cast<size_t>(y * stride)], rowBytes), 0) << y;
  // A space has no ink: one blank pixel.
  hg = u' ';
  ASSERT_EQ(FONTOBJ_cGetGlyphs(font_, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)), 1u);
  EXPECT_EQ(gd->gdf.pgb->sizlBitmap.cx, 1);
  EXPECT_EQ(gd->gdf.pgb->aj[0], 0);
  EXPECT_EQ(FONTOBJ_cGetGlyphs(font_, FO_GLYPHBITS, 2, &hg, reinterpret_cast<PVOID*>(&gd)), 0u) << "one at a time";
  // A FONTOBJ that was not made by the engine is refused with 0 glyphs.
  FONTOBJ stranger{};
  EXPECT_EQ(FONTOBJ_cGetGlyphs(&stranger, FO_PATHOBJ, 1, &hg, reinterpret_cast<PVOID*>(&gd)), 0u);
}

TEST_F(EngineFont, MetricsInDesignUnitsAndTheirTransform) {
  const IFIMETRICS* ifi = FONTOBJ_pifi(font_);
  ASSERT_NE(ifi, nullptr);
  EXPECT_EQ(ifi->fwdUnitsPerEm, 2048);
  const auto* base = reinterpret_cast<const BYTE*>(ifi);
  // The metrics hold names as byte offsets from the start of the structure, hence the byte
  // pointer. The face asked for as Arial is answered by Liberation Sans.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(base + ifi->dpwszFamilyName)), u"Liberation Sans");
  EXPECT_GT(ifi->fwdWinAscender, 1800);
  XFORMOBJ* xo = FONTOBJ_pxoGetXform(font_);
  ASSERT_NE(xo, nullptr);
  // One em is 2048 design units, and at 100 pixels in 28.4 that makes 100 * 16 = 1600. The inverse
  // transform below must lead back to 2048.
  POINTL em = {0, 2048}, out;
  ASSERT_TRUE(XFORMOBJ_bApplyXform(xo, XF_LTOFX, 1, &em, &out));
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.y, 1600) << "100 dots in 28.4";
  POINTL back;
  ASSERT_TRUE(XFORMOBJ_bApplyXform(xo, XF_INV_FXTOL, 1, &out, &back));
  EXPECT_EQ(back.y, 2048);
  // 9 is none of the transform modes, so the call must fail.
  EXPECT_FALSE(XFORMOBJ_bApplyXform(xo, 9, 1, &em, &out));
}

TEST_F(EngineFont, StringsComeWholeOrInBatches) {
  const std::u16string s = u"Hamburg";
  STROBJ* whole = tavo_sim_EngCreateString(font_, s.data(), 7, POINTL{100, 200}, SO_HORIZONTAL, 0, 0);
  // The last argument limits a batch to 3 glyphs. Such a string has no pgp array, and its
  // positions come through STROBJ_bEnum alone.
  STROBJ* batched = tavo_sim_EngCreateString(font_, s.data(), 7, POINTL{100, 200}, SO_HORIZONTAL, 0, 3);
  ASSERT_NE(whole, nullptr);
  ASSERT_NE(batched, nullptr);
  ASSERT_NE(whole->pgp, nullptr);
  EXPECT_EQ(batched->pgp, nullptr);
  SIZE extent;
  ASSERT_TRUE(GetTextExtentPoint32W(dc_, s.data(), 7, &extent));
  EXPECT_EQ(whole->rclBkGround.right - whole->rclBkGround.left, extent.cx);
  EXPECT_EQ(whole->pgp[0].ptl.x, 100);
  EXPECT_EQ(whole->pgp[0].ptl.y, 200);
  STROBJ_vEnumStart(batched);
  std::vector<ULONG> counts;
  std::vector<BOOL> mores;
  std::vector<GLYPHPOS> all;
  BOOL more;
  do {
    ULONG n = 0;
    GLYPHPOS* gp = nullptr;
    more = STROBJ_bEnum(batched, &n, &gp);
    counts.push_back(n);
    mores.push_back(more);
    // Each batch is appended, the last one too, so that the joined list can be compared with the
    // string that came whole.
    all.insert(all.end(), gp, gp + n);
  } while (more);
  // Seven glyphs in threes are 3, 3 and 1, and FALSE comes along with the last glyph, not after
  // it.
  EXPECT_EQ(counts, (std::vector<ULONG>{3, 3, 1}));
  EXPECT_EQ(mores, (std::vector<BOOL>{TRUE, TRUE, FALSE}));
  ASSERT_EQ(all.size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(all[i].hg, static_cast<HGLYPH>(s[i]));
    EXPECT_EQ(all[i].ptl.x, whole->pgp[i].ptl.x);
  }
  tavo_sim_EngDeleteString(whole);
  tavo_sim_EngDeleteString(batched);
  STROBJ* pitched = tavo_sim_EngCreateString(font_, s.data(), 7, POINTL{0, 0}, SO_HORIZONTAL, 50, 0);
  // With a fixed pitch of 50 the seventh glyph stands at 6 * 50 = 300, whatever the characters'
  // own widths.
  EXPECT_EQ(pitched->pgp[6].ptl.x, 300);
  tavo_sim_EngDeleteString(pitched);
}

// Everything a font hands out, as numbers: each glyph's data, path points
// and flags, image bytes, and a string's positions and box.
std::vector<LONG> handedOut(FONTOBJ* font) {
  std::vector<LONG> v;
  for (HGLYPH hg : {u'A', u'g', u' ', u'O'}) {
    GLYPHDATA* gd = nullptr;
    // An empty list means failure, which is why the caller checks that its first list is not empty
    // before comparing others with it.
    if (FONTOBJ_cGetGlyphs(font, FO_PATHOBJ, 1, &hg, reinterpret_cast<PVOID*>(&gd)) != 1) return {};
    v.insert(v.end(), {gd->fxD, gd->fxA, gd->fxAB, gd->rclInk.left, gd->rclInk.bottom});
    PATHOBJ_vEnumStart(gd->gdf.ppo);
    PATHDATA d;
    BOOL more;
    do {
      more = PATHOBJ_bEnum(gd->gdf.ppo, &d);
      v.push_back(static_cast<LONG>(d.flags));
      for (ULONG i = 0; i < d.count; ++i) v.insert(v.end(), {d.pptfx[i].x, d.pptfx[i].y});
    } while (more);
    // A glyph's data holds until the next call on the same FONTOBJ, so the path has been read to
    // its end before the image is requested.
    if (FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)) != 1) return {};
    const GLYPHBITS* gb = gd->gdf.pgb;
    v.insert(v.end(), {gb->ptlOrigin.x, gb->ptlOrigin.y, gb->sizlBitmap.cx, gb->sizlBitmap.cy});
    // Rows are packed to whole bytes: 10 pixels by 3 rows, for instance, are 2 * 3 = 6 bytes.
    const LONG bytes = (gb->sizlBitmap.cx + 7) / 8 * gb->sizlBitmap.cy;
    v.insert(v.end(), gb->aj, gb->aj + bytes);
  }
  const std::u16string s = u"Hamburg";
  STROBJ* str = tavo_sim_EngCreateString(font, s.data(), 7, POINTL{100, 200}, SO_HORIZONTAL, 0, 0);
  if (str == nullptr) return {};
  for (ULONG i = 0; i < str->cGlyphs; ++i) v.push_back(str->pgp[i].ptl.x);
  v.insert(v.end(), {str->rclBkGround.left, str->rclBkGround.top, str->rclBkGround.right, str->rclBkGround.bottom});
  tavo_sim_EngDeleteString(str);
  return v;
}

// A font made again finds GDI's realisation of it, while it is in use and
// after its last FONTOBJ is gone: the same iUniq (under which the driver's
// rendering library keeps glyphs) and the same glyphs. Another height, face
// style, simulation or resolution is another realisation; past the few kept
// unused ones the oldest is dropped and made anew, alike but for its iUniq.
TEST(EngineFontRealisation, AFontMadeAgainIsTheSameRealisation) {
  const LOGFONTW lf = Arial(77);
  FONTOBJ* a = tavo_sim_EngCreateFont(&lf, 0, 600);
  ASSERT_NE(a, nullptr);
  // Copied now, because a is deleted before the later fonts are compared with it.
  const ULONG uniq = a->iUniq;
  const std::vector<LONG> first = handedOut(a);
  ASSERT_FALSE(first.empty());
  FONTOBJ* b = tavo_sim_EngCreateFont(&lf, 0, 600);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(b->iUniq, uniq);
  EXPECT_EQ(handedOut(b), first);
  tavo_sim_EngDeleteFont(a);
  EXPECT_EQ(handedOut(b), first) << "the other FONTOBJ stays whole";
  tavo_sim_EngDeleteFont(b);
  LOGFONTW noisy = lf;
  // The lookup must compare the name up to its terminator. Comparing the whole array would take
  // this font for a different one.
  noisy.lfFaceName[20] = u'x';  // after the name's end
  FONTOBJ* c = tavo_sim_EngCreateFont(&noisy, 0, 600);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->iUniq, uniq);
  EXPECT_EQ(handedOut(c), first) << "kept after the last FONTOBJ went";
  tavo_sim_EngDeleteFont(c);

  LOGFONTW taller = Arial(78), italic = lf;
  italic.lfItalic = 1;
  // Each row differs from the first font in one respect alone, so a failure names the property
  // that the lookup ignored.
  const struct {
    const char* what;
    LOGFONTW lf;
    FLONG simulations;
    ULONG dpi;
  } others[] = {{"height", taller, 0, 600}, {"italic", italic, 0, 600}, {"simulated bold", lf, FO_SIM_BOLD, 600},
                {"resolution", lf, 0, 300}};
  for (const auto& o : others) {
    FONTOBJ* f = tavo_sim_EngCreateFont(&o.lf, o.simulations, o.dpi);
    ASSERT_NE(f, nullptr) << o.what;
    EXPECT_NE(f->iUniq, uniq) << o.what;
    tavo_sim_EngDeleteFont(f);
  }
  // Forty other heights are made and deleted at once. Each becomes an unused realisation in turn,
  // which pushes out the one for 77, unused since c was deleted.
  for (LONG em = 200; em < 240; ++em) {
    const LOGFONTW other = Arial(em);
    FONTOBJ* f = tavo_sim_EngCreateFont(&other, 0, 600);
    ASSERT_NE(f, nullptr);
    tavo_sim_EngDeleteFont(f);
  }
  FONTOBJ* again = tavo_sim_EngCreateFont(&lf, 0, 600);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->iUniq, uniq) << "dropped";
  EXPECT_EQ(handedOut(again), first);
  tavo_sim_EngDeleteFont(again);
  EXPECT_EQ(tavo_sim_EngLiveText(), 0);
  EXPECT_EQ(tavo_sim_EngLivePaths(), 0);
  EXPECT_EQ(tavo_sim_GdiObjectCount(), 0u);
}

// A realisation keeps a bounded number of glyphs; a glyph handed out stays
// whole until its own FONTOBJ's next call, even when another FONTOBJ of the
// realisation asks so many others that the kept ones are let go.
TEST(EngineFontRealisation, AGlyphHandedOutOutlivesTheKeptOnes) {
  const LOGFONTW lf = Arial(23);
  FONTOBJ* a = tavo_sim_EngCreateFont(&lf, 0, 600);
  FONTOBJ* b = tavo_sim_EngCreateFont(&lf, 0, 600);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  HGLYPH hg = u'W';
  GLYPHDATA* gd = nullptr;
  ASSERT_EQ(FONTOBJ_cGetGlyphs(a, FO_GLYPHBITS, 1, &hg, reinterpret_cast<PVOID*>(&gd)), 1u);
  const GLYPHBITS* gb = gd->gdf.pgb;
  const size_t bytes = static_cast<size_t>((gb->sizlBitmap.cx + 7) / 8 * gb->sizlBitmap.cy);
  // A copy for comparison; gb itself goes on pointing to the engine's memory.
  const std::vector<BYTE> w(gb->aj, gb->aj + bytes);
  // These 1100 requests all go through b. Font a makes no call meanwhile, so its glyph must
  // survive, whatever the realisation drops.
  for (HGLYPH other = 0x100; other < 0x100 + 1100; ++other) {
    GLYPHDATA* od = nullptr;
    ASSERT_EQ(FONTOBJ_cGetGlyphs(b, FO_GLYPHBITS, 1, &other, reinterpret_cast<PVOID*>(&od)), 1u) << other;
  }
  EXPECT_EQ(std::vector<BYTE>(gb->aj, gb->aj + bytes), w);
  tavo_sim_EngDeleteFont(a);
  tavo_sim_EngDeleteFont(b);
  EXPECT_EQ(tavo_sim_EngLiveText(), 0);
}

TEST(EngineGlyphSet, CodesOfTheAnsiCodePageInCharacterRuns) {
  FD_GLYPHSET* set = EngComputeGlyphSet(0, 0, 256);
  ASSERT_NE(set, nullptr);
  ULONG glyphs = 0;
  HGLYPH euro = 0;
  for (ULONG r = 0; r < set->cRuns; ++r) {
    const WCRUN& run = set->awcrun[r];
    // Runs must ascend without overlapping. A run from 0x20 with 95 glyphs ends at 0x7E, so the
    // next has to begin above that.
    if (r > 0) { EXPECT_GT(run.wcLow, set->awcrun[r - 1].wcLow + set->awcrun[r - 1].cGlyphs - 1); }
    for (USHORT i = 0; i < run.cGlyphs; ++i)
      if (run.wcLow + i == 0x20AC) euro = run.phg[i];
    glyphs += run.cGlyphs;
  }
  EXPECT_EQ(glyphs, set->cGlyphsSupported);
  // U+20AC, the euro sign, has the code 0x80 in the Windows-1252 code page, far from its place in
  // Unicode, so it shows that handles follow the code page.
  EXPECT_EQ(euro, 0x80u) << "the handle is the code";
  EXPECT_EQ(set->awcrun[0].wcLow, 0);
  // The set is one allocation owned by the caller, who releases it with EngFreeMem.
  EngFreeMem(set);
  // 100 codes starting at 200 would run to 299, past the 256 codes of the page.
  EXPECT_EQ(EngComputeGlyphSet(0, 200, 100), nullptr);
  // Starts at 1 so that the 0 checked below must have been written by the failing call.
  ULONG size = 1;
  SetLastError(0);
  EXPECT_EQ(EngFindResource(nullptr, 260, 6, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

}  // namespace
