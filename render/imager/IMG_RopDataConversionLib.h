// Pixel questions of the raster-operation reducer: is every pixel black or
// white, how do two images' pixels correspond, and which pixels are white (as
// a one-bit mask). Pixels are classed 1 black, 2 white, 4 anything else.
// Results 0, or -1 when no accessor serves the map's format or memory runs
// short. The maps are views; the library never owns their buffers.
#pragma once

#include <cstdint>

#include "render/imager/IMG_Job.h"

enum IMG_RopPixelClass : uint32_t { IMG_PIXEL_BLACK = 1, IMG_PIXEL_WHITE = 2, IMG_PIXEL_OTHER = 4 };

struct IMG_RopPixelMap {
    IMG_Context* imager;      // heap and log
    uint32_t format;          // 0 BGR, 1 GRAY, 2 INDEX BGR, 3 INDEX GRAY
    uint32_t interleave;      // 1 pixel-interleaved, 0 one plane per component in each row
    uint8_t bits;             // per value: 1, 2, 4, 8
    uint32_t width;           // pixels
    uint32_t height;
    const uint8_t* data;
    uint8_t paletteBits;      // 8 with a palette, 0 without
    uint16_t paletteEntries;
    int16_t paletteBytes;
    const uint8_t* palette;   // 3 components an entry (INDEX BGR) or 1 (INDEX GRAY)
};

struct IMG_RopMask {
    uint8_t* bits;            // from the imager's heap, the caller's afterwards
    uint32_t length;          // bytes
    uint8_t inverted;         // 1: a clear bit marks a white pixel
};

int32_t IMG_RopData_IsBlackWhite(const IMG_RopPixelMap* map, uint8_t* flag);
int32_t IMG_RopData_AllBlackWhite(const IMG_RopPixelMap* map, uint8_t* flag);
int32_t IMG_RopData_PaletteBlackWhite(const IMG_RopPixelMap* map, uint8_t* flag);
int32_t IMG_RopData_ToMask(const IMG_RopPixelMap* map, IMG_RopMask* mask);
// sets[1]: OR of B's classes where A is black; sets[0]: over A's other pixels.
int32_t IMG_RopData_Compare(const IMG_RopPixelMap* a, const IMG_RopPixelMap* b, uint8_t* flag, uint32_t sets[2]);
