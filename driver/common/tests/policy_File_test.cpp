// The policy file as the database opens it: a real INI file beside a copy
// of the sample database, read through the platform's profile calls.
#include "driver/common/policy_File.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/common/item_Defaults.h"
#include "driver/common/tests/ddd_fixture.h"
#include "driver/common/tests/item_fixture.h"
#include "platform/winini.h"

namespace {

using item_test::Get;

// Names are matched without regard to case. A text that is no name is read as a number from its
// leading digits, so "12abc" gives 12 and "abc12" gives 0; a number too large for 32 bits gives 0
// as well.
TEST(PolicyValues, NamesNumbersAndSections) {
  struct Case {
    const char16_t* text;
    INT value;
  };
  const Case cases[] = {{u"GRAY", 1},     {u"off", 0},    {u"Secure_Print", 1}, {u"delay_print", 4},
                        {u"12abc", 12},   {u"abc12", 0},  {u"", 0},             {u"99999999999", 0}};
  for (const Case& c : cases) EXPECT_EQ(c.value, policy_ParseValue(c.text)) << std::string(c.text, c.text + 3);
  // The blank, the hyphen and the slash each become an underscore. The 33 characters are 32 for
  // the name and one for the terminator.
  WCHAR section[33];
  policy_SectionName(u"Tavo CL-600/KORA", section, 33);
  EXPECT_EQ(std::u16string(u"Tavo_CL_600_KORA"), section);
  INT mapped = -1;
  // A policy number is not the number the settings hold: 9 for item 320 becomes 10, and 0 for item
  // 292 becomes 2. A value or an item without a mapping returns FALSE.
  EXPECT_TRUE(policy_MapValue(320, 9, &mapped));
  EXPECT_EQ(10, mapped);
  EXPECT_TRUE(policy_MapValue(292, 0, &mapped));
  EXPECT_EQ(2, mapped);
  EXPECT_FALSE(policy_MapValue(16, 3, &mapped));
  EXPECT_FALSE(policy_MapValue(7, 1, &mapped));
}

// Opens a database together with its policy and keeps a settings record pair for the policy to be
// applied to.
class Policy : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(item_test::BindSettingsLibrary()); }
  void TearDown() override { ddd_Close(db_); }
  // Each test passes a name of its own, which keeps its copy of the database and its policy text
  // apart from the others.
  void Open(const std::string& name, const std::string& ini) {
    db_ = ddd_OpenFile(item_test::SampleCopy(name, ini).c_str());
    ASSERT_NE(nullptr, db_);
  }
  DddDatabase* db_ = nullptr;
  item_test::Records r_;
};

// The model's section replaces [default] as a whole instead of being merged with it: duplex comes
// out as the model's default 2, not as the enforced "on". Within the section, ColorMode has both
// an enforced and a default value, and the enforced one counts.
TEST_F(Policy, ModelSectionWinsAndEnforcedBeatsDefault) {
  Open("section",
       "[default]\r\nduplex.enforced=on\r\n"
       "[Tavo_CL600_KORA]\r\nColorMode.enforced=gray\r\nColorMode.default=color\r\nColorMode.display=DimOut\r\n"
       "duplex.default=2\r\nstaple.enforced=9\r\npunch.display=hide\r\n");
  ASSERT_NE(nullptr, db_->policy);
  INT flags = 0;
  ASSERT_TRUE(policy_GetItemFlags(270, db_->policy, &flags));
  EXPECT_EQ(POLICY_ENFORCED | POLICY_DIMOUT, flags);
  // An item with nothing but a display key still gets an entry, here with the hide flag alone.
  ASSERT_TRUE(policy_GetItemFlags(341, db_->policy, &flags));
  EXPECT_EQ(POLICY_HIDE, flags);
  EXPECT_FALSE(policy_GetItemFlags(332, db_->policy, &flags));
  // Entries are kept in the reverse order of the file's item table.
  ASSERT_EQ(4, db_->policy->entryCount);
  // The item table runs 270, 16, 320, 341 for the four items in this section, so punch comes first
  // and ColorMode last.
  EXPECT_EQ(341, db_->policy->entries[0].id);
  EXPECT_EQ(270, db_->policy->entries[3].id);

  ASSERT_TRUE(item_SetAllDefaults(db_, r_.dm.get(), r_.pd.get(), u"P"));
  EXPECT_EQ(1, r_.dm->priv.i270);
  // The policy's 2 is mapped to 3, the Windows value DMDUP_HORIZONTAL; staple goes from 9 to 10 in
  // the same way.
  EXPECT_EQ(3, r_.dm->pub.dmDuplex);
  EXPECT_EQ(10, r_.dm->priv.i320);
  // Applying the enforced values only: duplex (a default) may change.
  r_.dm->priv.i270 = 2;
  r_.dm->priv.i320 = 0;
  r_.dm->pub.dmDuplex = 1;
  // All three fields were moved away from the policy's values. This pass brings back the two
  // enforced ones and leaves duplex at the 1 just set.
  ASSERT_TRUE(policy_Apply(db_->policy, r_.dm.get(), r_.pd.get(), POLICY_APPLY_ENFORCED));
  EXPECT_EQ(1, r_.dm->priv.i270);
  EXPECT_EQ(10, r_.dm->priv.i320);
  EXPECT_EQ(1, r_.dm->pub.dmDuplex);
  EXPECT_FALSE(policy_Apply(nullptr, r_.dm.get(), r_.pd.get(), POLICY_APPLY_ALL));
}

// The file has no section for the model, so [default] is used. "off" parses as 0 and is mapped to
// 1, the Windows value DMDUP_SIMPLEX.
TEST_F(Policy, DefaultSectionAndDuplexOff) {
  Open("fallback", "[default]\r\nduplex.default=off\r\nbanner.default=bogus\r\n");
  ASSERT_NE(nullptr, db_->policy);
  ASSERT_TRUE(item_SetAllDefaults(db_, r_.dm.get(), r_.pd.get(), u"P"));
  EXPECT_EQ(1, r_.dm->pub.dmDuplex);
  EXPECT_EQ(0, r_.dm->priv.i332);  // a value text that is no name parses as 0
}

// MONOCOLOR_PRINT outranks the section's own ColorMode keys: the entry asks for colour as a mere
// default and for display, yet it ends up enforced, dimmed and with value 1. Applying the policy
// also clears item 4129.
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

// The policy as one profile read per key gives it: the reading that the
// section read replaced, kept here as the reference it must equal.
struct Reference {
  std::vector<DddPolicyEntry> entries;   // in the order of the item table
  std::vector<DddPolicySwitch> switches;
};
// Finds the section first, then asks for each item's enforced, default and display key and for
// each switch, with one profile call per key. It must not share the section reading of
// policy_Load, or the comparison would prove nothing.
Reference ReadPerKey(LPCWSTR modelName, LPCWSTR path) {
  static const char16_t* const kItems[] = {u"Special1", u"ColorMode", u"JobType",     u"duplex",
                                           u"banner",   u"staple",    u"punch",       u"fonttype",
                                           u"font_subst", u"AccountMode", u"popup_admin", u"popup_user"};
  // Parallel to kItems: the index that picks a name also picks its id. The order counts too,
  // because ExpectSame compares positions.
  static const SHORT kIds[] = {5153, 270, 334, 16, 332, 320, 341, 1335, 292, 5163, 5164, 5165};
  static const struct { const char16_t* name; SHORT id; } kSwitchNames[] = {
      {u"USE_SPECIAL1", 0}, {u"MONOCOLOR_PRINT", 1}, {u"SECURE_PRINT", 2}, {u"LOG", 999}};
  // A missing key is recognised by the default text coming back, so a key whose stored value is
  // NODATA counts as missing too. The 33-character buffer cuts a value at 32 characters.
  auto read = [&](LPCWSTR section, const std::u16string& key, WCHAR (&v)[33]) {
    GetPrivateProfileStringW(section, key.c_str(), u"NODATA", v, 33, path);
    return std::u16string(v) != u"NODATA";
  };
  WCHAR section[33] = {};
  policy_SectionName(modelName, section, 33);
  WCHAR probe[8] = {};
  // A null key asks for the section's key names, of which the comparison below sees just the
  // first. In 8 characters a list is cut to 6 plus two terminators, so a first key NODATA_KEY
  // reads as NODATA and the section is taken as absent.
  DWORD got = GetPrivateProfileStringW(section, nullptr, u"NODATA", probe, 8, path);
  // 16 bytes are the seven letters of "default" and the terminator, at two bytes each.
  if (got == 0 || std::u16string(probe) == u"NODATA") std::memcpy(section, u"default", 16);
  Reference r;
  for (size_t i = 0; i < std::size(kItems); ++i) {
    std::u16string n = kItems[i];
    WCHAR v[33];
    INT flags = 0, value = 0;
    // The default key is read only when there is no enforced one, so an item never carries both
    // flags.
    if (read(section, n + u".enforced", v)) {
      flags = POLICY_ENFORCED;
      value = policy_ParseValue(v);
    } else if (read(section, n + u".default", v)) {
      flags = POLICY_DEFAULT;
      value = policy_ParseValue(v);
    }
    if (read(section, n + u".display", v)) {
      std::u16string d = v;
      for (char16_t& c : d) c = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
      // An unknown display word adds no flag.
      flags |= d == u"hide" ? POLICY_HIDE : d == u"dimout" ? POLICY_DIMOUT : d == u"show" ? POLICY_SHOW : 0;
    }
    // The flags decide whether an entry is made, not the value: an item enforced to 0 is kept,
    // while one with nothing but an unknown display word is dropped.
    if (flags) r.entries.push_back({kIds[i], value, flags});
  }
  for (const auto& sw : kSwitchNames) {
    WCHAR v[33];
    // A switch counts as soon as its key is present, so SECURE_PRINT=0 is recorded with state 0.
    if (read(section, sw.name, v)) r.switches.push_back({sw.id, policy_ParseValue(v)});
  }
  return r;
}

// The sizes are asserted before the loops, because the loops index both lists by the wanted size.
// With four entries, the policy's entry 0 is compared with the reference's entry 3.
void ExpectSame(const Reference& want, const DddPolicy* got, const std::string& what) {
  ASSERT_NE(nullptr, got) << what;
  ASSERT_EQ(want.entries.size(), got->entryCount) << what;
  ASSERT_EQ(want.switches.size(), got->switchCount) << what;
  // The policy keeps both lists in the reverse order of finding.
  for (size_t i = 0; i < want.entries.size(); ++i) {
    const DddPolicyEntry& a = want.entries[want.entries.size() - 1 - i];
    EXPECT_EQ(a.id, got->entries[i].id) << what << " entry " << i;
    EXPECT_EQ(a.value, got->entries[i].value) << what << " entry " << i;
    EXPECT_EQ(a.flags, got->entries[i].flags) << what << " entry " << i;
  }
  for (size_t i = 0; i < want.switches.size(); ++i) {
    EXPECT_EQ(want.switches[want.switches.size() - 1 - i].id, got->switches[i].id) << what;
    EXPECT_EQ(want.switches[want.switches.size() - 1 - i].state, got->switches[i].state) << what;
  }
}

std::vector<BYTE> Bytes(const std::string& s) { return std::vector<BYTE>(s.begin(), s.end()); }

// Each text is loaded by policy_Load and read again by ReadPerKey, and both must agree. ExpectSame
// asks for a policy object even where neither section exists; its lists are then empty.
TEST(PolicyRead, OneSectionReadGivesWhatEveryKeyReadGave) {
  const std::string dir = ddd_test::ScratchDir("policy-reads");
  const std::string digits40(40, '7');
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"quotes, case, blanks, first of equal keys",
       "[Tavo_CL600_KORA]\r\nCOLORMODE.Enforced = \"Gray\" \r\nColorMode.enforced=color\r\n\tduplex.default='2'\r\n"
       "banner.default=\"1'\r\npunch.display = DimOut\r\nstaple.enforced\r\n; staple.default=3\r\n"
       "[tavo_cl600_kora]\r\nfonttype.enforced=1\r\n"},
      {"a value that reads as the default counts as absent",
       "[Tavo_CL600_KORA]\nstaple.enforced=NODATA\nstaple.default=4\njobtype.enforced=\"NODATA\"\n"},
      {"values cut at 32 characters", "[Tavo_CL600_KORA]\r\nstaple.enforced=" + digits40 + "\r\nLOG=" + digits40 + "\r\n"},
      {"switches and display flags",
       "[Tavo_CL600_KORA]\r\nMONOCOLOR_PRINT=on\r\nLOG=1\r\nSECURE_PRINT=0\r\nUSE_SPECIAL1=true\r\n"
       "Special1.display=hide\r\npopup_user.display=show\r\npopup_admin.default=off\r\n"},
      {"an empty model section falls back to default",
       "[Tavo_CL600_KORA]\r\n; nothing\r\n[default]\r\nduplex.enforced=on\r\n"},
      {"a first key that reads as the default falls back too",
       "[Tavo_CL600_KORA]\r\nNODATA_KEY=1\r\nduplex.enforced=off\r\n[default]\r\nbanner.enforced=2\r\n"},
      {"neither section", "[other]\r\nduplex.enforced=on\r\n"},
      {"a key line without a value", "[default]\r\nduplex.enforced\r\nduplex.display\r\n"},
  };
  int k = 0;
  for (const auto& c : cases) {
    // Every case gets a file of its own, p1.cfg, p2.cfg and so on.
    const std::string host = dir + "/p" + std::to_string(++k) + ".cfg";
    ddd_test::WriteFile(host, Bytes(c.text));
    const std::u16string path = ddd_test::WindowsPath(host);
    DddPolicy* p = policy_Load(u"Tavo CL600 KORA", path.c_str());
    ExpectSame(ReadPerKey(u"Tavo CL600 KORA", path.c_str()), p, c.what);
    policy_Free(p);
  }
  // UTF-16 with its byte-order mark, a surrogate pair across the 32-character cut.
  std::u16string wide = u"\uFEFF[Tavo_CL600_KORA]\r\nstaple.enforced=" + std::u16string(31, u'5') +
                        u"\U0001F600\r\nduplex.default=\u00E9\r\n";
  std::vector<BYTE> raw;
  // The low byte goes first, which turns the leading U+FEFF into the bytes FF FE. After 31 digits
  // the first half of the pair is character 32, so the cut falls between the halves.
  for (char16_t ch : wide) {
    raw.push_back(BYTE(ch & 0xFF));
    raw.push_back(BYTE(ch >> 8));
  }
  ddd_test::WriteFile(dir + "/wide.cfg", raw);
  const std::u16string path = ddd_test::WindowsPath(dir + "/wide.cfg");
  DddPolicy* p = policy_Load(u"Tavo CL600 KORA", path.c_str());
  ExpectSame(ReadPerKey(u"Tavo CL600 KORA", path.c_str()), p, "UTF-16");
  policy_Free(p);
}

// 100,000 short lines: one read of the file, whatever the number of keys.
TEST(PolicyRead, ALongFileIsReadOnce) {
  const std::string dir = ddd_test::ScratchDir("policy-long");
  std::string text = "[Tavo_CL600_KORA]\r\nduplex.enforced=on\r\n";
  // The filler keys put the last three lines far behind the first one, so a reader that stops
  // early would miss staple and LOG.
  for (int i = 0; i < 100000; ++i) {
    text += 'k';
    text += std::to_string(i);
    text += "=1\r\n";
  }
  text += "staple.default=5\r\nduplex.enforced=off\r\nLOG=1\r\n";
  ddd_test::WriteFile(dir + "/long.cfg", Bytes(text));
  const std::u16string path = ddd_test::WindowsPath(dir + "/long.cfg");
  // The counter runs on from earlier loads, so the difference is checked and not its value.
  const DWORD before = policy_GetSectionReads();
  DddPolicy* p = policy_Load(u"Tavo CL600 KORA", path.c_str());
  EXPECT_EQ(before + 1, policy_GetSectionReads());
  ASSERT_NE(nullptr, p);
  ASSERT_EQ(2, p->entryCount);
  // Staple comes before duplex because the order of the item table is reversed.
  EXPECT_EQ(320, p->entries[0].id);
  EXPECT_EQ(POLICY_DEFAULT, p->entries[0].flags);
  EXPECT_EQ(5, p->entries[0].value);
  EXPECT_EQ(16, p->entries[1].id);
  EXPECT_EQ(POLICY_ENFORCED, p->entries[1].flags);
  EXPECT_EQ(1, p->entries[1].value);  // the first of the two
  ASSERT_EQ(1, p->switchCount);
  EXPECT_EQ(999, p->switches[0].id);
  policy_Free(p);
  // Without its section the model reads "default" as well: two reads.
  const DWORD again = policy_GetSectionReads();
  policy_Free(policy_Load(u"Other Model", path.c_str()));
  EXPECT_EQ(again + 2, policy_GetSectionReads());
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
