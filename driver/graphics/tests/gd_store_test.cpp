// A stored page recorded into the journal: the batch and page states, the
// page record, and the structural records that stand in for the page
// start, axis, show and end calls, read back in order around the drawing.
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "driver/graphics/gd_Channel.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Render.h"
#include "driver/graphics/gd_Store.h"
#include "driver/graphics/tests/gd_fixture.h"

namespace {

// The calls must come in this order: open a batch, open page 0, write its record, draw, close the
// page, then read everything back while the batch is still open. Each out-of-order call is
// expected to return -1 and leave the state usable for the correct call that follows.
TEST(StoredPages, ARecordedPageHoldsItsRecordsAroundItsDrawing) {
  gd_test::OwnSystemRoot("StoredPages");
  HANDLE printer = gd_test::StartedPrinter(u"p");
  ASSERT_NE(printer, nullptr);
  auto pdev = std::make_unique<DrvPDEV>();
  pdev->channel = chn_Create(nullptr);
  ASSERT_NE(pdev->channel, nullptr);
  ASSERT_EQ(chn_OpenSpooler(pdev->channel, printer), 0);
  pdev->attrFilter = af_Create(pdev.get(), 1);
  ASSERT_NE(pdev->attrFilter, nullptr);
  DrvChannel* c = pdev->channel;
  // Both blocks come from the channel's own allocator and are never freed one by one; the
  // liveBlocks check after dcmp_Close covers them.
  c->job = static_cast<DcmpJobBlock*>(dcmp_Alloc(c, sizeof(DcmpJobBlock)));
  c->job->init = static_cast<ZB_InitBlock*>(dcmp_Alloc(c, sizeof(ZB_InitBlock)));
  c->job->init->outputResolutionX = c->job->init->outputResolutionY = 600;
  DrvPaperGeometry a4{};
  // The printable area is the sheet less the offset on both sides: 2100 - 2 x 42 = 2016 and 2970 -
  // 2 x 42 = 2886.
  a4.paperCode = 9, a4.width = 2100, a4.height = 2970, a4.printableWidth = 2016, a4.printableHeight = 2886;
  a4.offsetX = a4.offsetY = 42;
  pdev->pageSetup.device = pdev->pageSetup.page = a4;
  pdev->layout.sides = 1;
  pdev->layout.pagesPerSheet = 1;
  pdev->layout.colourMode = 2;
  pdev->sheet.jobFlags = JOB_BEGUN | JOB_FIRST_PAGE;

  EXPECT_EQ(store_BeginPage(pdev.get(), 0, 2, 0x3E), -1) << "no batch yet";
  ASSERT_EQ(store_BeginBatch(pdev.get(), 0, 1), 0);
  EXPECT_EQ(store_BeginBatch(pdev.get(), 0, 1), -1) << "one batch at a time";
  EXPECT_EQ(store_BeginPage(pdev.get(), 0, 2, 0x40), -1) << "bits outside 0x2-0x20";
  EXPECT_EQ(store_BeginPage(pdev.get(), 1, 2, 0x3E), -1) << "pages in order";
  ASSERT_EQ(store_BeginPage(pdev.get(), 0, 2, 0x3E), 0);
  ASSERT_EQ(store_WriteRecord(pdev.get(), &a4, 0, 0), 0);
  ASSERT_EQ(sheet_BeginPage(pdev.get()), 0) << "the page start goes into the journal";
  const FLOAT axis[6] = {1, 0, 0, 1, 5, 6};
  ASSERT_EQ(page_SetAxis(pdev.get(), axis), 0);
  ASSERT_EQ(af_DrawRectInt(pdev->attrFilter, 1, 2, 3, 4), 0);
  ASSERT_EQ(sheet_End(pdev.get()), 0);
  EXPECT_EQ(store_EndBatch(pdev.get()), -1) << "a page is still open";
  ASSERT_EQ(store_EndPage(pdev.get(), 0), 0);
  EXPECT_EQ(pdev->sheet.storedCount, 1);

  DrvPaperGeometry back{};
  // Starting at -1 proves that the read writes the value, since the expected result is 0.
  INT landscape = -1;
  ASSERT_EQ(store_ReadRecord(pdev.get(), &back, &landscape, 0), 0);
  EXPECT_EQ(back.width, 2100);
  EXPECT_EQ(landscape, 0);
  ASSERT_EQ(chn_OpenStoredPage(c, 0), 0);
  BYTE buf[128];
  JnlRecordHeader h{};
  // A block read stops at a record boundary, so with the page start first in the journal it
  // returns 0 bytes.
  EXPECT_EQ(chn_ReadBlock(c, sizeof buf, buf), 0);
  ASSERT_EQ(chn_NextRecord(c, &h), 0);
  EXPECT_EQ(h.kind, JNL_REC_PAGE_START);
  ASSERT_EQ(h.length, 56);
  ASSERT_EQ(chn_ReadRecordData(c, 56, buf), 0);
  EXPECT_EQ(buf[0], 2) << "colour class";
  DrvPaperGeometry device{};
  std::memcpy(&device, buf + 12, sizeof device);
  EXPECT_EQ(device.height, 2970);
  ASSERT_EQ(chn_NextRecord(c, &h), 0);
  EXPECT_EQ(h.kind, JNL_REC_AXIS);
  // Six 4-byte floats make 24 bytes; element 4 is the 5 passed to page_SetAxis.
  ASSERT_EQ(chn_ReadRecordData(c, 24, buf), 0);
  FLOAT stored[6];
  std::memcpy(stored, buf, 24);
  EXPECT_FLOAT_EQ(stored[4], 5);
  // The buffer holds 128 bytes, but only the drawing before the next record comes back: two
  // letters and four 16-bit values, high byte first, for 1, 2, 3, 4. The zero bytes among them
  // call for memcmp rather than a string comparison.
  ASSERT_EQ(chn_ReadBlock(c, sizeof buf, buf), 10);
  EXPECT_EQ(std::memcmp(buf, "CG\x00\x01\x00\x02\x00\x03\x00\x04", 10), 0);
  ASSERT_EQ(chn_NextRecord(c, &h), 0);
  EXPECT_EQ(h.kind, JNL_REC_SHOW);
  ASSERT_EQ(chn_NextRecord(c, &h), 0);
  EXPECT_EQ(h.kind, JNL_REC_END);
  EXPECT_EQ(chn_NextRecord(c, &h), 3);
  ASSERT_EQ(store_EndBatch(pdev.get()), 0);
  EXPECT_EQ(pdev->sheet.storeState, 0);

  // The count has to be read between dcmp_Close and chn_Destroy, while the channel still exists.
  dcmp_Close(c);
  EXPECT_EQ(c->liveBlocks, 0);
  af_Destroy(pdev->attrFilter);
  chn_Close(c);
  chn_Destroy(c);
  ClosePrinter(printer);
}

}  // namespace
