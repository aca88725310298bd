// The Sep2Contone filter (filter type 5): joins planar raster lines into
// pixel-interleaved raster lines, byte planes into multi-byte pixels (page
// set bits 8) or bit planes into multi-bit pixels (bits 1). Takes planar
// raster lines only. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_Stage.h"
#include "render/edgesink/ES_StageReq.h"

struct ES_LinePool;

struct ES_Sep2ContoneFilter {
    ES_EncoderOps ops;              // ES_FilterSep2Contone_SetOps
    ES_Encoder* next;               // the stage lines go to
    const ES_StageReq* req;         // the type-5 requirement record
    int32_t parameter;              // not consulted
    DCM_WorkMemory* memory;         // owner of this record
    ES_LinePool* pool;              // one reference held
    int32_t form;                   // ES_FORM_PLANAR
    uint32_t monoBits;              // mono page set: bits per component
    ES_ImageFormat monoFormat;      // mono page set: format
    uint32_t colourBits;            // colour page set: bits per component
    ES_ImageFormat colourFormat;    // colour page set: format
    int32_t pageMode;               // mono flag of the open page, -999 between pages
    uint32_t bits;                  // the open page's bits
    const ES_ImageFormat* chosen;   // the open page's format, null between pages
    ES_ImageFormat format;          // format given at BeginImage
    int32_t width;                  // pixels
    int32_t height;                 // lines
    int32_t lines;                  // lines handed on
};

// The filter in front of `next`, holding its own pool reference. None for an
// input form other than planar (reported) or exhausted memory.
ES_Encoder* ES_FilterSep2Contone_Create(int32_t parameter, int32_t form, uint32_t monoBits,
                                        const ES_ImageFormat* monoFormat, uint32_t colourBits,
                                        const ES_ImageFormat* colourFormat, ES_Encoder* next, ES_LinePool* pool,
                                        DCM_WorkMemory* memory);
// Page and image calls as the error-diffusion filter's. PutRasterLine: -1
// without a free raster line, -3 for bits or a plane count the join does not
// support (both lines go back), else the next stage's result.
void ES_FilterSep2Contone_SetOps(ES_Encoder* filter);
