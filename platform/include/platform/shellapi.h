// The shell's ShellExecuteW: recorded for tests (tavo_sim_window.h), never
// run. The answer is a value above 32, as a successful start gives.
#pragma once
#include "platform/winuser.h"

extern "C" {
WINAPI_EXPORT HINSTANCE ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                                      LPCWSTR directory, INT show);
}
