/*
 * Carries a property page or modal dialog from WM_INITDIALOG through activation, leaving, apply
 * and reset. The slot handlers test the message or notification code, answer 1 for what is not
 * theirs, and hand the rest to shared functions that broadcast it to the controls of the call's
 * table. Initialisation stores the instance in DWLP_USER, where the later steps find it and its
 * state. In that state commitDone lets one page do the commit or rollback for the whole sheet,
 * while a per-dialog applied mark makes the next activation rebuild the runtimes that apply freed.
 */
#include "driver/ui/controls/UI_PageLifeCycle.h"


#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/forms_PrinterData.h"
#include "driver/common/item_Defaults.h"
#include "driver/ui/controls/UI_ControlKinds.h"
#include "driver/ui/controls/UI_ControlState.h"
#include "driver/ui/controls/UI_Tooltip.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "driver/ui/UI_StateAccess.h"
#include "driver/ui/framework/UI_SystemUtils.h"
#include "platform/commctrl.h"
#include "platform/compstui.h"
#include "platform/prsht.h"

namespace {

constexpr UINT kNotifyOpenOption = 1339;  // must be readable before a tab commits
constexpr INT kTipWidth = 256;
const DWORD kOldestPageSize = PROPSHEETPAGEW_V1_SIZE;  // the SDK's macro is no constant expression

// Null until UI_InitDialogCommon has stored the instance, so callers check the result.
UI_SheetInstance* InstanceOf(HWND dialog) {
  return reinterpret_cast<UI_SheetInstance*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// Tabs share slot 0 and all other kinds share slot 1. A dialog reuses the window it finds there
// until the slot is emptied.
HWND* TooltipSlot(UI_SheetState* state, WORD kind) {
  return &state->tooltipWindows[kind == UI_DLGKIND_TAB ? 0 : 1];
}

// The call's control table, read again from the session when the
// dispatcher could not see it yet (before the instance was stored).
void FillTable(HWND dialog, INT index, UI_SlotCall* call) {
  // A table the dispatcher supplied is kept; a failed lookup leaves the call without one.
  if (call->controls || index == UI_DIALOG_OUTSIDE) return;
  const UI_ControlEntry* table = nullptr;
  INT count = 0;
  if (UI_GetDialogControls(dialog, index, &table, &count)) {
    call->controls = table;
    call->controlCount = count;
  }
}

// Answers a notification through DWLP_MSGRESULT, which the sheet reads.
INT_PTR Answer(HWND dialog, INT result) {
  // TRUE is needed as well: it tells the dialog manager that the message was handled and that the
  // stored result counts.
  SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
  return TRUE;
}

// A null lParam gives 0, which equals none of the PSN_ codes tested below.
UINT NotifyCode(LPARAM lParam) { return lParam ? reinterpret_cast<const NMHDR*>(lParam)->code : 0; }

// The instance a page record carries; null unless the record says it is
// one (its size lies between the oldest record's and the newest one's).
UI_SheetInstance* PageInstance(LPARAM lParam) {
  const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
  // The size is checked before lParam is read, because an older or foreign record may not reach
  // that far or may hold something else there.
  if (!psp || psp->dwSize < kOldestPageSize || psp->dwSize > sizeof(PROPSHEETPAGEW)) return nullptr;
  return reinterpret_cast<UI_SheetInstance*>(psp->lParam);
}

// Reports CPSUI_OK to the common property sheet host through its callback, naming the first page;
// without a callback or pages nothing is sent.
void SetResultOk(UI_SheetState* state) {
  if (state->pfnComPropSheet && state->pages)
    state->pfnComPropSheet(state->hComPropSheet, CPSFUNC_SET_RESULT, reinterpret_cast<LPARAM>(state->pages[0]),
                           CPSUI_OK);
}

// A setting can be read from the current settings.
bool Readable(DrvDevmode* dm, DrvPrinterData* pd, UINT option) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  // An answer of 0 means success; the value itself is dropped, only its availability matters.
  return dm_GetValue(static_cast<DDMID>(option), dm, pd, &type, &size, &v) == 0;
}

// The consistency updates of the core on the settings a tab hands over,
// each only after the one before succeeded.
void SyncFields(UI_SheetState* state, DrvDevmode* dm, DrvPrinterData* pd) {
  if (!state->db) return;
  // The && chain is the control flow: the first step that fails skips the rest. Its result is
  // dropped, so a failure here does not stop the apply.
  dm_SyncPaperFields(state->db, state->printer, dm, pd) && dm_SyncTrueTypeOption(dm, pd, 292) &&
      dm_UpdateNonZeroMask(dm, pd) && dm_SyncDefaultSource(dm, pd) && dm_SyncIcmMethod(dm, pd) &&
      dm_SyncColorField(dm, pd) && dm_SyncScaleField(dm) && dm_SyncPaperDimFields(dm);
}

// Extra flags alone decide for a control that has them: the read-only-enabled bit enables it,
// other bits leave it as it is. A control without them is hidden or shown by its display state and
// then disabled. One that is already disabled is left untouched, its visibility included.
void ReadOnlyControl(HWND window, const UI_ControlEntry* entry, HWND dialog) {
  if (!window) return;
  if (entry && entry->extraFlags) {
    if (*entry->extraFlags & UI_CTLF_READONLY_ENABLED) EnableWindow(window, TRUE);
    return;
  }
  if (!IsWindowEnabled(window)) return;
  // Without an entry the state stays 0, which shows the control.
  SHORT state = 0;
  DWORD detail = 0;
  if (entry) UI_CtlGetDisplayState(dialog, entry, &state, &detail);
  if (state == UI_STATE_HIDDEN) ShowWindow(window, SW_HIDE);
  else ShowWindow(window, SW_SHOW);
  EnableWindow(window, FALSE);
}

// UI_NONE ends the list. Ids the dialog lacks are skipped, and a null list does nothing.
void ReadOnlyList(HWND dialog, const INT* list) {
  for (const INT* id = list; id && *id != UI_NONE; ++id) {
    HWND w = GetDlgItem(dialog, *id);
    if (w && IsWindowEnabled(w)) {
      ShowWindow(w, SW_SHOW);
      EnableWindow(w, FALSE);
    }
  }
}

}  // namespace

INT UI_InitDialogCommon(HWND dialog, UI_SheetInstance* instance, INT index, UI_SlotCall* call) {
  if (!instance || !call || !call->context) return 0;
  // Must come before FillTable, whose lookup reaches the session through the dialog; the later
  // notifications read the instance from here too.
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(instance));
  UI_SheetState* state = instance->state;
  if (state && state->pendingTitle != 0) {
    BYTE kind = 0;
    WORD count = 0;
    LPCWSTR name = nullptr;
    DddRecord* record = nullptr;
    INT error = 0;
    if (state->db && ddd_GetItemInfo(state->db, state->pendingTitle, &kind, &count, &name, &record, &error) && name) {
      // Titles are stored broken over lines; the caption is one line.
      WCHAR title[256];
      // At most 255 characters are kept, leaving room for the terminator; dropped newlines do not
      // count.
      INT n = 0;
      for (LPCWSTR p = name; *p && n < 255; ++p)
        if (*p != u'\n') title[n++] = *p;
      title[n] = 0;
      SetWindowTextW(dialog, title);
    }
    // Released after the title is copied, and also when the lookup gave a record but no usable
    // name.
    if (record) ddd_ReleaseRecordRef(&record);
    // Cleared whether or not the lookup succeeded, so a pending title is tried on one dialog only.
    state->pendingTitle = 0;
  }
  FillTable(dialog, index, call);
  // The context has to be set up before the runtimes and the broadcast, which both work from it.
  UI_CtxInit(call->context, dialog, instance->owner, index, WM_INITDIALOG, call->kind);
  if (state) {
    HWND* tip = TooltipSlot(state, call->kind);
    if (!*tip) *tip = UI_TooltipCreate(dialog, kTipWidth);
  }
  if (!call->controls) return 0;
  if (!UI_CreateControlRuntimes(dialog, call->context, instance, call->controls, call->controlCount)) return 0;
  return UI_BroadcastToControls(call->context, WM_INITDIALOG, 0, 0, call->controls, call->controlCount, 0);
}

// Rebuilds the runtimes if an apply freed them, then reads the control values and brings
// selections and option states into line. Selections are synchronised on both sides of the
// option-state refresh, so they also follow what that refresh changed. The controls are notified
// and redrawn only when all of this succeeded.
INT UI_OnSetActive(HWND dialog, WPARAM wParam, LPARAM lParam, INT index, UI_SlotCall* call) {
  UI_SheetInstance* instance = InstanceOf(dialog);
  UI_SheetState* state = instance ? instance->state : nullptr;
  UI_MsgContext* ctx = call ? call->context : nullptr;
  if (!ctx || !state || !state->db || !res_GetModule() || !ctx->pd || index < 0) return 0;
  FillTable(dialog, index, call);
  state->currentDialog = index;
  // A refused page keeps the unit it was showing; every other activation goes back to the locale's
  // unit.
  if (static_cast<INT>(wParam) != UI_SETACTIVE_AFTER_REFUSAL) state->shownUnit = state->localeUnit;
  state->edited = 0;
  bool remade = false;
  // A mark of 1 means UI_OnApply freed this dialog's runtimes while the dialog stayed open. They
  // are made again, and commitDone is cleared so that the next apply or reset does its shared work
  // once more.
  if (UI_DialogGetApplied(dialog, index) == 1) {
    if (!UI_CreateControlRuntimes(dialog, ctx, instance, call->controls, call->controlCount)) return 0;
    UI_DialogSetApplied(dialog, index, 0);
    state->commitDone = 0;
    remade = true;
  }
  if (remade) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot paper = 0;
    WORD code = 0;
    // Setting 8 is resolved again after a commit: the low 16 bits of its value are looked up and
    // the resulting code is written back under the type just read. If either lookup fails, the
    // setting stays as it is.
    if (dm_GetValue(8, ctx->dm, ctx->pd, &type, &size, &paper) == 0 &&
        forms_ResolvePaperCode(state->printer, static_cast<DWORD>(paper & 0xFFFF), &code, state->db) == 1)
      dm_SetTypedValue(ctx->dm, ctx->pd, 8, type, static_cast<UINT>(code));
  }
  const UI_ControlEntry* controls = call->controls;
  const INT count = call->controlCount;
  // The first step that fails ends the activation, so the broadcast, the redraw and the read-only
  // pass below are skipped.
  if (!UI_ReadControlValues(ctx, controls, count) || !UI_SyncControlSelections(ctx, controls, count) ||
      !UI_RefreshOptionStates(ctx, controls, count, 1, nullptr) || !UI_SyncControlSelections(ctx, controls, count))
    return 0;
  UI_BroadcastToControls(ctx, WM_NOTIFY, wParam, lParam, controls, count, 0);
  UI_RefreshControls(ctx, controls, count, FALSE);
  // Comes after the refresh, so that it has the last word on what is enabled.
  if (!state->changesAllowed) UI_ApplyReadOnly(dialog, index, call);
  return 0;
}

// A control refuses the change of page by making the broadcast return 1. The page then stays, so
// it is activated again with a PSN_SETACTIVE made up here, which restores its values and states
// before the refusal is returned.
INT UI_OnKillActive(HWND dialog, WPARAM wParam, LPARAM lParam, INT index, UI_SlotCall* call) {
  if (index < 0 || !call || !call->context) return 0;
  FillTable(dialog, index, call);
  const INT r = UI_BroadcastToControls(call->context, WM_NOTIFY, wParam, lParam, call->controls, call->controlCount, 0);
  if (r == 1) {
    PSHNOTIFY again{};
    again.hdr.hwndFrom = GetParent(dialog);
    again.hdr.code = PSN_SETACTIVE;
    UI_CtxSetMessage(call->context, WM_NOTIFY);
    UI_OnSetActive(dialog, static_cast<WPARAM>(UI_SETACTIVE_AFTER_REFUSAL), reinterpret_cast<LPARAM>(&again), index,
                   call);
  }
  return r;
}

// The first page to arrive with commitDone at 0 does the shared part: a tab hands over the current
// settings, another kind of dialog only reports a change to its owner's sheet. After that each
// page with a valid index notifies its own controls, frees their runtimes and marks itself
// applied.
INT UI_OnApply(HWND dialog, WPARAM wParam, LPARAM lParam, INT index, UI_SlotCall* call) {
  UI_SheetInstance* instance = InstanceOf(dialog);
  UI_SheetState* state = instance ? instance->state : nullptr;
  if (!state || !call || !call->context) return 0;
  const WORD kind = call->kind;
  // Emptied so that the next dialog of this group makes its own window. Tabs keep theirs, since a
  // sheet can stay open after Apply.
  if (kind != UI_DLGKIND_TAB) *TooltipSlot(state, kind) = nullptr;
  if (!state->commitDone) {
    if (kind == UI_DLGKIND_TAB) {
      DrvDevmode* dm = instance->current.dm;
      DrvPrinterData* pd = instance->current.pd;
      // Returning here leaves commitDone at 0, so the next page to be applied tries the commit
      // again.
      if (!Readable(dm, pd, kNotifyOpenOption)) return 0;
      SyncFields(state, dm, pd);
      // Remembered for UI_OnReset, which must still report OK when the user cancels after an
      // Apply.
      state->applied = 1;
      SetResultOk(state);
      const auto* n = reinterpret_cast<const PSHNOTIFY*>(lParam);
      // An lParam of 0 means the Apply button, which leaves the sheet open, rather than OK. Only
      // then is the set committed here, and a failed commit leaves commitDone at 0.
      if (n && n->lParam == 0 && !UI_InstanceCommitSet(instance)) return 0;
    } else if (instance->owner) {
      // PSM_CHANGED enables the Apply button of the sheet that holds the owner page, where the
      // change made here is still to be applied.
      SendMessageW(GetParent(instance->owner), PSM_CHANGED, reinterpret_cast<WPARAM>(instance->owner), 0);
    }
    state->commitDone = 1;
  }
  if (index < 0) return 0;
  FillTable(dialog, index, call);
  // The controls get a copy, so the code can be set without touching the caller's record, and a
  // null lParam still gives them a zeroed one.
  PSHNOTIFY n{};
  if (lParam) n = *reinterpret_cast<const PSHNOTIFY*>(lParam);
  n.hdr.code = PSN_APPLY;
  const INT r = UI_BroadcastToControls(call->context, WM_NOTIFY, wParam, reinterpret_cast<LPARAM>(&n), call->controls,
                                       call->controlCount, 0);
  UI_FreeControlRuntime(call->context, call->controls, call->controlCount);
  UI_DialogSetApplied(dialog, index, 1);
  return r;
}

// The settings are restored once per sheet; then each page sends its controls UIM_PRERESET before
// PSN_RESET and frees their runtimes last, because both broadcasts still need them. The applied
// mark is not set, as no activation is expected to follow.
INT UI_OnReset(HWND dialog, WPARAM wParam, LPARAM lParam, INT index, UI_SlotCall* call) {
  UI_SheetInstance* instance = InstanceOf(dialog);
  UI_SheetState* state = instance ? instance->state : nullptr;
  if (!state || !call || !call->context) return 0;
  *TooltipSlot(state, call->kind) = nullptr;
  if (!state->commitDone) {
    UI_InstanceRestoreSet(instance, FALSE);
    state->commitDone = 1;
    // An earlier Apply already handed settings over, so cancelling afterwards must not take back
    // the OK.
    if (call->kind == UI_DLGKIND_TAB && state->applied == 1) SetResultOk(state);
  }
  if (index < 0) return 0;
  FillTable(dialog, index, call);
  UI_BroadcastToControls(call->context, UIM_PRERESET, 0, 0, call->controls, call->controlCount, 0);
  PSHNOTIFY n{};
  if (lParam) n = *reinterpret_cast<const PSHNOTIFY*>(lParam);
  n.hdr.code = PSN_RESET;
  UI_BroadcastToControls(call->context, WM_NOTIFY, wParam, reinterpret_cast<LPARAM>(&n), call->controls,
                         call->controlCount, 0);
  UI_FreeControlRuntime(call->context, call->controls, call->controlCount);
  return 0;
}

INT UI_ShowHelp(HWND dialog, UINT message, WPARAM, LPARAM lParam, INT index, UI_SlotCall*) {
  if (index < 0) return 1;
  const UI_DialogDesc* desc = UI_GetDialogDesc(dialog, index);
  UI_SheetState* state = UI_GetState(dialog);
  if (!desc || !state || !state->helpFile[0]) return 1;
  // A context id of 0 means the dialog has no topic, and nothing is opened.
  if (message == WM_NOTIFY && NotifyCode(lParam) == static_cast<UINT>(PSN_HELP) && desc->helpContext != 0)
    UI_ShowHelpTopic(dialog, state->helpFile, desc->helpContext);
  return 1;
}

// The read-only list runs again after the controls, because the control pass leaves or makes some
// windows enabled through their extra flags. A window named in the list therefore ends up disabled
// even if its entry carries UI_CTLF_READONLY_ENABLED.
void UI_ApplyReadOnly(HWND dialog, INT index, UI_SlotCall* call) {
  INT n = 0;
  const UI_ControlEntry* buttons = UI_GetCommonButtons(&n);
  const UI_DialogDesc* desc = UI_GetDialogDesc(dialog, index);
  const INT* list = desc ? desc->readOnlyList : nullptr;
  for (INT i = 0; buttons && i < n; ++i) ReadOnlyControl(GetDlgItem(dialog, buttons[i].controlId), &buttons[i], dialog);
  ReadOnlyList(dialog, list);
  for (INT i = 0; call && call->controls && i < call->controlCount; ++i) {
    const UI_ControlEntry& e = call->controls[i];
    if (e.controlId == UI_NONE) continue;
    ReadOnlyControl(GetDlgItem(dialog, e.controlId), &e, dialog);
  }
  ReadOnlyList(dialog, list);
}

// ---- Slot handlers ------------------------------------------------------------------

INT_PTR UI_SlotInitPage(HWND dialog, UINT message, WPARAM, LPARAM lParam, INT index, UI_SlotCall* call) {
  if (message != WM_INITDIALOG) return 1;
  UI_SheetInstance* instance = PageInstance(lParam);
  // The first page to start records the sheet window as owner; later pages find it set and keep
  // it.
  if (instance && !instance->owner) instance->owner = GetParent(dialog);
  const INT r = UI_InitDialogCommon(dialog, instance, index, call);
  // Clears a mark left by an earlier showing; otherwise the first activation would create the
  // runtimes a second time.
  UI_DialogSetApplied(dialog, index, 0);
  return r;
}

// Unlike UI_SlotInitPage, this leaves a missing owner unset, and UI_OnApply then reports no change
// to an outer sheet.
INT_PTR UI_SlotInitSheetPage(HWND dialog, UINT message, WPARAM, LPARAM lParam, INT index, UI_SlotCall* call) {
  if (message != WM_INITDIALOG) return 1;
  const INT r = UI_InitDialogCommon(dialog, PageInstance(lParam), index, call);
  UI_DialogSetApplied(dialog, index, 0);
  return r;
}

// A modal dialog gets the instance itself in lParam, not a page record, and has no sheet to send
// it PSN_SETACTIVE. The activation is therefore run from here, right after the initialisation.
INT_PTR UI_SlotInitModal(HWND dialog, UINT message, WPARAM, LPARAM lParam, INT index, UI_SlotCall* call) {
  if (message != WM_INITDIALOG) return 1;
  UI_InitDialogCommon(dialog, reinterpret_cast<UI_SheetInstance*>(lParam), index, call);
  UI_DialogSetApplied(dialog, index, 0);
  PSHNOTIFY n{};
  n.hdr.hwndFrom = dialog;
  n.hdr.code = PSN_SETACTIVE;
  // The context was set up for WM_INITDIALOG, but the activation broadcasts a WM_NOTIFY.
  UI_CtxSetMessage(call->context, WM_NOTIFY);
  return UI_OnSetActive(dialog, 0, reinterpret_cast<LPARAM>(&n), index, call);
}

INT_PTR UI_SlotSetActive(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT index, UI_SlotCall* call) {
  if (message != WM_NOTIFY || NotifyCode(lParam) != static_cast<UINT>(PSN_SETACTIVE)) return 1;
  UI_OnSetActive(dialog, wParam, lParam, index, call);
  // 0 accepts the activation; another value would make the sheet turn to a different page.
  return Answer(dialog, 0);
}

INT_PTR UI_SlotKillActive(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT index, UI_SlotCall* call) {
  if (message != WM_NOTIFY || NotifyCode(lParam) != static_cast<UINT>(PSN_KILLACTIVE)) return 1;
  // TRUE keeps the page active, FALSE lets the sheet leave it.
  return Answer(dialog, UI_OnKillActive(dialog, wParam, lParam, index, call) == 1 ? TRUE : FALSE);
}

INT_PTR UI_SlotReset(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT index, UI_SlotCall* call) {
  if (message != WM_NOTIFY || NotifyCode(lParam) != static_cast<UINT>(PSN_RESET)) return 1;
  UI_OnReset(dialog, wParam, lParam, index, call);
  return Answer(dialog, 0);
}

INT_PTR UI_SlotApply(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT index, UI_SlotCall* call) {
  if (message != WM_NOTIFY || NotifyCode(lParam) != static_cast<UINT>(PSN_APPLY)) return 1;
  // PSNRET_INVALID makes the sheet give up the apply and stay open.
  return Answer(dialog, UI_OnApply(dialog, wParam, lParam, index, call) == 1 ? PSNRET_INVALID : PSNRET_NOERROR);
}

INT_PTR UI_SlotHelp(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT index, UI_SlotCall* call) {
  if (message == WM_NOTIFY && NotifyCode(lParam) != static_cast<UINT>(PSN_HELP)) return 1;
  return UI_ShowHelp(dialog, message, wParam, lParam, index, call);
}

INT_PTR UI_SlotMeasureItem(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT, UI_SlotCall*) {
  auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
  if (message != WM_MEASUREITEM || !m) return 1;
  // The wParam of WM_MEASUREITEM is the control id, which selects between the normal and the tall
  // row.
  m->itemHeight = static_cast<UINT>(UI_ListItemHeight(dialog, UI_ListIsTall(static_cast<INT>(wParam))));
  return 0;
}

INT_PTR UI_SlotEraseBackground(HWND dialog, UINT message, WPARAM, LPARAM, INT, UI_SlotCall*) {
  if (message != WM_ERASEBKGND) return 1;
  UI_SheetState* state = UI_GetState(dialog);
  if (!state) return 1;
  // The first erase shows that the dialog is being painted. The warnings are posted rather than
  // shown here, so that the message box does not run its loop in the middle of painting.
  if (!state->queuedShown) {
    state->queuedShown = 1;
    if (state->queued && state->queued->message[0]) PostMessageW(dialog, UIM_SHOWWARNINGS, 0, 0);
  }
  return 0;  // the background is erased as usual
}

INT_PTR UI_SlotShowDeferredWarning(HWND dialog, UINT message, WPARAM, LPARAM, INT, UI_SlotCall*) {
  if (message != UIM_SHOWWARNINGS) return 1;
  UI_SheetState* state = UI_GetState(dialog);
  if (!state || !state->queued) return 0;
  UI_ValidationMsgs* queued = state->queued;
  // Taken first, so a paint while a box is up cannot show them twice.
  state->queued = nullptr;
  // The first null entry ends the messages; a full array ends at its bound.
  for (LPWSTR text : queued->message) {
    if (!text) break;
    UI_MessageBoxRes(dialog, UI_IDS_CAPTION, nullptr, MB_ICONWARNING, UI_NONE, text);
  }
  // Clearing the state's pointer moved ownership here, so the record is freed here.
  UI_FreeValidationMsgs(queued);
  // Lets the next erase look for warnings queued since then.
  state->queuedShown = 0;
  return 1;
}
