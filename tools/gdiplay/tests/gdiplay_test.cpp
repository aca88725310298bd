// The graphics driver played as GDI plays it: its table and exports, the
// PDEV's answers, the exact rendering-library calls of a job (through the
// recording stand-in), and the same job through the real rendering library
// into a spooler job file whose KORA stream decodes to what was drawn.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KoraReader.h"
#include "driver/common/ddd_Access.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/forms_PrinterData.h"
#include "driver/common/pjl_JobHeader.h"
#include "SQ21Reader.h"
#include "driver/graphics/tests/recorder/ZbRecorder.h"
#include "platform/tavo_sim.h"
#include "platform/tavo_sim_store.h"
#include "platform/winerror.h"
#include "platform/wingdi_font.h"
#include "platform/winload.h"
#include "platform/winspool.h"
#include "platform/winspool_data.h"
#include "tools/gdiplay/GdiPlay.h"

namespace {

std::string scratch(const std::string& name) {
  const char* tmp = std::getenv("TAVO_TEST_TMP");
  std::string dir = std::string(tmp ? tmp : "/tmp") + "/gdiplay-" + name + "-" + std::to_string(getpid());
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  return dir;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The recording stand-in's exports, from the module the driver loads too.
struct Recorder {
  HMODULE module = LoadLibraryA("zbreczd.dll");
  ZBREC_CountFn count = tavo_proc<ZBREC_CountFn>(module, "ZBREC_Count");
  ZBREC_LineFn line = tavo_proc<ZBREC_LineFn>(module, "ZBREC_Line");
  ZBREC_ClearFn clear = tavo_proc<ZBREC_ClearFn>(module, "ZBREC_Clear");
  ZBREC_FailFn fail = tavo_proc<ZBREC_FailFn>(module, "ZBREC_Fail");
  ZBREC_HeaderFn header = tavo_proc<ZBREC_HeaderFn>(module, "ZBREC_Header");
  ZBREC_LiveFn live = tavo_proc<ZBREC_LiveFn>(module, "ZBREC_Live");
  ~Recorder() { FreeLibrary(module); }

  // The lines since the last clear without their job numbers: all of them,
  // or those of job n.
  std::vector<std::string> Lines(int job = 0) const {
    std::vector<std::string> out;
    for (int i = 0; i < count(); ++i) {
      char b[512];
      line(i, b, sizeof b);
      const std::string s(b);
      const size_t space = s.find(' ');
      if (job == 0 || std::stoi(s.substr(0, space)) == job) out.push_back(s.substr(space + 1));
    }
    return out;
  }
  // The job numbers seen since the last clear.
  std::vector<int> Jobs() const {
    std::vector<int> out;
    for (int i = 0; i < count(); ++i) {
      char b[512];
      line(i, b, sizeof b);
      const int j = std::atoi(b);
      if (std::find(out.begin(), out.end(), j) == out.end()) out.push_back(j);
    }
    return out;
  }
};

std::vector<std::string> names(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.substr(0, l.find(' ')));
  return out;
}

int countOf(const std::vector<std::string>& lines, const std::string& name) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.rfind(name + " ", 0) == 0 || l == name;
  }));
}

// `want` appears in `lines` in this order (others may lie between).
::testing::AssertionResult inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& want) {
  size_t at = 0;
  for (const std::string& w : want) {
    while (at < lines.size() && lines[at].rfind(w, 0) != 0) ++at;
    if (at == lines.size()) {
      std::string all;
      for (const auto& l : lines) all += l + "\n";
      return ::testing::AssertionFailure() << "missing \"" << w << "\" in order in:\n" << all;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// The job header the core library's writer gives for these settings and
// this printer's data: what the driver must hand the library unchanged.
std::string expectedHeader(const char16_t* printerName, DrvDevmode* dm, const char16_t* documentName) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName, &printer, nullptr)) return "no printer";
  HMODULE settings = LoadLibraryA("tavojdm.dll");
  std::string out = "no settings library";
  if (settings != nullptr && dm_LoadSettingsDll(settings)) {
    DddDatabase* db = ddd_Open(printer);
    auto pd = std::make_unique<DrvPrinterData>();
    if (db != nullptr && prndata_Load(printer, pd.get(), db)) {
      PjlJobContext ctx{};
      ctx.devmode = dm;
      ctx.printerData = pd.get();
      ctx.documentName = documentName;
      ctx.printer = printer;
      ctx.customPaper = 9;
      std::vector<BYTE> b(static_cast<size_t>(pjl_EstimateHeaderSize(&db->model, &db->base)));
      const INT n = pjl_WriteJobHeader(&db->model, &db->base, &ctx, b.data(), static_cast<DWORD>(b.size()));
      out = n < 0 ? "writer error" : std::string(b.begin(), b.begin() + n);
    }
    if (db != nullptr) ddd_Close(db);
    dm_UnloadSettingsDll();
  }
  if (settings != nullptr) FreeLibrary(settings);
  ClosePrinter(printer);
  return out;
}

class GdiPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(tavo_sim_SetSystemRoot((dir_ + "/system").c_str()));
    tavo_sim_RemoveAllPrinters();
    rec_.clear();
  }
  void Install(const char16_t* printer, const char16_t* dataFile) {
    TAVO_SIM_DRIVER d{};
    d.name = u"Tavo";
    d.version = 3;
    d.dataFile = dataFile;
    ASSERT_TRUE(tavo_sim_AddPrinterDriver(&d));
    ASSERT_TRUE(tavo_sim_AddPrinter(printer, u"FILE:", u"Tavo"));
  }
  GdiPlayResult Print(const char16_t* printer, const GdiDocument& doc, const GdiSettings& settings = {}) {
    GdiPlayResult r;
    DrvDevmode dm{};
    std::string error;
    EXPECT_TRUE(GdiPlay_MakeDevmode(printer, settings, &dm, &error)) << error;
    EXPECT_TRUE(driver_.Load(&error)) << error;
    driver_.Play(printer, &dm, doc, &r);
    driver_.Unload();
    return r;
  }
  static GdiDocument onePage() {
    GdiDocument doc;
    doc.pages.push_back({{{600, 600, 1800, 1200, 0x000000}}});
    return doc;
  }
  std::string dir_;
  Recorder rec_;
  GdiDriver driver_;
};

TEST_F(GdiPlayTest, EnableDriverRefusesOldEnginesAndHandsTheTableInOrder) {
  HMODULE m = LoadLibraryA("tavoim.dll");
  ASSERT_NE(m, nullptr);
  using EnableFn = BOOL (*)(ULONG, ULONG, DRVENABLEDATA*);
  auto enable = tavo_proc<EnableFn>(m, "DrvEnableDriver");
  DRVENABLEDATA data{};
  SetLastError(0);
  EXPECT_FALSE(enable(0x1FFFF, sizeof data, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_DRIVER_LEVEL));
  SetLastError(0);
  EXPECT_FALSE(enable(0x20000, 15, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_DRIVER_LEVEL));
  ASSERT_TRUE(enable(0x20000, sizeof data, &data));
  EXPECT_EQ(data.iDriverVersion, 0x20000u);
  ASSERT_EQ(data.c, 25u);
  const ULONG order[25] = {0, 7, 1, 2, 3, 4, 18, 20, 19, 23, 26, 27, 28, 53, 32, 14, 15, 16, 12, 33, 35, 24, 34, 37, 69};
  for (int i = 0; i < 25; ++i) EXPECT_EQ(data.pdrvfn[i].iFunc, order[i]) << "entry " << i;
  const char* exported[28] = {
      "DrvEnablePDEV", "DrvResetPDEV", "DrvCompletePDEV", "DrvDisablePDEV", "DrvEnableSurface",
      "DrvDisableSurface", "DrvBitBlt", "DrvStretchBlt", "DrvCopyBits", "DrvTextOut", "DrvQueryFont",
      "DrvQueryFontTree", "DrvQueryFontData", "DrvQueryAdvanceWidths", "DrvSendPage", "DrvStrokePath",
      "DrvFillPath", "DrvStrokeAndFillPath", "DrvRealizeBrush", "DrvStartPage", "DrvStartDoc", "DrvEscape",
      "DrvEndDoc", "DrvGetGlyphMode", "DrvStretchBltROP", "DrvEnableDriver", "DrvDisableDriver",
      "DrvQueryDriverInfo"};
  for (int i = 0; i < 28; ++i) {
    FARPROC p = GetProcAddress(m, exported[i]);
    EXPECT_NE(p, nullptr) << exported[i];
    if (i < 25) {
      EXPECT_EQ(reinterpret_cast<void*>(p), reinterpret_cast<void*>(data.pdrvfn[i].pfn)) << exported[i];
    }
  }
  using QueryFn = BOOL (*)(DWORD, PVOID, DWORD, PDWORD);
  auto query = tavo_proc<QueryFn>(m, "DrvQueryDriverInfo");
  DWORD needed = 0, value = 0;
  EXPECT_FALSE(query(1, &value, 3, &needed));
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_TRUE(query(1, &value, 4, &needed));
  EXPECT_EQ(value, 1u);
  tavo_proc<void (*)()>(m, "DrvDisableDriver")();
  FreeLibrary(m);
}

TEST_F(GdiPlayTest, OnePageJobMakesTheDriversCallsInOrder) {
  Install(u"rec", u"TAVOREC.DDD");
  SYSTEMTIME t{};
  t.wYear = 2026, t.wMonth = 12, t.wDay = 19, t.wHour = 10;
  ASSERT_TRUE(tavo_sim_SetFixedTime(&t));
  const GdiPlayResult r = Print(u"rec", onePage());
  DrvDevmode dm{};
  std::string error;
  ASSERT_TRUE(GdiPlay_MakeDevmode(u"rec", {}, &dm, &error)) << error;
  const std::string want = expectedHeader(u"rec", &dm, u"gdiplay");
  tavo_sim_SetFixedTime(nullptr);
  ASSERT_TRUE(r.ok) << r.error;
  // The PDEV's answers at 600 dpi on A4.
  EXPECT_EQ(r.gdiInfo.ulHTPatternSize, 7u);
  EXPECT_EQ(r.devInfo.lfDefaultFont.lfHeight, -83);
  EXPECT_EQ(r.gdiInfo.denStyleStep, 24);
  EXPECT_EQ(r.gdiInfo.ulAspectXY, 848u);
  EXPECT_EQ(r.gdiInfo.ulVersion, 0x400u);
  EXPECT_EQ(r.gdiInfo.szlPhysSize.cx, 4960);
  EXPECT_EQ(r.gdiInfo.ptlPhysOffset.x, 42 * 600 / 254);
  EXPECT_EQ(r.hooks, 0x24EBu);
  EXPECT_EQ(r.devInfo.iDitherFormat, static_cast<ULONG>(BMF_24BPP));
  EXPECT_NE(r.devInfo.hpalDefault, nullptr);
  EXPECT_NEAR(r.surfaceSize.cx, 2016 * 600 / 254, 1);

  const auto lines = rec_.Lines();
  EXPECT_TRUE(inOrder(lines, {"ZB_Initialize max=7200x21260 formatter=9 encoder=2 config=64", "ZB_StartJob",
                              "ZB_SetRasterSmoothingMode", "ZB_SendJobHeader", "ZB_StartPage page=4961x7016",
                              "ZB_SetColorParameter", "ZB_SetAxis 1 0 0 1", "ZB_SetSolidColor 2 4 0 0 0",
                              "ZB_DrawRectangle 600 600 1800 1200 1", "ZB_ShowPage", "ZB_EndPage",
                              "ZB_SendJobTrailer bytes=15", "ZB_EndJob", "ZB_Finalize"}));
  EXPECT_EQ(countOf(lines, "ZB_StartPage"), 1);
  EXPECT_EQ(countOf(lines, "ZB_StartJob"), 1);
  // The output and resource libraries the database names.
  EXPECT_NE(lines[0].find("zbrecIS.dll"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("zbres.dll"), std::string::npos) << lines[0];
  // The temporary-file prefix: a host path (the library opens it directly)
  // whose name stays held by its file while the job runs, and goes after.
  const size_t p = lines[0].find(" prefix=/");
  ASSERT_NE(p, std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(" reserved=1"), std::string::npos) << lines[0];
  const std::string prefix = lines[0].substr(p + 8, lines[0].find(" reserved=") - p - 8);
  EXPECT_NE(access(prefix.c_str(), F_OK), 0) << prefix;
  // The PJL header of the core library's writer, switching to KORA last.
  std::vector<uint8_t> header(8192);
  ASSERT_EQ(rec_.Jobs().size(), 1u);
  const int n = rec_.header(rec_.Jobs()[0], header.data(), static_cast<int>(header.size()));
  ASSERT_GT(n, 0);
  const std::string text(header.begin(), header.begin() + n);
  EXPECT_EQ(text.rfind("\x1b%-12345X", 0), 0u);
  const std::string enter = "@PJL ENTER LANGUAGE=KORA\n";
  ASSERT_GE(text.size(), enter.size());
  EXPECT_EQ(text.substr(text.size() - enter.size()), enter);
  EXPECT_EQ(text, want) << "the core library's header for the job's settings, unchanged";
  EXPECT_EQ(rec_.live(), 0);
}

TEST_F(GdiPlayTest, TwoUpWithThreePagesStartsTwoLibraryPages) {
  Install(u"rec", u"TAVOREC.DDD");
  GdiDocument doc;
  for (int i = 0; i < 3; ++i) doc.pages.push_back({{{100, 100, 200, 200, 0}}});
  const GdiPlayResult r = Print(u"rec", doc, {{295, 2}});
  ASSERT_TRUE(r.ok) << r.error;
  const auto lines = rec_.Lines();
  EXPECT_EQ(countOf(lines, "ZB_StartPage"), 2);
  EXPECT_EQ(countOf(lines, "ZB_ShowPage"), 2);
  EXPECT_EQ(countOf(lines, "ZB_DrawRectangle"), 3);
  // Each logical page under the axis of its cell: a quarter turn, two cells apart.
  std::vector<std::string> axes;
  for (const auto& l : lines)
    if (l.rfind("ZB_SetAxis", 0) == 0) axes.push_back(l);
  ASSERT_EQ(axes.size(), 3u);
  EXPECT_NE(axes[0], axes[1]);
  EXPECT_EQ(axes[0], axes[2]);
  EXPECT_EQ(axes[0].find("ZB_SetAxis 1 0 0 1"), std::string::npos) << axes[0];
}

TEST_F(GdiPlayTest, BlankCoverSheetComesFirstAndIsMarkedBlank) {
  Install(u"rec", u"TAVOREC.DDD");
  const GdiPlayResult r = Print(u"rec", onePage(), {{332, 2}});
  ASSERT_TRUE(r.ok) << r.error;
  const auto lines = rec_.Lines();
  // A blank side is a page under the identity axis with nothing drawn; this
  // device's stream version (below 1.2.0) is not told that it is blank.
  EXPECT_TRUE(inOrder(lines, {"ZB_SendJobHeader", "ZB_StartPage page=4961x7016 colour=2 blank=0",
                              "ZB_SetAxis 1 0 0 1 0 0", "ZB_ShowPage", "ZB_EndPage",
                              "ZB_StartPage page=4961x7016 colour=2 blank=0", "ZB_SetAxis 1 0 0 1 99",
                              "ZB_DrawRectangle", "ZB_ShowPage", "ZB_EndPage"}));
  EXPECT_EQ(countOf(lines, "ZB_StartPage"), 2);
}

TEST_F(GdiPlayTest, PagesWithoutDrawingAndDocumentsWithoutPages) {
  Install(u"rec", u"TAVOREC.DDD");
  GdiDocument none;
  GdiPlayResult r = Print(u"rec", none);
  ASSERT_TRUE(r.ok) << r.error;
  auto lines = rec_.Lines();
  EXPECT_EQ(countOf(lines, "ZB_StartJob"), 0) << "nothing drawn, no job started";
  EXPECT_EQ(countOf(lines, "ZB_Finalize"), 1);

  GdiDocument blank;
  blank.pages.resize(2);
  rec_.clear();
  r = Print(u"rec", blank);
  ASSERT_TRUE(r.ok) << r.error;
  lines = rec_.Lines();
  EXPECT_EQ(countOf(lines, "ZB_StartPage"), 2) << "blank pages are printed";
  EXPECT_EQ(countOf(lines, "ZB_ShowPage"), 2);

  rec_.clear();
  r = Print(u"rec", blank, {{1334, 1}});
  ASSERT_TRUE(r.ok) << r.error;
  lines = rec_.Lines();
  EXPECT_EQ(countOf(lines, "ZB_StartPage"), 0) << "skipped when asked";
  EXPECT_EQ(countOf(lines, "ZB_StartJob"), 0);
}

// Colour decided per page is refused at the first page, with nothing
// half-printed, until its replay is part of the driver.
TEST_F(GdiPlayTest, LayoutsThatNeedStoredPagesAreRefusedCleanly) {
  Install(u"rec", u"TAVOREC.DDD");
  const GdiSettings cases[] = {{{270, 0}}};
  for (const GdiSettings& settings : cases) {
    rec_.clear();
    const GdiPlayResult r = Print(u"rec", onePage(), settings);
    const auto lines = rec_.Lines();
    EXPECT_EQ(countOf(lines, "ZB_Initialize"), 1) << settings[0].first;
    EXPECT_EQ(countOf(lines, "ZB_StartJob"), 0) << settings[0].first;
    EXPECT_NE(std::find(r.calls.begin(), r.calls.end(), "DrvBitBlt 0"), r.calls.end()) << settings[0].first;
    EXPECT_NE(std::find(r.calls.begin(), r.calls.end(), "DrvEndDoc 0"), r.calls.end()) << settings[0].first;
    EXPECT_EQ(rec_.live(), 0);
  }
}

// Stored pages replayed at the job end: reverse order plays the last page
// first; a 2 x 2 poster plays its page as four tiles.
TEST_F(GdiPlayTest, ReverseOrderAndPosterPagesReplayFromTheJournal) {
  Install(u"rec", u"TAVOREC.DDD");
  GdiDocument doc;
  for (int i = 0; i < 3; ++i) doc.pages.push_back({{{100 + 10 * i, 100, 200, 200, 0}}});
  GdiPlayResult r = Print(u"rec", doc, {{1312, 1}});
  ASSERT_TRUE(r.ok) << r.error;
  auto lines = rec_.Lines();
  EXPECT_EQ(countOf(lines, "ZB_StartPage"), 3);
  std::vector<std::string> rects;
  for (const std::string& l : lines)
    if (l.find("ZB_DrawRectangle") != std::string::npos) rects.push_back(l.substr(l.find("ZB_DrawRectangle")));
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_GT(rects[0], rects[1]) << "the last page first";
  EXPECT_GT(rects[1], rects[2]);
  EXPECT_TRUE(inOrder(lines, {"ZB_SendJobHeader", "ZB_StartPage", "ZB_EndPage", "ZB_SendJobTrailer", "ZB_EndJob"}));
  EXPECT_EQ(rec_.live(), 0);

  rec_.clear();
  r = Print(u"rec", onePage(), {{321, 1}, {296, 514}});
  ASSERT_TRUE(r.ok) << r.error;
  lines = rec_.Lines();
  EXPECT_EQ(countOf(lines, "ZB_StartPage"), 4) << "four tiles";
  EXPECT_EQ(countOf(lines, "ZB_DrawRectangle"), 4);
  EXPECT_EQ(countOf(lines, "ZB_ShowPage"), 4);
  EXPECT_EQ(rec_.live(), 0);

  // A booklet of four pages: two sides of two pages each.
  GdiDocument four;
  for (int i = 0; i < 4; ++i) four.pages.push_back({{{100 + 10 * i, 100, 200, 200, 0}}});
  rec_.clear();
  r = Print(u"rec", four, {{321, 2}});
  ASSERT_TRUE(r.ok) << r.error;
  lines = rec_.Lines();
  EXPECT_EQ(countOf(lines, "ZB_StartPage"), 2);
  EXPECT_EQ(countOf(lines, "ZB_DrawRectangle"), 4);
  EXPECT_EQ(countOf(lines, "ZB_ShowPage"), 2);
  EXPECT_EQ(rec_.live(), 0);
}

TEST_F(GdiPlayTest, DuplexSidesAlternateAndABlankCoverKeepsAWholeSheet) {
  Install(u"rec", u"TAVOREC.DDD");
  GdiDocument doc;
  for (int i = 0; i < 3; ++i) doc.pages.push_back({{{100, 100, 200, 200, 0}}});
  GdiPlayResult r = Print(u"rec", doc, {{16, 2}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(inOrder(rec_.Lines(), {"ZB_StartPage page=4961x7016 colour=2 blank=0 side=1",
                                     "ZB_StartPage page=4961x7016 colour=2 blank=0 side=2",
                                     "ZB_StartPage page=4961x7016 colour=2 blank=0 side=1"}));
  // The cover's back stays blank, so the first page starts a sheet of its own.
  rec_.clear();
  r = Print(u"rec", doc, {{16, 2}, {332, 2}});
  ASSERT_TRUE(r.ok) << r.error;
  const auto lines = rec_.Lines();
  EXPECT_EQ(countOf(lines, "ZB_StartPage"), 5);
  EXPECT_TRUE(inOrder(lines, {"ZB_StartPage page=4961x7016 colour=2 blank=0 side=1", "ZB_SetAxis 1 0 0 1 0 0",
                              "ZB_StartPage page=4961x7016 colour=2 blank=0 side=2", "ZB_SetAxis 1 0 0 1 0 0",
                              "ZB_StartPage page=4961x7016 colour=2 blank=0 side=1", "ZB_SetAxis 1 0 0 1 99",
                              "ZB_DrawRectangle"}));
  // A cover tray that cannot feed a second side gets no blank back.
  rec_.clear();
  r = Print(u"rec", doc, {{16, 2}, {332, 2}, {333, 260}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(countOf(rec_.Lines(), "ZB_StartPage"), 4);
}

TEST_F(GdiPlayTest, SinkSpecificationFollowsTheTrappingSetting) {
  Install(u"rec", u"TAVOREC.DDD");
  GdiPlayResult r = Print(u"rec", onePage());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(inOrder(rec_.Lines(), {"ZB_Initialize max=7200x21260 formatter=9 encoder=2 config=64 filter=0/0"}));
  rec_.clear();
  r = Print(u"rec", onePage(), {{1325, 1}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(inOrder(rec_.Lines(), {"ZB_Initialize max=7200x21260 formatter=9 encoder=2 config=64 filter=9/5"}));
}

TEST_F(GdiPlayTest, AWhitePointOutsideItsTableFailsTheDocument) {
  Install(u"rec", u"TAVOREC.DDD");
  const GdiPlayResult r = Print(u"rec", onePage(), {{286, 1}, {287, 3}});
  EXPECT_NE(std::find(r.calls.begin(), r.calls.end(), "DrvStartDoc 0"), r.calls.end());
  EXPECT_EQ(countOf(rec_.Lines(), "ZB_Initialize"), 0);
}

TEST_F(GdiPlayTest, LandscapeTurnsThePhysicalSize) {
  Install(u"rec", u"TAVOREC.DDD");
  const GdiPlayResult r = Print(u"rec", onePage(), {{7, 2}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.gdiInfo.szlPhysSize.cx, 2970 * 600 / 254);
  EXPECT_EQ(r.gdiInfo.szlPhysSize.cy, 2100 * 600 / 254);
  EXPECT_GT(r.surfaceSize.cx, r.surfaceSize.cy);
}

TEST_F(GdiPlayTest, JobAttributeDevicesGetTheJobInformationInTheTrailer) {
  Install(u"rec", u"TAVORECJA.DDD");
  GdiDocument doc;
  doc.pages.push_back({{{100, 100, 200, 200, 0}}});
  doc.pages.emplace_back();
  const GdiPlayResult r = Print(u"rec", doc);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(rec_.Jobs().size(), 1u);
  std::vector<uint8_t> bytes(8192);
  const int n = rec_.header(-rec_.Jobs()[0], bytes.data(), static_cast<int>(bytes.size()));
  ASSERT_GT(n, 0);
  const std::string trailer(bytes.begin(), bytes.begin() + n);
  EXPECT_EQ(trailer.rfind("\x1b%-12345X", 0), 0u);
  EXPECT_NE(trailer.find("@PJL COMMENT MQJOBINFO PDLTYPE=PDL[KORA]:VERSION[0.0.0]\n"), std::string::npos) << trailer;
  EXPECT_NE(trailer.find("@PJL COMMENT MQJOBINFO LOGICALPAGES=2\n"), std::string::npos) << trailer;
  EXPECT_NE(trailer.find("@PJL COMMENT MQJOBINFO PAGEINFO=SIZE[210.0X297.0]:MODE[COLOR]"), std::string::npos)
      << trailer;
  EXPECT_NE(trailer.find("@PJL EOJ"), std::string::npos) << trailer;
  EXPECT_EQ(trailer.find("INTRAY[32768]"), std::string::npos) << "the page's tray is a known one: " << trailer;
}

TEST_F(GdiPlayTest, AResetBetweenPagesKeepsTheJobInTheNewPdev) {
  Install(u"rec", u"TAVOREC.DDD");
  GdiDocument doc;
  for (int i = 0; i < 3; ++i) doc.pages.push_back({{{100, 100, 200, 200, 0}}});
  doc.resetAfter = 1;
  const GdiPlayResult r = Print(u"rec", doc);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(inOrder(r.calls, {"DrvSendPage 1", "DrvEnablePDEV 1", "DrvResetPDEV 1", "DrvStartDoc 1",
                                "DrvStartPage 1", "DrvBitBlt 1", "DrvSendPage 1", "DrvEndDoc 1"}));
  ASSERT_EQ(rec_.Jobs().size(), 1u) << "one rendering job throughout";
  const auto lines = rec_.Lines();
  EXPECT_EQ(countOf(lines, "ZB_StartJob"), 1);
  EXPECT_EQ(countOf(lines, "ZB_StartPage"), 3);
  EXPECT_EQ(countOf(lines, "ZB_SendJobTrailer"), 1);
  EXPECT_EQ(names(lines).back(), "ZB_Finalize");
  EXPECT_EQ(rec_.live(), 0);
}

// The document paper named by form: the spooler's form, tied to the
// database's paper record where there is one.
TEST_F(GdiPlayTest, FormNamesPickTheDocumentPaper) {
  Install(u"rec", u"TAVOREC.DDD");
  HANDLE admin = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(u"rec", &admin, &all));
  FORM_INFO_1W card{};
  WCHAR cardName[] = u"Card";
  card.pName = cardName;
  card.Size = {100000, 148000};
  card.ImageableArea = {0, 0, 100000, 148000};
  ASSERT_TRUE(AddFormW(admin, 1, reinterpret_cast<LPBYTE>(&card)));
  ClosePrinter(admin);
  std::string error;
  ASSERT_TRUE(driver_.Load(&error)) << error;
  struct Case {
    const char16_t* form;
    LONG paperSize;  // DM_PAPERSIZE as well when non-zero
    LONG physWidth;
    LONG offsetX;
  };
  const Case cases[] = {
      {u"A4", 0, 2100 * 600 / 254, 42 * 600 / 254},
      {u"Card", 0, 1000 * 600 / 254, 42 * 600 / 254},   // no record: the custom paper's margins, centred
      {u"Nope", 11, 1480 * 600 / 254, 42 * 600 / 254},  // unknown to the spooler: the paper size counts
  };
  for (const Case& c : cases) {
    DrvDevmode dm{};
    ASSERT_TRUE(GdiPlay_MakeDevmode(u"rec", c.paperSize ? GdiSettings{{8, c.paperSize}} : GdiSettings{}, &dm, &error))
        << error;
    std::memset(dm.pub.dmFormName, 0, sizeof dm.pub.dmFormName);
    std::memcpy(dm.pub.dmFormName, c.form, std::char_traits<char16_t>::length(c.form) * 2);
    dm.pub.dmFields = (dm.pub.dmFields & ~0xEu) | 0x10000u | (c.paperSize ? 0x2u : 0u);
    GdiPlayResult r;
    driver_.Play(u"rec", &dm, onePage(), &r);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.gdiInfo.szlPhysSize.cx, c.physWidth) << std::string(c.form, c.form + 2);
    EXPECT_EQ(r.gdiInfo.ptlPhysOffset.x, c.offsetX) << std::string(c.form, c.form + 2);
  }
}

TEST_F(GdiPlayTest, FailedJobStartFailsTheDrawingAndTheDocument) {
  Install(u"rec", u"TAVOREC.DDD");
  rec_.fail("ZB_StartJob");
  const GdiPlayResult r = Print(u"rec", onePage());
  EXPECT_FALSE(r.ok);
  const auto lines = rec_.Lines();
  EXPECT_EQ(countOf(lines, "ZB_SetRasterSmoothingMode"), 0);
  EXPECT_EQ(countOf(lines, "ZB_StartPage"), 0);
  EXPECT_NE(std::find(r.calls.begin(), r.calls.end(), "DrvBitBlt 0"), r.calls.end());
  EXPECT_NE(std::find(r.calls.begin(), r.calls.end(), "DrvEndDoc 0"), r.calls.end())
      << "the spooler learns that the job was lost";
  EXPECT_EQ(rec_.live(), 0);
}

TEST_F(GdiPlayTest, APageThatCannotBeShownFailsSendPageAndTheJob) {
  Install(u"rec", u"TAVOREC.DDD");
  rec_.fail("ZB_ShowPage");
  GdiDocument doc = onePage();
  doc.pages.push_back(doc.pages[0]);
  const GdiPlayResult r = Print(u"rec", doc);
  EXPECT_TRUE(inOrder(r.calls, {"DrvSendPage 0", "DrvStartPage 1", "DrvBitBlt 0", "DrvSendPage 0", "DrvEndDoc 0"}));
  const auto lines = rec_.Lines();
  EXPECT_EQ(countOf(lines, "ZB_StartPage"), 1) << "nothing more after the lost page";
  EXPECT_EQ(countOf(lines, "ZB_EndJob"), 0);
  EXPECT_EQ(rec_.live(), 0);
}

TEST_F(GdiPlayTest, EndDocReportsAJobThatCouldNotBeFinished) {
  Install(u"rec", u"TAVOREC.DDD");
  rec_.fail("ZB_EndJob");
  const GdiPlayResult r = Print(u"rec", onePage());
  EXPECT_NE(std::find(r.calls.begin(), r.calls.end(), "DrvEndDoc 0"), r.calls.end());
  EXPECT_EQ(rec_.live(), 0);
}

TEST_F(GdiPlayTest, MissingRenderingLibraryFailsStartDocAndTheCallsAfterIt) {
  Install(u"nolib", u"TAVONOZB.DDD");  // string 12 names a library that is not there
  const GdiPlayResult r = Print(u"nolib", onePage());
  EXPECT_NE(std::find(r.calls.begin(), r.calls.end(), "DrvStartDoc 0"), r.calls.end());
  EXPECT_NE(std::find(r.calls.begin(), r.calls.end(), "DrvStartPage 0"), r.calls.end());
  EXPECT_NE(std::find(r.calls.begin(), r.calls.end(), "DrvBitBlt 0"), r.calls.end());
  EXPECT_NE(std::find(r.calls.begin(), r.calls.end(), "DrvEndDoc 0"), r.calls.end());
}

TEST_F(GdiPlayTest, TwoPdevsOnTwoThreadsKeepTheirJobsApart) {
  Install(u"rec1", u"TAVOREC.DDD");
  ASSERT_TRUE(tavo_sim_AddPrinter(u"rec2", u"FILE:", u"Tavo"));
  DrvDevmode dm1{}, dm2{};
  std::string error;
  ASSERT_TRUE(GdiPlay_MakeDevmode(u"rec1", {}, &dm1, &error)) << error;
  ASSERT_TRUE(GdiPlay_MakeDevmode(u"rec2", {{295, 2}}, &dm2, &error)) << error;
  ASSERT_TRUE(driver_.Load(&error)) << error;
  GdiDocument doc;
  for (int i = 0; i < 6; ++i) doc.pages.push_back({{{100, 100, 300, 300, 0}, {400, 400, 500, 500, 0xFF}}});
  GdiPlayResult r1, r2;
  for (int round = 0; round < 3; ++round) {
    rec_.clear();
    r1 = {};
    r2 = {};
    std::thread a([&] { driver_.Play(u"rec1", &dm1, doc, &r1); });
    std::thread b([&] { driver_.Play(u"rec2", &dm2, doc, &r2); });
    a.join();
    b.join();
    ASSERT_TRUE(r1.ok) << r1.error;
    ASSERT_TRUE(r2.ok) << r2.error;
    // Each job's calls are whole: one job start, its own page count.
    std::vector<int> pages;
    int jobsSeen = 0;
    for (int job : rec_.Jobs()) {
      const auto lines = rec_.Lines(job);
      ++jobsSeen;
      EXPECT_EQ(countOf(lines, "ZB_StartJob"), 1);
      EXPECT_EQ(countOf(lines, "ZB_DrawRectangle"), 12);
      pages.push_back(countOf(lines, "ZB_StartPage"));
      EXPECT_EQ(names(lines).back(), "ZB_Finalize");
    }
    EXPECT_EQ(jobsSeen, 2);
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (std::vector<int>{3, 6}));
  }
  EXPECT_EQ(rec_.live(), 0);
}

TEST_F(GdiPlayTest, ShortAndForeignDevmodesAreReadOnlyAsFarAsTheySay) {
  Install(u"rec", u"TAVOREC.DDD");
  std::string error;
  ASSERT_TRUE(driver_.Load(&error)) << error;
  using EnablePdevFn = DHPDEV (*)(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*, HDEV, LPWSTR,
                                  HANDLE);
  using DisablePdevFn = void (*)(DHPDEV);
  auto enable = driver_.EntryAs<EnablePdevFn>(INDEX_DrvEnablePDEV);
  auto disable = driver_.EntryAs<DisablePdevFn>(INDEX_DrvDisablePDEV);
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"rec", &printer, nullptr));
  HDEV hdev = reinterpret_cast<HDEV>(static_cast<ULONG_PTR>(0x5EED0));
  WCHAR name[] = u"rec";
  // A public part alone, in a block of exactly its size: nothing behind it is read.
  auto* shortDm = static_cast<DEVMODEW*>(std::malloc(sizeof(DEVMODEW)));
  std::memset(shortDm, 0, sizeof(DEVMODEW));
  shortDm->dmSize = sizeof(DEVMODEW);
  shortDm->dmDriverExtra = 0;
  GDIINFO gi{};
  DEVINFO di{};
  DHPDEV p = enable(shortDm, nullptr, 0, nullptr, sizeof gi, reinterpret_cast<ULONG*>(&gi), sizeof di, &di, hdev,
                    name, printer);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(gi.ulHTPatternSize, 7u) << "the missing settings come from the defaults";
  disable(p);
  std::free(shortDm);
  // A full DEVMODE with the margin trailer: the caller's record is not written.
  DrvDevmode full{};
  ASSERT_TRUE(GdiPlay_MakeDevmode(u"rec", {{387, 1}}, &full, &error)) << error;
  std::vector<BYTE> block(DRV_DEVMODE_SHORT_SIZE + 10);
  std::memcpy(block.data(), &full, DRV_DEVMODE_SHORT_SIZE);
  auto* dm = reinterpret_cast<DEVMODEW*>(block.data());
  dm->dmDriverExtra = DRV_DRIVER_EXTRA + 10;
  const SHORT trailer[5] = {9, 100, 100, 100, 100};
  std::memcpy(block.data() + DRV_DEVMODE_SHORT_SIZE, trailer, sizeof trailer);
  const std::vector<BYTE> before = block;
  p = enable(dm, nullptr, 0, nullptr, sizeof gi, reinterpret_cast<ULONG*>(&gi), sizeof di, &di, hdev, name, printer);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(block, before);
  EXPECT_EQ(gi.ptlPhysOffset.x, 100 * 600 / 254) << "the trailer's margins move the printable area";
  disable(p);
  ClosePrinter(printer);
}

// The job through the real rendering library: the job file's KORA stream
// holds one page whose plane shows the rectangle where the host drew it.
TEST_F(GdiPlayTest, RealLibraryJobFileDecodesToTheRectangle) {
  Install(u"kora", u"TAVO.DDD");
  const GdiPlayResult r = Print(u"kora", onePage(), {{270, 1}, {15, 1}});
  ASSERT_TRUE(r.ok) << r.error;
  char path[1024];
  ASSERT_TRUE(tavo_sim_GetLastJob(u"kora", nullptr, path, sizeof path));
  const std::vector<uint8_t> job = readFile(path);
  const std::string text(job.begin(), job.end());
  const std::string enter = "@PJL ENTER LANGUAGE=KORA\n";
  const size_t start = text.find(enter);
  const size_t end = text.rfind("\x1b%-12345X");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  ASSERT_GT(end, start);
  EXPECT_EQ(job.size() - end, 15u) << "the trailer closes the job";
  const std::vector<uint8_t> stream(job.begin() + static_cast<std::ptrdiff_t>(start + enter.size()),
                                    job.begin() + static_cast<std::ptrdiff_t>(end));
  const kora_test::Job kora = kora_test::Read(stream);
  ASSERT_TRUE(kora.ok) << kora.error;
  ASSERT_EQ(kora.pages.size(), 1u);
  const kora_test::Page& page = kora.pages[0];
  const auto width = static_cast<int32_t>(page.Value(0x9A, 0));
  const auto height = static_cast<int32_t>(page.Value(0x9A, 1));
  ASSERT_FALSE(page.rasters.empty());
  const kora_test::Raster& raster = page.rasters[0];
  const int32_t type = (raster.blockHeader[1] & 0x3F) == 8 ? 0 : 55;
  const sq21_test::Plane plane = sq21_test::ReadPlane(raster.data, width, height, type, type == 0 ? 8 : 1);
  ASSERT_TRUE(plane.ok) << plane.error;
  const int32_t B = sq21_test::WorkBytes(type);
  auto px = [&](int32_t x, int32_t y) { return &plane.pixels[(static_cast<size_t>(y) * width + x) * B]; };
  const uint8_t* paper = px(5, 5);
  int32_t x0 = width, y0 = height, x1 = -1, y1 = -1;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (std::memcmp(px(x, y), paper, B) != 0) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  // The surface's origin is the printable area's corner, 42 tenths of a
  // millimetre in from the paper's edges.
  const int32_t offset = 42 * 600 / 254;
  EXPECT_NEAR(x0, 600 + offset, 2);
  EXPECT_NEAR(y0, 600 + offset, 2);
  EXPECT_NEAR(x1, 1799 + offset, 2);
  EXPECT_NEAR(y1, 1199 + offset, 2);
  // One solid colour inside.
  const uint8_t* inside = px(x0, y0);
  int64_t other = 0;
  for (int32_t y = y0; y <= y1; ++y)
    for (int32_t x = x0; x <= x1; ++x) other += std::memcmp(px(x, y), inside, B) != 0;
  EXPECT_EQ(other, 0);
}


// The host's sample drawing in colour through the real rendering library:
// each shape decodes where the host drew it, in the colour it asked for.
TEST_F(GdiPlayTest, RealLibraryDrawsTheSampleShapesInTheirColours) {
  Install(u"kora", u"TAVO.DDD");
  GdiDocument doc;
  doc.pages.push_back(GdiPlay_SamplePage());
  const GdiPlayResult r = Print(u"kora", doc, {{270, 2}, {15, 1}});
  ASSERT_TRUE(r.ok) << r.error;
  char path[1024];
  ASSERT_TRUE(tavo_sim_GetLastJob(u"kora", nullptr, path, sizeof path));
  const std::vector<uint8_t> job = readFile(path);
  const std::string text(job.begin(), job.end());
  const std::string enter = "@PJL ENTER LANGUAGE=KORA\n";
  const size_t start = text.find(enter);
  const size_t end = text.rfind("\x1b%-12345X");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const std::vector<uint8_t> stream(job.begin() + static_cast<std::ptrdiff_t>(start + enter.size()),
                                    job.begin() + static_cast<std::ptrdiff_t>(end));
  const kora_test::Job kora = kora_test::Read(stream);
  ASSERT_TRUE(kora.ok) << kora.error;
  ASSERT_EQ(kora.pages.size(), 1u);
  const kora_test::Page& p = kora.pages[0];
  const auto width = static_cast<int32_t>(p.Value(0x9A, 0));
  const auto height = static_cast<int32_t>(p.Value(0x9A, 1));
  ASSERT_FALSE(p.rasters.empty());
  const kora_test::Raster& raster = p.rasters[0];
  ASSERT_NE(raster.blockHeader[1] & 0x3F, 8) << "a colour page";
  const sq21_test::Plane plane = sq21_test::ReadPlane(raster.data, width, height, 55, 1);
  ASSERT_TRUE(plane.ok) << plane.error;
  const int32_t B = sq21_test::WorkBytes(55);
  const int32_t offset = 42 * 600 / 254;
  // The colour bytes (red first) of surface pixel (x, y).
  auto rgb = [&](int32_t x, int32_t y) {
    const uint8_t* w = &plane.pixels[(static_cast<size_t>(y + offset) * width + x + offset) * B];
    return std::vector<int>{w[1], w[2], w[3]};
  };
  using C = std::vector<int>;
  // The device's colour processing leaves full channels a little short.
  auto near = [](const C& got, const C& want) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(got[i] - want[i]) > 6)
        return ::testing::AssertionFailure() << got[0] << "," << got[1] << "," << got[2];
    return ::testing::AssertionSuccess();
  };
  EXPECT_TRUE(near(rgb(900, 800), C{255, 0, 0})) << "red seen red";
  EXPECT_TRUE(near(rgb(1700, 800), C{0, 0, 255})) << "the ellipse's centre";
  EXPECT_TRUE(near(rgb(1410, 610), C{255, 255, 255})) << "outside the ellipse, inside its bounds";
  EXPECT_TRUE(near(rgb(700, 1400), C{0, 255, 0}));
  EXPECT_TRUE(near(rgb(1100, 1400), C{255, 255, 255})) << "cut off by the clip";
  EXPECT_TRUE(near(rgb(1450, 1400), C{0, 0, 0})) << "a dash";
  EXPECT_TRUE(near(rgb(1550, 1400), C{255, 255, 255})) << "a gap";
  EXPECT_TRUE(near(rgb(800, 2000), C{255, 0, 128})) << "the image's pixels in the host's colour";
  EXPECT_TRUE(near(rgb(800, 2250), C{255, 255, 255})) << "below the image";
}


// The sample's text through the recording stand-in: every character one
// downloaded outline glyph at its baseline position, in the line's colour.
TEST_F(GdiPlayTest, SampleTextGoesAsOneOutlineGlyphACharacter) {
  Install(u"rec", u"TAVOREC.DDD");
  GdiDocument doc;
  GdiPage page;
  page.texts = GdiPlay_SamplePage().texts;
  doc.pages.push_back(page);
  const GdiPlayResult r = Print(u"rec", doc);
  ASSERT_TRUE(r.ok) << r.error;
  const auto lines = rec_.Lines();
  size_t glyphs = 0;
  for (const GdiText& t : page.texts) glyphs += t.text.size();
  EXPECT_EQ(countOf(lines, "ZB_DrawDataFont"), static_cast<int>(glyphs));
  POINTL origin;
  ASSERT_TRUE(GdiPlay_TextOrigin(page.texts[0], &origin));
  // The font's identifier in the high half, the character in the low one.
  std::string first;
  for (const auto& l : lines)
    if (l.rfind("ZB_DrawDataFont", 0) == 0) {
      first = l;
      break;
    }
  const std::string at = "ZB_DrawDataFont 600 " + std::to_string(origin.y) + " id=";
  ASSERT_EQ(first.rfind(at, 0), 0u) << first;
  const unsigned long id = std::stoul(first.substr(at.size()));
  EXPECT_EQ(id & 0xFFFF, static_cast<unsigned long>(u'T'));
  EXPECT_NE(first.find(" kind=1 "), std::string::npos) << first;
  EXPECT_NE(first.find(" bold=0 italic=0 pt=18 "), std::string::npos) << "150 dots at 600 dpi: " << first;
  EXPECT_TRUE(inOrder(lines, {"ZB_SetDrawMode 2", "ZB_SetRopMode 1 13", "ZB_SetSolidColor 2 4 0 0 255",
                              "ZB_DrawDataFont", "ZB_SetSolidColor 2 4 255 0 0", "ZB_DrawDataFont",
                              "ZB_SetSolidColor 2 4 0 0 0", "ZB_DrawDataFont"}));
}

// The host's own rendering of a text line: the same font and string drawn
// by the platform's GDI into a white 24-bit bitmap of the band the line
// covers (top-left at (x0, y0)), as the reference the decoded page is held
// against.
struct Reference {
  LONG x0 = 0, y0 = 0, width = 0, height = 0;
  std::vector<bool> ink;
  bool At(LONG x, LONG y) const {
    x -= x0, y -= y0;
    return x >= 0 && y >= 0 && x < width && y < height && ink[static_cast<size_t>(y * width + x)];
  }
};

Reference referenceOf(const GdiText& t, LONG width, LONG height) {
  Reference ref;
  ref.x0 = t.x - 40, ref.y0 = t.y - 40, ref.width = width, ref.height = height;
  LOGFONTW lf{};
  lf.lfHeight = -t.emHeight;
  lf.lfWeight = t.weight;
  for (size_t i = 0; i < t.face.size() && i + 1 < LF_FACESIZE; ++i) lf.lfFaceName[i] = t.face[i];
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  HDC dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HFONT font = CreateFontIndirectW(&lf);
  if (dc == nullptr || bitmap == nullptr || font == nullptr) return ref;
  const LONG stride = (width * 3 + 3) & ~3;
  std::memset(bits, 0xFF, static_cast<size_t>(stride * height));
  SelectObject(dc, bitmap);
  SelectObject(dc, font);
  SetTextColor(dc, RGB(0, 0, 0));
  TextOutW(dc, t.x - ref.x0, t.y - ref.y0, reinterpret_cast<LPCWSTR>(t.text.data()), static_cast<int>(t.text.size()));
  ref.ink.resize(static_cast<size_t>(width * height));
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width; ++x) ref.ink[static_cast<size_t>(y * width + x)] = static_cast<BYTE*>(bits)[y * stride + x * 3] != 0xFF;
  DeleteDC(dc);
  DeleteObject(bitmap);
  DeleteObject(font);
  return ref;
}

// The sample page through the real rendering library: each text line
// decodes where the host's own GDI draws the same line, glyph ink on glyph
// ink, in the colour the host asked for.
TEST_F(GdiPlayTest, RealLibraryDrawsTheSampleTextWhereTheHostDrawsIt) {
  Install(u"kora", u"TAVO.DDD");
  GdiDocument doc;
  doc.pages.push_back(GdiPlay_SamplePage());
  const GdiPlayResult r = Print(u"kora", doc, {{270, 2}, {15, 1}});
  ASSERT_TRUE(r.ok) << r.error;
  char path[1024];
  ASSERT_TRUE(tavo_sim_GetLastJob(u"kora", nullptr, path, sizeof path));
  const std::vector<uint8_t> job = readFile(path);
  const std::string text(job.begin(), job.end());
  const std::string enter = "@PJL ENTER LANGUAGE=KORA\n";
  const size_t start = text.find(enter);
  const size_t end = text.rfind("\x1b%-12345X");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const kora_test::Job kora = kora_test::Read(std::vector<uint8_t>(
      job.begin() + static_cast<std::ptrdiff_t>(start + enter.size()), job.begin() + static_cast<std::ptrdiff_t>(end)));
  ASSERT_TRUE(kora.ok) << kora.error;
  ASSERT_EQ(kora.pages.size(), 1u);
  const kora_test::Page& p = kora.pages[0];
  const auto width = static_cast<int32_t>(p.Value(0x9A, 0));
  const auto height = static_cast<int32_t>(p.Value(0x9A, 1));
  ASSERT_FALSE(p.rasters.empty());
  const sq21_test::Plane plane = sq21_test::ReadPlane(p.rasters[0].data, width, height, 55, 1);
  ASSERT_TRUE(plane.ok) << plane.error;
  const int32_t B = sq21_test::WorkBytes(55);
  const int32_t offset = 42 * 600 / 254;
  auto rgb = [&](int32_t x, int32_t y) {
    const uint8_t* w = &plane.pixels[(static_cast<size_t>(y + offset) * width + x + offset) * B];
    return std::array<int, 3>{w[1], w[2], w[3]};
  };
  auto paper = [](const std::array<int, 3>& c) { return c[0] > 240 && c[1] > 240 && c[2] > 240; };
  for (const GdiText& t : GdiPlay_SamplePage().texts) {
    SCOPED_TRACE(std::string(t.text.begin(), t.text.end()));
    const Reference ref = referenceOf(t, 1800, t.emHeight * 2);
    ASSERT_FALSE(ref.ink.empty());
    const std::array<int, 3> want = {static_cast<int>(t.colour >> 16 & 0xFF), static_cast<int>(t.colour >> 8 & 0xFF),
                                     static_cast<int>(t.colour & 0xFF)};
    int64_t refInk = 0, both = 0, pageOnly = 0, offColour = 0;
    for (LONG y = ref.y0; y < ref.y0 + ref.height; ++y)
      for (LONG x = ref.x0; x < ref.x0 + ref.width; ++x) {
        const std::array<int, 3> c = rgb(x, y);
        const bool inked = !paper(c);
        refInk += ref.At(x, y);
        both += inked && ref.At(x, y);
        // Edges may differ by a pixel between the two rasterisers.
        bool nearRef = false;
        for (int dy = -1; dy <= 1 && !nearRef; ++dy)
          for (int dx = -1; dx <= 1 && !nearRef; ++dx) nearRef = ref.At(x + dx, y + dy);
        pageOnly += inked && !nearRef;
        if (inked && ref.At(x, y) && ref.At(x - 1, y) && ref.At(x + 1, y) && ref.At(x, y - 1) && ref.At(x, y + 1))
          for (int i = 0; i < 3; ++i) offColour += std::abs(c[i] - want[i]) > 8;
      }
    ASSERT_GT(refInk, 200);
    EXPECT_GT(both, refInk * 9 / 10) << "the reference's ink is on the page";
    EXPECT_EQ(pageOnly, 0) << "no ink where the reference has none";
    EXPECT_EQ(offColour, 0) << "inside the strokes the colour is the host's";
  }
}

// The colour plane of the only page of a printer's last job, red first.
struct DecodedSheet {
  int32_t width = 0, height = 0;
  sq21_test::Plane plane;
  std::string error;
};

DecodedSheet DecodedColourPage(const char16_t* printer) {
  DecodedSheet d;
  char path[1024];
  if (!tavo_sim_GetLastJob(printer, nullptr, path, sizeof path)) return d.error = "no job", d;
  const std::vector<uint8_t> job = readFile(path);
  const std::string text(job.begin(), job.end());
  const std::string enter = "@PJL ENTER LANGUAGE=KORA\n";
  const size_t start = text.find(enter);
  const size_t end = text.rfind("\x1b%-12345X");
  if (start == std::string::npos || end == std::string::npos || end < start) return d.error = "no KORA stream", d;
  const kora_test::Job kora = kora_test::Read(std::vector<uint8_t>(
      job.begin() + static_cast<std::ptrdiff_t>(start + enter.size()), job.begin() + static_cast<std::ptrdiff_t>(end)));
  if (!kora.ok || kora.pages.size() != 1 || kora.pages[0].rasters.empty()) return d.error = "not one page", d;
  d.width = static_cast<int32_t>(kora.pages[0].Value(0x9A, 0));
  d.height = static_cast<int32_t>(kora.pages[0].Value(0x9A, 1));
  d.plane = sq21_test::ReadPlane(kora.pages[0].rasters[0].data, d.width, d.height, 55, 1);
  if (!d.plane.ok) d.error = d.plane.error;
  return d;
}

// A 24-bit top-down BMP of the debug output: its rows, blue first.
struct BmpRaster {
  int32_t width = 0, height = 0;
  size_t stride = 0, offset = 0;
  std::vector<uint8_t> bytes;
  const uint8_t* At(int32_t x, int32_t y) const { return &bytes[offset + stride * static_cast<size_t>(y) + 3 * x]; }
};

bool ReadBmp(const std::string& path, BmpRaster* b) {
  b->bytes = readFile(path);
  const auto& v = b->bytes;
  if (v.size() < 54 || v[0] != 'B' || v[1] != 'M') return false;
  auto le32 = [&](size_t at) { return uint32_t{v[at]} | uint32_t{v[at + 1]} << 8 | uint32_t{v[at + 2]} << 16 | uint32_t{v[at + 3]} << 24; };
  b->offset = le32(10);
  b->width = static_cast<int32_t>(le32(18));
  const auto h = static_cast<int32_t>(le32(22));
  if (h >= 0 || (v[28] | v[29] << 8) != 24) return false;
  b->height = -h;
  b->stride = static_cast<size_t>((b->width * 24 + 31) / 32 * 4);
  return b->offset + b->stride * static_cast<size_t>(b->height) <= v.size();
}

// The same sample page printed twice, into the KORA stream and into the
// rendering library's BMP debug output: the decoded stream shows the text
// exactly as the debug output does, and there in the host's colours.
TEST_F(GdiPlayTest, DecodedTextEqualsTheDebugOutputOfTheSamePage) {
  Install(u"kora", u"TAVO.DDD");
  GdiDocument doc;
  doc.pages.push_back(GdiPlay_SamplePage());
  // Trapping off: the debug output runs without the stream's filters.
  const GdiSettings settings = {{270, 2}, {15, 1}, {1325, 0}};
  GdiPlayResult r = Print(u"kora", doc, settings);
  ASSERT_TRUE(r.ok) << r.error;
  const DecodedSheet page = DecodedColourPage(u"kora");
  ASSERT_EQ(page.error, "");
  TAVO_SIM_DRIVER d{};
  d.name = u"Tavo Debug";
  d.version = 3;
  d.dataFile = u"TAVODBG.DDD";
  ASSERT_TRUE(tavo_sim_AddPrinterDriver(&d));
  ASSERT_TRUE(tavo_sim_AddPrinter(u"dbg", u"FILE:", u"Tavo Debug"));
  const std::string folder = dir_ + "/debug";
  std::system(("mkdir -p '" + folder + "'").c_str());
  setenv("ZBDEBUG_FOLDER", folder.c_str(), 1);
  r = Print(u"dbg", doc, settings);
  unsetenv("ZBDEBUG_FOLDER");
  ASSERT_TRUE(r.ok) << r.error;
  BmpRaster bmp;
  const bool read = ReadBmp(folder + "/ras_001.bmp", &bmp);
  std::system(("rm -rf '" + folder + "'").c_str());  // some 140 MB a page
  ASSERT_TRUE(read);
  ASSERT_EQ(bmp.width, page.width);
  ASSERT_EQ(bmp.height, page.height);
  const int32_t B = sq21_test::WorkBytes(55);
  const int32_t offset = 42 * 600 / 254;
  for (const GdiText& t : GdiPlay_SamplePage().texts) {
    SCOPED_TRACE(std::string(t.text.begin(), t.text.end()));
    const int want[3] = {static_cast<int>(t.colour >> 16 & 0xFF), static_cast<int>(t.colour >> 8 & 0xFF),
                         static_cast<int>(t.colour & 0xFF)};
    int64_t differ = 0, inked = 0, inColour = 0;
    for (int32_t y = t.y + offset; y < t.y + offset + t.emHeight * 5 / 4; ++y)
      for (int32_t x = t.x + offset; x < t.x + offset + 1400; ++x) {
        const uint8_t* k = &page.plane.pixels[(static_cast<size_t>(y) * page.width + x) * B];
        const uint8_t* b = bmp.At(x, y);
        const bool same = k[1] == b[2] && k[2] == b[1] && k[3] == b[0];
        differ += same ? 0 : 1;
        if (b[0] < 200 || b[1] < 200 || b[2] < 200) {
          ++inked;
          inColour += std::abs(b[2] - want[0]) <= 6 && std::abs(b[1] - want[1]) <= 6 && std::abs(b[0] - want[2]) <= 6;
        }
      }
    EXPECT_EQ(differ, 0) << "stream and debug output differ";
    EXPECT_GT(inked, 2000);
    EXPECT_GT(inColour, inked * 8 / 10) << "the ink is the host's colour";
  }
}

// The document's colour settings reach the fills: red goes as its bytes
// blue first; with every kind printed in black it goes black.
TEST_F(GdiPlayTest, ColourSettingsReachTheFills) {
  Install(u"rec", u"TAVOREC.DDD");
  GdiDocument doc;
  doc.pages.push_back({{{600, 600, 1800, 1200, 0xFF0000}}});
  ASSERT_TRUE(Print(u"rec", doc).ok);
  EXPECT_EQ(countOf(rec_.Lines(), "ZB_SetSolidColor 2 4 0 0 255"), 1);
  rec_.clear();
  ASSERT_TRUE(Print(u"rec", doc, {{454, 3}}).ok);
  EXPECT_EQ(countOf(rec_.Lines(), "ZB_SetSolidColor 2 4 0 0 255"), 0);
  EXPECT_EQ(countOf(rec_.Lines(), "ZB_SetSolidColor 2 4 0 0 0"), 1);
}

// The ink of every decoded page of the last job on a printer: its bounding
// box (x0, y0, x1, y1), or x1 < 0 for a page without ink.
std::vector<std::array<int32_t, 4>> DecodedInk(const char16_t* printer) {
  std::vector<std::array<int32_t, 4>> out;
  char path[1024];
  if (!tavo_sim_GetLastJob(printer, nullptr, path, sizeof path)) return out;
  const std::vector<uint8_t> job = readFile(path);
  const std::string text(job.begin(), job.end());
  const std::string enter = "@PJL ENTER LANGUAGE=KORA\n";
  const size_t start = text.find(enter);
  const size_t end = text.rfind("\x1b%-12345X");
  if (start == std::string::npos || end == std::string::npos || end <= start) return out;
  const std::vector<uint8_t> stream(job.begin() + static_cast<std::ptrdiff_t>(start + enter.size()),
                                    job.begin() + static_cast<std::ptrdiff_t>(end));
  const kora_test::Job kora = kora_test::Read(stream);
  if (!kora.ok) return out;
  for (const kora_test::Page& page : kora.pages) {
    const auto width = static_cast<int32_t>(page.Value(0x9A, 0));
    const auto height = static_cast<int32_t>(page.Value(0x9A, 1));
    std::array<int32_t, 4> box = {width, height, -1, -1};
    if (!page.rasters.empty()) {
      const kora_test::Raster& raster = page.rasters[0];
      const int32_t type = (raster.blockHeader[1] & 0x3F) == 8 ? 0 : 55;
      const sq21_test::Plane plane = sq21_test::ReadPlane(raster.data, width, height, type, type == 0 ? 8 : 1);
      if (!plane.ok) return {};
      const int32_t B = sq21_test::WorkBytes(type);
      auto px = [&](int32_t x, int32_t y) { return &plane.pixels[(static_cast<size_t>(y) * width + x) * B]; };
      // Every second pixel of every second row: boxes to within 2 dots.
      const uint8_t* paper = px(5, 5);
      for (int32_t y = 0; y < height; y += 2)
        for (int32_t x = 0; x < width; x += 2)
          if (std::memcmp(px(x, y), paper, B) != 0) {
            box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
          }
    }
    out.push_back(box);
  }
  return out;
}

// Decoded poster and booklet pages: each source page in its place, the
// right way up.
TEST_F(GdiPlayTest, DecodedPosterTilesHoldTheEnlargedPage) {
  Install(u"kora", u"TAVO.DDD");
  // A 2 x 2 poster: the rectangle, twice as large, on the top-left tile only.
  GdiPlayResult r = Print(u"kora", onePage(), {{270, 1}, {15, 1}, {321, 1}, {296, 514}});
  ASSERT_TRUE(r.ok) << r.error;
  auto ink = DecodedInk(u"kora");
  ASSERT_EQ(ink.size(), 4u);
  const int32_t offset = 42 * 600 / 254;
  EXPECT_NEAR(ink[0][0], 2 * 600 + offset, 4);
  EXPECT_NEAR(ink[0][1], 2 * 600 + offset, 4);
  EXPECT_NEAR(ink[0][2] - ink[0][0], 2 * 1200, 6) << "enlarged and not turned";
  EXPECT_NEAR(ink[0][3] - ink[0][1], 2 * 600, 6);
  for (size_t t = 1; t < ink.size(); ++t) EXPECT_LT(ink[t][2], 0) << "tile " << t << " holds none of it";
}

TEST_F(GdiPlayTest, DecodedBookletHalvesHoldTheirPagesTurned) {
  Install(u"kora", u"TAVO.DDD");
  // A two-page booklet: page 0 on the first side, page 1 on the second,
  // each scaled onto half the sheet and turned a quarter.
  GdiDocument two;
  two.pages.push_back({{{600, 600, 1800, 1200, 0x000000}}});
  two.pages.push_back({{{600, 600, 1800, 1200, 0x000000}}});
  const GdiPlayResult r = Print(u"kora", two, {{270, 1}, {15, 1}, {321, 2}});
  ASSERT_TRUE(r.ok) << r.error;
  const auto ink = DecodedInk(u"kora");
  ASSERT_EQ(ink.size(), 2u);
  for (const auto& box : ink) {
    ASSERT_GE(box[2], 0);
    const int32_t w = box[2] - box[0], h = box[3] - box[1];
    EXPECT_NEAR(h, 1200 * 0.707, 30) << "the long side runs down the sheet";
    EXPECT_NEAR(w, 600 * 0.707, 30);
  }
}

}  // namespace
