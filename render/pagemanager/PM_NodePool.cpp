/*
 * Hands out fixed 16-byte nodes from a chain of chunks. An allocation takes a returned node from
 * the free list first, then carves the next one from the current chunk, and adds a chunk only when
 * that one is full. Returned nodes stay in their chunks, so memory goes back to the heap only on
 * reset or destroy.
 */
#include "render/pagemanager/PM_NodePool.h"

#include <cstring>

#include "render/imager/IMG_MemoryContext.h"

namespace {

PM_NodeChunk* NewChunk(IMG_MemoryContext* memory, int32_t bytes) {
    // Rounds down to whole nodes: 100 bytes give 6.
    int32_t capacity = bytes / (int32_t)sizeof(PM_Node);
    if (capacity < 1) capacity = 1;
    auto* chunk = static_cast<PM_NodeChunk*>(IMG_Memory_Alloc(memory, sizeof(PM_NodeChunk)));
    if (chunk == nullptr) return nullptr;
    chunk->data = static_cast<PM_Node*>(IMG_Memory_Alloc(memory, (uint32_t)capacity * sizeof(PM_Node)));
    if (chunk->data == nullptr) {
        // The header is useless without its data, so it is given back before failing.
        IMG_Memory_Free(memory, chunk);
        return nullptr;
    }
    chunk->next = nullptr;
    chunk->used = 0;
    chunk->capacity = capacity;
    chunk->owned = 1;
    return chunk;
}

void FreeChunk(IMG_MemoryContext* memory, PM_NodeChunk* chunk) {
    // A caller's buffer has owned at 0 and is left alone; only the header is freed.
    if (chunk->owned) IMG_Memory_Free(memory, chunk->data);
    IMG_Memory_Free(memory, chunk);
}

}  // namespace

PM_NodePool* PM_NodePool_Create(IMG_MemoryContext* memory, void* buffer, int32_t bufferBytes,
                                int32_t chunkBytes, int32_t limitBytes) {
    // The least chunk size of 16 keeps the rounding below from reaching 0.
    if (memory == nullptr || chunkBytes < (int32_t)sizeof(PM_Node) || limitBytes < 0) return nullptr;
    auto* pool = static_cast<PM_NodePool*>(IMG_Memory_Alloc(memory, sizeof(PM_NodePool)));
    if (pool == nullptr) return nullptr;
    std::memset(pool, 0, sizeof(*pool));
    pool->memory = memory;
    pool->chunkBytes = chunkBytes / 16 * 16;
    // A limit under 16 bytes becomes 0 nodes, and every allocation then fails.
    pool->limit = limitBytes / 16;
    PM_NodeChunk* first;
    // A buffer too small for one node is ignored and an owned chunk is made instead.
    if (buffer != nullptr && bufferBytes >= (int32_t)sizeof(PM_Node)) {
        first = static_cast<PM_NodeChunk*>(IMG_Memory_Alloc(memory, sizeof(PM_NodeChunk)));
        if (first != nullptr) {
            first->next = nullptr;
            first->used = 0;
            first->capacity = bufferBytes / 16;
            first->owned = 0;
            first->data = static_cast<PM_Node*>(buffer);
        }
        pool->buffer = buffer;
    } else {
        first = NewChunk(memory, pool->chunkBytes);
        if (first != nullptr) pool->totalBytes = first->capacity * 16;
    }
    if (first == nullptr) {
        IMG_Memory_Free(memory, pool);
        return nullptr;
    }
    pool->first = first;
    pool->current = first;
    pool->capacity = first->capacity;
    return pool;
}

void* PM_NodePool_Alloc(PM_NodePool* pool) {
    // The limit counts live nodes, so giving one back makes room again.
    if (pool == nullptr || pool->live >= pool->limit) return nullptr;
    PM_Node* node;
    if (pool->freeList != nullptr) {
        node = pool->freeList;
        pool->freeList = node->next;
    } else {
        PM_NodeChunk* chunk = pool->current;
        if (chunk->used >= chunk->capacity) {
            PM_NodeChunk* fresh = NewChunk(pool->memory, pool->chunkBytes);
            if (fresh == nullptr) return nullptr;
            // The full chunk is linked to the new one so that a reset can find it.
            chunk->next = fresh;
            pool->current = fresh;
            pool->capacity = fresh->capacity;
            pool->totalBytes += fresh->capacity * 16;
            chunk = fresh;
        }
        node = chunk->data + chunk->used;
        chunk->used += 1;
    }
    node->next = nullptr;
    pool->live += 1;
    return node;
}

void PM_NodePool_Free(PM_NodePool* pool, void* block) {
    if (pool == nullptr || block == nullptr) return;
    auto* node = static_cast<PM_Node*>(block);
    // The link overwrites the node's first word, so the block must not be used after this.
    node->next = pool->freeList;
    pool->freeList = node;
    pool->live -= 1;
}

int32_t PM_NodePool_LiveCount(PM_NodePool* pool) { return pool != nullptr ? pool->live : 0; }

void PM_NodePool_Reset(PM_NodePool* pool) {
    if (pool == nullptr) return;
    // Every node handed out becomes invalid, those in the kept first chunk included.
    PM_NodeChunk* chunk = pool->first->next;
    while (chunk != nullptr) {
        PM_NodeChunk* next = chunk->next;
        pool->totalBytes -= chunk->capacity * 16;
        FreeChunk(pool->memory, chunk);
        chunk = next;
    }
    pool->first->next = nullptr;
    pool->first->used = 0;
    pool->current = pool->first;
    pool->capacity = pool->first->capacity;
    // The list may point into chunks just freed, so it has to be dropped.
    pool->freeList = nullptr;
    pool->live = 0;
}

void PM_NodePool_Destroy(PM_NodePool* pool) {
    if (pool == nullptr) return;
    // Leaves only the first chunk, which is freed next.
    PM_NodePool_Reset(pool);
    FreeChunk(pool->memory, pool->first);
    IMG_Memory_Free(pool->memory, pool);
}
