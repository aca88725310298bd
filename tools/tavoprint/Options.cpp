/*
 * Reads the command line in one pass from left to right, changing a set of options that already
 * holds its defaults. Each argument is compared with the known switches, then with the
 * "--name=value" forms, and the first bad one ends the parse with a reason. When an option is
 * repeated, the last one wins.
 */
#include "tools/tavoprint/Options.h"

#include <cstring>

namespace {

// The value of "--name=value" when arg starts with "--name=", else null.
const char* valueOf(const char* arg, const char* name) {
    // Equal first n characters mean arg is at least n long, so arg[n] can be read, if only as the
    // terminator. The '=' test rejects a longer name: "--outputs=x" does not match "--output". The
    // pointer returned is into arg itself and may be to an empty string.
    size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return nullptr;
    return arg + n + 1;
}

}  // namespace

// A value option without '=' matches nothing here, so a bare "--output" ends as an unknown option,
// as does a switch given a value, such as "--trace=1".
bool ParseOptions(int argc, const char* const* argv, TavoOptions* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = nullptr;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            // Parsing goes on after this, so "--help" followed by a bad option still returns
            // false.
            options->help = true;
        } else if (std::strcmp(arg, "--trace") == 0) {
            options->trace = true;
        } else if (std::strcmp(arg, "--mono") == 0) {
            options->colour = false;
        } else if (std::strcmp(arg, "--colour") == 0 || std::strcmp(arg, "--color") == 0) {
            options->colour = true;
        } else if ((value = valueOf(arg, "--output")) != nullptr) {
            // Without this check "--output=" would replace the default path with an empty one.
            if (*value == '\0') {
                *error = "--output needs a path";
                return false;
            }
            options->outputPath = value;
        } else if ((value = valueOf(arg, "--resolution")) != nullptr) {
            // The text is compared whole instead of being converted to a number, so "0600" or
            // "600dpi" is refused.
            if (std::strcmp(value, "600") == 0) {
                options->resolution = 600;
            } else if (std::strcmp(value, "300") == 0) {
                options->resolution = 300;
            } else {
                *error = std::string("--resolution takes 600 or 300, not \"") + value + "\"";
                return false;
            }
        } else if ((value = valueOf(arg, "--pictures")) != nullptr) {
            if (std::strcmp(value, "png") == 0) {
                options->pictures = Pictures::Png;
            } else if (std::strcmp(value, "none") == 0) {
                options->pictures = Pictures::None;
            } else {
                *error = std::string("--pictures takes png or none, not \"") + value + "\"";
                return false;
            }
        } else if ((value = valueOf(arg, "--debug-output")) != nullptr) {
            if (std::strcmp(value, "pdf") == 0) {
                options->debugOutput = DebugOutput::Pdf;
            } else if (std::strcmp(value, "bmp") == 0) {
                options->debugOutput = DebugOutput::Bmp;
            } else if (std::strcmp(value, "none") == 0) {
                options->debugOutput = DebugOutput::None;
            } else {
                *error = std::string("--debug-output takes pdf, bmp or none, not \"") + value + "\"";
                return false;
            }
        } else {
            *error = std::string("unknown option \"") + arg + "\"";
            return false;
        }
    }
    return true;
}

const char* OptionsUsage() {
    return "usage: tavoprint [options]\n"
           "  --output=PATH               copy of the job file (default ./tavo-sample.prn; - for\n"
           "                              standard output)\n"
           "  --resolution=600|300        input resolution of the document (default 600)\n"
           "  --colour | --mono           colour mode of the job (default colour)\n"
           "  --pictures=png|none         a 75 dpi PNG of each page of the job, PATH's stem\n"
           "                              + -page-N.png (default png)\n"
           "  --debug-output=pdf|bmp|none second run through a debug output: PATH's stem + .pdf,\n"
           "                              or + -bmp/ (full resolution, large; default none)\n"
           "  --trace                     every call of the rendering library with its answer\n";
}

const char* DebugOutputName(DebugOutput output) {
    switch (output) {
        case DebugOutput::Pdf: return "pdf";
        case DebugOutput::Bmp: return "bmp";
        case DebugOutput::None: return "none";
    }
    // Reached only for a value outside the enumeration, which still gets a printable name.
    return "none";
}
