/*
 * Tests stamp geometry, administrator detection, the tray resource table, the built-in stamps and
 * the stored stamps of a printer. The first four tests call their functions directly, setting up
 * the simulated group membership or the attached module where they need it and undoing that at the
 * end. The Stamps fixture opens a store, and its two tests work on it through printer_. Those two
 * depend on the order of their steps: each save, delete or injected failure sets the state that
 * the next check counts.
 */
#include "driver/common/stamp_Stamps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/tests/setmodel_fixture.h"
#include "driver/common/ureg_UserStore.h"
#include "platform/tavo_sim_store.h"
#include "platform/winerror.h"
#include "platform/winmem.h"

namespace {

TEST(StampPlacement, TilesAndAlignment) {
  StampPlacement p;
  // A partly visible tile counts as a whole one: 2100 / 1000 rounds up to 3 columns and 2970 / 500
  // to 6 rows, which gives the 18 returned.
  EXPECT_EQ(18, stamp_ComputePlacement(2100, 2970, 1000, 500, 0, 0, 0, &p));
  EXPECT_EQ(3, p.columns);
  EXPECT_EQ(6, p.rows);
  float x = 0, y = 0;
  // Tiles are numbered along a row first: 17 = 5 * 3 + 2. The point is then shifted by whole
  // boxes, x = 2 * 1000 + 10 and y = 5 * 500 + 20.
  EXPECT_EQ(0, stamp_MapPoint(&p, 10, 20, 17, &x, &y));
  EXPECT_FLOAT_EQ(2010, x);  // column 2, row 5
  EXPECT_FLOAT_EQ(2520, y);
  EXPECT_EQ(-1, stamp_MapPoint(&p, 0, 0, 18, &x, &y));  // tile number = tile count
  // 0x202 centres a single box, (2100 - 1000) / 2 = 550 and (2970 - 500) / 2 = 1235, and columns
  // drops to 0 because nothing is tiled. 0x303 below takes the full remainders, 1100 and 2470.
  EXPECT_EQ(1, stamp_ComputePlacement(2100, 2970, 1000, 500, 0, 0, 0x202, &p));
  EXPECT_FLOAT_EQ(550, p.dx);
  EXPECT_FLOAT_EQ(1235, p.dy);
  EXPECT_EQ(0, p.columns);
  EXPECT_EQ(1, stamp_ComputePlacement(2100, 2970, 1000, 500, 0, 0, 0x303, &p));
  EXPECT_FLOAT_EQ(1100, p.dx);
  EXPECT_FLOAT_EQ(2470, p.dy);
  EXPECT_EQ(1, stamp_ComputePlacement(2100, 2970, 1000, 500, 90, 0, 0x101, &p));
  EXPECT_NEAR(1000, p.dy, 1e-3);  // rotated about a corner: the box hangs down by its width
  EXPECT_NEAR(1, p.m12, 1e-6);
  // Boxes without area cannot tile: no division by zero, a refusal.
  struct Bad { float w, h; SHORT angle; } bad[] = {{0, 500, 0}, {1000, 0, 0}, {0, 0, 0}, {1000, 500, 135}};
  for (const Bad& b : bad) EXPECT_EQ(-1, stamp_ComputePlacement(2100, 2970, b.w, b.h, b.angle, 0, 0, &p)) << b.w;
  EXPECT_EQ(1, stamp_ComputePlacement(2100, 2970, 0, 0, 0, 0, 0x101, &p));  // aligned: nothing divided
  EXPECT_EQ(-1, stamp_ComputePlacement(2100, 2970, 1, 1, 0, 0, 0, nullptr));
}

TEST(Admin, OnlyAnEnabledAdministratorsGroupCounts) {
  // A deny-only group is listed in the user's token but grants no rights, so it has to count as
  // not being an administrator.
  struct Case { int mode; BOOL admin; } cases[] = {
      {TAVO_SIM_ADMIN_NONE, FALSE}, {TAVO_SIM_ADMIN_ENABLED, TRUE}, {TAVO_SIM_ADMIN_DENY_ONLY, FALSE}};
  for (const Case& c : cases) {
    tavo_sim_SetAdminMembership(c.mode);
    EXPECT_EQ(c.admin, sys_IsUserAdmin()) << c.mode;
  }
  // Keeps the membership set by the last case from reaching later tests.
  tavo_sim_ResetInfo();
}

TEST(TrayTable, BothDirections) {
  WORD ids[4], fifth = 0, fourth = 0;
  // Both lookups must agree on the spacing of the table: 6194 and 6209 lie 45 and 60 above 6149,
  // just as 6192 and 6207 lie 45 and 60 above 6147.
  ASSERT_TRUE(tray_GetResourceIds(270, ids, &fifth));
  EXPECT_EQ(6149, ids[0]);
  EXPECT_EQ(6194, ids[3]);
  EXPECT_EQ(6209, fifth);
  EXPECT_FALSE(tray_GetResourceIds(2, ids, &fifth));
  ASSERT_TRUE(tray_FindByResourceId(6147, &fourth, &fifth));
  EXPECT_EQ(6192, fourth);
  EXPECT_EQ(6207, fifth);
}

TEST(BuiltinStamps, NamesTextsAndFontsComeFromTheResourceFile) {
  sys_AttachModule(nullptr, nullptr);
  StampRecord r;
  stamp_LoadBuiltin(&r, stamp_BuiltinDef(1));
  EXPECT_EQ(std::u16string(r.name), u"Draft");
  EXPECT_EQ(std::u16string(r.text), u"DRAFT");
  EXPECT_EQ(r.placement, 0x301);
  EXPECT_EQ(r.font.lfHeight, 96) << "points, string 5151";
  EXPECT_EQ(r.font.lfEscapement, 450) << "tenths of a degree, string 5162";
  EXPECT_EQ(r.font.lfWeight, 700);
  EXPECT_EQ(r.font.lfCharSet, 1) << "string 1790";
  EXPECT_EQ(std::u16string(r.font.lfFaceName), u"Arial");
  // Six distinct built-in names, none the placeholder of a missing string.
  std::u16string names;
  for (INT i = 0; i < STAMP_BUILTIN_COUNT; ++i) {
    stamp_LoadBuiltin(&r, stamp_BuiltinDef(i));
    EXPECT_EQ(std::u16string(r.name).find(u"Undefined"), std::u16string::npos) << i;
    // The bars make the search match whole names only, so a name that is merely part of another
    // one is not reported as a duplicate.
    std::u16string bar = u"|";
    bar += r.name;
    bar += u"|";
    EXPECT_EQ(names.find(bar), std::u16string::npos) << i;
    names += bar;
  }
  StampFont f;
  ASSERT_TRUE(stamp_GetDefaultFont(&f));
  EXPECT_EQ(f.lfHeight, 48);
  EXPECT_EQ(f.lfWeight, 400);
  sys_DetachModule();
}

class Stamps : public setmodel_test::Store {
 protected:
  void SetUp() override { Open("stamps"); }
  // Starts from the default definition so that only the name differs between test stamps. Clearing
  // the field first removes the old name and supplies the terminator, which the copy leaves out;
  // the name must therefore be shorter than the field.
  StampRecord Named(const std::u16string& name) {
    StampRecord r;
    stamp_LoadBuiltin(&r, stamp_DefaultDef());
    std::memset(r.name, 0, sizeof r.name);
    std::memcpy(r.name, name.c_str(), name.size() * 2);
    return r;
  }
};

TEST_F(Stamps, FirstOpenCreatesTheBuiltinsAndTheLimitHolds) {
  HKEY key = nullptr;
  ASSERT_EQ(STAMP_OK, stamp_OpenKey(&key, printer_, nullptr));
  DWORD values = 0;
  RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(6u, values);
  RegCloseKey(key);
  WCHAR others[UREG_PATH_CHARS];
  ASSERT_TRUE(ureg_GetStampsKeyPath(printer_, others, UREG_PATH_CHARS, 1));
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, others, 0, KEY_READ, &key));
  BYTE version[16] = {};
  DWORD size = sizeof version;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"Stamp Version", nullptr, nullptr, version, &size));
  // Four UTF-16 characters of 2 bytes each; the version is stored without a terminator.
  EXPECT_EQ(8u, size);
  EXPECT_EQ(0, std::memcmp(version, u"0.01", 8));
  RegCloseKey(key);

  // Fills the store to its limit next to the six built-ins: 26 names, SA to SZ, bring the count to
  // 32.
  for (int i = 0; i < STAMP_MAX - 6; ++i) {
    std::u16string name = u"S";
    name += char16_t(u'A' + i);
    StampRecord named = Named(name);
    ASSERT_EQ(STAMP_OK, stamp_Save(printer_, &named, nullptr)) << i;
  }
  DWORD count = 0;
  ASSERT_EQ(STAMP_OK, stamp_CountStamps(printer_, &count, nullptr));
  EXPECT_EQ(32u, count);
  StampRecord extra = Named(u"Extra");
  EXPECT_EQ(STAMP_FULL, stamp_Save(printer_, &extra, nullptr));
  EXPECT_EQ(STAMP_FULL, stamp_CheckNewName(printer_, u"Extra", nullptr));
  // A full store refuses new names only. Saving under a name that exists needs no free place, and
  // v208 is changed so that the comparisons can tell the stored record from an edited one.
  StampRecord again = Named(u"SA");
  again.v208 = 2;
  EXPECT_EQ(STAMP_OK, stamp_Save(printer_, &again, nullptr));  // overwriting while 32 exist
  EXPECT_EQ(STAMP_OK, stamp_CompareStored(printer_, &again, nullptr));
  again.v208 = 1;
  EXPECT_EQ(STAMP_DIFFERS, stamp_CompareStored(printer_, &again, nullptr));
  EXPECT_EQ(STAMP_NAME_TAKEN, stamp_CheckNewName(printer_, u"SA", nullptr));
  // Frees one place, leaving 31 stamps, so the name refused above as STAMP_FULL is now accepted.
  EXPECT_EQ(STAMP_OK, stamp_Delete(printer_, u"SA", nullptr));
  EXPECT_EQ(STAMP_NOT_FOUND, stamp_Exists(printer_, u"SA", nullptr));
  EXPECT_EQ(STAMP_OK, stamp_CheckNewName(printer_, u"Extra", nullptr));

  StampRecord builtin;
  stamp_LoadBuiltin(&builtin, stamp_BuiltinDef(0));
  EXPECT_EQ(STAMP_BUILTIN_NAME, stamp_Delete(printer_, builtin.name, nullptr));
  DWORD bytes = 0;
  // A call without a buffer reports the count and the bytes needed; the second call then fills a
  // buffer of exactly that size.
  EXPECT_EQ(STAMP_TOO_SMALL, stamp_ListNames(printer_, nullptr, &count, &bytes, nullptr));
  EXPECT_EQ(31u, count);
  std::u16string buf(bytes / 2, u'?');
  ASSERT_EQ(STAMP_OK, stamp_ListNames(printer_, buf.data(), &count, &bytes, nullptr));
  // Compares one UTF-16 character only, enough to show that the list begins with built-in 0.
  EXPECT_EQ(0, std::memcmp(buf.data(), builtin.name, 2));
  EXPECT_EQ(u'\0', buf[buf.size() - 1]);
}

TEST_F(Stamps, SeedThatCannotBeCopiedWholeIsNotKept) {
  DddDatabase* db = ddd_Open(printer_);
  ASSERT_NE(nullptr, db);
  LPWSTR machine = nullptr;
  ASSERT_EQ(STAMP_OK, stamp_BuildMachineKeyPath(0, db, &machine));
  HKEY seed = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, machine, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &seed, nullptr));
  StampRecord a = Named(u"Seed A"), b = Named(u"Seed B");
  RegSetValueExW(seed, a.name, 0, REG_BINARY, reinterpret_cast<BYTE*>(&a), sizeof a);
  RegSetValueExW(seed, b.name, 0, REG_BINARY, reinterpret_cast<BYTE*>(&b), sizeof b);
  RegCloseKey(seed);
  GlobalFree(machine);
  BYTE id[16];
  // Made before the failure is armed, so that the open below already finds an identifier.
  ASSERT_TRUE(ureg_EnsurePrinterId(printer_, id));
  HKEY key = nullptr;
  tavo_sim_FailRegistryWrite(3, TAVO_SIM_STEP_RENAME);  // key, first value, second value
  // The failure comes after one stamp has been copied. If that half-filled key were kept, the next
  // open could take it for a finished one and the other stamp would stay missing.
  EXPECT_EQ(STAMP_NO_KEY, stamp_OpenKey(&key, printer_, db));
  tavo_sim_FailRegistryWrite(0, 0);
  ASSERT_EQ(STAMP_OK, stamp_OpenKey(&key, printer_, db));  // seeded again, completely
  RegCloseKey(key);
  DWORD count = 0;
  ASSERT_EQ(STAMP_OK, stamp_CountStamps(printer_, &count, db));
  // Two and not eight: a machine seed takes the place of the six built-ins.
  EXPECT_EQ(2u, count);
  ddd_Close(db);
}

}  // namespace
