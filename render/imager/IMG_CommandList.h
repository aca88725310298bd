// Ordered, singly linked list of command references with pooled items (128
// a chunk). The list counts no references: an append hands one over, a
// removal takes it back. Removed items stay in their chunk until Destroy.
// Operations return 0 or -1. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/imager/IMG_Command.h"

struct IMG_CommandListItem {
    IMG_CommandListItem* next;
    IMG_Command* command;
};

constexpr int32_t IMG_COMMAND_LIST_CHUNK = 128;

struct IMG_CommandListItemPool {
    IMG_CommandListItemPool* next;  // older chunk
    IMG_CommandListItem items[IMG_COMMAND_LIST_CHUNK];
    int32_t used;
};

struct IMG_CommandList {
    IMG_Context* context;
    IMG_CommandListItem* first;  // null when empty
    IMG_CommandListItem* last;
    IMG_CommandListItemPool* chunks;  // newest first
    int32_t count;
};

// Read cursor: current null means before the start or past the end.
struct IMG_CommandListCursor {
    IMG_CommandList* list;
    IMG_CommandListItem* current;
};

// Removing cursor; tolerates the removal of its current item.
struct IMG_CommandListIterator {
    IMG_Context* context;
    IMG_CommandList* list;
    IMG_CommandListItem* previous;
    IMG_CommandListItem* current;
    IMG_CommandListItem* nextAfterRemoval;
};

struct IMG_CommandPredicate {
    IMG_Context* context;
    int32_t (*test)(IMG_CommandPredicate* predicate, IMG_Command* command, uint8_t* hit);
    const uint16_t* codes;
    int32_t codeCount;
};
// Predicate that hits the commands whose code is one of codes.
IMG_CommandPredicate IMG_CommandPredicate_Codes(IMG_Context* context, const uint16_t* codes, int32_t count);

IMG_CommandList* IMG_CommandList_Create(IMG_Context* context);
int32_t IMG_CommandList_Destroy(IMG_CommandList* list);  // chunks and list; commands untouched
// An empty list as a new one, but for its newest chunk kept; -1 when not empty.
int32_t IMG_CommandList_Reuse(IMG_CommandList* list);
// An item from a new chunk (the newest is full or there is none); null after logging.
IMG_CommandListItem* IMG_CommandList_ItemFromNewChunk(IMG_CommandList* list);
// Inline: the mirror of the reduction filter appends every path command.
inline int32_t IMG_CommandList_Append(IMG_CommandList* list, IMG_Command* command) {
    IMG_CommandListItemPool* chunk = list->chunks;
    IMG_CommandListItem* item = chunk != nullptr && chunk->used < IMG_COMMAND_LIST_CHUNK
                                    ? &chunk->items[chunk->used++]
                                    : IMG_CommandList_ItemFromNewChunk(list);
    if (item == nullptr) return -1;
    item->command = command;
    item->next = nullptr;
    if (list->first == nullptr)
        list->first = item;
    else
        list->last->next = item;
    list->last = item;
    ++list->count;
    return 0;
}
IMG_Command* IMG_CommandList_Last(IMG_CommandList* list);
// Same count and, position by position, the same object or Compare equal.
int32_t IMG_CommandList_Equal(IMG_CommandList* list, IMG_CommandList* other, uint8_t* equal);
// First hit from `from` up to (not including) end's item (null: the list's end); none: out->current null.
int32_t IMG_CommandList_Find(const IMG_CommandListCursor* from, const IMG_CommandListCursor* end,
                             IMG_CommandPredicate* predicate, IMG_CommandListCursor* out);

void IMG_CommandListCursor_Init(IMG_CommandListCursor* cursor, IMG_CommandList* list);
void IMG_CommandListCursor_First(IMG_CommandListCursor* cursor);
void IMG_CommandListCursor_Next(IMG_CommandListCursor* cursor);
bool IMG_CommandListCursor_AtEnd(const IMG_CommandListCursor* cursor);
IMG_Command* IMG_CommandListCursor_Command(const IMG_CommandListCursor* cursor);
void IMG_CommandListCursor_Clear(IMG_CommandListCursor* cursor);
// Puts command into the current item; returns the one it held. No counts change.
IMG_Command* IMG_CommandListCursor_Exchange(IMG_CommandListCursor* cursor, IMG_Command* command);

void IMG_CommandListIterator_Init(IMG_CommandListIterator* it, IMG_Context* context, IMG_CommandList* list);
void IMG_CommandListIterator_First(IMG_CommandListIterator* it);
bool IMG_CommandListIterator_AtEnd(const IMG_CommandListIterator* it);
IMG_Command* IMG_CommandListIterator_Command(const IMG_CommandListIterator* it);
void IMG_CommandListIterator_Next(IMG_CommandListIterator* it);
void IMG_CommandListIterator_Remove(IMG_CommandListIterator* it);
