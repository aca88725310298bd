/*
 * Keeps named stamp records as binary values in a per-user registry key and computes where a stamp
 * lands on a page. The record functions open that key through stamp_OpenKey, which fills a missing
 * key from a machine-wide copy or the built-in table; lookups then walk the values with EnumStamp
 * and match the name inside the record. Built-in texts and font numbers come from string
 * resources. stamp_ComputePlacement fills a StampPlacement, which stamp_MapPoint uses to turn
 * stamp coordinates into page coordinates. An administrator test and an input-tray id table stand
 * apart from the rest.
 */
#include "driver/common/stamp_Stamps.h"

#include <cmath>
#include <cstring>
#include <string>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/ureg_UserStore.h"
#include "platform/winerror.h"
#include "platform/wininfo.h"
#include "platform/winmem.h"

namespace {

// Kept outside kBuiltins, so it is not listed or seeded and its name is not reserved;
// stamp_GetByName hands it out when no built-in matches.
constexpr StampDef kDefault = {1791, 1792, 13311, 1, 1, 0, 0x202, 0, {5149, 5158, 5159, 700, 1793}};
// A row's position matters: index + 1 is the number appended to "Undefined" when its name resource
// is missing.
constexpr StampDef kBuiltins[STAMP_BUILTIN_COUNT] = {
    {1794, 1795, 13311, 1, 1, 2, 0x202, 0, {5150, 5160, 5161, 0, 1796}},
    {1797, 1798, 13311, 1, 0, 1, 0x301, 0, {5151, 5162, 5163, 700, 1799}},
    {1800, 1801, 13311, 1, 0, 1, 0x301, 0, {5152, 5164, 5165, 700, 1802}},
    {1803, 1804, 13311, 1, 0, 1, 0x301, 0, {5153, 5166, 5167, 700, 1805}},
    {1806, 1807, 13311, 1, 1, 0, 0x202, 0, {5154, 5168, 5169, 0, 1808}},
    {1809, 1810, 13311, 1, 1, 0, 0x202, 0, {5155, 5170, 5171, 0, 1811}},
};
constexpr StampFontDef kDefaultFont = {5156, 5172, 5173, 400, 1812};
// One character-set resource serves every font that stamp_LoadFont builds.
constexpr WORD kCharSetId = 1790;

constexpr LPCWSTR kVersionName = u"Stamp Version";

// Cuts the text to capacity - 1 characters and always terminates it, so capacity must be at least
// 1. Characters after the terminator are left as they were.
void CopyText(WCHAR* out, INT capacity, LPCWSTR text) {
  INT n = 0;
  while (text[n] && n < capacity - 1) {
    out[n] = text[n];
    ++n;
  }
  out[n] = 0;
}

// A resource text, or "Undefined". Missing built-in names get their number
// so the six built-ins never collapse into one value.
void LoadText(WORD id, WCHAR* out, INT capacity, INT builtinNumber = 0) {
  WCHAR buf[300] = {};
  if (res_LoadString(id, buf, 300) > 0) {
    CopyText(out, capacity, buf);
    return;
  }
  std::u16string t = u"Undefined";
  if (builtinNumber) {
    t += u' ';
    // A single digit character is added, which works only while the numbers stay between 1 and 9.
    t += WCHAR(u'0' + builtinNumber);
  }
  CopyText(out, capacity, t.c_str());
}

// Reads an optional minus sign and the digits after it, stopping at the first other character:
// "-45x" gives -45. A missing or empty resource gives 0.
LONG LoadNumber(WORD id) {
  WCHAR buf[32] = {};
  if (res_LoadString(id, buf, 32) <= 0) return 0;
  LONG v = 0;
  bool neg = buf[0] == u'-';
  for (INT i = neg ? 1 : 0; buf[i] >= u'0' && buf[i] <= u'9'; ++i) v = v * 10 + (buf[i] - u'0');
  return neg ? -v : v;
}

// Case-sensitive, and reads no further than max characters, so fixed arrays without a terminator
// can be compared. Two texts that agree over all max characters count as equal.
bool SameName(LPCWSTR a, LPCWSTR b, INT max) {
  for (INT i = 0; i < max; ++i) {
    if (a[i] != b[i]) return false;
    if (!a[i]) return true;
  }
  return true;
}

// Passes the same i + 1 that stamp_LoadBuiltin works out, so both produce the same fallback name
// and stamp_IsBuiltinName still recognises a seeded record.
void BuiltinName(INT i, WCHAR (&name)[STAMP_NAME_CHARS]) { LoadText(kBuiltins[i].nameId, name, STAMP_NAME_CHARS, i + 1); }

// One value of the stamps key.
struct StoredValue {
  // The registry's own name for the value, which deletion needs; lookups compare record.name
  // instead, and the two can differ.
  WCHAR valueName[66];
  DWORD type;
  StampRecord record;
  DWORD size;
};

// 1 read, 0 end, -1 error.
INT EnumStamp(HKEY key, DWORD i, StoredValue* v) {
  // Cleared first because a value shorter than a StampRecord fills only its start; the remaining
  // fields then read as zero.
  std::memset(v, 0, sizeof *v);
  DWORD nameSize = 66, size = sizeof(StampRecord);
  LSTATUS r = RegEnumValueW(key, i, v->valueName, &nameSize, nullptr, &v->type, reinterpret_cast<BYTE*>(&v->record),
                            &size);
  if (r == ERROR_NO_MORE_ITEMS) return 0;
  if (r == ERROR_MORE_DATA) {  // longer than a record: read its start
    std::memset(v, 0, sizeof *v);
    std::u16string name(nameSize + 1, 0);
    DWORD ns = nameSize + 1, full = 0;
    if (RegEnumValueW(key, i, name.data(), &ns, nullptr, &v->type, nullptr, &full) != ERROR_SUCCESS) return -1;
    CopyText(v->valueName, 66, name.c_str());
    std::string data(full, 0);
    if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &full) !=
        ERROR_SUCCESS)
      return -1;
    std::memcpy(&v->record, data.data(), sizeof(StampRecord));
    v->size = sizeof(StampRecord);
    return 1;
  }
  if (r != ERROR_SUCCESS) return -1;
  // Stored bytes need not contain a terminator, and stamp_ListNames scans the name until it meets
  // one.
  v->record.name[STAMP_NAME_CHARS - 1] = 0;
  v->size = size;
  return 1;
}

// Opens the user's key without seeding; STAMP_OK or STAMP_NO_KEY.
INT OpenUserKey(HANDLE printer, DddDatabase* db, HKEY* key) { return stamp_OpenKey(key, printer, db); }

}  // namespace

const StampDef* stamp_BuiltinDef(INT index) {
  return index >= 0 && index < STAMP_BUILTIN_COUNT ? &kBuiltins[index] : nullptr;
}
const StampDef* stamp_DefaultDef() { return &kDefault; }

void stamp_LoadFont(StampFont* out, const StampFontDef* def) {
  if (!out || !def) return;
  // Fields not set below, such as width, italic and underline, stay zero. The weight comes
  // straight from the definition, while height, angles, character set and face name are read from
  // resources.
  std::memset(out, 0, sizeof *out);
  out->lfHeight = LoadNumber(def->heightId);
  out->lfEscapement = LoadNumber(def->escapementId);
  out->lfOrientation = LoadNumber(def->orientationId);
  out->lfWeight = def->weight;
  out->lfCharSet = BYTE(LoadNumber(kCharSetId));
  out->lfQuality = 2;
  WCHAR face[LF_FACESIZE] = {};
  if (res_LoadString(def->faceId, face, LF_FACESIZE) > 0) CopyText(out->lfFaceName, LF_FACESIZE, face);
}

BOOL stamp_GetDefaultFont(StampFont* out) {
  if (!out) return FALSE;
  stamp_LoadFont(out, &kDefaultFont);
  return TRUE;
}

void stamp_LoadBuiltin(StampRecord* out, const StampDef* def) {
  if (!out || !def) return;
  // Seeding writes the whole struct to the registry as raw bytes, so the unused tails of the text
  // arrays must be zero and not stack contents.
  std::memset(out, 0, sizeof *out);
  INT number = 0;
  // The row is found by address, not by content. A definition outside the table, such as kDefault
  // or a copy of a row, keeps number 0 and falls back to plain "Undefined".
  for (INT i = 0; i < STAMP_BUILTIN_COUNT; ++i) if (def == &kBuiltins[i]) number = i + 1;
  LoadText(def->nameId, out->name, STAMP_NAME_CHARS, number);
  LoadText(def->textId, out->text, STAMP_TEXT_CHARS);
  out->v196 = def->v196;
  out->v200 = def->v200;
  out->v204 = def->v204;
  out->v208 = def->v208;
  out->placement = def->placement;
  out->v212 = def->v212;
  stamp_LoadFont(&out->font, &def->font);
}

BOOL stamp_IsBuiltinName(LPCWSTR name) {
  if (!name) return FALSE;
  for (INT i = 0; i < STAMP_BUILTIN_COUNT; ++i) {
    WCHAR b[STAMP_NAME_CHARS];
    BuiltinName(i, b);
    if (SameName(b, name, STAMP_NAME_CHARS)) return TRUE;
  }
  return FALSE;
}

// Produces a list of terminated names closed by one extra terminator. Six names of 5 characters
// take 6 * 6 * 2 = 72 bytes, so byteSize becomes 74.
INT stamp_ListBuiltinNames(LPWSTR buffer, DWORD* count, DWORD* byteSize) {
  if (!count || !byteSize) return STAMP_NOT_FOUND;
  std::u16string all;
  for (INT i = 0; i < STAMP_BUILTIN_COUNT; ++i) {
    WCHAR b[STAMP_NAME_CHARS];
    BuiltinName(i, b);
    all += b;
    all += u'\0';
  }
  // byteSize carries the capacity in and the needed size out, so the capacity has to be saved
  // before it is overwritten. The needed size is reported even when the result is STAMP_TOO_SMALL.
  DWORD total = DWORD(all.size()) * 2, capacity = *byteSize;
  *byteSize = total + 2;
  *count = STAMP_BUILTIN_COUNT;
  if (!buffer) return STAMP_OK;
  if (capacity < total + 2) return STAMP_TOO_SMALL;
  std::memcpy(buffer, all.data(), total);
  buffer[total / 2] = 0;
  return STAMP_OK;
}

// On success the path is a GlobalAlloc block that the caller releases with GlobalFree; on failure
// after the argument check it is null.
INT stamp_BuildMachineKeyPath(INT kind, DddDatabase* db, LPWSTR* path) {
  if (!path || !db || (kind != 0 && kind != 1)) return STAMP_NOT_FOUND;
  *path = nullptr;
  LPWSTR base = nullptr;
  if (ddd_GetRegistryPath(&db->model, 0, &base) != DDD_OK || !base) return STAMP_NOT_FOUND;
  // No separator is inserted, so the base path has to end in a backslash for the result to name a
  // subkey.
  std::u16string p = std::u16string(base) + (kind == 0 ? u"Stamps" : u"Stamps\\Others");
  ddd_FreeMemory(base);
  *path = static_cast<LPWSTR>(GlobalAlloc(GPTR, (p.size() + 1) * 2));
  if (!*path) return STAMP_NOT_FOUND;
  std::memcpy(*path, p.c_str(), (p.size() + 1) * 2);
  return STAMP_OK;
}

// Creates the two user keys, writes the version text into the second and one record per built-in
// into the first. On success the caller owns the open stamps key; the other handle is already
// closed.
INT stamp_CreateDefaultKey(HKEY* key, HANDLE printer) {
  if (!key) return STAMP_NOT_FOUND;
  *key = nullptr;
  WCHAR stamps[UREG_PATH_CHARS], others[UREG_PATH_CHARS];
  if (!ureg_GetStampsKeyPath(printer, stamps, UREG_PATH_CHARS, 0) ||
      !ureg_GetStampsKeyPath(printer, others, UREG_PATH_CHARS, 1))
    return STAMP_NOT_FOUND;
  HKEY s = nullptr, o = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, stamps, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &s, nullptr) != ERROR_SUCCESS)
    return STAMP_NOT_FOUND;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, others, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &o, nullptr) != ERROR_SUCCESS) {
    RegCloseKey(s);
    RegDeleteTreeW(HKEY_CURRENT_USER, stamps);
    return STAMP_NOT_FOUND;
  }
  bool ok = RegSetValueExW(o, kVersionName, 0, REG_SZ, reinterpret_cast<const BYTE*>(u"0.01"), 8) == ERROR_SUCCESS;
  RegCloseKey(o);
  for (INT i = 0; ok && i < STAMP_BUILTIN_COUNT; ++i) {
    StampRecord r;
    stamp_LoadBuiltin(&r, &kBuiltins[i]);
    ok = RegSetValueExW(s, r.name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&r), sizeof r) == ERROR_SUCCESS;
  }
  // A half-filled key left behind would open normally in stamp_OpenKey the next time and never be
  // completed, so both trees are removed.
  if (!ok) {
    RegCloseKey(s);
    RegDeleteTreeW(HKEY_CURRENT_USER, others);
    RegDeleteTreeW(HKEY_CURRENT_USER, stamps);
    return STAMP_WRITE_ERROR;
  }
  *key = s;
  return STAMP_OK;
}

// Tries three sources in order: the user's existing key, a copy of the machine key, then the
// built-in records. Even a caller that only wants to read can therefore create the key.
// STAMP_NOT_FOUND means a path could not be built, STAMP_NO_KEY that the key could not be created
// or filled. The caller closes the key.
INT stamp_OpenKey(HKEY* key, HANDLE printer, DddDatabase* db) {
  if (!key) return STAMP_NOT_FOUND;
  *key = nullptr;
  WCHAR path[UREG_PATH_CHARS];
  if (!ureg_GetStampsKeyPath(printer, path, UREG_PATH_CHARS, 0)) return STAMP_NOT_FOUND;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, key) == ERROR_SUCCESS) return STAMP_OK;
  // A database passed in stays open for its owner; one opened here is needed only to build the
  // machine path and is closed straight after. If none can be opened, the path builder refuses the
  // null and the function ends without seeding.
  DddDatabase* own = db ? nullptr : ddd_Open(printer);
  LPWSTR machine = nullptr;
  INT r = stamp_BuildMachineKeyPath(0, db ? db : own, &machine);
  if (own) ddd_Close(own);
  if (r != STAMP_OK) return STAMP_NOT_FOUND;
  HKEY seed = nullptr;
  LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, machine, 0, KEY_READ, &seed);
  GlobalFree(machine);
  if (opened == ERROR_SUCCESS) {
    HKEY k = nullptr;
    bool ok = RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) ==
              ERROR_SUCCESS;
    ok = ok && ureg_CopyKeyTree(k, seed);
    RegCloseKey(seed);
    if (ok) {
      *key = k;
      return STAMP_OK;
    }
    // A partly copied seed would be taken for the user's stamps next time.
    if (k) RegCloseKey(k);
    RegDeleteTreeW(HKEY_CURRENT_USER, path);
    return STAMP_NO_KEY;
  }
  // Reached when the machine key cannot be opened, whatever the reason.
  return stamp_CreateDefaultKey(key, printer) == STAMP_OK ? STAMP_OK : STAMP_NO_KEY;
}

INT stamp_CountStamps(HANDLE printer, DWORD* count, DddDatabase* db) {
  if (!count) return STAMP_NOT_FOUND;
  *count = 0;
  HKEY key = nullptr;
  INT r = OpenUserKey(printer, db, &key);
  if (r != STAMP_OK) return r;
  StoredValue v;
  INT e;
  for (DWORD i = 0; (e = EnumStamp(key, i, &v)) == 1; ++i)
    if (v.type == REG_BINARY) ++*count;
  RegCloseKey(key);
  // The loop leaves 0 in e at a normal end and -1 on a failed read; in the second case count holds
  // only the stamps seen before the failure.
  return e == 0 ? STAMP_OK : STAMP_ENUM_ERROR;
}

// With a name and builtinsOnly off, an open user key is the only source: a built-in name missing
// from it gives STAMP_NOT_FOUND. The built-in table is searched by name only if that key cannot be
// opened. Otherwise the built-ins are searched directly. On any result but STAMP_OK, out is left
// untouched.
INT stamp_GetByName(HANDLE printer, LPCWSTR name, StampRecord* out, BOOL builtinsOnly, DddDatabase* db) {
  if (!out) return STAMP_NOT_FOUND;
  if (name && !builtinsOnly) {
    HKEY key = nullptr;
    if (OpenUserKey(printer, db, &key) == STAMP_OK) {
      StoredValue v;
      INT e;
      for (DWORD i = 0; (e = EnumStamp(key, i, &v)) == 1; ++i)
        if (v.type == REG_BINARY && SameName(v.record.name, name, STAMP_NAME_CHARS)) {
          *out = v.record;
          RegCloseKey(key);
          return STAMP_OK;
        }
      RegCloseKey(key);
      return e == 0 ? STAMP_NOT_FOUND : STAMP_ENUM_ERROR;
    }
    for (INT i = 0; i < STAMP_BUILTIN_COUNT; ++i) {
      StampRecord r;
      stamp_LoadBuiltin(&r, &kBuiltins[i]);
      if (SameName(r.name, name, STAMP_NAME_CHARS)) {
        *out = r;
        return STAMP_OK;
      }
    }
    return STAMP_NO_KEY;
  }
  if (name)
    for (INT i = 0; i < STAMP_BUILTIN_COUNT; ++i) {
      StampRecord r;
      stamp_LoadBuiltin(&r, &kBuiltins[i]);
      if (SameName(r.name, name, STAMP_NAME_CHARS)) {
        *out = r;
        return STAMP_OK;
      }
    }
  // A null name, or one no built-in carries, yields the default stamp with STAMP_OK, so the result
  // code does not tell a match from the default.
  stamp_LoadBuiltin(out, &kDefault);
  return STAMP_OK;
}

// Uses the same list layout as stamp_ListBuiltinNames, which takes over when the key cannot be
// opened. Stored names "AB" and "C" need (3 + 2) * 2 + 2 = 12 bytes. With a null buffer the count
// and size are filled in and the result is STAMP_TOO_SMALL.
INT stamp_ListNames(HANDLE printer, LPWSTR buffer, DWORD* count, DWORD* byteSize, DddDatabase* db) {
  if (!count || !byteSize) return STAMP_NOT_FOUND;
  HKEY key = nullptr;
  if (OpenUserKey(printer, db, &key) != STAMP_OK) return stamp_ListBuiltinNames(buffer, count, byteSize);
  DWORD capacity = buffer ? *byteSize : 0, total = 0, n = 0;
  StoredValue v;
  INT e;
  for (DWORD i = 0; n < STAMP_MAX && (e = EnumStamp(key, i, &v)) == 1; ++i) {
    if (v.type != REG_BINARY) continue;
    INT len = 0;
    while (v.record.name[len]) ++len;
    DWORD bytes = DWORD(len + 1) * 2;
    // total grows even when a name does not fit, so the full size is still reported and no later
    // name is copied after a gap.
    if (buffer && total + bytes <= capacity) std::memcpy(reinterpret_cast<BYTE*>(buffer) + total, v.record.name, bytes);
    total += bytes;
    ++n;
  }
  // Stopping at the limit leaves e at 1 from the last successful read, which the test below would
  // take for an error.
  if (n == STAMP_MAX) e = 0;
  RegCloseKey(key);
  if (e != 0) return STAMP_ENUM_ERROR;
  *count = n;
  *byteSize = total + 2;
  if (!buffer || total + 2 > capacity) return STAMP_TOO_SMALL;
  buffer[total / 2] = 0;
  return STAMP_OK;
}

// Built-in names are answered before the registry is opened, whether or not the user's key holds a
// record of that name.
INT stamp_Exists(HANDLE printer, LPCWSTR name, DddDatabase* db) {
  if (!name) return STAMP_NOT_FOUND;
  if (stamp_IsBuiltinName(name)) return STAMP_BUILTIN_NAME;
  HKEY key = nullptr;
  if (OpenUserKey(printer, db, &key) != STAMP_OK) return STAMP_NO_KEY;
  StoredValue v;
  INT e, r = STAMP_NOT_FOUND;
  for (DWORD i = 0; (e = EnumStamp(key, i, &v)) == 1; ++i)
    if (v.type == REG_BINARY && SameName(v.record.name, name, STAMP_NAME_CHARS)) {
      r = STAMP_OK;
      break;
    }
  RegCloseKey(key);
  // A match leaves the loop with e still at 1, so only a failed read replaces the result in r.
  return e < 0 ? STAMP_ENUM_ERROR : r;
}

INT stamp_Delete(HANDLE printer, LPCWSTR name, DddDatabase* db) {
  if (!name) return STAMP_NOT_FOUND;
  if (stamp_IsBuiltinName(name)) return STAMP_BUILTIN_NAME;
  HKEY key = nullptr;
  if (OpenUserKey(printer, db, &key) != STAMP_OK) return STAMP_NO_KEY;
  StoredValue v;
  INT e, r = STAMP_NOT_FOUND;
  for (DWORD i = 0; (e = EnumStamp(key, i, &v)) == 1; ++i)
    if (v.type == REG_BINARY && SameName(v.record.name, name, STAMP_NAME_CHARS)) {
      // Removing a value shifts the indexes of those after it, so the enumeration must stop here.
      r = RegDeleteValueW(key, v.valueName) == ERROR_SUCCESS ? STAMP_OK : STAMP_DELETE_ERROR;
      break;
    }
  RegCloseKey(key);
  return e < 0 ? STAMP_DELETE_ERROR : r;
}

INT stamp_CheckNewName(HANDLE printer, LPCWSTR name, DddDatabase* db) {
  if (!name) return STAMP_OK;
  if (stamp_IsBuiltinName(name)) return STAMP_NAME_TAKEN;
  HKEY key = nullptr;
  if (OpenUserKey(printer, db, &key) != STAMP_OK) return STAMP_NO_KEY;
  StoredValue v;
  INT e, r = 0;
  DWORD binaries = 0;
  for (DWORD i = 0; (e = EnumStamp(key, i, &v)) == 1; ++i) {
    if (SameName(v.record.name, name, STAMP_NAME_CHARS)) r = STAMP_NAME_TAKEN;  // any type
    if (v.type == REG_BINARY) ++binaries;
  }
  RegCloseKey(key);
  if (e < 0) return STAMP_ENUM_ERROR;
  // A name clash is reported ahead of a full store, and a failed read ahead of both.
  if (r) return r;
  return binaries < STAMP_MAX ? STAMP_OK : STAMP_FULL;
}

// Stores the record under its own name. Replacing a stored stamp is allowed even at STAMP_MAX,
// since the count does not grow; only a new name is refused then. Built-in names are not rejected
// here.
INT stamp_Save(HANDLE printer, const StampRecord* record, DddDatabase* db) {
  if (!record) return STAMP_NOT_FOUND;
  HKEY key = nullptr;
  if (OpenUserKey(printer, db, &key) != STAMP_OK) return STAMP_NO_KEY;
  WCHAR name[STAMP_NAME_CHARS];
  // The record's name array may lack a terminator, which the registry call needs in a value name.
  CopyText(name, STAMP_NAME_CHARS, record->name);
  StoredValue v;
  INT e;
  DWORD binaries = 0;
  bool exists = false;
  for (DWORD i = 0; (e = EnumStamp(key, i, &v)) == 1; ++i) {
    if (v.type != REG_BINARY) continue;
    ++binaries;
    exists = exists || SameName(v.record.name, name, STAMP_NAME_CHARS);
  }
  INT r;
  if (e < 0) r = STAMP_ENUM_ERROR;
  else if (!exists && binaries >= STAMP_MAX) r = STAMP_FULL;
  else r = RegSetValueExW(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(record), sizeof *record) ==
                   ERROR_SUCCESS
               ? STAMP_OK
               : STAMP_WRITE_ERROR;
  RegCloseKey(key);
  return r;
}

// Any failed lookup, including an enumeration error, is reported as STAMP_NOT_STORED. Fields are
// compared one by one because bytes after a text's terminator may differ between equal stamps.
INT stamp_CompareStored(HANDLE printer, const StampRecord* record, DddDatabase* db) {
  if (!record) return STAMP_NOT_FOUND;
  StampRecord stored;
  if (stamp_GetByName(printer, record->name, &stored, FALSE, db) != STAMP_OK) return STAMP_NOT_STORED;
  StampFont a = stored.font, b = record->font;
  a.lfQuality = b.lfQuality = 0;  // quality is not the user's choice
  bool same = SameName(stored.text, record->text, STAMP_TEXT_CHARS) && stored.v196 == record->v196 &&
              stored.v200 == record->v200 && stored.v204 == record->v204 && stored.v208 == record->v208 &&
              stored.placement == record->placement && stored.v212 == record->v212 &&
              a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement &&
              a.lfOrientation == b.lfOrientation && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
              a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
              a.lfOutPrecision == b.lfOutPrecision && a.lfClipPrecision == b.lfClipPrecision &&
              a.lfPitchAndFamily == b.lfPitchAndFamily && SameName(a.lfFaceName, b.lfFaceName, LF_FACESIZE);
  return same ? STAMP_OK : STAMP_DIFFERS;
}

// ---- Placement ------------------------------------------------------------------------------

INT stamp_ComputePlacement(float pageWidth, float pageHeight, float w, float h, SHORT angle, INT rotationMode,
                           WORD alignment, StampPlacement* out) {
  // Returns 1 for an aligned stamp, the number of tiles when alignment is 0, or -1. After a failed
  // tiling columns and rows are still 0, which stamp_MapPoint reads as a single placement, so the
  // result must be checked first.
  if (!out) return -1;
  std::memset(out, 0, sizeof *out);
  float theta = float(angle) * 3.1415926536f / 180.0f;
  float s = std::sin(theta), c = std::cos(theta);
  float width, height;
  if (rotationMode == 2) {
    // Turns the stamp about its centre: these offsets map (w/2, h/2) onto itself. With w = 200, h
    // = 50 and 90 degrees, dx is 75 and dy is 125. The box keeps its unrotated size for alignment
    // and tiling.
    out->dx = -(w / 2 * c + h / 2 * s - w / 2);
    out->dy = -(-w / 2 * s + h / 2 * c - h / 2);
    width = w;
    height = h;
  } else {
    // Tests the sign bit of the 16-bit angle. For angles from -90 to 90 the offset moves the
    // rotated box to the origin: a 200 by 50 stamp at 90 degrees gets dy = 200, at -90 degrees dx
    // = 50, and its box is 50 by 200 both times.
    if (WORD(angle) & 0x8000) {
      s = std::sin(-theta);
      c = std::cos(-theta);
      out->dx = s * h;
      out->dy = 0;
    } else {
      out->dx = 0;
      out->dy = s * w;
    }
    width = w * c + h * s;
    height = w * s + h * c;
  }
  if (alignment != 0) {
    // Bits 8-11 choose the horizontal position and bits 0-3 the vertical one: 2 centres, 3 moves
    // to the far edge, other values add nothing. So 0x301 shifts the stamp to the right edge and
    // leaves dy alone.
    switch (alignment & 0xF00) {
      case 0x200: out->dx += pageWidth / 2 - width / 2; break;
      case 0x300: out->dx += pageWidth - width; break;
      default: break;
    }
    switch (alignment & 0xF) {
      case 2: out->dy += pageHeight / 2 - height / 2; break;
      case 3: out->dy += pageHeight - height; break;
      default: break;
    }
  }
  // The negative branch may have left the sine of -theta in s, so the matrix is computed again
  // from the signed angle.
  out->m11 = std::cos(theta);
  out->m12 = std::sin(theta);
  out->m21 = -std::sin(theta);
  out->m22 = std::cos(theta);
  if (alignment != 0) return 1;
  // Tiling divides by the box bounds: a box without area cannot tile.
  if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height) || !(pageWidth >= 0) ||
      !(pageHeight >= 0))
    return -1;
  // Rounds up so that a partly covered strip still gets a tile: 600 over 250 gives 2 with 100
  // left, hence 3, while 500 over 250 stays 2.
  auto ceilDiv = [](float total, float part) -> double {
    double q = std::floor(double(total / part));
    if (double(total) - q * double(part) > 0) q += 1;
    return q;
  };
  double cols = ceilDiv(pageWidth, width), rows = ceilDiv(pageHeight, height);
  // Both counts are stored as WORD and would wrap above 65535; an infinite page size is stopped
  // here too.
  if (cols > 0xFFFF || rows > 0xFFFF) return -1;
  out->tileWidth = width;
  out->tileHeight = height;
  out->columns = WORD(cols);
  out->rows = WORD(rows);
  double count = cols * rows;
  // The product of two WORD counts can exceed an INT, so the returned number is capped while
  // columns and rows stay exact.
  return count > 0x7FFFFFF ? 0x7FFFFFF : INT(count);
}

INT stamp_MapPoint(const StampPlacement* p, float x, float y, DWORD tile, float* outX, float* outY) {
  if (!p || !outX || !outY) return -1;
  float dx = p->dx, dy = p->dy;
  if (p->columns || p->rows) {
    // Widened to 64 bits because tile + 1 would wrap to 0 for the largest DWORD. Tiles run row by
    // row: with 3 columns and 2 rows, tile 4 is column 1 of row 1, and tile 6 is refused. An
    // untiled placement ignores the tile number.
    if (!p->columns || ULONGLONG(tile) + 1 > ULONGLONG(p->columns) * p->rows) return -1;
    dx += p->tileWidth * float(tile % p->columns);
    dy += p->tileHeight * float(tile / p->columns);
  }
  *outX = x * p->m11 + y * p->m12 + dx;
  *outY = x * p->m21 + y * p->m22 + dy;
  return 0;
}

// ---- Administrator test ------------------------------------------------------------------------

BOOL sys_IsUserAdmin() {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &admins))
    return FALSE;
  // Membership of the token's enabled groups only: a deny-only
  // Administrators entry (a filtered token) is no administrator.
  BOOL member = FALSE;
  // A null token handle checks the calling thread's own identity. The call itself can fail, so
  // both its result and member must be true.
  BOOL ok = CheckTokenMembership(nullptr, admins, &member);
  FreeSid(admins);
  return ok && member;
}

// ---- Input-tray resources ---------------------------------------------------------------------------

namespace {
// Each row ties a tray number to five resource ids; the first id also serves as the key for
// tray_FindByResourceId.
struct TrayRow {
  WORD tray;
  WORD ids[5];
};
constexpr TrayRow kTrayRows[] = {
    {1, {6145, 6160, 6175, 6190, 6205}},   {269, {6146, 6161, 6176, 6191, 6206}},
    {272, {6147, 6162, 6177, 6192, 6207}}, {3, {6148, 6163, 6178, 6193, 6208}},
    {270, {6149, 6164, 6179, 6194, 6209}}, {271, {6150, 6165, 6180, 6195, 6210}},
};
}  // namespace

BOOL tray_GetResourceIds(WORD tray, WORD ids[4], WORD* fifth) {
  if (!ids || !fifth) return FALSE;
  for (const TrayRow& r : kTrayRows)
    if (r.tray == tray) {
      // The caller's array takes four ids and the fifth goes out separately: tray 269 gives 6146,
      // 6161, 6176, 6191 and then 6206. An unknown tray leaves both outputs unchanged.
      std::memcpy(ids, r.ids, 4 * sizeof(WORD));
      *fifth = r.ids[4];
      return TRUE;
    }
  return FALSE;
}

// The reverse lookup matches only the first id of a row: 6148 gives 6193 and 6208, whereas 6163,
// the second id of that row, is not found.
BOOL tray_FindByResourceId(WORD firstId, WORD* fourthId, WORD* fifthId) {
  if (!fourthId || !fifthId) return FALSE;
  for (const TrayRow& r : kTrayRows)
    if (r.ids[0] == firstId) {
      *fourthId = r.ids[3];
      *fifthId = r.ids[4];
      return TRUE;
    }
  return FALSE;
}
