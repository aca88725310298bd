// A page in automatic colour through the DDI: recorded while it is
// undecided, played out as soon as a colour object decides it, and drawn
// directly after that.
#include <algorithm>
#include <string>
#include <vector>

#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Store.h"
#include "driver/graphics/tests/gd_draw_fixture.h"

namespace {

using gd_test::DrawTest;

bool Has(const std::vector<std::string>& calls, const std::string& prefix) {
  return std::any_of(calls.begin(), calls.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
}

TEST_F(DrawTest, AnAutomaticColourPageIsPlayedOutWhenItsFirstColourIsDrawn) {
  auto* p = reinterpret_cast<DrvPDEV*>(pdev);
  // The next page decides its colour from its drawing.
  p->layout.colourMode = 0;
  ASSERT_TRUE(DrvSendPage(so));
  ASSERT_TRUE(DrvStartPage(so));
  Calls();
  BRUSHOBJ brush{};
  RECTL r = {10, 10, 20, 20};
  brush.iSolidColor = 0x404040;
  ASSERT_TRUE(DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &brush, nullptr, 0xF0F0));
  EXPECT_EQ(p->sheet.storeState & (STORE_BATCH | STORE_PAGE_OPEN), STORE_BATCH | STORE_PAGE_OPEN)
      << "a gray page is recorded";
  EXPECT_FALSE(Has(Calls(), "ZB_"));
  brush.iSolidColor = 0x0000FF;
  r = {30, 10, 40, 20};
  ASSERT_TRUE(DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &brush, nullptr, 0xF0F0));
  EXPECT_EQ(p->sheet.colourWord, 2);
  EXPECT_FALSE(Has(Calls(), "ZB_")) << "the colour object is recorded with the page";
  brush.iSolidColor = 0x000000;
  r = {50, 10, 60, 20};
  ASSERT_TRUE(DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &brush, nullptr, 0xF0F0));
  EXPECT_EQ(p->sheet.storeState, 0) << "played out before the next drawing";
  const auto calls = Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().rfind("ZB_StartPage", 0), 0u);
  EXPECT_NE(calls.front().find("colour=2"), std::string::npos);
  std::vector<std::string> rects;
  for (const std::string& c : calls)
    if (c.rfind("ZB_DrawRectangle", 0) == 0) rects.push_back(c);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0].rfind("ZB_DrawRectangle 10 10 20 20", 0), 0u);
  EXPECT_EQ(rects[2].rfind("ZB_DrawRectangle 50 10 60 20", 0), 0u) << "drawn directly after the replay";
  // The page ends directly: no second start.
  ASSERT_TRUE(DrvSendPage(so));
  const auto end = Calls();
  EXPECT_FALSE(Has(end, "ZB_StartPage"));
  EXPECT_TRUE(Has(end, "ZB_ShowPage"));
}

}  // namespace

// A page that cannot be played out is not lost silently: the drawing call
// and the document fail.
TEST_F(DrawTest, AReplayThatFailsFailsTheDocument) {
  auto* p = reinterpret_cast<DrvPDEV*>(pdev);
  p->layout.colourMode = 0;
  ASSERT_TRUE(DrvSendPage(so));
  ASSERT_TRUE(DrvStartPage(so));
  BRUSHOBJ brush{};
  brush.iSolidColor = 0x0000FF;
  RECTL r = {10, 10, 20, 20};
  ASSERT_TRUE(DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &brush, nullptr, 0xF0F0));
  tavo_proc<ZBREC_FailFn>(rec, "ZBREC_Fail")("ZB_StartPage");
  EXPECT_FALSE(DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &brush, nullptr, 0xF0F0));
  tavo_proc<ZBREC_FailFn>(rec, "ZBREC_Fail")(nullptr);
  EXPECT_FALSE(DrvSendPage(so));
  EXPECT_FALSE(DrvEndDoc(so, 0));
  EngUnlockSurface(so);
  so = nullptr;
}

// Where the device counts a page's colours, the page stays recorded to its
// end and is played with its count.
TEST_F(DrawTest, ACountedPageStaysRecordedToItsEnd) {
  auto* p = reinterpret_cast<DrvPDEV*>(pdev);
  p->layout.colourMode = 0;
  p->layout.detectColour = 1;
  p->layout.detectLevel = 5;
  ASSERT_TRUE(DrvSendPage(so));
  ASSERT_TRUE(DrvStartPage(so));
  Calls();
  BRUSHOBJ brush{};
  RECTL r = {10, 10, 20, 20};
  for (ULONG colour : {0x0000FFu, 0x00FF00u, 0x0000FFu, 0xFFFFFFu}) {
    brush.iSolidColor = colour;
    ASSERT_TRUE(DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &brush, nullptr, 0xF0F0));
    EXPECT_NE(p->sheet.storeState & STORE_PAGE_OPEN, 0);
  }
  EXPECT_FALSE(Has(Calls(), "ZB_"));
  ASSERT_TRUE(DrvSendPage(so));
  EXPECT_EQ(p->sheet.detectedCount, 2) << "red and green; white is not counted";
  const auto calls = Calls();
  EXPECT_TRUE(Has(calls, "ZB_StartPage page=4961x7016 colour=2"));
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& s) { return s.rfind("ZB_DrawRectangle", 0) == 0; }),
            4);
}

// Images count by the colours their pixels use: a palette with an unused
// red entry leaves the page undecided; a red 24-bit image decides it.
TEST_F(DrawTest, ImagesDecideThePageByThePixelsTheyUse) {
  auto* p = reinterpret_cast<DrvPDEV*>(pdev);
  p->layout.colourMode = 0;
  ASSERT_TRUE(DrvSendPage(so));
  ASSERT_TRUE(DrvStartPage(so));
  std::vector<BYTE> bits8;
  SURFOBJ src8 = gd_test::Bitmap(BMF_8BPP, 4, 2, &bits8);
  ULONG palette[2] = {0x808080, 0xFF0000};
  XLATEOBJ x{};
  x.flXlate = XO_TABLE;
  x.cEntries = 2;
  x.pulXlate = palette;
  RECTL r = {0, 0, 4, 2};
  POINTL at = {0, 0};
  ASSERT_TRUE(DrvBitBlt(so, &src8, nullptr, nullptr, &x, &r, &at, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_EQ(p->sheet.colourWord, 0);
  EXPECT_EQ(p->sheet.objectVerdict, 2);
  std::vector<BYTE> bits24;
  SURFOBJ src24 = gd_test::Bitmap(BMF_24BPP, 2, 1, &bits24);
  bits24[0] = 0, bits24[1] = 0, bits24[2] = 0xFF;
  XLATEOBJ id{};
  id.flXlate = XO_TRIVIAL;
  ASSERT_TRUE(DrvBitBlt(so, &src24, nullptr, nullptr, &id, &r, &at, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_EQ(p->sheet.colourWord, 2);
  EXPECT_EQ(p->sheet.objectVerdict, 1);
}
