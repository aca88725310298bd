// A device sheet's session for the device tabs' tests: the sample
// database's printer, a sheet state whose dialog table holds the device
// tabs and their dialogs, the sheet's instance, and a frame the pages live
// in. Pictures go to TAVO_PICTURE_DIR when it is set.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/ddd_Access.h"
#include "driver/common/item_Defaults.h"
#include "driver/ui/tests/ui_session_fixture.h"
#include "driver/common/tests/ddd_fixture.h"
#include "driver/common/tests/item_fixture.h"
#include "driver/common/tests/setmodel_fixture.h"
#include "driver/ui/UI_DialogRegistry.h"
#include "driver/ui/UI_Session.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "driver/ui/framework/UI_Dispatch.h"
#include "platform/commctrl.h"
#include "platform/tavo_sim_window.h"
#include "platform/prsht.h"
#include "platform/tavo_sim_picture.h"
#include "platform/winerror.h"
#include "platform/winmem.h"
#include "platform/winspool.h"
#include "platform/winuser.h"
#include "platform/tavo_sim_monitor.h"
#include "platform/tavo_sim_store.h"
#include "platform/tavo_sim_ticks.h"
#include "platform/winspool_data.h"
#include "tools/simprinter/SimPrinter.h"

namespace devtabs_test {

// Open uses this one string as the printer's name, as its driver's name and as the name given to
// OpenSession, so the three cannot drift apart.
inline constexpr char16_t kPrinter[] = u"Tavo Device Tabs";

inline LRESULT CALLBACK FrameProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

// A page's own procedure as its sheet calls it: at WM_INITDIALOG a tab or a
// page of a secondary sheet gets its page record, a modal dialog the
// instance.
template <INT Index, WORD Kind, DLGPROC Real>
INT_PTR CALLBACK StandIn(HWND d, UINT m, WPARAM wp, LPARAM lp) {
  // Kind is fixed when the template is instantiated, so a test picks the wrapping by the
  // instantiation it hands to Show. The page record is a local: it is valid only while Real
  // handles WM_INITDIALOG, so Real must take the instance out of its lParam and not keep the
  // pointer.
  if (m == WM_INITDIALOG && Kind != UI_DLGKIND_MODAL) {
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.lParam = lp;
    return Real(d, m, wp, reinterpret_cast<LPARAM>(&page));
  }
  // All other messages, and WM_INITDIALOG of a modal dialog, pass through with their lParam
  // unchanged.
  return Real(d, m, wp, lp);
}

// A test calls Open first and Show next: Dm, Pd and Get go through instance_, and Shown, Enabled
// and Binding look at dialog_. Open is not SetUp, so a fatal failure inside it returns to the test
// body, which goes on unless the call is wrapped in ASSERT_NO_FATAL_FAILURE.
class Sheet : public ::testing::Test {
 protected:
  // usbPort: the printer sits on that port of the simulated printer,
  // watched by the language monitor, with bidirectional support.
  // model: lines added to the sample database ({} the sample itself).
  void Open(const UI_DialogRef* const* refs, INT count, DWORD capabilities0 = 0, const char16_t* usbPort = nullptr,
            const std::vector<std::string>& model = {}) {
    ASSERT_TRUE(item_test::BindSettingsLibrary());
    sys_AttachModule(nullptr, nullptr);
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The running test's name goes into the folder names, so that tests of different names do not
    // share a system root or a database copy.
    ddd_test::OwnSystemRoot("devtabs-" + name);
    std::u16string path = model.empty()
                              ? item_test::SampleCopy("devtabs-" + name)
                              : setmodel_test::BuildModel(ddd_test::ScratchDir("devtabs-model-" + name), "DEV.DDD", model);
    ASSERT_FALSE(path.empty());
    if (usbPort) {
      // Set before the first step that can fail, because TearDown takes a non-empty usbPort_ as
      // the sign to detach the simulated printer, remove the monitors and end the virtual ticks.
      usbPort_ = usbPort;
      tavo_sim_SetVirtualTicks(TRUE, 5000);
      // The order from here on follows the names: the port names the monitor TAVOPM, the driver
      // names TAVOLM, and the printer names both the port and the driver.
      ASSERT_TRUE(tavo_sim_InstallMonitor(u"TAVOPM", u"tavopm.dll"));
      ASSERT_TRUE(tavo_sim_InstallMonitor(u"TAVOLM", u"TAVOLM.DLL"));
      ASSERT_TRUE(tavo_sim_AddPort(usbPort, u"TAVOPM", nullptr));
      ASSERT_TRUE(sim_.AttachTo(usbPort));
      TAVO_SIM_DRIVER d{};
      d.name = kPrinter;
      d.version = 3;
      d.dataFile = path.c_str();
      d.monitorName = u"TAVOLM";
      ASSERT_TRUE(tavo_sim_AddPrinterDriver(&d));
      ASSERT_TRUE(tavo_sim_AddPrinter(kPrinter, usbPort, kPrinter));
      ASSERT_TRUE(tavo_sim_SetPrinterAttributes(kPrinter, PRINTER_ATTRIBUTE_ENABLE_BIDI));
      // On Windows, null defaults would open the printer for use only, while changing its stored
      // data needs the administer right that PRINTER_ALL_ACCESS includes.
      PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
      ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer_, &all));
    } else {
      printer_ = ddd_test::AddPrinter(kPrinter, kPrinter, path.c_str());
    }
    ASSERT_NE(nullptr, printer_);
    // OpenSession reports trouble as a fatal failure, which ends only OpenSession itself. Without
    // the wrapper, the next line could go through a null state_.
    ASSERT_NO_FATAL_FAILURE(ui_test::OpenSession(printer_, kPrinter, refs, count, &state_, &instance_));
    // This replaces the whole word, so the default argument 0 also clears bits the session may
    // have set.
    state_->capabilities[0] = capabilities0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = u"DevTabsFrame";
    // The result is not checked: once a test has registered the class, a later registration in the
    // same process fails and the window is made from the earlier one.
    RegisterClassW(&wc);
    frame_ = CreateWindowExW(WS_EX_DLGMODALFRAME, u"DevTabsFrame", u"Printer Properties", WS_POPUP | WS_VISIBLE, 0, 0,
                             400, 400, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, frame_);
  }
  void TearDown() override {
    // The windows go while the instance their procedures were given still exists, and the dialog
    // before its parent frame, whose destruction would take the child along and leave a stale
    // handle. The printers are removed before the drivers they use.
    if (dialog_) DestroyWindow(dialog_);
    if (frame_) DestroyWindow(frame_);
    ui_test::CloseSession(&state_, &instance_);
    if (printer_) ClosePrinter(printer_);
    tavo_sim_RemoveAllPrinters();
    if (!usbPort_.empty()) {
      tavo::sim::SimPrinter::Detach(usbPort_.c_str());
      tavo_sim_RemoveMonitors();
      tavo_sim_SetVirtualTicks(FALSE, 0);
    }
    tavo_sim_RemoveAllPrinterDrivers();
    sys_DetachModule();
  }
  // A tab of the frame, made from its template, then activated.
  HWND Show(WORD templateId, DLGPROC proc) {
    HMODULE resources = res_GetModule();
    // The instance arrives as the lParam of WM_INITDIALOG, so a tab's procedure that expects a
    // page record must be passed wrapped in StandIn.
    dialog_ = CreateDialogParamW(resources, MAKEINTRESOURCEW(templateId), frame_, proc,
                                 reinterpret_cast<LPARAM>(instance_));
    if (!dialog_) {
      // Show returns a handle, and the ASSERT macros work only in functions returning void, hence
      // ADD_FAILURE and an explicit return.
      ADD_FAILURE() << "template " << templateId << " not made: resource module " << resources << ", error "
                    << GetLastError();
      return nullptr;
    }
    RECT r{};
    GetWindowRect(dialog_, &r);
    SetWindowPos(frame_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    ShowWindow(dialog_, SW_SHOW);
    Activate();
    return dialog_;
  }
  void Activate() {
    // The PSN codes are negative and the braces forbid narrowing to the unsigned code field, so
    // the cast is needed. A test can call Activate again to have the tab handle a new activation
    // after settings have changed.
    NMHDR h{frame_, 0, static_cast<UINT>(PSN_SETACTIVE)};
    SendMessageW(dialog_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&h));
  }
  DrvDevmode* Dm() { return instance_->current.dm; }
  DrvPrinterData* Pd() { return instance_->current.pd; }
  DWORD Get(DDMID id) { return item_test::Get(id, Dm(), Pd()); }
  // The value is passed as two bytes under type code 3 without asking for the item's own type, so
  // id must name an item of that type.
  void SetWord(DDMID id, WORD v) { ASSERT_EQ(dm_SetValue(id, Dm(), Pd(), 3, 2, &v), DM_ST_OK) << id; }
  bool Shown(INT id) {
    HWND w = GetDlgItem(dialog_, id);
    // IsWindowVisible also looks at the parents, so a control on a hidden dialog is not shown. A
    // missing control gives false as well.
    return w && IsWindowVisible(w);
  }
  bool Enabled(INT id) {
    HWND w = GetDlgItem(dialog_, id);
    return w && IsWindowEnabled(w);
  }
  // The control's current binding.
  WORD Binding(INT index, INT id) {
    const UI_ControlEntry* e = UI_FindControl(dialog_, index, id);
    // 0 stands both for a control without an entry and for a current binding of 0.
    return e ? static_cast<WORD>(UI_CtlGetCurrentBinding(dialog_, e)) : 0;
  }
  void Picture(const char* name) {
    const char* dir = std::getenv("TAVO_PICTURE_DIR");
    std::string base = dir ? dir : std::string(std::getenv("TAVO_TEST_TMP") ? std::getenv("TAVO_TEST_TMP") : "/tmp");
    // Without TAVO_PICTURE_DIR the process id keeps parallel runs apart: "tab" in process 41
    // becomes /tmp/tab_41.png when TAVO_TEST_TMP is unset too.
    std::string path = base + "/" + name + (dir ? "" : "_" + std::to_string(getpid())) + ".png";
    EXPECT_TRUE(tavo_sim_SaveWindowPng(frame_, path.c_str()));
    if (!dir) std::remove(path.c_str());
  }

  tavo::sim::SimPrinter sim_;
  std::u16string usbPort_;
  HANDLE printer_ = nullptr;
  UI_SheetState* state_ = nullptr;
  UI_SheetInstance* instance_ = nullptr;
  HWND frame_ = nullptr;
  HWND dialog_ = nullptr;
};

}  // namespace devtabs_test
