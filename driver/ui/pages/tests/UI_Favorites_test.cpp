// Saved settings sets of a session: the capacity from the model's list of
// presets, the entries in index order, and saving: replace by name, the
// smallest free slot, the first place, a preset's name, a full list, and a
// store that fails half-way.
#include "driver/ui/pages/UI_Favorites.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/common/fav_Favorites.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/tests/setmodel_fixture.h"
#include "platform/tavo_sim_store.h"
#include "platform/winmem.h"

namespace {

// Three options: the presets "Draft" and "Eco" (slots 1 and 2), and the
// option whose picture marks user sets.
const std::vector<std::string> kPresets = {
    "preset 2 \"Eco\"",
    "  set 270 word:1",
    "end",
    "item 36888 \"Favorites\" kind=2",
    "  option \"Draft\\x0DFast and grey\" word:1 target=21:1",
    "  option \"Eco\" word:2 target=21:2",
    "  option \"(user)\" word:3",
    "end",
};

// Each test gets a scratch model with two presets, and a store whose first load creates them. The
// order in SetUp matters: defaults fill the current settings, the record is created, the capacity
// is read from the model, and then the entries are loaded with all of these. Tests save through
// Save and compare two views of the result, the list in memory and the index in the store.
class SavedSets : public setmodel_test::Store {
 protected:
  void SetUp() override {
    std::string dir = ddd_test::ScratchDir("uifav");
    std::u16string model = setmodel_test::BuildModel(dir, "UIFAV.DDD", kPresets);
    ASSERT_FALSE(model.empty());
    Open("uifav", model.c_str());
    db_ = ddd_Open(printer_);
    ASSERT_NE(nullptr, db_);
    ASSERT_TRUE(item_SetAllDefaults(db_, current_.get(), pd_.get(), kName));
    ASSERT_TRUE(UI_FavoritesCreate(&state_));
    record_ = UI_GetFavorites(&state_);
    ASSERT_TRUE(UI_FavCapacity(db_, &record_->userIconOption, &record_->capacity));
    // Starts at 9 so that the 0 expected below must have been written by the load.
    BYTE selection = 9;
    ASSERT_TRUE(UI_FavLoadEntries(record_, printer_, db_, current_.get(), pd_.get(), kName, &selection));
    EXPECT_EQ(selection, 0) << "the presets were made, the default set is selected";
  }
  void TearDown() override {
    UI_FavoritesFree(&state_);
    EXPECT_EQ(state_.favorites, nullptr);
    // TearDown also runs when SetUp stopped early, so the database may not be open.
    if (db_) ddd_Close(db_);
    Store::TearDown();
  }
  // Works on a copy, so current_ stays as it was. The copies value lets a test tell which save a
  // stored set came from.
  INT Save(const char16_t* name, SHORT copies = 2) {
    auto dm = std::make_unique<DrvDevmode>(*current_);
    dm->pub.dmCopies = copies;
    return UI_FavSaveSet(record_, printer_, db_, dm.get(), pd_.get(), name, u"note");
  }
  // Names and slots of the list, "name:slot" in display order.
  std::vector<std::string> Listed() {
    // Narrows each character by a cast, which is enough for the ASCII names used here.
    std::vector<std::string> out;
    for (INT i = 0; i < UI_FavCount(record_); ++i) {
      const UI_FavEntry* e = UI_FavAt(record_, i);
      std::string n;
      for (const char16_t* p = e->name; *p; ++p) n += static_cast<char>(*p);
      out.push_back(n + ":" + std::to_string(e->slot));
    }
    return out;
  }
  std::vector<WORD> Index() {
    // Filled with a value that is no slot, so a cell the load leaves unwritten shows up as an odd
    // entry instead of passing for the 0 that ends the list.
    std::vector<WORD> index(static_cast<size_t>(record_->capacity), 0xEEEE);
    EXPECT_TRUE(fav_LoadIndex(printer_, index.data(), static_cast<WORD>(record_->capacity)));
    std::vector<WORD> out;
    for (WORD s : index) {
      if (s == 0) break;
      out.push_back(s);
    }
    return out;
  }
  DddDatabase* db_ = nullptr;
  std::unique_ptr<DrvDevmode> current_ = std::make_unique<DrvDevmode>();
  std::unique_ptr<DrvPrinterData> pd_ = std::make_unique<DrvPrinterData>();
  UI_SheetState state_{};
  UI_FavoritesRecord* record_ = nullptr;
};

TEST_F(SavedSets, TheCapacityIsTheOptionsOfTheListPlus23AndThePresetsAreListed) {
  EXPECT_EQ(record_->userIconOption, 3);
  // Three options plus 23 make 26. The option for user sets is counted among the three but is not
  // a preset, which leaves 24 places.
  EXPECT_EQ(record_->capacity, 26) << "two presets and 24 user sets";
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Draft:1", "Eco:2"}));
  EXPECT_EQ(UI_FavAt(record_, 0)->flag, 0);
  // The 0x0D in the option's text divides it: what stands before it is the name, what follows is
  // the comment.
  EXPECT_EQ(std::u16string(UI_FavAt(record_, 0)->comment), u"Fast and grey");
}

TEST_F(SavedSets, ANewSetTakesTheSmallestFreeSlotAndTheFirstPlace) {
  ASSERT_EQ(Save(u"Mine"), UI_FAVSAVE_OK);
  ASSERT_EQ(Save(u"Yours"), UI_FAVSAVE_OK);
  // The presets hold slots 1 and 2, so the two saves take 3 and 4, and each goes in front of what
  // was there.
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Yours:4", "Mine:3", "Draft:1", "Eco:2"}));
  EXPECT_EQ(Index(), (std::vector<WORD>{4, 3, 1, 2}));
  // The 2 stands behind the 0 and is not counted, so the used slots are 1 and 3.
  const WORD gap[] = {1, 3, 0, 2};
  EXPECT_EQ(UI_FavSmallestFreeSlot(gap, 4), 2) << "read up to the first 0";
  const WORD full[] = {2, 1, 3};
  // Slots start at 1, so 0 is free to mean that none is left.
  EXPECT_EQ(UI_FavSmallestFreeSlot(full, 3), 0);
}

TEST_F(SavedSets, SavingUnderAUserSetsNameReplacesItAndMovesItToTheTop) {
  ASSERT_EQ(Save(u"Mine", 2), UI_FAVSAVE_OK);
  ASSERT_EQ(Save(u"Yours"), UI_FAVSAVE_OK);
  ASSERT_EQ(Save(u"Mine", 7), UI_FAVSAVE_OK);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Mine:3", "Yours:4", "Draft:1", "Eco:2"}))
      << "the old slot 3 was free again and is the smallest";
  EXPECT_EQ(Index(), (std::vector<WORD>{3, 4, 1, 2}));
  auto out = std::make_unique<DrvDevmode>();
  // Read from the store by slot, to show that the stored settings were replaced too and not just
  // the list entry.
  ASSERT_TRUE(fav_LoadEntry(printer_, current_.get(), pd_.get(), 3, out.get(), nullptr, 0, nullptr, 0, nullptr, 26));
  EXPECT_EQ(out->pub.dmCopies, 7);
}

TEST_F(SavedSets, APresetsNameSavesNothing) {
  EXPECT_EQ(Save(u"Eco"), UI_FAVSAVE_PRESET_NAME);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"Draft:1", "Eco:2"}));
  EXPECT_EQ(Index(), (std::vector<WORD>{1, 2}));
}

TEST_F(SavedSets, AFullListRefusesANewNameButStillReplaces) {
  // Set A to Set X take slots 3 to 26 and fill the list together with the two presets. The
  // temporary string lives until the end of the whole expression, so its pointer stays valid
  // during the call.
  for (int i = 0; i < 24; ++i) ASSERT_EQ(Save(reinterpret_cast<const char16_t*>(std::u16string(u"Set ").append(1, char16_t(u'A' + i)).c_str())), UI_FAVSAVE_OK) << i;
  EXPECT_EQ(UI_FavCount(record_), 26);
  EXPECT_EQ(Save(u"One more"), UI_FAVSAVE_FULL);
  EXPECT_EQ(UI_FavCount(record_), 26);
  EXPECT_EQ(Save(u"Set C", 5), UI_FAVSAVE_OK);
  // Set C was the third one saved, so it had slot 5. In a full list that is the one slot its
  // replacement can free and take again.
  EXPECT_EQ(Listed().front(), "Set C:5");
  EXPECT_EQ(Index().size(), 26u);
}

TEST_F(SavedSets, AStoreThatFailsHalfWayLeavesTheListAndTheIndex) {
  ASSERT_EQ(Save(u"Mine"), UI_FAVSAVE_OK);
  const std::vector<std::string> listed = Listed();
  const std::vector<WORD> index = Index();
  // Each write of the save in turn: the set's values, then the index.
  int failed = 0;
  // Each round makes a later write of the same save fail. The loop ends at the first n that the
  // save no longer reaches.
  for (int n = 1; n <= 8; ++n) {
    tavo_sim_FailRegistryWrite(n, TAVO_SIM_STEP_RENAME);
    INT r = Save(u"Other");
    // The failure is switched off before the registry is reloaded and read, so the checks
    // themselves run undisturbed.
    tavo_sim_FailRegistryWrite(0, 0);
    tavo_sim_ReloadRegistry();
    // A successful save changes the list and the index, so the loop must stop before comparing
    // them with the old ones.
    if (r == UI_FAVSAVE_OK) break;  // n passed the save's last write
    EXPECT_EQ(r, UI_FAVSAVE_FAILED) << n;
    ++failed;
    EXPECT_EQ(Listed(), listed) << n;
    EXPECT_EQ(Index(), index) << n;
  }
  // Without this lower bound the test would also pass if the first save succeeded and no failure
  // was tried.
  EXPECT_GE(failed, 5) << "the set's four values and the index";
}

}  // namespace
