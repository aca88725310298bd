// gdiprint: the main job. Prints the built-in sample document through
// GDI-level calls, the graphics driver, the rendering library and the
// simulated spooler to a job file, with a PNG of every sheet beside it;
// on a terminal it shows which page is being printed.
// One line on failure and exit status 1 (2 for a bad option).
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tools/gdiprint/GdiPrint.h"

int main(int argc, char** argv) {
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
  GdiPrintResult result;
  if (!GdiPrint_Run(options, stdout, &result, isatty(fileno(stderr)) ? stderr : nullptr)) {
    std::fprintf(stderr, "gdiprint: %s\n", result.error.c_str());
    return 1;
  }
  std::printf("gdiprint: job file %s (%zu bytes)\n", result.output.c_str(), result.bytes);
  for (const std::string& png : result.pngs) std::printf("gdiprint: picture %s\n", png.c_str());
  for (const std::string& bmp : result.bmps) std::printf("gdiprint: debug picture %s\n", bmp.c_str());
  return 0;
}
