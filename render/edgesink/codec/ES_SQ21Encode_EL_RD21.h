// The SQ21-Round21 kind: each line is expanded into pixels and pushed into
// the band ring; completed bands are averaged and their rows coded by the
// pixel type's row coder, one band late. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/codec/ES_SQ21Round21.h"

struct ES_SQ21CodecState;
struct ES_EdgeLine;

// Opens the codec's band ring for a pass: B band rows (1-8; other values are
// taken as the nearest), pixel format, block mode. 0; -1 when the buffer
// cannot be taken or the format has no pixel size.
int32_t ES_SQ21Encode_EL_RD21_Open(ES_SQ21CodecState* codec, int32_t width, int32_t height, int32_t bandRows,
                                   int32_t pixelFormat, int32_t blockMode);
// Returns the ring to the work memory. Safe to repeat. 0.
int32_t ES_SQ21Encode_EL_RD21_Close(ES_SQ21CodecState* codec);

// The kind-3 line encoder: the codec's line-failed flag after the rows this
// call coded (0 or 1); -1 when no pool line is free or the line cannot be
// expanded.
int32_t ES_SQ21Encode_EL_RD21_EncodeLine(ES_SQ21CodecState* codec, ES_EdgeLine* line);

// Codes one averaged row into the stream (callback value: the codec).
void ES_SQ21Encode_EL_RD21_EmitRow(uint8_t* row, void* codec);
