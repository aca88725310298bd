/*
 * Checks reading and writing of INI files through the Windows profile functions, using a real file
 * on the host. The fixture writes a fresh sample file for each test, and the tests compare either
 * the returned buffers, down to the units left untouched, or the bytes of the whole file after a
 * write. Simulated write failures and the ANSI code page are global settings, so TearDown puts
 * them back.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/tavo_sim_info.h"
#include "platform/tavo_sim_store.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/winini.h"
#include "platform/winstring.h"
#include "sim_root.h"

namespace {

class Profile : public ::testing::Test {
 protected:
  void SetUp() override {
    root = FreshSystemRoot("ini");
    path = root + "/fav.ini";
    file = tavo::ToUtf16(path);
    // The sample holds the awkward cases on purpose: a key given twice, a quoted value with blanks
    // around it, an empty value, and two sections whose names differ only in case. Many expected
    // counts below depend on this exact text.
    WriteHostFile(path,
                  "; saved settings\r\n"
                  "[Header]\r\n"
                  "Lang=1033\r\n"
                  "  Name =  \"Quoted value\"  \r\n"
                  "Empty=\r\n"
                  "Lang=duplicate\r\n"
                  "\r\n"
                  "[DEFAULT]\r\n"
                  "Log=0x1F\r\n"
                  "Count=-12abc\r\n"
                  "[header]\r\n"
                  "Late=ignored\r\n");
  }
  void TearDown() override {
    tavo_sim_FailProfileWrite(0, 0);
    tavo_sim_SetAnsiCodePage(1252);
  }
  // Fills the buffer with '#' before the call and returns its first size units, so the expected
  // text also shows what the call left alone. "1033" in a buffer of 10 comes back as the four
  // digits, a NUL and five '#'.
  std::u16string read(const char16_t* section, const char16_t* key, const char16_t* dflt, DWORD size, DWORD* result) {
    std::u16string buf(size + 4, u'#');
    *result = GetPrivateProfileStringW(section, key, dflt, buf.data(), size, file.c_str());
    return buf.substr(0, size);
  }
  std::string root, path;
  std::u16string file;
};

TEST_F(Profile, ValuesDefaultsAndTruncation) {
  // The expected strings contain NULs, so each is built with an explicit length; without one it
  // would end at the first NUL.
  struct Case {
    const char16_t* section;
    const char16_t* key;
    const char16_t* dflt;
    DWORD size;
    DWORD result;
    std::u16string text;  // the first `size` units of the buffer
  } cases[] = {
      {u"Header", u"Lang", u"x", 10, 4, std::u16string(u"1033\0#####", 10)},  // first of equal keys
      {u"HEADER", u"name", nullptr, 20, 12, std::u16string(u"Quoted value\0#######", 20)},
      {u"Header", u"Empty", u"dflt", 5, 0, std::u16string(u"\0####", 5)},
      {u"Header", u"Late", u"NODATA", 10, 6, std::u16string(u"NODATA\0###", 10)},  // first section only
      {u"Header", u"Missing", u"ab  ", 5, 2, std::u16string(u"ab\0##", 5)},       // default loses blanks
      {u"Nope", u"Missing", nullptr, 3, 0, std::u16string(u"\0##", 3)},
      {u"Header", u"Name", nullptr, 5, 4, std::u16string(u"Quot\0", 5)},  // cut to size - 1
      {u"Header", u"Name", nullptr, 1, 0, std::u16string(u"\0", 1)},
      {u"Header", u"Name", nullptr, 0, 0, std::u16string()},
  };
  for (const Case& c : cases) {
    // The trace label copies four units of the key, so a key added to the table needs at least
    // four characters.
    SCOPED_TRACE(std::string(c.key, c.key + 4) + " size " + std::to_string(c.size));
    DWORD r = 0;
    EXPECT_EQ(read(c.section, c.key, c.dflt, c.size, &r), c.text);
    EXPECT_EQ(r, c.result);
  }
  EXPECT_EQ(GetPrivateProfileIntW(u"DEFAULT", u"Log", 5, file.c_str()), 0x1Fu);
  // Parsing stops at the first character that is not a digit, which gives -12 for "-12abc". The
  // function returns an unsigned value, hence the cast.
  EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntW(u"DEFAULT", u"Count", 5, file.c_str())), -12);
  EXPECT_EQ(GetPrivateProfileIntW(u"DEFAULT", u"None", 5, file.c_str()), 5u);
  // The key exists but its text does not start with a number, so the answer is 0 and not the
  // default.
  EXPECT_EQ(GetPrivateProfileIntW(u"Header", u"Name", 5, file.c_str()), 0u);
  DWORD r;
  EXPECT_EQ(read(u"x", u"y", u"gone", 10, &r).substr(0, 5), std::u16string(u"gone\0", 5));  // missing file
}

TEST_F(Profile, ListsOfSectionsKeysAndLines) {
  // A null section lists the sections and a null key lists the keys. Each name ends with a NUL and
  // one more closes the list, and the result leaves that last one out: 7 + 8 + 7 = 22 for the
  // three sections. Names that repeat are listed again.
  struct Case {
    const char16_t* section;
    DWORD size;
    DWORD result;
    std::u16string text;
  } cases[] = {
      {nullptr, 40, 22, std::u16string(u"Header\0DEFAULT\0header\0\0", 23)},  // file order kept
      {nullptr, 10, 8, std::u16string(u"Header\0D\0\0", 10)},               // cut: two NULs, size - 2
      {u"Header", 40, 21, std::u16string(u"Lang\0Name\0Empty\0Lang\0\0", 22)},
      {u"Nope", 5, 0, std::u16string(u"\0\0###", 5)},  // an empty list still ends with two NULs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    DWORD r = 0;
    EXPECT_EQ(read(c.section, nullptr, u"ignored", c.size, &r).substr(0, c.text.size()), c.text);
    EXPECT_EQ(r, c.result);
  }
  WCHAR buf[64];
  DWORD n = GetPrivateProfileSectionW(u"DEFAULT", buf, 64, file.c_str());
  // The two lines take 9 and 13 units with their NULs, so n is 22 and the closing NUL makes 23.
  EXPECT_EQ(std::u16string(buf, n + 1), std::u16string(u"Log=0x1F\0Count=-12abc\0\0", 23));
  EXPECT_EQ(GetPrivateProfileSectionNamesW(buf, 64, file.c_str()), 22u);
  char narrow[16];
  EXPECT_EQ(GetPrivateProfileStringA("Header", nullptr, nullptr, narrow, 8, path.c_str()), 6u);
  EXPECT_EQ(std::string(narrow, 8), std::string("Lang\0N\0\0", 8));
}

TEST_F(Profile, WritesKeepTheFileAndAreAtomic) {
  ASSERT_TRUE(WritePrivateProfileStringW(u"Header", u"lang", u"1041", file.c_str()));   // replaced in place
  ASSERT_TRUE(WritePrivateProfileStringW(u"Header", u"New", u"v", file.c_str()));       // after the last key
  ASSERT_TRUE(WritePrivateProfileStringW(u"Fresh", u"K", u" spaced ", file.c_str()));   // appended section
  ASSERT_TRUE(WritePrivateProfileStringW(u"DEFAULT", u"Count", nullptr, file.c_str()));  // key deleted
  ASSERT_TRUE(WritePrivateProfileStringW(u"header", nullptr, nullptr, file.c_str()));   // first section deleted
  ASSERT_TRUE(WritePrivateProfileStringW(u"Missing", u"K", nullptr, file.c_str()));     // nothing to delete
  // Deleting "header" ignores case and takes the first match, [Header], with its keys and the
  // blank line after them. The comment above it and the later [header] stay, and the blanks around
  // the new value are written as given.
  EXPECT_EQ(ReadHostFile(path),
            "; saved settings\r\n"
            "[DEFAULT]\r\n"
            "Log=0x1F\r\n"
            "[header]\r\n"
            "Late=ignored\r\n"
            "[Fresh]\r\n"
            "K= spaced \r\n");
  std::string before = ReadHostFile(path);
  // Whichever step of the write is made to fail, the call must report it and the file must keep
  // its old bytes. The failure is armed again for each step.
  for (int step : {TAVO_SIM_STEP_CREATE, TAVO_SIM_STEP_WRITE, TAVO_SIM_STEP_SYNC, TAVO_SIM_STEP_RENAME}) {
    tavo_sim_FailProfileWrite(1, step);
    EXPECT_FALSE(WritePrivateProfileStringW(u"DEFAULT", u"Log", u"0x2", file.c_str()));
    EXPECT_EQ(ReadHostFile(path), before);
  }
  EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"K", u"V", tavo::ToUtf16(root + "/no/such/dir/x.ini").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // A bare file name lives in the Windows folder.
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"V", u"tavo_test.ini") ||
              (CreateDirectoryW(u"C:\\", nullptr), CreateDirectoryW(u"C:\\Windows", nullptr),
               WritePrivateProfileStringW(u"S", u"K", u"V", u"tavo_test.ini")));
  EXPECT_EQ(ReadHostFile(tavo::MapPath(u"C:\\Windows\\tavo_test.ini")), "[S]\r\nK=V\r\n");
}

TEST_F(Profile, AnsiFilesUseTheAnsiCodePage) {
  ASSERT_TRUE(tavo_sim_SetAnsiCodePage(932));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Favorite", u"Name", u"\u65E5\u672C", file.c_str()));
  // The file stores the name in the ANSI code page, where each of the two characters takes two
  // bytes: 93 FA and 96 7B.
  EXPECT_NE(ReadHostFile(path).find("Name=\x93\xFA\x96\x7B\r\n"), std::string::npos);
  char narrow[8];
  // Three bytes of room: the second double-byte character is not split.
  EXPECT_EQ(GetPrivateProfileStringA("Favorite", "Name", "", narrow, 4, path.c_str()), 2u);
  EXPECT_EQ(std::string(narrow), "\x93\xFA");
  WCHAR wide[8];
  // The wide call counts UTF-16 units, so 2 here means both characters, while the 2 from the
  // narrow call above was the bytes of one.
  EXPECT_EQ(GetPrivateProfileStringW(u"Favorite", u"Name", u"", wide, 8, file.c_str()), 2u);
  EXPECT_EQ(std::u16string(wide), u"\u65E5\u672C");
}

}  // namespace
