#include "driver/common/devmode_Convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "driver/common/item_Defaults.h"
#include "driver/common/tests/setmodel_fixture.h"
#include "platform/winerror.h"

namespace {

class Convert : public setmodel_test::Store {
 protected:
  void SetUp() override {
    Open("convert");
    db_ = ddd_Open(printer_);
    ASSERT_NE(nullptr, db_);
    ASSERT_TRUE(item_SetAllDefaults(db_, current_.get(), nullptr, kName));
  }
  void TearDown() override {
    if (db_) ddd_Close(db_);
    Store::TearDown();
  }
  INT Run(DrvDevmode* src, INT size = DRV_DEVMODE_SHORT_SIZE, DWORD mode = CDM_CONVERT) {
    std::memset(out_.get(), 0xCC, sizeof(DrvDevmode));
    size_ = size;
    return devmode_Convert(kName, &src->pub, &out_->pub, &size_, mode);
  }
  DddDatabase* db_ = nullptr;
  std::unique_ptr<DrvDevmode> current_ = std::make_unique<DrvDevmode>();
  std::unique_ptr<DrvDevmode> out_ = std::make_unique<DrvDevmode>();
  INT size_ = 0;
};

TEST_F(Convert, AnswersOfDrvConvertDevMode) {
  SetLastError(0);
  EXPECT_EQ(-1, Run(current_.get(), 1000));
  EXPECT_EQ(1568, size_);
  EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  EXPECT_EQ(-2, devmode_Convert(kName, &current_->pub, &out_->pub, nullptr, CDM_CONVERT));
  EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
  EXPECT_EQ(-2, devmode_Convert(u"No Such Printer", &current_->pub, &out_->pub, &size_, CDM_CONVERT));
  EXPECT_EQ(-2, Run(current_.get(), 2000, 2));

  current_->pub.dmCopies = 7;  // a copy keeps every setting
  EXPECT_EQ(2, Run(current_.get()));
  EXPECT_EQ(1568, size_);
  EXPECT_EQ(0, std::memcmp(current_.get(), out_.get(), DRV_DEVMODE_SHORT_SIZE));

  std::unique_ptr<DrvDevmode> defaults = std::make_unique<DrvDevmode>();
  ASSERT_TRUE(item_SetAllDefaults(db_, defaults.get(), nullptr, kName));
  struct Case { const char* what; void (*change)(DrvDevmode*); } cases[] = {
      {"another model", [](DrvDevmode* d) { std::memcpy(d->priv.i259, u"Other Model", 24); }},
      {"dmSize 212", [](DrvDevmode* d) { d->pub.dmSize = 212; }},
      {"a newer driver", [](DrvDevmode* d) { d->priv.i258 = DRV_DRIVER_VERSION + 1; }},
      {"same driver, other private format", [](DrvDevmode* d) { d->priv.i257 = 0x5134; }},
      {"a layout before 0x5003", [](DrvDevmode* d) { d->priv.i258 = 0x2000; d->priv.i257 = 0x4007; }},
      {"driver extra below 69", [](DrvDevmode* d) { d->pub.dmDriverExtra = 68; }},
  };
  for (const Case& c : cases) {
    DrvDevmode src = *current_;
    c.change(&src);
    EXPECT_EQ(3, Run(&src)) << c.what;
    EXPECT_EQ(0, std::memcmp(defaults.get(), out_.get(), DRV_DEVMODE_SHORT_SIZE)) << c.what;
  }
  EXPECT_EQ(3, Run(current_.get(), 1568, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(kName[0], out_->pub.dmDeviceName[0]);
}

TEST_F(Convert, OlderDriverIsConvertedItemWise) {
  DrvDevmode src = *current_;
  src.priv.i258 = 0x2143;
  src.priv.i257 = 0x5004;
  src.pub.dmCopies = 9;
  struct Bit { DDMID id; INT on; } bits[] = {{1306, 1}, {1308, 1}, {1309, 0}, {1311, 1}};
  for (const Bit& b : bits) ASSERT_TRUE(item_SetValue(b.id, &src, nullptr, 4, DM_TYPE_INT, &b.on));
  EXPECT_EQ(1, Run(&src));
  EXPECT_EQ(9, out_->pub.dmCopies);
  EXPECT_EQ(DRV_DRIVER_VERSION, out_->priv.i258);
  EXPECT_EQ(DRV_PRIVATE_VERSION, out_->priv.i257);
  EXPECT_EQ(3, out_->priv.i454);  // 1308 and 1311 set
  EXPECT_EQ(1, out_->priv.i455);  // 1306 set, 1309 clear
}

TEST_F(Convert, PrinterDataBlocks) {
  std::unique_ptr<DrvPrinterData> pd = std::make_unique<DrvPrinterData>(), out = std::make_unique<DrvPrinterData>();
  ASSERT_TRUE(item_SetAllDefaults(db_, nullptr, pd.get(), u"DummyName"));
  EXPECT_EQ(1, prndata_Upgrade(pd.get(), out.get(), db_));
  EXPECT_EQ(0, std::memcmp(pd.get(), out.get(), sizeof *pd));
  DrvPrinterData older = *pd;
  older.i8203 = 0x2100;
  older.i8204 = 0x5001;
  older.i5127 = 77;
  EXPECT_EQ(0, prndata_Upgrade(&older, out.get(), db_));
  EXPECT_EQ(77, out->i5127);
  EXPECT_EQ(pd->i8203, out->i8203);
  older.i5137 = WORD(pd->i5137 + 1);  // another device family
  EXPECT_EQ(2, prndata_Upgrade(&older, out.get(), db_));
  EXPECT_EQ(0, std::memcmp(pd.get(), out.get(), sizeof *pd));
}

}  // namespace
