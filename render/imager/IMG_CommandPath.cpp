// The path kinds, DrawPath and ClipPath.
#include "render/imager/IMG_CommandKind.h"

using namespace img_command;

namespace {

// Builds the path commands, the draw of a path and the clip to it, as objects that can later be
// replayed into a filter. Each create function allocates through New and installs a replay
// function, which calls the matching slot of the filter it is given. Kinds with a payload also
// install a compare that checks the headers first and the payload second. The line kind owns a
// point buffer as well, so it adds its own destroy and can be refilled in place.
constexpr const char* kUnit = "..\\..\\..\\..\\Library\\Decomposer\\Imager\\RopReduction\\src\\IMG_CommandPath";

int32_t InitPathReplay(IMG_Command*, IMG_CommandFilter* f, uint8_t) { return f->initPath(f); }
int32_t ClosePathReplay(IMG_Command*, IMG_CommandFilter* f, uint8_t) { return f->closePath(f); }
int32_t DrawPathReplay(IMG_Command*, IMG_CommandFilter* f, uint8_t) { return f->drawPath(f); }

// header must stay the first member, since the IMG_Command pointer is cast to this type and back.
struct PointCommand {
    IMG_Command header;
    IMG_Point point;
};
int32_t PointCompare(IMG_Command* c, IMG_Command* o, uint8_t* eq) {
    IMG_Command_CompareHeader(c, o, eq);
    // The payload is read only once the headers match. Skipping it for c == o keeps a command
    // equal to itself even if a coordinate is NaN.
    if (*eq != 0 && c != o) *eq = Same(reinterpret_cast<PointCommand*>(c)->point, reinterpret_cast<PointCommand*>(o)->point);
    return 0;
}
int32_t MoveReplay(IMG_Command* c, IMG_CommandFilter* f, uint8_t) {
    return f->movePoint(f, reinterpret_cast<PointCommand*>(c)->point);
}
int32_t RectanglePathReplay(IMG_Command* c, IMG_CommandFilter* f, uint8_t) {
    return f->addRectanglePath(f, reinterpret_cast<PointCommand*>(c)->point);
}

struct LinePath {
    IMG_Command header;
    uint16_t count;
    uint16_t capacity;  // points the buffer holds; 0 once it is given back
    void* points;
};
// Compares the points as bytes, so 0.0 and -0.0 differ here, unlike in PointCompare. capacity
// plays no part.
int32_t LineCompare(IMG_Command* c, IMG_Command* o, uint8_t* eq) {
    IMG_Command_CompareHeader(c, o, eq);
    if (*eq == 0 || c == o) return 0;
    auto* a = reinterpret_cast<LinePath*>(c);
    auto* b = reinterpret_cast<LinePath*>(o);
    *eq = a->count == b->count && SameBytes(a->points, b->points, 8u * a->count);
    return 0;
}
// The slot only borrows the points.
int32_t LineReplay(IMG_Command* c, IMG_CommandFilter* f, uint8_t move) {
    auto* a = reinterpret_cast<LinePath*>(c);
    // On failure the points stay with the command, because EndLend is not reached.
    if (f->addLinePath(f, static_cast<const IMG_Point*>(a->points), a->count) != 0) return -1;
    EndLend(c, move, &a->points, &a->capacity);
    return 0;
}
int32_t LineDestroy(IMG_Command* c) {
    // Goes before the base destroy, as the pointer is read from the object itself. It is null if a
    // moving replay already gave the buffer back, which Free accepts.
    Free(c->owner, reinterpret_cast<LinePath*>(c)->points);
    return IMG_Command_DestroyBase(c);
}

int32_t ClipCompare(IMG_Command* c, IMG_Command* o, uint8_t* eq) {
    IMG_Command_CompareHeader(c, o, eq);
    if (*eq != 0 && c != o) *eq = reinterpret_cast<IntCommand*>(c)->value == reinterpret_cast<IntCommand*>(o)->value;
    return 0;
}
int32_t ClipReplay(IMG_Command* c, IMG_CommandFilter* f, uint8_t) {
    return f->clipPath(f, static_cast<uint32_t>(reinterpret_cast<IntCommand*>(c)->value));
}

// For kinds without payload: compare and destroy stay as IMG_Command_Init leaves them.
IMG_Command* Bare(IMG_Context* owner, uint16_t code, uint8_t commandClass, const char* name, int line,
                  IMG_CommandReplayFn replay) {
    struct Plain {
        IMG_Command header;
    };
    auto* a = New<Plain>(owner, 48, code, commandClass, name, kUnit, line);
    if (a == nullptr) return nullptr;
    a->header.replay = replay;
    return &a->header;
}

// Shared by MovePoint and AddRectanglePath, which differ in code, name and replay but not in
// layout.
IMG_Command* Point(IMG_Context* owner, uint16_t code, const char* name, int line, IMG_Point point,
                   IMG_CommandReplayFn replay) {
    auto* a = New<PointCommand>(owner, 56, code, IMG_CLASS_PATH, name, kUnit, line);
    if (a == nullptr) return nullptr;
    a->point = point;
    a->header.compare = PointCompare;
    a->header.replay = replay;
    return &a->header;
}

}  // namespace

IMG_Command* IMG_Command_InitPath_Create(IMG_Context* owner) {
    return Bare(owner, IMG_CMD_InitPath, IMG_CLASS_PATH, "IMG_Command_InitPath", 32, InitPathReplay);
}
IMG_Command* IMG_Command_ClosePath_Create(IMG_Context* owner) {
    return Bare(owner, IMG_CMD_ClosePath, IMG_CLASS_PATH, "IMG_Command_ClosePath", 377, ClosePathReplay);
}
// Has the drawing class, where the other payload-free kinds here have the path class.
IMG_Command* IMG_Command_DrawPath_Create(IMG_Context* owner) {
    return Bare(owner, IMG_CMD_DrawPath, IMG_CLASS_DRAWING, "IMG_Command_DrawPath", 431, DrawPathReplay);
}
IMG_Command* IMG_Command_MovePoint_Create(IMG_Context* owner, IMG_Point point) {
    return Point(owner, IMG_CMD_MovePoint, "IMG_Command_MovePoint", 92, point, MoveReplay);
}
IMG_Command* IMG_Command_AddRectanglePath_Create(IMG_Context* owner, IMG_Point point) {
    return Point(owner, IMG_CMD_AddRectanglePath, "IMG_Command_AddRectanglePath", 176, point, RectanglePathReplay);
}

// Takes over points without copying. LineDestroy frees them to owner->memory, so they must come
// from that heap. If the result is null, the buffer still belongs to the caller.
IMG_Command* IMG_Command_AddLinePath_Create(IMG_Context* owner, uint16_t count, IMG_Point* points) {
    // The recorded size covers the points as well: 3 points give 64 + 24 = 88.
    auto* a = New<LinePath>(owner, 64u + 8u * count, IMG_CMD_AddLinePath, IMG_CLASS_PATH, "IMG_Command_AddLinePath",
                            kUnit, 265);
    if (a == nullptr) return nullptr;
    a->count = count;
    a->capacity = count;
    a->points = points;
    a->header.compare = LineCompare;
    a->header.replay = LineReplay;
    a->header.destroy = LineDestroy;
    return &a->header;
}

// Casts unchecked, so command must be one made with a PointCommand payload.
void IMG_Command_MovePoint_Set(IMG_Command* command, IMG_Point point) {
    reinterpret_cast<PointCommand*>(command)->point = point;
}

// Reuses the buffer, whose capacity stays as created. With capacity 5, a refill of 3 sets size 88,
// a later one of 5 sets 104, and one of 6 returns -1 with the command unchanged.
int32_t IMG_Command_AddLinePath_Refill(IMG_Command* command, uint16_t count, const IMG_Point* points) {
    auto* a = reinterpret_cast<LinePath*>(command);
    // The null test also refuses a refill with count 0 after the buffer was given back.
    if (count > a->capacity || a->points == nullptr) return -1;
    if (count > 0) std::memcpy(a->points, points, 8u * count);
    a->count = count;
    command->size = 64u + 8u * count;
    return 0;
}

// The mode is kept as a signed value and cast back to unsigned when replayed.
IMG_Command* IMG_Command_ClipPath_Create(IMG_Context* owner, int32_t mode) {
    auto* a = New<IntCommand>(owner, 56, IMG_CMD_ClipPath, IMG_CLASS_CLIP, "IMG_Command_ClipPath", kUnit, 486);
    if (a == nullptr) return nullptr;
    a->value = mode;
    a->header.compare = ClipCompare;
    a->header.replay = ClipReplay;
    return &a->header;
}
