// The stamp of an applied saved set against the user's stored stamps: the
// record built from the settings, and each answer of the check.
#include "driver/ui/pages/UI_StampCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "driver/ui/tests/ui_fixture.h"
#include "platform/tavo_sim_info.h"
#include "platform/wininfo.h"

namespace {

// Compares the stamp in the settings with the user's stored stamps and checks every outcome: no
// message, replace or bring back, store as new, or switch off. Prepare() puts a stamp into the
// settings and, if wanted, one of the same name into the store. The check then runs on ctx_, and
// Shown() tells which message came up. Where a message asks for a decision, its answer is queued
// before the check. ctx_ points to the fixture's own settings, so changes made through SetText()
// are seen by the next check.
class StampCheck : public ui_test::Printer {
 protected:
  void SetUp() override {
    sys_AttachModule(nullptr, nullptr);
    ui_test::Printer::SetUp();
    tavo_sim_ClearMessageBoxes();
    ctx_ = {nullptr, printer_, db_, r_.dm.get(), r_.pd.get()};
  }
  void TearDown() override {
    tavo_sim_ClearMessageBoxes();
    ui_test::Printer::TearDown();
    sys_DetachModule();
  }
  void SetText(DDMID id, const char16_t* text) {
    const WCHAR* t = text;
    ASSERT_EQ(DM_ST_OK, dm_SetValue(id, r_.dm.get(), r_.pd.get(), DM_TYPE_TEXT, dm_ValueSize(&t, DM_TYPE_TEXT, -1), &t));
  }
  std::u16string Text(DDMID id) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot v = 0;
    EXPECT_EQ(DM_ST_OK, dm_GetValue(id, r_.dm.get(), r_.pd.get(), &type, &size, &v));
    const WCHAR* t = nullptr;
    std::memcpy(&t, &v, sizeof t);
    return t ? std::u16string(t) : u"";
  }
  // The settings carry a stamp "Weekly" with this text, and the user's
  // store one of that name with the stored text (none: not stored).
  void Prepare(const char16_t* setText, const char16_t* storedText) {
    // The name and text go into the settings first, because the stored record is built from them.
    SetText(297, u"Weekly");
    SetText(299, setText);
    if (storedText) {
      StampRecord r;
      // Building the record from the same settings makes all its fields agree, so the text is the
      // only thing that can differ.
      ASSERT_TRUE(UI_StampRecordFromSettings(&ctx_, &r));
      // Cleared whole, since the copy below brings no terminator and a shorter text would keep the
      // tail of the longer one.
      std::memset(r.text, 0, sizeof r.text);
      std::memcpy(r.text, storedText, std::char_traits<char16_t>::length(storedText) * 2);
      ASSERT_EQ(STAMP_OK, stamp_Save(printer_, &r, db_));
    }
  }
  std::u16string StoredText(const char16_t* name) {
    StampRecord r{};
    if (stamp_GetByName(printer_, name, &r, FALSE, db_) != STAMP_OK) return u"<none>";
    return r.text;
  }
  // The resource id of the one message shown, by its text; 0 for none.
  int Shown() {
    // No message gives 0, and two give 2000, so a wrong count shows up as such in the failure
    // output.
    if (tavo_sim_GetMessageBoxCount() != 1) return static_cast<int>(tavo_sim_GetMessageBoxCount()) * 1000;
    TAVO_SIM_MESSAGEBOX box{};
    tavo_sim_GetMessageBox(0, &box);
    for (int id : {UI_IDS_STAMP_DIFFERS, UI_IDS_STAMP_STORED, UI_IDS_STAMP_OFF}) {
      WCHAR t[512] = {};
      res_LoadString(static_cast<UINT>(id), t, 512);
      // The message is recognised by comparing it with the loaded resource text, which works as
      // long as nothing is inserted into it; an unknown text gives -1.
      if (std::u16string(t) == std::u16string(box.text)) return id;
    }
    return -1;
  }
  UI_StampContext ctx_{};
};

TEST_F(StampCheck, TheRecordHoldsTheNineSettingsAtTheirPlaces) {
  SetText(297, u"Weekly");
  SetText(299, u"WEEKLY REPORT");
  const DWORD colour = 0x00336699;
  ASSERT_EQ(DM_ST_OK, dm_SetValue(301, r_.dm.get(), r_.pd.get(), DM_TYPE_DWORD, 4, &colour));
  StampRecord r;
  // Filled with a pattern first, so a field that the function leaves untouched would show up as
  // 0xAB bytes.
  std::memset(&r, 0xAB, sizeof r);
  ASSERT_TRUE(UI_StampRecordFromSettings(&ctx_, &r));
  EXPECT_EQ(std::u16string(r.name), u"Weekly");
  EXPECT_EQ(std::u16string(r.text), u"WEEKLY REPORT");
  EXPECT_EQ(r.v196, colour);
  EXPECT_EQ(r.zero202, 0) << "the record starts zeroed";
  EXPECT_EQ(r.placement, static_cast<WORD>(item_test::Get(303, r_.dm.get(), r_.pd.get())));
  EXPECT_EQ(r.v200, static_cast<WORD>(item_test::Get(300, r_.dm.get(), r_.pd.get())));
}

TEST_F(StampCheck, NoStampOrTheStoredStampShowsNoMessage) {
  SetText(297, u"");
  EXPECT_TRUE(UI_StampCheckSettings(&ctx_));
  // The record and the settings agree in every field. The count below covers both checks, so
  // neither may show a message.
  Prepare(u"SAME", u"SAME");
  EXPECT_TRUE(UI_StampCheckSettings(&ctx_));
  EXPECT_EQ(Shown(), 0);
}

TEST_F(StampCheck, ADifferentStoredStampIsReplacedOnOkAndBroughtBackOnCancel) {
  Prepare(u"NEW TEXT", u"OLD TEXT");
  // OK decides for the settings: their text replaces the stored one.
  tavo_sim_QueueMessageBoxAnswer(IDOK);
  EXPECT_TRUE(UI_StampCheckSettings(&ctx_));
  EXPECT_EQ(Shown(), UI_IDS_STAMP_DIFFERS);
  EXPECT_EQ(StoredText(u"Weekly"), u"NEW TEXT");

  // Shown() expects a single message, so the first one is removed. The store now holds "NEW TEXT"
  // from the first half.
  tavo_sim_ClearMessageBoxes();
  SetText(299, u"OTHER TEXT");
  // Cancel decides for the store: the settings take its text back and the stored stamp stays as it
  // is. The check still returns TRUE.
  tavo_sim_QueueMessageBoxAnswer(IDCANCEL);
  EXPECT_TRUE(UI_StampCheckSettings(&ctx_));
  EXPECT_EQ(Shown(), UI_IDS_STAMP_DIFFERS);
  EXPECT_EQ(Text(299), u"NEW TEXT") << "the stored text came back into the settings";
  EXPECT_EQ(StoredText(u"Weekly"), u"NEW TEXT");
}

TEST_F(StampCheck, ANewNameIsStoredWhileThereIsRoom) {
  Prepare(u"FRESH", nullptr);
  EXPECT_TRUE(UI_StampCheckSettings(&ctx_));
  EXPECT_EQ(Shown(), UI_IDS_STAMP_STORED);
  EXPECT_EQ(StoredText(u"Weekly"), u"FRESH");
}

TEST_F(StampCheck, ANewNameWith32StampsStoredSwitchesTheStampOff) {
  DWORD count = 0;
  // The store may already hold some stamps, so the loop only adds what is missing up to STAMP_MAX.
  ASSERT_EQ(STAMP_OK, stamp_CountStamps(printer_, &count, db_));
  for (DWORD i = count; i < STAMP_MAX; ++i) {
    StampRecord r;
    stamp_LoadBuiltin(&r, stamp_DefaultDef());
    std::memset(r.name, 0, sizeof r.name);
    r.name[0] = u'S';
    // Gives "SA", "SB" and so on. Past "Z" the characters are no longer letters, but each name is
    // still unique, so no save replaces an earlier stamp.
    r.name[1] = static_cast<WCHAR>(u'A' + i);
    ASSERT_EQ(STAMP_OK, stamp_Save(printer_, &r, db_)) << i;
  }
  Prepare(u"FRESH", nullptr);
  // A full store is not a failure of the check: it returns TRUE, clears the stamp's name and text
  // in the settings and stores nothing.
  EXPECT_TRUE(UI_StampCheckSettings(&ctx_));
  EXPECT_EQ(Shown(), UI_IDS_STAMP_OFF);
  EXPECT_EQ(Text(297), u"") << "no stamp";
  EXPECT_EQ(Text(299), u"");
  EXPECT_EQ(StoredText(u"Weekly"), u"<none>");
}

}  // namespace
