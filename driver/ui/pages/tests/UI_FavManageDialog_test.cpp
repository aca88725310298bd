// The manage dialog of saved settings sets over the framework: the sets in
// order with the selected one's summary, moving, export of a user set to a
// file and its import as a new set, a failed export told to the user, and
// OK writing the order.
#include "driver/ui/pages/UI_FavManageDialog.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "driver/common/fav_Favorites.h"
#include "driver/ui/pages/UI_Favorites.h"
#include "driver/ui/pages/tests/docpages_fixture.h"
#include "platform/commdlg.h"
#include "platform/tavo_sim.h"
#include "platform/tavo_sim_info.h"

namespace {

// Runs the manage dialog modally over a store that holds a preset in slot 1 and a user set in slot
// 2, then checks both the open dialog and what it leaves behind. The fixture saves the entries and
// their index first, because the record is loaded from them. The lambda given to RunModal drives
// the controls while the dialog is up, and the checks after it read the exported file and the
// stored index. Answers for file dialogs and message boxes are queued before the click that uses
// them.
const UI_DialogRef kManage{36, &UI_FavManageDesc, nullptr};

class ManageDialog : public docpages_test::Sheet {
 protected:
  void SetUp() override {
    Open({&kManage});
    // These go into fav_SaveEntry as the entry's flag: 0 for the preset, 1 for the user set.
    DWORD preset = 0, user = 1;
    ASSERT_TRUE(fav_SaveEntry(printer_, 1, Dm(), u"Standard", u"", &preset));
    auto mine = std::make_unique<DrvDevmode>(*Dm());
    // Three copies make this set differ from the default one, which later shows up as Data=3 in
    // section 12 of the export.
    mine->pub.dmCopies = 3;
    ASSERT_TRUE(fav_SaveEntry(printer_, 2, mine.get(), u"Mine", u"three copies", &user));
    // Slots in display order, so slot 2 (Mine) is the first line. The remaining cells are 0, which
    // ends the list.
    WORD index[24] = {2, 1};
    ASSERT_TRUE(fav_SaveIndex(printer_, index, 24));
    ASSERT_TRUE(UI_FavoritesCreate(state_));
    record_ = UI_GetFavorites(state_);
    record_->capacity = 24;
    ASSERT_TRUE(UI_FavLoadEntries(record_, printer_, state_->db, Dm(), Pd(), docpages_test::kPrinter, nullptr));
    record_->shown = devmode_Alloc(0);
    char root[512] = {};
    tavo_sim_GetSystemRoot(root, sizeof root);
    // C:\sets must exist on the host for the good export. C:\nofolder is not made here, which is
    // what makes the second export fail.
    ASSERT_EQ(0, std::system(("mkdir -p '" + std::string(root) + "/c/sets'").c_str()));
    host_ = std::string(root) + "/c/sets";
    tavo_sim_ClearMessageBoxes();
  }
  void TearDown() override {
    // The fixture allocated this block, so it frees it and clears the pointer before the record
    // itself goes.
    if (record_ && record_->shown) GlobalFree(record_->shown);
    if (record_) record_->shown = nullptr;
    UI_FavoritesFree(state_);
    tavo_sim_ClearMessageBoxes();
    docpages_test::Sheet::TearDown();
  }
  static INT Count(HWND d) { return static_cast<INT>(SendDlgItemMessageW(d, 1707, LB_GETCOUNT, 0, 0)); }
  static std::u16string Line(HWND d, INT i) {
    WCHAR b[64] = {};
    SendDlgItemMessageW(d, 1707, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(b));
    return b;
  }
  UI_FavoritesRecord* record_ = nullptr;
  std::string host_;
};

TEST_F(ManageDialog, AUserSetExportsAndImportsBackAsANewSet) {
  INT_PTR r = RunModal(930, UI_FavManageDlgProc, [&](HWND d) {
    ASSERT_EQ(Count(d), 2);
    EXPECT_EQ(Line(d, 0), u"Mine");
    EXPECT_EQ(Text(d, 1705), u"Mine");
    EXPECT_TRUE(Enabled(d, 1716)) << "a user set can be exported";
    EXPECT_FALSE(Enabled(d, 1710)) << "the first line cannot move up";
    EXPECT_TRUE(pictures_.Save(d, "dialog36_saved_settings_shown"));
    tavo_sim_QueueFileDialogAnswer(u"C:\\sets\\mine.ini");
    tavo_sim_ClickId(d, 1716);
    tavo_sim_QueueFileDialogAnswer(u"C:\\nofolder\\mine.ini");
    tavo_sim_QueueMessageBoxAnswer(IDOK);
    tavo_sim_ClickId(d, 1716);
    EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 1u) << "the failed export is told";
    tavo_sim_QueueFileDialogAnswer(u"C:\\sets\\mine.ini");
    tavo_sim_QueueMessageBoxAnswer(IDOK);
    tavo_sim_ClickId(d, 1715);
    EXPECT_EQ(Count(d), 3) << "the imported set is a new line";
    // The count runs on from the failed export, so this import added one box.
    EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 2u) << "its name is in use: the user is asked to rename it";
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 1705));
    EXPECT_EQ(Line(d, 2), u"Mine");
    EXPECT_TRUE(pictures_.Save(d, "dialog36_saved_settings_imported"));
    tavo_sim_ClickId(d, 1092);
  });
  EXPECT_EQ(r, 1);
  std::ifstream in(host_ + "/mine.ini", std::ios::binary);
  std::stringstream file;
  file << in.rdbuf();
  EXPECT_NE(file.str().find("Sel Name=Mine\r\n"), std::string::npos);
  EXPECT_NE(file.str().find("[12]\r\nData=3\r\n"), std::string::npos);
  WORD index[24] = {};
  ASSERT_TRUE(fav_LoadIndex(printer_, index, 24));
  EXPECT_EQ(index[0], 2);
  EXPECT_EQ(index[1], 1);
  EXPECT_EQ(index[2], 3) << "the imported set took the smallest free slot";
  EXPECT_EQ(UI_FavCount(record_), 3);
}

TEST_F(ManageDialog, MovingALineDownAndOkWriteTheOrder) {
  RunModal(930, UI_FavManageDlgProc, [&](HWND d) {
    tavo_sim_ClickId(d, 1709);
    EXPECT_EQ(Line(d, 1), u"Mine");
    EXPECT_FALSE(Enabled(d, 1709)) << "the last line cannot move down";
    tavo_sim_ClickId(d, 1092);
  });
  WORD index[24] = {};
  ASSERT_TRUE(fav_LoadIndex(printer_, index, 24));
  EXPECT_EQ(index[0], 1);
  EXPECT_EQ(index[1], 2);
}

}  // namespace
