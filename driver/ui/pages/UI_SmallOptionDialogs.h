// Small option pages and dialogs that are framework controls only: the
// paper size page of the paper sheet (dialog 14, template 2590) and the
// three dialogs of the paper source tab: source options (10, 509), tray 4
// (40, 3460) and manual feed (41, 3490). Their procedures only dispatch.
#pragma once

#include "driver/ui/UI_DialogRegistry.h"

// The dialog-wide binding of the settings the preview picture depends on,
// so that the framework reads them and refreshes the picture when they
// change (flags 0). Used by every dialog that shows the preview.
#define UI_PREVIEW_BINDING_COUNT 40
extern const UI_OptionBinding UI_PreviewBindings[UI_PREVIEW_BINDING_COUNT];

INT_PTR CALLBACK UI_Dlg14Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UI_Dlg10Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UI_Dlg40Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK UI_Dlg41Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

extern const UI_DialogDesc UI_Dlg14Desc;
extern const UI_DialogDesc UI_Dlg10Desc;
extern const UI_DialogDesc UI_Dlg40Desc;
extern const UI_DialogDesc UI_Dlg41Desc;
