// Recorded drawing commands of the raster-operation reducer: one record per
// held filter call, reference counted (8-bit, 1 at creation), comparable with
// another command and replayable into any command filter by calling exactly
// one of its slots.
//
// Every command and its payload buffers come from the owner's current heap.
// Creates return null after logging "Cannot allocate ..." and leave nothing
// behind. "Taken" buffers belong to the command once the create succeeds
// (a failed create leaves them to the caller, who can still pass the call
// on); "copied" ones stay the caller's. Replay with move set promises that
// the caller releases its reference right after: a command nobody else
// holds then hands its buffers over instead of copying them. The image slots
// only read their buffers, so image commands lend theirs and free them after
// their last replay. All operations return 0 or -1. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/imager/IMG_CommandFilter.h"
#include "render/imager/IMG_Job.h"

// Two ASCII letters, 256 * first + second.
constexpr uint16_t IMG_Code(char a, char b) {
    return static_cast<uint16_t>(static_cast<uint8_t>(a) * 256 + static_cast<uint8_t>(b));
}

enum IMG_CommandCode : uint16_t {
    IMG_CMD_SetRectangleClip = IMG_Code('A', 'B'),
    IMG_CMD_ClipPath = IMG_Code('A', 'C'),
    IMG_CMD_SetStrokeWidth = IMG_Code('A', 'D'),
    IMG_CMD_SetCapStyle = IMG_Code('A', 'E'),
    IMG_CMD_SetJoinStyle = IMG_Code('A', 'F'),
    IMG_CMD_SetMiterLimit = IMG_Code('A', 'G'),
    IMG_CMD_SetFillRule = IMG_Code('A', 'J'),
    IMG_CMD_SetDrawMode = IMG_Code('A', 'K'),
    IMG_CMD_SetSolidColor = IMG_Code('A', 'M'),
    IMG_CMD_SetHatchPattern = IMG_Code('A', 'N'),
    IMG_CMD_SetMaskPattern = IMG_Code('A', 'O'),
    IMG_CMD_SetRasterPattern = IMG_Code('A', 'P'),
    IMG_CMD_InitClip = IMG_Code('A', 'R'),
    IMG_CMD_SetMatrix = IMG_Code('A', 'a'),
    IMG_CMD_SetLineStyle = IMG_Code('A', 'h'),
    IMG_CMD_InitPath = IMG_Code('B', 'A'),
    IMG_CMD_ClosePath = IMG_Code('B', 'C'),
    IMG_CMD_DrawPath = IMG_Code('B', 'D'),
    IMG_CMD_MovePoint = IMG_Code('B', 'b'),
    IMG_CMD_AddLinePath = IMG_Code('B', 'p'),
    IMG_CMD_AddRectanglePath = IMG_Code('B', 'v'),
    IMG_CMD_DrawScanline = IMG_Code('C', ','),
    IMG_CMD_DrawLine = IMG_Code('C', 'A'),
    IMG_CMD_DrawRectangle = IMG_Code('C', 'G'),
    IMG_CMD_DrawRectangleSet = IMG_Code('C', 'O'),
    IMG_CMD_Circle = IMG_Code('C', 'b'),
    IMG_CMD_Ellipse = IMG_Code('C', 'c'),
    IMG_CMD_Bezier = IMG_Code('C', 'f'),
    IMG_CMD_RoundRectangle = IMG_Code('C', 'h'),
    IMG_CMD_DrawImageMask = IMG_Code('C', 'p'),
    IMG_CMD_DrawImage = IMG_Code('C', 'q'),
};
static_assert(IMG_CMD_SetRectangleClip == 16706 && IMG_CMD_DrawScanline == 17196 && IMG_CMD_DrawImage == 17265);

// Exactly one bit per command; callers test with masks.
enum IMG_CommandClass : uint8_t {
    IMG_CLASS_COLOR = 2,     // colour or pattern attribute
    IMG_CLASS_ATTRIBUTE = 4, // other attribute
    IMG_CLASS_CLIP = 8,
    IMG_CLASS_DRAWING = 16,
    IMG_CLASS_IMAGE = 32,
    IMG_CLASS_PATH = 64,     // path construction
};

struct IMG_Command;
using IMG_CommandCompareFn = int32_t (*)(IMG_Command* command, IMG_Command* other, uint8_t* equal);
using IMG_CommandReplayFn = int32_t (*)(IMG_Command* command, IMG_CommandFilter* target, uint8_t move);
using IMG_CommandDestroyFn = int32_t (*)(IMG_Command* command);

struct IMG_Command {
    uint32_t size;                 // recorded bytes (object + payload buffers), for the reducer's budget
    IMG_Context* owner;            // heap and log
    uint16_t code;                 // IMG_CommandCode
    uint8_t commandClass;          // IMG_CommandClass
    int8_t references;             // 1 at creation, at most 127 holders
    IMG_CommandCompareFn compare;  // writes 1 to equal for the same drawing call
    IMG_CommandReplayFn replay;    // calls one slot of target
    IMG_CommandDestroyFn destroy;  // frees payload and object; only Release calls it
};

// Header and base slots (reference count 1).
int32_t IMG_Command_Init(IMG_Command* command, IMG_Context* owner, uint32_t size, uint16_t code, uint8_t commandClass);
int32_t IMG_Command_SetBaseSlots(IMG_Command* command);
// Equal when the very same object, or class, code and size all equal.
int32_t IMG_Command_CompareHeader(IMG_Command* command, IMG_Command* other, uint8_t* equal);
int32_t IMG_Command_DestroyBase(IMG_Command* command);

// The reference counting is inline: every call the reduction filter sees
// takes and drops a few references.
// Adds a holder and stores it in field; the field's former content is not released.
inline int32_t IMG_Command_Retain(IMG_Command** field, IMG_Command* command) {
    if (command != nullptr) ++command->references;
    *field = command;
    return 0;
}
// Drops one reference; destroys at zero; -1 when the destroy failed. Null: 0.
inline int32_t IMG_Command_Release(IMG_Command* command) {
    if (command == nullptr || --command->references != 0) return 0;
    return command->destroy(command) == 0 ? 0 : -1;
}
// Releases the field's former command (unless it is this one) and retains command into it. 0.
inline int32_t IMG_Command_Assign(IMG_Command** field, IMG_Command* command) {
    if (*field == command) return 0;
    if (*field != nullptr) (void)IMG_Command_Release(*field);
    return IMG_Command_Retain(field, command);
}

// Copy of size bytes of source into *out (none for size 0); -1 after logging.
int32_t IMG_Command_CopyBuffer(IMG_Command* command, void** out, const void* source, uint32_t size);
// The buffer a replay hands to a slot: the command's own under move with one
// holder (field cleared), else a copy, else none. -1 after logging.
int32_t IMG_Command_TakeBuffer(IMG_Command* command, void** field, void** out, uint32_t size, uint8_t move);
// Undoes a TakeBuffer of a replay that stops. 0.
int32_t IMG_Command_DropBuffer(IMG_Command* command, void** field, void* buffer, uint8_t move);

// --- drawing and image kinds (class 16, 32; the shapes 16 drawn or 64 added)
IMG_Command* IMG_Command_DrawLine_Create(IMG_Context* owner, uint16_t count, IMG_Point* points);  // taken
IMG_Command* IMG_Command_DrawScanline_Create(IMG_Context* owner, uint16_t count, IMG_Point* points,
                                             uint16_t* widths);  // both taken
IMG_Command* IMG_Command_DrawRectangle_Create(IMG_Context* owner, IMG_Point corner0, IMG_Point corner1,
                                              uint8_t flag);
// Arrays taken when handedOver, else copied.
IMG_Command* IMG_Command_DrawRectangleSet_Create(IMG_Context* owner, uint16_t nrect, uint16_t blocks, float value,
                                                 uint16_t* lines, uint16_t* columns, float* height, float* x,
                                                 float* width, uint8_t handedOver);
IMG_Command* IMG_Command_Circle_Create(IMG_Context* owner, IMG_Point centre, float radius, float startAngle,
                                       float endAngle, int32_t kind, uint8_t drawn);
IMG_Command* IMG_Command_Ellipse_Create(IMG_Context* owner, IMG_Point centre, float rx, float ry, float startAngle,
                                        float endAngle, int32_t kind, uint8_t drawn);
IMG_Command* IMG_Command_RoundRectangle_Create(IMG_Context* owner, IMG_Point corner0, IMG_Point corner1, float rx,
                                               float ry, uint8_t drawn);
// start may be null ((0, 0) is stored); segments (3 points each) taken. A
// drawn one hands the slot a buffer of its own, an added one lends its own.
IMG_Command* IMG_Command_Bezier_Create(IMG_Context* owner, const IMG_Point* start, IMG_Point* segments,
                                       uint16_t count, uint8_t drawn);
// Buffers taken when handedOver, else copied; the copy of the record owns its buffers.
IMG_Command* IMG_Command_DrawImage_Create(IMG_Context* owner, const IMG_ImageRecord* record, uint8_t* mask,
                                          uint8_t* palette, uint8_t* pixels, uint8_t handedOver);
IMG_Command* IMG_Command_DrawImageMask_Create(IMG_Context* owner, const IMG_ImageMaskRecord* record, uint8_t* bits,
                                              uint8_t handedOver);

// --- path kinds
IMG_Command* IMG_Command_InitPath_Create(IMG_Context* owner);
IMG_Command* IMG_Command_MovePoint_Create(IMG_Context* owner, IMG_Point point);
IMG_Command* IMG_Command_AddRectanglePath_Create(IMG_Context* owner, IMG_Point point);
// points taken; the slot only borrows them on replay.
IMG_Command* IMG_Command_AddLinePath_Create(IMG_Context* owner, uint16_t count, IMG_Point* points);
// Payload set again on a command nobody else holds (one reference): the point,
// or count points copied into the buffer it has (-1, nothing changed, when
// they do not fit it).
void IMG_Command_MovePoint_Set(IMG_Command* command, IMG_Point point);
int32_t IMG_Command_AddLinePath_Refill(IMG_Command* command, uint16_t count, const IMG_Point* points);
// The same for a bezier added to the path (drawn 0): count segments of 3 points.
int32_t IMG_Command_BezierPath_Refill(IMG_Command* command, uint16_t count, const IMG_Point* segments);
// The same for AM (as made by IMG_Command_SetSolidColor_Create) and for the
// value of AJ, AK, AE, AF.
void IMG_Command_SetSolidColor_Set(IMG_Command* command, int32_t drawMethod, int32_t colorSpace,
                                   const uint8_t colour[3]);
void IMG_Command_SetIntValue(IMG_Command* command, int32_t value);
IMG_Command* IMG_Command_ClosePath_Create(IMG_Context* owner);
IMG_Command* IMG_Command_DrawPath_Create(IMG_Context* owner);
IMG_Command* IMG_Command_ClipPath_Create(IMG_Context* owner, int32_t mode);

// --- attribute and clip kinds
IMG_Command* IMG_Command_SetFillRule_Create(IMG_Context* owner, int32_t rule);
IMG_Command* IMG_Command_SetDrawMode_Create(IMG_Context* owner, int32_t mode);
IMG_Command* IMG_Command_SetCapStyle_Create(IMG_Context* owner, int32_t cap);
IMG_Command* IMG_Command_SetJoinStyle_Create(IMG_Context* owner, int32_t join);
IMG_Command* IMG_Command_SetMiterLimit_Create(IMG_Context* owner, float limit);
IMG_Command* IMG_Command_SetStrokeWidth_Create(IMG_Context* owner, float width);
IMG_Command* IMG_Command_SetMatrix_Create(IMG_Context* owner, const IMG_Matrix* matrix);
IMG_Command* IMG_Command_SetSolidColor_Create(IMG_Context* owner, int32_t drawMethod, int32_t colorSpace,
                                              const uint8_t colour[3]);
// dashes taken for styles other than 0 and 1 (then ignored and freed when given).
IMG_Command* IMG_Command_SetLineStyle_Create(IMG_Context* owner, int32_t style, float offset, uint16_t count,
                                             float* dashes);
IMG_Command* IMG_Command_SetHatchPattern_Create(IMG_Context* owner, int32_t drawMethod,
                                                const IMG_HatchRecord* record);
// bits taken when handedOver, else copied.
IMG_Command* IMG_Command_SetMaskPattern_Create(IMG_Context* owner, int32_t drawMethod,
                                               const IMG_MaskPatternRecord* record, uint8_t* bits,
                                               uint8_t handedOver);
// data always copied.
IMG_Command* IMG_Command_SetRasterPattern_Create(IMG_Context* owner, int32_t drawMethod,
                                                 const IMG_RasterPatternRecord* record, const uint8_t* data);
IMG_Command* IMG_Command_InitClip_Create(IMG_Context* owner);
IMG_Command* IMG_Command_SetRectangleClip_Create(IMG_Context* owner, int32_t mode, IMG_Point corner0,
                                                 IMG_Point corner1);

// Payload views the drawing-attribute state reads (valid for the codes named).
int32_t IMG_Command_IntValue(const IMG_Command* command);  // AJ, AK, AE, AF, AC, AB: the value or mode
// AM, AN, AO, AP: the draw method.
int32_t IMG_Command_DrawMethod(const IMG_Command* command);
struct IMG_SolidColorView {
    int32_t colorSpace;
    uint8_t colour[3];
};
const IMG_SolidColorView* IMG_Command_SolidColor(const IMG_Command* command);          // AM
const IMG_MaskPatternRecord* IMG_Command_MaskPattern(const IMG_Command* command);      // AO
const IMG_RasterPatternRecord* IMG_Command_RasterPattern(const IMG_Command* command,
                                                          const uint8_t** data);       // AP
// Cq: the record and the pixel and palette buffers (null for other codes).
const IMG_ImageRecord* IMG_Command_Image(const IMG_Command* command, const uint8_t** palette, const uint8_t** pixels);
// Cq: the mask buffer (maskSize bytes), null for other codes or without one.
const uint8_t* IMG_Command_ImageMask(const IMG_Command* command);
// AB, AC: changes the recorded clip mode (the clip keeper replays a restart as an intersection).
void IMG_Command_SetClipMode(IMG_Command* command, int32_t mode);
