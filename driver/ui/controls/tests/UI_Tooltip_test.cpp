// Tooltip windows and the display states of control windows, read back
// from the window layer's controls.
#include <gtest/gtest.h>

#include <string>

#include "driver/common/ModuleHelpers.h"
#include "driver/ui/controls/UI_ControlState.h"
#include "driver/ui/controls/UI_Tooltip.h"
#include "platform/commctrl.h"
#include "platform/windows.h"

namespace {

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_AttachModule(nullptr, nullptr);
    // Visible on purpose: IsWindowVisible also looks at the parents, so child controls of a hidden
    // window would count as hidden in every case below.
    dialog_ = CreateWindowExW(0, u"Static", u"", WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override {
    // Takes its child windows along, which is why the button and edit field made by a test are not
    // destroyed there.
    DestroyWindow(dialog_);
    sys_DetachModule();
  }
  // A tool is identified by its window together with its id, so the queries below have to fill in
  // both. The text buffer belongs to the caller and receives the text on TTM_GETTEXTW.
  TOOLINFOW Info(UINT_PTR id, WCHAR* text) {
    TOOLINFOW ti{};
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    ti.hwnd = dialog_;
    ti.uId = id;
    ti.lpszText = text;
    return ti;
  }
  HWND dialog_ = nullptr;
};

TEST_F(Windows, TooltipToolsTakeTheirTextsAndRectangles) {
  HWND tip = UI_TooltipCreate(dialog_, 256);
  ASSERT_NE(tip, nullptr);
  WCHAR cls[32];
  GetClassNameW(tip, cls, 32);
  EXPECT_EQ(std::u16string(u"tooltips_class32"), std::u16string(cls));
  EXPECT_EQ(256, SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0));
  EXPECT_TRUE(GetWindowLongW(tip, GWL_STYLE) & TTS_ALWAYSTIP);
  EXPECT_EQ(res_GetModule(), reinterpret_cast<HMODULE>(GetWindowLongPtrW(tip, GWLP_HINSTANCE)));

  // A null text is refused and adds no tool, as the count of 0 confirms, while an empty text is
  // accepted.
  EXPECT_FALSE(UI_TooltipAdd(dialog_, tip, 3, TTF_SUBCLASS, nullptr));
  EXPECT_EQ(0, SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0));
  ASSERT_TRUE(UI_TooltipAdd(dialog_, tip, 3, TTF_SUBCLASS, u""));
  ASSERT_TRUE(UI_TooltipAdd(dialog_, tip, 257, TTF_SUBCLASS, u""));
  EXPECT_EQ(2, SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0));

  const RECT r{10, 20, 110, 60};
  EXPECT_TRUE(UI_TooltipSetRect(dialog_, tip, 3, TTF_SUBCLASS, &r));
  EXPECT_TRUE(UI_TooltipSetText(dialog_, tip, 3, TTF_SUBCLASS, u"A4 Short edge"));
  // A refused null must leave the earlier text alone; the text read back below proves it.
  EXPECT_FALSE(UI_TooltipSetText(dialog_, tip, 3, TTF_SUBCLASS, nullptr));
  WCHAR text[80] = {0};
  TOOLINFOW ti = Info(3, text);
  ASSERT_TRUE(SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti)));
  EXPECT_EQ(UINT(TTF_SUBCLASS), ti.uFlags);
  EXPECT_EQ(10, ti.rect.left);
  EXPECT_EQ(60, ti.rect.bottom);
  // The 80 tells the control how many characters the buffer holds.
  SendMessageW(tip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(std::u16string(u"A4 Short edge"), std::u16string(text));
  // The other tool is untouched: empty rectangle, empty text.
  ti = Info(257, text);
  ASSERT_TRUE(SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti)));
  EXPECT_EQ(0, ti.rect.right);
  DestroyWindow(tip);
  // Without a maximum width none is set.
  tip = UI_TooltipCreate(dialog_, 0);
  ASSERT_NE(tip, nullptr);
  // -1 is the control's answer when tips have no width limit.
  EXPECT_EQ(-1, SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0));
  DestroyWindow(tip);
}

TEST_F(Windows, DisplayStatesShowEnableOrHide) {
  HWND button = CreateWindowExW(0, u"Button", u"Duplex", WS_CHILD | WS_VISIBLE, 0, 0, 80, 20, dialog_, nullptr,
                                nullptr, nullptr);
  HWND edit = CreateWindowExW(0, u"Edit", u"12", WS_CHILD | WS_VISIBLE, 0, 30, 80, 20, dialog_, nullptr, nullptr,
                              nullptr);
  // The two kinds part ways at 14 and 15: 14 makes the edit field read-only but leaves the button
  // normal, and 15 disables the button but keeps the edit field usable.
  struct Case {
    SHORT state;
    BOOL visible, enabled;          // other kinds
    BOOL editVisible, editEnabled, editReadOnly;
  } cases[] = {
      {0, 1, 1, 1, 1, 0}, {1, 1, 0, 1, 0, 0}, {6, 0, 0, 0, 0, 0}, {14, 1, 1, 1, 1, 1},
      {15, 1, 0, 1, 1, 0}, {2, 1, 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    // From the opposite of what the state asks, so every change shows.
    ShowWindow(button, c.visible ? SW_HIDE : SW_SHOW);
    EnableWindow(button, !c.enabled);
    // Just the read-only style is turned round for the edit field. Its visibility and enabling
    // carry over from the case before, so 14 must bring back the field that 6 had hidden and
    // disabled.
    SendMessageW(edit, EM_SETREADONLY, !c.editReadOnly, 0);
    ASSERT_TRUE(UI_ShowControlState(button, c.state));
    ASSERT_TRUE(UI_ShowEditState(edit, c.state));
    EXPECT_EQ(c.visible, IsWindowVisible(button) ? 1 : 0) << c.state;
    EXPECT_EQ(c.enabled, IsWindowEnabled(button) ? 1 : 0) << c.state;
    EXPECT_EQ(c.editVisible, IsWindowVisible(edit) ? 1 : 0) << c.state;
    EXPECT_EQ(c.editEnabled, IsWindowEnabled(edit) ? 1 : 0) << c.state;
    // Read-only is a window style, so it is read from the style bits.
    EXPECT_EQ(c.editReadOnly, (GetWindowLongW(edit, GWL_STYLE) & ES_READONLY) ? 1 : 0) << c.state;
  }
  // A null window gives FALSE.
  EXPECT_FALSE(UI_ShowControlState(nullptr, 0));
  EXPECT_FALSE(UI_ShowEditState(nullptr, 0));
}

TEST_F(Windows, ItemHeightsFollowTheScreen) {
  EXPECT_EQ(15, UI_ListItemHeight(dialog_, FALSE));
  // The flag alone makes the difference, as the window is the same: 15 without it, 26 with it.
  EXPECT_EQ(26, UI_ListItemHeight(dialog_, TRUE));
}

}  // namespace
