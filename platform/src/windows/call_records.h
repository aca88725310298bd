// Internal: the record of calls that would leave the process (shell, help,
// processes, sounds, file dialogs), read by tests through tavo_sim_GetCall.
#pragma once
#include "platform/wintypes.h"

struct HWND__;

namespace tavo::win {
// Null texts are kept as null.
void RecordCall(const char* function, HWND__* window, const WCHAR* t1, const WCHAR* t2, const WCHAR* t3,
                const WCHAR* t4, ULONG_PTR n1, ULONG_PTR n2);
}  // namespace tavo::win
