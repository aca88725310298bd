/*
 * Keeps a printer's per-user settings in a registry key whose name joins a base path from the
 * printer database with the hex digits of an identifier held in the printer's data.
 * ureg_GetKeyPath builds that name; ureg_OpenKey uses it for writing and creates what is missing,
 * while ureg_GetValue uses it for reading and creates nothing. The user-setting record is a single
 * versioned value that is converted over a set of defaults on load. Sized blobs take two values,
 * so their writer takes a snapshot of the key first and restores it on failure.
 */
#include "driver/common/ureg_UserStore.h"

#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/ddd_Access.h"
#include "driver/common/md5_Digest.h"
#include "driver/common/prndata_Chunked.h"
#include "driver/common/usi_UserSettingInfo.h"
#include "platform/winerror.h"
#include "platform/winmem.h"
#include "platform/winspool_data.h"

namespace {

constexpr LPCWSTR kPrinterIdValue = u"PRNID";
constexpr LPCWSTR kUsiValue = u"UserSettingInfo";

// A null string has length 0, so Append treats it as empty text.
INT Length(LPCWSTR s) {
  INT n = 0;
  while (s && s[n]) ++n;
  return n;
}

// Adds text at *at and moves *at to the new terminator. When the text does not fit, neither the
// buffer nor *at changes, so what was built before stays terminated.
bool Append(LPWSTR out, INT capacity, INT* at, LPCWSTR text) {
  INT n = Length(text);
  // The 1 reserves room for the terminator: 32 digits after a base of 2 characters need 35, so a
  // capacity of 34 is refused.
  if (*at + n + 1 > capacity) return false;
  std::memcpy(out + *at, text, size_t(n) * sizeof(WCHAR));
  *at += n;
  out[*at] = 0;
  return true;
}

// The per-user base path (key 33), GlobalAlloc'd; null on failure.
LPWSTR UserBasePath(HANDLE printer) {
  DddDatabase* db = ddd_Open(printer);
  if (!db) return nullptr;
  LPWSTR base = nullptr;
  // Success without a path counts as failure too. base is freed on this branch in case the call
  // handed out a block before it failed.
  if (ddd_GetRegistryPath(&db->model, 1, &base) != DDD_OK || !base) {
    ddd_FreeMemory(base);
    base = nullptr;
  }
  // The database can be closed here because the path is a separate block, which the caller
  // releases with ddd_FreeMemory.
  ddd_Close(db);
  return base;
}

}  // namespace

// ---- Identifier ---------------------------------------------------------------------

BOOL ureg_CreatePrinterId(HANDLE printer, BYTE id[16]) {
  if (!printer || !id) return FALSE;
  auto* info = reinterpret_cast<PRINTER_INFO_1W*>(sys_GetPrinterInfo(printer, 1));
  if (!info) return FALSE;
  BOOL ok = FALSE;
  if (info->pName) {
    ULONGLONG now = static_cast<ULONGLONG>(std::time(nullptr));
    BYTE stamp[8];
    // Shifting puts the low byte first whatever the machine's byte order: 0x01020304 becomes 04 03
    // 02 01 and four zero bytes.
    for (int i = 0; i < 8; ++i) stamp[i] = BYTE(now >> (8 * i));
    Md5Context ctx;
    md5_Init(&ctx);
    md5_Update(&ctx, stamp, 8);
    // Hashes the name without its terminator, 4 bytes for a name of two characters. The time has a
    // resolution of one second, so two calls for the same name within a second give the same
    // identifier.
    md5_Update(&ctx, info->pName, DWORD(Length(info->pName)) * 2);
    md5_Final(&ctx, id);
    ok = TRUE;
  }
  GlobalFree(info);
  return ok;
}

BOOL ureg_ReadPrinterId(HANDLE printer, BYTE id[16]) {
  if (!printer || !id) return FALSE;
  DWORD type = 0, needed = 0;
  // Reading into a local buffer leaves the caller's id alone on failure. A longer value makes the
  // call fail, and a shorter one is caught by the size check.
  BYTE buf[UREG_ID_SIZE];
  if (GetPrinterDataW(printer, kPrinterIdValue, &type, buf, sizeof buf, &needed) != ERROR_SUCCESS ||
      needed != UREG_ID_SIZE)
    return FALSE;
  std::memcpy(id, buf, UREG_ID_SIZE);
  return TRUE;
}

BOOL ureg_WritePrinterId(HANDLE printer, const BYTE id[16]) {
  if (!printer || !id) return FALSE;
  DWORD type = 0, needed = 0;
  // Asks only whether a value exists, of whatever size. Replacing it would change the name of the
  // printer's key, and the settings stored under the old name would no longer be found.
  DWORD r = GetPrinterDataW(printer, kPrinterIdValue, &type, nullptr, 0, &needed);
  if (r == ERROR_SUCCESS || r == ERROR_MORE_DATA) return TRUE;  // never replaced
  return SetPrinterDataW(printer, kPrinterIdValue, REG_BINARY, id, UREG_ID_SIZE) == ERROR_SUCCESS;
}

BOOL ureg_EnsurePrinterId(HANDLE printer, BYTE id[16]) {
  if (ureg_ReadPrinterId(printer, id)) return TRUE;
  BYTE fresh[UREG_ID_SIZE];
  // ureg_WritePrinterId also succeeds when it keeps a value that is already there. If another
  // process stored an identifier after the first read, the final read returns that one and fresh
  // is dropped.
  if (!ureg_CreatePrinterId(printer, fresh) || !ureg_WritePrinterId(printer, fresh)) return FALSE;
  // Read back: an existing value that is no identifier must not be papered over.
  return ureg_ReadPrinterId(printer, id);
}

// ---- Paths and keys -------------------------------------------------------------------

BOOL ureg_BuildKeyPath(LPCWSTR base, const BYTE id[16], LPCWSTR subKey, LPWSTR out, INT capacity) {
  if (!base || !id || !out || capacity <= 0) return FALSE;
  INT at = 0;
  out[0] = 0;
  // The base is joined to the digits without a separator, so it must bring its own backslash if
  // one is wanted. After a FALSE result, out may hold only part of the path.
  if (!Append(out, capacity, &at, base)) return FALSE;
  static const char kHex[] = "0123456789ABCDEF";
  WCHAR hex[33];
  for (int i = 0; i < 16; ++i) {
    // Byte 0xAB gives index 10 for the high nibble and 11 for the low one, hence "AB".
    hex[2 * i] = WCHAR(kHex[id[i] >> 4]);
    hex[2 * i + 1] = WCHAR(kHex[id[i] & 15]);
  }
  hex[32] = 0;
  if (!Append(out, capacity, &at, hex)) return FALSE;
  // An empty sub key is treated like a null one, so the path never gets a trailing backslash from
  // here.
  if (subKey && subKey[0] && (!Append(out, capacity, &at, u"\\") || !Append(out, capacity, &at, subKey)))
    return FALSE;
  return TRUE;
}

INT ureg_GetKeyPath(HANDLE printer, LPCWSTR subKey, BOOL ensureId, LPWSTR out, INT capacity) {
  LPWSTR base = UserBasePath(printer);
  if (!base) return -1;
  BYTE id[UREG_ID_SIZE];
  // ensureId decides whether this call may write: ureg_EnsurePrinterId can store a new identifier,
  // while ureg_ReadPrinterId changes nothing.
  BOOL haveId = ensureId ? ureg_EnsurePrinterId(printer, id) : ureg_ReadPrinterId(printer, id);
  // The result is also 0 when the path does not fit the capacity, not just when there is no
  // identifier.
  INT r = haveId && ureg_BuildKeyPath(base, id, subKey, out, capacity) ? 1 : 0;
  ddd_FreeMemory(base);
  return r;
}

BOOL ureg_OpenKey(HANDLE printer, LPCWSTR subKey, HKEY* key) {
  if (!key) return FALSE;
  *key = nullptr;
  WCHAR path[UREG_PATH_CHARS];
  if (ureg_GetKeyPath(printer, subKey, TRUE, path, UREG_PATH_CHARS) != 1) return FALSE;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, key) == ERROR_SUCCESS) return TRUE;
  // Creates the missing parent keys on the way as well, so the printer's key need not exist before
  // a sub key is opened.
  return RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key, nullptr) ==
         ERROR_SUCCESS;
}

BOOL ureg_DeleteKey(HANDLE printer, LPCWSTR subKey) {
  // Without a sub key the path would name the printer's own key, and the tree delete below would
  // remove all of this user's settings for the printer.
  if (!subKey || !subKey[0]) return FALSE;
  WCHAR path[UREG_PATH_CHARS];
  if (ureg_GetKeyPath(printer, subKey, TRUE, path, UREG_PATH_CHARS) != 1) return FALSE;
  return RegDeleteTreeW(HKEY_CURRENT_USER, path) == ERROR_SUCCESS;
}

BOOL ureg_SetValue(HANDLE printer, const void* data, DWORD size, DWORD type, LPCWSTR subKey, LPCWSTR name) {
  HKEY key = nullptr;
  if (!ureg_OpenKey(printer, subKey, &key)) return FALSE;
  BOOL ok = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

INT ureg_GetValue(HANDLE printer, void* buffer, DWORD capacity, LPCWSTR subKey, LPCWSTR name, DWORD* readSize) {
  WCHAR path[UREG_PATH_CHARS];
  INT p = ureg_GetKeyPath(printer, subKey, FALSE, path, UREG_PATH_CHARS);
  // Keeps an unreachable store (-1) apart from a value that is merely absent (1).
  // ureg_LoadUserSettingInfo gives up on the first and falls back to the printer's copy on the
  // second.
  if (p != 1) return p < 0 ? -1 : 1;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return 1;
  DWORD type = 0, size = 0;
  INT r = 1;
  // The first query fetches only the size, so a value that is too large is refused before the
  // buffer is touched: 4 stored bytes with a capacity of 2 return 1.
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size <= capacity &&
      RegQueryValueExW(key, name, nullptr, &type, static_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS) {
    if (readSize) *readSize = size;
    r = 0;
  }
  RegCloseKey(key);
  return r;
}

BOOL ureg_HasUserSettingInfo(HANDLE printer) {
  WCHAR path[UREG_PATH_CHARS];
  if (ureg_GetKeyPath(printer, nullptr, FALSE, path, UREG_PATH_CHARS) != 1) return FALSE;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
  DWORD size = 0;
  // Tests presence only. A record with an unknown version also counts, although loading it yields
  // the defaults.
  BOOL ok = RegQueryValueExW(key, kUsiValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

BOOL ureg_GetStampsKeyPath(HANDLE printer, LPWSTR out, INT capacity, INT kind) {
  // Checked before the path is built, so a wrong kind does not create an identifier as a side
  // effect.
  if (kind != 0 && kind != 1) return FALSE;
  return ureg_GetKeyPath(printer, kind == 0 ? u"Stamps" : u"Stamps\\Others", TRUE, out, capacity) == 1;
}

BOOL ureg_GetPaperMarginKeyPath(HANDLE printer, LPWSTR out, INT capacity) {
  return ureg_GetKeyPath(printer, u"Paper Margin", TRUE, out, capacity) == 1;
}

BOOL ureg_CopyKeyTree(HKEY dst, HKEY src) {
  if (!dst || !src) return FALSE;
  // Copies the values of this level first, then each sub key by recursion. Values that exist only
  // in dst stay there. dst must not lie below src, or the recursion would keep finding keys it has
  // just created.
  for (DWORD i = 0;; ++i) {
    // Room for 260 characters and the terminator. A longer value name makes the enumeration report
    // an error, and the copy ends with FALSE.
    WCHAR name[261];
    DWORD nameSize = 261, type = 0, size = 0;
    LSTATUS r = RegEnumValueW(src, i, name, &nameSize, nullptr, &type, nullptr, &size);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS) return FALSE;
    // At least one byte, so that data() is a usable address for an empty value too.
    std::vector<BYTE> data(size ? size : 1);
    if (RegQueryValueExW(src, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return FALSE;
    // A value that could not be stored makes the copy incomplete.
    if (RegSetValueExW(dst, name, 0, type, data.data(), size) != ERROR_SUCCESS) return FALSE;
  }
  for (DWORD i = 0;; ++i) {
    WCHAR name[261];
    DWORD nameSize = 261;
    LSTATUS r = RegEnumKeyExW(src, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS) return FALSE;
    HKEY d = nullptr, s = nullptr;
    if (RegCreateKeyExW(dst, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &d, nullptr) != ERROR_SUCCESS)
      return FALSE;
    if (RegOpenKeyExW(src, name, 0, KEY_READ, &s) != ERROR_SUCCESS) {
      RegCloseKey(d);
      return FALSE;
    }
    // Both handles are closed before the result is looked at, so a failure deep in the tree leaves
    // none open on the way up.
    BOOL ok = ureg_CopyKeyTree(d, s);
    RegCloseKey(d);
    RegCloseKey(s);
    if (!ok) return FALSE;
  }
  return TRUE;
}

// ---- User-setting information ----------------------------------------------------------

BOOL ureg_ConvertUserSettingInfo(const BYTE* stored, DWORD storedSize, UserSettingInfo* current) {
  if (!stored || !current || storedSize < 2) return FALSE;
  // The zeroed full-size copy lets the cases below read at fixed offsets even when the stored
  // record is shorter; a longer one is cut to USI_SIZE.
  BYTE src[USI_SIZE] = {};
  std::memcpy(src, stored, storedSize < USI_SIZE ? storedSize : USI_SIZE);
  // Low byte first: 03 00 is version 3.
  WORD version = WORD(src[0] | src[1] << 8);
  auto* out = reinterpret_cast<BYTE*>(current);
  switch (version) {
    case 1:
      // Only the listed ranges are written. Everything else, including the version word, stays as
      // the caller prepared it, so current must already hold the defaults.
      for (const UsiV1Move& m : kUsiV1Moves) std::memcpy(out + m.to, src + m.from, m.length);
      return TRUE;
    case 2:
      // The part after USI_V2_SIZE keeps the values already in current.
      std::memcpy(out, src, USI_V2_SIZE);
      return TRUE;
    case 3:
      std::memcpy(out, src, USI_SIZE);
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL ureg_LoadUserSettingInfo(HANDLE printer, UserSettingInfo* record, INT kind) {
  if (!printer || !record) return FALSE;
  BYTE stored[USI_SIZE] = {};
  DWORD n = 0;
  bool have = false;
  if (kind != 3) {
    // A user value larger than USI_SIZE gives 1, like a missing one, and so leads to the printer's
    // copy as well.
    INT r = ureg_GetValue(printer, stored, USI_SIZE, nullptr, kUsiValue, &n);
    if (r < 0) return FALSE;
    have = r == 0;
  }
  if (!have) {
    BYTE* p = stored;
    have = pd_ReadValue(printer, &n, PD_USER_SETTING_INFO, &p, TRUE, USI_SIZE) != FALSE;
  }
  // The defaults must be in place before the conversion, because records of versions 1 and 2 fill
  // only part of the result.
  if (!ureg_DefaultUserSettingInfo(printer, record)) return FALSE;
  if (have && !ureg_ConvertUserSettingInfo(stored, n, record)) ureg_DefaultUserSettingInfo(printer, record);
  return TRUE;
}

BOOL ureg_SaveUserSettingInfo(HANDLE printer, const UserSettingInfo* record, INT kind) {
  if (!printer || !record) return FALSE;
  if (kind == 3) return pd_WriteValue(printer, record, USI_SIZE, PD_USER_SETTING_INFO);
  // The stored section is merged into a copy, so the caller's record stays as it was.
  UserSettingInfo out;
  std::memcpy(&out, record, USI_SIZE);
  if (kind == 1 || kind == 2) {
    BYTE stored[USI_SIZE] = {};
    DWORD n = 0;
    INT r = ureg_GetValue(printer, stored, USI_SIZE, nullptr, kUsiValue, &n);
    if (r < 0) return FALSE;
    // With nothing stored yet there is no section to keep, and the record is written as given.
    if (r == 0) {
      DWORD from = kind == 1 ? 74 : 432;
      // The length comes from the record being saved, not from the stored one; a length of 0 keeps
      // nothing.
      DWORD length = kind == 1 ? record->section1Size : record->section2Size;
      if (from + length > USI_SIZE) length = USI_SIZE - from;
      std::memcpy(reinterpret_cast<BYTE*>(&out) + from, stored + from, length);
    }
  }
  return ureg_SetValue(printer, &out, USI_SIZE, REG_BINARY, nullptr, kUsiValue);
}

// ---- Sized blobs ---------------------------------------------------------------------------

BOOL ureg_WriteSized(HANDLE printer, const void* data, DWORD size, LPCWSTR dataName, LPCWSTR sizeName) {
  if (!data && size) return FALSE;
  HKEY key = nullptr;
  if (!ureg_OpenKey(printer, nullptr, &key)) return FALSE;
  // Taken before either write. If it fails, nothing is written, since there would be no way back.
  UregSnapshot* before = ureg_SnapshotValues(key);
  // If the size cannot be stored, the data write is skipped. A size and data that do not match
  // would later make ureg_ReadSized fail.
  BOOL ok = before && RegSetValueExW(key, sizeName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&size), 4) ==
                          ERROR_SUCCESS &&
            RegSetValueExW(key, dataName, 0, REG_BINARY, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
  if (!ok && before) ureg_RestoreValues(key, before);
  ureg_FreeSnapshot(before);
  RegCloseKey(key);
  return ok;
}

BOOL ureg_ReadSized(HANDLE printer, BYTE** data, DWORD* size, LPCWSTR dataName, LPCWSTR sizeName) {
  if (!data || !size) return FALSE;
  *data = nullptr;
  *size = 0;
  DWORD n = 0, got = 0;
  if (ureg_GetValue(printer, &n, 4, nullptr, sizeName, &got) != 0 || got != 4) return FALSE;
  // An empty blob is a success with a null buffer, and the data value is not looked at.
  if (n == 0) return TRUE;
  auto* buf = static_cast<BYTE*>(GlobalAlloc(GPTR, n));
  if (!buf) return FALSE;
  // Data larger than the recorded size fails through the capacity, and shorter data through got !=
  // n, so a blob is returned only when both values agree.
  if (ureg_GetValue(printer, buf, n, nullptr, dataName, &got) != 0 || got != n) {
    GlobalFree(buf);
    return FALSE;
  }
  *data = buf;
  *size = n;
  return TRUE;
}

// ---- Snapshots ----------------------------------------------------------------------------

struct UregSnapshot {
  // Owns copies of the name, type and bytes, so later writes to the key do not affect it.
  struct Value {
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
  };
  std::vector<Value> values;
};

UregSnapshot* ureg_SnapshotValues(HKEY key) {
  auto* s = new (std::nothrow) UregSnapshot;
  if (!s) return nullptr;
  for (DWORD i = 0;; ++i) {
    WCHAR name[261];
    DWORD nameSize = 261, type = 0, size = 0;
    LSTATUS r = RegEnumValueW(key, i, name, &nameSize, nullptr, &type, nullptr, &size);
    if (r == ERROR_NO_MORE_ITEMS) break;
    UregSnapshot::Value v{name, type, std::vector<BYTE>(size)};
    // One unreadable value discards the whole snapshot. Restoring from a partial one would delete
    // the values it lacks.
    if (r != ERROR_SUCCESS ||
        RegQueryValueExW(key, name, nullptr, &type, size ? v.data.data() : nullptr, &size) != ERROR_SUCCESS) {
      delete s;
      return nullptr;
    }
    s->values.push_back(std::move(v));
  }
  return s;
}

BOOL ureg_RestoreValues(HKEY key, const UregSnapshot* s) {
  if (!key || !s) return FALSE;
  BOOL ok = TRUE;
  // Values written since the snapshot go first, then the old ones come back.
  for (DWORD i = 0;;) {
    WCHAR name[261];
    DWORD nameSize = 261;
    if (RegEnumValueW(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    bool known = false;
    for (const auto& v : s->values)
      known = known || (v.name.size() == nameSize && std::memcmp(v.name.data(), name, nameSize * 2) == 0);
    // After a delete the following values move down, so i stays where it is: with A, X, B and X
    // new, removing index 1 puts B there.
    if (!known && RegDeleteValueW(key, name) == ERROR_SUCCESS) continue;
    // A value that cannot be deleted is stepped over, or the loop would meet it again without end.
    if (!known) ok = FALSE;
    ++i;
  }
  // Goes on after a failed write, so that as many old values as possible come back; the result
  // still reports the failure.
  for (const auto& v : s->values)
    if (RegSetValueExW(key, v.name.c_str(), 0, v.type, v.data.data(), DWORD(v.data.size())) != ERROR_SUCCESS)
      ok = FALSE;
  return ok;
}

// Accepts null, which ureg_WriteSized passes when its snapshot could not be taken.
void ureg_FreeSnapshot(UregSnapshot* s) { delete s; }
