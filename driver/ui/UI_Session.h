// The property-sheet session: the state of one open sheet (its record is the
// core's, driver/common/UI_SheetState.h), the per-window instances with their
// three settings sets, the session's creation from the printer's stored
// settings, the tab list and the property-sheet handler of both sheets.
#pragma once

#include "driver/common/UI_SheetState.h"
#include "driver/common/drv_Devmode.h"
#include "driver/ui/UI_DialogRegistry.h"
#include "driver/ui/UI_List.h"
#include "platform/compstui.h"
#include "platform/wintypes.h"

// One copy of the settings a sheet edits. Valid when both buffers exist.
struct UI_SettingsSet {
  DrvDevmode* dm;      // the full 5,456-byte record
  DrvPrinterData* pd;  // device settings, 5,312 bytes
  WORD extraSize;      // bytes of extra
  BYTE* extra;         // opaque block carried with the out-of-DEVMODE block, owned
};

// What every page and dialog window of a session keeps in DWLP_USER. It owns
// its three sets and its lists, not the state.
struct UI_SheetInstance {
  UI_SheetState* state;
  UI_SettingsSet current;    // what the controls edit
  UI_SettingsSet opened;     // as the instance was made
  UI_SettingsSet committed;  // empty until the first Apply
  HWND owner;
  UI_List* data[3];          // per-control data lists
  UI_List** runtimes;        // pair: control runtimes, option states
};

// Allocates both buffers (zero-filled, no extra block); 0 when memory runs out
// (nothing kept).
BOOL UI_SettingsSetInit(UI_SettingsSet* set);
void UI_SettingsSetFree(UI_SettingsSet* set);
// Copies the full DEVMODE, the device settings and the extra block
// (reallocated to the source's size, or none); dst must be valid. 0 on failure.
BOOL UI_SettingsSetCopy(UI_SettingsSet* dst, const UI_SettingsSet* src);
BOOL UI_SettingsSetIsValid(const UI_SettingsSet* set);

// A new instance whose current and as-opened sets copy set and whose
// committed set copies committed (optional); null when anything fails.
UI_SheetInstance* UI_InstanceCreate(HWND owner, UI_SheetState* state, const UI_SettingsSet* set,
                                    const UI_SettingsSet* committed);
// Frees the sets, the empty lists (a list still holding entries is left to
// its users) and the instance; nulls *instance. 0 for a null pointer-to-pointer.
BOOL UI_InstanceDestroy(UI_SheetInstance** instance);
// The committed set, or the as-opened one without it or with fromOpened,
// back into the current set.
BOOL UI_InstanceRestoreSet(UI_SheetInstance* instance, BOOL fromOpened);
// The current set into the committed one (made on first use).
BOOL UI_InstanceCommitSet(UI_SheetInstance* instance);

// The instance in the window's DWLP_USER, or null.
UI_SheetInstance* UI_GetInstance(HWND window);
// The buffers of the current (as-opened) set of the window's instance; 0
// when the window has no instance or an output pointer is null.
BOOL UI_GetSettings(HWND window, DrvDevmode** dm, DrvPrinterData** pd);
BOOL UI_GetOpenedSettings(HWND window, DrvDevmode** dm, DrvPrinterData** pd);
// Frees the buffers of the three sets.
void UI_InstanceSetsFree(UI_SheetInstance* instance);

// The state and the sheet's instance, from the printer's default settings
// merged with in (ignored when its size is not one the database supports),
// its device settings and its out-of-DEVMODE block; fMode is not used. Null
// (nothing kept) on failure. The state's database is closed again.
UI_SheetInstance* UI_SheetStateCreate(HANDLE printer, const DEVMODEW* in, DWORD fMode);
// Closes the state's database and frees everything the state owns, the
// state and the instance. Null does nothing.
void UI_SessionFree(UI_SheetInstance* instance);
// The PROPSHEETPAGE callback of every page: 1.
UINT CALLBACK UI_PageCallback(HWND window, UINT message, PROPSHEETPAGEW* page);

// A tab of a sheet: its dialog index and the template of the variant that
// replaces it (0: the tab's own).
struct UI_TabChoice {
  INT dialog;
  WORD variantTemplate;
};
#define UI_TABS_MAX 4
#define UI_CAP_NEW_DEVICE_TAB 0x2000000u  // capability that swaps tab 5 for tab 46

// The tabs of a sheet in order, each replaced by its variant: document
// sheet (type 2) 1, 2, 3 (template 537 for device kind 2), 13; device sheet
// (type 1) 5 (46, template 3580, with the capability) and 6. The count, 0
// for another type.
INT UI_TabsSelect(INT sheetType, INT deviceKind, const DWORD capabilities[2], UI_TabChoice out[UI_TABS_MAX]);

// The ref a tab shows: tab 3 as its variant (template 537) on a database
// of device kind 2, tab 5 as tab 46 with capability 0x2000000, otherwise
// the tab's own; null when no page unit provides it.
const UI_DialogRef* UI_TabPickVariant(INT index, const UI_SheetState* state);
// Tabs followed each by the refs its page entry lists; *count := their
// number; refs (optional) receives them. 0 when a tab is missing.
BOOL UI_TabsCollect(const UI_DialogRef* const* tabs, INT n, INT* count, const UI_DialogRef** refs);
// The flattened tab list of a sheet: each tab's ref (its variant picked),
// then the refs its page entry lists. *count := its length (0: sheet type
// or registered pages missing); refs, when given, holds *count pointers.
BOOL UI_TabsCount(INT sheetType, const UI_SheetState* state, INT* count, INT reserved);
BOOL UI_TabsBuild(INT sheetType, const UI_SheetState* state, const UI_DialogRef** refs, INT reserved);

#define UI_SHEET_ICON_ID 64082  // the sheet's icon in the resource file

// The property-sheet handler of both sheets (sheet type 2 document, 1
// device), by info->Reason: INIT creates the session and adds its pages (1,
// or -1 with nothing kept); GET_INFO_HEADER fills the header (1); DESTROY
// frees the session (1); SET_RESULT 0 (the export does the work); -1 for
// another reason or, after INIT, without an instance in UserData.
LONG UI_SheetCallback(PROPSHEETUI_INFO* info, LPARAM lParam, INT sheetType);
