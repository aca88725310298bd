/*
 * Runs whole jobs through a type 10 sink and reads the output back with the tag reader set to
 * big-endian. Each test registers a halftone screen under a number of its own, makes the sink from
 * a spec naming that number, then calls StartJob, RunPage per image and EndJob before it looks at
 * the records. The checks cover the group-end flags, the byte order and what failed images leave
 * behind.
 */
#include "render/edgesink/formatter/SIF_ES_EdgeSink10.h"

#include "render/edgesink/formatter/tests/tagstream_kit.h"

namespace {

using namespace tagstream_test;

constexpr int32_t kW = 64;

// The group-end flag of every image ('S' 'D' C1 A1 flag), in order.
std::vector<int> GroupFlags(const std::vector<uint8_t>& out) {
    tag_test::Reader reader{out, true};
    std::vector<int> flags;
    for (const tag_test::Record& r : reader.All()) {
        // An image whose 'D' lacks a leading C1 adds nothing, so a missing flag shows up as a
        // shorter list.
        if (r.op == 'D' && !r.attrs.empty() && r.attrs[0].id == 0xC1) flags.push_back(r.attrs[0].value.at(0));
    }
    EXPECT_TRUE(reader.error.empty()) << reader.error;
    return flags;
}

TEST(EdgeSink10, GroupEndFlagsRunAcrossPages) {
    halftone_test::Screens()[40] = halftone_test::MixedScreen(8, 8, 0);
    struct Case {
        uint16_t group;
        std::vector<int> flags;
    };
    // The count runs on from page to page within a job: with a group of 3 the third and the sixth
    // image carry 1, with a group of 1 each image does.
    const Case cases[] = {{3, {0, 0, 1, 0, 0, 1}}, {2, {0, 0, 0, 0, 0, 0}}, {1, {1, 1, 1, 1, 1, 1}}};
    for (const Case& c : cases) {
        Rig rig("tag10_group", kW);
        ES_SinkSpec spec = OneBitSpec(ES_EDGESINK_TAG10, ES_ENCODER_NULL, 40);
        ASSERT_NE(rig.Make(&spec), nullptr);
        ASSERT_EQ(rig.sink->ops.StartJob(rig.sink, nullptr, 0, 0), 0);
        for (int32_t i = 0; i < 6; ++i) ASSERT_EQ(rig.RunPage(Page(4, 0, 0, c.group), kW, {Solid(kW, 77)}), 0);
        ASSERT_EQ(rig.sink->ops.EndJob(rig.sink, 0, 0, 0), 0);
        EXPECT_EQ(GroupFlags(rig.Out()), c.flags) << c.group;
    }
}

TEST(EdgeSink10, BigEndianRecords) {
    halftone_test::Screens()[41] = halftone_test::MixedScreen(8, 8, 0);
    Rig rig("tag10_records", kW);
    ES_SinkSpec spec = OneBitSpec(ES_EDGESINK_TAG10, ES_ENCODER_NULL, 41);
    ASSERT_NE(rig.Make(&spec), nullptr);
    ASSERT_EQ(rig.sink->ops.StartJob(rig.sink, nullptr, 0, 0), 0);
    ASSERT_EQ(rig.RunPage(Page(255, 2100, 2970), kW, {Solid(kW, 0), Solid(kW, 200)}), 0);
    ASSERT_EQ(rig.sink->ops.EndJob(rig.sink, 0, 0, 0), 0);
    const std::vector<uint8_t> out = rig.Out();
    tag_test::Reader reader{out, true};
    const auto records = reader.All();
    ASSERT_TRUE(reader.error.empty()) << reader.error;
    EXPECT_EQ(tag_test::Ops(records), "ACQRRSDB");  // no empty-line records in type 10
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), Bytes({0x41, 0x81, 0xA1, 0}));
    // 2100 is 0x0834 and 2970 is 0x0B9A, both high byte first.
    const std::vector<uint8_t> custom = Bytes({0x95, 0xC2, 0x08, 0x34, 0x0B, 0x9A, 0x96, 0xA1, 2, 0x97});
    EXPECT_NE(std::search(out.begin(), out.end(), custom.begin(), custom.end()), out.end());
    // One bit for each of the 64 pixels makes 8 bytes.
    EXPECT_EQ(records[3].attrs.at(0).value.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(out.end() - 6, out.end()), Bytes({0x53, 0x44, 0xC1, 0xA1, 0, 0x42}));
}

// JBIG codes one plane: a colour page is refused at its start instead of
// printing plane 0 alone, and like an image that fails later it leaves no
// record and does not count towards the group.
TEST(EdgeSink10, ColourPagesAndFailedImagesLeaveNothing) {
    halftone_test::Screens()[42] = halftone_test::MixedScreen(8, 8, 0);
    Rig rig("tag10_colour", kW);
    ES_SinkSpec spec = OneBitSpec(ES_EDGESINK_TAG10, ES_ENCODER_JBIG, 42);
    ASSERT_NE(rig.Make(&spec), nullptr);
    ASSERT_EQ(rig.sink->ops.StartJob(rig.sink, nullptr, 0, 0), 0);
    EXPECT_EQ(rig.RunPage(Page(4, 0, 0, 3), kW, {Solid(kW, 0x01020304)}, -1, false), -1);
    EXPECT_EQ(rig.RunPage(Page(4, 0, 0, 3), kW, {Solid(kW, 90)}, 3), -1);  // lines missing
    EXPECT_TRUE(rig.Out().empty());
    EXPECT_EQ(rig.memory.TempFiles(), 0);
    for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(rig.RunPage(Page(4, 0, 0, 3), kW, {Solid(kW, 90)}), 0);
    ASSERT_EQ(rig.sink->ops.EndJob(rig.sink, 0, 0, 0), 0);
    // Had the two failed images counted, the first good one would have been the third of its group
    // and the flags {1, 0, 0}.
    EXPECT_EQ(GroupFlags(rig.Out()), (std::vector<int>{0, 0, 1}));
    const std::vector<uint8_t> out = rig.Out();
    tag_test::Reader reader{out, true};
    const auto records = reader.All();
    // The job header held back with the failed images goes out ahead of the first good page.
    EXPECT_EQ(tag_test::Ops(records).substr(0, 2), "AC");
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const tag_test::Record& r) { return r.op == 'C'; }),
              3);
}

}  // namespace
