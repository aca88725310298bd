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
#include "platform/wininfo.h"
#include "platform/winload.h"
#include "platform/winfile.h"
#include "platform/tavo_sim_info.h"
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

// The KORA stream of the last job on a printer, read by the test reader:
// not ok, with the reason, when there is no job or no stream in it.
// `trailerBytes` gets the length of what follows the stream.
kora_test::Job LastKoraJob(const char16_t* printer, size_t* trailerBytes = nullptr) {
  kora_test::Job none;
  char path[1024];
  if (!tavo_sim_GetLastJob(printer, nullptr, path, sizeof path)) return none.error = "no job", none;
  const std::vector<uint8_t> job = readFile(path);
  const std::string text(job.begin(), job.end());
  const std::string enter = "@PJL ENTER LANGUAGE=KORA\n";
  const size_t start = text.find(enter);
  const size_t end = text.rfind("\x1b%-12345X");
  if (start == std::string::npos || end == std::string::npos || end < start + enter.size())
    return none.error = "no KORA stream", none;
  if (trailerBytes != nullptr) *trailerBytes = job.size() - end;
  return kora_test::Read(std::vector<uint8_t>(job.begin() + static_cast<std::ptrdiff_t>(start + enter.size()),
                                              job.begin() + static_cast<std::ptrdiff_t>(end)));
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
// Automatic colour: each page is recorded until its first colour object
// and printed as a colour page, or to its end and printed black and white;
// a colour page after a black and white one is colour again.
std::vector<std::array<int32_t, 4>> DecodedInk(const char16_t* printer);

GdiDocument AutoColourDocument() {
  GdiDocument doc;
  // Page 1: black, then red (decides the page), then black drawn directly.
  doc.pages.push_back({{{100, 100, 200, 200, 0}, {300, 100, 400, 200, 0xFF0000}, {500, 100, 600, 200, 0}}});
  doc.pages.push_back({{{100, 100, 200, 200, 0x808080}}});
  doc.pages.push_back({{{100, 100, 200, 200, 0x0000FF}}});
  return doc;
}

TEST_F(GdiPlayTest, AutomaticColourPrintsEachPageInTheColourOfItsDrawing) {
  Install(u"rec", u"TAVOREC.DDD");
  const GdiPlayResult r = Print(u"rec", AutoColourDocument(), {{270, 0}});
  ASSERT_TRUE(r.ok) << r.error;
  const auto lines = rec_.Lines();
  EXPECT_TRUE(inOrder(lines, {"ZB_StartJob", "ZB_SendJobHeader", "ZB_StartPage page=4961x7016 colour=2",
                              "ZB_SetColorParameter class=3", "ZB_DrawRectangle", "ZB_DrawRectangle",
                              "ZB_DrawRectangle", "ZB_ShowPage", "ZB_EndPage", "ZB_StartPage page=4961x7016 colour=1",
                              "ZB_SetColorParameter class=4", "ZB_DrawRectangle", "ZB_ShowPage", "ZB_EndPage",
                              "ZB_StartPage page=4961x7016 colour=2", "ZB_SetColorParameter class=3",
                              "ZB_DrawRectangle", "ZB_ShowPage", "ZB_EndPage", "ZB_SendJobTrailer", "ZB_EndJob"}));
  EXPECT_EQ(countOf(lines, "ZB_StartPage"), 3);
  EXPECT_EQ(countOf(lines, "ZB_DrawRectangle"), 5);
  EXPECT_EQ(rec_.live(), 0);
}

// The same job through the real rendering library decodes to a colour
// page, a black and white page and a colour page.
TEST_F(GdiPlayTest, RealLibraryAutomaticColourDecodesColourAndMonoPages) {
  Install(u"kora", u"TAVO.DDD");
  const GdiPlayResult r = Print(u"kora", AutoColourDocument(), {{270, 0}, {15, 1}});
  ASSERT_TRUE(r.ok) << r.error;
  const kora_test::Job kora = LastKoraJob(u"kora");
  ASSERT_TRUE(kora.ok) << kora.error;
  ASSERT_EQ(kora.pages.size(), 3u);
  const bool colour[3] = {true, false, true};
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_FALSE(kora.pages[i].rasters.empty()) << i;
    EXPECT_EQ((kora.pages[i].rasters[0].blockHeader[1] & 0x3F) != 8, colour[i]) << "page " << i + 1;
  }
  const auto ink = DecodedInk(u"kora");
  ASSERT_EQ(ink.size(), 3u);
  const int32_t offset = 42 * 600 / 254;
  EXPECT_NEAR(ink[0][0], 100 + offset, 2) << "the black drawn before the red is on the page";
  EXPECT_NEAR(ink[0][2], 599 + offset, 2) << "so is the black drawn after it";
  EXPECT_NEAR(ink[1][0], 100 + offset, 2);
}

// The same text on two pages of a job: the second page's glyphs come from
// what the engine and the rendering library kept of the first, and print
// the same. Sizes used nowhere else make the first page's glyphs new.
TEST_F(GdiPlayTest, TextDrawnAgainOnTheNextPageCodesToTheSameBytes) {
  Install(u"kora", u"TAVO.DDD");
  GdiPage page;
  page.texts.push_back({u"Arial", 137, u"Kept glyphs, kept again", 300, 300, 0x000000});
  page.texts.push_back({u"Times New Roman", 91, u"Kept glyphs, kept again", 300, 700, 0x000000, 700, true});
  GdiDocument doc;
  doc.pages = {page, page};
  const GdiPlayResult r = Print(u"kora", doc);
  ASSERT_TRUE(r.ok) << r.error;
  const kora_test::Job kora = LastKoraJob(u"kora");
  ASSERT_TRUE(kora.ok) << kora.error;
  ASSERT_EQ(kora.pages.size(), 2u);
  ASSERT_FALSE(kora.pages[0].rasters.empty());
  ASSERT_FALSE(kora.pages[1].rasters.empty());
  EXPECT_TRUE(kora.pages[0].rasters[0].data == kora.pages[1].rasters[0].data);
  const auto ink = DecodedInk(u"kora");
  ASSERT_EQ(ink.size(), 2u);
  const int32_t offset = 42 * 600 / 254;
  EXPECT_NEAR(ink[0][0], 300 + offset, 20) << "the text is on the page";
  EXPECT_GT(ink[0][3], 700 + offset) << "both lines are";
}

// A form-registration DEVMODE with the form's folder and name texts.
bool FormDevmode(const char16_t* printer, const char16_t* folder, const char16_t* name, DrvDevmode* dm,
                 std::string* error) {
  if (!GdiPlay_MakeDevmode(printer, {{336, 1}}, dm, error)) return false;
  HMODULE settings = LoadLibraryA("tavojdm.dll");
  bool ok = settings != nullptr && dm_LoadSettingsDll(settings);
  if (ok) {
    auto pd = std::make_unique<DrvPrinterData>();
    // A text goes by the address of its pointer.
    ok = item_SetValue(1829, dm, pd.get(), -1, 6, &folder) && item_SetValue(338, dm, pd.get(), -1, 6, &name);
    dm_UnloadSettingsDll();
  }
  if (settings != nullptr) FreeLibrary(settings);
  if (!ok) *error = "the form texts are refused";
  return ok;
}

std::string hostFile(const char16_t* windowsPath) { return tavo::MapPath(windowsPath); }

bool exists(const std::string& host) { return std::ifstream(host).good(); }

// Form registration: the first page is held and written at the job end,
// to the printer and into the form file in the driver's forms folder (the
// folder setting lies in the DEVMODE's extension, which only the escape
// brings: the DEVMODE names no folder).
TEST_F(GdiPlayTest, FormRegistrationWritesItsFirstPageIntoTheFormFile) {
  Install(u"rec", u"TAVOREC.DDD");
  GdiDocument doc;
  doc.pages.push_back({{{100, 100, 200, 200, 0}}});
  doc.pages.push_back({{{300, 300, 400, 400, 0}}});
  DrvDevmode dm{};
  std::string error;
  ASSERT_TRUE(FormDevmode(u"rec", u"", u"FORM1", &dm, &error)) << error;
  GdiPlayResult r;
  ASSERT_TRUE(driver_.Load(&error)) << error;
  driver_.Play(u"rec", &dm, doc, &r);
  driver_.Unload();
  ASSERT_TRUE(r.ok) << r.error;
  const auto lines = rec_.Lines();
  EXPECT_TRUE(inOrder(lines, {"ZB_StartJob", "ZB_SendJobHeader", "ZB_StartPage", "ZB_DrawRectangle 100 100 200 200",
                              "ZB_EndPage", "ZB_SendJobTrailer", "ZB_EndJob"}));
  EXPECT_EQ(countOf(lines, "ZB_StartPage"), 1) << "only the first page is the form";
  EXPECT_EQ(countOf(lines, "ZB_ShowPage"), 0) << "a registered form is not printed";
  EXPECT_EQ(rec_.live(), 0);
  const std::string file = hostFile(u"C:\\ProgramData\\Tavo\\Forms\\FORM1.xfd");
  const std::vector<uint8_t> bytes = readFile(file);
  const std::string held(bytes.begin(), bytes.end());
  EXPECT_NE(held.find(std::string("CG\x00\x64\x00\x64\x00\xC8\x00\xC8", 10)), std::string::npos)
      << "the file holds the page's rectangle command";
  EXPECT_EQ(held.find(std::string("CG\x01\x2C", 4)), std::string::npos) << "and not the second page's";
  EXPECT_FALSE(exists(file + ".tmp")) << "the file was put in place whole";

  // A file that cannot be written leaves the form registered before intact;
  // the warning's OK prints the job without the file.
  { std::ofstream(file, std::ios::binary | std::ios::trunc) << "old form"; }
  std::system(("mkdir -p '" + file + ".tmp'").c_str());
  tavo_sim_ClearMessageBoxes();
  rec_.clear();
  ASSERT_TRUE(driver_.Load(&error)) << error;
  driver_.Play(u"rec", &dm, doc, &r);
  driver_.Unload();
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(countOf(rec_.Lines(), "ZB_EndJob"), 1);
  const std::vector<uint8_t> kept = readFile(file);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "old form");
  ASSERT_EQ(tavo_sim_GetMessageBoxCount(), 1u);
  TAVO_SIM_MESSAGEBOX box{};
  ASSERT_TRUE(tavo_sim_GetMessageBox(0, &box));
  EXPECT_EQ(std::u16string(box.caption), u"\u8B66\u544A");
  EXPECT_EQ(box.type, static_cast<UINT>(MB_OKCANCEL | MB_ICONWARNING | MB_SETFOREGROUND));
}

// Names that would leave the forms folder write no file; the
// warning's Cancel stops the job.
TEST_F(GdiPlayTest, FormFilesOutsideTheFormsFolderAreRefused) {
  Install(u"rec", u"TAVOREC.DDD");
  GdiDocument doc;
  doc.pages.push_back({{{100, 100, 200, 200, 0}}});
  struct Case {
    const char16_t* folder;
    const char16_t* name;
    const char16_t* escape;  // where the file would have gone
  };
  const Case cases[] = {
      {u"", u"..\\EVIL", u"C:\\ProgramData\\Tavo\\EVIL.xfd"},
      {u"", u"C:EVIL", u"C:\\EVIL.xfd"},
      {u"", u"../EVIL", u"C:\\ProgramData\\Tavo\\EVIL.xfd"},
      {u"", u"..", u"C:\\ProgramData\\Tavo\\Forms.xfd"},
  };
  for (const Case& c : cases) {
    DrvDevmode dm{};
    std::string error;
    ASSERT_TRUE(FormDevmode(u"rec", c.folder, c.name, &dm, &error)) << error;
    tavo_sim_ClearMessageBoxes();
    GdiPlayResult r;
    ASSERT_TRUE(driver_.Load(&error)) << error;
    driver_.Play(u"rec", &dm, doc, &r);
    driver_.Unload();
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(exists(hostFile(c.escape)));
    EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 1u);
  }
  DrvDevmode dm{};
  std::string error;
  ASSERT_TRUE(FormDevmode(u"rec", u"", u"..\\EVIL", &dm, &error)) << error;
  tavo_sim_QueueMessageBoxAnswer(IDCANCEL);
  rec_.clear();
  GdiPlayResult r;
  ASSERT_TRUE(driver_.Load(&error)) << error;
  driver_.Play(u"rec", &dm, doc, &r);
  driver_.Unload();
  EXPECT_FALSE(r.ok) << "Cancel stops the job output";
  EXPECT_EQ(countOf(rec_.Lines(), "ZB_StartJob"), 0);
  EXPECT_EQ(rec_.live(), 0);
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

// The last job header the recording library got.
std::string lastHeader(const Recorder& rec) {
  const auto jobs = rec.Jobs();
  if (jobs.empty()) return "";
  std::vector<uint8_t> header(8192);
  const int n = rec.header(jobs.back(), header.data(), static_cast<int>(header.size()));
  return n > 0 ? std::string(header.begin(), header.begin() + n) : "";
}

// What each library page holds: "page" when something is drawn, "blank"
// otherwise, with the tray code it is fed from.
std::vector<std::string> sheetsOf(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    if (l.rfind("ZB_StartPage", 0) == 0) out.push_back("blank " + l.substr(l.find("tray=")));
    if (l.rfind("ZB_DrawRectangle", 0) == 0 && !out.empty() && out.back().rfind("blank", 0) == 0)
      out.back().replace(0, 5, "page");
  }
  return out;
}

// A device that makes booklet subsets itself is told the booklet's side
// count in the header, which therefore comes after the pages are stored.
TEST_F(GdiPlayTest, DeviceSubsetsPutTheBookletsSideCountInTheHeader) {
  Install(u"mx", u"TAVORECMX.DDD");
  GdiDocument eight;
  for (int i = 0; i < 8; ++i) eight.pages.push_back({{{100 + 10 * i, 100, 200, 200, 0}}});
  const GdiSettings booklet = {{321, 2}, {446, 1}, {1328, 1}};
  GdiPlayResult r = Print(u"mx", eight, booklet);
  ASSERT_TRUE(r.ok) << r.error;
  auto lines = rec_.Lines();
  EXPECT_EQ(countOf(lines, "ZB_StartPage"), 4);
  EXPECT_TRUE(inOrder(lines, {"ZB_StartJob", "ZB_SendJobHeader", "ZB_StartPage", "ZB_SendJobTrailer"}));
  std::string header = lastHeader(rec_);
  EXPECT_NE(header.find("@BKTP=4\n"), std::string::npos) << header;

  // A blank cover waits for the job's start at the end and leads the sheets.
  GdiSettings covered = booklet;
  covered.push_back({332, 2});
  rec_.clear();
  r = Print(u"mx", eight, covered);
  ASSERT_TRUE(r.ok) << r.error;
  lines = rec_.Lines();
  EXPECT_EQ(countOf(lines, "ZB_StartPage"), 5);
  EXPECT_TRUE(inOrder(lines, {"ZB_StartJob", "ZB_SendJobHeader", "ZB_StartPage", "ZB_SetAxis 1 0 0 1 0 0",
                              "ZB_ShowPage", "ZB_EndPage", "ZB_StartPage", "ZB_DrawRectangle"}));
  EXPECT_EQ(sheetsOf(lines)[0].rfind("blank", 0), 0u);

  // The user interface's prepared header: the placeholders are patched in
  // place, the side count over the spaces, the second pass's first sheet
  // over its line.
  const std::string text = "@PJL\n" + std::string(20, ' ') + "\n@PJL SET IWASIDE2START=    0\n";
  const DWORD slot = 128, length = static_cast<DWORD>(text.size()), bktp = 5, side2 = 26;
  std::vector<uint8_t> block(20 + slot + 8, 0);
  const DWORD head[5] = {1, slot, 20, 20 + slot, 24 + slot};
  std::memcpy(block.data(), head, 20);
  std::memcpy(&block[20], &length, 4);
  std::memcpy(&block[24], text.data(), text.size());
  std::memcpy(&block[20 + slot], &bktp, 4);
  std::memcpy(&block[24 + slot], &side2, 4);
  eight.escapes = {{20517, block}};
  GdiSettings manual = booklet;
  manual.push_back({16, 2});
  rec_.clear();
  r = Print(u"mx", eight, manual);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_NE(std::find(r.calls.begin(), r.calls.end(), "DrvEscape 1"), r.calls.end());
  header = lastHeader(rec_);
  EXPECT_EQ(header, "@PJL\n@BKTP=4" + std::string(13, ' ') + "\n@PJL SET IWASIDE2START=    3\n");
  EXPECT_EQ(countOf(rec_.Lines(), "ZB_StartPage"), 4) << "two passes of two sides";
  EXPECT_EQ(rec_.live(), 0);
}

// Blank sheets inserted before a chosen sheet come from the insert tray;
// a front cover printed from a tray takes the cover tray for its page.
TEST_F(GdiPlayTest, InsertedSheetsAndAFrontCoverComeFromTheirTrays) {
  Install(u"mx", u"TAVORECMX.DDD");
  GdiDocument three;
  for (int i = 0; i < 3; ++i) three.pages.push_back({{{100, 100, 200, 200, 0}}});
  // The sheet numbers live in the DEVMODE's extension, which reaches the
  // driver with the user interface's settings escape.
  const GdiSettings insert = {{406, 1}, {1834, 2}, {409, 261}};
  DrvDevmode dm{};
  std::string error;
  ASSERT_TRUE(GdiPlay_MakeDevmode(u"mx", insert, &dm, &error)) << error;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&dm);
  three.escapes = {{20485, std::vector<uint8_t>(bytes, bytes + sizeof dm)}};
  GdiPlayResult r = Print(u"mx", three, insert);
  ASSERT_TRUE(r.ok) << r.error;
  auto sheets = sheetsOf(rec_.Lines());
  ASSERT_EQ(sheets.size(), 4u);
  EXPECT_EQ(sheets[0].rfind("page", 0), 0u);
  EXPECT_EQ(sheets[1].rfind("blank", 0), 0u) << "before the second sheet";
  EXPECT_EQ(sheets[2], sheets[0]);
  EXPECT_EQ(sheets[3], sheets[0]);
  EXPECT_NE(sheets[1].substr(6), sheets[0].substr(5)) << "from the insert tray";

  // On a duplex sheet of a device before stream version 1.9.3 the inserted
  // sheet keeps both its sides blank; this device duplexes by hand, so the
  // backs (3, the insert's, 1) go first, then the fronts (0, the insert's, 2).
  GdiDocument four;
  for (int i = 0; i < 4; ++i) four.pages.push_back({{{100, 100, 200, 200, 0}}});
  GdiSettings duplexInsert = insert;
  duplexInsert.push_back({16, 2});
  ASSERT_TRUE(GdiPlay_MakeDevmode(u"mx", duplexInsert, &dm, &error)) << error;
  four.escapes = {{20485, std::vector<uint8_t>(bytes, bytes + sizeof dm)}};
  rec_.clear();
  r = Print(u"mx", four, duplexInsert);
  ASSERT_TRUE(r.ok) << r.error;
  const auto duplexSheets = sheetsOf(rec_.Lines());
  ASSERT_EQ(duplexSheets.size(), 6u);
  for (size_t k : {0, 2, 3, 5}) EXPECT_EQ(duplexSheets[k], "page tray=1") << k;
  EXPECT_EQ(duplexSheets[1], "blank tray=2");
  EXPECT_EQ(duplexSheets[4], "blank tray=2");

  rec_.clear();
  three.escapes.clear();
  r = Print(u"mx", three, {{265, 260}, {332, 1}, {333, 261}});
  ASSERT_TRUE(r.ok) << r.error;
  const auto cover = sheetsOf(rec_.Lines());
  ASSERT_EQ(cover.size(), 3u);
  EXPECT_EQ(cover[0], "page " + sheets[1].substr(6)) << "the cover from the cover tray";
  EXPECT_EQ(cover[1], "page tray=1") << "then the page's own tray";
  EXPECT_EQ(cover[2], "page tray=1");
  EXPECT_EQ(rec_.live(), 0);
}

// A DC reset to another paper in a manual-duplex job: the half-filled
// sheet ends, the device paper follows the page, and manual duplex is
// given up (the header says so with a first side-2 sheet of -1).
TEST_F(GdiPlayTest, APaperChangeGivesUpManualDuplex) {
  Install(u"mx", u"TAVORECMX.DDD");
  GdiDocument doc;
  for (int i = 0; i < 4; ++i) doc.pages.push_back({{{100 + 10 * i, 100, 200, 200, 0}}});
  const GdiSettings duplex = {{16, 2}};
  DrvDevmode a5{};
  std::string error;
  ASSERT_TRUE(GdiPlay_MakeDevmode(u"mx", {{16, 2}, {8, 11}}, &a5, &error)) << error;
  std::memset(a5.pub.dmFormName, 0, sizeof a5.pub.dmFormName);
  std::memcpy(a5.pub.dmFormName, u"A5", 6);
  doc.resetAfter = 1;
  doc.resetDevmode = &a5;
  GdiPlayResult r = Print(u"mx", doc, duplex);
  ASSERT_TRUE(r.ok) << r.error;
  const auto lines = rec_.Lines();
  std::vector<std::string> starts;
  for (const auto& l : lines)
    if (l.rfind("ZB_StartPage", 0) == 0) starts.push_back(l.substr(0, l.find(" colour=")));
  EXPECT_EQ(starts, (std::vector<std::string>{"ZB_StartPage page=4961x7016", "ZB_StartPage page=3496x4961",
                                              "ZB_StartPage page=3496x4961", "ZB_StartPage page=3496x4961"}))
      << "one pass, the A4 page alone on its sheet";
  const std::string header = lastHeader(rec_);
  EXPECT_NE(header.find("@PJL SET IWASIDE2START=65535\n"), std::string::npos) << header;

  // The user interface's prepared header goes with the job into the new
  // PDEV and is patched there.
  const std::string text = "@PJL\n@PJL SET IWASIDE2START=    0\n";
  const DWORD slot = 64, length = static_cast<DWORD>(text.size()), bktp = 0, side2 = 5;
  std::vector<uint8_t> block(20 + slot + 8, 0);
  const DWORD head[5] = {1, slot, 20, 20 + slot, 24 + slot};
  std::memcpy(block.data(), head, 20);
  std::memcpy(&block[20], &length, 4);
  std::memcpy(&block[24], text.data(), text.size());
  std::memcpy(&block[20 + slot], &bktp, 4);
  std::memcpy(&block[24 + slot], &side2, 4);
  doc.escapes = {{20517, block}};
  rec_.clear();
  r = Print(u"mx", doc, duplex);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(lastHeader(rec_), "@PJL\n@PJL SET IWASIDE2START=65535\n");
  doc.escapes.clear();

  // Without the reset both passes run (the backs 3, 1 first) and the header
  // names the sheet the second pass starts with.
  doc.resetAfter = 0;
  rec_.clear();
  r = Print(u"mx", doc, duplex);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_NE(lastHeader(rec_).find("@PJL SET IWASIDE2START=    3\n"), std::string::npos) << lastHeader(rec_);
  EXPECT_EQ(rec_.live(), 0);
}

// The job through the real rendering library: the job file's KORA stream
// holds one page whose plane shows the rectangle where the host drew it.
TEST_F(GdiPlayTest, RealLibraryJobFileDecodesToTheRectangle) {
  Install(u"kora", u"TAVO.DDD");
  const GdiPlayResult r = Print(u"kora", onePage(), {{270, 1}, {15, 1}});
  ASSERT_TRUE(r.ok) << r.error;
  size_t trailer = 0;
  const kora_test::Job kora = LastKoraJob(u"kora", &trailer);
  EXPECT_EQ(trailer, 15u) << "the trailer closes the job";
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
  const kora_test::Job kora = LastKoraJob(u"kora");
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


// The colour (red, green, blue) of surface pixel (x, y) of the first page
// of the last job on a printer, decoded; empty when it does not decode.
std::vector<int> DecodedColour(const char16_t* printer, int32_t x, int32_t y) {
  const kora_test::Job kora = LastKoraJob(printer);
  if (!kora.ok || kora.pages.empty() || kora.pages[0].rasters.empty()) return {};
  const kora_test::Page& p = kora.pages[0];
  const auto width = static_cast<int32_t>(p.Value(0x9A, 0));
  const auto height = static_cast<int32_t>(p.Value(0x9A, 1));
  const sq21_test::Plane plane = sq21_test::ReadPlane(p.rasters[0].data, width, height, 55, 1);
  if (!plane.ok) return {};
  const int32_t offset = 42 * 600 / 254;
  const uint8_t* w =
      &plane.pixels[(static_cast<size_t>(y + offset) * width + x + offset) * sq21_test::WorkBytes(55)];
  return {w[1], w[2], w[3]};
}

// The colour-matching library's answer for one pixel given blue first,
// asked directly; red, green, blue.
std::vector<int> Matched(uint8_t b, uint8_t g, uint8_t r) {
  HMODULE m = LoadLibraryA("tavocms.dll");
  auto load = tavo_proc<uint32_t (*)(const char16_t*)>(m, "VEK_LoadVEK32");
  auto begin = tavo_proc<int32_t (*)(uint32_t, uint8_t, void*)>(m, "VEK_CreateParam_Begin32");
  auto param = tavo_proc<int32_t (*)(uint32_t, const uint8_t*, uint32_t, uint32_t)>(m, "VEK_CreateParam32");
  auto end = tavo_proc<int32_t (*)(uint32_t, const uint8_t*, void*)>(m, "VEK_CreateParam_End32");
  auto convert = tavo_proc<int32_t (*)(uint32_t, const uint8_t*, uint8_t*, uint32_t, uint32_t)>(m, "VEK_ColorConvert32");
  auto release = tavo_proc<void (*)(uint32_t)>(m, "VEK_FreeVEK32");
  if (!load || !begin || !param || !end || !convert || !release) return {};
  const uint8_t in[3] = {b, g, r};
  uint8_t out[3] = {};
  uint8_t params[256];
  const uint32_t h = load(nullptr);
  begin(h, 1, params);
  param(h, in, 1, 1);
  end(h, in, params);
  convert(h, in, out, 1, 1);
  release(h);
  FreeLibrary(m);
  return {out[2], out[1], out[0]};
}

// With the colour-matching library on, the sample page's bitmap is held,
// matched by the library and drawn: through the real rendering library it
// decodes to the matched colour, while the fills keep theirs.
TEST_F(GdiPlayTest, RealLibraryDrawsTheMatchedImage) {
  Install(u"kora", u"TAVO.DDD");
  GdiDocument doc;
  doc.pages.push_back(GdiPlay_SamplePage());
  const GdiPlayResult r = Print(u"kora", doc, {{270, 2}, {15, 1}, {291, 1}});
  ASSERT_TRUE(r.ok) << r.error;
  const std::vector<int> want = Matched(0x80, 0x00, 0xFF);
  ASSERT_EQ(want.size(), 3u);
  ASSERT_GT(std::abs(want[2] - 128), 10) << "the library changes the host's (255, 0, 128)";
  auto near = [](const std::vector<int>& got, const std::vector<int>& w) {
    if (got.size() != 3) return ::testing::AssertionFailure() << "no page";
    for (int i = 0; i < 3; ++i)
      if (std::abs(got[i] - w[i]) > 6)
        return ::testing::AssertionFailure() << got[0] << "," << got[1] << "," << got[2];
    return ::testing::AssertionSuccess();
  };
  EXPECT_TRUE(near(DecodedColour(u"kora", 800, 2000), want)) << want[0] << "," << want[1] << "," << want[2];
  EXPECT_TRUE(near(DecodedColour(u"kora", 900, 800), {255, 0, 0})) << "fills are not the library's";
  EXPECT_TRUE(near(DecodedColour(u"kora", 800, 2250), {255, 255, 255})) << "below the image";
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
                              "ZB_DrawDataFont", "ZB_SetSolidColor 2 4 0 255 0", "ZB_DrawDataFont",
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
  const kora_test::Job kora = LastKoraJob(u"kora");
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
  const kora_test::Job kora = LastKoraJob(printer);
  if (!kora.ok) return d.error = kora.error, d;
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

#ifdef GDIPLAY_DEBUG_TAP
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
  d.dataFile = u"TAVOBMP.DDD";
  ASSERT_TRUE(tavo_sim_AddPrinterDriver(&d));
  ASSERT_TRUE(tavo_sim_AddPrinter(u"dbg", u"FILE:", u"Tavo Debug"));
  const std::string folder = dir_ + "/debug";
  std::system(("mkdir -p '" + folder + "'").c_str());
  HMODULE tap = LoadLibraryA("tavobmpzd.dll");
  ASSERT_NE(tap, nullptr);
  using SetFolderFn = void (*)(const char*);
  const auto setFolder = tavo_proc<SetFolderFn>(tap, "ZBTAP_SetPictureFolder");
  ASSERT_NE(setFolder, nullptr);
  setFolder((folder + "/").c_str());
  r = Print(u"dbg", doc, settings);
  setFolder(nullptr);
  FreeLibrary(tap);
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
#endif  // GDIPLAY_DEBUG_TAP

// The document's colour settings reach the fills: red goes as red, green,
// blue; with every kind printed in black it goes black.
TEST_F(GdiPlayTest, ColourSettingsReachTheFills) {
  Install(u"rec", u"TAVOREC.DDD");
  GdiDocument doc;
  doc.pages.push_back({{{600, 600, 1800, 1200, 0xFF0000}}});
  ASSERT_TRUE(Print(u"rec", doc).ok);
  EXPECT_EQ(countOf(rec_.Lines(), "ZB_SetSolidColor 2 4 255 0 0"), 1);
  rec_.clear();
  ASSERT_TRUE(Print(u"rec", doc, {{454, 3}}).ok);
  EXPECT_EQ(countOf(rec_.Lines(), "ZB_SetSolidColor 2 4 255 0 0"), 0);
  EXPECT_EQ(countOf(rec_.Lines(), "ZB_SetSolidColor 2 4 0 0 0"), 1);
}

// The ink of every decoded page of the last job on a printer: its bounding
// box (x0, y0, x1, y1), or x1 < 0 for a page without ink.
std::vector<std::array<int32_t, 4>> DecodedInk(const char16_t* printer) {
  std::vector<std::array<int32_t, 4>> out;
  const kora_test::Job kora = LastKoraJob(printer);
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

// A poster with its marks: every tile carries the twelve crop marks on its
// own page, before the page is shown.
TEST_F(GdiPlayTest, PosterMarksAreOnEveryTileBeforeItIsShown) {
  Install(u"rec", u"TAVOREC.DDD");
  const GdiPlayResult r = Print(u"rec", onePage(), {{321, 1}, {296, 514}, {1285, 1}});
  ASSERT_TRUE(r.ok) << r.error;
  std::vector<int> beforeShow, afterShow;
  bool shown = true;
  for (const std::string& l : rec_.Lines()) {
    if (l.find("ZB_StartPage") != std::string::npos) {
      beforeShow.push_back(0);
      afterShow.push_back(0);
      shown = false;
    } else if (l.find("ZB_ShowPage") != std::string::npos) {
      shown = true;
    } else if (l.find("ZB_DrawPath") != std::string::npos && !beforeShow.empty()) {
      ++(shown ? afterShow : beforeShow).back();
    }
  }
  ASSERT_EQ(beforeShow.size(), 4u) << "four tiles";
  for (size_t t = 0; t < 4; ++t) {
    EXPECT_EQ(beforeShow[t], 12) << "tile " << t;
    EXPECT_EQ(afterShow[t], 0) << "tile " << t;
  }
  EXPECT_EQ(rec_.live(), 0);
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


// ---- Decoded layouts: each source page in its cell, the right way up --------

using Box = std::array<int32_t, 4>;  // x0, y0, x1, y1; x1 < 0 when empty

// One decoded sheet: the box of each body colour asked for and, inside
// each body, the box of the red corner mark.
struct SheetInk {
  int32_t width = 0, height = 0;
  std::vector<Box> bodies, marks;
};

constexpr ULONG kMark = 0xFF0000;

// Every decoded sheet of the printer's last job (colour pages).
std::vector<SheetInk> DecodedSheets(const char16_t* printer, const std::vector<ULONG>& bodies) {
  std::vector<SheetInk> out;
  const kora_test::Job kora = LastKoraJob(printer);
  if (!kora.ok) return out;
  auto near = [](const uint8_t* w, ULONG c) {
    const int want[3] = {static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF), static_cast<int>(c & 0xFF)};
    for (int i = 0; i < 3; ++i)
      if (std::abs(w[1 + i] - want[i]) > 24) return false;
    return true;
  };
  auto grow = [](Box& b, int32_t x, int32_t y) {
    if (b[2] < 0) b = {x, y, x, y};
    b[0] = std::min(b[0], x), b[1] = std::min(b[1], y), b[2] = std::max(b[2], x), b[3] = std::max(b[3], y);
  };
  for (const kora_test::Page& page : kora.pages) {
    SheetInk sheet;
    sheet.width = static_cast<int32_t>(page.Value(0x9A, 0));
    sheet.height = static_cast<int32_t>(page.Value(0x9A, 1));
    sheet.bodies.assign(bodies.size(), Box{0, 0, -1, -1});
    sheet.marks.assign(bodies.size(), Box{0, 0, -1, -1});
    if (!page.rasters.empty()) {
      const sq21_test::Plane plane = sq21_test::ReadPlane(page.rasters[0].data, sheet.width, sheet.height, 55, 1);
      if (!plane.ok) return {};
      const int32_t B = sq21_test::WorkBytes(55);
      auto px = [&](int32_t x, int32_t y) { return &plane.pixels[(static_cast<size_t>(y) * sheet.width + x) * B]; };
      std::vector<std::pair<int32_t, int32_t>> red;
      for (int32_t y = 0; y < sheet.height; y += 2)
        for (int32_t x = 0; x < sheet.width; x += 2) {
          const uint8_t* w = px(x, y);
          if (near(w, kMark)) red.emplace_back(x, y);
          for (size_t k = 0; k < bodies.size(); ++k)
            if (near(w, bodies[k])) grow(sheet.bodies[k], x, y);
        }
      for (const auto& [x, y] : red)
        for (size_t k = 0; k < bodies.size(); ++k) {
          const Box& b = sheet.bodies[k];
          if (b[2] >= 0 && x >= b[0] && x <= b[2] && y >= b[1] && y <= b[3]) grow(sheet.marks[k], x, y);
        }
    }
    out.push_back(sheet);
  }
  return out;
}

// A sheet looked at turned by `turn` quarter turns clockwise: a box in the
// viewer's coordinates.
Box Turned(const Box& b, int turn, int32_t w, int32_t h) {
  auto at = [&](int32_t x, int32_t y) -> std::pair<int32_t, int32_t> {
    switch (turn) {
      case 1: return {h - y, x};
      case 2: return {w - x, h - y};
      case 3: return {y, w - x};
      default: return {x, y};
    }
  };
  const auto [ax, ay] = at(b[0], b[1]);
  const auto [bx, by] = at(b[2], b[3]);
  return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

// The quarter turns under which `pages` (indexes into the bodies) read left
// to right side by side, each upright (portrait, its mark in its top-left
// corner). Empty when no way of holding the sheet shows them so.
std::vector<int> ReadingTurns(const SheetInk& s, const std::vector<size_t>& pages) {
  std::vector<int> out;
  for (int turn = 0; turn < 4; ++turn) {
    bool ok = true;
    int32_t lastRight = -1;
    for (size_t k : pages) {
      if (s.bodies[k][2] < 0 || s.marks[k][2] < 0) return {};
      const Box b = Turned(s.bodies[k], turn, s.width, s.height);
      const Box m = Turned(s.marks[k], turn, s.width, s.height);
      const bool upright = b[3] - b[1] > b[2] - b[0] && m[2] - m[0] > m[3] - m[1];
      const bool corner = m[2] < (b[0] + b[2]) / 2 && m[3] < (b[1] + b[3]) / 2;
      ok = ok && upright && corner && b[0] > lastRight;
      lastRight = b[2];
    }
    if (ok) out.push_back(turn);
  }
  return out;
}

// Source page k: a body in its own colour over most of the page and a red
// block, wider than tall, in its top-left corner.
GdiPage MarkedPage(ULONG colour) { return {{{400, 400, 4362, 6417, colour}, {600, 600, 1400, 1200, kMark}}}; }

const std::vector<ULONG> kBodies = {0x0000FF, 0x00FF00, 0x000000, 0xFF00FF};

// Two pages on one sheet: side by side when the sheet is held across, both
// upright, in the order asked for (1 left to right, 2 right to left).
TEST_F(GdiPlayTest, DecodedTwoUpPagesReadInTheirOrderUpright) {
  Install(u"kora", u"TAVO.DDD");
  GdiDocument two;
  for (size_t k = 0; k < 2; ++k) two.pages.push_back(MarkedPage(kBodies[k]));
  for (const int32_t order : {1, 2}) {
    const GdiPlayResult r = Print(u"kora", two, {{270, 2}, {15, 1}, {295, 2}, {264, order}});
    ASSERT_TRUE(r.ok) << r.error;
    const auto sheets = DecodedSheets(u"kora", kBodies);
    ASSERT_EQ(sheets.size(), 1u);
    const std::vector<size_t> want = order == 1 ? std::vector<size_t>{0, 1} : std::vector<size_t>{1, 0};
    EXPECT_EQ(ReadingTurns(sheets[0], want).size(), 1u) << "order " << order;
    EXPECT_EQ(ReadingTurns(sheets[0], {want[1], want[0]}).size(), 0u) << "order " << order;
  }
}

// Without a page order of its own an N-up sheet reads as text does: held
// the way its pages stand upright (across for 2 and 8), page 1 is in the
// top-left cell and the pages go along the row, then down.
TEST_F(GdiPlayTest, DecodedNUpSheetsReadFromTheTopLeftByDefault) {
  Install(u"kora", u"TAVO.DDD");
  struct Case {
    int32_t perSheet, columns, rows;  // the grid as the upright pages see it
  } cases[] = {{2, 2, 1}, {4, 2, 2}, {8, 4, 2}, {16, 4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.perSheet);
    const size_t n = c.perSheet == 2 ? 2 : 4;
    GdiDocument doc;
    for (size_t k = 0; k < n; ++k) doc.pages.push_back(MarkedPage(kBodies[k]));
    const GdiPlayResult r = Print(u"kora", doc, {{270, 2}, {15, 1}, {295, c.perSheet}});
    ASSERT_TRUE(r.ok) << r.error;
    const auto sheets = DecodedSheets(u"kora", std::vector<ULONG>(kBodies.begin(), kBodies.begin() + n));
    ASSERT_EQ(sheets.size(), 1u);
    const SheetInk& s = sheets[0];
    const std::vector<int> turns = ReadingTurns(s, {0});
    ASSERT_EQ(turns.size(), 1u) << "page 1 stands upright one way only";
    const int turn = turns[0];
    const int32_t w = turn % 2 ? s.height : s.width, h = turn % 2 ? s.width : s.height;
    for (size_t k = 0; k < n; ++k) {
      EXPECT_EQ(ReadingTurns(s, {k}), turns) << "page " << k + 1 << " upright the same way";
      const Box b = Turned(s.bodies[k], turn, s.width, s.height);
      EXPECT_EQ((b[0] + b[2]) / 2 / (w / c.columns), static_cast<int32_t>(k) % c.columns) << "column of page " << k + 1;
      EXPECT_EQ((b[1] + b[3]) / 2 / (h / c.rows), static_cast<int32_t>(k) / c.columns) << "row of page " << k + 1;
    }
  }
}

// A four-page booklet: the outer side holds 3 and 0 (back and front cover),
// the inner side 1 and 2, each pair upright side by side.
TEST_F(GdiPlayTest, DecodedBookletSidesHoldTheirPagesUpright) {
  Install(u"kora", u"TAVO.DDD");
  GdiDocument four;
  for (size_t k = 0; k < 4; ++k) four.pages.push_back(MarkedPage(kBodies[k]));
  const GdiPlayResult r = Print(u"kora", four, {{270, 2}, {15, 1}, {321, 2}});
  ASSERT_TRUE(r.ok) << r.error;
  const auto sheets = DecodedSheets(u"kora", kBodies);
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(ReadingTurns(sheets[0], {3, 0}).size(), 1u) << "outer side: back cover, front cover";
  EXPECT_EQ(ReadingTurns(sheets[1], {1, 2}).size(), 1u) << "inner side: pages 1 and 2";
  EXPECT_LT(sheets[0].bodies[1][2], 0) << "no other page on the outer side";
  EXPECT_LT(sheets[1].bodies[0][2], 0);
}

// A 2 x 2 poster: the page enlarged over four sheets, not turned; its
// corner mark on the first tile, in that tile's top-left; the tiles abut.
TEST_F(GdiPlayTest, DecodedPosterTilesGoOnWhereTheLastStopped) {
  Install(u"kora", u"TAVO.DDD");
  GdiDocument one;
  one.pages.push_back(MarkedPage(kBodies[0]));
  const GdiPlayResult r = Print(u"kora", one, {{270, 2}, {15, 1}, {321, 1}, {296, 514}});
  ASSERT_TRUE(r.ok) << r.error;
  const auto sheets = DecodedSheets(u"kora", {kBodies[0]});
  ASSERT_EQ(sheets.size(), 4u);
  // The printable area of A4 at 600 dpi, in dots from the paper's corner.
  const int32_t offset = 42 * 600 / 254, right = (42 + 2016) * 600 / 254, bottom = (42 + 2886) * 600 / 254;
  const Box& body0 = sheets[0].bodies[0];
  const Box& mark0 = sheets[0].marks[0];
  ASSERT_GE(mark0[2], 0) << "the mark is on the first tile";
  EXPECT_NEAR(mark0[0], 2 * 600 + offset, 4);
  EXPECT_NEAR(mark0[1], 2 * 600 + offset, 4);
  EXPECT_NEAR(mark0[2] - mark0[0], 2 * 800, 6) << "enlarged and not turned";
  EXPECT_NEAR(mark0[3] - mark0[1], 2 * 600, 6);
  EXPECT_NEAR(body0[0], 2 * 400 + offset, 4);
  EXPECT_GE(body0[2], right - 4) << "tile 0 is cut at its right edge";
  EXPECT_GE(body0[3], bottom - 4) << "and at its bottom";
  for (size_t t = 1; t < 4; ++t) {
    EXPECT_LT(sheets[t].marks[0][2], 0) << "tile " << t;
    EXPECT_GE(sheets[t].bodies[0][2], 0) << "tile " << t << " holds part of the page";
  }
  EXPECT_LE(sheets[1].bodies[0][0], offset + 2) << "tile 1 goes on from its left edge";
  EXPECT_LE(sheets[2].bodies[0][1], offset + 2) << "tile 2 from its top edge";
}

}  // namespace
