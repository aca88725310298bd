// HTML Help: HtmlHelpW is recorded for tests (tavo_sim_window.h), no help
// window appears. The help control stand-in ("hhctrl.ocx") exports the same
// call by ordinal 15, as the system's control does.
#pragma once
#include "platform/winuser.h"

#define HH_DISPLAY_TOPIC 0x0000
#define HH_DISPLAY_TOC 0x0001
#define HH_DISPLAY_INDEX 0x0002
#define HH_DISPLAY_SEARCH 0x0003
#define HH_HELP_CONTEXT 0x000F
#define HH_TP_HELP_CONTEXTMENU 0x0010
#define HH_TP_HELP_WM_HELP 0x0011
#define HH_CLOSE_ALL 0x0012

extern "C" {
// Returns null (no help window is made); the call is recorded.
WINAPI_EXPORT HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data);
}
