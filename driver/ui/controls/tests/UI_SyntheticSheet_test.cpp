// A property sheet of three tabs of the resource file (9801-9803) whose
// controls are the default handlers of their kinds, shown headless through
// the common property-sheet UI and driven by a person's gestures. The
// picture the first test takes after its gestures, as reviewed, is
// UI_SyntheticSheet_reviewed.png beside this file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/ui/UI_DialogRegistry.h"
#include "driver/ui/UI_Session.h"
#include "driver/ui/UI_SheetExports.h"
#include "driver/ui/UI_StateAccess.h"
#include "driver/ui/controls/UI_ChoiceControls.h"
#include "driver/ui/controls/UI_CommandButton.h"
#include "driver/ui/controls/UI_ControlKinds.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "driver/ui/controls/tests/ct_fixture.h"
#include "platform/commctrl.h"
#include "platform/prsht.h"
#include "platform/tavo_sim_info.h"
#include "platform/tavo_sim_picture.h"
#include "platform/tavo_sim_window.h"

namespace {

// The sheet painted as the screen would (its picture made and dropped).
bool PaintOnce(HWND sheet) {
  // Making the picture is what forces the paint, so the bitmap itself is of no use here. It
  // belongs to the caller and is deleted at once, or repeated paints would pile up GDI objects. No
  // picture counts as a failed paint and gives false.
  HBITMAP picture = tavo_sim_PictureOfWindow(sheet);
  if (picture == nullptr) return false;
  DeleteObject(picture);
  return true;
}

// A dialog procedure has no parameter to say which dialog it serves, so the index is compiled in
// and every tab gets a procedure of its own. Tab<1> reports index 1 to UI_DispatchMessage, which
// has to agree with the 1 in kRefs. A message that maps to no slot returns FALSE, which leaves it
// to the dialog manager's default handling.
template <INT kIndex>
INT_PTR CALLBACK Tab(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  UI_SlotHandler handler = nullptr;
  INT slot = 0;
  if (!UI_MapMessageToSlot(message, wParam, lParam, UI_DLGKIND_TAB, &handler, &slot)) return FALSE;
  return UI_DispatchMessage(dialog, message, wParam, lParam, kIndex, UI_DLGKIND_TAB, handler);
}

// Tab 1: paper (combo box), orientation (radio group), copies (edit field and up-down).
const UI_OptionBinding kPaper[] = {{8, 3}};
// The first number is the option id that the tests later read with Value(), here 7. Both radio
// buttons point at this one binding, so clicking 9813 changes the same option that 9812 shows.
const UI_OptionBinding kOrientation[] = {{7, 3}};
// Shared by the edit field 9815 and its up-down 9816, so typing and spinning work on one option.
const UI_OptionBinding kCopies[] = {{12, 3}};
const UI_ListInfo kComboInfo{1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
const INT kOrientationIds[] = {9812, 9813};
const UI_RadioInfo kOrientationGroup{2, kOrientationIds};
UI_EditInfo kCopiesEdit{UI_EDIT_NUMERIC, 5, nullptr, nullptr, 0xFFFF};
// The edit entries in the tables take the address of this pointer, not of the structure: one more
// level of indirection than the list, radio and static entries have. Handing over &kCopiesEdit
// directly would make the handler read structure fields as a pointer.
UI_EditInfo* const kCopiesEditSlot = &kCopiesEdit;
const UI_UpDownInfo kCopiesSpin{0};
// Option 460 is bound three times: to the edit field and up-down of tab 1 and to the edit field of
// the margins dialog. That is why a margin set in the dialog can be checked with the same
// Value(460).
const UI_OptionBinding kMarginBinding[] = {{460, 3}};
UI_NumberFormat kMarginFormat{1, 0};
UI_EditInfo kMarginEdit{UI_EDIT_NUMERIC | UI_EDIT_FIXED | UI_EDIT_MEASURE, 8, nullptr, &kMarginFormat, 0xFFFF};
UI_EditInfo* const kMarginEditSlot = &kMarginEdit;
const BYTE kStaysEnabled = UI_CTLF_READONLY_ENABLED;
const UI_ControlEntry kTab1[] = {
    {9811, 1, kPaper, UI_KIND_COMBO, nullptr, &kComboInfo, 9810, UI_NONE, nullptr},
    {9812, 1, kOrientation, UI_KIND_RADIO, nullptr, &kOrientationGroup, UI_NONE, UI_NONE, nullptr},
    {9813, 1, kOrientation, UI_KIND_RADIO, nullptr, &kOrientationGroup, UI_NONE, UI_NONE, nullptr},
    {9815, 1, kCopies, UI_KIND_EDIT, nullptr, &kCopiesEditSlot, 9814, UI_NONE, nullptr},
    {9816, 1, kCopies, UI_KIND_UPDOWN, nullptr, &kCopiesSpin, UI_NONE, UI_NONE, nullptr},
    {9818, 1, kMarginBinding, UI_KIND_EDIT, nullptr, &kMarginEditSlot, 9817, UI_NONE, nullptr},
    {9819, 1, kMarginBinding, UI_KIND_UPDOWN, nullptr, &kCopiesSpin, UI_NONE, UI_NONE, nullptr},
};
// Tab 2: duplex (list box), the colour mode's entry text (static).
const UI_OptionBinding kDuplex[] = {{16, 3}};
const UI_OptionBinding kColour[] = {{270, 3}};
const UI_ListInfo kListInfo{1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
const UI_StaticInfo kEntryText{UI_STATIC_ENTRY_TEXT, UI_NONE};
const UI_ControlEntry kTab2[] = {
    {9821, 1, kDuplex, UI_KIND_LIST, nullptr, &kListInfo, 9820, UI_NONE, nullptr},
    {9823, 1, kColour, UI_KIND_STATIC, nullptr, &kEntryText, 9822, UI_NONE, nullptr},
};
// Tab 3: halftone (combo box), toner save (radio group), restore defaults.
const UI_OptionBinding kHalftone[] = {{293, 3}};
const UI_OptionBinding kToner[] = {{1320, 3}};
const INT kTonerIds[] = {9833, 9834};
const UI_RadioInfo kTonerGroup{2, kTonerIds};
const UI_ButtonAction kDefaults{UI_ACTION_DEFAULTS, nullptr};
// The Margins button opens a modal dialog (index 17) on a copy of the settings.
template <INT kIndex>
INT_PTR CALLBACK Modal(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  UI_SlotHandler handler = nullptr;
  INT slot = 0;
  if (!UI_MapMessageToSlot(message, wParam, lParam, UI_DLGKIND_MODAL, &handler, &slot)) return FALSE;
  return UI_DispatchMessage(dialog, message, wParam, lParam, kIndex, UI_DLGKIND_MODAL, handler);
}
// The 17 appears as the template argument, as the page's index and again in kMarginsRef. All three
// have to agree, because the dispatcher is given the index from Modal<17> and the controls hang on
// the descriptor listed under 17.
const UI_SubDialogPage kMarginsPage[] = {{9806, Modal<17>, 17, UI_NONE, 0}};
const UI_SubDialogAction kMarginsAction{kMarginsPage, 0, 0};
const UI_ButtonAction kMargins{UI_ACTION_SUBDIALOG, &kMarginsAction};
const BYTE kLabelFollows = UI_CTLF_LABEL_FOLLOWS;
const UI_ControlEntry kTab3[] = {
    {9831, 1, kHalftone, UI_KIND_COMBO, nullptr, &kComboInfo, 9830, UI_NONE, &kLabelFollows},
    {9833, 1, kToner, UI_KIND_RADIO, nullptr, &kTonerGroup, 9832, UI_NONE, nullptr},
    {9834, 1, kToner, UI_KIND_RADIO, nullptr, &kTonerGroup, UI_NONE, UI_NONE, nullptr},
    {9835, 0, nullptr, UI_KIND_BUTTON, nullptr, &kDefaults, UI_NONE, UI_NONE, &kStaysEnabled},
    {9836, 0, nullptr, UI_KIND_BUTTON, nullptr, &kMargins, UI_NONE, UI_NONE, nullptr},
};
// OK is the dialog's IDOK (Enter presses it) with its action; Cancel is the
// common button 1091, whose id names its action.
const UI_ButtonAction kOk{UI_ACTION_OK, nullptr};
const UI_ControlEntry kMarginsControls[] = {
    {9861, 1, kMarginBinding, UI_KIND_EDIT, nullptr, &kMarginEditSlot, 9860, UI_NONE, nullptr},
    {IDOK, 0, nullptr, UI_KIND_BUTTON, nullptr, &kOk, UI_NONE, UI_NONE, nullptr},
};

// The second member is the number of rows in the control table, written by hand. A row added to
// kTab1 needs the 7 raised as well, or the last control is left out; a number too high would read
// past the array.
const UI_DialogDesc kDesc1{kTab1, 7, 1000, nullptr, nullptr};  // help topic 1000
const UI_DialogDesc kDesc2{kTab2, 2, 0, nullptr, nullptr};
const UI_DialogDesc kDesc3{kTab3, 5, 0, nullptr, nullptr};
const UI_DialogDesc kMarginsDesc{kMarginsControls, 2, 0, nullptr, nullptr};
const UI_PageEntry kPage1{9801, Tab<1>, UI_NONE, 0, nullptr, 0};
const UI_PageEntry kPage2{9802, Tab<2>, UI_NONE, 0, nullptr, 0};
const UI_PageEntry kPage3{9803, Tab<3>, UI_NONE, 0, nullptr, 0};
const UI_DialogRef kRefs[] = {{1, &kDesc1, &kPage1}, {2, &kDesc2, &kPage2}, {3, &kDesc3, &kPage3}};

// The modal dialog has no page entry, since it never becomes a tab of the sheet.
const UI_DialogRef kMarginsRef{17, &kMarginsDesc, nullptr};
// The order matters: the three tabs come first and the modal dialog last. Handler makes page
// templates from the first 3 entries but builds the dialog table from all 4, so the margins dialog
// can be looked up without showing up as a fourth tab.
const UI_DialogRef* const kRefPtrs[] = {&kRefs[0], &kRefs[1], &kRefs[2], &kMarginsRef};

// A sheet handler over the session's state and instance with these three
// tabs (the document sheet's own handler shows four and no Apply button):
// what is left in the current set when the sheet is gone is kept.
class SyntheticSheet : public ct_test::Printer {
 protected:
  // The base fixture goes first because Handler uses its printer_. Message boxes are cleared so
  // that the counts in the tests start from zero, whatever an earlier test displayed.
  void SetUp() override {
    ct_test::Printer::SetUp();
    sys_AttachModule(nullptr, nullptr);
    tavo_sim_ClearMessageBoxes();
  }
  // Undoes SetUp in reverse order. The modal driver holds a pointer to this fixture, so it is
  // taken away before the object goes.
  void TearDown() override {
    tavo_sim_SetModalDriver(nullptr, nullptr);
    sys_DetachModule();
    ct_test::Printer::TearDown();
  }
  // The common UI calls this once per reason. The fixture arrives through lParamInit, and the
  // session instance created at INIT is carried between calls in UserData. Success is 1, and a
  // failure or an unhandled reason gives -1.
  static LONG CALLBACK Handler(PROPSHEETUI_INFO* info, LPARAM lParam) {
    auto* t = reinterpret_cast<SyntheticSheet*>(info->lParamInit);
    auto* instance = reinterpret_cast<UI_SheetInstance*>(info->UserData);
    switch (info->Reason) {
      case PROPSHEETUI_REASON_INIT: {
        instance = UI_SheetStateCreate(t->printer_, nullptr, 0);
        if (!instance) return -1;
        UI_SheetState* st = instance->state;
        st->db = ddd_Open(t->printer_);
        // The callback and its handle are kept in the state because pages are added through them
        // further down.
        st->pfnComPropSheet = info->pfnComPropSheet;
        st->hComPropSheet = info->hComPropSheet;
        st->changesAllowed = t->changesAllowed_;
        UI_StateLoadCapabilities(st);
        st->localeUnit = t->localeUnit_;
        // The copy stops at the field's capacity and is terminated there, so an overlong path is
        // cut rather than written past the end.
        lstrcpynW(st->helpFile, t->helpFile_, UI_HELP_PATH_CHARS);
        UI_StateResetShownUnit(st);
        // The first text decides whether there is a queue at all: a test that set queued_[1] alone
        // would queue nothing. GPTR zeroes the structure, so with one text the second message
        // pointer stays null.
        if (t->queued_[0]) {
          st->queued = static_cast<UI_ValidationMsgs*>(GlobalAlloc(GPTR, sizeof(UI_ValidationMsgs)));
          for (INT i = 0; i < 2; ++i)
            if (t->queued_[i]) {
              st->queued->message[i] = static_cast<LPWSTR>(GlobalAlloc(GPTR, 128 * sizeof(WCHAR)));
              // The 128 includes the terminator, so at most 127 characters of a text survive.
              lstrcpynW(st->queued->message[i], t->queued_[i], 128);
            }
        }
        INT n = 0;
        PROPSHEETPAGEW* templates = UI_CreatePageTemplates(kRefPtrs, st, 3, &n);
        st->pages = static_cast<HANDLE*>(GlobalAlloc(GPTR, 3 * sizeof(HANDLE)));
        // With no templates the loop body never runs. Otherwise n pages are created and added in
        // kRefPtrs order, which makes tab 0 the paper tab, tab 1 duplex and tab 2 halftone, the
        // numbers the tests pass to tavo_sim_SwitchTab.
        for (INT i = 0; templates && i < n; ++i) {
          templates[i].hInstance = res_GetModule();
          // All three pages carry the same instance, so a change made on one tab is seen by the
          // others and by the copy taken at DESTROY.
          templates[i].lParam = reinterpret_cast<LPARAM>(instance);
          HPROPSHEETPAGE page = CreatePropertySheetPageW(&templates[i]);
          st->pages[i] = reinterpret_cast<HANDLE>(
              st->pfnComPropSheet(st->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE, reinterpret_cast<LPARAM>(page), 0));
        }
        // CreatePropertySheetPageW has taken what it needs from each template by now, so the array
        // can go before the sheet is shown.
        if (templates) GlobalFree(templates);
        st->dialogTable = UI_DialogTableCreate(kRefPtrs, 4);
        // Stored before the success test below, so that the instance can still be found through
        // UserData when this call reports failure.
        info->UserData = reinterpret_cast<ULONG_PTR>(instance);
        return n == 3 && st->db && st->dialogTable ? 1 : -1;
      }
      case PROPSHEETUI_REASON_GET_INFO_HEADER: {
        auto* h = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
        h->hInst = res_GetModule();
        h->pTitle = const_cast<LPWSTR>(u"Controls");
        return 1;
      }
      case PROPSHEETUI_REASON_SET_RESULT:
        // Passes the pages' result up, which is how Run comes to return CPSUI_OK or CPSUI_CANCEL.
        info->Result = reinterpret_cast<SETRESULT_INFO*>(lParam)->Result;
        return 1;
      case PROPSHEETUI_REASON_DESTROY:
        if (instance) {
          // The settings live in the instance, which is freed a few lines down. Both blocks are
          // therefore copied byte for byte into the fixture first, and Value() reads these copies
          // once the sheet is gone.
          t->dm_.assign(reinterpret_cast<BYTE*>(instance->current.dm),
                        reinterpret_cast<BYTE*>(instance->current.dm) + DRV_DEVMODE_FULL_SIZE);
          t->pd_.assign(reinterpret_cast<BYTE*>(instance->current.pd),
                        reinterpret_cast<BYTE*>(instance->current.pd) + DRV_PRINTERDATA_SIZE);
          UI_DialogTableFree(instance->state->dialogTable);
          // Cleared after the free so that UI_SessionFree, which is handed the same state, does
          // not meet a pointer to released memory.
          instance->state->dialogTable = nullptr;
          UI_SessionFree(instance);
        }
        return 1;
      default:
        return -1;
    }
  }
  // Shows the sheet with the given gestures, one per idle turn of its loop.
  DWORD Run(std::vector<std::function<void(HWND)>> steps) {
    steps_ = std::move(steps);
    tavo_sim_SetModalDriver(Drive, this);
    // 99 is neither CPSUI_OK nor CPSUI_CANCEL, so a result that was never written fails the
    // comparison instead of passing by chance.
    DWORD result = 99;
    EXPECT_GE(UI_CallCommonPropertySheet(nullptr, Handler, reinterpret_cast<LPARAM>(this), &result), 0);
    return result;
  }
  // The driver calls this with a rising step number, and FALSE means there is nothing to do for
  // that step. For a sheet with two gestures, steps 0 and 1 run them and step 2 gives FALSE.
  static BOOL Drive(void* self, HWND sheet, DWORD step) {
    auto* t = static_cast<SyntheticSheet*>(self);
    // A modal dialog of a page runs its own steps, once each.
    if (t->modal_ && GetWindowLongW(sheet, GWL_STYLE) & DS_MODALFRAME) {
      if (step > 0) return FALSE;
      t->modal_(sheet);
      return TRUE;
    }
    if (step >= t->steps_.size()) return FALSE;
    t->steps_[step](sheet);
    return TRUE;
  }
  // Asked afresh on every call, because the current page changes with each tab switch. Item()
  // therefore finds controls of the visible tab alone: looking up 9821 before switching to tab 1
  // gives a null window.
  static HWND Page(HWND sheet) { return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }
  static HWND Item(HWND sheet, INT id) { return GetDlgItem(Page(sheet), id); }
  // A setting of the current set as the sheet left it.
  DWORD Value(DDMID id) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot v = 0;
    EXPECT_EQ(0, dm_GetValue(id, reinterpret_cast<DrvDevmode*>(dm_.data()), reinterpret_cast<DrvPrinterData*>(pd_.data()),
                             &type, &size, &v))
        << id;
    // For a two-byte setting just the low 16 bits of the slot count, so the rest is masked off
    // before comparing.
    return static_cast<DWORD>(v & (size == 2 ? 0xFFFFu : 0xFFFFFFFFu));
  }

  std::vector<std::function<void(HWND)>> steps_;
  // While this is empty, modal dialogs get no gestures of their own and Drive treats every window
  // as the sheet.
  std::function<void(HWND)> modal_;
  std::vector<BYTE> dm_, pd_;
  // This and the members below are read by Handler at INIT. A test has to set them before Run;
  // later changes have no effect on a sheet already shown.
  DWORD changesAllowed_ = 1;
  WORD localeUnit_ = 0;
  const char16_t* helpFile_ = u"";
  const char16_t* queued_[2] = {nullptr, nullptr};
};

// Gestures are split over several idle turns so that Apply is handled completely before the later
// changes are made. Those later changes are what Cancel has to undo, while the applied ones must
// survive it.
TEST_F(SyntheticSheet, ApplyThenCancelKeepsTheAppliedSettings) {
  const char* tmp = std::getenv("TAVO_TEST_TMP");
  // The process id keeps test programs running side by side from overwriting each other's picture.
  const std::string picture = std::string(tmp ? tmp : "/tmp") + "/ct_synthetic_sheet_" + std::to_string(getpid()) + ".png";
  INT tabs = 0;
  std::u16string colour;
  const DWORD r = Run(
      {
          [&](HWND s) {
            auto tc = reinterpret_cast<HWND>(SendMessageW(s, PSM_GETTABCONTROL, 0, 0));
            tabs = static_cast<INT>(SendMessageW(tc, TCM_GETITEMCOUNT, 0, 0));
            // Letter, landscape, the margin two steps wider.
            EXPECT_TRUE(tavo_sim_PickItem(Item(s, 9811), 1));
            EXPECT_TRUE(tavo_sim_Click(Item(s, 9813)));
            EXPECT_TRUE(tavo_sim_Spin(Item(s, 9819), 2));
          },
          [&](HWND s) { tavo_sim_PressSheetButton(s, PSBTN_APPLYNOW); },
          [&](HWND s) {
            // After Apply: long-edge duplex, then the last tab's toner saving.
            EXPECT_TRUE(tavo_sim_SwitchTab(s, 1));
            EXPECT_TRUE(tavo_sim_PickItem(Item(s, 9821), 1));
            WCHAR text[64] = {0};
            GetWindowTextW(Item(s, 9823), text, 64);
            colour = text;
            EXPECT_TRUE(tavo_sim_SwitchTab(s, 2));
            EXPECT_TRUE(tavo_sim_Click(Item(s, 9834)));
          },
          [&](HWND s) {
            // Back on the first tab, because the items read below belong to it and the picture
            // should show it.
            EXPECT_TRUE(tavo_sim_SwitchTab(s, 0));
            EXPECT_TRUE(tavo_sim_SaveWindowPng(s, picture.c_str()));
            // What the paper tab shows after its round trip.
            WCHAR margin[8] = {0};
            GetWindowTextW(Item(s, 9818), margin, 8);
            // Opened at 25.4, two spin steps of 0.1 give 25.6, stored as 256 tenths of a
            // millimetre.
            EXPECT_EQ(std::u16string(u"25.6"), std::u16string(margin));
            EXPECT_EQ(BST_CHECKED, SendMessageW(Item(s, 9813), BM_GETCHECK, 0, 0));
            EXPECT_EQ(BST_UNCHECKED, SendMessageW(Item(s, 9812), BM_GETCHECK, 0, 0));
            EXPECT_EQ(1, SendMessageW(Item(s, 9811), CB_GETCURSEL, 0, 0));
          },
          [&](HWND s) { tavo_sim_PressSheetButton(s, PSBTN_CANCEL); },
      });
  EXPECT_EQ(DWORD(CPSUI_OK), r) << "Cancel after Apply still reports OK";
  EXPECT_EQ(3, tabs);
  EXPECT_EQ(std::u16string(u"Color"), colour);
  // What was applied stays; what came after is undone.
  EXPECT_EQ(1u, Value(8));   // Letter
  EXPECT_EQ(2u, Value(7));   // landscape
  EXPECT_EQ(256u, Value(460));
  EXPECT_EQ(1u, Value(16));  // duplex off, as opened
  // Clicking 9834 had switched this on after Apply, so 0 shows that Cancel went back to the
  // applied set and not to the last one.
  EXPECT_EQ(0u, Value(1320));
  EXPECT_EQ(0u, tavo_sim_GetMessageBoxCount());
  // Pictures stay for a look with TAVO_KEEP_PICTURES set.
  if (!std::getenv("TAVO_KEEP_PICTURES")) std::remove(picture.c_str());
}

// The counterpart of the test above: with nothing applied, Cancel is reported as such, and paper 9
// is still there although another item was picked.
TEST_F(SyntheticSheet, CancelWithoutApplyChangesNothing) {
  const DWORD r = Run({
      [&](HWND s) { EXPECT_TRUE(tavo_sim_PickItem(Item(s, 9811), 2)); },
      [&](HWND s) { tavo_sim_PressSheetButton(s, PSBTN_CANCEL); },
  });
  EXPECT_EQ(DWORD(CPSUI_CANCEL), r);
  EXPECT_EQ(9u, Value(8)) << "the set as opened";
}

// List positions are not option values: position 2 of the paper list stands for value 5, and
// position 2 of the duplex list for value 3. The margin typed as 30 is stored as 300.
TEST_F(SyntheticSheet, OkHandsOverWhatTheControlsChanged) {
  const DWORD r = Run(
      {
          [&](HWND s) {
            EXPECT_TRUE(tavo_sim_PickItem(Item(s, 9811), 2));  // Legal
            EXPECT_TRUE(tavo_sim_Type(Item(s, 9818), u"30", FALSE));
            EXPECT_TRUE(tavo_sim_SwitchTab(s, 1));
            EXPECT_TRUE(tavo_sim_PickItem(Item(s, 9821), 2));  // short edge
          },
          [&](HWND s) { tavo_sim_PressSheetButton(s, PSBTN_OK); },
      });
  EXPECT_EQ(DWORD(CPSUI_OK), r);
  EXPECT_EQ(5u, Value(8));
  EXPECT_EQ(300u, Value(460));
  EXPECT_EQ(3u, Value(16));
}

// The stored unit stays the same whatever is shown: 254 tenths of a millimetre are 25.4 mm, that
// is 1.00 inch. The unit has to be chosen before Run, as the state takes it over at INIT.
TEST_F(SyntheticSheet, MarginsShowInInchesAndStoreTenthsOfAMillimetre) {
  localeUnit_ = 1;
  std::u16string shown, typed, stepped;
  const DWORD r = Run(
      {
          [&](HWND s) {
            WCHAR t[16] = {0};
            GetWindowTextW(Item(s, 9818), t, 16);
            shown = t;  // 254 (0.1 mm)
            EXPECT_TRUE(tavo_sim_Type(Item(s, 9818), u"1.5", FALSE));
            EXPECT_TRUE(tavo_sim_SwitchTab(s, 1));  // leaving the tab commits
            EXPECT_TRUE(tavo_sim_SwitchTab(s, 0));
            GetWindowTextW(Item(s, 9818), t, 16);
            typed = t;
            // In inches one spin step is 0.01, where the millimetre display of the first test
            // moves by 0.1.
            EXPECT_TRUE(tavo_sim_Spin(Item(s, 9819), 1));
            GetWindowTextW(Item(s, 9818), t, 16);
            stepped = t;
          },
          [&](HWND s) { tavo_sim_PressSheetButton(s, PSBTN_OK); },
      });
  EXPECT_EQ(DWORD(CPSUI_OK), r);
  EXPECT_EQ(std::u16string(u"1.00"), shown);
  EXPECT_EQ(std::u16string(u"1.50"), typed);
  EXPECT_EQ(std::u16string(u"1.51"), stepped);
  // 1.51 x 25.4 = 38.354 mm, or 383.54 tenths, which is rounded to 384.
  EXPECT_EQ(384u, Value(460));  // 1.51 inch
}

TEST_F(SyntheticSheet, AMarginOutOfRangeKeepsThePageAndTheStoredValue) {
  std::u16string after;
  HWND page = nullptr;
  const DWORD r = Run(
      {
          [&](HWND s) {
            page = Page(s);
            EXPECT_TRUE(tavo_sim_Type(Item(s, 9818), u"75.0", FALSE));  // 750 (0.1 mm) is past 500
            // The result of the switch is not checked, since it is meant to be refused. The page
            // handle taken beforehand tells whether the sheet really stayed.
            tavo_sim_SwitchTab(s, 1);
            EXPECT_EQ(page, Page(s)) << "the page with invalid input stays";
            WCHAR t[16] = {0};
            GetWindowTextW(Item(s, 9818), t, 16);
            after = t;
          },
          [&](HWND s) { tavo_sim_PressSheetButton(s, PSBTN_CANCEL); },
      });
  EXPECT_EQ(DWORD(CPSUI_CANCEL), r);
  EXPECT_EQ(std::u16string(u"25.4"), after);
  EXPECT_EQ(254u, Value(460));
  EXPECT_GE(tavo_sim_GetMessageBoxCount(), 1u) << "the range is shown";
}

// The first tab is looked at before the switch, because Item() sees the current page alone. The
// order of seen then has to match the order of expected.
TEST_F(SyntheticSheet, ReadOnlySheetsKeepOnlyTheFlaggedControlsEnabled) {
  changesAllowed_ = 0;
  struct Seen {
    INT id;
    BOOL enabled;
  };
  std::vector<Seen> seen;
  const DWORD r = Run(
      {
          [&](HWND s) {
            for (INT id : {9811, 9813, 9818, 9819}) seen.push_back({id, IsWindowEnabled(Item(s, id))});
            EXPECT_TRUE(tavo_sim_SwitchTab(s, 2));
            for (INT id : {9831, 9833, 9835}) seen.push_back({id, IsWindowEnabled(Item(s, id))});
          },
          [&](HWND s) { tavo_sim_PressSheetButton(s, PSBTN_CANCEL); },
      });
  EXPECT_EQ(DWORD(CPSUI_CANCEL), r);
  // Flag 0x01 (the restore button) enables; flag 0x04 (halftone) leaves the
  // control as it was; everything else is disabled.
  const Seen expected[] = {{9811, 0}, {9813, 0}, {9818, 0}, {9819, 0}, {9831, 1}, {9833, 0}, {9835, 1}};
  // A fatal check, because the loop below indexes both lists with one counter.
  ASSERT_EQ(std::size(expected), seen.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(expected[i].id, seen[i].id);
    // A BOOL may be any nonzero number, so it is brought down to 1 or 0 before the comparison.
    EXPECT_EQ(expected[i].enabled, seen[i].enabled ? 1 : 0) << seen[i].id;
  }
}

// The texts are put in the queue at INIT, before any window exists, and are to appear when the
// sheet has been painted. The counts are taken in separate turns to tell the first paint from
// later ones.
TEST_F(SyntheticSheet, QueuedWarningsFollowTheFirstPaintOnce) {
  queued_[0] = u"The paper was changed to A4.";
  queued_[1] = u"The poster size was changed.";
  DWORD before = 99, after = 99, again = 99;
  const DWORD r = Run(
      {
          [&](HWND s) {
            before = tavo_sim_GetMessageBoxCount();
            EXPECT_TRUE(PaintOnce(s));
          },
          [&](HWND s) {
            after = tavo_sim_GetMessageBoxCount();
            EXPECT_TRUE(PaintOnce(s));
            EXPECT_TRUE(tavo_sim_SwitchTab(s, 1));
          },
          [&](HWND s) {
            again = tavo_sim_GetMessageBoxCount();
            tavo_sim_PressSheetButton(s, PSBTN_CANCEL);
          },
      });
  EXPECT_EQ(DWORD(CPSUI_CANCEL), r);
  // The sheet may already have painted itself before the first gesture, so anything from none to
  // both is accepted here. The firm count is the one after PaintOnce.
  EXPECT_LE(before, 2u);
  EXPECT_EQ(2u, after);
  // A second paint and a newly shown tab must not bring the warnings back.
  EXPECT_EQ(2u, again) << "shown once";
  TAVO_SIM_MESSAGEBOX box{};
  // Boxes are numbered in the order shown, so these checks also prove that queued_[0] comes before
  // queued_[1].
  ASSERT_TRUE(tavo_sim_GetMessageBox(0, &box));
  EXPECT_EQ(std::u16string(u"The paper was changed to A4."), std::u16string(box.text));
  EXPECT_EQ(std::u16string(u"Tavo Printer Driver"), std::u16string(box.caption));
  EXPECT_TRUE(box.type & MB_ICONWARNING);
  ASSERT_TRUE(tavo_sim_GetMessageBox(1, &box));
  EXPECT_EQ(std::u16string(u"The poster size was changed."), std::u16string(box.text));
}

TEST_F(SyntheticSheet, ASubDialogWorksOnACopyAndGivesItBack) {
  // The modal dialog's own steps run inside the Margins click.
  std::vector<std::function<void(HWND)>> inDialog = {
      [&](HWND d) {
        // Enter (OK without leaving the field) with a number past the 50 mm limit.
        EXPECT_TRUE(tavo_sim_Type(GetDlgItem(d, 9861), u"75", FALSE));
        EXPECT_TRUE(tavo_sim_Key(GetDlgItem(d, 9861), VK_RETURN));
        EXPECT_TRUE(IsWindow(d)) << "OK with an out-of-range number keeps the dialog open";
        WCHAR t[16] = {0};
        GetWindowTextW(GetDlgItem(d, 9861), t, 16);
        EXPECT_EQ(std::u16string(u"25.4"), std::u16string(t)) << "and shows the stored value again";
        EXPECT_TRUE(tavo_sim_Type(GetDlgItem(d, 9861), u"30", FALSE));
        EXPECT_TRUE(tavo_sim_ClickId(d, IDOK));
      },
      [&](HWND d) {
        // Opened again: typing then Cancel leaves the option alone.
        EXPECT_TRUE(tavo_sim_Type(GetDlgItem(d, 9861), u"40", FALSE));
        EXPECT_TRUE(tavo_sim_ClickId(d, 1091));
      },
  };
  size_t opened = 0;
  DWORD afterOk = 0, afterCancel = 0;
  // Reads the live set while the sheet is still open, where Value() would find no copy yet. The
  // page leads to the instance that all tabs share.
  auto current = [](HWND page, DDMID id) {
    UI_SheetInstance* instance = UI_GetInstance(page);
    WORD type = 0;
    INT size = 0;
    DmValueSlot v = 0;
    dm_GetValue(id, instance->current.dm, instance->current.pd, &type, &size, &v);
    return static_cast<DWORD>(v & 0xFFFF);
  };
  const DWORD r = Run({
      [&](HWND s) {
        EXPECT_TRUE(tavo_sim_SwitchTab(s, 2));
        // Called once per opening, and opened selects the steps: the first click runs inDialog[0],
        // the second inDialog[1]. A third opening would do nothing instead of reading past the
        // vector.
        modal_ = [&](HWND d) {
          if (opened < inDialog.size()) inDialog[opened++](d);
        };
        // The click returns once the dialog has closed, so the next line already sees what OK
        // handed back.
        EXPECT_TRUE(tavo_sim_ClickId(Page(s), 9836));
        afterOk = current(Page(s), 460);
        EXPECT_TRUE(tavo_sim_ClickId(Page(s), 9836));
        afterCancel = current(Page(s), 460);
        // The function refers to local variables of this test, so it is dropped before they go out
        // of scope.
        modal_ = nullptr;
      },
      [&](HWND s) { tavo_sim_PressSheetButton(s, PSBTN_OK); },
  });
  EXPECT_EQ(2u, opened);
  EXPECT_EQ(300u, afterOk);
  // Still 300: the 40 typed before Cancel would have shown up as 400.
  EXPECT_EQ(300u, afterCancel);
  EXPECT_EQ(DWORD(CPSUI_OK), r);
  EXPECT_EQ(300u, Value(460)) << "OK's value came back, Cancel's did not";
}

// Shows a fresh sheet for each file name within one test. The recorded calls are cleared every
// time, so found counts the help calls of that file alone.
TEST_F(SyntheticSheet, HelpOpensTheTabsTopicOfAKnownKindOfFile) {
  struct Case {
    const char16_t* file;
    const char* function;  // null: no help
  } cases[] = {{u"C:\\help\\tavo.hlp", "WinHelpW"}, {u"C:\\help\\tavo.CHM", nullptr}, {u"C:\\help\\tavo", nullptr}};
  for (const Case& c : cases) {
    helpFile_ = c.file;
    tavo_sim_ClearCalls();
    Run({
        [&](HWND s) { tavo_sim_PressSheetButton(s, PSBTN_HELP); },
        [&](HWND s) { tavo_sim_PressSheetButton(s, PSBTN_CANCEL); },
    });
    DWORD found = 0;
    for (DWORD i = 0; i < tavo_sim_GetCallCount(); ++i) {
      TAVO_SIM_CALL call{};
      ASSERT_TRUE(tavo_sim_GetCall(i, &call));
      // The log holds other platform calls too; just the two help functions matter here.
      if (std::string(call.function) != "WinHelpW" && std::string(call.function) != "HtmlHelpW") continue;
      ++found;
      // With a null expected name this fails for any help call found, so an unwanted call is
      // reported twice: here and by the count.
      EXPECT_STREQ(c.function, call.function);
      EXPECT_EQ(std::u16string(c.file), std::u16string(call.text1));
      // 1000 is the topic in kDesc1, the descriptor of the tab in front when Help is pressed.
      EXPECT_EQ(1000u, call.number2) << "the tab's topic";
    }
    EXPECT_EQ(c.function ? 1u : 0u, found) << std::string(c.function ? c.function : "none");
  }
}

// Both options are first moved away from their defaults, and the combo box is checked to have
// moved. Otherwise a button that does nothing would pass.
TEST_F(SyntheticSheet, RestoreDefaultsPutsTheTabBack) {
  const DWORD r = Run(
      {
          [&](HWND s) {
            EXPECT_TRUE(tavo_sim_SwitchTab(s, 2));
            EXPECT_TRUE(tavo_sim_PickItem(Item(s, 9831), 2));  // Gradation
            EXPECT_TRUE(tavo_sim_Click(Item(s, 9834)));        // toner save on
            EXPECT_EQ(2, SendMessageW(Item(s, 9831), CB_GETCURSEL, 0, 0));
            EXPECT_TRUE(tavo_sim_ClickId(Page(s), 9835));
            // Checked while the sheet is open: the controls themselves have to show the defaults
            // again, besides the values stored at the end.
            EXPECT_EQ(0, SendMessageW(Item(s, 9831), CB_GETCURSEL, 0, 0));
            EXPECT_EQ(BST_CHECKED, SendMessageW(Item(s, 9833), BM_GETCHECK, 0, 0));
          },
          [&](HWND s) { tavo_sim_PressSheetButton(s, PSBTN_OK); },
      });
  EXPECT_EQ(DWORD(CPSUI_OK), r);
  // Position 0 of the halftone list stands for value 1.
  EXPECT_EQ(1u, Value(293));
  EXPECT_EQ(0u, Value(1320));
}

}  // namespace
