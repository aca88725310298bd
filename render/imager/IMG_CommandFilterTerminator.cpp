// Terminator of the command-filter chain: each operation becomes a page
// operation; drawing operations build the shape the page paints.
#include "render/imager/IMG_CommandFilterTerminator.h"

#include <initializer_list>

#include "render/imager/IMG_BitmapShape.h"
#include "render/imager/IMG_CurvedShape.h"
#include "render/imager/IMG_GeometricShape.h"
#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_Page.h"

namespace {

// Ends the filter chain by turning each call into an operation on the page stored beside the
// filter front. Drawing calls first build a geometric or bitmap shape, which the page then paints;
// path, clip and attribute calls mostly go to the page directly, while ellipses, circles and round
// rectangles join the path as shapes. Buffers that come with a drawing call pass to the shape, and
// are freed here only when no shape could be made. The create function at the end binds the page
// and fills the slots; a slot returns the page's status, or -1 when it had no shape to give.
constexpr const char* kUnit = "IMG_CommandFilterTerminator";

// Works because the filter pointer handed out is the address of front, which must stay at the
// start of the struct.
IMG_Page* pageOf(IMG_Filter f) { return reinterpret_cast<IMG_CommandFilterTerminator*>(f)->page; }
IMG_MemoryContext* memoryOf(IMG_Filter f) { return f->context->memory; }

// Lets the callers pass a creator's result straight in: a null shape means that creation failed,
// and the page is not touched. After a successful creation the shape is the page's concern;
// nothing here releases it.
int32_t draw(IMG_Filter f, IMG_GeometricShape* shape) {
    return shape == nullptr ? -1 : IMG_Page_DrawGeometricShape(pageOf(f), shape);
}

// The same check as draw, but the shape's outline joins the current path instead of being painted
// at once.
int32_t addToPath(IMG_Filter f, IMG_GeometricShape* shape) {
    return shape == nullptr ? -1 : IMG_Page_AddShapeToPath(pageOf(f), shape);
}

// Does not touch the page, which was handed in at creation and is not this filter's to destroy.
// The memory context is read through f before f itself is freed.
int32_t tDestroy(IMG_Filter f) {
    IMG_CommandFilter_DestroyNext(f);
    IMG_Memory_Free(memoryOf(f), f);
    return 0;
}
// Serves flush, showPage and endPage alike: calls are carried out as they come, so nothing is held
// back that would have to be put out later.
int32_t tNothing(IMG_Filter) { return 0; }
int32_t tSetColorParameter(IMG_Filter f, CST_ColorObject* p) { return IMG_Page_SetColorParameter(pageOf(f), p); }

// Shape creators take owned buffers; a failed creation must still release them.
int32_t tDrawLine(IMG_Filter f, uint16_t count, IMG_Point* points) {
    IMG_GeometricShape* shape = IMG_PolylineShape_Create(f->context, count, points);
    // Freed before draw is reached, which then only turns the null shape into -1. With a shape
    // made, the points belong to it and must not be freed here.
    if (shape == nullptr) IMG_Memory_Free(memoryOf(f), points);
    return draw(f, shape);
}
int32_t tDrawScanline(IMG_Filter f, uint16_t count, IMG_Point* points, uint16_t* widths) {
    IMG_GeometricShape* shape = IMG_ScanlineShape_Create(f->context, count, points, widths);
    // The shape takes both buffers or neither, so both are freed together.
    if (shape == nullptr) {
        IMG_Memory_Free(memoryOf(f), points);
        IMG_Memory_Free(memoryOf(f), widths);
    }
    return draw(f, shape);
}
// The corners come by value, so unlike the line slots there is no buffer to release on failure.
int32_t tDrawRectangle(IMG_Filter f, IMG_Point c0, IMG_Point c1, uint8_t inclusive) {
    return draw(f, IMG_RectangleShape_Create(f->context, c0, c1, inclusive));
}
int32_t tDrawRectangleSet(IMG_Filter f, uint16_t n, uint16_t groups, float topY, uint16_t* rows, uint16_t* perRow,
                          float* heights, float* xs, float* widths, uint8_t owns) {
    IMG_GeometricShape* shape =
        IMG_RectangleSetShape_Create(f->context, n, groups, topY, rows, perRow, heights, xs, widths, owns);
    // The owns flag decides: with 0 the five arrays remain the caller's and must be left alone
    // even though the shape failed.
    if (shape == nullptr && owns) {
        // The casts give the pointers one common type, without which the braced list could not be
        // looped over.
        for (void* a : {static_cast<void*>(rows), static_cast<void*>(perRow), static_cast<void*>(heights),
                        static_cast<void*>(xs), static_cast<void*>(widths)})
            IMG_Memory_Free(memoryOf(f), a);
    }
    return draw(f, shape);
}
int32_t tDrawEllipse(IMG_Filter f, IMG_Point c, float rx, float ry, float s, float e, int32_t kind) {
    // The creator wants the radii before the centre, the reverse of the slot's order; the circle
    // creator is the same.
    return draw(f, IMG_EllipseShape_Create(f->context, rx, ry, c, s, e, kind));
}
int32_t tDrawCircle(IMG_Filter f, IMG_Point c, float r, float s, float e, int32_t kind) {
    return draw(f, IMG_CircleShape_Create(f->context, r, c, s, e, kind));
}
int32_t tDrawBezier(IMG_Filter f, IMG_Point start, IMG_Point* points, uint16_t segments) {
    // Here start is this call's own parameter, so its address is good only until the function
    // returns. The points, in contrast, are a buffer that the shape takes over.
    IMG_GeometricShape* shape = IMG_BezierShape_Create(f->context, segments, &start, points);
    if (shape == nullptr) IMG_Memory_Free(memoryOf(f), points);
    return draw(f, shape);
}
int32_t tDrawRoundRectangle(IMG_Filter f, IMG_Point c0, IMG_Point c1, float rx, float ry) {
    return draw(f, IMG_RoundRectShape_Create(f->context, c0, c1, rx, ry));
}

// Asks the page's current graphics context at the moment of drawing, so the answer follows the
// modes set on the page so far.
bool pageCopies(IMG_Filter f) { return IMG_GraphicsContext_IsCopy(&pageOf(f)->graphicsContext); }

int32_t tDrawImageMask(IMG_Filter f, IMG_ImageMaskRecord* record, const uint8_t* data) {
    // When the page is not simply copying, the thin, smoothing and quality settings are switched
    // off before the shape is made from the record. The change is made in the caller's record,
    // which keeps the cleared values after the call.
    if (!pageCopies(f)) {
        record->keepThin = 0;
        record->smoothFlagA = 0;
        record->smoothFlagB = 0;
        record->qualityLow = 0;
        record->qualityHigh = 0;
    }
    // Cleared in every case, copying or not, unlike the fields above.
    record->samplingMode = 0;
    IMG_BitmapShape* shape = IMG_ImageMaskShape_Create(f->context, record, data);
    return shape == nullptr ? -1 : IMG_Page_DrawBitmapShape(pageOf(f), shape);
}
int32_t tDrawImage(IMG_Filter f, IMG_ImageRecord* record, const uint8_t* mask, const uint8_t* palette,
                   const uint8_t* image, const char* path) {
    // Clears the thin and smoothing fields as for image masks, but leaves the rest of the record
    // as it came.
    if (!pageCopies(f)) {
        record->keepThin = 0;
        record->smoothFlagA = 0;
        record->smoothFlagB = 0;
    }
    IMG_BitmapShape* shape = IMG_ImageShape_Create(f->context, record, mask, palette, image, path);
    return shape == nullptr ? -1 : IMG_Page_DrawBitmapShape(pageOf(f), shape);
}
// A glyph becomes a bitmap shape and is painted the same way as an image, whereas the code and
// data font calls below leave the whole work to the page.
int32_t tDrawFont(IMG_Filter f, IMG_Point position, const uint8_t* glyph) {
    IMG_BitmapShape* shape = IMG_GlyphShape_Create(f->context, position, glyph);
    return shape == nullptr ? -1 : IMG_Page_DrawBitmapShape(pageOf(f), shape);
}
int32_t tSetLogFont(IMG_Filter f, IMG_FontRecord* font) { return IMG_Page_SetLogFont(pageOf(f), font); }
// Text goes to the page without a shape being built here, so the page's status is returned as it
// is.
int32_t tDrawCodeFont(IMG_Filter f, double pos[2], const IMG_TextString* s, uint32_t flags, const double rect[4]) {
    return IMG_Page_DrawCodeFont(pageOf(f), pos, s, flags, rect);
}
int32_t tDrawDataFont(IMG_Filter f, double pos[2], const IMG_GlyphRef* g) {
    return IMG_Page_DrawDataFont(pageOf(f), pos, g);
}
int32_t tStartFontRegister(IMG_Filter f) { return IMG_Page_StartFontRegister(pageOf(f)); }
int32_t tEndFontRegister(IMG_Filter f) { return IMG_Page_EndFontRegister(pageOf(f)); }
int32_t tGetFontRegister(IMG_Filter f, RND_FontRegisterRecord** first, int32_t* count) {
    return IMG_Page_GetFontRegister(pageOf(f), first, count);
}
// These path calls build up the page's current path one after the other; nothing is painted until
// tDrawPath.
int32_t tInitPath(IMG_Filter f) { return IMG_Page_InitPath(pageOf(f)); }
int32_t tMovePoint(IMG_Filter f, IMG_Point p) { return IMG_Page_MovePoint(pageOf(f), p); }
int32_t tAddRectanglePath(IMG_Filter f, IMG_Point p) { return IMG_Page_AddRectanglePath(pageOf(f), p); }
// The points are only lent for the call, as the const shows, so there is no buffer to free here
// whatever the page returns.
int32_t tAddLinePath(IMG_Filter f, const IMG_Point* points, uint16_t count) {
    return IMG_Page_AddLinePath(pageOf(f), points, count);
}
int32_t tAddEllipsePath(IMG_Filter f, IMG_Point c, float rx, float ry, float s, float e, int32_t kind) {
    // The same creator as for drawing an ellipse; only the helper around it decides between
    // painting and extending the path.
    return addToPath(f, IMG_EllipseShape_Create(f->context, rx, ry, c, s, e, kind));
}
int32_t tAddCirclePath(IMG_Filter f, IMG_Point c, float r, float s, float e, int32_t kind) {
    return addToPath(f, IMG_CircleShape_Create(f->context, r, c, s, e, kind));
}
// What the bezier shape would add, without making one for each call.
int32_t tAddBezierPath(IMG_Filter f, const IMG_Point* points, uint16_t segments) {
    // The page counts points while the slot counts segments of three points each, so 2 segments
    // become 6 points. A null pointer is refused only when there are segments to read; with none,
    // the call goes on with a count of 0.
    return segments > 0 && points == nullptr ? -1 : IMG_Page_AddBezierPath(pageOf(f), points, 3u * segments);
}
int32_t tAddRoundRectanglePath(IMG_Filter f, IMG_Point c0, IMG_Point c1, float rx, float ry) {
    return addToPath(f, IMG_RoundRectShape_Create(f->context, c0, c1, rx, ry));
}
int32_t tClosePath(IMG_Filter f) { return IMG_Page_ClosePath(pageOf(f)); }
// Paints the path gathered by the calls above, using the attributes the page has at this moment.
int32_t tDrawPath(IMG_Filter f) { return IMG_Page_PaintPath(pageOf(f)); }
int32_t tInitClip(IMG_Filter f) { return IMG_Page_InitClip(pageOf(f)); }
// The clip calls keep no state in this filter: saving, restoring and nesting are all left to the
// page.
int32_t tSetRectangleClip(IMG_Filter f, uint32_t mode, IMG_Point c0, IMG_Point c1) {
    return IMG_Page_SetRectangleClip(pageOf(f), mode, c0, c1);
}
int32_t tSetClipRegion(IMG_Filter f, uint32_t mode, uint16_t count, const float* values) {
    return IMG_Page_SetClipRegion(pageOf(f), mode, count, values);
}
int32_t tClipPath(IMG_Filter f, uint32_t mode) { return IMG_Page_ClipPath(pageOf(f), mode); }
int32_t tOffsetClip(IMG_Filter f, float dx, float dy) { return IMG_Page_OffsetClip(pageOf(f), dx, dy); }
int32_t tSaveClip(IMG_Filter f) { return IMG_Page_SaveClip(pageOf(f)); }
int32_t tRestoreClip(IMG_Filter f) { return IMG_Page_RestoreClip(pageOf(f)); }
int32_t tStartClip(IMG_Filter f) { return IMG_Page_StartClip(pageOf(f)); }
int32_t tEndClip(IMG_Filter f) { return IMG_Page_EndClip(pageOf(f)); }
// The target and the colour space are passed on unchecked, so the page is the one to judge their
// values.
int32_t tSetSolidColor(IMG_Filter f, uint32_t target, int32_t space, const uint8_t colour[3]) {
    return IMG_Page_SetSolidColor(pageOf(f), target, space, colour);
}
// The pattern setters hand over the record and its data without freeing either, also when the page
// reports a failure.
int32_t tSetHatchPattern(IMG_Filter f, uint32_t target, IMG_HatchRecord* r) {
    return IMG_Page_SetHatchPattern(pageOf(f), target, r);
}
int32_t tSetMaskPattern(IMG_Filter f, uint32_t target, IMG_MaskPatternRecord* r, const uint8_t* d) {
    return IMG_Page_SetMaskPattern(pageOf(f), target, r, d);
}
int32_t tSetRasterPattern(IMG_Filter f, uint32_t target, IMG_RasterPatternRecord* r, const uint8_t* d) {
    return IMG_Page_SetRasterPattern(pageOf(f), target, r, d);
}
// The attribute setters from here on forward single values; an attribute must be set before the
// drawing call it is meant for, since the page carries out each call in turn.
int32_t tSetDrawMode(IMG_Filter f, uint32_t v) { return IMG_Page_SetDrawMode(pageOf(f), v); }
int32_t tSetRopMode(IMG_Filter f, uint32_t kind, uint32_t code) { return IMG_Page_SetRopMode(pageOf(f), kind, code); }
int32_t tSetFillRule(IMG_Filter f, uint32_t v) { return IMG_Page_SetFillRule(pageOf(f), v); }
int32_t tSetStrokeWidth(IMG_Filter f, float v) { return IMG_Page_SetStrokeWidth(pageOf(f), v); }
int32_t tSetCapStyle(IMG_Filter f, uint32_t v) { return IMG_Page_SetCapStyle(pageOf(f), v); }
int32_t tSetJoinStyle(IMG_Filter f, uint32_t v) { return IMG_Page_SetJoinStyle(pageOf(f), v); }
int32_t tSetMiterLimit(IMG_Filter f, float v) { return IMG_Page_SetMiterLimit(pageOf(f), v); }
int32_t tSetLineStyle(IMG_Filter f, uint32_t style, float unit, uint16_t count, float* dashes) {
    return IMG_Page_SetLineStyle(pageOf(f), style, unit, count, dashes);
}
int32_t tSetGraphicMode(IMG_Filter f, uint8_t fill, uint8_t line) { return IMG_Page_SetGraphicMode(pageOf(f), fill, line); }
int32_t tAdjustStroke(IMG_Filter f, uint8_t flag) { return IMG_Page_AdjustStroke(pageOf(f), flag); }
int32_t tSetMatrix(IMG_Filter f, const IMG_Matrix* m) { return IMG_Page_SetMatrix(pageOf(f), m); }
int32_t tStartFixedTag(IMG_Filter f, uint32_t tag) { return IMG_Page_StartFixedTag(pageOf(f), tag); }
int32_t tEndFixedTag(IMG_Filter f) { return IMG_Page_EndFixedTag(pageOf(f)); }

}  // namespace

IMG_CommandFilter* IMG_CommandFilterTerminator_Create(IMG_Context* context, IMG_Page* page, int32_t pageCount) {
    auto* t = static_cast<IMG_CommandFilterTerminator*>(
        IMG_Memory_Alloc(context->memory, sizeof(IMG_CommandFilterTerminator)));
    // Nothing else has been made at this point, so there is nothing to undo, and the page stays
    // with the caller.
    if (t == nullptr) {
        IMG_Log(context, "Cannot allocate object %s file = %s line = %d\n", "IMG_CommandFilterTerminator", kUnit,
                __LINE__);
        return nullptr;
    }
    IMG_CommandFilter* f = &t->front;
    // The null next filter is what makes this the end of the chain; no operation here may forward
    // to f->next.
    IMG_CommandFilter_Init(f, context, pageCount, nullptr);
    // Set by hand because nothing here clears the block; a field added to the struct needs its
    // starting value here too.
    t->page = page;
    // Each slot must get the function of the same operation: several share one signature, such as
    // the cap and join setters, so the compiler would not notice a swap.
    f->destroy = tDestroy;
    f->flush = tNothing;
    f->showPage = tNothing;
    f->endPage = tNothing;
    f->setColorParameter = tSetColorParameter;
    f->drawLine = tDrawLine;
    f->drawScanline = tDrawScanline;
    f->drawRectangle = tDrawRectangle;
    f->drawRectangleSet = tDrawRectangleSet;
    f->drawEllipse = tDrawEllipse;
    f->drawCircle = tDrawCircle;
    f->drawBezier = tDrawBezier;
    f->drawRoundRectangle = tDrawRoundRectangle;
    f->drawImageMask = tDrawImageMask;
    f->drawImage = tDrawImage;
    f->drawFont = tDrawFont;
    f->setLogFont = tSetLogFont;
    f->drawCodeFont = tDrawCodeFont;
    f->drawDataFont = tDrawDataFont;
    f->startFontRegister = tStartFontRegister;
    f->endFontRegister = tEndFontRegister;
    f->getFontRegister = tGetFontRegister;
    f->initPath = tInitPath;
    f->movePoint = tMovePoint;
    f->addRectanglePath = tAddRectanglePath;
    f->addLinePath = tAddLinePath;
    f->addEllipsePath = tAddEllipsePath;
    f->addCirclePath = tAddCirclePath;
    f->addBezierPath = tAddBezierPath;
    f->addRoundRectanglePath = tAddRoundRectanglePath;
    f->closePath = tClosePath;
    f->drawPath = tDrawPath;
    f->initClip = tInitClip;
    f->setRectangleClip = tSetRectangleClip;
    f->setClipRegion = tSetClipRegion;
    f->clipPath = tClipPath;
    f->offsetClip = tOffsetClip;
    f->saveClip = tSaveClip;
    f->restoreClip = tRestoreClip;
    f->startClip = tStartClip;
    f->endClip = tEndClip;
    f->setSolidColor = tSetSolidColor;
    f->setHatchPattern = tSetHatchPattern;
    f->setMaskPattern = tSetMaskPattern;
    f->setRasterPattern = tSetRasterPattern;
    f->setDrawMode = tSetDrawMode;
    f->setRopMode = tSetRopMode;
    f->setFillRule = tSetFillRule;
    f->setStrokeWidth = tSetStrokeWidth;
    f->setCapStyle = tSetCapStyle;
    f->setJoinStyle = tSetJoinStyle;
    f->setMiterLimit = tSetMiterLimit;
    f->setLineStyle = tSetLineStyle;
    f->setGraphicMode = tSetGraphicMode;
    f->adjustStroke = tAdjustStroke;
    f->setMatrix = tSetMatrix;
    f->startFixedTag = tStartFixedTag;
    f->endFixedTag = tEndFixedTag;
    // Points at the start of the allocated block, which is what tDestroy later frees.
    return f;
}
