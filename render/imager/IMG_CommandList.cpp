// Command list with pooled items: one heap call per 128 appends.
#include "render/imager/IMG_CommandList.h"

#include <cstring>

#include "render/imager/IMG_MemoryContext.h"

namespace {

// Keeps an ordered list of command references whose items are carved out of 128-slot chunks, so an
// append seldom reaches the heap. Appends fill the newest chunk and link the item at the tail;
// when that chunk is full or absent, the new-chunk path adds another in front. Lookup walks the
// items with a cursor and a predicate, while the iterator unlinks items during a walk. No
// reference count is touched here, so callers keep those in step.
constexpr const char* kUnit = "..\\..\\..\\..\\Library\\Decomposer\\Imager\\RopReduction\\src\\IMG_CommandList";

// Pushes the chunk at the head because Append looks for room in list->chunks alone. Items are left
// unset; Append fills both of their fields. On failure the list is unchanged.
IMG_CommandListItemPool* NewChunk(IMG_CommandList* list) {
    auto* chunk = static_cast<IMG_CommandListItemPool*>(
        IMG_Memory_Alloc(list->context->memory, sizeof(IMG_CommandListItemPool)));
    if (chunk == nullptr) {
        IMG_Log(list->context, "Cannot allocate object %s file = %s line = %d\n", "IMG_CommandListItemPool", kUnit,
                564);
        return nullptr;
    }
    chunk->next = list->chunks;
    chunk->used = 0;
    list->chunks = chunk;
    return chunk;
}

// With codeCount 0 nothing hits. The result is 0 in every case, so a Find using this test cannot
// fail.
int32_t CodeTest(IMG_CommandPredicate* p, IMG_Command* command, uint8_t* hit) {
    *hit = 0;
    for (int32_t k = 0; k < p->codeCount; ++k)
        if (p->codes[k] == command->code) *hit = 1;
    return 0;
}

}  // namespace

// Stores the codes pointer without copying, so the array must outlive the predicate.
IMG_CommandPredicate IMG_CommandPredicate_Codes(IMG_Context* context, const uint16_t* codes, int32_t count) {
    return IMG_CommandPredicate{context, CodeTest, codes, count};
}

IMG_CommandList* IMG_CommandList_Create(IMG_Context* context) {
    auto* list = static_cast<IMG_CommandList*>(IMG_Memory_Alloc(context->memory, sizeof(IMG_CommandList)));
    if (list == nullptr) {
        IMG_Log(context, "Cannot allocate object %s file = %s line = %d\n", "IMG_CommandList", kUnit, 68);
        return nullptr;
    }
    *list = IMG_CommandList{context, nullptr, nullptr, nullptr, 0};
    return list;
}

int32_t IMG_CommandList_Destroy(IMG_CommandList* list) {
    if (list == nullptr) return -1;
    for (IMG_CommandListItemPool* chunk = list->chunks; chunk != nullptr;) {
        // Read the link before the chunk that holds it is freed.
        IMG_CommandListItemPool* older = chunk->next;
        IMG_Memory_Free(list->context->memory, chunk);
        chunk = older;
    }
    IMG_Memory_Free(list->context->memory, list);
    return 0;
}

// Needs an empty list, because linked items live inside the chunks freed or rewound here.
int32_t IMG_CommandList_Reuse(IMG_CommandList* list) {
    if (list->count != 0) return -1;
    IMG_CommandListItemPool* kept = list->chunks;
    if (kept != nullptr) {
        for (IMG_CommandListItemPool* chunk = kept->next; chunk != nullptr;) {
            IMG_CommandListItemPool* older = chunk->next;
            IMG_Memory_Free(list->context->memory, chunk);
            chunk = older;
        }
        kept->next = nullptr;
        // Rewinding reclaims the slots of removed items too, so the next 128 appends need no heap
        // call.
        kept->used = 0;
    }
    list->first = nullptr;
    list->last = nullptr;
    return 0;
}

IMG_CommandListItem* IMG_CommandList_ItemFromNewChunk(IMG_CommandList* list) {
    IMG_CommandListItemPool* chunk = NewChunk(list);
    return chunk != nullptr ? &chunk->items[chunk->used++] : nullptr;
}

IMG_Command* IMG_CommandList_Last(IMG_CommandList* list) {
    return list->last != nullptr ? list->last->command : nullptr;
}

// equal stays 0 on a failing compare, so -1 and "different" are told apart by the result alone.
int32_t IMG_CommandList_Equal(IMG_CommandList* list, IMG_CommandList* other, uint8_t* equal) {
    *equal = 0;
    if (list->count != other->count) return 0;
    for (IMG_CommandListItem *a = list->first, *b = other->first; a != nullptr && b != nullptr;
         a = a->next, b = b->next) {
        // A shared object needs no compare call.
        if (a->command == b->command) continue;
        uint8_t same = 0;
        if (a->command->compare(a->command, b->command, &same) != 0) return -1;
        if (same == 0) return 0;
    }
    *equal = 1;
    return 0;
}

// out must be a different object from both `from` and end, since it is cleared before they are
// read. A null from->current finds nothing, and a failing test returns -1 with out->current null.
int32_t IMG_CommandList_Find(const IMG_CommandListCursor* from, const IMG_CommandListCursor* end,
                             IMG_CommandPredicate* predicate, IMG_CommandListCursor* out) {
    out->list = from->list;
    out->current = nullptr;
    for (IMG_CommandListItem* item = from->current; item != nullptr && item != end->current; item = item->next) {
        uint8_t hit = 0;
        if (predicate->test(predicate, item->command, &hit) != 0) return -1;
        if (hit != 0) {
            out->current = item;
            return 0;
        }
    }
    return 0;
}

void IMG_CommandListCursor_Init(IMG_CommandListCursor* cursor, IMG_CommandList* list) {
    cursor->list = list;
    cursor->current = nullptr;
}
void IMG_CommandListCursor_First(IMG_CommandListCursor* cursor) { cursor->current = cursor->list->first; }
void IMG_CommandListCursor_Next(IMG_CommandListCursor* cursor) {
    if (cursor->current != nullptr) cursor->current = cursor->current->next;
}
bool IMG_CommandListCursor_AtEnd(const IMG_CommandListCursor* cursor) { return cursor->current == nullptr; }
IMG_Command* IMG_CommandListCursor_Command(const IMG_CommandListCursor* cursor) {
    return cursor->current != nullptr ? cursor->current->command : nullptr;
}
void IMG_CommandListCursor_Clear(IMG_CommandListCursor* cursor) { cursor->current = nullptr; }
// With no current item the result is null and command is not stored, so the caller still holds it.
IMG_Command* IMG_CommandListCursor_Exchange(IMG_CommandListCursor* cursor, IMG_Command* command) {
    if (cursor->current == nullptr) return nullptr;
    IMG_Command* old = cursor->current->command;
    cursor->current->command = command;
    return old;
}

void IMG_CommandListIterator_Init(IMG_CommandListIterator* it, IMG_Context* context, IMG_CommandList* list) {
    *it = IMG_CommandListIterator{context, list, nullptr, nullptr, nullptr};
}
void IMG_CommandListIterator_First(IMG_CommandListIterator* it) {
    it->previous = nullptr;
    it->current = it->list->first;
    it->nextAfterRemoval = nullptr;
}
// After a removal current is null although a successor may be waiting, hence both tests.
bool IMG_CommandListIterator_AtEnd(const IMG_CommandListIterator* it) {
    return it->current == nullptr && it->nextAfterRemoval == nullptr;
}
IMG_Command* IMG_CommandListIterator_Command(const IMG_CommandListIterator* it) {
    return it->current != nullptr ? it->current->command : nullptr;
}
void IMG_CommandListIterator_Next(IMG_CommandListIterator* it) {
    if (it->nextAfterRemoval != nullptr) {
        // previous stays put: the removed item's predecessor now precedes the successor.
        it->current = it->nextAfterRemoval;
        it->nextAfterRemoval = nullptr;
    } else if (it->current != nullptr) {
        it->previous = it->current;
        it->current = it->current->next;
    }
}
// In A, B, C with current at B, A is linked to C, C waits in nextAfterRemoval, and Next then moves
// to C with previous still A. A second Remove before Next does nothing.
void IMG_CommandListIterator_Remove(IMG_CommandListIterator* it) {
    IMG_CommandListItem* item = it->current;
    if (item == nullptr) return;
    if (it->previous != nullptr)
        it->previous->next = item->next;
    else
        it->list->first = item->next;
    // Removing the tail moves last back to previous, which is null if the list is now empty.
    if (it->list->last == item) it->list->last = it->previous;
    it->nextAfterRemoval = item->next;
    it->current = nullptr;
    --it->list->count;
}
