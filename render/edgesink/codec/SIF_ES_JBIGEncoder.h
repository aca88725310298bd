// The JBIG encoder (encoder type 4097): each page image is one bi-level
// T.82 image (20-byte header, one stripe ended by ESC SDNORM) whose bytes
// leave in blocks, 'R' A4 B1, the length (A1 one byte, A2 u16, A4 u32,
// big-endian) and the bytes: the header with the first line, then one
// block per line that produced bytes. One plane only: a colour page is
// refused at BeginImage and a planar line fails. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_Stage.h"
#include "render/edgesink/ES_StageReq.h"
#include "render/edgesink/codec/SIF_ES_PlaneEncoder.h"
#include "render/edgesink/codec/ES_JBIG.h"

struct ES_LinePool;

constexpr int32_t SIF_JBIG_BUFFER_BYTES = 14336;

struct ES_JBIGEncoder : ES_PlaneEncoderBase {
    int32_t lineBytes;             // edge-line bytes (not coded)
    uint8_t* buffer;               // coder bytes not yet written; null outside an image
    int32_t bufferBytes;           // its size, SIF_JBIG_BUFFER_BYTES
    int32_t pending;               // bytes in it
    int32_t writeFailed;           // 1 when a block written from the byte sink fell short
    int32_t total;                 // bytes of the image, framing excluded
    int32_t lines;                 // lines received
    ES_JBIGState coder;            // initialised at every BeginImage
};

// The encoder; takes over one reference of `pool` (on failure it stays the
// caller's). Null for null arguments or exhausted memory.
ES_Encoder* SIF_ES_JBIGEncoder_Create(uint32_t parameter, int32_t form, uint32_t monoBits, uint32_t monoTagWord,
                                      const ES_ImageFormat* monoFormat, uint32_t colourBits, uint32_t colourTagWord,
                                      const ES_ImageFormat* colourFormat, ES_LinePool* pool, ES_Stream* stream,
                                      ES_Stream* second, DCM_WorkMemory* memory);
// Operations: BeginImage -1 without a page, on a colour page (reported,
// line 200), with a format other than the
// set's (reported, lines 180/186/193 then 255) or a coder error (width 0
// or above 32768), 1 without room for the buffer; PutRasterLine the bytes
// of its data block (0 when the line produced none), -1 on a coder error,
// a short write or a planar line; PutEdgeLine -1 (8-bit lines have no one-bit form; the
// line goes back); EndImage codes blank lines for any missing ones, then
// the image's total, -1 on a coder error, -2 (-3) when the (second)
// stream's End fails; Destroy releases the pool, 0.
void SIF_ES_JBIGEncoder_SetOps(ES_Encoder* encoder);

// The coder's byte sink: the byte into the buffer; a full buffer first
// leaves as a block of its own.
void SIF_ES_JBIGEncoder_PutByte(ES_JBIGState* state, uint8_t byte, void* encoder);
