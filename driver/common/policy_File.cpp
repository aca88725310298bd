/*
 * Turns one section of an INI file into a DddPolicy and writes its values into a devmode and
 * printer data. policy_LoadFor finds the path and the model name; policy_Load reads the section
 * into memory, looks its keys up there and copies what it finds into an allocated record that
 * policy_Free releases. Values are stored as policy values and go through policy_MapValue only
 * when policy_GetDefault or policy_Apply uses them. A switch with state 1 brings fixed items from
 * a built-in table, which take precedence over the entries. The shared state is one atomic counter
 * of section reads.
 */
#include "driver/common/policy_File.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/TraceLog.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "platform/winfile.h"
#include "platform/winini.h"
#include "platform/winmem.h"
#include "platform/winstring.h"

namespace {

// A value of exactly this text counts as absent. The comparison respects case, so "nodata" is an
// ordinary value.
constexpr WCHAR kNoData[] = u"NODATA";
// Longest value kept, without its ending zero. Longer text is cut, not refused.
constexpr INT kValueChars = 32;

struct ItemName {
  LPCWSTR name;
  DDMID id;
};
// Each name is looked up with ".enforced", ".default" and ".display" added. The table's size also
// sets the room for entries in policy_Load.
constexpr ItemName kItemNames[] = {
    {u"Special1", 5153}, {u"ColorMode", 270},  {u"JobType", 334},    {u"duplex", 16},
    {u"banner", 332},    {u"staple", 320},     {u"punch", 341},      {u"fonttype", 1335},
    {u"font_subst", 292}, {u"AccountMode", 5163}, {u"popup_admin", 5164}, {u"popup_user", 5165},
};

struct ValueName {
  LPCWSTR name;
  INT value;
};
// One list serves all items, so a word may fit one item and not another: "delay_print" gives 4,
// which kJob accepts and kColor refuses.
constexpr ValueName kValueNames[] = {
    {u"on", 1},           {u"off", 0},          {u"true", 1},         {u"false", 0},
    {u"auto_color", 0},   {u"gray", 1},         {u"color", 2},        {u"hide", 0},
    {u"dimout", 1},       {u"show", 2},         {u"normal_print", 0}, {u"secure_print", 1},
    {u"sample_print", 2}, {u"box_print", 3},    {u"delay_print", 4},
};

// value is a policy value and still passes through kValueMap before it is written.
struct SwitchItem {
  DDMID id;
  INT value;
  INT flags;
};
struct SwitchDef {
  LPCWSTR name;
  SHORT id;
  const SwitchItem* items;
  INT count;
};
constexpr SwitchItem kSpecial1Items[] = {{5153, 1, POLICY_ENFORCED | POLICY_SHOW}};
// One switch sets two items here: 270 to 1 with its control dimmed, and 4129 to 0. No key in
// kItemNames leads to 4129, so only the switch reaches it.
constexpr SwitchItem kMonoItems[] = {{270, 1, POLICY_ENFORCED | POLICY_DIMOUT}, {4129, 0, POLICY_ENFORCED}};
constexpr SwitchItem kSecureItems[] = {{334, 1, POLICY_ENFORCED | POLICY_DIMOUT}};
// A loaded switch finds its row by id, not by position. LOG has no items, so it changes no setting
// through this table.
constexpr SwitchDef kSwitches[] = {
    {u"USE_SPECIAL1", 0, kSpecial1Items, 1},
    {u"MONOCOLOR_PRINT", 1, kMonoItems, 2},
    {u"SECURE_PRINT", 2, kSecureItems, 1},
    {u"LOG", 999, nullptr, 0},
};

struct MapPair {
  SHORT from, to;
};
struct MapRow {
  DDMID id;
  const MapPair* pairs;
  INT count;
};
constexpr MapPair kSame01[] = {{1, 1}, {0, 0}};
constexpr MapPair kColor[] = {{0, 0}, {2, 2}, {1, 1}};
constexpr MapPair kJob[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
// Shifted by one: policy value 0 is written as 1, and 2 as 3.
constexpr MapPair kDuplex[] = {{0, 1}, {1, 2}, {2, 3}};
constexpr MapPair kBanner[] = {{0, 0}, {1, 1}, {2, 2}};
// Equal on both sides except at the end, where 9 and 10 change places.
constexpr MapPair kStaple[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 10}, {10, 9}};
constexpr MapPair kPunch[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
// Reversed: "off" (0) is written as 2 and 2 as 0.
constexpr MapPair kSubst[] = {{0, 2}, {1, 1}, {2, 0}};
constexpr MapPair kOnOff[] = {{0, 0}, {1, 1}};
// A value that is not in its item's row is refused, not passed through. A new item therefore needs
// a row here as well as a name or a switch.
constexpr MapRow kValueMap[] = {
    {5153, kSame01, 2}, {4129, kSame01, 2}, {270, kColor, 3},  {334, kJob, 5},    {16, kDuplex, 3},
    {332, kBanner, 3},  {320, kStaple, 11}, {341, kPunch, 6},  {1335, kSame01, 2}, {292, kSubst, 3},
    {5163, kOnOff, 2},  {5164, kOnOff, 2},  {5165, kOnOff, 2},
};
// Twelve named items plus 4129, which only a switch sets.
static_assert(std::size(kValueMap) == 13);

// Folds only A to Z and ignores the locale, which is enough for the fixed ASCII words compared
// with it.
WCHAR Lower(WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c; }

bool EqualNoCase(LPCWSTR a, LPCWSTR b) {
  for (;; ++a, ++b) {
    if (Lower(*a) != Lower(*b)) return false;
    if (!*a) return true;
  }
}

bool SameText(LPCWSTR a, LPCWSTR b) {
  for (;; ++a, ++b) {
    if (*a != *b) return false;
    if (!*a) return true;
  }
}

// Relaxed order is enough because the number guards no other data.
std::atomic<DWORD> g_sectionReads{0};

bool IsBlank(WCHAR c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x0B || c == 0x0C; }

std::u16string Trim(const std::u16string& s) {
  size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && IsBlank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

struct Entry {
  std::u16string key, value;  // value without its surrounding quotes
};

// One read of a whole section: its "key=value" lines, split as the profile
// calls split them. Each key read once per file cost seconds for a long
// file; this is the only read of it.
bool ReadSection(LPCWSTR section, LPCWSTR path, DWORD fileBytes, std::vector<Entry>* out) {
  out->clear();
  g_sectionReads.fetch_add(1, std::memory_order_relaxed);
  // The list cannot hold more characters than the file has bytes (plus its
  // ends); a file that grew meanwhile is read again with more room.
  std::vector<WCHAR> buffer;
  // The size is 64-bit so that doubling cannot wrap before the limit is tested. A file reported as
  // 0xFFFFFFFF bytes fails that test on the first pass.
  for (ULONGLONG size = ULONGLONG{fileBytes} + 64;; size *= 2) {
    if (size > 0x7FFFFFFF / sizeof(WCHAR)) return false;
    buffer.assign(static_cast<size_t>(size), 0);
    const DWORD got = GetPrivateProfileSectionW(section, buffer.data(), static_cast<DWORD>(size), path);
    // The profile call returns size - 2 when the list was cut, so only a smaller count shows that
    // it is whole.
    if (got < size - 2) break;
    g_sectionReads.fetch_add(1, std::memory_order_relaxed);
  }
  // The list is a run of zero-terminated lines closed by an empty one. Length + 1 steps over the
  // zero to the next line or to that end.
  for (const WCHAR* line = buffer.data(); *line; line += std::char_traits<char16_t>::length(line) + 1) {
    const std::u16string t = line;
    const size_t eq = t.find(u'=');
    Entry e;
    // A line without '=' stays a key with an empty value. ReadKey reports it as present, and
    // policy_ParseValue makes 0 of the empty text.
    if (eq == std::u16string::npos) {
      e.key = t;
    } else {
      e.key = Trim(t.substr(0, eq));
      e.value = Trim(t.substr(eq + 1));
      // One matching pair of quotes is removed and blanks inside it stay. The size test keeps a
      // lone quote from counting as both ends.
      if (e.value.size() >= 2 && (e.value[0] == u'"' || e.value[0] == u'\'') && e.value.back() == e.value[0])
        e.value = e.value.substr(1, e.value.size() - 2);
    }
    out->push_back(std::move(e));
  }
  return true;
}

// A key's value as GetPrivateProfileStringW gives it into kValueChars + 1
// characters with the default "NODATA"; false when absent (or the default
// came back). The first key of equal names wins.
bool ReadKey(const std::vector<Entry>& entries, LPCWSTR key, WCHAR (&value)[kValueChars + 1]) {
  value[0] = 0;
  const size_t keyChars = std::char_traits<char16_t>::length(key);
  for (const Entry& e : entries) {
    // Case folding keeps the length.
    if (e.key.size() != keyChars || lstrcmpiW(e.key.c_str(), key) != 0) continue;
    size_t n = e.value.size() < kValueChars ? e.value.size() : kValueChars;
    // The cut must not split a surrogate pair: if character 32 is a first half, only 31 characters
    // are kept.
    if (n < e.value.size() && e.value[n - 1] >= 0xD800 && e.value[n - 1] <= 0xDBFF) --n;
    std::memcpy(value, e.value.data(), n * sizeof(WCHAR));
    value[n] = 0;
    // An empty value is still a found one. The search ends here even for "NODATA", so a later
    // duplicate of the key is not consulted.
    return !SameText(value, kNoData);
  }
  return false;
}

// The rule of the probe that chose the section: a key list read into 8
// characters that is empty, or reads "NODATA", means no section.
bool SectionUsable(const std::vector<Entry>& entries) {
  // Only the first key counts, and only its first six characters, so a section that starts with
  // "NODATA2" is also taken as missing.
  return !entries.empty() && entries[0].key.compare(0, 6, u"NODATA") != 0;
}

// "<name>.<suffix>" into key.
void KeyName(LPCWSTR name, LPCWSTR suffix, WCHAR (&key)[64]) {
  INT n = 0;
  // The name may fill 40 characters, the dot one more and the suffix runs up to index 62, which
  // leaves index 63 for the zero.
  for (LPCWSTR p = name; *p && n < 40; ++p) key[n++] = *p;
  key[n++] = u'.';
  for (LPCWSTR p = suffix; *p && n < 63; ++p) key[n++] = *p;
  key[n] = 0;
}

// Item lists of the switches that are on, then the entries.
bool Find(DDMID id, const DddPolicy* policy, INT* value, INT* flags) {
  if (!policy) return false;
  for (WORD s = 0; s < policy->switchCount; ++s) {
    // A switch given as "2" is listed in the policy but brings no items.
    if (policy->switches[s].state != 1) continue;
    for (const SwitchDef& def : kSwitches) {
      if (def.id != policy->switches[s].id) continue;
      for (INT k = 0; k < def.count; ++k) {
        if (def.items[k].id != id) continue;
        *value = def.items[k].value;
        *flags = def.items[k].flags;
        return true;
      }
    }
  }
  // An item that has only a display key is found too, with value 0. Callers must test the flags
  // before they use the value.
  for (WORD e = 0; e < policy->entryCount; ++e) {
    if (static_cast<DDMID>(policy->entries[e].id) != id) continue;
    *value = policy->entries[e].value;
    *flags = policy->entries[e].flags;
    return true;
  }
  return false;
}

// Display flags alone never allow a write: an entry with only POLICY_HIDE is passed over in both
// modes.
bool ModeAllows(INT flags, WORD mode) {
  return mode == POLICY_APPLY_ENFORCED ? (flags & POLICY_ENFORCED) != 0
                                       : (flags & (POLICY_DEFAULT | POLICY_ENFORCED)) != 0;
}

// A value that does not map is skipped and the result of policy_SetItem is dropped, so one refused
// item does not stop the others.
void ApplyOne(DDMID id, INT value, INT flags, DrvDevmode* dm, DrvPrinterData* pd, WORD mode) {
  INT mapped = 0;
  if (ModeAllows(flags, mode) && policy_MapValue(id, value, &mapped)) policy_SetItem(id, mapped, dm, pd);
}

// 0 when the field table has no such item. The reported type goes before the stored one when both
// are set.
WORD SettingType(DDMID id) {
  DmaField f = dma_FieldEntry(id);
  if (f.id == 0) return 0;
  return f.reportedType ? f.reportedType : f.storedType;
}

// A plain file name: no folder, drive or parent reference of its own.
bool IsPlainFileName(LPCWSTR name) {
  if (!name || !*name) return false;
  for (LPCWSTR p = name; *p; ++p)
    if (*p == u'\\' || *p == u'/' || *p == u':') return false;
  return !SameText(name, u".") && !SameText(name, u"..");
}

// New text: dir (up to its last separator) + name with the text after the
// last '.' replaced by "cfg".
LPWSTR JoinCfg(LPCWSTR dir, INT dirLen, LPCWSTR name) {
  INT n = sys_WideLengthBounded(name, MAX_PATH);
  INT dot = -1;
  for (INT i = 0; i < n; ++i)
    if (name[i] == u'.') dot = i;
  // Without a dot there is no extension to replace, hence no path. With several, the last one
  // counts: "a.v2.dat" becomes "a.v2.cfg".
  if (dot < 0) return nullptr;
  // dot + 1 keeps the dot and 3 is for "cfg". A folder of 20 characters and "abc.dat" give 20 + 3
  // + 1 + 3 = 27.
  INT total = dirLen + dot + 1 + 3;
  if (total >= MAX_PATH) return nullptr;
  auto* path = static_cast<LPWSTR>(ddd_Alloc(static_cast<SIZE_T>(total + 1) * 2));
  if (!path) return nullptr;
  std::memcpy(path, dir, static_cast<size_t>(dirLen) * 2);
  std::memcpy(path + dirLen, name, static_cast<size_t>(dot + 1) * 2);
  std::memcpy(path + dirLen + dot + 1, u"cfg", 6);
  return path;
}

// The length includes the last separator, so a name can follow directly: "C:\drv\a.dat" gives 7. A
// path without a separator gives 0.
INT DirLength(LPCWSTR path) {
  INT n = sys_WideLengthBounded(path, MAX_PATH);
  while (n > 0 && path[n - 1] != u'\\' && path[n - 1] != u'/') --n;
  return n;
}

}  // namespace

void policy_SectionName(LPCWSTR modelName, LPWSTR section, INT capacity) {
  if (!section || capacity <= 0) return;
  INT n = 0;
  // Stops at capacity - 1 to leave room for the zero, so long names are cut. "AB-12 C/D" becomes
  // "AB_12_C_D".
  for (LPCWSTR p = modelName; p && *p && n < capacity - 1; ++p)
    section[n++] = (*p == u' ' || *p == u'/' || *p == u'-') ? u'_' : *p;
  section[n] = 0;
}

INT policy_ParseValue(LPCWSTR text) {
  if (!text) return 0;
  for (const ValueName& v : kValueNames)
    if (EqualNoCase(text, v.name)) return v.value;
  // A sign is no digit, so "-1" gives 0, while "12abc" gives 12.
  if (*text < u'0' || *text > u'9') return 0;
  INT value = 0;
  for (LPCWSTR p = text; *p >= u'0' && *p <= u'9'; ++p) {
    // The largest value let through is 214748363; times ten plus nine that is 2147483639, still
    // within INT.
    if (value > (0x7FFFFFFF - 9) / 10) return 0;  // no setting takes such a number
    value = value * 10 + (*p - u'0');
  }
  return value;
}

BOOL policy_MapValue(DDMID id, INT value, INT* mapped) {
  for (const MapRow& row : kValueMap) {
    if (row.id != id) continue;
    for (INT k = 0; k < row.count; ++k) {
      if (row.pairs[k].from == value) {
        if (mapped) *mapped = row.pairs[k].to;
        return TRUE;
      }
    }
    // Each item has one row, so a value not found in it ends the search.
    return FALSE;
  }
  return FALSE;
}

LPWSTR policy_GetFileName(DddDatabase* db, LPCWSTR dataFilePath) {
  if (!db) return nullptr;
  DddRecord* header = nullptr;
  if (ddd_ReadHeader(&db->model, &header) != DDD_OK || !header) return nullptr;
  LPWSTR path = nullptr;
  LPCWSTR base = header->u.header.baseName;
  bool hasDot = false;
  for (LPCWSTR p = base; p && *p; ++p)
    if (*p == u'.') hasDot = true;
  // A name with a dot that fails the plain-name test leaves path null. The database file's name is
  // not tried instead.
  if (hasDot) {
    // The name comes from the database file: it may only name a file
    // beside the driver.
    if (IsPlainFileName(base)) {
      WCHAR dir[MAX_PATH + 1] = {};
      if (sys_GetModuleDirectory(dir, sizeof(dir)) && dir[0])
        path = JoinCfg(dir, sys_WideLengthBounded(dir, MAX_PATH), base);
      else if (dataFilePath)
        path = JoinCfg(dataFilePath, DirLength(dataFilePath), base);
    }
  } else if (dataFilePath) {
    // Without a base-file name the database file's own name stands in.
    INT dirLen = DirLength(dataFilePath);
    // Only the part after the last separator is passed as the name, so a dot in a folder name is
    // not taken for the extension.
    path = JoinCfg(dataFilePath, dirLen, dataFilePath + dirLen);
  }
  // base points into this record, so it is freed only after the path is built.
  ddd_FreeRecord(&header, -1);
  return path;
}

DddPolicy* policy_Load(LPCWSTR modelName, LPCWSTR path) {
  if (!path) return nullptr;
  // The search shows that the file exists and gives its size without opening it.
  WIN32_FIND_DATAW found{};
  HANDLE h = FindFirstFileW(path, &found);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  FindClose(h);
  // A size of 4 GB or more becomes the largest DWORD, which ReadSection refuses.
  const DWORD fileBytes = found.nFileSizeHigh ? 0xFFFFFFFFu : found.nFileSizeLow;

  WCHAR section[33] = {};
  policy_SectionName(modelName, section, 33);
  std::vector<Entry> lines;
  if (!ReadSection(section, path, fileBytes, &lines)) return nullptr;
  // The second read clears lines first, so nothing of the model's section remains. "default" is
  // not tested in turn: if it is missing too, the result is a policy without entries, not null.
  if (!SectionUsable(lines) && !ReadSection(u"default", path, fileBytes, &lines)) return nullptr;

  DddPolicyEntry entries[std::size(kItemNames)] = {};
  DddPolicySwitch switches[std::size(kSwitches)] = {};
  WORD entryCount = 0, switchCount = 0;
  for (const ItemName& item : kItemNames) {
    INT flags = 0;
    INT value = 0;
    WCHAR key[64] = {};
    WCHAR text[kValueChars + 1] = {};
    KeyName(item.name, u"enforced", key);
    // An enforced key hides the default key of the same item, which is then not looked up.
    if (ReadKey(lines, key, text)) {
      flags = POLICY_ENFORCED;
      value = policy_ParseValue(text);
    } else {
      KeyName(item.name, u"default", key);
      if (ReadKey(lines, key, text)) {
        flags = POLICY_DEFAULT;
        value = policy_ParseValue(text);
      }
    }
    KeyName(item.name, u"display", key);
    if (ReadKey(lines, key, text)) {
      if (EqualNoCase(text, u"hide")) flags |= POLICY_HIDE;
      else if (EqualNoCase(text, u"dimout")) flags |= POLICY_DIMOUT;
      else if (EqualNoCase(text, u"show")) flags |= POLICY_SHOW;
    }
    // A display key alone is enough for an entry; an unknown display word adds no flag.
    if (flags) entries[entryCount++] = DddPolicyEntry{static_cast<SHORT>(item.id), value, flags};
  }
  for (const SwitchDef& def : kSwitches) {
    WCHAR text[kValueChars + 1] = {};
    // A switch that is present is listed whatever its value: "off" is stored with state 0 and
    // skipped later.
    if (ReadKey(lines, def.name, text))
      switches[switchCount++] = DddPolicySwitch{def.id, policy_ParseValue(text)};
  }

  // The record lists both in the reverse order of finding.
  auto* policy = static_cast<DddPolicy*>(ddd_Alloc(sizeof(DddPolicy)));
  if (policy) {
    // One spare element gives even an empty list a block of its own, so null can only mean a
    // failed allocation.
    policy->entries = static_cast<DddPolicyEntry*>(ddd_Alloc(sizeof(DddPolicyEntry) * (entryCount + 1u)));
    policy->switches = static_cast<DddPolicySwitch*>(ddd_Alloc(sizeof(DddPolicySwitch) * (switchCount + 1u)));
    if (!policy->entries || !policy->switches) {
      policy_Free(policy);
      policy = nullptr;
    }
  }
  if (policy) {
    for (WORD i = 0; i < entryCount; ++i) policy->entries[i] = entries[entryCount - 1 - i];
    for (WORD i = 0; i < switchCount; ++i) policy->switches[i] = switches[switchCount - 1 - i];
    policy->entryCount = entryCount;
    policy->switchCount = switchCount;
  }
  // Reached even when the allocation failed, but not by the early returns above.
  trc_ReloadConfig();
  return policy;
}

DddPolicy* policy_LoadFor(DddDatabase* db, LPCWSTR dataFilePath) {
  LPWSTR path = policy_GetFileName(db, dataFilePath);
  if (!path) return nullptr;
  INT error = 0;
  LPWSTR model = ddd_GetModelName(db, &error);
  // Without a model name there is no policy at all; "default" is not tried.
  DddPolicy* policy = model ? policy_Load(model, path) : nullptr;
  ddd_FreeMemory(model);
  ddd_FreeMemory(path);
  return policy;
}

DWORD policy_GetSectionReads() { return g_sectionReads.load(std::memory_order_relaxed); }

void policy_Free(DddPolicy* policy) {
  if (!policy) return;
  ddd_FreeMemory(policy->entries);
  ddd_FreeMemory(policy->switches);
  ddd_FreeMemory(policy);
}

BOOL policy_GetItemFlags(DDMID id, const DddPolicy* policy, INT* flags) {
  INT value = 0, f = 0;
  if (!Find(id, policy, &value, &f)) return FALSE;
  if (flags) *flags = f;
  return TRUE;
}

BOOL policy_GetDefault(DDMID id, const DddPolicy* policy, DmValueSlot* slot, WORD* type) {
  INT value = 0, flags = 0, mapped = 0;
  if (!slot || !Find(id, policy, &value, &flags)) return FALSE;
  // The flags come first because a display-only entry carries a value of 0 that no key gave.
  if (!(flags & (POLICY_DEFAULT | POLICY_ENFORCED)) || !policy_MapValue(id, value, &mapped)) return FALSE;
  WORD t = SettingType(id);
  if (t == DM_TYPE_TEXT || t == DM_TYPE_LOGFONT || !dm_PutValue(t, slot, static_cast<DWORD>(mapped))) return FALSE;
  if (type) *type = t;
  return TRUE;
}

BOOL policy_Apply(const DddPolicy* policy, DrvDevmode* dm, DrvPrinterData* pd, WORD mode) {
  if (!policy) return FALSE;
  for (WORD e = 0; e < policy->entryCount; ++e)
    ApplyOne(static_cast<DDMID>(policy->entries[e].id), policy->entries[e].value, policy->entries[e].flags, dm, pd,
             mode);
  // Switch items come last so they override entries of the same item.
  for (WORD s = 0; s < policy->switchCount; ++s) {
    // With MONOCOLOR_PRINT=on and ColorMode.enforced=color, the entry writes 2 and this loop then
    // writes 1.
    if (policy->switches[s].state != 1) continue;
    for (const SwitchDef& def : kSwitches)
      if (def.id == policy->switches[s].id)
        for (INT k = 0; k < def.count; ++k) ApplyOne(def.items[k].id, def.items[k].value, def.items[k].flags, dm, pd, mode);
  }
  // TRUE says that there was a policy, not that every value was written.
  return TRUE;
}

BOOL policy_SetItem(DDMID id, INT value, DrvDevmode* dm, DrvPrinterData* pd) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot current = 0;
  // Called for the item's type; the current value itself is not used.
  if (dm_GetValue(id, dm, pd, &type, &size, &current) != DM_ST_OK) return FALSE;
  if (type == DM_TYPE_TEXT || type == DM_TYPE_LOGFONT) return FALSE;
  INT bytes = dm_ValueSize(nullptr, type, -1);
  if (bytes <= 0) return FALSE;
  // bytes is the size of the item's type, not of INT. For a two-byte item the low half of value
  // lies at this address on the little-endian platform.
  return dm_SetValue(id, dm, pd, type, bytes, &value) == DM_ST_OK ? TRUE : FALSE;
}
