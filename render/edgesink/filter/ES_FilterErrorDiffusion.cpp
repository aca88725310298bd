/*
 * Halftones each plane of a line to one bit per pixel and sends the result down the encoder chain.
 * Edge and interleaved lines are first split into a pooled planar line, while planar input goes
 * straight to the diffusion step, which writes into a second pooled line. The error rows carry
 * state from one line to the next, so lines must arrive in order. StartPage has to come before
 * BeginImage, which clears that state, and EndImage checks the number of lines.
 */
#include "render/edgesink/filter/ES_FilterErrorDiffusion.h"

#include <cstring>

#include "render/edgesink/ES_LineConvert.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

// Inputs are shifted left by 16 before they meet these two, so errors keep 16 fractional bits.
constexpr int32_t kThreshold = 0x800000;  // 128.0
constexpr int32_t kFull = 0xFF0000;       // 255.0

// Create hands out the filter record itself as the encoder, so the cast only undoes that.
ES_DiffusionFilter* Filter(ES_Encoder* e) { return reinterpret_cast<ES_DiffusionFilter*>(e); }

// Reads through chosen, so a page must be open.
int32_t Planes(const ES_DiffusionFilter* f) { return static_cast<int32_t>(f->chosen->bytesPerPixel); }

// Any non-zero flag selects the mono format. chosen points into this record, so it needs no
// freeing.
int32_t StartPage(ES_Encoder* e, int32_t monoFlag, DCM_Controller* controller) {
    ES_DiffusionFilter* f = Filter(e);
    f->pageMode = monoFlag;
    f->chosen = monoFlag != 0 ? &f->monoFormat : &f->colourFormat;
    return f->next->ops.StartPage(f->next, monoFlag, controller);
}

int32_t EndPage(ES_Encoder* e, void* pageEnd) {
    ES_DiffusionFilter* f = Filter(e);
    f->pageMode = ES_DIFFUSION_NO_PAGE;
    f->chosen = nullptr;
    return f->next->ops.EndPage(f->next, pageEnd);
}

int32_t BeginImage(ES_Encoder* e, int32_t width, int32_t height, const ES_ImageFormat* format) {
    ES_DiffusionFilter* f = Filter(e);
    if (f->chosen == nullptr) return -1;
    const int32_t planes = Planes(f);
    // The last pixel reads the row above up to index width + 3, hence width + 4 values; a plane
    // beyond f->planes would have no store.
    if (width < 0 || width + 4 > f->rowLength || planes < 1 || planes > f->planes) return -1;
    if (format != nullptr) f->format = *format;
    f->width = width;
    f->height = height;
    f->lines = 0;
    // Both rows are cleared so that the first line takes no error from an earlier image, and the
    // pointers are reset because an odd number of lines leaves them swapped.
    for (int32_t i = 0; i < planes; ++i) {
        std::memset(f->store[i], 0, sizeof(int32_t) * 2 * static_cast<size_t>(f->rowLength));
        f->previous[i] = f->store[i];
        f->current[i] = f->store[i] + f->rowLength;
    }
    return f->next->ops.BeginImage(f->next, width, height, f->chosen);
}

int32_t EndImage(ES_Encoder* e) {
    ES_DiffusionFilter* f = Filter(e);
    if (f->lines != f->height) return -1;
    return f->next->ops.EndImage(f->next);
}

ES_EdgeLine* GetLine(ES_Encoder* e) {
    ES_DiffusionFilter* f = Filter(e);
    return f->next->ops.GetLine(f->next);
}

// Lines sent this way are neither diffused nor counted, so EndImage still expects height lines
// through the put handlers.
int32_t PassLine(ES_Encoder* e, void* line) {
    ES_DiffusionFilter* f = Filter(e);
    return f->next->ops.PassLine(f->next, line);
}

// Takes over the planar line and returns it to the pool on either path; the new line belongs to
// the next stage once put. It serves both converting handlers and is itself the entry for planar
// input.
int32_t PutPlanes(ES_Encoder* e, ES_RasterLine* line) {
    ES_DiffusionFilter* f = Filter(e);
    ES_RasterLine* out = ES_LinePool_GetRasterLine(f->pool, ES_RASTER_PLANAR);
    if (out == nullptr) {
        ES_LinePool_PutRasterLine(f->pool, line);
        return -1;
    }
    for (int32_t i = 0; i < Planes(f); ++i) {
        ES_FilterErrorDiffusion_DiffuseRow(f->width, line->planes[i], out->planes[i], f->previous[i], f->current[i]);
        // The errors just made become the row above for the next line. The older row can be reused
        // uncleared, since each pixel's value is written before it is read again.
        int32_t* swap = f->previous[i];
        f->previous[i] = f->current[i];
        f->current[i] = swap;
    }
    ES_LinePool_PutRasterLine(f->pool, line);
    ++f->lines;
    return f->next->ops.PutRasterLine(f->next, out);
}

int32_t PutEdgeLine(ES_Encoder* e, ES_EdgeLine* line) {
    ES_DiffusionFilter* f = Filter(e);
    ES_RasterLine* planar = ES_LinePool_GetRasterLine(f->pool, ES_RASTER_PLANAR);
    if (planar == nullptr) {
        ES_LinePool_PutEdgeLine(f->pool, line);
        return -1;
    }
    const int32_t failed = ES_EdgeLine_ToPlanes(line, planar->planes, Planes(f));
    // The planes now hold all that is needed, so the edge line goes back whether or not the
    // conversion worked.
    ES_LinePool_PutEdgeLine(f->pool, line);
    if (failed != 0) {
        ES_LinePool_PutRasterLine(f->pool, planar);
        return -3;
    }
    return PutPlanes(e, planar);
}

int32_t PutRasterLine(ES_Encoder* e, ES_RasterLine* line) {
    ES_DiffusionFilter* f = Filter(e);
    ES_RasterLine* planar = ES_LinePool_GetRasterLine(f->pool, ES_RASTER_PLANAR);
    if (planar == nullptr) {
        ES_LinePool_PutRasterLine(f->pool, line);
        return -1;
    }
    const int32_t failed = ES_Raster_ToPlanes(line, planar->planes, f->width, Planes(f));
    ES_LinePool_PutRasterLine(f->pool, line);
    if (failed != 0) {
        ES_LinePool_PutRasterLine(f->pool, planar);
        return -3;
    }
    return PutPlanes(e, planar);
}

// Visits all four slots whatever the plane count; those never allocated are still null from the
// zeroing in Create.
void FreeStores(ES_DiffusionFilter* f) {
    for (int32_t*& s : f->store) {
        DCM_WorkMemory_Free(f->memory, s);
        s = nullptr;
    }
}

// The record goes last because its next, pool and memory fields are needed until then.
int32_t Destroy(ES_Encoder* e) {
    ES_DiffusionFilter* f = Filter(e);
    f->next->ops.Destroy(f->next);
    FreeStores(f);
    ES_LinePool_Release(f->pool);
    DCM_WorkMemory_Free(f->memory, f);
    return 0;
}

}  // namespace

void ES_FilterErrorDiffusion_DiffuseRow(int32_t n, const uint8_t* input, uint8_t* out, const int32_t* previous,
                                        int32_t* current) {
    // Pixel x's values sit at index x + 1; index 0 and the three past the
    // last pixel stay 0.
    const int32_t* above = previous + 1;
    int32_t* row = current + 1;
    int32_t left = 0;
    // One output byte per round: with n = 10 the second round handles two pixels and can set only
    // bits 0x80 and 0x40.
    for (int32_t base = 0; base < n; base += 8) {
        uint32_t byte = 0;
        const int32_t end = n - base < 8 ? n - base : 8;
        for (int32_t k = 0; k < end; ++k) {
            const int32_t x = base + k;
            // With no error from above, inputs 100, 100 give 100 (clear, error 100), then 100 + 50
            // = 150 (set, error 150 - 255 = -105). The weights add up to 1, so errors stay within
            // about -127 to 128 and the sum cannot overflow.
            const int32_t v = (int32_t{input[x]} << 16) + (left >> 1) + (above[x] >> 2) + (above[x + 1] >> 3) +
                              (above[x + 2] >> 4) + (above[x + 3] >> 4);
            const bool set = v >= kThreshold;
            byte |= (set ? 0x80u : 0u) >> k;
            left = set ? v - kFull : v;
            row[x] = left;
        }
        out[base / 8] = static_cast<uint8_t>(byte);
    }
}

ES_Encoder* ES_FilterErrorDiffusion_Create(int32_t parameter, int32_t form, const ES_ImageFormat* monoFormat,
                                           const ES_ImageFormat* colourFormat, ES_Encoder* next, ES_LinePool* pool,
                                           DCM_WorkMemory* memory) {
    const ES_StageReq* req = ES_FilterReq(ES_FILTER_ERRORDIFFUSION);
    if (monoFormat == nullptr || colourFormat == nullptr || next == nullptr || pool == nullptr) return nullptr;
    // The record has four store slots, hence the limit. The form must also be exactly one of the
    // three, as the mask test alone would let a combination through.
    if (pool->bytesPerPixel > 4 || (req->acceptedForms & form) == 0 ||
        (form != ES_FORM_EDGE && form != ES_FORM_RASTER && form != ES_FORM_PLANAR)) {
        return nullptr;
    }
    auto* f = static_cast<ES_DiffusionFilter*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_DiffusionFilter)));
    if (f == nullptr) return nullptr;
    std::memset(static_cast<void*>(f), 0, sizeof *f);
    f->next = next;
    f->req = req;
    f->parameter = parameter;
    f->memory = memory;
    f->pool = pool;
    f->form = form;
    f->monoFormat = *monoFormat;
    f->colourFormat = *colourFormat;
    f->pageMode = ES_DIFFUSION_NO_PAGE;
    f->planes = pool->bytesPerPixel;
    // Leaves room for any width up to the pool's padded width: lineLength 100 and paddedWidth 104
    // give 108 values.
    f->rowLength = pool->lineLength > pool->paddedWidth + 4 ? pool->lineLength : pool->paddedWidth + 4;
    for (int32_t i = 0; i < f->planes; ++i) {
        f->store[i] = static_cast<int32_t*>(
            DCM_WorkMemory_Alloc(memory, static_cast<int32_t>(sizeof(int32_t)) * 2 * f->rowLength));
        if (f->store[i] == nullptr) {
            FreeStores(f);
            DCM_WorkMemory_Free(memory, f);
            return nullptr;
        }
    }
    // The reference is taken after the last failure exit, so the exits above have only memory to
    // give back.
    ES_LinePool_AddRef(pool);
    ES_Encoder* e = reinterpret_cast<ES_Encoder*>(f);
    ES_FilterErrorDiffusion_SetOps(e);
    return e;
}

void ES_FilterErrorDiffusion_SetOps(ES_Encoder* e) {
    ES_DiffusionFilter* f = Filter(e);
    f->ops.StartPage = StartPage;
    f->ops.EndPage = EndPage;
    f->ops.BeginImage = BeginImage;
    f->ops.EndImage = EndImage;
    f->ops.GetLine = GetLine;
    f->ops.PassLine = PassLine;
    // Assigned one by one: a conditional between a function and the
    // converting ES_Unsupported has no common type.
    f->ops.PutEdgeLine = ES_Unsupported;
    f->ops.PutRasterLine = ES_Unsupported;
    // Needs form to be set already. One put handler at most becomes real; the other keeps refusing
    // its kind of line.
    if (f->form == ES_FORM_EDGE) f->ops.PutEdgeLine = PutEdgeLine;
    if (f->form == ES_FORM_RASTER) f->ops.PutRasterLine = PutRasterLine;
    if (f->form == ES_FORM_PLANAR) f->ops.PutRasterLine = PutPlanes;
    f->ops.Destroy = Destroy;
}
