/*
 * Checks the output library against the simulated spooler, from the exported functions down to the
 * bytes of the finished job. The fixture loads the library by name, opens a printer and starts a
 * document; each test writes, reads the counters, and ends the document through job() to see what
 * arrived. The library's mode is process-wide, so the fixture resets it before and after each
 * test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "SO_Output.h"
#include "platform/tavo_sim.h"
#include "platform/winerror.h"
#include "platform/winload.h"
#include "platform/winspool.h"

namespace {

// A file that can't be opened reads as empty, the same as an empty one.
std::string readFile(const std::string& path) {
  std::string out;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
  }
  return out;
}

class Output : public ::testing::Test {
 protected:
  // The order matters: the system root must be set before the printer is added, and the document
  // must be started before a test writes. mkdtemp replaces the X's in root itself, so every test
  // gets a fresh directory.
  void SetUp() override {
    const char* tmp = getenv("TAVO_TEST_TMP");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    mkdir(base.c_str(), 0775);
    std::string root = base + "/spoolout-XXXXXX";
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    ASSERT_TRUE(tavo_sim_SetSystemRoot(root.c_str()));
    tavo_sim_RemoveAllPrinters();
    ASSERT_TRUE(tavo_sim_AddPrinter(u"Out", u"LPT1:", u"Tavo"));
    module = LoadLibraryW(u"spoolout.dll");
    ASSERT_NE(module, nullptr);
    writeSpool = tavo_proc<SO_WriteSpoolFn>(module, "SO_WriteSpool");
    control = tavo_proc<SO_TestControlFn>(module, "SO_TestControl");
    ASSERT_NE(writeSpool, nullptr);
    ASSERT_NE(control, nullptr);
    control(SO_TEST_RESET, 0);
    ASSERT_TRUE(OpenPrinterW(u"Out", &printer, nullptr));
    DOC_INFO_1W di{};
    ASSERT_NE(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&di)), 0u);
  }
  void TearDown() override {
    control(SO_TEST_RESET, 0);
    ClosePrinter(printer);
    FreeLibrary(module);
    tavo_sim_RemoveAllPrinters();
  }
  // Ends the document first, so it belongs at the end of a test, after the last write.
  std::string job() {
    EndDocPrinter(printer);
    char path[1024];
    return tavo_sim_GetLastJob(u"Out", nullptr, path, sizeof path) ? readFile(path) : "<none>";
  }
  // What the rendering library's output channel does with the writer: on an
  // invalid-handle failure it retries the same bytes with WritePrinter.
  DWORD writeOutput(const std::string& s) {
    DWORD written = 0;
    auto* data = const_cast<char*>(s.data());
    auto size = static_cast<DWORD>(s.size());
    if (writeSpool(printer, data, size, &written)) return written;
    if (GetLastError() == ERROR_INVALID_HANDLE && WritePrinter(printer, data, size, &written)) return written;
    return 0;
  }
  HMODULE module = nullptr;
  SO_WriteSpoolFn writeSpool = nullptr;
  SO_TestControlFn control = nullptr;
  HANDLE printer = nullptr;
};

TEST_F(Output, ForwardsToThePrinterAndCounts) {
  EXPECT_EQ(writeOutput("@PJL JOB\r\n"), 10u);
  EXPECT_EQ(writeOutput("page"), 4u);
  EXPECT_EQ(control(SO_TEST_CALL_COUNT, 0), 2);
  // 10 bytes and 4 bytes; the line ends count as two each.
  EXPECT_EQ(control(SO_TEST_BYTE_COUNT, 0), 14);
  EXPECT_EQ(job(), "@PJL JOB\r\npage");
  // An unknown handle fails as WritePrinter does.
  DWORD written = 9;
  EXPECT_FALSE(writeSpool(reinterpret_cast<HANDLE>(0x77), const_cast<char*>("x"), 1, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(written, 0u);
}

TEST_F(Output, InvalidHandleFailureFallsBackToWritePrinterOnce) {
  control(SO_TEST_FAIL_INVALID_HANDLE, 2);  // the next two calls
  EXPECT_EQ(writeOutput("one,"), 4u);
  EXPECT_EQ(writeOutput("two,"), 4u);
  EXPECT_EQ(writeOutput("three"), 5u);  // the library works again
  // The two forced failures count as calls, but their 8 bytes went straight to WritePrinter and
  // are missing from the byte count.
  EXPECT_EQ(control(SO_TEST_CALL_COUNT, 0), 3);
  EXPECT_EQ(control(SO_TEST_BYTE_COUNT, 0), 5);  // only the last went through it
  EXPECT_EQ(job(), "one,two,three");  // every byte once, in order
}

TEST_F(Output, OtherFailuresAndShortWritesReachTheCaller) {
  control(SO_TEST_FAIL_ERROR, ERROR_WRITE_FAULT);
  // This error is not the invalid-handle one, so writeOutput doesn't retry and the text never
  // reaches the job.
  EXPECT_EQ(writeOutput("dropped"), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
  control(SO_TEST_SHORT_WRITE, 3);
  EXPECT_EQ(writeOutput("abcdef"), 3u);
  EXPECT_EQ(control(SO_TEST_CALL_COUNT, 0), 2);
  // An unknown mode is answered with -1 and changes nothing.
  EXPECT_EQ(control(99, 0), -1);
  EXPECT_EQ(job(), "abc");
}

}  // namespace
