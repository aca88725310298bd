/*
 * Turns 8-bit edge lines into packed 1-bit raster lines by thresholding, as one stage in a chain
 * of encoders. StartPage must come first, as it looks up the screen and picks the run fillers;
 * BeginImage then sets the width, restarts the line counter and installs the mono or colour line
 * handler. For each edge line PutLine takes a raster line from the pool, has Plane threshold into
 * it plane by plane, and passes it to the next stage. Plane carries bit position and screen column
 * from run to run in one ES_HalftoneBits, so solid and pixel runs join without a seam.
 */
#include "render/edgesink/filter/SIF_ES_FilterHalftone.h"

#include <cstring>

#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_LogMessage.h"
#include "render/edgesink/ES_StageReq.h"
#include "render/edgesink/formatter/ES_ResourceTables.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

constexpr const char* kUnit = ".\\src\\SIF_ES_FilterHalftone";
// Would count as mono in the `pageMode != 0` tests, so the guards check `chosen` to learn whether
// a page is open.
constexpr int32_t kNoPage = -999;
constexpr int32_t kMaxPatternWidth = 128;

// The cast holds only while both types agree on where `ops` lies; here it is the first member.
ES_HalftoneFilter* Filter(ES_Encoder* e) { return reinterpret_cast<ES_HalftoneFilter*>(e); }

// The first pixel goes to bit 7: with bits = 3 a set bit adds 0x10. A full byte is written at
// once, so `bits` stays within 0..7 between calls.
inline void PutBit(ES_HalftoneBits* s, uint32_t bit) {
    s->acc = static_cast<uint8_t>(s->acc | (bit << (7 - s->bits)));
    if (++s->bits == 8) {
        *s->out++ = s->acc;
        s->acc = 0;
        s->bits = 0;
    }
}

// One pixel through the threshold rule; the column wraps at W.
inline void PutPixel(ES_HalftoneBits* s, const uint8_t* row, int32_t w, uint8_t value) {
    PutBit(s, value >= row[s->column] ? 1u : 0u);
    if (++s->column == w) s->column = 0;
}

// Works for every cell width and starting bit, which makes it the fallback for what FillPeriods
// cannot take.
void FillPixelByPixel(ES_HalftoneBits* s, uint8_t value) {
    const int32_t w = s->screen->width;
    const uint8_t* row = ES_HalftoneScreen_Thresholds(s->screen) + s->rowOffset;
    for (; s->remaining > 0; --s->remaining) PutPixel(s, row, w, value);
}

// Builds one period of W bits starting at the column that follows the
// pending byte, completes that byte, copies whole periods and the rest.
template <bool kWord>
void FillPeriods(ES_HalftoneBits* s, uint8_t value, int32_t cellBytes) {
    // Needs W to be a multiple of 8, at most kMaxPatternWidth, and at least W pixels remaining.
    // Then a period is a whole number of bytes, and the run is long enough to complete the pending
    // byte.
    const int32_t w = s->screen->width;
    const uint8_t* row = ES_HalftoneScreen_Thresholds(s->screen) + s->rowOffset;
    // Pixels missing from the pending byte, 0 when none is pending. Example with W = 32, column 5,
    // bits 3: d = 5, so the pattern starts at column 10 and its last five bits are columns 5 to 9,
    // just those the pending byte lacks.
    const int32_t d = (8 - s->bits) % 8;
    uint8_t pattern[kMaxPatternWidth / 8] = {};
    int32_t col = (s->column + d) % w;
    for (int32_t j = 0; j < w; ++j) {
        if (value >= row[col]) pattern[j >> 3] = static_cast<uint8_t>(pattern[j >> 3] | (0x80u >> (j & 7)));
        if (++col == w) col = 0;
    }
    int32_t n = s->remaining;
    if (d > 0) {
        // The low d bits of the last byte are columns k .. k + d - 1.
        *s->out++ = static_cast<uint8_t>(s->acc | (pattern[cellBytes - 1] & ((1u << d) - 1)));
        s->acc = 0;
        s->bits = 0;
        n -= d;
        s->column = (s->column + d) % w;
    }
    // Output is byte-aligned here. A run of 100 in the example above has 95 pixels left: two
    // periods, then a rest of 31, which is three whole bytes and seven bits.
    const int32_t periods = n / w;
    for (int32_t i = 0; i < periods; ++i) {
        if constexpr (kWord) {
            // The constant size lets the compiler copy one word; memcpy keeps the byte order and
            // needs no alignment.
            std::memcpy(s->out, pattern, 4);
            s->out += 4;
        } else {
            std::memcpy(s->out, pattern, static_cast<size_t>(cellBytes));
            s->out += cellBytes;
        }
    }
    const int32_t rest = n % w;
    std::memcpy(s->out, pattern, static_cast<size_t>(rest / 8));
    s->out += rest / 8;
    if (rest % 8 != 0) {
        // Keeps the top rest % 8 bits and clears the others, because PutBit and the next run OR
        // their bits into acc. For 7 bits, 0xFF00 >> 7 leaves 0xFE in the low byte.
        s->acc = static_cast<uint8_t>(pattern[rest / 8] & (0xFF00u >> (rest % 8)));
        s->bits = rest % 8;
    }
    // n no longer counts the d pixels already added to the column. In the example (10 + 95) % 32 =
    // 9, the same as (5 + 100) % 32.
    s->column = (s->column + n) % w;
    s->remaining = 0;
}

int32_t StartPage(ES_Encoder* e, int32_t monoFlag, DCM_Controller* controller) {
    ES_HalftoneFilter* f = Filter(e);
    f->pageMode = monoFlag;
    f->chosen = monoFlag != 0 ? &f->monoFormat : &f->colourFormat;
    f->controller = controller;
    const ES_HalftoneScreen* screen = SIF_ES_FilterHalftone_GetScreen(controller, f->screenNumber);
    for (int32_t i = 0; i < 4; ++i) {
        f->screens[i] = screen;
        f->fillers[i] = screen != nullptr && screen->width == 32 ? SIF_ES_FilterHalftone_FillRun32
                                                                   : SIF_ES_FilterHalftone_FillRun;
    }
    // Every page needs a screen; a block with an empty cell cannot tile it.
    if (screen == nullptr || screen->width == 0 || screen->height == 0) {
        ES_LogMessage(f->memory, "no halftone screen %d\n", f->screenNumber);
        // `chosen` is already set at this point, so the null screens are what make BeginImage and
        // PutLine refuse the page.
        for (const ES_HalftoneScreen*& s : f->screens) s = nullptr;
        return -1;
    }
    return f->next->ops.StartPage(f->next, monoFlag, controller);
}

int32_t EndPage(ES_Encoder* e, void* pageEnd) {
    ES_HalftoneFilter* f = Filter(e);
    // The screens stay set, but with `chosen` null a late line is given back to the pool and
    // answered with -1.
    f->pageMode = kNoPage;
    f->chosen = nullptr;
    return f->next->ops.EndPage(f->next, pageEnd);
}

// One plane of a line: `step` bytes per pixel in the pixel buffer, byte
// `plane` of each pixel and of each solid value.
void Plane(ES_HalftoneFilter* f, const ES_EdgeLine* line, int32_t plane, int32_t step, uint8_t* out) {
    const ES_HalftoneScreen* screen = f->screens[plane];
    const int32_t w = screen->width;
    const int32_t r = f->lineCounter % screen->height;
    ES_HalftoneBits s{};
    s.out = out;
    s.screen = screen;
    s.rowOffset = r * w;
    // Row 3 with shift 10 and W = 32 starts at column 30. The product is taken in 64 bits because
    // two 16-bit factors can exceed int32_t.
    s.column = static_cast<int32_t>((static_cast<int64_t>(r) * screen->rowShift) % w);
    const uint8_t* row = ES_HalftoneScreen_Thresholds(screen) + s.rowOffset;
    const int32_t cellBytes = w % 8 == 0 ? w / 8 : 0;
    std::memset(out, 0, static_cast<size_t>((f->width + 7) / 8));  // runs short of the width leave zeros
    const uint8_t* p = line->pixels + plane;
    int32_t x = 0;
    for (int32_t i = 0; i < line->runCount; ++i) {
        const ES_EdgeRun* run = &line->runs[i];
        int32_t n = ES_EdgeRun_Length(run);
        if (n > f->width - x) n = f->width - x;  // never past the line's bytes
        if (n <= 0) continue;
        if ((run->flags & ES_RUN_PIXELS) != 0) {
            for (int32_t k = 0; k < n; ++k) PutPixel(&s, row, w, p[k * step]);
        } else {
            s.remaining = n;
            f->fillers[plane](&s, ES_EdgeRun_Byte(run, plane), cellBytes);
        }
        // Solid runs advance the pixel pointer too: the buffer is indexed by position in the line,
        // not packed with the pixel runs alone.
        p += n * step;
        x += n;
    }
    // Writes the last partial byte, its unused low bits zero. Without it, up to seven pixels at
    // the end of the line would be lost.
    if (s.bits != 0) *s.out = s.acc;
}

// Takes over the edge line and gives it back to the pool on every path. The raster line passes to
// the next stage, whose result is returned.
int32_t PutLine(ES_HalftoneFilter* f, ES_EdgeLine* line, bool colour) {
    // A line after a page whose screen was missing has nothing to meet.
    if (f->screens[0] == nullptr || f->chosen == nullptr) {
        ES_LinePool_PutEdgeLine(f->pool, line);
        return -1;
    }
    ES_RasterLine* raster = ES_LinePool_GetRasterLine(f->pool, colour ? ES_RASTER_PLANAR : ES_RASTER_INTERLEAVED);
    if (raster == nullptr) {
        // The line is ours from PutEdgeLine on; kept, the pool would run dry.
        ES_LinePool_PutEdgeLine(f->pool, line);
        return -1;
    }
    if (colour) {
        for (int32_t i = 0; i < 4; ++i) Plane(f, line, i, 4, raster->planes[i]);
    } else {
        Plane(f, line, 0, 1, raster->planes[0]);
    }
    ES_LinePool_PutEdgeLine(f->pool, line);
    // Selects the cell row of the next line, so it advances only after all planes of this one are
    // done.
    ++f->lineCounter;
    return f->next->ops.PutRasterLine(f->next, raster);
}

int32_t PutEdgeLineMono(ES_Encoder* e, ES_EdgeLine* line) { return PutLine(Filter(e), line, false); }
int32_t PutEdgeLineColor(ES_Encoder* e, ES_EdgeLine* line) { return PutLine(Filter(e), line, true); }

// The format argument is ignored; the next stage gets the one chosen at StartPage. Resetting
// lineCounter makes each image start at cell row 0.
int32_t BeginImage(ES_Encoder* e, int32_t width, int32_t height, const ES_ImageFormat*) {
    ES_HalftoneFilter* f = Filter(e);
    if (f->chosen == nullptr || f->screens[0] == nullptr) return -1;
    // One-bit planes always fit a pool line; wider images do not fit its pixel buffer.
    if (width < 0 || width > f->pool->paddedWidth) return -1;
    f->width = width;
    f->lineCounter = 0;
    f->ops.PutEdgeLine = f->pageMode != 0 ? PutEdgeLineMono : PutEdgeLineColor;
    f->ops.PutRasterLine = ES_Unsupported;
    return f->next->ops.BeginImage(f->next, width, height, f->chosen);
}

int32_t EndImage(ES_Encoder* e) { return Filter(e)->next->ops.EndImage(Filter(e)->next); }
ES_EdgeLine* GetLine(ES_Encoder* e) { return Filter(e)->next->ops.GetLine(Filter(e)->next); }
int32_t PassLine(ES_Encoder* e, void* line) { return Filter(e)->next->ops.PassLine(Filter(e)->next, line); }

int32_t Destroy(ES_Encoder* e) {
    ES_HalftoneFilter* f = Filter(e);
    f->next->ops.Destroy(f->next);
    ES_LinePool_Release(f->pool);
    // The record is freed last, since `next`, `pool` and `memory` are read from it.
    DCM_WorkMemory_Free(f->memory, f);
    return 0;
}

}  // namespace

void SIF_ES_FilterHalftone_FillRun(ES_HalftoneBits* s, uint8_t value, int32_t cellBytes) {
    // Runs shorter than one cell, widths that are no multiple of 8 and cells too wide for the
    // pattern buffer go pixel by pixel.
    if (s->remaining < s->screen->width || cellBytes == 0 || s->screen->width > kMaxPatternWidth) {
        FillPixelByPixel(s, value);
        return;
    }
    FillPeriods<false>(s, value, cellBytes);
}

void SIF_ES_FilterHalftone_FillRun32(ES_HalftoneBits* s, uint8_t value, int32_t cellBytes) {
    // StartPage picks this filler by width alone, so short runs still arrive here and are handed
    // to the general one.
    if (s->remaining < 32 || s->screen->width != 32 || cellBytes != 4) {
        SIF_ES_FilterHalftone_FillRun(s, value, cellBytes);
        return;
    }
    FillPeriods<true>(s, value, cellBytes);
}

const ES_HalftoneScreen* SIF_ES_FilterHalftone_GetScreen(DCM_Controller* controller, int32_t screenNumber) {
    if (controller == nullptr) return nullptr;
    return static_cast<const ES_HalftoneScreen*>(
        ES_Resource_Screen(controller, static_cast<uint32_t>(screenNumber)));
}

ES_Encoder* SIF_ES_FilterHalftone_Create(int32_t screenNumber, int32_t form, uint32_t, const ES_ImageFormat* monoFormat,
                                         uint32_t, const ES_ImageFormat* colourFormat, ES_Encoder* next,
                                         ES_LinePool* pool, DCM_WorkMemory* memory) {
    if (monoFormat == nullptr || colourFormat == nullptr || next == nullptr || pool == nullptr) return nullptr;
    auto* f = static_cast<ES_HalftoneFilter*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_HalftoneFilter)));
    if (f == nullptr) return nullptr;
    *f = ES_HalftoneFilter{};
    f->req = ES_PluginFilterReq(ES_FILTER_HALFTONE);
    if ((form & f->req->acceptedForms) == 0 || form != ES_FORM_EDGE) {
        ES_LogMessage(memory, ES_FATAL, kUnit, 134);
        DCM_WorkMemory_Free(memory, f);
        return nullptr;
    }
    f->next = next;
    f->screenNumber = screenNumber;
    f->memory = memory;
    // Taken after the last failure exit, so the error path has only the record to free. On failure
    // `next` is left untouched and stays with the caller.
    f->pool = ES_LinePool_AddRef(pool);
    f->form = form;
    // Copied by value, as `chosen` later points at these members.
    f->monoFormat = *monoFormat;
    f->colourFormat = *colourFormat;
    f->pageMode = kNoPage;
    ES_Encoder* e = reinterpret_cast<ES_Encoder*>(f);
    SIF_ES_FilterHalftone_SetOps(e);
    return e;
}

void SIF_ES_FilterHalftone_SetOps(ES_Encoder* e) {
    ES_HalftoneFilter* f = Filter(e);
    f->ops.StartPage = StartPage;
    f->ops.EndPage = EndPage;
    f->ops.BeginImage = BeginImage;
    f->ops.EndImage = EndImage;
    f->ops.GetLine = GetLine;
    f->ops.PassLine = PassLine;
    // The line handlers follow the page mode of the image begun last.
    const bool begun = f->chosen != nullptr && f->ops.PutEdgeLine != nullptr;
    // A new record is zeroed and has no chosen format, so edge lines are refused until BeginImage
    // installs a handler.
    f->ops.PutEdgeLine = begun ? (f->pageMode != 0 ? PutEdgeLineMono : PutEdgeLineColor)
                               : static_cast<int32_t (*)(ES_Encoder*, ES_EdgeLine*)>(ES_Unsupported);
    f->ops.PutRasterLine = ES_Unsupported;
    f->ops.Destroy = Destroy;
}
