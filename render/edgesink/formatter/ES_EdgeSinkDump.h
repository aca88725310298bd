// The edge-list dump (edge-sink type 0x6006): the edge lines themselves,
// runs and raw pixels, as a record stream of fixed-width little-endian
// numbers written through a direct stream. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_Stage.h"

struct ES_LinePool;

constexpr int32_t ES_DUMP_REGIONS = 16;      // entries of each region array
constexpr int32_t ES_DUMP_BLOCK_RUNS = 1000; // run records per write
constexpr int32_t ES_DUMP_JOB_HEADER = 12;   // bytes
constexpr int32_t ES_DUMP_PAGE_HEADER = 108; // bytes

struct ES_EdgeSinkDump {
    ES_EdgeSinkOps ops;              // ES_EdgeSinkDump_SetOps
    ES_Stream* stream;               // direct stream, no own buffer
    DCM_WorkMemory* memory;          // owner of this record
    ES_LinePool* pool;               // reference held, released by Destroy
    int32_t resolutionX;             // dpi
    int32_t resolutionY;             // dpi
    int32_t pages;                   // page images begun in this job
    int32_t lines;                   // lines received
    ES_ImageFormat given;            // format given at BeginImage
    int32_t width;                   // pixels
    int32_t height;                  // lines
    int32_t lineBytes;               // width * bytes per pixel
    int32_t x0[ES_DUMP_REGIONS];     // region left, first four written
    int32_t y0[ES_DUMP_REGIONS];     // region top
    int32_t x1[ES_DUMP_REGIONS];     // region right
    int32_t y1[ES_DUMP_REGIONS];     // region bottom
    uint8_t block[ES_DUMP_BLOCK_RUNS * 16];  // run records being assembled
};

// The dump formatter; ignores the sink specification. Takes over the caller's pool
// reference. Null when memory is exhausted.
ES_EdgeSink* ES_EdgeSinkDump_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t isFirst, ES_WriteFunc writer,
                                    int32_t resolutionX, int32_t resolutionY, DCM_WorkMemory* memory);
void ES_EdgeSinkDump_SetOps(ES_EdgeSink* sink);
