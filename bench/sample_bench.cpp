// End to end, as the graphics driver prints: the ZB_* calls of one page
// through the rendering library loaded by name into a KORA job of the
// simulated spooler (render and encode), per page kind; and as the peer on
// the same content, Ghostscript rendering the page's PostScript at 600 dpi
// to a 32-bit CMYK raster that goes nowhere.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "bench/bench_pages.h"
#include "platform/tavo_sim.h"
#include "platform/winspool.h"
#include "tools/tavoprint/JobBlocks.h"
#include "tools/tavoprint/PrintJob.h"
#include "tools/tavoprint/ProcTable.h"
#include "tools/tavoprint/SampleDocument.h"

#ifndef TAVO_MODULE_DIR_DEFAULT
#define TAVO_MODULE_DIR_DEFAULT ""
#endif

extern char** environ;

namespace {

constexpr const char16_t* kPrinter = u"tavobench";
constexpr int kGsPages = 4;  // pages a Ghostscript run; its start-up is timed apart

enum class Kind { SampleColour, SampleMono, Text, Graphics, Geometry };

const DocPage& PageOf(Kind kind) {
    static const SampleDocument sample = SampleDocument_Build(benchpages::kResolution, true);
    static const DocPage text = benchpages::TextPage();
    static const DocPage graphics = benchpages::GraphicsPage();
    static const DocPage geometry = benchpages::GeometryPage();
    switch (kind) {
        case Kind::SampleColour: return sample.pages[0];
        case Kind::SampleMono: return sample.pages[1];
        case Kind::Text: return text;
        case Kind::Graphics: return graphics;
        default: return geometry;
    }
}

// Scratch folder in memory when there is one, so the job file costs no disk.
std::string ScratchDir() {
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path(ec);
    std::string dir = (base / "tavo-sample-benchXXXXXX").string();
    return mkdtemp(dir.data()) != nullptr ? dir : std::string();
}

// One job of the library into the simulated spooler's printer: pages are
// added one by one; Finish ends it and measures the job file.
struct Job {
    std::string dir;
    ProcTable procs{};
    JobBlocks blocks;
    HANDLE printer = nullptr;
    ZB_Handle* handle = nullptr;
    StepLog log;         // failed calls only: a bench job has thousands of pages
    int32_t pages = 0;
    std::string error;

    Job() {
        log.keepSteps = false;
        if (std::getenv("TAVO_MODULE_DIR") == nullptr) setenv("TAVO_MODULE_DIR", TAVO_MODULE_DIR_DEFAULT, 1);
        dir = ScratchDir();
        if (dir.empty() || !tavo_sim_SetSystemRoot((dir + "/system").c_str())) {
            error = "no scratch system root";
            return;
        }
        if (!ProcTable_Bind("tavozd.dll", &procs, &error)) return;
        tavo_sim_RemoveAllPrinters();
        DOC_INFO_1W doc{};
        char16_t name[] = u"tavo bench";
        doc.pDocName = reinterpret_cast<LPWSTR>(name);
        if (!tavo_sim_AddPrinter(kPrinter, u"FILE:", u"Tavo") || !OpenPrinterW(kPrinter, &printer, nullptr) ||
            StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)) == 0) {
            error = "no printer in the simulated spooler";
            return;
        }
        JobSettings settings;
        settings.inputResolution = benchpages::kResolution;
        settings.sink = SinkKind::Kora;
        settings.tempPrefix = dir + "/zb";
        settings.printerHandle = static_cast<int64_t>(reinterpret_cast<intptr_t>(printer));
        settings.outputLibrary = "spoolout.dll";
        settings.resourceLibrary = "zbres.dll";
        if (!JobBlocks_Build(settings, &blocks, &error)) return;
        handle = procs.initialize(&blocks.init, &blocks.output, &blocks.sink, blocks.colour.get(), blocks.debugRecord,
                                  &blocks.resource);
        if (handle == nullptr) {
            error = "ZB_Initialize failed";
            return;
        }
        PrintJob_StartJob(procs, handle, blocks, nullptr, &log);
        if (log.failed != 0) error = "job start failed: " + log.FailureSummary();
    }

    // One page as the host sends it; the number of failed calls.
    int Page(const DocPage& page) {
        const int32_t before = log.failed;
        PrintJob_RunPage(procs, handle, &blocks, page, ++pages, &log);
        return log.failed - before;
    }

    // Ends the job; the job file's size in bytes, -1 when there is none.
    int64_t Finish() {
        int64_t bytes = -1;
        if (handle != nullptr) {
            PrintJob_EndJob(procs, handle, nullptr, &log);
            procs.finalize(handle);
            handle = nullptr;
        }
        if (printer != nullptr) {
            EndDocPrinter(printer);
            ClosePrinter(printer);
            printer = nullptr;
            char path[1024];
            std::error_code ec;
            if (tavo_sim_GetLastJob(kPrinter, nullptr, path, sizeof path)) {
                const auto size = std::filesystem::file_size(path, ec);
                if (!ec) bytes = static_cast<int64_t>(size);
            }
        }
        return bytes;
    }

    ~Job() {
        Finish();
        if (procs.module != nullptr) ProcTable_Release(&procs);
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

void BM_Tavo(benchmark::State& state, Kind kind) {
    const DocPage& page = PageOf(kind);
    Job job;
    if (!job.error.empty()) return state.SkipWithError(job.error.c_str());
    int failed = 0;
    for (auto _ : state) failed += job.Page(page);
    const int64_t bytes = job.Finish();
    if (failed != 0) return state.SkipWithError((std::to_string(failed) + " ZB_* calls failed").c_str());
    if (bytes < 0) return state.SkipWithError("the spooler kept no job file");
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes_per_page"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
    state.counters["calls"] = static_cast<double>(page.calls.size());
}

// Runs `gs` on the program fed through a pipe; false when it cannot be run
// or does not end well.
bool RunGhostscript(const std::string& program) {
    static const char* const kArgs[] = {"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=bitcmyk",
                                        "-dGrayValues=256", "-r600", "-sOutputFile=/dev/null", "-", nullptr};
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "gs", &actions, nullptr, const_cast<char* const*>(kArgs), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    bool ok = spawned == 0;
    for (size_t at = 0; ok && at < program.size();) {
        const ssize_t n = write(fds[1], program.data() + at, program.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else at += static_cast<size_t>(n);
    }
    close(fds[1]);
    if (spawned != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Seconds(const std::string& program, bool* ok) {
    const auto t0 = std::chrono::steady_clock::now();
    *ok = RunGhostscript(program);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Each iteration is one run of kGsPages copies of the page; its time less
// that of an empty run (start-up, prolog, exit) is what the pages cost.
void BM_Ghostscript(benchmark::State& state, Kind kind) {
    signal(SIGPIPE, SIG_IGN);
    const DocPage& page = PageOf(kind);
    const std::string prolog = PageBuilder_PostScriptProlog();
    std::string program = prolog;
    for (int k = 0; k < kGsPages; ++k) program += page.postscript;
    bool ok = false;
    double empty = Seconds(prolog, &ok);
    if (!ok) return state.SkipWithError("gs cannot be run (install ghostscript)");
    empty = std::min(empty, Seconds(prolog, &ok));
    for (auto _ : state) {
        const double t = Seconds(program, &ok);
        if (!ok) return state.SkipWithError("gs failed on the page");
        state.SetIterationTime(std::max(t - empty, 1e-6) / kGsPages);
    }
    // Iteration time is per page, so items_per_second reads pages/s.
    state.SetItemsProcessed(state.iterations());
    state.counters["startup_ms"] = empty * 1e3;
    state.counters["ps_bytes_per_page"] = static_cast<double>(page.postscript.size());
}

BENCHMARK_CAPTURE(BM_Tavo, sample_colour, Kind::SampleColour)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tavo, sample_mono, Kind::SampleMono)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tavo, text, Kind::Text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tavo, graphics, Kind::Graphics)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tavo, geometry, Kind::Geometry)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ghostscript, sample_colour, Kind::SampleColour)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Ghostscript, sample_mono, Kind::SampleMono)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Ghostscript, text, Kind::Text)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Ghostscript, graphics, Kind::Graphics)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Ghostscript, geometry, Kind::Geometry)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
