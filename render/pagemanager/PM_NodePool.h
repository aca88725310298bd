// Pool of 16-byte nodes (the clip manager's span nodes), carved from large
// chunks of the IMG heap and recycled through a free list; a reset drops all
// nodes at once and keeps the first chunk. Not thread-safe.
#pragma once

#include <cstdint>

struct IMG_MemoryContext;

// A node: the first word links it; the owner uses the rest.
struct PM_Node {
    PM_Node* next;
    uint8_t payload[8];
};
static_assert(sizeof(PM_Node) == 16);

struct PM_NodeChunk {
    PM_NodeChunk* next;  // next chunk
    int32_t used;        // nodes carved
    int32_t capacity;    // bytes / 16
    int32_t owned;       // 1: data allocated here, freed with the chunk
    PM_Node* data;
};

struct PM_NodePool {
    IMG_MemoryContext* memory;  // where chunks come from (low end)
    PM_NodeChunk* first;        // kept by a reset
    PM_NodeChunk* current;      // nodes are carved from it
    PM_Node* freeList;          // nodes given back
    int32_t limit;              // most live nodes (limit bytes / 16)
    int32_t live;               // handed out, not given back
    int32_t capacity;           // nodes of the current chunk
    int32_t chunkBytes;         // size of each further chunk
    int32_t totalBytes;         // bytes of owned chunks in use
    void* buffer;               // optional caller's buffer as the first chunk
};

// Null on failure (whatever was made is freed).
PM_NodePool* PM_NodePool_Create(IMG_MemoryContext* memory, void* buffer, int32_t bufferBytes,
                                int32_t chunkBytes, int32_t limitBytes);
// A node with a null link, or null (limit reached, no memory).
void* PM_NodePool_Alloc(PM_NodePool* pool);
void PM_NodePool_Free(PM_NodePool* pool, void* node);
int32_t PM_NodePool_LiveCount(PM_NodePool* pool);
// Frees every chunk after the first; no node is visited.
void PM_NodePool_Reset(PM_NodePool* pool);
// Null ignored.
void PM_NodePool_Destroy(PM_NodePool* pool);
