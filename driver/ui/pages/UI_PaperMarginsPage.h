// The paper margins page of the paper sheet (dialog 28, template 2440):
// custom margins per paper, kept for every listed paper while the page is
// open (UI_MarginWork) and stored at Apply per user for a recognised
// caller, else in the printer's margin table.
#pragma once

#include "driver/ui/UI_DialogRegistry.h"

INT_PTR CALLBACK UI_MarginsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
extern const UI_DialogDesc UI_MarginsDesc;

// The icon of side picture 1661-1664 for the orientation (1 portrait, 2
// landscape); 0 for another control or orientation.
WORD UI_MarginSideIcon(INT controlId, INT orientation);
