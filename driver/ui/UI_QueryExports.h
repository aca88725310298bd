// The exports that answer the spooler's and the applications' questions and
// keep the printer's stored data: capabilities, colour profile, DEVMODE
// conversion and job check, printer events and driver upgrade, and the
// document properties without a dialog. The work is the driver core's.
#pragma once

#include "driver/common/ddd_Access.h"
#include "driver/common/drv_Devmode.h"
#include "platform/compstui.h"
#include "platform/winddiui.h"
#include "platform/wintypes.h"

// 1568 for a size query (fMode 0 or no pdmOut), 1 (IDOK) when done, -1 on
// failure. pdmOut receives at most header->cbOut bytes: 1568, or the 220-byte
// public part for a public-only pdmIn. cbOut := the size answered.
LONG UI_DocumentPropertiesNoUI(DOCUMENTPROPERTYHEADER* header);
// Formats with %! (resource string of the next 32-bit id from module), %s,
// %c, %d %u %x %X into buffer (capacity characters, always terminated);
// *needed (optional) := characters required with the terminator. The
// characters written.
INT UI_FormatErrorText(HMODULE module, LPWSTR buffer, INT capacity, INT* needed, LPCWSTR format, ...);
// Adds every paper of the database that the printer has no form for
// (user-defined papers as 210 x 297 mm forms). 1 when every missing form was
// added, 0 when an AddFormW failed (the walk goes on) or memory ran out.
BOOL UI_RegisterPaperForms(HANDLE printer, DddDatabase* db);
// full: rewrites the device settings and the slot-2 copy of the
// out-of-DEVMODE block (the model defaults when none loads); then makes sure
// of the font-substitution table. 1 done, 0 failed.
BOOL UI_ResavePrinterSettings(HANDLE printer, DddDatabase* db, BOOL full);
// "DsDriver" values "printDuplexSupported" and "printStaplingSupported"
// from the device settings; TRUE when both were written.
BOOL UI_PublishDsCapabilities(HANDLE printer, const DrvPrinterData* pd);

extern "C" {
TAVO_EXPORT DWORD DrvDeviceCapabilities(HANDLE printer, LPWSTR deviceName, WORD capability, void* output,
                                        DEVMODEW* devmode);
TAVO_EXPORT BOOL DrvQueryColorProfile(HANDLE printer, DEVMODEW* devmode, ULONG mode, void* profile, ULONG* size,
                                      ULONG* flags);
TAVO_EXPORT BOOL DrvConvertDevMode(LPWSTR printerName, DEVMODEW* in, DEVMODEW* out, LONG* size, DWORD mode);
TAVO_EXPORT BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* info);
TAVO_EXPORT BOOL DrvPrinterEvent(LPWSTR printerName, INT event, DWORD flags, LPARAM lParam);
TAVO_EXPORT BOOL DrvUpgradePrinter(DWORD level, LPBYTE info);
}
