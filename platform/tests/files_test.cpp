/*
 * Checks the Win32-style file calls (open, read, seek, move, copy, find, temporary names, folders)
 * for both their results and the last error they leave. The fixture gives each test a newly
 * created C:\Work, so tests share no files. Content is mostly written through the calls under test
 * and read back from the mapped host path, which shows what reached the disk and not just what the
 * calls report. Last-error checks come straight after the call they judge, since a later call may
 * overwrite the value.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/winstring.h"
#include "sim_root.h"

namespace {

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    root = FreshSystemRoot("files");
    // The drive folder may already be there, so that one error is accepted. C:\Work must be new,
    // so a leftover from an earlier run stops the test here.
    ASSERT_TRUE(CreateDirectoryW(u"C:\\", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Work", nullptr));
  }
  // Share mode is 0 and there is no template. Read and write access is the default, so tests pass
  // access only when it matters to the case.
  static HANDLE open(const char16_t* name, DWORD disposition, DWORD access = GENERIC_READ | GENERIC_WRITE,
                     DWORD flags = 0) {
    return CreateFileW(name, access, 0, nullptr, disposition, flags, nullptr);
  }
  // Replaces whatever content the file had. A failed ASSERT leaves only this helper, not the
  // calling test, which goes on with its next statement.
  static void put(const char16_t* name, const std::string& data) {
    HANDLE h = open(name, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr));
    ASSERT_EQ(n, data.size());
    ASSERT_TRUE(CloseHandle(h));
  }
  // Goes round the handle calls: the name is mapped to its host path and read there.
  static std::string get(const char16_t* name) { return ReadHostFile(tavo::MapPath(name)); }
  std::string root;
};

TEST_F(Files, DispositionsFollowTheSystemRules) {
  struct Case {
    bool exists;
    DWORD disposition;
    DWORD access;
    bool opens;
    DWORD error;        // last error after the call
    std::string after;  // content afterwards ("-" = no file)
  };
  // Success does not imply NO_ERROR: CREATE_ALWAYS and OPEN_ALWAYS on an existing file open it and
  // still report ERROR_ALREADY_EXISTS. TRUNCATE_EXISTING needs write access, so with GENERIC_READ
  // it fails and "old" survives. The 9 lies outside the valid dispositions, 1 to 5.
  const Case cases[] = {
      {false, CREATE_NEW, GENERIC_WRITE, true, NO_ERROR, ""},
      {true, CREATE_NEW, GENERIC_WRITE, false, ERROR_FILE_EXISTS, "old"},
      {true, CREATE_ALWAYS, GENERIC_WRITE, true, ERROR_ALREADY_EXISTS, ""},
      {false, CREATE_ALWAYS, GENERIC_WRITE, true, NO_ERROR, ""},
      {true, OPEN_EXISTING, GENERIC_READ, true, NO_ERROR, "old"},
      {false, OPEN_EXISTING, GENERIC_READ, false, ERROR_FILE_NOT_FOUND, "-"},
      {true, OPEN_ALWAYS, GENERIC_WRITE, true, ERROR_ALREADY_EXISTS, "old"},
      {false, OPEN_ALWAYS, GENERIC_WRITE, true, NO_ERROR, ""},
      {true, TRUNCATE_EXISTING, GENERIC_WRITE, true, NO_ERROR, ""},
      {true, TRUNCATE_EXISTING, GENERIC_READ, false, ERROR_INVALID_PARAMETER, "old"},
      {false, TRUNCATE_EXISTING, GENERIC_WRITE, false, ERROR_FILE_NOT_FOUND, "-"},
      {true, 9, GENERIC_WRITE, false, ERROR_INVALID_PARAMETER, "old"},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(i++);
    // Clears what the previous row left; the result is ignored because there may be no file.
    DeleteFileW(u"C:\\Work\\d.txt");
    if (c.exists) put(u"C:\\Work\\d.txt", "old");
    // A marker no row expects, so the NO_ERROR rows prove that a successful open resets the last
    // error.
    SetLastError(12345);
    HANDLE h = open(u"C:\\Work\\d.txt", c.disposition, c.access);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(GetLastError(), c.error);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    struct stat st;
    std::string host = tavo::MapPath(u"C:\\Work\\d.txt");
    // "-" keeps a missing file apart from an empty one, which reads as "".
    EXPECT_EQ(stat(host.c_str(), &st) == 0 ? ReadHostFile(host) : "-", c.after);
  }
  // A missing folder gives a different error from a missing file, and a folder cannot be opened as
  // a plain file.
  EXPECT_EQ(open(u"C:\\Nowhere\\x.txt", OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(open(u"C:\\Work", OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(Files, ReadWriteSeekAndTruncate) {
  HANDLE h = open(u"C:\\Work\\rw.bin", CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  // 10 bytes written, 4 back from the end: position 6.
  EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_END), 6u);
  char buf[16] = {};
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "6789");
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // at the end: TRUE, 0 bytes
  EXPECT_EQ(n, 0u);
  // The reads left the position at 10, so 20 back would be -10.
  EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  LARGE_INTEGER to{}, pos{};
  to.QuadPart = 3;
  ASSERT_TRUE(SetFilePointerEx(h, to, &pos, FILE_BEGIN));
  EXPECT_EQ(pos.QuadPart, 3);
  // Cuts the file at the current position, 3, leaving "012".
  ASSERT_TRUE(SetEndOfFile(h));
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 3);
  // Starts non-zero so that the 0 below must have been written by the call.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h, &high), 3u);
  EXPECT_EQ(high, 0u);
  ASSERT_TRUE(FlushFileBuffers(h));
  ASSERT_TRUE(CloseHandle(h));
  EXPECT_EQ(get(u"c:\\work\\RW.BIN"), "012");
  // A closed handle is refused, never reused.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Files, DeleteOnCloseRemovesTheFile) {
  HANDLE h = open(u"C:\\Work\\tmp.bin", CREATE_NEW, GENERIC_READ | GENERIC_WRITE,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The file is visible by name while the handle is open; closing it is what removes it.
  EXPECT_NE(GetFileAttributesW(u"C:\\Work\\tmp.bin"), INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(CloseHandle(h));
  EXPECT_EQ(GetFileAttributesW(u"C:\\Work\\tmp.bin"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(DeleteFileW(u"C:\\Work\\tmp.bin"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Files, TempNamesAreUniqueAndCreated) {
  WCHAR dir[MAX_PATH];
  DWORD len = GetTempPathW(MAX_PATH, dir);
  ASSERT_GT(len, 0u);
  EXPECT_EQ(dir[len - 1], u'\\');
  EXPECT_EQ(GetFileAttributesW(dir), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  // A buffer that is too small gives the size needed, terminator included, hence len + 1. The path
  // in dir is used again below, so this call must leave it intact.
  EXPECT_EQ(GetTempPathW(2, dir), len + 1);

  std::set<std::u16string> names;
  for (int i = 0; i < 50; ++i) {
    WCHAR name[MAX_PATH];
    // Number 0 asks the call to pick a free number and create the file. Only three characters of
    // the prefix are used, so "tavo" becomes "tav".
    UINT u = GetTempFileNameW(dir, u"tavo", 0, name);
    ASSERT_NE(u, 0u);
    std::u16string s = name;
    EXPECT_EQ(s.substr(len, 3), u"tav");
    EXPECT_EQ(s.substr(s.size() - 4), u".TMP");
    EXPECT_EQ(GetFileAttributesW(name), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));  // reserved on disk
    names.insert(s);
  }
  EXPECT_EQ(names.size(), 50u);
  WCHAR fixed[MAX_PATH];
  // A non-zero number is used as given and returned: 0x1A2B becomes "1A2B" in the name. The folder
  // has no trailing backslash here, so one is added.
  EXPECT_EQ(GetTempFileNameW(u"C:\\Work", u"ab", 0x1A2B, fixed), 0x1A2Bu);
  EXPECT_EQ(std::u16string(fixed), u"C:\\Work\\ab1A2B.TMP");
  EXPECT_EQ(GetFileAttributesW(fixed), INVALID_FILE_ATTRIBUTES);  // only named
  EXPECT_EQ(GetTempFileNameW(u"C:\\Missing", u"ab", 0, fixed), 0u);
}

TEST_F(Files, MoveReplacesAtomicallyOnlyWhenAsked) {
  put(u"C:\\Work\\new.dat", "new");
  put(u"C:\\Work\\cur.dat", "current");
  // Without the replace flag an existing target is refused, and both files must stay as they were.
  EXPECT_FALSE(MoveFileExW(u"C:\\Work\\new.dat", u"C:\\Work\\cur.dat", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(get(u"C:\\Work\\cur.dat"), "current");
  EXPECT_EQ(get(u"C:\\Work\\new.dat"), "new");

  // A reader of the old file keeps the old content: the target was swapped,
  // not rewritten in place.
  HANDLE reader = open(u"C:\\Work\\cur.dat", OPEN_EXISTING, GENERIC_READ);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // Succeeds while the reader still has the old target open.
  ASSERT_TRUE(MoveFileExW(u"C:\\Work\\new.dat", u"C:\\Work\\cur.dat", MOVEFILE_REPLACE_EXISTING));
  char buf[16];
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(reader, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "current");
  CloseHandle(reader);
  EXPECT_EQ(get(u"C:\\Work\\cur.dat"), "new");
  EXPECT_EQ(GetFileAttributesW(u"C:\\Work\\new.dat"), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(MoveFileExW(u"C:\\Work\\gone.dat", u"C:\\Work\\x.dat", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Files, CopyKeepsOrRefusesTheTarget) {
  put(u"C:\\Work\\a.dat", std::string(100000, 'a'));
  put(u"C:\\Work\\b.dat", "b");
  // TRUE means fail if the target exists; FALSE below overwrites it.
  EXPECT_FALSE(CopyFileW(u"C:\\Work\\a.dat", u"C:\\Work\\b.dat", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(get(u"C:\\Work\\b.dat"), "b");
  ASSERT_TRUE(CopyFileW(u"C:\\Work\\a.dat", u"C:\\Work\\b.dat", FALSE));
  EXPECT_EQ(get(u"C:\\Work\\b.dat"), std::string(100000, 'a'));
  // No helper file is left behind.
  WIN32_FIND_DATAW fd;
  HANDLE f = FindFirstFileW(u"C:\\Work\\*", &fd);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  int count = 0;
  // FindFirstFileW has already delivered one entry, so it is counted before asking for the next.
  do ++count;
  while (FindNextFileW(f, &fd));
  FindClose(f);
  EXPECT_EQ(count, 4);  // ".", "..", a.dat, b.dat
}

TEST_F(Files, FindMatchesWildcardsInAnyCase) {
  put(u"C:\\Work\\a.txt", "12345");
  put(u"C:\\Work\\B.TXT", "");
  put(u"C:\\Work\\c.dat", "");
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Work\\sub", nullptr));
  struct Case {
    std::u16string pattern;
    std::vector<std::u16string> names;  // in listing order
  };
  // Listing order ignores case: B.TXT falls between a.txt and c.dat, where plain code order would
  // put it first. "*.*" also matches "sub", which has no dot, and a pattern without wildcards
  // finds the folder itself, not its content.
  const Case cases[] = {
      {u"C:\\Work\\*.txt", {u"a.txt", u"B.TXT"}},
      {u"c:\\work\\?.DAT", {u"c.dat"}},
      {u"C:\\Work\\*.*", {u".", u"..", u"a.txt", u"B.TXT", u"c.dat", u"sub"}},
      {u"C:\\Work\\sub", {u"sub"}},
      {u"C:\\Work\\*.none", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(tavo::ToUtf8(c.pattern));
    WIN32_FIND_DATAW fd;
    std::vector<std::u16string> got;
    HANDLE f = FindFirstFileW(c.pattern.c_str(), &fd);
    // No match gives no handle at all; got stays empty and equals the empty list of the "*.none"
    // row.
    if (f == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    } else {
      do {
        got.push_back(fd.cFileName);
        if (got.back() == u"a.txt") {
          EXPECT_EQ(fd.nFileSizeLow, 5u);
        }
        if (got.back() == u"sub") {
          EXPECT_EQ(fd.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
        }
      } while (FindNextFileW(f, &fd));
      // Tells a finished listing from a failed one, and must be read before FindClose.
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
      EXPECT_TRUE(FindClose(f));
    }
    EXPECT_EQ(got, c.names);
  }
  WIN32_FIND_DATAW fd;
  // A missing folder is a path error, unlike a pattern that matches nothing in an existing one.
  EXPECT_EQ(FindFirstFileW(u"C:\\Missing\\*", &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(Files, FoldersAreMadeAndRemoved) {
  EXPECT_FALSE(CreateDirectoryW(u"C:\\Work", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Only the last folder of a path is made; a missing parent is an error.
  EXPECT_FALSE(CreateDirectoryW(u"C:\\No\\Such", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  put(u"C:\\Work\\f", "x");
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\Work"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_FALSE(DeleteFileW(u"C:\\Work"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The file has to go first, since the folder can be removed only once empty. Both names differ
  // in case from those used to create them.
  ASSERT_TRUE(DeleteFileW(u"C:\\WORK\\F"));
  ASSERT_TRUE(RemoveDirectoryW(u"c:\\work"));
  EXPECT_EQ(GetFileAttributesW(u"C:\\Work"), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
