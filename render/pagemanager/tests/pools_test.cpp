// Node pool, block pool and the generator dispatch.
#include <cstring>

#include "render/pagemanager/PM_BlockPool.h"
#include "render/pagemanager/PM_NodePool.h"
#include "render/pagemanager/tests/pm_fixture.h"

namespace {

TEST(NodePool, LimitFreeListAndReset) {
    pmtest::Memory mem;
    // Limit of 32 bytes: two nodes, then none until one is given back.
    PM_NodePool* small = PM_NodePool_Create(mem.context, nullptr, 0, 131072, 32);
    ASSERT_NE(small, nullptr);
    void* a = PM_NodePool_Alloc(small);
    void* b = PM_NodePool_Alloc(small);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(PM_NodePool_Alloc(small), nullptr);
    PM_NodePool_Free(small, a);
    // Last freed, first reused, with a null link.
    void* c = PM_NodePool_Alloc(small);
    EXPECT_EQ(c, a);
    EXPECT_EQ(static_cast<PM_Node*>(c)->next, nullptr);
    EXPECT_EQ(PM_NodePool_LiveCount(small), 2);
    PM_NodePool_Destroy(small);

    PM_NodePool* pool = PM_NodePool_Create(mem.context, nullptr, 0, 131072, 1048576000);
    ASSERT_NE(pool, nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 8192; ++i) ASSERT_NE(PM_NodePool_Alloc(pool), nullptr);
        EXPECT_EQ(pool->first->next, nullptr);  // the first chunk held them all
        ASSERT_NE(PM_NodePool_Alloc(pool), nullptr);
        EXPECT_NE(pool->first->next, nullptr);  // the 8,193rd took a chunk
        PM_NodePool_Reset(pool);
        EXPECT_EQ(PM_NodePool_LiveCount(pool), 0);
    }
    PM_NodePool_Destroy(pool);
    PM_NodePool_Destroy(nullptr);
}

TEST(BlockPool, BlocksLimitAndReset) {
    pmtest::Memory mem;
    PM_BlockPool* pool = PM_BlockPool_Create(mem.context, nullptr, 0, PM_DL_BLOCK_BYTES, 3 * PM_DL_BLOCK_BYTES);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->maxBlocks, 3);
    uint8_t* blocks[3];
    for (auto& block : blocks) {
        block = static_cast<uint8_t*>(PM_BlockPool_Alloc(pool));
        ASSERT_NE(block, nullptr);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(block[i], 0);
        std::memset(block, 0xAB, PM_DL_BLOCK_BYTES);  // whole block is writable
    }
    EXPECT_EQ(PM_BlockPool_Alloc(pool), nullptr);
    PM_BlockPool_Reset(pool);
    EXPECT_EQ(pool->blocksInUse, 0);
    EXPECT_EQ(pool->first->next, nullptr);
    // The first chunk is kept and handed out first again.
    EXPECT_EQ(PM_BlockPool_Alloc(pool), blocks[0]);
    PM_BlockPool_Destroy(pool);
}

TEST(GeneratorDispatch, UnknownTypesAnswerOne) {
    pmtest::Memory mem;
    PM_Renderer renderer{};
    EXPECT_EQ(PM_Generator_Create(mem.context, &renderer, nullptr, 100, 100, 2), nullptr);
    EXPECT_EQ(PM_Generator_Create(mem.context, nullptr, nullptr, 100, 100, 0), nullptr);
    PM_Generator bogus{2, nullptr};
    PM_Rect rect{0, 0, 0, 1};
    PM_DLPage* page = nullptr;
    EXPECT_EQ(PM_Generator_StartPage(&bogus, 10, 10, 0, 0), 1);
    EXPECT_EQ(PM_Generator_BeginObject(&bogus, 0, 0, nullptr, 12), 1);
    EXPECT_EQ(PM_Generator_FillBox(&bogus, &rect), 1);
    EXPECT_EQ(PM_Generator_FinishPage(&bogus, &page), 1);
    EXPECT_EQ(PM_Generator_EndImageRuns(&bogus), 1);
    EXPECT_EQ(PM_Generator_Destroy(&bogus), 1);
    EXPECT_EQ(PM_Generator_FillBox(nullptr, &rect), 1);
    EXPECT_EQ(mem.texts.size(), 0u);  // dispatch failures carry no message
}

}  // namespace
