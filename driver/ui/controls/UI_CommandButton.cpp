/*
 * Carries out what a push button does: closing its dialog, restoring defaults, opening a nested
 * dialog or sheet, showing help or opening a document. UI_ButtonKindDefault takes the control's
 * messages and passes WM_COMMAND to UI_ButtonRun, which keeps the action number as the context's
 * stage while the action runs, so that other handlers can tell which button is at work. A plain
 * dialog gets no property sheet notifications, so Notify builds them and calls the page steps
 * directly. The settings live in the dialog's UI_SheetInstance; restoring defaults keeps a backup
 * of them, and a nested dialog edits a second instance that is copied back.
 */
#include "driver/ui/controls/UI_CommandButton.h"

#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/cfl_Messages.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Defaults.h"
#include "driver/ui/UI_Session.h"
#include "driver/ui/controls/UI_ControlState.h"
#include "driver/ui/controls/UI_PageLifeCycle.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "platform/commctrl.h"
#include "platform/prsht.h"
#include "platform/shellapi.h"

namespace {

constexpr INT kMaxDefaultRounds = 256;  // each round changes one item; more means the rules go round in circles

// Null while the dialog has no instance stored; RestoreDefaults and RunSub give up with -1 then.
UI_SheetInstance* InstanceOf(HWND dialog) {
  return reinterpret_cast<UI_SheetInstance*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

UI_SlotCall CallOf(UI_MsgContext* ctx) {
  UI_SlotCall call{ctx, nullptr, 0, ctx->kind};
  UI_GetDialogControls(ctx->dialog, ctx->dialogIndex, &call.controls, &call.controlCount);
  return call;
}

// Calls a page step as if the sheet had sent it the notification. The context's message is
// WM_NOTIFY for that time, because control handlers read it from there, and is put back
// afterwards. The notification lives on the stack, so a step must not keep its address.
void Notify(UI_MsgContext* ctx, INT code, INT (*step)(HWND, WPARAM, LPARAM, INT, UI_SlotCall*), WPARAM wParam = 0) {
  PSHNOTIFY n{};
  n.hdr.hwndFrom = ctx->dialog;
  n.hdr.code = static_cast<UINT>(code);
  UI_SlotCall call = CallOf(ctx);
  const UINT old = ctx->message;
  ctx->message = WM_NOTIFY;
  step(ctx->dialog, wParam, reinterpret_cast<LPARAM>(&n), ctx->dialogIndex, &call);
  ctx->message = old;
}

// Hands back the controls' joint answer; for UIM_VALIDATE, 1 means that a control refused.
INT Broadcast(UI_MsgContext* ctx, UINT message) {
  UI_SlotCall call = CallOf(ctx);
  return UI_BroadcastToControls(ctx, message, 0, 0, call.controls, call.controlCount, 0);
}

bool Contains(const std::vector<WORD>& v, WORD id) {
  for (WORD x : v)
    if (x == id) return true;
  return false;
}

// An item that dm_GetValue does not fill in reads as 0.
DmValueSlot Read(DrvDevmode* dm, DrvPrinterData* pd, WORD id) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  dm_GetValue(id, dm, pd, &type, &size, &v);
  return v;
}

// Resets the dialog's items, then repairs conflicts round by round, and asks the user about the
// repairs. Returns -1 with the old settings back when a step fails, else 0. ctx->aux tells the
// outcome: 1 when no repair was needed or the answer was 0, 2 when answer 8 took everything back,
// otherwise 0.
INT RestoreDefaults(UI_MsgContext* ctx, const UI_ControlEntry* entry) {
  UI_SheetInstance* instance = InstanceOf(ctx->dialog);
  UI_SheetState* state = instance ? instance->state : nullptr;
  if (!state || !ctx->pd) return -1;
  ctx->aux = 0;
  UI_SettingsSet backup{}, snapshot{};
  if (!UI_SettingsSetInit(&backup) || !UI_SettingsSetCopy(&backup, &instance->current)) {
    UI_SettingsSetFree(&backup);
    return -1;
  }
  state->shownUnit = state->localeUnit;
  // Usable from here on, even before snapshot is initialised, since snapshot starts zeroed.
  auto fail = [&] {
    UI_SettingsSetCopy(&instance->current, &backup);
    UI_SettingsSetFree(&backup);
    UI_SettingsSetFree(&snapshot);
    return -1;
  };
  INT count = 0;
  WORD* reset = nullptr;
  if (!UI_ResetDialogToDefaults(ctx, ctx->dm, ctx->pd, &count, &reset)) return fail();
  std::vector<WORD> D;
  for (INT i = 0; reset && i < count; ++i) D.push_back(reset[i]);
  if (reset) GlobalFree(reset);
  // The values straight after the reset; compared later to see which items the repair rounds
  // changed again.
  if (!UI_SettingsSetInit(&snapshot) || !UI_SettingsSetCopy(&snapshot, &instance->current)) return fail();
  // The follow-up rounds: every item the defaults conflict with is put right.
  std::vector<WORD> F;
  ItemCheckEngine engine = item_DefaultCheckEngine(state->printer);
  std::vector<ItemCheckEntry> list(ITEM_CHECK_LIST_ENTRIES);
  DDMID last = 0;
  INT r = 2;
  // Result 2 asks for another round and 1 means that all items agree. When the rounds run out r is
  // still 2, which counts as failure below.
  for (INT round = 0; round < kMaxDefaultRounds && r == 2; ++round) {
    r = item_CheckAllDefaults(ctx->dialog, ctx->db, ctx->dm, ctx->pd, &engine, list.data(), &last);
    // Collects each repaired item once; ids from 4098 to 4639 are repaired but not listed.
    if (r == 2 && (last < 4098 || last > 4639) && !Contains(F, static_cast<WORD>(last))) F.push_back(static_cast<WORD>(last));
  }
  if (r != 1) return fail();
  bool withList = true;
  if (F.empty()) {
    ctx->aux = 1;
  } else {
    std::vector<WORD> offered;
    // Offers what the user would not expect: items outside the reset, and reset items whose value
    // moved again. With D = {10, 20} and F = {20, 30}, item 30 is offered, and 20 is offered if it
    // differs from the snapshot.
    for (WORD id : F)
      if (!Contains(D, id) || Read(ctx->dm, ctx->pd, id) != Read(snapshot.dm, snapshot.pd, id)) offered.push_back(id);
    // With nothing to offer no question is asked, and the answer counts as 1.
    const WORD answer = offered.empty() ? 1
                                        : cfl_ConfirmChangedItems(ctx->dialog, ctx->db, ctx->dm, ctx->pd, offered.data(),
                                                                  static_cast<WORD>(offered.size()));
    if (answer == 8) {
      UI_SettingsSetCopy(&instance->current, &backup);
      ctx->aux = 2;
      withList = false;
    } else if (answer == 0) {
      ctx->aux = 1;
    } else {
      withList = false;
    }
  }
  WORD* ids = nullptr;
  if (withList && !D.empty()) {
    // One word more than the ids need: GPTR zeroes the block, so the list ends in 0. An id in both
    // D and F appears twice.
    ids = static_cast<WORD*>(GlobalAlloc(GPTR, (D.size() + F.size() + 1) * sizeof(WORD)));
    size_t k = 0;
    for (WORD id : D) ids[k++] = id;
    for (WORD id : F) ids[k++] = id;
  }
  // Reported for answer 8 as well, with a null list. The list is not freed here, as it passes to
  // the context.
  UI_CtxSetChange(ctx, 1, ids, entry);
  UI_SettingsSetFree(&backup);
  UI_SettingsSetFree(&snapshot);
  return 0;
}

// Opens a dialog or a secondary sheet on a copy of the current settings and
// takes its settings back when it closes.
INT RunSub(UI_MsgContext* ctx, INT action, const void* data) {
  UI_SheetInstance* instance = InstanceOf(ctx->dialog);
  UI_SheetState* state = instance ? instance->state : nullptr;
  if (!state || !data) return -1;
  const UI_SubDialogPage* first = nullptr;
  if (action == UI_ACTION_SUBDIALOG) {
    const auto* a = static_cast<const UI_SubDialogAction*>(data);
    first = a->pages;
  } else {
    first = static_cast<const UI_SubSheetAction*>(data)->pages;
  }
  if (!first) return -1;
  if (first->titleItem) state->pendingTitle = first->titleItem;
  UI_SheetInstance* sub = UI_InstanceCreate(ctx->dialog, state, &instance->current, nullptr);
  if (!sub) return -1;
  PSHNOTIFY kill{};
  kill.hdr.hwndFrom = ctx->dialog;
  kill.hdr.code = static_cast<UINT>(PSN_KILLACTIVE);
  UI_SlotCall call = CallOf(ctx);
  // The page below is deactivated first, as if the user left it. Result 1 means that it refuses,
  // for example over invalid typed text, and nothing is opened.
  if (UI_OnKillActive(ctx->dialog, 0, reinterpret_cast<LPARAM>(&kill), ctx->dialogIndex, &call) == 1) {
    UI_InstanceDestroy(&sub);
    return -1;
  }
  INT_PTR shown;
  if (action == UI_ACTION_SUBDIALOG) {
    // A dialog procedure gets sub itself as the lParam of WM_INITDIALOG; a sheet page gets its
    // PROPSHEETPAGEW, whose lParam holds sub.
    shown = DialogBoxParamW(res_GetModule(), MAKEINTRESOURCEW(first->templateId), ctx->dialog, first->proc,
                            reinterpret_cast<LPARAM>(sub));
  } else {
    const auto* a = static_cast<const UI_SubSheetAction*>(data);
    WCHAR caption[129] = {0};
    if (a->captionOption != 0 && ctx->db) {
      BYTE kind = 0;
      WORD n = 0;
      LPCWSTR name = nullptr;
      DddRecord* record = nullptr;
      INT error = 0;
      if (ddd_GetItemInfo(ctx->db, a->captionOption, &kind, &n, &name, &record, &error) && name)
        lstrcpynW(caption, name, 129);
      if (record) ddd_ReleaseRecordRef(&record);
    } else if (a->captionId != UI_NONE) {
      LoadStringW(res_GetModule(), static_cast<UINT>(a->captionId), caption, 129);
    }
    // A sheet without a caption is not opened.
    if (!caption[0]) {
      UI_InstanceDestroy(&sub);
      return -1;
    }
    // The vector zeroes the fields not set below. It must live until PropertySheetW returns.
    std::vector<PROPSHEETPAGEW> pages(a->pageCount);
    UINT start = 0;
    for (WORD i = 0; i < a->pageCount; ++i) {
      PROPSHEETPAGEW& p = pages[i];
      p.dwSize = sizeof p;
      p.dwFlags = PSP_HASHELP;
      p.hInstance = res_GetModule();
      p.pszTemplate = MAKEINTRESOURCEW(a->pages[i].templateId);
      p.pfnDlgProc = a->pages[i].proc;
      p.lParam = reinterpret_cast<LPARAM>(sub);
      if (static_cast<INT>(a->pages[i].templateId) == a->startTemplate) start = i;
    }
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
    h.hwndParent = ctx->dialog;
    h.hInstance = res_GetModule();
    h.pszCaption = caption;
    h.nPages = a->pageCount;
    h.nStartPage = start;
    h.ppsp = pages.data();
    shown = PropertySheetW(&h);
  }
  state->commitDone = 0;
  // The settings are taken back whichever way the dialog closed; shown matters just for the return
  // value.
  bool ok = UI_SettingsSetCopy(&instance->current, &sub->current) != 0;
  // A committed set is passed on if the nested dialog made one; the parent's own is initialised at
  // first need.
  if (ok && UI_SettingsSetIsValid(&sub->committed)) {
    if (!UI_SettingsSetIsValid(&instance->committed)) ok = UI_SettingsSetInit(&instance->committed) != 0;
    ok = ok && UI_SettingsSetCopy(&instance->committed, &sub->committed);
  }
  UI_InstanceDestroy(&sub);
  // Counterpart of the PSN_KILLACTIVE above: the controls dropped their icons and typed text then,
  // and load and fill again here with the new settings.
  Notify(ctx, PSN_SETACTIVE, UI_OnSetActive);
  if (!ok || shown < 0) return -1;
  return 0;
}

// A button without a binding has no option whose state it could show.
void ShowButtonState(UI_MsgContext* ctx, const UI_ControlEntry* entry) {
  if (!entry->bindingCount || entry->controlId == UI_NONE) return;
  UI_ShowControlState(GetDlgItem(ctx->dialog, entry->controlId), UI_CheckedDisplayState(ctx, entry));
}

}  // namespace

// Builds a new list and swaps it in once the allocation has succeeded. {5, 7, 0} plus {9} takes
// four words and gives {5, 7, 9, 0}. The caller keeps its own ids, which must not contain 0, as
// readers stop there.
BOOL UI_CtxAppendChanged(UI_MsgContext* ctx, const WORD* ids, INT count) {
  if (!ctx || (!ids && count > 0) || count < 0) return 0;
  INT old = 0;
  for (WORD* p = ctx->changedIds; p && *p; ++p) ++old;
  auto* list = static_cast<WORD*>(GlobalAlloc(GPTR, (old + count + 1) * sizeof(WORD)));
  if (!list) return 0;
  for (INT i = 0; i < old; ++i) list[i] = ctx->changedIds[i];
  for (INT i = 0; i < count; ++i) list[old + i] = ids[i];
  if (ctx->changedIds) GlobalFree(ctx->changedIds);
  ctx->changedIds = list;
  return 1;
}

INT UI_ButtonRun(UI_MsgContext* ctx, UINT message, WPARAM, LPARAM lParam, const UI_ControlEntry* entry,
                 const UI_ButtonAction* action) {
  if (!entry) return 1;
  if (!ctx || !action) return 0;
  HWND dialog = ctx->dialog;
  // List handlers look for stage 2, Cancel, and then leave typed text uncommitted.
  UI_CtxSetStage(ctx, action->action);
  switch (action->action) {
    case UI_ACTION_OK:
      if (Broadcast(ctx, UIM_VALIDATE) != 1) {
        Notify(ctx, PSN_KILLACTIVE, UI_OnKillActive);
        Notify(ctx, PSN_APPLY, UI_OnApply);
        EndDialog(dialog, 1);
      } else {
        // A control refused, so the dialog stays open and changes recorded during validation are
        // processed. The list is detached from the context first, so that recording further
        // changes cannot free it while it is in use.
        WORD* ids = ctx->changedIds;
        ctx->changedIds = nullptr;
        UI_CtxSetChanged(ctx, 0);
        UI_OnSettingsChanged(ctx, ids);
        if (ids) GlobalFree(ids);
      }
      break;
    case UI_ACTION_CANCEL:
      // Sent before the page is deactivated, while the controls still hold their state.
      Broadcast(ctx, UIM_PRERESET);
      Notify(ctx, PSN_KILLACTIVE, UI_OnKillActive);
      Notify(ctx, PSN_RESET, UI_OnReset);
      EndDialog(dialog, 2);
      break;
    case UI_ACTION_DEFAULTS:
      RestoreDefaults(ctx, entry);
      break;
    case UI_ACTION_SUBDIALOG:
    case UI_ACTION_SUBSHEET:
      RunSub(ctx, action->action, action->data);
      break;
    case UI_ACTION_HELP: {
      PSHNOTIFY n{};
      n.hdr.hwndFrom = dialog;
      n.hdr.code = static_cast<UINT>(PSN_HELP);
      UI_ShowHelp(dialog, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n), ctx->dialogIndex, nullptr);
      break;
    }
    case UI_ACTION_OPEN_DOCUMENT: {
      const INT id = action->data ? *static_cast<const INT*>(action->data) : UI_NONE;
      WCHAR document[260] = {0};
      if (id != UI_NONE) LoadStringW(res_GetModule(), static_cast<UINT>(id), document, 260);
      if (document[0]) ShellExecuteW(nullptr, u"open", document, nullptr, nullptr, SW_SHOW);
      break;
    }
    default:
      break;
  }
  const INT a = action->action;
  // Puts the focus back on the button; after help (6) and opening a document (10) it is left where
  // it went. EndDialog has not destroyed the window yet at this point, so the lookup still works
  // for OK and Cancel.
  if ((a >= 1 && a <= 5) || a == 8 || a == 9)
    if (HWND b = GetDlgItem(dialog, entry->controlId); b && IsWindow(b)) SetFocus(b);
  UI_CtxSetStage(ctx, 0);
  (void)message;
  (void)lParam;
  return 0;
}

INT UI_ButtonKindDefault(UI_MsgContext* ctx, UINT message, WPARAM wParam, LPARAM lParam, const UI_ControlEntry* entry,
                         const void* data) {
  if (!ctx || !entry) return 0;
  if (message == WM_COMMAND) return UI_ButtonRun(ctx, message, wParam, lParam, entry, static_cast<const UI_ButtonAction*>(data));
  // UI_NotifyCode gives 0 for other messages, so lParam is read as a notification for WM_NOTIFY
  // alone.
  if (message == UIM_REFRESH || UI_NotifyCode(message, lParam) == PSN_SETACTIVE) ShowButtonState(ctx, entry);
  return 0;
}
