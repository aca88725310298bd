#include "render/edgesink/codec/ES_SQ21Encode_StrictMatch.h"

#include "render/edgesink/ES_LogMessage.h"

int32_t ES_SQ21Encode_StrictMatch_Gray(int32_t x, const ES_SQ21MatchContext* context, int32_t* position,
                                       ES_SQ21MatchCandidates* candidates) {
    return ES_SQ21_StrictMatch<1>(x, context, position, candidates);
}

int32_t ES_SQ21Encode_StrictMatch_Colour(int32_t x, const ES_SQ21MatchContext* context, int32_t* position,
                                         ES_SQ21MatchCandidates* candidates) {
    return ES_SQ21_StrictMatch<4>(x, context, position, candidates);
}

ES_SQ21StrictMatcher ES_SQ21Encode_StrictMatch_Select(const ES_ImageFormat* format, DCM_WorkMemory* context) {
    const uint32_t space = format != nullptr ? format->colorSpace : 99;
    if (space <= 1) return ES_SQ21Encode_StrictMatch_Gray;
    if (space <= 4) return ES_SQ21Encode_StrictMatch_Colour;
    ES_LogMessage(context, ES_FATAL, "ES_SQ21Encode_StrictMatch", 449);
    return nullptr;
}
