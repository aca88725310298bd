/*
 * Routes each operation on a generator handle to one of two back ends, picked by the type stored
 * in the handle. The create call makes that choice; every later call tests for null first, then
 * for type 1, then refuses whatever is not type 0, so the last line of each is reached by
 * display-list handles alone. No state is kept here, and the back end's result goes straight back
 * to the caller. Images take a begin call followed by their runs, given either as one array or
 * through a start, add and end sequence.
 */
#include "render/pagemanager/PM_Generator.h"

#include "render/pagemanager/PM_DLGenerator.h"
#include "render/pagemanager/PM_VBGenerator.h"

// Every operation goes to the display-list generator for type 0 and to the
// page-buffer generator for type 1.

PM_Generator* PM_Generator_Create(IMG_MemoryContext* memory, PM_Renderer* renderer, ES_Distributor* edgeSinkSet,
                                  int32_t width, int32_t height, int32_t type) {
    // The constants are unsigned and the argument is signed, so the constants are cast for the
    // test: a type of -1 stays -1, matches neither and ends in null. Only this back end receives
    // edgeSinkSet and the type itself.
    if (type == (int32_t)PM_GENERATOR_DISPLAY_LIST)
        return PM_DLGenerator_Create(memory, renderer, edgeSinkSet, width, height, (uint32_t)type);
    // The page-buffer generator takes neither edgeSinkSet nor type, so an edgeSinkSet passed along
    // with type 1 has no effect.
    if (type == (int32_t)PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_Create(memory, renderer, width, height);
    // A type of 2, for example, ends here. The other calls accept the resulting null handle and
    // answer 1, so a caller that misses the failure sees every operation fail.
    return nullptr;
}

// A null handle counts as a failure here, so a caller that may have no generator tests first, as
// PM_Destroy does.
int32_t PM_Generator_Destroy(PM_Generator* generator) {
    // This must stay the first test, because the next line reads the type through the pointer.
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_Destroy(generator);
    // With a type such as 7 the call returns 1 and releases nothing.
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_Destroy(generator);
}

// The two back ends differ in what they take: extra reaches the display-list generator only.
int32_t PM_Generator_StartPage(PM_Generator* generator, int32_t width, int32_t height, int32_t colour,
                               int64_t extra) {
    if (generator == nullptr) return 1;
    // extra is dropped on this path, so its value cannot change a page-buffer page.
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_StartPage(generator, width, height, colour);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_StartPage(generator, width, height, colour, extra);
}

// When the handle is refused here, outPage is not written, so the caller must look at the result
// before using the page.
int32_t PM_Generator_FinishPage(PM_Generator* generator, PM_DLPage** outPage) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_FinishPage(generator, outPage);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_FinishPage(generator, outPage);
}

// Unlike PM_Generator_FinishPage this hands out no page; the caller gets a status alone.
int32_t PM_Generator_EndPage(PM_Generator* generator) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_EndPage(generator);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_EndPage(generator);
}

// Nothing is checked beyond the handle: a null pattern or an odd ropWord goes to the back end as
// it stands.
int32_t PM_Generator_BeginObject(PM_Generator* generator, int32_t tag, uint32_t colour, PM_Pattern* pattern,
                                 int32_t ropWord) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_BeginObject(generator, tag, colour, pattern, ropWord);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_BeginObject(generator, tag, colour, pattern, ropWord);
}

// Takes no tag, so the back end has to know by itself which object is open.
int32_t PM_Generator_EndObject(PM_Generator* generator) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_EndObject(generator);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_EndObject(generator);
}

// Shares its parameter type with PM_Generator_FillRectangle but follows another coverage rule, so
// swapping the two compiles without complaint and can change the edge pixels.
int32_t PM_Generator_FillBox(PM_Generator* generator, const PM_Rect* rect) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_FillBox(generator, rect);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_FillBox(generator, rect);
}

int32_t PM_Generator_FillRectangle(PM_Generator* generator, const PM_Rect* rect) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_FillRectangle(generator, rect);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_FillRectangle(generator, rect);
}

// Takes a PM_ClipRect where the two fills above take a PM_Rect; no conversion between the two
// happens here.
int32_t PM_Generator_FillPixelRect(PM_Generator* generator, const PM_ClipRect* rect) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_FillPixelRect(generator, rect);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_FillPixelRect(generator, rect);
}

int32_t PM_Generator_FillTrapezoid(PM_Generator* generator, const PM_Trapezoid* trapezoid) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_FillTrapezoid(generator, trapezoid);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_FillTrapezoid(generator, trapezoid);
}

// Reads the same PM_Run type as PM_Generator_FillColumnRun, so the compiler cannot tell a row run
// from a column run; the choice of call decides the meaning.
int32_t PM_Generator_FillRun(PM_Generator* generator, const PM_Run* run) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_FillRun(generator, run);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_FillRun(generator, run);
}

// A run of {5, 10, 20} means column 5, rows 10 to 20 here.
int32_t PM_Generator_FillColumnRun(PM_Generator* generator, const PM_Run* run) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_FillColumnRun(generator, run);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_FillColumnRun(generator, run);
}

int32_t PM_Generator_DrawLine(PM_Generator* generator, const PM_Line* line) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_DrawLine(generator, line);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_DrawLine(generator, line);
}

// The mask is passed by const pointer and is not copied at this level.
int32_t PM_Generator_DrawMask(PM_Generator* generator, const PM_Mask* mask) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_DrawMask(generator, mask);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_DrawMask(generator, mask);
}

int32_t PM_Generator_DrawBitmap(PM_Generator* generator, const PM_Bitmap* bitmap) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_DrawBitmap(generator, bitmap);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_DrawBitmap(generator, bitmap);
}

int32_t PM_Generator_DrawSpanSet(PM_Generator* generator, const PM_SpanSet* spanSet) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_DrawSpanSet(generator, spanSet);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_DrawSpanSet(generator, spanSet);
}

// The image is not const because the back end writes outputs into it, so the caller's record has
// to be writable.
int32_t PM_Generator_BeginImage(PM_Generator* generator, PM_Image* image) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_BeginImage(generator, image);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_BeginImage(generator, image);
}

// The one-call form for runs already gathered in an array. Neither runs nor count is checked here,
// so an empty list is for the back end to judge.
int32_t PM_Generator_DrawImageRuns(PM_Generator* generator, const PM_Run* runs, int32_t count) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_DrawImageRuns(generator, runs, count);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_DrawImageRuns(generator, runs, count);
}

// Opens the step-by-step form, for callers that produce runs one at a time;
// PM_Generator_AddImageRun and PM_Generator_EndImageRuns complete it.
int32_t PM_Generator_StartImageRuns(PM_Generator* generator) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_StartImageRuns(generator);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_StartImageRuns(generator);
}

// Takes a single run per call, so no count is needed and the caller needs no array.
int32_t PM_Generator_AddImageRun(PM_Generator* generator, const PM_Run* run) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_AddImageRun(generator, run);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_AddImageRun(generator, run);
}

int32_t PM_Generator_EndImageRuns(PM_Generator* generator) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_EndImageRuns(generator);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_EndImageRuns(generator);
}

// The byte-image calls mirror the image calls above, but with a type 0 handle they still reach the
// display-list generator, which reports the error itself. The refusals here stay silent.
int32_t PM_Generator_BeginByteImage(PM_Generator* generator, PM_ByteImage* image) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_BeginByteImage(generator, image);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_BeginByteImage(generator, image);
}

// Hands over the whole array at once, as PM_Generator_DrawImageRuns does for ordinary images.
int32_t PM_Generator_DrawByteImageRuns(PM_Generator* generator, const PM_Run* runs, int32_t count) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_DrawByteImageRuns(generator, runs, count);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_DrawByteImageRuns(generator, runs, count);
}

// Start, add and end form one sequence; each step returns its own status, so a caller has to check
// each of them.
int32_t PM_Generator_StartByteImageRuns(PM_Generator* generator) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_StartByteImageRuns(generator);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_StartByteImageRuns(generator);
}

int32_t PM_Generator_AddByteImageRun(PM_Generator* generator, const PM_Run* run) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_AddByteImageRun(generator, run);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_AddByteImageRun(generator, run);
}

// Closes the sequence opened by PM_Generator_StartByteImageRuns.
int32_t PM_Generator_EndByteImageRuns(PM_Generator* generator) {
    if (generator == nullptr) return 1;
    if (generator->type == PM_GENERATOR_PAGE_BUFFER) return PM_VBGenerator_EndByteImageRuns(generator);
    if (generator->type != PM_GENERATOR_DISPLAY_LIST) return 1;
    return PM_DLGenerator_EndByteImageRuns(generator);
}

