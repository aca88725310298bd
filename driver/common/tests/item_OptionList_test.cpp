#include "driver/common/item_OptionList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/ddd_Access.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/tests/setmodel_fixture.h"

namespace {

// The sample with the short-edge choice of the duplex hidden while the
// media is a transparency.
const std::vector<std::string> kHidden = {
    "constraint 7 2 flags=0x0006 text=\"no short edge on transparencies\"",
    "  when 0 1 24 dword:3 join=3",
    "end",
    "item 16 \"Duplex\" kind=1 rules7=[1]",
    "  option \"Off\" short:1 default",
    "  option \"Long Edge\" short:2",
    "  option \"Short Edge\" short:3 rules7=[2]",
    "end",
};

class FilteredLists : public setmodel_test::Store {
 protected:
  void SetUp() override {
    sys_AttachModule(nullptr, nullptr);
    std::string dir = ddd_test::ScratchDir("optlist");
    std::u16string model = setmodel_test::BuildModel(dir, "OPT.DDD", kHidden);
    ASSERT_FALSE(model.empty());
    Open("optlist", model.c_str());
    db_ = ddd_Open(printer_);
    ASSERT_NE(nullptr, db_);
    ASSERT_TRUE(item_SetAllDefaults(db_, dm_.get(), pd_.get(), kName));
  }
  void TearDown() override {
    if (db_) ddd_Close(db_);
    Store::TearDown();
  }
  std::vector<std::u16string> Texts(DDMID id, const INT* units = nullptr) {
    OptionList* l = item_BuildFilteredOptionList(printer_, db_, id, nullptr, 0, nullptr, dm_.get(), pd_.get(), units);
    std::vector<std::u16string> texts;
    for (INT i = 0; i < optlist_GetCount(l); ++i) {
      LPCWSTR t = optlist_GetEntryText(l, i);
      texts.push_back(t ? t : u"");
    }
    optlist_Destroy(l);
    return texts;
  }
  DddDatabase* db_ = nullptr;
  std::unique_ptr<DrvDevmode> dm_ = std::make_unique<DrvDevmode>();
  std::unique_ptr<DrvPrinterData> pd_ = std::make_unique<DrvPrinterData>();
};

TEST_F(FilteredLists, HiddenChoicesLeaveTheList) {
  using T = std::vector<std::u16string>;
  EXPECT_EQ((T{u"Off", u"Long Edge", u"Short Edge"}), Texts(16));
  DWORD transparency = 3;
  ASSERT_TRUE(item_SetValue(24, dm_.get(), pd_.get(), -1, 5, &transparency));
  EXPECT_EQ((T{u"Off", u"Long Edge"}), Texts(16));
  // The values stay with their texts.
  OptionList* l = item_BuildFilteredOptionList(printer_, db_, 16, nullptr, 0, nullptr, dm_.get(), pd_.get(), nullptr);
  ASSERT_EQ(2, optlist_GetCount(l));
  EXPECT_EQ(2u, optlist_GetEntry(l, 1)->value);
  EXPECT_EQ(nullptr, optlist_GetEntry(l, 2));
  optlist_Destroy(l);
  // Ranges keep their bounds; a setting without a list has none.
  EXPECT_EQ(3u, Texts(12).size());
  EXPECT_EQ(nullptr, item_BuildFilteredOptionList(printer_, db_, 2, nullptr, 0, nullptr, dm_.get(), pd_.get(), nullptr));
}

TEST_F(FilteredLists, UnitFlagsChooseThePaperTexts) {
  struct Case { INT units[2]; const char16_t* size; } cases[] = {
      {{0, 0}, u"(210 x 297 mm)"}, {{1, 0}, u"(8.27 x 11.69 in)"}, {{1, 1}, u"(8.2 x 11.6 in)"}};
  for (const Case& c : cases) {
    std::vector<std::u16string> texts = Texts(8, c.units);
    ASSERT_EQ(5u, texts.size());
    EXPECT_NE(std::u16string::npos, texts[4].find(c.size))
        << std::string(texts[4].begin(), texts[4].end()) << " " << c.units[0] << c.units[1];
  }
}

TEST(ItemModel, FaxItemsAreTheStampSettings) {
  struct Case { WORD id; BOOL fax; } cases[] = {{296, FALSE}, {297, TRUE},  {308, TRUE},  {319, TRUE},  {320, FALSE},
                                                {1285, FALSE}, {1286, TRUE}, {1288, TRUE}, {1289, FALSE}, {0, FALSE}};
  for (const Case& c : cases) EXPECT_EQ(c.fax, item_IsFaxItem(c.id)) << c.id;
}

}  // namespace
