// Defaults, validity and the merge of application DEVMODEs, over the sample
// database and the real settings-access library.
#include "driver/common/item_Defaults.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/common/tests/item_fixture.h"
#include "platform/tavo_sim_info.h"
#include "platform/winmem.h"

namespace {

using item_test::Get;

// Each test gets its own opened copy of the sample database and an empty pair of records in r_,
// which the tests fill through item_SetAllDefaults before they change single fields. The settings
// library has to be bound first, because the defaults are written through it.
class Defaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(item_test::BindSettingsLibrary());
    db_ = ddd_OpenFile(item_test::SampleCopy("defaults").c_str());
    ASSERT_NE(nullptr, db_);
  }
  void TearDown() override { ddd_Close(db_); }
  DddDatabase* db_ = nullptr;
  item_test::Records r_;
};

TEST_F(Defaults, AllDefaultsCarryTheIdentity) {
  ASSERT_TRUE(item_SetAllDefaults(db_, r_.dm.get(), r_.pd.get(), u"Office printer"));
  const DrvDevmode& dm = *r_.dm;
  EXPECT_EQ(0x0401, dm.pub.dmSpecVersion);
  EXPECT_EQ(0x5135, dm.pub.dmDriverVersion);
  // 220 public bytes and 1348 private bytes make the 1568 bytes that the buffer tests below treat
  // as a complete DEVMODE.
  EXPECT_EQ(220, dm.pub.dmSize);
  EXPECT_EQ(1348, dm.pub.dmDriverExtra);
  EXPECT_EQ(0x5135, dm.priv.i257);
  EXPECT_EQ(0x2144, dm.priv.i258);
  EXPECT_EQ(0x5135, dm.ext.i1793);
  EXPECT_EQ(std::u16string(u"Office printer"), dm.pub.dmDeviceName);
  EXPECT_EQ(std::u16string(u"Tavo CL600 KORA"), dm.priv.i259);
  EXPECT_EQ(400, dm.priv.i357.lfWeight);  // the default stamp font
  EXPECT_EQ(std::u16string(u""), dm.priv.i297);
  // From the database: A4 (its size from the paper record), the default source.
  EXPECT_EQ(9, dm.pub.dmPaperSize);
  // Paper sizes are in tenths of a millimetre, so 2100 by 2970 is 210 x 297 mm.
  EXPECT_EQ(2100, dm.pub.dmPaperWidth);
  EXPECT_EQ(2970, dm.pub.dmPaperLength);
  EXPECT_EQ(std::u16string(u"A4"), dm.pub.dmFormName);
  EXPECT_EQ(1, dm.pub.dmCopies);
  EXPECT_EQ(7, dm.pub.dmDefaultSource);
  EXPECT_EQ(2, dm.pub.dmColor);
  EXPECT_EQ(2, dm.priv.i270);
  // User paper slots start as A4 with their default names.
  EXPECT_EQ(2100, r_.pd->userPapers10[9].width);
  EXPECT_EQ(2970, r_.pd->userPapers0[0].length);
  EXPECT_EQ(std::u16string(u"\u30E6\u30FC\u30B6\u30FC\u5B9A\u7FA91"), r_.pd->userPapers0[0].name);
  EXPECT_EQ(5312, r_.pd->i8202);
  EXPECT_EQ(0x5135, r_.pd->i8204);
  EXPECT_EQ(0x2144, r_.pd->i8203);
}

TEST_F(Defaults, PrinterDataOnlyLeavesTheDevmodeAlone) {
  // A null DEVMODE is allowed and limits the call to the printer data.
  ASSERT_TRUE(item_SetAllDefaults(db_, nullptr, r_.pd.get(), u"DummyName"));
  EXPECT_EQ(5312, r_.pd->i8202);
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  // For a text default the slot holds a pointer to the string, not the characters. The type
  // written here tells the reader how to view the slot, and item_FreeDefault needs the same type
  // to release it.
  EXPECT_EQ(ITEM_DEFAULT_FOUND, item_GetDefault(db_, 19, &type, &size, &v));
  EXPECT_EQ(DM_TYPE_TEXT, type);
  EXPECT_EQ(std::u16string(u"A4"), reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(v)));
  item_FreeDefault(19, v, type);
  EXPECT_EQ(ITEM_DEFAULT_NONE, item_GetDefault(db_, 286 + 100, &type, &size, &v));  // 386: no record
  EXPECT_EQ(ITEM_DEFAULT_ERROR, item_GetDefault(db_, 20, &type, &size, &v));       // no item
}

// A DEVMODE laid out as an application holds it: public part of dmSize
// bytes, the private part right behind it.
std::vector<BYTE> AsStored(const DrvDevmode& full, WORD dmSize, WORD driverExtra) {
  // The two parts are copied separately because the private part must start right at dmSize,
  // wherever it lies in DrvDevmode. With dmSize 212 it starts at byte 212, eight bytes earlier
  // than in the full form. Neither size may exceed its source member, or memcpy would read past
  // it.
  std::vector<BYTE> b(dmSize + driverExtra);
  std::memcpy(b.data(), &full.pub, dmSize);
  std::memcpy(b.data() + dmSize, &full.priv, driverExtra);
  // The copied header still states the sizes of the full record, so both are overwritten to
  // describe the buffer as it was really laid out.
  auto* pub = reinterpret_cast<DEVMODEW*>(b.data());
  pub->dmSize = dmSize;
  pub->dmDriverExtra = driverExtra;
  return b;
}

TEST_F(Defaults, WhichDevmodesAreOurs) {
  ASSERT_TRUE(item_SetAllDefaults(db_, r_.dm.get(), r_.pd.get(), u"P"));
  struct Case {
    WORD size, extra;
    bool ours;
  };
  // The shorter public part of 212 bytes is still ours, while 200 is not. The private part has to
  // be there in full: 0 and 1000 bytes are both refused although the contents come from our own
  // defaults.
  const Case cases[] = {{220, 1348, true}, {212, 1348, true}, {220, 0, false}, {220, 1000, false}, {200, 1348, false}};
  for (const Case& c : cases) {
    std::vector<BYTE> b = AsStored(*r_.dm, c.size, c.extra);
    auto* dm = reinterpret_cast<const DEVMODEW*>(b.data());
    // The comparison with FALSE turns the BOOL into a bool, so any non-zero result counts as true.
    EXPECT_EQ(c.ours, devmode_IsOurs(db_, dm, r_.pd.get()) != FALSE) << c.size << "/" << c.extra;
  }
  EXPECT_FALSE(devmode_IsOurs(db_, nullptr, r_.pd.get()));
  // Another model: not ours, yet the print check (no model name) passes.
  r_.dm->priv.i259[0] = u'X';
  std::vector<BYTE> other = AsStored(*r_.dm, 220, 1348);
  EXPECT_FALSE(devmode_IsOurs(db_, reinterpret_cast<const DEVMODEW*>(other.data()), r_.pd.get()));
  EXPECT_TRUE(devmode_QueryPrintCheck(reinterpret_cast<const DEVMODEW*>(other.data())));
  // The defaults write 0x2144 here, so this is one higher. The model name still begins with X,
  // which the print check accepted a moment ago, so the refusal below comes from this number
  // alone.
  r_.dm->priv.i258 = 0x2145;
  std::vector<BYTE> newer = AsStored(*r_.dm, 220, 1348);
  EXPECT_FALSE(devmode_QueryPrintCheck(reinterpret_cast<const DEVMODEW*>(newer.data())));
}

// A DEVMODE that claims the whole short form in a buffer that ends sooner:
// the buffer is sized exactly, so any read past it is caught.
TEST_F(Defaults, ReadsStopAtTheCallersBuffer) {
  // r_ keeps the plain defaults as the starting point of each merge, and app holds the values to
  // be merged. The three fields differ from their defaults of 1, 1 and 0, so the result shows
  // which of them were taken.
  ASSERT_TRUE(item_SetAllDefaults(db_, r_.dm.get(), r_.pd.get(), u"P"));
  item_test::Records app;
  ASSERT_TRUE(item_SetAllDefaults(db_, app.dm.get(), app.pd.get(), u"P"));
  app.dm->pub.dmFields = DM_COPIES | DM_DUPLEX | DM_ICMINTENT;
  app.dm->pub.dmCopies = 5;
  app.dm->pub.dmDuplex = 3;
  app.dm->pub.dmICMIntent = 2;
  const std::vector<BYTE> whole = AsStored(*app.dm, 220, 1348);
  // The lengths sit on both sides of the limits that matter. dmFields occupies bytes 72 to 75, so
  // 76 is the first length that holds all of it; 220 ends the public part and 221 reaches one byte
  // into the private part; 1567 is one byte short of the whole.
  for (DWORD n : {75u, 76u, 100u, 220u, 221u, 1000u, 1567u, 1568u}) {
    std::vector<BYTE> cut(whole.begin(), whole.begin() + n);
    auto* dm = reinterpret_cast<const DEVMODEW*>(cut.data());
    item_test::Records out;
    // The output starts as 0xCC so that a byte devmode_Normalize leaves unwritten cannot pass for
    // the zero expected beyond the input.
    std::memset(out.dm.get(), 0xCC, sizeof(DrvDevmode));
    const BOOL normalized = devmode_Normalize(dm, out.dm.get(), n);
    EXPECT_EQ(n >= 76, normalized != FALSE) << n;
    if (normalized) {
      const BYTE* o = reinterpret_cast<const BYTE*>(out.dm.get());
      // Bytes inside the buffer must arrive unchanged and the rest of the short form must be zero.
      // For n = 100, bytes 0 to 99 equal the source and byte 100 onwards is 0.
      for (DWORD i = 0; i < DRV_DEVMODE_SHORT_SIZE; ++i)
        ASSERT_EQ(i < n ? whole[i] : 0, o[i]) << n << " at " << i;
    }
    // The header in the cut buffer still claims 220 + 1348 bytes, so both checks must weigh that
    // claim against n and accept the full 1568 only.
    EXPECT_EQ(n == 1568, devmode_IsOurs(db_, dm, r_.pd.get(), n) != FALSE) << n;
    EXPECT_EQ(n == 1568, devmode_QueryPrintCheck(dm, n) != FALSE) << n;

    item_test::Records dst;
    std::memcpy(dst.dm.get(), r_.dm.get(), sizeof(DrvDevmode));
    std::memcpy(dst.pd.get(), r_.pd.get(), sizeof(DrvPrinterData));
    // The merge succeeds for every length, even 75, where dmFields itself is incomplete. A short
    // source means that fewer fields are taken over, not that the call fails.
    ASSERT_TRUE(devmode_Merge(db_, dst.dm.get(), dm, dst.pd.get(), nullptr, ITEM_MODE_VALIDATE, n)) << n;
    EXPECT_EQ(n >= 100 ? 5 : 1, dst.dm->pub.dmCopies) << n;  // only fields inside the buffer
    // dmCopies lies at bytes 86 and 87, dmDuplex at 94 and 95, and dmICMIntent at 192 to 195. A
    // length of 76 therefore yields none of them, 100 yields the first two and 220 all three.
    EXPECT_EQ(n >= 100 ? 3 : 1, dst.dm->pub.dmDuplex) << n;
    EXPECT_EQ(n >= 220 ? 2u : 0u, dst.dm->pub.dmICMIntent) << n;
  }
}

TEST_F(Defaults, MergeTakesValidPublicFields) {
  ASSERT_TRUE(item_SetAllDefaults(db_, r_.dm.get(), r_.pd.get(), u"P"));
  item_test::Records app;
  ASSERT_TRUE(item_SetAllDefaults(db_, app.dm.get(), app.pd.get(), u"P"));
  // dmFields names what the source offers; a public field whose bit is missing is not offered,
  // whatever it contains.
  app.dm->pub.dmFields = DM_COPIES | DM_DUPLEX | DM_ORIENTATION | DM_ICMINTENT;
  app.dm->pub.dmOrientation = 2;
  app.dm->pub.dmDuplex = 3;
  app.dm->pub.dmICMIntent = 2;
  app.dm->priv.i270 = 1;  // private part travels only when the DEVMODE is ours

  struct Case {
    SHORT copies;
    WORD mode, dmSize, extra;
    SHORT wantCopies;
    bool wantPrivate, wantIntent;
  };
  // dmFields is the same in every row, so the 188 and 156 byte rows still claim dmICMIntent. The
  // field begins at byte 192, outside both, and the destination has to keep its 0.
  const Case cases[] = {
      {5, ITEM_MODE_VALIDATE, 220, 1348, 5, true, true},    // ours: private part and fields
      {0, ITEM_MODE_MERGE, 220, 0, 1, false, true},         // copies 0 refused, only public fields
      {1000, ITEM_MODE_VALIDATE, 220, 0, 1, false, true},   // above the database's 999
      {1000, ITEM_MODE_MERGE, 220, 0, 1000, false, true},   // capability query: greater than 0
      {3, ITEM_MODE_VALIDATE, 188, 0, 3, false, false},     // too short for dmICMIntent
      {4, ITEM_MODE_VALIDATE, 156, 0, 4, false, false},     // the oldest public part
  };
  for (const Case& c : cases) {
    item_test::Records dst;
    std::memcpy(dst.dm.get(), r_.dm.get(), sizeof(DrvDevmode));
    std::memcpy(dst.pd.get(), r_.pd.get(), sizeof(DrvPrinterData));
    // The value must be set before AsStored runs, because the merge reads that copy and not app
    // itself.
    app.dm->pub.dmCopies = c.copies;
    std::vector<BYTE> src = AsStored(*app.dm, c.dmSize, c.extra);
    ASSERT_TRUE(devmode_Merge(db_, dst.dm.get(), reinterpret_cast<const DEVMODEW*>(src.data()), dst.pd.get(),
                              nullptr, c.mode))
        << c.copies;
    EXPECT_EQ(c.wantCopies, dst.dm->pub.dmCopies) << c.copies;
    // These two hold in every row, also where the copies are refused: one bad field does not stop
    // the others. Both lie within the first 156 bytes, so the shortest form carries them as well.
    EXPECT_EQ(3, dst.dm->pub.dmDuplex) << c.copies;
    EXPECT_EQ(2, dst.dm->pub.dmOrientation) << c.copies;
    // The default is 2 and the source has 1, so 1 shows that the private part came across. Only
    // the first row has private bytes at all.
    EXPECT_EQ(c.wantPrivate ? 1 : 2, dst.dm->priv.i270) << c.copies;
    EXPECT_EQ(c.wantIntent ? 2u : 0u, dst.dm->pub.dmICMIntent) << c.copies;
  }
  item_test::Records dst;
  // A null source leaves nothing to merge and counts as success, while missing printer data is an
  // error.
  EXPECT_TRUE(devmode_Merge(db_, dst.dm.get(), nullptr, dst.pd.get(), nullptr, 2));
  EXPECT_FALSE(devmode_Merge(db_, dst.dm.get(), &app.dm->pub, nullptr, nullptr, 2));
}

TEST_F(Defaults, OptionListsFromDatabaseAndDescriptors) {
  ASSERT_TRUE(item_SetAllDefaults(db_, r_.dm.get(), r_.pd.get(), u"P"));
  OptionList* paper = item_BuildOptionList(nullptr, db_, 8, r_.dm.get(), r_.pd.get());
  ASSERT_NE(nullptr, paper);
  EXPECT_EQ(std::u16string(u"Paper Size"), paper->name);
  // The index counts from 0 in list order and is unrelated to the value: entry 0 has paper code 9,
  // entry 4 has 262.
  ASSERT_EQ(5, optlist_GetCount(paper));
  EXPECT_EQ(9u, optlist_GetEntry(paper, 0)->value);
  EXPECT_EQ(std::u16string(u"Letter"), optlist_GetEntryText(paper, 1));
  // Paper code 262 is user slot 0: its text shows the slot's name and size.
  EXPECT_EQ(262u, optlist_GetEntry(paper, 4)->value);
  // The defaults set each user slot to 2100 by 2970, which is why this slot reads as 210 x 297 mm.
  std::u16string custom = optlist_GetEntryText(paper, 4);
  EXPECT_NE(std::u16string::npos, custom.find(u"(210 x 297 mm)")) << std::string(custom.begin(), custom.end());
  optlist_Destroy(paper);

  OptionList* copies = item_BuildOptionList(nullptr, db_, 12, r_.dm.get(), r_.pd.get());
  ASSERT_NE(nullptr, copies);
  // A range list does not enumerate its choices. Three entries stand for the whole range, and the
  // 999 among them is the limit that made the merge above refuse 1000 copies.
  EXPECT_EQ(OPT_KIND_RANGE, optlist_GetKind(copies));
  ASSERT_EQ(3, optlist_GetCount(copies));
  EXPECT_EQ(1u, optlist_GetEntry(copies, 0)->value);
  EXPECT_EQ(999u, optlist_GetEntry(copies, 1)->value);
  EXPECT_EQ(1u, optlist_GetEntry(copies, 2)->value);
  optlist_Destroy(copies);

  EXPECT_EQ(nullptr, item_BuildOptionList(nullptr, db_, 2, r_.dm.get(), r_.pd.get()));  // no list
  // The stamp list needs the stamp names; without a reader there is none.
  EXPECT_EQ(nullptr, item_BuildOptionList(nullptr, db_, 298, r_.dm.get(), r_.pd.get()));
  OptionListContext ctx{};
  // The lambda captures nothing, so it converts to a plain function pointer. Its arrays are static
  // because the caller goes on using the names after the lambda has returned.
  ctx.readStampNames = [](HANDLE, LPWSTR** names) {
    static char16_t a[] = u"Draft";
    static LPWSTR list[] = {a};
    *names = list;
    return 1;
  };
  OptionList* stamps = item_BuildOptionList(&ctx, db_, 298, r_.dm.get(), r_.pd.get());
  ASSERT_NE(nullptr, stamps);
  // One name read gives two entries, with the name at index 1, so the names start behind a leading
  // entry.
  ASSERT_EQ(2, optlist_GetCount(stamps));
  EXPECT_EQ(std::u16string(u"Draft"), optlist_GetEntryText(stamps, 1));
  // The value of a stamp entry is itself a pointer to the name, so a reader must not treat it as a
  // number.
  EXPECT_EQ(std::u16string(u"Draft"), reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(optlist_GetEntry(stamps, 1)->value)));
  optlist_Destroy(stamps);
}

TEST_F(Defaults, FieldSynchronisation) {
  ASSERT_TRUE(item_SetAllDefaults(db_, r_.dm.get(), r_.pd.get(), u"P"));
  DrvDevmode& dm = *r_.dm;
  dm.priv.i345 = 1;
  dm.priv.i293 = 3;
  dm.pub.dmTTOption = 1;
  // Clearing the mask makes the later comparison show exactly which bits the three calls set.
  dm.pub.dmFields = 0;
  ASSERT_TRUE(dm_SyncColorField(&dm, r_.pd.get()));
  ASSERT_TRUE(dm_SyncIcmMethod(&dm, r_.pd.get()));
  // The last argument tells which side was edited. With 17 the public dmTTOption of 1 is carried
  // into i292; with 292 below, the private value 2 is carried back as dmTTOption 3.
  ASSERT_TRUE(dm_SyncTrueTypeOption(&dm, r_.pd.get(), 17));
  EXPECT_EQ(1, dm.pub.dmColor);
  EXPECT_EQ(2u, dm.pub.dmICMMethod);
  EXPECT_EQ(1, dm.priv.i292);
  // The TrueType call with 17 adds no bit of its own, so only the colour and ICM bits appear.
  EXPECT_EQ(static_cast<DWORD>(DM_COLOR | DM_ICMMETHOD), dm.pub.dmFields);
  dm.priv.i292 = 2;
  ASSERT_TRUE(dm_SyncTrueTypeOption(&dm, r_.pd.get(), 292));
  EXPECT_EQ(3, dm.pub.dmTTOption);

  // Item 273: per object (1314) -> bits by colour; otherwise 7 for any.
  dm.priv.i280 = 5;
  ASSERT_TRUE(dm_UpdateNonZeroMask(&dm, r_.pd.get()));
  EXPECT_EQ(0u, dm.priv.i273);
  dm.priv.i282 = -1;
  // i280 still holds 5, which gave a mask of 0 above, so the change to 7 comes from i282 alone.
  // The value -1 shows that negative numbers count as non-zero.
  ASSERT_TRUE(dm_UpdateNonZeroMask(&dm, r_.pd.get()));
  EXPECT_EQ(7u, dm.priv.i273);
}

TEST_F(Defaults, DefaultCheckReportsAnItemTheEngineKeepsChanging) {
  ASSERT_TRUE(item_SetAllDefaults(db_, r_.dm.get(), r_.pd.get(), u"P"));
  struct Engine {
    DDMID changing;
    INT calls = 0;
  } state{16};
  ItemCheckEngine engine{[](void* ctx, DddDatabase*, DrvDevmode*, DrvPrinterData*, DDMID id, BOOL* changed) {
                           auto* s = static_cast<Engine*>(ctx);
                           ++s->calls;
                           *changed = id == s->changing;
                           return 0;
                         },
                         &state};
  ItemCheckEntry* list = item_AllocCheckList();
  ASSERT_NE(nullptr, list);
  tavo_sim_ClearMessageBoxes();
  DDMID last = 0;
  // The same list goes into all three calls and remembers the item that changed. Item 16 is
  // tolerated twice with result 2; the third report in a row gives -1 and the message box.
  // Clearing or swapping the list in between would start the count again.
  EXPECT_EQ(2, item_CheckAllDefaults(nullptr, db_, r_.dm.get(), r_.pd.get(), &engine, list, &last));
  EXPECT_EQ(16, last);
  EXPECT_EQ(2, item_CheckAllDefaults(nullptr, db_, r_.dm.get(), r_.pd.get(), &engine, list, &last));
  EXPECT_EQ(16, list[0].id);
  EXPECT_EQ(0u, tavo_sim_GetMessageBoxCount());
  EXPECT_EQ(-1, item_CheckAllDefaults(nullptr, db_, r_.dm.get(), r_.pd.get(), &engine, list, &last));
  ASSERT_EQ(1u, tavo_sim_GetMessageBoxCount());
  TAVO_SIM_MESSAGEBOX box{};
  ASSERT_TRUE(tavo_sim_GetMessageBox(0, &box));
  // The identifier is shown in hexadecimal: 16 is 0x10.
  EXPECT_EQ(std::u16string(u"DDMID = 0x10"), box.text);
  EXPECT_EQ(std::u16string(u"Default Set Err"), box.caption);

  // No item has identifier 0, so the engine now reports no change and the check ends with 1.
  state.changing = 0;
  EXPECT_EQ(1, item_CheckAllDefaults(nullptr, db_, r_.dm.get(), r_.pd.get(), &engine, list, &last));
  // The sample's own rules accept its defaults (the engine needs a printer).
  ddd_test::OwnSystemRoot("items-check");
  HANDLE printer = ddd_test::AddPrinter(u"Tavo Check", u"Tavo Check", item_test::SampleCopy("check").c_str());
  ASSERT_NE(nullptr, printer);
  ItemCheckEngine real = item_DefaultCheckEngine(printer);
  // The list still carries the record of item 16 from the runs above and has to be blank before
  // another engine uses it.
  std::memset(list, 0, sizeof(ItemCheckEntry) * ITEM_CHECK_LIST_ENTRIES);
  last = 0;
  EXPECT_EQ(1, item_CheckAllDefaults(nullptr, db_, r_.dm.get(), r_.pd.get(), &real, list, &last));
  // The handle is closed first, then the printers go, and last the drivers they depend on.
  ClosePrinter(printer);
  tavo_sim_RemoveAllPrinters();
  tavo_sim_RemoveAllPrinterDrivers();
  GlobalFree(list);
}

}  // namespace
