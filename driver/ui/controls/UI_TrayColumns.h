// The column layout of an owner-drawn tray row: four columns (row text,
// T1 text after its icon, T2 text, T3 text), each with a wide, a medium and
// a narrow candidate width, fitted to the control's width.
#pragma once

#include "platform/wintypes.h"

#define UI_TRAY_COLUMNS 4
#define UI_TRAY_CANDIDATES 3

// Widths of the entry texts of one option, or of a range of options.
struct UI_MeasuredTexts {
  INT narrowest;  // 9999 when nothing was measured
  INT widest;
  INT sum;
  INT count;
};
void UI_MeasuredTextsInit(UI_MeasuredTexts* m);
void UI_MeasuredTextsAdd(UI_MeasuredTexts* m, INT width);

// The candidates of the four columns from their measured texts, for a
// control W pixels wide at dpiX horizontal dots per inch; combo non-zero
// for a combo box (whose columns 0 and 3 get room for the drop-down).
// table[column][candidate].
void UI_TrayColumnCandidates(INT W, INT dpiX, INT combo, const UI_MeasuredTexts texts[UI_TRAY_COLUMNS],
                             INT table[UI_TRAY_COLUMNS][UI_TRAY_CANDIDATES]);

// The widths of `columns` columns from `candidates` candidates each
// (table row-major: column c, candidate k at table[c * candidates + k]):
// the first candidate whose total is at most W, stretched to W when it is
// the first, else interpolated toward the candidate before it; when none
// fits, the last candidates scaled by W / total of the one before. 0 for
// a bad argument.
BOOL UI_DistributeColumns(INT W, const INT* table, INT columns, INT candidates, INT* widths);
