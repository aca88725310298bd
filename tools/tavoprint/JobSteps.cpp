// The calls of a job and its pages in the driver's order, and their log: no
// system calls, so every host (also the Windows build's) makes the same ones.
#include <cstdio>

#include "tools/tavoprint/PrintJob.h"

namespace {

constexpr uint16_t kPatternMode = 2;   // the driver's job-start byte 0x90
constexpr uint16_t kSmoothingMode = 0;

}  // namespace

// Zero is success and anything else counts as a failure. With keepSteps off only failures are
// stored, which keeps the list short yet still feeds FailureSummary. Page 0 stands for the calls
// of the job itself.
void StepLog::Report(int32_t page, const std::string& name, int32_t result) {
    if (result != 0) ++failed;
    if (keepSteps || result != 0) steps.push_back({run, page, name, result});
    // Failures too are printed only while tracing; otherwise they show up just in the count and
    // the summary.
    if (echo == nullptr || !trace) return;
    if (page == 0) {
        std::fprintf(echo, "tavoprint: [%s] %s -> %d%s\n", run, name.c_str(), result, result != 0 ? "  FAILED" : "");
    } else {
        std::fprintf(echo, "tavoprint: [%s] page %d: %s -> %d%s\n", run, page, name.c_str(), result,
                     result != 0 ? "  FAILED" : "");
    }
}

// For trouble that is no library call. It raises the failure count and is printed even without
// tracing, but it is not stored as a step, so FailureSummary does not list it.
void StepLog::Note(const std::string& text) {
    ++failed;
    if (echo != nullptr) std::fprintf(echo, "tavoprint: [%s] %s\n", run, text.c_str());
}

// Gives one line for each distinct run, page and call name that failed, in the order of first
// failure. Result codes are not compared, so ZB_DrawLine failing on page 2 with two different
// codes gives one line ending in "ZB_DrawLine x2". Every pair of steps is compared, which gets
// slow for a very long list.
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
        // An earlier equal failure has already printed the full count, because the inner loop runs
        // over the whole list.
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
        // The block must live until the call returns, since the library gets a pointer into it.
        const auto data = JobData_Make(*header);
        log->Report(0, "ZB_SendJobHeader", procs.sendJobHeader(handle, reinterpret_cast<const ZB_JobData*>(data.data())));
    }
    // The pattern resolution equals the input resolution, which makes one hatch cell pixel one
    // document unit.
    log->Report(0, "ZB_SetPatternResolution", procs.setPatternResolution(handle, blocks.init.inputResolutionX));
}

void PrintJob_RunPage(const ProcTable& procs, ZB_Handle* handle, JobBlocks* blocks, const DocPage& page,
                      int32_t number, StepLog* log) {
    const bool mono = !page.colour;
    ZB_PageRecord record;
    ZB_PageParams params;
    JobBlocks_BuildPage(blocks->init, kPaperA4, mono, &record, &params);
    // The class has to be switched before ZB_SetColorParameter below hands over the colour block,
    // or the page would get the class of the page before it.
    JobBlocks_SetPageClass(blocks->colour.get(), mono);
    log->Report(number, "ZB_StartPage", procs.startPage(handle, &record, nullptr, &params));
    log->Report(number, "ZB_SetColorParameter", procs.setColorParameter(handle, blocks->colour.get()));
    log->Report(number, "ZB_SetAxis", procs.setAxis(handle, 1, 0, 0, 1, 0, 0));
    // The recorded calls run in the order they were made, and a failing one is logged without
    // stopping the rest, so the page is still shown and ended.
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
    // The log may already hold failures of an earlier run, so only the difference is returned.
    const int32_t before = log->failed;
    PrintJob_StartJob(procs, handle, *blocks, header, log);
    int32_t number = 0;
    // Numbers start at 1 because the log reserves 0 for the job's own calls.
    for (const DocPage& page : doc.pages) PrintJob_RunPage(procs, handle, blocks, page, ++number, log);
    PrintJob_EndJob(procs, handle, trailer, log);
    return log->failed - before;
}
