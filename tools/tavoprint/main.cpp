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

#include "tools/tavoprint/Options.h"
#include "tools/tavoprint/PrintJob.h"

int main(int argc, char** argv) {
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
    std::printf("tavoprint: sample document, %u dpi input, %s, %s, debug output %s\n", options.resolution,
                options.colour ? "colour" : "mono", options.pictures == Pictures::Png ? "PNG pictures" : "no pictures",
                DebugOutputName(options.debugOutput));

    PrintJobResult result;
    PrintJob_Run(options, stdout, &result);

    if (!result.jobFile.empty()) {
        std::printf("tavoprint: job file %s (%zu bytes)\n", result.jobFile.c_str(), result.jobBytes);
    }
    std::error_code ec;
    if (!result.copy.empty()) {
        std::printf("tavoprint: job file copied to %s\n", std::filesystem::absolute(result.copy, ec).c_str());
    }
    for (const std::string& picture : result.pngs) {
        std::printf("tavoprint: picture %s\n", std::filesystem::absolute(picture, ec).c_str());
    }
    for (const std::string& picture : result.pictures) {
        std::printf("tavoprint: picture %s\n", std::filesystem::absolute(picture, ec).c_str());
    }
    const std::string summary = result.log.FailureSummary();
    if (!summary.empty()) std::printf("tavoprint: failed calls:\n%s", summary.c_str());
    std::printf("tavoprint: %d step(s) failed\n", result.failed);
    return result.failed == 0 ? 0 : 1;
}
