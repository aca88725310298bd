// The save dialog of saved settings sets (dialog 35, template 929): the
// name of the set (the drop-down lists the user's sets) and its comment;
// OK saves the dialog's settings as that set (UI_FavSaveSet).
#pragma once

#include "driver/ui/UI_DialogRegistry.h"

#define UI_IDS_FAV_TEXT_RULE 425
#define UI_IDS_FAV_FULL 482
#define UI_IDS_FAV_NAME_LABEL 4712
#define UI_IDS_FAV_SET_LABEL 4714
#define UI_IDS_FAV_NAME_IN_USE 4717

INT_PTR CALLBACK UI_FavSaveDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
extern const UI_DialogDesc UI_FavSaveDesc;

// A name the save takes: not empty, not blanks only.
BOOL UI_FavNameUsable(LPCWSTR name);
