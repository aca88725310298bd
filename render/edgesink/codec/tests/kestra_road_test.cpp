// The Kestra image output on the whole road: a page printed through the
// library's exports with the real resource library, its file read back as
// the SQ21 plane it is (the test reader, written from the code) and
// compared pixel by pixel with the page drawn.
#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/codec/ES_SQ21RowState.h"
#include "render/edgesink/codec/tests/SQ21Reader.h"
#include "render/edgesink/tests/road_kit.h"
#include "render/imager/DCM_Controller.h"

namespace {

TEST(KestraRoad, PagePrintsAndReadsBackAsItsSq21Plane) {
    const std::string scratch = lctest::ScratchDir();
    lctest::Blocks b(scratch);
    b.sink.formatterType = ES_EDGESINK_KESTRA;
    b.sink.encoderType = ES_ENCODER_SQ21;
    b.sink.encoderParam = 0;
    b.sink.monoSet = {8, 0, {1, 1, 0, 0}};
    b.sink.colourSet = {8, 0, {2, 4, 2, 1}};
    const std::vector<uint8_t> job = road_test::PrintToFile(b, scratch + "kestra.prn");
    ASSERT_FALSE(job.empty());
    // The stream carries no sizes: the printer knows the page, and so do we.
    const auto width = static_cast<int32_t>(DCM_RoundWidth(600, 8, ES_EDGESINK_KESTRA));
    const int32_t height = 400;
    // RGB, pad byte last: pixel type 4. The fifth reference's mode is the
    // parameter level's; the plane reads back whole under one of them.
    sq21_test::Plane plane;
    for (int32_t mode = 1; mode <= ES_SQ21_MAX_REF_MODE && !plane.ok; ++mode) {
        plane = sq21_test::ReadPlane(job, width, height, ES_SQ21_PIXEL_RGB, mode);
    }
    ASSERT_TRUE(plane.ok) << plane.error;
    EXPECT_EQ(plane.bytes, job.size());
    road_test::Decoded page{width, height, {}};
    for (size_t k = 0; k + 4 <= plane.pixels.size(); k += 4) {
        const uint8_t* p = &plane.pixels[k];
        page.pixels.push_back(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    }
    road_test::ExpectRectanglePage(page);
}

}  // namespace
