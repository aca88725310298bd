/*
 * Runs the rule engine on small tables of settings and proposed values and compares kinds, rule
 * lists, dependent options and written settings with fixed answers. The kind merge, the value
 * compare and the growing id lists come first and need no database. The remaining tests use a
 * fixture that builds a model from kRules, opens it and loads default settings. They put options
 * in place with Set, then let a check or an apply call work on the same db_, dm_ and pd_. A check
 * leaves its answer in result_, which lives for the whole test and is cleared where an earlier
 * answer would disturb.
 */
#include "driver/common/cfl_Engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "driver/common/item_Defaults.h"
#include "driver/common/tests/setmodel_fixture.h"
#include "platform/winmem.h"

namespace {

// Kinds have a ranking of their own that is not the numeric order: 1 stays when 7 arrives,
// although 6 replaces 2 and 13 replaces 11. cfl_MergeKind takes the address of the present kind
// and leaves the winner there.
TEST(CflKinds, MergeKeepsTheHigherPriority) {
  struct Case { WORD present, fresh, merged; } cases[] = {
      {2, 6, 6}, {6, 2, 6}, {0, 1, 1}, {1, 7, 1}, {3, 5, 5}, {9, 4, 9},
      {12, 10, 12}, {11, 13, 13}, {15, 14, 15}, {0, 99, 0}, {2, 99, 2},  // an unknown kind never replaces
      {99, 4, 4},  // an unknown present kind counts as 0
  };
  for (const Case& c : cases) {
    WORD k = c.present;
    cfl_MergeKind(&k, c.fresh);
    EXPECT_EQ(c.merged, k) << c.present << " + " << c.fresh;
  }
}

// An operator number counts only together with the value type: 3 answers for two SHORTs but is not
// applicable to type 1. Different types, types that cannot be compared and null operands have
// result codes of their own, so a caller can tell a false comparison from one that could not be
// made.
TEST(CflCompare, OperatorsByValueType) {
  SHORT s2 = 2, s3 = 3;
  DWORD d5 = 5, d9 = 9;
  INT b1 = 1, b0 = 0;
  // A type 6 operand is the address of a string pointer, not the string itself, so the table needs
  // variables here. The texts differ in their last character: operator 1 is false for them and
  // operator 2 true.
  const WCHAR* ta = u"abc";
  const WCHAR* tb = u"abd";
  struct Case { BYTE op; WORD lt; const void* l; WORD rt; const void* r; WORD want; } cases[] = {
      {1, 2, &s2, 2, &s2, CFL_TRUE},    {2, 2, &s2, 2, &s3, CFL_TRUE},   {3, 2, &s3, 2, &s2, CFL_TRUE},
      {3, 2, &s2, 2, &s3, CFL_FALSE},   {4, 2, &s2, 2, &s2, CFL_TRUE},   {5, 5, &d5, 5, &d9, CFL_TRUE},
      {6, 5, &d9, 5, &d5, CFL_FALSE},   {12, 5, &d5, 5, &d5, CFL_TRUE},  {9, 5, &d5, 5, &d5, CFL_NOT_APPLICABLE},
      {13, 2, &s2, 2, &s2, CFL_NOT_APPLICABLE},
      {0, 1, &b1, 1, &b1, CFL_TRUE},    {2, 1, &b1, 1, &b0, CFL_TRUE},   {3, 1, &b1, 1, &b0, CFL_NOT_APPLICABLE},
      {1, 6, &ta, 6, &ta, CFL_TRUE},    {1, 6, &ta, 6, &tb, CFL_FALSE},  {2, 6, &ta, 6, &tb, CFL_TRUE},
      {1, 2, &s2, 3, &s2, CFL_TYPES_DIFFER}, {1, 9, &s2, 9, &s2, CFL_NOT_COMPARABLE},
      {1, 2, nullptr, 2, &s2, CFL_MISSING_OPERAND},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, cfl_CompareValues(c.op, c.lt, c.l, c.rt, c.r)) << int(c.op) << "/" << c.lt;
}

// An id list starts in an array inside the result and moves to a global block once it outgrows
// that array. This is why cfl_AddIdToList takes the addresses of both the pointer and the count.
TEST(CflLists, GrowInStepsOfFiveAndCopyDeep) {
  cfl_Result* r = cfl_CreateResult();
  ASSERT_NE(nullptr, r);
  for (WORD id = 1; id <= 25; ++id) ASSERT_EQ(CFL_OK, cfl_AddIdToList(id, CFL_DEP_INLINE, &r->deps, &r->depCount));
  ASSERT_EQ(CFL_OK, cfl_AddIdToList(7, CFL_DEP_INLINE, &r->deps, &r->depCount));  // already there
  EXPECT_EQ(25, r->depCount);
  EXPECT_NE(r->depInline, r->deps);
  EXPECT_EQ(25u * 2, GlobalSize(r->deps));
  cfl_Result* copy = cfl_CreateResult();
  // The copy needs a block of its own: with a shared one, the ids added to the copy below would
  // also touch the source's list.
  ASSERT_EQ(CFL_OK, cfl_CopyResult(copy, r));
  ASSERT_EQ(25, copy->depCount);
  EXPECT_NE(r->deps, copy->deps);
  EXPECT_EQ(0, std::memcmp(r->deps, copy->deps, 50));
  // A step is five ids of two bytes. Id 26 needs a block of 60 bytes, which lasts up to id 30, and
  // id 31 takes it to 70.
  struct Step { WORD id; SIZE_T bytes; } steps[] = {{26, 60}, {30, 60}, {31, 70}};
  for (const Step& s : steps) {
    for (WORD id = WORD(copy->depCount + 1); id <= s.id; ++id)
      ASSERT_EQ(CFL_OK, cfl_AddIdToList(id, CFL_DEP_INLINE, &copy->deps, &copy->depCount));
    EXPECT_EQ(s.bytes, GlobalSize(copy->deps)) << s.id;
  }
  EXPECT_EQ(25, r->depCount);  // the source is untouched
  // Rule lists: 8 inline, then 13.
  for (WORD id = 1; id <= 9; ++id) ASSERT_EQ(CFL_OK, cfl_AddConflictId(1, r, id));
  // The 1 passed to cfl_AddConflictId selects rules2 and leaves rules1 empty. The ninth id no
  // longer fits inline, and the new block has room for 13 ids, 26 bytes.
  EXPECT_EQ(13u * 2, GlobalSize(r->rules2));
  EXPECT_EQ(0, r->rules1Count);
  EXPECT_EQ(CFL_OK, cfl_ClearResult(r));
  EXPECT_EQ(r->depInline, r->deps);
  EXPECT_EQ(0, r->depCount);
  cfl_FreeResult(copy);
  cfl_FreeResult(r);
}

// A variant of the sample with the join cases and a rule with values.
const std::vector<std::string> kRules = {
    "datablock 3 value=0 type=2 size=2 elements=[1 2]",
    "constraint 7 2 flags=0x0002 text=\"ends without a group end\"",
    "  when 0 1 24 dword:3 join=0",
    "  when 0 2 16 short:1 join=0",
    "end",
    "constraint 7 3 flags=0x0005 text=\"neither of two\"",
    "  when 0 2 16 block:3 join=3",
    "end",
    "constraint 7 4 flags=0x0009 text=\"values\"",
    "  cond 0 0 16 short:3",
    "  cond 0 0 270 word:0x8000",
    "end",
    "constraint 7 5 flags=0x0009 text=\"a value that cannot be written\"",
    "  cond 0 0 16 short:3",
    "  cond 0 0 9000 word:1",
    "end",
    "item 16 \"Duplex\" kind=1 rules7=[1 2 3]",
    "  option \"Off\" short:1 default",
    "  option \"Long Edge\" short:2",
    "  option \"Short Edge\" short:3",
    "end",
};

// Every test gets its own model, database, settings and result. Open comes before ddd_Open, which
// needs printer_, and the defaults can be written only when the database is open. TearDown closes
// the database before the base class clears up the store.
class Cfl : public setmodel_test::Store {
 protected:
  void SetUp() override {
    std::string dir = ddd_test::ScratchDir("cfl");
    std::u16string model = setmodel_test::BuildModel(dir, "CFL.DDD", kRules);
    ASSERT_FALSE(model.empty());
    Open("cfl", model.c_str());
    db_ = ddd_Open(printer_);
    ASSERT_NE(nullptr, db_);
    ASSERT_TRUE(item_SetAllDefaults(db_, dm_.get(), pd_.get(), kName));
    result_ = cfl_CreateResult();
  }
  void TearDown() override {
    cfl_FreeResult(result_);
    // GoogleTest also calls TearDown when an assertion has ended SetUp early, so db_ may still be
    // null.
    if (db_) ddd_Close(db_);
    Store::TearDown();
  }
  // Takes the byte count from the type: 4 for type 5, 1 for type 8 and 2 otherwise. Conflicting
  // combinations are accepted too, such as 24 = 3 with 16 = 2, and the tests rely on that.
  void Set(DDMID id, WORD type, DWORD v) {
    DmValueSlot slot = v;
    ASSERT_EQ(DM_ST_OK, dm_SetValue(id, dm_.get(), pd_.get(), type, type == 5 ? 4 : type == 8 ? 1 : 2, &slot));
  }
  std::vector<WORD> Rules1() { return std::vector<WORD>(result_->rules1, result_->rules1 + result_->rules1Count); }
  std::vector<WORD> Rules2() { return std::vector<WORD>(result_->rules2, result_->rules2 + result_->rules2Count); }
  DddDatabase* db_ = nullptr;
  std::unique_ptr<DrvDevmode> dm_ = std::make_unique<DrvDevmode>();
  std::unique_ptr<DrvPrinterData> pd_ = std::make_unique<DrvPrinterData>();
  cfl_Result* result_ = nullptr;
};

// In the first row the stored 16 is 1, so rule 1 can hold only because the proposed 2 is used in
// its place. In the fifth row a proposed 3 meets rules 1 and 3: both are listed, and the dimmed
// kind wins over the question. A null proposal makes the check use the stored value.
TEST_F(Cfl, ConflictCasesOfTheRuleLists) {
  struct Case {
    const char* what;
    DWORD media, duplexNow;
    bool proposed;
    SHORT duplex;
    WORD kind;
    // Rule 2 is absent from every row. Its conditions (24 equal to 3, 16 different from 1) are met
    // in the first row, but its last condition carries join 0 and so does not close the group.
    std::vector<WORD> rules;
  } cases[] = {
      {"both conditions hold", 3, 1, true, 2, CFL_KIND_DIMMED, {1}},
      {"only the media holds", 3, 1, true, 1, CFL_KIND_FREE, {}},
      {"only the duplex holds", 1, 1, true, 2, CFL_KIND_FREE, {}},
      {"operator 2: differs from both operands", 1, 1, true, 3, CFL_KIND_RULE_QUESTION, {3}},
      {"two rules: the higher kind", 3, 1, true, 3, CFL_KIND_DIMMED, {1, 3}},
      {"the current value", 3, 2, false, 0, CFL_KIND_DIMMED, {1}},
      {"the current value, free", 1, 2, false, 0, CFL_KIND_FREE, {}},
  };
  for (const Case& c : cases) {
    Set(24, 5, c.media);
    Set(16, 2, c.duplexNow);
    cfl_ClearResult(result_);
    ASSERT_EQ(CFL_OK, cfl_CheckItemValue(0, printer_, db_, dm_.get(), pd_.get(), nullptr, 16, 2,
                                         c.proposed ? &c.duplex : nullptr, result_, nullptr, 1))
        << c.what;
    EXPECT_EQ(c.kind, result_->kind) << c.what;
    EXPECT_EQ(c.rules, Rules1()) << c.what;
    // Every check reports the options its rules depend on.
    std::vector<WORD> deps(result_->deps, result_->deps + result_->depCount);
    // The list does not depend on the outcome: a free value reports 24 and 16 as well, and 16
    // appears once although rule 3 also tests it.
    EXPECT_EQ((std::vector<WORD>{24, 16}), deps) << c.what;
  }
}

// These rules look at the step from the stored to the proposed value. Going from 2 to 1 asks a
// question, while proposing the stored 1 again, or checking it without a proposal, is free.
TEST_F(Cfl, TypeEightRulesApplyOnlyToAChange) {
  struct Case { DWORD now; bool proposed; WORD value; WORD kind; } cases[] = {
      {2, true, 1, CFL_KIND_QUESTION}, {1, true, 1, CFL_KIND_FREE}, {1, false, 0, CFL_KIND_FREE},
      {2, true, 2, CFL_KIND_FREE}};
  for (const Case& c : cases) {
    Set(270, 3, c.now);
    cfl_ClearResult(result_);
    // Reset in each round, because the free rows expect null after the check and the block of the
    // round before has been freed.
    WORD* changed = nullptr;
    ASSERT_EQ(CFL_OK, cfl_CheckItemValue(0, printer_, db_, dm_.get(), pd_.get(), nullptr, 270, 3,
                                         c.proposed ? &c.value : nullptr, result_, &changed, 1));
    EXPECT_EQ(c.kind, result_->kind) << c.now << " -> " << c.value;
    if (c.kind == CFL_KIND_QUESTION) {
      // A match of this rule type goes to rules2, and the affected options come back as a
      // zero-terminated list that the caller has to free.
      EXPECT_EQ(std::vector<WORD>{1}, Rules2());
      ASSERT_NE(nullptr, changed);
      EXPECT_EQ(270, changed[0]);
      EXPECT_EQ(0, changed[1]);
    } else {
      EXPECT_EQ(nullptr, changed);
    }
    GlobalFree(changed);
  }
}

// The result is not cleared between these checks. No rule answers for option 7, so the kind, the
// mask and the dependency put in beforehand survive. The later checks replace the kind instead of
// merging it: the last one turns a question into free.
TEST_F(Cfl, NoRuleLeavesTheCallersResultAndBuiltinsAnswer) {
  result_->kind = 7;
  result_->paperMask = 0x40;
  ASSERT_EQ(CFL_OK, cfl_AddIdToList(333, CFL_DEP_INLINE, &result_->deps, &result_->depCount));
  ASSERT_EQ(CFL_OK, cfl_CheckItemValue(0, printer_, db_, dm_.get(), pd_.get(), nullptr, 7, 2, nullptr, result_, nullptr, 1));
  EXPECT_EQ(7, result_->kind);
  EXPECT_EQ(0x40, result_->paperMask);
  ASSERT_EQ(1, result_->depCount);
  EXPECT_EQ(333, result_->deps[0]);

  ASSERT_EQ(CFL_OK, cfl_CheckItemValue(0, printer_, db_, dm_.get(), pd_.get(), nullptr, 1284, 5, nullptr, result_, nullptr, 1));
  EXPECT_EQ(CFL_KIND_HIDDEN, result_->kind);
  // Poster while a stamp is named: a question that clears the stamp.
  const WCHAR* name = u"Draft";
  ASSERT_TRUE(item_SetValue(297, dm_.get(), pd_.get(), -1, DM_TYPE_TEXT, &name));
  WORD poster = 1;
  WORD* changed = nullptr;
  ASSERT_EQ(CFL_OK, cfl_CheckItemValue(0, printer_, db_, dm_.get(), pd_.get(), nullptr, 321, 3, &poster, result_, &changed, 1));
  EXPECT_EQ(CFL_KIND_QUESTION, result_->kind);
  ASSERT_NE(nullptr, changed);
  // The option to be cleared comes first, then the proposed one, then the closing 0.
  EXPECT_EQ((std::vector<WORD>{297, 321, 0}), std::vector<WORD>(changed, changed + 3));
  GlobalFree(changed);
  // Mode 1: a current value that is itself dimmed does not block the change.
  Set(24, 5, 3);
  Set(16, 2, 2);
  SHORT three = 3;
  // With 24 at 3, mode 0 dims a proposed 3 when 16 is stored as 1. Here the stored 2 is itself
  // dimmed, and mode 1 lets the user move away from it.
  ASSERT_EQ(CFL_OK, cfl_CheckItemValue(1, printer_, db_, dm_.get(), pd_.get(), nullptr, 16, 2, &three, result_, nullptr, 1));
  EXPECT_EQ(CFL_KIND_FREE, result_->kind);
  cfl_Context ctx{db_, dm_.get(), pd_.get()};
  WORD ids[] = {7, 16};
  // One conflicting option is enough: 7 has no conflict, but 16 = 2 is dimmed while 24 is 3. With
  // 24 back at 1 the answer turns to 0.
  EXPECT_EQ(1, cfl_AnyHardConflict(printer_, &ctx, ids, 2));
  Set(24, 5, 1);
  EXPECT_EQ(0, cfl_AnyHardConflict(printer_, &ctx, ids, 2));
}

TEST_F(Cfl, ApplyingValuesIsAllOrNothing) {
  cfl_Context ctx{db_, dm_.get(), pd_.get()};
  // Both start values differ from what record 4 writes (3 for 16, 2 for 270), so a write that did
  // not happen would show.
  Set(270, 3, 1);
  Set(16, 2, 1);
  DddRecord* good = nullptr;
  DddRecord* bad = nullptr;
  ASSERT_EQ(DDD_OK, ddd_ReadRecordById(DDD_READ_FULL, &db_->model, &db_->base, 7, 4, 0, &good));
  ASSERT_EQ(DDD_OK, ddd_ReadRecordById(DDD_READ_FULL, &db_->model, &db_->base, 7, 5, 0, &bad));
  DrvDevmode before = *dm_;
  EXPECT_EQ(CFL_ERROR, cfl_ApplyRecordValues(&ctx, bad, nullptr, nullptr));
  EXPECT_EQ(0, std::memcmp(&before, dm_.get(), sizeof before));  // 16 was written, then put back
  WORD inlineIds[CFL_CHANGED_INLINE];
  // ids begins at the stack array and is passed by address together with n, which has to start at
  // 0.
  WORD* ids = inlineIds;
  WORD n = 0;
  EXPECT_EQ(CFL_CHANGED, cfl_ApplyRecordValues(&ctx, good, &ids, &n));
  EXPECT_EQ(3, dm_GetTypedValue(dm_.get(), pd_.get(), 16, DM_TYPE_SHORT));
  EXPECT_EQ(2, dm_GetTypedValue(dm_.get(), pd_.get(), 270, DM_TYPE_WORD));  // 0x8000: the item's default
  EXPECT_EQ((std::vector<WORD>{16, 270}), std::vector<WORD>(ids, ids + n));
  ddd_FreeRecord(&good, -1);
  ddd_FreeRecord(&bad, -1);
}


// The rules an item lists, run in the apply form: the values of those that
// apply are written and their options collected.
TEST_F(Cfl, ListedRulesInTheApplyAndCheckForms) {
  cfl_Context ctx{db_, dm_.get(), pd_.get()};
  Set(24, 5, 1);
  Set(16, 2, 1);
  Set(270, 3, 1);
  WORD positions[] = {1, 4};
  // Built by hand with just the parts the evaluation is given here: type 4 and a list of rule
  // positions. The list holds a pointer, so the position arrays must outlive the calls.
  DddRecord item{};
  item.type = 4;
  item.u.item.rules7 = DddIdList{2, positions};
  SHORT longEdge = 2;
  cfl_ItemValue proposal{16, 2, &longEdge};
  WORD inlineIds[CFL_CHANGED_INLINE];
  WORD* ids = inlineIds;
  WORD n = 0;
  // Form 2 applies the rules. With 24 at 1 rule 1 does not hold, so rule 4 alone writes, and 16
  // ends at 3 and not at the proposed 2.
  ASSERT_EQ(CFL_OK, cfl_EvaluateOptionRules(2, 0, printer_, &ctx, &proposal, &item, nullptr, &ids, &n));
  EXPECT_EQ(3, dm_GetTypedValue(dm_.get(), pd_.get(), 16, DM_TYPE_SHORT)) << "rule 4 has no conditions";
  EXPECT_EQ(2, dm_GetTypedValue(dm_.get(), pd_.get(), 270, DM_TYPE_WORD));
  EXPECT_EQ((std::vector<WORD>{16, 270}), std::vector<WORD>(ids, ids + n));
  // The check form only lists them: rule 1 too once the media is a transparency.
  Set(16, 2, 1);
  // The stored 16 is 1 again, so it is the proposed 2 that makes rule 1 hold now that 24 is 3.
  Set(24, 5, 3);
  DrvDevmode before = *dm_;
  ASSERT_EQ(CFL_OK, cfl_EvaluateOptionRules(0, 0, printer_, &ctx, &proposal, &item, result_, nullptr, nullptr));
  EXPECT_EQ((std::vector<WORD>{1, 4}), Rules1());
  EXPECT_EQ(0, std::memcmp(&before, dm_.get(), sizeof before));
  // Pass 1 runs the type-8 list, empty here.
  cfl_ClearResult(result_);
  ASSERT_EQ(CFL_OK, cfl_EvaluateOptionRules(0, 1, printer_, &ctx, &proposal, &item, result_, nullptr, nullptr));
  EXPECT_EQ(0, result_->rules1Count + result_->rules2Count);
  // A rule whose value cannot be written fails and leaves its own values unwritten.
  WORD unwritable[] = {5};
  item.u.item.rules7 = DddIdList{1, unwritable};
  EXPECT_EQ(CFL_ERROR, cfl_EvaluateOptionRules(2, 0, printer_, &ctx, &proposal, &item, nullptr, nullptr, nullptr));
  EXPECT_EQ(0, std::memcmp(&before, dm_.get(), sizeof before));
  // A listed position without a record is an error, not a rule that fails to apply.
  WORD missing[] = {40};
  item.u.item.rules7 = DddIdList{1, missing};
  EXPECT_EQ(CFL_ERROR, cfl_EvaluateOptionRules(2, 0, printer_, &ctx, &proposal, &item, nullptr, nullptr, nullptr));
  item.type = 7;
  EXPECT_EQ(CFL_ERROR, cfl_EvaluateOptionRules(2, 0, printer_, &ctx, &proposal, &item, nullptr, nullptr, nullptr));
  item.type = 4;
  EXPECT_EQ(CFL_ERROR, cfl_EvaluateOptionRules(2, 2, printer_, &ctx, &proposal, &item, nullptr, nullptr, nullptr));
}

// User sizes start at code 262, and the slot number is added to the option ids: 263 - 262 = 1, so
// the width is read from 5890 and the length from 5910. Sizes are in tenths of a millimetre, 2100
// by 2970 for A4.
TEST_F(Cfl, PaperSizesFromTheDatabaseOrTheUserSlot) {
  cfl_Context ctx{db_, dm_.get(), pd_.get()};
  Set(5890, 3, 1234);  // slot 1: code 263
  Set(5910, 3, 2345);
  // 0x10009 has 9 in its low half and must fail, not be cut down to the A4 code.
  struct Case { DWORD code; BOOL ok; WORD width, length; } cases[] = {
      {9, TRUE, 2100, 2970}, {5, TRUE, 2159, 3556}, {263, TRUE, 1234, 2345}, {77, FALSE, 0, 0}, {0x10009, FALSE, 0, 0}};
  for (const Case& c : cases) {
    DddDimPair size{};
    EXPECT_EQ(c.ok, cfl_GetPaperSize(&ctx, c.code, &size)) << c.code;
    EXPECT_EQ(c.width, size.width) << c.code;
    EXPECT_EQ(c.length, size.length) << c.code;
  }
}

}  // namespace
