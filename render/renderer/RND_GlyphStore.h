// A keyed byte store laid over one caller-owned block: entries found by a
// 32-bit hash and a key of up to 41 bytes, kept in a first-fit heap of
// 16-byte units inside the block, the oldest forgotten 100 at a time when
// the heap is full. Allocates nothing outside the block. Not thread-safe.
#pragma once

#include <cstdint>

struct RND_GlyphStore;

constexpr int32_t RND_GLYPH_STORE_MIN_BLOCK = 512000;
constexpr int32_t RND_GLYPH_STORE_MAX_ENTRY = 15360;
constexpr int32_t RND_GLYPH_STORE_KEY_BYTES = 41;
constexpr int32_t RND_GLYPH_STORE_BUCKETS = 109;
constexpr int32_t RND_GLYPH_STORE_EVICT_BATCH = 100;

struct RND_GlyphStoreRequest {
    uint32_t hash;
    const uint8_t* key;
    int32_t keyLength;  // 1..41
    int32_t size;       // Put: bytes wanted; Find: out
    void* data;         // out: the entry's bytes, null when absent or not stored
};

// Null for a null block or one under 512,000 bytes.
RND_GlyphStore* RND_GlyphStore_Init(void* block, int32_t blockSize);
// Finding does not change the age order. Returns 0.
int32_t RND_GlyphStore_Find(RND_GlyphStore* store, RND_GlyphStoreRequest* request);
// The caller copies the entry's bytes into request->data; null (size 0)
// when too large, a duplicate, no node is free or no room after eviction.
int32_t RND_GlyphStore_Put(RND_GlyphStore* store, RND_GlyphStoreRequest* request);

// Figures for tests and statistics.
int32_t RND_GlyphStore_NodeCount(const RND_GlyphStore* store);
int32_t RND_GlyphStore_EntryCount(const RND_GlyphStore* store);
int32_t RND_GlyphStore_UsedUnits(const RND_GlyphStore* store);
