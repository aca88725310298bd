// The settings-access library as its users reach it: loaded by name through
// the platform loader, and through the driver core library's typed access.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/drv_Devmode.h"
#include "platform/winload.h"
#include "platform/winmem.h"
#include "settings/access/dma_ValueAccess.h"

namespace {

TEST(TavojdmModule, LoadsByNameAndAnswers) {
  HMODULE module = LoadLibraryA("tavojdm.dll");
  ASSERT_NE(module, nullptr);
  for (const char* name : {"dma_GetValue", "dma_SetValue", "DMA_GetValue", "DMA_GetStringData", "DMA_GetLogFontData",
                           "DMA_SetValue", "DMA_SetStringData", "DMA_SetLogFontData", "DMA_GetUserSettingInfo",
                           "DMA_SetUserSettingInfo"})
    EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
  EXPECT_EQ(GetProcAddress(module, "dma_FindField"), nullptr);  // internal

  auto get = tavo_proc<DmaGetValueFn>(module, "dma_GetValue");
  auto set = tavo_proc<DmaSetValueFn>(module, "dma_SetValue");
  ASSERT_TRUE(get && set);
  auto dm = std::make_unique<DrvDevmode>();
  auto pd = std::make_unique<DrvPrinterData>();
  DWORD packed = (600u << 16) + 400u;
  EXPECT_EQ(set(14, dm.get(), pd.get(), DM_TYPE_DWORD, 4, &packed), 0);
  WORD type = 0, base = 9;
  INT size = 0;
  DmValueSlot v = 0;
  ASSERT_EQ(get(14, dm.get(), pd.get(), &type, &size, &v, &base), 0);
  EXPECT_EQ(static_cast<DWORD>(v), packed);
  EXPECT_EQ(base, DM_BASE_DEVMODE);
  EXPECT_EQ(get(0, dm.get(), pd.get(), &type, &size, &v, &base), DMA_ST_NO_RANGE);
  // Item 8202 lives in the printer data, so a null second record makes the read fail.
  EXPECT_EQ(get(8202, dm.get(), nullptr, &type, &size, &v, &base), DMA_ST_FAILED);
  EXPECT_TRUE(FreeLibrary(module));
}

// Relies on no settings library being bound when it runs. The binding outlives a single call, so
// each test that loads the library has to unload it again, or the failures expected here would
// become successes.
TEST(DmBinding, WithoutLibraryOnlyTheLocalConstant) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  // The core library answers this id by itself, so both records may be null.
  ASSERT_EQ(dm_GetValue(DM_ID_LOCAL_CONSTANT, nullptr, nullptr, &type, &size, &v), DM_ST_OK);
  EXPECT_EQ(type, DM_TYPE_WORD);
  EXPECT_EQ(size, 2);
  EXPECT_EQ(v, 4u);
  // Output pointers are still required for the local constant: a null size fails.
  EXPECT_EQ(dm_GetValue(DM_ID_LOCAL_CONSTANT, nullptr, nullptr, &type, nullptr, &v), DM_ST_FAILED);
  DrvDevmode dm{};
  EXPECT_EQ(dm_GetValue(7, &dm, nullptr, &type, &size, &v), DM_ST_FAILED);
  SHORT one = 1;
  EXPECT_EQ(dm_SetValue(7, &dm, nullptr, DM_TYPE_SHORT, 2, &one), DM_ST_FAILED);
}

TEST(DmBinding, LoadCountKeepsTheLibraryUntilTheLastUnload) {
  HMODULE self = LoadLibraryA("tavojdm.dll");
  ASSERT_NE(self, nullptr);
  DrvDevmode dm{};
  dm.pub.dmCopies = 3;
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  // A failed first load (no module) does not make a later one a no-op.
  EXPECT_FALSE(dm_LoadSettingsDll(nullptr));
  EXPECT_TRUE(dm_LoadSettingsDll(self));
  EXPECT_TRUE(dm_LoadSettingsDll(nullptr));  // already held
  EXPECT_EQ(dm_GetValue(12, &dm, nullptr, &type, &size, &v), DM_ST_OK);
  // Three load calls were made, and the failed one counts too. Two unloads therefore leave one
  // hold and item 12 can still be read; the third unload releases the library.
  dm_UnloadSettingsDll();
  dm_UnloadSettingsDll();
  EXPECT_EQ(dm_GetValue(12, &dm, nullptr, &type, &size, &v), DM_ST_OK);
  EXPECT_EQ(static_cast<SHORT>(v), 3);
  dm_UnloadSettingsDll();
  EXPECT_EQ(dm_GetValue(12, &dm, nullptr, &type, &size, &v), DM_ST_FAILED);
  FreeLibrary(self);
}

// Binds the typed access to a freshly loaded module for each test. Tear-down runs in reverse
// order: the binding lets go before the test gives up its own module reference.
class DmTyped : public ::testing::Test {
 protected:
  HMODULE self = nullptr;
  std::unique_ptr<DrvDevmode> a = std::make_unique<DrvDevmode>();
  std::unique_ptr<DrvDevmode> b = std::make_unique<DrvDevmode>();
  std::unique_ptr<DrvPrinterData> pd = std::make_unique<DrvPrinterData>();
  void SetUp() override {
    self = LoadLibraryA("tavojdm.dll");
    ASSERT_NE(self, nullptr);
    ASSERT_TRUE(dm_LoadSettingsDll(self));
  }
  void TearDown() override {
    dm_UnloadSettingsDll();
    FreeLibrary(self);
  }
};

TEST_F(DmTyped, TextsComeBackAsAddressesInsideTheRecord) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  // One item from each place a text or font can lie in: the private part, the extension, the
  // printer data and a font member.
  const std::pair<DDMID, const void*> cases[] = {
      {259, a->priv.i259}, {1858, a->ext.i1858}, {5929, pd->userPapers0[0].name}, {304, &a->priv.i304}};
  for (const auto& [id, where] : cases) {
    ASSERT_EQ(dm_GetValue(id, a.get(), pd.get(), &type, &size, &v), DM_ST_OK) << id;
    // dma_GetValue reports offsets for such items; dm_GetValue has turned them into addresses by
    // the time they arrive here.
    EXPECT_EQ(reinterpret_cast<const void*>(static_cast<uintptr_t>(v)), where) << id;
  }
  const WCHAR* model = u"Model X";
  // No length is given: -1 stands in its place, and the whole text still arrives.
  EXPECT_TRUE(item_SetValue(259, a.get(), pd.get(), -1, DM_TYPE_TEXT, &model));
  EXPECT_EQ(std::u16string(a->priv.i259), u"Model X");
  EXPECT_FALSE(item_SetValue(259, a.get(), pd.get(), -1, DM_TYPE_TEXT, nullptr));
}

TEST_F(DmTyped, TypedReadsCheckTheSize) {
  a->priv.i270 = 2;  // BYTE reported as WORD
  // The item reports two bytes, so a one-byte request is refused. The answer 0 cannot be told from
  // a stored 0.
  EXPECT_EQ(dm_GetTypedValue(a.get(), pd.get(), 270, DM_TYPE_BYTE), 0u);
  EXPECT_EQ(dm_GetTypedValue(a.get(), pd.get(), 270, DM_TYPE_WORD), 2u);
  EXPECT_EQ(dm_GetTypedValue(nullptr, pd.get(), 8202, DM_TYPE_WORD), 0u);
  EXPECT_EQ(dm_GetTypedValue(a.get(), pd.get(), 270, 9), 0u);
  // Writes report failure as -1, unlike reads, which fall back to 0.
  EXPECT_EQ(dm_SetTypedValue(nullptr, pd.get(), 270, DM_TYPE_WORD, 1), -1);
  EXPECT_EQ(dm_SetTypedValue(a.get(), pd.get(), 263, DM_TYPE_WORD, 150), 0);
  EXPECT_EQ(a->priv.i263, 150);
  EXPECT_EQ(dm_SetTypedValue(a.get(), pd.get(), 345, DM_TYPE_BYTE, 1), 0);
  EXPECT_EQ(a->priv.i345, 1);
}

TEST_F(DmTyped, ItemAppliesUnderColourSettings) {
  // Three fields steer the answer. Item 278 gives 1 with i270 = 2 and i293 = 4, but 2 as soon as
  // i270 or i293 is 1. Item 1307 turns on i271 instead: 0x0308 gives 1 and 0x0803 gives 2.
  struct Case {
    DDMID id;
    BYTE mode270, mode293;
    WORD kind271;
    WORD applies;
  };
  const Case cases[] = {
      {273, 2, 2, 0, 1}, {273, 2, 3, 0, 2}, {287, 1, 4, 0, 1}, {278, 1, 2, 0, 2}, {278, 2, 4, 0, 1},
      {278, 2, 1, 0, 2}, {392, 1, 2, 0, 2}, {1317, 2, 0, 0, 1}, {454, 1, 0, 0, 1}, {1318, 2, 0, 0, 2},
      {1307, 0, 0, 0x0308, 1}, {1307, 0, 0, 0x0803, 2}, {7, 1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    a->priv.i270 = c.mode270;
    a->priv.i293 = c.mode293;
    a->priv.i271 = c.kind271;
    EXPECT_EQ(dm_ItemApplies(c.id, a.get(), pd.get()), c.applies) << c.id;
  }
  // Without a DEVMODE the answer is 3, apart from the 1 and 2 of the table.
  EXPECT_EQ(dm_ItemApplies(278, nullptr, pd.get()), 3);
}

TEST_F(DmTyped, EffectiveValues) {
  a->priv.i278 = 77;
  a->priv.i270 = 1;  // grey
  a->priv.i293 = 2;
  EXPECT_EQ(dm_GetEffectiveValue(a.get(), pd.get(), 278), 0);
  EXPECT_EQ(a->priv.i278, 77);  // the record is untouched
  a->priv.i270 = 2;
  EXPECT_EQ(dm_GetEffectiveValue(a.get(), pd.get(), 278), 77);
  a->priv.i346 = 5;
  a->pub.dmPrintQuality = 1200;
  // The resolution decides here: at 1200 item 346 counts as 0, at 600 its stored 5 comes through.
  EXPECT_EQ(dm_GetEffectiveValue(a.get(), pd.get(), 346), 0);
  a->pub.dmPrintQuality = 600;
  EXPECT_EQ(dm_GetEffectiveValue(a.get(), pd.get(), 346), 5);
  pd->i8205 = 0x00030201;
  a->priv.i336 = 1;
  // Item 8205 is not handed out as stored: with i336 = 1, 0x00030201 becomes 0x01010802.
  EXPECT_EQ(dm_GetEffectiveValue(a.get(), pd.get(), 8205), (0x0101 << 16) + 0x0802);
  // An id that cannot be read gives -1.
  EXPECT_EQ(dm_GetEffectiveValue(a.get(), pd.get(), 289), -1);
}

TEST_F(DmTyped, SettingsEqual) {
  EXPECT_TRUE(dm_SettingsEqual(a.get(), b.get(), pd.get()));
  // Identity, bookkeeping and stamp texts without a stamp name do not count.
  std::memcpy(a->pub.dmDeviceName, u"Printer A", 20);
  a->pub.dmFields = 0x1234;
  std::memcpy(a->priv.i299, u"DRAFT", 12);
  a->priv.i304.lfEscapement = 10;  // 309 != 310: 311 cannot be read, yet a equals itself
  EXPECT_TRUE(dm_SettingsEqual(a.get(), b.get(), pd.get()));
  EXPECT_TRUE(dm_SettingsEqual(a.get(), a.get(), pd.get()));
  // With a stamp name the stamp items count.
  std::memcpy(b->priv.i297, u"S", 4);
  std::memcpy(a->priv.i297, u"S", 4);
  // Both sides now have a stamp name, so the text and the escapement that only a holds make the
  // difference. Giving b the same two values makes the records equal again.
  EXPECT_FALSE(dm_SettingsEqual(a.get(), b.get(), pd.get()));
  std::memcpy(b->priv.i299, u"DRAFT", 12);
  b->priv.i304.lfEscapement = 10;
  EXPECT_TRUE(dm_SettingsEqual(a.get(), b.get(), pd.get()));
  // Input tray 7 on b's side counts as 4 while printer-data item 4360 is 0.
  a->priv.i265 = 4;
  b->priv.i265 = 7;
  EXPECT_TRUE(dm_SettingsEqual(a.get(), b.get(), pd.get()));
  pd->i4360 = 1;
  // With item 4360 set, 7 is no longer taken as 4, and the trays differ.
  EXPECT_FALSE(dm_SettingsEqual(a.get(), b.get(), pd.get()));
  pd->i4360 = 0;
  // A real setting differs.
  std::memcpy(a->priv.i259, u"Model A", 16);
  // Item 4360 is back at 0 and the trays count as equal, so the model text alone causes the
  // difference.
  EXPECT_FALSE(dm_SettingsEqual(a.get(), b.get(), pd.get()));
}

TEST(DmOldIds, TranslateAndFind) {
  struct Case {
    WORD old;
    WORD version;
    BOOL ok;
    WORD id;
  };
  // The version can change the result: 1332 becomes 1349 under 0x5002 but 5930 under 0x4005, while
  // 0x1CF gives 4129 under both. Under 0x5002, 449 and 1330 pass through unchanged.
  const Case cases[] = {{0x1CF, 0x4005, TRUE, 4129}, {0x1CF, 0x5002, TRUE, 4129}, {1332, 0x5002, TRUE, 1349},
                        {449, 0x5002, TRUE, 449},     {1330, 0x5002, TRUE, 1330}, {0x228, 0x4005, TRUE, 1858},
                        {0x5A0, 0x4005, FALSE, 0},    {0x9005, 0x4005, FALSE, 0}, {1332, 0x4005, TRUE, 5930}};
  for (const Case& c : cases) {
    WORD id = 0;
    EXPECT_EQ(devmode_TranslateOldId(c.old, &id, c.version), c.ok) << std::hex << c.old;
    if (c.ok) {
      EXPECT_EQ(id, c.id) << std::hex << c.old;
    }
  }
  WORD old = 0;
  // The search back takes no version and finds the old id 0x228, which the table above translates
  // to 1858.
  ASSERT_TRUE(devmode_FindOldId(1858, &old));
  EXPECT_EQ(old, 0x228);
  ASSERT_TRUE(devmode_FindOldId(4129, &old));
  EXPECT_EQ(old, 0x1CF);
  EXPECT_FALSE(devmode_FindOldId(289, &old));
}

TEST(DevmodeRecord, FormsAndBlocks) {
  EXPECT_EQ(devmode_Size(1), 1568u);
  EXPECT_EQ(devmode_Size(0), 5456u);
  EXPECT_EQ(devmode_Size(2), 5456u);
  // 220 bytes are the public DEVMODEW part, so the short form is that part plus the private data:
  // 1568 - 220 = 1348.
  EXPECT_EQ(devmode_Size(1) - 220, static_cast<DWORD>(DRV_DRIVER_EXTRA));
  DrvDevmode* dm = devmode_Alloc(0);
  ASSERT_NE(dm, nullptr);
  dm->ext.i1793 = DRV_PRIVATE_VERSION;
  DrvDevmode copy{};
  devmode_Copy(&copy, dm, 1);
  // copy started zeroed, so a 0 here shows that the field was not reached.
  EXPECT_EQ(copy.ext.i1793, 0);  // the short form stops before the extension
  devmode_Copy(&copy, dm, 0);
  EXPECT_EQ(copy.ext.i1793, DRV_PRIVATE_VERSION);
  devmode_Clear(&copy, 0);
  EXPECT_EQ(copy.ext.i1793, 0);
  // A record from devmode_Alloc is released with GlobalFree.
  GlobalFree(dm);
}

}  // namespace
