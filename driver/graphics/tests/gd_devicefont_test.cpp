// Device fonts: width lookups over a font's data, its font block and
// IFIMETRICS, and the DDI font queries of a PDEV on the sample database.
#include <cstring>
#include <string>
#include <vector>

#include "driver/graphics/gd_DeviceFont.h"
#include "driver/graphics/gd_Draw.h"
#include "driver/graphics/gd_Fax.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/tests/gd_draw_fixture.h"
#include "platform/winerror.h"
#include "platform/winmem.h"

namespace {

// The data block of a device-font record, written field by field at the
// offsets of the database format (positions count from byte 6).
struct FontData {
  std::vector<BYTE> b = std::vector<BYTE>(600, 0);
  void u8(size_t at, BYTE v) { b[at] = v; }
  void u16(size_t at, WORD v) { b[at] = static_cast<BYTE>(v), b[at + 1] = static_cast<BYTE>(v >> 8); }
  void u32(size_t at, DWORD v) { u16(at, static_cast<WORD>(v)), u16(at + 2, static_cast<WORD>(v >> 16)); }
  // Position p stored at field `at` (low 16 bits read), p from byte 6.
  void pos(size_t at, DWORD p) { u32(at, p); }
  void text(DWORD p, const char* s) { std::memcpy(&b[6 + p], s, std::strlen(s) + 1); }
};

// Direct widths 500, 600, 700 for 'A' to 'C' (default character 'B'), a
// one-entry single-code table (200: 333), a range (100-110: 444) and a
// range-indexed run (150-152: 1, 2, 3).
FontData Sample() {
  FontData d;
  d.u16(14, 750);  // ascent
  d.u16(16, 950);  // descent base
  d.u16(18, 1100);
  d.u8(21, 1);      // underscored
  d.u16(23, 700);
  d.u8(25, 0);
  d.u8(30, 0x20);  // swiss, fixed pitch
  d.u16(33, 650);
  d.u8(35, 'A'), d.u8(36, 'C'), d.u8(37, 1), d.u8(38, 0);
  d.pos(45, 100);
  d.text(100, "Tavo Sans");
  d.text(110, "Tavo");
  d.pos(59, 120);
  d.u16(6 + 120 + 34, 50);   // underscore size
  d.u16(6 + 120 + 18, 900);  // strike-out base
  d.pos(63, 180);
  d.u16(6 + 180, 500), d.u16(6 + 182, 600), d.u16(6 + 184, 700);
  d.pos(71, 190);
  d.u16(6 + 190, 1);
  d.u8(6 + 192, 'A'), d.u8(6 + 193, 'V'), d.u16(6 + 194, static_cast<WORD>(-80));
  d.pos(79, 200);
  d.text(200, "1F");
  d.pos(83, 300);
  d.u16(6 + 306, 320);  // range table
  d.u16(6 + 310, 340);  // range-indexed table
  d.u16(6 + 314, 360);  // single-code table
  d.u16(6 + 320, 1), d.u16(6 + 322, 100), d.u16(6 + 324, 110), d.u16(6 + 326, 444);
  d.u16(6 + 344, 1), d.u16(6 + 346, 150), d.u16(6 + 348, 152), d.u32(6 + 350, 380);
  d.u16(6 + 380, 1), d.u16(6 + 382, 2), d.u16(6 + 384, 3);
  d.u16(6 + 360, 1), d.u16(6 + 362, 200), d.u16(6 + 364, 333);
  return d;
}

TEST(DeviceFontWidths, DirectRangeThenTheExtendedTables) {
  FontData d = Sample();
  DfontWidthReader r;
  ASSERT_EQ(dfont_WidthReader(d.b.data() + 6, &r, static_cast<DWORD>(d.b.size() - 6)), 0);
  const struct {
    DWORD code;
    LONG width;
  } cases[] = {{'A', 500}, {'C', 700}, {200, 333}, {105, 444}, {110, 444}, {151, 2}, {152, 3}, {64, -1}, {199, -1}};
  for (const auto& c : cases) EXPECT_EQ(dfont_GetWidth(&r, c.code), c.width) << c.code;
  EXPECT_TRUE(r.valid);
  // A table position past the data's end reads nothing and marks the reader.
  d.u16(6 + 314, 0xFFF0);
  ASSERT_EQ(dfont_WidthReader(d.b.data() + 6, &r, static_cast<DWORD>(d.b.size() - 6)), 0);
  EXPECT_EQ(dfont_GetWidth(&r, 200), -1);
  EXPECT_FALSE(r.valid);
  // The last byte alone is no 16-bit value either.
  d = Sample();
  d.u16(6 + 360, 1), d.u16(6 + 362, 200), d.u16(6 + 314, 360);
  ASSERT_EQ(dfont_WidthReader(d.b.data() + 6, &r, 6 + 360 + 4 + 1 - 6), 0);
  EXPECT_EQ(dfont_GetWidth(&r, 200), -1);
  EXPECT_FALSE(r.valid);
  EXPECT_EQ(dfont_WidthReader(nullptr, &r, 10), -1);
}

// The fax cover page takes its widths from the same reader: every table,
// the range-indexed one too; a width marked absent is 0, and a font
// without width tables gives every character its maximum width.
TEST(DeviceFontWidths, FaxCoverTextsReadTheDeviceFontsTables) {
  FontData d = Sample();
  d.u16(6 + 184, 0x8000 | 700);
  FaxFont f{};
  f.ready = dfont_WidthReader(d.b.data() + 6, &f.widths, static_cast<DWORD>(d.b.size() - 6)) == 0;
  const struct {
    WORD code;
    LONG width;
  } cases[] = {{'A', 500}, {'C', 0}, {200, 333}, {105, 444}, {151, 2}, {64, -1}};
  for (const auto& c : cases) EXPECT_EQ(fax_GlyphWidth(&f, c.code), c.width) << c.code;
  d.pos(63, 0);
  d.pos(83, 0);
  ASSERT_EQ(dfont_WidthReader(d.b.data() + 6, &f.widths, static_cast<DWORD>(d.b.size() - 6)), 0);
  EXPECT_EQ(fax_GlyphWidth(&f, 'B'), 650);
  EXPECT_EQ(fax_GlyphWidth(&f, 0x8140), 650);
  FaxFont none{};
  EXPECT_EQ(fax_GlyphWidth(&none, 'A'), -1) << "no font record";
}

TEST(DeviceFontBlock, MetricsNamesWidthsAndPairs) {
  const FontData d = Sample();
  HANDLE heap = HeapCreate(0, 0, 0);
  DfontBlock* b = dfont_BuildBlock(heap, d.b.data(), static_cast<DWORD>(d.b.size()));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->version, 0x10000u);
  EXPECT_EQ(b->hexValue, 0x1Fu);
  EXPECT_TRUE(b->ready);
  const WORD* w = dfont_DefaultWidths(b);
  EXPECT_EQ(w[WORD{'A'}], 500);
  EXPECT_EQ(w[WORD{'C'}], 700);
  EXPECT_EQ(w[0], 600) << "the default character's width";
  const IFIMETRICS* ifi = dfont_Ifi(b);
  EXPECT_EQ(ifi->jWinPitchAndFamily, 0x21);
  EXPECT_EQ(ifi->flInfo & 0x401000u, 0x401000u);
  EXPECT_EQ(ifi->panose.bProportion, 9);
  EXPECT_EQ(ifi->panose.bSerifStyle, 11);
  EXPECT_EQ(ifi->panose.bWeight, 8);
  EXPECT_EQ(ifi->fwdAveCharWidth, 600) << "(500 + 600 + 700 + 1) / 3";
  EXPECT_EQ(ifi->fwdMaxCharInc, 650);
  EXPECT_EQ(ifi->fwdWinDescender, 950 - 750 + 1000);
  EXPECT_EQ(ifi->fwdTypoLineGap, 150);
  EXPECT_EQ(ifi->fwdUnderscorePosition, -25);
  EXPECT_EQ(ifi->fwdStrikeoutPosition, 225) << "above 880: a quarter";
  EXPECT_EQ(ifi->fsSelection, FM_SEL_UNDERSCORE);
  EXPECT_EQ(ifi->chDefaultChar, 'B');
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFaceName)),
            u"Tavo Sans");
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFamilyName)),
            u"Tavo");
  const BYTE* sim = reinterpret_cast<const BYTE*>(ifi) + ifi->dpFontSim;
  FONTSIM fs;
  std::memcpy(&fs, sim, sizeof fs);
  FONTDIFF bold;
  std::memcpy(&bold, sim + fs.dpBold, sizeof bold);
  EXPECT_EQ(bold.usWinWeight, 1000);
  EXPECT_EQ(bold.fwdAveCharWidth, 601);
  ASSERT_EQ(b->kernCount, 1u);
  const auto* pair = reinterpret_cast<const FD_KERNINGPAIR*>(reinterpret_cast<const BYTE*>(b) + b->kernAt);
  EXPECT_EQ(pair[0].wcFirst, u'A');
  EXPECT_EQ(pair[0].wcSecond, u'V');
  EXPECT_EQ(pair[0].fwdKern, -80);
  EXPECT_EQ(pair[1].wcFirst, 0) << "closed by a pair of zeros";
  HeapDestroy(heap);
}

TEST(DeviceFontBlock, DoubleByteFontsWithoutWidthTablesAndEmptyRanges) {
  FontData d = Sample();
  d.u8(25, 128);
  d.pos(63, 0);
  HANDLE heap = HeapCreate(0, 0, 0);
  DfontBlock* b = dfont_BuildBlock(heap, d.b.data(), static_cast<DWORD>(d.b.size()));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(dfont_DefaultWidths(b)[WORD{'A'}], 325) << "the maximum width halved";
  const IFIMETRICS* ifi = dfont_Ifi(b);
  EXPECT_EQ(ifi->flInfo & (FM_INFO_DBCS_FIXED_PITCH | FM_INFO_CONSTANT_WIDTH), FM_INFO_DBCS_FIXED_PITCH);
  EXPECT_EQ(ifi->chDefaultChar, 165);
  EXPECT_EQ(ifi->wcDefaultChar, 0xFF65);
  // An average of 0 over an empty direct range (first code above the
  // last): the mean of all the default widths, no division by nothing.
  d = Sample();
  d.u8(35, 'B'), d.u8(36, 'A');
  d.pos(63, 0);
  b = dfont_BuildBlock(heap, d.b.data(), static_cast<DWORD>(d.b.size()));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(dfont_Ifi(b)->fwdAveCharWidth, 650);
  // A kerning count beyond the data keeps only the pairs it holds.
  d = Sample();
  d.u16(6 + 190, 60000);
  b = dfont_BuildBlock(heap, d.b.data(), static_cast<DWORD>(d.b.size()));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->kernCount, (600u - 6 - 190 - 2) / 4);
  EXPECT_NE(dfont_BuildBlock(heap, nullptr, 0), nullptr) << "a record without data still has a block";
  HeapDestroy(heap);
}

TEST(DeviceFontGlyphSet, ResourceRunsGetTheirHandlesOrTheSetIsRefused) {
  // Two runs, 3 and 2 glyphs, their handles behind the run table.
  const size_t head = offsetof(FD_GLYPHSET, awcrun) + 2 * sizeof(WCRUN);
  std::vector<BYTE> res(head + 5 * sizeof(HGLYPH), 0);
  FD_GLYPHSET set{};
  set.cjThis = static_cast<ULONG>(res.size());
  set.cGlyphsSupported = 5;
  set.cRuns = 2;
  std::memcpy(res.data(), &set, offsetof(FD_GLYPHSET, awcrun));
  const WCRUN runs[2] = {{0x20, 3, nullptr}, {0x3000, 2, nullptr}};
  std::memcpy(&res[offsetof(FD_GLYPHSET, awcrun)], runs, sizeof runs);
  const HGLYPH handles[5] = {1, 2, 3, 0x8140, 0x8141};
  std::memcpy(&res[head], handles, sizeof handles);
  FD_GLYPHSET* copy = dfont_CopyGlyphSet(res.data(), static_cast<ULONG>(res.size()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->awcrun[0].phg[2], 3u);
  EXPECT_EQ(copy->awcrun[1].phg[0], 0x8140u);
  GlobalFree(copy);
  // A run that claims more handles than the resource holds.
  const WCRUN bad = {0x3000, 3, nullptr};
  std::memcpy(&res[offsetof(FD_GLYPHSET, awcrun) + sizeof(WCRUN)], &bad, sizeof bad);
  EXPECT_EQ(dfont_CopyGlyphSet(res.data(), static_cast<ULONG>(res.size())), nullptr);
  set.cRuns = 1000;
  std::memcpy(res.data(), &set, offsetof(FD_GLYPHSET, awcrun));
  EXPECT_EQ(dfont_CopyGlyphSet(res.data(), static_cast<ULONG>(res.size())), nullptr);
  EXPECT_EQ(dfont_CopyGlyphSet(nullptr, 0), nullptr);
}

using gd_test::DrawTest;

TEST_F(DrawTest, DeviceFontQueriesAnswerForTheExposedFonts) {
  // The sample database's two fonts share an (empty) second name: one is exposed.
  ULONG_PTR id = 7;
  IFIMETRICS* ifi = DrvQueryFont(pdev, 0, 1, &id);
  ASSERT_NE(ifi, nullptr);
  EXPECT_EQ(id, 0u);
  for (ULONG face : {0u, 2u}) {
    SetLastError(0);
    EXPECT_EQ(DrvQueryFont(pdev, 0, face, &id), nullptr) << face;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  auto* set = static_cast<FD_GLYPHSET*>(DrvQueryFontTree(pdev, 0, 1, QFT_GLYPHSET, &id));
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(DrvQueryFontTree(pdev, 0, 1, QFT_GLYPHSET, &id), set) << "one shared set";
  EXPECT_GE(set->cGlyphsSupported, 250u);
  EXPECT_EQ(set->awcrun[0].wcLow, 0);
  EXPECT_EQ(DrvQueryFontTree(pdev, 0, 1, QFT_KERNPAIRS, &id), nullptr) << "no pairs";
  SetLastError(0);
  EXPECT_EQ(DrvQueryFontTree(pdev, 0, 1, 9, &id), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // The font block of the sample data in place of the database's: widths
  // through a transform of 0.1 dot a unit.
  auto* p = static_cast<DrvPDEV*>(static_cast<void*>(pdev));
  const FontData d = Sample();
  DfontBlock* b = dfont_BuildBlock(p->heap, d.b.data(), static_cast<DWORD>(d.b.size()));
  ASSERT_NE(b, nullptr);
  static_cast<DfontTables*>(p->deviceFonts)->exposed[0] = b;
  const XFORML x = {0.1f, 0, 0, 0.1f, 0, 0};
  FONTOBJ* fo = tavo_sim_EngCreateDeviceFont(1, &x);
  ASSERT_NE(fo, nullptr);
  HGLYPH glyphs[3] = {'A', 200, 10};
  USHORT widths[3] = {};
  ASSERT_TRUE(DrvQueryAdvanceWidths(pdev, fo, 0, glyphs, widths, 3));
  // L = |T(4096, 0)| = 6554 (28.4); (6554 x 500) >> 12 = 800, (x 333) 532 -> 528.
  EXPECT_EQ(widths[0], 800);
  EXPECT_EQ(widths[1], 528);
  EXPECT_EQ(widths[2], 960) << "not in the tables: the average width";
  EXPECT_TRUE(DrvQueryAdvanceWidths(pdev, fo, 0, glyphs, widths, 0));
  EXPECT_FALSE(DrvQueryAdvanceWidths(pdev, fo, 2, glyphs, widths, 3));
  GLYPHDATA gd{};
  EXPECT_EQ(DrvQueryFontData(pdev, fo, QFD_GLYPHANDBITMAP, 'A', &gd, nullptr, 0), 0);
  EXPECT_EQ(gd.fxD, 800);
  EXPECT_EQ(gd.ptqD.x.u.HighPart, 800);
  EXPECT_EQ(gd.fxInkTop, 1200) << "R(|T(0, 750)|)";
  FD_DEVICEMETRICS m{};
  EXPECT_EQ(DrvQueryFontData(pdev, fo, QFD_MAXEXTENTS, 0, nullptr, &m, sizeof m), 124);
  EXPECT_FLOAT_EQ(m.pteBase.x, 1.0f);
  EXPECT_FLOAT_EQ(m.pteSide.y, -1.0f);
  EXPECT_EQ(m.cxMax, 65u);
  EXPECT_EQ(m.lNonLinearIntLeading, 0) << "fixed pitch";
  EXPECT_EQ(DrvQueryFontData(pdev, fo, 7, 0, nullptr, &m, sizeof m), -1);
  EXPECT_EQ(DrvQueryFontData(pdev, nullptr, QFD_MAXEXTENTS, 0, nullptr, &m, sizeof m), 0);
  tavo_sim_EngDeleteFont(fo);
}

TEST_F(DrawTest, FontsOfCharacterSet128GetTheResourceFilesGlyphSet) {
  // A character-set-128 font in place of the database's: its glyph set is
  // the resource file's, whose handles are the code page 932 codes.
  auto* p = static_cast<DrvPDEV*>(static_cast<void*>(pdev));
  FontData d = Sample();
  d.u8(25, 128);
  DfontBlock* b = dfont_BuildBlock(p->heap, d.b.data(), static_cast<DWORD>(d.b.size()));
  ASSERT_NE(b, nullptr);
  static_cast<DfontTables*>(p->deviceFonts)->exposed[0] = b;
  ULONG_PTR id = 7;
  auto* set = static_cast<FD_GLYPHSET*>(DrvQueryFontTree(pdev, 0, 1, QFT_GLYPHSET, &id));
  ASSERT_NE(set, nullptr) << "the resource file's type 6, id 260";
  EXPECT_EQ(DrvQueryFontTree(pdev, 0, 1, QFT_GLYPHSET, &id), set) << "loaded once";
  EXPECT_GT(set->cGlyphsSupported, 256u);
  auto handle = [&](WCHAR c) -> long {
    for (ULONG r = 0; r < set->cRuns; ++r) {
      const WCRUN& run = set->awcrun[r];
      if (c >= run.wcLow && c < run.wcLow + run.cGlyphs) return static_cast<long>(run.phg[c - run.wcLow]);
    }
    return -1;
  };
  EXPECT_EQ(handle(u'A'), 0x41);
  EXPECT_EQ(handle(0xFF65), 0xA5) << "the font's default character";
  EXPECT_EQ(handle(0x3042), 0x82A0);
  EXPECT_EQ(handle(0x00E9), -1);
}

}  // namespace
