/*
 * Checks what the user is told when a value is out of range, conflicts or takes other options with
 * it, and how the answer steers the caller. Messages opens a database with default settings but
 * attaches no string resources, so the paths without a box can be tried. MessageTexts attaches the
 * module first and compares finished texts; its last test adds a dialog with session state, from
 * which the units reach the formatted sizes. The simulated message box takes queued answers and
 * records each box, so answers are queued before a call and texts are read after it.
 */
#include "driver/common/cfl_Messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "driver/common/UI_Framework.h"
#include "driver/common/ModuleHelpers.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/tests/setmodel_fixture.h"
#include "platform/tavo_sim_info.h"
#include "platform/winuser.h"
#include "platform/winmem.h"

namespace {

// Returning FALSE leaves each message to the default dialog handling, so the window serves purely
// as a holder for its DWLP_USER slot.
INT_PTR CALLBACK PlainDialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// A dialog without controls from a template built here (DLGTEMPLATE: style,
// extended style, no items, position and size, no menu, class or title).
HWND MakeDialog() {
  // The style is a DWORD stored low word first, so WS_POPUP sits in the second entry. Windows
  // expects a template on a DWORD boundary, which a WORD array alone does not promise.
  alignas(4) static const WORD kTemplate[] = {0, WORD(WS_POPUP >> 16), 0, 0, 0, 0, 0, 100, 50, 0, 0, 0};
  return CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(kTemplate), nullptr, PlainDialog, 0);
}

// The session's record in the dialog's DWLP_USER slot: the state pointer first.
struct SessionRecord {
  UI_SheetState* state;
  DWORD other;
};

// UI_GetState follows two pointers, from the window slot to the record and from there to the
// state. The test breaks the chain at each link (slot empty, state null, no window, window
// destroyed) and expects null every time.
TEST(UiFramework, StateUnitsAndScaling) {
  UI_SheetState s{};
  s.localeUnit = 1;
  HWND w = MakeDialog();
  ASSERT_NE(nullptr, w);
  EXPECT_EQ(nullptr, UI_GetState(w));
  SessionRecord record{&s, 0};
  SetWindowLongPtrW(w, DWLP_USER, reinterpret_cast<LONG_PTR>(&record));
  EXPECT_EQ(&s, UI_GetState(w));
  // The 9s make an output that was not written stand out from a real 0 in the first row.
  INT f[2] = {9, 9};
  struct Case { DWORD word1; INT unit; INT inch, oneDecimal; } cases[] = {
      {0, 1, 0, 0}, {1u << 2, 1, 1, 0}, {1u << 2, 0, 0, 0}, {(1u << 2) | (1u << 3), 1, 1, 1}, {1u << 3, 0, 0, 1}};
  for (const Case& c : cases) {
    s.capabilities[1] = c.word1;
    s.localeUnit = WORD(c.unit);
    s.shownUnit = WORD(1 - c.unit);  // the shown unit is a page's, not the messages'
    // Capability 34 is bit 2 of the second word, since 34 = 32 + 2. The 0xFFFF in the upper half
    // does not change which bit is read.
    EXPECT_EQ((c.word1 & (1u << 2)) != 0, UI_StateHasCapability(UI_GetState(w), 0xFFFF0000u + 34) != 0) << c.word1;
    // Inches need both the capability in bit 2 and a locale unit of 1, as the third row shows with
    // unit 0. The one-decimal flag follows bit 3 alone.
    ASSERT_TRUE(UI_GetUnitFlags(UI_GetState(w), f));
    EXPECT_EQ(c.inch, f[0]) << c.word1;
    EXPECT_EQ(c.oneDecimal, f[1]) << c.word1;
  }
  EXPECT_FALSE(UI_GetUnitFlags(nullptr, f));
  record.state = nullptr;
  EXPECT_EQ(nullptr, UI_GetState(w));
  SetWindowLongPtrW(w, DWLP_USER, 0);
  EXPECT_EQ(nullptr, UI_GetState(w));
  EXPECT_EQ(nullptr, UI_GetState(nullptr));
  SetWindowLongPtrW(w, DWLP_USER, reinterpret_cast<LONG_PTR>(&record));
  DestroyWindow(w);
  EXPECT_EQ(nullptr, UI_GetState(w)) << "a window that is gone has no state";
  INT out = 0, v = 57;
  // Direction 2 divides by ten and drops the rest, so 57 becomes 5; direction 1 multiplies and
  // gives 570. For an option that is not scaled the call returns FALSE but still copies the value,
  // so out is usable either way.
  EXPECT_TRUE(UI_ScaleOptionValue(2, 268, 4, &v, &out));
  EXPECT_EQ(5, out);
  EXPECT_TRUE(UI_ScaleOptionValue(1, 324, 4, &v, &out));
  EXPECT_EQ(570, out);
  EXPECT_FALSE(UI_ScaleOptionValue(2, 12, 4, &v, &out));
  EXPECT_EQ(57, out);
  EXPECT_EQ(19, UI_MetricToInchValue(100, 268));  // 3.94 in limited
  // 1000 / 2.54 is 393.7 and comes back rounded as 394. Option 12 is not held to the limit that
  // stops option 268 at 19.
  EXPECT_EQ(394, UI_MetricToInchValue(1000, 12));
}

// The divisor sets the number of decimals, and the fraction is padded with zeros: 5 over 100 is
// 0.05. The integer form cuts toward zero, so -7 over 10 gives 0 without a minus sign. Type 3 is
// read as unsigned and type 2 as signed.
TEST(CflFormat, FixedPointTexts) {
  struct Case { WORD type; LONG value; LONG divisor; BOOL integer; const char16_t* text; } cases[] = {
      {4, 205, 100, FALSE, u"2.05"},   {4, 1234, 1, FALSE, u"1234"}, {4, 205, 100, TRUE, u"2"},
      {4, -205, 100, FALSE, u"-2.05"}, {4, 5, 100, FALSE, u"0.05"},  {4, 12, 10, FALSE, u"1.2"},
      {3, 65535, 1, FALSE, u"65535"},  {2, -3, 1, FALSE, u"-3"},     {4, -7, 10, TRUE, u"0"},
  };
  for (const Case& c : cases) {
    WCHAR out[32];
    // The cast through DWORD keeps the bit pattern. -3 becomes 0xFFFFFFFD, and type 2 reads its
    // low half 0xFFFD as -3 again.
    DmValueSlot slot = DmValueSlot(DWORD(c.value));
    ASSERT_TRUE(cfl_FormatFixed(c.type, &slot, c.divisor, c.integer, out, 32)) << c.value;
    EXPECT_EQ(std::u16string(c.text), std::u16string(out)) << c.value << "/" << c.divisor;
  }
  WCHAR out[4];
  LONG big = 123456;
  EXPECT_FALSE(cfl_FormatFixed(4, &big, 1, FALSE, out, 4));  // does not fit: no cut text
  EXPECT_FALSE(cfl_FormatFixed(9, &big, 1, FALSE, out, 4));
}

TEST(CflStrings, MissingStringsGiveNoText) {
  EXPECT_FALSE(sys_IsRtlLanguage());
  // A start value that is not null proves that the failing call sets the pointer; the address
  // itself is not read.
  LPWSTR t = reinterpret_cast<LPWSTR>(1);
  EXPECT_FALSE(res_FormatString(nullptr, &t, 0, CFL_MSG_LINE, nullptr, 0));
  EXPECT_EQ(nullptr, t);
}

class Messages : public setmodel_test::Store {
 protected:
  void SetUp() override {
    Open("messages");
    db_ = ddd_Open(printer_);
    ASSERT_NE(nullptr, db_);
    ASSERT_TRUE(item_SetAllDefaults(db_, dm_.get(), pd_.get(), kName));
    // ctx_ borrows the database and settings pointers, so it can be filled only after ddd_Open and
    // is not to be used once TearDown has closed the database.
    ctx_ = cfl_Context{db_, dm_.get(), pd_.get()};
  }
  void TearDown() override {
    if (db_) ddd_Close(db_);
    Store::TearDown();
  }
  void Set(DDMID id, WORD type, DWORD v) {
    DmValueSlot slot = v;
    ASSERT_TRUE(item_SetValue(id, dm_.get(), pd_.get(), -1, type, &slot)) << id;
  }
  DddDatabase* db_ = nullptr;
  std::unique_ptr<DrvDevmode> dm_ = std::make_unique<DrvDevmode>();
  std::unique_ptr<DrvPrinterData> pd_ = std::make_unique<DrvPrinterData>();
  cfl_Context ctx_{};
};

// The limits handed to the message can be in another unit than the value: 241 for option 385 is
// compared in tenths and reported as 5 to 24. An option without a numeric range is an error, and a
// missing value is refused.
TEST_F(Messages, NumericLimitsAndCheckCodes) {
  struct Case { DDMID id; WORD type; DWORD value; WORD status; LONG lo, hi; } cases[] = {
      {306, 3, 601, CFL_NEED_MESSAGE, 7, 600}, {306, 3, 600, CFL_GO_ON, 0, 0}, {306, 3, 6, CFL_NEED_MESSAGE, 7, 600},
      {385, 3, 241, CFL_NEED_MESSAGE, 5, 24},  {359, 3, 24, CFL_GO_ON, 0, 0},
      {309, 2, DWORD(WORD(SHORT(-901))), CFL_NEED_MESSAGE, -900, 900}, {310, 2, 900, CFL_GO_ON, 0, 0},
      {12, 2, 5, CFL_ERROR, 0, 0},
  };
  for (const Case& c : cases) {
    // The row for 309 holds -901 as the 16-bit pattern 0xFC7B without sign extension; type 2 makes
    // it negative again, below -900.
    DmValueSlot v = c.value;
    cfl_ItemValue change{c.id, c.type, &v};
    INT kind = 0;
    CflLimitData limit{};
    EXPECT_EQ(c.status, cfl_CheckNumericRange(&ctx_, &change, nullptr, &kind, &limit, 4)) << c.id << "=" << c.value;
    if (c.status != CFL_NEED_MESSAGE) continue;
    EXPECT_EQ(CFL_MSGKIND_RANGE, kind);
    EXPECT_EQ(c.lo, limit.minimum) << c.id;
    EXPECT_EQ(c.hi, limit.maximum) << c.id;
  }
  cfl_ItemValue none{306, 3, nullptr};
  INT kind = 0;
  CflLimitData limit{};
  EXPECT_EQ(CFL_REFUSED, cfl_CheckNumericRange(&ctx_, &none, nullptr, &kind, &limit, 4));
  struct Code { INT code; WORD status; INT kind; } codes[] = {
      {1, CFL_REFUSED, 0}, {4, CFL_NEED_MESSAGE, 1}, {36, CFL_NEED_MESSAGE, 1}, {68, CFL_NEED_MESSAGE, 4},
      {100, CFL_NEED_MESSAGE, 4}, {99, CFL_ERROR, 0}};
  for (const Code& c : codes) {
    // Set back to 0 each time, so the rows for codes 1 and 99 show that kind stays unwritten when
    // there is no message.
    kind = 0;
    EXPECT_EQ(c.status, cfl_CheckOptionLimits(printer_, &ctx_, &none, nullptr, c.code, &kind, &limit)) << c.code;
    EXPECT_EQ(c.kind, kind) << c.code;
  }
}

// With these settings 150 and 200 pass, 100 gives kind 14 and 300 gives kind 13. Once 321 is 0 the
// same 100 gives no kind, and the confirmation goes on without needing a window.
TEST_F(Messages, PosterScale) {
  Set(321, 3, 1);
  INT on = 1;
  ASSERT_TRUE(item_SetValue(1281, dm_.get(), pd_.get(), 4, DM_TYPE_INT, &on));
  Set(296, 3, 0x0202);
  struct Case { DWORD zoom; WORD kind; } cases[] = {{200, 0}, {100, 14}, {300, 13}, {150, 0}};
  for (const Case& c : cases) {
    DmValueSlot z = c.zoom;
    cfl_ItemValue change{263, 3, &z};
    EXPECT_EQ(c.kind, cfl_CheckPosterScale(&ctx_, &change)) << c.zoom;
  }
  Set(321, 3, 0);
  DmValueSlot z = 100;
  cfl_ItemValue change{263, 3, &z};
  EXPECT_EQ(0, cfl_CheckPosterScale(&ctx_, &change));
  EXPECT_EQ(CFL_GO_ON, cfl_ConfirmPosterScale(nullptr, &ctx_, &change));
}

// The check writes nothing itself. It returns a proposal with the values that would clear the
// stamp names, and cfl_ApplyValueList carries it out and collects the changed ids.
TEST_F(Messages, StampClearProposalAndApplying) {
  WORD poster = 1;
  cfl_ItemValue layout{321, 3, &poster};
  CflProposal p{};
  ASSERT_EQ(CFL_OK, cfl_CheckStampClear(printer_, &ctx_, &layout, &p));
  EXPECT_EQ(0, p.count);  // no stamp named: nothing to clear
  const WCHAR* name = u"Draft";
  ASSERT_TRUE(item_SetValue(297, dm_.get(), pd_.get(), -1, DM_TYPE_TEXT, &name));
  ASSERT_TRUE(item_SetValue(299, dm_.get(), pd_.get(), -1, DM_TYPE_TEXT, &name));
  ASSERT_EQ(CFL_OK, cfl_CheckStampClear(printer_, &ctx_, &layout, &p));
  ASSERT_EQ(2, p.count);
  EXPECT_EQ(297, p.values[0].option);
  EXPECT_EQ(299, p.values[1].option);
  ASSERT_NE(nullptr, p.extra[0]);
  EXPECT_NE(std::u16string::npos, std::u16string(p.extra[0]).find(u"Draft"));
  WORD inlineIds[CFL_CHANGED_INLINE];
  WORD* ids = inlineIds;
  WORD n = 0;
  EXPECT_EQ(CFL_CHANGED, cfl_ApplyValueList(&ctx_, &ids, &n, p.count, p.values));
  EXPECT_EQ(0, dm_->priv.i297[0]);
  EXPECT_EQ(0, dm_->priv.i299[0]);
  EXPECT_EQ((std::vector<WORD>{297, 299}), std::vector<WORD>(ids, ids + n));
  // The apply call reads p.values, so the proposal is released after it.
  cfl_FreeProposal(&p);
  // Option 7 is not a layout option, which is an error, unlike a layout change that has nothing to
  // clear.
  cfl_ItemValue other{7, 2, &poster};
  EXPECT_EQ(CFL_ERROR, cfl_CheckStampClear(printer_, &ctx_, &other, &p));
  // A list whose second value cannot be written leaves the settings as they were.
  DmValueSlot one = 1;
  // 270 can be written and 9000 cannot, so the first value has to be taken back. An empty list is
  // refused and not treated as an error.
  cfl_ItemValue values[] = {{270, 3, &one}, {9000, 3, &one}};
  DrvDevmode before = *dm_;
  EXPECT_EQ(CFL_ERROR, cfl_ApplyValueList(&ctx_, nullptr, nullptr, 2, values));
  EXPECT_EQ(0, std::memcmp(&before, dm_.get(), sizeof before));
  EXPECT_EQ(CFL_REFUSED, cfl_ApplyValueList(&ctx_, nullptr, nullptr, 0, values));
}

// Without resource strings or session state no box can be shown: warnings
// fail, questions count as cancelled.
TEST_F(Messages, ConflictAnswersWithoutABox) {
  tavo_sim_ClearMessageBoxes();
  SHORT two = 2;
  cfl_ItemValue change{16, 2, &two};
  // Kinds 0, 4 and 9 need no box, and 3 and 5 are refused silently. Kind 10 shows the effect of
  // the missing box: it is an error here, but CFL_REFUSED in BoxesOfASession, where its warning
  // can be shown.
  struct Case { WORD kind, answer; } cases[] = {
      {0, CFL_GO_ON}, {4, CFL_GO_ON}, {9, CFL_GO_ON}, {3, CFL_REFUSED}, {5, CFL_REFUSED}, {8, CFL_CANCEL},
      {2, CFL_ERROR}, {7, CFL_ERROR}, {10, CFL_ERROR}, {13, CFL_ERROR}, {14, CFL_ERROR}, {99, CFL_ERROR}};
  cfl_Result* r = cfl_CreateResult();
  for (const Case& c : cases) {
    r->kind = c.kind;
    EXPECT_EQ(c.answer, cfl_ShowConflictMessage(nullptr, &ctx_, &change, nullptr, nullptr, r)) << c.kind;
  }
  cfl_FreeResult(r);
  WORD ids[] = {16, 0};
  // 8 means that the changes were not confirmed, 0 that the caller may go on.
  EXPECT_EQ(8, cfl_ConfirmChangedItems(nullptr, db_, dm_.get(), pd_.get(), ids, 1));
  EXPECT_EQ(0, cfl_ConfirmChangedItems(nullptr, db_, dm_.get(), pd_.get(), ids, 0));  // no lines: no box
  EXPECT_EQ(0u, tavo_sim_GetMessageBoxCount());
}


// Positions of the packed-word options step by doublings of the column's
// base; the other options scale by ten.
TEST(UiFramework, ScaleOptionValueByColumnBase) {
  // For 393 the position -4 stands for 128 and each step doubles it, so 0 stands for 128 * 16 =
  // 2048. The way back goes up to the next step: 300 gives -2 (512) and 2049 gives 1. Below twice
  // the base it stays at -4, as 255 shows. Option 311 scales by ten and cuts toward zero, -19 to
  // -1.
  struct Case { INT direction; DDMID id; INT value, out; } cases[] = {
      {1, 393, -4, 128},  {1, 393, -3, 256},    {1, 393, 0, 2048},   {2, 393, 300, -2},  {2, 393, 255, -4},
      {2, 393, 256, -3},  {2, 393, 2048, 0},    {2, 393, 2049, 1},   {1, 392, -4, 0},    {1, 392, -3, 1},
      {1, 394, -1, 262144}, {2, 403, 65536, -3}, {2, 401, 0, -4},    {1, 311, -12, -120}, {2, 311, -19, -1},
  };
  for (const Case& c : cases) {
    INT out = 12345;
    EXPECT_TRUE(UI_ScaleOptionValue(c.direction, c.id, 4, &c.value, &out)) << c.id << " " << c.value;
    EXPECT_EQ(c.out, out) << c.id << " " << c.value << " direction " << c.direction;
  }
  // Other options read a signed 16-bit value and are not scaled.
  INT wide = 0x1FFFF, out = 0;
  EXPECT_FALSE(UI_ScaleOptionValue(2, 391, 4, &wide, &out));
  EXPECT_EQ(-1, out);
  EXPECT_FALSE(UI_ScaleOptionValue(2, 404, 4, &wide, &out));
}

// The texts come from the resource file: the formatted messages as the
// user sees them.
class MessageTexts : public Messages {
 protected:
  void SetUp() override {
    // The module is attached before the base class sets up and detached after it has been torn
    // down, so the strings are there for the whole life of the fixture.
    sys_AttachModule(nullptr, nullptr);
    Messages::SetUp();
  }
  void TearDown() override {
    Messages::TearDown();
    sys_DetachModule();
  }
  // Takes over a text returned by the formatting calls: copies it, then frees the global block. A
  // null becomes a visible "<null>", so a failed call shows up as a mismatch and does not
  // construct a string from null.
  std::u16string Take(LPWSTR t) {
    std::u16string s = t ? t : u"<null>";
    GlobalFree(t);
    return s;
  }
};

// units[0] selects inches and units[1] one decimal; millimetres come out the same with either.
// 2100 tenths of a millimetre are 8.267 in, shown as 8.27 with two decimals but cut to 8.2 with
// one.
TEST_F(MessageTexts, UserDefinedPaperSizes) {
  Set(5889, 3, 2100);
  Set(5909, 3, 2970);
  struct Case { INT units[2]; const char16_t* text; } cases[] = {
      {{0, 0}, u"(210.0 x 297.0 mm)"}, {{0, 1}, u"(210.0 x 297.0 mm)"},
      {{1, 0}, u"(8.27 x 11.69 in)"},  {{1, 1}, u"(8.2 x 11.6 in)"},
  };
  for (const Case& c : cases) {
    WCHAR out[64];
    ASSERT_TRUE(cfl_FormatPaperSize(&ctx_, 262, c.units, out, 64)) << c.units[0] << c.units[1];
    EXPECT_EQ(std::u16string(c.text), std::u16string(out));
  }
  WCHAR out[64];
  EXPECT_FALSE(cfl_FormatPaperSize(&ctx_, 9, nullptr, out, 64)) << "A4 is not user-defined";
  EXPECT_FALSE(cfl_FormatPaperSize(&ctx_, 262, nullptr, out, 10)) << "no cut text";
  // An option line of 8 and 262 shows the slot's name and its size.
  WORD custom = 262;
  EXPECT_EQ(u"Paper Size: User Defined 1 (210.0 x 297.0 mm)", Take(cfl_FormatItemLine(&ctx_, 8, 3, &custom, nullptr)));
  const WCHAR* name = u"Poster";
  // Once the slot has a name of its own, that name replaces "User Defined 1" in the line.
  ASSERT_TRUE(item_SetValue(5929, dm_.get(), pd_.get(), -1, DM_TYPE_TEXT, &name));
  INT inch[2] = {1, 0};
  EXPECT_EQ(u"Output Paper: Poster (8.27 x 11.69 in)", Take(cfl_FormatItemLine(&ctx_, 262, 3, &custom, inch)));
  WORD a4 = 9, same = 267;
  EXPECT_EQ(u"Paper Size: A4", Take(cfl_FormatItemLine(&ctx_, 8, 3, &a4, nullptr)));
  EXPECT_EQ(u"Output Paper: Same as Paper Size", Take(cfl_FormatItemLine(&ctx_, 262, 3, &same, nullptr)));
}

// The range is added when the line is asked for as a paper line and the tray accepts user-defined
// sizes. In the other rows the line falls back to the plain tray name and does not fail.
TEST_F(MessageTexts, TraySizeRangesInPaperLinesOnly) {
  WCHAR out[96];
  ASSERT_TRUE(cfl_FormatSizeRange(&ctx_, 5, 260, out, 96));
  EXPECT_EQ(std::u16string(u"(90.0 x 148.0 mm to 215.9 x 355.6 mm)"), std::u16string(out));
  EXPECT_FALSE(cfl_FormatSizeRange(&ctx_, 5, 261, out, 96)) << "Tray 2 takes no user-defined size";
  EXPECT_FALSE(cfl_FormatSizeRange(&ctx_, 5, 999, out, 96));
  EXPECT_FALSE(cfl_FormatSizeRange(&ctx_, 7, 260, out, 96));
  WORD tray1 = 260, tray2 = 261, autoSource = 258;
  struct Case { DDMID id; WORD* value; BOOL paperLine; const char16_t* text; } cases[] = {
      {265, &tray1, TRUE, u"Paper Source: Tray 1 (90.0 x 148.0 mm to 215.9 x 355.6 mm)"},
      {265, &tray1, FALSE, u"Paper Source: Tray 1"},
      {13, &tray1, TRUE, u"Default Source: Tray 1 (90.0 x 148.0 mm to 215.9 x 355.6 mm)"},
      {265, &tray2, TRUE, u"Paper Source: Tray 2"},
      {265, &autoSource, TRUE, u"Paper Source: Auto"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::u16string(c.text), Take(cfl_FormatItemLine(&ctx_, c.id, 3, c.value, nullptr, c.paperLine)));
}

TEST_F(MessageTexts, CurrentValueItemListAndPosterMessages) {
  LPWSTR t = nullptr;
  ASSERT_TRUE(cfl_FormatCurrentValueMessage(&t, &ctx_, 7, nullptr));
  EXPECT_EQ(u"Orientation is set to Portrait.", Take(t));
  EXPECT_FALSE(cfl_FormatCurrentValueMessage(&t, &ctx_, 9999, nullptr));
  EXPECT_EQ(nullptr, t);
  // Each option once; 346, 348, 8205 and 443 never; a 0 ends the list.
  WORD ids[] = {7, 346, 7, 443, 16, 0, 18};
  ASSERT_TRUE(cfl_FormatItemListMessage(&t, &ctx_, 7, ids, -3, nullptr));
  // The -3 joins the lines with nothing between them, while CFL_MSG_CONFIRM puts them into its own
  // text.
  EXPECT_EQ(u"Orientation: PortraitDuplex: Off", Take(t));
  ASSERT_TRUE(cfl_FormatItemListMessage(&t, &ctx_, 2, ids, CFL_MSG_CONFIRM, nullptr));
  EXPECT_EQ(u"These settings will be changed:\nOrientation: Portrait\n\nClick OK to go on, or Cancel to keep them.",
            Take(t));
  // An option that yields no line leaves the list empty, and then there is no message at all.
  WORD unknown[] = {9999, 0};
  EXPECT_FALSE(cfl_FormatItemListMessage(&t, &ctx_, 1, unknown, -3, nullptr));
  WORD lines[] = {7, 0};
  ASSERT_TRUE(cfl_FormatPosterScaleMessage(&t, 3, &ctx_, nullptr, lines, nullptr));
  EXPECT_EQ(u"The poster does not fit with these settings:\nOrientation: Portrait", Take(t));
  ASSERT_TRUE(cfl_FormatPosterScaleMessage(&t, 2, &ctx_, nullptr, lines, nullptr));
  EXPECT_EQ(u"The poster leaves sheets empty with these settings:\nOrientation: Portrait", Take(t));
  WORD longEdge = 2;
  cfl_ItemValue change{16, 3, &longEdge};
  // Kinds 13 and 14 need the change, because their texts name the option and the proposed value.
  // Kinds 2 and 3 list the current settings and accept a null change.
  ASSERT_TRUE(cfl_FormatPosterScaleMessage(&t, 14, &ctx_, &change, lines, nullptr));
  EXPECT_EQ(u"With Duplex at Long Edge the poster leaves whole sheets empty:\nOrientation: Portrait\n\n"
            u"Click OK to keep it, or Cancel to change it.",
            Take(t));
  EXPECT_FALSE(cfl_FormatPosterScaleMessage(&t, 13, &ctx_, nullptr, lines, nullptr)) << "13 names the change";
  EXPECT_FALSE(cfl_FormatPosterScaleMessage(&t, 4, &ctx_, nullptr, lines, nullptr));
  EXPECT_EQ(nullptr, t);
}


// With a session on the dialog the boxes are shown, in the session's units.
TEST_F(MessageTexts, BoxesOfASession) {
  tavo_sim_ClearMessageBoxes();
  UI_SheetState state{};
  state.capabilities[1] = 1u << 2;
  state.localeUnit = 1;  // inches
  // The window slot keeps a pointer to this local record and through it to state, so both must
  // stay alive until the dialog is destroyed.
  SessionRecord record{&state, 0};
  HWND dialog = MakeDialog();
  ASSERT_NE(nullptr, dialog);
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&record));
  SHORT longEdge = 2;
  cfl_ItemValue change{16, 2, &longEdge};
  cfl_Result* r = cfl_CreateResult();
  // Kind 10 is a plain warning: after its box the change is refused, and no answer has to be
  // queued for it.
  r->kind = 10;
  EXPECT_EQ(CFL_REFUSED, cfl_ShowConflictMessage(dialog, &ctx_, &change, nullptr, nullptr, r));
  r->kind = 8;
  // Kind 8 is a question, and the queued button decides between CFL_CANCEL and CFL_GO_ON. The
  // answer must be in the queue before the call that opens the box.
  tavo_sim_QueueMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(CFL_CANCEL, cfl_ShowConflictMessage(dialog, &ctx_, &change, nullptr, nullptr, r));
  tavo_sim_QueueMessageBoxAnswer(IDOK);
  EXPECT_EQ(CFL_GO_ON, cfl_ShowConflictMessage(dialog, &ctx_, &change, nullptr, nullptr, r));
  cfl_FreeResult(r);
  ASSERT_EQ(3u, tavo_sim_GetMessageBoxCount()) << "kind 8 answered OK shows nothing further";
  TAVO_SIM_MESSAGEBOX box{};
  ASSERT_TRUE(tavo_sim_GetMessageBox(0, &box));
  EXPECT_EQ(u"Duplex cannot be set to Long Edge with the installed options.", std::u16string(box.text));
  EXPECT_EQ(UINT(MB_ICONWARNING), box.type);
  ASSERT_TRUE(tavo_sim_GetMessageBox(1, &box));
  EXPECT_EQ(UINT(MB_ICONINFORMATION | MB_OKCANCEL), box.type);
  // The confirmation lists the user-defined paper in the session's inches.
  Set(8, 2, 262);
  Set(5889, 3, 2100);
  Set(5909, 3, 2970);
  WORD ids[] = {8, 0};
  tavo_sim_QueueMessageBoxAnswer(IDOK);
  EXPECT_EQ(0, cfl_ConfirmChangedItems(dialog, db_, dm_.get(), pd_.get(), ids, 1));
  // Boxes are numbered in the order shown: 0 for kind 10, 1 and 2 for the two questions of kind 8,
  // and 3 for this confirmation.
  ASSERT_TRUE(tavo_sim_GetMessageBox(3, &box));
  EXPECT_NE(std::u16string::npos, std::u16string(box.text).find(u"Paper Size: User Defined 1 (8.27 x 11.69 in)"))
      << std::string(box.text, box.text + std::char_traits<char16_t>::length(box.text));
  DestroyWindow(dialog);
  tavo_sim_ClearMessageBoxes();
}

}  // namespace
