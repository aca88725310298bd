// The colour tab's choice of bindings and the colour balance page: with
// the per-target switch off every balance control edits the common value.
#include <gtest/gtest.h>

#include "driver/ui/pages/UI_ColourTab.h"
#include "driver/ui/pages/tests/devtabs_fixture.h"

namespace {

// Methods 2 and 3 each have a setting of their own. The other values tried, on both sides of that
// pair, fall back to 36914, the id the account tab's tests also expect when no setting applies.
TEST(ColourTab, TheMatchingMethodPicksTheChoiceListsBinding) {
  EXPECT_EQ(UI_MatchingChoiceBinding(2), 390);
  EXPECT_EQ(UI_MatchingChoiceBinding(3), 23);
  for (LONG m : {0, 1, 4, 5}) EXPECT_EQ(UI_MatchingChoiceBinding(m), 36914) << m;
}

// The index is checked against the count before the switch is looked at, so -1 is refused even
// with the switch off. With it off, a valid index is replaced by the last of the count: target 2
// of 4 becomes 3.
TEST(ColourTab, ABalanceControlEditsItsTargetOnlyWhenTheTargetsAreSeparate) {
  EXPECT_EQ(UI_BalanceBindingIndex(2, 1, 4), 2);
  EXPECT_EQ(UI_BalanceBindingIndex(0, 1, 4), 0);
  EXPECT_EQ(UI_BalanceBindingIndex(2, 0, 4), 3) << "the common value";
  EXPECT_EQ(UI_BalanceBindingIndex(4, 1, 4), -1);
  EXPECT_EQ(UI_BalanceBindingIndex(-1, 0, 4), -1);
}

// The second dialog's template, 512, is the density levels page. Unregistering at the end keeps
// these entries from staying behind for other tests.
TEST(ColourTab, BothFormsRegisterWithTheColourSheetsPages) {
  ASSERT_TRUE(UI_ColourTabRegister());
  const UI_DialogRef* normal = UI_FindRegisteredDialog(3, 505);
  const UI_DialogRef* variant = UI_FindRegisteredDialog(3, 537);
  ASSERT_NE(normal, nullptr);
  ASSERT_NE(variant, nullptr);
  EXPECT_EQ(normal, &UI_DocTab3Ref);
  EXPECT_EQ(variant, &UI_DocTab3VariantRef);
  ASSERT_EQ(normal->page->dialogCount, 3);
  EXPECT_EQ(normal->page->dialogs[0].index, 11u);
  EXPECT_EQ(normal->page->dialogs[1].page->templateId, 512u);
  EXPECT_EQ(normal->page->dialogs[2].page->templateId, 507u);
  UI_ColourTabUnregister();
  EXPECT_NE(UI_FindRegisteredDialog(3, 505), &UI_DocTab3Ref);
}

class BalancePage : public devtabs_test::Sheet {};

TEST_F(BalancePage, TheTargetAndTheSwitchChooseTheValueEachControlEdits) {
  const UI_DialogRef* refs[] = {&UI_ColourBalanceRef};
  Open(refs, 1);
  // Tries each storage type with its matching size until one is accepted, so the test need not
  // know how a setting is kept.
  auto set = [&](DDMID id, LONG v) {
    bool ok = false;
    for (WORD type : {WORD(8), WORD(3), WORD(4), WORD(1)})
      ok = ok || dm_SetValue(id, Dm(), Pd(), type, type == 3 ? 2 : type == 8 ? 1 : 4, &v) == DM_ST_OK;
    ASSERT_TRUE(ok) << id;
  };
  set(272, 2);
  set(1314, 1);
  ASSERT_NE(Show(506, devtabs_test::StandIn<11, UI_DLGKIND_SHEET_PAGE, UI_ColourBalanceDlgProc>), nullptr);
  EXPECT_EQ(Binding(11, 1094), 277);
  EXPECT_EQ(Binding(11, 3533), 281);
  EXPECT_EQ(Binding(11, 1104), 285);
  Picture("colour_balance_per_target");
  set(1314, 0);
  // The switch was changed directly in the settings, so the page must be activated again before
  // its new bindings are read.
  Activate();
  EXPECT_EQ(Binding(11, 1094), 274);
  EXPECT_EQ(Binding(11, 1101), 278);
  EXPECT_EQ(Binding(11, 3532), 282);
}

}  // namespace
