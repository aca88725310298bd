// The two-ended imager heap: unit rule, growth, best fit low, first fit high,
// lock, lending and the low-memory handler.
#include <climits>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "render/imager/IMG_Heap.h"
#include "render/imager/tests/memory_scratch.h"

namespace {

using memtest::Area;
using memtest::MakeArea;

struct HeapFixture : ::testing::Test {
    static constexpr int32_t kBytes = 1 << 20;
    Area area = MakeArea(kBytes);
    IMG_Heap* heap = IMG_Heap_Init(area.get(), kBytes);
    int32_t Units(void* p) { return (static_cast<IMG_HeapBlock*>(p) - 1)->units; }
};

TEST(MemoryHeap, InitRefusesAreasUnder102400Bytes) {
    Area area = MakeArea(102400);
    EXPECT_EQ(IMG_Heap_Init(area.get(), 102399), nullptr);
    EXPECT_EQ(IMG_Heap_Init(nullptr, 102400), nullptr);
    IMG_Heap* heap = IMG_Heap_Init(area.get(), 102400);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->sizeBytes, 102400);
    EXPECT_EQ(heap->totalUnits, (int32_t)((102400 - sizeof(IMG_Heap)) / 16) - 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(heap->base) % 16, 0u);
    EXPECT_GE((void*)heap->base, (void*)(heap + 1));
    // The last unit of the area is the end of unit totalUnits.
    EXPECT_LE((unsigned char*)(heap->base + heap->totalUnits), area.get() + 102400);
    EXPECT_EQ(heap->highLimit, -1);
    EXPECT_EQ(heap->highMark, -1);
}

TEST(MemoryHeap, UnitRuleDoesNotWrapForHugeRequests) {
    struct Case {
        uint32_t bytes;
        int32_t units;
    };
    const Case cases[] = {{0, 1},          {1, 2},          {16, 2},         {17, 3},
                          {16352, 1023},   {16353, 1024},   {40000, 2501},   {0xFFFFFFF0u, 268435456},
                          {0xFFFFFFFFu, 268435457}};
    for (const Case& c : cases) {
        int32_t units = -1;
        EXPECT_TRUE(IMG_Heap_Units(c.bytes, INT32_MAX, &units)) << c.bytes;
        EXPECT_EQ(units, c.units) << c.bytes;
    }
    int32_t units = 0;
    EXPECT_FALSE(IMG_Heap_Units(16353, 1023, &units));
}

TEST_F(HeapFixture, GrowthIsMaxOfUnitsAnd1024) {
    struct Case {
        uint32_t bytes;
        int32_t units;
        int32_t growth;
    };
    const Case cases[] = {{0, 1, 1024}, {16352, 1023, 1024}, {16353, 1024, 1024}, {16369, 1025, 1025},
                          {40000, 2501, 2501}};
    for (const Case& c : cases) {
        IMG_Heap* fresh = IMG_Heap_Init(area.get(), kBytes);
        void* p = IMG_Heap_Alloc(fresh, c.bytes);
        ASSERT_NE(p, nullptr) << c.bytes;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(Units(p), c.units) << c.bytes;
        EXPECT_EQ(fresh->lowUnits, c.growth) << c.bytes;
        void* q = IMG_Heap_AllocTop(fresh, c.bytes);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(fresh->highUnits, c.growth) << c.bytes;
    }
    // Sizes whose rounding would wrap round 32 bits get nothing, not a tiny block.
    heap = IMG_Heap_Init(area.get(), kBytes);
    EXPECT_EQ(IMG_Heap_Alloc(heap, 0xFFFFFFF5u), nullptr);
    EXPECT_EQ(IMG_Heap_AllocTop(heap, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(heap->lowUnits, 0);
}

TEST_F(HeapFixture, ZeroByteRequestsAreDistinctBlocks) {
    void* a = IMG_Heap_Alloc(heap, 0);
    void* b = IMG_Heap_Alloc(heap, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(Units(a), 1);
}

TEST_F(HeapFixture, LowEndTakesExactFitElseSmallestSurplus) {
    // Holes of 10, 5 and 7 units kept apart by live separators.
    void* h10 = IMG_Heap_Alloc(heap, 144);
    void* s1 = IMG_Heap_Alloc(heap, 16);
    void* h5 = IMG_Heap_Alloc(heap, 64);
    void* s2 = IMG_Heap_Alloc(heap, 16);
    void* h7 = IMG_Heap_Alloc(heap, 96);
    void* s3 = IMG_Heap_Alloc(heap, 16);
    ASSERT_TRUE(h10 && s1 && h5 && s2 && h7 && s3);
    ASSERT_EQ(Units(h10), 10);
    IMG_Heap_Free(heap, h10);
    IMG_Heap_Free(heap, h5);
    IMG_Heap_Free(heap, h7);
    // 4 units: the 5-unit hole has the least surplus and gives its top 4.
    EXPECT_EQ(IMG_Heap_Alloc(heap, 48), (char*)h5 + 16);
    // 7 units: the 7-unit hole fits exactly and is handed out whole.
    EXPECT_EQ(IMG_Heap_Alloc(heap, 96), h7);
    EXPECT_EQ(heap->lowUnits, 1024);
}

TEST_F(HeapFixture, EqualSurplusGoesToTheBlockMetFirstAfterTheRover) {
    struct Case {
        bool freeUpperFirst;
        bool expectUpper;
    };
    // Freeing the lower hole last leaves the rover in front of it.
    const Case cases[] = {{true, false}, {false, true}};
    for (const Case& c : cases) {
        IMG_Heap* h = IMG_Heap_Init(area.get(), kBytes);
        void* upper = IMG_Heap_Alloc(h, 80);  // 6 units, the highest address
        void* sep = IMG_Heap_Alloc(h, 16);
        void* lower = IMG_Heap_Alloc(h, 80);
        void* sep2 = IMG_Heap_Alloc(h, 16);
        ASSERT_TRUE(upper && sep && lower && sep2);
        ASSERT_GT(upper, lower);
        IMG_Heap_Free(h, c.freeUpperFirst ? upper : lower);
        IMG_Heap_Free(h, c.freeUpperFirst ? lower : upper);
        void* got = IMG_Heap_Alloc(h, 48);  // 4 units, surplus 2 in both holes
        EXPECT_EQ(got, (char*)(c.expectUpper ? upper : lower) + 32) << c.freeUpperFirst;
    }
}

TEST_F(HeapFixture, FreedNeighboursMergeIntoOneBlock) {
    void* a = IMG_Heap_Alloc(heap, 1000);
    void* b = IMG_Heap_Alloc(heap, 1000);
    void* c = IMG_Heap_Alloc(heap, 1000);
    ASSERT_TRUE(a && b && c);
    IMG_Heap_Free(heap, a);
    IMG_Heap_Free(heap, c);
    IMG_Heap_Free(heap, b);
    IMG_Heap_Free(heap, nullptr);
    // The whole first growth is one free block again: a request of all 1024
    // units fits without growing.
    EXPECT_NE(IMG_Heap_Alloc(heap, 1023 * 16), nullptr);
    EXPECT_EQ(heap->lowUnits, 1024);
}

TEST_F(HeapFixture, HighEndTakesFirstFitAndGivesTheBottomBack) {
    void* t10 = IMG_Heap_AllocTop(heap, 144);  // highest
    void* s1 = IMG_Heap_AllocTop(heap, 16);
    void* t5 = IMG_Heap_AllocTop(heap, 64);
    void* s2 = IMG_Heap_AllocTop(heap, 16);
    ASSERT_TRUE(t10 && s1 && t5 && s2);
    ASSERT_GT(t10, t5);
    EXPECT_EQ(heap->highUnits, 1024);
    IMG_Heap_FreeTop(heap, t5);
    IMG_Heap_FreeTop(heap, t10);
    // Met first after the rover is the 10-unit hole, although the 5-unit one fits better.
    EXPECT_EQ(IMG_Heap_AllocTop(heap, 48), (char*)t10 + 96);
    // Freeing the lowest live block hands it and the free blocks merged with it back.
    int32_t before = heap->highUnits;
    IMG_Heap_FreeTop(heap, s2);
    EXPECT_LT(heap->highUnits, before);
    EXPECT_EQ(heap->highUnits, heap->totalUnits - (int32_t)((IMG_HeapBlock*)s1 - 1 - heap->base));
}

TEST_F(HeapFixture, HighLimitStopsTheHighEndEvenWithRoomInTheMiddle) {
    EXPECT_EQ(IMG_Heap_SetLowMemoryHandler(heap, 2048 * 16, [](void*, int32_t) {}, this), 0);
    EXPECT_EQ(heap->highLimit, 2048);
    EXPECT_EQ(heap->highMark, 0);
    EXPECT_NE(IMG_Heap_AllocTop(heap, 16352), nullptr);
    EXPECT_NE(IMG_Heap_AllocTop(heap, 16352), nullptr);
    EXPECT_EQ(IMG_Heap_AllocTop(heap, 16352), nullptr);
    EXPECT_EQ(heap->highUnits, 2048);
    EXPECT_NE(IMG_Heap_Alloc(heap, 16352), nullptr);
    IMG_Heap_SetLowMemoryHandler(heap, -1, [](void*, int32_t) {}, this);
    EXPECT_EQ(heap->highLimit, -1);
    EXPECT_EQ(heap->highMark, 2048);
}

TEST_F(HeapFixture, LockStopsTheHighEndAndTheHandler) {
    void* top = IMG_Heap_AllocTop(heap, 100);
    ASSERT_NE(top, nullptr);
    IMG_Heap_Lock(heap);
    EXPECT_EQ(IMG_Heap_AllocTop(heap, 100), nullptr);
    IMG_Heap_FreeTop(heap, top);
    EXPECT_EQ(heap->highUnits, 1024);  // ignored: the block stays taken
    void* low = IMG_Heap_Alloc(heap, 100);
    EXPECT_NE(low, nullptr);  // the low end still works
    IMG_Heap_Unlock(heap);
    IMG_Heap_FreeTop(heap, top);
    EXPECT_EQ(heap->highUnits, 0);
}

struct LowMemoryCase {
    const char* name;
    bool installBeforeTop;  // highMark 0, else highMark = the grown high end
    bool handlerFrees;      // the handler frees the high end
    bool locked;
    int calls;
    bool succeeds;
};

struct Recorder {
    IMG_Heap* heap;
    std::vector<void*> top;
    bool frees;
    int calls = 0;
    int32_t units = 0;
};

TEST(MemoryHeap, LowMemoryHandlerIsAskedOnceWhenTheMiddleIsExhausted) {
    const LowMemoryCase cases[] = {
        {"frees", true, true, false, 1, true},
        {"frees nothing", true, false, false, 1, false},
        {"locked", true, true, true, 0, false},
        {"mark at the full high end", false, true, false, 0, false},
    };
    for (const LowMemoryCase& c : cases) {
        constexpr int32_t kBytes = 102400;
        Area area = MakeArea(kBytes);
        IMG_Heap* heap = IMG_Heap_Init(area.get(), kBytes);
        Recorder rec{heap, {}, c.handlerFrees};
        auto handler = [](void* data, int32_t units) {
            auto* r = static_cast<Recorder*>(data);
            ++r->calls;
            r->units = units;
            if (!r->frees) return;
            for (void* p : r->top) IMG_Heap_FreeTop(r->heap, p);
            r->top.clear();
        };
        if (c.installBeforeTop) IMG_Heap_SetLowMemoryHandler(heap, -1, handler, &rec);
        // Lowest-first order, so each free hands its units back to the middle.
        for (int i = 0; i < 3; ++i) rec.top.insert(rec.top.begin(), IMG_Heap_AllocTop(heap, 16352));
        if (!c.installBeforeTop) IMG_Heap_SetLowMemoryHandler(heap, -1, handler, &rec);
        while (heap->lowUnits + heap->highUnits + 1024 <= heap->totalUnits)
            ASSERT_NE(IMG_Heap_Alloc(heap, 16352), nullptr);
        int32_t lowUnits = heap->lowUnits;
        if (c.locked) IMG_Heap_Lock(heap);
        void* p = IMG_Heap_Alloc(heap, 16352);
        EXPECT_EQ(p != nullptr, c.succeeds) << c.name;
        EXPECT_EQ(rec.calls, c.calls) << c.name;
        if (c.calls == 1) {
            EXPECT_EQ(rec.units, 0 + lowUnits + 1023) << c.name;
        }
        if (c.succeeds) {
            EXPECT_EQ(heap->highUnits, 0) << c.name;
        }
    }
}

TEST_F(HeapFixture, LendingGivesTheTopLowBlockBackAndBlocksAllocation) {
    void* keep = IMG_Heap_Alloc(heap, 100);
    void* a = IMG_Heap_Alloc(heap, 20000);  // grows a second chunk
    ASSERT_TRUE(keep && a);
    void* top = IMG_Heap_AllocTop(heap, 100);
    ASSERT_NE(top, nullptr);
    IMG_Heap_Free(heap, a);
    void* block = nullptr;
    int32_t bytes = -1;
    IMG_Heap_LendFree(heap, &block, &bytes);
    // The freed chunk touched the middle and went back; the first chunk holds `keep`.
    EXPECT_EQ(heap->lowUnits, 1024);
    EXPECT_EQ(block, heap->base + 1024);
    EXPECT_EQ(bytes, (heap->totalUnits - 1024 - 1024) * 16);
    EXPECT_EQ(IMG_Heap_Alloc(heap, 16), nullptr);
    EXPECT_EQ(IMG_Heap_AllocTop(heap, 16), nullptr);
    IMG_Heap_FreeTop(heap, top);
    EXPECT_EQ(heap->highUnits, 1024);  // ignored while lent
    IMG_Heap_Free(heap, keep);         // low frees still work
    IMG_Heap_ReturnLent(heap);
    EXPECT_NE(IMG_Heap_Alloc(heap, 16), nullptr);
}

TEST_F(HeapFixture, LendingAfterEverythingIsFreedLendsTheWholeMiddle) {
    // The merged free block is also where the rover stands.
    void* a = IMG_Heap_Alloc(heap, 16352);
    ASSERT_NE(a, nullptr);
    IMG_Heap_Free(heap, a);
    void* block = nullptr;
    int32_t bytes = -1;
    IMG_Heap_LendFree(heap, &block, &bytes);
    EXPECT_EQ(block, heap->base);
    EXPECT_EQ(bytes, heap->totalUnits * 16);
    IMG_Heap_ReturnLent(heap);
    void* again = IMG_Heap_Alloc(heap, 16352);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(heap->lowUnits, 1024);
}

TEST_F(HeapFixture, LendingAFullHeapLendsZeroBytes) {
    void* all = IMG_Heap_Alloc(heap, (uint32_t)(heap->totalUnits - 1) * 16);
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(heap->lowUnits, heap->totalUnits);
    void* block = nullptr;
    int32_t bytes = -1;
    IMG_Heap_LendFree(heap, &block, &bytes);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(block, heap->base + heap->totalUnits);
}

}  // namespace
