#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "render/edgesink/ES_LinePool.h"
#include "render/edgesink/ES_Stream.h"
#include "render/edgesink/codec/ES_SQ21Encode_EL_SQ21.h"
#include "render/edgesink/codec/ES_SQ21Encoder.h"
#include "render/edgesink/codec/tests/SQ21KindsRig.h"
#include "render/edgesink/codec/tests/SQ21TestKit.h"
#include "render/imager/DCM_Controller.h"

namespace {

using namespace sq21_kinds;

// Every kind: generous line targets, levels P0 = 0 (lossless), 300, -64 (any
// distance while the run is short).
void SetParams(int32_t levels, float lineRatio) {
    ES_SQ21Parameters& params = Params();
    params = ES_SQ21Parameters{};
    const int32_t p0s[] = {0, 300, -64, -64, -64, -64, -64, -64};
    for (ES_SQ21KindBlock& k : params.kinds) {
        k.lineRatio = lineRatio;
        k.pageRatio = 1.0f;
        k.levelLimit = levels;
        for (int i = 0; i < ES_SQ21_LEVELS; ++i) k.levels[i] = {p0s[i], 1, 0x1E, 0x1E, 0, 1};
    }
}

// Tagged images need tags of 0x00/0xFF only; MakeImage gives those.
TEST(SQ21Encoder, ConfigurationWords) {
    struct Row {
        uint32_t word;
        int32_t firstKind, lastKind, firstLevel, levelLimit;
    } rows[] = {{0x40, 0, 3, 0, 7},       {0xFF000000, 0, 0, 0, 7}, {0x00FF0000, 0, 3, 0, 0},
                {0x30000000, 3, 3, 0, 7}, {0x21350000, 2, 1, 3, 5}};
    for (const Row& r : rows) {
        const ES_SQ21Config k = ES_SQ21_DecodeConfig(r.word);
        EXPECT_EQ(k.firstKind, r.firstKind) << std::hex << r.word;
        EXPECT_EQ(k.lastKind, r.lastKind) << std::hex << r.word;
        EXPECT_EQ(k.firstLevel, r.firstLevel) << std::hex << r.word;
        EXPECT_EQ(k.levelLimit, r.levelLimit) << std::hex << r.word;
    }
    for (uint32_t bad : {0x40000000u, 0x00800000u, 0x00080000u, 0x41u}) {
        Rig rig(0, bad, 16);
        EXPECT_EQ(rig.codec, nullptr) << std::hex << bad;
    }
    alla_test::WorkMemory wm;
    const ES_ImageFormat f{0, 1, 0, 0};
    EXPECT_EQ(ES_SQ21Encoder_Create(0x40, 8, 0x1000004, &f, 8, 0, &f, nullptr, nullptr, nullptr, wm.wm), nullptr);
    EXPECT_EQ(ES_SQ21Encoder_Create(0x40, 8, 0, &f, 8, 3, &f, nullptr, nullptr, nullptr, wm.wm), nullptr);
}

TEST(SQ21Encoder, PageTargetFromBudget) {
    SetParams(3, 0.01f);
    DCM_Controller ctl{};
    ctl.getBuffer = GetBuffer;
    ctl.getNumber = GetNumber;
    ctl.encoderParam = 64;
    ctl.pageWidth = 4960;
    ctl.pageHeight = 7016;
    ctl.colourRender.format = {3, 3, 0, 1};
    ctl.colourRender.tagWord = 0x1000008;
    Budget() = 64;
    ES_SQ21KindBlock* k = ES_SQ21_GetParameters(&ctl, 2, 0, 2);
    ASSERT_NE(k, nullptr);
    EXPECT_FLOAT_EQ(k->pageRatio, 4.148407f);
    EXPECT_EQ(static_cast<int64_t>(139197440.0 / static_cast<double>(k->pageRatio)), 33554432);
    Budget() = 1;  // (1 >> 1) MiB: an infinite ratio
    k = ES_SQ21_GetParameters(&ctl, 2, 0, 2);
    EXPECT_TRUE(std::isinf(k->pageRatio));
    EXPECT_EQ(ES_SQ21_GetParameters(&ctl, 1, 0, 2), nullptr);
    EXPECT_EQ(ES_SQ21_GetParameters(nullptr, 2, 0, 2), nullptr);
}

// A page that fits: one pass, the OK trace only, and the delivered plane
// reads back exactly with both readers.
TEST(SQ21Encoder, FullRasterPageFitsAndReadsBack) {
    SetParams(3, 0.01f);
    Budget() = 64;
    for (int32_t type : {0, 3, 4, 5, 31, 55}) {
        Rig rig(type, 0x22000000, 300);
        ASSERT_NE(rig.codec, nullptr);
        const int32_t w = 77, h = 23;
        auto src = MakeImage(type, w, h, 5 + type, 3);
        if (type == 4) {
            for (size_t i = 3; i < src.size(); i += 4) src[i] = 0;  // pad bytes carry nothing
        }
        std::vector<uint8_t> plane;
        const int32_t bytes = rig.Page(type, w, h, src, &plane);
        ASSERT_GT(bytes, 0) << type;
        EXPECT_EQ(static_cast<size_t>(bytes), plane.size());
        EXPECT_TRUE(rig.Traced("Page(0) OK, SQ21-FullRaster(0,0,1)")) << type;
        EXPECT_EQ(rig.traces.size(), 1u) << type;
        const Plane r = ReadPlane(plane, w, h, type, 1);
        ASSERT_TRUE(r.ok) << type << ": " << r.error;
        EXPECT_EQ(Meaningful(type, r.pixels), Meaningful(type, WorkOf(type, src))) << type;
        EXPECT_EQ(AllaDecode(type, w, h, plane, 1), Meaningful(type, r.pixels)) << type;
    }
}

// Budget 2 (1 MiB for a 2000 x 2000 page) on a smaller image: levels 0 and 1 fail, the
// re-coding reaches level 2, whose plane fits its target.
TEST(SQ21Encoder, EscalatesThroughLevelsUntilThePageFits) {
    SetParams(3, 0.01f);
    Budget() = 2;
    Rig rig(0, 0x22000000, 300);
    const int32_t w = 256, h = 64;
    const auto src = MakeImage(0, w, h, 9, 40);
    std::vector<uint8_t> plane;
    const int32_t bytes = rig.Page(0, w, h, src, &plane, Style::Mixed, nullptr, 2000, 2000);
    std::string all;
    for (const auto& t : rig.traces) all += t;
    ASSERT_GT(bytes, 0) << all;
    EXPECT_LE(bytes, rig.codec->pageTarget);
    EXPECT_TRUE(rig.Traced("Page(0) Fail, SQ21-FullRaster(0,"));
    EXPECT_TRUE(rig.Traced("> Fail, SQ21-FullRaster(300,")) << all;
    EXPECT_TRUE(rig.Traced("Page(0) line<64> OK, SQ21-FullRaster(-64,")) << all;
    EXPECT_EQ(rig.codec->level, 2);
    const Plane r = ReadPlane(plane, w, h, 0, 1);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.bytes, plane.size());
    EXPECT_EQ(AllaDecode(0, w, h, plane, 1), r.pixels);
}

// No reachable budget: every kind and level fails, EndImage -1 with the
// give-up trace; also when the first pass has no kind left (last kind below
// the first) and when the later kinds are not available.
TEST(SQ21Encoder, UnreachableBudgetIsRefused) {
    SetParams(3, 0.01f);
    for (uint32_t config : {0x22000000u, 0x21000000u, 0x23000000u}) {
        Budget() = 0;
        Rig rig(0, config, 64);
        const auto src = MakeImage(0, 40, 8, 3, 10);
        std::vector<uint8_t> plane;
        EXPECT_EQ(rig.Page(0, 40, 8, src, &plane), -1) << std::hex << config;
        EXPECT_TRUE(rig.Traced("Can't guarantee this page(0)")) << std::hex << config;
        EXPECT_EQ(rig.codec->pageNumber, 1);
    }
}

// One line over its line target in the middle of the page: the page is
// coded again, not accepted because a later line fitted.
TEST(SQ21Encoder, LineOverTargetAnywhereFailsThePass) {
    SetParams(3, 2.0f);
    Budget() = 64;
    Rig rig(0, 0x22000000, 300);
    const int32_t w = 100, h = 10;
    std::vector<uint8_t> src(size_t(w) * h, 50);
    std::mt19937 rng(4);
    for (int x = 0; x < w; ++x) src[size_t(3) * w + x] = static_cast<uint8_t>(rng());
    std::vector<uint8_t> plane;
    const int32_t bytes = rig.Page(0, w, h, src, &plane);
    EXPECT_GT(bytes, 0);
    EXPECT_TRUE(rig.Traced("Line(4) Fail"));
    EXPECT_TRUE(rig.Traced("Page(0) Fail"));
    EXPECT_TRUE(rig.Traced("line<10> OK"));
    const Plane r = ReadPlane(plane, w, h, 0, 1);
    ASSERT_TRUE(r.ok) << r.error;
}

// One-pixel rows of worst-case literals through a small stream buffer: the
// per-line room covers the longest row code (ASan would see an overrun).
TEST(SQ21Encoder, NarrowRowsHaveRoomForTheirCode) {
    SetParams(3, 0.0001f);
    Budget() = 64;
    EXPECT_GE(ES_SQ21_LineRoom(0, 1, 1), ES_SQ21_RowCodeBound(0, 1));
    EXPECT_EQ(ES_SQ21_LineRoom(0, 100, 1), 200);
    Rig rig(0, 0x22000000, 4, 64);
    const int32_t w = 1, h = 300;
    std::vector<uint8_t> src(h);
    for (int y = 0; y < h; ++y) src[y] = static_cast<uint8_t>(y & 1 ? 0x80 : 0x00);  // d = -128 every row
    std::vector<uint8_t> plane;
    ASSERT_GT(rig.Page(0, w, h, src, &plane), 0);
    const Plane r = ReadPlane(plane, w, h, 0, 1);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.pixels, src);
}

TEST(SQ21Encoder, CallOrderAndFormatErrors) {
    SetParams(3, 0.01f);
    Budget() = 64;
    Rig rig(0, 0x22000000, 64);
    const ES_ImageFormat gray{0, 1, 0, 0};
    EXPECT_EQ(rig.codec->ops.BeginImage(rig.E(), 10, 2, &gray), -1);  // no page
    rig.ctl.pageWidth = 10;
    rig.ctl.pageHeight = 2;
    ASSERT_EQ(rig.stream->ops.Open(rig.stream, nullptr, 0, 1, 7), 0);
    rig.codec->ops.StartPage(rig.E(), 1, &rig.ctl);
    ASSERT_EQ(rig.codec->ops.BeginImage(rig.E(), 10, 2, &gray), 0);
    ES_EdgeLine* line = rig.codec->ops.GetLine(rig.E());
    line->runs[0] = {0, 0, 9, 7};
    line->runCount = 1;
    rig.codec->ops.PutEdgeLine(rig.E(), line);
    EXPECT_EQ(rig.codec->ops.EndImage(rig.E()), -1);  // one line of two
    rig.codec->ops.EndPage(rig.E(), nullptr);
    rig.stream->ops.Close(rig.stream);
    EXPECT_EQ(rig.pool->freeEdgeLineCount, rig.pool->edgeLineCount);

    // ExpandRuns' format checks.
    ES_SQ21CodecState c{};
    c.memory = rig.wm;
    c.classToTag = ES_ALLA_ClassToTag;
    c.width = 10;
    ES_EdgeLine* l = ES_LinePool_GetEdgeLine(rig.pool);
    l->runs[0] = {0, 0, 9, 7};
    l->runCount = 1;
    struct Row {
        ES_ImageFormat format;
        int32_t tagBits;
        int32_t result;
    } rows[] = {{{0, 1, 0, 0}, 8, -1}, {{2, 3, 0, 0}, 0, -1}, {{4, 4, 0, 0}, 8, 1},
                {{5, 4, 0, 0}, 0, -1}, {{0, 1, 0, 0}, 0, 0}};
    for (const Row& r : rows) {
        c.imageFormat = r.format;
        c.tagBits = r.tagBits;
        EXPECT_EQ(ES_SQ21Encode_EL_SQ21_ExpandRuns(&c, l), r.result) << r.format.colorSpace;
    }
    l->runs[0].x1 = 12;  // wider than the image
    c.imageFormat = {0, 1, 0, 0};
    c.tagBits = 0;
    EXPECT_EQ(ES_SQ21Encode_EL_SQ21_ExpandRuns(&c, l), -1);
    ES_LinePool_PutEdgeLine(rig.pool, l);
    EXPECT_EQ(ES_SQ21Encode_EL_SQ21_SelectRowCoder(1, rig.wm), nullptr);
}

}  // namespace
