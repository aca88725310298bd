// Document tab 4 and the driver information dialog it opens, over the
// framework: the hidden controls and the gesture that shows them, the
// dmScale field's state by the selected list setting, the information
// dialog's texts and its version value.
#include "driver/ui/pages/UI_DetailedSettingsTab.h"
#include "driver/ui/pages/UI_DriverInfoDialog.h"

#include "driver/ui/pages/tests/docpages_fixture.h"

namespace {

const UI_DialogRef kInfo{8, &UI_InfoDesc, nullptr};

class DetailedTab : public docpages_test::Sheet {
 protected:
  void SetUp() override { Open({&UI_DocTab4Ref, &kInfo}); }
  // A double click on the dialog at the middle of a control, with keys.
  static void DoubleClickOn(HWND dialog, INT id, WPARAM keys) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    SendMessageW(dialog, WM_LBUTTONDBLCLK, keys, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  }
};

TEST_F(DetailedTab, TheHiddenControlShowsOnlyWithBothButtonsShiftAndControl) {
  HWND d = ShowPage(504, UI_Tab4DlgProc);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(Shown(d, 3311));
  EXPECT_FALSE(Shown(d, 3313));
  EXPECT_TRUE(pictures_.Save(frame_, "tab4_detailed_shown"));
  DoubleClickOn(d, 3313, MK_SHIFT | MK_CONTROL | MK_LBUTTON);
  EXPECT_FALSE(Shown(d, 3313)) << "without the right button";
  DoubleClickOn(d, 3313, MK_LBUTTON | MK_RBUTTON | MK_SHIFT | MK_CONTROL);
  EXPECT_TRUE(Shown(d, 3313));
  EXPECT_FALSE(Shown(d, 3311)) << "the test button stays hidden";
}

TEST(DetailedTabScale, TheScaleFieldFollowsSetting1324AndTheSheet) {
  EXPECT_EQ(UI_Tab4ScaleState(1324, 1, TRUE), 0);
  EXPECT_EQ(UI_Tab4ScaleState(1324, 0, TRUE), 1);
  EXPECT_EQ(UI_Tab4ScaleState(1324, 1, FALSE), 1);
  EXPECT_EQ(UI_Tab4ScaleState(457, 1, TRUE), 6);
  EXPECT_EQ(UI_Tab4ScaleState(0, 1, TRUE), 6);
}

TEST_F(DetailedTab, TheInformationDialogShowsTheVersionAndItsHiddenControl) {
  INT_PTR r = RunModal(510, UI_InfoDlgProc, [&](HWND d) {
    EXPECT_TRUE(pictures_.Save(d, "dialog8_driver_information_shown"));
    const std::u16string block = Text(d, 1213);
    EXPECT_NE(block.find(u"Version 2.5.4.0 ("), std::u16string::npos) << std::string(block.begin(), block.end());
    // An application's sheet (caller mode without bit 4) is a recognised caller.
    LPWSTR recognised = UI_InfoTextBlock(state_->db, TRUE);
    ASSERT_NE(recognised, nullptr);
    EXPECT_EQ(block, std::u16string(recognised));
    GlobalFree(recognised);
    EXPECT_EQ(Text(d, 1761), u"This driver prints on every model of the series.");
    EXPECT_FALSE(Shown(d, 3281));
    DoubleClickOn(d, 3281, MK_SHIFT | MK_CONTROL);
    EXPECT_FALSE(Shown(d, 3281));
    DoubleClickOn(d, 3281, MK_LBUTTON | MK_RBUTTON | MK_SHIFT | MK_CONTROL);
    EXPECT_TRUE(Shown(d, 3281));
    EXPECT_TRUE(pictures_.Save(d, "dialog8_driver_information_revealed"));
    EndDialog(d, IDOK);
  });
  EXPECT_EQ(r, IDOK);
  LPWSTR other = UI_InfoTextBlock(state_->db, FALSE);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(std::u16string(other).find(u").\nAll rights reserved."), std::u16string::npos)
      << "an unrecognised caller adds a full stop to the version";
  GlobalFree(other);
  EXPECT_EQ(UI_InfoVersionValue(0x02051234), 0x1234u);
  EXPECT_EQ(UI_InfoVersionValue(0x02061234), 0x02061234u);
  EXPECT_EQ(UI_InfoVersionValue(0x03051234), 0x03051234u);
}

}  // namespace
