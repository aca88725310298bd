/*
 * Picks and implements the literal coders, which write a pixel that no run covers as an escape
 * code plus byte differences. ES_SQ21Encode_Diff_Select maps colour space, packing and tag
 * settings to one function pointer. Each function behind such a pointer is a thin, stateless
 * wrapper that forwards to the Put of its compile-time byte layout.
 */
#include "render/edgesink/codec/ES_SQ21Encode_Diff.h"

#include "render/edgesink/ES_LogMessage.h"

// The unnamed int32_t keeps the signature equal to ES_SQ21LiteralCoder; the tag width acts only
// through tagMask.
#define ES_SQ21_LITERAL_CODER_BODY(name)                                                                    \
    void ES_SQ21Encode_Diff_##name(ES_SQ21RowState* rs, const ES_SQ21MatchCandidates* candidates, int32_t, \
                                   const uint8_t* classToTag, uint8_t tagMask) {                            \
        ES_SQ21Lit_##name::Put(rs, candidates, classToTag, tagMask);                                        \
    }
ES_SQ21_LITERAL_CODER_BODY(Gray)
ES_SQ21_LITERAL_CODER_BODY(GrayThenTag)
ES_SQ21_LITERAL_CODER_BODY(TagThenGray)
ES_SQ21_LITERAL_CODER_BODY(RGB)
ES_SQ21_LITERAL_CODER_BODY(XRGB)
ES_SQ21_LITERAL_CODER_BODY(RGBThenTag)
ES_SQ21_LITERAL_CODER_BODY(TagThenRGB)
ES_SQ21_LITERAL_CODER_BODY(XRGBThenTag)
ES_SQ21_LITERAL_CODER_BODY(TagThenXRGB)
ES_SQ21_LITERAL_CODER_BODY(CMYK)
#undef ES_SQ21_LITERAL_CODER_BODY

namespace {

// Zero is not accepted here, as the caller treats it as untagged; 3, for example, is refused.
bool TagBitsOk(int32_t t) { return t == 1 || t == 2 || t == 4 || t == 8; }

}  // namespace

ES_SQ21LiteralCoder ES_SQ21Encode_Diff_Select(const ES_ImageFormat* format, int32_t tagBits, int32_t tagFlag,
                                              DCM_WorkMemory* context) {
    // Tells the fatal report which check refused the format; 574 stays for a null format or a
    // colour space above 4.
    int32_t failedAt = 574;
    if (format != nullptr) {
        const uint32_t space = format->colorSpace;
        const bool tagged = tagBits != 0;
        if (space <= 1) {
            if (!tagged) return ES_SQ21Encode_Diff_Gray;
            if (TagBitsOk(tagBits)) return tagFlag ? ES_SQ21Encode_Diff_TagThenGray : ES_SQ21Encode_Diff_GrayThenTag;
            failedAt = 469;
        } else if (space <= 3) {
            if (format->bytesPerPixel != 4) {
                failedAt = 479;
            } else if (tagged && !TagBitsOk(tagBits)) {
                failedAt = 546;
            } else if (!tagged) {
                // Packing decides which three of the four bytes are coded: 2 takes bytes 0 to 2, 1
                // takes bytes 1 to 3.
                if (format->packing == 2) return ES_SQ21Encode_Diff_RGB;
                if (format->packing == 1) return ES_SQ21Encode_Diff_XRGB;
                failedAt = 500;
            } else {
                if (format->packing == 2) {
                    return tagFlag ? ES_SQ21Encode_Diff_TagThenRGB : ES_SQ21Encode_Diff_RGBThenTag;
                }
                if (format->packing == 1) {
                    return tagFlag ? ES_SQ21Encode_Diff_TagThenXRGB : ES_SQ21Encode_Diff_XRGBThenTag;
                }
                failedAt = 540;
            }
        } else if (space == 4) {
            // All four bytes carry colour and no tagged layout exists, so any nonzero tagBits is
            // refused.
            if (!tagged) return ES_SQ21Encode_Diff_CMYK;
            failedAt = 567;
        }
    }
    ES_LogMessage(context, ES_FATAL, "ES_SQ21Encode_Diff", failedAt);
    return nullptr;
}
