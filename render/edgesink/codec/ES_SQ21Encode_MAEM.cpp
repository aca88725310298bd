/*
 * Ties each pixel type to ready-made instances of the header's near-match and diffusion templates,
 * so that the caller can pick one function of each sort and call it through a pointer. The
 * instances differ only in pixel size and in which bytes count as colour. The two selectors group
 * the types differently.
 */
#include "render/edgesink/codec/ES_SQ21Encode_MAEM.h"

#include "render/edgesink/ES_LogMessage.h"

int32_t ES_SQ21Encode_MAEM_NearGray(ES_SQ21MatchCandidates* c, uint8_t* e, ES_SQ21Reference* const* order,
                                    int32_t* position, uint8_t tolerance) {
    return ES_SQ21_NearMatch<1, 0, 0>(c, e, order, position, tolerance);
}
int32_t ES_SQ21Encode_MAEM_NearCMYK(ES_SQ21MatchCandidates* c, uint8_t* e, ES_SQ21Reference* const* order,
                                    int32_t* position, uint8_t tolerance) {
    // All four bytes are measured and copied, so any reference within the tolerance makes the
    // pixel equal to it and the result is 1.
    return ES_SQ21_NearMatch<4, 0, 3>(c, e, order, position, tolerance);
}
int32_t ES_SQ21Encode_MAEM_NearRGB(ES_SQ21MatchCandidates* c, uint8_t* e, ES_SQ21Reference* const* order,
                                   int32_t* position, uint8_t tolerance) {
    // Byte 3 is neither measured nor copied: a pixel can take the reference's colour and still
    // give 0 because that byte differs.
    return ES_SQ21_NearMatch<4, 0, 2>(c, e, order, position, tolerance);
}
int32_t ES_SQ21Encode_MAEM_NearXRGB(ES_SQ21MatchCandidates* c, uint8_t* e, ES_SQ21Reference* const* order,
                                    int32_t* position, uint8_t tolerance) {
    // Here byte 0 is the one left out, and it must already equal the reference's for a result of
    // 1.
    return ES_SQ21_NearMatch<4, 1, 3>(c, e, order, position, tolerance);
}

void ES_SQ21Encode_MAEM_DiffuseGray(uint8_t* pixel, const uint8_t* errorCell, const int32_t offsets[4]) {
    // Gray rounds toward zero where the nested form rounds down: a lone left error of -1 gives -4
    // / 8 = 0 here, but -1 >> 1 = -1 there.
    ES_SQ21_DiffuseGray(pixel, errorCell, offsets);
}
void ES_SQ21Encode_MAEM_Diffuse3(uint8_t* pixel, const uint8_t* errorCell, const int32_t offsets[4]) {
    ES_SQ21_DiffuseNested<2>(pixel, errorCell, offsets);
}
void ES_SQ21Encode_MAEM_Diffuse4(uint8_t* pixel, const uint8_t* errorCell, const int32_t offsets[4]) {
    // Byte 0 is diffused too; for the types matched on bytes 1 to 3, the near match records an
    // error of 0 there.
    ES_SQ21_DiffuseNested<3>(pixel, errorCell, offsets);
}

ES_SQ21NearMatcher ES_SQ21Encode_MAEM_SelectNearMatch(int32_t pixelType, DCM_WorkMemory*) {
    switch (pixelType) {
        case ES_SQ21_PIXEL_GRAY: return ES_SQ21Encode_MAEM_NearGray;
        case ES_SQ21_PIXEL_CMYK: return ES_SQ21Encode_MAEM_NearCMYK;
        case ES_SQ21_PIXEL_RGB:
        case ES_SQ21_PIXEL_RGBTAG: return ES_SQ21Encode_MAEM_NearRGB;
        case ES_SQ21_PIXEL_XRGB:
        case ES_SQ21_PIXEL_TAGRGB: return ES_SQ21Encode_MAEM_NearXRGB;
        default: return nullptr;
    }
}

ES_SQ21Diffuser ES_SQ21Encode_MAEM_Select(int32_t pixelType, DCM_WorkMemory* context) {
    switch (pixelType) {
        case ES_SQ21_PIXEL_GRAY: return ES_SQ21Encode_MAEM_DiffuseGray;
        case ES_SQ21_PIXEL_RGB:
        case ES_SQ21_PIXEL_RGBTAG: return ES_SQ21Encode_MAEM_Diffuse3;
        case ES_SQ21_PIXEL_CMYK:
        case ES_SQ21_PIXEL_XRGB:
        case ES_SQ21_PIXEL_TAGRGB: return ES_SQ21Encode_MAEM_Diffuse4;
        default:
            ES_LogMessage(context, ES_FATAL, "ES_SQ21Encode_MAEM", 90);
            return nullptr;
    }
}
