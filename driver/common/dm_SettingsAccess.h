// Typed access to every driver setting, for the core library, the graphics
// driver and the user interface: the binding of the settings-access library
// (tavojdm, loaded once per process and reached through its two exports),
// typed getters and setters, the rule for whether an item takes effect under
// the current colour settings, old-identifier translation and a whole-record
// comparison.
//
// The binding state (load count, module, two cached exports) is
// process-wide and unsynchronised: load and unload happen in the attach path
// of the user interface and in DrvEnablePDEV / DrvDisablePDEV.
#pragma once

#include "driver/common/drv_Devmode.h"
#include "platform/wintypes.h"
#include "settings/access/dma_FieldTable.h"

// String resource of a driver library naming the settings-access library.
#define DM_RES_SETTINGS_DLL 32766
// Used when the library carries no such string.
#define DM_SETTINGS_DLL_NAME u"tavojdm.dll"

// The one identifier answered without the library (a WORD 4).
#define DM_ID_LOCAL_CONSTANT 0x9030

// Statuses (dma_GetValue / dma_SetValue codes).
#define DM_ST_OK 0
#define DM_ST_FAILED 16

// Counts a load. Loads the library when none is held: from the directory of
// `module` with the name in its string resource 32766 (exported
// "TavoResLoadStringW" of the module), else DM_SETTINGS_DLL_NAME. TRUE when
// the library is held afterwards. Every call counts, also a failed one, so
// each pairs with one dm_UnloadSettingsDll.
BOOL dm_LoadSettingsDll(HMODULE module);
// Drops a count; the last one frees the library and the cached exports.
void dm_UnloadSettingsDll();

// Reads a setting through the library (status codes of dma_GetValue). For a
// text or font *value holds its address inside dm or pd. Without the library
// or export: 16. A text or font whose reported place lies outside its record
// gives 16 with *type 1.
WORD dm_GetValue(DDMID id, DrvDevmode* dm, DrvPrinterData* pd, WORD* type, INT* size, DmValueSlot* value);
// Writes a setting through the library (codes of dma_SetValue); 16 without it.
WORD dm_SetValue(DDMID id, DrvDevmode* dm, DrvPrinterData* pd, WORD type, INT size, const void* value);

// TRUE when dm_SetValue returned 0. size -1: from the type and value
// (texts: characters * 2 + 2, fonts 92). A null value gives FALSE.
BOOL item_SetValue(DDMID id, DrvDevmode* dm, DrvPrinterData* pd, INT size, WORD type, const void* value);

// The value slot, or 0 (null dm, failed read, other type, or a size other
// than 4 for types 1, 4, 5, 2 for 2, 3, 1 for 8; type 6 takes any size and
// gives the text's address).
DmValueSlot dm_GetTypedValue(DrvDevmode* dm, DrvPrinterData* pd, DDMID id, WORD expectedType);
// Writes the argument after `type`: 2 bytes for 2, 3; 1 for 8; 4 for 1, 4,
// 5, 10; types 6 and 9 take a text / LOGFONTW pointer (the type is a full
// word: va_start after a promoted parameter is undefined). -1 for a null dm,
// else 0 (the write's own status is not reported).
INT dm_SetTypedValue(DrvDevmode* dm, DrvPrinterData* pd, DDMID id, UINT type, ...);

// Items that count only when a stamp name (297) is set: 297-320, 1286-1288.
BOOL item_IsStampItem(DDMID id);

// 1 the item takes effect, 2 it does not (colour settings), 3 a needed item
// could not be read.
WORD dm_ItemApplies(DDMID id, DrvDevmode* dm, DrvPrinterData* pd);
// Reads like dm_GetValue, then replaces the value by its effective value.
// 0, or 3 on failure.
WORD dm_GetEffectiveValueEx(DDMID id, DrvDevmode* dm, DrvPrinterData* pd, WORD* type, INT* size,
                            DmValueSlot* value);
// The effective value as 32 bits; -1 on failure.
LONG dm_GetEffectiveValue(DrvDevmode* dm, DrvPrinterData* pd, DDMID id);

// TRUE when a and b hold the same settings (identity, bookkeeping, font and,
// without a stamp name on either side, stamp items ignored).
BOOL dm_SettingsEqual(DrvDevmode* a, DrvDevmode* b, DrvPrinterData* pd);

// Old private-format item number -> current DDMID, for private format
// `version`. TRUE when translated.
BOOL devmode_TranslateOldId(WORD oldId, WORD* newId, WORD version);
// Current DDMID -> the first old item number that maps to it.
BOOL devmode_FindOldId(DDMID id, WORD* oldId);
