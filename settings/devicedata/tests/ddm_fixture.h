// A printer installed as the driver leaves it (default DEVMODE, printer
// settings block, "N_Dev" in printer data, a printer identifier), and the
// device-data library loaded by name as an outside tool loads it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/common/ddd_Access.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/dset_DeviceSettings.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/prndata_Chunked.h"
#include "driver/common/tests/ddd_fixture.h"
#include "driver/common/tests/item_fixture.h"
#include "driver/common/ureg_UserStore.h"
#include "platform/tavo_sim.h"
#include "platform/tavo_sim_store.h"
#include "platform/winload.h"
#include "platform/winspool.h"
#include "settings/devicedata/DdmDLL.h"

namespace ddm_test {

// The one list of exports, run through DDM_MEMBER to declare the pointers and through DDM_BIND to
// look them up by name. A function added here gets both; it also has to be declared in the global
// namespace.
#define DDM_EXPORTS(X)                                                                                             \
  X(DdmDLL_Initialize) X(DdmDLL_InitializeEx) X(DdmDLL_SaveData) X(DdmDLL_SaveDataForUser) X(DdmDLL_Termination) \
  X(DdmDLL_ExtractData) X(DdmDLL_ReplaceData) X(DdmDLL_GetValue) X(DdmDLL_SetValue) X(DdmDLL_GetStringData)     \
  X(DdmDLL_SetStringData) X(DdmDLL_GetLogFontData) X(DdmDLL_SetLogFontData) X(DdmDLL_AccessibleData)            \
  X(DdmDLL_DeleteData) X(DdmDLL_ExtractDevmode) X(DdmDLL_ReplaceDevmode) X(DdmDLL_GetTMBData)                   \
  X(DdmDLL_SetTMBData) X(DdmDLL_GetFontTable) X(DdmDLL_SetFontTable) X(DdmDLL_EncryptString)                    \
  X(DdmDLL_GetSupportIDList) X(DdmDLL_GetSupportNameList) X(DdmDLL_ApplyData) X(DdmDLL_DeleteAllData)           \
  X(DdmDLL_ExtractDevmodeEx) X(DdmDLL_ReplaceDevmodeEx) X(DdmDLL_GetDDMSetting) X(DdmDLL_SetDDMSetting)

// Every pointer takes its type from the declaration of the same name, so a changed signature shows
// up when the tests are compiled.
struct Exports {
// The leading :: reaches the declared function; without it the name could mean the member being
// declared.
#define DDM_MEMBER(name) decltype(&::name) name = nullptr;
  DDM_EXPORTS(DDM_MEMBER)
#undef DDM_MEMBER
};

// Every export by name; fails the test when one is missing.
inline const Exports& Library() {
  // The lambda runs on the first call, so the library is loaded and bound once per process and the
  // tests share the result.
  static Exports e = [] {
    Exports x;
    HMODULE m = LoadLibraryA(DDM_MODULE);
    if (!m) return x;
#define DDM_BIND(name) x.name = tavo_proc<decltype(&::name)>(m, #name);
    DDM_EXPORTS(DDM_BIND)
#undef DDM_BIND
    return x;
  }();
  return e;
}

// The same name in 8-bit and wide form, for the library's entry points and for the spooler calls;
// the two have to stay equal.
constexpr char kPrinter[] = "Tavo DDM";
constexpr char16_t kPrinterW[] = u"Tavo DDM";
constexpr char16_t kDriver[] = u"Tavo Test Driver";

// A test calls Install first. It fills rec_ with default records and stores those, so rec_
// afterwards is what the installed printer holds and tests can compare against it.
class Printer : public ::testing::Test {
 protected:
  // A fresh system with the printer installed; withId FALSE leaves it
  // without a printer identifier (no per-user data possible).
  // config: the driver configuration library, which names the access library.
  void Install(const std::string& root, bool withId = true, DWORD version = 3,
               const char16_t* config = u"ddmtestcfg.dll") {
    ddd_test::OwnSystemRoot("ddm-" + root);
    tavo_sim_ClearRegistry();
    tavo_sim_RemoveAllPrinters();
    tavo_sim_RemoveAllPrinterDrivers();
    ASSERT_TRUE(item_test::BindSettingsLibrary());
    TAVO_SIM_DRIVER d{};
    d.name = kDriver;
    d.version = version;
    d.dataFile = u"TAVO.DDD";
    d.configFile = config;
    // A list of names: the written zero ends the name and the literal's own zero ends the list.
    d.dependentFiles = u"tavojdm.dll\0";
    ASSERT_TRUE(tavo_sim_AddPrinterDriver(&d));
    ASSERT_TRUE(tavo_sim_AddPrinter(kPrinterW, u"LPT1:", kDriver));
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE p = nullptr;
    ASSERT_TRUE(OpenPrinterW(kPrinterW, &p, &all));
    DddDatabase* db = ddd_OpenFile(ddd_test::WindowsPath(ddd_test::ModulePath("TAVO.DDD")).c_str());
    ASSERT_NE(nullptr, db);
    ASSERT_TRUE(item_SetAllDefaults(db, rec_.dm.get(), rec_.pd.get(), kPrinterW));
    ddd_Close(db);
    // Level 8 is the printer's global default DEVMODE, which StoredDevmode reads back.
    PRINTER_INFO_8W info{reinterpret_cast<LPDEVMODEW>(rec_.dm.get())};
    ASSERT_TRUE(SetPrinterW(p, 8, reinterpret_cast<LPBYTE>(&info), 0));
    ASSERT_TRUE(pd_WriteChunked(p, rec_.pd.get(), DRV_PRINTERDATA_SIZE, u"PrinterData", u"PrinterDataSize"));
    // The extension lies in the same buffer straight behind the DEVMODE proper, and is stored by a
    // separate call in printer data.
    const BYTE* extension = reinterpret_cast<const BYTE*>(rec_.dm.get()) + DRV_DEVMODE_SHORT_SIZE;
    ASSERT_TRUE(dset_StoreNdev(p, DSET_SLOT_PRINTERDATA, nullptr, 0, extension));
    if (withId) {
      BYTE id[UREG_ID_SIZE];
      ASSERT_TRUE(ureg_EnsurePrinterId(p, id));
    }
    ClosePrinter(p);
  }
  void TearDown() override {
    // A write failure set by a test is switched off here, or it would reach the next test.
    tavo_sim_FailRegistryWrite(0, 0);
    tavo_sim_FailPrinterDataWrite(0, 0);
  }

  // The printer's stored default DEVMODE and printer-data "N_Dev" as the
  // driver core reads them.
  std::vector<BYTE> StoredDevmode(DWORD level = 8) {
    HANDLE p = nullptr;
    EXPECT_TRUE(OpenPrinterW(kPrinterW, &p, nullptr));
    DWORD n = 0;
    GetPrinterW(p, level, nullptr, 0, &n);
    std::vector<BYTE> info(n);
    std::vector<BYTE> dm;
    if (n && GetPrinterW(p, level, info.data(), n, &n)) {
      // Level 9 has the same one-pointer layout as level 8, so the cast serves both; it does not
      // fit a level such as 2.
      const DEVMODEW* w = reinterpret_cast<const PRINTER_INFO_8W*>(info.data())->pDevMode;
      if (w) dm.assign(reinterpret_cast<const BYTE*>(w), reinterpret_cast<const BYTE*>(w) + w->dmSize + w->dmDriverExtra);
    }
    ClosePrinter(p);
    return dm;
  }
  std::vector<BYTE> StoredExtension(INT slot = DSET_SLOT_PRINTERDATA) {
    HANDLE p = nullptr;
    EXPECT_TRUE(OpenPrinterW(kPrinterW, &p, nullptr));
    std::vector<BYTE> ext(DRV_EXTENSION_SIZE);
    bool ok = dset_LoadNdev(p, slot, nullptr, nullptr, ext.data());
    ClosePrinter(p);
    // Empty tells an extension that did not load from one full of zeros.
    return ok ? ext : std::vector<BYTE>();
  }

  const Exports& L = Library();
  item_test::Records rec_;
};

}  // namespace ddm_test
