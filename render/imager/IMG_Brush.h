// Brushes: what a drawing command paints with (solid colour, built-in hatch,
// caller mask pattern, caller raster pattern). The page creates, realises once
// with its brush matrix and selects them before each object. Realising a
// pattern samples its cell to device pixels once, so that the page manager
// only tiles a ready device pattern. Pattern brushes keep pointers to the
// caller's data (not copies) until realisation replaces them with their own.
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

// Solid colour. The colour-space code is 0 once realised.
struct IMG_SolidBrush {
    IMG_Brush head;
    int32_t colorSpace;  // 1 one gray ink byte, 0 three colour bytes
    uint8_t colour[3];   // r, g, b (gray: first byte)
};

// Built-in 8 x 8 hatch; after realisation a one-byte-per-pixel device pattern.
struct IMG_HatchBrush {
    IMG_Brush head;
    IMG_Point start;           // pattern phase; user units, device pixels once realised
    int32_t foregroundSpace;   // colour-space codes
    int32_t backgroundSpace;
    uint8_t foreground[3];
    uint8_t background[3];
    int32_t transparency;      // 0 opaque, 1 transparent
    int32_t hatchIndex;        // 0-6
    uint16_t patternId;        // 1-65535
    uint16_t width;            // pixels (8, then device)
    uint16_t rowBytes;         // 1, then width
    uint16_t height;
    int32_t polarity;          // bit polarity of the cell; 1 once realised
    uint32_t size;             // bytes of data
    const uint8_t* data;       // built-in table row, then the device pattern
    uint8_t ownsData;          // 1: data is freed with the brush
};

// Caller's one-bit pattern; after realisation one byte per device pixel.
struct IMG_MaskPatternBrush {
    IMG_Brush head;
    IMG_Point start;
    int32_t foregroundSpace;
    int32_t backgroundSpace;
    uint8_t foreground[3];
    uint8_t background[3];
    int32_t transparency;
    uint16_t patternId;
    uint16_t width;            // pixels
    uint16_t rowBytes;         // (width + 7) / 8, then width
    uint16_t height;
    uint32_t invert;           // 1 when the polarity code is not 1; 1 once realised
    uint32_t size;             // rowBytes * height
    const uint8_t* data;       // caller's bits, then the device pattern
    uint8_t ownsData;
};

// Caller's colour pattern; after realisation four bytes per device pixel.
struct IMG_RasterPatternBrush {
    IMG_Brush head;
    IMG_Point start;
    uint16_t width;            // pixels
    uint16_t rowBytes;         // width (gray) or 3 * width, then 4 * width
    uint16_t height;
    int32_t colorSpace;        // 0 three bytes, 1 one gray ink byte; 0 once realised
    int32_t order;             // 1 pixel-interleaved, 0 a plane per component in each row
    uint8_t depth;             // bits per component, 8
    uint32_t size;             // bytes of data as the caller gave them
    const uint8_t* data;
    uint8_t ownsData;
    uint16_t patternId;
};

// Rows of the built-in hatches, top row first, most significant bit leftmost;
// 0 bits are the hatch lines, 1 bits its background.
extern const uint8_t IMG_HATCH_PATTERNS[7][8];

// Null on memory shortage (hatch also for an index of 7 or more, mask and
// raster patterns for a null data pointer). realize: 0, or -1 for a brush
// matrix that is not axis-parallel, a device cell that is empty or wider or
// taller than 65535 pixels, a raster pattern whose size is short of its rows,
// or memory shortage.
IMG_Brush* IMG_SolidBrush_Create(IMG_Context* context, int32_t colorSpace, const uint8_t colour[3]);
// A solid brush of this unit set up anew, as IMG_SolidBrush_Create would make
// one with these values; null (brush unchanged) for another kind or no colour.
IMG_Brush* IMG_SolidBrush_Renew(IMG_Brush* brush, int32_t colorSpace, const uint8_t colour[3]);
IMG_Brush* IMG_HatchBrush_Create(IMG_Context* context, const IMG_HatchRecord* record);
IMG_Brush* IMG_MaskPatternBrush_Create(IMG_Context* context, const IMG_MaskPatternRecord* record,
                                       const uint8_t* bits);
IMG_Brush* IMG_RasterPatternBrush_Create(IMG_Context* context, const IMG_RasterPatternRecord* record,
                                         const uint8_t* bytes);
