// The colour tab of the document sheet (dialog 3: template 505, and 537
// on a database of device kind 2) and the colour balance page (dialog 11,
// template 506) of its colour sheet.
#pragma once

#include "driver/ui/UI_DialogRegistry.h"
#include "platform/wintypes.h"
#include "platform/winuser.h"

// The binding of the matching choice list for a method (setting 293): 390
// for method 2, 23 (the rendering intent) for 3, 36914 (none) otherwise.
WORD UI_MatchingChoiceBinding(LONG method);
// The binding position of a colour-balance control for the target list's
// value and the per-target switch: the target itself when per target, else
// the common value (the last of four); -1 when the target is out of range.
INT UI_BalanceBindingIndex(LONG target, LONG perTarget, INT bindingCount);

INT_PTR CALLBACK UI_DocTab3DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UI_ColourBalanceDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

extern const UI_DialogRef UI_DocTab3Ref;         // template 505
extern const UI_DialogRef UI_DocTab3VariantRef;  // template 537
extern const UI_DialogRef UI_ColourBalanceRef;
// Makes both forms of the tab known to the session's registry (and forgets
// them again); the colour sheet's pages come with them.
BOOL UI_ColourTabRegister();
void UI_ColourTabUnregister();
