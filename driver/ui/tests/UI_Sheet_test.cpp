// The property-sheet session over the installed sample printer: its creation
// from the printer's settings, the handler's reasons against a recording
// host, and both sheets shown headless through the common property-sheet UI
// and driven by a person's gestures. Tabs of the session's own test
// templates (resource ids 9701-9706) stand in for the pages' tabs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/UI_Framework.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/dset_DeviceSettings.h"
#include "driver/common/fav_Favorites.h"
#include "driver/common/ureg_UserStore.h"
#include "driver/ui/UI_DialogRegistry.h"
#include "driver/ui/UI_OutOfDevmode.h"
#include "driver/ui/UI_PageUnits.h"
#include "driver/ui/UI_Session.h"
#include "driver/ui/UI_SheetExports.h"
#include "driver/ui/UI_StateAccess.h"
#include "driver/ui/UI_Values.h"
#include "driver/ui/tests/ui_fixture.h"
#include "platform/commctrl.h"
#include "platform/tavo_sim_picture.h"
#include "platform/tavo_sim_window.h"
#include "platform/winfile.h"
#include "platform/winmem.h"
#include "platform/winuser.h"

namespace {

// A tab as the pages make one: the instance into DWLP_USER at
// WM_INITDIALOG (the first also names the sheet as the owner), and OK hands
// the result to the host with the first page's handle.
INT_PTR CALLBACK TestTab(HWND page, UINT message, WPARAM, LPARAM lParam) {
  // For a property-sheet page, lParam of WM_INITDIALOG points at the page's PROPSHEETPAGEW, and
  // that structure's own lParam carries the session instance.
  if (message == WM_INITDIALOG) {
    auto* instance = reinterpret_cast<UI_SheetInstance*>(reinterpret_cast<PROPSHEETPAGEW*>(lParam)->lParam);
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(instance));
    // Only the first page to initialise finds the owner empty; later pages must not replace it.
    if (!instance->owner) instance->owner = GetParent(page);
    return TRUE;
  }
  if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == UINT(PSN_APPLY)) {
    // The state is reached through the page window, so this depends on the instance having been
    // stored in DWLP_USER at WM_INITDIALOG.
    UI_SheetState* st = UI_GetState(page);
    st->applied = 1;
    st->pfnComPropSheet(st->hComPropSheet, CPSFUNC_SET_RESULT, reinterpret_cast<LPARAM>(st->pages[0]), CPSUI_OK);
    // A dialog procedure answers a notification through DWLP_MSGRESULT and returns TRUE so that
    // the value counts.
    SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
    return TRUE;
  }
  return FALSE;
}

const UI_OptionBinding kCopies[] = {{12, 3}, {13, 1}};
const BYTE kStays = UI_CTLF_READONLY_ENABLED;
const UI_ControlEntry kTab1Controls[] = {
    {UI_NONE, 0, nullptr, 0, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {9711, 2, kCopies, 4, nullptr, nullptr, UI_NONE, UI_NONE, nullptr},
    {1090, 0, nullptr, 6, nullptr, nullptr, UI_NONE, UI_NONE, &kStays},
};
const UI_DialogDesc kTab1Desc{kTab1Controls, 3, 1000, nullptr, nullptr};
const UI_DialogDesc kPlainDesc{nullptr, 0, 0, nullptr, nullptr};
// Starting at the second row with a count of 1, this descriptor shares just the 9711 control with
// tab 1.
const UI_DialogDesc kDialog16Desc{kTab1Controls + 1, 1, 1700, nullptr, nullptr};
const UI_DialogDesc kDialog22Desc{nullptr, 0, 1450, nullptr, nullptr};
// Tab 1 reaches two modal dialogs; dialog 16 a second time names another descriptor.
const UI_DialogRef kTab1Dialogs[] = {{16, &kDialog16Desc, nullptr}, {22, &kDialog22Desc, nullptr},
                                     {16, &kPlainDesc, nullptr}};

// A full set of tab registrations linked by address: each registration points at a ref in the same
// object, and each ref at a page. Lookups hand these addresses out, so the object must stay where
// it is, and be unregistered before it goes away.
struct TestTabs {
  UI_PageEntry pages[8];
  UI_DialogRef refs[8];
  UI_DialogRegistration registrations[8];
  // The session's test templates, or the tabs' own templates of the registry.
  explicit TestTabs(bool own = false) {
    // Index 3 appears twice: row 2 is the plain tab and row 7 its variant with template 537. The
    // tests address the refs by these row numbers.
    const struct { INT index; WORD templateId; } tabs[] = {{1, 9701}, {2, 9702}, {3, 9703}, {13, 9704},
                                                           {5, 9705}, {6, 9706}, {46, 9705}, {3, 537}};
    for (INT i = 0; i < 8; ++i) {
      // Only the last row asks for a variant. The result is used unchecked, so the registry must
      // know each of the eight tabs.
      const WORD templateId = own ? UI_DialogInfoFind(tabs[i].index, i == 7 ? 537 : 0)->templateId : tabs[i].templateId;
      pages[i] = {templateId, TestTab, UI_NONE, 0, nullptr, 0};
      refs[i] = {ULONGLONG(tabs[i].index), tabs[i].index == 1 ? &kTab1Desc : &kPlainDesc, &pages[i]};
      registrations[i] = {&refs[i], nullptr};
    }
    // Tab 1 is the one page that leads to further dialogs, which is why the tab lists grow by
    // three entries for it.
    pages[0].dialogs = kTab1Dialogs;
    pages[0].dialogCount = 3;
  }
  void Register() {
    for (auto& r : registrations) UI_RegisterDialog(&r);
  }
  void Unregister() {
    for (auto& r : registrations) UI_UnregisterDialog(&r);
  }
};

// Reads option 374 from a copy because dm_GetTypedValue takes a record it could write to. The text
// is moved into a string before that copy ends, and a null result counts as an empty path.
std::u16string Option374(const std::vector<BYTE>& dm) {
  std::vector<BYTE> copy(dm);
  const auto* text = reinterpret_cast<LPCWSTR>(
      dm_GetTypedValue(reinterpret_cast<DrvDevmode*>(copy.data()), nullptr, 374, 6));
  return text ? std::u16string(text) : std::u16string();
}

class UiSheet : public ui_test::Printer {
 protected:
  // The printer has to exist before anything else, and the resource file and the tabs must be in
  // place before a test creates a session, since a sheet whose tabs have no registered pages is
  // not created.
  void SetUp() override {
    ui_test::Printer::SetUp();
    sys_AttachModule(nullptr, nullptr);  // the resource file beside the modules
    tabs_.Register();
    const char* tmp = std::getenv("TAVO_TEST_TMP");
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = std::string(tmp ? tmp : "/tmp") + "/ui_sheet_" + std::to_string(getpid());
    ASSERT_EQ(0, std::system(("mkdir -p '" + dir_ + "'").c_str()));
  }
  void TearDown() override {
    tabs_.Unregister();
    // The driver's context is a SheetRun local to the test that has just ended, so it must not
    // stay installed.
    tavo_sim_SetModalDriver(nullptr, nullptr);
    if (!std::getenv("TAVO_KEEP_PICTURES")) std::system(("rm -rf '" + dir_ + "'").c_str());
    sys_DetachModule();
    ui_test::Printer::TearDown();
  }
  // Pictures stay for a look with TAVO_KEEP_PICTURES set.
  std::string PicturePath(const char* name) { return dir_ + "/" + name; }
  TestTabs tabs_;
  std::string dir_;
};

// A host that takes the pages it is given (or refuses the nth) and keeps
// nothing else: what the session does with each reason, without a window.
struct RecordingHost {
  std::vector<HPROPSHEETPAGE> pages;
  INT refuseAt = -1;
  std::vector<LPARAM> results;
  static LONG_PTR CALLBACK Call(HANDLE self, UINT function, LPARAM a, LPARAM b) {
    auto* h = static_cast<RecordingHost*>(self);
    if (function == CPSFUNC_ADD_HPROPSHEETPAGE) {
      // The page count before the call is the index of the page offered: refuseAt 1 accepts the
      // first page and refuses the second, and -1 never matches. Returning 0 tells the session
      // that the page was not taken.
      if (INT(h->pages.size()) == h->refuseAt) return 0;
      h->pages.push_back(reinterpret_cast<HPROPSHEETPAGE>(a));
      return a;
    }
    // The result itself comes in the second parameter; the first names the page it belongs to.
    if (function == CPSFUNC_SET_RESULT) h->results.push_back(b);
    return 0;
  }
  // Accepted pages belong to the host, which therefore destroys them, even when the session that
  // offered them failed.
  ~RecordingHost() {
    for (auto* p : pages) DestroyPropertySheetPage(p);
  }
};

// Puts the host in hComPropSheet, which the session passes back as the first argument of each
// call, and the header in lParamInit. Both are held as plain addresses and must outlive the
// returned structure.
PROPSHEETUI_INFO Info(RecordingHost* host, void* header) {
  PROPSHEETUI_INFO info{};
  info.cbSize = sizeof info;
  info.hComPropSheet = host;
  info.pfnComPropSheet = RecordingHost::Call;
  info.lParamInit = reinterpret_cast<LPARAM>(header);
  return info;
}

// Walks one session through its reasons in the order a host sends them. INIT creates the instance
// and leaves it in UserData, the reasons after it work on that instance, and DESTROY clears the
// field again. The same info structure has to be passed throughout.
TEST_F(UiSheet, DocumentHandlerAnswersEachReason) {
  RecordingHost host;
  // The 0xAB fill shows at the first and the last byte whether anything was copied to the caller's
  // buffer.
  std::vector<BYTE> out(DRV_DEVMODE_SHORT_SIZE, 0xAB);
  DOCUMENTPROPERTYHEADER header{};
  header.cbSize = sizeof header;
  header.hPrinter = printer_;
  header.pszPrinterName = const_cast<LPWSTR>(ui_test::kPrinter);
  header.pdmOut = reinterpret_cast<DEVMODEW*>(out.data());
  header.cbOut = DRV_DEVMODE_SHORT_SIZE;
  header.fMode = DM_COPY | DM_PROMPT | DM_USER_DEFAULT | DM_NOPERMISSION;
  PROPSHEETUI_INFO info = Info(&host, &header);
  // A result of 77 is not one the handler would give, so the 0 after INIT proves that it was
  // written. The same trick is used before SET_RESULT below.
  info.Result = 77;
  info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
  EXPECT_EQ(-1, DrvDocumentPropertySheets(&info, 0)) << "no session before INIT";

  info.Reason = PROPSHEETUI_REASON_INIT;
  ASSERT_EQ(1, DrvDocumentPropertySheets(&info, 0));
  EXPECT_EQ(0u, info.Result);
  ASSERT_EQ(4u, host.pages.size()) << "one page per tab: 1, 2, 3, 13";
  auto* instance = reinterpret_cast<UI_SheetInstance*>(info.UserData);
  ASSERT_NE(nullptr, instance);
  UI_SheetState* st = instance->state;
  EXPECT_EQ(UI_MODE_DOCUMENT_DEFAULT, st->callerMode);
  EXPECT_EQ(0u, st->changesAllowed) << "DM_NOPERMISSION shows it read-only";
  EXPECT_EQ(printer_, st->printer);
  EXPECT_EQ(std::u16string(ui_test::kPrinter), st->printerName);
  ASSERT_NE(nullptr, st->storePath);
  EXPECT_NE(nullptr, st->portName);
  ASSERT_NE(nullptr, st->db) << "the sheet keeps its database open";
  EXPECT_EQ(reinterpret_cast<HANDLE>(host.pages[0]), st->pages[0]);
  // Nothing has been edited yet, so the current set equals the opened one, and there is no
  // committed set before the first apply.
  EXPECT_EQ(0, std::memcmp(instance->current.dm, instance->opened.dm, sizeof(DrvDevmode)));
  EXPECT_FALSE(UI_SettingsSetIsValid(&instance->committed));
  // The dialog table holds every tab and the dialogs they reach, the first
  // ref of an index winning.
  ASSERT_NE(nullptr, st->dialogTable);
  EXPECT_EQ(&kTab1Desc, st->dialogTable->slots[1]);
  EXPECT_EQ(&kDialog16Desc, st->dialogTable->slots[16]);
  EXPECT_EQ(&kDialog22Desc, st->dialogTable->slots[22]);
  EXPECT_EQ(&kPlainDesc, st->dialogTable->slots[13]);
  EXPECT_EQ(nullptr, st->dialogTable->slots[5]) << "a device tab is not on the document sheet";

  WCHAR title[260] = u"";
  PROPSHEETUI_INFO_HEADER h{};
  h.cbSize = sizeof h;
  h.pTitle = title;
  info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
  EXPECT_EQ(1, DrvDocumentPropertySheets(&info, reinterpret_cast<LPARAM>(&h)));
  EXPECT_EQ(PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE, h.Flags);
  EXPECT_EQ(ULONG_PTR(0xFA52), h.IconID);
  // This compares addresses, not text: the handler points pTitle at the printer name of the
  // caller's header, so that string has to live as long as the title is used.
  EXPECT_EQ(header.pszPrinterName, h.pTitle);
  EXPECT_NE(nullptr, h.hInst);

  // Cancel copies nothing and reports the sheet's result.
  SETRESULT_INFO sr{};
  sr.cbSize = sizeof sr;
  sr.Result = CPSUI_CANCEL;
  info.Reason = PROPSHEETUI_REASON_SET_RESULT;
  info.Result = 77;
  EXPECT_EQ(1, DrvDocumentPropertySheets(&info, reinterpret_cast<LPARAM>(&sr)));
  EXPECT_EQ(ULONG_PTR(CPSUI_CANCEL), info.Result);
  EXPECT_EQ(0xAB, out[0]);
  EXPECT_EQ(0xAB, out[DRV_DEVMODE_SHORT_SIZE - 1]);

  info.Reason = 9;
  EXPECT_EQ(-1, DrvDocumentPropertySheets(&info, 0)) << "an unknown reason";
  info.Reason = PROPSHEETUI_REASON_DESTROY;
  EXPECT_EQ(1, DrvDocumentPropertySheets(&info, 1));
  EXPECT_EQ(0u, info.UserData);
}

// Each way for INIT to fail must return -1. The first case also shows that UserData stays 0, so no
// instance is left for a later reason to find.
TEST_F(UiSheet, AFailedInitKeepsNothing) {
  DEVICEPROPERTYHEADER header{};
  header.cbSize = sizeof header;
  header.hPrinter = printer_;
  {
    RecordingHost host;
    host.refuseAt = 1;
    PROPSHEETUI_INFO info = Info(&host, &header);
    EXPECT_EQ(-1, DrvDevicePropertySheets(&info, 0)) << "the host refused the second page";
    EXPECT_EQ(0u, info.UserData);
    // The page taken before the refusal stays with the host and is released by its destructor.
    EXPECT_EQ(1u, host.pages.size());
  }
  {
    // Without the pages of a tab the sheet is not shown.
    tabs_.Unregister();
    RecordingHost host;
    PROPSHEETUI_INFO info = Info(&host, &header);
    EXPECT_EQ(-1, DrvDevicePropertySheets(&info, 0));
    EXPECT_TRUE(host.pages.empty());
  }
  RecordingHost host;
  PROPSHEETUI_INFO info = Info(&host, nullptr);
  EXPECT_EQ(-1, DrvDevicePropertySheets(&info, 0)) << "no header";
  header.hPrinter = nullptr;
  // The tabs are registered again so that the missing printer is the only thing left to refuse.
  tabs_.Register();
  info = Info(&host, &header);
  EXPECT_EQ(-1, DrvDevicePropertySheets(&info, 0)) << "no printer";
}

// A session built without an incoming DEVMODE shows the defaults. The second part feeds a changed
// copy of those defaults back in and expects the change to be merged for a known dmSize and
// dropped for the others.
TEST_F(UiSheet, SessionStartsFromTheDefaultsAndMergesOnlyAKnownSize) {
  UI_SheetInstance* base = UI_SheetStateCreate(printer_, nullptr, 0);
  ASSERT_NE(nullptr, base);
  std::vector<BYTE> in(DRV_DEVMODE_SHORT_SIZE);
  std::memcpy(in.data(), base->current.dm, DRV_DEVMODE_SHORT_SIZE);
  auto* dm = reinterpret_cast<DEVMODEW*>(in.data());
  const SHORT defaultCopies = dm->dmCopies;
  dm->dmCopies = SHORT(defaultCopies + 4);
  // The field bit marks dmCopies as set; a DEVMODE member counts only together with its bit.
  dm->dmFields |= DM_COPIES;
  // The user-defined paper slots carry A4 without a form of their name.
  EXPECT_EQ(2100u, WORD(dm_GetTypedValue(base->current.dm, base->current.pd, 5889, 3)));
  // Sizes are in tenths of a millimetre, so A4 is 2100 by 2970. Widths start at 5889 and lengths
  // at 5909, so adding 19 reads the length of the twentieth slot.
  EXPECT_EQ(2970u, WORD(dm_GetTypedValue(base->current.dm, base->current.pd, 5909 + 19, 3)));
  UI_SessionFree(base);

  UI_SheetInstance* merged = UI_SheetStateCreate(printer_, dm, 0);
  ASSERT_NE(nullptr, merged);
  EXPECT_EQ(defaultCopies + 4, merged->current.dm->pub.dmCopies);
  UI_SessionFree(merged);
  // A size the database does not know, one whose private part runs past
  // the record, and one too short for a header.
  const struct { WORD size, extra; } bad[] = {{200, 0}, {1000, 1348}, {100, 0}, {0xFFFF, 0xFFFF}};
  // The record still asks for four extra copies each time, so getting the default count back
  // proves that the input was passed over. The session is created all the same: a bad DEVMODE is
  // no reason to fail.
  for (const auto& b : bad) {
    dm->dmSize = b.size;
    dm->dmDriverExtra = b.extra;
    UI_SheetInstance* ignored = UI_SheetStateCreate(printer_, dm, 0);
    ASSERT_NE(nullptr, ignored) << b.size;
    EXPECT_EQ(defaultCopies, ignored->current.dm->pub.dmCopies) << "dmSize " << b.size << " is not merged";
    UI_SessionFree(ignored);
  }
  // Freeing a null session has to be harmless.
  UI_SessionFree(nullptr);
}

// An application's DEVMODE naming a file the library did not make: the file
// is left alone, option 374 is cleared and the block comes from the store
// option 439 names (the per-user store here).
TEST_F(UiSheet, ForeignBlockFileIsIgnoredForTheStore) {
  UI_SheetInstance* base = UI_SheetStateCreate(printer_, nullptr, 0);
  ASSERT_NE(nullptr, base);
  std::vector<BYTE> in(DRV_DEVMODE_SHORT_SIZE);
  std::memcpy(in.data(), base->current.dm, DRV_DEVMODE_SHORT_SIZE);
  std::vector<BYTE> stored(DRV_EXTENSION_SIZE);
  std::memcpy(stored.data(), &base->current.dm->ext, DRV_EXTENSION_SIZE);
  UI_SessionFree(base);
  // Flipping bits makes the two bytes differ from the defaults whatever these are, so a match
  // later can come only from the stored copy. One byte is the very last, which also shows that the
  // whole extension was loaded.
  stored[100] ^= 0x5A;
  stored[DRV_EXTENSION_SIZE - 1] ^= 0x3C;
  ASSERT_TRUE(UI_SaveOutOfDevmode(printer_, nullptr, DSET_SLOT_USER, nullptr, stored.data(), nullptr, 0));

  WCHAR foreign[MAX_PATH]{};
  ASSERT_GT(GetTempPathW(MAX_PATH, foreign), 0u);
  // The prefix and extension are those of the library's own files, so the refusal cannot rest on
  // the file name alone.
  std::u16string path = std::u16string(foreign) + u"MQF1234.tmp";
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, f);
  DWORD written = 0;
  WriteFile(f, "keep", 4, &written, nullptr);
  CloseHandle(f);
  auto* dm = reinterpret_cast<DrvDevmode*>(in.data());
  dm_SetTypedValue(dm, nullptr, 374, 6, path.c_str());
  dm_SetTypedValue(dm, nullptr, 439, 8, INT(1));
  // Without this check the empty option after the session starts would prove nothing.
  ASSERT_EQ(path, Option374(in));

  UI_SheetInstance* session = UI_SheetStateCreate(printer_, &dm->pub, 0);
  ASSERT_NE(nullptr, session);
  std::vector<BYTE> current(DRV_DEVMODE_SHORT_SIZE);
  std::memcpy(current.data(), session->current.dm, DRV_DEVMODE_SHORT_SIZE);
  EXPECT_EQ(u"", Option374(current));
  EXPECT_EQ(0, std::memcmp(stored.data(), &session->current.dm->ext, DRV_EXTENSION_SIZE)) << "from the per-user store";
  UI_SessionFree(session);
  // OPEN_EXISTING fails if the file was deleted, and reading up to 8 bytes shows that it is
  // neither changed nor longer than the four written.
  f = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, f) << "the named file is not the library's to touch";
  char back[8]{};
  DWORD read = 0;
  ReadFile(f, back, 8, &read, nullptr);
  CloseHandle(f);
  EXPECT_EQ(std::string("keep"), std::string(back, read));
  DeleteFileW(path.c_str());
}

// A form of the first user-defined paper's name gives that slot its size.
TEST_F(UiSheet, CustomPaperSlotsTakeTheirFormsSize) {
  WCHAR name[ITEM_CUSTOM_NAME_CHARS]{};
  ASSERT_TRUE(item_GetCustomPaperName(0, name));
  FORM_INFO_1W form{};
  form.pName = name;
  // Per tenth of a millimetre this is 1480.49 and 2099.51. Rounding gives 1480 and 2100, where
  // cutting off the fraction would give 2099.
  form.Size = {148049, 209951};  // thousandths of a millimetre: rounds to 1480 x 2100
  form.ImageableArea = {0, 0, form.Size.cx, form.Size.cy};
  ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&form)));
  UI_SheetInstance* in = UI_SheetStateCreate(printer_, nullptr, 0);
  ASSERT_NE(nullptr, in);
  EXPECT_EQ(1480u, WORD(dm_GetTypedValue(in->current.dm, in->current.pd, 5889, 3)));
  EXPECT_EQ(2100u, WORD(dm_GetTypedValue(in->current.dm, in->current.pd, 5909, 3)));
  // This is the width of the second slot. No form was added under its name, so it keeps A4's 2100,
  // which merely happens to equal the first slot's length.
  EXPECT_EQ(2100u, WORD(dm_GetTypedValue(in->current.dm, in->current.pd, 5890, 3)));
  UI_SessionFree(in);
  DeleteFormW(printer_, name);
}

// Listing takes two steps: UI_TabsCount tells how many refs there are, and UI_TabsBuild fills an
// array the caller sized from that. Each tab is followed at once by the dialogs it lists, so tab 2
// comes at index 4, after tab 1 and its three refs.
TEST_F(UiSheet, TabListsFollowTheDeviceKindAndCapability) {
  UI_SheetState st{};
  st.db = db_;
  INT count = 0;
  ASSERT_TRUE(UI_TabsCount(2, &st, &count, 0));
  ASSERT_EQ(4 + 3, count) << "four tabs and the three refs tab 1 lists";
  std::vector<const UI_DialogRef*> refs(count);
  ASSERT_TRUE(UI_TabsBuild(2, &st, refs.data(), 0));
  EXPECT_EQ(&tabs_.refs[0], refs[0]);
  EXPECT_EQ(&kTab1Dialogs[0], refs[1]);
  EXPECT_EQ(&kTab1Dialogs[2], refs[3]);
  EXPECT_EQ(&tabs_.refs[1], refs[4]);
  // Device kind 2 takes the variant of tab 3 with template 537, which is the last row of the
  // fixture's tabs.
  const UI_DialogRef* tab3 = UI_GetDeviceKind(db_) == 2 ? &tabs_.refs[7] : &tabs_.refs[2];
  EXPECT_EQ(tab3, refs[5]) << "tab 3 as the device kind picks it";
  EXPECT_EQ(&tabs_.refs[3], refs[6]);

  ASSERT_TRUE(UI_TabsCount(1, &st, &count, 0));
  ASSERT_EQ(2, count);
  // The array still has room for seven refs, so the two of the device sheet fit without resizing.
  ASSERT_TRUE(UI_TabsBuild(1, &st, refs.data(), 0));
  EXPECT_EQ(&tabs_.refs[4], refs[0]);
  st.capabilities[0] = UI_CAP_NEW_DEVICE_TAB;
  ASSERT_TRUE(UI_TabsBuild(1, &st, refs.data(), 0));
  EXPECT_EQ(&tabs_.refs[6], refs[0]) << "tab 46 replaces tab 5";
  EXPECT_EQ(&tabs_.refs[5], refs[1]);
  EXPECT_EQ(&tabs_.refs[6], UI_TabPickVariant(5, &st));
  EXPECT_EQ(&tabs_.refs[5], UI_TabPickVariant(6, &st));
  EXPECT_EQ(nullptr, UI_TabPickVariant(16, &st)) << "not a tab";
  EXPECT_FALSE(UI_TabsCount(3, &st, &count, 0));
  // An unknown sheet kind fails and also resets the count, so the earlier 2 does not linger.
  EXPECT_EQ(0, count);
  // Without a database no kind is known and tab 3 is its own.
  st.db = nullptr;
  EXPECT_EQ(&tabs_.refs[2], UI_TabPickVariant(3, &st));
}

// The document sheet shown through the spooler's road, driven by a person:
// OK hands the settings to the application, Cancel leaves its buffer alone.
struct SheetRun {
  std::string picture;
  bool saved = false;
  INT button = PSBTN_OK;
  INT tabs = 0;
  std::vector<std::u16string> titles;
  // A value of 9 is neither allowed nor refused; if it is still there, the driver never reached a
  // page's state.
  DWORD changesAllowed = 9;
  // Plays the person at the sheet. It receives its SheetRun as context, notes the tab titles and
  // the right to change, saves a picture if a path was given and then presses the chosen button.
  // The button comes last because it ends the sheet and the windows being read.
  static BOOL Drive(void* context, HWND sheet, DWORD step) {
    auto* run = static_cast<SheetRun*>(context);
    // Acting on the first step alone keeps the button from being pressed twice.
    if (step > 0) return FALSE;
    auto tabs = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
    // Without a tab control the count becomes -1, which skips the loop below and fails the test's
    // comparison.
    run->tabs = tabs ? INT(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0)) : -1;
    for (INT i = 0; i < run->tabs; ++i) {
      WCHAR text[64] = u"";
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = text;
      item.cchTextMax = 64;
      SendMessageW(tabs, TCM_GETITEMW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
      run->titles.push_back(text);
    }
    // The current page has been initialised by now, so its instance is in DWLP_USER and the state
    // can be found through it.
    HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    if (UI_SheetState* st = UI_GetState(page)) run->changesAllowed = st->changesAllowed;
    if (!run->picture.empty()) run->saved = tavo_sim_SaveWindowPng(sheet, run->picture.c_str());
    tavo_sim_PressSheetButton(sheet, run->button);
    return TRUE;
  }
};


// Runs the sheet twice through DrvDocumentProperties. After OK the buffer holds a complete record
// whose option 374 names a file made for the application; after Cancel the buffer must be byte for
// byte as it was.
TEST_F(UiSheet, DocumentSheetOkGivesTheApplicationItsSettings) {
  std::vector<BYTE> out(DRV_DEVMODE_SHORT_SIZE);
  SheetRun run;
  run.picture = PicturePath("ui_document_sheet.png");
  tavo_sim_SetModalDriver(SheetRun::Drive, &run);
  EXPECT_EQ(IDOK, DrvDocumentProperties(nullptr, printer_, const_cast<LPWSTR>(ui_test::kPrinter),
                                        reinterpret_cast<DEVMODEW*>(out.data()), nullptr, DM_PROMPT | DM_COPY));
  EXPECT_TRUE(run.saved);
  EXPECT_EQ(4, run.tabs);
  EXPECT_EQ(1u, run.changesAllowed);
  const auto* dm = reinterpret_cast<const DEVMODEW*>(out.data());
  EXPECT_EQ(DRV_DEVMODE_PUBLIC_SIZE, dm->dmSize);
  // dmDeviceName holds 32 characters with its terminator, so at most 31 of the printer name can be
  // compared.
  EXPECT_EQ(std::u16string(ui_test::kPrinter).substr(0, 31), std::u16string(dm->dmDeviceName).substr(0, 31));
  // An application's sheet: the block went to a file of the library's own.
  const std::u16string path = Option374(out);
  EXPECT_TRUE(UI_IsOwnTempFile(path.c_str())) << std::string(path.begin(), path.end());
  std::vector<BYTE> copy(out);
  EXPECT_EQ(1u, BYTE(dm_GetTypedValue(reinterpret_cast<DrvDevmode*>(copy.data()), nullptr, 439, 8)));
  // The file outlives the sheet because the returned record refers to it, so the test has to
  // remove it.
  DeleteFileW(path.c_str());

  std::vector<BYTE> untouched(DRV_DEVMODE_SHORT_SIZE, 0x5A);
  // Assigning a fresh SheetRun resets all fields but keeps the address, so the installed modal
  // driver goes on using the same object.
  run = SheetRun{};
  run.button = PSBTN_CANCEL;
  EXPECT_EQ(IDCANCEL, DrvDocumentProperties(nullptr, printer_, const_cast<LPWSTR>(ui_test::kPrinter),
                                            reinterpret_cast<DEVMODEW*>(untouched.data()), nullptr,
                                            DM_PROMPT | DM_COPY));
  EXPECT_EQ(std::vector<BYTE>(DRV_DEVMODE_SHORT_SIZE, 0x5A), untouched);
}

// The settings of an applied sheet become the last-used saved set (slot
// 2); its name stays, and a cancelled sheet stores nothing.
TEST_F(UiSheet, AnAppliedSheetBecomesTheLastUsedSavedSet) {
  // Reports whether slot 2 holds a complete record. The buffer is cleared to full size on each
  // call, so nothing from an earlier read survives, and a value of any other length counts as not
  // stored.
  auto stored = [&](std::vector<BYTE>* dm) {
    dm->assign(DRV_DEVMODE_FULL_SIZE, 0);
    DWORD got = 0;
    return ureg_GetValue(printer_, dm->data(), DWORD(dm->size()), u"Favorite\\UserSel02", u"DEVMODE", &got) == 0 &&
           got == DRV_DEVMODE_FULL_SIZE;
  };
  // Slot 2 gets its name before any sheet runs, so the last check can tell a kept name from one
  // the sheet wrote.
  ASSERT_TRUE(fav_SaveEntry(printer_, 2, nullptr, u"Last used", nullptr, nullptr));
  std::vector<BYTE> out(DRV_DEVMODE_SHORT_SIZE), dm;
  SheetRun run;
  run.button = PSBTN_CANCEL;
  tavo_sim_SetModalDriver(SheetRun::Drive, &run);
  EXPECT_EQ(IDCANCEL, DrvDocumentProperties(nullptr, printer_, const_cast<LPWSTR>(ui_test::kPrinter),
                                            reinterpret_cast<DEVMODEW*>(out.data()), nullptr, DM_PROMPT | DM_COPY));
  EXPECT_FALSE(stored(&dm)) << "nothing was applied";

  run = SheetRun{};
  EXPECT_EQ(IDOK, DrvDocumentProperties(nullptr, printer_, const_cast<LPWSTR>(ui_test::kPrinter),
                                        reinterpret_cast<DEVMODEW*>(out.data()), nullptr, DM_PROMPT | DM_COPY));
  DeleteFileW(Option374(out).c_str());
  ASSERT_TRUE(stored(&dm));
  const auto* given = reinterpret_cast<const DEVMODEW*>(out.data());
  const auto* last = reinterpret_cast<const DEVMODEW*>(dm.data());
  // The application's record is the short form and the stored one the full form, so they are
  // compared by single public members and not as whole blocks.
  EXPECT_EQ(given->dmCopies, last->dmCopies);
  EXPECT_EQ(given->dmPaperSize, last->dmPaperSize);
  EXPECT_EQ(std::u16string(given->dmDeviceName), std::u16string(last->dmDeviceName));
  WCHAR name[64] = {};
  DWORD got = 0;
  EXPECT_EQ(0, ureg_GetValue(printer_, name, sizeof name, u"Favorite\\UserSel02", u"Name", &got));
  EXPECT_EQ(std::u16string(u"Last used"), std::u16string(name));
}

// PrinterProperties returns TRUE for OK and FALSE for Cancel. The last part goes through the
// common property-sheet call instead, because that lets the test supply its own header with
// DPS_NOPERMISSION set.
TEST_F(UiSheet, DeviceSheetShowsItsTabsAndSavesOnOk) {
  SheetRun run;
  run.picture = PicturePath("ui_device_sheet.png");
  tavo_sim_SetModalDriver(SheetRun::Drive, &run);
  EXPECT_TRUE(PrinterProperties(nullptr, printer_));
  EXPECT_TRUE(run.saved);
  EXPECT_EQ(2, run.tabs);
  EXPECT_EQ(1u, run.changesAllowed) << "the rights test wrote Permission";
  run = SheetRun{};
  run.button = PSBTN_CANCEL;
  EXPECT_FALSE(PrinterProperties(nullptr, printer_));

  // A header without the right to change shows the sheet read-only.
  DEVICEPROPERTYHEADER header{};
  header.cbSize = sizeof header;
  header.Flags = DPS_NOPERMISSION;
  header.hPrinter = printer_;
  run = SheetRun{};
  DWORD result = 9;
  // The lambda captures nothing, so it converts to the plain function pointer wanted here. A
  // negative return would mean that the sheet was not shown; the button pressed comes back
  // separately in result.
  ASSERT_GE(UI_CallCommonPropertySheet(
                nullptr, [](PROPSHEETUI_INFO* i, LPARAM l) -> LONG { return DrvDevicePropertySheets(i, l); },
                reinterpret_cast<LPARAM>(&header), &result),
            0);
  // A read-only sheet can still be closed with OK and reports it as usual.
  EXPECT_EQ(DWORD(CPSUI_OK), result);
  EXPECT_EQ(0u, run.changesAllowed);
}

// The tabs' own templates of the resource file in both sheets, as a person
// sees them.
TEST_F(UiSheet, SheetsShowTheTabsOwnTemplates) {
  // The fixture's tabs remain registered under the same indexes. The titles expected below appear
  // only if the tabs registered later are the ones found.
  TestTabs own(true);
  own.Register();
  std::vector<BYTE> out(DRV_DEVMODE_SHORT_SIZE);
  SheetRun run;
  run.picture = PicturePath("ui_document_sheet_tabs.png");
  tavo_sim_SetModalDriver(SheetRun::Drive, &run);
  EXPECT_EQ(IDOK, DrvDocumentProperties(nullptr, printer_, const_cast<LPWSTR>(ui_test::kPrinter),
                                        reinterpret_cast<DEVMODEW*>(out.data()), nullptr, DM_PROMPT | DM_COPY));
  EXPECT_TRUE(run.saved);
  EXPECT_EQ((std::vector<std::u16string>{u"Basic", u"Paper Source", u"Colour", u"Detailed Settings"}), run.titles);
  DeleteFileW(Option374(out).c_str());

  run = SheetRun{};
  run.picture = PicturePath("ui_device_sheet_tabs.png");
  EXPECT_TRUE(PrinterProperties(nullptr, printer_));
  EXPECT_TRUE(run.saved);
  EXPECT_EQ((std::vector<std::u16string>{u"Account", u"Device Options"}), run.titles);
  // The registrations point into this local object, so they have to be withdrawn before it goes
  // out of scope.
  own.Unregister();
}

// The device sheet of the page units themselves: their tabs, bound to the
// settings through their control tables.
TEST_F(UiSheet, DeviceSheetOfThePageUnits) {
  // The fixture's tabs are withdrawn so that only the page units can answer for these indexes.
  // TearDown unregisters them once more, so UI_UnregisterDialog has to accept an entry that is
  // already gone.
  tabs_.Unregister();
  ASSERT_TRUE(UI_RegisterPageUnits());
  SheetRun run;
  run.picture = PicturePath("ui_device_sheet_pages.png");
  tavo_sim_SetModalDriver(SheetRun::Drive, &run);
  EXPECT_TRUE(PrinterProperties(nullptr, printer_));
  EXPECT_TRUE(run.saved);
  EXPECT_EQ((std::vector<std::u16string>{u"Account", u"Device Options"}), run.titles);
  EXPECT_EQ(1u, run.changesAllowed);
  UI_UnregisterPageUnits();
  // With the fixture's tabs withdrawn as well, finding nothing proves that the units removed their
  // own entry for this tab.
  EXPECT_EQ(nullptr, UI_FindRegisteredDialog(UI_DLG_DEV_TAB6, 0));
}

}  // namespace
