// A printer installed with the sample database plus what the sample lacks:
// measurement settings (460, a margin of 0-50 mm, 25.4 mm by default; 461,
// -5 to 5 mm, 0 by default) and
// two trays of the tooltip table (values 1 and 3) with their places in the
// printer picture and their paper and feed settings.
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
inline const std::vector<std::string> kModel = {
    "item 460 \"Left Margin\" kind=4",
    "  option \"0\" short:0",
    "  option \"500\" short:500",
    "  option \"254\" short:254 default",
    "end",
    "item 461 \"Top Margin\" kind=4",
    "  option \"-50\" short:-50",
    "  option \"50\" short:50",
    "  option \"0\" short:0 default",
    "end",
    // A choice of scales that also takes a typed one.
    "item 385 \"Scale\" kind=1",
    "  option \"100\" word:100 default",
    "  option \"150\" word:150",
    "end",
    // Entries with notes after a carriage return (the last one counts).
    "item 6149 \"Tray C Paper\" kind=1",
    "  option \"A4\\x0Dwide margins\" short:9 default",
    "  option \"Letter\\x0Dnarrow\\x0Dfor letters\" short:1",
    "end",
    // Tray 1 takes A4 with either feed and Letter fed short edge first; tray 2 (value 3) A5.
    "tray 270 \"Tray A\" dims=900x1480/2159x3556 value=1 papers=[9 1] states=[0 1]",
    "tray 271 \"Tray B\" dims=900x1480/2159x3556 value=3 papers=[11] states=[3]",
    "dims 901 10x20 60x40",
    "dims 902 10x50 60x70",
    "item 4609 \"Tray A Place\" kind=1",
    "  option \"Installed\" short:1 default target=17:901",
    "end",
    "item 4610 \"Tray B Place\" kind=1",
    "  option \"Installed\" short:1 default target=17:902",
    "  option \"Not Installed\" short:0",
    "end",
    "item 6145 \"Tray A Paper\" kind=1",
    "  option \"A4 \" short:9 default",
    "  option \"Letter\" short:1",
    "end",
    "item 6160 \"Tray A Feed\" kind=1",
    "  option \"Short Edge\" short:1 default",
    "  option \"Long Edge\" short:2",
    "end",
    "item 6148 \"Tray B Paper\" kind=1",
    "  option \"A5\" short:11 default",
    "end",
    "item 6163 \"Tray B Feed\" kind=1",
    "  option \"Long Edge\" short:2 default",
    "end",
};

class Printer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(item_test::BindSettingsLibrary());
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ddd_test::OwnSystemRoot("ct-" + name);
    std::u16string path = setmodel_test::BuildModel(ddd_test::ScratchDir("ct-" + name), "TAVO.DDD", kModel);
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
