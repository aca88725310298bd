// Shared by the command kinds' units: the allocation of a kind's object and
// the payload records that more than one unit reads.
#pragma once

#include <cstring>

#include "render/imager/IMG_Command.h"
#include "render/imager/IMG_MemoryContext.h"

namespace img_command {

// Kind object, header initialised, or null after the allocation message.
template <class T>
T* New(IMG_Context* owner, uint32_t size, uint16_t code, uint8_t commandClass, const char* name, const char* unit,
       int line) {
    auto* object = static_cast<T*>(IMG_Memory_Alloc(owner->memory, sizeof(T)));
    if (object == nullptr) {
        IMG_Log(owner, "Cannot allocate object %s file = %s line = %d\n", name, unit, line);
        return nullptr;
    }
    std::memset(static_cast<void*>(object), 0, sizeof(T));
    IMG_Command_Init(&object->header, owner, size, code, commandClass);
    return object;
}

inline void Free(IMG_Context* owner, void* block) {
    if (block != nullptr) IMG_Memory_Free(owner->memory, block);
}

// After a replay that only lent a command's buffer to its slot: under move
// with one holder that was the buffer's last use, so it goes (and a refill
// of the command is refused).
inline void EndLend(IMG_Command* c, uint8_t move, void** buffer, uint16_t* capacity) {
    if (move != 0 && c->references == 1) {
        Free(c->owner, *buffer);
        *buffer = nullptr;
        *capacity = 0;
    }
}

// Floats compare by value: 0.0 equals -0.0, NaN equals nothing.
inline bool Same(float a, float b) { return a == b; }
inline bool Same(IMG_Point a, IMG_Point b) { return a.x == b.x && a.y == b.y; }
inline bool SameBytes(const void* a, const void* b, size_t n) {
    if (n == 0) return true;
    if (a == nullptr || b == nullptr) return a == b;
    return std::memcmp(a, b, n) == 0;
}

// AJ AK AE AF (value), AC (clip mode).
struct IntCommand {
    IMG_Command header;
    int32_t value;
};
struct SolidColorCommand {
    IMG_Command header;
    int32_t drawMethod;
    IMG_SolidColorView colour;
};
struct HatchCommand {
    IMG_Command header;
    int32_t drawMethod;
    IMG_HatchRecord record;
};
struct MaskPatternCommand {
    IMG_Command header;
    int32_t drawMethod;
    IMG_MaskPatternRecord record;
    void* bits;
};
struct RasterPatternCommand {
    IMG_Command header;
    int32_t drawMethod;
    IMG_RasterPatternRecord record;
    void* data;
};
struct RectangleClipCommand {
    IMG_Command header;
    int32_t mode;
    IMG_Point corner0;
    IMG_Point corner1;
};

}  // namespace img_command
