// The delta-row code of the DRASTER output on the SQ21 bench's colour pages
// (A4 at 600 dpi, 4 bytes a pixel), line by line as the encoder receives
// them, beside zlib level 1 on the same lines' pixel bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "render/edgesink/codec/ES_DeltaRowEncoder.h"
#include "sq21_bench_kit.h"

namespace {

using namespace sq21_bench;

// Two edge lines over the page's runs; pixel runs point into the page.
struct Lines {
    // Two buffers, because the coder looks at a line together with the one before it.
    std::vector<ES_EdgeRun> runs[2];
    ES_EdgeLine line[2]{};
    explicit Lines(const Page& p) {
        for (int i = 0; i < 2; ++i) {
            // A row cannot need more than one run a pixel, so width + 1 entries are enough. The
            // buffers must not be resized later, since the lines point into them.
            runs[i].resize(static_cast<size_t>(p.width) + 1);
            line[i].runs = runs[i].data();
        }
    }
    ES_EdgeLine* Row(const Page& p, int32_t y) {
        // Even and odd rows take turns, so building row y overwrites row y - 2 and leaves row y -
        // 1 intact as the reference.
        ES_EdgeLine* l = &line[y & 1];
        // The runs of row y lie between two neighbouring offsets, so rowStart needs an entry past
        // the last row.
        const uint32_t first = p.rowStart[y], end = p.rowStart[y + 1];
        l->runCount = static_cast<int32_t>(end - first);
        l->kind = p.rowKind[y];
        const uint8_t* row = &p.pixels[size_t(y) * p.width * 4];
        for (uint32_t i = first; i < end; ++i) {
            ES_EdgeRun r = p.runs[i];
            // Works on a copy of the run, which leaves the shared page untouched. At four bytes a
            // pixel, a run starting at x0 = 100 points 400 bytes into its row.
            if (r.flags & ES_RUN_PIXELS) ES_EdgeRun_SetPixels(&r, const_cast<uint8_t*>(row) + 4 * r.x0);
            l->runs[i - first] = r;
        }
        return l;
    }
};

void Rates(benchmark::State& state, const Page& p, size_t bytes) {
    state.SetItemsProcessed(state.iterations() * p.Pixels());
    state.counters["Mpx"] = benchmark::Counter(static_cast<double>(p.Pixels()) * state.iterations() / 1e6,
                                               benchmark::Counter::kIsRate);
    state.counters["bytes"] = static_cast<double>(bytes);
    // Raw size over coded size, so a larger figure means better compression; zero stands in when
    // nothing was coded, to avoid dividing by it.
    state.counters["ratio"] = bytes > 0 ? static_cast<double>(p.RawBytes()) / static_cast<double>(bytes) : 0;
}

// Record headers included (7 bytes, 12 after white lines).
void DeltaRow(benchmark::State& state, Content content) {
    const Page& p = GetPage(content, true);
    Lines lines(p);
    std::vector<uint8_t> code(static_cast<size_t>(ES_DeltaRow_LineRoom(p.width)));
    size_t total = 0;
    for (auto _ : state) {
        // Reset for every iteration, so the reported size is that of one page, not the sum over
        // the run.
        total = 0;
        uint32_t blanks = 0;
        const ES_EdgeLine* previous = nullptr;
        for (int32_t y = 0; y < p.height; ++y) {
            ES_EdgeLine* l = lines.Row(p, y);
            // A negative result means the code did not fit, zero that the row is blank, and
            // otherwise it is the number of bytes written. The first row has no previous line and
            // passes null.
            const int32_t n = ES_DeltaRow_CodeLine(l, previous, code.data(), static_cast<int32_t>(code.size()));
            if (n < 0) {
                state.SkipWithError("a line did not fit");
                return;
            }
            if (n == 0) {
                ++blanks;
            } else {
                // Pending blank rows are folded into the header of the next coded line. Three
                // blanks and then 100 bytes of code count 100 + 12 = 112; with no blanks before it
                // the line counts 107.
                total += static_cast<size_t>(n) + (blanks != 0 ? ES_DELTAROW_HEADER_BLANKS : ES_DELTAROW_HEADER);
                blanks = 0;
            }
            benchmark::DoNotOptimize(code.data());
            // Set after blank rows too, so the reference is the row directly above and not the
            // last coded one.
            previous = l;
        }
        // Blank rows at the foot of the page have no coded line to carry them and cost one more
        // header.
        if (blanks != 0) total += ES_DELTAROW_HEADER_BLANKS;
    }
    Rates(state, p, total);
}

// One deflate stream over the page's lines, fed a line at a time.
void Zlib1(benchmark::State& state, Content content) {
    const Page& p = GetPage(content, true);
    const size_t lineBytes = size_t(p.width) * 4;
    std::vector<uint8_t> out(compressBound(static_cast<uLong>(lineBytes)) + 64);
    size_t total = 0;
    for (auto _ : state) {
        z_stream z{};
        if (deflateInit(&z, 1) != Z_OK) {
            state.SkipWithError("deflateInit failed");
            return;
        }
        total = 0;
        for (int32_t y = 0; y < p.height; ++y) {
            z.next_in = const_cast<Bytef*>(&p.pixels[y * lineBytes]);
            z.avail_in = static_cast<uInt>(lineBytes);
            // The last line finishes the stream, which brings out what deflate still holds;
            // earlier lines may yield no output at all.
            const int flush = y + 1 == p.height ? Z_FINISH : Z_NO_FLUSH;
            int result = Z_OK;
            // Without a flush, a full buffer means more output may be waiting, so deflate is
            // called again. When finishing, Z_OK means there is more to come and Z_STREAM_END ends
            // the loop. The buffer is reused each time, since just the byte count matters.
            do {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                result = deflate(&z, flush);
                total += out.size() - z.avail_out;
            } while (flush == Z_FINISH ? result == Z_OK : z.avail_out == 0);
        }
        deflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    Rates(state, p, total);
}

// The initialiser runs before main, so the benchmarks are registered by the time the library runs
// them; the value itself carries no information.
const bool registered = [] {
    for (int c = 0; c < kContents; ++c) {
        const Content content = static_cast<Content>(c);
        const std::string page = std::string(kContentNames[c]) + "/Colour";
        benchmark::RegisterBenchmark(("DeltaRow/" + page).c_str(), DeltaRow, content)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Zlib/" + page + "/level:1").c_str(), Zlib1, content)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
