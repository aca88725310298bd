// Simulation control of the tick clock (GetTickCount, Sleep and the
// time-outs of waits), so that code that sleeps for seconds and retries
// fifty times runs at once in tests.
//
// While virtual ticks are on: GetTickCount/GetTickCount64 read the virtual
// clock; Sleep(ms) moves it forward by ms (yielding about a real
// millisecond); a timed wait is satisfied as usual when its objects are
// signalled, and times out once the virtual clock reaches its deadline,
// which it moves there itself when nothing signals the objects within a
// short real grace (at most 100 ms). INFINITE waits are real.
#pragma once
#include "platform/wintypes.h"

extern "C" {
// on TRUE: virtual ticks starting at `start`; FALSE: the host clock again.
WINAPI_EXPORT void tavo_sim_SetVirtualTicks(BOOL on, ULONGLONG start);
// Moves the virtual clock forward (no effect on the host clock).
WINAPI_EXPORT void tavo_sim_AdvanceTicks(DWORD milliseconds);
// Milliseconds slept through Sleep on the virtual clock since it was set on.
WINAPI_EXPORT ULONGLONG tavo_sim_GetVirtualSleep();
}
