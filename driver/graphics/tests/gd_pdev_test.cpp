// The PDEV record and one job through the driver's own entry points, in
// process, with the recording stand-in as the rendering library: the
// record's size and signatures, and no block of the rendering job left live.
#include <cstring>

#include <gtest/gtest.h>

#include "driver/common/ModuleHelpers.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Render.h"
#include "driver/graphics/tests/gd_ddi.h"
#include "driver/graphics/tests/gd_fixture.h"
#include "platform/tavo_sim_store.h"
#include "platform/winddi.h"
#include "platform/winerror.h"
#include "platform/winload.h"
#include "platform/winspool.h"


namespace {

TEST(Pdev, RecordHasItsSizeAndBothSignaturesAndAJobLeavesNothingLive) {
  gd_test::OwnSystemRoot("Pdev");
  tavo_sim_RemoveAllPrinters();
  TAVO_SIM_DRIVER d{};
  d.name = u"Tavo";
  d.version = 3;
  d.dataFile = u"TAVOREC.DDD";
  ASSERT_TRUE(tavo_sim_AddPrinterDriver(&d));
  ASSERT_TRUE(tavo_sim_AddPrinter(u"rec", u"FILE:", u"Tavo"));
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"rec", &printer, nullptr));
  // In process the driver has no module of its own: it finds the settings
  // library beside the one it is attached to.
  HMODULE beside = LoadLibraryA("tavojdm.dll");
  ASSERT_NE(beside, nullptr);
  sys_AttachModule(beside, nullptr);
  DRVENABLEDATA data{};
  ASSERT_TRUE(DrvEnableDriver(0x20000, sizeof data, &data));
  GDIINFO gi{};
  DEVINFO di{};
  HDEV hdev = reinterpret_cast<HDEV>(static_cast<ULONG_PTR>(0x5EED0));
  WCHAR name[] = u"rec";
  // No DEVMODE at all: the database's defaults make the settings.
  DHPDEV p = DrvEnablePDEV(nullptr, nullptr, 0, nullptr, sizeof gi, reinterpret_cast<ULONG*>(&gi), sizeof di, &di,
                           hdev, name, printer);
  ASSERT_NE(p, nullptr);
  static_assert(sizeof(DrvPDEV) == 15512);
  const BYTE* raw = reinterpret_cast<const BYTE*>(p);
  EXPECT_EQ(std::memcmp(raw, "KVND", 4), 0);
  EXPECT_EQ(std::memcmp(raw + 15512 - 8, "KVND", 4), 0);
  EXPECT_TRUE(pdev_IsValid(p));
  DrvCompletePDEV(p, hdev);
  HSURF s = DrvEnableSurface(p);
  ASSERT_NE(s, nullptr);
  SURFOBJ* so = EngLockSurface(s);
  ASSERT_NE(so, nullptr);
  DOC_INFO_1W doc{};
  WCHAR docName[] = u"pdev";
  doc.pDocName = docName;
  const DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_TRUE(DrvStartDoc(so, docName, job));
  ASSERT_TRUE(DrvStartPage(so));
  EXPECT_TRUE(DrvStartPage(so)) << "a second start changes nothing";
  RECTL r = {10, 10, 20, 20};
  BRUSHOBJ brush{};
  CLIPOBJ clip{};
  clip.iDComplexity = DC_RECT;
  clip.rclBounds = {0, 0, 15, 15};
  ASSERT_TRUE(DrvBitBlt(so, nullptr, nullptr, &clip, nullptr, &r, nullptr, nullptr, &brush, nullptr, 0xF0F0));
  EXPECT_FALSE(DrvBitBlt(so, so, nullptr, &clip, nullptr, &r, nullptr, nullptr, &brush, nullptr, 0xCCCC))
      << "copies from bitmaps belong to the blt conversion";
  ASSERT_TRUE(DrvSendPage(so));
  auto* pdev = reinterpret_cast<DrvPDEV*>(p);
  ASSERT_NE(pdev->channel, nullptr);
  EXPECT_GT(pdev->channel->liveBlocks, 0);
  drv_Diagnostic("");
  ASSERT_TRUE(DrvEndDoc(so, 0));
  EXPECT_STREQ(dcmp_LastDiagnostic(), "") << "no block of the rendering job was left live";
  EXPECT_EQ(pdev->channel, nullptr);
  EndDocPrinter(printer);
  // A record that is not a PDEV is refused.
  SetLastError(0);
  BYTE bogus[16] = {};
  SURFOBJ fake{};
  fake.dhpdev = reinterpret_cast<DHPDEV>(bogus);
  EXPECT_FALSE(DrvStartPage(&fake));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EngUnlockSurface(so);
  DrvDisableSurface(p);
  DrvDisablePDEV(p);
  DrvDisableDriver();
  sys_DetachModule();
  FreeLibrary(beside);
  ClosePrinter(printer);
  tavo_sim_RemoveAllPrinters();
  EXPECT_EQ(tavo_sim_EngLiveObjects(), 0) << "surface and palette went with the PDEV";
}

}  // namespace
