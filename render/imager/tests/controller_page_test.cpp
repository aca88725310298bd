// The job controller's page side through the exports: page geometry (turns,
// rounding, clamping, margins) as it reaches the page manager, the device
// matrix of ZB_SetAxis, the white margin strips of ZB_ShowPage, page state,
// per-page output files and the imager job's settings.
#include <filesystem>

#include "exports_fixture.h"
#include "render/imager/IMG_Records.h"

namespace {

using extest::Call;
using extest::PageParams;
using extest::PageRecord;

class ControllerPage : public extest::Exports {};

// Each row goes through a full open, start, end and close, so it works on its own handle. A turn
// adds one to the orientation, with 4 wrapping back to 1, and a page that ends up at 2 or 4 has
// its width and height swapped. Rounding acts on the device width only: 4961 becomes 4968, the
// next multiple of 8, but stays 4961 as the height of the turned page.
TEST_F(ControllerPage, GeometryFollowsTurnsRoundingAndClamping) {
    struct Case {
        const char* name;
        uint16_t width, height, orientation, rotate, colourPage;
        uint32_t colourBits;
        uint16_t wantWidth, wantHeight, wantOrientation;
        float wantWidthCut;  // how much widthExact (device frame) lost to clamping
    } cases[] = {
        {"A4 8 bit", 4961, 7016, 1, 0, 2, 8, 4968, 7016, 1, 0},
        {"A4 turned", 4961, 7016, 1, 1, 2, 8, 7016, 4961, 2, 0},
        {"turn from 4", 4961, 7016, 4, 1, 2, 8, 4968, 7016, 1, 0},
        {"too wide", 7300, 7016, 1, 0, 2, 8, 7200, 7016, 1, 104},
        // A 1-bit KORA page needs the screen filter in its chain; its width
        // rounding is checked on its own below.
        {"8 bit", 4930, 7016, 1, 0, 2, 8, 4936, 7016, 1, 0},
        {"too tall", 4960, 30000, 1, 0, 2, 8, 4960, 21260, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bit depth is part of the set-up blocks, so it has to be in place before Open.
        blocks.sink.colourSet.bits = c.colourBits;
        ASSERT_TRUE(Open());
        ZB_PageRecord record = PageRecord(c.width, c.height, c.orientation, c.colourPage);
        ZB_PageParams params = PageParams(c.width, c.height, c.rotate);
        ASSERT_EQ(ZB_StartPage(handle, &record, nullptr, &params), 0);
        EXPECT_EQ(record.colourPage, 2);
        EXPECT_EQ(controller->orientation, c.wantOrientation);
        EXPECT_EQ(controller->pageWidth, c.wantWidth);
        EXPECT_EQ(controller->pageHeight, c.wantHeight);
        // The controller's fields alone would not show what it passes on, so the recorded call is
        // compared with the same numbers.
        const PM_RecordedCall* start = Recorded("StartPage");
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(start->i[0], c.wantWidth);  // what the page manager is given
        EXPECT_EQ(start->i[1], c.wantHeight);
        // The cut is measured from the rounded width: 7300 rounds up to 7304, clamping to 7200
        // loses 104, and the exact width becomes 7300 - 104 = 7196 rather than 7200.
        const bool turned = c.wantOrientation == 2 || c.wantOrientation == 4;
        // Extents stay in the caller's frame.
        const float deviceWidthExact = (turned ? c.height : c.width) - c.wantWidthCut;
        // An unturned height is only limited, so 30000 gives 21260 with no rounding before it.
        const float deviceHeightExact = turned ? c.width : std::min<float>(c.height, 21260);
        // For the turned A4 page the device frame is 7016 x 4961, yet extentX is 4961 and extentY
        // 7016, as the caller gave them.
        EXPECT_FLOAT_EQ(controller->extentX, turned ? deviceHeightExact : deviceWidthExact);
        EXPECT_FLOAT_EQ(controller->extentY, turned ? deviceWidthExact : deviceHeightExact);
        // Margins follow the device frame, unlike the extents above: on a turned page the caller's
        // top margin becomes the left one.
        EXPECT_FLOAT_EQ(controller->marginLeft, turned ? params.topMargin : params.leftMargin);
        EXPECT_FLOAT_EQ(controller->marginTop, turned ? params.leftMargin : params.topMargin);
        // The right margin is the first position after the printable area, hence the added 1.
        EXPECT_FLOAT_EQ(controller->marginRight,
                        turned ? params.topMargin + params.printableHeight + 1 : params.leftMargin + params.printableWidth + 1);
        EXPECT_EQ(ZB_EndPage(handle, nullptr), 0);
        // Closes this row's handle so that the next row can open a new one. Googletest runs
        // TearDown again after the body, so the fixture's version must bear being called more than
        // once.
        TearDown();
        // Drops the recorded calls; otherwise the next lookup of StartPage could find this row's
        // call.
        recorder->count = 0;
    }
}

// The step depends on the bit depth and on the last argument. With 1 bit, 4930 goes up to 4992 (78
// x 64) for 9 and to 4960 (155 x 32) for 10; with 8 bits it goes to 4936 (617 x 8). A width
// already on a step, such as 4960, stays as it is.
TEST(ControllerRules, WidthRoundingAndBackSideTurns) {
    EXPECT_EQ(DCM_RoundWidth(4930, 1, 9), 4992u);
    EXPECT_EQ(DCM_RoundWidth(4930, 1, 10), 4960u);
    EXPECT_EQ(DCM_RoundWidth(4930, 8, 10), 4936u);
    EXPECT_EQ(DCM_RoundWidth(4960, 8, 9), 4960u);
    EXPECT_EQ(DCM_RoundWidth(65535, 1, 9), 65536u);  // no 16-bit wrap before clamping
}

TEST(ControllerRules, DeviceMatrixPerOrientation) {
    const IMG_Matrix identity = {1, 0, 0, 1, 0, 0};
    struct Case {
        uint16_t orientation;
        IMG_Matrix want;
    } cases[] = {
        {1, {1, 0, 0, 1, 0, 0}},
        {2, {0, 1, -1, 0, 7015, 0}},
        {3, {-1, 0, 0, -1, 4959, 7015}},
        {4, {0, -1, 1, 0, 0, 4959}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        // The size passed is that of the unturned page, and the offsets are its last pixel, 4959
        // or 7015. For orientation 2 a point (x, y) goes to (7015 - y, x), so (0, 7015) lands on
        // (0, 0) and no pixel gets a negative position.
        IMG_Matrix m = DCM_OrientMatrix(identity, c.orientation, 4960, 7016);
        EXPECT_EQ(m.a, c.want.a);
        EXPECT_EQ(m.b, c.want.b);
        EXPECT_EQ(m.c, c.want.c);
        EXPECT_EQ(m.d, c.want.d);
        EXPECT_EQ(m.tx, c.want.tx);
        EXPECT_EQ(m.ty, c.want.ty);
        // The corner (0, 0) lands inside the page.
        EXPECT_GE(m.tx, 0);
        EXPECT_GE(m.ty, 0);
    }
}

TEST_F(ControllerPage, SetAxisGivesTheImagerTheDeviceMatrix) {
    ASSERT_TRUE(Open());
    ASSERT_EQ(StartPage(PageRecord(4960, 7016, 3), PageParams(4960, 7016)), 0);
    ASSERT_EQ(ZB_SetAxis(handle, 1, 0, 0, 1, 0, 0), 0);
    // A single entry means that starting the page put nothing of its own into the list; the matrix
    // is sent by ZB_SetAxis.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].slot, 55);
    EXPECT_EQ(calls[0].v, (std::vector<double>{-1, 0, 0, -1, 4959, 7015}));
}

TEST_F(ControllerPage, SetAxisScalesInputToOutputResolution) {
    // The input resolution is halved against the output before Open, which gives a scale of 2.
    blocks.init.inputResolutionX = blocks.init.inputResolutionY = 300;
    ASSERT_TRUE(Open());
    ASSERT_EQ(StartPage(PageRecord(4960, 7016), PageParams(4960, 7016)), 0);
    ASSERT_EQ(ZB_SetAxis(handle, 1, 0.5f, 0.25f, 1, 10, 20), 0);
    ASSERT_EQ(calls.size(), 1u);
    // The scale applies to the offsets as well as to the four factors: 0.5 becomes 1, 0.25 becomes
    // 0.5, and (10, 20) becomes (20, 40).
    EXPECT_EQ(calls[0].v, (std::vector<double>{2, 1, 0.5, 2, 20, 40}));
}

TEST_F(ControllerPage, ShowPageResetsTheStateAndPaintsTheMarginsWhite) {
    ASSERT_TRUE(Open());
    ASSERT_EQ(StartPage(PageRecord(4960, 7016), PageParams(4960, 7016)), 0);
    ASSERT_EQ(ZB_ShowPage(handle), 0);
    std::vector<int> slots;
    std::vector<std::vector<double>> strips;
    for (const Call& c : calls) {
        slots.push_back(c.slot);
        if (c.slot == 7) strips.push_back(c.v);
    }
    // The order matters: matrix, draw mode, raster operation and colour are set before the four
    // rectangles of slot 7, since a matrix or colour left by the caller would otherwise move or
    // tint the strips. Slot 2 comes last, after the page content is complete.
    EXPECT_EQ(slots, (std::vector<int>{55, 45, 46, 41, 32, 7, 7, 7, 7, 2}));
    EXPECT_EQ(calls[0].v, (std::vector<double>{1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(calls[1].v, (std::vector<double>{0}));         // fill
    EXPECT_EQ(calls[2].v, (std::vector<double>{0, 13}));     // ROP2 copy
    EXPECT_EQ(calls[3].v, (std::vector<double>{0, 0, 255, 255, 255}));
    // Margins 100 / 120 on a 4960 x 7016 page: printable 100..4861, 120..6897.
    const std::vector<std::vector<double>> want = {
        {0, 0, 4960.5, 120, 0},
        {0, 0, 100, 7016.5, 0},
        {4861, 0, 4960.5, 7016.5, 0},
        {0, 6897, 4960.5, 7016.5, 0},
    };
    // Strips come in the order top, left, right, bottom and overlap at the corners, which is
    // harmless with one colour. The right one starts at 100 + 4760 + 1 = 4861, and the outer edges
    // reach half a pixel past the page size.
    EXPECT_EQ(strips, want);
    EXPECT_NE(Recorded("RenderPage"), nullptr);
    EXPECT_EQ(controller->location.second, controller->location.output);  // colour pages carry a tag plane
    // ZB_ShowPage leaves the page open, so it still has to be ended.
    EXPECT_EQ(ZB_EndPage(handle, nullptr), 0);
}

TEST_F(ControllerPage, AFullyPrintablePagePaintsNoStrip) {
    ASSERT_TRUE(Open());
    ZB_PageParams params = PageParams(4960, 7016);
    // With no margins the right edge is 0 + 4960 + 1 = 4961, already past the strips' outer edge
    // of 4960.5, so no area is left to paint.
    params.leftMargin = params.topMargin = 0;
    params.printableWidth = 4960;
    params.printableHeight = 7016;
    ASSERT_EQ(StartPage(PageRecord(4960, 7016), params), 0);
    ASSERT_EQ(ZB_ShowPage(handle), 0);
    for (const Call& c : calls) EXPECT_NE(c.slot, 7);
}

TEST_F(ControllerPage, PageStateAndOrientationErrors) {
    ASSERT_TRUE(Open());
    EXPECT_EQ(ZB_EndPage(handle, nullptr), -1);
    EXPECT_EQ(ZB_ShowPage(handle), -1);
    ZB_PageRecord bad = PageRecord(4960, 7016, 5);
    ZB_PageParams params = PageParams(4960, 7016);
    EXPECT_EQ(ZB_StartPage(handle, &bad, nullptr, &params), -1);
    // A start refused for its orientation is not counted as a page.
    EXPECT_EQ(controller->pageCount, 0u);

    ASSERT_EQ(StartPage(PageRecord(4960, 7016), params), 0);
    EXPECT_EQ(StartPage(PageRecord(4960, 7016), params), -1);  // a page is open
    EXPECT_EQ(ZB_EndPage(handle, nullptr), 0);
    EXPECT_EQ(StartPage(PageRecord(4960, 7016), params), 0);
    EXPECT_EQ(ZB_EndPage(handle, nullptr), 0);
    // Only the two successful starts count, and controller and job keep the same number.
    EXPECT_EQ(controller->pageCount, 2u);
    EXPECT_EQ(job->pageCount, 2u);
}

TEST_F(ControllerPage, ImagerSettingsOfTheJob) {
    ASSERT_TRUE(Open());
    ZB_StartJob(handle, 2, 0, 0);  // result depends on the renderer of this build
    EXPECT_EQ(job->patternMode, 2u);
    EXPECT_EQ(ZB_StartJob(handle, 3, 0, 0), -1);
    // A refused mode must leave the earlier one in force.
    EXPECT_EQ(job->patternMode, 2u);

    // Only the low 16 bits are kept: 65836 is stored as 300.
    EXPECT_EQ(ZB_SetPatternResolution(handle, 0x10000 + 300), 0);
    EXPECT_EQ(job->patternResolution, 300);
    EXPECT_EQ(ZB_SetRasterSmoothingMode(handle, 3, 0), -1);
    ASSERT_EQ(ZB_SetRasterSmoothingMode(handle, 2, 0x35), 0);
    ASSERT_EQ(StartPage(PageRecord(4960, 7016), PageParams(4960, 7016)), 0);
    EXPECT_EQ(ZB_SetRasterSmoothingMode(handle, 1, 0), -1);  // not inside a page
    static const uint8_t pixels[12] = {};
    // The smoothing settings are observed through an image record, so a small image of 3 rows of 4
    // bytes is drawn to obtain one.
    ASSERT_EQ(ZB_DrawImage(handle, 0, 0, 1, 0, 0, 1, 0, 0, 4, 3, 0, 0, 0, 1, 4, 8, 0, 0, nullptr, 1, 8, 1, 12,
                           nullptr, pixels, nullptr),
              0);
    IMG_ImageRecord record;
    std::memcpy(&record, calls.back().bytes.data(), sizeof record);
    // These are still the values of the accepted call, mode 2 with 0x35. The second argument is
    // split into its nibbles, and the upper one stays in place: 5 and 0x30, not 5 and 3.
    EXPECT_EQ(record.smoothFlagA, 0);
    EXPECT_EQ(record.qualityLow, 5);
    EXPECT_EQ(record.smoothFlagB, 1);
    EXPECT_EQ(record.qualityHigh, 0x30);
}

TEST_F(ControllerPage, ColourParameterUpdatesTheObjectAndReachesThePage) {
    ASSERT_TRUE(Open());
    auto block = std::make_unique<ZB_ColorBlock>();
    std::memset(block.get(), 0, sizeof *block);
    block->classFlags[0] = 3;
    block->tableSelect[0] = 0x0505;
    EXPECT_EQ(ZB_SetColorParameter(handle, block.get()), -1);  // no page: object updated all the same
    const auto* object = reinterpret_cast<const ZB_ColorBlock*>(controller->colourObject);
    EXPECT_EQ(object->tableSelect[0], 0x0505u);
    EXPECT_EQ(object->classFlags[0], 1u);  // bit 1 cleared
    EXPECT_EQ(object->prepared, 1);
    EXPECT_EQ(object->outputClass, 3);  // colour page classes 3, 4, 1, 1
    // The caller's block is all zero here, so this pointer shows that the update keeps the
    // object's own fields instead of copying the block over them.
    EXPECT_EQ(object->kept[4], controller);

    ASSERT_EQ(StartPage(PageRecord(4960, 7016), PageParams(4960, 7016)), 0);
    ASSERT_EQ(ZB_SetColorParameter(handle, block.get()), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].slot, 4);
    // The recorded bytes hold a pointer, not a block: the chain receives the controller's own
    // object, never the caller's.
    CST_ColorObject* given = nullptr;
    std::memcpy(&given, calls[0].bytes.data(), sizeof given);
    EXPECT_EQ(given, controller->colourObject);
}

// Per-page output: every page opens the file its descriptor names.
class PerPageOutput : public extest::Exports {
protected:
    ZB_OutputDescriptor Descriptor(const std::string& path) {
        ZB_OutputDescriptor d{};
        d.size = sizeof d;
        lctest::SetText(d.filePath, sizeof d.filePath, path);
        return d;
    }
};

TEST_F(PerPageOutput, EachPageHasItsOwnFileAndASecondStartLeaksNothing) {
    lctest::SetText(blocks.output.libraryPath, sizeof blocks.output.libraryPath, "");
    ASSERT_TRUE(Open());
    EXPECT_EQ(controller->perPageOutput, 1u);
    const std::string dir = lctest::ScratchDir();
    // Counted after Open, so that descriptors taken by opening the handle do not disturb the
    // comparisons below.
    const int before = lctest::OpenDescriptors();
    ZB_OutputDescriptor first = Descriptor(dir + "page1.prn");
    ZB_OutputDescriptor second = Descriptor(dir + "page2.prn");
    ZB_PageParams params = PageParams(4960, 7016);
    ASSERT_EQ(StartPage(PageRecord(4960, 7016), params, &first), 0);
    EXPECT_EQ(lctest::OpenDescriptors(), before + 1);
    const int64_t open = controller->location.output;
    EXPECT_NE(open, -1);

    // A second start while the page is open keeps the first file and opens nothing.
    EXPECT_EQ(StartPage(PageRecord(4960, 7016), params, &second), -1);
    EXPECT_EQ(lctest::OpenDescriptors(), before + 1);
    EXPECT_EQ(controller->location.output, open);
    // The open page is checked before the file is created, so the refused start does not even
    // leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(dir + "page2.prn"));

    EXPECT_EQ(ZB_EndPage(handle, nullptr), 0);
    EXPECT_EQ(lctest::OpenDescriptors(), before);
    // Ending the page closes the file and resets the location to -1, which lets the next start
    // open another one.
    EXPECT_EQ(controller->location.output, -1);
    ASSERT_EQ(StartPage(PageRecord(4960, 7016), params, &second), 0);
    EXPECT_TRUE(std::filesystem::exists(dir + "page2.prn"));
    EXPECT_EQ(ZB_EndPage(handle, nullptr), 0);
    EXPECT_EQ(lctest::OpenDescriptors(), before);
}

TEST_F(PerPageOutput, ADescriptorWithoutAFileThatOpensStartsNoPage) {
    lctest::SetText(blocks.output.libraryPath, sizeof blocks.output.libraryPath, "");
    ASSERT_TRUE(Open());
    const int before = lctest::OpenDescriptors();
    ZB_PageParams params = PageParams(4960, 7016);
    ZB_OutputDescriptor missing = Descriptor(scratch + "no/such/folder/page.prn");
    ZB_OutputDescriptor empty = Descriptor("");
    // The file path of this descriptor could be opened; it is the library name that makes the
    // start fail, and the library must not be loaded either.
    ZB_OutputDescriptor library = Descriptor(scratch + "page.prn");
    lctest::SetText(library.libraryPath, sizeof library.libraryPath, "spoolout.dll");
    for (const ZB_OutputDescriptor* d : {&missing, &empty, &library}) {
        EXPECT_EQ(StartPage(PageRecord(4960, 7016), params, d), -1);
        // A null processor is the sign that no page is open, and the drawing call that follows is
        // refused because of it.
        EXPECT_EQ(job->processor, nullptr);
        EXPECT_EQ(ZB_DrawRectangle(handle, 0, 0, 1, 1, 1), -1);
    }
    EXPECT_EQ(StartPage(PageRecord(4960, 7016), params, nullptr), -1);
    EXPECT_FALSE(lctest::Loaded(u"spoolout.dll"));
    EXPECT_EQ(lctest::OpenDescriptors(), before);
}

}  // namespace
