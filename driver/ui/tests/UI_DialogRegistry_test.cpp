// The dialog registry, the session's dialog table, control-entry lookups,
// page templates and the per-control data lists, over a session of a
// dialog window made here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/common/ddd_Access.h"
#include "driver/ui/UI_DialogRegistry.h"
#include "driver/ui/UI_Session.h"
#include "driver/ui/UI_StateAccess.h"
#include "driver/ui/tests/ui_fixture.h"
#include "platform/winmem.h"
#include "platform/winuser.h"

namespace {

// FALSE for every message leaves the work to the dialog manager's default handling.
INT_PTR CALLBACK Plain(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

HWND MakeDialog() {
  // A DLGTEMPLATE spelled out in words, aligned to 4 bytes as Windows requires: the style (low
  // word, then high), two words of extended style, no controls, position 0,0 and size 100 by 50
  // dialog units, then three zero words for no menu, the standard dialog class and an empty title.
  alignas(4) static const WORD kTemplate[] = {0, WORD(WS_POPUP >> 16), 0, 0, 0, 0, 0, 100, 50, 0, 0, 0};
  return CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(kTemplate), nullptr, Plain, 0);
}

// Rows checked against the registry as the dialogs are listed: index,
// kind, template, help, controls.
TEST(UiDialogRegistry, RowsOfTheRegistry) {
  // A templateId of 0 asks for the first row of the index, any other for the row with that
  // template. The -1 of 17 and 19 is compared like the other counts; it does not mean "skip".
  struct Row { INT index; WORD templateId; INT kind; DWORD help; INT controls; } rows[] = {
      {1, 0, 1, 1000, 32},   {3, 0, 1, 1100, 14},   {3, 537, 1, 0, 16},    {5, 0, 1, 1900, 6},
      {13, 0, 1, 1300, 12},  {14, 0, 3, 1730, 16},  {15, 0, 0, 0, 7},      {17, 0, 1, 0, -1},
      {19, 525, 4, 0, -1},   {28, 0, 3, 9060, 22},  {35, 0, 4, 92030, 3},  {46, 0, 1, 0, 5},
      {47, 3520, 4, 1925, 14}, {48, 0, 4, 1500, 11},
  };
  for (const Row& r : rows) {
    const UI_DialogInfo* info = UI_DialogInfoFind(r.index, r.templateId);
    ASSERT_NE(nullptr, info) << r.index;
    EXPECT_EQ(r.kind, info->kind) << r.index;
    EXPECT_EQ(r.help, info->helpContext) << r.index;
    EXPECT_EQ(r.controls, info->controlCount) << r.index;
  }
  EXPECT_EQ(505, UI_DialogInfoFind(3, 0)->templateId) << "the tab's own row comes first";
  for (INT none : {0, 7, 9, 12, 30, 34, 45, 49, -1}) EXPECT_EQ(nullptr, UI_DialogInfoFind(none, 0)) << none;
  EXPECT_EQ(nullptr, UI_DialogInfoFind(5, 537)) << "537 is a template of index 3 only";
  INT count = 0;
  const UI_DialogInfo* all = UI_DialogInfoTable(&count);
  // The exact row count: a dialog added to or taken from the registry has to change this number
  // too.
  EXPECT_EQ(40, count);
  // Equal neighbours are allowed because one index can have several rows, as index 3 has with
  // templates 505 and 537.
  for (INT i = 1; i < count; ++i) EXPECT_LE(all[i - 1].index, all[i].index) << "in index order";
}

// The first number is the one UI_CtlFindOption searches for: 0x1234 is found at position 1.
const UI_OptionBinding kPair[] = {{268, 3}, {0x1234, 0}};
const BYTE kFlags = UI_CTLF_KEEP_ON_RESET;
const int kData = 5;
// The table is built for the edge cases. Entry 0 has no bindings, and entries 1 and 3 share the id
// 1001, so a search by id must show which one it prefers.
const UI_ControlEntry kControls[] = {
    {UI_NONE, 0, nullptr, 0, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1001, 2, kPair, 4, nullptr, &kData, 1002, 733, &kFlags},
    {1003, 2, kPair, 9, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},  // coupled with 1001
    {1001, 0, nullptr, 6, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
};
const UI_DialogDesc kDesc{kControls, 4, 1600, nullptr, nullptr};
// A dialog that exists but has no controls. It lets the tests tell a count of 0 from the -1 given
// for a dialog that is not there.
const UI_DialogDesc kOther{nullptr, 0, 0, nullptr, nullptr};

TEST(UiDialogRegistry, ControlEntryLookups) {
  // position starts at 9, a value no lookup here can give, so that the 0 written by a failed
  // search is seen.
  INT id = 0, position = 9;
  WORD kind = 0;
  EXPECT_TRUE(UI_CtlGetId(&kControls[1], &id));
  EXPECT_EQ(1001, id);
  EXPECT_FALSE(UI_CtlGetId(nullptr, &id));
  EXPECT_TRUE(UI_CtlGetKind(&kControls[2], &kind));
  EXPECT_EQ(9, kind);
  EXPECT_EQ(&kData, UI_CtlGetHandlerData(&kControls[1]));
  EXPECT_EQ(2, UI_CtlGetOptionCount(&kControls[1]));
  EXPECT_EQ(-1, UI_CtlGetOptionCount(nullptr));
  EXPECT_EQ(&kControls[3], UI_CtlTableAt(kControls, 3));
  EXPECT_EQ(nullptr, UI_CtlTableAt(nullptr, 0));
  EXPECT_EQ(&kPair[1], UI_CtlGetBinding(&kControls[1], 1));
  // Two bindings make 0 and 1 the valid positions, so -1 and 2 are the nearest ones outside.
  for (INT n : {-1, 2}) EXPECT_EQ(nullptr, UI_CtlGetBinding(&kControls[1], n)) << n;
  EXPECT_TRUE(UI_CtlFindOption(&kControls[1], 0x1234, &position));
  EXPECT_EQ(1, position);
  EXPECT_FALSE(UI_CtlFindOption(&kControls[1], 269, &position));
  EXPECT_EQ(0, position);
  // An entry without bindings has no position and no binding for any n.
  position = 9;
  EXPECT_FALSE(UI_CtlFindOption(&kControls[0], 0, &position));
  EXPECT_EQ(0, position);
  EXPECT_EQ(nullptr, UI_CtlGetBinding(&kControls[0], 0));
}

// Gives each test an empty sheet state, an instance over it and a window tied to that instance. No
// dialog table is made here, so a test that looks up dialogs creates its own.
class UiDialogTable : public ui_test::Printer {
 protected:
  void SetUp() override {
    ui_test::Printer::SetUp();
    // GPTR fills the state with zeros, so dialogTable, titleStrings and the capabilities start out
    // empty, which several tests count on.
    state_ = static_cast<UI_SheetState*>(GlobalAlloc(GPTR, sizeof(UI_SheetState)));
    UI_SettingsSet set{};
    ASSERT_TRUE(UI_SettingsSetInit(&set));
    instance_ = UI_InstanceCreate(nullptr, state_, &set, nullptr);
    // The fixture owns this set and frees it as soon as the instance has been made from it. That
    // happens before the check, so a failed creation frees it too.
    UI_SettingsSetFree(&set);
    ASSERT_NE(nullptr, instance_);
    window_ = MakeDialog();
    // The lookups get only a window handle. This slot is how they find the instance, and through
    // it state_ and its table.
    SetWindowLongPtrW(window_, DWLP_USER, reinterpret_cast<LONG_PTR>(instance_));
  }
  void TearDown() override {
    DestroyWindow(window_);
    // The dialog table and the title strings are reached through state_, so they must be freed
    // before the state's own block.
    UI_DialogTableFree(state_->dialogTable);
    UI_StateFreeTitleStrings(state_);
    GlobalFree(state_);
    UI_InstanceDestroy(&instance_);
    ui_test::Printer::TearDown();
  }
  UI_SheetState* state_ = nullptr;
  UI_SheetInstance* instance_ = nullptr;
  HWND window_ = nullptr;
};

TEST_F(UiDialogTable, SlotsByIndexFirstRefWins) {
  // a and b compete for slot 10, c takes 48, the highest index that has a slot, and far lies one
  // past it. The null in refs must be stepped over without ending the walk.
  const UI_DialogRef a{10, &kDesc, nullptr}, b{10, &kOther, nullptr}, c{48, &kOther, nullptr},
      far{49, &kDesc, nullptr};
  const UI_DialogRef* refs[] = {&a, nullptr, &b, &c, &far};
  EXPECT_EQ(nullptr, UI_GetDialogDesc(window_, 10)) << "no table yet";
  state_->dialogTable = UI_DialogTableCreate(refs, 5);
  ASSERT_NE(nullptr, state_->dialogTable);
  EXPECT_EQ(state_->dialogTable->slots, UI_GetDialogTable(window_));
  EXPECT_EQ(&kDesc, UI_GetDialogDesc(window_, 10));
  EXPECT_EQ(&kOther, UI_GetDialogDesc(window_, 48));
  // 11 is a slot left empty, while -1, 49 and 100 lie outside the table. Both cases must give the
  // same answer.
  for (INT i : {-1, 0, 11, 49, 100}) {
    EXPECT_EQ(nullptr, UI_GetDialogDesc(window_, i)) << i;
    EXPECT_EQ(-1, UI_GetDialogControlCount(window_, i)) << i;
  }
  EXPECT_EQ(4, UI_GetDialogControlCount(window_, 10));
  EXPECT_EQ(0, UI_GetDialogControlCount(window_, 48));
  const UI_ControlEntry* table = nullptr;
  INT count = 0;
  EXPECT_TRUE(UI_GetDialogControls(window_, 10, &table, &count));
  EXPECT_EQ(kControls, table);
  EXPECT_EQ(4, count);
  // A value that no table here has, so that a write on the failing path would be noticed.
  count = 7;
  EXPECT_FALSE(UI_GetDialogControls(window_, 11, &table, &count));
  EXPECT_EQ(7, count) << "outputs untouched";
  EXPECT_FALSE(UI_GetDialogControls(window_, 10, &table, nullptr));
  EXPECT_EQ(&kControls[1], UI_FindControl(window_, 10, 1001)) << "the first entry of the id";
  EXPECT_EQ(nullptr, UI_FindControl(window_, 10, 1004));
  EXPECT_EQ(nullptr, UI_FindControl(window_, 48, 1001));
  EXPECT_NE(nullptr, UI_GetOptionListCache(window_));
  EXPECT_EQ(nullptr, UI_GetDialogDesc(nullptr, 10));
  // The applied flag is the session's, per dialog.
  EXPECT_EQ(0u, UI_DialogGetApplied(window_, 10));
  EXPECT_TRUE(UI_DialogSetApplied(window_, 10, 1));
  EXPECT_EQ(1u, UI_DialogGetApplied(window_, 10));
  EXPECT_EQ(0u, UI_DialogGetApplied(window_, 48));
  EXPECT_FALSE(UI_DialogSetApplied(window_, 49, 1));
}

INT_PTR CALLBACK PageProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

TEST_F(UiDialogTable, PageTemplatesAndTheirTitles) {
  // The state only borrows the fixture's database. The pointer is cleared again once the pages
  // have been made.
  state_->db = db_;
  // A database item's name titles a page; find one that has a name.
  WORD item = 0;
  std::u16string name;
  for (WORD id : {WORD(16), WORD(12), WORD(13), WORD(30)}) {
    BYTE kind = 0;
    WORD options = 0;
    LPCWSTR text = nullptr;
    DddRecord* record = nullptr;
    INT error = 0;
    if (ddd_GetItemInfo(db_, id, &kind, &options, &text, &record, &error) && text && *text) {
      item = id;
      // The text is copied before the record is released below, since it may point into that
      // record. The release is done for items without a name as well.
      name = text;
    }
    if (record) ddd_ReleaseRecord(record);
    if (item) break;
  }
  ASSERT_NE(0, item);
  // The template id has a bit set above the low 16: 0x10000 + 9701 must come out as resource 9701.
  const UI_PageEntry plain{0x10000 + 9701, PageProc, UI_NONE, 0, nullptr, 0};
  const UI_PageEntry titled{9702, PageProc, 751, 0, nullptr, 0};
  // Bits above the low 16 of the title item must not disturb the lookup: item 16 is passed here as
  // 0x50010 and still has to give the name of item 16.
  const UI_PageEntry named{9703, PageProc, UI_NONE, ULONGLONG(item) | 0x50000, nullptr, 0};
  // r2 has no page entry, so four references give three pages. The pages keep the order of the
  // references, which leaves titled at position 1.
  const UI_DialogRef r1{1, &kOther, &plain}, r2{16, &kOther, nullptr}, r3{2, &kOther, &titled},
      r4{3, &kOther, &named};
  const UI_DialogRef* refs[] = {&r1, &r2, &r3, &r4};
  INT n = 0;
  const UI_PageEntry** entries = UI_CollectPageEntries(refs, 4, &n);
  ASSERT_EQ(3, n);
  EXPECT_EQ(&titled, entries[1]);
  GlobalFree(entries);

  PROPSHEETPAGEW* pages = UI_CreatePageTemplates(refs, state_, 4, &n);
  ASSERT_NE(nullptr, pages);
  ASSERT_EQ(3, n);
  for (INT i = 0; i < n; ++i) {
    EXPECT_EQ(UI_PAGE_RECORD_SIZE, pages[i].dwSize);
    EXPECT_TRUE(pages[i].dwFlags & PSP_HASHELP);
    EXPECT_EQ(PageProc, pages[i].pfnDlgProc);
  }
  EXPECT_EQ(MAKEINTRESOURCEW(9701), pages[0].pszTemplate) << "the low 16 bits of the template id";
  EXPECT_FALSE(pages[0].dwFlags & PSP_USETITLE) << "no title resource, no title item";
  EXPECT_TRUE(pages[1].dwFlags & PSP_USETITLE);
  EXPECT_EQ(MAKEINTRESOURCEW(751), pages[1].pszTitle);
  ASSERT_TRUE(pages[2].dwFlags & PSP_USETITLE);
  // This compares the text, while the check of titleStrings[0] below compares the pointers.
  EXPECT_EQ(name, pages[2].pszTitle);
  ASSERT_NE(nullptr, state_->titleStrings);
  EXPECT_EQ(pages[2].pszTitle, state_->titleStrings[0]) << "the copy is the state's";
  EXPECT_EQ(nullptr, state_->titleStrings[1]);
  // This frees the array of pages only. The title copy belongs to the state and goes in TearDown.
  GlobalFree(pages);
  state_->db = nullptr;

  const UI_DialogRef* none[] = {&r2};
  EXPECT_EQ(nullptr, UI_CreatePageTemplates(none, state_, 1, &n));
  EXPECT_EQ(0, n);
}

TEST_F(UiDialogTable, PerControlDataByControlAndWindow) {
  int a = 1, b = 2;
  HWND other = MakeDialog();
  // An instance has three lists, numbered 0 to 2, so -1 and 3 are the nearest bad numbers.
  EXPECT_EQ(&instance_->data[2], UI_GetControlDataList(2, window_));
  for (INT bad : {-1, 3}) EXPECT_EQ(nullptr, UI_GetControlDataList(bad, window_));
  // UI_ControlDataSet answers 0 for a stored pair, 2 for a pair already present, whose old data
  // stays, and -1 for null data or a list that does not exist. The key is control id and window
  // together, so 1001 can be stored again for another window.
  EXPECT_EQ(0, UI_ControlDataSet(0, window_, 1001, window_, &a));
  EXPECT_EQ(2, UI_ControlDataSet(0, window_, 1001, window_, &b)) << "the pair is there";
  EXPECT_EQ(0, UI_ControlDataSet(0, window_, 1001, other, &b));
  EXPECT_EQ(-1, UI_ControlDataSet(0, window_, 1002, window_, nullptr));
  EXPECT_EQ(-1, UI_ControlDataSet(5, window_, 1002, window_, &a));
  EXPECT_EQ(&a, UI_ControlDataGet(0, window_, 1001, window_));
  EXPECT_EQ(&b, UI_ControlDataGet(0, window_, 1001, other));
  EXPECT_EQ(nullptr, UI_ControlDataGet(1, window_, 1001, window_)) << "another list";
  EXPECT_TRUE(UI_ControlDataRemove(0, window_, 1001, window_));
  EXPECT_FALSE(UI_ControlDataRemove(0, window_, 1001, window_));
  EXPECT_EQ(nullptr, UI_ControlDataGet(0, window_, 1001, window_));
  EXPECT_EQ(&b, UI_ControlDataGet(0, window_, 1001, other));
  EXPECT_TRUE(UI_ControlDataRemove(0, window_, 1001, other));
  EXPECT_EQ(0, instance_->data[0]->count);
  DestroyWindow(other);
}

TEST_F(UiDialogTable, StateOperations) {
  EXPECT_TRUE(UI_StateSetTipText(state_, u"Tray 1: A4"));
  EXPECT_EQ(std::u16string(u"Tray 1: A4"), UI_StateGetTipText(state_));
  // 127 characters are accepted and 128 refused, and the refused text leaves the earlier one in
  // place.
  std::u16string longer(127, u'x');
  EXPECT_TRUE(UI_StateSetTipText(state_, longer.c_str()));
  longer += u'y';
  EXPECT_FALSE(UI_StateSetTipText(state_, longer.c_str())) << "128 bytes do not fit";
  EXPECT_EQ(std::u16string(127, u'x'), UI_StateGetTipText(state_));
  // Made-up handles are enough, as they are only stored and compared.
  HWND a = reinterpret_cast<HWND>(1), b = reinterpret_cast<HWND>(2);
  UI_StateSetTooltipWnd(state_, 1, a);
  // The two calls number the tooltips differently: the window stored under 4 is read back under 3,
  // while 1 means the same to both.
  UI_StateSetTooltipWnd(state_, 4, b);
  EXPECT_EQ(a, UI_StateGetTooltipWnd(state_, 1));
  EXPECT_EQ(b, UI_StateGetTooltipWnd(state_, 3));
  state_->localeUnit = 1;
  // The shown unit is moved away from the locale's first, so that the reset visibly brings it back
  // from 0 to 1.
  UI_StateSetShownUnit(state_, 0);
  EXPECT_EQ(0, state_->shownUnit);
  UI_StateResetShownUnit(state_);
  EXPECT_EQ(1, state_->shownUnit);
  // The locale decides the unit only with capability 0x800000.
  EXPECT_TRUE(UI_StateLoadMeasureUnit(state_));
  EXPECT_EQ(0, state_->localeUnit);
  EXPECT_EQ(-1, UI_StateGetCurrentDialog(nullptr));
  ASSERT_TRUE(UI_StateAllocTitleStrings(state_, 2));
  // The string comes from GlobalAlloc like the state's own title copies, because
  // UI_StateFreeTitleStrings releases the strings along with their array.
  state_->titleStrings[0] = static_cast<LPWSTR>(GlobalAlloc(GPTR, 4));
  EXPECT_TRUE(UI_StateFreeTitleStrings(state_));
  EXPECT_EQ(nullptr, state_->titleStrings);
  state_->printer = printer_;
  EXPECT_TRUE(UI_StateLoadPortName(state_));
  ASSERT_NE(nullptr, state_->portName);
  UI_StateFreePortName(state_);
  EXPECT_EQ(nullptr, state_->portName);
  EXPECT_FALSE(UI_StateLoadHelpFile(nullptr));
  EXPECT_EQ(std::u16string(), UI_GetHelpFilePath(state_));
}

}  // namespace
