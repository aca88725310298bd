/*
 * Joins the separate planes of each raster line into one interleaved line and hands it to the next
 * encoder stage. StartPage selects the bit depth and pixel format that the join uses, so it must
 * come before BeginImage and the lines. Both the incoming and the joined line come from pools of
 * reusable lines, and each is either given back or passed on. Joined lines are counted, and
 * EndImage refuses to forward unless the count matches the height.
 */
#include "render/edgesink/filter/ES_FilterSep2Contone.h"

#include <cstring>

#include "render/edgesink/ES_LineConvert.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_LogMessage.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

constexpr const char* kUnit = "ES_FilterSep2Contone";
constexpr int32_t kNoPage = -999;

ES_Sep2ContoneFilter* Filter(ES_Encoder* e) { return reinterpret_cast<ES_Sep2ContoneFilter*>(e); }

int32_t StartPage(ES_Encoder* e, int32_t monoFlag, DCM_Controller* controller) {
    ES_Sep2ContoneFilter* f = Filter(e);
    f->pageMode = monoFlag;
    // Depth and format are chosen by the same flag, so the join never mixes one page set's bits
    // with the other's plane count.
    f->bits = monoFlag != 0 ? f->monoBits : f->colourBits;
    f->chosen = monoFlag != 0 ? &f->monoFormat : &f->colourFormat;
    return f->next->ops.StartPage(f->next, monoFlag, controller);
}

int32_t EndPage(ES_Encoder* e, void* pageEnd) {
    ES_Sep2ContoneFilter* f = Filter(e);
    f->pageMode = kNoPage;
    f->chosen = nullptr;
    return f->next->ops.EndPage(f->next, pageEnd);
}

int32_t BeginImage(ES_Encoder* e, int32_t width, int32_t height, const ES_ImageFormat* format) {
    ES_Sep2ContoneFilter* f = Filter(e);
    // chosen is null before the first StartPage and after EndPage, so an image outside a page is
    // refused here.
    if (f->chosen == nullptr || width < 0) return -1;
    if (format != nullptr) f->format = *format;
    f->width = width;
    f->height = height;
    f->lines = 0;
    return f->next->ops.BeginImage(f->next, width, height, f->chosen);
}

int32_t EndImage(ES_Encoder* e) {
    ES_Sep2ContoneFilter* f = Filter(e);
    if (f->lines != f->height) return -1;
    return f->next->ops.EndImage(f->next);
}

ES_EdgeLine* GetLine(ES_Encoder* e) {
    ES_Sep2ContoneFilter* f = Filter(e);
    return f->next->ops.GetLine(f->next);
}

// Bypasses the join and the line count that EndImage compares with the height.
int32_t PassLine(ES_Encoder* e, void* line) {
    ES_Sep2ContoneFilter* f = Filter(e);
    return f->next->ops.PassLine(f->next, line);
}

// Owns the incoming line from the call on and returns it to the pool on every path. The joined
// pixels go into the single buffer at planes[0] of the new line.
int32_t PutRasterLine(ES_Encoder* e, ES_RasterLine* line) {
    ES_Sep2ContoneFilter* f = Filter(e);
    ES_RasterLine* out = ES_LinePool_GetRasterLine(f->pool, ES_RASTER_INTERLEAVED);
    if (out == nullptr) {
        ES_LinePool_PutRasterLine(f->pool, line);
        return -1;
    }
    // The format's bytes per pixel serve as the number of planes to join, at either bit depth;
    // without an open page the count is 0 instead of a read through null.
    const int32_t planes = f->chosen != nullptr ? static_cast<int32_t>(f->chosen->bytesPerPixel) : 0;
    const int32_t failed =
        ES_Planes_ToRaster(line->planes, out->planes[0], static_cast<int32_t>(f->bits), f->width, planes);
    ES_LinePool_PutRasterLine(f->pool, line);
    if (failed != 0) {
        ES_LinePool_PutRasterLine(f->pool, out);
        return -3;
    }
    // Counted before the next stage answers, so a line it rejects still counts.
    ++f->lines;
    return f->next->ops.PutRasterLine(f->next, out);
}

// The next stage is destroyed while this record still holds its pool reference; the record is
// freed last because the calls before it read its fields.
int32_t Destroy(ES_Encoder* e) {
    ES_Sep2ContoneFilter* f = Filter(e);
    f->next->ops.Destroy(f->next);
    ES_LinePool_Release(f->pool);
    DCM_WorkMemory_Free(f->memory, f);
    return 0;
}

}  // namespace

ES_Encoder* ES_FilterSep2Contone_Create(int32_t parameter, int32_t form, uint32_t monoBits,
                                        const ES_ImageFormat* monoFormat, uint32_t colourBits,
                                        const ES_ImageFormat* colourFormat, ES_Encoder* next, ES_LinePool* pool,
                                        DCM_WorkMemory* memory) {
    if (monoFormat == nullptr || colourFormat == nullptr || next == nullptr || pool == nullptr) return nullptr;
    // Checked before anything is allocated, so this exit has nothing to release.
    if (form != ES_FORM_PLANAR) {
        ES_LogMessage(memory, ES_FATAL, kUnit, 86);
        return nullptr;
    }
    auto* f = static_cast<ES_Sep2ContoneFilter*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_Sep2ContoneFilter)));
    if (f == nullptr) return nullptr;
    // Zeroing leaves chosen null, which keeps BeginImage closed until a page starts.
    std::memset(static_cast<void*>(f), 0, sizeof *f);
    f->next = next;
    f->req = ES_FilterReq(ES_FILTER_SEP2CONTONE);
    f->parameter = parameter;
    f->memory = memory;
    f->pool = pool;
    f->form = form;
    f->monoBits = monoBits;
    f->monoFormat = *monoFormat;
    f->colourBits = colourBits;
    f->colourFormat = *colourFormat;
    f->pageMode = kNoPage;
    // Nothing can fail after this point, so no exit has to drop the reference again.
    ES_LinePool_AddRef(pool);
    ES_Encoder* e = reinterpret_cast<ES_Encoder*>(f);
    ES_FilterSep2Contone_SetOps(e);
    return e;
}

void ES_FilterSep2Contone_SetOps(ES_Encoder* e) {
    ES_Sep2ContoneFilter* f = Filter(e);
    f->ops.StartPage = StartPage;
    f->ops.EndPage = EndPage;
    f->ops.BeginImage = BeginImage;
    f->ops.EndImage = EndImage;
    f->ops.GetLine = GetLine;
    f->ops.PassLine = PassLine;
    f->ops.PutEdgeLine = ES_Unsupported;
    f->ops.PutRasterLine = PutRasterLine;
    f->ops.Destroy = Destroy;
}
