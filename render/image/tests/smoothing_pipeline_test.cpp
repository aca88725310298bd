// Smoothing through the exports: an image drawn with smoothing mode 2 at
// four times its size reaches edge sink 1 as the smoother's 2x output (the
// page manager doubles it once more); with smoothing off the page is the
// plain placement. Two handles keep their own modes.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "render/edgesink/ES_Distributor.h"
#include "render/edgesink/ES_EdgeSinkMgr.h"
#include "render/image/tests/smooth_fixture.h"
#include "render/imager/DCM_Controller.h"
#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_MemoryContext.h"
#include "render/imager/ZB_Exports.h"
#include "render/imager/ZB_Lifecycle.h"
#include "render/imager/tests/lifecycle_blocks.h"
#include "render/renderer/tests/rnd_fixture.h"

namespace {

constexpr int kW = 20, kH = 12, kPageW = 80, kPageH = 48;

// One handle with its page caught line by line from edge sink 1.
struct Session {
    std::string scratch = lctest::ScratchDir();
    lctest::Blocks blocks{scratch};
    ZB_Handle* handle = nullptr;
    ES_Distributor* distributor = nullptr;
    ES_EdgeSink* original = nullptr;
    rndtest::RecordingSink recorder;

    void Open(uint16_t mode) {
        blocks.init.maxPageWidth = 640;
        blocks.init.maxPageHeight = 480;
        blocks.sink.formatterType = 0;
        blocks.sink.encoderType = 1;
        blocks.sink.encoderParam = 0;
        const uint32_t classes[4] = {2, 4, 2, 1};
        std::memcpy(blocks.sink.colourClasses, classes, sizeof classes);
        blocks.sink.colourSet = {8, 0, {2, 4, 2, 1}};
        handle = ZB_Initialize(&blocks.init, &blocks.output, &blocks.sink, blocks.colour.get(), blocks.reserved,
                               &blocks.resource);
        ASSERT_NE(handle, nullptr);
        distributor = ES_EdgeSinkMgr_GetDistributor(handle->controller->edgeSinkMgr);
        ASSERT_NE(distributor, nullptr);
        recorder.ops = rndtest::RecordingOps();
        recorder.pool = distributor->pool;
        original = distributor->sink1;
        distributor->sink1 = reinterpret_cast<ES_EdgeSink*>(&recorder);
        distributor->spec1.edgeSinkType = 0x7FFF;
        ASSERT_EQ(ZB_StartJob(handle, 0, 0, 0), 0);
        ASSERT_EQ(ZB_SetRasterSmoothingMode(handle, mode, 0), 0);
        ZB_PageRecord record{};
        record.size = sizeof record;
        record.colourPage = 2;
        record.width = kPageW;
        record.height = kPageH;
        record.orientation = 1;
        record.widthExact = kPageW;
        record.heightExact = kPageH;
        ZB_PageParams params{};
        params.size = sizeof params;
        params.paperCode = 4;
        params.printableWidth = kPageW;
        params.printableHeight = kPageH;
        ASSERT_EQ(ZB_StartPage(handle, &record, nullptr, &params), 0);
    }
    // BGR pixels at four device pixels a source pixel.
    void Draw(const std::vector<uint8_t>& bgr) {
        ASSERT_EQ(ZB_DrawImage(handle, 0, 0, 0.25f, 0, 0, 0.25f, 0, 0, kW, kH, 0, 0, 0, 1, 4, 8, 0, 0, nullptr, 1, 8,
                               1, static_cast<uint32_t>(bgr.size()), nullptr, bgr.data(), nullptr),
                  0);
    }
    void Show() {
        ASSERT_EQ(ZB_ShowPage(handle), 0);
        ASSERT_EQ(ZB_EndPage(handle, nullptr), 0);
    }
    void Close() {
        if (handle == nullptr) return;
        EXPECT_EQ(ZB_EndJob(handle, 0, 0, 0), 0);
        distributor->sink1 = original;
        EXPECT_EQ(ZB_Finalize(handle), 0);
        handle = nullptr;
    }
    ~Session() { Close(); }
    // The page as 0xBBGGRR values (-1 unpainted).
    std::vector<int64_t> Page() const {
        std::vector<int64_t> page;
        EXPECT_EQ(recorder.lines.size(), static_cast<size_t>(kPageH));
        for (const rndtest::Line& line : recorder.lines)
            for (int x = 0; x < kPageW; ++x) page.push_back(line.tag[x] == 3 ? -1 : (line.value[x] & 0xFFFFFF));
        return page;
    }
};

// A dark ramp left of a vertical step, a light one right of it, and a
// horizontal step: many colours in the first row, edges in both directions.
std::vector<uint8_t> Fixture() {
    std::vector<uint8_t> bgr(3 * kW * kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int v = (x < 10 ? 20 + 3 * x : 190 + 3 * x) - (y >= 8 ? 15 : 0);
            uint8_t* p = &bgr[3 * (y * kW + x)];
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(v / 2 + 40);
            p[2] = static_cast<uint8_t>(255 - v);
        }
    }
    return bgr;
}

// Device pixel value of a w-wide doubled image scaled 2x more.
std::vector<int64_t> Placed(const std::vector<uint8_t>& doubled, int scale) {
    std::vector<int64_t> page;
    const int cols = kPageW / scale;
    for (int y = 0; y < kPageH; ++y) {
        for (int x = 0; x < kPageW; ++x) {
            const uint8_t* p = &doubled[3 * ((y / scale) * cols + x / scale)];
            page.push_back(p[0] | p[1] << 8 | p[2] << 16);
        }
    }
    return page;
}

TEST(SmoothingPipeline, ModeTwoPlacesTheSmoothedImageAndModeZeroThePlainOne) {
    const std::vector<uint8_t> bgr = Fixture();
    smtest::Smoother sm;
    const std::vector<uint8_t> smoothed = sm.Run(bgr, kW, kH, 3);
    ASSERT_FALSE(smoothed.empty());
    const std::vector<int64_t> plain = Placed(bgr, 4), want = Placed(smoothed, 2);

    Session off;
    off.Open(0);
    off.Draw(bgr);
    off.Show();
    EXPECT_EQ(off.Page(), plain);

    Session on;
    on.Open(2);
    on.Draw(bgr);
    on.Show();
    const std::vector<int64_t> page = on.Page();
    EXPECT_EQ(page, want);
    // The step differs from the plain placement; a flat stretch inside equals it.
    int differ = 0;
    for (int y = 0; y < kPageH; ++y) differ += page[y * kPageW + 39] != plain[y * kPageW + 39];
    EXPECT_GT(differ, 0);
    EXPECT_EQ(page[20 * kPageW + 1], plain[20 * kPageW + 1]);
}

// The display-list heap filled up but for `spare` bytes, its low-memory
// handler off (nothing can be rendered away to make room) until Release.
struct Hog {
    IMG_Heap* heap;
    IMG_MemoryContext* memory;
    IMG_LowMemoryHandler handler;
    std::vector<void*> blocks;
    Hog(ZB_Handle* h, uint32_t spare) : heap(h->imgJob->context.memory->currentHeap), memory(h->imgJob->context.memory) {
        handler = heap->lowMemoryHandler;
        heap->lowMemoryHandler = nullptr;
        void* reserve = spare > 0 ? IMG_Memory_Alloc(memory, spare) : nullptr;
        for (uint32_t size = 1u << 22; size >= 16; size /= 2) {
            while (void* b = IMG_Memory_Alloc(memory, size)) blocks.push_back(b);
        }
        IMG_Memory_Free(memory, reserve);
    }
    void Release() {
        for (void* b : blocks) IMG_Memory_Free(memory, b);
        blocks.clear();
        heap->lowMemoryHandler = handler;
    }
    ~Hog() { Release(); }
};

// With the heap too short for the smoother's buffers the image prints as
// the plain placement instead of failing the draw: the least room in which
// the draw succeeds at all gives the plain page.
TEST(SmoothingPipeline, ShortHeapFallsBackToThePlainPlacement) {
    const std::vector<uint8_t> bgr = Fixture();
    smtest::Smoother sm;
    const std::vector<int64_t> plain = Placed(bgr, 4), smoothed = Placed(sm.Run(bgr, kW, kH, 3), 2);
    ASSERT_NE(plain, smoothed);
    bool drawn = false;
    for (uint32_t spare = 0; spare <= 64 * 1024 && !drawn; spare += 128) {
        Session on;
        on.Open(2);
        Hog hog(on.handle, spare);
        drawn = ZB_DrawImage(on.handle, 0, 0, 0.25f, 0, 0, 0.25f, 0, 0, kW, kH, 0, 0, 0, 1, 4, 8, 0, 0, nullptr, 1, 8, 1,
                             static_cast<uint32_t>(bgr.size()), nullptr, bgr.data(), nullptr) == 0;
        hog.Release();
        if (!drawn) {
            (void)ZB_ShowPage(on.handle);
            (void)ZB_EndPage(on.handle, nullptr);
            continue;
        }
        on.Show();
        EXPECT_EQ(on.Page(), plain) << spare;
    }
    EXPECT_TRUE(drawn);
}

TEST(SmoothingPipeline, TwoHandlesKeepTheirOwnModes) {
    const std::vector<uint8_t> bgr = Fixture();
    smtest::Smoother sm;
    const std::vector<int64_t> plain = Placed(bgr, 4), want = Placed(sm.Run(bgr, kW, kH, 3), 2);
    Session a, b;
    a.Open(2);
    b.Open(0);
    a.Draw(bgr);
    b.Draw(bgr);
    b.Show();
    a.Show();
    EXPECT_EQ(a.Page(), want);
    EXPECT_EQ(b.Page(), plain);
}

}  // namespace
