// A printer installed with the sample database plus a measurement setting
// the sample lacks (460, a margin of 0-50 mm, 25.4 mm by default), for the
// controls' tests that show settings in their windows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/common/ddd_Access.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/prndata_Chunked.h"
#include "driver/common/tests/ddd_fixture.h"
#include "driver/common/tests/item_fixture.h"
#include "driver/common/tests/setmodel_fixture.h"
#include "driver/common/ureg_UserStore.h"
#include "platform/winspool.h"
#include "platform/winspool_data.h"

namespace ct_test {

inline constexpr char16_t kPrinter[] = u"Tavo Controls";

// Range items list their lowest and highest values first, then the default.
inline const std::vector<std::string> kMargin = {
    "item 460 \"Left Margin\" kind=4",
    "  option \"0\" short:0",
    "  option \"500\" short:500",
    "  option \"254\" short:254 default",
    "end",
};

class Printer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(item_test::BindSettingsLibrary());
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ddd_test::OwnSystemRoot("ct-" + name);
    std::u16string path = setmodel_test::BuildModel(ddd_test::ScratchDir("ct-" + name), "TAVO.DDD", kMargin);
    ASSERT_FALSE(path.empty());
    printer_ = ddd_test::AddPrinter(kPrinter, kPrinter, path.c_str());
    ASSERT_NE(nullptr, printer_);
    db_ = ddd_Open(printer_);
    ASSERT_NE(nullptr, db_);
    ASSERT_TRUE(item_SetAllDefaults(db_, r_.dm.get(), r_.pd.get(), kPrinter));
    PRINTER_INFO_8W info{reinterpret_cast<LPDEVMODEW>(r_.dm.get())};
    ASSERT_TRUE(SetPrinterW(printer_, 8, reinterpret_cast<LPBYTE>(&info), 0));
    ASSERT_TRUE(pd_WriteChunked(printer_, r_.pd.get(), DRV_PRINTERDATA_SIZE, u"PrinterData", u"PrinterDataSize"));
    BYTE id[UREG_ID_SIZE];
    ASSERT_TRUE(ureg_EnsurePrinterId(printer_, id));
  }
  void TearDown() override {
    if (db_) ddd_Close(db_);
    if (printer_) ClosePrinter(printer_);
    tavo_sim_RemoveAllPrinters();
    tavo_sim_RemoveAllPrinterDrivers();
  }
  HANDLE printer_ = nullptr;
  DddDatabase* db_ = nullptr;
  item_test::Records r_;
};

}  // namespace ct_test
