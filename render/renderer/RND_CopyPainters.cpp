/*
 * Replaces the pixels of one row's span with a solid colour, a scaled image row or a tiled
 * pattern, then records the span's tag. The 32-bit and 8-bit entries for images and patterns share
 * one template, whose parameter is the bytes per pixel. The image painter reads rows that must
 * already be loaded in the band state on the image's renderNode, and writes its last row and ends
 * back there to work out the repeat hint. Ends are inclusive throughout, and a span clipped to
 * nothing returns 0 without touching pixels or tags.
 */
#include "render/renderer/RND_CopyPainters.h"

#include <algorithm>
#include <cstring>

#include "render/renderer/RND_DLRasterSupport.h"
#include "render/renderer/RND_TagLine.h"

namespace {

constexpr const char* kUnit = "RND_CopyPainters";

// Painters never write outside the line buffers, which hold maxWidth pixels.
inline bool ClipToLine(const RND_DLRendererState* state, int32_t* x0, int32_t* x1) {
    // With maxWidth 100, a span 90..120 becomes 90..99, while 100..120 becomes 100..99 and is
    // reported as empty. Callers may compute x1 - x0 + 1 as a size only after a true answer.
    if (*x0 < 0) *x0 = 0;
    if (*x1 > state->maxWidth - 1) *x1 = state->maxWidth - 1;
    return *x1 >= *x0;
}

inline uint32_t* Words(uint8_t* pixels) { return reinterpret_cast<uint32_t*>(pixels); }

// Copied byte by byte, as the four colour bytes need not be aligned for a word; storing the word
// again gives the same bytes in the same order.
inline uint32_t ColourWord(const uint8_t c[4]) {
    uint32_t v;
    std::memcpy(&v, c, 4);
    return v;
}

// Takes the clipped ends, so tags stay inside the line. For a pattern of kind 0 the columns left
// unpainted are tagged as well.
inline void EndSpan(RND_DLRendererState* state, int32_t x0, int32_t x1, int32_t tag) {
    if (tag >= 0) RND_TagLine_Set(state, x0, x1, tag);
}

// Source row of device row `row`: 16.16 step, product in double, rounded to
// single precision and truncated, as the band loader computes it.
inline int32_t SourceRow(int32_t row, int32_t y, int32_t yStep) {
    // At double height yStep is 32768, so the fourth row of the image (row - y = 3) gives 3.5 *
    // 0.5 = 1.75 and reads source row 1.
    return static_cast<int32_t>(static_cast<float>((static_cast<double>(row - y) + 0.5) * yStep / 65536.0));
}

// n pixels of `Bytes` bytes, each the pixel at `pixel`.
template <int32_t Bytes>
inline void FillPixels(uint8_t* dst, size_t n, const uint8_t* pixel) {
    // The 1-byte form uses the first byte of the pixel alone.
    if constexpr (Bytes == 4) {
        uint32_t v;
        std::memcpy(&v, pixel, 4);
        RND_FillWords(Words(dst), n, v);
    } else {
        std::memset(dst, pixel[0], n);
    }
}

template <int32_t Bytes>
int32_t CopyImageSpan(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                      uint8_t* pixels, int32_t tag) {
    auto* image = reinterpret_cast<PM_DLImageRecord*>(static_cast<uintptr_t>(value));
    // Tested before clipping, so a null record is reported even when the span would be empty.
    if (image == nullptr) return RND_ReportPaintError(state, kUnit, 60);
    // The extent test also refuses an image without band state or rows, which makes the use of
    // band below valid. Afterwards x0 is at or right of image->x, so the column offsets computed
    // from it cannot be negative.
    if (!ClipToLine(state, &x0, &x1) || !RND_ImageSpanExtent(image, &x0, &x1)) return 0;
    auto* band = static_cast<RND_ImageBandState*>(image->renderNode);
    if (row < image->y || row >= image->y + image->destHeight) return 0;

    // The step is truncated to 16.16 just as it is when the band's rows are chosen, so both arrive
    // at the same source rows. The inner max keeps the upper bound from falling below firstRow,
    // which std::clamp requires.
    const int32_t yStep = static_cast<int32_t>(band->yScale * 65536.0);
    const int32_t s = std::clamp(SourceRow(row, image->y, yStep), band->firstRow,
                                 std::max<int32_t>(band->firstRow, image->sourceHeight - 1));

    int32_t repeat = 0;
    if (state->repeatHints) {
        // A repeat needs the next row down, the same ends and the same source row. With yStep
        // 32768, image rows 0 and 1 both read source row 0, so row 1 is a repeat; row 2 reads
        // source row 1 and is not. The first span after a load only records its values, as there
        // is nothing yet to compare with.
        if (band->repeatValid) {
            repeat = row == band->lastRow + 1 && x0 == band->lastX0 && x1 == band->lastX1 &&
                     s == SourceRow(band->lastRow, image->y, yStep);
        } else {
            band->repeatValid = 1;
        }
    } else {
        // Forgets the history while hints are off, so the first span after they come back on is
        // not compared with an old one.
        band->repeatValid = 0;
    }
    // Stored only after the comparison above, which needs the values of the previous span.
    band->lastRow = row;
    band->lastX0 = x0;
    band->lastX1 = x1;
    image->repeat = static_cast<uint8_t>(repeat);

    // The buffer begins at source row firstRow, and its rows follow each other without padding.
    const uint8_t* src =
        band->rowBuffer + static_cast<size_t>(s - band->firstRow) * image->sourceWidth * Bytes;
    uint8_t* dst = pixels + static_cast<size_t>(x0) * Bytes;
    const int32_t n = x1 - x0 + 1;
    // Equal widths divide to exactly 1.0, so the comparison is exact and the row can be copied in
    // one piece.
    if (band->xScale == 1.0) {
        std::memcpy(dst, src + static_cast<size_t>(x0 - image->x) * Bytes, static_cast<size_t>(n) * Bytes);
    } else {
        // The accumulator starts at half a step on the image's first column;
        // jumping it to x0 in one step gives the same state as walking there.
        const int64_t xStep = static_cast<int64_t>(band->xScale * 65536.0);
        // With xStep 0x8000 and x0 three columns into the image, start is 0x4000 + 0x18000 =
        // 0x1C000: column 1, remainder 0xC000. The product is 64-bit because 20000 columns at step
        // 0x20000 already pass the 32-bit range.
        const int64_t start = xStep / 2 + static_cast<int64_t>(x0 - image->x) * xStep;
        int64_t column = start >> 16;
        int64_t acc = start & 0xFFFF;
        const int64_t lastColumn = image->sourceWidth - 1;
        // A step of zero is kept out of this branch, since the run length divides by it.
        if (xStep > 0 && xStep < 0x10000) {
            // Enlarged: a column lasts until the accumulator first reaches a
            // whole step, ceil((0x10000 - acc) / xStep) pixels, and the walk
            // then moves on one column with the same remainder as stepping
            // pixel by pixel; past the last column every pixel is the last.
            for (int32_t i = 0; i < n;) {
                const int64_t left = n - i;
                // With acc 0x3000 and xStep 0x6000 the run is 3 pixels; acc then reaches 0x15000,
                // which moves on one column and leaves 0x5000. Cutting the run to left ends the
                // last one exactly at x1.
                const int64_t run = column >= lastColumn ? left : std::min(left, (0x10000 - acc + xStep - 1) / xStep);
                FillPixels<Bytes>(dst + static_cast<size_t>(i) * Bytes, static_cast<size_t>(run),
                                  src + std::min(column, lastColumn) * Bytes);
                i += static_cast<int32_t>(run);
                acc += run * xStep;
                column += acc >> 16;
                acc &= 0xFFFF;
            }
        } else {
            // Steps of a whole column or more can change column at each pixel, so there are no
            // runs to gather; min holds the read on the last source column.
            for (int32_t i = 0; i < n; ++i) {
                std::memcpy(dst + static_cast<size_t>(i) * Bytes, src + std::min(column, lastColumn) * Bytes, Bytes);
                acc += xStep;
                column += acc >> 16;
                acc &= 0xFFFF;
            }
        }
    }
    EndSpan(state, x0, x1, tag);
    return 0;
}

template <int32_t Bytes>
int32_t CopyPatternSpan(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                        uint8_t* pixels, int32_t tag) {
    const auto* pattern = reinterpret_cast<const PM_DLPatternRecord*>(static_cast<uintptr_t>(value));
    // Checked before clipping, like the null image above, so that a bad record is reported for an
    // empty span too.
    if (!RND_PatternUsable(pattern) || pattern->kind > 2) return RND_ReportPaintError(state, kUnit, 110);
    if (!ClipToLine(state, &x0, &x1)) return 0;

    const uint32_t c1 = ColourWord(pattern->colour1);
    const uint32_t c2 = ColourWord(pattern->colour2);
    auto fill = [&](int32_t x, int32_t n, uint32_t v) {
        // The 1-byte form takes the low byte of the word, which on a little-endian machine is the
        // first colour byte.
        if constexpr (Bytes == 4) {
            RND_FillWords(Words(pixels) + x, static_cast<size_t>(n), v);
        } else {
            std::memset(pixels + x, static_cast<int>(v & 0xFF), static_cast<size_t>(n));
        }
    };
    if (pattern->kind == 0) {
        RND_PatternStretches(pattern, row, x0, x1, [&](int32_t x, int32_t n, uint8_t b) {
            if (b == 0xFF) fill(x, n, c1);
        });
    } else if (pattern->kind == 1) {
        RND_PatternStretches(pattern, row, x0, x1,
                             [&](int32_t x, int32_t n, uint8_t b) { fill(x, n, b == 0xFF ? c1 : c2); });
    } else {
        // Full colour: whole pieces of the tile row, wrapping at the tile edge.
        const int32_t tw = pattern->width;
        const uint8_t* tileRow = pattern->data + static_cast<size_t>(RND_PatternTileIndex(
                                                     row, pattern->phaseY, pattern->height)) *
                                                     tw * Bytes;
        // With tile width 8, phaseX 3 and x0 10 the first tile column is 7, so the first piece is
        // one pixel. Whole tiles from column 0 follow, and x1 cuts the last piece.
        int32_t c = RND_PatternTileIndex(x0, pattern->phaseX, tw);
        for (int32_t x = x0; x <= x1;) {
            const int32_t n = std::min(tw - c, x1 - x + 1);
            std::memcpy(pixels + static_cast<size_t>(x) * Bytes, tileRow + static_cast<size_t>(c) * Bytes,
                        static_cast<size_t>(n) * Bytes);
            x += n;
            c = 0;
        }
    }
    EndSpan(state, x0, x1, tag);
    return 0;
}

}  // namespace

bool RND_ImageSpanExtent(const PM_DLImageRecord* image, int32_t* x0, int32_t* x1) {
    const auto* band = static_cast<const RND_ImageBandState*>(image->renderNode);
    // On this answer the caller's ends are still untouched; a false from the final comparison
    // leaves them clipped.
    if (band == nullptr || band->rowBuffer == nullptr || image->sourceWidth == 0) return false;
    // At xScale 1 device column x + i reads source column i, so the source
    // width bounds the span as well as the device width.
    int32_t columns = image->destWidth;
    if (band->xScale == 1.0) columns = std::min<int32_t>(columns, image->sourceWidth);
    *x0 = std::max<int32_t>(*x0, image->x);
    *x1 = std::min<int32_t>(*x1, image->x + columns - 1);
    // An image at x 50 with 100 device columns turns a span 0..200 into 50..149.
    return *x1 >= *x0;
}

int32_t RND_FillSolid32(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                        uint8_t* pixels, int32_t tag) {
    if (!ClipToLine(state, &x0, &x1)) return 0;
    // Clipping has left at least one pixel, so the count cannot wrap when it is made unsigned.
    RND_FillWords(Words(pixels) + x0, static_cast<size_t>(x1 - x0 + 1), static_cast<uint32_t>(value) & state->pixelMask);
    EndSpan(state, x0, x1, tag);
    return 0;
}

int32_t RND_FillSolidCMYK(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                          uint8_t* pixels, int32_t tag) {
    if (!ClipToLine(state, &x0, &x1)) return 0;
    RND_FillWords(Words(pixels) + x0, static_cast<size_t>(x1 - x0 + 1), static_cast<uint32_t>(value));
    EndSpan(state, x0, x1, tag);
    return 0;
}

int32_t RND_FillSolid8(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                       uint8_t* pixels, int32_t tag) {
    if (!ClipToLine(state, &x0, &x1)) return 0;
    std::memset(pixels + x0, static_cast<int>(value & 0xFF), static_cast<size_t>(x1 - x0 + 1));
    EndSpan(state, x0, x1, tag);
    return 0;
}

int32_t RND_CopyImageSpan32(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                            uint8_t* pixels, int32_t tag) {
    // The band rows must have been loaded at 4 bytes per pixel, because row and column offsets are
    // scaled by the template parameter.
    return CopyImageSpan<4>(state, value, row, x0, x1, pixels, tag);
}

int32_t RND_CopyImageSpan8(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                           uint8_t* pixels, int32_t tag) {
    return CopyImageSpan<1>(state, value, row, x0, x1, pixels, tag);
}

int32_t RND_CopyPatternSpan32(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                              uint8_t* pixels, int32_t tag) {
    return CopyPatternSpan<4>(state, value, row, x0, x1, pixels, tag);
}

int32_t RND_CopyPatternSpan8(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                             uint8_t* pixels, int32_t tag) {
    // A tile of kind 2 must already be packed to one byte per pixel, as its row stride here is the
    // tile width alone.
    return CopyPatternSpan<1>(state, value, row, x0, x1, pixels, tag);
}
