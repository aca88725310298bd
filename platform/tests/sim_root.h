// A fresh system root per test, below the scratch folder the test run gives.
#pragma once
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "platform/tavo_sim.h"

// Returns the new folder after making it the system root, or an empty string, with the root left
// as it was, when it cannot be created.
inline std::string FreshSystemRoot(const char* tag) {
  const char* tmp = getenv("TAVO_TEST_TMP");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  mkdir(base.c_str(), 0775);
  std::string pattern = base + "/platbase-" + tag + "-XXXXXX";
  // mkdtemp replaces the X characters in place, so from here on pattern holds the real path.
  if (!mkdtemp(pattern.data())) return {};
  tavo_sim_SetSystemRoot(pattern.c_str());
  return pattern;
}

// A file that cannot be opened reads as empty, so callers cannot tell it from an empty one.
inline std::string ReadHostFile(const std::string& path) {
  std::string out;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
  }
  return out;
}

// Replaces the whole content of an existing file.
inline void WriteHostFile(const std::string& path, const std::string& data) {
  if (FILE* f = fopen(path.c_str(), "wb")) {
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
  }
}
