// Icons in front of the entries of some owner-drawn lists (pages per
// sheet, duplex binding, colour mode and others), drawn for the page
// orientation of the current settings, and the controls whose entries are
// taller to hold them.
#pragma once

#include "driver/common/drv_Devmode.h"
#include "platform/wintypes.h"
#include "settings/access/dma_FieldTable.h"

// An icon callback: (control id, option entry whose first 16-bit field is
// the option value, settings, device settings) -> the icon's resource id,
// 0 for none. Every callback answers 0 when an argument is missing.
using UI_IconCallback = DWORD (*)(INT controlId, const void* optionEntry, DrvDevmode* dm, DrvPrinterData* pd);

DWORD UI_IconDuplex(INT controlId, const void* optionEntry, DrvDevmode* dm, DrvPrinterData* pd);         // 1012
DWORD UI_IconPagesPerSheet(INT controlId, const void* optionEntry, DrvDevmode* dm, DrvPrinterData* pd);  // 1351
DWORD UI_Icon264(INT controlId, const void* optionEntry, DrvDevmode* dm, DrvPrinterData* pd);            // 1007
DWORD UI_IconColorMode(INT controlId, const void* optionEntry, DrvDevmode* dm, DrvPrinterData* pd);      // 1615, 1079
DWORD UI_IconPosterSize(INT controlId, const void* optionEntry, DrvDevmode* dm, DrvPrinterData* pd);     // 1476
DWORD UI_Icon291(INT controlId, const void* optionEntry, DrvDevmode* dm, DrvPrinterData* pd);            // 1225

// 1 for the ten controls whose owner-drawn entries are 26 pixels high at
// 96 dots per inch (others 15): 1012, 1351, 1007, 1615, 1476, 1018, 1019,
// 1020, 1079, 1225.
INT UI_IsTallItemControl(INT controlId);

// One setting as a 32-bit value; 0 when an argument is missing or the read
// fails.
INT UI_IconReadSetting(DrvDevmode* dm, DrvPrinterData* pd, DDMID id, INT* value);

// The icon column of the duplex icons: the orientation of the sheet the
// pages are printed on (settings 321, 7 and 295): the orientation for a
// booklet (321 = 2) and for 1, 4 and 16 pages per sheet, else the other
// one (1 becomes 2, anything else 1); 0 when a setting cannot be read.
INT UI_IconDuplexOrientation(DrvDevmode* dm, DrvPrinterData* pd);
