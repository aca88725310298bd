// The summary tree of a saved set in the manage dialog (tree control
// 1759): the settings grouped as on the tabs, one line per setting as
// name, " : ", value, with "*" before every value that differs from the
// database's default and every group that holds one expanded.
#pragma once

#include "driver/common/ddd_Access.h"
#include "driver/common/drv_Devmode.h"
#include "platform/wintypes.h"
#include "platform/winuser.h"

// A row of the tree tables: label 0 takes the setting's database name;
// a row with setting 0 is a heading; label -3 ends a table.
struct UI_FavTreeRow {
  INT label;
  WORD setting;
  const UI_FavTreeRow* children;
};

// What the tree is built for: the set, its device settings, the database
// and the session's device kind and capability mode.
struct UI_FavTreeInput {
  DddDatabase* db;
  DrvDevmode* set;
  DrvPrinterData* pd;
  INT deviceKind;      // 2 shows the colour rows of device kind 2
  INT capabilityMode;  // 0, 1 or 2: the rows of group 36874
};

// Empties the tree and adds the rows of the root table. 1, or 0 when the
// tree is missing or a read failed (the rows so far stay).
BOOL UI_FavTreeBuild(HWND tree, const UI_FavTreeInput* input);

// One line of a name: a name beginning with "!" is not shown (0); every
// LF is removed.
BOOL UI_FavTreeItemName(LPCWSTR name, LPWSTR out, INT capacity);
// The values of settings 1834-1853 from the first non-zero one up to the
// next zero, joined by ",".
void UI_FavTreeNumberList(const INT values[20], LPWSTR out, INT capacity);
// One "*" per character.
void UI_FavTreeMasked(LPCWSTR text, LPWSTR out, INT capacity);
