// Forms of a simulated printer and its printer-data block in the spooler's
// store, with the platform's write-failure injection.
#include "driver/common/forms_PrinterData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/common/item_Defaults.h"
#include "driver/common/prndata_Chunked.h"
#include "driver/common/tests/item_fixture.h"
#include "driver/common/ureg_UserStore.h"
#include "platform/tavo_sim_store.h"
#include "platform/winerror.h"
#include "platform/winmem.h"

namespace {

// Runs each test on its own system root with an empty registry. Install adds the printer and then
// opens its database, optionally with a policy text beside the sample; Stored reads back the raw
// block for comparison.
class PrinterBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(item_test::BindSettingsLibrary());
    ddd_test::OwnSystemRoot(std::string("items-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    tavo_sim_ClearRegistry();
  }
  void TearDown() override {
    // Both failure injections are switched off first, so one left armed by a failed assertion
    // cannot break the clean-up or the next test. The database is closed before its printer, and
    // printers are removed before their drivers.
    tavo_sim_FailPrinterDataWrite(0, 0);
    tavo_sim_FailRegistryWrite(0, 0);
    ddd_Close(db_);
    if (printer_) ClosePrinter(printer_);
    tavo_sim_RemoveAllPrinters();
    tavo_sim_RemoveAllPrinterDrivers();
  }
  void Install(const std::string& name, const std::string& policy = "") {
    std::u16string path = item_test::SampleCopy(name, policy);
    printer_ = ddd_test::AddPrinter(u"Tavo Office", u"Tavo Office", path.c_str());
    ASSERT_NE(nullptr, printer_);
    db_ = ddd_Open(printer_);
    ASSERT_NE(nullptr, db_);
  }
  // Returns a copy and frees the block that pd_ReadValue allocated. An empty result means that
  // nothing could be read.
  std::vector<BYTE> Stored() {
    BYTE* data = nullptr;
    DWORD n = 0;
    if (!pd_ReadValue(printer_, &n, PD_PRINTER_DATA, &data, FALSE, 0)) return {};
    std::vector<BYTE> b(data, data + n);
    GlobalFree(data);
    return b;
  }
  HANDLE printer_ = nullptr;
  DddDatabase* db_ = nullptr;
};

TEST_F(PrinterBlock, FormsAndTheirPaperCodes) {
  Install("forms");
  FORM_INFO_1W* forms = nullptr;
  DWORD needed = 0, count = 0;
  ASSERT_EQ(FORMS_OK, forms_EnumForms(printer_, &forms, &needed, &count));
  ASSERT_GE(count, 11u);
  // Form numbers start at 1 and the array at 0, so form 9 is forms[8].
  EXPECT_EQ(std::u16string(u"A4"), forms[8].pName);
  GlobalFree(forms);
  EXPECT_TRUE(forms_IsBuiltin(printer_, 9));
  EXPECT_FALSE(forms_IsBuiltin(printer_, count + 1));
  LPWSTR name = nullptr;
  EXPECT_EQ(FORMS_BEYOND_COUNT, forms_ReadFormName(printer_, count + 1, &name));
  EXPECT_EQ(FORMS_BAD_ARG, forms_EnumForms(printer_, nullptr, &needed, &count));

  struct Case {
    DWORD form;
    INT status;
    WORD code;
  };
  // 9 (A4) and 1 (Letter) are listed; form 10 "A4 Small" is built in but
  // not listed and no paper has its name.
  const Case cases[] = {{9, FORMS_OK, 9}, {1, FORMS_OK, 1}, {10, FORMS_BEYOND_COUNT, 0}, {count + 5, FORMS_BAD_ARG, 0}};
  for (const Case& c : cases) {
    WORD code = 0;
    // Two failures are kept apart: form 10 exists but leads to no paper, while count + 5 is not a
    // form of this printer at all.
    EXPECT_EQ(c.status, forms_ResolvePaperCode(printer_, c.form, &code, db_)) << c.form;
    if (c.status == FORMS_OK) { EXPECT_EQ(c.code, code); }
  }
  // A form of the user's that carries a database paper's name.
  FORM_INFO_1W custom{FORM_USER, const_cast<LPWSTR>(u"Custom"), {900000, 1480000}, {0, 0, 900000, 1480000}};
  // The new form comes after the existing ones and gets number count + 1, the number refused
  // above. Its name "Custom" then leads to paper 262.
  ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&custom)));
  WORD code = 0;
  EXPECT_EQ(FORMS_OK, forms_ResolvePaperCode(printer_, count + 1, &code, db_));
  EXPECT_EQ(262, code);
  EXPECT_FALSE(forms_IsBuiltin(printer_, count + 1));
  EXPECT_TRUE(forms_IsPaperListed(printer_, 262, nullptr));
  EXPECT_FALSE(forms_IsPaperListed(printer_, 10, db_));
}

TEST_F(PrinterBlock, MissingBlockLoadsDefaultsWithThePolicy) {
  Install("load", "[default]\r\nAccountMode.enforced=on\r\nSpecial1.default=1\r\n");
  ASSERT_NE(nullptr, db_->policy);
  item_test::Records r;
  ASSERT_TRUE(prndata_Load(printer_, r.pd.get(), db_));
  EXPECT_EQ(5312, r.pd->i8202);
  EXPECT_EQ(0x2144, r.pd->i8203);
  EXPECT_EQ(1, r.pd->i5163);  // enforced
  EXPECT_EQ(1, r.pd->i5153);  // the default came in through the defaults
  // Loading fills the caller's block only; the defaults are not written back to the printer.
  EXPECT_TRUE(Stored().empty());
}

TEST_F(PrinterBlock, FailedStoreKeepsTheOldBlock) {
  Install("store");
  item_test::Records r;
  ASSERT_TRUE(item_SetAllDefaults(db_, nullptr, r.pd.get(), u"DummyName"));
  ASSERT_TRUE(prndata_Refresh(printer_, r.pd.get(), TRUE));
  // The reference for every failed store below: whatever write breaks, reading must give exactly
  // these bytes.
  std::vector<BYTE> old = Stored();
  ASSERT_EQ(sizeof(DrvPrinterData), old.size());
  EXPECT_FALSE(prndata_Refresh(printer_, r.pd.get(), FALSE));

  r.pd->i5137 = 0x4242;
  // A failed refresh must leave the caller's block alone too, with the new i5137 still in it.
  auto before = std::make_unique<DrvPrinterData>(*r.pd);
  // Marking the driver is the first change; the block's size value and
  // chunks follow. Fail one of them part-way, then a hive write.
  for (int n : {2, 3, 5, 8}) {
    // With n = 3 two writes succeed before the disk-full error. The new data is then partly
    // written, yet reading must still give the complete old block.
    tavo_sim_FailPrinterDataWrite(n, ERROR_DISK_FULL);
    EXPECT_FALSE(prndata_Refresh(printer_, r.pd.get(), TRUE)) << n;
    tavo_sim_FailPrinterDataWrite(0, 0);
    EXPECT_EQ(old, Stored()) << n;
    EXPECT_EQ(0, std::memcmp(before.get(), r.pd.get(), sizeof(DrvPrinterData))) << n;
  }
  for (int n : {2, 4, 6}) {
    // The same check one level lower, where the write of the registry hive fails instead of the
    // printer-data call.
    tavo_sim_FailRegistryWrite(n, TAVO_SIM_STEP_WRITE);
    EXPECT_FALSE(prndata_Refresh(printer_, r.pd.get(), TRUE)) << n;
    tavo_sim_FailRegistryWrite(0, 0);
    EXPECT_EQ(old, Stored()) << n;
  }
  // After seven failed attempts the same block stores normally, so the failures left nothing
  // behind that blocks a later store.
  ASSERT_TRUE(prndata_Refresh(printer_, r.pd.get(), TRUE));
  std::vector<BYTE> now = Stored();
  ASSERT_EQ(sizeof(DrvPrinterData), now.size());
  EXPECT_EQ(0x4242, reinterpret_cast<const DrvPrinterData*>(now.data())->i5137);

  // Loaded back: the current version is taken as stored.
  item_test::Records back;
  ASSERT_TRUE(prndata_Load(printer_, back.pd.get(), db_));
  EXPECT_EQ(0x4242, back.pd->i5137);
}

TEST_F(PrinterBlock, CurrentBlockOfANewPrinterGetsAnIdAndTheUsersItems) {
  Install("newid", "[default]\r\npopup_user.enforced=on\r\n");
  item_test::Records r;
  ASSERT_TRUE(item_SetAllDefaults(db_, nullptr, r.pd.get(), u"DummyName"));
  // Differs from the 0x5135 that the defaults carry, so finding it after the load proves that the
  // stored block was used.
  r.pd->i8204 = 0x4005;
  r.pd->i5169 = 7;  // a per-user item: the user's record replaces it
  r.pd->i5137 = 0x4242;
  // Written directly, without prndata_Refresh, so the printer has a block but no id yet, as the
  // next assertion confirms.
  ASSERT_TRUE(pd_WriteValue(printer_, r.pd.get(), sizeof(DrvPrinterData), PD_PRINTER_DATA));
  BYTE id[UREG_ID_SIZE] = {};
  ASSERT_FALSE(ureg_ReadPrinterId(printer_, id));

  item_test::Records out;
  // Three sources meet in this load: the stored block supplies i5137 and i8204, the user's record
  // replaces the stored 7 in i5169, and the enforced policy sets i5165.
  ASSERT_TRUE(prndata_Load(printer_, out.pd.get(), db_));
  EXPECT_TRUE(ureg_ReadPrinterId(printer_, id));
  EXPECT_EQ(0x4242, out.pd->i5137);  // taken as stored
  EXPECT_EQ(0x4005, out.pd->i8204);
  EXPECT_EQ(1, out.pd->i5169);       // the user's defaults
  EXPECT_EQ(1, out.pd->i5165);       // the policy, enforced
}

TEST_F(PrinterBlock, TooShortStoredBlockGivesDefaults) {
  Install("short");
  // Read as little-endian words these are 0x14C0, which is 5312, and 0x5135, the values that the
  // defaults give i8202 and i8204. The content is plausible, so the length of four bytes is what
  // rules the block out.
  BYTE junk[4] = {0xC0, 0x14, 0x35, 0x51};
  ASSERT_TRUE(pd_WriteValue(printer_, junk, sizeof(junk), PD_PRINTER_DATA));
  item_test::Records r;
  ASSERT_TRUE(prndata_Load(printer_, r.pd.get(), db_));
  EXPECT_EQ(5312, r.pd->i8202);
  EXPECT_EQ(0x5135, r.pd->i8204);
}

}  // namespace
