/*
 * Checks the functions that convert an edge line between runs, interleaved pixels and separate
 * planes, and the one that maps a page size to a paper code. The line tests build a small line by
 * hand, convert it, often in place, and compare single bytes, so the expected values spell out
 * channel order, bit order and refusals. They share no state.
 */
#include <gtest/gtest.h>

#include <vector>

#include "render/edgesink/ES_LineConvert.h"
#include "render/edgesink/ES_PaperCode.h"

namespace {

struct TestLine {
    std::vector<ES_EdgeRun> runs = std::vector<ES_EdgeRun>(16);
    // The 0xEE filling shows afterwards which bytes a conversion left untouched.
    std::vector<uint8_t> pixels = std::vector<uint8_t>(256, 0xEE);
    ES_EdgeLine line{};
    TestLine() {
        // The line points into this object's own vectors, so a copied TestLine would still refer
        // to the original's buffers.
        line.runs = runs.data();
        line.pixels = pixels.data();
    }
    // Does not check for room: a test may add at most 16 runs.
    void Add(ES_EdgeRun r) { line.runs[line.runCount++] = r; }
};

TEST(LineConvert, ToRasterWritesSolidRuns) {
    TestLine t;
    t.Add({0, 0, 9, 0x281E140A});  // bytes 10 20 30 40
    // Two channels are refused before anything is written. Three take the low bytes 10, 20, 30 and
    // fill 10 * 3 = 30 bytes; four add the 40 and fill 40. The run keeps its value, so it can be
    // converted twice.
    EXPECT_EQ(ES_EdgeLine_ToRaster(&t.line, 2), 1);
    EXPECT_EQ(t.pixels[0], 0xEE);
    ASSERT_EQ(ES_EdgeLine_ToRaster(&t.line, 3), 0);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(t.pixels[i], 10 * (i % 3 + 1)) << i;
    EXPECT_EQ(t.pixels[30], 0xEE);
    ASSERT_EQ(ES_EdgeLine_ToRaster(&t.line, 4), 0);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(t.pixels[i], 10 * (i % 4 + 1)) << i;
}

TEST(LineConvert, CopyRepointsAndWarnsOnOverlap) {
    TestLine src, dst;
    src.Add({ES_RUN_PIXELS, 0, 2, 0});
    src.Add({1, 2, 4, 7});  // starts at its predecessor's x1
    src.line.kind = ES_LINE_MIXED;
    for (int i = 0; i < 3; ++i) src.pixels[i] = uint8_t(i + 1);
    testing::internal::CaptureStdout();
    // An overlap at x 2 only prints a warning: the copy still succeeds with both runs, and the
    // pixel run points into the target's own buffer.
    EXPECT_EQ(ES_EdgeLine_Copy(&src.line, &dst.line, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "err\n");
    EXPECT_EQ(dst.line.runCount, 2);
    EXPECT_EQ(ES_EdgeRun_Pixels(&dst.line.runs[0]), dst.pixels.data());
    EXPECT_EQ(dst.line.runs[1].value, 7u);
    EXPECT_EQ(dst.pixels[2], 3);
}

TEST(LineConvert, RepackGrowsAndShrinksInPlace) {
    TestLine t;
    t.Add({ES_RUN_PIXELS, 0, 2, 0});
    for (int i = 0; i < 9; ++i) t.pixels[i] = uint8_t(i + 1);
    // Each entry names the source channel for one output channel, and -1 writes 0. Growing in
    // place has to work from the last pixel back, since pixel 0 would otherwise overwrite byte 3,
    // where pixel 1 begins.
    const int32_t grow[4] = {0, 1, 2, -1};
    ASSERT_EQ(ES_EdgeLine_Repack(&t.line, 3, 4, grow, 0), 0);
    const uint8_t grown[12] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(t.pixels[i], grown[i]) << i;
    const int32_t swap[4] = {2, 1, 0, -3};
    ASSERT_EQ(ES_EdgeLine_Repack(&t.line, 4, 3, swap, 0), 0);
    const uint8_t shrunk[9] = {3, 2, 1, 6, 5, 4, 9, 8, 7};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(t.pixels[i], shrunk[i]) << i;
    const int32_t bad[4] = {0, 1, 5, 0};
    EXPECT_EQ(ES_EdgeLine_Repack(&t.line, 4, 4, bad, 0), 1);
    EXPECT_EQ(ES_EdgeLine_Repack(&t.line, 2, 3, grow, 0), 1);
    TestLine g;
    g.Add({0, 0, 1, 10});
    g.Add({ES_RUN_PIXELS, 2, 2, 0});
    g.pixels[2] = 5;
    // The last argument inverts values as 255 - v, in solid runs (10 to 245) and in pixels (5 to
    // 250).
    ASSERT_EQ(ES_EdgeLine_Repack(&g.line, 1, 1, grow, 1), 0);
    EXPECT_EQ(g.line.runs[0].value, 245u);
    EXPECT_EQ(g.pixels[2], 250);
}

TEST(LineConvert, ChannelMaps) {
    struct Case {
        ES_ImageFormat from, to;
        // Slot k holds the source channel for target channel k, and negative entries have no
        // source. {3, 0, 1, 2} moves the extra byte from last to first place. The map is not
        // compared when the formats are refused.
        int32_t result, map[4];
    } cases[] = {
        {{2, 4, 2, 1}, {2, 3, 0, 1}, 0, {0, 1, 2, -3}},
        {{2, 4, 2, 1}, {2, 4, 1, 1}, 0, {3, 0, 1, 2}},
        {{2, 4, 2, 0}, {3, 3, 0, 1}, 0, {2, 1, 0, -3}},
        {{0, 1, 0, 0}, {1, 4, 0, 0}, 0, {0, -1, -1, -1}},
        {{4, 4, 0, 0}, {4, 4, 0, 2}, 0, {3, 2, 1, 0}},
        {{2, 3, 0, 0}, {2, 4, 2, 0}, 0, {0, 1, 2, -2}},
        {{1, 1, 0, 0}, {2, 3, 0, 0}, -1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        int32_t map[4] = {0, 0, 0, 0};
        EXPECT_EQ(ES_ImageFormat_ChannelMap(&c.from, &c.to, map), c.result);
        if (c.result == 0) {
            for (int k = 0; k < 4; ++k) EXPECT_EQ(map[k], c.map[k]) << k;
        }
    }
}

TEST(LineConvert, SetTagsAndPlanes) {
    TestLine t;
    t.Add({2, 0, 1, 0x00030201});
    t.Add({ES_RUN_PIXELS | 1, 2, 2, 0});
    // The run starts at x 2 with four bytes per pixel, hence offset 8.
    ES_EdgeRun_SetPixels(&t.line.runs[1], t.pixels.data() + 8);
    const int32_t tags[4] = {0x10, 0x11, 0x12, 0x13};
    const ES_ImageFormat gray{1, 1, 0, 0}, last{2, 4, 2, 0};
    EXPECT_EQ(ES_EdgeLine_SetTags(&t.line, &gray, tags), -1);
    // The run's class picks the tag: class 2 gives 0x12 and class 1 gives 0x11. The solid run is
    // written out as pixels too, 01 02 03 12 for each of its two.
    ASSERT_EQ(ES_EdgeLine_SetTags(&t.line, &last, tags), 0);
    EXPECT_EQ(t.pixels[3], 0x12);
    EXPECT_EQ(t.pixels[4], 0x01);
    EXPECT_EQ(t.pixels[11], 0x11);
    std::vector<uint8_t> p0(8), p1(8), p2(8), p3(8);
    uint8_t* planes[4] = {p0.data(), p1.data(), p2.data(), p3.data()};
    ASSERT_EQ(ES_EdgeLine_ToPlanes(&t.line, planes, 4), 0);
    EXPECT_EQ(p0[1], 0x01);
    EXPECT_EQ(p3[2], 0x11);
    EXPECT_EQ(ES_EdgeLine_ToPlanes(&t.line, planes, 2), 1);
}

TEST(LineConvert, PlanesToRasterPacksBits) {
    struct Case {
        int32_t bits, count, K;
        uint8_t in[4];
        // One-bit planes are interleaved pixel by pixel, highest bit first. With three planes and
        // only the first one set, the bits run 100100100..., which is 92 49 24.
        std::vector<uint8_t> out;
    } cases[] = {
        {1, 8, 4, {0x80, 0x00, 0x00, 0x00}, {0x80, 0x00, 0x00, 0x00}},
        {1, 8, 4, {0x01, 0x01, 0x01, 0x01}, {0x00, 0x00, 0x00, 0x0F}},
        {1, 8, 3, {0xFF, 0x00, 0x00, 0}, {0x92, 0x49, 0x24}},
        {8, 1, 3, {7, 8, 9, 0}, {7, 8, 9}},
    };
    for (const Case& c : cases) {
        const uint8_t* planes[4] = {&c.in[0], &c.in[1], &c.in[2], &c.in[3]};
        std::vector<uint8_t> out(c.out.size());
        ASSERT_EQ(ES_Planes_ToRaster(planes, out.data(), c.bits, c.count, c.K), 0);
        EXPECT_EQ(out, c.out);
    }
    const uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    // The null pointers are harmless only because the channel and bit counts are refused before
    // any plane is read.
    EXPECT_EQ(ES_Planes_ToRaster(planes, nullptr, 8, 1, 2), 1);
    EXPECT_EQ(ES_Planes_ToRaster(planes, nullptr, 4, 1, 1), 1);  // not silently nothing
    uint8_t raster[6] = {1, 2, 3, 4, 5, 6};
    ES_RasterLine r{};
    r.planes[0] = raster;
    uint8_t a[2], b[2], c[2];
    uint8_t* split[4] = {a, b, c, nullptr};
    ASSERT_EQ(ES_Raster_ToPlanes(&r, split, 2, 3), 0);
    EXPECT_EQ(b[1], 5);
}

TEST(PaperCode, NamesSizes) {
    struct Case {
        // Sizes are pixels and count together with the resolution: 4961 at 600 and 2480 at 300 are
        // both about 210 mm wide. Width 5209 still matches code 5 but 5214 falls to 6, so the
        // tolerance ends between them.
        int32_t rx, ry, w, h;
        uint32_t code;
    } cases[] = {
        {600, 600, 4961, 7016, 5}, {300, 300, 2480, 3508, 5}, {600, 600, 5100, 6600, 43},
        {600, 600, 4000, 4000, 6}, {600, 600, 0, 0, 39},      {600, 600, 5209, 7016, 5},
        {600, 600, 5214, 7016, 6}, {600, 600, 9921, 7016, 4}, {1200, 600, 13200, 5100, 44},
        {600, 600, 8400, 5100, 38}, {600, 600, 4299, 6071, 11},
    };
    for (const Case& c : cases) EXPECT_EQ(ES_PaperCode(c.rx, c.ry, c.w, c.h), c.code) << c.w << "x" << c.h;
}

}  // namespace
