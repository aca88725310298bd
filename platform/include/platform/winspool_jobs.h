// The spooler's jobs, ports and printer enumeration as the monitors use
// them: GetJobW/SetJobW/EnumJobsW (level 1), EnumPortsW (levels 1 and 2),
// EnumPrintersW (levels 4 and 5, local printers), SetPortW (level 3, the
// port status a monitor publishes) and XcvDataW on a handle opened with
// OpenPrinterW(",XcvPort <port>"), which the port's monitor answers.
// Jobs are the ones StartDocPrinterW made and the ones tavo_sim_AddJob
// queued (tavo_sim_monitor.h).
#pragma once
#include "platform/wintypes.h"

#define JOB_STATUS_PAUSED 0x00000001
#define JOB_STATUS_ERROR 0x00000002
#define JOB_STATUS_DELETING 0x00000004
#define JOB_STATUS_SPOOLING 0x00000008
#define JOB_STATUS_PRINTING 0x00000010
#define JOB_STATUS_OFFLINE 0x00000020
#define JOB_STATUS_PAPEROUT 0x00000040
#define JOB_STATUS_PRINTED 0x00000080
#define JOB_STATUS_DELETED 0x00000100
#define JOB_STATUS_BLOCKED_DEVQ 0x00000200
#define JOB_STATUS_USER_INTERVENTION 0x00000400
#define JOB_STATUS_RESTART 0x00000800
#define JOB_STATUS_COMPLETE 0x00001000

#define JOB_CONTROL_PAUSE 1
#define JOB_CONTROL_RESUME 2
#define JOB_CONTROL_CANCEL 3
#define JOB_CONTROL_RESTART 4
#define JOB_CONTROL_DELETE 5
#define JOB_CONTROL_SENT_TO_PRINTER 6
#define JOB_CONTROL_LAST_PAGE_EJECTED 7

#define PRINTER_ENUM_LOCAL 0x00000002

#define PORT_TYPE_WRITE 0x0001
#define PORT_TYPE_READ 0x0002
#define PORT_TYPE_REDIRECTED 0x0004
#define PORT_TYPE_NET_ATTACHED 0x0008

#define PORT_STATUS_TYPE_ERROR 1
#define PORT_STATUS_TYPE_WARNING 2
#define PORT_STATUS_TYPE_INFO 3

#define PORT_STATUS_OFFLINE 1
#define PORT_STATUS_PAPER_JAM 2
#define PORT_STATUS_PAPER_OUT 3
#define PORT_STATUS_OUTPUT_BIN_FULL 4
#define PORT_STATUS_PAPER_PROBLEM 5
#define PORT_STATUS_NO_TONER 6
#define PORT_STATUS_DOOR_OPEN 7
#define PORT_STATUS_USER_INTERVENTION 8
#define PORT_STATUS_OUT_OF_MEMORY 9
#define PORT_STATUS_TONER_LOW 10
#define PORT_STATUS_WARMING_UP 11
#define PORT_STATUS_POWER_SAVE 12

struct JOB_INFO_1W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pDatatype;
  LPWSTR pStatus;       // null: no status text
  DWORD Status;         // JOB_STATUS_* bits
  DWORD Priority;       // 1-99
  DWORD Position;       // 1-based place in the queue
  DWORD TotalPages;
  DWORD PagesPrinted;
  SYSTEMTIME Submitted; // UTC
};
static_assert(sizeof(JOB_INFO_1W) == TAVO_PTR_LAYOUT(96, 64));
static_assert(offsetof(JOB_INFO_1W, Status) == TAVO_PTR_LAYOUT(56, 28));
static_assert(offsetof(JOB_INFO_1W, Submitted) == TAVO_PTR_LAYOUT(76, 48));

struct PORT_INFO_1W {
  LPWSTR pName;
};
struct PORT_INFO_2W {
  LPWSTR pPortName;
  LPWSTR pMonitorName;  // the port monitor's module name, e.g. "TCPMON.DLL"
  LPWSTR pDescription;
  DWORD fPortType;      // PORT_TYPE_* bits
  DWORD Reserved;
};
static_assert(sizeof(PORT_INFO_2W) == TAVO_PTR_LAYOUT(32, 20));
struct PORT_INFO_3W {
  DWORD dwStatus;       // PORT_STATUS_* code, 0 with a text of its own
  LPWSTR pszStatus;     // shown when dwStatus is 0; may be null
  DWORD dwSeverity;     // PORT_STATUS_TYPE_*
};
static_assert(sizeof(PORT_INFO_3W) == TAVO_PTR_LAYOUT(24, 12));

extern "C" {
// Level 1. Unknown job: FALSE + ERROR_INVALID_PARAMETER. Too small a
// buffer: ERROR_INSUFFICIENT_BUFFER with *needed.
WINAPI_EXPORT BOOL GetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);
// Level 0 with a JOB_CONTROL_* command: PAUSE/RESUME toggle JOB_STATUS_PAUSED,
// CANCEL and DELETE remove the job, LAST_PAGE_EJECTED marks it printed and
// complete and removes it from the queue, SENT_TO_PRINTER marks it printed.
// Level 1 with command 0 (the status a monitor reports): the job's pStatus
// text becomes the record's (null: none) and its ERROR, OFFLINE, PAPEROUT,
// BLOCKED_DEVQ and USER_INTERVENTION bits the record's; the rest is kept.
// Unknown job: ERROR_INVALID_PARAMETER; other levels: ERROR_INVALID_LEVEL.
WINAPI_EXPORT BOOL SetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE job, DWORD command);
// Jobs firstJob .. firstJob+count-1 of the printer's queue, level 1.
WINAPI_EXPORT BOOL EnumJobsW(HANDLE printer, DWORD firstJob, DWORD count, DWORD level, LPBYTE buffer, DWORD size,
                             LPDWORD needed, LPDWORD returned);
// Every port added with tavo_sim_AddPort, in that order. name must be null.
WINAPI_EXPORT BOOL EnumPortsW(LPWSTR name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                              LPDWORD returned);
// flags must hold PRINTER_ENUM_LOCAL (else no printers); name null.
WINAPI_EXPORT BOOL EnumPrintersW(DWORD flags, LPWSTR name, DWORD level, LPBYTE buffer, DWORD size,
                                 LPDWORD needed, LPDWORD returned);
// Level 3 only; unknown port: ERROR_UNKNOWN_PORT. The status is kept per port
// (tavo_sim_GetPortStatus reads it back).
WINAPI_EXPORT BOOL SetPortW(LPWSTR name, LPWSTR portName, DWORD level, LPBYTE portInfo);
// Forwards to the port monitor's pfnXcvDataPort; *status is its result.
// A handle that is no Xcv handle: FALSE + ERROR_INVALID_HANDLE.
WINAPI_EXPORT BOOL XcvDataW(HANDLE xcv, LPCWSTR dataName, PBYTE input, DWORD inputSize, PBYTE output,
                            DWORD outputSize, PDWORD outputNeeded, PDWORD status);
}

#ifndef ERROR_UNKNOWN_PORT
#define ERROR_UNKNOWN_PORT 1796L
#endif
