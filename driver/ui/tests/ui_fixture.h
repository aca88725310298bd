// A printer installed with a copy of the sample database, for the tests of
// the user-interface library's units and exports.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "driver/common/ddd_Access.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/prndata_Chunked.h"
#include "driver/common/ureg_UserStore.h"
#include "driver/common/tests/ddd_fixture.h"
#include "driver/common/tests/item_fixture.h"
#include "platform/winspool.h"
#include "platform/winspool_data.h"

namespace ui_test {

inline constexpr char16_t kPrinter[] = u"Tavo UI";

class Printer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(item_test::BindSettingsLibrary());
    ddd_test::OwnSystemRoot(std::string("ui-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::u16string path = item_test::SampleCopy("ui");
    printer_ = ddd_test::AddPrinter(kPrinter, kPrinter, path.c_str());
    ASSERT_NE(nullptr, printer_);
    db_ = ddd_Open(printer_);
    ASSERT_NE(nullptr, db_);
    ASSERT_TRUE(item_SetAllDefaults(db_, r_.dm.get(), r_.pd.get(), kPrinter));
    // The printer's stored defaults and its identifier, as an installed one has them.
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
  // A printer-data value, empty when absent.
  std::vector<BYTE> Data(const char16_t* name) {
    DWORD type = 0, needed = 0;
    GetPrinterDataW(printer_, name, &type, nullptr, 0, &needed);
    std::vector<BYTE> b(needed);
    if (needed && GetPrinterDataW(printer_, name, &type, b.data(), needed, &needed) != 0)
      b.clear();
    return b;
  }
  HANDLE printer_ = nullptr;
  DddDatabase* db_ = nullptr;
  item_test::Records r_;
};

}  // namespace ui_test
