// The driver information dialog (dialog 8, template 510): the title in a
// large bold font, the version block in a small font, a note, a picture
// and a button that opens the location the database names. A hidden
// control (3281) shows on a double click with both mouse buttons, Shift
// and Control held.
#pragma once

#include "driver/common/ddd_Access.h"
#include "driver/ui/UI_DialogRegistry.h"

#define UI_IDS_INFO_VERSION 490
#define UI_IDS_INFO_NOTE 491
#define UI_IDS_INFO_COPYRIGHT 1815

INT_PTR CALLBACK UI_InfoDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
extern const UI_DialogDesc UI_InfoDesc;

// Format 490 filled with 2, 5, 4, 0 and the model file's version (its low
// 16 bits when the top byte is 2 and the second 5). A new GlobalAlloc text,
// null without database or string.
LPWSTR UI_InfoVersionText(DddDatabase* db);
// The version value as the text shows it.
DWORD UI_InfoVersionValue(DWORD version);
// The text block: "%s %s\n%s\n\n%s" of database key 31, the version text
// (with "." appended for an unrecognised caller), string 1815 and key 32.
// A new GlobalAlloc text; null when a key or string is missing.
LPWSTR UI_InfoTextBlock(DddDatabase* db, BOOL recognisedCaller);
