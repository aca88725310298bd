// The exports' argument checks and code mapping, seen at the head of the
// page's command chain: one table row per case, with the check message a
// refused call writes to the imager log, or the slot and values a passed call
// reaches.
#include <cmath>
#include <functional>

#include "exports_fixture.h"
#include "render/imager/IMG_Records.h"

namespace {

using extest::Call;
using Fn = std::function<int32_t(ZB_Handle*)>;

// Three different bytes, so that a swapped or repeated channel shows in the records.
constexpr uint8_t kRgb[3] = {0x10, 0x20, 0x30};
// Gray uses the first byte only. The other two are not zero, so a record that copied all three
// would be noticed.
constexpr uint8_t kGray[3] = {0x80, 0x01, 0x02};
constexpr int32_t kStart[2] = {7, 9};
// Two points, which the exports count as one segment.
constexpr int16_t kLine[4] = {10, 20, 30, 40};
constexpr float kDashes[2] = {4, 2};
constexpr uint8_t kBits[8] = {0xFF};
// Twelve bytes divide evenly into 3 rows of 4, the case the image rows pass with; a size of 10
// leaves a remainder of 1 and is refused.
constexpr uint8_t kImage[12] = {};
constexpr float kPitch[2] = {10, 10};
constexpr uint8_t kCodes[2] = {'A', 'B'};
// The array also holds the terminating zero, but the rows pass a size of 5, the letters alone.
constexpr uint8_t kFace[] = "Serif";
// Not constant, because ZB_SetLogFont writes the selected character set back through this pointer.
uint8_t gCharSet = 0;

// One call and its expected outcome. A row with a refusal text must fail, and slot and values are
// then unused. A row with a null refusal passes if its slot is 0 or above. A null refusal with
// slot -1 means that the call must fail but that its log text is not compared, as for the
// unsupported compression and the missing palette.
struct Row {
    const char* name;
    Fn call;
    // Refused: the expression of the failed check ("" for a silent refusal).
    const char* refusal;
    // Passed: the slot reached and its leading values.
    int slot;
    // Only a leading part is compared, so a row can list the values it is about and leave out the
    // rest; an empty list checks the slot alone.
    std::vector<double> values;
};

// Draws an image 4 pixels wide under a unit matrix at (1, 2). Only the arguments that the rows
// vary are parameters, so a refusal can be traced to the one that was changed. The mask data
// pointer is always null, which is why a mask of 1 is refused.
int32_t image(ZB_Handle* h, uint16_t height, uint32_t size, int32_t mask = 0, uint16_t compression = 1,
              uint16_t space = 4) {
    // The polarity passed is 1 and the mask size 0; the record test relies on both when it looks
    // at an image without a mask.
    return ZB_DrawImage(h, 1, 2, 1, 0, 0, 1, 0, 0, 4, height, mask, 1, 0, 1, space, 8, 0, 0, nullptr, 1, 8,
                        compression, size, nullptr, kImage, nullptr);
}

// Many exports take codes from 1 and send them on from 0: cap 3 arrives as 2, join 1 as 0. Draw
// modes 1, 2 and 3 arrive as 1, 0 and 2. The low two bits of the raster operation mode select its
// kind, so 5 acts as 1 and 6 as 2; 4 leaves 0 and is refused with a message, 7 leaves 3 and is
// refused silently. Angles may reach 360 but not 360.5, and a start of -360 is refused. A radius
// of 0 passes for circles and ellipses but not for round rectangles.
const Row kRows[] = {
    {"cap 0", [](ZB_Handle* h) { return ZB_SetLineCap(h, 0); }, "cap == 1 || cap == 2 || cap == 3", 0, {}},
    {"cap 4", [](ZB_Handle* h) { return ZB_SetLineCap(h, 4); }, "cap == 1 || cap == 2 || cap == 3", 0, {}},
    {"cap 3", [](ZB_Handle* h) { return ZB_SetLineCap(h, 3); }, nullptr, 49, {2}},
    {"join 1", [](ZB_Handle* h) { return ZB_SetLineJoin(h, 1); }, nullptr, 50, {0}},
    {"join 4", [](ZB_Handle* h) { return ZB_SetLineJoin(h, 4); }, "join == 1 || join == 2 || join == 3", 0, {}},
    {"width", [](ZB_Handle* h) { return ZB_SetLineWidth(h, 2.5f); }, nullptr, 48, {2.5}},
    {"miter", [](ZB_Handle* h) { return ZB_SetMiterLimit(h, 10); }, nullptr, 51, {10}},
    {"line 7", [](ZB_Handle* h) { return ZB_SetLineType(h, 7, 1, 0, nullptr); }, "0 <= line && line <= 6", 0, {}},
    {"line 6", [](ZB_Handle* h) { return ZB_SetLineType(h, 6, 3, 2, kDashes); }, nullptr, 52, {6, 3, 2, 4, 2}},
    {"line 6 no dashes", [](ZB_Handle* h) { return ZB_SetLineType(h, 6, 3, 2, nullptr); },
     "line != 6 || count == 0 || data != IMG_NULL", 0, {}},
    {"stroke 2", [](ZB_Handle* h) { return ZB_AdjustStroke(h, 2); }, "strokeMode == TRUE || strokeMode == FALSE", 0, {}},
    {"stroke 1", [](ZB_Handle* h) { return ZB_AdjustStroke(h, 1); }, nullptr, 54, {1}},
    {"fill 2", [](ZB_Handle* h) { return ZB_SetFillMode(h, 2); }, nullptr, 47, {1}},
    {"fill 3", [](ZB_Handle* h) { return ZB_SetFillMode(h, 3); }, "fillMode == 1 || fillMode == 2", 0, {}},
    {"draw 1", [](ZB_Handle* h) { return ZB_SetDrawMode(h, 1); }, nullptr, 45, {1}},
    {"draw 2", [](ZB_Handle* h) { return ZB_SetDrawMode(h, 2); }, nullptr, 45, {0}},
    {"draw 3", [](ZB_Handle* h) { return ZB_SetDrawMode(h, 3); }, nullptr, 45, {2}},
    {"draw 0", [](ZB_Handle* h) { return ZB_SetDrawMode(h, 0); },
     "drawMethod == 1 || drawMethod == 2 || drawMethod == 3", 0, {}},
    {"rop 5 is ROP2", [](ZB_Handle* h) { return ZB_SetRopMode(h, 5, 7); }, nullptr, 46, {0, 7}},
    {"rop 2 is ROP3", [](ZB_Handle* h) { return ZB_SetRopMode(h, 2, 0xCC); }, nullptr, 46, {1, 204}},
    {"rop2 1", [](ZB_Handle* h) { return ZB_SetRopMode(h, 1, 1); }, nullptr, 46, {0, 1}},
    {"rop2 16", [](ZB_Handle* h) { return ZB_SetRopMode(h, 1, 16); }, nullptr, 46, {0, 16}},
    {"rop2 0", [](ZB_Handle* h) { return ZB_SetRopMode(h, 1, 0); },
     "(ropModeValue & 0x3) != 1 || (1 <= rop && rop <= 16)", 0, {}},
    {"rop2 17", [](ZB_Handle* h) { return ZB_SetRopMode(h, 1, 17); },
     "(ropModeValue & 0x3) != 1 || (1 <= rop && rop <= 16)", 0, {}},
    {"rop3 0", [](ZB_Handle* h) { return ZB_SetRopMode(h, 2, 0); }, nullptr, 46, {1, 0}},
    {"rop3 255", [](ZB_Handle* h) { return ZB_SetRopMode(h, 6, 255); }, nullptr, 46, {1, 255}},
    {"rop3 256", [](ZB_Handle* h) { return ZB_SetRopMode(h, 2, 256); },
     "(ropModeValue & 0x3) != 2 || (0 <= rop && rop <= 255)", 0, {}},
    {"rop3 -1", [](ZB_Handle* h) { return ZB_SetRopMode(h, 2, -1); },
     "(ropModeValue & 0x3) != 2 || (0 <= rop && rop <= 255)", 0, {}},
    {"rop 7", [](ZB_Handle* h) { return ZB_SetRopMode(h, 7, 7); }, "", 0, {}},
    {"rop 4", [](ZB_Handle* h) { return ZB_SetRopMode(h, 4, 7); }, "(ropModeValue & 0x3) != 0", 0, {}},
    {"graphics 0 1", [](ZB_Handle* h) { return ZB_SetGraphicsMode(h, 0, 1); }, nullptr, 53, {1, 1}},
    {"graphics 1 0", [](ZB_Handle* h) { return ZB_SetGraphicsMode(h, 1, 0); }, nullptr, 53, {0, 0}},
    {"graphics fill 2", [](ZB_Handle* h) { return ZB_SetGraphicsMode(h, 2, 0); }, "fill == 0 || fill == 1", 0, {}},
    {"graphics line 2", [](ZB_Handle* h) { return ZB_SetGraphicsMode(h, 0, 2); }, "line == 0 || line == 1", 0, {}},
    {"solid gray", [](ZB_Handle* h) { return ZB_SetSolidColor(h, 2, 3, kGray); }, nullptr, 41, {0, 1, 0x80, 0, 0}},
    // The export takes red, green, blue; the record holds the page's pixel order, blue first.
    {"solid rgb", [](ZB_Handle* h) { return ZB_SetSolidColor(h, 3, 4, kRgb); }, nullptr, 41, {2, 0, 0x30, 0x20, 0x10}},
    {"solid space 5", [](ZB_Handle* h) { return ZB_SetSolidColor(h, 2, 5, kRgb); }, "colorSpace == 3 || colorSpace == 4", 0, {}},
    {"solid no data", [](ZB_Handle* h) { return ZB_SetSolidColor(h, 2, 4, nullptr); }, "data != IMG_NULL", 0, {}},
    {"hatch 0", [](ZB_Handle* h) { return ZB_SetHatchPattern(h, kStart, 2, 4, 4, 1, kRgb, kRgb, 1, 0); },
     "1 <= hatch && hatch <= 7", 0, {}},
    {"hatch 8", [](ZB_Handle* h) { return ZB_SetHatchPattern(h, kStart, 2, 4, 4, 1, kRgb, kRgb, 1, 8); },
     "1 <= hatch && hatch <= 7", 0, {}},
    {"hatch 7", [](ZB_Handle* h) { return ZB_SetHatchPattern(h, kStart, 1, 3, 4, 1, kGray, kRgb, 2, 7); }, nullptr, 42, {1}},
    {"hatch transparency 3", [](ZB_Handle* h) { return ZB_SetHatchPattern(h, kStart, 2, 4, 4, 1, kRgb, kRgb, 3, 1); },
     "transparency == 1 || transparency == 2", 0, {}},
    {"hatch no start", [](ZB_Handle* h) { return ZB_SetHatchPattern(h, nullptr, 2, 4, 4, 1, kRgb, kRgb, 1, 1); },
     "startPoint != IMG_NULL", 0, {}},
    {"mask pattern 0 wide",
     [](ZB_Handle* h) { return ZB_SetMaskPattern(h, kStart, 2, 4, 4, 1, kRgb, kRgb, 1, 0, 3, kBits); },
     "width > 0 && height > 0", 0, {}},
    {"mask pattern 9 x 3",
     [](ZB_Handle* h) { return ZB_SetMaskPattern(h, kStart, 2, 4, 4, 0, kRgb, kRgb, 1, 9, 3, kBits); }, nullptr, 43, {0}},
    {"raster depth 4", [](ZB_Handle* h) { return ZB_SetRasterPattern(h, kStart, 2, 4, 4, 2, 2, 1, 12, kBits); },
     "depth == 8", 0, {}},
    {"raster ok", [](ZB_Handle* h) { return ZB_SetRasterPattern(h, kStart, 2, 3, 8, 2, 2, 2, 4, kBits); }, nullptr, 44, {0}},
    {"clip mode 6",
     [](ZB_Handle* h) { return ZB_SetRectangleClip(h, 6, kStart, kStart); }, "1 <= clipMode && clipMode <= 5", 0, {}},
    {"clip no point",
     [](ZB_Handle* h) { return ZB_SetRectangleClip(h, 1, kStart, nullptr); }, "point1 != IMG_NULL && point2 != IMG_NULL", 0, {}},
    {"clip ok", [](ZB_Handle* h) { return ZB_SetRectangleClip(h, 5, kStart, kStart); }, nullptr, 33, {5, 7, 9, 7, 9}},
    {"clip path 0", [](ZB_Handle* h) { return ZB_ClipPath(h, 0); }, "1 <= clipMode && clipMode <= 5", 0, {}},
    {"circle full turn", [](ZB_Handle* h) { return ZB_DrawCircleArc(h, 5, 6, 0, 0, 360); }, nullptr, 10, {5, 6, 0, 0, 360, 0}},
    {"circle 360.5", [](ZB_Handle* h) { return ZB_DrawCircleArc(h, 5, 6, 1, 0, 360.5f); },
     "isCircleParamValid(r, sangle, eangle)", 0, {}},
    {"circle from -360", [](ZB_Handle* h) { return ZB_DrawCirclePie(h, 5, 6, 1, -360, 0); },
     "isCircleParamValid(r, sangle, eangle)", 0, {}},
    {"circle pie", [](ZB_Handle* h) { return ZB_DrawCirclePie(h, 5, 6, 1, -90, 90); }, nullptr, 10, {5, 6, 1, -90, 90, 2}},
    {"ellipse pie rx 0", [](ZB_Handle* h) { return ZB_DrawEllipsePie(h, 1, 2, 0, 3, 0, 90); }, nullptr, 9, {1, 2, 0, 3, 0, 90, 2}},
    {"ellipse ry -1", [](ZB_Handle* h) { return ZB_DrawEllipseArc(h, 1, 2, 3, -1, 0, 90); },
     "isEllipseParamValid(rx, ry, sangle, eangle)", 0, {}},
    {"chord path", [](ZB_Handle* h) { return ZB_AddEllipseChordPath(h, 1, 2, 3, 4, 10, 20); }, nullptr, 26, {1, 2, 3, 4, 10, 20, 1}},
    {"round rectangle rx 0", [](ZB_Handle* h) { return ZB_DrawRoundRectangle(h, 0, 0, 9, 9, 0, 2); },
     "rx > 0.0 && ry > 0.0", 0, {}},
    {"round path ry 0", [](ZB_Handle* h) { return ZB_AddRoundRectanglePath(h, 0, 0, 9, 9, 2, 0); },
     "rx > 0.0 && ry > 0.0", 0, {}},
    {"line of one segment", [](ZB_Handle* h) { return ZB_DrawLine(h, 1, kLine); }, nullptr, 5, {2, 10, 20, 30, 40}},
    {"rectangle flag 2", [](ZB_Handle* h) { return ZB_DrawRectangle(h, 1, 2, 3, 4, 2); }, nullptr, 7, {1, 2, 3, 4, 0}},
    {"rectangle flag 1", [](ZB_Handle* h) { return ZB_DrawRectangle(h, 1, 2, 3, 4, 1); }, nullptr, 7, {1, 2, 3, 4, 1}},
    {"image 10 bytes over 3 rows", [](ZB_Handle* h) { return image(h, 3, 10); }, "imageSize % height == 0", 0, {}},
    {"image 12 bytes over 3 rows", [](ZB_Handle* h) { return image(h, 3, 12); }, nullptr, 14, {0, 0, 1}},
    {"image mask 2", [](ZB_Handle* h) { return image(h, 3, 12, 2); }, "mask == TRUE || mask == FALSE", 0, {}},
    {"image mask without data", [](ZB_Handle* h) { return image(h, 3, 12, 1); },
     "isImageParameterValid(x,y,a,b,c,d,tx,ty,width,height,mask,polarity,maskSize, "
     "image,colorSpace,colorDepth,paletteEntries,paletteByteSize,paletteData,order, "
     "imageDataDepth,compressionMethod,imageSize,maskData,imageData, dataFileName)",
     0, {}},
    {"image compression 0", [](ZB_Handle* h) { return image(h, 3, 12, 0, 0); }, nullptr, -1, {}},
    {"image palette missing", [](ZB_Handle* h) { return image(h, 3, 12, 0, 1, 10); }, nullptr, -1, {}},
    {"image mask data 0",
     [](ZB_Handle* h) { return ZB_DrawImageMask(h, 0, 0, 1, 0, 0, 1, 0, 0, 8, 1, 1, 0, kBits); }, "dataSize != 0", 0, {}},
    {"image mask no data",
     [](ZB_Handle* h) { return ZB_DrawImageMask(h, 0, 0, 1, 0, 0, 1, 0, 0, 8, 1, 1, 1, nullptr); }, "maskData != NULL", 0, {}},
    {"image mask ok", [](ZB_Handle* h) { return ZB_DrawImageMask(h, 0, 0, 1, 0, 0, 1, 0, 0, 8, 1, 1, 1, kBits); },
     nullptr, 13, {}},
    {"face size 0",
     [](ZB_Handle* h) { return ZB_SetLogFont(h, -20, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, 0, kFace, 0, 0, &gCharSet); },
     "lfFaceNameSize != 0", 0, {}},
    {"face null",
     [](ZB_Handle* h) { return ZB_SetLogFont(h, -20, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, 5, nullptr, 0, 0, &gCharSet); },
     "lfFaceName != IMG_NULL", 0, {}},
    {"face 65 bytes",
     [](ZB_Handle* h) { return ZB_SetLogFont(h, -20, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, 65, kFace, 0, 0, &gCharSet); },
     "lfFaceNameSize <= IMG_FACE_NAME_MAX", 0, {}},
    {"face size 0x105 is 5",
     [](ZB_Handle* h) { return ZB_SetLogFont(h, -20, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, 0x105, kFace, 0x102, 0, &gCharSet); },
     nullptr, 16, {}},
    {"code font pitch 4",
     [](ZB_Handle* h) { return ZB_DrawCodeFont(h, 1, 2, 4, 2, kPitch, 2, kCodes, 1, 0, 1, 4, kRgb, 0, 0, 0, 0, 0); },
     "pitchMode == 1 || pitchMode == 2 || pitchMode == 3", 0, {}},
    {"code font ok",
     [](ZB_Handle* h) { return ZB_DrawCodeFont(h, 1, 2, 0x102, 2, kPitch, 2, kCodes, 1, 0, 2, 3, kGray, 3, 5, 6, 7, 8); },
     nullptr, 17, {1, 2, 3, 5, 8}},
    {"data font null", [](ZB_Handle* h) { return ZB_DrawDataFont(h, 1, 2, 0x10041, nullptr); }, "dataPtr != IMG_NULL", 0, {}},
    {"register no out", [](ZB_Handle* h) { return ZB_GetFontRegister(h, nullptr, nullptr); }, "dataAddress != IMG_NULL", 0, {}},
    {"glyph no position", [](ZB_Handle* h) { return ZB_DrawFont(h, nullptr, kBits); }, "position != IMG_NULL", 0, {}},
    {"line path -1", [](ZB_Handle* h) { return ZB_AddLinePath(h, -1, nullptr); }, "0 <= count && count <= kMaxCount", 0, {}},
    {"move", [](ZB_Handle* h) { return ZB_MovePoint(h, 3, 4); }, nullptr, 23, {3, 4}},
};

class ExportChecks : public extest::Exports {};

// The rows share one open page, so a refused call must also leave the page usable for the rows
// after it. A row that ended the page would make the later ones fail.
TEST_F(ExportChecks, EveryRowIsRefusedWithItsMessageOrReachesItsSlot) {
    ASSERT_TRUE(Open());
    ASSERT_EQ(StartPage(extest::PageRecord(4961, 7016), extest::PageParams(4961, 7016)), 0);
    // Empties the log, so that text written while opening and starting is not taken for the first
    // row's message.
    TakeLog();
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // Each row must see its own calls only, because both the emptiness check and the count of
        // one depend on it.
        calls.clear();
        const int32_t result = row.call(handle);
        // The log is taken on every pass, whether or not the text is compared, so that no message
        // is left over for the next row.
        const std::string text = TakeLog();
        // Either a refusal text or a negative slot marks a row that must fail; such a row must
        // also send nothing down the chain, not even a partly filled record.
        if (row.refusal != nullptr || row.slot < 0) {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(calls.empty());
            // An empty string is not the same as null here: it asks for a log without any text, as
            // for raster operation mode 7, whereas null leaves the text unchecked.
            if (row.refusal != nullptr && row.refusal[0] == 0) {
                EXPECT_EQ(text, "");
            } else if (row.refusal != nullptr) {
                // A position of 0 means that the log starts with this message, so an earlier check
                // that failed first would be noticed. The comparison stops before the number of
                // the source line, which may change freely. The expression is compared letter by
                // letter, so rewording a check in the imager means changing its row as well.
                EXPECT_EQ(text.find(std::string("REQUIRE(") + row.refusal + ") failed\n file = IMG_Imager\n line = "), 0u)
                    << text;
            }
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(text, "");
        // An export sends exactly one call. The assertion also stops the test before the list is
        // indexed while empty.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].slot, row.slot);
        // Must hold before the loop reads the values by index, since a shorter call would be read
        // past its end.
        ASSERT_GE(calls[0].v.size(), row.values.size());
        // The values are recorded as doubles although many arguments are floats, so they are
        // compared with float tolerance.
        for (size_t k = 0; k < row.values.size(); ++k) EXPECT_FLOAT_EQ(calls[0].v[k], row.values[k]) << k;
    }
}

// The table test sees only the leading values. Here the bytes that reached the chain are copied
// into their record type, one export after the other, to check the fields behind them. The copy is
// needed because the bytes are a plain buffer with no promise of the record's alignment.
TEST_F(ExportChecks, RecordsCarryTheTranslatedCodes) {
    ASSERT_TRUE(Open());
    ASSERT_EQ(StartPage(extest::PageRecord(4961, 7016), extest::PageParams(4961, 7016)), 0);
    // Looks up the newest call at each use. A reference kept from one export to the next could
    // dangle, because the list may move its elements when it grows.
    auto last = [&]() -> const Call& { return calls.back(); };

    ASSERT_EQ(ZB_SetHatchPattern(handle, kStart, 1, 3, 4, 1, kGray, kRgb, 2, 7), 0);
    IMG_HatchRecord hatch;
    std::memcpy(&hatch, last().bytes.data(), sizeof hatch);
    // The start point is given as integers and held as floats.
    EXPECT_EQ(hatch.startX, 7.0f);
    EXPECT_EQ(hatch.startY, 9.0f);
    // Colour space 3 becomes 1 and space 4 becomes 0, separately for the two colours: gray in
    // front and RGB behind in the same record.
    EXPECT_EQ(hatch.foregroundSpace, 1);
    EXPECT_EQ(hatch.backgroundSpace, 0);
    // Only the first gray byte is taken over; the 1 and 2 that follow it in the source are
    // replaced by zeros.
    EXPECT_EQ(std::vector<uint8_t>(hatch.foreground, hatch.foreground + 3), (std::vector<uint8_t>{0x80, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(hatch.background, hatch.background + 3), (std::vector<uint8_t>{0x30, 0x20, 0x10}))
        << "blue first, as the page holds it";
    // Transparency 2 becomes 1, one less than the code passed.
    EXPECT_EQ(hatch.transparency, 1);
    // Polarity is turned over: the 1 passed arrives as 0, and the 0 passed to the mask pattern
    // below arrives as 1.
    EXPECT_EQ(hatch.polarity, 0);
    // Hatches are numbered from 1 in the export and from 0 in the record, so 7 becomes 6.
    EXPECT_EQ(hatch.hatchIndex, 6);

    ASSERT_EQ(ZB_SetMaskPattern(handle, kStart, 2, 4, 4, 0, kRgb, kRgb, 1, 9, 3, kBits), 0);
    IMG_MaskPatternRecord mask;
    std::memcpy(&mask, last().bytes.data(), sizeof mask);
    // The size is worked out from the dimensions, with each row filled up to whole bytes: 9 pixels
    // at 1 bit need 2 bytes, and 3 rows make 6.
    EXPECT_EQ(mask.dataSize, 6u);  // 3 rows of 2 bytes
    EXPECT_EQ(mask.polarity, 1);
    EXPECT_EQ(mask.transparency, 0);

    // A 2 x 2 pattern in gray at 8 bits takes 4 bytes, the size passed here.
    ASSERT_EQ(ZB_SetRasterPattern(handle, kStart, 2, 3, 8, 2, 2, 2, 4, kBits), 0);
    IMG_RasterPatternRecord raster;
    std::memcpy(&raster, last().bytes.data(), sizeof raster);
    EXPECT_EQ(raster.colorSpace, 1);
    // Order 2 becomes 0, while order 1, used by the image below, stays 1.
    EXPECT_EQ(raster.order, 0);
    EXPECT_EQ(raster.depth, 8);
    EXPECT_EQ(raster.size, 4u);

    ASSERT_EQ(image(handle, 3, 12), 0);
    IMG_ImageRecord img;
    std::memcpy(&img, last().bytes.data(), sizeof img);
    // No argument gives the row length; it is the data size divided by the height, 12 / 3 = 4.
    // This is why a size that does not divide evenly has to be refused.
    EXPECT_EQ(img.bytesPerRow, 4);
    EXPECT_EQ(img.colorSpace, 0);
    EXPECT_EQ(img.order, 1);
    EXPECT_EQ(img.polarity, 0);  // no mask
    EXPECT_EQ(img.maskSize, 0u);
    EXPECT_EQ(img.keepThin, 1);
    EXPECT_EQ(img.resolutionRatioX, 1.0f);

    // Two arguments carry bits above the low byte, 0x105 and 0x102. Only the low byte counts, so
    // they arrive as 5 and 2, and the length check sees 5 instead of 261.
    ASSERT_EQ(ZB_SetLogFont(handle, -20, 0, 0, 0, 700, 1, 0, 0, 128, 0, 0, 0, 0, 0x105, kFace, 0x102, 1, &gCharSet), 0);
    IMG_FontRecord font;
    std::memcpy(&font, last().bytes.data(), sizeof font);
    EXPECT_EQ(font.lfFaceNameSize, 5);
    // Building the string reads up to the first zero, so this also checks that the name is
    // terminated after its 5 letters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(font.lfFaceName)), "Serif");
    EXPECT_EQ(font.wide, 2u);
    EXPECT_EQ(font.weight, 700);
    EXPECT_EQ(font.charSet, 128);
    EXPECT_EQ(gCharSet, 0x55);  // what the chain selected

    // The encoding is passed as 0x105 and cut to its low byte, 5, while the alignment of 9 is
    // taken over as it is.
    ASSERT_EQ(ZB_DrawCodeFont(handle, 1, 2, 2, 2, kPitch, 2, kCodes, 0x105, 9, 2, 3, kGray, 0, 0, 0, 0, 0), 0);
    IMG_TextString text;
    std::memcpy(&text, last().bytes.data(), sizeof text);
    EXPECT_EQ(text.spacingMode, 2);
    EXPECT_EQ(text.codeSize, 2);
    EXPECT_EQ(text.encoding, 5u);
    EXPECT_EQ(text.alignment, 9u);
    EXPECT_EQ(text.backgroundMode, 2u);
    // Gray is spread over all three bytes here, unlike the hatch record, which keeps it in the
    // first byte and zeroes the others.
    EXPECT_EQ(std::vector<uint8_t>(text.backgroundColour, text.backgroundColour + 3),
              (std::vector<uint8_t>{0x80, 0x80, 0x80}));
}

// Every drawing, attribute, clip and path call needs an open page.
const std::vector<std::pair<const char*, Fn>>& PageCalls() {
    // Built once, on the first call, and then handed out by reference for both phases. The
    // arguments are ones that pass the checks when a page is open, apart from the null data
    // pointer of DrawDataFont.
    static const std::vector<std::pair<const char*, Fn>> calls = {
        {"SetAxis", [](ZB_Handle* h) { return ZB_SetAxis(h, 1, 0, 0, 1, 0, 0); }},
        {"ShowPage", [](ZB_Handle* h) { return ZB_ShowPage(h); }},
        {"EndPage", [](ZB_Handle* h) { return ZB_EndPage(h, nullptr); }},
        {"SetLineWidth", [](ZB_Handle* h) { return ZB_SetLineWidth(h, 1); }},
        {"SetLineCap", [](ZB_Handle* h) { return ZB_SetLineCap(h, 1); }},
        {"SetDrawMode", [](ZB_Handle* h) { return ZB_SetDrawMode(h, 2); }},
        {"SetRopMode", [](ZB_Handle* h) { return ZB_SetRopMode(h, 1, 13); }},
        {"SetSolidColor", [](ZB_Handle* h) { return ZB_SetSolidColor(h, 2, 4, kRgb); }},
        {"InitClip", [](ZB_Handle* h) { return ZB_InitClip(h); }},
        {"InitPath", [](ZB_Handle* h) { return ZB_InitPath(h); }},
        {"MovePoint", [](ZB_Handle* h) { return ZB_MovePoint(h, 1, 1); }},
        {"DrawPath", [](ZB_Handle* h) { return ZB_DrawPath(h); }},
        {"DrawLine", [](ZB_Handle* h) { return ZB_DrawLine(h, 1, kLine); }},
        {"DrawRectangle", [](ZB_Handle* h) { return ZB_DrawRectangle(h, 0, 0, 5, 5, 1); }},
        {"DrawCircleArc", [](ZB_Handle* h) { return ZB_DrawCircleArc(h, 1, 1, 1, 0, 90); }},
        {"DrawImage", [](ZB_Handle* h) { return image(h, 3, 12); }},
        {"DrawDataFont", [](ZB_Handle* h) { return ZB_DrawDataFont(h, 1, 1, 1, nullptr); }},
        {"StartFontRegister", [](ZB_Handle* h) { return ZB_StartFontRegister(h); }},
    };
    return calls;
}

// Phase 0 runs on a handle that never had a page, phase 1 after a page was started and ended. The
// second shows that ending a page brings back the refusing state instead of leaving an old
// processor in use.
TEST_F(ExportChecks, DrawingBeforeTheFirstPageAndAfterItsEndIsRefused) {
    ASSERT_TRUE(Open());
    for (int phase = 0; phase < 2; ++phase) {
        if (phase == 1) {
            ASSERT_EQ(StartPage(extest::PageRecord(4961, 7016), extest::PageParams(4961, 7016)), 0);
            ASSERT_EQ(ZB_EndPage(handle, nullptr), 0);
        }
        // Clears what Open or the page's start and end wrote, so that the first call is judged by
        // its own message.
        TakeLog();
        for (const auto& [name, call] : PageCalls()) {
            SCOPED_TRACE(std::string(name) + (phase == 0 ? " before" : " after"));
            // The list includes ZB_EndPage and ZB_ShowPage, so ending a page twice or showing one
            // that has ended is refused too.
            EXPECT_EQ(call(handle), -1);
            // The page check comes before the argument checks: DrawDataFont gets a null pointer
            // here and still reports the missing processor, not the pointer. Exports that check
            // their arguments first would fail this test.
            EXPECT_NE(TakeLog().find("REQUIRE(job->processor != IMG_NULL) failed"), std::string::npos);
        }
    }
}

// Needs no fixture, because no handle is ever opened. The null check has to come before anything
// that goes through the handle, including the log, so only the result is compared. The other
// arguments are mostly plausible ones, which leaves the null handle as the reason for the refusal.
TEST(ExportCalls, NullHandleIsMinusOneEverywhere) {
    // These arrays are captured by reference in the list below, so they have to live until the
    // last call has been made. The constants at the top of the file need no capture.
    int16_t line[4] = {0, 0, 1, 1};
    float f[6] = {};
    int32_t p[2] = {};
    // Every entry has the same signature, so the exports can be called in one loop whatever
    // arguments they take. Those that need a record build a zeroed one inside the lambda, since
    // its address only has to hold during the call.
    const std::vector<Fn> all = {
        [](ZB_Handle* h) { return ZB_StartJob(h, 0, 0, 0); },
        [](ZB_Handle* h) { return ZB_EndJob(h, 0, 0, 0); },
        [](ZB_Handle* h) { ZB_PageRecord r{}; ZB_PageParams q{}; return ZB_StartPage(h, &r, nullptr, &q); },
        [](ZB_Handle* h) { return ZB_EndPage(h, nullptr); },
        [](ZB_Handle* h) { return ZB_ShowPage(h); },
        [](ZB_Handle* h) { return ZB_SetAxis(h, 1, 0, 0, 1, 0, 0); },
        [](ZB_Handle* h) { return ZB_SetColorParameter(h, nullptr); },
        [](ZB_Handle* h) { ZB_JobData d{}; return ZB_SendJobHeader(h, &d); },
        [](ZB_Handle* h) { ZB_JobData d{}; return ZB_SendJobTrailer(h, &d); },
        [](ZB_Handle* h) { return ZB_SetPatternResolution(h, 300); },
        [](ZB_Handle* h) { return ZB_SetRasterSmoothingMode(h, 0, 0); },
        [](ZB_Handle* h) { return ZB_SetLineWidth(h, 1); },
        [](ZB_Handle* h) { return ZB_SetLineCap(h, 1); },
        [](ZB_Handle* h) { return ZB_SetLineJoin(h, 1); },
        [](ZB_Handle* h) { return ZB_SetMiterLimit(h, 1); },
        [](ZB_Handle* h) { return ZB_SetLineType(h, 0, 0, 0, nullptr); },
        [](ZB_Handle* h) { return ZB_AdjustStroke(h, 0); },
        [](ZB_Handle* h) { return ZB_SetFillMode(h, 1); },
        [](ZB_Handle* h) { return ZB_SetDrawMode(h, 1); },
        [](ZB_Handle* h) { return ZB_SetRopMode(h, 1, 13); },
        [](ZB_Handle* h) { return ZB_SetGraphicsMode(h, 0, 0); },
        [](ZB_Handle* h) { return ZB_SetSolidColor(h, 1, 4, kRgb); },
        [&](ZB_Handle* h) { return ZB_SetHatchPattern(h, p, 1, 4, 4, 1, kRgb, kRgb, 1, 1); },
        [&](ZB_Handle* h) { return ZB_SetMaskPattern(h, p, 1, 4, 4, 1, kRgb, kRgb, 1, 8, 1, kBits); },
        [&](ZB_Handle* h) { return ZB_SetRasterPattern(h, p, 1, 4, 8, 1, 1, 1, 3, kBits); },
        [](ZB_Handle* h) { return ZB_InitClip(h); },
        [&](ZB_Handle* h) { return ZB_SetRectangleClip(h, 1, p, p); },
        [](ZB_Handle* h) { return ZB_ClipPath(h, 1); },
        [](ZB_Handle* h) { return ZB_InitPath(h); },
        [](ZB_Handle* h) { return ZB_MovePoint(h, 0, 0); },
        [&](ZB_Handle* h) { return ZB_AddLinePath(h, 1, f); },
        [&](ZB_Handle* h) { return ZB_AddBezierPath(h, 1, f); },
        [](ZB_Handle* h) { return ZB_AddRectanglePath(h, 1, 1); },
        [](ZB_Handle* h) { return ZB_AddRoundRectanglePath(h, 0, 0, 1, 1, 1, 1); },
        [](ZB_Handle* h) { return ZB_AddEllipseArcPath(h, 0, 0, 1, 1, 0, 90); },
        [](ZB_Handle* h) { return ZB_AddEllipseChordPath(h, 0, 0, 1, 1, 0, 90); },
        [](ZB_Handle* h) { return ZB_AddEllipsePiePath(h, 0, 0, 1, 1, 0, 90); },
        [](ZB_Handle* h) { return ZB_ClosePath(h); },
        [](ZB_Handle* h) { return ZB_DrawPath(h); },
        [&](ZB_Handle* h) { return ZB_DrawLine(h, 1, line); },
        [&](ZB_Handle* h) { return ZB_DrawScanline(h, 1, line, line); },
        [](ZB_Handle* h) { return ZB_DrawRectangle(h, 0, 0, 1, 1, 1); },
        [](ZB_Handle* h) { return ZB_DrawRoundRectangle(h, 0, 0, 1, 1, 1, 1); },
        [](ZB_Handle* h) { return ZB_DrawCircleArc(h, 0, 0, 1, 0, 90); },
        [](ZB_Handle* h) { return ZB_DrawCirclePie(h, 0, 0, 1, 0, 90); },
        [](ZB_Handle* h) { return ZB_DrawEllipseArc(h, 0, 0, 1, 1, 0, 90); },
        [](ZB_Handle* h) { return ZB_DrawEllipseChord(h, 0, 0, 1, 1, 0, 90); },
        [](ZB_Handle* h) { return ZB_DrawEllipsePie(h, 0, 0, 1, 1, 0, 90); },
        [&](ZB_Handle* h) { return ZB_DrawBezier(h, 1, 0, 0, f); },
        [](ZB_Handle* h) { return ZB_DrawImageMask(h, 0, 0, 1, 0, 0, 1, 0, 0, 8, 1, 1, 1, kBits); },
        [](ZB_Handle* h) { return image(h, 3, 12); },
        [&](ZB_Handle* h) { return ZB_DrawFont(h, p, kBits); },
        [](ZB_Handle* h) { return ZB_SetLogFont(h, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, kFace, 0, 0, nullptr); },
        [](ZB_Handle* h) { return ZB_DrawCodeFont(h, 0, 0, 1, 2, kPitch, 2, kCodes, 1, 0, 1, 4, kRgb, 0, 0, 0, 0, 0); },
        [](ZB_Handle* h) { return ZB_DrawDataFont(h, 0, 0, 1, nullptr); },
        [](ZB_Handle* h) { return ZB_StartFontRegister(h); },
        [](ZB_Handle* h) { return ZB_EndFontRegister(h); },
        [](ZB_Handle* h) { RND_FontRegisterRecord* r; int32_t n; return ZB_GetFontRegister(h, &r, &n); },
        [](ZB_Handle* h) { return ZB_Finalize(h); },
        [](ZB_Handle* h) { return ZB_ErrorFinalize(h); },
    };
    // Guards the list against an entry being dropped. An export added with a handle needs both a
    // new entry and a higher number here; the count alone cannot tell that one is absent.
    EXPECT_EQ(all.size(), 60u);  // every export with a handle
    // A failure prints the entry's position, counted from 0, because the list holds no names: 2,
    // for example, is ZB_StartPage.
    for (size_t k = 0; k < all.size(); ++k) EXPECT_EQ(all[k](nullptr), -1) << k;
}

}  // namespace
