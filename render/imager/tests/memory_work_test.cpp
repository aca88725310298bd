// The work memory over the work area: its size limit, the heap's unit rule
// and best fit without a high end, and exhaustion.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/imager/DCM_WorkMemory.h"
#include "render/imager/tests/memory_scratch.h"

namespace {

using memtest::Area;
using memtest::MakeArea;

// Each refused row spoils one argument of a call that would otherwise succeed, so a null result
// points at a single rule. The size that counts is what remains behind the record: kRecord +
// 102400 is just enough and one byte less is refused.
TEST(MemoryWork, InitNeeds102400BytesBehindTheRecord) {
    constexpr uint32_t kRecord = sizeof(DCM_WorkMemory);
    struct Case {
        int32_t count;
        uint32_t bytes;
        const char* prefix;
        bool created;
    };
    // The cases hold raw pointers into these strings, so the strings must outlive the array. 243
    // characters is the longest prefix accepted.
    const std::string prefix243(243, 'p'), prefix244(244, 'p');
    const Case cases[] = {
        {1, kRecord + 102400, "/tmp/x", true},
        {1, kRecord + 102399, "/tmp/x", false},
        {0, kRecord + 102400, "/tmp/x", false},
        {2, kRecord + 102400, "/tmp/x", false},
        {1, kRecord + 102400, prefix243.c_str(), true},
        {1, kRecord + 102400, prefix244.c_str(), false},
        {1, kRecord + 102400, nullptr, false},
        {1, 0xFFFFFFFFu, "/tmp/x", false},
    };
    Area area = MakeArea(kRecord + 102400);
    for (const Case& c : cases) {
        // Both slots hold the same usable area, so the row with count 2 is refused for its count
        // and not for a bad second entry.
        void* areas[2] = {area.get(), area.get()};
        uint32_t sizes[2] = {c.bytes, c.bytes};
        DCM_WorkMemory* memory = DCM_WorkMemory_Init(areas, sizes, c.count, c.prefix);
        EXPECT_EQ(memory != nullptr, c.created) << c.count << " " << c.bytes;
        if (memory == nullptr) continue;
        EXPECT_EQ((void*)memory, area.get());
        EXPECT_EQ((void*)memory->heap, (void*)(memory + 1));
        EXPECT_EQ(memory->heap->totalUnits, (int32_t)((102400 - sizeof(DCM_WorkHeap)) / 16) - 1);
        DCM_WorkMemory_Destroy(memory);
    }
    DCM_WorkMemory_Destroy(nullptr);
}

// Members are initialised in declaration order: the area and both arrays must exist before the
// Init call reads them, and heap is taken from its result. The destructor body runs before the
// members go, so the memory is destroyed while its area is still there.
struct WorkFixture : ::testing::Test {
    static constexpr uint32_t kBytes = 1 << 20;
    Area area = MakeArea(kBytes);
    void* areas[1] = {area.get()};
    uint32_t sizes[1] = {kBytes};
    DCM_WorkMemory* memory = DCM_WorkMemory_Init(areas, sizes, 1, "/nonexistent/");
    DCM_WorkHeap* heap = memory->heap;
    ~WorkFixture() override { DCM_WorkMemory_Destroy(memory); }
};

TEST_F(WorkFixture, RequestsTakeUnitsAndGrowByAtLeast1024) {
    // The table already took one growth of 1024 units.
    ASSERT_EQ(heap->usedUnits, 1024);
    struct Case {
        int32_t bytes;
        int32_t growth;
    };
    // A request takes its bytes rounded up to 16-byte units plus one header unit: 16352 gives 1022
    // + 1 = 1023 and still grows by 1024, 40000 gives 2500 + 1 = 2501. The table's chunk has too
    // little left for any of them, so each request has to grow.
    const Case cases[] = {{16352, 1024}, {16353, 1024}, {40000, 2501}};
    for (const Case& c : cases) {
        int32_t before = heap->usedUnits;
        void* p = DCM_WorkMemory_Alloc(memory, c.bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(heap->usedUnits - before, c.growth) << c.bytes;
    }
    // Negative sizes and sizes beyond the heap get nothing and change nothing.
    int32_t before = heap->usedUnits;
    EXPECT_EQ(DCM_WorkMemory_Alloc(memory, -1), nullptr);
    EXPECT_EQ(DCM_WorkMemory_Alloc(memory, INT32_MIN), nullptr);
    EXPECT_EQ(DCM_WorkMemory_Alloc(memory, INT32_MAX), nullptr);
    // Rounding this size up in 32 bits would wrap to 4 bytes and so to a one-unit block, which
    // would fit.
    EXPECT_EQ(DCM_WorkHeap_Alloc(heap, 0xFFFFFFF5u), nullptr);
    EXPECT_EQ(heap->usedUnits, before);
}

TEST_F(WorkFixture, FreedBlocksAreReusedBestFitWithOldContents) {
    void* big = DCM_WorkMemory_Alloc(memory, 160);  // 11 units
    void* sep = DCM_WorkMemory_Alloc(memory, 16);
    void* small = DCM_WorkMemory_Alloc(memory, 64);  // 5 units
    void* sep2 = DCM_WorkMemory_Alloc(memory, 16);
    ASSERT_TRUE(big && sep && small && sep2);
    std::memset(small, 0xAB, 64);
    // The live separators keep the two holes from merging with each other or with the free space
    // around them.
    DCM_WorkMemory_Free(memory, big);
    DCM_WorkMemory_Free(memory, small);
    DCM_WorkMemory_Free(memory, nullptr);
    void* again = DCM_WorkMemory_Alloc(memory, 64);
    EXPECT_EQ(again, small);  // exact fit
    EXPECT_EQ(static_cast<unsigned char*>(again)[63], 0xAB);  // not cleared
    // This must follow the exact fit above: with the 5-unit hole still free, its surplus of 1
    // would beat the 7 left over here. The block starts 7 units into the hole, hence 7 * 16 = 112.
    EXPECT_EQ(DCM_WorkMemory_Alloc(memory, 48), (char*)big + 112);  // top 4 units of the 11
}

TEST_F(WorkFixture, ExhaustionReturnsNullUntilSomethingIsFreed) {
    std::vector<void*> blocks;
    while (void* p = DCM_WorkMemory_Alloc(memory, 16352)) blocks.push_back(p);
    EXPECT_GT(heap->usedUnits + 1024, heap->totalUnits);
    EXPECT_LE(heap->usedUnits, heap->totalUnits);
    // A block from the middle has live blocks around it, so the hole serves one request of 1023
    // units and not a second.
    DCM_WorkMemory_Free(memory, blocks[blocks.size() / 2]);
    EXPECT_NE(DCM_WorkMemory_Alloc(memory, 16352), nullptr);
    EXPECT_EQ(DCM_WorkMemory_Alloc(memory, 16352), nullptr);
    EXPECT_EQ(DCM_Trace(nullptr, "EdgeSink : %s", "ignored"), nullptr);
}

}  // namespace
