// The page-to-sheet matrices of logical pages: one page on its sheet, the
// cells of an N-up grid, binding margins and the image shift.
#include <cmath>

#include <gtest/gtest.h>

#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/tests/gd_job_fixture.h"

namespace {

// A4 with 4.2 mm margins all round, as page and as device paper.
DrvPageSetup a4() {
  DrvPageSetup s{};
  DrvPaperGeometry g{};
  g.paperCode = 9;
  // Lengths are in tenths of a millimetre: 2100 less two margins of 42 leaves 2016 printable, and
  // 2970 leaves 2886.
  g.width = 2100, g.height = 2970, g.printableWidth = 2016, g.printableHeight = 2886;
  g.offsetX = g.offsetY = 42;
  g.marginLeft = g.marginRight = g.marginTop = g.marginBottom = 42;
  s.page = s.device = g;
  s.dpiX = s.dpiY = 600;
  s.perSheet = 1;
  s.columns = s.rows = 1;
  s.zoomPercent = 100;
  return s;
}

// An inch is 254 tenths of a millimetre, so at 600 dpi the offset of 42 comes to about 99.2 device
// pixels and the printable height of 2886 to about 6817.3.
constexpr float kOffset = 42 * 600 / 254.0f;
constexpr float kPrintH = 2886 * 600 / 254.0f;

TEST(Placement, OnePageSitsAtThePrintableCorner) {
  FLOAT m[6];
  const DrvPageSetup s = a4();
  ASSERT_EQ(imp_PageMatrixPlain(m, &s, 0, 0), 0);
  EXPECT_FLOAT_EQ(m[0], 1);
  EXPECT_FLOAT_EQ(m[1], 0);
  EXPECT_FLOAT_EQ(m[2], 0);
  EXPECT_FLOAT_EQ(m[3], 1);
  EXPECT_NEAR(m[4], kOffset, 0.01);
  EXPECT_NEAR(m[5], kOffset, 0.01);
  // Both calls are refused with -1: a page index of 32 and a last argument of 2 are past what the
  // function takes.
  EXPECT_EQ(imp_PageMatrixPlain(m, &s, 32, 0), -1);
  EXPECT_EQ(imp_PageMatrixPlain(m, &s, 0, 2), -1);
}

TEST(Placement, FourUpOrderFourFillsAColumnBottomUp) {
  DrvPageSetup s = a4();
  s.perSheet = 4;
  s.columns = s.rows = 2;
  s.order = 4;  // portrait sheet: traversal 5
  FLOAT c1[6], c2[6], c3[6];
  ASSERT_EQ(imp_PageMatrixPlain(c1, &s, 0, 0), 0);
  ASSERT_EQ(imp_PageMatrixPlain(c2, &s, 1, 0), 0);
  ASSERT_EQ(imp_PageMatrixPlain(c3, &s, 2, 0), 0);
  EXPECT_NEAR(c1[0], 0.5, 0.01) << "a quarter of the sheet each";
  EXPECT_FLOAT_EQ(c1[4], c2[4]) << "cells 1 and 2 share column 0";
  // Half of kPrintH is about 3408.7 pixels. The absolute difference keeps the check independent of
  // which of the two cells has the larger y.
  EXPECT_NEAR(std::fabs(c1[5] - c2[5]), kPrintH / 2, 1.0) << "one row apart";
  EXPECT_GT(c3[4], c1[4] + 100) << "cell 3 opens column 1";
}

TEST(Placement, BindingMarginsKeepTheirLeastDistance) {
  DrvPageSetup s = a4();
  FLOAT plain[6], narrow[6], wide[6];
  ASSERT_EQ(imp_PageMatrixPlain(plain, &s, 0, 0), 0);
  s.bindEdge = 1;    // left
  s.bindFront = 20;  // inside the printable offset already
  ASSERT_EQ(imp_PageMatrixPlain(narrow, &s, 0, 0), 0);
  // The margin asks for 20 from the paper edge, less than the 42 the printable offset already
  // gives, so no element of the matrix may change.
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(narrow[i], plain[i]) << i;
  s.bindFront = 100;
  ASSERT_EQ(imp_PageMatrixPlain(wide, &s, 0, 0), 0);
  // Only what the printable offset lacks is added: 100 - 42 = 58 tenths of a millimetre, about 137
  // pixels, not the full 100.
  EXPECT_NEAR(wide[4] - plain[4], (100 - 42) * 600 / 254.0f, 0.5) << "the page moves off the binding edge";
}

TEST(Placement, ShiftMovesTheImage) {
  DrvPageSetup s = a4();
  FLOAT plain[6], shifted[6];
  ASSERT_EQ(imp_PageMatrixPlain(plain, &s, 0, 0), 0);
  s.shift = 1;
  s.shiftX = 50;
  ASSERT_EQ(imp_PageMatrixPlain(shifted, &s, 0, 0), 0);
  // A shiftX of 50 is 5 mm, about 118.1 pixels, and goes into the x translation in full.
  EXPECT_NEAR(shifted[4] - plain[4], 50 * 600 / 254.0f, 0.5);
}

// A booklet is folded from sheets printed on both sides: a booklet asked
// for without duplex is printed short edge, and its header says so.
struct BookletJob : gd_test::JobTest {
  void SetUp() override { Enable(u"TAVOREC.DDD"); }
  // Four pages fill both sides of one folded booklet sheet. The document and the spooler job are
  // both ended before the header is read, so the checks look at a finished job.
  std::string Print(LONG layout, LONG duplex) {
    Set(321, layout);
    Set(16, duplex);
    StartDoc();
    for (int p = 0; p < 4; ++p) Page();
    EXPECT_TRUE(EndDoc());
    EndSpoolerJob();
    return Header(0);
  }
};

TEST_F(BookletJob, ABookletAloneIsPrintedOnBothSides) {
  const std::string header = Print(2, 1);
  EXPECT_NE(header.find("@PJL SET DUPLEX=ON\n"), std::string::npos) << header;
  EXPECT_EQ(header.find("DUPLEX=OFF"), std::string::npos) << header;
  EXPECT_EQ(P()->settingsAtPageStart.pub.dmDuplex, 3) << "the job's settings: short edge";
  EXPECT_EQ(P()->settingsAtPageStart.pub.dmFields & DM_DUPLEX, static_cast<DWORD>(DM_DUPLEX));
}

TEST_F(BookletJob, TwoSidedBookletsAndOtherLayoutsKeepTheirDuplex) {
  struct Case {
    LONG layout, duplex;
    const char* line;
  } cases[] = {{2, 2, "@PJL SET DUPLEX=ON\n"}, {0, 1, "@PJL SET DUPLEX=OFF\n"}, {1, 1, "@PJL SET DUPLEX=OFF\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    // The poster layout takes its grid from setting 296; 514 is 0x0202, two by two.
    if (c.layout == 1) Set(296, 514);
    const std::string header = Print(c.layout, c.duplex);
    EXPECT_NE(header.find(c.line), std::string::npos) << header;
    EXPECT_EQ(P()->settingsAtPageStart.pub.dmDuplex, c.duplex);
    tavo_proc<ZBREC_ClearFn>(rec, "ZBREC_Clear")();
  }
}

}  // namespace
