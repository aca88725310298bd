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

// The block a walk chose, by its predecessor (null when nothing fits), and
// its surplus.
struct Fit {
    IMG_HeapBlock* prev;
    uint32_t surplus;
};

// The walk runs from the rover's successor round to the rover itself, keeping
// the predecessor so that the taken block can be unlinked and the rover left
// in front of it. The surplus is taken unsigned: a block too small wraps to
// 2^31 or more, above every real surplus (under 2^31), so one compare tests
// both the fit and the improvement; being strict, it keeps the block met first
// on equal surplus.
inline Fit FindFit(IMG_HeapBlock* start, int32_t units, bool bestFit) {
    Fit best{nullptr, 0x80000000u};
    // One step: true when the walk ends at b.
    auto visit = [&](IMG_HeapBlock* prev, IMG_HeapBlock* b) {
        uint32_t surplus = (uint32_t)b->units - (uint32_t)units;
        if (surplus < best.surplus) {
            best = Fit{prev, surplus};
            if (surplus == 0 || !bestFit) return true;
        }
        return b == start;
    };
    // Unrolled by two so that block and predecessor swap roles without moves.
    for (IMG_HeapBlock* p = start;;) {
        IMG_HeapBlock* b = p->next;
        if (visit(p, b)) break;
        p = b->next;
        if (visit(b, p)) break;
    }
    return best;
}

// Takes `units` from prev's successor: the whole block on an exact fit (it is
// unlinked), else its top, the rest staying free in its place.
inline IMG_HeapBlock* TakeAfter(IMG_HeapBlock* prev, int32_t units) {
    IMG_HeapBlock* b = prev->next;
    if (b->units == units) {
        prev->next = b->next;
        return b;
    }
    b->units -= units;
    IMG_HeapBlock* taken = b + b->units;
    taken->units = units;
    taken->next = nullptr;
    return taken;
}

// The low sentinel's spare field keeps a hint from the last walk that split a
// block: that walk's request size L (0 = no hint). The block split had the
// least surplus, so every other free block is under L units or larger than
// the split block was. Until the list changes otherwise, that block is still
// the rover's successor, and a request of n >= L units that it can still
// serve would leave it alone with the least surplus: the walk would choose it
// again, so it is taken without one. Every insertion drops the hint.
int32_t& LowHint(IMG_Heap* heap) { return heap->lowSentinel.unused; }

inline IMG_HeapBlock* TakeLow(IMG_Heap* heap, int32_t n) {
    IMG_HeapBlock* rover = heap->lowRover;
    int32_t& hint = LowHint(heap);
    if (hint == 0 || n < hint || rover->next->units < n) {
        Fit fit = FindFit(rover, n, true);
        if (fit.prev == nullptr) return nullptr;
        heap->lowRover = rover = fit.prev;
        hint = n;
    }
    if (rover->next->units == n) hint = 0;  // the block goes whole
    return TakeAfter(rover, n);
}

// Inserts a free block in address order searching upward from p (p lies
// below the block), merging it with adjacent free neighbours; the rover is
// left at the block in front of it.
void InsertAbove(IMG_HeapBlock** rover, IMG_HeapBlock* p, IMG_HeapBlock* block) {
    IMG_HeapBlock* q = p->next;
    while (block > q && q > p) {  // q <= p: the wrap, p is the highest block
        p = q;
        q = q->next;
    }
    if (block + block->units == q) {
        block->units += q->units;
        block->next = q->next;
    } else {
        block->next = q;
    }
    if (p + p->units == block) {
        p->units += block->units;
        p->next = block->next;
    } else {
        p->next = block;
    }
    *rover = p;
}

// A heap knows its sentinel: a block below the rover is searched for from
// there instead of round the wrap; the place found is the same.
void InsertFree(IMG_HeapBlock* sentinel, IMG_HeapBlock** rover, IMG_HeapBlock* block) {
    sentinel->unused = 0;  // the low hint; the high sentinel's stays 0
    IMG_HeapBlock* p = *rover;
    InsertAbove(rover, block < p ? sentinel : p, block);
}

int32_t Growth(int32_t units) { return std::max(units, IMG_HEAP_MIN_GROWTH); }

// Low-end growth: the next g units of the middle become a free block.
bool GrowLow(IMG_Heap* heap, int32_t units) {
    int32_t g = Growth(units);
    if ((int64_t)heap->lowUnits + heap->highUnits + g > heap->totalUnits) return false;
    IMG_HeapBlock* block = MakeFree(heap->base + heap->lowUnits, g);
    heap->lowUnits += g;
    InsertFree(&heap->lowSentinel, &heap->lowRover, block);
    return true;
}

bool GrowHigh(IMG_Heap* heap, int32_t units) {
    int32_t g = Growth(units);
    if ((int64_t)heap->lowUnits + heap->highUnits + g > heap->totalUnits) return false;
    if (heap->highLimit != -1 && (int64_t)heap->highUnits + g > heap->highLimit) return false;
    heap->highUnits += g;
    IMG_HeapBlock* block = MakeFree(heap->base + (heap->totalUnits - heap->highUnits), g);
    InsertFree(&heap->highSentinel, &heap->highRover, block);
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
    Fit fit = FindFit(*rover, units, bestFit);
    if (fit.prev == nullptr) return nullptr;
    *rover = fit.prev;
    return TakeAfter(fit.prev, units);
}

// The block goes behind the highest free block below it, wherever the search
// starts: the sentinel lies below every block, so that one always exists.
void IMG_HeapList_Insert(IMG_HeapBlock** rover, IMG_HeapBlock* block) {
    IMG_HeapBlock* p = *rover;
    if (block < p) {
        // Round through the wrap from the highest block to the sentinel.
        while (p < p->next) p = p->next;
        p = p->next;
    }
    InsertAbove(rover, p, block);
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

namespace {

// What follows a failed walk: growth, and once the middle is exhausted the
// low-memory handler; kept out of line so the usual walk stays lean.
__attribute__((noinline)) void* AllocLowSlow(IMG_Heap* heap, int32_t n) {
    for (bool handlerCalled = false;;) {
        if (!GrowLow(heap, n)) {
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
        if (IMG_HeapBlock* b = TakeLow(heap, n)) return UserOf(b);
    }
}

}  // namespace

void* IMG_Heap_Alloc(IMG_Heap* heap, uint32_t bytes) {
    if (heap->lent) return nullptr;
    int32_t n;
    if (!IMG_Heap_Units(bytes, heap->totalUnits, &n)) return nullptr;
    StartList(&heap->lowSentinel, &heap->lowRover);
    if (IMG_HeapBlock* b = TakeLow(heap, n)) return UserOf(b);
    return AllocLowSlow(heap, n);
}

void IMG_Heap_Free(IMG_Heap* heap, void* block) {
    if (block == nullptr) return;
    StartList(&heap->lowSentinel, &heap->lowRover);
    InsertFree(&heap->lowSentinel, &heap->lowRover, HeaderOf(block));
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
    InsertFree(&heap->highSentinel, &heap->highRover, HeaderOf(block));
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
    LowHint(heap) = 0;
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
