// Records of the printer-driver interface that Debian's mingw-w64 does not
// declare (the SDK's winddiui.h has them): the headers the spooler hands a
// configuration library's entries, as the system lays them out.
#pragma once

struct DOCUMENTPROPERTYHEADER {
  WORD cbSize;  // 48 (28 in a 32-bit process)
  WORD Reserved;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
  PDEVMODEW pdmIn;
  PDEVMODEW pdmOut;
  DWORD cbOut;
  DWORD fMode;
};
using PDOCUMENTPROPERTYHEADER = DOCUMENTPROPERTYHEADER*;

struct DEVICEPROPERTYHEADER {
  WORD cbSize;  // 24 (12 in a 32-bit process)
  WORD Flags;   // DPS_NOPERMISSION
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
};
using PDEVICEPROPERTYHEADER = DEVICEPROPERTYHEADER*;

// DrvDocumentProperties' mode bits beyond the spooler's DM_* of winspool.h.
#ifndef DM_ADVANCED
#define DM_ADVANCED 0x10
#endif
#ifndef DM_NOPERMISSION
#define DM_NOPERMISSION 0x20
#endif
#ifndef DM_USER_DEFAULT
#define DM_USER_DEFAULT 0x40
#endif

#ifndef DPS_NOPERMISSION
#define DPS_NOPERMISSION 0x0001
#endif

struct DEVQUERYPRINT_INFO {
  WORD cbSize;  // 40 (24 in a 32-bit process)
  WORD Level;   // 1
  HANDLE hPrinter;
  PDEVMODEW pDevMode;
  LPWSTR pszErrorStr;
  DWORD cchErrorStr;
  DWORD cchNeeded;
};
using PDEVQUERYPRINT_INFO = DEVQUERYPRINT_INFO*;

struct DRIVER_UPGRADE_INFO_1 {
  LPWSTR pPrinterName;
  LPWSTR pOldDriverDirectory;
};
using PDRIVER_UPGRADE_INFO_1 = DRIVER_UPGRADE_INFO_1*;

#ifndef QCP_DEVICEPROFILE
#define QCP_DEVICEPROFILE 0
#define QCP_SOURCEPROFILE 1
#define QCP_PROFILEMEMORY 1
#define QCP_PROFILEDISK 2
#endif
