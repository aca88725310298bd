// The SQ21-FullRaster kind: the row-coder selection by pixel type, the
// expansion of an edge line's solid runs into pixels, and the line encoder
// that codes one expanded line into the codec's output stream with its size
// tracking. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/codec/ES_SQ21RowCoder.h"

struct ES_SQ21CodecState;
struct ES_EdgeLine;
struct DCM_WorkMemory;

// The row coder of a pixel type; null (reported) for any other type.
ES_SQ21RowCoder ES_SQ21Encode_EL_SQ21_SelectRowCoder(int32_t pixelType, DCM_WorkMemory* context);

// Writes every solid run of `line` into its pixel buffer in the work layout
// of the codec's image (runs laid end to end from pixel 0; tag bytes from
// the run's class on tagged RGB). 0; -1 or 1 on a format error (reported),
// -1 also when the runs do not cover exactly the image width.
int32_t ES_SQ21Encode_EL_SQ21_ExpandRuns(ES_SQ21CodecState* codec, ES_EdgeLine* line);

// The kind-2 line encoder: copies the line into a pool line (the codec's
// current line), expands it and codes it. 0 within the line target (or once
// the page total has passed the page target: page-over flag set); 1 over the
// line target; -1 when nothing was coded (no pool line, a format error, or a
// stream that cannot lend the per-line room).
int32_t ES_SQ21Encode_EL_SQ21_EncodeLine(ES_SQ21CodecState* codec, ES_EdgeLine* line);
