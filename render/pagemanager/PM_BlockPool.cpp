/*
 * Hands out fixed-size blocks from a linked list of chunks. Allocation counts up inside the
 * current chunk and, when that is full, links a further chunk behind it and moves on. No block is
 * returned singly: a reset frees every chunk but the first and starts again there. The first
 * chunk's data may be the caller's buffer, which is used but not freed here, and the block limit
 * applies across all chunks.
 */
#include "render/pagemanager/PM_BlockPool.h"

#include <cstring>

#include "render/imager/IMG_MemoryContext.h"
#include "render/pagemanager/PM_DLFormat.h"

namespace {

PM_BlockChunk* NewChunk(IMG_MemoryContext* memory, int32_t bytes) {
    // Division drops any part block, and a size below one block still gives one: 40,000 bytes make
    // 2 blocks of 16,384, 10,000 bytes make 1.
    int32_t capacity = bytes / PM_DL_BLOCK_BYTES;
    if (capacity < 1) capacity = 1;
    auto* chunk = static_cast<PM_BlockChunk*>(IMG_Memory_AllocTop(memory, sizeof(PM_BlockChunk)));
    if (chunk == nullptr) return nullptr;
    chunk->data = static_cast<uint8_t*>(IMG_Memory_AllocTop(memory, (uint32_t)capacity * PM_DL_BLOCK_BYTES));
    if (chunk->data == nullptr) {
        IMG_Memory_FreeTop(memory, chunk);
        return nullptr;
    }
    chunk->next = nullptr;
    chunk->used = 0;
    chunk->capacity = capacity;
    chunk->owned = 1;
    return chunk;
}

// The owned flag and data pointer live in the chunk header, so the data goes first and the header
// last.
void FreeChunk(IMG_MemoryContext* memory, PM_BlockChunk* chunk) {
    if (chunk->owned) IMG_Memory_FreeTop(memory, chunk->data);
    IMG_Memory_FreeTop(memory, chunk);
}

}  // namespace

PM_BlockPool* PM_BlockPool_Create(IMG_MemoryContext* memory, void* buffer, int32_t bufferBytes,
                                  int32_t chunkSize, int32_t limit) {
    if (memory == nullptr || chunkSize <= 0 || limit < 0) return nullptr;
    auto* pool = static_cast<PM_BlockPool*>(IMG_Memory_AllocTop(memory, sizeof(PM_BlockPool)));
    if (pool == nullptr) return nullptr;
    std::memset(pool, 0, sizeof(*pool));
    pool->memory = memory;
    pool->chunkSize = chunkSize;
    // A limit smaller than one block gives 0 here, so creation succeeds but every allocation
    // returns null.
    pool->maxBlocks = limit / PM_DL_BLOCK_BYTES;
    PM_BlockChunk* first;
    if (buffer != nullptr && bufferBytes >= PM_DL_BLOCK_BYTES) {
        first = static_cast<PM_BlockChunk*>(IMG_Memory_AllocTop(memory, sizeof(PM_BlockChunk)));
        if (first != nullptr) {
            first->next = nullptr;
            first->used = 0;
            first->capacity = bufferBytes / PM_DL_BLOCK_BYTES;
            first->owned = 0;
            first->data = static_cast<uint8_t*>(buffer);
        }
        // heldBytes stays 0 on this path, since it counts only memory the pool allocated itself.
        pool->buffer = buffer;
        pool->bufferBytes = bufferBytes;
    } else {
        first = NewChunk(memory, chunkSize);
        if (first != nullptr) pool->heldBytes = first->capacity * PM_DL_BLOCK_BYTES;
    }
    if (first == nullptr) {
        IMG_Memory_FreeTop(memory, pool);
        return nullptr;
    }
    pool->first = first;
    pool->current = first;
    pool->blocksPerChunk = first->capacity;
    return pool;
}

void* PM_BlockPool_Alloc(PM_BlockPool* pool) {
    // The limit is tested before the chunk, so a pool at its limit does not take a further chunk.
    if (pool == nullptr || pool->blocksInUse >= pool->maxBlocks) return nullptr;
    PM_BlockChunk* chunk = pool->current;
    if (chunk->used >= chunk->capacity) {
        PM_BlockChunk* fresh = NewChunk(pool->memory, pool->chunkSize);
        if (fresh == nullptr) return nullptr;
        // Nothing in the pool has changed up to here, so a failed chunk allocation leaves it
        // usable as it was.
        fresh->next = chunk->next;
        chunk->next = fresh;
        pool->current = fresh;
        pool->blocksPerChunk = fresh->capacity;
        pool->heldBytes += fresh->capacity * PM_DL_BLOCK_BYTES;
        chunk = fresh;
    }
    uint8_t* block = chunk->data + (size_t)chunk->used * PM_DL_BLOCK_BYTES;
    chunk->used += 1;
    std::memset(block, 0, 8);
    pool->blocksInUse += 1;
    return block;
}

void PM_BlockPool_Reset(PM_BlockPool* pool) {
    if (pool == nullptr) return;
    // Starts at the second chunk. The next pointer is read before the chunk holding it is freed.
    PM_BlockChunk* chunk = pool->first->next;
    while (chunk != nullptr) {
        PM_BlockChunk* next = chunk->next;
        pool->heldBytes -= chunk->owned ? chunk->capacity * PM_DL_BLOCK_BYTES : 0;
        FreeChunk(pool->memory, chunk);
        chunk = next;
    }
    pool->first->next = nullptr;
    pool->first->used = 0;
    pool->current = pool->first;
    pool->blocksPerChunk = pool->first->capacity;
    pool->blocksInUse = 0;
}

void PM_BlockPool_Destroy(PM_BlockPool* pool) {
    if (pool == nullptr) return;
    PM_BlockPool_Reset(pool);
    // The reset has left only the first chunk, so this completes the list. A caller's buffer
    // survives because its chunk is not owned.
    FreeChunk(pool->memory, pool->first);
    IMG_Memory_FreeTop(pool->memory, pool);
}
