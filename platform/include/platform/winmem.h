// Heaps and global/local memory blocks. Every block is tracked, so a heap
// can be destroyed with its blocks, and a bad pointer or handle is refused
// (FALSE / null + ERROR_INVALID_HANDLE or ERROR_INVALID_PARAMETER) instead of
// corrupting memory. Thread-safe. Failures can be injected for tests
// (tavo_sim_FailAllocAfter).
#pragma once
#include "platform/wintypes.h"

#define HEAP_NO_SERIALIZE 0x00000001
#define HEAP_GENERATE_EXCEPTIONS 0x00000004
#define HEAP_ZERO_MEMORY 0x00000008
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LMEM_MODIFY 0x0080
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

extern "C" {
// The process heap: never destroyed.
WINAPI_EXPORT HANDLE GetProcessHeap();
// A private heap; maximumSize 0 means growable, else the total of its live
// blocks may not exceed it.
WINAPI_EXPORT HANDLE HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize);
// Frees every block still in the heap. FALSE for the process heap.
WINAPI_EXPORT BOOL HeapDestroy(HANDLE heap);
// Null on failure (no exceptions are raised, whatever the flags).
WINAPI_EXPORT LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
// Keeps the data; HEAP_ZERO_MEMORY zero-fills the grown part. A failed
// re-allocation leaves the block as it was.
WINAPI_EXPORT LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
// Freeing null succeeds.
WINAPI_EXPORT BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
// (SIZE_T)-1 for a block the heap does not hold.
WINAPI_EXPORT SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID block);

// Global blocks are always zero-filled (also the part a re-allocation adds).
// GMEM_FIXED: the handle is the address. GMEM_MOVEABLE: a handle to lock.
WINAPI_EXPORT HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
WINAPI_EXPORT LPVOID GlobalLock(HGLOBAL mem);
// TRUE while still locked; FALSE with NO_ERROR when the count reached 0.
WINAPI_EXPORT BOOL GlobalUnlock(HGLOBAL mem);
// Null on success, the handle on failure.
WINAPI_EXPORT HGLOBAL GlobalFree(HGLOBAL mem);
WINAPI_EXPORT SIZE_T GlobalSize(HGLOBAL mem);
// A moveable block may move (its handle stays); a fixed block moves only
// with GMEM_MOVEABLE in flags, else it cannot grow (null +
// ERROR_NOT_ENOUGH_MEMORY).
WINAPI_EXPORT HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
WINAPI_EXPORT HGLOBAL GlobalHandle(LPCVOID address);

// Local blocks: the same blocks and rules as global ones.
WINAPI_EXPORT HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
WINAPI_EXPORT HLOCAL LocalFree(HLOCAL mem);
WINAPI_EXPORT LPVOID LocalLock(HLOCAL mem);
WINAPI_EXPORT BOOL LocalUnlock(HLOCAL mem);
WINAPI_EXPORT SIZE_T LocalSize(HLOCAL mem);
WINAPI_EXPORT HLOCAL LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags);
}
