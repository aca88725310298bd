// The colour density levels page (dialog 26, template 512, a page of the
// colour sheet): three levels for each of four colour channels, drawn as
// three rows of seven cells.
#pragma once

#include "driver/ui/UI_DialogRegistry.h"
#include "platform/wintypes.h"

// The level of row 0-2 in a level setting's bit mask: 1 + the position of
// the first of the row's seven bits (8 * row ... 8 * row + 6) that is set,
// 0 when none is.
INT UI_DensityLevelOf(DWORD mask, INT row);
// The level setting of a channel (391's value 0-3) and row, 0 outside.
WORD UI_DensitySetting(INT channel, INT row);
// The cell colour (COLORREF) of a channel and row, 0 outside.
DWORD UI_DensityColour(INT channel, INT row);

INT_PTR CALLBACK UI_DensityDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
struct UI_DialogDesc;
extern const UI_DialogDesc UI_DensityPageDesc;
extern const UI_DialogRef UI_DensityPageRef;
