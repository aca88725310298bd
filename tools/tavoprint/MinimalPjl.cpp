#include "tools/tavoprint/MinimalPjl.h"

const char kPjlUel[] = "\x1b%-12345X";

std::string MinimalPjl_JobHeader(const std::string& documentName) {
    std::string name = documentName;
    // A name must not end the PJL line or start a command of its own.
    for (char& c : name) {
        if (c < 0x20 || c > 0x7e || c == '"') c = '_';
    }
    std::string header = kPjlUel;
    header += "@PJL COMMENT DNAME=" + name + "\n";
    header += "@PJL ENTER LANGUAGE=KORA\n";
    return header;
}

std::string MinimalPjl_JobTrailer() { return std::string(kPjlUel) + "@EOJO\n"; }
