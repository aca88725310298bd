// A straight segment of a given device width, cut into horizontal bands at
// pixel-row centres and sent to the page-manager interface as rectangles,
// trapezoids, single-row spans or one-pixel lines. Made once per line drawer
// and reused for every segment body and conformal square cap: the caller
// overwrites p0, p1 and width before each fill. Allocates nothing while
// drawing. Not thread-safe.
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/imager/IMG_Matrix.h"
#include "render/imager/IMG_PageManagerInterface.h"

struct IMG_Context;
struct IMG_Path;

struct IMG_WideSegment {
    int32_t (*Destroy)(IMG_WideSegment* segment);  // frees the record; 0
    int32_t (*Unused1)(IMG_WideSegment* segment);  // 0
    // 0, -1 for non-finite ends, or the first non-zero page-manager result.
    int32_t (*Fill)(IMG_WideSegment* segment, IMG_PageManagerInterface* pmif);
    int32_t (*Unused3)(IMG_WideSegment* segment);  // 0
    // The outline as a closed four-point subpath; 0 or -1.
    int32_t (*AddToPath)(IMG_WideSegment* segment, IMG_Path* path, void* unused, uint8_t transform);
    IMG_Context* context;  // owner of the memory
    float width;           // device pixels
    IMG_Point p0;          // device
    IMG_Point p1;
    int32_t widen;         // 1: trapezoid edges pushed out 0.05 px each side
};

// widen 0; null when memory is short or the context is null.
IMG_WideSegment* IMG_WideSegment_Create(IMG_Context* context, float width, IMG_Point p0, IMG_Point p1);
// The same record laid into caller's room (a line drawer's own); its Destroy
// slot then does nothing, the room goes with its holder.
void IMG_WideSegment_Init(IMG_WideSegment* segment, IMG_Context* context, float width, IMG_Point p0, IMG_Point p1);

// v truncated toward zero, held inside +-2^24 (a NaN to -2^24) so that no
// conversion overflows.
inline int32_t IMG_TruncClamp(double v) {
    constexpr double limit = 16777216.0;  // 2^24: far outside any page, safe to convert
#if defined(__SSE2__)
    // maxsd answers its second operand for a NaN and minsd keeps the
    // smaller: the two tests below without their branches.
    __m128d d = _mm_max_sd(_mm_set_sd(v), _mm_set_sd(-limit));
    d = _mm_min_sd(d, _mm_set_sd(limit));
    return _mm_cvttsd_si32(d);
#else
    if (!(v > -limit)) v = -limit;
    if (v > limit) v = limit;
    return static_cast<int32_t>(v);
#endif
}

// Row of a band boundary by the centre rule: (int)(v + 0.5) truncated toward
// zero, held inside +-2^24. Inline: every band of a stroke takes two.
inline int32_t IMG_RowOf(float v) { return IMG_TruncClamp(static_cast<double>(v) + 0.5); }

// The smaller and larger of two finite values. std::fmin and std::fmax go
// out of line for their NaN rules; with finite input the two answers differ
// only in the sign of a zero, which no row or comparison here can see.
inline float IMG_MinF(float a, float b) { return b < a ? b : a; }
inline float IMG_MaxF(float a, float b) { return a < b ? b : a; }

// A band as it goes to the page manager: nothing (no row centre), a span or
// a trapezoid. The pieces of a stroke work out their bands before they send
// any, so that no geometry has to outlive a call into the page manager.
struct IMG_Band {
    int32_t kind;  // 0 none, 1 span, 2 trapezoid
    union {
        IMG_Span span;
        IMG_Trapezoid trapezoid;
    };
};

// Rows first..last (none when last < first), at xl..xr on the first row and
// changing by sl, sr a row. One row is a span unless oneRowIsTrapezoid;
// widen 1 pushes a trapezoid's edges out 0.05 px each side.
inline void IMG_Band_Set(IMG_Band* b, int32_t first, int32_t last, float xl, float xr, float sl, float sr,
                         int32_t widen, bool oneRowIsTrapezoid) {
    constexpr float kWiden = 0.05f;
    if (last < first) {
        b->kind = 0;
    } else if (first == last && !oneRowIsTrapezoid) {
        b->kind = 1;
        b->span = {first, xl, xr};
    } else {
        b->kind = 2;
        b->trapezoid = {first, last, xl, xr, sl, sr};
        if (widen == 1) {
            b->trapezoid.xLeft -= kWiden;
            b->trapezoid.xRight += kWiden;
        }
    }
}

// 0 for no band, else the page manager's answer.
inline int32_t IMG_Band_Send(IMG_PageManagerInterface* pmif, IMG_Band* b) {
    if (b->kind == 0) return 0;
    return b->kind == 1 ? pmif->fillSpan(pmif, &b->span) : pmif->fillTrapezoid(pmif, &b->trapezoid);
}

// True when every value is finite: v - v is 0 for a finite v and NaN for an
// infinite or NaN one, and a sum holding a NaN is NaN. One compare and
// branch for all, in place of two for each.
template <typename... T>
inline bool IMG_AllFinite(T... v) {
    return ((v - v) + ...) == 0;
}

inline bool IMG_FinitePoints(const IMG_Point* p, uint32_t count) {
    float sum = 0;
    for (uint32_t k = 0; k < count; ++k) sum += (p[k].x - p[k].x) + (p[k].y - p[k].y);
    return sum == 0;
}
