// The Tessan encoder (encoder type 4096): every raster line is coded on its
// own with the Tessan line coder and written as one block, 'R' A4 B1, the
// length (A1 one byte, A2 u16, A4 u32, little-endian) and the coded line,
// into the formatter's stream; a planar line (a screened colour page) is
// four such blocks, planes 0 to 3 of (width + 7) / 8 bytes each. Edge lines that reach it with no filter in
// front are coded the same way from their painted pixel bytes, so the
// stream stays one of blocks. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_Stage.h"
#include "render/edgesink/ES_StageReq.h"
#include "render/edgesink/codec/SIF_ES_PlaneEncoder.h"

struct ES_LinePool;

struct ES_TessanEncoder : ES_PlaneEncoderBase {
    int32_t lineBytes;             // bytes of one line as read
    uint8_t* lineBuffer;           // lineBytes + 6, the coder's output; null outside an image
    int32_t total;                 // coded bytes of the image, framing excluded
    int32_t lines;                 // lines received
};

// The encoder; takes over one reference of `pool` (on failure it stays the
// caller's). Null for null arguments or exhausted memory.
ES_Encoder* SIF_ES_TessanEncoder_Create(uint32_t parameter, int32_t form, uint32_t monoBits, uint32_t monoTagWord,
                                        const ES_ImageFormat* monoFormat, uint32_t colourBits, uint32_t colourTagWord,
                                        const ES_ImageFormat* colourFormat, ES_LinePool* pool, ES_Stream* stream,
                                        ES_Stream* second, DCM_WorkMemory* memory);
// Operations: BeginImage -1 without a page or with a format other than the
// set's (reported, lines 177/183/190 then 252), 1 without room for the line
// buffer; PutRasterLine / PutEdgeLine the coded bytes of the line (of all
// its blocks), -1 when
// coding or writing fails (an edge line on a one-bit set: -1, nothing
// written); EndImage the coded total, -2 (-3) when the (second) stream's
// End fails; Destroy releases the pool, 0.
void SIF_ES_TessanEncoder_SetOps(ES_Encoder* encoder);

// 'R' A4 B1 and the length of an n-byte block through the stream; the
// bytes written.
int32_t SIF_ES_TessanEncoder_WriteBlockHeader(ES_TessanEncoder* encoder, uint32_t n);
