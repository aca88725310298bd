// The narrow forms of the printer calls (strings in the ANSI code page, the
// 156-byte DEVMODEA public part) and the document-properties call. The
// spooler keeps every device mode in its wide form; the narrow calls convert
// on the way in and out, as the system does for older drivers and tools.
#pragma once
#include <vector>

#include "platform/wingdi_devmode.h"
#include "platform/winspool.h"
#include "platform/wintypes.h"

struct DEVMODEA {
  BYTE dmDeviceName[CCHDEVICENAME];  // 0: ANSI, NUL-terminated
  WORD dmSpecVersion;                // 32
  WORD dmDriverVersion;              // 34
  WORD dmSize;                       // 36: 156
  WORD dmDriverExtra;                // 38: private bytes that follow
  DWORD dmFields;                    // 40
  SHORT dmOrientation;               // 44
  SHORT dmPaperSize;                 // 46
  SHORT dmPaperLength;               // 48
  SHORT dmPaperWidth;                // 50
  SHORT dmScale;                     // 52
  SHORT dmCopies;                    // 54
  SHORT dmDefaultSource;             // 56
  SHORT dmPrintQuality;              // 58
  SHORT dmColor;                     // 60
  SHORT dmDuplex;                    // 62
  SHORT dmYResolution;               // 64
  SHORT dmTTOption;                  // 66
  SHORT dmCollate;                   // 68
  BYTE dmFormName[CCHFORMNAME];      // 70: ANSI, NUL-terminated
  WORD dmLogPixels;                  // 102
  DWORD dmBitsPerPel;                // 104
  DWORD dmPelsWidth;                 // 108
  DWORD dmPelsHeight;                // 112
  DWORD dmDisplayFlags;              // 116 (dmNup)
  DWORD dmDisplayFrequency;          // 120
  DWORD dmICMMethod;                 // 124
  DWORD dmICMIntent;                 // 128
  DWORD dmMediaType;                 // 132
  DWORD dmDitherType;                // 136
  DWORD dmReserved1;                 // 140
  DWORD dmReserved2;                 // 144
  DWORD dmPanningWidth;              // 148
  DWORD dmPanningHeight;             // 152
};
static_assert(sizeof(DEVMODEA) == 156);
static_assert(offsetof(DEVMODEA, dmFields) == 40);
static_assert(offsetof(DEVMODEA, dmFormName) == 70);
static_assert(offsetof(DEVMODEA, dmLogPixels) == 102);
static_assert(offsetof(DEVMODEA, dmPanningHeight) == 152);
using LPDEVMODEA = DEVMODEA*;

// Bytes the ANSI public part is shorter than the wide one.
#define DEVMODE_ANSI_SHRINK (sizeof(DEVMODEW) - sizeof(DEVMODEA))

struct PRINTER_INFO_2A {
  LPSTR pServerName;
  LPSTR pPrinterName;
  LPSTR pShareName;
  LPSTR pPortName;
  LPSTR pDriverName;
  LPSTR pComment;
  LPSTR pLocation;
  LPDEVMODEA pDevMode;
  LPSTR pSepFile;
  LPSTR pPrintProcessor;
  LPSTR pDatatype;
  LPSTR pParameters;
  void* pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
};
static_assert(sizeof(PRINTER_INFO_2A) == TAVO_PTR_LAYOUT(136, 84));

struct PRINTER_INFO_4A {
  LPSTR pPrinterName;
  LPSTR pServerName;
  DWORD Attributes;
};
struct PRINTER_INFO_5A {
  LPSTR pPrinterName;
  LPSTR pPortName;
  DWORD Attributes;
  DWORD DeviceNotSelectedTimeout;
  DWORD TransmissionRetryTimeout;
};

// DocumentProperties modes.
#define DM_UPDATE 1
#define DM_COPY 2
#define DM_PROMPT 4
#define DM_MODIFY 8
#define DM_IN_BUFFER DM_MODIFY
#define DM_IN_PROMPT DM_PROMPT
#define DM_OUT_BUFFER DM_COPY
#define DM_OUT_DEFAULT DM_UPDATE

extern "C" {

// Levels 2, 4 and 5 (else ERROR_INVALID_LEVEL); the device mode of level 2
// comes back as DEVMODEA with its private part. Sizes as GetPrinterW.
WINAPI_EXPORT BOOL GetPrinterA(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);
// Level 2 with a DEVMODEA (the other members as SetPrinterW level 2; null
// strings keep what the printer has); levels 0 as SetPrinterW.
WINAPI_EXPORT BOOL SetPrinterA(HANDLE printer, DWORD level, LPBYTE buffer, DWORD command);

// mode 0: the bytes of the device mode the call would hand out (public and
// private part). DM_OUT_BUFFER: copies it to out (IDOK); with DM_IN_BUFFER a
// given device mode of the same size and driver version replaces what is
// handed out. As the spooler does, the call goes to the printer interface
// library named by the driver record's configuration file: without
// DM_PROMPT to its DrvDocumentPropertySheets (no sheet, a
// DOCUMENTPROPERTYHEADER whose cbOut is the size of a device mode the
// library hands out), with DM_PROMPT to its DrvDocumentProperties. A driver
// whose configuration library does not export those gets the stand-in's own
// answer: the user's own device mode, else the printer's default, and no
// prompting. Failure: -1 with the last error.
WINAPI_EXPORT LONG DocumentPropertiesW(HWND window, HANDLE printer, LPWSTR deviceName, LPDEVMODEW out,
                                       LPDEVMODEW in, DWORD mode);
// The printer interface library's DrvAdvancedDocumentProperties: 1 when
// the sheet ended with OK, else 0 (also without the library).
WINAPI_EXPORT LONG AdvancedDocumentPropertiesW(HWND window, HANDLE printer, LPWSTR deviceName, LPDEVMODEW out,
                                               LPDEVMODEW in);
// The printer interface library's PrinterProperties; FALSE without it.
WINAPI_EXPORT BOOL PrinterProperties(HWND window, HANDLE printer);
// Opens the printer named device and answers with its interface library's
// DrvDeviceCapabilities (-1 when the printer or the library is missing).
WINAPI_EXPORT INT DeviceCapabilitiesW(LPCWSTR device, LPCWSTR port, WORD capability, LPWSTR output,
                                      const DEVMODEW* devmode);
// The same with DEVMODEA.
WINAPI_EXPORT LONG DocumentPropertiesA(HWND window, HANDLE printer, LPSTR deviceName, LPDEVMODEA out,
                                       LPDEVMODEA in, DWORD mode);
}

namespace tavo {
// Wide device mode with its private part -> narrow (names through the ANSI
// code page, cut to 31 characters). Empty when `wide` is not a device mode.
WINAPI_EXPORT std::vector<BYTE> DevModeToAnsi(const BYTE* wide, size_t size);
WINAPI_EXPORT std::vector<BYTE> DevModeToWide(const BYTE* ansi, size_t size);
}  // namespace tavo
