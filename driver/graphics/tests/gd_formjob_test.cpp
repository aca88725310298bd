// A form-registration job through the driver's own entry points, in
// process: the folder setting (which only the settings escape brings)
// names a folder below the driver's forms folder, and one that would leave
// it writes no file anywhere.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/tests/gd_ddi.h"
#include "driver/graphics/tests/gd_fixture.h"
#include "platform/tavo_sim_info.h"
#include "platform/tavo_sim_store.h"
#include "platform/winddi.h"
#include "platform/winfile.h"
#include "platform/winload.h"
#include "platform/winspool.h"


namespace {

// One job of one drawn page with these form settings (keepFile: the
// application's job option that prints the form without its file); the end
// of the document's answer.
bool PrintForm(const char16_t* folder, const char16_t* name, DWORD keepFile = 0) {
  TAVO_SIM_DRIVER d{};
  d.name = u"Tavo";
  d.version = 3;
  d.dataFile = u"TAVOREC.DDD";
  EXPECT_TRUE(tavo_sim_AddPrinterDriver(&d));
  tavo_sim_RemoveAllPrinters();
  EXPECT_TRUE(tavo_sim_AddPrinter(u"rec", u"FILE:", u"Tavo"));
  HANDLE printer = nullptr;
  EXPECT_TRUE(OpenPrinterW(u"rec", &printer, nullptr));
  HMODULE beside = LoadLibraryA("tavojdm.dll");
  sys_AttachModule(beside, nullptr);
  DRVENABLEDATA data{};
  EXPECT_TRUE(DrvEnableDriver(0x20000, sizeof data, &data));
  GDIINFO gi{};
  DEVINFO di{};
  HDEV hdev = reinterpret_cast<HDEV>(static_cast<ULONG_PTR>(0x5EED0));
  WCHAR printerName[] = u"rec";
  DHPDEV p = DrvEnablePDEV(nullptr, nullptr, 0, nullptr, sizeof gi, reinterpret_cast<ULONG*>(&gi), sizeof di, &di,
                           hdev, printerName, printer);
  EXPECT_NE(p, nullptr);
  auto* pdev = reinterpret_cast<DrvPDEV*>(p);
  // As the settings escape would hand them over: the whole record.
  const LONG on = 1;
  EXPECT_TRUE(item_SetValue(336, &pdev->settings, pdev->deviceSettings, -1, 3, &on));
  EXPECT_TRUE(item_SetValue(1829, &pdev->settings, pdev->deviceSettings, -1, 6, &folder));
  EXPECT_TRUE(item_SetValue(338, &pdev->settings, pdev->deviceSettings, -1, 6, &name));
  DrvCompletePDEV(p, hdev);
  HSURF s = DrvEnableSurface(p);
  SURFOBJ* so = EngLockSurface(s);
  DOC_INFO_1W doc{};
  WCHAR docName[] = u"form";
  doc.pDocName = docName;
  const DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
  EXPECT_TRUE(DrvStartDoc(so, docName, job));
  if (keepFile != 0) { EXPECT_EQ(DrvEscape(so, 20523, 4, &keepFile, 0, nullptr), 1u); }
  EXPECT_TRUE(DrvStartPage(so));
  RECTL r = {10, 10, 20, 20};
  BRUSHOBJ brush{};
  EXPECT_TRUE(DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &brush, nullptr, 0xF0F0));
  EXPECT_TRUE(DrvSendPage(so));
  const bool ended = DrvEndDoc(so, 0) != FALSE;
  EndDocPrinter(printer);
  EngUnlockSurface(so);
  DrvDisableSurface(p);
  DrvDisablePDEV(p);
  DrvDisableDriver();
  sys_DetachModule();
  FreeLibrary(beside);
  ClosePrinter(printer);
  return ended;
}

bool exists(const char16_t* windowsPath) { return std::ifstream(tavo::MapPath(windowsPath)).good(); }

TEST(FormJob, TheFolderSettingNamesAFolderBelowTheFormsFolder) {
  gd_test::OwnSystemRoot("FormJob");
  tavo_sim_ClearMessageBoxes();
  ASSERT_TRUE(PrintForm(u"Office\\Letters", u"FORM1"));
  EXPECT_TRUE(exists(u"C:\\ProgramData\\Tavo\\Forms\\Office\\Letters\\FORM1.xfd"));
  EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 0u);

  // A folder that steps out, or is absolute, is refused: the warning is
  // shown, its OK prints the job, and no file is written anywhere.
  for (const char16_t* folder : {u"..\\..\\Windows", u"C:\\Windows", u"\\\\host\\share", u".. "}) {
    tavo_sim_ClearMessageBoxes();
    EXPECT_TRUE(PrintForm(folder, u"FORM2"));
    EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 1u);
  }
  for (const char16_t* escaped : {u"C:\\ProgramData\\Windows\\FORM2.xfd", u"C:\\Windows\\FORM2.xfd",
                                  u"\\\\host\\share\\FORM2.xfd", u"C:\\ProgramData\\Tavo\\FORM2.xfd",
                                  u"C:\\ProgramData\\Tavo\\Forms\\FORM2.xfd"})
    EXPECT_FALSE(exists(escaped));

  // The job option of escape 20523 prints the form and writes no file.
  ASSERT_TRUE(PrintForm(u"Office", u"FORM3", 1));
  EXPECT_FALSE(exists(u"C:\\ProgramData\\Tavo\\Forms\\Office\\FORM3.xfd"));
  ASSERT_TRUE(PrintForm(u"Office", u"FORM3"));
  EXPECT_TRUE(exists(u"C:\\ProgramData\\Tavo\\Forms\\Office\\FORM3.xfd"));
}

}  // namespace
