/*
 * Exercises the records that tie a dialog's controls to option bindings: creating them, choosing a
 * current binding, resetting options to defaults and composing labels. The page procedure does no
 * framework work, so the tests call each step themselves, in the order create, read values, sync
 * selections, and free at the end. Results are checked both in the records and in the settings
 * behind them. One group puts two dialogs on the same instance and makes allocations fail one
 * after another, to see that shared option lists and states survive a creation that is taken back.
 */
#include "driver/ui/framework/UI_ControlRuntime.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Defaults.h"
#include "driver/ui/framework/tests/fw_fixture.h"
#include "platform/tavo_sim.h"
#include "platform/winmem.h"

namespace {

// Keeps the creation parameter in DWLP_USER and answers FALSE to every message, so nothing of the
// framework runs unless a test calls it.
INT_PTR CALLBACK PlainPage(HWND d, UINT m, WPARAM, LPARAM lp) {
  if (m == WM_INITDIALOG) SetWindowLongPtrW(d, DWLP_USER, lp);
  return FALSE;
}

constexpr UI_OptionBinding kShared[] = {{7, 0}, {16, 0}};  // an up-down control and its edit field share it
constexpr UI_OptionBinding kPaper[] = {{8, 0}};
constexpr UI_OptionBinding kDuplex[] = {{16, 0}};
constexpr BYTE kKeep = UI_CTLF_KEEP_ON_RESET;
const UI_ControlEntry kTable[] = {
    {3906, 2, kShared, 11, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},  // the up-down
    {3901, 2, kShared, 4, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},   // its edit field
    {3903, 1, kDuplex, 7, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {UI_NONE, 1, kPaper, 0, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},  // dialog-wide: not reset
    {3904, 1, kPaper, 1, nullptr, nullptr, UI_NONE, UI_NONE, &kKeep},      // kept on reset
};

class Runtimes : public fw_test::Session {
 protected:
  // The count 5 has to match kTable here and in TearDown. Each step is asserted, so a test body
  // starts with runtimes that exist, hold values and have had their bindings chosen.
  void SetUp() override {
    Open(kTable, 5);
    ASSERT_NE(nullptr, Show(PlainPage));
    UI_CtxInit(&ctx_, dialog_, frame_, fw_test::kIndex, 0, UI_DLGKIND_TAB);
    ASSERT_TRUE(UI_CreateControlRuntimes(dialog_, &ctx_, instance_, kTable, 5));
    ASSERT_TRUE(UI_ReadControlValues(&ctx_, kTable, 5));
    ASSERT_TRUE(UI_SyncControlSelections(&ctx_, kTable, 5));
  }
  // Runs before the session's own TearDown because the runtimes are found through a dialog that
  // belongs to the session.
  void TearDown() override {
    UI_FreeControlRuntime(&ctx_, kTable, 5);
    Session::TearDown();
  }
  // Reads the option first only to learn its type, which item_SetValue needs beside the value. The
  // write goes straight to the settings without a dialog or context, so it bypasses the conflict
  // check.
  void Set(DDMID id, DWORD v) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot now = 0;
    dm_GetValue(id, Dm(), Pd(), &type, &size, &now);
    DmValueSlot s = v;
    ASSERT_TRUE(item_SetValue(id, Dm(), Pd(), -1, type, &s)) << id;
  }
  UI_MsgContext ctx_{};
};

TEST_F(Runtimes, CoupledControlsAndBindingsByValue) {
  // The last argument is the fourth field of the wanted entry: entry 0 asks for 4 and gets entry
  // 1, entry 1 asks for 11 and gets entry 0. Entry 2 has different bindings and finds no partner.
  EXPECT_EQ(&kTable[1], UI_FindCoupledControl(&ctx_, dialog_, &kTable[0], 4));
  EXPECT_EQ(&kTable[0], UI_FindCoupledControl(&ctx_, dialog_, &kTable[1], 11));
  EXPECT_EQ(nullptr, UI_FindCoupledControl(&ctx_, dialog_, &kTable[2], 4));
  // The edit field follows the binding its up-down control has current.
  ASSERT_TRUE(UI_CtlSetCurrentIndex(dialog_, &kTable[0], 1));
  // kShared[1] is option 16, so index 1 on the up-down must give index 1 and option 16 on the edit
  // field.
  ASSERT_TRUE(UI_SelectBindingByValue(dialog_, &ctx_, &kTable[1], fw_test::kIndex, 3906));
  EXPECT_EQ(1, UI_CtlGetCurrentIndex(dialog_, &kTable[1]));
  EXPECT_EQ(DWORD(16), UI_CtlGetCurrentBinding(dialog_, &kTable[1]));
  // 3903 + 100 is 4003, an id that no entry of the table has, so there is no control to follow.
  EXPECT_FALSE(UI_SelectBindingByValue(dialog_, &ctx_, &kTable[1], fw_test::kIndex, 3903 + 100));
  // kShared has two bindings, which makes 2 the first index past the end: setting it fails and
  // asking for its item gives -1.
  EXPECT_FALSE(UI_CtlSetCurrentIndex(dialog_, &kTable[0], 2));
  EXPECT_EQ(-1, UI_CtlGetSlotItemIndex(dialog_, &kTable[0], 2));
  // Two dialog-wide entries never share a runtime.
  EXPECT_NE(nullptr, UI_GetControlRuntime(dialog_, &kTable[3]));
}

TEST_F(Runtimes, TheCurrentEntryOfAnOption) {
  LPCWSTR text = nullptr;
  ASSERT_TRUE(UI_CtxGetOptionItemText(&ctx_, 8, &text));
  OptionEntry* e = nullptr;
  ASSERT_TRUE(UI_CtxGetCurrentOptionItem(&ctx_, 8, &e));
  EXPECT_EQ(e->text, text);
  EXPECT_EQ(Get(8), DWORD(e->value) & 0xFFFF);
  OptionList* list = UI_CtxFindOptionList(&ctx_, 8);
  ASSERT_NE(nullptr, list);
  DmValueSlot missing = 4444;
  // An absent value is reported as -1, so the result has to be tested before it is used as an
  // index.
  EXPECT_EQ(-1, UI_OptionListFindValue(list, &missing, 3));
}

TEST_F(Runtimes, ResettingTheDialogToItsDefaults) {
  // The values the session opens with are taken as the defaults that the reset must bring back.
  const DWORD duplex = Get(16), orientation = Get(7), paper = Get(8);
  // Moves the option off its present value, from 1 to 2 or from anything else to 1, so that the
  // reset has something to undo.
  Set(16, duplex == 1 ? 2 : 1);
  Set(7, orientation == 1 ? 2 : 1);
  Set(8, 5);
  INT count = -1;
  WORD* ids = nullptr;
  ASSERT_TRUE(UI_ResetDialogToDefaults(&ctx_, Dm(), Pd(), &count, &ids));
  ASSERT_NE(nullptr, ids);
  // Ids come in table order, then binding order, with repeats kept: 7 and 16 from the up-down, 7
  // and 16 from the edit field, 16 from the third entry. The count of 5 leaves out the closing
  // zero at ids[5], and the caller frees the list.
  EXPECT_EQ((std::vector<WORD>{7, 16, 7, 16, 16}), std::vector<WORD>(ids, ids + count));
  EXPECT_EQ(0, ids[count]);
  GlobalFree(ids);
  EXPECT_EQ(duplex, Get(16));
  EXPECT_EQ(orientation, Get(7));
  EXPECT_EQ(5u, Get(8)) << "the dialog-wide entry and the kept one leave the paper alone";
  // One option alone; an option without a default is fine too.
  ASSERT_TRUE(UI_ResetOptionToDefault(dialog_, state_->db, Dm(), 8, Pd()));
  // Naming the option directly goes past the control table, so the entries that protected the
  // paper above have no say here.
  EXPECT_EQ(paper, Get(8));
  EXPECT_TRUE(UI_ResetOptionToDefault(dialog_, state_->db, Dm(), 12, Pd()));
  EXPECT_FALSE(UI_ResetOptionToDefault(dialog_, nullptr, Dm(), 8, Pd()));
}

// Has no SetUp because the test must pass its own policy text to Open.
class EnforcedRuntimes : public fw_test::Session {};

TEST_F(EnforcedRuntimes, AnEnforcedOptionIsNotChanged) {
  static constexpr UI_OptionBinding kDup[] = {{16, 3}};
  static const UI_ControlEntry table[] = {{3906, 1, kDup, 1, nullptr, nullptr, UI_NONE, UI_NONE, nullptr}};
  Open(table, 1, "[default]\r\nduplex.enforced=on\r\n");
  ASSERT_NE(nullptr, Show(PlainPage));
  UI_MsgContext ctx{};
  UI_CtxInit(&ctx, dialog_, frame_, fw_test::kIndex, 0, UI_DLGKIND_TAB);
  ASSERT_TRUE(UI_CreateControlRuntimes(dialog_, &ctx, instance_, table, 1));
  ASSERT_TRUE(UI_ReadControlValues(&ctx, table, 1));
  ASSERT_TRUE(UI_SyncControlSelections(&ctx, table, 1));
  UI_OptSlot* slot = UI_CtlGetCurrentOptSlot(dialog_, &table[0]);
  ASSERT_NE(nullptr, slot);
  const DWORD before = Get(16);
  // Has to differ from the current value, so that the answer comes from the enforcement and not
  // from proposing what is already set.
  DmValueSlot other = before == 1 ? 2 : 1;
  WORD* ids = nullptr;
  EXPECT_EQ(2, UI_ResolveConflict(&ctx, &table[0], slot, &other, &ids));
  EXPECT_EQ(nullptr, ids);
  EXPECT_EQ(before, Get(16));
  EXPECT_EQ(0u, state_->conflictGuard);
  // A missing slot is a bad argument and gives -1, distinct from the 2 of a refused change.
  EXPECT_EQ(-1, UI_ResolveConflict(&ctx, &table[0], nullptr, &other, &ids));
  UI_FreeControlRuntime(&ctx, table, 1);
}

}  // namespace

namespace {

// Two pages of one sheet share the instance's option states and the
// session's option lists: a page whose creation fails takes back only what
// it made.
class SharedRuntimes : public fw_test::Session {};

TEST_F(SharedRuntimes, AFailedCreationLeavesTheOtherPagesRecords) {
  static constexpr UI_OptionBinding kA[] = {{8, 0}};
  // The second page binds option 8 twice, here and through kA in its other entry, while 16 and 7
  // are new to the session. A rollback must therefore drop some records entirely and only lower
  // the count of another.
  static constexpr UI_OptionBinding kB[] = {{16, 0}, {8, 0}, {7, 0}};
  static const UI_ControlEntry first[] = {{3901, 1, kA, 1, nullptr, nullptr, UI_NONE, UI_NONE, nullptr}};
  static const UI_ControlEntry second[] = {{3906, 3, kB, 1, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
                                           {3903, 1, kA, 7, nullptr, nullptr, UI_NONE, UI_NONE, nullptr}};
  Open(first, 1);
  ASSERT_NE(nullptr, Show(PlainPage));
  HWND other = CreateDialogParamW(res_GetModule(), MAKEINTRESOURCEW(fw_test::kTemplate), frame_, PlainPage,
                                  reinterpret_cast<LPARAM>(instance_));
  ASSERT_NE(nullptr, other);
  UI_MsgContext a{}, b{};
  UI_CtxInit(&a, dialog_, frame_, fw_test::kIndex, 0, UI_DLGKIND_TAB);
  UI_CtxInit(&b, other, frame_, fw_test::kIndex, 0, UI_DLGKIND_TAB);
  ASSERT_TRUE(UI_CreateControlRuntimes(dialog_, &a, instance_, first, 1));
  // Searches again on each call, so a removed record shows up as null instead of through an old
  // pointer.
  auto cached = [&](WORD option) {
    UI_ListNode* n = UI_ListFindNode(state_->dialogTable->optionLists, option, UI_LIST_ANY_SUBKEY, nullptr);
    return n ? static_cast<UI_CachedOptionList*>(n->payload) : nullptr;
  };
  ASSERT_NE(nullptr, cached(8));
  OptionList* list = cached(8)->list;
  UI_OptionState* state = UI_FindOptionState(dialog_, 8);
  bool created = false;
  INT failures = 0;
  // Each round lets the creation get further before an allocation fails, until one round gets
  // through. The limit of 200 keeps the loop finite if none does.
  for (INT n = 1; n < 200 && !created; ++n) {
    tavo_sim_FailAllocAfter(n);
    created = UI_CreateControlRuntimes(other, &b, instance_, second, 2) != 0;
    // Switches the failure off at once, so the lookups and checks below are not hit by it.
    tavo_sim_FailAllocAfter(0);
    if (created) break;
    ++failures;
    // The first page's records are untouched, the second page's gone.
    ASSERT_NE(nullptr, cached(8)) << n;
    EXPECT_EQ(1, cached(8)->references) << n;
    EXPECT_EQ(list, cached(8)->list) << n;
    EXPECT_EQ(state, UI_FindOptionState(dialog_, 8)) << n;
    EXPECT_EQ(nullptr, cached(16)) << n;
    EXPECT_EQ(nullptr, UI_FindOptionState(dialog_, 16)) << n;
    EXPECT_EQ(nullptr, UI_GetControlRuntime(other, &second[0])) << n;
    EXPECT_EQ(1, instance_->runtimes[0]->count) << n;
  }
  ASSERT_TRUE(created);
  // Asks for several failed rounds, so that the rollback has been tried from more than one depth.
  EXPECT_GT(failures, 3);
  // One reference from the first page and two from the second make 3. Freeing the second page
  // leaves 1, and freeing the first removes the record from the cache.
  EXPECT_EQ(3, cached(8)->references) << "one per binding that holds it";
  UI_FreeControlRuntime(&b, second, 2);
  EXPECT_EQ(1, cached(8)->references);
  UI_FreeControlRuntime(&a, first, 1);
  EXPECT_EQ(nullptr, cached(8));
  // The test made this window itself, so it destroys it here, after the runtimes looked up through
  // it are freed.
  DestroyWindow(other);
}

}  // namespace

namespace {

class Labels : public fw_test::Session {};

TEST_F(Labels, LabelsOfOptionsAndOfTheNoLabelItem) {
  static constexpr UI_OptionBinding kNoLabel[] = {{0x9032, 0}};
  static constexpr UI_OptionBinding kPaper[] = {{8, 1}};
  static const UI_ControlEntry table[] = {
      {3903, 1, kNoLabel, 7, nullptr, nullptr, 3907, UI_NONE, nullptr},
      {3901, 1, kPaper, 1, nullptr, nullptr, 3902, UI_NONE, nullptr},
  };
  Open(table, 2);
  ASSERT_NE(nullptr, Show(PlainPage));
  UI_MsgContext ctx{};
  UI_CtxInit(&ctx, dialog_, frame_, fw_test::kIndex, 0, UI_DLGKIND_TAB);
  ASSERT_TRUE(UI_CreateControlRuntimes(dialog_, &ctx, instance_, table, 2));
  ASSERT_TRUE(UI_ReadControlValues(&ctx, table, 2));
  ASSERT_TRUE(UI_SyncControlSelections(&ctx, table, 2));
  ASSERT_TRUE(UI_RefreshOptionStates(&ctx, table, 2, 1, nullptr));
  ASSERT_TRUE(UI_RefreshControls(&ctx, table, 2, FALSE));
  WCHAR text[128] = {};
  GetWindowTextW(GetDlgItem(dialog_, 3907), text, 128);
  EXPECT_EQ(u"", std::u16string(text)) << "0x9032 clears its label";
  GetWindowTextW(GetDlgItem(dialog_, 3902), text, 128);
  WCHAR colon[8] = {};
  // String 466 is the suffix that follows an option's name in a label. Loading it keeps the
  // comparison independent of the resource's wording.
  res_LoadString(466, colon, 8);
  EXPECT_EQ(std::u16string(UI_OptionListName(UI_CtxFindOptionList(&ctx, 8))) + colon, std::u16string(text));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog_, 3902)));
  // Read-only presentation without extra flags: shown and disabled.
  ctx.changesAllowed = 0;
  ASSERT_TRUE(UI_RefreshControls(&ctx, table, 2, FALSE));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog_, 3902)));
  UI_FreeControlRuntime(&ctx, table, 2);
}

}  // namespace
