// The box print dialog over the framework: what a box number and a box
// password may be, and the warning each refusal shows.
#include "driver/ui/pages/UI_JobDetailDialogs.h"

#include "driver/ui/pages/tests/docpages_fixture.h"
#include "platform/commctrl.h"
#include "platform/tavo_sim_info.h"
#include "platform/tavo_sim_window.h"

namespace {

// Open is handed the addresses of these entries, so they live at namespace scope and outlast each
// fixture object.
const UI_DialogRef kRefs[] = {{44, &UI_JobDetail44Desc, nullptr}, {43, &UI_JobDetail43Desc, nullptr}};

class JobDetails : public docpages_test::Sheet {
 protected:
  void SetUp() override { Open({&kRefs[0], &kRefs[1]}); }
  // Types into the field, then leaves it for another; the boxes it made.
  static std::vector<std::u16string> TypeAndLeave(HWND d, INT field, const char16_t* text, INT next) {
    // Empties the recorded boxes first, so that the list returned holds what this one attempt
    // raised and nothing from the case before.
    tavo_sim_ClearMessageBoxes();
    tavo_sim_Type(GetDlgItem(d, field), text, FALSE);
    SetFocus(GetDlgItem(d, next));
    std::vector<std::u16string> said;
    TAVO_SIM_MESSAGEBOX box{};
    // Reads by index until the simulator has no further box: said[0] is box 0, and an empty result
    // means the field was left without a warning.
    for (DWORD i = 0; tavo_sim_GetMessageBox(i, &box); ++i) said.push_back(box.text);
    return said;
  }
};

TEST_F(JobDetails, ABoxNumberIsANumberFrom1To500) {
  RunModal(3400, UI_JobDetail44DlgProc, [&](HWND d) {
    // 0 and 501 sit just outside the range and 500 is its upper end. 12a is the odd row: it raises
    // no box, yet the field does not end up showing it, so boxes and kept are checked apart.
    struct Case {
      const char16_t* typed;
      size_t boxes;
      bool kept;
    } cases[] = {{u"0", 1, false}, {u"501", 1, false}, {u"12a", 0, false}, {u"7", 0, true}, {u"500", 0, true}};
    for (const Case& c : cases) {
      const auto said = TypeAndLeave(d, 1557, c.typed, 1552);
      ASSERT_EQ(said.size(), c.boxes) << std::string(c.typed, c.typed + 3);
      if (c.boxes) {
        EXPECT_NE(said[0].find(u"a number from 1 to 500"), std::u16string::npos);
      }
      // A refused text gives way to the number stored before.
      EXPECT_EQ(Text(d, 1557) == c.typed, c.kept) << std::string(c.typed, c.typed + 3);
      if (c.boxes) {
        EXPECT_EQ(GetFocus(), GetDlgItem(d, 1557)) << "the field keeps the focus " << std::string(c.typed, c.typed + 3);
      }
    }
    tavo_sim_ClickId(d, 1091);
  });
}

TEST_F(JobDetails, ABoxPasswordShorterThanFourDigitsIsRefused) {
  RunModal(3400, UI_JobDetail44DlgProc, [&](HWND d) {
    auto said = TypeAndLeave(d, 1558, u"123", 1552);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(u"4 digits"), std::u16string::npos);
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 1558));
    EXPECT_TRUE(TypeAndLeave(d, 1558, u"1234", 1552).empty());
    EXPECT_TRUE(TypeAndLeave(d, 1558, u"", 1552).empty()) << "an empty password is allowed";
    tavo_sim_ClickId(d, 1091);
  });
}

TEST_F(JobDetails, CancelWithoutABoxNumberLeavesNoBoxPrintJob) {
  // Starts from a nonzero value, so that the 0 read at the end can only have been written while
  // the dialog ran.
  Set(334, 3);
  RunModal(3400, UI_JobDetail44DlgProc, [&](HWND d) {
    tavo_sim_Type(GetDlgItem(d, 1557), u"", FALSE);
    tavo_sim_ClickId(d, 1091);
  });
  EXPECT_EQ(Get(334), 0u);
}

}  // namespace
