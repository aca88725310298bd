// Simulation controls of the spooler's monitor host: installing port and
// language monitors (modules loaded by name and started through their
// "InitializePrintMonitor2"), the spooler's port list, opening a port the
// way the spooler does for a job, queued jobs and the port status monitors
// publish. Each monitor's registry root is HKLM
// "SYSTEM\CurrentControlSet\Control\Print\Monitors\<monitor name>".
#pragma once
#include "platform/winmonitor.h"
#include "platform/wintypes.h"

extern "C" {

// Loads `module` (e.g. u"TAVOLM.dll") and starts it as the monitor `name`.
// A name already installed: FALSE + ERROR_ALREADY_EXISTS. A module that does
// not load or has no InitializePrintMonitor2: its loader error. A monitor
// that returns no table: FALSE with the monitor's last error (the module is
// freed again).
WINAPI_EXPORT BOOL tavo_sim_InstallMonitor(LPCWSTR name, LPCWSTR module);
// The table and handle a monitor returned;
// FALSE + ERROR_INVALID_PRINT_MONITOR when no monitor of that name is installed.
WINAPI_EXPORT BOOL tavo_sim_GetMonitor(LPCWSTR name, const MONITOR2** table, HANDLE* monitor);
// The MONITORINIT a monitor was started with (valid until it is removed);
// null when no monitor of that name is installed.
WINAPI_EXPORT const MONITORINIT* tavo_sim_GetMonitorInit(LPCWSTR name);
// Calls every monitor's pfnShutdown (language monitors first), frees the
// modules and forgets the ports. Ports still open are the caller's fault.
WINAPI_EXPORT void tavo_sim_RemoveMonitors();

// A port of the spooler served by the port monitor installed as
// `portMonitor` (that name is also EnumPortsW's pMonitorName). A port name
// already listed (any case): FALSE + ERROR_ALREADY_EXISTS.
WINAPI_EXPORT BOOL tavo_sim_AddPort(LPCWSTR port, LPCWSTR portMonitor, LPCWSTR description);

// An open port as the spooler holds it: the table to call and the handle.
struct TAVO_SIM_OPEN_PORT {
  const MONITOR2* table;  // the language monitor's, else the port monitor's
  HANDLE port;
};
// Opens `port` for `printer`: with a language monitor through its
// pfnOpenPortEx over the port monitor's table, else through the port
// monitor's pfnOpenPort. Unknown port: ERROR_UNKNOWN_PORT; unknown language
// monitor: ERROR_INVALID_PRINT_MONITOR; a refusal: FALSE with the monitor's
// last error.
WINAPI_EXPORT BOOL tavo_sim_OpenPort(LPCWSTR languageMonitor, LPCWSTR port, LPCWSTR printer,
                                     TAVO_SIM_OPEN_PORT* out);

// Sets a printer's PRINTER_ATTRIBUTE_* bits (e.g. ENABLE_BIDI, which tells a
// language monitor its port is bidirectional); FALSE for an unknown printer.
WINAPI_EXPORT BOOL tavo_sim_SetPrinterAttributes(LPCWSTR printer, DWORD attributes);
// Queues a job on a printer without a job file (status JOB_STATUS_* bits);
// returns its id, 0 for an unknown printer.
WINAPI_EXPORT DWORD tavo_sim_AddJob(LPCWSTR printer, LPCWSTR document, DWORD status);
// Replaces a queued job's JOB_STATUS_* bits (e.g. JOB_STATUS_DELETING while
// the user deletes it); FALSE for a job not in a queue.
WINAPI_EXPORT BOOL tavo_sim_SetJobStatus(DWORD jobId, DWORD status);
// How often SetJobW(JOB_CONTROL_LAST_PAGE_EJECTED) reached a job (also after
// it left the queue) and whether it was deleted; FALSE for a job id never issued.
WINAPI_EXPORT BOOL tavo_sim_GetJobControls(DWORD jobId, DWORD* lastPageEjected, BOOL* deleted);
// Every SetJobW(JOB_CONTROL_LAST_PAGE_EJECTED) made for a job, those refused
// after it left the queue included; 0 for a job id never issued.
WINAPI_EXPORT DWORD tavo_sim_GetJobEjectNotices(DWORD jobId);

// The last SetPortW level 3 of a port: FALSE when none was made. text gets
// the status text (NUL-terminated, cut to textChars).
WINAPI_EXPORT BOOL tavo_sim_GetPortStatus(LPCWSTR port, DWORD* status, LPWSTR text, DWORD textChars,
                                          DWORD* severity);
}
