#include "render/imager/IMG_Heap.h"

#include <algorithm>
#include <cstddef>

namespace {

IMG_HeapBlock* HeaderOf(void* block) { return static_cast<IMG_HeapBlock*>(block) - 1; }

void* UserOf(IMG_HeapBlock* block) { return block + 1; }

template <typename T>
T* AlignUp(void* p, size_t alignment) {
    auto v = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<T*>((v + alignment - 1) & ~(uintptr_t)(alignment - 1));
}

void StartList(IMG_HeapBlock* sentinel, IMG_HeapBlock** rover) {
    if (*rover == nullptr) {
        sentinel->next = sentinel;
        sentinel->units = 0;
        *rover = sentinel;
    }
}

IMG_HeapBlock* MakeFree(IMG_HeapBlock* at, int32_t units) {
    at->next = nullptr;
    at->units = units;
    at->unused = 0;
    return at;
}

int32_t Growth(int32_t units) { return std::max(units, IMG_HEAP_MIN_GROWTH); }

// Low-end growth: the next g units of the middle become a free block.
bool GrowLow(IMG_Heap* heap, int32_t units) {
    int32_t g = Growth(units);
    if ((int64_t)heap->lowUnits + heap->highUnits + g > heap->totalUnits) return false;
    IMG_HeapBlock* block = MakeFree(heap->base + heap->lowUnits, g);
    heap->lowUnits += g;
    IMG_HeapList_Insert(&heap->lowRover, block);
    return true;
}

bool GrowHigh(IMG_Heap* heap, int32_t units) {
    int32_t g = Growth(units);
    if ((int64_t)heap->lowUnits + heap->highUnits + g > heap->totalUnits) return false;
    if (heap->highLimit != -1 && (int64_t)heap->highUnits + g > heap->highLimit) return false;
    heap->highUnits += g;
    IMG_HeapBlock* block = MakeFree(heap->base + (heap->totalUnits - heap->highUnits), g);
    IMG_HeapList_Insert(&heap->highRover, block);
    return true;
}

}  // namespace

bool IMG_Heap_Units(uint32_t bytes, int32_t maxUnits, int32_t* outUnits) {
    // 64-bit so that sizes near 4 GiB cannot wrap round to a small block.
    uint64_t units = ((uint64_t)bytes + (IMG_HEAP_UNIT - 1)) / IMG_HEAP_UNIT + 1;
    if (maxUnits < 0 || units > (uint64_t)maxUnits) return false;
    *outUnits = (int32_t)units;
    return true;
}

IMG_HeapBlock* IMG_HeapList_Take(IMG_HeapBlock** rover, int32_t units, bool bestFit) {
    IMG_HeapBlock* start = *rover;
    IMG_HeapBlock* prev = start;
    IMG_HeapBlock* best = nullptr;
    IMG_HeapBlock* bestPrev = nullptr;
    int32_t bestSurplus = 0;
    for (IMG_HeapBlock* b = start->next;; prev = b, b = b->next) {
        if (b->units >= units) {
            if (b->units == units) {
                prev->next = b->next;
                *rover = prev;
                return b;
            }
            int32_t surplus = b->units - units;
            if (!bestFit) {
                best = b;
                bestPrev = prev;
                break;
            }
            if (best == nullptr || surplus < bestSurplus) {
                best = b;
                bestPrev = prev;
                bestSurplus = surplus;
            }
        }
        if (b == start) break;  // the rover itself is examined last
    }
    if (best == nullptr) return nullptr;
    best->units -= units;
    IMG_HeapBlock* taken = best + best->units;
    taken->units = units;
    taken->next = nullptr;
    *rover = bestPrev;
    return taken;
}

void IMG_HeapList_Insert(IMG_HeapBlock** rover, IMG_HeapBlock* block) {
    IMG_HeapBlock* p = *rover;
    while (!(block > p && block < p->next)) {
        // At the wrap from the highest block back to the sentinel.
        if (p >= p->next && (block > p || block < p->next)) break;
        p = p->next;
    }
    if (block + block->units == p->next) {
        block->units += p->next->units;
        block->next = p->next->next;
    } else {
        block->next = p->next;
    }
    if (p + p->units == block) {
        p->units += block->units;
        p->next = block->next;
    } else {
        p->next = block;
    }
    *rover = p;
}

IMG_Heap* IMG_Heap_Init(void* record, int32_t sizeBytes) {
    if (record == nullptr || sizeBytes < IMG_HEAP_MIN_BYTES) return nullptr;
    auto* heap = AlignUp<IMG_Heap>(record, alignof(IMG_Heap));
    int64_t bytes = (int64_t)sizeBytes - ((char*)heap - (char*)record);
    heap->base = AlignUp<IMG_HeapBlock>(heap + 1, IMG_HEAP_UNIT);
    heap->lowSentinel = IMG_HeapBlock{nullptr, 0, 0};
    heap->highSentinel = IMG_HeapBlock{nullptr, 0, 0};
    heap->lowRover = nullptr;
    heap->highRover = nullptr;
    heap->sizeBytes = sizeBytes;
    heap->lowUnits = 0;
    heap->highUnits = 0;
    // One unit is given up to the alignment of base, aligned or not.
    heap->totalUnits = (int32_t)((bytes - (int64_t)sizeof(IMG_Heap)) / IMG_HEAP_UNIT) - 1;
    heap->locked = 0;
    heap->lent = 0;
    heap->highLimit = -1;
    heap->highMark = -1;
    heap->lowMemoryHandler = nullptr;
    heap->handlerData = nullptr;
    return heap;
}

void* IMG_Heap_Alloc(IMG_Heap* heap, uint32_t bytes) {
    if (heap->lent) return nullptr;
    int32_t n;
    if (!IMG_Heap_Units(bytes, heap->totalUnits, &n)) return nullptr;
    StartList(&heap->lowSentinel, &heap->lowRover);
    for (bool handlerCalled = false;;) {
        if (IMG_HeapBlock* b = IMG_HeapList_Take(&heap->lowRover, n, true)) return UserOf(b);
        if (GrowLow(heap, n)) continue;
        if (handlerCalled || heap->locked || heap->lowMemoryHandler == nullptr ||
            heap->handlerData == nullptr)
            return nullptr;
        int32_t need = -1;
        if (heap->highMark != -1) {
            int64_t want = (int64_t)heap->highMark + heap->lowUnits + n;
            if (want >= heap->totalUnits) return nullptr;
            need = (int32_t)want;
        }
        heap->lowMemoryHandler(heap->handlerData, need);
        handlerCalled = true;
        // Walk again before growing: the handler may also have freed low blocks.
    }
}

void IMG_Heap_Free(IMG_Heap* heap, void* block) {
    if (block == nullptr) return;
    StartList(&heap->lowSentinel, &heap->lowRover);
    IMG_HeapList_Insert(&heap->lowRover, HeaderOf(block));
}

void* IMG_Heap_AllocTop(IMG_Heap* heap, uint32_t bytes) {
    if (heap->lent || heap->locked) return nullptr;
    int32_t n;
    if (!IMG_Heap_Units(bytes, heap->totalUnits, &n)) return nullptr;
    StartList(&heap->highSentinel, &heap->highRover);
    for (;;) {
        if (IMG_HeapBlock* b = IMG_HeapList_Take(&heap->highRover, n, false)) return UserOf(b);
        if (!GrowHigh(heap, n)) return nullptr;
    }
}

void IMG_Heap_FreeTop(IMG_Heap* heap, void* block) {
    if (block == nullptr || heap->lent || heap->locked) return;
    StartList(&heap->highSentinel, &heap->highRover);
    IMG_HeapList_Insert(&heap->highRover, HeaderOf(block));
    IMG_HeapBlock* sentinel = &heap->highSentinel;
    IMG_HeapBlock* lowest = sentinel->next;
    if (lowest != sentinel && lowest == heap->base + (heap->totalUnits - heap->highUnits)) {
        heap->highUnits -= lowest->units;
        sentinel->next = lowest->next;
        heap->highRover = sentinel->next;
    }
}

int32_t IMG_Heap_SetLowMemoryHandler(IMG_Heap* heap, int32_t highLimitBytes,
                                     IMG_LowMemoryHandler handler, void* data) {
    heap->lowMemoryHandler = handler;
    heap->handlerData = data;
    heap->highLimit = highLimitBytes == -1 ? -1 : highLimitBytes / IMG_HEAP_UNIT;
    heap->highMark = heap->highUnits;
    return 0;
}

void IMG_Heap_Lock(IMG_Heap* heap) { heap->locked = 1; }

void IMG_Heap_Unlock(IMG_Heap* heap) { heap->locked = 0; }

void IMG_Heap_LendFree(IMG_Heap* heap, void** outBlock, int32_t* outBytes) {
    if (heap->lowRover != nullptr) {
        // The list runs upward from the sentinel; walking it whole also finds
        // the predecessor when the rover sits on the topmost block (the
        // usual state once a page's objects are freed and merged).
        IMG_HeapBlock* sentinel = &heap->lowSentinel;
        IMG_HeapBlock* prev = sentinel;
        IMG_HeapBlock* top = sentinel;
        while (top->next != sentinel) {
            prev = top;
            top = top->next;
        }
        if (top != sentinel && top + top->units == heap->base + heap->lowUnits) {
            prev->next = top->next;
            heap->lowUnits -= top->units;
            if (heap->lowRover == top) heap->lowRover = prev;
        }
    }
    int32_t middle = heap->totalUnits - heap->highUnits - heap->lowUnits;
    *outBlock = heap->base + heap->lowUnits;
    *outBytes = middle * IMG_HEAP_UNIT;
    heap->lent = 1;
}

void IMG_Heap_ReturnLent(IMG_Heap* heap) { heap->lent = 0; }
