// The SQ21-FullRaster row coders, one per pixel type: each codes one row of
// source pixels into the row state's output as runs of the five move-to-front
// references (exact, or near within the tolerance of the pending run) and
// literals (with diffused error once the tolerance is non-zero), changing
// its own row buffer so that it holds exactly what a reader reconstructs.
// The output window must hold ES_SQ21_RowCodeBound bytes. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/codec/ES_SQ21RowState.h"

// Codes one row of rs->width pixels in the pixel type's source layout.
using ES_SQ21RowCoder = void (*)(ES_SQ21RowState* rs, const uint8_t* source);

void ES_SQ21RowCoder_Gray(ES_SQ21RowState* rs, const uint8_t* source);    // type 0
// Type 0 without the block exact steps the coder above takes on lossless
// rows: the same codes, pixel by pixel.
void ES_SQ21RowCoder_GrayPlain(ES_SQ21RowState* rs, const uint8_t* source);
// Type 0 with its steps built for BMI2: the codes of ES_SQ21RowCoder_Gray.
// Only for CPUs that have BMI2 (elsewhere it is ES_SQ21RowCoder_Gray).
void ES_SQ21RowCoder_GrayBMI2(ES_SQ21RowState* rs, const uint8_t* source);
// The type 0 coder for the CPU this runs on: the BMI2 one where it can run.
ES_SQ21RowCoder ES_SQ21RowCoder_GrayForThisCPU();
void ES_SQ21RowCoder_CMYK(ES_SQ21RowState* rs, const uint8_t* source);    // type 3
void ES_SQ21RowCoder_RGB(ES_SQ21RowState* rs, const uint8_t* source);     // types 4 and 5
void ES_SQ21RowCoder_RGBTag(ES_SQ21RowState* rs, const uint8_t* source);  // type 31
void ES_SQ21RowCoder_TagRGB(ES_SQ21RowState* rs, const uint8_t* source);  // type 55
