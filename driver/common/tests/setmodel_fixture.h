// Helpers of the per-user store, settings-block and constraint tests: a
// system root and printer of the test's own with the settings-access
// library loaded, and model variants compiled from the sample source.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/tests/ddd_fixture.h"
#include "platform/tavo_sim_info.h"
#include "platform/winload.h"
#include "platform/winreg.h"

namespace setmodel_test {

// The sample model source, found from this file's place in the tree.
// From the source tree the build names: __FILE__ may be relative (compiler caches).
inline std::string SampleSource() { return std::string(TAVO_SOURCE_DIR) + "/data/models/sample.ddd.txt"; }

// Compiles the sample followed by extra source lines into dir/name; the
// Windows path of the result, or empty on failure.
inline std::u16string BuildModel(const std::string& dir, const std::string& name,
                                 const std::vector<std::string>& lines) {
  std::string source = dir + "/" + name + ".txt";
  {
    std::ofstream f(source);
    std::vector<BYTE> sample = ddd_test::ReadFile(SampleSource());
    f.write(reinterpret_cast<const char*>(sample.data()), std::streamsize(sample.size()));
    f << "\n";
    for (const std::string& l : lines) f << l << "\n";
  }
  std::string tool = ddd_test::ModulePath("../bin/dddbuild");
  std::string cmd = "'" + tool + "' '" + source + "' '" + dir + "/" + name + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  return ddd_test::WindowsPath(dir + "/" + name);
}

class Store : public ::testing::Test {
 protected:
  // dataFile: a Windows path or a file of the driver directory.
  void Open(const char* root, const char16_t* dataFile = u"TAVO.DDD") {
    ddd_test::OwnSystemRoot(root);
    tavo_sim_ClearRegistry();
    tavo_sim_ResetInfo();
    printer_ = ddd_test::AddPrinter(kName, kName, dataFile);
    ASSERT_NE(nullptr, printer_);
    jdm_ = LoadLibraryA("tavojdm.dll");
    ASSERT_NE(nullptr, jdm_);
    ASSERT_TRUE(dm_LoadSettingsDll(jdm_));
  }
  void SetUp() override {}
  void TearDown() override {
    tavo_sim_FailRegistryWrite(0, 0);
    tavo_sim_FailPrinterDataWrite(0, 0);
    if (jdm_) {
      dm_UnloadSettingsDll();
      FreeLibrary(jdm_);
    }
    if (printer_) ClosePrinter(printer_);
    tavo_sim_RemoveAllPrinters();
    tavo_sim_RemoveAllPrinterDrivers();
    tavo_sim_ResetInfo();
  }
  static constexpr const char16_t* kName = u"Tavo Store";
  HANDLE printer_ = nullptr;
  HMODULE jdm_ = nullptr;
};

}  // namespace setmodel_test
