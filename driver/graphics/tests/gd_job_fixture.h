// A PDEV of a database variant with the recording rendering library, its
// settings set by the test before the document starts, and one document
// run through the DDI.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/graphics/gd_Escape.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/tests/gd_ddi.h"
#include "driver/graphics/tests/gd_fixture.h"
#include "driver/graphics/tests/recorder/ZbRecorder.h"
#include "platform/tavo_sim_store.h"
#include "platform/winddi.h"
#include "platform/winload.h"
#include "platform/winspool.h"


namespace gd_test {

// Runs a document through the driver's DDI functions and shows which rendering calls and spooler
// bytes come out. A test calls Enable first, which builds the printer, the PDEV and the locked
// surface; the other methods rely on these. Set and SetText change the settings in place, so they
// belong before StartDoc. Page and EndDoc then drive the document, and the recorder's exports let
// Calls, CountOf and Header look at the result. EndSpoolerJob comes last, as it closes the job and
// reads its file.
struct JobTest : ::testing::Test {
  // The PDEV of a printer whose driver uses dataFile, enabled with devmode
  // (null: the printer's defaults).
  void Enable(const char16_t* dataFile, DEVMODEW* devmode = nullptr) {
    root = OwnSystemRoot(::testing::UnitTest::GetInstance()->current_test_info()->name());
    TAVO_SIM_DRIVER d{};
    d.name = u"Tavo";
    d.version = 3;
    d.dataFile = dataFile;
    ASSERT_TRUE(tavo_sim_AddPrinterDriver(&d));
    tavo_sim_RemoveAllPrinters();
    ASSERT_TRUE(tavo_sim_AddPrinter(u"rec", u"FILE:", u"Tavo"));
    ASSERT_TRUE(OpenPrinterW(u"rec", &printer, nullptr));
    beside = LoadLibraryA("tavojdm.dll");
    ASSERT_NE(beside, nullptr);
    sys_AttachModule(beside, nullptr);
    rec = LoadLibraryA("zbreczd.dll");
    ASSERT_NE(rec, nullptr);
    count = tavo_proc<ZBREC_CountFn>(rec, "ZBREC_Count");
    line = tavo_proc<ZBREC_LineFn>(rec, "ZBREC_Line");
    headerNth = tavo_proc<ZBREC_HeaderNthFn>(rec, "ZBREC_HeaderNth");
    // Cleared before the driver is enabled, so calls made while the PDEV is set up still show in
    // Calls().
    tavo_proc<ZBREC_ClearFn>(rec, "ZBREC_Clear")();
    DRVENABLEDATA data{};
    ASSERT_TRUE(DrvEnableDriver(0x20000, sizeof data, &data));
    GDIINFO gi{};
    DEVINFO di{};
    // A made-up handle value. TearDown uses the same number to take the driver's functions out
    // again.
    HDEV hdev = reinterpret_cast<HDEV>(static_cast<ULONG_PTR>(0x5EED0));
    // GDI keeps the driver's functions: the engine's own drawing goes back through them.
    tavo_sim_EngSetDriver(hdev, &data);
    WCHAR name[] = u"rec";
    pdev = DrvEnablePDEV(devmode, nullptr, 0, nullptr, sizeof gi, reinterpret_cast<ULONG*>(&gi), sizeof di, &di, hdev,
                         name, printer);
    ASSERT_NE(pdev, nullptr);
    DrvCompletePDEV(pdev, hdev);
    surface = DrvEnableSurface(pdev);
    so = EngLockSurface(surface);
    ASSERT_NE(so, nullptr);
  }
  // Undoes Enable in reverse: surface, PDEV, driver, then the modules. The null checks are needed
  // because a failed ASSERT leaves Enable half way, and TearDown runs all the same.
  void TearDown() override {
    if (so != nullptr) EngUnlockSurface(so);
    if (docOpen) EndDocPrinter(printer);
    if (pdev != nullptr) {
      DrvDisableSurface(pdev);
      DrvDisablePDEV(pdev);
    }
    tavo_sim_EngSetDriver(reinterpret_cast<HDEV>(static_cast<ULONG_PTR>(0x5EED0)), nullptr);
    DrvDisableDriver();
    sys_DetachModule();
    if (rec != nullptr) FreeLibrary(rec);
    if (beside != nullptr) FreeLibrary(beside);
    if (printer != nullptr) ClosePrinter(printer);
    tavo_sim_RemoveAllPrinters();  // the next test installs its own "rec"
  }
  DrvPDEV* P() { return reinterpret_cast<DrvPDEV*>(pdev); }
  // A number or text setting of the PDEV's settings (type as the table has it).
  void Set(WORD id, LONG value) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot slot = 0;
    ASSERT_EQ(dm_GetValue(id, &P()->settings, P()->deviceSettings, &type, &size, &slot), 0) << id;
    ASSERT_EQ(dm_SetTypedValue(&P()->settings, P()->deviceSettings, id, type, value), 0) << id;
    // Reads the value back, so a setting that was changed or dropped on its way in fails here and
    // not later in the document.
    ASSERT_EQ(pdev_GetSettingLong(P(), id), value) << id;
  }
  void SetText(WORD id, const char16_t* text) {
    ASSERT_EQ(dm_SetTypedValue(&P()->settings, P()->deviceSettings, id, 6, text), 0) << id;
    WCHAR back[300];
    ASSERT_GE(pdev_GetSettingText(P(), id, back, 300), 0) << id;
    ASSERT_EQ(std::u16string(back), std::u16string(text)) << id;
  }
  // The spooler job has to exist first, because its number is passed to DrvStartDoc. docOpen is
  // set before the checks, so TearDown ends the job even if one of them fails.
  void StartDoc() {
    DOC_INFO_1W doc{};
    WCHAR docName[] = u"job";
    doc.pDocName = docName;
    const DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
    docOpen = true;
    char path[1024];
    ASSERT_TRUE(tavo_sim_GetLastJob(u"rec", nullptr, path, sizeof path));
    spoolerJob = path;
    ASSERT_TRUE(DrvStartDoc(so, docName, job));
  }
  // One page with one rectangle.
  void Page() {
    ASSERT_TRUE(DrvStartPage(so));
    RECTL r = {10, 10, 20, 20};
    // The raster operation 0 paints black and uses no source, mask or brush, which is why those
    // arguments can be null.
    ASSERT_TRUE(DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0x0000));
    ASSERT_TRUE(DrvSendPage(so));
  }
  BOOL EndDoc() { return DrvEndDoc(so, 0); }
  // GDI's own spooler job ends; its bytes.
  std::vector<unsigned char> EndSpoolerJob() {
    // The job is ended before its file is read, and clearing docOpen keeps TearDown from ending it
    // a second time.
    EndDocPrinter(printer);
    docOpen = false;
    return ReadFile(spoolerJob);
  }
  INT Escape(ULONG code, const void* in, ULONG inSize, void* out = nullptr, ULONG outSize = 0) {
    return static_cast<INT>(DrvEscape(so, code, inSize, const_cast<void*>(in), outSize, out));
  }
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    for (int i = 0; i < count(); ++i) {
      char b[512];
      line(i, b, sizeof b);
      const std::string s(b);
      out.push_back(s.substr(s.find(' ') + 1));
    }
    return out;
  }
  int CountOf(const std::string& prefix) {
    int n = 0;
    // rfind from position 0 matches at the start of the line alone. Longer names that begin with
    // the prefix are counted too.
    for (const std::string& s : Calls()) n += s.rfind(prefix, 0) == 0;
    return n;
  }
  std::string Header(int n) {
    std::vector<uint8_t> b(8192);
    const int32_t length = headerNth(n, b.data(), static_cast<int32_t>(b.size()));
    // A negative length, meaning no header was returned for n, becomes an empty string.
    return length < 0 ? std::string() : std::string(b.begin(), b.begin() + length);
  }

  std::string root;
  std::string spoolerJob;  // host path of GDI's job
  HANDLE printer = nullptr;
  HMODULE beside = nullptr;
  HMODULE rec = nullptr;
  ZBREC_CountFn count = nullptr;
  ZBREC_LineFn line = nullptr;
  ZBREC_HeaderNthFn headerNth = nullptr;
  DHPDEV pdev = nullptr;
  HSURF surface = nullptr;
  SURFOBJ* so = nullptr;
  bool docOpen = false;
};

// An empty text is found in any non-empty bytes, but not in empty ones, where the search returns
// the end.
inline bool Contains(const std::vector<unsigned char>& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

}  // namespace gd_test
