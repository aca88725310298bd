// The life of every dialog of the user interface: initialisation with its
// control runtimes, activation with fresh values and option states,
// validation when a page is left, commit and rollback at apply and reset,
// help, the read-only presentation and the warnings queued before the
// first paint. The slot handlers of these messages are declared with the
// dispatcher (driver/ui/framework/UI_Dispatch.h).
#pragma once

#include "driver/ui/UI_Session.h"
#include "driver/ui/framework/UI_Dispatch.h"

#define UI_SETACTIVE_AFTER_REFUSAL (-201)  // WPARAM of an activation that restores a refused page

// Stores the instance in the dialog, titles it from the pending title item,
// makes its tooltip window and runtimes and tells the controls. The
// broadcast's result, 0 without instance or control table.
INT UI_InitDialogCommon(HWND dialog, UI_SheetInstance* instance, INT dialogIndex, UI_SlotCall* call);
// The processing of a notification; lParam is the PSHNOTIFY. Activation
// always answers 0; leaving, apply answer 1 to keep the page or the sheet.
INT UI_OnSetActive(HWND dialog, WPARAM wParam, LPARAM lParam, INT dialogIndex, UI_SlotCall* call);
INT UI_OnKillActive(HWND dialog, WPARAM wParam, LPARAM lParam, INT dialogIndex, UI_SlotCall* call);
INT UI_OnApply(HWND dialog, WPARAM wParam, LPARAM lParam, INT dialogIndex, UI_SlotCall* call);
INT UI_OnReset(HWND dialog, WPARAM wParam, LPARAM lParam, INT dialogIndex, UI_SlotCall* call);
// Help of the dialog for PSN_HELP (the descriptor's context id in the
// session's ".chm" or ".hlp" file). Always 1.
INT UI_ShowHelp(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, INT dialogIndex, UI_SlotCall* call);
// Disables what may not change: the common buttons, then the dialog's
// controls (extra flag bit 0 keeps one enabled; display state 6 hides),
// each followed by the descriptor's read-only list.
void UI_ApplyReadOnly(HWND dialog, INT dialogIndex, UI_SlotCall* call);
