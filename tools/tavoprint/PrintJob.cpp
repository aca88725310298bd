/*
 * Prints the sample document through the rendering library into a simulated spooler, copies the
 * spooled job to the output path and, on request, adds page pictures and a second debug rendering
 * beside it. PrintJob_Run binds the library's procedures before the runs and releases them
 * afterwards; the runs share that table, one document and one result, whose log collects failures.
 * The spooler run comes first because the pictures are read from the job file it records in the
 * result. The final verdict comes from the log's failure count, not from what the steps return.
 */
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

// A name of its own for this job's temporary files: a unique file made and
// removed again, whose path becomes the prefix.
std::string uniqueTempPrefix() {
    // On failure temp_directory_path yields an empty path, so the pattern becomes a bare name in
    // the current folder.
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "zbXXXXXX").string();
    // mkstemp replaces the six X's in place, so the string must be writable and afterwards holds
    // the chosen name, such as "/tmp/zbA1b2C3" from "/tmp/zbXXXXXX".
    int fd = mkstemp(pattern.data());
    if (fd < 0) return {};
    close(fd);
    std::filesystem::remove(pattern, ec);
    return pattern;
}

// The rendering library's temporary files under `prefix`, should the run
// be stopped while they exist.
uint64_t tempFilesLeftOver(const std::string& prefix) {
    // An empty prefix registers nothing; its empty file name would match the start of every entry.
    if (prefix.empty()) return 0;
    // The prefix is captured by value because the cleanup can run after the caller's string is
    // gone.
    return LeftOvers_Add([prefix] {
        const std::filesystem::path p(prefix);
        const std::string start = p.filename().string();
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(p.parent_path(), ec)) {
            // Searching backwards from position 0 makes this a starts-with test: for "zbA1b2C3",
            // "zbA1b2C3_1" is removed and "xzbA1b2C3" stays.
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
    // pDocName is not const, so the name lives in a writable local array that lasts through the
    // StartDocPrinterW call.
    char16_t name[] = u"tavo sample";
    doc.pDocName = reinterpret_cast<LPWSTR>(name);
    // The call returns a job number, 0 on failure. The handle is already open by then and the
    // caller will see only null, so it has to be closed here.
    if (StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc)) == 0) {
        ClosePrinter(printer);
        return nullptr;
    }
    return printer;
}

// The output path's folder and stem with `stemSuffix` after the stem
// ("tavo-sample.prn", ".pdf" -> "tavo-sample.pdf").
std::string besideOutput(const std::string& output, const std::string& stemSuffix) {
    // Links are resolved first, so the new file lands beside the real output and not beside the
    // link. Only the last extension is dropped: "a.b.prn" with ".pdf" gives "a.b.pdf".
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
    // Reading a stream that never opened just gives no bytes, so an empty vector cannot tell a
    // missing job file from an empty one; the stream itself is asked.
    if (!in.is_open() || in.bad()) {
        *error = "cannot read the spooler's job file " + from;
        return false;
    }
    // Commit is reached only after a complete Write.
    return out.Write(bytes, error) && out.Commit(error);
}

// Pictures and debug output go beside a file, not beside a device.
bool besideFile(const std::string& output) {
    if (output == "-") return false;
    struct stat st;
    // A path that does not exist yet counts as no file, so this is asked after printToSpooler has
    // had its chance to create the output.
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
    // Registered before the library is initialized, so the cleanup is in place before any
    // temporary file can appear.
    LeftOver tempFiles(tempFilesLeftOver(settings.tempPrefix));
    // The handle travels as a 64-bit integer, but this function still owns it and closes it after
    // ZB_Finalize.
    settings.printerHandle = static_cast<int64_t>(reinterpret_cast<intptr_t>(printer));
    settings.outputLibrary = kOutputLibrary;
    settings.resourceLibrary = kResourceLibrary;
    JobBlocks blocks;
    std::string error;
    bool ok = JobBlocks_Build(settings, &blocks, &error);
    if (!ok) log.Note("blocks: " + error);
    // When the blocks fail to build, the handle stays null and control still falls through to
    // closing the printer.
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
        // Header and trailer go together: an empty header also drops the trailer.
        const bool withPjl = !pjl.header.empty();
        PrintJob_RunDocument(procs, handle, &blocks, doc, withPjl ? &pjl.header : nullptr,
                             withPjl ? &pjl.trailer : nullptr, &log);
        log.Report(0, "ZB_Finalize", procs.finalize(handle));
    }
    // Reached with or without a library handle. The library has been finalized by now, so nothing
    // writes to the printer once its document ends.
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
    // A copied job file alone is not success: without a handle no page was rendered, and false
    // keeps PrintJob_Run from making pictures of it.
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
    // An earlier read error skips the call and keeps its reason. For "job.prn" the prefix ends in
    // "job-page-", to which the page number and ".png" are added.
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
        // Each .bmp found in this folder later is listed as a result, so pages left by an earlier,
        // longer run must go first.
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
        // The error code is tested first because a failed file_size returns the largest value,
        // which would pass as a non-empty file.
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
        // Directory order is unspecified; sorting by name puts "ras_001.bmp" before "ras_002.bmp".
        std::sort(result->pictures.begin(), result->pictures.end());
    }
    if (result->pictures.empty()) {
        log.Note("the debug output wrote no file");
        return false;
    }
    return true;
}

}  // namespace

bool PrintJob_Run(const TavoOptions& options, FILE* echo, PrintJobResult* result) {
    result->log.echo = echo;
    result->log.trace = options.trace;
    ProcTable procs;
    std::string error;
    if (!ProcTable_Bind(kRenderingLibrary, &procs, &error)) {
        result->log.Note(error);
        // The count is copied on this early exit too, as the caller reads it from the result.
        result->failed = result->log.failed;
        return false;
    }
    if (echo != nullptr && options.trace) {
        std::fprintf(echo, "tavoprint: loaded %s, 59 entry points bound\n", kRenderingLibrary);
    }
    const SampleDocument doc = SampleDocument_Build(options.resolution, options.colour);
    const bool printed = printToSpooler(procs, options, doc, result);
    const bool file = printed && besideFile(options.outputPath);
    // The return value can be dropped because a failure is already noted in the log.
    if (file && options.pictures == Pictures::Png) writePictures(options, result);
    if (options.debugOutput != DebugOutput::None) {
        // Asked afresh instead of reusing `file`, which is also false after a failed main run; the
        // debug run needs only a regular output file.
        if (besideFile(options.outputPath)) {
            printToDebugOutput(procs, options, doc, result);
        } else {
            result->log.Note("the debug output needs a file for --output");
        }
    }
    // Both runs call through this table, so it is released after the last of them.
    ProcTable_Release(&procs);
    result->failed = result->log.failed;
    return result->failed == 0;
}
