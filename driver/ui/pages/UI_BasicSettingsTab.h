// Document tab 1, the basic settings (dialog 1, template 520): copies,
// paper and output sizes with scaling, orientation, pages per sheet and
// their order, duplex, colour mode, job type, the saved-settings selector,
// the preview and the buttons to the layout dialog, the saved-settings
// dialogs, the paper sheet and the job detail dialogs.
#pragma once

#include "driver/ui/framework/UI_MsgContext.h"

#include "driver/ui/UI_DialogRegistry.h"

INT_PTR CALLBACK UI_Tab1DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Slot handlers of document tabs 1 and 2 over the printer picture: the
// page's start adds a tooltip per tray of the model, each activation
// brings their places and texts up to date.
INT_PTR UI_TrayTipsInitSlot(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT dialogIndex,
                            UI_SlotCall* call);
INT_PTR UI_TrayTipsActivateSlot(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT dialogIndex,
                                UI_SlotCall* call);
extern const UI_DialogRef UI_DocTab1Ref;

// Decimal digits of the largest number of copies: the copies field's text
// limit (999 gives 3, 9 gives 1, 0 and less give 1).
INT UI_CopiesDigits(INT maximum);
