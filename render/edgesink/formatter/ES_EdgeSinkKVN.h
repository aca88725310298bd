// The KVN formatter (edge-sink type 0x6002): a job in the KVN job language.
// A text job header and 0x45 0x41 0x91 before the first image; per image a
// byte-coded prologue and image header (big-endian, IEEE single floats)
// written straight to the output ahead of the image's data, coded by the
// Null or ALLA encoder into a spool stream, then the trailer "FBED"; "EB"
// ends a job that had images. A failed image leaves nothing at the output.
// Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_Stage.h"

struct ES_LinePool;

constexpr int32_t ES_KVN_HEADER_BYTES = 4100;

struct ES_KVNSink {
    ES_EdgeSinkOps ops;           // ES_EdgeSinkKVN_SetOps
    ES_SinkSpec spec;             // copy, both set formats normalised
    DCM_WorkMemory* memory;       // owner of this record
    ES_Encoder* encoder;          // Null or ALLA encoder
    ES_Stream* stream;            // spool stream (kind 1)
    ES_LinePool* pool;            // lines (no reference held here)
    int32_t resolutionX;          // dpi, 600 or 1200
    int32_t resolutionY;          // dpi
    int32_t imageCount;           // images begun since StartJob
    int32_t pageMode;             // mono flag, -999 while no page is open
    const ES_ImageFormat* chosen; // the open page's normalised format, null none
    ES_ImageFormat inputFormat;   // format of the current image's lines
    int32_t width;                // pixels
    int32_t height;               // lines
    int32_t lines;                // lines received
    ES_ImageFormat imageFormat;   // copy of the chosen format at BeginImage
    int32_t map[4];               // conversion from the input to the chosen format
    int32_t planFlags;            // 0
    int32_t imageOpen;            // 1 from a begun image to its end
    uint8_t header[ES_KVN_HEADER_BYTES];
    int32_t cursor;               // bytes in `header`
    int32_t headerSent;           // 1 once the job header reached the output
    int32_t headerInBuffer;       // 1 while `header` holds the job header
};

// Checks the sink specification (encoder 0 or 1: line 366; both sets 8 bits: 371; tag
// words 0: 376; colour space 2-4 for the colour set or 0 for the mono set:
// 384; each then line 235; a set of colour space other than 0, 2, 3, 4:
// 427 / 454), and refuses resolutions whose job header has no "@RESO="
// line (other than 600 and 1200 dpi). Null on any refusal or when the
// stream or encoder cannot be made (what was built released).
ES_EdgeSink* ES_EdgeSinkKVN_Create(ES_SinkSpec* spec, ES_LinePool* pool, int32_t isFirst, ES_WriteFunc writer,
                                   int32_t resolutionX, int32_t resolutionY, DCM_WorkMemory* memory);
int32_t ES_EdgeSinkKVN_SetOps(ES_EdgeSink* sink);

// Normalises a set format by its colour space: 0 -> 1 byte, order 0; 2, 3
// -> 3 bytes, order 1; 4 -> 4 bytes, order 2; packing 0. false (unchanged)
// for another colour space.
bool ES_EdgeSinkKVN_Normalise(ES_ImageFormat* format);
