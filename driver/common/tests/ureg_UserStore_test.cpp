/*
 * Tests the per-user store from the key path text up to whole records and key trees. The Ureg
 * fixture opens a store, and its tests write through the ureg functions and then look at the
 * result by a second route, such as the raw registry, the printer data or a fresh load. Failure
 * tests arm the simulator for one numbered write, expect the call to report failure, disarm it and
 * then check what is still stored.
 */
#include "driver/common/ureg_UserStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/common/prndata_Chunked.h"
#include "driver/common/tests/setmodel_fixture.h"
#include "driver/common/usi_UserSettingInfo.h"
#include "platform/tavo_sim_store.h"
#include "platform/winerror.h"
#include "platform/winmem.h"

namespace {

// Keeps the low byte of each character, which is enough for the ASCII paths here and lets gtest
// print them.
std::string Narrow(const WCHAR* w) {
  std::string s;
  while (*w) s += char(*w++);
  return s;
}

// Asks for the value with no buffer, so ERROR_MORE_DATA also proves that it exists. Going past
// ureg_ReadPrinterId means a value of the wrong size would be noticed too.
bool HasPrinterId(HANDLE printer) {
  DWORD type = 0, needed = 0;
  DWORD r = GetPrinterDataW(printer, u"PRNID", &type, nullptr, 0, &needed);
  return r == ERROR_SUCCESS || r == ERROR_MORE_DATA;
}

TEST(UregPath, HexDigitsOfTheIdentifierInOrder) {
  BYTE id[16];
  for (int i = 0; i < 16; ++i) id[i] = BYTE(i);
  WCHAR out[UREG_PATH_CHARS];
  ASSERT_TRUE(ureg_BuildKeyPath(u"Software\\Tavo\\", id, nullptr, out, UREG_PATH_CHARS));
  EXPECT_EQ("Software\\Tavo\\000102030405060708090A0B0C0D0E0F", Narrow(out));
  BYTE hi[16];
  std::memset(hi, 0xAB, 16);
  // Unequal nibbles in the last byte show that the high one is written first and that byte 15 ends
  // the digits.
  hi[15] = 0xF0;
  ASSERT_TRUE(ureg_BuildKeyPath(u"B\\", hi, u"Stamps\\Others", out, UREG_PATH_CHARS));
  EXPECT_EQ("B\\ABABABABABABABABABABABABABABABF0\\Stamps\\Others", Narrow(out));
  EXPECT_FALSE(ureg_BuildKeyPath(u"B\\", hi, nullptr, out, 34));  // 2 + 32 + terminator does not fit
}

class Ureg : public setmodel_test::Store {
 protected:
  void SetUp() override { Open("ureg"); }
};

TEST_F(Ureg, IdentifierIsMadeOnceAndNamesTheUserKey) {
  BYTE buf[4];
  EXPECT_EQ(1, ureg_GetValue(printer_, buf, 4, nullptr, u"X"));
  EXPECT_FALSE(HasPrinterId(printer_));  // reading creates nothing
  DWORD v = 7;
  ASSERT_TRUE(ureg_SetValue(printer_, &v, 4, REG_DWORD, u"Sub", u"X"));
  ASSERT_TRUE(HasPrinterId(printer_));
  BYTE id[16], again[16];
  ASSERT_TRUE(ureg_ReadPrinterId(printer_, id));
  BYTE other[16] = {1};
  EXPECT_TRUE(ureg_WritePrinterId(printer_, other));  // kept, not replaced
  ASSERT_TRUE(ureg_ReadPrinterId(printer_, again));
  EXPECT_EQ(0, std::memcmp(id, again, 16));
  // The key is the sample's per-user base followed by 32 upper-case hex digits.
  WCHAR path[UREG_PATH_CHARS];
  ASSERT_EQ(1, ureg_GetKeyPath(printer_, u"Sub", FALSE, path, UREG_PATH_CHARS));
  std::string p = Narrow(path), base = "Software\\Tavo\\CL600";
  // The 4 stands for "\Sub". The base has no trailing backslash, so the digits follow CL600
  // directly.
  ASSERT_EQ(base.size() + 32 + 4, p.size()) << p;
  for (char c : p.substr(base.size(), 32)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << p;
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key));
  DWORD got = 0, size = 4;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, u"X", nullptr, nullptr, reinterpret_cast<BYTE*>(&got), &size));
  EXPECT_EQ(7u, got);
  RegCloseKey(key);
  DWORD small = 0;
  EXPECT_EQ(1, ureg_GetValue(printer_, &small, 2, u"Sub", u"X"));  // larger than the capacity
  EXPECT_EQ(0, ureg_GetValue(printer_, &small, 4, u"Sub", u"X"));
}

TEST_F(Ureg, StoredRecordVersionsConvert) {
  UserSettingInfo defaults;
  ASSERT_TRUE(ureg_DefaultUserSettingInfo(printer_, &defaults));
  EXPECT_EQ(1, defaults.i5169);
  BYTE stored[USI_SIZE];
  // Steps of 3 repeat only after 256 bytes, so bytes copied from a slightly wrong offset do not
  // match by chance.
  for (int i = 0; i < USI_SIZE; ++i) stored[i] = BYTE(i * 3 + 1);
  // keptFrom is the end of the stored part: bytes below it must come from the stored record and
  // the rest from the defaults. For version 7 it is 0, so a refused record must leave the target
  // untouched.
  struct Case { WORD version; bool ok; DWORD keptFrom; } cases[] = {{3, true, USI_SIZE}, {2, true, USI_V2_SIZE}, {7, false, 0}};
  for (const Case& c : cases) {
    stored[0] = BYTE(c.version);
    stored[1] = 0;
    UserSettingInfo r = defaults;
    EXPECT_EQ(c.ok, ureg_ConvertUserSettingInfo(stored, USI_SIZE, &r) != 0) << c.version;
    const BYTE* b = reinterpret_cast<const BYTE*>(&r);
    for (DWORD i = 0; i < USI_SIZE; ++i)
      ASSERT_EQ(i < c.keptFrom ? stored[i] : reinterpret_cast<const BYTE*>(&defaults)[i], b[i]) << c.version << " @" << i;
  }
  // Version 1: moved ranges, everything else (the version word too) default.
  stored[0] = 1;
  UserSettingInfo r = defaults;
  ASSERT_TRUE(ureg_ConvertUserSettingInfo(stored, USI_V1_SIZE, &r));
  const BYTE* b = reinterpret_cast<const BYTE*>(&r);
  // Offset 72 moves to 432, while 164 and 483 both move down by 90, to 74 and 393. The targets 74
  // and 432 are also where ureg_SaveUserSettingInfo takes sections 1 and 2 to begin.
  EXPECT_EQ(stored[72], b[432]);
  EXPECT_EQ(stored[164], b[74]);
  EXPECT_EQ(stored[483], b[393]);
  EXPECT_EQ(3, r.version);
  // A stored version-7 record loads as the defaults.
  stored[0] = 7;
  // Written as a raw value because ureg_SaveUserSettingInfo would not produce the version wanted
  // here on its own.
  ASSERT_TRUE(ureg_SetValue(printer_, stored, USI_SIZE, REG_BINARY, nullptr, u"UserSettingInfo"));
  UserSettingInfo loaded;
  ASSERT_TRUE(ureg_LoadUserSettingInfo(printer_, &loaded, 0));
  EXPECT_EQ(0, std::memcmp(&loaded, &defaults, USI_SIZE));
}

TEST_F(Ureg, SavingKeepsTheStoredSectionAndNeverHalfWrites) {
  UserSettingInfo old, fresh;
  ASSERT_TRUE(ureg_DefaultUserSettingInfo(printer_, &old));
  // Sizes include the terminator: 7 characters make 14 bytes here and 8 make 16 below. The newer
  // texts have the same lengths and so replace the old ones completely.
  std::memcpy(old.i5129, u"stored", 14);
  std::memcpy(old.i5150, u"stored2", 16);
  ASSERT_TRUE(ureg_SaveUserSettingInfo(printer_, &old, 0));
  fresh = old;
  std::memcpy(fresh.i5129, u"newer!", 14);
  std::memcpy(fresh.i5150, u"newer2!", 16);
  // i5129 lies in section 1 and keeps its stored text, while i5150 lies outside it and takes the
  // new one.
  ASSERT_TRUE(ureg_SaveUserSettingInfo(printer_, &fresh, 1));  // section 1 is kept from the store
  UserSettingInfo r;
  ASSERT_TRUE(ureg_LoadUserSettingInfo(printer_, &r, 0));
  EXPECT_EQ(0, std::memcmp(r.i5129, u"stored", 14));
  EXPECT_EQ(0, std::memcmp(r.i5150, u"newer2!", 16));
  // A failing store write leaves the record as it was: registry and printer data.
  ASSERT_TRUE(ureg_SaveUserSettingInfo(printer_, &old, 3));
  for (int step = TAVO_SIM_STEP_CREATE; step <= TAVO_SIM_STEP_RENAME; ++step) {
    tavo_sim_FailRegistryWrite(1, step);
    EXPECT_FALSE(ureg_SaveUserSettingInfo(printer_, &fresh, 0));
    tavo_sim_FailRegistryWrite(0, 0);
    tavo_sim_ReloadRegistry();
    ASSERT_TRUE(ureg_LoadUserSettingInfo(printer_, &r, 0));
    // If the user's record had been lost, the load would fall back to the printer's copy saved
    // above, whose i5150 is "stored2", and this check would fail.
    EXPECT_EQ(0, std::memcmp(r.i5150, u"newer2!", 16)) << step;
  }
  // Printer data receives the record in several writes. Failing each of the first three in turn
  // must leave the complete old record, not a mix of both.
  for (int n = 1; n <= 3; ++n) {
    tavo_sim_FailPrinterDataWrite(n, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(ureg_SaveUserSettingInfo(printer_, &fresh, 3)) << n;
    tavo_sim_FailPrinterDataWrite(0, 0);
    ASSERT_TRUE(ureg_LoadUserSettingInfo(printer_, &r, 3));
    EXPECT_EQ(0, std::memcmp(&r, &old, USI_SIZE)) << n;
  }
}

TEST_F(Ureg, CopyOfAKeyTreeReportsAPartialCopy) {
  HKEY src = nullptr, dst = nullptr, sub = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Src", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &src, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(src, u"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr));
  DWORD a = 1, b = 2;
  RegSetValueExW(src, u"A", 0, REG_DWORD, reinterpret_cast<BYTE*>(&a), 4);
  RegSetValueExW(sub, u"B", 0, REG_DWORD, reinterpret_cast<BYTE*>(&b), 4);
  RegCloseKey(sub);
  for (int n = 1; n <= 3; ++n) {  // value A, key Child, value B
    // Each round starts with an empty destination, created before the failure is armed so that its
    // own creation is not counted. With n = 2, for example, value A is copied and creating Child
    // fails.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"Dst", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &dst, nullptr));
    tavo_sim_FailRegistryWrite(n, TAVO_SIM_STEP_WRITE);
    EXPECT_FALSE(ureg_CopyKeyTree(dst, src)) << n;
    tavo_sim_FailRegistryWrite(0, 0);
    RegCloseKey(dst);
    RegDeleteTreeW(HKEY_CURRENT_USER, u"Dst");
  }
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"Dst", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &dst, nullptr));
  EXPECT_TRUE(ureg_CopyKeyTree(dst, src));
  DWORD got = 0, size = 4;
  // Reading B through the copied Child key shows that the copy went below the first level.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(dst, u"Child", 0, KEY_READ, &sub));
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(sub, u"B", nullptr, nullptr, reinterpret_cast<BYTE*>(&got), &size));
  EXPECT_EQ(2u, got);
  RegCloseKey(sub);
  RegCloseKey(dst);
  RegCloseKey(src);
}

}  // namespace
