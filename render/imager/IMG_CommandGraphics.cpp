// The painting kinds: lines, scanlines, rectangles, rectangle sets and the
// four shapes that are drawn or added to the current path.
#include "render/imager/IMG_CommandKind.h"

using namespace img_command;

namespace {

// Records painting calls as command objects that can later be compared, replayed into a command
// filter and destroyed. A Create function allocates the record through New, stores the arguments
// and puts the kind's own functions into the header, so the rest of the program can work through
// the IMG_Command pointer. Points, widths and rectangle arrays sit in separate buffers: replay
// takes them with IMG_Command_TakeBuffer, or lends them for a Bezier path, and destroy frees what
// the record still holds. Comparison starts with the shared header test and looks at a kind's own
// fields once that has passed. Kinds whose values all lie inside the record set no destroy
// function.
constexpr const char* kUnit = "..\\..\\..\\..\\Library\\Decomposer\\Imager\\RopReduction\\src\\IMG_CommandGraphics";

// Takes fields[0..n) in order; on a failure gives back those taken, latest first.
int32_t TakeAll(IMG_Command* c, void** const* fields, void** out, const uint32_t* sizes, int n, uint8_t move) {
    for (int k = 0; k < n; ++k) {
        if (IMG_Command_TakeBuffer(c, fields[k], &out[k], sizes[k], move) != 0) {
            // The field that failed was not taken, so the way back starts at k - 1: if fields[2]
            // fails, fields[1] and then fields[0] are given back. The same move value goes to both
            // calls, since the drop has to undo the kind of take that was made.
            for (int j = k - 1; j >= 0; --j) IMG_Command_DropBuffer(c, fields[j], out[j], move);
            return -1;
        }
    }
    return 0;
}

// The count is 16 bits wide and sizes the buffer at 8 bytes a point, so count and points must
// change together.
struct DrawLine {
    IMG_Command header;
    uint16_t count;
    void* points;
};
int32_t DrawLineCompare(IMG_Command* c, IMG_Command* o, uint8_t* eq) {
    IMG_Command_CompareHeader(c, o, eq);
    // The casts below are valid for two records of the same kind, so the header result is tested
    // first. A command compared with itself keeps the header's answer and skips the byte
    // comparison.
    if (*eq == 0 || c == o) return 0;
    auto* a = reinterpret_cast<DrawLine*>(c);
    auto* b = reinterpret_cast<DrawLine*>(o);
    *eq = a->count == b->count && SameBytes(a->points, b->points, 8u * a->count);
    return 0;
}
// Takes the points before calling the filter, so a failed take returns -1 and the filter sees
// nothing. After the call nothing is dropped here, whatever the slot returns: the buffer taken is
// the slot's to look after.
int32_t DrawLineReplay(IMG_Command* c, IMG_CommandFilter* f, uint8_t move) {
    auto* a = reinterpret_cast<DrawLine*>(c);
    void* points = nullptr;
    if (IMG_Command_TakeBuffer(c, &a->points, &points, 8u * a->count, move) != 0) return -1;
    return f->drawLine(f, a->count, static_cast<IMG_Point*>(points));
}
// The points go first because they are reached through the record, which IMG_Command_DestroyBase
// then disposes of. They are freed against c->owner, so they must come from that context's heap.
int32_t DrawLineDestroy(IMG_Command* c) {
    auto* a = reinterpret_cast<DrawLine*>(c);
    Free(c->owner, a->points);
    return IMG_Command_DestroyBase(c);
}

// Two parallel buffers share one count: entry i of widths belongs to entry i of points.
struct DrawScanline {
    IMG_Command header;
    uint16_t count;
    void* points;
    void* widths;
};
// The counts are tested before the bytes, and && stops there if they differ; otherwise the length
// worked out from a could run past the end of b's buffers.
int32_t ScanlineCompare(IMG_Command* c, IMG_Command* o, uint8_t* eq) {
    IMG_Command_CompareHeader(c, o, eq);
    if (*eq == 0 || c == o) return 0;
    auto* a = reinterpret_cast<DrawScanline*>(c);
    auto* b = reinterpret_cast<DrawScanline*>(o);
    *eq = a->count == b->count && SameBytes(a->points, b->points, 8u * a->count) &&
          SameBytes(a->widths, b->widths, 2u * a->count);
    return 0;
}
int32_t ScanlineReplay(IMG_Command* c, IMG_CommandFilter* f, uint8_t move) {
    auto* a = reinterpret_cast<DrawScanline*>(c);
    // fields, sizes and out are matched by index, so all three must keep the same order. With 4
    // points the sizes are 32 and 8 bytes.
    void** const fields[2] = {&a->points, &a->widths};
    const uint32_t sizes[2] = {8u * a->count, 2u * a->count};
    void* out[2] = {};
    // Both buffers are taken or neither is: if the widths fail, TakeAll gives the points back and
    // the command can still be replayed or destroyed.
    if (TakeAll(c, fields, out, sizes, 2, move) != 0) return -1;
    return f->drawScanline(f, a->count, static_cast<IMG_Point*>(out[0]), static_cast<uint16_t*>(out[1]));
}
int32_t ScanlineDestroy(IMG_Command* c) {
    auto* a = reinterpret_cast<DrawScanline*>(c);
    Free(c->owner, a->points);
    Free(c->owner, a->widths);
    return IMG_Command_DestroyBase(c);
}

struct DrawRectangle {
    IMG_Command header;
    IMG_Point corner0;
    IMG_Point corner1;
    uint8_t flag;
};
int32_t RectangleCompare(IMG_Command* c, IMG_Command* o, uint8_t* eq) {
    IMG_Command_CompareHeader(c, o, eq);
    if (*eq == 0 || c == o) return 0;
    auto* a = reinterpret_cast<DrawRectangle*>(c);
    auto* b = reinterpret_cast<DrawRectangle*>(o);
    *eq = Same(a->corner0, b->corner0) && Same(a->corner1, b->corner1) && a->flag == b->flag;
    return 0;
}
// The values lie in the record and are passed on directly, so move has no effect and the command
// can be replayed repeatedly.
int32_t RectangleReplay(IMG_Command* c, IMG_CommandFilter* f, uint8_t) {
    auto* a = reinterpret_cast<DrawRectangle*>(c);
    return f->drawRectangle(f, a->corner0, a->corner1, a->flag);
}

// The five arrays have two different lengths: lines, columns and height hold one entry per block,
// x and width one per rectangle.
struct DrawRectangleSet {
    IMG_Command header;
    uint16_t nrect;
    uint16_t blocks;
    float value;
    void* arrays[5];  // lines, columns, height, x, width
    uint8_t unusedByte;
    float unused[4];
};
// Single source of the array lengths for compare, replay and copying, in the index order of
// arrays. With blocks = 2 and nrect = 6 the sizes are 4, 4, 8, 24 and 24 bytes. A new array needs
// its length here and a place in each list of five.
void RectangleSetSizes(const DrawRectangleSet* a, uint32_t sizes[5]) {
    sizes[0] = sizes[1] = 2u * a->blocks;
    sizes[2] = 4u * a->blocks;
    sizes[3] = sizes[4] = 4u * a->nrect;
}
int32_t RectangleSetCompare(IMG_Command* c, IMG_Command* o, uint8_t* eq) {
    IMG_Command_CompareHeader(c, o, eq);
    if (*eq == 0 || c == o) return 0;
    auto* a = reinterpret_cast<DrawRectangleSet*>(c);
    auto* b = reinterpret_cast<DrawRectangleSet*>(o);
    bool same = a->nrect == b->nrect && a->blocks == b->blocks && Same(a->value, b->value);
    uint32_t sizes[5];
    // The sizes come from a alone. They hold for b as well because the loop compares bytes only
    // while same is true, which requires equal nrect and blocks.
    RectangleSetSizes(a, sizes);
    for (int k = 0; k < 5 && same; ++k) same = SameBytes(a->arrays[k], b->arrays[k], sizes[k]);
    *eq = same;
    return 0;
}
int32_t RectangleSetReplay(IMG_Command* c, IMG_CommandFilter* f, uint8_t move) {
    auto* a = reinterpret_cast<DrawRectangleSet*>(c);
    void** const fields[5] = {&a->arrays[0], &a->arrays[1], &a->arrays[2], &a->arrays[3], &a->arrays[4]};
    uint32_t sizes[5];
    RectangleSetSizes(a, sizes);
    void* out[5] = {};
    // A failure at any of the five arrays gives back the earlier ones, so the filter gets a
    // complete set or is not called.
    if (TakeAll(c, fields, out, sizes, 5, move) != 0) return -1;
    return f->drawRectangleSet(f, a->nrect, a->blocks, a->value, static_cast<uint16_t*>(out[0]),
                               static_cast<uint16_t*>(out[1]), static_cast<float*>(out[2]),
                               static_cast<float*>(out[3]), static_cast<float*>(out[4]), 1);
}
int32_t RectangleSetDestroy(IMG_Command* c) {
    auto* a = reinterpret_cast<DrawRectangleSet*>(c);
    // Also runs on a half-built record when a copy fails in Create, so it must cope with entries
    // that were not filled.
    for (void* p : a->arrays) Free(c->owner, p);
    return IMG_Command_DestroyBase(c);
}

struct Circle {
    IMG_Command header;
    IMG_Point centre;
    float radius, startAngle, endAngle;
    int32_t kind;
    uint8_t drawn;
};
int32_t CircleCompare(IMG_Command* c, IMG_Command* o, uint8_t* eq) {
    IMG_Command_CompareHeader(c, o, eq);
    if (*eq == 0 || c == o) return 0;
    auto* a = reinterpret_cast<Circle*>(c);
    auto* b = reinterpret_cast<Circle*>(o);
    *eq = Same(a->centre, b->centre) && Same(a->radius, b->radius) && Same(a->startAngle, b->startAngle) &&
          Same(a->endAngle, b->endAngle) && a->kind == b->kind && a->drawn == b->drawn;
    return 0;
}
// One kind serves both uses: drawn picks the drawing slot or the path slot, with the same
// arguments. It must agree with the class that ShapeClass gave the command at creation.
int32_t CircleReplay(IMG_Command* c, IMG_CommandFilter* f, uint8_t) {
    auto* a = reinterpret_cast<Circle*>(c);
    if (a->drawn != 0) return f->drawCircle(f, a->centre, a->radius, a->startAngle, a->endAngle, a->kind);
    return f->addCirclePath(f, a->centre, a->radius, a->startAngle, a->endAngle, a->kind);
}

struct EllipseCommand {
    IMG_Command header;
    IMG_Point centre;
    float rx, ry, startAngle, endAngle;
    int32_t kind;
    uint8_t drawn;
};
int32_t EllipseCompare(IMG_Command* c, IMG_Command* o, uint8_t* eq) {
    IMG_Command_CompareHeader(c, o, eq);
    if (*eq == 0 || c == o) return 0;
    auto* a = reinterpret_cast<EllipseCommand*>(c);
    auto* b = reinterpret_cast<EllipseCommand*>(o);
    *eq = Same(a->centre, b->centre) && Same(a->rx, b->rx) && Same(a->ry, b->ry) &&
          Same(a->startAngle, b->startAngle) && Same(a->endAngle, b->endAngle) && a->kind == b->kind &&
          a->drawn == b->drawn;
    return 0;
}
// Chooses between drawing and adding to the path as CircleReplay does, but passes two radii.
int32_t EllipseReplay(IMG_Command* c, IMG_CommandFilter* f, uint8_t) {
    auto* a = reinterpret_cast<EllipseCommand*>(c);
    if (a->drawn != 0) return f->drawEllipse(f, a->centre, a->rx, a->ry, a->startAngle, a->endAngle, a->kind);
    return f->addEllipsePath(f, a->centre, a->rx, a->ry, a->startAngle, a->endAngle, a->kind);
}

struct RoundRectangle {
    IMG_Command header;
    IMG_Point corner0, corner1;
    float rx, ry;
    uint8_t drawn;
};
int32_t RoundCompare(IMG_Command* c, IMG_Command* o, uint8_t* eq) {
    IMG_Command_CompareHeader(c, o, eq);
    if (*eq == 0 || c == o) return 0;
    auto* a = reinterpret_cast<RoundRectangle*>(c);
    auto* b = reinterpret_cast<RoundRectangle*>(o);
    *eq = Same(a->corner0, b->corner0) && Same(a->corner1, b->corner1) && Same(a->rx, b->rx) && Same(a->ry, b->ry);
    return 0;
}
// No buffer is involved, so move is ignored and the record is unchanged after either call.
int32_t RoundReplay(IMG_Command* c, IMG_CommandFilter* f, uint8_t) {
    auto* a = reinterpret_cast<RoundRectangle*>(c);
    if (a->drawn != 0) return f->drawRoundRectangle(f, a->corner0, a->corner1, a->rx, a->ry);
    return f->addRoundRectanglePath(f, a->corner0, a->corner1, a->rx, a->ry);
}

// A segment takes 24 bytes, that is three points of 8 bytes. count is the number in use and
// capacity the number there is room for, so count must not exceed capacity.
struct Bezier {
    IMG_Command header;
    IMG_Point start;
    void* segments;
    uint16_t count;
    uint16_t capacity;  // segments the buffer holds; 0 once it is given back
    uint8_t drawn;
};
// capacity is left out on purpose of equality: a buffer with room for 5 segments of which 2 are
// used can equal one made for exactly 2.
int32_t BezierCompare(IMG_Command* c, IMG_Command* o, uint8_t* eq) {
    IMG_Command_CompareHeader(c, o, eq);
    if (*eq == 0 || c == o) return 0;
    auto* a = reinterpret_cast<Bezier*>(c);
    auto* b = reinterpret_cast<Bezier*>(o);
    *eq = Same(a->start, b->start) && a->count == b->count && SameBytes(a->segments, b->segments, 24u * a->count);
    return 0;
}
// The two uses treat the buffer differently. A path lends its segments and may keep the buffer for
// a refill, while a drawing takes them for the slot. The start point is passed on for a drawing
// alone.
int32_t BezierReplay(IMG_Command* c, IMG_CommandFilter* f, uint8_t move) {
    auto* a = reinterpret_cast<Bezier*>(c);
    if (a->drawn == 0) {
        // The path slot only borrows the points.
        if (f->addBezierPath(f, static_cast<const IMG_Point*>(a->segments), a->count) != 0) return -1;
        // Reached after the slot has succeeded, so a failed call leaves the segments with the
        // command. Buffer and capacity are passed together because IMG_Command_BezierPath_Refill
        // relies on both to tell whether there is still room.
        EndLend(c, move, &a->segments, &a->capacity);
        return 0;
    }
    void* segments = nullptr;
    if (IMG_Command_TakeBuffer(c, &a->segments, &segments, 24u * a->count, move) != 0) return -1;
    return f->drawBezier(f, a->start, static_cast<IMG_Point*>(segments), a->count);
}
int32_t BezierDestroy(IMG_Command* c) {
    Free(c->owner, reinterpret_cast<Bezier*>(c)->segments);
    return IMG_Command_DestroyBase(c);
}

// Drawn and path shapes share a command code, so the class is what tells them apart from outside
// the record.
uint8_t ShapeClass(uint8_t drawn) { return drawn != 0 ? IMG_CLASS_DRAWING : IMG_CLASS_PATH; }

}  // namespace

// Keeps the caller's points pointer without copying, and DrawLineDestroy later frees it. If this
// returns null the points were not stored and remain the caller's. The recorded size counts the
// buffer too: 3 points give 64 + 24 = 88.
IMG_Command* IMG_Command_DrawLine_Create(IMG_Context* owner, uint16_t count, IMG_Point* points) {
    auto* a = New<DrawLine>(owner, 64u + 8u * count, IMG_CMD_DrawLine, IMG_CLASS_DRAWING, "IMG_Command_DrawLine", kUnit,
                            45);
    if (a == nullptr) return nullptr;
    a->count = count;
    a->points = points;
    a->header.compare = DrawLineCompare;
    a->header.replay = DrawLineReplay;
    a->header.destroy = DrawLineDestroy;
    return &a->header;
}

IMG_Command* IMG_Command_DrawScanline_Create(IMG_Context* owner, uint16_t count, IMG_Point* points,
                                             uint16_t* widths) {
    // Each entry adds 10 bytes, 8 for the point and 2 for its width, so 4 entries are recorded as
    // 112.
    auto* a = New<DrawScanline>(owner, 72u + 10u * count, IMG_CMD_DrawScanline, IMG_CLASS_DRAWING,
                                "IMG_Command_DrawScanline", kUnit, 505);
    if (a == nullptr) return nullptr;
    a->count = count;
    a->points = points;
    a->widths = widths;
    a->header.compare = ScanlineCompare;
    a->header.replay = ScanlineReplay;
    a->header.destroy = ScanlineDestroy;
    return &a->header;
}

IMG_Command* IMG_Command_DrawRectangle_Create(IMG_Context* owner, IMG_Point corner0, IMG_Point corner1,
                                              uint8_t flag) {
    auto* a = New<DrawRectangle>(owner, 72, IMG_CMD_DrawRectangle, IMG_CLASS_DRAWING, "IMG_Command_DrawRectangle",
                                 kUnit, 166);
    if (a == nullptr) return nullptr;
    a->corner0 = corner0;
    a->corner1 = corner1;
    a->flag = flag;
    // No destroy function is set because there is no buffer to free; what New put in the header
    // stays in force.
    a->header.compare = RectangleCompare;
    a->header.replay = RectangleReplay;
    return &a->header;
}

// With handedOver set the record adopts the five arrays; otherwise it copies them and the caller
// keeps its own. A null result leaves the given arrays with the caller in both cases.
IMG_Command* IMG_Command_DrawRectangleSet_Create(IMG_Context* owner, uint16_t nrect, uint16_t blocks, float value,
                                                 uint16_t* lines, uint16_t* columns, float* height, float* x,
                                                 float* width, uint8_t handedOver) {
    void* given[5] = {lines, columns, height, x, width};
    // Each rectangle adds 8 bytes (x and width) and each block 8 (line, column and height). With
    // nrect = 6 and blocks = 2 the size is 120 + 48 + 16 = 184.
    auto* a = New<DrawRectangleSet>(owner, 120u + 8u * nrect + 8u * blocks, IMG_CMD_DrawRectangleSet,
                                    IMG_CLASS_DRAWING, "IMG_Command_DrawRectangleSet", kUnit, 268);
    if (a == nullptr) return nullptr;
    a->nrect = nrect;
    a->blocks = blocks;
    a->value = value;
    a->header.compare = RectangleSetCompare;
    a->header.replay = RectangleSetReplay;
    a->header.destroy = RectangleSetDestroy;
    if (handedOver != 0) {
        for (int k = 0; k < 5; ++k) a->arrays[k] = given[k];
        return &a->header;
    }
    uint32_t sizes[5];
    // Reads nrect and blocks from the record, so it must come after they are stored.
    RectangleSetSizes(a, sizes);
    for (int k = 0; k < 5; ++k) {
        // A missing array is passed with size 0, so that no bytes are asked for from a null
        // source.
        if (IMG_Command_CopyBuffer(&a->header, &a->arrays[k], given[k], given[k] == nullptr ? 0 : sizes[k]) != 0) {
            // Frees the copies made so far along with the record. All five entries go to Free,
            // including those the loop has not reached, so New must leave them in a state that
            // Free accepts.
            RectangleSetDestroy(&a->header);
            return nullptr;
        }
    }
    return &a->header;
}

IMG_Command* IMG_Command_Circle_Create(IMG_Context* owner, IMG_Point centre, float radius, float startAngle,
                                       float endAngle, int32_t kind, uint8_t drawn) {
    auto* a = New<Circle>(owner, 80, IMG_CMD_Circle, ShapeClass(drawn), "IMG_Command_Circle", kUnit, 651);
    if (a == nullptr) return nullptr;
    *a = Circle{a->header, centre, radius, startAngle, endAngle, kind, drawn};
    // The assignment above replaces the whole record. It passes a->header through, so what New
    // filled in survives.
    a->header.compare = CircleCompare;
    a->header.replay = CircleReplay;
    return &a->header;
}

IMG_Command* IMG_Command_Ellipse_Create(IMG_Context* owner, IMG_Point centre, float rx, float ry, float startAngle,
                                        float endAngle, int32_t kind, uint8_t drawn) {
    auto* a = New<EllipseCommand>(owner, 80, IMG_CMD_Ellipse, ShapeClass(drawn), "IMG_Command_Ellipse", kUnit, 776);
    if (a == nullptr) return nullptr;
    *a = EllipseCommand{a->header, centre, rx, ry, startAngle, endAngle, kind, drawn};
    // Set on the record after its fields are rebuilt around the existing header, as for the
    // circle.
    a->header.compare = EllipseCompare;
    a->header.replay = EllipseReplay;
    return &a->header;
}

IMG_Command* IMG_Command_RoundRectangle_Create(IMG_Context* owner, IMG_Point corner0, IMG_Point corner1, float rx,
                                               float ry, uint8_t drawn) {
    auto* a = New<RoundRectangle>(owner, 80, IMG_CMD_RoundRectangle, ShapeClass(drawn), "IMG_Command_RoundRectangle",
                                  kUnit, 902);
    if (a == nullptr) return nullptr;
    *a = RoundRectangle{a->header, corner0, corner1, rx, ry, drawn};
    a->header.compare = RoundCompare;
    a->header.replay = RoundReplay;
    return &a->header;
}

IMG_Command* IMG_Command_Bezier_Create(IMG_Context* owner, const IMG_Point* start, IMG_Point* segments,
                                       uint16_t count, uint8_t drawn) {
    auto* a = New<Bezier>(owner, 72u + 24u * count, IMG_CMD_Bezier, ShapeClass(drawn), "IMG_Command_Bezier", kUnit,
                          1023);
    if (a == nullptr) return nullptr;
    // A path may come without a start point, as its replay does not pass one on; (0, 0) then keeps
    // the field defined for BezierCompare.
    a->start = start != nullptr ? *start : IMG_Point{0, 0};
    a->segments = segments;
    a->count = count;
    // The buffer is taken to hold exactly count segments. This value is the upper limit for later
    // refills.
    a->capacity = count;
    a->drawn = drawn;
    a->header.compare = BezierCompare;
    a->header.replay = BezierReplay;
    a->header.destroy = BezierDestroy;
    return &a->header;
}

// Reuses a path command's buffer for new segments instead of creating another command. The command
// must be a Bezier, as the cast is not checked. It returns -1 and changes nothing for a drawn
// Bezier, for more segments than fit, or once the buffer is gone. The start point stays as it was.
int32_t IMG_Command_BezierPath_Refill(IMG_Command* command, uint16_t count, const IMG_Point* segments) {
    auto* a = reinterpret_cast<Bezier*>(command);
    if (a->drawn != 0 || count > a->capacity || a->segments == nullptr) return -1;
    if (count > 0) std::memcpy(a->segments, segments, 24u * count);
    // capacity is not lowered, so a buffer for 5 refilled with 2 can still take 5 next time. The
    // size follows the count by the formula used in Create: 72 + 48 = 120 here.
    a->count = count;
    command->size = 72u + 24u * count;
    return 0;
}
