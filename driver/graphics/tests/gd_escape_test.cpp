// DrvEscape on a PDEV of the recording database: the support query, the
// copy count against the database's maximum, and the private records
// checked against their buffers before anything is kept.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/TextEncoder.h"
#include "driver/common/ddd_Access.h"
#include "driver/graphics/gd_Escape.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/tests/gd_ddi.h"
#include "driver/graphics/tests/gd_fixture.h"
#include "platform/tavo_sim_store.h"
#include "platform/winddi.h"
#include "platform/winerror.h"
#include "platform/winload.h"
#include "platform/winspool.h"
#include "platform/winstring.h"


namespace {

// A JobHeaderBlock of n slots of s bytes, each header `length` long.
std::vector<BYTE> Block(DWORD n, DWORD s, DWORD length, DWORD bktp, DWORD side2) {
  // The block is five words (20 bytes), n slots of s bytes and two arrays of n words, hence s + 8
  // bytes for a slot. Two slots of 256 give 20 + 2 * 264 = 548.
  std::vector<BYTE> b(20 + n * (s + 8), 0);
  // Count, slot size, then the offsets of the slots and of the two arrays. For two slots of 256
  // the offsets are 20, 532 and 540, and the last array ends at 548.
  const DWORD head[5] = {n, s, 20, 20 + n * s, 20 + n * s + 4 * n};
  std::memcpy(b.data(), head, 20);
  for (DWORD k = 0; k < n; ++k) {
    // A slot opens with the length of its header; the header's bytes stay zero, as the tests look
    // at sizes and offsets alone.
    std::memcpy(&b[20 + k * s], &length, 4);
    std::memcpy(&b[20 + n * s + 4 * k], &bktp, 4);
    std::memcpy(&b[20 + n * s + 4 * n + 4 * k], &side2, 4);
  }
  return b;
}

// Starts from a block that passes and spoils one value per case, so that a refusal can be put down
// to that value.
TEST(JobHeaderBlock, SizesAndOffsetsAreCheckedAgainstTheBlock) {
  std::vector<BYTE> b = Block(2, 256, 200, 10, 100);
  ASSERT_EQ(b.size(), 548u);
  EXPECT_EQ(esc_CheckJobHeaders(b.data(), 548), 0);
  EXPECT_EQ(esc_CheckJobHeaders(b.data(), 547), -1) << "one byte less";
  // The length word takes 4 of the slot's 256 bytes and leaves 252, so 253 is one too many.
  EXPECT_EQ(esc_CheckJobHeaders(Block(2, 256, 253, 0, 0).data(), 548), -1) << "a header longer than its slot";
  // Offset 190 itself lies inside the 200-byte header; it is the placeholder starting there that
  // runs past the end.
  EXPECT_EQ(esc_CheckJobHeaders(Block(2, 256, 200, 190, 0).data(), 548), -1) << "@BKTP placeholder past the header";
  EXPECT_EQ(esc_CheckJobHeaders(Block(2, 256, 200, 0, 0xFFFFFFF0u).data(), 548), -1) << "offset far outside";
  std::vector<BYTE> huge = Block(1, 64, 10, 0, 0);
  // With 64-byte slots this count makes 0x20000000 * 72 = 9 * 2^32, which is 0 in 32 bits. A size
  // worked out in 32 bits would come to 20 and seem to fit the block.
  const DWORD bigCount = 0x20000000u;
  std::memcpy(huge.data(), &bigCount, 4);
  EXPECT_EQ(esc_CheckJobHeaders(huge.data(), static_cast<ULONG>(huge.size())), -1) << "a count that overflows";
  // Byte 8 is the low byte of the third word, the offset of the slots, which turns from 20 into
  // 24.
  b[8] = 24;
  EXPECT_EQ(esc_CheckJobHeaders(b.data(), 548), -1) << "slot 0 not at 20";
}

// Brings up a PDEV with a locked surface but starts neither a spooler job nor a document, so a
// test begins in the state before any job and calls DrvStartDoc itself where it needs one. `pdev`,
// `surface` and `so` are what TearDown releases; a test that replaces the PDEV must store the new
// ones there.
struct EscapeTest : ::testing::Test {
  void SetUp() override {
    gd_test::OwnSystemRoot(::testing::UnitTest::GetInstance()->current_test_info()->name());
    tavo_sim_RemoveAllPrinters();
    TAVO_SIM_DRIVER d{};
    d.name = u"Tavo";
    d.version = 3;
    d.dataFile = u"TAVOREC.DDD";
    ASSERT_TRUE(tavo_sim_AddPrinterDriver(&d));
    ASSERT_TRUE(tavo_sim_AddPrinter(u"rec", u"FILE:", u"Tavo"));
    ASSERT_TRUE(OpenPrinterW(u"rec", &printer, nullptr));
    beside = LoadLibraryA("tavojdm.dll");
    ASSERT_NE(beside, nullptr);
    sys_AttachModule(beside, nullptr);
    DRVENABLEDATA data{};
    ASSERT_TRUE(DrvEnableDriver(0x20000, sizeof data, &data));
    GDIINFO gi{};
    DEVINFO di{};
    WCHAR name[] = u"rec";
    pdev = DrvEnablePDEV(nullptr, nullptr, 0, nullptr, sizeof gi, reinterpret_cast<ULONG*>(&gi), sizeof di, &di,
                         reinterpret_cast<HDEV>(static_cast<ULONG_PTR>(0x5EED0)), name, printer);
    ASSERT_NE(pdev, nullptr);
    surface = DrvEnableSurface(pdev);
    so = EngLockSurface(surface);
    ASSERT_NE(so, nullptr);
  }
  void TearDown() override {
    if (so != nullptr) EngUnlockSurface(so);
    if (pdev != nullptr) {
      DrvDisableSurface(pdev);
      DrvDisablePDEV(pdev);
    }
    DrvDisableDriver();
    sys_DetachModule();
    if (beside != nullptr) FreeLibrary(beside);
    ClosePrinter(printer);
  }
  // DrvEscape takes its sizes and pointers in another order and returns an unsigned value. The
  // cast lets the tests compare failures as -1 to -6 instead of as large numbers.
  INT Escape(ULONG code, const void* in, ULONG inSize, void* out = nullptr, ULONG outSize = 0) {
    return static_cast<INT>(DrvEscape(so, code, inSize, const_cast<void*>(in), outSize, out));
  }
  // The handle DrvEnablePDEV returns is the address of the driver's own record, so the tests can
  // look at the state an escape leaves behind.
  DrvPDEV* P() { return reinterpret_cast<DrvPDEV*>(pdev); }
  HANDLE printer = nullptr;
  HMODULE beside = nullptr;
  DHPDEV pdev = nullptr;
  HSURF surface = nullptr;
  SURFOBJ* so = nullptr;
};

// The support query answers with more than yes or no: the copy count gives the maximum of 999, the
// technology escape 4209, a plainly supported one 1 and an unknown one 0.
TEST_F(EscapeTest, SupportQueryCopyCountAndTechnology) {
  const WORD copy = ESC_SETCOPYCOUNT, tech = ESC_GETTECHNOLOGY, headers = ESC_SETJOBHEADERS, other = 4711;
  EXPECT_EQ(Escape(ESC_QUERYESCSUPPORT, &copy, 2), 999);
  EXPECT_EQ(Escape(ESC_QUERYESCSUPPORT, &tech, 2), 4209);
  EXPECT_EQ(Escape(ESC_QUERYESCSUPPORT, &headers, 2), 1);
  EXPECT_EQ(Escape(ESC_QUERYESCSUPPORT, &other, 2), 0);
  // Without a code to ask about the query fails with -1, which a caller can tell from the 0 of an
  // unsupported escape.
  EXPECT_EQ(Escape(ESC_QUERYESCSUPPORT, nullptr, 0), -1);

  const DWORD maximum = ddd_GetMaxCopies(P()->database);
  EXPECT_EQ(maximum, 999u) << "the recording database allows 999 copies";
  // Covers both limits and a value between them: 5000 comes back as 999, 0 as 1 and 3 as 3. The
  // count reported must also be the one the PDEV keeps.
  for (const LONG asked : {5000, 0, 3}) {
    DWORD reported = 0;
    ASSERT_EQ(Escape(ESC_SETCOPYCOUNT, &asked, 4, &reported, 4), 1);
    if (maximum != 0) {
      const DWORD want = asked < 1 ? 1 : (static_cast<DWORD>(asked) < maximum ? asked : maximum);
      EXPECT_EQ(reported, want) << asked;
    }
    EXPECT_EQ(reported, P()->copyCount);
  }
  char techName[8] = {};
  // The name takes five bytes with its terminator, so room for four is refused with 0 and an error
  // code instead of being filled with a cut name.
  EXPECT_EQ(Escape(ESC_GETTECHNOLOGY, "x", 1, techName, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Escape(ESC_GETTECHNOLOGY, "x", 1, techName, 8), 1);
  EXPECT_STREQ(techName, "KORA");
}

// For each kind of record a wrong size is tried first and the right one after it, so that the
// success also shows that the refusal did no lasting harm.
TEST_F(EscapeTest, PrivateRecordsAreCheckedBeforeTheyAreKept) {
  std::vector<BYTE> b = Block(2, 256, 200, 10, 100);
  EXPECT_EQ(Escape(ESC_SETJOBHEADERS, b.data(), 547), -1);
  // The refused block must leave no part of itself behind: the pointer is still null.
  EXPECT_EQ(P()->jobHeaders, nullptr);
  ASSERT_EQ(Escape(ESC_SETJOBHEADERS, b.data(), 548), 1);
  const auto* kept = static_cast<const EscJobHeaders*>(P()->jobHeaders);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->count, 2u);
  EXPECT_EQ(kept->side2Offsets[1], 100u);

  // The application block: its length word may not exceed what came.
  const BYTE shortBlock[8] = {200, 0, 0, 0, 1, 2, 3, 4};
  // The length word promises 200 bytes where 4 follow it.
  EXPECT_EQ(Escape(ESC_APPDATA, shortBlock, sizeof shortBlock), -4);
  const BYTE block[8] = {4, 0, 0, 0, 1, 2, 3, 4};
  ASSERT_EQ(Escape(ESC_APPDATA, block, sizeof block), 1);
  DWORD length = 0;
  // The escape reads a selector: 0 asks for the length, 1 for the data. A caller asks for the
  // length first and then brings a buffer of just that size.
  const WORD askLength = 0, askData = 1;
  ASSERT_EQ(Escape(ESC_GETBLOB, &askLength, 2, &length, 4), 1);
  EXPECT_EQ(length, 4u);
  BYTE back[4] = {};
  EXPECT_EQ(Escape(ESC_GETBLOB, &askData, 2, back, 3), -1) << "the output must take the block exactly";
  ASSERT_EQ(Escape(ESC_GETBLOB, &askData, 2, back, 4), 1);
  // The bytes behind the length word come back, without the word itself: 8 bytes went in, 4 come
  // out.
  EXPECT_EQ(std::memcmp(back, block + 4, 4), 0);

  // The job's headers and application block go with the job.
  WCHAR doc[] = u"doc";
  ASSERT_TRUE(DrvStartDoc(so, doc, 1));
  ASSERT_TRUE(DrvEndDoc(so, 0));
  EXPECT_EQ(P()->jobHeaders, nullptr);
  EXPECT_EQ(P()->blob1, nullptr);
  ASSERT_EQ(Escape(ESC_GETBLOB, &askLength, 2, &length, 4), 1);
  EXPECT_EQ(length, 0u);

  // A document name without a terminator is cut at its room.
  std::vector<WCHAR> longName(600, u'a');
  // 1200 bytes are 600 characters with no terminator among them; 259 are kept, and the terminator
  // follows them.
  ASSERT_EQ(Escape(ESC_SETDOCNAME, longName.data(), 1200), 1);
  EXPECT_EQ(lstrlenW(P()->layout.documentName), 259);
  const WCHAR empty[1] = {0};
  // An empty name is refused, while a name that is too long is cut and accepted.
  EXPECT_EQ(Escape(ESC_SETDOCNAME, empty, 2), -1);

  // The record is read first, so that setting it again at full size hands the driver values of its
  // own. Both directions refuse a size of 100.
  std::vector<BYTE> devmode(sizeof(DrvDevmode));
  EXPECT_EQ(Escape(ESC_GETDEVMODE, nullptr, 0, devmode.data(), 100), -1);
  ASSERT_EQ(Escape(ESC_GETDEVMODE, nullptr, 0, devmode.data(), static_cast<ULONG>(devmode.size())), 1);
  EXPECT_EQ(Escape(ESC_SETDEVMODE, devmode.data(), 100), -1);
  EXPECT_EQ(Escape(ESC_SETDEVMODE, devmode.data(), static_cast<ULONG>(devmode.size())), 1);

  SURFOBJ fake{};
  // The surface points at 32 zero bytes instead of a PDEV. The answer must be 0 with an error
  // code, and the last error is cleared beforehand so that the code can be seen to come from this
  // call.
  BYTE bogus[32] = {};
  fake.dhpdev = reinterpret_cast<DHPDEV>(bogus);
  SetLastError(0);
  EXPECT_EQ(DrvEscape(&fake, ESC_GETSHEETNUMBER, 0, nullptr, 4, &length), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace

namespace {

// The record of the application escapes: `size` is its own length, `sub` picks the function and
// `arg` is its operand. The fields add up to 8 bytes without padding, so `size` must be 8.
struct AppRecord {
  DWORD size;
  WORD sub;
  WORD arg;
};

// Walks through one session, and the order matters: sub 1 of ESC_APPCONTROL turns the mode on, the
// queries and overrides depend on it, and sub 2 turns it off at the end. Failures are told apart
// by number: -4 a wrong size, -3 an unknown capability, -2 an unknown function, -5 a refused value
// and -6 a duplex request without the duplex field.
TEST_F(EscapeTest, ApplicationEscapeModeCapabilitiesAndOverrides) {
  const WORD bitmap = ESC_APPBITMAP;
  EXPECT_EQ(Escape(ESC_QUERYESCSUPPORT, &bitmap, 2), 0) << "the escape mode is off";
  AppRecord on{8, 1, 0};
  EXPECT_EQ(Escape(ESC_APPCONTROL, &on, 4), -4) << "a record shorter than its size";
  // Here all 8 bytes arrive, but the record calls itself 7 long; its size word is checked as well
  // as the size passed.
  AppRecord wrong{7, 1, 0};
  EXPECT_EQ(Escape(ESC_APPCONTROL, &wrong, 8), -4);
  ASSERT_EQ(Escape(ESC_APPCONTROL, &on, 8), 1);
  EXPECT_EQ(Escape(ESC_QUERYESCSUPPORT, &bitmap, 2), 1);

  // Capabilities: the entry's words at 4, 6, 10 and 14 of an 18-byte record.
  AppRecord ask{8, 3, 4353};
  BYTE cap[18] = {};
  EXPECT_EQ(Escape(ESC_APPCONTROL, &ask, 8, cap, 17), -4);
  ASSERT_EQ(Escape(ESC_APPCONTROL, &ask, 8, cap, 18), 1);
  // The words start at offset 6, which is not aligned for a DWORD, so they are copied out instead
  // of being read in place.
  DWORD words[3];
  std::memcpy(words, cap + 6, 12);
  EXPECT_EQ(words[0], 15u);
  EXPECT_EQ(words[1], 65280u);
  EXPECT_EQ(words[2], 65280u);
  AppRecord unknown{8, 3, 4400};
  EXPECT_EQ(Escape(ESC_APPCONTROL, &unknown, 8, cap, 18), -3);
  AppRecord sign{8, 25989, 0};
  DWORD letters = 0;
  ASSERT_EQ(Escape(ESC_APPCONTROL, &sign, 8, &letters, 4), 1);
  EXPECT_EQ(letters, 0x4D515045u) << "MQPE, most significant first";
  AppRecord other{8, 9, 0};
  EXPECT_EQ(Escape(ESC_APPCONTROL, &other, 8), -2);

  // N-up overrides: values other than the page counts are refused.
  AppRecord nup3{8, 4868, 3}, nup4{8, 4868, 4}, none{8, 4868, 0};
  // A value of 3 is refused, while 4 fills three overrides together: 4, 3 and 1. An override of -1
  // means that the setting is left as it is.
  EXPECT_EQ(Escape(ESC_APPQUERY, &nup3, 8), -5);
  ASSERT_EQ(Escape(ESC_APPQUERY, &nup4, 8), 1);
  const AppEscapeState& a = P()->appEscape;
  EXPECT_EQ(a.overrides[0], 4);
  EXPECT_EQ(a.overrides[1], 3);
  EXPECT_EQ(a.overrides[2], 1);
  EXPECT_EQ(a.overrides[3], -1) << "poster and booklet stay";
  EXPECT_EQ(a.overrides[4], 0);
  // Applied for a job and taken back after it.
  const SHORT before = pdev_GetSetting(P(), 295);
  appesc_Apply(P());
  EXPECT_EQ(pdev_GetSetting(P(), 295), 4);
  appesc_Restore(P());
  EXPECT_EQ(pdev_GetSetting(P(), 295), before);
  // An argument of 0 takes the override away again, back to -1.
  ASSERT_EQ(Escape(ESC_APPQUERY, &none, 8), 1);
  EXPECT_EQ(a.overrides[0], -1);

  // Duplex: long or short edge only where the settings carry DM_DUPLEX.
  AppRecord duplex{8, 4866, 4882};
  const bool hasDuplex = (pdev_GetSettingLong(P(), 6) & 0x1000) != 0;
  EXPECT_EQ(Escape(ESC_APPQUERY, &duplex, 8), hasDuplex ? 1 : -6);
  AppRecord query{8, 4865, 0};
  DWORD answer = 0;
  EXPECT_EQ(Escape(ESC_APPQUERY, &query, 8, &answer, 4), 1);
  // The answer uses the numbering of the request, 4880 plus the duplex setting: a setting of 2
  // reads as 4882, the value asked for above.
  EXPECT_EQ(answer, 4880u + static_cast<DWORD>(pdev_GetSettingLong(P(), 16)));

  // The origin mode is chosen before the document starts.
  const WORD originOn = 4609, turn = 4611;
  const INT originAnswer = Escape(ESC_APPMODE, &originOn, 2);
  AppEscapeEntry entry;
  // Whether the capability table has entry 4355 decides which answer is right, so the test follows
  // the table instead of fixing one result. The turn is sent after the origin mode was accepted.
  if (app_EscapeCapability(P(), 4355, &entry) == 0) {
    EXPECT_EQ(originAnswer, 1);
    EXPECT_EQ(Escape(ESC_APPMODE, &turn, 2), 1);
    EXPECT_EQ(a.originOrientation, 1);
  } else {
    EXPECT_EQ(originAnswer, 0) << "escape version 0x3000000 has no origin mode";
    EXPECT_EQ(P()->appEscape.version, 0x3000000u);
  }
  AppRecord off{8, 2, 0};
  ASSERT_EQ(Escape(ESC_APPCONTROL, &off, 8), 1);
  EXPECT_EQ(Escape(ESC_APPQUERY, &nup4, 8), 0) << "mode off: not done";
}

// State 0 blocks the escapes that change settings and state 1 allows them. The same changed record
// is sent in both states, so that the state alone explains the different outcome.
TEST_F(EscapeTest, SettingsEscapesAreBlockedUntilTheStateEscapeAllowsThem) {
  std::vector<BYTE> devmode(sizeof(DrvDevmode));
  ASSERT_EQ(Escape(ESC_GETDEVMODE, nullptr, 0, devmode.data(), static_cast<ULONG>(devmode.size())), 1);
  std::vector<BYTE> changed = devmode;
  // One differing byte is enough for the comparisons below to tell the old settings from the new.
  changed[100] ^= 0x5A;
  const WORD block = 0, allow = 1;
  // No job has begun: the blocking state takes.
  ASSERT_EQ(Escape(ESC_SETSTAMPSTATE, &block, 2), 1);
  // A blocked escape still answers 1, so the return value does not show that nothing happened; the
  // settings themselves have to be compared.
  EXPECT_EQ(Escape(ESC_SETDEVMODE, changed.data(), static_cast<ULONG>(changed.size())), 1);
  EXPECT_EQ(std::memcmp(&P()->settings, devmode.data(), devmode.size()), 0) << "blocked: nothing changed";
  const WCHAR name[] = u"blocked";
  EXPECT_EQ(Escape(ESC_SETDOCNAME, name, sizeof name), 1);
  EXPECT_NE(std::u16string(P()->layout.documentName), u"blocked");
  ASSERT_EQ(Escape(ESC_SETSTAMPSTATE, &allow, 2), 1);
  EXPECT_EQ(Escape(ESC_SETDEVMODE, changed.data(), static_cast<ULONG>(changed.size())), 1);
  EXPECT_EQ(std::memcmp(&P()->settings, changed.data(), changed.size()), 0);

  // Fixed-size records: other sizes change nothing.
  BYTE state[12] = {1, 0, 0, 0, 1, 0, 0, 0, 2, 0};
  EXPECT_EQ(Escape(ESC_SETAPPSTATE, state, 11), -1);
  ASSERT_EQ(Escape(ESC_SETAPPSTATE, state, 12), 1);
  BYTE back[12] = {};
  EXPECT_EQ(Escape(ESC_GETAPPSTATE, nullptr, 0, back, 13), -1);
  ASSERT_EQ(Escape(ESC_GETAPPSTATE, nullptr, 0, back, 12), 1);
  // The comparison covers ten of the twelve bytes and says nothing about the last two.
  EXPECT_EQ(std::memcmp(state, back, 10), 0);
  // Five words: the paper code, then four margins, so appMargins[3] is the fifth word, 40.
  const SHORT page[5] = {9, 10, 20, 30, 40};
  EXPECT_EQ(Escape(ESC_SETPAGEINFO, page, 8), -1);
  ASSERT_EQ(Escape(ESC_SETPAGEINFO, page, 10), 1);
  EXPECT_EQ(P()->pageSetup.appPaperCode, 9);
  EXPECT_EQ(P()->pageSetup.appMargins[3], 40);
  const ULONGLONG value = 0x1122334455667788ull;
  EXPECT_EQ(Escape(ESC_SETJOBVALUE, &value, 4), -1);
  ASSERT_EQ(Escape(ESC_SETJOBVALUE, &value, 8), 1);
  EXPECT_EQ(P()->layout.escapeValue, value);
  const DWORD keep = 1;
  ASSERT_EQ(Escape(ESC_SETJOBOPTION, &keep, 4), 1);
  EXPECT_EQ(P()->layout.keepFile, 1u);
  std::vector<BYTE> block5312(sizeof(DrvPrinterData), 0);
  EXPECT_EQ(Escape(ESC_SETSETTINGSBLOCK, block5312.data(), 5311), -1);

  // Outside a begun sheet side the stamp plan is all zeros.
  BYTE plan[44];
  // Filled with 0xEE first, so that zeros found afterwards must have been written by the escape.
  std::memset(plan, 0xEE, sizeof plan);
  EXPECT_EQ(Escape(ESC_GETSTAMPPLAN, nullptr, 0, plan, 43), -1);
  ASSERT_EQ(Escape(ESC_GETSTAMPPLAN, nullptr, 0, plan, 44), 1);
  EXPECT_TRUE(std::all_of(plan, plan + 44, [](BYTE b) { return b == 0; }));
  const DWORD onWord = 1;
  // Starts at 7 to show that the output is set to 0 even though the call fails.
  DWORD active = 7;
  EXPECT_EQ(Escape(ESC_STAMPMODE, &onWord, 4, &active, 4), -1) << "no sheet side has begun";
  EXPECT_EQ(active, 0u);
}

TEST_F(EscapeTest, MeasurementSystemSetsTheRegionAndRebuildsADerivedPaper) {
  // The region in force is noted here and put back by the last escape of the test.
  const INT region = sys_GetPaperRegion(TRUE);
  const BYTE back = static_cast<BYTE>(region);
  EXPECT_EQ(Escape(ESC_SETMEASURESYSTEM, nullptr, 0), -1);
  // The database does not look the user's region up (feature bit 22 clear):
  // the region read first is 2, so 2 keeps the paper and 1 rebuilds it.
  const BYTE a4 = 2, letter = 1;
  // Set by hand as a marker: it stays 1 while the paper is kept and falls to 0 when the paper is
  // rebuilt.
  P()->outputPaper.derived = 1;
  ASSERT_EQ(Escape(ESC_SETMEASURESYSTEM, &a4, 1), 1);
  EXPECT_EQ(P()->outputPaper.derived, 1u);
  ASSERT_EQ(Escape(ESC_SETMEASURESYSTEM, &letter, 1), 1);
  EXPECT_EQ(sys_GetPaperRegion(TRUE), 1);
  EXPECT_EQ(P()->outputPaper.derived, 0u) << "rebuilt from the database's default paper";
  // A value of 7 is answered with 1 but leaves the region at 1, so success does not mean that the
  // region changed.
  const BYTE ignored = 7;
  ASSERT_EQ(Escape(ESC_SETMEASURESYSTEM, &ignored, 1), 1);
  EXPECT_EQ(sys_GetPaperRegion(TRUE), 1);
  ASSERT_EQ(Escape(ESC_SETMEASURESYSTEM, &back, 1), 1);
  EXPECT_EQ(sys_GetPaperRegion(TRUE), region);
}

// Gives the old PDEV two records, the escape mode and the event mode, then resets into a second
// PDEV of the same printer. The blocks must change owner, not be shared, because the old PDEV is
// destroyed while the new one goes on using them.
TEST_F(EscapeTest, RecordsOfTheDocumentMoveIntoTheResetPdev) {
  std::vector<BYTE> headers = Block(1, 64, 30, 0, 0);
  ASSERT_EQ(Escape(ESC_SETJOBHEADERS, headers.data(), static_cast<ULONG>(headers.size())), 1);
  std::vector<BYTE> cover(768, 0);
  // Offset 16 is where the record's 128-byte part begins, so the letter turns up as part128[0].
  cover[16] = 'S';
  ASSERT_EQ(Escape(ESC_SETFAXCOVER, cover.data(), 768), 1);
  const AppRecord on{8, 1, 0};
  ASSERT_EQ(Escape(ESC_APPCONTROL, &on, 8), 1);
  ASSERT_EQ(Escape(ESC_SETDOCEVENTMODE, nullptr, 0), 1);
  GDIINFO gi{};
  DEVINFO di{};
  WCHAR name[] = u"rec";
  DHPDEV fresh = DrvEnablePDEV(nullptr, nullptr, 0, nullptr, sizeof gi, reinterpret_cast<ULONG*>(&gi), sizeof di,
                               &di, reinterpret_cast<HDEV>(static_cast<ULONG_PTR>(0x5EED0)), name, printer);
  ASSERT_NE(fresh, nullptr);
  ASSERT_TRUE(DrvResetPDEV(pdev, fresh));
  auto* n = reinterpret_cast<DrvPDEV*>(fresh);
  // The old pointers must be null after the move; otherwise both PDEVs would hold the same blocks
  // when the old one is disabled below.
  EXPECT_EQ(P()->jobHeaders, nullptr);
  EXPECT_EQ(P()->coverRecord, nullptr);
  ASSERT_NE(n->jobHeaders, nullptr);
  EXPECT_EQ(static_cast<const EscJobHeaders*>(n->jobHeaders)->slotSize, 64u);
  ASSERT_NE(n->coverRecord, nullptr);
  EXPECT_EQ(static_cast<const EscCoverRecord*>(n->coverRecord)->part128[0], 'S');
  EXPECT_EQ(n->appEscape.mode, 1u);
  // The old record goes first, as GDI does it; the moved blocks live on.
  EngUnlockSurface(so);
  DrvDisableSurface(pdev);
  DrvDisablePDEV(pdev);
  // The members now name the new PDEV, so that TearDown releases this one and not the one already
  // gone.
  pdev = fresh;
  surface = DrvEnableSurface(pdev);
  so = EngLockSurface(surface);
  // Read once more after the old PDEV is disabled: the block must still hold its count of 1.
  EXPECT_EQ(static_cast<const EscJobHeaders*>(n->jobHeaders)->count, 1u);
}

// The 768-byte record is kept as separate parts, and a part whose first word is 0 is not kept at
// all. Reading it back puts the parts together again, but leaves out those whose field is off.
TEST_F(EscapeTest, FaxCoverRecordKeepsItsPartsAndGivesThemBackPerField) {
  BYTE out[768];
  EXPECT_EQ(Escape(ESC_GETFAXCOVER, nullptr, 0, out, 768), -1) << "no record kept";
  std::vector<BYTE> r(768, 0);
  const char16_t subject[] = u"Subject";
  std::memcpy(&r[16], subject, sizeof subject);
  const char16_t doc[] = u"Document";
  std::memcpy(&r[208], doc, sizeof doc);
  // This byte makes the 22-byte part present, so that its absence from the answer further down is
  // due to its field.
  r[732] = 'x';
  EXPECT_EQ(Escape(ESC_SETFAXCOVER, r.data(), 767), -1);
  ASSERT_EQ(Escape(ESC_SETFAXCOVER, r.data(), 768), 1);
  const auto* kept = static_cast<const EscCoverRecord*>(P()->coverRecord);
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(kept->part128, nullptr);
  EXPECT_EQ(kept->part64, nullptr) << "its word was 0";
  EXPECT_NE(kept->part522, nullptr);
  EXPECT_NE(kept->part22, nullptr);
  EXPECT_EQ(kept->part12, nullptr);
  // Fields 0 and 2 on, 4 off: the subject and the name go back, the 22-byte part does not.
  P()->layout.coverFieldsSet = 1;
  // An entry of -1 is a field that is off. Entry 0 governs the subject, entry 2 the document name
  // and entry 4 the 22-byte part.
  const SHORT fields[6] = {3, -1, 5, -1, -1, -1};
  std::memcpy(P()->layout.coverField, fields, sizeof fields);
  P()->sheet.sides = 4;
  ASSERT_EQ(Escape(ESC_GETFAXCOVER, nullptr, 0, out, 768), 1);
  EXPECT_EQ(std::memcmp(out + 16, subject, sizeof subject), 0);
  EXPECT_EQ(std::memcmp(out + 208, doc, sizeof doc), 0);
  // The record holds 'x' at this offset, yet 0 comes back because field 4 is off.
  EXPECT_EQ(out[732], 0);
  WORD sheet = 0;
  std::memcpy(&sheet, out + 730, 2);
  EXPECT_EQ(sheet, 5);
  SHORT words[6];
  std::memcpy(words, out + 4, 12);
  // The field values are returned from byte 4 on, two bytes apiece: words[2] lies at bytes 8 and 9
  // and repeats the 5 of field 2.
  EXPECT_EQ(words[2], 5);
}

}  // namespace
