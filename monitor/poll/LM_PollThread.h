// The poll thread: one per USB, serial or network port while the port has
// status-manager clients, keeping the printer's status current between and
// during jobs.
#pragma once
#include "monitor/core/LM_Monitor.h"

constexpr DWORD LM_POLL_JOB_MS = 3000;   // between polls with a job open or queued
constexpr DWORD LM_POLL_IDLE_MS = 4000;  // between polls otherwise
constexpr DWORD LM_STALL_SKIP_MS = 20000;  // no status read this long after a one-byte write
constexpr DWORD LM_PRINTER_EXT_POLLING = 0x10;  // PrinterExtStatus: the poll thread runs

// 1 when a thread was started or runs already, 0 for other port kinds or
// when it could not be made.
int LM_StartPollThread(LM_PortContext* c);
DWORD LM_PollThread(LPVOID context);
int LM_PollStep(LM_PortContext* c);
int LM_EndPollCycle(LM_PortContext* c);
