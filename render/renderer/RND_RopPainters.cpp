#include "render/renderer/RND_RopPainters.h"

#include <algorithm>
#include <cstring>

#include "render/renderer/RND_CopyPainters.h"
#include "render/renderer/RND_RopCodes.h"
#include "render/renderer/RND_TagLine.h"

namespace {

constexpr const char* kUnit = "RND_RopPainters";
constexpr uint32_t kColourBits = 0x00FFFFFFu;
// A work1 word no masked result can equal: marks pixels a mask pattern leaves.
constexpr uint32_t kNoSource = 0xFF000000u;

inline bool ClipToLine(const RND_DLRendererState* state, int32_t* x0, int32_t* x1) {
    if (*x0 < 0) *x0 = 0;
    if (*x1 > state->maxWidth - 1) *x1 = state->maxWidth - 1;
    return *x1 >= *x0;
}

inline uint8_t* Bytes(uint32_t* words) { return reinterpret_cast<uint8_t*>(words); }
inline uint32_t* Words(uint8_t* pixels) { return reinterpret_cast<uint32_t*>(pixels); }

// Pixels a piece: the old pixels kept for the tag rules, the operation and
// the comparison pass over the same few kilobytes while they are cached.
constexpr int32_t kPiece = 512;

// x0..x1 of the line a piece at a time: the old pixels go to work0 (for the
// tag rules: none without a tag), rop(a, n) combines the line's pixels
// a..a+n-1 in place, then RND_TagLine_Update masks them and updates the tags
// against work0. A stretch the tag rules find is only cut at piece ends,
// which changes no tag: each pixel's tag follows from its own pixels.
template <typename Rop>
inline void RopInPieces(RND_DLRendererState* state, int32_t x0, int32_t x1, int32_t tag, uint8_t* pixels,
                        const uint32_t* pattern, int32_t code, Rop&& rop) {
    for (int32_t a = x0; a <= x1; a += kPiece) {
        const int32_t n = std::min(kPiece, x1 - a + 1);
        if (tag >= 0) std::memcpy(state->work0 + a, pixels + static_cast<size_t>(a) * 4, static_cast<size_t>(n) * 4);
        rop(a, n);
        RND_TagLine_Update(state, a, a + n - 1, tag, Bytes(state->work0), Words(pixels), state->work1, pattern, code);
    }
}

// words[0..n) = (word xor pen) and 0x00FFFFFF: ROP2 XOR and the mask the
// tag update would apply after it, in one pass of sixteen words a step.
inline void XorColourBits(uint32_t* words, int32_t n, uint32_t pen) {
    using Words4 = uint32_t __attribute__((vector_size(16)));
    const Words4 p = Words4{} | pen;
    const Words4 colour = Words4{} | kColourBits;
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
#pragma GCC unroll 4
        for (int32_t k = 0; k < 16; k += 4) {
            Words4 v;
            std::memcpy(&v, words + i + k, sizeof v);
            v = (v ^ p) & colour;
            std::memcpy(words + i + k, &v, sizeof v);
        }
    }
    for (; i < n; ++i) words[i] = (words[i] ^ pen) & kColourBits;
}

// The pattern's pixels x0..x1 into words (indexed by absolute x), over
// `under` where a mask pattern leaves them. The tile repeats every width
// pixels: one period is painted, the rest copied on from it in pieces that
// double, each a whole number of periods.
inline void PatternWords(RND_DLRendererState* state, const PM_DLPatternRecord* pattern, int32_t row, int32_t x0,
                         int32_t x1, uint32_t* words, uint32_t under) {
    const int32_t n = x1 - x0 + 1;
    const int32_t period = std::min<int32_t>(pattern->width, n);
    if (pattern->kind == 0) RND_FillWords(words + x0, static_cast<size_t>(period), under);
    RND_CopyPatternSpan32(state, reinterpret_cast<uintptr_t>(pattern), row, x0, x0 + period - 1, Bytes(words), -1);
    for (int32_t done = period; done < n;) {
        const int32_t piece = std::min(done, n - done);
        std::memcpy(words + x0 + done, words + x0, static_cast<size_t>(piece) * 4);
        done += piece;
    }
}

inline uint32_t Colour1(const PM_DLPatternRecord* pattern) {
    uint32_t v;
    std::memcpy(&v, pattern->colour1, 4);
    return v;
}

// The binary code a pattern paints by, or -1 for a code it cannot paint by:
// a ternary code over a brush has no source, so when its result does not
// depend on S it is the binary code of its S = 0 half.
int32_t Rop2OfPattern(const PM_DLPatternRecord* pattern) {
    const int32_t code = pattern->rop;
    if (code <= 15) return code;
    if (code > 255 || ((code >> 2) & 0x33) != (code & 0x33)) return -1;
    return (code & 0x3) | ((code >> 2) & 0xC);
}

}  // namespace

void RND_RopMaskPattern(const PM_DLPatternRecord* pattern, int32_t row, int32_t x0, int32_t x1,
                        uint32_t* destination, int32_t k) {
    if (x1 < x0 || !RND_PatternUsable(pattern)) return;
    const uint32_t colour = Colour1(pattern);
    RND_PatternStretches(pattern, row, x0, x1, [&](int32_t x, int32_t n, uint8_t b) {
        if (b == 0xFF) RND_Rop2Constant(n, destination + x, colour, k);
    });
}

int32_t RND_RopSolid32(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                       uint8_t* pixels, int32_t tag) {
    const int32_t k = static_cast<int32_t>((value >> 24) & 0xFF);
    const uint32_t colour = static_cast<uint32_t>(value) & kColourBits;
    if (k > 15) return RND_ReportPaintError(state, kUnit, 55);
    if (!ClipToLine(state, &x0, &x1)) return 0;
    if (k == RND_ROP2_COPY) {
        RND_FillWords(Words(pixels) + x0, static_cast<size_t>(x1 - x0 + 1), colour);
        if (tag >= 0) RND_TagLine_Set(state, x0, x1, tag);
        return 0;
    }
    uint32_t pen = 0;
    if (RND_RopSolidXorPen(value, &pen)) {
        // Every pixel's colour bits change: no comparison finds anything else.
        XorColourBits(Words(pixels) + x0, x1 - x0 + 1, pen);
        RND_TagLine_UpdateChanged(state, x0, x1, tag);
        return 0;
    }
    // Only the AND rule reads the source.
    const bool andRule = k == RND_ROP2_AND && tag >= 0;
    RopInPieces(state, x0, x1, tag, pixels, nullptr, k, [&](int32_t a, int32_t len) {
        if (andRule) RND_FillWords(state->work1 + a, static_cast<size_t>(len), colour);
        RND_Rop2Constant(len, Words(pixels) + a, colour, k);
    });
    return 0;
}

int32_t RND_RopImageSpan32(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                           uint8_t* pixels, int32_t tag) {
    auto* image = reinterpret_cast<PM_DLImageRecord*>(static_cast<uintptr_t>(value));
    if (image == nullptr) return RND_ReportPaintError(state, kUnit, 80);
    const int32_t code = image->rop;
    const auto* brush = static_cast<const PM_DLPatternRecord*>(image->pattern);
    if (brush == nullptr && code == RND_ROP2_COPY) return RND_CopyImageSpan32(state, value, row, x0, x1, pixels, tag);
    if (brush == nullptr && code > 15) return RND_ReportPaintError(state, kUnit, 84);
    if (brush != nullptr && (!RND_PatternUsable(brush) || brush->kind > 2)) return RND_ReportPaintError(state, kUnit, 86);
    // Only where the image has pixels: elsewhere work1 would hold stale words.
    if (!ClipToLine(state, &x0, &x1) || !RND_ImageSpanExtent(image, &x0, &x1)) return 0;
    if (row < image->y || row >= image->y + image->destHeight) return 0;
    const int32_t n = x1 - x0 + 1;

    // The source (and brush) for the whole span first: the image painter
    // keeps its repeat hint by span.
    RND_CopyImageSpan32(state, value, row, x0, x1, Bytes(state->work1), -1);
    for (int32_t i = 0; i < n; ++i) state->work1[x0 + i] &= kColourBits;
    if (brush != nullptr) {
        PatternWords(state, brush, row, x0, x1, state->work2, 0xFFFFFFFFu);
        RopInPieces(state, x0, x1, tag, pixels, state->work2, code, [&](int32_t a, int32_t len) {
            RND_Rop3Words(len, Words(pixels) + a, state->work1 + a, state->work2 + a, code);
        });
    } else {
        RopInPieces(state, x0, x1, tag, pixels, nullptr, code, [&](int32_t a, int32_t len) {
            RND_Rop2Words(len, Words(pixels) + a, state->work1 + a, code);
        });
    }
    return 0;
}

bool RND_RopSolidXorPen(uint64_t value, uint32_t* pen) {
    *pen = static_cast<uint32_t>(value) & kColourBits;
    return ((value >> 24) & 0xFF) == RND_ROP2_XOR && *pen != 0;
}

bool RND_RopPatternXorPen(const PM_DLPatternRecord* pattern, uint32_t* pen) {
    if (!RND_PatternUsable(pattern) || pattern->kind != 0 || Rop2OfPattern(pattern) != RND_ROP2_XOR) return false;
    *pen = Colour1(pattern);
    return (*pen & kColourBits) != 0;
}

int32_t RND_RopPatternSpan32(RND_DLRendererState* state, uint64_t value, int32_t row, int32_t x0, int32_t x1,
                             uint8_t* pixels, int32_t tag) {
    const auto* pattern = reinterpret_cast<const PM_DLPatternRecord*>(static_cast<uintptr_t>(value));
    if (!RND_PatternUsable(pattern) || pattern->kind > 2) return RND_ReportPaintError(state, kUnit, 105);
    const int32_t code = Rop2OfPattern(pattern);
    if (code < 0) return RND_ReportPaintError(state, kUnit, 108);
    if (code == RND_ROP2_COPY) return RND_CopyPatternSpan32(state, value, row, x0, x1, pixels, tag);
    if (!ClipToLine(state, &x0, &x1)) return 0;
    const int32_t n = x1 - x0 + 1;

    if (pattern->kind == 0) {
        // RND_RopMaskPattern and, in the same walk of the tile, the source the
        // AND tag rule compares with: colour1 on the mask, and on the pixels
        // the mask leaves a word no result can equal.
        const uint32_t pen = Colour1(pattern);
        const uint32_t colour = pen & kColourBits;
        if (code == RND_ROP2_XOR && colour != 0) {
            // The mask's pixels all change (as for a solid XOR); the others
            // keep their colour bits and go through the comparison.
            RND_PatternStretches(pattern, row, x0, x1, [&](int32_t x, int32_t m, uint8_t b) {
                if (b == 0xFF) {
                    XorColourBits(Words(pixels) + x, m, pen);
                    RND_TagLine_UpdateChanged(state, x, x + m - 1, tag);
                } else {
                    RopInPieces(state, x, x + m - 1, tag, pixels, nullptr, code, [](int32_t, int32_t) {});
                }
            });
            return 0;
        }
        const bool andRule = code == RND_ROP2_AND && tag >= 0;
        RopInPieces(state, x0, x1, tag, pixels, nullptr, code, [&](int32_t a, int32_t len) {
            RND_PatternStretches(pattern, row, a, a + len - 1, [&](int32_t x, int32_t m, uint8_t b) {
                if (b == 0xFF) RND_Rop2Constant(m, Words(pixels) + x, pen, code);
                if (andRule) RND_FillWords(state->work1 + x, static_cast<size_t>(m), b == 0xFF ? colour : kNoSource);
            });
        });
    } else {
        uint32_t* source = state->work1 + x0;
        PatternWords(state, pattern, row, x0, x1, state->work1, 0u);
        for (int32_t i = 0; i < n; ++i) source[i] &= kColourBits;
        RopInPieces(state, x0, x1, tag, pixels, nullptr, code, [&](int32_t a, int32_t len) {
            RND_Rop2Words(len, Words(pixels) + a, state->work1 + a, code);
        });
    }
    return 0;
}
