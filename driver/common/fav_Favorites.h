// Favourites: saved settings sets of one user of one printer under the
// per-user printer key, "Favorite\UserSel%02d" (DEVMODE, Name, Comment,
// Flag; Flag 0 = a preset made from the model's database), the slot index
// "Favorite\UserIndex", and the creation of the model's presets (list item
// 36888). Results 1 / 0.
//
// A favourite is written all or nothing: when one of its values cannot be
// stored the values it held before are put back. A load hands out nothing
// on failure.
#pragma once

#include "driver/common/ddd_Access.h"
#include "driver/common/drv_Devmode.h"

#define FAV_PRESET_ITEM 36888

// Each given part is written (DEVMODE, Name, Comment, Flag). When DDMID 345
// reads 1, dmColor of *dm is set to 1 (monochrome) first.
BOOL fav_SaveEntry(HANDLE printer, WORD slot, DrvDevmode* dm, LPCWSTR name, LPCWSTR comment, const DWORD* flag);
// current / pd: the settings in use (their model string decides whether
// the favourite belongs to this model). A preset of another model rebuilds
// every preset and hands out the rebuilt one; a user favourite of another
// model fails. Capacities in characters.
BOOL fav_LoadEntry(HANDLE printer, DrvDevmode* current, DrvPrinterData* pd, WORD slot, DrvDevmode* out,
                   LPWSTR name, DWORD nameCapacity, LPWSTR comment, DWORD commentCapacity, DWORD* flag,
                   WORD indexCapacity);
// count u16 entries; a null array saves nothing (1).
BOOL fav_SaveIndex(HANDLE printer, const WORD* index, WORD count);
BOOL fav_LoadIndex(HANDLE printer, WORD* buffer, WORD capacity);
// The presets of item 36888 into slots 1 .. c-1, the index ended by 0 and
// written with capacity entries; *changed := 0.
BOOL fav_CreatePresets(HANDLE printer, DddDatabase* db, LPCWSTR deviceName, WORD* index, BYTE* changed,
                       WORD indexCapacity);
