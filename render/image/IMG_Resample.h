// Image resampling: brings a source raster (image, bitmap mask, pattern cell)
// into device space by point sampling, box averaging or a dark-keeping
// reduction, flipping and turning it by quarter turns on the way. The caller
// describes source, placement and destination in one job on its stack; the
// resampler keeps no state, allocates nothing and frees nothing.
#pragma once

#include <cstdint>
#include <cstdio>

#include "render/imager/IMG_Matrix.h"

struct IMG_MemoryContext;

// Source colour types.
constexpr uint32_t IMG_RESAMPLE_BGR = 0;         // three bytes; pixel- or line-interleaved
constexpr uint32_t IMG_RESAMPLE_GRAY = 1;        // one ink byte (0 white)
constexpr uint32_t IMG_RESAMPLE_INDEX_BGR = 2;   // 1-, 4- or 8-bit index, three-byte entries
constexpr uint32_t IMG_RESAMPLE_INDEX_GRAY = 3;  // index, one-byte entries

// Sampling modes.
constexpr int32_t IMG_RESAMPLE_POINT = 0;
constexpr int32_t IMG_RESAMPLE_KEEP_DARK = 1;  // dark-keeping for 1-bit sources, averaging for the rest
constexpr int32_t IMG_RESAMPLE_AVERAGE = 2;

// Palette record of an image or bitmap shape; only the entries are read.
struct IMG_ResamplePalette {
    int32_t kind;          // 1 three-byte BGR entries, 2 one-byte entries
    uint32_t entryCount;   // entries
    uint32_t byteSize;     // bytes of `entries`
    const uint8_t* entries;
};

struct IMG_ResampleJob {
    IMG_MemoryContext** memory;  // owner's pointer to its memory context (file services)
    const float* coefficients;   // m0..m3: destination pixels per source pixel, signed
    uint32_t colorType;          // IMG_RESAMPLE_BGR .. IMG_RESAMPLE_INDEX_GRAY
    uint8_t bitsPerValue;        // 1, 4 or 8; not read for BGR
    uint16_t sourceWidth;        // pixels
    uint16_t sourceRowBytes;
    uint16_t sourceHeight;       // rows
    uint32_t interleave;         // BGR: non-zero pixel-interleaved, 0 line-interleaved
    uint32_t polarity;           // 1 normal, other inverted; set to 0 by one averaging dispatch
    const uint8_t* sourceData;   // first source byte; for a file source the file offset (0 = start)
    FILE* sourceFile;            // source raster (RunToFile only)
    int32_t outputKind;          // 0 three components per pixel, non-zero one value
    uint8_t outputDepth;         // 1-bit sources: 8 one byte per pixel, 1 one bit per pixel
    uint32_t orientation;        // IMG_Orientation code
    uint16_t destWidth;          // pixels
    uint16_t destRowBytes;
    uint16_t destHeight;         // rows
    int32_t fourBytePixels;      // non-zero: a three-component pixel takes 4 bytes (4th never written)
    uint8_t* outputBuffer;       // memory destination (takes precedence), or null
    FILE* outputFile;            // file destination, or null
    uint8_t* rowBuffer;          // >= destRowBytes bytes: one row for file output
    uint8_t paletteColoursOut;   // averaged 1-bit sources: 1 palette colours as BGR, other one inverted value
    int32_t mode;                // IMG_RESAMPLE_POINT, _KEEP_DARK or _AVERAGE
    uint16_t boxLimit;           // largest box extent along a destination axis in box modes; 0 none
    const IMG_ResamplePalette* palette;  // or null
};

struct IMG_ResampleFrame {
    const uint8_t* start;  // byte (or file offset) of the source pixel of destination (0, 0)
    uint8_t startIndex;    // bit 7..0 (1-bit), nibble 1 high / 0 low (4-bit), else 7
    float steps[4];        // s1 columns/column, s2 rows/column, s3 columns/row, s4 rows/row
    int16_t signs[4];      // -1, 0, +1 per step (box modes only)
    uint16_t lastColumnExtent;  // source pixels of the last destination column (box modes)
    uint16_t lastRowExtent;     // of the last destination row (box modes)
    int32_t swapped;            // 1 when the orientation exchanges the axes
    uint16_t boxWidth;          // source pixels along destination x (box modes)
    uint16_t boxHeight;         // along destination y (box modes)
};

// Resamples a source in memory into the output buffer, or row by row into
// the output file through the row buffer. 0 done or nothing to do (no source
// data, a 0 x 0 source or destination); -1 without an output target, with an
// output file but no row buffer, for an orientation outside the eight
// classes, a packed row pad outside 0-127, a format without a kernel, or a
// row the file did not take completely (finished rows stay; the caller
// discards them).
int32_t IMG_Resample_Run(IMG_ResampleJob* job);

// Point-samples a pixel-interleaved BGR source held in the source file (the
// source data field is its offset) into the output buffer, or else the output
// file. 0 (also without a source file or for a 0 x 0 size); -1 without an
// output buffer and without output file or row buffer,
// for a colour type other than BGR, a bad orientation or a short write.
int32_t IMG_Resample_RunToFile(IMG_ResampleJob* job);

// Fills the frame from the job. 0, or -1 for an orientation outside the
// eight classes or a packed row pad outside 0-127.
int32_t IMG_Resample_ComputeFrame(const IMG_ResampleJob* job, IMG_ResampleFrame* frame);

// Code 0 leaves the colour; 1 sets all three bytes to 255 minus the first
// (one gray ink byte inverted and repeated); any other code sets them to 0. 0.
int32_t IMG_ApplyColorMode(int32_t colorSpace, uint8_t colour[3]);

// width = r(corner1.x) - r(corner0.x), height likewise on y, stored as 16-bit
// values, where r(v) = trunc(v - (v < 0 ? 1 : 0) + 0.5) in double. 0.
int32_t IMG_PointsToPixelSize(const IMG_Point* corner0, const IMG_Point* corner1, uint16_t* width,
                              uint16_t* height);
