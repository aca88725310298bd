// A session of the framework's tests: the sample database's printer, a
// sheet state with the dialog table of one test dialog (template 3900 of
// the resource file, dialog index 40) and the sheet's instance, and a frame
// window that records what the page tells the sheet.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/ddd_Access.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/tests/ddd_fixture.h"
#include "driver/common/tests/item_fixture.h"
#include "driver/ui/UI_DialogRegistry.h"
#include "driver/ui/UI_Session.h"
#include "driver/ui/tests/ui_session_fixture.h"
#include "platform/prsht.h"
#include "platform/winmem.h"
#include "platform/winspool.h"
#include "platform/winspool_data.h"
#include "platform/winuser.h"

namespace fw_test {

inline constexpr char16_t kPrinter[] = u"Tavo FW";
inline constexpr INT kIndex = 40;
inline constexpr WORD kTemplate = 3900;

// What the frame received: PSM_CHANGED with its WPARAM.
inline std::vector<WPARAM>& FrameChanges() {
  static std::vector<WPARAM> changes;
  return changes;
}
inline LRESULT CALLBACK FrameProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == PSM_CHANGED) FrameChanges().push_back(wp);
  return DefWindowProcW(w, m, wp, lp);
}

class Session : public ::testing::Test {
 protected:
  // policy: the policy file beside the database ("" none).
  void Open(const UI_ControlEntry* controls, WORD count, const std::string& policy = "") {
    ASSERT_TRUE(item_test::BindSettingsLibrary());
    sys_AttachModule(nullptr, nullptr);
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ddd_test::OwnSystemRoot("fw-" + name);
    std::u16string path = item_test::SampleCopy("fw-" + name, policy);
    printer_ = ddd_test::AddPrinter(kPrinter, kPrinter, path.c_str());
    ASSERT_NE(nullptr, printer_);
    desc_ = UI_DialogDesc{controls, count, 0, nullptr, nullptr};
    ref_ = UI_DialogRef{ULONGLONG(kIndex), &desc_, nullptr};
    const UI_DialogRef* refs[] = {&ref_};
    ASSERT_NO_FATAL_FAILURE(ui_test::OpenSession(printer_, kPrinter, refs, 1, &state_, &instance_));
    state_->currentDialog = kIndex;
    WNDCLASSW wc{};
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = u"FwTestFrame";
    RegisterClassW(&wc);
    frame_ = CreateWindowExW(WS_EX_DLGMODALFRAME, u"FwTestFrame", u"Sheet", WS_POPUP, 0, 0, 400, 300, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, frame_);
    FrameChanges().clear();
  }
  void TearDown() override {
    if (dialog_) DestroyWindow(dialog_);
    if (frame_) DestroyWindow(frame_);
    ui_test::CloseSession(&state_, &instance_);
    if (printer_) ClosePrinter(printer_);
    tavo_sim_RemoveAllPrinters();
    tavo_sim_RemoveAllPrinterDrivers();
    sys_DetachModule();
  }
  // The test dialog as a page of the frame, with a dialog procedure.
  HWND Show(DLGPROC proc) {
    dialog_ = CreateDialogParamW(res_GetModule(), MAKEINTRESOURCEW(kTemplate), frame_, proc,
                                 reinterpret_cast<LPARAM>(instance_));
    return dialog_;
  }
  DrvDevmode* Dm() { return instance_->current.dm; }
  DrvPrinterData* Pd() { return instance_->current.pd; }
  DWORD Get(DDMID id) { return item_test::Get(id, Dm(), Pd()); }

  HANDLE printer_ = nullptr;
  UI_DialogDesc desc_{};
  UI_DialogRef ref_{};
  UI_SheetState* state_ = nullptr;
  UI_SheetInstance* instance_ = nullptr;
  HWND frame_ = nullptr;
  HWND dialog_ = nullptr;
};

}  // namespace fw_test
