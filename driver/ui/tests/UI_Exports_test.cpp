/*
 * Checks what the driver's user interface library does when the spooler or an application calls
 * it: sizes and contents of returned DEVMODEs, error texts, sheet results, events, colour profile,
 * paper forms and published values. Tests that need no printer stand alone, while the rest derive
 * from a fixture that supplies an open printer, its database and its default settings in r_. Such
 * a test passes settings to an export or to the routine behind it, then reads the outcome back
 * from the output buffer, the printer data or a file. Several tests are chains in which one call's
 * output is the next call's input, so their steps cannot be reordered.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/common/devcaps_Backend.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/dset_DeviceSettings.h"
#include "driver/common/ureg_UserStore.h"
#include "driver/common/ddd_ItemLookup.h"
#include "driver/common/ddd_Reader.h"
#include "driver/common/item_Model.h"
#include "driver/ui/UI_OutOfDevmode.h"
#include "driver/ui/UI_QueryExports.h"
#include "driver/ui/UI_SheetExports.h"
#include "driver/ui/tests/ui_fixture.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/wingdi_print.h"
#include "platform/winload.h"
#include "platform/winspool_ansi.h"

namespace {

TEST(UiModule, ExportsItsThirteenNames) {
  // The names are looked up at run time, as the spooler does it, so a function that still links
  // but has dropped out of the export table fails here.
  HMODULE ui = LoadLibraryW(u"tavoiu.dll");
  ASSERT_NE(nullptr, ui);
  for (const char* name : {"DllInitialize", "DrvDocumentPropertySheets", "DrvDevicePropertySheets",
                           "PrinterProperties", "DrvDocumentProperties", "DrvAdvancedDocumentProperties",
                           "DrvDeviceCapabilities", "DrvQueryColorProfile", "DrvConvertDevMode", "DevQueryPrintEx",
                           "DrvPrinterEvent", "DrvUpgradePrinter", "DrvDocumentEvent"})
    EXPECT_NE(nullptr, GetProcAddress(ui, name)) << name;
  FreeLibrary(ui);
}

// Events without a printer fail; events the library does not handle say so.
TEST(UiModule, DocumentEventsWithoutPrinterFailAndUnknownOnesAreUnsupported) {
  for (INT event : {DOCUMENTEVENT_CREATEDCPRE, DOCUMENTEVENT_STARTDOCPRE, DOCUMENTEVENT_ENDPAGE})
    EXPECT_EQ(DOCUMENTEVENT_FAILURE, DrvDocumentEvent(nullptr, nullptr, event, 0, nullptr, 0, nullptr)) << event;
  // Not a real handle, merely one that is not null. It shows that these events are answered before
  // the printer is used.
  HANDLE printer = reinterpret_cast<HANDLE>(1);
  for (INT event : {0, DOCUMENTEVENT_ABORTDOC, DOCUMENTEVENT_ESCAPE, DOCUMENTEVENT_ENDDOCPOST, 14})
    EXPECT_EQ(DOCUMENTEVENT_UNSUPPORTED, DrvDocumentEvent(printer, nullptr, event, 0, nullptr, 0, nullptr)) << event;
}

TEST(UiQuery, RefusedDevmodeIsReportedWithinTheErrorBuffer) {
  DEVMODEW dm{};
  dm.dmSize = DRV_DEVMODE_PUBLIC_SIZE;
  dm.dmSpecVersion = DRV_SPEC_VERSION;
  // This driver version is what gets the DEVMODE refused; the size and the specification version
  // are the driver's own.
  dm.dmDriverVersion = 0x1234;
  dm.dmDriverExtra = 0;
  WCHAR text[10];
  // Filling the buffer first means that a missing terminator would show up in the comparison
  // below.
  std::memset(text, 0x55, sizeof text);
  DEVQUERYPRINT_INFO info{};
  info.cbSize = sizeof info;
  info.Level = 1;
  info.pDevMode = &dm;
  info.pszErrorStr = text;
  info.cchErrorStr = 10;
  EXPECT_FALSE(DevQueryPrintEx(&info));
  // The count is for the whole message, not for the part that fits: ten characters of room hold
  // nine of text and the terminator.
  EXPECT_EQ(27u, info.cchNeeded);
  EXPECT_EQ(std::u16string(u"Invalid D"), text);
  // Without a DEVMODE there is nothing to refuse, so the query succeeds. Without the info
  // structure it fails.
  info.pDevMode = nullptr;
  EXPECT_TRUE(DevQueryPrintEx(&info));
  EXPECT_FALSE(DevQueryPrintEx(nullptr));
  LONG size = 0;
  EXPECT_FALSE(DrvConvertDevMode(nullptr, nullptr, nullptr, &size, 1));
  EXPECT_FALSE(DrvConvertDevMode(const_cast<LPWSTR>(u"x"), nullptr, nullptr, nullptr, 1));
}

TEST(UiQuery, ErrorTextDirectivesCountPastAFullBuffer) {
  WCHAR out[8];
  INT needed = 0;
  // The full text is "abc=-12!AB", ten characters. A buffer of 8 holds the first seven and a
  // terminator, which is the returned 7, while needed goes on to 11, the terminator included.
  EXPECT_EQ(7, UI_FormatErrorText(nullptr, out, 8, &needed, u"%s=%d%c%X", u"abc", -12, DWORD(u'!'), 0xABu));
  EXPECT_EQ(std::u16string(u"abc=-12"), out);
  EXPECT_EQ(1 + 3 + 1 + 3 + 1 + 2, needed);
  EXPECT_EQ(2, UI_FormatErrorText(nullptr, out, 8, &needed, u"%s%%", static_cast<LPCWSTR>(nullptr)));
  EXPECT_EQ(std::u16string(u" %"), out);
  EXPECT_EQ(2, needed);  // the blank for a null text is not counted
}

class UiExports : public ui_test::Printer {
 protected:
  // An application's DEVMODE: the printer's defaults in the short form.
  std::vector<BYTE> AppDevmode() {
    std::vector<BYTE> b(DRV_DEVMODE_SHORT_SIZE);
    // Only the leading short form is copied, so a test may change this block without touching r_.
    std::memcpy(b.data(), r_.dm.get(), b.size());
    return b;
  }
  BYTE Option439(const void* dm) {
    return BYTE(dm_GetTypedValue(static_cast<DrvDevmode*>(const_cast<void*>(dm)), r_.pd.get(), 439, 8));
  }
  std::u16string Option374(const void* dm) {
    auto t = reinterpret_cast<LPCWSTR>(dm_GetTypedValue(static_cast<DrvDevmode*>(const_cast<void*>(dm)), r_.pd.get(), 374, 6));
    return t ? t : u"<none>";
  }
  // The set points at the fixture's own blocks and at the three bytes of extra_, so it must not be
  // handed to UI_SettingsSetFree. Changes made to r_ afterwards are seen through it.
  UI_SettingsSet Set() { return UI_SettingsSet{r_.dm.get(), r_.pd.get(), 3, extra_}; }
  BYTE extra_[3] = {7, 8, 9};
};

TEST_F(UiExports, NoDialogPathAnswersSizesAndKeepsToTheOutputBuffer) {
  // The 16 bytes past the short form, and the 0xEE filling in general, reveal any write beyond the
  // size a call reports.
  std::vector<BYTE> out(DRV_DEVMODE_SHORT_SIZE + 16, 0xEE);
  DOCUMENTPROPERTYHEADER h{};
  h.cbSize = sizeof h;
  h.hPrinter = printer_;
  h.pdmOut = reinterpret_cast<DEVMODEW*>(out.data());
  EXPECT_EQ(1568, UI_DocumentPropertiesNoUI(&h));  // fMode 0
  EXPECT_EQ(1568u, h.cbOut);

  h.fMode = DM_COPY;
  h.cbOut = 100;
  EXPECT_EQ(-1, UI_DocumentPropertiesNoUI(&h));
  EXPECT_EQ(0xEE, out[0]);  // nothing written into a buffer too small

  std::vector<BYTE> in = AppDevmode();
  auto* pub = reinterpret_cast<DEVMODEW*>(in.data());
  // With no driver part in the input, the output has none either: 220 public bytes instead of
  // 1568, so byte 220 must still hold the filling.
  pub->dmDriverExtra = 0;
  h.pdmIn = pub;
  h.cbOut = DRV_DEVMODE_SHORT_SIZE;
  EXPECT_EQ(1, UI_DocumentPropertiesNoUI(&h));
  EXPECT_EQ(220u, h.cbOut);
  EXPECT_EQ(0, reinterpret_cast<DEVMODEW*>(out.data())->dmDriverExtra);
  EXPECT_EQ(0xEE, out[220]);

  h.pdmIn = nullptr;
  // cbOut is read as the room available and written as the size used. The 220 left by the previous
  // call is too little for a full block, so it has to be set again before each larger request.
  EXPECT_EQ(-1, UI_DocumentPropertiesNoUI(&h));  // cbOut now says 220 bytes
  h.cbOut = DRV_DEVMODE_SHORT_SIZE;
  EXPECT_EQ(1, UI_DocumentPropertiesNoUI(&h));
  EXPECT_EQ(1568u, h.cbOut);
  EXPECT_EQ(DRV_DRIVER_EXTRA, reinterpret_cast<DEVMODEW*>(out.data())->dmDriverExtra);
  EXPECT_EQ(0xEE, out[1568]);
  EXPECT_EQ(1568, DrvDocumentProperties(nullptr, printer_, nullptr, nullptr, nullptr, 0));
}

TEST_F(UiExports, ApplicationSheetWritesItsBlockToAnOwnTemporaryFile) {
  std::vector<BYTE> out(DRV_DEVMODE_SHORT_SIZE);
  DOCUMENTPROPERTYHEADER h{};
  h.pdmOut = reinterpret_cast<DEVMODEW*>(out.data());
  // One byte short of the block: the result must be refused before anything is stored.
  h.cbOut = DRV_DEVMODE_SHORT_SIZE - 1;
  UI_SettingsSet set = Set();
  EXPECT_EQ(-1, UI_DocumentSheetSetResult(nullptr, &h, ui_test::kPrinter, UI_CALLER_APPLICATION, &set));
  h.cbOut = DRV_DEVMODE_SHORT_SIZE;

  // A path handed in through the DEVMODE is not the library's: left alone.
  const std::string victim = ddd_test::ScratchDir("ui-victim") + "/keep.txt";
  ddd_test::WriteFile(victim, {'k', 'e', 'e', 'p'});
  // The path of a foreign file is put into item 374, where the library keeps the path of its own
  // temporary file. The call must leave that file as it is and return a different path that
  // UI_IsOwnTempFile accepts.
  dm_SetTypedValue(r_.dm.get(), r_.pd.get(), 374, 6, ddd_test::WindowsPath(victim).c_str());
  ASSERT_EQ(1, UI_DocumentSheetSetResult(nullptr, &h, ui_test::kPrinter, UI_CALLER_APPLICATION, &set));
  EXPECT_EQ((std::vector<BYTE>{'k', 'e', 'e', 'p'}), ddd_test::ReadFile(victim));
  EXPECT_EQ(1, Option439(out.data()));
  const std::u16string path = Option374(out.data());
  ASSERT_TRUE(UI_IsOwnTempFile(path.c_str()));

  // The file: NDEV001 (version 20789, 3888 bytes), then TMBINFO with the extra block.
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, f);
  // The sum is a 24-byte header (16 of name with terminator, 4 of version, 4 of size), the 3888
  // bytes of the block, a 20-byte header of name and size, and the 3 extra bytes. The one byte
  // more lets a file that is too long show up in got.
  std::vector<BYTE> b(24 + 3888 + 20 + 3 + 1);
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(f, b.data(), DWORD(b.size()), &got, nullptr));
  CloseHandle(f);
  ASSERT_EQ(24u + 3888 + 20 + 3, got);
  EXPECT_EQ(0, std::memcmp(b.data(), u"NDEV001", 16));
  DWORD version = 0, size = 0;
  std::memcpy(&version, &b[16], 4);
  std::memcpy(&size, &b[20], 4);
  EXPECT_EQ(20789u, version);
  EXPECT_EQ(3888u, size);
  EXPECT_EQ(0, std::memcmp(&b[24 + 3888], u"TMBINFO", 16));
  // The size follows the 16 bytes of the name, and this is its low byte. The extra bytes begin at
  // offset 20, so offset 22 holds the last of them, the 9 of extra_.
  EXPECT_EQ(3, b[24 + 3888 + 16]);
  EXPECT_EQ(9, b[24 + 3888 + 22]);

  // The next OK reuses the library's own file.
  ASSERT_EQ(1, UI_DocumentSheetSetResult(nullptr, &h, ui_test::kPrinter, UI_CALLER_APPLICATION, &set));
  EXPECT_EQ(path, Option374(out.data()));
  DeleteFileW(path.c_str());
}

TEST_F(UiExports, PrintersFolderSavesPerUserAndOthersToPrinterData) {
  std::vector<BYTE> out(DRV_DEVMODE_SHORT_SIZE);
  DOCUMENTPROPERTYHEADER h{};
  h.pdmOut = reinterpret_cast<DEVMODEW*>(out.data());
  h.cbOut = DRV_DEVMODE_SHORT_SIZE;
  UI_SettingsSet set = Set();
  // The shell caller comes first because the user slot must still be empty when it is checked. The
  // folder caller then fills that slot, and 439 changes from 0 to 1.
  ASSERT_EQ(1, UI_DocumentSheetSetResult(nullptr, &h, ui_test::kPrinter, UI_CALLER_SHELL, &set));
  EXPECT_EQ(0, Option439(out.data()));
  EXPECT_EQ(4u, Data(u"N_DevSize").size());
  std::vector<BYTE> ext(DRV_EXTENSION_SIZE);
  EXPECT_FALSE(dset_LoadNdev(printer_, DSET_SLOT_USER, nullptr, nullptr, ext.data()));

  ASSERT_EQ(1, UI_DocumentSheetSetResult(nullptr, &h, ui_test::kPrinter, UI_CALLER_FOLDER, &set));
  EXPECT_EQ(1, Option439(out.data()));
  EXPECT_TRUE(dset_LoadNdev(printer_, DSET_SLOT_USER, nullptr, nullptr, ext.data()));
}

TEST_F(UiExports, SpoolerReachesTheLibraryThroughTheDriverRecord) {
  DWORD direct = DrvDeviceCapabilities(printer_, nullptr, DC_PAPERS, nullptr, nullptr);
  // 0xFFFFFFFF is the -1 of a failed capability query seen as a DWORD. It is ruled out here, since
  // two failures would otherwise pass as equal answers below.
  ASSERT_NE(0xFFFFFFFFu, direct);
  EXPECT_EQ(INT(direct), DeviceCapabilitiesW(ui_test::kPrinter, nullptr, DC_PAPERS, nullptr, nullptr));
  EXPECT_EQ(-1, DeviceCapabilitiesW(u"No such printer", nullptr, DC_PAPERS, nullptr, nullptr));
  EXPECT_EQ(1568, DocumentPropertiesW(nullptr, printer_, nullptr, nullptr, nullptr, 0));
  std::vector<BYTE> out(DRV_DEVMODE_SHORT_SIZE);
  EXPECT_EQ(IDOK, DocumentPropertiesW(nullptr, printer_, nullptr, reinterpret_cast<LPDEVMODEW>(out.data()), nullptr,
                                      DM_OUT_BUFFER));
  EXPECT_EQ(DRV_DRIVER_EXTRA, reinterpret_cast<DEVMODEW*>(out.data())->dmDriverExtra);
  // Without the common property-sheet UI's sheet the prompt fails.
  EXPECT_EQ(0, AdvancedDocumentPropertiesW(nullptr, printer_, nullptr, reinterpret_cast<LPDEVMODEW>(out.data()),
                                           nullptr));
}

}  // namespace

namespace {

TEST_F(UiExports, ColorProfileNameAndItsSize) {
  std::vector<BYTE> dm = AppDevmode();
  auto* in = reinterpret_cast<DEVMODEW*>(dm.data());
  WCHAR name[260]{};
  ULONG size = sizeof name, flags = 0;
  ASSERT_TRUE(DrvQueryColorProfile(printer_, in, QCP_DEVICEPROFILE, name, &size, &flags));
  EXPECT_EQ(ULONG{QCP_PROFILEDISK}, flags);
  // The size is in bytes and includes the terminator: a name of five characters needs 12.
  const ULONG needed = ULONG(2 * (std::u16string(name).size() + 1));
  SetLastError(0);
  // Two bytes have room for a terminator and no more, so the call fails with 122,
  // ERROR_INSUFFICIENT_BUFFER, and puts the needed size into size.
  size = 2;
  EXPECT_FALSE(DrvQueryColorProfile(printer_, in, QCP_DEVICEPROFILE, name, &size, &flags));
  EXPECT_EQ(needed, size);
  EXPECT_EQ(122u, GetLastError());
  // The error is cleared again because an unsupported query mode must fail without setting one;
  // the 122 from above would otherwise still be there.
  SetLastError(0);
  EXPECT_FALSE(DrvQueryColorProfile(printer_, in, 1, name, &size, &flags));
  EXPECT_EQ(0u, GetLastError());
}

TEST_F(UiExports, InitializeKeepsThePrinterIdAndUpgradeNeedsLevelOne) {
  BYTE before[UREG_ID_SIZE], after[UREG_ID_SIZE];
  // The id is read before the event and compared after it: initializing a printer that already has
  // an id must not give it a new one.
  ASSERT_TRUE(ureg_ReadPrinterId(printer_, before));
  EXPECT_TRUE(DrvPrinterEvent(const_cast<LPWSTR>(ui_test::kPrinter), PRINTER_EVENT_INITIALIZE, 0, 0));
  ASSERT_TRUE(ureg_ReadPrinterId(printer_, after));
  EXPECT_EQ(0, std::memcmp(before, after, UREG_ID_SIZE));
  EXPECT_EQ(4u, Data(u"N_DevSize").size());  // the block was rewritten to printer data
  EXPECT_TRUE(DrvPrinterEvent(nullptr, PRINTER_EVENT_INITIALIZE, 0, 0));

  DRIVER_UPGRADE_INFO_1 up{const_cast<LPWSTR>(ui_test::kPrinter), nullptr};
  SetLastError(0);
  // Level 2 is refused although the data is good, and level 1 without data is refused too, so both
  // arguments are checked.
  EXPECT_FALSE(DrvUpgradePrinter(2, reinterpret_cast<LPBYTE>(&up)));
  EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
  EXPECT_FALSE(DrvUpgradePrinter(1, nullptr));
  EXPECT_TRUE(DrvUpgradePrinter(1, reinterpret_cast<LPBYTE>(&up)));
}

}  // namespace

namespace {

TEST(UiCaller, TitlesMatchAndPrinterNamesHoldingThePatternNeedItTwice) {
  EXPECT_TRUE(UI_TitleMatches(u"Tavo 1 Printing Preferences", u"Printing Preferences", u"Tavo 1"));
  EXPECT_FALSE(UI_TitleMatches(u"Tavo 1 Properties", u"Printing Preferences", u"Tavo 1"));
  // This printer's name contains the pattern "Printers", so a title showing just the name proves
  // nothing about the folder. A second occurrence is needed.
  const char16_t* printer = u"Printers Lab";
  EXPECT_FALSE(UI_TitleMatches(u"Printers Lab", u"Printers", printer));
  EXPECT_TRUE(UI_TitleMatches(u"Printers Lab - Printers", u"Printers", printer));
  EXPECT_FALSE(UI_TitleMatches(u"Printers", u"", printer));
  // A sheet the printers folder did not open (mode bit 4 clear) is an application's.
  EXPECT_EQ(UI_CALLER_APPLICATION, UI_DetectCaller(nullptr, printer, 33));
  // 17 is 16 + 1 and has the bit set, while 33 is 32 + 1 and has not. With no window to identify
  // the printers folder, the set bit gives the shell.
  EXPECT_EQ(UI_CALLER_SHELL, UI_DetectCaller(nullptr, printer, 17));
}

}  // namespace

namespace {

TEST_F(UiExports, PapersWithoutAFormAreRegisteredOnce) {
  ASSERT_TRUE(UI_RegisterPaperForms(printer_, db_));
  DWORD needed = 0, count = 0;
  // This call has no buffer and serves only to learn the size, so its result is not checked;
  // needed is.
  EnumFormsW(printer_, 1, nullptr, 0, &needed, &count);
  ASSERT_GT(needed, 0u);
  std::vector<BYTE> b(needed);
  ASSERT_TRUE(EnumFormsW(printer_, 1, b.data(), needed, &needed, &count));
  const DWORD first = count;
  EXPECT_TRUE(UI_RegisterPaperForms(printer_, db_));  // nothing is added twice
  // The size is asked for again, since forms added by mistake would need a larger buffer, and the
  // count should then report them instead of the call failing.
  EnumFormsW(printer_, 1, nullptr, 0, &needed, &count);
  b.resize(needed);
  ASSERT_TRUE(EnumFormsW(printer_, 1, b.data(), needed, &needed, &count));
  EXPECT_EQ(first, count);
  // Every paper of the database now has a form of its name.
  const WORD papers = ddd_GetRecordCount(&db_->model, 10);
  ASSERT_GT(papers, 0);
  INT customs = 0;
  // Records are numbered from 1, so the last one is papers itself.
  for (WORD n = 1; n <= papers; ++n) {
    DddRecord* paper = nullptr;
    ASSERT_EQ(DDD_OK, ddd_ReadRecordAt(DDD_READ_FULL, &db_->model, &db_->base, 10, n, &paper));
    WCHAR custom[ITEM_CUSTOM_NAME_CHARS]{};
    // A custom paper's form goes by the name that item_GetCustomPaperName gives for its slot, any
    // other paper's by the name in its record.
    const bool isCustom = item_IsCustomPaperCode(paper->id);
    if (isCustom) {
      ASSERT_TRUE(item_GetCustomPaperName(item_CustomPaperSlot(paper->id), custom));
    }
    LPCWSTR name = isCustom ? custom : ddd_GetRecordName(paper);
    needed = 0;
    GetFormW(printer_, name, 1, nullptr, 0, &needed);
    ASSERT_GT(needed, 0u) << n;
    std::vector<BYTE> f(needed);
    ASSERT_TRUE(GetFormW(printer_, name, 1, f.data(), needed, &needed));
    const auto* form = reinterpret_cast<const FORM_INFO_1W*>(f.data());
    if (isCustom) {
      ++customs;
      // Form sizes are in thousandths of a millimetre, so 210000 by 297000 is 210 by 297 mm, the
      // size of A4.
      EXPECT_EQ(210000, form->Size.cx);
      EXPECT_EQ(297000, form->Size.cy);
    }
    // Freed after the last use of name, which for an ordinary paper comes from this record.
    ddd_FreeRecord(&paper, -1);
  }
  EXPECT_EQ(1, customs);
}

}  // namespace

namespace {

std::vector<BYTE> DsValue(HANDLE printer, const char16_t* name) {
  DWORD type = 0, needed = 0;
  BYTE b[4]{};
  // The buffer holds four bytes, so a longer value fails like a missing one and gives an empty
  // result. On success needed is at most four, which keeps the copy inside b.
  if (GetPrinterDataExW(printer, u"DsDriver", name, &type, b, sizeof b, &needed) != ERROR_SUCCESS) return {};
  return std::vector<BYTE>(b, b + needed);
}

TEST_F(UiExports, DeviceSheetLeavesANewerStoredBlockAlone) {
  // A block of a later driver version in printer data.
  auto newer = std::make_unique<DrvPrinterData>(*r_.pd);
  // Makes certain that the block in r_ is of the current version, so that adding one really makes
  // a newer one.
  ASSERT_EQ(DRV_DRIVER_VERSION, r_.pd->i8203);
  newer->i8203 = DRV_DRIVER_VERSION + 1;
  ASSERT_TRUE(pd_WriteChunked(printer_, newer.get(), DRV_PRINTERDATA_SIZE, u"PrinterData", u"PrinterDataSize"));
  const std::vector<BYTE> before = Data(u"PrinterData1");
  // The call reports success even though it leaves the stored block unchanged and publishes no
  // values.
  EXPECT_TRUE(UI_DeviceSheetSetResult(printer_, r_.pd.get(), TRUE));
  EXPECT_EQ(before, Data(u"PrinterData1"));
  EXPECT_TRUE(DsValue(printer_, u"printDuplexSupported").empty());

  // The counterpart: the same call over a block of the current version does publish the values, so
  // their absence above comes from the version and not from the arguments.
  ASSERT_TRUE(pd_WriteChunked(printer_, r_.pd.get(), DRV_PRINTERDATA_SIZE, u"PrinterData", u"PrinterDataSize"));
  EXPECT_TRUE(UI_DeviceSheetSetResult(printer_, r_.pd.get(), TRUE));
  EXPECT_EQ(1u, DsValue(printer_, u"printDuplexSupported").size());
  EXPECT_EQ(1u, DsValue(printer_, u"printStaplingSupported").size());
}

}  // namespace
