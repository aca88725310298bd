/*
 * Forms the front door for page building and rendering. A page manager joins a clip manager to a
 * display-list generator: page start and finish, clips and primitives go through the clip manager,
 * while object calls and the page end go straight to the generator. A separate renderer holder
 * turns a finished page into output, switching the heap to the render area for its work and back
 * to the DL area afterwards. Failures reported here are printed, traced and given to an optional
 * hook, and yield 1.
 */
#include "render/pagemanager/PM_PageManager.h"

#include "render/renderer/RND_Font.h"

#include <cstdarg>
#include <cstdio>

#include "render/imager/DCM_WorkMemory.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/pagemanager/PM_ClipManager.h"
#include "render/pagemanager/PM_Generator.h"
#include "render/pagemanager/PM_PrimitiveClip.h"
#include "render/renderer/RND_DLRenderer.h"

// A macro, so that __FILE__ and __LINE__ name the place that failed. Its value is 1, which lets
// callers return it directly.
#define PM_FAIL() PM_ReportError(__FILE__, __LINE__)

namespace {

// The limit is inclusive: PM_Create accepts 1200 and refuses 1201.
constexpr uint32_t MAX_RESOLUTION = 1200;
// Fixed at 8 MiB, with the page memory below at 5 MiB; neither depends on page size or resolution.
constexpr int32_t RENDER_MEMORY_SIZE = 0x800000;
constexpr int32_t PAGE_MEMORY_SIZE = 0x500000;

// One hook and its data serve the whole process, not one page manager each.
PM_DiagnosticHook diagnosticHook = nullptr;
void* diagnosticData = nullptr;

void Diagnose(const char* text) {
    // The text goes in as an argument to "%s", so a percent sign inside it is not read as a
    // format.
    DCM_Trace(nullptr, "%s", text);
    if (diagnosticHook != nullptr) diagnosticHook(diagnosticData, text);
}

// The scanline renderer behind the holder.
void* RendererCreate(IMG_MemoryContext* memory, int32_t resolutionX, int32_t resolutionY, int32_t width,
                     int32_t height, CST_ColorObject* colour) {
    // The two resolutions are not passed on; the renderer sees only the width and height, which
    // the caller has already enlarged.
    return RND_DLRenderer_Create(memory, width, height, colour);
}
int32_t RendererDestroy(void* handle) {
    // Destroying nothing counts as success here, unlike PM_DestroyRenderer, which reports a null
    // holder.
    return handle == nullptr ? 0 : RND_DLRenderer_Destroy(static_cast<RND_DLRenderer*>(handle));
}
int32_t RendererStartJob(void* handle) { return RND_DLRenderer_StartJob(static_cast<RND_DLRenderer*>(handle)); }
int32_t RendererEndJob(void* handle) { return RND_DLRenderer_EndJob(static_cast<RND_DLRenderer*>(handle)); }
// Restores the types of the untyped pointers. The compiler cannot check them, so renderParameter,
// value1 and value2 must really point to a DCM_RenderParameter, a CST_ColorObject and an
// ES_OutputHandles.
int32_t RendererRenderPage(void* handle, ES_Distributor* edgeSinkSet, void* lent, int32_t lentBytes,
                           PM_DLPage* page, void* renderParameter, void* value1, void* value2) {
    return RND_DLRenderer_RenderPage(static_cast<RND_DLRenderer*>(handle), edgeSinkSet, lent, lentBytes, page,
                                     static_cast<const DCM_RenderParameter*>(renderParameter),
                                     static_cast<CST_ColorObject*>(value1),
                                     static_cast<const ES_OutputHandles*>(value2));
}

}  // namespace

// ---- diagnostics ----

int32_t PM_ReportError(const char* unit, int32_t line) {
    char text[320];
    // snprintf cuts a long path to fit and still ends the text with a zero.
    std::snprintf(text, sizeof(text), "ERR:%s,%d\n", unit, line);
    std::fputs(text, stdout);
    Diagnose(text);
    return 1;
}

// Formats into a local buffer, so at most 319 characters get through. Unlike PM_ReportError it
// does not print to stdout and returns nothing.
void PM_Trace(const char* format, ...) {
    char text[320];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Diagnose(text);
}

// Replaces any earlier hook; a null hook turns the callback off while tracing goes on. The data
// pointer is kept as given, so it must stay valid as long as the hook is set.
void PM_SetDiagnosticHook(PM_DiagnosticHook hook, void* data) {
    diagnosticHook = hook;
    diagnosticData = data;
}

// ---- life cycle ----

PM_PageManager* PM_Create(IMG_MemoryContext* memory, PM_Renderer* renderer, ES_Distributor* edgeSinkSet,
                          uint32_t resolutionX, uint32_t resolutionY, int32_t maxPageWidth,
                          int32_t maxPageHeight, int32_t saveDepth) {
    if (memory == nullptr || renderer == nullptr) return nullptr;
    // The resolutions are unsigned, so a negative value passed by a caller turns into a huge one
    // and is refused by the upper bound.
    if (resolutionX < 1 || resolutionX > MAX_RESOLUTION || resolutionY < 1 || resolutionY > MAX_RESOLUTION)
        return nullptr;
    if (maxPageWidth < 0 || maxPageHeight < 0 || saveDepth < 0) return nullptr;
    auto* pm = static_cast<PM_PageManager*>(IMG_Memory_Alloc(memory, sizeof(PM_PageManager)));
    if (pm == nullptr) return nullptr;
    pm->memory = memory;
    // Both members are cleared before anything can fail, because PM_Destroy tests them to see what
    // has been made.
    pm->generator = nullptr;
    pm->clip = nullptr;
    // The largest page plus one inch each way.
    int32_t width = maxPageWidth + (int32_t)resolutionX;
    // At 600 dots per inch a page 7000 high gives 7600.
    int32_t height = maxPageHeight + (int32_t)resolutionY;
    // The type is fixed, so a page manager made here always draws into a display list.
    pm->generator = PM_Generator_Create(memory, renderer, edgeSinkSet, width, height,
                                        (int32_t)PM_GENERATOR_DISPLAY_LIST);
    // The clip manager gets the generator's pointer and the same enlarged size, so the generator
    // has to exist first.
    if (pm->generator != nullptr) pm->clip = PM_ClipManager_Create(memory, width, height, saveDepth, pm->generator);
    // One test covers both failures, since clip also stays null when there was no generator.
    if (pm->clip == nullptr) {
        PM_Destroy(pm);
        return nullptr;
    }
    return pm;
}

int32_t PM_Destroy(PM_PageManager* pm) {
    if (pm == nullptr) return PM_FAIL();
    // The clip manager was given the generator, so it goes first, while that pointer is still
    // valid.
    if (pm->clip != nullptr) PM_ClipManager_Destroy(pm->clip);
    if (pm->generator != nullptr) PM_Generator_Destroy(pm->generator);
    IMG_Memory_Free(pm->memory, pm);
    return 0;
}

// Goes through the clip manager, not straight to the generator, so the clip side also learns of
// the new page.
int32_t PM_StartPage(PM_PageManager* pm, int32_t width, int32_t height, int32_t colour, int64_t extra) {
    if (pm == nullptr) return PM_FAIL();
    return PM_ClipManager_StartPage(pm->clip, width, height, colour, extra);
}

// Pairs with PM_StartPage and takes the same route; outPage is not written when pm is null.
int32_t PM_FinishPage(PM_PageManager* pm, PM_DLPage** outPage) {
    if (pm == nullptr) return PM_FAIL();
    return PM_ClipManager_FinishPage(pm->clip, outPage);
}

int32_t PM_EndPage(PM_PageManager* pm) {
    // Returns 1 without a report, unlike the calls that use PM_FAIL.
    if (pm == nullptr || pm->generator == nullptr) return 1;
    return PM_Generator_EndPage(pm->generator);
}

// Bypasses the clip manager, as an object sets tag, colour, pattern and ropWord but carries no
// shape to clip.
int32_t PM_BeginObject(PM_PageManager* pm, int32_t tag, uint32_t colour, PM_Pattern* pattern, int32_t ropWord) {
    if (pm == nullptr) return PM_FAIL();
    return PM_Generator_BeginObject(pm->generator, tag, colour, pattern, ropWord);
}

int32_t PM_EndObject(PM_PageManager* pm) {
    if (pm == nullptr || pm->generator == nullptr) return 1;
    return PM_Generator_EndObject(pm->generator);
}

// ---- clip ----

int32_t PM_InitClip(PM_PageManager* pm) { return pm != nullptr ? PM_ClipManager_InitClip(pm->clip) : PM_FAIL(); }

// The mode is handed on unchecked; the clip manager decides which values it accepts.
int32_t PM_StartClip(PM_PageManager* pm, int32_t mode) {
    return pm != nullptr ? PM_ClipManager_StartClip(pm->clip, mode) : PM_FAIL();
}

int32_t PM_EndClip(PM_PageManager* pm) { return pm != nullptr ? PM_ClipManager_EndClip(pm->clip) : PM_FAIL(); }

int32_t PM_OffsetClip(PM_PageManager* pm, int32_t dx, int32_t dy) {
    return pm != nullptr ? PM_ClipManager_OffsetClip(pm->clip, dx, dy) : PM_FAIL();
}

int32_t PM_SaveClip(PM_PageManager* pm) { return pm != nullptr ? PM_ClipManager_SaveClip(pm->clip) : PM_FAIL(); }

int32_t PM_RestoreClip(PM_PageManager* pm) {
    return pm != nullptr ? PM_ClipManager_RestoreClip(pm->clip) : PM_FAIL();
}

// With a null pm the three outputs are left as they were, so the caller must check the return
// value before reading result, list or count.
int32_t PM_ClipRectangle(PM_PageManager* pm, PM_ClipRect* rect, int32_t* result, PM_Run** list, int32_t* count) {
    return pm != nullptr ? PM_ClipManager_ClipRectangle(pm->clip, rect, result, list, count) : PM_FAIL();
}

// ---- primitives ----

int32_t PM_FillBox(PM_PageManager* pm, const PM_Rect* rect) {
    return pm != nullptr ? PM_ClipManager_FillBox(pm->clip, rect) : PM_FAIL();
}

int32_t PM_FillRectangle(PM_PageManager* pm, const PM_Rect* rect) {
    return pm != nullptr ? PM_ClipManager_FillRectangle(pm->clip, rect) : PM_FAIL();
}

int32_t PM_FillTrapezoid(PM_PageManager* pm, const PM_Trapezoid* trapezoid) {
    return pm != nullptr ? PM_ClipManager_FillTrapezoid(pm->clip, trapezoid) : PM_FAIL();
}

// Four calls share PM_Span: this one and PM_FillSpan for rows, the two below for columns. The type
// does not show which is meant, so the choice of call matters.
int32_t PM_FillSpanOuter(PM_PageManager* pm, const PM_Span* span) {
    return pm != nullptr ? PM_ClipManager_FillSpanOuter(pm->clip, span) : PM_FAIL();
}

int32_t PM_FillSpan(PM_PageManager* pm, const PM_Span* span) {
    return pm != nullptr ? PM_ClipManager_FillSpan(pm->clip, span) : PM_FAIL();
}

int32_t PM_FillColumnOuter(PM_PageManager* pm, const PM_Span* column) {
    return pm != nullptr ? PM_ClipManager_FillColumnOuter(pm->clip, column) : PM_FAIL();
}

int32_t PM_FillColumn(PM_PageManager* pm, const PM_Span* column) {
    return pm != nullptr ? PM_ClipManager_FillColumn(pm->clip, column) : PM_FAIL();
}

int32_t PM_DrawLine(PM_PageManager* pm, const PM_Line* line) {
    return pm != nullptr ? PM_ClipManager_DrawLine(pm->clip, line) : PM_FAIL();
}

int32_t PM_DrawMask(PM_PageManager* pm, const PM_Mask* mask) {
    return pm != nullptr ? PM_ClipManager_DrawMask(pm->clip, mask) : PM_FAIL();
}

int32_t PM_DrawBitmap(PM_PageManager* pm, const PM_Bitmap* bitmap) {
    return pm != nullptr ? PM_ClipManager_DrawBitmap(pm->clip, bitmap) : PM_FAIL();
}

int32_t PM_DrawSpanSet(PM_PageManager* pm, const PM_SpanSet* spanSet) {
    return pm != nullptr ? PM_ClipManager_DrawSpanSet(pm->clip, spanSet) : PM_FAIL();
}

// The image pointer is not const, so the caller's record may be written to. PM_EndImage takes no
// image and relies on what this call set up.
int32_t PM_BeginImage(PM_PageManager* pm, PM_Image* image) {
    return pm != nullptr ? PM_ClipManager_BeginImage(pm->clip, image) : PM_FAIL();
}

int32_t PM_EndImage(PM_PageManager* pm) { return pm != nullptr ? PM_ClipManager_EndImage(pm->clip) : PM_FAIL(); }

int32_t PM_BeginByteImage(PM_PageManager* pm, PM_ByteImage* image) {
    return pm != nullptr ? PM_ClipManager_BeginByteImage(pm->clip, image) : PM_FAIL();
}

int32_t PM_EndByteImage(PM_PageManager* pm) {
    return pm != nullptr ? PM_ClipManager_EndByteImage(pm->clip) : PM_FAIL();
}

// ---- renderer and text engine ----

PM_Renderer* PM_CreateRenderer(IMG_MemoryContext* memory, int32_t resolutionX, int32_t resolutionY,
                               int32_t maxPageWidth, int32_t maxPageHeight, CST_ColorObject* cstParameter) {
    if (memory == nullptr || cstParameter == nullptr || resolutionX <= 0 || resolutionY > (int32_t)MAX_RESOLUTION)
        return nullptr;
    // The holder and the renderer both come from the render area, so the switch has to come before
    // the first allocation.
    IMG_Memory_UseRenderArea(memory);
    auto* holder = static_cast<PM_Renderer*>(IMG_Memory_Alloc(memory, sizeof(PM_Renderer)));
    if (holder != nullptr) {
        holder->memory = memory;
        // Adds one inch each way, as PM_Create does, so both sides agree on the size: 2480 wide at
        // 300 dots per inch gives 2780.
        holder->renderer = RendererCreate(memory, resolutionX, resolutionY, resolutionX + maxPageWidth,
                                          resolutionY + maxPageHeight, cstParameter);
        if (holder->renderer == nullptr) {
            IMG_Memory_Free(memory, holder);
            holder = nullptr;
        }
    }
    // Reached on success and on failure alike, so the caller gets the heap back with the DL area
    // selected.
    IMG_Memory_UseDLArea(memory);
    return holder;
}

int32_t PM_DestroyRenderer(PM_Renderer* renderer) {
    if (renderer == nullptr) return PM_FAIL();
    // Kept in a local because the holder is freed before the last area switch needs it.
    IMG_MemoryContext* memory = renderer->memory;
    IMG_Memory_UseRenderArea(memory);
    int32_t result = RendererDestroy(renderer->renderer);
    IMG_Memory_Free(memory, renderer);
    IMG_Memory_UseDLArea(memory);
    return result;
}

// Brackets the renderer's call with the two area switches; the result is held so the DL area can
// be selected again before returning.
int32_t PM_RendererStartJob(PM_Renderer* renderer) {
    if (renderer == nullptr) return PM_FAIL();
    IMG_Memory_UseRenderArea(renderer->memory);
    int32_t result = RendererStartJob(renderer->renderer);
    IMG_Memory_UseDLArea(renderer->memory);
    return result;
}

int32_t PM_RendererEndJob(PM_Renderer* renderer) {
    if (renderer == nullptr) return PM_FAIL();
    IMG_Memory_UseRenderArea(renderer->memory);
    int32_t result = RendererEndJob(renderer->renderer);
    IMG_Memory_UseDLArea(renderer->memory);
    return result;
}

// Lends the free part of the DL area to the renderer for the length of one page. The page is read
// while the loan is out, so nothing may be allocated from the DL area until it is returned.
int32_t PM_RenderPage(PM_Renderer* renderer, ES_Distributor* edgeSinkSet, PM_DLPage* page, void* renderParameter,
                      void* value1, void* value2) {
    if (renderer == nullptr || page == nullptr) return PM_FAIL();
    IMG_MemoryContext* memory = renderer->memory;
    void* lent = nullptr;
    int32_t lentBytes = 0;
    // The loan has to come from the DL area, so that area is selected before asking for it.
    IMG_Memory_UseDLArea(memory);
    IMG_Memory_LendFree(memory, &lent, &lentBytes);
    IMG_Memory_UseRenderArea(memory);
    int32_t result = RendererRenderPage(renderer->renderer, edgeSinkSet, lent, lentBytes, page, renderParameter,
                                        value1, value2);
    // The DL area is selected again before the loan is returned, matching the state in which it
    // was taken. This also happens when rendering fails.
    IMG_Memory_UseDLArea(memory);
    IMG_Memory_ReturnLent(memory);
    return result;
}

// Both arguments are ignored; the answer is the same for any input.
int32_t PM_GetRenderMemorySize(int32_t unused1, int32_t unused2) { return RENDER_MEMORY_SIZE; }

int32_t PM_GetPageMemorySize(int32_t unused1, int32_t unused2) { return PAGE_MEMORY_SIZE; }

// The engine is given the page manager, so that must be created first.
RND_Font* PM_CreateTextRenderer(IMG_MemoryContext* memory, PM_PageManager* pm, int32_t resolutionX,
                                int32_t resolutionY) {
    return RND_Font_Create(memory, pm, resolutionX, resolutionY);
}

// Always returns 0, as there is no status from the engine to pass on.
int32_t PM_DestroyTextRenderer(RND_Font* engine) {
    RND_Font_Destroy(engine);
    return 0;
}

// position is not const, unlike rectangle and origin, so the engine is able to change the caller's
// values.
int32_t PM_DrawTextString(RND_Font* engine, double position[2], const IMG_TextString* string, uint32_t flags,
                          const double rectangle[4], const double origin[2]) {
    return RND_Font_DrawString(engine, position, string, flags, rectangle, origin);
}
