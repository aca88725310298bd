// The output library's exports, as callers resolve them by name.
#pragma once
#include "platform/wintypes.h"

// "SO_WriteSpool": WritePrinter's shape and contract.
using SO_WriteSpoolFn = BOOL (*)(HANDLE printer, LPVOID data, DWORD size, LPDWORD written);

// "SO_TestControl"(mode, param) -> LONG.
using SO_TestControlFn = LONG (*)(LONG mode, LONG param);
enum SO_TestMode : LONG {
  SO_TEST_RESET = 0,                 // forward normally, counters 0; returns 0
  SO_TEST_FAIL_INVALID_HANDLE = 1,   // next `param` calls (0: every call) fail with ERROR_INVALID_HANDLE
  SO_TEST_FAIL_ERROR = 2,            // every call fails with error `param`, taking nothing
  SO_TEST_SHORT_WRITE = 3,           // every call forwards at most `param` bytes
  SO_TEST_CALL_COUNT = 4,            // returns the SO_WriteSpool calls since the last reset
  SO_TEST_BYTE_COUNT = 5,            // returns the bytes forwarded since the last reset
};
