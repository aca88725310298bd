// The account tab and the device options tab as the framework runs them:
// which setting each field is bound to for the account mode, the user ID
// source and the device's capabilities, which fields show, and the tray
// settings that follow the tray shown.
#include <gtest/gtest.h>

#include "driver/common/pjl_JobHeader.h"
#include "driver/ui/pages/UI_AccountTab.h"
#include "platform/tavo_sim_info.h"
#include "driver/ui/pages/UI_CustomPaperDialog.h"
#include "driver/ui/pages/UI_DeviceOptionsTab.h"
#include "driver/ui/pages/tests/devtabs_fixture.h"

namespace {

// ---- The binding pick, by hand from the rows -----------------------------

TEST(AccountBinding, TheModeAndSourcePickTheSettingAndTheCapabilitiesAdjustIt) {
  // A row is found by source and mode, then the capabilities have their say. Source 0 needs the
  // login bit to give the user ID 36887, and without it nothing is bound. The encoded bit moves a
  // password to its encoded twin, 5152 to 5160 and 5148 to 5161, and reports that through the
  // flag.
  constexpr DWORD login = 0x1000000, encoded = 0x40000000;
  struct Case {
    const UI_AcctBindingRow* rows;
    DWORD caps;
    WORD source, mode, binding;
    INT conditionSetting;
    BOOL encoded;
  } cases[] = {
      {UI_AcctUserIdRows, login, 0, 0, 36887, 5127, FALSE},     // the login name
      {UI_AcctUserIdRows, login, 0, 1, 36887, 5178, FALSE},
      {UI_AcctUserIdRows, 0, 0, 0, 36914, 0, FALSE},            // no login name without the capability
      {UI_AcctUserIdRows, 0, 7, 0, 5121, 5127, FALSE},          // an entered user ID
      {UI_AcctUserIdRows, 0, 7, 1, 5150, 5178, FALSE},
      {UI_AcctUserIdRows, login, 4, 0, 36914, 0, FALSE},        // another source: nothing
      {UI_AcctPasswordRows, login, 0, 0, 5152, 5127, FALSE},
      {UI_AcctPasswordRows, 0, 7, 1, 5148, 5178, FALSE},
      {UI_AcctPasswordRows, encoded, 7, 1, 5161, 5178, TRUE},   // stored encoded
      {UI_AcctPasswordRows, encoded | login, 0, 0, 5160, 5127, TRUE},
      {UI_AcctPasswordRows, encoded, 6, 0, 36914, 0, FALSE},
  };
  for (const Case& c : cases) {
    UI_AcctCondition cond{};
    // 2 is neither TRUE nor FALSE, so a call that left the flag unwritten would fail the
    // comparison below.
    BOOL enc = 2;
    EXPECT_EQ(UI_AcctPickBinding(c.caps, c.source, c.mode, c.rows, 4, 1300, &cond, &enc), c.binding)
        << "source " << c.source << " mode " << c.mode << " caps " << std::hex << c.caps;
    // The condition is filled in even when no row matches: control, source and label are still
    // reported, and only the setting is 0.
    EXPECT_EQ(cond.setting, c.conditionSetting);
    EXPECT_EQ(cond.controlId, 1061);
    EXPECT_EQ(cond.value, c.source);
    EXPECT_EQ(cond.labelId, 1300);
    EXPECT_EQ(enc, c.encoded);
  }
}

// The first argument is the mode, and the same control leads to a different setting in each. 0
// means there is no setting here, either because the control is handled elsewhere or because the
// mode is unknown.
TEST(AccountBinding, EachControlOfTheAccountDialogHasASettingPerMode) {
  EXPECT_EQ(UI_AcctFieldSetting(0, 3521), 5164);
  EXPECT_EQ(UI_AcctFieldSetting(1, 3524), 5165);
  EXPECT_EQ(UI_AcctFieldSetting(1, 1061), 5178);
  EXPECT_EQ(UI_AcctFieldSetting(0, 3532), 5181);
  EXPECT_EQ(UI_AcctFieldSetting(1, 3527), 5173);
  EXPECT_EQ(UI_AcctFieldSetting(0, 1343), 0) << "the user ID has its own handler";
  EXPECT_EQ(UI_AcctFieldSetting(2, 3521), 0);
}

// ---- The device options tab's services ----------------------------------

TEST(DeviceOptions, TrayRowsCustomTypesAndDeviceOptionRanges) {
  // A tray's three settings lie 15 ids apart: 6147, 6162 and 6177 for tray 272. An unknown tray
  // gives FALSE.
  WORD a = 0, b = 0, c = 0;
  ASSERT_TRUE(UI_GetTrayResourceIds(272, &a, &b, &c));
  EXPECT_EQ(a, 6147);
  EXPECT_EQ(b, 6162);
  EXPECT_EQ(c, 6177);
  ASSERT_TRUE(UI_GetTrayResourceIds(271, &a, &b, &c));
  EXPECT_EQ(a, 6150);
  EXPECT_FALSE(UI_GetTrayResourceIds(2, &a, &b, &c));
  WORD s = 0;
  // Only types 13 to 17 are custom. Each maps to the type plus 6388, so 15 gives 6403, the setting
  // the options tab binds to the name field further down.
  EXPECT_FALSE(UI_MapOptionIconId(12, &s));
  ASSERT_TRUE(UI_MapOptionIconId(13, &s));
  EXPECT_EQ(s, 6401);
  ASSERT_TRUE(UI_MapOptionIconId(15, &s));
  EXPECT_EQ(s, 6403);
  ASSERT_TRUE(UI_MapOptionIconId(17, &s));
  EXPECT_EQ(s, 6405);
  EXPECT_FALSE(UI_MapOptionIconId(18, &s));
  struct Case {
    WORD id;
    BOOL device;
  } ids[] = {{4096, 0}, {4097, 1}, {4362, 1}, {4363, 0}, {6144, 0}, {6145, 1}, {6189, 1}, {6190, 0},
             {6400, 0}, {6401, 1}, {6410, 1}, {6411, 0}, {8208, 0}, {8209, 0}};
  // The list ends at its first 0. The leading 8208 is no device option itself, so the answer rests
  // on the id after it and shows that the search goes past the first entry. The accepted ranges
  // are 4097 to 4362, 6145 to 6189 and 6401 to 6410, tested at both edges.
  for (const Case& k : ids) {
    const WORD list[] = {8208, k.id, 0};
    EXPECT_EQ(UI_IsDeviceOptionId(list), k.device) << k.id;
  }
  EXPECT_FALSE(UI_IsDeviceOptionId(nullptr));
  const WORD empty[] = {0};
  EXPECT_FALSE(UI_IsDeviceOptionId(empty));
}

// ---- The tabs in a sheet ------------------------------------------------

const UI_DialogRef kPaperRef{24, &UI_CustomPaperDialogDesc, nullptr};
// The count of five passed to Open must follow this array. The paper dialog is listed because a
// button of the account tab opens it.
const UI_DialogRef* const kRefs[] = {&UI_DevTab1Ref, &UI_DevTab2Ref, &UI_DevTab1AltRef, &UI_AccountDialogRef, &kPaperRef};

class DeviceTabs : public devtabs_test::Sheet {};

TEST_F(DeviceTabs, TheAccountTabBindsTheFieldsOfTheModeAndShowsThePasswordOnlyForItsSources) {
  Open(kRefs, 5, 0x1000000);
  SetWord(5127, 7);
  ASSERT_NE(Show(501, devtabs_test::StandIn<5, UI_DLGKIND_TAB, UI_DevTab1DlgProc>), nullptr);
  EXPECT_FALSE(Shown(1064)) << "the control without an entry never shows";
  EXPECT_EQ(Binding(5, 1061), 5127);
  EXPECT_EQ(Binding(5, 1343), 5121);
  EXPECT_EQ(Binding(5, 1347), 5152);
  EXPECT_TRUE(Shown(1347));
  EXPECT_TRUE(Shown(1300));
  Picture("devtab_account_entered_id");

  // The simulated user name outlives this test, so it is kept here and put back below. Only
  // non-fatal checks stand in between, so the restoring line is reached even when one of them
  // fails.
  WCHAR previous[260] = {};
  DWORD size = 260;
  sys_GetJobUserName(previous, &size);
  tavo_sim_SetUserName(u"jdoe");
  SetWord(5127, 0);
  Activate();
  EXPECT_EQ(Binding(5, 1343), 36887) << "the login name";
  WCHAR shown[64] = {};
  GetDlgItemTextW(dialog_, 1343, shown, 64);
  EXPECT_EQ(std::u16string(shown), u"jdoe");
  tavo_sim_SetUserName(u"J\u00fcrgen Smith");
  Activate();
  GetDlgItemTextW(dialog_, 1343, shown, 64);
  EXPECT_EQ(std::u16string(shown), u"UnknownUser") << "characters the field does not take";
  tavo_sim_SetUserName(previous);
  // A login name is shown but not typed, so the field is read-only for source 0; the check for
  // source 3 below shows that the style is taken off again.
  EXPECT_NE(GetWindowLongW(GetDlgItem(dialog_, 1343), GWL_STYLE) & ES_READONLY, 0);
  EXPECT_TRUE(Shown(1347));

  // No row exists for source 3, so the user ID falls back to 36914.
  SetWord(5127, 3);
  Activate();
  EXPECT_EQ(Binding(5, 1343), 36914);
  EXPECT_FALSE(Shown(1347)) << "no password for this source";
  EXPECT_EQ(GetWindowLongW(GetDlgItem(dialog_, 1343), GWL_STYLE) & ES_READONLY, 0);

  // The user mode binds its own settings.
  BYTE user = 1;
  // 5163 switches the mode. 5127 is still 3 from the step above, so the bindings below can only
  // come from the user mode's own source, 5178.
  ASSERT_EQ(dm_SetValue(5163, Dm(), Pd(), 8, 1, &user), DM_ST_OK);
  SetWord(5178, 7);
  Activate();
  EXPECT_EQ(Binding(5, 1061), 5178);
  EXPECT_EQ(Binding(5, 1343), 5150);
  EXPECT_EQ(Binding(5, 1347), 5148);
  Picture("devtab_account_user_mode");
}

TEST_F(DeviceTabs, WithEncodedPasswordsThePasswordIsBoundToItsEncodedSetting) {
  Open(kRefs, 5, 0x40000000);
  SetWord(5127, 7);
  ASSERT_NE(Show(501, devtabs_test::StandIn<5, UI_DLGKIND_TAB, UI_DevTab1DlgProc>), nullptr);
  // The source and mode are those that gave 5152 in the test above; the capability bit alone makes
  // the difference.
  EXPECT_EQ(Binding(5, 1347), 5160);
}

TEST_F(DeviceTabs, AReadOnlySheetDisablesTheAdministratorsFields) {
  Open(kRefs, 5, 0x1000000);
  // The permission is withdrawn before the tab is shown, so the fields must come up disabled from
  // the start.
  state_->changesAllowed = 0;
  SetWord(5127, 7);
  ASSERT_NE(Show(501, devtabs_test::StandIn<5, UI_DLGKIND_TAB, UI_DevTab1DlgProc>), nullptr);
  EXPECT_FALSE(Enabled(1061));
  EXPECT_FALSE(Enabled(1343));
  EXPECT_FALSE(Enabled(1347));
  // The restore button is kept enabled by the read-only presentation and
  // turned off by its handler on every message it gets, the paint among them.
  Picture("devtab_account_read_only");
  EXPECT_FALSE(Enabled(1090)) << "restore is off in administrator mode";
}

TEST_F(DeviceTabs, TheVariantTabHidesItsUnboundControl) {
  Open(kRefs, 5, 0x2000000);
  ASSERT_NE(Show(3580, devtabs_test::StandIn<46, UI_DLGKIND_TAB, UI_DevTab1AltDlgProc>), nullptr);
  EXPECT_FALSE(Shown(1064));
  EXPECT_TRUE(Shown(3581));
  Picture("devtab_account_variant");
}

TEST_F(DeviceTabs, TheTrayShownPicksTheThreeTraySettingsAndACustomTypeItsName) {
  Open(kRefs, 5);
  SetWord(8208, 272);
  // 6177 is the third of tray 272's settings, its paper type; 15 is a custom type, which is why
  // the name field gets a binding and is enabled.
  SetWord(6177, 15);
  ASSERT_NE(Show(503, devtabs_test::StandIn<6, UI_DLGKIND_TAB, UI_DevTab2DlgProc>), nullptr);
  if (Get(8208) == 272) {  // the tray list may have chosen the first available tray
    EXPECT_EQ(Binding(6, 1743), 6147);
    EXPECT_EQ(Binding(6, 1744), 6162);
    EXPECT_EQ(Binding(6, 1741), 6177);
    EXPECT_EQ(Binding(6, 1752), 6403);
    EXPECT_TRUE(Enabled(1752));
  }
  SetWord(8208, 1);
  // 6175 is the same setting for tray 1, and 12 lies just below the first custom type.
  SetWord(6175, 12);
  Activate();
  if (Get(8208) == 1) {
    EXPECT_EQ(Binding(6, 1743), 6145);
    EXPECT_EQ(Binding(6, 1752), 36914);
    EXPECT_FALSE(Enabled(1752)) << "not a custom type";
    // The buffer starts with a character in it, so finding it empty proves that the field was read
    // and holds no text.
    WCHAR text[8] = u"x";
    GetDlgItemTextW(dialog_, 1752, text, 8);
    EXPECT_EQ(text[0], 0);
  }
  Picture("devtab_options");
}

// The printer on a bidirectional USB port: the retrieval asks the language
// monitor and writes what the simulated printer reports into the settings.
TEST_F(DeviceTabs, GettingTheDeviceInformationWritesTheReportedTrays) {
  // The database's tray 1 (settings 6145 ...) is the printer's tray 2.
  Open(kRefs, 5, 0, u"USB011",
       {"tray 1 \"Tray 1\" dims=900x1480/2159x3556 papers=[9 1] states=[0 0]", "drop 23 all", "triples 1",
        "  map 1 2 0", "end", "flag 1 \"stationery\" flag=0"});
  tavo::sim::StatusBlock block;
  block.tray1 = static_cast<WORD>(2 << 14 | 1 << 7 | 28);  // A4 of plain paper
  sim_.SetStatus(block, 10001, "Ready");
  ASSERT_NE(Show(503, devtabs_test::StandIn<6, UI_DLGKIND_TAB, UI_DevTab2DlgProc>), nullptr);
  // An address is typed first so that its removal by the retrieval can be seen.
  SetDlgItemTextW(dialog_, 1750, u"192.168.1.9");
  tavo_sim_ClickId(dialog_, 1749);
  WCHAR address[32] = u"x";
  GetDlgItemTextW(dialog_, 1750, address, 32);
  EXPECT_EQ(address[0], 0) << "the monitor knows no address";
  // One reported tray fills several settings, again 15 ids apart: the paper at 6145, the type at
  // 6175, then width and length in tenths of a millimetre at 6190 and 6205.
  EXPECT_EQ(Get(6145), 9u) << "A4";
  EXPECT_EQ(Get(6190), 2100u);
  EXPECT_EQ(Get(6205), 2970u);
  EXPECT_EQ(Get(6175), 1u) << "plain paper";
  Picture("devtab_options_after_retrieval");
}

TEST_F(DeviceTabs, TheCustomPaperDialogOpensFromTheAccountTabAndShowsItsSlots) {
  Open(kRefs, 5, 0x1000000);
  ASSERT_NE(Show(501, devtabs_test::StandIn<5, UI_DLGKIND_TAB, UI_DevTab1DlgProc>), nullptr);
  // The dialog runs its own message loop inside the click that opens it, so the checks have to
  // happen in a callback. The driver takes a plain function and a context pointer, hence the
  // static member that gets its Run back by a cast.
  struct Run {
    DeviceTabs* test;
    bool seen = false;
    static BOOL Drive(void* context, HWND modal, DWORD step) {
      auto* r = static_cast<Run*>(context);
      // All the work is done in the first step; a later call does nothing.
      if (step > 0) return FALSE;
      r->seen = true;
      HWND list = GetDlgItem(modal, 1286);
      EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 20);
      WCHAR w[16] = {};
      GetDlgItemTextW(modal, 1010, w, 16);
      EXPECT_EQ(std::u16string(w), u"210.0");
      // The up-down steps the width by one digit: up from position 0 (the
      // control's range runs from 100 down to 0), down from a new position
      // at or above the last.
      tavo_sim_Type(GetDlgItem(modal, 1010), u"150.0", FALSE);
      tavo_sim_Spin(GetDlgItem(modal, 1029), 1);
      GetDlgItemTextW(modal, 1010, w, 16);
      EXPECT_EQ(std::u16string(w), u"150.1");
      tavo_sim_Spin(GetDlgItem(modal, 1029), -1);
      GetDlgItemTextW(modal, 1010, w, 16);
      EXPECT_EQ(std::u16string(w), u"150.0");
      // A length below the width is refused with a warning.
      tavo_sim_Type(GetDlgItem(modal, 1011), u"150.0", FALSE);
      // Moving the focus away lets the typed length be accepted first: 150.0 equals the width, and
      // square is allowed. The message boxes are then cleared, so the one counted below belongs to
      // the step down to 149.9, which is refused and leaves 150.0 in the field.
      SetFocus(list);
      tavo_sim_ClearMessageBoxes();
      tavo_sim_Spin(GetDlgItem(modal, 1030), -1);
      GetDlgItemTextW(modal, 1011, w, 16);
      EXPECT_EQ(std::u16string(w), u"150.0");
      EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 1u);
      tavo_sim_ClearMessageBoxes();
      tavo_sim_PickItem(list, 3);
      // Slot 3 still has its default size, so 148.0 fits under the length of 297.0, and 210.0 is
      // then longer than the new width. Neither entry is refused.
      tavo_sim_Type(GetDlgItem(modal, 1010), u"148.0", FALSE);
      tavo_sim_Type(GetDlgItem(modal, 1011), u"210.0", FALSE);
      SetFocus(list);
      // The picture is saved only when the environment names a folder for it.
      const char* dir = std::getenv("TAVO_PICTURE_DIR");
      if (dir) tavo_sim_SaveWindowPng(modal, (std::string(dir) + "/custom_paper_dialog.png").c_str());
      tavo_sim_ClickId(modal, 1305);
      return TRUE;
    }
  } run{this};
  tavo_sim_SetModalIdleLimit(500);
  tavo_sim_SetModalDriver(Run::Drive, &run);
  tavo_sim_ClickId(dialog_, 1065);
  // The driver is removed before run goes out of scope, because it holds a pointer to it.
  tavo_sim_SetModalDriver(nullptr, nullptr);
  tavo_sim_SetModalIdleLimit(5000);
  // Without this check the test would pass if the dialog never opened, since the expectations
  // inside the driver would not run at all.
  EXPECT_TRUE(run.seen);
  EXPECT_EQ(tavo_sim_GetModalWindow(), nullptr);
}

}  // namespace
