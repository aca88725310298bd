// Brushes: what reaches the page manager through the exports (solid colour
// word with the raster operation, a hatch as a pattern), and the realised
// device patterns of each kind for scaled, turned and refused brush matrices.
#include <cstring>
#include <vector>

#include "exports_fixture.h"
#include "imager_chain_fixture.h"
#include "render/imager/IMG_Brush.h"
#include "render/image/IMG_Resample.h"

namespace {

class BrushExports : public extest::Exports {
protected:
    // A page whose chain runs to the real page object (no recording filter).
    void OpenPage() {
        ASSERT_TRUE(Open());
        ZB_PageRecord record = extest::PageRecord(4961, 7016);
        ZB_PageParams params = extest::PageParams(4961, 7016);
        ASSERT_EQ(ZB_StartPage(handle, &record, nullptr, &params), 0);
        job->patternResolution = 0;  // brush matrix = identity
        job->patternMode = 0;
    }
    const PM_RecordedCall* DrawnWith() {
        recorder->count = 0;
        EXPECT_EQ(ZB_DrawRectangle(handle, 200, 200, 400, 300, 0), 0);
        EXPECT_NE(Recorded("FillRectangle"), nullptr);
        return Recorded("BeginObject");
    }
};

TEST_F(BrushExports, SolidColourReachesThePageManagerWithTheRop) {
    OpenPage();
    ASSERT_EQ(ZB_SetDrawMode(handle, 2), 0);
    const uint8_t rgb[3] = {0x10, 0x20, 0x30};
    ASSERT_EQ(ZB_SetSolidColor(handle, 2, 4, rgb), 0);
    const PM_RecordedCall* begin = DrawnWith();
    ASSERT_NE(begin, nullptr);
    // Red, green, blue in; the page's pixel order, blue first, out.
    EXPECT_EQ(begin->i[1], IMG_PMIF_ColorWord(0x30, 0x20, 0x10));
    EXPECT_EQ(begin->i[2], IMG_PMIF_RopWord(0, 13));  // ROP2 copy of a fresh page
    EXPECT_EQ(begin->p, nullptr);

    // One gray ink byte: inverted and repeated; a ROP2 code set before drawing
    // (one that starts no reducible chain, so the drawing is not held back).
    const uint8_t gray[1] = {0x40};
    ASSERT_EQ(ZB_SetSolidColor(handle, 2, 3, gray), 0);
    ASSERT_EQ(ZB_SetRopMode(handle, 1, 6), 0);
    begin = DrawnWith();
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(begin->i[1], IMG_PMIF_ColorWord(0xBF, 0xBF, 0xBF));
    EXPECT_EQ(begin->i[2], IMG_PMIF_RopWord(0, 6));

    // Colour after colour: the page sets up a replaced brush anew, and it
    // paints as a new one (three bytes again after the realised gray).
    const uint8_t next[3] = {0x01, 0x80, 0xFE};
    ASSERT_EQ(ZB_SetSolidColor(handle, 2, 4, next), 0);
    begin = DrawnWith();
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(begin->i[1], IMG_PMIF_ColorWord(0xFE, 0x80, 0x01));
    ASSERT_EQ(ZB_SetSolidColor(handle, 2, 3, gray), 0);
    begin = DrawnWith();
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(begin->i[1], IMG_PMIF_ColorWord(0xBF, 0xBF, 0xBF));
}

TEST_F(BrushExports, HatchReachesThePageManagerAsAPattern) {
    OpenPage();
    ASSERT_EQ(ZB_SetDrawMode(handle, 2), 0);
    const int32_t start[2] = {0, 0};
    const uint8_t fg[3] = {1, 2, 3}, bg[3] = {4, 5, 6};
    // API polarity FALSE: the hatch lines give 0xFF; opaque; API hatch 2 (horizontal).
    ASSERT_EQ(ZB_SetHatchPattern(handle, start, 2, 4, 4, 0, fg, bg, 1, 2), 0);
    const PM_RecordedCall* begin = DrawnWith();
    ASSERT_NE(begin, nullptr);
    ASSERT_NE(begin->p, nullptr);
    EXPECT_EQ(begin->i[1], 0);  // no solid colour with a pattern
    const auto* pattern = static_cast<const PM_Pattern*>(begin->p);
    EXPECT_EQ(pattern->kind, 0);
    ASSERT_EQ(pattern->width, 8);
    ASSERT_EQ(pattern->height, 8);
    EXPECT_EQ(pattern->colour0, IMG_PMIF_ColorWord(3, 2, 1));
    EXPECT_EQ(pattern->colour1, IMG_PMIF_ColorWord(6, 5, 4));
    EXPECT_NE(pattern->id, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(pattern->data[y * 8 + x], y == 3 ? 0xFF : 0x00) << x << "," << y;

    // Hatch 8 is refused before a brush exists, and the hatch stays current.
    EXPECT_EQ(ZB_SetHatchPattern(handle, start, 2, 4, 4, 0, fg, bg, 1, 8), -1);
}

TEST(ColourServices, ApplyColorModeAndPixelSize) {
    struct Case {
        int32_t code;
        uint8_t want[3];
    } cases[] = {{0, {10, 20, 30}}, {1, {245, 245, 245}}, {7, {0, 0, 0}}};
    for (const Case& c : cases) {
        uint8_t colour[3] = {10, 20, 30};
        EXPECT_EQ(IMG_ApplyColorMode(c.code, colour), 0);
        EXPECT_EQ(std::memcmp(colour, c.want, 3), 0) << c.code;
    }
    const IMG_Point p0 = {-2.5f, 0.4f}, p1 = {3.5f, 10.5f};
    uint16_t w = 0, h = 0;
    EXPECT_EQ(IMG_PointsToPixelSize(&p0, &p1, &w, &h), 0);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 11);
}

// ---- brushes on their own, selected into the interface ----

class Brushes : public ::testing::Test {
protected:
    chaintest::Imager imager;
    IMG_PageManagerInterface* pmif = imager.pmif();

    IMG_HatchRecord Hatch(int32_t index, int32_t polarity = 1) {
        IMG_HatchRecord r{};
        r.foreground[0] = 9;
        r.backgroundSpace = 1;
        r.background[0] = 0x30;
        r.polarity = polarity;
        r.hatchIndex = index;
        r.patternId = 5;
        return r;
    }
    // Realises and selects; the pattern the interface now holds, or null.
    const PM_Pattern* Realised(IMG_Brush* brush, IMG_Matrix m) {
        if (brush == nullptr || brush->realize(brush, &m) != 0) return nullptr;
        EXPECT_EQ(brush->select(brush, pmif), 0);
        return pmif->pattern;
    }
    static std::vector<uint8_t> Bytes(const PM_Pattern* p, int perPixel = 1) {
        return std::vector<uint8_t>(p->data, p->data + p->width * p->height * perPixel);
    }
};

TEST_F(Brushes, SolidGrayIsInvertedOnceWhenRealisedTwice) {
    const uint8_t gray[3] = {0x40, 0, 0};
    IMG_Brush* b = IMG_SolidBrush_Create(imager.context(), 1, gray);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->kind, IMG_BRUSH_SOLID);
    const IMG_Matrix m = {1, 0, 0, 1, 0, 0};
    EXPECT_EQ(b->realize(b, &m), 0);
    EXPECT_EQ(b->realize(b, &m), 0);
    EXPECT_EQ(b->select(b, pmif), 0);
    EXPECT_EQ(pmif->solidColor, IMG_PMIF_ColorWord(0xBF, 0xBF, 0xBF));
    EXPECT_EQ(pmif->solid, 1);
    // Renewed, the realised brush is a new one again; only solid brushes renew.
    ASSERT_EQ(IMG_SolidBrush_Renew(b, 1, gray), b);
    EXPECT_EQ(b->realize(b, &m), 0);
    EXPECT_EQ(b->select(b, pmif), 0);
    EXPECT_EQ(pmif->solidColor, IMG_PMIF_ColorWord(0xBF, 0xBF, 0xBF));
    IMG_HatchRecord hatch{};
    IMG_Brush* h = IMG_HatchBrush_Create(imager.context(), &hatch);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(IMG_SolidBrush_Renew(h, 1, gray), nullptr);
    EXPECT_EQ(IMG_SolidBrush_Renew(b, 1, nullptr), nullptr);
    EXPECT_EQ(h->destroy(h), 0);
    EXPECT_EQ(b->destroy(b), 0);
}

TEST_F(Brushes, HatchScaledTurnedAndRefused) {
    // API hatch 1 paints all foreground.
    IMG_HatchRecord all = Hatch(0);
    IMG_Brush* b = IMG_HatchBrush_Create(imager.context(), &all);
    const PM_Pattern* p = Realised(b, {1, 0, 0, 1, 0, 0});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p), std::vector<uint8_t>(64, 0xFF));
    EXPECT_EQ(p->colour0, IMG_PMIF_ColorWord(9, 0, 0));
    EXPECT_EQ(p->colour1, IMG_PMIF_ColorWord(0xCF, 0xCF, 0xCF));  // gray background inverted
    b->destroy(b);

    // Horizontal line, scaled by 3: 24 x 24, rows 9-11; turned a quarter: columns 12-14.
    struct Case {
        IMG_Matrix m;
        bool rows;
    } cases[] = {{{3, 0, 0, 3, 0, 0}, true}, {{0, 3, -3, 0, 0, 0}, false}};
    for (const Case& c : cases) {
        IMG_HatchRecord line = Hatch(1);
        line.patternId = static_cast<uint16_t>(c.rows ? 6 : 7);
        b = IMG_HatchBrush_Create(imager.context(), &line);
        p = Realised(b, c.m);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->width, 24);
        ASSERT_EQ(p->height, 24);
        EXPECT_EQ(p->kind, 0);
        EXPECT_EQ(p->originX, 0);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                const int at = c.rows ? y : x;
                const int lineStart = c.rows ? 9 : 12;
                EXPECT_EQ(p->data[y * 24 + x], at >= lineStart && at < lineStart + 3 ? 0xFF : 0x00)
                    << c.rows << " " << x << "," << y;
            }
        b->destroy(b);
    }

    // The other polarity swaps the bytes.
    IMG_HatchRecord inverse = Hatch(1, 0);
    inverse.patternId = 8;
    b = IMG_HatchBrush_Create(imager.context(), &inverse);
    p = Realised(b, {1, 0, 0, 1, 0, 0});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->data[3 * 8], 0x00);
    EXPECT_EQ(p->data[0], 0xFF);
    b->destroy(b);

    // A 30-degree turn cannot be tiled; index 7 makes no brush.
    IMG_HatchRecord turned = Hatch(2);
    b = IMG_HatchBrush_Create(imager.context(), &turned);
    ASSERT_NE(b, nullptr);
    const IMG_Matrix rot30 = {0.8660254f, 0.5f, -0.5f, 0.8660254f, 0, 0};
    EXPECT_EQ(b->realize(b, &rot30), -1);
    b->destroy(b);
    IMG_HatchRecord bad = Hatch(7);
    EXPECT_EQ(IMG_HatchBrush_Create(imager.context(), &bad), nullptr);
}

TEST_F(Brushes, MaskPatternPolarityPhaseAndReplacedData) {
    // 24 x 1 cell, the leftmost 4 pixels set.
    const uint8_t bits[3] = {0xF0, 0x00, 0x00};
    struct Case {
        float startX;
        int32_t polarity;
        int32_t wantOrigin;
        uint8_t wantSet;
    } cases[] = {
        {-5, 1, 19, 0xFF},    // one period added
        {-100, 0, 20, 0x00},  // several periods: the phase stays right
        {7.4f, 1, 7, 0xFF},
    };
    uint16_t id = 20;
    for (const Case& c : cases) {
        IMG_MaskPatternRecord r{};
        r.startX = c.startX;
        r.width = 24;
        r.height = 1;
        r.dataSize = 3;
        r.transparency = 1;
        r.polarity = c.polarity;
        r.patternId = ++id;
        IMG_Brush* b = IMG_MaskPatternBrush_Create(imager.context(), &r, bits);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->kind, IMG_BRUSH_MASK_PATTERN);
        const PM_Pattern* p = Realised(b, {1, 0, 0, 1, 0, 0});
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->originX, c.wantOrigin) << c.startX;
        EXPECT_EQ(p->kind, 1);  // transparent
        ASSERT_EQ(p->width, 24);
        EXPECT_NE(p->data, bits);  // the brush's own device pattern
        for (int x = 0; x < 24; ++x) EXPECT_EQ(p->data[x], x < 4 ? c.wantSet : uint8_t(~c.wantSet)) << x;
        b->destroy(b);
    }
}

TEST_F(Brushes, RasterPatternBecomesFourBytesPerPixel) {
    // 2 x 2, pixel-interleaved colour, scaled 2x horizontally.
    const uint8_t rgb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    IMG_RasterPatternRecord r{};
    r.width = 2;
    r.height = 2;
    r.size = 12;
    r.colorSpace = 0;
    r.order = 1;
    r.depth = 8;
    r.patternId = 40;
    IMG_Brush* b = IMG_RasterPatternBrush_Create(imager.context(), &r, rgb);
    const PM_Pattern* p = Realised(b, {2, 0, 0, 1, 0, 0});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, 2);
    ASSERT_EQ(p->width, 4);
    ASSERT_EQ(p->height, 2);
    const std::vector<uint8_t> want = {1, 2, 3, 0, 1, 2, 3, 0, 4, 5, 6, 0, 4, 5, 6, 0,
                                       7, 8, 9, 0, 7, 8, 9, 0, 10, 11, 12, 0, 10, 11, 12, 0};
    EXPECT_EQ(Bytes(p, 4), want);
    b->destroy(b);

    // A plane per component in each row, and gray ink inverted.
    const uint8_t planes[6] = {1, 4, 2, 5, 3, 6};  // one row: r r g g b b
    r.height = 1;
    r.size = 6;
    r.order = 0;
    r.patternId = 41;
    b = IMG_RasterPatternBrush_Create(imager.context(), &r, planes);
    p = Realised(b, {1, 0, 0, 1, 0, 0});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p, 4), (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 0}));
    b->destroy(b);
    const uint8_t gray[2] = {0x00, 0xF0};
    r.colorSpace = 1;
    r.order = 1;
    r.size = 2;
    r.patternId = 42;
    b = IMG_RasterPatternBrush_Create(imager.context(), &r, gray);
    p = Realised(b, {1, 0, 0, 1, 0, 0});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0, 0x0F, 0x0F, 0x0F, 0}));
    b->destroy(b);

    // A size short of the rows is refused rather than read past.
    r.colorSpace = 0;
    r.size = 5;
    b = IMG_RasterPatternBrush_Create(imager.context(), &r, planes);
    ASSERT_NE(b, nullptr);
    const IMG_Matrix identity = {1, 0, 0, 1, 0, 0};
    EXPECT_EQ(b->realize(b, &identity), -1);
    b->destroy(b);
}

}  // namespace
