// Control runtimes, option states and change propagation. While a dialog
// is open each control entry with bindings has a runtime: its current
// binding and, per binding, the bound option's value as last read and the
// value's position in the option's list. Every bound option has a shared,
// reference-counted option list (the session's cache) and an option state:
// the constraint result of the option (its display state) and one result
// per list entry. A change on a control goes through the constraint
// resolution (UI_ResolveConflict), then UI_OnSettingsChanged re-reads,
// re-evaluates and tells the controls (2524) and the sheet (PSM_CHANGED).
//
// window = a dialog window of a session: its instance (DWLP_USER) holds the
// runtime list (runtimes[0], key control id, subkey the window) and the
// option-state list (runtimes[1], key option id); the session state holds
// the option-list cache. Records are zero-filled global memory freed by the
// operations that unlink them. Only the sheet's thread uses them.
#pragma once

#include "driver/common/cfl_Engine.h"
#include "driver/common/item_OptionList.h"
#include "driver/ui/UI_List.h"
#include "driver/ui/UI_Session.h"
#include "driver/ui/framework/UI_MsgContext.h"

#define UI_NO_BINDING (-6)  // runtime's current index when no binding is current

// Display states of an option (other values are the kinds' to show).
enum : SHORT {
  UI_DISPLAY_NORMAL = 0,    // shown and enabled; may be current
  UI_DISPLAY_DISABLED = 1,  // shown disabled; may not be current
  UI_DISPLAY_HIDDEN = 6,    // window and label hidden and disabled
  UI_DISPLAY_DIMMED = 15,   // shown disabled, may still be current
};

// A bound option's value, exactly as dm_GetValue gives it.
struct UI_OptSlot {
  WORD option;        // DDMID
  WORD type;          // DmValueType
  INT size;           // bytes
  DmValueSlot value;  // the number, or the text's address (into the settings)
};
static_assert(sizeof(UI_OptSlot) == 16, "id, type, size, 8-byte value");

struct UI_OptionSlot {
  INT selected;     // position of the value in the option list (item kinds 1, 2); -1 none
  UI_OptSlot slot;  // the value slot proper
};
static_assert(sizeof(UI_OptionSlot) == 24, "position, then the value slot at offset 8");

struct UI_ControlRuntime {
  DWORD controlId;
  INT current;             // current binding, UI_NO_BINDING none
  UI_OptionSlot* options;  // one per binding, in binding order
  BYTE* held;              // per binding: 1 while it holds a reference of its option's list
};

struct UI_OptionState {
  DWORD option;
  INT count;               // entries of the option's list when the state was made
  cfl_Result* result;      // the option's own result: its display state
  cfl_Result** entries;    // one per list entry
};

// ---- Runtime records and slots ----
// 0 made (current UI_NO_BINDING), 2 when present, -1 on failure.
INT UI_CtlCreateRuntime(HWND window, const UI_ControlEntry* entry, UI_List* runtimes);
UI_ControlRuntime* UI_GetControlRuntime(HWND window, const UI_ControlEntry* entry);
// 0 for an entry with exactly one binding, else the runtime's current index
// (UI_NO_BINDING none); -1 without runtime or entry.
INT UI_CtlGetCurrentIndex(HWND window, const UI_ControlEntry* entry);
BOOL UI_CtlSetCurrentIndex(HWND window, const UI_ControlEntry* entry, INT n);
INT UI_CtlGetSlotItemIndex(HWND window, const UI_ControlEntry* entry, INT n);
INT UI_CtlGetCurrentItemIndex(HWND window, const UI_ControlEntry* entry);
UI_OptSlot* UI_CtlGetOptSlot(const UI_MsgContext* context, const UI_ControlEntry* entry, INT n);
UI_OptSlot* UI_CtlGetCurrentOptSlot(HWND window, const UI_ControlEntry* entry);
// 1 and each requested field (outputs may be null).
BOOL UI_OptSlotGet(UI_OptSlot* slot, WORD* option, WORD* type, INT* size, DmValueSlot** value);
WORD UI_OptSlotGetOptionId(const UI_OptSlot* slot);
WORD UI_OptSlotGetType(const UI_OptSlot* slot);
LPCWSTR UI_OptSlotGetTextRef(const UI_OptSlot* slot);  // null unless a text
// Option id of the current binding in the low 16 bits (0 when none).
DWORD UI_CtlGetCurrentBinding(HWND window, const UI_ControlEntry* entry);
void UI_ListRemoveAndFree(HWND window, DWORD controlId, UI_List* runtimes);
// The first entry of the context's dialog sharing entry's binding array
// with the given kind (an up-down control's edit field); null when none.
const UI_ControlEntry* UI_FindCoupledControl(const UI_MsgContext* context, HWND window, const UI_ControlEntry* entry,
                                       WORD kind);
// Makes current the binding of entry whose option is the current option of
// control otherControlId of the dialog; 1 when done.
BOOL UI_SelectBindingByValue(HWND window, const UI_MsgContext* context, const UI_ControlEntry* entry, INT dialogIndex,
                             INT otherControlId);
// The value range of a control: combo boxes bound to 306, 359, 385 have
// fixed ranges (another combo box: 1, outputs untouched); other kinds take
// the current option's list (item kind 2: 1..count; 4 and 6: the values of
// entries 0 and 1). 1, or 0.
BOOL UI_CtlGetRange(const UI_MsgContext* context, const UI_ControlEntry* entry, INT* minimum, INT* maximum);

// ---- Option lists and option states ----
// 0 with the cached list (one more reference) or a new one
// (item_BuildFilteredOptionList for the window's settings and unit flags,
// cached with one reference); -2 when the option has no list; -1 on failure.
INT UI_AcquireOptionList(HWND window, HMODULE resources, DddDatabase* db, WORD option, DWORD flags, void* reserved,
                         OptionList** list);
// Drops a reference; the last one destroys list and cache record. 1, or 0
// when not cached.
BOOL UI_ReleaseOptionList(HWND window, WORD option);
OptionList* UI_CtxFindOptionList(const UI_MsgContext* context, WORD option);
OptionList* UI_CtlGetOptionList(HWND window, const UI_ControlEntry* entry, INT n);
OptionList* UI_CtlGetCurrentOptionList(HWND window, const UI_ControlEntry* entry);
LPCWSTR UI_CtlGetOptionName(HWND window, const UI_ControlEntry* entry, INT n);
LPCWSTR UI_OptionListName(const OptionList* list);
// First entry whose value equals *value (typed), -1 when none.
INT UI_OptionListFindValue(OptionList* list, const void* value, WORD type);
BOOL UI_CtxGetCurrentOptionItem(const UI_MsgContext* context, WORD option, OptionEntry** entry);
BOOL UI_CtxGetOptionItemText(const UI_MsgContext* context, WORD option, LPCWSTR* text);
// 0 made, 2 when present, -1 on failure (nothing left behind).
INT UI_CreateOptionState(HWND window, WORD option, INT count);
UI_OptionState* UI_FindOptionState(HWND window, WORD option);
// Frees the state of option and unlinks it; 1 also when there was none.
BOOL UI_DestroyOptionState(WORD option, UI_List* states);
void UI_OptionStateFree(UI_OptionState* state);
cfl_Result* UI_OptionStateItemAt(UI_OptionState* state, INT n);
cfl_Result* UI_GetOptionItemState(HWND window, WORD option, INT n);
BOOL UI_GetOptionItemStateValue(HWND window, WORD option, INT n, WORD* kind, DWORD* detail);
BOOL UI_SetOptionItemState(HWND window, WORD option, INT n, WORD kind);
// The display state: the administrator policy's hide (6), dimout (1) or
// show (0) first, else the conflict kind of the option's result with its
// first field as detail. 1, or 0 without state.
BOOL UI_GetOptionDisplayState(HWND window, WORD option, SHORT* state, DWORD* detail);
BOOL UI_SetOptionDisplayState(HWND window, WORD option, SHORT state);
BOOL UI_CtlGetDisplayState(HWND window, const UI_ControlEntry* entry, SHORT* state, DWORD* detail);
BOOL UI_CtlGetDependentIds(HWND window, const UI_ControlEntry* entry, const WORD** ids, WORD* count);

// ---- Dialog-wide operations (a dialog's control table and count) ----
// Runtimes, option lists and states of every binding; on a failure all that
// was made for the dialog is freed: 0.
BOOL UI_CreateControlRuntimes(HWND window, UI_MsgContext* context, UI_SheetInstance* instance,
                              const UI_ControlEntry* controls, INT count);
BOOL UI_FreeControlRuntime(UI_MsgContext* context, const UI_ControlEntry* controls, INT count);
// Reads the bound values (ids below 0x9000) into the slots; 0 at the first failure.
BOOL UI_ReadControlValues(UI_MsgContext* context, const UI_ControlEntry* controls, INT count);
BOOL UI_ReadControlValue(UI_MsgContext* context, const UI_ControlEntry* entry);
// Current bindings (the first in state 0 or 15) and selected positions.
BOOL UI_SyncControlSelections(UI_MsgContext* context, const UI_ControlEntry* controls, INT count);
// Evaluates the states of the bindings whose flags share a bit with mask
// (1 at activation: every entry; 2 after a change: the selected entry).
BOOL UI_RefreshOptionStates(UI_MsgContext* context, const UI_ControlEntry* controls, INT count, WORD mask,
                            const WORD* changedIds);
BOOL UI_EvaluateOptionItems(HWND window, DrvDevmode* dm, DrvPrinterData* pd, const UI_ControlEntry* entry, WORD option,
                            WORD type, OptionList* list, INT binding, WORD mode, const WORD* changedIds);
// After a change: message 2524, PSM_CHANGED to the sheet for a tab, values,
// selections, states (mask 2), selections, the 2524 broadcast (LPARAM the
// ids), labels of the changed options. 0 at the first failing step.
BOOL UI_OnSettingsChanged(UI_MsgContext* context, WORD* changedIds);
// Label texts and states of the entries with labels.
BOOL UI_RefreshControls(UI_MsgContext* context, const UI_ControlEntry* controls, INT count, BOOL onlyChanged);
void UI_ShowLabelState(HWND label, const UI_ControlEntry* entry, DWORD changesAllowed, SHORT state);
// Hands a proposed value to the constraint resolution before a control
// writes it: 1 write it (*changedIds: the options changed with it, GlobalFree),
// 2 refused, enforced or re-entered while a notice is shown, 3 the value is
// the current one, -1 error. On 2 and 3 the caller restores the control.
INT UI_ResolveConflict(UI_MsgContext* context, const UI_ControlEntry* entry, UI_OptSlot* slot, const void* value,
                       WORD** changedIds);
// One option back to its default through the conflict notice: 1 (also
// without a default), 0 on error.
BOOL UI_ResetOptionToDefault(HWND window, DddDatabase* db, DrvDevmode* dm, WORD option, DrvPrinterData* pd);
// Every bound option of the dialog (entries with a window, without extra
// flag bit 1) back to its default; *ids the 0-terminated ids reset
// (GlobalFree), *count their number.
BOOL UI_ResetDialogToDefaults(UI_MsgContext* context, DrvDevmode* dm, DrvPrinterData* pd, INT* count, WORD** ids);
