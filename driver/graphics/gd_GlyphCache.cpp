/*
 * Keeps finished glyph records in a hash map that hangs off the PDEV. The first store creates the
 * map, lookups before that simply miss, and freeing it resets the pointer so that a later store
 * can start again.
 */
#include "driver/graphics/gd_GlyphCache.h"

#include <cstring>
#include <new>
#include <unordered_map>

namespace {

// About a megabyte of records at 10 pt; a document rarely draws more
// distinct glyphs in one size.
constexpr size_t kMaxRecords = 4096;

struct KeyHash {
  size_t operator()(const GlyphRecordKey& k) const {
    DWORD size;
    std::memcpy(&size, &k.points, sizeof size);
    ULONGLONG h = (ULONGLONG{k.fontUniq} << 32 | k.glyph) * 0x9E3779B97F4A7C15ull;
    // The shifts keep the fields apart: italic in bit 0, bold in bits 1 to 8, the size's bits
    // above them.
    h ^= (ULONGLONG{size} << 9 | ULONGLONG{k.bold} << 1 | (k.italic ? 1 : 0)) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<size_t>(h ^ h >> 29);
  }
};

// Sizes are compared by their bits, as KeyHash reads them; equal keys must hash alike, and a float
// comparison would make 0.0 equal to -0.0.
struct KeyEqual {
  bool operator()(const GlyphRecordKey& a, const GlyphRecordKey& b) const {
    return a.fontUniq == b.fontUniq && a.glyph == b.glyph && a.bold == b.bold && a.italic == b.italic &&
           std::memcmp(&a.points, &b.points, sizeof a.points) == 0;
  }
};

struct GlyphRecordCache {
  std::unordered_map<GlyphRecordKey, std::vector<BYTE>, KeyHash, KeyEqual> records;
};

GlyphRecordCache* cacheOf(DrvPDEV* pdev) { return static_cast<GlyphRecordCache*>(pdev->glyphCache); }

}  // namespace

// The pointer leads into the map: use it before the next store, which may empty the map or
// overwrite the record.
const std::vector<BYTE>* glyphcache_Find(DrvPDEV* pdev, const GlyphRecordKey& key) {
  GlyphRecordCache* c = cacheOf(pdev);
  if (c == nullptr || key.fontUniq == 0) return nullptr;
  auto it = c->records.find(key);
  return it == c->records.end() ? nullptr : &it->second;
}

void glyphcache_Store(DrvPDEV* pdev, const GlyphRecordKey& key, const std::vector<BYTE>& record) {
  if (key.fontUniq == 0) return;
  try {
    GlyphRecordCache* c = cacheOf(pdev);
    if (c == nullptr) pdev->glyphCache = c = new GlyphRecordCache;
    if (c->records.size() >= kMaxRecords) c->records.clear();
    c->records.insert_or_assign(key, record);
  } catch (const std::bad_alloc&) {
    // Drawn without keeping it.
  }
}

void glyphcache_Free(DrvPDEV* pdev) {
  delete cacheOf(pdev);
  pdev->glyphCache = nullptr;
}
