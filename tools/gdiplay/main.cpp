// gdiplay: prints a one-page document of solid rectangles through the
// graphics driver, as GDI would, to a printer of the simulated spooler,
// and names the spooler's job file.
#include <cstdio>
#include <string>

#include "platform/tavo_sim.h"
#include "platform/tavo_sim_store.h"
#include "platform/winstring.h"
#include "tools/gdiplay/GdiPlay.h"

int main(int argc, char** argv) {
  const char16_t* printer = u"gdiplay";
  TAVO_SIM_DRIVER d{};
  d.name = u"Tavo";
  d.version = 3;
  if (!tavo_sim_AddPrinterDriver(&d)) return 2;
  tavo_sim_AddPrinter(printer, u"FILE:", u"Tavo");
  GdiDocument doc;
  doc.name = u"gdiplay sample";
  doc.pages.push_back(GdiPlay_SamplePage());
  DrvDevmode dm{};
  std::string error;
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
  for (const std::string& c : result.calls) std::printf("%s\n", c.c_str());
  char path[1024];
  if (tavo_sim_GetLastJob(printer, nullptr, path, sizeof path)) std::printf("job file: %s\n", path);
  (void)argc;
  (void)argv;
  return result.ok ? 0 : 1;
}
