// Command processor: one chain call per imager call, command buffers from the
// imager heap, and the processor's own three decisions (degenerate polylines,
// fill-mode rectangles, image smoothing under non-copy raster operations).
#include "render/imager/IMG_CommandProcessor.h"

#include <algorithm>
#include <cstring>

#include "render/imager/IMG_CommandFilterRopReduction.h"
#include "render/imager/IMG_CommandFilterTerminator.h"
#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/IMG_Page.h"

// Feeds imager calls into a chain of command filters that ends in a terminator holding the page.
// Creation builds the chain from the terminator outwards, and the entry points then call the
// matching slot of its head and return that slot's result. Before the call, some copy the caller's
// data, either into heap buffers that go along with the command or into a short-lived copy that is
// merely lent. The draw mode and raster operation are remembered on the way through, because later
// line and image calls are decided by them.
const IMG_FilterConstructor IMG_COMMAND_FILTERS[] = {IMG_CommandFilterRopReduction_Create};
// Must match the table above, as CreateWith indexes the table up to this count.
const int32_t IMG_COMMAND_FILTER_COUNT = 1;

namespace {

constexpr const char* kUnit = "IMG_CommandProcessor";

IMG_Filter head(IMG_Processor p) { return p->head; }
// The page number for log lines is read from the head filter; the processor keeps none.
int32_t pageNumber(IMG_Processor p) { return p->head->pageNumber; }

// A raster operation is a kind and a code together: code 13 is copy under kind 0 and code 204
// under kind 1, but not the other way round.
bool isCopy(IMG_Processor p) {
    return (p->ropKind == 0 && p->ropCode == 13) || (p->ropKind == 1 && p->ropCode == 204);
}

// Buffer for an operation, or null after "No Buffer".
void* buffer(IMG_Processor p, uint32_t bytes, int line) {
    void* block = IMG_CommandProcessor_AllocBuffer(p, bytes);
    if (block == nullptr)
        IMG_Log(p->context, "%4d:No Buffer %d bytes file = %s line = %d\n", pageNumber(p), static_cast<int>(bytes),
                kUnit, line);
    return block;
}

// The result is a heap block that the caller must pass on or free. Null means the allocation
// failed and was logged.
IMG_Point* copyPoints(IMG_Processor p, const IMG_Point* points, uint32_t count, int line) {
    auto* out = static_cast<IMG_Point*>(buffer(p, count * sizeof(IMG_Point), line));
    if (out != nullptr && count > 0) std::memcpy(out, points, count * sizeof(IMG_Point));
    return out;
}

// A copy of count points lent to slot(copy): the path slots only borrow
// theirs, so a few points (a glyph outline's, a shape's curve) are copied into
// room of our own, more onto the heap and freed after the call.
template <class Slot>
int32_t lendCopy(IMG_Processor p, const IMG_Point* points, uint32_t count, int line, Slot slot) {
    // Holds 64 points, so 21 Bezier segments (63 points) stay on the stack while 22 (66 points) go
    // to the heap.
    IMG_Point room[64];
    if (count <= sizeof room / sizeof room[0]) {
        if (count > 0) std::memcpy(room, points, count * sizeof(IMG_Point));
        // room ends with this call, so the slot must not keep the pointer.
        return slot(room);
    }
    IMG_Point* copy = copyPoints(p, points, count, line);
    if (copy == nullptr) return -1;
    // The result is held back so that the copy is freed whether or not the slot succeeded.
    const int32_t result = slot(copy);
    IMG_Memory_Free(p->context->memory, copy);
    return result;
}

// Pairs (x, y) at index k.
int16_t px(const int16_t* points, int k) { return points[2 * k]; }
int16_t py(const int16_t* points, int k) { return points[2 * k + 1]; }

// Looks at points k and k + 1, so k must stay below the last index. A segment of zero length
// counts as both horizontal and vertical.
bool horizontal(const int16_t* pts, int k) { return py(pts, k) == py(pts, k + 1); }
bool vertical(const int16_t* pts, int k) { return px(pts, k) == px(pts, k + 1); }

}  // namespace

// Returns a complete processor or null; on failure the parts made so far are released first.
IMG_CommandProcessor* IMG_CommandProcessor_CreateWith(IMG_Context* context, IMG_Job* job, int32_t width,
                                                      int32_t height, const IMG_FilterConstructor* filters,
                                                      int32_t count) {
    if (context == nullptr || job == nullptr) return nullptr;
    auto* p = static_cast<IMG_CommandProcessor*>(IMG_Memory_Alloc(context->memory, sizeof(IMG_CommandProcessor)));
    if (p == nullptr) {
        IMG_Log(context, "Cannot allocate object %s file = %s line = %d\n", kUnit, kUnit, __LINE__);
        return nullptr;
    }
    std::memset(p, 0, sizeof *p);
    p->context = context;
    // Starts as a copy operation, so image smoothing is left alone until SetRopMode chooses
    // another one.
    p->ropKind = 0;
    p->ropCode = 13;
    // Any value but 0 keeps the rectangle test in DrawLine switched off until SetDrawMode(0).
    p->drawMode = 1;
    p->page = IMG_Page_Create(context, job, width, height);
    if (p->page == nullptr) {
        IMG_Memory_Free(context->memory, p);
        return nullptr;
    }
    const int32_t pageCount = static_cast<int32_t>(job->pageCount);
    // The terminator comes first because each filter is constructed with its successor.
    IMG_CommandFilter* chain = IMG_CommandFilterTerminator_Create(context, p->page, pageCount);
    for (int32_t k = 0; chain != nullptr && k < count; ++k) {
        // Each new filter wraps the chain built so far, so the last constructor in the table
        // yields the head that sees calls first. With a count of 0 the terminator itself is the
        // head.
        IMG_CommandFilter* made = filters[k](context, pageCount, chain);
        if (made == nullptr) {
            // The failed constructor returned nothing, so the chain up to this point is still ours
            // to destroy.
            chain->destroy(chain);
            chain = nullptr;
        } else {
            chain = made;
        }
    }
    // Reached both when the terminator could not be made and when a filter failed.
    if (chain == nullptr) {
        IMG_Page_Destroy(p->page);
        IMG_Memory_Free(context->memory, p);
        return nullptr;
    }
    p->head = chain;
    return p;
}

// Builds the chain from the standard filter table.
IMG_CommandProcessor* IMG_CommandProcessor_Create(IMG_Context* context, IMG_Job* job, int32_t width, int32_t height,
                                                  int32_t colourFlag) {
    (void)colourFlag;
    return IMG_CommandProcessor_CreateWith(context, job, width, height, IMG_COMMAND_FILTERS, IMG_COMMAND_FILTER_COUNT);
}

// Tears down in the order chain, page, processor. A failing step returns -1 and leaves the
// processor allocated, and finished steps are marked by null pointers. If the page fails after the
// chain has gone, a second call skips the chain and tries the page again.
int32_t IMG_CommandProcessor_Destroy(IMG_CommandProcessor* p) {
    if (p == nullptr) return -1;
    if (p->head != nullptr) {
        // The chain goes before the page, because the terminator was given a pointer to that page.
        if (p->head->destroy(p->head) != 0) return -1;
        p->head = nullptr;
    }
    if (p->page != nullptr) {
        if (IMG_Page_Destroy(p->page) != 0) return -1;
        p->page = nullptr;
    }
    IMG_Memory_Free(p->context->memory, p);
    return 0;
}

// Makes two attempts with a flush of the chain between them. Null means that the flush or the
// second attempt failed. The flush may push held commands down the chain, so a caller must not
// count on them still being held after this call. The block comes from the context's heap and is
// freed there.
void* IMG_CommandProcessor_AllocBuffer(IMG_CommandProcessor* p, uint32_t bytes) {
    void* block = IMG_Memory_Alloc(p->context->memory, bytes);
    if (block != nullptr) return block;
    IMG_Log(p->context, "Cannot allocate buffer %d bytes file = %s line = %d\n", static_cast<int>(bytes), kUnit,
            __LINE__);
    // What the chain holds back may be what the heap lacks.
    if (IMG_CommandFilter_FlushAll(p->head) != 0) return nullptr;
    block = IMG_Memory_Alloc(p->context->memory, bytes);
    if (block == nullptr)
        IMG_Log(p->context, "Cannot allocate buffer %d bytes file = %s line = %d\n", static_cast<int>(bytes), kUnit,
                __LINE__);
    return block;
}

int32_t IMG_CommandProcessor_ShowPage(IMG_Processor p) { return head(p)->showPage(head(p)); }
int32_t IMG_CommandProcessor_EndPage(IMG_Processor p) { return head(p)->endPage(head(p)); }
int32_t IMG_CommandProcessor_SetColorParameter(IMG_Processor p, CST_ColorObject* parameter) {
    return head(p)->setColorParameter(head(p), parameter);
}

// points holds count pairs (x, y). The outcome is nothing at all, one rectangle, or a polyline of
// floats.
int32_t IMG_CommandProcessor_DrawLine(IMG_Processor p, uint16_t count, const int16_t* points) {
    // Up to five points that all coincide draw nothing and still report success. This covers
    // counts 0 and 1, where the loop does not run; six equal points go on as a polyline.
    if (count <= 5) {
        bool same = true;
        for (int k = 1; k < count && same; ++k) same = px(points, k) == px(points, 0) && py(points, k) == py(points, 0);
        if (same) return 0;
    }
    // The rectangle form needs draw mode 0 and a closed outline: five points with the last equal
    // to the first.
    if (p->drawMode == 0 && count == 5 && px(points, 4) == px(points, 0) && py(points, 4) == py(points, 0)) {
        // Four alternating segments that return to their start can only outline an axis-parallel
        // rectangle, whichever corner and direction they begin with. (0,0) (10,0) (10,5) (0,5)
        // (0,0) passes as hvhv.
        const bool hvhv = horizontal(points, 0) && vertical(points, 1) && horizontal(points, 2) && vertical(points, 3);
        const bool vhvh = vertical(points, 0) && horizontal(points, 1) && vertical(points, 2) && horizontal(points, 3);
        if (hvhv || vhvh) {
            // The extremes give ordered corners for any starting point; the example above becomes
            // (0,0) and (10,5). Every int16_t value is exact as a float.
            int16_t x0 = px(points, 0), x1 = x0, y0 = py(points, 0), y1 = y0;
            for (int k = 1; k < 5; ++k) {
                x0 = std::min(x0, px(points, k));
                x1 = std::max(x1, px(points, k));
                y0 = std::min(y0, py(points, k));
                y1 = std::max(y1, py(points, k));
            }
            return head(p)->drawRectangle(head(p), IMG_Point{static_cast<float>(x0), static_cast<float>(y0)},
                                          IMG_Point{static_cast<float>(x1), static_cast<float>(y1)}, 1);
        }
    }
    // Goes along with the command and is not freed here, unlike the copies made by lendCopy.
    auto* out = static_cast<IMG_Point*>(buffer(p, count * sizeof(IMG_Point), __LINE__));
    if (out == nullptr) return -1;
    for (int k = 0; k < count; ++k) out[k] = IMG_Point{static_cast<float>(px(points, k)), static_cast<float>(py(points, k))};
    return head(p)->drawLine(head(p), count, out);
}

// points holds count pairs, and widths one value for each pair.
int32_t IMG_CommandProcessor_DrawScanline(IMG_Processor p, uint16_t count, const int16_t* points,
                                          const int16_t* widths) {
    auto* ends = static_cast<IMG_Point*>(buffer(p, count * sizeof(IMG_Point), __LINE__));
    if (ends == nullptr) return -1;
    auto* w = static_cast<uint16_t*>(buffer(p, count * sizeof(uint16_t), __LINE__));
    if (w == nullptr) {
        // The first buffer has not been passed on yet, so it has to be given back here.
        IMG_Memory_Free(p->context->memory, ends);
        return -1;
    }
    for (int k = 0; k < count; ++k) ends[k] = IMG_Point{static_cast<float>(px(points, k)), static_cast<float>(py(points, k))};
    // Copies the bits unchanged from signed to unsigned storage, with no range check or clamping.
    if (count > 0) std::memcpy(w, widths, count * sizeof(uint16_t));
    return head(p)->drawScanline(head(p), count, ends, w);
}

int32_t IMG_CommandProcessor_DrawRectangle(IMG_Processor p, IMG_Point c0, IMG_Point c1, uint8_t inclusive) {
    return head(p)->drawRectangle(head(p), c0, c1, inclusive);
}

// Hands over the caller's own five arrays; no copy is made as DrawLine does.
int32_t IMG_CommandProcessor_DrawRectangleSet(IMG_Processor p, uint16_t n, uint16_t groups, float topY, uint16_t* rows,
                                              uint16_t* perRow, float* heights, float* xs, float* widths) {
    return head(p)->drawRectangleSet(head(p), n, groups, topY, rows, perRow, heights, xs, widths, 0);
}

int32_t IMG_CommandProcessor_DrawEllipse(IMG_Processor p, IMG_Point c, float rx, float ry, float s, float e, int32_t kind) {
    return head(p)->drawEllipse(head(p), c, rx, ry, s, e, kind);
}

int32_t IMG_CommandProcessor_DrawCircle(IMG_Processor p, IMG_Point c, float r, float s, float e, int32_t kind) {
    return head(p)->drawCircle(head(p), c, r, s, e, kind);
}

int32_t IMG_CommandProcessor_DrawBezier(IMG_Processor p, IMG_Point start, const IMG_Point* points, uint16_t segments) {
    // Three points to a segment, with the start point passed separately: 2 segments copy 6 points.
    // The copy goes along with the command, whereas AddBezierPath merely lends its own.
    IMG_Point* copy = copyPoints(p, points, 3u * segments, __LINE__);
    if (copy == nullptr) return -1;
    return head(p)->drawBezier(head(p), start, copy, segments);
}

int32_t IMG_CommandProcessor_DrawRoundRectangle(IMG_Processor p, IMG_Point c0, IMG_Point c1, float rx, float ry) {
    return head(p)->drawRoundRectangle(head(p), c0, c1, rx, ry);
}

// Under a non-copy raster operation the sampling, smoothing and quality fields are cleared in the
// caller's own record, so the change is still there after the call.
int32_t IMG_CommandProcessor_DrawImageMask(IMG_Processor p, IMG_ImageMaskRecord* record, const uint8_t* maskData) {
    if (!isCopy(p)) {
        record->samplingMode = 0;
        record->smoothFlagA = 0;
        record->smoothFlagB = 0;
        record->qualityLow = 0;
        record->qualityHigh = 0;
    }
    return head(p)->drawImageMask(head(p), record, maskData);
}

int32_t IMG_CommandProcessor_DrawImage(IMG_Processor p, IMG_ImageRecord* record, const uint8_t* maskData,
                                       const uint8_t* palette, const uint8_t* imageData, const char* filePath) {
    // Tests the raster operation last given to SetRopMode, so that call has to come before the
    // image it applies to. The record is changed in place here too.
    if (!isCopy(p)) {
        record->smoothFlagA = 0;
        record->smoothFlagB = 0;
        record->reserved2 = 0;
        record->qualityLow = 0;
        record->qualityHigh = 0;
    }
    // Mask data is reported but does not stop the draw; the chain receives null in its place.
    if (maskData != nullptr) IMG_Log(p->context, "%4d:MaskData found in draw image command", pageNumber(p));
    return head(p)->drawImage(head(p), record, nullptr, palette, imageData, filePath);
}

int32_t IMG_CommandProcessor_DrawFont(IMG_Processor p, IMG_Point position, const uint8_t* glyph) {
    return head(p)->drawFont(head(p), position, glyph);
}
int32_t IMG_CommandProcessor_SetLogFont(IMG_Processor p, IMG_FontRecord* font) { return head(p)->setLogFont(head(p), font); }
int32_t IMG_CommandProcessor_DrawCodeFont(IMG_Processor p, double position[2], const IMG_TextString* s, uint32_t flags,
                                          const double rectangle[4]) {
    return head(p)->drawCodeFont(head(p), position, s, flags, rectangle);
}
int32_t IMG_CommandProcessor_DrawDataFont(IMG_Processor p, double position[2], const IMG_GlyphRef* glyph) {
    return head(p)->drawDataFont(head(p), position, glyph);
}
int32_t IMG_CommandProcessor_StartFontRegister(IMG_Processor p) { return head(p)->startFontRegister(head(p)); }
int32_t IMG_CommandProcessor_EndFontRegister(IMG_Processor p) { return head(p)->endFontRegister(head(p)); }
int32_t IMG_CommandProcessor_GetFontRegister(IMG_Processor p, RND_FontRegisterRecord** first, int32_t* count) {
    return head(p)->getFontRegister(head(p), first, count);
}
int32_t IMG_CommandProcessor_InitPath(IMG_Processor p) { return head(p)->initPath(head(p)); }
int32_t IMG_CommandProcessor_MovePoint(IMG_Processor p, IMG_Point point) { return head(p)->movePoint(head(p), point); }
int32_t IMG_CommandProcessor_AddRectanglePath(IMG_Processor p, IMG_Point corner) {
    return head(p)->addRectanglePath(head(p), corner);
}

// The slot sees a copy that lives just for this call, so the caller may reuse its points
// afterwards.
int32_t IMG_CommandProcessor_AddLinePath(IMG_Processor p, const IMG_Point* points, uint16_t count) {
    return lendCopy(p, points, count, __LINE__, [&](const IMG_Point* copy) { return head(p)->addLinePath(head(p), copy, count); });
}

int32_t IMG_CommandProcessor_AddEllipsePath(IMG_Processor p, IMG_Point c, float rx, float ry, float s, float e,
                                            int32_t kind) {
    return head(p)->addEllipsePath(head(p), c, rx, ry, s, e, kind);
}
int32_t IMG_CommandProcessor_AddCirclePath(IMG_Processor p, IMG_Point c, float r, float s, float e, int32_t kind) {
    return head(p)->addCirclePath(head(p), c, r, s, e, kind);
}
// Counts in segments, while the copy counts points: 3 for each segment.
int32_t IMG_CommandProcessor_AddBezierPath(IMG_Processor p, const IMG_Point* points, uint16_t segments) {
    return lendCopy(p, points, 3u * segments, __LINE__,
                    [&](const IMG_Point* copy) { return head(p)->addBezierPath(head(p), copy, segments); });
}
int32_t IMG_CommandProcessor_AddRoundRectanglePath(IMG_Processor p, IMG_Point c0, IMG_Point c1, float rx, float ry) {
    return head(p)->addRoundRectanglePath(head(p), c0, c1, rx, ry);
}
int32_t IMG_CommandProcessor_ClosePath(IMG_Processor p) { return head(p)->closePath(head(p)); }
int32_t IMG_CommandProcessor_DrawPath(IMG_Processor p) { return head(p)->drawPath(head(p)); }
int32_t IMG_CommandProcessor_InitClip(IMG_Processor p) { return head(p)->initClip(head(p)); }
int32_t IMG_CommandProcessor_SetRectangleClip(IMG_Processor p, uint32_t mode, IMG_Point c0, IMG_Point c1) {
    return head(p)->setRectangleClip(head(p), mode, c0, c1);
}
int32_t IMG_CommandProcessor_SetClipRegion(IMG_Processor p, uint32_t mode, uint16_t count, const float* values) {
    return head(p)->setClipRegion(head(p), mode, count, values);
}
int32_t IMG_CommandProcessor_ClipPath(IMG_Processor p, uint32_t mode) { return head(p)->clipPath(head(p), mode); }
int32_t IMG_CommandProcessor_OffsetClip(IMG_Processor p, float dx, float dy) { return head(p)->offsetClip(head(p), dx, dy); }
int32_t IMG_CommandProcessor_SaveClip(IMG_Processor p) { return head(p)->saveClip(head(p)); }
int32_t IMG_CommandProcessor_RestoreClip(IMG_Processor p) { return head(p)->restoreClip(head(p)); }
int32_t IMG_CommandProcessor_SetSolidColor(IMG_Processor p, uint32_t target, int32_t space, const uint8_t colour[3]) {
    return head(p)->setSolidColor(head(p), target, space, colour);
}
int32_t IMG_CommandProcessor_SetHatchPattern(IMG_Processor p, uint32_t target, IMG_HatchRecord* record) {
    return head(p)->setHatchPattern(head(p), target, record);
}
int32_t IMG_CommandProcessor_SetMaskPattern(IMG_Processor p, uint32_t target, IMG_MaskPatternRecord* record,
                                            const uint8_t* data) {
    return head(p)->setMaskPattern(head(p), target, record, data);
}
int32_t IMG_CommandProcessor_SetRasterPattern(IMG_Processor p, uint32_t target, IMG_RasterPatternRecord* record,
                                              const uint8_t* data) {
    return head(p)->setRasterPattern(head(p), target, record, data);
}
int32_t IMG_CommandProcessor_SetDrawMode(IMG_Processor p, uint32_t mode) {
    // Remembered for DrawLine before the chain is called, so the value stays even if the slot
    // fails.
    p->drawMode = static_cast<int32_t>(mode);
    return head(p)->setDrawMode(head(p), mode);
}
int32_t IMG_CommandProcessor_SetRopMode(IMG_Processor p, uint32_t kind, uint32_t code) {
    // Kind and code are stored as a pair for isCopy, and like the draw mode they stay set if the
    // slot fails.
    p->ropKind = static_cast<int32_t>(kind);
    p->ropCode = static_cast<int32_t>(code);
    return head(p)->setRopMode(head(p), kind, code);
}
int32_t IMG_CommandProcessor_SetFillRule(IMG_Processor p, uint32_t rule) { return head(p)->setFillRule(head(p), rule); }
int32_t IMG_CommandProcessor_SetStrokeWidth(IMG_Processor p, float width) { return head(p)->setStrokeWidth(head(p), width); }
int32_t IMG_CommandProcessor_SetCapStyle(IMG_Processor p, uint32_t style) { return head(p)->setCapStyle(head(p), style); }
int32_t IMG_CommandProcessor_SetJoinStyle(IMG_Processor p, uint32_t style) { return head(p)->setJoinStyle(head(p), style); }
int32_t IMG_CommandProcessor_SetMiterLimit(IMG_Processor p, float limit) { return head(p)->setMiterLimit(head(p), limit); }

// Styles 2 to 5 take their dashes from the tables and ignore the caller's count and values. Style
// 6 takes both from the caller, and other styles send no dash array. Values go on unscaled beside
// unit: style 4 with unit 2.0 sends 2.0 and the four values 3, 1, 1, 1.
int32_t IMG_CommandProcessor_SetLineStyle(IMG_Processor p, uint32_t style, float unit, uint16_t count,
                                          const float* dashes) {
    // Built-in dash tables, in units of `unit`.
    static constexpr float kDash2[] = {3, 1};
    static constexpr float kDash3[] = {1, 1};
    static constexpr float kDash4[] = {3, 1, 1, 1};
    static constexpr float kDash5[] = {3, 1, 1, 1, 1, 1};
    const float* source = nullptr;
    uint16_t n = count;
    switch (style) {
        // n must equal the length of the table chosen, since it sizes both the buffer and the
        // copy.
        case 2: source = kDash2; n = 2; break;
        case 3: source = kDash3; n = 2; break;
        case 4: source = kDash4; n = 4; break;
        case 5: source = kDash5; n = 6; break;
        case 6: source = dashes; break;
        // The caller's count still goes through, though the dash pointer is null.
        default: return head(p)->setLineStyle(head(p), style, unit, count, nullptr);
    }
    // Style 6 with a null pointer passes if count is 0, as there is then nothing to read.
    if (source == nullptr && n > 0) return -1;  // style 6 without values
    // The tables are constant and the caller's array is its own, so the command gets a heap copy
    // to take along.
    auto* copy = static_cast<float*>(buffer(p, n * sizeof(float), __LINE__));
    if (copy == nullptr) return -1;
    if (n > 0) std::memcpy(copy, source, n * sizeof(float));
    return head(p)->setLineStyle(head(p), style, unit, n, copy);
}

int32_t IMG_CommandProcessor_SetGraphicMode(IMG_Processor p, uint8_t fill, uint8_t line) {
    return head(p)->setGraphicMode(head(p), fill, line);
}
int32_t IMG_CommandProcessor_AdjustStroke(IMG_Processor p, uint8_t flag) { return head(p)->adjustStroke(head(p), flag); }
int32_t IMG_CommandProcessor_SetMatrix(IMG_Processor p, const IMG_Matrix* m) { return head(p)->setMatrix(head(p), m); }
