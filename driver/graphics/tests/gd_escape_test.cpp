// DrvEscape on a PDEV of the recording database: the support query, the
// copy count against the database's maximum, and the private records
// checked against their buffers before anything is kept.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/ddd_Access.h"
#include "driver/graphics/gd_Escape.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/tests/gd_fixture.h"
#include "platform/tavo_sim_store.h"
#include "platform/winddi.h"
#include "platform/winerror.h"
#include "platform/winload.h"
#include "platform/winspool.h"
#include "platform/winstring.h"

extern "C" {
BOOL DrvEnableDriver(ULONG, ULONG, DRVENABLEDATA*);
void DrvDisableDriver();
DHPDEV DrvEnablePDEV(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*, HDEV, LPWSTR, HANDLE);
void DrvDisablePDEV(DHPDEV);
HSURF DrvEnableSurface(DHPDEV);
void DrvDisableSurface(DHPDEV);
ULONG DrvEscape(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);
BOOL DrvStartDoc(SURFOBJ*, LPWSTR, DWORD);
BOOL DrvEndDoc(SURFOBJ*, FLONG);
}

namespace {

// A JobHeaderBlock of n slots of s bytes, each header `length` long.
std::vector<BYTE> Block(DWORD n, DWORD s, DWORD length, DWORD bktp, DWORD side2) {
  std::vector<BYTE> b(20 + n * (s + 8), 0);
  const DWORD head[5] = {n, s, 20, 20 + n * s, 20 + n * s + 4 * n};
  std::memcpy(b.data(), head, 20);
  for (DWORD k = 0; k < n; ++k) {
    std::memcpy(&b[20 + k * s], &length, 4);
    std::memcpy(&b[20 + n * s + 4 * k], &bktp, 4);
    std::memcpy(&b[20 + n * s + 4 * n + 4 * k], &side2, 4);
  }
  return b;
}

TEST(JobHeaderBlock, SizesAndOffsetsAreCheckedAgainstTheBlock) {
  std::vector<BYTE> b = Block(2, 256, 200, 10, 100);
  ASSERT_EQ(b.size(), 548u);
  EXPECT_EQ(esc_CheckJobHeaders(b.data(), 548), 0);
  EXPECT_EQ(esc_CheckJobHeaders(b.data(), 547), -1) << "one byte less";
  EXPECT_EQ(esc_CheckJobHeaders(Block(2, 256, 253, 0, 0).data(), 548), -1) << "a header longer than its slot";
  EXPECT_EQ(esc_CheckJobHeaders(Block(2, 256, 200, 190, 0).data(), 548), -1) << "@BKTP placeholder past the header";
  EXPECT_EQ(esc_CheckJobHeaders(Block(2, 256, 200, 0, 0xFFFFFFF0u).data(), 548), -1) << "offset far outside";
  std::vector<BYTE> huge = Block(1, 64, 10, 0, 0);
  const DWORD bigCount = 0x20000000u;
  std::memcpy(huge.data(), &bigCount, 4);
  EXPECT_EQ(esc_CheckJobHeaders(huge.data(), static_cast<ULONG>(huge.size())), -1) << "a count that overflows";
  b[8] = 24;
  EXPECT_EQ(esc_CheckJobHeaders(b.data(), 548), -1) << "slot 0 not at 20";
}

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
  INT Escape(ULONG code, const void* in, ULONG inSize, void* out = nullptr, ULONG outSize = 0) {
    return static_cast<INT>(DrvEscape(so, code, inSize, const_cast<void*>(in), outSize, out));
  }
  DrvPDEV* P() { return reinterpret_cast<DrvPDEV*>(pdev); }
  HANDLE printer = nullptr;
  HMODULE beside = nullptr;
  DHPDEV pdev = nullptr;
  HSURF surface = nullptr;
  SURFOBJ* so = nullptr;
};

TEST_F(EscapeTest, SupportQueryCopyCountAndTechnology) {
  const WORD copy = ESC_SETCOPYCOUNT, tech = ESC_GETTECHNOLOGY, headers = ESC_SETJOBHEADERS, other = 4711;
  EXPECT_EQ(Escape(ESC_QUERYESCSUPPORT, &copy, 2), 999);
  EXPECT_EQ(Escape(ESC_QUERYESCSUPPORT, &tech, 2), 4209);
  EXPECT_EQ(Escape(ESC_QUERYESCSUPPORT, &headers, 2), 1);
  EXPECT_EQ(Escape(ESC_QUERYESCSUPPORT, &other, 2), 0);
  EXPECT_EQ(Escape(ESC_QUERYESCSUPPORT, nullptr, 0), -1);

  const DWORD maximum = ddd_GetMaxCopies(P()->database);
  EXPECT_EQ(maximum, 999u) << "the recording database allows 999 copies";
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
  EXPECT_EQ(Escape(ESC_GETTECHNOLOGY, "x", 1, techName, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Escape(ESC_GETTECHNOLOGY, "x", 1, techName, 8), 1);
  EXPECT_STREQ(techName, "KORA");
}

TEST_F(EscapeTest, PrivateRecordsAreCheckedBeforeTheyAreKept) {
  std::vector<BYTE> b = Block(2, 256, 200, 10, 100);
  EXPECT_EQ(Escape(ESC_SETJOBHEADERS, b.data(), 547), -1);
  EXPECT_EQ(P()->jobHeaders, nullptr);
  ASSERT_EQ(Escape(ESC_SETJOBHEADERS, b.data(), 548), 1);
  const auto* kept = static_cast<const EscJobHeaders*>(P()->jobHeaders);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->count, 2u);
  EXPECT_EQ(kept->side2Offsets[1], 100u);

  // The application block: its length word may not exceed what came.
  const BYTE shortBlock[8] = {200, 0, 0, 0, 1, 2, 3, 4};
  EXPECT_EQ(Escape(ESC_APPDATA, shortBlock, sizeof shortBlock), -4);
  const BYTE block[8] = {4, 0, 0, 0, 1, 2, 3, 4};
  ASSERT_EQ(Escape(ESC_APPDATA, block, sizeof block), 1);
  DWORD length = 0;
  const WORD askLength = 0, askData = 1;
  ASSERT_EQ(Escape(ESC_GETBLOB, &askLength, 2, &length, 4), 1);
  EXPECT_EQ(length, 4u);
  BYTE back[4] = {};
  EXPECT_EQ(Escape(ESC_GETBLOB, &askData, 2, back, 3), -1) << "the output must take the block exactly";
  ASSERT_EQ(Escape(ESC_GETBLOB, &askData, 2, back, 4), 1);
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
  ASSERT_EQ(Escape(ESC_SETDOCNAME, longName.data(), 1200), 1);
  EXPECT_EQ(lstrlenW(P()->layout.documentName), 259);
  const WCHAR empty[1] = {0};
  EXPECT_EQ(Escape(ESC_SETDOCNAME, empty, 2), -1);

  std::vector<BYTE> devmode(sizeof(DrvDevmode));
  EXPECT_EQ(Escape(ESC_GETDEVMODE, nullptr, 0, devmode.data(), 100), -1);
  ASSERT_EQ(Escape(ESC_GETDEVMODE, nullptr, 0, devmode.data(), static_cast<ULONG>(devmode.size())), 1);
  EXPECT_EQ(Escape(ESC_SETDEVMODE, devmode.data(), 100), -1);
  EXPECT_EQ(Escape(ESC_SETDEVMODE, devmode.data(), static_cast<ULONG>(devmode.size())), 1);

  SURFOBJ fake{};
  BYTE bogus[32] = {};
  fake.dhpdev = reinterpret_cast<DHPDEV>(bogus);
  SetLastError(0);
  EXPECT_EQ(DrvEscape(&fake, ESC_GETSHEETNUMBER, 0, nullptr, 4, &length), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
