// Ordered store of held commands (each with the store's own reference): the
// current path, the last drawn path and the clip history of the drawing-
// attribute state. Copies share their commands. Operations return 0 or -1.
#pragma once

#include <cstdint>

#include "render/imager/IMG_CommandList.h"

struct IMG_PathCommandStorage {
    IMG_Context* owner;
    IMG_CommandList* list;
};

IMG_PathCommandStorage* IMG_PathCommandStorage_Create(IMG_Context* owner);
// ReleaseAll, the list, the store; -1 (store kept) when a release fails.
int32_t IMG_PathCommandStorage_Destroy(IMG_PathCommandStorage* store);
// Adds a reference of the store's own and appends.
inline int32_t IMG_PathCommandStorage_Append(IMG_PathCommandStorage* store, IMG_Command* command) {
    if (IMG_CommandList_Append(store->list, command) != 0) return -1;
    ++command->references;
    return 0;
}
int32_t IMG_PathCommandStorage_ReleaseAll(IMG_PathCommandStorage* store);
int32_t IMG_PathCommandStorage_Clear(IMG_PathCommandStorage* store);
// ReleaseAll, then the store is as a new one (its list keeps one chunk).
int32_t IMG_PathCommandStorage_Empty(IMG_PathCommandStorage* store);
IMG_PathCommandStorage* IMG_PathCommandStorage_Copy(IMG_PathCommandStorage* store);
// Appends every command of from to to (in order) and empties from.
int32_t IMG_PathCommandStorage_MoveAll(IMG_PathCommandStorage* from, IMG_PathCommandStorage* to);
int32_t IMG_PathCommandStorage_Compare(IMG_PathCommandStorage* store, IMG_PathCommandStorage* other, uint8_t* equal);
// Replays first to last with move clear; stops at the first failure.
int32_t IMG_PathCommandStorage_Replay(IMG_PathCommandStorage* store, IMG_CommandFilter* target);
