// Converters of the raster-operation replacements and the mask a step draws.
#include <gtest/gtest.h>

#include "render/imager/IMG_CommandConverter.h"
#include "render/imager/IMG_CommandSequence.h"
#include "render/imager/tests/rop_recording_fixture.h"

namespace {

using roptest::Call;

// Reduces the recording to slot numbers, so that one comparison checks which calls came out, how
// many and in what order; the tests look into the bytes only where the arguments matter.
std::vector<int> Slots(const std::vector<Call>& calls) {
    std::vector<int> out;
    for (const Call& c : calls) out.push_back(c.slot);
    return out;
}

// Each test feeds commands to a converter, or replays a sequence, with `working` as the graphics
// state and `recorder` as the receiver. The recorder writes into `calls`, so expectations are read
// from there after the feed. A test releases its own converters, commands and sequences before
// TearDown takes the shared state and recorder away.
struct ConverterTest : ::testing::Test {
    chaintest::Imager im;
    std::vector<Call> calls;
    IMG_CommandFilter* recorder = nullptr;
    IMG_DrawingAttribute* working = nullptr;
    IMG_Context* c() { return im.context(); }
    void SetUp() override {
        recorder = roptest::MakeRecorder(c(), &calls);
        // Grey 9,9,9 differs from every colour the tests pass in, so a fill that is put back can
        // be told from one a converter set.
        const uint8_t grey[3] = {9, 9, 9};
        const IMG_Matrix identity{1, 0, 0, 1, 0, 0};
        IMG_DrawingAttribute* live = IMG_DrawingAttribute_Create(
            c(), IMG_Command_SetFillRule_Create(c(), 0), IMG_Command_SetDrawMode_Create(c(), 0),
            IMG_Command_SetSolidColor_Create(c(), 0, 0, grey), IMG_Command_SetSolidColor_Create(c(), 1, 0, grey),
            IMG_Command_SetCapStyle_Create(c(), 0), IMG_Command_SetJoinStyle_Create(c(), 0),
            IMG_Command_SetMiterLimit_Create(c(), 0), IMG_Command_SetStrokeWidth_Create(c(), 0),
            IMG_Command_SetLineStyle_Create(c(), 0, 0, 0, nullptr), IMG_Command_SetMatrix_Create(c(), &identity));
        // The tests run on a copy whose source is destroyed at once, so the state must hold up
        // without the attribute it was made from.
        working = IMG_DrawingAttribute_Copy(live);
        IMG_DrawingAttribute_Destroy(live);
    }
    void TearDown() override {
        EXPECT_EQ(IMG_DrawingAttribute_Destroy(working), 0);
        recorder->destroy(recorder);
    }
    // A one-row picture of three one-byte samples, 255, 0, 255. Packed to one bit a pixel, the
    // tests expect 0x40, binary 010 and five padding bits: the middle sample, 0, counts as white
    // and the two 255s as black.
    IMG_Command* image() {
        IMG_ImageRecord r{};
        r.a = r.d = 1;
        r.width = 3;
        r.height = 1;
        r.bytesPerRow = 3;
        r.imageSize = 3;
        r.colorSpace = 1;
        r.order = 1;
        r.depth = 8;
        const uint8_t px[3] = {255, 0, 255};
        return IMG_Command_DrawImage_Create(c(), &r, nullptr, nullptr, const_cast<uint8_t*>(px), 0);
    }
};

TEST_F(ConverterTest, ImageBecomesAMaskInItsColourAndTheFillComesBack) {
    const uint8_t black[3] = {0, 0, 0};
    IMG_CommandConverter* dm = IMG_CommandConverterDiToDm_Create(c(), 0, 1, 0, black, 1);
    IMG_Command* img = image();
    // A drawing that is no image, fed second to show that it passes through and finds the fill
    // already restored.
    IMG_Command* line = IMG_Command_DrawLine_Create(c(), 0, nullptr);
    ASSERT_EQ(IMG_CommandConverter_Feed(dm, working, img, recorder, 0), 0);
    ASSERT_EQ(IMG_CommandConverter_Feed(dm, working, line, recorder, 0), 0);
    // Slot 41 sets a solid colour: once ahead of the mask (13), and again to bring the fill back
    // before the line (5).
    ASSERT_EQ(Slots(calls), std::vector<int>({41, 13, 41, 5}));
    // The mask marks white pixels; polarity 0 paints the black ones.
    IMG_ImageMaskRecord r;
    std::memcpy(&r, calls[1].bytes.data(), sizeof r);
    EXPECT_EQ(r.polarity, 0);
    EXPECT_EQ(r.dataSize, 1u);
    // The byte right after the record is skipped; the packed row follows it.
    EXPECT_EQ(static_cast<uint8_t>(calls[1].bytes[sizeof r + 1]), 0x40);
    // The first eight bytes come before the colour; what is left must be the grey from SetUp.
    EXPECT_EQ(calls[2].bytes.substr(8), std::string(1, '\x09') + "\x09\x09");
    IMG_Command_Release(img);
    IMG_Command_Release(line);
    EXPECT_EQ(IMG_CommandConverter_Release(dm), 0);
}

TEST_F(ConverterTest, BlackAndWhiteImageIsRedrawnInTheColourAsAOneBitPaletteImage) {
    struct Case {
        uint8_t whiteToColour;
        const char* palette;  // entry 0, entry 1
    };
    const Case cases[] = {
        {0, "\x10\x20\x30\xFF\xFF\xFF"},  // black pixels (clear bits) take the colour
        {1, "\x00\x00\x00\x10\x20\x30"},  // white pixels (set bits) take it
    };
    const uint8_t colour[3] = {0x10, 0x20, 0x30};
    for (const Case& k : cases) {
        // The recorder keeps appending, so the fixed indices below hold only if each case starts
        // with an empty list.
        calls.clear();
        IMG_CommandConverter* dc = IMG_CommandConverterDiColor_Create(c(), 0, colour, k.whiteToColour);
        ASSERT_NE(dc, nullptr);
        IMG_Command* img = image();
        IMG_Command* line = IMG_Command_DrawLine_Create(c(), 0, nullptr);
        ASSERT_EQ(IMG_CommandConverter_Feed(dc, working, img, recorder, 0), 0);
        ASSERT_EQ(IMG_CommandConverter_Feed(dc, working, line, recorder, 0), 0);
        // No slot 41 here, unlike the mask conversion: the colour travels in the palette, so the
        // fill is never touched and needs no restoring.
        ASSERT_EQ(Slots(calls), std::vector<int>({14, 5}));
        IMG_ImageRecord r;
        const std::string& b = calls[0].bytes;
        // After the record come single bytes at +0 and +1, the palette at +2 to +7, another single
        // byte at +8, the packed row at +9 and a last byte at +10. The offsets below rely on this
        // layout.
        ASSERT_EQ(b.size(), sizeof r + 1 + 1 + 6 + 1 + 1 + 1);
        std::memcpy(&r, b.data(), sizeof r);
        EXPECT_EQ(r.colorSpace, 2);
        EXPECT_EQ(r.depth, 1);
        EXPECT_EQ(r.order, 1);
        EXPECT_EQ(r.width, 3);
        EXPECT_EQ(r.height, 1);
        EXPECT_EQ(r.imageSize, 1u);
        EXPECT_EQ(r.bytesPerRow, 1);
        EXPECT_EQ(r.paletteEntries, 2);
        // Two entries of three bytes each.
        EXPECT_EQ(r.paletteByteSize, 6u);
        EXPECT_EQ(r.maskSize, 0u);
        EXPECT_EQ(b[sizeof r], 0) << "no mask";
        // The length is given because the second palette starts with zero bytes, which would end a
        // plain C string at once.
        EXPECT_EQ(b.substr(sizeof r + 2, 6), std::string(k.palette, 6));
        EXPECT_EQ(static_cast<uint8_t>(b[sizeof r + 9]), 0x40) << "the white pixel's bit";
        IMG_Command_Release(img);
        IMG_Command_Release(line);
        EXPECT_EQ(IMG_CommandConverter_Release(dc), 0);
    }
}

TEST_F(ConverterTest, ColoursBecomeThePatternInThatColourBeforeEachDrawing) {
    // An 8x2 pattern, foreground black selected (polarity 1): the black flag turns the polarity.
    IMG_MaskPatternRecord p{};
    p.startX = 2;
    p.startY = 3;
    p.width = 8;
    p.height = 2;
    // Eight one-bit pixels fill a byte, so two rows take two bytes.
    p.dataSize = 2;
    p.foregroundSpace = 0;
    p.backgroundSpace = 0;
    // The foreground stays at the zeros of the initializer, which is black; only the background
    // has to be set to white.
    std::memset(p.background, 255, 3);
    p.polarity = 1;
    const uint8_t bits[2] = {0xA5, 0x3C};
    IMG_Command* pattern = IMG_Command_SetMaskPattern_Create(c(), 0, &p, const_cast<uint8_t*>(bits), 0);
    ASSERT_NE(pattern, nullptr);
    IMG_CommandConverter* pm = IMG_CommandConverterScToPm_Create(c(), pattern, 0);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(IMG_Command_Release(pattern), 0) << "the converter holds its own reference";
    const uint8_t red[3] = {0xE0, 0x10, 0x20};
    IMG_Command* mode = IMG_Command_SetDrawMode_Create(c(), 2);
    IMG_Command* fill = IMG_Command_SetSolidColor_Create(c(), 0, 0, red);
    IMG_Command* line = IMG_Command_DrawLine_Create(c(), 0, nullptr);
    ASSERT_EQ(IMG_CommandConverter_Feed(pm, working, mode, recorder, 0), 0);
    ASSERT_EQ(IMG_CommandConverter_Feed(pm, working, fill, recorder, 0), 0);
    ASSERT_EQ(IMG_CommandConverter_Feed(pm, working, line, recorder, 0), 0);
    // The draw mode passes, the colour is swallowed, two patterns (fill first) precede the line.
    ASSERT_EQ(Slots(calls).size(), 4u);
    EXPECT_EQ(calls[3].slot, 5);
    // Call 0 is the draw mode, so the patterns are calls 1 and 2, with methods 0 and 1.
    for (int k : {1, 2}) {
        SCOPED_TRACE(k);
        ASSERT_EQ(calls[k].slot, calls[1].slot);
        uint32_t method = 9;
        std::memcpy(&method, calls[k].bytes.data(), 4);
        EXPECT_EQ(method, static_cast<uint32_t>(k - 1));
        IMG_MaskPatternRecord r;
        // The method takes the first four bytes, so the record starts at offset 4 and its data
        // after one more byte.
        std::memcpy(&r, calls[k].bytes.data() + 4, sizeof r);
        EXPECT_EQ(r.startX, 2.0f);
        EXPECT_EQ(r.width, 8);
        EXPECT_EQ(r.dataSize, 2u);
        EXPECT_EQ(r.polarity, 1) << "the held pattern selects black: the polarity turns";
        EXPECT_EQ(r.backgroundSpace, 1);
        EXPECT_EQ(calls[k].bytes.substr(4 + sizeof r, 3), std::string("\x01\xA5\x3C", 3));
    }
    IMG_MaskPatternRecord r;
    std::memcpy(&r, calls[1].bytes.data() + 4, sizeof r);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.foreground), 3), std::string("\xE0\x10\x20", 3))
        << "the fill's colour";
    for (IMG_Command* k : {mode, fill, line}) IMG_Command_Release(k);
    EXPECT_EQ(IMG_CommandConverter_Release(pm), 0);
}

TEST_F(ConverterTest, EmitMaskDrawsTheStepAsAClipAndCanKeepIt) {
    IMG_CommandSequence* mask = IMG_CommandSequence_Create(c(), 1, 0x88, working);
    ASSERT_EQ(IMG_CommandSequence_Append(mask, image(), working), 0);
    int32_t classMask = 0;
    // The fourth argument decides whether the step survives: 0 leaves its command in place, 1 in
    // the later call empties the sequence.
    ASSERT_EQ(IMG_CommandSequence_EmitMask(mask, recorder, 0, 0, &classMask), 0);
    EXPECT_EQ(classMask, 4);
    // Eight state calls come first, then 39 and 40 enclose the image, which arrives as slot 13, a
    // mask, and not as a picture.
    EXPECT_EQ(Slots(calls), std::vector<int>({45, 47, 49, 50, 51, 48, 52, 55, 39, 13, 40}));
    EXPECT_EQ(mask->commands->count, 1) << "kept for a second drawing";
    calls.clear();
    ASSERT_EQ(IMG_CommandSequence_EmitMask(mask, recorder, 0, 1, nullptr), 0);
    EXPECT_EQ(mask->commands->count, 0);

    // The clip keeper around two clip restarts of a drawn step.
    IMG_CommandSequence* again = IMG_CommandSequence_Create(c(), 1, 0x88, working);
    ASSERT_EQ(IMG_CommandSequence_Append(again, image(), working), 0);
    IMG_CommandSequence* drawn = IMG_CommandSequence_Create(c(), 1, 0x66, working);
    for (int k = 0; k < 2; ++k)
        ASSERT_EQ(IMG_CommandSequence_Append(
                      drawn, IMG_Command_SetRectangleClip_Create(c(), 2, IMG_Point{0, 0}, IMG_Point{5, 5}), working),
                  0);
    IMG_CommandConverter* keeper = nullptr;
    ASSERT_EQ(IMG_CommandSequence_ClipKeeper(drawn, again, 0, &keeper), 0);
    ASSERT_NE(keeper, nullptr);
    // This copy lives on the stack and the replay spec points to it, so it must outlast the
    // replay; it is ended with Term, not Destroy.
    IMG_DrawingAttribute copy;
    ASSERT_EQ(IMG_DrawingAttribute_InitCopy(&copy, &drawn->startState), 0);
    calls.clear();
    const IMG_ReplaySpec spec{62, 0, &copy, keeper, nullptr, 0};
    ASSERT_EQ(IMG_CommandSequence_Replay(drawn, recorder, &spec), 0);
    // The mask is drawn once, although two clips are replayed: 13 appears a single time, and the
    // state calls are sent again after its closing 40. Each clip (33) then sits between a 37 and a
    // 38, the first with an extra 32 after it.
    const std::vector<int> expected = {32, 45, 47, 49, 50, 51, 48, 52, 55, 39, 13, 40, 45, 47, 49, 50, 51, 48, 52,
                                       55, 37, 33, 32, 38, 37, 33, 38};
    EXPECT_EQ(Slots(calls), expected);
    // Index 21 is the first 33: one call, eight state calls, 39, 13, 40, eight state calls and 37
    // precede it. The clip was appended with mode 2. The explicit length keeps the zero bytes of
    // the comparison.
    EXPECT_EQ(calls[21].bytes.substr(0, 4), std::string("\1\0\0\0", 4)) << "the restart replays as mode 1";
    IMG_DrawingAttribute_Term(&copy);
    EXPECT_EQ(IMG_CommandConverter_Release(keeper), 0);
    // The sequences go after the keeper, which was built from two of them; `mask` is destroyed
    // too, although it is empty.
    for (IMG_CommandSequence* s : {mask, again, drawn}) EXPECT_EQ(IMG_CommandSequence_Destroy(s), 0);
}

}  // namespace
