// The job's PJL header and trailer, written as the graphics driver writes
// them: the driver core library's header and trailer writers over the
// sample device database, with a settings record of the database's
// defaults changed to this job's resolution and colour mode.
#pragma once

#include <cstdint>
#include <string>

// The sample model's database, a file of the module folder.
extern const char kJobPjlDatabase[];  // "TAVO.DDD"

// What of the job reaches its header.
struct JobPjlSettings {
    uint16_t resolution = 600;  // dots per inch (DDMIDs 20 and 21): 600 or 300
    bool colour = true;         // DDMID 270: 2 colour, 1 black and white
    std::string documentName;   // UTF-8; the DNAME comment when the writer accepts it
    uint16_t paperCode = 9;     // spooler paper number of the job's paper (A4)
};

struct JobPjlTexts {
    std::string header;   // universal exit language ... "@PJL ENTER LANGUAGE=KORA" LF
    std::string trailer;  // universal exit language, end of job, LF
};

// The database's path in the platform loader's module folder
// (TAVO_MODULE_DIR when set, else the platform library's folder).
std::string JobPjl_DatabasePath();

// Writes both texts from the database at databasePath (a host path), with the
// settings library tavojdm bound by name for the call. The header's date and
// time come from the platform clock, its user from the platform, as the
// driver's. False with a one-line reason in *error (database or settings
// library missing, a setting refused, a writer's error code); *texts is then
// unchanged. Not thread-safe: the settings library binding is process-wide.
bool JobPjl_Build(const JobPjlSettings& settings, const std::string& databasePath, JobPjlTexts* texts,
                  std::string* error);
