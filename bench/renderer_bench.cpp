// The scanline renderer on synthetic 600 dpi A4 pages (4960 x 7016): dense
// text-like rows of small runs, business graphics (large overlapping
// rectangles, trapezoids, thin lines) and a full-page scaled image, rendered
// into the real distributor whose page sink drops every line.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "render/edgesink/ES_Distributor.h"
#include "render/edgesink/ES_EdgeSinkMgr.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_Stage.h"
#include "render/imager/DCM_Controller.h"
#include "render/imager/DCM_WorkMemory.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/pagemanager/PM_DLFormat.h"
#include "render/pagemanager/PM_DLRasterManager.h"
#include "render/renderer/RND_DLRenderer.h"

namespace {

// Measures how fast a display list becomes finished lines. A build function fills a Page with
// objects, Seal turns its offsets into pointers, and Render then replays that list in each
// iteration through the renderer and distributor that Host sets up. Rendering uses up the list, so
// Restore must run before each pass; it does so with the clock stopped. Host keeps two imager
// memory areas, and the code switches between them around each use of the renderer.
constexpr int32_t kWidth = 4960;
constexpr int32_t kHeight = 7016;

// The distributor sees this object through an ES_EdgeSink pointer, so ops has to stay the first
// member. PutLine casts the pointer back to reach pool.
struct NullSink {
    ES_EdgeSinkOps ops;
    ES_LinePool* pool;
};

// Work and imager memory, the edge-sink manager with a dropping page sink,
// and a renderer.
struct Host {
    std::string dir;
    std::vector<uint8_t> work = std::vector<uint8_t>(64u << 20);
    std::vector<uint8_t> dlArea = std::vector<uint8_t>(16u << 20);
    std::vector<uint8_t> renderArea = std::vector<uint8_t>(32u << 20);
    DCM_WorkMemory* wm = nullptr;
    IMG_MemoryContext* memory = nullptr;
    ES_EdgeSinkMgr* manager = nullptr;
    ES_Distributor* distributor = nullptr;
    ES_EdgeSink* original = nullptr;
    NullSink sink{};
    RND_DLRenderer* renderer = nullptr;

    Host() {
        const char* root = std::getenv("TAVO_TEST_TMP");
        // The process id in the name keeps benchmarks running at the same time out of each other's
        // folder, which the destructor deletes whole.
        dir = (std::filesystem::path(root != nullptr ? root : "/tmp") / ("rndbench" + std::to_string(getpid()))).string() +
              "/";
        std::filesystem::create_directories(dir);
        void* wa[1] = {work.data()};
        uint32_t ws[1] = {static_cast<uint32_t>(work.size())};
        wm = DCM_WorkMemory_Init(wa, ws, 1, dir.c_str());
        void* areas[2] = {dlArea.data(), renderArea.data()};
        uint32_t sizes[2] = {static_cast<uint32_t>(dlArea.size()), static_cast<uint32_t>(renderArea.size())};
        memory = IMG_Memory_Create(areas, sizes, 2, dir.c_str());
        ES_SinkSpec spec1{};
        spec1.edgeSinkType = ES_EDGESINK_ALLA;  // replaced by the recorder below
        spec1.encoderType = ES_ENCODER_ALLA;
        spec1.colourSet = spec1.monoSet = {8, 255, {2, 4, 2, 1}};
        ES_SinkSpec spec2{};
        spec2.edgeSinkType = ES_EDGESINK_ALLA;
        spec2.encoderType = ES_ENCODER_ALLA;
        spec2.colourSet = spec2.monoSet = {8, 255, {2, 4, 2, 1}};
        manager = ES_EdgeSinkMgr_Create(kWidth, kHeight, 4, 600, 600, &spec1, &spec2, ES_WriteFile, wm);
        // renderer is still null here, which is how Render learns that the set-up failed; the
        // destructor copes with this half-built state.
        if (manager == nullptr) return;
        distributor = ES_EdgeSinkMgr_GetDistributor(manager);
        sink.ops.StartJob = [](ES_EdgeSink*, ES_OutputHandles*, int32_t, uint64_t) { return 0; };
        sink.ops.EndJob = [](ES_EdgeSink*, int32_t, uint64_t, uint64_t) { return 0; };
        sink.ops.StartPage = [](ES_EdgeSink*, int32_t, const DCM_PageParams*) { return 0; };
        sink.ops.EndPage = [](ES_EdgeSink*, void*) { return 0; };
        sink.ops.BeginImage = [](ES_EdgeSink*, uint8_t*, int32_t, int32_t, int32_t, const ES_ImageFormat*, int64_t*,
                                 ES_OutputHandles*, void*) { return 0; };
        sink.ops.EndImage = [](ES_EdgeSink*) { return 0; };
        // The callback captures nothing, as it must to become a plain function pointer, so it
        // finds the pool through the sink itself. Dropping a line means handing it back to the
        // pool it came from; otherwise the lines of a page would never return there.
        sink.ops.PutLine = [](ES_EdgeSink* s, ES_EdgeLine* line) {
            benchmark::DoNotOptimize(line->runs[0]);
            ES_LinePool_PutEdgeLine(reinterpret_cast<NullSink*>(s)->pool, line);
            return 0;
        };
        sink.pool = distributor->pool;
        // Kept so that the destructor can put it back: the manager must not be destroyed while
        // sink1 points at a member of this Host.
        original = distributor->sink1;
        distributor->sink1 = reinterpret_cast<ES_EdgeSink*>(&sink);
        distributor->spec1.edgeSinkType = 0x7FFF;
        ES_OutputHandles handles{-1, -1};
        ES_Distributor_StartJob(distributor, &handles, 0, 0);
        DCM_PageParams params{};
        ES_Distributor_StartPage(distributor, 0, &params);
        // The renderer is created while the render area is selected, and the DL area is selected
        // again afterwards. The destructor and the timed loop make the same switch around their
        // renderer calls.
        IMG_Memory_UseRenderArea(memory);
        renderer = RND_DLRenderer_Create(memory, kWidth, kHeight, nullptr);
        IMG_Memory_UseDLArea(memory);
    }
    // Tears down in reverse order of creation: the renderer lives in memory, and the manager was
    // created on wm, so both go before the memory they depend on.
    ~Host() {
        if (renderer != nullptr) {
            IMG_Memory_UseRenderArea(memory);
            RND_DLRenderer_Destroy(renderer);
            IMG_Memory_UseDLArea(memory);
        }
        if (manager != nullptr) {
            distributor->sink1 = original;
            ES_EdgeSinkMgr_Destroy(manager);
        }
        IMG_Memory_Destroy(memory);
        DCM_WorkMemory_Destroy(wm);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// A display list in one buffer that is restored before every render (the
// renderer consumes counters and codes in place).
struct Page {
    std::vector<uint32_t> buffer;
    std::vector<uint32_t> pristine;
    std::vector<size_t> startOffsets;  // per row, offset + 1 of the newest object; 0 none
    std::vector<PM_DLObject*> starts;
    std::vector<uint8_t> flags;
    std::vector<size_t> offsets;        // every object's word offset, in writing order
    std::vector<size_t> nextOf;         // offset + 1 of the next object, 0 none
    PM_DLLineTable table{};
    PM_DLPage page{};
    uint32_t order = 0;

    // Reserving 4 Mi words (16 MiB) spares the buffer regrowth while a page is built. Growth would
    // still be harmless before Seal, as only offsets are kept until then.
    Page() : startOffsets(kHeight, 0), starts(kHeight, nullptr), flags(kHeight, 0) { buffer.reserve(1u << 22); }

    // Steps by 0x100, so the order never touches the low eight flag bits. Objects added up to the
    // next Begin share one value, as the 80 glyphs of a text line do.
    void Begin() { order += 0x100; }
    // Appends one object, header then data, padded with zeros to whole 32-bit words: 5 data bytes
    // take two words. The resize may move the buffer, so the pointer o is good only within this
    // call.
    void Add(int32_t row, uint32_t kind, uint32_t tag, uint64_t value, bool record, const void* data, size_t bytes,
             uint16_t rows, uint16_t codeBytes) {
        const size_t at = buffer.size();
        buffer.resize(at + (sizeof(PM_DLObject) + bytes + 3) / 4, 0);
        auto* o = reinterpret_cast<PM_DLObject*>(buffer.data() + at);
        o->value.word = value;
        o->flags = order | kind | tag | (record ? uint32_t{PM_DLF_RECORD} : 0u);
        o->rows = rows;
        o->codeBytes = codeBytes;
        std::memcpy(PM_DLObject_Data(o), data, bytes);
        offsets.push_back(at);
        // Pushes the object onto the front of its row's list. Three objects added to one row at
        // offsets 0, 10 and 20 leave startOffsets at 21 and nextOf at 0, 1 and 11; the added one
        // lets offset 0 differ from "none".
        nextOf.push_back(startOffsets[static_cast<size_t>(row)]);
        startOffsets[static_cast<size_t>(row)] = at + 1;
    }
    // Both edges are pixel columns stored in 16 bits, the right one included: a full-width span
    // runs from 0 to kWidth - 1.
    void Rect(int32_t row, int32_t rows, int32_t x0, int32_t x1, uint32_t colour, uint32_t tag) {
        const uint16_t d[2] = {static_cast<uint16_t>(x0), static_cast<uint16_t>(x1)};
        Add(row, PM_DLK_RECT, tag, colour, false, d, sizeof d, static_cast<uint16_t>(rows), 0);
    }
    // Links are written once the buffer no longer moves.
    void Seal() {
        for (size_t i = 0; i < offsets.size(); ++i) {
            auto* o = reinterpret_cast<PM_DLObject*>(buffer.data() + offsets[i]);
            o->next = nextOf[i] != 0 ? reinterpret_cast<PM_DLObject*>(buffer.data() + nextOf[i] - 1) : nullptr;
        }
        // Taken after the links are set. Restore copies back into the same storage, so the
        // pointers inside the copy stay valid, provided nothing is added after this point.
        pristine = buffer;
        table.rasterFlags = flags.data();
        table.startList = starts.data();
        page.width = kWidth;
        page.height = kHeight;
        // The page points into this very object, so a Page must not be copied or moved once
        // sealed.
        page.lineTable = &table;
    }
    // Also rebuilds the row starts, which Seal leaves null; a render before the first Restore
    // would find an empty page.
    void Restore() {
        std::memcpy(buffer.data(), pristine.data(), buffer.size() * 4);
        for (size_t r = 0; r < startOffsets.size(); ++r) {
            starts[r] = startOffsets[r] != 0 ? reinterpret_cast<PM_DLObject*>(buffer.data() + startOffsets[r] - 1)
                                             : nullptr;
        }
    }
};

// Text: 90 lines of 80 glyphs; each glyph a run list of two stems and a bar
// over 50 rows, in the object bracket of its text line.
void TextPage(Page& p) {
    for (int32_t line = 0; line < 90; ++line) {
        const int32_t top = 200 + line * 74;
        p.Begin();
        for (int32_t g = 0; g < 80; ++g) {
            const int32_t x = 150 + g * 58;
            // A glyph opens with the first run's start and end columns, low byte first: x = 150
            // gives 0x96 0x00 0x9B 0x00, a stem of 6 pixels. The codes that follow hold a width
            // and a step from the previous run's start, biased by 64. A set top bit in the second
            // byte moves to the next row.
            std::vector<uint8_t> d = {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
                                      static_cast<uint8_t>(x + 5), static_cast<uint8_t>((x + 5) >> 8)};
            for (int32_t r = 0; r < 50; ++r) {
                if (r > 0) {  // back to the left stem on the next row: medium code, r 1, dx -30
                    d.push_back(0x80 | 6);
                    d.push_back(0x80 | (64 - 30));
                }
                d.push_back(0x80 | 6);  // right stem: w 6, dx +30
                d.push_back(64 + 30);
                // From the right stem at 180 the step of -24 puts the 20-pixel bar at 156..175.
                // The right stem is then sent again with +24, so that the next row's -30 still
                // lands on 150.
                if (r == 24) {  // a bar between the stems
                    d.push_back(0x80 | 20);
                    d.push_back(64 - 24);
                    d.push_back(0x80 | 6);
                    d.push_back(64 + 24);
                }
            }
            // 206 bytes for each glyph: 4 to open, 100 for right stems, 98 for returns to the left
            // and 4 for the bar.
            const auto bytes = static_cast<uint16_t>(d.size());
            p.Add(top, PM_DLK_RUNLIST, 1, 0x0C000000u, false, d.data(), d.size(), 0, bytes);
        }
    }
}

// Business graphics: overlapping bars, pie-like trapezoids and grid lines.
void GraphicsPage(Page& p) {
    for (int32_t i = 0; i < 60; ++i) {
        p.Begin();
        // The remainders scatter the bars without a random source: bar 1 lies at x 813, y 1277. y
        // stays below 6300, so 600 rows still end above the page's 7016.
        const int32_t x = 200 + (i * 613) % 4000;
        const int32_t y = 300 + (i * 977) % 6000;
        p.Rect(y, 600, x, x + 500 + (i * 37) % 300, 0x0C000000u | static_cast<uint32_t>(i * 0x030507), 0);
    }
    for (int32_t i = 0; i < 40; ++i) {
        p.Begin();
        // Left and right edge, then their change per row, all with 16 fraction bits. The first
        // shape starts at 1000..1100 and widens by half a pixel on each side per row, to about
        // 700..1400 after 600 rows.
        const int32_t d[4] = {(1000 + i * 80) << 16, (1100 + i * 80) << 16, -(1 << 15), 1 << 15};
        p.Add(500 + i * 150, PM_DLK_TRAP_ROUND, 0, 0x0C203040u, false, d, sizeof d, 600, 0);
    }
    p.Begin();
    for (int32_t i = 0; i < 300; ++i) {
        // A step of 1/16 pixel per row drifts 425 pixels over 6800 rows, so the last line,
        // starting at 4286, ends near 4711 and stays on the page. All 300 lines hang on the list
        // of row 100.
        const int32_t d[2] = {(100 + i * 14) << 16, (1 << 12)};
        p.Add(100, PM_DLK_THINLINE, 0, 0x0C000000u, false, d, sizeof d, 6800, 0);
    }
}

// A 150 dpi RGB source scaled up 4 times over the whole page.
std::vector<uint8_t> imagePixels;
// Global, like the pixels, because the display list stores its address and the renders happen
// after ImagePage has returned.
PM_DLImageRecord imageRecord{};

void ImagePage(Page& p) {
    const int32_t sw = kWidth / 4;
    const int32_t sh = kHeight / 4;
    imagePixels.resize(static_cast<size_t>(sw) * sh * 3);
    for (size_t i = 0; i < imagePixels.size(); ++i) imagePixels[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    imageRecord = PM_DLImageRecord{};
    imageRecord.type = 1;
    imageRecord.kind = 0;
    imageRecord.rop = 12;
    imageRecord.destWidth = kWidth;
    imageRecord.destHeight = kHeight;
    imageRecord.sourceWidth = static_cast<uint16_t>(sw);
    imageRecord.sourceHeight = static_cast<uint16_t>(sh);
    imageRecord.pixels = imagePixels.data();
    imageRecord.spoolOffset = -1;
    p.Begin();
    const uint16_t d[2] = {0, kWidth - 1};
    p.Add(0, PM_DLK_RECT, 2, reinterpret_cast<uint64_t>(&imageRecord), true, d, sizeof d, kHeight, 0);
}

void Render(benchmark::State& state, void (*build)(Page&)) {
    Host host;
    if (host.renderer == nullptr) {
        state.SkipWithError("host set-up failed");
        return;
    }
    Page page;
    build(page);
    page.Seal();
    DCM_RenderParameter parameter{};
    DCM_SetRenderFormat(&parameter, ES_ImageFormat{2, 4, 2, 1});
    ES_OutputHandles handles{-1, -1};
    for (auto _ : state) {
        state.PauseTiming();
        page.Restore();
        // Drops whatever node the previous render left on the record, so that each pass starts
        // from the same state.
        imageRecord.renderNode = nullptr;
        state.ResumeTiming();
        void* lent = nullptr;
        int32_t lentBytes = 0;
        // Lent out while the DL area is selected and given back only after it is selected again.
        // Both steps come before the result is checked, so a failed render leaves the memory in
        // order for Host's destructor.
        IMG_Memory_LendFree(host.memory, &lent, &lentBytes);
        IMG_Memory_UseRenderArea(host.memory);
        const int32_t result = RND_DLRenderer_RenderPage(host.renderer, host.distributor, lent, lentBytes, &page.page,
                                                         &parameter, nullptr, &handles);
        IMG_Memory_UseDLArea(host.memory);
        IMG_Memory_ReturnLent(host.memory);
        if (result != 0) {
            state.SkipWithError("render failed");
            break;
        }
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kHeight,
                                                  benchmark::Counter::kIsRate);
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_TextPage(benchmark::State& state) { Render(state, TextPage); }
void BM_GraphicsPage(benchmark::State& state) { Render(state, GraphicsPage); }
void BM_ImagePage(benchmark::State& state) { Render(state, ImagePage); }

BENCHMARK(BM_TextPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphicsPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImagePage)->Unit(benchmark::kMillisecond);

}  // namespace
