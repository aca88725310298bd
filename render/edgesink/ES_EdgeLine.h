// The scanline records that travel from the renderer through the filters to
// the encoders: runs, edge lines and plain raster lines. Lines come from the
// line pool and belong to exactly one party at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// Run flag bits.
constexpr int32_t ES_RUN_CLASS = 0x03;   // object class 0-3 (2 marks images)
constexpr int32_t ES_RUN_HINT = 0x40;    // pixel-backed run equals the line above
constexpr int32_t ES_RUN_PIXELS = 0x80;  // value is a pointer into the pixel buffer

// One run of one scanline.
struct ES_EdgeRun {
    int32_t flags;   // bits 0-1 class, bit 6 hint, bit 7 pixel-backed; others carried
    int16_t x0;      // first pixel
    int16_t x1;      // last pixel, inclusive
    uint64_t value;  // solid: pixel bytes, byte 0 lowest; pixel-backed: pointer to pixel x0
};
static_assert(sizeof(ES_EdgeRun) == 16);
static_assert(offsetof(ES_EdgeRun, x0) == 4);
static_assert(offsetof(ES_EdgeRun, x1) == 6);
static_assert(offsetof(ES_EdgeRun, value) == 8);

// Line kinds.
constexpr int32_t ES_LINE_SOLID = 0;   // solid runs only
constexpr int32_t ES_LINE_RASTER = 1;  // every run points into the pixel buffer
constexpr int32_t ES_LINE_MIXED = 2;   // some runs point into the pixel buffer

// One scanline. A finished line's runs are contiguous in increasing x and
// cover pixels 0 to width - 1.
struct ES_EdgeLine {
    ES_EdgeRun* runs;       // first run
    uint8_t* pixels;        // pixel 0; pixel x at pixels + x * bytes per pixel
    int32_t runCount;       // runs in use
    int32_t kind;           // ES_LINE_SOLID, ES_LINE_RASTER or ES_LINE_MIXED
    ES_EdgeRun* runBase;    // run array, lead margin in front of runs
    uint8_t* pixelBase;     // pixel buffer, lead margin in front of pixels
    ES_EdgeLine* nextAll;   // pool list of all edge lines
    ES_EdgeLine* nextFree;  // pool free list
};
static_assert(sizeof(ES_EdgeLine) == 56);
static_assert(offsetof(ES_EdgeLine, runCount) == 16);
static_assert(offsetof(ES_EdgeLine, kind) == 20);
static_assert(offsetof(ES_EdgeLine, runBase) == 24);
static_assert(offsetof(ES_EdgeLine, nextFree) == 48);

// Raster line modes.
constexpr int32_t ES_RASTER_INTERLEAVED = 0;
constexpr int32_t ES_RASTER_PLANAR = 1;

// A line as plain pixel bytes.
struct ES_RasterLine {
    uint8_t* planes[4];       // interleaved: planes[0] only; planar: one plane per component
    int32_t mode;             // ES_RASTER_INTERLEAVED or ES_RASTER_PLANAR
    int32_t pad;              // 0
    uint8_t* base;            // the line's buffer
    ES_RasterLine* nextAll;   // pool list of all raster lines
    ES_RasterLine* nextFree;  // pool free list
};
static_assert(sizeof(ES_RasterLine) == 64);
static_assert(offsetof(ES_RasterLine, mode) == 32);
static_assert(offsetof(ES_RasterLine, base) == 40);

// Byte k (0-7) of a solid run's value.
inline uint8_t ES_EdgeRun_Byte(const ES_EdgeRun* run, int32_t k) {
    return static_cast<uint8_t>(run->value >> (8 * k));
}

// The pixels a pixel-backed run points at.
inline uint8_t* ES_EdgeRun_Pixels(const ES_EdgeRun* run) {
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(run->value));
}

inline void ES_EdgeRun_SetPixels(ES_EdgeRun* run, uint8_t* pixels) {
    run->value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pixels));
}

inline int32_t ES_EdgeRun_Length(const ES_EdgeRun* run) {
    return static_cast<int32_t>(run->x1) - run->x0 + 1;
}
