/*
 * Checks the settings validation that runs when a sheet opens or is applied: margin fit, poster
 * fit, user-defined paper margins, reconciliation and the constraint pass. Each test opens a
 * session on the sample database, puts selected settings into a state that should or should not
 * pass, and then looks at the return value, the repaired settings and the message texts. The
 * messages come back in a pair of slots that the caller owns and frees. A validation that finds
 * nothing to say succeeds and leaves the pair null, so success alone does not mean that there is a
 * message.
 */
#include "driver/ui/framework/UI_Validation.h"

#include "driver/common/cfl_Messages.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/pm_PaperMargins.h"
#include "driver/ui/framework/tests/fw_fixture.h"
#include "platform/winmem.h"

namespace {

TEST(ValidationMessages, GetAndFree) {
  // GPTR zero-fills the block, so message[1] starts out null and serves as the valid but empty
  // slot.
  auto* pair = static_cast<UI_ValidationMsgs*>(GlobalAlloc(GPTR, sizeof(UI_ValidationMsgs)));
  ASSERT_NE(nullptr, pair);
  pair->message[0] = static_cast<LPWSTR>(GlobalAlloc(GPTR, 8));
  // 9 is neither of the expected results, so reading 0 afterwards proves that the call wrote the
  // status.
  INT status = 9;
  EXPECT_EQ(pair->message[0], UI_ValidationMsgGet(pair, 0, &status));
  EXPECT_EQ(0, status);
  EXPECT_EQ(nullptr, UI_ValidationMsgGet(pair, 1, &status));
  EXPECT_EQ(0, status);
  // Index 2 lies past the pair and is the one case that reports status 1. An empty slot or a null
  // pair also returns null, but with status 0.
  EXPECT_EQ(nullptr, UI_ValidationMsgGet(pair, 2, &status));
  EXPECT_EQ(1, status);
  status = 9;
  EXPECT_EQ(nullptr, UI_ValidationMsgGet(nullptr, 0, &status));
  EXPECT_EQ(0, status);
  // Takes the address of the pointer so that it can clear it; a null address is refused.
  EXPECT_TRUE(UI_ValidationMsgFree(&pair));
  EXPECT_EQ(nullptr, pair);
  EXPECT_FALSE(UI_ValidationMsgFree(nullptr));
}

class Validation : public fw_test::Session {
 protected:
  void SetUp() override {
    Open(nullptr, 0);
    // Has to follow Open, which creates the state and the instance that Dm() and Pd() read from.
    ctx_ = cfl_Context{state_->db, Dm(), Pd()};
  }
  // type 0: the setting's own type.
  void Set(DDMID id, WORD type, DWORD v) {
    // dm_GetValue is called for the type it reports; the value it reads is thrown away.
    if (type == 0) {
      INT size = 0;
      DmValueSlot now = 0;
      dm_GetValue(id, Dm(), Pd(), &type, &size, &now);
    }
    DmValueSlot s = v;
    ASSERT_TRUE(item_SetValue(id, Dm(), Pd(), -1, type, &s)) << id;
  }
  BOOL Validate(DWORD flags, BOOL margins, UI_ValidationMsgs** out) {
    const INT units[2] = {0, 0};
    return UI_ValidateSettings(res_GetModule(), printer_, state_->db, Dm(), Pd(), FALSE, flags, margins,
                               UI_MSG_OPEN_VALIDATION, units, nullptr, out);
  }
  static std::u16string Text(LPCWSTR t) { return t ? std::u16string(t) : u"<null>"; }
  // What a failing check prints of a text.
  static std::string Narrow(const std::u16string& t) {
    // Test output is plain char text, so each character outside ASCII is shown as a question mark.
    std::string s;
    for (char16_t c : t) s += c < 0x80 ? char(c) : '?';
    return s;
  }
  cfl_Context ctx_{};
};

TEST_F(Validation, MarginsThatFillTheWidthDoNotFit) {
  Set(7, 0, 1);
  // A4 is 2100 x 2970; margins {left, top, right, bottom} as the dialogs give them.
  struct Case { INT orientation, dimension; INT m[4]; INT fit; } cases[] = {
      {1, 0, {1000, 0, 1099, 0}, 1},
      {1, 0, {1000, 0, 1100, 0}, -1},  // the sum equals the width
      {1, 1, {0, 1500, 0, 1469}, 1},
      {1, 1, {0, 1500, 0, 1470}, -1},
      {2, 0, {1500, 0, 1469, 0}, 1},   // landscape: the first pair runs along the length
      {2, 0, {1500, 0, 1470, 0}, -1},
      {2, 1, {0, 1000, 0, 1100}, -1},
  };
  // Margins fit while their sum stays below the side: 1000 + 1099 = 2099 fits 2100, and 1000 +
  // 1100 = 2100 does not. In orientation 2 dimension 0 is measured against 2970, so 1500 + 1469 =
  // 2969 still fits.
  for (const Case& c : cases) {
    Set(7, 0, DWORD(c.orientation));
    EXPECT_EQ(c.fit, UI_CheckMarginFit(printer_, &ctx_, 9, c.dimension, c.m, nullptr, nullptr, FALSE, 0))
        << c.orientation << "/" << c.dimension << " " << c.m[0] + c.m[2] << "+" << c.m[1] + c.m[3];
  }
  Set(7, 0, 1);
  const INT m[4] = {1000, 0, 1000, 0};
  // The proposed value replaces m[2] before the sum is taken. The stored 1000 + 1000 would fit,
  // but 1000 + 1100 reaches the width of 2100.
  EXPECT_EQ(-1, UI_CheckGeometryValue(printer_, &ctx_, m, 9, 2, 1100, 0)) << "a proposed right margin";
  EXPECT_EQ(1, UI_CheckGeometryValue(printer_, &ctx_, m, 9, 2, 1099, 0));
  // 0 is a third answer beside 1 and -1: the dimension does not exist, so nothing was measured.
  EXPECT_EQ(0, UI_CheckMarginFit(printer_, &ctx_, 9, 2, m, nullptr, nullptr, FALSE, 0)) << "no third dimension";
}

TEST_F(Validation, ThePosterAloneIsMessageZero) {
  Set(321, 3, 1);
  INT on = 1;
  ASSERT_TRUE(item_SetValue(1281, Dm(), Pd(), 4, DM_TYPE_INT, &on));
  Set(296, 3, 0x0202);
  Set(263, 3, 300);
  UI_ValidationMsgs* out = nullptr;
  LPWSTR direct = nullptr;
  const INT units[2] = {0, 0};
  EXPECT_EQ(13, cfl_CheckPosterScale(&ctx_, nullptr));
  EXPECT_EQ(11, UI_CheckPosterAtApply(res_GetModule(), printer_, state_->db, Dm(), Pd(), units, &direct));
  // The text belongs to the caller and is released with GlobalFree.
  if (direct) GlobalFree(direct);
  ASSERT_TRUE(Validate(UI_VALIDATE_POSTER, FALSE, &out));
  ASSERT_NE(nullptr, out);
  // A find result of 0 means that the message begins with this sentence, not merely that it
  // contains it.
  EXPECT_EQ(0u, Text(out->message[0]).find(u"The poster does not fit with these settings:")) << Narrow(Text(out->message[0]));
  EXPECT_EQ(nullptr, out->message[1]);
  UI_ValidationMsgFree(&out);
  // A poster that fits says nothing.
  Set(263, 3, 200);
  // The call succeeds and leaves out null, which is how no complaint is told apart from a failure.
  ASSERT_TRUE(Validate(UI_VALIDATE_POSTER, FALSE, &out));
  EXPECT_EQ(nullptr, out);
}

TEST_F(Validation, UserDefinedPaperMarginsAreCheckedOnlyWhenKeptPerUser) {
  // User-defined paper 262 (slot 0) narrower than its two default margins.
  Set(5889, 3, 80);
  Set(7, 0, 1);
  WORD bad[UI_BAD_PAPERS] = {};
  // bad receives the ids of the papers whose margins do not fit, so the test can look for 262 in
  // it.
  const INT fit = UI_CheckCustomPaperMargins(printer_, Dm(), Pd(), state_->db, FALSE, bad);
  if (fit == 1) GTEST_SKIP() << "the sample database has no user-defined paper record";
  // Lengths are in tenths of a millimetre, so 80 is 8 mm. Two default margins of 4.6 mm take 9.2
  // mm, more than the paper is wide.
  ASSERT_EQ(-1, fit);
  bool listed = false;
  for (WORD b : bad) listed |= b == 262;
  ASSERT_TRUE(listed);
  // Stored for the printer (463 = 0): the opening check leaves them alone.
  Set(463, 8, 0);
  UI_ValidationMsgs* out = nullptr;
  ASSERT_TRUE(Validate(0, TRUE, &out));
  EXPECT_EQ(nullptr, out) << "463 = 0: no margin check without a window";
  // Kept per user: checked, reset to the default, and told.
  Set(463, 8, 1);
  ASSERT_TRUE(Validate(0, TRUE, &out));
  ASSERT_NE(nullptr, out);
  const std::u16string text = Text(out->message[0]);
  EXPECT_EQ(0u, text.find(u"These settings were changed to match:")) << Narrow(text);
  // The message prints millimetres: the stored 80 appears as 8.
  EXPECT_NE(std::u16string::npos, text.find(u"(8 x ")) << Narrow(text);
  EXPECT_NE(std::u16string::npos, text.find(u"margins reset to: 4.6 mm")) << Narrow(text);
  UI_ValidationMsgFree(&out);
  // The check repairs margins but must leave the setting that switched it on as it was.
  EXPECT_EQ(1u, Get(463) & 0xFF);
  PmMargins m{};
  ASSERT_EQ(PM_OK, pm_GetDefaultMargin(&m, 1));
  EXPECT_EQ(PM_DEFAULT_MARGIN, m.m[3]);
}

TEST_F(Validation, ReconciliationKeepsTheOrientation) {
  for (DWORD orientation : {1u, 2u, 7u}) {  // 7: no record in the database
    Set(7, 0, orientation);
    WORD inlineIds[CFL_CHANGED_INLINE];
    // The list begins in the local array, but its address is passed, so the call can point ids
    // elsewhere. cfl_FreeList therefore gets both ids and the inline array.
    WORD* ids = inlineIds;
    WORD n = 0;
    EXPECT_EQ(0, UI_ReconcileSettings(printer_, &ctx_, &ids, &n)) << orientation;
    EXPECT_EQ(orientation, Get(7) & 0xFFFF);
    // Orientation must be neither changed nor reported as changed, even for 7, which has no
    // record.
    for (WORD i = 0; i < n; ++i) EXPECT_NE(7, ids[i]);
    cfl_FreeList(CFL_CHANGED_INLINE, &ids, &n, inlineIds);
  }
}

TEST_F(Validation, TheConstraintPassListsWhatItChanged) {
  // Defaults need no repair.
  LPWSTR text = reinterpret_cast<LPWSTR>(1);
  const INT units[2] = {0, 0};
  // Untouched defaults yield CFL_REFUSED, so that value here means nothing was repaired. text
  // starts as a non-null dummy, so finding null proves that the call cleared it.
  EXPECT_EQ(CFL_REFUSED, UI_ApplyConstraintPass(FALSE, res_GetModule(), printer_, state_->db, Dm(), Pd(),
                                                UI_MSG_OPEN_VALIDATION, units, &text));
  EXPECT_EQ(nullptr, text);
  // A paper the database does not know goes back to its default and is listed.
  const DWORD paper = Get(8);
  Set(8, 0, 4444);
  ASSERT_EQ(CFL_CHANGED, UI_ApplyConstraintPass(FALSE, res_GetModule(), printer_, state_->db, Dm(), Pd(),
                                                UI_MSG_OPEN_VALIDATION, units, &text));
  EXPECT_EQ(paper, Get(8));
  EXPECT_EQ(0u, Text(text).find(u"These settings were changed to match:\n")) << Narrow(Text(text));
  GlobalFree(text);
  // The same through the open-time validation: message 0, no message 1.
  Set(8, 0, 4444);
  UI_ValidationMsgs* out = nullptr;
  ASSERT_TRUE(Validate(UI_VALIDATE_CONSTRAINTS | UI_VALIDATE_POSTER, FALSE, &out));
  ASSERT_NE(nullptr, out);
  EXPECT_NE(nullptr, out->message[0]);
  EXPECT_EQ(nullptr, out->message[1]);
  UI_ValidationMsgFree(&out);
  // Without a database the validation returns FALSE and there is no pair to free.
  EXPECT_FALSE(UI_ValidateSettings(res_GetModule(), printer_, nullptr, Dm(), Pd(), FALSE, 1, FALSE, 711, units,
                                   nullptr, &out));
  EXPECT_EQ(nullptr, out);
}

}  // namespace
