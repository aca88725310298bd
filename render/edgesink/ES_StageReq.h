// What each stage needs of the line pool, the fixed requirement tables by
// type code, and the tallies that size the pool of an edge-sink manager.
// Pure functions over constant data.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Interface.h"

// Line forms, as mask bits.
constexpr int32_t ES_FORM_EDGE = 1;     // ES_EdgeLine
constexpr int32_t ES_FORM_RASTER = 2;   // ES_RasterLine, interleaved
constexpr int32_t ES_FORM_PLANAR = 4;   // ES_RasterLine, planar

struct ES_StageReq {
    int32_t acceptedForms;  // mask of line forms the stage takes
    int32_t producedForm;   // form a filter hands on; 0 for encoders
    int32_t edgeLines;      // edge lines kept out of the pool at once
    int32_t rasterLines;    // raster lines kept
    int32_t leadMargin;     // pixels (and runs) of room in front of pixel 0
    int32_t tailMargin;     // pixels of room behind the last pixel
    int32_t leadAlign;      // 1 in every record
    int32_t widthAlign;     // 1 in every record
};
static_assert(sizeof(ES_StageReq) == 32);

// Adds a stage to a tally: line counts summed, margins by maximum.
void ES_StageReq_Add(ES_StageReq* tally, const ES_StageReq* stage);

// Encoder record: the table for types below 4096, ES_PluginCodecReq above.
// Null for a type without a record.
const ES_StageReq* ES_CodecReq(uint32_t encoderType);
// The plug-in encoder record for 4096 and 4097, null otherwise.
const ES_StageReq* ES_PluginCodecReq(uint32_t encoderType);
// The ALLA encoder's record for type 1, null otherwise.
const ES_StageReq* ES_ALLAReq(uint32_t encoderType);
// Filter record: the table for types below 4096, ES_PluginFilterReq above.
const ES_StageReq* ES_FilterReq(uint32_t filterType);
// The halftone record for 4096, null otherwise.
const ES_StageReq* ES_PluginFilterReq(uint32_t filterType);

// Stream-size factor: 0 -> 1; 1, 2 -> 2; 4 and other types below 4096 -> -1;
// 4096 and up -> 1.
int32_t ES_CodecLineFactor(uint32_t encoderType);
// Edge lines of the sink specification's encoder record (2 SQ21, 1 ALLA); 0 without one.
int32_t ES_SpecCodecLines(const ES_SinkSpec* spec);
// 1 for edge-sink types 8, 9 and 10.
int32_t ES_IsPluginEdgeSink(const ES_SinkSpec* spec);
// Adds what the sink specification's edge sink needs beyond its chain (types 0 and 0x2000:
// the ALLA encoder's record). 0 for type 7, 1 for the known types, else
// ES_IsPluginEdgeSink's answer.
int32_t ES_FormatterReq(const ES_SinkSpec* spec, ES_StageReq* tally);
// Tally of one chain: the encoder's record, then each of the 16 filter
// entries added (zero entries add nothing). 1; 0 when the encoder or a
// filter has no record (the tally is then incomplete).
int32_t ES_ChainReq(ES_StageReq* tally, const uint32_t filterType[ES_SINKSPEC_FILTERS], uint32_t encoderType);

// The line-pool requirement of an edge-sink manager over both specs, the
// renderer's line included. 1; 0 when a type has no requirement record.
int32_t ES_PoolReq(const ES_SinkSpec* spec1, const ES_SinkSpec* spec2, ES_StageReq* tally);
