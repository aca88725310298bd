// The print-time prompt dialog from its template, driven by a person's
// gestures: what it shows at the start (kept or cleared entries, masking,
// the locked choice), typing within and beyond the limits, switching the
// group, OK and Cancel; with a picture of each state.
#include "driver/ui/pages/UI_PromptDialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/TextEncoder.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/item_Model.h"
#include "driver/common/tests/setmodel_fixture.h"
#include "driver/ui/pages/tests/pages_picture.h"
#include "platform/commctrl.h"
#include "platform/tavo_sim_info.h"
#include "platform/tavo_sim_window.h"
#include "platform/winmem.h"

namespace {

// Lengths the database allows: user name 2 to 8 bytes, department 1 to 6.
const std::vector<std::string> kLimits = {
    "item 5174 \"User name\" kind=1",
    "  option \"Shortest\" dword:2",
    "  option \"Longest\" dword:8",
    "end",
    "item 5184 \"Department\" kind=1",
    "  option \"Shortest\" dword:1",
    "  option \"Longest\" dword:6",
    "end",
};

// Sets up a printer on a scratch model that includes kLimits, opens its database and fills dm_ and
// pd_ with the defaults. The dialog gets pointers to these same buffers through params_, so a test
// stores its starting values before Run() and reads the results after it. Some settings change
// while the dialog is still open, and the gestures can read those on the spot.
class Prompt : public setmodel_test::Store {
 protected:
  void SetUp() override {
    sys_AttachModule(nullptr, nullptr);
    std::string dir = ddd_test::ScratchDir("prompt");
    std::u16string model = setmodel_test::BuildModel(dir, "PROMPT.DDD", kLimits);
    ASSERT_FALSE(model.empty());
    Open("prompt", model.c_str());
    db_ = ddd_Open(printer_);
    ASSERT_NE(nullptr, db_);
    // The settings need their defaults first, because SetNumber() reads a setting before it writes
    // it.
    ASSERT_TRUE(item_SetAllDefaults(db_, dm_.get(), pd_.get(), kName));
    module_ = LoadLibraryW(u"tavoir.dll");
    ASSERT_NE(module_, nullptr);
    // Holds plain pointers, so it is filled after the database is open. The buffers and the
    // database must outlive each Run().
    params_ = {printer_, dm_.get(), pd_.get(), db_, 0, 0};
    tavo_sim_ClearMessageBoxes();
  }
  void TearDown() override {
    // The driver may still point to this fixture if a test ended early, so it goes first. The null
    // checks below matter because TearDown also runs after a failed SetUp.
    tavo_sim_SetModalDriver(nullptr, nullptr);
    tavo_sim_ClearMessageBoxes();
    if (module_) FreeLibrary(module_);
    if (db_) ddd_Close(db_);
    Store::TearDown();
    sys_DetachModule();
  }
  // Reads the setting only to learn its type, then packs the value in that type and derives the
  // size from it. This way one helper serves settings of different widths.
  void SetNumber(WORD id, DWORD value) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot v = 0;
    ASSERT_EQ(DM_ST_OK, dm_GetValue(id, dm_.get(), pd_.get(), &type, &size, &v));
    DmValueSlot slot = 0;
    dm_PutValue(type, &slot, value);
    ASSERT_EQ(DM_ST_OK, dm_SetValue(id, dm_.get(), pd_.get(), type, dm_ValueSize(&slot, type, -1), &slot));
  }
  void SetText(WORD id, const char16_t* text) {
    const WCHAR* t = text;
    // For a text the setter takes the address of the string pointer, not the string itself.
    ASSERT_EQ(DM_ST_OK, dm_SetValue(id, dm_.get(), pd_.get(), DM_TYPE_TEXT, dm_ValueSize(&t, DM_TYPE_TEXT, -1), &t));
  }
  std::u16string Text(WORD id) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot v = 0;
    EXPECT_EQ(DM_ST_OK, dm_GetValue(id, dm_.get(), pd_.get(), &type, &size, &v));
    const WCHAR* t = nullptr;
    // The slot carries the string's pointer, which is copied out bytewise; a null pointer counts
    // as an empty text.
    std::memcpy(&t, &v, sizeof t);
    return t ? std::u16string(t) : u"";
  }
  DWORD Number(WORD id) { return static_cast<DWORD>(dm_GetTypedValue(dm_.get(), pd_.get(), id, 8)); }
  static std::u16string Shown(HWND dialog, int id) {
    WCHAR b[128] = {};
    GetDlgItemTextW(dialog, id, b, 128);
    return b;
  }
  // Runs the dialog; the gestures run once it is up.
  INT_PTR Run(std::function<void(HWND)> gestures) {
    // DialogBoxParamW does not return until the dialog closes, so the test cannot act after
    // calling it. The gestures are kept in a member instead and called back from inside the modal
    // loop. Each test's gestures end with a click on 1092 or 1091, which closes the dialog.
    gestures_ = std::move(gestures);
    // The callback is a plain function pointer and cannot capture, so the fixture travels as its
    // context argument.
    tavo_sim_SetModalDriver(
        [](void* c, HWND dialog, DWORD step) -> BOOL {
          auto* self = static_cast<Prompt*>(c);
          // The gestures run once, at step 0; FALSE tells the loop that there is nothing more to
          // do.
          if (step > 0 || !self->gestures_) return FALSE;
          self->gestures_(dialog);
          return TRUE;
        },
        this);
    INT_PTR r = DialogBoxParamW(module_, MAKEINTRESOURCEW(UI_DLG_PROMPT), nullptr, UI_PromptDlgProc,
                                reinterpret_cast<LPARAM>(&params_));
    // Taken away at once, so that no later modal dialog runs these gestures.
    tavo_sim_SetModalDriver(nullptr, nullptr);
    return r;
  }
  bool Visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }
  bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

  DddDatabase* db_ = nullptr;
  std::unique_ptr<DrvDevmode> dm_ = std::make_unique<DrvDevmode>();
  std::unique_ptr<DrvPrinterData> pd_ = std::make_unique<DrvPrinterData>();
  HMODULE module_ = nullptr;
  UI_PromptParams params_{};
  std::function<void(HWND)> gestures_;
  pages_test::PictureFolder pictures_;
};

TEST_F(Prompt, TypedEntriesAreStoredAsTypedTheEncodedOnesEncodedAndOkKeepsThem) {
  // With 5169 at 1 the dialog starts from the stored entries; the next test sets 0 and finds the
  // fields empty.
  SetNumber(5169, 1);
  SetText(5174, u"ann");
  // The department belongs to the second group, which is not chosen here, so OK must clear it
  // again.
  SetText(5184, u"sales");
  INT_PTR r = Run([&](HWND d) {
    EXPECT_TRUE(pictures_.Save(d, "prompt_default"));
    EXPECT_EQ(Shown(d, 1343), u"ann") << "the last entry is kept";
    EXPECT_EQ(IsDlgButtonChecked(d, 3552), BST_CHECKED);
    EXPECT_TRUE(Visible(d, 1343));
    EXPECT_FALSE(Visible(d, 3531));
    // The field held "ann" and the result is "bob", so typing replaces the old entry and does not
    // add to it.
    tavo_sim_Type(GetDlgItem(d, 1343), u"bob", FALSE);
    tavo_sim_Type(GetDlgItem(d, 1347), u"1234", FALSE);
    tavo_sim_Type(GetDlgItem(d, 3523), u"Report", FALSE);
    EXPECT_TRUE(pictures_.Save(d, "prompt_typed"));
    tavo_sim_ClickId(d, 1092);
  });
  EXPECT_EQ(r, TRUE);
  EXPECT_EQ(Text(5174), u"bob");
  EXPECT_EQ(Text(5176), u"Report");
  std::u16string stored = Text(5175);
  EXPECT_NE(stored, u"1234") << "the password is not stored as typed";
  LPWSTR decoded = nullptr;
  // Running the stored text through the same call with the same first argument gives the typed
  // password back, so the encoding is its own inverse here.
  ASSERT_TRUE(enc_EncodeText(2, stored.c_str(), &decoded));
  EXPECT_EQ(std::u16string(decoded), u"1234");
  // The decoded text is a global allocation that belongs to the caller.
  GlobalFree(decoded);
  EXPECT_EQ(Text(5184), u"") << "the group not in use goes back to its default";
}

TEST_F(Prompt, WithoutKeepingTheLastEntriesTheFieldsStartEmpty) {
  SetNumber(5169, 0);
  SetText(5174, u"ann");
  Run([&](HWND d) {
    EXPECT_EQ(Shown(d, 1343), u"");
    EXPECT_FALSE(Enabled(d, 1092)) << "no user name: no OK";
    tavo_sim_Type(GetDlgItem(d, 1343), u"al", FALSE);
    EXPECT_TRUE(Enabled(d, 1092));
    tavo_sim_ClickId(d, 1092);
  });
  EXPECT_EQ(Text(5174), u"al");
}

TEST_F(Prompt, TypingBeyondTheDatabaseMaximumIsUndoneAtOnce) {
  SetNumber(5169, 1);
  Run([&](HWND d) {
    // Ten letters go into a field whose longest entry is 8 bytes, so "i" and "j" are dropped and
    // the first eight stay.
    tavo_sim_Type(GetDlgItem(d, 1343), u"abcdefghij", FALSE);
    EXPECT_EQ(Shown(d, 1343), u"abcdefgh");
    tavo_sim_ClickId(d, 1092);
  });
  EXPECT_EQ(Text(5174), u"abcdefgh");
}

TEST_F(Prompt, ATooShortEntryIsRefusedWhenTheFieldIsLeft) {
  SetNumber(5169, 1);
  SetText(5174, u"ann");
  Run([&](HWND d) {
    // One character is below the shortest user name of 2 set in kLimits.
    tavo_sim_Type(GetDlgItem(d, 1343), u"x", FALSE);
    // The message comes up inside the SetFocus call, so its answer has to be queued before it.
    tavo_sim_QueueMessageBoxAnswer(IDOK);
    SetFocus(GetDlgItem(d, 3523));
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 1343)) << "the focus went back";
    tavo_sim_ClickId(d, 1091);
  });
  // Leaving with 1091 shows a message of its own, so there may be more than one; the length
  // message is the first.
  ASSERT_GE(tavo_sim_GetMessageBoxCount(), 1u);
  TAVO_SIM_MESSAGEBOX box{};
  tavo_sim_GetMessageBox(0, &box);
  // The 2 and 8 come from kLimits, and 4 double-byte characters are 8 bytes halved.
  EXPECT_EQ(std::u16string(box.text),
            u"User name must be 2 to 8 single-byte characters long (8 bytes, or 4 double-byte characters).");
}

TEST_F(Prompt, TheSecondGroupNeedsItsDepartmentBeforeOk) {
  SetNumber(5169, 1);
  Run([&](HWND d) {
    tavo_sim_Click(GetDlgItem(d, 3553));
    // The choice is written to the settings as soon as it is clicked, not at OK.
    EXPECT_EQ(Number(5183), 1u);
    EXPECT_TRUE(Visible(d, 3531));
    EXPECT_FALSE(Visible(d, 1343));
    EXPECT_FALSE(Enabled(d, 1092));
    EXPECT_FALSE(Enabled(d, 3532));
    EXPECT_TRUE(pictures_.Save(d, "prompt_second_group"));
    // Five letters lie within the 1 to 6 allowed, so OK and 3532 become available while the dialog
    // is open.
    tavo_sim_Type(GetDlgItem(d, 3531), u"sales", FALSE);
    EXPECT_TRUE(Enabled(d, 1092));
    EXPECT_TRUE(Enabled(d, 3532));
    tavo_sim_ClickId(d, 1092);
  });
  EXPECT_EQ(Text(5184), u"sales");
}

TEST_F(Prompt, TheLockKeepsTheFirstGroup) {
  SetNumber(5169, 1);
  // The stored choice is the second group, so the 0 read below can only come from the lock. The
  // lock is set before Run() because it acts as the dialog opens.
  SetNumber(5183, 1);
  SetText(5174, u"ann");
  params_.lock = 1;
  Run([&](HWND d) {
    EXPECT_EQ(Number(5183), 0u);
    EXPECT_EQ(IsDlgButtonChecked(d, 3552), BST_CHECKED);
    EXPECT_FALSE(Enabled(d, 3552));
    EXPECT_FALSE(Enabled(d, 3553));
    EXPECT_TRUE(Visible(d, 1343));
    EXPECT_TRUE(pictures_.Save(d, "prompt_locked"));
    tavo_sim_ClickId(d, 1092);
  });
}

TEST_F(Prompt, MaskingFollowsItsSettingAndCancelStopsTheDocument) {
  SetNumber(5169, 1);
  SetNumber(5171, 1);
  INT_PTR r = Run([&](HWND d) {
    // An edit control without masking answers 0 here.
    EXPECT_EQ(SendDlgItemMessageW(d, 1343, EM_GETPASSWORDCHAR, 0, 0), u'*');
    // Cancel shows the warning before the dialog closes, so the answer is queued ahead of the
    // click.
    tavo_sim_QueueMessageBoxAnswer(IDOK);
    tavo_sim_ClickId(d, 1091);
  });
  EXPECT_EQ(r, FALSE);
  ASSERT_EQ(tavo_sim_GetMessageBoxCount(), 1u);
  TAVO_SIM_MESSAGEBOX box{};
  tavo_sim_GetMessageBox(0, &box);
  EXPECT_EQ(std::u16string(box.text), u"The document will not be printed.");
  EXPECT_TRUE(box.type & MB_ICONWARNING);
}

}  // namespace
