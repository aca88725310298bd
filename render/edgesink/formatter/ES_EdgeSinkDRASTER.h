// The DRASTER formatter (edge-sink type 0x6004): a test output of 24-bit
// colour pages in the DRASTER raster language behind a PJL header, every
// line delta-row coded (ES_DeltaRowEncoder). Each page is held in a spool
// stream and delivered whole at its end, so a page that fails leaves nothing
// in the output and no temporary file. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_Stage.h"

struct ES_LinePool;

constexpr int32_t ES_DRASTER_HEADER_BUFFER = 4096;  // bytes of one assembled header
constexpr int32_t ES_DRASTER_PAGE_HEADER = 57;      // bytes of a page header
constexpr int32_t ES_DRASTER_RESOLUTION = 8;        // bytes of the resolution record

struct ES_EdgeSinkDRASTER {
    ES_EdgeSinkOps ops;             // ES_EdgeSinkDRASTER_SetOps
    ES_SinkSpec spec;               // copy of the sink specification
    DCM_WorkMemory* memory;         // owner of this record
    ES_Encoder* encoder;            // ES_DeltaRowEncoder
    ES_Stream* stream;              // spool stream, one page at a time
    ES_LinePool* pool;              // lines (reference held by the encoder)
    int32_t resolution;             // horizontal output resolution, dpi
    int32_t pages;                  // page images begun in this job
    int32_t jobOpen;                // 1 once a page carrying the job header was delivered
    int32_t pageCarriesHeader;      // 1 while the open page holds the job header
    int32_t imageOpen;              // 1 between a begun image and its end
    ES_ImageFormat given;           // format given at BeginImage
    int32_t width;                  // pixels
    int32_t height;                 // lines
    int32_t lines;                  // lines received
    ES_ImageFormat encoderFormat;   // {2 or 3, 3, 0, 0}
    int32_t headerUsed;             // bytes assembled in `header`
    uint8_t header[ES_DRASTER_HEADER_BUFFER];
};

// Needs encoder type 4 and a pool of 4-byte pixels (each refusal reported);
// builds the stream and the encoder, which takes over the caller's pool
// reference. `isFirst` and resolutionY are not used. Null on any failure.
ES_EdgeSink* ES_EdgeSinkDRASTER_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t isFirst, ES_WriteFunc writer,
                                       int32_t resolutionX, int32_t resolutionY, DCM_WorkMemory* memory);
// Installs the formatter's, its encoder's and its stream's tables.
void ES_EdgeSinkDRASTER_SetOps(ES_EdgeSink* sink);
