// The built-in drawing of an owner-drawn list or combo box row: colours
// by the row's state, its state, check or colour mark from the row's item
// data, an optional icon column, and the text (or a painter that draws the
// text part itself).
#pragma once

#include "platform/windows.h"

// List information flags (UI_ListInfo, shared with the list kinds).
#define UI_LIST_DBLCLK_STEPS 0x001
#define UI_LIST_CHECK_ICONS 0x002
#define UI_LIST_STATE_ICONS 0x004
#define UI_LIST_EDIT_PART 0x008
#define UI_LIST_FILL_CALLBACK 0x010
#define UI_LIST_DRAW_CALLBACK 0x020
#define UI_LIST_NO_REFILL 0x040
#define UI_LIST_COLOUR_ROWS 0x100
#define UI_LIST_ICON_COLUMN 0x200

// Icons of the rows (resource file).
#define UI_ICON_CONFLICT 859   // conflict kinds 2 and 10-13
#define UI_ICON_WARNING 384    // conflict kinds 3 and 5
#define UI_ICON_UNCHECKED 252
#define UI_ICON_CHECKED 253

// Draws the text part of a row from (x, y); its result is the row's.
using UI_RowPainter = INT (*)(void* painter, DRAWITEMSTRUCT* item, INT x, INT y);

struct UI_ListRowStyle {
  WORD flags;          // UI_LIST_* of the control
  INT combo;           // 1 combo box, 0 list box
  HMODULE resources;   // module of the icon column's icons
  INT iconId;          // the icon column's icon of this row (0 none)
};

// Draws row item->itemID for ODA_DRAWENTIRE and ODA_SELECT (1); other
// actions and item id -1 draw nothing (0). The item data is the row's mark:
// an HICON with state or check icons, a COLORREF with colour rows. With a
// painter the painter draws the text and its result is returned.
INT UI_DrawListRow(const UI_ListRowStyle* style, DRAWITEMSTRUCT* item, UI_RowPainter painter, void* context);
