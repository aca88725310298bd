// Document tab 1 over the framework: the copies field's limit from its
// range, the job type button opening the dialog of the job type, the
// paper sheet's pages, and the tab's picture.
#include "driver/ui/pages/UI_BasicSettingsTab.h"

#include "driver/ui/UI_StateAccess.h"
#include "driver/ui/controls/UI_TrayTooltips.h"
#include "driver/ui/pages/UI_ColourTab.h"
#include "driver/ui/pages/UI_EdgeShiftPage.h"
#include "driver/ui/pages/UI_JobDetailDialogs.h"
#include "driver/ui/pages/UI_LayoutDialog.h"
#include "driver/ui/pages/UI_PaperMarginsPage.h"
#include "driver/ui/pages/UI_SmallOptionDialogs.h"
#include "driver/ui/pages/tests/docpages_fixture.h"
#include "platform/tavo_sim_window.h"

namespace {

const UI_DialogRef kDialogs[] = {{16, &UI_LayoutDesc, nullptr},      {14, &UI_Dlg14Desc, nullptr},
                                 {29, &UI_EdgeShiftDesc, nullptr},   {28, &UI_MarginsDesc, nullptr},
                                 {22, &UI_JobDetail22Desc, nullptr}, {42, &UI_JobDetail42Desc, nullptr},
                                 {44, &UI_JobDetail44Desc, nullptr}, {43, &UI_JobDetail43Desc, nullptr}};

class BasicTab : public docpages_test::Sheet {
 protected:
  void SetUp() override {
    std::vector<const UI_DialogRef*> refs{&UI_DocTab1Ref};
    for (const UI_DialogRef& r : kDialogs) refs.push_back(&r);
    Open(refs);
  }
};

TEST_F(BasicTab, TheTabShowsItsSettingsAndLimitsTheCopiesByTheirRange) {
  HWND d = ShowPage(520, UI_Tab1DlgProc);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(pictures_.Save(frame_, "tab1_basic_shown"));
  // The page's start made the tray tooltips of the printer picture (the
  // sample model draws no trays in it, so they hold no tools).
  UI_TrayTooltips* tips = UI_StateGetTooltips(state_);
  ASSERT_NE(nullptr, tips);
  EXPECT_EQ(UI_StateGetTooltipWnd(state_, 1), tips->tooltip);
  EXPECT_EQ(Text(d, 1011), std::u16string(u"1")) << "the copies of the settings";
  // The paper and output paper lists hold their options, one chosen.
  for (int list : {1006, 1008}) {
    EXPECT_GT(SendDlgItemMessageW(d, list, CB_GETCOUNT, 0, 0), 0) << list;
    EXPECT_GE(SendDlgItemMessageW(d, list, CB_GETCURSEL, 0, 0), 0) << list;
  }
  EXPECT_EQ(SendDlgItemMessageW(d, 1011, EM_GETLIMITTEXT, 0, 0), 3) << "up to 999 copies";
  EXPECT_EQ(IsDlgButtonChecked(d, Get(7) == 2 ? 3837 : 3836), BST_CHECKED) << "the orientation";
}

TEST_F(BasicTab, TheJobTypeButtonOpensTheDialogOfTheJobType) {
  struct Case {
    DWORD type;
    INT control;  // a control only that dialog has
  } cases[] = {{1, 1550}, {2, 1549}, {3, 1557}, {4, 3371}};
  HWND d = ShowPage(520, UI_Tab1DlgProc);
  ASSERT_NE(d, nullptr);
  for (const Case& c : cases) {
    Set(334, c.type);
    HWND opened = nullptr;
    bool has = false;
    DriveModals([&](HWND modal) {
      opened = modal;
      has = GetDlgItem(modal, c.control) != nullptr;
      if (c.type == 1) {
        EXPECT_TRUE(pictures_.Save(modal, "dialog22_secure_print_opened"));
      }
      EndDialog(modal, IDCANCEL);
    });
    tavo_sim_Click(GetDlgItem(d, 3833));
    StopModals();
    EXPECT_NE(opened, nullptr) << c.type;
    EXPECT_TRUE(has) << c.type;
  }
}

TEST(BasicTabCopies, TheLimitIsTheDigitsOfTheMaximum) {
  EXPECT_EQ(UI_CopiesDigits(999), 3);
  EXPECT_EQ(UI_CopiesDigits(9999), 4);
  EXPECT_EQ(UI_CopiesDigits(9), 1);
  EXPECT_EQ(UI_CopiesDigits(10), 2);
  EXPECT_EQ(UI_CopiesDigits(0), 1);
}

TEST(MarginSideIcons, PortraitAndLandscape) {
  EXPECT_EQ(UI_MarginSideIcon(1661, 1), 876);
  EXPECT_EQ(UI_MarginSideIcon(1661, 2), 900);
  EXPECT_EQ(UI_MarginSideIcon(1664, 2), 879);
  EXPECT_EQ(UI_MarginSideIcon(1663, 1), 884);
  EXPECT_EQ(UI_MarginSideIcon(1665, 1), 0);
  EXPECT_EQ(UI_MarginSideIcon(1662, 3), 0);
}

}  // namespace

// The colour tab over the framework: its lists hold their options, the
// current one chosen; the sample printer has no print mode, so that list
// stays empty and disabled.
class ColourTabShown : public docpages_test::Sheet {
 protected:
  void SetUp() override { Open({&UI_DocTab3Ref}); }
};

TEST_F(ColourTabShown, ItsListsHoldTheirOptionsWithTheCurrentOneChosen) {
  HWND d = ShowPage(505, UI_DocTab3DlgProc);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(pictures_.Save(frame_, "tab3_colour_shown"));
  for (int combo : {1079, 1093}) {
    EXPECT_GT(SendDlgItemMessageW(d, combo, CB_GETCOUNT, 0, 0), 0) << combo;
    EXPECT_GE(SendDlgItemMessageW(d, combo, CB_GETCURSEL, 0, 0), 0) << combo;
  }
  EXPECT_EQ(Text(d, 1079), u"Color");
  EXPECT_FALSE(Enabled(d, 1080));
}
