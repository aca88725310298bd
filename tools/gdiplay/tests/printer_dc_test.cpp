// An application's road to the graphics driver: GDI calls on a printer
// context load the driver by the printer's driver record, frame the job
// with its entry points and a spooler job, and play drawing as DDI calls.
// Checked against the rendering library's exact calls (recording stand-in)
// and against the decoded job of the real library.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KoraReader.h"
#include "SQ21Reader.h"
#include "driver/graphics/tests/recorder/ZbRecorder.h"
#include "platform/tavo_sim.h"
#include "platform/tavo_sim_store.h"
#include "platform/winerror.h"
#include "platform/wingdi_print.h"
#include "platform/wingdi_shapes.h"
#include "platform/winload.h"
#include "platform/winspool.h"
#include "platform/winspool_ansi.h"
#include "tools/gdiplay/GdiPlay.h"

namespace {

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The first page of the last job on a printer, decoded to colour pixels
// (red, green, blue) of the surface (the printable area's corner is 0, 0).
struct Sheet {
  bool ok = false;
  std::string error;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::vector<int> At(int32_t x, int32_t y) const {
    const int32_t offset = 42 * 600 / 254;
    const uint8_t* w =
        &pixels[(static_cast<size_t>(y + offset) * width + x + offset) * sq21_test::WorkBytes(55)];
    return {w[1], w[2], w[3]};
  }
};

Sheet LastSheet(const char16_t* printer) {
  Sheet s;
  char path[1024];
  if (!tavo_sim_GetLastJob(printer, nullptr, path, sizeof path)) return s.error = "no job", s;
  const std::vector<uint8_t> job = readFile(path);
  const std::string text(job.begin(), job.end());
  const std::string enter = "@PJL ENTER LANGUAGE=KORA\n";
  const size_t start = text.find(enter), end = text.rfind("\x1b%-12345X");
  if (start == std::string::npos || end == std::string::npos || end < start + enter.size())
    return s.error = "no KORA stream", s;
  const kora_test::Job kora = kora_test::Read(std::vector<uint8_t>(
      job.begin() + static_cast<std::ptrdiff_t>(start + enter.size()), job.begin() + static_cast<std::ptrdiff_t>(end)));
  if (!kora.ok || kora.pages.empty() || kora.pages[0].rasters.empty()) return s.error = "no page: " + kora.error, s;
  const kora_test::Page& p = kora.pages[0];
  s.width = static_cast<int32_t>(p.Value(0x9A, 0));
  s.height = static_cast<int32_t>(p.Value(0x9A, 1));
  const sq21_test::Plane plane = sq21_test::ReadPlane(p.rasters[0].data, s.width, s.height, 55, 1);
  if (!plane.ok) return s.error = plane.error, s;
  s.pixels = plane.pixels;
  s.ok = true;
  return s;
}

::testing::AssertionResult near(const std::vector<int>& got, const std::vector<int>& want) {
  // The device's colour processing leaves full channels a little short.
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > 8)
      return ::testing::AssertionFailure() << got[0] << "," << got[1] << "," << got[2];
  return ::testing::AssertionSuccess();
}

// Whether the last job started on the printer still has its spool file.
bool lastJobKept(const char16_t* printer) {
  char path[1024];
  return tavo_sim_GetLastJob(printer, nullptr, path, sizeof path) && access(path, F_OK) == 0;
}

class PrinterDcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TAVO_TEST_TMP");
    dir_ = std::string(tmp ? tmp : "/tmp") + "/printerdc-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + std::to_string(getpid());
    std::system(("rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'").c_str());
    ASSERT_TRUE(tavo_sim_SetSystemRoot((dir_ + "/system").c_str()));
    tavo_sim_RemoveAllPrinters();
    if (clear_) clear_();
  }
  void TearDown() override {
    if (recorder_) FreeLibrary(recorder_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  void Install(const char16_t* printer, const char16_t* dataFile, const char16_t* driverPath = nullptr) {
    TAVO_SIM_DRIVER d{};
    d.name = u"Tavo";
    d.version = 3;
    d.dataFile = dataFile;
    d.driverPath = driverPath;
    // No configuration library: the road without document events.
    d.configFile = u"ABSENTUI.DLL";
    ASSERT_TRUE(tavo_sim_AddPrinterDriver(&d));
    ASSERT_TRUE(tavo_sim_AddPrinter(printer, u"FILE:", u"Tavo"));
  }
  // A context with the database's defaults and `settings`.
  HDC Open(const char16_t* printer, const GdiSettings& settings = {}) {
    std::string error;
    EXPECT_TRUE(GdiPlay_MakeDevmode(printer, settings, &dm_, &error)) << error;
    return CreateDCW(nullptr, printer, nullptr, &dm_.pub);
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (int i = 0; i < count_(); ++i) {
      char b[512];
      line_(i, b, sizeof b);
      const std::string s(b);
      out.push_back(s.substr(s.find(' ') + 1));
    }
    return out;
  }
  std::string dir_;
  DrvDevmode dm_{};
  HMODULE recorder_ = LoadLibraryA("zbreczd.dll");
  ZBREC_CountFn count_ = tavo_proc<ZBREC_CountFn>(recorder_, "ZBREC_Count");
  ZBREC_LineFn line_ = tavo_proc<ZBREC_LineFn>(recorder_, "ZBREC_Line");
  ZBREC_ClearFn clear_ = tavo_proc<ZBREC_ClearFn>(recorder_, "ZBREC_Clear");
};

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

DOCINFOW docInfo(const char16_t* name) {
  DOCINFOW d{};
  d.cbSize = sizeof d;
  d.lpszDocName = name;
  return d;
}

TEST_F(PrinterDcTest, AJobOnTheContextDrivesTheDriverAndTheSpooler) {
  Install(u"rec", u"TAVOREC.DDD");
  HDC dc = Open(u"rec");
  ASSERT_NE(dc, nullptr) << GetLastError();
  // The PDEV's answers at 600 dpi on A4, through the context.
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 4960);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), 42 * 600 / 254);
  EXPECT_NEAR(GetDeviceCaps(dc, HORZRES), 2016 * 600 / 254, 1);
  EXPECT_NEAR(GetDeviceCaps(dc, HORZSIZE), 202, 1);
  // Escapes reach DrvEscape: its answers for copies and a private code.
  const WORD copies = 17, privateCode = 0x5001, unknown = 0x7777;
  EXPECT_EQ(ExtEscape(dc, QUERYESCSUPPORT, 2, reinterpret_cast<LPCSTR>(&copies), 0, nullptr), 999);
  EXPECT_EQ(ExtEscape(dc, QUERYESCSUPPORT, 2, reinterpret_cast<LPCSTR>(&privateCode), 0, nullptr), 1);
  EXPECT_EQ(ExtEscape(dc, QUERYESCSUPPORT, 2, reinterpret_cast<LPCSTR>(&unknown), 0, nullptr), 0);

  const DOCINFOW info = docInfo(u"gdi road");
  const int job = StartDocW(dc, &info);
  ASSERT_GT(job, 0);
  EXPECT_TRUE(lastJobKept(u"rec")) << "the job is spooled while it is drawn";
  ASSERT_GT(StartPage(dc), 0);
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  EXPECT_TRUE(Rectangle(dc, 600, 600, 1800, 1200));
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  DWORD last = 0;
  ASSERT_TRUE(tavo_sim_GetLastJob(u"rec", &last, nullptr, 0));
  EXPECT_EQ(last, static_cast<DWORD>(job));
  EXPECT_TRUE(inOrder(Lines(), {"ZB_Initialize", "ZB_StartJob", "ZB_SendJobHeader", "ZB_StartPage",
                                "ZB_SetSolidColor 2 4 0 0 0", "ZB_DrawRectangle 600 600 1800 1200 1",
                                "ZB_ShowPage", "ZB_EndPage", "ZB_EndJob", "ZB_Finalize"}));
  EXPECT_EQ(tavo_sim_EngLivePaths(), 0);
  EXPECT_EQ(tavo_sim_EngLiveText(), 0);
}

// With a configuration library installed, its document events come in the
// system's order around the driver's calls: creation before the PDEV,
// STARTDOCPRE before the job starts and STARTDOCPOST with its id, ENDPAGE
// before the page is shown, ENDDOCPRE before the job ends and ENDDOCPOST
// after it, DELETEDC last.
TEST_F(PrinterDcTest, DocumentEventsComeInTheSystemsOrderAmongTheDriversCalls) {
  TAVO_SIM_DRIVER d{};
  d.name = u"Tavo";
  d.version = 3;
  d.dataFile = u"TAVOREC.DDD";
  d.configFile = u"PDEVTRACE.DLL";
  ASSERT_TRUE(tavo_sim_AddPrinterDriver(&d));
  ASSERT_TRUE(tavo_sim_AddPrinter(u"rec", u"FILE:", u"Tavo"));
  HMODULE trace = LoadLibraryA("pdevtrace.dll");
  ASSERT_NE(trace, nullptr);
  auto take = tavo_proc<int (*)(char*, int)>(trace, "EVTRACE_Take");
  ASSERT_NE(take, nullptr);
  take(nullptr, 0);
  HDC dc = Open(u"rec");
  ASSERT_NE(dc, nullptr);
  const DOCINFOW info = docInfo(u"events");
  const int job = StartDocW(dc, &info);
  ASSERT_GT(job, 0);
  const WORD privateCode = 0x5001;
  ExtEscape(dc, QUERYESCSUPPORT, 2, reinterpret_cast<LPCSTR>(&privateCode), 0, nullptr);
  ASSERT_GT(StartPage(dc), 0);
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  EXPECT_TRUE(PatBlt(dc, 100, 100, 200, 200, PATCOPY));
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  std::vector<char> all(8192);
  const int n = take(all.data(), static_cast<int>(all.size()));
  ASSERT_GT(n, 0);
  const std::string events(all.data(), static_cast<size_t>(n));
  FreeLibrary(trace);
  // The events laid among the rendering library's calls: "event N at C
  // [more]" goes after the first C calls as "event N [more]".
  const std::vector<std::string> lines = Lines();
  std::vector<std::string> merged;
  size_t next = 0;
  for (size_t at = 0, end; (end = events.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string e = events.substr(at, end - at);
    const size_t mark = e.find(" at ");
    const size_t rest = e.find(' ', mark + 4);
    const size_t count = std::stoul(e.substr(mark + 4));
    while (next < count && next < lines.size()) merged.push_back(lines[next++]);
    merged.push_back(e.substr(0, mark) + (rest == std::string::npos ? "" : e.substr(rest)));
  }
  while (next < lines.size()) merged.push_back(lines[next++]);
  EXPECT_TRUE(inOrder(merged, {"event 1", "event 2", "event 5", "ZB_Initialize", "event 13 job " + std::to_string(job),
                               "event 11 escape 8", "event 6", "ZB_StartPage", "ZB_DrawRectangle", "event 7",
                               "ZB_ShowPage", "event 8", "ZB_EndJob", "ZB_Finalize", "event 12", "event 10"}));
  EXPECT_EQ(events.find("nodc"), std::string::npos) << "every event names the context";
}

// A page drawn with GDI's state: a rectangle cut by a clip, a bitmap from
// a memory context, a DIB stretched from its rows, text in its colour and
// a filled polygon; each decodes where the calls put it.
TEST_F(PrinterDcTest, ClippedBitmapAndTextPageDecodesWhereTheCallsPutIt) {
  Install(u"kora", u"TAVO.DDD");
  HDC dc = Open(u"kora", {{270, 2}, {15, 1}});
  ASSERT_NE(dc, nullptr) << GetLastError();
  const DOCINFOW info = docInfo(u"page");
  ASSERT_GT(StartDocW(dc, &info), 0);
  ASSERT_GT(StartPage(dc), 0);
  SelectObject(dc, GetStockObject(NULL_PEN));
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  SelectObject(dc, red);
  // Logical coordinates shift by the viewport origin.
  SetViewportOrgEx(dc, 100, 100, nullptr);
  EXPECT_TRUE(Rectangle(dc, 500, 500, 1100, 900));  // device 600..1200 x 600..1000
  SetViewportOrgEx(dc, 0, 0, nullptr);
  SaveDC(dc);
  EXPECT_EQ(IntersectClipRect(dc, 600, 1200, 900, 1600), 2);
  SelectObject(dc, green);
  EXPECT_TRUE(Rectangle(dc, 600, 1200, 1200, 1600));
  RestoreDC(dc, -1);
  // A 2 x 2 bitmap of a memory context, stretched 200 times.
  HDC mem = CreateCompatibleDC(nullptr);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 2;
  bi.bmiHeader.biHeight = -2;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bm, nullptr);
  const DWORD quad[4] = {0x000000FF, 0x0000FF00, 0x00FF0000, 0x00FFFF00};  // blue, green / red, yellow
  std::memcpy(bits, quad, sizeof quad);
  SelectObject(mem, bm);
  EXPECT_TRUE(StretchBlt(dc, 1400, 600, 400, 400, mem, 0, 0, 2, 2, SRCCOPY));
  // A bottom-up 24-bpp DIB: its first stored row is the image's bottom.
  struct {
    BITMAPINFOHEADER h;
  } dib{};
  dib.h.biSize = sizeof dib.h;
  dib.h.biWidth = 1;
  dib.h.biHeight = 2;
  dib.h.biPlanes = 1;
  dib.h.biBitCount = 24;
  const BYTE rows[8] = {0x00, 0x00, 0xFF, 0, 0xFF, 0x00, 0x00, 0};  // bottom red, top blue
  EXPECT_EQ(StretchDIBits(dc, 600, 1800, 200, 400, 0, 0, 1, 2, rows, reinterpret_cast<BITMAPINFO*>(&dib),
                          DIB_RGB_COLORS, SRCCOPY),
            2);
  // Text: top-left cell at (1000, 1800), blue on a transparent background.
  LOGFONTW lf{};
  lf.lfHeight = -150;
  std::u16string face = u"Arial";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  HFONT font = CreateFontIndirectW(&lf);
  SelectObject(dc, font);
  SetTextColor(dc, RGB(0, 0, 255));
  SetBkMode(dc, TRANSPARENT);
  EXPECT_TRUE(TextOutW(dc, 1000, 1800, u"IIII", 4));
  // The same face turned a quarter: it runs upwards from (2400, 2800).
  lf.lfEscapement = lf.lfOrientation = 900;
  HFONT turned = CreateFontIndirectW(&lf);
  SelectObject(dc, turned);
  EXPECT_TRUE(TextOutW(dc, 2400, 2800, u"IIII", 4));
  SelectObject(dc, green);
  const POINT triangle[3] = {{600, 2400}, {1200, 2400}, {600, 3000}};
  EXPECT_TRUE(Polygon(dc, triangle, 3));
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  DeleteDC(mem);
  DeleteObject(bm);
  DeleteObject(font);
  DeleteObject(turned);
  DeleteObject(red);
  DeleteObject(green);

  const Sheet s = LastSheet(u"kora");
  ASSERT_TRUE(s.ok) << s.error;
  using C = std::vector<int>;
  EXPECT_TRUE(near(s.At(605, 605), C{255, 0, 0})) << "the shifted rectangle's corner";
  EXPECT_TRUE(near(s.At(595, 595), C{255, 255, 255})) << "outside it";
  EXPECT_TRUE(near(s.At(1195, 995), C{255, 0, 0}));
  EXPECT_TRUE(near(s.At(1205, 1005), C{255, 255, 255})) << "right and bottom excluded";
  EXPECT_TRUE(near(s.At(700, 1400), C{0, 255, 0})) << "inside the clip";
  EXPECT_TRUE(near(s.At(1000, 1400), C{255, 255, 255})) << "cut off by the clip";
  EXPECT_TRUE(near(s.At(1500, 700), C{0, 0, 255})) << "the bitmap's top-left";
  EXPECT_TRUE(near(s.At(1700, 700), C{0, 255, 0})) << "top-right";
  EXPECT_TRUE(near(s.At(1500, 900), C{255, 0, 0})) << "bottom-left";
  EXPECT_TRUE(near(s.At(1700, 900), C{255, 255, 0})) << "bottom-right";
  EXPECT_TRUE(near(s.At(700, 1900), C{0, 0, 255})) << "the DIB's top row";
  EXPECT_TRUE(near(s.At(700, 2100), C{255, 0, 0})) << "its bottom row";
  EXPECT_TRUE(near(s.At(700, 2500), C{0, 255, 0})) << "inside the triangle";
  EXPECT_TRUE(near(s.At(1100, 2900), C{255, 255, 255})) << "beyond its slanted side";
  // The text's blue lies in its cell, below the top and above the cell's bottom.
  int64_t blue = 0, outside = 0;
  for (int32_t y = 1700; y < 2000; ++y)
    for (int32_t x = 950; x < 1400; ++x) {
      const C c = s.At(x, y);
      if (c[2] > 200 && c[0] < 60 && c[1] < 60) (y >= 1800 && y < 1800 + 150 && x >= 1000 ? blue : outside) += 1;
    }
  EXPECT_GT(blue, 2000);
  EXPECT_EQ(outside, 0);
  // Turned, the cell's top edge lies at x = 2400 and the line runs up from
  // y = 2800: the blue lies right of 2400 and above 2800, within the cell.
  int64_t turnedBlue = 0, turnedOutside = 0;
  for (int32_t y = 2300; y < 2900; ++y)
    for (int32_t x = 2300; x < 2650; ++x) {
      const C c = s.At(x, y);
      if (c[2] > 200 && c[0] < 60 && c[1] < 60)
        (x >= 2400 && x < 2400 + 150 && y < 2800 ? turnedBlue : turnedOutside) += 1;
    }
  EXPECT_GT(turnedBlue, 2000);
  EXPECT_EQ(turnedOutside, 0);
  EXPECT_NEAR(static_cast<double>(turnedBlue), static_cast<double>(blue), blue * 0.1) << "the same glyphs turned";
}

// Bad input fails with the error GDI gives and leaves no job behind.
TEST_F(PrinterDcTest, BadCallsFailAndLeaveNoPartialJob) {
  Install(u"rec", u"TAVOREC.DDD");
  const DOCINFOW info = docInfo(u"bad");
  // An unknown printer, and one whose driver does not load.
  SetLastError(0);
  EXPECT_EQ(CreateDCW(nullptr, u"nobody", nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  {
    TAVO_SIM_DRIVER d{};
    d.name = u"Gone";
    d.version = 3;
    d.configFile = u"ABSENTUI.DLL";
    d.driverPath = u"NOSUCH.DLL";
    ASSERT_TRUE(tavo_sim_AddPrinterDriver(&d));
    ASSERT_TRUE(tavo_sim_AddPrinter(u"gone", u"FILE:", u"Gone"));
    SetLastError(0);
    EXPECT_EQ(CreateDCW(nullptr, u"gone", nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  }
  HDC display = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(GetDeviceCaps(display, TECHNOLOGY), DT_RASDISPLAY);
  EXPECT_EQ(StartDocW(display, &info), SP_ERROR) << "no printer's context";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(DeleteDC(display));
  // Deleting the context mid-page aborts its job; drawing after fails.
  HDC dc = Open(u"rec");
  ASSERT_NE(dc, nullptr);
  ASSERT_GT(StartDocW(dc, &info), 0);
  ASSERT_GT(StartPage(dc), 0);
  EXPECT_TRUE(Rectangle(dc, 10, 10, 100, 100));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(lastJobKept(u"rec"));
  SetLastError(0);
  EXPECT_FALSE(Rectangle(dc, 10, 10, 100, 100));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(StartPage(dc), SP_ERROR);
  EXPECT_FALSE(DeleteDC(dc));
  // EndPage without StartPage aborts the job.
  dc = Open(u"rec");
  ASSERT_NE(dc, nullptr);
  ASSERT_GT(StartDocW(dc, &info), 0);
  SetLastError(0);
  EXPECT_EQ(EndPage(dc), SP_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(lastJobKept(u"rec"));
  EXPECT_EQ(EndDoc(dc), SP_ERROR) << "the document is gone";
  // Drawing outside a page is refused; the context goes on.
  SetLastError(0);
  EXPECT_FALSE(Rectangle(dc, 10, 10, 100, 100));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A DIB whose image size is short of its rows, one with no known depth,
  // and a source rectangle outside the image: refused, the page goes on.
  ASSERT_GT(StartDocW(dc, &info), 0);
  ASSERT_GT(StartPage(dc), 0);
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = 100;
  h.biHeight = 100;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biSizeImage = 300;  // one row of 100 rows
  std::vector<BYTE> rows(300);
  struct Case {
    WORD bits;
    DWORD sizeImage;
    int sx, sy;
  } cases[] = {{24, 300, 0, 0}, {7, 0, 0, 0}, {24, 0, 50, 0}};
  for (const Case& c : cases) {
    h.biBitCount = c.bits;
    h.biSizeImage = c.sizeImage;
    SetLastError(0);
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 100, 100, c.sx, c.sy, 100, 100, rows.data(),
                            reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS, SRCCOPY),
              0)
        << c.bits << " " << c.sizeImage;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(lastJobKept(u"rec")) << "the page after the refused calls is printed";
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(tavo_sim_EngLivePaths(), 0);
}

// The lines after the first one starting with `from`.
std::vector<std::string> After(const std::vector<std::string>& lines, const std::string& from) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(from, 0) == 0) return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end());
  return {};
}

// A pen's style, cap, join and dashes reach the library as the driver's
// line attributes: geometric lengths in pixels, cosmetic ones in style
// units (24 pixels at 600 dpi), the alternate pen as every other dot.
TEST_F(PrinterDcTest, ExtendedPensReachTheDriverAsLineAttributes) {
  Install(u"rec", u"TAVOREC.DDD");
  const DWORD user[3] = {60, 20, 10};
  struct Case {
    DWORD style;
    DWORD width;
    DWORD count;
    std::vector<std::string> want;
  } cases[] = {
      {PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_SQUARE | PS_JOIN_MITER, 30, 3,
       {"ZB_SetLineJoin 1", "ZB_SetLineCap 3", "ZB_SetLineWidth 30", "ZB_SetLineType 6 3 offset=0 dashes=60,20,10"}},
      {PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT | PS_JOIN_BEVEL, 10, 0,
       {"ZB_SetLineJoin 3", "ZB_SetLineCap 1", "ZB_SetLineWidth 10", "ZB_SetLineType 6 2 offset=0 dashes=30,10"}},
      {PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND, 8, 0,
       {"ZB_SetLineJoin 2", "ZB_SetLineCap 2", "ZB_SetLineWidth 8", "ZB_SetLineType 1 0"}},
      {PS_COSMETIC | PS_ALTERNATE, 1, 0, {"ZB_SetLineWidth 1", "ZB_SetLineType 6 2 offset=0 dashes=1,1"}},
      {PS_COSMETIC | PS_DOT, 1, 0, {"ZB_SetLineWidth 1", "ZB_SetLineType 6 2 offset=0 dashes=24,24"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want.back());
    if (clear_) clear_();
    HDC dc = Open(u"rec");
    ASSERT_NE(dc, nullptr);
    const DOCINFOW info = docInfo(u"pens");
    ASSERT_GT(StartDocW(dc, &info), 0);
    ASSERT_GT(StartPage(dc), 0);
    const LOGBRUSH lb{BS_SOLID, RGB(0, 0, 255), 0};
    HPEN pen = ExtCreatePen(c.style, c.width, &lb, c.count, c.count ? user : nullptr);
    ASSERT_NE(pen, nullptr);
    EXPECT_EQ(GetObjectType(pen), static_cast<DWORD>(OBJ_EXTPEN));
    SelectObject(dc, pen);
    const POINT zigzag[3] = {{100, 100}, {900, 100}, {900, 700}};
    EXPECT_TRUE(Polyline(dc, zigzag, 3));
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    DeleteObject(pen);
    std::vector<std::string> want = c.want;
    want.insert(want.end(), {"ZB_SetSolidColor 1 4 0 0 255", "ZB_MovePoint 100 100", "ZB_AddLinePath 2",
                             "ZB_SetDrawMode 1", "ZB_DrawPath"});
    EXPECT_TRUE(inOrder(After(Lines(), "ZB_StartPage"), want));
  }
  // What ExtCreatePen refuses.
  const LOGBRUSH lb{BS_SOLID, 0, 0};
  const DWORD none[1] = {0};
  SetLastError(0);
  EXPECT_EQ(ExtCreatePen(PS_COSMETIC | PS_SOLID, 5, &lb, 0, nullptr), nullptr) << "a wide cosmetic pen";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE, 5, &lb, 0, nullptr), nullptr) << "a user style without dashes";
  EXPECT_EQ(ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE, 5, &lb, 1, none), nullptr) << "dashes of no length";
  EXPECT_EQ(ExtCreatePen(PS_GEOMETRIC | PS_SOLID, 5, &lb, 3, user), nullptr) << "dashes for a solid pen";
  EXPECT_EQ(ExtCreatePen(PS_GEOMETRIC | PS_ALTERNATE, 5, &lb, 0, nullptr), nullptr);
  EXPECT_EQ(ExtCreatePen(PS_GEOMETRIC | 0x400, 5, &lb, 0, nullptr), nullptr) << "an unknown cap";
}

// Paths gathered between BeginPath and EndPath reach the driver as one
// PATHOBJ: figures begun at MoveToEx, closed by CloseFigure, curves as
// Bezier runs; StrokeAndFillPath is one call with the fill mode; region
// clips come as the clip rectangle or the outline of a complex clip, and
// a pattern brush is realised by the driver.
TEST_F(PrinterDcTest, PathsRegionClipsAndPatternBrushesReachTheDriver) {
  Install(u"rec", u"TAVOREC.DDD");
  HDC dc = Open(u"rec");
  ASSERT_NE(dc, nullptr);
  SetLastError(0);
  EXPECT_FALSE(EndPath(dc)) << "no path open";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CAN_NOT_COMPLETE));
  const DOCINFOW info = docInfo(u"paths");
  ASSERT_GT(StartDocW(dc, &info), 0);
  ASSERT_GT(StartPage(dc), 0);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  SelectObject(dc, red);
  ASSERT_TRUE(BeginPath(dc));
  MoveToEx(dc, 100, 100, nullptr);
  LineTo(dc, 500, 100);
  LineTo(dc, 500, 500);
  EXPECT_TRUE(CloseFigure(dc));
  const POINT curve[4] = {{600, 600}, {700, 500}, {800, 700}, {900, 600}};
  EXPECT_TRUE(PolyBezier(dc, curve, 4));
  SetLastError(0);
  EXPECT_FALSE(FillPath(dc)) << "the path is still open";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CAN_NOT_COMPLETE));
  ASSERT_TRUE(EndPath(dc));
  EXPECT_EQ(SetPolyFillMode(dc, WINDING), ALTERNATE);
  EXPECT_TRUE(StrokeAndFillPath(dc));
  EXPECT_FALSE(StrokePath(dc)) << "the path went with the drawing";
  // Two rectangles of a region: a complex clip; one: a rectangle.
  HRGN a = CreateRectRgn(1000, 1000, 1200, 1200);
  HRGN b = CreateRectRgn(1400, 1000, 1600, 1200);
  EXPECT_EQ(CombineRgn(a, a, b, RGN_OR), COMPLEXREGION);
  EXPECT_EQ(SelectClipRgn(dc, a), COMPLEXREGION);
  SelectObject(dc, GetStockObject(NULL_PEN));
  EXPECT_TRUE(Rectangle(dc, 900, 900, 1700, 1300));
  EXPECT_EQ(IntersectClipRect(dc, 1000, 1000, 1300, 1300), SIMPLEREGION) << "only the first rectangle is left";
  EXPECT_TRUE(Rectangle(dc, 900, 900, 1700, 1300));
  EXPECT_EQ(SelectClipRgn(dc, nullptr), SIMPLEREGION);
  // An 8 x 8 tile of a packed DIB.
  std::vector<BYTE> packed(sizeof(BITMAPINFOHEADER) + 8 * 8 * 3);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(packed.data());
  h->biSize = sizeof *h;
  h->biWidth = 8;
  h->biHeight = 8;
  h->biPlanes = 1;
  h->biBitCount = 24;
  HBRUSH tile = CreateDIBPatternBrushPt(packed.data(), DIB_RGB_COLORS);
  ASSERT_NE(tile, nullptr);
  SelectObject(dc, tile);
  EXPECT_TRUE(Rectangle(dc, 2000, 2000, 2400, 2400));
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(DeleteObject(a));
  EXPECT_TRUE(DeleteObject(b));
  EXPECT_TRUE(DeleteObject(tile));
  DeleteObject(red);
  EXPECT_TRUE(inOrder(After(Lines(), "ZB_StartPage"),
                      {"ZB_SetFillMode 2", "ZB_InitPath", "ZB_MovePoint 100 100", "ZB_AddLinePath 2", "ZB_ClosePath",
                       "ZB_MovePoint 600 600", "ZB_AddBezierPath 1", "ZB_SetDrawMode 3", "ZB_DrawPath",
                       // the complex clip: its outline, then the fill under it
                       "ZB_InitPath", "ZB_MovePoint 1000 1000", "ZB_ClosePath", "ZB_MovePoint 1400 1000",
                       "ZB_ClosePath", "ZB_ClipPath", "ZB_DrawRectangle 900 900 1700 1300",
                       // a rectangle clip cutting the fill: the cut rectangle, unclipped
                       "ZB_InitClip", "ZB_DrawRectangle 1000 1000 1200 1200", "ZB_SetRasterPattern 2 4 8x8",
                       "ZB_DrawRectangle 2000 2000 2400 2400"}));
  EXPECT_EQ(tavo_sim_EngLivePaths(), 0);
}

// Curved shapes, a region with a hole, a pattern brush, a dashed pen and
// text placed by its advances, decoded from the real library's job.
TEST_F(PrinterDcTest, CurvesRegionsPatternsAndAdvancesDecodeWhereTheCallsPutThem) {
  Install(u"kora", u"TAVO.DDD");
  HDC dc = Open(u"kora", {{270, 2}, {15, 1}});
  ASSERT_NE(dc, nullptr) << GetLastError();
  const DOCINFOW info = docInfo(u"curves");
  ASSERT_GT(StartDocW(dc, &info), 0);
  ASSERT_GT(StartPage(dc), 0);
  SelectObject(dc, GetStockObject(NULL_PEN));
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  SelectObject(dc, green);
  // A quarter pie of the circle in (600, 600)-(1400, 1400): from 3 o'clock
  // counter-clockwise to 12 o'clock, the upper right quarter.
  EXPECT_TRUE(Pie(dc, 600, 600, 1400, 1400, 1400, 1000, 1000, 600));
  // A rounded rectangle: its corners stay white.
  SelectObject(dc, blue);
  EXPECT_TRUE(RoundRect(dc, 1600, 600, 2400, 1400, 400, 400));
  // A frame: a square region with a square hole.
  HRGN outer = CreateRectRgn(600, 1600, 1400, 2400);
  HRGN hole = CreateRectRgn(800, 1800, 1200, 2200);
  EXPECT_EQ(CombineRgn(outer, outer, hole, RGN_DIFF), COMPLEXREGION);
  SelectClipRgn(dc, outer);
  SelectObject(dc, green);
  EXPECT_TRUE(PatBlt(dc, 0, 0, 3000, 3000, PATCOPY));
  SelectClipRgn(dc, nullptr);
  // A 2 x 1 tile, red then blue, over 1600..2400 x 1600..1700.
  struct {
    BITMAPINFOHEADER h;
    BYTE rows[8];
  } tile{};
  tile.h.biSize = sizeof tile.h;
  tile.h.biWidth = 2;
  tile.h.biHeight = 1;
  tile.h.biPlanes = 1;
  tile.h.biBitCount = 24;
  const BYTE row[6] = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};
  std::memcpy(tile.rows, row, sizeof row);
  HBRUSH pattern = CreateDIBPatternBrushPt(&tile, DIB_RGB_COLORS);
  ASSERT_NE(pattern, nullptr);
  SelectObject(dc, pattern);
  EXPECT_TRUE(PatBlt(dc, 1600, 1600, 800, 100, PATCOPY));
  // A flat-capped dashed line 40 wide: 200 on, 100 off, from x = 1600.
  const LOGBRUSH lb{BS_SOLID, RGB(0, 0, 0), 0};
  const DWORD dashes[2] = {200, 100};
  HPEN dashed = ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT, 40, &lb, 2, dashes);
  SelectObject(dc, dashed);
  MoveToEx(dc, 1600, 2000, nullptr);
  EXPECT_TRUE(LineTo(dc, 2500, 2000));
  // Two glyphs 600 apart by the caller's advances.
  LOGFONTW lf{};
  lf.lfHeight = -150;
  std::u16string face = u"Arial";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  HFONT font = CreateFontIndirectW(&lf);
  SelectObject(dc, font);
  SetTextColor(dc, RGB(255, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  const INT dx[2] = {600, 600};
  EXPECT_TRUE(ExtTextOutW(dc, 600, 2600, 0, nullptr, u"II", 2, dx));
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(green), static_cast<HGDIOBJ>(blue), static_cast<HGDIOBJ>(outer),
                    static_cast<HGDIOBJ>(hole), static_cast<HGDIOBJ>(pattern), static_cast<HGDIOBJ>(dashed),
                    static_cast<HGDIOBJ>(font)})
    EXPECT_TRUE(DeleteObject(o));

  const Sheet s = LastSheet(u"kora");
  ASSERT_TRUE(s.ok) << s.error;
  using C = std::vector<int>;
  const C white{255, 255, 255};
  EXPECT_TRUE(near(s.At(1200, 800), C{0, 255, 0})) << "in the pie's quarter";
  EXPECT_TRUE(near(s.At(800, 800), white)) << "the upper left quarter is not the pie's";
  EXPECT_TRUE(near(s.At(1200, 1200), white)) << "nor the lower right";
  EXPECT_TRUE(near(s.At(1405, 1000), white)) << "beyond the circle";
  EXPECT_TRUE(near(s.At(2000, 1000), C{0, 0, 255})) << "inside the round rectangle";
  EXPECT_TRUE(near(s.At(1610, 610), white)) << "its corner is cut";
  EXPECT_TRUE(near(s.At(2000, 610), C{0, 0, 255})) << "its top edge is straight";
  EXPECT_TRUE(near(s.At(700, 2000), C{0, 255, 0})) << "in the frame";
  EXPECT_TRUE(near(s.At(1000, 2000), white)) << "in its hole";
  EXPECT_TRUE(near(s.At(1500, 2000), white)) << "outside it";
  // The tile's two colours take turns along the band, as many of each
  // (the library lays patterns at its pattern resolution).
  int64_t reds = 0, blues = 0, changes = 0;
  for (int32_t x = 1610; x < 2390; ++x) {
    const C c = s.At(x, 1650);
    reds += near(c, C{255, 0, 0}) ? 1 : 0;
    blues += near(c, C{0, 0, 255}) ? 1 : 0;
    changes += c != s.At(x - 1, 1650) ? 1 : 0;
  }
  EXPECT_EQ(reds + blues, 780) << "nothing else in the band";
  EXPECT_NEAR(static_cast<double>(reds), 390, 10);
  EXPECT_GT(changes, 100);
  EXPECT_TRUE(near(s.At(1700, 2000), C{0, 0, 0})) << "the first dash";
  EXPECT_TRUE(near(s.At(1850, 2000), white)) << "the first gap";
  EXPECT_TRUE(near(s.At(1950, 2000), C{0, 0, 0})) << "the second dash";
  EXPECT_TRUE(near(s.At(1700, 2030), white)) << "below the pen's width";
  // The two glyphs' red lies near x = 600 and 1200, none between.
  int64_t first = 0, second = 0, between = 0;
  for (int32_t y = 2600; y < 2750; ++y)
    for (int32_t x = 550; x < 1400; ++x) {
      const C c = s.At(x, y);
      if (!(c[0] > 200 && c[1] < 60 && c[2] < 60)) continue;
      (x < 700 ? first : x >= 1200 && x < 1300 ? second : between) += 1;
    }
  EXPECT_GT(first, 500);
  EXPECT_NEAR(static_cast<double>(second), static_cast<double>(first), first * 0.1);
  EXPECT_EQ(between, 0);
}

// The new drawing calls on a deleted context, on the null context of a
// printer whose driver did not load, and outside a page: each fails with
// the error GDI gives; a lying pattern DIB and bad point counts are
// refused; the job around them goes on.
TEST_F(PrinterDcTest, ShapesPathsAndRegionsRefuseBadContextsAndArguments) {
  Install(u"rec", u"TAVOREC.DDD");
  HDC dead = Open(u"rec");
  ASSERT_NE(dead, nullptr);
  EXPECT_TRUE(DeleteDC(dead));
  HDC none = nullptr;  // what CreateDCW gives when the driver does not load
  const POINT pts[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const INT counts[1] = {4};
  for (HDC dc : {dead, none}) {
    SCOPED_TRACE(dc == nullptr ? "null" : "deleted");
    auto refused = [](BOOL ok) {
      return !ok && GetLastError() == static_cast<DWORD>(ERROR_INVALID_HANDLE);
    };
    SetLastError(0);
    EXPECT_TRUE(refused(RoundRect(dc, 0, 0, 10, 10, 2, 2)));
    EXPECT_TRUE(refused(Pie(dc, 0, 0, 10, 10, 10, 5, 5, 0)));
    EXPECT_TRUE(refused(PolyBezier(dc, pts, 4)));
    EXPECT_TRUE(refused(PolyPolygon(dc, pts, counts, 1)));
    EXPECT_TRUE(refused(BeginPath(dc)));
    EXPECT_TRUE(refused(StrokeAndFillPath(dc)));
    EXPECT_TRUE(refused(SetPolyFillMode(dc, WINDING)));
    EXPECT_EQ(ExtSelectClipRgn(dc, nullptr, RGN_COPY), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  HDC dc = Open(u"rec");
  ASSERT_NE(dc, nullptr);
  const DOCINFOW info = docInfo(u"bad shapes");
  ASSERT_GT(StartDocW(dc, &info), 0);
  SetLastError(0);
  EXPECT_FALSE(RoundRect(dc, 0, 0, 100, 100, 10, 10)) << "no page";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_GT(StartPage(dc), 0);
  const INT bad[2] = {4, 1};
  for (auto call : {+[](HDC d, const POINT* p, const INT* c) { return PolyBezier(d, p, 3); },
                    +[](HDC d, const POINT* p, const INT* c) { return PolyPolygon(d, p, c, 2); },
                    +[](HDC d, const POINT* p, const INT*) { return PolyPolygon(d, p, nullptr, 1); }}) {
    SetLastError(0);
    EXPECT_FALSE(call(dc, pts, bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  EXPECT_EQ(ExtSelectClipRgn(dc, nullptr, RGN_AND), 0) << "only RGN_COPY takes no region";
  HRGN r = CreateRectRgn(0, 0, 10, 10);
  EXPECT_EQ(CombineRgn(r, r, r, 7), 0) << "no such mode";
  EXPECT_TRUE(DeleteObject(r));
  EXPECT_EQ(CombineRgn(r, r, r, RGN_OR), 0) << "a deleted region";
  // A pattern DIB of no known depth, and one of absurd size.
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = 8;
  h.biHeight = 8;
  h.biPlanes = 1;
  h.biBitCount = 7;
  SetLastError(0);
  EXPECT_EQ(CreateDIBPatternBrushPt(&h, DIB_RGB_COLORS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  h.biBitCount = 24;
  h.biWidth = h.biHeight = 60000;
  EXPECT_EQ(CreateDIBPatternBrushPt(&h, DIB_RGB_COLORS), nullptr);
  EXPECT_EQ(CreateDIBPatternBrushPt(nullptr, DIB_RGB_COLORS), nullptr);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(lastJobKept(u"rec")) << "the page after the refused calls is printed";
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(tavo_sim_EngLivePaths(), 0);
}

// An application's settings road to the context: DocumentPropertiesW asks
// the printer's configuration library (its no-dialog path) for the size and
// the defaults, merges what the application changed, and the context made
// with that DEVMODE prints with it.
TEST_F(PrinterDcTest, DocumentPropertiesGiveTheContextTheApplicationsSettings) {
  TAVO_SIM_DRIVER d{};
  d.name = u"Tavo";
  d.version = 3;
  d.dataFile = u"TAVO.DDD";  // the configuration library: TAVOIU.DLL
  ASSERT_TRUE(tavo_sim_AddPrinterDriver(&d));
  ASSERT_TRUE(tavo_sim_AddPrinter(u"rec", u"FILE:", u"Tavo"));
  WCHAR name[] = u"rec";
  // The library's part of installing the printer, as the spooler asks for it.
  HMODULE ui = LoadLibraryA("tavoiu.dll");
  ASSERT_NE(ui, nullptr);
  auto printerEvent = tavo_proc<BOOL (*)(LPWSTR, INT, DWORD, LPARAM)>(ui, "DrvPrinterEvent");
  ASSERT_NE(printerEvent, nullptr);
  EXPECT_TRUE(printerEvent(name, 3, 0, 0));  // PRINTER_EVENT_INITIALIZE
  FreeLibrary(ui);
  // ... and the printer's default DEVMODE it keeps: the database's defaults.
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(u"rec", &printer, &admin));
  {
    std::string error;
    ASSERT_TRUE(GdiPlay_MakeDevmode(u"rec", {}, &dm_, &error)) << error;
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> record(needed);
    ASSERT_TRUE(GetPrinterW(printer, 2, record.data(), needed, &needed));
    reinterpret_cast<PRINTER_INFO_2W*>(record.data())->pDevMode = &dm_.pub;
    ASSERT_TRUE(SetPrinterW(printer, 2, record.data(), 0)) << GetLastError();
  }
  const LONG size = DocumentPropertiesW(nullptr, printer, name, nullptr, nullptr, 0);
  ASSERT_EQ(size, 1568) << "the driver's DEVMODE with its private part";
  std::vector<BYTE> defaults(static_cast<size_t>(size)), merged(static_cast<size_t>(size));
  auto* dm = reinterpret_cast<DEVMODEW*>(defaults.data());
  ASSERT_EQ(DocumentPropertiesW(nullptr, printer, name, dm, nullptr, DM_OUT_BUFFER), IDOK);
  EXPECT_EQ(size_t{dm->dmSize} + dm->dmDriverExtra, defaults.size());
  EXPECT_EQ(dm->dmOrientation, DMORIENT_PORTRAIT);
  std::vector<BYTE> changed = defaults;
  auto* in = reinterpret_cast<DEVMODEW*>(changed.data());
  in->dmOrientation = DMORIENT_LANDSCAPE;
  in->dmFields |= DM_ORIENTATION;
  auto* out = reinterpret_cast<DEVMODEW*>(merged.data());
  ASSERT_EQ(DocumentPropertiesW(nullptr, printer, name, out, in, DM_IN_BUFFER | DM_OUT_BUFFER), IDOK);
  EXPECT_EQ(out->dmOrientation, DMORIENT_LANDSCAPE);
  ClosePrinter(printer);
  // Portrait by the defaults, landscape by the merged settings.
  for (const auto& [devmode, width] : {std::pair{dm, 4960}, std::pair{out, 7016}}) {
    HDC dc = CreateDCW(nullptr, u"rec", nullptr, devmode);
    ASSERT_NE(dc, nullptr) << GetLastError();
    EXPECT_NEAR(GetDeviceCaps(dc, PHYSICALWIDTH), width, 1);
    EXPECT_TRUE(DeleteDC(dc));
  }
  // The advanced properties show the sheet; without a DEVMODE to fill they
  // answer as the library does.
  ASSERT_TRUE(OpenPrinterW(u"rec", &printer, nullptr));
  EXPECT_EQ(AdvancedDocumentPropertiesW(nullptr, printer, name, nullptr, nullptr), 1);
  ClosePrinter(printer);
}

// The configuration library calls back into GDI from its events: an
// escape at STARTDOCPOST, a stamp drawn at ENDPAGE. Both reach the driver
// in the event's place and the job goes on.
TEST_F(PrinterDcTest, DocumentEventsMayEscapeAndDrawOnTheContext) {
  TAVO_SIM_DRIVER d{};
  d.name = u"Tavo";
  d.version = 3;
  d.dataFile = u"TAVOREC.DDD";
  d.configFile = u"PDEVDRAW.DLL";
  ASSERT_TRUE(tavo_sim_AddPrinterDriver(&d));
  ASSERT_TRUE(tavo_sim_AddPrinter(u"rec", u"FILE:", u"Tavo"));
  HMODULE events = LoadLibraryA("pdevdraw.dll");
  ASSERT_NE(events, nullptr);
  auto take = tavo_proc<int (*)(char*, int)>(events, "EVDRAW_Take");
  ASSERT_NE(take, nullptr);
  take(nullptr, 0);
  HDC dc = Open(u"rec");
  ASSERT_NE(dc, nullptr);
  const DOCINFOW info = docInfo(u"stamped");
  ASSERT_GT(StartDocW(dc, &info), 0);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  char said[256] = {};
  take(said, sizeof said);
  FreeLibrary(events);
  EXPECT_EQ(std::string(said), "escape 1\nstamp 1\n");
  EXPECT_TRUE(inOrder(After(Lines(), "ZB_StartPage"), {"ZB_DrawRectangle 100 100 150 150", "ZB_ShowPage"}));
}

// Regions on a memory context clip its drawing pixel by pixel.
TEST_F(PrinterDcTest, RegionClipsCutMemoryContextsToo) {
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP bm = CreateCompatibleBitmap(mem, 30, 10);
  SelectObject(mem, bm);
  HRGN a = CreateRectRgn(0, 0, 10, 10);
  HRGN b = CreateRectRgn(20, 0, 30, 10);
  HRGN both = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(both, a, b, RGN_XOR), COMPLEXREGION);
  EXPECT_TRUE(PtInRegion(both, 25, 5));
  EXPECT_FALSE(PtInRegion(both, 15, 5));
  RECT box{};
  EXPECT_EQ(GetRgnBox(both, &box), COMPLEXREGION);
  EXPECT_EQ(box.right, 30);
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  const RECT all{0, 0, 30, 10};
  FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SelectClipRgn(mem, both);
  EXPECT_EQ(ExcludeClipRect(mem, 0, 0, 5, 10), COMPLEXREGION);
  FillRect(mem, &all, black);
  EXPECT_EQ(GetPixel(mem, 2, 5), CLR_INVALID) << "outside the clip";
  SelectClipRgn(mem, nullptr);
  EXPECT_EQ(GetPixel(mem, 2, 5), RGB(255, 255, 255)) << "excluded";
  EXPECT_EQ(GetPixel(mem, 7, 5), RGB(0, 0, 0)) << "in the first rectangle";
  EXPECT_EQ(GetPixel(mem, 15, 5), RGB(255, 255, 255)) << "between them";
  EXPECT_EQ(GetPixel(mem, 25, 5), RGB(0, 0, 0)) << "in the second";
  SetLastError(0);
  EXPECT_FALSE(BeginPath(mem)) << "paths are the printer's";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  DeleteDC(mem);
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(bm), static_cast<HGDIOBJ>(a), static_cast<HGDIOBJ>(b),
                    static_cast<HGDIOBJ>(both)})
    EXPECT_TRUE(DeleteObject(o));
}

}  // namespace
