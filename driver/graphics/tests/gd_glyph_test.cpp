// Downloaded glyph records, byte by byte.
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "driver/graphics/gd_Glyph.h"
#include "driver/graphics/gd_GlyphCache.h"

namespace {

// Checks the records built for downloaded glyphs and the cache that keeps them. Bitmap and outline
// records share a frame: the kind in byte 0, the total size from byte 4 and the body from byte 16,
// padded to a multiple of four. The cache test stores a ready-made record, so it does not depend
// on the builders.
TEST(GlyphRecords, BitmapSizesAndPadding) {
  const BYTE rows[7] = {0xF8, 0x88, 0x88, 0xF8, 0x88, 0x88, 0x88};
  std::vector<BYTE> r;
  ASSERT_TRUE(text_BuildGlyphBitmap(0, -7, 5, 7, rows, &r));
  ASSERT_EQ(r.size(), 32u) << "(7 + 25) & ~3";
  EXPECT_EQ(r[0], 2);
  EXPECT_EQ(r[4], 32);
  EXPECT_EQ(r[16], 7) << "height";
  EXPECT_EQ(r[18], 5) << "width";
  EXPECT_EQ(r[20], 1) << "row bytes";
  EXPECT_EQ(r[21], 1);
  EXPECT_EQ(r[22], 0xF8);
  // The rows end at 22 + 7 = 29, and three bytes of 0x11 fill the record up to 32.
  EXPECT_EQ(std::vector<BYTE>(r.begin() + 29, r.end()), (std::vector<BYTE>{0x11, 0x11, 0x11}));
  // Row bytes live in a byte: 2040 pixels fit, 2041 would wrap to 0.
  std::vector<BYTE> wide(256, 0);
  // 2040 / 8 = 255 is the largest row a byte can count. The buffer holds 256 bytes, enough for the
  // 2041-pixel row too, so only the width decides.
  EXPECT_TRUE(text_BuildGlyphBitmap(0, 0, 2040, 1, wide.data(), &r));
  EXPECT_FALSE(text_BuildGlyphBitmap(0, 0, 2041, 1, wide.data(), &r));
}

TEST(GlyphRecords, OutlineOperations) {
  // A closed triangle and a closed curve of one Bezier.
  DrvPathCopy p;
  p.flags = {PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE,
             PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE | PD_BEZIERS};
  p.counts = {3, 4};
  p.points = {{0, 0}, {160, 0}, {80, 160}, {0, 0}, {16, 16}, {32, 16}, {48, 0}};
  std::vector<BYTE> r;
  ASSERT_TRUE(text_BuildGlyphOutline(p, 12.0f, 0, true, &r));
  // Operations 1 2 2 5 1 4 5 6: four bytes; size = (4 + 56 + 19) & ~3 = 76.
  ASSERT_EQ(r.size(), 76u);
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(r[3], 1) << "italic";
  EXPECT_EQ(r[4], 76);
  EXPECT_EQ(r[12], 7) << "points";
  EXPECT_EQ(r[14], 8) << "operations";
  FLOAT x;
  // Points are pairs of floats, 8 bytes each, so this is the x of the second point.
  std::memcpy(&x, &r[16 + 8], 4);
  EXPECT_FLOAT_EQ(x, 10.0f) << "160 in 28.4 is 10 pixels";
  const size_t ops = 16 + 7 * 8;
  // Two operations share a byte, the earlier one in the high half: 1 move, 2 line, 5 close, 4
  // curve, 6 end.
  EXPECT_EQ(std::vector<BYTE>(r.begin() + static_cast<long>(ops), r.begin() + static_cast<long>(ops) + 4),
            (std::vector<BYTE>{0x12, 0x25, 0x14, 0x56}));
  p.counts = {3, 3};
  // Dropping the point keeps the list in step with the counts, 3 + 3 = 6, so the short curve is
  // the only thing left to refuse.
  p.points.pop_back();
  EXPECT_FALSE(text_BuildGlyphOutline(p, 12.0f, 0, false, &r)) << "two points after the start are no curve";
}

// Kept outline records: found again only for the same realisation, glyph,
// size and emboldening; a realisation of iUniq 0 is never kept; a full
// cache starts again rather than growing.
TEST(GlyphRecordCache, KeysRealisationAndRulesOfKeeping) {
  auto pdev = std::make_unique<DrvPDEV>();
  std::memset(pdev.get(), 0, sizeof(DrvPDEV));
  const std::vector<BYTE> record = {1, 0, 0, 0, 20, 0, 0, 0};
  const GlyphRecordKey key{7, 36, 10.0f, 0, false};
  EXPECT_EQ(glyphcache_Find(pdev.get(), key), nullptr);
  glyphcache_Store(pdev.get(), key, record);
  ASSERT_NE(glyphcache_Find(pdev.get(), key), nullptr);
  EXPECT_EQ(*glyphcache_Find(pdev.get(), key), record);
  // Each key differs from the stored one in a single field, so a field left out of the comparison
  // would show up as a hit.
  const GlyphRecordKey others[] = {{8, 36, 10.0f, 0, false}, {7, 37, 10.0f, 0, false}, {7, 36, 10.5f, 0, false},
                                   {7, 36, 10.0f, 12, false}, {7, 36, 10.0f, 0, true}};
  for (const GlyphRecordKey& k : others) EXPECT_EQ(glyphcache_Find(pdev.get(), k), nullptr);

  const GlyphRecordKey unkept{0, 36, 10.0f, 0, false};
  glyphcache_Store(pdev.get(), unkept, record);
  EXPECT_EQ(glyphcache_Find(pdev.get(), unkept), nullptr);

  // Glyphs 1000 to 5999 never repeat glyph 36, so the first key cannot be stored again by the
  // loop. The last glyph must survive, as clearing a full cache may not lose the record being
  // stored.
  for (HGLYPH g = 1000; g < 1000 + 5000; ++g) glyphcache_Store(pdev.get(), {7, g, 10.0f, 0, false}, record);
  EXPECT_EQ(glyphcache_Find(pdev.get(), key), nullptr) << "dropped when the cache filled";
  EXPECT_NE(glyphcache_Find(pdev.get(), {7, 5999, 10.0f, 0, false}), nullptr);
  glyphcache_Free(pdev.get());
  EXPECT_EQ(pdev->glyphCache, nullptr);
}

}  // namespace
