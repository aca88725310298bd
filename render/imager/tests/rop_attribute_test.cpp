// Drawing-attribute state, clip store, path-command store and command list of
// the raster-operation reducer.
#include <gtest/gtest.h>

#include "render/imager/IMG_DrawingAttribute.h"
#include "render/imager/tests/rop_recording_fixture.h"

namespace {

using roptest::Call;

// Keeps the order of the calls and drops their bytes, so a test can state a sequence such as {55,
// 33} without spelling out payloads.
std::vector<int> Slots(const std::vector<Call>& calls) {
    std::vector<int> out;
    for (const Call& c : calls) out.push_back(c.slot);
    return out;
}

// Gives each test a fresh live set and a recorder that writes into calls. Tests that need clip or
// path history take an IMG_DrawingAttribute_Copy of live, because live itself keeps neither.
struct AttributeTest : ::testing::Test {
    chaintest::Imager im;
    std::vector<Call> calls;
    IMG_CommandFilter* recorder = nullptr;
    IMG_DrawingAttribute* live = nullptr;
    IMG_Context* c() { return im.context(); }
    void SetUp() override {
        recorder = roptest::MakeRecorder(c(), &calls);
        const uint8_t black[3] = {0, 0, 0};
        const IMG_Matrix identity{1, 0, 0, 1, 0, 0};
        // No pointer to these ten commands is kept or released here, unlike in apply(). Draw mode
        // 1 and the two black colours matter to the colour questions further down.
        live = IMG_DrawingAttribute_Create(
            c(), IMG_Command_SetFillRule_Create(c(), 0), IMG_Command_SetDrawMode_Create(c(), 1),
            IMG_Command_SetSolidColor_Create(c(), 0, 0, black), IMG_Command_SetSolidColor_Create(c(), 1, 0, black),
            IMG_Command_SetCapStyle_Create(c(), 0), IMG_Command_SetJoinStyle_Create(c(), 0),
            IMG_Command_SetMiterLimit_Create(c(), 0), IMG_Command_SetStrokeWidth_Create(c(), 0),
            IMG_Command_SetLineStyle_Create(c(), 0, 0, 0, nullptr), IMG_Command_SetMatrix_Create(c(), &identity));
        ASSERT_NE(live, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(IMG_DrawingAttribute_Destroy(live), 0);
        recorder->destroy(recorder);
    }
    // Applies and drops the caller's reference.
    void apply(IMG_DrawingAttribute* set, IMG_Command* command) {
        // A failed ASSERT returns from this helper only, so the release is skipped and the test
        // body goes on. After a successful call the command lives only as long as the set holds
        // it.
        ASSERT_EQ(IMG_DrawingAttribute_Apply(set, command), 0);
        IMG_Command_Release(command);
    }
    // Clears the shared record first and returns it by value, so a result taken earlier, such as
    // once, stays intact when a later replay refills calls.
    std::vector<Call> replay(IMG_DrawingAttribute* set, uint32_t mask) {
        calls.clear();
        EXPECT_EQ(IMG_DrawingAttribute_Replay(set, mask, recorder), 0);
        return calls;
    }
    // Method 0 sets the fill, 1 the stroke and 2 both slots; the same value goes into all three
    // bytes.
    IMG_Command* colour(int32_t method, uint8_t value) {
        const uint8_t v[3] = {value, value, value};
        return IMG_Command_SetSolidColor_Create(c(), method, 0, v);
    }
};

// After method 2 both slots hold one command. Method 0 then replaces the fill slot, leaving the
// both-slots command in the stroke slot. Replay must send that one first: in the other order its
// value 10 would overwrite the fill's 20.
TEST_F(AttributeTest, ColourSlotsReplaySoTheReceiverEndsWithBothColours) {
    apply(live, colour(2, 10));
    std::vector<Call> once = replay(live, IMG_CLASS_COLOR);
    ASSERT_EQ(once.size(), 1u) << "one command that set both slots goes once";
    apply(live, colour(0, 20));
    const std::vector<Call> two = replay(live, IMG_CLASS_COLOR);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].bytes, once[0].bytes) << "the both-slots colour first, then the fill";
    // The explicit length is needed because a string built from the bare literal would end at the
    // first zero byte and be empty.
    EXPECT_EQ(two[1].bytes.substr(0, 4), std::string("\0\0\0\0", 4));
}

// The history runs {55}, then {55, 33, 55} after a clip and a new matrix, and falls back to {55,
// 33} when a clip with first argument 2 replaces what came before. Slot 55 is the matrix, 33 the
// rectangle clip.
TEST_F(AttributeTest, SnapshotKeepsClipHistoryFromTheCurrentMatrix) {
    IMG_DrawingAttribute* snap = IMG_DrawingAttribute_Copy(live);
    ASSERT_NE(snap, nullptr);
    EXPECT_EQ(Slots(replay(snap, IMG_CLASS_CLIP)), std::vector<int>({55}));
    apply(snap, IMG_Command_SetRectangleClip_Create(c(), 1, IMG_Point{0, 0}, IMG_Point{5, 5}));
    const IMG_Matrix shifted{1, 0, 0, 1, 3, 0};
    apply(snap, IMG_Command_SetMatrix_Create(c(), &shifted));
    apply(snap, IMG_Command_SetMatrix_Create(c(), &shifted));  // equal: adds nothing
    EXPECT_EQ(Slots(replay(snap, IMG_CLASS_CLIP)), std::vector<int>({55, 33, 55}));
    // The argument 2 starts the history over, where the 1 used above added to it. The old clip and
    // the identity matrix must both be gone from the next replay.
    apply(snap, IMG_Command_SetRectangleClip_Create(c(), 2, IMG_Point{1, 1}, IMG_Point{2, 2}));
    const std::vector<Call> restarted = replay(snap, IMG_CLASS_CLIP);
    ASSERT_EQ(Slots(restarted), std::vector<int>({55, 33}));
    // The expected bytes are the raw matrix struct, so this tells the shifted matrix from the
    // identity one, which the slot number alone cannot.
    roptest::Call shiftedCall{55, std::string(reinterpret_cast<const char*>(&shifted), sizeof shifted)};
    EXPECT_EQ(restarted[0], shiftedCall) << "the matrix in force at the restart is the base";
    int32_t code = 0;
    IMG_DrawingAttribute_GetClipCode(snap, &code);
    EXPECT_EQ(code, IMG_CMD_SetRectangleClip);
    EXPECT_EQ(IMG_DrawingAttribute_Destroy(snap), 0);
}

// A copied set moves its path from currentPath to lastDrawnPath at DrawPath, while the live set
// empties the store and parks it in spareStore for the next path.
TEST_F(AttributeTest, PathsBeginWithTheMatrixAndEndAtDrawPathOrClipPath) {
    IMG_DrawingAttribute* snap = IMG_DrawingAttribute_Copy(live);
    apply(snap, IMG_Command_MovePoint_Create(c(), IMG_Point{1, 1}));
    // Only a MovePoint was applied; the leading 55 is the matrix that the new path records by
    // itself, so its points keep their meaning on replay.
    EXPECT_EQ(Slots(replay(snap, IMG_CLASS_PATH)), std::vector<int>({55, 23}));
    apply(snap, IMG_Command_DrawPath_Create(c()));
    EXPECT_EQ(snap->currentPath, nullptr);
    EXPECT_NE(snap->lastDrawnPath, nullptr);
    // The last argument 1 makes this a drawn circle; with 0 it would be a command of the path
    // class.
    apply(snap, IMG_Command_Circle_Create(c(), IMG_Point{0, 0}, 1, 0, 360, 0, 1));
    EXPECT_NE(snap->lastDrawnPath, nullptr) << "a drawn circle keeps the path";
    apply(snap, IMG_Command_DrawLine_Create(c(), 0, nullptr));
    EXPECT_EQ(snap->lastDrawnPath, nullptr) << "a line drops it";
    apply(snap, IMG_Command_ClipPath_Create(c(), 1));
    int32_t code = 0;
    IMG_DrawingAttribute_GetClipCode(snap, &code);
    EXPECT_EQ(code, IMG_CMD_ClipPath);
    // The live set drops its path at DrawPath and keeps no clip history.
    apply(live, IMG_Command_MovePoint_Create(c(), IMG_Point{1, 1}));
    // DrawPath leaves both path pointers null here, in contrast to the copy above, where
    // lastDrawnPath was set.
    apply(live, IMG_Command_DrawPath_Create(c()));
    EXPECT_EQ(live->currentPath, nullptr);
    EXPECT_EQ(live->lastDrawnPath, nullptr);
    EXPECT_EQ(IMG_DrawingAttribute_Destroy(snap), 0);
    // Its emptied store serves the next path, which holds only its own commands.
    IMG_PathCommandStorage* kept = live->spareStore;
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->list->count, 0);
    // Applied directly rather than through apply(), because the test needs its own reference to
    // read the count afterwards.
    IMG_Command* move = IMG_Command_MovePoint_Create(c(), IMG_Point{2, 2});
    ASSERT_EQ(IMG_DrawingAttribute_Apply(live, move), 0);
    EXPECT_EQ(live->currentPath, kept);
    EXPECT_EQ(live->spareStore, nullptr);
    EXPECT_EQ(Slots(replay(live, IMG_CLASS_PATH)), std::vector<int>({55, 23}));
    // One reference belongs to the test and one to the path store.
    EXPECT_EQ(move->references, 2);
    apply(live, IMG_Command_DrawPath_Create(c()));
    EXPECT_EQ(move->references, 1) << "the drawn path let its commands go";
    IMG_Command_Release(move);
}

// SameAttributes goes by object identity, CompareDrawing by value. That is why two separately made
// equal rectangles match, while a newly made stroke width of the same value 0 does not.
TEST_F(AttributeTest, ComparisonsAndColourQuestions) {
    IMG_DrawingAttribute* a = IMG_DrawingAttribute_Copy(live);
    IMG_DrawingAttribute* b = IMG_DrawingAttribute_Copy(live);
    uint8_t flag = 0;
    IMG_DrawingAttribute_SameAttributes(a, live, &flag);
    EXPECT_EQ(flag, 1);
    IMG_DrawingAttribute_CompareDrawing(a, b, &flag);
    EXPECT_EQ(flag, 1) << "no drawings on either side";
    apply(a, IMG_Command_DrawRectangle_Create(c(), IMG_Point{0, 0}, IMG_Point{1, 1}, 0));
    apply(b, IMG_Command_DrawRectangle_Create(c(), IMG_Point{0, 0}, IMG_Point{1, 1}, 0));
    IMG_DrawingAttribute_CompareDrawing(a, b, &flag);
    EXPECT_EQ(flag, 1);
    apply(b, IMG_Command_SetStrokeWidth_Create(c(), 0));
    IMG_DrawingAttribute_SameAttributes(a, b, &flag);
    EXPECT_EQ(flag, 0) << "another object, though equal in value";
    IMG_DrawingAttribute_IsBlackColor(a, &flag);
    EXPECT_EQ(flag, 1);
    apply(a, colour(0, 200));
    IMG_DrawingAttribute_IsBlackColor(a, &flag);
    EXPECT_EQ(flag, 1) << "draw mode 1 asks the stroke slot only";
    // In mode 0 the fill decides, and it holds 200, so the answer flips without any colour being
    // changed.
    apply(a, IMG_Command_SetDrawMode_Create(c(), 0));
    IMG_DrawingAttribute_IsBlackColor(a, &flag);
    EXPECT_EQ(flag, 0);
    // The two colour spaces run in opposite directions: 255 is black in the one-byte space 1, but
    // three times 255 is white in space 0.
    IMG_MaskPatternRecord m{};
    m.transparency = 1;
    m.foregroundSpace = 1;
    m.foreground[0] = 255;  // gray ink: black
    m.backgroundSpace = 0;
    m.background[0] = m.background[1] = m.background[2] = 255;
    apply(a, IMG_Command_SetMaskPattern_Create(c(), 0, &m, nullptr, 0));
    IMG_DrawingAttribute_IsBlackWhitePattern(a, &flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(IMG_DrawingAttribute_Destroy(a), 0);
    EXPECT_EQ(IMG_DrawingAttribute_Destroy(b), 0);
}

// Items come from chunks of 128, and chunks heads the list with the newest one. One command may be
// in a list many times, and each entry holds its own reference.
TEST_F(AttributeTest, ListPoolsItemsAndRemovesDuringAWalk) {
    IMG_CommandList* list = IMG_CommandList_Create(c());
    IMG_Command* one = IMG_Command_InitPath_Create(c());
    for (int k = 0; k < 129; ++k) ASSERT_EQ(IMG_CommandList_Append(list, one), 0);
    EXPECT_NE(list->chunks->next, nullptr) << "the 129th item opened a second chunk";
    IMG_CommandListIterator it;
    IMG_CommandListIterator_Init(&it, c(), list);
    // Next is called after the current item was removed, so the iterator must not depend on that
    // item still being linked. A count of 0 afterwards shows that no entry was skipped.
    for (IMG_CommandListIterator_First(&it); !IMG_CommandListIterator_AtEnd(&it); IMG_CommandListIterator_Next(&it))
        IMG_CommandListIterator_Remove(&it);
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(list->first, nullptr);
    EXPECT_EQ(list->last, nullptr);
    // Reused, it keeps the newest chunk only and fills it from the start.
    IMG_CommandListItemPool* newest = list->chunks;
    ASSERT_EQ(IMG_CommandList_Reuse(list), 0);
    EXPECT_EQ(list->chunks, newest);
    EXPECT_EQ(list->chunks->next, nullptr);
    ASSERT_EQ(IMG_CommandList_Append(list, one), 0);
    EXPECT_EQ(list->first, &newest->items[0]);
    EXPECT_EQ(IMG_CommandList_Last(list), one);
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(IMG_CommandList_Reuse(list), -1) << "only an empty list";
    EXPECT_EQ(IMG_CommandList_Destroy(list), 0);

    IMG_PathCommandStorage* once = IMG_PathCommandStorage_Create(c());
    IMG_PathCommandStorage* twice = IMG_PathCommandStorage_Create(c());
    IMG_PathCommandStorage_Append(once, one);
    IMG_PathCommandStorage_Append(twice, one);
    IMG_PathCommandStorage_Append(twice, one);
    uint8_t eq = 1;
    // eq starts at 1, so the 0 can only come from the comparison: one entry against two of the
    // same command.
    IMG_PathCommandStorage_Compare(once, twice, &eq);
    EXPECT_EQ(eq, 0);
    IMG_PathCommandStorage* copy = IMG_PathCommandStorage_Copy(twice);
    IMG_PathCommandStorage_Compare(copy, twice, &eq);
    EXPECT_EQ(eq, 1);
    // One reference is the test's, one is held by once, two by twice and two by copy. The
    // destroyed list must have given back all of its own.
    EXPECT_EQ(one->references, 6);
    // The two entries of copy join the one in once, giving 3, and copy stays usable as an empty
    // store that still has to be destroyed.
    IMG_PathCommandStorage_MoveAll(copy, once);
    EXPECT_EQ(once->list->count, 3);
    EXPECT_EQ(copy->list->count, 0);
    for (IMG_PathCommandStorage* s : {once, twice, copy}) EXPECT_EQ(IMG_PathCommandStorage_Destroy(s), 0);
    EXPECT_EQ(one->references, 1);
    IMG_Command_Release(one);
}

}  // namespace
