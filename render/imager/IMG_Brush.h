// Brushes: what a drawing command paints with (solid colour, built-in hatch,
// caller mask pattern, caller raster pattern). The page creates, realises once
// and selects them. The head and the creators the page calls; the brush kinds'
// fields and bodies belong to this unit.
#pragma once

#include <cstdint>

#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_Matrix.h"
#include "render/imager/IMG_Records.h"

struct IMG_PageManagerInterface;

// Brush kinds, also the tag filter's brush tag.
constexpr uint8_t IMG_BRUSH_SOLID = 1;
constexpr uint8_t IMG_BRUSH_HATCH = 2;
constexpr uint8_t IMG_BRUSH_MASK_PATTERN = 3;
constexpr uint8_t IMG_BRUSH_RASTER_PATTERN = 4;

struct IMG_Brush {
    int32_t (*destroy)(IMG_Brush* brush);                                  // frees owned data and the record; 0
    int32_t (*realize)(IMG_Brush* brush, const IMG_Matrix* matrix);        // for the page's brush matrix
    int32_t (*select)(IMG_Brush* brush, IMG_PageManagerInterface* pmif);   // the interface's result
    uint8_t kind;                                                          // IMG_BRUSH_*
    IMG_Context context;                                                   // copy; its heap serves the brush
};

// Null on memory shortage (hatch also for an index of 7 or more).
IMG_Brush* IMG_SolidBrush_Create(IMG_Context* context, int32_t colorSpace, const uint8_t colour[3]);
IMG_Brush* IMG_HatchBrush_Create(IMG_Context* context, const IMG_HatchRecord* record);
IMG_Brush* IMG_MaskPatternBrush_Create(IMG_Context* context, const IMG_MaskPatternRecord* record,
                                       const uint8_t* bits);
IMG_Brush* IMG_RasterPatternBrush_Create(IMG_Context* context, const IMG_RasterPatternRecord* record,
                                         const uint8_t* bytes);
