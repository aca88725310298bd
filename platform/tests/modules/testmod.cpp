// A module for the loader tests: records its DllMain calls.
#include <cstdio>
#include <cstdlib>

#include "platform/winload.h"

namespace {
HMODULE g_self = nullptr;
}

TAVO_EXPORT BOOL DllMain(HMODULE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    if (std::getenv("TAVOPLAT_TESTMOD_REFUSE")) return FALSE;
    g_self = self;
  } else if (reason == DLL_PROCESS_DETACH) {
    if (const char* mark = std::getenv("TAVOPLAT_TESTMOD_MARK")) {
      if (FILE* f = std::fopen(mark, "w")) std::fclose(f);
    }
  }
  return TRUE;
}

// The handle DllMain was given.
TAVO_EXPORT HMODULE TM_Self() { return g_self; }
