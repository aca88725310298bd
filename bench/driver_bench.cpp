// The graphics driver from DDI calls to job bytes: a one-page and a 20-page
// document of solid rectangles played as GDI plays it (PDEV, surface,
// document, pages, end), through the real rendering library into a spooler
// job file, and through the recording stand-in of the library, whose calls
// cost next to nothing: the second run is the driver's own share.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/tavo_sim.h"
#include "platform/tavo_sim_store.h"
#include "tools/gdiplay/GdiPlay.h"

#ifndef TAVO_MODULE_DIR_DEFAULT
#define TAVO_MODULE_DIR_DEFAULT ""
#endif

namespace {

struct Setup {
  GdiDriver driver;
  DrvDevmode kora{}, recorded{};
  bool ok = false;
  Setup() {
    if (std::getenv("TAVO_MODULE_DIR") == nullptr) setenv("TAVO_MODULE_DIR", TAVO_MODULE_DIR_DEFAULT, 1);
    const std::string dir = "/tmp/tavo-driver-bench-" + std::to_string(getpid());
    if (!tavo_sim_SetSystemRoot((dir + "/system").c_str())) return;
    TAVO_SIM_DRIVER real{};
    real.name = u"Tavo";
    real.version = 3;
    TAVO_SIM_DRIVER rec{};
    rec.name = u"TavoRec";
    rec.version = 3;
    rec.dataFile = u"TAVOREC.DDD";
    if (!tavo_sim_AddPrinterDriver(&real) || !tavo_sim_AddPrinterDriver(&rec) ||
        !tavo_sim_AddPrinter(u"kora", u"FILE:", u"Tavo") || !tavo_sim_AddPrinter(u"rec", u"FILE:", u"TavoRec"))
      return;
    std::string error;
    ok = GdiPlay_MakeDevmode(u"kora", {}, &kora, &error) && GdiPlay_MakeDevmode(u"rec", {}, &recorded, &error) &&
         driver.Load(&error);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// Pages with a few dozen rectangles each, as a simple business document.
GdiDocument document(int pages) {
  GdiDocument doc;
  for (int p = 0; p < pages; ++p) {
    GdiPage page;
    for (int i = 0; i < 40; ++i) {
      const LONG x = 100 + (i % 5) * 800, y = 100 + (i / 5) * 800 + p % 7;
      page.rects.push_back({x, y, x + 600, y + 300, static_cast<ULONG>(i % 3 == 0 ? 0 : 0x3060C0)});
    }
    doc.pages.push_back(page);
  }
  return doc;
}

void run(benchmark::State& state, const char16_t* printer, bool kora) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  const int pages = static_cast<int>(state.range(0));
  const GdiDocument doc = document(pages);
  for (auto _ : state) {
    GdiPlayResult r;
    s.driver.Play(printer, kora ? &s.kora : &s.recorded, doc, &r);
    if (!r.ok) {
      state.SkipWithError(r.error.c_str());
      return;
    }
    state.PauseTiming();
    char path[1024];
    if (tavo_sim_GetLastJob(printer, nullptr, path, sizeof path)) unlink(path);
    state.ResumeTiming();
  }
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DriverToKora(benchmark::State& state) { run(state, u"kora", true); }
void BM_DriverOnly(benchmark::State& state) { run(state, u"rec", false); }

}  // namespace

BENCHMARK(BM_DriverToKora)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverOnly)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);
