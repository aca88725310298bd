// Image smoothing of a 1000 x 1000 RGB photo-like image (the whole job:
// classification, deblocking when chosen, edge-adaptive 2x enlargement),
// beside pixman's bilinear 2x of the same image. Rates in source Mpx/s.
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <benchmark/benchmark.h>

#include "render/image/IMG_Smooth.h"
#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_MemoryContext.h"

namespace {

// Both benchmarks derive their buffers, row bytes and rates from this one side, so their figures
// stay comparable. The memory areas in Smooth are fixed sizes and do not grow with it.
constexpr int kSide = 1000;

// Smooth value noise with hard-edged shapes: edges for the block analysis.
const std::vector<uint8_t>& Photo() {
    // Built once on the first call and then shared; both benchmarks call it before their timed
    // loop, so its cost is not measured. The fixed seed gives the same pixels on every run.
    static const std::vector<uint8_t> bgr = [] {
        std::vector<uint8_t> px(3u * kSide * kSide);
        uint32_t seed = 99;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                // The last term adds 50 on alternate 120 x 90 tiles: at y = 0, x = 119 adds 0 and
                // x = 120 adds 50, which makes the hard edge.
                const double v = 128 + 60 * std::sin(x / 37.0) * std::cos(y / 53.0) + ((x / 120 + y / 90) % 2) * 50;
                seed = seed * 1103515245u + 12345u;
                // Takes the noise, -2 to 2, from bits 16 and up because the low bits of such a
                // generator repeat after short periods.
                const int n = static_cast<int>(v) + static_cast<int>((seed >> 16) % 5) - 2;
                uint8_t* p = &px[3u * (y * kSide + x)];
                p[0] = static_cast<uint8_t>(std::clamp(n, 0, 255));
                p[1] = static_cast<uint8_t>(std::clamp(n - 20, 0, 255));
                p[2] = static_cast<uint8_t>(std::clamp(255 - n, 0, 255));
            }
        }
        return px;
    }();
    return bgr;
}

void Smooth(benchmark::State& state) {
    const uint32_t areaBytes = 64u << 20;
    void* dl = std::aligned_alloc(16, areaBytes);
    void* render = std::aligned_alloc(16, 1u << 20);
    void* areas[2] = {dl, render};
    const uint32_t sizes[2] = {areaBytes, 1u << 20};
    const std::string dir = std::filesystem::temp_directory_path().string() + "/";
    IMG_MemoryContext* memory = IMG_Memory_Create(areas, sizes, 2, dir.c_str());
    IMG_Context context{};
    context.memory = memory;
    const std::vector<uint8_t>& px = Photo();
    // 2 x 2 output pixels of 3 bytes each make 12 bytes per source pixel.
    std::vector<uint8_t> out(12u * kSide * kSide);
    for (auto _ : state) {
        IMG_SmoothJob job{};
        job.context = &context;
        job.sourceWidth = job.sourceHeight = kSide;
        job.sourceRowBytes = 3 * kSide;
        job.sourceData = px.data();
        job.destWidth = job.destHeight = 2 * kSide;
        job.destRowBytes = 6 * kSide;
        job.outputBuffer = out.data();
        // Run is reached only when Prepare returns 0. Both calls are inside the timed loop, so
        // setup counts towards the rate.
        if (IMG_Smooth_Prepare(&job) != 0 || IMG_Smooth_Run(&job) != 0) state.SkipWithError("smoothing failed");
        benchmark::DoNotOptimize(out.data());
    }
    // One iteration is 1 Mpx of source, so 20 ms per iteration reports 50 Mpx/s.
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(kSide) * kSide * state.iterations() / 1e6,
                                                 benchmark::Counter::kIsRate);
    // The context goes before the two areas it was created over.
    IMG_Memory_Destroy(memory);
    std::free(dl);
    std::free(render);
}
BENCHMARK(Smooth)->Unit(benchmark::kMillisecond);

void PixmanBilinear2x(benchmark::State& state) {
    const std::vector<uint8_t>& px = Photo();
    std::vector<uint32_t> src(static_cast<size_t>(kSide) * kSide), dst(4u * kSide * kSide);
    // Bytes 128, 108, 127 pack to 0x7F6C80, with the first byte lowest, where x8r8g8b8 keeps blue.
    for (size_t i = 0; i < src.size(); ++i) src[i] = px[3 * i] | px[3 * i + 1] << 8 | px[3 * i + 2] << 16;
    pixman_image_t* in = pixman_image_create_bits(PIXMAN_x8r8g8b8, kSide, kSide, src.data(), 4 * kSide);
    pixman_image_t* out = pixman_image_create_bits(PIXMAN_x8r8g8b8, 2 * kSide, 2 * kSide, dst.data(), 8 * kSide);
    pixman_transform_t t;
    // The transform maps destination to source, so 0.5 enlarges: destination x 1000 reads source x
    // 500.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    pixman_image_set_transform(in, &t);
    pixman_image_set_filter(in, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // The outermost destination pixels sample beyond the source's edge pixel centres; padding
    // repeats the edge there instead of blending in transparent black.
    pixman_image_set_repeat(in, PIXMAN_REPEAT_PAD);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, in, nullptr, out, 0, 0, 0, 0, 0, 0, 2 * kSide, 2 * kSide);
        benchmark::DoNotOptimize(dst.data());
    }
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(kSide) * kSide * state.iterations() / 1e6,
                                                 benchmark::Counter::kIsRate);
    pixman_image_unref(in);
    pixman_image_unref(out);
}
BENCHMARK(PixmanBilinear2x)->Unit(benchmark::kMillisecond);

}  // namespace
