// The ALLA-Sep formatter (edge-sink type 0x6000): four-plane CMYK ALLA
// pages. Per image a 36-byte page record (big-endian: paper code, width,
// height, 1, 3 without tags else 0, the four plane lengths) goes to the
// output ahead of the cyan, magenta, yellow and black plane streams, each a
// multiple of 4 bytes. The planes are held until the image ends; a failed
// image leaves nothing in the output and no temporary file. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_Stage.h"

struct ES_LinePool;

constexpr int32_t ES_ALLASEP_RECORD = 36;  // bytes of the page record
constexpr int32_t ES_ALLASEP_PLANES = 4;   // C, M, Y, K

struct ES_EdgeSinkALLASep {
    ES_EdgeSinkOps ops;               // ES_EdgeSinkALLASep_SetOps
    ES_SinkSpec spec;                 // copy of the sink specification
    ES_Encoder* chain;                // the ALLA encoder in plane mode
    ES_Stream* stream;                // kind-5 plane stream of four planes
    ES_LinePool* pool;                // lines (reference held by the encoder)
    DCM_WorkMemory* memory;           // owner of this record
    int32_t resolutionX;              // dpi, for the paper code
    int32_t resolutionY;              // dpi
    int32_t pageCount;                // images begun in this job
    int32_t selector;                 // -999 no page, 1 mono set, 0 colour set
    int32_t tagBits;                  // selected set: low byte of the tag word
    const ES_PageSet* set;            // selected set in `spec`, null without a page
    ES_ImageFormat imageFormat;       // format given with the image
    int32_t width;                    // pixels
    int32_t height;                   // lines
    uint32_t formatWords[4];          // the selected set's format at BeginImage
    int32_t imageOpen;                // 1 between a begun image and its end
};

// Checks the sink specification (encoder type 1, colour bits 8, colour tag
// word 0 or 2, colour space 4; each failure reported), builds the plane
// stream and the plane-mode ALLA encoder, which takes over the caller's pool
// reference. `isFirst` is not used. Null on any failure.
ES_EdgeSink* ES_EdgeSinkALLASep_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t isFirst, ES_WriteFunc writer,
                                       int32_t resolutionX, int32_t resolutionY, DCM_WorkMemory* memory);
// Installs the formatter's, its encoder's and its stream's tables.
void ES_EdgeSinkALLASep_SetOps(ES_EdgeSink* sink);
