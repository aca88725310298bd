// Document tab 4, the detailed settings (dialog 13, template 504): a few
// direct controls, the list of 31 further settings whose selected one is
// edited in the value combo below it, the dmScale field that setting 1324
// enables, and the button to the driver information dialog.
#pragma once

#include "driver/ui/UI_DialogRegistry.h"

#define UI_IDS_TAB4_UNSETTABLE 392
#define UI_IDS_RANGE_MESSAGE 700

INT_PTR CALLBACK UI_Tab4DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
extern const UI_DialogRef UI_DocTab4Ref;
BOOL UI_DocTab4Register();
void UI_DocTab4Unregister();

// The display state of dmScale for the setting selected in the list: 6
// hidden unless it is 1324, then 1 (shown disabled) when 1324 is off or
// changes are not allowed, else 0.
SHORT UI_Tab4ScaleState(WORD selected, INT value1324, BOOL changesAllowed);
