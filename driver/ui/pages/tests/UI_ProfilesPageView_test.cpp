// The colour profiles page in its sheet: a stored profile that is gone is
// forgotten when the page opens, a chosen real profile is taken and shown,
// a refused one changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "driver/ui/pages/UI_ProfilesPage.h"
#include "driver/ui/pages/tests/devtabs_fixture.h"
#include "platform/tavo_sim_info.h"

namespace {

// Opens a sheet with the profiles page alone, drives its buttons, and compares the stored settings
// with what the combo boxes show. A test calls Start() first, then puts any settings the page
// should find, and then creates the dialog with Page(), because the check for a lost profile runs
// as the page opens. After a choice the settings are read at once, and the lists after Activate().
// Message boxes are counted from the end of Start(), so a count covers the whole test.
class ProfilesPage : public devtabs_test::Sheet {
 protected:
  // The message boxes are cleared last, so one shown while the sheet opens is not counted against
  // the page.
  void Start() {
    const UI_DialogRef* refs[] = {&UI_ProfilesPageRef};
    Open(refs, 1);
    tavo_sim_ClearMessageBoxes();
  }
  void TearDown() override {
    tavo_sim_ClearMessageBoxes();
    devtabs_test::Sheet::TearDown();
  }
  void SetText(DDMID id, const char16_t* text) {
    LPCWSTR t = text;
    ASSERT_EQ(dm_SetValue(id, Dm(), Pd(), 6, 258, &t), DM_ST_OK);
  }
  // A failed read gives a text of its own, so it cannot pass for the empty text expected of a
  // forgotten profile.
  std::u16string Text(DDMID id) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot v = 0;
    if (dm_GetValue(id, Dm(), Pd(), &type, &size, &v) != DM_ST_OK) return u"<unreadable>";
    return reinterpret_cast<LPCWSTR>(v);
  }
  // CB_GETLBTEXT takes no buffer length, so an entry must fit in 128 characters with its
  // terminator. The zeroed buffer gives an empty text for a missing entry.
  std::u16string Item(INT combo, INT n) {
    WCHAR b[128] = {};
    SendDlgItemMessageW(dialog_, combo, CB_GETLBTEXT, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(b));
    return b;
  }
  HWND Page() { return Show(507, devtabs_test::StandIn<27, UI_DLGKIND_SHEET_PAGE, UI_ProfilesDlgProc>); }
};

TEST_F(ProfilesPage, AStoredProfileThatIsGoneIsForgottenWhenThePageOpens) {
  Start();
  SetText(1832, u"C:\\Profiles\\gone.icc");
  DWORD on = 1;
  bool set = false;
  // Tries the value types in turn until the setting accepts one; the short circuit skips the rest.
  // Type 3 goes with 2 bytes, type 8 with 1, the others with 4. The narrower sizes still read 1,
  // as the low byte comes first.
  for (WORD type : {WORD(4), WORD(1), WORD(3), WORD(8)})
    set = set || dm_SetValue(1303, Dm(), Pd(), type, type == 3 ? 2 : type == 8 ? 1 : 4, &on) == DM_ST_OK;
  ASSERT_TRUE(set);
  ASSERT_NE(Page(), nullptr);
  ASSERT_EQ(tavo_sim_GetMessageBoxCount(), 1u);
  TAVO_SIM_MESSAGEBOX box{};
  ASSERT_TRUE(tavo_sim_GetMessageBox(0, &box));
  // The line break directly before the name shows that the folder is not put in front of it.
  EXPECT_NE(std::u16string(box.text).find(u"\ngone.icc"), std::u16string::npos);
  EXPECT_EQ(Text(1832), u"");
  EXPECT_EQ(Get(1303), 0u);
  EXPECT_EQ(SendDlgItemMessageW(dialog_, 1081, CB_GETCOUNT, 0, 0), 1);
  EXPECT_EQ(Item(1081, 0), u"None");
}

TEST_F(ProfilesPage, AChosenRgbProfileIsTakenAndShownAndARefusedOneChangesNothing) {
  Start();
  ASSERT_NE(Page(), nullptr);
  // Two entries are there before any file is chosen, so an accepted file becomes the third, index
  // 2.
  EXPECT_EQ(SendDlgItemMessageW(dialog_, 1082, CB_GETCOUNT, 0, 0), 2);
  // The answer has to be waiting before the click, which opens the file dialog and returns after
  // it is answered.
  tavo_sim_QueueFileDialogAnswer(u"Z:\\usr\\share\\color\\icc\\sRGB.icc");
  tavo_sim_ClickId(dialog_, 1000);
  EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 0u);
  EXPECT_EQ(Get(1303), 1u);
  EXPECT_EQ(Text(1832), u"Z:\\usr\\share\\color\\icc\\sRGB.icc");
  Activate();
  EXPECT_EQ(Item(1081, 1), u"sRGB.icc");
  EXPECT_EQ(SendDlgItemMessageW(dialog_, 1081, CB_GETCURSEL, 0, 0), 1);
  Picture("profiles_chosen");

  tavo_sim_QueueFileDialogAnswer(u"Z:\\usr\\share\\color\\icc\\ITULab.icc");
  tavo_sim_ClickId(dialog_, 1001);
  EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 1u) << "refused with a warning";
  // A refusal leaves both the setting and the list of two entries as they were.
  EXPECT_EQ(Text(1833), u"");
  EXPECT_EQ(SendDlgItemMessageW(dialog_, 1082, CB_GETCOUNT, 0, 0), 2);

  tavo_sim_QueueFileDialogAnswer(u"Z:\\usr\\share\\color\\icc\\compatibleWithAdobeRGB1998.icc");
  tavo_sim_ClickId(dialog_, 1001);
  EXPECT_EQ(Get(1304), 1u);
  EXPECT_EQ(Get(1305), 0u);
  Activate();
  EXPECT_EQ(SendDlgItemMessageW(dialog_, 1082, CB_GETCURSEL, 0, 0), 2) << "the file";
}

}  // namespace
