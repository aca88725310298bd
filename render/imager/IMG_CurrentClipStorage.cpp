// Clip history of a snapshot.
#include "render/imager/IMG_CurrentClipStorage.h"

#include "render/imager/IMG_MemoryContext.h"

namespace {

// Keeps a replayable record of how the current clip came about. Clips, clip paths and matrix
// changes are appended to one command list, and a restart empties that list after moving the
// current matrix into the base matrix. Replay sends the base matrix first, so the list is read
// under the matrix it was recorded with. The store holds its own reference to each matrix.
constexpr const char* kUnit = "..\\..\\..\\..\\Library\\Decomposer\\Imager\\RopReduction\\src\\IMG_CurrentClipStorage";

IMG_CurrentClipStorage* Allocate(IMG_Context* owner, int line) {
    auto* store = static_cast<IMG_CurrentClipStorage*>(IMG_Memory_Alloc(owner->memory, sizeof(IMG_CurrentClipStorage)));
    if (store == nullptr)
        IMG_Log(owner, "Cannot allocate object %s file = %s line = %d\n", "IMG_CurrentClipStorage", kUnit, line);
    else
        *store = IMG_CurrentClipStorage{owner, nullptr, nullptr, nullptr};
    return store;
}

// The matrix is saved before the clear because the list holds the changes leading from base to
// current. With base A and a recorded change to B, a restart makes B the base and leaves the list
// empty.
int32_t Restart(IMG_CurrentClipStorage* store) {
    IMG_Command_Assign(&store->baseMatrix, store->currentMatrix);
    return IMG_PathCommandStorage_Clear(store->commands);
}

}  // namespace

IMG_CurrentClipStorage* IMG_CurrentClipStorage_Create(IMG_Context* owner, IMG_Command* matrix) {
    IMG_CurrentClipStorage* store = Allocate(owner, 45);
    if (store == nullptr) return nullptr;
    IMG_Command_Retain(&store->baseMatrix, matrix);
    IMG_Command_Retain(&store->currentMatrix, matrix);
    store->commands = IMG_PathCommandStorage_Create(owner);
    // Each field took its own reference to the same matrix, so both are given back here.
    if (store->commands == nullptr) {
        IMG_Command_Release(store->baseMatrix);
        IMG_Command_Release(store->currentMatrix);
        IMG_Memory_Free(owner->memory, store);
        return nullptr;
    }
    return store;
}

int32_t IMG_CurrentClipStorage_Destroy(IMG_CurrentClipStorage* store) {
    if (store == nullptr) return -1;
    // A failed release is remembered but does not stop the teardown, so the store's memory is
    // freed in either case.
    int32_t result = 0;
    if (IMG_Command_Release(store->baseMatrix) != 0) result = -1;
    if (IMG_Command_Release(store->currentMatrix) != 0) result = -1;
    if (IMG_PathCommandStorage_Destroy(store->commands) != 0) result = -1;
    IMG_Memory_Free(store->owner->memory, store);
    return result;
}

IMG_CurrentClipStorage* IMG_CurrentClipStorage_Copy(IMG_CurrentClipStorage* store) {
    IMG_CurrentClipStorage* copy = Allocate(store->owner, 105);
    if (copy == nullptr) return nullptr;
    // The list is copied before any matrix is retained, so a failure here has just the bare record
    // to free.
    copy->commands = IMG_PathCommandStorage_Copy(store->commands);
    if (copy->commands == nullptr) {
        IMG_Memory_Free(store->owner->memory, copy);
        return nullptr;
    }
    IMG_Command_Retain(&copy->baseMatrix, store->baseMatrix);
    IMG_Command_Retain(&copy->currentMatrix, store->currentMatrix);
    return copy;
}

int32_t IMG_CurrentClipStorage_AddRectangleClip(IMG_CurrentClipStorage* store, IMG_Command* clip) {
    if (IMG_Command_IntValue(clip) == 2 && Restart(store) != 0) return -1;
    return IMG_PathCommandStorage_Append(store->commands, clip);
}

int32_t IMG_CurrentClipStorage_AddPathClip(IMG_CurrentClipStorage* store, IMG_Command* clip,
                                           IMG_PathCommandStorage* path) {
    if (IMG_Command_IntValue(clip) == 2 && Restart(store) != 0) return -1;
    // The path's commands go in ahead of the clip command that applies to them.
    if (IMG_PathCommandStorage_MoveAll(path, store->commands) != 0) return -1;
    if (IMG_PathCommandStorage_Destroy(path) != 0) return -1;
    return IMG_PathCommandStorage_Append(store->commands, clip);
}

int32_t IMG_CurrentClipStorage_Init(IMG_CurrentClipStorage* store, IMG_Command* initClip) {
    if (Restart(store) != 0) return -1;
    return IMG_PathCommandStorage_Append(store->commands, initClip);
}

int32_t IMG_CurrentClipStorage_SetMatrix(IMG_CurrentClipStorage* store, IMG_Command* matrix) {
    uint8_t same = 0;
    if (store->currentMatrix->compare(store->currentMatrix, matrix, &same) != 0) return -1;
    // An unchanged matrix adds no command. A changed one leaves baseMatrix alone, since earlier
    // entries in the list still depend on it.
    if (same != 0) return 0;
    IMG_Command_Assign(&store->currentMatrix, matrix);
    return IMG_PathCommandStorage_Append(store->commands, matrix);
}

int32_t IMG_CurrentClipStorage_Replay(IMG_CurrentClipStorage* store, IMG_CommandFilter* target) {
    if (store->baseMatrix->replay(store->baseMatrix, target, 0) != 0) return -1;
    return IMG_PathCommandStorage_Replay(store->commands, target);
}
