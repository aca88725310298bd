/*
 * Exercises the calls made on an open database: printer lookup, item defaults, feature words,
 * paper searches, and the small helpers for paths, sizes and codes. Tests get a DddDatabase either
 * from a printer handle through ddd_Open or from a file through ddd_OpenFile, pass on the database
 * or its model image, and finish with ddd_Close. Strings handed out by the calls belong to the
 * test, which releases them with ddd_FreeMemory. The DddAccess fixture sets up the system root and
 * removes the simulated printers and drivers, so that no test sees those of another.
 */
#include "driver/common/ddd_Access.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/common/tests/ddd_fixture.h"
#include "platform/winmem.h"

namespace {

class DddAccess : public ::testing::Test {
 protected:
  void SetUp() override { ddd_test::OwnSystemRoot("access"); }
  // Handles are closed before their printers are removed, and the printers go before the drivers
  // they were added with. This also runs after an ASSERT has left a test early, so tests need no
  // cleanup of their own for printers.
  void TearDown() override {
    for (HANDLE h : printers_) ClosePrinter(h);
    tavo_sim_RemoveAllPrinters();
    tavo_sim_RemoveAllPrinterDrivers();
  }
  // Remembers the handle for TearDown. A null handle is returned but not stored, so the caller has
  // to check it and ClosePrinter is not given it.
  HANDLE Printer(const char16_t* name, const char16_t* dataFile, const char16_t* driverPath = nullptr) {
    HANDLE h = ddd_test::AddPrinter(name, name, dataFile, driverPath);
    if (h) printers_.push_back(h);
    return h;
  }
  // Owned by the fixture: a test that closed one of these itself would have it closed twice.
  std::vector<HANDLE> printers_;
};

TEST_F(DddAccess, OpensThePrintersDatabase) {
  HANDLE p = Printer(u"Tavo Sample", u"TAVO.DDD");
  ASSERT_NE(nullptr, p);
  DddDatabase* db = ddd_Open(p);
  ASSERT_NE(nullptr, db);
  INT error = -1;
  LPWSTR name = ddd_GetModelName(db, &error);
  ASSERT_NE(nullptr, name);
  EXPECT_EQ(std::u16string(u"Tavo CL600 KORA"), name);
  EXPECT_EQ(DDD_ERR_NONE, error);
  ddd_FreeMemory(name);
  EXPECT_EQ(nullptr, db->policy);
  EXPECT_EQ(999u, ddd_GetMaxCopies(db));
  EXPECT_EQ(2, ddd_GetColorType(db));
  EXPECT_EQ(1, ddd_GetModelClass(&db->model));

  LPWSTR s = nullptr;
  ASSERT_EQ(DDD_OK, ddd_GetDriverString(&db->model, 12, &s));
  // The question mark comes back as stored; this call does not fill it in.
  EXPECT_EQ(std::u16string(u"tavo?S.dll"), s);
  ddd_FreeMemory(s);
  ASSERT_EQ(DDD_OK, ddd_GetRegistryPath(&db->model, 1, &s));
  EXPECT_EQ(std::u16string(u"Software\\Tavo\\CL600"), s);
  ddd_FreeMemory(s);
  EXPECT_EQ(DDD_FAIL, ddd_GetDriverString(&db->model, 15, &s));
  EXPECT_TRUE(ddd_Close(db));

  // Works from the printer handle alone, after the database above was closed, and returns a full
  // path in the driver directory instead of the bare file name.
  LPWSTR dll = ddd_GetDLLName(p, 13);
  ASSERT_NE(nullptr, dll);
  EXPECT_EQ(std::u16string(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\zbres.dll"), dll);
  ddd_FreeMemory(dll);
}

TEST_F(DddAccess, PrintersWithoutDatabaseFail) {
  struct Case { const char16_t* printer; const char16_t* dataFile; } cases[] = {
      {u"No File", u"MISSING.DDD"}, {u"Not A Database", u"TAVOIM.DLL"}};
  for (const Case& c : cases) {
    HANDLE p = Printer(c.printer, c.dataFile);
    // The printer itself must exist, so that the null below comes from its data file and not from
    // a bad handle.
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(nullptr, ddd_Open(p));
  }
  EXPECT_EQ(nullptr, ddd_Open(nullptr));
  EXPECT_EQ(0xFFFF, ddd_GetColorType(nullptr));
}

TEST_F(DddAccess, ItemDefaultsAndLetterRule) {
  // The user locale of the simulated system is 0x0409: country code 1.
  struct Case { const char* file; WORD ddmid; ULONG_PTR value; WORD type; } cases[] = {
      {"TAVO.DDD", 8, 9, 2},       // A4 stored, bit 22 of key 26 clear
      {"TAVO5632.DDD", 8, 1, 2},   // bit 22 set: Letter for a Letter country
      {"TAVO5632.DDD", 1824, 1, 2},
      {"TAVO.DDD", 20, 600, 2},
      {"TAVO.DDD", 24, 1, 5},
      {"TAVO.DDD", 270, 2, 3},
      {"TAVO.DDD", 4355, 1, 5},
  };
  for (const Case& c : cases) {
    std::u16string path = ddd_test::WindowsPath(ddd_test::ModulePath(c.file));
    DddDatabase* db = ddd_OpenFile(path.c_str());
    ASSERT_NE(nullptr, db);
    ULONG_PTR value = 0;
    WORD type = 0;
    INT error = -1;
    EXPECT_TRUE(ddd_GetItemValue(db, c.ddmid, &value, &type, &error)) << c.ddmid;
    EXPECT_EQ(c.value, value) << c.ddmid;
    EXPECT_EQ(c.type, type) << c.ddmid;
    EXPECT_EQ(DDD_ERR_NONE, error);
    // Reuses the variables of the successful call, so it has to come after their checks. As error
    // holds DDD_ERR_NONE by now, the next line also proves that a failure overwrites it.
    EXPECT_FALSE(ddd_GetItemValue(db, 999, &value, &type, &error));  // no such item
    EXPECT_EQ(DDD_ERR_NOT_FOUND, error);
    ddd_Close(db);
  }
}

DddDatabase* OpenModel(const char* file) {
  std::u16string path = ddd_test::WindowsPath(ddd_test::ModulePath(file));
  return ddd_OpenFile(path.c_str());
}

// The format version that gates feature word 1 is the one of each open
// database, not of the one opened last.
TEST_F(DddAccess, FeatureWordsFollowEachDatabasesFormat) {
  // Both databases stay open together, with the 5631 one opened last. A version shared between
  // them would make word 1 of v5632 read as 0 below.
  DddDatabase* v5632 = OpenModel("TAVO5632.DDD");
  DddDatabase* v5631 = OpenModel("TAVO5631.DDD");
  ASSERT_NE(nullptr, v5632);
  ASSERT_NE(nullptr, v5631);
  DWORD words[2];
  ASSERT_TRUE(ddd_GetFeatureFlags(&v5631->model, words));
  EXPECT_EQ(0x00400000u, words[0]);
  EXPECT_EQ(0u, words[1]);  // key 39 present but not read at 5631
  ASSERT_TRUE(ddd_GetFeatureFlags(&v5632->model, words));
  EXPECT_EQ(3u, words[1]);
  // Selector 33 means bit 33 - 32 = 1 of word 1. The value 3 has that bit set, while the 5631
  // database reports the whole word as 0.
  EXPECT_TRUE(ddd_HasFeature(&v5632->model, DDD_FEATURE_BIT(33)));
  EXPECT_FALSE(ddd_HasFeature(&v5631->model, DDD_FEATURE_BIT(33)));
  ddd_Close(v5631);
  ddd_Close(v5632);

  // Bit 22 of word 0 and bit 1 of word 1 are set, so selectors 22 and 33 match while 21 and 32 do
  // not. A plain mask such as 0x00400000 is accepted too and is tested against word 0. Selector 64
  // would need a third word and must give FALSE.
  const DWORD w[2] = {0x00400000u, 0x2u};
  struct Case { DWORD selector; BOOL expect; } cases[] = {
      {DDD_FEATURE_BIT(22), TRUE}, {DDD_FEATURE_BIT(21), FALSE}, {DDD_FEATURE_BIT(33), TRUE},
      {DDD_FEATURE_BIT(32), FALSE}, {0x00400000u, TRUE}, {0x00000001u, FALSE}, {DDD_FEATURE_BIT(64), FALSE}};
  for (const Case& c : cases) EXPECT_EQ(c.expect, ddd_TestFeatureBit(w, c.selector)) << std::hex << c.selector;
}

TEST_F(DddAccess, PapersBySizeCodeAndName) {
  DddDatabase* db = OpenModel("TAVO.DDD");
  ASSERT_NE(nullptr, db);
  // The mode decides which part of the key counts: the code, the two sizes or the name. Sizes are
  // in tenths of a millimetre and need not be exact: 2165 x 2800 still finds Letter, which is 2159
  // x 2794. A null name marks a search that must fail.
  struct Case { INT mode; DddPaperInfo key; WORD code; const char16_t* name; } cases[] = {
      {DDD_FIND_BY_CODE, {5, 0, 0, nullptr}, 5, u"Legal"},
      {DDD_FIND_BY_SIZE, {0, 2970, 2100, nullptr}, 9, u"A4"},  // turned
      {DDD_FIND_BY_SIZE, {0, 2165, 2800, nullptr}, 1, u"Letter"},
      {DDD_FIND_BY_NAME, {0, 0, 0, const_cast<LPWSTR>(u"A5")}, 11, u"A5"},
      {DDD_FIND_BY_CODE, {3, 0, 0, nullptr}, 0, nullptr},
  };
  for (const Case& c : cases) {
    // Zeroed because ddd_FreePaperInfo below also runs after a search that found nothing.
    DddPaperInfo found{};
    INT error = -1;
    BOOL ok = ddd_FindPaper(db, 8, c.mode, &c.key, &found, &error);
    EXPECT_EQ(c.name != nullptr, ok != 0);
    if (c.name) {
      EXPECT_EQ(c.code, found.paperCode);
      EXPECT_EQ(std::u16string(c.name), found.name);
    } else {
      EXPECT_EQ(DDD_ERR_NOT_FOUND, error);
    }
    ddd_FreePaperInfo(&found);
  }
  WORD w = 0, l = 0;
  INT error = -1;
  EXPECT_TRUE(ddd_GetDefaultPaperSize(db, 8, &w, &l, &error));
  EXPECT_EQ(2100, w);
  EXPECT_EQ(2970, l);
  LPWSTR name = ddd_GetDefaultPaperName(db, 8, &error);
  EXPECT_EQ(std::u16string(u"A4"), name);
  ddd_FreeMemory(name);
  // Item 8 holds 16-bit values, type 2 in the defaults test, so the code is passed as the address
  // of a SHORT. Legal is 14 inches long: 14 x 254 = 3556.
  SHORT legal = 5;
  WORD w2 = 0, l2 = 0;
  EXPECT_TRUE(ddd_GetPaperDimensions(db, 8, &legal, &w, &l, &w2, &l2, &error));
  EXPECT_EQ(3556, l);
  EXPECT_TRUE(ddd_HasItemValue(db, 8, &legal));
  SHORT executive = 7;
  EXPECT_FALSE(ddd_HasItemValue(db, 8, &executive));
  ddd_Close(db);
}

TEST(DddAccessPure, SizesMatch) {
  // Each side may differ by up to 10, and the sheet may be turned. 2110 against 2100 is 10 off and
  // passes, 2111 is 11 off and fails, as does 2981 against 2970.
  struct Case { LONG w1, l1, w2, l2; BOOL expect; } cases[] = {
      {2100, 2970, 2970, 2100, TRUE},  {2100, 2970, 2110, 2980, TRUE}, {2100, 2970, 2111, 2970, FALSE},
      {2970, 2100, 2980, 2090, TRUE},  {2100, 2100, 2105, 2095, TRUE}, {2100, 2970, 2100, 2981, FALSE}};
  for (const Case& c : cases) EXPECT_EQ(c.expect, ddd_SizesMatch(c.w1, c.l1, c.w2, c.l2)) << c.w2 << "x" << c.l2;
}

TEST(DddAccessPure, DriverDirOfPath) {
  // The directory keeps its last backslash. The extension must be .dll in either case, and a bare
  // file name has no directory to give.
  struct Case { const char16_t* path; const char16_t* dir; } cases[] = {
      {u"C:\\d\\x.dll", u"C:\\d\\"},      {u"C:\\d\\X.DLL", u"C:\\d\\"},
      {u"C:\\d\\x.drv", nullptr},           {u"x.dll", nullptr},
      {u"C:\\a\\b\\tavoim.Dll", u"C:\\a\\b\\"}};
  for (const Case& c : cases) {
    LPWSTR dir = drv_DriverDirOfPath(c.path);
    if (c.dir) {
      ASSERT_NE(nullptr, dir);
      EXPECT_EQ(std::u16string(c.dir), dir);
    } else {
      EXPECT_EQ(nullptr, dir);
    }
    ddd_FreeMemory(dir);
  }
}

TEST(DddAccessPure, CustomPaperSlots) {
  // 0xFFFF means no counterpart, in both directions. Code 287 and slot 5 belong together, and 286
  // just below is not a custom code; 301 still is one, but slot 20 has no code.
  EXPECT_EQ(0xFFFF, item_CustomPaperSlot(267));
  EXPECT_EQ(287, item_CustomPaperCode(5));
  EXPECT_EQ(5, item_CustomPaperSlot(287));
  EXPECT_EQ(0xFFFF, item_CustomPaperCode(20));
  EXPECT_TRUE(item_IsCustomPaperCode(301));
  EXPECT_FALSE(item_IsCustomPaperCode(286));
}

TEST_F(DddAccess, MarksTheUserModeDriver) {
  HANDLE p = Printer(u"Tavo Marker", u"TAVO.DDD");
  ASSERT_TRUE(drv_MarkUserModeDriver(p));
  WCHAR text[64] = {};
  DWORD type = 0, needed = 0;
  // The size is given in bytes and leaves out the last WCHAR, which stays zero, so text is
  // terminated whatever the call writes.
  ASSERT_EQ(0u, GetPrinterDataW(p, u"SPLUserModePrinterDriver", &type, reinterpret_cast<BYTE*>(text),
                                sizeof(text) - 2, &needed));
  EXPECT_EQ(std::u16string(u"TAVOIM.DLL"), text);
}

}  // namespace
