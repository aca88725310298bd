// A PDEV in process with a page started, drawing to the recording
// stand-in of the rendering library, and the calls it made since the last
// look.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/common/ModuleHelpers.h"
#include "driver/graphics/tests/gd_ddi.h"
#include "driver/graphics/tests/gd_fixture.h"
#include "driver/graphics/tests/recorder/ZbRecorder.h"
#include "platform/tavo_sim_store.h"
#include "platform/winddi.h"
#include "platform/winload.h"
#include "platform/winspool.h"


namespace gd_test {

// SetUp carries a printer on the recording database from driver installation to an open page; a
// test then draws on `so` and reads what reached the recorder through Calls(). TearDown sends that
// page and ends the document itself, so a test must leave both open. It then releases surface,
// PDEV and driver in the reverse order of their making. The member `seen` marks how far Calls()
// has read.
struct DrawTest : ::testing::Test {
  void SetUp() override {
    OwnSystemRoot(::testing::UnitTest::GetInstance()->current_test_info()->name());
    TAVO_SIM_DRIVER d{};
    d.name = u"Tavo";
    d.version = 3;
    d.dataFile = u"TAVOREC.DDD";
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
    // The recorder starts empty, so that `seen` at 0 matches its first line.
    tavo_proc<ZBREC_ClearFn>(rec, "ZBREC_Clear")();
    DRVENABLEDATA data{};
    ASSERT_TRUE(DrvEnableDriver(0x20000, sizeof data, &data));
    GDIINFO gi{};
    DEVINFO di{};
    // A made-up engine handle. TearDown names the same value to take the driver's functions out
    // again.
    HDEV hdev = reinterpret_cast<HDEV>(static_cast<ULONG_PTR>(0x5EED0));
    // GDI keeps the driver's functions: the engine's own drawing goes back through them.
    tavo_sim_EngSetDriver(hdev, &data);
    WCHAR name[] = u"rec";
    pdev = DrvEnablePDEV(nullptr, nullptr, 0, nullptr, sizeof gi, reinterpret_cast<ULONG*>(&gi), sizeof di, &di, hdev,
                         name, printer);
    ASSERT_NE(pdev, nullptr);
    DrvCompletePDEV(pdev, hdev);
    surface = DrvEnableSurface(pdev);
    so = EngLockSurface(surface);
    ASSERT_NE(so, nullptr);
    DOC_INFO_1W doc{};
    WCHAR docName[] = u"draw";
    doc.pDocName = docName;
    const DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_TRUE(DrvStartDoc(so, docName, job));
    ASSERT_TRUE(DrvStartPage(so));
    // The page opens with the first drawing call.
    RECTL r = {0, 0, 1, 1};
    ASSERT_TRUE(DrvBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0xFFFF));
    // This look drops the calls of the setup, so that a test's first look begins with its own
    // drawing.
    Calls();
  }
  void TearDown() override {
    // gtest runs TearDown even after an ASSERT in SetUp has failed; `so` is then null if no
    // surface was locked.
    if (so != nullptr) {
      EXPECT_TRUE(DrvSendPage(so));
      EXPECT_TRUE(DrvEndDoc(so, 0));
      EngUnlockSurface(so);
    }
    EndDocPrinter(printer);
    if (pdev != nullptr) {
      DrvDisableSurface(pdev);
      DrvDisablePDEV(pdev);
    }
    tavo_sim_EngSetDriver(reinterpret_cast<HDEV>(static_cast<ULONG_PTR>(0x5EED0)), nullptr);
    DrvDisableDriver();
    sys_DetachModule();
    // `count` and `line` point into this library, so Calls() must not be used from here on.
    FreeLibrary(rec);
    FreeLibrary(beside);
    ClosePrinter(printer);
  }
  // The calls since the last look, without job numbers.
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    for (int i = seen; i < count(); ++i) {
      char b[512];
      line(i, b, sizeof b);
      const std::string s(b);
      // Cuts up to the first space: "3 ZB_ShowPage" gives "ZB_ShowPage". Without a space, npos + 1
      // wraps to 0 and the line stays whole.
      out.push_back(s.substr(s.find(' ') + 1));
    }
    seen = count();
    return out;
  }

  HANDLE printer = nullptr;
  HMODULE beside = nullptr;
  HMODULE rec = nullptr;
  ZBREC_CountFn count = nullptr;
  ZBREC_LineFn line = nullptr;
  int seen = 0;
  DHPDEV pdev = nullptr;
  HSURF surface = nullptr;
  SURFOBJ* so = nullptr;
};

// A bitmap surface over bytes of the test's own.
inline SURFOBJ Bitmap(ULONG format, LONG width, LONG height, std::vector<BYTE>* bits) {
  static const int kBits[] = {0, 1, 4, 8, 16, 24, 32};
  // Rows are padded to 32 bits: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 = 8 words, so
  // 32 bytes.
  const LONG stride = ((width * kBits[format] + 31) / 32) * 4;
  bits->assign(static_cast<size_t>(stride * height), 0);
  SURFOBJ s{};
  s.sizlBitmap = {width, height};
  // The surface borrows the vector's memory: `bits` must outlive it and must not be resized while
  // it is in use.
  s.pvBits = s.pvScan0 = bits->data();
  s.lDelta = stride;
  s.cjBits = static_cast<ULONG>(bits->size());
  s.iBitmapFormat = format;
  s.iType = STYPE_BITMAP;
  s.fjBitmap = BMF_TOPDOWN;
  return s;
}

}  // namespace gd_test
