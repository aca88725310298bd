// The custom paper sizes dialog's slot list: size texts, the checks of a
// typed size, and OK's writing of spooler forms and settings, read back
// from the spooler and the printer's stored block.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/forms_PrinterData.h"
#include "driver/ui/pages/UI_CustomPaperDialog.h"
#include "driver/ui/tests/ui_fixture.h"
#include "platform/winspool_data.h"

namespace {

// Unit 0 takes one fraction digit and unit 1 takes two, and the result is a whole number of those
// steps: "8.05" in unit 1 gives 805, and "8.5" is padded to 850. An empty text is 0 and not an
// error. Signs, blanks, letters, a second point, a surplus digit and a number too large all give
// -1.
TEST(CustomPaperSize, TextsParseInTenthsOfAMillimetreOrHundredthsOfAnInch) {
  struct Case {
    const char16_t* text;
    WORD unit;
    LONG value;
  } cases[] = {
      {u"210.5", 0, 2105}, {u"210.55", 0, -1}, {u"210", 0, 2100},  {u"210.", 0, 2100}, {u".5", 0, 5},
      {u"", 0, 0},         {u"8.5", 1, 850},   {u"8.50", 1, 850},  {u"8.05", 1, 805},  {u"8.505", 1, -1},
      {u"8a", 1, -1},      {u"8a", 0, -1},     {u"1.2.3", 0, -1},  {u"-1", 0, -1},     {u" 21", 0, -1},
      {u"21 ", 0, -1},     {u"2.x", 1, -1},    {u"99999999999", 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UI_CustomPaperParseSize(c.text, c.unit), c.value)
        << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) << " unit " << c.unit;
  // Null is tested outside the table because the loop's failure message measures the length of the
  // text and would read through the pointer.
  EXPECT_EQ(UI_CustomPaperParseSize(nullptr, 0), -1);
}

// The fraction is written at full width, so 850 shows as "8.50" and 5 in unit 0 as "0.5". Parsing
// the shown text must give back the same value, otherwise a size could change merely by being
// displayed.
TEST(CustomPaperSize, ValuesShowWithOneOrTwoFractionDigits) {
  struct Case {
    LONG value;
    WORD unit;
    const char16_t* text;
  } cases[] = {{2100, 0, u"210.0"}, {2105, 0, u"210.5"}, {5, 0, u"0.5"}, {850, 1, u"8.50"}, {805, 1, u"8.05"}, {1169, 1, u"11.69"}};
  for (const Case& c : cases) {
    WCHAR b[16];
    ASSERT_TRUE(UI_CustomPaperFormatSize(c.value, c.unit, b, 16));
    EXPECT_EQ(std::u16string(b), c.text);
    // What is shown parses back to the same value.
    EXPECT_EQ(UI_CustomPaperParseSize(b, c.unit), c.value);
  }
  // "210.0" needs five characters and a terminator, so a buffer of four must be reported as a
  // failure.
  WCHAR small[4];
  EXPECT_FALSE(UI_CustomPaperFormatSize(2100, 0, small, 4));
}

// Default names come from the resource file.
class CustomPaperSlots : public ui_test::Printer {
 protected:
  // The module is attached before the printer is set up and detached after it is torn down, so the
  // resource texts are available for the fixture's whole life.
  void SetUp() override {
    sys_AttachModule(nullptr, nullptr);
    ui_test::Printer::SetUp();
  }
  void TearDown() override {
    ui_test::Printer::TearDown();
    sys_DetachModule();
  }
  // The range is in tenths of a millimetre whatever the unit; 900 and 2160 are the limits of the
  // width, as the refusals of 89.9 and 216.1 show. The caller owns the returned list and must
  // release it with UI_CustomPaperFree.
  UI_CustomPaperEntry* Load(BOOL maySizes, WORD unit = 0) {
    const UI_CustomPaperRange range{900, 1480, 2160, 3560};
    return UI_CustomPaperLoad(printer_, r_.pd.get(), nullptr, &range, unit, maySizes);
  }
  // The printer's form of that name: {width, length} in 0.001 mm, or {0, 0}.
  std::pair<LONG, LONG> Form(const char16_t* name) {
    // The first call passes no buffer and only asks for the size. A size still at zero means there
    // is no such form, which the tests see as {0, 0}.
    DWORD needed = 0;
    GetFormW(printer_, name, 1, nullptr, 0, &needed);
    if (!needed) return {0, 0};
    auto b = std::make_unique<BYTE[]>(needed);
    if (!GetFormW(printer_, name, 1, b.get(), needed, &needed)) return {0, 0};
    const auto* f = reinterpret_cast<const FORM_INFO_1W*>(b.get());
    // The driver's forms have no margins of their own, so the printable area must reach the full
    // sheet.
    EXPECT_EQ(f->ImageableArea.right, f->Size.cx);
    EXPECT_EQ(f->ImageableArea.bottom, f->Size.cy);
    return {f->Size.cx, f->Size.cy};
  }
};

// n serves as both the slot's index and the final count. Slots count from 0 but their names from
// 1, so slot 0 is "User Defined 1".
TEST_F(CustomPaperSlots, WithoutFormsEverySlotIsA4WithItsDefaultName) {
  UI_CustomPaperEntry* head = Load(TRUE);
  ASSERT_NE(head, nullptr);
  WORD n = 0;
  for (UI_CustomPaperEntry* e = head; e; e = e->next, ++n) {
    EXPECT_EQ(e->width, 2100);
    EXPECT_EQ(e->length, 2970);
    std::string number = std::to_string(n + 1);
    EXPECT_EQ(std::u16string(e->formName), u"User Defined " + std::u16string(number.begin(), number.end()));
  }
  EXPECT_EQ(n, UI_CUSTOM_PAPER_SLOTS);
  UI_CustomPaperFree(head);
}

// The third argument picks the side: 0 for the width, 1 for the length. A text that does not parse
// or lies outside the range gives -1, a length below the width -2, and a width above the length
// -3. An accepted size is stored in the slot at once, so the order of the steps matters: 215.4 is
// too short only because the width has just become 215.5.
TEST_F(CustomPaperSlots, ATypedSizeIsCheckedAgainstTheRangeAndThePapersOtherSide) {
  UI_CustomPaperEntry* head = Load(TRUE);
  ASSERT_NE(head, nullptr);
  UI_CustomPaperEntry* slot = UI_CustomPaperAt(head, 2);
  EXPECT_EQ(UI_CustomPaperValidate(head, slot, 0, u"89.9"), -1) << "below the range";
  EXPECT_EQ(UI_CustomPaperValidate(head, slot, 0, u"216.1"), -1);
  EXPECT_EQ(UI_CustomPaperValidate(head, slot, 0, u"21x"), -1);
  EXPECT_EQ(slot->width, 2100) << "unchanged";
  EXPECT_EQ(UI_CustomPaperValidate(head, slot, 1, u"200.0"), -2) << "shorter than the width";
  EXPECT_EQ(UI_CustomPaperValidate(head, slot, 0, u"215.5"), 0);
  EXPECT_EQ(slot->width, 2155);
  EXPECT_EQ(UI_CustomPaperValidate(head, slot, 1, u"215.4"), -2);
  EXPECT_EQ(UI_CustomPaperValidate(head, slot, 1, u"215.5"), 0) << "square is allowed";
  EXPECT_EQ(UI_CustomPaperValidate(head, slot, 0, u"215.6"), -3) << "wider than the valid length";
  // Valid indexes run from 0 to 19, and one past the end gives null.
  EXPECT_EQ(UI_CustomPaperAt(head, 20), nullptr);
  UI_CustomPaperFree(head);

  head = Load(TRUE, 1);
  // Slots keep tenths of a millimetre even when the dialog works in inches: 850 hundredths times
  // 2.54 is 2159, just inside the limit of 2160.
  slot = UI_CustomPaperAt(head, 0);
  EXPECT_EQ(UI_CustomPaperValidate(head, slot, 0, u"8.50"), 0);
  EXPECT_EQ(slot->width, 2159) << "8.5 inches in 0.1 mm";
  EXPECT_EQ(UI_CustomPaperValidate(head, slot, 0, u"8.505"), -1);
  UI_CustomPaperFree(head);
}

TEST_F(CustomPaperSlots, OkWritesTheFormsAndTheSizesIntoTheSettingsAndTheStoredBlock) {
  UI_CustomPaperEntry* head = Load(TRUE);
  ASSERT_NE(head, nullptr);
  UI_CustomPaperEntry* slot = UI_CustomPaperAt(head, 3);
  slot->width = 1000;
  slot->length = 1500;
  // copy() writes no terminator, so the next line has to add it.
  std::u16string(u"Labels").copy(UI_CustomPaperAt(head, 5)->name, 6);
  UI_CustomPaperAt(head, 5)->name[6] = 0;
  ASSERT_TRUE(UI_CustomPaperWriteSizes(ui_test::kPrinter, head, r_.pd.get(), db_, TRUE));
  ASSERT_TRUE(UI_CustomPaperWriteNames(ui_test::kPrinter, head, r_.pd.get(), db_, TRUE));
  // Forms are measured in thousandths of a millimetre, a hundred times finer than the slots, so
  // 1000 becomes 100000. Slots nobody edited get a form too, with the A4 size they were loaded
  // with.
  EXPECT_EQ(Form(u"User Defined 4"), std::make_pair(LONG{100000}, LONG{150000}));
  EXPECT_EQ(Form(u"User Defined 1"), std::make_pair(LONG{210000}, LONG{297000}));
  EXPECT_EQ(Form(u"User Defined 20"), std::make_pair(LONG{210000}, LONG{297000}));
  // A slot's setting is a base id plus its index. Widths start at 5889 and lengths twenty later at
  // 5909, so slot 3 uses 5892 and 5912; the name of slot 5 is likewise 5929 + 5.
  EXPECT_EQ(item_test::Get(5892, nullptr, r_.pd.get()), 1000u);
  EXPECT_EQ(item_test::Get(5912, nullptr, r_.pd.get()), 1500u);
  // The block is loaded afresh from the printer, since checking the sheet's own copy would not
  // show that anything was stored.
  auto stored = std::make_unique<DrvPrinterData>();
  ASSERT_TRUE(prndata_Load(printer_, stored.get(), db_));
  EXPECT_EQ(item_test::Get(5892, nullptr, stored.get()), 1000u);
  EXPECT_EQ(item_test::Get(5912, nullptr, stored.get()), 1500u);
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  ASSERT_EQ(dm_GetValue(5934, nullptr, stored.get(), &type, &size, &v), DM_ST_OK);
  // For a text setting the value slot holds a pointer to the characters, hence the cast.
  EXPECT_EQ(std::u16string(reinterpret_cast<LPCWSTR>(v)), u"Labels");
  UI_CustomPaperFree(head);

  // Reopened, the dialog shows what OK stored.
  head = Load(TRUE);
  // This list is built anew, so the values can only come from what was written and not from the
  // freed slots.
  EXPECT_EQ(UI_CustomPaperAt(head, 3)->width, 1000);
  EXPECT_EQ(UI_CustomPaperAt(head, 3)->length, 1500);
  EXPECT_EQ(std::u16string(UI_CustomPaperAt(head, 5)->name), u"Labels");
  UI_CustomPaperFree(head);
}

// The list is loaded with maySizes false, which makes the later write fail as a whole although its
// last argument is TRUE. The edit stays in the list and reaches neither the spooler nor the
// settings.
TEST_F(CustomPaperSlots, WithoutWriteAccessOkChangesNoFormAndNoSize) {
  UI_CustomPaperEntry* head = Load(FALSE);
  ASSERT_NE(head, nullptr);
  UI_CustomPaperAt(head, 0)->width = 1000;
  EXPECT_FALSE(UI_CustomPaperWriteSizes(ui_test::kPrinter, head, r_.pd.get(), db_, TRUE));
  EXPECT_EQ(Form(u"User Defined 1"), std::make_pair(LONG{0}, LONG{0}));
  EXPECT_NE(item_test::Get(5889, nullptr, r_.pd.get()), 1000u);
  UI_CustomPaperFree(head);
}

TEST_F(CustomPaperSlots, ASheetThatMayNotChangeTheSettingsKeepsTheStoredBlock) {
  UI_CustomPaperEntry* head = Load(TRUE);
  UI_CustomPaperAt(head, 1)->width = 1200;
  // The last argument decides only whether the printer's stored block is updated. The call still
  // succeeds and fills the sheet's own settings when it is FALSE.
  ASSERT_TRUE(UI_CustomPaperWriteSizes(ui_test::kPrinter, head, r_.pd.get(), db_, FALSE));
  EXPECT_EQ(item_test::Get(5890, nullptr, r_.pd.get()), 1200u) << "the sheet's own settings";
  auto stored = std::make_unique<DrvPrinterData>();
  ASSERT_TRUE(prndata_Load(printer_, stored.get(), db_));
  EXPECT_NE(item_test::Get(5890, nullptr, stored.get()), 1200u);
  UI_CustomPaperFree(head);
}

}  // namespace
