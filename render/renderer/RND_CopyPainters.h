// Copy painters of the band raster: paint one object's span x0..x1 of a row
// into a line's pixel buffer (indexed by absolute x), replacing the pixels,
// then set the span's tags unless tag is -1. Value is the colour for solid
// painters, the address of a PM_DLImageRecord or PM_DLPatternRecord for the
// image and pattern painters. Results: 0; 1 only for a record that cannot be
// painted (nothing is painted then). A span with x1 < x0 paints nothing.
// Images paint only where the image has a band state with rows; spans are
// clipped to the image's device columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/pagemanager/PM_DLRasterManager.h"
#include "render/renderer/RND_DLRenderer.h"

// words[0..n) = v. The compiler leaves a plain fill loop at one store a
// pixel; long fills double the filled part with memcpy instead.
inline void RND_FillWords(uint32_t* words, size_t n, uint32_t v) {
    constexpr size_t kSeed = 16;
    const size_t seed = n < kSeed ? n : kSeed;
    for (size_t i = 0; i < seed; ++i) words[i] = v;
    for (size_t done = seed; done < n;) {
        const size_t chunk = done < n - done ? done : n - done;
        std::memcpy(words + done, words, chunk * 4);
        done += chunk;
    }
}

// pixels = colour and state->pixelMask (4 bytes per pixel).
int32_t RND_FillSolid32(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                        uint8_t* pixels, int32_t tag);
// pixels = colour, all four bytes.
int32_t RND_FillSolidCMYK(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                          uint8_t* pixels, int32_t tag);
// pixels = the colour's first byte (1 byte per pixel).
int32_t RND_FillSolid8(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                       uint8_t* pixels, int32_t tag);
// pixels = the image's source row for `row`, stepped 16.16 across the span
// (4 or 1 bytes per pixel); keeps the repeat hint in the image's repeat byte.
int32_t RND_CopyImageSpan32(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                            uint8_t* pixels, int32_t tag);
int32_t RND_CopyImageSpan8(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                           uint8_t* pixels, int32_t tag);
// pixels = the tiled pattern: pixel x of row takes tile column
// (x - phaseX) mod width and tile row (row - phaseY) mod height. Kind 0 paints
// colour1 where the tile byte is 0xFF and leaves the rest; kind 1 paints
// colour1 / colour2; kind 2 the tile pixel (4 bytes, or 1 once prepared for
// 1-byte output).
int32_t RND_CopyPatternSpan32(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                              uint8_t* pixels, int32_t tag);
int32_t RND_CopyPatternSpan8(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                             uint8_t* pixels, int32_t tag);

// Clips x0..x1 to the device columns of the image whose source columns can be
// read and tells whether the image has rows to paint on this band (a band
// state with a row buffer). The span the image painters actually paint.
bool RND_ImageSpanExtent(const PM_DLImageRecord* image, int32_t* x0, int32_t* x1);

// Tile index of position v for a tile of `size` (> 0) with phase `phase`:
// (v - phase) mod size in 0..size-1, also for negative differences.
inline int32_t RND_PatternTileIndex(int32_t v, int32_t phase, int32_t size) {
    int32_t m = (v - phase) % size;
    return m < 0 ? m + size : m;
}

// True when the pattern has a tile the painters can read.
inline bool RND_PatternUsable(const PM_DLPatternRecord* pattern) {
    return pattern != nullptr && pattern->data != nullptr && pattern->width > 0 && pattern->height > 0;
}

// Longest tile for which a span is taken stretch by stretch through
// RND_CyclicStretches.
constexpr int32_t RND_kMaxStripeTile = 256;

// For a tile row of w (<= RND_kMaxStripeTile) bytes read cyclically:
// len[c] = how many columns from c on (wrapping) are alike to column c by
// same(a, b). False, and len untouched, when the whole row is alike.
template <typename Same>
inline bool RND_CyclicStretches(const uint8_t* row, int32_t w, Same&& same, int32_t* len) {
    int32_t boundary = -1;  // a column whose left neighbour (cyclic) differs
    for (int32_t k = 0; k < w; ++k) {
        if (!same(row[k], row[k == 0 ? w - 1 : k - 1])) {
            boundary = k;
            break;
        }
    }
    if (boundary < 0) return false;
    int32_t k = boundary == 0 ? w - 1 : boundary - 1;
    len[k] = 1;
    for (int32_t i = 1; i < w; ++i) {
        const int32_t next = k;
        k = k == 0 ? w - 1 : k - 1;
        len[k] = same(row[k], row[next]) ? len[next] + 1 : 1;
    }
    return true;
}

// Calls fn(x, n, tileByte) for each maximal stretch x..x+n-1 of x0..x1 whose
// tile bytes are equal (kinds 0 and 1: one byte per tile pixel), in x order.
// Shared by the painters and the run builder of edge rows. The pattern must
// be usable; x1 >= x0.
template <typename Fn>
inline void RND_PatternStretches(const PM_DLPatternRecord* pattern, int32_t row, int32_t x0, int32_t x1, Fn&& fn) {
    const int32_t tw = pattern->width;
    const uint8_t* tileRow =
        pattern->data + static_cast<size_t>(RND_PatternTileIndex(row, pattern->phaseY, pattern->height)) * tw;
    int32_t c = RND_PatternTileIndex(x0, pattern->phaseX, tw);
    int32_t x = x0;
    // Spans of a few tiles or more: the stretch of equal bytes from each tile
    // column (cyclic) found once, then one step a stretch.
    if (tw <= RND_kMaxStripeTile && x1 - x0 + 1 >= 4 * tw) {
        int32_t len[RND_kMaxStripeTile];
        if (!RND_CyclicStretches(tileRow, tw, [](uint8_t a, uint8_t b) { return a == b; }, len)) {
            fn(x0, x1 - x0 + 1, tileRow[c]);  // one byte across the tile row
            return;
        }
        while (x <= x1) {
            const int32_t n = len[c] < x1 - x + 1 ? len[c] : x1 - x + 1;
            fn(x, n, tileRow[c]);
            x += n;
            c += n;
            if (c >= tw) c -= tw;
        }
        return;
    }
    while (x <= x1) {
        const uint8_t b = tileRow[c];
        int32_t n = 1;
        if (++c == tw) c = 0;
        while (x + n <= x1 && tileRow[c] == b) {
            ++n;
            if (++c == tw) c = 0;
        }
        fn(x, n, b);
        x += n;
    }
}
