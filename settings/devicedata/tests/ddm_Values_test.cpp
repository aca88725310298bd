// Values, DEVMODE exchange, held blocks and the text encoder on a handle,
// and what the package's own access library cannot do.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/common/TextEncoder.h"
#include "platform/winspool_ansi.h"
#include "settings/devicedata/tests/ddm_fixture.h"

namespace ddm_test {
namespace {

// Open has to run first in a test: it installs the printer and leaves the handle in h_, which
// TearDown ends before the base class resets the simulator's failure switches.
class Handle : public Printer {
 protected:
  // tmb: a stored "TMBInfo" block of size 0.
  void Open(const char* root, bool tmb = false) {
    Install(root);
    if (tmb) {
      // Just the header with no data behind it, which is what makes the block's size 0. It is
      // written before Initialize so that the new handle finds it.
      BYTE block[DSET_TMB_HEADER] = {};
      // 16 bytes are the seven letters and the closing zero at two bytes each.
      std::memcpy(block, u"TMBINFO", 16);
      HANDLE p = nullptr;
      PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
      ASSERT_TRUE(OpenPrinterW(kPrinterW, &p, &all));
      ASSERT_TRUE(pd_WriteChunked(p, block, sizeof block, u"TMBInfo", u"TMBInfoSize"));
      ClosePrinter(p);
    }
    h_ = L.DdmDLL_Initialize(kPrinter);
    ASSERT_NE(nullptr, h_);
  }
  void TearDown() override {
    if (h_) L.DdmDLL_Termination(h_);
    Printer::TearDown();
  }
  DdmAccessHandle* h_ = nullptr;
};

TEST_F(Handle, StoredDevmodeExchange) {
  Open("devmode");
  DWORD size = 0;
  // Size 0 with a null buffer asks for the size: the call fails with -5 and puts 1568 in size.
  EXPECT_EQ(-5, L.DdmDLL_ExtractDevmode(h_, &size, nullptr));
  EXPECT_EQ(1568u, size);
  std::vector<BYTE> dm(size);
  size = 1567;
  EXPECT_EQ(-5, L.DdmDLL_ExtractDevmode(h_, &size, dm.data()));
  size = 1568;
  ASSERT_EQ(1, L.DdmDLL_ExtractDevmode(h_, &size, dm.data()));
  EXPECT_EQ(0, std::memcmp(dm.data(), rec_.dm.get(), 1568));

  EXPECT_EQ(-8, L.DdmDLL_ReplaceDevmode(h_, 1567, dm.data()));
  std::vector<BYTE> other = dm;
  // The public DEVMODEW takes 220 bytes, so offset 220 is the first byte of the driver's private
  // part.
  other[220] ^= 1;  // another private version
  EXPECT_EQ(-9, L.DdmDLL_ReplaceDevmode(h_, 1568, other.data()));
  // Neither refused call may leave a trace in the held copy.
  EXPECT_EQ(0, std::memcmp(h_->devmode.get(), rec_.dm.get(), 1568));
  // Offset 300 is private data too, but a change there is accepted, so the -9 above comes from the
  // version bytes and not from any difference at all.
  dm[300] ^= 0x5A;
  ASSERT_EQ(1, L.DdmDLL_ReplaceDevmode(h_, 1568, dm.data()));
  EXPECT_EQ(0, std::memcmp(h_->devmode.get(), dm.data(), 1568));
  // The extension behind the DEVMODE is not part of the exchange.
  EXPECT_EQ(0, std::memcmp(h_->devmode.get() + 1568, reinterpret_cast<BYTE*>(rec_.dm.get()) + 1568, 3888));
}

TEST_F(Handle, TmbBlockFontTableAndEncoder) {
  Open("blocks-none");
  DWORD size = 0;
  EXPECT_EQ(-10, L.DdmDLL_GetTMBData(h_, &size, nullptr));  // none held
  EXPECT_EQ(-10, L.DdmDLL_SetTMBData(h_, 4, "abcd"));
  // Open below overwrites h_, so the first handle has to be ended here; TearDown sees just the
  // last one.
  L.DdmDLL_Termination(h_);
  // A held block of size 0, then new data behind its header.
  Open("blocks", true);
  EXPECT_EQ(-11, L.DdmDLL_GetTMBData(h_, &size, nullptr));
  ASSERT_EQ(1, L.DdmDLL_SetTMBData(h_, 5, "hello"));
  size = 0;
  EXPECT_EQ(-5, L.DdmDLL_GetTMBData(h_, &size, nullptr));
  EXPECT_EQ(5u, size);
  char out[8] = {};
  // size is 5 from the call before, so a null buffer no longer counts as a size query and is
  // refused with -10.
  EXPECT_EQ(-10, L.DdmDLL_GetTMBData(h_, &size, nullptr));
  ASSERT_EQ(1, L.DdmDLL_GetTMBData(h_, &size, out));
  EXPECT_STREQ("hello", out);

  // No table held: an empty multi-string.
  char two[2] = {'x', 'x'};
  size = 2;
  ASSERT_EQ(1, L.DdmDLL_GetFontTable(h_, &size, two));
  EXPECT_EQ(0, two[0]);
  EXPECT_EQ(0, two[1]);
  const char table[] = "Arial\0Helvetica\0Caf\xE9\0Times\0";  // 1252 text
  ASSERT_EQ(1, L.DdmDLL_SetFontTable(h_, sizeof table, table));
  // Held as UTF-16 for a wide driver.
  EXPECT_EQ(0, std::memcmp(h_->fontTable.data.get(), u"Arial", 12));
  size = 0;
  EXPECT_EQ(-5, L.DdmDLL_GetFontTable(h_, &size, nullptr));
  // The size is in the caller's 8-bit form, 28 bytes with the closing zero, although the table is
  // held as UTF-16.
  EXPECT_EQ(sizeof table, size);
  std::vector<char> back(size);
  ASSERT_EQ(1, L.DdmDLL_GetFontTable(h_, &size, back.data()));
  EXPECT_EQ(0, std::memcmp(back.data(), table, sizeof table));
  // A table without its closing empty string inside the given size.
  EXPECT_EQ(-10, L.DdmDLL_SetFontTable(h_, 6, "Arial\0Helvetica"));

  WORD outSize = 0;
  EXPECT_EQ(-5, L.DdmDLL_EncryptString(h_, 0, 0, "12345", 6, nullptr, &outSize));
  // Five characters make 8 Base64 characters (two groups of four), and the closing zero makes 9.
  EXPECT_EQ(9, outSize);
  EXPECT_EQ(-10, L.DdmDLL_EncryptString(h_, 1, 0, "12345", 6, nullptr, &outSize));
  // The length has to take in the closing zero: 5 stops just before it.
  EXPECT_EQ(-10, L.DdmDLL_EncryptString(h_, 0, 0, "12345", 5, nullptr, &outSize));
  char coded[9] = {};
  // Eight would fit the characters but not the zero.
  outSize = 8;
  EXPECT_EQ(-5, L.DdmDLL_EncryptString(h_, 0, 0, "12345", 6, coded, &outSize));
  outSize = 9;
  ASSERT_EQ(1, L.DdmDLL_EncryptString(h_, 0, 0, "12345", 6, coded, &outSize));
  // The driver's own coder reads it back.
  BYTE plain[8] = {};
  INT n = 0;
  ASSERT_EQ(ENC_OK, enc_Base64Unscramble(coded, 8, plain, &n, sizeof plain));
  EXPECT_EQ(0, std::memcmp(plain, "12345", 5));
}

// The package's own access library provides none of the optional entry points.
TEST_F(Handle, WithThePackagesAccessLibrary) {
  Open("jdm");
  DWORD size = 0;
  BYTE buffer[64];
  EXPECT_EQ(-12, L.DdmDLL_GetDDMSetting(h_, &size, nullptr));
  EXPECT_EQ(-12, L.DdmDLL_SetDDMSetting(h_, sizeof buffer, buffer));
  EXPECT_EQ(-12, L.DdmDLL_ExtractDevmodeEx(h_, &size, nullptr, 1));
  EXPECT_EQ(-12, L.DdmDLL_ReplaceDevmodeEx(h_, sizeof buffer, buffer, 1));
  EXPECT_EQ(-12, L.DdmDLL_ApplyData(h_, 2, "x"));
  EXPECT_EQ(-12, L.DdmDLL_DeleteAllData(h_, 5));
  EXPECT_EQ(-12, L.DdmDLL_AccessibleData(h_, 2, "x", 0));
  EXPECT_EQ(-12, L.DdmDLL_DeleteData(h_, 2, "x", 0));
  for (INT kind : {2, 3, 4}) EXPECT_EQ(-12, L.DdmDLL_GetSupportNameList(h_, kind, &size, nullptr)) << kind;
  size = 0;
  EXPECT_EQ(-5, L.DdmDLL_GetSupportNameList(h_, 5, &size, nullptr));
  EXPECT_EQ(2u, size);
  EXPECT_EQ(-19, L.DdmDLL_GetSupportNameList(h_, 7, &size, nullptr));
  // Kind 4 gives -19 where 5 gave -12 above: the argument is judged before the absent entry point
  // is reported.
  EXPECT_EQ(-19, L.DdmDLL_DeleteAllData(h_, 4));

  WORD count = 0;
  size = 0;
  EXPECT_EQ(-19, L.DdmDLL_GetSupportIDList(h_, 2, &size, &count, nullptr));
  ASSERT_EQ(-5, L.DdmDLL_GetSupportIDList(h_, 1, &size, &count, nullptr));
  EXPECT_GT(count, 100);
  EXPECT_EQ(2u * count, size);
  std::vector<WORD> ids(count);
  ASSERT_EQ(1, L.DdmDLL_GetSupportIDList(h_, 1, &size, &count, ids.data()));
  // Strictly ascending, which also rules out duplicates.
  for (size_t i = 1; i < ids.size(); ++i) ASSERT_LT(ids[i - 1], ids[i]);
  INT v = 0;
  EXPECT_EQ(-10, L.DdmDLL_GetValue(nullptr, 0xA003, &v, 0));
}

}  // namespace
}  // namespace ddm_test
