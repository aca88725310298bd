// Band painters over one 600 dpi A4-wide row (4960 pixels): copy, ROP2 XOR,
// ROP3 0xCA with an image and a brush, and a two-colour pattern fill. Calls
// cycle through rows 0-7; the image has 8 rows, so every call paints.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "render/pagemanager/PM_DLRasterManager.h"
#include "render/renderer/RND_CopyPainters.h"
#include "render/renderer/RND_DLRasterSupport.h"
#include "render/renderer/RND_RopPainters.h"

namespace {

// Times single painter calls on one row of 32-bit pixels. Row builds the renderer state, image,
// brush and destination that a painter reads, and each benchmark gives Run a painter and a
// function that yields its 64-bit operand, either a colour or the address of a record inside that
// Row. Run first proves that all eight rows change the pixels, then cycles through them under the
// clock.
constexpr int32_t kRow = 4960;
constexpr int32_t kRows = 8;  // rows the calls cycle through (a pattern's height)

// Holds pointers into itself, such as image.renderNode to band, so it must stay where it was
// built.
struct Row {
    RND_DLRendererState state{};
    // Two tag bits per pixel, 16 pixels to a word: 311 words for 4960 pixels.
    std::vector<uint32_t> tags = std::vector<uint32_t>(kRow / 16 + 1, ~0u);
    std::vector<uint32_t> w0 = std::vector<uint32_t>(kRow), w1 = w0, w2 = w0;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(kRow * 4);
    std::vector<uint8_t> imageRows = std::vector<uint8_t>(kRow * 4 * kRows);
    std::vector<uint8_t> tile = std::vector<uint8_t>(64);
    PM_DLImageRecord image{};
    RND_ImageBandState band{};
    PM_DLPatternRecord pattern{};

    Row() {
        state.maxWidth = state.width = kRow;
        state.tagLine = tags.data();
        state.work0 = w0.data();
        state.work1 = w1.data();
        state.work2 = w2.data();
        state.pixelMask = state.internalMask = 0x00FFFFFFu;
        for (int k = 0; k < 16; ++k) {
            // The left mask covers pixels 0 to k of a word, the right one k to 15, with pixel 0 in
            // the top bits: k = 0 gives 0xC0000000 and all ones. k = 15 is set apart because a
            // shift by 32 is undefined.
            state.tagLeftMask[k] = k == 15 ? ~0u : ~(~0u >> (2 * k + 2));
            state.tagRightMask[k] = ~0u >> (2 * k);
        }
        const uint32_t fills[4] = {0, 0x55555555u, 0xAAAAAAAAu, ~0u};
        std::memcpy(state.tagFill, fills, sizeof fills);
        std::mt19937 rng(1);
        for (auto& b : pixels) b = static_cast<uint8_t>(rng());
        for (auto& b : imageRows) b = static_cast<uint8_t>(rng());
        // Zeros fall on multiples of three: columns 0, 3, 6 in row 0 but 1, 4, 7 in row 1.
        // Neighbouring rows thus differ, which the check in Run needs.
        for (size_t i = 0; i < tile.size(); ++i) tile[i] = (i * 5) % 3 ? 0xFF : 0x00;
        image.type = 1;
        image.destWidth = image.sourceWidth = kRow;
        image.destHeight = image.sourceHeight = kRows;
        image.renderNode = &band;
        band.rowBuffer = imageRows.data();
        band.xScale = band.yScale = 1.0;
        pattern.kind = 1;
        pattern.width = 8;
        pattern.height = 8;
        pattern.phaseX = 3;
        pattern.data = tile.data();
        const uint32_t c1 = 0x00112233u, c2 = 0x00445566u;
        std::memcpy(pattern.colour1, &c1, 4);
        std::memcpy(pattern.colour2, &c2, 4);
    }
};

void Run(benchmark::State& bs, RND_Painter painter, uint64_t (*value)(Row&)) {
    Row row;
    // Asked for only now, since the operand may be an address within row.
    const uint64_t v = value(row);
    // Every row of the cycle must paint, or the figure times early returns.
    for (int32_t y = 0; y < kRows; ++y) {
        std::vector<uint8_t> before = row.pixels;
        painter(&row.state, v, y, 0, kRow - 1, row.pixels.data(), 1);
        if (row.pixels == before) return bs.SkipWithError(("row " + std::to_string(y) + " paints nothing").c_str());
    }
    int32_t y = 0;
    for (auto _ : bs) {
        painter(&row.state, v, y++ % kRows, 0, kRow - 1, row.pixels.data(), 1);
        // Together these keep the compiler from dropping the pixel writes, which nothing else
        // reads.
        benchmark::DoNotOptimize(row.pixels.data());
        benchmark::ClobberMemory();
    }
    bs.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(bs.iterations()) * kRow / 1e6,
                                              benchmark::Counter::kIsRate);
}

void BM_CopyImage(benchmark::State& bs) {
    Run(bs, RND_CopyImageSpan32, [](Row& r) -> uint64_t { return reinterpret_cast<uintptr_t>(&r.image); });
}
void BM_Rop2XorSolid(benchmark::State& bs) {
    Run(bs, RND_RopSolid32, [](Row&) -> uint64_t { return 0x06A0B0C0u; });
}
void BM_Rop3CAImageBrush(benchmark::State& bs) {
    Run(bs, RND_RopImageSpan32, [](Row& r) -> uint64_t {
        // 0xCA takes the image where the brush bit is set and keeps the destination elsewhere, so
        // it needs both records linked before painting.
        r.image.rop = 0xCA;
        r.image.pattern = &r.pattern;
        return reinterpret_cast<uintptr_t>(&r.image);
    });
}
void BM_PatternFill(benchmark::State& bs) {
    Run(bs, RND_CopyPatternSpan32, [](Row& r) -> uint64_t { return reinterpret_cast<uintptr_t>(&r.pattern); });
}

BENCHMARK(BM_CopyImage);
BENCHMARK(BM_Rop2XorSolid);
BENCHMARK(BM_Rop3CAImageBrush);
BENCHMARK(BM_PatternFill);

}  // namespace
