/*
 * Checks the scale percentages and the paper line of the user interface: the fit of one paper onto
 * another, the scale in force, the summary text, and a mode derived from two capability words. The
 * fixture's tests write document settings and then call the function under test, which works from
 * those records. Settings stay as the last step left them, so the order of the steps within a test
 * matters. The capability test needs only a bare state structure.
 */
#include "driver/ui/framework/UI_PaperSummary.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/common/cfl_Engine.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/ui/framework/tests/fw_fixture.h"

namespace {

INT_PTR CALLBACK PlainPage(HWND d, UINT m, WPARAM, LPARAM lp) {
  if (m == WM_INITDIALOG) SetWindowLongPtrW(d, DWLP_USER, lp);
  return FALSE;
}

class PaperSummary : public fw_test::Session {
 protected:
  void SetUp() override {
    Open(nullptr, 0);
    ASSERT_NE(nullptr, Show(PlainPage));
    UI_CtxInit(&ctx_, dialog_, frame_, fw_test::kIndex, 0, UI_DLGKIND_TAB);
  }
  // Looks up the item's present type first, so callers can pass a plain number whatever type the
  // item is stored as.
  void Set(DDMID id, DWORD v) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot now = 0;
    dm_GetValue(id, Dm(), Pd(), &type, &size, &now);
    DmValueSlot s = v;
    ASSERT_TRUE(item_SetValue(id, Dm(), Pd(), -1, type, &s)) << id;
  }
  INT Fit(WORD from, WORD to) {
    // Starts at -1 so that a percentage that was never written cannot pass for a result.
    INT p = -1;
    EXPECT_TRUE(UI_ComputeFitScale(state_->db, Dm(), Pd(), from, to, 0, &p)) << from << "->" << to;
    return p;
  }
  UI_MsgContext ctx_{};
};

TEST_F(PaperSummary, FitToPaperPercentages) {
  // The user-defined paper 262 made A3 sized: 2970 x 4200.
  Set(5889, 2970);
  Set(5909, 4200);
  cfl_Context c{state_->db, Dm(), Pd()};
  DddDimPair a3{};
  ASSERT_TRUE(cfl_GetPaperSize(&c, 262, &a3));
  ASSERT_EQ(2970, a3.width);
  Set(383, 1);   // the papers' own sizes: A4 2100 x 2970 onto 2970 x 4200
  Set(1283, 0);
  Set(321, 0);
  EXPECT_EQ(141, Fit(9, 262)) << "(2970000 / 2100 + 5) / 10 and (4200000 / 2970 + 5) / 10 are both 141";
  // The other way round both ratios are 707 per mille, from 2100000 / 2970 and 2970000 / 4200, and
  // (707 + 5) / 10 gives 71.
  EXPECT_EQ(71, Fit(262, 9));
  EXPECT_EQ(100, Fit(9, 9));
  // A binding margin of 10 mm on the left edge shortens the target's width.
  Set(1283, 1);
  // Lengths are in tenths of a millimetre, so 100 is the 10 mm margin and the width left is 2970 -
  // 100 = 2870.
  Set(268, 100);
  Set(267, 1);
  EXPECT_EQ(137, Fit(9, 262)) << "(2870000 / 2100 + 5) / 10";
  Set(267, 4);  // on the top edge: the length
  // The width is whole again and would allow 141; the shortened length allows only 138, and the
  // smaller one wins.
  EXPECT_EQ(138, Fit(9, 262)) << "(4100000 / 2970 + 5) / 10";
  Set(267, 0);  // no binding position: no change
  EXPECT_EQ(141, Fit(9, 262));
  // Layout 1 spreads the page over the poster grid (low byte columns).
  Set(1283, 0);
  Set(321, 1);
  Set(296, 0x0102);
  EXPECT_EQ(100, Fit(9, 9)) << "two columns, one row: min(200, 100)";
  // Two columns and two rows double both directions, so the minimum is now 200.
  Set(296, 0x0202);
  EXPECT_EQ(200, Fit(9, 9));
}

TEST_F(PaperSummary, ScaleAndSummaryLine) {
  Set(321, 0);
  Set(262, 267);
  INT on = 0;
  // Written directly because Set passes -1 where this item needs 4.
  ASSERT_TRUE(item_SetValue(1281, Dm(), Pd(), 4, DM_TYPE_INT, &on));
  INT p = -1;
  ASSERT_TRUE(UI_GetScalePercent(&ctx_, &p));
  EXPECT_EQ(100, p) << "no output paper, no zoom";
  on = 1;
  ASSERT_TRUE(item_SetValue(1281, Dm(), Pd(), 4, DM_TYPE_INT, &on));
  Set(263, 75);
  ASSERT_TRUE(UI_GetScalePercent(&ctx_, &p));
  EXPECT_EQ(75, p);
  on = 0;
  ASSERT_TRUE(item_SetValue(1281, Dm(), Pd(), 4, DM_TYPE_INT, &on));
  Set(8, 9);
  Set(295, 1);
  WCHAR out[256] = u"> ";
  ASSERT_TRUE(UI_FormatPaperSummary(&ctx_, out, 256));
  const std::u16string s = out;
  EXPECT_EQ(0u, s.find(u"> A4")) << "appended to what the buffer holds";
  EXPECT_EQ(std::u16string::npos, s.find(u'(')) << "the size in brackets is trimmed";
  // The searched text is six characters long, so finding it at size - 6 means the line ends with
  // it.
  EXPECT_EQ(s.size() - 6, s.find(u", 100%")) << "resource string 9243 with 100";
  // Another edge: no percentage.
  Set(295, 2);
  // The function appends, so the buffer is emptied or the first line would still be in front.
  out[0] = 0;
  ASSERT_TRUE(UI_FormatPaperSummary(&ctx_, out, 256));
  EXPECT_NE(std::u16string::npos, std::u16string(out).find(u", actual size"));
}

// Bit 0x8000000 of the first word is the condition for any mode but 0. Bit 6 of the second word
// then raises mode 1 to 2, and has no effect alone.
TEST(CapabilityMode, FromTheTwoWords) {
  struct Case { DWORD w0, w1; INT mode; } cases[] = {
      {0, 0, 0}, {0x8000000, 0, 1}, {0x8000000, 1u << 6, 2}, {0, 1u << 6, 0},
  };
  for (const Case& c : cases) {
    UI_SheetState s{};
    s.capabilities[0] = c.w0;
    s.capabilities[1] = c.w1;
    INT mode = -1;
    ASSERT_TRUE(UI_GetCapabilityMode(&s, &mode));
    EXPECT_EQ(c.mode, mode) << std::hex << c.w0 << "/" << c.w1;
  }
  INT mode = 0;
  EXPECT_FALSE(UI_GetCapabilityMode(nullptr, &mode));
}

}  // namespace
