// Defaults and validation of whole settings records: building a DrvDevmode
// and a DrvPrinterData from the item defaults (descriptor, database, then the
// policy file), testing whether a DEVMODE is this driver's own, merging an
// application's DEVMODE into the working settings, keeping the public
// DEVMODE fields in step with their private counterparts, and the default
// check the user interface drives against the constraint engine.
//
// All settings go through dm_GetValue / item_SetValue, so the settings-access
// library must be loaded (dm_LoadSettingsDll).
#pragma once

#include "driver/common/item_Model.h"
#include "driver/common/item_OptionList.h"

enum : INT { ITEM_DEFAULT_FOUND = 1, ITEM_DEFAULT_NONE = 2, ITEM_DEFAULT_ERROR = -1 };

// ---- Defaults ------------------------------------------------------------------

// 1 found, 2 no default (the database has no record for it), -1 no such item
// or failure. *value holds the number, or for a text (6) or font (9) the
// address of a new block the caller frees with item_FreeDefault. *size is
// the value's byte size (texts with terminator). printerName: the
// dmDeviceName default (item 1); may be null.
INT item_GetDefaultFor(DddDatabase* db, DDMID id, LPCWSTR printerName, WORD* type, INT* size, DmValueSlot* value);
INT item_GetDefault(DddDatabase* db, DDMID id, WORD* type, INT* size, DmValueSlot* value);
// Frees what item_GetDefault handed out (texts and fonts); numbers need nothing.
void item_FreeDefault(DDMID id, DmValueSlot value, WORD type);
// The item set to its default; TRUE also when it has no default.
BOOL item_ResetToDefault(DddDatabase* db, DrvDevmode* dm, DDMID id, DrvPrinterData* pd);
// Clears the given records (dm full form, 5,456 bytes; pd 5,312) and sets
// every item of groups 0-11 that has a record to its default. TRUE when the
// last item processed was set.
BOOL item_SetAllDefaults(DddDatabase* db, DrvDevmode* dm, DrvPrinterData* pd, LPCWSTR deviceName);

// ---- Validation --------------------------------------------------------------------

// TRUE when the item's current value is valid in mode 2 (current) or 16
// (merge): database items when the database holds that value; descriptor
// items by their handler.
BOOL item_IsValueSupported(DddDatabase* db, DDMID id, DrvDevmode* dm, DrvPrinterData* pd, WORD mode);
// Items 2, 4, 5, 258, 259 valid: dmSpecVersion 0x0401, dmSize 220/212/1568,
// dmDriverExtra 1348, driver version 0x2144, this database's model name.
// The private part is read behind dmSize (where a 212-byte public part puts
// it); nothing past dmBytes (the caller's buffer size) is read, and a
// private part cut by it is not ours. A null DEVMODE is not ours.
BOOL devmode_IsOurs(DddDatabase* db, const DEVMODEW* dm, DrvPrinterData* pd, DWORD dmBytes = DRV_DEVMODE_OWN_SIZE);
// Items 2, 4, 5 and 258 without database (the DevQueryPrintEx answer).
BOOL devmode_QueryPrintCheck(const DEVMODEW* dm, DWORD dmBytes = DRV_DEVMODE_OWN_SIZE);
// Validity of public item `id` of dm in the merge mode.
BOOL devmode_CheckPublicField(DddDatabase* db, DDMID id, DrvDevmode* dm, DrvPrinterData* pd, WORD mode);

// The check the default check runs per item (item_DefaultCheckEngine: the
// constraint engine; tests put their own).
struct ItemCheckEngine {
  // Checks item `id` with its current value in resolving mode (1). Returns
  // 0 when the check ran; *changed is TRUE when it changed other settings.
  INT (*check)(void* context, DddDatabase* db, DrvDevmode* dm, DrvPrinterData* pd, DDMID id, BOOL* changed);
  void* context;
};
// cfl_CheckItemValue in resolving mode (1) on the printer.
ItemCheckEngine item_DefaultCheckEngine(HANDLE printer);
// 1 all accepted, 2 an item was changed (call again), -1 error (after the
// "Default Set Err" message for items still flagged). *lastId in/out.
INT item_CheckAllDefaults(HWND owner, DddDatabase* db, DrvDevmode* dm, DrvPrinterData* pd,
                          const ItemCheckEngine* engine, ItemCheckEntry* list, DDMID* lastId);

// ---- Merging an application's DEVMODE -----------------------------------------------

// Merges src (an application's DEVMODE, srcBytes readable bytes) into dst:
// only the public fields inside both its dmSize and srcBytes count. mode 16
// for a capability query, 2 otherwise. TRUE on success; a null src is TRUE;
// dst and pd are required.
BOOL devmode_Merge(DddDatabase* db, DrvDevmode* dst, const DEVMODEW* src, DrvPrinterData* pd, HANDLE printer,
                   WORD mode, DWORD srcBytes = DRV_DEVMODE_OWN_SIZE);
// src normalised into a zeroed full record: public part (at most 220
// bytes), private part from src + dmSize (at most 1348 bytes; at 220 for a
// dmSize of 1568), neither read past srcBytes (the rest stays zero). FALSE
// for a null src or one (or a buffer) too short to hold dmFields.
BOOL devmode_Normalize(const DEVMODEW* src, DrvDevmode* out, DWORD srcBytes = DRV_DEVMODE_OWN_SIZE);

// ---- Field synchronisation (FALSE on a failed read or write) -----------------------------

BOOL dm_SyncScaleField(DrvDevmode* dm);
BOOL dm_SyncPaperDimFields(DrvDevmode* dm);
BOOL dm_SyncColorField(DrvDevmode* dm, DrvPrinterData* pd);
BOOL dm_SyncIcmMethod(DrvDevmode* dm, DrvPrinterData* pd);
BOOL dm_SyncDefaultSource(DrvDevmode* dm, DrvPrinterData* pd);
// A booklet is folded from sheets printed on both sides, turned on the short
// edge: with layout 321 = 2 and dmDuplex simplex, dmDuplex := 3 (DM_DUPLEX
// set). Other settings are left alone.
BOOL dm_SyncBookletDuplex(DrvDevmode* dm, DrvPrinterData* pd);
// When item 457 is 0: nothing; when item a equals value: nothing; else item
// b := item a.
BOOL dm_CopyItemUnless(DrvDevmode* dm, DrvPrinterData* pd, DWORD value, DDMID a, DDMID b);
// direction 17: item 292 from dmTTOption; else dmTTOption from 292.
BOOL dm_SyncTrueTypeOption(DrvDevmode* dm, DrvPrinterData* pd, DDMID direction);
BOOL dm_UpdateNonZeroMask(DrvDevmode* dm, DrvPrinterData* pd);
// dmFormName and the paper fields agree with dmPaperSize.
BOOL dm_SyncPaperFields(DddDatabase* db, HANDLE printer, DrvDevmode* dm, DrvPrinterData* pd);

// ---- Paper matching --------------------------------------------------------------------

struct DmPaper {
  WORD code;
  WORD width;     // 0.1 mm
  WORD length;    // 0.1 mm
  LPWSTR name;    // result: owned copy (GlobalFree) or null; wanted: borrowed
};
enum : INT { FORMS_MATCH_BY_NAME = 1, FORMS_MATCH_BY_INDEX = 4 };
// A printer form matching wanted (mode 1 by name, 4 by index = code - 1).
BOOL forms_MatchUserPaper(DddDatabase* db, HANDLE printer, INT mode, const DmPaper* wanted, DmPaper* result);
// Matching by size, code and name as `fields` (DM_PAPER* / DM_FORMNAME) allow.
BOOL devmode_MatchPaper(DddDatabase* db, HANDLE printer, const DmPaper* wanted, DmPaper* result, DWORD fields);
