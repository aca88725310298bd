// The paper margins page's working margins: where Apply stores them (the
// user's own margins for a recognised caller, the printer's table
// otherwise), Restore, custom margins off, and the reading of a typed
// margin in either unit.
#include "driver/ui/pages/UI_MarginWork.h"

#include <gtest/gtest.h>

#include <cstring>

#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "driver/ui/tests/ui_fixture.h"

namespace {

// Holds one set of working margins and the registry path of the printer's model, and reads back
// the two places margins can be stored in: User for the user's own and Table for the printer's.
// Tests edit work_->margins directly and then call UI_MarginsStore.
class MarginWork : public ui_test::Printer {
 protected:
  void SetUp() override {
    ui_test::Printer::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so the failure is asked
    // for before db_ is used.
    if (HasFatalFailure()) return;
    ASSERT_EQ(DDD_OK, ddd_GetRegistryPath(&db_->model, 0, &base_));
  }
  void TearDown() override {
    // Either pointer is still null when SetUp or Create stopped early. Both go before the base
    // TearDown, since they were made from its printer and database.
    if (work_) UI_MarginWorkFree(work_);
    if (base_) ddd_FreeMemory(base_);
    ui_test::Printer::TearDown();
  }
  void SetByte(DDMID id, BYTE value) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot v = 0;
    ASSERT_EQ(DM_ST_OK, dm_GetValue(id, r_.dm.get(), r_.pd.get(), &type, &size, &v));
    DmValueSlot slot = 0;
    dm_PutValue(type, &slot, value);
    ASSERT_EQ(DM_ST_OK, dm_SetValue(id, r_.dm.get(), r_.pd.get(), type, dm_ValueSize(&slot, type, -1), &slot));
  }
  // The tests that need 387 write it before calling this, because the settings are handed over
  // here. The 500 comes back as the maximum on all four sides.
  void Create() {
    work_ = UI_MarginWorkCreate(printer_, db_, r_.dm.get(), r_.pd.get(), kPapers, 2, 0, 500);
    ASSERT_NE(work_, nullptr);
  }
  INT Orientation() { return static_cast<INT>(item_test::Get(7, r_.dm.get(), r_.pd.get())); }
  PmMargins User(WORD paper) {
    PmMargins m{{-1, -1, -1, -1}};
    EXPECT_EQ(PM_OK, pm_GetUserMargin(printer_, paper, &m, base_, Orientation()));
    return m;
  }
  // Loads the table anew on each call, so it sees what was last stored. Entries are turned from
  // orientation 2 to the current one; a paper without an entry leaves the four -1 values, which is
  // how a test tells that nothing was written.
  PmMargins Table(WORD paper) {
    PmMargins m{{-1, -1, -1, -1}};
    PaperMarginTable* t = pm_LoadTable(printer_);
    EXPECT_NE(t, nullptr);
    PmMargins stored{};
    if (t && pm_GetEntry(t, paper, &stored) == PM_OK) pm_ConvertOrientation(2, Orientation(), &stored, &m);
    pm_FreeTable(t);
    return m;
  }
  static constexpr WORD kPapers[2] = {9, 1};
  UI_MarginWork* work_ = nullptr;
  LPWSTR base_ = nullptr;
};

bool Same(const PmMargins& a, const PmMargins& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(MarginWork, EveryListedPaperStartsWithItsEffectiveMargins) {
  Create();
  EXPECT_EQ(work_->listedCount, 2);
  EXPECT_EQ(UI_MarginFindPaper(work_, 1, TRUE), 1);
  EXPECT_EQ(UI_MarginFindPaper(work_, 7, TRUE), -1);
  EXPECT_TRUE(Same(work_->margins[0].margins, PmMargins{{46, 46, 46, 46}})) << "nothing stored: the default";
  EXPECT_TRUE(Same(work_->maximum, PmMargins{{500, 500, 500, 500}}));
  EXPECT_GT(work_->dbPaperCount, 0) << "the database's papers";
}

TEST_F(MarginWork, ARecognisedCallersMarginsAreTheUsersAndAnotherCallersThePrinters) {
  SetByte(387, 1);
  Create();
  work_->margins[0].margins = PmMargins{{10, 20, 30, 40}};
  ASSERT_EQ(UI_MarginsStore(work_, printer_, r_.dm.get(), r_.pd.get(), TRUE), 0);
  EXPECT_TRUE(Same(User(9), PmMargins{{10, 20, 30, 40}}));
  EXPECT_EQ(item_test::Get(463, r_.dm.get(), r_.pd.get()), 1u);
  EXPECT_TRUE(Same(Table(9), PmMargins{{-1, -1, -1, -1}})) << "the printer's table is untouched";

  work_->margins[0].margins = PmMargins{{11, 21, 31, 41}};
  ASSERT_EQ(UI_MarginsStore(work_, printer_, r_.dm.get(), r_.pd.get(), FALSE), 0);
  EXPECT_TRUE(Same(Table(9), PmMargins{{11, 21, 31, 41}}));
  // Paper 1 was never edited, yet it is in the table now: the store writes both listed papers and
  // not just the changed one.
  EXPECT_TRUE(Same(Table(1), PmMargins{{46, 46, 46, 46}}));
  EXPECT_EQ(item_test::Get(463, r_.dm.get(), r_.pd.get()), 0u);
  EXPECT_TRUE(Same(User(9), PmMargins{{10, 20, 30, 40}})) << "the user's margins stay";
}

TEST_F(MarginWork, RestoreThenApplyEmptiesTheStoreAndStoresTheDefaults) {
  SetByte(387, 1);
  Create();
  work_->margins[0].margins = PmMargins{{10, 20, 30, 40}};
  ASSERT_EQ(UI_MarginsStore(work_, printer_, r_.dm.get(), r_.pd.get(), TRUE), 0);
  UI_MarginsRestore(work_);
  EXPECT_EQ(work_->resetRequested, 1);
  ASSERT_EQ(UI_MarginsStore(work_, printer_, r_.dm.get(), r_.pd.get(), TRUE), 0);
  EXPECT_TRUE(Same(User(9), PmMargins{{46, 46, 46, 46}}));
}

TEST_F(MarginWork, WithCustomMarginsOffNothingIsStored) {
  SetByte(387, 0);
  Create();
  work_->margins[0].margins = PmMargins{{10, 20, 30, 40}};
  ASSERT_EQ(UI_MarginsStore(work_, printer_, r_.dm.get(), r_.pd.get(), FALSE), 0);
  EXPECT_TRUE(Same(Table(9), PmMargins{{-1, -1, -1, -1}}));
}

TEST(MarginEntry, MillimetresTakeOneFractionDigitAndInchesTwo) {
  // shown counts tenths of a millimetre or hundredths of an inch, and tenthMm is the same length
  // in tenths of a millimetre: 8.5 inches is 850 shown and 850 x 254 / 100 = 2159 stored. Too many
  // digits refuse the text instead of rounding it, and a bare point as in 1. is accepted.
  struct Case {
    const char* text;
    BOOL inch;
    BOOL ok;
    INT shown;
    INT tenthMm;
  } cases[] = {
      {"210.5", FALSE, TRUE, 2105, 2105}, {"210.55", FALSE, FALSE, 0, 0}, {"210", FALSE, TRUE, 2100, 2100},
      {"8.5", TRUE, TRUE, 850, 2159},     {"8.50", TRUE, TRUE, 850, 2159}, {"8.505", TRUE, FALSE, 0, 0},
      {"0.4", FALSE, TRUE, 4, 4},         {"-1", FALSE, FALSE, 0, 0},      {"1.2.3", FALSE, FALSE, 0, 0},
      {"", TRUE, FALSE, 0, 0},            {"4a", FALSE, FALSE, 0, 0},      {"1.", FALSE, TRUE, 10, 10},
  };
  for (const Case& c : cases) {
    // -7 is expected by no row, so a call that reports success without writing its result fails
    // the comparison.
    INT shown = -7, stored = -7;
    EXPECT_EQ(UI_MarginReadShown(c.text, c.inch, &shown), c.ok) << c.text;
    EXPECT_EQ(UI_MarginReadEntry(c.text, c.inch, &stored), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(shown, c.shown) << c.text;
      EXPECT_EQ(stored, c.tenthMm) << c.text;
    }
  }
}

}  // namespace
