// Text through the whole library: ZB_* text calls on a real handle, the
// lines the renderer hands to edge sink 1 caught by a recording sink, and
// the glyph boxes compared with FreeType's own rendering of the same glyphs.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/tavo_sim_font.h"
#include "platform/tavo_sim_info.h"
#include "platform/wingdi_font.h"
#include "render/edgesink/ES_Distributor.h"
#include "render/edgesink/ES_EdgeSinkMgr.h"
#include "render/imager/DCM_Controller.h"
#include "render/imager/IMG_Job.h"
#include "render/imager/IMG_PageManagerInterface.h"
#include "render/imager/IMG_Records.h"
#include "render/renderer/RND_FontRegister.h"
#include "render/imager/ZB_Exports.h"
#include "render/imager/ZB_Lifecycle.h"
#include "render/imager/tests/lifecycle_blocks.h"
#include "render/renderer/RND_Font.h"
#include "render/renderer/tests/rnd_fixture.h"

namespace {

// Takes text through the public calls of a real handle, from initialisation to the end of the
// page, and measures the pixels that arrive. The fixture puts a recorder in the place of the
// distributor's first sink; once Show has run, InkBox and InkRows read the page from its lines.
// Expected positions come from FreeType, GDI metrics or hand-worked numbers, while counters of the
// font engine show what was rasterised and what the cache served. The original sink has to be back
// before the handle is finalised. The last test needs no handle and feeds outline bytes straight
// to the converter.
struct Box {
    // Inside out at first, so the first Add sets all four edges; x1 stays -1 while nothing has
    // been added, which is what Empty tests.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    void Add(int x, int y) { x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y); }
    bool Empty() const { return x1 < 0; }
};

// A test calls Open, selects a font, draws, calls Show and then reads the recorder. What Open
// starts, TearDown ends, but the page itself has to be closed by Show, since TearDown ends just
// the job.
class TextPipeline : public ::testing::Test {
public:
    void SetUp() override { tavo_sim_ResetInfo(); }
    // Not part of SetUp: tests choose the page size, and some set the Windows version before the
    // handle exists.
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
        // The swap comes before the job starts, so the job finds the recorder. The cast relies on
        // RecordingSink having the layout the distributor uses, with ops and pool in their places.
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
    // Fetched anew on each call, because a test that finalises its handle and opens another gets
    // another engine.
    RND_Font* Engine() { return handle->imgJob->context.textRenderer->engine; }
    // The escapement goes in twice, also as orientation, because the engine refuses a font whose
    // two angles differ. A negative height is the em height, a positive one the cell height.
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
    // The length of spacing is the number of characters and that of codes the number of bytes;
    // with two-byte characters they differ.
    int32_t DrawCodes(float x, float y, const std::vector<uint8_t>& codes, const std::vector<float>& spacing,
                      uint32_t mode, uint32_t encoding, uint16_t alignment, uint16_t rectFlags = 0,
                      const float rect[4] = nullptr, uint16_t background = 1) {
        const uint8_t white[3] = {255, 255, 255};
        const float none[4] = {0, 0, 0, 0};
        if (rect == nullptr) rect = none;
        return ZB_DrawCodeFont(handle, x, y, mode, static_cast<uint16_t>(spacing.size()), spacing.data(),
                               static_cast<uint16_t>(codes.size()), codes.data(), encoding, alignment, background, 4,
                               white, rectFlags, rect[0], rect[1], rect[2], rect[3]);
    }
    // Copies the records so that a test can index them. The register keeps growing until it is
    // ended, so each later call returns the earlier records first.
    std::vector<RND_FontRegisterRecord> Registered() {
        RND_FontRegisterRecord* first = nullptr;
        int32_t count = 0;
        EXPECT_EQ(ZB_GetFontRegister(handle, &first, &count), 0);
        std::vector<RND_FontRegisterRecord> out;
        for (RND_FontRegisterRecord* r = first; r != nullptr; r = r->next) out.push_back(*r);
        EXPECT_EQ(static_cast<int32_t>(out.size()), count);
        return out;
    }
    int InkRows() const {
        int n = 0;
        for (size_t y = 0; y < recorder.lines.size(); ++y) {
            bool any = false;
            for (size_t x = 0; x < recorder.lines[y].tag.size(); ++x) any = any || recorder.lines[y].tag[x] != 3;
            n += any;
        }
        return n;
    }
    void Show() {
        ASSERT_EQ(ZB_ShowPage(handle), 0);
        ASSERT_EQ(ZB_EndPage(handle, nullptr), 0);
    }
    void TearDown() override {
        if (handle != nullptr) {
            EXPECT_EQ(ZB_EndJob(handle, 0, 0, 0), 0);
            // The recorder is a member of this fixture, so finalising must find the sink the
            // manager made, not the recorder.
            distributor->sink1 = original;
            EXPECT_EQ(ZB_Finalize(handle), 0);
        }
        tavo_sim_ResetInfo();
    }
    // Any tag but 3 counts as painted, whatever the colour; white boxes count too.
    bool Ink(int x, int y) const {
        const rndtest::Line& l = recorder.lines[static_cast<size_t>(y)];
        return l.tag[static_cast<size_t>(x)] != 3;
    }
    // Covers columns x0 up to but not including x1 and stops at the end of a line; x0 must not be
    // negative, since Ink casts it to an unsigned index.
    Box InkBox(int x0, int x1) const {
        Box b;
        for (size_t y = 0; y < recorder.lines.size(); ++y)
            for (int x = x0; x < x1 && x < static_cast<int>(recorder.lines[y].tag.size()); ++x)
                if (Ink(x, static_cast<int>(y))) b.Add(x, static_cast<int>(y));
        return b;
    }

    // Has to stand before blocks: members are initialised in order of declaration, and blocks
    // takes this string.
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
    // Same id and matrix at another place: the position is no part of the key, so the entry of the
    // first call serves.
    ASSERT_EQ(ZB_DrawDataFont(handle, 150, 50, 7, reinterpret_cast<const IMG_GlyphData*>(square.data())), 0);
    EXPECT_EQ(RND_Font_CacheHits(Engine()), 1);
    EXPECT_EQ(RND_Font_Rasterised(Engine()), 1);
    // A 1 x 8 bitmap glyph (its runs cannot be smaller) is drawn as it is.
    std::vector<uint8_t> bitmap(23, 0);
    bitmap[0] = 2;
    // The size, 22 header bytes and one row byte, fits in a single byte, so setting the lowest
    // byte of the field is enough.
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
    // At 72 dpi a point is a pixel, so 100 * 64 in 26.6 units gives the same em of 100 pixels that
    // the height -100 asks for.
    FT_Set_Char_Size(face, 100 * 64, 100 * 64, 72, 72);
    for (size_t i = 0; i < text.size(); ++i) {
        SCOPED_TRACE(text.substr(i, 1));
        ASSERT_EQ(FT_Load_Char(face, static_cast<FT_ULong>(text[i]), FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO), 0);
        ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO), 0);
        const int pen = x + static_cast<int>(i) * pitch;
        // bitmap_top counts up from the baseline while y on the page grows downwards, hence the
        // subtraction.
        const int left = pen + face->glyph->bitmap_left, top = baseline - face->glyph->bitmap_top;
        // With a pitch of 180 the window runs from 60 left of the pen to 120 right of it. That
        // leaves room for ink left of the pen, and the windows of neighbours meet without
        // overlapping.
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
    // The seven letters of the word all differ, so each is rasterised once.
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

// A font root of the Liberation Sans files the face table names, each a
// copy of `regular` or `bold` as given, with `from` replaced by `to` (of
// the same length, in the name table's one-byte and UTF-16 records).
std::string FontRoot(const std::string& dir, bool boldIsRegular, const std::string& from = "",
                     const std::string& to = "") {
    char regular[512], bold[512];
    // A root set earlier would otherwise answer the two lookups below; the JUSTSYSTEM test calls
    // this function with one still in force.
    tavo_sim_SetFontRoot(nullptr);  // the system's files
    EXPECT_TRUE(tavo_sim_FontFile("Arial", 400, 0, regular, sizeof regular));
    EXPECT_TRUE(tavo_sim_FontFile("Arial", 700, 0, bold, sizeof bold));
    auto read = [](const char* path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Replacing in place keeps the file's size and its table offsets; a text of another length
    // would shift all that follows.
    auto patch = [&](std::string bytes) {
        if (from.empty()) return bytes;
        std::string wideFrom, wideTo;
        // UTF-16 in the name table has its high byte first, so 'L' becomes 00 4C. The braces
        // matter: in parentheses the pair would mean zero copies of the letter.
        for (size_t i = 0; i < from.size(); ++i) wideFrom += std::string{'\0', from[i]}, wideTo += std::string{'\0', to[i]};
        for (const auto& [a, b] : {std::pair{from, to}, std::pair{wideFrom, wideTo}}) {
            for (size_t at = bytes.find(a); at != std::string::npos; at = bytes.find(a, at + 1)) bytes.replace(at, a.size(), b);
        }
        return bytes;
    };
    const std::string root = dir + "fonts/";
    std::filesystem::create_directories(root + "liberation2");
    const char* names[4] = {"Regular", "Bold", "Italic", "BoldItalic"};
    for (int i = 0; i < 4; ++i) {
        // Just the second name may get the bold file; the italic ones are copies of the regular
        // file in both cases.
        const std::string bytes = patch(read(i == 1 && !boldIsRegular ? bold : regular));
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the root is used.
        std::ofstream(root + "liberation2/LiberationSans-" + names[i] + ".ttf", std::ios::binary) << bytes;
    }
    return root;
}

// A bold request (weight 700, style bit 0) through the outline route: on a
// face whose file for it is the regular one (style name "Regular") the font
// is made again at weight 400 and its glyphs emboldened by the fill engine;
// on the real bold face ("Bold") nothing is simulated and the glyph is
// FreeType's own bold one.
TEST_F(TextPipeline, BoldOnARegularStyleIsEmboldenedAndOnABoldStyleIsNot) {
    tavo_sim_SetVersion(5, 1, 2600, 2, nullptr);  // glyph outlines
    const char face[] = "Arial";
    auto setBold = [&]() {
        uint8_t charSet = 0;
        return ZB_SetLogFont(handle, -100, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, 5,
                             reinterpret_cast<const uint8_t*>(face), 1, 1, &charSet);
    };
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    auto freetypeWidth = [&](int weight) {
        char path[512];
        EXPECT_TRUE(tavo_sim_FontFile("Arial", weight, 0, path, sizeof path));
        FT_Face f;
        EXPECT_EQ(FT_New_Face(library, path, 0, &f), 0);
        FT_Set_Char_Size(f, 100 * 64, 100 * 64, 72, 72);
        FT_Load_Char(f, 'I', FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO);
        FT_Render_Glyph(f->glyph, FT_RENDER_MODE_MONO);
        const int w = static_cast<int>(f->glyph->bitmap.width);
        FT_Done_Face(f);
        return w;
    };
    // Measured while the system's own fonts are in force; under the root made below, weight 700
    // would give the regular file.
    const int regularWidth = freetypeWidth(400), boldWidth = freetypeWidth(700);
    // Leaves room for the last two checks: bold is at least 4 wider, so an emboldened width of
    // regular + 2 or + 3 meets both.
    ASSERT_GT(boldWidth, regularWidth + 3);
    {
        Open(600, 300);
        ASSERT_EQ(setBold(), 0);
        EXPECT_EQ(RND_Font_OutlineRoute(Engine()), 1);
        ASSERT_EQ(Draw(100, 200, "I", 180), 0);
        Show();
        const Box b = InkBox(50, 300);
        EXPECT_NEAR(b.x1 - b.x0 + 1, boldWidth, 1) << "the bold face's own glyph";
        // The same steps as in TearDown. Setting handle to null and dropping the lines gives the
        // second half a fresh start.
        EXPECT_EQ(ZB_EndJob(handle, 0, 0, 0), 0);
        distributor->sink1 = original;
        EXPECT_EQ(ZB_Finalize(handle), 0);
        handle = nullptr;
        recorder.lines.clear();
    }
    tavo_sim_SetFontRoot(FontRoot(scratch, true).c_str());
    Open(600, 300);
    ASSERT_EQ(setBold(), 0);
    EXPECT_EQ(RND_Font_OutlineRoute(Engine()), 1);
    ASSERT_EQ(Draw(100, 200, "I", 180), 0);
    Show();
    // Back to the system's fonts before the copied files are deleted at the end.
    tavo_sim_SetFontRoot(nullptr);
    const Box b = InkBox(50, 300);
    const int width = b.x1 - b.x0 + 1;
    // Not simulated, the glyph would be GDI's (FreeType's) regular bitmap.
    EXPECT_GE(width, regularWidth + 2) << "emboldened";
    EXPECT_LT(width, boldWidth);
    FT_Done_FreeType(library);
    std::filesystem::remove_all(scratch + "fonts/");
}

// A face whose full name begins with "JUSTSYSTEM" is drawn in character
// cells even where glyph outlines are the route.
TEST_F(TextPipeline, JustsystemFacesTakeTheCellRoute) {
    tavo_sim_SetVersion(5, 1, 2600, 2, nullptr);
    tavo_sim_SetFontRoot(FontRoot(scratch, false, "Liberation Sans", "JUSTSYSTEM Sans").c_str());
    Open(600, 300);
    ASSERT_EQ(SetFont("Arial", -100), 0);
    EXPECT_EQ(RND_Font_OutlineRoute(Engine()), 0);
    // (Another folder: the files of a path are read once.)
    tavo_sim_SetFontRoot(FontRoot(scratch + "other/", false, "Liberation Sans", "JUSTSYSTEN Sans").c_str());
    ASSERT_EQ(SetFont("Arial", -101), 0);  // one letter off: outlines
    EXPECT_EQ(RND_Font_OutlineRoute(Engine()), 1);
    tavo_sim_SetFontRoot(nullptr);
    Show();
    std::filesystem::remove_all(scratch + "fonts/");
    std::filesystem::remove_all(scratch + "other/");
}

// The LOGFONT height at a scale of 0.5: halves round away from zero.
TEST_F(TextPipeline, LogFontHeightsRoundHalvesAwayFromZero) {
    Open(400, 200);
    IMG_FontRecord font{};
    font.weight = 400;
    std::memcpy(font.lfFaceName, "Arial", 5);
    font.lfFaceNameSize = 5;
    const double half[6] = {0.5, 0, 0, 0.5, 0, 0};
    // 199 * 0.5 = 99.5 becomes 100 and -199 becomes -100; adding 0.5 and rounding down would give
    // -99 for the latter. The even heights 200 and 198 need no rounding.
    const struct {
        int32_t height, logHeight;
    } cases[] = {{199, 100}, {-199, -100}, {200, 100}, {3, 2}, {-3, -2}, {1, 1}, {-1, -1}, {0, 0}, {198, 99}};
    for (const auto& c : cases) {
        font.height = c.height;
        ASSERT_EQ(RND_Font_SelectFont(Engine(), &font, half), 0) << c.height;
        EXPECT_EQ(RND_Font_LogHeight(Engine()), c.logHeight) << c.height;
    }
    Show();
}

// GDI's own metrics of a font, for the expected numbers.
TEXTMETRICA Metrics(const char* face, LONG height, const char* text, SIZE* extent) {
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTA lf{};
    lf.lfHeight = height;
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectA(&lf);
    // GDI reports on the selected font. The old one goes back in before the deletion, because a
    // font still selected into a context must not be deleted.
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    if (extent != nullptr) GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), extent);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return tm;
}

TEST_F(TextPipeline, SpacingAlignmentEncodingsAndTheRegister) {
    Open(800, 400);
    ASSERT_EQ(SetFont("Arial", -100), 0);
    // From here on each drawn character adds a record, and the indexes below count on over all
    // draws: 0, 3, 6, 9, 11.
    ASSERT_EQ(ZB_StartFontRegister(handle), 0);
    const std::vector<uint8_t> iii = {'I', 'I', 'I'};
    // Cut to whole pixels the ends are 10, 20 and 31, which gives these widths; rounded, they
    // would be 10, 21 and 31.
    ASSERT_EQ(DrawCodes(100, 200, iii, {10.4f, 20.9f, 31.2f}, 1, 1, 22), 0);  // positions: advances 10, 10, 11
    auto r = Registered();
    ASSERT_EQ(r.size(), 3u);
    const int widths[3] = {10, 10, 11}, offsets[3] = {0, 10, 20};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(r[k].corners[0] - r[0].corners[0], offsets[k]) << k;
        EXPECT_EQ(r[k].corners[2] - r[k].corners[0], widths[k]) << k;
        EXPECT_EQ(r[k].code, 'I');
        EXPECT_EQ(r[k].kind, 1);
    }
    // 10.4, then 20.9, then 31.2: the running sums repeat the positions of the first call, so the
    // same offsets must come out.
    ASSERT_EQ(DrawCodes(100, 200, iii, {10.4f, 10.5f, 10.3f}, 2, 1, 22), 0);  // increments: the same
    r = Registered();
    ASSERT_EQ(r.size(), 6u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r[3 + k].corners[0] - r[3].corners[0], offsets[k]) << k;
    // Alignment 47 (bottom, right, move): the start goes up by the descent and left by the width.
    SIZE extent;
    const TEXTMETRICA tm = Metrics("Arial", -100, "I", &extent);
    ASSERT_EQ(DrawCodes(100, 200, iii, {10.4f, 20.9f, 31.2f}, 1, 1, 47), 0);
    r = Registered();
    ASSERT_EQ(r.size(), 9u);
    // The width of the string is the offset of its last letter, 20, plus that letter's own extent.
    EXPECT_NEAR(r[6].corners[0], r[0].corners[0] - (20 + extent.cx), 1);
    EXPECT_NEAR(r[6].corners[1], r[0].corners[1] - tm.tmDescent, 1);
    // Shift_JIS-style encoding 3: 82 A0 41 00 42 is two characters, the 0 ends it.
    ASSERT_EQ(DrawCodes(100, 300, {0x82, 0xA0, 0x41, 0x00, 0x42}, {30, 30}, 2, 3, 22), 0);
    r = Registered();
    ASSERT_EQ(r.size(), 11u);
    // A two-byte character puts its lead byte in the high half of the code: 0x82 and 0xA0 give
    // 0x82A0.
    EXPECT_EQ(r[9].code, 0x82A0);
    EXPECT_EQ(r[10].code, 0x41);
    EXPECT_EQ(r[9].kind, 3);
    // A symbol font registers kind 4 whatever the encoding.
    uint8_t charSet = 0;
    ASSERT_EQ(ZB_SetLogFont(handle, -50, 0, 0, 0, 400, 0, 0, 0, 2, 0, 0, 0, 0, 6,
                            reinterpret_cast<const uint8_t*>("Symbol"), 1, 0, &charSet), 0);
    EXPECT_EQ(charSet, 2);
    ASSERT_EQ(DrawCodes(100, 350, {'a'}, {30}, 2, 1, 22), 0);
    r = Registered();
    ASSERT_EQ(r.size(), 12u);
    EXPECT_EQ(r[11].kind, 4);
    ASSERT_EQ(ZB_EndFontRegister(handle), 0);
    RND_FontRegisterRecord* first;
    int32_t count;
    // With the register ended the call fails, so first and count, not set beforehand, must not be
    // read.
    EXPECT_EQ(ZB_GetFontRegister(handle, &first, &count), -1);
    Show();
}

TEST_F(TextPipeline, UnderlinesAreALineUpToHeightTwentyAndABarAbove) {
    struct Case {
        int32_t height;
        int rows;
    } cases[] = {{20, 1}, {100, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        recorder.lines.clear();
        // The first round opens handle and job; the second starts another page in the same job,
        // and the solid colour is set again for it.
        if (handle == nullptr) Open(600, 300);
        else {
            ZB_PageRecord record{};
            record.size = sizeof record;
            record.colourPage = 2;
            record.width = record.widthExact = 600;
            record.height = record.heightExact = 300;
            record.orientation = 1;
            ZB_PageParams params{};
            params.size = sizeof params;
            params.paperCode = 4;
            params.printableWidth = 600;
            params.printableHeight = 300;
            ASSERT_EQ(ZB_StartPage(handle, &record, nullptr, &params), 0);
            const uint8_t black[3] = {0, 0, 0};
            ASSERT_EQ(ZB_SetSolidColor(handle, 3, 4, black), 0);
        }
        ASSERT_EQ(SetFont("Arial", c.height, 400, 0, 1), 0);
        // A positive height asks for the whole cell, so tmHeight must equal it; this confirms that
        // the limit is tried at exactly 20.
        ASSERT_EQ(Metrics("Arial", c.height, "", nullptr).tmHeight, c.height);
        ASSERT_EQ(DrawCodes(100, 150, {' ', ' '}, {30, 30}, 2, 1, 22), 0);  // spaces: the underline alone
        Show();
        EXPECT_EQ(InkRows(), c.rows);
    }
}

TEST_F(TextPipeline, ARectangleClipsTheStringAndAnEmptyOneHidesIt) {
    Open(1500, 400);
    ASSERT_EQ(SetFont("Arial", -100), 0);
    // The fifth letter starts at 100 + 4 * 120 = 580, so without the clip there would be ink far
    // right of 300.
    const float rect[4] = {100, 100, 300, 300};
    const std::vector<uint8_t> text = {'H', 'H', 'H', 'H', 'H'};
    const std::vector<float> pitch(5, 120);
    ASSERT_EQ(DrawCodes(100, 250, text, pitch, 2, 1, 22, 1, rect), 0);
    const float nowhere[4] = {2000, 2000, 2100, 2100};
    // The baseline at 380 lies below the first rectangle: ink from this string would push y1 past
    // 300 and show up in the last check.
    ASSERT_EQ(DrawCodes(100, 380, text, pitch, 2, 1, 22, 1, nowhere), 0);
    Show();
    Box in = InkBox(0, 1500);
    ASSERT_FALSE(in.Empty());
    EXPECT_LE(in.x1, 300);
    EXPECT_GE(in.x0, 100);
    EXPECT_LE(in.y1, 300);
}

// An opaque box behind a string: axis-aligned at 90 degrees (it fills its
// bounding box), a rotated quadrilateral of about the same area at 30.
TEST_F(TextPipeline, OpaqueBoxesFollowTheTextAngle) {
    struct Case {
        int32_t escapement;
        bool fillsBox;
    } cases[] = {{900, true}, {300, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escapement);
        recorder.lines.clear();
        if (handle != nullptr) {
            ASSERT_EQ(ZB_EndJob(handle, 0, 0, 0), 0);
            distributor->sink1 = original;
            ASSERT_EQ(ZB_Finalize(handle), 0);
            handle = nullptr;
        }
        Open(800, 600);
        ASSERT_EQ(SetFont("Arial", -100, 400, c.escapement), 0);
        // Spaces leave no ink of their own, so all that is painted is the opaque box, which
        // background 2 asks for.
        ASSERT_EQ(DrawCodes(400, 300, {' ', ' ', ' '}, {100, 100, 100}, 2, 1, 22, 0, nullptr, 2), 0);
        Show();
        Box box = InkBox(0, 800);
        ASSERT_FALSE(box.Empty());
        int64_t painted = 0;
        for (size_t y = 0; y < recorder.lines.size(); ++y)
            for (int x = 0; x < 800; ++x) painted += Ink(x, static_cast<int>(y));
        const int64_t boxArea = int64_t{box.x1 - box.x0 + 1} * (box.y1 - box.y0 + 1);
        SIZE extent;
        const TEXTMETRICA tm = Metrics("Arial", -100, " ", &extent);
        // Three spaces 100 apart: the last starts at 200 and adds its own width. The height is
        // ascent plus descent.
        const double area = (200.0 + extent.cx) * (tm.tmAscent + tm.tmDescent);
        if (c.fillsBox) {
            EXPECT_EQ(painted, boxArea);
        } else {
            // A 200 by 100 box turned by 30 degrees fills 20,000 of about 223 * 187 = 41,700
            // pixels, under half, so 0.9 leaves ample room.
            EXPECT_LT(painted, boxArea * 0.9);
        }
        EXPECT_NEAR(double(painted), area, area * 0.05);
    }
}

TEST_F(TextPipeline, FontSelectionNormalisesAnglesAndTakesScaledRotations) {
    Open(400, 200);
    IMG_FontRecord font{};
    font.height = -40;
    font.weight = 400;
    const char face[] = "Arial";
    std::memcpy(font.lfFaceName, face, 5);
    font.lfFaceNameSize = 5;
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    // Escapements are tenths of a degree: 3600 is a full turn and gives 0, -900 is -90 and comes
    // out as 270.
    struct Case {
        int32_t escapement;
        double angle;
    } cases[] = {{3600, 0}, {-900, 270}, {450, 45}};
    for (const Case& c : cases) {
        font.escapement = font.orientation = c.escapement;
        ASSERT_EQ(RND_Font_SelectFont(Engine(), &font, identity), 0) << c.escapement;
        EXPECT_NEAR(RND_Font_Angle(Engine()), c.angle, 1e-9);
    }
    font.orientation = 0;
    EXPECT_EQ(RND_Font_SelectFont(Engine(), &font, identity), 1);  // escapement and orientation differ
    font.escapement = 0;
    const double r = -30 * M_PI / 180;
    const double minus30[6] = {std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
    ASSERT_EQ(RND_Font_SelectFont(Engine(), &font, minus30), 0);
    EXPECT_NEAR(RND_Font_Angle(Engine()), 330, 1e-6);
    // A rotation with unequal scales, in single precision as the imager keeps it.
    const double a = 30 * M_PI / 180;
    // Scales of 2 and 3 keep the axes at right angles, but float rounding can leave their product
    // slightly off zero; the check for skew has to tolerate that.
    const double scaled[6] = {float(2 * std::cos(a)), float(2 * std::sin(a)), float(-3 * std::sin(a)),
                              float(3 * std::cos(a)), 0, 0};
    ASSERT_EQ(RND_Font_SelectFont(Engine(), &font, scaled), 0);
    EXPECT_NEAR(RND_Font_Angle(Engine()), 30, 1e-4);
    // Here the axes (1, 0) and (0.5, 1) have a product of 0.5: they are not at right angles, and
    // no rotated font can match.
    const double skew[6] = {1, 0, 0.5, 1, 0, 0};
    EXPECT_EQ(RND_Font_SelectFont(Engine(), &font, skew), 1);
    // Face names past the LOGFONT field are cut, in both forms.
    std::memset(font.lfFaceName, 'A', sizeof font.lfFaceName);
    font.lfFaceNameSize = 67;
    font.wide = 2;
    EXPECT_EQ(RND_Font_SelectFont(Engine(), &font, identity), 0);
    font.wide = 1;
    EXPECT_EQ(RND_Font_SelectFont(Engine(), &font, identity), 0);
    Show();
}

// GDI outlines are outside input: records that run past the data, or of a
// kind the engine cannot read, fail the glyph.
TEST(TextOutline, NativeOutlinesConvertAndMalformedOnesFail) {
    // GDI's FIXED is 16.16 with the fraction first; on a little-endian machine the bytes of the
    // scaled integer already lie that way. 10 becomes 00 00 0A 00.
    auto fixed = [](std::vector<uint8_t>& b, double v) {
        const int32_t f = static_cast<int32_t>(v * 65536);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&f);
        b.insert(b.end(), p, p + 4);
    };
    auto word = [](std::vector<uint8_t>& b, uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    // One contour: start (0, 0), a line to (10, 0), a quadratic spline of
    // three points (10, 10) (5, 10) (0, 5).
    std::vector<uint8_t> good;
    // Header 16, line record 12, spline record 4 + 24: the contour is 56 bytes, and its size field
    // counts the header too.
    word(good, 16 + 12 + 4 + 24, 4);
    word(good, TT_POLYGON_TYPE, 4);
    fixed(good, 0), fixed(good, 0);
    word(good, TT_PRIM_LINE, 2), word(good, 1, 2);
    fixed(good, 10), fixed(good, 0);
    word(good, TT_PRIM_QSPLINE, 2), word(good, 3, 2);
    fixed(good, 10), fixed(good, 10), fixed(good, 5), fixed(good, 10), fixed(good, 0), fixed(good, 5);
    std::vector<float> pts;
    std::vector<uint8_t> codes;
    ASSERT_EQ(RND_Font_ConvertOutline(good.data(), static_cast<uint32_t>(good.size()), 0, &pts, &codes), 0);
    // A spline of three points makes two curves, each with code 3. The first runs by (10, 10) to
    // the midpoint (7.5, 10), the second by (5, 10) to (0, 5).
    EXPECT_EQ(codes, (std::vector<uint8_t>{1, 2, 3, 3, 5, 6}));
    // Points: y is negated (GDI's outlines grow upwards); the first curve ends midway.
    const std::vector<float> want = {0, 0, 10, 0, 10, -10, 7.5f, -10, 5, -10, 0, -5};
    EXPECT_EQ(pts, want);
    auto bad = good;
    bad[0] = 200;  // the contour claims more bytes than there are
    EXPECT_EQ(RND_Font_ConvertOutline(bad.data(), static_cast<uint32_t>(bad.size()), 0, &pts, &codes), 1);
    bad = good;
    // The spline record starts at 16 + 12 = 28 with its type, so its count is at 30.
    bad[30] = 0xFF;  // a spline of 65,283 points
    bad[31] = 0xFF;
    EXPECT_EQ(RND_Font_ConvertOutline(bad.data(), static_cast<uint32_t>(bad.size()), 0, &pts, &codes), 1);
    bad = good;
    bad[28] = 9;  // no such record type
    EXPECT_EQ(RND_Font_ConvertOutline(bad.data(), static_cast<uint32_t>(bad.size()), 0, &pts, &codes), 1);
    bad = good;
    bad[4] = 25;  // not a polygon header
    EXPECT_EQ(RND_Font_ConvertOutline(bad.data(), static_cast<uint32_t>(bad.size()), 0, &pts, &codes), 1);
    // 20 bytes hold the header and the first four of the line record, short of the 56 claimed.
    EXPECT_EQ(RND_Font_ConvertOutline(good.data(), 20, 0, &pts, &codes), 1);  // cut short
}

}  // namespace
