// The library's entry point and the exports that show the property sheets,
// the common property-sheet UI binding and where a sheet closed with OK puts
// its settings.
#pragma once

#include "driver/ui/UI_Session.h"
#include "platform/compstui.h"
#include "platform/wintypes.h"

// Who opened a sheet.
enum UI_CallerKind : INT {
  UI_CALLER_SHELL = 0,        // an unrecognised shell caller
  UI_CALLER_APPLICATION = 1,
  UI_CALLER_FOLDER = 2,       // the printers folder (resource string 751)
  UI_CALLER_PREFERENCES = 3,  // a printing-preferences title of the built-in list
  UI_CALLER_PRINTUI = 4,      // the title of the system's printing UI
};

// TRUE when title contains pattern; when the printer's name contains the
// pattern too, the title must hold it a second time after the first.
BOOL UI_TitleMatches(LPCWSTR title, LPCWSTR pattern, LPCWSTR printerName);
// The title of the last window up the parent chain from window that still
// has a parent, classified: printers folder (string 751), the built-in
// printing-preferences titles, the system printing UI's string 15380; a
// caller mode without bit 4 is an application's sheet.
INT UI_DetectCaller(HWND window, LPCWSTR printerName, WORD callerMode);

// Loads "compstui.dll", calls "CommonPropertySheetUIW" and frees it again;
// the call's value, -1 when the library or the entry is missing.
LONG UI_CallCommonPropertySheet(HWND owner, PFNPROPSHEETUI handler, LPARAM header, DWORD* result);

// The document sheet's work at SET_RESULT with OK and DM_UPDATE or DM_COPY:
// copies the short form of set to pdmOut (at most header->cbOut bytes when
// the caller gave a size), saves the out-of-DEVMODE block and the user
// setting information to the place the caller kind asks for, and copies the
// DEVMODE again with options 374 and 439. An application's block goes to a
// file of the library's own temporary folder, or to the per-user store
// (option 374 empty) when no such file can be had. 1 done, -1 when pdmOut is
// missing or too small, or the printer cannot be opened.
LONG UI_DocumentSheetSetResult(HWND owner, DOCUMENTPROPERTYHEADER* header, LPCWSTR printerName, INT callerKind,
                               UI_SettingsSet* set);

// The device sheet's work at SET_RESULT, over the sheet's printer handle and
// its current device settings: unless printer data holds a block of a newer
// version (DDMID 8203), saves the user setting information and rewrites
// the device settings (written only when changes are allowed); then
// publishes the directory-service values. TRUE.
BOOL UI_DeviceSheetSetResult(HANDLE statePrinter, DrvPrinterData* current, BOOL changesAllowed);

extern "C" {
TAVO_EXPORT BOOL DllInitialize(HMODULE module, DWORD reason, LPVOID reserved);
TAVO_EXPORT LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam);
TAVO_EXPORT LONG DrvDevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam);
TAVO_EXPORT BOOL PrinterProperties(HWND owner, HANDLE printer);
TAVO_EXPORT LONG DrvDocumentProperties(HWND owner, HANDLE printer, LPWSTR deviceName, DEVMODEW* out, DEVMODEW* in,
                                       DWORD mode);
TAVO_EXPORT LONG DrvAdvancedDocumentProperties(HWND owner, HANDLE printer, LPWSTR deviceName, DEVMODEW* out,
                                               DEVMODEW* in);
TAVO_EXPORT INT DrvDocumentEvent(HANDLE printer, HDC dc, INT escape, ULONG inSize, PVOID in, ULONG outSize,
                                 PVOID out);
}
