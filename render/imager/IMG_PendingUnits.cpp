// Stand-in bodies for the imager units the page and the terminator call but
// that are not built yet (bitmap shapes, tag filter). They are weak: each
// unit's own definitions replace them. Bitmap shapes cannot be made here
// (null), so drawing them fails with -1 instead of passing silently;
// the tag filter stand-in is a plain record so that pages can be opened.
#include <cstring>

#include "render/imager/IMG_BitmapShape.h"
#include "render/imager/IMG_CurvedShape.h"
#include "render/imager/IMG_GeometricShape.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_TagFilter2Bit.h"

#define IMG_STANDIN __attribute__((weak))

IMG_STANDIN IMG_BitmapShape* IMG_ImageMaskShape_Create(IMG_Context*, const IMG_ImageMaskRecord*, const uint8_t*) {
    return nullptr;
}
IMG_STANDIN IMG_BitmapShape* IMG_ImageShape_Create(IMG_Context*, const IMG_ImageRecord*, const uint8_t*,
                                                   const uint8_t*, const uint8_t*, const char*) {
    return nullptr;
}
IMG_STANDIN IMG_BitmapShape* IMG_GlyphShape_Create(IMG_Context*, IMG_Point, const uint8_t*) { return nullptr; }

namespace {
int32_t standInTagFilterDestroy(IMG_TagFilter2Bit* filter) {
    IMG_Memory_Free(filter->context->memory, filter);
    return 0;
}
}  // namespace

IMG_STANDIN IMG_TagFilter2Bit* IMG_TagFilter2Bit_Create(IMG_Context* context, IMG_PageManagerInterface* pmif) {
    auto* f = static_cast<IMG_TagFilter2Bit*>(IMG_Memory_Alloc(context->memory, sizeof(IMG_TagFilter2Bit)));
    if (f == nullptr) return nullptr;
    std::memset(f, 0, sizeof *f);
    f->context = context;
    f->pmif = pmif;
    f->destroy = standInTagFilterDestroy;
    f->brushTag = 1;
    return f;
}
IMG_STANDIN void IMG_TagFilter_Reset(IMG_TagFilter2Bit* f) {
    f->disabled = 0;
    f->beginCount = f->endCount = 0;
}
IMG_STANDIN void IMG_TagFilter_Disable(IMG_TagFilter2Bit* f) {
    f->disabled = 1;
    f->beginCount = f->endCount = 0;
}
IMG_STANDIN void IMG_TagFilter_SetBrushTag(IMG_TagFilter2Bit* f, uint8_t value) { f->brushTag = value; }
IMG_STANDIN void IMG_TagFilter_SetFixedTag(IMG_TagFilter2Bit* f, uint32_t value) { f->fixedTag = value; }
IMG_STANDIN void IMG_TagFilter_ClearFixedTag(IMG_TagFilter2Bit* f) { f->fixedTag = 0; }
