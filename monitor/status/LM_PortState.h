// Small port-state operations of the poll thread and the job path:
// draining the printer's output, resetting the port state, the poll pause
// test, the closing "@PJL USTATUSOFF" and the poll transaction.
#pragma once
#include "monitor/core/LM_Monitor.h"

// Indices of the port's poll requests.
constexpr size_t LM_POLL_SUSPEND = 0;
constexpr size_t LM_POLL_WOKEN = 1;
constexpr size_t LM_POLL_JOB_ENDED = 2;
constexpr size_t LM_POLL_USTATUSOFF = 3;

// 1, or 0 when no port transaction could be opened.
int LM_DrainPort(int wait, LM_PortContext* c);
void LM_ResetPortState(LM_PortContext* c);
// 1 paused, 0 the poll may run.
int LM_IsPollPaused(LM_PortContext* c);
// 1 sent (or attempted), 0 not sent.
int LM_SendUstatusOff(LM_PortContext* c);
// 1, 0 when the port monitor refused the transaction.
int LM_OpenPollSession(LM_PortContext* c);
