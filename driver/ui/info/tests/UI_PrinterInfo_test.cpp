// Printer information retrieval: the conditions of the tray mappings, the
// matching of reported trays to settings, the language monitor's tray
// record as the simulated printer reports it, and the web page and local
// utility, which take what the network says only after checking it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/ui/info/UI_PrinterInfo.h"
#include "platform/winreg.h"
#include "platform/tavo_sim.h"
#include "platform/tavo_sim_monitor.h"
#include "platform/tavo_sim_store.h"
#include "platform/tavo_sim_ticks.h"
#include "platform/tavo_sim_window.h"
#include "platform/tests/sim_root.h"
#include "platform/winerror.h"
#include "platform/winmem.h"
#include "platform/winspool.h"
#include "platform/winspool_data.h"
#include "tools/simprinter/SimPrinter.h"

namespace {

UI_OptionValue Num(WORD option, WORD type, LONG v) {
  // The cast through DWORD keeps a negative number in the low 32 bits: -3 is stored as 0xFFFFFFFD
  // and not widened with its sign to the full pointer size.
  return UI_OptionValue{option, type, 4, static_cast<ULONG_PTR>(static_cast<DWORD>(v))};
}

// ---- Conditions ---------------------------------------------------------

TEST(TrayConditions, OperatorsCompareTheConstantWithTheReportedValueByType) {
  // There is one value for each type tried below: numbers under options 10 to 13, and under 14 a
  // string, whose size of 8 bytes covers three characters and the terminator.
  const UI_OptionValue values[] = {Num(10, 4, 5), Num(11, 3, 40000), Num(12, 2, -3), Num(13, 8, 200),
                                   UI_OptionValue{14, 6, 8, reinterpret_cast<ULONG_PTR>(u"abc")}};
  // The constant is the left side of the comparison. With a reported 5, operator 3 holds for the
  // constant 6 (greater), 4 for 5 but not for 4 (at least), 5 for 4 (less) and 6 for 5 but not for
  // 6 (at most). Operators 1, 7 and 12 all hold for equal numbers, and 2 for different ones.
  struct Case {
    WORD option, type;
    const char16_t* k;
    BYTE op;
    // 1 and 0 say whether the condition holds; -1 says it could not be evaluated. That covers a
    // constant that is no number ("5x") or is out of the type's range (40000 for type 2, 256 for
    // type 8, -1 for type 3), differing types, an unknown option and the operators 0, 9 and 13. A
    // null constant is different: it gives 0.
    INT result;
  } cases[] = {
      {10, 4, u"5", 1, 1},      {10, 4, u"5", 7, 1},     {10, 4, u"5", 12, 1},   {10, 4, u"4", 1, 0},
      {10, 4, u"4", 2, 1},      {10, 4, u"5", 2, 0},     {10, 4, u"6", 3, 1},    {10, 4, u"5", 3, 0},
      {10, 4, u"5", 4, 1},      {10, 4, u"4", 4, 0},     {10, 4, u"4", 5, 1},    {10, 4, u"5", 5, 0},
      {10, 4, u"5", 6, 1},      {10, 4, u"6", 6, 0},     {11, 3, u"40000", 1, 1}, {12, 2, u"-3", 1, 1},
      {12, 2, u"-4", 5, 1},     {13, 8, u"200", 1, 1},   {14, 6, u"abc", 1, 1},  {14, 6, u"abd", 2, 1},
      {14, 6, u"abc", 3, 0},    {10, 4, nullptr, 1, 0},  // no constant: false
      {10, 4, u"5x", 1, -1},    {12, 2, u"40000", 1, -1}, {13, 8, u"256", 1, -1}, {11, 3, u"-1", 1, -1},
      {10, 3, u"5", 1, -1},     // types differ
      {99, 4, u"5", 1, -1},     // no such value
      {10, 4, u"5", 0, -1},     {10, 4, u"5", 9, -1},    {10, 4, u"5", 13, -1},
  };
  for (const Case& c : cases) {
    UI_Condition cond{c.option, c.type, c.k, c.op, 0};
    EXPECT_EQ(UI_EvaluateConditions(&cond, 1, values, 5), c.result)
        << c.option << " op " << int(c.op) << " k " << (c.k ? std::string(c.k, c.k + std::char_traits<char16_t>::length(c.k)) : "-");
  }
  // This condition holds against the values above, so the -1 below comes only from the missing
  // list of values.
  UI_Condition one{10, 4, u"5", 1, 0};
  EXPECT_EQ(UI_EvaluateConditions(&one, 1, nullptr, 0), -1) << "no condition values at all";
  EXPECT_EQ(UI_EvaluateConditions(nullptr, 0, nullptr, 0), 1) << "an empty list holds";
}

// The walk over connectors: 2 joins alternatives, 3 and 4 end a group,
// anything else joins conditions that must all hold.
TEST(TrayConditions, ConnectorsFormGroupsOfAlternativesAndOfConditionsThatMustAllHold) {
  // Only option 1 is used by the conditions below, so each of them is decided by its constant
  // alone.
  const UI_OptionValue values[] = {Num(1, 4, 1), Num(2, 4, 2)};
  const char16_t* T = u"1";  // on option 1: holds
  const char16_t* F = u"0";  // on option 1: does not hold
  // Operator 1 tests for equality, which leaves the connector as the one thing that varies between
  // conditions with the same constant.
  auto c = [](const char16_t* k, BYTE connector) { return UI_Condition{1, 4, k, 1, connector}; };
  struct Case {
    const char* name;
    std::vector<UI_Condition> list;
    // A positive result is not always 1: "T and T" gives 2, while "F and T" gives 1. Callers
    // should therefore test for a result above 0 and not compare it with TRUE. In the row with
    // three alternatives the last condition fails, and the 0 shows that it was reached after the
    // others were skipped.
    INT result;
  } cases[] = {
      {"T and T", {c(T, 0), c(T, 0)}, 2},
      {"T and F", {c(T, 0), c(F, 0)}, 0},
      {"F and T: the group failed, no group follows, the next one is looked at", {c(F, 0), c(T, 0)}, 1},
      {"T end: stops at once", {c(T, 3), c(F, 0)}, 1},
      {"F end, then T", {c(F, 4), c(T, 0)}, 1},
      {"F and, F end, then T and T", {c(F, 0), c(F, 3), c(T, 0), c(T, 0)}, 2},
      {"T or F or F, then and T: the alternatives and the one ending the run are skipped",
       {c(T, 2), c(F, 2), c(F, 0), c(F, 0)}, 0},
      {"T or, F ends the group: the evaluation ends", {c(T, 2), c(F, 3), c(F, 0)}, 1},
      {"F or T", {c(F, 2), c(T, 0)}, 1},
      {"F or F", {c(F, 2), c(F, 0)}, 0},
      {"T and F end, then T end", {c(T, 0), c(F, 3), c(T, 3)}, 1},
  };
  for (const Case& k : cases)
    EXPECT_EQ(UI_EvaluateConditions(k.list.data(), k.list.size(), values, 2), k.result) << k.name;
}

// ---- Tray matching ---------------------------------------------------------

constexpr WORD kA4 = 9, kLetter = 1;
// Code, width and length in 0.1 mm. Record 263 has the size of A4 and stands before it, so a
// search that took the first equal size would return 263 and not 9.
const UI_DddPaper kPapers[] = {{263, 2100, 2970}, {kLetter, 2159, 2794}, {kA4, 2100, 2970}};
const WORD kAcceptsAll[] = {kA4, kLetter};
const WORD kAcceptsLetter[] = {kLetter};

TEST(TrayMatching, APaperMatchesTheDatabaseOnlyWhenTheTrayAcceptsItElseACustomSizeOrTheLimitsDecide) {
  // The numbers are the tray, its least and greatest width and its least and greatest length in
  // 0.1 mm, then the accepted papers with their count and the printer's index for the tray. The
  // three trays differ only in the accepted papers and, for `narrow`, in the greatest width, 2000,
  // which A4 with 2100 exceeds.
  UI_DddTray accepts{1, 900, 2160, 1480, 3560, kAcceptsAll, 2, 1};
  UI_DddTray refuses{1, 900, 2160, 1480, 3560, kAcceptsLetter, 1, 1};
  UI_DddTray narrow{1, 900, 2000, 1480, 3560, kAcceptsLetter, 1, 1};
  const UI_CustomPaper custom[] = {{262, 1000, 1480}, {264, 2095, 2975}};
  // Both start at 1 so that the zeros expected for an unknown size at the end must have been
  // written by the call.
  WORD w = 1, l = 1;
  // The sizes come in micrometres and in either order. 297000 by 210000 gives a width of 2100 and
  // a length of 2970, the shorter side being the width.
  EXPECT_EQ(UI_MatchTrayPaper(&accepts, 297000, 210000, kPapers, 3, custom, 2, &w, &l), kA4)
      << "the user-defined record 263 of the same size is passed over";
  EXPECT_EQ(w, 2100);
  EXPECT_EQ(l, 2970);
  // This tray takes only Letter, so A4 is passed over and the custom papers are tried. 264 is 5
  // tenths of a millimetre off on each side.
  EXPECT_EQ(UI_MatchTrayPaper(&refuses, 210000, 297000, kPapers, 3, custom, 2, &w, &l), 264)
      << "a custom paper within 1 mm";
  // A count of 1 hides paper 264. The remaining one, 262, is far too small, so only the tray's
  // limits are left to decide.
  EXPECT_EQ(UI_MatchTrayPaper(&refuses, 210000, 297000, kPapers, 3, custom, 1, &w, &l), 275) << "within the limits";
  EXPECT_EQ(UI_MatchTrayPaper(&narrow, 210000, 297000, kPapers, 3, custom, 1, &w, &l), 273) << "wider than the tray";
  // Each side is off by 10 tenths, exactly 1 mm, which still matches. With 2089 in the next list
  // the width is off by 11 and no longer does.
  const UI_CustomPaper justWithin[] = {{264, 2090, 2980}};
  EXPECT_EQ(UI_MatchTrayPaper(&refuses, 210000, 297000, kPapers, 3, justWithin, 1, &w, &l), 264) << "1 mm off";
  const UI_CustomPaper farOff[] = {{264, 2089, 2970}};
  EXPECT_EQ(UI_MatchTrayPaper(&refuses, 210000, 297000, kPapers, 3, farOff, 1, &w, &l), 275) << "1.1 mm off";
  // One unknown side is enough to make the whole paper unknown, even with a valid other side.
  EXPECT_EQ(UI_MatchTrayPaper(&accepts, -1, 297000, kPapers, 3, custom, 2, &w, &l), 273);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(l, 0);
}

TEST(TrayMatching, MediaNamesMatchExactlyAndCustomTypesCarryTheirNameInBrackets) {
  // Only customPaper2 is tried with brackets. Its code here is 14, which is the database's own
  // number and not the monitor's code for that name, 18.
  const UI_DddMedia media[] = {{1, u"stationery"}, {13, u"customPaper1"}, {14, u"customPaper2"}, {3, u"labels"}};
  struct Case {
    const char16_t* reported;
    WORD code;
    // This is the text inside the outer brackets: "customPaper2(Blue (light))" keeps the inner
    // pair. Empty brackets still match the type but give no name, and a name that does not match
    // gives code 28.
    const char16_t* name;
  } cases[] = {
      {u"stationery", 1, u""},
      {u"labels", 3, u""},
      {u"customPaper2(Blue)", 14, u"Blue"},
      {u"customPaper2(Blue (light))", 14, u"Blue (light)"},
      {u"customPaper2()", 14, u""},
      {u"customPaper2(Blue", 28, u""},   // malformed bracket
      {u"customPaper2", 28, u""},        // a custom type needs its bracket
      {u"customPaper22(Blue)", 28, u""},
      {u"Stationery", 28, u""},
      {u"envelope", 28, u""},
  };
  for (const Case& c : cases) {
    // The buffer starts with "x", so an empty name in the result shows that the call cleared it.
    WCHAR name[256] = u"x";
    EXPECT_EQ(UI_MatchTrayMedia(c.reported, media, 4, name), c.code);
    EXPECT_EQ(std::u16string(name), std::u16string(c.name));
  }
}

TEST(TrayMatching, DirectionFollowsTheFeatureBitAndTheLongerSide) {
  // For a reported direction of 1 the two sizes decide. With the flag set, a longer first size
  // gives 2 and a shorter one gives 1; without the flag the answers change places.
  EXPECT_EQ(UI_MatchTrayDirection(1, 2970, 2100, TRUE), 2);
  EXPECT_EQ(UI_MatchTrayDirection(1, 2100, 2970, TRUE), 1);
  EXPECT_EQ(UI_MatchTrayDirection(1, 2100, 2970, FALSE), 2);
  EXPECT_EQ(UI_MatchTrayDirection(1, 2970, 2100, FALSE), 1);
  // Directions 2 and 3 do not need the sizes, which are 0 here. The flag swaps the answers again:
  // 3 gives 2 with it and 1 without it.
  EXPECT_EQ(UI_MatchTrayDirection(3, 0, 0, TRUE), 2);
  EXPECT_EQ(UI_MatchTrayDirection(2, 0, 0, TRUE), 1);
  EXPECT_EQ(UI_MatchTrayDirection(2, 0, 0, FALSE), 2);
  EXPECT_EQ(UI_MatchTrayDirection(3, 0, 0, FALSE), 1);
}

TEST(TrayMatching, MatchedTraysGiveFiveValuesAndACustomMediaNameASixth) {
  const UI_DddMedia media[] = {{1, u"stationery"}, {14, u"customPaper2"}};
  // The last number of each tray is the printer's index it stands for: 2 for tray 1 and 3 for tray
  // 272. Nothing stands for index 1.
  const UI_DddTray trays[] = {{1, 900, 2160, 1480, 3560, kAcceptsAll, 2, 2}, {272, 900, 2160, 1480, 3560, kAcceptsAll, 2, 3}};
  UI_TrayDatabase db{kPapers, 3, media, 2, trays, 2, FALSE};
  UI_ReportedTray reported[3] = {};
  // The unmatched tray leaves no gap: the values of the next one begin in slot 0.
  reported[0] = UI_ReportedTray{1, 2, 297000, 210000, u"stationery"};  // no database tray maps index 1
  reported[1] = UI_ReportedTray{2, 2, 297000, 210000, u"stationery"};
  reported[2] = UI_ReportedTray{3, 1, 297000, 210000, u"customPaper2(Blue)"};
  // The caller supplies six slots for each reported tray, 18 for three, whether or not all of them
  // are matched.
  UI_OptionValue out[18];
  ASSERT_TRUE(UI_BuildTrayOptions(reported, 3, &db, nullptr, 0, out));
  // Tray 1 uses 6145 and tray 272 uses 6147 as first option. The others lie 45, 60, 15 and 30
  // above it, so 6147 is followed by 6192, 6207, 6162 and 6177.
  struct Want {
    WORD option, type;
    ULONG_PTR value;
  } want[] = {{6145, 3, kA4}, {6190, 3, 2100}, {6205, 3, 2970}, {6160, 3, 2}, {6175, 3, 1},
              {6147, 3, kA4}, {6192, 3, 2100}, {6207, 3, 2970}, {6162, 3, 1}, {6177, 3, 14}};
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(out[i].option, want[i].option) << i;
    EXPECT_EQ(out[i].valueType, want[i].type) << i;
    EXPECT_EQ(out[i].size, 2u) << i;
    EXPECT_EQ(out[i].value, want[i].value) << i;
  }
  EXPECT_EQ(out[10].option, 6402);
  EXPECT_EQ(out[10].valueType, 6);
  // The size is in bytes with the terminator: "Blue" has five characters of two bytes each.
  EXPECT_EQ(out[10].size, 10u);
  EXPECT_EQ(std::u16string(reinterpret_cast<LPCWSTR>(out[10].value)), u"Blue");
  for (size_t i = 11; i < 18; ++i) EXPECT_EQ(out[i].option, 0) << "left-over slots are empty";
  // Slot 10 holds a pointer to a text, so the array is released through this function with its
  // full number of slots.
  UI_OptionValuesFree(out, 18);
}

// ---- The language monitor's trays --------------------------------------

// One 32-byte record of "LM_InputTray".
void Put(BYTE* b, LONG count, std::vector<UI_LmTrayRecord> records) {
  std::memset(b, 0, UI_LM_INPUT_TRAY_BYTES);
  // The count is written as given and is not taken from `records`, which lets tests store a count
  // without records, or one that is out of range.
  std::memcpy(b, &count, 4);
  // Record `i` starts at byte 4 + 32 * i, the layout UI_ReadLmInputTray copies back. The buffer
  // has room for five records at most.
  for (size_t i = 0; i < records.size(); ++i) std::memcpy(b + 4 + 32 * i, &records[i], 32);
}

// A printer whose driver has no monitor: its "LM_" values are the ones the
// test stores.
class StoredMonitorValues : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshSystemRoot("uiinfo-stored");
    // No monitor is named, so GetPrinterDataW answers with whatever Store has put there.
    TAVO_SIM_DRIVER plain{};
    plain.name = u"Plain";
    plain.version = 3;
    ASSERT_TRUE(tavo_sim_AddPrinterDriver(&plain));
    ASSERT_TRUE(tavo_sim_AddPrinter(u"Stored", u"LPT1:", u"Plain"));
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Stored"), &printer_, &all));
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    tavo_sim_RemoveAllPrinters();
    tavo_sim_RemoveAllPrinterDrivers();
  }
  void Store(const char16_t* name, const void* data, DWORD size) {
    // The fixture stores raw bytes, so a test decides both the content and the exact length that
    // the queries will see.
    ASSERT_EQ(SetPrinterDataW(printer_, name, REG_BINARY, static_cast<const BYTE*>(data), size), 0u);
  }
  LONG Integer(const char16_t* attribute, WORD element, BOOL* ok) {
    // -99 is none of the expected answers, so a query that fails without writing is not taken for
    // a result. The null device forces the path through the printer.
    LONG v = -99;
    *ok = UI_AdcQueryTray(UI_QUERY_INTEGER, printer_, nullptr, attribute, element, &v);
    return v;
  }
  HANDLE printer_ = nullptr;
};

TEST_F(StoredMonitorValues, TrayCountsLevelsAndRecordsComeFromTheTrayRecord) {
  BYTE b[UI_LM_INPUT_TRAY_BYTES];
  // These four counts produce every combination of the two flags.
  struct Counts {
    LONG count, ex1, ex2;
  } counts[] = {{3, 1, 0}, {4, 0, 1}, {5, 1, 1}, {2, 0, 0}};
  BOOL ok = FALSE;
  for (const Counts& c : counts) {
    // The counts and flags need no tray records, so the slots stay zero.
    Put(b, c.count, {});
    Store(u"LM_InputTray", b, sizeof b);
    EXPECT_EQ(Integer(u"InTrayEx1", 0, &ok), c.ex1) << c.count;
    EXPECT_EQ(Integer(u"InTrayEx2", 0, &ok), c.ex2) << c.count;
    EXPECT_EQ(Integer(u"NumberOfInputTray", 0, &ok), c.count);
  }
  // The fields start with index, capacity class, capacity variant and media code and end with feed
  // size, cross-feed size and direction. The first tray is class 3 with variant 1, the second
  // class 3 without it, the third class 4 with the media code 99, which is in no table.
  Put(b, 3, {{1, 3, 1, 1, 0, 2970, 2100, 2}, {2, 3, 0, 14, 0, 2794, 2159, 1}, {3, 4, 0, 99, 0, 0, 0, 3}});
  Store(u"LM_InputTray", b, sizeof b);
  EXPECT_EQ(Integer(u"InputTrayMaxCapacityLevel", 0, &ok), 4) << "the large 250-sheet tray";
  EXPECT_EQ(Integer(u"InputTrayMaxCapacityLevel", 1, &ok), 3);
  EXPECT_EQ(Integer(u"InputTrayMaxCapacityLevel", 2, &ok), 5);
  // No record has index 4, yet the query succeeds with level 0, as the next line checks. The index
  // query for the same element fails further down.
  EXPECT_EQ(Integer(u"InputTrayMaxCapacityLevel", 3, &ok), 0);
  EXPECT_TRUE(ok);
  // 2794 tenths of a millimetre times 100.
  EXPECT_EQ(Integer(u"InputTrayMediaDimFeedDirChosen", 1, &ok), 279400) << "micrometres";
  EXPECT_EQ(Integer(u"InputTrayMediaDimXFeedDirChosen", 1, &ok), 215900);
  EXPECT_EQ(Integer(u"InputTrayMediaDirection", 2, &ok), 3);
  Integer(u"InputTrayIndex", 3, &ok);
  EXPECT_FALSE(ok) << "past the count";
  WCHAR media[256];
  ASSERT_TRUE(UI_AdcQueryTray(UI_QUERY_STRING, printer_, nullptr, u"InputTrayMediaType", 1, media));
  EXPECT_EQ(std::u16string(media), u"postCard");
  ASSERT_TRUE(UI_AdcQueryTray(UI_QUERY_STRING, printer_, nullptr, u"InputTrayMediaType", 2, media));
  EXPECT_EQ(std::u16string(media), u"Anything") << "an unknown code";

  UI_ReportedTray* trays = nullptr;
  DWORD n = 0;
  // A null device is enough here because the printer handle is given. The list returned belongs to
  // the test, which frees it at the end.
  ASSERT_TRUE(UI_ReadReportedTrays(printer_, nullptr, &trays, &n));
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(trays[0].index, 1u);
  EXPECT_EQ(trays[0].feed, 297000);
  EXPECT_EQ(trays[0].crossFeed, 210000);
  EXPECT_EQ(std::u16string(trays[0].media), u"stationery");
  GlobalFree(trays);
}

TEST_F(StoredMonitorValues, AnUnreachablePrinterOrARecordOfAnotherSizeFailsEveryTrayQuery) {
  // The four extra bytes are for the record that is too long.
  BYTE b[UI_LM_INPUT_TRAY_BYTES + 4];
  // The size is right here, so it is the negative count alone that makes each of the queries fail.
  Put(b, -1, {});
  Store(u"LM_InputTray", b, UI_LM_INPUT_TRAY_BYTES);
  BOOL ok = TRUE;
  for (const char16_t* a : {u"NumberOfInputTray", u"InTrayEx1", u"InTrayEx2", u"InputTrayMaxCapacityLevel",
                            u"InputTrayIndex"}) {
    Integer(a, 0, &ok);
    EXPECT_FALSE(ok);
  }
  UI_ReportedTray* trays = nullptr;
  DWORD n = 0;
  EXPECT_FALSE(UI_ReadReportedTrays(printer_, nullptr, &trays, &n));
  EXPECT_EQ(trays, nullptr);
  // The count of 2 is valid, which leaves the length of 168 bytes in place of 164 as the only
  // reason to fail.
  Put(b, 2, {});
  Store(u"LM_InputTray", b, UI_LM_INPUT_TRAY_BYTES + 4);
  Integer(u"NumberOfInputTray", 0, &ok);
  EXPECT_FALSE(ok) << "168 bytes";
  // The size is right again, but the record has five slots and a count of 6 would lead past them.
  Put(b, 6, {});
  Store(u"LM_InputTray", b, UI_LM_INPUT_TRAY_BYTES);
  Integer(u"NumberOfInputTray", 0, &ok);
  EXPECT_FALSE(ok) << "more trays than the record holds";
}

TEST_F(StoredMonitorValues, OtherAttributesAreLmValuesOfExactlyTheirSize) {
  const BYTE two[2] = {1, 0};
  // Read as a little-endian number, these bytes are 256.
  const BYTE four[4] = {0, 1, 0, 0};
  Store(u"LM_DuplexModule", two, 2);
  Store(u"LM_MemorySizeInMByte", four, 4);
  Store(u"LM_HardDisk", four, 4);
  WORD flag = 0;
  EXPECT_TRUE(UI_AdcQueryTray(UI_QUERY_BOOLEAN, printer_, nullptr, u"DuplexModule", 0, &flag));
  EXPECT_EQ(flag, 1);
  // The value exists, but a Boolean must be exactly 2 bytes long. The reverse case, a 2-byte value
  // asked for as a 4-byte number, follows below.
  EXPECT_FALSE(UI_AdcQueryTray(UI_QUERY_BOOLEAN, printer_, nullptr, u"HardDisk", 0, &flag)) << "4 bytes for a Boolean";
  LONG v = 0;
  EXPECT_TRUE(UI_AdcQueryTray(UI_QUERY_INTEGER, printer_, nullptr, u"MemorySizeInMByte", 0, &v));
  EXPECT_EQ(v, 256);
  EXPECT_FALSE(UI_AdcQueryTray(UI_QUERY_UINTEGER, printer_, nullptr, u"DuplexModule", 0, &v));
  EXPECT_FALSE(UI_AdcQueryTray(UI_QUERY_INTEGER, printer_, nullptr, u"NoSuchValue", 0, &v));
}

// The simulated printer on a USB port, watched by the language monitor.
class MonitoredPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    // The monitors are installed before the port and the driver that name them, and the device is
    // attached before the printer is added. TAVOPM serves the port, while TAVOLM comes in through
    // the driver.
    FreshSystemRoot("uiinfo-monitor");
    tavo_sim_SetVirtualTicks(TRUE, 5000);
    ASSERT_TRUE(tavo_sim_InstallMonitor(u"TAVOPM", u"tavopm.dll"));
    ASSERT_TRUE(tavo_sim_InstallMonitor(u"TAVOLM", u"TAVOLM.DLL"));
    ASSERT_TRUE(tavo_sim_AddPort(u"USB007", u"TAVOPM", nullptr));
    ASSERT_TRUE(printer.AttachTo(u"USB007"));
    TAVO_SIM_DRIVER monitored{};
    monitored.name = u"Quillon Vantor 4410N";
    monitored.version = 3;
    monitored.monitorName = u"TAVOLM";
    ASSERT_TRUE(tavo_sim_AddPrinterDriver(&monitored));
    ASSERT_TRUE(tavo_sim_AddPrinter(u"Vantor", u"USB007", u"Quillon Vantor 4410N"));
    ASSERT_TRUE(tavo_sim_SetPrinterAttributes(u"Vantor", PRINTER_ATTRIBUTE_ENABLE_BIDI));
  }
  void TearDown() override {
    // Printers are removed first, since they still refer to the port, the monitors and the driver
    // taken down after them.
    tavo_sim_RemoveAllPrinters();
    tavo::sim::SimPrinter::Detach(u"USB007");
    tavo_sim_RemoveMonitors();
    tavo_sim_RemoveAllPrinterDrivers();
    tavo_sim_SetVirtualTicks(FALSE, 0);
  }
  tavo::sim::SimPrinter printer;
};

TEST_F(MonitoredPrinter, AnA4TrayOfTheSimulatedPrinterBecomesTheTraysSettings) {
  tavo::sim::StatusBlock block;
  // Tray 1: a plain tray (kind 2) holding A4 (size code 28) of plain paper (media 1).
  block.tray1 = static_cast<WORD>(2 << 14 | 1 << 7 | 28);
  printer.SetStatus(block, 10001, "Ready");
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Vantor"), &h, nullptr));
  EXPECT_TRUE(UI_IsLocalBidiUsbPort(h));
  UI_ReportedTray* trays = nullptr;
  DWORD n = 0;
  ASSERT_TRUE(UI_ReadReportedTrays(h, nullptr, &trays, &n));
  // Element 0 is the manual feed with index 1 and element 1 is tray 1 with index 2, so the index
  // is always one more than the element here.
  ASSERT_EQ(n, 2u) << "the manual feed and tray 1";
  EXPECT_EQ(trays[1].index, 2u);
  EXPECT_EQ(trays[1].feed, 297000);
  EXPECT_EQ(trays[1].crossFeed, 210000);
  EXPECT_EQ(std::u16string(trays[1].media), u"stationery");
  const UI_DddMedia media[] = {{1, u"stationery"}, {14, u"customPaper2"}};
  // Database tray 1 stands for the printer's index 2 and tray 3 for index 1, the manual feed.
  const UI_DddTray dbTrays[] = {{1, 900, 2160, 1480, 3560, kAcceptsAll, 2, 2},
                                 {3, 900, 2160, 1480, 3560, kAcceptsAll, 2, 1}};
  UI_TrayDatabase db{kPapers, 3, media, 2, dbTrays, 2, FALSE};
  std::vector<UI_OptionValue> out(6 * n);
  // Tray 1 comes first: the values follow the reported order.
  std::swap(trays[0], trays[1]);
  ASSERT_TRUE(UI_BuildTrayOptions(trays, n, &db, nullptr, 0, out.data()));
  std::swap(trays[0], trays[1]);
  EXPECT_EQ(out[0].option, 6145);
  EXPECT_EQ(out[0].value, kA4);
  EXPECT_EQ(out[1].value, 2100u);
  EXPECT_EQ(out[2].value, 2970u);
  EXPECT_EQ(out[4].value, 1u);
  // The manual feed reports no size: the paper is not known.
  EXPECT_EQ(trays[0].feed, -1);
  EXPECT_EQ(out[5].option, 6148);
  EXPECT_EQ(out[5].value, 273u);
  EXPECT_EQ(out[6].value, 0u);
  // Each tray fills five of its six slots, as neither has a custom media name, so slot 10 is the
  // first empty one.
  EXPECT_EQ(out[10].option, 0);
  GlobalFree(trays);
  ClosePrinter(h);
}

TEST_F(MonitoredPrinter, OnlyALocalUsbPortWithBidirectionalSupportTakesTheMonitorPath) {
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Vantor"), &h, nullptr));
  EXPECT_TRUE(UI_IsLocalBidiUsbPort(h));
  // The port keeps its name, so the changed answer comes from the attribute alone. The same handle
  // serves for both, because the attributes are read anew on each call.
  ASSERT_TRUE(tavo_sim_SetPrinterAttributes(u"Vantor", 0));
  EXPECT_FALSE(UI_IsLocalBidiUsbPort(h));
  ClosePrinter(h);
  EXPECT_FALSE(UI_IsLocalBidiUsbPort(nullptr));
}

// ---- Web page and local utility ----------------------------------------

TEST(PrinterWebPage, OnlyHttpAddressesOfACheckedHostAreBuilt) {
  struct Case {
    const char16_t* address;
    const char16_t* url;  // null: refused
  } cases[] = {
      {u"192.168.1.20", u"http://192.168.1.20/"},
      {u"printer-3.office.example", u"http://printer-3.office.example/"},
      {u"192.168.1.20:8080", u"http://192.168.1.20:8080/"},
      {u"HTTP://192.168.1.20/", u"http://192.168.1.20/"},
      {u"https://vantor:443", u"https://vantor:443/"},
      {u"fe80::1", u"http://[fe80::1]/"},
      {u"[2001:db8::7]:80", u"http://[2001:db8::7]:80/"},
      {u"2001:db8:0:0:0:0:0:1", u"http://[2001:db8:0:0:0:0:0:1]/"},
      {u"", nullptr},
      {u"file:///C:/Windows/system32/calc.exe", nullptr},
      {u"C:\\Windows\\system32\\cmd.exe", nullptr},
      {u"\\\\server\\share\\tool.exe", nullptr},
      {u"javascript:alert(1)", nullptr},
      {u"ftp://192.168.1.20", nullptr},
      {u"http://user@192.168.1.20/", nullptr},
      {u"http://192.168.1.20/cgi?x=1", nullptr},
      {u"http://192.168.1.20/../../x", nullptr},
      {u"192.168.1.20 -x", nullptr},
      {u"192.168.1.20\"", nullptr},
      {u"192.168.1.256", nullptr},
      {u"192.168.1", nullptr},
      {u"1.2.3.4.5", nullptr},
      {u"host%20name", nullptr},
      {u"-host", nullptr},
      {u"host_name", nullptr},
      {u"192.168.1.20:0", nullptr},
      {u"192.168.1.20:65536", nullptr},
      {u"[fe80::1", nullptr},
      {u"1::2::3", nullptr},
      {u"12345::1", nullptr},
      {u"host\r\n", nullptr},
  };
  for (const Case& c : cases) {
    WCHAR url[300] = u"untouched";
    BOOL ok = UI_BuildPrinterUrl(c.address, url, 300);
    std::string shown(c.address, c.address + std::char_traits<char16_t>::length(c.address));
    EXPECT_EQ(ok != FALSE, c.url != nullptr) << shown;
    if (c.url && ok) {
      EXPECT_EQ(std::u16string(url), std::u16string(c.url)) << shown;
    }
  }
  // The URL has 20 characters and needs 21 with its terminator.
  WCHAR tiny[10];
  EXPECT_FALSE(UI_BuildPrinterUrl(u"192.168.1.20", tiny, 10)) << "does not fit";
  EXPECT_FALSE(UI_BuildPrinterUrl(nullptr, tiny, 10));
}

TEST(PrinterWebPage, TheShellOpensTheCheckedAddressAndNothingForARefusedOne) {
  // The simulator records calls across tests, so the list is emptied first; the count of 1 below
  // then covers this test's three attempts, of which only the first may reach the shell.
  tavo_sim_ClearCalls();
  EXPECT_TRUE(UI_OpenWebPageAt(nullptr, u"192.168.1.20"));
  EXPECT_FALSE(UI_OpenWebPageAt(nullptr, u"C:\\Windows\\system32\\cmd.exe"));
  EXPECT_FALSE(UI_OpenWebPageAt(nullptr, u"\\\\evil\\share"));
  ASSERT_EQ(tavo_sim_GetCallCount(), 1u);
  TAVO_SIM_CALL call{};
  ASSERT_TRUE(tavo_sim_GetCall(0, &call));
  EXPECT_STREQ(call.function, "ShellExecuteW");
  EXPECT_EQ(std::u16string(call.text1), u"open");
  EXPECT_EQ(std::u16string(call.text2), u"http://192.168.1.20/");
  // The parameters may be recorded as null or as an empty text; both mean that nothing is passed
  // along with the address.
  EXPECT_EQ(std::u16string(call.text3 ? call.text3 : u""), u"");
  EXPECT_EQ(call.number1, static_cast<ULONG_PTR>(SW_SHOW));
  tavo_sim_ClearCalls();
}

TEST(LocalUtility, TheCommandLineQuotesTheProgramAndThePrinterAndRefusesQuotes) {
  WCHAR line[200];
  ASSERT_TRUE(UI_BuildUtilityCommandLine(u"C:\\Program Files\\Quillon\\util.exe", u"Office Vantor", line, 200));
  EXPECT_EQ(std::u16string(line), u"\"C:\\Program Files\\Quillon\\util.exe\" /L:\"Office Vantor\"");
  // Let through, the quote after "x" would close the /L: argument and the rest would follow as
  // arguments of its own.
  EXPECT_FALSE(UI_BuildUtilityCommandLine(u"C:\\u.exe", u"x\" & calc.exe & \"", line, 200));
  EXPECT_FALSE(UI_BuildUtilityCommandLine(u"C:\\u\".exe", u"Vantor", line, 200));
  // A line break is refused as well, like every character below 0x20.
  EXPECT_FALSE(UI_BuildUtilityCommandLine(u"C:\\u.exe", u"Van\ntor", line, 200));
  EXPECT_FALSE(UI_BuildUtilityCommandLine(u"C:\\u.exe", u"", line, 200));
  // The finished line has 22 characters and needs 23 with the terminator.
  EXPECT_FALSE(UI_BuildUtilityCommandLine(u"C:\\u.exe", u"Vantor", line, 10)) << "does not fit";
}

// The maker's utility, registered for the model, started for the printer.
TEST_F(StoredMonitorValues, TheLocalUtilityStartsOnlyForARegisteredModelWithAQuotedCommandLine) {
  sys_AttachModule(nullptr, nullptr);  // the registry names are resource strings
  tavo_sim_ClearCalls();
  EXPECT_FALSE(UI_LaunchLocalUtility(printer_, u"Vantor 4410N")) << "nothing registered";
  HKEY key = nullptr;
  // This key alone marks the model as supported. It stays empty, because the launch only tests
  // whether it can be opened.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quillon\\PrinterUtility\\Models\\Vantor 4410N", 0, nullptr,
                            0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quillon", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const char16_t program[] = u"C:\\Program Files\\Quillon\\util.exe";
  // The program path belongs to the root key and is shared by all models. `sizeof program` counts
  // bytes and includes the terminator.
  ASSERT_EQ(RegSetValueExW(key, u"PrinterUtility", 0, REG_SZ, reinterpret_cast<const BYTE*>(program), sizeof program),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // The program is registered by now, so this refusal is due to the missing model key alone.
  EXPECT_FALSE(UI_LaunchLocalUtility(printer_, u"Vantor 9999")) << "another model";
  // Neither of the two refused launches may have started a process.
  EXPECT_EQ(tavo_sim_GetCallCount(), 0u);
  ASSERT_TRUE(UI_LaunchLocalUtility(printer_, u"Vantor 4410N"));
  ASSERT_EQ(tavo_sim_GetCallCount(), 1u);
  TAVO_SIM_CALL call{};
  ASSERT_TRUE(tavo_sim_GetCall(0, &call));
  EXPECT_STREQ(call.function, "CreateProcessW");
  EXPECT_EQ(std::u16string(call.text1), program) << "the program named on its own";
  // The name after /L: is the one the spooler reports for the open handle, not the model name
  // passed in.
  EXPECT_EQ(std::u16string(call.text2), u"\"C:\\Program Files\\Quillon\\util.exe\" /L:\"Stored\"");
  // The whole tree is deleted so that the registration does not remain for tests that run later.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quillon");
  tavo_sim_ClearCalls();
  sys_DetachModule();
}

// ---- The device-configuration library ----------------------------------

TEST(AdcBinding, TheLibraryPathIsKeptForTheProcessAndEveryCallLoadsItAfresh) {
  // The first path set holds for the rest of the process. Setting the same text again succeeds,
  // while a different one, even if only in case, is refused, so another test in this program could
  // not choose its own library.
  ASSERT_TRUE(UI_AdcSetLibraryPath("C:\\Drivers\\tavoadc.dll"));
  EXPECT_TRUE(UI_AdcSetLibraryPath("C:\\Drivers\\tavoadc.dll"));
  EXPECT_FALSE(UI_AdcSetLibraryPath("C:\\Drivers\\TAVOADC.dll")) << "compared with case";
  EXPECT_FALSE(UI_AdcSetLibraryPath(nullptr));
  void* device = UI_AdcOpenDevice("tavopad.dll", "tavodqw.dll");
  ASSERT_NE(device, nullptr);
  const WORD mode = 1;
  // 0 means success, and 3 is the answer to an attribute name the library does not know.
  EXPECT_EQ(UI_AdcSetAttribute(device, "_MQZADC_Mode", &mode), 0);
  EXPECT_EQ(UI_AdcSetAttribute(device, "_MQZADC_NoSuchThing", &mode), 3);
  LONG n = 0;
  EXPECT_EQ(UI_AdcGetInteger(device, "NumberOfInputTray", 0, &n), 7) << "nothing retrieved yet";
  LONG v = 0;
  // InTrayEx1 is derived from NumberOfInputTray, so the failure seen just above with code 7 turns
  // into FALSE here. With a null printer the query goes to the device.
  EXPECT_FALSE(UI_AdcQueryTray(UI_QUERY_INTEGER, nullptr, device, u"InTrayEx1", 0, &v));
  EXPECT_EQ(UI_AdcCloseDevice(device), 0);
  EXPECT_EQ(UI_AdcCloseDevice(nullptr), 2);
}

}  // namespace
