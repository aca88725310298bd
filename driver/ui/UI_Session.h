// The property-sheet session's records as far as the sheet exports use
// them; the session itself (its state, pages and handler) builds on the
// window layer.
#pragma once

#include "driver/common/drv_Devmode.h"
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

struct UI_SheetState;  // one per open sheet, shared by its instances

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

// The property-sheet handler of both sheets (sheet type 2 document, 1
// device). Until the session lands it refuses every reason: -1.
LONG UI_SheetCallback(PROPSHEETUI_INFO* info, LPARAM lParam, INT sheetType);
