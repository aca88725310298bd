/*
 * Checks the text that goes around a print job: the job client ID, the header and trailer built
 * from it, and what is learned from the first buffer the driver sends. Plain TESTs cover the ID
 * makers and the DOC_INFO copy. Wrap tests work on one opened port, whose context carries the port
 * kind, the detected language, the current ID and the list of job nodes from one call to the next.
 * Expected lengths are exact byte counts without the terminating NUL.
 */
#include "monitor/job/LM_JobWrap.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cctype>
#include <cstring>
#include <string>

#include "monitor/client/LM_ManagerClient.h"
#include "monitor/tests/LM_TestPort.h"
#include "platform/tavo_sim.h"
#include "platform/tavo_sim_info.h"
#include "platform/winspool.h"

namespace {

// All three flags are on. The tests below show that with the second one off, header and trailer
// come back with length 0.
LM_WrapOptions usbOptions(const char* jcid) { return {true, true, true, jcid}; }

TEST(JobClientId, CrcIsArc) {
  // 0xBB3D is the published check value of CRC-16/ARC for these nine digits. The register starts
  // at 0, so empty input gives 0.
  EXPECT_EQ(LM_Crc16(reinterpret_cast<const BYTE*>("123456789"), 9), 0xBB3D);
  EXPECT_EQ(LM_Crc16(nullptr, 0), 0);
  EXPECT_EQ(LM_Crc16(reinterpret_cast<const BYTE*>("A"), 1), 0x30C0);
}

TEST(JobClientId, LocalFormatNamesKindComputerCrcAndTicks) {
  LM_ProcessAttach();
  // The ID ends in the tick count, so a fixed one makes its last eight digits predictable.
  tavo_sim_SetVirtualTicks(TRUE, 0x1234ABCD);
  tavo_sim_SetComputerName(u"PC");
  char id[LM_JCID_CHARS] = {};
  ASSERT_EQ(LM_MakeJobClientIdLocal(id), 24u);
  char crc[5];
  std::snprintf(crc, sizeof crc, "%04X", LM_Crc16(reinterpret_cast<const BYTE*>("PC"), 2));
  // 2 + 10 + 4 + 8 = 24 digits. "PC" is 50 43 in hex, filled with zeros to five bytes, while the
  // CRC covers just the two characters and not the filling.
  EXPECT_EQ(std::string(id), std::string("03") + "5043000000" + crc + "1234ABCD");

  tavo_sim_SetComputerName(nullptr);  // no name: zeros, and the CRC of eight stars
  ASSERT_EQ(LM_MakeJobClientIdLocal(id), 24u);
  std::snprintf(crc, sizeof crc, "%04X", LM_Crc16(reinterpret_cast<const BYTE*>("********"), 8));
  EXPECT_EQ(std::string(id), std::string("030000000000") + crc + "1234ABCD");
  tavo_sim_ResetInfo();
  tavo_sim_SetVirtualTicks(FALSE, 0);
}

TEST(JobClientId, NetworkFormIsAGuidInHex) {
  LM_ProcessAttach();
  char id[LM_JCID_CHARS] = {};
  size_t n = LM_MakeJobClientIdGuid(id);
  // A GUID has 128 bits, so at most 32 hex digits; shorter results are accepted down to 24, the
  // length of the local form.
  EXPECT_GE(n, 24u);
  EXPECT_LE(n, 32u);
  EXPECT_EQ(std::strlen(id), n);
  for (size_t i = 0; i < n; ++i) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(id[i])) && !std::islower(id[i]));
  char other[LM_JCID_CHARS] = {};
  LM_MakeJobClientIdGuid(other);
  EXPECT_STRNE(id, other);
}

// gtest builds a new fixture object for each test, so port is constructed again every time. The
// printer is added on USB001 before that port is opened.
struct Wrap : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(tavo_sim_AddPrinter(u"Vantor", u"USB001", u"Quillon Vantor 4410N"));
    ASSERT_TRUE(port.Open(u"USB001"));
  }
  void TearDown() override {
    LM_DeleteQueuedJobs(u"Vantor");
    tavo_sim_RemoveAllPrinters();
  }
  LM_TestPort port;
};

// Header and trailer around a KORA job, read back by the simulated printer.
TEST_F(Wrap, UsbHeaderAndTrailerHaveTheirExactSizes) {
  const char* jcid = "030000000000ABCD1234ABCD";
  ASSERT_EQ(std::strlen(jcid), 24u);
  char header[LM_WRAP_TEXT_MAX], trailer[LM_WRAP_TEXT_MAX];
  // 9 for the UEL, 24 + 21 + 22 for the USTATUS lines, 18 for INFO STATUS and 42 for the JOB line
  // with its 24-character name make 136. The trailer is 42 + 9 = 51.
  ASSERT_EQ(LM_BuildJobHeader(header, usbOptions(jcid), port.c), 136u);
  ASSERT_EQ(LM_BuildJobTrailer(trailer, usbOptions(jcid), port.c), 51u);
  EXPECT_EQ(std::string(header),
            "\x1b%-12345X@PJL USTATUS DEVICE=ON\r\n@PJL USTATUS JOB=ON\r\n@PJL USTATUS PAGE=ON\r\n"
            "@PJL INFO STATUS\r\n@PJL JOB NAME=\"030000000000ABCD1234ABCD\"\r\n");
  EXPECT_EQ(std::string(trailer), "@PJL EOJ NAME=\"030000000000ABCD1234ABCD\"\r\n\x1b%-12345X");

  // The driver's data ends its language section with a UEL of its own.
  std::string job = std::string(header) + "\x1b%-12345X@PJL ENTER LANGUAGE=KORA\r\nPAGE DATA\x1b%-12345X" + trailer;
  DWORD moved = 0;
  port.printer.Write(LM_Bytes(job), LM_Size(job), &moved);
  auto jobs = port.printer.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].name, jcid);
  EXPECT_EQ(jobs[0].language, "KORA");
  EXPECT_EQ(jobs[0].data, "PAGE DATA");
  EXPECT_TRUE(jobs[0].ended);

  port.c->ctrlDBeforeTrailer = 1;
  // The trailer otherwise opens directly with @PJL EOJ and relies on the UEL that ends the
  // driver's data. Here 0x04 and a 9-byte UEL come first: 51 + 10 = 61.
  EXPECT_EQ(LM_BuildJobTrailer(trailer, usbOptions(jcid), port.c), 61u);
  EXPECT_EQ(std::string(trailer, 10), "\x04\x1b%-12345X");
}

TEST_F(Wrap, OptionsAndPortKindsShapeTheHeader) {
  char text[LM_WRAP_TEXT_MAX];
  EXPECT_EQ(LM_BuildJobHeader(text, {false, false, true, "X"}, port.c), 0u);
  EXPECT_EQ(LM_BuildJobTrailer(text, {true, false, true, "X"}, port.c), 0u);
  EXPECT_EQ(LM_BuildJobHeader(text, {false, true, false, "X"}, port.c), 19u);
  EXPECT_STREQ(text, "\x1b%-12345X@PJL JOB\r\n");

  const char* jcid = "0123456789ABCDEF01234567";
  port.c->kind = 0x105;  // network: the JOBATTR line only
  // 9 for the UEL, 24 up to the ID, 24 for the ID and 3 for the quote and line end.
  ASSERT_EQ(LM_BuildJobHeader(text, {false, true, true, jcid}, port.c), 60u);
  EXPECT_EQ(std::string(text), std::string("\x1b%-12345X@PJL SET JOBATTR=\"@JCID=") + jcid + "\"\r\n");
  port.c->kind = 0x21;  // not bidirectional: no status requests and no name
  // Every option is on, yet the port kind decides: what remains is the UEL and a bare 10-byte JOB
  // or EOJ line.
  ASSERT_EQ(LM_BuildJobHeader(text, usbOptions(jcid), port.c), 19u);
  ASSERT_EQ(LM_BuildJobTrailer(text, usbOptions(jcid), port.c), 19u);
  EXPECT_STREQ(text, "@PJL EOJ\r\n\x1b%-12345X");
}

TEST_F(Wrap, TheFirstBufferTellsTheLanguage) {
  LM_PortContext* c = port.c;
  std::strcpy(c->jobClientId, "MONITORJCID");
  // The KORA line inside the PostScript text must not count, because the leading %! has already
  // settled the language.
  std::string ps = "%!PS-Adobe-3.0\n@PJL ENTER LANGUAGE=KORA\n";
  EXPECT_EQ(LM_SniffJobStart(c, reinterpret_cast<BYTE*>(ps.data()), LM_Size(ps)), 1);
  EXPECT_EQ(c->jobLanguage, LM_LANG_POSTSCRIPT);
  EXPECT_EQ(c->postScriptJob, 1u);
  EXPECT_STREQ(c->jobJcidCopy, "MONITORJCID");
  EXPECT_EQ(LM_SniffJobStart(c, reinterpret_cast<BYTE*>(ps.data()), LM_Size(ps)), 0);  // known already

  // A known language makes the next sniff return 0 without a new result, so it is cleared before
  // each new sample.
  LM_ClearJobLanguage(c);
  std::string kora =
      "\x1b%-12345X@PJL JOB\r\n@PJL SET JOBATTR=\"@JCID=DRIVER0001\"\r\n@PJL ENTER LANGUAGE=KORA\r\n"
      "@PJL SET JOBATTR=\"@JCID=AFTER\"\r\n";
  EXPECT_EQ(LM_SniffJobStart(c, reinterpret_cast<BYTE*>(kora.data()), LM_Size(kora)), 1);
  EXPECT_EQ(c->jobLanguage, LM_LANG_PAGE);
  EXPECT_EQ(c->uelSeen, 1u);
  EXPECT_EQ(c->driverJcid, 1u);
  EXPECT_STREQ(c->jobClientId, "DRIVER0001");  // the walk stops at the language line
  EXPECT_STREQ(c->jobJcidCopy, "DRIVER0001");

  LM_ClearJobLanguage(c);
  std::string other = "\x1b%-12345X@PJL ENTER LANGUAGE=PCL\r\n";
  LM_SniffJobStart(c, reinterpret_cast<BYTE*>(other.data()), LM_Size(other));
  EXPECT_EQ(c->jobLanguage, LM_LANG_OTHER);
  LM_ClearJobLanguage(c);
  std::string raw = "plain text";
  LM_SniffJobStart(c, reinterpret_cast<BYTE*>(raw.data()), LM_Size(raw));
  EXPECT_EQ(c->jobLanguage, LM_LANG_OTHER);
}

TEST_F(Wrap, AnEmptyDriverJcidIsBlankedInACopyOfTheJobData) {
  LM_PortContext* c = port.c;
  std::strcpy(c->jobClientId, "OURS");
  const std::string job = "\x1b%-12345X@PJL SET JOBATTR=\"@JCID=\"\r\n@PJL ENTER LANGUAGE=KORA\r\n";
  // The spooler's buffer, read-only: a write into it would fault.
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  // With the data against the end of the mapping, a read beyond the given size would leave the
  // page.
  BYTE* spooler = static_cast<BYTE*>(page) + 4096 - job.size();  // ends at the page's end
  std::memcpy(spooler, job.data(), job.size());
  ASSERT_EQ(mprotect(page, 4096, PROT_READ), 0);
  LM_SniffJobStart(c, spooler, LM_Size(job));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(spooler), job.size()), job);
  // "@JCID=" becomes six spaces, so the length stays the same. The copy belongs to the caller, who
  // releases it with LM_Free.
  BYTE* sent = LM_CopyJobStart(c, spooler, LM_Size(job));
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sent), job.size()),
            "\x1b%-12345X@PJL SET JOBATTR=\"      \"\r\n@PJL ENTER LANGUAGE=KORA\r\n");
  LM_Free(sent);
  munmap(page, 4096);
  EXPECT_EQ(c->driverJcid, 0u);  // so the monitor sends its own JCID line
  EXPECT_STREQ(c->jobClientId, "OURS");

  LM_ClearJobLanguage(c);
  std::string longId = "\x1b%-12345X@PJL SET JOBATTR=\"@JCID=" + std::string(120, 'L') + "\"\r\n";
  LM_SniffJobStart(c, reinterpret_cast<BYTE*>(longId.data()), LM_Size(longId));
  // Null means there was nothing to blank, since this ID is not empty.
  EXPECT_EQ(LM_CopyJobStart(c, reinterpret_cast<BYTE*>(longId.data()), LM_Size(longId)), nullptr);
  EXPECT_EQ(std::string(c->jobClientId), std::string(80, 'L'));  // cut to what the context holds
  std::string cut = "\x1b%-12345X@PJL SET JOBATTR=\"@JCID=NOEND";  // the buffer ends inside the line
  LM_ClearJobLanguage(c);
  // With no closing quote, the ID runs up to the size passed in.
  LM_SniffJobStart(c, reinterpret_cast<BYTE*>(cut.data()), LM_Size(cut));
  EXPECT_STREQ(c->jobClientId, "NOEND");
}

TEST_F(Wrap, JobNodesAreFirstInFirstOutAndReportTheEjectedPage) {
  LM_PortContext* c = port.c;
  DWORD first = tavo_sim_AddJob(u"Vantor", u"a", JOB_STATUS_PRINTING);
  DWORD second = tavo_sim_AddJob(u"Vantor", u"b", 0);
  ASSERT_NE(LM_AddJobNode(first, c), nullptr);
  LM_SetJobNodeText("JC1", LM_NODE_HEADER | LM_NODE_TRAILER, c);
  ASSERT_NE(LM_AddJobNode(second, c), nullptr);
  // The text goes to the node added last, so JC2 and GUID2 land on the second job although the
  // first is still the head.
  LM_SetJobNodeText("JC2", LM_NODE_HEADER, c);
  LM_SetJobNodeText("GUID2", LM_NODE_TRAILER, c);
  EXPECT_EQ(LM_FindJobNode("JC2", LM_NODE_HEADER, c)->jobId, second);
  EXPECT_EQ(LM_FindJobNode("GUID2", LM_NODE_TRAILER, c)->jobId, second);
  EXPECT_EQ(LM_FindJobNode("GUID2", LM_NODE_HEADER, c), nullptr);

  EXPECT_EQ(LM_CountQueuedJobs(c), 1u);  // the printing one is masked out
  // Releases the head, which is the first job: it gets its page reported and the second moves up.
  LM_ReleaseJobNode(c);
  DWORD ejected = 0;
  ASSERT_TRUE(tavo_sim_GetJobControls(first, &ejected, nullptr));
  EXPECT_EQ(ejected, 1u);
  ASSERT_TRUE(tavo_sim_GetJobControls(second, &ejected, nullptr));
  EXPECT_EQ(ejected, 0u);
  EXPECT_EQ(c->jobNodeHead->jobId, second);

  // Through the current client's printer handle.
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Vantor", &h, nullptr));
  LM_ManagerClient client{};
  client.printer = h;
  // The client lives on the stack; starting at 2, its count does not reach zero when the node
  // gives up its reference.
  client.refs = 2;  // the port's list and the node
  c->jobNodeHead->client = &client;
  LM_ReleaseJobNode(c);
  EXPECT_EQ(client.refs, 1);  // the node let go of it
  ASSERT_TRUE(tavo_sim_GetJobControls(second, &ejected, nullptr));
  EXPECT_EQ(ejected, 1u);
  EXPECT_EQ(c->jobNodeHead, nullptr);
  EXPECT_EQ(c->jobNodeTail, nullptr);
  LM_ReleaseJobNode(c);  // none left: nothing happens
  ClosePrinter(h);
  EXPECT_EQ(LM_CountQueuedJobs(c), 0u);
}

TEST(DocInfo, CopiesLevelsOneAndTwo) {
  LM_ProcessAttach();
  WCHAR name[] = u"Report", type[] = u"RAW";
  DOC_INFO_2W two{name, nullptr, type, 1, 42};
  auto* copy = static_cast<DOC_INFO_2W*>(LM_CopyDocInfo(2, &two));
  ASSERT_NE(copy, nullptr);
  // The strings are duplicated too, so the copy does not depend on the caller's buffers. A null
  // string stays null.
  EXPECT_NE(copy->pDocName, name);
  EXPECT_EQ(std::u16string(copy->pDocName), u"Report");
  EXPECT_EQ(copy->pOutputFile, nullptr);
  EXPECT_EQ(copy->JobId, 42u);
  LM_CopyDocInfoFree(copy);
  DOC_INFO_1W one{name, nullptr, nullptr};
  LM_CopyDocInfoFree(LM_CopyDocInfo(1, &one));
  EXPECT_EQ(LM_CopyDocInfo(3, &one), nullptr);
  tavo_sim_FailAllocAfter(2);  // the second string copy fails: no copy at all
  // A failure halfway gives null rather than a partly filled structure.
  EXPECT_EQ(LM_CopyDocInfo(2, &two), nullptr);
  tavo_sim_FailAllocAfter(0);
}

}  // namespace
