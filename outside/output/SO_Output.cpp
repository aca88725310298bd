// The output library: hands the rendering library's bytes to the spooler.
#include "SO_Output.h"

#include <algorithm>
#include <atomic>

#include "platform/winerror.h"
#include "platform/winspool.h"

namespace {

// Passes spool data on to WritePrinter and counts calls and bytes, while a mode set through
// SO_TestControl can make writes fail or fall short. The mode and counters are process-wide
// atomics, shared by all callers. Every call is counted on entry, but bytes only once WritePrinter
// has reported them.
std::atomic<LONG> g_mode{SO_TEST_RESET};
std::atomic<LONG> g_param{0};
std::atomic<LONG> g_failLeft{0};  // SO_TEST_FAIL_INVALID_HANDLE with a count
std::atomic<LONG> g_calls{0};
std::atomic<LONG> g_bytes{0};

}  // namespace

TAVO_EXPORT BOOL SO_WriteSpool(HANDLE printer, LPVOID data, DWORD size, LPDWORD written) {
  g_calls.fetch_add(1);
  if (written) *written = 0;
  switch (g_mode.load()) {
    case SO_TEST_FAIL_INVALID_HANDLE:
      // With a count of 2, the second failing call takes it from 1 to 0 and restores normal
      // forwarding; a count of 0 never gets there and fails until reset.
      if (g_failLeft.load() > 0 && g_failLeft.fetch_sub(1) == 1) g_mode.store(SO_TEST_RESET);
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    case SO_TEST_FAIL_ERROR:
      SetLastError(static_cast<DWORD>(g_param.load()));
      return FALSE;
    case SO_TEST_SHORT_WRITE:
      // A negative limit becomes 0 before the unsigned comparison.
      size = std::min(size, static_cast<DWORD>(std::max<LONG>(g_param.load(), 0)));
      break;
    default:
      break;
  }
  DWORD done = 0;
  BOOL ok = WritePrinter(printer, data, size, &done);
  if (written) *written = done;
  g_bytes.fetch_add(static_cast<LONG>(done));
  return ok;
}

TAVO_EXPORT LONG SO_TestControl(LONG mode, LONG param) {
  switch (mode) {
    case SO_TEST_RESET:
      g_mode.store(SO_TEST_RESET);
      g_calls.store(0);
      g_bytes.store(0);
      g_failLeft.store(0);
      return 0;
    case SO_TEST_FAIL_INVALID_HANDLE:
      g_failLeft.store(param > 0 ? param : 0);
      g_mode.store(mode);
      return 0;
    case SO_TEST_FAIL_ERROR:
    case SO_TEST_SHORT_WRITE:
      g_param.store(param);
      g_mode.store(mode);
      return 0;
    case SO_TEST_CALL_COUNT:
      return g_calls.load();
    case SO_TEST_BYTE_COUNT:
      return g_bytes.load();
    default:
      return -1;
  }
}
