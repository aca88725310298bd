// The application's DEVMODE at DrvEnablePDEV: one of this driver's is
// taken whole; any other completes the defaults with the fields it flags
// and holds valid values for, so its documents print.
#include <gtest/gtest.h>

#include "driver/graphics/tests/gd_job_fixture.h"

namespace {

struct AppDevmode : gd_test::JobTest {};

// A public part alone, its dmDuplex 0 not flagged: the PDEV keeps the
// defaults and the document prints.
TEST_F(AppDevmode, APublicPartAlonePrintsOnTheDefaults) {
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  dm.dmSpecVersion = 0x401;
  Enable(u"TAVOREC.DDD", &dm);
  EXPECT_EQ(pdev_GetSettingLong(P(), 16), 1);
  EXPECT_EQ(pdev_GetSettingLong(P(), 8), 9);
  EXPECT_EQ(P()->settings.pub.dmSize, 220);
  EXPECT_EQ(P()->settings.pub.dmDriverExtra, 1348);
  StartDoc();
  Page();
  EXPECT_TRUE(EndDoc());
  EXPECT_EQ(CountOf("ZB_StartPage"), 1);
}

// Flagged and valid fields replace the defaults; an unflagged field, or a
// flagged one with a value the model does not offer, does not.
TEST_F(AppDevmode, OnlyFlaggedValidFieldsReplaceTheDefaults) {
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  dm.dmSpecVersion = 0x401;
  dm.dmFields = 0x1 | 0x2 | 0x1000;  // orientation, paper size, duplex
  dm.dmOrientation = 2;
  dm.dmPaperSize = 11;
  dm.dmDuplex = 7;   // no such option
  dm.dmCopies = 4;   // not flagged
  Enable(u"TAVOREC.DDD", &dm);
  EXPECT_EQ(pdev_GetSettingLong(P(), 7), 2);
  EXPECT_EQ(pdev_GetSettingLong(P(), 8), 11);
  EXPECT_EQ(pdev_GetSettingLong(P(), 16), 1);
  EXPECT_EQ(pdev_GetSettingLong(P(), 12), 1);
  StartDoc();
  Page();
  EXPECT_TRUE(EndDoc());
  const auto calls = Calls();
  int pages = 0;
  for (const std::string& s : calls)
    if (s.rfind("ZB_StartPage page=3496x4961", 0) == 0) ++pages;  // A5 at 600 dpi
  EXPECT_EQ(pages, 1);
}

}  // namespace
