/*
 * Follows a window message on its way to the control handlers: the message is mapped to a slot,
 * the slot to a handler that a dialog may replace, and the dispatcher calls that handler with a
 * context and the dialog's control table. The first tests use plain tables and need no window; the
 * later ones open a session and show a page whose procedure runs the whole path. Handlers log into
 * one shared vector, which has to be cleared before each step that counts calls. Two globals carry
 * the value proposed for the paper list into its handler and the conflict answer back out.
 */
#include "driver/ui/framework/UI_Dispatch.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver/ui/controls/UI_CommandButton.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "driver/ui/framework/UI_SystemUtils.h"
#include "driver/ui/framework/tests/fw_fixture.h"
#include "platform/commctrl.h"
#include "platform/prsht.h"
#include "platform/winmem.h"
#include "platform/winuser.h"

namespace {

// Serves only as an address that can be told apart from the framework's own slot handlers.
INT_PTR Marker(HWND, UINT, WPARAM, LPARAM, INT, UI_SlotCall*) { return 77; }

TEST(MessageMap, RowsSlotsAndKinds) {
  struct Case { UINT message; UINT code; INT slot; } cases[] = {
      {WM_COMMAND, 0, 0},         {WM_INITDIALOG, 0, 1},      {WM_NOTIFY, PSN_SETACTIVE, 2},
      {WM_NOTIFY, PSN_KILLACTIVE, 3}, {WM_NOTIFY, PSN_RESET, 4}, {WM_NOTIFY, PSN_APPLY, 5},
      {WM_NOTIFY, PSN_HELP, 6},   {WM_NOTIFY, TCN_SELCHANGE, 7}, {WM_VSCROLL, 0, 8},
      {WM_HSCROLL, 0, 9},         {WM_HELP, 0, 10},           {WM_CONTEXTMENU, 0, 11},
      {WM_MEASUREITEM, 0, 12},    {WM_DRAWITEM, 0, 13},       {WM_ERASEBKGND, 0, 14},
      {WM_VKEYTOITEM, 0, 15},     {WM_QUERYNEWPALETTE, 0, 16}, {WM_PALETTECHANGED, 0, 17},
      {WM_PAINT, 0, 18},          {WM_MOUSEMOVE, 0, 19},      {WM_DESTROY, 0, 20},
      {UIM_GETDIALOGINDEX, 0, 21}, {UIM_CONTROLMSG1, 0, 22},  {UIM_CONTROLMSG2, 0, 23},
      {UIM_SHOWWARNINGS, 0, 24},
  };
  for (const Case& c : cases) {
    // The same header goes along with each message, but only the WM_NOTIFY rows give it a code
    // other than 0.
    NMHDR hdr{nullptr, 0, c.code};
    for (WORD kind : {WORD(UI_DLGKIND_TAB), WORD(UI_DLGKIND_SHEET_PAGE), WORD(UI_DLGKIND_MODAL)}) {
      // Marker and -1 are starting values that a correct call must overwrite, so a slot without a
      // handler has to write null and cannot simply leave the variable alone.
      UI_SlotHandler h = Marker;
      INT slot = -1;
      ASSERT_TRUE(UI_MapMessageToSlot(c.message, 0, reinterpret_cast<LPARAM>(&hdr), kind, &h, &slot)) << c.message;
      EXPECT_EQ(c.slot, slot) << c.message << " code " << c.code;
      // Slots 7, 19 and 20 are mapped but empty: the call succeeds and gives a null handler.
      // Success alone therefore does not mean that there is something to run.
      const bool empty = c.slot == 7 || c.slot == 19 || c.slot == 20;
      EXPECT_EQ(empty, h == nullptr) << "slot " << c.slot;
    }
  }
  // Slot 1 differs by kind; the other slots are the same in all three tables.
  UI_SlotHandler tab = nullptr, page = nullptr, modal = nullptr;
  INT slot = 0;
  UI_MapMessageToSlot(WM_INITDIALOG, 0, 0, UI_DLGKIND_TAB, &tab, &slot);
  UI_MapMessageToSlot(WM_INITDIALOG, 0, 0, UI_DLGKIND_SHEET_PAGE, &page, &slot);
  UI_MapMessageToSlot(WM_INITDIALOG, 0, 0, UI_DLGKIND_MODAL, &modal, &slot);
  EXPECT_EQ(UI_SlotInitPage, tab);
  EXPECT_EQ(UI_SlotInitSheetPage, page);
  EXPECT_EQ(UI_SlotInitModal, modal);
  UI_MapMessageToSlot(WM_COMMAND, 0, 0, UI_DLGKIND_MODAL, &modal, &slot);
  EXPECT_EQ(UI_SlotControlMessage, modal);

  // A notification outside the map, a message outside it, another kind.
  NMHDR cancel{nullptr, 0, UINT(PSN_QUERYCANCEL)};
  UI_SlotHandler h = Marker;
  EXPECT_FALSE(UI_MapMessageToSlot(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&cancel), UI_DLGKIND_TAB, &h, &slot));
  EXPECT_FALSE(UI_MapMessageToSlot(WM_TIMER, 0, 0, UI_DLGKIND_TAB, &h, &slot));
  // Set back to -1 so that the 18 expected below can only come from the failing call.
  slot = -1;
  EXPECT_FALSE(UI_MapMessageToSlot(WM_PAINT, 0, 0, 2, &h, &slot));
  EXPECT_EQ(18, slot) << "the slot is written before the kind is looked at";
  // The code compares in its low 16 bits: PSN_APPLY with other high bits.
  NMHDR wide{nullptr, 0, UINT(PSN_APPLY) & 0xFFFFu};
  // PSN_APPLY is a negative notification code, so as a UINT its upper half is all ones. This
  // header keeps only the lower half and must still reach slot 5.
  EXPECT_TRUE(UI_MapMessageToSlot(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&wide), UI_DLGKIND_TAB, &h, &slot));
  EXPECT_EQ(5, slot);
}

TEST(MessageMap, OverridingASlot) {
  UI_SlotHandler h = UI_SlotPaint;
  // Slots run from 0 to 24, so 25 is refused both as the slot to replace and as the slot at hand,
  // and so is a null handler pointer.
  EXPECT_FALSE(UI_OverrideSlot(Marker, 25, &h, 18));
  EXPECT_FALSE(UI_OverrideSlot(Marker, 18, &h, 25));
  EXPECT_FALSE(UI_OverrideSlot(Marker, 18, nullptr, 18));
  // A replacement for slot 2 while slot 18 is at hand counts as success and leaves the handler
  // alone. That is what lets a dialog procedure call its overrides one after another for each
  // message, as TestPage does.
  EXPECT_TRUE(UI_OverrideSlot(Marker, 2, &h, 18));
  EXPECT_EQ(UI_SlotPaint, h) << "another slot's replacement changes nothing";
  EXPECT_TRUE(UI_OverrideSlot(Marker, 18, &h, 18));
  EXPECT_EQ(Marker, h);
}

// Control handlers that record their calls and answer from a table.
struct Call {
  INT control;
  UINT message;
  // The message stored in the context at the time of the call, kept beside the argument so that a
  // test can compare the two.
  UINT contextMessage;
};
// One log for both recording handlers. It outlives each test, so whoever counts entries must clear
// it first.
std::vector<Call>& Calls() {
  static std::vector<Call> calls;
  return calls;
}
// Gives the controls different answers so that the result tells whose answer won. On UIM_VALIDATE
// control 2 answers 5 and control 3 answers 6; on WM_NOTIFY control 1 answers 1 and control 3
// answers 4; the rest is 0.
INT Answer(INT control, UINT message) {
  if (message == UIM_VALIDATE) return control == 2 ? 5 : control == 3 ? 6 : 0;
  if (message == WM_NOTIFY) return control == 1 ? 1 : control == 3 ? 4 : 0;
  return 0;
}
// Does not pass the message on to the context's default handler, so a control with this handler
// does nothing but record.
INT Recorder(UI_MsgContext* c, UINT m, WPARAM, LPARAM, const UI_ControlEntry* e, const void*) {
  Calls().push_back({e->controlId, m, c->message});
  return Answer(e->controlId, m);
}

TEST(Broadcast, ValidateStopsAtTheFirstRefusalOthersTakeTheLastAnswer) {
  const UI_ControlEntry table[] = {
      {1, 0, nullptr, 0, Recorder, nullptr, UI_NONE, UI_NONE, nullptr},
      {9, 0, nullptr, 0, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},  // no handler: skipped
      {2, 0, nullptr, 0, Recorder, nullptr, UI_NONE, UI_NONE, nullptr},
      {3, 0, nullptr, 0, Recorder, nullptr, UI_NONE, UI_NONE, nullptr},
  };
  UI_MsgContext ctx{};
  Calls().clear();
  // Control 1 answers 0, the entry with id 9 is passed over, and control 2 answers 5, which ends
  // the walk. Control 3 is not asked, so its 6 never appears and two calls are logged.
  EXPECT_EQ(5, UI_BroadcastToControls(&ctx, UIM_VALIDATE, 0, 0, table, 4, 0));
  ASSERT_EQ(2u, Calls().size());
  EXPECT_EQ(2, Calls()[1].control);
  EXPECT_EQ(UINT(UIM_VALIDATE), Calls()[1].contextMessage) << "the context carries the broadcast message";
  Calls().clear();
  // The answers in table order are 1, 0 and 4, and the walk goes on to the end. An answer counts
  // when it differs from the default passed last, here 0, so 4 is what remains.
  EXPECT_EQ(4, UI_BroadcastToControls(&ctx, WM_NOTIFY, 0, 0, table, 4, 0));
  EXPECT_EQ(3u, Calls().size()) << "every control with a handler";
  EXPECT_EQ(UINT(WM_NOTIFY), ctx.message);
  Calls().clear();
  EXPECT_EQ(0, UI_BroadcastToControls(&ctx, WM_PAINT, 0, 0, table, 4, 7)) << "every 0 differs from the default 7";
}

TEST(ControlLookup, CommonButtonsAndWindows) {
  const UI_ControlEntry table[] = {{1500, 0, nullptr, 0, Recorder, nullptr, UI_NONE, UI_NONE, nullptr}};
  const UI_ControlEntry* e = nullptr;
  // The table holds only 1500, so the search for 1092 goes on to the common buttons. For
  // WM_COMMAND the id is the low word of wParam.
  ASSERT_TRUE(UI_FindControlById(nullptr, WM_COMMAND, MAKEWPARAM(1092, BN_CLICKED), 0, table, 1, &e));
  INT n = 0;
  const UI_ControlEntry* common = UI_GetCommonButtons(&n);
  ASSERT_EQ(5, n);
  EXPECT_EQ(&common[0], e) << "OK is found among the common buttons";
  EXPECT_EQ(6, e->kind);
  ASSERT_TRUE(UI_FindControlById(nullptr, WM_DRAWITEM, 1500, 0, table, 1, &e));
  EXPECT_EQ(&table[0], e);
  EXPECT_FALSE(UI_FindControlById(nullptr, WM_COMMAND, 4242, 0, table, 1, &e));
  // A null table with a count of 0 is accepted, and the common buttons are still searched.
  ASSERT_TRUE(UI_FindControlById(nullptr, WM_COMMAND, IDCANCEL, 0, nullptr, 0, &e));
  EXPECT_EQ(IDCANCEL, e->controlId);
  struct Flag { INT id; INT action; bool staysEnabled; } flags[] = {
      {1092, UI_ACTION_OK, true}, {1091, UI_ACTION_CANCEL, true}, {IDCANCEL, UI_ACTION_CANCEL, true},
      {1090, UI_ACTION_DEFAULTS, false}, {1341, UI_ACTION_HELP, true}};
  for (INT i = 0; i < n; ++i) {
    EXPECT_EQ(flags[i].id, common[i].controlId);
    ASSERT_NE(nullptr, common[i].handlerData);
    EXPECT_EQ(flags[i].action, static_cast<const UI_ButtonAction*>(common[i].handlerData)->action);
    // extraFlags may be null, which counts as not staying enabled, so the pointer is tested before
    // it is read.
    EXPECT_EQ(flags[i].staysEnabled, common[i].extraFlags && (*common[i].extraFlags & UI_CTLF_READONLY_ENABLED));
  }
}

// ---- A dialog of the resource file -------------------------------------------------

using fw_test::kIndex;

constexpr UI_OptionBinding kPaper[] = {{8, UI_BIND_EVAL_ON_ACTIVATE | UI_BIND_EVAL_ON_CHANGE}};
constexpr UI_OptionBinding kThree[] = {{16, UI_BIND_EVAL_ON_ACTIVATE}, {270, UI_BIND_EVAL_ON_ACTIVATE},
                                       {7, UI_BIND_EVAL_ON_ACTIVATE | UI_BIND_EVAL_ON_CHANGE}};
constexpr UI_OptionBinding kCollate[] = {{13, UI_BIND_EVAL_ON_ACTIVATE}};

// The value a test proposes for the paper list when it changes.
DWORD g_proposed = 0;
// The last answer of UI_ResolveConflict as PaperHandler saw it. In these tests 1 means applied, 3
// that the value was already set, and 2 that another notice holds the guard.
INT g_resolved = 0;

// Stands in for a list box handler: on CBN_SELCHANGE it proposes g_proposed instead of the
// control's selection, so the test decides the value. Other messages go to the context's default
// handler if there is one.
INT PaperHandler(UI_MsgContext* c, UINT m, WPARAM wp, LPARAM lp, const UI_ControlEntry* e, const void* data) {
  Calls().push_back({e->controlId, m, c->message});
  if (m != WM_COMMAND || HIWORD(wp) != CBN_SELCHANGE) return c->defaultHandler ? c->defaultHandler(c, m, wp, lp, e, data) : 0;
  UI_OptSlot* slot = UI_CtlGetCurrentOptSlot(c->dialog, e);
  DmValueSlot v = g_proposed;
  WORD* ids = nullptr;
  g_resolved = UI_ResolveConflict(c, e, slot, &v, &ids);
  // With answer 1 the id list goes to UI_CtxSetChange and is not freed here. With another answer
  // the list, if there is one, stays with the handler, which must free it.
  if (g_resolved == 1) UI_CtxSetChange(c, 1, ids, e);
  else if (ids) GlobalFree(ids);
  return 0;
}

const UI_ControlEntry kTable[] = {
    {3901, 1, kPaper, 1, PaperHandler, nullptr, 3902, UI_NONE, nullptr},
    {3906, 3, kThree, 1, Recorder, nullptr, 3905, UI_NONE, nullptr},
    {3903, 1, kCollate, 7, Recorder, nullptr, 3907, UI_NONE, nullptr},
};
constexpr WORD kCount = 3;

// Takes the place of the framework's own initialisation slot. The runtimes are created before the
// broadcast so that control handlers can already look them up; without a table, or when creation
// fails, the controls are not called.
INT_PTR TestInit(HWND d, UINT m, WPARAM wp, LPARAM lp, INT, UI_SlotCall* call) {
  if (!call->controls) return 0;
  if (!UI_CreateControlRuntimes(d, call->context, UI_GetInstance(d), call->controls, call->controlCount)) return 0;
  return UI_BroadcastToControls(call->context, m, wp, lp, call->controls, call->controlCount, 0);
}

INT_PTR TestSetActive(HWND, UINT m, WPARAM wp, LPARAM lp, INT, UI_SlotCall* call) {
  UI_MsgContext* c = call->context;
  const UI_ControlEntry* t = call->controls;
  const INT n = call->controlCount;
  // Selections are synced twice: evaluating the states may hide or dim the binding chosen the
  // first time, and the second pass then moves to another. The steps are chained, so the controls
  // are neither notified nor refreshed after a failed one.
  if (UI_ReadControlValues(c, t, n) && UI_SyncControlSelections(c, t, n) &&
      UI_RefreshOptionStates(c, t, n, UI_BIND_EVAL_ON_ACTIVATE, nullptr) && UI_SyncControlSelections(c, t, n)) {
    UI_BroadcastToControls(c, m, wp, lp, t, n, 0);
    UI_RefreshControls(c, t, n, FALSE);
  }
  return 0;
}

// The three steps of every dialog procedure.
INT_PTR CALLBACK TestPage(HWND d, UINT m, WPARAM wp, LPARAM lp) {
  // The creation parameter is stored before the dispatch, so it is in place when TestInit asks for
  // the window's instance.
  if (m == WM_INITDIALOG) SetWindowLongPtrW(d, DWLP_USER, lp);
  UI_SlotHandler h = nullptr;
  INT slot = 0;
  if (!UI_MapMessageToSlot(m, wp, lp, UI_DLGKIND_TAB, &h, &slot)) return FALSE;
  // Both calls run for each mapped message, but each one changes the handler only if the mapped
  // slot is its own.
  UI_OverrideSlot(TestInit, UI_SLOT_INITDIALOG, &h, slot);
  UI_OverrideSlot(TestSetActive, UI_SLOT_SETACTIVE, &h, slot);
  return UI_DispatchMessage(d, m, wp, lp, kIndex, UI_DLGKIND_TAB, h);
}

class FrameworkDialog : public fw_test::Session {
 protected:
  // Clears only the log. The tests open the session themselves because they use different tables
  // and policy texts.
  void SetUp() override { Calls().clear(); }
  // Sends the notification that a property sheet gives a page on activation, so a test decides
  // when TestSetActive runs.
  void Activate() {
    PSHNOTIFY n{{frame_, 0, UINT(PSN_SETACTIVE)}, 0};
    SendMessageW(dialog_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
  }
  std::u16string Text(INT id) {
    WCHAR t[256] = {};
    GetWindowTextW(GetDlgItem(dialog_, id), t, 256);
    return t;
  }
};

TEST_F(FrameworkDialog, InitialisationAndActivationMakeRuntimesAndOptionStates) {
  Open(kTable, kCount);
  ASSERT_NE(nullptr, Show(TestPage));
  // WM_INITDIALOG: runtimes, option lists (one reference each) and states.
  UI_ControlRuntime* paper = UI_GetControlRuntime(dialog_, &kTable[0]);
  ASSERT_NE(nullptr, paper);
  // Creation fills in the option ids but chooses nothing; a binding becomes current only with the
  // activation below.
  EXPECT_EQ(UI_NO_BINDING, paper->current);
  EXPECT_EQ(8, paper->options[0].slot.option);
  UI_OptionState* paperState = UI_FindOptionState(dialog_, 8);
  ASSERT_NE(nullptr, paperState);
  auto* cached = static_cast<UI_CachedOptionList*>(UI_ListFind(state_->dialogTable->optionLists, 8, UI_LIST_ANY_SUBKEY));
  ASSERT_NE(nullptr, cached);
  EXPECT_EQ(1, cached->references);
  EXPECT_EQ(optlist_GetCount(cached->list), paperState->count);
  EXPECT_GT(paperState->count, 1);
  ASSERT_NE(nullptr, UI_FindOptionState(dialog_, 7));
  // Marks where the initialisation calls end, so the loop further down looks only at calls made by
  // the activation.
  const size_t initCalls = Calls().size();
  EXPECT_GE(initCalls, 2u) << "WM_INITDIALOG reaches the controls";

  // PSN_SETACTIVE: values read, current bindings chosen, states evaluated.
  Activate();
  EXPECT_EQ(0, paper->current);
  EXPECT_EQ(Get(8), DWORD(paper->options[0].slot.value) & 0xFFFF);
  const INT selected = paper->options[0].selected;
  // The position is checked before it indexes the entries, since a negative one would read outside
  // the list.
  ASSERT_GE(selected, 0);
  EXPECT_EQ(Get(8), DWORD(cached->list->entries[selected].value) & 0xFFFF) << "the position of the value in the list";
  EXPECT_EQ(0, UI_CtlGetCurrentIndex(dialog_, &kTable[0]));
  EXPECT_EQ(DWORD(8), UI_CtlGetCurrentBinding(dialog_, &kTable[0]));
  SHORT display = -1;
  ASSERT_TRUE(UI_GetOptionDisplayState(dialog_, 8, &display, nullptr));
  EXPECT_EQ(UI_DISPLAY_NORMAL, display);
  UI_ControlRuntime* three = UI_GetControlRuntime(dialog_, &kTable[1]);
  ASSERT_NE(nullptr, three);
  EXPECT_EQ(0, three->current) << "the first binding in state 0 wins";
  // The label of the paper list is its option's name with the label suffix.
  WCHAR suffix[8] = {};
  res_LoadString(466, suffix, 8);
  EXPECT_EQ(std::u16string(UI_OptionListName(cached->list)) + suffix, Text(3902));
  bool activated = false;
  for (size_t i = initCalls; i < Calls().size(); ++i) activated |= Calls()[i].message == WM_NOTIFY;
  EXPECT_TRUE(activated) << "the activation is broadcast";

  // Freeing gives back the references and the states.
  UI_MsgContext ctx{};
  // A context made afresh for the same dialog is enough to free everything, so the records do not
  // depend on the context that was in use when they were created.
  UI_CtxInit(&ctx, dialog_, frame_, kIndex, 0, UI_DLGKIND_TAB);
  ASSERT_TRUE(UI_FreeControlRuntime(&ctx, kTable, kCount));
  EXPECT_EQ(nullptr, UI_GetControlRuntime(dialog_, &kTable[0]));
  EXPECT_EQ(nullptr, UI_FindOptionState(dialog_, 8));
  // The paper list had a single reference, so giving it back removes the record from the session's
  // cache.
  EXPECT_EQ(nullptr, UI_ListFind(state_->dialogTable->optionLists, 8, UI_LIST_ANY_SUBKEY));
  EXPECT_EQ(0, instance_->runtimes[0]->count);
  EXPECT_EQ(0, instance_->runtimes[1]->count);
}

TEST_F(FrameworkDialog, AChangeGoesThroughTheConflictNoticeAndIsPropagated) {
  Open(kTable, kCount);
  ASSERT_NE(nullptr, Show(TestPage));
  Activate();
  auto* cached = static_cast<UI_CachedOptionList*>(UI_ListFind(state_->dialogTable->optionLists, 8, UI_LIST_ANY_SUBKEY));
  ASSERT_NE(nullptr, cached);
  const DWORD before = Get(8);
  g_proposed = 0;
  // Stops at the first entry whose low 16 bits are neither 0 nor the current value. 0 doubles as
  // the mark for nothing found, which is why the assertion after the loop tests for it.
  for (INT i = 0; i < optlist_GetCount(cached->list) && !g_proposed; ++i)
    if ((DWORD(cached->list->entries[i].value) & 0xFFFF) != before) g_proposed = DWORD(cached->list->entries[i].value) & 0xFFFF;
  ASSERT_NE(0u, g_proposed);
  // Both labels get a text the framework would not compose, so the checks can tell which one was
  // written again.
  SetWindowTextW(GetDlgItem(dialog_, 3902), u"old paper label");
  SetWindowTextW(GetDlgItem(dialog_, 3907), u"old collate label");
  Calls().clear();
  fw_test::FrameChanges().clear();

  // Runs the whole chain within this call: dispatch, PaperHandler, conflict notice, then the
  // hand-off to the sheet and the controls. The results can be checked as soon as it returns.
  SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(3901, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, 3901)));
  EXPECT_EQ(1, g_resolved);
  EXPECT_EQ(g_proposed, Get(8)) << "the notice applied the accepted value";
  EXPECT_EQ(0u, state_->conflictGuard) << "the guard is cleared after the hand-off";
  // The sheet hears of it, the controls are called with 2524 and the ids.
  ASSERT_EQ(1u, fw_test::FrameChanges().size());
  EXPECT_EQ(reinterpret_cast<WPARAM>(dialog_), fw_test::FrameChanges()[0]);
  size_t refreshes = 0;
  for (const Call& c : Calls()) refreshes += c.message == UIM_REFRESH;
  EXPECT_EQ(3u, refreshes) << "2524 is broadcast to every control";
  UI_ControlRuntime* paper = UI_GetControlRuntime(dialog_, &kTable[0]);
  EXPECT_EQ(g_proposed, DWORD(paper->options[0].slot.value) & 0xFFFF) << "the values were read again";
  EXPECT_EQ(u"old collate label", Text(3907)) << "a single option that did not change keeps its label";
  EXPECT_NE(u"old paper label", Text(3902)) << "the changed option's label is composed again";

  // The same value again: 3 without any notice; the controls stay.
  Calls().clear();
  fw_test::FrameChanges().clear();
  // g_proposed was not touched since the change above, so it now equals the value in force.
  SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(3901, CBN_SELCHANGE), 0);
  EXPECT_EQ(3, g_resolved);
  EXPECT_TRUE(fw_test::FrameChanges().empty());

  // While a notice is shown (the guard set) a second hand-off answers 2 and
  // leaves the guard to the first.
  state_->conflictGuard = 1;
  // Proposes a value that differs from the current one; otherwise the answer could be 3 for
  // equality and would say nothing about the guard.
  g_proposed = before;
  SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(3901, CBN_SELCHANGE), 0);
  EXPECT_EQ(2, g_resolved);
  EXPECT_EQ(1u, state_->conflictGuard);
  EXPECT_NE(before, Get(8));
  // The guard was set by hand and the refused call left it alone, so the test has to clear it.
  state_->conflictGuard = 0;
}

TEST_F(FrameworkDialog, ControlMessagesAndTheDialogIndex) {
  Open(kTable, kCount);
  ASSERT_NE(nullptr, Show(TestPage));
  // A scroll bar that no entry names: not handled.
  HWND bar = GetDlgItem(dialog_, 3904);
  ASSERT_NE(nullptr, bar);
  // Control 3904 is in neither kTable nor the common buttons. The slot answers 1 to say that
  // nobody took the message.
  EXPECT_EQ(1, UI_DispatchMessage(dialog_, WM_HSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(bar), kIndex,
                                  UI_DLGKIND_TAB, UI_SlotControlMessage));
  // From a control that has an entry: its handler.
  Calls().clear();
  // A scroll message carries the control's window in lParam, and the entry is found from that: the
  // window of 3906 leads to the second row of kTable.
  UI_DispatchMessage(dialog_, WM_VSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(GetDlgItem(dialog_, 3906)), kIndex,
                     UI_DLGKIND_TAB, UI_SlotControlMessage);
  ASSERT_EQ(1u, Calls().size());
  EXPECT_EQ(3906, Calls()[0].control);
  // OK without an entry of its own reaches the common button: handled, not 1.
  EXPECT_NE(1, UI_DispatchMessage(dialog_, WM_COMMAND, MAKEWPARAM(1092, BN_CLICKED), 0, kIndex, UI_DLGKIND_TAB,
                                  UI_SlotControlMessage));
  // 2529: the framework dialog writes its index, another window leaves -4.
  INT index = UI_DIALOG_OUTSIDE;
  SendMessageW(dialog_, UIM_GETDIALOGINDEX, 0, reinterpret_cast<LPARAM>(&index));
  EXPECT_EQ(kIndex, index);
  index = UI_DIALOG_OUTSIDE;
  SendMessageW(frame_, UIM_GETDIALOGINDEX, 0, reinterpret_cast<LPARAM>(&index));
  EXPECT_EQ(UI_DIALOG_OUTSIDE, index);
  // A window outside the dialog table: the kind's slot runs without a control table.
  auto probe = [](HWND, UINT, WPARAM, LPARAM, INT i, UI_SlotCall* call) -> INT_PTR {
    // Returns the index only if the call brings a context but no control table, and 99 otherwise,
    // so a single comparison checks all of it.
    return call->controls == nullptr && call->controlCount == 0 && call->context ? i : 99;
  };
  EXPECT_EQ(UI_DIALOG_OUTSIDE, UI_DispatchMessage(dialog_, WM_PAINT, 0, 0, UI_DIALOG_OUTSIDE, UI_DLGKIND_TAB, probe));
  EXPECT_EQ(1, UI_DispatchMessage(dialog_, WM_PAINT, 0, 0, UI_DIALOG_OUTSIDE, UI_DLGKIND_TAB, UI_SlotPaint))
      << "no control table: the paint slot does not handle it";
  // A null handler, which the map gives for its empty slots, is answered with 0 and not called.
  EXPECT_EQ(0, UI_DispatchMessage(dialog_, WM_PAINT, 0, 0, kIndex, UI_DLGKIND_TAB, nullptr));
}

TEST_F(FrameworkDialog, SelectionsFollowTheDisplayStates) {
  // Bindings evaluated never: the states set here stay as they are.
  static constexpr UI_OptionBinding kQuiet[] = {{16, 0}, {270, 0}, {7, 0}};
  static constexpr UI_OptionBinding kOne[] = {{7, 0}};
  static const UI_ControlEntry table[] = {
      {3906, 3, kQuiet, 1, Recorder, nullptr, UI_NONE, UI_NONE, nullptr},
      {3901, 1, kOne, 1, Recorder, nullptr, UI_NONE, UI_NONE, nullptr},
  };
  Open(table, 2);
  ASSERT_NE(nullptr, Show(TestPage));
  ASSERT_TRUE(UI_FindOptionState(dialog_, 16) && UI_FindOptionState(dialog_, 270) && UI_FindOptionState(dialog_, 7));
  // The states stand in the order of kQuiet, so the expected number is the index of the first
  // binding that may be current. With 16 hidden and 270 disabled that is index 2, option 7; with
  // 270 merely dimmed it is index 1.
  struct Case { SHORT s16, s270, s7; INT three, one; } cases[] = {
      {UI_DISPLAY_HIDDEN, UI_DISPLAY_DISABLED, UI_DISPLAY_NORMAL, 2, 0},  // hidden, dimmed: the third
      {UI_DISPLAY_DISABLED, UI_DISPLAY_DIMMED, UI_DISPLAY_NORMAL, 1, 0},  // 15 may be current
      {UI_DISPLAY_HIDDEN, UI_DISPLAY_HIDDEN, UI_DISPLAY_HIDDEN, UI_NO_BINDING, 0},  // one binding: 0 still
  };
  UI_MsgContext ctx{};
  UI_CtxInit(&ctx, dialog_, frame_, kIndex, 0, UI_DLGKIND_TAB);
  for (const Case& c : cases) {
    UI_SetOptionDisplayState(dialog_, 16, c.s16);
    UI_SetOptionDisplayState(dialog_, 270, c.s270);
    UI_SetOptionDisplayState(dialog_, 7, c.s7);
    // Starts each case without a choice, so a binding left from the case before cannot influence
    // the result.
    UI_GetControlRuntime(dialog_, &table[0])->current = UI_NO_BINDING;
    UI_GetControlRuntime(dialog_, &table[1])->current = UI_NO_BINDING;
    ASSERT_TRUE(UI_ReadControlValues(&ctx, table, 2));
    ASSERT_TRUE(UI_SyncControlSelections(&ctx, table, 2));
    EXPECT_EQ(c.three, UI_GetControlRuntime(dialog_, &table[0])->current) << c.s16 << "/" << c.s270 << "/" << c.s7;
    EXPECT_EQ(c.one, UI_GetControlRuntime(dialog_, &table[1])->current);
  }
  // A current binding that became hidden is dropped for the next displayable one.
  UI_SetOptionDisplayState(dialog_, 16, UI_DISPLAY_NORMAL);
  UI_SetOptionDisplayState(dialog_, 270, UI_DISPLAY_NORMAL);
  // Option 7 is still hidden from the last case, so making index 2 current by hand sets up a
  // choice that can no longer be shown. Options 16 and 270 are normal again, and the sync takes
  // the earlier one, index 0.
  UI_GetControlRuntime(dialog_, &table[0])->current = 2;
  ASSERT_TRUE(UI_SyncControlSelections(&ctx, table, 2));
  EXPECT_EQ(0, UI_GetControlRuntime(dialog_, &table[0])->current);
  UI_FreeControlRuntime(&ctx, table, 2);
}

TEST_F(FrameworkDialog, PolicyDisplayFlagsComeFirst) {
  static constexpr UI_OptionBinding kPolicy[] = {{16, UI_BIND_EVAL_ON_ACTIVATE}, {270, UI_BIND_EVAL_ON_ACTIVATE},
                                                 {7, UI_BIND_EVAL_ON_ACTIVATE}};
  static const UI_ControlEntry table[] = {{3906, 3, kPolicy, 1, Recorder, nullptr, 3905, UI_NONE, nullptr}};
  // The policy hides option 16 and dims 270. All three bindings are evaluated on activation, and
  // the checks below show that the policy's states hold after that.
  Open(table, 1, "[default]\r\nduplex.display=hide\r\nColorMode.display=DimOut\r\n");
  ASSERT_NE(nullptr, state_->db->policy);
  ASSERT_NE(nullptr, Show(TestPage));
  Activate();
  SHORT s = -1;
  ASSERT_TRUE(UI_GetOptionDisplayState(dialog_, 16, &s, nullptr));
  EXPECT_EQ(UI_DISPLAY_HIDDEN, s);
  ASSERT_TRUE(UI_GetOptionDisplayState(dialog_, 270, &s, nullptr));
  EXPECT_EQ(UI_DISPLAY_DISABLED, s);
  // Index 0 is hidden and index 1 disabled, which leaves index 2, the binding of option 7.
  EXPECT_EQ(2, UI_GetControlRuntime(dialog_, &table[0])->current) << "hidden and dimmed bindings are passed over";
  EXPECT_EQ(DWORD(7), UI_CtlGetCurrentBinding(dialog_, &table[0]));
}

TEST_F(FrameworkDialog, RangesOfControls) {
  static constexpr UI_OptionBinding k306[] = {{306, 0}}, k359[] = {{359, 0}}, k385[] = {{385, 0}}, k8[] = {{8, 0}};
  static const UI_ControlEntry table[] = {
      {3901, 1, k306, 1, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
      {3906, 1, k359, 1, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
      {3903, 1, k385, 1, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
      {3904, 1, k8, 1, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
  };
  Open(table, 4);
  // No page is shown and the context stays zeroed: the ranges asked for here need only the control
  // entry.
  UI_MsgContext ctx{};
  // The last row is option 8, for which the call succeeds while both limits read -1, the value
  // they were preset to. A caller therefore cannot take success as proof that a range exists.
  struct Case { INT entry; INT lo, hi; } cases[] = {{0, 7, 600}, {1, 5, 24}, {2, 50, 240}, {3, -1, -1}};
  for (const Case& c : cases) {
    INT lo = -1, hi = -1;
    EXPECT_TRUE(UI_CtlGetRange(&ctx, &table[c.entry], &lo, &hi)) << c.entry;
    EXPECT_EQ(c.lo, lo) << c.entry;
    EXPECT_EQ(c.hi, hi) << c.entry;
  }
  // 7 and 600 lie in the range of 306, 601 does not.
  INT lo = 0, hi = 0;
  UI_CtlGetRange(&ctx, &table[0], &lo, &hi);
  // Both limits belong to the range, so the comparison includes them: 7 and 600 pass and 601 is
  // the first value too large.
  for (INT v : {7, 600, 601}) EXPECT_EQ(v != 601, v >= lo && v <= hi) << v;
}

}  // namespace
