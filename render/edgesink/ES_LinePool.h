// The line pool: every edge line and raster line of one job controller,
// taken from work memory once when the edge-sink manager is created and
// handed out and back in constant time afterwards. Reference-counted: each
// encoder, the ALLA decoder and the filters that keep lines hold one
// reference. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_EdgeLine.h"
#include "render/edgesink/ES_StageReq.h"

struct DCM_WorkMemory;

struct ES_LinePool {
    ES_EdgeLine* edgeLines;        // list of all edge lines (nextAll)
    ES_EdgeLine* freeEdgeLines;    // free edge lines (nextFree)
    ES_RasterLine* rasterLines;    // list of all raster lines
    ES_RasterLine* freeRasterLines;
    DCM_WorkMemory* memory;        // where every record and buffer came from
    int32_t width;                 // pixels, as given
    int32_t height;                // lines, as given (not used)
    int32_t bytesPerPixel;         // as given
    int32_t paddedWidth;           // max(width, 1)
    int32_t leadMargin;            // pixels and runs in front of pixel 0, >= 1
    int32_t tailMargin;            // pixels behind the last pixel
    int32_t lineLength;            // lead + padded width + tail
    int32_t edgeLineCount;
    int32_t rasterLineCount;
    int32_t freeEdgeLineCount;
    int32_t freeRasterLineCount;
    int32_t references;            // 1 at creation
};

// A pool for lines of `width` pixels of bytesPerPixel bytes with the line
// counts and margins of `tally`; null when work memory is exhausted (nothing
// is left taken) or an argument is unusable.
ES_LinePool* ES_LinePool_Create(DCM_WorkMemory* memory, int32_t width, int32_t height, int32_t bytesPerPixel,
                                const ES_StageReq* tally);
// One more reference. The pool.
ES_LinePool* ES_LinePool_AddRef(ES_LinePool* pool);
// One reference less: 1 while references remain, 0 when this call freed the
// pool with all its lines.
int32_t ES_LinePool_Release(ES_LinePool* pool);
// A free edge line (runs and pixels at the lead margin, runCount 0, kind 0),
// or null when none is free.
ES_EdgeLine* ES_LinePool_GetEdgeLine(ES_LinePool* pool);
// Gives a line back; each taken line exactly once. Null is ignored.
void ES_LinePool_PutEdgeLine(ES_LinePool* pool, ES_EdgeLine* line);
// A free raster line laid out for `mode` (0 interleaved, 1 planar: plane i
// lineLength bytes after plane i - 1), or null when none is free or the mode
// is neither (the pool unchanged).
ES_RasterLine* ES_LinePool_GetRasterLine(ES_LinePool* pool, int32_t mode);
void ES_LinePool_PutRasterLine(ES_LinePool* pool, ES_RasterLine* line);
