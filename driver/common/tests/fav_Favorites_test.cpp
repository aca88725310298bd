/*
 * Saves favourites to numbered slots of a simulated printer and checks what loads back after a
 * plain save, a failed save and a save made for another model. The fixture builds a small model
 * with presets, opens a printer on it and fills a devmode and printer data with defaults. The
 * tests edit copies of that devmode, save them and read them back through Load. The flag stored
 * beside an entry decides the fate of another model's favourite: with 1 it is refused, with 0 it
 * is replaced from this model's presets.
 */
#include "driver/common/fav_Favorites.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "driver/common/item_Defaults.h"
#include "driver/common/tests/setmodel_fixture.h"
#include "platform/tavo_sim_store.h"

namespace {

// The word of an option in item 36888 is the slot its preset loads from. Text after \x0D becomes
// the comment, so slot 1 loads as "Draft" with "Fast and grey", while "Eco" has no such part and
// loads with an empty comment.
const std::vector<std::string> kPresets = {
    "preset 2 \"Eco\"",
    "  set 270 word:1",
    "end",
    "item 36888 \"Favorites\" kind=2",
    "  option \"Draft\\x0DFast and grey\" word:1 target=21:1",
    "  option \"Eco\" word:2 target=21:2",
    "  option \"(last)\" word:3",
    "end",
};

class Favorites : public setmodel_test::Store {
 protected:
  void SetUp() override {
    std::string dir = ddd_test::ScratchDir("fav");
    std::u16string model = setmodel_test::BuildModel(dir, "FAV.DDD", kPresets);
    ASSERT_FALSE(model.empty());
    Open("fav", model.c_str());
    db_ = ddd_Open(printer_);
    ASSERT_NE(nullptr, db_);
    ASSERT_TRUE(item_SetAllDefaults(db_, current_.get(), pd_.get(), kName));
  }
  void TearDown() override {
    // db_ is still null when an assertion ended SetUp early. The database is closed before the
    // base fixture tears down the store it was opened from.
    if (db_) ddd_Close(db_);
    Store::TearDown();
  }
  // name and comment are assigned only on success, so after a failed load they keep their earlier
  // values. out and flag go straight to fav_LoadEntry.
  bool Load(WORD slot, DrvDevmode* out, std::u16string* name, std::u16string* comment, DWORD* flag) {
    WCHAR n[64] = {}, c[64] = {};
    if (!fav_LoadEntry(printer_, current_.get(), pd_.get(), slot, out, n, 64, c, 64, flag, 8)) return false;
    *name = n;
    *comment = c;
    return true;
  }
  DddDatabase* db_ = nullptr;
  std::unique_ptr<DrvDevmode> current_ = std::make_unique<DrvDevmode>();
  std::unique_ptr<DrvPrinterData> pd_ = std::make_unique<DrvPrinterData>();
};

TEST_F(Favorites, SavedEntryLoadsBack) {
  DrvDevmode dm = *current_;
  dm.pub.dmCopies = 4;
  DWORD flag = 1;
  ASSERT_TRUE(fav_SaveEntry(printer_, 5, &dm, u"Mine", u"four copies", &flag));
  auto out = std::make_unique<DrvDevmode>();
  std::u16string name, comment;
  // Starts at a value that was not saved, so the 1 expected below has to come from the load.
  DWORD f = 9;
  ASSERT_TRUE(Load(5, out.get(), &name, &comment, &f));
  EXPECT_EQ(4, out->pub.dmCopies);
  EXPECT_EQ(u"Mine", name);
  EXPECT_EQ(u"four copies", comment);
  EXPECT_EQ(1u, f);
  EXPECT_FALSE(Load(6, out.get(), &name, &comment, &f));  // nothing saved there
}

// A favourite is replaced whole or kept as it was.
TEST_F(Favorites, FailedSaveKeepsTheOldFavourite) {
  DrvDevmode old = *current_, fresh = *current_;
  old.pub.dmCopies = 2;
  fresh.pub.dmCopies = 3;
  DWORD one = 1, two = 2;
  ASSERT_TRUE(fav_SaveEntry(printer_, 1, &old, u"Old", u"old comment", &one));
  for (int n = 1; n <= 4; ++n) {  // DEVMODE, Name, Comment, Flag
    // Pass n breaks the nth registry write at its rename step. With n = 3 two writes get through
    // first, and the old entry must still come back complete, without a mix of old and new values.
    tavo_sim_FailRegistryWrite(n, TAVO_SIM_STEP_RENAME);
    EXPECT_FALSE(fav_SaveEntry(printer_, 1, &fresh, u"New", u"new comment", &two)) << n;
    tavo_sim_FailRegistryWrite(0, 0);
    tavo_sim_ReloadRegistry();
    auto out = std::make_unique<DrvDevmode>();
    std::u16string name, comment;
    DWORD f = 0;
    ASSERT_TRUE(Load(1, out.get(), &name, &comment, &f)) << n;
    EXPECT_EQ(2, out->pub.dmCopies) << n;
    EXPECT_EQ(u"Old", name) << n;
    EXPECT_EQ(u"old comment", comment) << n;
    EXPECT_EQ(1u, f) << n;
  }
}

TEST_F(Favorites, AnotherModelsFavourites) {
  DrvDevmode foreign = *current_;
  // The whole field is cleared because it is longer than the name. The 22 bytes are the eleven
  // characters of "Other Model" without a terminator, which the cleared field supplies.
  std::memset(foreign.priv.i259, 0, sizeof foreign.priv.i259);
  std::memcpy(foreign.priv.i259, u"Other Model", 22);
  foreign.pub.dmCopies = 8;
  DWORD user = 1, preset = 0;
  ASSERT_TRUE(fav_SaveEntry(printer_, 1, &foreign, u"Theirs", u"", &user));
  auto out = std::make_unique<DrvDevmode>();
  // A marker that neither devmode carries, to show that a refused load leaves the caller's buffer
  // alone.
  out->pub.dmCopies = 55;
  std::u16string name, comment;
  DWORD f = 0;
  EXPECT_FALSE(Load(1, out.get(), &name, &comment, &f));  // a user favourite of another model
  EXPECT_EQ(55, out->pub.dmCopies);                      // nothing handed out
  // A preset of another model: every preset is rebuilt and this model's one comes back.
  ASSERT_TRUE(fav_SaveEntry(printer_, 1, &foreign, u"Their preset", u"", &preset));
  ASSERT_TRUE(Load(1, out.get(), &name, &comment, &f));
  EXPECT_EQ(u"Draft", name);
  EXPECT_EQ(u"Fast and grey", comment);
  EXPECT_EQ(0u, f);
  EXPECT_EQ(current_->pub.dmCopies, out->pub.dmCopies);
  EXPECT_EQ(1, dm_GetTypedValue(out.get(), pd_.get(), 270, DM_TYPE_WORD));
  EXPECT_EQ(0, std::memcmp(out->priv.i259, current_->priv.i259, sizeof out->priv.i259));
  ASSERT_TRUE(Load(2, out.get(), &name, &comment, &f));
  EXPECT_EQ(u"Eco", name);
  EXPECT_EQ(u"", comment);
  WORD index[8] = {};
  ASSERT_TRUE(fav_LoadIndex(printer_, index, 8));
  // Slots are listed in order and the list ends at the first 0. The third option, "(last)", adds
  // no slot.
  EXPECT_EQ(1, index[0]);
  EXPECT_EQ(2, index[1]);
  EXPECT_EQ(0, index[2]);
}

}  // namespace
