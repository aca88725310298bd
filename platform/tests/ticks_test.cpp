/*
 * Checks that on the virtual clock sleeps and timed-out waits move the tick count forward without
 * taking that long in real time, while waits still notice what other threads do. The fixture
 * starts each test at tick 1000 and switches the virtual clock off afterwards. In the second test
 * two helper threads share arrays of handles with the test body, and events in those arrays fix
 * the order of the steps.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/tavo_sim_ticks.h"
#include "platform/winerror.h"
#include "platform/winsync.h"

namespace {

struct VirtualTicks : ::testing::Test {
  void SetUp() override { tavo_sim_SetVirtualTicks(TRUE, 1000); }
  void TearDown() override { tavo_sim_SetVirtualTicks(FALSE, 0); }
};

TEST_F(VirtualTicks, SleepsAndTimeOutsPassAtOnce) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(GetTickCount(), 1000u);
  for (int i = 0; i < 50; ++i) Sleep(1000);
  EXPECT_EQ(GetTickCount(), 51000u);
  EXPECT_EQ(tavo_sim_GetVirtualSleep(), 50000u);
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 30000), WAIT_TIMEOUT);
  // 51000 after the sleeps plus the 30000 timeout gives 81000.
  EXPECT_GE(GetTickCount(), 81000u);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  tavo_sim_AdvanceTicks(5);
  EXPECT_GE(GetTickCount64(), 81005u);
  CloseHandle(e);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

DWORD setLater(LPVOID arg) {
  auto* h = static_cast<HANDLE*>(arg);
  SetEvent(h[1]);
  Sleep(20);  // virtual, but a real millisecond passes too
  SetEvent(h[0]);
  return 0;
}

// Slots of h: 0 is the mutex, 1 reports that it is taken, 2 lets the thread end.
DWORD holdMutex(LPVOID arg) {
  auto* h = static_cast<HANDLE*>(arg);
  WaitForSingleObject(h[0], INFINITE);
  SetEvent(h[1]);
  WaitForSingleObject(h[2], INFINITE);  // ends holding it: abandoned
  return 0;
}

TEST_F(VirtualTicks, WaitsStillSeeSignalsAndOwners) {
  // Auto-reset: the successful wait below uses up the signal, so e is unset again when it later
  // shares a wait with the mutex.
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE pairs[2] = {e, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  HANDLE t = CreateThread(nullptr, 0, setLater, pairs, 0, nullptr);
  WaitForSingleObject(pairs[1], INFINITE);  // running: the grace below is not spent on its start
  EXPECT_EQ(WaitForSingleObject(e, 30000), WAIT_OBJECT_0);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  CloseHandle(pairs[1]);

  HANDLE h[3] = {CreateMutexW(nullptr, FALSE, u"TavoTicksMutex"), CreateEventW(nullptr, TRUE, FALSE, nullptr),
                 CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  t = CreateThread(nullptr, 0, holdMutex, h, 0, nullptr);
  WaitForSingleObject(h[1], INFINITE);
  DWORD before = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(h[0], 30000), WAIT_TIMEOUT);  // held by the other thread
  EXPECT_GE(GetTickCount() - before, 30000u);
  EXPECT_FALSE(ReleaseMutex(h[0]));  // not ours: fails, changes nothing
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  SetEvent(h[2]);
  WaitForSingleObject(t, INFINITE);
  HANDLE pair[2] = {e, h[0]};
  // e is unset, so the result names index 1. An abandoned mutex still passes to the waiter, and
  // the next wait takes it a second time, hence two releases.
  EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, 1000), WAIT_ABANDONED_0 + 1);
  EXPECT_EQ(WaitForSingleObject(h[0], 0), WAIT_OBJECT_0);  // recursive for its owner
  EXPECT_TRUE(ReleaseMutex(h[0]));
  EXPECT_TRUE(ReleaseMutex(h[0]));
  for (HANDLE x : {t, e, h[0], h[1], h[2]}) CloseHandle(x);
}

}  // namespace
