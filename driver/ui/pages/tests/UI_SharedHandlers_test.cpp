// The shared handlers and label helpers: labels composed with their
// accelerators, the unit pair and its label driven by a click through the
// framework's dispatch, and rebuilding a setting's option list.
#include <gtest/gtest.h>

#include <string>

#include "driver/ui/UI_StateAccess.h"
#include "driver/ui/controls/UI_EditField.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "driver/ui/framework/UI_Dispatch.h"
#include "driver/ui/framework/tests/fw_fixture.h"
#include "driver/ui/pages/UI_SharedHandlers.h"
#include "platform/commctrl.h"

namespace {

// Checks the texts of labels and range hints by direct calls, and the shared handlers through a
// real dialog. There a message reaches Page(), is mapped to a slot, and is passed on to the
// handlers of the controls in kTable; Init() creates the controls' runtimes first, and SetActive()
// relies on them. A click on a unit button changes state_->shownUnit, and the unit label and range
// hint are rewritten from it. The plain tests attach the module themselves, while the others work
// in the session their fixture opens.
constexpr INT kColon = 9293;  // a suffix string of the tests' own

TEST(LabelText, TheAcceleratorLetterIsMarkedInTheTextOrAppended) {
  sys_AttachModule(nullptr, nullptr);
  HMODULE module = res_GetModule();
  ASSERT_NE(nullptr, module);
  // The first letter matching the accelerator gets the "&", whatever its case. If none matches,
  // the accelerator string is appended after the extra text and before the suffix: "Copies", " (1
  // - 9)", "(&Z)", ":". UI_NONE leaves a part out, and an empty source still gets its accelerator
  // and suffix.
  struct Case {
    const char16_t* source;
    INT accel, suffix;
    const char16_t* extra;
    const char16_t* label;
  } cases[] = {
      {u"Paper size", 9290, kColon, nullptr, u"&Paper size:"},
      {u"Staple", 9290, kColon, nullptr, u"Sta&ple:"},  // either case
      {u"Copies", 9291, kColon, nullptr, u"Copies(&Z):"},
      {u"Paper size", 9290, kColon, u" (90 - 300)", u"&Paper size (90 - 300):"},
      {u"Copies", 9291, kColon, u" (1 - 9)", u"Copies (1 - 9)(&Z):"},
      {u"Paper", 9292, UI_NONE, nullptr, u"Paper(P)"},  // no marker in the accelerator string
      {u"Paper", UI_NONE, UI_NONE, nullptr, u"Paper"},
      {u"", 9290, kColon, nullptr, u"(&P):"},
  };
  for (const Case& c : cases) {
    WCHAR out[128] = {};
    ASSERT_TRUE(UI_FormatLabelText(module, out, c.source, c.accel, c.suffix, c.extra));
    EXPECT_EQ(std::u16string(c.label), std::u16string(out)) << std::string(c.source, c.source + 0);
  }
  WCHAR out[128] = {};
  // A null module is refused even though no resource string is asked for, and so is a null buffer.
  EXPECT_FALSE(UI_FormatLabelText(nullptr, out, u"x", UI_NONE, UI_NONE, nullptr));
  EXPECT_FALSE(UI_FormatLabelText(module, nullptr, u"x", UI_NONE, UI_NONE, nullptr));
  // Text 481 is "Stamp", whose only p is the last letter, so the marker lands just before it.
  ASSERT_TRUE(UI_FormatResourceLabel(module, out, 481, 9290, kColon, nullptr));
  EXPECT_EQ(u"Stam&p:", std::u16string(out));
  // Accelerator and suffix may be UI_NONE, but the source text may not.
  EXPECT_FALSE(UI_FormatResourceLabel(module, out, UI_NONE, 9290, kColon, nullptr));
  sys_DetachModule();
}

constexpr WORD kUnitsTemplate = 7991;
// The buttons are listed in unit order: 7992 for millimetres, shownUnit 0, then 7993 for inches,
// shownUnit 1. Both rows in kTable share this pair, so each button's handler can set the other one
// too.
const UI_UnitRadioData kPair{2, 7992, 7993};
const UI_OptionBinding kOrientation[] = {{7, 0}};
const UI_OptionBinding kCopies[] = {{12, 3}};
// Each row ties a control to its options and its handler. The last row has no control and no
// handler and only brings in option 7. The number of rows is passed to Open() by hand and has to
// be kept in step.
const UI_ControlEntry kTable[] = {
    {7995, 1, kCopies, 10, UI_RangeHintHandler, nullptr, UI_NONE, 9291, nullptr},
    {7992, 0, nullptr, 14, UI_UnitRadioHandler, &kPair, UI_NONE, UI_NONE, nullptr},
    {7993, 0, nullptr, 14, UI_UnitRadioHandler, &kPair, UI_NONE, UI_NONE, nullptr},
    {7994, 0, nullptr, 10, UI_UnitLabelHandler, nullptr, UI_NONE, UI_NONE, nullptr},
    {UI_NONE, 1, kOrientation, 0, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
};

INT_PTR Init(HWND d, UINT m, WPARAM wp, LPARAM lp, INT, UI_SlotCall* call) {
  if (!call->controls) return 0;
  // The runtimes have to exist before the message is broadcast to the controls. A failure returns
  // 0 and no handler is called.
  if (!UI_CreateControlRuntimes(d, call->context, UI_GetInstance(d), call->controls, call->controlCount)) return 0;
  return UI_BroadcastToControls(call->context, m, wp, lp, call->controls, call->controlCount, 0);
}

INT_PTR SetActive(HWND, UINT m, WPARAM wp, LPARAM lp, INT, UI_SlotCall* call) {
  return UI_BroadcastToControls(call->context, m, wp, lp, call->controls, call->controlCount, 0);
}

INT_PTR CALLBACK Page(HWND d, UINT m, WPARAM wp, LPARAM lp) {
  // Stored before anything else, so the framework calls below find the instance already while
  // WM_INITDIALOG is being handled.
  if (m == WM_INITDIALOG) SetWindowLongPtrW(d, DWLP_USER, lp);
  UI_SlotHandler h = nullptr;
  INT slot = 0;
  // A message without a slot is left to the dialog's default handling.
  if (!UI_MapMessageToSlot(m, wp, lp, UI_DLGKIND_TAB, &h, &slot)) return FALSE;
  // The two overrides put the test's own handlers in place for their slots; a message of another
  // slot keeps the handler from the map.
  UI_OverrideSlot(Init, UI_SLOT_INITDIALOG, &h, slot);
  UI_OverrideSlot(SetActive, UI_SLOT_SETACTIVE, &h, slot);
  return UI_DispatchMessage(d, m, wp, lp, fw_test::kIndex, UI_DLGKIND_TAB, h);
}

class SharedHandlers : public fw_test::Session {
 protected:
  void SetUp() override {
    Open(kTable, 5);
    // A fatal failure inside Open() ends only that function, so it is asked for here before its
    // results are used.
    ASSERT_FALSE(HasFatalFailure());
    dialog_ = CreateDialogParamW(res_GetModule(), MAKEINTRESOURCEW(kUnitsTemplate), frame_, Page,
                                 reinterpret_cast<LPARAM>(instance_));
    ASSERT_NE(nullptr, dialog_);
    // The dialog is created directly and not by a property sheet, so the activation notice is sent
    // by hand. The tests start from an activated page.
    PSHNOTIFY n{{frame_, 0, UINT(PSN_SETACTIVE)}, 0};
    SendMessageW(dialog_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  }
  std::u16string Text(INT id) {
    WCHAR t[64] = {};
    GetWindowTextW(GetDlgItem(dialog_, id), t, 64);
    return t;
  }
  bool Checked(INT id) { return SendDlgItemMessageW(dialog_, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }
};

TEST_F(SharedHandlers, ClickingInchesShowsEveryUnitInInches) {
  EXPECT_EQ(u"mm", Text(7994));
  EXPECT_TRUE(Checked(7992));
  EXPECT_FALSE(Checked(7993));
  // The notice is sent without a real click, so the button does not check itself: the check marks
  // below are the handler's work. SendMessageW returns once the message is handled, and the state
  // can be read right after it.
  SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(7993, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, 7993)));
  EXPECT_EQ(1, state_->shownUnit);
  EXPECT_EQ(u"in", Text(7994)) << "the change was propagated to the label";
  EXPECT_TRUE(Checked(7993));
  EXPECT_FALSE(Checked(7992));
  SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(7992, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, 7992)));
  EXPECT_EQ(0, state_->shownUnit);
  EXPECT_EQ(u"mm", Text(7994));
}

// A range hint is the setting's label with its range in the shown unit,
// written again when the unit changes.
TEST_F(SharedHandlers, ARangeHintLabelsItsSettingWithTheRange) {
  EXPECT_EQ(u"Copies(1 - 999 mm)(&Z):", Text(7995));
  SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(7993, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, 7993)));
  EXPECT_EQ(u"in", Text(7994));
  // Only the unit is looked for, so the converted numbers are left to the RangeHint test.
  EXPECT_NE(std::u16string::npos, Text(7995).find(u" in)")) << "rewritten in inches";
}

// The range text of a measurement option: the second value first, in the
// shown unit with the option's fraction digits.
TEST(RangeHint, TheRangeOfAMeasurementInEitherUnit) {
  sys_AttachModule(nullptr, nullptr);
  // Options 460 and 1825 count tenths of a millimetre: 500 is 50.0 mm, and 50 / 25.4 gives 1.97
  // in. Option 268 counts whole millimetres: 15 / 25.4 gives 0.6 in, with one digit.
  struct Case {
    WORD option;
    INT first, second;
    WORD unit;
    const char16_t* text;
  } cases[] = {
      {460, 500, -500, 0, u"(-50.0 - 50.0 mm)"},
      {460, 500, -500, 1, u"(-1.97 - 1.97 in)"},
      {1825, 300, 0, 0, u"(0.0 - 30.0 mm)"},
      {268, 15, -15, 0, u"(-15 - 15 mm)"},
      {268, 15, -15, 1, u"(-0.6 - 0.6 in)"},
  };
  for (const Case& c : cases) {
    LPWSTR text = nullptr;
    ASSERT_TRUE(UI_FormatRangeHint(nullptr, 0, c.option, c.first, c.second, c.unit, &text)) << c.option;
    EXPECT_EQ(std::u16string(c.text), std::u16string(text)) << c.option << " " << c.unit;
    // Each call allocates a new text that the caller has to free.
    GlobalFree(text);
  }
  EXPECT_FALSE(UI_FormatRangeHint(nullptr, 0, 460, 0, 0, 0, nullptr));
  sys_DetachModule();
}

TEST_F(SharedHandlers, UnitLabelsAndDriverStringLabels) {
  // The list of control ids ends with 0.
  const INT ids[] = {7994, 7992, 0};
  ASSERT_TRUE(UI_SetUnitLabels(dialog_, 1, ids));
  EXPECT_EQ(u"in", Text(7994));
  // The unit goes into whatever control is listed, here even a radio button.
  EXPECT_EQ(u"in", Text(7992));
  EXPECT_FALSE(UI_SetUnitLabels(dialog_, 0, nullptr));
  WCHAR out[128] = {};
  ASSERT_TRUE(UI_FormatDriverStringLabel(dialog_, out, 7, 9291, kColon, nullptr));
  EXPECT_EQ(u"Orientation(&Z):", std::u16string(out)) << "the item name of the database";
  EXPECT_FALSE(UI_FormatDriverStringLabel(dialog_, out, 437, 9291, kColon, nullptr)) << "no item";
  EXPECT_FALSE(UI_FormatDriverStringLabel(frame_, out, 7, 9291, kColon, nullptr)) << "no session";
}

TEST_F(SharedHandlers, RebuildingAListWithoutCacheStillDropsItsState) {
  // This state is created without a list behind it, so there is nothing to rebuild from: the call
  // fails, yet the state is gone afterwards.
  ASSERT_EQ(0, UI_CreateOptionState(dialog_, 18, 2));
  EXPECT_FALSE(UI_RebuildOptionList(dialog_, fw_test::kIndex, 18));
  EXPECT_EQ(nullptr, UI_FindOptionState(dialog_, 18));

  OptionList* list = nullptr;
  ASSERT_EQ(0, UI_AcquireOptionList(dialog_, res_GetModule(), state_->db, 18, 0, nullptr, &list));
  ASSERT_NE(nullptr, list);
  // Copied out before the rebuild, so the old list need not be read once it may have been
  // replaced.
  const INT count = list->count;
  ASSERT_TRUE(UI_RebuildOptionList(dialog_, fw_test::kIndex, 18));
  // The state is looked up again, as the rebuild drops the earlier one.
  UI_OptionState* s = UI_FindOptionState(dialog_, 18);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(count, s->count);
  // Gives back the list acquired above.
  EXPECT_TRUE(UI_ReleaseOptionList(dialog_, 18));
}

}  // namespace
