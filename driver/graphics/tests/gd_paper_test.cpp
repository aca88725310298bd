// The PDEV's document and output papers as the settings name them: the
// paper the output-paper setting names on its spooler form, the document
// paper's own record, a user size on the custom record, the spooler's form
// for a paper code the database has no fixed record of, and the alignment
// step of a printable area built from a size.
#include <gtest/gtest.h>

#include "driver/graphics/tests/gd_job_fixture.h"

namespace {

constexpr LONG kFields = 6, kPaper = 8, kLength = 9, kWidth = 10, kOutput = 262;
constexpr LONG kDmPaperSize = 0x2, kDmLengthWidth = 0xC;

LONG Device(LONG tenths) { return units_MicronsToDevice(tenths * 100); }

struct Papers : gd_test::JobTest {
  void Resolve() {
    pdev_FreePaper(&P()->documentPaper);
    pdev_FreePaper(&P()->outputPaper);
    P()->documentPaper = PdevPaperInfo{};
    P()->outputPaper = PdevPaperInfo{};
    ASSERT_TRUE(pdev_SetupPaper(P()));
  }
  const PdevPaperInfo& Doc() { return P()->documentPaper; }
  const PdevPaperInfo& Out() { return P()->outputPaper; }
  static LONG Id(const PdevPaperInfo& p) { return p.record != nullptr ? p.record->id : -1; }
};

TEST_F(Papers, TheDocumentPaperKeepsItsOwnRecordOnTheOutput) {
  Enable(u"TAVORECDX.DDD");
  EXPECT_EQ(Id(Doc()), 9);
  EXPECT_EQ(Id(Out()), 9) << "A4, found by its built-in form";
  EXPECT_EQ(Out().derived, 0u);
  EXPECT_EQ(Out().width, Doc().width);
}

TEST_F(Papers, TheOutputPaperSettingTakesItsFormWithItsRecordsMargins) {
  Enable(u"TAVORECDX.DDD");
  Set(kOutput, 11);
  Resolve();
  EXPECT_EQ(Id(Out()), 11);
  EXPECT_EQ(std::u16string(Out().formName), u"A5");
  EXPECT_EQ(Out().derived, 0u);
  EXPECT_EQ(Out().width, Device(1480));
  EXPECT_EQ(Out().right, Device(1480) - Device(42));
  EXPECT_EQ(Id(Doc()), 9) << "the document paper stays A4";
}

// Key 10 holds the alignment 8: a user size of 1903 x 2775 (no fixed
// record within 1 mm) grows its right and bottom margins by 7; with DDMID
// 8 = 256 the output paper is that size on the custom record.
TEST_F(Papers, AUserSizeAlignsItsPrintableAreaAndTakesTheCustomRecord) {
  Enable(u"TAVORECDX.DDD");
  Set(kFields, kDmLengthWidth);
  Set(kWidth, 1903);
  Set(kLength, 2775);
  Set(kPaper, 256);
  Resolve();
  EXPECT_EQ(Doc().record, nullptr);
  EXPECT_EQ(Doc().derived, 1u);
  EXPECT_EQ(Doc().formName[0], 0);
  EXPECT_EQ(Doc().width, Device(1903));
  EXPECT_EQ(Doc().left, Device(42));
  EXPECT_EQ(Doc().right, Device(1903) - Device(42 + 7));
  EXPECT_EQ(Doc().bottom, Device(2775) - Device(42 + 7));
  EXPECT_EQ(Id(Out()), 262);
  EXPECT_EQ(Out().derived, 0u);
  EXPECT_EQ(Out().right, Doc().right);

  // Not asked for as a user size: the output falls back to the default paper.
  Set(kPaper, 9);
  Resolve();
  EXPECT_EQ(Id(Out()), 9);
  EXPECT_EQ(Out().derived, 1u);
  EXPECT_EQ(Out().width, Device(2100));
}

// DM_PAPERSIZE A3, which the database has no record of: the spooler's form
// 8 gives the size, with no form name.
TEST_F(Papers, APaperCodeWithoutARecordTakesTheSpoolersForm) {
  Enable(u"TAVORECDX.DDD");
  Set(kFields, kDmPaperSize);
  Set(kPaper, 8);
  Resolve();
  EXPECT_EQ(Doc().record, nullptr);
  EXPECT_EQ(Doc().width, Device(2970));
  EXPECT_EQ(Doc().height, Device(4200));
  EXPECT_EQ(Doc().formName[0], 0);
  EXPECT_EQ(Doc().right, Device(2970) - Device(42 + 2)) << "2970 mod 8";
}

}  // namespace
