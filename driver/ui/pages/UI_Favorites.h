// Saved settings sets of a property-sheet session: the session's record of
// the sets (in display order), their capacity, loading them from the
// per-user store and saving the current settings as a set (replacing a
// user set of the same name, in the smallest free slot, first in the list).
//
// Presets are slots 1 .. N-1 of the model's list item 36888 (N options;
// the picture of option N marks user sets); slot 1 is the default set. The
// index "Favorite\UserIndex" lists the slots in display order up to the
// first 0 and holds capacity = N + 23 entries.
#pragma once

#include "driver/common/UI_SheetState.h"
#include "driver/common/ddd_Access.h"
#include "driver/common/drv_Devmode.h"
#include "driver/ui/UI_List.h"
#include "platform/wintypes.h"

#define UI_FAV_LIST_ITEM 36888
#define UI_FAV_USER_SETS 24
#define UI_FAV_ENTRY_NAME_CHARS 36
#define UI_FAV_SAVE_NAME_CHARS 33
#define UI_FAV_SAVE_COMMENT_CHARS 256

// One stored set as the session lists it.
struct UI_FavEntry {
  WCHAR name[UI_FAV_ENTRY_NAME_CHARS];  // zero-terminated
  LPWSTR comment;                       // owned (GlobalAlloc)
  INT flag;                             // 0 preset, 1 user set
  DWORD slot;                           // 1 .. capacity
};

// One per sheet session, zero-filled at creation.
struct UI_FavoritesRecord {
  DrvDevmode* shown;                         // the set shown in the manage dialog; owned by its opener
  UI_List* entries;                          // UI_FavEntry*, list position i = index position i
  WCHAR name[UI_FAV_SAVE_NAME_CHARS];        // being saved (at most 32 characters)
  WCHAR comment[UI_FAV_SAVE_COMMENT_CHARS];  // being saved (at most 255 characters)
  INT initialSelection;                      // list position selected when the manage dialog opens
  INT modified;                              // 1 while the settings differ from the selected set
  HWND tooltip;                              // of the selector combo
  INT userIconOption;                        // N: option of item 36888 whose picture marks user sets
  INT capacity;                              // N + 23
  INT dropped, cancelled, suppress;          // selector click tracking
};

// The session's record: created (zero-filled, stored in the state) when the
// session starts; 0 without a state or memory. Free takes it from the state
// and frees every entry, the list and the record.
BOOL UI_FavoritesCreate(UI_SheetState* state);
void UI_FavoritesFree(UI_SheetState* state);
UI_FavoritesRecord* UI_GetFavorites(UI_SheetState* state);

// The preset slot that holds the settings of the last applied sheet.
#define UI_FAV_LAST_USED_SLOT 2
// At the sheet's end: when settings were applied, the paper is brought in
// line with the printer's forms and the settings (dm, pd) are stored as the
// last-used set with their margins (name, comment and flag stay); the
// session's favourites record is freed in every case.
void UI_SaveSessionOnClose(UI_SheetState* state, DrvDevmode* dm, DrvPrinterData* pd, DWORD applied);

// N from the option count of item 36888: *userIconOption = N, *capacity =
// N + 23. 0 when the item cannot be read.
BOOL UI_FavCapacity(DddDatabase* db, INT* userIconOption, INT* capacity);

// Fills the record's entries from the store (index order, stopping at the
// first 0 or at the capacity; a slot that cannot be loaded is skipped).
// Without an index the presets are made first and *selection (setting 442)
// becomes 0. 0 when neither an index nor presets could be had, or memory
// runs out; the list is then empty.
BOOL UI_FavLoadEntries(UI_FavoritesRecord* record, HANDLE printer, DddDatabase* db, DrvDevmode* current,
                       DrvPrinterData* pd, LPCWSTR printerName, BYTE* selection);
// Frees every entry and empties the list.
void UI_FavClearEntries(UI_FavoritesRecord* record);
INT UI_FavCount(const UI_FavoritesRecord* record);
UI_FavEntry* UI_FavAt(const UI_FavoritesRecord* record, INT position);
// List position of the set of that name (exact), -1 when none.
INT UI_FavFindByName(const UI_FavoritesRecord* record, LPCWSTR name);

// The smallest slot from 1 up that the index (capacity entries, read up to
// its first 0) does not hold; 0 when all up to the capacity are taken.
WORD UI_FavSmallestFreeSlot(const WORD* index, INT capacity);

enum : INT {
  UI_FAVSAVE_OK = 1,
  UI_FAVSAVE_FAILED = 0,       // a store call or memory failed; the store is as it was
  UI_FAVSAVE_PRESET_NAME = 2,  // the name is a preset's: nothing is saved
  UI_FAVSAVE_FULL = 3,         // capacity sets exist: message 482
};

// Saves settings (the dialog's copy; 442 := 0 in it) as the user set
// name/comment: a user set of that name is replaced, the set takes the
// smallest free slot and the first place of the list; its margins follow
// setting 387 (kept from the source of setting 463 for the orientation in
// 7, or deleted). The entry and its margins are written before the index,
// so a failure leaves the index and the list as they were.
INT UI_FavSaveSet(UI_FavoritesRecord* record, HANDLE printer, DddDatabase* db, DrvDevmode* settings,
                  DrvPrinterData* pd, LPCWSTR name, LPCWSTR comment);
