/*
 * Drives the line pool through its whole life: a tally of wanted lines and margins goes into
 * create, lines are taken out, their pointers and counters are inspected, and the lines go back
 * before the pool is released. Each test declares its work memory first, so that memory is
 * destroyed only after the pool made on it has been released. Between them the tests pin down the
 * margin arithmetic, the reset of reused lines, the two raster layouts and the reference count.
 */
#include "render/edgesink/ES_LinePool.h"

#include <set>

#include <gtest/gtest.h>

#include "esmgr_kit.h"

namespace {

using esmgr_test::WorkMemory;

// The first two fields stay 0 and the last two stay 1, so a test varies just the line counts and
// margins.
ES_StageReq Tally(int32_t edge, int32_t raster, int32_t lead, int32_t tail) {
    return {0, 0, edge, raster, lead, tail, 1, 1};
}

TEST(LinePool, LayoutFromTheTally) {
    WorkMemory memory("pool_layout");
    struct Case {
        int32_t width, lead, tail;
        int32_t expectLead, expectLength;
    } cases[] = {
        {100, 32, 3, 32, 32 + 100 + 3},  // production margins
        {100, 0, 0, 1, 1 + 100},         // a zero lead still gets one pixel
        {0, 0, 3, 1, 1 + 1 + 3},         // width 0 is padded to 1
    };
    for (const Case& c : cases) {
        const ES_StageReq tally = Tally(2, 0, c.lead, c.tail);
        ES_LinePool* pool = ES_LinePool_Create(memory.wm, c.width, 50, 4, &tally);
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->leadMargin, c.expectLead);
        EXPECT_EQ(pool->lineLength, c.expectLength);
        ES_EdgeLine* line = ES_LinePool_GetEdgeLine(pool);
        ASSERT_NE(line, nullptr);
        // Both working pointers sit past the lead margin. With a lead of 32 that is 32 runs and
        // 128 bytes after the bases, which makes index -32 the first valid run.
        EXPECT_EQ(line->runs - line->runBase, c.expectLead);
        EXPECT_EQ(line->pixels - line->pixelBase, c.expectLead * 4);
        // The whole run array and pixel buffer, margins included, are usable.
        line->runBase[c.expectLength - 1].x1 = 7;
        line->pixelBase[c.expectLength * 4 - 1] = 0xAB;
        line->runs[-c.expectLead].flags = 1;
        ES_LinePool_PutEdgeLine(pool, line);
        EXPECT_EQ(ES_LinePool_Release(pool), 0);
    }
}

TEST(LinePool, ExhaustionAndReuse) {
    WorkMemory memory("pool_reuse");
    const ES_StageReq tally = Tally(7, 0, 32, 3);
    ES_LinePool* pool = ES_LinePool_Create(memory.wm, 64, 10, 4, &tally);
    ASSERT_NE(pool, nullptr);
    std::set<ES_EdgeLine*> out;
    for (int i = 0; i < 7; ++i) {
        ES_EdgeLine* line = ES_LinePool_GetEdgeLine(pool);
        ASSERT_NE(line, nullptr);
        out.insert(line);
    }
    EXPECT_EQ(out.size(), 7u);
    // The pool holds what the tally asked for and does not grow, so an eighth request gets null.
    EXPECT_EQ(ES_LinePool_GetEdgeLine(pool), nullptr);
    ES_EdgeLine* back = *out.begin();
    // Dirty the line before returning it; the checks below then prove that a reused line comes
    // back without runs and of the solid kind.
    back->runCount = 5;
    back->kind = ES_LINE_MIXED;
    ES_LinePool_PutEdgeLine(pool, back);
    ES_EdgeLine* again = ES_LinePool_GetEdgeLine(pool);
    EXPECT_EQ(again, back);
    EXPECT_EQ(again->runCount, 0);
    EXPECT_EQ(again->kind, ES_LINE_SOLID);
    EXPECT_EQ(ES_LinePool_GetRasterLine(pool, 0), nullptr);  // none were asked for
    // The reused line is already in the set, so this loop returns each of the seven exactly once.
    for (ES_EdgeLine* line : out) ES_LinePool_PutEdgeLine(pool, line);
    EXPECT_EQ(pool->freeEdgeLineCount, 7);
    ES_LinePool_Release(pool);
}

TEST(LinePool, RasterLineModes) {
    WorkMemory memory("pool_raster");
    const ES_StageReq tally = Tally(0, 1, 1, 3);
    ES_LinePool* pool = ES_LinePool_Create(memory.wm, 20, 10, 4, &tally);
    ASSERT_NE(pool, nullptr);
    const int32_t L = pool->lineLength;
    // An unknown mode must be refused without using up the single raster line.
    EXPECT_EQ(ES_LinePool_GetRasterLine(pool, 2), nullptr);
    EXPECT_EQ(pool->freeRasterLineCount, 1);
    ES_RasterLine* planar = ES_LinePool_GetRasterLine(pool, 1);
    ASSERT_NE(planar, nullptr);
    EXPECT_EQ(planar->mode, 1);
    // Here L is 1 + 20 + 3 = 24, so the planes start at bytes 1, 25, 49 and 73.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(planar->planes[i], planar->base + i * L + 1) << i;
    EXPECT_EQ(ES_LinePool_GetRasterLine(pool, 0), nullptr);
    ES_LinePool_PutRasterLine(pool, planar);
    ES_RasterLine* flat = ES_LinePool_GetRasterLine(pool, 0);
    ASSERT_EQ(flat, planar);
    // Mode 0 keeps four bytes a pixel together, so a lead of one pixel skips 4 bytes. The plane
    // pointers left by mode 1 must be gone.
    EXPECT_EQ(flat->planes[0], flat->base + 4);
    EXPECT_EQ(flat->planes[1], nullptr);
    ES_LinePool_PutRasterLine(pool, flat);
    ES_LinePool_Release(pool);
}

TEST(LinePool, ReferencesAndExhaustedMemory) {
    WorkMemory memory("pool_refs");
    const ES_StageReq tally = Tally(3, 2, 32, 3);
    ES_LinePool* pool = ES_LinePool_Create(memory.wm, 1000, 10, 4, &tally);
    ASSERT_NE(pool, nullptr);
    ES_LinePool_AddRef(pool);
    ES_LinePool_AddRef(pool);
    // Three references exist here. The result is 1 while any remain, not the number left, hence 1,
    // 1, 0.
    EXPECT_EQ(ES_LinePool_Release(pool), 1);
    EXPECT_EQ(ES_LinePool_Release(pool), 1);
    EXPECT_EQ(ES_LinePool_Release(pool), 0);

    // Lines that cannot all be had: null, and everything taken is given back
    // (the same request fits again afterwards).
    const ES_StageReq huge = Tally(100000, 0, 32, 3);
    // Pixels alone would need 100000 * (32 + 1000 + 3) * 4 = 414,000,000 bytes, against a 48 MiB
    // work memory.
    EXPECT_EQ(ES_LinePool_Create(memory.wm, 1000, 10, 4, &huge), nullptr);
    ES_LinePool* again = ES_LinePool_Create(memory.wm, 1000, 10, 4, &tally);
    ASSERT_NE(again, nullptr);
    ES_LinePool_Release(again);
}

}  // namespace
