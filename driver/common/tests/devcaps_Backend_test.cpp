// Device-capability answers without a database, and over the sample
// database installed for a simulated printer.
#include "driver/common/devcaps_Backend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/common/forms_PrinterData.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/tests/item_fixture.h"

namespace {

// The dispatcher gets a null printer, null records and no database, so just the built-in constants
// can answer and the remaining indices give DEVCAPS_FAIL. DC_SIZE and DC_EXTRA belong together:
// 220 + 1348 = 1568 bytes, the size the conversion tests expect of a short record.
TEST(DevCaps, BuiltInAnswersWithoutDatabase) {
  struct Case {
    WORD index;
    DWORD answer;
  };
  const Case cases[] = {{DC_COPIES, 999},      {DC_SIZE, 220},        {DC_EXTRA, 1348},
                        {DC_VERSION, 0x0500},  {DC_DRIVER, 0x2144},   {DC_FIELDS, 0x1FF13},
                        {DC_TRUETYPE, 6},      {DC_ORIENTATION, 90},  {DC_PRINTRATEUNIT, 1},
                        {DC_FILEDEPENDENCIES, 0}, {DC_PAPERS, DEVCAPS_FAIL}, {DC_COLORDEVICE, DEVCAPS_FAIL},
                        {DC_PRINTRATE, DEVCAPS_FAIL}, {DC_DUPLEX, DEVCAPS_FAIL}, {33, DEVCAPS_FAIL}};
  for (const Case& c : cases)
    EXPECT_EQ(c.answer, devcaps_Dispatch(nullptr, c.index, nullptr, 0, nullptr, nullptr, nullptr)) << c.index;
  // Flags without the records they stand for are not trusted.
  EXPECT_EQ(220u, devcaps_Dispatch(nullptr, DC_SIZE, nullptr, 7, nullptr, nullptr, nullptr));
}

// Width and length are searched independently, so an extent need not match a real paper. With A4
// (2100 x 2970) and Letter (2159 x 2794) the minimum is 2100 by 2794. The length goes into the
// high word and the width into the low word. When no paper has a size, the answer is DEVCAPS_FAIL,
// not 0.
TEST(DevCaps, ExtentsOverPapersWithASize) {
  DevcapsPaper papers[3] = {};
  papers[0].width = 2100;
  papers[0].length = 2970;
  papers[1].width = 2159;
  papers[1].length = 2794;
  // A user paper without a matching form has no size and does not count.
  EXPECT_EQ((2794u << 16) | 2100u, devcaps_PaperExtent(papers, 3, TRUE));
  EXPECT_EQ((2970u << 16) | 2159u, devcaps_PaperExtent(papers, 3, FALSE));
  EXPECT_EQ(DEVCAPS_FAIL, devcaps_PaperExtent(papers + 2, 1, TRUE));
}

// Installs the sample database for a simulated printer and fills both records with its defaults.
// The private system root has to be set before AddPrinter, so that the printer is registered
// inside it.
class DevCapsSample : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(item_test::BindSettingsLibrary());
    ddd_test::OwnSystemRoot("items-devcaps");
    std::u16string path = item_test::SampleCopy("devcaps");
    printer_ = ddd_test::AddPrinter(u"Tavo Caps", u"Tavo Caps", path.c_str());
    ASSERT_NE(nullptr, printer_);
    db_ = ddd_Open(printer_);
    ASSERT_NE(nullptr, db_);
    ASSERT_TRUE(item_SetAllDefaults(db_, r_.dm.get(), r_.pd.get(), u"Tavo Caps"));
  }
  // Removing the printers and drivers leaves none registered for the next test in this process.
  void TearDown() override {
    ddd_Close(db_);
    ClosePrinter(printer_);
    tavo_sim_RemoveAllPrinters();
    tavo_sim_RemoveAllPrinterDrivers();
  }
  // The default 7 sets the three low flag bits, which vouch for the records passed along. A test
  // can pass fewer bits to make a record count as absent although its pointer is given.
  DWORD Ask(WORD index, void* out, DWORD flags = 7) {
    return devcaps_Dispatch(printer_, index, out, flags, r_.dm.get(), r_.pd.get(), db_);
  }
  HANDLE printer_ = nullptr;
  DddDatabase* db_ = nullptr;
  item_test::Records r_;
};

TEST_F(DevCapsSample, PapersBinsAndDeviceValues) {
  // A null output buffer asks for the count alone; the same count then sizes the buffer of the
  // second call.
  ASSERT_EQ(5u, Ask(DC_PAPERS, nullptr));
  std::vector<WORD> codes(5);
  ASSERT_EQ(5u, Ask(DC_PAPERS, codes.data()));
  EXPECT_EQ((std::vector<WORD>{9, 1, 5, 11, 0}), codes);  // "Custom" matches no form
  // Names lie in slots of fixed width, so paper n starts at n * DEVCAPS_PAPER_NAME_CHARS; slot 2
  // belongs to code 5.
  std::vector<WCHAR> names(5 * DEVCAPS_PAPER_NAME_CHARS);
  ASSERT_EQ(5u, Ask(DC_PAPERNAMES, names.data()));
  EXPECT_EQ(std::u16string(u"Legal"), &names[2 * DEVCAPS_PAPER_NAME_CHARS]);
  std::vector<LONG> sizes(10);
  ASSERT_EQ(5u, Ask(DC_PAPERSIZE, sizes.data()));
  // Sizes are width and length pairs: entries 6 and 7 are paper 3 (code 11), 1480 by 2100.
  EXPECT_EQ(1480, sizes[6]);
  EXPECT_EQ(2100, sizes[7]);
  EXPECT_EQ((2100u << 16) | 1480u, Ask(DC_MINEXTENT, nullptr));
  // The paper without a form adds no size here either; otherwise the minimum above would be 0.
  EXPECT_EQ((3556u << 16) | 2159u, Ask(DC_MAXEXTENT, nullptr));
  EXPECT_EQ(DEVCAPS_FAIL, Ask(DC_PAPERS, nullptr, DEVCAPS_HAVE_DB));  // settings needed

  std::vector<WORD> bins(3);
  ASSERT_EQ(3u, Ask(DC_BINS, bins.data()));
  EXPECT_EQ((std::vector<WORD>{7, 260, 261}), bins);
  std::vector<WCHAR> binNames(3 * DEVCAPS_BIN_NAME_CHARS);
  ASSERT_EQ(3u, Ask(DC_BINNAMES, binNames.data()));
  EXPECT_EQ(std::u16string(u"Tray 1"), &binNames[DEVCAPS_BIN_NAME_CHARS]);

  EXPECT_EQ(999u, Ask(DC_COPIES, nullptr));
  EXPECT_EQ(1u, Ask(DC_COLORDEVICE, nullptr));
  EXPECT_EQ(30u, Ask(DC_PRINTRATEPPM, nullptr));
  EXPECT_EQ(0u, Ask(DC_DUPLEX, nullptr));
  EXPECT_EQ(0x2144u, Ask(DC_DRIVER, nullptr));
  EXPECT_EQ(r_.dm->pub.dmFields, Ask(DC_FIELDS, nullptr));
  EXPECT_EQ(DEVCAPS_FAIL, Ask(DC_ENUMRESOLUTIONS, nullptr));  // the sample has no item 14
  std::vector<WCHAR> media(5 * DEVCAPS_PAPER_NAME_CHARS);
  ASSERT_EQ(5u, Ask(DC_MEDIAREADY, media.data()));
  EXPECT_EQ(std::u16string(u"Custom"), &media[4 * DEVCAPS_PAPER_NAME_CHARS]);
}

TEST_F(DevCapsSample, BinsListedByTheConstraintCheck) {
  // The check refuses code 7 and lists another tray if it is asked with item 265 and mode 3. A
  // count of 2 therefore also proves that 260 and 261 reached the check with these arguments.
  devcaps_SetBinCheck([](HANDLE, DddDatabase*, DrvDevmode*, DrvPrinterData*, DDMID id, WORD code, INT mode,
                         BOOL* listed) {
    // Trays that are also input-tray options are asked as such.
    *listed = code != 7 && (code == 7 || (id == 265 && mode == 3));
    return TRUE;
  });
  std::vector<WORD> bins(3);
  EXPECT_EQ(2u, Ask(DC_BINS, bins.data()));
  EXPECT_EQ(260, bins[0]);
  // A check that returns FALSE makes the whole request fail instead of shortening the list.
  devcaps_SetBinCheck([](HANDLE, DddDatabase*, DrvDevmode*, DrvPrinterData*, DDMID, WORD, INT, BOOL*) {
    return FALSE;
  });
  EXPECT_EQ(DEVCAPS_FAIL, Ask(DC_BINS, bins.data()));
  // The check is registered without a printer or database, so it would stay in force for later
  // tests if it were not removed.
  devcaps_SetBinCheck(nullptr);
}

// A model of two papers and a source with a long name.
TEST(DevCapsModel, ExtentOfTwoPapersAndShortenedBinNames) {
  ASSERT_TRUE(item_test::BindSettingsLibrary());
  ddd_test::OwnSystemRoot("items-devcaps-model");
  std::string dir = ddd_test::ScratchDir("items-devcaps-model");
  std::string sample = std::string(TAVO_SOURCE_DIR) + "/data/models/sample.ddd.txt";
  // Includes are relative to the including file: the sample goes beside it.
  ddd_test::WriteFile(dir + "/sample.ddd.txt", ddd_test::ReadFile(sample));
  // Items 8 and 13 come after the include and replace those of the sample: the answers below know
  // two papers and one source.
  std::string source = "include \"sample.ddd.txt\"\n"
                       "item 8 \"Paper Size\" kind=1\n"
                       "  option \"A4\" short:9 default target=10:9\n"
                       "  option \"Letter\" short:1 target=10:1\n"
                       "end\n"
                       "item 13 \"Default Source\" kind=1\n"
                       "  option \"Manual feed slot at the right side\" short:260 default target=5:260\n"
                       "end\n";
  ddd_test::WriteFile(dir + "/two.ddd.txt", std::vector<BYTE>(source.begin(), source.end()));
  std::string cmd = "'";
  cmd += ddd_test::ModulePath("../bin/dddbuild");
  cmd += "' '" + dir + "/two.ddd.txt' '" + dir + "/TWO.DDD'";
  ASSERT_EQ(0, std::system((cmd + " >/dev/null").c_str()));
  std::u16string path = ddd_test::WindowsPath(dir + "/TWO.DDD");
  ASSERT_FALSE(path.empty());
  HANDLE printer = ddd_test::AddPrinter(u"Tavo Two", u"Tavo Two", path.c_str());
  ASSERT_NE(nullptr, printer);
  DddDatabase* db = ddd_Open(printer);
  ASSERT_NE(nullptr, db);
  item_test::Records r;
  ASSERT_TRUE(item_SetAllDefaults(db, r.dm.get(), r.pd.get(), u"Tavo Two"));
  EXPECT_EQ((2794u << 16) | 2100u, devcaps_Dispatch(printer, DC_MINEXTENT, nullptr, 7, r.dm.get(), r.pd.get(), db));
  // The buffer starts full of 'x', so the terminator has to be written by the call. The name has
  // 34 characters and is cut to 23 plus the zero.
  std::vector<WCHAR> names(DEVCAPS_BIN_NAME_CHARS, u'x');
  ASSERT_EQ(1u, devcaps_Dispatch(printer, DC_BINNAMES, names.data(), 7, r.dm.get(), r.pd.get(), db));
  EXPECT_EQ(std::u16string(u"Manual feed slot at the"), names.data());
  ddd_Close(db);
  ClosePrinter(printer);
  tavo_sim_RemoveAllPrinters();
  tavo_sim_RemoveAllPrinterDrivers();
}

}  // namespace
