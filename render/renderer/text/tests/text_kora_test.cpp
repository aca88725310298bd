// Text to KORA bytes: a line of Liberation Sans 12 pt at 600 dpi printed by
// both routes through a real handle with the KORA page stream and the SQ21
// codec, the page read back with the test-side KORA and SQ21 readers, and
// the glyph boxes of the decoded page compared with FreeType's own rendering.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/tavo_sim_font.h"
#include "platform/tavo_sim_info.h"
#include "render/edgesink/ES_Interface.h"
#include "render/edgesink/codec/tests/SQ21Reader.h"
#include "render/edgesink/formatter/tests/KoraReader.h"
#include "render/imager/ZB_Exports.h"
#include "render/imager/ZB_Lifecycle.h"
#include "render/imager/ZB_Records.h"
#include "render/imager/tests/lifecycle_blocks.h"

namespace {

// Seven glyph windows of 180 columns start at x = 40, so the last one ends at column 1299 and fits
// the page.
constexpr uint16_t kWidth = 1500, kHeight = 400;

// An empty pixels vector means that the print or the decoding failed. Compare checks for that
// first, since Ink indexes the vector without a bounds check.
struct Decoded {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // 4 work bytes a pixel: tag, then colour
    bool Ink(int x, int y) const {
        const size_t at = (static_cast<size_t>(y) * width + x) * 4;
        // Only the three colour bytes are compared, so a differing tag alone does not count as
        // ink. Pixel (0, 0) must stay clear of glyphs, or paper and ink would swap.
        return std::memcmp(&pixels[at + 1], &pixels[1], 3) != 0;  // pixel (0, 0) is paper
    }
};

// Prints "Hamburg" spread out at 180 pixels a glyph, baseline 250; the page decoded.
Decoded PrintLine(const std::string& scratch) {
    Decoded out;
    lctest::Blocks blocks{scratch};
    blocks.init.maxPageWidth = 1600;
    blocks.init.maxPageHeight = 600;
    const std::string path = scratch + "text.kora";
    std::memset(blocks.output.libraryPath, 0, sizeof blocks.output.libraryPath);  // straight to the file
    std::memset(blocks.output.filePath, 0, sizeof blocks.output.filePath);
    // Copying one byte less than the field holds leaves its last byte zero from the memset, so the
    // path is terminated even if it gets cut.
    std::strncpy(blocks.output.filePath, path.c_str(), sizeof blocks.output.filePath - 1);
    const uint32_t classes[4] = {3, 4, 1, 1};
    std::memcpy(blocks.sink.colourClasses, classes, sizeof classes);
    blocks.sink.colourSet = {8, 0x1000008, {3, 3, 0, 1}};
    blocks.sink.formatterType = ES_EDGESINK_KORA;
    blocks.sink.encoderType = ES_ENCODER_SQ21;
    blocks.sink.encoderParam = 64;
    blocks.sink.colourSelect = 0;
    // The driver's colour block at its defaults: no matching, standard screens.
    ZB_ColorBlock* colour = blocks.colour.get();
    // The block is cleared before the settings below are stored; clearing it later would wipe
    // them.
    std::memset(colour, 0, sizeof *colour);
    for (uint32_t& flags : colour->classFlags) flags = 0x400 | 0x800;
    colour->prepared = 1;
    colour->outputClass = 3;
    colour->tableSelect[0] = colour->tableSelect[1] = 0x1717;
    colour->tableSelect[2] = 0x1818;
    ZB_Handle* h = ZB_Initialize(&blocks.init, &blocks.output, &blocks.sink, blocks.colour.get(), blocks.reserved,
                                 &blocks.resource);
    EXPECT_NE(h, nullptr);
    // EXPECT_NE records the failure but lets the function run on, and gtest's ASSERT macros need a
    // void function, so the null handle is handled by an explicit return.
    if (h == nullptr) return out;
    EXPECT_EQ(ZB_StartJob(h, 0, 0, 0), 0);
    ZB_PageRecord record{};
    record.size = sizeof record;
    record.colourPage = 2;
    record.width = record.widthExact = kWidth;
    record.height = record.heightExact = kHeight;
    record.orientation = 1;
    ZB_PageParams params{};
    params.size = sizeof params;
    params.paperCode = 4;
    params.printableWidth = kWidth;
    params.printableHeight = kHeight;
    EXPECT_EQ(ZB_StartPage(h, &record, nullptr, &params), 0);
    const uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
    EXPECT_EQ(ZB_SetSolidColor(h, 3, 4, black), 0);
    uint8_t charSet = 0;
    // The height of 100 is 12 pt at 600 dpi: 12 * 600 / 72 = 100. Compare must use the same size.
    EXPECT_EQ(ZB_SetLogFont(h, -100, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, 5,
                            reinterpret_cast<const uint8_t*>("Arial"), 1, 0, &charSet), 0);
    const std::string text = "Hamburg";
    // One fixed advance per character keeps the glyph positions independent of the font's own
    // widths: the pens stand at 100, 280, 460 and so on, as Compare computes them.
    const std::vector<float> pitch(text.size(), 180);
    EXPECT_EQ(ZB_DrawCodeFont(h, 100, 250, 2, static_cast<uint16_t>(text.size()), pitch.data(),
                              static_cast<uint16_t>(text.size()), reinterpret_cast<const uint8_t*>(text.data()), 1,
                              22, 1, 4, white, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(ZB_ShowPage(h), 0);
    EXPECT_EQ(ZB_EndPage(h, nullptr), 0);
    EXPECT_EQ(ZB_EndJob(h, 0, 0, 0), 0);
    EXPECT_EQ(ZB_Finalize(h), 0);
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const kora_test::Job job = kora_test::Read(bytes);
    EXPECT_TRUE(job.ok) << job.error;
    // This guards pages[0] and rasters[0] below, because the EXPECT above does not stop the
    // function.
    if (!job.ok || job.pages.size() != 1 || job.pages[0].rasters.empty()) {
        ADD_FAILURE() << "no page";
        return out;
    }
    const kora_test::Page& page = job.pages[0];
    out.width = static_cast<int32_t>(page.Value(0x9A, 0));
    out.height = static_cast<int32_t>(page.Value(0x9A, 1));
    const sq21_test::Plane plane = sq21_test::ReadPlane(page.rasters[0].data, out.width, out.height, 55, 1);
    EXPECT_TRUE(plane.ok) << plane.error;
    if (plane.ok) out.pixels = plane.pixels;
    return out;
}

// Finds the ink box of each glyph on the page and checks its four edges against FreeType's
// monochrome bitmap, with one pixel of tolerance. The text, the start at 100, the baseline at 250
// and the pitch of 180 repeat the values in PrintLine and must change together with them.
void Compare(const Decoded& page) {
    ASSERT_FALSE(page.pixels.empty());
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    char path[512];
    ASSERT_TRUE(tavo_sim_FontFile("Arial", 400, 0, path, sizeof path));
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, path, 0, &face), 0);
    // Sizes are in 1/64 point, and at 72 dpi a point is one pixel, so the em is 100 pixels.
    FT_Set_Char_Size(face, 100 * 64, 100 * 64, 72, 72);
    const std::string text = "Hamburg";
    for (size_t i = 0; i < text.size(); ++i) {
        SCOPED_TRACE(text.substr(i, 1));
        ASSERT_EQ(FT_Load_Char(face, static_cast<FT_ULong>(text[i]), FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO), 0);
        ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO), 0);
        const int pen = 100 + static_cast<int>(i) * 180;
        // bitmap_top counts upwards from the baseline while page rows count downwards: a
        // bitmap_top of 72 puts the first row at 250 - 72 = 178.
        const int left = pen + face->glyph->bitmap_left, top = 250 - face->glyph->bitmap_top;
        // The box starts out inverted. If no ink is found, x1 stays -1 and the assertion after the
        // loops stops the comparison.
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
        for (int y = 0; y < page.height; ++y)
            for (int x = std::max(0, pen - 60); x < std::min(page.width, pen + 120); ++x)
                if (page.Ink(x, y)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        ASSERT_GE(x1, 0);
        EXPECT_NEAR(x0, left, 1);
        EXPECT_NEAR(y0, top, 1);
        // x1 is the last inked column, hence the - 1: a bitmap 56 wide starting at 108 ends at
        // 163.
        EXPECT_NEAR(x1, left + static_cast<int>(face->glyph->bitmap.width) - 1, 1);
        EXPECT_NEAR(y1, top + static_cast<int>(face->glyph->bitmap.rows) - 1, 1);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

// The simulated platform info is reset on both sides of a test, so a version set by one test does
// not reach the next.
class TextKora : public ::testing::Test {
protected:
    void SetUp() override { tavo_sim_ResetInfo(); }
    void TearDown() override { tavo_sim_ResetInfo(); }
    std::string scratch = lctest::ScratchDir();
};

TEST_F(TextKora, OutlineRouteGlyphsInTheDecodedPageMatchFreeType) {
    // This call is the one difference between the two tests. It comes before PrintLine because the
    // handle is created and used in there.
    tavo_sim_SetVersion(5, 1, 2600, 2, nullptr);
    Compare(PrintLine(scratch));
}

TEST_F(TextKora, CellRouteGlyphsInTheDecodedPageMatchFreeType) {
    Compare(PrintLine(scratch));
}

}  // namespace
