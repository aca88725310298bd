/*
 * Exercises the status-variable table: the layout of its constant template, lookup by name and
 * printer model, allocation on lookup, change detection on storing, and size calculation. The
 * fixture gives each test a private copy of the template, so values and changed marks never reach
 * the next test. Apart from the layout test, which reads the template itself, the tests fetch a
 * row through the lookup and then pass that row, or the whole table, to the function being
 * checked.
 */
#include "monitor/status/LM_StatusVariables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "monitor/core/LM_Monitor.h"

namespace {

struct Table : ::testing::Test {
  void SetUp() override {
    LM_ProcessAttach();
    table = LM_CopyStatusTemplate();
    ASSERT_NE(table, nullptr);
    port.modelMask = 0;
  }
  void TearDown() override { LM_FreeStatusTable(table); }
  LM_StatusVariable* table = nullptr;
  LM_PortContext port{};
};

TEST_F(Table, FiftyNamedRowsWithTheirLayouts) {
  std::set<std::string> names;
  size_t n = 0;
  // The template ends at a row with a null name, so the walk needs no row count.
  for (const LM_StatusVariable* v = LM_StatusTemplate; v->name; ++v, ++n) {
    names.insert(v->name);
    EXPECT_EQ(v->value, nullptr);
    EXPECT_EQ(v->changed, 0);
  }
  EXPECT_EQ(n, 50u);
  // As many distinct names as rows means that a lookup by name can match only one row.
  EXPECT_EQ(names.size(), 50u);
  struct Row {
    size_t index;
    const char* name;
    LONG size;
    DWORD stride;
    LONG type;
    DWORD groups;
    DWORD flags;
  };
  // A size of -1 marks a counted array whose entries are stride bytes long; a size of 0 marks a
  // row for which the lookup allocates nothing.
  const Row rows[] = {
      {0, "ErrPeriodicChange", 4, 0, 1, 0, 3},   {9, "ErrNoPaper2", 8, 0, 1, 0, 3},
      {13, "PrinterBinConfig", -1, 12, 1, 2, 3}, {15, "PrinterStatus", 12, 0, 8, 1, 3},
      {17, "PrinterDisplay2", 260, 0, 1, 8, 3},  {18, "PrinterDisplay", 132, 0, 1, 8, 3},
      {19, "ServiceTag", 32, 0, 9, 0x10, 3},     {20, "DisplayLang", 4, 0, 9, 0x20, 3},
      {24, "JobStatus", 4, 0, 6, 0, 3},          {25, "SendingJobInfo", 292, 0, 2, 0, 0},
      {26, "PrintingJobInfo2", 320, 0, 2, 0, 0}, {27, "PrinterQueue", 4, 0, 5, 0, 0},
      {28, "PrinterOptConfig", -1, 8, 9, 2, 3},  {30, "EmulationInfo", -1, 4, 9, 2, 3},
      {32, "PrinterName", 0, 0, 0, 0, 0},        {33, "Port", 0, 0, 0, 0, 0},
      {45, "SpooledFileInfo", 300, 0, 6, 0, 3},  {48, "PortEx", 0, 0, 0, 1, 0},
      {49, "IconState", 4, 0, 1, 2, 3},
  };
  for (const Row& r : rows) {
    const LM_StatusVariable& v = LM_StatusTemplate[r.index];
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(v.name, r.name);
    EXPECT_EQ(v.size, r.size);
    EXPECT_EQ(v.stride, r.stride);
    EXPECT_EQ(v.deliveryType, r.type);
    EXPECT_EQ(v.requestGroups, r.groups);
    EXPECT_EQ(v.flags, r.flags);
  }
}

TEST_F(Table, LookupIsCaseSensitiveAndFollowsTheModel) {
  EXPECT_NE(LM_FindStatusVariable("PrinterStatus", table, &port, 0), nullptr);
  EXPECT_EQ(LM_FindStatusVariable("printerstatus", table, &port, 0), nullptr);
  EXPECT_EQ(LM_FindStatusVariable(nullptr, table, &port, 0), nullptr);
  EXPECT_EQ(LM_FindStatusVariable("PrinterStatus", nullptr, &port, 0), nullptr);
  EXPECT_EQ(LM_FindStatusVariable("PrinterStatus", table, nullptr, 0), nullptr);
  // None of these masks shows the two model-dependent rows, while OppPaperType4 is there for each
  // of them.
  for (ULONGLONG mask : {ULONGLONG{0}, LM_MODEL_4410N, ULONGLONG{0x0000000100000000}}) {
    port.modelMask = mask;
    EXPECT_EQ(LM_FindStatusVariable("OppPowerSaveTime2", table, &port, 0), nullptr) << mask;
    EXPECT_EQ(LM_FindStatusVariable("OppPaperType5", table, &port, 0), nullptr) << mask;
    EXPECT_NE(LM_FindStatusVariable("OppPaperType4", table, &port, 0), nullptr) << mask;
  }
  // Bit 0 or bit 36 alone is enough to bring OppPowerSaveTime2 into view.
  for (ULONGLONG mask : {ULONGLONG{1}, ULONGLONG{0x0000001000000000}}) {
    port.modelMask = mask;
    EXPECT_NE(LM_FindStatusVariable("OppPowerSaveTime2", table, &port, 0), nullptr) << mask;
  }
  // With a null client the row must still be found from the table and port passed along.
  LM_ManagerClient* none = nullptr;
  port.modelMask = 0x1;
  EXPECT_NE(LM_FindClientVariable("OppPaperType5", table, none, &port), nullptr);
}

TEST_F(Table, OnlyFixedSizesAreAllocatedByTheLookup) {
  // Asking for allocation on a row without a fixed size gives null rather than a row with no
  // value.
  EXPECT_EQ(LM_FindStatusVariable("PrinterBinConfig", table, &port, 1), nullptr);
  EXPECT_EQ(LM_FindStatusVariable("PrinterName", table, &port, 1), nullptr);
  LM_StatusVariable* status = LM_FindStatusVariable("PrinterStatus", table, &port, 1);
  ASSERT_NE(status, nullptr);
  ASSERT_NE(status->value, nullptr);
  // A freshly allocated value is zero-filled over its full 12 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(status->value), 12), std::string(12, '\0'));
  LM_StatusVariable* bins = LM_FindStatusVariable("PrinterBinConfig", table, &port, 0);
  // Once the row holds a value there is nothing to allocate, so the same lookup that failed above
  // returns the row.
  bins->value = static_cast<BYTE*>(LM_Alloc(4));
  EXPECT_EQ(LM_FindStatusVariable("PrinterBinConfig", table, &port, 1), bins);
}

TEST_F(Table, StoreReportsOnlyChangesUnlessForced) {
  LM_StatusVariable* v = LM_FindStatusVariable("PageCount", table, &port, 0);
  const BYTE four[4] = {1, 2, 3, 4};
  // The row has no value yet, so the first store counts as a change; the same bytes again do not,
  // unless the third argument forces it.
  EXPECT_EQ(LM_StoreStatusValue(v, four, 0), 1);
  EXPECT_EQ(LM_StoreStatusValue(v, four, 0), 0);
  EXPECT_EQ(LM_StoreStatusValue(v, four, 1), 1);
  EXPECT_EQ(LM_StoreStatusValue(v, four, 1), 1);
  EXPECT_EQ(std::memcmp(v->value, four, 4), 0);
}

TEST_F(Table, SizesOfCountedArrays) {
  LM_StatusVariable* opt = LM_FindStatusVariable("PrinterOptConfig", table, &port, 0);
  // Without a value there is no count to read, and the size of -1 comes back as an unsigned
  // number.
  EXPECT_EQ(LM_StatusValueSize(opt), 0xFFFFFFFFu);
  opt->value = static_cast<BYTE*>(LM_Alloc(28));
  // Word 0 holds the entry count: 4 bytes for the count plus 3 entries of 8 make 28, and a count
  // of 0 leaves just the 4.
  LM_PutWord(opt->value, 0, 3);
  EXPECT_EQ(LM_StatusValueSize(opt), 28u);
  LM_PutWord(opt->value, 0, 0);
  EXPECT_EQ(LM_StatusValueSize(opt), 4u);
  EXPECT_EQ(LM_StatusValueSize(nullptr), 0u);
  // A fixed-size row reports its size even though no value has been allocated.
  EXPECT_EQ(LM_StatusValueSize(LM_FindStatusVariable("PrinterStatus", table, &port, 0)), 12u);
  // A whole new block replaces the value only when its bytes differ.
  BYTE* same = static_cast<BYTE*>(LM_Alloc(4));
  // The current value has a count of 0, so just its first 4 bytes are compared, although its block
  // is 28 bytes long.
  EXPECT_EQ(LM_ReplaceStatusValue(opt, same, 4), 0);
  BYTE* other = static_cast<BYTE*>(LM_Alloc(12));
  LM_PutWord(other, 0, 1);
  EXPECT_EQ(LM_ReplaceStatusValue(opt, other, 12), 1);
  // The row takes over the block itself, not a copy; its 12 bytes are the count and one entry of
  // 8.
  EXPECT_EQ(opt->value, other);
}

TEST_F(Table, MarkAllChangedMarksTypesOneFiveEightAndNine) {
  // Gives six rows a value first. TonerRemain gets none and must stay unmarked below, as must
  // JobStatus (type 6) and SendingJobInfo (type 2).
  for (const char* name : {"PrinterStatus", "PrinterQueue", "ServiceTag", "JobStatus", "SendingJobInfo", "IconState"})
    LM_FindStatusVariable(name, table, &port, 1);
  LM_MarkAllChanged(table);
  for (const char* name : {"PrinterStatus", "PrinterQueue", "ServiceTag", "IconState"})
    EXPECT_EQ(LM_FindStatusVariable(name, table, &port, 0)->changed, 1) << name;
  for (const char* name : {"JobStatus", "SendingJobInfo", "TonerRemain"})
    EXPECT_EQ(LM_FindStatusVariable(name, table, &port, 0)->changed, 0) << name;
}

}  // namespace
