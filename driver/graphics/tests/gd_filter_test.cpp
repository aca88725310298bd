// The attribute filter in front of the command writers: repeated attributes
// dropped, integer or real forms chosen, read back from the journal bytes
// the writers produce.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/graphics/gd_Channel.h"
#include "driver/graphics/gd_Render.h"
#include "driver/graphics/tests/gd_fixture.h"

namespace {

// Drives the attribute filter against a real channel whose journal is stored page by page. SetUp
// ties filter, cache and channel together and leaves page 0 open, so a test body can call setters
// at once. Bytes() then closes that page and returns what was stored, which makes it the last step
// of a test.
struct FilterTest : ::testing::Test {
  void SetUp() override {
    gd_test::OwnSystemRoot(::testing::UnitTest::GetInstance()->current_test_info()->name());
    c = chn_Create(nullptr);
    ASSERT_NE(c, nullptr);
    f.cache = &cache;
    f.channel = c;
    f.layoutActive = 1;
    cache.compareEnabled = 1;
    af_ResetCache(&f);
    printer = gd_test::StartedPrinter(u"p");
    ASSERT_NE(printer, nullptr);
    // The channel takes the open printer first, then the journal, then a page.
    ASSERT_EQ(chn_OpenSpooler(c, printer), 0);
    ASSERT_EQ(chn_BeginJournal(c, 0, 116, 1), 0);
    ASSERT_EQ(chn_BeginPage(c, 0), 0);
  }
  void TearDown() override {
    chn_EndJournal(c);
    chn_Destroy(c);
    if (printer != nullptr) ClosePrinter(printer);
  }
  // The page's journal bytes so far.
  std::string Bytes() {
    EXPECT_EQ(chn_EndPage(c), 0);
    EXPECT_EQ(chn_OpenStoredPage(c, 0), 0);
    // At most 4096 bytes come back, and a negative read count gives an empty string.
    std::string out(4096, 0);
    const INT n = chn_ReadBlock(c, 4096, out.data());
    out.resize(n < 0 ? 0 : n);
    return out;
  }
  DrvChannel* c = nullptr;
  HANDLE printer = nullptr;
  DrvAttrCache cache{};
  DrvAttrFilter f{};
};

TEST_F(FilterTest, RepeatedAttributesAreDroppedUnlessComparingIsOff) {
  ASSERT_EQ(af_SetLineCap(&f, 2), 0);
  ASSERT_EQ(af_SetLineCap(&f, 2), 0);
  af_SetCacheEnabled(&f, 0);
  ASSERT_EQ(af_SetLineJoin(&f, 1), 0);
  ASSERT_EQ(af_SetLineJoin(&f, 1), 0);
  EXPECT_EQ(cache.lineJoin, 1);
  // The second cap is missing, yet both joins are there. The literals are split because \x02
  // followed by AF would read as one longer hex escape.
  EXPECT_EQ(Bytes(), std::string("AE\x02" "AF\x01" "AF\x01", 9));
}

TEST_F(FilterTest, WidthsAndLimitsTakeTheIntegerFormWhenTheyCan) {
  ASSERT_EQ(af_SetLineWidth(&f, 1.5f), 0);
  ASSERT_EQ(af_SetLineWidth(&f, 2.0f), 0);
  ASSERT_EQ(af_SetLineWidth(&f, 2.0f), 0);
  ASSERT_EQ(af_SetMiterLimit(&f, 200.0f), 0);
  const std::string b = Bytes();
  ASSERT_EQ(b.size(), 6u + 4u + 6u);
  EXPECT_EQ(b.substr(0, 2), "Ad");
  EXPECT_EQ(b.substr(2, 4), std::string("\x3F\xC0\x00\x00", 4)) << "1.5 as a big-endian float";
  EXPECT_EQ(b.substr(6, 4), std::string("AD\x00\x02", 4));
  // 200 is a whole number but still goes out in the six-byte real form, so being whole is not
  // enough here.
  EXPECT_EQ(b.substr(10, 2), "Ag");
}

TEST_F(FilterTest, SolidColoursAndClipsChooseTheirForms) {
  const BYTE red[3] = {0, 0, 255};  // a device pixel, blue first
  const BYTE gray[3] = {7, 0, 0};
  ASSERT_EQ(af_SetSolidColor(&f, 2, 4, red), 0);
  ASSERT_EQ(af_SetSolidColor(&f, 2, 4, red), 0);
  ASSERT_EQ(af_SetSolidColor(&f, 2, 3, gray), 0);
  ASSERT_EQ(af_SetRectClip(&f, 0, 0, 40000, 10), 0);
  ASSERT_EQ(af_SetRectClip(&f, 0, 0, 30, 10), 0);
  EXPECT_EQ(af_SetSolidColor(&f, 2, 5, red), -1) << "no colour space 5";
  const std::string b = Bytes();
  EXPECT_EQ(b.substr(0, 7), std::string("AM\x02\x04\xFF\x00\x00", 7));
  EXPECT_EQ(b.substr(7, 5), std::string("AM\x02\x03\x07", 5)) << "gray takes one byte";
  EXPECT_EQ(b.substr(12, 2), "Ab") << "a corner beyond 16 bits goes out real";
  // The real clip takes 2 + 4 * 4 = 18 bytes, so the integer one starts at 12 + 18 = 30; 0x1E and
  // 0x0A are 30 and 10.
  EXPECT_EQ(b.substr(30, 10), std::string("AB\x00\x00\x00\x00\x00\x1E\x00\x0A", 10));
}

TEST_F(FilterTest, AClosedChannelMakesEveryWriterANoOp) {
  chn_EndPage(c);
  // This channel gets no spooler and no journal, and the writers still report 0.
  DrvChannel* closed = chn_Create(nullptr);
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(cmd_InitPath(closed), 0);
  EXPECT_EQ(cmd_SetLineCap(closed, 1), 0);
  EXPECT_EQ(cmd_DrawRect(closed, 0, 0, 1, 1), 0);
  chn_Destroy(closed);
  ASSERT_EQ(chn_BeginPage(c, 1), 0);
}

}  // namespace
