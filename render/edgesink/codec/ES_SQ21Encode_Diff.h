// The literal coders of the edge-line SQ21 kinds: the literal escape and one
// difference code per coded byte of the current pixel against its left
// neighbour (and, for tagged coders, of the two runs' object tags), chosen
// once per image by format and tag bits. Stateless.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/codec/ES_SQ21CodeWords.h"
#include "render/edgesink/codec/ES_SQ21Encode_StrictMatch.h"
#include "render/edgesink/codec/ES_SQ21RowState.h"

struct DCM_WorkMemory;

// Appends the literal of candidates->current through the row state's bits.
using ES_SQ21LiteralCoder = void (*)(ES_SQ21RowState* rs, const ES_SQ21MatchCandidates* candidates, int32_t tagBits,
                                     const uint8_t* classToTag, uint8_t tagMask);

// Coded colour bytes lo..hi; the tag difference before them (kTag < 0),
// after them (kTag > 0) or none (0).
template <int32_t kLo, int32_t kHi, int32_t kTag>
struct ES_SQ21LiteralLayout {
    static void Put(ES_SQ21RowState* rs, const ES_SQ21MatchCandidates* c, const uint8_t* classToTag, uint8_t mask) {
        PutInto(&rs->bits, rs->table, c, classToTag, mask);
    }
    // Into any sink of the bit writer (a bit run too), on symbol table `table`.
    template <class Sink>
    [[gnu::always_inline]] static void PutInto(Sink* s, int32_t table, const ES_SQ21MatchCandidates* c,
                                               const uint8_t* classToTag, uint8_t mask) {
        uint8_t tag = 0;
        if constexpr (kTag != 0) {
            tag = static_cast<uint8_t>((classToTag[c->currentFlags & 3] - classToTag[c->refFlags[0] & 3]) & mask);
        }
        // The codes in order (escape, [tag], colour bytes, [tag]), two a put.
        ES_ALLACode codes[6];
        int32_t n = 0;
        codes[n++] = ES_SQ21_LiteralEscape(table);
        if constexpr (kTag < 0) codes[n++] = ES_SQ21_DiffCode(tag);
        const uint8_t* q = c->current;
        const uint8_t* l = c->reference[0];
        for (int32_t b = kLo; b <= kHi; ++b) codes[n++] = ES_SQ21_DiffCode(static_cast<uint8_t>(q[b] - l[b]));
        if constexpr (kTag > 0) codes[n++] = ES_SQ21_DiffCode(tag);
        int32_t k = 0;
        for (; k + 1 < n; k += 2) ES_SQ21_PutPair(s, codes[k], codes[k + 1]);
        if (k < n) ES_ALLABits_PutCode(s, codes[k]);
    }
};
using ES_SQ21Lit_Gray = ES_SQ21LiteralLayout<0, 0, 0>;
using ES_SQ21Lit_GrayThenTag = ES_SQ21LiteralLayout<0, 0, 1>;
using ES_SQ21Lit_TagThenGray = ES_SQ21LiteralLayout<0, 0, -1>;
using ES_SQ21Lit_RGB = ES_SQ21LiteralLayout<0, 2, 0>;
using ES_SQ21Lit_XRGB = ES_SQ21LiteralLayout<1, 3, 0>;
using ES_SQ21Lit_RGBThenTag = ES_SQ21LiteralLayout<0, 2, 1>;
using ES_SQ21Lit_TagThenRGB = ES_SQ21LiteralLayout<0, 2, -1>;
using ES_SQ21Lit_XRGBThenTag = ES_SQ21LiteralLayout<1, 3, 1>;
using ES_SQ21Lit_TagThenXRGB = ES_SQ21LiteralLayout<1, 3, -1>;
using ES_SQ21Lit_CMYK = ES_SQ21LiteralLayout<0, 3, 0>;

#define ES_SQ21_LITERAL_CODER(name)                                                                         \
    void ES_SQ21Encode_Diff_##name(ES_SQ21RowState* rs, const ES_SQ21MatchCandidates* candidates, int32_t, \
                                   const uint8_t* classToTag, uint8_t tagMask)
ES_SQ21_LITERAL_CODER(Gray);
ES_SQ21_LITERAL_CODER(GrayThenTag);
ES_SQ21_LITERAL_CODER(TagThenGray);
ES_SQ21_LITERAL_CODER(RGB);
ES_SQ21_LITERAL_CODER(XRGB);
ES_SQ21_LITERAL_CODER(RGBThenTag);
ES_SQ21_LITERAL_CODER(TagThenRGB);
ES_SQ21_LITERAL_CODER(XRGBThenTag);
ES_SQ21_LITERAL_CODER(TagThenXRGB);
ES_SQ21_LITERAL_CODER(CMYK);
#undef ES_SQ21_LITERAL_CODER

// The coder for the image format, the page set's tag bits and tag flag;
// null (reported) for combinations that no coder fits.
ES_SQ21LiteralCoder ES_SQ21Encode_Diff_Select(const ES_ImageFormat* format, int32_t tagBits, int32_t tagFlag,
                                              DCM_WorkMemory* context);
