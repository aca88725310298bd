// The tag-stream formatter of edge-sink type 10: as type 8 with every value
// big-endian, for the JBIG encoder (which frames its own 'R' A4 B1 blocks),
// no empty-line records, and a group-end flag after every image: 'S' 'D'
// C1 A1 flag, the flag 1 when the images since the last group end reach the
// page parameters' (odd) group size. A dropped image does not count
// towards the group. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_Stage.h"
#include "render/edgesink/formatter/SIF_ES_EdgeSinkHarrow.h"

struct ES_LinePool;

struct SIF_ES_EdgeSink10 {
    ES_EdgeSinkOps ops;      // SIF_ES_EdgeSink10_SetOps
    DCM_WorkMemory* memory;  // owner of this record
    ES_Encoder* chain;       // first stage (at most one filter, then the codec)
    ES_Stream* stream;       // spool stream (kind 1), one image held at a time
    ES_LinePool* pool;       // lines (no reference held here)
    ES_SinkSpec spec;        // copy, filter list cut to its first entry
    uint32_t imageCount;     // images begun since StartJob
    ES_ImageFormat format;   // format of the renderer's lines
    int32_t width;           // pixels
    int32_t height;          // lines
    int32_t linesReceived;   // lines of the current image
    int32_t lineBytes;       // (width + 7) / 8
    DCM_PageParams page;     // copy of the open page's parameters
    uint8_t jobAttribute;    // value of attribute 0x81, 0
    int32_t groupSize;       // the page parameters' groupSize when odd, else 0
    int32_t sinceGroupEnd;   // images since the last group end, across pages
    int32_t groupAtBegin;    // sinceGroupEnd before the open image, restored when it fails
    int32_t jobHeaderSent;   // 1 once 'A' went out in this job
    int32_t headerInImage;   // 1 while 'A' waits in the open image's held records
    int32_t imageOpen;       // 1 from a successful BeginImage to its EndImage or failure
};
static_assert(offsetof(SIF_ES_EdgeSink10, memory) == offsetof(SIF_ES_EdgeSinkHead, memory));
static_assert(offsetof(SIF_ES_EdgeSink10, chain) == offsetof(SIF_ES_EdgeSinkHead, chain));

// As SIF_ES_EdgeSink8_Create.
ES_EdgeSink* SIF_ES_EdgeSink10_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t isFirst, ES_WriteFunc writer,
                                      int32_t resolutionX, int32_t resolutionY, DCM_WorkMemory* memory);
int32_t SIF_ES_EdgeSink10_SetOps(ES_EdgeSink* sink);

int32_t SIF_ES_EdgeSink10_WriteJobHeader(SIF_ES_EdgeSink10* sink);
int32_t SIF_ES_EdgeSink10_WritePageHeader(SIF_ES_EdgeSink10* sink);
int32_t SIF_ES_EdgeSink10_WriteLineHeader(SIF_ES_EdgeSink10* sink);
int32_t SIF_ES_EdgeSink10_WriteImageEnd(SIF_ES_EdgeSink10* sink);

// Operations, with the results of type 8's.
int32_t SIF_ES_EdgeSink10_StartJob(ES_EdgeSink* sink, ES_OutputHandles* handles, int32_t zero, uint64_t jobValue);
int32_t SIF_ES_EdgeSink10_EndJob(ES_EdgeSink* sink, int32_t zero, uint64_t word1, uint64_t word2);
int32_t SIF_ES_EdgeSink10_StartPage(ES_EdgeSink* sink, int32_t monoFlag, const DCM_PageParams* params);
// Shared by both types: the chain's EndPage.
int32_t SIF_ES_EdgeSink10_EndPage(ES_EdgeSink* sink, void* pageEnd);
int32_t SIF_ES_EdgeSink10_BeginImage(ES_EdgeSink* sink, uint8_t* buffer, int32_t size, int32_t width, int32_t height,
                                     const ES_ImageFormat* format, int64_t* backgroundHandles,
                                     ES_OutputHandles* outputHandles, void* opaque);
int32_t SIF_ES_EdgeSink10_EndImage(ES_EdgeSink* sink);
int32_t SIF_ES_EdgeSink10_PutLine(ES_EdgeSink* sink, ES_EdgeLine* line);
int32_t SIF_ES_EdgeSink10_Destroy(ES_EdgeSink* sink);
