// The Windows build's system interface: the SDK's own headers, so the records,
// calls and constants the package uses are the real ones. WCHAR is char16_t in
// both builds: it is set before the SDK's headers, which take it as given, so
// u"..." literals and std::u16string serve both and the calls link unchanged
// (a UTF-16 code unit of the same size either way; C names carry no types).
#pragma once

#ifndef __WCHAR_DEFINED
#define __WCHAR_DEFINED
typedef char16_t WCHAR;
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// The unaligned-string helpers' inline bodies call the C runtime's wchar_t
// functions with WCHAR; the package uses none of them.
#define __STRALIGN_H_

// Sockets before windows.h, which would pull in the older interface.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winspool.h>
#include <winsplp.h>
#include <winddi.h>
#include <compstui.h>
#include <winddiui.h>
#include <prsht.h>
#include <commctrl.h>
#include <objbase.h>
// Left out by WIN32_LEAN_AND_MEAN.
#include <commdlg.h>
#include <shellapi.h>
#include <htmlhelp.h>

// Left over from 16-bit Windows as empty macros; the package's own code uses
// both words as names.
#undef far
#undef near
#undef small

// Debian's mingw-w64 spells this member of FD_DEVICEMETRICS with a small o.
#define ptlStrikeOut ptlStrikeout

// The package is a Unicode one: resource types name themselves in UTF-16,
// as a UNICODE build of the SDK spells them.
#undef RT_ICON
#define RT_ICON MAKEINTRESOURCEW(3)
#undef RT_BITMAP
#define RT_BITMAP MAKEINTRESOURCEW(2)
#undef RT_DIALOG
#define RT_DIALOG MAKEINTRESOURCEW(5)
#undef RT_STRING
#define RT_STRING MAKEINTRESOURCEW(6)
#undef RT_RCDATA
#define RT_RCDATA MAKEINTRESOURCEW(10)
#undef RT_GROUP_ICON
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)

// The window classes' Unicode names as UTF-16 literals (the SDK spells them
// L"...", which is wchar_t here, not WCHAR).
#undef TOOLTIPS_CLASSW
#define TOOLTIPS_CLASSW u"tooltips_class32"
#undef TRACKBAR_CLASSW
#define TRACKBAR_CLASSW u"msctls_trackbar32"
#undef UPDOWN_CLASSW
#define UPDOWN_CLASSW u"msctls_updown32"
#undef WC_BUTTONW
#define WC_BUTTONW u"Button"
#undef WC_COMBOBOXW
#define WC_COMBOBOXW u"ComboBox"
#undef WC_EDITW
#define WC_EDITW u"Edit"
#undef WC_LISTBOXW
#define WC_LISTBOXW u"ListBox"
#undef WC_SCROLLBARW
#define WC_SCROLLBARW u"ScrollBar"
#undef WC_STATICW
#define WC_STATICW u"Static"
#undef WC_TABCONTROLW
#define WC_TABCONTROLW u"SysTabControl32"
#undef WC_TREEVIEWW
#define WC_TREEVIEWW u"SysTreeView32"

#include "platform/sdk_gaps.h"
#include "platform/sdk_const.h"
#include "platform/tavo_helpers.h"
