// Windows runs a module's DllMain at attach and detach (the loader here runs
// DllInitialize itself): the same work either way.
#ifdef _WIN32
#include "driver/ui/UI_SheetExports.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  return DllInitialize(module, reason, reserved);
}
#endif
