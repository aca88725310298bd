// The exact-match step of the edge-line SQ21 kinds: the longest stretch of
// pixels from a position on that repeats one of the five reference pixels,
// walking the runs of the current line and the line above (solid runs are
// matched whole). Relies on the lead and trailing sentinel runs of both
// lines; stateless.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/edgesink/ES_EdgeLine.h"
#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/codec/ES_SQ21RowState.h"

struct DCM_WorkMemory;

constexpr uint32_t ES_SQ21_REF_HINT = 0x80000000u;  // reference flags: honour the run hint

// What the exact-match step reads at one position.
struct ES_SQ21MatchContext {
    int32_t refEMode;                // 1: above + 2; m of 2-32: m to the left
    uint32_t refFlags;               // bit i (1-4): try identity i; bit 31: the run hint
    ES_SQ21Reference* const* order;  // move-to-front list
    const int32_t* positionMap;      // identity -> move-to-front position
    ES_EdgeRun* run;                 // current line's run covering x
    uint8_t* pixels;                 // current line's pixel buffer
    ES_EdgeRun* runAbove;            // line above's run covering x
    uint8_t* pixelsAbove;            // line above's pixel buffer
    int32_t allSolid;                // 1: no pixel-backed run on either line, margins included
    int32_t repeatsAbove;            // with allSolid: the width when every run repeats the line above's
                                     // (storage, extent, value), else 0
};

// What the exact-match step saw, for the near-match step and the literal coder.
struct ES_SQ21MatchCandidates {
    uint8_t* current;                   // pixel x (pixel buffer or the run's value)
    uint8_t* reference[ES_SQ21_REFS];   // by identity; 0 the left neighbour
    uint32_t currentFlags;              // flags of the run covering x
    uint32_t refFlags[ES_SQ21_REFS];    // flags of the run holding each reference; 0 none
};

// The length of the exact stretch from x (0: none); *position gets the
// winner's move-to-front position when it is not 0.
using ES_SQ21StrictMatcher = int32_t (*)(int32_t x, const ES_SQ21MatchContext* context, int32_t* position,
                                         ES_SQ21MatchCandidates* candidates);

int32_t ES_SQ21Encode_StrictMatch_Gray(int32_t x, const ES_SQ21MatchContext* context, int32_t* position,
                                       ES_SQ21MatchCandidates* candidates);
int32_t ES_SQ21Encode_StrictMatch_Colour(int32_t x, const ES_SQ21MatchContext* context, int32_t* position,
                                         ES_SQ21MatchCandidates* candidates);

// By colour space: gray (0, 1) or 4-byte pixels (2-4); null (reported) else.
ES_SQ21StrictMatcher ES_SQ21Encode_StrictMatch_Select(const ES_ImageFormat* format, DCM_WorkMemory* context);

// Pixel p of run r, whose pixels are B bytes: in its pixel buffer or its value.
template <int32_t B>
inline uint8_t* ES_SQ21_RunPixel(ES_EdgeRun* r, int32_t p) {
    if (r->flags & ES_RUN_PIXELS) return ES_EdgeRun_Pixels(r) + (p - r->x0) * B;
    return reinterpret_cast<uint8_t*>(&r->value);
}

template <int32_t B>
inline uint32_t ES_SQ21_LoadPixel(const uint8_t* p) {
    if constexpr (B == 1) {
        return *p;
    } else {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

constexpr int32_t ES_SQ21_RUN_STORAGE = ES_RUN_PIXELS | ES_RUN_CLASS;

// Whether ES_SQ21_SameBytes hands long stretches to ES_SQ21_SameBytesWide:
// set once from the CPU (x86-64 with AVX2); tests clear it to run the plain
// compare.
extern bool ES_SQ21_wideCompare;
#if defined(__x86_64__)
constexpr int32_t ES_SQ21_WIDE_BYTES = 128;  // shorter stretches stay inline
// ES_SQ21_SameBytes for n >= ES_SQ21_WIDE_BYTES, 32 bytes a compare (AVX2).
int32_t ES_SQ21_SameBytesWide(const uint8_t* a, const uint8_t* b, int32_t n);
#endif

// How many of the first n bytes at a and b are equal before the first that
// differs. Lines repeated down the page compare thousands of bytes: 64 a
// turn, then the block that differs 16 at a time; the last bytes by a load
// that overlaps bytes already found equal, so nothing past n is read.
inline int32_t ES_SQ21_SameBytes(const uint8_t* a, const uint8_t* b, int32_t n) {
#if defined(__x86_64__)
    if (n >= ES_SQ21_WIDE_BYTES && ES_SQ21_wideCompare) return ES_SQ21_SameBytesWide(a, b, n);
#endif
    auto word = [](const uint8_t* p, int32_t i) __attribute__((always_inline)) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        return v;
    };
#if defined(__SSE2__)
    if (n >= 16) {
        auto same = [a, b](int32_t i) __attribute__((always_inline)) {
            return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
        };
        auto differs = [&same](int32_t i) __attribute__((always_inline)) {
            return static_cast<uint32_t>(_mm_movemask_epi8(same(i))) ^ 0xFFFFu;
        };
        int32_t i = 0;
        for (; i + 64 <= n; i += 64) {
            const __m128i all =
                _mm_and_si128(_mm_and_si128(same(i), same(i + 16)), _mm_and_si128(same(i + 32), same(i + 48)));
            if (_mm_movemask_epi8(all) != 0xFFFF) break;
        }
        for (; i + 16 <= n; i += 16) {
            if (const uint32_t d = differs(i)) return i + __builtin_ctz(d);
        }
        if (i < n) {
            if (const uint32_t d = differs(n - 16)) return n - 16 + __builtin_ctz(d);
        }
        return n;
    }
#endif
    // Words as little-endian: the lowest set bit of a difference is in its first byte.
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        if (const uint64_t d = word(a, i) ^ word(b, i)) return i + (__builtin_ctzll(d) >> 3);
    }
    if (i == n) return n;
    if (n >= 8) {
        if (const uint64_t d = word(a, n - 8) ^ word(b, n - 8)) return n - 8 + (__builtin_ctzll(d) >> 3);
        return n;
    }
    if (n >= 4) {  // 4-7 bytes (a colour pixel): two words, the second overlapping
        auto half = [](const uint8_t* p, int32_t at) __attribute__((always_inline)) {
            uint32_t v;
            std::memcpy(&v, p + at, 4);
            return v;
        };
        if (const uint32_t d = half(a, 0) ^ half(b, 0)) return __builtin_ctz(d) >> 3;
        if (const uint32_t d = half(a, n - 4) ^ half(b, n - 4)) return n - 4 + (__builtin_ctz(d) >> 3);
        return n;
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// How many of the n pixels (B bytes each) at a and b are equal before the
// first that differs (a difference in any byte ends the stretch at its pixel).
template <int32_t B>
inline int32_t ES_SQ21_SamePrefix(const uint8_t* a, const uint8_t* b, int32_t n) {
    // Photographs differ at the first pixel mostly: that one compare alone.
    if (n <= 0 || ES_SQ21_LoadPixel<B>(a) != ES_SQ21_LoadPixel<B>(b)) return 0;
    return (B + ES_SQ21_SameBytes(a + B, b + B, (n - 1) * B)) / B;
}

// A run record as two words: flags with the extent (x0 bits 32-47, x1 bits
// 48-63), and the value; compared whole.
using ES_SQ21RunWords = uint64_t __attribute__((vector_size(16)));

// Where runs a and b differ in what the walks compare of a solid run:
// storage, extent and the first B value bytes (all zero: alike).
template <int32_t B>
inline ES_SQ21RunWords ES_SQ21_RunDifference(const ES_EdgeRun* a, const ES_EdgeRun* b) {
    constexpr ES_SQ21RunWords kCompared = {0xFFFFFFFF00000000u | ES_SQ21_RUN_STORAGE, B == 1 ? 0xFFu : 0xFFFFFFFFu};
    ES_SQ21RunWords x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return (x ^ y) & kCompared;
}

// Solid runs alike in what the walk compares: storage, extent and pixel
// value; kSolid when no run can be pixel-backed.
template <int32_t B, bool kSolid = false>
inline bool ES_SQ21_SameSolidRun(const ES_EdgeRun* a, const ES_EdgeRun* b) {
    const ES_SQ21RunWords d = ES_SQ21_RunDifference<B>(a, b);
    if constexpr (kSolid) return (d[0] | d[1]) == 0;
    return ((d[0] | d[1]) | static_cast<uint64_t>(a->flags & ES_RUN_PIXELS)) == 0;
}

// The run walk of one reference from the loop's top: runs Q and R hold the
// columns p and p + w, whose pixels are equal; s pixels matched before. The
// length of the match; Q is left on the run covering its end or the one
// before, R on the one covering the end + w or the one before.
template <int32_t B, bool kSolid>
[[gnu::always_inline]] inline int32_t ES_SQ21_WalkRuns(ES_EdgeRun*& Q, ES_EdgeRun*& R, int32_t p, int32_t w,
                                                       int32_t s) {
    constexpr int32_t kStorage = ES_SQ21_RUN_STORAGE;
    auto pixelOf = [](ES_EdgeRun* r, int32_t at) __attribute__((always_inline)) {
        if constexpr (kSolid) {
            (void)at;
            return reinterpret_cast<uint8_t*>(&r->value);
        } else {
            return ES_SQ21_RunPixel<B>(r, at);
        }
    };
    for (;;) {
        // Straight above, whole solid runs alike in every field (rows
        // repeated down the page): skipped a record at a time. The steps
        // the general one below would take, fewer tests.
        if (w == 0 && p == Q->x0 && p == R->x0 && ES_SQ21_SameSolidRun<B, kSolid>(Q, R)) {
            // The current line's runs lie end to end: the pixels skipped
            // are the distance to the first run unlike.
            const int32_t from = p;
            do {
                ++Q;
                ++R;
            } while (ES_SQ21_SameSolidRun<B, kSolid>(Q, R));
            p = Q->x0;
            s += p - from;
            if (ES_SQ21_LoadPixel<B>(pixelOf(Q, p)) != ES_SQ21_LoadPixel<B>(pixelOf(R, p))) break;
        }
        if (((Q->flags ^ R->flags) & kStorage) != 0) break;
        const int32_t remQ = Q->x1 - p + 1;
        const int32_t remP = R->x1 - (p + w) + 1;
        if (kSolid || !(Q->flags & ES_RUN_PIXELS)) {
            if (remQ != remP) {
                s += remQ < remP ? remQ : remP;
                break;
            }
            s += remQ;
        } else {
            const int32_t n = remQ < remP ? remQ : remP;
            const uint8_t* qp = pixelOf(Q, p);
            const uint8_t* rp = pixelOf(R, p + w);
            const int32_t k = ES_SQ21_SamePrefix<B>(qp, rp, n);
            s += k;
            if (k < n || remQ != remP) break;
        }
        p += remQ;
        ++Q;
        ++R;
        const uint32_t qn = ES_SQ21_LoadPixel<B>(pixelOf(Q, p));
        if (qn != ES_SQ21_LoadPixel<B>(pixelOf(R, p + w))) break;
    }
    return s;
}

template <int32_t B, bool kSolid>
inline int32_t ES_SQ21_WalkFrom(ES_EdgeRun* Q, ES_EdgeRun* R, int32_t p, int32_t w, int32_t s) {
    return ES_SQ21_WalkRuns<B, kSolid>(Q, R, p, w, s);
}

// The step for x in a pixel-backed run: each reference's run found, its
// pixels compared with plain loads; the same result and candidates as the
// run walk. A reference in a run of other storage (a solid run, another
// class) matches nothing there; a match that reaches the end of both runs
// at once goes on as the walk does.
template <int32_t B>
[[gnu::always_inline]] inline int32_t ES_SQ21_StrictMatchInRun(int32_t x, const ES_SQ21MatchContext* ctx,
                                                               int32_t* position, ES_SQ21MatchCandidates* cand) {
    ES_EdgeRun* const cur = ctx->run;
    ES_EdgeRun* const above = ctx->runAbove;
    const uint32_t f = ctx->refFlags;
    const int32_t m = ctx->refEMode;
    const int32_t* const positionMap = ctx->positionMap;
    uint8_t* const q = ES_EdgeRun_Pixels(cur) + (x - cur->x0) * B;
    const uint32_t qv = ES_SQ21_LoadPixel<B>(q);
    const int32_t remQ = cur->x1 - x + 1;
    cand->current = q;
    cand->currentFlags = static_cast<uint32_t>(cur->flags);
    int32_t count = 0;
    int32_t best = 0;
    ES_EdgeRun* const left = x == cur->x0 ? cur - 1 : cur;
    uint8_t* const l = ES_SQ21_RunPixel<B>(left, x - 1);
    if (((cur->flags ^ left->flags) & ES_SQ21_RUN_STORAGE) == 0 && ES_SQ21_LoadPixel<B>(l) == qv) {
        // Each pixel equal to the one before: all equal to the first.
        count = 1 + ES_SQ21_SamePrefix<B>(q + B, q, remQ - 1);
    } else {
        cand->reference[0] = l;
        cand->refFlags[0] = static_cast<uint32_t>(left->flags);
    }
    // Reference i at column xt of run P.
    auto tryRef = [&](int32_t i, const ES_EdgeRun* P, int32_t xt) __attribute__((always_inline)) {
        uint8_t* const r = ES_SQ21_RunPixel<B>(const_cast<ES_EdgeRun*>(P), xt);
        int32_t s = 0;
        if (ES_SQ21_LoadPixel<B>(r) == qv && ((P->flags ^ cur->flags) & ES_SQ21_RUN_STORAGE) == 0) {
            const int32_t remP = P->x1 - xt + 1;
            const int32_t cap = remQ < remP ? remQ : remP;
            s = 1 + ES_SQ21_SamePrefix<B>(q + B, r + B, cap - 1);
            if (s == cap && remQ == remP) {
                // Both runs end here: the walk goes on into the next ones.
                const int32_t p = x + s;
                const int32_t w = xt - x;
                ES_EdgeRun* const Q = cur + 1;
                ES_EdgeRun* const R = const_cast<ES_EdgeRun*>(P) + 1;
                if (ES_SQ21_LoadPixel<B>(ES_SQ21_RunPixel<B>(Q, p)) == ES_SQ21_LoadPixel<B>(ES_SQ21_RunPixel<B>(R, p + w))) {
                    s = ES_SQ21_WalkFrom<B, false>(Q, R, p, w, s);
                }
            }
        }
        if (s == 0) {
            cand->reference[i] = r;
            cand->refFlags[i] = static_cast<uint32_t>(P->flags);
        }
        if (s > count) {
            count = s;
            best = i;
        } else if (s == count && s > 0 && positionMap[i] < positionMap[best]) {
            best = i;
        }
    };
    auto before = [](const ES_EdgeRun* P, int32_t xt) __attribute__((always_inline)) {
        while (xt < P->x0) --P;
        return P;
    };
    auto after = [](const ES_EdgeRun* P, int32_t xt) __attribute__((always_inline)) {
        while (P->x1 < xt) ++P;
        return P;
    };
    if (f & 0x02) tryRef(1, above, x);
    if (f & 0x04) tryRef(2, before(above, x - 1), x - 1);
    if (f & 0x08) tryRef(3, after(above, x + 1), x + 1);
    if (f & 0x10) {
        if (m != 1) {
            tryRef(4, before(cur, x - m), x - m);
        } else {
            tryRef(4, after(above, x + 2), x + 2);
        }
    }
    if (count > 0) *position = positionMap[best];
    return count;
}

// The step by walking the runs of both lines (no hint); kSolid when no run
// of either line is pixel-backed (every pixel is then its run's value).
// Without kRefCandidates only the current pixel and the left neighbour are
// recorded (all the literal coder reads).
template <int32_t B, bool kSolid, bool kRefCandidates>
[[gnu::always_inline]] inline int32_t ES_SQ21_StrictMatchWalkBody(int32_t x, const ES_SQ21MatchContext* ctx,
                                                                  int32_t* position, ES_SQ21MatchCandidates* cand) {
    ES_EdgeRun* const cur = ctx->run;
    constexpr int32_t kStorage = ES_SQ21_RUN_STORAGE;
    auto pixelOf = [](ES_EdgeRun* r, int32_t p) __attribute__((always_inline)) {
        if constexpr (kSolid) {
            (void)p;
            return reinterpret_cast<uint8_t*>(&r->value);
        } else {
            return ES_SQ21_RunPixel<B>(r, p);
        }
    };
    ES_EdgeRun* const left = x == cur->x0 ? cur - 1 : cur;
    uint8_t* const q = pixelOf(cur, x);
    const uint32_t qv = ES_SQ21_LoadPixel<B>(q);
    uint8_t* const l = pixelOf(left, x - 1);
    cand->current = q;
    cand->currentFlags = static_cast<uint32_t>(cur->flags);
    int32_t count = 0;
    int32_t best = 0;
    if (((cur->flags ^ left->flags) & kStorage) == 0 && ES_SQ21_LoadPixel<B>(l) == qv) {
        if (kSolid || !(cur->flags & ES_RUN_PIXELS)) {
            count = cur->x1 - x + 1;
        } else {
            const int32_t most = cur->x1 - x + 1;
            count = 1;
            while (count < most && ES_SQ21_LoadPixel<B>(q + count * B) == qv) ++count;
        }
    } else {
        cand->reference[0] = l;
        cand->refFlags[0] = static_cast<uint32_t>(left->flags);
    }
    // The context's fields in locals: the candidate stores could alias them.
    const uint32_t refFlags = ctx->refFlags;
    const int32_t refEMode = ctx->refEMode;
    const int32_t* const positionMap = ctx->positionMap;
    ES_EdgeRun* const above = ctx->runAbove;
    const int32_t repeats = ctx->repeatsAbove;
    // Reference i at offset w from run P on; inlined once per reference so
    // that w is a constant where it can be.
    auto tryRef = [&](int32_t i, ES_EdgeRun* P, int32_t w) __attribute__((always_inline)) {
        const int32_t xt = x + w;
        if (w < 0) {
            while (xt < P->x0) --P;
        } else {
            while (P->x1 < xt) ++P;
        }
        uint8_t* const r = pixelOf(P, xt);
        if (ES_SQ21_LoadPixel<B>(r) != qv) {
            if constexpr (kRefCandidates) {
                cand->reference[i] = r;
                cand->refFlags[i] = static_cast<uint32_t>(P->flags);
            }
            return;
        }
        // Straight above on a line that repeats the line above, the walk
        // would go run by run to the sentinel at the width.
        ES_EdgeRun* Q = cur;
        ES_EdgeRun* R = P;
        const int32_t s = kSolid && w == 0 && repeats != 0 ? repeats - x : ES_SQ21_WalkRuns<B, kSolid>(Q, R, x, w, 0);
        if (kRefCandidates && s == 0) {
            cand->reference[i] = r;
            cand->refFlags[i] = static_cast<uint32_t>(P->flags);
        }
        if (s > count) {
            count = s;
            best = i;
        } else if (s == count && s > 0 && positionMap[i] < positionMap[best]) {
            best = i;
        }
    };
    if (refFlags & 0x02) tryRef(1, above, 0);
    if (refFlags & 0x04) tryRef(2, above, -1);
    if (refFlags & 0x08) tryRef(3, above, 1);
    if (refFlags & 0x10) {
        if (refEMode != 1) {
            tryRef(4, cur, -refEMode);
        } else {
            tryRef(4, above, 2);
        }
    }
    if (count > 0) *position = positionMap[best];
    return count;
}

// The walk out of line, for the steps that take it less often.
template <int32_t B, bool kSolid = false, bool kRefCandidates = true>
[[gnu::noinline]] int32_t ES_SQ21_StrictMatchWalk(int32_t x, const ES_SQ21MatchContext* ctx, int32_t* position,
                                                  ES_SQ21MatchCandidates* cand) {
    return ES_SQ21_StrictMatchWalkBody<B, kSolid, kRefCandidates>(x, ctx, position, cand);
}

// The step itself, for the line encoders to inline; kRefCandidates as for
// the walk (a coder without near matches reads no other reference).
template <int32_t B, bool kRefCandidates = true>
[[gnu::always_inline]] inline int32_t ES_SQ21_StrictMatch(int32_t x, const ES_SQ21MatchContext* ctx,
                                                          int32_t* position, ES_SQ21MatchCandidates* cand) {
    ES_EdgeRun* const cur = ctx->run;
    if ((ctx->refFlags & ES_SQ21_REF_HINT) && (cur->flags & ES_RUN_HINT)) {
        *position = ctx->positionMap[1];
        return cur->x1 - x + 1;
    }
    if (ctx->allSolid) {
        if constexpr (!kRefCandidates) return ES_SQ21_StrictMatchWalkBody<B, true, false>(x, ctx, position, cand);
        return ES_SQ21_StrictMatchWalk<B, true>(x, ctx, position, cand);
    }
    if (cur->flags & ES_RUN_PIXELS) return ES_SQ21_StrictMatchInRun<B>(x, ctx, position, cand);
    return ES_SQ21_StrictMatchWalk<B>(x, ctx, position, cand);
}
