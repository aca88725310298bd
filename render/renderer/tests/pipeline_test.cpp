// The whole library from the exports to the edge lines: a handle built by
// ZB_Initialize, drawing through the ZB_* calls, and the lines the renderer
// hands to edge sink 1 caught by a recording sink.
#include <cmath>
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
#include "render/renderer/tests/pipeline_fixture.h"
#include "render/renderer/tests/rnd_fixture.h"

namespace {

using pipeline_test::kWhite;

class Pipeline : public pipeline_test::PipelineFixture {};

TEST_F(Pipeline, RectangleGivesItsRunsOnEveryRow) {
    Open(200, 100);
    // Red, green, blue; the runs carry the page's pixel order, blue first.
    const uint8_t rgb[3] = {0x30, 0x20, 0x10};
    ASSERT_EQ(ZB_SetSolidColor(handle, 2, 4, rgb), 0);
    ASSERT_EQ(ZB_SetDrawMode(handle, 2), 0);
    ASSERT_EQ(ZB_DrawRectangle(handle, 10, 10, 20, 20, 0), 0);
    Show();
    ASSERT_EQ(recorder.lines.size(), 100u);
    for (size_t y = 0; y < recorder.lines.size(); ++y) {
        SCOPED_TRACE(y);
        const std::vector<ES_EdgeRun>& runs = recorder.lines[y].runs;
        if (y >= 10 && y <= 18) {
            ASSERT_EQ(runs.size(), 3u);
            EXPECT_EQ(runs[0].flags, 3);
            EXPECT_EQ(runs[0].x0, 0);
            EXPECT_EQ(runs[0].x1, 9);
            EXPECT_EQ(uint32_t(runs[0].value), kWhite);
            EXPECT_EQ(runs[1].flags, 0);
            EXPECT_EQ(runs[1].x0, 10);
            EXPECT_EQ(runs[1].x1, 18);
            EXPECT_EQ(uint32_t(runs[1].value), 0x0C302010u);
            EXPECT_EQ(runs[2].flags, 3);
            EXPECT_EQ(runs[2].x0, 19);
            EXPECT_EQ(runs[2].x1, 199);
            EXPECT_EQ(uint32_t(runs[2].value), kWhite);
        } else {
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_EQ(runs[0].flags, 3);
            EXPECT_EQ(runs[0].x0, 0);
            EXPECT_EQ(runs[0].x1, 199);
        }
    }
}

TEST_F(Pipeline, FilledCircleCoversItsArea) {
    Open(240, 240);
    SetColour(0, 0, 0);
    ASSERT_EQ(ZB_SetDrawMode(handle, 2), 0);
    ASSERT_EQ(ZB_DrawCirclePie(handle, 120, 120, 100, 0, 360), 0);
    Show();
    const double area = M_PI * 100 * 100;
    EXPECT_NEAR(double(Painted()), area, area * 0.01);
}

// Under XOR a pixel painted twice disappears: a stroked closed path that
// paints its closing join or any corner twice shows fewer pixels than the
// same stroke painted with copy.
TEST_F(Pipeline, XorStrokeOfClosedPathPaintsEveryPixelOnce) {
    auto strokeSquare = [this](int32_t rop2, uint8_t grey) {
        SetColour(grey, grey, grey);
        ASSERT_EQ(ZB_SetDrawMode(handle, 1), 0);
        ASSERT_EQ(ZB_SetLineWidth(handle, 9), 0);
        ASSERT_EQ(ZB_SetRopMode(handle, 1, rop2), 0);
        ASSERT_EQ(ZB_InitPath(handle), 0);
        ASSERT_EQ(ZB_MovePoint(handle, 30, 30), 0);
        const float points[] = {170, 30, 170, 150, 30, 150};
        ASSERT_EQ(ZB_AddLinePath(handle, 3, points), 0);
        ASSERT_EQ(ZB_ClosePath(handle), 0);
        ASSERT_EQ(ZB_DrawPath(handle), 0);
    };
    Open(200, 180);
    strokeSquare(13, 0);  // copy black
    Show();
    const int64_t copied = Painted();
    ASSERT_GT(copied, 0);
    const std::vector<rndtest::Line> copyLines = recorder.lines;

    StartPage(200, 180);
    strokeSquare(7, 0xFF);  // xor white over white gives black
    Show();
    ASSERT_EQ(recorder.lines.size(), copyLines.size());
    for (size_t y = 0; y < copyLines.size(); ++y)
        for (size_t x = 0; x < copyLines[y].tag.size(); ++x)
            ASSERT_EQ(copyLines[y].tag[x] != 3, (recorder.lines[y].value[x] & kWhite) == 0) << x << "," << y;
}

// A rectangle is the same rectangle whichever corner comes first: under each
// of the eight axis-parallel orientations (quarter turns, with and without a
// mirror), the four corner orders paint the same pixels as the first one,
// filled or stroked, with the right and bottom edges in or out.
TEST_F(Pipeline, RectangleCornersInAnyOrderPaintTheSamePixels) {
    constexpr uint16_t kSide = 200;
    Open(kSide, kSide);
    // Linear parts of the orientation codes 0, 90, 180, 270 and their mirrors;
    // the page centre as origin keeps every box on the page.
    const float turns[8][4] = {{1, 0, 0, 1},  {0, 1, -1, 0}, {-1, 0, 0, -1}, {0, -1, 1, 0},
                               {1, 0, 0, -1}, {0, 1, 1, 0},  {-1, 0, 0, 1},  {0, -1, -1, 0}};
    const int32_t x0 = 10, y0 = 20, x1 = 70, y1 = 55;
    const int32_t orders[4][4] = {{x0, y0, x1, y1}, {x1, y1, x0, y0}, {x1, y0, x0, y1}, {x0, y1, x1, y0}};
    struct Style {
        uint16_t drawMode;  // 1 stroke, 2 fill
        float width;
        uint16_t inclusive;
    } styles[] = {{2, 1, 0}, {2, 1, 1}, {1, 1, 1}, {1, 5, 0}};
    bool first = true;
    for (const auto& t : turns) {
        for (const Style& style : styles) {
            SCOPED_TRACE(::testing::Message() << "matrix " << t[0] << " " << t[1] << " " << t[2] << " " << t[3]
                                              << ", draw mode " << style.drawMode << ", width " << style.width
                                              << ", inclusive " << style.inclusive);
            std::vector<rndtest::Line> want;
            for (const auto& corners : orders) {
                SCOPED_TRACE(::testing::Message() << "corners " << corners[0] << "," << corners[1] << " "
                                                  << corners[2] << "," << corners[3]);
                if (!first) StartPage(kSide, kSide);
                first = false;
                ASSERT_EQ(ZB_SetAxis(handle, t[0], t[1], t[2], t[3], 100, 100), 0);
                SetColour(0, 0, 0);
                ASSERT_EQ(ZB_SetDrawMode(handle, style.drawMode), 0);
                ASSERT_EQ(ZB_SetLineWidth(handle, style.width), 0);
                ASSERT_EQ(ZB_DrawRectangle(handle, corners[0], corners[1], corners[2], corners[3], style.inclusive),
                          0);
                Show();
                ASSERT_EQ(recorder.lines.size(), kSide);
                if (want.empty()) {
                    ASSERT_GT(Painted(), 0);
                    want = recorder.lines;
                    continue;
                }
                for (size_t y = 0; y < want.size(); ++y)
                    ASSERT_TRUE(recorder.lines[y].tag == want[y].tag && recorder.lines[y].value == want[y].value) << "row " << y;
            }
        }
    }
}

}  // namespace
