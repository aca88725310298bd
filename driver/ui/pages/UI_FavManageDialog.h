// The manage dialog of saved settings sets (dialog 36, template 930): the
// list of sets, their order, names and comments, the summary of the
// selected set, and its export to and import from an exchange file. The
// dialog edits copies of the entries; OK writes names, comments and the
// index, Cancel drops the copies.
#pragma once

#include "driver/ui/UI_DialogRegistry.h"

#define UI_IDS_FAV_DELETE 484

INT_PTR CALLBACK UI_FavManageDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
extern const UI_DialogDesc UI_FavManageDesc;
