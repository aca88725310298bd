/*
 * Builds job information records from page and job facts, renders them as prefixed text lines and
 * compares those lines with expected ones. Each test owns its record through a smart pointer,
 * fills it with pages, job facts or direct setters, then drains it through Block, which calls
 * ji_Format until the record reports nothing more. The record remembers how far formatting has
 * got, so a block must be drained to its end before the next read starts again at the first field.
 */
#include "driver/common/ji_JobInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Hands the record back through ji_DestroyRecord, also when a failed ASSERT leaves the test early.
struct Freer {
  void operator()(DrvJobInfo* r) const { ji_DestroyRecord(r); }
};
using Info = std::unique_ptr<DrvJobInfo, Freer>;

// The whole block through ji_Write, checking each piece ends on a line.
std::string Block(DrvJobInfo* info, DWORD* status = nullptr, int* pieces = nullptr) {
  std::string all;
  // Starts nonzero so that ji_Format runs at least once; ji_Format clears it along with the last
  // piece.
  INT more = 1;
  int n = 0;
  while (more) {
    BYTE b[JI_BUFFER_SIZE];
    DWORD st = 0;
    INT len = ji_Format(info, b, JI_BUFFER_SIZE, &more, &st);
    EXPECT_GT(len, 0);
    // A failed call need not clear more, so the loop has to end here or it could spin forever.
    if (len <= 0) break;
    EXPECT_EQ('\n', b[len - 1]);
    all.append(reinterpret_cast<char*>(b), len);
    // Each piece overwrites the status, so the caller sees that of the last one.
    if (status) *status = st;
    ++n;
  }
  if (pieces) *pieces = n;
  return all;
}

// Sizes are in tenths of the printed unit: 2100 by 2970 comes out as SIZE[210.0X297.0].
JiPageFacts A4Colour() {
  JiPageFacts p{};
  p.paperWidth = 2100;
  p.paperLength = 2970;
  p.paperCode = 9;
  p.blankSheet = 2;
  p.colourMode = 0;
  p.pageColour = 2;
  p.detectColour = TRUE;
  p.detectedColours = 5;
  p.source = 1;
  return p;
}

const std::string P = JI_PREFIX;

TEST(JobInfo, PageLines) {
  Info info(ji_CreateRecord());
  JiPageFacts a4 = A4Colour();
  ASSERT_EQ(0, ji_AddPage(info.get(), &a4));
  JiPageFacts blank = a4;
  // A sheet marked 0 is written with MODE[EMPTY] and no COLORS part, and it does not count as
  // printed: two pages added give PHYSICALPAGES=1.
  blank.blankSheet = 0;
  blank.paperWidth = 2970;  // turned: smaller side first
  blank.paperLength = 2100;
  blank.paperCode = 262;
  // Source 999 comes out as INTRAY[32768], while source 1 is written as it is.
  blank.source = 999;
  ASSERT_EQ(0, ji_AddPage(info.get(), &blank));
  std::string b = Block(info.get());
  EXPECT_NE(std::string::npos, b.find(P + "PAGEINFO=SIZE[210.0X297.0]:MODE[COLOR]:COLORS[5]:INTRAY[1]\n")) << b;
  EXPECT_NE(std::string::npos, b.find(P + "PAGEINFO=SIZE[*210.0X297.0]:MODE[EMPTY]:INTRAY[32768]\n"));
  EXPECT_NE(std::string::npos, b.find(P + "PHYSICALPAGES=1\n"));
  EXPECT_NE(std::string::npos, b.find(P + "PAGEINFOBEGIN\n" + P + "PAGEINFO="));
}

TEST(JobInfo, JobWithoutPagesAndEmptyFieldTexts) {
  Info info(ji_CreateRecord());
  JiJobFacts job{};
  // One byte per part, highest first: 0x00030201 is written as 3.2.1.
  job.version = 0x00030201;
  // Zero copies are written as PAGECOPIES=1.
  job.copies = 0;
  job.collate = TRUE;
  job.booklet = TRUE;
  job.subsetMode = 1;  // automatic division with threshold 0
  job.logicalPages = 0;
  ji_FillJobFields(info.get(), &job);
  DWORD status = 0;
  std::string b = Block(info.get(), &status);
  EXPECT_EQ(P + "VERSION=1.0.0\n" + P + "BEGIN\n" + P + "PDLTYPE=PDL[KORA]:VERSION[3.2.1]\n" + P +
                "JOBTYPE=PRINT\n" + P + "STOREDJOBTYPE=IMMEDIATE\n" + P + "\n" + P + "PAGECOPIES=1\n" + P +
                "DUPLEXTYPE=TUMBLE\n" + P + "\n" + P + "POSTER=1\n" + P + "\n" + P + "PAGEORDER=1TON\n" + P +
                "SLIPSHEET=NOSLIPSHEET\n" + P + "TONERSAVE=OFF\n" + P + "LOGICALPAGES=0\n" + P + "END\n",
            b);
  // The mask leaves room for other status bits beside the missing one.
  EXPECT_EQ(JI_STATUS_MISSING, status & JI_STATUS_MISSING);
}

TEST(JobInfo, LongBlocksComeInWholeLinesAndRepeat) {
  Info info(ji_CreateRecord());
  JiJobFacts job{};
  job.copies = 1;
  ji_FillJobFields(info.get(), &job);
  JiPageFacts p = A4Colour();
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(0, ji_AddPage(info.get(), &p));  // beyond one 1,777-entry chunk
  int pieces = 0;
  // Starts at 1 because a 0 afterwards shows that Block took over the status of at least one
  // piece.
  DWORD status = 1;
  std::string first = Block(info.get(), &status, &pieces);
  EXPECT_GT(pieces, 100);
  EXPECT_EQ(0u, status);
  EXPECT_NE(std::string::npos, first.find(P + "PHYSICALPAGES=2000\n"));
  // Room for the whole block plus 100 bytes, so one call returns everything and more ends at 0.
  std::vector<BYTE> big(first.size() + 100);
  INT more = 0;
  INT n = ji_Format(info.get(), big.data(), static_cast<INT>(big.size()), &more, nullptr);
  EXPECT_EQ(0, more);
  EXPECT_EQ(first, std::string(reinterpret_cast<char*>(big.data()), n));  // starts again from field 1
  // Eight bytes cannot hold even the first line, and a line is not split, so the call gives -1.
  BYTE tiny[8];
  EXPECT_EQ(-1, ji_Format(info.get(), tiny, sizeof tiny, &more, nullptr));
}

TEST(JobInfo, FieldTables) {
  Info info(ji_CreateRecord());
  ji_SetOutTray(info.get(), 2, 3);
  ji_SetStaple(info.get(), 9);
  ji_SetPunch(info.get(), 3, 1);
  ji_SetFold(info.get(), 8);
  ji_SetBooklet(info.get(), 3, 4);
  // A value without a table entry leaves its line out. The search below also matches inside
  // STOREDJOBTYPE, so it shows that neither line is there.
  ji_SetJobType(info.get(), 7);  // outside the table
  std::string b = Block(info.get());
  for (const char* t : {"OUTTRAY=OUTBIN3\n", "STAPLE=SADDLE\n", "PUNCH=HOLES[THREE]:POSITION[LEFT]\n",
                        "FOLD=TRICFOLDOUTSIDE\n", "BOOKLETTYPE=TYPE[MANUALDIVIDE]:THRESHOLD[4]\n"})
    EXPECT_NE(std::string::npos, b.find(P + t)) << t;
  EXPECT_EQ(std::string::npos, b.find("JOBTYPE"));
}

}  // namespace
