// Shared rig of the renderer tests: real work memory and imager memory over
// private areas and a private temporary folder, the real edge-sink manager
// (edge sink 2 writes and reads back real background files) with a recording
// sink in place of edge sink 1, and a small builder of hand-made display
// lists.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/edgesink/ES_Distributor.h"
#include "render/edgesink/ES_EdgeLine.h"
#include "render/edgesink/ES_EdgeSinkMgr.h"
#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_Stage.h"
#include "render/imager/DCM_Controller.h"
#include "render/imager/DCM_WorkMemory.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/pagemanager/PM_DLFormat.h"
#include "render/pagemanager/PM_DLRasterManager.h"
#include "render/pagemanager/PM_PageManager.h"
#include "render/renderer/RND_DLRenderer.h"

namespace rndtest {

// Makes a fresh folder per call, under TAVO_TEST_TMP when that is set and else under the system's
// temporary folder. The trailing slash lets a caller append a bare file name. If mkdtemp fails,
// the test is marked as failed but a string is still returned.
inline std::string ScratchDir() {
    const char* root = std::getenv("TAVO_TEST_TMP");
    std::filesystem::path base = root != nullptr ? root : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(base);
    std::string pattern = (base / "rndXXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) ADD_FAILURE() << "mkdtemp in " << base;
    return std::string(buffer.data()) + "/";
}

// One delivered line: its runs as given, and every pixel's value and tag.
struct Line {
    std::vector<ES_EdgeRun> runs;
    std::vector<uint32_t> value;  // pixel bytes, byte 0 lowest (one byte formats: the byte)
    std::vector<int32_t> tag;
    int32_t kind = 0;
    // Stays true only if the runs start at 0, follow one another without gap or overlap and end at
    // the last pixel.
    bool runsCoverLine = true;
};

// Passed to the distributor as an ES_EdgeSink by a plain cast and cast back in the callbacks,
// which relies on ops being the first member. lines holds the most recent image only, while images
// and ended keep counting.
struct RecordingSink {
    ES_EdgeSinkOps ops;
    ES_LinePool* pool;
    int32_t width = 0;
    int32_t bytes = 4;
    std::vector<Line> lines;
    int32_t images = 0;
    int32_t ended = 0;
};

// Copies a delivered line into plain vectors, because the sink gives the line itself back to the
// pool straight afterwards. Pixels that no run covers keep the marks 0xDEADBEEF and -1, so a test
// can tell them from painted ones.
inline Line Capture(const ES_EdgeLine* line, int32_t width, int32_t bytes) {
    Line out;
    out.kind = line->kind;
    out.value.assign(static_cast<size_t>(width), 0xDEADBEEF);
    out.tag.assign(static_cast<size_t>(width), -1);
    int32_t next = 0;
    for (int32_t i = 0; i < line->runCount; ++i) {
        const ES_EdgeRun& r = line->runs[i];
        out.runs.push_back(r);
        if (r.x0 != next) out.runsCoverLine = false;
        next = r.x1 + 1;
        for (int32_t x = r.x0; x <= r.x1 && x < width; ++x) {
            uint32_t v = 0;
            // value has two meanings: with ES_RUN_PIXELS it is the address of the pixel at x0,
            // hence the offset x - x0; otherwise it is the colour itself for the whole run.
            if ((r.flags & ES_RUN_PIXELS) != 0) {
                std::memcpy(&v, reinterpret_cast<const uint8_t*>(r.value) + static_cast<size_t>(x - r.x0) * bytes,
                            static_cast<size_t>(bytes));
            } else {
                v = bytes == 1 ? static_cast<uint8_t>(r.value) : static_cast<uint32_t>(r.value);
            }
            out.value[static_cast<size_t>(x)] = v;
            out.tag[static_cast<size_t>(x)] = r.flags & ES_RUN_CLASS;
        }
    }
    if (next != width) out.runsCoverLine = false;
    return out;
}

inline ES_EdgeSinkOps RecordingOps() {
    ES_EdgeSinkOps ops{};
    ops.StartJob = [](ES_EdgeSink*, ES_OutputHandles*, int32_t, uint64_t) { return 0; };
    ops.EndJob = [](ES_EdgeSink*, int32_t, uint64_t, uint64_t) { return 0; };
    ops.StartPage = [](ES_EdgeSink*, int32_t, const DCM_PageParams*) { return 0; };
    ops.EndPage = [](ES_EdgeSink*, void*) { return 0; };
    ops.BeginImage = [](ES_EdgeSink* s, uint8_t*, int32_t, int32_t width, int32_t, const ES_ImageFormat* format,
                        int64_t*, ES_OutputHandles*, void*) {
        auto* r = reinterpret_cast<RecordingSink*>(s);
        r->width = width;
        r->bytes = static_cast<int32_t>(format->bytesPerPixel);
        r->lines.clear();
        ++r->images;
        return 0;
    };
    ops.EndImage = [](ES_EdgeSink* s) {
        ++reinterpret_cast<RecordingSink*>(s)->ended;
        return 0;
    };
    ops.PutLine = [](ES_EdgeSink* s, ES_EdgeLine* line) {
        auto* r = reinterpret_cast<RecordingSink*>(s);
        r->lines.push_back(Capture(line, r->width, r->bytes));
        // The sink has to hand the line back to the pool, but only after Capture has read its
        // runs.
        ES_LinePool_PutEdgeLine(r->pool, line);
        return 0;
    };
    return ops;
}

// Work memory, imager memory, edge-sink manager with the recorder as sink 1,
// and a renderer in the render area.
class Rig {
public:
    // The recorder is swapped in before the job and the page start, so it stands in from the first
    // call on. If the manager cannot be made, the constructor returns with renderer and
    // distributor null, which the destructor allows for. dlBytes should be a multiple of 16, as
    // aligned_alloc asks.
    explicit Rig(int32_t maxWidth = 640, int32_t maxHeight = 480, size_t dlBytes = 8u << 20,
                 CST_ColorObject* colour = nullptr) {
        dir = ScratchDir();
        work.resize(48u << 20);
        void* wa[1] = {work.data()};
        uint32_t ws[1] = {static_cast<uint32_t>(work.size())};
        wm = DCM_WorkMemory_Init(wa, ws, 1, dir.c_str());
        dl = std::aligned_alloc(16, dlBytes);
        render = std::aligned_alloc(16, 16u << 20);
        void* areas[2] = {dl, render};
        uint32_t sizes[2] = {static_cast<uint32_t>(dlBytes), 16u << 20};
        memory = IMG_Memory_Create(areas, sizes, 2, dir.c_str());
        ES_SinkSpec spec1{};
        spec1.edgeSinkType = ES_EDGESINK_ALLA;  // replaced by the recorder below
        spec1.encoderType = ES_ENCODER_ALLA;
        spec1.monoSet = {8, 255, {2, 4, 2, 1}};
        spec1.colourSet = {8, 255, {2, 4, 2, 1}};
        ES_SinkSpec spec2{};
        spec2.edgeSinkType = ES_EDGESINK_ALLA;
        spec2.encoderType = ES_ENCODER_ALLA;
        spec2.monoSet = {8, 255, {2, 4, 2, 1}};
        spec2.colourSet = {8, 255, {2, 4, 2, 1}};
        manager = ES_EdgeSinkMgr_Create(maxWidth, maxHeight, 4, 600, 600, &spec1, &spec2, ES_WriteFile, wm);
        if (manager == nullptr) {
            ADD_FAILURE() << "edge-sink manager";
            return;
        }
        distributor = ES_EdgeSinkMgr_GetDistributor(manager);
        recorder.ops = RecordingOps();
        recorder.pool = distributor->pool;
        // Kept so that the destructor can put it back: the manager has to destroy its own sink,
        // not the recorder, which is a member of this object.
        original = distributor->sink1;
        distributor->sink1 = reinterpret_cast<ES_EdgeSink*>(&recorder);
        distributor->spec1.edgeSinkType = 0x7FFF;  // unknown to the factory: the recorder keeps its table
        ES_OutputHandles handles{-1, -1};
        ES_Distributor_StartJob(distributor, &handles, 0, 0);
        DCM_PageParams params{};
        ES_Distributor_StartPage(distributor, 0, &params);
        // The renderer is created while the render area is current so that its memory comes from
        // there; the display-list area is then made current again for the test that follows.
        IMG_Memory_UseRenderArea(memory);
        renderer = RND_DLRenderer_Create(memory, maxWidth, maxHeight, colour);
        IMG_Memory_UseDLArea(memory);
        holder.memory = memory;
        holder.renderer = renderer;
        // Both hooks hold this pointer, so a Rig must stay at one address until its destructor
        // clears them.
        RND_SetDiagnosticHook([](void* d, const char* t) { static_cast<Rig*>(d)->texts.push_back(t); }, this);
        PM_SetDiagnosticHook([](void* d, const char* t) { static_cast<Rig*>(d)->texts.push_back(t); }, this);
    }
    // The hooks go first so that nothing reports into a dying object, and the raw areas are freed
    // only after the memory contexts built on them.
    ~Rig() {
        RND_SetDiagnosticHook(nullptr, nullptr);
        PM_SetDiagnosticHook(nullptr, nullptr);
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
        std::free(dl);
        std::free(render);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // What the page manager does around a render: the free middle of the
    // display-list heap is lent, the render area is current.
    int32_t Render(PM_DLPage* page, const ES_ImageFormat& format) {
        DCM_RenderParameter parameter{};
        DCM_SetRenderFormat(&parameter, format);
        void* lent = nullptr;
        int32_t lentBytes = 0;
        // The loan comes from the display-list area, so that area is current both when lending and
        // when returning. There is no early exit in between, so the loan goes back even when the
        // render reports a failure.
        IMG_Memory_UseDLArea(memory);
        IMG_Memory_LendFree(memory, &lent, &lentBytes);
        IMG_Memory_UseRenderArea(memory);
        ES_OutputHandles handles{-1, -1};
        const int32_t result =
            RND_DLRenderer_RenderPage(renderer, distributor, lent, lentBytes, page, &parameter, nullptr, &handles);
        IMG_Memory_UseDLArea(memory);
        IMG_Memory_ReturnLent(memory);
        return result;
    }
    bool Saw(const std::string& text) const {
        for (const auto& t : texts)
            if (t == text) return true;
        return false;
    }
    int32_t Count(const std::string& text) const {
        int32_t n = 0;
        for (const auto& t : texts) n += t == text;
        return n;
    }
    // Files whose names begin with `prefix` in the private folder.
    int32_t Files(const std::string& prefix) const {
        int32_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            // rfind with start 0 can match only at the front, which makes it a prefix test; an
            // empty prefix counts every entry of the folder.
            n += name.rfind(prefix, 0) == 0;
        }
        return n;
    }

    std::string dir;
    std::vector<uint8_t> work;
    DCM_WorkMemory* wm = nullptr;
    void* dl = nullptr;
    void* render = nullptr;
    IMG_MemoryContext* memory = nullptr;
    ES_EdgeSinkMgr* manager = nullptr;
    ES_Distributor* distributor = nullptr;
    ES_EdgeSink* original = nullptr;
    RecordingSink recorder{};
    RND_DLRenderer* renderer = nullptr;
    PM_Renderer holder{};
    std::vector<std::string> texts;
};

constexpr ES_ImageFormat kBGRx{2, 4, 2, 1};

// A hand-made display list: objects in 4-byte aligned storage, a line table
// and a page descriptor.
class DisplayList {
public:
    // table points into flags and starts, and page points to table, so a copied DisplayList would
    // still refer to the old one. The vectors get their full height here, and each row starts with
    // an empty list.
    DisplayList(int32_t width, int32_t height) : flags(static_cast<size_t>(height)), starts(static_cast<size_t>(height)) {
        table.rasterFlags = flags.data();
        table.startList = starts.data();
        table.spoolFile = nullptr;
        page.width = static_cast<uint32_t>(width);
        page.height = static_cast<uint32_t>(height);
        page.lineTable = &table;
    }
    // Opens a new object bracket (painting order).
    void Begin() { order += 0x100; }
    // Puts one object at the head of its row's list, so a walk from startList meets the latest
    // addition first. row must lie from 0 to height - 1. With record set, value is an address
    // whose target must outlive the use of the list.
    PM_DLObject* Add(int32_t row, uint32_t kind, uint32_t tag, uint64_t value, bool record, const void* data,
                     size_t dataBytes, uint16_t rows, uint16_t codeBytes = 0) {
        // Rounds header and data up to whole words: with a header that is a multiple of 4, a run
        // list of 11 data bytes takes three words after it, the last byte being zero.
        const size_t words = (sizeof(PM_DLObject) + dataBytes + 3) / 4;
        // Growing blocks moves the inner vectors but not their storage, so object pointers handed
        // out earlier stay valid.
        blocks.emplace_back(words, 0);
        auto* o = reinterpret_cast<PM_DLObject*>(blocks.back().data());
        o->value.word = value;
        o->flags = order | kind | tag | (record ? uint32_t{PM_DLF_RECORD} : 0u);
        o->rows = rows;
        o->codeBytes = codeBytes;
        std::memcpy(PM_DLObject_Data(o), data, dataBytes);
        o->next = starts[static_cast<size_t>(row)];
        starts[static_cast<size_t>(row)] = o;
        return o;
    }
    PM_DLObject* Rect(int32_t row, int32_t rows, int32_t x0, int32_t x1, uint32_t colour, uint32_t tag = 0) {
        const uint16_t d[2] = {static_cast<uint16_t>(x0), static_cast<uint16_t>(x1)};
        return Add(row, PM_DLK_RECT, tag, colour, false, d, sizeof d, static_cast<uint16_t>(rows));
    }
    PM_DLObject* Record(int32_t row, int32_t rows, int32_t x0, int32_t x1, const void* record, uint32_t tag) {
        const uint16_t d[2] = {static_cast<uint16_t>(x0), static_cast<uint16_t>(x1)};
        return Add(row, PM_DLK_RECT, tag, reinterpret_cast<uint64_t>(record), true, d, sizeof d,
                   static_cast<uint16_t>(rows));
    }
    PM_DLObject* Trapezoid(uint32_t kind, int32_t row, int32_t rows, double x0, double x1, double dx0, double dx1,
                           uint32_t colour, uint32_t tag = 0) {
        // The values go in as 16.16 fixed point, and the cast cuts toward zero: 1.5 becomes 98304
        // and -0.25 becomes -16384.
        const int32_t d[4] = {static_cast<int32_t>(x0 * 65536), static_cast<int32_t>(x1 * 65536),
                              static_cast<int32_t>(dx0 * 65536), static_cast<int32_t>(dx1 * 65536)};
        return Add(row, kind, tag, colour, false, d, sizeof d, static_cast<uint16_t>(rows));
    }
    // The data are the two x values followed by the codes, and codeBytes counts both: three codes
    // give 7. rows is passed as 0 here, unlike in the other builders.
    PM_DLObject* RunList(int32_t row, int32_t x0, int32_t x1, const std::vector<uint8_t>& codes, uint32_t colour,
                         uint32_t tag = 0) {
        std::vector<uint8_t> d(4 + codes.size());
        const uint16_t first[2] = {static_cast<uint16_t>(x0), static_cast<uint16_t>(x1)};
        std::memcpy(d.data(), first, 4);
        std::memcpy(d.data() + 4, codes.data(), codes.size());
        return Add(row, PM_DLK_RUNLIST, tag, colour, false, d.data(), d.size(), 0,
                   static_cast<uint16_t>(d.size()));
    }

    PM_DLPage page{};
    PM_DLLineTable table{};
    std::vector<uint8_t> flags;
    std::vector<PM_DLObject*> starts;
    std::vector<std::vector<uint32_t>> blocks;
    // Grows by 0x100 per Begin, which keeps it out of the low eight bits of the object flags;
    // objects added between two calls share one value.
    uint32_t order = 0;
};

// Solid value of colour bytes b0, b1, b2 with ROP2 copy.
constexpr uint32_t Colour(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t rop = 12) {
    // The ROP2 code goes into the top byte: Colour(0x10, 0x20, 0x30) gives 0x0C302010.
    return uint32_t{b0} | uint32_t{b1} << 8 | uint32_t{b2} << 16 | uint32_t{rop} << 24;
}
constexpr uint32_t kWhite = 0x00FFFFFF;

}  // namespace rndtest
