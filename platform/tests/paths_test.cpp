/*
 * Exercises the translation between Windows paths and host paths in both directions, and the calls
 * that clean up or report full paths. Drives become lower-case folders under a fresh system root,
 * with two exceptions: Z: stands for the host's own root, and the driver folder leads to the
 * module folder. The fixture makes a new root for each test, so folders created in one cannot
 * affect name matching in another.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/winfile.h"
#include "platform/winload.h"
#include "platform/winstring.h"
#include "sim_root.h"

namespace {

class Paths : public ::testing::Test {
 protected:
  void SetUp() override { root = FreshSystemRoot("paths"); }
  std::string root;
};

TEST_F(Paths, MapsWindowsPathsOntoTheHost) {
  const std::string mod = tavo::ModuleDirectory();
  struct Case {
    std::u16string windows;
    std::string host;  // "@" stands for the root, "%" for the module folder
  };
  // In the third case the first ".." cancels the folder a and the other two have nothing left to
  // remove. Relative paths stay relative and get no root in front.
  const Case cases[] = {
      {u"C:\\Windows\\Temp\\a.txt", "@/c/Windows/Temp/a.txt"},
      {u"d:/x/y", "@/d/x/y"},
      {u"C:\\a\\..\\..\\..\\b", "@/c/b"},  // ".." never leaves the drive
      {u"C:\\a\\.\\b. \\c", "@/c/a/b/c"},  // trailing dots and spaces dropped
      {u"\\\\?\\C:\\long\\name", "@/c/long/name"},
      {u"\\Users\\x", "@/c/Users/x"},
      {u"\\\\server\\share\\f.prn", "@/unc/server/share/f.prn"},
      {u"Z:\\tmp\\q", "/tmp/q"},
      {u"Z:\\", "/"},
      {u"C:\\Windows\\System32\\spool\\DRIVERS\\X64\\3\\dev.gpd", "%/dev.gpd"},
      {u"rel\\sub\\p.txt", "rel/sub/p.txt"},
      {u"/usr/share/x", "/usr/share/x"},
  };
  for (const auto& c : cases) {
    std::string want = c.host;
    if (want[0] == '@') want = root + want.substr(1);
    if (want[0] == '%') want = mod + want.substr(1);
    EXPECT_EQ(tavo::MapPath(c.windows), want) << tavo::ToUtf8(c.windows);
  }
}

TEST_F(Paths, FindsExistingComponentsInAnyCase) {
  ASSERT_EQ(mkdir((root + "/c").c_str(), 0775), 0);
  ASSERT_EQ(mkdir((root + "/c/Data").c_str(), 0775), 0);
  ASSERT_EQ(mkdir((root + "/c/Data/Sub").c_str(), 0775), 0);
  WriteHostFile(root + "/c/Data/Sub/File.TXT", "x");
  EXPECT_EQ(tavo::MapPath(u"c:\\DATA\\sub\\file.txt"), root + "/c/Data/Sub/File.TXT");
  // An existing folder takes the host's spelling, so data becomes Data. NEW has no match and keeps
  // the spelling it was given.
  EXPECT_EQ(tavo::MapPath(u"C:\\data\\NEW\\x"), root + "/c/Data/NEW/x");
  EXPECT_EQ(GetFileAttributesW(u"C:\\DATA\\SUB\\FILE.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
}

TEST_F(Paths, ReverseMappingRoundTrips) {
  const std::string mod = tavo::ModuleDirectory();
  struct Case {
    std::string host;
    std::u16string windows;
  };
  // The module folder must be recognised before the general Z: rule, which would fit any absolute
  // host path.
  const Case cases[] = {
      {root + "/c/Data/x.bin", u"C:\\Data\\x.bin"},
      {root + "/e", u"E:\\"},
      {mod + "/tavozd.so", tavo::DriverDirectory() + u"\\tavozd.so"},
      {"/etc/hosts", u"Z:\\etc\\hosts"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tavo::ToWindowsPath(c.host), c.windows) << c.host;
    EXPECT_EQ(tavo::MapPath(c.windows), c.host);
  }
}

TEST_F(Paths, FullPathNamesAreCleanedAndSized) {
  WCHAR buf[MAX_PATH];
  LPWSTR file = nullptr;
  DWORD n = GetFullPathNameW(u"C:\\a\\..\\b\\.\\c.txt", MAX_PATH, buf, &file);
  EXPECT_EQ(std::u16string(buf), u"C:\\b\\c.txt");
  // The returned length leaves out the NUL when the buffer is large enough.
  EXPECT_EQ(n, 10u);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::u16string(file), u"c.txt");
  // Too small a buffer gives the size to allocate instead: six characters and the NUL.
  EXPECT_EQ(GetFullPathNameW(u"C:\\a\\b", 3, buf, nullptr), 7u);  // needed, with the NUL

  // The current folder comes back as a Windows path that maps to it.
  DWORD need = GetCurrentDirectoryW(0, nullptr);
  std::u16string cwd(need, u'\0');
  // The size query counts the NUL but the successful call does not, hence need - 1 here and in the
  // resize that drops the terminator.
  ASSERT_EQ(GetCurrentDirectoryW(need, cwd.data()), need - 1);
  cwd.resize(need - 1);
  char host[4096];
  ASSERT_NE(getcwd(host, sizeof host), nullptr);
  EXPECT_EQ(tavo::MapPath(cwd), host);
}

}  // namespace
