// Message dispatch of the user interface's dialogs. Every dialog procedure
// is three steps:
//
//   UI_SlotHandler h; INT slot;
//   if (!UI_MapMessageToSlot(msg, wp, lp, kind, &h, &slot)) return FALSE;
//   UI_OverrideSlot(MyInit, 1, &h, slot);          // optional, per own slot
//   return UI_DispatchMessage(dialog, msg, wp, lp, index, kind, h);
//
// The map turns a message into one of 25 slots; the kind's slot table gives
// the framework's handler of the slot; the dispatcher builds the message
// context and calls it. Control messages reach the control whose entry of
// the dialog's control table they address (then the five common buttons);
// a handler that reports a change has it propagated (UI_OnSettingsChanged).
#pragma once

#include "driver/ui/framework/UI_MsgContext.h"

#define UI_SLOT_COUNT 25

// Slots of the message map.
enum : INT {
  UI_SLOT_COMMAND = 0,
  UI_SLOT_INITDIALOG = 1,
  UI_SLOT_SETACTIVE = 2,
  UI_SLOT_KILLACTIVE = 3,
  UI_SLOT_RESET = 4,
  UI_SLOT_APPLY = 5,
  UI_SLOT_PSN_HELP = 6,
  UI_SLOT_TCN_SELCHANGE = 7,
  UI_SLOT_VSCROLL = 8,
  UI_SLOT_HSCROLL = 9,
  UI_SLOT_HELP = 10,
  UI_SLOT_CONTEXTMENU = 11,
  UI_SLOT_MEASUREITEM = 12,
  UI_SLOT_DRAWITEM = 13,
  UI_SLOT_ERASEBKGND = 14,
  UI_SLOT_VKEYTOITEM = 15,
  UI_SLOT_QUERYNEWPALETTE = 16,
  UI_SLOT_PALETTECHANGED = 17,
  UI_SLOT_PAINT = 18,
  UI_SLOT_MOUSEMOVE = 19,
  UI_SLOT_DESTROY = 20,
  UI_SLOT_QUERYINDEX = 21,
  UI_SLOT_CONTROLMSG1 = 22,
  UI_SLOT_CONTROLMSG2 = 23,
  UI_SLOT_SHOWWARNINGS = 24,
};

// The message's slot and the kind's handler for it (possibly null). 1 when
// the message is in the map and the kind is 1, 3 or 4; a WM_NOTIFY matches
// by the low 16 bits of NMHDR.code at LPARAM. *slot is written as soon as
// the row is found (also for an unknown kind).
BOOL UI_MapMessageToSlot(UINT message, WPARAM wParam, LPARAM lParam, WORD kind, UI_SlotHandler* handler, INT* slot);
// *handler := replacement when slot equals mappedSlot. 0 when either slot
// is 25 or more or handler is null; 1 otherwise (also without a change).
BOOL UI_OverrideSlot(UI_SlotHandler replacement, INT slot, UI_SlotHandler* handler, INT mappedSlot);
// Builds the context (UI_CtxInit; owner: the dialog's parent for a tab, the
// instance's owner otherwise) and the slot call with the dialog's control
// table (none for an index without descriptor, and for UI_DIALOG_OUTSIDE),
// calls the handler, frees the context and its changed-id list. 0 for a
// null handler or when the context cannot be allocated.
INT_PTR UI_DispatchMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT dialogIndex, WORD kind,
                           UI_SlotHandler handler);
// Calls every entry's handler (own, else the kind default; none: skipped)
// in table order with context->message := message. A result other than
// defaultResult becomes the result (the last one wins), except that for
// UIM_VALIDATE the first such result ends the broadcast.
INT UI_BroadcastToControls(UI_MsgContext* context, UINT message, WPARAM wParam, LPARAM lParam,
                           const UI_ControlEntry* controls, INT count, INT defaultResult);
// The entry a control message addresses: WM_COMMAND by LOWORD(WPARAM);
// WM_DRAWITEM, WM_MEASUREITEM, 2530 and 2531 by WPARAM (the table, then the
// common buttons). 1 with *entry.
BOOL UI_FindControlById(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, const UI_ControlEntry* controls, INT count,
                        const UI_ControlEntry** entry);
// WM_VKEYTOITEM, WM_HSCROLL, WM_VSCROLL: the entry whose control window is
// LPARAM (entries without a window skipped). 1 with *entry.
BOOL UI_FindControlByHwnd(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, UI_ControlEntry* controls,
                          INT count, const UI_ControlEntry** entry);

// Slot handlers of the dispatcher.
// Slots 0, 8, 9, 13, 15, 22, 23 (and 12 when a dialog routes it here): the
// addressed control's handler, then propagation of a reported change. 1
// when no control is addressed.
INT_PTR UI_SlotControlMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT dialogIndex,
                              UI_SlotCall* call);
// Slots 16-18: WM_PAINT, WM_QUERYNEWPALETTE, WM_PALETTECHANGED broadcast to
// the controls (default 0).
INT_PTR UI_SlotPaint(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT dialogIndex, UI_SlotCall* call);
// Slot 21: writes the dialog index to the INT at LPARAM; 0.
INT_PTR UI_SlotQueryIndex(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT dialogIndex,
                          UI_SlotCall* call);

// The life-cycle slots (page and dialog life cycle, owner-drawn rows).
INT_PTR UI_SlotInitPage(HWND, UINT, WPARAM, LPARAM, INT, UI_SlotCall*);       // 1, tabs
INT_PTR UI_SlotInitSheetPage(HWND, UINT, WPARAM, LPARAM, INT, UI_SlotCall*);  // 1, secondary sheet pages
INT_PTR UI_SlotInitModal(HWND, UINT, WPARAM, LPARAM, INT, UI_SlotCall*);      // 1, modal dialogs
INT_PTR UI_SlotSetActive(HWND, UINT, WPARAM, LPARAM, INT, UI_SlotCall*);      // 2
INT_PTR UI_SlotKillActive(HWND, UINT, WPARAM, LPARAM, INT, UI_SlotCall*);     // 3
INT_PTR UI_SlotReset(HWND, UINT, WPARAM, LPARAM, INT, UI_SlotCall*);          // 4
INT_PTR UI_SlotApply(HWND, UINT, WPARAM, LPARAM, INT, UI_SlotCall*);          // 5
INT_PTR UI_SlotHelp(HWND, UINT, WPARAM, LPARAM, INT, UI_SlotCall*);           // 6, 10, 11
INT_PTR UI_SlotMeasureItem(HWND, UINT, WPARAM, LPARAM, INT, UI_SlotCall*);    // 12
INT_PTR UI_SlotEraseBackground(HWND, UINT, WPARAM, LPARAM, INT, UI_SlotCall*);      // 14
INT_PTR UI_SlotShowDeferredWarning(HWND, UINT, WPARAM, LPARAM, INT, UI_SlotCall*);  // 24

// The answer of a property-sheet notification whose result is the
// controls' (PSN_KILLACTIVE, PSN_APPLY): DWLP_MSGRESULT := result (0 lets
// the sheet go on, 1 keeps the page or refuses the apply) and TRUE, the
// dialog procedure's return that makes the sheet read it. Setting 1
// whatever the controls said would hold every page and every close.
INT_PTR UI_AnswerNotification(HWND dialog, INT_PTR result);

// The kind default handler of a control kind (1-14); null for another kind.
UI_ControlHandler UI_GetKindHandler(WORD kind);
// The five common buttons (OK 1092, Cancel 1091 and IDCANCEL, restore
// defaults 1090, help 1341; push buttons), searched after a dialog's own
// table for commands and included in read-only presentation.
const UI_ControlEntry* UI_GetCommonButtons(INT* count);
