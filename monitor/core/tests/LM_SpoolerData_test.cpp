// Printer data the registry does not hold, asked of the spooler: the
// language monitor the printer's driver names answers it through its port.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/tavo_sim.h"
#include "platform/tavo_sim_monitor.h"
#include "platform/tavo_sim_store.h"
#include "platform/tavo_sim_ticks.h"
#include "platform/tests/sim_root.h"
#include "platform/winerror.h"
#include "platform/winspool.h"
#include "tools/simprinter/SimPrinter.h"

namespace {

// Puts two printers on the same port that differ in their driver: one driver names TAVOLM as its
// language monitor, the other names none. Different answers therefore come from the driver and not
// from the port.
struct SpoolerData : ::testing::Test {
  void SetUp() override {
    FreshSystemRoot("lmspooldata");
    tavo_sim_SetVirtualTicks(TRUE, 5000);
    ASSERT_TRUE(tavo_sim_InstallMonitor(u"TAVOPM", u"tavopm.dll"));
    ASSERT_TRUE(tavo_sim_InstallMonitor(u"TAVOLM", u"TAVOLM.DLL"));
    ASSERT_TRUE(tavo_sim_AddPort(u"USB001", u"TAVOPM", nullptr));
    ASSERT_TRUE(printer.AttachTo(u"USB001"));
    TAVO_SIM_DRIVER monitored{};
    monitored.name = u"Quillon Vantor 4410N";
    monitored.version = 3;
    monitored.monitorName = u"TAVOLM";
    ASSERT_TRUE(tavo_sim_AddPrinterDriver(&monitored));
    TAVO_SIM_DRIVER plain{};
    plain.name = u"Plain";
    plain.version = 3;
    ASSERT_TRUE(tavo_sim_AddPrinterDriver(&plain));
    ASSERT_TRUE(tavo_sim_AddPrinter(u"Vantor", u"USB001", u"Quillon Vantor 4410N"));
    ASSERT_TRUE(tavo_sim_AddPrinter(u"Unwatched", u"USB001", u"Plain"));
    // Bidi is switched on for the monitored printer alone.
    ASSERT_TRUE(tavo_sim_SetPrinterAttributes(u"Vantor", PRINTER_ATTRIBUTE_ENABLE_BIDI));
  }
  void TearDown() override {
    tavo_sim_RemoveAllPrinters();
    tavo::sim::SimPrinter::Detach(u"USB001");
    tavo_sim_RemoveMonitors();
    tavo_sim_RemoveAllPrinterDrivers();
    tavo_sim_SetVirtualTicks(FALSE, 0);
  }
  tavo::sim::SimPrinter printer;
};

TEST_F(SpoolerData, InputTrayThroughGetPrinterDataIsTheMonitorsRecord) {
  HANDLE h = nullptr;
  WCHAR name[] = u"Vantor";
  ASSERT_TRUE(OpenPrinterW(name, &h, nullptr));
  DWORD type = 0, needed = 0;
  WCHAR value[] = u"LM_InputTray";
  // A query without a buffer must fail with ERROR_MORE_DATA and still give the size: a 4-byte
  // count and five 32-byte tray records make 164.
  EXPECT_EQ(GetPrinterDataW(h, value, &type, nullptr, 0, &needed), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(needed, 164u) << "the size query";
  BYTE out[200];
  // The buffer is longer than the 164 bytes announced and filled with a pattern, so a write past
  // the record would show.
  std::memset(out, 0xAB, sizeof out);
  needed = 0;
  // The monitor answers named values through the buffer with its own result
  // convention; the spooler hands its BOOL and last error on unchanged.
  GetPrinterDataW(h, value, &type, out, 164, &needed);
  EXPECT_EQ(needed, 164u);
  // 41 words are the same 164 bytes: word 0 is the count, and each record takes 8 words after it.
  DWORD words[41];
  std::memcpy(words, out, sizeof words);
  EXPECT_EQ(words[0], 2u) << "both trays of the simulated printer";
  EXPECT_EQ(words[1], 1u);
  // The second record starts 8 words after the first, and its first word is the tray number.
  EXPECT_EQ(words[1 + 8], 2u);
  EXPECT_EQ(out[164], 0xAB) << "nothing past the record";
  WCHAR key[] = u"PrinterDriverData";
  std::memset(out, 0xAB, sizeof out);
  GetPrinterDataExW(h, key, value, &type, out, 164, &needed);
  EXPECT_EQ(needed, 164u);
  // The low byte of the little-endian count, enough here because the count is 2.
  EXPECT_EQ(out[0], 2u);
  ClosePrinter(h);

  WCHAR other[] = u"Unwatched";
  ASSERT_TRUE(OpenPrinterW(other, &h, nullptr));
  // Same port and same value name, but no monitor to ask, so the value is simply not found.
  EXPECT_EQ(GetPrinterDataW(h, value, &type, out, 164, &needed), static_cast<DWORD>(ERROR_FILE_NOT_FOUND))
      << "a driver without a language monitor";
  ClosePrinter(h);
}

}  // namespace
