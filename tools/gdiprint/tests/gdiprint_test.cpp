// The main job end to end: the sample through GDI-level calls, tavoim, the
// real rendering library and the simulated spooler; the job file's KORA
// stream decoded by the test readers of the formatter and the codec.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "KoraReader.h"
#include "SQ21Reader.h"
#include "platform/tavo_sim.h"
#include "tools/gdiprint/GdiPrint.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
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
  kora_test::Job Print(std::vector<const char*> args, GdiPrintResult* r, std::string* header) {
    args.insert(args.begin(), "gdiprint");
    const std::string output = "--output=" + dir_ + "/out/job.prn";
    args.push_back(output.c_str());
    GdiPrintOptions o;
    std::string error;
    EXPECT_TRUE(GdiPrint_ParseOptions(static_cast<int>(args.size()), args.data(), &o, &error)) << error;
    EXPECT_TRUE(GdiPrint_Run(o, nullptr, r)) << r->error;
    return koraOf(readFile(dir_ + "/out/job.prn"), header);
  }
  // The program itself: exit status, what it said on stderr.
  int Run(const std::string& args, std::string* said, const std::string& moduleDir = "") {
    const std::string err = dir_ + "/stderr.txt";
    std::string env = "TAVO_SYSTEM_ROOT='" + dir_ + "/system' ";
    if (!moduleDir.empty()) env += "TAVO_MODULE_DIR='" + moduleDir + "' ";
    const int status = std::system((env + GDIPRINT_PROGRAM " " + args + " >/dev/null 2>'" + err + "'").c_str());
    const std::vector<uint8_t> text = readFile(err);
    said->assign(text.begin(), text.end());
    fs::remove(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // A module folder holding every module but one.
  std::string ModulesWithout(const std::string& name) {
    const std::string to = dir_ + "/modules";
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(std::getenv("TAVO_MODULE_DIR")))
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
  ASSERT_EQ(kora.pages.size(), 2u);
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
  ASSERT_EQ(r.pngs.size(), 2u);
  const int32_t offset = 42 * 600 / 254;
  for (const auto& p : probes) {
    EXPECT_TRUE(near(s.Rgb(p.x, p.y), p.rgb)) << p.what;
    EXPECT_TRUE(near(pngPixel(r.pngs[0], (p.x + offset) / 8, (p.y + offset) / 8), p.rgb)) << p.what << " (PNG)";
  }
  const Sheet gray = decode(kora.pages[1]);
  ASSERT_TRUE(gray.plane.ok) << gray.plane.error;
  EXPECT_TRUE(near(gray.Rgb(1000, 700), C{0, 0, 0}));
  EXPECT_TRUE(near(gray.Rgb(3300, 1100), C{128, 128, 128}));
  EXPECT_EQ(filesIn(dir_ + "/out"), (std::vector<std::string>{"job-page-1.png", "job-page-2.png", "job.prn"}));
}

// --mono is the driver's Black and White: every page is a gray plane,
// the colours as their light; --nup=2 puts both pages on one sheet;
// --resolution sets the surface's dots; --duplex and --copies reach the
// job header.
TEST_F(GdiPrintTest, MonoGrayPagesTwoUpHalvesTheSheetsAndTheOtherSettings) {
  GdiPrintResult r;
  std::string header;
  kora_test::Job kora = Print({"--mono"}, &r, &header);
  ASSERT_TRUE(kora.ok) << kora.error;
  ASSERT_EQ(kora.pages.size(), 2u);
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

  kora = Print({"--nup=2"}, &r, &header);
  ASSERT_TRUE(kora.ok) << kora.error;
  EXPECT_EQ(kora.pages.size(), 1u);
  EXPECT_EQ(r.pngs.size(), 1u);
  EXPECT_FALSE(fs::exists(dir_ + "/out/job-page-2.png")) << "the longer job's second picture is gone";
  // At 300 dpi the surface's dots are twice the printer's.
  kora = Print({"--resolution=300"}, &r, &header);
  ASSERT_TRUE(kora.ok) << kora.error;
  ASSERT_EQ(kora.pages.size(), 2u);
  const Sheet coarse = decode(kora.pages[0]);
  ASSERT_TRUE(coarse.plane.ok) << coarse.plane.error;
  EXPECT_TRUE(near(coarse.Rgb(1800, 1600), {255, 0, 0})) << "the red rectangle's centre";
  EXPECT_TRUE(near(coarse.Rgb(3400, 1600), {0, 0, 255})) << "the blue ellipse's centre";
  kora = Print({"--duplex=long"}, &r, &header);
  ASSERT_TRUE(kora.ok) << kora.error;
  EXPECT_NE(header.find("@PJL SET DUPLEX=ON"), std::string::npos) << header;
  // This printer makes the copies: the header asks, the stream holds each page once.
  kora = Print({"--copies=3"}, &r, &header);
  ASSERT_TRUE(kora.ok) << kora.error;
  EXPECT_NE(header.find("@PJL SET COPIES=3"), std::string::npos) << header;
  EXPECT_EQ(kora.pages.size(), 2u);
}

// The progress counts the document's pages, each line over the last.
TEST_F(GdiPrintTest, ProgressCountsThePages) {
  GdiPrintOptions o;
  o.outputPath = dir_ + "/out/job.prn";
  o.pictures = false;
  const std::string log = dir_ + "/progress.txt";
  FILE* f = std::fopen(log.c_str(), "w");
  ASSERT_NE(f, nullptr);
  GdiPrintResult r;
  EXPECT_TRUE(GdiPrint_Run(o, nullptr, &r, f)) << r.error;
  std::fclose(f);
  const std::vector<uint8_t> text = readFile(log);
  EXPECT_EQ(std::string(text.begin(), text.end()), "\rgdiprint: page 1 of 2\rgdiprint: page 2 of 2\n");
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
      {"--output=" + dir_ + "/nowhere/job.prn", 1, "gdiprint: cannot write the job file " + dir_ + "/nowhere/job.prn\n"},
      {"--resolution=1200", 2, "gdiprint: --resolution takes 600 or 300, not \"1200\" (see --help)\n"},
      {"--output=" + out, 1, "gdiprint: tavoim.dll does not load\n", "tavoim.so"},
      {"--output=" + out, 1, "gdiprint: the driver failed the job: DrvStartDoc failed\n", "tavozd.so"},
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

}  // namespace
