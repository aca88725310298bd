/*
 * Checks the conversions between calendar times and 100 ns file times, and that the clock calls
 * follow a time, zone or clock function set by the test. The conversion test runs a table both
 * ways and then feeds in values that must be refused. The other tests change process-wide clock
 * settings, so the fixture restores the fixed time and the zone after each one.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/tavo_sim.h"
#include "platform/winerror.h"
#include "platform/wintime.h"

namespace {

ULONGLONG ticks(const FILETIME& f) { return (static_cast<ULONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime; }

class Time : public ::testing::Test {
 protected:
  void TearDown() override {
    tavo_sim_SetFixedTime(nullptr);
    tavo_sim_SetTimeZoneBias(TAVO_SIM_HOST_ZONE);
  }
};

TEST_F(Time, SystemTimesAndFileTimesConvertBothWays) {
  struct Case {
    SYSTEMTIME st;  // year, month, day of week, day, h, m, s, ms
    ULONGLONG ticks;
  };
  // The 1970 row is 134774 days after 1601, at 864000000000 ticks a day.
  const Case cases[] = {
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
      {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},
      {{2000, 2, 2, 29, 12, 34, 56, 789}, 125963012967890000ull},
      {{2024, 12, 2, 31, 23, 59, 59, 999}, 133801631999990000ull},
      {{30827, 12, 5, 31, 23, 59, 59, 999}, 0x7FFF35F4F06C58F0ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.st.wYear);
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft));
    EXPECT_EQ(ticks(ft), c.ticks);
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    // SYSTEMTIME is eight WORDs without padding, so comparing bytes compares exactly the fields.
    EXPECT_EQ(std::memcmp(&back, &c.st, sizeof back), 0);  // day of week included
  }
  // In order: 29 February outside a leap year, month 13, a year before 1601, hour 24, millisecond
  // 1000.
  const SYSTEMTIME bad[] = {
      {2023, 2, 0, 29, 0, 0, 0, 0}, {2024, 13, 0, 1, 0, 0, 0, 0}, {1600, 12, 0, 31, 0, 0, 0, 0},
      {2024, 1, 0, 1, 24, 0, 0, 0}, {2024, 1, 0, 1, 0, 0, 0, 1000},
  };
  for (const auto& st : bad) {
    FILETIME ft;
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // The top bit of the 64-bit count is set, which is out of range for a file time.
  FILETIME tooLate{0, 0x80000000u};
  SYSTEMTIME st;
  EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &st));
}

TEST_F(Time, FixedClockAndZoneDriveEveryCall) {
  SYSTEMTIME utc{2025, 12, 0, 31, 23, 30, 15, 250};
  ASSERT_TRUE(tavo_sim_SetFixedTime(&utc));
  tavo_sim_SetTimeZoneBias(-60);  // UTC+1
  SYSTEMTIME got;
  GetSystemTime(&got);
  EXPECT_EQ(got.wYear, 2025);
  EXPECT_EQ(got.wHour, 23);
  EXPECT_EQ(got.wDayOfWeek, 3);  // a Wednesday
  GetLocalTime(&got);
  EXPECT_EQ(got.wYear, 2026);  // past midnight locally
  EXPECT_EQ(got.wMonth, 1);
  EXPECT_EQ(got.wDay, 1);
  EXPECT_EQ(got.wHour, 0);
  EXPECT_EQ(got.wMinute, 30);
  EXPECT_EQ(got.wMilliseconds, 250);
  FILETIME now, local, back;
  GetSystemTimeAsFileTime(&now);
  ASSERT_TRUE(FileTimeToLocalFileTime(&now, &local));
  // One hour is 3600 seconds of 10000000 ticks.
  EXPECT_EQ(ticks(local) - ticks(now), 36000000000ull);
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
  EXPECT_EQ(ticks(back), ticks(now));
}

TEST_F(Time, ClockProviderIsAsked) {
  // Static, because the clock function reads it through the context pointer on each call; raising
  // it below moves the time.
  static ULONGLONG value = 116444736000000000ull + 10000000ull * 86400;  // 1970-01-02
  tavo_sim_SetClock([](void* ctx) { return *static_cast<ULONGLONG*>(ctx); }, &value);
  tavo_sim_SetTimeZoneBias(0);
  SYSTEMTIME st;
  GetLocalTime(&st);
  EXPECT_EQ(st.wYear, 1970);
  EXPECT_EQ(st.wDay, 2);
  value += 10000000ull * 3600;
  GetSystemTime(&st);
  EXPECT_EQ(st.wHour, 1);
  // The fixture does not remove the clock function, so the test does; the year then comes from the
  // host's clock.
  tavo_sim_SetClock(nullptr, nullptr);
  GetSystemTime(&st);
  EXPECT_GE(st.wYear, 2024);
}

}  // namespace
