// Colour conversion and trapping on a full A4 page at 600 dpi (4960 x 7016):
//   Grid/Tavo     the colour object's line form through the grid table of the
//                 package's resource library (RGB to the four-component form),
//   Grid/LittleCMS LittleCMS's sRGB-to-CMYK transform of the same pixels (its
//                 optimised device link, also a 3-D table), in the same run;
//   Trapping      the trapping filter's cost per colour page of text-like black
//                 strokes over coloured panels, lines handed to an empty stage;
//   TablesUnchanged the per-page table build when the colour block is unchanged.
// Items are pixels: items_per_second / 1e6 is Mpx/s.
#include <dlfcn.h>
#include <lcms2.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "render/edgesink/ES_EdgeLine.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_StageReq.h"
#include "render/edgesink/colour/CST_ColorObject.h"
#include "render/edgesink/filter/ES_FilterTrapping.h"
#include "render/imager/DCM_Controller.h"
#include "render/imager/DCM_WorkMemory.h"
#include "render/imager/ZB_Records.h"

#ifndef TAVO_MODULE_DIR_DEFAULT
#define TAVO_MODULE_DIR_DEFAULT ""
#endif

namespace {

// At 600 dpi this makes 34,799,360 pixels a page, the count that both grid benches and Trapping
// report for each iteration.
constexpr int32_t kWidth = 4960, kHeight = 7016;
// The 7016 page lines run through these rows 109 times and then use the first 40 once more, so the
// source stays at 4960 x 64 x 4 = 1,269,760 bytes instead of a whole page.
constexpr int32_t kBand = 64;  // rows of distinct pixels, repeated down the page

// Internal pixels (blue, green, red, x) of a photo-like band: smooth ramps
// with a small grain, every colour of the cube visited.
std::vector<uint8_t> Band() {
    std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kBand * 4);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < kBand; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            // Linear congruential step; unsigned arithmetic wraps modulo 2^32, so the fixed seed
            // gives the same band in both grid benches and in every run.
            seed = seed * 1664525u + 1013904223u;
            uint8_t* q = &p[(static_cast<size_t>(y) * kWidth + x) * 4];
            // The ramp reaches 254 at the right edge and the top three seed bits add 0 to 7. The
            // mask wraps the sum: 254 + 7 = 261 becomes 5, so a few pixels near that edge jump
            // from bright to dark.
            q[0] = static_cast<uint8_t>((x * 255 / kWidth + (seed >> 29)) & 255);
            // The sine keeps this between 7 and 247, so the cast needs no mask.
            q[1] = static_cast<uint8_t>((127 + 120 * std::sin(x / 300.0 + y / 9.0)));
            // Falls from 255 at the left edge while the row adds up to 126 and the grain up to 3.
            // At x = 0, y = 63 with full grain the sum 384 wraps to 128.
            q[2] = static_cast<uint8_t>(((kWidth - x) * 255 / kWidth + y * 2 + (seed >> 30)) & 255);
            q[3] = 0;
        }
    }
    return p;
}

// Either getBuffer is set or error holds text; GridTavo tests the text before it builds a Rig.
struct Library {
    RES_GetBufferFunc getBuffer = nullptr;
    std::string error;
};

const Library& Resources() {
    // Initialised on the first call and shared afterwards, so loading stays out of the timed
    // loops. The handle is not closed, which keeps getBuffer valid for the rest of the process.
    static const Library lib = [] {
        Library out;
        const char* env = std::getenv("TAVO_MODULE_DIR");
        // A variable that is set but empty counts as unset, and the build's default directory is
        // taken.
        const std::string dir = env != nullptr && *env ? env : TAVO_MODULE_DIR_DEFAULT;
        void* h = dlopen((dir + "/zbres.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) {
            out.error = "cannot load " + dir + "/zbres.so";
            return out;
        }
        out.getBuffer = reinterpret_cast<RES_GetBufferFunc>(dlsym(h, "RES_GetBuffer"));
        if (out.getBuffer == nullptr) out.error = "zbres.so lacks RES_GetBuffer";
        return out;
    }();
    return lib;
}

// A work memory, a controller over the resource library and the colour
// object of the driver's colour page: grid 23, no curves.
struct Rig {
    // 64 MiB that the work memory is laid over. The destructor body runs before members are
    // destroyed, so the area is still there while the object and the memory are taken down.
    std::vector<uint8_t> area = std::vector<uint8_t>(64u << 20);
    DCM_WorkMemory* memory = nullptr;
    std::unique_ptr<DCM_Controller> controller = std::make_unique<DCM_Controller>();
    std::unique_ptr<ZB_ColorBlock> block = std::make_unique<ZB_ColorBlock>();
    CST_ColorObject* object = nullptr;
    Rig() {
        void* const areas[1] = {area.data()};
        const uint32_t sizes[1] = {static_cast<uint32_t>(area.size())};
        memory = DCM_WorkMemory_Init(areas, sizes, 1, "/tmp/");
        // Starts the controller from all zeros; getBuffer is the one field set here, and it is the
        // way to the resource library's tables.
        std::memset(controller.get(), 0, sizeof *controller);
        controller->getBuffer = Resources().getBuffer;
        std::memset(block.get(), 0, sizeof *block);
        for (uint32_t& f : block->classFlags) f = CST_NO_CURVES | CST_NO_CURVE_ADJUST;
        block->outputClass = 3;
        // 0x17 is 23, the grid named above, in both bytes of the first two selectors; the third
        // holds 24 twice.
        block->tableSelect[0] = block->tableSelect[1] = 0x1717;
        block->tableSelect[2] = 0x1818;
        // The block, the memory and the controller must be filled in by now, as all three are
        // handed to the object.
        object = CST_Create(block.get(), memory, controller.get());
        // This first start is why the calls timed in TablesUnchanged meet a block that has not
        // changed since the previous one.
        if (object != nullptr) CST_StartJob(object);
    }
    ~Rig() {
        // The object was created on the work memory, so it goes first.
        CST_Destroy(object);
        DCM_WorkMemory_Destroy(memory);
    }
};

void GridTavo(benchmark::State& state) {
    // Tested before the Rig is built, because the controller would otherwise be given a null
    // getBuffer.
    if (!Resources().error.empty()) {
        state.SkipWithError(Resources().error.c_str());
        return;
    }
    Rig rig;
    const std::vector<uint8_t> band = Band();
    // As large as the band, not the page: output rows are overwritten every 64 lines, in step with
    // the source rows.
    std::vector<uint8_t> out(band.size());
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; ++y) {
            const uint8_t* s = &band[static_cast<size_t>(y % kBand) * kWidth * 4];
            uint8_t* d = &out[static_cast<size_t>(y % kBand) * kWidth * 4];
            // The four plane pointers address neighbouring bytes of one interleaved row, in Band's
            // order of blue, green, red, x. The casts are there because the line type takes
            // non-const pointers.
            CST_PlaneLine from{4, 4, kWidth, {const_cast<uint8_t*>(s), const_cast<uint8_t*>(s) + 1,
                                              const_cast<uint8_t*>(s) + 2, const_cast<uint8_t*>(s) + 3}};
            // The first three planes go to bytes 1 to 3 of a pixel and the fourth to byte 0, so
            // the order in memory differs from the plane order.
            CST_PlaneLine to{4, 4, kWidth, {d + 1, d + 2, d + 3, d}};  // the renderer's byte offsets of (3, 4, 1, 1)
            CST_ConvertLine(rig.object, &from, &to, 2);
        }
        // Makes the compiler treat the output as used, so the conversion cannot be dropped as dead
        // work.
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
}

// A printer profile for LittleCMS: Lab to CMYK through sRGB with gray
// component replacement, as a 17-point lut.
cmsHPROFILE CmykProfile() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // Serves as the sampler's cargo below, so it has to live until the lut is filled.
    cmsHTRANSFORM toRgb = cmsCreateTransform(lab, TYPE_Lab_16, srgb, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 4.3);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigCmykData);
    cmsSetPCS(h, cmsSigLabData);
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 4);
    // 17 nodes along each of three inputs make 4913 nodes of four outputs. The null table leaves
    // them to the sampler that follows.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 17, 3, 4, nullptr);
    cmsStageSampleCLut16bit(
        clut,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
            cmsUInt16Number rgb[3];
            cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), in, rgb, 1);
            const int c = 65535 - rgb[0], m = 65535 - rgb[1], y = 65535 - rgb[2];
            // The gray share of the three inks moves to black, so at least one of C, M and Y ends
            // at zero. RGB 50000, 40000, 20000 gives c 15535, m 25535, y 45535 and k 15535,
            // written as 0, 10000, 30000, 15535.
            const int k = std::min({c, m, y});
            out[0] = static_cast<cmsUInt16Number>(c - k);
            out[1] = static_cast<cmsUInt16Number>(m - k);
            out[2] = static_cast<cmsUInt16Number>(y - k);
            out[3] = static_cast<cmsUInt16Number>(k);
            // Nonzero tells LittleCMS to go on to the next node; zero would stop the sampling.
            return 1;
        },
        toRgb, 0);
    // The pipeline owns the stage from here on, so freeing the lut also frees clut and there is no
    // separate call for it.
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsWriteTag(h, cmsSigBToA0Tag, lut);
    // BToA1 is the relative colorimetric table, the intent GridLittleCms asks for; the perceptual
    // tag above carries the same lut.
    cmsWriteTag(h, cmsSigBToA1Tag, lut);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(lut);
    cmsDeleteTransform(toRgb);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return h;
}

void GridLittleCms(benchmark::State& state) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE cmyk = CmykProfile();
    // BGRA matches the band's byte order, and the fourth byte is skipped as an extra channel. CMYK
    // also takes four bytes a pixel, so input and output rows share one offset.
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_BGRA_8, cmyk, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    if (t == nullptr) {
        state.SkipWithError("LittleCMS made no transform");
        return;
    }
    const std::vector<uint8_t> band = Band();
    std::vector<uint8_t> out(band.size());
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; ++y) {
            const size_t at = static_cast<size_t>(y % kBand) * kWidth * 4;
            // One call a line, as in GridTavo, so that both benches carry the same per-line call
            // overhead.
            cmsDoTransform(t, &band[at], &out[at], kWidth);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
    cmsDeleteTransform(t);
    cmsCloseProfile(cmyk);
    cmsCloseProfile(srgb);
}

// An empty stage behind the filter: takes every line back to the pool.
struct Sink {
    // Must stay the first member: Trapping passes the Sink's address as an ES_Encoder*, whose ops
    // the filter calls, and PutEdgeLine casts that pointer back to reach the pool.
    ES_EncoderOps ops;
    ES_LinePool* pool;
};

ES_EncoderOps SinkOps() {
    ES_EncoderOps ops{};
    ops.StartPage = [](ES_Encoder*, int32_t, DCM_Controller*) { return 0; };
    ops.EndPage = [](ES_Encoder*, void*) { return 0; };
    ops.BeginImage = [](ES_Encoder*, int32_t, int32_t, const ES_ImageFormat*) { return 0; };
    ops.EndImage = [](ES_Encoder*) { return 0; };
    ops.GetLine = [](ES_Encoder*) -> ES_EdgeLine* { return nullptr; };
    ops.PassLine = [](ES_Encoder*, void*) { return 0; };
    ops.PutEdgeLine = [](ES_Encoder* e, ES_EdgeLine* line) {
        // Ends the trip of a line that Trapping took from the pool and the filter passed on;
        // without it the line would not get back to the pool.
        ES_LinePool_PutEdgeLine(reinterpret_cast<Sink*>(e)->pool, line);
        return 0;
    };
    // The filter is created for edge lines, so a raster line is answered with an error instead of
    // success.
    ops.PutRasterLine = [](ES_Encoder*, ES_RasterLine*) { return -1; };
    ops.Destroy = [](ES_Encoder*) { return 0; };
    return ops;
}

// Line y of the page: coloured panels with black strokes every 40 pixels
// (short text-like runs), white margins.
void FillLine(ES_EdgeLine* line, int32_t y) {
    static const uint32_t kPanels[4] = {0x00FFD060, 0x0060A0FF, 0x00A0FFA0, 0x00FFFFFF};
    int32_t n = 0;
    // Appends one run with both end columns included and counts it in n. Columns reach 4959 at
    // most, which fits the 16-bit fields.
    auto run = [&](int32_t x0, int32_t x1, uint32_t rgb) {
        ES_EdgeRun& r = line->runs[n++];
        r.flags = 0;
        r.x0 = static_cast<int16_t>(x0);
        r.x1 = static_cast<int16_t>(x1);
        // Moves the colour up by one byte and leaves the lowest byte zero: 0x00FFD060 is stored as
        // 0xFFD06000.
        r.value = uint64_t{rgb} << 8;
    };
    const uint32_t panel = kPanels[(y / 800) % 4];
    const bool textRow = (y % 40) < 24;
    int32_t x = 0;
    while (x < kWidth) {
        // Cells are 40 pixels wide and the width is an exact multiple, so 124 cells cover the line
        // without gaps, the last from 4920 to 4959.
        const int32_t end = std::min(kWidth - 1, x + 39);
        if (textRow && x > 100 && x < kWidth - 100) {
            // A six-pixel stroke opens the cell and the panel fills the rest: the cell at 120
            // gives runs 120-125 and 126-159. Strokes stand in the cells from 120 to 4840, 119 of
            // them, so a text row has 243 runs and a plain row 124.
            run(x, std::min(end, x + 5), 0);
            if (x + 6 <= end) run(x + 6, end, panel);
        } else {
            run(x, end, panel);
        }
        x = end + 1;
    }
    line->runCount = n;
    line->kind = ES_LINE_SOLID;
}

void Trapping(benchmark::State& state) {
    std::vector<uint8_t> area(64u << 20);
    void* const areas[1] = {area.data()};
    const uint32_t sizes[1] = {static_cast<uint32_t>(area.size())};
    DCM_WorkMemory* memory = DCM_WorkMemory_Init(areas, sizes, 1, "/tmp/");
    const ES_StageReq tally = {1, 0, 5, 0, 32, 3, 1, 1};
    ES_LinePool* pool = ES_LinePool_Create(memory, kWidth, kHeight, 4, &tally);
    // The filter keeps working with this address, so the sink has to outlive it, as does the pool.
    Sink sink{SinkOps(), pool};
    const ES_ImageFormat format{3, 4, 1, 1};
    ES_Encoder* filter = ES_FilterTrapping_Create(5, ES_FORM_EDGE, 8, 0, &format, 8, 0x1000008, &format,
                                                  reinterpret_cast<ES_Encoder*>(&sink), pool, memory);
    if (filter == nullptr) {
        state.SkipWithError("no filter");
        return;
    }
    for (auto _ : state) {
        // The calls keep the stage order: page, image, lines from top to bottom, end of image, end
        // of page.
        filter->ops.StartPage(filter, 0, nullptr);
        filter->ops.BeginImage(filter, kWidth, kHeight, &format);
        for (int32_t y = 0; y < kHeight; ++y) {
            ES_EdgeLine* line = ES_LinePool_GetEdgeLine(pool);
            // Filling the runs is inside the timed loop, so the result includes this cost besides
            // the filter's.
            FillLine(line, y);
            filter->ops.PutEdgeLine(filter, line);
        }
        filter->ops.EndImage(filter);
        filter->ops.EndPage(filter, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
    state.SetLabel("time per iteration = one colour page");
    // Torn down in reverse order of creation: the filter uses the pool, and the pool was made on
    // the work memory.
    filter->ops.Destroy(filter);
    ES_LinePool_Release(pool);
    DCM_WorkMemory_Destroy(memory);
}

void TablesUnchanged(benchmark::State& state) {
    Rig rig;
    // The Rig's constructor has already started the job once with this block, so even the first
    // timed call is a repeat.
    for (auto _ : state) benchmark::DoNotOptimize(CST_StartJob(rig.object));
}

}  // namespace

// Wall-clock time drives the rates of this bench and of the LittleCMS one, so the two figures
// compare directly.
BENCHMARK(GridTavo)->Name("Grid/Tavo")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GridLittleCms)->Name("Grid/LittleCMS")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Trapping)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TablesUnchanged)->Unit(benchmark::kNanosecond);
