// Windows as the driver meets them: a window's parent and module instance,
// and whether it still exists. There is no window system here; tests make
// and close windows with the tavo_sim calls below (process-wide table).
#pragma once
#include "platform/wintypes.h"

#define GWLP_HINSTANCE (-6)

extern "C" {
// The parent (or owner) window; null for a top-level window or an unknown one.
WINAPI_EXPORT HWND GetParent(HWND window);
WINAPI_EXPORT BOOL IsWindow(HWND window);
// GWLP_HINSTANCE: the module instance the window was made with; other
// indexes and unknown windows give 0.
WINAPI_EXPORT LONG_PTR GetWindowLongPtrW(HWND window, int index);
// The active window (tavo_sim_SetActiveWindow); null when none is, or when
// it has been closed.
WINAPI_EXPORT HWND GetActiveWindow();

// A window of the simulated system with its parent (or null) and instance.
WINAPI_EXPORT HWND tavo_sim_CreateWindow(HWND parent, HINSTANCE instance);
// Closes a window; its children keep their (now stale) parent handle.
WINAPI_EXPORT BOOL tavo_sim_DestroyWindow(HWND window);
// The window a person has activated (null for none).
WINAPI_EXPORT void tavo_sim_SetActiveWindow(HWND window);
}
