/*
 * Runs devmode_Convert and prndata_Upgrade over current, older, damaged and truncated records, and
 * compares the output with expected fields or with defaults built by item_SetAllDefaults. For a
 * DEVMODE the answer 2 means copied, 1 converted, 3 replaced by the defaults, and -1 or -2
 * refused; for printer data 1 means copied, 0 converted and 2 replaced by the defaults. The
 * fixtures open a printer's database first, because the defaults depend on its model. Records of
 * old layouts are assembled as raw bytes by OldRecord and the two fill functions, and the kGolden
 * table says which values must arrive from which versions.
 */
#include "driver/common/devmode_Convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "driver/common/dset_DeviceSettings.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/tests/setmodel_fixture.h"
#include "platform/winerror.h"
#include "platform/winmem.h"

namespace {

// current_ holds the model's defaults after SetUp. Tests use it as a valid source and, as long as
// they leave it unchanged, also as the expected result when a record is rejected.
class Convert : public setmodel_test::Store {
 protected:
  void SetUp() override {
    Open("convert");
    db_ = ddd_Open(printer_);
    ASSERT_NE(nullptr, db_);
    ASSERT_TRUE(item_SetAllDefaults(db_, current_.get(), nullptr, kName));
  }
  // The database is closed before the base class takes down the printer it was opened from. db_ is
  // still null when SetUp stopped early, since TearDown runs in that case too.
  void TearDown() override {
    if (db_) ddd_Close(db_);
    Store::TearDown();
  }
  // The output is filled with 0xCC first, so bytes the conversion leaves unwritten cannot pass for
  // a result of an earlier call. size_ goes in as the buffer size and comes back as the size
  // needed or written, so tests read it after the call.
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
  // Cleared first, so the error codes checked below must come from the calls themselves.
  SetLastError(0);
  // 1000 bytes are too few for the 1568 of a short record: the answer is -1 and size_ reports the
  // size needed, so that a caller can allocate and try again.
  EXPECT_EQ(-1, Run(current_.get(), 1000));
  EXPECT_EQ(1568, size_);
  EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  EXPECT_EQ(-2, devmode_Convert(kName, &current_->pub, &out_->pub, nullptr, CDM_CONVERT));
  EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
  EXPECT_EQ(-2, devmode_Convert(u"No Such Printer", &current_->pub, &out_->pub, &size_, CDM_CONVERT));
  // The 2000 bytes are more than enough, so the refusal comes from the mode 2 and not from the
  // size.
  EXPECT_EQ(-2, Run(current_.get(), 2000, 2));

  current_->pub.dmCopies = 7;  // a copy keeps every setting
  EXPECT_EQ(2, Run(current_.get()));
  EXPECT_EQ(1568, size_);
  EXPECT_EQ(0, std::memcmp(current_.get(), out_.get(), DRV_DEVMODE_SHORT_SIZE));

  // Built afresh because current_ now carries 7 copies and no longer equals the defaults.
  std::unique_ptr<DrvDevmode> defaults = std::make_unique<DrvDevmode>();
  ASSERT_TRUE(item_SetAllDefaults(db_, defaults.get(), nullptr, kName));
  // Each row changes one thing in an otherwise valid record, so that this change alone explains
  // the rejection. The model name takes 24 bytes: 11 characters and the terminator, two bytes
  // each.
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
  // This mode gives the defaults even for a source that would be copied under CDM_CONVERT.
  EXPECT_EQ(3, Run(current_.get(), 1568, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(kName[0], out_->pub.dmDeviceName[0]);
}

// Records whose own sizes reach past the caller's buffer (sized exactly, so
// a read past it is caught): the copy, the item-wise and the stepwise
// conversion each give the defaults instead.
TEST_F(Convert, ARecordCutByItsBufferGivesTheDefaults) {
  std::unique_ptr<DrvDevmode> defaults = std::make_unique<DrvDevmode>();
  ASSERT_TRUE(item_SetAllDefaults(db_, defaults.get(), nullptr, kName));
  // The version pair picks the path: the current pair is copied, 0x5004 from driver 0x2143 goes
  // item by item, and 0x4007 goes through the old layouts. The last row declares 4944 - 220 = 4724
  // bytes of driver extra, the length of that older layout.
  struct Case {
    const char* what;
    WORD privateVersion, driverVersion, driverExtra;
  } cases[] = {{"current", DRV_PRIVATE_VERSION, DRV_DRIVER_VERSION, DRV_DRIVER_EXTRA},
               {"item-wise", 0x5004, 0x2143, DRV_DRIVER_EXTRA},
               {"stepwise", 0x4007, 0x2000, 4944 - 220}};
  for (const Case& c : cases) {
    // The header is edited in a full-size copy and the first n bytes are then cut out. The record
    // thus keeps declaring its whole length while its buffer ends early.
    std::vector<BYTE> whole(DRV_DEVMODE_FULL_SIZE);
    std::memcpy(whole.data(), current_.get(), whole.size());
    auto* full = reinterpret_cast<DrvDevmode*>(whole.data());
    full->priv.i257 = c.privateVersion;
    full->priv.i258 = c.driverVersion;
    full->pub.dmDriverExtra = c.driverExtra;
    // 100 ends inside the public part of 220 bytes, 287 inside the model name at 224 to 287, 1000
    // in the private part, and 1567 and 4943 one byte before the end of a short and of an old full
    // record.
    for (DWORD n : {100u, 287u, 1000u, 1567u, 4943u}) {
      // A buffer as long as the declared record cuts nothing. With 1568 declared bytes 4943 is
      // skipped, and just the stepwise row, with 220 + 4724 = 4944, uses it.
      if (n >= 220u + c.driverExtra) continue;
      std::vector<BYTE> cut(whole.begin(), whole.begin() + n);
      std::memset(out_.get(), 0xCC, sizeof(DrvDevmode));
      size_ = DRV_DEVMODE_SHORT_SIZE;
      EXPECT_EQ(3, devmode_Convert(kName, reinterpret_cast<const DEVMODEW*>(cut.data()), &out_->pub, &size_,
                                   CDM_CONVERT, n))
          << c.what << " " << n;
      EXPECT_EQ(0, std::memcmp(defaults.get(), out_.get(), DRV_DEVMODE_SHORT_SIZE)) << c.what << " " << n;
    }
  }
  // The other side of the limit: a buffer of exactly the short size is enough and gives a plain
  // copy.
  std::vector<BYTE> exact(DRV_DEVMODE_SHORT_SIZE);
  std::memcpy(exact.data(), current_.get(), exact.size());
  size_ = DRV_DEVMODE_SHORT_SIZE;
  EXPECT_EQ(2, devmode_Convert(kName, reinterpret_cast<const DEVMODEW*>(exact.data()), &out_->pub, &size_,
                               CDM_CONVERT, DRV_DEVMODE_SHORT_SIZE));
  EXPECT_EQ(0, std::memcmp(current_.get(), out_.get(), DRV_DEVMODE_SHORT_SIZE));
}

// The driver and private versions are both older, but the private format is recent enough to be
// read item by item. Settings such as the 9 copies survive, while the version fields must come out
// as the current ones.
TEST_F(Convert, OlderDriverIsConvertedItemWise) {
  DrvDevmode src = *current_;
  src.priv.i258 = 0x2143;
  src.priv.i257 = 0x5004;
  src.pub.dmCopies = 9;
  // Four separate switches of the older format end up in two fields of the current one: 1308 and
  // 1311 in i454, 1306 and 1309 in i455. One switch is left clear so that the two fields get
  // different values, 3 and 1.
  struct Bit { DDMID id; INT on; } bits[] = {{1306, 1}, {1308, 1}, {1309, 0}, {1311, 1}};
  for (const Bit& b : bits) ASSERT_TRUE(item_SetValue(b.id, &src, nullptr, 4, DM_TYPE_INT, &b.on));
  EXPECT_EQ(1, Run(&src));
  EXPECT_EQ(9, out_->pub.dmCopies);
  EXPECT_EQ(DRV_DRIVER_VERSION, out_->priv.i258);
  EXPECT_EQ(DRV_PRIVATE_VERSION, out_->priv.i257);
  EXPECT_EQ(3, out_->priv.i454);  // 1308 and 1311 set
  EXPECT_EQ(1, out_->priv.i455);  // 1306 set, 1309 clear
}

// An older driver's record needs 69 bytes of driver extra to show its
// identity (versions and the 64-byte model name); one byte less is not read.
TEST_F(Convert, OlderDriverNeedsADriverExtraOf69) {
  std::unique_ptr<DrvDevmode> defaults = std::make_unique<DrvDevmode>();
  ASSERT_TRUE(item_SetAllDefaults(db_, defaults.get(), nullptr, kName));
  // Both records are the same but for dmDriverExtra, so that one byte turns the answer from 3 to
  // 1.
  for (WORD extra : {WORD(68), WORD(69)}) {
    DrvDevmode src = *current_;
    src.priv.i258 = 0x2143;
    src.priv.i257 = 0x5004;
    src.pub.dmCopies = 9;
    src.pub.dmDriverExtra = extra;
    if (extra == 68) {
      EXPECT_EQ(3, Run(&src));
      EXPECT_EQ(0, std::memcmp(defaults.get(), out_.get(), DRV_DEVMODE_SHORT_SIZE));
    } else {
      EXPECT_EQ(1, Run(&src));
      EXPECT_EQ(9, out_->pub.dmCopies);
      EXPECT_EQ(DRV_PRIVATE_VERSION, out_->priv.i257);
    }
  }
}

// pd serves twice: as the current block that must be copied unchanged, and as the defaults
// expected when an older block is rejected.
TEST_F(Convert, PrinterDataBlocks) {
  std::unique_ptr<DrvPrinterData> pd = std::make_unique<DrvPrinterData>(), out = std::make_unique<DrvPrinterData>();
  ASSERT_TRUE(item_SetAllDefaults(db_, nullptr, pd.get(), u"DummyName"));
  EXPECT_EQ(1, prndata_Upgrade(pd.get(), out.get(), db_));
  EXPECT_EQ(0, std::memcmp(pd.get(), out.get(), sizeof *pd));
  DrvPrinterData older = *pd;
  // Lower version fields alone make the block older. It is then converted: 77 survives, but i8203
  // comes out with the current value.
  older.i8203 = 0x2100;
  older.i8204 = 0x5001;
  older.i5127 = 77;
  EXPECT_EQ(0, prndata_Upgrade(&older, out.get(), db_));
  EXPECT_EQ(77, out->i5127);
  EXPECT_EQ(pd->i8203, out->i8203);
  older.i5137 = WORD(pd->i5137 + 1);  // another device family
  EXPECT_EQ(2, prndata_Upgrade(&older, out.get(), db_));
  EXPECT_EQ(0, std::memcmp(pd.get(), out.get(), sizeof *pd));
  // The family is put back first, so that the short size is the one reason left for the rejection.
  older.i5137 = pd->i5137;
  older.i8202 = 1000;  // too short to show its family
  EXPECT_EQ(2, prndata_Upgrade(&older, out.get(), db_));
  EXPECT_EQ(0, std::memcmp(pd.get(), out.get(), sizeof *pd));
}

// An old DEVMODE built byte by byte at the old layout's offsets.
struct OldRecord {
  std::vector<BYTE> b;
  // Writes the header that both old families share. The driver extra follows from the size, 4944 -
  // 220 = 4724 or 2627 - 220 = 2407, and the version is stored in the public and in the private
  // part. The model name must be the current one, since a record of another model is answered with
  // the defaults.
  OldRecord(WORD version, size_t size, const WCHAR* model) : b(size, 0) {
    Text(0, u"Tavo Store");
    W(64, DRV_SPEC_VERSION);
    W(66, version);
    W(68, DRV_DEVMODE_PUBLIC_SIZE);
    W(70, WORD(size - DRV_DEVMODE_PUBLIC_SIZE));
    W(220, version);
    W(222, 0x2000);  // an older driver
    std::memcpy(&b[224], model, 64);
  }
  // Copied with memcpy because the old layouts also have fields at odd offsets, such as 1203.
  void W(size_t at, WORD v) { std::memcpy(&b[at], &v, 2); }
  void D(size_t at, DWORD v) { std::memcpy(&b[at], &v, 4); }
  void Text(size_t at, std::u16string_view t) { std::memcpy(&b[at], t.data(), 2 * t.size()); }
  // Gives access to the bytes as a DEVMODE without copying; the pointer is valid as long as b is
  // neither resized nor destroyed. A record of 2627 bytes must not be read beyond its own length
  // through it.
  DrvDevmode* dm() { return reinterpret_cast<DrvDevmode*>(b.data()); }
};

// Values written where the family's lists put them, all of them whatever the
// version, so fields a version lacks must be ignored.
void FillFamily1(OldRecord& r) {
  r.W(86, 5);          // dmCopies
  // The same 263 has different outcomes: versions up to 0x3FFF and 0x4003 keep the current
  // default, 0x4000 to 0x4002 give 15, and 0x4004 to 0x4007 give 263.
  r.W(88, 263);        // dmDefaultSource
  r.W(100, 0);         // dmCollate
  r.W(292, 9);         // 262
  r.D(296, 1);         // 1281
  r.W(304, 1);         // 1282, the old collate switch
  // Version 0x0100 takes 295 from here and must deliver 4. From 0x2000 on it comes from offset
  // 1012, which holds 2, so the result shows which place was read.
  r.W(308, 4);         // 264: binding edge 4 for 0x0100
  r.W(310, 258);       // 265
  r.W(312, 12);        // 266: 444 becomes 1
  // Differs on purpose from offset 1446, which holds 0: up to 0x3002 the 1 must arrive, from
  // 0x4000 on the 0.
  r.W(316, 1);         // 331 for 0x3002 and older
  r.W(324, 123);       // 268
  r.W(342, 3);         // 270
  // The code 8 stands for 200 up to 0x3002. Later versions hold the number itself at offset 1852,
  // here 300.
  r.W(344, 8);         // 271: 348 becomes 200
  r.W(346, 5);         // 390
  r.D(952, 1);         // 1308: 454 becomes 1
  r.D(992, 1);         // 1324
  r.W(1012, 2);        // 295
  r.W(1014, 0x0304);   // 296
  r.Text(1092, u"St"); // 299
  r.D(1332, 1);        // 1289
  r.W(1342, 0);        // 321
  r.D(1348, 1);        // 1290: 446 becomes 2
  r.W(1352, 30);       // 323
  r.W(1364, 47);       // 324
  r.W(1446, 0);        // 331
  r.Text(1484, u"Ext");// 1829 (extension)
  r.W(1852, 300);      // 348
  r.W(1870, 7);        // 350
  r.W(1992, 1);        // 404
  r.Text(4924, u"AB"); // 435
}
void FillFamily2(OldRecord& r) {
  r.W(86, 5);
  // Switches are packed by item number from 1281 up: 1290 - 1281 = bit 9 and 1308 - 1281 = bit 27.
  r.D(288, 1u << 9 | 1u << 27);  // 260: 1290 and 1308
  r.W(296, 9);                   // 262
  r.W(304, 3);                   // 266: 444 becomes 4
  // The order of this write and the next matters. 25 is stored as the bytes 25 and 0, then the
  // next write puts 2 over the 0. A WORD read at 1203 is then 25 + 2 * 256 = 537, yet version
  // 0x5002 must still deliver 25.
  r.W(1203, 25);                 // 323, read as a WORD with 324's low byte
  r.W(1204, 2);                  // 324
  r.Text(966, u"St");            // 299
  r.W(1628, 7);                  // 350
  r.Text(2588, u"CD");           // 435
  r.b[2608] = 1;                 // 437
  // Used by 0x5002, which delivers 6 here. For 0x5000 and 0x5001 the expected 4 comes from item
  // 266 at offset 304, so the two places hold different values.
  r.b[2620] = 6;                 // 444
  r.b[2622] = 5;                 // 446
}

constexpr DWORD kDefault = 0xFFFFFFFF;  // the current default of the item
#define M(x) [](const DrvDevmode& d) { return DWORD(d.x); }
// Packs the first two characters into one number so that text fits the value column: "St" becomes
// 0x53 + 0x74 * 65536 = 0x740053.
#define T(x) [](const DrvDevmode& d) { return DWORD(d.x[0] | d.x[1] << 16); }
// Bit n of a switch field is the item with the field's first number plus n: 1289 is bit 8 of i260
// (1281 + 8), 1324 is bit 11 of i261 (1313 + 11).
#define B(x, n) [](const DrvDevmode& d) { return DWORD(d.x >> (n) & 1); }
// One expected value for a range of versions, both ends included. A field has several rows when
// its source or meaning changes between versions; a version outside the ranges of a field is not
// checked for it, as with 437 before 0x5000.
struct Golden {
  const char* what;
  DWORD (*get)(const DrvDevmode&);
  WORD minV, maxV;  // versions the row holds for
  DWORD value;
};
const Golden kGolden[] = {
    {"dmCopies", M(pub.dmCopies), 0x0100, 0x5002, 5},
    {"dmDriverVersion", M(pub.dmDriverVersion), 0x0100, 0x5000, 0x5003},
    {"dmDriverVersion", M(pub.dmDriverVersion), 0x5001, 0x5001, 0x5001},
    {"dmDriverVersion", M(pub.dmDriverVersion), 0x5002, 0x5002, 0x5002},
    {"private version", M(priv.i257), 0x0100, 0x5002, DRV_PRIVATE_VERSION},
    {"262", M(priv.i262), 0x0100, 0x5002, 9},
    {"1281", B(priv.i260, 0), 0x0100, 0x4007, 1},
    {"295", M(priv.i295), 0x0100, 0x1FFF, 4},
    {"295", M(priv.i295), 0x2000, 0x4007, 2},
    {"265", M(priv.i265), 0x0100, 0x3FFF, kDefault},
    {"265", M(priv.i265), 0x4000, 0x4002, 258},
    {"265", M(priv.i265), 0x4003, 0x4003, kDefault},
    {"265", M(priv.i265), 0x4004, 0x4007, 258},
    {"dmDefaultSource", M(pub.dmDefaultSource), 0x0100, 0x3FFF, kDefault},
    {"dmDefaultSource", M(pub.dmDefaultSource), 0x4000, 0x4002, 15},
    {"dmDefaultSource", M(pub.dmDefaultSource), 0x4003, 0x4003, kDefault},
    {"dmDefaultSource", M(pub.dmDefaultSource), 0x4004, 0x4007, 263},
    {"444", M(priv.i444), 0x0100, 0x4007, 1},
    {"444", M(priv.i444), 0x5000, 0x5001, 4},
    {"444", M(priv.i444), 0x5002, 0x5002, 6},
    {"268", M(priv.i268), 0x0100, 0x3002, 120},
    {"268", M(priv.i268), 0x4000, 0x4007, 123},
    {"270", M(priv.i270), 0x0100, 0x3FFF, 3},
    {"270", M(priv.i270), 0x4000, 0x4002, 0},
    {"270", M(priv.i270), 0x4003, 0x4007, 3},
    {"348", M(priv.i348), 0x0100, 0x3002, 200},
    {"348", M(priv.i348), 0x4000, 0x4007, 300},
    {"390", M(priv.i390), 0x0100, 0x3002, 0},
    {"390", M(priv.i390), 0x4000, 0x4007, 5},
    {"296", M(priv.i296), 0x0100, 0x1FFF, kDefault},
    {"296", M(priv.i296), 0x2000, 0x4007, 0x0304},
    {"321", M(priv.i321), 0x0100, 0x1FFF, kDefault},
    {"321", M(priv.i321), 0x2000, 0x2FFF, 1},
    {"321", M(priv.i321), 0x3000, 0x4007, 0},
    {"299", T(priv.i299), 0x0100, 0x1FFF, kDefault},
    {"299", T(priv.i299), 0x2000, 0x5002, 'S' | 't' << 16},
    {"446", M(priv.i446), 0x0100, 0x2FFF, 0},
    {"446", M(priv.i446), 0x3000, 0x5001, 2},
    {"446", M(priv.i446), 0x5002, 0x5002, 5},
    {"323", M(priv.i323), 0x0100, 0x2FFF, kDefault},
    {"323", M(priv.i323), 0x3000, 0x5001, 20},
    {"323", M(priv.i323), 0x5002, 0x5002, 25},
    {"324", M(priv.i324), 0x0100, 0x2FFF, kDefault},
    {"324", M(priv.i324), 0x3000, 0x3002, 50},
    {"324", M(priv.i324), 0x4000, 0x4007, 47},
    {"324", M(priv.i324), 0x5000, 0x5002, 2},
    {"331", M(priv.i331), 0x0100, 0x3002, 1},
    {"331", M(priv.i331), 0x4000, 0x4007, 0},
    {"350", M(priv.i350), 0x0100, 0x4001, kDefault},
    {"350", M(priv.i350), 0x4002, 0x5002, 7},
    {"404", M(priv.i404), 0x0100, 0x4002, kDefault},
    {"404", M(priv.i404), 0x4003, 0x4007, 1},
    {"435", T(priv.i435), 0x0100, 0x4004, kDefault},
    {"435", T(priv.i435), 0x4005, 0x4007, 'A' | 'B' << 16},
    {"435", T(priv.i435), 0x5000, 0x5002, 'C' | 'D' << 16},
    {"437", M(priv.i437), 0x5000, 0x5002, 1},
    {"dmCollate", M(pub.dmCollate), 0x0100, 0x4004, 1},
    {"dmCollate", M(pub.dmCollate), 0x4005, 0x4007, 0},
    {"1324", B(priv.i261, 11), 0x0100, 0x4006, kDefault},
    {"1324", B(priv.i261, 11), 0x4007, 0x4007, 1},
    {"1289", B(priv.i260, 8), 0x0100, 0x1FFF, kDefault},
    {"1289", B(priv.i260, 8), 0x2000, 0x3FFF, 1},
    {"1289", B(priv.i260, 8), 0x4000, 0x4002, 0},
    {"1289", B(priv.i260, 8), 0x4003, 0x4007, 1},
    {"454", M(priv.i454), 0x0100, 0x5002, 1},
};
#undef M
#undef T
#undef B

TEST_F(Convert, OlderLayoutsAreConvertedStepwise) {
  // The values sit at the ends of the ranges in kGolden, so that each change between two versions
  // is seen from both sides.
  const WORD versions[] = {0x0100, 0x2000, 0x3000, 0x3002, 0x4000, 0x4001, 0x4002,
                           0x4003, 0x4004, 0x4005, 0x4007, 0x5000, 0x5001, 0x5002};
  for (WORD v : versions) {
    bool family1 = v < 0x5000;
    // From 0x5000 on the record is the shorter one of 2627 bytes with other offsets, so length and
    // fill function must be chosen together.
    OldRecord r(v, family1 ? 4944 : 2627, current_->priv.i259);
    family1 ? FillFamily1(r) : FillFamily2(r);
    const BYTE tmb[] = {1, 2, 3};
    if (v == 0x4005) {
      std::vector<BYTE> ext(DRV_EXTENSION_SIZE, 0);
      // Stores an empty extension with a TMB block beforehand. The conversion of 0x4005 has to
      // replace the first with the text "Ext" and keep the second, which the load below checks.
      ASSERT_TRUE(dset_Save(printer_, nullptr, DSET_SLOT_PRINTERDATA, nullptr, 0, ext.data(), tmb, 3));
    }
    ASSERT_EQ(1, Run(r.dm())) << std::hex << v;
    for (const Golden& g : kGolden) {
      if (v < g.minV || v > g.maxV) continue;
      // Default rows are resolved here, from current_, because the defaults depend on the model
      // and cannot stand in the table.
      DWORD want = g.value == kDefault ? g.get(*current_) : g.value;
      EXPECT_EQ(want, g.get(*out_)) << g.what << " from version " << std::hex << v;
    }
    if (v == 0x4005) {  // the extension went to the printer data
      DrvDevmodeExtension ext{};
      BYTE* kept = nullptr;
      DWORD keptLength = 0;
      ASSERT_TRUE(dset_Load(printer_, nullptr, DSET_SLOT_PRINTERDATA, nullptr, nullptr,
                            reinterpret_cast<BYTE*>(&ext), &kept, &keptLength));
      EXPECT_EQ(std::u16string_view(u"Ext"), std::u16string_view(ext.i1829));
      ASSERT_EQ(3u, keptLength);  // the TMB block beside it stays
      EXPECT_EQ(0, std::memcmp(tmb, kept, 3));
      GlobalFree(kept);
    }
  }

  struct Bad { const char* what; WORD version; void (*change)(OldRecord&); } bad[] = {
      {"version below 0x0100", 0x00FF, [](OldRecord&) {}},
      {"version between the families", 0x4008, [](OldRecord&) {}},
      {"0x3002 with an unknown resolution", 0x3002, [](OldRecord& r) { r.W(344, 5); }},
      {"record shorter than its version", 0x4005, [](OldRecord& r) { r.W(70, 4943 - 220); }},
      {"unterminated stamp text", 0x2000, [](OldRecord& r) { for (int i = 0; i < 65; ++i) r.W(1092 + 2 * i, 'x'); }},
  };
  for (const Bad& c : bad) {
    OldRecord r(c.version, 4944, current_->priv.i259);
    FillFamily1(r);
    // Applied after the fill, since two rows overwrite values that it writes: the 8 at offset 344
    // and the text at 1092.
    c.change(r);
    EXPECT_EQ(3, Run(r.dm())) << c.what;
    // A failure in the middle of a conversion must leave no field from the old record behind: the
    // result is the full set of defaults, without the 5 copies.
    EXPECT_EQ(0, std::memcmp(current_.get(), out_.get(), DRV_DEVMODE_SHORT_SIZE)) << c.what;
  }
}

TEST_F(Convert, OlderPrinterDataIsConvertedStepwise) {
  std::unique_ptr<DrvPrinterData> defaults = std::make_unique<DrvPrinterData>();
  ASSERT_TRUE(item_SetAllDefaults(db_, nullptr, defaults.get(), u"DummyName"));
  // The last three columns are the expected results. i8205 is taken over from 0x4004 on, i8206
  // from 0x4005 on, and the papers behind offset 1608 from 0x4006 on; before that the defaults or
  // the old papers apply.
  struct Case { WORD format, size; DWORD i8205; INT i8206; WORD paperWidth; } cases[] = {
      {0x0100, 1300, defaults->i8205, defaults->i8206, 2100},
      {0x3000, 1300, defaults->i8205, defaults->i8206, 2100},
      {0x4004, 1300, 0x010203, defaults->i8206, 2100},
      {0x4005, 1300, 0x010203, 5, 2100},
      {0x4006, 2000, 0x010203, 5, 1000},  // ten papers behind the first 1,608 bytes
  };
  for (const Case& c : cases) {
    // The buffer has the full size for each row, and i8202 declares how much of it counts.
    std::vector<BYTE> b(DRV_PRINTERDATA_SIZE, 0);
    auto* old = reinterpret_cast<DrvPrinterData*>(b.data());
    old->i8202 = c.size;
    old->i8204 = c.format;
    old->i8203 = 0x2000;
    old->i5127 = 77;
    old->i8205 = 0x010203;
    old->i8206 = 5;
    old->i5137 = defaults->i5137;
    old->i5633 = 2100;  // old user paper 0: width, length, name
    old->i5638 = 2970;
    std::memcpy(old->i5643, u"Old0", 8);
    WORD w = 1000, l = 1400;
    // Written for each format, although blocks of 1300 bytes end before it. Those must ignore it
    // and deliver the old paper of width 2100; 0x4006 must deliver 1000 and "New0".
    std::memcpy(&b[1608], &w, 2);
    std::memcpy(&b[1610], &l, 2);
    std::memcpy(&b[1612], u"New0", 8);
    std::unique_ptr<DrvPrinterData> out = std::make_unique<DrvPrinterData>();
    ASSERT_EQ(0, prndata_Upgrade(old, out.get(), db_)) << std::hex << c.format;
    EXPECT_EQ(77, out->i5127) << std::hex << c.format;
    EXPECT_EQ(DRV_PRINTERDATA_SIZE, out->i8202);
    EXPECT_EQ(defaults->i8203, out->i8203);
    EXPECT_EQ(defaults->i8204, out->i8204);
    EXPECT_EQ(c.i8205, out->i8205) << std::hex << c.format;
    EXPECT_EQ(c.i8206, out->i8206) << std::hex << c.format;
    EXPECT_EQ(c.paperWidth, out->userPapers0[0].width) << std::hex << c.format;
    EXPECT_EQ(std::u16string_view(c.format > 0x4005 ? u"New0" : u"Old0"),
              std::u16string_view(out->userPapers0[0].name));
  }
}

// A model of device family 0x10 whose key 12 marks the duplex unit (4103).
class ConvertFamily10 : public setmodel_test::Store {
 protected:
  void SetUp() override {
    std::string dir = ddd_test::ScratchDir("convert10");
    std::u16string model = setmodel_test::BuildModel(
        dir, "F10.DDD", {"key 12 64", "item 5137 \"Family\" kind=1", "  option \"F\" word:16 default", "end"});
    // The path is checked before Open uses it, so that a model that was not built shows here.
    ASSERT_FALSE(model.empty());
    Open("convert10", model.c_str());
    db_ = ddd_Open(printer_);
    ASSERT_NE(nullptr, db_);
  }
  void TearDown() override {
    if (db_) ddd_Close(db_);
    Store::TearDown();
  }
  DddDatabase* db_ = nullptr;
};

TEST_F(ConvertFamily10, FamilyFixUps) {
  auto current = std::make_unique<DrvDevmode>(), out = std::make_unique<DrvDevmode>();
  ASSERT_TRUE(item_SetAllDefaults(db_, current.get(), nullptr, kName));
  // 0x4002 is the first version of the table that carries 350, so the 7 written by the fill must
  // arrive along with the family's own changes.
  OldRecord r(0x4002, 4944, current->priv.i259);
  FillFamily1(r);
  // Set on purpose: a 0 in the result then shows that the switch was cleared and not merely never
  // set.
  r.b[1868] = 1;  // 1302, reset for this family
  INT size = DRV_DEVMODE_SHORT_SIZE;
  ASSERT_EQ(1, devmode_Convert(kName, &r.dm()->pub, &out->pub, &size, CDM_CONVERT));
  EXPECT_EQ(0u, out->priv.i260 >> 21 & 1);  // 1302 = 1281 + 21
  EXPECT_EQ(7, out->priv.i350);

  auto pd = std::make_unique<DrvPrinterData>(), pdOut = std::make_unique<DrvPrinterData>();
  ASSERT_TRUE(item_SetAllDefaults(db_, nullptr, pd.get(), u"DummyName"));
  ASSERT_EQ(16, pd->i5137);
  // The buffer is just as long as i8202 declares, 1300 bytes, so a read past the old block would
  // leave the vector. Its family field stays 0, and the block is still converted.
  std::vector<BYTE> b(1300, 0);
  auto* old = reinterpret_cast<DrvPrinterData*>(b.data());
  old->i8202 = 1300;
  old->i8204 = 0x0100;
  old->i8203 = 0x2000;
  ASSERT_EQ(0, prndata_Upgrade(old, pdOut.get(), db_));
  EXPECT_EQ(1u, pdOut->optionFlags >> 6 & 1);  // 4103 = 4097 + 6
  EXPECT_EQ(16, pdOut->i5137);  // the old block's field is not trusted
}

}  // namespace
