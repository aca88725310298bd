// The ALLA stream formatter (edge-sink type 0): per image an ALLA stream
// header and the ALLA code of the encoder (or, with encoder type 2, the
// SQ21 data behind the header). Edge sink 2 of every job is of this type and
// writes the page-background files that the distributor reads back. Not
// thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_Stage.h"
#include "render/edgesink/ES_StageReq.h"

struct ES_LinePool;

constexpr int32_t ES_ALLA_HEADER_LONG = 32;   // tag bits 255: magic C2 C0 CF BB
constexpr int32_t ES_ALLA_HEADER_SHORT = 16;  // other tag bits: magic C2 C0 CF BA
constexpr int32_t ES_ALLA_SINK_NO_SET = -999;

struct ES_EdgeSinkALLA {
    ES_EdgeSinkOps ops;               // ES_EdgeSinkALLA_SetOps
    ES_SinkSpec spec;                 // copy of the sink specification
    ES_Encoder* chain;                // the encoder (and its filters)
    ES_Stream* stream;                // output stream of streamKind
    ES_LinePool* pool;                // lines (no reference held here)
    DCM_WorkMemory* memory;           // owner of this record
    uint32_t streamKind;              // 3 edge sink 2, 2 with SQ21, else 0
    int32_t pageCount;                // images begun in this job
    int32_t selector;                 // -999 no page, 1 mono set, 0 colour set
    uint32_t bits;                    // selected set: bits per component
    int32_t tagBits;                  // selected set: low byte of the tag word
    int32_t tagFirst;                 // selected set: tag flag (bits 24-31) non-zero
    const ES_PageSet* set;            // selected set in `spec`, null without a page
    ES_ImageFormat imageFormat;       // format given with the image
    int32_t width;                    // pixels
    int32_t height;                   // lines
    uint32_t formatWords[4];          // the selected set's format at BeginImage
    int32_t imageOpen;                // 1 between a begun image and its end
};

// Checks the sink specification (encoder 1 or 2, bits 8, tag bits 0/8/255, colour spaces
// 0-4; each failure reported), builds the stream (kind 3 when isFirst is 0,
// kind 2 with encoder 2, else kind 0) and the encoder. The encoder takes
// over the caller's pool reference. Null on any failure.
ES_EdgeSink* ES_EdgeSinkALLA_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t isFirst, ES_WriteFunc writer,
                                    int32_t resolutionX, int32_t resolutionY, DCM_WorkMemory* memory);
// Installs the formatter's, its encoder's and its stream's tables.
void ES_EdgeSinkALLA_SetOps(ES_EdgeSink* sink);
// Adds the ALLA encoder's requirement to the tally of a type-0 spec.
void ES_EdgeSinkALLA_Require(ES_StageReq* tally);
// Writes the header of the selected set and current image through the
// stream's Write (direct 0) or WriteDirect (direct 1). 0; 1 when no header
// can be formed (no set, colour space outside 0-4) or the stream took less.
int32_t ES_EdgeSinkALLA_WriteHeader(ES_EdgeSinkALLA* sink, int32_t direct);
// The header bytes for the selected set and image into out (32 bytes of
// room): its length, or 0 when none can be formed.
int32_t ES_EdgeSinkALLA_FormHeader(const ES_EdgeSinkALLA* sink, uint8_t out[ES_ALLA_HEADER_LONG]);
