// The error-diffusion filter (filter type 6): every 8-bit plane of a line
// becomes one bit per pixel, threshold 128, with the error spread in 16.16
// fixed point to the next pixel (1/2), the pixel below (1/4), below and one
// to the left (1/8), and below two and three to the left (1/16 each). Takes
// edge lines, interleaved or planar raster lines and hands on planar 1-bit
// raster lines (most significant bit first). Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_Stage.h"
#include "render/edgesink/ES_StageReq.h"

struct ES_LinePool;

constexpr int32_t ES_DIFFUSION_NO_PAGE = -999;

struct ES_DiffusionFilter {
    ES_EncoderOps ops;              // ES_FilterErrorDiffusion_SetOps
    ES_Encoder* next;               // the stage lines go to
    const ES_StageReq* req;         // the type-6 requirement record
    int32_t parameter;              // not consulted
    DCM_WorkMemory* memory;         // owner of this record and the error stores
    ES_LinePool* pool;              // one reference held
    int32_t form;                   // ES_FORM_EDGE, ES_FORM_RASTER or ES_FORM_PLANAR
    ES_ImageFormat monoFormat;      // copy of the mono page set's format
    ES_ImageFormat colourFormat;    // copy of the colour page set's format
    int32_t pageMode;               // mono flag of the open page, ES_DIFFUSION_NO_PAGE between pages
    const ES_ImageFormat* chosen;   // the open page's format, null between pages
    int32_t planes;                 // error stores allocated (the pool's bytes per pixel)
    int32_t rowLength;              // values per error row, at least width + 4
    int32_t* store[4];              // two rows per plane
    int32_t* previous[4];           // the row above, 16.16; value 0 stands before pixel 0
    int32_t* current[4];            // the row being made
    ES_ImageFormat format;          // format given at BeginImage
    int32_t width;                  // pixels
    int32_t height;                 // lines
    int32_t lines;                  // lines handed on
};

// The filter in front of `next`, holding its own pool reference. None
// (nothing held) for a pool of more than 4 bytes a pixel, an input form the
// type-6 record does not accept, or exhausted memory.
ES_Encoder* ES_FilterErrorDiffusion_Create(int32_t parameter, int32_t form, const ES_ImageFormat* monoFormat,
                                           const ES_ImageFormat* colourFormat, ES_Encoder* next, ES_LinePool* pool,
                                           DCM_WorkMemory* memory);
// StartPage/EndPage pick and forget the page set and forward. BeginImage -1
// without a page or for a width or plane count the stores were not made for;
// clears the stores and forwards the chosen format. EndImage -1 unless
// exactly height lines came. Line handlers: -1 without a free raster line,
// -3 for a plane count the conversions do not support, else the next stage's
// result. Destroy destroys the next stage first; 0.
void ES_FilterErrorDiffusion_SetOps(ES_Encoder* filter);

// One row: n 8-bit inputs to n bits at out (most significant bit first, a
// partial last byte zero-filled). previous and current point at value 0 of
// rows of n + 4 values (pixel x at x + 1); current receives the new errors.
void ES_FilterErrorDiffusion_DiffuseRow(int32_t n, const uint8_t* input, uint8_t* out, const int32_t* previous,
                                        int32_t* current);
