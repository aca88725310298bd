/*
 * Keeps keyed byte entries inside one caller-supplied block, which Init carves into the store
 * header, a bucket array, a node array and a heap of 16-byte units. Put takes a node, gets space
 * from the heap and links the node into its hash bucket and an age list; Find only walks the
 * bucket. When the heap can't satisfy a Put, a batch of the oldest entries may be removed before
 * one more try. Find and Put return 0 in every case, so the outcome is read from the request's
 * data pointer, which is good only until that entry is evicted.
 */
#include "render/renderer/RND_GlyphStore.h"

#include <cstddef>
#include <cstring>

namespace {

struct HeapBlock {  // one 16-byte unit: the header of every heap block
    HeapBlock* next;
    int32_t units;  // the header included
    int32_t pad;
};
static_assert(sizeof(HeapBlock) == 16);

struct Node {
    Node* next;   // bucket chain, or the free-node list
    Node* older;
    Node* newer;
    uint8_t* data;
    int32_t size;
    uint32_t hash;
    uint8_t key[RND_GLYPH_STORE_KEY_BYTES];
    uint8_t keyLength;
};
// The divisor 8800 in Init is built on this size, so the two must change together.
static_assert(sizeof(Node) == 88);

}  // namespace

struct RND_GlyphStore {
    HeapBlock sentinel;  // units 0: never handed out
    // Where the next search starts; it must be a block that is on the circular free list.
    HeapBlock* rover;
    Node** buckets;
    Node* nodes;
    Node* freeNodes;
    Node* newest;
    Node* oldest;
    int32_t initialUnits;
    int32_t usedUnits;
    int32_t nodeCount;
    // Nodes from this index up have never been used and are not cleared by Init.
    int32_t nodesTaken;
    int32_t bucketCount;
    int32_t entries;
};

namespace {

void* Allocate(RND_GlyphStore* s, int32_t bytes) {
    // Rounds the payload up and adds a unit for the header: 20 bytes give 35 / 16 + 1 = 3 units, 0
    // bytes give 1.
    const int32_t units = (bytes + 15) / 16 + 1;
    HeapBlock* previous = s->rover;
    for (HeapBlock* p = previous->next;; previous = p, p = p->next) {
        if (p->units >= units) {
            if (p->units == units) {
                previous->next = p->next;
            } else {
                // Cutting from the tail leaves the free block's header and link in place: 10 units
                // less 3 leaves 7, and p + 7 is the new block.
                p->units -= units;  // the tail end goes out
                p += p->units;
                p->units = units;
            }
            // previous is still on the free list, whereas p may just have been unlinked.
            s->rover = previous;
            s->usedUnits += units;
            return p + 1;
        }
        // The search began just after the rover, so arriving here means the full circle was tried.
        if (p == s->rover) return nullptr;
    }
}

void Release(RND_GlyphStore* s, void* data) {
    HeapBlock* block = static_cast<HeapBlock*>(data) - 1;
    s->usedUnits -= block->units;
    HeapBlock* p = s->rover;
    // Address order; the sentinel lies below the heap, the list wraps there.
    while (!(block > p && block < p->next)) {
        // At the wrap point p is the highest free block, or the lone sentinel linked to itself, so
        // a block above it belongs here.
        if (p >= p->next && (block > p || block < p->next)) break;
        p = p->next;
    }
    // Joining upwards first lets the lower join take the combined count: free 4, block 3 and free
    // 5, all adjacent, end as one block of 12.
    if (block + block->units == p->next) {
        block->units += p->next->units;
        block->next = p->next->next;
    } else {
        block->next = p->next;
    }
    if (p != &s->sentinel && p + p->units == block) {
        p->units += block->units;
        p->next = block->next;
    } else {
        p->next = block;
    }
    s->rover = p;
}

bool Matches(const Node* n, const RND_GlyphStoreRequest* r) {
    return n->hash == r->hash && std::memcmp(n->key, r->key, static_cast<size_t>(r->keyLength)) == 0;
}

bool ValidKey(const RND_GlyphStoreRequest* r) {
    return r->key != nullptr && r->keyLength > 0 && r->keyLength <= RND_GLYPH_STORE_KEY_BYTES;
}

// The bucket chain has to be unlinked before the node is freed, because next is reused for the
// free-node list.
void Remove(RND_GlyphStore* s, Node* node) {
    Node** link = &s->buckets[node->hash % RND_GLYPH_STORE_BUCKETS];
    while (*link != nullptr && *link != node) link = &(*link)->next;
    if (*link == node) *link = node->next;
    Release(s, node->data);
    if (node->older != nullptr) node->older->newer = node->newer;
    if (node->newer != nullptr) node->newer->older = node->older;
    if (s->oldest == node) s->oldest = node->newer;
    if (s->newest == node) s->newest = node->older;
    node->next = s->freeNodes;
    s->freeNodes = node;
    --s->entries;
}

// Age is insertion order, since Find doesn't move entries. With no more entries than one batch
// nothing is removed, so eviction never empties the store.
void Evict(RND_GlyphStore* s) {
    if (s->entries <= RND_GLYPH_STORE_EVICT_BATCH) return;
    for (int32_t k = 0; k < RND_GLYPH_STORE_EVICT_BATCH && s->oldest != nullptr; ++k) Remove(s, s->oldest);
}

}  // namespace

RND_GlyphStore* RND_GlyphStore_Init(void* block, int32_t blockSize) {
    if (block == nullptr || blockSize < RND_GLYPH_STORE_MIN_BLOCK) return nullptr;
    auto* base = static_cast<uint8_t*>(block);
    std::memset(block, 0, sizeof(RND_GlyphStore));
    auto* s = static_cast<RND_GlyphStore*>(block);
    s->bucketCount = RND_GLYPH_STORE_BUCKETS;
    size_t at = (sizeof(RND_GlyphStore) + 7) & ~size_t{7};
    s->buckets = reinterpret_cast<Node**>(base + at);
    std::memset(s->buckets, 0, sizeof(Node*) * RND_GLYPH_STORE_BUCKETS);
    at += sizeof(Node*) * RND_GLYPH_STORE_BUCKETS;
    // Gives about 15% of the block to 88-byte nodes: 819200 bytes yield 1396 nodes. The 64-bit
    // product keeps large blocks from overflowing.
    s->nodeCount = static_cast<int32_t>(static_cast<int64_t>(blockSize) * 15 / 8800);
    s->nodes = reinterpret_cast<Node*>(base + at);
    at += sizeof(Node) * static_cast<size_t>(s->nodeCount);
    // Aligning the heap start makes each header, and so each payload, 16-byte aligned.
    uintptr_t heap = (reinterpret_cast<uintptr_t>(base + at) + 15) & ~uintptr_t{15};
    const uintptr_t end = reinterpret_cast<uintptr_t>(base) + static_cast<uintptr_t>(blockSize);
    auto* first = reinterpret_cast<HeapBlock*>(heap);
    first->units = static_cast<int32_t>((end - heap) / 16) - 1;
    first->next = &s->sentinel;
    s->sentinel.next = first;
    s->sentinel.units = 0;
    s->rover = &s->sentinel;
    s->initialUnits = first->units;
    return s;
}

int32_t RND_GlyphStore_Find(RND_GlyphStore* store, RND_GlyphStoreRequest* request) {
    if (request == nullptr) return 0;
    request->data = nullptr;
    request->size = 0;
    if (store == nullptr || !ValidKey(request)) return 0;
    for (Node* n = store->buckets[request->hash % RND_GLYPH_STORE_BUCKETS]; n != nullptr; n = n->next) {
        if (Matches(n, request)) {
            // Non-null even for a size 0 entry, as Allocate returns the address just past the
            // header.
            request->data = n->data;
            request->size = n->size;
            break;
        }
    }
    return 0;
}

int32_t RND_GlyphStore_Put(RND_GlyphStore* store, RND_GlyphStoreRequest* request) {
    if (request == nullptr) return 0;
    // size is both input and output, so it is saved before the request is reset to its failure
    // state.
    const int32_t size = request->size;
    request->data = nullptr;
    request->size = 0;
    if (store == nullptr || !ValidKey(request) || size < 0 || size > RND_GLYPH_STORE_MAX_ENTRY) return 0;
    Node** bucket = &store->buckets[request->hash % RND_GLYPH_STORE_BUCKETS];
    for (Node* n = *bucket; n != nullptr; n = n->next)
        if (Matches(n, request)) return 0;
    Node* node = store->freeNodes;
    if (node != nullptr) {
        store->freeNodes = node->next;
    } else if (store->nodesTaken < store->nodeCount) {
        node = &store->nodes[store->nodesTaken++];
    } else {
        return 0;
    }
    void* data = Allocate(store, size);
    if (data == nullptr) {
        Evict(store);
        data = Allocate(store, size);
    }
    if (data == nullptr) {
        node->next = store->freeNodes;
        store->freeNodes = node;
        return 0;
    }
    std::memset(node, 0, sizeof *node);
    node->hash = request->hash;
    node->data = static_cast<uint8_t*>(data);
    node->size = size;
    std::memcpy(node->key, request->key, static_cast<size_t>(request->keyLength));
    node->keyLength = static_cast<uint8_t>(request->keyLength);
    // The chain head is read only now, because Evict may have removed the former one.
    node->next = *bucket;
    *bucket = node;
    node->older = store->newest;
    if (store->newest != nullptr) store->newest->newer = node;
    store->newest = node;
    if (store->oldest == nullptr) store->oldest = node;
    ++store->entries;
    request->data = data;
    request->size = size;
    return 0;
}

int32_t RND_GlyphStore_NodeCount(const RND_GlyphStore* store) { return store != nullptr ? store->nodeCount : 0; }
int32_t RND_GlyphStore_EntryCount(const RND_GlyphStore* store) { return store != nullptr ? store->entries : 0; }
int32_t RND_GlyphStore_UsedUnits(const RND_GlyphStore* store) { return store != nullptr ? store->usedUnits : 0; }
