// The glyph rasteriser (caller glyph data and GDI outlines to span sets or
// one-bit bitmaps) and the glyph cache over the glyph store. Results 0 or 1.
// Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

struct IMG_MemoryContext;
struct RND_GlyphStore;
struct RND_Outline;
struct RND_OutlineHeap;
struct RND_OutlineGlyph;

// A rasterised glyph. Span form: rowCounts[paddedRows] then runs {x0, x1};
// bitmap form: rows x bytesPerRow bits, MSB first.
struct RND_GlyphImage {
    float dy;  // offset of row 0 / column 0 from the origin
    float dx;
    uint16_t rows;
    uint16_t cols;
    uint16_t bytesPerRow;
    uint8_t format;  // 1
    uint16_t paddedRows;  // rows rounded up to even
    uint16_t runCount;
    const uint8_t* bits;
    const int16_t* rowCounts;
    const int16_t* runs;
    int32_t form;  // 0 span set, 1 bitmap, -1 none
};

struct RND_GlyphKey {
    uint32_t glyphId;      // 0: a string glyph keyed by its font key
    int32_t m2OrAngle;
    int32_t levelOrWeight;
    int32_t m0OrWidth;
    int32_t m1OrHeight;
    int32_t m3OrItalic;    // string glyphs: byte 20 italic
    uint8_t styleFlags;    // 24
    uint8_t pitchAndFamily;
    uint8_t charSet;
    uint8_t lead;
    uint8_t trail;         // 28
    uint8_t fontKeyLength; // 29
    uint8_t pad[2];
    const uint8_t* fontKey;  // 32: face-name bytes of the selected font
};
static_assert(sizeof(RND_GlyphKey) == 40 && offsetof(RND_GlyphKey, trail) == 28 &&
              offsetof(RND_GlyphKey, fontKey) == 32);

constexpr int32_t RND_GLYPH_BLOCK_BYTES = 819200;
constexpr int32_t RND_FONT_KEY_SLOTS = 256;
constexpr int32_t RND_FONT_KEY_BYTES = 64;

struct RND_GlyphCache {
    IMG_MemoryContext* memory;
    RND_GlyphStore* store;
    uint8_t (*fontKeys)[RND_FONT_KEY_BYTES];
    uint8_t* fontKeyLengths;
    int32_t capacity;
    int32_t count;
};

struct RND_GlyphOutline {
    RND_OutlineHeap* heap;
    RND_Outline* outline;
    int32_t lastError;
    int32_t resolutionX, resolutionY;
};

struct RND_GlyphRaster {
    IMG_MemoryContext* memory;
    RND_GlyphOutline* glyphOutline;
};

RND_GlyphCache* RND_GlyphCache_Create(IMG_MemoryContext* memory, void* block, int32_t blockSize);
void RND_GlyphCache_Destroy(RND_GlyphCache* cache);
int32_t RND_GlyphCache_Lookup(RND_GlyphCache* cache, const RND_GlyphKey* key, RND_GlyphImage* out);
int32_t RND_GlyphCache_Insert(RND_GlyphCache* cache, const RND_GlyphKey* key, const RND_GlyphImage* image,
                              RND_GlyphImage* out);

RND_GlyphOutline* RND_GlyphOutline_Create(IMG_MemoryContext* memory, int32_t resolutionX, int32_t resolutionY);
void RND_GlyphOutline_Destroy(RND_GlyphOutline* wrapper);
void RND_GlyphOutline_FreeResult(RND_GlyphOutline* wrapper, RND_OutlineGlyph* result);

RND_GlyphRaster* RND_GlyphRaster_Create(IMG_MemoryContext* memory, RND_GlyphOutline* glyphOutline);
void RND_GlyphRaster_Destroy(RND_GlyphRaster* raster);
// glyphData: the caller's bytes (kind 1 outline or kind 2 bitmap); matrix:
// m0..m3. The image owns one allocation (RND_GlyphImage_Free).
int32_t RND_GlyphRaster_ToSpans(RND_GlyphRaster* raster, const uint8_t* glyphData, RND_GlyphImage* out,
                                const double matrix[4]);
int32_t RND_GlyphRaster_ToBitmap(RND_GlyphRaster* raster, const uint8_t* glyphData, RND_GlyphImage* out,
                                 const double matrix[4]);
void RND_GlyphImage_Free(IMG_MemoryContext* memory, RND_GlyphImage* image);

// An outline in device pixels: points and 4-bit segment codes, two a byte.
struct RND_GlyphPolygon {
    const float* points;  // x, y pairs
    int32_t pointCount;
    const uint8_t* codes;
    int32_t codeCount;
};
// Fills the outline into result (its box written); 0 or an error code.
int32_t RND_GlyphRaster_FillPolygon(RND_GlyphOutline* wrapper, RND_OutlineGlyph* result, uint32_t flags,
                                    const RND_GlyphPolygon* polygon, int32_t level, float pointSize, int32_t width,
                                    int32_t explicitWidth);
// Copies a FillPolygon result into an image (span form for run output).
int32_t RND_GlyphRaster_TakeResult(RND_GlyphRaster* raster, RND_OutlineGlyph* result, RND_GlyphImage* out);

int32_t RND_Glyph_BitmapToRuns(IMG_MemoryContext* memory, const RND_GlyphImage* bitmap, RND_GlyphImage* out);
int32_t RND_GlyphBitmap_Transform(IMG_MemoryContext* memory, RND_GlyphImage* image, const double matrix[4]);
