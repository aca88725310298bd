/*
 * Drives the simulated registry through its Win32-style calls and checks what is stored, what is
 * refused and what is left after a failure. tavo_sim_ReloadRegistry plays the part of a restart:
 * open keys become invalid, and what is read afterwards comes from the hive files under the system
 * root. Most tests therefore write through one key, close it, reload, and reopen the path before
 * comparing. The fixture gives each test its own root, and the forced write failures and the code
 * page are process-wide settings that it puts back afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/tavo_sim_info.h"
#include "platform/tavo_sim_store.h"
#include "platform/winerror.h"
#include "platform/winnls.h"
#include "platform/winreg.h"
#include "sim_root.h"

namespace {

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root has to change before the reload, because the reload reads the hives of whichever
    // root is current. In the other order the keys of the previous test would still be loaded.
    root = FreshSystemRoot("registry");
    tavo_sim_ReloadRegistry();
  }
  void TearDown() override {
    // Disarms a failure that a test armed but did not reach, for example after an early ASSERT, so
    // that it cannot hit a write of the next test.
    tavo_sim_FailRegistryWrite(0, 0);
    tavo_sim_SetAnsiCodePage(1252);
  }
  // Creates the missing parents of the path as well, or opens the key if it is there. It uses
  // EXPECT because gtest's ASSERT macros work only in functions returning void, so after a failure
  // the caller goes on with a null key. The caller closes the key.
  static HKEY create(HKEY parent, const char16_t* path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, 0, access, nullptr, &k, nullptr), ERROR_SUCCESS);
    return k;
  }
  static LONG setDword(HKEY k, const char16_t* name, DWORD v) {
    return RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
  }
  // The DWORD stored under HKCU\path, read through a fresh key.
  static LONG readDword(const char16_t* path, const char16_t* name, DWORD* v) {
    // Opening by path from HKEY_CURRENT_USER keeps the result independent of any key the test
    // still holds. An open error is returned as it is, so a missing key and a missing value both
    // show up as ERROR_FILE_NOT_FOUND.
    HKEY k;
    LONG e = RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &k);
    if (e != ERROR_SUCCESS) return e;
    DWORD size = 4, type = 0;
    e = RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(v), &size);
    RegCloseKey(k);
    return e;
  }
  // Lists the names in enumeration order, which the tests compare directly. Any error ends the
  // loop, not just the end of the list, so a name over 63 characters would cut the result short.
  static std::vector<std::u16string> valueNames(HKEY k) {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
      WCHAR name[64];
      // Set again on each pass: going in it is the capacity including the NUL, coming out it is
      // the length without it, so a short name would otherwise shrink the next buffer.
      DWORD n = 64;
      if (RegEnumValueW(k, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.emplace_back(name, n);
    }
    return names;
  }
  static std::vector<std::u16string> keyNames(HKEY k) {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
      WCHAR name[64];
      DWORD n = 64;
      if (RegEnumKeyExW(k, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.emplace_back(name, n);
    }
    return names;
  }
  std::string root;
};

TEST_F(Registry, EveryTypeSurvivesARestartByteForByte) {
  const char16_t sz[] = u"Stamp Version";
  // Two strings, each with its NUL, and the literal's own NUL as the closing empty string: 6
  // units, so sizeof gives 12 bytes.
  const char16_t multi[] = u"a\0bc\0";
  const BYTE binary[] = {0, 1, 2, 0xFF, 0};
  const ULONGLONG qword = 0x1122334455667788ull;
  const DWORD dword = 0xDEADBEEF;
  // Sizes are in bytes and include the terminator of strings. The text %TEMP%\x has 8 characters,
  // so with the NUL it takes 9 * 2 = 18 bytes, and "default" takes 8 * 2 = 16.
  struct Case {
    const char16_t* name;
    DWORD type;
    const void* data;
    DWORD size;
  } cases[] = {
      {u"Sz", REG_SZ, sz, sizeof sz},
      {u"Expand", REG_EXPAND_SZ, u"%TEMP%\\x", 18},
      {u"Multi", REG_MULTI_SZ, multi, sizeof multi},
      {u"Dword", REG_DWORD, &dword, 4},
      {u"Binary", REG_BINARY, binary, sizeof binary},
      {u"Qword", REG_QWORD, &qword, 8},
      {u"", REG_SZ, u"default", 16},  // the key's default value
      {u"Empty", REG_BINARY, nullptr, 0},
  };
  HKEY k = create(HKEY_CURRENT_USER, u"Software\\Tavo\\Types");
  for (const Case& c : cases)
    ASSERT_EQ(RegSetValueExW(k, c.name, 0, c.type, static_cast<const BYTE*>(c.data), c.size), ERROR_SUCCESS);
  RegCloseKey(k);

  tavo_sim_ReloadRegistry();
  // The path is spelled in another case than at creation, so this also shows that key lookup
  // ignores case after a reload.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\tavo\\TYPES", 0, KEY_READ, &k), ERROR_SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    BYTE buf[64] = {};
    DWORD type = 0, size = sizeof buf;
    ASSERT_EQ(RegQueryValueExW(k, c.name, nullptr, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    ASSERT_EQ(size, c.size);
    // The empty value has a null data pointer, which memcmp must not be given even for a length of
    // zero.
    if (c.size) { EXPECT_EQ(std::memcmp(buf, c.data, c.size), 0); }
  }
  RegCloseKey(k);
}

TEST_F(Registry, TooSmallBuffersReportTheSizeNeededAndTouchNothing) {
  HKEY k = create(HKEY_CURRENT_USER, u"Software\\Tavo");
  std::vector<BYTE> blob(308, 0x5A);
  ASSERT_EQ(RegSetValueExW(k, u"Stamp Name Long Enough", 0, REG_BINARY, blob.data(), 308), ERROR_SUCCESS);

  // With no data buffer the query is a plain size request: it succeeds and reports 308, although
  // the size passed in was 0.
  DWORD size = 0, type = 0;
  EXPECT_EQ(RegQueryValueExW(k, u"Stamp Name Long Enough", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 308u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));

  BYTE small[100];
  // The fill pattern differs from the stored 0x5A, so a partial copy into the short buffer would
  // show in the first byte.
  std::memset(small, 0xEE, sizeof small);
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExW(k, u"Stamp Name Long Enough", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 308u);
  EXPECT_EQ(small[0], 0xEE);

  // Enumeration: a name buffer without room for the NUL, then a data buffer.
  WCHAR name[22];
  DWORD nameSize = 22;  // 22 characters need 23 with the NUL
  size = 0;
  EXPECT_EQ(RegEnumValueW(k, 0, name, &nameSize, nullptr, nullptr, nullptr, &size), ERROR_MORE_DATA);
  EXPECT_EQ(nameSize, 22u);
  WCHAR big[23];
  // Now the name fits exactly, 22 characters and the NUL, so the ERROR_MORE_DATA that follows can
  // only come from the 10 bytes offered for 308 bytes of data.
  nameSize = 23;
  size = 10;
  EXPECT_EQ(RegEnumValueW(k, 0, big, &nameSize, nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 308u);
  // The key holds one value, so index 1 is already past the end.
  EXPECT_EQ(RegEnumValueW(k, 1, big, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  HKEY sub = create(k, u"Paper Margin");
  RegCloseKey(sub);
  WCHAR kn[5];
  DWORD kns = 5;
  EXPECT_EQ(RegEnumKeyExW(k, 0, kn, &kns, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  // The size reported for a key name leaves out the NUL: "Paper Margin" has 12 characters, so a
  // retry needs room for 13.
  EXPECT_EQ(kns, 12u);
  EXPECT_EQ(RegQueryValueExW(k, u"missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(k);
}

TEST_F(Registry, EnumerationFollowsCreationOrderAcrossRestarts) {
  HKEY k = create(HKEY_CURRENT_USER, u"Software\\Tavo\\Stamps");
  for (const char16_t* n : {u"Zeta", u"alpha", u"Mid", u"Beta"}) ASSERT_EQ(setDword(k, n, 1), ERROR_SUCCESS);
  for (const char16_t* n : {u"Others", u"A", u"z"}) RegCloseKey(create(k, n));
  ASSERT_EQ(setDword(k, u"ALPHA", 2), ERROR_SUCCESS);  // same value, any case: keeps its place
  ASSERT_EQ(RegDeleteValueW(k, u"mid"), ERROR_SUCCESS);
  ASSERT_EQ(setDword(k, u"Mid", 3), ERROR_SUCCESS);  // comes back last
  RegCloseKey(k);

  tavo_sim_ReloadRegistry();
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tavo\\Stamps", 0, KEY_READ, &k), ERROR_SUCCESS);
  // Overwriting through ALPHA changed the data but neither the position nor the spelling of alpha.
  // Mid was deleted and set again, so it moved from third place to behind Beta.
  EXPECT_EQ(valueNames(k), (std::vector<std::u16string>{u"Zeta", u"alpha", u"Beta", u"Mid"}));
  EXPECT_EQ(keyNames(k), (std::vector<std::u16string>{u"Others", u"A", u"z"}));
  DWORD v = 0;
  EXPECT_EQ(readDword(u"Software\\Tavo\\Stamps", u"alpha", &v), ERROR_SUCCESS);
  EXPECT_EQ(v, 2u);
  DWORD subKeys = 0, values = 0, maxName = 0, maxData = 0, maxSub = 0;
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values, &maxName, &maxData,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // The maxima are counted in different units. Names are in characters without the NUL, 6 for
  // Others and 5 for alpha, while data is in bytes, 4 for a DWORD.
  EXPECT_EQ(subKeys, 3u);
  EXPECT_EQ(maxSub, 6u);
  EXPECT_EQ(values, 4u);
  EXPECT_EQ(maxName, 5u);
  EXPECT_EQ(maxData, 4u);
  RegCloseKey(k);
}

// A write stopped at any step leaves the stored value old; the next write
// works. Checked both in memory and after a restart.
TEST_F(Registry, InterruptedWritesLeaveTheOldValue) {
  for (int step : {TAVO_SIM_STEP_CREATE, TAVO_SIM_STEP_WRITE, TAVO_SIM_STEP_SYNC, TAVO_SIM_STEP_RENAME}) {
    SCOPED_TRACE(step);
    HKEY k = create(HKEY_CURRENT_USER, u"Software\\Tavo");
    // All steps share one root, so this also puts back the 3 that the previous pass left behind.
    ASSERT_EQ(setDword(k, u"Value", 1), ERROR_SUCCESS);
    // A count of 1 makes the very next registry write fail at this step. The failure is used up by
    // that write, so it is armed again before each operation under test.
    tavo_sim_FailRegistryWrite(1, step);
    EXPECT_EQ(setDword(k, u"Value", 2), ERROR_REGISTRY_IO_FAILED);
    DWORD v = 0;
    EXPECT_EQ(readDword(u"Software\\Tavo", u"Value", &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 1u);
    // A new key whose creation could not be stored does not exist either.
    tavo_sim_FailRegistryWrite(1, step);
    HKEY sub = nullptr;
    // Two levels are missing here. The failure must undo both, which is why the lookup below asks
    // for the upper one, New.
    EXPECT_EQ(RegCreateKeyExW(k, u"New\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(sub, nullptr);
    EXPECT_EQ(RegOpenKeyExW(k, u"New", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
    // A delete that could not be stored leaves the value.
    tavo_sim_FailRegistryWrite(1, step);
    EXPECT_EQ(RegDeleteValueW(k, u"Value"), ERROR_REGISTRY_IO_FAILED);
    RegCloseKey(k);

    // The checks so far saw the state in memory. After the reload the same answers must come from
    // the file, which shows that memory and disk did not drift apart.
    tavo_sim_ReloadRegistry();
    EXPECT_EQ(readDword(u"Software\\Tavo", u"Value", &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 1u);
    k = create(HKEY_CURRENT_USER, u"Software\\Tavo");
    EXPECT_EQ(RegOpenKeyExW(k, u"New", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
    // A write after the failed ones must work again and reach the file, so nothing left over from
    // the interrupted attempt may block it.
    ASSERT_EQ(setDword(k, u"Value", 3), ERROR_SUCCESS);
    RegCloseKey(k);
    tavo_sim_ReloadRegistry();
    EXPECT_EQ(readDword(u"Software\\Tavo", u"Value", &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 3u);
  }
}

TEST_F(Registry, TheNthNextWriteFailsNotTheFirst) {
  HKEY k = create(HKEY_CURRENT_USER, u"Software\\Tavo");
  // Counts down over successful writes: a and b pass, c is the third and fails, and d passes
  // because the failure happens once.
  tavo_sim_FailRegistryWrite(3, TAVO_SIM_STEP_WRITE);
  EXPECT_EQ(setDword(k, u"a", 1), ERROR_SUCCESS);
  EXPECT_EQ(setDword(k, u"b", 1), ERROR_SUCCESS);
  EXPECT_EQ(setDword(k, u"c", 1), ERROR_REGISTRY_IO_FAILED);
  EXPECT_EQ(setDword(k, u"d", 1), ERROR_SUCCESS);
  EXPECT_EQ(valueNames(k), (std::vector<std::u16string>{u"a", u"b", u"d"}));
  RegCloseKey(k);
}

TEST_F(Registry, DamagedOrHalfWrittenFilesNeverBreakLoading) {
  HKEY k = create(HKEY_CURRENT_USER, u"Software\\Tavo");
  ASSERT_EQ(setDword(k, u"Value", 7), ERROR_SUCCESS);
  RegCloseKey(k);
  std::string hive = root + "/registry/HKCU.hive";
  std::string good = ReadHostFile(hive);
  // ReadHostFile gives an empty string for a missing file, and the cuts below need real content to
  // work on.
  ASSERT_FALSE(good.empty());

  // A leftover temporary file from a crash is ignored.
  WriteHostFile(hive + ".new", good.substr(0, good.size() / 2));
  tavo_sim_ReloadRegistry();
  DWORD v = 0;
  EXPECT_EQ(readDword(u"Software\\Tavo", u"Value", &v), ERROR_SUCCESS);
  EXPECT_EQ(v, 7u);

  // Damaged hives (cut, flipped byte, garbage) load empty and are kept aside.
  std::string flipped = good;
  // Flips one bit in the middle and keeps the length, so a check of the file size alone would not
  // notice this damage.
  flipped[flipped.size() / 2] ^= 0x40;
  for (const std::string& bad : {good.substr(0, good.size() - 3), flipped, std::string("garbage")}) {
    WriteHostFile(hive, bad);
    tavo_sim_ReloadRegistry();
    EXPECT_EQ(readDword(u"Software\\Tavo", u"Value", &v), ERROR_FILE_NOT_FOUND);
    // The damaged copy must match the input of this pass, so a later damaged hive replaces the
    // copy kept from an earlier one.
    EXPECT_EQ(ReadHostFile(hive + ".damaged"), bad);
  }
}

TEST_F(Registry, AccessMasksAndDeletedKeysAreEnforced) {
  HKEY w = create(HKEY_LOCAL_MACHINE, u"Software\\Tavo\\TempFile\\x");
  RegCloseKey(w);
  HKEY r;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tavo", 0, KEY_READ, &r), ERROR_SUCCESS);
  EXPECT_EQ(setDword(r, u"v", 1), ERROR_ACCESS_DENIED);
  HKEY sub;
  EXPECT_EQ(RegCreateKeyExW(r, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
  HKEY q;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tavo", 0, KEY_SET_VALUE, &q), ERROR_SUCCESS);
  DWORD size = 0;
  // The value v does not exist, since setting it was refused above. Getting ERROR_ACCESS_DENIED
  // and not ERROR_FILE_NOT_FOUND shows that the access mask is checked before the lookup.
  EXPECT_EQ(RegQueryValueExW(q, u"v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  RegCloseKey(q);

  // A key with subkeys is not deleted by RegDeleteKeyW; RegDeleteTreeW does it.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Tavo\\TempFile"), ERROR_ACCESS_DENIED);
  HKEY temp;
  // Opened before the delete on purpose: a key that outlives its entry refuses writes with
  // ERROR_KEY_DELETED but can still be closed.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tavo\\TempFile", 0, KEY_ALL_ACCESS, &temp), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeW(r, u"TempFile"), ERROR_SUCCESS);
  EXPECT_EQ(setDword(temp, u"v", 1), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(temp), ERROR_SUCCESS);
  EXPECT_TRUE(keyNames(r).empty());
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Tavo\\TempFile"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(r);

  // A restart invalidates every open key.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &r), ERROR_SUCCESS);
  tavo_sim_ReloadRegistry();
  EXPECT_EQ(RegQueryInfoKeyW(r, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_INVALID_HANDLE);
}

TEST_F(Registry, VolatileKeysAndCopiedTreesBehaveAsOnTheSystem) {
  HKEY seed = create(HKEY_LOCAL_MACHINE, u"Software\\Tavo\\Paper Margin");
  ASSERT_EQ(setDword(seed, u"9", 9), ERROR_SUCCESS);
  RegCloseKey(create(seed, u"Sub"));
  HKEY user = create(HKEY_CURRENT_USER, u"Software\\Tavo\\Paper Margin");
  // The copy takes the contents of the source key, its values and subkeys, and puts them directly
  // into the target without adding a Paper Margin level.
  ASSERT_EQ(RegCopyTreeW(HKEY_LOCAL_MACHINE, u"Software\\Tavo\\Paper Margin", user), ERROR_SUCCESS);
  EXPECT_EQ(valueNames(user), (std::vector<std::u16string>{u"9"}));
  EXPECT_EQ(keyNames(user), (std::vector<std::u16string>{u"Sub"}));
  HKEY vol = nullptr;
  ASSERT_EQ(RegCreateKeyExW(user, u"Session", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &vol, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(setDword(vol, u"x", 1), ERROR_SUCCESS);
  RegCloseKey(vol);
  RegCloseKey(user);
  RegCloseKey(seed);
  // Session took a value while it was loaded, but it was created volatile, so after the reload
  // only the copied Sub may be listed.
  tavo_sim_ReloadRegistry();
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tavo\\Paper Margin", 0, KEY_READ, &user), ERROR_SUCCESS);
  EXPECT_EQ(keyNames(user), (std::vector<std::u16string>{u"Sub"}));
  RegCloseKey(user);
}

TEST_F(Registry, AnsiFormsConvertStringsInTheAnsiCodePage) {
  ASSERT_TRUE(tavo_sim_SetAnsiCodePage(932));
  HKEY k;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tavo", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  // The literal is split because a hex escape takes in all hex digits that follow, and A is one.
  // The array has 6 bytes: two characters of two bytes, the A and the NUL.
  const char sjis[] = "\x93\xFA\x96\x7B" "A";  // 日本A
  ASSERT_EQ(RegSetValueExA(k, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(sjis), sizeof sjis), ERROR_SUCCESS);
  WCHAR wide[8];
  DWORD size = sizeof wide;
  ASSERT_EQ(RegQueryValueExW(k, u"Name", nullptr, nullptr, reinterpret_cast<BYTE*>(wide), &size), ERROR_SUCCESS);
  // Three UTF-16 units and the NUL make 8 bytes, so the string was converted when it was set, not
  // stored as the 6 bytes passed in.
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(std::u16string(wide), u"\u65E5\u672CA");
  char back[8];
  size = 3;
  EXPECT_EQ(RegQueryValueExA(k, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(back), &size), ERROR_MORE_DATA);
  // The A form reports the size after conversion to the code page, 6 bytes, and not the 8 bytes
  // the wide form needs.
  EXPECT_EQ(size, 6u);
  size = sizeof back;
  ASSERT_EQ(RegQueryValueExA(k, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(back), &size), ERROR_SUCCESS);
  EXPECT_STREQ(back, sjis);
  DWORD bin = 0x01020304, type = 0;
  // Only string types are converted. Binary data must come back unchanged, even when its bytes
  // could be read as text.
  ASSERT_EQ(RegSetValueExA(k, "Bin", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&bin), 4), ERROR_SUCCESS);
  size = 4;
  ASSERT_EQ(RegQueryValueExA(k, "Bin", nullptr, &type, reinterpret_cast<BYTE*>(back), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::memcmp(back, &bin, 4), 0);
  RegCloseKey(k);
}

}  // namespace
