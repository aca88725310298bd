// The page-manager interface against a recording page manager: packing,
// origin, drop and clamp rules and result mapping.
#include <gtest/gtest.h>

#include "render/imager/tests/imager_chain_fixture.h"

namespace {

using chaintest::Imager;

TEST(PmInterfacePacking, RopColourClipAndTagWords) {
    // Kind 0 packs as code - 1 (13 gives 12, 1 gives 0), while kind 1 keeps its code and adds
    // 0x10000, so 204 (0xCC) becomes 0x100CC.
    struct Rop { int32_t kind, code, word; } rops[] = {{0, 13, 12}, {0, 1, 0}, {0, 16, 15}, {1, 0xCA, 0x100CA}, {1, 204, 0x100CC}};
    for (const Rop& r : rops) EXPECT_EQ(IMG_PMIF_RopWord(r.kind, r.code), r.word) << r.kind << "," << r.code;
    EXPECT_EQ(IMG_PMIF_ColorWord(0x12, 0x34, 0x56), 0x12345600u);
    // Indexed by the mode handed in. 0 and 6 lie outside the accepted range 1 to 5 and give -1; 3
    // and 4 come out swapped against plain order, 3 as 3 and 4 as 2.
    const int32_t modes[] = {-1, 0, 1, 3, 2, 4, -1};
    for (int32_t m = 0; m <= 6; ++m) EXPECT_EQ(IMG_PMIF_ClipMode(m), modes[m]) << m;
    EXPECT_EQ(IMG_PMIF_TagKind(1), 0);
    EXPECT_EQ(IMG_PMIF_TagKind(2), 1);
    EXPECT_EQ(IMG_PMIF_TagKind(3), 2);
    EXPECT_EQ(IMG_PMIF_TagKind(8), 0);
}

TEST(PmInterfacePacking, ObjectCarriesColourOrPatternAndRop) {
    Imager im;
    IMG_PageManagerInterface* i = im.pmif();
    ASSERT_EQ(i->startPage(i, 100, 200, 1, 0, 0), 0);
    ASSERT_EQ(im.ops(), (std::vector<std::string>{"StartPage", "Font_StartPage"}));
    EXPECT_EQ(im.recorder.calls[1].i[0], 200);  // text page record: height, width
    ASSERT_EQ(i->setSolidColor(i, 0x12, 0x34, 0x56), 0);
    ASSERT_EQ(i->setRop(i, 1, 0xCA), 0);
    ASSERT_EQ(i->beginObject(i, 3), 0);
    // Tag 3 goes out as kind 2, the mapping TagKind gives.
    EXPECT_EQ(im.last().i[0], 2);
    EXPECT_EQ(im.last().i[1], 0x12345600);
    EXPECT_EQ(im.last().i[2], 0x100CA);
    EXPECT_EQ(im.last().p, nullptr);

    const uint8_t cells[4] = {};
    IMG_PatternRecord pattern = {3, 4, 2, 2, cells, 4, 1, 1, {1, 2, 3}, {4, 5, 6}, 7};
    ASSERT_EQ(i->setPattern(i, &pattern), 0);
    pattern.originX = 99;  // same id: not copied again
    ASSERT_EQ(i->setPattern(i, &pattern), 0);
    // Still 3 and not 99: the interface holds its own copy, so a caller who edits a pattern must
    // also change its id to have it taken up.
    EXPECT_EQ(i->pattern->originX, 3);
    EXPECT_EQ(i->pattern->kind, 1);
    EXPECT_EQ(i->pattern->colour0, 0x01020300u);
    ASSERT_EQ(i->beginObject(i, 1), 0);
    // With a pattern set the colour word is 0, although the solid colour was never cleared; the
    // paint travels by pointer instead.
    EXPECT_EQ(im.last().i[1], 0);
    EXPECT_EQ(im.last().p, i->pattern);

    // A new page resets rop and colour.
    ASSERT_EQ(i->startPage(i, 100, 200, 0, 0, 0), 0);
    ASSERT_EQ(i->beginObject(i, 1), 0);
    EXPECT_EQ(im.last().i[1], 0);
    // 12 is the packed form of kind 0, code 13, so the rop set before the page change is gone.
    EXPECT_EQ(im.last().i[2], 12);
}

TEST(PmInterfacePacking, TrapezoidAboveThePageMovesAlongItsSlopes) {
    Imager im;
    IMG_PageManagerInterface* i = im.pmif();
    ASSERT_EQ(i->startPage(i, 100, 50, 1, 0, 0), 0);
    IMG_Trapezoid t = {-4, 60, 10.0f, 20.0f, 0.5f, -0.25f};
    ASSERT_EQ(i->fillTrapezoid(i, &t), 0);
    const PM_RecordedCall& c = im.last();
    EXPECT_STREQ(c.op, "FillTrapezoid");
    EXPECT_EQ(c.i[0], 0);
    EXPECT_EQ(c.i[1], 50);  // clamped to the page height
    // The top edge moves from -4 to 0, four rows, and each side follows its slope: 10 + 4 * 0.5 =
    // 12 and 20 + 4 * -0.25 = 19. Clamping the row alone would shift the slanted sides.
    EXPECT_DOUBLE_EQ(c.d[0], 12.0);
    EXPECT_DOUBLE_EQ(c.d[1], 19.0);
    EXPECT_DOUBLE_EQ(c.d[2], 0.5);
}

TEST(PmInterfacePacking, SpansRectanglesAndColumnsDropOrClamp) {
    Imager im;
    IMG_PageManagerInterface* i = im.pmif();
    ASSERT_EQ(i->startPage(i, 100, 50, 1, 0, 0), 0);
    const int before = im.recorder.count;
    // The page is 100 by 50 and its limits are inclusive: row 50 and a span ending at x = 0 pass,
    // row 51 and a span starting at 101 do not.
    struct SpanCase { int32_t row; float x0, x1; bool passed; } spans[] = {
        {50, 0, 10, true}, {-1, 0, 10, false}, {51, 0, 10, false}, {10, 101, 120, false}, {10, -20, -1, false}, {10, -5, 0, true}};
    int expected = before;
    for (const SpanCase& s : spans) {
        IMG_Span span = {s.row, s.x0, s.x1};
        // A dropped span still returns 0, so only the recorder's call count tells it from a passed
        // one.
        EXPECT_EQ(i->fillSpan(i, &span), 0);
        expected += s.passed ? 1 : 0;
        EXPECT_EQ(im.recorder.count, expected) << s.row << " " << s.x0;
    }
    // Origin moves spans in place; columns ignore it and clamp their rows.
    ASSERT_EQ(i->setOrigin(i, 1, 0), 0);
    IMG_Span span = {5, 2.0f, 3.0f};
    ASSERT_EQ(i->fillSpan(i, &span), 0);
    // The caller's record itself is changed, 2 + 1 = 3; handing the same span in again would move
    // it once more.
    EXPECT_FLOAT_EQ(span.x0, 3.0f);
    EXPECT_DOUBLE_EQ(im.last().d[0], 3.0);
    IMG_Column column = {7, -3.0f, 80.0f};
    ASSERT_EQ(i->fillColumn(i, &column), 0);
    EXPECT_EQ(im.last().i[0], 7);
    EXPECT_DOUBLE_EQ(im.last().d[0], 0.0);
    EXPECT_DOUBLE_EQ(im.last().d[1], 50.0);
    // Rows -3 and 70 clamp to 0 and 50, and the origin moves x from 1 to 2.
    IMG_Rect rect = {-3, 70, 1.0f, 2.0f};
    ASSERT_EQ(i->fillRectangle(i, &rect, 1, 0), 0);
    EXPECT_EQ(im.last().i[0], 0);
    EXPECT_EQ(im.last().i[1], 50);
    EXPECT_DOUBLE_EQ(im.last().d[0], 2.0);
    // Lines: ends ordered by y, half a pixel added.
    IMG_Line line = {5, 9, 1, 2};
    ASSERT_EQ(i->drawLine(i, &line), 0);
    // The origin is still (1, 0), yet x is 1 + 0.5, so lines do not take it. The end (1, 2) comes
    // first because its y is the smaller.
    EXPECT_DOUBLE_EQ(im.last().d[0], 1.5);
    EXPECT_DOUBLE_EQ(im.last().d[1], 2.5);
    EXPECT_DOUBLE_EQ(im.last().d[3], 9.5);
}

TEST(PmInterfacePacking, ClipOuterFlagAndFailures) {
    Imager im;
    IMG_PageManagerInterface* i = im.pmif();
    ASSERT_EQ(i->startPage(i, 100, 50, 1, 0, 0), 0);
    EXPECT_EQ(i->startClip(i, 6, 1), -1);
    // The outer flag is stored even when the mode is refused.
    EXPECT_EQ(i->clipOuter, 1);
    ASSERT_EQ(i->startClip(i, 4, 1), 0);
    EXPECT_EQ(im.last().i[0], 2);
    IMG_Span span = {5, 2.0f, 3.0f};
    ASSERT_EQ(i->fillSpan(i, &span), 0);
    EXPECT_STREQ(im.last().op, "FillSpanOuter");
    ASSERT_EQ(i->endClip(i), 0);
    ASSERT_EQ(i->fillSpan(i, &span), 0);
    EXPECT_STREQ(im.last().op, "FillSpan");
    // Offsets are cut toward zero: -2.7 gives -2, where rounding down would give -3, and 3.9 gives
    // 3.
    ASSERT_EQ(i->offsetClip(i, -2.7f, 3.9f), 0);
    EXPECT_EQ(im.last().i[0], -2);
    EXPECT_EQ(im.last().i[1], 3);
    // A hard error of the page manager becomes -1; no font register gives -1.
    im.recorder.failAt = im.recorder.count;
    EXPECT_EQ(i->initClip(i), -1);
    EXPECT_EQ(i->startFontRegister(i), -1);
    im.recorder.fontRegister = 1;
    EXPECT_EQ(i->startFontRegister(i), 0);
}

TEST(PmInterfacePacking, ImageOutputsComeBack) {
    Imager im;
    IMG_PageManagerInterface* i = im.pmif();
    ASSERT_EQ(i->startPage(i, 100, 50, 1, 0, 0), 0);
    ASSERT_EQ(i->setOrigin(i, 1, 1), 0);
    uint8_t buffer[8];
    im.recorder.imageBuffer = buffer;
    IMG_ImagePrimitive image = {10, 20, 30, 40, 3, 4, 0, 5, -1, nullptr, nullptr};
    ASSERT_EQ(i->beginImage(i, &image, 1, 0), 0);
    // With the origin at (1, 1) the 10 becomes 11 but the 20 stays as it was.
    EXPECT_EQ(im.last().i[0], 11);
    EXPECT_EQ(im.last().i[1], 20);
    EXPECT_EQ(im.last().i[7], 1);  // flag byte made 0/1
    EXPECT_EQ(image.inMemory, 1);
    // The page manager's buffer address is written back into the caller's record, which is how the
    // caller learns where to put the image data.
    EXPECT_EQ(image.buffer, buffer);
}

}  // namespace
