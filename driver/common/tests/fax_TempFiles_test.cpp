// Fax temporary-file records: one record per file and owner, the first
// free number, and the purge of records whose file is gone or whose owner
// has gone and whose file is old.
#include "driver/common/fax_TempFiles.h"

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/common/tests/ddd_fixture.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/winreg.h"
#include "platform/winwindow.h"

namespace {

// Gives every test its own system root, named after the test, so records and files from one test
// cannot turn up in another. The temporary directory is created if it is missing.
struct FaxTempFiles : ::testing::Test {
  void SetUp() override {
    ddd_test::OwnSystemRoot(::testing::UnitTest::GetInstance()->current_test_info()->name());
    WCHAR t[261];
    ASSERT_GT(GetTempPathW(261, t), 0u);
    temp = t;
    CreateDirectoryW(temp.c_str(), nullptr);
  }
  // Creates an empty file in the temporary directory and can set its age: 8 days put both times
  // 691,200 seconds back. GetTempPathW returns a path that ends in a backslash, so the name is
  // simply appended. utime needs the host's path, hence MapPath, while callers get the Windows
  // path that the records store.
  std::u16string File(const std::u16string& name, int daysOld = 0) {
    const std::u16string path = temp + name;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    if (daysOld > 0) {
      const time_t then = std::time(nullptr) - daysOld * 86400;
      utimbuf times{then, then};
      EXPECT_EQ(utime(tavo::MapPath(path).c_str(), &times), 0);
    }
    return path;
  }
  // Tests existence by opening for reading, so a file that cannot be opened for another reason
  // also counts as missing.
  static bool Exists(const std::u16string& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    CloseHandle(f);
    return true;
  }
  // The record names of the current key, in enumeration order.
  static std::vector<std::u16string> Names() {
    std::vector<std::u16string> out;
    HKEY key = nullptr;
    // A key that does not exist yet means no records, so the list comes back empty and no error is
    // raised.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, fax_CurrentTempFileKey(), 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
    for (DWORD i = 0;; ++i) {
      WCHAR name[300];
      // Set again on every pass, because RegEnumValueW replaces it with the length of the name it
      // returned.
      DWORD n = 300;
      if (RegEnumValueW(key, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      out.push_back(name);
    }
    RegCloseKey(key);
    return out;
  }
  std::u16string temp;
};

TEST_F(FaxTempFiles, OneRecordPerFileAndOwnerAtTheFirstFreeNumber) {
  EXPECT_TRUE(fax_IsTempFileValue(u"FBrgInfo_12"));
  // The prefix is matched with its exact case, unlike the file paths below.
  EXPECT_FALSE(fax_IsTempFileValue(u"fbrginfo_12"));
  const auto instance = reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(0x400000));
  HWND app = tavo_sim_CreateWindow(nullptr, instance);
  // The dialog is a child of app and has no instance of its own. A record made through it must
  // therefore name app and app's instance, 0x400000, which the checks on record 1 confirm.
  HWND dialog = tavo_sim_CreateWindow(app, nullptr);
  const std::u16string a = File(u"MQF1.tmp"), b = File(u"MQF2.tmp"), c = File(u"MQF3.tmp");
  fax_TrackTempFile(dialog, a.c_str());
  std::u16string upper = a;
  // Shifts a to z by 32, so "tmp" becomes "TMP". The path now differs in case alone and must be
  // recognised as the same file.
  for (auto& ch : upper) ch = ch >= u'a' && ch <= u'z' ? static_cast<char16_t>(ch - 32) : ch;
  fax_TrackTempFile(dialog, upper.c_str());
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"FBrgInfo_1"})) << "the same file and owner once";
  fax_RegisterTempFile(b.c_str(), app, instance);
  fax_RegisterTempFile(c.c_str(), app, instance);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, fax_CurrentTempFileKey(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  // Leaves records 1 and 3 with a gap between them. The next file must take number 2, not 4.
  ASSERT_EQ(RegDeleteValueW(key, u"FBrgInfo_2"), ERROR_SUCCESS);
  FaxTempRecord r{};
  DWORD size = sizeof r;
  ASSERT_EQ(RegQueryValueExW(key, u"FBrgInfo_1", nullptr, nullptr, reinterpret_cast<BYTE*>(&r), &size), ERROR_SUCCESS);
  EXPECT_EQ(r.window, reinterpret_cast<ULONG_PTR>(app)) << "the top-level window";
  EXPECT_EQ(r.instance, 0x400000u);
  RegCloseKey(key);
  const std::u16string d = File(u"MQF4.tmp");
  fax_RegisterTempFile(d.c_str(), app, instance);
  // The query above wrote the stored length into size, so it is set back to the full buffer size
  // before the next one.
  size = sizeof r;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, fax_CurrentTempFileKey(), 0, KEY_READ, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegQueryValueExW(key, u"FBrgInfo_2", nullptr, nullptr, reinterpret_cast<BYTE*>(&r), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(r.path), d) << "between records 1 and 3";
  RegCloseKey(key);
}

TEST_F(FaxTempFiles, PurgeDropsGoneFilesAndOldFilesOfClosedOwners) {
  const auto instance = reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(0x400000));
  HWND alive = tavo_sim_CreateWindow(nullptr, instance);
  HWND closed = tavo_sim_CreateWindow(nullptr, instance);
  // The ages lie on both sides of the purge limit: with a closed owner, six days are kept and
  // eight are removed. The 30-day file of the open window shows that age alone is not enough, and
  // notes.txt shows that a file outside the driver's naming is left on disk.
  const std::u16string gone = File(u"MQFA.tmp"), sixDays = File(u"MQFB.tmp", 6), eightDays = File(u"MQFC.tmp", 8),
                       aliveOld = File(u"MQFD.tmp", 30), foreign = File(u"notes.txt", 30);
  fax_RegisterTempFile(gone.c_str(), alive, instance);
  fax_RegisterTempFile(sixDays.c_str(), closed, instance);
  fax_RegisterTempFile(eightDays.c_str(), closed, instance);
  fax_RegisterTempFile(aliveOld.c_str(), alive, instance);
  fax_RegisterTempFile(foreign.c_str(), closed, instance);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, fax_CurrentTempFileKey(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  // A four-byte value under a name without the record prefix, which the purge has to leave in the
  // key.
  const DWORD other = 7;
  ASSERT_EQ(RegSetValueExW(key, u"Other", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&other), 4), ERROR_SUCCESS);
  RegCloseKey(key);
  // The file and the window disappear after registration, so the purge meets records that were
  // valid when they were made.
  DeleteFileW(gone.c_str());
  tavo_sim_DestroyWindow(closed);

  fax_PurgeAllTempFiles();
  std::vector<std::u16string> paths;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, fax_CurrentTempFileKey(), 0, KEY_READ, &key), ERROR_SUCCESS);
  // Names() also returns "Other". Its four bytes differ from the size of a record, so the size
  // check below filters it out.
  for (const std::u16string& name : Names()) {
    FaxTempRecord r{};
    DWORD size = sizeof r;
    if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&r), &size) == ERROR_SUCCESS &&
        size == sizeof r)
      paths.push_back(r.path);
  }
  RegCloseKey(key);
  // The order is that of registration: records 2 and 4 remain once 1, 3 and 5 are dropped.
  EXPECT_EQ(paths, (std::vector<std::u16string>{sixDays, aliveOld}));
  EXPECT_TRUE(Exists(sixDays));
  EXPECT_FALSE(Exists(eightDays)) << "the owner is gone and the file is eight days old";
  EXPECT_TRUE(Exists(aliveOld)) << "its owner is still there";
  EXPECT_TRUE(Exists(foreign)) << "not a settings file of the driver: only its record goes";
  const std::vector<std::u16string> names = Names();
  EXPECT_NE(std::find(names.begin(), names.end(), u"Other"), names.end()) << "other values are never touched";
}

// The current key is state kept between calls. The default is therefore checked before
// fax_InitTempFileKey replaces it with the database's per-user base followed by \TempFile.
TEST(FaxTempFileKey, TheDatabasesPerUserBaseNamesTheCurrentKey) {
  ddd_test::OwnSystemRoot("FaxTempFileKey");
  DddImage model{}, base{};
  const std::u16string path = ddd_test::WindowsPath(ddd_test::ModulePath("TAVO.DDD"));
  ASSERT_EQ(ddd_OpenImages(path.c_str(), &model, &base), DDD_OK);
  EXPECT_EQ(std::u16string(fax_CurrentTempFileKey()), FAX_TEMP_DEFAULT_KEY);
  fax_InitTempFileKey(&model);
  EXPECT_EQ(std::u16string(fax_CurrentTempFileKey()), u"Software\\Tavo\\CL600\\TempFile");
  EXPECT_EQ(ddd_CloseImages(&model, &base), DDD_OK);
}

}  // namespace
