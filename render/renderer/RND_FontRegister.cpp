/*
 * Collects one record per Add call in a linked list of chunks taken from the memory context given
 * at creation. Add writes into the last chunk and opens another when that one is full, so stored
 * records keep their addresses. Fetch walks the chunks and threads the records into one list for
 * the caller. Add and Fetch return 1 while registerMode is 0; Clear frees the chunks and switches
 * the mode off, so it has to be set again before the next collection.
 */
#include "render/renderer/RND_FontRegister.h"

#include <cstring>

#include "render/imager/IMG_MemoryContext.h"

struct RND_FontRegisterChunk {
    RND_FontRegisterChunk* next;
    int32_t count;
    int32_t capacity;
    RND_FontRegisterRecord* records;  // a separate allocation of capacity records
};

RND_FontRegister* RND_FontRegister_Create(IMG_MemoryContext* memory) {
    if (memory == nullptr) return nullptr;
    auto* reg = static_cast<RND_FontRegister*>(IMG_Memory_Alloc(memory, sizeof(RND_FontRegister)));
    if (reg == nullptr) return nullptr;
    // Zeroing leaves the list empty and register mode off, so Add returns 1 until registerMode is
    // set.
    std::memset(reg, 0, sizeof *reg);
    reg->memory = memory;
    return reg;
}

void RND_FontRegister_Clear(RND_FontRegister* reg) {
    if (reg == nullptr) return;
    for (RND_FontRegisterChunk* c = reg->first; c != nullptr;) {
        RND_FontRegisterChunk* next = c->next;
        IMG_Memory_Free(reg->memory, c->records);
        IMG_Memory_Free(reg->memory, c);
        c = next;
    }
    reg->first = reg->last = nullptr;
    reg->registerMode = 0;
}

void RND_FontRegister_Destroy(RND_FontRegister* reg) {
    if (reg == nullptr) return;
    RND_FontRegister_Clear(reg);
    IMG_Memory_Free(reg->memory, reg);
}

static RND_FontRegisterChunk* NewChunk(IMG_MemoryContext* memory) {
    auto* chunk = static_cast<RND_FontRegisterChunk*>(IMG_Memory_Alloc(memory, sizeof(RND_FontRegisterChunk)));
    if (chunk == nullptr) return nullptr;
    chunk->records = static_cast<RND_FontRegisterRecord*>(
        IMG_Memory_Alloc(memory, sizeof(RND_FontRegisterRecord) * RND_FONT_REGISTER_CHUNK));
    if (chunk->records == nullptr) {
        IMG_Memory_Free(memory, chunk);
        return nullptr;
    }
    chunk->next = nullptr;
    chunk->count = 0;
    chunk->capacity = RND_FONT_REGISTER_CHUNK;
    return chunk;
}

int32_t RND_FontRegister_Add(RND_FontRegister* reg, int32_t kind, int32_t code, const double corners[8]) {
    if (reg == nullptr || corners == nullptr || reg->registerMode == 0) return 1;
    if (reg->last == nullptr || reg->last->count + 1 > reg->last->capacity) {
        // With ten records to a chunk, the eleventh Add opens the second one. It is linked in
        // after both of its allocations have succeeded, so a failure changes nothing in the list.
        RND_FontRegisterChunk* chunk = NewChunk(reg->memory);
        if (chunk == nullptr) return 1;
        if (reg->last == nullptr)
            reg->first = chunk;
        else
            reg->last->next = chunk;
        reg->last = chunk;
    }
    RND_FontRegisterRecord& r = reg->last->records[reg->last->count];
    r.next = nullptr;
    r.kind = kind;
    r.code = code;
    for (int32_t k = 0; k < 8; ++k) {
        // Corners far off the page saturate instead of overflowing the field.
        const double v = corners[k];
        r.corners[k] = v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(v);
    }
    ++reg->last->count;
    return 0;
}

int32_t RND_FontRegister_Fetch(RND_FontRegister* reg, RND_FontRegisterRecord** first, int32_t* count) {
    if (reg == nullptr || first == nullptr || count == nullptr || reg->registerMode == 0) return 1;
    *first = nullptr;
    *count = 0;
    // The links are rebuilt from the start on each call, because Add leaves next null: a record
    // added after a Fetch joins the list at the next Fetch. previous carries the link across chunk
    // boundaries.
    RND_FontRegisterRecord* previous = nullptr;
    for (RND_FontRegisterChunk* c = reg->first; c != nullptr; c = c->next) {
        for (int32_t i = 0; i < c->count; ++i) {
            RND_FontRegisterRecord* r = &c->records[i];
            r->next = nullptr;
            if (previous != nullptr)
                previous->next = r;
            else
                *first = r;
            previous = r;
            ++*count;
        }
    }
    return 0;
}

int32_t RND_FontRegister_ChunkCount(const RND_FontRegister* reg) {
    int32_t n = 0;
    for (const RND_FontRegisterChunk* c = reg != nullptr ? reg->first : nullptr; c != nullptr; c = c->next) ++n;
    return n;
}
