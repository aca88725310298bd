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

// A resource section that lies, written byte by byte as the .res format
// lays it out, for the resource reader's tests: the standard empty first
// entry; a string block (ids 0-15, English) whose entry 0 is "abc" and
// whose entry 1 claims 500 characters of which 2 follow; then a dialog
// (name 5) whose size runs past the section's end.
#define TM_DWORD(v) (v) & 0xFF, ((v) >> 8) & 0xFF, ((v) >> 16) & 0xFF, ((v) >> 24) & 0xFF
#define TM_WORD(v) (v) & 0xFF, ((v) >> 8) & 0xFF
#define TM_HEAD(size, type, name, lang) \
  TM_DWORD(size), TM_DWORD(32), TM_WORD(0xFFFF), TM_WORD(type), TM_WORD(0xFFFF), TM_WORD(name), TM_DWORD(0), \
      TM_WORD(0x1030), TM_WORD(lang), TM_DWORD(0), TM_DWORD(0)
TAVO_EXPORT const unsigned char tavo_resource_section[] = {
    TM_HEAD(0, 0, 0, 0),
    TM_HEAD(14, 6, 1, 0x0409),
    TM_WORD(3), TM_WORD('a'), TM_WORD('b'), TM_WORD('c'),
    TM_WORD(500), TM_WORD('x'), TM_WORD('y'),
    0, 0,  // padding to a DWORD
    TM_HEAD(1000, 5, 5, 0x0409),
    TM_DWORD(0x80C80000),
};
TAVO_EXPORT const unsigned int tavo_resource_size = sizeof tavo_resource_section;
