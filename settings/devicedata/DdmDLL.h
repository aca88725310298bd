// Exports of the device-data-management library (tavodmif; tavoddmif in
// 32-bit processes). A tool opens a printer into a handle, works on the
// copies held in it, saves them back and closes it. Texts are ANSI. Results
// are the DDM_* codes of ddm_Handle.h; DMA_* results pass through unchanged.
// A null handle gives -10 from every export that takes one. No locks: one
// thread at a time per handle.
#pragma once

#include "platform/wintypes.h"
#include "settings/devicedata/ddm_Handle.h"

// ---- Handle and lifecycle ---------------------------------------------------
// flags 0: printer-wide; 1: the current user's (kind-3 drivers). Null on any
// failure, with nothing left allocated or loaded.
TAVO_EXPORT DdmAccessHandle* DdmDLL_Initialize(const char* printerName);
TAVO_EXPORT DdmAccessHandle* DdmDLL_InitializeEx(const char* printerName, INT flags);
// Writes everything back; stops at the first failing write (-10), earlier
// writes stay. ForUser on a kind-3 handle opened printer-wide: -10 at once.
TAVO_EXPORT INT DdmDLL_SaveData(DdmAccessHandle* handle);
TAVO_EXPORT INT DdmDLL_SaveDataForUser(DdmAccessHandle* handle);
TAVO_EXPORT INT DdmDLL_Termination(DdmAccessHandle* handle);
// The 936-byte image. Null out with *size 0: *size = 936, -5.
TAVO_EXPORT INT DdmDLL_ExtractData(DdmAccessHandle* handle, DWORD* size, void* out);
// Takes back an image handed out by ExtractData of this handle: -8 wrong
// size, -9 other versions or driver, -10 an image whose blocks, lists or
// entry points are not the handle's own (pointers are never taken from a
// caller's bytes); else its printer name and open flags are taken, 1.
TAVO_EXPORT INT DdmDLL_ReplaceData(DdmAccessHandle* handle, DWORD size, const void* image);

// ---- Values, DEVMODE exchange, held blocks ----------------------------------
TAVO_EXPORT INT DdmDLL_GetValue(DdmAccessHandle* handle, WORD dmaId, INT* out, DWORD reserved);
TAVO_EXPORT INT DdmDLL_SetValue(DdmAccessHandle* handle, WORD dmaId, INT value, DWORD reserved);
TAVO_EXPORT INT DdmDLL_GetStringData(DdmAccessHandle* handle, WORD dmaId, char* buffer, DWORD* size);
TAVO_EXPORT INT DdmDLL_SetStringData(DdmAccessHandle* handle, WORD dmaId, const char* text, DWORD size);
TAVO_EXPORT INT DdmDLL_GetLogFontData(DdmAccessHandle* handle, WORD dmaId, void* font, DWORD* size);
TAVO_EXPORT INT DdmDLL_SetLogFontData(DdmAccessHandle* handle, WORD dmaId, const void* font, DWORD size);
TAVO_EXPORT INT DdmDLL_AccessibleData(DdmAccessHandle* handle, INT kind, const void* key, INT extra);
TAVO_EXPORT INT DdmDLL_DeleteData(DdmAccessHandle* handle, INT kind, const void* key, INT extra);
// The stored form (kinds 0, 2, 3) or, for kinds 2 and 3 with flags bit 0,
// the ANSI form (156-byte public part). The extension is never exchanged.
TAVO_EXPORT INT DdmDLL_ExtractDevmode(DdmAccessHandle* handle, DWORD* size, void* out);
TAVO_EXPORT INT DdmDLL_ReplaceDevmode(DdmAccessHandle* handle, DWORD size, const void* devmode);
TAVO_EXPORT INT DdmDLL_GetTMBData(DdmAccessHandle* handle, DWORD* size, void* out);
TAVO_EXPORT INT DdmDLL_SetTMBData(DdmAccessHandle* handle, DWORD size, const void* data);
// ANSI multi-strings (pairs of faces, ended by an empty string).
TAVO_EXPORT INT DdmDLL_GetFontTable(DdmAccessHandle* handle, DWORD* size, char* out);
TAVO_EXPORT INT DdmDLL_SetFontTable(DdmAccessHandle* handle, DWORD size, const char* table);
TAVO_EXPORT INT DdmDLL_EncryptString(DdmAccessHandle* handle, WORD flags, DWORD reserved, const char* text,
                                     WORD textSize, char* out, WORD* outSize);

// ---- Record lists and settings image -----------------------------------------
// These need the optional entry points of an access library; the package's
// own (tavojdm) lacks them, so they answer -12 (or an empty list) with it.
TAVO_EXPORT INT DdmDLL_GetSupportIDList(DdmAccessHandle* handle, INT mode, DWORD* size, WORD* count, WORD* ids);
TAVO_EXPORT INT DdmDLL_GetSupportNameList(DdmAccessHandle* handle, INT kind, DWORD* size, char* names);
TAVO_EXPORT INT DdmDLL_ApplyData(DdmAccessHandle* handle, INT kind, const void* value);
TAVO_EXPORT INT DdmDLL_DeleteAllData(DdmAccessHandle* handle, INT kind);
TAVO_EXPORT INT DdmDLL_ExtractDevmodeEx(DdmAccessHandle* handle, DWORD* size, void* devmode, DWORD flags);
TAVO_EXPORT INT DdmDLL_ReplaceDevmodeEx(DdmAccessHandle* handle, DWORD size, const void* devmode, DWORD flags);
TAVO_EXPORT INT DdmDLL_GetDDMSetting(DdmAccessHandle* handle, DWORD* size, void* image);
TAVO_EXPORT INT DdmDLL_SetDDMSetting(DdmAccessHandle* handle, DWORD size, const void* image);
