// Path-command store over a command list.
#include "render/imager/IMG_PathCommandStorage.h"

#include "render/imager/IMG_MemoryContext.h"

namespace {
// Keeps path commands in order in a command list and holds one reference on each, so several
// stores can share the same command objects. Appending takes a reference and releasing gives it
// back; copying and moving are built on these two steps. Replay sends the commands to a filter and
// leaves the store as it was.
constexpr const char* kUnit = "..\\..\\..\\..\\Library\\Decomposer\\Imager\\RopReduction\\src\\IMG_PathCommandStorage";
}

IMG_PathCommandStorage* IMG_PathCommandStorage_Create(IMG_Context* owner) {
    auto* store = static_cast<IMG_PathCommandStorage*>(IMG_Memory_Alloc(owner->memory, sizeof(IMG_PathCommandStorage)));
    if (store == nullptr) {
        IMG_Log(owner, "Cannot allocate object %s file = %s line = %d\n", "IMG_PathCommandStorage", kUnit, 57);
        return nullptr;
    }
    store->owner = owner;
    store->list = IMG_CommandList_Create(owner);
    if (store->list == nullptr) {
        IMG_Memory_Free(owner->memory, store);
        return nullptr;
    }
    return store;
}

int32_t IMG_PathCommandStorage_Destroy(IMG_PathCommandStorage* store) {
    if (store == nullptr) return -1;
    // References go first, while the list can still name the commands; the store goes last because
    // its owner supplies the heap.
    if (IMG_PathCommandStorage_ReleaseAll(store) != 0) return -1;
    if (IMG_CommandList_Destroy(store->list) != 0) return -1;
    IMG_Memory_Free(store->owner->memory, store);
    return 0;
}

int32_t IMG_PathCommandStorage_ReleaseAll(IMG_PathCommandStorage* store) {
    IMG_CommandListIterator it;
    IMG_CommandListIterator_Init(&it, store->owner, store->list);
    for (IMG_CommandListIterator_First(&it); !IMG_CommandListIterator_AtEnd(&it); IMG_CommandListIterator_Next(&it)) {
        IMG_Command* command = IMG_CommandListIterator_Command(&it);
        // Unlinked before the release, so the list never names a command that may be gone. After a
        // failed release, another call goes on with the command behind it.
        IMG_CommandListIterator_Remove(&it);
        if (IMG_Command_Release(command) != 0) return -1;
    }
    return 0;
}

int32_t IMG_PathCommandStorage_Clear(IMG_PathCommandStorage* store) { return IMG_PathCommandStorage_ReleaseAll(store); }

int32_t IMG_PathCommandStorage_Empty(IMG_PathCommandStorage* store) {
    // ReleaseAll from the front without a removing walk: the list is reused
    // whole. A failed release leaves the list holding the rest.
    IMG_CommandList* list = store->list;
    for (IMG_CommandListItem* item = list->first; item != nullptr;) {
        IMG_CommandListItem* next = item->next;
        // With three commands and a failure on the second, the list is left with the third as
        // first and a count of 1.
        list->first = next;
        --list->count;
        if (IMG_Command_Release(item->command) != 0) {
            if (next == nullptr) list->last = nullptr;
            return -1;
        }
        item = next;
    }
    // The loop has already brought first to null, but last would still point at an old item.
    list->last = nullptr;
    return IMG_CommandList_Reuse(list);
}

IMG_PathCommandStorage* IMG_PathCommandStorage_Copy(IMG_PathCommandStorage* store) {
    IMG_PathCommandStorage* copy = IMG_PathCommandStorage_Create(store->owner);
    if (copy == nullptr) return nullptr;
    for (IMG_CommandListItem* item = store->list->first; item != nullptr; item = item->next) {
        if (IMG_PathCommandStorage_Append(copy, item->command) != 0) {
            // Gives back the references the copy has taken so far; the source store keeps its own.
            IMG_PathCommandStorage_Destroy(copy);
            return nullptr;
        }
    }
    return copy;
}

int32_t IMG_PathCommandStorage_MoveAll(IMG_PathCommandStorage* from, IMG_PathCommandStorage* to) {
    IMG_CommandListIterator it;
    IMG_CommandListIterator_Init(&it, from->owner, from->list);
    for (IMG_CommandListIterator_First(&it); !IMG_CommandListIterator_AtEnd(&it); IMG_CommandListIterator_Next(&it)) {
        IMG_Command* command = IMG_CommandListIterator_Command(&it);
        // Append comes first so that a command held only by from goes from 1 to 2 references and
        // back to 1, never reaching 0. If it fails, this command and those after it are still in
        // from, and the earlier ones are in to. The two stores must differ, or each step would add
        // an item to the list being walked.
        if (IMG_PathCommandStorage_Append(to, command) != 0) return -1;
        IMG_CommandListIterator_Remove(&it);
        if (IMG_Command_Release(command) != 0) return -1;
    }
    return 0;
}

int32_t IMG_PathCommandStorage_Compare(IMG_PathCommandStorage* store, IMG_PathCommandStorage* other, uint8_t* equal) {
    // The return value is only the status; the answer comes back through equal.
    return IMG_CommandList_Equal(store->list, other->list, equal);
}

int32_t IMG_PathCommandStorage_Replay(IMG_PathCommandStorage* store, IMG_CommandFilter* target) {
    // On a failure, the commands before the failing one have already reached the target.
    for (IMG_CommandListItem* item = store->list->first; item != nullptr; item = item->next)
        if (item->command->replay(item->command, target, 0) != 0) return -1;
    return 0;
}
