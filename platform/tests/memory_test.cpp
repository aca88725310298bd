/*
 * Exercises the emulated heap, global and local memory calls: block sizes, zero filling, resizing,
 * refused handles and the error codes they leave. It also checks the simulator's injected
 * allocation failure, which works through a process-wide countdown that the fixture resets after
 * each test. Blocks are filled with short strings before a resize, so that both the kept bytes and
 * the newly added ones can be checked.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/tavo_sim.h"
#include "platform/winerror.h"
#include "platform/winmem.h"

namespace {

bool allZero(const void* p, size_t n) {
  auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

class Memory : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends a test early, so a countdown that is still armed cannot strike
  // the next test.
  void TearDown() override { tavo_sim_FailAllocAfter(-1); }
};

TEST_F(Memory, HeapBlocksZeroFillGrowAndAreTracked) {
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  auto* p = static_cast<char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 100));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(allZero(p, 100));
  EXPECT_EQ(HeapSize(heap, 0, p), 100u);
  // Eight bytes are the seven letters and their NUL, which lets the block be compared as a string
  // after it has moved.
  std::memcpy(p, "payload", 8);
  p = static_cast<char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 5000));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "payload");
  // Only the growth is new: 5000 - 100 = 4900 bytes must be zero, while the first 100 keep their
  // content.
  EXPECT_TRUE(allZero(p + 100, 4900));
  EXPECT_EQ(HeapSize(heap, 0, p), 5000u);
  // The result is not assigned to p, because a refused resize leaves the old block valid and still
  // owned by the heap.
  EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 9000), nullptr);
  EXPECT_EQ(HeapSize(heap, 0, p), 5000u);

  // Another heap's block, or a pointer into a block, is refused.
  void* other = HeapAlloc(GetProcessHeap(), 0, 8);
  EXPECT_FALSE(HeapFree(heap, 0, other));
  EXPECT_FALSE(HeapFree(heap, 0, p + 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, other));
  EXPECT_TRUE(HeapFree(heap, 0, nullptr));

  // Destroying frees what is left (the leak checker of the sanitised build
  // reports it otherwise).
  for (int i = 0; i < 10; ++i) ASSERT_NE(HeapAlloc(heap, 0, 64), nullptr);
  EXPECT_TRUE(HeapDestroy(heap));
  EXPECT_EQ(HeapAlloc(heap, 0, 1), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(HeapDestroy(GetProcessHeap()));
}

TEST_F(Memory, BoundedHeapRefusesPastItsMaximum) {
  // The third argument is the maximum size. 600 + 600 exceeds 1000 and so does a resize to 1200,
  // yet after the free a single block of 1000 must fit, so freed bytes go back to the budget and
  // overhead is not charged.
  HANDLE heap = HeapCreate(0, 0, 1000);
  void* a = HeapAlloc(heap, 0, 600);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(HeapAlloc(heap, 0, 600), nullptr);
  EXPECT_EQ(HeapReAlloc(heap, 0, a, 1200), nullptr);
  EXPECT_TRUE(HeapFree(heap, 0, a));
  EXPECT_NE(HeapAlloc(heap, 0, 1000), nullptr);
  HeapDestroy(heap);
}

TEST_F(Memory, InjectedFailureHitsExactlyTheNthAllocation) {
  for (int n : {1, 2, 5}) {
    SCOPED_TRACE(n);
    // The countdown is one-based and fires once: with n = 2 the second allocation returns null,
    // and the third to sixth succeed again.
    tavo_sim_FailAllocAfter(n);
    std::vector<void*> got;
    for (int i = 1; i <= 6; ++i) got.push_back(HeapAlloc(GetProcessHeap(), 0, 16));
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(got[i - 1] == nullptr, i == n) << i;
    // One entry is null, which HeapFree accepts.
    for (void* p : got) HeapFree(GetProcessHeap(), 0, p);
  }
  // A failed re-allocation leaves the block and its data alone.
  auto* p = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, 8));
  std::memcpy(p, "keepme", 7);
  // A re-allocation uses up the countdown like a new allocation. The old block survives the
  // failure, so it still has to be freed.
  tavo_sim_FailAllocAfter(1);
  EXPECT_EQ(HeapReAlloc(GetProcessHeap(), 0, p, 4096), nullptr);
  EXPECT_STREQ(p, "keepme");
  EXPECT_EQ(HeapSize(GetProcessHeap(), 0, p), 8u);
  HeapFree(GetProcessHeap(), 0, p);
  // Global blocks count too.
  tavo_sim_FailAllocAfter(1);
  EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 10), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

TEST_F(Memory, GlobalBlocksAreZeroFilledAndKeepDataWhenResized) {
  struct Case {
    UINT flags;
    bool handleIsAddress;
  };
  // GHND and GPTR are the moveable and fixed kinds with GMEM_ZEROINIT added, so both kinds run
  // with and without that flag.
  for (const Case c : {Case{GMEM_FIXED, true}, Case{GMEM_MOVEABLE, false}, Case{GHND, false}, Case{GPTR, true}}) {
    SCOPED_TRACE(c.flags);
    HGLOBAL h = GlobalAlloc(c.flags, 64);
    ASSERT_NE(h, nullptr);
    auto* p = static_cast<char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    // A fixed block's handle is its address, whereas a moveable one has a separate handle that
    // must be locked to reach the data.
    EXPECT_EQ(p == h, c.handleIsAddress);
    EXPECT_TRUE(allZero(p, 64));  // even without GMEM_ZEROINIT
    std::memcpy(p, "devmode", 8);
    GlobalUnlock(h);
    // GMEM_MOVEABLE allows a fixed block to be relocated, so only h2 may be used from here on.
    HGLOBAL h2 = GlobalReAlloc(h, 4096, GMEM_MOVEABLE);
    ASSERT_NE(h2, nullptr);
    if (!c.handleIsAddress) {
      EXPECT_EQ(h2, h);  // a moveable handle stays
    }
    p = static_cast<char*>(GlobalLock(h2));
    EXPECT_STREQ(p, "devmode");
    EXPECT_TRUE(allZero(p + 64, 4096 - 64));
    EXPECT_EQ(GlobalSize(h2), 4096u);
    EXPECT_EQ(GlobalHandle(p), h2);
    GlobalUnlock(h2);
    // GlobalFree returns null on success and the handle itself on failure.
    EXPECT_EQ(GlobalFree(h2), nullptr);
    EXPECT_EQ(GlobalFree(h2), h2);  // a second free is refused
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  // A fixed block cannot grow without GMEM_MOVEABLE; shrinking works.
  HGLOBAL f = GlobalAlloc(GMEM_FIXED, 32);
  EXPECT_EQ(GlobalReAlloc(f, 64, 0), nullptr);
  EXPECT_EQ(GlobalReAlloc(f, 16, 0), f);
  EXPECT_EQ(GlobalSize(f), 16u);
  GlobalFree(f);
}

TEST_F(Memory, MoveableLocksCountAndLocalBlocksMatch) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
  GlobalLock(h);
  GlobalLock(h);
  EXPECT_TRUE(GlobalUnlock(h));
  // Two locks need two unlocks. The first returns TRUE because one lock remains; the second
  // returns FALSE with NO_ERROR, which means unlocked, not failed. Presetting 99 shows that the
  // code is really written.
  SetLastError(99);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  GlobalFree(h);

  HLOCAL l = LocalAlloc(LPTR, 12);
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(allZero(l, 12));
  EXPECT_EQ(LocalSize(l), 12u);
  EXPECT_EQ(LocalFree(l), nullptr);
  // An invented address has to be looked up, not dereferenced, and reports size 0.
  EXPECT_EQ(GlobalSize(reinterpret_cast<HGLOBAL>(0x1234)), 0u);
}

}  // namespace
