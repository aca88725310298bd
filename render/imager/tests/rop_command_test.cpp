// Recorded commands of the raster-operation reducer: all 31 kinds (and the
// curve added to the path) record, compare and replay into a recording filter
// with the same calls and bytes; every reference count and move combination
// gives each buffer back exactly once (the heap's free space returns to where
// it was).
#include <functional>

#include <gtest/gtest.h>

#include "render/imager/IMG_Command.h"
#include "render/imager/IMG_Heap.h"
#include "render/imager/tests/rop_recording_fixture.h"

namespace {

using roptest::Call;
using roptest::HeapCopy;

// Free units of the current heap: the untouched middle plus both free lists.
int64_t FreeUnits(IMG_Context* c) {
    // Adds up free space wherever it lies, so the sum does not depend on the order in which
    // buffers were returned. With 100 units in all, 30 low, 20 high and a free block of 5 in the
    // low part, the result is 50 + 5 = 55.
    IMG_Heap* h = c->memory->currentHeap;
    int64_t units = h->totalUnits - h->lowUnits - h->highUnits;
    // The free list is a ring that ends on its own sentinel; a null link ends the walk too.
    for (IMG_HeapBlock* b = h->lowSentinel.next; b != nullptr && b != &h->lowSentinel; b = b->next) units += b->units;
    for (IMG_HeapBlock* b = h->highSentinel.next; b != nullptr && b != &h->highSentinel; b = b->next) units += b->units;
    return units;
}

// One row of the table: what a command of this kind must report, the recorder slot its replay must
// reach, and how to make one. The slot is kept apart from the code because a shape drawn and the
// same shape added to the path share a code but reach different slots.
struct Kind {
    const char* name;
    uint16_t code;
    uint8_t commandClass;
    int slot;
    // v = 0 and v = 1 make unequal commands; two calls with one v make equal ones.
    std::function<IMG_Command*(IMG_Context*, int v)> make;
};

// Two pixels of three bytes make a row of 6 and, with height 1, 6 bytes of data. v only moves the
// image in x, so unequal commands still have equal pixels.
IMG_ImageRecord ImageRecord(int v) {
    IMG_ImageRecord r{};
    r.a = 1;
    r.d = 1;
    r.width = 2;
    r.bytesPerRow = 6;
    r.height = 1;
    r.colorSpace = 0;
    r.order = 1;
    r.depth = 8;
    r.imageSize = 6;
    r.x = static_cast<float>(v);
    return r;
}

// Each maker puts v into a single field, often the last one, so a comparison that stops early
// would take the pair for equal. Buffers from HeapCopy pass to the command, which nobody else here
// frees; local arrays must be copied by the create call.
std::vector<Kind> Kinds() {
    using P = IMG_Point;
    return {
        {"SetRectangleClip", IMG_CMD_SetRectangleClip, 8, 33,
         [](IMG_Context* c, int v) { return IMG_Command_SetRectangleClip_Create(c, 1 + v, P{1, 2}, P{3, 4}); }},
        {"ClipPath", IMG_CMD_ClipPath, 8, 35, [](IMG_Context* c, int v) { return IMG_Command_ClipPath_Create(c, 1 + v); }},
        {"SetStrokeWidth", IMG_CMD_SetStrokeWidth, 4, 48,
         [](IMG_Context* c, int v) { return IMG_Command_SetStrokeWidth_Create(c, 1.5f + v); }},
        {"SetCapStyle", IMG_CMD_SetCapStyle, 4, 49, [](IMG_Context* c, int v) { return IMG_Command_SetCapStyle_Create(c, v); }},
        {"SetJoinStyle", IMG_CMD_SetJoinStyle, 4, 50,
         [](IMG_Context* c, int v) { return IMG_Command_SetJoinStyle_Create(c, v); }},
        {"SetMiterLimit", IMG_CMD_SetMiterLimit, 4, 51,
         [](IMG_Context* c, int v) { return IMG_Command_SetMiterLimit_Create(c, 10.0f + v); }},
        {"SetFillRule", IMG_CMD_SetFillRule, 4, 47, [](IMG_Context* c, int v) { return IMG_Command_SetFillRule_Create(c, v); }},
        {"SetDrawMode", IMG_CMD_SetDrawMode, 4, 45, [](IMG_Context* c, int v) { return IMG_Command_SetDrawMode_Create(c, v); }},
        {"SetSolidColor", IMG_CMD_SetSolidColor, 2, 41,
         [](IMG_Context* c, int v) {
             // The difference sits in the third byte, which counts because the colour space is 0;
             // in space 1 only the first byte is compared.
             const uint8_t colour[3] = {1, 2, static_cast<uint8_t>(3 + v)};
             return IMG_Command_SetSolidColor_Create(c, 0, 0, colour);
         }},
        {"SetHatchPattern", IMG_CMD_SetHatchPattern, 2, 42,
         [](IMG_Context* c, int v) {
             IMG_HatchRecord r{};
             r.hatchIndex = 2 + v;
             return IMG_Command_SetHatchPattern_Create(c, 0, &r);
         }},
        {"SetMaskPattern", IMG_CMD_SetMaskPattern, 2, 43,
         [](IMG_Context* c, int v) {
             IMG_MaskPatternRecord r{};
             r.width = 8;
             r.height = 2;
             r.dataSize = 2;
             r.transparency = 1;
             // Eight one-bit pixels fit in a byte, so two rows take 2 bytes. Here the bits
             // themselves are compared, 0x0F against 0x10, unlike those of an image mask.
             const uint8_t bits[2] = {0xF0, static_cast<uint8_t>(0x0F + v)};
             return IMG_Command_SetMaskPattern_Create(c, 0, &r, const_cast<uint8_t*>(bits), 0);
         }},
        {"SetRasterPattern", IMG_CMD_SetRasterPattern, 2, 44,
         [](IMG_Context* c, int v) {
             IMG_RasterPatternRecord r{};
             r.width = 2;
             r.height = 1;
             r.size = 2;
             r.colorSpace = 1;
             r.order = 1;
             r.depth = 8;
             // The array is gone when the maker returns, so the later replay depends on the
             // command's own copy.
             const uint8_t data[2] = {0, static_cast<uint8_t>(255 - v)};
             return IMG_Command_SetRasterPattern_Create(c, 0, &r, data);
         }},
        {"InitClip", IMG_CMD_InitClip, 8, 32, [](IMG_Context* c, int) { return IMG_Command_InitClip_Create(c); }},
        {"SetMatrix", IMG_CMD_SetMatrix, 4, 55,
         [](IMG_Context* c, int v) {
             const IMG_Matrix m{1, 0, 0, 1, static_cast<float>(v), 0};
             return IMG_Command_SetMatrix_Create(c, &m);
         }},
        {"SetLineStyle", IMG_CMD_SetLineStyle, 4, 52,
         [](IMG_Context* c, int v) {
             // The count 2 matches the two floats in the heap buffer; v changes the second, 3
             // against 4.
             return IMG_Command_SetLineStyle_Create(c, 6, 0.5f, 2, HeapCopy<float>(c, {2.0f, 3.0f + v}));
         }},
        {"InitPath", IMG_CMD_InitPath, 64, 22, [](IMG_Context* c, int) { return IMG_Command_InitPath_Create(c); }},
        {"ClosePath", IMG_CMD_ClosePath, 64, 30, [](IMG_Context* c, int) { return IMG_Command_ClosePath_Create(c); }},
        {"DrawPath", IMG_CMD_DrawPath, 16, 31, [](IMG_Context* c, int) { return IMG_Command_DrawPath_Create(c); }},
        {"MovePoint", IMG_CMD_MovePoint, 64, 23,
         [](IMG_Context* c, int v) { return IMG_Command_MovePoint_Create(c, P{1, static_cast<float>(v)}); }},
        {"AddLinePath", IMG_CMD_AddLinePath, 64, 25,
         [](IMG_Context* c, int v) {
             return IMG_Command_AddLinePath_Create(c, 2, HeapCopy<P>(c, {P{0, 0}, P{5, static_cast<float>(v)}}));
         }},
        {"AddRectanglePath", IMG_CMD_AddRectanglePath, 64, 24,
         [](IMG_Context* c, int v) { return IMG_Command_AddRectanglePath_Create(c, P{9, static_cast<float>(v)}); }},
        {"DrawScanline", IMG_CMD_DrawScanline, 16, 6,
         [](IMG_Context* c, int v) {
             // Two heap buffers change hands here, and v is in the last entry of the second, so
             // both must be compared and both freed.
             return IMG_Command_DrawScanline_Create(c, 2, HeapCopy<P>(c, {P{0, 0}, P{0, 1}}),
                                                    HeapCopy<uint16_t>(c, {4, static_cast<uint16_t>(5 + v)}));
         }},
        {"DrawLine", IMG_CMD_DrawLine, 16, 5,
         [](IMG_Context* c, int v) {
             return IMG_Command_DrawLine_Create(c, 2, HeapCopy<P>(c, {P{0, 0}, P{7, static_cast<float>(v)}}));
         }},
        {"DrawRectangle", IMG_CMD_DrawRectangle, 16, 7,
         [](IMG_Context* c, int v) { return IMG_Command_DrawRectangle_Create(c, P{0, 0}, P{4, 4}, static_cast<uint8_t>(v)); }},
        {"DrawRectangleSet", IMG_CMD_DrawRectangleSet, 16, 8,
         [](IMG_Context* c, int v) {
             // One row of two rectangles: one height, but two x values and two widths. Only the
             // last width changes with v, 2 against 3.
             uint16_t lines[1] = {1}, columns[1] = {2};
             float height[1] = {3}, x[2] = {0, 5}, width[2] = {2, 2.0f + v};
             return IMG_Command_DrawRectangleSet_Create(c, 2, 1, 0.5f, lines, columns, height, x, width, 0);
         }},
        {"Circle", IMG_CMD_Circle, 16, 10,
         [](IMG_Context* c, int v) { return IMG_Command_Circle_Create(c, P{5, 5}, 3.0f + v, 0, 360, 0, 1); }},
        {"Ellipse", IMG_CMD_Ellipse, 16, 9,
         [](IMG_Context* c, int v) { return IMG_Command_Ellipse_Create(c, P{5, 5}, 3, 2.0f + v, 0, 90, 1, 1); }},
        {"Bezier", IMG_CMD_Bezier, 16, 11,
         [](IMG_Context* c, int v) {
             // The start point is passed by address from the stack, while the other three are a
             // heap buffer the command takes over. A curve added to the path has no start point
             // and passes null.
             const P start{1, 1};
             return IMG_Command_Bezier_Create(c, &start, HeapCopy<P>(c, {P{2, 2}, P{3, 3}, P{4, static_cast<float>(v)}}),
                                              1, 1);
         }},
        // Added to the path, the curve lends its points to the slot instead.
        {"BezierPath", IMG_CMD_Bezier, 64, 28,
         [](IMG_Context* c, int v) {
             return IMG_Command_Bezier_Create(c, nullptr, HeapCopy<P>(c, {P{2, 2}, P{3, 3}, P{4, static_cast<float>(v)}}),
                                              1, 0);
         }},
        {"RoundRectangle", IMG_CMD_RoundRectangle, 16, 12,
         [](IMG_Context* c, int v) { return IMG_Command_RoundRectangle_Create(c, P{0, 0}, P{9, 9}, 1, 1.0f + v, 1); }},
        {"DrawImageMask", IMG_CMD_DrawImageMask, 16, 13,
         [](IMG_Context* c, int v) {
             IMG_ImageMaskRecord r{};
             r.a = r.d = 1;
             r.width = 8;
             r.height = 1;
             r.dataSize = 1;
             // v has to go into the placement, because a difference in the mask bits would not
             // make the two commands unequal.
             r.x = static_cast<float>(v);
             const uint8_t bits[1] = {0xA5};
             return IMG_Command_DrawImageMask_Create(c, &r, const_cast<uint8_t*>(bits), 0);
         }},
        {"DrawImage", IMG_CMD_DrawImage, 32, 14,
         [](IMG_Context* c, int v) {
             // The six bytes below match the image size set in ImageRecord.
             const IMG_ImageRecord r = ImageRecord(v);
             const uint8_t px[6] = {0, 0, 0, 255, 255, 255};
             return IMG_Command_DrawImage_Create(c, &r, nullptr, nullptr, const_cast<uint8_t*>(px), 0);
         }},
    };
}

// Each test gets a recorder that appends to calls; commands belong to the test that makes them and
// are released in its body.
struct CommandTest : ::testing::Test {
    chaintest::Imager im;
    std::vector<Call> calls;
    IMG_CommandFilter* recorder = nullptr;
    IMG_Context* c() { return im.context(); }
    void SetUp() override { recorder = roptest::MakeRecorder(c(), &calls); }
    void TearDown() override { recorder->destroy(recorder); }
    // With move 0 the command keeps its buffers and can be replayed again. With move 1 the last
    // holder may hand them to the recorder, so such a replay should be the final one unless the
    // kind always copies.
    std::vector<Call> replay(IMG_Command* command, uint8_t move) {
        calls.clear();
        EXPECT_EQ(command->replay(command, recorder, move), 0);
        return calls;
    }
};

// Takes each kind through the same course: compare, replay as a copy, replay while shared, replay
// as the last holder, release. A buffer lost or returned twice on this way shows up in the free
// units at the end.
TEST_F(CommandTest, EveryKindComparesAndReplaysTheSameCallUnderEveryOwnership) {
    const std::vector<Kind> kinds = Kinds();
    // Keeps the table complete: a kind dropped from it would otherwise go untested without notice.
    ASSERT_EQ(kinds.size(), 32u);  // the 31 kinds and the curve added to the path
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        // Must be read before the first command is made, so that the final figure covers creation,
        // replay and release together.
        const int64_t before = FreeUnits(c());
        // a and twin are separate objects of equal value; other differs in the one field that v
        // controls.
        IMG_Command* a = k.make(c(), 0);
        IMG_Command* twin = k.make(c(), 0);
        IMG_Command* other = k.make(c(), 1);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->code, k.code);
        EXPECT_EQ(a->commandClass, k.commandClass);
        EXPECT_EQ(a->references, 1);
        uint8_t eq = 0;
        EXPECT_EQ(a->compare(a, a, &eq), 0);
        EXPECT_EQ(eq, 1);
        EXPECT_EQ(a->compare(a, twin, &eq), 0);
        EXPECT_EQ(eq, 1);
        // These four kinds carry no data, so v has no effect on them and even a and other must
        // compare equal.
        const bool hasPayload = k.code != IMG_CMD_InitClip && k.code != IMG_CMD_InitPath &&
                                k.code != IMG_CMD_ClosePath && k.code != IMG_CMD_DrawPath;
        EXPECT_EQ(a->compare(a, other, &eq), 0);
        EXPECT_EQ(eq, hasPayload ? 0 : 1);

        // Shared or not, with or without move: the same single call and bytes.
        const std::vector<Call> first = replay(a, 0);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].slot, k.slot);
        EXPECT_EQ(replay(a, 0), first);
        EXPECT_EQ(replay(twin, 0), first);
        IMG_Command* held = nullptr;
        // Raises the count to 2. A replay with move must then copy, because held still needs the
        // buffers.
        IMG_Command_Retain(&held, a);
        EXPECT_EQ(replay(a, 1), first) << "a shared command copies under move";
        EXPECT_EQ(IMG_Command_Release(held), 0);
        EXPECT_EQ(a->references, 1);
        // The count is back at 1, so the buffers may leave the command. The release that follows
        // must not free them a second time.
        EXPECT_EQ(replay(a, 1), first) << "the last holder hands its buffers over";
        EXPECT_EQ(IMG_Command_Release(a), 0);
        EXPECT_EQ(IMG_Command_Release(twin), 0);
        EXPECT_EQ(IMG_Command_Release(other), 0);
        EXPECT_EQ(FreeUnits(c()), before) << "every buffer given back once";
    }
}

// The last argument decides: 1 draws the circle, 0 adds it to the path. The code stays the same,
// so the comparison has to look at more than the code.
TEST_F(CommandTest, DrawnAndAddedShapesShareACodeButNeverCompareEqual) {
    IMG_Command* drawn = IMG_Command_Circle_Create(c(), IMG_Point{1, 1}, 2, 0, 360, 0, 1);
    IMG_Command* added = IMG_Command_Circle_Create(c(), IMG_Point{1, 1}, 2, 0, 360, 0, 0);
    IMG_Command* line = IMG_Command_AddLinePath_Create(c(), 0, nullptr);
    IMG_Command* rect = IMG_Command_AddRectanglePath_Create(c(), IMG_Point{0, 0});
    uint8_t eq = 1;
    drawn->compare(drawn, added, &eq);
    EXPECT_EQ(eq, 0);
    EXPECT_EQ(drawn->code, added->code);
    EXPECT_EQ(added->commandClass, IMG_CLASS_PATH);
    // The drawn circle goes to slot 10, the added one to 27.
    EXPECT_EQ(replay(added, 0)[0].slot, 27);
    // The reverse case: both commands are of the path class, but their codes differ.
    line->compare(line, rect, &eq);
    EXPECT_EQ(eq, 0);
    for (IMG_Command* x : {drawn, added, line, rect}) IMG_Command_Release(x);
}

// Equality follows the meaning of the values, not their bytes: unused bytes are ignored and the
// two zeros are equal, yet two NaNs are not, unless the objects are the same.
TEST_F(CommandTest, ValueRulesOfComparison) {
    // Both colours start with 9 and differ after that, so they are equal in space 1 and unequal in
    // space 0.
    const uint8_t g1[3] = {9, 1, 2}, g2[3] = {9, 7, 8};
    IMG_Command* a = IMG_Command_SetSolidColor_Create(c(), 0, 1, g1);
    IMG_Command* b = IMG_Command_SetSolidColor_Create(c(), 0, 1, g2);
    uint8_t eq = 0;
    a->compare(a, b, &eq);
    EXPECT_EQ(eq, 1) << "gray compares its first byte only";
    IMG_Command* a0 = IMG_Command_SetSolidColor_Create(c(), 0, 0, g1);
    IMG_Command* b0 = IMG_Command_SetSolidColor_Create(c(), 0, 0, g2);
    a0->compare(a0, b0, &eq);
    EXPECT_EQ(eq, 0);
    // The two zeros differ in their sign bit, so a bytewise comparison would fail here; as floats
    // they are equal.
    const IMG_Matrix plus{0.0f, 0, 0, 1, 0, 0}, minus{-0.0f, 0, 0, 1, 0, 0};
    IMG_Command* m1 = IMG_Command_SetMatrix_Create(c(), &plus);
    IMG_Command* m2 = IMG_Command_SetMatrix_Create(c(), &minus);
    m1->compare(m1, m2, &eq);
    EXPECT_EQ(eq, 1);
    // With first value 0 and no dash buffer, the 3 and the 9 do not count in the comparison.
    IMG_Command* s1 = IMG_Command_SetLineStyle_Create(c(), 0, 3, 0, nullptr);
    IMG_Command* s2 = IMG_Command_SetLineStyle_Create(c(), 0, 9, 0, nullptr);
    s1->compare(s1, s2, &eq);
    EXPECT_EQ(eq, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    IMG_Command* w = IMG_Command_SetStrokeWidth_Create(c(), nan);
    w->compare(w, w, &eq);
    EXPECT_EQ(eq, 1) << "the very same object is equal";
    // A NaN is unequal even to itself, so two objects holding one never match by value; only the
    // identity test above can succeed.
    IMG_Command* w2 = IMG_Command_SetStrokeWidth_Create(c(), nan);
    w->compare(w, w2, &eq);
    EXPECT_EQ(eq, 0);
    for (IMG_Command* x : {a, b, a0, b0, m1, m2, s1, s2, w, w2}) IMG_Command_Release(x);
}

// The size an image is counted at, for placements the plain rule cannot
// take: turned a quarter (a and d 0), reduced so far that the count passes
// 32 bits, or not a number.
TEST_F(CommandTest, TurnedAndExtremeImagesAreCountedWhole) {
    struct Case {
        const char* name;
        float a, b, c, d;
        uint32_t size;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The expected size is 168 plus the data size times the reduction. A quarter turn takes its
    // scale from b and c: halved on both axes, 30000 bytes count 2 x 2 = 4 times, giving 120168.
    // One axis at a millionth would give 30 thousand million, beyond 32 bits, so the size stops at
    // 0xFFFFFFFF. NaN or all zeros count the data once.
    const Case cases[] = {
        {"quarter turn", 0, 1, -1, 0, 168u + 30000},
        {"quarter turn the other way, halved", 0, -0.5f, 0.5f, 0, 168u + 4 * 30000},
        {"reduced a millionfold", 1e-6f, 0, 0, 1, 0xFFFFFFFFu},
        {"reduced past any count on both axes", 1e-30f, 0, 0, 1e-30f, 0xFFFFFFFFu},
        {"not a number", nan, 0, 0, nan, 168u + 30000},
        {"nothing to place by", 0, 0, 0, 0, 168u + 30000},
    };
    for (const Case& k : cases) {
        IMG_ImageRecord r = ImageRecord(0);
        r.a = k.a, r.b = k.b, r.c = k.c, r.d = k.d;
        // Only the record's figure matters here: no pixels are passed, and the size is worked out
        // without them.
        r.imageSize = 30000;
        IMG_Command* image = IMG_Command_DrawImage_Create(c(), &r, nullptr, nullptr, nullptr, 0);
        ASSERT_NE(image, nullptr) << k.name;
        EXPECT_EQ(image->size, k.size) << k.name;
        IMG_Command_Release(image);
    }
}

// Reduction to a half and a quarter multiplies mask and image bytes by 2 x 4 = 8, so 168 + 8 x 9 =
// 240. Mirroring and enlarging leave the factor at 1, which gives 177.
TEST_F(CommandTest, ImageSizeGrowsWithReductionAndMaskBitsAreNotCompared) {
    IMG_ImageRecord r = ImageRecord(0);
    r.a = 0.5f;
    r.d = 0.25f;
    r.maskSize = 3;
    IMG_Command* shrunk = IMG_Command_DrawImage_Create(c(), &r, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(shrunk->size, 168u + 8u * (3 + 6));
    // The negative sign only mirrors, and a scale above 1 must not push the count below the real
    // data size.
    r.a = -2.0f;
    r.d = 2.0f;
    IMG_Command* mirrored = IMG_Command_DrawImage_Create(c(), &r, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(mirrored->size, 168u + 3 + 6);
    IMG_ImageMaskRecord m{};
    m.dataSize = 1;
    // The bits differ, yet the commands are expected to be equal, since only the records are
    // compared.
    uint8_t b1[1] = {1}, b2[1] = {2};
    IMG_Command* k1 = IMG_Command_DrawImageMask_Create(c(), &m, b1, 0);
    IMG_Command* k2 = IMG_Command_DrawImageMask_Create(c(), &m, b2, 0);
    uint8_t eq = 0;
    k1->compare(k1, k2, &eq);
    EXPECT_EQ(eq, 1);
    // A line without points is valid: it has the bare size of 64 and replays even with move set,
    // with no buffer to hand over.
    IMG_Command* empty = IMG_Command_DrawLine_Create(c(), 0, nullptr);
    EXPECT_EQ(empty->size, 64u);
    EXPECT_EQ(replay(empty, 1)[0].bytes, std::string("\0\0\0", 3));
    for (IMG_Command* x : {shrunk, mirrored, k1, k2, empty}) IMG_Command_Release(x);
}

// Both replays use move with a single holder, where other kinds would give their buffer away at
// the first. Equal results show that the raster data stays with the command.
TEST_F(CommandTest, PatternReplayResetsBookkeepingAndCopiesRasterData) {
    IMG_RasterPatternRecord r{};
    r.size = 2;
    r.depth = 8;
    const uint8_t data[2] = {1, 2};
    IMG_Command* p = IMG_Command_SetRasterPattern_Create(c(), 0, &r, data);
    const std::vector<Call> first = replay(p, 1);
    EXPECT_EQ(replay(p, 1), first) << "the raster pattern always hands a fresh copy";
    // Reads the record inside the command itself, not the one the recorder received: it must still
    // own its data after two replays.
    const IMG_RasterPatternRecord* kept = IMG_Command_RasterPattern(p, nullptr);
    EXPECT_EQ(kept->patternId, 0) << "the page's stamp is not kept (reset before the next replay)";
    EXPECT_EQ(kept->ownsData, 1);
    IMG_Command_Release(p);
}

// Assign keeps the count right in each case: a null field takes a reference, the same command
// again changes nothing, and null gives the reference back.
TEST_F(CommandTest, RetainAssignAndBuffers) {
    IMG_Command* a = IMG_Command_InitPath_Create(c());
    IMG_Command* field = nullptr;
    IMG_Command_Assign(&field, a);
    EXPECT_EQ(a->references, 2);
    IMG_Command_Assign(&field, a);
    EXPECT_EQ(a->references, 2);
    IMG_Command_Assign(&field, nullptr);
    EXPECT_EQ(a->references, 1);
    // Points at itself to start with something other than null, so the null seen after the call
    // must have been written by it.
    void* out = &out;
    // A length of 0 counts as success and yields null, not an empty allocation.
    EXPECT_EQ(IMG_Command_CopyBuffer(a, &out, "x", 0), 0);
    EXPECT_EQ(out, nullptr);
    void* none = nullptr;
    // A null source also succeeds and gives null, even though the length is 8.
    EXPECT_EQ(IMG_Command_TakeBuffer(a, &none, &out, 8, 0), 0);
    EXPECT_EQ(out, nullptr);
    IMG_Command_Release(a);
}

// Move hands the points over only if the slot succeeds. After a failure the command must still own
// them, or a retry would have nothing to send and the release would go wrong.
TEST_F(CommandTest, AddLinePathKeepsItsPointsWhenTheSlotFails) {
    IMG_Command* line = IMG_Command_AddLinePath_Create(c(), 1, HeapCopy<IMG_Point>(c(), {IMG_Point{3, 4}}));
    // 25 is the slot that AddLinePath replays into; -1 below turns the failure off again.
    roptest::self(recorder)->failSlot = 25;
    EXPECT_EQ(line->replay(line, recorder, 1), -1);
    roptest::self(recorder)->failSlot = -1;
    // Replayed as a copy first, because the move in the next line gives the points away.
    const std::vector<Call> again = replay(line, 0);
    EXPECT_EQ(again, replay(line, 1));
    IMG_Command_Release(line);
}

}  // namespace
