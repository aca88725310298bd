/*
 * Supplies the current time and converts between FILETIME ticks (100 ns since 1601) and calendar
 * fields. The current instant comes from a fixed time if one is set, else from an installed clock
 * function, else from the host. Local time is UTC minus a bias in minutes, either set by a caller
 * or taken from the host zone for the instant in question. g_lock guards these settings.
 */
#include <time.h>

#include <atomic>
#include <mutex>

#include "platform/tavo_sim.h"
#include "platform/winerror.h"
#include "platform/wintime.h"

namespace {

constexpr ULONGLONG kTicksPerSecond = 10000000ull;
constexpr ULONGLONG kEpochDiff = 11644473600ull;  // seconds from 1601 to 1970
constexpr ULONGLONG kMaxTicks = 0x7FFFFFFFFFFFFFFFull;

std::mutex g_lock;
tavo_sim_ClockFn g_clock = nullptr;
void* g_clockContext = nullptr;
ULONGLONG g_fixed = 0;
bool g_hasFixed = false;
LONG g_bias = TAVO_SIM_HOST_ZONE;

ULONGLONG hostNow() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (static_cast<ULONGLONG>(ts.tv_sec) + kEpochDiff) * kTicksPerSecond +
         static_cast<ULONGLONG>(ts.tv_nsec) / 100;
}

ULONGLONG now() {
  tavo_sim_ClockFn fn;
  void* ctx;
  {
    std::lock_guard g(g_lock);
    if (g_hasFixed) return g_fixed;
    fn = g_clock;
    ctx = g_clockContext;
  }
  // Called after the lock is released, so a clock function may itself call into this code without
  // deadlock.
  return fn ? fn(ctx) : hostNow();
}

// Minutes to subtract from UTC to get local time at the UTC instant `utc`.
LONG biasAt(ULONGLONG utc) {
  {
    std::lock_guard g(g_lock);
    if (g_bias != TAVO_SIM_HOST_ZONE) return g_bias;
  }
  // Signed, because instants before 1970 give negative seconds.
  time_t t = static_cast<time_t>(static_cast<LONGLONG>(utc / kTicksPerSecond) - static_cast<LONGLONG>(kEpochDiff));
  tm local{};
  localtime_r(&t, &local);
  // tm_gmtoff counts seconds east of UTC, hence the sign: two hours east is 7200 and gives -120.
  return static_cast<LONG>(-local.tm_gmtoff / 60);
}

ULONGLONG ticksOf(const FILETIME& f) {
  return (static_cast<ULONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

FILETIME fileTimeOf(ULONGLONG t) { return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)}; }

// Days from 1601-01-01 of a civil date (proleptic Gregorian).
LONGLONG daysFromCivil(LONGLONG y, unsigned m, unsigned d) {
  // Years are counted from 1 March, which puts the leap day last. For 1601-01-01 y becomes 1600,
  // era 4, yoe 0 and doy 306, so the result is 4 * 146097 + 306 - 584694 = 0.
  y -= m <= 2;
  LONGLONG era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<LONGLONG>(doe) - 584694;  // 584694: 0000-03-01 .. 1601-01-01
}

bool leap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table; toTicks checks the month before calling.
unsigned daysIn(unsigned y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

SYSTEMTIME systemTimeOf(ULONGLONG t) {
  SYSTEMTIME st{};
  // A millisecond is 10000 ticks; any finer part is dropped.
  ULONGLONG ms = t / 10000;
  ULONGLONG days = ms / 86400000ull;
  ULONGLONG rest = ms % 86400000ull;
  st.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  // Civil date from days since 1601-01-01.
  LONGLONG z = static_cast<LONGLONG>(days) + 584694;
  // Reverses daysFromCivil. Day 0 gives era 4, doe 306, yoe 0, mp 10, then d 1 and m 1.
  LONGLONG era = z / 146097;
  unsigned doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  LONGLONG y = static_cast<LONGLONG>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  unsigned d = doy - (153 * mp + 2) / 5 + 1;
  unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next calendar year:
  // 1600 becomes 1601 in the example.
  st.wYear = static_cast<WORD>(y + (m <= 2));
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(rest / 3600000);
  st.wMinute = static_cast<WORD>(rest / 60000 % 60);
  st.wSecond = static_cast<WORD>(rest / 1000 % 60);
  st.wMilliseconds = static_cast<WORD>(rest % 1000);
  return st;
}

bool toTicks(const SYSTEMTIME& st, ULONGLONG* out) {
  // The month test must stand before daysIn. wDayOfWeek is ignored, and the year limit keeps the
  // ticks within kMaxTicks.
  if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > daysIn(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
      st.wMilliseconds > 999)
    return false;
  LONGLONG days = daysFromCivil(st.wYear, st.wMonth, st.wDay);
  ULONGLONG ms = static_cast<ULONGLONG>(days) * 86400000ull + st.wHour * 3600000ull + st.wMinute * 60000ull +
                 st.wSecond * 1000ull + st.wMilliseconds;
  *out = ms * 10000;
  return true;
}

LONGLONG biasTicks(LONG minutes) { return static_cast<LONGLONG>(minutes) * 60 * static_cast<LONGLONG>(kTicksPerSecond); }

}  // namespace

extern "C" {

// Also cancels a fixed time, which would otherwise hide the clock. A null fn goes back to the host
// clock.
void tavo_sim_SetClock(tavo_sim_ClockFn fn, void* context) {
  std::lock_guard g(g_lock);
  g_clock = fn;
  g_clockContext = context;
  g_hasFixed = false;
}

// Null drops both the fixed time and the clock function. An invalid time changes nothing.
BOOL tavo_sim_SetFixedTime(const SYSTEMTIME* utc) {
  std::lock_guard g(g_lock);
  if (!utc) {
    g_hasFixed = false;
    g_clock = nullptr;
    return TRUE;
  }
  ULONGLONG t;
  if (!toTicks(*utc, &t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  g_fixed = t;
  g_hasFixed = true;
  return TRUE;
}

void tavo_sim_SetTimeZoneBias(LONG biasMinutes) {
  std::lock_guard g(g_lock);
  g_bias = biasMinutes;
}

void GetSystemTimeAsFileTime(FILETIME* utc) {
  if (utc) *utc = fileTimeOf(now());
}

void GetSystemTime(SYSTEMTIME* utc) {
  if (utc) *utc = systemTimeOf(now());
}

void GetLocalTime(SYSTEMTIME* local) {
  if (!local) return;
  // One reading serves both the bias lookup and the conversion, so the two cannot disagree.
  ULONGLONG t = now();
  *local = systemTimeOf(static_cast<ULONGLONG>(static_cast<LONGLONG>(t) - biasTicks(biasAt(t))));
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
  // Rejects ticks with the top bit set, which do not fit the signed arithmetic used here.
  if (!fileTime || !systemTime || ticksOf(*fileTime) > kMaxTicks) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *systemTime = systemTimeOf(ticksOf(*fileTime));
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime) {
  ULONGLONG t;
  if (!systemTime || !fileTime || !toTicks(*systemTime, &t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *fileTime = fileTimeOf(t);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
  if (!utc || !local) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ULONGLONG t = ticksOf(*utc);
  LONGLONG l = static_cast<LONGLONG>(t) - biasTicks(biasAt(t));
  // A zone west of UTC can push a time near the start of 1601 below zero, which FILETIME cannot
  // hold.
  if (l < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *local = fileTimeOf(static_cast<ULONGLONG>(l));
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) {
  if (!utc || !local) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ULONGLONG t = ticksOf(*local);
  LONGLONG u = static_cast<LONGLONG>(t) + biasTicks(biasAt(t));
  if (u < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *utc = fileTimeOf(static_cast<ULONGLONG>(u));
  return TRUE;
}
}
