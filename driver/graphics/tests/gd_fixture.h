// Helpers of the graphics driver's unit tests: a system root of the test's
// own and a printer of the simulated spooler with a document started.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/tavo_sim.h"
#include "platform/winspool.h"

namespace gd_test {

// One root at a time: the previous test's folder goes when the next one
// takes its own, the last one when the process ends.
inline std::string OwnSystemRoot(const std::string& name) {
  static std::string current;
  static const bool removedAtExit = std::atexit([] {
    if (!current.empty()) std::system(("rm -rf '" + current + "'").c_str());
  }) == 0;
  (void)removedAtExit;
  if (!current.empty()) std::system(("rm -rf '" + current + "'").c_str());
  const char* tmp = std::getenv("TAVO_TEST_TMP");
  const std::string dir = std::string(tmp ? tmp : "/tmp") + "/gd-" + name + "-" + std::to_string(getpid());
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  tavo_sim_SetSystemRoot((dir + "/system").c_str());
  current = dir;
  return dir;
}

inline std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// A printer with a spooler job started on it; null when it cannot be made.
inline HANDLE StartedPrinter(const char16_t* name) {
  tavo_sim_RemoveAllPrinters();
  HANDLE h = nullptr;
  if (!tavo_sim_AddPrinter(name, u"FILE:", u"Tavo") || !OpenPrinterW(name, &h, nullptr)) return nullptr;
  DOC_INFO_1W doc{};
  char16_t docName[] = u"test";
  doc.pDocName = docName;
  if (StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)) == 0) return nullptr;
  return h;
}

// The bytes of the last job of the printer (after EndDocPrinter).
inline std::vector<unsigned char> LastJob(const char16_t* name) {
  char path[1024];
  if (!tavo_sim_GetLastJob(name, nullptr, path, sizeof path)) return {};
  return ReadFile(path);
}

}  // namespace gd_test
