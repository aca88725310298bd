// The SQ21 codec on synthetic 600 dpi A4 pages (4960 x 7016), gray and tagged
// colour: the first pass of every kind and level the resource library
// serves, the full page-size guarantee at several budgets, and deflate (zlib
// and libdeflate) and PNG on the same pixels as peers. Pages are made once, outside the timing.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "bench/sq21_bench_kit.h"

namespace {

using namespace sq21_bench;

const char* Mode(bool colour) { return colour ? "Colour" : "Gray"; }

void Rates(benchmark::State& state, const Page& p, size_t coded) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * p.Pixels());
    state.counters["Mpx"] =
        benchmark::Counter(static_cast<double>(p.Pixels()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["ratio"] = coded > 0 ? static_cast<double>(p.RawBytes()) / static_cast<double>(coded) : 0.0;
    state.counters["bytes"] = static_cast<double>(coded);
}

// One kind at one level, nothing tried after it, the largest served budget:
// the cost of coding a page as it is rendered.
void FirstPass(benchmark::State& state, Content content, bool colour, int32_t kind, int32_t level) {
    const Page& p = GetPage(content, colour);
    Rig rig(SingleConfig(kind, level), 256);
    if (!rig.error.empty()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    size_t coded = 0;
    bool fits = false;
    uint32_t hash = 0;
    bool first = true;
    for (auto _ : state) {
        // Only the first page's bytes are hashed: every page codes the same
        // bytes, and a byte-wise hash is no part of what the coder costs.
        g_hashing = first;
        const Outcome o = rig.Code(p);
        if (first) hash = o.hash;
        first = false;
        if (o.result <= -100 || o.passes == 0) {
            const std::string why = std::string(ES_SQ21_KindNames[kind]) +
                                    (o.result == -101 ? ": BeginImage refused the image" : ": the pass did not complete");
            state.SkipWithError(why.c_str());
            return;
        }
        coded = static_cast<size_t>(rig.codec->pageBytes);
        fits = o.result > 0;
    }
    g_hashing = true;
    Rates(state, p, coded);
    state.counters["fits"] = fits ? 1 : 0;  // 0: over a target, the page would be re-coded
    state.counters["hash"] = hash;          // of the delivered bytes, to compare builds
}

// The production configuration (kinds 0-3, levels 0-7); the configuration
// value is also the budget's resource number: (n >> 1) MiB for the page.
void Guarantee(benchmark::State& state, Content content, bool colour, uint32_t budget) {
    const Page& p = GetPage(content, colour);
    Rig rig(budget, budget);
    if (!rig.error.empty()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    Outcome last;
    for (auto _ : state) {
        last = rig.Code(p);
        if (last.result <= -100) {
            state.SkipWithError("the page could not be started");
            return;
        }
    }
    Rates(state, p, last.result > 0 ? last.delivered : 0);
    state.counters["fits"] = last.result > 0 ? 1 : 0;  // 0: "Can't guarantee this page"
    state.counters["passes"] = last.passes;
    state.counters["kind"] = last.kind;
    state.counters["level"] = last.level;
}

void Deflate(benchmark::State& state, Content content, bool colour, int level) {
    const Page& p = GetPage(content, colour);
    std::vector<uint8_t> out(compressBound(static_cast<uLong>(p.RawBytes())));
    uLongf size = 0;
    for (auto _ : state) {
        size = static_cast<uLongf>(out.size());
        if (compress2(out.data(), &size, p.pixels.data(), static_cast<uLong>(p.RawBytes()), level) != Z_OK) {
            state.SkipWithError("compress2 failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    Rates(state, p, size);
}

// libdeflate's one-shot zlib stream: the fast general-purpose peer SQ21's
// first pass is held against.
void LibDeflate(benchmark::State& state, Content content, bool colour, int level) {
    const Page& p = GetPage(content, colour);
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (compressor == nullptr) {
        state.SkipWithError("libdeflate_alloc_compressor failed");
        return;
    }
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(compressor, p.RawBytes()));
    size_t size = 0;
    for (auto _ : state) {
        size = libdeflate_zlib_compress(compressor, p.pixels.data(), p.RawBytes(), out.data(), out.size());
        if (size == 0) {
            state.SkipWithError("libdeflate_zlib_compress failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_compressor(compressor);
    Rates(state, p, size);
}

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// libpng with its default filters and compression; colour pages as 8-bit
// RGBA (the tag byte in the first channel).
void Png(benchmark::State& state, Content content, bool colour) {
    const Page& p = GetPage(content, colour);
    std::vector<png_bytep> rows(p.height);
    for (int32_t y = 0; y < p.height; ++y) {
        rows[y] = const_cast<png_bytep>(&p.pixels[size_t(y) * p.width * p.B]);
    }
    std::vector<uint8_t> out;
    out.reserve(p.RawBytes() / 2);
    for (auto _ : state) {
        out.clear();
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
        if (info == nullptr || setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            state.SkipWithError("libpng failed");
            return;
        }
        png_set_write_fn(png, &out, PngWrite, nullptr);
        png_set_IHDR(png, info, p.width, p.height, 8, colour ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_GRAY,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_rows(png, info, rows.data());
        png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        png_destroy_write_struct(&png, &info);
        benchmark::DoNotOptimize(out.data());
    }
    Rates(state, p, out.size());
}

// Registered page by page, so each page is made once for all its cases.
const bool g_registered = [] {
    for (int c = 0; c < kContents; ++c) {
        const Content content = static_cast<Content>(c);
        for (bool colour : {false, true}) {
            const std::string page = std::string(kContentNames[c]) + "/" + Mode(colour);
            for (int32_t kind = 0; kind < ES_SQ21_KINDS; ++kind) {
                // ImageReduction serves tagged pages only.
                if (kind == ES_SQ21_KIND_IMAGEREDUCTION && !colour) continue;
                const int32_t levels = std::max(KindLevelLimit(colour, kind), 1);
                for (int32_t level = 0; level < levels; ++level) {
                    const std::string name = "SQ21_FirstPass/" + page + "/" + ES_SQ21_KindNames[kind] + "/L" +
                                             std::to_string(level);
                    benchmark::RegisterBenchmark(name.c_str(), FirstPass, content, colour, kind, level)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
                }
            }
            for (uint32_t budget : {64u, 16u, 8u, 4u}) {
                const std::string name = "SQ21_Guarantee/" + page + "/budget:" + std::to_string(budget);
                benchmark::RegisterBenchmark(name.c_str(), Guarantee, content, colour, budget)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
            for (int level : {1, 6}) {
                const std::string name = "Deflate/" + page + "/level:" + std::to_string(level);
                benchmark::RegisterBenchmark(name.c_str(), Deflate, content, colour, level)
                    ->Unit(benchmark::kMillisecond);
            }
            {
                const std::string name = "LibDeflate/" + page + "/level:1";
                benchmark::RegisterBenchmark(name.c_str(), LibDeflate, content, colour, 1)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
            benchmark::RegisterBenchmark(("PNG/" + page).c_str(), Png, content, colour)->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

}  // namespace
