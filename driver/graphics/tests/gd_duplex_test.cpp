// Two-sided jobs through the driver's entry points: which trays take a
// back side, the blank back of a reversed job, the feed flag of the page
// blocks and the half turn of the back side as the tray feeds the paper.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/graphics/tests/gd_job_fixture.h"

namespace {

struct Duplex : gd_test::JobTest {
  // Page n draws a rectangle whose left edge is 10 + 100 n.
  void Pages(int n) {
    StartDoc();
    for (int p = 0; p < n; ++p) {
      ASSERT_TRUE(DrvStartPage(so));
      RECTL r = {10 + 100 * p, 10, 20 + 100 * p, 20};
      ASSERT_TRUE(DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0x0000));
      ASSERT_TRUE(DrvSendPage(so));
    }
    ASSERT_TRUE(EndDoc());
  }
  struct Side {
    std::string page;   // the page drawn on it, "-" for a blank side
    std::string start;  // its ZB_StartPage line
    std::string axis;   // the last ZB_SetAxis before its drawing
  };
  std::vector<Side> Sides() {
    std::vector<Side> out;
    for (const std::string& s : Calls()) {
      if (s.rfind("ZB_StartPage", 0) == 0) out.push_back({"-", s, ""});
      if (out.empty()) continue;
      if (s.rfind("ZB_SetAxis", 0) == 0 && out.back().page == "-") out.back().axis = s;
      if (s.rfind("ZB_DrawRectangle", 0) == 0) out.back().page = std::to_string(std::stoi(s.substr(17)) / 100);
    }
    return out;
  }
  static std::vector<std::string> Order(const std::vector<Side>& sides) {
    std::vector<std::string> o;
    for (const Side& s : sides) o.push_back(s.page);
    return o;
  }
  static bool Turned(const Side& s) { return s.axis.rfind("ZB_SetAxis -1 0 0 -1", 0) == 0; }
  static std::string Feed(const Side& s) {
    const size_t at = s.start.find("feed=");
    return s.start.substr(at, s.start.find(' ', at) - at);
  }
};

// The sample's default tray (automatic, taken as the manual tray 4) feeds
// its A4 round the duplex path: a reversed three-page job gets a blank back
// so that the sheets stay paired, blank|2 and then 1|0.
TEST_F(Duplex, AReversedLongEdgeJobOnTheDefaultTrayPairsItsSheets) {
  Enable(u"TAVOREC.DDD");
  Set(16, 2);
  Set(1312, 1);
  Pages(3);
  ASSERT_EQ(P()->pageSetup.source, 4);
  EXPECT_EQ(P()->pageSetup.device.fitsDevice, 1);
  const auto sides = Sides();
  EXPECT_EQ(Order(sides), (std::vector<std::string>{"-", "2", "1", "0"}));
  ASSERT_EQ(sides.size(), 4u);
  // No tray record for tray 4 asks for a turn: backs turn half for the
  // long edge, fronts stay.
  EXPECT_FALSE(Turned(sides[1])) << sides[1].axis;
  EXPECT_TRUE(Turned(sides[2])) << sides[2].axis;
  EXPECT_FALSE(Turned(sides[3])) << sides[3].axis;
  EXPECT_EQ(Feed(sides[1]), "feed=0");
}

// A paper the duplex unit does not take (A5 of the variant: its extent
// starts at 150 mm) gives tray 4 no back side, so nothing is filled in.
TEST_F(Duplex, APaperOutsideTheDuplexExtentTakesNoBlankBack) {
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  dm.dmFields = 0x2 | 0x1000;  // DM_PAPERSIZE, DM_DUPLEX
  dm.dmPaperSize = 11;
  dm.dmDuplex = 2;
  Enable(u"TAVORECDX.DDD", &dm);
  Set(1312, 1);
  Pages(3);
  EXPECT_EQ(P()->pageSetup.device.width, 1480);
  EXPECT_EQ(P()->pageSetup.device.fitsDevice, 0);
  EXPECT_EQ(Order(Sides()), (std::vector<std::string>{"2", "1", "0"}));
}

// The variant's tray 4 feeds A4 turned (code 2) and Letter straight (code
// 1); another tray takes DDMID 1350. A turned feed keeps a long-edge back
// upright without the half turn, and turns a short-edge back instead.
TEST_F(Duplex, TheFeedOfTheTrayAndPaperDecidesTheBackSidesTurn) {
  struct Case {
    SHORT paper;
    LONG tray;  // DDMID 265, 258 the default source (automatic: tray 4)
    LONG feed1350;
    LONG duplex;  // DDMID 16: 2 long edge, 3 short edge
    const char* feed;
    bool backTurned;
  };
  const Case cases[] = {
      {9, 258, 0, 2, "feed=1", false},  {9, 258, 0, 3, "feed=1", true},  {1, 258, 1, 2, "feed=0", true},
      {1, 258, 0, 3, "feed=0", false},  {9, 260, 1, 2, "feed=1", false}, {9, 260, 0, 2, "feed=0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.paper) + " tray " + std::to_string(c.tray) + " duplex " + std::to_string(c.duplex));
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    dm.dmFields = 0x2;
    dm.dmPaperSize = c.paper;
    Enable(u"TAVORECDX.DDD", &dm);
    Set(16, c.duplex);
    Set(265, c.tray);
    Set(1350, c.feed1350);
    Pages(2);
    const auto sides = Sides();
    ASSERT_EQ(Order(sides), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(Feed(sides[0]), c.feed);
    EXPECT_FALSE(Turned(sides[0])) << sides[0].axis;
    EXPECT_EQ(Turned(sides[1]), c.backTurned) << sides[1].axis;
    EndSpoolerJob();
    TearDown();
    so = nullptr;
    pdev = nullptr;
    rec = beside = nullptr;
    printer = nullptr;
  }
}

}  // namespace
