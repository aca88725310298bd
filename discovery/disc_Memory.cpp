/*
 * Wraps the process heap; a size of zero becomes one byte, and re-allocating NULL is a plain
 * allocation.
 */
#include "discovery/disc_Memory.h"

#include "platform/winmem.h"

void* disc_Alloc(std::size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes ? bytes : 1); }

void* disc_Realloc(void* block, std::size_t bytes) {
  if (!block) return disc_Alloc(bytes);
  return HeapReAlloc(GetProcessHeap(), 0, block, bytes ? bytes : 1);
}

void disc_Free(void* block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}
