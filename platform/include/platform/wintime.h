// Wall-clock time. Every call reads one clock, which tests can replace or
// freeze (tavo_sim_SetClock, tavo_sim_SetFixedTime) together with the
// local time zone (tavo_sim_SetTimeZoneBias).
#pragma once
#include "platform/wintypes.h"

extern "C" {
WINAPI_EXPORT void GetSystemTime(SYSTEMTIME* utc);
WINAPI_EXPORT void GetLocalTime(SYSTEMTIME* local);
WINAPI_EXPORT void GetSystemTimeAsFileTime(FILETIME* utc);
// FALSE + ERROR_INVALID_PARAMETER for a time past year 30827 or a null argument.
WINAPI_EXPORT BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
// FALSE + ERROR_INVALID_PARAMETER for fields out of range (month 1-12, day
// within the month, hour < 24, minute/second < 60, ms < 1000, year 1601-30827).
// wDayOfWeek is ignored.
WINAPI_EXPORT BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
WINAPI_EXPORT BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
WINAPI_EXPORT BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc);
}
