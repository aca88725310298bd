// A printer driver runs in the spooler's process, where gdi32 exports no
// engine heap: the engine's blocks there (those EngComputeGlyphSet hands out
// among them) are the process's local memory.
#include "platform/sdk.h"

extern "C" {

PVOID APIENTRY EngAllocMem(ULONG flags, ULONG size, ULONG) {
  return LocalAlloc((flags & FL_ZERO_MEMORY) ? LPTR : LMEM_FIXED, size);
}

VOID APIENTRY EngFreeMem(PVOID block) {
  if (block != nullptr) LocalFree(block);
}

}  // extern "C"
