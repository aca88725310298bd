// Images through the whole library at 600 dpi: a full-page 300 dpi RGB photo
// and a page of 200 small images, from ZB_DrawImage through resampling into
// the display list, and the whole page rendered to KORA bytes (written to
// /dev/null). Mpx/s counts source pixels.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "render/edgesink/ES_Interface.h"
#include "render/imager/ZB_Exports.h"
#include "render/imager/ZB_Lifecycle.h"
#include "render/imager/ZB_Records.h"

#ifndef TAVO_MODULE_DIR_DEFAULT
#define TAVO_MODULE_DIR_DEFAULT ""
#endif

namespace {

constexpr uint16_t kWidth = 4960, kHeight = 7016;  // A4 at 600 dpi

// The field is zeroed first and its last byte is not written again, so whatever the length of the
// text it ends in a null.
void SetText(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::strncpy(field, text.c_str(), size - 1);
}

// Holds the parameter blocks and the handle of one job for the length of a benchmark; the
// destructor closes the job on normal and early returns alike.
struct Job {
    ZB_InitBlock init{};
    ZB_OutputDescriptor output{};
    ZB_SinkSpecBlock sink{};
    std::vector<uint8_t> colour = std::vector<uint8_t>(sizeof(ZB_ColorBlock));
    uint8_t reserved[268]{};
    ZB_ResourceLibrary resource{};
    ZB_Handle* handle = nullptr;

    // Image resolution is the one setting that varies: the photo runs pass 300 and the small-image
    // runs 600, while input and output stay at 600.
    explicit Job(uint16_t imageDpi = 600) {
        if (std::getenv("TAVO_MODULE_DIR") == nullptr) setenv("TAVO_MODULE_DIR", TAVO_MODULE_DIR_DEFAULT, 1);
        init.size = sizeof init;
        init.outputResolutionX = init.outputResolutionY = 600;
        init.inputResolutionX = init.inputResolutionY = 600;
        init.imageResolutionX = init.imageResolutionY = imageDpi;
        init.maxPageWidth = 7200;
        init.maxPageHeight = 21260;
        char dir[] = "/tmp/tavo-benchXXXXXX";
        // mkdtemp fills in the directory name, and the slash makes later temporary names fall
        // inside it.
        SetText(init.tempPrefix, sizeof init.tempPrefix, std::string(mkdtemp(dir)) + "/");
        init.orientationRule = 1;
        output.size = sizeof output;
        SetText(output.filePath, sizeof output.filePath, "/dev/null");
        sink.size = sizeof sink;
        const uint32_t mono[4] = {0, 1, 1, 1}, classes[4] = {2, 4, 2, 1};
        std::memcpy(sink.monoClasses, mono, sizeof mono);
        std::memcpy(sink.colourClasses, classes, sizeof classes);
        sink.monoSet = {8, 0, {1, 1, 0, 0}};
        sink.colourSet = {8, 0, {2, 4, 2, 1}};
        // With these two settings the rendered cases include the cost of SQ21 coding, not just
        // that of producing lines.
        sink.formatterType = ES_EDGESINK_KORA;  // the production page stream, SQ21-coded
        sink.encoderType = ES_ENCODER_SQ21;
        sink.encoderParam = 64;
        resource.size = sizeof resource;
        SetText(resource.path, sizeof resource.path, "zbres.dll");
        handle = ZB_Initialize(&init, &output, &sink, reinterpret_cast<ZB_ColorBlock*>(colour.data()), reserved,
                               &resource);
        // Skipped for a null handle, which Run reports as an error before it opens a page.
        if (handle != nullptr) ZB_StartJob(handle, 0, 0, 0);
    }
    ~Job() {
        if (handle == nullptr) return;
        // The job must be ended while the handle still exists; ZB_Finalize comes last.
        ZB_EndJob(handle, 0, 0, 0);
        ZB_Finalize(handle);
    }
    // Called once per iteration, because both kinds of run end their page; zero from the library
    // becomes true here.
    bool StartPage() {
        ZB_PageRecord record{};
        record.size = sizeof record;
        record.colourPage = 2;
        record.width = kWidth;
        record.height = kHeight;
        record.orientation = 1;
        record.widthExact = kWidth;
        record.heightExact = kHeight;
        ZB_PageParams params{};
        params.size = sizeof params;
        params.paperCode = 9;
        params.printableWidth = kWidth;
        params.printableHeight = kHeight;
        return ZB_StartPage(handle, &record, nullptr, &params) == 0;
    }
};

// A smooth photo-like BGR raster: gradients with some noise.
std::vector<uint8_t> Photo(int w, int h, uint32_t seed) {
    // Seeded by the caller, so a benchmark gets the same pixels in every run, and the two photo
    // cases share seed 1.
    std::mt19937 random(seed);
    std::vector<uint8_t> data(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = data.data() + 3 * (static_cast<size_t>(y) * w + x);
            // One value from 0 to 15 is added to all three channels, so the grain changes
            // brightness more than hue.
            const uint32_t n = random() & 15;
            // The ramp tops out at 254, so grain can carry it past 255 and the cast wraps it: 254
            // + 15 = 269 becomes 13. The third channel stays at or below 141 and does not wrap.
            p[0] = static_cast<uint8_t>(x * 255 / w + n);
            p[1] = static_cast<uint8_t>(y * 255 / h + n);
            p[2] = static_cast<uint8_t>((x + y) * 127 / (w + h) + n);
        }
    }
    return data;
}

// Photo: 300 dpi source over the printable page, two device pixels a source pixel.
constexpr int kPhotoW = (kWidth - 200) / 2, kPhotoH = (kHeight - 200) / 2;

// Draws the 2380 x 3408 photo in one call, with its corner at 100, 100. The byte count handed over
// is the vector's, 2380 x 3408 x 3 = 24,333,120, so the raster has to be tightly packed.
int DrawPhoto(ZB_Handle* h, const std::vector<uint8_t>& photo) {
    return ZB_DrawImage(h, 100, 100, 0.5f, 0, 0, 0.5f, 0, 0, kPhotoW, kPhotoH, 0, 0, 0, 1, 4, 8, 0, 0, nullptr, 1, 8,
                        1, static_cast<uint32_t>(photo.size()), nullptr, photo.data(), nullptr);
}

// 200 small images of 120 x 90 gray and BGR pixels, shown 1:1.
constexpr int kSmall = 200, kSmallW = 120, kSmallH = 90;

int DrawSmall(ZB_Handle* h, const std::vector<uint8_t>& rgb, const std::vector<uint8_t>& gray) {
    for (int i = 0; i < kSmall; ++i) {
        // Twenty images to a row and ten rows: image 45 is in column 5 of row 2, at x = 1300 and y
        // = 1500. The last one ends at 4640, 6140, so none overlap or leave the page.
        const float x = 150.0f + (i % 20) * 230.0f, y = 200.0f + (i / 20) * 650.0f;
        // Twenty is even, so odd images fall into odd columns: gray and colour columns alternate
        // down the page. The colour code passed below, 4 or 3, must match the buffer picked here.
        const bool colour = (i & 1) != 0;
        const std::vector<uint8_t>& data = colour ? rgb : gray;
        if (ZB_DrawImage(h, x, y, 1, 0, 0, 1, 0, 0, kSmallW, kSmallH, 0, 0, 0, 1, colour ? 4 : 3, 8, 0, 0, nullptr, 1,
                         8, 1, static_cast<uint32_t>(data.size()), nullptr, data.data(), nullptr) != 0) {
            // The first failure ends the page's drawing, and Run turns the value into a benchmark
            // error.
            return -1;
        }
    }
    return 0;
}

// Shared loop of the four benchmarks: open a page, let draw fill it, then render it or drop it.
// Render is fixed at compile time, and pixels is the number of source pixels draw sends for one
// page.
template <bool Render>
void Run(benchmark::State& state, uint16_t imageDpi, double pixels, const std::function<int(ZB_Handle*)>& draw) {
    Job job(imageDpi);
    if (job.handle == nullptr) return state.SkipWithError("ZB_Initialize failed");
    for (auto _ : state) {
        if (!job.StartPage()) return state.SkipWithError("ZB_StartPage failed");
        // Drawing is timed in both variants; an error stops the benchmark, since a page lacking
        // images would give a misleading rate.
        if (draw(job.handle) != 0) return state.SkipWithError("ZB_DrawImage failed");
        if (Render) {
            // Must come before ZB_EndPage, which otherwise discards the list unrendered, as in the
            // other branch.
            if (ZB_ShowPage(job.handle) != 0) return state.SkipWithError("ZB_ShowPage failed");
            ZB_EndPage(job.handle, nullptr);
        } else {
            // Keeps the dropping of the list out of the figure, so it stands for opening the page
            // and drawing into it.
            state.PauseTiming();
            ZB_EndPage(job.handle, nullptr);  // the list is dropped unrendered
            state.ResumeTiming();
        }
    }
    // Given per page and scaled by the iterations in the library: 8.11 for the photo, 2.16 for the
    // 200 small images.
    state.counters["Mpx/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    if (Render) state.counters["pages/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PhotoIntoDisplayList(benchmark::State& state) {
    // Built before the loop, so making the raster is not timed. The lambda holds it by reference,
    // which works because Run returns before photo goes out of scope.
    const std::vector<uint8_t> photo = Photo(kPhotoW, kPhotoH, 1);
    Run<false>(state, 300, double(kPhotoW) * kPhotoH, [&](ZB_Handle* h) { return DrawPhoto(h, photo); });
}
void BM_PhotoToKora(benchmark::State& state) {
    const std::vector<uint8_t> photo = Photo(kPhotoW, kPhotoH, 1);
    Run<true>(state, 300, double(kPhotoW) * kPhotoH, [&](ZB_Handle* h) { return DrawPhoto(h, photo); });
}
void BM_SmallImagesIntoDisplayList(benchmark::State& state) {
    const std::vector<uint8_t> rgb = Photo(kSmallW, kSmallH, 2);
    std::vector<uint8_t> gray(static_cast<size_t>(kSmallW) * kSmallH);
    // Takes the first byte of each BGR pixel, the blue ramp with its grain, so the gray image has
    // the same size in pixels and a third of the bytes: 10,800 against 32,400.
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = rgb[3 * i];
    Run<false>(state, 600, double(kSmall) * kSmallW * kSmallH, [&](ZB_Handle* h) { return DrawSmall(h, rgb, gray); });
}
void BM_SmallImagesToKora(benchmark::State& state) {
    const std::vector<uint8_t> rgb = Photo(kSmallW, kSmallH, 2);
    std::vector<uint8_t> gray(static_cast<size_t>(kSmallW) * kSmallH);
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = rgb[3 * i];
    // The input equals that of the display-list case, seed and resolution included, so the
    // difference between the two times comes from rendering, coding and ending the page.
    Run<true>(state, 600, double(kSmall) * kSmallW * kSmallH, [&](ZB_Handle* h) { return DrawSmall(h, rgb, gray); });
}

BENCHMARK(BM_PhotoIntoDisplayList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoToKora)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallImagesIntoDisplayList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallImagesToKora)->Unit(benchmark::kMillisecond);

}  // namespace
