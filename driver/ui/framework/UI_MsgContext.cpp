/*
 * Fills and serves the context that accompanies one dialog message to its handlers. Initialization
 * copies pointers to the settings and the database from the sheet's state and instance, and the
 * accessors accept a null context and answer with a neutral value. Handlers report a change by
 * storing a flag, a zero-terminated id list and the entry, which the dispatcher reads after the
 * call and whose list it frees.
 */
#include "driver/ui/framework/UI_MsgContext.h"

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "driver/ui/UI_Session.h"
#include "platform/winmem.h"

// Resets the whole context first, dropping an earlier id list without freeing it, so a context in
// use must not be initialized again. A dialog without state or instance still succeeds and keeps
// the reset values for those members.
BOOL UI_CtxInit(UI_MsgContext* context, HWND dialog, HWND owner, INT dialogIndex, UINT message, WORD kind) {
  if (!context) return 0;
  *context = UI_MsgContext{};
  context->message = message;
  context->dialog = dialog;
  context->owner = owner;
  context->dialogIndex = dialogIndex;
  context->kind = kind;
  if (const UI_SheetState* state = UI_GetState(dialog)) {
    context->changesAllowed = state->changesAllowed;
    context->db = state->db;
  }
  if (const UI_SheetInstance* instance = UI_GetInstance(dialog)) {
    // These are borrowed pointers taken once; if the instance later gets other blocks, this
    // context still holds the former ones.
    context->dm = instance->current.dm;
    context->pd = instance->current.pd;
  }
  return 1;
}

HWND UI_CtxGetHwnd(const UI_MsgContext* c) { return c ? c->dialog : nullptr; }
HWND UI_CtxGetOwner(const UI_MsgContext* c) { return c ? c->owner : nullptr; }
WORD UI_CtxGetDialogKind(const UI_MsgContext* c) { return c ? c->kind : 0; }
// A null context gives -1 here and in UI_CtxGetStage, where the other numeric getters give 0.
INT UI_CtxGetDialogIndex(const UI_MsgContext* c) { return c ? c->dialogIndex : -1; }
UINT UI_CtxGetMessage(const UI_MsgContext* c) { return c ? c->message : 0; }
BOOL UI_CtxSetMessage(UI_MsgContext* c, UINT message) {
  if (!c) return 0;
  c->message = message;
  return 1;
}
INT UI_CtxGetAux(const UI_MsgContext* c) { return c ? c->aux : 0; }
BOOL UI_CtxSetAux(UI_MsgContext* c, INT aux) {
  if (!c) return 0;
  c->aux = aux;
  return 1;
}
INT UI_CtxGetStage(const UI_MsgContext* c) { return c ? c->stage : -1; }
BOOL UI_CtxSetStage(UI_MsgContext* c, INT stage) {
  if (!c) return 0;
  c->stage = stage;
  return 1;
}
DWORD UI_CtxGetEditable(const UI_MsgContext* c) { return c ? c->changesAllowed : 0; }
DddDatabase* UI_CtxGetDriverData(const UI_MsgContext* c) { return c ? c->db : nullptr; }

BOOL UI_CtxGetSettings(const UI_MsgContext* c, DrvDevmode** dm, DrvPrinterData** pd) {
  // pd is required and dm is optional. Success means that the context exists; the pointers handed
  // out can still be null.
  if (!c || !pd) return 0;
  if (dm) *dm = c->dm;
  *pd = c->pd;
  return 1;
}

DrvPrinterData* UI_CtxGetDeviceSettings(const UI_MsgContext* c) { return c ? c->pd : nullptr; }

BOOL UI_CtxGetSettingsSet(const UI_MsgContext* c, UI_SettingsSet* set) {
  if (!c || !set) return 0;
  const UI_SheetInstance* instance = UI_GetInstance(c->dialog);
  // Without an instance the set is left untouched. The extra block is read from the instance at
  // this moment, while dm and pd are those of the context.
  if (!instance) return 0;
  set->dm = c->dm;
  set->pd = c->pd;
  set->extra = instance->current.extra;
  set->extraSize = instance->current.extraSize;
  return 1;
}

DWORD UI_CtxGetChanged(const UI_MsgContext* c) { return c ? c->changed : 0; }
BOOL UI_CtxSetChanged(UI_MsgContext* c, DWORD changed) {
  if (!c) return 0;
  c->changed = changed;
  return 1;
}
WORD* UI_CtxGetChangedIds(const UI_MsgContext* c) { return c ? c->changedIds : nullptr; }
// Replaces the pointer without freeing the former list, unlike UI_CtxSetChange.
BOOL UI_CtxSetChangedIds(UI_MsgContext* c, WORD* ids) {
  if (!c) return 0;
  c->changedIds = ids;
  return 1;
}

// The context takes over the list, which must come from GlobalAlloc because it is released with
// GlobalFree.
BOOL UI_CtxSetChange(UI_MsgContext* c, DWORD changed, WORD* ids, const UI_ControlEntry* entry) {
  if (!c) return 0;
  c->changed = changed;
  // Passing the list already held is allowed; the second test keeps it from being freed just
  // before it is stored again.
  if (c->changedIds && c->changedIds != ids) GlobalFree(c->changedIds);
  c->changedIds = ids;
  c->changedEntry = entry;
  return 1;
}

BOOL UI_CtxIsChangedId(const UI_MsgContext* c, WORD id) {
  if (!c || !c->changedIds) return 0;
  // Zero ends the list, so id 0 is not found: in 5, 9, 0 the id 9 matches at the second step.
  for (const WORD* p = c->changedIds; *p; ++p)
    if (*p == id) return 1;
  return 0;
}

const UI_ControlEntry* UI_CtxGetChangedEntry(const UI_MsgContext* c) { return c ? c->changedEntry : nullptr; }
UI_ControlHandler UI_CtxGetDefaultHandler(const UI_MsgContext* c) { return c ? c->defaultHandler : nullptr; }

// Meant for an entry's own handler during its call. A kind default that called this with itself
// stored in the context would recurse.
INT UI_CtxCallDefault(UI_MsgContext* c, UINT m, WPARAM w, LPARAM l, const UI_ControlEntry* e, const void* d) {
  UI_ControlHandler h = UI_CtxGetDefaultHandler(c);
  return h ? h(c, m, w, l, e, d) : 0;
}

// On failure *out keeps its value, so callers can preset it. On success it is written without a
// null test.
BOOL UI_CtxReadSetting(UI_MsgContext* c, WORD id, INT* out) {
  DrvDevmode* dm = nullptr;
  DrvPrinterData* pd = nullptr;
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (!UI_CtxGetSettings(c, &dm, &pd) || dm_GetValue(id, dm, pd, &type, &size, &v) != DM_ST_OK) return FALSE;
  *out = dm_ValueToInt(type, &v);
  return TRUE;
}
HMODULE UI_GetResourceModule() { return res_GetModule(); }
