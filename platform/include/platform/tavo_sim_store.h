// Simulation controls of the stores that outlive a process: the registry
// (winreg.h), printer data, drivers and forms of the spooler (winspool_data.h)
// and profile files (winini.h).
#pragma once
#include "platform/wintypes.h"

// Steps of a store write (temporary file -> content -> flush -> rename).
// An injected failure stops the write at that step: the call fails and the
// stored file keeps its old content.
#define TAVO_SIM_STEP_CREATE 1  // the temporary file cannot be made
#define TAVO_SIM_STEP_WRITE 2   // half the content was written
#define TAVO_SIM_STEP_SYNC 3    // content written, flush fails
#define TAVO_SIM_STEP_RENAME 4  // complete temporary file, rename fails

extern "C" {

// The n-th next hive write (any hive; printer data and forms are stored in
// HKLM) fails at `step`. n <= 0 switches it off.
WINAPI_EXPORT void tavo_sim_FailRegistryWrite(int n, int step);
// The n-th next profile-file write fails at `step`. n <= 0 switches it off.
WINAPI_EXPORT void tavo_sim_FailProfileWrite(int n, int step);

// A process restart for the registry: forgets every hive held in memory and
// every open key (their handles become invalid); the next call reads the
// hive files again. Hives are also reread when the system root changes.
WINAPI_EXPORT void tavo_sim_ReloadRegistry();
// Deletes every hive file and the in-memory state: an empty registry.
WINAPI_EXPORT void tavo_sim_ClearRegistry();

// The n-th next printer-data change (SetPrinterData*, DeletePrinterData*)
// fails with `error` and changes nothing. n <= 0 switches it off.
WINAPI_EXPORT void tavo_sim_FailPrinterDataWrite(int n, DWORD error);

// An installed printer driver (for the current environment, "Windows x64").
// File names without a folder are placed in the driver directory
// "C:\Windows\System32\spool\DRIVERS\x64\3\"; null members get defaults:
// driverPath "TAVOIM.DLL", configFile "TAVOIU.DLL", dataFile "TAVO.DDD",
// helpFile none, dependentFiles none, monitorName none, defaultDataType
// "RAW". dependentFiles is a list of NUL-terminated names ended by an empty
// one. version is the driver's cVersion (3 for user-mode drivers).
struct TAVO_SIM_DRIVER {
  LPCWSTR name;             // required
  DWORD version;
  LPCWSTR driverPath;
  LPCWSTR dataFile;
  LPCWSTR configFile;
  LPCWSTR helpFile;
  LPCWSTR dependentFiles;   // multi-string or null
  LPCWSTR monitorName;
  LPCWSTR defaultDataType;
};
// Adds or replaces the driver of that name (names compare without case).
WINAPI_EXPORT BOOL tavo_sim_AddPrinterDriver(const TAVO_SIM_DRIVER* driver);
WINAPI_EXPORT void tavo_sim_RemoveAllPrinterDrivers();
}
