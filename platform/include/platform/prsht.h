// Property sheets: pages made from dialog templates inside a sheet with a
// tab per page and OK / Cancel / Apply (or Back / Next / Finish for a
// wizard), sending the pages the PSN_* notifications in the system's order.
#pragma once
#include "platform/winuser.h"

struct _PSP;
using HPROPSHEETPAGE = _PSP*;

struct PROPSHEETPAGEW;
struct PROPSHEETPAGEA;
using LPFNPSPCALLBACKW = UINT(CALLBACK*)(HWND, UINT, PROPSHEETPAGEW*);
using LPFNPSPCALLBACKA = UINT(CALLBACK*)(HWND, UINT, PROPSHEETPAGEA*);
using PFNPROPSHEETCALLBACK = int(CALLBACK*)(HWND, UINT, LPARAM);

// Page flags.
#define PSP_DEFAULT 0x00000000
#define PSP_DLGINDIRECT 0x00000001
#define PSP_USEHICON 0x00000002
#define PSP_USEICONID 0x00000004
#define PSP_USETITLE 0x00000008
#define PSP_RTLREADING 0x00000010
#define PSP_HASHELP 0x00000020
#define PSP_USEREFPARENT 0x00000040
#define PSP_USECALLBACK 0x00000080
#define PSP_PREMATURE 0x00000400
#define PSP_HIDEHEADER 0x00000800
#define PSP_USEHEADERTITLE 0x00001000
#define PSP_USEHEADERSUBTITLE 0x00002000
#define PSPCB_ADDREF 0
#define PSPCB_RELEASE 1
#define PSPCB_CREATE 2

// Sheet flags.
#define PSH_DEFAULT 0x00000000
#define PSH_PROPTITLE 0x00000001
#define PSH_USEHICON 0x00000002
#define PSH_USEICONID 0x00000004
#define PSH_PROPSHEETPAGE 0x00000008
#define PSH_WIZARDHASFINISH 0x00000010
#define PSH_WIZARD 0x00000020
#define PSH_USEPSTARTPAGE 0x00000040
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_USECALLBACK 0x00000100
#define PSH_HASHELP 0x00000200
#define PSH_MODELESS 0x00000400
#define PSH_RTLREADING 0x00000800
#define PSH_WIZARDCONTEXTHELP 0x00001000
#define PSH_WIZARD97 0x01000000
#define PSH_NOCONTEXTHELP 0x02000000
#define PSCB_INITIALIZED 1
#define PSCB_PRECREATE 2

// Notifications (PSHNOTIFY.hdr.code) and their answers in DWLP_MSGRESULT.
#define PSN_FIRST (0U - 200U)
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)
#define PSN_WIZBACK (PSN_FIRST - 6)
#define PSN_WIZNEXT (PSN_FIRST - 7)
#define PSN_WIZFINISH (PSN_FIRST - 8)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)
#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2

// Sheet messages.
#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_REMOVEPAGE (WM_USER + 102)
#define PSM_ADDPAGE (WM_USER + 103)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_RESTARTWINDOWS (WM_USER + 105)
#define PSM_REBOOTSYSTEM (WM_USER + 106)
#define PSM_CANCELTOCLOSE (WM_USER + 107)
#define PSM_QUERYSIBLINGS (WM_USER + 108)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_APPLY (WM_USER + 110)
#define PSM_SETWIZBUTTONS (WM_USER + 112)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_SETCURSELID (WM_USER + 114)
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_ISDIALOGMESSAGE (WM_USER + 117)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSM_SETTITLEW (WM_USER + 120)
#define PSM_SETFINISHTEXTW (WM_USER + 121)
#define PSM_HWNDTOINDEX (WM_USER + 129)
#define PSM_INDEXTOHWND (WM_USER + 130)
#define PSM_PAGETOINDEX (WM_USER + 131)
#define PSM_INDEXTOPAGE (WM_USER + 132)
#define PSM_IDTOINDEX (WM_USER + 133)
#define PSM_INDEXTOID (WM_USER + 134)
#define PSM_GETRESULT (WM_USER + 135)
#define PSBTN_BACK 0
#define PSBTN_NEXT 1
#define PSBTN_FINISH 2
#define PSBTN_OK 3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5
#define PSBTN_HELP 6
#define PSWIZB_BACK 0x00000001
#define PSWIZB_NEXT 0x00000002
#define PSWIZB_FINISH 0x00000004
#define PSWIZB_DISABLEDFINISH 0x00000008
#define ID_PSRESTARTWINDOWS 0x2
#define ID_PSREBOOTSYSTEM 0x3

// Control ids of the sheet's own windows.
#define ID_TAB_CONTROL 0x3020
#define ID_APPLY_NOW 0x3021
#define ID_WIZBACK 0x3023
#define ID_WIZNEXT 0x3024
#define ID_WIZFINISH 0x3025

struct PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;  // PSN_APPLY: TRUE for OK, FALSE for Apply; PSN_RESET: TRUE for the close box
};
static_assert(sizeof(PSHNOTIFY) == TAVO_PTR_LAYOUT(32, 16));

struct PROPSHEETPAGEW {
  DWORD dwSize;  // bytes of this record as the caller gives it (the first version ends at pcRefParent)
  DWORD dwFlags;
  HINSTANCE hInstance;
  union {
    LPCWSTR pszTemplate;
    LPCDLGTEMPLATEW pResource;  // PSP_DLGINDIRECT
  };
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszTitle;  // PSP_USETITLE: a text or a string id
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACKW pfnCallback;
  UINT* pcRefParent;
  LPCWSTR pszHeaderTitle;
  LPCWSTR pszHeaderSubTitle;
  HANDLE hActCtx;
  HBITMAP hbmHeader;
};
static_assert(offsetof(PROPSHEETPAGEW, pszHeaderTitle) == TAVO_PTR_LAYOUT(72, 40));
static_assert(offsetof(PROPSHEETPAGEW, hbmHeader) == TAVO_PTR_LAYOUT(96, 52));
static_assert(sizeof(PROPSHEETPAGEW) == TAVO_PTR_LAYOUT(104, 56));
#define PROPSHEETPAGEW_V1_SIZE TAVO_PTR_LAYOUT(72, 40)

struct PROPSHEETPAGEA {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  union {
    LPCSTR pszTemplate;
    LPCDLGTEMPLATEA pResource;
  };
  union {
    HICON hIcon;
    LPCSTR pszIcon;
  };
  LPCSTR pszTitle;
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACKA pfnCallback;
  UINT* pcRefParent;
  LPCSTR pszHeaderTitle;
  LPCSTR pszHeaderSubTitle;
  HANDLE hActCtx;
  HBITMAP hbmHeader;
};
static_assert(sizeof(PROPSHEETPAGEA) == sizeof(PROPSHEETPAGEW));
#define PROPSHEETPAGEA_V1_SIZE PROPSHEETPAGEW_V1_SIZE

struct PROPSHEETHEADERW {
  DWORD dwSize;  // the first version ends at pfnCallback
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszCaption;  // a text or a string id
  UINT nPages;
  union {
    UINT nStartPage;
    LPCWSTR pStartPage;  // PSH_USEPSTARTPAGE: the title of the start page
  };
  union {
    const PROPSHEETPAGEW* ppsp;  // PSH_PROPSHEETPAGE: records of their own dwSize each
    HPROPSHEETPAGE* phpage;
  };
  PFNPROPSHEETCALLBACK pfnCallback;
  union {
    HBITMAP hbmWatermark;
    LPCWSTR pszbmWatermark;
  };
  HANDLE hplWatermark;
  union {
    HBITMAP hbmHeader;
    LPCWSTR pszbmHeader;
  };
};
static_assert(offsetof(PROPSHEETHEADERW, pfnCallback) == TAVO_PTR_LAYOUT(64, 36));
static_assert(sizeof(PROPSHEETHEADERW) == TAVO_PTR_LAYOUT(96, 52));
#define PROPSHEETHEADERW_V1_SIZE TAVO_PTR_LAYOUT(72, 40)

struct PROPSHEETHEADERA {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  union {
    HICON hIcon;
    LPCSTR pszIcon;
  };
  LPCSTR pszCaption;
  UINT nPages;
  union {
    UINT nStartPage;
    LPCSTR pStartPage;
  };
  union {
    const PROPSHEETPAGEA* ppsp;
    HPROPSHEETPAGE* phpage;
  };
  PFNPROPSHEETCALLBACK pfnCallback;
  union {
    HBITMAP hbmWatermark;
    LPCSTR pszbmWatermark;
  };
  HANDLE hplWatermark;
  union {
    HBITMAP hbmHeader;
    LPCSTR pszbmHeader;
  };
};
static_assert(sizeof(PROPSHEETHEADERA) == sizeof(PROPSHEETHEADERW));
#define PROPSHEETHEADERA_V1_SIZE PROPSHEETHEADERW_V1_SIZE

extern "C" {
// A page from its record (copied as given, dwSize bytes, so callers may
// append their own data); PSP_USECALLBACK pages get PSPCB_ADDREF now,
// PSPCB_CREATE before their dialog is made and PSPCB_RELEASE when the page
// is destroyed. A dwSize below the first version: null + ERROR_INVALID_PARAMETER.
WINAPI_EXPORT HPROPSHEETPAGE CreatePropertySheetPageW(const PROPSHEETPAGEW* page);
WINAPI_EXPORT HPROPSHEETPAGE CreatePropertySheetPageA(const PROPSHEETPAGEA* page);
// Destroys a page that no sheet took.
WINAPI_EXPORT BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page);
// Runs the sheet modally (PSH_MODELESS: returns the sheet window). Its
// pages are made when first shown and get WM_INITDIALOG with their record.
// OK and Apply send PSN_KILLACTIVE to the current page (an answer of TRUE
// keeps the page and the sheet), then PSN_APPLY to every page made so far,
// in order (PSNRET_INVALID* stops and shows that page); OK then closes.
// Cancel and the close box send PSN_QUERYCANCEL to the current page (TRUE
// keeps the sheet open), then PSN_RESET to every page made. A tab switch
// sends PSN_KILLACTIVE to the old page and PSN_SETACTIVE to the new one.
// Wizards send PSN_WIZBACK / PSN_WIZNEXT (0: the page beside, -1: stay, a
// page's template as its record gives it - the resource id, or the
// template's address for PSP_DLGINDIRECT - that page) and PSN_WIZFINISH
// (non-zero: stay). Result: 1
// when changes were applied (or the wizard finished), else 0; a restart
// or reboot asked for by a page gives ID_PSRESTARTWINDOWS / ID_PSREBOOTSYSTEM;
// -1 when the sheet could not be made.
WINAPI_EXPORT INT_PTR PropertySheetW(const PROPSHEETHEADERW* header);
WINAPI_EXPORT INT_PTR PropertySheetA(const PROPSHEETHEADERA* header);
}
