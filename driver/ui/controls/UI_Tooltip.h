// Tooltip windows of the dialogs and their tools. The tools belong to the
// dialog; a text given as a resource id is loaded from the resource file.
#pragma once

#include "platform/windows.h"

// A "tooltips_class32" window owned by dialog (TTS_ALWAYSTIP), with the
// resource file as its module; when maxWidth is not 0 its tips wrap at that
// width. Null when it cannot be made.
HWND UI_TooltipCreate(HWND dialog, INT maxWidth);
// Adds (TTM_ADDTOOLW) or retexts (TTM_UPDATETIPTEXTW) tool `id` of dialog.
// 0 for a null text, else 1: the answer is not checked.
BOOL UI_TooltipAdd(HWND dialog, HWND tooltip, UINT_PTR id, UINT flags, LPCWSTR text);
BOOL UI_TooltipSetText(HWND dialog, HWND tooltip, UINT_PTR id, UINT flags, LPCWSTR text);
// Moves the tool's rectangle (dialog client coordinates; all zero: never shown). 1.
BOOL UI_TooltipSetRect(HWND dialog, HWND tooltip, UINT_PTR id, UINT flags, const RECT* rect);
