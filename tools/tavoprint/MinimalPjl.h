// A deliberately minimal PJL job header and trailer, standing in for the
// driver core library's header writer until the host can call it: the
// universal exit language, the document name and the language switch to the
// page stream; the trailer is the exit sequence and the end-of-job line.
#pragma once

#include <string>

// ESC "%-12345X", 9 bytes.
extern const char kPjlUel[];

// UEL, "@PJL COMMENT DNAME=" + documentName LF, "@PJL ENTER LANGUAGE=KORA" LF.
// Characters of documentName outside printable ASCII, and '"', become '_'.
std::string MinimalPjl_JobHeader(const std::string& documentName);

// UEL "@EOJO" LF: 15 bytes.
std::string MinimalPjl_JobTrailer();
