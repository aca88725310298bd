/*
 * Lays a small heap and a temporary-file table into one block of caller memory and serves
 * allocations and files from them. Start-up has a fixed order: the heap comes first because the
 * file table is allocated from it. Free blocks sit in a list searched from the rover; when nothing
 * fits, fresh units are taken from the untouched part above usedUnits and join that list. Teardown
 * only closes the table, since heap blocks vanish with the caller's memory.
 */
#include "render/imager/DCM_WorkMemory.h"

#include <algorithm>
#include <climits>

namespace {

// Rounds an address up by adding alignment - 1 and clearing the low bits, so alignment must be a
// power of two: 0x1003 with 8 gives 0x1008.
template <typename T>
T* AlignUp(void* p, size_t alignment) {
    auto v = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<T*>((v + alignment - 1) & ~(uintptr_t)(alignment - 1));
}

}  // namespace

DCM_WorkHeap* DCM_WorkHeap_Init(void* memory, int32_t sizeBytes) {
    if (memory == nullptr || sizeBytes < IMG_HEAP_MIN_BYTES) return nullptr;
    auto* heap = AlignUp<DCM_WorkHeap>(memory, alignof(DCM_WorkHeap));
    int64_t bytes = (int64_t)sizeBytes - ((char*)heap - (char*)memory);
    heap->base = AlignUp<IMG_HeapBlock>(heap + 1, IMG_HEAP_UNIT);
    heap->sentinel = IMG_HeapBlock{nullptr, 0, 0};
    heap->rover = nullptr;
    heap->usedUnits = 0;
    // The unit given up here covers the up to 15 bytes lost when base was aligned to 16.
    heap->totalUnits = (int32_t)((bytes - (int64_t)sizeof(DCM_WorkHeap)) / IMG_HEAP_UNIT) - 1;
    return heap;
}

void* DCM_WorkHeap_Alloc(DCM_WorkHeap* heap, uint32_t bytes) {
    int32_t n;
    if (!IMG_Heap_Units(bytes, heap->totalUnits, &n)) return nullptr;
    if (heap->rover == nullptr) {
        heap->sentinel.next = &heap->sentinel;
        heap->rover = &heap->sentinel;
    }
    // A miss adds a free block of at least n units, so the next pass can take it; the loop ends
    // there or when the units run out.
    for (;;) {
        if (IMG_HeapBlock* b = IMG_HeapList_Take(&heap->rover, n, true)) return b + 1;
        int32_t g = std::max(n, IMG_HEAP_MIN_GROWTH);
        if ((int64_t)heap->usedUnits + g > heap->totalUnits) return nullptr;
        IMG_HeapBlock* block = heap->base + heap->usedUnits;
        block->next = nullptr;
        block->units = g;
        block->unused = 0;
        heap->usedUnits += g;
        IMG_HeapList_Insert(&heap->rover, block);
    }
}

void DCM_WorkHeap_Free(DCM_WorkHeap* heap, void* block) {
    if (block == nullptr || heap->rover == nullptr) return;
    // Steps back from the payload to the header in front of it, undoing the b + 1 of the
    // allocation.
    IMG_HeapList_Insert(&heap->rover, static_cast<IMG_HeapBlock*>(block) - 1);
}

DCM_WorkMemory* DCM_WorkMemory_Init(void* const areas[], const uint32_t sizes[], int32_t count,
                                    const char* pathPrefix) {
    if (count != 1 || areas == nullptr || sizes == nullptr || areas[0] == nullptr) return nullptr;
    auto* memory = AlignUp<DCM_WorkMemory>(areas[0], alignof(DCM_WorkMemory));
    int64_t rest = (int64_t)sizes[0] - ((char*)(memory + 1) - (char*)areas[0]);
    if (rest < IMG_HEAP_MIN_BYTES || rest > INT32_MAX) return nullptr;
    DCM_WorkHeap* heap = DCM_WorkHeap_Init(memory + 1, (int32_t)rest);
    if (heap == nullptr) return nullptr;
    ES_TempFiles* files = ES_TempFiles_Create(heap, pathPrefix);
    if (files == nullptr) return nullptr;
    memory->heap = heap;
    memory->files = files;
    return memory;
}

void DCM_WorkMemory_Destroy(DCM_WorkMemory* memory) {
    if (memory == nullptr) return;
    ES_TempFiles_Destroy(memory->files);
    memory->files = nullptr;
}

void* DCM_WorkMemory_Alloc(DCM_WorkMemory* memory, int32_t size) {
    if (size < 0) return nullptr;
    return DCM_WorkHeap_Alloc(memory->heap, (uint32_t)size);
}

void DCM_WorkMemory_Free(DCM_WorkMemory* memory, void* block) { DCM_WorkHeap_Free(memory->heap, block); }

FILE* DCM_WorkMemory_CreateTempFile(DCM_WorkMemory* memory) { return ES_TempFiles_CreateTemp(memory->files); }

FILE* DCM_WorkMemory_OpenFile(DCM_WorkMemory* memory, const char* name, const char* mode) {
    return ES_TempFiles_Open(memory->files, name, mode);
}

int DCM_WorkMemory_CloseFile(DCM_WorkMemory* memory, FILE* stream) {
    return ES_TempFiles_Close(memory->files, stream);
}

size_t DCM_WorkMemory_Write(DCM_WorkMemory* memory, const void* data, size_t itemSize, size_t count,
                            FILE* stream) {
    return IMG_TempFiles_Write(data, itemSize, count, stream);
}

int32_t DCM_WorkMemory_FileNo(DCM_WorkMemory* memory, FILE* stream) { return fileno(stream); }

void* DCM_Trace(void* context, const char* format, ...) { return nullptr; }
