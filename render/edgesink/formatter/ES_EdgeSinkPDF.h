// The PDF debug output (edge-sink type 0x6001): a PDF 1.3 document with one
// uncoded image XObject per page image, written through a direct stream.
// Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_Stage.h"

struct ES_LinePool;

constexpr int32_t ES_PDF_OBJECTS = 4003;    // offset-table entries
constexpr int32_t ES_PDF_MAX_PAGES = 799;   // 5 * pages + 4 entries must fit
constexpr int32_t ES_PDF_ASSEMBLY = 4100;   // bytes of one formatted piece

struct ES_EdgeSinkPDF {
    ES_EdgeSinkOps ops;               // ES_EdgeSinkPDF_SetOps
    ES_SinkSpec spec;                 // copy, page sets normalised
    ES_Encoder* chain;                // filters and the null encoder
    ES_Stream* stream;                // direct stream to the output
    DCM_WorkMemory* memory;           // owner of this record
    ES_LinePool* pool;                // lines (reference held by the chain)
    int32_t resolutionX;              // dpi
    int32_t resolutionY;              // dpi
    int32_t monoFlag;                 // of the open page
    int32_t bits;                     // selected set's bits, -999 between pages
    const ES_ImageFormat* set;        // selected set's format, null between pages
    ES_ImageFormat given;             // format given at BeginImage
    int32_t width;                    // pixels
    int32_t height;                   // lines
    int32_t lines;                    // lines received
    ES_ImageFormat output;            // copy of the selected set's format
    int32_t lineBytes;                // width * output bytes per pixel
    int32_t map[4];                   // channel map given -> output
    int32_t invertGray;               // 1: the page set is gray of colour space 0 (ink), inverted
    int32_t offset;                   // bytes of the document written so far
    int32_t pages;                    // page images begun in this job
    int32_t imageOpen;                // 1 between a begun image and its end
    int32_t objectOffset[ES_PDF_OBJECTS];  // byte offset of object k
    int32_t assemblyUsed;             // bytes in `assembly`
    char assembly[ES_PDF_ASSEMBLY];   // one formatted piece of text
};

// Checks the sink specification (encoder 0, equal bits 1 or 8 in both sets, tag words 0,
// colour spaces 0, 2, 3, 4; 1-bit sets need filters 6 then 5 at the head of
// the list), builds the stream and the chain. The chain takes over the
// caller's pool reference. Null on any failure, each reported.
ES_EdgeSink* ES_EdgeSinkPDF_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t isFirst, ES_WriteFunc writer,
                                   int32_t resolutionX, int32_t resolutionY, DCM_WorkMemory* memory);
// Installs the formatter's, its chain's and its stream's tables.
void ES_EdgeSinkPDF_SetOps(ES_EdgeSink* sink);
