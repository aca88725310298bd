// The policy file as the database opens it: a real INI file beside a copy
// of the sample database, read through the platform's profile calls.
#include "driver/common/policy_File.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/common/item_Defaults.h"
#include "driver/common/tests/item_fixture.h"

namespace {

using item_test::Get;

TEST(PolicyValues, NamesNumbersAndSections) {
  struct Case {
    const char16_t* text;
    INT value;
  };
  const Case cases[] = {{u"GRAY", 1},     {u"off", 0},    {u"Secure_Print", 1}, {u"delay_print", 4},
                        {u"12abc", 12},   {u"abc12", 0},  {u"", 0},             {u"99999999999", 0}};
  for (const Case& c : cases) EXPECT_EQ(c.value, policy_ParseValue(c.text)) << std::string(c.text, c.text + 3);
  WCHAR section[33];
  policy_SectionName(u"Tavo CL-600/KORA", section, 33);
  EXPECT_EQ(std::u16string(u"Tavo_CL_600_KORA"), section);
  INT mapped = -1;
  EXPECT_TRUE(policy_MapValue(320, 9, &mapped));
  EXPECT_EQ(10, mapped);
  EXPECT_TRUE(policy_MapValue(292, 0, &mapped));
  EXPECT_EQ(2, mapped);
  EXPECT_FALSE(policy_MapValue(16, 3, &mapped));
  EXPECT_FALSE(policy_MapValue(7, 1, &mapped));
}

class Policy : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(item_test::BindSettingsLibrary()); }
  void TearDown() override { ddd_Close(db_); }
  void Open(const std::string& name, const std::string& ini) {
    db_ = ddd_OpenFile(item_test::SampleCopy(name, ini).c_str());
    ASSERT_NE(nullptr, db_);
  }
  DddDatabase* db_ = nullptr;
  item_test::Records r_;
};

TEST_F(Policy, ModelSectionWinsAndEnforcedBeatsDefault) {
  Open("section",
       "[default]\r\nduplex.enforced=on\r\n"
       "[Tavo_CL600_KORA]\r\nColorMode.enforced=gray\r\nColorMode.default=color\r\nColorMode.display=DimOut\r\n"
       "duplex.default=2\r\nstaple.enforced=9\r\npunch.display=hide\r\n");
  ASSERT_NE(nullptr, db_->policy);
  INT flags = 0;
  ASSERT_TRUE(policy_GetItemFlags(270, db_->policy, &flags));
  EXPECT_EQ(POLICY_ENFORCED | POLICY_DIMOUT, flags);
  ASSERT_TRUE(policy_GetItemFlags(341, db_->policy, &flags));
  EXPECT_EQ(POLICY_HIDE, flags);
  EXPECT_FALSE(policy_GetItemFlags(332, db_->policy, &flags));
  // Entries are kept in the reverse order of the file's item table.
  ASSERT_EQ(4, db_->policy->entryCount);
  EXPECT_EQ(341, db_->policy->entries[0].id);
  EXPECT_EQ(270, db_->policy->entries[3].id);

  ASSERT_TRUE(item_SetAllDefaults(db_, r_.dm.get(), r_.pd.get(), u"P"));
  EXPECT_EQ(1, r_.dm->priv.i270);
  EXPECT_EQ(3, r_.dm->pub.dmDuplex);
  EXPECT_EQ(10, r_.dm->priv.i320);
  // Applying the enforced values only: duplex (a default) may change.
  r_.dm->priv.i270 = 2;
  r_.dm->priv.i320 = 0;
  r_.dm->pub.dmDuplex = 1;
  ASSERT_TRUE(policy_Apply(db_->policy, r_.dm.get(), r_.pd.get(), POLICY_APPLY_ENFORCED));
  EXPECT_EQ(1, r_.dm->priv.i270);
  EXPECT_EQ(10, r_.dm->priv.i320);
  EXPECT_EQ(1, r_.dm->pub.dmDuplex);
  EXPECT_FALSE(policy_Apply(nullptr, r_.dm.get(), r_.pd.get(), POLICY_APPLY_ALL));
}

TEST_F(Policy, DefaultSectionAndDuplexOff) {
  Open("fallback", "[default]\r\nduplex.default=off\r\nbanner.default=bogus\r\n");
  ASSERT_NE(nullptr, db_->policy);
  ASSERT_TRUE(item_SetAllDefaults(db_, r_.dm.get(), r_.pd.get(), u"P"));
  EXPECT_EQ(1, r_.dm->pub.dmDuplex);
  EXPECT_EQ(0, r_.dm->priv.i332);  // a value text that is no name parses as 0
}

TEST_F(Policy, MonochromeSwitchOverridesEntries) {
  Open("mono", "[default]\r\nMONOCOLOR_PRINT=on\r\nColorMode.default=color\r\nColorMode.display=show\r\n");
  ASSERT_NE(nullptr, db_->policy);
  INT flags = 0;
  ASSERT_TRUE(policy_GetItemFlags(270, db_->policy, &flags));
  EXPECT_EQ(POLICY_ENFORCED | POLICY_DIMOUT, flags);
  ASSERT_TRUE(item_SetAllDefaults(db_, r_.dm.get(), r_.pd.get(), u"P"));
  r_.dm->priv.i270 = 2;
  r_.pd->flags4129 = 1;  // item 4129 is bit 0
  ASSERT_TRUE(policy_Apply(db_->policy, r_.dm.get(), r_.pd.get(), POLICY_APPLY_ENFORCED));
  EXPECT_EQ(1, r_.dm->priv.i270);
  EXPECT_EQ(0u, Get(4129, r_.dm.get(), r_.pd.get()));
}

TEST_F(Policy, NoFileNoPolicy) {
  Open("none", "");
  EXPECT_EQ(nullptr, db_->policy);
  // The sample names no base file: the policy file sits beside the database.
  LPWSTR path = policy_GetFileName(db_, u"Z:\\drivers\\TAVO.DDD");
  ASSERT_NE(nullptr, path);
  EXPECT_EQ(std::u16string(u"Z:\\drivers\\TAVO.cfg"), path);
  ddd_FreeMemory(path);
  EXPECT_EQ(nullptr, policy_GetFileName(db_, nullptr));
  EXPECT_EQ(nullptr, policy_Load(u"Tavo CL600 KORA", nullptr));
}

}  // namespace
