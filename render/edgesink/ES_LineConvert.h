// Stateless conversions of one line at a time: runs to pixels, pixels to and
// from planes, channel reordering, copying and tag stamping. None allocates;
// each checks its arguments before touching a run, so an unsupported
// combination leaves the line unchanged. Not thread-safe per line.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_EdgeLine.h"
#include "render/edgesink/ES_Interface.h"

// Channel-map entries that no input byte supplies (the byte becomes 0).
constexpr int32_t ES_MAP_SPARE = -1;   // spare byte of a gray map, or a tag byte
constexpr int32_t ES_MAP_ABSENT = -2;  // channel missing from the input
constexpr int32_t ES_MAP_NONE = -3;    // the output has three bytes only

// Copies runs, kind and run count of `src` into `dst`; pixel-backed runs are
// re-pointed into dst's pixel buffer, and when dst's kind is not solid the
// pixels up to the last run's x1 are copied (B bytes each). Prints "err\n"
// for a run that starts at or before its predecessor's x1 and goes on. 0.
int32_t ES_EdgeLine_Copy(const ES_EdgeLine* src, ES_EdgeLine* dst, int32_t bytesPerPixel);

// Writes the pixels of every solid run into the line's pixel buffer. 0; 1
// when bytesPerPixel is not 1, 3 or 4.
int32_t ES_EdgeLine_ToRaster(ES_EdgeLine* line, int32_t bytesPerPixel);

// Writes 4-byte RGB pixels with the tag byte tags[class] (low byte): packing 1
// puts it in byte 0, packing 2 in byte 3. 0; -1 when the format is not RGB
// or its packing is not 1 or 2.
int32_t ES_EdgeLine_SetTags(ES_EdgeLine* line, const ES_ImageFormat* format, const int32_t tags[4]);

// Spreads the runs into B byte planes (planes[0..B-1], one byte per pixel).
// 0; 1 when bytesPerPixel is not 1, 3 or 4.
int32_t ES_EdgeLine_ToPlanes(const ES_EdgeLine* line, uint8_t* const planes[4], int32_t bytesPerPixel);

// Rewrites the line in place from inStep to outBytes bytes per pixel, output
// byte k taken from input byte map[k] (negative: 0); solid runs' values get
// the same treatment and pixel-backed runs are re-pointed to the new layout.
// outBytes 1 only inverts (255 - v) when invert is non-zero. 0; 1 for an
// unsupported step, size or a map entry at or beyond inStep.
int32_t ES_EdgeLine_Repack(ES_EdgeLine* line, int32_t inStep, int32_t outBytes, const int32_t map[4],
                           int32_t invert);

// The channel map from one format's pixels to another's. 0; -1 when the
// colour spaces differ (0 counts as 1 and 2 as 3).
int32_t ES_ImageFormat_ChannelMap(const ES_ImageFormat* from, const ES_ImageFormat* to, int32_t map[4]);

// Splits count interleaved K-byte pixels starting at line->planes[0] into K
// planes. 0; 1 when K is not 1, 3 or 4.
int32_t ES_Raster_ToPlanes(const ES_RasterLine* line, uint8_t* const planes[4], int32_t count, int32_t K);

// Joins K planes of count pixels into interleaved pixels at dst: bits 8 one
// byte per component, bits 1 packed bits (K bits a pixel, most significant
// first). 0; 1 (nothing written) when K is not 1, 3 or 4 or bits is neither.
int32_t ES_Planes_ToRaster(const uint8_t* const planes[4], uint8_t* dst, int32_t bits, int32_t count,
                           int32_t K);
