// The layout dialog and the edge and shift page over the framework: the
// controls of a layout shown only for it, the booklet's sheet count, the
// shift group that follows its switch, and the edge pictures' icon table.
#include "driver/ui/pages/UI_EdgeShiftPage.h"
#include "driver/ui/pages/UI_LayoutDialog.h"

#include "driver/ui/pages/tests/docpages_fixture.h"

namespace {

const UI_DialogRef kRefs[] = {{16, &UI_LayoutDesc, nullptr}, {29, &UI_EdgeShiftDesc, nullptr}};

class LayoutAndEdge : public docpages_test::Sheet {
 protected:
  void SetUp() override { Open({&kRefs[0], &kRefs[1]}); }
};

TEST_F(LayoutAndEdge, EachLayoutShowsItsOwnControls) {
  // 1519 serves two layouts: the poster and the booklet both show it, under different texts, while
  // 1498 and 1777 belong to the booklet alone.
  struct Case {
    DWORD layout;
    bool poster;   // 1519 shown
    bool booklet;  // 1498, 1777 shown
    const char* picture;
  } cases[] = {{0, false, false, "dialog16_normal"}, {1, true, false, "dialog16_poster"},
               {2, true, true, "dialog16_booklet"}};
  for (const Case& c : cases) {
    // Both settings are in place before the dialog opens, since the checks read what it shows on
    // opening. With 5158 at 10, the booklet text counts 4 pages to a sheet: 10 x 4 = 40.
    Set(321, c.layout);
    Set(5158, 10);
    RunModal(529, UI_LayoutDlgProc, [&](HWND d) {
      EXPECT_EQ(Shown(d, 1519), c.poster) << c.layout;
      EXPECT_EQ(Shown(d, 1498), c.booklet) << c.layout;
      EXPECT_EQ(Shown(d, 1777), c.booklet) << c.layout;
      if (c.booklet) {
        EXPECT_EQ(Text(d, 1777), u"10 sheets make a booklet of 40 pages.");
        EXPECT_EQ(Text(d, 1519), u"Booklet");
      } else if (c.poster) {
        EXPECT_EQ(Text(d, 1519), u"Poster");
      }
      EXPECT_TRUE(pictures_.Save(d, c.picture));
      tavo_sim_ClickId(d, 1091);
    });
  }
}

TEST_F(LayoutAndEdge, TheShiftGroupFollowsItsSwitch) {
  Set(459, 0);
  HWND d = ShowPage(2770, UI_EdgeShiftDlgProc);
  ASSERT_NE(d, nullptr);
  for (INT id : {2781, 2782, 2785, 2784, 2771, 2772}) EXPECT_FALSE(Shown(d, id)) << id;
  EXPECT_TRUE(pictures_.Save(frame_, "page29_shift_off"));
  Set(459, 1);
  // The page is already built when 459 changes; the activation notice is the point at which it
  // must take up the new value.
  Notify(PSN_SETACTIVE);
  for (INT id : {2781, 2782, 2785, 2784, 2771, 2772}) EXPECT_TRUE(Shown(d, id)) << id;
  EXPECT_TRUE(pictures_.Save(frame_, "page29_shift_on"));
}

TEST(EdgeIcons, TheTableOfTheTwoPictures) {
  WORD icon = 0;
  ASSERT_EQ(UI_EdgeIconId(1645, 2, 3, 5, &icon), 0);
  EXPECT_EQ(icon, 1004);
  ASSERT_EQ(UI_EdgeIconId(1646, 2, 3, 5, &icon), 0);
  EXPECT_EQ(icon, 895);
  struct Case {
    INT control, edge, variant;
    WORD icon;
  } cases[] = {{1645, 0, 0, 893}, {1645, 0, 1, 893}, {1645, 0, 2, 1003}, {1646, 0, 2, 891}, {1646, 0, 1, 892},
               {1645, 4, 0, 887}, {1646, 4, 3, 886},  {1645, 1, 3, 1001}, {1646, 3, 0, 888}};
  for (const Case& c : cases) {
    // Stops at the first failed lookup, because icon would otherwise be compared while it may
    // still hold the result of the previous row.
    ASSERT_EQ(UI_EdgeIconId(c.control, c.edge, c.variant, 5, &icon), 0) << c.edge;
    EXPECT_EQ(icon, c.icon) << c.control << " " << c.edge << " " << c.variant;
  }
  // A result of 1 is a refusal. The fourth argument bounds the edge: 3 of 3 is refused although
  // edge 3 has a row, and 5 of 6 is refused because the rows end at 4.
  EXPECT_EQ(UI_EdgeIconId(1645, 5, 0, 6, &icon), 1) << "no sixth value";
  EXPECT_EQ(UI_EdgeIconId(1645, 3, 0, 3, &icon), 1) << "past the option list";
  EXPECT_EQ(UI_EdgeIconId(1647, 0, 0, 5, &icon), 1);
}

}  // namespace
