// GDI's printer contexts: CreateDCW on a printer of the simulated spooler
// loads the graphics driver its driver record names (and the configuration
// library, when one is installed, for its document events), enables the
// PDEV and its surface, and frames documents and pages with the driver's
// entry points and a spooler job. Drawing on such a context (wingdi.h,
// wingdi_font.h calls) is handed to the driver as DDI calls. A failed
// document or page call aborts the job: nothing of it stays in the spooler.
#pragma once
#include "platform/wingdi.h"
#include "platform/wingdi_devmode.h"

#define TECHNOLOGY_RASPRINTER 2
#define DT_RASPRINTER 2
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113

#define SP_ERROR (-1)
#define QUERYESCSUPPORT 8

// DrvDocumentEvent's events and answers.
#define DOCUMENTEVENT_CREATEDCPRE 1
#define DOCUMENTEVENT_CREATEDCPOST 2
#define DOCUMENTEVENT_RESETDCPRE 3
#define DOCUMENTEVENT_RESETDCPOST 4
#define DOCUMENTEVENT_STARTDOC 5
#define DOCUMENTEVENT_STARTDOCPRE 5
#define DOCUMENTEVENT_STARTPAGE 6
#define DOCUMENTEVENT_ENDPAGE 7
#define DOCUMENTEVENT_ENDDOC 8
#define DOCUMENTEVENT_ENDDOCPRE 8
#define DOCUMENTEVENT_ABORTDOC 9
#define DOCUMENTEVENT_DELETEDC 10
#define DOCUMENTEVENT_ESCAPE 11
#define DOCUMENTEVENT_ENDDOCPOST 12
#define DOCUMENTEVENT_STARTDOCPOST 13
#define DOCUMENTEVENT_FAILURE (-1)
#define DOCUMENTEVENT_UNSUPPORTED 0
#define DOCUMENTEVENT_SUCCESS 1

struct DOCINFOW {
  int cbSize;            // bytes of this record
  LPCWSTR lpszDocName;   // the job's document name
  LPCWSTR lpszOutput;    // a file to print to, or null
  LPCWSTR lpszDatatype;  // null: the printer's default
  DWORD fwType;
};
static_assert(sizeof(DOCINFOW) == TAVO_PTR_LAYOUT(40, 20));

// DOCUMENTEVENT_CREATEDCPRE's input.
struct DOCEVENT_CREATEDCPRE {
  LPWSTR pszDriver;
  LPWSTR pszDevice;
  DEVMODEW* pdm;
  BOOL bIC;
};
// DOCUMENTEVENT_ESCAPE's input.
struct DOCEVENT_ESCAPE {
  int iEscape;
  int cjInput;
  PVOID pvInData;
};

extern "C" {
// A context on printer `device` (driver "DISPLAY": the display's, as
// CreateDCA gives it; otherwise driver and output are ignored), with `devmode` or, when null, none handed to the driver. Null with
// ERROR_INVALID_PRINTER_NAME for an unknown printer, ERROR_MOD_NOT_FOUND
// when its graphics driver does not load, ERROR_INVALID_PARAMETER when the
// driver refuses the PDEV or surface.
WINAPI_EXPORT HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const DEVMODEW* devmode);
// New settings between pages: a new PDEV takes the job over. The context
// itself on success, null when it is no printer context, a page is open or
// the driver refuses (the old PDEV goes on).
WINAPI_EXPORT HDC ResetDCW(HDC dc, const DEVMODEW* devmode);
// The job id (> 0) or SP_ERROR.
WINAPI_EXPORT int StartDocW(HDC dc, const DOCINFOW* info);
// > 0 or SP_ERROR. A page ended without being started, a page the driver
// cannot start or send, fails and aborts the job.
WINAPI_EXPORT int StartPage(HDC dc);
WINAPI_EXPORT int EndPage(HDC dc);
WINAPI_EXPORT int EndDoc(HDC dc);
WINAPI_EXPORT int AbortDoc(HDC dc);
// The driver's DrvEscape answer; 0 for a context that is no printer's
// (ERROR_INVALID_HANDLE).
WINAPI_EXPORT int ExtEscape(HDC dc, int escape, int inputSize, LPCSTR input, int outputSize, LPSTR output);
// A DIB (BI_RGB, 1, 4, 8, 24 or 32 bpp) stretched over the destination:
// 0 with ERROR_INVALID_PARAMETER when the header lies (no known layout, an
// image size short of its rows, a source rectangle outside the image).
// Returns the source rows drawn.
WINAPI_EXPORT int StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int swidth, int sheight,
                                const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
WINAPI_EXPORT int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sx, int sy, UINT start,
                                    UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
}
