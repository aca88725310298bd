// Record lists, the DEVMODE with its outside blocks and the settings image,
// through an access library that has the optional entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/winerror.h"
#include "platform/winreg.h"
#include "platform/winspool_ansi.h"
#include "settings/devicedata/tests/ddm_fixture.h"

namespace ddm_test {
namespace {

// Under HKEY_CURRENT_USER. The tests count its values directly, so a loss shows even if the
// library would hide it.
constexpr char16_t kSenderKey[] = u"Software\\Marrow Quillon\\MQ KVN Printer Driver\\FaxBridge\\SenderInfo";

// Adds helpers to the Printer fixture for opening a handle, reading a name list and counting the
// stored senders.
class Lists : public Printer {
 protected:
  // EXPECT does not stop the test, so callers still assert that the handle is not null before
  // using it.
  DdmAccessHandle* Open() {
    DdmAccessHandle* h = L.DdmDLL_Initialize(kPrinter);
    EXPECT_NE(nullptr, h);
    return h;
  }
  // Asks for the size first, then fetches. The string keeps each embedded and closing zero, so
  // comparisons cover the exact bytes of the list.
  std::string Names(DdmAccessHandle* h, INT kind) {
    DWORD size = 0;
    EXPECT_EQ(-5, L.DdmDLL_GetSupportNameList(h, kind, &size, nullptr));
    std::string out(size, '\0');
    EXPECT_EQ(1, L.DdmDLL_GetSupportNameList(h, kind, &size, out.data()));
    return out;
  }
  DWORD SenderValues() {
    HKEY key = nullptr;
    // A missing key counts as no senders.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kSenderKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD n = 0;
    WCHAR name[300];
    // `chars` goes in as capacity and comes back as the name's length. Without the reset to 300, a
    // longer name after a short one would not fit and would end the count early.
    for (DWORD chars = 300; RegEnumValueW(key, n, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         chars = 300)
      ++n;
    RegCloseKey(key);
    return n;
  }
};

TEST_F(Lists, StampsAreAddedSavedLoadedAndDeleted) {
  Install("stamps", true, 3, u"ddmtestcfgx.dll");
  DdmAccessHandle* h = Open();
  ASSERT_NE(nullptr, h);
  // An empty list is two zero bytes.
  EXPECT_EQ(std::string(2, '\0'), Names(h, 2));
  EXPECT_EQ(1, L.DdmDLL_ApplyData(h, 2, "Draft"));
  EXPECT_EQ(1, L.DdmDLL_ApplyData(h, 2, "Urgent"));
  EXPECT_EQ(1, L.DdmDLL_ApplyData(h, 2, "Draft"));  // an edit, not a new record
  // The length is given because the literal contains zeros: 6 for "Draft", 7 for "Urgent" and 1 to
  // close make 14.
  EXPECT_EQ(std::string("Draft\0Urgent\0\0", 14), Names(h, 2));
  EXPECT_EQ(-10, L.DdmDLL_ApplyData(h, 2, std::string(100, 'x').c_str()));  // refused: the list is unchanged
  EXPECT_EQ(2u, h->stamps.count);
  ASSERT_EQ(1, L.DdmDLL_SaveData(h));
  L.DdmDLL_Termination(h);

  // A new handle reads from storage, so this checks the save and not the list in memory.
  h = Open();
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(std::string("Draft\0Urgent\0\0", 14), Names(h, 2));
  EXPECT_EQ(1, L.DdmDLL_DeleteData(h, 2, "Draft", 0));
  EXPECT_EQ(std::string("Urgent\0\0", 8), Names(h, 2));
  ASSERT_EQ(1, L.DdmDLL_SaveData(h));
  L.DdmDLL_Termination(h);
  h = Open();
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(std::string("Urgent\0\0", 8), Names(h, 2));
  L.DdmDLL_Termination(h);
}

// The sender list is rewritten whole; a save cut anywhere in it never
// leaves fewer senders than were stored.
TEST_F(Lists, ACutSenderSaveKeepsTheStoredSenders) {
  Install("senders", true, 3, u"ddmtestcfgx.dll");
  DdmAccessHandle* h = Open();
  ASSERT_NE(nullptr, h);
  ASSERT_EQ(1, L.DdmDLL_ApplyData(h, 3, "Alice"));
  ASSERT_EQ(1, L.DdmDLL_ApplyData(h, 3, "Bob"));
  ASSERT_EQ(1, L.DdmDLL_SaveData(h));
  L.DdmDLL_Termination(h);
  // The baseline for the loop: both senders are stored before a write is made to fail.
  ASSERT_EQ(2u, SenderValues());
  // Each pass fails one write later than the pass before, until a save gets through and returns 1.
  // Reaching 60 means that never happened.
  for (int n = 1; n < 60; ++n) {
    h = Open();
    ASSERT_NE(nullptr, h);
    // A different name each time, so each pass has a new record to add.
    ASSERT_EQ(1, L.DdmDLL_ApplyData(h, 3, ("Carol" + std::to_string(n)).c_str()));
    tavo_sim_FailRegistryWrite(n, TAVO_SIM_STEP_WRITE);
    INT r = L.DdmDLL_SaveData(h);
    // Disarmed at once, so that closing and reopening are not hit by the failure.
    tavo_sim_FailRegistryWrite(0, 0);
    L.DdmDLL_Termination(h);
    // At least two, not exactly two: a cut save may already have stored the new sender.
    ASSERT_GE(SenderValues(), 2u) << "senders lost by a save cut at write " << n;
    if (r == 1) return;
  }
  ADD_FAILURE() << "the save never completed";
}

TEST_F(Lists, AnsiDevmodeWithItsOutsideBlocksRoundTrips) {
  Install("ansi", true, 3, u"ddmtestcfgx.dll");
  DdmAccessHandle* h = Open();
  ASSERT_NE(nullptr, h);
  DWORD size = 0;
  ASSERT_EQ(-5, L.DdmDLL_ExtractDevmodeEx(h, &size, nullptr, 1));
  // 1568 bytes held, less 64 for the two shorter names.
  ASSERT_EQ(1504u, size);
  std::vector<BYTE> a(size);
  ASSERT_EQ(1, L.DdmDLL_ExtractDevmodeEx(h, &size, a.data(), 1));
  DEVMODEA pub;
  std::memcpy(&pub, a.data(), sizeof pub);
  EXPECT_EQ(156, pub.dmSize);
  EXPECT_STREQ(kPrinter, reinterpret_cast<const char*>(pub.dmDeviceName));
  // The panning members are not carried into the ANSI form.
  EXPECT_EQ(0u, pub.dmPanningWidth);
  const BYTE* wide = h->devmode.get();
  // The private part follows the public one, at 156 in the ANSI form and at 220 in the held one.
  EXPECT_EQ(0, std::memcmp(a.data() + 156, wide + 220, 1568 - 220));
  // The 26 bytes from dmOrientation up to the form name are the same in both forms.
  EXPECT_EQ(0, std::memcmp(&pub.dmOrientation, wide + 76, 102 - 76));

  // A changed private part and form name come back; the rest stays.
  std::vector<BYTE> before(wide, wide + 1568);
  // Well past the version word that opens the private part; changing that word would get the block
  // refused.
  a[156 + 80] ^= 0x33;
  std::memset(pub.dmFormName, 0, 32);
  std::memcpy(pub.dmFormName, "Letter", 6);
  std::memcpy(a.data(), &pub, sizeof pub);
  ASSERT_EQ(1, L.DdmDLL_ReplaceDevmodeEx(h, 1504, a.data(), 1));
  wide = h->devmode.get();
  EXPECT_EQ(before[220 + 80] ^ 0x33, wide[220 + 80]);
  // Six letters and the terminator, two bytes each.
  EXPECT_EQ(0, std::memcmp(wide + 102, u"Letter", 14));
  EXPECT_EQ(0, std::memcmp(wide, before.data(), 64));  // the device name is the printer's
  // One byte short: the size must match exactly.
  EXPECT_EQ(-8, L.DdmDLL_ReplaceDevmodeEx(h, 1503, a.data(), 1));
  L.DdmDLL_Termination(h);
}

TEST_F(Lists, SettingsImageRoundTripsAndRefusesAnotherDriver) {
  Install("image", true, 3, u"ddmtestcfgx.dll");
  DdmAccessHandle* h = Open();
  ASSERT_NE(nullptr, h);
  ASSERT_EQ(1, L.DdmDLL_ApplyData(h, 2, "Draft"));
  ASSERT_EQ(1, L.DdmDLL_ApplyData(h, 4, "Narrow"));
  // Each of the two calls with kind 5 and no key adds a destination, as the section count and the
  // count after loading show.
  ASSERT_EQ(1, L.DdmDLL_ApplyData(h, 5, nullptr));  // a fax destination
  ASSERT_EQ(1, L.DdmDLL_SetValue(h, 0xB005, 5551234, 0));
  ASSERT_EQ(1, L.DdmDLL_ApplyData(h, 5, nullptr));
  INT item = 0;
  ASSERT_EQ(1, L.DdmDLL_GetValue(h, 0x019F, &item, 0));
  ASSERT_EQ(1, L.DdmDLL_SetValue(h, 0x019F, item ^ 1, 0));

  DWORD size = 0;
  ASSERT_EQ(-5, L.DdmDLL_GetDDMSetting(h, &size, nullptr));
  std::vector<BYTE> image(size);
  ASSERT_EQ(1, L.DdmDLL_GetDDMSetting(h, &size, image.data()));
  WORD first = 0, sections = 0;
  DWORD total = 0;
  std::memcpy(&first, image.data(), 2);
  std::memcpy(&sections, image.data() + 272, 2);
  std::memcpy(&total, image.data() + 276, 4);
  EXPECT_EQ(280, first);
  EXPECT_STREQ("Tavo Test Driver", reinterpret_cast<const char*>(image.data() + 2));
  EXPECT_EQ(5, sections);  // one stamp, one margin, two destinations, the plain settings
  EXPECT_EQ(size, total);
  // A buffer one byte too small is refused.
  std::vector<BYTE> small(size - 1);
  DWORD smallSize = size - 1;
  EXPECT_EQ(-5, L.DdmDLL_GetDDMSetting(h, &smallSize, small.data()));
  // Closed without a save, so the printer's stored settings do not contain these changes, and what
  // is found later must come from the image.
  L.DdmDLL_Termination(h);

  // Into a fresh handle of the printer as stored.
  h = Open();
  ASSERT_NE(nullptr, h);
  std::vector<BYTE> other = image;
  // Byte 2 is the first letter of the driver name, so the image now seems to belong to another
  // driver.
  other[2] = 'X';
  EXPECT_EQ(-24, L.DdmDLL_SetDDMSetting(h, size, other.data()));
  // Here the size passed no longer agrees with the total kept in the image.
  EXPECT_EQ(-10, L.DdmDLL_SetDDMSetting(h, size - 1, image.data()));
  L.DdmDLL_Termination(h);
  // A fresh handle again, so the refused calls cannot affect the result of the accepted one.
  h = Open();
  ASSERT_NE(nullptr, h);
  ASSERT_EQ(1, L.DdmDLL_SetDDMSetting(h, size, image.data()));
  EXPECT_EQ(std::string("Draft\0\0", 7), Names(h, 2));
  EXPECT_EQ(std::string("Narrow\0\0", 8), Names(h, 4));
  // Both destinations come back, along with the stamp, the margin and the changed plain value.
  EXPECT_EQ(2u, h->faxDestinations.count);
  INT v = 0;
  ASSERT_EQ(1, L.DdmDLL_GetValue(h, 0x019F, &v, 0));
  EXPECT_EQ(item ^ 1, v);
  L.DdmDLL_Termination(h);
}

}  // namespace
}  // namespace ddm_test
