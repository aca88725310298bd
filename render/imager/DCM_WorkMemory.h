// The work memory: the heap over the work area and the edge-sink temporary-file
// table ("tmpsif_" names). The job controller and the whole output side take
// their memory and temporary files from it. Not thread-safe: one work memory
// belongs to the thread that drives its library handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "render/imager/IMG_Heap.h"
#include "render/imager/IMG_TempFiles.h"

// Heap over the work area: the low end of an IMG_Heap alone (no high end, no
// lock, no lending, no low-memory handler). Laid over the start of its memory.
struct DCM_WorkHeap {
    IMG_HeapBlock* base;     // first 16-byte-aligned address after the record; unit 0
    IMG_HeapBlock sentinel;  // head of the circular, address-ordered free list; size 0
    IMG_HeapBlock* rover;    // where the next search starts; null until the first allocation
    int32_t usedUnits;       // units taken from the bottom, 0..totalUnits
    int32_t totalUnits;      // (sizeBytes - record) / 16 rounded down, minus 1
};

// Lies at the start of the work area; the heap's record follows it directly.
struct DCM_WorkMemory {
    DCM_WorkHeap* heap;   // heap over the rest of the area
    ES_TempFiles* files;  // "tmpsif_" table, held in the heap
};

// Lays a work heap over `memory`. Null when memory is null or sizeBytes is
// under 102400; else the record (at the first pointer-aligned address at or
// after `memory`).
DCM_WorkHeap* DCM_WorkHeap_Init(void* memory, int32_t sizeBytes);

// Best-fit block of at least `bytes` bytes (16-byte aligned, not cleared), or
// null when the heap is exhausted or the request cannot fit at all.
void* DCM_WorkHeap_Alloc(DCM_WorkHeap* heap, uint32_t bytes);

// Returns a block of this heap; null is ignored.
void DCM_WorkHeap_Free(DCM_WorkHeap* heap, void* block);

// Builds the work memory over areas[0] (count must be 1): the record at its
// start, the heap over the rest (sizes[0] minus the record), the "tmpsif_"
// table with `pathPrefix` in it. Null when count is not 1, the area is null,
// the rest is under 102400 bytes, or the table cannot be made (prefix of more
// than 243 characters, heap too small). Nothing to undo: the area is the caller's.
DCM_WorkMemory* DCM_WorkMemory_Init(void* const areas[], const uint32_t sizes[], int32_t count,
                                    const char* pathPrefix);

// Closes every stream still open in the table, removing the temporary files
// among them (files opened by name stay). Null is ignored. The area stays the
// caller's; nothing of the heap needs releasing.
void DCM_WorkMemory_Destroy(DCM_WorkMemory* memory);

// Block of at least `size` bytes from the work heap, 16-byte aligned, not
// cleared (a reused block holds old data); null when exhausted or size < 0.
void* DCM_WorkMemory_Alloc(DCM_WorkMemory* memory, int32_t size);

// Returns a block of DCM_WorkMemory_Alloc; null is ignored.
void DCM_WorkMemory_Free(DCM_WorkMemory* memory, void* block);

// New temporary file prefix + "tmpsif_data" (or "tmpsif_" + 8 letters a-m when
// that exists), created exclusively and opened "w+b"; removed when closed
// through DCM_WorkMemory_CloseFile or when the work memory is destroyed.
// Null when no name could be made, the file cannot be opened or all
// IMG_TEMPFILES_ENTRIES entries of the table are open.
FILE* DCM_WorkMemory_CreateTempFile(DCM_WorkMemory* memory);

// Opens prefix + name with the fopen `mode`, through the table; such a file is
// not temporary and stays on disk. Null when prefix + name + 2 exceeds 260
// characters (nothing touched), no entry is free, or the open fails.
FILE* DCM_WorkMemory_OpenFile(DCM_WorkMemory* memory, const char* name, const char* mode);

// Closes a stream; a temporary file of the table is also removed and its entry
// freed; a stream the table does not know is only closed. 0, or the non-zero
// result of the close or the removal.
int DCM_WorkMemory_CloseFile(DCM_WorkMemory* memory, FILE* stream);

// Buffered write of `count` items; the number of items written.
size_t DCM_WorkMemory_Write(DCM_WorkMemory* memory, const void* data, size_t itemSize, size_t count,
                            FILE* stream);

// The stream's file descriptor (stream not null).
int32_t DCM_WorkMemory_FileNo(DCM_WorkMemory* memory, FILE* stream);

// The diagnostic hook of the page manager, renderer and output side: ignores
// its input and returns null.
void* DCM_Trace(void* context, const char* format, ...);
