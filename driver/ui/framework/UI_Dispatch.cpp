/*
 * Routes a dialog message through two tables: a map row gives a slot number, and that number
 * indexes the handler array of the dialog's kind. The dispatcher lends the handler a context and a
 * slot call that live for this one message. Slot handlers either look up the one control a message
 * addresses or pass the message along the control table, and both ways prefer a control's own
 * handler to the default of its kind. The context carries that default and a reported change
 * between the steps, so it is filled before a control is called.
 */
#include "driver/ui/framework/UI_Dispatch.h"

#include "driver/ui/framework/UI_ControlRuntime.h"
#include "driver/ui/UI_Session.h"
#include "driver/ui/controls/UI_CommandButton.h"
#include "platform/commctrl.h"
#include "platform/prsht.h"
#include "platform/winmem.h"
#include "platform/winuser.h"

namespace {

// The message map, searched in order; the WM_NOTIFY rows are consecutive.
struct MapRow {
  UINT message;
  UINT code;  // notification code of a WM_NOTIFY row
  // Index into the slot tables below, whose entries must therefore stand in the order of the
  // UI_SLOT values.
  INT slot;
};
// The zero row ends the search, so message 0 is not mapped. A WM_NOTIFY row placed apart from the
// others would not be reached, because the code search stops at the first row of another message.
constexpr MapRow kMessageMap[] = {
    {WM_COMMAND, 0, UI_SLOT_COMMAND},
    {WM_INITDIALOG, 0, UI_SLOT_INITDIALOG},
    {WM_NOTIFY, PSN_SETACTIVE, UI_SLOT_SETACTIVE},
    {WM_NOTIFY, PSN_KILLACTIVE, UI_SLOT_KILLACTIVE},
    {WM_NOTIFY, PSN_RESET, UI_SLOT_RESET},
    {WM_NOTIFY, PSN_APPLY, UI_SLOT_APPLY},
    {WM_NOTIFY, PSN_HELP, UI_SLOT_PSN_HELP},
    {WM_NOTIFY, TCN_SELCHANGE, UI_SLOT_TCN_SELCHANGE},
    {WM_VSCROLL, 0, UI_SLOT_VSCROLL},
    {WM_HSCROLL, 0, UI_SLOT_HSCROLL},
    {WM_HELP, 0, UI_SLOT_HELP},
    {WM_CONTEXTMENU, 0, UI_SLOT_CONTEXTMENU},
    {WM_MEASUREITEM, 0, UI_SLOT_MEASUREITEM},
    {WM_DRAWITEM, 0, UI_SLOT_DRAWITEM},
    {WM_ERASEBKGND, 0, UI_SLOT_ERASEBKGND},
    {WM_VKEYTOITEM, 0, UI_SLOT_VKEYTOITEM},
    {WM_QUERYNEWPALETTE, 0, UI_SLOT_QUERYNEWPALETTE},
    {WM_PALETTECHANGED, 0, UI_SLOT_PALETTECHANGED},
    {WM_PAINT, 0, UI_SLOT_PAINT},
    {WM_MOUSEMOVE, 0, UI_SLOT_MOUSEMOVE},
    {WM_DESTROY, 0, UI_SLOT_DESTROY},
    {UIM_GETDIALOGINDEX, 0, UI_SLOT_QUERYINDEX},
    {UIM_CONTROLMSG1, 0, UI_SLOT_CONTROLMSG1},
    {UIM_CONTROLMSG2, 0, UI_SLOT_CONTROLMSG2},
    {UIM_SHOWWARNINGS, 0, UI_SLOT_SHOWWARNINGS},
    {0, 0, 0},
};

// The slot tables of the three kinds: equal except in slot 1.
#define UI_SLOTS(init)                                                                                            \
  {UI_SlotControlMessage, init, UI_SlotSetActive, UI_SlotKillActive, UI_SlotReset, UI_SlotApply, UI_SlotHelp,   \
   nullptr, UI_SlotControlMessage, UI_SlotControlMessage, UI_SlotHelp, UI_SlotHelp, UI_SlotMeasureItem,          \
   UI_SlotControlMessage, UI_SlotEraseBackground, UI_SlotControlMessage, UI_SlotPaint, UI_SlotPaint, UI_SlotPaint, \
   nullptr, nullptr, UI_SlotQueryIndex, UI_SlotControlMessage, UI_SlotControlMessage, UI_SlotShowDeferredWarning,  \
   nullptr}
// The 26 entries are slots 0 to 24 and a closing null. Slots 7, 19 and 20 are null too, so their
// messages do nothing unless the dialog procedure installs a handler with UI_OverrideSlot.
constexpr UI_SlotHandler kTabSlots[UI_SLOT_COUNT + 1] = UI_SLOTS(UI_SlotInitPage);
constexpr UI_SlotHandler kSheetPageSlots[UI_SLOT_COUNT + 1] = UI_SLOTS(UI_SlotInitSheetPage);
constexpr UI_SlotHandler kModalSlots[UI_SLOT_COUNT + 1] = UI_SLOTS(UI_SlotInitModal);
#undef UI_SLOTS

const UI_SlotHandler* SlotTable(WORD kind) {
  switch (kind) {
    case UI_DLGKIND_TAB: return kTabSlots;
    case UI_DLGKIND_SHEET_PAGE: return kSheetPageSlots;
    case UI_DLGKIND_MODAL: return kModalSlots;
    default: return nullptr;
  }
}

// An own handler hides the kind default but can still forward to it through UI_CtxCallDefault.
// Null when the entry has neither.
UI_ControlHandler HandlerOf(const UI_ControlEntry* e, UI_ControlHandler kindDefault) {
  return e->handler ? e->handler : kindDefault;
}

// The dialog's own table is searched first, so an entry there with id 1092 wins over the common OK
// button. A null table still leaves the common buttons to search.
const UI_ControlEntry* FindById(const UI_ControlEntry* controls, INT count, INT id) {
  for (INT i = 0; controls && i < count; ++i)
    if (controls[i].controlId == id) return &controls[i];
  INT n = 0;
  const UI_ControlEntry* common = UI_GetCommonButtons(&n);
  for (INT i = 0; common && i < n; ++i)
    if (common[i].controlId == id) return &common[i];
  return nullptr;
}

// Push buttons of every dialog with the command buttons' actions.
constexpr BYTE kStaysEnabled = UI_CTLF_READONLY_ENABLED;
constexpr WORD kPushButton = 6;
constexpr UI_ButtonAction kOk{UI_ACTION_OK, nullptr};
constexpr UI_ButtonAction kCancel{UI_ACTION_CANCEL, nullptr};
constexpr UI_ButtonAction kDefaults{UI_ACTION_DEFAULTS, nullptr};
constexpr UI_ButtonAction kHelp{UI_ACTION_HELP, nullptr};
// The rows for 1091 and IDCANCEL differ in the id alone, so the Cancel button and the Esc key,
// which sends IDCANCEL, act alike. The defaults row is the one without a pointer to the
// stays-enabled flag.
constexpr UI_ControlEntry kCommonButtons[] = {
    {1092, 0, nullptr, kPushButton, nullptr, &kOk, UI_NONE, UI_NONE, &kStaysEnabled},
    {1091, 0, nullptr, kPushButton, nullptr, &kCancel, UI_NONE, UI_NONE, &kStaysEnabled},
    {IDCANCEL, 0, nullptr, kPushButton, nullptr, &kCancel, UI_NONE, UI_NONE, &kStaysEnabled},
    {1090, 0, nullptr, kPushButton, nullptr, &kDefaults, UI_NONE, UI_NONE, nullptr},
    {1341, 0, nullptr, kPushButton, nullptr, &kHelp, UI_NONE, UI_NONE, &kStaysEnabled},
};

}  // namespace

// The array is static and must not be freed. The count follows its size, so an added row is
// searched without another change.
const UI_ControlEntry* UI_GetCommonButtons(INT* count) {
  if (count) *count = INT(sizeof kCommonButtons / sizeof kCommonButtons[0]);
  return kCommonButtons;
}

// Success does not promise a handler: for an unassigned slot it returns 1 with a null one, which
// leaves the caller free to override it.
BOOL UI_MapMessageToSlot(UINT message, WPARAM, LPARAM lParam, WORD kind, UI_SlotHandler* handler, INT* slot) {
  if (!handler || !slot) return 0;
  const MapRow* row = nullptr;
  for (const MapRow* r = kMessageMap; r->message; ++r) {
    // The row's message is cut to 16 bits but the incoming one is not, so a message above 0xFFFF
    // matches no row.
    if (UINT(WORD(r->message)) != message) continue;
    if (message != WM_NOTIFY) {
      row = r;
      break;
    }
    if (!lParam) return 0;
    // Notification codes are negative numbers held in a UINT, and both sides are cut to 16 bits
    // before they are compared. PSN_APPLY, -202, becomes 0xFF36 on both and leads to slot 5.
    const WORD code = WORD(reinterpret_cast<const NMHDR*>(lParam)->code);
    for (const MapRow* n = r; n->message == WM_NOTIFY; ++n)
      if (WORD(n->code) == code) {
        row = n;
        break;
      }
    // The notify rows were searched as one block, so the outer loop is finished too. With an
    // unlisted code row is still null and the message counts as unmapped.
    break;
  }
  if (!row) return 0;
  *slot = row->slot;
  const UI_SlotHandler* table = SlotTable(kind);
  if (!table) return 0;
  *handler = table[row->slot];
  return 1;
}

BOOL UI_OverrideSlot(UI_SlotHandler replacement, INT slot, UI_SlotHandler* handler, INT mappedSlot) {
  if (!handler || slot < 0 || mappedSlot < 0 || slot >= UI_SLOT_COUNT || mappedSlot >= UI_SLOT_COUNT) return 0;
  // A null replacement is stored as well; UI_DispatchMessage then answers 0 without building a
  // context.
  if (slot == mappedSlot) *handler = replacement;
  return 1;
}

INT_PTR UI_DispatchMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT dialogIndex, WORD kind,
                           UI_SlotHandler handler) {
  if (!handler) return 0;
  const UI_ControlEntry* controls = nullptr;
  INT count = 0;
  if (dialogIndex != UI_DIALOG_OUTSIDE) UI_GetDialogControls(dialog, dialogIndex, &controls, &count);
  const UI_SheetInstance* instance = UI_GetInstance(dialog);
  HWND owner = kind == UI_DLGKIND_TAB ? GetParent(dialog) : instance ? instance->owner : nullptr;
  // Each dispatch has its own zeroed context, so a message sent from inside a handler and
  // dispatched here does not disturb the change state of the outer one.
  auto* context = static_cast<UI_MsgContext*>(GlobalAlloc(GPTR, sizeof(UI_MsgContext)));
  if (!context) return 0;
  UI_CtxInit(context, dialog, owner, dialogIndex, message, kind);
  UI_SlotCall call{context, controls, count, kind};
  const INT_PTR result = handler(dialog, message, wParam, lParam, dialogIndex, &call);
  // Frees a list that a handler left behind, as can happen after a broadcast, which does not
  // propagate changes. UI_SlotControlMessage nulls the pointer after freeing its list, so nothing
  // is freed twice.
  if (context->changedIds) GlobalFree(context->changedIds);
  GlobalFree(context);
  return result;
}

INT UI_BroadcastToControls(UI_MsgContext* context, UINT message, WPARAM wParam, LPARAM lParam,
                           const UI_ControlEntry* controls, INT count, INT defaultResult) {
  INT result = defaultResult;
  if (!context) return result;
  for (INT i = 0; controls && i < count; ++i) {
    const UI_ControlEntry* e = &controls[i];
    // Must be set anew for each entry before the call, since UI_CtxCallDefault reads it from the
    // context.
    context->defaultHandler = UI_GetKindHandler(e->kind);
    UI_ControlHandler h = HandlerOf(e, context->defaultHandler);
    if (!h) continue;
    // Written again for each control because a handler can change it with UI_CtxSetMessage.
    context->message = message;
    const INT r = h(context, message, wParam, lParam, e, e->handlerData);
    if (r == defaultResult) continue;
    // With default 0 and answers 0, 3, 0, 5 the broadcast gives 5; for UIM_VALIDATE it gives 3 and
    // the fourth control is not asked.
    if (message == UIM_VALIDATE) return r;
    result = r;
  }
  return result;
}

BOOL UI_FindControlById(HWND, UINT message, WPARAM wParam, LPARAM, const UI_ControlEntry* controls, INT count,
                        const UI_ControlEntry** entry) {
  if (!entry) return 0;
  INT id;
  switch (message) {
    // The high word holds the notification code: WPARAM 0x00010444 names control 0x444, which is
    // 1092.
    case WM_COMMAND: id = LOWORD(wParam); break;
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case UIM_CONTROLMSG1:
    case UIM_CONTROLMSG2: id = INT(wParam); break;
    default: return 0;
  }
  const UI_ControlEntry* e = FindById(controls, count, id);
  if (!e) return 0;
  *entry = e;
  return 1;
}

BOOL UI_FindControlByHwnd(HWND dialog, UINT message, WPARAM, LPARAM lParam, const UI_ControlEntry* controls, INT count,
                          const UI_ControlEntry** entry) {
  // A window's own scroll bar sends its scroll messages with a zero LPARAM, so they address no
  // control here.
  if (!entry || !dialog || !lParam) return 0;
  if (message != WM_VKEYTOITEM && message != WM_HSCROLL && message != WM_VSCROLL) return 0;
  HWND target = reinterpret_cast<HWND>(lParam);
  for (INT i = 0; controls && i < count; ++i) {
    const INT id = controls[i].controlId;
    if (id == UI_NONE) continue;
    // GetDlgItem gives null for an absent control, which cannot equal the non-null target. The
    // common buttons are not searched by window.
    if (GetDlgItem(dialog, id) == target) {
      *entry = &controls[i];
      return 1;
    }
  }
  return 0;
}

// The result is 1 when nothing was addressed, otherwise what the control's handler returned, or 0
// when the found control has no handler at all.
INT_PTR UI_SlotControlMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT, UI_SlotCall* call) {
  switch (message) {
    case WM_COMMAND:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case UIM_CONTROLMSG1:
    case UIM_CONTROLMSG2:
    case WM_VKEYTOITEM:
    case WM_HSCROLL:
    case WM_VSCROLL: break;
    default: return 1;
  }
  // A dialog without a control table stops here, so its common buttons are not reached either.
  if (!dialog || !call || !call->context || !call->controls) return 1;
  UI_MsgContext* context = call->context;
  const UI_ControlEntry* entry = nullptr;
  const bool byWindow = message == WM_VKEYTOITEM || message == WM_HSCROLL || message == WM_VSCROLL;
  const BOOL found = byWindow ? UI_FindControlByHwnd(dialog, message, wParam, lParam, call->controls,
                                                     call->controlCount, &entry)
                              : UI_FindControlById(dialog, message, wParam, lParam, call->controls,
                                                   call->controlCount, &entry);
  if (!found) return 1;
  context->defaultHandler = UI_GetKindHandler(entry->kind);
  UI_ControlHandler h = HandlerOf(entry, context->defaultHandler);
  INT result = 0;
  if (h) result = h(context, message, wParam, lParam, entry, entry->handlerData);
  // Just the value 1 starts propagation. The ids are passed on first, then freed, and the pointer
  // is cleared so that the dispatcher does not free them again.
  if (context->changed == 1) {
    UI_OnSettingsChanged(context, context->changedIds);
    context->changed = 0;
    if (context->changedIds) GlobalFree(context->changedIds);
    context->changedIds = nullptr;
  }
  context->defaultHandler = nullptr;
  return result;
}

INT_PTR UI_SlotPaint(HWND, UINT message, WPARAM wParam, LPARAM lParam, INT, UI_SlotCall* call) {
  if (message != WM_PAINT && message != WM_QUERYNEWPALETTE && message != WM_PALETTECHANGED) return 1;
  if (!call || !call->context || !call->controls) return 1;
  return UI_BroadcastToControls(call->context, message, wParam, lParam, call->controls, call->controlCount, 0);
}

// The dialog procedure should return this value at once, since a message handled in between could
// overwrite DWLP_MSGRESULT. A null dialog gives FALSE, so the sheet does not read a result.
INT_PTR UI_AnswerNotification(HWND dialog, INT_PTR result) {
  if (!dialog) return FALSE;
  SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
  return TRUE;
}

INT_PTR UI_SlotQueryIndex(HWND, UINT message, WPARAM, LPARAM lParam, INT dialogIndex, UI_SlotCall*) {
  if (message != UIM_GETDIALOGINDEX) return 1;
  // A zero LPARAM skips the write, and the answer is still 0.
  if (lParam) *reinterpret_cast<INT*>(lParam) = dialogIndex;
  return 0;
}
