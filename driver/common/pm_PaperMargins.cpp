/*
 * Keeps four-value margins per paper id in three places: a table in the printer data, a per-user
 * registry key and numbered favourite slots. All of them hold the values in one stored order, and
 * pm_ConvertOrientation translates between that and the caller's order for a kind. pm_GetMargin
 * looks for the user's value, then the table entry, then a fixed default. Table edits stay in
 * memory until pm_SaveTable writes them, between pm_LoadTable and pm_FreeTable. fav_SaveMargins
 * copies the margins in effect into a slot, leaving out those equal to the default.
 */
#include "driver/common/pm_PaperMargins.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/common/prndata_Chunked.h"
#include "driver/common/ureg_UserStore.h"
#include "platform/winerror.h"
#include "platform/winmem.h"

namespace {

constexpr LPCWSTR kPaperMarginKey = u"Paper Margin";

// Value names are plain decimal ids: paper 9 is stored under "9". The largest DWORD needs 10
// digits and the NUL, which fits the 12 bytes.
std::u16string Decimal(DWORD v) {
  char d[12];
  std::snprintf(d, sizeof d, "%u", static_cast<unsigned>(v));
  return std::u16string(d, d + std::strlen(d));
}

// Slot 3 gives "Favorite\UserSel03\PaperMargin". Two digits are a minimum, not a limit: slot 65535
// gives 33 characters, still within the 40 bytes.
std::u16string FavMarginKey(WORD slot) {
  char d[40];
  std::snprintf(d, sizeof d, "Favorite\\UserSel%02u\\PaperMargin", unsigned(slot));
  return std::u16string(d, d + std::strlen(d));
}

}  // namespace

// Direction 1 fills stored from caller, direction 2 fills caller from stored; the other struct is
// only read. With kind 2, caller {10, 20, 30, 40} becomes stored {30, 40, 10, 20}, and direction 2
// turns that back. On PM_BAD_KIND neither struct is changed.
INT pm_ConvertOrientation(INT direction, INT kind, PmMargins* stored, PmMargins* caller) {
  if (!stored || !caller || (direction != 1 && direction != 2)) return PM_BAD_KIND;
  // Index of the caller value that each stored value comes from.
  static const INT kMap[2][4] = {{0, 1, 3, 2}, {2, 3, 0, 1}};
  if (kind != 1 && kind != 2) return PM_BAD_KIND;
  const INT* map = kMap[kind - 1];
  // The result is built in a local first, so stored and caller may be the same struct without
  // values being overwritten before they are read.
  PmMargins out{};
  if (direction == 1) {
    for (int i = 0; i < 4; ++i) out.m[i] = caller->m[map[i]];
    *stored = out;
  } else {
    for (int i = 0; i < 4; ++i) out.m[map[i]] = stored->m[i];
    *caller = out;
  }
  return PM_OK;
}

// ---- Printer table --------------------------------------------------------------------

PaperMarginTable* pm_LoadTable(HANDLE printer) {
  auto* t = static_cast<PaperMarginTable*>(GlobalAlloc(GPTR, sizeof(PaperMarginTable)));
  if (!t) return nullptr;
  BYTE* data = nullptr;
  DWORD n = 0;
  if (pd_ReadValue(printer, &n, PD_PAPER_MARGINS, &data, FALSE, 0)) {
    // A trailing partial entry is dropped by the integer division.
    DWORD count = n / sizeof(PmTableEntry);
    if (count) {
      t->entries = reinterpret_cast<PmTableEntry*>(data);
      t->count = count;
      t->byteSize = count * DWORD(sizeof(PmTableEntry));
      // The table now owns the buffer, and pm_FreeTable releases it. Clearing data keeps the
      // GlobalFree below for a buffer that was too short to hold an entry.
      data = nullptr;
    }
    GlobalFree(data);
  }
  return t;
}

// An empty table is refused, not written as an empty value; pm_Reset is the way to remove the
// stored table.
INT pm_SaveTable(HANDLE printer, const PaperMarginTable* table) {
  if (!table || !table->count || !table->entries) return PM_BAD_KIND;
  return pd_WriteValue(printer, table->entries, table->count * DWORD(sizeof(PmTableEntry)), PD_PAPER_MARGINS)
             ? PM_OK
             : PM_WRITE_FAILED;
}

INT pm_FreeTable(PaperMarginTable* table) {
  if (!table) return PM_FAILED;
  GlobalFree(table->entries);
  GlobalFree(table);
  return PM_OK;
}

INT pm_GetEntry(const PaperMarginTable* table, WORD paperId, PmMargins* stored) {
  if (!table || !stored) return PM_FAILED;
  for (DWORD i = 0; i < table->count; ++i)
    if (table->entries[i].paperId == paperId) {
      *stored = table->entries[i].margins;
      return PM_OK;
    }
  return PM_FAILED;
}

// Replaces the first entry with this id or appends a new one. Appending moves the array, so
// pointers into table->entries do not survive the call. If the allocation fails, the table is
// unchanged.
INT pm_SetEntry(PaperMarginTable* table, WORD paperId, const PmMargins* stored) {
  if (!table || !stored) return PM_FAILED;
  for (DWORD i = 0; i < table->count; ++i)
    if (table->entries[i].paperId == paperId) {
      table->entries[i].margins = *stored;
      return PM_OK;
    }
  auto* grown = static_cast<PmTableEntry*>(GlobalAlloc(GPTR, (table->count + 1) * sizeof(PmTableEntry)));
  if (!grown) return PM_FAILED;
  // An empty table may have null entries, so the copy is skipped for count 0.
  if (table->count) std::memcpy(grown, table->entries, table->count * sizeof(PmTableEntry));
  grown[table->count] = PmTableEntry{paperId, 0, *stored};
  GlobalFree(table->entries);
  table->entries = grown;
  ++table->count;
  table->byteSize += sizeof(PmTableEntry);
  return PM_OK;
}

void pm_GetDefault(PmMargins* out) {
  if (out) *out = PmMargins{{PM_DEFAULT_MARGIN, PM_DEFAULT_MARGIN, PM_DEFAULT_MARGIN, PM_DEFAULT_MARGIN}};
}

INT pm_GetTableMargin(HANDLE, WORD paperId, PmMargins* caller, const PaperMarginTable* table, INT kind) {
  PmMargins stored;
  INT r = pm_GetEntry(table, paperId, &stored);
  return r == PM_OK ? pm_ConvertOrientation(2, kind, &stored, caller) : r;
}

INT pm_SetTableMargin(HANDLE, WORD paperId, const PmMargins* caller, PaperMarginTable* table, INT kind) {
  // The conversion takes a non-const caller pointer, so it works on a copy.
  PmMargins stored, in = caller ? *caller : PmMargins{};
  if (!caller || pm_ConvertOrientation(1, kind, &stored, &in) != PM_OK) return PM_BAD_KIND;
  return pm_SetEntry(table, paperId, &stored);
}

INT pm_GetDefaultMargin(PmMargins* caller, INT kind) {
  PmMargins d;
  pm_GetDefault(&d);
  return pm_ConvertOrientation(2, kind, &d, caller);
}

// ---- Per-user key ------------------------------------------------------------------------

INT pm_BuildKeyName(LPCWSTR base, LPWSTR* out) {
  if (!out) return PM_FAILED;
  // No separator is added: base must already end in a backslash for "Paper Margin" to become a
  // subkey of it. The caller frees the result with GlobalFree.
  std::u16string s = std::u16string(base ? base : u"") + kPaperMarginKey;
  *out = static_cast<LPWSTR>(GlobalAlloc(GPTR, (s.size() + 1) * sizeof(WCHAR)));
  if (!*out) return PM_NO_MEMORY;
  std::memcpy(*out, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
  return PM_OK;
}

// Opens the user's margin key, creating it on first use and seeding it from the machine-wide key
// under machineBase. Even a read can therefore create the key. On PM_OK the caller closes *key
// and, if asked for, frees *path with GlobalFree; on failure *key stays null.
INT pm_OpenUserKey(HANDLE printer, LPCWSTR machineBase, HKEY* key, LPWSTR* path) {
  if (!key) return PM_FAILED;
  *key = nullptr;
  if (path) *path = nullptr;
  WCHAR userPath[UREG_PATH_CHARS];
  if (!ureg_GetPaperMarginKeyPath(printer, userPath, UREG_PATH_CHARS)) return PM_FAILED;
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, userPath, 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, userPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
      return PM_KEY_FAILED;
    LPWSTR seedPath = nullptr;
    if (pm_BuildKeyName(machineBase, &seedPath) != PM_OK) {
      RegCloseKey(k);
      RegDeleteTreeW(HKEY_CURRENT_USER, userPath);
      return PM_NO_MEMORY;
    }
    HKEY seed = nullptr;
    // Having no machine key to copy from counts as success and leaves the new key empty. Only a
    // copy that fails undoes the creation.
    bool seeded = true;
    if (machineBase && RegOpenKeyExW(HKEY_LOCAL_MACHINE, seedPath, 0, KEY_READ, &seed) == ERROR_SUCCESS) {
      seeded = ureg_CopyKeyTree(k, seed) != FALSE;
      RegCloseKey(seed);
    }
    GlobalFree(seedPath);
    if (!seeded) {
      // A half-seeded key would pass for a complete one next time.
      RegCloseKey(k);
      RegDeleteTreeW(HKEY_CURRENT_USER, userPath);
      return PM_FAILED;
    }
  }
  if (path) {
    INT n = 0;
    while (userPath[n]) ++n;
    *path = static_cast<LPWSTR>(GlobalAlloc(GPTR, (n + 1) * sizeof(WCHAR)));
    if (!*path) {
      RegCloseKey(k);
      return PM_NO_MEMORY;
    }
    std::memcpy(*path, userPath, (n + 1) * sizeof(WCHAR));
  }
  *key = k;
  return PM_OK;
}

INT pm_ReadUserValue(HANDLE printer, LPCWSTR machineBase, WORD paperId, PmMargins* stored) {
  if (!stored) return PM_FAILED;
  HKEY key = nullptr;
  INT r = pm_OpenUserKey(printer, machineBase, &key, nullptr);
  if (r != PM_OK) return r;
  BYTE buf[20];
  DWORD type = 0, size = sizeof buf;
  // The size alone decides whether the value is usable: exactly 20 bytes, a 4-byte paper id and
  // then 16 bytes of margins. The id inside is not compared with paperId.
  r = RegQueryValueExW(key, Decimal(paperId).c_str(), nullptr, &type, buf, &size) == ERROR_SUCCESS && size == 20
          ? PM_OK
          : PM_READ_FAILED;
  if (r == PM_OK) std::memcpy(stored, buf + 4, 16);
  RegCloseKey(key);
  return r;
}

INT pm_WriteUserValue(HANDLE printer, LPCWSTR machineBase, WORD paperId, const PmMargins* stored) {
  if (!stored) return PM_FAILED;
  HKEY key = nullptr;
  INT r = pm_OpenUserKey(printer, machineBase, &key, nullptr);
  if (r != PM_OK) return r;
  BYTE buf[20];
  DWORD id = paperId;
  std::memcpy(buf, &id, 4);
  std::memcpy(buf + 4, stored, 16);
  r = RegSetValueExW(key, Decimal(paperId).c_str(), 0, REG_BINARY, buf, 20) == ERROR_SUCCESS ? PM_OK
                                                                                            : PM_WRITE_FAILED;
  RegCloseKey(key);
  return r;
}

INT pm_GetUserMargin(HANDLE printer, WORD paperId, PmMargins* caller, LPCWSTR machineBase, INT kind) {
  PmMargins stored;
  INT r = pm_ReadUserValue(printer, machineBase, paperId, &stored);
  return r == PM_OK ? pm_ConvertOrientation(2, kind, &stored, caller) : r;
}

INT pm_SetUserMargin(HANDLE printer, WORD paperId, const PmMargins* caller, LPCWSTR machineBase, INT kind) {
  PmMargins stored, in = caller ? *caller : PmMargins{};
  if (!caller || pm_ConvertOrientation(1, kind, &stored, &in) != PM_OK) return PM_BAD_KIND;
  return pm_WriteUserValue(printer, machineBase, paperId, &stored);
}

// The per-user branch leaves an empty key behind instead of none, because pm_OpenUserKey would
// seed a missing key with the machine-wide margins again.
INT pm_Reset(HANDLE printer, BOOL perUser, LPCWSTR machineBase) {
  if (!perUser) return pd_DeleteValue(printer, PD_PAPER_MARGINS) ? PM_OK : PM_FAILED;
  HKEY key = nullptr;
  LPWSTR path = nullptr;
  INT r = pm_OpenUserKey(printer, machineBase, &key, &path);
  if (r != PM_OK) return r;
  // The handle is closed here because the same variable receives the recreated key below.
  RegCloseKey(key);
  // Emptying the key in one change: the values are all there or all gone.
  r = RegDeleteTreeW(HKEY_CURRENT_USER, path) == ERROR_SUCCESS &&
              RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
                  ERROR_SUCCESS
          ? PM_OK
          : PM_FAILED;
  if (r == PM_OK) RegCloseKey(key);
  GlobalFree(path);
  return r;
}

INT pm_GetMargin(HANDLE printer, WORD paperId, PmMargins* caller, LPCWSTR machineBase,
                 const PaperMarginTable* table, BOOL perUser, INT kind) {
  if (!caller) return PM_FAILED;
  PmMargins stored;
  // A user value that cannot be read falls through to the table, and a null table or an id without
  // an entry falls through to the default. A failed lookup is thus not reported; a bad kind still
  // is, by the conversion.
  if (!(perUser && pm_ReadUserValue(printer, machineBase, paperId, &stored) == PM_OK) &&
      pm_GetEntry(table, paperId, &stored) != PM_OK)
    pm_GetDefault(&stored);
  return pm_ConvertOrientation(2, kind, &stored, caller);
}

// ---- Favourite margins ------------------------------------------------------------------------

BOOL fav_OpenMarginKey(HANDLE printer, WORD slot, HKEY* key) {
  return ureg_OpenKey(printer, FavMarginKey(slot).c_str(), key);
}

// Favourite values are the bare 16 bytes of margins in stored order, without the leading id that
// the per-user values carry.
BOOL fav_SaveMargin(HANDLE printer, WORD slot, INT kind, LPCWSTR valueName, const PmMargins* caller) {
  PmMargins stored, in = caller ? *caller : PmMargins{};
  if (!caller || !valueName || pm_ConvertOrientation(1, kind, &stored, &in) != PM_OK) return FALSE;
  return ureg_SetValue(printer, &stored, 16, REG_BINARY, FavMarginKey(slot).c_str(), valueName);
}

BOOL fav_SaveMarginCount(HANDLE printer, WORD slot, DWORD count) {
  return ureg_SetValue(printer, &count, 4, REG_DWORD, FavMarginKey(slot).c_str(), u"Num");
}

DWORD fav_LoadMarginCount(HANDLE printer, WORD slot) {
  DWORD n = 0, got = 0;
  // A missing count, a failed read and a value that is not 4 bytes long all read as 0.
  return ureg_GetValue(printer, &n, 4, FavMarginKey(slot).c_str(), u"Num", &got) == 0 && got == 4 ? n : 0;
}

BOOL fav_DeleteMargins(HANDLE printer, WORD slot) { return ureg_DeleteKey(printer, FavMarginKey(slot).c_str()); }

// name must have room for 257 characters. FALSE does not by itself mean the end of the key: the
// 4-byte "Num" value fails the size test too, wherever it falls in the enumeration.
BOOL pm_EnumKeyMargin(HKEY key, DWORD i, INT kind, LPWSTR name, PmMargins* caller) {
  if (!key || !name || !caller) return FALSE;
  DWORD nameSize = 257, type = 0, size = 16;
  PmMargins stored;
  if (RegEnumValueW(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(&stored), &size) !=
          ERROR_SUCCESS ||
      size != 16)
    return FALSE;
  return pm_ConvertOrientation(2, kind, &stored, caller) == PM_OK;
}

BOOL pm_QueryKeyMargin(HKEY key, LPCWSTR name, INT kind, PmMargins* caller) {
  if (!key || !name || !caller) return FALSE;
  DWORD type = 0, size = 16;
  PmMargins stored;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&stored), &size) != ERROR_SUCCESS ||
      size != 16)
    return FALSE;
  return pm_ConvertOrientation(2, kind, &stored, caller) == PM_OK;
}

// Rewrites a slot from the margins in effect for the papers of record type 10. If 3 papers differ
// from the default, the key ends up with 3 values named by paper id and "Num" = 3.
BOOL fav_SaveMargins(HANDLE printer, DddDatabase* db, BOOL perUser, WORD slot, INT kind) {
  PmMargins defaults;
  // Computing the defaults first also rejects a bad kind before the slot is touched.
  if (!db || pm_GetDefaultMargin(&defaults, kind) != PM_OK) return FALSE;
  LPWSTR machineBase = nullptr;
  if (ddd_GetRegistryPath(&db->model, 0, &machineBase) != DDD_OK || !machineBase) return FALSE;
  PaperMarginTable* table = pm_LoadTable(printer);
  HKEY key = nullptr;
  UregSnapshot* before = nullptr;
  // The snapshot must exist before the first delete, since the restore at the end depends on it.
  BOOL ok = table && fav_OpenMarginKey(printer, slot, &key) && (before = ureg_SnapshotValues(key)) != nullptr;
  if (ok) {
    // Empty the key (in place of deleting it), write, and on any failure
    // put the old values back.
    for (;;) {
      WCHAR name[261];
      DWORD nameSize = 261;
      // The index stays 0 because each delete moves the remaining values down; counting up would
      // skip some.
      if (RegEnumValueW(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      if (RegDeleteValueW(key, name) != ERROR_SUCCESS) {
        ok = FALSE;
        break;
      }
    }
    DWORD written = 0;
    WORD count = ddd_GetRecordCount(&db->model, 10);
    for (WORD n = 1; ok && n <= count; ++n) {
      DddRecord* paper = nullptr;
      if (ddd_ReadRecordAt(DDD_READ_HEAD, &db->model, &db->base, 10, n, &paper) != DDD_OK || !paper) {
        ok = FALSE;
        break;
      }
      // The id is copied out because the record is freed before the lookup.
      WORD id = paper->id;
      ddd_FreeRecord(&paper, -1);
      PmMargins m;
      if (pm_GetMargin(printer, id, &m, machineBase, table, perUser, kind) != PM_OK) {
        ok = FALSE;
        break;
      }
      // Both sides are in the caller's order for the same kind, so the bytes compare directly. A
      // paper left out here has no value in the slot and does not count towards "Num".
      if (std::memcmp(&m, &defaults, sizeof m) == 0) continue;
      PmMargins stored;
      ok = pm_ConvertOrientation(1, kind, &stored, &m) == PM_OK &&
           RegSetValueExW(key, Decimal(id).c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(&stored), 16) ==
               ERROR_SUCCESS;
      ++written;
    }
    // The count is written last, once the margins it covers are in place.
    ok = ok && RegSetValueExW(key, u"Num", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&written), 4) ==
                   ERROR_SUCCESS;
    if (!ok) ureg_RestoreValues(key, before);
  }
  ureg_FreeSnapshot(before);
  if (key) RegCloseKey(key);
  if (table) pm_FreeTable(table);
  ddd_FreeMemory(machineBase);
  return ok;
}
