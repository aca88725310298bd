// The edge and shift page of the paper sheet (dialog 29, template 2770):
// the edge choice (382) with two pictures that follow it and setting 437,
// and the image shift (460, 461) shown only while the shift switch (459)
// is on.
#pragma once

#include "driver/ui/UI_DialogRegistry.h"

INT_PTR CALLBACK UI_EdgeShiftDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
extern const UI_DialogDesc UI_EdgeShiftDesc;

// The icon of edge picture 1645 or 1646 for the edge value (382) and the
// picture variant (437). 0 with *icon; 1 for a value outside 0-4 or past
// the option list's `entries`, or another control.
INT UI_EdgeIconId(INT controlId, INT edge, INT variant, INT entries, WORD* icon);
