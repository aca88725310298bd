// The main job end to end: the sample through GDI-level calls, tavoim, the
// real rendering library and the simulated spooler; the job file's KORA
// stream decoded by the test readers of the formatter and the codec.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>
#include <jpeglib.h>

#include "KoraReader.h"
#include "SQ21Reader.h"
#include "platform/tavo_sim.h"
#include "tools/gdiplay/GdiPlay.h"
#include "platform/wingdi_print.h"
#include "platform/winload.h"
#include "platform/winmem.h"
#include "platform/winspool.h"
#include "tools/gdiprint/FilePages.h"
#include "tools/gdiprint/GdiPrint.h"
#include "tools/gdiprint/SheetCounter.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The job's KORA stream (between the language switch and the trailer).
kora_test::Job koraOf(const std::vector<uint8_t>& job, std::string* header) {
  const std::string text(job.begin(), job.end());
  const std::string enter = "@PJL ENTER LANGUAGE=KORA\n";
  const size_t start = text.find(enter);
  const size_t end = text.rfind("\x1b%-12345X");
  kora_test::Job none;
  if (start == std::string::npos || end == std::string::npos || end < start) {
    none.error = "no KORA stream between the PJL header and trailer";
    return none;
  }
  *header = text.substr(0, start);
  return kora_test::Read(std::vector<uint8_t>(job.begin() + static_cast<std::ptrdiff_t>(start + enter.size()),
                                              job.begin() + static_cast<std::ptrdiff_t>(end)));
}

struct Sheet {
  int32_t width = 0, height = 0;
  bool gray = false;
  sq21_test::Plane plane;
  // Colour bytes of surface pixel (x, y) in the plane's channel order
  // (red, green, blue), or three equal light values for a gray page.
  std::vector<int> Rgb(int32_t x, int32_t y) const {
    const int32_t offset = 42 * 600 / 254;  // the printable area's corner
    const int32_t B = sq21_test::WorkBytes(gray ? 0 : 55);
    const uint8_t* w = &plane.pixels[(static_cast<size_t>(y + offset) * width + x + offset) * B];
    if (gray) return {255 - w[0], 255 - w[0], 255 - w[0]};
    return {w[1], w[2], w[3]};
  }
};

Sheet decode(const kora_test::Page& page) {
  Sheet s;
  s.width = static_cast<int32_t>(page.Value(0x9A, 0));
  s.height = static_cast<int32_t>(page.Value(0x9A, 1));
  if (page.rasters.empty()) return s;
  const kora_test::Raster& r = page.rasters[0];
  s.gray = (r.blockHeader[1] & 0x3F) == 8;
  s.plane = sq21_test::ReadPlane(r.data, s.width, s.height, s.gray ? 0 : 55, s.gray ? 8 : 1);
  return s;
}

// One pixel of an 8-bit RGB or gray PNG, as red, green, blue.
std::vector<int> pngPixel(const std::string& path, int32_t x, int32_t y) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) return {};
  const uint8_t* p = &px[(static_cast<size_t>(y) * image.width + x) * 3];
  return {p[0], p[1], p[2]};
}

::testing::AssertionResult near(const std::vector<int>& got, const std::vector<int>& want) {
  if (got.size() != 3) return ::testing::AssertionFailure() << "no pixel";
  for (int i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > 8)
      return ::testing::AssertionFailure() << got[0] << "," << got[1] << "," << got[2];
  return ::testing::AssertionSuccess();
}

// Where a colour lies on a decoded colour sheet, in sheet pixels.
struct Box {
  int64_t count = 0;
  int32_t left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;  // inclusive
  int32_t Width() const { return right - left + 1; }
  int32_t Height() const { return bottom - top + 1; }
};

Box find(const Sheet& s, ULONG colour) {
  Box b;
  const int want[3] = {static_cast<int>(colour >> 16 & 0xFF), static_cast<int>(colour >> 8 & 0xFF),
                       static_cast<int>(colour & 0xFF)};
  const uint8_t* w = s.plane.pixels.data();
  for (int32_t y = 0; y < s.height; ++y) {
    for (int32_t x = 0; x < s.width; ++x, w += 4) {
      if (std::abs(w[1] - want[0]) > 8 || std::abs(w[2] - want[1]) > 8 || std::abs(w[3] - want[2]) > 8) continue;
      ++b.count;
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x);
      b.top = std::min(b.top, y);
      b.bottom = std::max(b.bottom, y);
    }
  }
  return b;
}

// The pages of the sample whose marks a sheet shows, in page numbers.
std::vector<int> pagesOn(const Sheet& s) {
  std::vector<int> pages;
  for (int n = 0; n < 4; ++n)
    if (find(s, kPageMarks[n].colour).count > 0) pages.push_back(n + 1);
  return pages;
}

// The coded planes of a job, page by page: replayed pages are drawn by the
// same calls, so they code to the same bytes as the pages drawn at once.
std::vector<std::vector<uint8_t>> planesOf(const kora_test::Job& job) {
  std::vector<std::vector<uint8_t>> planes;
  for (const kora_test::Page& p : job.pages) planes.push_back(p.rasters.empty() ? std::vector<uint8_t>{} : p.rasters[0].data);
  return planes;
}

class GdiPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TAVO_TEST_TMP");
    dir_ = std::string(tmp ? tmp : "/tmp") + "/gdiprint-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + std::to_string(getpid());
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "/out");
    ASSERT_TRUE(tavo_sim_SetSystemRoot((dir_ + "/system").c_str()));
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(dir_);
  }
  // The job with these options; its decoded KORA stream.
  kora_test::Job Print(std::vector<const char*> args, GdiPrintResult* r, std::string* header, size_t pages = 0) {
    args.insert(args.begin(), "gdiprint");
    const std::string output = "--output=" + dir_ + "/out/job.prn";
    args.push_back(output.c_str());
    GdiPrintOptions o;
    std::string error;
    EXPECT_TRUE(GdiPrint_ParseOptions(static_cast<int>(args.size()), args.data(), &o, &error)) << error;
    o.pageLimit = pages;
    EXPECT_TRUE(GdiPrint_Run(o, nullptr, r)) << r->error;
    return koraOf(readFile(dir_ + "/out/job.prn"), header);
  }
  // The program itself: exit status, what it said on stderr.
  int Run(const std::string& args, std::string* said, const std::string& moduleDir = "", std::string* printed = nullptr) {
    const std::string err = dir_ + "/stderr.txt", out = dir_ + "/stdout.txt";
    std::string env = "TAVO_SYSTEM_ROOT='" + dir_ + "/system' ";
    if (!moduleDir.empty()) env += "TAVO_MODULE_DIR='" + moduleDir + "' ";
    const int status = std::system((env + GDIPRINT_PROGRAM " " + args + " >'" + out + "' 2>'" + err + "'").c_str());
    const std::vector<uint8_t> text = readFile(err), output = readFile(out);
    said->assign(text.begin(), text.end());
    if (printed != nullptr) printed->assign(output.begin(), output.end());
    fs::remove(err);
    fs::remove(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The program started with its own system root in `tmp`, not waited for.
  pid_t Start(const std::vector<std::string>& args, const std::string& tmp) {
    const pid_t pid = fork();
    if (pid == 0) {
      ::unsetenv("TAVO_SYSTEM_ROOT");
      ::setenv("TMPDIR", tmp.c_str(), 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::vector<char*> argv{const_cast<char*>(GDIPRINT_PROGRAM)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(GDIPRINT_PROGRAM, argv.data());
      ::_exit(127);
    }
    return pid;
  }
  // A module folder holding every module but one.
  std::string ModulesWithout(const std::string& name) {
    const std::string to = dir_ + "/modules";
    fs::create_directories(to);
    const char* modules = std::getenv("TAVO_MODULE_DIR");
    if (!modules) {
      ADD_FAILURE() << "TAVO_MODULE_DIR names no module folder";
      return to;
    }
    for (const auto& e : fs::directory_iterator(modules))
      if (e.path().filename() != name) fs::create_symlink(e.path(), to + "/" + e.path().filename().string());
    return to;
  }
  std::string dir_;
};

// What the application drew in red, green and blue reaches the stream in
// those colours, red first as the KORA sink's channel order says, and the
// page's PNG shows the same.
TEST_F(GdiPrintTest, SampleShapesDecodeInTheirColoursAndThePicturesAgree) {
  GdiPrintResult r;
  std::string header;
  const kora_test::Job kora = Print({}, &r, &header);
  ASSERT_TRUE(kora.ok) << kora.error;
  ASSERT_EQ(kora.pages.size(), 4u);
  EXPECT_NE(header.find("@PJL SET RENDERMODE=COLOR"), std::string::npos);
  const Sheet s = decode(kora.pages[0]);
  ASSERT_TRUE(s.plane.ok) << s.plane.error;
  ASSERT_FALSE(s.gray);
  using C = std::vector<int>;
  const struct {
    int32_t x, y;
    C rgb;
    const char* what;
  } probes[] = {
      {900, 800, {255, 0, 0}, "the red rectangle"},
      {1700, 800, {0, 0, 255}, "the blue ellipse"},
      {700, 1400, {0, 255, 0}, "the green rectangle inside its clip"},
      {1100, 1400, {255, 255, 255}, "the green rectangle cut by the clip"},
      {1450, 1400, {0, 0, 0}, "a dash"},
      {800, 2000, {255, 0, 128}, "the bitmap"},
  };
  ASSERT_EQ(r.pngs.size(), 4u);
  const int32_t offset = 42 * 600 / 254;
  for (const auto& p : probes) {
    EXPECT_TRUE(near(s.Rgb(p.x, p.y), p.rgb)) << p.what;
    EXPECT_TRUE(near(pngPixel(r.pngs[0], (p.x + offset) / 8, (p.y + offset) / 8), p.rgb)) << p.what << " (PNG)";
  }
  // The text lines below the shapes: blue, then green, then black ink in their bands.
  const struct {
    int32_t x0, y0, x1, y1;
    C rgb;
  } bands[] = {{600, 2400, 1800, 2600, {0, 0, 255}}, {600, 2650, 2000, 2790, {0, 255, 0}},
               {600, 2800, 2000, 2940, {0, 0, 0}}};
  for (const auto& b : bands) {
    int64_t inked = 0;
    for (int32_t y = b.y0; y < b.y1; y += 2)
      for (int32_t x = b.x0; x < b.x1; x += 2) inked += near(s.Rgb(x, y), b.rgb) ? 1 : 0;
    EXPECT_GT(inked, 400) << "text in " << b.rgb[0] << "," << b.rgb[1] << "," << b.rgb[2];
  }
  // Automatic colour, the default: the page of grays alone prints in black and white.
  const Sheet gray = decode(kora.pages[1]);
  ASSERT_TRUE(gray.plane.ok) << gray.plane.error;
  EXPECT_TRUE(gray.gray);
  EXPECT_TRUE(near(gray.Rgb(1000, 700), C{0, 0, 0}));
  EXPECT_TRUE(near(gray.Rgb(3300, 1100), C{128, 128, 128}));
  for (size_t n : {2u, 3u}) EXPECT_FALSE(decode(kora.pages[n]).gray) << "page " << n + 1;
  EXPECT_EQ(filesIn(dir_ + "/out"), (std::vector<std::string>{"job-page-001.png", "job-page-002.png",
                                                              "job-page-003.png", "job-page-004.png", "job.prn"}));
}

// --mono is the driver's Black and White: every page is a gray plane
// (--colour: every page a colour plane),
// the colours as their light; --nup=2 puts both pages on one sheet;
// --resolution sets the surface's dots; --duplex and --copies reach the
// job header.
TEST_F(GdiPrintTest, MonoGrayPagesTwoUpHalvesTheSheetsAndTheOtherSettings) {
  GdiPrintResult r;
  std::string header;
  kora_test::Job kora = Print({"--mono"}, &r, &header);
  ASSERT_TRUE(kora.ok) << kora.error;
  ASSERT_EQ(kora.pages.size(), 4u);
  EXPECT_NE(header.find("@PJL SET RENDERMODE=GRAYSCALE"), std::string::npos) << header;
  for (const kora_test::Page& page : kora.pages) {
    const Sheet s = decode(page);
    ASSERT_TRUE(s.plane.ok) << s.plane.error;
    EXPECT_TRUE(s.gray);
  }
  const Sheet s = decode(kora.pages[0]);
  EXPECT_LT(s.Rgb(900, 800)[0], 200) << "red is printed as a gray";
  EXPECT_TRUE(near(s.Rgb(1450, 1400), {0, 0, 0}));
  EXPECT_TRUE(near(s.Rgb(1100, 1400), {255, 255, 255}));

  // --colour prints the page of grays as a colour page too; without
  // pictures, the earlier job's pictures go.
  std::ofstream(dir_ + "/out/job-page-9.png") << "an older job's";
  std::ofstream(dir_ + "/out/job-page-notes.png") << "mine";
  kora = Print({"--colour", "--pictures=none"}, &r, &header);
  ASSERT_TRUE(kora.ok) << kora.error;
  EXPECT_EQ(filesIn(dir_ + "/out"), (std::vector<std::string>{"job-page-notes.png", "job.prn"}));
  ASSERT_EQ(kora.pages.size(), 4u);
  const Sheet grays = decode(kora.pages[1]);
  ASSERT_TRUE(grays.plane.ok) << grays.plane.error;
  EXPECT_FALSE(grays.gray);
  EXPECT_TRUE(near(grays.Rgb(3300, 1100), {128, 128, 128}));

  kora = Print({"--nup=2"}, &r, &header);
  ASSERT_TRUE(kora.ok) << kora.error;
  EXPECT_EQ(kora.pages.size(), 2u);
  EXPECT_EQ(r.pngs.size(), 2u);
  EXPECT_FALSE(fs::exists(dir_ + "/out/job-page-003.png")) << "the longer job's third picture is gone";
  // At 300 dpi the application draws from the DC's dots per inch: the
  // drawing stands where it does at 600, none of it cut at the right or bottom.
  kora = Print({"--resolution=300", "--pictures=none"}, &r, &header);
  ASSERT_TRUE(kora.ok) << kora.error;
  ASSERT_EQ(kora.pages.size(), 4u);
  const Sheet coarse = decode(kora.pages[0]);
  ASSERT_TRUE(coarse.plane.ok) << coarse.plane.error;
  EXPECT_TRUE(near(coarse.Rgb(900, 800), {255, 0, 0})) << "the red rectangle's centre";
  EXPECT_TRUE(near(coarse.Rgb(1700, 800), {0, 0, 255})) << "the blue ellipse's centre";
  const Sheet last = decode(kora.pages[3]);
  ASSERT_TRUE(last.plane.ok) << last.plane.error;
  const Box frame = find(last, 0xFF00FF);  // 40 dots wide over (400, 400) - (4200, 6200)
  const int32_t offset = 42 * 600 / 254;
  EXPECT_NEAR(frame.left, 380 + offset, 4);
  EXPECT_NEAR(frame.top, 380 + offset, 4);
  EXPECT_NEAR(frame.right, 4219 + offset, 4);
  EXPECT_NEAR(frame.bottom, 6219 + offset, 4);
  kora = Print({"--duplex=long", "--pictures=none"}, &r, &header);
  ASSERT_TRUE(kora.ok) << kora.error;
  EXPECT_NE(header.find("@PJL SET DUPLEX=ON"), std::string::npos) << header;
  // This printer makes the copies: the header asks, the stream holds each page once.
  kora = Print({"--copies=3", "--pictures=none"}, &r, &header);
  ASSERT_TRUE(kora.ok) << kora.error;
  EXPECT_NE(header.find("@PJL SET COPIES=3"), std::string::npos) << header;
  EXPECT_EQ(kora.pages.size(), 4u);
}

// --reverse: the driver plays the stored pages from the last; --collate
// with copies: the driver sends the whole sequence once a copy. Each sheet
// is a page of the plain job, coded to the same bytes.
TEST_F(GdiPrintTest, ReverseOrderAndCollatedCopiesReplayTheSequence) {
  GdiPrintResult r;
  std::string header;
  const kora_test::Job plain = Print({"--pictures=none"}, &r, &header);
  ASSERT_TRUE(plain.ok) << plain.error;
  const auto inOrder = planesOf(plain);
  ASSERT_EQ(inOrder.size(), 4u);
  for (size_t k = 1; k < inOrder.size(); ++k) ASSERT_NE(inOrder[k], inOrder[k - 1]) << "pages tell apart";

  const kora_test::Job reversed = Print({"--reverse", "--pictures=none"}, &r, &header);
  ASSERT_TRUE(reversed.ok) << reversed.error;
  const auto back = planesOf(reversed);
  ASSERT_EQ(back.size(), 4u);
  for (size_t k = 0; k < 4; ++k) EXPECT_TRUE(back[k] == inOrder[3 - k]) << "sheet " << k + 1;

  const kora_test::Job sets = Print({"--copies=2", "--collate", "--reverse", "--pictures=none"}, &r, &header);
  ASSERT_TRUE(sets.ok) << sets.error;
  // The driver makes the copies: the printer is asked for one.
  EXPECT_NE(header.find("@PJL SET COPIES=1\n"), std::string::npos) << header;
  const auto twice = planesOf(sets);
  ASSERT_EQ(twice.size(), 8u);
  for (size_t k = 0; k < 8; ++k) EXPECT_TRUE(twice[k] == inOrder[3 - k % 4]) << "sheet " << k + 1;
  // Without --collate the printer makes the copies.
  const kora_test::Job printerCopies = Print({"--copies=2", "--pictures=none"}, &r, &header);
  ASSERT_TRUE(printerCopies.ok) << printerCopies.error;
  EXPECT_EQ(printerCopies.pages.size(), 4u);
  EXPECT_NE(header.find("@PJL SET COPIES=2\n"), std::string::npos) << header;
}

// --booklet: two pages a sheet, each shrunk to half the sheet and turned
// by a quarter, in folding order: the outer sheet carries the last and the
// first page, the inner one the second and the third.
TEST_F(GdiPrintTest, BookletPutsTwoTurnedPagesOnEachSheetInFoldingOrder) {
  GdiPrintResult r;
  std::string header;
  const kora_test::Job kora = Print({"--booklet"}, &r, &header);
  ASSERT_TRUE(kora.ok) << kora.error;
  ASSERT_EQ(kora.pages.size(), 2u);
  EXPECT_EQ(r.pngs.size(), 2u);
  const Sheet outer = decode(kora.pages[0]);
  ASSERT_TRUE(outer.plane.ok) << outer.plane.error;
  EXPECT_EQ(pagesOn(outer), (std::vector<int>{1, 4}));
  const Box red = find(outer, kPageMarks[0].colour);
  const Box green = find(outer, kPageMarks[3].colour);
  // 600 x 400 dots drawn; A4 halves take a page at about 0.7.
  const RECTL drawn = kPageMarks[0].rect;
  const double scale = static_cast<double>(red.Height()) / (drawn.right - drawn.left);
  EXPECT_GT(scale, 0.6);
  EXPECT_LT(scale, 0.75);
  EXPECT_NEAR(red.Width(), (drawn.bottom - drawn.top) * scale, 3) << "turned: the width is the drawn height";
  EXPECT_EQ(red.count, static_cast<int64_t>(red.Width()) * red.Height()) << "a solid rectangle";
  EXPECT_TRUE((red.bottom < outer.height / 2) != (green.bottom < outer.height / 2)) << "one page a half";
  const Sheet inner = decode(kora.pages[1]);
  ASSERT_TRUE(inner.plane.ok) << inner.plane.error;
  EXPECT_EQ(pagesOn(inner), (std::vector<int>{2, 3}));
}

// --poster=2x2: each page enlarged twice over four sheets; the first tile
// holds the page's top left quarter.
TEST_F(GdiPrintTest, PosterTilesEachPageOverSheets) {
  GdiPrintResult r;
  std::string header;
  const kora_test::Job kora = Print({"--poster=2x2", "--pictures=none"}, &r, &header, 1);
  ASSERT_TRUE(kora.ok) << kora.error;
  ASSERT_EQ(kora.pages.size(), 4u);
  const auto tiles = planesOf(kora);
  for (size_t k = 1; k < tiles.size(); ++k) EXPECT_NE(tiles[k], tiles[0]) << "tile " << k + 1;
  const Sheet first = decode(kora.pages[0]);
  ASSERT_TRUE(first.plane.ok) << first.plane.error;
  const Box red = find(first, kPageMarks[0].colour);
  const RECTL drawn = kPageMarks[0].rect;
  EXPECT_NEAR(red.Width(), 2 * (drawn.right - drawn.left), 4);
  EXPECT_NEAR(red.Height(), 2 * (drawn.bottom - drawn.top), 4);
  const int32_t offset = 42 * 600 / 254;
  EXPECT_NEAR(red.left, 2 * drawn.left + offset, 4) << "the page's corner stays at the tile's";
  EXPECT_NEAR(red.top, 2 * drawn.top + offset, 4);
  // 3 x 3: nine tiles a page, three times the drawing.
  const kora_test::Job nine = Print({"--poster=3x3", "--pictures=none"}, &r, &header, 1);
  ASSERT_TRUE(nine.ok) << nine.error;
  ASSERT_EQ(nine.pages.size(), 9u);
  const Sheet corner = decode(nine.pages[0]);
  ASSERT_TRUE(corner.plane.ok) << corner.plane.error;
  const Box big = find(corner, kPageMarks[0].colour);
  EXPECT_NEAR(big.Width(), 3 * (drawn.right - drawn.left), 6);
  EXPECT_NEAR(big.Height(), 3 * (drawn.bottom - drawn.top), 6);
}

// --help names every option it offers.
TEST_F(GdiPrintTest, HelpListsEveryOption) {
  const std::string usage = GdiPrint_Usage();
  for (const char* option : {"--output=", "--auto-colour", "--colour", "--mono", "--resolution=", "--nup=", "--duplex=", "--copies=",
                             "--collate", "--booklet", "--poster=", "--reverse", "--pictures=", "--debug-output=", "--printer=",
                             "--file=", "--pages="})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// An uncompressed 8- or 24-bit BMP as rows of 1 or 3 bytes a pixel, top
// row first (24-bit: blue, green, red as stored).
struct Bmp {
  int32_t width = 0, height = 0, channels = 0;
  std::vector<uint8_t> pixels;
  std::string error;
};

Bmp readBmp(const std::string& path) {
  Bmp p;
  const std::vector<uint8_t> b = readFile(path);
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || le32(b, 30) != 0) {
    p.error = path + ": not an uncompressed BMP";
    return p;
  }
  const uint32_t offset = le32(b, 10);
  const auto w = static_cast<int32_t>(le32(b, 18));
  const auto h = static_cast<int32_t>(le32(b, 22));
  const int bits = b[28] | b[29] << 8;
  if ((bits != 8 && bits != 24) || w <= 0 || h == 0) {
    p.error = path + ": unsupported BMP form";
    return p;
  }
  p.width = w;
  p.height = h < 0 ? -h : h;
  p.channels = bits / 8;
  const size_t stride = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
  const size_t row = static_cast<size_t>(w) * p.channels;
  if (offset + stride * p.height > b.size()) {
    p.error = path + ": truncated";
    return p;
  }
  p.pixels.resize(row * p.height);
  for (int32_t y = 0; y < p.height; ++y)
    std::memcpy(&p.pixels[row * y], &b[offset + stride * (h < 0 ? y : p.height - 1 - y)], row);
  return p;
}

// The job printed once more through the rendering library's BMP debug
// output: every sheet of the job file decodes to exactly the pixels of its
// picture (the plane red first, the BMP blue first; a gray plane as ink,
// the BMP as light) and to the object tags of its tag picture (images 2).
void expectSheetsEqualTheDebugPictures(const kora_test::Job& kora, const GdiPrintResult& r) {
  ASSERT_EQ(r.bmps.size(), 2 * kora.pages.size());
  for (size_t k = 0; k < kora.pages.size(); ++k) {
    SCOPED_TRACE("sheet " + std::to_string(k + 1));
    const Sheet s = decode(kora.pages[k]);
    ASSERT_TRUE(s.plane.ok) << s.plane.error;
    const Bmp ras = readBmp(r.bmps[k]);
    const Bmp tag = readBmp(r.bmps[kora.pages.size() + k]);
    ASSERT_EQ(ras.error, "");
    ASSERT_EQ(tag.error, "");
    ASSERT_EQ(ras.width, s.width);
    ASSERT_EQ(ras.height, s.height);
    ASSERT_EQ(tag.width, s.width);
    ASSERT_EQ(tag.height, s.height);
    const int B = s.gray ? 1 : 4;
    int64_t bad = 0, drawn = 0;
    std::string first;
    for (size_t i = 0; i < static_cast<size_t>(s.width) * s.height; ++i) {
      const uint8_t* w = &s.plane.pixels[i * B];
      const uint8_t* p = &ras.pixels[i * ras.channels];
      bool same;
      if (s.gray) {
        same = p[0] == 255 - w[0];
        drawn += w[0] != 0;
      } else {
        same = p[2] == w[1] && p[1] == w[2] && p[0] == w[3] && w[0] == (tag.pixels[i * tag.channels] == 2 ? 0xFF : 0);
        drawn += w[1] != 255 || w[2] != 255 || w[3] != 255;
      }
      if (!same && ++bad <= 3) first += "pixel " + std::to_string(i) + "; ";
    }
    EXPECT_EQ(bad, 0) << first;
    EXPECT_GT(drawn, 10000) << "the sheet shows the drawing";
  }
}

// The sample drawn through GDI on the printer context decodes to exactly
// the sheets of the same document played straight into the driver's DDI
// entries, at both resolutions and with the sheet layouts.
TEST_F(GdiPrintTest, TheContextsRoadAndTheDdiRoadDecodeToTheSameSheets) {
  const std::vector<std::vector<const char*>> runs = {{"--colour"}, {"--resolution=300", "--mono"}, {"--nup=2"}};
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0]);
    GdiPrintResult r;
    std::string header;
    std::vector<const char*> all = args;
    all.push_back("--pictures=none");
    const kora_test::Job byContext = Print(all, &r, &header);
    ASSERT_TRUE(byContext.ok) << byContext.error;
    ASSERT_EQ(byContext.pages.size(), args[0] == std::string("--nup=2") ? 2u : 4u);
    // The DDI road on the printer the run installed, with the same settings.
    std::vector<const char*> argv = {"gdiprint"};
    argv.insert(argv.end(), args.begin(), args.end());
    GdiPrintOptions o;
    std::string error;
    ASSERT_TRUE(GdiPrint_ParseOptions(static_cast<int>(argv.size()), argv.data(), &o, &error)) << error;
    DrvDevmode dm{};
    ASSERT_TRUE(GdiPlay_MakeDevmode(u"Tavo Sample", GdiPrint_Settings(o), &dm, &error)) << error;
    // The context's settings are the application's as the user-interface
    // library's document event makes them (merged into the printer's
    // defaults): the DDI road plays those.
    {
      HMODULE ui = LoadLibraryW(u"tavoiu.dll");
      ASSERT_NE(ui, nullptr);
      auto event = tavo_proc<INT (*)(HANDLE, HDC, INT, ULONG, PVOID, ULONG, PVOID)>(ui, "DrvDocumentEvent");
      HANDLE printer = nullptr;
      ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Tavo Sample"), &printer, nullptr));
      DOCEVENT_CREATEDCPRE pre{const_cast<LPWSTR>(u"tavoim"), const_cast<LPWSTR>(u"Tavo Sample"),
                               reinterpret_cast<DEVMODEW*>(&dm), FALSE};
      DEVMODEW* made = nullptr;
      EXPECT_EQ(event(printer, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof made, &made), 1);
      ASSERT_NE(made, nullptr);
      std::memcpy(&dm, made, DRV_DEVMODE_SHORT_SIZE);
      GlobalFree(made);
      event(printer, nullptr, DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr);
      ClosePrinter(printer);
      FreeLibrary(ui);
    }
    GdiDriver driver;
    ASSERT_TRUE(driver.Load(&error)) << error;
    GdiPlayResult play;
    driver.Play(u"Tavo Sample", &dm, GdiPrint_SampleDocument(), &play);
    driver.Unload();
    ASSERT_TRUE(play.ok) << play.error;
    char spooled[1024];
    ASSERT_TRUE(tavo_sim_GetLastJob(u"Tavo Sample", nullptr, spooled, sizeof spooled));
    std::string ddiHeader;
    const kora_test::Job byDdi = koraOf(readFile(spooled), &ddiHeader);
    fs::remove(spooled);
    ASSERT_TRUE(byDdi.ok) << byDdi.error;
    ASSERT_EQ(byDdi.pages.size(), byContext.pages.size());
    for (size_t k = 0; k < byDdi.pages.size(); ++k) {
      SCOPED_TRACE("sheet " + std::to_string(k + 1));
      const Sheet a = decode(byContext.pages[k]), b = decode(byDdi.pages[k]);
      ASSERT_TRUE(a.plane.ok) << a.plane.error;
      ASSERT_TRUE(b.plane.ok) << b.plane.error;
      ASSERT_EQ(a.width, b.width);
      ASSERT_EQ(a.height, b.height);
      ASSERT_EQ(a.gray, b.gray);
      size_t differ = 0, first = SIZE_MAX, inked = 0;
      const size_t bytes = std::min(a.plane.pixels.size(), b.plane.pixels.size());
      ASSERT_EQ(a.plane.pixels.size(), b.plane.pixels.size());
      for (size_t i = 0; i < bytes; ++i) {
        if (a.plane.pixels[i] != b.plane.pixels[i] && differ++ == 0) first = i;
        inked += a.plane.pixels[i] != (a.gray ? 0 : 255);
      }
      EXPECT_EQ(differ, 0u) << "first at byte " << first << " of " << bytes << ", width " << a.width;
      EXPECT_GT(inked, 10000u) << "the sheet shows the drawing";
    }
  }
}

// A PDF nobody here wrote (the colour library's tutorial, installed with
// liblcms2-dev) printed with --file: each decoded sheet shows poppler's own
// rendering of its page, centred in the printable area, within a small
// tolerance per pixel.
TEST_F(GdiPrintTest, APdfFilePrintsAsPopplerRendersIt) {
  const std::string pdf = dir_ + "/tutorial.pdf";
  ASSERT_EQ(std::system(("gzip -dc '/usr/share/doc/liblcms2-dev/LittleCMS2.14 tutorial.pdf.gz' > '" + pdf + "'").c_str()),
            0);
  GdiPrintResult r;
  std::string header;
  const std::string file = "--file=" + pdf;
  const kora_test::Job kora = Print({file.c_str(), "--colour", "--pictures=none"}, &r, &header, 2);
  ASSERT_TRUE(kora.ok) << kora.error;
  ASSERT_EQ(kora.pages.size(), 2u);
  // The printable area the pages were fitted into, from the printer itself.
  DrvDevmode dm{};
  std::string error;
  ASSERT_TRUE(GdiPlay_MakeDevmode(u"Tavo Sample", {{270, 2}, {15, 2}}, &dm, &error)) << error;
  HDC dc = CreateDCW(nullptr, u"Tavo Sample", nullptr, &dm.pub);
  ASSERT_NE(dc, nullptr);
  const int32_t areaW = GetDeviceCaps(dc, HORZRES), areaH = GetDeviceCaps(dc, VERTRES);
  DeleteDC(dc);
  FilePages pages;
  ASSERT_TRUE(pages.Open(pdf, &error)) << error;
  EXPECT_EQ(pages.Pages(), 59u);
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE("page " + std::to_string(k + 1));
    FileRaster want;
    int32_t w = 0, h = 0, x0 = 0, y0 = 0;
    ASSERT_TRUE(pages.Raster(k, areaW, areaH, 600, &want, &w, &h, &error)) << error;
    ASSERT_EQ(want.width, w) << "drawn as rasterised, unscaled";
    FilePages_Place(areaW, areaH, w, h, &x0, &y0);
    const Sheet s = decode(kora.pages[k]);
    ASSERT_TRUE(s.plane.ok) << s.plane.error;
    int64_t off = 0, inked = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t* p = &want.bgr[(static_cast<size_t>(y) * w + x) * 3];
        const std::vector<int> got = s.Rgb(x0 + x, y0 + y);
        const int d = std::max({std::abs(got[0] - p[2]), std::abs(got[1] - p[1]), std::abs(got[2] - p[0])});
        off += d > 12;
        inked += p[0] < 128;
      }
    EXPECT_GT(inked, 50000) << "the page holds text";
    EXPECT_LT(off, int64_t{w} * h / 1000) << "pixels off poppler's by more than 12";
    // Around the page the sheet stays paper.
    EXPECT_TRUE(near(s.Rgb(x0 / 2, y0 + h / 2), {255, 255, 255}));
  }
}

// What --file refuses: a missing file, a folder, a file of no known kind
// and a broken image; nothing is left behind.
TEST_F(GdiPrintTest, FilesThatCannotBePrintedSayWhy) {
  std::ofstream(dir_ + "/notes.txt") << "plain words";
  std::ofstream(dir_ + "/broken.png") << "\x89PNG\r\n\x1a\n and no more";
  std::ofstream(dir_ + "/short.ppm") << "P6\n4 4\n255\n abc";
  std::ofstream(dir_ + "/broken.pdf") << "%PDF-1.4\n nothing";
  const struct {
    std::string file, message;
  } cases[] = {
      {dir_ + "/none.pdf", "gdiprint: cannot read " + dir_ + "/none.pdf: No such file or directory\n"},
      {dir_, "gdiprint: cannot read " + dir_ + ": Is a directory\n"},
      {dir_ + "/notes.txt", "gdiprint: --file: " + dir_ + "/notes.txt is no PDF, PNG, JPEG or PPM (P6) file\n"},
      {dir_ + "/broken.png", "gdiprint: --file: " + dir_ + "/broken.png is a broken PNG file\n"},
      {dir_ + "/short.ppm", "gdiprint: --file: " + dir_ + "/short.ppm is a broken PPM file\n"},
      {dir_ + "/broken.pdf", "gdiprint: --file: poppler cannot read " + dir_ + "/broken.pdf as a PDF\n"},
  };
  for (const auto& c : cases) {
    std::string said;
    EXPECT_EQ(Run("--file='" + c.file + "' --output='" + dir_ + "/out/job.prn'", &said), 1) << c.file;
    EXPECT_EQ(said, c.message);
    EXPECT_TRUE(filesIn(dir_ + "/out").empty()) << c.file;
  }
}

// PNG, JPEG and PPM files read to the same rows, blue first: an 8 x 4
// image whose left half is red and right half blue.
TEST_F(GdiPrintTest, ImageFilesOfEachKindReadToTheirPixels) {
  const int w = 8, h = 4;
  std::vector<uint8_t> rgb;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rgb.insert(rgb.end(), {uint8_t(x < 4 ? 255 : 0), 0, uint8_t(x < 4 ? 0 : 255)});
  // PNG by libpng.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGB;
  ASSERT_TRUE(png_image_write_to_file(&image, (dir_ + "/a.png").c_str(), 0, rgb.data(), 0, nullptr));
  // JPEG by libjpeg, at full quality.
  {
    jpeg_compress_struct c{};
    jpeg_error_mgr e{};
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      JSAMPROW row = &rgb[c.next_scanline * w * 3];
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::ofstream(dir_ + "/a.jpg", std::ios::binary).write(reinterpret_cast<const char*>(mem), static_cast<std::streamsize>(size));
    jpeg_destroy_compress(&c);
    std::free(mem);
  }
  {
    std::ofstream ppm(dir_ + "/a.ppm", std::ios::binary);
    ppm << "P6 8 4 255\n";
    ppm.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  }
  for (const char* name : {"a.png", "a.jpg", "a.ppm"}) {
    SCOPED_TRACE(name);
    FilePages f;
    std::string error;
    ASSERT_TRUE(f.Open(dir_ + "/" + name, &error)) << error;
    EXPECT_FALSE(f.IsPdf());
    ASSERT_EQ(f.Pages(), 1u);
    FileRaster r;
    int32_t fw = 0, fh = 0;
    ASSERT_TRUE(f.Raster(0, 1000, 1000, 600, &r, &fw, &fh, &error)) << error;
    ASSERT_EQ(r.width, w);
    ASSERT_EQ(r.height, h);
    EXPECT_EQ(fw, 1000) << "fitted to the area's width";
    EXPECT_EQ(fh, 500);
    const int tolerance = std::string(name) == "a.jpg" ? 40 : 0;
    for (int y = 0; y < h; ++y) {
      const uint8_t* left = &r.bgr[(static_cast<size_t>(y) * w + 1) * 3];
      const uint8_t* right = &r.bgr[(static_cast<size_t>(y) * w + 6) * 3];
      EXPECT_NEAR(left[2], 255, tolerance) << "red, last";
      EXPECT_NEAR(left[0], 0, tolerance);
      EXPECT_NEAR(right[0], 255, tolerance) << "blue, first";
      EXPECT_NEAR(right[2], 0, tolerance);
    }
  }
}

// A PPM image is fitted into the printable area, centred, its pixels
// stretched where they fall.
TEST_F(GdiPrintTest, AnImageFileIsFittedToThePage) {
  // 2 x 1: red, blue.
  std::ofstream(dir_ + "/two.ppm", std::ios::binary) << std::string("P6\n# two pixels\n2 1\n255\n\xFF\x00\x00\x00\x00\xFF", 30);
  GdiPrintResult r;
  std::string header;
  const std::string file = "--file=" + dir_ + "/two.ppm";
  const kora_test::Job kora = Print({file.c_str(), "--colour", "--pictures=none"}, &r, &header);
  ASSERT_TRUE(kora.ok) << kora.error;
  ASSERT_EQ(kora.pages.size(), 1u);
  const Sheet s = decode(kora.pages[0]);
  ASSERT_TRUE(s.plane.ok);
  const Box red = find(s, 0xFF0000), blue = find(s, 0x0000FF);
  ASSERT_GT(red.count, 0);
  ASSERT_GT(blue.count, 0);
  // The width fills the printable area; the image is half as high, in the middle.
  // The width fills the printable area; the image is half as high, in the
  // middle (where the two pixels meet is the driver's sampling).
  EXPECT_NEAR(red.Width() + blue.Width(), 2016 * 600 / 254, 4);
  EXPECT_NEAR(red.Height(), (red.Width() + blue.Width()) / 2, 4);
  EXPECT_EQ(blue.Height(), red.Height());
  EXPECT_EQ(red.right + 1, blue.left);
  EXPECT_NEAR(red.Width(), blue.Width(), 100);
  EXPECT_NEAR((red.top + red.bottom) / 2.0, s.height / 2.0, 60);
}

TEST_F(GdiPrintTest, SheetsDecodeToThePixelsOfTheDebugPictures) {
  // A longer earlier job's picture goes; what else the folder holds stays.
  fs::create_directories(dir_ + "/out/job-bmp");
  std::ofstream(dir_ + "/out/job-bmp/ras_009.bmp") << "old";
  std::ofstream(dir_ + "/out/job-bmp/notes.txt") << "mine";
  GdiPrintResult r;
  std::string header;
  const kora_test::Job kora = Print({"--debug-output=bmp", "--pictures=none"}, &r, &header, 2);
  ASSERT_TRUE(kora.ok) << kora.error;
  ASSERT_EQ(kora.pages.size(), 2u);
  expectSheetsEqualTheDebugPictures(kora, r);
  EXPECT_EQ(filesIn(dir_ + "/out/job-bmp"),
            (std::vector<std::string>{"notes.txt", "ras_001.bmp", "ras_002.bmp", "tag_001.bmp", "tag_002.bmp"}));
}

// The same for replayed pages: a mono booklet sheet at 300 dpi.
TEST_F(GdiPrintTest, ReplayedMonoSheetsDecodeToThePixelsOfTheDebugPictures) {
  GdiPrintResult r;
  std::string header;
  const kora_test::Job kora =
      Print({"--debug-output=bmp", "--pictures=none", "--mono", "--booklet", "--resolution=300"}, &r, &header, 2);
  ASSERT_TRUE(kora.ok) << kora.error;
  ASSERT_EQ(kora.pages.size(), 2u) << "two pages of a booklet: a side each";
  expectSheetsEqualTheDebugPictures(kora, r);
}

// The progress counts the document's pages and the sheets made, each line
// over the last: the sheets the driver makes after the last page (a
// poster's tiles) are counted to the end.
TEST_F(GdiPrintTest, ProgressCountsThePagesAndTheSheets) {
  const struct {
    std::vector<const char*> args;
    size_t pages;
    std::string last;
  } cases[] = {
      {{}, 0, "page 4 of 4, sheet 4"},
      {{"--nup=4"}, 0, "page 4 of 4, sheet 1"},
      {{"--poster=2x2"}, 2, "page 2 of 2, sheet 8"},
      {{"--copies=2", "--collate", "--reverse"}, 0, "page 4 of 4, sheet 8"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> args = c.args;
    args.insert(args.begin(), "gdiprint");
    GdiPrintOptions o;
    std::string error;
    ASSERT_TRUE(GdiPrint_ParseOptions(static_cast<int>(args.size()), args.data(), &o, &error)) << error;
    o.outputPath = dir_ + "/out/job.prn";
    o.pictures = false;
    o.pageLimit = c.pages;
    const std::string log = dir_ + "/progress.txt";
    FILE* f = std::fopen(log.c_str(), "w");
    ASSERT_NE(f, nullptr);
    GdiPrintResult r;
    EXPECT_TRUE(GdiPrint_Run(o, nullptr, &r, f)) << r.error;
    std::fclose(f);
    const std::vector<uint8_t> bytes = readFile(log);
    const std::string text(bytes.begin(), bytes.end());
    SCOPED_TRACE(text);
    ASSERT_GE(text.size(), c.last.size() + 1);
    EXPECT_EQ(text.substr(text.rfind('\r') + 1), "gdiprint: " + c.last + "\n");
    // Every line says one more page or one more sheet than the one before.
    size_t page = 0, sheet = 0;
    for (size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1)) {
      size_t p = 0, n = 0, s = 0;
      ASSERT_EQ(std::sscanf(text.c_str() + at, "\rgdiprint: page %zu of %zu, sheet %zu", &p, &n, &s), 3);
      EXPECT_EQ((p - page) + (s - sheet), 1u) << "at " << at;
      page = p;
      sheet = s;
    }
  }
}

// The sheet count of the progress reads the job as it streams by, cut
// anywhere: it agrees with the reader of the whole stream.
TEST_F(GdiPrintTest, TheSheetCounterAgreesWithTheStreamsReader) {
  GdiPrintResult r;
  std::string header;
  const kora_test::Job kora = Print({"--poster=2x2", "--pictures=none"}, &r, &header, 2);
  ASSERT_TRUE(kora.ok) << kora.error;
  const std::vector<uint8_t> job = readFile(dir_ + "/out/job.prn");
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, job.size()}) {
    SheetCounter counter;
    for (size_t at = 0; at < job.size(); at += piece) counter.Feed(job.data() + at, std::min(piece, job.size() - at));
    EXPECT_EQ(counter.Sheets(), kora.pages.size()) << "pieces of " << piece;
  }
  SheetCounter cut;
  cut.Feed(job.data(), job.size() / 2);
  EXPECT_LT(cut.Sheets(), kora.pages.size());
}

// --printer=sim: the simulated printer behind the language monitor gets
// the job file in the monitor's wrapping: its PJL header in place of the
// job's own UEL, then the job, then the EOJ trailer (and, once the monitor
// stops polling, its USTATUSOFF); the progress shows the bytes and the
// printer's status.
TEST_F(GdiPrintTest, TheSimulatedPrinterGetsTheJobFileInTheMonitorsWrapping) {
  GdiPrintOptions o;
  o.outputPath = dir_ + "/out/job.prn";
  o.pictures = false;
  std::string error;
  const char* args[] = {"gdiprint", "--printer=sim"};
  ASSERT_TRUE(GdiPrint_ParseOptions(2, args, &o, &error)) << error;
  ASSERT_TRUE(o.simPrinter);
  const std::string log = dir_ + "/progress.txt";
  FILE* f = std::fopen(log.c_str(), "w");
  ASSERT_NE(f, nullptr);
  GdiPrintResult r;
  EXPECT_TRUE(GdiPrint_Run(o, nullptr, &r, f)) << r.error;
  std::fclose(f);
  const std::vector<uint8_t> file = readFile(o.outputPath);
  const std::string job(file.begin(), file.end());
  const std::string uel = "\x1b%-12345X";
  ASSERT_EQ(job.substr(0, 9), uel);
  const std::string& got = r.received;
  const size_t name = got.find("@PJL JOB NAME=\"");
  ASSERT_NE(name, std::string::npos);
  const std::string jcid = got.substr(name + 15, got.find('"', name + 15) - name - 15);
  EXPECT_EQ(jcid.size(), 24u);
  const std::string expected = uel +
                               "@PJL USTATUS DEVICE=ON\r\n@PJL USTATUS JOB=ON\r\n@PJL USTATUS PAGE=ON\r\n"
                               "@PJL INFO STATUS\r\n@PJL JOB NAME=\"" + jcid + "\"\r\n" + job.substr(9) +
                               "@PJL EOJ NAME=\"" + jcid + "\"\r\n" + uel;
  ASSERT_GE(got.size(), expected.size());
  EXPECT_TRUE(got.compare(0, expected.size(), expected) == 0);
  EXPECT_TRUE(got.size() == expected.size() || got.substr(expected.size()) == uel + "@PJL USTATUSOFF\r\n" + uel);
  const std::vector<uint8_t> text = readFile(log);
  const std::string shown(text.begin(), text.end());
  EXPECT_NE(shown.find("sent " + std::to_string(job.size()) + " of " + std::to_string(job.size()) +
                       " bytes, printer ready"),
            std::string::npos)
      << shown;
  GdiPrintOptions bad;
  const char* wrong[] = {"gdiprint", "--printer=lpt"};
  EXPECT_FALSE(GdiPrint_ParseOptions(2, wrong, &bad, &error));
}

// --printer=sim-tcp: the same job over a network port to the simulated
// printer's TCP side on loopback, the printer's status from snmpd: the
// printer receives the job file with the monitor's network header (the
// job's GUID in place of its own UEL) and no trailer.
TEST_F(GdiPrintTest, TheNetworkPrinterGetsTheJobFileInTheMonitorsWrapping) {
  GdiPrintOptions o;
  o.outputPath = dir_ + "/out/job.prn";
  o.pictures = false;
  std::string error;
  const char* args[] = {"gdiprint", "--printer=sim-tcp"};
  ASSERT_TRUE(GdiPrint_ParseOptions(2, args, &o, &error)) << error;
  ASSERT_TRUE(o.simPrinter && o.simNetwork);
  if (::access("/usr/sbin/snmpd", X_OK) != 0 && ::access("/usr/bin/snmpd", X_OK) != 0) {
    GdiPrintResult r;
    EXPECT_FALSE(GdiPrint_Run(o, nullptr, &r));
    EXPECT_NE(r.error.find("needs snmpd"), std::string::npos) << r.error;
    GTEST_SKIP() << "snmpd is not installed";
  }
  const std::string log = dir_ + "/progress.txt";
  FILE* f = std::fopen(log.c_str(), "w");
  ASSERT_NE(f, nullptr);
  GdiPrintResult r;
  EXPECT_TRUE(GdiPrint_Run(o, nullptr, &r, f)) << r.error;
  std::fclose(f);
  const std::vector<uint8_t> file = readFile(o.outputPath);
  const std::string job(file.begin(), file.end());
  const std::string uel = "\x1b%-12345X";
  ASSERT_EQ(job.substr(0, 9), uel);
  const std::string& got = r.received;
  const std::string head = uel + "@PJL SET JOBATTR=\"@JCID=";
  ASSERT_EQ(got.substr(0, head.size()), head) << got.substr(0, 200);
  const size_t end = got.find("\"\r\n", head.size());
  ASSERT_NE(end, std::string::npos);
  EXPECT_GE(end - head.size(), 24u);  // a GUID
  EXPECT_TRUE(got.substr(end + 3) == job.substr(9)) << got.size() - end - 3 << " of " << job.size() - 9;
  const std::vector<uint8_t> text = readFile(log);
  const std::string shown(text.begin(), text.end());
  EXPECT_NE(shown.find("sent " + std::to_string(job.size()) + " of " + std::to_string(job.size()) + " bytes"),
            std::string::npos)
      << shown;
}

// Every fault is one line and a non-zero exit, and nothing is left at the
// output path or in its folder.
TEST_F(GdiPrintTest, FaultsSayOneThingAndLeaveNoFiles) {
  std::string said;
  const std::string out = dir_ + "/out/job.prn";
  EXPECT_EQ(Run("--help", &said), 0);
  const struct {
    std::string args;
    int status;
    std::string message;
    std::string modules = "";
  } cases[] = {
      {"--nup=3", 2, "gdiprint: --nup takes 1, 2, 4, 8 or 16, not \"3\" (see --help)\n"},
      {"--copies=0", 2, "gdiprint: --copies takes 1 to 999, not \"0\" (see --help)\n"},
      {"--fast", 2, "gdiprint: unknown option \"--fast\" (see --help)\n"},
      {"--output=" + dir_ + "/nowhere/job.prn", 1,
       "gdiprint: cannot write the job file " + dir_ + "/nowhere/job.prn: No such file or directory\n"},
      {"--output=" + dir_ + "/out", 1, "gdiprint: cannot write the job file " + dir_ + "/out: Is a directory\n"},
      {"--resolution=1200", 2, "gdiprint: --resolution takes 600 or 300, not \"1200\" (see --help)\n"},
      {"--poster=5x5", 2, "gdiprint: --poster takes 2x2, 3x3 or 4x4, not \"5x5\" (see --help)\n"},
      {"--booklet --poster=2x2", 2, "gdiprint: --booklet and --poster=2x2 cannot be used together (see --help)\n"},
      {"--nup=4 --poster=3x3", 2, "gdiprint: --poster=3x3 cannot be used with --nup=4 (see --help)\n"},
      {"--output=" + out, 1, "gdiprint: tavoim.dll does not load\n", "tavoim.so"},
      {"--output=" + out, 1,
       "gdiprint: the driver failed the job: StartDocW failed: the module tavozd.dll does not load\n", "tavozd.so"},
      {"--output=" + out, 1,
       "gdiprint: the driver failed the job: StartDocW failed: the module zbres.dll does not load\n", "zbres.so"},
      {"--debug-output=bmp --output=-", 1, "gdiprint: --debug-output=bmp needs a file for --output, not -\n"},
      {"--debug-output=pdf", 2, "gdiprint: --debug-output takes bmp, not \"pdf\" (see --help)\n"},
      {"--debug-output=bmp --output=" + out, 1, "gdiprint: debug output: tavobmpzd.dll does not load\n",
       "tavobmpzd.so"},
  };
  for (const auto& c : cases) {
    std::string modules;
    if (!c.modules.empty()) {
      fs::remove_all(dir_ + "/modules");
      modules = ModulesWithout(c.modules);
    }
    EXPECT_EQ(Run(c.args, &said, modules), c.status) << c.args;
    EXPECT_EQ(said, c.message) << c.args;
    EXPECT_TRUE(filesIn(dir_ + "/out").empty()) << c.args;
  }
  // The spooler keeps no failed job's file either.
  for (const auto& e : fs::recursive_directory_iterator(dir_ + "/system"))
    EXPECT_FALSE(e.is_regular_file() && e.path().string().find("/spool/") != std::string::npos) << e.path();
}

// --output writes into a FIFO and a device as they are (a rename would put a
// file in their place), follows a link to its file and takes "-" for
// standard output; nothing else is left beside them.
TEST_F(GdiPrintTest, OutputGoesIntoFifosDevicesLinksAndStandardOutput) {
  std::string said, printed;
  const std::string fifo = dir_ + "/out/printer";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<uint8_t> got;
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
  EXPECT_EQ(Run("--output=" + fifo, &said), 0) << said;
  reader.join();
  std::string header;
  const kora_test::Job kora = koraOf(got, &header);
  EXPECT_TRUE(kora.ok) << kora.error;
  EXPECT_EQ(kora.pages.size(), 4u);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(filesIn(dir_ + "/out"), std::vector<std::string>{"printer"}) << "no pictures beside a FIFO";
  ASSERT_EQ(::unlink(fifo.c_str()), 0);

  EXPECT_EQ(Run("--output=/dev/null", &said), 0) << said;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  if (fs::is_character_file("/dev/full")) {
    EXPECT_EQ(Run("--output=/dev/full", &said), 1);
    EXPECT_EQ(said, "gdiprint: cannot write the job file /dev/full: No space left on device\n");
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }

  fs::create_directories(dir_ + "/out/jobs");
  fs::create_symlink("jobs/job.prn", dir_ + "/out/job.prn");
  EXPECT_EQ(Run("--output=" + dir_ + "/out/job.prn --pictures=none", &said), 0) << said;
  EXPECT_TRUE(fs::is_symlink(dir_ + "/out/job.prn"));
  EXPECT_TRUE(koraOf(readFile(dir_ + "/out/jobs/job.prn"), &header).ok);

  EXPECT_EQ(Run("--output=- --mono", &said, "", &printed), 0) << said;
  const kora_test::Job mono = koraOf(std::vector<uint8_t>(printed.begin(), printed.end()), &header);
  EXPECT_TRUE(mono.ok) << mono.error;
  EXPECT_NE(header.find("@PJL SET RENDERMODE=GRAYSCALE"), std::string::npos);
  EXPECT_NE(said.find("gdiprint: job file - ("), std::string::npos) << "the messages go to stderr: " << said;
  EXPECT_EQ(filesIn(dir_ + "/out"), (std::vector<std::string>{"job.prn", "jobs"}));
  EXPECT_EQ(filesIn(dir_ + "/out/jobs"), std::vector<std::string>{"job.prn"});
}

// SIGINT or SIGTERM at any point leaves nothing: not the job's temporary
// file, no picture, no debug picture, not the run's own system root.
TEST_F(GdiPrintTest, AStoppedRunLeavesNothingBehind) {
  const std::string tmp = dir_ + "/tmp";
  fs::create_directories(tmp);
  auto waitFor = [](pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // Stopped while it waits for a FIFO's reader: its system root exists by then.
  const std::string fifo = dir_ + "/out/printer";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  pid_t pid = Start({"--output=" + fifo}, tmp);
  for (int i = 0; i < 2000 && filesIn(tmp).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(filesIn(tmp).size(), 1u) << "the run's own system root";
  ::kill(pid, SIGTERM);
  EXPECT_EQ(waitFor(pid), 128 + SIGTERM);
  EXPECT_TRUE(filesIn(tmp).empty()) << (filesIn(tmp).empty() ? "" : filesIn(tmp)[0]);
  ASSERT_EQ(::unlink(fifo.c_str()), 0);

  // Stopped while the debug output writes its pictures: the job's pictures
  // and its temporary file exist by then.
  pid = Start({"--output=" + dir_ + "/out/job.prn", "--debug-output=bmp"}, tmp);
  bool writing = false;
  for (int i = 0; i < 12000 && !writing; ++i) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_ + "/out/job-bmp", ec))
      writing = writing || e.path().extension() == ".bmp";
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(writing) << "the debug output never started";
  ::kill(pid, SIGINT);
  EXPECT_EQ(waitFor(pid), 128 + SIGINT);
  std::string left;
  for (const auto& e : fs::recursive_directory_iterator(dir_ + "/out")) left += e.path().string() + " ";
  EXPECT_EQ(left, "");
  EXPECT_TRUE(filesIn(tmp).empty());
}

// The README's command: --help names the script, --direct and the output it
// writes by default; a relative --output is the caller's, not the
// repository's (the script changes folder).
TEST_F(GdiPrintTest, TheMainJobScriptSpeaksForItselfAndWritesWhereItIsCalled) {
  const std::string built = fs::path(GDIPRINT_PROGRAM).parent_path().parent_path().string();
  const std::string script = std::string(TAVO_SOURCE_DIR) + "/tools/main-job.sh";
  const std::string err = dir_ + "/stderr.txt", out = dir_ + "/stdout.txt";
  auto run = [&](const std::string& args) {
    const std::string cmd = "cd '" + dir_ + "/out' && TAVO_SYSTEM_ROOT='" + dir_ + "/system' TAVO_MAIN_JOB_BUILT='" +
                            built + "' bash '" + script + "' " + args + " >'" + out + "' 2>'" + err + "'";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(run("--help"), 0);
  std::vector<uint8_t> text = readFile(out);
  std::string usage(text.begin(), text.end());
  EXPECT_EQ(usage.rfind("usage: bash tools/main-job.sh [--direct] [options]\n", 0), 0u) << usage;
  EXPECT_NE(usage.find("  --direct "), std::string::npos) << usage;
  const std::string shown = fs::relative(built, TAVO_SOURCE_DIR).string() + "/out/tavo-sample.prn)";
  EXPECT_NE(usage.find("(default " + shown), std::string::npos) << usage;
  EXPECT_EQ(usage.find("gdiprint"), std::string::npos) << usage;
  ASSERT_EQ(run("--direct --help"), 0);
  text = readFile(out);
  usage.assign(text.begin(), text.end());
  EXPECT_EQ(usage.rfind("usage: bash tools/main-job.sh --direct [options]\n", 0), 0u) << usage;

  ASSERT_EQ(run("--output=here.prn --pictures=none"), 0);
  EXPECT_TRUE(fs::is_regular_file(dir_ + "/out/here.prn"));
  ASSERT_EQ(run("--direct --output=there.prn --pictures=none"), 0);
  EXPECT_TRUE(fs::is_regular_file(dir_ + "/out/there.prn"));
  text = readFile(out);
  EXPECT_EQ(std::string(text.begin(), text.end()).find("ZB_"), std::string::npos) << "no call trace by default";
  fs::remove(out);
  fs::remove(err);
  EXPECT_EQ(filesIn(dir_ + "/out"), (std::vector<std::string>{"here.prn", "there.prn"}));
}

}  // namespace
