// Colour adjustments shared by the graphics driver and the user interface
// (its preview): brightness, saturation and contrast as a matrix over
// 24-bit pixels (memory order B, G, R), and the gray of such pixels.
#pragma once

#include "platform/wintypes.h"

// Brightness, saturation and contrast (each clamped to -100..100) as 16.16
// coefficients rows R, G, B and their offsets.
struct ClrMatrix {
  LONG c[3][3];
  LONG offset[3];
};

// 0, or -1 without a matrix. Saturation factor 1 + s/100 (1 + s/200 below
// 0), contrast factor 1 + 0.003 c, offset b/2 + (1 - contrast) x 255, around
// the luminance weights 0.3, 0.59, 0.11.
INT clr_BuildAdjustMatrix(ClrMatrix* m, INT brightness, INT saturation, INT contrast);
// count pixels, each channel clamped to 0..255; without a matrix the
// pixels are copied. src may be dst.
void clr_ApplyAdjustMatrix(const ClrMatrix* m, const BYTE* src, BYTE* dst, LONG count);
// width x height pixels to one byte each: the common value of a gray
// pixel, else ((b0 + b2) x 85 + b1 x 86) / 256.
void clr_RgbToGray(const BYTE* src, BYTE* dst, LONG width, LONG height);
