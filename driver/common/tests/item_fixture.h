// Helpers of the item-model tests: the settings-access library bound for
// the process, the sample database opened from a copy in a scratch folder
// (so a policy file can sit beside it), records on the heap.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/drv_Devmode.h"
#include "driver/common/tests/ddd_fixture.h"
#include "platform/winload.h"

namespace item_test {

// Holds one load of tavojdm for the process (dm_GetValue and friends need it).
inline bool BindSettingsLibrary() {
  static bool bound = [] {
    HMODULE self = LoadLibraryA("tavojdm.dll");
    return self && dm_LoadSettingsDll(self);
  }();
  return bound;
}

// A folder with a copy of the sample database (TAVO.DDD) and, when given,
// the policy file TAVO.cfg beside it. Returns the database's Windows path.
inline std::u16string SampleCopy(const std::string& name, const std::string& policy = "") {
  std::string dir = ddd_test::ScratchDir("items-" + name);
  ddd_test::WriteFile(dir + "/TAVO.DDD", ddd_test::ReadFile(ddd_test::ModulePath("TAVO.DDD")));
  std::string cfg = dir + "/TAVO.cfg";
  std::remove(cfg.c_str());
  if (!policy.empty()) ddd_test::WriteFile(cfg, std::vector<BYTE>(policy.begin(), policy.end()));
  return ddd_test::WindowsPath(dir + "/TAVO.DDD");
}

struct Records {
  std::unique_ptr<DrvDevmode> dm = std::make_unique<DrvDevmode>();
  std::unique_ptr<DrvPrinterData> pd = std::make_unique<DrvPrinterData>();
};

inline DWORD Get(DDMID id, DrvDevmode* dm, DrvPrinterData* pd) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  EXPECT_EQ(DM_ST_OK, dm_GetValue(id, dm, pd, &type, &size, &v)) << "item " << id;
  return static_cast<DWORD>(v);
}

}  // namespace item_test
