/*
 * Supplies the out-of-line parts of the exact-match step: the AVX2 byte compare with the flag that
 * enables it, and the gray and 4-byte instances of the matcher template. The selector picks an
 * instance by colour space, and the inline compare in the header passes long stretches to the wide
 * one while the flag is set.
 */
#include "render/edgesink/codec/ES_SQ21Encode_StrictMatch.h"

#include "render/edgesink/ES_LogMessage.h"

#if defined(__x86_64__)
#include <immintrin.h>

// (The CPU's features read first: this may run before libgcc's own set-up.)
bool ES_SQ21_wideCompare = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

// As the inline compare, twice as wide: 128 bytes a turn, the block that
// differs 32 at a time, the last bytes by an overlapping load.
[[gnu::target("avx2")]] int32_t ES_SQ21_SameBytesWide(const uint8_t* a, const uint8_t* b, int32_t n) {
#define ES_SQ21_SAME32(i)                                                              \
    _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + (i))), \
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + (i))))
    int32_t i = 0;
    for (; i + 128 <= n; i += 128) {
        const __m256i all = _mm256_and_si256(_mm256_and_si256(ES_SQ21_SAME32(i), ES_SQ21_SAME32(i + 32)),
                                             _mm256_and_si256(ES_SQ21_SAME32(i + 64), ES_SQ21_SAME32(i + 96)));
        // i stays at the start of the differing block, so the next loop finds the exact byte.
        if (static_cast<uint32_t>(_mm256_movemask_epi8(all)) != 0xFFFFFFFFu) break;
    }
    for (; i + 32 <= n; i += 32) {
        const uint32_t d = ~static_cast<uint32_t>(_mm256_movemask_epi8(ES_SQ21_SAME32(i)));
        // Bit k of d stands for byte i + k, so the lowest set bit is the first difference: i = 32
        // and bit 5 give 37.
        if (d != 0) return i + __builtin_ctz(d);
    }
    if (i < n) {
        // With n = 150, i is 128 here and the load starts at 118; bytes 118 to 127 are known
        // equal, so a set bit lies in the tail. This needs n of at least 32.
        const uint32_t d = ~static_cast<uint32_t>(_mm256_movemask_epi8(ES_SQ21_SAME32(n - 32)));
        if (d != 0) return n - 32 + __builtin_ctz(d);
    }
    return n;
#undef ES_SQ21_SAME32
}
#else
bool ES_SQ21_wideCompare = false;
#endif

int32_t ES_SQ21Encode_StrictMatch_Gray(int32_t x, const ES_SQ21MatchContext* context, int32_t* position,
                                       ES_SQ21MatchCandidates* candidates) {
    // The template's default records the differing references as candidates, which a near match
    // reads afterwards.
    return ES_SQ21_StrictMatch<1>(x, context, position, candidates);
}

int32_t ES_SQ21Encode_StrictMatch_Colour(int32_t x, const ES_SQ21MatchContext* context, int32_t* position,
                                         ES_SQ21MatchCandidates* candidates) {
    return ES_SQ21_StrictMatch<4>(x, context, position, candidates);
}

ES_SQ21StrictMatcher ES_SQ21Encode_StrictMatch_Select(const ES_ImageFormat* format, DCM_WorkMemory* context) {
    // A null format gets a value outside every accepted range and so ends in the reported null.
    const uint32_t space = format != nullptr ? format->colorSpace : 99;
    if (space <= 1) return ES_SQ21Encode_StrictMatch_Gray;
    if (space <= 4) return ES_SQ21Encode_StrictMatch_Colour;
    ES_LogMessage(context, ES_FATAL, "ES_SQ21Encode_StrictMatch", 449);
    return nullptr;
}
