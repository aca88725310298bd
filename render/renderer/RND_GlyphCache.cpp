/*
 * Turns glyph data into bitmaps or row runs and keeps finished images in a glyph store, so that a
 * repeated glyph need not be rasterised. Lookup searches the store for runs, then for a bitmap;
 * Insert copies an image in, as runs when these are smaller. ToSpans and ToBitmap make the images:
 * outline data is scanned by FillPolygon and copied out by TakeResult, bitmap data is copied and
 * turned or scaled. Images from the raster functions own their memory and need
 * RND_GlyphImage_Free; images from the cache point into the store and must not be passed to it.
 */
#include "render/renderer/RND_GlyphCache.h"

#include <cmath>
#include <cstring>

#include "render/imager/IMG_MemoryContext.h"
#include "render/renderer/RND_GlyphStore.h"
#include "render/renderer/RND_Outline.h"

namespace {

// Store entries begin with dy at 0, dx at 4, rows at 8 and cols at 10. Bitmaps add bytesPerRow at
// 12 and bits from 24; runs add paddedRows at 14, runCount at 16 and row counts from 40. FindForm
// and PutForm must agree on these offsets.
constexpr int32_t kSpanHeader = 40;
constexpr int32_t kBitmapHeader = 24;

uint16_t U16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
uint32_t U32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
float F32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// Form -1 marks an image that holds nothing. Memory the image owned is not freed here and has to
// be released first.
void Clear(RND_GlyphImage* image) {
    std::memset(image, 0, sizeof *image);
    image->form = -1;
}

// Removes rounding noise so that later exact comparisons hold: 89.99999999 becomes 90, while
// 89.9999 stays as it is.
double Snap(double v) {
    const double r = std::round(v);
    return std::fabs(v - r) <= 1e-7 ? r : v;
}

bool IsIdentity(const double m[4]) { return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1; }

// The font key's slot: exact match of bytes and length. -1 when the key
// cannot be kept (too long, or the table is full and the key new).
int32_t FontKeyIndex(RND_GlyphCache* cache, const RND_GlyphKey* key, bool add, bool* added) {
    *added = false;
    const int32_t length = key->fontKeyLength;
    if (length > RND_FONT_KEY_BYTES || (length > 0 && key->fontKey == nullptr)) return -1;
    for (int32_t i = 0; i < cache->count; ++i)
        if (cache->fontKeyLengths[i] == length && std::memcmp(cache->fontKeys[i], key->fontKey, static_cast<size_t>(length)) == 0)
            return i;
    // Slots are filled in order and not reused here, because the index becomes part of the glyph
    // id in StoreKey and has to keep meaning the same font.
    if (!add || cache->count >= cache->capacity) return -1;
    const int32_t i = cache->count++;
    std::memset(cache->fontKeys[i], 0, RND_FONT_KEY_BYTES);
    if (length > 0) std::memcpy(cache->fontKeys[i], key->fontKey, static_cast<size_t>(length));
    cache->fontKeyLengths[i] = static_cast<uint8_t>(length);
    *added = true;
    return i;
}

// Id and 41-byte store key; false when the glyph cannot be cached.
bool StoreKey(RND_GlyphCache* cache, const RND_GlyphKey* key, int32_t form, bool add, uint32_t* id, uint8_t out[41],
              bool* added) {
    *added = false;
    RND_GlyphKey copy = *key;
    // A nonzero glyphId serves as the id and the font key table is not touched. Otherwise the id
    // is packed from slot, lead and trail: slot 2, lead 0, trail 0x41 gives 0x20041.
    if (key->glyphId != 0) {
        *id = key->glyphId;
    } else {
        const int32_t index = FontKeyIndex(cache, key, add, added);
        if (index < 0) return false;
        *id = static_cast<uint32_t>(index) << 16 | static_cast<uint32_t>(key->lead) << 8 | key->trail;
        copy.fontKeyLength = static_cast<uint8_t>(index);
    }
    // Equal font keys can come from different buffers, so the address is wiped; otherwise the same
    // glyph would not be found again.
    copy.fontKey = nullptr;
    // The form leads the key, so runs and bitmap of one glyph are separate entries, selected by
    // changing this byte.
    out[0] = static_cast<uint8_t>(form);
    std::memcpy(out + 1, &copy, 40);
    return true;
}

// Points out at the entry's own bytes without copying. A miss leaves out untouched, which is why
// Lookup and Insert clear it beforehand.
bool FindForm(RND_GlyphCache* cache, uint32_t id, const uint8_t storeKey[41], RND_GlyphImage* out) {
    RND_GlyphStoreRequest r{id, storeKey, 41, 0, nullptr};
    RND_GlyphStore_Find(cache->store, &r);
    if (r.data == nullptr) return false;
    const auto* e = static_cast<const uint8_t*>(r.data);
    Clear(out);
    out->dy = F32(e);
    out->dx = F32(e + 4);
    out->rows = U16(e + 8);
    out->cols = U16(e + 10);
    out->format = 1;
    if (storeKey[0] == 0) {
        out->paddedRows = U16(e + 14);
        out->runCount = U16(e + 16);
        out->rowCounts = reinterpret_cast<const int16_t*>(e + kSpanHeader);
        out->runs = reinterpret_cast<const int16_t*>(e + kSpanHeader + 2 * out->paddedRows);
        out->form = 0;
    } else {
        out->bytesPerRow = U16(e + 12);
        out->bits = e + kBitmapHeader;
        out->form = 1;
    }
    return true;
}

// Copies image into a store entry and reads it back through FindForm, so out refers to the stored
// copy and the source can be freed. If the entry is too large or the store yields none, out is
// left alone.
bool PutForm(RND_GlyphCache* cache, uint32_t id, uint8_t storeKey[41], const RND_GlyphImage* image, int32_t form,
             RND_GlyphImage* out) {
    storeKey[0] = static_cast<uint8_t>(form);
    // Worked in 64 bits because rows times bytesPerRow can exceed a signed 32-bit value. 12 padded
    // rows and 20 runs need 40 + 24 + 80 = 144 bytes.
    int64_t size = form == 0 ? kSpanHeader + 2 * int64_t{image->paddedRows} + 4 * int64_t{image->runCount}
                             : kBitmapHeader + int64_t{image->rows} * image->bytesPerRow;
    if (size > RND_GLYPH_STORE_MAX_ENTRY) return false;
    RND_GlyphStoreRequest r{id, storeKey, 41, static_cast<int32_t>(size), nullptr};
    RND_GlyphStore_Put(cache->store, &r);
    if (r.data == nullptr) return false;
    auto* e = static_cast<uint8_t*>(r.data);
    std::memset(e, 0, form == 0 ? kSpanHeader : kBitmapHeader);
    std::memcpy(e, &image->dy, 4);
    std::memcpy(e + 4, &image->dx, 4);
    std::memcpy(e + 8, &image->rows, 2);
    std::memcpy(e + 10, &image->cols, 2);
    if (form == 0) {
        std::memcpy(e + 14, &image->paddedRows, 2);
        std::memcpy(e + 16, &image->runCount, 2);
        std::memcpy(e + kSpanHeader, image->rowCounts, 2 * size_t{image->paddedRows});
        std::memcpy(e + kSpanHeader + 2 * image->paddedRows, image->runs, 4 * size_t{image->runCount});
    } else {
        std::memcpy(e + 12, &image->bytesPerRow, 2);
        std::memcpy(e + kBitmapHeader, image->bits, size_t{image->rows} * image->bytesPerRow);
    }
    return FindForm(cache, id, storeKey, out);
}

}  // namespace

// The store is set up on the caller's block, which has to outlive the cache and is not freed by
// Destroy.
RND_GlyphCache* RND_GlyphCache_Create(IMG_MemoryContext* memory, void* block, int32_t blockSize) {
    if (memory == nullptr) return nullptr;
    RND_GlyphStore* store = RND_GlyphStore_Init(block, blockSize);
    if (store == nullptr) return nullptr;
    auto* cache = static_cast<RND_GlyphCache*>(IMG_Memory_Alloc(memory, sizeof(RND_GlyphCache)));
    if (cache == nullptr) return nullptr;
    std::memset(cache, 0, sizeof *cache);
    cache->memory = memory;
    cache->store = store;
    cache->capacity = RND_FONT_KEY_SLOTS;
    // One allocation holds the key slots and then a length byte for each, so Destroy frees both
    // through fontKeys.
    const uint32_t bytes = RND_FONT_KEY_SLOTS * RND_FONT_KEY_BYTES + RND_FONT_KEY_SLOTS;
    auto* table = static_cast<uint8_t*>(IMG_Memory_Alloc(memory, bytes));
    if (table == nullptr) {
        IMG_Memory_Free(memory, cache);
        return nullptr;
    }
    std::memset(table, 0, bytes);
    cache->fontKeys = reinterpret_cast<uint8_t(*)[RND_FONT_KEY_BYTES]>(table);
    cache->fontKeyLengths = table + RND_FONT_KEY_SLOTS * RND_FONT_KEY_BYTES;
    return cache;
}

void RND_GlyphCache_Destroy(RND_GlyphCache* cache) {
    if (cache == nullptr) return;
    IMG_Memory_Free(cache->memory, cache->fontKeys);
    IMG_Memory_Free(cache->memory, cache);
}

// Returns 0 for a miss as well as a hit; out->form stays -1 on a miss. An unknown font key is
// given its slot here if one is left, so that Insert finds it again.
int32_t RND_GlyphCache_Lookup(RND_GlyphCache* cache, const RND_GlyphKey* key, RND_GlyphImage* out) {
    if (cache == nullptr || key == nullptr || out == nullptr) return 1;
    Clear(out);
    uint32_t id;
    uint8_t storeKey[41];
    bool added;
    if (!StoreKey(cache, key, 0, true, &id, storeKey, &added) || added) return 0;  // a new font key: a miss
    if (FindForm(cache, id, storeKey, out)) return 0;
    storeKey[0] = 1;
    FindForm(cache, id, storeKey, out);
    return 0;
}

// The caller still owns image afterwards. A result of 0 with out->form -1 means that nothing was
// stored.
int32_t RND_GlyphCache_Insert(RND_GlyphCache* cache, const RND_GlyphKey* key, const RND_GlyphImage* image,
                              RND_GlyphImage* out) {
    if (cache == nullptr || key == nullptr || image == nullptr || out == nullptr) return 1;
    Clear(out);
    uint32_t id;
    uint8_t storeKey[41];
    bool added;
    if (!StoreKey(cache, key, 0, true, &id, storeKey, &added)) return 0;  // not cacheable: the caller draws its own
    if (image->form == 0) {
        PutForm(cache, id, storeKey, image, 0, out);
        return 0;
    }
    if (image->form != 1) return 1;
    RND_GlyphImage runs;
    // Form -1 from the conversion is no error: no runs were made, so the bitmap itself is stored.
    if (RND_Glyph_BitmapToRuns(cache->memory, image, &runs) != 0) return 1;
    if (runs.form == 0) {
        PutForm(cache, id, storeKey, &runs, 0, out);
        RND_GlyphImage_Free(cache->memory, &runs);
    } else {
        PutForm(cache, id, storeKey, image, 1, out);
    }
    return 0;
}

// Frees one block per image, since the runs share the allocation that starts at rowCounts.
// Clearing afterwards makes a second call do nothing.
void RND_GlyphImage_Free(IMG_MemoryContext* memory, RND_GlyphImage* image) {
    if (image == nullptr) return;
    if (image->form == 0 && image->rowCounts != nullptr) IMG_Memory_Free(memory, const_cast<int16_t*>(image->rowCounts));
    if (image->form == 1 && image->bits != nullptr) IMG_Memory_Free(memory, const_cast<uint8_t*>(image->bits));
    Clear(image);
}

// Lists each row's set pixels as pairs of first and last column, both inclusive. Bits are read
// from the high end of each byte, so 0x3C gives the run 2 to 5. Returns 0 with out->form -1 when
// it has no runs to offer: an empty bitmap, a failed allocation, or runs that save nothing.
int32_t RND_Glyph_BitmapToRuns(IMG_MemoryContext* memory, const RND_GlyphImage* bitmap, RND_GlyphImage* out) {
    if (memory == nullptr || bitmap == nullptr || out == nullptr) return 1;
    Clear(out);
    const int32_t rows = bitmap->rows, cols = bitmap->cols;
    if (rows == 0 || cols == 0 || bitmap->bits == nullptr) return 0;
    const int32_t stride = (cols + 7) / 8;
    const int32_t read = bitmap->bytesPerRow >= stride ? bitmap->bytesPerRow : stride;
    const int32_t padded = (rows + 1) & ~1;
    // A run takes four bytes, so limit is the count at which the runs would equal the bitmap. With
    // 12 rows of 10 columns, stride is 2 and limit 6, and the sixth run makes the function give
    // up.
    const int32_t limit = rows * stride / 4;
    if (limit == 0) return 0;
    // At most limit - 1 runs are written, fewer than rows * stride bytes, so they fit the padded *
    // stride bytes behind the counts.
    auto* block = static_cast<int16_t*>(
        IMG_Memory_Alloc(memory, static_cast<uint32_t>(padded * 2 + padded * stride)));
    if (block == nullptr) return 0;
    int16_t* counts = block;
    int16_t* runs = block + padded;
    int32_t total = 0;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* row = bitmap->bits + static_cast<ptrdiff_t>(r) * read;
        int32_t n = 0;
        int32_t start = -1;
        // The extra pass at c == cols counts as an unset pixel and closes a run that reaches the
        // right edge.
        for (int32_t c = 0; c <= cols; ++c) {
            const bool set = c < cols && ((row[c >> 3] >> (7 - (c & 7))) & 1) != 0;
            if (set && start < 0) start = c;
            if (!set && start >= 0) {
                if (total + 1 >= limit) {  // not smaller than the bitmap: keep the bitmap
                    IMG_Memory_Free(memory, block);
                    return 0;
                }
                runs[2 * total] = static_cast<int16_t>(start);
                runs[2 * total + 1] = static_cast<int16_t>(c - 1);
                ++total, ++n;
                start = -1;
            }
        }
        counts[r] = static_cast<int16_t>(n);
    }
    if (padded > rows) counts[rows] = 0;
    out->dx = bitmap->dx;
    out->dy = bitmap->dy;
    out->rows = static_cast<uint16_t>(rows);
    out->cols = static_cast<uint16_t>(cols);
    out->format = 1;
    out->paddedRows = static_cast<uint16_t>(padded);
    out->runCount = static_cast<uint16_t>(total);
    out->rowCounts = counts;
    out->runs = runs;
    out->form = 0;
    return 0;
}

RND_GlyphOutline* RND_GlyphOutline_Create(IMG_MemoryContext* memory, int32_t resolutionX, int32_t resolutionY) {
    if (memory == nullptr) return nullptr;
    auto* w = static_cast<RND_GlyphOutline*>(IMG_Memory_Alloc(memory, sizeof(RND_GlyphOutline)));
    if (w == nullptr) return nullptr;
    std::memset(w, 0, sizeof *w);
    w->heap = RND_Outline_CreateHeap(memory);
    w->outline = w->heap != nullptr ? RND_Outline_Create(w->heap) : nullptr;
    if (w->outline == nullptr) {
        RND_Outline_DestroyHeap(w->heap);
        IMG_Memory_Free(memory, w);
        return nullptr;
    }
    w->resolutionX = resolutionX;
    w->resolutionY = resolutionY;
    return w;
}

void RND_GlyphOutline_Destroy(RND_GlyphOutline* w) {
    if (w == nullptr) return;
    // The context is read before the heap that records it goes away, and the outline is destroyed
    // before the heap it was created on.
    IMG_MemoryContext* memory = w->heap->context;
    RND_Outline_Destroy(w->outline);
    RND_Outline_DestroyHeap(w->heap);
    IMG_Memory_Free(memory, w);
}

void RND_GlyphOutline_FreeResult(RND_GlyphOutline* w, RND_OutlineGlyph* result) {
    if (w == nullptr || result == nullptr) return;
    // Owner 2 marks a result to be freed on this heap; for other values just the fields are reset.
    if (result->owner == 2) RND_Outline_Free(w->heap, result->result);
    result->result = nullptr;
    result->owner = 0;
}

// The raster borrows glyphOutline, which has to outlive it and is destroyed separately.
RND_GlyphRaster* RND_GlyphRaster_Create(IMG_MemoryContext* memory, RND_GlyphOutline* glyphOutline) {
    if (memory == nullptr || glyphOutline == nullptr) return nullptr;
    auto* r = static_cast<RND_GlyphRaster*>(IMG_Memory_Alloc(memory, sizeof(RND_GlyphRaster)));
    if (r == nullptr) return nullptr;
    r->memory = memory;
    r->glyphOutline = glyphOutline;
    return r;
}

void RND_GlyphRaster_Destroy(RND_GlyphRaster* raster) {
    if (raster != nullptr) IMG_Memory_Free(raster->memory, raster);
}

// Scans a polygon into result and returns 0 or an error code. Segment codes consume points in
// order: 1 and 2 take one on-curve point, 3 takes a control point and an end point, 4 takes two
// control points and an end point, 5 moves to the next contour and 6 ends the list. The caller
// releases result through RND_GlyphOutline_FreeResult.
int32_t RND_GlyphRaster_FillPolygon(RND_GlyphOutline* w, RND_OutlineGlyph* result, uint32_t flags,
                                    const RND_GlyphPolygon* polygon, int32_t level, float pointSize, int32_t width,
                                    int32_t explicitWidth) {
    if (w == nullptr || result == nullptr || polygon == nullptr) return RND_OUTLINE_UNSCANNABLE;
    std::memset(result, 0, sizeof *result);
    // Each flag group left at zero gets a default, so flags of 0 become 0x3156, which asks for
    // runs.
    if ((flags & 3) == 0) flags |= 2;
    if ((flags & 0xC) == 0) flags |= 4;
    if ((flags & 0x30) == 0) flags |= 0x10;
    if ((flags & 0xC0) == 0) flags |= 0x40;
    if ((flags & 0xF00) == 0) flags |= 0x100;
    if ((flags & 0x7000) == 0) flags |= 0x3000;
    if (level >= 5 || explicitWidth != 0) flags |= 0xC0;
    const bool bitmap = (flags & 0x7000) == 0x1000;
    const int32_t type = bitmap ? ((flags & 0xF00) > 0x100 ? 2 : 1) : ((flags & 0xF00) > 0x100 ? 4 : 3);
    // Code 4 adds the most points, three, so this capacity covers any sequence of codes.
    RND_OutlinePoints* list = RND_Outline_NewPoints(w->heap, 3 * polygon->codeCount);
    if (list == nullptr) return w->lastError = 8194;
    // The box starts inside out at the float limits, so the first point replaces both corners.
    // Control points count too, so the box can be larger than the curve.
    double box[4] = {3.4028234663852886e38, 3.4028234663852886e38, -3.4028234663852886e38, -3.4028234663852886e38};
    for (int32_t k = 0; k < polygon->pointCount; ++k) {
        const double x = polygon->points[2 * k], y = polygon->points[2 * k + 1];
        box[0] = std::fmin(box[0], x), box[1] = std::fmin(box[1], y);
        box[2] = std::fmax(box[2], x), box[3] = std::fmax(box[3], y);
    }
    int32_t next = 0, contour = 0;
    float lastX = 0, lastY = 0;
    bool any = false;
    // Takes the next point and fails once they run out. With skipSame, a point equal to the
    // previous one is consumed but not added; any keeps the first point from being compared with
    // the initial zeros.
    auto add = [&](bool on, bool skipSame) {
        if (next >= polygon->pointCount) return false;  // codes past the points
        const float x = polygon->points[2 * next], y = polygon->points[2 * next + 1];
        ++next;
        if (skipSame && any && x == lastX && y == lastY) return true;
        RND_OutlinePoint p{};
        p.x = x, p.y = y, p.onCurve = on ? 1 : 0, p.contour = static_cast<uint8_t>(contour);
        RND_Outline_AddPoint(list, &p);
        lastX = x, lastY = y, any = true;
        return true;
    };
    bool ok = true;
    for (int32_t i = 0; i < polygon->codeCount && ok; ++i) {
        const uint8_t byte = polygon->codes[i / 2];
        // Two codes share a byte, high half first: 0x12 holds code 1, then code 2.
        const int32_t code = i % 2 == 0 ? byte >> 4 : byte & 0xF;
        switch (code) {
            case 1: ok = add(true, false); break;
            case 2: ok = add(true, true); break;
            case 3: ok = add(false, false) && add(true, false); break;
            case 4: ok = add(false, false) && add(false, false) && add(true, false); break;
            case 5: ++contour; break;
            default: break;
        }
        if (code == 6) break;
    }
    if (!ok) {
        RND_Outline_FreePoints(list);
        return w->lastError = RND_OUTLINE_UNSCANNABLE;
    }
    if (list->count == 0) std::memset(box, 0, sizeof box);
    std::memcpy(result->box, box, sizeof box);
    int32_t option = 0;
    if (explicitWidth != 0) {
        option = width;
    } else if (level >= 5) {
        const float p = pointSize;
        // t grows with the point size in steps: 12 points give 2, and 41 points give (41 - 29) / 6
        // + 7 = 9.
        const int32_t t = p > 29 ? static_cast<int32_t>((p - 29) / 6 + 7) : p > 25 ? 6 : p > 21 ? 5 : p > 15 ? 4 : p > 6.5f ? 2 : 1;
        const int32_t d = level - 4;
        option = d * t <= 3 ? 1 : t * (d / 3);
    }
    RND_OutlineScan* scan = RND_Outline_NewScan(w->heap, type, w->resolutionX, w->resolutionY);
    if (scan == nullptr) {
        RND_Outline_FreePoints(list);
        return w->lastError = RND_OUTLINE_UNSCANNABLE;
    }
    int32_t code = RND_Outline_PrepareScan(scan, flags, w->outline->engine, nullptr);
    if (code == 0) {
        RND_Outline_SetScanOption(scan, static_cast<int16_t>(option));
        code = RND_Outline_Scan(scan, result, list);
    }
    RND_Outline_FreeScan(scan);
    RND_Outline_FreePoints(list);
    // The scan is handed result as well, so box and flags are written after it: TakeResult takes
    // the position from the one and the image form from the other.
    std::memcpy(result->box, box, sizeof box);
    result->flags = flags;
    return w->lastError = code;
}

// Copies the scan result into memory of the raster's context and releases it, even when that
// allocation fails; out then has form -1 and the status is 1.
int32_t RND_GlyphRaster_TakeResult(RND_GlyphRaster* raster, RND_OutlineGlyph* result, RND_GlyphImage* out) {
    Clear(out);
    if (result->result == nullptr) return 1;
    const auto* b = static_cast<const uint8_t*>(result->result);
    const uint16_t rows = U16(b + RND_OUTLINE_ROWS), cols = U16(b + RND_OUTLINE_COLS);
    const bool bitmap = (result->flags & 0x7000) == 0x1000;
    // Rounding down puts the image on the whole pixel at or before the box corner: -0.4 becomes
    // -1.
    out->dx = static_cast<float>(std::floor(result->box[0]));
    out->dy = static_cast<float>(std::floor(result->box[1]));
    out->rows = rows;
    out->cols = cols;
    out->format = 1;
    int32_t status = 0;
    if (rows != 0 && cols != 0) {
        if (bitmap) {
            const uint16_t bpr = U16(b + RND_OUTLINE_BYTES_PER_ROW);
            auto* bits = static_cast<uint8_t*>(IMG_Memory_Alloc(raster->memory, uint32_t{rows} * bpr));
            if (bits == nullptr) {
                status = 1;
            } else {
                std::memcpy(bits, b + RND_OUTLINE_BITS, size_t{rows} * bpr);
                out->bytesPerRow = bpr;
                out->bits = bits;
                out->form = 1;
            }
        } else {
            const uint16_t runs = U16(b + RND_OUTLINE_RUN_COUNT);
            const uint16_t padded = static_cast<uint16_t>((rows + 1) & ~1);
            auto* block = static_cast<int16_t*>(IMG_Memory_Alloc(raster->memory, 2u * padded + 4u * runs));
            if (block == nullptr) {
                status = 1;
            } else {
                std::memcpy(block, b + RND_OUTLINE_ROW_COUNTS, 2 * size_t{rows});
                if (padded > rows) block[rows] = 0;
                // The source has the runs right behind the row counts, while the copy pads the
                // counts to an even number: with 5 rows the runs move from byte 10 to byte 12.
                std::memcpy(block + padded, b + RND_OUTLINE_ROW_COUNTS + 2 * rows, 4 * size_t{runs});
                out->paddedRows = padded;
                out->runCount = runs;
                out->rowCounts = block;
                out->runs = block + padded;
                out->form = 0;
            }
        }
    } else {
        out->rows = out->cols = 0;
    }
    RND_GlyphOutline_FreeResult(raster->glyphOutline, result);
    return status;
}

namespace {

// Kind-1 data: header checks, points through the matrix, FillPolygon.
int32_t RasterOutline(RND_GlyphRaster* raster, const uint8_t* g, RND_GlyphImage* out, const double m[4], bool bitmap) {
    // The data holds its size at 4, point size at 8, point and code counts at 12 and 14, points of
    // 8 bytes from 16, then the packed codes. The caller guarantees that g really holds size
    // bytes.
    const uint32_t size = U32(g + 4);
    if (size == 0) return 0;
    if (g[2] != 0 || g[3] > 15 || size < 16) return 1;
    const float pointSize0 = F32(g + 8);
    const uint16_t points = U16(g + 12), codes = U16(g + 14);
    // Counts are outside input: they must lie inside the stated size.
    if (16 + 8u * points + (codes + 1u) / 2 > size) return 1;
    if (points == 0) return 0;
    // The larger of the two axis scales serves for both point size and width.
    double s = std::fmax(std::sqrt(m[2] * m[2] + m[3] * m[3]), std::sqrt(m[0] * m[0] + m[1] * m[1]));
    s = Snap(s);
    if (!(s >= 1e-7)) return 1;
    const bool identity = IsIdentity(m);
    int32_t level = g[1], width = 0, explicitWidth = 0;
    float pointSize = pointSize0;
    // Up to 4 means no scan option, 5 to 8 a level that works with the scaled point size, and
    // above 8 an explicit width: 12 under scale 2 gives (12 - 8) * 2 = 8.
    if (level <= 4) {
        level = 0;
    } else if (level <= 8) {
        if (!identity) pointSize = static_cast<float>(pointSize * s);
    } else {
        width = level - 8;
        if (!identity) width = static_cast<int32_t>(width * s);
        level -= 8;
        explicitWidth = 1;
    }
    auto* xy = static_cast<float*>(IMG_Memory_Alloc(raster->memory, 8u * points));
    if (xy == nullptr) return 1;
    for (uint32_t k = 0; k < points; ++k) {
        const double x = F32(g + 16 + 8 * k), y = F32(g + 20 + 8 * k);
        xy[2 * k] = static_cast<float>(m[0] * x + m[2] * y);
        xy[2 * k + 1] = static_cast<float>(m[1] * x + m[3] * y);
    }
    RND_GlyphPolygon polygon{xy, points, g + 16 + 8 * points, codes};
    RND_OutlineGlyph result;
    const int32_t code = RND_GlyphRaster_FillPolygon(raster->glyphOutline, &result, bitmap ? 0x1156 : 0x3156, &polygon,
                                                     level, pointSize, width, explicitWidth);
    IMG_Memory_Free(raster->memory, xy);
    if (code != 0 || result.result == nullptr) {
        RND_GlyphOutline_FreeResult(raster->glyphOutline, &result);
        return 1;
    }
    return RND_GlyphRaster_TakeResult(raster, &result, out);
}

// Kind-2 data copied into an image of its own, turned unless the matrix is the identity.
int32_t RasterBitmap(RND_GlyphRaster* raster, const uint8_t* g, RND_GlyphImage* out, const double m[4]) {
    // The bits start at byte 22, after rows at 16, cols at 18 and a one-byte row length at 20. An
    // empty glyph returns 0 and leaves form -1.
    const uint32_t size = U32(g + 4);
    if (size == 0) return 0;
    if (g[2] != 0 || g[3] > 15 || size < 22) return 1;
    const uint16_t rows = U16(g + 16), cols = U16(g + 18);
    const uint8_t bpr = g[20];
    if (rows == 0 || cols == 0) return 0;
    // The row length must cover cols, and the rows must lie inside the stated size: 10 rows of 2
    // bytes need 22 + 20 = 42.
    if (bpr < (cols + 7) / 8 || 22u + uint32_t{rows} * bpr > size) return 1;
    auto* bits = static_cast<uint8_t*>(IMG_Memory_Alloc(raster->memory, uint32_t{rows} * bpr));
    if (bits == nullptr) return 1;
    // The image needs bits of its own because RND_GlyphBitmap_Transform frees the ones it
    // replaces.
    std::memcpy(bits, g + 22, size_t{rows} * bpr);
    out->dx = F32(g + 8);
    out->dy = F32(g + 12);
    out->rows = rows;
    out->cols = cols;
    out->bytesPerRow = bpr;
    out->format = 1;
    out->bits = bits;
    out->form = 1;
    if (!IsIdentity(m) && RND_GlyphBitmap_Transform(raster->memory, out, m) != 0) {
        RND_GlyphImage_Free(raster->memory, out);
        return 1;
    }
    return 0;
}

}  // namespace

int32_t RND_GlyphRaster_ToSpans(RND_GlyphRaster* raster, const uint8_t* g, RND_GlyphImage* out, const double m[4]) {
    if (raster == nullptr || g == nullptr || out == nullptr || m == nullptr) return 1;
    Clear(out);
    if (g[0] == 1) return RasterOutline(raster, g, out, m, false);
    if (g[0] != 2) return 1;
    RND_GlyphImage bitmap;
    Clear(&bitmap);
    if (RasterBitmap(raster, g, &bitmap, m) != 0) return 1;
    if (bitmap.form != 1) return 0;  // empty
    const int32_t status = RND_Glyph_BitmapToRuns(raster->memory, &bitmap, out);
    if (out->form != 0) {
        // No runs: keep the size so the caller knows the glyph is not empty.
        Clear(out);
        out->rows = bitmap.rows;
        out->cols = bitmap.cols;
    }
    RND_GlyphImage_Free(raster->memory, &bitmap);
    return status;
}

// On success out owns its memory; status 0 with form -1 means that there is nothing to draw.
int32_t RND_GlyphRaster_ToBitmap(RND_GlyphRaster* raster, const uint8_t* g, RND_GlyphImage* out, const double m[4]) {
    if (raster == nullptr || g == nullptr || out == nullptr || m == nullptr) return 1;
    Clear(out);
    if (g[0] == 1) return RasterOutline(raster, g, out, m, true);
    if (g[0] != 2) return 1;
    return RasterBitmap(raster, g, out, m);
}

// Turns the image by a multiple of 90 degrees, then scales it; other angles return 1. After a
// failure the image still owns its bits, perhaps already turned, so the caller has to free it.
int32_t RND_GlyphBitmap_Transform(IMG_MemoryContext* memory, RND_GlyphImage* image, const double m[4]) {
    if (memory == nullptr || image == nullptr || m == nullptr || image->form != 1) return 1;
    double sx = std::sqrt(m[0] * m[0] + m[1] * m[1]), sy = std::sqrt(m[2] * m[2] + m[3] * m[3]);
    if (sx == 0 || sy == 0 || m[1] * m[3] / sy * sx + m[0] * m[2] != 0) return 1;
    // Rounding can push the quotient past 1, where acos gives NaN, hence the clamp.
    double angle = std::acos(std::fmax(-1.0, std::fmin(1.0, m[0] / sx))) * 180 / 3.1415926535;
    if (m[1] < 0) angle = -angle;
    while (angle < 0) angle += 360;
    while (angle >= 360) angle -= 360;
    // The shortened pi makes a half turn about 180.000000005; Snap brings it to 180 for the exact
    // tests below.
    angle = Snap(angle), sx = Snap(sx), sy = Snap(sy);
    if (angle == 360) angle = 0;
    const int32_t turn = angle == 0 ? 0 : angle == 90 ? 1 : angle == 180 ? 2 : angle == 270 ? 3 : -1;
    if (turn < 0) return 1;
    auto bit = [](const RND_GlyphImage* im, int32_t r, int32_t c) {
        return (im->bits[static_cast<ptrdiff_t>(r) * im->bytesPerRow + (c >> 3)] >> (7 - (c & 7))) & 1;
    };
    // Rows and cols end up in 16-bit fields, so larger sizes are refused, as is an image scaled
    // down to nothing. The bits start at zero because set can merely switch pixels on.
    auto make = [&](int32_t rows, int32_t cols, RND_GlyphImage* out) {
        Clear(out);
        if (rows <= 0 || cols <= 0 || rows > 65535 || cols > 65535) return false;
        const int32_t bpr = (cols + 7) / 8;
        auto* bits = static_cast<uint8_t*>(IMG_Memory_Alloc(memory, static_cast<uint32_t>(rows * bpr)));
        if (bits == nullptr) return false;
        std::memset(bits, 0, static_cast<size_t>(rows * bpr));
        out->rows = static_cast<uint16_t>(rows);
        out->cols = static_cast<uint16_t>(cols);
        out->bytesPerRow = static_cast<uint16_t>(bpr);
        out->format = 1;
        out->bits = bits;
        out->form = 1;
        return true;
    };
    auto set = [](RND_GlyphImage* im, int32_t r, int32_t c) {
        const_cast<uint8_t*>(im->bits)[static_cast<ptrdiff_t>(r) * im->bytesPerRow + (c >> 3)] |=
            static_cast<uint8_t>(0x80 >> (c & 7));
    };
    if (turn != 0) {
        const int32_t rows = image->rows, cols = image->cols;
        RND_GlyphImage t;
        // A quarter turn swaps the dimensions: 2 rows by 3 columns become 3 by 2, and with turn 1
        // the top-left pixel lands top right.
        if (!make(turn == 2 ? rows : cols, turn == 2 ? cols : rows, &t)) return 1;
        for (int32_t r = 0; r < t.rows; ++r)
            for (int32_t c = 0; c < t.cols; ++c) {
                int32_t v = turn == 1 ? bit(image, rows - 1 - c, r) : turn == 2 ? bit(image, rows - 1 - r, cols - 1 - c)
                                                                                  : bit(image, c, cols - 1 - r);
                if (v) set(&t, r, c);
            }
        const float dx = image->dx, dy = image->dy;
        // The origin turns with the pixels. With turn 1, dx 1, dy -8 and 10 rows, y from -8 to 2
        // becomes x from -2 to 8, so the new dx is 8 - 10 = -2 and the new dy is 1.
        t.dx = turn == 1 ? -dy - rows : turn == 2 ? -dx - cols : dy;
        t.dy = turn == 1 ? dx : turn == 2 ? -dy - rows : -dx - cols;
        RND_GlyphImage_Free(memory, image);
        *image = t;
    }
    if (sx != 1 || sy != 1) {
        // After a quarter turn the original columns run along the rows, so the two scales change
        // places.
        const double fc = turn % 2 == 0 ? sx : sy, fr = turn % 2 == 0 ? sy : sx;
        const int32_t cols = static_cast<int32_t>(image->cols * fc + 0.5), rows = static_cast<int32_t>(image->rows * fr + 0.5);
        RND_GlyphImage t;
        if (!make(rows, cols, &t)) return 1;
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c) {
                // Each target pixel reads a rounded source position: at scale 2, column 3 reads 3
                // / 2 + 0.5 = 2. That can lie one past the last source column, so the range test
                // has to come before bit.
                const int32_t or_ = static_cast<int32_t>(r / fr + 0.5), oc = static_cast<int32_t>(c / fc + 0.5);
                if (or_ < image->rows && oc < image->cols && bit(image, or_, oc)) set(&t, r, c);
            }
        t.dx = static_cast<float>(static_cast<int32_t>(image->dx * fc + 0.5));
        t.dy = static_cast<float>(static_cast<int32_t>(image->dy * fr + 0.5));
        RND_GlyphImage_Free(memory, image);
        *image = t;
    }
    return 0;
}
