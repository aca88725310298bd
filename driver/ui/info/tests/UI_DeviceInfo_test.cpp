// The printer's configuration read on the language monitor's path: the
// simulated printer's trays and options, through the database's records
// (a model built from the sample with trays, media names, a tray mapping
// and configuration records of its own), become setting values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/UI_SheetState.h"
#include "driver/common/ddd_Access.h"
#include "driver/common/tests/ddd_fixture.h"
#include "driver/common/tests/setmodel_fixture.h"
#include "driver/ui/UI_Session.h"
#include "driver/ui/info/UI_PrinterInfo.h"
#include "platform/tavo_sim.h"
#include "platform/tavo_sim_monitor.h"
#include "platform/tavo_sim_store.h"
#include "platform/tavo_sim_ticks.h"
#include "platform/winmem.h"
#include "platform/winspool.h"
#include "platform/winspool_data.h"
#include "platform/winuser.h"
#include "tools/simprinter/SimPrinter.h"

namespace {

// Each string is one line for BuildModel. The map rows fix what the first test expects: the
// printer's tray 1 ends up in the options of database tray 269, its tray 2 in those of database
// tray 1.
const std::vector<std::string> kModel = {
    "drop 22 all",
    "drop 23 all",
    "tray 1 \"Tray 1\" dims=900x1480/2159x3556 papers=[9 1] states=[0 0]",
    "tray 269 \"Manual\" dims=900x1480/2159x3556 papers=[9 1] states=[0 0]",
    "flag 1 \"stationery\" flag=0",
    "flag 14 \"customPaper2\" flag=0",
    // The printer's tray 2 is the database's tray 1, its tray 1 the manual feed.
    "triples 1",
    "  map 1 2 0",
    "  map 269 1 0",
    "end",
    // Setting 4609 from the printer's duplex unit (a Boolean), 4610 from
    // its tray count through a value table, 4611 from the capacity of its
    // first tray.
    "devconfig 1 setting=4609 v2=0 type=3 size=2 kind=1 flags=0 texts=[\"DuplexModule\"]",
    "devconfig 2 setting=4610 v2=0 type=3 size=2 kind=129 flags=128 texts=[\"NumberOfInputTray\"] entries=[word:1 word:10 word:2 word:20]",
    "devconfig 3 setting=4611 v2=3 type=4 size=4 kind=4 flags=1 v7=1 texts=[\"InputTrayMaxCapacityLevel\"]",
};

INT_PTR CALLBACK KeepInstance(HWND d, UINT m, WPARAM, LPARAM lp) {
  // CreateDialogParamW hands its last argument to WM_INITDIALOG as `lp`. Stored under DWLP_USER,
  // it is what leads UI_GetState from the window to the test's state.
  if (m == WM_INITDIALOG) SetWindowLongPtrW(d, DWLP_USER, lp);
  return m == WM_INITDIALOG;
}

class DeviceInfo : public ::testing::Test {
 protected:
  // Each step builds on earlier ones: the printer names a port and a driver, the driver names the
  // model file and the monitor, and the database is opened through the printer's handle. The
  // simulated device is attached to the port before the printer is added.
  void SetUp() override {
    sys_AttachModule(nullptr, nullptr);
    ddd_test::OwnSystemRoot("uiinfo-devinfo");
    std::string dir = ddd_test::ScratchDir("uiinfo-devinfo-model");
    std::u16string model = setmodel_test::BuildModel(dir, "DEVINFO.DDD", kModel);
    ASSERT_FALSE(model.empty());
    tavo_sim_SetVirtualTicks(TRUE, 5000);
    ASSERT_TRUE(tavo_sim_InstallMonitor(u"TAVOPM", u"tavopm.dll"));
    ASSERT_TRUE(tavo_sim_InstallMonitor(u"TAVOLM", u"TAVOLM.DLL"));
    ASSERT_TRUE(tavo_sim_AddPort(u"USB009", u"TAVOPM", nullptr));
    ASSERT_TRUE(sim_.AttachTo(u"USB009"));
    TAVO_SIM_DRIVER d{};
    d.name = u"Tavo Device Info";
    d.version = 3;
    d.dataFile = model.c_str();
    d.monitorName = u"TAVOLM";
    ASSERT_TRUE(tavo_sim_AddPrinterDriver(&d));
    ASSERT_TRUE(tavo_sim_AddPrinter(u"Vantor", u"USB009", u"Tavo Device Info"));
    // Without this attribute UI_IsLocalBidiUsbPort would answer FALSE for the port, although its
    // name begins with USB.
    ASSERT_TRUE(tavo_sim_SetPrinterAttributes(u"Vantor", PRINTER_ATTRIBUTE_ENABLE_BIDI));
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Vantor"), &printer_, &all));
    db_ = ddd_Open(printer_);
    ASSERT_NE(db_, nullptr);
    // A window of the session: its instance leads to the state with the printer.
    state_ = static_cast<UI_SheetState*>(GlobalAlloc(GPTR, sizeof(UI_SheetState)));
    state_->printer = printer_;
    state_->db = db_;
    instance_ = static_cast<UI_SheetInstance*>(GlobalAlloc(GPTR, sizeof(UI_SheetInstance)));
    instance_->state = state_;
    window_ = CreateDialogParamW(res_GetModule(), MAKEINTRESOURCEW(3520), nullptr, KeepInstance,
                                 reinterpret_cast<LPARAM>(instance_));
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    // The window goes first because it still holds the pointer to the instance, and the database
    // is closed before the printer it was opened with. This also runs after a SetUp that stopped
    // halfway, hence the tests for null.
    if (window_) DestroyWindow(window_);
    GlobalFree(instance_);
    GlobalFree(state_);
    if (db_) ddd_Close(db_);
    if (printer_) ClosePrinter(printer_);
    tavo_sim_RemoveAllPrinters();
    tavo::sim::SimPrinter::Detach(u"USB009");
    tavo_sim_RemoveMonitors();
    tavo_sim_RemoveAllPrinterDrivers();
    tavo_sim_SetVirtualTicks(FALSE, 0);
    sys_DetachModule();
  }
  // Returns the first entry with this option, or null, so a test has to check the pointer before
  // reading the value.
  static const UI_OptionValue* Find(const UI_OptionValue* v, WORD n, WORD option) {
    for (WORD i = 0; i < n; ++i)
      if (v[i].option == option) return &v[i];
    return nullptr;
  }
  tavo::sim::SimPrinter sim_;
  HANDLE printer_ = nullptr;
  DddDatabase* db_ = nullptr;
  UI_SheetState* state_ = nullptr;
  UI_SheetInstance* instance_ = nullptr;
  HWND window_ = nullptr;
};

TEST_F(DeviceInfo, TheSimulatedPrintersTraysAndOptionsBecomeSettingValues) {
  tavo::sim::StatusBlock block;
  // Kind 2 sits from bit 14 up, media 1 at bit 7 and size code 28 in the low bits: 32768 + 128 +
  // 28 = 32924.
  block.tray1 = static_cast<WORD>(2 << 14 | 1 << 7 | 28);  // A4, plain paper
  sim_.SetStatus(block, 10001, "Ready");
  ASSERT_EQ(UI_GetState(window_), state_);
  UI_DevInfo* info = nullptr;
  ASSERT_TRUE(UI_QueryDeviceInfo(window_, db_, u"USB009", u"Vantor 4410N", 0, nullptr, &info));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->address, nullptr) << "the monitor knows no network address";
  const UI_OptionValue* duplex = Find(info->settings, info->settingCount, 4609);
  ASSERT_NE(duplex, nullptr) << "a Boolean of the monitor";
  EXPECT_EQ(duplex->size, 2u);
  const UI_OptionValue* trays = Find(info->settings, info->settingCount, 4610);
  ASSERT_NE(trays, nullptr);
  // The printer reports two trays, and the entries of the second configuration record pair 2 with
  // 20.
  EXPECT_EQ(trays->value, 20u) << "two trays, through the value table";
  ASSERT_EQ(info->conditionCount, 1);
  EXPECT_EQ(info->conditions[0].option, 4611);
  // That record asks for element 1, which is the tray with reported index 2; a 250-sheet tray
  // without the large variant has level 3.
  EXPECT_EQ(info->conditions[0].value, 3u) << "the 250-sheet tray of element 1";
  // Reported order: the manual feed (no size: 273, media unknown: 28), then
  // tray 1 with A4 of plain paper.
  ASSERT_EQ(info->trayCount, 12);
  // The five options of a tray are its paper, width, length, direction and media. They lie at
  // fixed distances from the first: 6146, then 45, 60, 15 and 30 above it, and the same again from
  // 6145.
  const WORD options[10] = {6146, 6191, 6206, 6161, 6176, 6145, 6190, 6205, 6160, 6175};
  // 273 with sizes of 0 stands for an unknown paper; 9 is A4 with its sides in 0.1 mm.
  const ULONG_PTR values[10] = {273, 0, 0, 1, 28, 9, 2100, 2970, 2, 1};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(info->trays[i].option, options[i]) << i;
    EXPECT_EQ(info->trays[i].value, values[i]) << i;
  }
  // Two trays have six slots each, twelve in all. Neither has a custom media name, so only ten are
  // filled and the rest have option 0.
  EXPECT_EQ(info->trays[10].option, 0);
  EXPECT_EQ(info->community, nullptr);
  UI_DevInfoFree(info);
}

TEST_F(DeviceInfo, AnUnreachablePrinterGivesNothing) {
  sim_.SetDeviceIdAvailable(false);
  // The pointer starts out as a value that is not null, so the last check proves that a failed
  // query clears it.
  UI_DevInfo* info = reinterpret_cast<UI_DevInfo*>(1);
  EXPECT_FALSE(UI_QueryDeviceInfo(window_, db_, u"USB009", u"Vantor 4410N", 0, nullptr, &info));
  EXPECT_EQ(info, nullptr);
}

}  // namespace
