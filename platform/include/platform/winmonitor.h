// The print-monitor interface: what the spooler hands a port or language
// monitor (MONITORINIT, MONITORREG) and the MONITOR2 table the monitor
// hands back from its "InitializePrintMonitor2" export. The spooler side
// that loads monitors and opens their ports is in tavo_sim_monitor.h.
#pragma once
#include "platform/winfile.h"
#include "platform/winreg.h"
#include "platform/winspool.h"
#include "platform/winspool_jobs.h"
#include "platform/wintypes.h"

#ifndef ERROR_INVALID_PRINT_MONITOR
#define ERROR_INVALID_PRINT_MONITOR 3007L
#endif

// ControlIDs of pfnGetPrinterDataFromPort that reach the device itself.
#define IOCTL_PAR_QUERY_DEVICE_ID 0x0016000C    // IEEE 1284 device ID, 2-byte big-endian length first
#define IOCTL_PAR_QUERY_RAW_DEVICE_ID 0x00160030
#define IOCTL_USBPRINT_GET_LPT_STATUS 0x00220030
#define IOCTL_USBPRINT_GET_1284_ID 0x00220034
#define IOCTL_USBPRINT_SOFT_RESET 0x00220040
#define IOCTL_USBPRINT_VENDOR_GET_COMMAND 0x00220414

// The document infos a port's StartDocPort receives (level 1 is winspool.h's).
struct DOC_INFO_2W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
  DWORD dwMode;   // DI_CHANNEL ...
  DWORD JobId;
};
static_assert(sizeof(DOC_INFO_2W) == TAVO_PTR_LAYOUT(32, 20));
struct DOC_INFO_3W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
  DWORD dwFlags;
};
static_assert(sizeof(DOC_INFO_3W) == TAVO_PTR_LAYOUT(32, 16));

struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;          // ms between bytes; 0xFFFFFFFF with the two below: return at once
  DWORD ReadTotalTimeoutMultiplier;   // ms per byte asked
  DWORD ReadTotalTimeoutConstant;     // ms
  DWORD WriteTotalTimeoutMultiplier;  // ms per byte
  DWORD WriteTotalTimeoutConstant;    // ms
};
using LPCOMMTIMEOUTS = COMMTIMEOUTS*;
static_assert(sizeof(COMMTIMEOUTS) == 20);

// Registry access of a monitor, relative to its own key (hckRegistryRoot);
// every call takes the spooler handle of MONITORINIT last. Results are
// registry error codes.
struct MONITORREG {
  DWORD cbSize;  // sizeof(MONITORREG)
  LONG (*fpCreateKey)(HANDLE key, LPCWSTR subKey, DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES sa,
                      PHANDLE result, LPDWORD disposition, HANDLE spooler);
  LONG (*fpOpenKey)(HANDLE key, LPCWSTR subKey, REGSAM access, PHANDLE result, HANDLE spooler);
  LONG (*fpCloseKey)(HANDLE key, HANDLE spooler);
  LONG (*fpDeleteKey)(HANDLE key, LPCWSTR subKey, HANDLE spooler);
  LONG (*fpEnumKey)(HANDLE key, DWORD index, LPWSTR name, LPDWORD nameChars, FILETIME* lastWrite, HANDLE spooler);
  LONG (*fpQueryInfoKey)(HANDLE key, LPDWORD subKeys, LPDWORD maxSubKeyChars, LPDWORD values,
                         LPDWORD maxValueNameChars, LPDWORD maxDataBytes, LPDWORD securityBytes,
                         FILETIME* lastWrite, HANDLE spooler);
  LONG (*fpSetValue)(HANDLE key, LPCWSTR name, DWORD type, const BYTE* data, DWORD size, HANDLE spooler);
  LONG (*fpDeleteValue)(HANDLE key, LPCWSTR name, HANDLE spooler);
  LONG (*fpEnumValue)(HANDLE key, DWORD index, LPWSTR name, LPDWORD nameBytes, LPDWORD type, LPBYTE data,
                      LPDWORD dataBytes, HANDLE spooler);
  LONG (*fpQueryValue)(HANDLE key, LPCWSTR name, LPDWORD type, LPBYTE data, LPDWORD dataBytes, HANDLE spooler);
};
static_assert(sizeof(MONITORREG) == TAVO_PTR_LAYOUT(88, 44));

struct MONITORINIT {
  DWORD cbSize;            // sizeof(MONITORINIT)
  HANDLE hSpooler;         // passed back to every MONITORREG call
  HANDLE hckRegistryRoot;  // the monitor's own key
  MONITORREG* pMonitorReg;
  BOOL bLocal;             // TRUE: the local spooler
  LPCWSTR pszServerName;   // null for the local machine
};
static_assert(sizeof(MONITORINIT) == TAVO_PTR_LAYOUT(48, 24));
static_assert(offsetof(MONITORINIT, pMonitorReg) == TAVO_PTR_LAYOUT(24, 12));

struct BIDI_REQUEST_CONTAINER;
struct BIDI_RESPONSE_CONTAINER;

// Every slot a monitor leaves null is a call it does not offer. Port handles
// are the monitor's own; BOOL results carry the reason in the last error.
struct MONITOR2 {
  DWORD cbSize;  // sizeof(MONITOR2): 160
  BOOL (*pfnEnumPorts)(HANDLE monitor, LPWSTR name, DWORD level, LPBYTE ports, DWORD size, LPDWORD needed,
                       LPDWORD returned);
  BOOL (*pfnOpenPort)(HANDLE monitor, LPWSTR name, PHANDLE port);
  // Language monitors: opens the port through the port monitor's table.
  BOOL (*pfnOpenPortEx)(HANDLE monitor, HANDLE portMonitor, LPWSTR portName, LPWSTR printerName, PHANDLE port,
                        MONITOR2* portMonitorTable);
  BOOL (*pfnStartDocPort)(HANDLE port, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo);
  BOOL (*pfnWritePort)(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD written);
  BOOL (*pfnReadPort)(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD read);
  BOOL (*pfnEndDocPort)(HANDLE port);
  BOOL (*pfnClosePort)(HANDLE port);
  BOOL (*pfnAddPort)(HANDLE monitor, LPWSTR name, HWND window, LPWSTR monitorName);
  BOOL (*pfnAddPortEx)(HANDLE monitor, LPWSTR name, DWORD level, LPBYTE buffer, LPWSTR monitorName);
  BOOL (*pfnConfigurePort)(HANDLE monitor, LPWSTR name, HWND window, LPWSTR portName);
  BOOL (*pfnDeletePort)(HANDLE monitor, LPWSTR name, HWND window, LPWSTR portName);
  // Named values (valueName) or device requests (controlId, with valueName
  // null); *returned = bytes of the answer.
  BOOL (*pfnGetPrinterDataFromPort)(HANDLE port, DWORD controlId, LPWSTR valueName, LPWSTR inBuffer, DWORD inSize,
                                    LPWSTR outBuffer, DWORD outSize, LPDWORD returned);
  BOOL (*pfnSetPortTimeOuts)(HANDLE port, LPCOMMTIMEOUTS timeouts, DWORD reserved);
  BOOL (*pfnXcvOpenPort)(HANDLE monitor, LPCWSTR object, ACCESS_MASK access, PHANDLE xcv);
  DWORD (*pfnXcvDataPort)(HANDLE xcv, LPCWSTR dataName, PBYTE input, DWORD inputSize, PBYTE output,
                          DWORD outputSize, PDWORD outputNeeded);
  BOOL (*pfnXcvClosePort)(HANDLE xcv);
  void (*pfnShutdown)(HANDLE monitor);
  DWORD (*pfnSendRecvBidiDataFromPort)(HANDLE port, DWORD access, LPCWSTR action, BIDI_REQUEST_CONTAINER* request,
                                       BIDI_RESPONSE_CONTAINER** response);
};
using LPMONITOR2 = MONITOR2*;
static_assert(sizeof(MONITOR2) == TAVO_PTR_LAYOUT(160, 80));
static_assert(offsetof(MONITOR2, pfnOpenPortEx) == TAVO_PTR_LAYOUT(24, 12));
static_assert(offsetof(MONITOR2, pfnGetPrinterDataFromPort) == TAVO_PTR_LAYOUT(104, 52));
static_assert(offsetof(MONITOR2, pfnShutdown) == TAVO_PTR_LAYOUT(144, 72));

// The export every monitor module has: null + last error when it refuses.
using PFN_InitializePrintMonitor2 = LPMONITOR2 (*)(MONITORINIT* init, PHANDLE monitor);
