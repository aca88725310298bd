// Page object: graphics state, brushes, current path, clips and text.
#include "render/imager/IMG_Page.h"

#include <cmath>
#include <cstring>

#include "render/imager/IMG_BitmapShape.h"
#include "render/imager/IMG_Brush.h"
#include "render/imager/IMG_CurvedShape.h"
#include "render/imager/IMG_GeometricShape.h"
#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_PageManagerInterface.h"
#include "render/imager/IMG_Path.h"
#include "render/imager/IMG_TagFilter2Bit.h"
#include "render/renderer/IMG_PathBuffer.h"

namespace {

constexpr const char* kUnit = "IMG_Page";

// A failed step: its text to the log, then -1.
int32_t failed(IMG_Page* page, const char* text, int line) {
    // Returns -1 so that a caller can log and set its result in one expression.
    IMG_Log(page->context, "%s failed\n file = %s\n line = %d\n", text, kUnit, line);
    return -1;
}
// Evaluates the condition once, which matters because the conditions are calls with side effects.
// The logged text is the condition's source, and the line is that of the use, since the macro
// expands there.
#define PAGE_CHECK(page, cond) ((cond) ? 0 : failed((page), #cond, __LINE__))

#define GET_DL(page) IMG_Page_Interface(page)

IMG_MemoryContext* memory(IMG_Page* page) { return page->context->memory; }

// Returns the slot itself, not its value, so that prepareBrush can store a new brush through it.
// Anything other than IMG_DRAW_FILL means the stroke slot; startAttribute filters other values out
// beforehand.
IMG_Brush*& brushSlot(IMG_Page* page, int32_t which) {
    return which == IMG_DRAW_FILL ? page->currentFillBrush : page->currentStrokeBrush;
}

// Default brush on first use, realised at once, then selected.
int32_t prepareBrush(IMG_Page* page, int32_t which) {
    IMG_Brush*& slot = brushSlot(page, which);
    if (slot == nullptr) {
        static constexpr uint8_t kBlack[3] = {0, 0, 0};
        IMG_Brush* brush = IMG_SolidBrush_Create(page->context, 0, kBlack);
        if (brush == nullptr) return -1;
        slot = brush;
        IMG_Matrix matrix;
        // The default brush takes the matrix in force at the first paint. A brush already in the
        // slot skips this block, so a later matrix change does not realise it again.
        if (getBrushMatrix(page, &matrix) != 0 || brush->realize(brush, &matrix) != 0) return -1;
    }
    // Selection happens at every paint, not when the brush is installed, because fill and stroke
    // may use different brushes in turn.
    return slot->select(slot, GET_DL(page));
}

void initGraphicsContext(IMG_GraphicsContext* gc) {
    // Zeroing gives fill rule 0 and no dash list; the fields set below are those whose starting
    // value is not zero, plus ropKind. A new page thus strokes only (drawMode 1) and starts with
    // an operation that IMG_GraphicsContext_IsCopy accepts.
    std::memset(gc, 0, sizeof *gc);
    gc->drawMode = 1;
    gc->ropKind = 0;
    gc->ropCode = 13;
    gc->ctm = IMG_Matrix{1, 0, 0, 1, 0, 0};
}

// Colour after colour (a shape each) replaces one solid brush by another:
// the first replaced one is kept and set up anew for the next instead of a
// heap call and its free.
int32_t retireBrush(IMG_Page* page, IMG_Brush* brush) {
    // There is one spare slot, and only solid brushes go in because IMG_Page_SetSolidColor is its
    // only taker. When two different solid brushes are replaced at once, the fill brush is kept
    // and the stroke brush is destroyed.
    if (page->spareBrush == nullptr && brush->kind == IMG_BRUSH_SOLID) {
        page->spareBrush = brush;
        return 0;
    }
    return brush->destroy(brush);
}

// Replaces the brushes of `target` by `brush` and realises it; the new brush is destroyed on failure.
int32_t installBrush(IMG_Page* page, uint32_t target, IMG_Brush* brush) {
    // Callers pass the result of a create call straight in, so null means that creation failed;
    // the current brushes stay in place.
    if (brush == nullptr) return -1;
    IMG_Brush*& fill = page->currentFillBrush;
    IMG_Brush*& stroke = page->currentStrokeBrush;
    int32_t result = 0;
    IMG_Brush* const oldFill = fill;
    IMG_Brush* const oldStroke = stroke;
    if (target > IMG_TARGET_BOTH) result = failed(page, "IMG_FALSE", __LINE__);
    // Fill and stroke may share one brush. Replacing only the fill of a shared brush must not
    // retire it, since the stroke still points to it; with IMG_TARGET_BOTH it is retired here, and
    // the stroke block below skips it because both old pointers are equal.
    if (result == 0 && target != IMG_TARGET_STROKE && oldFill != nullptr &&
        (oldFill != oldStroke || target == IMG_TARGET_BOTH)) {
        // The slot is cleared before the brush is retired, so it never points to a destroyed or
        // spare brush, even if the destroy call fails.
        fill = nullptr;
        if (target == IMG_TARGET_BOTH) stroke = nullptr;
        if (retireBrush(page, oldFill) != 0)
            result = failed(page, "page->currentFillBrush->destroy(page->currentFillBrush) == 0", __LINE__);
    }
    if (result == 0 && target != IMG_TARGET_FILL && oldStroke != nullptr && oldStroke != oldFill) {
        stroke = nullptr;
        if (retireBrush(page, oldStroke) != 0)
            result = failed(page, "page->currentStrokeBrush->destroy(page->currentStrokeBrush) == 0", __LINE__);
    }
    // This function owns the new brush from the start, so it is destroyed here too. A slot already
    // cleared stays null, and the next paint fills it with the default brush.
    if (result != 0) {
        brush->destroy(brush);
        return -1;
    }
    if (target == IMG_TARGET_FILL || target == IMG_TARGET_BOTH) fill = brush;
    if (target == IMG_TARGET_STROKE || target == IMG_TARGET_BOTH) stroke = brush;
    // A solid brush has no pattern to place: its realisation reads no matrix,
    // and colour after colour need not build one (the job's pattern mode is
    // checked when it starts, so the build could not fail either).
    IMG_Matrix matrix = {1, 0, 0, 1, 0, 0};
    if (brush->kind != IMG_BRUSH_SOLID && getBrushMatrix(page, &matrix) != 0)
        result = failed(page, "getBrushMatrix(page, &matrix) == 0", __LINE__);
    else if (brush->realize(brush, &matrix) != 0) result = failed(page, "brush->realize(brush, &matrix) == 0", __LINE__);
    // By now the old brushes are gone, so the slots cannot be rolled back. They are emptied
    // instead, and the next paint creates the default brush.
    if (result != 0) {
        if (fill == brush) fill = nullptr;
        if (stroke == brush) stroke = nullptr;
        brush->destroy(brush);
    }
    return result;
}

// Identities 1..65535, never 0.
uint16_t nextPatternId(IMG_Page* page) {
    // The page starts zeroed, so the first identity is 1; after 65535 the count goes back to 1.
    // Identities can therefore repeat on a page that sets very many patterns.
    page->patternId = static_cast<uint16_t>(page->patternId == 0xFFFF ? 1 : page->patternId + 1);
    return page->patternId;
}

// The text calls of the page manager interface take doubles in the order a, b, c, d, tx, ty.
void widen(const IMG_Matrix* m, double out[6]) {
    out[0] = m->a;
    out[1] = m->b;
    out[2] = m->c;
    out[3] = m->d;
    out[4] = m->tx;
    out[5] = m->ty;
}

float signOf(float v) {
    // Entries close to zero count as zero, so that rounding noise in a rotated matrix does not
    // become a full 1 or -1.
    if (std::fabs(v) < IMG_MATRIX_ZERO) return 0.0f;
    return v > 0 ? 1.0f : -1.0f;
}

// Clip from a drawer, with the outer rule and the mode's raster operation.
template <typename Drawer>
int32_t drawClip(IMG_Page* page, uint32_t mode, Drawer drawer) {
    IMG_GraphicsContext& gc = page->graphicsContext;
    // Runs the drawer between startClip and endClip, so what it paints forms the clip. The drawers
    // fill without startAttribute, which means that no brush is prepared and no brush tag is set
    // for them.
    IMG_TagFilter_Disable(page->tagFilter);
    const uint32_t savedRule = gc.fillRule;
    gc.fillRule = 0;
    gc.clipDrawing = 1;
    const uint32_t savedKind = gc.ropKind, savedCode = gc.ropCode;
    // Modes 1 and 2 keep the page's raster operation and draw with clipDrawing set. The other
    // modes draw with clipDrawing 0 and an operation of their own: mode 4 on a page set to 1/204
    // draws with 0/15 and then gets 1/204 back. Only the context fields change; setRop is not
    // called.
    const bool ropMode = mode != 1 && mode != 2;
    if (ropMode) {
        gc.ropKind = 0;
        gc.ropCode = mode == 3 ? 3 : mode == 4 ? 15 : mode == 5 ? 7 : 13;
        gc.clipDrawing = 0;
    }
    IMG_PageManagerInterface* pmif = GET_DL(page);
    if (pmif->startClip(pmif, static_cast<int32_t>(mode), 1) != 0) return -1;
    if (drawer() != 0) return -1;
    if (pmif->endClip(pmif) != 0) return -1;
    gc.fillRule = savedRule;
    gc.clipDrawing = 0;
    if (ropMode) {
        gc.ropKind = savedKind;
        gc.ropCode = savedCode;
    }
    return 0;
}

int32_t fillRectangle(IMG_Page* page, IMG_Point c0, IMG_Point c1) {
    IMG_GeometricShape* shape = IMG_RectangleShape_Create(page->context, c0, c1, 1);
    if (shape == nullptr) return -1;
    const int32_t r = shape->fill(shape, GET_DL(page), page->tagFilter, &page->graphicsContext);
    // The shape is destroyed whether or not the fill worked, and either failure makes the result
    // -1.
    const int32_t d = shape->destroy(shape);
    return r != 0 || d != 0 ? -1 : 0;
}

}  // namespace

bool IMG_GraphicsContext_IsCopy(const IMG_GraphicsContext* gc) {
    // A code means something only together with its kind: 13 under kind 1 is not a copy, nor is
    // 204 under kind 0.
    return (gc->ropKind == 0 && gc->ropCode == 13) || (gc->ropKind == 1 && gc->ropCode == 204);
}

namespace {

// Ends the current path. A page paints one path after another (a glyph
// outline, a shape): the first ended one is kept emptied, down to one chunk,
// so the next InitPath reuses it instead of three heap calls and their frees.
int32_t retirePath(IMG_Page* page) {
    // The caller makes sure that there is a current path. The page lets go of it first, so that it
    // is never both current and spare, or current and destroyed. A path that cannot be emptied, or
    // that finds the spare slot taken, is destroyed instead.
    IMG_Path* path = page->currentPath;
    page->currentPath = nullptr;
    if (page->sparePath == nullptr && IMG_Path_Reset(path) == 0 && IMG_PathBuffer_KeepFirstChunk(path->buffer) == 0) {
        page->sparePath = path;
        return 0;
    }
    return IMG_Path_Destroy(path);
}

}  // namespace

// The last two arguments are ignored. The page comes from the heap that is current now, so that
// heap must be current again when IMG_Page_Destroy frees it.
IMG_Page* IMG_Page_Create(IMG_Context* context, IMG_Job* job, int32_t, int32_t) {
    if (context == nullptr || job == nullptr) return nullptr;
    auto* page = static_cast<IMG_Page*>(IMG_Memory_Alloc(context->memory, sizeof(IMG_Page)));
    if (page == nullptr) {
        IMG_Log(context, "Cannot allocate object %s file = %s line = %d\n", kUnit, kUnit, __LINE__);
        return nullptr;
    }
    // The null pointers left by this are what IMG_Page_Destroy, prepareBrush and IMG_Page_InitPath
    // test to see what exists.
    std::memset(page, 0, sizeof *page);
    page->context = context;
    page->job = job;
    page->tagFilter = IMG_TagFilter2Bit_Create(context, job->pmInterface);
    if (page->tagFilter == nullptr) {
        IMG_Memory_Free(context->memory, page);
        return nullptr;
    }
    initGraphicsContext(&page->graphicsContext);
    return page;
}

int32_t IMG_Page_Destroy(IMG_Page* page) {
    if (page == nullptr) return -1;
    // Each member is set to null once it is released, so a call that stopped at a failing step can
    // be repeated without releasing the earlier members again. The page itself goes last, because
    // its context is needed for the frees.
    IMG_Brush* fill = page->currentFillBrush;
    IMG_Brush* stroke = page->currentStrokeBrush;
    if (fill != nullptr) {
        if (fill->destroy(fill) != 0) return -1;
        page->currentFillBrush = nullptr;
    }
    // Compared with the local copy because the fill slot is already null here; testing the slot
    // would destroy a shared brush twice.
    if (stroke != nullptr && stroke != fill) {
        if (stroke->destroy(stroke) != 0) return -1;
    }
    page->currentStrokeBrush = nullptr;
    if (page->spareBrush != nullptr) {
        if (page->spareBrush->destroy(page->spareBrush) != 0) return -1;
        page->spareBrush = nullptr;
    }
    if (page->currentPath != nullptr) {
        if (IMG_Path_Destroy(page->currentPath) != 0) return -1;
        page->currentPath = nullptr;
    }
    if (page->sparePath != nullptr) {
        if (IMG_Path_Destroy(page->sparePath) != 0) return -1;
        page->sparePath = nullptr;
    }
    if (page->graphicsContext.dashes != nullptr) {
        IMG_Memory_Free(memory(page), page->graphicsContext.dashes);
        page->graphicsContext.dashes = nullptr;
    }
    if (page->tagFilter != nullptr) {
        if (page->tagFilter->destroy(page->tagFilter) != 0) return -1;
        page->tagFilter = nullptr;
    }
    IMG_Memory_Free(memory(page), page);
    return 0;
}

IMG_PageManagerInterface* IMG_Page_Interface(IMG_Page* page) { return page->job->pmInterface; }

int32_t IMG_Page_ShowPage(IMG_Page*) { return 0; }
int32_t IMG_Page_EndPage(IMG_Page*) { return 0; }

int32_t IMG_Page_SetColorParameter(IMG_Page* page, CST_ColorObject* parameter) {
    // Keeps the pointer, not a copy, and IMG_Page_Destroy does not release it: the object stays
    // the caller's and has to outlive its use by the page.
    page->colorParameter = parameter;
    return 0;
}

int32_t startAttribute(IMG_Page* page, int32_t which) {
    if (which != IMG_DRAW_FILL && which != IMG_DRAW_STROKE) return failed(page, "IMG_FALSE", __LINE__);
    if (prepareBrush(page, which) != 0) return -1;
    // The tag state is reset before the kind of the brush just selected is set as the tag. Text
    // drawing calls prepareBrush directly and so leaves the tag filter alone.
    IMG_TagFilter_Reset(page->tagFilter);
    IMG_TagFilter_SetBrushTag(page->tagFilter, brushSlot(page, which)->kind);
    return 0;
}

int32_t getBrushMatrix(IMG_Page* page, IMG_Matrix* out) {
    const IMG_Job* job = page->job;
    float sx = 1.0f, sy = 1.0f;
    // Scales from pattern to output resolution: 1200 over 600 gives 2. A pattern resolution of 0
    // means no scaling and also avoids the division by zero.
    if (job->patternResolution != 0) {
        sx = static_cast<float>(job->outputResolutionX) / static_cast<float>(job->patternResolution);
        sy = static_cast<float>(job->outputResolutionY) / static_cast<float>(job->patternResolution);
    }
    const IMG_Matrix scale = {sx, 0, 0, sy, 0, 0};
    const IMG_Matrix& ctm = page->graphicsContext.ctm;
    IMG_Matrix mode;
    // Mode 0 ignores the page matrix, mode 1 takes its linear part, and mode 2 takes only the
    // signs, which keeps quarter turns and mirroring but not size. A matrix of 0, -4.2, 4.2, 0
    // becomes 0, -1, 1, 0 in mode 2, and with a scale of 2 the result is 0, -2, 2, 0. Translation
    // is dropped in all three modes.
    switch (job->patternMode) {
        case 0: mode = IMG_Matrix{1, 0, 0, 1, 0, 0}; break;
        case 1: mode = IMG_Matrix{ctm.a, ctm.b, ctm.c, ctm.d, 0, 0}; break;
        case 2: mode = IMG_Matrix{signOf(ctm.a), signOf(ctm.b), signOf(ctm.c), signOf(ctm.d), 0, 0}; break;
        default: return -1;
    }
    IMG_Matrix m;
    // Each entry is then rounded to a whole number, halves away from zero, so 600 over 400 gives a
    // scale of 2 and not 1.5.
    IMG_Matrix_Multiply(&scale, &mode, &m);
    *out = IMG_Matrix{std::round(m.a), std::round(m.b), std::round(m.c), std::round(m.d), 0, 0};
    return 0;
}

int32_t IMG_Page_DrawGeometricShape(IMG_Page* page, IMG_GeometricShape* shape) {
    // Draw mode 0 fills, 1 strokes and 2 does both, with the stroke last so that it lies over the
    // fill. A failed step skips the rest but does not return, because the shape still has to be
    // destroyed.
    const uint32_t mode = page->graphicsContext.drawMode;
    int32_t result = 0;
    if (mode > 2) result = failed(page, "IMG_FALSE", __LINE__);
    if (result == 0 && (mode == 0 || mode == 2)) {
        result = PAGE_CHECK(page, startAttribute(page, IMG_DRAW_FILL) == 0);
        if (result == 0)
            result = PAGE_CHECK(page, shape->fill(shape, GET_DL(page), page->tagFilter, &page->graphicsContext) == 0);
    }
    if (result == 0 && (mode == 1 || mode == 2)) {
        result = PAGE_CHECK(page, startAttribute(page, IMG_DRAW_STROKE) == 0);
        if (result == 0)
            result = PAGE_CHECK(page, shape->stroke(shape, GET_DL(page), page->tagFilter, &page->graphicsContext) == 0);
    }
    // The page takes over the shape with the call, so the caller must not use it afterwards,
    // whatever the result.
    if (shape->destroy(shape) != 0) return -1;
    return result;
}

int32_t IMG_Page_DrawBitmapShape(IMG_Page* page, IMG_BitmapShape* shape) {
    // A bitmap is painted with the fill brush whatever the draw mode is. As with geometric shapes,
    // the shape is consumed even on failure.
    int32_t result = PAGE_CHECK(page, startAttribute(page, IMG_DRAW_FILL) == 0);
    if (result == 0)
        result = PAGE_CHECK(page, shape->draw(shape, GET_DL(page), page->tagFilter, &page->graphicsContext.ctm) == 0);
    if (shape->destroy(shape) != 0) return -1;
    return result;
}

int32_t IMG_Page_SetLogFont(IMG_Page* page, IMG_FontRecord* font) {
    double matrix[6];
    // The font gets the page matrix as it is at this call.
    widen(&page->graphicsContext.ctm, matrix);
    IMG_PageManagerInterface* pmif = GET_DL(page);
    return pmif->setFont(pmif, font, matrix);
}

int32_t IMG_Page_DrawCodeFont(IMG_Page* page, double position[2], const IMG_TextString* string, uint32_t flags,
                              const double rectangle[4]) {
    IMG_PageManagerInterface* pmif = GET_DL(page);
    if (prepareBrush(page, IMG_DRAW_FILL) != 0) return -1;
    if (pmif->beginTextObject(pmif, 2) != 0) return -1;
    // With this alignment the text continues from the current point, which overwrites the caller's
    // position. Without a path, or without a point in it, the caller's position is used.
    if ((string->alignment & IMG_ALIGN_MOVE_MASK) == IMG_ALIGN_MOVE) {
        IMG_Point current;
        if (page->currentPath != nullptr && IMG_Path_GetPoint(page->currentPath, &current, 0) == 0) {
            position[0] = current.x;
            position[1] = current.y;
        }
        if (pmif->drawString(pmif, position, string, flags, rectangle) != 0) return -1;
        // The position is read back after drawString, so what that call leaves in it becomes the
        // new current point. IMG_Page_MovePoint starts a path if there is none.
        const IMG_Point next = {static_cast<float>(position[0]), static_cast<float>(position[1])};
        if (IMG_Page_MovePoint(page, next) != 0) return -1;
    } else if (pmif->drawString(pmif, position, string, flags, rectangle) != 0) {
        return -1;
    }
    return pmif->endTextObject(pmif);
}

int32_t IMG_Page_DrawDataFont(IMG_Page* page, double position[2], const IMG_GlyphRef* glyph) {
    IMG_PageManagerInterface* pmif = GET_DL(page);
    if (prepareBrush(page, IMG_DRAW_FILL) != 0) return -1;
    if (pmif->beginTextObject(pmif, 2) != 0) return -1;
    double matrix[6];
    widen(&page->graphicsContext.ctm, matrix);
    // Unlike drawing a string, this neither reads nor moves the current point.
    if (pmif->drawGlyphData(pmif, position, glyph, matrix) != 0) return -1;
    return pmif->endTextObject(pmif);
}

int32_t IMG_Page_StartFontRegister(IMG_Page* page) {
    IMG_PageManagerInterface* pmif = GET_DL(page);
    return pmif->startFontRegister(pmif);
}
int32_t IMG_Page_EndFontRegister(IMG_Page* page) {
    IMG_PageManagerInterface* pmif = GET_DL(page);
    return pmif->endFontRegister(pmif);
}
int32_t IMG_Page_GetFontRegister(IMG_Page* page, RND_FontRegisterRecord** first, int32_t* count) {
    IMG_PageManagerInterface* pmif = GET_DL(page);
    return pmif->getFontRegister(pmif, first, count);
}

int32_t IMG_Page_InitPath(IMG_Page* page) {
    // An unpainted path is dropped here, not an error. Retiring it normally puts it into the spare
    // slot, from which the next block takes it back emptied, so one path object serves the whole
    // page.
    if (page->currentPath != nullptr) {
        if (retirePath(page) != 0) return -1;
    }
    if (page->sparePath != nullptr) {
        // The spare is as a new path would be: empty, one chunk, the page's context.
        page->currentPath = page->sparePath;
        page->sparePath = nullptr;
        page->currentPath->context = page->context;
        page->currentPath->gc = &page->graphicsContext;
        return 0;
    }
    page->currentPath = IMG_Path_Create(page->context, &page->graphicsContext);
    return page->currentPath != nullptr ? 0 : -1;
}

int32_t IMG_Page_MovePoint(IMG_Page* page, IMG_Point point) {
    // Moving is the one path step that starts a path on demand; adding lines, curves or shapes
    // without one returns -1.
    if (page->currentPath == nullptr && IMG_Page_InitPath(page) != 0) return -1;
    return IMG_Path_MoveTo(page->currentPath, &point, 1, 1);
}

int32_t IMG_Page_AddRectanglePath(IMG_Page* page, IMG_Point corner) {
    if (page->currentPath == nullptr) return -1;
    IMG_Point start;
    if (IMG_Path_GetPoint(page->currentPath, &start, 0) != 0) return -1;
    // The current point is one corner and the argument the opposite one: from (10, 20) to (50, 80)
    // the points are (10, 20), (50, 20), (50, 80), (10, 80). The last edge back to the start is
    // not added here.
    const IMG_Point points[4] = {start, {corner.x, start.y}, corner, {start.x, corner.y}};
    return IMG_Path_LineTo(page->currentPath, points, 4, 1);
}

int32_t IMG_Page_AddLinePath(IMG_Page* page, const IMG_Point* points, uint16_t count) {
    if (page->currentPath == nullptr) return -1;
    return IMG_Path_LineTo(page->currentPath, points, count, 1);
}

int32_t IMG_Page_AddShapeToPath(IMG_Page* page, IMG_GeometricShape* shape) {
    // Stays -1 when there is no path to add to; the shape is destroyed in that case too.
    int32_t result = -1;
    if (page->currentPath != nullptr) result = shape->addToPath(shape, page->currentPath, &page->graphicsContext, 1);
    if (shape->destroy(shape) != 0) return -1;
    return result;
}

int32_t IMG_Page_AddBezierPath(IMG_Page* page, const IMG_Point* points, uint32_t count) {
    if (page->currentPath == nullptr) return -1;
    return IMG_BezierShape_AddPoints(page->currentPath, points, count, 1);
}

int32_t IMG_Page_ClosePath(IMG_Page* page) {
    // Closing without a path counts as done, so callers need not check for one.
    return page->currentPath == nullptr ? 0 : IMG_Path_Close(page->currentPath);
}

int32_t IMG_Page_PaintPath(IMG_Page* page) {
    // Painting nothing is logged but succeeds, so an empty path in the input does not stop the
    // page.
    if (page->currentPath == nullptr) {
        IMG_Log(page->context, "IMG_Page_PaintPath: No Current Path\n");
        return 0;
    }
    const uint32_t mode = page->graphicsContext.drawMode;
    // On this and the failures below the path stays current; only a completed paint retires it.
    if (mode > 2) return failed(page, "IMG_FALSE", __LINE__);
    if (mode == 0 || mode == 2) {
        if (PAGE_CHECK(page, startAttribute(page, IMG_DRAW_FILL) == 0) != 0) return -1;
        if (PAGE_CHECK(page, IMG_Path_Fill_NOTRANSFORM(page->currentPath, page->context, GET_DL(page), page->tagFilter,
                                                       &page->graphicsContext) == 0) != 0)
            return -1;
    }
    if (mode == 1 || mode == 2) {
        if (PAGE_CHECK(page, startAttribute(page, IMG_DRAW_STROKE) == 0) != 0) return -1;
        if (PAGE_CHECK(page, IMG_Path_Stroke(page->currentPath, page->context, GET_DL(page), page->tagFilter,
                                             &page->graphicsContext) == 0) != 0)
            return -1;
    }
    return retirePath(page);
}

int32_t IMG_Page_InitClip(IMG_Page* page) {
    IMG_PageManagerInterface* pmif = GET_DL(page);
    return pmif->initClip(pmif);
}

int32_t IMG_Page_SetRectangleClip(IMG_Page* page, uint32_t mode, IMG_Point c0, IMG_Point c1) {
    return drawClip(page, mode, [&] { return fillRectangle(page, c0, c1); });
}

int32_t IMG_Page_SetClipRegion(IMG_Page* page, uint32_t mode, uint16_t count, const float* values) {
    return drawClip(page, mode, [&] {
        // The count is of floats, four to a rectangle, and an incomplete last group is ignored:
        // with 10 values the loop runs for k = 0 and 4 and stops at 8. All rectangles are painted
        // within one startClip and endClip pair, so together they make a single clip.
        for (uint32_t k = 0; k + 4 <= count; k += 4) {
            if (fillRectangle(page, IMG_Point{values[k], values[k + 1]}, IMG_Point{values[k + 2], values[k + 3]}) != 0)
                return -1;
        }
        return 0;
    });
}

int32_t IMG_Page_ClipPath(IMG_Page* page, uint32_t mode) {
    if (page->currentPath == nullptr) {
        IMG_Log(page->context, "IMG_Page_ClipPath: No Current Path\n");
        return 0;
    }
    return drawClip(page, mode, [&] {
        if (IMG_Path_Fill_NOTRANSFORM(page->currentPath, page->context, GET_DL(page), page->tagFilter,
                                      &page->graphicsContext) != 0)
            return -1;
        // Clipping uses up the path just as painting does, so the next path has to be started
        // anew.
        return retirePath(page);
    });
}

int32_t IMG_Page_OffsetClip(IMG_Page* page, float dx, float dy) {
    const IMG_Point v = {dx, dy};
    IMG_Point device;
    // Transformed as a vector, so the matrix's translation has no part in it: a scale of 2 with an
    // offset of 100 turns (5, 3) into (10, 6).
    IMG_Matrix_TransformVectors(&page->graphicsContext.ctm, 1, &v, &device);
    IMG_PageManagerInterface* pmif = GET_DL(page);
    return pmif->offsetClip(pmif, device.x, device.y);
}

int32_t IMG_Page_SaveClip(IMG_Page* page) {
    IMG_PageManagerInterface* pmif = GET_DL(page);
    return pmif->saveClip(pmif);
}
int32_t IMG_Page_RestoreClip(IMG_Page* page) {
    IMG_PageManagerInterface* pmif = GET_DL(page);
    return pmif->restoreClip(pmif);
}
int32_t IMG_Page_StartClip(IMG_Page* page) {
    // Opens a clip that the caller's own drawing calls fill in until IMG_Page_EndClip. Unlike
    // drawClip it leaves the graphics context as it is and passes 0 as the last argument of
    // startClip.
    IMG_TagFilter_Disable(page->tagFilter);
    IMG_PageManagerInterface* pmif = GET_DL(page);
    return pmif->startClip(pmif, 1, 0);
}
int32_t IMG_Page_EndClip(IMG_Page* page) {
    IMG_PageManagerInterface* pmif = GET_DL(page);
    return pmif->endClip(pmif);
}

int32_t IMG_Page_SetSolidColor(IMG_Page* page, uint32_t target, int32_t colorSpace, const uint8_t colour[3]) {
    // Tries to turn the spare brush into the wanted colour first. On success the slot has to be
    // emptied, since the brush is about to be installed, and the brush it replaces can then become
    // the next spare. Null means that a new one must be created.
    IMG_Brush* brush = IMG_SolidBrush_Renew(page->spareBrush, colorSpace, colour);
    if (brush != nullptr)
        page->spareBrush = nullptr;
    else
        brush = IMG_SolidBrush_Create(page->context, colorSpace, colour);
    return installBrush(page, target, brush);
}

int32_t IMG_Page_SetHatchPattern(IMG_Page* page, uint32_t target, IMG_HatchRecord* record) {
    // Written into the caller's record before the brush is created from it. The identity is used
    // up even if the creation fails.
    record->patternId = nextPatternId(page);
    return installBrush(page, target, IMG_HatchBrush_Create(page->context, record));
}

int32_t IMG_Page_SetMaskPattern(IMG_Page* page, uint32_t target, IMG_MaskPatternRecord* record, const uint8_t* data) {
    record->patternId = nextPatternId(page);
    return installBrush(page, target, IMG_MaskPatternBrush_Create(page->context, record, data));
}

int32_t IMG_Page_SetRasterPattern(IMG_Page* page, uint32_t target, IMG_RasterPatternRecord* record,
                                  const uint8_t* data) {
    record->patternId = nextPatternId(page);
    return installBrush(page, target, IMG_RasterPatternBrush_Create(page->context, record, data));
}

int32_t IMG_Page_SetDrawMode(IMG_Page* page, uint32_t mode) {
    // Stored unchecked; a value above 2 is refused only when a shape or path is painted.
    page->graphicsContext.drawMode = mode;
    return 0;
}

int32_t IMG_Page_SetRopMode(IMG_Page* page, uint32_t kind, uint32_t code) {
    // The page keeps its own copy for the drawing code and for drawClip to save and restore, and
    // it is set even if the interface call fails.
    page->graphicsContext.ropKind = kind;
    page->graphicsContext.ropCode = code;
    IMG_PageManagerInterface* pmif = GET_DL(page);
    return pmif->setRop(pmif, static_cast<int32_t>(kind), static_cast<int32_t>(code));
}

int32_t IMG_Page_SetFillRule(IMG_Page* page, uint32_t rule) {
    page->graphicsContext.fillRule = rule;
    return 0;
}
int32_t IMG_Page_SetStrokeWidth(IMG_Page* page, float width) {
    page->graphicsContext.strokeWidth = width;
    return 0;
}
int32_t IMG_Page_SetCapStyle(IMG_Page* page, uint32_t style) {
    page->graphicsContext.capStyle = style;
    return 0;
}
int32_t IMG_Page_SetJoinStyle(IMG_Page* page, uint32_t style) {
    page->graphicsContext.joinStyle = style;
    return 0;
}
int32_t IMG_Page_SetMiterLimit(IMG_Page* page, float limit) {
    page->graphicsContext.miterLimit = limit;
    return 0;
}

int32_t IMG_Page_SetLineStyle(IMG_Page* page, uint32_t style, float unit, uint16_t count, float* dashes) {
    IMG_GraphicsContext& gc = page->graphicsContext;
    gc.lineStyle = style;
    // The page owns the dash list, which must be a block from the context's current heap. It must
    // not be the list the page already holds, as that one is freed here.
    if (gc.dashes != nullptr) IMG_Memory_Free(memory(page), gc.dashes);
    if (style == 0 || style == 1) {
        // The page owns what it was handed, also when a solid style has no use for it.
        if (dashes != nullptr) IMG_Memory_Free(memory(page), dashes);
        gc.lineUnit = 0;
        gc.dashCount = 0;
        gc.dashes = nullptr;
    } else {
        gc.lineUnit = unit;
        gc.dashCount = count;
        gc.dashes = dashes;
    }
    return 0;
}

int32_t IMG_Page_SetGraphicMode(IMG_Page* page, uint8_t fillMode, uint8_t lineMode) {
    page->graphicsContext.fillMode = fillMode;
    page->graphicsContext.lineMode = lineMode;
    return 0;
}

int32_t IMG_Page_AdjustStroke(IMG_Page* page, uint8_t flag) {
    page->graphicsContext.strokeAdjust = flag;
    return 0;
}

void IMG_Page_OriginOffset(int32_t orientation, int32_t* x, int32_t* y) {
    // Every branch writes both outputs, so the caller may pass variables without a value.
    // Orientations not named here get no offset.
    switch (orientation) {
        case IMG_ORIENTATION_90: case IMG_ORIENTATION_MIRROR_180: *x = 1; *y = 0; break;
        case IMG_ORIENTATION_180: case IMG_ORIENTATION_MIRROR_90: *x = 1; *y = 1; break;
        case IMG_ORIENTATION_270: case IMG_ORIENTATION_MIRROR_0: *x = 0; *y = 1; break;
        default: *x = 0; *y = 0; break;
    }
}

int32_t IMG_Page_SetMatrix(IMG_Page* page, const IMG_Matrix* matrix) {
    // The matrix is copied and applies to what is drawn from now on; brushes that are already
    // realised keep the one they were given. The origin offset depends on the orientation, so it
    // is sent again with each new matrix.
    page->graphicsContext.ctm = *matrix;
    int32_t x, y;
    IMG_Page_OriginOffset(IMG_Matrix_Orientation(matrix), &x, &y);
    IMG_PageManagerInterface* pmif = GET_DL(page);
    return pmif->setOrigin(pmif, x, y);
}

int32_t IMG_Page_StartFixedTag(IMG_Page* page, uint32_t tag) {
    // The fixed tag is held by the tag filter, not by the graphics context, and
    // IMG_Page_EndFixedTag is its counterpart.
    IMG_TagFilter_SetFixedTag(page->tagFilter, tag);
    return 0;
}

int32_t IMG_Page_EndFixedTag(IMG_Page* page) {
    IMG_TagFilter_ClearFixedTag(page->tagFilter);
    return 0;
}
