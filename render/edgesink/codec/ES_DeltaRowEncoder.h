// The delta-row encoder (encoder type 4): codes each 24-bit colour edge line
// against the line before it with run, skip and literal words and frames
// every coded line as a "P" record; white lines cost only a count in the
// next record's header. Only the DRASTER formatter uses it. Not thread-safe.
//
// Record: "P" 0x01 0x00 length(BE32) code, or, after white lines,
// "P" 0x02 0x00 length(BE32) 0x80 blanks(BE32) code. Code words (colours are
// pixel bytes 2, 1, 0):
//   short   1ssss lll, colour            skip s (0-15), then l (0-7) pixels
//   long    0100 + 14-bit skip + 14-bit length [, 0x00 colour when length > 0]
//   literal 0000 + 14-bit skip + 14-bit count n, n colours, n mod 4 zero bytes
// Skips and lengths beyond 14 bits are split over several words.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_EdgeLine.h"
#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_Stage.h"

struct ES_LinePool;

constexpr int32_t ES_DELTAROW_MAX_FIELD = 16383;  // largest skip or length of one word
constexpr int32_t ES_DELTAROW_HEADER = 7;         // record header without blank lines
constexpr int32_t ES_DELTAROW_HEADER_BLANKS = 12; // record header with a blank count

// Bytes of code one line of `width` pixels can need at most: every pixel a
// 4-byte word, plus the words that split long fields and a literal's padding.
int32_t ES_DeltaRow_LineRoom(int32_t width);

// One line's code, written into out[0..capacity). The line and the previous
// one (null for the first line of an image) use 4-byte pixels; the previous
// line's pixel runs must still hold their pixels. The code's length, 0 for a
// white line, or -1 when the code would not fit (nothing past capacity is
// written).
int32_t ES_DeltaRow_CodeLine(const ES_EdgeLine* line, const ES_EdgeLine* previous, uint8_t* out, int32_t capacity);

struct ES_DeltaRowEncoder {
    ES_EncoderOps ops;         // ES_DeltaRowEncoder_SetOps
    ES_LinePool* pool;         // reference held, released by Destroy
    ES_Stream* stream;         // output stream
    ES_Stream* second;         // ended after the output stream, may be null
    DCM_WorkMemory* memory;    // owner of this record and the line buffer
    int32_t width;             // pixels of the current image
    int32_t height;            // lines of the current image
    ES_ImageFormat format;     // stored, not interpreted
    int32_t lines;             // lines coded in this image
    uint8_t* code;             // one line's code
    int32_t codeCapacity;      // bytes of `code`, ES_DeltaRow_LineRoom of the pool's line
    uint32_t blanks;           // white lines since the last record
    ES_EdgeLine* previous;     // the line before, held out of the pool; null at an image's start
    int32_t failed;            // 1 once a write of this image fell short
};

// An encoder on `pool` writing into `stream`. Takes over one reference of
// the pool on success (on failure it stays the caller's). Null when memory is
// exhausted or an argument is null.
ES_Encoder* ES_DeltaRowEncoder_Create(ES_LinePool* pool, ES_Stream* stream, ES_Stream* second,
                                      DCM_WorkMemory* memory);
// StartPage, EndPage, PutRasterLine: -1. BeginImage 0 (-1 for a width the
// line buffer was not sized for). PutEdgeLine takes the line over: 0, -1
// when the code does not fit or a write falls short. EndImage writes the
// pending blank count and ends the streams: 0, -1 after a short write, or
// the failing End's result. GetLine a free pool line. Destroy gives the held
// line back, releases the pool reference and frees the encoder: 0.
void ES_DeltaRowEncoder_SetOps(ES_Encoder* encoder);
