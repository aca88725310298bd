// The one handle table of kernel objects (files, find searches, events,
// mutexes, threads). Handle values are never reused within a process.
#pragma once
#include "platform/wintypes.h"

extern "C" {
// Closes any kernel-object handle; FALSE + ERROR_INVALID_HANDLE for anything
// else (null, INVALID_HANDLE_VALUE, closed, printer handles).
WINAPI_EXPORT BOOL CloseHandle(HANDLE handle);
}
