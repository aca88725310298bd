// Recorded steps and the evaluator that walks them.
#include <gtest/gtest.h>

#include "render/imager/IMG_CommandEvaluator.h"
#include "render/imager/IMG_RopSequenceTables.h"
#include "render/imager/tests/rop_recording_fixture.h"

namespace {

using roptest::Call;

// Records commands into a step, plays the step back into the recorder and compares the order of
// slot numbers; the evaluator is walked over such a step too, and the raster-operation table is
// queried on its own. SequenceTest holds a drawing state, working, from which step is created and
// which goes along with each append. Its replay helper reduces the recorded calls to numbers
// through Slots, so argument bytes play no part in these comparisons.
std::vector<int> Slots(const std::vector<Call>& calls) {
    std::vector<int> out;
    for (const Call& c : calls) out.push_back(c.slot);
    return out;
}

struct SequenceTest : ::testing::Test {
    chaintest::Imager im;
    std::vector<Call> calls;
    IMG_CommandFilter* recorder = nullptr;
    IMG_DrawingAttribute* working = nullptr;
    IMG_CommandSequence* step = nullptr;
    IMG_Context* c() { return im.context(); }
    void SetUp() override {
        recorder = roptest::MakeRecorder(c(), &calls);
        const uint8_t black[3] = {0, 0, 0};
        const IMG_Matrix identity{1, 0, 0, 1, 0, 0};
        IMG_DrawingAttribute* live = IMG_DrawingAttribute_Create(
            c(), IMG_Command_SetFillRule_Create(c(), 0), IMG_Command_SetDrawMode_Create(c(), 1),
            IMG_Command_SetSolidColor_Create(c(), 0, 0, black), IMG_Command_SetSolidColor_Create(c(), 1, 0, black),
            IMG_Command_SetCapStyle_Create(c(), 0), IMG_Command_SetJoinStyle_Create(c(), 0),
            IMG_Command_SetMiterLimit_Create(c(), 0), IMG_Command_SetStrokeWidth_Create(c(), 0),
            IMG_Command_SetLineStyle_Create(c(), 0, 0, 0, nullptr), IMG_Command_SetMatrix_Create(c(), &identity));
        // live is destroyed right after the copy, so working must stand on its own for the rest of
        // the test.
        working = IMG_DrawingAttribute_Copy(live);
        IMG_DrawingAttribute_Destroy(live);
        step = IMG_CommandSequence_Create(c(), 1, 0x66, working);
        ASSERT_NE(step, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(IMG_CommandSequence_Destroy(step), 0);
        EXPECT_EQ(IMG_DrawingAttribute_Destroy(working), 0);
        recorder->destroy(recorder);
    }
    // The tests do not release a command after adding it, unlike the one given to
    // IMG_DrawingAttribute_Apply below.
    void add(IMG_Command* command) { ASSERT_EQ(IMG_CommandSequence_Append(step, command, working), 0); }
    // With keepMask 255 the step stays as it was; with 0 the commands that were played are
    // removed. Bit 0 of classMask brings the raster operation, slot 46: 255 sends it, 254 does
    // not.
    std::vector<int> replay(int32_t classMask, int32_t keepMask, IMG_Command* stop = nullptr) {
        calls.clear();
        const IMG_ReplaySpec spec{classMask, keepMask, nullptr, nullptr, stop, 0};
        EXPECT_EQ(IMG_CommandSequence_Replay(step, recorder, &spec), 0);
        return Slots(calls);
    }
    IMG_Command* line() {
        return IMG_Command_DrawLine_Create(c(), 2, roptest::HeapCopy<IMG_Point>(c(), {IMG_Point{0, 0}, IMG_Point{1, 1}}));
    }
};

TEST_F(SequenceTest, ConsumingReplaySendsTheRopThenEverythingAndEmptiesTheStep) {
    const uint8_t grey[3] = {7, 7, 7};
    add(IMG_Command_SetSolidColor_Create(c(), 0, 0, grey));
    add(line());
    add(IMG_Command_SetRectangleClip_Create(c(), 2, IMG_Point{0, 0}, IMG_Point{1, 1}));
    EXPECT_EQ(step->drawingCount, 1);
    EXPECT_EQ(IMG_CommandSequence_ClipCount(step), 1);
    EXPECT_EQ(step->bytesRecorded, 64 + 80 + 72);
    EXPECT_EQ(replay(255, 255), std::vector<int>({46, 41, 5, 33})) << "kept";
    EXPECT_EQ(step->commands->count, 3);
    EXPECT_EQ(replay(255, 0), std::vector<int>({46, 41, 5, 33}));
    EXPECT_EQ(step->commands->count, 0);
    EXPECT_EQ(step->bytesRecorded, 0);
    EXPECT_EQ(IMG_CommandSequence_ClipCount(step), 0);
}

TEST_F(SequenceTest, StopCommandAndPathsTakeTheClassOfTheirUser) {
    IMG_Command* first = line();
    add(first);
    add(line());
    // The stop command itself is still sent and removed; only the second line remains.
    EXPECT_EQ(replay(254, 0, first), std::vector<int>({5}));
    EXPECT_EQ(step->commands->count, 1) << "what follows the stop command stays";
    add(IMG_Command_MovePoint_Create(c(), IMG_Point{0, 0}));
    add(IMG_Command_DrawPath_Create(c()));
    add(IMG_Command_MovePoint_Create(c(), IMG_Point{2, 2}));  // no user: dropped under 62
    // The DrawPath first resends the start's (empty) path and its matrix.
    EXPECT_EQ(replay(52, 255), std::vector<int>({55, 5, 23, 31}));
    // 62 adds the bits 8 and 2 to 52. The calls are the same, since the second move has no
    // drawPath after it, but with nothing kept the step ends up empty, that move included.
    EXPECT_EQ(replay(62, 0), std::vector<int>({55, 5, 23, 31}));
    EXPECT_EQ(step->commands->count, 0);
}

TEST_F(SequenceTest, OpenPathOfTheStartIsResentForADrawPath) {
    IMG_Command* move = IMG_Command_MovePoint_Create(c(), IMG_Point{4, 4});
    IMG_DrawingAttribute_Apply(working, move);
    IMG_Command_Release(move);
    // Created after the move was applied, so this step starts with a path already open: the replay
    // sends matrix and move for it (55, 23) before matrix and drawPath (55, 31).
    IMG_CommandSequence* withPath = IMG_CommandSequence_Create(c(), 0, 7, working);
    ASSERT_EQ(IMG_CommandSequence_Append(withPath, IMG_Command_DrawPath_Create(c()), working), 0);
    calls.clear();
    const IMG_ReplaySpec spec{254, 0, nullptr, nullptr, nullptr, 0};
    EXPECT_EQ(IMG_CommandSequence_Replay(withPath, recorder, &spec), 0);
    EXPECT_EQ(Slots(calls), std::vector<int>({55, 23, 55, 31}));
    EXPECT_EQ(IMG_CommandSequence_Destroy(withPath), 0);
}

TEST_F(SequenceTest, EvaluatorStopsOnDrawingsWithTheirState) {
    const uint8_t grey[3] = {7, 7, 7};
    add(IMG_Command_SetSolidColor_Create(c(), 1, 0, grey));
    add(IMG_Command_SetDrawMode_Create(c(), 1));
    IMG_ImageRecord r{};
    r.a = r.d = 1;
    add(IMG_Command_DrawImage_Create(c(), &r, nullptr, nullptr, nullptr, 0));
    IMG_Command* drawn = line();
    add(drawn);
    IMG_CommandEvaluator e;
    ASSERT_EQ(IMG_CommandEvaluator_Init(&e, c(), step), 0);
    IMG_Command* found = nullptr;
    // drawn itself is in the step, but the image comes first and differs from it, so the search
    // gives nothing.
    EXPECT_EQ(IMG_CommandEvaluator_FindEqual(&e, drawn, IMG_CLASS_IMAGE, &found), 0);
    EXPECT_EQ(found, nullptr) << "an unequal image ends the look-ahead";
    ASSERT_EQ(IMG_CommandEvaluator_NextOfClass(&e, IMG_CLASS_DRAWING), 0);
    IMG_Command* current = nullptr;
    IMG_CommandEvaluator_Current(&e, &current);
    EXPECT_EQ(current, drawn) << "the image was passed over";
    // The state started out black, so an answer of 0 shows that the recorded grey was taken into
    // account; black starts at 1 to make the write visible.
    uint8_t black = 1;
    IMG_CommandEvaluator_IsBlackColor(&e, &black);
    EXPECT_EQ(black, 0);
    IMG_CommandEvaluator_NextDrawing(&e);
    IMG_CommandEvaluator_Current(&e, &current);
    EXPECT_EQ(current, nullptr);
    IMG_CommandEvaluator_Term(&e);
    IMG_Command *fill = nullptr, *stroke = nullptr;
    int32_t mode = -1;
    ASSERT_EQ(IMG_CommandSequence_FirstDrawingColors(step, &fill, &stroke, &mode), 0);
    // Draw mode 1 gives a stroke colour and no fill colour here.
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(fill, nullptr);
    ASSERT_NE(stroke, nullptr);
    EXPECT_EQ(IMG_Command_SolidColor(stroke)->colour[0], 7);
}

TEST(RopTables, CandidatePairsAreTheFirstStepsOfTheTables) {
    std::vector<std::pair<int, int>> found;
    for (int kind = 0; kind < 2; ++kind)
        for (int code = 0; code < 256; ++code)
            if (IMG_RopReducer_IsCandidateRop(kind, code)) found.emplace_back(kind, code);
    // Order matters, as the loops run by kind and then by rising code. {0, 13} is absent although
    // the 7, 13, 7 chain uses it, because it is the middle step there and not the first.
    const std::vector<std::pair<int, int>> expected = {{0, 7},    {0, 11},   {1, 0x22}, {1, 0x66}, {1, 0x88},
                                                       {1, 0xAA}, {1, 0xB8}, {1, 0xBB}, {1, 0xE2}, {1, 0xEE}};
    EXPECT_EQ(found, expected);
}

}  // namespace
