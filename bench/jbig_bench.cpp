// The JBIG encoder beside libjbig's on the same 600 dpi A4 one-bit planes
// (a halftoned page: gradients, solid blocks, text-like strokes), both with
// the same header choices: one stripe, three-line template, no
// prediction, adaptive pixel fixed. Counters: pixels per second and bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <jbig.h>
}

#include "render/edgesink/codec/ES_JBIG.h"

namespace {

// Times two one-bit encoders on one shared bitmap and reports throughput and coded size. Page()
// draws the bitmap once, on its first call and before the timed loop; BM_TavoJbig then feeds it
// line by line, BM_LibJbig as a whole plane. Both drop the coded data in a callback that only adds
// up its length through the user pointer. Each iteration sets up and ends a fresh encoder, so that
// cost is part of the time.
constexpr int32_t kW = 4960;
constexpr int32_t kH = 7016;
constexpr int32_t kBytes = (kW + 7) / 8;

const std::vector<uint8_t>& Page() {
    static const std::vector<uint8_t> page = [] {
        static const uint8_t bayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26},
                                            {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
                                            {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
                                            {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};
        std::vector<uint8_t> p(static_cast<size_t>(kBytes) * kH, 0);
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                int32_t v = 0;                                          // white paper
                if (y > 400 && y < 2400) v = x * 255 / kW;              // a gradient band
                if (y > 3000 && y < 3800 && x > 600 && x < 4200) v = 200;  // a solid block
                if (y > 4200 && y < 6600 && (y % 60) < 30 && ((x / 7) % 5) < 3 && x > 500 && x < 4400) v = 255;
                // v scales to 0..63 and is compared with a threshold of 0..63: 200 gives 50 and
                // inks 50 of every 64 pixels, 255 gives 63 and leaves the one cell holding 63
                // white, and 0 inks none.
                const bool ink = v * 64 / 256 > bayer[y % 8][x % 8];
                // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1 of the row.
                if (ink) p[static_cast<size_t>(y) * kBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
        return p;
    }();
    return page;
}

void Count(ES_JBIGState*, uint8_t, void* user) { ++*static_cast<size_t*>(user); }

void BM_TavoJbig(benchmark::State& state) {
    const std::vector<uint8_t>& page = Page();
    size_t bytes = 0;
    for (auto _ : state) {
        // Reset in each iteration, so the counter below holds the size of one page and not a
        // running sum.
        bytes = 0;
        ES_JBIGState s;
        ES_JBIG_Init(&s, 0, 1, 4, 14432);
        ES_JBIG_SetSize(&s, kW, kH);
        // A stripe as tall as the page leaves just one, matching the kH given to jbg_enc_options
        // below.
        ES_JBIG_SetStripeLines(&s, kH);
        ES_JBIG_SetOutput(&s, Count, &bytes);
        ES_JBIG_Start(&s);
        ES_JBIG_Ready(&s);
        for (int32_t y = 0; y < kH; ++y) ES_JBIG_EncodeLine(&s, page.data() + static_cast<size_t>(y) * kBytes);
        ES_JBIG_End(&s);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["Mpx/s"] =
        benchmark::Counter(static_cast<double>(kW) * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void Sink(unsigned char*, size_t len, void* user) { *static_cast<size_t*>(user) += len; }

void BM_LibJbig(benchmark::State& state) {
    // A private copy, because libjbig takes its planes as non-const pointers; it is made before
    // the loop and so not timed.
    std::vector<uint8_t> page = Page();
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        unsigned char* planes[1] = {page.data()};
        jbg_enc_state s;
        jbg_enc_init(&s, kW, kH, 1, planes, Sink, &bytes);
        jbg_enc_layers(&s, 0);
        jbg_enc_options(&s, 0, 0, kH, 0, 0);
        jbg_enc_out(&s);
        jbg_enc_free(&s);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["Mpx/s"] =
        benchmark::Counter(static_cast<double>(kW) * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_TavoJbig)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LibJbig)->Unit(benchmark::kMillisecond)->MinTime(1.0);
