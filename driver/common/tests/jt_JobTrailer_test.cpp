/*
 * Checks the bytes that close a print job and the late patches into a finished job header.
 * Trailers are built from the open database and an optional job information record, whose text
 * lands between the exit sequence and the end-of-job line. The patch tests fill a blank
 * placeholder at an offset noted while the header was written, and expect every other byte to stay
 * as it was.
 */
#include "driver/common/jt_JobTrailer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/common/ji_JobInfo.h"
#include "driver/common/tests/pjl_fixture.h"
#include "platform/winmem.h"

namespace {

class Trailer : public pjl_test::Job {
 protected:
  // Turns a failure into the text "error N", so a test can compare results and errors alike. On
  // success the bytes are copied into the string first, since the caller owns the block and frees
  // it with GlobalFree.
  std::string Build(DrvJobInfo* info, DWORD* status = nullptr) {
    BYTE* bytes = nullptr;
    DWORD length = 0;
    INT r = jt_BuildJobTrailer(&db_->model, &db_->base, info, &bytes, &length, status);
    if (r < 0) return "error " + std::to_string(r);
    std::string s(reinterpret_cast<char*>(bytes), length);
    GlobalFree(bytes);
    return s;
  }
};

TEST_F(Trailer, WithoutJobInformation) {
  Open();
  EXPECT_EQ(std::string("\x1b%-12345X@EOJO\n"), Build(nullptr));
  // Nine bytes of exit sequence and six of "@EOJO" with its newline make 15, so a buffer of 14 is
  // refused below and one of exactly 15 is enough.
  EXPECT_EQ(15u, Build(nullptr).size());
  BYTE b[32];
  EXPECT_EQ(PJL_ERR_COPY, jt_WriteTrailer(&db_->model, &db_->base, b, 14));
  EXPECT_EQ(15, jt_WriteTrailer(&db_->model, &db_->base, b, jt_TrailerSize(&db_->model, &db_->base)));
  // This key value changes the closing line from @EOJO to @PJL EOJ.
  Open({"key 26 0x00040000"});
  EXPECT_EQ(std::string("\x1b%-12345X@PJL EOJ\n"), Build(nullptr));
}

TEST_F(Trailer, WithJobInformationLongerThanOneBuffer) {
  Open({"key 26 0x00040000"});
  DrvJobInfo* info = ji_CreateRecord();
  ASSERT_NE(nullptr, info);
  JiJobFacts job{};
  job.version = 0x00010203;
  job.copies = 2;
  job.logicalPages = 20;
  ji_FillJobFields(info, &job);
  for (int i = 0; i < 20; ++i) {
    JiPageFacts p{};
    p.paperWidth = 2100;
    p.paperLength = 2970;
    p.paperCode = 9;
    p.blankSheet = 2;
    p.colourMode = 2;
    p.source = 1;
    ASSERT_EQ(0, ji_AddPage(info, &p));
  }
  // A value the call has to replace, so the 0 expected below cannot be a leftover.
  DWORD status = 99;
  std::string t = Build(info, &status);
  ji_DestroyRecord(info);
  EXPECT_EQ(0u, status);
  // Makes sure the 20 pages really give more text than one JI_BUFFER_SIZE buffer can hold,
  // otherwise the test would miss the joining of pieces.
  ASSERT_GT(t.size(), 2u * JI_BUFFER_SIZE);
  EXPECT_EQ(0, t.rfind("\x1b%-12345X@PJL COMMENT MQJOBINFO VERSION=1.0.0\n", 0));
  // The closing line is 9 bytes long, so finding it at size minus 9 puts it at the very end.
  EXPECT_EQ(t.size() - 9, t.rfind("@PJL EOJ\n"));
  EXPECT_NE(std::string::npos, t.find("MQJOBINFO PDLTYPE=PDL[KORA]:VERSION[1.2.3]\n"));
  EXPECT_NE(std::string::npos, t.find("MQJOBINFO PHYSICALPAGES=20\n"));
  EXPECT_NE(std::string::npos, t.find("MQJOBINFO END\n@PJL EOJ\n"));
}

TEST_F(Trailer, PatchesWriteOnlyTheirOwnBytes) {
  Open({"key 26 0x00040000"});
  std::string header(60, ' ');
  header[59] = '\n';
  std::vector<BYTE> h(header.begin(), header.end());
  // The patch text is 26 bytes: 10 spaces before it, 23 after it and the newline add up to the 60
  // of the header.
  ASSERT_TRUE(jt_PatchBktp(&db_->model, &db_->base, 7, 10, h.data(), static_cast<DWORD>(h.size())));
  EXPECT_EQ(std::string(10, ' ') + "@PJL SET JOBATTR=\"@BKTP=7\"" + std::string(23, ' ') + "\n",
            std::string(h.begin(), h.end()));
  std::vector<BYTE> before = h;
  EXPECT_TRUE(jt_PatchBktp(&db_->model, &db_->base, 7, 0, h.data(), static_cast<DWORD>(h.size())));
  // The line takes 29 bytes with its newline, so from offset 40 it would reach 69 in a header of
  // 60.
  EXPECT_FALSE(jt_PatchSide2(&db_->model, &db_->base, 12, 40, h.data(), static_cast<DWORD>(h.size())));
  EXPECT_EQ(before, h);  // offset 0 and a patch past the end leave it untouched
}

TEST_F(Trailer, PatchedPlaceholderHeaderEqualsTheRealHeader) {
  Open();
  Set(16, 2);
  ctx_.side2Value = 12;
  const std::string real = Header();
  // With value 0 the header holds a number of the same width, five columns, so both headers have
  // equal length and the patch can turn one into the other.
  ctx_.side2Value = 0;
  ctx_.side2Offset = 0;
  std::string blank = Header();
  std::vector<BYTE> h(blank.begin(), blank.end());
  ASSERT_TRUE(jt_PatchSide2(&db_->model, &db_->base, 12, ctx_.side2Offset, h.data(), static_cast<DWORD>(h.size())));
  EXPECT_EQ(real, std::string(h.begin(), h.end()));
  EXPECT_NE(std::string::npos, real.find("@PJL SET IWASIDE2START=   12\n"));
}

}  // namespace
