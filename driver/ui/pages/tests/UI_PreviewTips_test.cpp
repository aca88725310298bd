// The preview's tooltip texts: item and option names of the sample
// database joined by the resource file's separators, line by line.
#include <gtest/gtest.h>

#include <string>

#include "driver/common/ModuleHelpers.h"
#include "driver/ui/pages/UI_PreviewTips.h"
#include "driver/ui/tests/ui_fixture.h"

namespace {

// Builds the preview's tooltip lines from a settings state and compares each line's shown flag and
// text with what the state should give. The fixture attaches the module before the base class
// opens the printer and database, and undoes this in reverse order. The tests start from
// Defaults(), change a few fields, and build into the shared buffer b_. Old() dirties that buffer
// first, so a line that was cleared can be told from one the build never reached. The last test
// needs no fixture, as a cell's rectangle depends on its index alone.
class PreviewTips : public ui_test::Printer {
 protected:
  // The separators and labels come from the resource file beside the module.
  void SetUp() override {
    sys_AttachModule(nullptr, nullptr);
    ui_test::Printer::SetUp();
  }
  void TearDown() override {
    ui_test::Printer::TearDown();
    sys_DetachModule();
  }
  static UI_PreviewState Defaults() {
    UI_PreviewState s;
    UI_LoadPreviewStateFrom(nullptr, &s);
    return s;
  }
  std::u16string Text(INT n) const { return std::u16string(b_.tips[n].text); }
  void Old(INT n) {
    b_.tips[n].shown = 1;
    std::u16string t = u"old";
    std::copy(t.begin(), t.end() + 1, b_.tips[n].text);
  }
  UI_SummaryBuffer b_{};
};

TEST_F(PreviewTips, LinesNameTheSettingsOfTheirIcons) {
  UI_PreviewState s = Defaults();
  const std::u16string stamp = u"CONFIDENTIAL";
  std::copy(stamp.begin(), stamp.end(), s.stampName);
  s.annotations = 1;
  s.staplePosition = 1;  // an ordinary staple has no tooltip
  for (INT n = 0; n < UI_PREVIEW_TIPS; ++n) Old(n);
  ASSERT_TRUE(UI_BuildPreviewTipsFrom(db_, &s, FALSE, &b_));
  struct Want {
    INT shown;
    std::u16string text;
  } want[] = {{1, u"Orientation: Portrait"},
              {1, u"Collate: Off"},
              {0, u""},
              {1, u"Stamp: CONFIDENTIAL, Annotations: On"},
              {0, u""},
              {0, u""}};
  for (INT n = 0; n < UI_PREVIEW_TIPS; ++n) {
    EXPECT_EQ(want[n].shown, b_.tips[n].shown) << n;
    EXPECT_EQ(want[n].text, Text(n)) << n;
  }
  s.collate = 1;
  ASSERT_TRUE(UI_BuildPreviewTipsFrom(db_, &s, FALSE, &b_));
  EXPECT_EQ(u"Collate: On", Text(1));
  ASSERT_TRUE(UI_BuildPreviewTipsFrom(db_, &s, TRUE, &b_));
  EXPECT_EQ(0, b_.tips[1].shown) << "model class 2 has no collate icon";
  EXPECT_EQ(u"", Text(1));
}

TEST_F(PreviewTips, AValueWithoutOptionStopsTheBuilding) {
  UI_PreviewState s = Defaults();
  s.orientation = 3;
  for (INT n = 0; n < UI_PREVIEW_TIPS; ++n) Old(n);
  EXPECT_FALSE(UI_BuildPreviewTipsFrom(db_, &s, FALSE, &b_));
  EXPECT_EQ(0, b_.tips[0].shown);
  EXPECT_EQ(u"", Text(0));
  EXPECT_EQ(u"old", Text(1)) << "later lines keep their texts";

  // The sample database has no staple item: line 4 fails after 0-3 were built.
  s = Defaults();
  s.staplePosition = 10;
  for (INT n = 0; n < UI_PREVIEW_TIPS; ++n) Old(n);
  EXPECT_FALSE(UI_BuildPreviewTipsFrom(db_, &s, FALSE, &b_));
  EXPECT_EQ(u"Orientation: Portrait", Text(0));
  EXPECT_EQ(0, b_.tips[3].shown);
  EXPECT_EQ(u"", Text(4));
  EXPECT_EQ(u"old", Text(5));
  EXPECT_FALSE(UI_BuildPreviewTipsFrom(nullptr, &s, FALSE, &b_));
}

TEST_F(PreviewTips, TextsAreCutAt255Characters) {
  UI_PreviewState s = Defaults();
  // "Stamp: " takes 7 of the 255 characters, so 248 letters of the name fit and the annotations
  // part drops off the end.
  for (INT i = 0; i < 255; ++i) s.stampName[i] = u'a' + i % 26;
  s.annotations = 1;
  ASSERT_TRUE(UI_BuildPreviewTipsFrom(db_, &s, FALSE, &b_));
  EXPECT_EQ(255u, Text(3).size());
  EXPECT_EQ(u"Stamp: abc", Text(3).substr(0, 10));
  WCHAR line[8] = u"ab";
  // Two characters are present and one of the 8 places is for the terminator, which leaves room
  // for 5 letters of "Orientation".
  ASSERT_TRUE(UI_AppendOptionText(db_, line, 8, 7, 2, 3));
  EXPECT_EQ(u"abOrien", std::u16string(line));
  EXPECT_FALSE(UI_AppendOptionText(db_, line, 8, 7, 2, 6)) << "only numbers";
}

TEST(PreviewTipCells, TwoColumnsOfFourCells) {
  // Cells are 32 by 32 and run down before they run right: left is 2 + 34 * (n / 4), top is 32 *
  // (n % 4). Cell 5 thus starts at 36, 32.
  const RECT want[] = {{2, 0, 34, 32}, {2, 32, 34, 64}, {2, 64, 34, 96}, {2, 96, 34, 128}, {36, 0, 68, 32},
                       {36, 32, 68, 64}};
  for (INT n = 0; n < UI_PREVIEW_TIPS; ++n) {
    RECT r = UI_PreviewTipCell(n);
    EXPECT_EQ(want[n].left, r.left);
    EXPECT_EQ(want[n].top, r.top);
    EXPECT_EQ(want[n].right, r.right);
    EXPECT_EQ(want[n].bottom, r.bottom);
  }
}

}  // namespace
