// Helpers of the database tests: the built sample databases, scratch
// folders and a printer installed with a given data file.
#pragma once

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/tavo_sim.h"
#include "platform/tavo_sim_store.h"
#include "platform/winfile.h"
#include "platform/winspool.h"
#include "platform/winspool_data.h"

namespace ddd_test {

inline std::string ModulePath(const std::string& file) {
  const char* dir = std::getenv("TAVO_MODULE_DIR");
  return std::string(dir ? dir : ".") + "/" + file;
}

inline std::vector<BYTE> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::vector<BYTE>& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline std::string ScratchDir(const std::string& name) {
  const char* tmp = std::getenv("TAVO_TEST_TMP");
  // The process id alone comes round again: a folder left by an earlier run
  // would hand this one its files and registry.
  static const std::string run = std::to_string(getpid()) + "-" +
      std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
  std::string dir = std::string(tmp ? tmp : "/tmp") + "/devdb-" + name + "-" + run;
  std::system(("mkdir -p '" + dir + "'").c_str());
  return dir;
}

// "Z:\a\b" stands for the host path /a/b.
inline std::u16string WindowsPath(const std::string& host) {
  std::u16string w = u"Z:";
  for (char c : host) w += c == '/' ? u'\\' : char16_t(static_cast<unsigned char>(c));
  return w;
}

// Installs driver `driverName` with dataFile (a Windows path, or a file name
// in the driver directory) and a printer using it; opens it with full access.
inline HANDLE AddPrinter(const char16_t* printerName, const char16_t* driverName, const char16_t* dataFile,
                         const char16_t* driverPath = nullptr) {
  TAVO_SIM_DRIVER d{};
  d.name = driverName;
  d.version = 3;
  d.dataFile = dataFile;
  d.driverPath = driverPath;
  if (!tavo_sim_AddPrinterDriver(&d)) return nullptr;
  tavo_sim_AddPrinter(printerName, u"LPT1:", driverName);
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  return OpenPrinterW(printerName, &h, &defaults) ? h : nullptr;
}

// A system root of the test's own, so registry hives and printers do not meet.
inline void OwnSystemRoot(const std::string& name) {
  std::string root = ScratchDir(name) + "/system";
  tavo_sim_SetSystemRoot(root.c_str());
}

}  // namespace ddd_test
