// Text through the whole library: ZB_* text calls on a real handle, the
// lines the renderer hands to edge sink 1 caught by a recording sink, and
// the glyph boxes compared with FreeType's own rendering of the same glyphs.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/tavo_sim_font.h"
#include "platform/tavo_sim_info.h"
#include "render/edgesink/ES_Distributor.h"
#include "render/edgesink/ES_EdgeSinkMgr.h"
#include "render/imager/DCM_Controller.h"
#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_PageManagerInterface.h"
#include "render/imager/ZB_Exports.h"
#include "render/imager/ZB_Lifecycle.h"
#include "render/imager/tests/lifecycle_blocks.h"
#include "render/renderer/RND_Font.h"
#include "render/renderer/tests/rnd_fixture.h"

namespace {

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    void Add(int x, int y) { x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y); }
    bool Empty() const { return x1 < 0; }
};

class TextPipeline : public ::testing::Test {
public:
    void SetUp() override { tavo_sim_ResetInfo(); }
    void Open(uint16_t width, uint16_t height) {
        blocks.init.maxPageWidth = 1600;
        blocks.init.maxPageHeight = 600;
        blocks.sink.formatterType = 0;
        blocks.sink.encoderType = 1;
        blocks.sink.encoderParam = 0;
        const uint32_t classes[4] = {2, 4, 2, 1};
        std::memcpy(blocks.sink.colourClasses, classes, sizeof classes);
        blocks.sink.colourSet = {8, 0, {2, 4, 2, 1}};
        handle = ZB_Initialize(&blocks.init, &blocks.output, &blocks.sink, blocks.colour.get(), blocks.reserved,
                               &blocks.resource);
        ASSERT_NE(handle, nullptr);
        distributor = ES_EdgeSinkMgr_GetDistributor(handle->controller->edgeSinkMgr);
        recorder.ops = rndtest::RecordingOps();
        recorder.pool = distributor->pool;
        original = distributor->sink1;
        distributor->sink1 = reinterpret_cast<ES_EdgeSink*>(&recorder);
        distributor->spec1.edgeSinkType = 0x7FFF;
        ASSERT_EQ(ZB_StartJob(handle, 0, 0, 0), 0);
        ZB_PageRecord record{};
        record.size = sizeof record;
        record.colourPage = 2;
        record.width = width;
        record.height = height;
        record.orientation = 1;
        record.widthExact = width;
        record.heightExact = height;
        ZB_PageParams params{};
        params.size = sizeof params;
        params.paperCode = 4;
        params.printableWidth = width;
        params.printableHeight = height;
        ASSERT_EQ(ZB_StartPage(handle, &record, nullptr, &params), 0);
        const uint8_t black[3] = {0, 0, 0};
        ASSERT_EQ(ZB_SetSolidColor(handle, 3, 4, black), 0);
    }
    RND_Font* Engine() { return handle->imgJob->context.textRenderer->engine; }
    int32_t SetFont(const char* face, int32_t height, int32_t weight = 400, int32_t escapement = 0,
                    uint8_t underline = 0) {
        uint8_t charSet = 0;
        return ZB_SetLogFont(handle, height, 0, escapement, escapement, weight, 0, underline, 0, 0, 0, 0, 0, 0,
                             static_cast<uint32_t>(std::strlen(face)), reinterpret_cast<const uint8_t*>(face), 1, 0,
                             &charSet);
    }
    int32_t Draw(float x, float y, const std::string& text, float pitch, uint16_t alignment = 22) {
        std::vector<float> spacing(text.size(), pitch);
        const uint8_t white[3] = {255, 255, 255};
        return ZB_DrawCodeFont(handle, x, y, 2, static_cast<uint16_t>(text.size()), spacing.data(),
                               static_cast<uint16_t>(text.size()), reinterpret_cast<const uint8_t*>(text.data()), 1,
                               alignment, 1, 4, white, 0, 0, 0, 0, 0);
    }
    void Show() {
        ASSERT_EQ(ZB_ShowPage(handle), 0);
        ASSERT_EQ(ZB_EndPage(handle, nullptr), 0);
    }
    void TearDown() override {
        if (handle != nullptr) {
            EXPECT_EQ(ZB_EndJob(handle, 0, 0, 0), 0);
            distributor->sink1 = original;
            EXPECT_EQ(ZB_Finalize(handle), 0);
        }
        tavo_sim_ResetInfo();
    }
    bool Ink(int x, int y) const {
        const rndtest::Line& l = recorder.lines[static_cast<size_t>(y)];
        return l.tag[static_cast<size_t>(x)] != 3;
    }
    Box InkBox(int x0, int x1) const {
        Box b;
        for (size_t y = 0; y < recorder.lines.size(); ++y)
            for (int x = x0; x < x1 && x < static_cast<int>(recorder.lines[y].tag.size()); ++x)
                if (Ink(x, static_cast<int>(y))) b.Add(x, static_cast<int>(y));
        return b;
    }

    std::string scratch = lctest::ScratchDir();
    lctest::Blocks blocks{scratch};
    ZB_Handle* handle = nullptr;
    ES_Distributor* distributor = nullptr;
    ES_EdgeSink* original = nullptr;
    rndtest::RecordingSink recorder;
};

// Kind-1 glyph data: one closed square.
std::vector<uint8_t> Square(float side) {
    const float pts[8] = {0, 0, side, 0, side, side, 0, side};
    const uint8_t codes[3] = {0x12, 0x22, 0x56};  // move, line x3, close, end
    std::vector<uint8_t> g(16 + sizeof pts + sizeof codes);
    g[0] = 1;
    const uint32_t size = static_cast<uint32_t>(g.size());
    std::memcpy(&g[4], &size, 4);
    const float pointSize = 10;
    std::memcpy(&g[8], &pointSize, 4);
    const uint16_t np = 4, nc = 6;
    std::memcpy(&g[12], &np, 2);
    std::memcpy(&g[14], &nc, 2);
    std::memcpy(&g[16], pts, sizeof pts);
    std::memcpy(&g[16 + sizeof pts], codes, sizeof codes);
    return g;
}

TEST_F(TextPipeline, DataFontSquaresAreDrawnFromTheCacheTheSecondTime) {
    Open(400, 200);
    auto square = Square(10);
    ASSERT_EQ(ZB_DrawDataFont(handle, 50, 50, 7, reinterpret_cast<const IMG_GlyphData*>(square.data())), 0);
    EXPECT_EQ(RND_Font_Rasterised(Engine()), 1);
    ASSERT_EQ(ZB_DrawDataFont(handle, 150, 50, 7, reinterpret_cast<const IMG_GlyphData*>(square.data())), 0);
    EXPECT_EQ(RND_Font_CacheHits(Engine()), 1);
    EXPECT_EQ(RND_Font_Rasterised(Engine()), 1);
    // A 1 x 8 bitmap glyph (its runs cannot be smaller) is drawn as it is.
    std::vector<uint8_t> bitmap(23, 0);
    bitmap[0] = 2;
    bitmap[4] = 23;
    bitmap[16] = 1;  // rows
    bitmap[18] = 8;  // columns
    bitmap[20] = 1;
    bitmap[22] = 0xF0;
    ASSERT_EQ(ZB_DrawDataFont(handle, 250, 80, 9, reinterpret_cast<const IMG_GlyphData*>(bitmap.data())), 0);
    Show();
    for (int x0 : {50, 150}) {
        Box b = InkBox(x0 - 5, x0 + 40);
        EXPECT_EQ(b.x0, x0);
        EXPECT_EQ(b.x1, x0 + 9);
        EXPECT_EQ(b.y0, 50);
        EXPECT_EQ(b.y1, 59);
    }
    Box b = InkBox(240, 300);
    EXPECT_EQ(b.x0, 250);
    EXPECT_EQ(b.x1, 253);
    EXPECT_EQ(b.y0, 80);
    EXPECT_EQ(b.y1, 80);
}

// A line of Liberation Sans 12 pt at 600 dpi (an em of 100 pixels), the
// glyphs spread so that their boxes can be told apart.
void CheckAgainstFreeType(TextPipeline* t, const std::string& text, int x, int baseline, int pitch) {
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    char path[512];
    ASSERT_TRUE(tavo_sim_FontFile("Arial", 400, 0, path, sizeof path));
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, path, 0, &face), 0);
    FT_Set_Char_Size(face, 100 * 64, 100 * 64, 72, 72);
    for (size_t i = 0; i < text.size(); ++i) {
        SCOPED_TRACE(text.substr(i, 1));
        ASSERT_EQ(FT_Load_Char(face, static_cast<FT_ULong>(text[i]), FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO), 0);
        ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO), 0);
        const int pen = x + static_cast<int>(i) * pitch;
        const int left = pen + face->glyph->bitmap_left, top = baseline - face->glyph->bitmap_top;
        Box b = t->InkBox(pen - pitch / 3, pen + pitch - pitch / 3);
        ASSERT_FALSE(b.Empty());
        EXPECT_NEAR(b.x0, left, 1);
        EXPECT_NEAR(b.y0, top, 1);
        EXPECT_NEAR(b.x1, left + static_cast<int>(face->glyph->bitmap.width) - 1, 1);
        EXPECT_NEAR(b.y1, top + static_cast<int>(face->glyph->bitmap.rows) - 1, 1);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST_F(TextPipeline, OutlineRouteGlyphBoxesMatchFreeType) {
    tavo_sim_SetVersion(5, 1, 2600, 2, nullptr);  // an older Windows: glyph outlines
    Open(1500, 400);
    ASSERT_EQ(RND_Font_WindowsClass(Engine()), 6);
    ASSERT_EQ(SetFont("Arial", -100), 0);
    EXPECT_EQ(RND_Font_OutlineRoute(Engine()), 1);
    ASSERT_EQ(Draw(100, 250, "Hamburg", 180), 0);
    EXPECT_EQ(RND_Font_Rasterised(Engine()), 7);
    ASSERT_EQ(Draw(100, 250, "Hamburg", 180), 0);  // the same glyphs again: from the cache
    EXPECT_EQ(RND_Font_CacheHits(Engine()), 7);
    Show();
    CheckAgainstFreeType(this, "Hamburg", 100, 250, 180);
}

TEST_F(TextPipeline, CellRouteGlyphBoxesMatchFreeType) {
    Open(1500, 400);  // the default, a current Windows: character cells
    ASSERT_EQ(RND_Font_WindowsClass(Engine()), 0);
    ASSERT_EQ(SetFont("Arial", -100), 0);
    EXPECT_EQ(RND_Font_OutlineRoute(Engine()), 0);
    ASSERT_EQ(Draw(100, 250, "Hamburg", 180), 0);
    Show();
    CheckAgainstFreeType(this, "Hamburg", 100, 250, 180);
}

}  // namespace
