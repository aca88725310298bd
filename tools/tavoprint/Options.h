// Command-line options of tavoprint. Every option has a default, so the
// program runs with no arguments on the built-in sample.
#pragma once

#include <cstdint>
#include <string>

// The second, human-viewable run of the same document.
enum class DebugOutput { None, Pdf, Bmp };

// Pictures of the pages read back from the job file itself.
enum class Pictures { None, Png };

struct TavoOptions {
    std::string outputPath = "tavo-sample.prn";  // where the job file is copied
    uint16_t resolution = 600;                   // input units per inch: 600 or 300
    bool colour = true;                          // false: every page is printed mono
    Pictures pictures = Pictures::Png;           // a small PNG of each page of the job
    DebugOutput debugOutput = DebugOutput::None; // second run through a debug edge sink
    bool trace = false;                          // every call of the library with its answer
    bool help = false;                           // print the usage and stop
};

// Reads argv[1..argc-1] into options (which keeps its defaults for what is
// not given). False with a one-line reason in *error for an unknown option
// or a bad value; options is then partly filled and must not be used.
bool ParseOptions(int argc, const char* const* argv, TavoOptions* options, std::string* error);

// The usage text, one option a line.
const char* OptionsUsage();

// "pdf", "bmp" or "none".
const char* DebugOutputName(DebugOutput output);
