// The ALLA encoder (encoder type 1) and the ALLA decoder as pipeline stages:
// records that begin with their ES_EncoderOps table, hold a line-pool
// reference and drive the line code of ES_ALLAEncoder / ES_ALLADecoder
// through the pool and a stream. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Stage.h"
#include "render/edgesink/codec/ES_ALLADecoder.h"
#include "render/edgesink/codec/ES_ALLAEncoder.h"
#include "render/edgesink/codec/ES_ALLAStreamPort.h"

struct ES_LinePool;
struct DCM_WorkMemory;

struct ES_ALLAEncoderStage {
    ES_EncoderOps ops;        // ES_ALLAEncoder_SetOps
    ES_ALLAEncoder* coder;    // the line code
    ES_ALLAStreamPort port;   // pool and output stream the coder reaches
    DCM_WorkMemory* memory;   // owner of this record
};

struct ES_ALLADecoderStage {
    ES_EncoderOps ops;        // ES_ALLADecoder_SetOps
    ES_ALLADecoder* coder;    // the line code
    ES_ALLAStreamPort port;   // pool and reading stream
    DCM_WorkMemory* memory;   // owner of this record
};

// An encoder stage writing into `stream`: a stream of kinds 0-4 with
// planeMode 0, a kind-5 plane stream of four planes otherwise. On
// success it takes over one reference of `pool`, which its Destroy releases;
// on failure the reference stays the caller's. Null when work memory is
// exhausted or a tag word is not acceptable to the coder.
ES_Encoder* ES_ALLAEncoderStage_Create(int32_t planeMode, uint32_t monoBits, uint32_t monoTagWord,
                                       const ES_ImageFormat* monoFormat, uint32_t colourBits,
                                       uint32_t colourTagWord, const ES_ImageFormat* colourFormat,
                                       ES_LinePool* pool, ES_Stream* stream, void* spare, DCM_WorkMemory* memory);
// Installs the encoder stage's table: StartPage, EndPage, BeginImage,
// EndImage of the coder, GetLine a free pool line, PassLine empty,
// PutEdgeLine the coder's, PutRasterLine ES_Unsupported, Destroy.
void ES_ALLAEncoder_SetOps(ES_Encoder* stage);
// The coder's per-plane byte counts of the last image.
void ES_ALLAEncoderStage_GetByteCounts(const ES_Encoder* stage, int32_t counts[4]);

// A decoder stage reading `stream` (a reader stream opened by the caller at
// the first byte of the code). Takes over one reference of `pool` on
// success, like the encoder stage. Null when work memory is exhausted.
ES_Encoder* ES_ALLADecoderStage_Create(uint32_t monoBits, uint32_t monoTagWord, const ES_ImageFormat* monoFormat,
                                       uint32_t colourBits, uint32_t colourTagWord,
                                       const ES_ImageFormat* colourFormat, ES_LinePool* pool, ES_Stream* stream,
                                       void* spare, DCM_WorkMemory* memory);
// Installs the decoder stage's table: GetLine yields decoded lines,
// PutEdgeLine gives a finished line back to the pool.
void ES_ALLADecoder_SetOps(ES_Encoder* stage);
// Ends an image before all its lines were taken: the held line goes back and
// the stream's End result is returned.
int32_t ES_ALLADecoderStage_Abandon(ES_Encoder* stage);
