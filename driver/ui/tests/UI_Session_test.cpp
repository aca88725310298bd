/*
 * Covers the state behind a property sheet: an instance holding an opened, a current and a
 * committed settings set, and the choice of tabs for a sheet. The first test edits the current set
 * and restores it, which takes the committed set once one exists, unless TRUE asks for the opened
 * one. The second checks dialog numbers and variant templates against device kind and capability
 * bits.
 */
#include "driver/ui/UI_Session.h"

#include <gtest/gtest.h>

#include "platform/winmem.h"

namespace {

TEST(UiSession, ResetGoesToTheCommittedSetAfterApplyElseToTheOpenedOne) {
  UI_SettingsSet set{};
  ASSERT_TRUE(UI_SettingsSetInit(&set));
  set.dm->pub.dmCopies = 1;
  set.extra = static_cast<BYTE*>(GlobalAlloc(GPTR, 2));
  set.extraSize = 2;
  set.extra[1] = 0x5A;
  UI_SheetInstance* in = UI_InstanceCreate(nullptr, nullptr, &set, nullptr);
  ASSERT_NE(nullptr, in);
  // The caller's set can be freed at once because the instance made its own copies.
  UI_SettingsSetFree(&set);
  ASSERT_TRUE(UI_SettingsSetIsValid(&in->opened));
  EXPECT_FALSE(UI_SettingsSetIsValid(&in->committed));
  ASSERT_EQ(2, in->current.extraSize);
  EXPECT_EQ(0x5A, in->current.extra[1]);
  EXPECT_NE(in->current.extra, in->opened.extra);  // each set owns its block

  in->current.dm->pub.dmCopies = 5;
  ASSERT_TRUE(UI_InstanceRestoreSet(in, FALSE));  // nothing committed: as opened
  EXPECT_EQ(1, in->current.dm->pub.dmCopies);
  in->current.dm->pub.dmCopies = 3;
  ASSERT_TRUE(UI_InstanceCommitSet(in));
  in->current.dm->pub.dmCopies = 7;
  // The private data is changed too, to show that a restore brings back both halves of the set.
  in->current.pd->i8203 = 9;
  ASSERT_TRUE(UI_InstanceRestoreSet(in, FALSE));
  EXPECT_EQ(3, in->current.dm->pub.dmCopies);
  EXPECT_EQ(0, in->current.pd->i8203);
  ASSERT_TRUE(UI_InstanceRestoreSet(in, TRUE));
  EXPECT_EQ(1, in->current.dm->pub.dmCopies);

  // A list still in use stays with its users.
  int payload = 0;
  // Destroying the instance leaves a list that still has nodes, so the test keeps the pointer and
  // destroys the list itself.
  UI_List* kept = in->data[1];
  ASSERT_TRUE(UI_ListPush(kept, 1, 0, &payload));
  EXPECT_TRUE(UI_InstanceDestroy(&in));
  EXPECT_EQ(nullptr, in);
  EXPECT_EQ(1, kept->count);
  UI_ListDestroy(&kept);
  EXPECT_FALSE(UI_InstanceDestroy(nullptr));
}

}  // namespace

namespace {

TEST(UiSession, TabsAndTheirVariants) {
  UI_TabChoice t[UI_TABS_MAX]{};
  const DWORD none[2] = {0, 0}, cap[2] = {UI_CAP_NEW_DEVICE_TAB, 0};
  ASSERT_EQ(4, UI_TabsSelect(2, 1, none, t));
  EXPECT_EQ(1, t[0].dialog);
  EXPECT_EQ(3, t[2].dialog);
  EXPECT_EQ(0, t[2].variantTemplate);
  EXPECT_EQ(13, t[3].dialog);
  ASSERT_EQ(4, UI_TabsSelect(2, 2, cap, t));
  EXPECT_EQ(3, t[2].dialog);
  EXPECT_EQ(537, t[2].variantTemplate);
  ASSERT_EQ(2, UI_TabsSelect(1, 2, none, t));
  EXPECT_EQ(5, t[0].dialog);
  EXPECT_EQ(6, t[1].dialog);
  ASSERT_EQ(2, UI_TabsSelect(1, 1, cap, t));
  EXPECT_EQ(46, t[0].dialog);
  EXPECT_EQ(3580, t[0].variantTemplate);
  EXPECT_EQ(0, UI_TabsSelect(3, 1, none, t));
}

}  // namespace
