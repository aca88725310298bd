// The KORA stream formatter (edge-sink type 9), the production page stream:
// a 12-byte job header ahead of the job's first page, and per page image a
// 79-byte page header, the raster record announcing the length, a 24-byte
// block header (ALLA and SQ21 data) and the coded data, held in a temporary
// file until the image ends, then 'S' 'D'; 'B' closes the job. All values
// little-endian. Lines pass through the encoder chain (trapping filter, then
// the encoder) into the formatter's temp-file stream. Not thread-safe: one
// thread drives the edge sink.
//
// A page reaches the output whole or not at all: its page header waits with
// its data and goes out at the end of the image, right before the raster
// record, and the job header goes out ahead of the first page that does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_Stage.h"

struct ES_LinePool;

constexpr int32_t SIF_KORA_JOB_HEADER = 12;    // bytes
constexpr int32_t SIF_KORA_PAGE_HEADER = 79;   // bytes
constexpr int32_t SIF_KORA_RASTER_MAX = 11;    // bytes of the longest raster record
constexpr int32_t SIF_KORA_BLOCK_HEADER = 24;  // bytes, six u32
constexpr int32_t SIF_KORA_NO_SET = -999;

// KORA operators.
constexpr uint8_t SIF_KORA_JOB = 0x41;         // 'A'
constexpr uint8_t SIF_KORA_END_JOB = 0x42;     // 'B'
constexpr uint8_t SIF_KORA_PAGE = 0x43;        // 'C'
constexpr uint8_t SIF_KORA_END_PAGE = 0x44;    // 'D'
constexpr uint8_t SIF_KORA_HEADER_END = 0x51;  // 'Q'
constexpr uint8_t SIF_KORA_RASTER = 0x52;      // 'R'
constexpr uint8_t SIF_KORA_END_RASTER = 0x53;  // 'S'
// Attribute value types.
constexpr uint8_t SIF_KORA_U8 = 0xA1;
constexpr uint8_t SIF_KORA_U16 = 0xA2;
constexpr uint8_t SIF_KORA_U32 = 0xA4;
constexpr uint8_t SIF_KORA_BLOCK = 0xB1;       // a length (typed value), then the bytes
constexpr uint8_t SIF_KORA_PAIR16 = 0xC2;
constexpr uint8_t SIF_KORA_PAIR16B = 0xC3;
constexpr uint8_t SIF_KORA_PAIR32 = 0xC4;

// The head every formatter shares with SIF_ES_EdgeSink_ForwardGetLine.
struct SIF_ES_EdgeSinkHead {
    ES_EdgeSinkOps ops;
    DCM_WorkMemory* memory;
    ES_Encoder* chain;
};

struct SIF_ES_EdgeSinkHarrow {
    ES_EdgeSinkOps ops;                   // SIF_ES_EdgeSinkHarrow_SetOps
    DCM_WorkMemory* memory;               // owner of this record
    ES_Encoder* chain;                    // first stage: the trapping filter or the encoder
    ES_Stream* stream;                    // temp-file stream (kind 2)
    ES_LinePool* pool;                    // lines (no reference held here)
    ES_SinkSpec spec;                     // copy, filter list rebuilt
    int32_t pageMode;                     // mono flag of the open page
    int32_t currentBits;                  // bits word of the open page's set, -999 none
    const ES_ImageFormat* currentFormat;  // the open page's set format in `spec`, null none
    ES_ImageFormat imageFormat;           // format of the renderer's lines
    int32_t width;                        // pixels
    int32_t height;                       // lines
    int32_t linesReceived;                // lines taken in the current image
    ES_ImageFormat setFormat;             // copy of the current set's format at BeginImage
    DCM_PageParams page;                  // copy of the open page's parameters
    uint32_t imageCount;                  // images begun since StartJob (page number)
    uint32_t planeCount;                  // 1
    uint8_t jobAttribute;                 // value of attribute 0x81, 0
    int32_t imageOpen;                    // 1 from a begun image to its end
    int32_t jobHeaderSent;                // 1 once the job header went out in this job
};
static_assert(offsetof(SIF_ES_EdgeSinkHarrow, memory) == offsetof(SIF_ES_EdgeSinkHead, memory));
static_assert(offsetof(SIF_ES_EdgeSinkHarrow, chain) == offsetof(SIF_ES_EdgeSinkHead, chain));

// Builds the formatter: its stream (kind 2, own buffer ES_SpecCodecLines x
// ES_CodecLineFactor x line length x bytes per pixel, none when that is not
// positive), the filter list of *spec rewritten (SIF_ES_EdgeSinkHarrow_
// RebuildFilters) and the chain. The chain takes over the caller's pool
// reference. Null (everything built released, the reference still the
// caller's) for null arguments, a mono set of bits other than 1 and 8, the
// screen rule ("Illegal screen filter!!"; *spec then unchanged), a chain that
// cannot be built, or exhausted memory. isFirst and the resolutions are not
// read.
ES_EdgeSink* SIF_ES_EdgeSinkHarrow_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t isFirst, ES_WriteFunc writer,
                                          int32_t resolutionX, int32_t resolutionY, DCM_WorkMemory* memory);
// Installs the formatter's table, its chain's tables and its stream's. 1.
int32_t SIF_ES_EdgeSinkHarrow_SetOps(ES_EdgeSink* sink);

// Rewrites the 16 filter entries of *spec, all of them scanned: the last
// entry of type 9, of 7 and of 8 (each with its parameter) in that order,
// every other entry 0. forms[i] receives the line form filter i takes (1
// edge lines first; 2 behind a 9, 4 behind an 8, unchanged behind a 7) and
// *encoderForm the encoder's. 0; -1 (nothing changed) when the screen rule
// fails: a type-8 entry is required when either set's bits word is 1 and
// forbidden otherwise.
int32_t SIF_ES_EdgeSinkHarrow_RebuildFilters(ES_SinkSpec* spec, int32_t forms[ES_SINKSPEC_FILTERS],
                                             int32_t* encoderForm);

// The chain's GetLine, for every formatter that begins with SIF_ES_EdgeSinkHead.
ES_EdgeLine* SIF_ES_EdgeSink_ForwardGetLine(ES_EdgeSink* sink);

// The record formers: each fills `out` and returns its length.
// Job header: 'A', 81 A1 <job attribute>, 82 A2 1, 83 A2 1.
int32_t SIF_ES_EdgeSinkHarrow_FormJobHeader(const SIF_ES_EdgeSinkHarrow* sink, uint8_t out[SIF_KORA_JOB_HEADER]);
// Page header of the current image: 'C', attributes 0x91-0xA2, 'Q'.
int32_t SIF_ES_EdgeSinkHarrow_FormPageHeader(const SIF_ES_EdgeSinkHarrow* sink,
                                             uint8_t out[SIF_KORA_PAGE_HEADER]);
// Raster record: 'R', A3 A1 plane, A4 B1 and the length as A1 (<= 255), A2
// (<= 32,766) or A4: 7, 8 or 10 bytes.
int32_t SIF_ES_EdgeSinkHarrow_FormRaster(uint8_t plane, uint32_t length, uint8_t out[SIF_KORA_RASTER_MAX]);
// Block header of `plane`: 24, 0x100 | (planeCodes[plane] & 0x3F), 0x43210,
// 17057, 0xFF0000, 0.
int32_t SIF_ES_EdgeSinkHarrow_FormCodecHeader(const SIF_ES_EdgeSinkHarrow* sink, int32_t plane,
                                              uint8_t out[SIF_KORA_BLOCK_HEADER]);

// The writers: the record through the stream's WriteDirect in one piece;
// the bytes the output took.
int32_t SIF_ES_EdgeSinkHarrow_WriteJobHeader(SIF_ES_EdgeSinkHarrow* sink);
int32_t SIF_ES_EdgeSinkHarrow_WritePageHeader(SIF_ES_EdgeSinkHarrow* sink);
int32_t SIF_ES_EdgeSinkHarrow_WriteRaster(SIF_ES_EdgeSinkHarrow* sink, int32_t plane, uint32_t length);
int32_t SIF_ES_EdgeSinkHarrow_WriteCodecHeader(SIF_ES_EdgeSinkHarrow* sink, int32_t plane);

// Operations (ES_EdgeSinkOps order; GetLine is SIF_ES_EdgeSink_ForwardGetLine).
// StartJob: image count, job attribute and the job-header mark cleared. 0.
int32_t SIF_ES_EdgeSinkHarrow_StartJob(ES_EdgeSink* sink, ES_OutputHandles* handles, int32_t zero,
                                       uint64_t jobValue);
// EndJob: 'B' when the job header went out (a page was delivered). 0.
int32_t SIF_ES_EdgeSinkHarrow_EndJob(ES_EdgeSink* sink, int32_t zero, uint64_t word1, uint64_t word2);
// StartPage: picks the set, copies the parameters (zeros for null), then the
// chain's StartPage with the sink specification's controller, whose result it returns.
int32_t SIF_ES_EdgeSinkHarrow_StartPage(ES_EdgeSink* sink, int32_t monoFlag, const DCM_PageParams* params);
// EndPage: no set; an image still open is dropped; the chain's EndPage result.
int32_t SIF_ES_EdgeSinkHarrow_EndPage(ES_EdgeSink* sink, void* pageEnd);
// BeginImage: -1 without an open page; else the image count grows, the
// stream opens on the first output handle and the chain begins the image;
// their non-zero result is returned (the image dropped). Nothing is written.
int32_t SIF_ES_EdgeSinkHarrow_BeginImage(ES_EdgeSink* sink, uint8_t* buffer, int32_t size, int32_t width,
                                         int32_t height, const ES_ImageFormat* format, int64_t* backgroundHandles,
                                         ES_OutputHandles* outputHandles, void* opaque);
// EndImage: -1 without an open image or when lines are missing; the chain's
// negative result; 1 when the data cannot be flushed or a header is not
// taken whole; the stream's Close result. Each failure drops the image (its
// temporary files closed and removed, nothing of the page written). On
// success the page went out: [job header,] page header, raster record,
// [block header,] data, 'S', 'D'; 0.
int32_t SIF_ES_EdgeSinkHarrow_EndImage(ES_EdgeSink* sink);
// PutLine: the chain's PutEdgeLine; 2 (line not counted) when it fails or no
// image is open (the line then goes back to the pool); else 0.
int32_t SIF_ES_EdgeSinkHarrow_PutLine(ES_EdgeSink* sink, ES_EdgeLine* line);
// Destroy: chain (non-zero: 1), stream (non-zero: 2), record. 0.
int32_t SIF_ES_EdgeSinkHarrow_Destroy(ES_EdgeSink* sink);
