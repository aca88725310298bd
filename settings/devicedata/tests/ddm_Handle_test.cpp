// Opening, saving and closing through the exports, read back through the
// driver core library; the handle image; failures cut at every write.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/common/dm_SettingsAccess.h"
#include "platform/winerror.h"
#include "settings/devicedata/tests/ddm_fixture.h"

namespace ddm_test {
namespace {

// DMAID 0x0123 is a DEVMODE item (DDMID 291), 0x019F one of the extension (1834).
constexpr WORD kDevmodeItem = 0x0123, kExtensionItem = 0x019F;
constexpr DDMID kDevmodeDdm = 291, kExtensionDdm = 1834;

DWORD ReadItem(std::vector<BYTE>& dm, DDMID id) {
  std::vector<BYTE> full(DRV_DEVMODE_FULL_SIZE, 0);
  std::memcpy(full.data(), dm.data(), std::min(dm.size(), full.size()));
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  EXPECT_EQ(DM_ST_OK, dm_GetValue(id, reinterpret_cast<DrvDevmode*>(full.data()), nullptr, &type, &size, &v)) << id;
  return static_cast<DWORD>(v);
}

TEST_F(Printer, OpenChangeSaveAndReadBackThroughTheDriverCore) {
  Install("save");
  ASSERT_NE(nullptr, L.DdmDLL_Initialize);
  DdmAccessHandle* h = L.DdmDLL_Initialize(kPrinter);
  ASSERT_NE(nullptr, h);
  INT v = 0;
  EXPECT_EQ(1, L.DdmDLL_GetValue(h, 0xA003, &v, 0));
  EXPECT_EQ(0x01000409, v);
  EXPECT_EQ(3u, h->driverKind);
  EXPECT_EQ(DRV_DEVMODE_SHORT_SIZE, h->devmodeSize);
  EXPECT_EQ(h->devmodeVersion, h->printerDataVersion);

  INT before = 0;
  ASSERT_EQ(1, L.DdmDLL_GetValue(h, kDevmodeItem, &before, 0));
  ASSERT_EQ(1, L.DdmDLL_SetValue(h, kDevmodeItem, before ^ 1, 0));
  INT extBefore = 0;
  ASSERT_EQ(1, L.DdmDLL_GetValue(h, kExtensionItem, &extBefore, 0));
  ASSERT_EQ(1, L.DdmDLL_SetValue(h, kExtensionItem, extBefore ^ 1, 0));
  // Nothing is stored before a save.
  std::vector<BYTE> dm = StoredDevmode();
  EXPECT_EQ(static_cast<DWORD>(before), ReadItem(dm, kDevmodeDdm));
  ASSERT_EQ(1, L.DdmDLL_SaveData(h));
  EXPECT_EQ(1, L.DdmDLL_Termination(h));

  dm = StoredDevmode();
  EXPECT_EQ(static_cast<DWORD>(before ^ 1), ReadItem(dm, kDevmodeDdm));
  std::vector<BYTE> ext = StoredExtension();
  ASSERT_EQ(DRV_EXTENSION_SIZE, ext.size());
  dm.resize(DRV_DEVMODE_SHORT_SIZE);
  dm.insert(dm.end(), ext.begin(), ext.end());
  EXPECT_EQ(static_cast<DWORD>(extBefore ^ 1), ReadItem(dm, kExtensionDdm));

  // A second handle sees the saved values.
  h = L.DdmDLL_Initialize(kPrinter);
  ASSERT_NE(nullptr, h);
  ASSERT_EQ(1, L.DdmDLL_GetValue(h, kExtensionItem, &v, 0));
  EXPECT_EQ(extBefore ^ 1, v);
  L.DdmDLL_Termination(h);
}

TEST_F(Printer, RefusedOpenings) {
  Install("refused");
  EXPECT_EQ(nullptr, L.DdmDLL_Initialize("No Such Printer"));
  EXPECT_EQ(nullptr, L.DdmDLL_InitializeEx(kPrinter, 2));
  EXPECT_EQ(nullptr, L.DdmDLL_Initialize(std::string(260, 'x').c_str()));
  EXPECT_EQ(nullptr, L.DdmDLL_Initialize(nullptr));
  EXPECT_EQ(-10, L.DdmDLL_Termination(nullptr));
  EXPECT_EQ(-10, L.DdmDLL_SaveData(nullptr));

  // A printer settings block of another format version.
  HANDLE p = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(kPrinterW, &p, &all));
  rec_.pd->i8204 ^= 1;
  ASSERT_TRUE(pd_WriteChunked(p, rec_.pd.get(), DRV_PRINTERDATA_SIZE, u"PrinterData", u"PrinterDataSize"));
  EXPECT_EQ(nullptr, L.DdmDLL_Initialize(kPrinter));
  rec_.pd->i8204 ^= 1;
  ASSERT_TRUE(pd_WriteChunked(p, rec_.pd.get(), DRV_PRINTERDATA_SIZE, u"PrinterData", u"PrinterDataSize"));
  // No "N_Dev".
  ASSERT_EQ(ERROR_SUCCESS, DeletePrinterDataW(p, u"N_DevSize"));
  EXPECT_EQ(nullptr, L.DdmDLL_Initialize(kPrinter));
  ClosePrinter(p);

  // A driver version the library does not know.
  Install("refused-version", true, 4);
  EXPECT_EQ(nullptr, L.DdmDLL_Initialize(kPrinter));
}

TEST_F(Printer, HandleImage) {
  Install("image");
  DdmAccessHandle* h = L.DdmDLL_Initialize(kPrinter);
  ASSERT_NE(nullptr, h);
  DWORD size = 0;
  EXPECT_EQ(-5, L.DdmDLL_ExtractData(h, &size, nullptr));
  EXPECT_EQ(936u, size);
  size = 1;
  EXPECT_EQ(-10, L.DdmDLL_ExtractData(h, &size, nullptr));
  std::vector<BYTE> image(936);
  size = 935;
  EXPECT_EQ(-5, L.DdmDLL_ExtractData(h, &size, image.data()));
  size = 936;
  ASSERT_EQ(1, L.DdmDLL_ExtractData(h, &size, image.data()));
  EXPECT_EQ(0, std::memcmp(image.data(), h, 936));

  EXPECT_EQ(-8, L.DdmDLL_ReplaceData(h, 935, image.data()));
  EXPECT_EQ(-10, L.DdmDLL_ReplaceData(h, 936, nullptr));
  EXPECT_EQ(1, L.DdmDLL_ReplaceData(h, 936, image.data()));
  EXPECT_EQ(0, std::memcmp(image.data(), h, 936));

  std::vector<BYTE> other = image;
  other[264] ^= 0x20;  // another driver's name
  EXPECT_EQ(-9, L.DdmDLL_ReplaceData(h, 936, other.data()));
  other = image;
  other[0] ^= 1;  // another private version
  EXPECT_EQ(-9, L.DdmDLL_ReplaceData(h, 936, other.data()));
  // Pointers and sizes are never taken from a caller's bytes.
  for (size_t at : {size_t{528}, size_t{536}, size_t{664}, size_t{672}, size_t{736}}) {
    other = image;
    other[at + 1] ^= 0x10;
    EXPECT_EQ(-10, L.DdmDLL_ReplaceData(h, 936, other.data())) << at;
  }
  EXPECT_EQ(0, std::memcmp(image.data(), h, 936));
  L.DdmDLL_Termination(h);
}

TEST_F(Printer, PerUserSettingsOfAUserModeDriver) {
  Install("user");
  DdmAccessHandle* h = L.DdmDLL_InitializeEx(kPrinter, 1);
  ASSERT_NE(nullptr, h);
  INT v = 0;
  ASSERT_EQ(1, L.DdmDLL_GetValue(h, 439, &v, 0));
  EXPECT_EQ(1, v);
  INT before = 0;
  ASSERT_EQ(1, L.DdmDLL_GetValue(h, kExtensionItem, &before, 0));
  ASSERT_EQ(1, L.DdmDLL_SetValue(h, kExtensionItem, before ^ 1, 0));
  ASSERT_EQ(1, L.DdmDLL_SaveDataForUser(h));
  L.DdmDLL_Termination(h);
  // The user's DEVMODE and "N_Dev" changed; the printer's did not.
  EXPECT_FALSE(StoredDevmode(9).empty());
  std::vector<BYTE> printerExt = StoredExtension();
  std::vector<BYTE> dm = StoredDevmode(8);
  dm.resize(DRV_DEVMODE_SHORT_SIZE);
  dm.insert(dm.end(), printerExt.begin(), printerExt.end());
  EXPECT_EQ(static_cast<DWORD>(before), ReadItem(dm, kExtensionDdm));
  h = L.DdmDLL_InitializeEx(kPrinter, 1);
  ASSERT_NE(nullptr, h);
  ASSERT_EQ(1, L.DdmDLL_GetValue(h, kExtensionItem, &v, 0));
  EXPECT_EQ(before ^ 1, v);
  L.DdmDLL_Termination(h);

  // Printer-wide handles of a user-mode driver cannot save for the user.
  h = L.DdmDLL_Initialize(kPrinter);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(-10, L.DdmDLL_SaveDataForUser(h));
  L.DdmDLL_Termination(h);
}

TEST_F(Printer, WithoutAPrinterIdentifierOnlyPrinterDataIsReached) {
  Install("noid", false);
  DdmAccessHandle* h = L.DdmDLL_Initialize(kPrinter);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(1, L.DdmDLL_SaveData(h));
  L.DdmDLL_Termination(h);
  // The user's "N_Dev" lives in the per-user key, which needs the identifier.
  h = L.DdmDLL_InitializeEx(kPrinter, 1);
  if (h) {
    EXPECT_EQ(-10, L.DdmDLL_SaveDataForUser(h));
    L.DdmDLL_Termination(h);
  }
}

// Each write of a save cut in turn: the save fails, and what is stored
// still opens with either the old or the new value, never a mix of halves.
TEST_F(Printer, ASaveCutAtAnyWriteLeavesReadableSettings) {
  Install("cut");
  for (int n = 1; n < 40; ++n) {
    DdmAccessHandle* h = L.DdmDLL_Initialize(kPrinter);
    ASSERT_NE(nullptr, h) << n;
    INT before = 0;
    ASSERT_EQ(1, L.DdmDLL_GetValue(h, kExtensionItem, &before, 0));
    ASSERT_EQ(1, L.DdmDLL_SetValue(h, kExtensionItem, before ^ 1, 0));
    tavo_sim_FailRegistryWrite(n, TAVO_SIM_STEP_WRITE);
    INT r = L.DdmDLL_SaveData(h);
    tavo_sim_FailRegistryWrite(0, 0);
    L.DdmDLL_Termination(h);
    DdmAccessHandle* again = L.DdmDLL_Initialize(kPrinter);
    ASSERT_NE(nullptr, again) << "unreadable after a save cut at write " << n;
    INT after = 0;
    ASSERT_EQ(1, L.DdmDLL_GetValue(again, kExtensionItem, &after, 0));
    EXPECT_TRUE(after == before || after == (before ^ 1)) << n;
    L.DdmDLL_Termination(again);
    if (r == 1) {  // past the last write
      EXPECT_GT(n, 3) << "the save made too few writes to be cut";
      return;
    }
    EXPECT_EQ(-10, r) << n;
  }
  ADD_FAILURE() << "the save never completed";
}

}  // namespace
}  // namespace ddm_test
