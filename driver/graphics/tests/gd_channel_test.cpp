// The output channel and the journal store under it: buffering and its
// targets per mode, journal windows, records and pages, the registry
// records of temporary files, vint numbers, record arrays, spooler jobs.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/graphics/gd_Channel.h"
#include "driver/graphics/gd_Render.h"
#include "driver/graphics/tests/gd_fixture.h"
#include "platform/tavo_sim.h"
#include "platform/tavo_sim_info.h"
#include "platform/winfile.h"
#include "platform/wininfo.h"
#include "platform/winreg.h"
#include "platform/winspool.h"

namespace {

// Runs the channel through its modes and checks what ends up in the printer job, the copy file or
// the journal. SetUp gives a test its own system root and a channel that is still closed; the test
// opens it on a spooler and then starts a copy or a journal window on top. Journal data go in
// between chn_BeginPage and chn_EndPage and are read back with chn_OpenStoredPage before
// chn_EndJournal deletes the file. Disk, spooler and memory failures are switched on through
// tavo_sim_ calls, whose state is global and has to be reset. The number, record array and
// temporary name tests work without a channel.
struct ChannelTest : ::testing::Test {
  void SetUp() override {
    dir = gd_test::OwnSystemRoot(::testing::UnitTest::GetInstance()->current_test_info()->name());
    c = chn_Create(nullptr);
    ASSERT_NE(c, nullptr);
  }
  // Only destroys: a test that opens the channel on a spooler closes it itself, before it closes
  // the printer handle.
  void TearDown() override { chn_Destroy(c); }
  std::string dir;
  DrvChannel* c = nullptr;
};

TEST_F(ChannelTest, WritesAreBufferedUpToTheBufferAndLargerOnesGoStraightThrough) {
  HANDLE printer = gd_test::StartedPrinter(u"p");
  ASSERT_NE(printer, nullptr);
  // The check for an open channel comes before the one for length; the same empty write succeeds
  // once the spooler is open.
  EXPECT_EQ(chn_Write(c, 0, nullptr), -1) << "a closed channel takes nothing, not even nothing";
  ASSERT_EQ(chn_OpenSpooler(c, printer), 0);
  EXPECT_EQ(chn_Write(c, 0, nullptr), 0);
  EXPECT_EQ(chn_Write(c, 1, nullptr), -1);
  // 48 + 2000 = 2048 fills the buffer to the last byte, so the single byte after it has no room.
  std::vector<BYTE> a(48, 'a'), b(2000, 'b'), d(1, 'd');
  ASSERT_EQ(chn_Write(c, 48, a.data()), 48);
  ASSERT_EQ(chn_Write(c, 2000, b.data()), 2000);
  EXPECT_EQ(c->fill, 2048u) << "exactly the room left is buffered";
  ASSERT_EQ(chn_Write(c, 1, d.data()), 1);
  EXPECT_EQ(c->fill, 0u) << "one byte more flushes and bypasses the buffer";
  ASSERT_EQ(chn_Close(c), 0);
  EndDocPrinter(printer);
  ClosePrinter(printer);
  const auto job = gd_test::LastJob(u"p");
  // 48 + 2000 + 1. The bytes at 0, 48 and 2048 are the first of each write, so they show that the
  // flush went out ahead of the direct byte.
  ASSERT_EQ(job.size(), 2049u);
  EXPECT_EQ(job[0], 'a');
  EXPECT_EQ(job[48], 'b');
  EXPECT_EQ(job[2048], 'd');
}

TEST_F(ChannelTest, LargeSpoolerWritesArriveWhole) {
  HANDLE printer = gd_test::StartedPrinter(u"p");
  ASSERT_NE(printer, nullptr);
  std::vector<BYTE> big(2500000);
  // Neighbouring bytes differ and the pattern repeats only after 256, so most lost or shifted
  // pieces would break the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<BYTE>(i * 7);
  DWORD written = 0;
  ASSERT_EQ(prn_Write(printer, big.data(), static_cast<DWORD>(big.size()), &written), 0);
  EXPECT_EQ(written, 2500000u);
  // A piece that the spooler takes short ends the write with nothing counted.
  tavo_sim_ShortWritePrinter(1, 10);
  EXPECT_EQ(prn_Write(printer, big.data(), static_cast<DWORD>(big.size()), &written), -1);
  // The count still held 2500000 from the first write, so the failing call must have set it to 0
  // itself.
  EXPECT_EQ(written, 0u);
  tavo_sim_ShortWritePrinter(0, 0);
  EndDocPrinter(printer);
  ClosePrinter(printer);
  const auto job = gd_test::LastJob(u"p");
  // At least, not exactly: the failed second write may have left bytes behind the first block, and
  // only the first block is compared.
  ASSERT_GE(job.size(), big.size());
  EXPECT_TRUE(std::equal(big.begin(), big.end(), job.begin()));
}

// A form copy (mode 4) writes the journal's opcodes into its file only: the
// printer receives page language from the rendering library, never opcodes.
TEST_F(ChannelTest, CopyModeKeepsJournalBytesOutOfThePrinterStream) {
  HANDLE printer = gd_test::StartedPrinter(u"p");
  ASSERT_NE(printer, nullptr);
  ASSERT_EQ(chn_OpenSpooler(c, printer), 0);
  const std::u16string copy = tavo::ToWindowsPath(dir + "/form.bin");
  ASSERT_EQ(chn_StartCopy(c, copy.c_str()), 0);
  EXPECT_EQ(c->mode, CHN_SPOOLER_AND_FILE);
  // This channel never gets a job block, so the direct call has nothing to go through.
  ASSERT_EQ(cmd_InitPath(c), -1) << "the direct half fails without a rendering job";
  const BYTE ops[4] = {'B', 'A', 'B', 'C'};
  ASSERT_EQ(chn_Write(c, 4, ops), 4);
  ASSERT_EQ(chn_EndCopy(c), 0);
  EXPECT_EQ(c->mode, CHN_SPOOLER);
  ASSERT_EQ(chn_Close(c), 0);
  EndDocPrinter(printer);
  ClosePrinter(printer);
  // Neither the failed cmd_InitPath nor the four opcode bytes reached the printer.
  EXPECT_EQ(gd_test::LastJob(u"p").size(), 0u);
  // Exactly the four bytes written by hand: the failed cmd_InitPath left no opcode in the copy
  // either.
  EXPECT_EQ(gd_test::ReadFile(dir + "/form.bin"), (std::vector<unsigned char>{'B', 'A', 'B', 'C'}));
}

// A full disk under the journal asks whether to retry: OK writes the rest
// where the write stopped, Cancel leaves the store unusable. The built-in
// text names the temporary file's drive.
TEST_F(ChannelTest, AFullDiskUnderTheJournalAsksAndRetriesOrGivesUp) {
  HANDLE printer = gd_test::StartedPrinter(u"p");
  ASSERT_NE(printer, nullptr);
  ASSERT_EQ(chn_OpenSpooler(c, printer), 0);
  ASSERT_EQ(chn_BeginJournal(c, 0, 116, 1), 0);
  ASSERT_EQ(chn_BeginPage(c, 0), 0);
  tavo_sim_ClearMessageBoxes();
  // The answer is queued first because the box is raised and answered inside chn_Write.
  tavo_sim_QueueMessageBoxAnswer(IDOK);
  tavo_sim_FailFileWrite(1, 3);
  // 3000 bytes exceed the 2048 of the buffer, so they go to the disk at once and the failure shows
  // in this very write, not in a later flush.
  std::vector<BYTE> block(3000);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<BYTE>(i * 7);
  ASSERT_EQ(chn_Write(c, static_cast<DWORD>(block.size()), block.data()), 3000) << "written whole after OK";
  ASSERT_EQ(tavo_sim_GetMessageBoxCount(), 1u);
  TAVO_SIM_MESSAGEBOX box{};
  ASSERT_TRUE(tavo_sim_GetMessageBox(0, &box));
  EXPECT_EQ(std::u16string(box.caption), u"警告");
  const std::u16string text = box.text;
  // A path such as C:\T\x.TMP gives the letter C; a name without a colon in second place gives a
  // blank.
  const WCHAR drive = c->store.fileName[1] == u':' ? c->store.fileName[0] : u' ';
  EXPECT_EQ(text.find(std::u16string(1, drive) + u"ドライブ"), 21u) << "the drive letter in place of %c";
  EXPECT_EQ(text.find(u"%"), std::u16string::npos);
  EXPECT_EQ(box.type, UINT{MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND});
  ASSERT_EQ(chn_EndPage(c), 0);
  char back[3000];
  ASSERT_EQ(chn_OpenStoredPage(c, 0), 0);
  ASSERT_EQ(chn_ReadBlock(c, 3000, back), 3000);
  // Had the retry begun the block again, the bytes already taken would stand twice and shift the
  // rest.
  EXPECT_EQ(std::memcmp(back, block.data(), 3000), 0) << "the retry wrote on where the disk stopped";

  // A new window creates a new store, so the Cancel case does not build on the file that was just
  // retried.
  ASSERT_EQ(chn_EndJournal(c), 0);
  ASSERT_EQ(chn_BeginJournal(c, 0, 116, 1), 0);
  ASSERT_EQ(chn_BeginPage(c, 0), 0);
  tavo_sim_QueueMessageBoxAnswer(IDCANCEL);
  tavo_sim_FailFileWrite(1, 0);
  EXPECT_EQ(chn_Write(c, static_cast<DWORD>(block.size()), block.data()), -1);
  // The first box is still counted, as the list was not cleared in between.
  EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 2u);
  EXPECT_NE(jst_IsOpen(&c->store), 1) << "Cancel gives the journal up";
  tavo_sim_FailFileWrite(0, 0);
  // The result is left unchecked because the store was already given up; the call only clears away
  // the window.
  chn_EndJournal(c);
  chn_Close(c);
  ClosePrinter(printer);
  tavo_sim_ClearMessageBoxes();
}

// The copy file that cannot take its bytes asks the same: OK writes the
// rest, Cancel fails the flush.
TEST_F(ChannelTest, ACopyFileThatCannotBeWrittenAsksToRetry) {
  HANDLE printer = gd_test::StartedPrinter(u"p");
  ASSERT_NE(printer, nullptr);
  ASSERT_EQ(chn_OpenSpooler(c, printer), 0);
  const std::u16string copy = tavo::ToWindowsPath(dir + "/form.bin");
  ASSERT_EQ(chn_StartCopy(c, copy.c_str()), 0);
  c->messageId = 4;
  tavo_sim_ClearMessageBoxes();
  const BYTE ops[4] = {'B', 'A', 'B', 'C'};
  tavo_sim_QueueMessageBoxAnswer(IDOK);
  tavo_sim_FailFileWrite(1, 1);
  // Four bytes fit in the buffer, so the write succeeds whatever the disk does; the failure and
  // its box come with chn_Flush.
  ASSERT_EQ(chn_Write(c, 4, ops), 4);
  ASSERT_EQ(chn_Flush(c), 0);
  ASSERT_EQ(tavo_sim_GetMessageBoxCount(), 1u);
  TAVO_SIM_MESSAGEBOX box{};
  ASSERT_TRUE(tavo_sim_GetMessageBox(0, &box));
  EXPECT_EQ(box.type, UINT{MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND});
  tavo_sim_QueueMessageBoxAnswer(IDCANCEL);
  tavo_sim_FailFileWrite(1, 0);
  ASSERT_EQ(chn_Write(c, 4, ops), 4);
  EXPECT_EQ(chn_Flush(c), -1) << "Cancel fails the flush";
  EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 2u);
  // Writing works again before chn_EndCopy, so bytes still waiting after the cancelled flush would
  // reach the file here.
  tavo_sim_FailFileWrite(0, 0);
  ASSERT_EQ(chn_EndCopy(c), 0);
  chn_Close(c);
  EndDocPrinter(printer);
  ClosePrinter(printer);
  // One set of four bytes: the retry did not repeat the part already written, and the cancelled
  // second set was dropped.
  EXPECT_EQ(gd_test::ReadFile(dir + "/form.bin"), (std::vector<unsigned char>{'B', 'A', 'B', 'C'}));
  tavo_sim_ClearMessageBoxes();
}

TEST_F(ChannelTest, JournalPagesKeepTheirBytesAndChainedRecords) {
  HANDLE printer = gd_test::StartedPrinter(u"p");
  ASSERT_NE(printer, nullptr);
  ASSERT_EQ(chn_OpenSpooler(c, printer), 0);
  // The window starts at page 5, so 5 is the first page it accepts.
  ASSERT_EQ(chn_BeginJournal(c, 5, 116, 1), 0);
  EXPECT_EQ(chn_BeginPage(c, 6), -1) << "pages come in order from the window's first";
  // No page is open, since the attempt at page 6 was refused.
  EXPECT_EQ(chn_EndPage(c), -1);
  // Page 5: command bytes around three records.
  ASSERT_EQ(chn_BeginPage(c, 5), 0);
  ASSERT_EQ(chn_Write(c, 3, "abc"), 3);
  ASSERT_EQ(chn_AddRecord(c, 0, 4, "PSRT"), 0);
  ASSERT_EQ(chn_Write(c, 2, "de"), 2);
  // Two records without data directly after each other, to test a distance that covers nothing but
  // a header.
  ASSERT_EQ(chn_AddRecord(c, 1, 0, nullptr), 0);
  ASSERT_EQ(chn_AddRecord(c, 2, 0, nullptr), 0);
  ASSERT_EQ(chn_EndPage(c), 0);
  // Page 6 grows both arrays and has no records.
  ASSERT_EQ(chn_BeginPage(c, 6), 0);
  ASSERT_EQ(chn_Write(c, 4, "wxyz"), 4);
  ASSERT_EQ(chn_EndPage(c), 0);
  EXPECT_EQ(ra_Slots(&c->pageIndex), 2);

  char buf[16] = {};
  JnlRecordHeader h{};
  ASSERT_EQ(chn_OpenStoredPage(c, 5), 0);
  // Room for 16 is offered, but a block ends where the next record header begins.
  EXPECT_EQ(chn_ReadBlock(c, 16, buf), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(chn_ReadBlock(c, 16, buf), 0) << "the reader stops at the record";
  ASSERT_EQ(chn_NextRecord(c, &h), 0);
  EXPECT_EQ(h.kind, 0);
  EXPECT_EQ(h.length, 4);
  EXPECT_EQ(h.distance, 8 + 4 + 2) << "to the next header";
  // The record's data are taken before the next chn_ReadBlock, which then continues with the
  // command bytes behind them, "de".
  ASSERT_EQ(chn_ReadRecordData(c, 4, buf), 0);
  EXPECT_EQ(std::string(buf, 4), "PSRT");
  EXPECT_EQ(chn_ReadBlock(c, 16, buf), 2);
  ASSERT_EQ(chn_NextRecord(c, &h), 0);
  EXPECT_EQ(h.kind, 1);
  // Only the 8 header bytes, as record 2 follows at once.
  EXPECT_EQ(h.distance, 8);
  ASSERT_EQ(chn_NextRecord(c, &h), 0);
  EXPECT_EQ(h.kind, 2);
  EXPECT_EQ(h.distance, 0) << "the last record";
  // 3 reports that the page has no further record, and differs from the -1 of an error.
  EXPECT_EQ(chn_NextRecord(c, &h), 3);

  ASSERT_EQ(chn_OpenStoredPage(c, 6), 0);
  EXPECT_EQ(chn_ReadBlock(c, 16, buf), 4);
  EXPECT_EQ(chn_NextRecord(c, &h), 3) << "a page without records reads to its end";
  EXPECT_EQ(chn_OpenStoredPage(c, 7), -1);

  // The name is copied while the store is open, because the check after chn_EndJournal needs it.
  const std::u16string file = c->store.fileName;
  ASSERT_EQ(GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES, true);
  ASSERT_EQ(chn_EndJournal(c), 0);
  EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES) << "the window takes its file along";
  chn_Close(c);
  ClosePrinter(printer);
}

TEST_F(ChannelTest, TemporaryFilesAreRecordedAndStaleOnesPurged) {
  JnlStore& s = c->store;
  ASSERT_EQ(jst_SetRegistryBase(&s, u"Software\\Tavo\\Test\\"), 0);
  // A missing key is an error, while an existing key without records, as at the end of this part,
  // is a success.
  EXPECT_EQ(jst_Purge(&s), -1) << "no TempFile key yet";
  ASSERT_EQ(jst_Create(&s), 0);
  const std::u16string name = s.fileName;
  EXPECT_NE(name.find(u"MQP"), std::u16string::npos);
  std::u16string key = u"Software\\Tavo\\Test\\TempFile\\";
  // A backslash would split the path into nested registry keys, so C:\T\MQP1.TMP is recorded as
  // the single key C:/T/MQP1.TMP.
  for (char16_t ch : name) key += ch == u'\\' ? u'/' : ch;
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h), 0) << "the record names the file";
  WCHAR value[64] = {};
  DWORD size = sizeof value, type = 0;
  // The null name reads the key's default value.
  ASSERT_EQ(RegQueryValueExW(h, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size), 0);
  RegCloseKey(h);
  EXPECT_EQ(value[0], u'[');
  // A crashed job leaves file and record; the next purge removes both.
  ASSERT_EQ(fio_Close(s.file), 0);
  // The store forgets its file without deleting it, which is the state a crash leaves behind. The
  // handle was closed first so that the purge can delete the file.
  s.file = INVALID_HANDLE_VALUE;
  s.fileName[0] = 0;
  ASSERT_EQ(jst_Purge(&s), 0);
  EXPECT_EQ(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h), 0);
  EXPECT_EQ(jst_Purge(&s), 0) << "an empty TempFile key";

  // A record naming a file that is not the store's own: the record goes,
  // the file stays.
  struct Case {
    std::u16string path;
    bool own;
  };
  WCHAR tmp[261];
  ASSERT_GT(GetTempPathW(261, tmp), 0u);
  // Hides the fixture's dir. GetTempPathW ends its result with a backslash, so names can be
  // appended directly.
  const std::u16string dir = tmp;
  // The rule these cases pin down: directly in the temporary directory, MQP in either case,
  // hexadecimal digits, then .TMP. G is no such digit, a subdirectory does not count, and five
  // digits are too many while three are accepted.
  const Case cases[] = {{dir + u"MQP1A2.TMP", true},   {dir + u"mqpff.tmp", true},
                        {dir + u"other.TMP", false},   {dir + u"MQP12G.TMP", false},
                        {dir + u"sub\\MQP1.TMP", false}, {u"C:\\Users\\victim.doc", false},
                        {dir + u"MQP12345.TMP", false}};
  for (const Case& k : cases)
    EXPECT_EQ(jst_IsOwnTempFile(k.path.c_str()) != 0, k.own) << std::string(k.path.begin(), k.path.end());
  const std::u16string victim = u"C:\\victim.txt";
  HANDLE f = CreateFileW(victim.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  // Closed before the purge, so that an open handle cannot be the reason why the file survives.
  CloseHandle(f);
  // Plants a record for a file that the store did not create.
  ASSERT_EQ(jst_AddRecord(&s, victim.c_str()), 0);
  ASSERT_EQ(jst_Purge(&s), 0);
  EXPECT_NE(GetFileAttributesW(victim.c_str()), INVALID_FILE_ATTRIBUTES) << "not the driver's file";
  std::u16string victimKey = u"Software\\Tavo\\Test\\TempFile\\";
  for (char16_t ch : victim) victimKey += ch == u'\\' ? u'/' : ch;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, victimKey.c_str(), 0, KEY_READ, &h), 0) << "its record is dropped";
  DeleteFileW(victim.c_str());
  // A base path of 200 characters is refused.
  EXPECT_EQ(jst_SetRegistryBase(&s, std::u16string(200, u'x').c_str()), -1);
}

TEST(JournalNumbers, VintsReadAndWriteBothWays) {
  LONG v = 0;
  // The top bit says that another byte follows, and later bytes add seven bits each: 1 * 128 + 0 =
  // 128.
  const BYTE two[] = {0x81, 0x00};
  ASSERT_EQ(jnl_ReadVint(two, 2, &v), 2);
  EXPECT_EQ(v, 128);
  // In the first byte 0x40 is the sign and the low six bits are the magnitude: 0x45 is minus 5.
  const BYTE neg[] = {0x45};
  ASSERT_EQ(jnl_ReadVint(neg, 1, &v), 1);
  EXPECT_EQ(v, -5);
  EXPECT_EQ(jnl_ReadVint(two, 1, &v), -1) << "cut off inside the number";
  // 63 is the largest magnitude for one byte and 8191, with 6 + 7 = 13 bits, the largest for two;
  // 64 and 8192 each need one byte more. The largest LONG has 31 bits and takes five bytes, within
  // the six of out.
  for (LONG x : {0, 1, 63, 64, 127, 128, -128, 8191, 8192, 1000000, -1000000, 0x7FFFFFFF}) {
    BYTE out[6];
    const INT n = jnl_WriteVint(x, out);
    // The reader must consume exactly as many bytes as were written, or the numbers after it in a
    // journal would be misread.
    ASSERT_EQ(jnl_ReadVint(out, static_cast<DWORD>(n), &v), n) << x;
    EXPECT_EQ(v, x);
  }
}

TEST(RecordArray, GrowsByItsStepAndZeroFills) {
  DrvRecordArray a{};
  ASSERT_EQ(ra_Create(&a, 12, 4), 0);
  const BYTE one[12] = {1, 2, 3};
  // Uses the last of the four slots, so the growth to 8 has to carry it over.
  ASSERT_EQ(ra_Put(&a, 3, one), 0);
  ASSERT_EQ(ra_Grow(&a), 0);
  EXPECT_EQ(ra_Slots(&a), 8);
  BYTE got[12];
  ASSERT_EQ(ra_Get(&a, 3, got), 0);
  EXPECT_EQ(std::memcmp(got, one, 12), 0);
  ASSERT_EQ(ra_Get(&a, 7, got), 0);
  // got still held the record from slot 3, whose first byte is 1, so a zero here was really read
  // from the new slot.
  EXPECT_EQ(got[0] | got[11], 0);
  // Slots run from 0 to 7; ra_Put does not grow the array by itself.
  EXPECT_EQ(ra_Put(&a, 8, one), -1);
  EXPECT_EQ(ra_Create(&a, 0, 4), -1);
  ra_Free(&a);
}

TEST_F(ChannelTest, OwnSpoolerJobsOpenOnlyWhenTheSpoolerAgrees) {
  HANDLE printer = gd_test::StartedPrinter(u"p");
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ(prn_OpenJob(nullptr, u"x"), nullptr);
  HANDLE job = prn_OpenJob(printer, u"recipient 1");
  ASSERT_NE(job, nullptr);
  // The job gets a handle of its own, so closing it leaves the caller's printer handle usable.
  EXPECT_NE(job, printer);
  EXPECT_EQ(prn_CloseJob(job), 0);
  // Out of memory for the printer's name: no job, and never GDI's own handle.
  tavo_sim_FailAllocAfter(1);
  EXPECT_EQ(prn_OpenJob(printer, u"recipient 2"), nullptr);
  // Ends the allocation failures before the next job is opened.
  tavo_sim_FailAllocAfter(0);
  ASSERT_EQ(chn_OpenOwnJob(c, printer, u"recipient 3"), 0);
  // The channel now writes to the new job's handle. chn_CloseOwnJob ends that one, and the printer
  // passed in is still closed by the test.
  EXPECT_NE(c->printer, printer);
  EXPECT_EQ(chn_CloseOwnJob(c), 0);
  EndDocPrinter(printer);
  ClosePrinter(printer);
}

TEST(TempNames, EachNameIsFreshAndItsFileExists) {
  // No fixture here, so the test sets up its system root itself.
  gd_test::OwnSystemRoot("TempNames");
  WCHAR a[260], b[260];
  ASSERT_EQ(fio_MakeTempName(a), 0);
  ASSERT_EQ(fio_MakeTempName(b), 0);
  EXPECT_NE(std::u16string(a), std::u16string(b));
  EXPECT_NE(GetFileAttributesW(a), INVALID_FILE_ATTRIBUTES) << "the name stays reserved by its file";
  // fio_MakeTempName leaves its file behind, so deleting it is up to the caller.
  DeleteFileW(a);
  DeleteFileW(b);
}

}  // namespace
