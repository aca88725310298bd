// How a control's window shows its option's display state, and the item
// height of owner-drawn list and combo boxes.
#pragma once

#include "platform/windows.h"

// Display states of an option (the states the option-state evaluation gives).
#define UI_STATE_DIMMED 1    // shown disabled
#define UI_STATE_HIDDEN 6    // disabled and hidden
#define UI_STATE_READONLY 14 // an edit field is read-only; other kinds stay enabled
#define UI_STATE_VARIES 15   // disabled, except edit fields

// States 1 and 15 show the window disabled, 6 disables and hides it, any
// other shows it enabled. 1; 0 without a window.
BOOL UI_ShowControlState(HWND window, SHORT state);
// The same for an edit field: 1 shows it disabled (not read-only), 6 hides
// and disables it, any other shows and enables it, read-only exactly for 14.
BOOL UI_ShowEditState(HWND window, SHORT state);
// 15 pixels, 26 for the tall controls, scaled by the vertical dots per inch
// of the window's DC / 96.
INT UI_ListItemHeight(HWND window, BOOL tall);
