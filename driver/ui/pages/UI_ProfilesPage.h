// The colour profiles page (dialog 27, template 507): the check of a
// colour profile the user picks or the settings name.
#pragma once

#include "platform/wintypes.h"
#include "platform/winuser.h"

// 1 when the file at path is an RGB display or scanner profile with an
// XYZ or Lab connection space; else 0, after telling the user in a warning
// (caption 265): string 381 and the file name when the file cannot be
// opened, string 388 for any other failure. Strings come from module (null:
// the resource file).
INT UI_ProfileCheckFile(HWND owner, HMODULE module, LPCWSTR path);

struct UI_MsgContext;
struct UI_DialogRef;

// A chosen file for the first (1303, 1832) or second profile (1304, 1305,
// 1833): checked, then stored and the context marked changed; 1 when
// accepted, else 0 and nothing changes.
INT UI_Profile1Chosen(UI_MsgContext* context, LPCWSTR path);
INT UI_Profile2Chosen(UI_MsgContext* context, LPCWSTR path);

INT_PTR CALLBACK UI_ProfilesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
struct UI_DialogDesc;
extern const UI_DialogDesc UI_ProfilesPageDesc;
extern const UI_DialogRef UI_ProfilesPageRef;
