#include "tools/tavoprint/PrintJob.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/tavo_sim.h"
#include "platform/winerror.h"
#include "platform/winspool.h"
#include "tools/hostkit/JobOutput.h"
#include "tools/hostkit/LeftOvers.h"
#include "tools/tavoprint/JobPjl.h"
#include "tools/tavoprint/PagePictures.h"

namespace {

constexpr const char* kRenderingLibrary = "tavozd.dll";
constexpr const char* kOutputLibrary = "spoolout.dll";
constexpr const char* kResourceLibrary = "zbres.dll";
constexpr const char16_t* kPrinter = u"tavoprint";

constexpr uint16_t kPatternMode = 2;   // the driver's job-start byte 0x90
constexpr uint16_t kSmoothingMode = 0;

// A name of its own for this job's temporary files: a unique file made and
// removed again, whose path becomes the prefix.
std::string uniqueTempPrefix() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "zbXXXXXX").string();
    int fd = mkstemp(pattern.data());
    if (fd < 0) return {};
    close(fd);
    std::filesystem::remove(pattern, ec);
    return pattern;
}

// The rendering library's temporary files under `prefix`, should the run
// be stopped while they exist.
uint64_t tempFilesLeftOver(const std::string& prefix) {
    if (prefix.empty()) return 0;
    return LeftOvers_Add([prefix] {
        const std::filesystem::path p(prefix);
        const std::string start = p.filename().string();
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(p.parent_path(), ec)) {
            if (e.path().filename().string().rfind(start, 0) == 0) std::filesystem::remove(e.path(), ec);
        }
    });
}

// The simulated spooler's printer with a document started; null when it
// cannot be made.
HANDLE openPrinter() {
    tavo_sim_RemoveAllPrinters();
    HANDLE printer = nullptr;
    if (!tavo_sim_AddPrinter(kPrinter, u"FILE:", u"Tavo") || !OpenPrinterW(kPrinter, &printer, nullptr)) {
        return nullptr;
    }
    DOC_INFO_1W doc{};
    char16_t name[] = u"tavo sample";
    doc.pDocName = reinterpret_cast<LPWSTR>(name);
    if (StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)) == 0) {
        ClosePrinter(printer);
        return nullptr;
    }
    return printer;
}

// The output path's folder and stem with `stemSuffix` after the stem
// ("tavo-sample.prn", ".pdf" -> "tavo-sample.pdf").
std::string besideOutput(const std::string& output, const std::string& stemSuffix) {
    std::filesystem::path p(JobOutput_FollowLinks(output));
    return (p.parent_path() / (p.stem().string() + stemSuffix)).string();
}

// The spooler's job file through the output: written in place for a device
// or standard output, as a whole file that takes the output's name otherwise.
bool copyFile(const std::string& from, const std::string& to, std::string* error) {
    JobOutput out;
    if (!out.Open(to, error)) return false;
    std::ifstream in(from, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.is_open() || in.bad()) {
        *error = "cannot read the spooler's job file " + from;
        return false;
    }
    return out.Write(bytes, error) && out.Commit(error);
}

// Pictures and debug output go beside a file, not beside a device.
bool besideFile(const std::string& output) {
    if (output == "-") return false;
    struct stat st;
    return ::stat(JobOutput_FollowLinks(output).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The main run into the simulated printer.
bool printToSpooler(const ProcTable& procs, const TavoOptions& options, const SampleDocument& doc,
                    PrintJobResult* result) {
    StepLog& log = result->log;
    HANDLE printer = openPrinter();
    if (printer == nullptr) {
        log.Note("no printer in the simulated spooler (error " + std::to_string(GetLastError()) + ")");
        return false;
    }
    JobSettings settings;
    settings.inputResolution = options.resolution;
    settings.mono = !options.colour;
    settings.sink = SinkKind::Kora;
    settings.tempPrefix = uniqueTempPrefix();
    LeftOver tempFiles(tempFilesLeftOver(settings.tempPrefix));
    settings.printerHandle = static_cast<int64_t>(reinterpret_cast<intptr_t>(printer));
    settings.outputLibrary = kOutputLibrary;
    settings.resourceLibrary = kResourceLibrary;
    JobBlocks blocks;
    std::string error;
    bool ok = JobBlocks_Build(settings, &blocks, &error);
    if (!ok) log.Note("blocks: " + error);
    ZB_Handle* handle = ok ? procs.initialize(&blocks.init, &blocks.output, &blocks.sink, blocks.colour.get(),
                                              blocks.debugRecord, &blocks.resource)
                           : nullptr;
    if (ok) log.Report(0, "ZB_Initialize", handle != nullptr ? 0 : -1);
    if (handle != nullptr) {
        JobPjlSettings pjlSettings;
        pjlSettings.resolution = options.resolution;
        pjlSettings.colour = options.colour;
        pjlSettings.documentName = doc.name;
        pjlSettings.paperCode = kPaperA4.paperCode;
        JobPjlTexts pjl;
        // Without its header the job is still run, so every call is seen;
        // the failed header is counted as a failed step.
        if (!JobPjl_Build(pjlSettings, JobPjl_DatabasePath(), &pjl, &error)) log.Note("job header: " + error);
        const bool withPjl = !pjl.header.empty();
        PrintJob_RunDocument(procs, handle, &blocks, doc, withPjl ? &pjl.header : nullptr,
                             withPjl ? &pjl.trailer : nullptr, &log);
        log.Report(0, "ZB_Finalize", procs.finalize(handle));
    }
    EndDocPrinter(printer);
    ClosePrinter(printer);

    char path[1024];
    if (!tavo_sim_GetLastJob(kPrinter, nullptr, path, sizeof path)) {
        log.Note("the spooler kept no job file");
        return false;
    }
    result->jobFile = path;
    std::error_code ec;
    result->jobBytes = static_cast<size_t>(std::filesystem::file_size(path, ec));
    if (copyFile(path, options.outputPath, &error)) {
        result->copy = options.outputPath;
    } else {
        log.Note(error);
        return false;
    }
    return handle != nullptr;
}

// The pictures of the job's pages, beside the output path:
// "<stem>-page-1.png", ...
bool writePictures(const TavoOptions& options, PrintJobResult* result) {
    StepLog& log = result->log;
    log.run = "png";
    std::ifstream in(result->jobFile, std::ios::binary);
    std::string error;
    if (!in.is_open()) error = "cannot read the job file";
    const std::vector<uint8_t> job{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (error.empty() && PagePictures_FromJob(job, kOutputResolution, kPictureFactor,
                                              besideOutput(options.outputPath, "-page-"), &result->pngs, &error)) {
        return true;
    }
    log.Note("pictures: " + error);
    return false;
}

// The second run through a debug edge sink, written to files beside the
// output path: "<stem>.pdf", or "<stem>-bmp/ras_001.bmp" and its tag files.
bool printToDebugOutput(const ProcTable& procs, const TavoOptions& options, const SampleDocument& doc,
                        PrintJobResult* result) {
    StepLog& log = result->log;
    log.run = options.debugOutput == DebugOutput::Pdf ? "pdf" : "bmp";
    JobSettings settings;
    settings.inputResolution = options.resolution;
    settings.mono = !options.colour;
    settings.resourceLibrary = kResourceLibrary;
    settings.printerHandle = -1;
    std::string bmpFolder;
    std::error_code ec;
    if (options.debugOutput == DebugOutput::Pdf) {
        settings.sink = SinkKind::Pdf;
        settings.tempPrefix = uniqueTempPrefix();
        settings.outputFile = besideOutput(options.outputPath, ".pdf");
    } else {
        settings.sink = SinkKind::Bmp;
        bmpFolder = besideOutput(options.outputPath, "-bmp");
        std::filesystem::remove_all(bmpFolder, ec);
        std::filesystem::create_directories(bmpFolder, ec);
        // The BMP output names its files from the temporary-file prefix.
        settings.tempPrefix = bmpFolder + "/";
        settings.outputFile = bmpFolder + "/stream.bin";
    }
    JobBlocks blocks;
    std::string error;
    if (!JobBlocks_Build(settings, &blocks, &error)) {
        log.Note("blocks: " + error);
        return false;
    }
    ZB_Handle* handle = procs.initialize(&blocks.init, &blocks.output, &blocks.sink, blocks.colour.get(),
                                         blocks.debugRecord, &blocks.resource);
    log.Report(0, "ZB_Initialize", handle != nullptr ? 0 : -1);
    if (handle == nullptr) return false;
    PrintJob_RunDocument(procs, handle, &blocks, doc, nullptr, nullptr, &log);
    log.Report(0, "ZB_Finalize", procs.finalize(handle));

    if (options.debugOutput == DebugOutput::Pdf) {
        const auto bytes = std::filesystem::file_size(settings.outputFile, ec);
        if (!ec && bytes > 0) {
            result->pictures.push_back(settings.outputFile);
        } else {
            std::filesystem::remove(settings.outputFile, ec);  // no page image reached it
        }
    } else {
        std::filesystem::remove(settings.outputFile, ec);  // the BMP output writes nothing through it
        for (const auto& entry : std::filesystem::directory_iterator(bmpFolder, ec)) {
            if (entry.path().extension() == ".bmp") result->pictures.push_back(entry.path().string());
        }
        std::sort(result->pictures.begin(), result->pictures.end());
    }
    if (result->pictures.empty()) {
        log.Note("the debug output wrote no file");
        return false;
    }
    return true;
}

}  // namespace

void StepLog::Report(int32_t page, const std::string& name, int32_t result) {
    if (result != 0) ++failed;
    if (keepSteps || result != 0) steps.push_back({run, page, name, result});
    if (echo == nullptr || !trace) return;
    if (page == 0) {
        std::fprintf(echo, "tavoprint: [%s] %s -> %d%s\n", run, name.c_str(), result, result != 0 ? "  FAILED" : "");
    } else {
        std::fprintf(echo, "tavoprint: [%s] page %d: %s -> %d%s\n", run, page, name.c_str(), result,
                     result != 0 ? "  FAILED" : "");
    }
}

void StepLog::Note(const std::string& text) {
    ++failed;
    if (echo != nullptr) std::fprintf(echo, "tavoprint: [%s] %s\n", run, text.c_str());
}

std::string StepLog::FailureSummary() const {
    std::string text;
    for (size_t i = 0; i < steps.size(); ++i) {
        const StepResult& s = steps[i];
        if (s.result == 0) continue;
        bool seen = false;
        int count = 0;
        for (size_t j = 0; j < steps.size(); ++j) {
            const StepResult& o = steps[j];
            if (o.result == 0 || o.run != s.run || o.page != s.page || o.name != s.name) continue;
            if (j < i) seen = true;
            ++count;
        }
        if (seen) continue;
        text += s.run + (s.page == 0 ? std::string() : " page " + std::to_string(s.page)) + ": " + s.name +
                " x" + std::to_string(count) + "\n";
    }
    return text;
}

void PrintJob_StartJob(const ProcTable& procs, ZB_Handle* handle, const JobBlocks& blocks, const std::string* header,
                       StepLog* log) {
    log->Report(0, "ZB_StartJob", procs.startJob(handle, kPatternMode, 0, 0));
    log->Report(0, "ZB_SetRasterSmoothingMode", procs.setRasterSmoothingMode(handle, kSmoothingMode, 0));
    if (header != nullptr) {
        const auto data = JobData_Make(*header);
        log->Report(0, "ZB_SendJobHeader", procs.sendJobHeader(handle, reinterpret_cast<const ZB_JobData*>(data.data())));
    }
    log->Report(0, "ZB_SetPatternResolution", procs.setPatternResolution(handle, blocks.init.inputResolutionX));
}

void PrintJob_RunPage(const ProcTable& procs, ZB_Handle* handle, JobBlocks* blocks, const DocPage& page,
                      int32_t number, StepLog* log) {
    const bool mono = !page.colour;
    ZB_PageRecord record;
    ZB_PageParams params;
    JobBlocks_BuildPage(blocks->init, kPaperA4, mono, &record, &params);
    JobBlocks_SetPageClass(blocks->colour.get(), mono);
    log->Report(number, "ZB_StartPage", procs.startPage(handle, &record, nullptr, &params));
    log->Report(number, "ZB_SetColorParameter", procs.setColorParameter(handle, blocks->colour.get()));
    log->Report(number, "ZB_SetAxis", procs.setAxis(handle, 1, 0, 0, 1, 0, 0));
    for (const DocCall& call : page.calls) log->Report(number, call.name, call.invoke(procs, handle));
    log->Report(number, "ZB_ShowPage", procs.showPage(handle));
    log->Report(number, "ZB_EndPage", procs.endPage(handle, nullptr));
}

void PrintJob_EndJob(const ProcTable& procs, ZB_Handle* handle, const std::string* trailer, StepLog* log) {
    if (trailer != nullptr) {
        const auto data = JobData_Make(*trailer);
        log->Report(0, "ZB_SendJobTrailer",
                    procs.sendJobTrailer(handle, reinterpret_cast<const ZB_JobData*>(data.data())));
    }
    log->Report(0, "ZB_EndJob", procs.endJob(handle, 0, 0, 0));
}

int32_t PrintJob_RunDocument(const ProcTable& procs, ZB_Handle* handle, JobBlocks* blocks,
                             const SampleDocument& doc, const std::string* header, const std::string* trailer,
                             StepLog* log) {
    const int32_t before = log->failed;
    PrintJob_StartJob(procs, handle, *blocks, header, log);
    int32_t number = 0;
    for (const DocPage& page : doc.pages) PrintJob_RunPage(procs, handle, blocks, page, ++number, log);
    PrintJob_EndJob(procs, handle, trailer, log);
    return log->failed - before;
}

bool PrintJob_Run(const TavoOptions& options, FILE* echo, PrintJobResult* result) {
    result->log.echo = echo;
    result->log.trace = options.trace;
    ProcTable procs;
    std::string error;
    if (!ProcTable_Bind(kRenderingLibrary, &procs, &error)) {
        result->log.Note(error);
        result->failed = result->log.failed;
        return false;
    }
    if (echo != nullptr && options.trace) {
        std::fprintf(echo, "tavoprint: loaded %s, 59 entry points bound\n", kRenderingLibrary);
    }
    const SampleDocument doc = SampleDocument_Build(options.resolution, options.colour);
    const bool printed = printToSpooler(procs, options, doc, result);
    const bool file = printed && besideFile(options.outputPath);
    if (file && options.pictures == Pictures::Png) writePictures(options, result);
    if (options.debugOutput != DebugOutput::None) {
        if (besideFile(options.outputPath)) {
            printToDebugOutput(procs, options, doc, result);
        } else {
            result->log.Note("the debug output needs a file for --output");
        }
    }
    ProcTable_Release(&procs);
    result->failed = result->log.failed;
    return result->failed == 0;
}
