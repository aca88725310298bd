// The whole library from the exports to the edge lines, for the end-to-end
// tests: a handle built by ZB_Initialize on a page of its own size, drawing
// through the ZB_* calls, and the lines edge sink 1 gets caught by a
// recording sink.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "render/edgesink/ES_Distributor.h"
#include "render/edgesink/ES_EdgeSinkMgr.h"
#include "render/imager/DCM_Controller.h"
#include "render/imager/ZB_Exports.h"
#include "render/imager/ZB_Lifecycle.h"
#include "render/imager/tests/lifecycle_blocks.h"
#include "render/renderer/tests/rnd_fixture.h"

namespace pipeline_test {

constexpr uint32_t kWhite = 0x00FFFFFF;

class PipelineFixture : public ::testing::Test {
protected:
    // A page of width x height pixels, no margins, colour classes
    // {2, 4, 2, 1} with tag word 0; the ALLA page stream stands behind the
    // recorder.
    void Open(uint16_t width, uint16_t height) {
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
        distributor->spec1.edgeSinkType = 0x7FFF;  // unknown to the factory: the recorder keeps its table
        ASSERT_EQ(ZB_StartJob(handle, 0, 0, 0), 0);
        StartPage(width, height);
    }
    void StartPage(uint16_t width, uint16_t height) {
        ZB_PageRecord record{};
        record.size = sizeof record;
        record.colourPage = 2;
        record.width = width;
        record.height = height;
        record.orientation = 1;
        record.widthExact = width;
        record.heightExact = height;
        ZB_PageParams params{};
        params.size = sizeof params;
        params.paperCode = 4;
        params.printableWidth = width;
        params.printableHeight = height;
        ASSERT_EQ(ZB_StartPage(handle, &record, nullptr, &params), 0);
    }
    void SetColour(uint8_t r, uint8_t g, uint8_t b) {
        const uint8_t rgb[3] = {r, g, b};
        ASSERT_EQ(ZB_SetSolidColor(handle, 3, 4, rgb), 0);
    }
    void Show() {
        ASSERT_EQ(ZB_ShowPage(handle), 0);
        ASSERT_EQ(ZB_EndPage(handle, nullptr), 0);
    }
    void TearDown() override {
        if (handle == nullptr) return;
        EXPECT_EQ(ZB_EndJob(handle, 0, 0, 0), 0);
        distributor->sink1 = original;
        EXPECT_EQ(ZB_Finalize(handle), 0);
    }
    // Pixels of the page that any object painted.
    int64_t Painted() const {
        int64_t n = 0;
        for (const rndtest::Line& line : recorder.lines)
            for (int32_t t : line.tag) n += t != 3;
        return n;
    }

    std::string scratch = lctest::ScratchDir();
    lctest::Blocks blocks{scratch};
    ZB_Handle* handle = nullptr;
    ES_Distributor* distributor = nullptr;
    ES_EdgeSink* original = nullptr;
    rndtest::RecordingSink recorder;
};

}  // namespace pipeline_test
