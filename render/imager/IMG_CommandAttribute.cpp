// The attribute and clip kinds: colours and patterns of the two colour
// slots, stroke and fill attributes, the matrix and the rectangle clip.
#include "render/imager/IMG_CommandKind.h"

using namespace img_command;

namespace {

constexpr const char* kUnit = "..\\..\\..\\..\\Library\\Decomposer\\Imager\\RopReduction\\src\\IMG_CommandAttribute";

// Gray compares its one byte, every other space all three.
bool SameColour(int32_t spaceA, const uint8_t* a, int32_t spaceB, const uint8_t* b) {
    if (spaceA == 1 && spaceB == 1) return a[0] == b[0];
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

int32_t IntCompare(IMG_Command* c, IMG_Command* o, uint8_t* eq) {
    IMG_Command_CompareHeader(c, o, eq);
    // An equal header means equal codes, which is what allows both commands to be read as the same
    // struct. The very same object is already equal and skips the payload test.
    if (*eq != 0 && c != o) *eq = reinterpret_cast<IntCommand*>(c)->value == reinterpret_cast<IntCommand*>(o)->value;
    return 0;
}
struct FloatCommand {
    IMG_Command header;
    float value;
};
// Works as IntCompare does, but leaves the verdict on two floats to Same instead of a plain ==.
int32_t FloatCompare(IMG_Command* c, IMG_Command* o, uint8_t* eq) {
    IMG_Command_CompareHeader(c, o, eq);
    if (*eq != 0 && c != o)
        *eq = Same(reinterpret_cast<FloatCommand*>(c)->value, reinterpret_cast<FloatCommand*>(o)->value);
    return 0;
}
// The filter slots take unsigned values while the recording keeps them signed; a stored -1 would
// arrive as 4294967295.
uint32_t U(IMG_Command* c) { return static_cast<uint32_t>(reinterpret_cast<IntCommand*>(c)->value); }
float F(IMG_Command* c) { return reinterpret_cast<FloatCommand*>(c)->value; }

// Builds the attributes that carry one integer. They all record 56 bytes and the same class, so
// only the code tells two of them apart before the value is looked at. The destroy slot is not
// replaced, because the value lies inside the object and there is no buffer to free.
IMG_Command* MakeInt(IMG_Context* owner, uint16_t code, const char* name, int line, int32_t value,
                     IMG_CommandReplayFn replay) {
    auto* a = New<IntCommand>(owner, 56, code, IMG_CLASS_ATTRIBUTE, name, kUnit, line);
    if (a == nullptr) return nullptr;
    a->value = value;
    a->header.compare = IntCompare;
    a->header.replay = replay;
    return &a->header;
}
// The float counterpart of MakeInt; F reads the value back on replay, so a replay that uses F must
// only be paired with commands made here.
IMG_Command* MakeFloat(IMG_Context* owner, uint16_t code, const char* name, int line, float value,
                       IMG_CommandReplayFn replay) {
    auto* a = New<FloatCommand>(owner, 56, code, IMG_CLASS_ATTRIBUTE, name, kUnit, line);
    if (a == nullptr) return nullptr;
    a->value = value;
    a->header.compare = FloatCompare;
    a->header.replay = replay;
    return &a->header;
}

struct MatrixCommand {
    IMG_Command header;
    IMG_Matrix matrix;
};
int32_t MatrixCompare(IMG_Command* c, IMG_Command* o, uint8_t* eq) {
    IMG_Command_CompareHeader(c, o, eq);
    // Unequal headers end the comparison before the casts below, which are valid only when both
    // commands have the same code.
    if (*eq == 0 || c == o) return 0;
    const IMG_Matrix& p = reinterpret_cast<MatrixCommand*>(c)->matrix;
    const IMG_Matrix& q = reinterpret_cast<MatrixCommand*>(o)->matrix;
    *eq = Same(p.a, q.a) && Same(p.b, q.b) && Same(p.c, q.c) && Same(p.d, q.d) && Same(p.tx, q.tx) &&
          Same(p.ty, q.ty);
    return 0;
}

// Draw method and colour space must match before the colour bytes count, so a gray colour never
// equals a three-byte one even when the stored bytes agree.
int32_t SolidCompare(IMG_Command* c, IMG_Command* o, uint8_t* eq) {
    IMG_Command_CompareHeader(c, o, eq);
    if (*eq == 0 || c == o) return 0;
    auto* a = reinterpret_cast<SolidColorCommand*>(c);
    auto* b = reinterpret_cast<SolidColorCommand*>(o);
    *eq = a->drawMethod == b->drawMethod && a->colour.colorSpace == b->colour.colorSpace &&
          SameColour(a->colour.colorSpace, a->colour.colour, b->colour.colorSpace, b->colour.colour);
    return 0;
}
int32_t SolidReplay(IMG_Command* c, IMG_CommandFilter* f, uint8_t) {
    auto* a = reinterpret_cast<SolidColorCommand*>(c);
    // The colour pointer leads into the command itself, so it is good only while the command is
    // held. Nothing is handed over, which is why move is ignored.
    return f->setSolidColor(f, static_cast<uint32_t>(a->drawMethod), a->colour.colorSpace, a->colour.colour);
}

// For styles other than 0 and 1, dashes is the command's own block of count floats. It is a void
// pointer so that its address can go to IMG_Command_TakeBuffer, which clears the field when the
// block is moved out.
struct LineStyle {
    IMG_Command header;
    int32_t style;
    float offset;
    uint16_t count;
    void* dashes;
};
// Styles 0 and 1 have no dash array; create, compare and replay all ask here, so a change of this
// set affects the three together.
bool Solid(int32_t style) { return style == 0 || style == 1; }
// Two solid styles are equal on the style alone, since create records no offset, count or dashes
// for them. For dashed ones the count is tested before the bytes, so that SameBytes reads the same
// length from both: 3 dashes make 12 bytes. The recorded size cannot catch a differing count,
// because it is 72 for each line style.
int32_t LineStyleCompare(IMG_Command* c, IMG_Command* o, uint8_t* eq) {
    IMG_Command_CompareHeader(c, o, eq);
    if (*eq == 0 || c == o) return 0;
    auto* a = reinterpret_cast<LineStyle*>(c);
    auto* b = reinterpret_cast<LineStyle*>(o);
    *eq = a->style == b->style && (Solid(a->style) || (Same(a->offset, b->offset) && a->count == b->count &&
                                                       SameBytes(a->dashes, b->dashes, 4u * a->count)));
    return 0;
}
int32_t LineStyleReplay(IMG_Command* c, IMG_CommandFilter* f, uint8_t move) {
    auto* a = reinterpret_cast<LineStyle*>(c);
    void* dashes = nullptr;
    // A solid style passes null dashes and allocates nothing. Otherwise the slot receives a buffer
    // of its own: the command's block when move is set and nobody else holds the command, else a
    // copy. After a move the field is null, so the command has no dashes left for another replay.
    // If the copy fails, the slot is not called.
    if (!Solid(a->style) && IMG_Command_TakeBuffer(c, &a->dashes, &dashes, 4u * a->count, move) != 0) return -1;
    return f->setLineStyle(f, static_cast<uint32_t>(a->style), a->offset, a->count, static_cast<float*>(dashes));
}
int32_t LineStyleDestroy(IMG_Command* c) {
    // Must come before the base destroy, which frees the struct that holds this pointer. After a
    // replay that moved the dashes out the field is null, so the block handed to the slot is not
    // freed here.
    Free(c->owner, reinterpret_cast<LineStyle*>(c)->dashes);
    return IMG_Command_DestroyBase(c);
}

// The pattern id is left out because it is a stamp set during replay and not part of the drawing
// call. There are no pattern bytes to compare either: hatchIndex alone names the cell.
int32_t HatchCompare(IMG_Command* c, IMG_Command* o, uint8_t* eq) {
    IMG_Command_CompareHeader(c, o, eq);
    if (*eq == 0 || c == o) return 0;
    auto* a = reinterpret_cast<HatchCommand*>(c);
    auto* b = reinterpret_cast<HatchCommand*>(o);
    const IMG_HatchRecord& p = a->record;
    const IMG_HatchRecord& q = b->record;
    *eq = a->drawMethod == b->drawMethod && Same(p.startX, q.startX) && Same(p.startY, q.startY) &&
          SameColour(p.foregroundSpace, p.foreground, q.foregroundSpace, q.foreground) &&
          SameColour(p.backgroundSpace, p.background, q.backgroundSpace, q.background) &&
          p.transparency == q.transparency && p.polarity == q.polarity && p.hatchIndex == q.hatchIndex;
    return 0;
}
int32_t HatchReplay(IMG_Command* c, IMG_CommandFilter* f, uint8_t) {
    auto* a = reinterpret_cast<HatchCommand*>(c);
    // The slot gets the command's own record, not a copy, so the id is cleared here to present the
    // pattern as not yet stamped.
    a->record.patternId = 0;
    const int32_t result = f->setHatchPattern(f, static_cast<uint32_t>(a->drawMethod), &a->record);
    // The receiver's stamp is its own: the recording stays unstamped.
    a->record.patternId = 0;
    // Folds any failure code of the receiver into -1, the one failure value commands report.
    return result == 0 ? 0 : -1;
}

// The ownsData flag and the pattern id are left out, since replay writes both and they say nothing
// about the drawing. The && chain tests dataSize before SameBytes, so both buffers are read over
// the same length.
int32_t MaskPatternCompare(IMG_Command* c, IMG_Command* o, uint8_t* eq) {
    IMG_Command_CompareHeader(c, o, eq);
    if (*eq == 0 || c == o) return 0;
    auto* a = reinterpret_cast<MaskPatternCommand*>(c);
    auto* b = reinterpret_cast<MaskPatternCommand*>(o);
    const IMG_MaskPatternRecord& p = a->record;
    const IMG_MaskPatternRecord& q = b->record;
    *eq = a->drawMethod == b->drawMethod && Same(p.startX, q.startX) && Same(p.startY, q.startY) &&
          p.width == q.width && p.height == q.height && p.dataSize == q.dataSize &&
          SameColour(p.foregroundSpace, p.foreground, q.foregroundSpace, q.foreground) &&
          SameColour(p.backgroundSpace, p.background, q.backgroundSpace, q.background) &&
          p.transparency == q.transparency && p.polarity == q.polarity && SameBytes(a->bits, b->bits, p.dataSize);
    return 0;
}
int32_t MaskPatternReplay(IMG_Command* c, IMG_CommandFilter* f, uint8_t move) {
    auto* a = reinterpret_cast<MaskPatternCommand*>(c);
    void* bits = nullptr;
    // Under move with a single holder this empties the bits field, so the command cannot supply
    // its pattern again; otherwise the bits are copied and the recording stays complete. On
    // failure the record is still untouched and the slot has not been called.
    if (IMG_Command_TakeBuffer(c, &a->bits, &bits, a->record.dataSize, move) != 0) return -1;
    // Tells the receiver that the buffer passed along is its own, whatever flag the caller's
    // record had when it was copied at creation.
    a->record.ownsData = 1;
    a->record.patternId = 0;
    const int32_t result =
        f->setMaskPattern(f, static_cast<uint32_t>(a->drawMethod), &a->record, static_cast<uint8_t*>(bits));
    // Drops the stamp the receiver may have written, so that the next replay starts from an
    // unstamped record.
    a->record.patternId = 0;
    return result == 0 ? 0 : -1;
}
int32_t MaskPatternDestroy(IMG_Command* c) {
    // Null after a replay that moved the bits out; a block that is still here belongs to the
    // command and goes before the object.
    Free(c->owner, reinterpret_cast<MaskPatternCommand*>(c)->bits);
    return IMG_Command_DestroyBase(c);
}

// The data size is part of the recorded size, so patterns of different length already fail in the
// header test. The bytes come last, after the cheap fields, as they can be many.
int32_t RasterCompare(IMG_Command* c, IMG_Command* o, uint8_t* eq) {
    IMG_Command_CompareHeader(c, o, eq);
    if (*eq == 0 || c == o) return 0;
    auto* a = reinterpret_cast<RasterPatternCommand*>(c);
    auto* b = reinterpret_cast<RasterPatternCommand*>(o);
    const IMG_RasterPatternRecord& p = a->record;
    const IMG_RasterPatternRecord& q = b->record;
    *eq = a->drawMethod == b->drawMethod && Same(p.startX, q.startX) && Same(p.startY, q.startY) &&
          p.width == q.width && p.height == q.height && p.size == q.size && p.colorSpace == q.colorSpace &&
          p.order == q.order && p.depth == q.depth && SameBytes(a->data, b->data, p.size);
    return 0;
}
// Ignores move: each replay gives the slot a fresh copy and the command keeps its data, so a
// raster pattern can be replayed any number of times, at the price of one allocation per replay.
int32_t RasterReplay(IMG_Command* c, IMG_CommandFilter* f, uint8_t) {
    auto* a = reinterpret_cast<RasterPatternCommand*>(c);
    void* copy = nullptr;
    // For size 0 nothing is allocated and the slot gets a null pointer, unlike
    // IMG_Command_TakeBuffer, which copies an empty buffer as a one-byte block.
    if (a->record.size > 0) {
        copy = IMG_Memory_Alloc(c->owner->memory, a->record.size);
        if (copy == nullptr) {
            IMG_Log(c->owner, "Cannot allocate buffer %d bytes file = %s line = %d\n", static_cast<int>(a->record.size),
                    kUnit, 571);
            return -1;
        }
        std::memcpy(copy, a->data, a->record.size);
    }
    // The copy made above is the receiver's to keep, while a->data remains with the command until
    // RasterDestroy.
    a->record.ownsData = 1;
    a->record.patternId = 0;
    const int32_t result =
        f->setRasterPattern(f, static_cast<uint32_t>(a->drawMethod), &a->record, static_cast<uint8_t*>(copy));
    a->record.patternId = 0;
    return result == 0 ? 0 : -1;
}
int32_t RasterDestroy(IMG_Command* c) {
    // Replay never gives this block away, so it is still the one made at creation.
    Free(c->owner, reinterpret_cast<RasterPatternCommand*>(c)->data);
    return IMG_Command_DestroyBase(c);
}

// Corners are compared in the order they were recorded: the same rectangle given by its corners in
// swapped order counts as different. The mode takes part too, so IMG_Command_SetClipMode can
// change the outcome.
int32_t RectClipCompare(IMG_Command* c, IMG_Command* o, uint8_t* eq) {
    IMG_Command_CompareHeader(c, o, eq);
    if (*eq == 0 || c == o) return 0;
    auto* a = reinterpret_cast<RectangleClipCommand*>(c);
    auto* b = reinterpret_cast<RectangleClipCommand*>(o);
    *eq = Same(a->corner0, b->corner0) && Same(a->corner1, b->corner1) && a->mode == b->mode;
    return 0;
}

}  // namespace

IMG_Command* IMG_Command_SetFillRule_Create(IMG_Context* owner, int32_t rule) {
    // The lambda captures nothing and so converts to the plain function pointer of the replay
    // slot; the value has to be read from the command it is given. The other small kinds below do
    // the same.
    return MakeInt(owner, IMG_CMD_SetFillRule, "IMG_Command_SetFillRule", 102, rule,
                   [](IMG_Command* c, IMG_CommandFilter* f, uint8_t) { return f->setFillRule(f, U(c)); });
}
IMG_Command* IMG_Command_SetDrawMode_Create(IMG_Context* owner, int32_t mode) {
    return MakeInt(owner, IMG_CMD_SetDrawMode, "IMG_Command_SetDrawMode", 105, mode,
                   [](IMG_Command* c, IMG_CommandFilter* f, uint8_t) { return f->setDrawMode(f, U(c)); });
}
IMG_Command* IMG_Command_SetCapStyle_Create(IMG_Context* owner, int32_t cap) {
    return MakeInt(owner, IMG_CMD_SetCapStyle, "IMG_Command_SetCapStyle", 108, cap,
                   [](IMG_Command* c, IMG_CommandFilter* f, uint8_t) { return f->setCapStyle(f, U(c)); });
}
IMG_Command* IMG_Command_SetJoinStyle_Create(IMG_Context* owner, int32_t join) {
    return MakeInt(owner, IMG_CMD_SetJoinStyle, "IMG_Command_SetJoinStyle", 111, join,
                   [](IMG_Command* c, IMG_CommandFilter* f, uint8_t) { return f->setJoinStyle(f, U(c)); });
}
IMG_Command* IMG_Command_SetMiterLimit_Create(IMG_Context* owner, float limit) {
    return MakeFloat(owner, IMG_CMD_SetMiterLimit, "IMG_Command_SetMiterLimit", 114, limit,
                     [](IMG_Command* c, IMG_CommandFilter* f, uint8_t) { return f->setMiterLimit(f, F(c)); });
}
IMG_Command* IMG_Command_SetStrokeWidth_Create(IMG_Context* owner, float width) {
    return MakeFloat(owner, IMG_CMD_SetStrokeWidth, "IMG_Command_SetStrokeWidth", 117, width,
                     [](IMG_Command* c, IMG_CommandFilter* f, uint8_t) { return f->setStrokeWidth(f, F(c)); });
}

IMG_Command* IMG_Command_SetMatrix_Create(IMG_Context* owner, const IMG_Matrix* matrix) {
    auto* a = New<MatrixCommand>(owner, 72, IMG_CMD_SetMatrix, IMG_CLASS_ATTRIBUTE, "IMG_Command_SetMatrix", kUnit,
                                 282);
    if (a == nullptr) return nullptr;
    // Stored by value, so the caller's matrix may change or go away after the create.
    a->matrix = *matrix;
    a->header.compare = MatrixCompare;
    a->header.replay = [](IMG_Command* c, IMG_CommandFilter* f, uint8_t) {
        // Lends the address of the recorded matrix; it is valid only while the command is held.
        return f->setMatrix(f, &reinterpret_cast<MatrixCommand*>(c)->matrix);
    };
    return &a->header;
}

// Creation uses this as well, so a command set anew holds the same bytes as a fresh one with these
// values. It writes only the payload and leaves code, size, slots and reference count alone. Other
// holders would see the change, hence the rule of a single reference.
void IMG_Command_SetSolidColor_Set(IMG_Command* command, int32_t drawMethod, int32_t colorSpace,
                                   const uint8_t colour[3]) {
    auto* a = reinterpret_cast<SolidColorCommand*>(command);
    a->drawMethod = drawMethod;
    a->colour.colorSpace = colorSpace;
    // Gray keeps one byte, the other two are zero.
    a->colour.colour[0] = colour[0];
    // A gray (40, 7, 9) is stored as (40, 0, 0), so stray caller bytes never reach the filter
    // slot.
    a->colour.colour[1] = colorSpace == 1 ? 0 : colour[1];
    a->colour.colour[2] = colorSpace == 1 ? 0 : colour[2];
}

void IMG_Command_SetIntValue(IMG_Command* command, int32_t value) {
    // The code is not checked here: the command must be one laid out as IntCommand. A rectangle
    // clip is not, and its mode is changed through IMG_Command_SetClipMode.
    reinterpret_cast<IntCommand*>(command)->value = value;
}

IMG_Command* IMG_Command_SetSolidColor_Create(IMG_Context* owner, int32_t drawMethod, int32_t colorSpace,
                                              const uint8_t colour[3]) {
    auto* a = New<SolidColorCommand>(owner, 64, IMG_CMD_SetSolidColor, IMG_CLASS_COLOR, "IMG_Command_SetSolidColor",
                                     kUnit, 375);
    if (a == nullptr) return nullptr;
    IMG_Command_SetSolidColor_Set(&a->header, drawMethod, colorSpace, colour);
    a->header.compare = SolidCompare;
    a->header.replay = SolidReplay;
    return &a->header;
}

IMG_Command* IMG_Command_SetLineStyle_Create(IMG_Context* owner, int32_t style, float offset, uint16_t count,
                                             float* dashes) {
    auto* a = New<LineStyle>(owner, 72, IMG_CMD_SetLineStyle, IMG_CLASS_ATTRIBUTE, "IMG_Command_SetLineStyle", kUnit,
                             150);
    // On this path the dashes have not been touched and remain the caller's.
    if (a == nullptr) return nullptr;
    a->style = style;
    if (Solid(style)) {
        // The command took over the array but has no use for it, so it is freed at once. It must
        // therefore come from the owner's heap for solid styles too.
        Free(owner, dashes);
    } else {
        a->offset = offset;
        a->count = count;
        a->dashes = dashes;
    }
    a->header.compare = LineStyleCompare;
    a->header.replay = LineStyleReplay;
    a->header.destroy = LineStyleDestroy;
    return &a->header;
}

// Copying the record is enough, because a hatch brings no data buffer: its cell is chosen by
// index. Hence there is no destroy slot of its own, and the recorded size is a fixed 96.
IMG_Command* IMG_Command_SetHatchPattern_Create(IMG_Context* owner, int32_t drawMethod,
                                                const IMG_HatchRecord* record) {
    auto* a = New<HatchCommand>(owner, 96, IMG_CMD_SetHatchPattern, IMG_CLASS_COLOR, "IMG_Command_SetHatchPattern",
                                kUnit, 791);
    if (a == nullptr) return nullptr;
    a->drawMethod = drawMethod;
    a->record = *record;
    a->header.compare = HatchCompare;
    a->header.replay = HatchReplay;
    return &a->header;
}

IMG_Command* IMG_Command_SetMaskPattern_Create(IMG_Context* owner, int32_t drawMethod,
                                               const IMG_MaskPatternRecord* record, uint8_t* bits,
                                               uint8_t handedOver) {
    // The pattern bytes count towards the reducer's budget: 32 bytes of bits are recorded as 144.
    // The size is the same whether the bits are taken or copied, so the two forms can compare
    // equal.
    auto* a = New<MaskPatternCommand>(owner, 112u + record->dataSize, IMG_CMD_SetMaskPattern, IMG_CLASS_COLOR,
                                      "IMG_Command_SetMaskPattern", kUnit, 636);
    if (a == nullptr) return nullptr;
    a->drawMethod = drawMethod;
    a->record = *record;
    a->header.compare = MaskPatternCompare;
    a->header.replay = MaskPatternReplay;
    a->header.destroy = MaskPatternDestroy;
    if (handedOver != 0) {
        // Only the pointer is taken, so the block must come from the owner's heap, where
        // MaskPatternDestroy will free it.
        a->bits = bits;
    } else if (record->dataSize > 0 && bits != nullptr) {
        a->bits = IMG_Memory_Alloc(owner->memory, record->dataSize);
        if (a->bits == nullptr) {
            IMG_Log(owner, "Cannot allocate buffer %d bytes file = %s line = %d\n", static_cast<int>(record->dataSize),
                    kUnit, 649);
            // Only the object exists at this point, so the base destroy is enough. The caller
            // still owns the bits it passed.
            IMG_Command_DestroyBase(&a->header);
            return nullptr;
        }
        std::memcpy(a->bits, bits, record->dataSize);
    }
    return &a->header;
}

// Has no handedOver flag: the data is copied here and again on each replay, so the caller's buffer
// is never kept or freed.
IMG_Command* IMG_Command_SetRasterPattern_Create(IMG_Context* owner, int32_t drawMethod,
                                                 const IMG_RasterPatternRecord* record, const uint8_t* data) {
    auto* a = New<RasterPatternCommand>(owner, 96u + record->size, IMG_CMD_SetRasterPattern, IMG_CLASS_COLOR,
                                        "IMG_Command_SetRasterPattern", kUnit, 480);
    if (a == nullptr) return nullptr;
    a->drawMethod = drawMethod;
    a->record = *record;
    a->header.compare = RasterCompare;
    a->header.replay = RasterReplay;
    a->header.destroy = RasterDestroy;
    if (record->size > 0 && data != nullptr) {
        a->data = IMG_Memory_Alloc(owner->memory, record->size);
        if (a->data == nullptr) {
            IMG_Log(owner, "Cannot allocate buffer %d bytes file = %s line = %d\n", static_cast<int>(record->size),
                    kUnit, 490);
            // The data block was not obtained, so only the object has to be freed.
            IMG_Command_DestroyBase(&a->header);
            return nullptr;
        }
        std::memcpy(a->data, data, record->size);
    }
    return &a->header;
}

// Without a payload there is nothing beyond the header to compare, so no compare slot is stored;
// any two of these commands have the same class, code and size.
IMG_Command* IMG_Command_InitClip_Create(IMG_Context* owner) {
    struct Plain {
        IMG_Command header;
    };
    auto* a = New<Plain>(owner, 48, IMG_CMD_InitClip, IMG_CLASS_CLIP, "IMG_Command_InitClip", kUnit, 911);
    if (a == nullptr) return nullptr;
    a->header.replay = [](IMG_Command*, IMG_CommandFilter* f, uint8_t) { return f->initClip(f); };
    return &a->header;
}

IMG_Command* IMG_Command_SetRectangleClip_Create(IMG_Context* owner, int32_t mode, IMG_Point corner0,
                                                 IMG_Point corner1) {
    auto* a = New<RectangleClipCommand>(owner, 72, IMG_CMD_SetRectangleClip, IMG_CLASS_CLIP,
                                        "IMG_Command_SetRectangleClip", kUnit, 974);
    if (a == nullptr) return nullptr;
    // The corners are kept as given, without sorting, so that replay repeats the recorded call
    // exactly.
    a->mode = mode;
    a->corner0 = corner0;
    a->corner1 = corner1;
    a->header.compare = RectClipCompare;
    a->header.replay = [](IMG_Command* c, IMG_CommandFilter* f, uint8_t) {
        auto* r = reinterpret_cast<RectangleClipCommand*>(c);
        return f->setRectangleClip(f, static_cast<uint32_t>(r->mode), r->corner0, r->corner1);
    };
    return &a->header;
}

int32_t IMG_Command_IntValue(const IMG_Command* command) {
    // A rectangle clip keeps its mode in a struct of its own; the other codes allowed here, the
    // path clip included, are read as IntCommand. The code is not checked further, so the caller
    // must pass one of those named in the header.
    if (command->code == IMG_CMD_SetRectangleClip) return reinterpret_cast<const RectangleClipCommand*>(command)->mode;
    return reinterpret_cast<const IntCommand*>(command)->value;
}

int32_t IMG_Command_DrawMethod(const IMG_Command* command) {
    switch (command->code) {
        case IMG_CMD_SetSolidColor: return reinterpret_cast<const SolidColorCommand*>(command)->drawMethod;
        case IMG_CMD_SetHatchPattern: return reinterpret_cast<const HatchCommand*>(command)->drawMethod;
        case IMG_CMD_SetMaskPattern: return reinterpret_cast<const MaskPatternCommand*>(command)->drawMethod;
        case IMG_CMD_SetRasterPattern: return reinterpret_cast<const RasterPatternCommand*>(command)->drawMethod;
        // Not a colour or pattern command, so it has no draw method.
        default: return -1;
    }
}

// The view points into the command: it is valid while the command is held, and a later
// IMG_Command_SetSolidColor_Set shows through it.
const IMG_SolidColorView* IMG_Command_SolidColor(const IMG_Command* command) {
    return command->code == IMG_CMD_SetSolidColor ? &reinterpret_cast<const SolidColorCommand*>(command)->colour
                                                  : nullptr;
}
// Gives the record only, not the bits. It is the command's own record, so the pointer ends with
// the command.
const IMG_MaskPatternRecord* IMG_Command_MaskPattern(const IMG_Command* command) {
    return command->code == IMG_CMD_SetMaskPattern ? &reinterpret_cast<const MaskPatternCommand*>(command)->record
                                                   : nullptr;
}
const IMG_RasterPatternRecord* IMG_Command_RasterPattern(const IMG_Command* command, const uint8_t** data) {
    // On this path *data is not written, so a caller must test the result before using it.
    if (command->code != IMG_CMD_SetRasterPattern) return nullptr;
    auto* r = reinterpret_cast<const RasterPatternCommand*>(command);
    // A caller that wants only the record may pass null for data. The bytes stay the command's and
    // go with it.
    if (data != nullptr) *data = static_cast<const uint8_t*>(r->data);
    return &r->record;
}

// Changes the recording in place, so each holder of the command sees the new mode in later replays
// and comparisons. Other codes are left unchanged without any report.
void IMG_Command_SetClipMode(IMG_Command* command, int32_t mode) {
    if (command->code == IMG_CMD_SetRectangleClip)
        reinterpret_cast<RectangleClipCommand*>(command)->mode = mode;
    else if (command->code == IMG_CMD_ClipPath)
        reinterpret_cast<IntCommand*>(command)->value = mode;
}
