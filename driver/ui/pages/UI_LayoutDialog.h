// The layout dialog (dialog 16, template 529): normal, poster or booklet
// layout (321) with the poster grid and the booklet settings, the preview
// and its position icons, and the unit of its one measurement.
#pragma once

#include "driver/ui/UI_DialogRegistry.h"

#define UI_IDS_LAYOUT_POSTER 438
#define UI_IDS_LAYOUT_BOOKLET 439
#define UI_IDS_LAYOUT_SHEETS 1814

INT_PTR CALLBACK UI_LayoutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
extern const UI_DialogDesc UI_LayoutDesc;

// The layout value of setting 321 as the dialog shows it: 1 poster, 2
// booklet, 0 anything else.
INT UI_LayoutKind(INT layout);
