// Outline records of glyphs already drawn in a PDEV's life: a page of text
// draws the same few dozen glyphs thousands of times, and a record depends
// only on the font's realisation, the glyph and the size and emboldening.
#pragma once

#include <vector>

#include "driver/graphics/gd_Types.h"

struct GlyphRecordKey {
  ULONG fontUniq;  // FONTOBJ iUniq: 0 is a realisation that must not be kept
  HGLYPH glyph;
  FLOAT points;
  BYTE bold;
  bool italic;
};

// The kept record, or null.
const std::vector<BYTE>* glyphcache_Find(DrvPDEV* pdev, const GlyphRecordKey& key);
// Keeps a copy (a full cache starts again empty); nothing for iUniq 0 or
// when memory runs out.
void glyphcache_Store(DrvPDEV* pdev, const GlyphRecordKey& key, const std::vector<BYTE>& record);
void glyphcache_Free(DrvPDEV* pdev);
