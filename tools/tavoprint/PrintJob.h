// One run of tavoprint: the sample document printed as the graphics driver
// prints a document (rendering library loaded by name, blocks built, job,
// pages, trailer, finalize), into a printer of the simulated spooler; a small
// PNG of every page read back from the job file; then optionally a second
// time through a debug output for a person to look at.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/tavoprint/JobBlocks.h"
#include "tools/tavoprint/Options.h"
#include "tools/tavoprint/ProcTable.h"
#include "tools/tavoprint/SampleDocument.h"

// What one ZB_* call returned; page 0 is the job level.
struct StepResult {
    std::string run;  // "job", "png", "pdf" or "bmp"
    int32_t page;
    std::string name;
    int32_t result;
};

// Every call in order; echoes the notes to `echo` when it is not null, and
// each call too when tracing.
struct StepLog {
    FILE* echo = nullptr;
    const char* run = "job";  // which run the steps belong to
    bool keepSteps = true;    // false: only failed calls are kept (long runs)
    bool trace = false;       // every call to `echo`, not only the notes
    std::vector<StepResult> steps;
    int32_t failed = 0;
    void Report(int32_t page, const std::string& name, int32_t result);
    void Note(const std::string& text);  // a line that is not a call
    // The failed calls by run, page and name with their counts, one a line
    // ("job page 1: ZB_DrawLine x3", "job: ZB_EndJob x1"); empty when none failed.
    std::string FailureSummary() const;
};

// The driver's steps around the pages: job start (pattern mode 2,
// smoothing, header when given, pattern resolution); one page (start,
// colour parameter, axis, the page's calls, show, end), numbered from 1 in
// the log; the trailer when given and job end. Every call is made and logged
// even after a failure, as the driver goes on.
void PrintJob_StartJob(const ProcTable& procs, ZB_Handle* handle, const JobBlocks& blocks, const std::string* header,
                       StepLog* log);
void PrintJob_RunPage(const ProcTable& procs, ZB_Handle* handle, JobBlocks* blocks, const DocPage& page,
                      int32_t number, StepLog* log);
void PrintJob_EndJob(const ProcTable& procs, ZB_Handle* handle, const std::string* trailer, StepLog* log);

// Job start, every page of the document, job end; the number of failed
// calls of this document.
int32_t PrintJob_RunDocument(const ProcTable& procs, ZB_Handle* handle, JobBlocks* blocks,
                             const SampleDocument& doc, const std::string* header, const std::string* trailer,
                             StepLog* log);

// Where the run left its results.
struct PrintJobResult {
    int32_t failed = 0;                 // failed calls and steps of both runs
    std::string jobFile;                // the spooler's job file, empty when none
    size_t jobBytes = 0;
    std::string copy;                   // the copy at the output path, empty when not made
    std::vector<std::string> pngs;      // the PNG of every page, in page order
    std::vector<std::string> pictures;  // debug-output files (PDF or BMP)
    StepLog log;
};

// The whole run. Printer and job files live under the simulated system root
// (set it first to keep runs apart). Returns result->failed == 0.
bool PrintJob_Run(const TavoOptions& options, FILE* echo, PrintJobResult* result);
