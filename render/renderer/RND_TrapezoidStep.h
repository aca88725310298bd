// One row of a rounded trapezoid (display-list kind 0x30): both edge
// columns of this row and the edges stepped to the next. The renderer steps
// every active trapezoid on every row.
#pragma once

#include <cstdint>
#include <cstring>

#include "render/pagemanager/PM_DLFormat.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// data: the kind data (x0, x1, dx0, dx1, 16.16). left = first column, right
// = last. Both edges go through the float steps of PM_DLRoundEdge side by
// side in one vector (the same conversion, scaling, half and truncation on
// each lane), so the columns are those of two calls.
[[gnu::always_inline]] inline void RND_StepRoundTrapezoid(uint8_t* data, int32_t* left, int32_t* right) {
#if defined(__SSE2__)
    // Two lanes in use; constants unlike across the lanes stay operands in
    // memory (a splat would be rebuilt on every row).
    alignas(16) static constexpr float kScale[4] = {1.0f / 65536.0f, 1.0f / 65536.0f, 0.0f, 0.0f};
    alignas(16) static constexpr float kHalf[4] = {0.5f, 0.5f, 0.0f, 0.0f};
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(data));
    const __m128i dx = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + 8));
    const __m128 f = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(x), _mm_load_ps(kScale)), _mm_load_ps(kHalf));
    const __m128i c = _mm_cvttps_epi32(f);
    *left = _mm_cvtsi128_si32(c);
    *right = _mm_cvtsi128_si32(_mm_shuffle_epi32(c, 1)) - 1;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(data), _mm_add_epi32(x, dx));
#else
    uint32_t e[4];
    std::memcpy(e, data, sizeof e);
    *left = PM_DLRoundEdge(static_cast<int32_t>(e[0]));
    *right = PM_DLRoundEdge(static_cast<int32_t>(e[1])) - 1;
    e[0] += e[2];
    e[1] += e[3];
    std::memcpy(data, e, 8);
#endif
}
