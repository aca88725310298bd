// Pool of the 16 KB display-list blocks, carved from chunks taken at the high
// end of the display-list heap. Blocks are only given back all at once
// (reset); the first chunk stays across pages and fallbacks. Not thread-safe.
#pragma once

#include <cstdint>

struct IMG_MemoryContext;

struct PM_BlockChunk {
    PM_BlockChunk* next;  // next chunk
    int32_t used;         // blocks handed out
    int32_t capacity;     // size / 16,384
    int32_t owned;        // 1: data allocated here, freed with the chunk
    uint8_t* data;        // capacity blocks
};

struct PM_BlockPool {
    IMG_MemoryContext* memory;  // high end of its current heap
    PM_BlockChunk* first;       // kept by a reset
    PM_BlockChunk* current;     // blocks are carved from it
    void* freeList;             // never filled
    int32_t maxBlocks;          // limit / 16,384
    int32_t blocksInUse;
    int32_t blocksPerChunk;     // of the current chunk
    int32_t chunkSize;          // bytes of each further chunk
    int32_t heldBytes;          // bytes held in owned chunks (bookkeeping)
    void* buffer;               // optional fixed buffer (first chunk), not owned
    int32_t bufferBytes;
};

// With no buffer the first chunk is chunkSize rounded down to whole blocks
// (at least one); with one, the buffer is the first chunk. Null on failure.
PM_BlockPool* PM_BlockPool_Create(IMG_MemoryContext* memory, void* buffer, int32_t bufferBytes,
                                  int32_t chunkSize, int32_t limit);
// A 16,384-byte block with its first 8 bytes cleared, or null (limit reached,
// no memory).
void* PM_BlockPool_Alloc(PM_BlockPool* pool);
// Frees every chunk after the first; the first is current and empty.
void PM_BlockPool_Reset(PM_BlockPool* pool);
// Frees every chunk and the pool; null ignored.
void PM_BlockPool_Destroy(PM_BlockPool* pool);
