// The job's settings snapshot through the driver's entry points: values it
// refuses fail the document, the stamp's cell keeps its frame off, and a
// DrvResetPDEV in the middle of a document takes the job's image queue and
// colour context along.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "driver/graphics/tests/gd_job_fixture.h"

namespace {

struct JobSetup : gd_test::JobTest {
  // One document of one page: whether it printed it (on one sheet or more).
  bool Prints() {
    DOC_INFO_1W doc{};
    WCHAR docName[] = u"job";
    doc.pDocName = docName;
    const DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
    docOpen = true;
    bool ok = DrvStartDoc(so, docName, job) != FALSE;
    ok = DrvStartPage(so) != FALSE && ok;
    RECTL r = {10, 10, 20, 20};
    ok = DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0x0000) && ok;
    ok = DrvSendPage(so) && ok;
    ok = DrvEndDoc(so, 0) && ok;
    EndDocPrinter(printer);
    docOpen = false;
    return ok && CountOf("ZB_StartPage") >= 1;
  }
  void Again() {
    TearDown();
    so = nullptr;
    pdev = nullptr;
    rec = beside = nullptr;
    printer = nullptr;
  }
};

// Each value outside what the snapshot takes fails the document; the
// values at its bounds print.
TEST_F(JobSetup, RefusedValuesFailTheDocumentAndTheBoundsPrint) {
  using Settings = std::vector<std::pair<WORD, LONG>>;
  const struct {
    const char* what;
    Settings settings;
    bool prints;
  } cases[] = {
      {"defaults", {}, true},
      {"colour mode 4", {{270, 4}}, false},
      {"duplex 4", {{16, 4}}, false},
      {"3 pages per sheet", {{295, 3}}, false},
      {"32 pages per sheet", {{295, 32}}, true},
      {"layout 3", {{321, 3}}, false},
      {"poster grid 5 x 5", {{321, 1}, {296, 0x0505}}, false},
      {"poster grid 3 x 3", {{321, 1}, {296, 771}}, true},
      {"booklet subsets 3", {{321, 2}, {446, 3}}, false},
      {"booklet bound right", {{321, 2}, {322, 1}}, true},
      {"booklet binding 2", {{321, 2}, {322, 2}}, false},
      {"cover mode 3", {{332, 3}}, false},
      {"zoom 24 %", {{1281, 1}, {263, 24}}, false},
      {"zoom 25 %", {{1281, 1}, {263, 25}}, true},
      {"zoom 400 %", {{1281, 1}, {263, 400}}, true},
      {"zoom 401 %", {{1281, 1}, {263, 401}}, false},
      {"turn 4", {{437, 4}}, false},
      {"binding edge 9", {{267, 9}}, false},
      {"page order 7", {{264, 7}}, false},
  };
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!first) Again();
    first = false;
    Enable(u"TAVOREC.DDD");
    for (const auto& [id, value] : c.settings) Set(id, value);
    EXPECT_EQ(Prints(), c.prints);
  }
}

// Four pages a side with cell frames (DDMID 1337): the stamp drawn as the
// side's last page takes a cell that gets no frame, so three frames of four
// lines are drawn.
TEST_F(JobSetup, TheStampsCellGetsNoFrame) {
  Enable(u"TAVOREC.DDD");
  Set(295, 4);
  Set(1337, 1);
  SetText(297, u"Stamp");
  SetText(299, u"DRAFT");
  StartDoc();
  for (int p = 0; p < 4; ++p) {
    ASSERT_TRUE(DrvStartPage(so));
    if (p == 3) {
      const DWORD on = 1;
      ASSERT_EQ(Escape(ESC_STAMPMODE, &on, 4), 1) << "the side is begun";
    }
    RECTL r = {10, 10, 20, 20};
    ASSERT_TRUE(DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0x0000));
    ASSERT_TRUE(DrvSendPage(so));
  }
  ASSERT_TRUE(EndDoc());
  EXPECT_EQ(CountOf("ZB_DrawPath"), 3 * 4);
  EXPECT_EQ(P()->sheet.stampPage, 0u) << "cleared with the side";
}

// GDI resets the PDEV between two pages: the new record carries on with
// the job's image queue and colour context, and the old one frees neither.
TEST_F(JobSetup, AResetInTheDocumentMovesTheImageQueueAndColourContext) {
  Enable(u"TAVOREC.DDD");
  StartDoc();
  Page();
  void* queue = P()->imageQueue;
  void* colour = P()->colourContext;
  ASSERT_NE(queue, nullptr);
  ASSERT_NE(colour, nullptr);
  GDIINFO gi{};
  DEVINFO di{};
  WCHAR name[] = u"rec";
  DHPDEV fresh = DrvEnablePDEV(nullptr, nullptr, 0, nullptr, sizeof gi, reinterpret_cast<ULONG*>(&gi), sizeof di,
                               &di, reinterpret_cast<HDEV>(static_cast<ULONG_PTR>(0x5EED0)), name, printer);
  ASSERT_NE(fresh, nullptr);
  ASSERT_TRUE(DrvResetPDEV(pdev, fresh));
  auto* n = reinterpret_cast<DrvPDEV*>(fresh);
  EXPECT_EQ(n->imageQueue, queue);
  EXPECT_EQ(n->colourContext, colour);
  EXPECT_EQ(P()->imageQueue, nullptr);
  EXPECT_EQ(P()->colourContext, nullptr);
  EngUnlockSurface(so);
  DrvDisableSurface(pdev);
  DrvDisablePDEV(pdev);
  pdev = fresh;
  surface = DrvEnableSurface(pdev);
  so = EngLockSurface(surface);
  WCHAR docName[] = u"job";
  ASSERT_TRUE(DrvStartDoc(so, docName, 0));
  EXPECT_EQ(n->colourContext, colour) << "the job's context stays";
  Page();
  ASSERT_TRUE(EndDoc());
  EXPECT_EQ(CountOf("ZB_StartPage"), 2);
}

}  // namespace
