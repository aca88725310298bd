// Simulation controls: how tests (and the tools that host the package) set up
// and steer the simulated system. Nothing the package itself calls.
#pragma once
#include "platform/wintypes.h"

extern "C" {

// Memory: the n-th next allocation (HeapCreate/HeapAlloc/HeapReAlloc/
// GlobalAlloc/GlobalReAlloc/LocalAlloc/LocalReAlloc, counted together) fails, then injection is off
// again. n = 1 fails the very next one; n <= 0 switches injection off.
WINAPI_EXPORT void tavo_sim_FailAllocAfter(int n);

// Files: the host folder that stands for the simulated machine's disks
// ("C:\..." lives in <root>/c/...). Created when missing; FALSE when it
// cannot be made. Default: TAVO_SYSTEM_ROOT, else /tmp/tavo-<uid>/system.
WINAPI_EXPORT BOOL tavo_sim_SetSystemRoot(LPCSTR hostDir);
// Copies the current root (host path, NUL-terminated) into buffer; returns
// its length, or the size needed (with the NUL) when size is too small.
WINAPI_EXPORT DWORD tavo_sim_GetSystemRoot(LPSTR buffer, DWORD size);

// Loading: the name of the last module LoadLibrary could not load since
// tavo_sim_ClearModuleLoadFailure, as it was asked for ("tavozd.dll"), so a
// host can say which one is missing. Returns its length (0: none) and
// copies it, cut to size - 1 and NUL-terminated, when name is not null.
WINAPI_EXPORT DWORD tavo_sim_GetModuleLoadFailure(LPSTR name, DWORD size);
WINAPI_EXPORT void tavo_sim_ClearModuleLoadFailure();

// Time: the clock behind every time call. fn returns the current UTC time in
// FILETIME units (100 ns since 1601-01-01); null restores the host clock.
using tavo_sim_ClockFn = ULONGLONG (*)(void* context);
WINAPI_EXPORT void tavo_sim_SetClock(tavo_sim_ClockFn fn, void* context);
// Freezes the clock at a UTC time (null restores the host clock).
WINAPI_EXPORT BOOL tavo_sim_SetFixedTime(const SYSTEMTIME* utc);
// Local time = UTC - bias minutes (the system's bias sign: UTC+1 is -60).
// TAVO_SIM_HOST_ZONE restores the host's time zone.
#define TAVO_SIM_HOST_ZONE 0x7fffffff
WINAPI_EXPORT void tavo_sim_SetTimeZoneBias(LONG biasMinutes);

// Spooler: installs a printer (names compared case-insensitively); its job
// files go to <system root at this call>/spool/<name made safe>/. FALSE with
// ERROR_PRINTER_ALREADY_EXISTS when the name is taken, ERROR_INVALID_PARAMETER
// for a null or empty name.
WINAPI_EXPORT BOOL tavo_sim_AddPrinter(LPCWSTR name, LPCWSTR port, LPCWSTR driverName);
// Removes every printer; open handles keep working on their own record.
WINAPI_EXPORT void tavo_sim_RemoveAllPrinters();
// The next `count` WritePrinter calls (any printer) fail with `error`,
// taking nothing. count 0 switches it off.
WINAPI_EXPORT void tavo_sim_FailWritePrinter(DWORD count, DWORD error);
// The next `count` WritePrinter calls take at most maxBytes each and
// report what they took (a short write). count 0 switches it off.
WINAPI_EXPORT void tavo_sim_ShortWritePrinter(DWORD count, DWORD maxBytes);
// Told of the bytes every WritePrinter call took, after they were stored
// (a host's progress), on the caller's thread and without the spooler's
// lock. Null switches it off.
using tavo_sim_WriteObserverFn = void (*)(void* context, LPCWSTR printer, const BYTE* bytes, DWORD length);
WINAPI_EXPORT void tavo_sim_SetWritePrinterObserver(tavo_sim_WriteObserverFn fn, void* context);
// A full disk: the next `count` WriteFile calls (any file) write at most
// maxBytes each and, when that is less than asked, fail with
// ERROR_DISK_FULL reporting what they wrote. count 0 switches it off.
WINAPI_EXPORT void tavo_sim_FailFileWrite(DWORD count, DWORD maxBytes);
// The last job ended (EndDocPrinter/ClosePrinter) or started on a printer
// (null name: on any printer). Stores its id and the host path of its job
// file (NUL-terminated, truncated to pathSize). FALSE when there was none.
WINAPI_EXPORT BOOL tavo_sim_GetLastJob(LPCWSTR printerName, DWORD* jobId, LPSTR hostPath,
                                       DWORD pathSize);
}
