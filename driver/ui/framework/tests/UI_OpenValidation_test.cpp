// Opening the document sheet runs the open-time validation on the printer's
// stored settings: a repaired paper is listed in the queued messages.
#include <gtest/gtest.h>

#include <string>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/ui/UI_DialogRegistry.h"
#include "driver/ui/UI_Session.h"
#include "driver/ui/UI_SheetExports.h"
#include "driver/ui/tests/ui_fixture.h"
#include "platform/compstui.h"
#include "platform/winddiui.h"
#include "platform/winspool.h"

namespace {

INT_PTR CALLBACK QuietTab(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The document sheet's four tabs, all on the framework's test template.
struct Tabs {
  // The registrations point into refs, which point to desc and pages, so the object has to stay in
  // place for as long as the dialogs are registered.
  UI_DialogDesc desc{nullptr, 0, 0, nullptr, nullptr};
  UI_PageEntry pages[4];
  UI_DialogRef refs[4];
  UI_DialogRegistration registrations[4];
  Tabs() {
    const INT index[] = {1, 2, 3, 13};
    for (INT i = 0; i < 4; ++i) {
      pages[i] = {3900, QuietTab, UI_NONE, 0, nullptr, 0};
      refs[i] = {ULONGLONG(index[i]), &desc, &pages[i]};
      registrations[i] = {&refs[i], nullptr};
      UI_RegisterDialog(&registrations[i]);
    }
  }
  // Unregistering here, before the members go away, keeps the registry from holding pointers into
  // a dead object.
  ~Tabs() {
    for (auto& r : registrations) UI_UnregisterDialog(&r);
  }
};

// Plays the part of the system's property sheet host: it accepts the pages the driver adds and
// owns them from then on.
struct Host {
  // The first argument is the hComPropSheet value that Init fills in, which is how a static
  // callback finds its Host. The page handle is returned as the nonzero sign of success; other
  // functions get 0.
  static LONG_PTR CALLBACK Call(HANDLE self, UINT function, LPARAM a, LPARAM) {
    if (function != CPSFUNC_ADD_HPROPSHEETPAGE) return 0;
    static_cast<Host*>(self)->pages.push_back(reinterpret_cast<HPROPSHEETPAGE>(a));
    return a;
  }
  std::vector<HPROPSHEETPAGE> pages;
  ~Host() {
    for (auto* p : pages) DestroyPropertySheetPage(p);
  }
};

class OpenValidation : public ui_test::Printer {
 protected:
  void SetUp() override {
    ui_test::Printer::SetUp();
    sys_AttachModule(nullptr, nullptr);
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the module is detached while the printer still exists.
    sys_DetachModule();
    ui_test::Printer::TearDown();
  }
  // INIT of the document sheet; the instance (the caller frees it with DESTROY).
  UI_SheetInstance* Init(Host* host, PROPSHEETUI_INFO* info, DOCUMENTPROPERTYHEADER* header) {
    // The info ends up with pointers to both host and header, so the caller supplies all three and
    // keeps them alive until Destroy.
    header->cbSize = sizeof *header;
    header->hPrinter = printer_;
    header->pszPrinterName = const_cast<LPWSTR>(ui_test::kPrinter);
    header->fMode = DM_USER_DEFAULT;
    *info = PROPSHEETUI_INFO{};
    info->cbSize = sizeof *info;
    info->hComPropSheet = host;
    info->pfnComPropSheet = Host::Call;
    info->lParamInit = reinterpret_cast<LPARAM>(header);
    info->Reason = PROPSHEETUI_REASON_INIT;
    if (DrvDocumentPropertySheets(info, 0) != 1) return nullptr;
    return reinterpret_cast<UI_SheetInstance*>(info->UserData);
  }
  // Takes the same info that Init filled, because its UserData carries the instance to be freed.
  void Destroy(PROPSHEETUI_INFO* info) {
    info->Reason = PROPSHEETUI_REASON_DESTROY;
    DrvDocumentPropertySheets(info, 1);
  }
};

TEST_F(OpenValidation, ARepairedPaperIsQueuedAsMessageZero) {
  // Declared before the hosts, so it is destroyed after them and the dialogs stay registered while
  // any sheet page exists.
  Tabs tabs;
  {
    // A first pass with untouched settings shows that the queue is empty by default, so the
    // message found later must come from the changed paper. The scope ends this sheet and its
    // pages before the second one opens.
    Host host;
    PROPSHEETUI_INFO info{};
    DOCUMENTPROPERTYHEADER header{};
    UI_SheetInstance* instance = Init(&host, &info, &header);
    ASSERT_NE(nullptr, instance);
    EXPECT_EQ(nullptr, instance->state->queued) << "the stored defaults need no repair";
    Destroy(&info);
  }
  // The printer's stored settings name a paper the database does not know.
  const DWORD paper = item_test::Get(8, r_.dm.get(), r_.pd.get());
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  // Only the type is needed from this read: the unknown paper is written back under the type the
  // item already has.
  ASSERT_EQ(DM_ST_OK, dm_GetValue(8, r_.dm.get(), r_.pd.get(), &type, &size, &v));
  DmValueSlot unknown = 4444;
  ASSERT_TRUE(item_SetValue(8, r_.dm.get(), r_.pd.get(), -1, type, &unknown));
  PRINTER_INFO_8W stored{reinterpret_cast<LPDEVMODEW>(r_.dm.get())};
  // Level 8 sets the printer's global default settings. Until this call the unknown paper exists
  // only in the local records, where opening a sheet would not see it.
  ASSERT_TRUE(SetPrinterW(printer_, 8, reinterpret_cast<LPBYTE>(&stored), 0));
  Host host;
  PROPSHEETUI_INFO info{};
  DOCUMENTPROPERTYHEADER header{};
  UI_SheetInstance* instance = Init(&host, &info, &header);
  ASSERT_NE(nullptr, instance);
  UI_ValidationMsgs* queued = instance->state->queued;
  ASSERT_NE(nullptr, queued);
  ASSERT_NE(nullptr, queued->message[0]);
  // Position 0 means the message begins with this heading; what follows it is left open.
  EXPECT_EQ(0u, std::u16string(queued->message[0]).find(u"These settings were changed to match:\n"));
  EXPECT_EQ(nullptr, queued->message[1]);
  EXPECT_EQ(paper, item_test::Get(8, instance->current.dm, instance->current.pd)) << "the current set is repaired";
  Destroy(&info);
}

}  // namespace
