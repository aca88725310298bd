/*
 * Checks how paper margins are converted, stored and looked up. The orientation mapping is tested
 * on plain values. The other tests work on a printer of their own: first the printer's margin
 * table with a user margin laid over it, then a favourite's copy of a user margin. To test a
 * failing write they arm the failure, make the call, disarm it and then read back what is stored.
 */
#include "driver/common/pm_PaperMargins.h"

#include <gtest/gtest.h>

#include "driver/common/tests/setmodel_fixture.h"
#include "driver/common/ureg_UserStore.h"
#include "platform/tavo_sim_store.h"
#include "platform/winerror.h"

namespace {

bool Eq(const PmMargins& m, INT a, INT b, INT c, INT d) {
  return m.m[0] == a && m.m[1] == b && m.m[2] == c && m.m[3] == d;
}

// Direction 1 turns the caller's order into the stored one and direction 2 turns it back. Kind 1
// swaps the last two values and kind 2 swaps the two pairs, so {1, 2, 3, 4} is stored as {1, 2, 4,
// 3} or {3, 4, 1, 2}.
TEST(PmOrientation, KindsMapBothWays) {
  struct Case { INT kind; INT s[4]; } cases[] = {{1, {1, 2, 4, 3}}, {2, {3, 4, 1, 2}}};
  for (const Case& c : cases) {
    PmMargins caller{{1, 2, 3, 4}}, stored{}, back{};
    ASSERT_EQ(PM_OK, pm_ConvertOrientation(1, c.kind, &stored, &caller));
    EXPECT_TRUE(Eq(stored, c.s[0], c.s[1], c.s[2], c.s[3])) << c.kind;
    ASSERT_EQ(PM_OK, pm_ConvertOrientation(2, c.kind, &stored, &back));
    EXPECT_TRUE(Eq(back, 1, 2, 3, 4)) << c.kind;
  }
  PmMargins a{}, b{};
  EXPECT_EQ(PM_BAD_KIND, pm_ConvertOrientation(1, 3, &a, &b));
  EXPECT_EQ(PM_BAD_KIND, pm_ConvertOrientation(3, 1, &a, &b));
}

class Margins : public setmodel_test::Store {
 protected:
  void SetUp() override { Open("margins"); }
};

TEST_F(Margins, TableLevelsAndDefault) {
  PaperMarginTable* t = pm_LoadTable(printer_);
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(0u, t->count);
  // With nothing stored the load still gives a table object, but a table without entries is
  // refused on saving.
  EXPECT_EQ(PM_BAD_KIND, pm_SaveTable(printer_, t));
  PmMargins m{};
  // With neither a user margin nor a table entry for the paper, all four sides fall back to 46.
  for (INT kind : {1, 2}) {
    ASSERT_EQ(PM_OK, pm_GetMargin(printer_, 9, &m, nullptr, t, TRUE, kind));
    EXPECT_TRUE(Eq(m, 46, 46, 46, 46));
  }
  PmMargins s1{{1, 2, 3, 4}}, s2{{5, 6, 7, 8}};
  ASSERT_EQ(PM_OK, pm_SetEntry(t, 9, &s1));
  ASSERT_EQ(PM_OK, pm_SetEntry(t, 11, &s1));
  ASSERT_EQ(PM_OK, pm_SetEntry(t, 9, &s2));  // replaced in place
  EXPECT_EQ(2u, t->count);
  EXPECT_EQ(40u, t->byteSize);
  ASSERT_EQ(PM_OK, pm_SaveTable(printer_, t));
  pm_FreeTable(t);
  t = pm_LoadTable(printer_);
  ASSERT_EQ(2u, t->count);
  // Paper 9 now holds {5, 6, 7, 8}, and kind 2 swaps the pairs to {7, 8, 5, 6}.
  ASSERT_EQ(PM_OK, pm_GetMargin(printer_, 9, &m, nullptr, t, TRUE, 2));
  EXPECT_TRUE(Eq(m, 7, 8, 5, 6));
  PmMargins user{{10, 20, 30, 40}};
  ASSERT_EQ(PM_OK, pm_SetUserMargin(printer_, 9, &user, nullptr, 1));
  ASSERT_EQ(PM_OK, pm_GetMargin(printer_, 9, &m, nullptr, t, TRUE, 1));
  EXPECT_TRUE(Eq(m, 10, 20, 30, 40));
  ASSERT_EQ(PM_OK, pm_GetMargin(printer_, 9, &m, nullptr, t, FALSE, 1));  // the table without the flag
  EXPECT_TRUE(Eq(m, 5, 6, 8, 7));
  // A failed table write keeps the stored table.
  PmMargins s3{{9, 9, 9, 9}};
  // The third entry exists only in memory, so a stored count of 3 would show that a failed save
  // had got through.
  pm_SetEntry(t, 12, &s3);
  for (int n = 1; n <= 2; ++n) {
    tavo_sim_FailPrinterDataWrite(n, ERROR_ACCESS_DENIED);
    EXPECT_EQ(PM_WRITE_FAILED, pm_SaveTable(printer_, t));
    tavo_sim_FailPrinterDataWrite(0, 0);
    PaperMarginTable* stored = pm_LoadTable(printer_);
    EXPECT_EQ(2u, stored->count) << n;
    pm_FreeTable(stored);
  }
  pm_FreeTable(t);
  ASSERT_EQ(PM_OK, pm_Reset(printer_, TRUE, nullptr));
  ASSERT_EQ(PM_READ_FAILED, pm_GetUserMargin(printer_, 9, &m, nullptr, 1));
}

// A favourite's margins are written whole or not at all.
TEST_F(Margins, FavouriteMarginsAllOrNothing) {
  DddDatabase* db = ddd_Open(printer_);
  ASSERT_NE(nullptr, db);
  WORD papers = ddd_GetRecordCount(&db->model, 10);
  ASSERT_GE(papers, 2);
  DddRecord* first = nullptr;
  ASSERT_EQ(DDD_OK, ddd_ReadRecordAt(DDD_READ_HEAD, &db->model, &db->base, 10, 1, &first));
  WORD paper1 = first->id;
  ddd_FreeRecord(&first, -1);
  PmMargins old{{1, 1, 1, 1}}, fresh{{2, 2, 2, 2}};
  ASSERT_EQ(PM_OK, pm_SetUserMargin(printer_, paper1, &old, nullptr, 1));
  ASSERT_TRUE(fav_SaveMargins(printer_, db, TRUE, 3, 1));
  EXPECT_EQ(1u, fav_LoadMarginCount(printer_, 3));
  // The user margin changes after the favourite was saved, so old and new values can be told apart
  // when the next save fails.
  ASSERT_EQ(PM_OK, pm_SetUserMargin(printer_, paper1, &fresh, nullptr, 1));
  for (int n = 1; n <= 3; ++n) {  // delete the old value, write the new, write "Num"
    tavo_sim_FailRegistryWrite(n, TAVO_SIM_STEP_WRITE);
    EXPECT_FALSE(fav_SaveMargins(printer_, db, TRUE, 3, 1)) << n;
    tavo_sim_FailRegistryWrite(0, 0);
    EXPECT_EQ(1u, fav_LoadMarginCount(printer_, 3));
    HKEY key = nullptr;
    ASSERT_TRUE(fav_OpenMarginKey(printer_, 3, &key));
    PmMargins m{};
    // The value is named by the paper id in decimal without a leading zero: 9 gives "9" and 27
    // gives "27".
    WCHAR name[8] = {static_cast<WCHAR>(u'0' + paper1 / 10 % 10), static_cast<WCHAR>(u'0' + paper1 % 10), 0};
    if (paper1 < 10) name[0] = u'0' + paper1, name[1] = 0;
    EXPECT_TRUE(pm_QueryKeyMargin(key, name, 1, &m)) << n;
    EXPECT_TRUE(Eq(m, 1, 1, 1, 1)) << n;
    RegCloseKey(key);
  }
  ASSERT_TRUE(fav_SaveMargins(printer_, db, TRUE, 3, 1));
  ddd_Close(db);
}

}  // namespace
