// The lossy steps of the SQ21-ImageReduction kind: the near match, which
// gives an image pixel the colour of the closest class-2 reference within
// the tolerance and records the error it made, and the error diffusion,
// which adds the weighted errors of already coded neighbours to a pixel
// before it is coded as a literal. Chosen once per image by pixel type;
// stateless.
#pragma once

#include <cstdint>

#include "render/edgesink/codec/ES_SQ21Encode_StrictMatch.h"
#include "render/edgesink/codec/ES_SQ21RowState.h"

struct DCM_WorkMemory;

// 1 when the pixel now equals a reference in every byte (*position: its
// move-to-front position); 0 otherwise, the pixel maybe with a reference's colour.
using ES_SQ21NearMatcher = int32_t (*)(ES_SQ21MatchCandidates* candidates, uint8_t* errorCell,
                                       ES_SQ21Reference* const* order, int32_t* position, uint8_t tolerance);
// Adds the diffused errors to the pixel in place (offsets in cells).
using ES_SQ21Diffuser = void (*)(uint8_t* pixel, const uint8_t* errorCell, const int32_t offsets[4]);

// Colour bytes lo..hi are measured, copied and recorded; the pixel is a run
// only when its other bytes also equal the reference's.
template <int32_t B, int32_t kLo, int32_t kHi>
inline int32_t ES_SQ21_NearMatch(ES_SQ21MatchCandidates* c, uint8_t* e, ES_SQ21Reference* const* order,
                                 int32_t* position, uint8_t tolerance) {
    uint8_t* const q = c->current;
    int32_t best = tolerance + 1;
    int32_t winner = -1;
    for (int32_t j = 0; j < ES_SQ21_REFS; ++j) {
        const int32_t id = order[j]->identity;
        if ((c->refFlags[id] & ES_RUN_CLASS) != 2) continue;
        const uint8_t* r = c->reference[id];
        int32_t d = 0;
        for (int32_t b = kLo; b <= kHi; ++b) {
            const int32_t a = q[b] > r[b] ? q[b] - r[b] : r[b] - q[b];
            if (a > d) d = a;
        }
        if (d < best) {
            best = d;
            winner = j;
        }
    }
    if (winner < 0) return 0;
    const uint8_t* r = c->reference[order[winner]->identity];
    *position = winner;
    for (int32_t b = 0; b < B; ++b) e[b] = 0;
    for (int32_t b = kLo; b <= kHi; ++b) {
        e[b] = ES_SQ21_ErrorByte(q[b], r[b]);
        q[b] = r[b];
    }
    return ES_SQ21_LoadPixel<B>(q) == ES_SQ21_LoadPixel<B>(r) ? 1 : 0;
}

inline uint8_t ES_SQ21_Clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Gray: trunc((4 L + 2 A + AR + A3) / 8).
inline void ES_SQ21_DiffuseGray(uint8_t* q, const uint8_t* e, const int32_t o[4]) {
    const int32_t sum = 4 * static_cast<int8_t>(e[o[0]]) + 2 * static_cast<int8_t>(e[o[1]]) +
                        static_cast<int8_t>(e[o[2]]) + static_cast<int8_t>(e[o[3]]);
    q[0] = ES_SQ21_Clamp255(q[0] + sum / 8);
}

// Bytes 0..kHi of 4-byte cells: nested floor averages (1/8, 1/8, 1/4, 1/2).
template <int32_t kHi>
inline void ES_SQ21_DiffuseNested(uint8_t* q, const uint8_t* e, const int32_t o[4]) {
    const uint8_t* L = e + o[0] * 4;
    const uint8_t* A = e + o[1] * 4;
    const uint8_t* AR = e + o[2] * 4;
    const uint8_t* A3 = e + o[3] * 4;
    for (int32_t b = 0; b <= kHi; ++b) {
        const int32_t a1 = (static_cast<int8_t>(AR[b]) + static_cast<int8_t>(A3[b])) >> 1;
        const int32_t a2 = (a1 + static_cast<int8_t>(A[b])) >> 1;
        const int32_t a3 = (a2 + static_cast<int8_t>(L[b])) >> 1;
        q[b] = ES_SQ21_Clamp255(q[b] + a3);
    }
}

int32_t ES_SQ21Encode_MAEM_NearGray(ES_SQ21MatchCandidates* c, uint8_t* e, ES_SQ21Reference* const* order,
                                    int32_t* position, uint8_t tolerance);
int32_t ES_SQ21Encode_MAEM_NearCMYK(ES_SQ21MatchCandidates* c, uint8_t* e, ES_SQ21Reference* const* order,
                                    int32_t* position, uint8_t tolerance);
int32_t ES_SQ21Encode_MAEM_NearRGB(ES_SQ21MatchCandidates* c, uint8_t* e, ES_SQ21Reference* const* order,
                                   int32_t* position, uint8_t tolerance);
int32_t ES_SQ21Encode_MAEM_NearXRGB(ES_SQ21MatchCandidates* c, uint8_t* e, ES_SQ21Reference* const* order,
                                    int32_t* position, uint8_t tolerance);
void ES_SQ21Encode_MAEM_DiffuseGray(uint8_t* pixel, const uint8_t* errorCell, const int32_t offsets[4]);
void ES_SQ21Encode_MAEM_Diffuse3(uint8_t* pixel, const uint8_t* errorCell, const int32_t offsets[4]);
void ES_SQ21Encode_MAEM_Diffuse4(uint8_t* pixel, const uint8_t* errorCell, const int32_t offsets[4]);

// By pixel type (0, 3, 4, 5, 31, 55); null without a message for another.
ES_SQ21NearMatcher ES_SQ21Encode_MAEM_SelectNearMatch(int32_t pixelType, DCM_WorkMemory* context);
// By pixel type; null (reported) for another.
ES_SQ21Diffuser ES_SQ21Encode_MAEM_Select(int32_t pixelType, DCM_WorkMemory* context);
