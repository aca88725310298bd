// The save dialog of saved settings sets over the framework: a name and a
// comment typed and OK store the set first in the list; a blank name is
// refused with message 425 and the dialog stays.
#include "driver/ui/pages/UI_FavSaveDialog.h"

#include "driver/common/fav_Favorites.h"
#include "driver/ui/pages/UI_Favorites.h"
#include "driver/ui/pages/tests/docpages_fixture.h"
#include "platform/tavo_sim_info.h"

namespace {

// Drives the save dialog over a store with one preset in slot 1, once with a usable name and once
// with a blank one. The lambda fills the controls and clicks OK while the dialog is open, and the
// checks afterwards compare the record in memory with the stored index. The index has to be saved
// before the entries are loaded, since the list is built from it.
const UI_DialogRef kSave{35, &UI_FavSaveDesc, nullptr};

class SaveDialog : public docpages_test::Sheet {
 protected:
  void SetUp() override {
    Open({&kSave});
    DWORD preset = 0;
    ASSERT_TRUE(fav_SaveEntry(printer_, 1, Dm(), u"Standard", u"", &preset));
    WORD index[24] = {1};
    ASSERT_TRUE(fav_SaveIndex(printer_, index, 24));
    ASSERT_TRUE(UI_FavoritesCreate(state_));
    record_ = UI_GetFavorites(state_);
    record_->capacity = 24;
    ASSERT_TRUE(UI_FavLoadEntries(record_, printer_, state_->db, Dm(), Pd(), docpages_test::kPrinter, nullptr));
    tavo_sim_ClearMessageBoxes();
  }
  void TearDown() override {
    UI_FavoritesFree(state_);
    tavo_sim_ClearMessageBoxes();
    docpages_test::Sheet::TearDown();
  }
  UI_FavoritesRecord* record_ = nullptr;
};

TEST_F(SaveDialog, ANameAndACommentSaveTheSetFirstInTheList) {
  INT_PTR r = RunModal(929, UI_FavSaveDlgProc, [&](HWND d) {
    HWND combo = GetDlgItem(d, 1698);
    SetWindowTextW(combo, u"Mine");
    tavo_sim_Type(GetDlgItem(d, 1700), u"for reports", FALSE);
    EXPECT_TRUE(pictures_.Save(d, "dialog35_save_settings_typed"));
    tavo_sim_ClickId(d, 1092);
  });
  EXPECT_EQ(r, 1);
  ASSERT_EQ(UI_FavCount(record_), 2);
  EXPECT_EQ(std::u16string(UI_FavAt(record_, 0)->name), u"Mine");
  EXPECT_EQ(std::u16string(UI_FavAt(record_, 0)->comment), u"for reports");
  WORD index[24] = {};
  ASSERT_TRUE(fav_LoadIndex(printer_, index, 24));
  // Slot 1 belongs to the preset, so the new set got slot 2 and stands before it: 2,1.
  EXPECT_EQ(index[0], 2);
  EXPECT_EQ(index[1], 1);
}

TEST_F(SaveDialog, ABlankNameIsRefusedAndTheDialogStays) {
  bool stayed = false;
  INT_PTR r = RunModal(929, UI_FavSaveDlgProc, [&](HWND d) {
    // Three spaces have a length within the limit, so this shows that blanks do not count as a
    // name.
    SetWindowTextW(GetDlgItem(d, 1698), u"   ");
    tavo_sim_QueueMessageBoxAnswer(IDOK);
    tavo_sim_ClickId(d, 1092);
    // Taken inside the lambda, because the window is gone once RunModal returns.
    stayed = IsWindowVisible(d) != FALSE;
    // The refused dialog has to be ended by hand or RunModal would not return. The value 7 differs
    // from the 1 that OK gives, so the result shows which of the two closed it.
    EndDialog(d, 7);
  });
  EXPECT_EQ(r, 7);
  EXPECT_TRUE(stayed);
  ASSERT_GE(tavo_sim_GetMessageBoxCount(), 1u);
  TAVO_SIM_MESSAGEBOX box{};
  tavo_sim_GetMessageBox(0, &box);
  EXPECT_EQ(std::u16string(box.text),
            u"Name must be 1 to 32 single-byte characters long (32 bytes, or 16 double-byte characters).");
  EXPECT_EQ(UI_FavCount(record_), 1) << "nothing saved";
}

}  // namespace
