// The common property-sheet UI: a host ("compstui.dll", loaded by name)
// that asks a PFNPROPSHEETUI for its pages and shows them in one sheet, and
// the headers printer interface libraries receive with their sheet requests.
#pragma once
#include "platform/prsht.h"
#include "platform/wingdi_devmode.h"

using PFNCOMPROPSHEET = LONG_PTR(CALLBACK*)(HANDLE hComPropSheet, UINT function, LPARAM lParam1, LPARAM lParam2);

struct PROPSHEETUI_INFO {
  WORD cbSize;
  WORD Version;
  WORD Flags;
  WORD Reason;  // PROPSHEETUI_REASON_*
  HANDLE hComPropSheet;
  PFNCOMPROPSHEET pfnComPropSheet;
  LPARAM lParamInit;  // the caller's lParam (a DOCUMENTPROPERTYHEADER, DEVICEPROPERTYHEADER, ...)
  ULONG_PTR UserData;  // the handler's own, kept between calls
  ULONG_PTR Result;    // the handler's result (CPSUI_OK, CPSUI_CANCEL, ...)
};
static_assert(sizeof(PROPSHEETUI_INFO) == TAVO_PTR_LAYOUT(48, 28));
using PPROPSHEETUI_INFO = PROPSHEETUI_INFO*;
using PFNPROPSHEETUI = LONG(CALLBACK*)(PPROPSHEETUI_INFO info, LPARAM lParam);

struct PROPSHEETUI_INFO_HEADER {
  WORD cbSize;
  WORD Flags;  // PSUIHDRF_*
  LPWSTR pTitle;
  HWND hWndParent;
  HINSTANCE hInst;
  union {
    HICON hIcon;
    ULONG_PTR IconID;
  };
};
static_assert(sizeof(PROPSHEETUI_INFO_HEADER) == TAVO_PTR_LAYOUT(40, 20));

struct SETRESULT_INFO {
  WORD cbSize;
  WORD wReserved;
  HANDLE hSetResult;  // the page handle the result came with
  LRESULT Result;
};
static_assert(sizeof(SETRESULT_INFO) == TAVO_PTR_LAYOUT(24, 12));

struct DOCUMENTPROPERTYHEADER {
  WORD cbSize;  // 48
  WORD Reserved;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
  DEVMODEW* pdmIn;
  DEVMODEW* pdmOut;
  DWORD cbOut;
  DWORD fMode;
};
static_assert(sizeof(DOCUMENTPROPERTYHEADER) == TAVO_PTR_LAYOUT(48, 28));

struct DEVICEPROPERTYHEADER {
  WORD cbSize;  // 24
  WORD Flags;   // DPS_NOPERMISSION
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
};
static_assert(sizeof(DEVICEPROPERTYHEADER) == TAVO_PTR_LAYOUT(24, 12));

#define PROPSHEETUI_REASON_INIT 0
#define PROPSHEETUI_REASON_GET_INFO_HEADER 1
#define PROPSHEETUI_REASON_DESTROY 2
#define PROPSHEETUI_REASON_SET_RESULT 3
#define PROPSHEETUI_REASON_GET_ICON 4
#define PROPSHEETUI_INFO_VERSION 0x0100

#define PSUIHDRF_OBSOLETE 0x0001
#define PSUIHDRF_NOAPPLYNOW 0x0002
#define PSUIHDRF_PROPTITLE 0x0004
#define PSUIHDRF_USEHICON 0x0008
#define PSUIHDRF_DEFTITLE 0x0010
#define PSUIHDRF_EXACT_PTITLE 0x0020

#define CPSFUNC_ADD_HPROPSHEETPAGE 0
#define CPSFUNC_ADD_PROPSHEETPAGEW 1
#define CPSFUNC_ADD_PFNPROPSHEETUIW 5
#define CPSFUNC_DELETE_HCOMPROPSHEET 6
#define CPSFUNC_SET_HSTARTPAGE 7
#define CPSFUNC_GET_PAGECOUNT 8
#define CPSFUNC_SET_RESULT 9

#define CPSUI_CANCEL 0
#define CPSUI_OK 1
#define CPSUI_RESTARTWINDOWS 2
#define CPSUI_REBOOTSYSTEM 3

#define ERR_CPSUI_GETLASTERROR (-1)
#define ERR_CPSUI_ALLOCMEM_FAILED (-2)
#define ERR_CPSUI_INVALID_PDATA (-3)
#define ERR_CPSUI_INVALID_LPARAM (-4)
#define ERR_CPSUI_NULL_HINST (-5)
#define ERR_CPSUI_NULL_CALLERNAME (-6)
#define ERR_CPSUI_NULL_OPTITEMNAME (-7)
#define ERR_CPSUI_NO_PROPSHEETPAGE (-8)
#define ERR_CPSUI_TOO_MANY_PROPSHEETPAGES (-9)
#define ERR_CPSUI_CREATEPROPPAGE_FAILED (-10)
#define ERR_CPSUI_INTERNAL_ERROR (-11)

#ifndef DM_UPDATE
#define DM_UPDATE 1
#define DM_COPY 2
#define DM_PROMPT 4
#define DM_MODIFY 8
#endif
#define DM_ADVANCED 0x10
#define DM_NOPERMISSION 0x20
#define DM_USER_DEFAULT 0x40
#define DPS_NOPERMISSION 0x0001

// "CommonPropertySheetUIW" of compstui.dll: calls the handler with INIT
// (pages come through pfnComPropSheet CPSFUNC_ADD_HPROPSHEETPAGE, whose
// answer is the page handle), GET_INFO_HEADER, shows the pages in one modal
// sheet (a page's CPSFUNC_SET_RESULT reaches the handler as SET_RESULT with
// the page handle and the result), then DESTROY. *result gets the
// handler's PROPSHEETUI_INFO.Result. Returns that result, or ERR_CPSUI_*
// when INIT fails (a handler answer <= 0) or there are no pages.
using PFN_CommonPropertySheetUIW = LONG(WINAPI*)(HWND owner, PFNPROPSHEETUI handler, LPARAM lParam, LPDWORD result);
