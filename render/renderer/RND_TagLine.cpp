#include "render/renderer/RND_TagLine.h"

#include <bit>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/renderer/RND_RopCodes.h"

namespace {

// The part of x0..x1 that lies inside the tag line; false when none.
inline bool ClipSpan(const RND_DLRendererState* state, int32_t* x0, int32_t* x1) {
    if (*x0 < 0) *x0 = 0;
    if (*x1 > state->maxWidth - 1) *x1 = state->maxWidth - 1;
    return *x1 >= *x0;
}

template <typename Op>
inline void ApplySpan(RND_DLRendererState* state, int32_t x0, int32_t x1, uint32_t fill, Op op) {
    uint32_t* line = state->tagLine;
    const int32_t w0 = x0 >> 4;
    const int32_t w1 = x1 >> 4;
    const uint32_t left = state->tagRightMask[x0 & 15];
    const uint32_t right = state->tagLeftMask[x1 & 15];
    if (w0 == w1) {
        line[w0] = op(line[w0], fill, left & right);
        return;
    }
    line[w0] = op(line[w0], fill, left);
    for (int32_t w = w0 + 1; w < w1; ++w) line[w] = op(line[w], fill, ~0u);
    line[w1] = op(line[w1], fill, right);
}

inline uint32_t SetOp(uint32_t word, uint32_t fill, uint32_t mask) { return (word & ~mask) | (fill & mask); }
inline uint32_t XorOp(uint32_t word, uint32_t fill, uint32_t mask) { return word ^ (fill & mask); }

using Words4 = uint32_t __attribute__((vector_size(16)));
constexpr uint32_t kColourBits = 0x00FFFFFFu;

inline Words4 FourAt(const void* at) {
    Words4 v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Bit i: lane i % 4 of a[i / 4] equals that of b[i / 4], for 16 lanes.
inline uint32_t EqualLanes16(const Words4 a[4], const Words4 b[4]) {
#if defined(__SSE2__)
    __m128i e[4];
    for (int32_t k = 0; k < 4; ++k) {
        e[k] = _mm_cmpeq_epi32(reinterpret_cast<__m128i>(a[k]), reinterpret_cast<__m128i>(b[k]));
    }
    const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(e[0], e[1]), _mm_packs_epi32(e[2], e[3]));
    return static_cast<uint32_t>(_mm_movemask_epi8(bytes));
#else
    uint32_t bits = 0;
    for (int32_t i = 0; i < 16; ++i) bits |= static_cast<uint32_t>(a[i / 4][i % 4] == b[i / 4][i % 4]) << i;
    return bits;
#endif
}

// Masks result[x0..x1] to its colour bits and calls apply(a, b) for each
// maximal stretch a..b where (result[x] == b[x]) == kHitEqual (b read as
// bytes), in x order. Sixteen pixels a step: their outcomes become a bit
// mask, and a mask of all hits or all misses only extends or ends a stretch.
template <bool kHitEqual, typename Apply>
inline void MaskAndCompare(int32_t x0, int32_t x1, uint32_t* result, const uint8_t* b, Apply apply) {
    int32_t start = -1;  // first pixel of the open stretch, or -1
    // Bit i of hits: pixel x + i belongs to a stretch; count <= 16.
    auto take = [&](int32_t x, uint32_t hits, int32_t count) {
        const uint32_t all = (1u << count) - 1u;
        for (int32_t i = 0; i < count;) {
            if (start >= 0) {
                const uint32_t misses = ~hits & all & (~0u << i);
                if (misses == 0) return;
                i = std::countr_zero(misses);
                apply(start, x + i - 1);
                start = -1;
            } else {
                const uint32_t from = hits & (~0u << i);
                if (from == 0) return;
                i = std::countr_zero(from);
                start = x + i;
            }
        }
    };
    const Words4 colour = Words4{} | kColourBits;
    uint32_t unchanged = 0;  // hits of sixteen pixels that leave the stretches as they are
    int32_t x = x0;
    for (; x + 16 <= x1 + 1; x += 16) {
        Words4 r[4], o[4];
        for (int32_t k = 0; k < 4; ++k) {
            r[k] = FourAt(result + x + 4 * k) & colour;
            std::memcpy(result + x + 4 * k, &r[k], sizeof r[k]);
            o[k] = FourAt(b + static_cast<size_t>(x + 4 * k) * 4);
        }
        const uint32_t hits = kHitEqual ? EqualLanes16(r, o) : EqualLanes16(r, o) ^ 0xFFFFu;
        if (hits == unchanged) continue;
        take(x, hits, 16);
        unchanged = start >= 0 ? 0xFFFFu : 0u;
    }
    uint32_t hits = 0;
    for (int32_t i = 0; x + i <= x1; ++i) {
        uint32_t v;
        std::memcpy(&v, b + static_cast<size_t>(x + i) * 4, 4);
        result[x + i] &= kColourBits;
        hits |= static_cast<uint32_t>((result[x + i] == v) == kHitEqual) << i;
    }
    if (x <= x1) take(x, hits, x1 - x + 1);
    if (start >= 0) apply(start, x1);
}

// result words &= 0x00FFFFFF, sixteen and then four at a time.
inline void MaskColourBits(uint32_t* words, int32_t n) {
    const Words4 colour = Words4{} | kColourBits;
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
#pragma GCC unroll 4
        for (int32_t k = 0; k < 16; k += 4) {
            const Words4 v = FourAt(words + i + k) & colour;
            std::memcpy(words + i + k, &v, sizeof v);
        }
    }
    for (; i + 4 <= n; i += 4) {
        const Words4 v = FourAt(words + i) & colour;
        std::memcpy(words + i, &v, sizeof v);
    }
    for (; i < n; ++i) words[i] &= kColourBits;
}

}  // namespace

void RND_TagLine_Set(RND_DLRendererState* state, int32_t x0, int32_t x1, int32_t t) {
    if (!ClipSpan(state, &x0, &x1)) return;
    ApplySpan(state, x0, x1, state->tagFill[t & 3], SetOp);
}

void RND_TagLine_Xor(RND_DLRendererState* state, int32_t x0, int32_t x1, int32_t t) {
    if (!ClipSpan(state, &x0, &x1)) return;
    ApplySpan(state, x0, x1, state->tagFill[t & 3], XorOp);
}

void RND_TagLine_Update(RND_DLRendererState* state, int32_t x0, int32_t x1, int32_t t, const uint8_t* pixels,
                        uint32_t* result, const uint32_t* source, const uint32_t* pattern, int32_t code) {
    if (!ClipSpan(state, &x0, &x1)) return;
    if (t < 0) {
        MaskColourBits(result + x0, x1 - x0 + 1);
        return;
    }

    const bool plainRop2 = !state->hasBackgroundPage && pattern == nullptr;
    if (plainRop2 && code == RND_ROP2_XOR) {
        MaskAndCompare<false>(x0, x1, result, pixels, [&](int32_t a, int32_t b) { RND_TagLine_Xor(state, a, b, t); });
    } else if (plainRop2 && code == RND_ROP2_AND) {
        MaskAndCompare<true>(x0, x1, result, reinterpret_cast<const uint8_t*>(source),
                             [&](int32_t a, int32_t b) { RND_TagLine_Set(state, a, b, 0); });
    } else {
        MaskAndCompare<false>(x0, x1, result, pixels, [&](int32_t a, int32_t b) { RND_TagLine_Set(state, a, b, t); });
    }
}

void RND_TagLine_UpdateChanged(RND_DLRendererState* state, int32_t x0, int32_t x1, int32_t t) {
    if (t < 0 || !ClipSpan(state, &x0, &x1)) return;
    if (state->hasBackgroundPage) {
        RND_TagLine_Set(state, x0, x1, t);
    } else {
        RND_TagLine_Xor(state, x0, x1, t);
    }
}
