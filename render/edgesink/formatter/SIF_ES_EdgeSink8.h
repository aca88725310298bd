// The tag-stream formatter of edge-sink type 8: the operator-and-attribute
// stream of the KORA formatter, values little-endian, for one-bit line
// codecs (usually the halftone filter, then the Tessan codec). Records and
// coded lines go, in the order they are made, into a spool stream that
// holds one image and delivers it at the image's end; a failed image is
// dropped whole. Runs of empty lines become one count record. Not
// thread-safe.
//
// Stream: 'A' job header (with the first image), per image 'C' page header,
// per line the pending empty-lines record ('T' B1 A2 count) and the line
// (with the Tessan codec its own 'R' A4 B1 block; else a 'R' A4 B1 record
// of the line bytes, then the codec's output), 'S' 'D' at the image's end,
// 'B' at the job's end.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_Stage.h"
#include "render/edgesink/formatter/SIF_ES_EdgeSinkHarrow.h"

struct ES_LinePool;

struct SIF_ES_EdgeSink8 {
    ES_EdgeSinkOps ops;      // SIF_ES_EdgeSink8_SetOps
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
    int32_t emptyLines;      // empty lines not yet recorded
    int32_t jobHeaderSent;   // 1 once 'A' went out in this job
    int32_t headerInImage;   // 1 while 'A' waits in the open image's held records
    int32_t imageOpen;       // 1 from a successful BeginImage to its EndImage or failure
};
static_assert(offsetof(SIF_ES_EdgeSink8, memory) == offsetof(SIF_ES_EdgeSinkHead, memory));
static_assert(offsetof(SIF_ES_EdgeSink8, chain) == offsetof(SIF_ES_EdgeSinkHead, chain));

// Builds the formatter: its spool stream, the second filter entry of *spec
// set to 0, the chain (filter form 1, codec form 2). The chain takes over
// the caller's pool reference. Null (everything built released) for null
// arguments, exhausted memory or a chain that cannot be built.
ES_EdgeSink* SIF_ES_EdgeSink8_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t isFirst, ES_WriteFunc writer,
                                     int32_t resolutionX, int32_t resolutionY, DCM_WorkMemory* memory);
// Installs the table, the chain's tables and the stream's. 1.
int32_t SIF_ES_EdgeSink8_SetOps(ES_EdgeSink* sink);

// A line is empty when it has at most four runs, every one solid and of
// value 0 (a line without runs is empty). Pixel-backed runs carry data.
bool SIF_ES_EdgeSink8_IsEmptyLine(const ES_EdgeLine* line);

// The record writers; the bytes written.
int32_t SIF_ES_EdgeSink8_WriteJobHeader(SIF_ES_EdgeSink8* sink);
int32_t SIF_ES_EdgeSink8_WritePageHeader(SIF_ES_EdgeSink8* sink);
int32_t SIF_ES_EdgeSink8_WriteLineHeader(SIF_ES_EdgeSink8* sink);

// Operations (ES_EdgeSinkOps order; EndPage is SIF_ES_EdgeSink10_EndPage,
// GetLine SIF_ES_EdgeSink_ForwardGetLine). Results: BeginImage the stream's
// or chain's non-zero result (no header then); PutLine 2 when the codec
// fails; EndImage -1 for missing lines, the chain's negative result, else
// the stream's Close result; EndJob 1 when the final flush fails; Destroy 1
// (chain) or 2 (stream) on failure.
int32_t SIF_ES_EdgeSink8_StartJob(ES_EdgeSink* sink, ES_OutputHandles* handles, int32_t zero, uint64_t jobValue);
int32_t SIF_ES_EdgeSink8_EndJob(ES_EdgeSink* sink, int32_t zero, uint64_t word1, uint64_t word2);
int32_t SIF_ES_EdgeSink8_StartPage(ES_EdgeSink* sink, int32_t monoFlag, const DCM_PageParams* params);
int32_t SIF_ES_EdgeSink8_BeginImage(ES_EdgeSink* sink, uint8_t* buffer, int32_t size, int32_t width, int32_t height,
                                    const ES_ImageFormat* format, int64_t* backgroundHandles,
                                    ES_OutputHandles* outputHandles, void* opaque);
int32_t SIF_ES_EdgeSink8_EndImage(ES_EdgeSink* sink);
int32_t SIF_ES_EdgeSink8_PutLine(ES_EdgeSink* sink, ES_EdgeLine* line);
int32_t SIF_ES_EdgeSink8_Destroy(ES_EdgeSink* sink);
