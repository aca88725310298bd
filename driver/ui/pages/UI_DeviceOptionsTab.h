// The device options and trays tab of the device sheet (dialog 6,
// template 503), and the small services of the tray settings it owns.
#pragma once

#include "driver/common/drv_Devmode.h"
#include "driver/ui/UI_DialogRegistry.h"
#include "platform/wintypes.h"

// Slot 0 with all outputs null: *slot := 20 (the slot count), 1. Slot 1-20:
// the slot's paper id, width and length (0.1 mm) and name from the
// printer-data block; 0 when a read fails. Other slots: 0.
BOOL UI_GetCustomPaperSlot(WORD* slot, DrvPrinterData* pd, WORD* paperId, WORD* width, WORD* length, LPCWSTR* name);
// The first three settings of a tray value's row (paper, feed direction,
// paper type), 1; 0 for a tray outside the table.
BOOL UI_GetTrayResourceIds(WORD tray, WORD* first, WORD* second, WORD* third);
// The name setting 6401-6405 of custom paper types 13-17, 1; else 0.
BOOL UI_MapOptionIconId(WORD paperType, WORD* setting);
// 1 when any id of the zero-terminated list is a device option (4097-4362,
// 6145-6189, 6401-6410); 0 otherwise and for null.
BOOL UI_IsDeviceOptionId(const WORD* ids);

INT_PTR CALLBACK UI_DevTab2DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
extern const UI_DialogRef UI_DevTab2Ref;
// Makes the tab known to the session's registry (and forgets it again).
BOOL UI_DevTab2Register();
void UI_DevTab2Unregister();
