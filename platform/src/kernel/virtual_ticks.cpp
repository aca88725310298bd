#include "kernel/virtual_ticks.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "kernel/kernel_object.h"
#include "platform/tavo_sim_ticks.h"

namespace tavo::ticks {
namespace {
std::atomic<bool> g_on{false};
std::atomic<ULONGLONG> g_now{0};
std::atomic<ULONGLONG> g_slept{0};
}  // namespace

bool Active() { return g_on.load(); }
ULONGLONG Now() { return g_now.load(); }

void AdvanceTo(ULONGLONG when) {
  ULONGLONG cur = g_now.load();
  while (cur < when && !g_now.compare_exchange_weak(cur, when)) {
  }
  // Timed waits poll the clock as well; the notice only shortens their nap.
  tavo::kobj::WaitCondition().notify_all();
}

void SleepFor(DWORD milliseconds) {
  g_slept += milliseconds;
  g_now += milliseconds;
  tavo::kobj::WaitCondition().notify_all();
  // Other threads get their turn, as a real sleep would give it.
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds ? 1 : 0));
}

}  // namespace tavo::ticks

extern "C" {
void tavo_sim_SetVirtualTicks(BOOL on, ULONGLONG start) {
  tavo::ticks::g_now = start;
  tavo::ticks::g_slept = 0;
  tavo::ticks::g_on = on != FALSE;
}
void tavo_sim_AdvanceTicks(DWORD milliseconds) { tavo::ticks::AdvanceTo(tavo::ticks::Now() + milliseconds); }
ULONGLONG tavo_sim_GetVirtualSleep() { return tavo::ticks::g_slept.load(); }
}
