// Fax temporary-file records under HKEY_CURRENT_USER.
#include "driver/common/fax_TempFiles.h"

#include <cstdio>
#include <cstring>

#include "driver/common/TextEncoder.h"
#include "driver/common/ddd_Access.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/winmem.h"
#include "platform/winreg.h"
#include "platform/winstring.h"
#include "platform/winwindow.h"

namespace {

// Set from one thread when a printer session or document starts.
WCHAR gKey[FAX_TEMP_KEY_CHARS] = FAX_TEMP_DEFAULT_KEY;

// Both enumeration loops size their name buffer from this. A longer value name makes RegEnumValueW
// return ERROR_MORE_DATA, and the loops step over that value instead of stopping.
constexpr DWORD kNameChars = 260;

WCHAR up(WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - 32) : c; }

// Ignores case for a to z only. The loop stops at the first terminator, so the last test is true
// only when both texts end together: "AB" and "abc" differ.
bool sameText(LPCWSTR a, LPCWSTR b) {
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (up(*a) != up(*b)) return false;
  return *a == *b;
}

// Accepts only a REG_BINARY value of exactly the record's size. The last character of the path is
// set to zero because registry bytes need not hold a terminator, and later string calls would run
// past the field.
bool readRecord(HKEY key, LPCWSTR name, FaxTempRecord* r) {
  DWORD type = 0, size = sizeof *r;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(r), &size) != ERROR_SUCCESS) return false;
  if (type != REG_BINARY || size != sizeof *r) return false;
  r->path[263] = 0;
  return true;
}

// False for every failed open, not just a missing file. The purge then drops the record but leaves
// the file alone.
bool canRead(LPCWSTR path) {
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  CloseHandle(f);
  return true;
}

// The files these records name are the user interface's settings files:
// "MQF" and hex digits, ".tmp", directly in the temporary-files folder.
// The records are the user's registry values, which any program can
// write: no other file is ever deleted through them.
bool ownSettingsFile(LPCWSTR path) {
  WCHAR dir[261];
  const DWORD n = GetTempPathW(261, dir);
  // GetTempPathW returns the length without the terminator, or the size it needs when the buffer
  // is too small, so a result above 260 means dir was not filled.
  if (n == 0 || n > 260) return false;
  const INT len = lstrlenW(path);
  if (len <= static_cast<INT>(n)) return false;
  for (DWORD i = 0; i < n; ++i)
    if (up(path[i]) != up(dir[i])) return false;
  // The folder from GetTempPathW ends with a backslash, so the bare file name starts right here.
  const WCHAR* name = path + n;
  const INT nameLen = len - static_cast<INT>(n);
  // 8 is "MQF", one digit and ".tmp"; 11 allows four digits. For "MQF1A2B.tmp" the loop below
  // checks positions 3 to 6. A backslash is no hex digit, so a path into a subfolder fails.
  if (nameLen < 8 || nameLen > 11 || up(name[0]) != u'M' || up(name[1]) != u'Q' || up(name[2]) != u'F') return false;
  for (INT i = 3; i < nameLen - 4; ++i) {
    const WCHAR c = up(name[i]);
    if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) return false;
  }
  const WCHAR* ext = name + nameLen - 4;
  return ext[0] == u'.' && up(ext[1]) == u'T' && up(ext[2]) == u'M' && up(ext[3]) == u'P';
}

void valueName(DWORD n, WCHAR out[32]) {
  char a[32];
  std::snprintf(a, sizeof a, "FBrgInfo_%lu", static_cast<unsigned long>(n));
  INT i = 0;
  for (; a[i] != 0; ++i) out[i] = static_cast<WCHAR>(a[i]);
  out[i] = 0;
}

}  // namespace

// The prefix is matched with case. A name shorter than the prefix fails at its own terminator, so
// nothing beyond it is read.
BOOL fax_IsTempFileValue(LPCWSTR name) {
  if (name == nullptr) return FALSE;
  const WCHAR* p = FAX_TEMP_VALUE_PREFIX;
  for (; *p != 0; ++p, ++name)
    if (*name != *p) return FALSE;
  return TRUE;
}

// Returns the shared buffer itself, not a copy: a later fax_InitTempFileKey changes the text
// behind the pointer.
LPCWSTR fax_CurrentTempFileKey() { return gKey; }

void fax_InitTempFileKey(DddImage* model) {
  LPWSTR base = nullptr;
  if (ddd_ReadKeyString(model, 33, 0, &base) != DDD_OK || base == nullptr) return;
  // The 10 covers a backslash, the eight characters of "TempFile" and the terminator. An empty or
  // too long base leaves the current key as it was, as does a failed read above.
  const INT n = lstrlenW(base);
  // "TempFile" is a key below the base, whether or not the base ends with a backslash.
  if (n > 0 && n + 10 < FAX_TEMP_KEY_CHARS) {
    lstrcpynW(gKey, base, FAX_TEMP_KEY_CHARS);
    if (base[n - 1] != u'\\') lstrcatW(gKey, u"\\");
    lstrcatW(gKey, u"TempFile");
  }
  GlobalFree(base);
}

void fax_RegisterTempFile(LPCWSTR path, HWND window, HINSTANCE instance) {
  // Longer paths are refused, not cut, since a shortened path would name a different file.
  if (path == nullptr || lstrlenW(path) > 263) return;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, gKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  FaxTempRecord fresh{};
  lstrcpynW(fresh.path, path, 264);
  fresh.window = reinterpret_cast<ULONG_PTR>(window);
  fresh.instance = reinterpret_cast<ULONG_PTR>(instance);
  // First pass: an identical record (path without case, window and instance) ends the call, so
  // repeated registrations do not pile up. Any enumeration error other than an overlong name ends
  // the search, and the record is then added.
  for (DWORD index = 0;; ++index) {
    WCHAR name[kNameChars + 1];
    DWORD chars = kNameChars + 1;
    const LSTATUS st = RegEnumValueW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (st == ERROR_MORE_DATA) continue;
    if (st != ERROR_SUCCESS) break;
    FaxTempRecord r;
    if (!fax_IsTempFileValue(name) || !readRecord(key, name, &r)) continue;
    if (sameText(r.path, fresh.path) && r.window == fresh.window && r.instance == fresh.instance) {
      RegCloseKey(key);
      return;
    }
  }
  // Takes the lowest unused number, so gaps left by a purge are filled again: with 1 and 3 present
  // the new value is FBrgInfo_2. Only ERROR_FILE_NOT_FOUND counts as unused, and the loop ends if
  // n wraps to 0.
  for (DWORD n = 1; n != 0; ++n) {
    WCHAR name[32];
    valueName(n, name);
    if (RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND) {
      RegSetValueExW(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&fresh), sizeof fresh);
      break;
    }
  }
  RegCloseKey(key);
}

void fax_PurgeTempFiles(LPCWSTR keyPath) {
  HKEY key = nullptr;
  if (keyPath == nullptr || RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
    return;
  // The header has no increment because deleting a value shifts the enumeration; each path through
  // the body decides how index moves.
  for (DWORD index = 0;;) {
    WCHAR name[kNameChars + 1];
    DWORD chars = kNameChars + 1;
    const LSTATUS st = RegEnumValueW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (st == ERROR_MORE_DATA) {
      ++index;
      continue;
    }
    if (st != ERROR_SUCCESS) break;
    FaxTempRecord r;
    if (!fax_IsTempFileValue(name) || !readRecord(key, name, &r)) {
      ++index;
      continue;
    }
    bool drop = false;
    if (!canRead(r.path)) {
      drop = true;  // the file is already gone
    } else {
      const auto window = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(r.window));
      // Windows reuses window handles, so a live window alone proves nothing. Its module instance
      // must also match the recorded one.
      const bool ownerAlive = IsWindow(window) &&
                              static_cast<ULONGLONG>(GetWindowLongPtrW(window, GWLP_HINSTANCE)) == r.instance;
      if (!ownerAlive && sys_IsFileOlderThan(r.path, FAX_TEMP_MAX_AGE)) {
        drop = true;
        // The record goes even when the file fails this test; only the file is then left in place.
        if (ownSettingsFile(r.path)) DeleteFileW(r.path);
      }
    }
    // After a deletion the scan restarts at 0, which ends because each restart has removed one
    // value. A failed deletion must step on, or the same value would come up forever.
    if (drop && RegDeleteValueW(key, name) == ERROR_SUCCESS) index = 0;
    else ++index;
  }
  RegCloseKey(key);
}

void fax_PurgeAllTempFiles() {
  fax_PurgeTempFiles(FAX_TEMP_FIXED_KEY);
  fax_PurgeTempFiles(gKey);
}

// Purges before registering, so the new record is not examined in this call. The climb through
// GetParent makes the recorded owner the outermost window, whose instance is stored for the later
// liveness check.
void fax_TrackTempFile(HWND window, LPCWSTR path) {
  fax_PurgeAllTempFiles();
  HWND top = window;
  for (HWND up = GetParent(top); up != nullptr; up = GetParent(top)) top = up;
  const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(top, GWLP_HINSTANCE));
  fax_RegisterTempFile(path, top, instance);
}
