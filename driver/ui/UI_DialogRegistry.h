// The dialog registry and the control tables: every tab, secondary page and
// modal dialog of the library is data. A dialog has an index (0-48), a kind,
// a resource template and a static descriptor whose control table binds each
// control to settings items (DDMIDs) and names the control kind whose default
// handler does the ordinary work. The session keeps a table of descriptors
// by index; the pages provide the descriptors, page entries and dialog
// procedures and register them here (UI_RegisterDialog).
//
// Lookups answer null, -1 or 0 for null arguments, an index outside 0-48 or
// a missing descriptor; callers take that as the absence of the dialog.
#pragma once

#include <cstddef>

#include "driver/common/UI_SheetState.h"
#include "driver/ui/UI_List.h"
#include "platform/prsht.h"
#include "platform/wintypes.h"
#include "platform/winuser.h"

// ---- Dialog indexes and kinds ---------------------------------------------------
#define UI_DIALOG_SLOTS 49    // indexes 0-48
#define UI_DIALOG_OUTSIDE (-4)  // a window that is not in the dialog table
#define UI_NONE (-3)          // "none" in the static tables (ids, labels, titles)

// The tabs of the two sheets, by dialog index.
enum : INT {
  UI_DLG_DOC_TAB1 = 1,    // document sheet (template 520)
  UI_DLG_DOC_TAB2 = 2,    // (521)
  UI_DLG_DOC_TAB3 = 3,    // (505; 537 on a database of device kind 2)
  UI_DLG_DOC_TAB13 = 13,  // (504)
  UI_DLG_DEV_TAB5 = 5,    // device sheet (501)
  UI_DLG_DEV_TAB6 = 6,    // (503)
  UI_DLG_DEV_TAB46 = 46,  // replaces tab 5 with capability 0x2000000 (3580)
};
#define UI_TEMPLATE_TAB3_VARIANT 537  // tab 3 on a database of device kind 2
#define UI_TEMPLATE_TAB46 3580

// UI_DlgKind: the slot table a dialog procedure dispatches with.
enum : INT {
  UI_DLGKIND_TAB = 1,        // tab of the driver's property sheet
  UI_DLGKIND_SHEET_PAGE = 3, // page of a secondary property sheet
  UI_DLGKIND_MODAL = 4,      // modal dialog
};

// ---- Control tables -------------------------------------------------------------
// UI_OptionBinding flags
#define UI_BIND_EVAL_ON_ACTIVATE 0x1  // states evaluated when the dialog becomes active
#define UI_BIND_EVAL_ON_CHANGE 0x2    // evaluated again after a change on the dialog

// UI_ControlEntry extra flags (the byte the entry points to)
#define UI_CTLF_READONLY_ENABLED 0x1  // stays enabled in read-only presentation
#define UI_CTLF_KEEP_ON_RESET 0x2     // left out when the dialog's options go back to defaults
#define UI_CTLF_LABEL_FOLLOWS 0x4     // in read-only presentation the label follows the control

struct UI_OptionBinding {
  WORD option;  // DDMID
  WORD flags;   // UI_BIND_*
};
static_assert(sizeof(UI_OptionBinding) == 4);

struct UI_ControlEntry;
struct UI_MsgContext;  // message context of the dispatch

// The contract of every control handler: (context, message, WPARAM, LPARAM,
// the entry, its handler data) -> the message's result. An own handler gets
// the kind default from its context and calls it where it wants it.
using UI_ControlHandler = INT (*)(UI_MsgContext* context, UINT message, WPARAM wParam, LPARAM lParam,
                                  const UI_ControlEntry* entry, const void* handlerData);

// One control of a dialog, in table order. Entries that share one binding
// array are a coupled pair (an up-down control and its edit field).
struct UI_ControlEntry {
  INT controlId;                     // dialog item id; UI_NONE: a dialog-wide entry without a window
  INT bindingCount;                  // 0: none
  const UI_OptionBinding* bindings;  // the bound settings items, in order
  WORD kind;                         // UI_ControlKind 1-14; 0: only an own handler
  UI_ControlHandler handler;         // null: the kind's default handler
  const void* handlerData;           // kind-specific information, passed to the handler
  INT labelId;                       // the label's item id; UI_NONE
  INT labelPrefixTextId;             // resource string put before a composed label; UI_NONE
  const BYTE* extraFlags;            // UI_CTLF_*, or null
};

struct UI_HelpPair {
  INT controlId;  // 0 ends a help map
  INT helpId;
};

// One per dialog, static and shared by every session of the process. The
// "applied" flag of a dialog is the session's, kept in its dialog table
// (UI_DialogGetApplied), so two sheets open at once do not share it.
struct UI_DialogDesc {
  const UI_ControlEntry* controls;  // the control table
  WORD controlCount;
  DWORD helpContext;                // topic of the sheet's Help button; 0: no help
  const UI_HelpPair* helpMap;       // ends with a pair whose control id is 0
  const INT* readOnlyList;          // further controls disabled read-only; ends with UI_NONE; or null
};

struct UI_DialogRef;

// What a dialog that is a page of a property sheet adds to its ref.
struct UI_PageEntry {
  ULONGLONG templateId;          // dialog template id (low 16 bits used)
  DLGPROC dialogProc;
  INT titleId;                   // resource string of the tab's title; UI_NONE
  ULONGLONG titleItem;           // database string item of the title (low 16 bits); 0: none
  const UI_DialogRef* dialogs;   // the dialogs reachable from the page
  INT dialogCount;
};

struct UI_DialogRef {
  ULONGLONG index;           // dialog index 0-48
  const UI_DialogDesc* desc;
  const UI_PageEntry* page;  // null for a dialog that is not a page of a sheet
};

struct OptionList;

// A payload of the session's option-list cache (key: the option id, any
// subkey); the table frees what is left of them with the session.
struct UI_CachedOptionList {
  WORD option;
  OptionList* list;  // owned; optlist_Destroy
  INT references;
};

// One per session, kept in UI_SheetState.dialogTable.
struct UI_DialogTable {
  const UI_DialogDesc** slots;  // UI_DIALOG_SLOTS descriptors by index; null where absent
  UI_List* optionLists;         // cached option lists keyed by option id
  DWORD applied[UI_DIALOG_SLOTS];  // 1 after a dialog's apply processing
};

// ---- The registry -----------------------------------------------------------------
// A row of the registry of all dialogs: what the library knows of a dialog
// whatever page unit provides it.
struct UI_DialogInfo {
  INT index;
  INT kind;            // UI_DLGKIND_*, 0 for a descriptor without a dialog
  WORD templateId;     // 0: none
  DWORD helpContext;   // as the descriptor has it
  INT controlCount;    // -1: the session has no descriptor for it
};
// The registry row of a dialog index (and, for an index with a variant, the
// template), null for an index that names no dialog.
const UI_DialogInfo* UI_DialogInfoFind(INT index, WORD templateId);
// Rows in index order, and their number.
const UI_DialogInfo* UI_DialogInfoTable(INT* count);

// A page unit provides a dialog by linking a registration in, at load time
// (a namespace-scope object is enough):
//   UI_DialogRegistration tab1{&kTab1Ref};
//   const bool registered = UI_RegisterDialog(&tab1);
// The newest registration of an index wins, so a test can stand in for a
// page and leave again. Not thread-safe; registrations are made at load.
struct UI_DialogRegistration {
  const UI_DialogRef* ref;
  UI_DialogRegistration* next;  // the registry's
};
BOOL UI_RegisterDialog(UI_DialogRegistration* registration);
void UI_UnregisterDialog(UI_DialogRegistration* registration);
// The ref registered newest for index whose page template is templateId
// when that is a variant's (537 of index 3); for 0 or the dialog's own
// template, the newest of the index with any template but a variant's.
// Null when no unit provides it.
const UI_DialogRef* UI_FindRegisteredDialog(INT index, WORD templateId);

// ---- The session's table ------------------------------------------------------------
// New slot array: slot i holds the descriptor of the first ref whose index
// is i; null when memory runs out.
const UI_DialogDesc** UI_DialogTableBuild(const UI_DialogRef* const* refs, INT count);
// The table over UI_DialogTableBuild with an empty option-list cache; null
// (nothing kept) on any failure.
UI_DialogTable* UI_DialogTableCreate(const UI_DialogRef* const* refs, INT count);
// Frees the slots, every cached option list with its cache record, the
// cache and the table.
void UI_DialogTableFree(UI_DialogTable* table);
BOOL UI_DialogTableFreeArray(const UI_DialogDesc** slots);

// Through a dialog window of the session.
const UI_DialogDesc** UI_GetDialogTable(HWND window);
UI_List* UI_GetOptionListCache(HWND window);
DddDatabase* UI_GetDriverData(HWND window);
const UI_DialogDesc* UI_GetDialogDesc(HWND window, INT index);
// 1 with the table and count; 0 when count is null or there is no
// descriptor (outputs untouched).
BOOL UI_GetDialogControls(HWND window, INT index, const UI_ControlEntry** table, INT* count);
const UI_ControlEntry* UI_GetDialogControlTable(HWND window, INT index);
INT UI_GetDialogControlCount(HWND window, INT index);  // -1 outside 0-48 or without descriptor
// The session's applied flag of a dialog; 0 for an index outside 0-48.
DWORD UI_DialogGetApplied(HWND window, INT index);
BOOL UI_DialogSetApplied(HWND window, INT index, DWORD applied);

// ---- Control entries ----------------------------------------------------------------
BOOL UI_CtlGetId(const UI_ControlEntry* entry, INT* id);
INT UI_CtlGetOptionCount(const UI_ControlEntry* entry);  // -1 for null
BOOL UI_CtlGetKind(const UI_ControlEntry* entry, WORD* kind);
const void* UI_CtlGetHandlerData(const UI_ControlEntry* entry);
const UI_ControlEntry* UI_CtlTableAt(const UI_ControlEntry* table, INT n);
const UI_OptionBinding* UI_CtlGetBinding(const UI_ControlEntry* entry, INT n);  // null outside 0..count-1
// 1 and the position when a binding carries the option (16-bit compare);
// 0 and position 0 otherwise.
BOOL UI_CtlFindOption(const UI_ControlEntry* entry, WORD option, INT* position);
// First entry of the dialog with the control id, or null.
const UI_ControlEntry* UI_FindControl(HWND window, INT index, INT controlId);
// New array (GlobalAlloc) of the non-null page entries of the refs, in
// order, and their number; null with *n = 0 when there is none or memory runs out.
const UI_PageEntry** UI_CollectPageEntries(const UI_DialogRef* const* refs, INT count, INT* n);

// The page record's size the session hands the window layer: the record up
// to its header bitmap (the version that has the activation context).
#define UI_PAGE_RECORD_SIZE DWORD(offsetof(PROPSHEETPAGEW, hbmHeader))

// The property-sheet pages of the refs: one PROPSHEETPAGEW per page entry
// (dwSize of the version the session makes, PSP_HASHELP, the template as an
// integer resource, the entry's procedure; PSP_USETITLE with the title
// resource, or with a copy of the database item's name kept in the state's
// title strings). A new array (GlobalAlloc) and *n; null and n = 0 when
// nothing could be allocated. The caller sets hInstance, the callback and lParam.
PROPSHEETPAGEW* UI_CreatePageTemplates(const UI_DialogRef* const* refs, UI_SheetState* state, INT count, INT* n);

// ---- Per-control data -------------------------------------------------------------------
// List n (0-2) of the window's instance; null for another n.
UI_List** UI_GetControlDataList(INT n, HWND window);
void* UI_ControlDataGet(INT n, HWND window, INT controlId, HWND key);
// 0 stored, 2 the pair is there already (nothing changed), -1 null data or failure.
INT UI_ControlDataSet(INT n, HWND window, INT controlId, HWND key, void* data);
// Unlinks the pair and frees its record (not the data); 0 when there was none.
BOOL UI_ControlDataRemove(INT n, HWND window, INT controlId, HWND key);
