// The picture controls: static controls of the dialog templates that a
// control handler of kind 0 subclasses when the dialog is made, and that
// then paint themselves from layer arrays chosen by the current settings
// (the settings preview, fixed pictures, the colour-mode and colour-balance
// pictures) over a background snapshot of the dialog.
#pragma once

#include "driver/common/drv_Devmode.h"
#include "driver/ui/framework/UI_MsgContext.h"
#include "driver/ui/pages/UI_PictureLayer.h"

// The control handler of the picture controls' entries (UI_ControlHandler).
// Subclasses the picture controls at WM_INITDIALOG, keeps the colour-balance
// bitmap while its page is active, renews pictures and position icons at
// activation, palette changes and every change of settings (2524). 0.
INT UI_PictureControlHandler(UI_MsgContext* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const UI_ControlEntry* entry, const void* handlerData);

// The replacement window procedure of the subclassed controls: WM_PAINT and
// WM_ERASEBKGND; everything else goes to the class procedure.
LRESULT CALLBACK UI_PictureWndProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);

// Registers a snapshot of what the control shows now (the dialog's
// background) unless it has one or the system predates Windows XP. 0, or 6
// when the snapshot cannot be made.
WORD UI_SnapshotPictureBackground(HWND control, INT requested, INT stale);
// Repaints the control: through the dialog (erasing, so the next erase
// takes a fresh snapshot) when its record asks for it, else its client area
// without erasing. 0, or 6 for a missing dialog or control.
WORD UI_InvalidatePicture(HWND dialog, INT controlId);

// The one layer of a fixed picture at (0, 0): the bitmap named by the first
// 32-bit value of the handler data of the control's entry in the dialog's
// control table. Status 0, 1 (no entry or data), 5 or 6.
WORD UI_LoadControlBitmap(HMODULE module, HWND dialog, INT controlId, UI_PictureLayer** out, HPALETTE* palette);

// The settings preview of a dialog: the state read as the dialog shows the
// settings, its layers loaded from module. Status of the picture operations.
WORD UI_BuildPreviewLayers(HMODULE module, HMODULE module2, HWND dialog, INT controlId, DrvDevmode* dm,
                           UI_PictureLayer** out, HPALETTE* palette);

// The colour-mode picture (control 1285): one bitmap chosen by settings
// 270, 271, 390 and 293. 3 when a setting cannot be read, 6 for values
// without a bitmap.
WORD UI_LoadColorModePicture(HMODULE module, HWND control, INT controlId, DrvDevmode* dm, DrvPrinterData* pd,
                             UI_PictureLayer** out, HPALETTE* palette);
// The bitmap id of the colour-mode picture for the four settings; 0 for
// none.
DWORD UI_ColorModeBitmap(INT colourMode, INT mode271, INT mode390, INT mode293);

// The colour-balance picture (control 1282): bitmap 373 kept while its page
// is active, its colour table recoloured by the balance settings.
WORD UI_LoadBalanceBitmap(HMODULE module, HWND dialog);
void UI_FreeBalanceBitmap(HWND dialog);
WORD UI_BuildBalancePicture(HMODULE module, HWND control, HWND dialog, DrvDevmode* dm, DrvPrinterData* pd,
                            UI_PictureLayer** out, HPALETTE* palette);

// Position icons (controls 1199, 1205, 1508, 1531): the icon id for the
// settings, 0 when the value has no icon.
DWORD UI_OptionIconId(INT controlId, INT position267, INT option437, INT option1291, INT option322);
// Sets that icon on the control. 0; 1 no icon for the value; 3 a setting
// cannot be read; 5 the icon is missing.
WORD UI_UpdateOptionIcon(HMODULE module, HWND dialog, DrvDevmode* dm, DrvPrinterData* pd, INT controlId);
