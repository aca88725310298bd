/*
 * Turns the type codes of two sink specs into one tally of lines and margins. The lookups pick a
 * constant record by code: below 4096 the code is the table index, from 4096 up it is compared
 * with the known plug-in codes, and null means no record. ES_ChainReq starts a tally from an
 * encoder's record and adds the filters; ES_PoolReq builds on it with the second spec, the edge
 * sink and the renderer's line. Nothing is stored between calls, and the caller owns the tally.
 */
#include "render/edgesink/ES_StageReq.h"

#include <algorithm>
#include <iterator>

namespace {

// Rows: accepted, produced, edge lines, raster lines, lead, tail, aligns.
constexpr ES_StageReq kCodecReq[] = {
    {7, 0, 0, 0, 0, 0, 1, 1},      // 0 Null
    {1, 0, 1, 0, 32, 3, 1, 1},     // 1 ALLA
    {1, 0, 2, 0, 32, 3, 1, 1},     // 2 SQ21
    {0, 0, -1, -1, -1, -1, 1, 1},  // 3 no encoder
    {1, 0, 2, 0, 0, 0, 1, 1},      // 4 delta-row
};
constexpr ES_StageReq kPluginCodecReq = {2, 0, 0, 0, 0, 0, 1, 1};  // 4096 Tessan, 4097 JBIG

// The filter type is the index, so a row may only be appended or changed in place. Row 0 must stay
// all zero in its counts and margins, because ES_ChainReq adds it for each unused filter entry.
constexpr ES_StageReq kFilterReq[] = {
    {0, 0, 0, 0, 0, 0, 1, 1},  // 0 end of list
    {1, 1, 0, 0, 0, 0, 1, 1},  // 1
    {1, 2, 0, 0, 0, 0, 1, 1},  // 2
    {1, 4, 0, 0, 0, 0, 1, 1},  // 3
    {2, 4, 0, 0, 0, 0, 1, 1},  // 4
    {4, 2, 0, 0, 0, 0, 1, 1},  // 5 Sep2Contone
    {7, 4, 0, 2, 1, 3, 1, 1},  // 6 error diffusion
    {7, 7, 0, 0, 0, 0, 1, 1},  // 7
    {7, 4, 0, 1, 0, 0, 1, 1},  // 8 screen
    {7, 1, 3, 0, 0, 0, 1, 1},  // 9 trapping
};
constexpr ES_StageReq kHalftoneReq = {1, 2, 0, 1, 0, 0, 1, 1};  // 4096

constexpr uint32_t kPluginBase = 4096;

// For stages that can share lines: the larger need covers both, where ES_StageReq_Add would
// reserve for both at once. A count of -1, as in encoder record 3, has no effect on a tally that
// is already 0 or more.
void Maximum(ES_StageReq* tally, const ES_StageReq* stage) {
    tally->edgeLines = std::max(tally->edgeLines, stage->edgeLines);
    tally->rasterLines = std::max(tally->rasterLines, stage->rasterLines);
    tally->leadMargin = std::max(tally->leadMargin, stage->leadMargin);
    tally->tailMargin = std::max(tally->tailMargin, stage->tailMargin);
}

}  // namespace

void ES_StageReq_Add(ES_StageReq* tally, const ES_StageReq* stage) {
    tally->edgeLines += stage->edgeLines;
    tally->rasterLines += stage->rasterLines;
    tally->leadMargin = std::max(tally->leadMargin, stage->leadMargin);
    tally->tailMargin = std::max(tally->tailMargin, stage->tailMargin);
}

const ES_StageReq* ES_CodecReq(uint32_t encoderType) {
    if (encoderType >= kPluginBase) return ES_PluginCodecReq(encoderType);
    // The bound comes from the table itself, so type 5 gives null here until a sixth row exists.
    return encoderType < std::size(kCodecReq) ? &kCodecReq[encoderType] : nullptr;
}

const ES_StageReq* ES_PluginCodecReq(uint32_t encoderType) {
    return encoderType == ES_ENCODER_TESSAN || encoderType == ES_ENCODER_JBIG ? &kPluginCodecReq : nullptr;
}

const ES_StageReq* ES_ALLAReq(uint32_t encoderType) {
    return encoderType == ES_ENCODER_ALLA ? &kCodecReq[ES_ENCODER_ALLA] : nullptr;
}

const ES_StageReq* ES_FilterReq(uint32_t filterType) {
    if (filterType >= kPluginBase) return ES_PluginFilterReq(filterType);
    return filterType < std::size(kFilterReq) ? &kFilterReq[filterType] : nullptr;
}

const ES_StageReq* ES_PluginFilterReq(uint32_t filterType) {
    return filterType == ES_FILTER_HALFTONE ? &kHalftoneReq : nullptr;
}

int32_t ES_CodecLineFactor(uint32_t encoderType) {
    if (encoderType >= kPluginBase) return 1;
    if (encoderType == ES_ENCODER_NULL) return 1;
    if (encoderType == ES_ENCODER_ALLA || encoderType == ES_ENCODER_SQ21) return 2;
    return -1;
}

int32_t ES_SpecCodecLines(const ES_SinkSpec* spec) {
    const ES_StageReq* req = ES_CodecReq(spec->encoderType);
    return req != nullptr ? req->edgeLines : 0;
}

int32_t ES_IsPluginEdgeSink(const ES_SinkSpec* spec) {
    const uint32_t t = spec->edgeSinkType;
    return t == ES_EDGESINK_TAG8 || t == ES_EDGESINK_KORA || t == ES_EDGESINK_TAG10 ? 1 : 0;
}

int32_t ES_FormatterReq(const ES_SinkSpec* spec, ES_StageReq* tally) {
    switch (spec->edgeSinkType) {
        case ES_EDGESINK_ALLA:
        case ES_EDGESINK_KESTRA:
            ES_StageReq_Add(tally, ES_ALLAReq(ES_ENCODER_ALLA));
            return 1;
        case ES_EDGESINK_ALLASEP:
        case ES_EDGESINK_PDF:
        case ES_EDGESINK_KVN:
        case ES_EDGESINK_DRASTER:
        case ES_EDGESINK_BMP:
        case ES_EDGESINK_DUMP:
            return 1;
        case ES_EDGESINK_NONE:
            return 0;
        default:
            return ES_IsPluginEdgeSink(spec);
    }
}

int32_t ES_ChainReq(ES_StageReq* tally, const uint32_t filterType[ES_SINKSPEC_FILTERS], uint32_t encoderType) {
    const ES_StageReq* codec = ES_CodecReq(encoderType);
    *tally = codec != nullptr ? *codec : ES_StageReq{0, 0, 0, 0, 0, 0, 1, 1};
    // The forms copied from the encoder describe one stage, not a chain. ES_StageReq_Add never
    // touches them, so they stay 0 in the result.
    tally->acceptedForms = 0;
    tally->producedForm = 0;
    int32_t complete = codec != nullptr ? 1 : 0;
    for (int32_t i = 0; i < ES_SINKSPEC_FILTERS; ++i) {
        const ES_StageReq* filter = ES_FilterReq(filterType[i]);
        if (filter == nullptr) {
            complete = 0;
            // The remaining filters are still added, so the tally holds all known stages even
            // though the answer is 0.
            continue;
        }
        ES_StageReq_Add(tally, filter);
    }
    return complete;
}

// Example: spec1 has encoder 2, filters 6 and 9 and the PDF edge sink, spec2 has encoder 1. The
// chain gives 2 + 0 + 3 = 5 edge lines, the maximum with 1 leaves 5, the ALLA record adds 1 and
// the renderer's line makes 7. Filters of spec2 are not looked at. On a 0 answer the tally is only
// partly built.
int32_t ES_PoolReq(const ES_SinkSpec* spec1, const ES_SinkSpec* spec2, ES_StageReq* tally) {
    if (ES_ChainReq(tally, spec1->filterType, spec1->encoderType) == 0) return 0;
    const ES_StageReq* second = ES_CodecReq(spec2->encoderType);
    if (second == nullptr) return 0;
    Maximum(tally, second);
    if (const ES_StageReq* alla = ES_ALLAReq(spec2->encoderType)) ES_StageReq_Add(tally, alla);
    (void)ES_FormatterReq(spec1, tally);  // its answer is not needed here
    tally->edgeLines += 1;                // the line the renderer fills
    return 1;
}
