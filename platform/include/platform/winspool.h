// The print spooler: printers installed by simulation control
// (tavo_sim_AddPrinter), handles, jobs and WritePrinter. Each job's bytes go
// to a job file below the system root (<root>/spool/<printer>/job-<id>.prn;
// tavo_sim_GetLastJob tells which). Printer names are matched in any case.
// Printer handles are not kernel handles: ClosePrinter, not CloseHandle.
#pragma once
#include "platform/wingdi_devmode.h"
#include "platform/wintypes.h"

#define PRINTER_ACCESS_ADMINISTER 0x00000004
#define PRINTER_ACCESS_USE 0x00000008
#define PRINTER_ALL_ACCESS 0x000F000C
#define SERVER_ACCESS_ADMINISTER 0x00000001
#define SERVER_ACCESS_ENUMERATE 0x00000002

struct PRINTER_DEFAULTSW {
  LPWSTR pDatatype;         // e.g. u"RAW", may be null
  LPDEVMODEW pDevMode;      // copied (dmSize + dmDriverExtra bytes), may be null
  ACCESS_MASK DesiredAccess;  // PRINTER_ACCESS_* bits
};
using LPPRINTER_DEFAULTSW = PRINTER_DEFAULTSW*;
static_assert(sizeof(PRINTER_DEFAULTSW) == TAVO_PTR_LAYOUT(24, 12));

// The 8-bit form: strings are UTF-8; pDevMode is not read.
struct PRINTER_DEFAULTSA {
  LPSTR pDatatype;
  LPVOID pDevMode;
  ACCESS_MASK DesiredAccess;
};
using LPPRINTER_DEFAULTSA = PRINTER_DEFAULTSA*;
static_assert(sizeof(PRINTER_DEFAULTSA) == TAVO_PTR_LAYOUT(24, 12));

struct DOC_INFO_1W {
  LPWSTR pDocName;     // document name, may be null
  LPWSTR pOutputFile;  // kept with the job; output still goes to the job file
  LPWSTR pDatatype;    // may be null
};
static_assert(sizeof(DOC_INFO_1W) == TAVO_PTR_LAYOUT(24, 12));

extern "C" {
// Null name: a server handle (no jobs). Unknown name: FALSE +
// ERROR_INVALID_PRINTER_NAME with *printer = null.
WINAPI_EXPORT BOOL OpenPrinterW(LPCWSTR name, HANDLE* printer, LPPRINTER_DEFAULTSW defaults);
WINAPI_EXPORT BOOL OpenPrinterA(LPCSTR name, HANDLE* printer, LPPRINTER_DEFAULTSA defaults);
// Ends a job still open on the handle, then frees it.
WINAPI_EXPORT BOOL ClosePrinter(HANDLE printer);
// Level 1 only (ERROR_INVALID_LEVEL). Returns the job id, 0 on failure; a
// second document on one handle: ERROR_INVALID_PRINTER_STATE.
WINAPI_EXPORT DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo);
// Without a started document: FALSE + ERROR_SPL_NO_STARTDOC.
WINAPI_EXPORT BOOL EndDocPrinter(HANDLE printer);
// Ends the job and removes its job file.
WINAPI_EXPORT BOOL AbortPrinter(HANDLE printer);
WINAPI_EXPORT BOOL StartPagePrinter(HANDLE printer);
WINAPI_EXPORT BOOL EndPagePrinter(HANDLE printer);
// Appends to the job file and stores the count taken (which a short write
// makes smaller than size). Unknown handle: ERROR_INVALID_HANDLE; no
// document: ERROR_SPL_NO_STARTDOC; null written: ERROR_INVALID_PARAMETER.
WINAPI_EXPORT BOOL WritePrinter(HANDLE printer, LPVOID data, DWORD size, LPDWORD written);
}

// Printer data, driver information, GetPrinterW levels and forms follow
// below (their own sources, spooler_*.cpp).
#include "platform/winspool_data.h"
