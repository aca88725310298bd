// The resampling kernels. IMG_Resample_Run and IMG_Resample_RunToFile pick
// exactly one per job, so that no inner loop tests a format, an orientation
// or the output target. Every member fills the destination rows 0..height-1
// in order (memory: row i at output buffer + i x row bytes; file: built in
// the row buffer and appended) and returns 0, or -1 as soon as the output
// file does not take a whole row.
#pragma once

#include <cstdint>

#include "render/image/IMG_Resample.h"

using IMG_ResampleKernel = int32_t (*)(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);

// Point sampling, whole steps: positions walk by the truncated steps.
int32_t IMG_ResampleStep_Bgr(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);        // BGR -> 3 components
int32_t IMG_ResampleStep_BitToByte(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);  // polarity 1: set -> 0x00
int32_t IMG_ResampleStep_BitToBit(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);   // polarity 1: the bit
int32_t IMG_ResampleStep_Nibble(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);     // value 0-15
int32_t IMG_ResampleStep_Byte(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);       // the byte
int32_t IMG_ResampleStep_ByteToBgr(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);  // 255 - byte, 3 times

// Point sampling, fractional steps: every position from its own two products.
int32_t IMG_ResamplePoint_Bgr(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);
int32_t IMG_ResamplePoint_BitToByte(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);
int32_t IMG_ResamplePoint_BitToBit(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);
int32_t IMG_ResamplePoint_Nibble(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);
int32_t IMG_ResamplePoint_Byte(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);
int32_t IMG_ResamplePoint_ByteToBgr(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);

// File to file, pixel-interleaved BGR.
int32_t IMG_ResampleFileStep_Bgr(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);
int32_t IMG_ResampleFilePoint_Bgr(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);

// Box averaging: sum over the box / area, truncated. The members that read
// palette colours need job->palette (-1 without one); indices beyond its
// entries read black.
int32_t IMG_ResampleAverage_Bgr(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);
int32_t IMG_ResampleAverage_BitToBgr(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);
int32_t IMG_ResampleAverage_BitToBgrUpright(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);
int32_t IMG_ResampleAverage_BitToInk(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);
int32_t IMG_ResampleAverage_BitToInkUpright(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);
int32_t IMG_ResampleAverage_NibbleToBgr(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);
int32_t IMG_ResampleAverage_IndexToBgr(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);
int32_t IMG_ResampleAverage_IndexGray(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);
int32_t IMG_ResampleAverage_Gray(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);

// Dark-keeping reduction of 1-bit sources to 1 bit per pixel. Picks the
// any-clear members when the palette's entry 0 is darker than entry 1, else
// the any-set ones; upright members for orientation 0.
int32_t IMG_ResampleDark_Bit(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);
// Set when the box holds a set bit.
int32_t IMG_ResampleDark_AnySet(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);
int32_t IMG_ResampleDark_AnySetUpright(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);
// Clear (the dark entry 0) when the box holds a clear bit, else set.
int32_t IMG_ResampleDark_AnyClear(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);
int32_t IMG_ResampleDark_AnyClearUpright(IMG_ResampleJob* job, const IMG_ResampleFrame* frame);
