// The spooler's per-printer stores and descriptions: printer data, printer
// information levels, installed drivers and forms. Printer data and the
// printer's default device mode are kept in the registry where the system
// keeps them (HKLM "SYSTEM\CurrentControlSet\Control\Print\Printers\<name>",
// data under its "PrinterDriverData" key, a '\' of the name stored as ','), so
// they persist and share the registry's crash safety and failure injection;
// user forms are kept under "...\Control\Print\Forms". Changing printer data,
// the printer or its default device mode needs a handle opened with
// PRINTER_ACCESS_ADMINISTER (else ERROR_ACCESS_DENIED). Buffer sizes are in
// bytes. Included by winspool.h.
#pragma once
#include "platform/winspool.h"
#include "platform/wintypes.h"

#define PRINTER_ATTRIBUTE_QUEUED 0x00000001
#define PRINTER_ATTRIBUTE_DIRECT 0x00000002
#define PRINTER_ATTRIBUTE_DEFAULT 0x00000004
#define PRINTER_ATTRIBUTE_SHARED 0x00000008
#define PRINTER_ATTRIBUTE_NETWORK 0x00000010
#define PRINTER_ATTRIBUTE_HIDDEN 0x00000020
#define PRINTER_ATTRIBUTE_LOCAL 0x00000040
#define PRINTER_ATTRIBUTE_ENABLE_DEVQ 0x00000080
#define PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS 0x00000100
#define PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST 0x00000200
#define PRINTER_ATTRIBUTE_WORK_OFFLINE 0x00000400
#define PRINTER_ATTRIBUTE_ENABLE_BIDI 0x00000800
#define PRINTER_ATTRIBUTE_RAW_ONLY 0x00001000
#define PRINTER_ATTRIBUTE_PUBLISHED 0x00002000

#define PRINTER_STATUS_PAUSED 0x00000001
#define PRINTER_STATUS_ERROR 0x00000002
#define PRINTER_STATUS_OFFLINE 0x00000080
#define PRINTER_STATUS_PAPER_JAM 0x00000008
#define PRINTER_STATUS_PAPER_OUT 0x00000010
#define PRINTER_STATUS_MANUAL_FEED 0x00000020
#define PRINTER_STATUS_PAPER_PROBLEM 0x00000040
#define PRINTER_STATUS_IO_ACTIVE 0x00000100
#define PRINTER_STATUS_BUSY 0x00000200
#define PRINTER_STATUS_PRINTING 0x00000400
#define PRINTER_STATUS_OUTPUT_BIN_FULL 0x00000800
#define PRINTER_STATUS_NOT_AVAILABLE 0x00001000
#define PRINTER_STATUS_WAITING 0x00002000
#define PRINTER_STATUS_PROCESSING 0x00004000
#define PRINTER_STATUS_INITIALIZING 0x00008000
#define PRINTER_STATUS_WARMING_UP 0x00010000
#define PRINTER_STATUS_TONER_LOW 0x00020000
#define PRINTER_STATUS_NO_TONER 0x00040000
#define PRINTER_STATUS_PAGE_PUNT 0x00080000
#define PRINTER_STATUS_USER_INTERVENTION 0x00100000
#define PRINTER_STATUS_OUT_OF_MEMORY 0x00200000
#define PRINTER_STATUS_DOOR_OPEN 0x00400000

#define PRINTER_CONTROL_PAUSE 1
#define PRINTER_CONTROL_RESUME 2
#define PRINTER_CONTROL_PURGE 3
#define PRINTER_CONTROL_SET_STATUS 4

#define PRINTER_ENUM_ICON8 0x00008000

#define FORM_USER 0x00000000
#define FORM_BUILTIN 0x00000001
#define FORM_PRINTER 0x00000002

#ifndef ERROR_INVALID_ENVIRONMENT
#define ERROR_INVALID_ENVIRONMENT 1805L
#endif
#ifndef ERROR_INVALID_FORM_NAME
#define ERROR_INVALID_FORM_NAME 1902L
#endif
#ifndef ERROR_INVALID_FORM_SIZE
#define ERROR_INVALID_FORM_SIZE 1903L
#endif

using PSECURITY_DESCRIPTOR = void*;

struct PRINTER_INFO_1W {
  DWORD Flags;           // PRINTER_ENUM_ICON8
  LPWSTR pDescription;   // "name,driver,location"
  LPWSTR pName;
  LPWSTR pComment;
};
static_assert(sizeof(PRINTER_INFO_1W) == TAVO_PTR_LAYOUT(32, 16));

struct PRINTER_INFO_2W {
  LPWSTR pServerName;         // null: local printer
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  LPDEVMODEW pDevMode;        // the printer's default device mode, null when none is set
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  PSECURITY_DESCRIPTOR pSecurityDescriptor;  // always null
  DWORD Attributes;           // PRINTER_ATTRIBUTE_* bits
  DWORD Priority;             // 1-99
  DWORD DefaultPriority;
  DWORD StartTime;            // minutes after midnight UTC
  DWORD UntilTime;
  DWORD Status;               // PRINTER_STATUS_* bits
  DWORD cJobs;
  DWORD AveragePPM;
};
static_assert(sizeof(PRINTER_INFO_2W) == TAVO_PTR_LAYOUT(136, 84));
static_assert(offsetof(PRINTER_INFO_2W, pDevMode) == TAVO_PTR_LAYOUT(56, 28));
static_assert(offsetof(PRINTER_INFO_2W, Attributes) == TAVO_PTR_LAYOUT(104, 52));

struct PRINTER_INFO_4W {
  LPWSTR pPrinterName;
  LPWSTR pServerName;  // null: local printer
  DWORD Attributes;
};
static_assert(sizeof(PRINTER_INFO_4W) == TAVO_PTR_LAYOUT(24, 12));

struct PRINTER_INFO_5W {
  LPWSTR pPrinterName;
  LPWSTR pPortName;
  DWORD Attributes;
  DWORD DeviceNotSelectedTimeout;  // ms
  DWORD TransmissionRetryTimeout;  // ms
};
static_assert(sizeof(PRINTER_INFO_5W) == TAVO_PTR_LAYOUT(32, 20));

// Level 8: the printer's default device mode; level 9: the user's own
// (null when the user has none).
struct PRINTER_INFO_8W {
  LPDEVMODEW pDevMode;
};
struct PRINTER_INFO_9W {
  LPDEVMODEW pDevMode;
};

struct DRIVER_INFO_1W {
  LPWSTR pName;
};
struct DRIVER_INFO_2W {
  DWORD cVersion;         // 3 for user-mode drivers
  LPWSTR pName;
  LPWSTR pEnvironment;    // "Windows x64"
  LPWSTR pDriverPath;     // full Windows paths below the driver directory
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
};
static_assert(sizeof(DRIVER_INFO_2W) == TAVO_PTR_LAYOUT(48, 24));
struct DRIVER_INFO_3W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
  LPWSTR pHelpFile;        // null when none
  LPWSTR pDependentFiles;  // full paths, NUL-separated, ended by an empty one; null when none
  LPWSTR pMonitorName;     // null when none
  LPWSTR pDefaultDataType;
};
static_assert(sizeof(DRIVER_INFO_3W) == TAVO_PTR_LAYOUT(80, 40));
// Narrow forms: strings in the ANSI code page.
struct DRIVER_INFO_2A {
  DWORD cVersion;
  LPSTR pName;
  LPSTR pEnvironment;
  LPSTR pDriverPath;
  LPSTR pDataFile;
  LPSTR pConfigFile;
};
struct DRIVER_INFO_3A {
  DWORD cVersion;
  LPSTR pName;
  LPSTR pEnvironment;
  LPSTR pDriverPath;
  LPSTR pDataFile;
  LPSTR pConfigFile;
  LPSTR pHelpFile;
  LPSTR pDependentFiles;
  LPSTR pMonitorName;
  LPSTR pDefaultDataType;
};
static_assert(sizeof(DRIVER_INFO_3A) == TAVO_PTR_LAYOUT(80, 40));

struct FORM_INFO_1W {
  DWORD Flags;          // FORM_USER, FORM_BUILTIN or FORM_PRINTER
  LPWSTR pName;
  SIZEL Size;           // 0.001 mm
  RECTL ImageableArea;  // 0.001 mm, from the top left corner of the sheet
};
static_assert(sizeof(FORM_INFO_1W) == TAVO_PTR_LAYOUT(40, 32));

struct PRINTER_ENUM_VALUESW {
  LPWSTR pValueName;
  DWORD cbValueName;  // bytes with the NUL
  DWORD dwType;
  LPBYTE pData;
  DWORD cbData;
};
static_assert(sizeof(PRINTER_ENUM_VALUESW) == TAVO_PTR_LAYOUT(32, 20));

extern "C" {

// Printer data. Results are system error codes. *needed is always set for an
// existing value; nSize below it: ERROR_MORE_DATA. Missing: ERROR_FILE_NOT_FOUND.
// A value missing from the printer's data is asked of the port's monitor
// when one is attached (the "LM_*" values).
WINAPI_EXPORT DWORD GetPrinterDataW(HANDLE printer, LPCWSTR valueName, LPDWORD type, LPBYTE data, DWORD size,
                                    LPDWORD needed);
// String types come back in the ANSI code page, sized in ANSI bytes.
WINAPI_EXPORT DWORD GetPrinterDataA(HANDLE printer, LPCSTR valueName, LPDWORD type, LPBYTE data, DWORD size,
                                    LPDWORD needed);
WINAPI_EXPORT DWORD SetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD type, const BYTE* data, DWORD size);
WINAPI_EXPORT DWORD SetPrinterDataA(HANDLE printer, LPCSTR valueName, DWORD type, const BYTE* data, DWORD size);
// keyName: a key below the printer's key ("PrinterDriverData" is the one of
// Get/SetPrinterDataW; "DsDriver" and others are made on first write).
WINAPI_EXPORT DWORD GetPrinterDataExW(HANDLE printer, LPCWSTR keyName, LPCWSTR valueName, LPDWORD type,
                                      LPBYTE data, DWORD size, LPDWORD needed);
WINAPI_EXPORT DWORD SetPrinterDataExW(HANDLE printer, LPCWSTR keyName, LPCWSTR valueName, DWORD type,
                                      const BYTE* data, DWORD size);
WINAPI_EXPORT DWORD DeletePrinterDataW(HANDLE printer, LPCWSTR valueName);
WINAPI_EXPORT DWORD DeletePrinterDataExW(HANDLE printer, LPCWSTR keyName, LPCWSTR valueName);
WINAPI_EXPORT DWORD DeletePrinterKeyW(HANDLE printer, LPCWSTR keyName);
// Value `index` of the printer data in creation order. With nameSize and
// dataSize both 0: the largest name (bytes with the NUL) and data sizes of
// all values and ERROR_MORE_DATA. Too small: ERROR_MORE_DATA with both
// sizes needed. Past the end: ERROR_NO_MORE_ITEMS.
WINAPI_EXPORT DWORD EnumPrinterDataW(HANDLE printer, DWORD index, LPWSTR valueName, DWORD nameSize,
                                     LPDWORD nameNeeded, LPDWORD type, LPBYTE data, DWORD dataSize,
                                     LPDWORD dataNeeded);
// Every value of a key as PRINTER_ENUM_VALUESW records followed by their
// names and data. Too small: ERROR_MORE_DATA with *needed.
WINAPI_EXPORT DWORD EnumPrinterDataExW(HANDLE printer, LPCWSTR keyName, LPBYTE values, DWORD size, LPDWORD needed,
                                       LPDWORD count);

// Printer information. Levels 1, 2, 4, 5, 8 and 9 (else ERROR_INVALID_LEVEL).
// Too small a buffer: FALSE, ERROR_INSUFFICIENT_BUFFER, *needed = bytes.
WINAPI_EXPORT BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);
// Level 0 with a PRINTER_CONTROL_* command; level 2 (every member but the
// printer name and security; a null pDevMode keeps the default device
// mode); level 8 (default device mode); level 9 (the user's device mode,
// null removes it; needs no administer access). Device modes are checked
// (dmSize at least 72 bytes) and copied with their private part.
WINAPI_EXPORT BOOL SetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD command);

// Drivers. environment null or "Windows x64"; others: ERROR_UNKNOWN_PRINTER_DRIVER.
// Levels 1, 2, 3. A printer whose driver is not installed
// (tavo_sim_AddPrinterDriver): ERROR_UNKNOWN_PRINTER_DRIVER.
WINAPI_EXPORT BOOL GetPrinterDriverW(HANDLE printer, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD size,
                                     LPDWORD needed);
WINAPI_EXPORT BOOL GetPrinterDriverA(HANDLE printer, LPSTR environment, DWORD level, LPBYTE buffer, DWORD size,
                                     LPDWORD needed);
// "C:\Windows\System32\spool\drivers\x64" (the files are in its "3" folder).
WINAPI_EXPORT BOOL GetPrinterDriverDirectoryW(LPWSTR server, LPWSTR environment, DWORD level, LPBYTE buffer,
                                              DWORD size, LPDWORD needed);
WINAPI_EXPORT BOOL GetPrinterDriverDirectoryA(LPSTR server, LPSTR environment, DWORD level, LPBYTE buffer,
                                              DWORD size, LPDWORD needed);

// Forms (spooler-wide; level 1 only). Built-in forms come first, numbered
// as their paper codes (1 Letter ... 47 Envelope Invite), then user forms in
// the order they were added. Names compare without regard to case. Unknown
// form: ERROR_INVALID_FORM_NAME; built-in forms cannot be changed or deleted
// (ERROR_ACCESS_DENIED); adding an existing name: ERROR_FILE_EXISTS; a size
// not above 0 or an imageable area outside the sheet: ERROR_INVALID_FORM_SIZE.
WINAPI_EXPORT BOOL EnumFormsW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                              LPDWORD count);
WINAPI_EXPORT BOOL GetFormW(HANDLE printer, LPCWSTR formName, DWORD level, LPBYTE buffer, DWORD size,
                            LPDWORD needed);
WINAPI_EXPORT BOOL AddFormW(HANDLE printer, DWORD level, LPBYTE form);
WINAPI_EXPORT BOOL SetFormW(HANDLE printer, LPCWSTR formName, DWORD level, LPBYTE form);
WINAPI_EXPORT BOOL DeleteFormW(HANDLE printer, LPCWSTR formName);
}
