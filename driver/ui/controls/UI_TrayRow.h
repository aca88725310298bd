// Owner-drawn input-tray rows: the tray's name, then after an icon of its
// feed direction the paper (T1) and direction (T2) texts joined, then its
// media (T3) text, in columns fitted to the control's width.
#pragma once

#include "driver/common/item_OptionList.h"
#include "driver/ui/controls/UI_TrayColumns.h"
#include "platform/windows.h"

#define UI_ICON_TRAY_FEED_1 1011  // direction option T2 is 1
#define UI_ICON_TRAY_FEED_2 1012  // any other direction
#define UI_TRAY_NO_SETTING 273    // T1 value of a tray without paper settings
#define UI_TRAY_BRACKETED 275     // T1 value whose text shows only what its brackets hold

// Where a tray row reads its settings: the session's cached option lists
// (not owned by the caller) and the current values.
struct UI_TrayRowSource {
  void* self;
  OptionList* (*list)(void* self, WORD option);            // null when the option has none
  BOOL (*value)(void* self, WORD option, INT* value);       // 0 when it cannot be read
  BOOL (*text)(void* self, WORD option, LPWSTR buffer, INT capacity);  // a text setting; 0 on failure
  WORD rowOption;      // the option whose list the control shows
  HMODULE resources;   // icons and the shortening suffix
};

// Column 0 end, columns 0-2 end and the control's client width (9999
// without a window) for a row drawn in dc.
BOOL UI_ComputeItemColumns(const UI_TrayRowSource* source, HWND control, HDC dc, INT combo, INT* c0, INT* c012,
                           INT* W);
// Adds the entry texts of option's list to m (cut at the last '(' with cut).
// 0 when the option has no list or memory runs out.
BOOL UI_MeasureOptionTexts(const UI_TrayRowSource* source, WORD option, HDC dc, INT cut, UI_MeasuredTexts* m);
// The user-defined media text of option t3 (values 13-17 name the text
// settings 6401-6405): *found 1 with the text when it is not empty.
// 0 when a read fails.
BOOL UI_GetTrayOptionText(const UI_TrayRowSource* source, WORD t3, INT* found, LPWSTR text, INT capacity);
// The text painter of a tray row drawn at text origin (x, y): 0 when its
// row text cannot be read, 1 when only the name is drawn (no entry or no
// tray of the table), else the columns' result.
INT UI_PaintTrayItem(const UI_TrayRowSource* source, DRAWITEMSTRUCT* item, INT combo, INT x, INT y);
// Icon and texts of columns 1-3 at y. 0 when T1 cannot be read.
INT UI_DrawTrayColumns(const UI_TrayRowSource* source, const WORD ids[3], DRAWITEMSTRUCT* item, INT y, INT c0,
                       INT c012, INT W);
