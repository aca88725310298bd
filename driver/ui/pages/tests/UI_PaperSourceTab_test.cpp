// Document tab 2 over the framework: the pictures that belong to the
// chosen paper source, and the visible position of a source in its list.
#include "driver/ui/pages/UI_PaperSourceTab.h"

#include "driver/ui/pages/UI_SmallOptionDialogs.h"
#include "driver/ui/pages/tests/docpages_fixture.h"

namespace {

const UI_DialogRef kDialogs[] = {{40, &UI_Dlg40Desc, nullptr}, {41, &UI_Dlg41Desc, nullptr}, {10, &UI_Dlg10Desc, nullptr}};

class PaperSourceTab : public docpages_test::Sheet {
 protected:
  void SetUp() override { Open({&UI_DocTab2Ref, &kDialogs[0], &kDialogs[1], &kDialogs[2]}); }
};

TEST_F(PaperSourceTab, TheTrayFourPicturesGoWithSourceFourOnly) {
  // For the first half the source is set before the page is made. For the second, the page stays
  // open and takes up source 7 at the activation notice.
  Set(265, 4);
  HWND d = ShowPage(521, UI_Tab2DlgProc);
  ASSERT_NE(d, nullptr);
  for (INT id : {3467, 3497, 3465}) EXPECT_TRUE(Shown(d, id)) << id;
  for (INT id : {3494, 3498, 3499}) EXPECT_FALSE(Shown(d, id)) << id;
  EXPECT_TRUE(pictures_.Save(frame_, "tab2_source4"));
  Set(265, 7);
  Notify(PSN_SETACTIVE);
  for (INT id : {3467, 3497, 3465}) EXPECT_FALSE(Shown(d, id)) << id;
  for (INT id : {3494, 3498, 3499}) EXPECT_TRUE(Shown(d, id)) << id;
  EXPECT_TRUE(pictures_.Save(frame_, "tab2_source7"));
}

TEST(PaperSourcePosition, HiddenSourcesBeforeTheTargetDoNotCount) {
  // State 6 marks a hidden source. For index 4 the entries 0 and 2 count and 1 and 3 do not,
  // giving position 2; index 3 is hidden itself and so has no position, which is -1.
  const SHORT states[] = {0, 6, 1, 6, 0};
  EXPECT_EQ(UI_VisiblePosition(states, 0), 0);
  EXPECT_EQ(UI_VisiblePosition(states, 2), 1) << "dimmed counts, hidden does not";
  EXPECT_EQ(UI_VisiblePosition(states, 4), 2);
  EXPECT_EQ(UI_VisiblePosition(states, 3), -1);
}

}  // namespace
