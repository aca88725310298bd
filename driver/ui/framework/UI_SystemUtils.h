// Window and system utilities of the user interface: the right-to-left
// presentation, message boxes from resource strings, help files, folders,
// the registry write test, list lookups, number texts and the print
// resolution that follows the print mode.
//
// Every call answers 0, -1 or null for null arguments, a read that fails or
// memory that runs out, and leaves its outputs alone then.
#pragma once

#include "driver/common/drv_Devmode.h"
#include "driver/ui/UI_List.h"
#include "platform/wintypes.h"

#define UI_IDS_CAPTION 265
#define UI_IDS_UNIT_MM 460
#define UI_IDS_UNIT_INCH 461
#define UI_IDS_RANGE 730

// 1 when the user-interface language (resource string 5146) is Hebrew
// ("1037") or Arabic ("1025"), any case; 0 otherwise or without the string.
BOOL UI_IsRtlUiLanguage();
// Mirrors the sheet frame (the dialog's parent) and its tab controls
// ("SysTabControl32", any case): WS_EX_LAYOUTRTL | WS_EX_NOINHERITLAYOUT
// added to their extended styles. Nothing when the frame's extended style
// reads 0 (no frame). 1 when the frame was changed.
BOOL UI_ApplyRtlLayout(HWND dialog);
// MessageBoxW with the caption resource string captionId (-3: captionText,
// at most 127 characters) and the text string textId (-3: text, at most
// 255 characters); MB_RTLREADING | MB_RIGHT added for a right-to-left
// language. The button, or -1 without caption or text.
INT UI_MessageBoxRes(HWND owner, INT captionId, LPCWSTR captionText, UINT style, INT textId, LPCWSTR text);
// Creates every folder of path (at most 267 characters) from the second
// backslash on, then the path itself; existing folders are fine. 1 when the
// path exists as a folder afterwards.
BOOL UI_CreateDirectoryPath(LPCWSTR path);
// 1 when REG_DWORD "WriteCheck" = 1 can be written at the root of
// HKEY_LOCAL_MACHINE (the value is deleted again at once).
BOOL UI_TestHklmWriteAccess();
// Payload of the first node with key and (unless UI_LIST_ANY_SUBKEY) subkey.
void* UI_ListFind(UI_List* list, ULONGLONG key, ULONGLONG subkey);
// Nodes of the list, -1 for null.
INT UI_ListCount(const UI_List* list);

// New text (GlobalFree) of a typed value: fraction digits other than 0 give
// the fixed point form (with the sign flag), else the value type's own text.
LPWSTR UI_FormatOptionNumber(INT fractionDigits, BOOL isSigned, WORD valueType, const void* value);
// *out := resource format 730 of minimum, maximum (both as
// UI_FormatOptionNumber gives them, type 4) and the unit text (461 for unit
// 1, inches; 460 otherwise). New text (GlobalFree); 0 when a string is missing.
BOOL UI_FormatRangeText(HMODULE resources, INT minimum, INT maximum, INT fractionDigits, INT unit, LPWSTR* out);

// Writes the value (type 2) to options 20 and 21; 1 when both are written.
BOOL UI_SetPrintResolution(DrvDevmode* dm, DrvPrinterData* pd, SHORT value);
// The resolution that follows the print mode (option 271) when the device
// has capability 0x80000 (capabilities[0] bit 19): for 271 itself, 300
// when option 443 is 0; for another option, 600 for modes 257 and 776, 300
// for 264. 1 when nothing had to change or it was written.
BOOL UI_SyncResolutionWithMode(const DWORD capabilities[2], DrvDevmode* dm, DrvPrinterData* pd, WORD option);

// HTML Help through the help control's ordinal 15: the control found from
// its class's InprocServer32 key (else "hhctrl.ocx"), loaded once; when it
// cannot be loaded or has no entry, no later call tries again. The help
// window, or null.
HWND UI_HtmlHelp(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data);
// Forgets the loaded help control and the failure (tests, unload).
void UI_HtmlHelpReset();
// A help file's topic: ".hlp" through WinHelpW (HELP_CONTEXT), ".chm"
// through UI_HtmlHelp (HH_HELP_CONTEXT); the extension after the last '.'
// compared exactly. 1 when a help call was made; nothing for context 0.
BOOL UI_ShowHelpTopic(HWND window, LPCWSTR path, DWORD contextId);
