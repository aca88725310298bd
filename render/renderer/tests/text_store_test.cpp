// Glyph store and font register.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "render/renderer/RND_FontRegister.h"
#include "render/renderer/RND_GlyphStore.h"
#include "render/renderer/tests/text_fixture.h"

namespace {

constexpr int32_t kBlock = 819200;

class GlyphStore : public ::testing::Test {
protected:
    void SetUp() override {
        store = RND_GlyphStore_Init(block.data(), kBlock);
        ASSERT_NE(store, nullptr);
    }
    // Puts an entry keyed by n and fills it with n's low byte; true when stored.
    bool Put(uint32_t n, int32_t size, uint32_t hash = ~0u) {
        uint8_t key[8];
        std::memcpy(key, &n, 4);
        std::memcpy(key + 4, &n, 4);
        RND_GlyphStoreRequest r{hash == ~0u ? n : hash, key, 8, size, nullptr};
        RND_GlyphStore_Put(store, &r);
        if (r.data != nullptr) std::memset(r.data, static_cast<int>(n & 0xFF), static_cast<size_t>(size));
        return r.data != nullptr;
    }
    bool Has(uint32_t n, uint32_t hash = ~0u, int32_t size = -1) {
        uint8_t key[8];
        std::memcpy(key, &n, 4);
        std::memcpy(key + 4, &n, 4);
        RND_GlyphStoreRequest r{hash == ~0u ? n : hash, key, 8, 0, nullptr};
        RND_GlyphStore_Find(store, &r);
        if (r.data == nullptr) return false;
        if (size >= 0) { EXPECT_EQ(r.size, size); }
        for (int32_t k = 0; k < r.size; ++k)
            if (static_cast<uint8_t*>(r.data)[k] != (n & 0xFF)) return false;  // overwritten by a neighbour
        return true;
    }
    std::vector<uint8_t> block = std::vector<uint8_t>(kBlock);
    RND_GlyphStore* store = nullptr;
};

TEST_F(GlyphStore, BlockAndEntryLimits) {
    EXPECT_EQ(RND_GlyphStore_Init(nullptr, kBlock), nullptr);
    EXPECT_EQ(RND_GlyphStore_Init(block.data(), RND_GLYPH_STORE_MIN_BLOCK - 1), nullptr);
    EXPECT_EQ(RND_GlyphStore_NodeCount(store), 1396);
    EXPECT_TRUE(Put(1, 15360));
    EXPECT_FALSE(Put(2, 15361));
    EXPECT_FALSE(Put(1, 10));  // duplicate: the first stays
    EXPECT_TRUE(Has(1, ~0u, 15360));
    // Same hash, different keys: one chain, found and kept apart.
    EXPECT_TRUE(Put(7, 100, 5));
    EXPECT_TRUE(Put(8, 200, 5));
    EXPECT_TRUE(Has(7, 5, 100));
    EXPECT_TRUE(Has(8, 5, 200));
    EXPECT_FALSE(Has(9, 5));
}

TEST_F(GlyphStore, RunsOutOfNodesBeforeHeapAndRefusesWithoutEvicting) {
    for (uint32_t n = 0; n < 1396; ++n) ASSERT_TRUE(Put(n + 1, 16)) << n;
    EXPECT_FALSE(Put(5000, 16));
    EXPECT_EQ(RND_GlyphStore_EntryCount(store), 1396);
    EXPECT_TRUE(Has(1));  // nothing was evicted
}

TEST_F(GlyphStore, AFullHeapForgetsTheHundredOldestEvenWhenFoundRecently) {
    uint32_t n = 1;
    const int32_t size = 6000;  // about 115 fit the heap
    // Fill until a put has to evict; the first entry is looked up all along.
    int32_t before = 0;
    for (;; ++n) {
        if (n > 1) { EXPECT_TRUE(Has(1)); }
        before = RND_GlyphStore_EntryCount(store);
        ASSERT_TRUE(Put(n, size));
        if (RND_GlyphStore_EntryCount(store) != before + 1) break;  // an eviction happened
        if (n > 2000) FAIL() << "never evicted";
    }
    // The put of n evicted 100 and then stored n.
    EXPECT_GT(before, 100);
    EXPECT_EQ(RND_GlyphStore_EntryCount(store), before - 100 + 1);
    EXPECT_TRUE(Has(1) == false && Has(100) == false);
    EXPECT_TRUE(Has(101));
    EXPECT_TRUE(Has(n));
    for (uint32_t k = 101; k <= n; ++k) EXPECT_TRUE(Has(k)) << k;  // nothing overwritten
    // The freed room serves new entries again without further eviction.
    int32_t held = RND_GlyphStore_EntryCount(store);
    EXPECT_TRUE(Put(n + 1, size));
    EXPECT_EQ(RND_GlyphStore_EntryCount(store), held + 1);
}

TEST_F(GlyphStore, AFullHeapWithAtMostAHundredEntriesRefuses) {
    uint32_t n = 1;
    while (Put(n, 15360)) ++n;
    EXPECT_LE(RND_GlyphStore_EntryCount(store), 100);
    EXPECT_EQ(RND_GlyphStore_EntryCount(store), static_cast<int32_t>(n - 1));
    EXPECT_TRUE(Has(1));
    EXPECT_TRUE(Put(9999, 16));  // a small one still fits the tail room
}

class FontRegister : public texttest::MemoryRig {};

TEST_F(FontRegister, ElevenRecordsInTwoChunksLinkedInOrder) {
    RND_FontRegister* reg = RND_FontRegister_Create(memory);
    ASSERT_NE(reg, nullptr);
    const double corners[8] = {1.9, 2, 3, -4.9, 5, 6, 7, 8};
    EXPECT_EQ(RND_FontRegister_Add(reg, 1, 65, corners), 1);  // mode off
    RND_FontRegisterRecord* first = nullptr;
    int32_t count = -1;
    EXPECT_EQ(RND_FontRegister_Fetch(reg, &first, &count), 1);
    reg->registerMode = 1;
    ASSERT_EQ(RND_FontRegister_Fetch(reg, &first, &count), 0);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(count, 0);
    for (int32_t k = 0; k < 11; ++k) ASSERT_EQ(RND_FontRegister_Add(reg, 1, 0x41 + k, corners), 0);
    EXPECT_EQ(RND_FontRegister_ChunkCount(reg), 2);
    ASSERT_EQ(RND_FontRegister_Fetch(reg, &first, &count), 0);
    EXPECT_EQ(count, 11);
    int32_t k = 0;
    for (RND_FontRegisterRecord* r = first; r != nullptr; r = r->next, ++k) {
        EXPECT_EQ(r->code, 0x41 + k);
        EXPECT_EQ(r->corners[0], 1);
        EXPECT_EQ(r->corners[3], -4);  // truncated toward zero
    }
    EXPECT_EQ(k, 11);
    RND_FontRegister_Add(reg, 4, 0x20, corners);  // a later Add is linked in by the next Fetch
    ASSERT_EQ(RND_FontRegister_Fetch(reg, &first, &count), 0);
    EXPECT_EQ(count, 12);
    RND_FontRegister_Clear(reg);
    EXPECT_EQ(reg->registerMode, 0);
    EXPECT_EQ(RND_FontRegister_Fetch(reg, &first, &count), 1);
    RND_FontRegister_Destroy(reg);
}

}  // namespace
