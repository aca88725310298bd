#include "render/renderer/RND_TagLine.h"

#include <cstddef>
#include <cstring>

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

// Calls apply(a, b) for each maximal stretch a..b of x0..x1 where
// (a[x] == b[x]) == kHitEqual (b read as bytes); four equal outcomes in a
// row are stepped over at once.
template <bool kHitEqual, typename Apply>
inline void ForCompareStretches(int32_t x0, int32_t x1, const uint32_t* a, const uint8_t* b, Apply apply) {
    using Words4 = uint32_t __attribute__((vector_size(16)));
    auto hit = [&](int32_t x) {
        uint32_t v;
        std::memcpy(&v, b + static_cast<size_t>(x) * 4, 4);
        return (a[x] == v) == kHitEqual;
    };
    // All four of x..x+3 hit (want) or all miss (!want).
    auto four = [&](int32_t x, bool want) {
        Words4 va;
        Words4 vb;
        std::memcpy(&va, a + x, sizeof va);
        std::memcpy(&vb, b + static_cast<size_t>(x) * 4, sizeof vb);
        const Words4 diff = va ^ vb;
        uint64_t lanes[2];
        std::memcpy(lanes, &diff, sizeof lanes);
        if (want == kHitEqual) return (lanes[0] | lanes[1]) == 0;  // all equal
        const Words4 zero = diff == 0;  // lanes of -1 where equal
        std::memcpy(lanes, &zero, sizeof lanes);
        return (lanes[0] | lanes[1]) == 0;  // none equal
    };
    int32_t x = x0;
    while (x <= x1) {
        while (x + 3 <= x1 && four(x, false)) x += 4;
        if (x > x1) break;
        if (!hit(x)) {
            ++x;
            continue;
        }
        const int32_t start = x;
        while (x + 3 <= x1 && four(x, true)) x += 4;
        while (x <= x1 && hit(x)) ++x;
        apply(start, x - 1);
    }
}

// result words &= 0x00FFFFFF, four at a time.
inline void MaskColourBits(uint32_t* words, int32_t n) {
    using Words4 = uint32_t __attribute__((vector_size(16)));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Words4 v;
        std::memcpy(&v, words + i, sizeof v);
        v &= 0x00FFFFFFu;
        std::memcpy(words + i, &v, sizeof v);
    }
    for (; i < n; ++i) words[i] &= 0x00FFFFFFu;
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
    MaskColourBits(result + x0, x1 - x0 + 1);
    if (t < 0) return;

    const bool plainRop2 = !state->hasBackgroundPage && pattern == nullptr;
    if (plainRop2 && code == RND_ROP2_XOR) {
        ForCompareStretches<false>(x0, x1, result, pixels,
                                   [&](int32_t a, int32_t b) { RND_TagLine_Xor(state, a, b, t); });
    } else if (plainRop2 && code == RND_ROP2_AND) {
        ForCompareStretches<true>(x0, x1, result, reinterpret_cast<const uint8_t*>(source),
                                  [&](int32_t a, int32_t b) { RND_TagLine_Set(state, a, b, 0); });
    } else {
        ForCompareStretches<false>(x0, x1, result, pixels,
                                   [&](int32_t a, int32_t b) { RND_TagLine_Set(state, a, b, t); });
    }
}
