// gdiprint: the main job. Prints the built-in sample document through
// GDI-level calls, the graphics driver, the rendering library and the
// simulated spooler to a job file, with a PNG of every sheet beside it;
// on a terminal it shows which page is being printed. The simulated system
// is the run's own unless TAVO_SYSTEM_ROOT names one. Interrupted or failed,
// it leaves nothing behind.
// One line on failure and exit status 1 (2 for a bad option).
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tools/gdiprint/GdiPrint.h"
#include "tools/hostkit/LeftOvers.h"
#include "tools/hostkit/PrivateRoot.h"

int main(int argc, char** argv) {
  LeftOvers_Install();
  GdiPrintOptions options;
  std::string error;
  if (!GdiPrint_ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "gdiprint: %s (see --help)\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(GdiPrint_Usage(), stdout);
    return 0;
  }
  PrivateRoot root;
  if (!root.Make("gdiprint", &error)) {
    std::fprintf(stderr, "gdiprint: %s\n", error.c_str());
    return 1;
  }
  // The job itself may be standard output: then the rest is said on stderr.
  FILE* say = options.outputPath == "-" ? stderr : stdout;
  GdiPrintResult result;
  if (!GdiPrint_Run(options, say, &result, isatty(fileno(stderr)) ? stderr : nullptr)) {
    std::fprintf(stderr, "gdiprint: %s\n", result.error.c_str());
    return 1;
  }
  std::fprintf(say, "gdiprint: job file %s (%zu bytes)\n", result.output.c_str(), result.bytes);
  for (const std::string& png : result.pngs) std::fprintf(say, "gdiprint: picture %s\n", png.c_str());
  for (const std::string& bmp : result.bmps) std::fprintf(say, "gdiprint: debug picture %s\n", bmp.c_str());
  return 0;
}
