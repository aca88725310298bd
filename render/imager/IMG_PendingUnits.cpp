// Placeholders for the bitmap-shape unit (images, image masks, glyph
// bitmaps), which the terminator calls but which is not built yet. They are
// weak: that unit's own definitions replace them. Bitmap shapes cannot be
// made here (null), so drawing them fails with -1 instead of passing silently.
#include "render/imager/IMG_BitmapShape.h"

#define IMG_STANDIN __attribute__((weak))

IMG_STANDIN IMG_BitmapShape* IMG_ImageMaskShape_Create(IMG_Context*, const IMG_ImageMaskRecord*, const uint8_t*) {
    return nullptr;
}
IMG_STANDIN IMG_BitmapShape* IMG_ImageShape_Create(IMG_Context*, const IMG_ImageRecord*, const uint8_t*,
                                                   const uint8_t*, const uint8_t*, const char*) {
    return nullptr;
}
IMG_STANDIN IMG_BitmapShape* IMG_GlyphShape_Create(IMG_Context*, IMG_Point, const uint8_t*) { return nullptr; }
