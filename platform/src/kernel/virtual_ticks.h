// Internal: the virtual tick clock of tavo_sim_ticks.h, read by the sync area.
#pragma once
#include "platform/wintypes.h"

namespace tavo::ticks {
bool Active();
ULONGLONG Now();                 // virtual milliseconds
void SleepFor(DWORD milliseconds);  // moves the clock, yields briefly
void AdvanceTo(ULONGLONG when);  // never backwards; wakes timed waits
}  // namespace tavo::ticks
