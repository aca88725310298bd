// gdiplay: prints a one-page document of the host's sample shapes through
// the graphics driver, as GDI would, to a printer of the simulated spooler
// (a system of the run's own unless TAVO_SYSTEM_ROOT names one), says every
// DDI call with its answer and writes the spooler's job file to the output.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/tavo_sim.h"
#include "platform/tavo_sim_store.h"
#include "platform/winstring.h"
#include "tools/gdiplay/GdiPlay.h"
#include "tools/hostkit/JobOutput.h"
#include "tools/hostkit/LeftOvers.h"
#include "tools/hostkit/PrivateRoot.h"

namespace {

const char kUsage[] =
    "usage: gdiplay [--output=PATH]\n"
    "  --output=PATH   the job file (default ./gdiplay-sample.prn; - for standard output)\n"
    "  --help          this text\n";

// An empty file is a successful read with no bytes, so the caller has to test both `*ok` and the
// size; a file that cannot be opened gives false and no bytes.
std::vector<uint8_t> readAll(const char* path, bool* ok) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path, "rb");
  *ok = f != nullptr;
  if (f == nullptr) return bytes;
  uint8_t buf[65536];
  // fread returns 0 at the end of the file and on an error alike, so ferror has to tell them apart
  // while the stream is still open.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
  *ok = std::ferror(f) == 0;
  std::fclose(f);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  LeftOvers_Install();
  std::string output = "gdiplay-sample.prn";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // The prefix is 9 characters long. An empty value, as in "--output=", fails this test and ends
    // below as an unknown option with exit code 2.
    if (std::strncmp(argv[i], "--output=", 9) == 0 && argv[i][9] != '\0') {
      output = argv[i] + 9;
      continue;
    }
    std::fprintf(stderr, "gdiplay: unknown option \"%s\"\n%s", argv[i], kUsage);
    return 2;
  }
  std::string error;
  // Declared before the output and the driver, so it is destroyed after them on every return.
  PrivateRoot root;
  if (!root.Make("gdiplay", &error)) {
    std::fprintf(stderr, "gdiplay: %s\n", error.c_str());
    return 1;
  }
  // With "-" the job's bytes own standard output, so the call log moves to standard error to keep
  // the two apart.
  FILE* say = output == "-" ? stderr : stdout;
  JobOutput out;
  // Opened before anything is printed, so an unusable path ends the run early.
  if (!out.Open(output, &error)) {
    std::fprintf(stderr, "gdiplay: %s\n", error.c_str());
    return 1;
  }
  const char16_t* printer = u"gdiplay";
  TAVO_SIM_DRIVER d{};
  d.name = u"Tavo";
  d.version = 3;
  if (!tavo_sim_AddPrinterDriver(&d) || !tavo_sim_AddPrinter(printer, u"FILE:", u"Tavo")) {
    std::fprintf(stderr, "gdiplay: the printer cannot be installed in the simulated spooler\n");
    return 1;
  }
  GdiDocument doc;
  doc.name = u"gdiplay sample";
  doc.pages.push_back(GdiPlay_SamplePage());
  DrvDevmode dm{};
  // Needs the printer installed above, since the defaults come from its database; the empty list
  // changes none of them.
  if (!GdiPlay_MakeDevmode(printer, {}, &dm, &error)) {
    std::fprintf(stderr, "gdiplay: %s\n", error.c_str());
    return 1;
  }
  GdiDriver driver;
  if (!driver.Load(&error)) {
    std::fprintf(stderr, "gdiplay: %s\n", error.c_str());
    return 1;
  }
  GdiPlayResult result;
  driver.Play(printer, &dm, doc, &result);
  // Listed before the result is checked, so a failed run still shows how far it got.
  for (const std::string& c : result.calls) std::fprintf(say, "%s\n", c.c_str());
  char path[1024];
  if (!result.ok) {
    std::fprintf(stderr, "gdiplay: %s\n", result.error.c_str());
    return 1;
  }
  // Stays false when the spooler has no job, which the check below then reports like an unreadable
  // file.
  bool read = false;
  const std::vector<uint8_t> job =
      tavo_sim_GetLastJob(printer, nullptr, path, sizeof path) ? readAll(path, &read) : std::vector<uint8_t>{};
  if (!read || job.empty()) {
    std::fprintf(stderr, "gdiplay: the spooler kept no job file\n");
    return 1;
  }
  // Commit runs only after a complete Write.
  if (!out.Write(job, &error) || !out.Commit(&error)) {
    std::fprintf(stderr, "gdiplay: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(say, "job file: %s (%zu bytes)\n", output.c_str(), job.size());
  return 0;
}
