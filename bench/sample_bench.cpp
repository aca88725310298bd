// End to end, as the graphics driver prints: the ZB_* calls of a page
// through the rendering library loaded by name into a KORA job of the
// simulated spooler (render and encode), per page kind; and as the peer on
// the same content, Ghostscript rendering the page's PostScript at 600 dpi,
// read from a file, to a raster that goes nowhere (32-bit CMYK, and 8-bit
// gray for the mono pages). Both sides are timed alike: a run of one page
// and a run of kRunPages copies, start-up included in each, and the page
// costs (t(kRunPages) - t(1)) / (kRunPages - 1), so neither the start-up
// nor a first page's one-off costs count as page time.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_pages.h"
#include "platform/tavo_sim.h"
#include "platform/tavo_sim_store.h"
#include "platform/winspool.h"
#include "tools/gdiplay/GdiPlay.h"
#include "tools/gdiprint/GdiPrint.h"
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
// Pages of the long run on either side. Ghostscript's first page carries a
// one-off colour-link set-up, ours the first band and pool allocations.
constexpr int kRunPages = 5;

enum class Kind {
    SampleColour, SampleMono, Text, Graphics, Geometry, TrapColour,
    Gdi1, Gdi2, Gdi3, Gdi4, PhotoColour, PhotoGray, RealText,
};

bool IsGdi(Kind kind) { return kind >= Kind::Gdi1; }

// The library road's page with the trapping filter ahead of the codec.
bool Trapping(Kind kind) { return kind == Kind::TrapColour; }

const DocPage& PageOf(Kind kind) {
    static const SampleDocument sample = SampleDocument_Build(benchpages::kResolution, true);
    static const DocPage text = benchpages::TextPage();
    static const DocPage graphics = benchpages::GraphicsPage();
    static const DocPage geometry = benchpages::GeometryPage();
    switch (kind) {
        case Kind::SampleColour:
        case Kind::TrapColour: return sample.pages[0];
        case Kind::SampleMono: return sample.pages[1];
        case Kind::Text: return text;
        case Kind::Graphics: return graphics;
        default: return geometry;
    }
}

// ---- The GDI road: the main job's pages from GDI-level calls to job bytes ----

// The printable area of A4 in surface dots, as far as the photo pages fill it.
constexpr LONG kPhotoWidth = 4720, kPhotoHeight = 6770;

// A photograph-like 24-bit image the size of the printable area, shown 1:1:
// smooth value noise of three octaves per channel (a cell of 96, 24 and 6
// dots) with a grain of +-2, from a fixed seed; gray: the three channels
// alike.
GdiPage PhotoPage(bool gray) {
    std::mt19937 random(gray ? 11 : 5);
    const int channels = gray ? 1 : 3;
    struct Octave {
        int cell, weight;
        int gw, gh;
        std::vector<uint8_t> grid;  // per channel, (gw x gh) values
    };
    std::vector<Octave> octaves = {{96, 150, 0, 0, {}}, {24, 70, 0, 0, {}}, {6, 30, 0, 0, {}}};
    for (Octave& o : octaves) {
        o.gw = kPhotoWidth / o.cell + 2;
        o.gh = kPhotoHeight / o.cell + 2;
        o.grid.resize(static_cast<size_t>(o.gw) * o.gh * channels);
        for (uint8_t& v : o.grid) v = static_cast<uint8_t>(random() & 0xFF);
    }
    GdiImage image;
    image.width = kPhotoWidth;
    image.height = kPhotoHeight;
    image.dest = {0, 0, kPhotoWidth, kPhotoHeight};
    image.bgr.resize(static_cast<size_t>(kPhotoWidth) * kPhotoHeight * 3);
    uint8_t* out = image.bgr.data();
    for (LONG y = 0; y < kPhotoHeight; ++y) {
        for (LONG x = 0; x < kPhotoWidth; ++x, out += 3) {
            const uint32_t grain = static_cast<uint32_t>(random());
            int value[3] = {0, 0, 0};
            for (int ch = 0; ch < channels; ++ch) {
                int sum = 0;
                for (const Octave& o : octaves) {
                    const int gx = x / o.cell, gy = y / o.cell, fx = x % o.cell, fy = y % o.cell;
                    auto at = [&](int i, int j) {
                        return int{o.grid[(static_cast<size_t>(gy + j) * o.gw + gx + i) * channels + ch]};
                    };
                    const int top = at(0, 0) * (o.cell - fx) + at(1, 0) * fx;
                    const int bottom = at(0, 1) * (o.cell - fx) + at(1, 1) * fx;
                    sum += (top * (o.cell - fy) + bottom * fy) / (o.cell * o.cell) * o.weight;
                }
                const int v = sum / 250 + static_cast<int>((grain >> (8 * ch)) % 5) - 2;
                value[ch] = std::clamp(v, 0, 255);
            }
            if (gray) value[1] = value[2] = value[0];
            out[0] = static_cast<uint8_t>(value[2]);  // blue first
            out[1] = static_cast<uint8_t>(value[1]);
            out[2] = static_cast<uint8_t>(value[0]);
        }
    }
    GdiPage page;
    page.images.push_back(std::move(image));
    return page;
}

// A page of running text in Arial (Liberation Sans) of 10 points: 66 lines
// 12 points apart, black, each about 100 characters of ordinary prose.
GdiPage RealTextPage() {
    static const std::u16string words =
        u"The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs. "
        u"Sphinx of black quartz, judge my vow: 0123456789, when zombies arrive, quickly fax Judge Pat. ";
    GdiPage page;
    for (int line = 0; line < 66; ++line) {
        const size_t start = static_cast<size_t>(line * 37) % (words.size() / 2);
        page.texts.push_back({u"Arial", 83, words.substr(start, 100), 150, 100 + 100 * line, 0x000000});
    }
    return page;
}

// A page of the main job's sample (Gdi1-Gdi4: its pages 1-4) or of the
// photo and text pages.
const GdiPage& GdiPageOf(Kind kind) {
    static const GdiDocument doc = GdiPrint_SampleDocument();
    if (kind == Kind::PhotoColour) {
        static const GdiPage photo = PhotoPage(false);
        return photo;
    }
    if (kind == Kind::PhotoGray) {
        static const GdiPage photo = PhotoPage(true);
        return photo;
    }
    if (kind == Kind::RealText) {
        static const GdiPage text = RealTextPage();
        return text;
    }
    return doc.pages.at(static_cast<size_t>(kind) - static_cast<size_t>(Kind::Gdi1));
}

// The PostScript name of the Liberation face the font layer takes for a
// Windows face.
const char* PostScriptFace(const GdiText& t) {
    const bool serif = t.face == u"Times New Roman" || t.face == u"Liberation Serif";
    const bool bold = t.weight >= 600;
    if (serif) return bold ? (t.italic ? "LiberationSerif-BoldItalic" : "LiberationSerif-Bold")
                           : (t.italic ? "LiberationSerif-Italic" : "LiberationSerif");
    return bold ? (t.italic ? "LiberationSans-BoldItalic" : "LiberationSans-Bold")
                : (t.italic ? "LiberationSans-Italic" : "LiberationSans");
}

// The PostScript twin of a GDI page: the same shapes in surface dots at 600
// dpi from the printable area's corner (4.2 mm in), y downwards.
std::string GdiPostScript(const GdiPage& page) {
    std::string ps = "gsave 72 600 div dup scale 99 7016 99 sub translate 1 -1 scale\n";
    char b[256];
    auto colour = [&](ULONG c) {
        std::snprintf(b, sizeof b, "%.4f %.4f %.4f setrgbcolor\n", (c >> 16 & 0xFF) / 255.0, (c >> 8 & 0xFF) / 255.0,
                      (c & 0xFF) / 255.0);
        ps += b;
    };
    for (const GdiRect& r : page.rects) {
        colour(r.colour);
        std::snprintf(b, sizeof b, "%d %d %d %d rectfill\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
        ps += b;
    }
    for (const GdiClippedRect& c : page.clipped) {
        colour(c.rect.colour);
        std::snprintf(b, sizeof b, "gsave %d %d %d %d rectclip %d %d %d %d rectfill grestore\n", c.clip.left,
                      c.clip.top, c.clip.right - c.clip.left, c.clip.bottom - c.clip.top, c.rect.left, c.rect.top,
                      c.rect.right - c.rect.left, c.rect.bottom - c.rect.top);
        ps += b;
    }
    for (const GdiEllipse& e : page.ellipses) {
        colour(e.colour);
        std::snprintf(b, sizeof b, "gsave newpath %g %g translate %g %g scale 0 0 1 0 360 arc fill grestore\n",
                      (e.left + e.right) / 2.0, (e.top + e.bottom) / 2.0, (e.right - e.left) / 2.0,
                      (e.bottom - e.top) / 2.0);
        ps += b;
    }
    for (const GdiLine& l : page.lines) {
        colour(l.colour);
        std::snprintf(b, sizeof b, "%g setlinewidth 0 setlinecap 1 setlinejoin [", l.width > 0 ? l.width : 1.0f);
        ps += b;
        for (float d : l.dashes) ps += std::to_string(static_cast<int>(d)) + " ";
        ps += "] 0 setdash newpath";
        for (size_t i = 0; i < l.points.size(); ++i) {
            std::snprintf(b, sizeof b, " %d %d %s", l.points[i].x, l.points[i].y, i == 0 ? "moveto" : "lineto");
            ps += b;
        }
        ps += " stroke [] 0 setdash\n";
    }
    for (const GdiImage& im : page.images) {
        std::snprintf(b, sizeof b, "gsave %d %d translate %d %d scale %d %d 8 [%d 0 0 %d 0 0] ", im.dest.left,
                      im.dest.top, im.dest.right - im.dest.left, im.dest.bottom - im.dest.top, im.width, im.height,
                      im.width, im.height);
        ps += b;
        // Large images go as raw bytes read from the program itself (hex
        // would double the file and Ghostscript's scanning of it).
        const bool raw = im.bgr.size() > (size_t{1} << 16);
        ps += raw ? "currentfile false 3 colorimage\n" : "<";
        const size_t at = ps.size();
        ps.resize(at + (raw ? im.bgr.size() : 0));
        for (size_t i = 0; i + 2 < im.bgr.size(); i += 3) {  // blue first: red first for PostScript
            if (raw) {
                ps[at + i] = static_cast<char>(im.bgr[i + 2]);
                ps[at + i + 1] = static_cast<char>(im.bgr[i + 1]);
                ps[at + i + 2] = static_cast<char>(im.bgr[i]);
                continue;
            }
            std::snprintf(b, sizeof b, "%02x%02x%02x", im.bgr[i + 2], im.bgr[i + 1], im.bgr[i]);
            ps += b;
        }
        ps += raw ? "\ngrestore\n" : "> false 3 colorimage grestore\n";
    }
    // Text at GDI's baseline origin, upright again in the flipped space.
    for (const GdiText& t : page.texts) {
        POINTL origin{t.x, t.y + t.emHeight * 905 / 1000};
        GdiPlay_TextOrigin(t, &origin);
        colour(t.colour);
        std::snprintf(b, sizeof b, "gsave %d %d translate 1 -1 scale /%s findfont %d scalefont setfont 0 0 moveto (",
                      origin.x, origin.y, PostScriptFace(t), t.emHeight);
        ps += b;
        for (char16_t ch : t.text) {
            if (ch == u'(' || ch == u')' || ch == u'\\') ps += '\\';
            ps += ch < 0x80 ? static_cast<char>(ch) : '?';
        }
        ps += ") show grestore\n";
    }
    return ps + "grestore showpage\n";
}

const std::string& PostScriptOf(Kind kind) {
    static std::string gdi[static_cast<size_t>(Kind::RealText) - static_cast<size_t>(Kind::Gdi1) + 1];
    if (!IsGdi(kind)) return PageOf(kind).postscript;
    std::string& ps = gdi[static_cast<size_t>(kind) - static_cast<size_t>(Kind::Gdi1)];
    if (ps.empty()) ps = GdiPostScript(GdiPageOf(kind));
    return ps;
}

double Since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Scratch folder in memory when there is one, so files cost no disk.
std::string ScratchDir() {
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path(ec);
    std::string dir = (base / "tavo-sample-benchXXXXXX").string();
    return mkdtemp(dir.data()) != nullptr ? dir : std::string();
}

struct ScratchFolder {
    std::string dir = ScratchDir();
    ~ScratchFolder() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

// The size in bytes of the printer's last job file, which is removed (kept
// first as TAVO_BENCH_KEEP_JOB, for comparing a build's job bytes with
// another's); -1 when there is none.
int64_t TakeLastJob(const char16_t* printer) {
    char path[1024];
    if (!tavo_sim_GetLastJob(printer, nullptr, path, sizeof path)) return -1;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    const int64_t bytes = ec ? -1 : static_cast<int64_t>(size);
    if (const char* keep = std::getenv("TAVO_BENCH_KEEP_JOB")) {
        std::filesystem::copy_file(path, keep, std::filesystem::copy_options::overwrite_existing, ec);
    }
    std::filesystem::remove(path, ec);
    return bytes;
}

// One job of the library into the simulated spooler's printer, from binding
// the library by name to unloading it: pages are added one by one; Finish
// ends the job and measures the job file.
struct Job {
    ProcTable procs{};
    JobBlocks blocks;
    HANDLE printer = nullptr;
    ZB_Handle* handle = nullptr;
    StepLog log;  // failed calls only
    int32_t pages = 0;
    std::string error;

    Job(const std::string& dir, bool trapping) {
        log.keepSteps = false;
        if (!tavo_sim_SetSystemRoot((dir + "/system").c_str())) {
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
        settings.trapping = trapping;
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

    // Ends the job and unloads the library; the job file's size in bytes, -1
    // when there is none.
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
            bytes = TakeLastJob(kPrinter);
        }
        if (procs.module != nullptr) ProcTable_Release(&procs);
        return bytes;
    }

    ~Job() { Finish(); }
};

// A whole job of `pages` copies of the page: its seconds and job-file bytes;
// false with *error when a call failed. Not inlined: the instruction count
// collects inside it alone.
[[gnu::noinline]] bool TimeJob(const std::string& dir, const DocPage& page, bool trapping, int pages, double* seconds,
                               int64_t* bytes, std::string* error) {
    const auto t0 = std::chrono::steady_clock::now();
    Job job(dir, trapping);
    if (!job.error.empty()) {
        *error = job.error;
        return false;
    }
    int failed = 0;
    for (int k = 0; k < pages; ++k) failed += job.Page(page);
    *bytes = job.Finish();
    *seconds = Since(t0);
    if (failed != 0) *error = std::to_string(failed) + " ZB_* calls failed";
    else if (*bytes < 0) *error = "the spooler kept no job file";
    return error->empty();
}

// The main job's printer (the sample model) in the simulated spooler, with
// the DEVMODE of its defaults, as gdiprint installs it.
constexpr const char16_t* kGdiPrinter = u"tavobench gdi";

bool GdiPrinter(const std::string& dir, DrvDevmode* devmode, std::string* error) {
    if (!tavo_sim_SetSystemRoot((dir + "/system").c_str())) {
        *error = "no scratch system root";
        return false;
    }
    TAVO_SIM_DRIVER d{};
    d.name = u"Tavo";
    d.version = 3;
    d.dataFile = u"TAVOJOB.DDD";
    tavo_sim_RemoveAllPrinters();
    if (!tavo_sim_AddPrinterDriver(&d) || !tavo_sim_AddPrinter(kGdiPrinter, u"FILE:", u"Tavo")) {
        *error = "no printer in the simulated spooler";
        return false;
    }
    return GdiPlay_MakeDevmode(kGdiPrinter, {}, devmode, error);
}

// A whole GDI job of `pages` copies of the page, as an application prints
// in this process: the driver loaded by name and enabled, the document
// played as DDI calls through the driver and the rendering library into
// the spooler's job file, the driver unloaded. Seconds and job-file bytes.
[[gnu::noinline]] bool TimeGdiJob(const DrvDevmode& devmode, const GdiPage& page, int pages, double* seconds, int64_t* bytes,
                std::string* error) {
    GdiDocument doc;
    doc.name = u"tavo bench";
    doc.pages.assign(static_cast<size_t>(pages), page);
    const auto t0 = std::chrono::steady_clock::now();
    GdiDriver driver;
    if (!driver.Load(error)) return false;
    GdiPlayResult r;
    driver.Play(kGdiPrinter, &devmode, doc, &r);
    driver.Unload();
    *seconds = Since(t0);
    *bytes = TakeLastJob(kGdiPrinter);
    if (!r.ok) *error = "the driver failed the job: " + r.error;
    else if (*bytes < 0) *error = "the spooler kept no job file";
    return error->empty();
}

// As BM_Tavo, from GDI-level calls: a one-page and a kRunPages job.
void BM_Gdi(benchmark::State& state, Kind kind) {
    if (std::getenv("TAVO_MODULE_DIR") == nullptr) setenv("TAVO_MODULE_DIR", TAVO_MODULE_DIR_DEFAULT, 1);
    const GdiPage& page = GdiPageOf(kind);
    ScratchFolder scratch;
    DrvDevmode devmode{};
    std::string error;
    if (scratch.dir.empty()) return state.SkipWithError("no scratch folder");
    if (!GdiPrinter(scratch.dir, &devmode, &error)) return state.SkipWithError(error.c_str());
    double first = 0, extraBytes = 0;
    bool oneFirst = true;
    for (auto _ : state) {
        double t1 = 0, tn = 0;
        int64_t b1 = 0, bn = 0;
        bool ok = true;
        for (int order = 0; order < 2 && ok; ++order) {
            if ((order == 0) == oneFirst) ok = TimeGdiJob(devmode, page, 1, &t1, &b1, &error);
            else ok = TimeGdiJob(devmode, page, kRunPages, &tn, &bn, &error);
        }
        if (!ok) return state.SkipWithError(error.c_str());
        oneFirst = !oneFirst;
        state.SetIterationTime(std::max(tn - t1, 1e-6) / (kRunPages - 1));
        first += t1;
        extraBytes += static_cast<double>(bn - b1) / (kRunPages - 1);
    }
    const auto n = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.counters["first_ms"] = first / n * 1e3;
    state.counters["bytes_per_page"] = extraBytes / n;
}

// Each iteration is a one-page job and a kRunPages job, in alternating
// order; the iteration time is the difference over the extra pages.
void BM_Tavo(benchmark::State& state, Kind kind) {
    if (std::getenv("TAVO_MODULE_DIR") == nullptr) setenv("TAVO_MODULE_DIR", TAVO_MODULE_DIR_DEFAULT, 1);
    const DocPage& page = PageOf(kind);
    ScratchFolder scratch;
    if (scratch.dir.empty()) return state.SkipWithError("no scratch folder");
    double first = 0, extraBytes = 0;
    bool oneFirst = true;
    std::string error;
    for (auto _ : state) {
        double t1 = 0, tn = 0;
        int64_t b1 = 0, bn = 0;
        bool ok = true;
        for (int order = 0; order < 2 && ok; ++order) {
            if ((order == 0) == oneFirst) ok = TimeJob(scratch.dir, page, Trapping(kind), 1, &t1, &b1, &error);
            else ok = TimeJob(scratch.dir, page, Trapping(kind), kRunPages, &tn, &bn, &error);
        }
        if (!ok) return state.SkipWithError(error.c_str());
        oneFirst = !oneFirst;
        state.SetIterationTime(std::max(tn - t1, 1e-6) / (kRunPages - 1));
        first += t1;
        extraBytes += static_cast<double>(bn - b1) / (kRunPages - 1);
    }
    const auto n = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.counters["first_ms"] = first / n * 1e3;
    state.counters["bytes_per_page"] = extraBytes / n;
    state.counters["calls"] = static_cast<double>(page.calls.size());
}

enum class GsDevice { Cmyk32, Gray8 };

// Runs `gs` on a PostScript file with no input on stdin and no output
// anywhere; false when it cannot be run or does not end well.
bool RunGhostscript(GsDevice device, const std::string& file) {
    std::vector<std::string> args = {"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH"};
    if (device == GsDevice::Cmyk32) {
        args.insert(args.end(), {"-sDEVICE=bitcmyk", "-dGrayValues=256"});
    } else {
        args.emplace_back("-sDEVICE=pgmraw");
    }
    args.insert(args.end(), {"-r600", "-sOutputFile=/dev/null", file});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "gs", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

// As BM_Tavo: each iteration a one-page run and a kRunPages run of one gs
// process each, the program read from a file in memory.
void BM_Ghostscript(benchmark::State& state, Kind kind, GsDevice device) {
    const std::string& postscript = PostScriptOf(kind);
    ScratchFolder scratch;
    if (scratch.dir.empty()) return state.SkipWithError("no scratch folder");
    const std::string prolog = PageBuilder_PostScriptProlog();
    std::string many = prolog;
    for (int k = 0; k < kRunPages; ++k) many += postscript;
    const std::string one = scratch.dir + "/one.ps", more = scratch.dir + "/pages.ps";
    if (!WriteFile(one, prolog + postscript) || !WriteFile(more, many)) {
        return state.SkipWithError("cannot write the PostScript files");
    }
    if (!RunGhostscript(device, one)) return state.SkipWithError("gs cannot be run (install ghostscript)");
    double first = 0;
    bool oneFirst = true;
    for (auto _ : state) {
        double t1 = 0, tn = 0;
        bool ok = true;
        for (int order = 0; order < 2 && ok; ++order) {
            const bool single = (order == 0) == oneFirst;
            const auto t0 = std::chrono::steady_clock::now();
            ok = RunGhostscript(device, single ? one : more);
            (single ? t1 : tn) = Since(t0);
        }
        if (!ok) return state.SkipWithError("gs failed on the page");
        oneFirst = !oneFirst;
        state.SetIterationTime(std::max(tn - t1, 1e-6) / (kRunPages - 1));
        first += t1;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["first_ms"] = first / static_cast<double>(state.iterations()) * 1e3;
    state.counters["ps_bytes_per_page"] = static_cast<double>(postscript.size());
}

// Each page kind's cases side by side, so that a run keeps them close in
// time (and --benchmark_enable_random_interleaving mixes them further).
void Register(const char* name, Kind kind, bool mono) {
    const std::string page = name;
    benchmark::RegisterBenchmark(((IsGdi(kind) ? "BM_Gdi/" : "BM_Tavo/") + page).c_str(), IsGdi(kind) ? BM_Gdi : BM_Tavo,
                                 kind)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark(("BM_Ghostscript/" + page + "/bitcmyk").c_str(), BM_Ghostscript, kind,
                                 GsDevice::Cmyk32)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(2);
    if (!mono) return;
    benchmark::RegisterBenchmark(("BM_Ghostscript/" + page + "/pgmraw").c_str(), BM_Ghostscript, kind,
                                 GsDevice::Gray8)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(2);
}

// The page kinds; mono pages are also rendered by Ghostscript to 8-bit gray.
struct PageKind {
    const char* name;
    Kind kind;
    bool mono;
};
constexpr PageKind kPageKinds[] = {
    {"sample_colour", Kind::SampleColour, false}, {"sample_mono", Kind::SampleMono, true},
    {"text", Kind::Text, true},                   {"graphics", Kind::Graphics, false},
    {"geometry", Kind::Geometry, false},
    // The main job's four pages, from GDI-level calls through the driver.
    {"gdi_shapes", Kind::Gdi1, false},            {"gdi_grays", Kind::Gdi2, false},
    {"gdi_yellow", Kind::Gdi3, false},            {"gdi_green", Kind::Gdi4, false},
    // Beyond the main job: full-page photos, a page of real text (both through
    // the driver) and the colour sample with trapping on.
    {"photo_colour", Kind::PhotoColour, false},   {"photo_gray", Kind::PhotoGray, true},
    {"real_text", Kind::RealText, true},          {"trap_colour", Kind::TrapColour, false},
};

const PageKind* FindKind(const std::string& name) {
    for (const PageKind& k : kPageKinds) {
        if (name == k.name) return &k;
    }
    return nullptr;
}

// "--job=PAGE:N" runs one job of N copies of the page, untimed, and
// "--postscript=PAGE:N" prints the prolog and N copies of its PostScript:
// for counting instructions of either side under valgrind. "--page=PAGE:N"
// only builds the page as "--job" does and runs nothing: what the bench
// itself holds, less than a job's peak memory. 0 when done.
enum class Run { Job, PostScript, Page };
int OneRun(const std::string& what, Run run) {
    const bool job = run != Run::PostScript;
    const size_t colon = what.find(':');
    const PageKind* kind = FindKind(what.substr(0, colon));
    const int pages = colon == std::string::npos ? 0 : std::atoi(what.c_str() + colon + 1);
    if (kind == nullptr || pages < 1) {
        std::fprintf(stderr, "sample_bench: want PAGE:N with N >= 1, PAGE one of");
        for (const PageKind& k : kPageKinds) std::fprintf(stderr, " %s", k.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    if (!job) {
        std::string program = PageBuilder_PostScriptProlog();
        for (int k = 0; k < pages; ++k) program += PostScriptOf(kind->kind);
        return std::fwrite(program.data(), 1, program.size(), stdout) == program.size() ? 0 : 1;
    }
    if (run == Run::Page) {
        // Built as the job's argument is, with the document's copies of a
        // GDI page that TimeGdiJob makes.
        if (IsGdi(kind->kind)) {
            GdiDocument doc;
            doc.pages.assign(static_cast<size_t>(pages), GdiPageOf(kind->kind));
            benchmark::DoNotOptimize(doc.pages.data());
        } else {
            benchmark::DoNotOptimize(&PageOf(kind->kind));
        }
        std::printf("%s: %d page(s) built\n", kind->name, pages);
        return 0;
    }
    if (std::getenv("TAVO_MODULE_DIR") == nullptr) setenv("TAVO_MODULE_DIR", TAVO_MODULE_DIR_DEFAULT, 1);
    ScratchFolder scratch;
    double seconds = 0;
    int64_t bytes = 0;
    std::string error;
    DrvDevmode devmode{};
    const bool ran = !scratch.dir.empty() &&
                     (IsGdi(kind->kind)
                          ? GdiPrinter(scratch.dir, &devmode, &error) &&
                                TimeGdiJob(devmode, GdiPageOf(kind->kind), pages, &seconds, &bytes, &error)
                          : TimeJob(scratch.dir, PageOf(kind->kind), Trapping(kind->kind), pages, &seconds, &bytes,
                                    &error));
    if (!ran) {
        std::fprintf(stderr, "sample_bench: %s\n", scratch.dir.empty() ? "no scratch folder" : error.c_str());
        return 1;
    }
    std::printf("%s: %d page(s), %lld bytes\n", kind->name, pages, static_cast<long long>(bytes));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--job=", 6) == 0) return OneRun(argv[i] + 6, Run::Job);
        if (std::strncmp(argv[i], "--postscript=", 13) == 0) return OneRun(argv[i] + 13, Run::PostScript);
        if (std::strncmp(argv[i], "--page=", 7) == 0) return OneRun(argv[i] + 7, Run::Page);
    }
    for (const PageKind& k : kPageKinds) Register(k.name, k.kind, k.mono);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
