// The BMP debug output (edge-sink type 0x6005): per page image a tag file
// (8-bit, one palette index per pixel: the run's object class) and a raster
// file (24-bit) in the work memory's file location, "tag_NNN.bmp" and
// "ras_NNN.bmp" by page number. Rows are stored top-down. Not thread-safe.
#pragma once

#include <cstdint>
#include <cstdio>

#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_Stage.h"

struct ES_LinePool;

constexpr int32_t ES_BMP_TAG_BUFFER = 10000;  // bytes at least; wider pools get a row

struct ES_EdgeSinkBMP {
    ES_EdgeSinkOps ops;          // ES_EdgeSinkBMP_SetOps
    DCM_WorkMemory* memory;      // owner of this record
    ES_LinePool* pool;           // reference held, released by Destroy
    FILE* raster;                // ras_ file, null when not open
    FILE* tag;                   // tag_ file, null when not open
    int32_t pages;               // page images begun in this job
    uint8_t* tagBuffer;          // one tag row
    int32_t tagBufferBytes;      // its size
    uint8_t* row;                // one raster row (24-bit)
    int32_t rowBufferBytes;      // its size
    ES_ImageFormat given;        // format given at BeginImage
    int32_t width;               // pixels
    int32_t height;              // lines
    int32_t lines;               // lines received
    int32_t rasterRowBytes;      // bytes of one 24-bit row, a multiple of 4
    ES_ImageFormat output;       // format the line is converted to
    int32_t map[4];              // channel map given -> output
    int32_t invertGray;          // 1: one-byte gray values are inverted
};

// The BMP formatter; ignores the sink specification and the writer. Takes over the
// caller's pool reference. Null when memory is exhausted.
ES_EdgeSink* ES_EdgeSinkBMP_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t isFirst, ES_WriteFunc writer,
                                   int32_t resolutionX, int32_t resolutionY, DCM_WorkMemory* memory);
void ES_EdgeSinkBMP_SetOps(ES_EdgeSink* sink);
