// Image resampling services around brush realisation: the colour-mode rule
// applied to brush colours and the device size of a transformed pattern cell.
// The resampler proper (IMG_ResampleJob, IMG_Resample_Run) joins this unit.
#pragma once

#include <cstdint>

#include "render/imager/IMG_Matrix.h"

// Code 0 leaves the colour; 1 sets all three bytes to 255 minus the first
// (one gray ink byte inverted and repeated); any other code sets them to 0. 0.
int32_t IMG_ApplyColorMode(int32_t colorSpace, uint8_t colour[3]);

// width = r(corner1.x) - r(corner0.x), height likewise on y, stored as 16-bit
// values, where r(v) = trunc(v - (v < 0 ? 1 : 0) + 0.5) in double. 0.
int32_t IMG_PointsToPixelSize(const IMG_Point* corner0, const IMG_Point* corner1, uint16_t* width,
                              uint16_t* height);
