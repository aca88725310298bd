// Checks of the raster-operation reducer over recorded steps.
#include <string>

#include <gtest/gtest.h>

#include "render/imager/IMG_CommandCheck.h"
#include "render/imager/tests/rop_recording_fixture.h"

namespace {

// All steps of a test share one working set, so a colour or clip left by one command is in force
// for the next. The fixture destroys the steps; each test releases its own checks.
struct CheckTest : ::testing::Test {
    chaintest::Imager im;
    IMG_DrawingAttribute* working = nullptr;
    std::vector<IMG_CommandSequence*> steps;
    IMG_Context* c() { return im.context(); }
    void SetUp() override {
        const uint8_t black[3] = {0, 0, 0};
        const IMG_Matrix identity{1, 0, 0, 1, 0, 0};
        IMG_DrawingAttribute* live = IMG_DrawingAttribute_Create(
            c(), IMG_Command_SetFillRule_Create(c(), 0), IMG_Command_SetDrawMode_Create(c(), 0),
            IMG_Command_SetSolidColor_Create(c(), 0, 0, black), IMG_Command_SetSolidColor_Create(c(), 1, 0, black),
            IMG_Command_SetCapStyle_Create(c(), 0), IMG_Command_SetJoinStyle_Create(c(), 0),
            IMG_Command_SetMiterLimit_Create(c(), 0), IMG_Command_SetStrokeWidth_Create(c(), 0),
            IMG_Command_SetLineStyle_Create(c(), 0, 0, 0, nullptr), IMG_Command_SetMatrix_Create(c(), &identity));
        // The steps work on a copy, which unlike the live set keeps clip history. The live set
        // goes at once, so the copy must hold its own references to the commands.
        working = IMG_DrawingAttribute_Copy(live);
        IMG_DrawingAttribute_Destroy(live);
    }
    void TearDown() override {
        for (IMG_CommandSequence* s : steps) EXPECT_EQ(IMG_CommandSequence_Destroy(s), 0);
        EXPECT_EQ(IMG_DrawingAttribute_Destroy(working), 0);
    }
    // The step is created from the working set as it stands at this moment; state that a check
    // should see at the start has to be applied before this call.
    IMG_CommandSequence* step(int32_t kind, int32_t code) {
        steps.push_back(IMG_CommandSequence_Create(c(), kind, code, working));
        return steps.back();
    }
    void add(IMG_CommandSequence* s, IMG_Command* command) {
        ASSERT_EQ(IMG_CommandSequence_Append(s, command, working), 0);
    }
    // Evaluates once and folds the result into one string: "ok" when the flag is set, otherwise
    // the message.
    std::string verdict(IMG_CommandCheck* check) {
        IMG_CommandCheckResult r{};
        EXPECT_EQ(IMG_CommandCheck_Evaluate(check, &r), 0);
        return r.ok != 0 ? "ok" : r.message;
    }
    // Makes a new object on each call, so two rectangles can match only by value.
    IMG_Command* rect() { return IMG_Command_DrawRectangle_Create(c(), IMG_Point{0, 0}, IMG_Point{4, 4}, 0); }
    IMG_Command* solid(uint8_t v) {
        const uint8_t colour[3] = {v, v, v};
        return IMG_Command_SetSolidColor_Create(c(), 0, 0, colour);
    }
    // Builds a one-row image with one byte per pixel, so the number of pixels is the width, the
    // row length and the data size. The bytes lie in a local vector that ends with the call, so
    // the command needs its own copy.
    IMG_Command* gray(std::initializer_list<uint8_t> pixels) {
        IMG_ImageRecord r{};
        r.a = r.d = 1;
        r.width = static_cast<uint16_t>(pixels.size());
        r.height = 1;
        r.bytesPerRow = r.width;
        r.imageSize = r.width;
        r.colorSpace = 1;
        r.order = 1;
        r.depth = 8;
        std::vector<uint8_t> data(pixels);
        return IMG_Command_DrawImage_Create(c(), &r, nullptr, nullptr, data.data(), 0);
    }
};

// The initial fill is black, so the first rectangle passes. Setting 128 alone changes nothing;
// only the next rectangle, drawn in it, turns the verdict.
TEST_F(CheckTest, GraphicsColourFollowsTheColourSetInTheStep) {
    IMG_CommandSequence* s = step(0, 13);
    IMG_CommandCheck* check = IMG_CommandCheck_GraphicsColor_Create(c(), s, 0);
    add(s, rect());
    EXPECT_EQ(verdict(check), "ok");
    add(s, solid(128));
    EXPECT_EQ(verdict(check), "ok") << "a colour is no drawing";
    add(s, rect());
    EXPECT_EQ(verdict(check), "Graphics Color Not Black");
    EXPECT_EQ(verdict(check), "Graphics Color Not Black") << "cached for the same newest command";
    EXPECT_EQ(IMG_CommandCheck_Release(check), 0);
}

TEST_F(CheckTest, ClipUsageSeesTheClipInForceAtTheStart) {
    ASSERT_EQ(IMG_DrawingAttribute_Apply(working, IMG_Command_SetRectangleClip_Create(c(), 1, IMG_Point{0, 0},
                                                                                     IMG_Point{9, 9})),
              0);
    // Drops the creator's reference, which was never stored in a variable. The command is reached
    // as the newest clip entry and lives on through the store's reference.
    IMG_Command_Release(working->clipStore->commands->list->last->command);
    // Must come after the clip was applied, because the check is about a clip set before the
    // step's own first command.
    IMG_CommandSequence* s = step(1, 0x88);
    IMG_CommandCheck* check = IMG_CommandCheck_ClipUsage_Create(c(), s);
    add(s, rect());
    EXPECT_EQ(verdict(check), "SetRectangleClip used");
    add(s, IMG_Command_InitClip_Create(c()));
    EXPECT_EQ(verdict(check), "ok");
    // This drawing proves that InitClip lifted the earlier clip; the verdict before it could also
    // have passed for lack of a new drawing.
    add(s, rect());
    EXPECT_EQ(verdict(check), "ok");
    EXPECT_EQ(IMG_CommandCheck_Release(check), 0);
}

// When a command equals its counterpart, the later step swaps its own copy for the earlier step's
// object. Each verdict handles the newest command, so it is asked after every append.
TEST_F(CheckTest, EqualityShareTheEarlierStepsCommands) {
    IMG_CommandSequence* first = step(0, 7);
    add(first, solid(0));
    add(first, rect());
    IMG_CommandSequence* second = step(0, 7);
    IMG_CommandCheck* check = IMG_CommandCheck_Equality_Create(c(), second, first);
    add(second, solid(0));
    EXPECT_EQ(verdict(check), "ok");
    add(second, rect());
    EXPECT_EQ(verdict(check), "ok");
    // The counted sizes of the two replaced commands add up to 136.
    EXPECT_EQ(second->bytesReplaced, 64 + 72);
    // Compares pointers, not values: the equal commands must now be the very same objects.
    EXPECT_EQ(second->commands->first->command, first->commands->first->command);
    EXPECT_EQ(second->commands->last->command, first->commands->last->command);
    // The earlier step has only two commands, so this third one has no counterpart.
    add(second, IMG_Command_DrawRectangle_Create(c(), IMG_Point{1, 0}, IMG_Point{4, 4}, 0));
    EXPECT_EQ(verdict(check), "Command Not Equal");
    EXPECT_EQ(IMG_CommandCheck_Release(check), 0);
}

TEST_F(CheckTest, ShapesAndImagesAgainstAnEarlierStep) {
    // Static storage keeps the array alive for the whole life of the check that is given its
    // address.
    static const uint32_t blackWhereMaskIsNot[2] = {6, 0};
    IMG_CommandSequence* mask = step(1, 0x88);
    add(mask, gray({255, 0, 255}));
    IMG_CommandSequence* picture = step(1, 0x66);
    IMG_CommandCheck* image = IMG_CommandCheck_ImageShapeEquality_Create(c(), picture, mask, blackWhereMaskIsNot);
    IMG_CommandCheck* colour = IMG_CommandCheck_ImageColor_Create(c(), picture, 0);
    // Each byte is 255 minus the mask's byte: 255, 0, 255 becomes 0, 255, 0.
    add(picture, gray({0, 255, 0}));
    EXPECT_EQ(verdict(image), "ok") << "the exact inverse is black where the mask is white";
    EXPECT_EQ(verdict(colour), "ok");
    // The mask step holds a single image, so a second one has nothing to be compared with,
    // although its pixels are still pure black and white.
    add(picture, gray({0, 255, 0}));
    EXPECT_EQ(verdict(image), "Image Shape Command Size Not Equal");
    EXPECT_EQ(verdict(colour), "ok") << "checks are asked once per recorded command";
    // The 128 is neither 0 nor 255, which is enough to fail the colour check.
    add(picture, gray({0, 128}));
    EXPECT_EQ(verdict(colour), "Image Color Not BW");
    IMG_CommandSequence* lines = step(0, 7);
    add(lines, rect());
    IMG_CommandSequence* again = step(0, 7);
    IMG_CommandCheck* shape = IMG_CommandCheck_GraphicsShapeEquality_Create(c(), again, lines);
    // Differs from the earlier rectangle only in one coordinate, 5 against 4.
    add(again, IMG_Command_DrawRectangle_Create(c(), IMG_Point{0, 0}, IMG_Point{5, 4}, 0));
    EXPECT_EQ(verdict(shape), "Grapchis Shape Not Equal");
    IMG_CommandCheck* held = nullptr;
    IMG_CommandCheck_Share(&held, shape);
    EXPECT_EQ(shape->references, 2);
    // shape and held are the same object, so it is released twice, once for each of its two
    // references.
    for (IMG_CommandCheck* k : {image, colour, shape, held}) EXPECT_EQ(IMG_CommandCheck_Release(k), 0);
}

}  // namespace
