// Conversion of stored settings records written by earlier versions of the
// driver into the current formats (private format 0x5135, driver version
// 0x2144), with defaults for records that are foreign, newer or cannot be
// converted, and the body of DrvConvertDevMode.
//
// Conversion never leaves a half-converted record: any failed step gives
// the defaults.
#pragma once

#include "driver/common/ddd_Access.h"
#include "driver/common/drv_Devmode.h"
#include "platform/winspool_data.h"

#define CDM_CONVERT 1
#define CDM_DRIVER_DEFAULT 4

enum : INT { DEVMODE_CONVERTED = 0, DEVMODE_COPIED = 1, DEVMODE_DEFAULTS = 2, DEVMODE_FAILED = -1 };

// Identity of a stored DEVMODE: public sizes, the private and driver
// versions (items 257, 258) and the model name (32 characters at dmSize + 4).
struct DevmodeIdentity {
  WORD dmSize, dmSpecVersion, dmDriverExtra;
  WORD privateVersion, driverVersion;
  WCHAR model[33];
};
// FALSE for a null record, dmSize outside 188..220, dmDriverExtra below 69,
// or an identity that lies past dmBytes (the caller's buffer size).
BOOL devmode_ReadIdentity(const DEVMODEW* dm, DevmodeIdentity* out, DWORD dmBytes = DRV_DEVMODE_OWN_SIZE);

// DrvConvertDevMode: 1 converted, 2 copied, 3 defaults; -1 *size too small
// (set to 1568, ERROR_INSUFFICIENT_BUFFER); -2 failure (a null size:
// ERROR_INVALID_PARAMETER). src holds srcBytes readable bytes, dst *size.
INT devmode_Convert(LPCWSTR printerName, const DEVMODEW* src, DEVMODEW* dst, INT* size, DWORD mode,
                    DWORD srcBytes = DRV_DEVMODE_OWN_SIZE);
// The printer's PRINTER_INFO_2W (GlobalFree) with its DEVMODE converted
// into dst and pDevMode pointing at dst; null when nothing was converted.
PRINTER_INFO_2W* devmode_ReadPrinterDefault(HANDLE printer, DddDatabase* db, DEVMODEW* dst, INT* size,
                                            INT* converted);
// dst receives the 1,568-byte short form. DEVMODE_* results. A record of a
// layout before private format 0x5003 is converted stepwise; its extension
// is then stored in the printer's printer data (slot 2, which needs the
// administering right), and a failure there gives the defaults. A record
// whose dmSize + dmDriverExtra reach past srcBytes is cut: the defaults.
INT devmode_Upgrade(const DEVMODEW* src, DEVMODEW* dst, LPCWSTR printerName, DddDatabase* db,
                    DWORD srcBytes = DRV_DEVMODE_OWN_SIZE);
// The same for a DrvPrinterData block (src holds its size item 8202 bytes,
// at most 5,312 are read).
INT prndata_Upgrade(const DrvPrinterData* src, DrvPrinterData* dst, DddDatabase* db);
