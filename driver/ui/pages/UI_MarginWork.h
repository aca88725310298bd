// The working margins of the paper margins page: every listed paper's
// margins while the page is open, the margins the database gives each
// paper, and the store they go to at Apply: the user's own margins when a
// recognised program opened the sheet, else the printer's margin table.
// Margins are in 0.1 mm, four sides in the page's order 1825, 1827, 1826,
// 1828 (left, top, right, bottom: side index 0-3) for the orientation of
// the settings.
#pragma once

#include "driver/common/ddd_Access.h"
#include "driver/common/drv_Devmode.h"
#include "driver/common/pm_PaperMargins.h"
#include "platform/wintypes.h"

struct UI_PaperMargin {
  WORD paperId;
  PmMargins margins;  // page order
};

struct UI_MarginWork {
  INT resetRequested;       // Restore was pressed: the store is emptied at Apply first
  PmMargins minimum;        // every side the lower bound of 1825's range
  PmMargins maximum;        // every side the upper bound
  PmMargins defaults;       // the default margin in the orientation
  PmMargins zero;
  INT orientation;          // dmOrientation: 1 portrait, 2 landscape
  INT dbPaperCount;
  UI_PaperMargin* dbMargins;  // each paper record's own margins; owned
  INT listedCount;
  UI_PaperMargin* margins;    // the working margins of every listed paper; owned
  LPWSTR storePath;           // database key 30 element 0; owned
};

// Builds the work record for the listed papers (the option list of 1824)
// from the settings' orientation (7) and 463 (per-user margins): each
// listed paper starts with its effective margins (the user's when 463 is
// set and stored, else the printer's table, else the default). The range
// is that of 1825's binding. Null when a setting, the database or memory
// fails (nothing is left allocated).
UI_MarginWork* UI_MarginWorkCreate(HANDLE printer, DddDatabase* db, DrvDevmode* dm, DrvPrinterData* pd,
                                   const WORD* listed, INT listedCount, INT rangeMinimum, INT rangeMaximum);
void UI_MarginWorkFree(UI_MarginWork* work);

// Position of a paper among the listed (listed non-zero) or the database
// papers; -1 when absent.
INT UI_MarginFindPaper(const UI_MarginWork* work, WORD paperId, BOOL listed);

// Restore: every listed paper gets the default margins, and the store is
// emptied at Apply before they are stored.
void UI_MarginsRestore(UI_MarginWork* work);

// Apply: perUser when the caller of the sheet is recognised. A requested
// reset empties the store first; with custom margins on (387 = 1) every
// listed paper's working margins are stored and 463 := perUser. 0 done,
// 1 a store call failed (the page stays).
INT UI_MarginsStore(UI_MarginWork* work, HANDLE printer, DrvDevmode* dm, DrvPrinterData* pd, BOOL perUser);

// A typed margin (ANSI text) in 0.1 mm: an unsigned number with one
// fraction digit in millimetres, or two in inches (converted). 0 when the
// text is not such a number.
BOOL UI_MarginReadEntry(const char* text, BOOL inch, INT* tenthMm);
// The same text in the unit shown: 0.1 mm, or 0.01 inch.
BOOL UI_MarginReadShown(const char* text, BOOL inch, INT* shown);
