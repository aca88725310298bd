// A two-ended heap over one fixed memory area, in 16-byte units. The low end
// serves short-lived objects (best fit), the high end long-lived display-list
// blocks and raster data (first fit); both grow into the untouched middle,
// which can be lent out whole while a page is rendered. Not thread-safe.
#pragma once

#include <cstdint>

// One 16-byte unit in front of every block, allocated or free; the caller's
// memory starts one unit after it.
struct IMG_HeapBlock {
    IMG_HeapBlock* next;  // next free block in address order (only while free)
    int32_t units;        // block size in units, header included; sentinels 0
    int32_t unused;       // pads the header to one unit
};
static_assert(sizeof(IMG_HeapBlock) == 16, "a block header is one unit");

// Bytes of one unit.
constexpr int32_t IMG_HEAP_UNIT = 16;
// Smallest area a heap accepts, record included.
constexpr int32_t IMG_HEAP_MIN_BYTES = 102400;
// Fewest units either end grows by at a time.
constexpr int32_t IMG_HEAP_MIN_GROWTH = 1024;

// Called when the low end can grow no further; `units` is what the low end
// wants to reach together with the high mark (-1 when no mark). Result unused.
using IMG_LowMemoryHandler = void (*)(void* data, int32_t units);

// Laid over the start of its area.
struct IMG_Heap {
    IMG_HeapBlock* base;                    // first 16-byte-aligned address after the record; unit 0
    IMG_HeapBlock lowSentinel;              // head of the low free list; size 0; spare field: a walk hint
    IMG_HeapBlock highSentinel;             // head of the high free list; size 0
    IMG_HeapBlock* lowRover;                // next low search starts after it; null until first use
    IMG_HeapBlock* highRover;               // the same for the high end
    int32_t sizeBytes;                      // area size given at initialisation, record included
    int32_t lowUnits;                       // units taken from unit 0 upward
    int32_t highUnits;                      // units taken from totalUnits downward
    int32_t totalUnits;                     // (sizeBytes - record) / 16 rounded down, minus 1
    uint32_t locked;                        // 1 = no high-end allocation or free, no handler call
    uint32_t lent;                          // 1 = the middle is lent out
    int32_t highLimit;                      // most units the high end may hold; -1 = no limit
    int32_t highMark;                       // highUnits when the handler was installed; -1 = none
    IMG_LowMemoryHandler lowMemoryHandler;  // null = none
    void* handlerData;                      // first argument of the handler
};

// Units a request of `bytes` takes, header included: (bytes + 15) / 16 + 1,
// formed without overflow. False when the result would exceed `maxUnits`.
bool IMG_Heap_Units(uint32_t bytes, int32_t maxUnits, int32_t* outUnits);

// Fills a heap record at `record` (moved up to pointer alignment) over
// sizeBytes bytes, record included. Null when record is null or sizeBytes is
// under 102400; else the record: rovers null, counters 0, flags 0, highLimit
// and highMark -1, no handler.
IMG_Heap* IMG_Heap_Init(void* record, int32_t sizeBytes);

// Low-end best-fit allocation (exact fit at once, else smallest surplus, first
// met on ties). Grows the low end by max(units, 1024); when the middle is
// exhausted and the heap is not locked, calls the low-memory handler once and
// tries to grow again. Null while lent or when nothing fits; 16-byte aligned.
void* IMG_Heap_Alloc(IMG_Heap* heap, uint32_t bytes);

// Returns a low-end block (also while locked or lent); null is ignored. Units
// never go back to the middle.
void IMG_Heap_Free(IMG_Heap* heap, void* block);

// High-end first-fit allocation; null while lent or locked, past highLimit,
// or when the middle cannot supply max(units, 1024).
void* IMG_Heap_AllocTop(IMG_Heap* heap, uint32_t bytes);

// Returns a high-end block; ignored (the block stays taken) while lent or
// locked and for null. A free block at the bottom of the high end goes back
// to the middle.
void IMG_Heap_FreeTop(IMG_Heap* heap, void* block);

// Installs the handler: highLimit = highLimitBytes / 16 (-1 stays -1),
// highMark = highUnits. Returns 0.
int32_t IMG_Heap_SetLowMemoryHandler(IMG_Heap* heap, int32_t highLimitBytes,
                                     IMG_LowMemoryHandler handler, void* data);

void IMG_Heap_Lock(IMG_Heap* heap);
void IMG_Heap_Unlock(IMG_Heap* heap);

// Gives the topmost free low-end block back to the middle when it touches it,
// then lends the whole middle: *outBlock =
// base + lowUnits units, *outBytes = middle units * 16 (may be 0). Sets lent.
void IMG_Heap_LendFree(IMG_Heap* heap, void** outBlock, int32_t* outBytes);

// Ends the loan: clears lent.
void IMG_Heap_ReturnLent(IMG_Heap* heap);

// Free-list primitives shared with the work heap. A list is circular, in
// address order, and starts at a sentinel that lies below every block.

// Takes a block of `units` from the list after *rover: best fit (bestFit) or
// first fit. Splits from the top of a larger block. Sets *rover to the block
// in front of the one taken. Null when no block is large enough.
IMG_HeapBlock* IMG_HeapList_Take(IMG_HeapBlock** rover, int32_t units, bool bestFit);

// Inserts a free block in address order searching from *rover, merging it
// with adjacent free neighbours; *rover becomes the block in front of it.
void IMG_HeapList_Insert(IMG_HeapBlock** rover, IMG_HeapBlock* block);
