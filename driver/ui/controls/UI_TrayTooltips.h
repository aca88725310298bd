// Tooltips over the trays of the device tab's printer picture (control
// 1187): one tool per tray the model has, telling the paper and feed
// direction set for it, or a fixed name.
#pragma once

#include "driver/common/UI_SheetState.h"
#include "driver/ui/framework/UI_MsgContext.h"
#include "platform/windows.h"

#define UI_TRAY_ROWS 13
#define UI_TRAY_TIP_CHARS 128
#define UI_IDC_PRINTER_PICTURE 1187

struct UI_TrayTooltips {
  HWND tooltip;  // the session's tooltip window of the tabs
  DWORD mask;    // a bit per kind of tray the model lists
  WCHAR texts[UI_TRAY_ROWS][UI_TRAY_TIP_CHARS];
};

// The mask of the database's tray records; 0 when it lists none or one
// cannot be read.
BOOL UI_GetTrayMask(DddDatabase* db, DWORD* mask);
// The tray's place in the picture: the two points of the geometry item's
// dimension record offset by the picture's left and top.
BOOL UI_TrayRect(DddDatabase* db, WORD geometryItem, INT left, INT top, RECT* rect);
// TRUE when the dialog's session has a tooltip record (made now or before).
BOOL UI_TrayTooltipsCreate(HWND dialog);
// One tool per tray of the model (id = the tray value, empty text).
BOOL UI_TrayTooltipsAdd(HWND dialog);
// Rectangles and texts from the current settings; an absent tray gets an
// empty rectangle. FALSE at the first row that fails (later rows keep
// what they had).
BOOL UI_TrayTooltipsUpdate(UI_MsgContext* context, HWND dialog);
// Frees the record and clears the state's pointer.
void UI_TrayTooltipsFree(UI_SheetState* state);
