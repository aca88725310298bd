// The imager's memory context: one heap and one "tmpzb_" temporary-file table
// over each of the display-list and render areas, one pair current. Every
// allocation and temporary file of the imager, page manager and renderer goes
// to the current pair. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "render/imager/IMG_Heap.h"
#include "render/imager/IMG_TempFiles.h"

// Lies right behind the imager job record; the display-list heap follows it.
struct IMG_MemoryContext {
    IMG_Heap* renderHeap;         // heap over the render area
    IMG_Heap* dlHeap;             // heap over the rest of the display-list area
    IMG_Heap* currentHeap;        // one of the two
    IMG_TempFiles* renderFiles;   // table in the render heap
    IMG_TempFiles* dlFiles;       // table in the display-list heap
    IMG_TempFiles* currentFiles;  // the table of the current heap
};
static_assert(sizeof(IMG_MemoryContext) == 48, "six pointers");

// Stream positioning origins of IMG_Memory_Seek.
enum IMG_SeekOrigin : int32_t {
    IMG_SEEK_START = 0,
    IMG_SEEK_CURRENT = 1,
    IMG_SEEK_END = 2,
};

// Builds the context at areas[0] (moved up to pointer alignment), the display-list heap right behind it over
// sizes[0] minus the context, the render heap over areas[1] / sizes[1], and a
// table with `pathPrefix` in each heap (display list first); the display-list
// pair is current. count must be 2 or 3 (a third area is ignored). Null when
// any step fails (area under 102400 bytes, prefix over 244 characters, area
// size over 2^31 - 1); nothing to undo, the areas are the caller's.
IMG_MemoryContext* IMG_Memory_Create(void* const areas[], const uint32_t sizes[], int32_t count,
                                     const char* pathPrefix);

// Closes the display-list table, then the render table (their temporary files
// are removed). The heaps need no release.
void IMG_Memory_Destroy(IMG_MemoryContext* memory);

// Render heap and table become current / display-list heap and table (normal).
void IMG_Memory_UseRenderArea(IMG_MemoryContext* memory);
void IMG_Memory_UseDLArea(IMG_MemoryContext* memory);

// Current heap; see IMG_Heap_Alloc / _Free / _AllocTop / _FreeTop. Inline:
// every short-lived object comes and goes through the first two.
inline void* IMG_Memory_Alloc(IMG_MemoryContext* memory, uint32_t bytes) {
    return IMG_Heap_Alloc(memory->currentHeap, bytes);
}
inline void IMG_Memory_Free(IMG_MemoryContext* memory, void* block) { IMG_Heap_Free(memory->currentHeap, block); }
void* IMG_Memory_AllocTop(IMG_MemoryContext* memory, uint32_t bytes);
void IMG_Memory_FreeTop(IMG_MemoryContext* memory, void* block);

// Current heap; see IMG_Heap_SetLowMemoryHandler. Returns 0.
int32_t IMG_Memory_SetLowMemoryHandler(IMG_MemoryContext* memory, int32_t highLimitBytes,
                                       IMG_LowMemoryHandler handler, void* data);
void IMG_Memory_Lock(IMG_MemoryContext* memory);
void IMG_Memory_Unlock(IMG_MemoryContext* memory);

// Current heap; see IMG_Heap_LendFree / IMG_Heap_ReturnLent.
void IMG_Memory_LendFree(IMG_MemoryContext* memory, void** outBlock, int32_t* outBytes);
void IMG_Memory_ReturnLent(IMG_MemoryContext* memory);

// sizeBytes of the display-list heap, whichever heap is current.
int32_t IMG_Memory_DLAreaSize(IMG_MemoryContext* memory);

// New temporary file of the current table, opened "w+b"; null on failure.
FILE* IMG_Memory_CreateTempFile(IMG_MemoryContext* memory);

// Closes through the current table (see IMG_TempFiles_Close); 0 or the failure code.
int IMG_Memory_CloseFile(IMG_MemoryContext* memory, FILE* stream);

// Buffered item reads and writes; the number of items moved.
size_t IMG_Memory_Read(IMG_MemoryContext* memory, void* buffer, size_t itemSize, size_t count,
                       FILE* stream);
size_t IMG_Memory_Write(IMG_MemoryContext* memory, const void* data, size_t itemSize, size_t count,
                        FILE* stream);

// Positions the stream (origin an IMG_SeekOrigin); 0 on success, -1 for an
// unknown origin or a failed seek.
int IMG_Memory_Seek(IMG_MemoryContext* memory, FILE* stream, int32_t offset, int32_t origin);

// The stream's file descriptor (stream not null).
int32_t IMG_Memory_FileNo(IMG_MemoryContext* memory, FILE* stream);

// Opens `path` unchanged as a buffered stream, outside the tables (nothing
// removes it); close it with IMG_Memory_CloseStream. Null on failure.
FILE* IMG_Memory_OpenFile(IMG_MemoryContext* memory, const char* path, const char* mode);
int IMG_Memory_CloseStream(IMG_MemoryContext* memory, FILE* stream);
