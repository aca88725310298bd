// Tray tooltips of a device tab over the model's two trays, read back from
// the window layer's tooltip control.
#include <gtest/gtest.h>

#include <string>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/ui/UI_Session.h"
#include "driver/ui/UI_StateAccess.h"
#include "driver/ui/controls/UI_Tooltip.h"
#include "driver/ui/controls/UI_TrayTooltips.h"
#include "driver/ui/controls/tests/ct_fixture.h"
#include "platform/commctrl.h"

namespace {

// Drives the tray tooltip calls against a real dialog and checks what ends up in the tooltip
// control. The fixture builds a session state over the installed sample printer, ties it to the
// dialog through DWLP_USER and registers the tooltip window in slot 1 of that state. A test then
// creates the record, adds the tools, changes settings through Set, runs Update and reads
// rectangle and text back through Tool. Texts and places are checked only after an Update, since
// it is the step that follows the settings.
INT_PTR CALLBACK Quiet(HWND, UINT m, WPARAM, LPARAM) { return m == WM_INITDIALOG ? TRUE : FALSE; }

const UI_DialogDesc kPlain{nullptr, 0, 0, nullptr, nullptr};
const UI_DialogRef kDevice{5, &kPlain, nullptr};

class TrayTooltips : public ct_test::Printer {
 protected:
  void SetUp() override {
    ct_test::Printer::SetUp();
    sys_AttachModule(nullptr, nullptr);
    instance_ = UI_SheetStateCreate(printer_, nullptr, 0);
    ASSERT_NE(nullptr, instance_);
    state_ = instance_->state;
    state_->db = ddd_Open(printer_);
    ASSERT_NE(nullptr, state_->db);
    const UI_DialogRef* refs[] = {&kDevice};
    state_->dialogTable = UI_DialogTableCreate(refs, 1);
    ASSERT_NE(nullptr, state_->dialogTable);
    frame_ = CreateWindowExW(0, u"Static", u"", WS_VISIBLE, 0, 0, 500, 400, nullptr, nullptr, nullptr, nullptr);
    dialog_ = CreateDialogParamW(res_GetModule(), MAKEINTRESOURCEW(9804), frame_, Quiet, 0);
    ASSERT_NE(nullptr, dialog_);
    SetWindowLongPtrW(dialog_, DWLP_USER, reinterpret_cast<LONG_PTR>(instance_));
    tip_ = UI_TooltipCreate(dialog_, 256);
    UI_StateSetTooltipWnd(state_, 1, tip_);
    RECT r{};
    GetWindowRect(GetDlgItem(dialog_, UI_IDC_PRINTER_PICTURE), &r);
    // Both corners are mapped from screen to dialog client coordinates, so expected tool
    // rectangles are simply these offsets plus the tray's place in the picture.
    MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&r), 2);
    left_ = r.left;
    top_ = r.top;
  }
  void TearDown() override {
    if (frame_) DestroyWindow(frame_);
    // The table is freed and its pointer cleared before the session goes, so that UI_SessionFree
    // does not meet a stale pointer.
    if (instance_) {
      UI_DialogTableFree(state_->dialogTable);
      state_->dialogTable = nullptr;
      UI_SessionFree(instance_);
    }
    sys_DetachModule();
    ct_test::Printer::TearDown();
  }
  BOOL Update() {
    UI_MsgContext ctx{};
    UI_CtxInit(&ctx, dialog_, nullptr, 5, 0, 1);
    return UI_TrayTooltipsUpdate(&ctx, dialog_);
  }
  // A setting written in the type and size it is stored with.
  void Set(DDMID id, INT v) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot old = 0;
    // Type and size are read first because dm_SetValue has to be given both. A failed assertion
    // here leaves only this helper; the calling test runs on, already marked as failed.
    ASSERT_EQ(0, dm_GetValue(id, instance_->current.dm, instance_->current.pd, &type, &size, &old));
    // Going through DWORD keeps a negative value from being sign-extended into a wider slot.
    const DmValueSlot slot = static_cast<DWORD>(v);
    ASSERT_EQ(0, dm_SetValue(id, instance_->current.dm, instance_->current.pd, type, size, &slot)) << id;
  }
  // The tool's rectangle and text.
  bool Tool(UINT_PTR id, RECT* rect, std::u16string* text) {
    WCHAR buffer[128] = {0};
    TOOLINFOW ti{};
    // The owner window and the id together name the tool. An id that was not added makes the first
    // message fail, and Tool returns false with both outputs untouched.
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    ti.hwnd = dialog_;
    ti.uId = id;
    ti.lpszText = buffer;
    if (!SendMessageW(tip_, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti))) return false;
    *rect = ti.rect;
    SendMessageW(tip_, TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&ti));
    *text = buffer;
    return true;
  }
  UI_SheetInstance* instance_ = nullptr;
  UI_SheetState* state_ = nullptr;
  HWND frame_ = nullptr, dialog_ = nullptr, tip_ = nullptr;
  LONG left_ = 0, top_ = 0;
};

TEST_F(TrayTooltips, EachTrayGetsItsPlaceAndItsPaper) {
  ASSERT_TRUE(UI_TrayTooltipsCreate(dialog_));
  UI_TrayTooltips* record = UI_StateGetTooltips(state_);
  ASSERT_NE(nullptr, record);
  // The trays have the values 1 and 3, yet the mask is 0x3, so its bits are not shifted by the
  // tray value. The tool ids used below are the values themselves.
  EXPECT_EQ(0x1u | 0x2u, record->mask);
  EXPECT_TRUE(UI_TrayTooltipsCreate(dialog_)) << "a second call keeps the record";
  EXPECT_EQ(record, UI_StateGetTooltips(state_));
  ASSERT_TRUE(UI_TrayTooltipsAdd(dialog_));
  EXPECT_EQ(2, SendMessageW(tip_, TTM_GETTOOLCOUNT, 0, 0));
  ASSERT_TRUE(Update());
  RECT r{};
  std::u16string text;
  ASSERT_TRUE(Tool(1, &r, &text));
  // Place 901 is 10x20 60x40, so the tool spans left_ + 10 to left_ + 60 and top_ + 20 to top_ +
  // 40. Place 902 starts at 50, which gives tool 3 its top.
  EXPECT_EQ(left_ + 10, r.left);
  EXPECT_EQ(top_ + 20, r.top);
  EXPECT_EQ(left_ + 60, r.right);
  EXPECT_EQ(top_ + 40, r.bottom);
  EXPECT_EQ(u"A4 Short Edge", text) << "one blank, though the paper text ends in one";
  ASSERT_TRUE(Tool(3, &r, &text));
  EXPECT_EQ(top_ + 50, r.top);
  EXPECT_EQ(u"A5 Long Edge", text);
}

TEST_F(TrayTooltips, TextsFollowTheFeedRulesAndAbsentTraysHide) {
  ASSERT_TRUE(UI_TrayTooltipsCreate(dialog_));
  ASSERT_TRUE(UI_TrayTooltipsAdd(dialog_));
  RECT r{};
  std::u16string text;
  // Letter is listed with state 1: fed short edge first it is named...
  Set(6145, 1);
  ASSERT_TRUE(Update());
  ASSERT_TRUE(Tool(1, &r, &text));
  EXPECT_EQ(u"Letter Short Edge", text);
  // ...fed long edge first the tray shows its first paper's name.
  Set(6160, 2);
  ASSERT_TRUE(Update());
  ASSERT_TRUE(Tool(1, &r, &text));
  EXPECT_EQ(u"A4 ", text);
  // A paper the tray does not list: the first paper's name as well.
  Set(6145, 5);
  ASSERT_TRUE(Update());
  ASSERT_TRUE(Tool(1, &r, &text));
  EXPECT_EQ(u"A4 ", text);
  // Tray B taken out: an empty rectangle, so it never shows.
  Set(4610, 0);
  ASSERT_TRUE(Update());
  // The tool is still registered, so the lookup succeeds; only its rectangle has become zero.
  ASSERT_TRUE(Tool(3, &r, &text));
  EXPECT_EQ(0, r.left);
  EXPECT_EQ(0, r.right);
  EXPECT_EQ(0, r.bottom);
  UI_TrayTooltipsFree(state_);
  EXPECT_EQ(nullptr, UI_StateGetTooltips(state_));
  EXPECT_FALSE(Update());
}

TEST_F(TrayTooltips, NoToolsWithoutTheSessionsTooltipWindow) {
  UI_StateSetTooltipWnd(state_, 1, nullptr);
  EXPECT_FALSE(UI_TrayTooltipsCreate(dialog_));
  EXPECT_EQ(nullptr, UI_StateGetTooltips(state_));
  EXPECT_FALSE(UI_TrayTooltipsAdd(dialog_));
  DWORD mask = 7;
  EXPECT_FALSE(UI_GetTrayMask(nullptr, &mask));
  // Put back so that TearDown meets the state as SetUp left it.
  UI_StateSetTooltipWnd(state_, 1, tip_);
}

}  // namespace
