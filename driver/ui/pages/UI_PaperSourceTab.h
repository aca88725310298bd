// Document tab 2, the paper source (dialog 2, template 521): the paper
// source (265) and what goes with it, the two source buttons that offer to
// switch to their source before opening their dialogs, the source options
// dialog, the pictures and the preview.
#pragma once

#include "driver/ui/UI_DialogRegistry.h"
#include "driver/ui/framework/UI_MsgContext.h"

INT_PTR CALLBACK UI_Tab2DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
extern const UI_DialogRef UI_DocTab2Ref;

// Asks whether to switch setting `setting` (the list `combo`) to `target`
// with message `messageId` (Yes and No), unless that option is dimmed or
// hidden or already chosen; on Yes the setting is written and the combo
// shows the option at its visible position. 1, or 0 on a failed read or
// write.
INT UI_OfferSource(UI_MsgContext* context, const UI_ControlEntry* button, WORD setting, INT combo, INT target,
                   INT messageId);
// The position of option i among the options that are not hidden (state 6)
// of the states of options 0..i; -1 when option i itself is hidden.
INT UI_VisiblePosition(const SHORT* states, INT i);
