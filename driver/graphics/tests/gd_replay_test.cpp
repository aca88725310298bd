// Stored pages of the per-copy batch replayed by the sheet manager: the
// replayed calls equal the direct ones, reverse order and driver copies,
// the two passes of manual duplex, and a journal damaged on disk.
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/graphics/gd_Channel.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Render.h"
#include "driver/graphics/gd_Replay.h"
#include "driver/graphics/gd_Store.h"
#include "driver/graphics/tests/gd_fixture.h"
#include "driver/graphics/tests/recorder/ZbRecorder.h"
#include "platform/winfile.h"
#include "platform/winload.h"

namespace {

// Puts together by hand the part of a job that the page, sheet and replay functions work on,
// without the driver's entry points: a channel on a started printer, the attribute filter, the job
// block with the recorder's functions, and an A4 page setup with plain layout values. The tests
// change layout fields and then call page_Open, the af_ drawing functions and sheet_EndPage
// themselves.
struct ReplayTest : ::testing::Test {
  void SetUp() override {
    gd_test::OwnSystemRoot(::testing::UnitTest::GetInstance()->current_test_info()->name());
    printer = gd_test::StartedPrinter(u"p");
    ASSERT_NE(printer, nullptr);
    pdev = std::make_unique<DrvPDEV>();
    pdev->channel = chn_Create(nullptr);
    ASSERT_NE(pdev->channel, nullptr);
    c = pdev->channel;
    ASSERT_EQ(chn_OpenSpooler(c, printer), 0);
    pdev->attrFilter = af_Create(pdev.get(), 1);
    ASSERT_NE(pdev->attrFilter, nullptr);
    // These blocks come from the channel's allocator, which counts them in liveBlocks; TearDown
    // expects dcmp_Close to give every one of them back.
    c->job = static_cast<DcmpJobBlock*>(dcmp_Alloc(c, sizeof(DcmpJobBlock)));
    c->job->init = static_cast<ZB_InitBlock*>(dcmp_Alloc(c, sizeof(ZB_InitBlock)));
    c->job->init->outputResolutionX = c->job->init->outputResolutionY = 600;
    c->job->output = static_cast<ZB_OutputDescriptor*>(dcmp_Alloc(c, sizeof(ZB_OutputDescriptor)));
    c->job->colour = static_cast<ZB_ColorBlock*>(dcmp_Alloc(c, sizeof(ZB_ColorBlock)));
    auto* t = static_cast<DcmpProcTable*>(dcmp_Alloc(c, sizeof(DcmpProcTable)));
    t->module = LoadLibraryA("zbreczd.dll");
    ASSERT_NE(t->module, nullptr);
    // The slots are filled by position from kDcmpProcNames and then called through the named
    // members of fn, so the name list and those members must keep the same order.
    for (int i = 0; i < DCMP_PROC_COUNT; ++i) t->slot[i] = GetProcAddress(t->module, kDcmpProcNames[i]);
    c->job->procs = t;
    count = tavo_proc<ZBREC_CountFn>(t->module, "ZBREC_Count");
    line = tavo_proc<ZBREC_LineFn>(t->module, "ZBREC_Line");
    tavo_proc<ZBREC_ClearFn>(t->module, "ZBREC_Clear")();
    static ZB_InitBlock init{};
    static ZB_OutputDescriptor out{};
    static ZB_SinkSpecBlock sink{};
    static ZB_ResourceLibrary res{};
    c->job->handle = t->fn.initialize(&init, &out, &sink, nullptr, nullptr, &res);
    ASSERT_NE(c->job->handle, nullptr);
    // Drops the record of the initialize call, so that each test starts from an empty list.
    Calls();
    DrvPaperGeometry a4{};
    a4.paperCode = 9, a4.width = 2100, a4.height = 2970, a4.printableWidth = 2016, a4.printableHeight = 2886;
    a4.offsetX = a4.offsetY = 42;
    pdev->pageSetup.device = pdev->pageSetup.page = a4;
    pdev->pageSetup.perSheet = 1;
    pdev->pageSetup.columns = pdev->pageSetup.rows = 1;
    pdev->pageSetup.dpiX = pdev->pageSetup.dpiY = 600;
    pdev->pageSetup.zoomPercent = 100;
    pdev->layout.sides = 1;
    pdev->layout.pagesPerSheet = 1;
    pdev->layout.colourMode = 2;
    pdev->layout.copies = 1;
    pdev->layout.graphicsMode1 = pdev->layout.graphicsMode2 = -1;
    // No job start runs here, so the flags of a begun job before its first page are set directly.
    // A test that puts a fresh DrvSheetState in place has to set them again.
    pdev->sheet.jobFlags = JOB_BEGUN | JOB_FIRST_PAGE;
  }
  void TearDown() override {
    // A batch still open is ended while the channel stands. The live blocks are counted after
    // dcmp_Close and before the channel is destroyed, since the count is a field of the channel.
    if (pdev->sheet.storeState != 0) store_EndBatch(pdev.get());
    dcmp_Close(c);
    EXPECT_EQ(c->liveBlocks, 0) << "every block of the job went back";
    af_Destroy(pdev->attrFilter);
    chn_Close(c);
    chn_Destroy(c);
    ClosePrinter(printer);
  }
  // Returns the calls recorded since the last use and moves seen to the end, so calling it and
  // ignoring the result discards them. Each line loses its text up to the first space, which
  // leaves the name of the call at the front.
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    for (int i = seen; i < count(); ++i) {
      char b[512];
      line(i, b, sizeof b);
      out.push_back(std::string(b).substr(std::string(b).find(' ') + 1));
    }
    seen = count();
    return out;
  }
  // Logical pages from .. from + n - 1, each with a rectangle of its own.
  void DrawPages(int n, int from = 0) {
    for (int p = from; p < from + n; ++p) {
      // A failed ASSERT leaves only this helper; the calling test goes on, and its own checks then
      // meet the missing pages.
      ASSERT_EQ(page_Open(pdev.get()), 0) << p;
      ASSERT_EQ(af_SetLineWidth(pdev->attrFilter, 2.0f), 0);
      // Page p draws its rectangle at x = 16p. Page 3 starts at 48, and Order and Sheets get the 3
      // back by dividing by 16.
      ASSERT_EQ(af_DrawRectInt(pdev->attrFilter, p * 16, 0, p * 16 + 32, 32), 0);
      ASSERT_EQ(sheet_EndPage(pdev.get()), 0) << p;
    }
  }
  // The calls cut into library pages.
  static std::vector<std::vector<std::string>> Pages(const std::vector<std::string>& calls) {
    std::vector<std::vector<std::string>> pages;
    for (const std::string& s : calls) {
      // Calls before the first ZB_StartPage are dropped; calls between two pages stay with the
      // page opened last.
      if (s.rfind("ZB_StartPage", 0) == 0) pages.emplace_back();
      if (!pages.empty()) pages.back().push_back(s);
    }
    return pages;
  }
  // The first coordinate of each page's rectangle: which page it is.
  static std::vector<std::string> Order(const std::vector<std::string>& calls) {
    // The first coordinate follows the 17 characters of the call's name and its space, and stoi
    // stops at the space after it.
    std::vector<std::string> out;
    for (const std::string& s : calls)
      if (s.rfind("ZB_DrawRectangle", 0) == 0) out.push_back(std::to_string(std::stoi(s.substr(17)) / 16));
    return out;
  }
  HANDLE printer = nullptr;
  std::unique_ptr<DrvPDEV> pdev;
  DrvChannel* c = nullptr;
  ZBREC_CountFn count = nullptr;
  ZBREC_LineFn line = nullptr;
  int seen = 0;
};

TEST_F(ReplayTest, ReverseOrderAndCollatedCopiesReplayTheDirectPages) {
  DrawPages(3);
  const auto direct = Pages(Calls());
  ASSERT_EQ(direct.size(), 3u);

  pdev->layout.storePerCopy = 1;
  pdev->layout.reverseOrder = 1;
  pdev->layout.driverCollate = 1;
  pdev->layout.copies = 2;
  // Puts the side count back to where the direct run began, so that the stored pages are laid out
  // like the direct ones.
  pdev->sheet.sides = 0;
  DrawPages(3);
  EXPECT_TRUE(Calls().empty()) << "stored pages call nothing until the job end";
  EXPECT_EQ(pdev->sheet.storedCount, 3);
  ASSERT_EQ(job_ReplayCopies(pdev.get()), 0) << dcmp_LastDiagnostic();
  const auto replayed = Pages(Calls());
  // Collated copies play the whole reversed set and then the whole set again, not each page twice
  // in a row. The comparison is call by call, so a replayed page may neither lose nor add a call.
  const std::vector<std::vector<std::string>> expected = {direct[2], direct[1], direct[0],
                                                          direct[2], direct[1], direct[0]};
  EXPECT_EQ(replayed, expected);
  EXPECT_EQ(pdev->attrFilter->cache->compareEnabled, 1u) << "the comparison is back on";

  // In page order without reverse.
  pdev->layout.reverseOrder = 0;
  // The batch outlives a replay, so the same three pages can be played again under other settings.
  // Once store_EndBatch has given them up, a replay fails with -1.
  pdev->layout.copies = 1;
  ASSERT_EQ(job_ReplayCopies(pdev.get()), 0);
  EXPECT_EQ(Pages(Calls()), direct);
  ASSERT_EQ(store_EndBatch(pdev.get()), 0);
  EXPECT_EQ(job_ReplayCopies(pdev.get()), -1) << "no batch";
}

TEST_F(ReplayTest, ManualDuplexPlaysTheBacksThenTheFronts) {
  pdev->layout.sides = 2;
  pdev->layout.storePerCopy = 1;
  pdev->layout.manualDuplex = 1;
  // The sheets are (0,1), (2,3) and (4,5). The first pass plays the backs from the last sheet to
  // the first, 5, 3, 1, and the second pass the fronts 0, 2, 4.
  DrawPages(6);
  EXPECT_EQ(pdev->sheet.storedCount, 6);
  ASSERT_EQ(job_CountFirstPass(pdev.get()), 0);
  EXPECT_EQ(pdev->sheet.firstPassSheets, 3);
  EXPECT_TRUE(Calls().empty()) << "counting plays nothing";
  ASSERT_EQ(job_ReplayCopies(pdev.get()), 0);
  EXPECT_EQ(Order(Calls()), (std::vector<std::string>{"5", "3", "1", "0", "2", "4"}));
  // With source 4 the backs come in page order, 1, 3, 5, while the fronts keep theirs.
  pdev->pageSetup.source = 4;
  ASSERT_EQ(job_ReplayCopies(pdev.get()), 0);
  EXPECT_EQ(Order(Calls()), (std::vector<std::string>{"1", "3", "5", "0", "2", "4"})) << "tray 4 feeds face down";
}

TEST_F(ReplayTest, AJournalDamagedOnDiskFailsTheReplay) {
  pdev->layout.storePerCopy = 1;
  DrawPages(2);
  JnlIndexEntry second{};
  // The index entry holds the page's start in the store, so the write below lands on the first
  // byte of that page.
  ASSERT_EQ(ra_Get(&c->pageIndex, 1, &second), 0);
  // A command byte of the second page overwritten: an undefined opcode.
  ASSERT_EQ(jst_Seek(&c->store, second.start), static_cast<LONG>(second.start));
  ASSERT_EQ(jst_Write(&c->store, "\x7F", 1), 1);
  EXPECT_EQ(job_ReplayCopies(pdev.get()), -1);
  // The damage is met only when page 1 is reached, and by then page 0 has gone out; a failed
  // replay does not take back what it has played.
  EXPECT_EQ(Order(Calls()), std::vector<std::string>{"0"}) << "the first page still replays";
  EXPECT_EQ(c->cursor.state, 0) << "the cursor is closed again";
  // Cut short on disk: the file ends inside the first page.
  JnlIndexEntry first{};
  ASSERT_EQ(ra_Get(&c->pageIndex, 0, &first), 0);
  // SetEndOfFile cuts at the file pointer, so the seek is made on the file handle itself, to three
  // bytes into the first page.
  ASSERT_EQ(fio_Seek(c->store.file, static_cast<LONG>(first.start + 3)), static_cast<LONG>(first.start + 3));
  ASSERT_TRUE(SetEndOfFile(c->store.file));
  EXPECT_EQ(jnl_ReplayStoredPage(pdev.get(), 0, RPL_START, nullptr, RPL_NO_PAGE, 2, -1), -1);
  EXPECT_EQ(jnl_ReplayStoredPage(pdev.get(), 0, RPL_START, nullptr, 0, 2, -1), -1) << "page and partner alike";
  Calls();
}

// The axes sent, one per library page.
std::vector<std::string> Axes(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const std::string& s : calls)
    if (s.rfind("ZB_SetAxis", 0) == 0) out.push_back(s);
  return out;
}

TEST_F(ReplayTest, APosterPageIsPlayedAsItsTilesAtItsSheetEnd) {
  pdev->layout.poster = 1;
  pdev->layout.posterColumns = pdev->layout.posterRows = 3;
  ASSERT_EQ(page_Open(pdev.get()), 0);
  ASSERT_EQ(af_DrawRectInt(pdev->attrFilter, 0, 0, 32, 32), 0);
  EXPECT_TRUE(Calls().empty());
  ASSERT_EQ(sheet_EndPage(pdev.get()), 0);
  const auto calls = Calls();
  const auto tiles = Pages(calls);
  ASSERT_EQ(tiles.size(), 9u);
  // Each tile plays the whole page with unchanged coordinates. Only the axis decides which part
  // falls on the sheet, so the nine axes have to differ from one another.
  for (const auto& t : tiles) {
    EXPECT_EQ(t.back(), "ZB_EndPage");
    EXPECT_EQ(std::count(t.begin(), t.end(), "ZB_DrawRectangle 0 0 32 32 1"), 1);
  }
  const auto axes = Axes(calls);
  ASSERT_EQ(axes.size(), 9u);
  EXPECT_EQ(std::set<std::string>(axes.begin(), axes.end()).size(), 9u) << "each tile its own placement";
  EXPECT_EQ(pdev->sheet.storeState, 0) << "the page's batch is ended";

  pdev->layout.reverseOrder = 1;
  ASSERT_EQ(page_Open(pdev.get()), 0);
  ASSERT_EQ(af_DrawRectInt(pdev->attrFilter, 0, 0, 32, 32), 0);
  ASSERT_EQ(sheet_EndPage(pdev.get()), 0);
  const auto back = Axes(Calls());
  EXPECT_EQ(back, std::vector<std::string>(axes.rbegin(), axes.rend())) << "last tile first";
}

TEST_F(ReplayTest, AnEightPageBookletPlaysTwoPagesToASide) {
  pdev->layout.booklet = 1;
  pdev->layout.sides = 2;
  DrawPages(8);
  EXPECT_TRUE(Calls().empty()) << "booklet pages wait for the job end";
  EXPECT_EQ(pdev->sheet.storedCount, 8);
  ASSERT_EQ(booklet_Replay(pdev.get()), 0) << dcmp_LastDiagnostic();
  const auto calls = Calls();
  const auto sides = Pages(calls);
  ASSERT_EQ(sides.size(), 4u);
  // Sides (7, 0), (1, 6), (5, 2), (3, 4): the higher page opens each side.
  EXPECT_EQ(Order(calls), (std::vector<std::string>{"7", "0", "6", "1", "5", "2", "4", "3"}));
  for (const auto& side : sides) {
    EXPECT_EQ(std::count(side.begin(), side.end(), "ZB_ShowPage"), 1);
    EXPECT_EQ(side.back(), "ZB_EndPage");
  }
  // Each half has its own placement: the two axes of a side differ, and a
  // half page is scaled down.
  const auto axes = Axes(calls);
  // Four sides with two halves each send eight axes, and the first two belong to the same side.
  ASSERT_EQ(axes.size(), 8u);
  EXPECT_NE(axes[0], axes[1]);
  FLOAT half[6];
  ASSERT_EQ(imp_BookletHalfMatrix(half, &pdev->pageSetup, 1, 0, 0, 0, 0), 0);
  // The half is turned, so its scale does not stand in half[0] alone and is read as the length of
  // the first two elements; 0.707 is 1 / sqrt(2).
  EXPECT_NEAR(std::hypot(half[0], half[1]), 0.707f, 0.01f) << "A4 onto half an A4";
  EXPECT_NE(half[1], 0.0f) << "turned onto the device paper";

  // Five pages: four sides, the slots 5-7 stay empty.
  ASSERT_EQ(store_EndBatch(pdev.get()), 0);
  pdev->sheet.sides = 0;
  // Five pages are laid out on the same eight slots: side (7, 0) plays 0 alone, (1, 6) plays 1,
  // (5, 2) plays 2, and (3, 4) has both its pages and plays 4, then 3.
  DrawPages(5);
  ASSERT_EQ(booklet_Replay(pdev.get()), 0);
  const auto five = Calls();
  EXPECT_EQ(Pages(five).size(), 4u);
  EXPECT_EQ(Order(five), (std::vector<std::string>{"0", "1", "2", "4", "3"})) << "a page beside a blank slot plays alone";
}

TEST_F(ReplayTest, AnAbortedJobTakesItsStoredPagesAndTheirFileAlong) {
  pdev->layout.storePerCopy = 1;
  pdev->layout.reverseOrder = 1;
  DrawPages(1);
  ASSERT_EQ(page_Open(pdev.get()), 0) << "a second page is being recorded";
  // Copied before the abort, because the checks below need the name after the store has been
  // closed.
  const std::u16string file = c->store.fileName;
  ASSERT_FALSE(file.empty());
  ASSERT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
  // Here -1 is the expected result of the abort, with one page stored and a second one still open.
  EXPECT_EQ(job_Abort(pdev.get()), -1);
  EXPECT_EQ(chn_IsJournalOpen(c), 0);
  EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES) << "no temporary file is left";
  EXPECT_EQ(pdev->sheet.storeState, 0);
  EXPECT_TRUE(Calls().empty()) << "nothing of the stored pages was printed";
}

// What each library page holds: the logical page of its rectangle, or "-"
// for a blank side.
std::vector<std::string> Sheets(const std::vector<std::vector<std::string>>& pages) {
  // Unlike Order, this gives one entry for each library page, so blank sides show up too. With
  // several rectangles on a page the last one counts.
  std::vector<std::string> out;
  for (const auto& page : pages) {
    std::string what = "-";
    for (const std::string& s : page)
      if (s.rfind("ZB_DrawRectangle", 0) == 0) what = std::to_string(std::stoi(s.substr(17)) / 16);
    out.push_back(what);
  }
  return out;
}

TEST_F(ReplayTest, AnInsertedSheetComesBeforeItsSheetOnceAndInEveryCopy) {
  pdev->layout.insertSheets = 1;
  // The value is a sheet number counted from 1: 3 puts the blank ahead of the third sheet, which
  // holds logical page 2. The slot's index does not matter for the place, as slot 0 with the same
  // value shows further down.
  pdev->layout.insertBefore[4] = 3;
  DrawPages(4);
  EXPECT_EQ(Sheets(Pages(Calls())), (std::vector<std::string>{"0", "1", "-", "2", "3"}));
  EXPECT_EQ(pdev->layout.insertBefore[4], 0) << "each slot fires once";
  DrawPages(3);
  EXPECT_EQ(Sheets(Pages(Calls())), (std::vector<std::string>{"0", "1", "2"}));

  // Pages replayed per copy keep the inserted sheet among them: in each
  // copy, and in its place in a reversed stack.
  pdev->sheet = DrvSheetState{};
  pdev->sheet.jobFlags = JOB_BEGUN | JOB_FIRST_PAGE;
  pdev->layout.insertBefore[0] = 3;
  pdev->layout.storePerCopy = pdev->layout.reverseOrder = pdev->layout.driverCollate = 1;
  pdev->layout.copies = 2;
  DrawPages(4);
  EXPECT_TRUE(Calls().empty());
  ASSERT_EQ(job_ReplayCopies(pdev.get()), 0) << dcmp_LastDiagnostic();
  // The blank was stored just ahead of page 2, so in the reversed stack it comes out just behind
  // it, between 2 and 1, in both copies.
  EXPECT_EQ(Sheets(Pages(Calls())), (std::vector<std::string>{"3", "2", "-", "1", "0", "3", "2", "-", "1", "0"}));

  // Poster pages replayed per copy take none: it would come out before
  // every tile.
  ASSERT_EQ(store_EndBatch(pdev.get()), 0);
  pdev->sheet = DrvSheetState{};
  pdev->sheet.jobFlags = JOB_BEGUN | JOB_FIRST_PAGE;
  pdev->layout.insertBefore[0] = 2;
  pdev->layout.poster = 1;
  pdev->layout.posterColumns = pdev->layout.posterRows = 2;
  pdev->layout.copies = 1;
  DrawPages(2);
  EXPECT_TRUE(Calls().empty());
  ASSERT_EQ(job_ReplayCopies(pdev.get()), 0);
  // Reverse order is still set from the case above: page 1 gives its four tiles first, then page
  // 0.
  EXPECT_EQ(Sheets(Pages(Calls())), (std::vector<std::string>{"1", "1", "1", "1", "0", "0", "0", "0"}));
}

// A duplex job that ends on a front side with reverse order: the back is
// filled with a blank side, so the replayed sides stay paired.
TEST_F(ReplayTest, AReversedDuplexJobEndingOnAFrontGetsABlankBack) {
  pdev->layout.sides = 2;
  pdev->layout.storePerCopy = pdev->layout.reverseOrder = 1;
  DrawPages(3);
  // Page 0 is a front, page 1 its back and page 2 a front again, which leaves side at 1.
  ASSERT_EQ(pdev->sheet.side, 1);
  ASSERT_TRUE(sheet_NeedsBlankBack(pdev.get(), 1));
  ASSERT_EQ(sheet_FillBackSide(pdev.get(), TRUE), 0);
  EXPECT_EQ(pdev->sheet.storedCount, 4) << "the blank back is stored with the pages";
  EXPECT_EQ(pdev->sheet.side, 0);
  ASSERT_EQ(job_ReplayCopies(pdev.get()), 0);
  // Played from the end, the blank comes first as the partner of page 2. Without it pages 2 and 1
  // would meet on one sheet and page 0 would be left over.
  EXPECT_EQ(Sheets(Pages(Calls())), (std::vector<std::string>{"-", "2", "1", "0"}));
  pdev->layout.reverseOrder = 0;
  // Filling the back has set side to 0, so it is put to 1 by hand to ask the same question again
  // in page order.
  pdev->sheet.side = 1;
  EXPECT_FALSE(sheet_NeedsBlankBack(pdev.get(), 1)) << "in page order the device ends the sheet itself";
}

TEST_F(ReplayTest, ACustomPaperChangeEndsTheSheetAndGivesUpManualDuplex) {
  pdev->layout.sides = 2;
  pdev->layout.storePerCopy = pdev->layout.manualDuplex = 1;
  pdev->layout.customPaper = 1;
  DrawPages(3);
  EXPECT_EQ(pdev->sheet.side, 1) << "the third page is the front of the second sheet";
  DrvPaperGeometry a5 = pdev->pageSetup.page;
  // The margins of 42 come along from the A4 copy, so the printable size is 1480 - 84 = 1396 by
  // 2100 - 84 = 2016.
  a5.paperCode = 11, a5.width = 1480, a5.height = 2100, a5.printableWidth = 1396, a5.printableHeight = 2016;
  pdev->pageSetup.page = a5;
  DrawPages(1, 3);
  EXPECT_EQ(pdev->layout.manualDuplex, 0) << "sheets of two sizes cannot be paired by hand";
  EXPECT_NE(pdev->sheet.passFlags & 0x100, 0);
  EXPECT_EQ(pdev->pageSetup.device.width, 1480) << "the device paper follows the page";
  // Page 2 had taken the front of the second sheet. The change of paper ends that sheet with its
  // back unused, so two sheets are done and page 3 is the front of another.
  EXPECT_EQ(pdev->sheet.sheets, 2) << "the new paper starts a sheet of its own";
  EXPECT_EQ(pdev->sheet.side, 1);
  ASSERT_EQ(job_ReplayCopies(pdev.get()), 0);
  const auto pages = Pages(Calls());
  EXPECT_EQ(Sheets(pages), (std::vector<std::string>{"0", "1", "2", "3"})) << "one pass in page order";
  ASSERT_EQ(pages.size(), 4u);
  // Position 13 is right behind the call's name and its space. 2100 * 600 / 254 is 4960.6, rounded
  // to 4961; the A5 width of 1480 gives 3496.
  EXPECT_EQ(pages[0][0].find("page=4961x7016"), 13u) << pages[0][0];
  EXPECT_EQ(pages[3][0].find("page=3496x4961"), 13u) << pages[3][0];

  // A user-defined paper keeps its device paper and manual duplex.
  ASSERT_EQ(store_EndBatch(pdev.get()), 0);
  pdev->sheet = DrvSheetState{};
  pdev->sheet.jobFlags = JOB_BEGUN | JOB_FIRST_PAGE;
  pdev->layout.manualDuplex = 1;
  pdev->sheet.customKind = 1;
  // The page setup still names the A5 width of 1480, so a device width of 2100 differs from it
  // again. With customKind set, that difference must not be treated as a change of paper.
  pdev->pageSetup.device.width = 2100;
  DrawPages(1);
  EXPECT_EQ(pdev->layout.manualDuplex, 1);
  EXPECT_EQ(pdev->sheet.passFlags & 0x100, 0);
  EXPECT_EQ(pdev->pageSetup.device.width, 2100);
  Calls();
}

TEST_F(ReplayTest, BookletSubsetsOfTheUsersCountWithDriverCopies) {
  pdev->layout.booklet = 1;
  pdev->layout.sides = 2;
  pdev->layout.subsetMode = 2;
  pdev->layout.subsetSheets = 1;
  pdev->layout.storePerCopy = pdev->layout.driverCollate = 1;
  pdev->layout.copies = 2;
  DrawPages(10);
  EXPECT_TRUE(Calls().empty()) << "per-copy booklets wait for the job end";
  EXPECT_EQ(pdev->sheet.storedCount, 10);
  ASSERT_EQ(job_ReplayCopies(pdev.get()), 0) << dcmp_LastDiagnostic();
  // Subsets of four pages: 0-3, 4-7 and 8-9, each folded on its own, twice.
  const std::vector<std::string> one = {"3", "0", "2", "1", "7", "4", "6", "5", "8", "9"};
  // Within a subset the last slot is paired with the first: 3 with 0, then 2 with 1. The third
  // subset has pages for its first two slots only, so 8 and 9 each stand alone on a side.
  std::vector<std::string> both = one;
  both.insert(both.end(), one.begin(), one.end());
  EXPECT_EQ(Order(Calls()), both);

  // Reversed: the last subset first.
  pdev->layout.reverseOrder = 1;
  pdev->layout.copies = 1;
  ASSERT_EQ(job_ReplayCopies(pdev.get()), 0);
  const auto reversed = Order(Calls());
  ASSERT_EQ(reversed.size(), 10u);
  // Only the place of the last subset is pinned here; either of its two pages may open the run.
  EXPECT_TRUE(reversed[0] == "8" || reversed[0] == "9") << reversed[0];
  EXPECT_EQ(std::set<std::string>(reversed.begin(), reversed.end()).size(), 10u) << "every page once";

  // A cover printed alone takes two pages fewer into its subset: 0-1, 2-5
  // and 6-9, the last pages kept.
  pdev->layout.coverSimplex = 1;
  pdev->layout.reverseOrder = 0;
  ASSERT_EQ(job_ReplayCopies(pdev.get()), 0);
  const auto covered = Order(Calls());
  EXPECT_EQ(covered.size(), 10u);
  EXPECT_EQ(std::set<std::string>(covered.begin(), covered.end()).size(), 10u) << "every page once";
  ASSERT_EQ(covered.size(), 10u);
  // The two pages of the cover's subset are compared as a set, which leaves their order open. The
  // subsets after it are checked in order: 2-5 play as 5, 2, 4, 3.
  EXPECT_EQ(std::set<std::string>(covered.begin(), covered.begin() + 2), (std::set<std::string>{"0", "1"}));
  EXPECT_EQ(std::vector<std::string>(covered.begin() + 2, covered.end()),
            (std::vector<std::string>{"5", "2", "4", "3", "9", "6", "8", "7"}));
  pdev->layout.coverSimplex = 0;

  // Without driver copies each subset goes out the moment it is complete:
  // two sheets a subset, pages 0-7 before the ninth page is drawn. A blank
  // sheet asked to come before a sheet is not fed among booklet pages.
  ASSERT_EQ(store_EndBatch(pdev.get()), 0);
  pdev->sheet = DrvSheetState{};
  pdev->sheet.jobFlags = JOB_BEGUN | JOB_FIRST_PAGE;
  pdev->layout.storePerCopy = pdev->layout.driverCollate = pdev->layout.reverseOrder = 0;
  pdev->layout.subsetSheets = 2;
  pdev->layout.insertSheets = 1;
  pdev->layout.insertBefore[0] = 2;
  DrawPages(7);
  EXPECT_TRUE(Calls().empty());
  DrawPages(1, 7);
  // Kept in a variable because reading the calls empties the list, and both checks below need
  // them.
  const auto subset = Calls();
  EXPECT_EQ(Pages(subset).size(), 4u) << "the first subset's four sides";
  const auto played = Order(subset);
  EXPECT_EQ(std::set<std::string>(played.begin(), played.end()).size(), 8u);
  EXPECT_EQ(pdev->sheet.storeState, 0) << "its batch is ended";
  DrawPages(2, 8);
  EXPECT_TRUE(Calls().empty()) << "the next subset is stored";
  // The new batch begins with logical page 8, so pages 8 and 9 take the first two slots of their
  // subset.
  EXPECT_EQ(pdev->sheet.firstStored, 8);
  // The last subset has two pages of eight and does not go out by itself; it is played only when a
  // replay is asked for.
  ASSERT_EQ(booklet_Replay(pdev.get()), 0);
  EXPECT_EQ(Order(Calls()), (std::vector<std::string>{"8", "9"}));
}

TEST(ReplayAxis, APlacementFollowsTheStoredMatrix) {
  const FLOAT s[6] = {1, 0, 0, 1, 5, 6};
  const FLOAT shift[6] = {1, 0, 0, 1, 100, 200};
  FLOAT m[6];
  // The stored matrix is applied first and the placement after it. Two plain shifts add up: 5 +
  // 100 and 6 + 200.
  rpl_Combine(s, shift, m);
  EXPECT_FLOAT_EQ(m[4], 105);
  EXPECT_FLOAT_EQ(m[5], 206);
  const FLOAT half[6] = {0, -0.5f, 0.5f, 0, 0, 1000};
  // The stored offset (5, 6) goes through the turn: x becomes 0.5 * 6 = 3 and y becomes 1000 - 0.5
  // * 5 = 997.5. With the two matrices taken the other way round the offset would be (5, 1006), so
  // this case pins the order.
  rpl_Combine(s, half, m);
  EXPECT_FLOAT_EQ(m[0], 0);
  EXPECT_FLOAT_EQ(m[1], -0.5f);
  EXPECT_FLOAT_EQ(m[2], 0.5f);
  EXPECT_FLOAT_EQ(m[4], 3);
  EXPECT_FLOAT_EQ(m[5], 997.5f);
}

}  // namespace
