// samplejob: the built-in sample document through the rendering library alone,
// with nothing of the simulated system: the library loaded by name, the blocks
// filled with the driver's values, the pages' calls, and the job written by the
// library itself into the file named. The same program in the Linux build and
// in the Windows build (run there under Wine) makes the same calls, so their
// job files must be equal byte for byte.
//
//   samplejob <job file> <temporary-file prefix>
//
// Exit status 0 when every call succeeded and the file was written.
#include <cstdio>
#include <string>

#include "tools/tavoprint/PrintJob.h"

namespace {

constexpr const char* kRenderingLibrary = "tavozd.dll";
constexpr const char* kResourceLibrary = "zbres.dll";
constexpr uint16_t kResolution = 600;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: samplejob <job file> <temporary-file prefix>\n");
        return 2;
    }
    ProcTable procs;
    std::string error;
    if (!ProcTable_Bind(kRenderingLibrary, &procs, &error)) {
        std::fprintf(stderr, "samplejob: %s\n", error.c_str());
        return 1;
    }
    JobSettings settings;
    settings.inputResolution = kResolution;
    settings.sink = SinkKind::Kora;
    settings.outputFile = argv[1];
    settings.tempPrefix = argv[2];
    settings.printerHandle = -1;
    settings.resourceLibrary = kResourceLibrary;
    JobBlocks blocks;
    StepLog log;
    log.echo = nullptr;
    if (!JobBlocks_Build(settings, &blocks, &error)) {
        std::fprintf(stderr, "samplejob: %s\n", error.c_str());
        ProcTable_Release(&procs);
        return 1;
    }
    ZB_Handle* handle = procs.initialize(&blocks.init, &blocks.output, &blocks.sink, blocks.colour.get(),
                                         blocks.debugRecord, &blocks.resource);
    if (handle == nullptr) {
        std::fprintf(stderr, "samplejob: ZB_Initialize failed\n");
        ProcTable_Release(&procs);
        return 1;
    }
    const SampleDocument doc = SampleDocument_Build(kResolution, true);
    PrintJob_RunDocument(procs, handle, &blocks, doc, nullptr, nullptr, &log);
    log.Report(0, "ZB_Finalize", procs.finalize(handle));
    ProcTable_Release(&procs);
    const std::string summary = log.FailureSummary();
    if (!summary.empty()) std::fprintf(stderr, "samplejob: failed calls:\n%s", summary.c_str());
    std::printf("samplejob: %zu pages, %d call(s) failed\n", doc.pages.size(), log.failed);
    return log.failed == 0 ? 0 : 1;
}
