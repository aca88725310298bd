// The message context of the user interface's dialogs: one record per
// dispatched message, made by the dispatcher (UI_DispatchMessage) and handed
// to the slot handler and to every control handler the message reaches. It
// carries the dialog, its owner, its index and kind, the session's settings
// and the change a handler reports, which the dispatcher then propagates.
//
// A context lives only while its message is dispatched; handlers must not
// keep it. Nested dispatch makes a second one. Every accessor answers 0, -1
// or null for a null context.
#pragma once

#include "driver/common/ddd_Access.h"
#include "driver/common/drv_Devmode.h"
#include "driver/ui/UI_DialogRegistry.h"
#include "platform/wintypes.h"

struct UI_SettingsSet;

// Private window messages of the framework (2525 is not used).
#define UIM_REFRESH 2524         // change propagation; LPARAM the changed-id list
#define UIM_VALIDATE 2526        // to a modal dialog's controls before OK closes it
#define UIM_PRERESET 2527        // before PSN_RESET and before Cancel closes a modal dialog
#define UIM_SHOWWARNINGS 2528    // posted by a dialog to itself: show the queued messages
#define UIM_GETDIALOGINDEX 2529  // LPARAM -> INT preset to -4; the dialog writes its index
#define UIM_CONTROLMSG1 2530     // WPARAM a control id: routed to that control
#define UIM_CONTROLMSG2 2531

// The control handler's contract is UI_ControlHandler (UI_DialogRegistry.h):
// (context, message, WPARAM, LPARAM, the control's entry, its handler data)
// -> the answer; the entry's own handler when it has one, else its kind's
// default, to which an own handler may chain (UI_CtxGetDefaultHandler).
struct UI_MsgContext {
  UINT message;                      // the message handled; the broadcast's, or 2524 while a change propagates
  INT aux;                           // outcome of the last push-button action, 0 otherwise
  HWND dialog;                       // the dialog window
  HWND owner;                        // tabs: the sheet frame; other kinds: the instance's owner
  DWORD changesAllowed;              // the session's flag; 0 read-only presentation
  INT dialogIndex;                   // 0-48, or UI_DIALOG_OUTSIDE
  DWORD changed;                     // 1 when a handler changed a setting: the dispatcher propagates
  WORD* changedIds;                  // 0-terminated changed option (or control) ids, owned (GlobalFree)
  UI_ControlHandler defaultHandler;  // the kind default of the control being called; null outside a call
  const UI_ControlEntry* changedEntry;  // the entry recorded as the origin of a change
  INT stage;                         // the push-button action in progress, 0 none
  DddDatabase* db;                   // the session's device-description database
  DrvDevmode* dm;                    // settings of the window's current set
  DrvPrinterData* pd;                // device settings of the current set
  WORD kind;                         // UI_DLGKIND_*
};

// What a slot handler receives besides the message (built by the dispatcher).
struct UI_SlotCall {
  UI_MsgContext* context;
  const UI_ControlEntry* controls;  // the dialog's control table; null without a descriptor
  INT controlCount;
  WORD kind;
};

// A slot handler: (dialog, message, WPARAM, LPARAM, dialog index, call) ->
// what the dialog procedure returns. 1 for a message it does not accept.
using UI_SlotHandler = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT dialogIndex,
                                   UI_SlotCall* call);

// Zero-fills the context, sets message, dialog, owner, index and kind, and
// takes from the window's session the changes-allowed flag and the database
// (0 and null without a session) and from its instance the current set's
// settings. 0 for a null context.
BOOL UI_CtxInit(UI_MsgContext* context, HWND dialog, HWND owner, INT dialogIndex, UINT message, WORD kind);
HWND UI_CtxGetHwnd(const UI_MsgContext* context);
HWND UI_CtxGetOwner(const UI_MsgContext* context);
WORD UI_CtxGetDialogKind(const UI_MsgContext* context);
INT UI_CtxGetDialogIndex(const UI_MsgContext* context);  // -1 for null
UINT UI_CtxGetMessage(const UI_MsgContext* context);
BOOL UI_CtxSetMessage(UI_MsgContext* context, UINT message);
INT UI_CtxGetAux(const UI_MsgContext* context);
BOOL UI_CtxSetAux(UI_MsgContext* context, INT aux);
INT UI_CtxGetStage(const UI_MsgContext* context);  // -1 for null
BOOL UI_CtxSetStage(UI_MsgContext* context, INT stage);
DWORD UI_CtxGetEditable(const UI_MsgContext* context);
DddDatabase* UI_CtxGetDriverData(const UI_MsgContext* context);
// Both pointers; 0 when pd is null (dm may be null).
BOOL UI_CtxGetSettings(const UI_MsgContext* context, DrvDevmode** dm, DrvPrinterData** pd);
DrvPrinterData* UI_CtxGetDeviceSettings(const UI_MsgContext* context);
// The context's settings with the extra block of the window's instance
// (borrowed: the set owns nothing). 0 without an instance.
BOOL UI_CtxGetSettingsSet(const UI_MsgContext* context, UI_SettingsSet* set);
DWORD UI_CtxGetChanged(const UI_MsgContext* context);
BOOL UI_CtxSetChanged(UI_MsgContext* context, DWORD changed);
WORD* UI_CtxGetChangedIds(const UI_MsgContext* context);
// Replaces the pointer; the old list is not freed.
BOOL UI_CtxSetChangedIds(UI_MsgContext* context, WORD* ids);
// changed flag := changed; ids replaces the list (the old one freed when it
// is another list); changed entry := entry.
BOOL UI_CtxSetChange(UI_MsgContext* context, DWORD changed, WORD* ids, const UI_ControlEntry* entry);
// 1 when id is in the changed-id list (16-bit comparison).
BOOL UI_CtxIsChangedId(const UI_MsgContext* context, WORD id);
const UI_ControlEntry* UI_CtxGetChangedEntry(const UI_MsgContext* context);
UI_ControlHandler UI_CtxGetDefaultHandler(const UI_MsgContext* context);
// An own handler's chain to its kind's default: its answer, 0 without one.
INT UI_CtxCallDefault(UI_MsgContext* context, UINT message, WPARAM wParam, LPARAM lParam,
                      const UI_ControlEntry* entry, const void* data);
// Setting id of the context's current settings as a number; FALSE when the
// context has no settings or the setting cannot be read.
BOOL UI_CtxReadSetting(UI_MsgContext* context, WORD id, INT* out);
// The external resource module (res_GetModule).
HMODULE UI_GetResourceModule();
