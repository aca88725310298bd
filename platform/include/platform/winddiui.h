// What a printer interface library (the driver's user-interface module,
// named by the driver record's configuration file) exports to the spooler,
// and the records the spooler passes with those calls.
#pragma once

#include "platform/compstui.h"
#include "platform/wingdi_devmode.h"
#include "platform/wintypes.h"

struct DEVQUERYPRINT_INFO {
  WORD cbSize;           // 40 (24 on 32-bit)
  WORD Level;            // 1
  HANDLE hPrinter;
  DEVMODEW* pDevMode;
  LPWSTR pszErrorStr;    // the driver's reason, when it refuses
  DWORD cchErrorStr;     // characters of pszErrorStr
  DWORD cchNeeded;       // characters the reason needs, with its terminator
};
static_assert(sizeof(DEVQUERYPRINT_INFO) == TAVO_PTR_LAYOUT(40, 24));

struct DRIVER_UPGRADE_INFO_1 {
  LPWSTR pPrinterName;
  LPWSTR pOldDriverDirectory;
};
static_assert(sizeof(DRIVER_UPGRADE_INFO_1) == TAVO_PTR_LAYOUT(16, 8));

#define PRINTER_EVENT_ADD_CONNECTION 1
#define PRINTER_EVENT_DELETE_CONNECTION 2
#define PRINTER_EVENT_INITIALIZE 3
#define PRINTER_EVENT_DELETE 4
#define PRINTER_EVENT_CACHE_REFRESH 5
#define PRINTER_EVENT_CACHE_DELETE 6

#define QCP_DEVICEPROFILE 0
#define QCP_SOURCEPROFILE 1
#define QCP_PROFILEMEMORY 1
#define QCP_PROFILEDISK 2

// The exports the spooler calls by name.
using PFN_DrvDeviceCapabilities = DWORD(WINAPI*)(HANDLE printer, LPWSTR deviceName, WORD capability, void* output,
                                                 DEVMODEW* devmode);
using PFN_DrvDocumentPropertySheets = LONG(WINAPI*)(PROPSHEETUI_INFO* info, LPARAM lParam);
using PFN_DrvDocumentProperties = LONG(WINAPI*)(HWND owner, HANDLE printer, LPWSTR deviceName, DEVMODEW* out,
                                                DEVMODEW* in, DWORD mode);
using PFN_DrvAdvancedDocumentProperties = LONG(WINAPI*)(HWND owner, HANDLE printer, LPWSTR deviceName,
                                                        DEVMODEW* out, DEVMODEW* in);
using PFN_PrinterProperties = BOOL(WINAPI*)(HWND owner, HANDLE printer);
