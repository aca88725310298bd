// Windows as the driver's older code meets them (parent, instance, whether
// a window exists), now the window manager's own calls, plus the test hooks
// that make bare windows without a class of their own.
#pragma once
#include "platform/winuser.h"

extern "C" {
// A top-level window of a plain class, owned by `parent` when it is given
// (GetParent answers the owner), with the module instance.
WINAPI_EXPORT HWND tavo_sim_CreateWindow(HWND parent, HINSTANCE instance);
// DestroyWindow from any thread.
WINAPI_EXPORT BOOL tavo_sim_DestroyWindow(HWND window);
}
