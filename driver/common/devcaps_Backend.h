// The device-capabilities back end of DrvDeviceCapabilities: a table keyed
// by the DC_ index picks a handler that answers from the database, the
// settings record or a built-in value.
//
// Every handler answers a 32-bit value, DEVCAPS_FAIL (0xFFFFFFFF) for failure
// or no support. List handlers with a null output only count. Output buffers
// are the caller's and must hold the count the same call answers without an
// output.
#pragma once

#include "driver/common/ddd_Access.h"
#include "driver/common/drv_Devmode.h"
#include "platform/wingdi_devcaps.h"
#include "settings/access/dma_FieldTable.h"

#define DEVCAPS_FAIL 0xFFFFFFFFu

// Availability flags.
enum : DWORD {
  DEVCAPS_HAVE_DB = 1,        // a database is open
  DEVCAPS_HAVE_SETTINGS = 2,  // the settings record was built
  DEVCAPS_HAVE_PRNDATA = 4,   // the printer-data block was loaded
};

#define DEVCAPS_PAPER_NAME_CHARS 64
#define DEVCAPS_BIN_NAME_CHARS 24

using DevcapsHandler = DWORD (*)(HANDLE printer, WORD index, void* output, DWORD flags, DrvDevmode* dm,
                                 DrvPrinterData* pd, DddDatabase* db);

struct DevCapsEntry {
  WORD index;              // DC_ index
  DevcapsHandler handler;  // null ends the table
};
// 25 entries and the end mark.
extern const DevCapsEntry devcaps_Table[26];

struct DevcapsPaper {
  WORD code;                                // paper code (or form number)
  WCHAR name[DEVCAPS_PAPER_NAME_CHARS];     // terminated
  INT width;                                // 0.1 mm
  INT length;                               // 0.1 mm
};

struct DevcapsBin {
  WORD code;
  WCHAR name[DEVCAPS_BIN_NAME_CHARS];  // at most 23 characters, terminated
};

struct DevcapsSourceOption {
  LPWSTR name;  // owned copy
  WORD code;
  WORD flags;   // 1: the code is also an input-tray (265) option
};

// Whether a bin code may be chosen as a value of `id` (13 or 265) in `mode`
// (2, or 3 for a code that also is a tray option): TRUE when listed. The
// default asks the constraint engine; tests and hosts may replace it.
using DevcapsBinCheck = BOOL (*)(HANDLE printer, DddDatabase* db, DrvDevmode* dm, DrvPrinterData* pd, DDMID id,
                                 WORD code, INT mode, BOOL* listed);
void devcaps_SetBinCheck(DevcapsBinCheck check);
// The default: cfl_CheckItemValue with a fresh result; listed when the check
// ran and the conflict kind is neither 1 nor 6. FALSE when the check fails.
BOOL devcaps_DefaultBinCheck(HANDLE printer, DddDatabase* db, DrvDevmode* dm, DrvPrinterData* pd, DDMID id,
                             WORD code, INT mode, BOOL* listed);

// First table entry with the index; DEVCAPS_FAIL when none.
DWORD devcaps_Dispatch(HANDLE printer, WORD index, void* output, DWORD flags, DrvDevmode* dm, DrvPrinterData* pd,
                       DddDatabase* db);
// Papers of item 8 (count; entries filled when given). 0 on a failed read.
DWORD devcaps_ListPapers(HANDLE printer, DrvDevmode* dm, DrvPrinterData* pd, DddDatabase* db,
                         DevcapsPaper* entries);
// Smallest (or largest) width and length over papers with a size, packed
// length << 16 | width; DEVCAPS_FAIL when none has a size.
DWORD devcaps_PaperExtent(const DevcapsPaper* papers, DWORD count, BOOL smallest);
// Options of item 14: x in the low, y in the high 16 bits of each value.
DWORD devcaps_ListResolutions(DddDatabase* db, DWORD* pairs);
// Bin list (GlobalFree *entries). FALSE on failure.
BOOL devcaps_ListBins(HANDLE printer, DddDatabase* db, DrvDevmode* dm, DrvPrinterData* pd, DWORD* count,
                      DevcapsBin** entries);
// Options of item 13 or 265 (devcaps_FreeList).
BOOL devcaps_ReadSourceOptions(DddDatabase* db, DDMID id, DWORD* count, DevcapsSourceOption** list);
void devcaps_FreeList(DWORD count, DevcapsSourceOption* list);
// 16-bit value of a setting; 0 when it cannot be read.
WORD devcaps_GetWord(DrvDevmode* dm, DrvPrinterData* pd, DDMID id);
