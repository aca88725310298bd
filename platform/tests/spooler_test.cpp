/*
 * Checks the simulated print spooler by sending jobs through the winspool calls and reading back
 * the file each job leaves under the root's spool folder. A job follows a fixed order: open the
 * printer, start a document, write, end the document, close. The tests cover that path as well as
 * calls made out of order, forced write failures and aborts. Printers and armed failures belong to
 * the process, so the fixture clears them around each test.
 */
#include <gtest/gtest.h>

#include "platform/tavo_sim.h"
#include "platform/winerror.h"
#include "platform/winspool.h"
#include "sim_root.h"

#include <unistd.h>

namespace {

class Spooler : public ::testing::Test {
 protected:
  void SetUp() override {
    root = FreshSystemRoot("spool");
    tavo_sim_RemoveAllPrinters();
    ASSERT_TRUE(tavo_sim_AddPrinter(u"Office Colour", u"IP_10.0.0.5", u"Tavo Colour"));
  }
  void TearDown() override {
    tavo_sim_FailWritePrinter(0, 0);
    tavo_sim_ShortWritePrinter(0, 0);
    tavo_sim_RemoveAllPrinters();
  }
  // Returns the job id, or 0 when the document was refused. The level of 1 has to match
  // DOC_INFO_1W.
  static DWORD startDoc(HANDLE p, const char16_t* name = u"doc") {
    DOC_INFO_1W di{const_cast<LPWSTR>(name), nullptr, const_cast<LPWSTR>(u"RAW")};
    return StartDocPrinterW(p, 1, reinterpret_cast<LPBYTE>(&di));
  }
  // The marker text keeps "there was no job" apart from a job whose file is empty. A null printer
  // asks for the last job on any printer.
  static std::string lastJob(const char16_t* printer) {
    char path[1024];
    return tavo_sim_GetLastJob(printer, nullptr, path, sizeof path) ? ReadHostFile(path) : "<none>";
  }
  static BOOL write(HANDLE p, const std::string& s, DWORD* done) {
    return WritePrinter(p, const_cast<char*>(s.data()), static_cast<DWORD>(s.size()), done);
  }
  std::string root;
};

TEST_F(Spooler, OpensByNameInAnyCase) {
  // Starts out non-null so that the check below can see the failed open clear it.
  HANDLE p = reinterpret_cast<HANDLE>(1);
  EXPECT_FALSE(OpenPrinterW(u"No Such Printer", &p, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  EXPECT_EQ(p, nullptr);
  // Names that differ only in case count as the same printer, so this one clashes with the printer
  // added in SetUp.
  EXPECT_FALSE(tavo_sim_AddPrinter(u"OFFICE COLOUR", u"x", u"y"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_ALREADY_EXISTS));
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  ASSERT_TRUE(OpenPrinterW(u"office colour", &p, &defaults));
  EXPECT_TRUE(ClosePrinter(p));
  ASSERT_TRUE(OpenPrinterA("OFFICE Colour", &p, nullptr));
  EXPECT_TRUE(ClosePrinter(p));
}

TEST_F(Spooler, JobBytesArriveInOrder) {
  HANDLE p;
  ASSERT_TRUE(OpenPrinterW(u"Office Colour", &p, nullptr));
  DWORD first = startDoc(p);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(startDoc(p), 0u);  // one document at a time on a handle
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_STATE));
  std::string expect;
  for (int page = 0; page < 3; ++page) {
    ASSERT_TRUE(StartPagePrinter(p));
    for (int chunk = 0; chunk < 20; ++chunk) {
      // Both length and letter vary, so lost, repeated or swapped chunks change the result.
      // Lengths run from 1 to 1 + 19 * 97 = 1844 bytes, and the letter wraps after Z: page 1,
      // chunk 6 gives 26 % 26 = 0, an A again.
      std::string bytes(static_cast<size_t>(1 + chunk * 97), static_cast<char>('A' + (page * 20 + chunk) % 26));
      DWORD done = 0;
      ASSERT_TRUE(write(p, bytes, &done));
      ASSERT_EQ(done, bytes.size());
      expect += bytes;
    }
    ASSERT_TRUE(EndPagePrinter(p));
  }
  DWORD zero = 5;
  EXPECT_TRUE(WritePrinter(p, nullptr, 0, &zero));
  EXPECT_EQ(zero, 0u);
  ASSERT_TRUE(EndDocPrinter(p));
  // Only the written bytes are expected, so the page calls and the empty write must add nothing to
  // the file.
  EXPECT_EQ(lastJob(u"OFFICE COLOUR"), expect);

  DWORD second = startDoc(p);
  EXPECT_GT(second, first);
  DWORD done;
  ASSERT_TRUE(write(p, "second", &done));
  ASSERT_TRUE(ClosePrinter(p));  // ends the open job
  EXPECT_EQ(lastJob(nullptr), "second");
  DWORD id = 0;
  char path[1024];
  ASSERT_TRUE(tavo_sim_GetLastJob(u"Office Colour", &id, path, sizeof path));
  EXPECT_EQ(id, second);
  // A search backwards from position 0 can match only there, which makes this a test for the
  // prefix.
  EXPECT_EQ(std::string(path).rfind(root + "/spool/", 0), 0u);
}

TEST_F(Spooler, UnknownHandlesAndMissingDocumentsAreRefused) {
  DWORD done = 1;
  HANDLE bogus[] = {nullptr, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x50FFFFF8)};
  for (HANDLE h : bogus) {
    EXPECT_FALSE(WritePrinter(h, const_cast<char*>("x"), 1, &done));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(ClosePrinter(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(startDoc(h), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  HANDLE p;
  ASSERT_TRUE(OpenPrinterW(u"Office Colour", &p, nullptr));
  EXPECT_FALSE(write(p, "x", &done));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));
  EXPECT_FALSE(EndDocPrinter(p));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));
  DOC_INFO_1W di{};
  EXPECT_EQ(StartDocPrinterW(p, 2, reinterpret_cast<LPBYTE>(&di)), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
  ASSERT_TRUE(ClosePrinter(p));
  // The handle value was valid a moment ago, and closing it must be enough to have it refused.
  EXPECT_FALSE(write(p, "x", &done));  // closed
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Spooler, ForcedFailuresAndShortWrites) {
  HANDLE p;
  ASSERT_TRUE(OpenPrinterW(u"Office Colour", &p, nullptr));
  ASSERT_NE(startDoc(p), 0u);
  DWORD done = 0;
  // Fails the next two writes, and their bytes must not reach the job file. The document stays
  // open, so the third write is accepted.
  tavo_sim_FailWritePrinter(2, ERROR_WRITE_FAULT);
  EXPECT_FALSE(write(p, "lost1", &done));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
  EXPECT_FALSE(write(p, "lost2", &done));
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(write(p, "kept", &done));
  // The next write takes only 3 bytes yet reports success, so a caller has to look at done and
  // send the rest. Here abc is taken first and def follows.
  tavo_sim_ShortWritePrinter(1, 3);
  EXPECT_TRUE(write(p, "abcdef", &done));
  EXPECT_EQ(done, 3u);
  EXPECT_TRUE(write(p, "def", &done));
  EXPECT_EQ(done, 3u);
  ASSERT_TRUE(EndDocPrinter(p));
  ClosePrinter(p);
  EXPECT_EQ(lastJob(u"Office Colour"), "keptabcdef");
}

TEST_F(Spooler, PrinterNamesCannotLeaveTheSpoolFolder) {
  ASSERT_TRUE(tavo_sim_AddPrinter(u"..\\..\\evil/../x", u"LPT1:", u"d"));
  HANDLE p;
  ASSERT_TRUE(OpenPrinterW(u"..\\..\\evil/../x", &p, nullptr));
  ASSERT_NE(startDoc(p), 0u);
  char path[1024];
  ASSERT_TRUE(tavo_sim_GetLastJob(nullptr, nullptr, path, sizeof path));
  std::string s = path;
  EXPECT_EQ(s.rfind(root + "/spool/", 0), 0u);
  EXPECT_EQ(s.find("/../"), std::string::npos);
  // Skips the root and the 7 characters of "/spool/". The first and last slash in the rest being
  // the same one means that the printer name added no further folder levels.
  EXPECT_EQ(s.substr(root.size() + 7).find('/'), s.substr(root.size() + 7).rfind('/'));  // one folder deep
  ClosePrinter(p);
}

TEST_F(Spooler, AbortRemovesTheJobFile) {
  HANDLE p;
  ASSERT_TRUE(OpenPrinterW(u"Office Colour", &p, nullptr));
  ASSERT_NE(startDoc(p), 0u);
  DWORD done;
  write(p, "partial", &done);
  // The path is fetched while the job is still open, so that it can be checked once the abort has
  // removed the file.
  char path[1024];
  ASSERT_TRUE(tavo_sim_GetLastJob(nullptr, nullptr, path, sizeof path));
  ASSERT_TRUE(AbortPrinter(p));
  EXPECT_EQ(access(path, F_OK), -1);
  // The abort also ended the document, which leaves nothing to end here.
  EXPECT_FALSE(EndDocPrinter(p));
  ClosePrinter(p);
}

}  // namespace
