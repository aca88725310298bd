// Colour transforms of 24-bit pixels (memory order B, G, R): a white point
// and gamma, or an ICC profile (version 2 tags, big-endian) read into input
// curves and a matrix or a 17 x 17 x 17 grid, with an sRGB output encoding.
#pragma once

#include "driver/common/icc_ProfileHeader.h"
#include "platform/wintypes.h"

enum : INT { CLR_MODE_UNUSABLE = -1, CLR_MODE_MATRIX = 0, CLR_MODE_GRID = 1 };
constexpr INT CLR_GRID_POINTS = 17;

// Zero-filled before its first use.
struct ClrTransform {
  WORD curve[3][256];  // input curves for R (byte 2), G (byte 1), B (byte 0)
  LONG matrix[3][3];   // 16.16, rows R, G, B
  WORD* grid;          // 17^3 points of (R, G, B), R index outermost; owned
  LONG corner[8][3];   // near-white cube corners, index r << 2 | g << 1 | b
  BOOL nearWhite;
  INT mode;            // CLR_MODE_*
};

// 0, or -1 for a white point other than 5000/6500/9300 or a gamma other
// than 10/14/18/22/26 (the transform is then unusable).
INT clr_BuildWhitePoint(ClrTransform* t, INT whitePoint, INT gamma);
// 0 read; -1 no transform; -2 cannot open; -3 short read; -4 close failed;
// -5 no "acsp"; -6 not an RGB profile of a usable class; -7 connection space
// neither XYZ nor Lab, or nothing in the file to build a transform from;
// -8 no memory. Whatever the result, temporary blocks are freed; on failure
// the transform is unusable.
INT clr_ReadIccProfile(ClrTransform* t, LPCSTR path);
// Frees the grid; the transform becomes unusable.
void clr_ReleaseTransform(ClrTransform* t);
// count pixels; no transform or an unusable one copies. src may be dst.
void clr_ApplyTransform(const ClrTransform* t, const BYTE* src, BYTE* dst, LONG count);

// Building blocks, for the tests: entry i of the sRGB output table (0-4095),
// entry i of a gamma table (setting value 10-26), a curve of `count` 16-bit
// values (count 1: u8.8 gamma) resampled to 256 entries, the product that
// takes linear RGB under `white` (XYZ) to linear sRGB under D65.
BYTE clr_SrgbEncode(INT i);
WORD clr_GammaEntry(INT gamma, INT i);
void clr_CurveFromTrc(const WORD* values, DWORD count, WORD out[256]);
void clr_AdaptToD65(const double white[3], double out[3][3]);
bool clr_Invert3x3(const double m[3][3], double out[3][3]);
