// tavoprint: prints the built-in sample document the way the graphics driver
// prints a document: the rendering library loaded by name, its exports bound
// by name, the blocks filled with the driver's values, a job of two pages
// into a printer of the simulated spooler; a small PNG of every page read
// back from the job file; when asked, the same document through a debug
// output. Says what every call returned and where the job file and pictures
// are; exit status 0 only when every step succeeded.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/hostkit/LeftOvers.h"
#include "tools/hostkit/PrivateRoot.h"
#include "tools/tavoprint/Options.h"
#include "tools/tavoprint/PrintJob.h"

int main(int argc, char** argv) {
    LeftOvers_Install();
    TavoOptions options;
    std::string error;
    if (!ParseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "tavoprint: %s\n%s", error.c_str(), OptionsUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(OptionsUsage(), stdout);
        return 0;
    }
    PrivateRoot root;
    if (!root.Make("tavoprint", &error)) {
        std::fprintf(stderr, "tavoprint: %s\n", error.c_str());
        return 1;
    }
    // The job itself may be standard output: then the rest is said on stderr.
    FILE* say = options.outputPath == "-" ? stderr : stdout;
    std::fprintf(say, "tavoprint: sample document, %u dpi input, %s, %s, debug output %s\n", options.resolution,
                options.colour ? "colour" : "mono", options.pictures == Pictures::Png ? "PNG pictures" : "no pictures",
                DebugOutputName(options.debugOutput));

    PrintJobResult result;
    PrintJob_Run(options, say, &result);

    std::error_code ec;
    if (!result.copy.empty()) {
        const std::string shown = result.copy == "-" ? result.copy : std::filesystem::absolute(result.copy, ec).string();
        std::fprintf(say, "tavoprint: job file %s (%zu bytes)\n", shown.c_str(), result.jobBytes);
    }
    for (const std::string& picture : result.pngs) {
        std::fprintf(say, "tavoprint: picture %s\n", std::filesystem::absolute(picture, ec).c_str());
    }
    for (const std::string& picture : result.pictures) {
        std::fprintf(say, "tavoprint: picture %s\n", std::filesystem::absolute(picture, ec).c_str());
    }
    const std::string summary = result.log.FailureSummary();
    if (!summary.empty()) std::fprintf(say, "tavoprint: failed calls:\n%s", summary.c_str());
    std::fprintf(say, "tavoprint: %d step(s) failed\n", result.failed);
    return result.failed == 0 ? 0 : 1;
}
