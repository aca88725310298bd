// Text through the whole library: a page of 5,000 characters of 10 pt
// Liberation Sans at 600 dpi (50 lines of 100), drawn with ZB_DrawCodeFont by
// the outline route. Glyphs per second with a warm glyph cache (the cache
// lives as long as the handle) and a cold one (a new handle per page), the
// page rendered to KORA bytes, and beside it FreeType rendering the same
// 5,000 glyphs to one-bit bitmaps.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/tavo_sim_font.h"
#include "platform/tavo_sim_info.h"
#include "render/edgesink/ES_Interface.h"
#include "render/imager/ZB_Exports.h"
#include "render/imager/ZB_Lifecycle.h"
#include "render/imager/ZB_Records.h"

#ifndef TAVO_MODULE_DIR_DEFAULT
// Used by Job to set TAVO_MODULE_DIR when the environment lacks it; a value from the build takes
// precedence.
#define TAVO_MODULE_DIR_DEFAULT ""
#endif

namespace {

constexpr uint16_t kWidth = 4960, kHeight = 7016;  // A4 at 600 dpi
constexpr int kLines = 50, kPerLine = 100;
// 10 / 72 * 600 is 83.3, rounded to 83. In the LOGFONT convention a negative height means the
// character height, not the cell height, which matches the 83-pixel size given to FreeType below.
constexpr int32_t kHeightPixels = -83;  // 10 pt at 600 dpi

// Clears the field first and copies at most size - 1 characters, so the result is terminated and
// zero-padded; longer text is cut off.
void SetText(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::strncpy(field, text.c_str(), size - 1);
}

std::string LineText(int line) {
    static const char kWords[] = "The quick brown fox jumps over the lazy dog, 0123456789 times; ";
    std::string s;
    for (int k = 0; k < kPerLine; ++k) s += kWords[(line * 7 + k) % (sizeof kWords - 1)];
    return s;
}

// One library handle with the blocks it was created from, kept as members so that they live as
// long as the handle. The constructor starts the job and the destructor ends it; callers must
// check handle, which is null if initialisation failed.
struct Job {
    ZB_InitBlock init{};
    ZB_OutputDescriptor output{};
    ZB_SinkSpecBlock sink{};
    std::vector<uint8_t> colour = std::vector<uint8_t>(sizeof(ZB_ColorBlock));
    uint8_t reserved[268]{};
    ZB_ResourceLibrary resource{};
    ZB_Handle* handle = nullptr;
    std::string outPath;

    Job() {
        // Set only if absent, so a directory chosen by the caller is kept. It has to happen before
        // ZB_Initialize.
        if (std::getenv("TAVO_MODULE_DIR") == nullptr) setenv("TAVO_MODULE_DIR", TAVO_MODULE_DIR_DEFAULT, 1);
        tavo_sim_SetVersion(5, 1, 2600, 2, nullptr);  // glyph outlines, not character cells
        init.size = sizeof init;
        init.outputResolutionX = init.outputResolutionY = 600;
        init.inputResolutionX = init.inputResolutionY = 600;
        init.imageResolutionX = init.imageResolutionY = 600;
        init.maxPageWidth = 7200;
        init.maxPageHeight = 21260;
        char dir[] = "/tmp/tavo-benchXXXXXX";
        // mkdtemp replaces the X characters in dir with a unique suffix, giving each Job a fresh
        // folder for temporary files and output.
        const std::string folder = std::string(mkdtemp(dir)) + "/";
        SetText(init.tempPrefix, sizeof init.tempPrefix, folder);
        init.orientationRule = 1;
        outPath = folder + "text.kora";
        output.size = sizeof output;
        SetText(output.filePath, sizeof output.filePath, outPath);
        sink.size = sizeof sink;
        const uint32_t mono[4] = {0, 1, 1, 1}, classes[4] = {3, 4, 1, 1};
        std::memcpy(sink.monoClasses, mono, sizeof mono);
        std::memcpy(sink.colourClasses, classes, sizeof classes);
        sink.monoSet = {8, 0, {1, 1, 0, 0}};
        sink.colourSet = {8, 0x1000008, {3, 3, 0, 1}};
        sink.formatterType = ES_EDGESINK_KORA;
        sink.encoderType = ES_ENCODER_SQ21;
        sink.encoderParam = 64;
        resource.size = sizeof resource;
        SetText(resource.path, sizeof resource.path, "zbres.dll");
        handle = ZB_Initialize(&init, &output, &sink, reinterpret_cast<ZB_ColorBlock*>(colour.data()), reserved,
                               &resource);
        if (handle != nullptr) ZB_StartJob(handle, 0, 0, 0);
    }
    ~Job() {
        if (handle != nullptr) {
            ZB_EndJob(handle, 0, 0, 0);
            ZB_Finalize(handle);
        }
        // Undoes the version set in the constructor, after the handle has been finalized.
        tavo_sim_ResetInfo();
    }
    // Opens a page and selects colour and font again for it. The calls run in order and stop at
    // the first failure, which is returned as false.
    bool StartPage() {
        ZB_PageRecord record{};
        record.size = sizeof record;
        record.colourPage = 2;
        record.width = record.widthExact = kWidth;
        record.height = record.heightExact = kHeight;
        record.orientation = 1;
        ZB_PageParams params{};
        params.size = sizeof params;
        params.paperCode = 9;
        params.printableWidth = kWidth;
        params.printableHeight = kHeight;
        if (ZB_StartPage(handle, &record, nullptr, &params) != 0) return false;
        const uint8_t black[3] = {0, 0, 0};
        uint8_t charSet = 0;
        return ZB_SetSolidColor(handle, 3, 4, black) == 0 &&
               ZB_SetLogFont(handle, kHeightPixels, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, 5,
                             reinterpret_cast<const uint8_t*>("Arial"), 1, 0, &charSet) == 0;
    }
    bool DrawText() {
        // Fixed advance of 46 pixels a character: 100 of them from x = 200 end at 4800, inside the
        // 4960-pixel page. The last line sits at 300 + 49 * 120 = 6180, also on the page.
        const std::vector<float> pitch(kPerLine, 46);
        const uint8_t white[3] = {255, 255, 255};
        for (int line = 0; line < kLines; ++line) {
            const std::string text = LineText(line);
            if (ZB_DrawCodeFont(handle, 200, 300.0f + line * 120, 2, kPerLine, pitch.data(), kPerLine,
                                reinterpret_cast<const uint8_t*>(text.data()), 1, 22, 1, 4, white, 0, 0, 0, 0, 0) != 0)
                return false;
        }
        return true;
    }
};

void Counters(benchmark::State& state) {
    // One iteration is one page of 50 * 100 = 5,000 glyphs in each benchmark, so they share these
    // counters and their rates can be compared.
    state.SetItemsProcessed(state.iterations() * kLines * kPerLine);
    state.counters["glyphs/s"] =
        benchmark::Counter(double(kLines * kPerLine), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TextWarmCache(benchmark::State& state) {
    Job job;
    // This page is drawn before timing starts and fills the glyph cache, so the loop measures warm
    // drawing from its first iteration.
    if (job.handle == nullptr || !job.StartPage() || !job.DrawText()) return state.SkipWithError("set-up failed");
    ZB_EndPage(job.handle, nullptr);
    for (auto _ : state) {
        if (!job.StartPage() || !job.DrawText()) return state.SkipWithError("drawing failed");
        state.PauseTiming();
        ZB_EndPage(job.handle, nullptr);  // the list is dropped unrendered
        state.ResumeTiming();
    }
    Counters(state);
}

void BM_TextColdCache(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Created on the heap so that both construction and destruction fall inside paused timing.
        // Here StartPage is untimed as well, whereas the warm benchmark includes it.
        auto* job = new Job;
        if (job->handle == nullptr || !job->StartPage()) return state.SkipWithError("set-up failed");
        state.ResumeTiming();
        if (!job->DrawText()) return state.SkipWithError("drawing failed");
        state.PauseTiming();
        ZB_EndPage(job->handle, nullptr);
        delete job;
        state.ResumeTiming();
    }
    Counters(state);
}

void BM_TextPageToKora(benchmark::State& state) {
    Job job;
    if (job.handle == nullptr) return state.SkipWithError("ZB_Initialize failed");
    for (auto _ : state) {
        if (!job.StartPage() || !job.DrawText()) return state.SkipWithError("drawing failed");
        // Rendering happens in this call, which must come before EndPage; the other two library
        // benchmarks skip it and so time drawing alone.
        if (ZB_ShowPage(job.handle) != 0) return state.SkipWithError("ZB_ShowPage failed");
        ZB_EndPage(job.handle, nullptr);
    }
    struct stat st{};
    // The file holds the pages of the whole run, so its size is divided by the iterations. The job
    // is still open here, so whatever ending it may write is not counted. If stat fails, the
    // counter is left out.
    if (stat(job.outPath.c_str(), &st) == 0 && state.iterations() > 0)
        state.counters["KORA bytes/page"] = double(st.st_size) / double(state.iterations());
    state.counters["pages/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    Counters(state);
}

// The peer: FreeType loading, hinting and rendering the same glyphs to bitmaps.
void BM_FreeTypeSameGlyphs(benchmark::State& state) {
    FT_Library library;
    FT_Face face;
    char path[512];
    if (!tavo_sim_FontFile("Arial", 400, 0, path, sizeof path) || FT_Init_FreeType(&library) != 0 ||
        FT_New_Face(library, path, 0, &face) != 0)
        return state.SkipWithError("no font");
    // Sizes are in 1/64 point, and at 72 dpi a point is one pixel, so this asks for 83 pixels, the
    // same as kHeightPixels.
    FT_Set_Char_Size(face, 83 * 64, 83 * 64, 72, 72);
    // The strings are built ahead of the loop, so the timing covers FreeType's work and not the
    // making of text.
    std::vector<std::string> lines;
    for (int line = 0; line < kLines; ++line) lines.push_back(LineText(line));
    for (auto _ : state) {
        for (const std::string& text : lines)
            for (char c : text) {
                // Embedded bitmaps are refused, so outlines are loaded, with hinting meant for
                // one-bit output. Each of the 5,000 characters is loaded and rendered anew,
                // repeats included.
                FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO);
                FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
                benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
            }
    }
    // The face belongs to the library, so it is released first.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    Counters(state);
}

}  // namespace

BENCHMARK(BM_TextWarmCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextColdCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextPageToKora)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeSameGlyphs)->Unit(benchmark::kMillisecond);
