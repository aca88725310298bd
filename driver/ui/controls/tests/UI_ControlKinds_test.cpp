// The list, bar and static kinds in a dialog of their own, driven as the
// controls themselves report a person's keys and moves.
#include <gtest/gtest.h>

#include <string>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/ui/UI_Session.h"
#include "driver/ui/UI_StateAccess.h"
#include "driver/ui/controls/UI_ChoiceControls.h"
#include "driver/ui/controls/UI_ControlKinds.h"
#include "driver/ui/controls/UI_FileChoice.h"
#include "driver/ui/controls/UI_CommandButton.h"
#include "platform/tavo_sim_info.h"
#include "driver/ui/controls/tests/ct_fixture.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "platform/commctrl.h"
#include "platform/prsht.h"
#include "platform/tavo_sim_window.h"

namespace {

// Proc, the dialog reference and the context made by hand in the file test must all use this same
// index.
constexpr INT kIndex = 16;

// A message that maps to no slot returns FALSE, which leaves it to the default dialog handling;
// the others go through the framework's dispatcher like those of a real dialog.
INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  UI_SlotHandler handler = nullptr;
  INT slot = 0;
  if (!UI_MapMessageToSlot(message, wParam, lParam, UI_DLGKIND_MODAL, &handler, &slot)) return FALSE;
  return UI_DispatchMessage(dialog, message, wParam, lParam, kIndex, UI_DLGKIND_MODAL, handler);
}

// A multi-option list of three on/off settings with check icons, a scroll
// bar and a trackbar over -50..50, a static in string mode without a string.
const UI_OptionBinding kSwitches[] = {{1320, 3}, {1289, 3}, {1312, 3}};
// Bound by the scroll bar, the static and the trackbar alike, so a move of one bar must show in
// the other after the refresh.
const UI_OptionBinding kTop[] = {{461, 3}};
// Not const, because the Space test clears flags for one step. It has to set them back, since this
// struct outlives the test.
UI_ListInfo gSwitchInfo{2, 3, 100, UI_LIST_CHECK_ICONS, nullptr, nullptr, nullptr, nullptr};
// Direction 1 with a page of 10: page up takes the value from -30 to -40.
const UI_ScrollInfo kScroll{1, 10};
const UI_TrackbarInfo kTrack{10, 0, 0};
const UI_StaticInfo kNoString{UI_STATIC_STRING, UI_NONE};
const UI_OptionBinding kNoted[] = {{6149, 3}};
const UI_ListInfo kNotedInfo{1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
// Names the combo box whose current row supplies the note; both controls are bound to option 6149.
const UI_EntryNoteInfo kFollowsCombo{9855};
const UI_OptionBinding kScale[] = {{385, 3}};
UI_EditInfo gScaleEdit{UI_EDIT_NUMERIC, 3, nullptr, nullptr, 0xFFFF};
const UI_ListInfo kScaleInfo{1, 0, 0, UI_LIST_EDIT_PART, &gScaleEdit, nullptr, nullptr, nullptr};
const UI_OptionBinding kPaper[] = {{8, 3}};
const UI_StaticInfo kStateOnlyStatic{UI_STATIC_STATE_ONLY, UI_NONE};
const UI_ControlEntry kControls[] = {
    {9851, 3, kSwitches, UI_KIND_LIST, nullptr, &gSwitchInfo, UI_NONE, UI_NONE, nullptr},
    {9852, 1, kTop, UI_KIND_SCROLL, nullptr, &kScroll, UI_NONE, UI_NONE, nullptr},
    {9853, 1, kTop, UI_KIND_STATIC, nullptr, &kNoString, UI_NONE, UI_NONE, nullptr},
    {9854, 1, kTop, UI_KIND_TRACKBAR, nullptr, &kTrack, UI_NONE, UI_NONE, nullptr},
    {9855, 1, kNoted, UI_KIND_COMBO, nullptr, &kNotedInfo, UI_NONE, UI_NONE, nullptr},
    {9856, 1, kNoted, UI_KIND_ENTRY_NOTE, nullptr, &kFollowsCombo, UI_NONE, UI_NONE, nullptr},
    {9857, 1, kScale, UI_KIND_COMBO, nullptr, &kScaleInfo, UI_NONE, UI_NONE, nullptr},
    {UI_IDC_PAPER_SUMMARY, 1, kPaper, UI_KIND_STATIC, UI_SummaryStaticHandler, &kStateOnlyStatic, UI_NONE, UI_NONE,
     nullptr},
};
// The count 8 is written by hand and must follow the number of rows in kControls.
const UI_DialogDesc kDesc{kControls, 8, 0, nullptr, nullptr};
const UI_DialogRef kRef{kIndex, &kDesc, nullptr};

// Each test gets a fresh session with its own database, a dialog table of one entry and a live
// dialog inside a frame window.
class Kinds : public ct_test::Printer {
 protected:
  void SetUp() override {
    ct_test::Printer::SetUp();
    sys_AttachModule(nullptr, nullptr);
    instance_ = UI_SheetStateCreate(printer_, nullptr, 0);
    ASSERT_NE(nullptr, instance_);
    state_ = instance_->state;
    state_->db = ddd_Open(printer_);
    state_->changesAllowed = 1;
    const UI_DialogRef* refs[] = {&kRef};
    // The table must be in the state before the dialog is created, because creation already sends
    // messages through Proc.
    state_->dialogTable = UI_DialogTableCreate(refs, 1);
    ASSERT_NE(nullptr, state_->dialogTable);
    frame_ = CreateWindowExW(0, u"Static", u"", WS_VISIBLE, 0, 0, 500, 400, nullptr, nullptr, nullptr, nullptr);
    // The instance travels in lParam and reaches Proc with WM_INITDIALOG.
    dialog_ = CreateDialogParamW(res_GetModule(), MAKEINTRESOURCEW(9805), frame_, Proc,
                                 reinterpret_cast<LPARAM>(instance_));
    ASSERT_NE(nullptr, dialog_);
    list_ = GetDlgItem(dialog_, 9851);
  }
  void TearDown() override {
    // Destroying the frame takes the dialog with it, while the state its messages may need still
    // exists. The table goes next, and its pointer is cleared so that the session is not freed
    // with a dangling one.
    if (frame_) DestroyWindow(frame_);
    if (instance_) {
      UI_DialogTableFree(state_->dialogTable);
      state_->dialogTable = nullptr;
      UI_SessionFree(instance_);
    }
    sys_DetachModule();
    ct_test::Printer::TearDown();
  }
  DWORD Value(DDMID id) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot v = 0;
    EXPECT_EQ(0, dm_GetValue(id, instance_->current.dm, instance_->current.pd, &type, &size, &v));
    // A two-byte setting is cut to its low 16 bits without sign, so -30 reads as 0xFFE2; the tests
    // therefore compare negative values with WORD(-30).
    return static_cast<DWORD>(v & (size == 2 ? 0xFFFFu : 0xFFFFFFFFu));
  }
  std::u16string Row(INT n) {
    WCHAR t[128] = {0};
    SendMessageW(list_, LB_GETTEXT, n, reinterpret_cast<LPARAM>(t));
    return t;
  }
  // What a scroll bar or trackbar sends its dialog.
  void Scroll(INT id, WORD code, WORD position = 0) {
    // The code sits in the low word of wParam and the position in the high word, where the thumb
    // codes look for it.
    SendMessageW(dialog_, WM_HSCROLL, MAKEWPARAM(code, position), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, id)));
  }
  UI_SheetInstance* instance_ = nullptr;
  UI_SheetState* state_ = nullptr;
  HWND frame_ = nullptr, dialog_ = nullptr, list_ = nullptr;
};

TEST_F(Kinds, MultiOptionRowsToggleWithSpaceOnlyWithCheckIcons) {
  ASSERT_EQ(3, SendMessageW(list_, LB_GETCOUNT, 0, 0));
  EXPECT_EQ(u"Toner Save\tOff", Row(0));
  EXPECT_EQ(u"Auto Color\tOff", Row(1));
  // Rows carry the check icon of their value.
  EXPECT_NE(0, SendMessageW(list_, LB_GETITEMDATA, 0, 0));
  // Space acts on the selected row, so row 1 is chosen first; option 1320 in row 0 must stay off.
  SendMessageW(list_, LB_SETCURSEL, 1, 0);
  SetFocus(list_);
  ASSERT_TRUE(tavo_sim_Key(list_, VK_SPACE));
  EXPECT_EQ(1u, Value(1289));
  EXPECT_EQ(u"Auto Color\tOn", Row(1));
  EXPECT_EQ(0u, Value(1320));
  ASSERT_TRUE(tavo_sim_Key(list_, VK_SPACE));
  EXPECT_EQ(0u, Value(1289)) << "and back";
  // Without check icons Space changes nothing.
  gSwitchInfo.flags = 0;
  ASSERT_TRUE(tavo_sim_Key(list_, VK_SPACE));
  EXPECT_EQ(0u, Value(1289));
  gSwitchInfo.flags = UI_LIST_CHECK_ICONS;
  // Down moves to the next row and makes its option current.
  ASSERT_TRUE(tavo_sim_Key(list_, VK_DOWN));
  // Row 2 stands for the third binding of kSwitches, so the low word of the current binding is
  // 1312.
  EXPECT_EQ(2, SendMessageW(list_, LB_GETCURSEL, 0, 0));
  EXPECT_EQ(1312u, UI_CtlGetCurrentBinding(dialog_, &kControls[0]) & 0xFFFF);
}

// The scroll bar works with positions shifted to start at 0, while the trackbar reports the signed
// value itself: after the last step the value is -40 in both, at position 10 of the scroll bar.
TEST_F(Kinds, BarsRunFromZeroOverANegativeRange) {
  HWND bar = GetDlgItem(dialog_, 9852);
  INT lo = -1, hi = -1;
  GetScrollRange(bar, SB_CTL, &lo, &hi);
  EXPECT_EQ(0, lo);
  EXPECT_EQ(100, hi);
  EXPECT_EQ(50, GetScrollPos(bar, SB_CTL)) << "value 0 at position 50";
  Scroll(9852, SB_LINEDOWN);  // direction 1: line down raises the value
  EXPECT_EQ(1u, Value(461));
  EXPECT_EQ(51, GetScrollPos(bar, SB_CTL));
  // Position 20 means 20 + (-50) = -30.
  Scroll(9852, SB_THUMBPOSITION, 20);
  EXPECT_EQ(WORD(-30), Value(461));
  Scroll(9852, SB_PAGEUP);
  EXPECT_EQ(WORD(-40), Value(461));
  // The end of the scroll must not move the value a second time.
  Scroll(9852, SB_ENDSCROLL);
  EXPECT_EQ(WORD(-40), Value(461));
  // The trackbar followed through the refresh.
  EXPECT_EQ(-40, SendMessageW(GetDlgItem(dialog_, 9854), TBM_GETPOS, 0, 0));
}

TEST_F(Kinds, TrackbarPageMovesWaitForTheEndOfTheMove) {
  HWND track = GetDlgItem(dialog_, 9854);
  // TBM_SETPOS moves the slider without telling the dialog, so the setting stays at 0 until the
  // codes below are sent.
  SendMessageW(track, TBM_SETPOS, TRUE, 10);
  Scroll(9854, TB_PAGEDOWN);
  EXPECT_EQ(0u, Value(461)) << "a page move alone changes nothing";
  // Only now is the slider's position read and stored.
  Scroll(9854, TB_ENDTRACK);
  EXPECT_EQ(10u, Value(461));
  // A drag, unlike the page move above, is driven through the control itself and ends with the
  // value stored.
  ASSERT_TRUE(tavo_sim_DragBar(track, -25));
  EXPECT_EQ(WORD(-25), Value(461));
}

TEST_F(Kinds, RowsShowTheTextBeforeTheLastReturnAndNotesWhatFollows) {
  HWND combo = GetDlgItem(dialog_, 9855);
  WCHAR t[64] = {0};
  SendMessageW(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(t));
  EXPECT_EQ(std::u16string(u"A4"), std::u16string(t));
  // This row keeps a return of its own, which shows that the text is divided at the last one and
  // not at the first.
  SendMessageW(combo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(t));
  EXPECT_EQ(std::u16string(u"Letter\rnarrow"), std::u16string(t));
  GetWindowTextW(GetDlgItem(dialog_, 9856), t, 64);
  EXPECT_EQ(std::u16string(u"wide margins"), std::u16string(t));
  // Picking the row changes option 6149, and the refresh that follows must reach the note control
  // as well.
  ASSERT_TRUE(tavo_sim_PickItem(combo, 1));
  EXPECT_EQ(1u, Value(6149));
  GetWindowTextW(GetDlgItem(dialog_, 9856), t, 64);
  EXPECT_EQ(std::u16string(u"for letters"), std::u16string(t)) << "the note follows the change";
}

TEST_F(Kinds, AComboBoxEditPartTakesATypedValueThatIsNoEntry) {
  HWND combo = GetDlgItem(dialog_, 9857);
  WCHAR t[16] = {0};
  GetWindowTextW(combo, t, 16);
  EXPECT_EQ(std::u16string(u"100"), std::u16string(t));
  // The box's own text cleared, then typed into (the window layer's combo
  // box takes no select-all from EM_SETSEL).
  SetWindowTextW(combo, u"");
  ASSERT_TRUE(tavo_sim_Type(combo, u"120", TRUE));
  SetFocus(list_);  // leaving the box commits what was typed
  // 120 is stored although the list has no such entry: a typed number has to fit the range, not
  // the list.
  EXPECT_EQ(120u, Value(385));
  SetWindowTextW(combo, u"");
  ASSERT_TRUE(tavo_sim_Type(combo, u"500", TRUE));  // past the scale's fixed 240
  SetFocus(list_);
  EXPECT_EQ(120u, Value(385));
  GetWindowTextW(combo, t, 16);
  EXPECT_EQ(std::u16string(u"120"), std::u16string(t)) << "the stored value shows again";
}

TEST_F(Kinds, ThePaperSummaryShowsInItsStaticAndItsTooltip) {
  HWND summary = GetDlgItem(dialog_, UI_IDC_PAPER_SUMMARY);
  WCHAR shown[256] = {0};
  GetWindowTextW(summary, shown, 256);
  // Position 0 means the text begins with the paper's name, not just that it contains it.
  EXPECT_EQ(0, std::u16string(shown).find(u"A4")) << "the current paper first";
  HWND tip = UI_StateGetTooltipWnd(state_, UI_DLGKIND_MODAL);
  ASSERT_NE(nullptr, tip);
  WCHAR text[256] = {0};
  TOOLINFOW ti{};
  // The size tells the tooltip which layout of the structure the caller uses. hwnd and uId then
  // pick the tool, so all three are set before asking.
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.hwnd = dialog_;
  ti.uId = UI_IDC_PAPER_SUMMARY;
  ti.lpszText = text;
  ASSERT_TRUE(SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti)));
  EXPECT_EQ(UINT(TTF_SUBCLASS), ti.uFlags);
  RECT r{};
  GetWindowRect(summary, &r);
  // GetWindowRect answers in screen coordinates, while a tool's rectangle is relative to the
  // client area of its window.
  MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, ti.rect.left);
  EXPECT_EQ(r.bottom, ti.rect.bottom);
  SendMessageW(tip, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&ti));
  // The same string has to be in three places: the static, the tooltip and the text kept in the
  // state.
  EXPECT_EQ(std::u16string(shown), std::u16string(text));
  EXPECT_EQ(std::u16string(shown), std::u16string(UI_StateGetTipText(state_)));
}

// String mode with UI_NONE as its string must neither empty the control nor disable it.
TEST_F(Kinds, AStaticWithoutStringKeepsItsText) {
  WCHAR t[16] = {0};
  GetWindowTextW(GetDlgItem(dialog_, 9853), t, 16);
  EXPECT_EQ(std::u16string(u"Kept"), std::u16string(t));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog_, 9853)));
}

TEST(FolderTokens, NameTheSystemsFolders) {
  // Text before a token is kept, as in "x:%DRIVER%", but text after it is dropped, as in
  // "%ICM%\sub". A text without a token passes unchanged; an unknown, empty or unclosed token is
  // refused.
  struct Case {
    const char16_t* text;
    const char16_t* expanded;  // null: refused
  } cases[] = {
      {u"%ICM%", u"C:\\Windows\\System32\\Spool\\Drivers\\Color"},
      {u"%ICM%\\sub", u"C:\\Windows\\System32\\Spool\\Drivers\\Color"},
      {u"%SYSTEM%", u"C:\\Windows\\System32"},
      {u"x:%DRIVER%", u"x:C:\\Windows\\System32\\Spool\\Drivers\\x64\\3"},
      {u"C:\\Data", u"C:\\Data"},
      {u"%OTHER%", nullptr},
      {u"%%", nullptr},
      {u"%ICM", nullptr},
  };
  for (const Case& c : cases) {
    LPWSTR out = nullptr;
    EXPECT_EQ(c.expanded ? 1 : 0, UI_ExpandFolderTokens(c.text, &out)) << std::u16string(c.text).size();
    if (c.expanded) {
      ASSERT_NE(nullptr, out);
      EXPECT_EQ(std::u16string(c.expanded), std::u16string(out));
      // The expanded text is a global block that belongs to the caller. After a refusal out stays
      // null and there is nothing to free.
      GlobalFree(out);
    } else {
      EXPECT_EQ(nullptr, out);
    }
  }
}

// The name 8 bytes at most; folder, name and path into three text settings.
UI_FileActionData FileData() {
  // Value-initialised, so a field not set below is zero or null.
  UI_FileActionData d{};
  d.filterName = DWORD(UI_NONE);
  d.nameLimit = 8;
  d.folderLimit = 100;
  d.pathLimit = 200;
  d.lengthMessage = UI_STRING_NO_ROWS;
  d.initialFolder = UI_NONE;
  d.title = UI_NONE;
  d.flags = -1;
  d.defaultExtension = UI_NONE;
  d.folderOption = 1832;
  d.nameOption = 1833;
  d.pathOption = 1799;
  d.checks = UI_FILE_CHECK_NAME_LENGTH | UI_FILE_CHECK_FOLDER_LENGTH | UI_FILE_CHECK_PATH_LENGTH;
  return d;
}

TEST_F(Kinds, AFileChoiceIsCheckedThenStoredInItsThreeSettings) {
  UI_MsgContext ctx{};
  ASSERT_TRUE(UI_CtxInit(&ctx, dialog_, nullptr, kIndex, WM_COMMAND, UI_DLGKIND_MODAL));
  const UI_FileActionData d = FileData();
  // Both counters are emptied first, so the counts checked below come from this test alone.
  tavo_sim_ClearMessageBoxes();
  tavo_sim_ClearCalls();
  tavo_sim_QueueFileDialogAnswer(u"C:\\Data\\a-long-name.txt");  // 15 bytes: refused, the dialog comes again
  tavo_sim_QueueFileDialogAnswer(u"C:\\Data\\a.txt");
  // 1 reports a stored choice and 2 a cancelled dialog; ctx.aux carries the same number.
  EXPECT_EQ(1, UI_RunFileChoice(&ctx, &kControls[0], &d, 0));
  EXPECT_EQ(1, ctx.aux);
  EXPECT_EQ(1u, tavo_sim_GetMessageBoxCount()) << "the length message";
  EXPECT_EQ(2u, tavo_sim_GetCallCount());
  auto text = [&](DDMID id) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot v = 0;
    EXPECT_EQ(0, dm_GetValue(id, ctx.dm, ctx.pd, &type, &size, &v));
    // The slot of a text setting holds a pointer to the string, which is copied at once because
    // later steps change the setting.
    return std::u16string(reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(v)));
  };
  EXPECT_EQ(u"a.txt", text(1833));
  // The folder keeps its closing backslash, so folder and name joined give exactly the path.
  EXPECT_EQ(u"C:\\Data\\", text(1832));
  EXPECT_EQ(u"C:\\Data\\a.txt", text(1799));
  // The change names the folder and the name settings.
  EXPECT_TRUE(UI_CtxIsChangedId(&ctx, 1832));
  EXPECT_TRUE(UI_CtxIsChangedId(&ctx, 1833));
  // Empties the recorded change, so the next choice does not start with the ids of this one.
  UI_CtxSetChange(&ctx, 0, nullptr, nullptr);
  // Without the extension, and then a cancelled dialog that changes nothing.
  UI_FileActionData drop = FileData();
  drop.checks |= UI_FILE_DROP_EXTENSION;
  tavo_sim_QueueFileDialogAnswer(u"C:\\Data\\b.txt");
  EXPECT_EQ(1, UI_RunFileChoice(&ctx, &kControls[0], &drop, 1));
  EXPECT_EQ(u"b", text(1833));
  // The extension goes from the path as well as from the name.
  EXPECT_EQ(u"C:\\Data\\b", text(1799));
  UI_CtxSetChange(&ctx, 0, nullptr, nullptr);
  // The three queued answers are used up, so this dialog ends as cancelled and the name stored
  // before must remain.
  EXPECT_EQ(2, UI_RunFileChoice(&ctx, &kControls[0], &d, 0));
  EXPECT_EQ(2, ctx.aux);
  EXPECT_EQ(u"b", text(1833));
}

}  // namespace
