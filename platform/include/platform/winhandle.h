// The one handle table of kernel objects (files, find searches, events,
// mutexes, threads). Handle values are never reused within a process.
#pragma once
#include "platform/wintypes.h"

extern "C" {
// Closes any kernel-object handle; FALSE + ERROR_INVALID_HANDLE for anything
// else (null, INVALID_HANDLE_VALUE, closed, printer handles).
WINAPI_EXPORT BOOL CloseHandle(HANDLE handle);
// Simulation control: kernel-object handles open in the process, so tests
// can tell that code closes what it opens.
WINAPI_EXPORT DWORD tavo_sim_GetHandleCount();
}
