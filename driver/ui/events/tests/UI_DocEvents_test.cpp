// The document events on a printer DC of the simulated spooler: the real
// graphics driver answers the escapes the library sends (traced by a
// configuration library that forwards every event to tavoiu), the helper
// program's command line is recorded, and the job decodes.
#include "driver/ui/events/UI_DocEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/esc_Records.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/dset_DeviceSettings.h"
#include "driver/common/pjl_JobHeader.h"
#include "driver/common/prndata_Chunked.h"
#include "driver/common/tests/ddd_fixture.h"
#include "driver/common/tests/item_fixture.h"
#include "driver/ui/UI_OutOfDevmode.h"
#include "driver/ui/events/UI_JobStart.h"
#include "driver/ui/events/UI_PageStamps.h"
#include "KoraReader.h"
#include "SQ21Reader.h"
#include "platform/tavo_sim.h"
#include "platform/tavo_sim_info.h"
#include "platform/tavo_sim_monitor.h"
#include "platform/tavo_sim_store.h"
#include "platform/winerror.h"
#include "platform/wininfo.h"
#include "platform/tavo_sim_window.h"
#include "platform/wingdi.h"
#include "platform/wingdi_print.h"
#include "platform/winload.h"
#include "platform/winmem.h"
#include "platform/winspool.h"

namespace {

// A command line split as the system's parser splits it: blanks between
// arguments, quotes group, 2n backslashes before a quote give n and the
// quote groups, 2n+1 give n and a literal quote.
std::vector<std::u16string> SplitCommandLine(const std::u16string& line) {
  std::vector<std::u16string> args;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    if (i >= line.size()) break;
    std::u16string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
      size_t slashes = 0;
      while (i < line.size() && line[i] == u'\\') ++slashes, ++i;
      if (i < line.size() && line[i] == u'"') {
        arg.append(slashes / 2, u'\\');
        if (slashes % 2) {
          arg += u'"';
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(slashes, u'\\');
        if (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) arg += line[i++];
      }
    }
    args.push_back(arg);
  }
  return args;
}

TEST(UiHelperCommandLine, APrinterNameOfBlanksQuotesAndBackslashesStaysOneArgument) {
  const std::u16string names[] = {u"Office", u"Office 2", u"Office\" /DUPLEX:9 /X:\"", u"\\\\server\\queue\\",
                                  u"a\\\"b"};
  for (const std::u16string& name : names) {
    WCHAR line[512];
    ASSERT_TRUE(UI_FormatHelperCommandLine(u"C:\\Driver Dir\\tavohelp.exe", u"7", u"1033", 258, name.c_str(), 2,
                                           line, 512));
    const std::vector<std::u16string> args = SplitCommandLine(line);
    ASSERT_EQ(args.size(), 6u) << std::string(name.begin(), name.end());
    EXPECT_EQ(args[0], u"C:\\Driver Dir\\tavohelp.exe");
    EXPECT_EQ(args[1], u"/ID:7");
    EXPECT_EQ(args[2], u"/LOCALE:1033");
    EXPECT_EQ(args[3], u"/TRAY:258");
    EXPECT_EQ(args[4], u"/PNAME:" + name);
    EXPECT_EQ(args[5], u"/DUPLEX:2");
  }
  WCHAR small[20];
  EXPECT_FALSE(UI_FormatHelperCommandLine(u"p", u"7", u"1033", 1, u"a long printer name", 1, small, 20));
  EXPECT_EQ(small[0], 0) << "nothing half written";
}

// The time field holds five characters: a longer format is cut, not
// written past it (the next field of the record follows right after), and
// the resource file's format converts the two numbers and nothing else.
TEST(UiFaxCover, TimeFieldIsBoundedWhateverTheFormat) {
  struct {
    WCHAR time[6];
    WCHAR guard[4];
  } f{};
  std::memset(f.guard, 0x55, sizeof f.guard);
  UI_FormatCoverTime(u"%02d:%02d", 9, 5, f.time);
  EXPECT_EQ(std::u16string(f.time), u"09:05");
  UI_FormatCoverTime(u"%02d h %02d min", 12, 30, f.time);
  EXPECT_EQ(std::u16string(f.time), u"12 h ");
  // A format that would convert a text (nothing is passed for it) is not used.
  UI_FormatCoverTime(u"%02d:%02d %s", 12, 30, f.time);
  EXPECT_EQ(std::u16string(f.time), u"12:30");
  UI_FormatCoverTime(u"%d%d%d", 12, 30, f.time);
  EXPECT_EQ(std::u16string(f.time), u"12:30");
  for (WCHAR g : f.guard) EXPECT_EQ(g, 0x5555);
}

TEST(UiFaxCover, NarrowRoundTripEmptiesWhatDoesNotFit) {
  WCHAR out[64];
  EXPECT_EQ(UI_NarrowRoundTrip(u"Anna", out, 63), 5);
  EXPECT_EQ(std::u16string(out), u"Anna");
  const std::u16string longName(64, u'x');
  EXPECT_EQ(UI_NarrowRoundTrip(longName.c_str(), out, 63), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(UI_NarrowRoundTrip(u"Anna", out, 1024), 0);
}

TEST(UiStamps, FramePenIsSevenPercentOfTheBoldHeight) {
  LOGFONTW font{};
  font.lfHeight = 36;
  font.lfWeight = 700;
  EXPECT_EQ(UI_StampPenWidth(&font, 600), 21);
  font.lfWeight = 600;
  EXPECT_EQ(UI_StampPenWidth(&font, 600), 18);
}

// ---- On a printer DC ---------------------------------------------------------------

constexpr char16_t kPrinter[] = u"Office \"7\" /ID:99 \\";

class UiDocEventRoad : public ::testing::Test {
 protected:
  virtual const char16_t* DataFile() const { return u"TAVO.DDD"; }
  void SetUp() override {
    ASSERT_TRUE(item_test::BindSettingsLibrary());
    dir_ = ddd_test::ScratchDir(std::string("uiev-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(tavo_sim_SetSystemRoot((dir_ + "/system").c_str()));
    tavo_sim_RemoveAllPrinters();
    TAVO_SIM_DRIVER d{};
    d.name = u"Tavo";
    d.version = 3;
    d.dataFile = DataFile();
    d.configFile = u"UIEVTRACE.DLL";
    ASSERT_TRUE(tavo_sim_AddPrinterDriver(&d));
    ASSERT_TRUE(tavo_sim_AddPrinter(kPrinter, u"FILE:", u"Tavo"));
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(kPrinter, &printer_, &all));
    DddDatabase* db = ddd_Open(printer_);
    ASSERT_NE(db, nullptr);
    ASSERT_TRUE(item_SetAllDefaults(db, r_.dm.get(), r_.pd.get(), kPrinter));
    ddd_Close(db);
    trace_ = LoadLibraryW(u"uievtrace.dll");
    ASSERT_NE(trace_, nullptr);
    take_ = tavo_proc<int (*)(char*, int)>(trace_, "EVTRACE_Take");
    ASSERT_NE(take_, nullptr);
    take_(nullptr, 0);
    tavo_sim_ClearCalls();
    tavo_sim_ClearMessageBoxes();
    tavo_sim_SetUserName(u"Tester");
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    if (trace_) FreeLibrary(trace_);
    tavo_sim_SetUserName(u"Tester");
    tavo_sim_ClearMessageBoxes();
    tavo_sim_RemoveAllPrinters();
    tavo_sim_RemoveAllPrinterDrivers();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // The printer's stored settings, with `changes` applied.
  void StoreDefaults(const std::vector<std::pair<DDMID, LONG>>& changes) {
    for (const auto& [id, value] : changes) {
      WORD type = 0;
      INT size = 0;
      DmValueSlot current = 0;
      ASSERT_EQ(dm_GetValue(id, r_.dm.get(), r_.pd.get(), &type, &size, &current), DM_ST_OK) << id;
      ASSERT_TRUE(item_SetValue(id, r_.dm.get(), r_.pd.get(), size, type, &value)) << id;
    }
    PRINTER_INFO_8W info{reinterpret_cast<LPDEVMODEW>(r_.dm.get())};
    ASSERT_TRUE(SetPrinterW(printer_, 8, reinterpret_cast<LPBYTE>(&info), 0));
    ASSERT_TRUE(pd_WriteChunked(printer_, r_.pd.get(), DRV_PRINTERDATA_SIZE, u"PrinterData", u"PrinterDataSize"));
  }
  std::vector<std::string> Trace() {
    std::vector<char> all(1 << 23);
    const int n = take_(all.data(), static_cast<int>(all.size()));
    EXPECT_LT(n, static_cast<int>(all.size())) << "the trace fits";
    std::vector<std::string> lines;
    std::istringstream in(std::string(all.data(), n > 0 && n < static_cast<int>(all.size()) ? static_cast<size_t>(n) : 0));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // The lines between the end of event `after` and the end of event `until`.
  static std::vector<std::string> Between(const std::vector<std::string>& lines, const std::string& after,
                                          const std::string& until) {
    std::vector<std::string> out;
    bool in = after.empty();
    for (const std::string& l : lines) {
      if (!in) {
        in = l.rfind(after, 0) == 0;
        continue;
      }
      if (l.rfind(until, 0) == 0) break;
      out.push_back(l);
    }
    return out;
  }
  std::string dir_;
  HANDLE printer_ = nullptr;
  HMODULE trace_ = nullptr;
  int (*take_)(char*, int) = nullptr;
  item_test::Records r_;
};

DOCINFOW docInfo(const char16_t* name) {
  DOCINFOW d{};
  d.cbSize = sizeof d;
  d.lpszDocName = name;
  return d;
}

TEST_F(UiDocEventRoad, DocumentStartSendsTheEscapesInOrderWithTheirSizesAndTheDriverTakesThem) {
  StoreDefaults({});
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
  ASSERT_NE(dc, nullptr) << GetLastError();
  const std::u16string longName(300, u'n');
  const DOCINFOW info = docInfo(longName.c_str());
  const int job = StartDocW(dc, &info);
  ASSERT_GT(job, 0);
  ASSERT_GT(StartPage(dc), 0);
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  EXPECT_TRUE(Rectangle(dc, 600, 600, 900, 900));
  ASSERT_GT(EndPage(dc), 0);

  // Past the first page the job settings are locked: a replacement is
  // answered 1 and changes nothing.
  auto dm = std::make_unique<DrvDevmode>();
  ASSERT_EQ(ExtEscape(dc, DRVESC_GETDEVMODE, 0, nullptr, sizeof *dm, reinterpret_cast<LPSTR>(dm.get())), 1);
  const WORD stamp = 0;
  ASSERT_EQ(ExtEscape(dc, DRVESC_SETSTAMPSTATE, 2, reinterpret_cast<LPCSTR>(&stamp), 0, nullptr), 1);
  auto changed = std::make_unique<DrvDevmode>(*dm);
  changed->pub.dmCopies = static_cast<SHORT>(dm->pub.dmCopies + 3);
  EXPECT_EQ(ExtEscape(dc, DRVESC_SETDEVMODE, sizeof *changed, reinterpret_cast<LPCSTR>(changed.get()), 0, nullptr), 1);
  auto back = std::make_unique<DrvDevmode>();
  ASSERT_EQ(ExtEscape(dc, DRVESC_GETDEVMODE, 0, nullptr, sizeof *back, reinterpret_cast<LPSTR>(back.get())), 1);
  EXPECT_EQ(std::memcmp(back.get(), dm.get(), sizeof *dm), 0) << "a locked replacement changes nothing";
  const WORD open = 1;
  ASSERT_EQ(ExtEscape(dc, DRVESC_SETSTAMPSTATE, 2, reinterpret_cast<LPCSTR>(&open), 0, nullptr), 1);
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));

  const std::vector<std::string> lines = Trace();
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  EXPECT_EQ(Between(lines, "event 1 ", "event 5 "),
            (std::vector<std::string>{"event 2 = 1", "esc 5020 in 4 out 0", "esc 5002 in 0 out 5456",
                                      "esc 5028 in 0 out 12", "esc 5009 in 0 out 4", "esc 5005 in 5456 out 0"}))
      << all;
  // After the spooler job exists: the job state, the helper's read of the
  // settings, then the transfer between stamp states 0 and 1.
  EXPECT_EQ(Between(lines, "event 5 ", "event 13 "),
            (std::vector<std::string>{"esc 502A in 0 out 4", "esc 5002 in 0 out 5456", "esc 5002 in 0 out 5456",
                                      "esc 5021 in 2 out 0", "state 0", "esc 5100 in 2 out 0",
                                      "esc 5023 in 522 out 0", "esc 5005 in 5456 out 0", "esc 500B in 5312 out 0",
                                      "esc 5007 in 768 out 0", "esc 5029 in 12 out 0", "esc 5021 in 2 out 0",
                                      "state 1"}))
      << all;
  EXPECT_NE(all.find("event 13 = 1"), std::string::npos) << all;
  EXPECT_EQ(Between(lines, "event 13 ", "event 6 "),
            (std::vector<std::string>{"esc 5002 in 0 out 5456", "esc 5010 in 10 out 0"}))
      << all;
  // Page and document end ask for the stamp plan (none here), the page end
  // without input, the document end with its u32.
  EXPECT_EQ(Between(lines, "event 6 ", "event 7 "), (std::vector<std::string>{"esc 5001 in 0 out 44"})) << all;
  EXPECT_NE(all.find("esc 5001 in 4 out 44\nevent 8 = 1"), std::string::npos) << all;
  EXPECT_NE(all.find("event 10 = 1"), std::string::npos);

  // The helper's command line is recorded, not run; the printer's name
  // comes back as one argument whatever it holds.
  bool found = false;
  for (DWORD i = 0; i < tavo_sim_GetCallCount(); ++i) {
    TAVO_SIM_CALL call{};
    ASSERT_TRUE(tavo_sim_GetCall(i, &call));
    if (std::string(call.function) != "CreateProcessW") continue;
    found = true;
    const std::vector<std::u16string> args = SplitCommandLine(call.text2);
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(args[0], std::u16string(call.text1));
    EXPECT_NE(args[0].find(u"tavohelp.exe"), std::u16string::npos);
    const std::string id = "/ID:" + std::to_string(job);
    EXPECT_EQ(args[1], std::u16string(id.begin(), id.end()));
    EXPECT_EQ(args[2], u"/LOCALE:1033");
    EXPECT_EQ(args[4], std::u16string(u"/PNAME:") + kPrinter);
  }
  EXPECT_TRUE(found) << "the helper program was started";
}

// Option 387 on: the DC's DEVMODE carries the paper and its margins behind
// the short form, and says so in dmDriverExtra.
TEST_F(UiDocEventRoad, MarginsOptionAppendsThePageMarginRecord) {
  StoreDefaults({{387, 0}});
  DEVMODEW* plain = nullptr;
  ASSERT_EQ(UI_DocEventCreateDC(printer_, nullptr, &plain), 1);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(GlobalSize(plain), SIZE_T{DRV_DEVMODE_SHORT_SIZE});
  const WORD extra = plain->dmDriverExtra;
  GlobalFree(plain);

  StoreDefaults({{387, 1}});
  DEVMODEW* with = nullptr;
  ASSERT_EQ(UI_DocEventCreateDC(printer_, nullptr, &with), 1);
  ASSERT_NE(with, nullptr);
  EXPECT_EQ(GlobalSize(with), SIZE_T{1578});
  EXPECT_EQ(with->dmDriverExtra, extra + 10);
  PageMarginRecord m{};
  std::memcpy(&m, reinterpret_cast<BYTE*>(with) + DRV_DEVMODE_SHORT_SIZE, sizeof m);
  EXPECT_EQ(m.paper, static_cast<WORD>(dm_GetEffectiveValue(r_.dm.get(), r_.pd.get(), 8)));
  for (WORD v : {m.left, m.right, m.top, m.bottom}) EXPECT_GT(v, 0);
  GlobalFree(with);
}

// A printer whose spooler record holds no default DEVMODE yet gets the
// database's defaults for its DCs, rather than no DC at all.
TEST_F(UiDocEventRoad, PrinterWithoutStoredDefaultsTakesTheDatabases) {
  DEVMODEW* dm = nullptr;
  ASSERT_EQ(UI_DocEventCreateDC(printer_, nullptr, &dm), 1);
  ASSERT_NE(dm, nullptr);
  EXPECT_EQ(dm->dmSize, DRV_DEVMODE_PUBLIC_SIZE);
  EXPECT_EQ(dm->dmDriverVersion, DRV_PRIVATE_VERSION);
  GlobalFree(dm);
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
  EXPECT_NE(dc, nullptr);
  if (dc) DeleteDC(dc);
}

TEST_F(UiDocEventRoad, EventsWithoutARecordFailAndResetWithoutADocumentSendsNothing) {
  StoreDefaults({});
  HANDLE other = reinterpret_cast<HANDLE>(0x7777);
  EXPECT_EQ(UI_DocumentEvent(other, reinterpret_cast<HDC>(1), DOCUMENTEVENT_STARTDOCPOST, 0, nullptr, 0, nullptr),
            -1);
  EXPECT_EQ(UI_DocumentEvent(other, reinterpret_cast<HDC>(1), DOCUMENTEVENT_RESETDCPOST, 0, nullptr, 0, nullptr), -1);
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  Trace();
  EXPECT_EQ(ResetDCW(dc, nullptr), dc);
  const std::vector<std::string> lines = Trace();
  EXPECT_EQ(lines, (std::vector<std::string>{"event 3 = 1", "event 4 = 1"})) << "no escape before STARTDOC";
  EXPECT_TRUE(DeleteDC(dc));
}

// The first page of the printer's last job, decoded to pixels; ok false
// with the reason.
struct DecodedPage {
  bool ok = false;
  std::string error;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  // Ink: a channel below 224.
  bool Inked(int32_t x, int32_t y) const {
    const uint8_t* q = &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                               sq21_test::WorkBytes(55)];
    return q[1] < 224 || q[2] < 224 || q[3] < 224;
  }
};

DecodedPage LastPage(const char16_t* printer) {
  DecodedPage page;
  char path[1024];
  if (!tavo_sim_GetLastJob(printer, nullptr, path, sizeof path)) return page.error = "no job", page;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> job((std::istreambuf_iterator<char>(in)), {});
  const std::string text(job.begin(), job.end());
  const std::string enter = "@PJL ENTER LANGUAGE=KORA\n";
  const size_t start = text.find(enter), stop = text.rfind("\x1b%-12345X");
  if (start == std::string::npos || stop == std::string::npos || stop < start)
    return page.error = "no KORA stream", page;
  const kora_test::Job kora = kora_test::Read(std::vector<uint8_t>(
      job.begin() + static_cast<std::ptrdiff_t>(start + enter.size()), job.begin() + static_cast<std::ptrdiff_t>(stop)));
  if (!kora.ok || kora.pages.empty() || kora.pages[0].rasters.empty()) return page.error = "no page " + kora.error, page;
  const kora_test::Page& p = kora.pages[0];
  page.width = static_cast<int32_t>(p.Value(0x9A, 0));
  page.height = static_cast<int32_t>(p.Value(0x9A, 1));
  const sq21_test::Plane plane = sq21_test::ReadPlane(p.rasters[0].data, page.width, page.height, 55, 1);
  if (!plane.ok) return page.error = plane.error, page;
  page.pixels = plane.pixels;
  page.ok = true;
  return page;
}

// Inked pixels in the part of the page between the fractions top..bottom of
// its height and left..right of its width; -1 with the reason.
long long InkedPixels(const char16_t* printer, double top, double bottom, double left, double right,
                      std::string* error) {
  const DecodedPage page = LastPage(printer);
  if (!page.ok) return *error = page.error, -1;
  long long inked = 0;
  for (auto y = static_cast<int32_t>(top * page.height); y < static_cast<int32_t>(bottom * page.height); ++y)
    for (auto x = static_cast<int32_t>(left * page.width); x < static_cast<int32_t>(right * page.width); ++x)
      inked += page.Inked(x, y);
  return inked;
}

// A tiled stamp: the page end draws it with GDI between the stamp mode
// escapes, one origin per tile, and its tiles cover the decoded page (the
// drawing is moved by each origin, down to the page's lower half).
TEST_F(UiDocEventRoad, TiledStampDrawnAtPageEndSendsAnOriginPerTileAndShowsOnThePage) {
  ASSERT_EQ(dm_SetTypedValue(r_.dm.get(), r_.pd.get(), 297, 6, u"Test"), 0);
  ASSERT_EQ(dm_SetTypedValue(r_.dm.get(), r_.pd.get(), 299, 6, u"STAMP"), 0);
  ASSERT_EQ(dm_SetTypedValue(r_.dm.get(), r_.pd.get(), 305, 6, u"Arial"), 0);
  // Tiled, 36 points bold, in a box.
  StoreDefaults({{1288, 1}, {306, 36}, {307, 700}, {302, 1}});
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  const DOCINFOW info = docInfo(u"stamped");
  ASSERT_GT(StartDocW(dc, &info), 0);
  ASSERT_GT(StartPage(dc), 0);
  // The page's first drawing begins it: a small square in the corner.
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  EXPECT_TRUE(Rectangle(dc, 10, 10, 20, 20));
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  const std::vector<std::string> lines = Trace();
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  const std::vector<std::string> end = Between(lines, "event 6 ", "event 7 ");
  size_t origins = 0, modes = 0;
  for (const std::string& l : end) {
    origins += l == "esc 5004 in 8 out 0";
    modes += l == "esc 5003 in 4 out 0";
  }
  EXPECT_GE(origins, 2u) << all;
  EXPECT_EQ(modes, 2u) << all;
  EXPECT_NE(all.find("event 7 = 1"), std::string::npos) << all;
  std::string error;
  EXPECT_GT(InkedPixels(kPrinter, 0.5, 1.0, 0.0, 1.0, &error), 100000) << error << ": the tiles reach the lower half";
  // The boxes' left sides down the page's left column are the 21-pixel pen
  // of 36 bold points at 600 dpi (rows through a box's top or bottom side
  // are inked across and left out).
  const DecodedPage page = LastPage(kPrinter);
  ASSERT_TRUE(page.ok) << page.error;
  std::vector<int32_t> runs;
  for (int32_t y = 0; y < page.height; y += 7) {
    int32_t x = 0;
    while (x < page.width / 4 && !page.Inked(x, y)) ++x;
    int32_t run = 0;
    while (x + run < page.width && page.Inked(x + run, y)) ++run;
    if (run > 0 && run < 100) runs.push_back(run);
  }
  ASSERT_GT(runs.size(), 100u);
  std::sort(runs.begin(), runs.end());
  EXPECT_NEAR(runs[runs.size() / 2], 21, 1) << "the pen's width";
}

// One page through the DC: the trace of the escapes and the job's result.
struct JobRun {
  int job = 0;
  bool printed = false;
};

JobRun PrintOnePage(const char16_t* printer) {
  JobRun run;
  HDC dc = CreateDCW(nullptr, printer, nullptr, nullptr);
  if (dc == nullptr) return run;
  const DOCINFOW info = docInfo(u"one page");
  run.job = StartDocW(dc, &info);
  if (run.job > 0 && StartPage(dc) > 0) {
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    Rectangle(dc, 600, 600, 900, 900);
    run.printed = EndPage(dc) > 0 && EndDoc(dc) > 0;
  }
  DeleteDC(dc);
  return run;
}

size_t CountOf(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

// Option 1333: the library writes the job header itself and hands the
// block over; one header of the database's slot size.
TEST_F(UiDocEventRoad, JobHeadersOptionSendsOneHeaderBlockOfTheSlotSize) {
  StoreDefaults({{1333, 1}});
  DddDatabase* db = ddd_Open(printer_);
  ASSERT_NE(db, nullptr);
  const INT slot = pjl_EstimateHeaderSize(&db->model, &db->base);
  ddd_Close(db);
  ASSERT_GT(slot, 4);
  const JobRun run = PrintOnePage(kPrinter);
  EXPECT_TRUE(run.printed);
  const std::vector<std::string> lines = Trace();
  const std::vector<std::string> post = Between(lines, "event 5 ", "event 13 ");
  std::string all;
  for (const std::string& l : post) all += l + "\n";
  const std::string block = "esc 5025 in " + std::to_string(20 + slot + 8) + " out 0";
  EXPECT_EQ(CountOf(post, block), 1u) << all;
  EXPECT_EQ(CountOf(post, "esc 5009 in 0 out 4"), 1u) << "the fax mode asked while building" << all;
  EXPECT_EQ(CountOf(lines, "event 13 = 1"), 1u);
}

// A shared network printer asks once per document; OK prints and tells the
// graphics driver, Cancel stops the job before the helper program starts.
TEST_F(UiDocEventRoad, SharedNetworkPrinterWarnsAndCancelStopsTheJob) {
  StoreDefaults({{336, 1}});
  ASSERT_TRUE(tavo_sim_SetPrinterAttributes(kPrinter, PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_NETWORK));
  tavo_sim_QueueMessageBoxAnswer(IDOK);
  JobRun run = PrintOnePage(kPrinter);
  EXPECT_TRUE(run.printed);
  ASSERT_EQ(tavo_sim_GetMessageBoxCount(), 1u);
  TAVO_SIM_MESSAGEBOX box{};
  ASSERT_TRUE(tavo_sim_GetMessageBox(0, &box));
  EXPECT_EQ(box.type & (MB_OKCANCEL | MB_ICONWARNING), UINT(MB_OKCANCEL | MB_ICONWARNING));
  EXPECT_NE(std::u16string(box.text).find(u"shared"), std::u16string::npos);
  std::vector<std::string> lines = Trace();
  EXPECT_EQ(CountOf(Between(lines, "event 5 ", "event 13 "), "esc 502B in 4 out 0"), 1u);

  tavo_sim_ClearMessageBoxes();
  tavo_sim_ClearCalls();
  tavo_sim_QueueMessageBoxAnswer(IDCANCEL);
  run = PrintOnePage(kPrinter);
  EXPECT_EQ(run.job, SP_ERROR);
  EXPECT_FALSE(run.printed);
  EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 1u);
  lines = Trace();
  EXPECT_EQ(CountOf(lines, "event 13 = -1"), 1u);
  EXPECT_EQ(CountOf(lines, "esc 5021"), 0u) << "no settings transfer";
  EXPECT_EQ(tavo_sim_GetCallCount(), 0u) << "no helper program";

  // Shared but not on the network: no question.
  tavo_sim_ClearMessageBoxes();
  ASSERT_TRUE(tavo_sim_SetPrinterAttributes(kPrinter, PRINTER_ATTRIBUTE_SHARED));
  PrintOnePage(kPrinter);
  for (DWORD i = 0; i < tavo_sim_GetMessageBoxCount(); ++i)
    if (tavo_sim_GetMessageBox(i, &box)) {
      EXPECT_EQ(std::u16string(box.text).find(u"shared"), std::u16string::npos);
    }
  EXPECT_EQ(CountOf(Trace(), "esc 502B"), 0u);
}

// Settings that ask for the print-time prompt show it at the start of the
// document: OK with a user name lets the job print, Cancel stops it before
// the settings go to the driver.
TEST_F(UiDocEventRoad, PrintTimePromptLetsTheJobGoOnOkAndStopsItOnCancel) {
  StoreDefaults({{5164, 1}});
  struct Gesture {
    int button;
    int shown = 0;
  } gesture{1092};
  auto press = [](void* g, HWND dialog, DWORD step) -> BOOL {
    auto* self = static_cast<Gesture*>(g);
    if (step > 0) return FALSE;
    ++self->shown;
    tavo_sim_Type(GetDlgItem(dialog, 1343), u"bob", FALSE);
    tavo_sim_ClickId(dialog, self->button);
    return TRUE;
  };
  tavo_sim_SetModalDriver(press, &gesture);
  JobRun run = PrintOnePage(kPrinter);
  EXPECT_EQ(gesture.shown, 1);
  EXPECT_TRUE(run.printed);
  EXPECT_EQ(CountOf(Trace(), "esc 5021"), 2u) << "the settings went to the driver";

  gesture = Gesture{1091};
  tavo_sim_ClearCalls();
  tavo_sim_QueueMessageBoxAnswer(IDOK);  // the notice that the job was cancelled
  run = PrintOnePage(kPrinter);
  tavo_sim_SetModalDriver(nullptr, nullptr);
  EXPECT_EQ(gesture.shown, 1);
  EXPECT_EQ(run.job, SP_ERROR);
  EXPECT_FALSE(run.printed);
  EXPECT_EQ(CountOf(Trace(), "esc 5021"), 0u) << "no settings transfer";
}

// A job of the system account without a default user name has no owner to
// print for: the document does not start.
TEST_F(UiDocEventRoad, SystemAccountWithoutDefaultUserNameFailsTheDocument) {
  StoreDefaults({});
  tavo_sim_SetUserName(u"SYSTEM");
  const JobRun run = PrintOnePage(kPrinter);
  EXPECT_LE(run.job, 0);
  const std::vector<std::string> lines = Trace();
  EXPECT_EQ(CountOf(lines, "event 5 = -1"), 1u);
}

// On a fax model the record's destination list is empty on this road: the
// transfer no longer sends an empty list that the graphics driver refuses,
// so the document starts.
class UiDocEventFaxRoad : public UiDocEventRoad {
 protected:
  const char16_t* DataFile() const override { return u"TAVOFAX.DDD"; }
};

TEST_F(UiDocEventFaxRoad, FaxModelTransferSucceedsWithoutAList) {
  StoreDefaults({});
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  const DOCINFOW info = docInfo(u"fax");
  EXPECT_GT(StartDocW(dc, &info), 0);
  AbortDoc(dc);
  DeleteDC(dc);
  const std::vector<std::string> lines = Trace();
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  EXPECT_EQ(CountOf(lines, "event 13 = 1"), 1u) << all;
  EXPECT_EQ(CountOf(lines, "esc 5024"), 0u) << all;
  // The empty list the transfer used to send is answered 0 (a failure).
  HDC again = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(ExtEscape(again, DRVESC_SETFAXLIST, 0, nullptr, 0, nullptr), 0);
  DeleteDC(again);
}

// The settings of a job as the property sheet leaves them: the DEVMODE the
// application holds (copies, duplex, grey, two pages a sheet) and the
// extension saved outside it (printer data, store slot 2). The events carry
// both to the graphics driver: its job settings hold the extension, the job
// header says the DEVMODE's settings and the two pages share one sheet.
TEST_F(UiDocEventRoad, SheetSettingsReachTheJobHeaderAndTheSheets) {
  StoreDefaults({});
  auto saved = std::make_unique<DrvDevmode>(*r_.dm);
  ASSERT_TRUE(dset_GetDefaultExtension(printer_, reinterpret_cast<BYTE*>(&saved->ext)));
  ASSERT_EQ(dm_SetTypedValue(saved.get(), r_.pd.get(), 1795, 6, u"kept outside"), 0);
  ASSERT_TRUE(UI_SaveOutOfDevmode(printer_, nullptr, 2, nullptr, reinterpret_cast<BYTE*>(&saved->ext), nullptr, 0));
  auto app = std::make_unique<DrvDevmode>(*r_.dm);
  for (const auto& [id, value] : std::vector<std::pair<DDMID, LONG>>{{12, 3}, {16, 2}, {270, 1}, {295, 2}, {439, 0}}) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot current = 0;
    ASSERT_EQ(dm_GetValue(id, app.get(), r_.pd.get(), &type, &size, &current), DM_ST_OK) << id;
    ASSERT_TRUE(item_SetValue(id, app.get(), r_.pd.get(), size, type, &value)) << id;
  }
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, &app->pub);
  ASSERT_NE(dc, nullptr);
  const DOCINFOW info = docInfo(u"two pages");
  ASSERT_GT(StartDocW(dc, &info), 0);
  auto job = std::make_unique<DrvDevmode>();
  ASSERT_EQ(ExtEscape(dc, DRVESC_GETDEVMODE, 0, nullptr, sizeof *job, reinterpret_cast<LPSTR>(job.get())), 1);
  const auto* kept = reinterpret_cast<LPCWSTR>(dm_GetTypedValue(job.get(), r_.pd.get(), 1795, 6));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(std::u16string(kept), u"kept outside");
  EXPECT_EQ(dm_GetEffectiveValue(job.get(), r_.pd.get(), 295), 2);
  for (int page = 0; page < 2; ++page) {
    ASSERT_GT(StartPage(dc), 0);
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    EXPECT_TRUE(Rectangle(dc, 600, 600, 1800, 1800));
    ASSERT_GT(EndPage(dc), 0);
  }
  ASSERT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));

  char path[1024];
  ASSERT_TRUE(tavo_sim_GetLastJob(kPrinter, nullptr, path, sizeof path));
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  for (const char* line : {"@PJL SET COPIES=3", "@PJL SET DUPLEX=ON", "@PJL SET RENDERMODE=GRAYSCALE"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text.substr(0, text.find("@PJL ENTER"));
  const std::string enter = "@PJL ENTER LANGUAGE=KORA\n";
  const size_t start = text.find(enter), stop = text.rfind("\x1b%-12345X");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(stop, std::string::npos);
  const std::vector<uint8_t> stream(text.begin() + static_cast<std::ptrdiff_t>(start + enter.size()),
                                    text.begin() + static_cast<std::ptrdiff_t>(stop));
  const kora_test::Job kora = kora_test::Read(stream);
  ASSERT_TRUE(kora.ok) << kora.error;
  EXPECT_EQ(kora.pages.size(), 1u) << "two pages on one sheet";
}

// Cover texts drawn at page end: fields that share a position are one line
// joined with " : ", each line placed by its own origin between the cover
// mode escapes, and the texts decode where their positions say.
TEST_F(UiDocEventRoad, CoverTextsAreJoinedByPositionAndDrawnAtPageEnd) {
  ASSERT_EQ(dm_SetTypedValue(r_.dm.get(), r_.pd.get(), 358, 6, u"Arial"), 0);
  // User and document at the top centre, the date at the bottom right;
  // 24-point text.
  StoreDefaults({{1296, 1}, {1298, 1}, {1300, 1}, {351, 0x201}, {353, 0x201}, {355, 0x303}, {359, 24}, {360, 400}});
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  const DOCINFOW info = docInfo(u"report");
  ASSERT_GT(StartDocW(dc, &info), 0);
  ASSERT_GT(StartPage(dc), 0);
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  EXPECT_TRUE(Rectangle(dc, 10, 10, 20, 20));
  FaxCoverRecord cover{};
  ASSERT_EQ(ExtEscape(dc, DRVESC_GETFAXCOVER, 0, nullptr, sizeof cover, reinterpret_cast<LPSTR>(&cover)), 1);
  EXPECT_EQ(std::u16string(cover.user), u"Tester");
  EXPECT_EQ(std::u16string(cover.document), u"report");
  EXPECT_EQ(std::u16string(cover.date).size(), 10u) << "year, month and day";
  EXPECT_EQ(cover.position[ESC_COVER_SENDER], ESC_FIELD_HIDDEN);
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  const std::vector<std::string> lines = Trace();
  std::vector<std::string> end = Between(lines, "event 6 ", "event 7 ");
  if (!end.empty() && end.front() == "esc 5006 in 0 out 768") end.erase(end.begin());  // the test's own
  std::string all;
  for (const std::string& l : end) all += l + "\n";
  EXPECT_EQ(end, (std::vector<std::string>{"esc 5001 in 0 out 44", "esc 5002 in 0 out 5456", "esc 5006 in 0 out 768",
                                           "esc 5008 in 4 out 0", "esc 5004 in 8 out 0", "esc 5004 in 8 out 0",
                                           "esc 5008 in 4 out 0"}))
      << "two lines: user : document, and the date\n" << all;
  std::string error;
  EXPECT_GT(InkedPixels(kPrinter, 0.0, 0.1, 0.3, 0.7, &error), 2000) << error << ": user : document at the top centre";
  EXPECT_GT(InkedPixels(kPrinter, 0.9, 1.0, 0.75, 1.0, &error), 1000) << error << ": the date at the bottom right";
  EXPECT_EQ(InkedPixels(kPrinter, 0.1, 0.9, 0.0, 1.0, &error), 0) << error << ": nothing between";
  EXPECT_EQ(InkedPixels(kPrinter, 0.0, 0.1, 0.75, 1.0, &error), 0) << error << ": nor at the top right";
}

}  // namespace
