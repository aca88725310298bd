// Bitmap shapes (image, image mask, glyph bitmap): made by the terminator,
// drawn with the fill brush by the page, then destroyed. The common head and
// the creators (null for data that does not hold what the record says).
#pragma once

#include <cstdint>

#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_Matrix.h"
#include "render/imager/IMG_Records.h"

struct IMG_PageManagerInterface;
struct IMG_TagFilter2Bit;

struct IMG_BitmapShape {
    int32_t (*destroy)(IMG_BitmapShape* shape);
    int32_t (*draw)(IMG_BitmapShape* shape, IMG_PageManagerInterface* pmif, IMG_TagFilter2Bit* tagFilter,
                    const IMG_Matrix* ctm);
    uint8_t kind;          // 1 glyph, 2 image, 3 image mask
    IMG_Context context;   // copy
    IMG_Point position;    // user space, later the device position
    IMG_Matrix matrix;     // shape matrix
};

IMG_BitmapShape* IMG_ImageMaskShape_Create(IMG_Context* context, const IMG_ImageMaskRecord* record,
                                           const uint8_t* maskData);
IMG_BitmapShape* IMG_ImageShape_Create(IMG_Context* context, const IMG_ImageRecord* record,
                                       const uint8_t* maskData, const uint8_t* palette,
                                       const uint8_t* imageData, const char* filePath);
IMG_BitmapShape* IMG_GlyphShape_Create(IMG_Context* context, IMG_Point position, const uint8_t* glyphData);
