#include "render/edgesink/formatter/SIF_ES_EdgeSink8.h"

#include <random>

#include "render/edgesink/codec/tests/TessanReader.h"
#include "render/edgesink/formatter/SIF_ES_TagRecords.h"
#include "render/edgesink/formatter/tests/tagstream_kit.h"

namespace {

using namespace tagstream_test;
using halftone_test::Screens;
using halftone_test::Threshold;

constexpr int32_t kW = 200;

std::vector<uint8_t> Random(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(g());
    return v;
}

// Halftone, then Tessan: empty lines are counted, every other line is one
// Tessan block that decodes to the screened plane.
TEST(EdgeSink8, TessanStreamOfAHalftonedPage) {
    Screens()[30] = halftone_test::MixedScreen(16, 4, 5);
    Rig rig("tag8_tessan", kW);
    ES_SinkSpec spec = OneBitSpec(ES_EDGESINK_TAG8, ES_ENCODER_TESSAN, 30);
    spec.filterType[1] = ES_FILTER_SEP2CONTONE;  // only the first filter is built
    ASSERT_NE(rig.Make(&spec), nullptr);
    EXPECT_EQ(spec.filterType[1], ES_FILTER_END);
    ASSERT_EQ(rig.sink->ops.StartJob(rig.sink, nullptr, 0, 0), 0);
    const std::vector<uint8_t> a = Random(kW, 1), b = Random(kW, 2);
    const std::vector<LineMaker> lines = {Solid(kW, 0), Solid(kW, 0), Solid(kW, 0), Pixels(a),
                                          Solid(kW, 0x90), Pixels(b), Solid(kW, 0)};
    ASSERT_EQ(rig.RunPage(Page(), kW, lines), 0);
    ASSERT_EQ(rig.sink->ops.EndJob(rig.sink, 0, 0, 0), 0);
    const std::vector<uint8_t> out = rig.Out();
    tag_test::Reader reader{out, false};
    const auto records = reader.All();
    ASSERT_TRUE(reader.error.empty()) << reader.error;
    EXPECT_EQ(tag_test::Ops(records), "ACQTRRRTSDB");
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 12),
              Bytes({0x41, 0x81, 0xA1, 0, 0x82, 0xA2, 2, 0, 0x83, 0xA2, 1, 0}));
    EXPECT_EQ(records[3].count, 3u);
    EXPECT_EQ(records[7].count, 1u);
    // The filter counts the lines it screens: empty lines do not reach it.
    const std::vector<uint8_t> solid(kW, 0x90);
    const std::vector<std::vector<uint8_t>> rows = {a, solid, b};
    for (int32_t i = 0; i < 3; ++i) {
        const auto& block = records[4 + i].attrs.at(0).value;
        std::string why;
        const auto plane = tessan_test::Decode(block, (kW + 7) / 8, &why);
        ASSERT_TRUE(plane.has_value()) << why;
        EXPECT_EQ(*plane, Threshold(Screens()[30], rows[i], i)) << i;
    }
    // The page header: rotate, page code, setting, paper, Tessan's 9C, 97, 'Q'.
    const size_t c = 12;
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + c, out.begin() + c + 23),
              Bytes({0x43, 0x91, 0xA1, 1, 0x92, 0xA1, 7, 0x93, 0xA1, 3, 0x94, 0xA1, 4, 0x9C, 0xA1, 3, 0x97, 0xC3, 0, 0,
                     0, 0, 0x51}));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + c + 23, out.begin() + c + 28), Bytes({0x54, 0xB1, 0xA2, 3, 0}));
}

// Without Tessan the formatter frames each line and the codec's bytes follow.
TEST(EdgeSink8, OtherCodecsBehindTheirLineRecords) {
    Screens()[31] = halftone_test::MixedScreen(8, 8, 0);
    Rig rig("tag8_null", kW);
    ES_SinkSpec spec = OneBitSpec(ES_EDGESINK_TAG8, ES_ENCODER_NULL, 31);
    ASSERT_NE(rig.Make(&spec), nullptr);
    ASSERT_EQ(rig.sink->ops.StartJob(rig.sink, nullptr, 0, 0), 0);
    const std::vector<uint8_t> a = Random(kW, 3);
    ASSERT_EQ(rig.RunPage(Page(255, 2100, 2970), kW, {Solid(kW, 0), Solid(kW, 0), Solid(kW, 0), Pixels(a)}), 0);
    ASSERT_EQ(rig.sink->ops.EndJob(rig.sink, 0, 0, 0), 0);
    const std::vector<uint8_t> out = rig.Out();
    tag_test::Reader reader{out, false};
    const auto records = reader.All();
    ASSERT_TRUE(reader.error.empty()) << reader.error;
    EXPECT_EQ(tag_test::Ops(records), "ACQTRSDB");
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), Bytes({0x41, 0x81, 0xA1, 0}));
    // Custom paper: 95 C2 width height little-endian, then 96 A1 size mode.
    const std::vector<uint8_t> custom = Bytes({0x94, 0xA1, 255, 0x95, 0xC2, 0x34, 0x08, 0x9A, 0x0B, 0x96, 0xA1, 2, 0x97});
    EXPECT_NE(std::search(out.begin(), out.end(), custom.begin(), custom.end()), out.end());
    const std::vector<uint8_t> line = Bytes({0x54, 0xB1, 0xA2, 3, 0, 0x52, 0xA4, 0xB1, 0xA1, 25});
    EXPECT_NE(std::search(out.begin(), out.end(), line.begin(), line.end()), out.end());
    EXPECT_EQ(records[4].attrs.at(0).value, Threshold(Screens()[31], a, 0));
}

TEST(EdgeSink8, EmptyLinesAndEmptyPages) {
    // The empty-line rule: at most four solid runs of value 0.
    std::vector<ES_EdgeRun> runs(6);
    uint8_t pixels[1024] = {};
    ES_EdgeLine line{};
    line.runs = runs.data();
    line.pixels = pixels;
    EXPECT_TRUE(SIF_ES_EdgeSink8_IsEmptyLine(&line));  // no runs
    line.runCount = 4;
    EXPECT_TRUE(SIF_ES_EdgeSink8_IsEmptyLine(&line));
    line.runCount = 5;
    EXPECT_FALSE(SIF_ES_EdgeSink8_IsEmptyLine(&line));
    line.runCount = 1;
    runs[0].value = 0x100;  // a colour byte other than byte 0
    EXPECT_FALSE(SIF_ES_EdgeSink8_IsEmptyLine(&line));
    // A pixel-backed run whose pointer ends in a zero byte still carries data.
    auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(pixels) + 255) & ~uintptr_t{255});
    aligned[0] = 0xC0;
    runs[0].flags = ES_RUN_PIXELS;
    ES_EdgeRun_SetPixels(&runs[0], aligned);
    EXPECT_FALSE(SIF_ES_EdgeSink8_IsEmptyLine(&line));

    Screens()[32] = halftone_test::MixedScreen(8, 8, 0);
    Rig rig("tag8_empty", kW);
    ES_SinkSpec spec = OneBitSpec(ES_EDGESINK_TAG8, ES_ENCODER_TESSAN, 32);
    ASSERT_NE(rig.Make(&spec), nullptr);
    ASSERT_EQ(rig.sink->ops.StartJob(rig.sink, nullptr, 0, 0), 0);
    ASSERT_EQ(rig.sink->ops.EndJob(rig.sink, 0, 0, 0), 0);
    EXPECT_TRUE(rig.Out().empty());  // no image: no 'A', no 'B'
    ASSERT_EQ(rig.sink->ops.StartJob(rig.sink, nullptr, 0, 0), 0);
    ASSERT_EQ(rig.RunPage(Page(), kW, std::vector<LineMaker>(6, Solid(kW, 0))), 0);
    ASSERT_EQ(rig.sink->ops.EndJob(rig.sink, 0, 0, 0), 0);
    const std::vector<uint8_t> out = rig.Out();
    tag_test::Reader reader{out, false};
    const auto records = reader.All();
    EXPECT_EQ(tag_test::Ops(records), "ACQTSDB");
    EXPECT_EQ(records[3].count, 6u);
}

TEST(EdgeSink8, MissingLinesAndFailingImages) {
    Screens()[33] = halftone_test::MixedScreen(8, 8, 0);
    Rig rig("tag8_fail", kW);
    ES_SinkSpec spec = OneBitSpec(ES_EDGESINK_TAG8, ES_ENCODER_TESSAN, 33);
    ASSERT_NE(rig.Make(&spec), nullptr);
    ASSERT_EQ(rig.sink->ops.StartJob(rig.sink, nullptr, 0, 0), 0);
    // A first image refused at its start writes nothing; the job header
    // then goes with the next image that starts, and 'B' has its 'A'.
    EXPECT_NE(rig.RunPage(Page(), kW + 1, {}, 1), 0);
    EXPECT_TRUE(rig.Out().empty());
    // An image that fails half-way (one line of two) leaves none of its
    // records, its job header included: the next image carries 'A'.
    EXPECT_EQ(rig.RunPage(Page(), kW, {Solid(kW, 9)}, 2), -1);
    EXPECT_TRUE(rig.Out().empty());
    ASSERT_EQ(rig.RunPage(Page(), kW, {Solid(kW, 9), Solid(kW, 0)}), 0);
    ASSERT_EQ(rig.sink->ops.EndJob(rig.sink, 0, 0, 0), 0);
    const std::vector<uint8_t> out = rig.Out();
    tag_test::Reader reader{out, false};
    const auto records = reader.All();
    ASSERT_TRUE(reader.error.empty()) << reader.error;
    EXPECT_EQ(tag_test::Ops(records), "ACQRTSDB");
    // A line the codec refuses drops the image too, and the temporary file
    // that held it goes.
    const std::vector<uint8_t> before = rig.Out();
    ES_SinkSpec eight = OneBitSpec(ES_EDGESINK_TAG8, ES_ENCODER_TESSAN);
    Rig bits("tag8_fail_line", kW);
    ASSERT_NE(bits.Make(&eight), nullptr);
    ASSERT_EQ(bits.sink->ops.StartJob(bits.sink, nullptr, 0, 0), 0);
    EXPECT_EQ(bits.RunPage(Page(), kW, {Solid(kW, 0), Pixels(Random(kW, 4))}), 2);
    ASSERT_EQ(bits.sink->ops.EndJob(bits.sink, 0, 0, 0), 0);
    EXPECT_TRUE(bits.Out().empty());
    EXPECT_EQ(bits.memory.TempFiles(), 0);
}

// A colour page through the halftone filter reaches Tessan as four planes
// a line: each leaves as its own block, planes 0 to 3, none dropped.
TEST(EdgeSink8, ColourPagesCodeEveryPlane) {
    Screens()[34] = halftone_test::MixedScreen(16, 4, 5);
    Rig rig("tag8_colour", kW);
    ES_SinkSpec spec = OneBitSpec(ES_EDGESINK_TAG8, ES_ENCODER_TESSAN, 34);
    ASSERT_NE(rig.Make(&spec), nullptr);
    ASSERT_EQ(rig.sink->ops.StartJob(rig.sink, nullptr, 0, 0), 0);
    const std::vector<uint8_t> cmyk = Random(4 * kW, 5);
    const uint32_t solid = 0x10C04080;  // a different byte in each plane
    ASSERT_EQ(rig.RunPage(Page(), kW, {Pixels(cmyk, 4), Solid(kW, solid)}, -1, false), 0);
    ASSERT_EQ(rig.sink->ops.EndJob(rig.sink, 0, 0, 0), 0);
    const std::vector<uint8_t> out = rig.Out();
    tag_test::Reader reader{out, false};
    const auto records = reader.All();
    ASSERT_TRUE(reader.error.empty()) << reader.error;
    ASSERT_EQ(tag_test::Ops(records), "ACQRRRRRRRRSDB");
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t plane = 0; plane < 4; ++plane) {
            std::vector<uint8_t> values(kW);
            for (int32_t x = 0; x < kW; ++x) {
                values[x] = y == 0 ? cmyk[4 * x + plane] : static_cast<uint8_t>(solid >> (8 * plane));
            }
            std::string why;
            const auto bits = tessan_test::Decode(records[3 + 4 * y + plane].attrs.at(0).value, (kW + 7) / 8, &why);
            ASSERT_TRUE(bits.has_value()) << why;
            EXPECT_EQ(*bits, Threshold(Screens()[34], values, y)) << y << " " << plane;
        }
    }
}

// With no filter in front, edge lines reach the codec: they leave as
// Tessan blocks of their painted bytes, never unframed among the records.
TEST(EdgeSink8, EdgeLinesStraightToTessanStayFramed) {
    Rig rig("tag8_edge", kW);
    ES_SinkSpec spec = OneBitSpec(ES_EDGESINK_TAG8, ES_ENCODER_TESSAN);
    spec.monoSet.bits = 8;
    ASSERT_NE(rig.Make(&spec), nullptr);
    ASSERT_EQ(rig.sink->ops.StartJob(rig.sink, nullptr, 0, 0), 0);
    const std::vector<uint8_t> a = Random(kW, 9);
    ASSERT_EQ(rig.RunPage(Page(), kW, {Pixels(a), Solid(kW, 0x44)}), 0);
    ASSERT_EQ(rig.sink->ops.EndJob(rig.sink, 0, 0, 0), 0);
    const std::vector<uint8_t> out = rig.Out();
    tag_test::Reader reader{out, false};
    const auto records = reader.All();
    ASSERT_TRUE(reader.error.empty()) << reader.error;
    ASSERT_EQ(tag_test::Ops(records), "ACQRRSDB");
    EXPECT_EQ(*tessan_test::Decode(records[3].attrs.at(0).value, kW), a);
    EXPECT_EQ(*tessan_test::Decode(records[4].attrs.at(0).value, kW), std::vector<uint8_t>(kW, 0x44));

    // A one-bit set has no form for 8-bit edge lines: the line fails.
    Rig bits("tag8_edge_bits", kW);
    ES_SinkSpec one = OneBitSpec(ES_EDGESINK_TAG8, ES_ENCODER_TESSAN);
    ASSERT_NE(bits.Make(&one), nullptr);
    ASSERT_EQ(bits.sink->ops.StartJob(bits.sink, nullptr, 0, 0), 0);
    EXPECT_EQ(bits.RunPage(Page(), kW, {Pixels(a)}), 2);
    EXPECT_EQ(bits.pool->freeEdgeLineCount, bits.pool->edgeLineCount);
}

TEST(TagRecords, LengthFields) {
    uint8_t out[SIF_TAG_BLOCK_HEAD_MAX];
    struct Case {
        uint32_t n;
        bool big;
        std::vector<uint8_t> head;
    };
    const Case cases[] = {
        {250, false, Bytes({0x52, 0xA4, 0xB1, 0xA1, 0xFA})},
        {255, true, Bytes({0x52, 0xA4, 0xB1, 0xA1, 0xFF})},
        {256, false, Bytes({0x52, 0xA4, 0xB1, 0xA2, 0x00, 0x01})},
        {620, false, Bytes({0x52, 0xA4, 0xB1, 0xA2, 0x6C, 0x02})},
        {620, true, Bytes({0x52, 0xA4, 0xB1, 0xA2, 0x02, 0x6C})},
        {32766, true, Bytes({0x52, 0xA4, 0xB1, 0xA2, 0x7F, 0xFE})},
        {32767, false, Bytes({0x52, 0xA4, 0xB1, 0xA4, 0xFF, 0x7F, 0, 0})},
        {32767, true, Bytes({0x52, 0xA4, 0xB1, 0xA4, 0, 0, 0x7F, 0xFF})},
    };
    for (const Case& c : cases) {
        const int32_t n = SIF_TagBlockHead(c.n, c.big, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.head) << c.n << " " << c.big;
    }
}

}  // namespace
