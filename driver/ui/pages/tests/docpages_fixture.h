// A document sheet's session for the document pages' tests: the sample
// database's printer, a sheet state whose dialog table holds the dialogs
// under test, the sheet's instance and a frame for the pages. Pages are
// made from their templates with their own procedures, as the sheet makes
// them; modal dialogs run with a driver of gestures.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/ddd_Access.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/tests/ddd_fixture.h"
#include "driver/common/tests/item_fixture.h"
#include "driver/ui/UI_DialogRegistry.h"
#include "driver/ui/UI_Session.h"
#include "driver/ui/pages/tests/pages_picture.h"
#include "driver/ui/tests/ui_session_fixture.h"
#include "platform/commctrl.h"
#include "platform/prsht.h"
#include "platform/tavo_sim_window.h"
#include "platform/winmem.h"
#include "platform/winspool.h"
#include "platform/winuser.h"

namespace docpages_test {

inline constexpr char16_t kPrinter[] = u"Tavo Document Pages";

inline LRESULT CALLBACK FrameProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

class Sheet : public ::testing::Test {
 protected:
  void Open(std::vector<const UI_DialogRef*> refs) {
    ASSERT_TRUE(item_test::BindSettingsLibrary());
    sys_AttachModule(nullptr, nullptr);
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ddd_test::OwnSystemRoot("docpages-" + name);
    std::u16string path = item_test::SampleCopy("docpages-" + name);
    printer_ = ddd_test::AddPrinter(kPrinter, kPrinter, path.c_str());
    ASSERT_NE(nullptr, printer_);
    ASSERT_NO_FATAL_FAILURE(
        ui_test::OpenSession(printer_, kPrinter, refs.data(), static_cast<INT>(refs.size()), &state_, &instance_));
    WNDCLASSW wc{};
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = u"DocPagesFrame";
    RegisterClassW(&wc);
    frame_ = CreateWindowExW(WS_EX_DLGMODALFRAME, u"DocPagesFrame", u"Printing Preferences", WS_POPUP | WS_VISIBLE, 0,
                             0, 400, 400, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, frame_);
  }
  void TearDown() override {
    StopModals();
    if (dialog_) DestroyWindow(dialog_);
    if (frame_) DestroyWindow(frame_);
    ui_test::CloseSession(&state_, &instance_);
    if (printer_) ClosePrinter(printer_);
    tavo_sim_RemoveAllPrinters();
    tavo_sim_RemoveAllPrinterDrivers();
    sys_DetachModule();
  }
  // A page of the frame made from its template as the sheet makes it (the
  // page record's lParam is the instance), then activated.
  HWND ShowPage(WORD templateId, DLGPROC proc) {
    psp_ = PROPSHEETPAGEW{};
    psp_.dwSize = sizeof psp_;
    psp_.lParam = reinterpret_cast<LPARAM>(instance_);
    dialog_ = CreateDialogParamW(res_GetModule(), MAKEINTRESOURCEW(templateId), frame_, proc,
                                 reinterpret_cast<LPARAM>(&psp_));
    if (!dialog_) return nullptr;
    RECT r{};
    GetWindowRect(dialog_, &r);
    SetWindowPos(frame_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    ShowWindow(dialog_, SW_SHOW);
    Notify(PSN_SETACTIVE);
    return dialog_;
  }
  LRESULT Notify(INT code) {
    NMHDR h{frame_, 0, static_cast<UINT>(code)};
    return SendMessageW(dialog_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&h));
  }
  // Every modal dialog that opens from now on gets the gestures once it is
  // up; a dialog they ended leaves its loop when the loop is idle.
  void DriveModals(std::function<void(HWND)> gestures) {
    gestures_ = std::move(gestures);
    // As a button of a page opens it: the page's sheet owns the dialog.
    if (!instance_->owner) instance_->owner = frame_;
    tavo_sim_SetModalIdleLimit(200);
    tavo_sim_SetModalDriver(
        [](void* c, HWND d, DWORD step) -> BOOL {
          auto* self = static_cast<Sheet*>(c);
          if (step > 0 || !self->gestures_) return FALSE;
          self->gestures_(d);
          return TRUE;
        },
        this);
  }
  void StopModals() {
    tavo_sim_SetModalDriver(nullptr, nullptr);
    tavo_sim_SetModalIdleLimit(5000);
  }
  // A modal dialog with the instance as its parameter, with the gestures.
  INT_PTR RunModal(WORD templateId, DLGPROC proc, std::function<void(HWND)> gestures) {
    DriveModals(std::move(gestures));
    INT_PTR r = DialogBoxParamW(res_GetModule(), MAKEINTRESOURCEW(templateId), frame_, proc,
                                reinterpret_cast<LPARAM>(instance_));
    StopModals();
    return r;
  }
  DrvDevmode* Dm() { return instance_->current.dm; }
  DrvPrinterData* Pd() { return instance_->current.pd; }
  DWORD Get(DDMID id) { return item_test::Get(id, Dm(), Pd()); }
  void Set(DDMID id, DWORD value) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot v = 0;
    ASSERT_EQ(DM_ST_OK, dm_GetValue(id, Dm(), Pd(), &type, &size, &v)) << id;
    DmValueSlot slot = 0;
    dm_PutValue(type, &slot, value);
    ASSERT_EQ(DM_ST_OK, dm_SetValue(id, Dm(), Pd(), type, dm_ValueSize(&slot, type, -1), &slot)) << id;
  }
  static bool Shown(HWND d, INT id) {
    HWND w = GetDlgItem(d, id);
    return w && IsWindowVisible(w);
  }
  static bool Enabled(HWND d, INT id) {
    HWND w = GetDlgItem(d, id);
    return w && IsWindowEnabled(w);
  }
  static std::u16string Text(HWND d, INT id) {
    WCHAR b[256] = {};
    GetDlgItemTextW(d, id, b, 256);
    return b;
  }

  HANDLE printer_ = nullptr;
  UI_SheetState* state_ = nullptr;
  UI_SheetInstance* instance_ = nullptr;
  HWND frame_ = nullptr;
  HWND dialog_ = nullptr;
  PROPSHEETPAGEW psp_{};
  std::function<void(HWND)> gestures_;
  pages_test::PictureFolder pictures_;
};

}  // namespace docpages_test
