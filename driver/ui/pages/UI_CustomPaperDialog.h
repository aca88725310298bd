// The custom paper sizes dialog (dialog 24, template 514): the 20
// user-defined paper sizes of the printer, each also a spooler form named
// by the slot's default name. The list lives while the dialog is open;
// nothing reaches the forms or the settings before OK.
#pragma once

#include <cstddef>

#include "driver/common/ddd_Access.h"
#include "driver/common/drv_Devmode.h"
#include "platform/wintypes.h"

constexpr WORD UI_CUSTOM_PAPER_SLOTS = 20;

// One slot; the fields after `next` are used in the head node only.
struct UI_CustomPaperEntry {
  WCHAR formName[33];      // the slot's default name (66-byte buffer)
  WORD paperId;            // the slot's paper-size record of the database
  WORD width;              // 0.1 mm
  WORD length;             // 0.1 mm
  WCHAR name[33];          // display name (setting 5929 + slot); empty: none
  INT minWidth, minLength, maxWidth, maxLength;  // 0.1 mm
  UI_CustomPaperEntry* next;                     // null after slot 20
  WORD lastWidthSpin, lastLengthSpin;            // last positions of up-downs 1029, 1030
  WORD warningShown;       // the next kill-focus check of the field stays silent once
  WORD unit;               // 0 mm, 1 inch
  INT maySizes;            // HKLM may be written: sizes can change
};

// The allowed range of every slot, 0.1 mm.
struct UI_CustomPaperRange {
  INT minWidth, minLength, maxWidth, maxLength;
};

// Value in 0.1 mm (unit 0) or 0.01 inch (unit 1) of a size text: digits,
// optionally one "." and one fraction digit (mm) or one or two (inch); an
// empty integer part counts as 0. -1 for anything else.
LONG UI_CustomPaperParseSize(LPCWSTR text, WORD unit);
// "210.0" for 2100 in millimetres, "8.50" for 850 in inches. FALSE when
// out (capacity characters) is too small.
BOOL UI_CustomPaperFormatSize(LONG value, WORD unit, LPWSTR out, DWORD capacity);

// The 20 slots: paper ids (paperIds may be null: 0), the range, default
// names, sizes from the spooler forms of those names (2100 x 2970 when a
// form is missing) and names from the printer-data block. unit is the
// sheet's measurement unit; maySizes the HKLM write test. Null when memory
// lacks or a name setting cannot be read.
UI_CustomPaperEntry* UI_CustomPaperLoad(HANDLE printer, DrvPrinterData* pd, const WORD* paperIds,
                                        const UI_CustomPaperRange* range, WORD unit, BOOL maySizes);
void UI_CustomPaperFree(UI_CustomPaperEntry* head);
// Slot i (0-19) of the list, or null.
UI_CustomPaperEntry* UI_CustomPaperAt(UI_CustomPaperEntry* head, WORD slot);

// Checks a typed width (side 0) or length (side 1) for a slot in the head's
// unit and stores it: 0 stored; -1 not a size or outside the range; -3 a
// width above a valid length; -2 a length below a valid width.
INT UI_CustomPaperValidate(UI_CustomPaperEntry* head, UI_CustomPaperEntry* slot, INT side, LPCWSTR text);

// Writes every slot as a user form of the printer (size x 100, 0.001 mm;
// added when missing), then the widths and lengths into the sheet's
// settings `current` and into the printer's stored block. The stored block
// is written back only when `mayStore` (the sheet allows changes). Nothing
// happens when the sizes may not be written. FALSE on the first failure.
BOOL UI_CustomPaperWriteSizes(LPCWSTR printerName, UI_CustomPaperEntry* head, DrvPrinterData* current,
                              DddDatabase* db, BOOL mayStore);
// The names (at most 14 characters, 30 bytes) into 5929 + slot the same way.
BOOL UI_CustomPaperWriteNames(LPCWSTR printerName, UI_CustomPaperEntry* head, DrvPrinterData* current,
                              DddDatabase* db, BOOL mayStore);
