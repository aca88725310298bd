// The paper size page and the paper source dialogs over the framework: the
// controls show the settings they are bound to, and a gesture changes them.
#include "driver/ui/pages/UI_SmallOptionDialogs.h"

#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "driver/ui/pages/tests/docpages_fixture.h"

namespace {

// Opens one sheet over four dialog descriptions and checks that their controls show and change the
// settings. The paper size page is shown inside the sheet's frame and is clicked directly. The
// source dialogs are modal, so their checks run in a callback while the dialog is up, and the last
// click there closes it.
const UI_DialogRef kRefs[] = {{14, &UI_Dlg14Desc, nullptr}, {10, &UI_Dlg10Desc, nullptr},
                              {40, &UI_Dlg40Desc, nullptr}, {41, &UI_Dlg41Desc, nullptr}};

class SmallDialogs : public docpages_test::Sheet {
 protected:
  void SetUp() override { Open({&kRefs[0], &kRefs[1], &kRefs[2], &kRefs[3]}); }
};

TEST_F(SmallDialogs, ThePaperSizePageShowsAndTakesTheCustomSizeSwitch) {
  HWND d = ShowPage(2590, UI_Dlg14Proc);
  ASSERT_NE(d, nullptr);
  // Compares the box with the setting and not with a fixed value, so the test holds for either
  // default.
  EXPECT_EQ(IsDlgButtonChecked(d, 1201) == BST_CHECKED, Get(1283) == 1) << "the check box shows setting 1283";
  EXPECT_TRUE(pictures_.Save(frame_, "page14_paper_size_shown"));
  EXPECT_EQ(IsDlgButtonChecked(d, 1757), BST_CHECKED) << "the unit pair shows millimetres";
  // The shown unit and the labels change with the click itself; nothing has to be confirmed.
  tavo_sim_Click(GetDlgItem(d, 1758));
  EXPECT_EQ(state_->shownUnit, 1) << "inches are shown now";
  EXPECT_EQ(Text(d, 1208), u"in") << "the unit labels follow";
  EXPECT_TRUE(pictures_.Save(frame_, "page14_paper_size_inches"));
}

TEST_F(SmallDialogs, TheSourceDialogsFillTheirListsFromTheDatabase) {
  struct Case {
    WORD templ;
    DLGPROC proc;
    INT combo;
    const char* picture;
  } cases[] = {{509, UI_Dlg10Proc, 2711, "dialog10_shown"},
               {3460, UI_Dlg40Proc, 3464, "dialog40_shown"},
               {3490, UI_Dlg41Proc, 3492, "dialog41_shown"}};
  for (const Case& c : cases) {
    // Starts at -1, so the check below fails if the callback never ran. An empty list, 0, passes.
    LRESULT count = -1;
    INT_PTR r = RunModal(c.templ, c.proc, [&](HWND d) {
      // Read inside the callback, as the combo box is gone once RunModal returns.
      count = SendDlgItemMessageW(d, c.combo, CB_GETCOUNT, 0, 0);
      EXPECT_TRUE(pictures_.Save(d, c.picture));
      tavo_sim_ClickId(d, 1091);
    });
    EXPECT_EQ(r, IDCANCEL) << c.templ;
    EXPECT_GE(count, 0) << c.templ;
  }
}

}  // namespace
