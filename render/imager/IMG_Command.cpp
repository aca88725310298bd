// Header, reference counting and payload-buffer rules shared by every kind.
#include "render/imager/IMG_Command.h"

#include <cstring>

#include "render/imager/IMG_MemoryContext.h"

namespace {
constexpr const char* kUnit = "..\\..\\..\\..\\Library\\Decomposer\\Imager\\RopReduction\\src\\IMG_Command";
constexpr int kCopyLine = 208;
constexpr int kTakeLine = 251;
}  // namespace

// Ends by installing the base slots, so a kind must store its own compare, replay and destroy
// after this call or they are overwritten. The one reference belongs to the creator.
int32_t IMG_Command_Init(IMG_Command* command, IMG_Context* owner, uint32_t size, uint16_t code,
                         uint8_t commandClass) {
    command->size = size;
    command->owner = owner;
    command->code = code;
    command->commandClass = commandClass;
    command->references = 1;
    return IMG_Command_SetBaseSlots(command);
}

int32_t IMG_Command_SetBaseSlots(IMG_Command* command) {
    command->compare = IMG_Command_CompareHeader;
    // There is no default replay: a kind has to store its own before the command can be replayed.
    command->replay = nullptr;
    command->destroy = IMG_Command_DestroyBase;
    return 0;
}

int32_t IMG_Command_CompareHeader(IMG_Command* command, IMG_Command* other, uint8_t* equal) {
    *equal = (command == other) || (command->commandClass == other->commandClass && command->code == other->code &&
                                    command->size == other->size);
    return 0;
}

int32_t IMG_Command_DestroyBase(IMG_Command* command) {
    // Frees the object alone. A kind with payload buffers frees them first, because the pointers
    // to them go with the object.
    IMG_Memory_Free(command->owner->memory, command);
    return 0;
}

int32_t IMG_Command_CopyBuffer(IMG_Command* command, void** out, const void* source, uint32_t size) {
    *out = nullptr;
    if (size == 0) return 0;
    void* copy = IMG_Memory_Alloc(command->owner->memory, size);
    if (copy == nullptr) {
        IMG_Log(command->owner, "Cannot allocate buffer %d bytes file = %s line = %d\n", static_cast<int>(size), kUnit,
                kCopyLine);
        return -1;
    }
    // With a null source the block is still handed out, its contents unset, for the caller to
    // fill.
    if (source != nullptr) std::memcpy(copy, source, size);
    *out = copy;
    return 0;
}

int32_t IMG_Command_TakeBuffer(IMG_Command* command, void** field, void** out, uint32_t size, uint8_t move) {
    *out = nullptr;
    // With a second holder the buffer must stay in the command, since that holder may still
    // compare or replay it; the slot then gets a copy.
    if (move != 0 && command->references == 1) {
        *out = *field;
        *field = nullptr;
        return 0;
    }
    if (*field == nullptr) return 0;
    // A zero-length buffer still has to be the slot's own block.
    const uint32_t bytes = size == 0 ? 1 : size;
    void* copy = IMG_Memory_Alloc(command->owner->memory, bytes);
    if (copy == nullptr) {
        IMG_Log(command->owner, "Cannot allocate buffer %d bytes file = %s line = %d\n", static_cast<int>(size), kUnit,
                kTakeLine);
        return -1;
    }
    if (size > 0) std::memcpy(copy, *field, size);
    *out = copy;
    return 0;
}

int32_t IMG_Command_DropBuffer(IMG_Command* command, void** field, void* buffer, uint8_t move) {
    // Must see the same move and reference count as the TakeBuffer it undoes: a moved buffer
    // returns to its field, a copy is freed.
    if (move != 0 && command->references == 1) {
        *field = buffer;
        return 0;
    }
    if (buffer != nullptr) IMG_Memory_Free(command->owner->memory, buffer);
    return 0;
}
