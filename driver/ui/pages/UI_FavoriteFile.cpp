// The saved-set exchange file (see the header for the rules).
#include "driver/ui/pages/UI_FavoriteFile.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/ddd_Reader.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/fav_Favorites.h"
#include "driver/common/item_Model.h"
#include "driver/common/pm_PaperMargins.h"
#include "driver/ui/UI_Values.h"
#include "platform/winfile.h"
#include "platform/wininfo.h"
#include "platform/winini.h"
#include "platform/winmem.h"
#include "platform/winreg.h"
#include "platform/winerror.h"
#include "platform/winuser.h"

namespace {

using Text = std::u16string;

constexpr WCHAR kHeader[] = u"Header";
constexpr WCHAR kComment[] = u"Sel Comment";
constexpr WCHAR kMargins[] = u"Paper Margin";
constexpr WCHAR kData[] = u"Data";
// What the profile functions give for a key that is not there.
constexpr WCHAR kMissing[] = u"\x01";
// The longest number text that is accepted; ReadValue is given one more, because it refuses a
// value that reaches its capacity.
constexpr INT kNumberChars = 63;
// Longest list of section names or of a section's lines that is read.
constexpr DWORD kListChars = 65536;
// Longest text setting that is read from a file.
constexpr size_t kTextChars = 1024;

LPCWSTR W(const Text& t) { return reinterpret_cast<LPCWSTR>(t.c_str()); }

Text Decimal(LONGLONG v) {
  Text out;
  bool negative = v < 0;
  // Adding 1 before the sign is turned keeps the smallest LONGLONG in range, as its positive
  // counterpart does not fit the type. For -5 this is -(-4) + 1 = 5.
  ULONGLONG u = negative ? static_cast<ULONGLONG>(-(v + 1)) + 1 : static_cast<ULONGLONG>(v);
  // The loop runs at least once, so 0 gives "0" and not an empty text.
  do {
    out.insert(out.begin(), static_cast<char16_t>(u'0' + u % 10));
    u /= 10;
  } while (u);
  if (negative) out.insert(out.begin(), u'-');
  return out;
}

// The decimal texts of the file are ASCII; anything else is not a number.
bool ParseNumber(const Text& t, INT* value) {
  if (t.empty() || t.size() > static_cast<size_t>(kNumberChars)) return false;
  std::string narrow;
  for (char16_t c : t) {
    // Tested before the cast to char, which would drop the high byte: U+0131 would otherwise turn
    // into 0x31, the digit 1.
    if (c > 0x7F) return false;
    narrow += static_cast<char>(c);
  }
  return UI_ParseInt32(narrow.c_str(), value) != FALSE;
}

// Changes only the ASCII letters, so the result does not depend on the user's locale. Section and
// key names are compared in this form because the profile functions ignore case as well.
Text Lower(Text t) {
  for (char16_t& c : t)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return t;
}

// 0 missing, 1 read, 2 longer than capacity - 1 characters.
int ReadValue(LPCWSTR section, LPCWSTR key, LPCWSTR path, Text* out, DWORD capacity) {
  std::vector<WCHAR> b(capacity + 1);
  DWORD n = GetPrivateProfileStringW(section, key, kMissing, b.data(), capacity + 1, path);
  // The default text comes back when the key is absent, which tells a missing key from one with an
  // empty value. The empty value passes and gives an empty text with result 1.
  if (n == 1 && b[0] == kMissing[0]) return 0;
  // The buffer has one character more than capacity, so a value that just reaches capacity is
  // refused along with those that were cut. With a capacity of 32, a value of 31 characters is the
  // longest that is read.
  if (n >= capacity) return 2;
  out->assign(reinterpret_cast<const char16_t*>(b.data()), n);
  return 1;
}

// A NUL-separated list of the profile functions; false when it was cut.
bool ReadList(DWORD (*read)(LPCWSTR, LPWSTR, DWORD, LPCWSTR), LPCWSTR section, LPCWSTR path,
              std::vector<Text>* out) {
  std::vector<WCHAR> b(kListChars);
  DWORD n = read(section, b.data(), kListChars, path);
  // When the buffer is too small the profile functions return its size minus 2, here 65534. A list
  // of that length is treated as cut.
  if (n >= kListChars - 2) return false;
  for (DWORD i = 0; i < n;) {
    Text item(reinterpret_cast<const char16_t*>(b.data() + i));
    i += static_cast<DWORD>(item.size()) + 1;
    if (!item.empty()) out->push_back(item);
  }
  return true;
}

// Gives the call for section names the same signature as GetPrivateProfileSectionW, so that
// ReadList can take either one. The first argument is not used.
DWORD SectionNames(LPCWSTR, LPWSTR buffer, DWORD size, LPCWSTR path) {
  return GetPrivateProfileSectionNamesW(buffer, size, path);
}

// The keys of a section, lower-cased; false when the section is too long or
// holds a line without "=" or the same key twice.
bool SectionKeys(LPCWSTR section, LPCWSTR path, std::set<Text>* keys) {
  std::vector<Text> lines;
  if (!ReadList(GetPrivateProfileSectionW, section, path, &lines)) return false;
  for (const Text& line : lines) {
    size_t eq = line.find(u'=');
    if (eq == Text::npos) return false;
    // Blanks between the key and "=" are removed before the comparison, so "Data=1" and "data =2"
    // count as the same key twice and the section is refused.
    Text key = line.substr(0, eq);
    while (!key.empty() && (key.back() == u' ' || key.back() == u'\t')) key.pop_back();
    if (!keys->insert(Lower(key)).second) return false;
  }
  return true;
}

bool Write(LPCWSTR section, LPCWSTR key, const Text& value, LPCWSTR path) {
  return WritePrivateProfileStringW(section, key, W(value), path) != FALSE;
}

// A text setting's characters, never past its field.
Text FieldText(DmValueSlot slot, INT size) {
  const WCHAR* t = nullptr;
  std::memcpy(&t, &slot, sizeof t);
  Text out;
  if (t == nullptr) return out;
  for (INT i = 0; i < size / 2; ++i) {
    WCHAR c;
    std::memcpy(&c, t + i, 2);
    if (c == 0) break;
    out += c;
  }
  return out;
}

// The slot is cleared first because callers use one variable for many settings, and a short value
// must not keep bytes of a longer one before it.
bool ReadSetting(DDMID id, DrvDevmode* dm, DrvPrinterData* pd, WORD* type, INT* size, DmValueSlot* v) {
  *v = 0;
  return dm_GetValue(id, dm, pd, type, size, v) == DM_ST_OK;
}

// Settings a saved-set file never carries: identity and bookkeeping, the
// margins (they travel as "Paper Margin"), and the box passwords, which
// must not leave the store in a file anyone can read.
bool NeverInFile(DDMID id) {
  switch (id) {
    case 1: case 6: case 260: case 261: case 374: case 439: case 442:
      return true;
    default:
      return id >= 1824 && id <= 1828;
  }
}
// Left out on export. On import such a section is still checked for form and range, but its value
// is not stored and the import goes on.
bool IsPassword(DDMID id) { return id == 436 || id == 1858; }
bool IsStampSetting(DDMID id) { return (id >= 297 && id <= 319) || (id >= 1286 && id <= 1288); }

// Owns one settings block and frees it when the scope ends, on each early return too. Copying is
// deleted because two owners would free the same block. The allocation can fail, so users test dm
// first.
struct Buffer {
  DrvDevmode* dm = devmode_Alloc(0);
  ~Buffer() {
    if (dm) GlobalFree(dm);
  }
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
};

bool WriteHeader(const UI_FavFileContext* ctx, DrvDevmode* shown, LPCWSTR name, LPCWSTR path) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (!ReadSetting(259, shown, ctx->pd, &type, &size, &v) || type != DM_TYPE_TEXT) return false;
  if (!Write(kHeader, u"Model Name", FieldText(v, size), path)) return false;
  for (DDMID id : {DDMID(258), DDMID(257)}) {
    if (!ReadSetting(id, shown, ctx->pd, &type, &size, &v)) return false;
    // The mask turns a short that reads as negative into its unsigned form: -1 is written as
    // 65535. CheckHeader accepts only 0 to 65535.
    if (!Write(kHeader, id == 258 ? u"DRVVersion" : u"DDMVersion", Decimal(dm_ValueToShort(type, &v) & 0xFFFF), path))
      return false;
  }
  DddRecord* header = nullptr;
  // This key is optional: without a database, or when its header cannot be read, the export goes
  // on without it. The version is packed before the record is freed, since its parts are read from
  // there.
  if (ctx->db && ddd_ReadHeader(&ctx->db->model, &header) == DDD_OK && header) {
    DWORD packed = ddd_PackVersion(header->u.header.major, header->u.header.minor, header->u.header.build);
    ddd_FreeRecord(&header, -1);
    if (!Write(kHeader, u"DDDVersion", Decimal(static_cast<LONG>(packed)), path)) return false;
  }
  return Write(kHeader, u"FavoriteFileVersion", u"100", path) &&
         Write(kHeader, u"Lang", Decimal(GetUserDefaultLangID()), path) &&
         Write(kHeader, u"Sel Name", Text(reinterpret_cast<const char16_t*>(name ? name : u"")), path);
}

// Writes only the settings whose value differs from the defaults, each as a section named by its
// old number. A value of 5 with a default of 1 gives a section with Data=5; an equal value gives
// no section. Import starts from the same entry 1 and lays the sections over it, so what is absent
// keeps the default.
bool WriteSettings(const UI_FavFileContext* ctx, DrvDevmode* shown, DrvDevmode* defaults, LPCWSTR path) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (!ReadSetting(297, shown, ctx->pd, &type, &size, &v)) return false;
  // When the text of setting 297 is empty, the settings named by IsStampSetting are left out, even
  // where they differ from the defaults.
  const bool noStamp = FieldText(v, size).empty();
  for (INT row = 0; row < 12; ++row) {
    WORD kind = 0;
    if (!item_GetGroupStorageKind(row, &kind) || kind == 2) continue;
    for (INT k = 0;; ++k) {
      DDMID id = item_GetGroupItemId(row, k);
      if (id == 0) break;
      WORD dtype = 0;
      INT dsize = 0;
      DmValueSlot dv = 0;
      // A setting that cannot be read ends the export, even if the tests below would have left it
      // out, because its type is needed for them.
      if (!ReadSetting(id, shown, ctx->pd, &type, &size, &v) || !ReadSetting(id, defaults, ctx->pd, &dtype, &dsize, &dv))
        return false;
      if (type == DM_TYPE_LOGFONT || NeverInFile(id) || IsPassword(id) || (noStamp && IsStampSetting(id))) continue;
      // Text is compared over at most the characters of its field, size / 2, so a field without a
      // terminator is not read past its end.
      SHORT order = dm_CompareValuesBounded(type, &v, &dv, type == DM_TYPE_TEXT ? size / 2 : -1);
      if (order == 0) continue;
      WORD old = 0;
      // A result of 2 counts as a failure and not as a difference. The old number is what the
      // import translates back, using the DDMVersion of the header.
      if (order == 2 || !devmode_FindOldId(id, &old)) return false;
      const Text section = Decimal(old);
      if (type == DM_TYPE_TEXT) {
        if (!UI_FavWriteText(W(section), W(FieldText(v, size)), path)) return false;
        continue;
      }
      WCHAR b[32];
      // A value that has no text form is passed over without ending the export.
      if (dm_FormatValue(type, &v, b, 32) == nullptr) continue;
      if (!Write(W(section), kData, Text(reinterpret_cast<const char16_t*>(b)), path)) return false;
    }
  }
  return true;
}

bool WriteMargins(const UI_FavFileContext* ctx, DrvDevmode* shown, WORD slot, LPCWSTR path) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (!ReadSetting(387, shown, ctx->pd, &type, &size, &v)) return false;
  // Unless setting 387 is 1, the file gets no margin section at all and that counts as success.
  if (dm_ValueToInt(type, &v) != 1) return true;
  if (!ReadSetting(7, shown, ctx->pd, &type, &size, &v)) return false;
  const INT orientation = dm_ValueToInt(type, &v);
  // The section is there even when the set keeps no margin of its own.
  if (!WritePrivateProfileSectionW(kMargins, u"", path)) return false;
  if (fav_LoadMarginCount(ctx->printer, slot) == 0) return true;
  HKEY key = nullptr;
  if (!fav_OpenMarginKey(ctx->printer, slot, &key)) return false;
  DWORD values = 0;
  bool ok = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr) == ERROR_SUCCESS;
  for (DWORD i = 0; ok && i < values; ++i) {
    WCHAR name[257] = {};
    PmMargins m{};
    // "Num" and anything else that is not a margin value is passed over.
    if (!pm_EnumKeyMargin(key, i, orientation, name, &m)) continue;
    // The order in the file is not the order in the array: an m of 10, 20, 30, 40 is written as
    // "L40,R30,T10,B20". ParseMargin turns it back with its field table, so the two have to change
    // together.
    Text line = u"L" + Decimal(m.m[3]) + u",R" + Decimal(m.m[2]) + u",T" + Decimal(m.m[0]) + u",B" + Decimal(m.m[1]);
    // The first failed write ends the loop through ok, and the key is still closed below.
    ok = Write(kMargins, name, line, path);
  }
  RegCloseKey(key);
  return ok;
}

// ---- Import ---------------------------------------------------------------------------------

struct Margin {
  Text name;
  PmMargins m;
};

// Carries what Import has read over to Store: the names, the versions and the margins. The context
// and the path are only borrowed and must outlive it.
struct ImportState {
  const UI_FavFileContext* ctx;
  LPCWSTR path;
  Text name, comment;
  INT drv = 0, ddm = 0;
  std::vector<Margin> margins;
};

// Accepts digits only, with no sign or blanks, for 1 to 65535. Five digits can still be too large,
// so "65536" passes the length test and fails the range test.
bool IsDecimalName(const Text& t, INT* value) {
  if (t.empty() || t.size() > 5) return false;
  for (char16_t c : t)
    if (c < u'0' || c > u'9') return false;
  return ParseNumber(t, value) && *value > 0 && *value <= 0xFFFF;
}

// Runs before the settings are read, because it fills in ddm, which ApplySetting needs to
// translate section numbers. The values of DDDVersion, FavoriteFileVersion and Lang are not read;
// those keys are merely allowed.
INT CheckHeader(ImportState* s) {
  std::set<Text> keys;
  if (!SectionKeys(kHeader, s->path, &keys) || keys.empty()) return UI_FAVFILE_BAD_HEADER;
  static const std::set<Text> known = {u"model name", u"drvversion", u"ddmversion", u"dddversion",
                                       u"favoritefileversion", u"lang", u"sel name"};
  for (const Text& k : keys)
    if (!known.count(k)) return UI_FAVFILE_BAD_KEY;
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (!ReadSetting(259, s->ctx->current, s->ctx->pd, &type, &size, &v)) return UI_FAVFILE_UNREADABLE;
  // The model in the file must equal setting 259 of the current settings character for character,
  // upper and lower case included.
  Text model;
  // Room for 31 characters, as the name a model has at most.
  if (ReadValue(kHeader, u"Model Name", s->path, &model, 32) != 1 || model != FieldText(v, size))
    return UI_FAVFILE_OTHER_MODEL;
  // The range matters because both versions are later cast to WORD; a larger number would silently
  // turn into another version.
  if (!UI_FavReadNumber(kHeader, u"DRVVersion", s->path, &s->drv) ||
      !UI_FavReadNumber(kHeader, u"DDMVersion", s->path, &s->ddm) || s->drv < 0 || s->drv > 0xFFFF || s->ddm < 0 ||
      s->ddm > 0xFFFF)
    return UI_FAVFILE_BAD_HEADER;
  if (ReadValue(kHeader, u"Sel Name", s->path, &s->name, UI_FAV_NAME_CHARS + 1) != 1 || s->name.empty())
    return UI_FAVFILE_BAD_NAME;
  std::vector<WCHAR> c(UI_FAV_COMMENT_CHARS + 1);
  // The comment section is required. An export therefore writes it for an empty comment too, as
  // Size=1, an empty String1 and Num=1.
  if (!UI_FavReadText(kComment, s->path, c.data(), UI_FAV_COMMENT_CHARS + 1)) return UI_FAVFILE_BAD_COMMENT;
  s->comment = reinterpret_cast<const char16_t*>(c.data());
  return UI_FAVFILE_OK;
}

// The keys of the multi-line form with n lines.
bool IsTextForm(const std::set<Text>& keys, LPCWSTR section, LPCWSTR path) {
  // The number of keys must be n + 2 and each expected key must be there, which together rule out
  // extra keys. For n = 2 these are size, num, string1 and string2. The count is compared before
  // the loop, so a huge Num cannot make it run long.
  INT n = 0;
  if (!keys.count(u"size") || !keys.count(u"num") || !UI_FavReadNumber(section, u"Num", path, &n) || n <= 0 ||
      keys.size() != static_cast<size_t>(n) + 2)
    return false;
  for (INT i = 1; i <= n; ++i)
    if (!keys.count(u"string" + Decimal(i))) return false;
  return true;
}

// Takes one numbered section into set, in this order: translate the number, learn the type from
// the current settings, check the keys, check the value, store it. A failure is final for the
// file, and the caller drops the half-filled set.
INT ApplySetting(ImportState* s, const Text& section, DrvDevmode* set, std::set<DDMID>* seen) {
  INT old = 0;
  WORD id = 0;
  if (!IsDecimalName(section, &old) || !devmode_TranslateOldId(static_cast<WORD>(old), &id, static_cast<WORD>(s->ddm)))
    return UI_FAVFILE_BAD_SECTION;
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  // The insert into seen catches two sections that lead to the same setting, such as "7" and
  // "007", which differ as section names.
  if (NeverInFile(id) || !ReadSetting(id, s->ctx->current, s->ctx->pd, &type, &size, &v) ||
      type == DM_TYPE_LOGFONT || !seen->insert(id).second)
    return UI_FAVFILE_BAD_SECTION;
  std::set<Text> keys;
  if (!SectionKeys(W(section), s->path, &keys)) return UI_FAVFILE_BAD_KEY;
  if (type == DM_TYPE_TEXT) {
    if (!IsTextForm(keys, W(section), s->path)) return UI_FAVFILE_BAD_KEY;
    // The settings library refuses a text longer than its field.
    std::vector<WCHAR> b(kTextChars);
    if (!UI_FavReadText(W(section), s->path, b.data(), static_cast<INT>(b.size()))) return UI_FAVFILE_BAD_VALUE;
    if (IsPassword(id)) return UI_FAVFILE_OK;
    // For text the settings library takes the address of the pointer and not the characters, so a
    // pointer variable is needed here.
    const WCHAR* text = b.data();
    return dm_SetValue(id, set, s->ctx->pd, type, dm_ValueSize(&text, DM_TYPE_TEXT, -1), &text) == DM_ST_OK
               ? UI_FAVFILE_OK
               : UI_FAVFILE_BAD_VALUE;
  }
  if (keys.size() != 1 || !keys.count(u"data")) return UI_FAVFILE_BAD_KEY;
  INT n = 0;
  if (!UI_FavReadNumber(W(section), kData, s->path, &n)) return UI_FAVFILE_BAD_VALUE;
  bool fits = true;
  DmValueSlot value = 0;
  // A number outside its type is refused and not cut: 70000 for a WORD would otherwise be stored
  // as 4464. The 32-bit types take whatever ParseNumber accepts, and a type not listed here cannot
  // come from a file.
  switch (type) {
    case DM_TYPE_BYTE: fits = n >= 0 && n <= 0xFF; break;
    case DM_TYPE_SHORT: fits = n >= -32768 && n <= 32767; break;
    case DM_TYPE_WORD: fits = n >= 0 && n <= 0xFFFF; break;
    case DM_TYPE_INT: case DM_TYPE_LONG: case DM_TYPE_DWORD: case DM_TYPE_MEMBER: break;
    default: fits = false;
  }
  if (!fits) return UI_FAVFILE_BAD_VALUE;
  if (IsPassword(id)) return UI_FAVFILE_OK;
  // The cast through DWORD keeps a negative number from filling bits above the lower 32 of the
  // slot with its sign.
  dm_PutValue(type, &value, static_cast<DmValueSlot>(static_cast<DWORD>(n)));
  return dm_SetValue(id, set, s->ctx->pd, type, dm_ValueSize(&value, type, -1), &value) == DM_ST_OK
             ? UI_FAVFILE_OK
             : UI_FAVFILE_BAD_VALUE;
}

// "L<n>,R<n>,T<n>,B<n>" exactly, each a margin of 0 to 999.9 mm.
bool ParseMargin(const Text& value, PmMargins* m) {
  static const char16_t letters[4] = {u'L', u'R', u'T', u'B'};
  // Gives the array place for each letter in file order: "L40,R30,T10,B20" fills m with 10, 20,
  // 30, 40.
  static const int field[4] = {3, 2, 0, 1};  // byte offsets 12, 8, 0, 4
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    if (at >= value.size() || value[at] != letters[i]) return false;
    size_t end = value.find(u',', at);
    // The first three parts must end with a comma and the last must not, so missing parts and
    // anything after B are refused.
    if ((end == Text::npos) != (i == 3)) return false;
    INT n = 0;
    if (!ParseNumber(value.substr(at + 1, end == Text::npos ? Text::npos : end - at - 1), &n) || n < 0 || n > 9999)
      return false;
    m->m[field[i]] = n;
    at = end == Text::npos ? value.size() : end + 1;
  }
  return true;
}

// A section without lines gives no margins and is accepted; WriteMargins writes one like that for
// a set that keeps no margins of its own.
INT ReadMargins(ImportState* s) {
  std::vector<Text> lines;
  if (!ReadList(GetPrivateProfileSectionW, kMargins, s->path, &lines)) return UI_FAVFILE_BAD_MARGIN;
  std::set<Text> names;
  for (const Text& line : lines) {
    size_t eq = line.find(u'=');
    if (eq == Text::npos) return UI_FAVFILE_BAD_MARGIN;
    Text key = line.substr(0, eq);
    INT paper = 0;
    if (!IsDecimalName(key, &paper) || !names.insert(key).second) return UI_FAVFILE_BAD_MARGIN;
    Text value;
    Margin m{key, {}};
    // The value is read again by its key, so that it passes through the same length check as the
    // other values of the file.
    if (ReadValue(kMargins, W(key), s->path, &value, kNumberChars + 1) != 1 || !ParseMargin(value, &m.m))
      return UI_FAVFILE_BAD_MARGIN;
    s->margins.push_back(m);
  }
  return UI_FAVFILE_OK;
}

// Takes the lowest slot that is neither in the stored index nor in the caller's list. With an
// index of 1, 2, 4 and a used slot 3, the result is 5, provided the capacity allows it. The index
// ends at its first 0, and one that cannot be loaded counts as empty.
bool ChooseSlot(const UI_FavFileContext* ctx, const WORD* used, INT count, WORD* slot) {
  std::vector<WORD> index(ctx->capacity + 1u, 0);
  if (!fav_LoadIndex(ctx->printer, index.data(), ctx->capacity)) std::fill(index.begin(), index.end(), 0);
  std::set<WORD> taken;
  for (WORD s : index) {
    if (s == 0) break;
    taken.insert(s);
  }
  for (INT i = 0; used && i < count; ++i) taken.insert(used[i]);
  for (WORD s = 1; s <= ctx->capacity; ++s)
    if (!taken.count(s)) {
      *slot = s;
      return true;
    }
  return false;
}

// Reads and checks the whole file into set and s and leaves all saving to Store, so a file refused
// here has changed no stored entry.
INT Import(ImportState* s, const WORD* used, INT count, DrvDevmode* set, WORD* slot) {
  const UI_FavFileContext* ctx = s->ctx;
  std::vector<Text> sections;
  // The profile functions give empty results for a file that does not exist, so its presence is
  // tested first to report the right reason.
  if (GetFileAttributesW(s->path) == INVALID_FILE_ATTRIBUTES) return UI_FAVFILE_UNREADABLE;
  if (!ReadList(SectionNames, nullptr, s->path, &sections)) return UI_FAVFILE_BAD_SECTION;
  std::set<Text> names;
  for (const Text& n : sections)
    if (!names.insert(Lower(n)).second) return UI_FAVFILE_BAD_SECTION;
  if (!names.count(Lower(kHeader))) return UI_FAVFILE_BAD_HEADER;
  // UI_FAVFILE_OK has to stay 0: here and below, a result other than zero ends the import and is
  // passed up as the reason.
  if (INT r = CheckHeader(s)) return r;
  if (!ChooseSlot(ctx, used, count, slot)) return UI_FAVFILE_NO_SLOT;
  // Entry 1 is the base that the file's sections change, the same entry the export compares with.
  if (!fav_LoadEntry(ctx->printer, ctx->current, ctx->pd, 1, set, nullptr, 0, nullptr, 0, nullptr, ctx->capacity))
    return UI_FAVFILE_UNREADABLE;
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (!ReadSetting(1, ctx->current, ctx->pd, &type, &size, &v)) return UI_FAVFILE_UNREADABLE;
  const Text device = FieldText(v, size);
  // Points into device, which must therefore live until dm_SetValue has returned. Setting 1 is
  // taken from the current settings because a file never carries it.
  const WCHAR* d = reinterpret_cast<const WCHAR*>(device.c_str());
  if (dm_SetValue(1, set, ctx->pd, DM_TYPE_TEXT, dm_ValueSize(&d, DM_TYPE_TEXT, -1), &d) != DM_ST_OK)
    return UI_FAVFILE_UNREADABLE;
  std::set<DDMID> seen;
  for (const Text& section : sections) {
    const Text l = Lower(section);
    if (l == Lower(kHeader) || l == Lower(kComment)) continue;
    if (l == Lower(kMargins)) {
      if (INT r = ReadMargins(s)) return r;
      continue;
    }
    if (INT r = ApplySetting(s, section, set, &seen)) return r;
  }
  // Set after the sections, so that the versions of the header stand whatever the sections
  // contained. The read is needed only for the type.
  for (DDMID id : {DDMID(258), DDMID(257)}) {
    WORD value = static_cast<WORD>(id == 258 ? s->drv : s->ddm);
    if (!ReadSetting(id, ctx->current, ctx->pd, &type, &size, &v) ||
        dm_SetValue(id, set, ctx->pd, type, 2, &value) != DM_ST_OK)
      return UI_FAVFILE_BAD_HEADER;
  }
  return UI_FAVFILE_OK;
}

// Saves the set into the chosen slot: old margins away, then the entry, then the new margins and
// last their count.
INT Store(ImportState* s, DrvDevmode* set, WORD slot) {
  HANDLE printer = s->ctx->printer;
  // A slot that is free in the index can still hold margins from earlier use, and these would
  // otherwise join the imported set.
  fav_DeleteMargins(printer, slot);
  // The same flag value that the name list of the save dialog asks for.
  DWORD flag = 1;
  if (!fav_SaveEntry(printer, slot, set, W(s->name), W(s->comment), &flag)) return UI_FAVFILE_STORE_FAILED;
  if (s->margins.empty()) return UI_FAVFILE_OK;
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  // The orientation comes from the imported set and not from the current settings, as the margins
  // are saved under it.
  if (!ReadSetting(7, set, s->ctx->pd, &type, &size, &v)) return UI_FAVFILE_STORE_FAILED;
  const INT orientation = dm_ValueToInt(type, &v);
  for (const Margin& m : s->margins)
    if (!fav_SaveMargin(printer, slot, orientation, W(m.name), &m.m)) return UI_FAVFILE_STORE_FAILED;
  // The count is written after the margins it counts. WriteMargins takes a count of 0 to mean that
  // the slot has none.
  return fav_SaveMarginCount(printer, slot, static_cast<DWORD>(s->margins.size())) ? UI_FAVFILE_OK
                                                                                    : UI_FAVFILE_STORE_FAILED;
}

// The result is allocated with GlobalAlloc and belongs to the caller, who frees it with
// GlobalFree. It is null when a string cannot be loaded or the memory is not there.
LPWSTR Message(UINT formatId, LPCWSTR path, INT reason) {
  WCHAR format[512] = {}, why[512] = {};
  if (res_LoadString(formatId, format, 512) == 0) return nullptr;
  // The reason texts are consecutive string resources: reason 1 uses UI_IDS_FAV_REASON_FIRST,
  // reason 3 the string two numbers later. A new reason needs its string at the matching place.
  if (reason > 0 && res_LoadString(static_cast<UINT>(UI_IDS_FAV_REASON_FIRST + reason - 1), why, 512) == 0)
    return nullptr;
  // At most 260 characters of the path are used, which keeps the formatted text within bounds.
  const INT pathChars = sys_WideLengthBounded(path, 260);
  std::vector<WCHAR> p(static_cast<size_t>(pathChars) + 1, 0);
  if (path) std::memcpy(p.data(), path, static_cast<size_t>(pathChars) * 2);
  // wsprintf writes at most 1024 characters.
  WCHAR first[1025] = {};
  wsprintfW(first, format, p.data());
  Text all(reinterpret_cast<const char16_t*>(first));
  if (reason > 0) all += u"\r\n\r\n" + Text(reinterpret_cast<const char16_t*>(why));
  auto* out = static_cast<LPWSTR>(GlobalAlloc(GPTR, (all.size() + 1) * 2));
  if (out) std::memcpy(out, all.c_str(), (all.size() + 1) * 2);
  return out;
}

}  // namespace

// Splits the text at CR LF into numbered lines, as a profile value cannot hold a line break.
// "a\r\nb" gives Size=5, String1=a, String2=b and Num=2. A null text is written like an empty one.
BOOL UI_FavWriteText(LPCWSTR section, LPCWSTR text, LPCWSTR path) {
  if (!section || !path) return FALSE;
  if (!text) text = u"";
  const INT bytes = sys_WideToCodePageBytes(CP_ACP, text, nullptr, 0);
  if (bytes <= 0) return FALSE;
  // bytes counts the terminator: the text's ANSI length + 1.
  if (!Write(section, u"Size", Decimal(bytes), path)) return FALSE;
  Text all(reinterpret_cast<const char16_t*>(text));
  INT n = 0;
  size_t at = 0;
  for (;;) {
    size_t end = all.find(u"\r\n", at);
    Text line = all.substr(at, end == Text::npos ? Text::npos : end - at);
    if (!Write(section, W(u"String" + Decimal(++n)), line, path)) return FALSE;
    if (end == Text::npos) break;
    at = end + 2;
  }
  return Write(section, u"Num", Decimal(n), path) ? TRUE : FALSE;
}

BOOL UI_FavReadText(LPCWSTR section, LPCWSTR path, LPWSTR buffer, INT capacity) {
  INT size = 0, num = 0;
  // Size and Num come from the file, so they are bounded before they control the buffer and the
  // loop. An empty text still has Size 1 and Num 1.
  if (!section || !path || !buffer || capacity <= 0 || !UI_FavReadNumber(section, u"Size", path, &size) ||
      !UI_FavReadNumber(section, u"Num", path, &num) || size <= 0 || num <= 0 || num > size ||
      size > static_cast<INT>(kListChars))
    return FALSE;
  // The text holds at most Size + 2 characters.
  const size_t room = static_cast<size_t>(size) + 2;
  Text all;
  for (INT i = 1; i <= num; ++i) {
    Text line;
    if (ReadValue(section, W(u"String" + Decimal(i)), path, &line, static_cast<DWORD>(room + 1)) != 1) return FALSE;
    if (i > 1) all += u"\r\n";
    all += line;
    // Checked after each line, so many long lines cannot grow the text far beyond the stated size.
    if (all.size() > room) return FALSE;
  }
  // The buffer is written only when the whole text with its terminator fits; on failure it keeps
  // its old contents.
  if (all.size() + 1 > static_cast<size_t>(capacity)) return FALSE;
  std::memcpy(buffer, all.c_str(), (all.size() + 1) * 2);
  return TRUE;
}

// Fails alike for a missing key, a text that is too long and one that is not a number, and leaves
// value as it was.
BOOL UI_FavReadNumber(LPCWSTR section, LPCWSTR key, LPCWSTR path, INT* value) {
  Text t;
  INT v = 0;
  if (!section || !key || !path || !value || ReadValue(section, key, path, &t, kNumberChars + 1) != 1 ||
      !ParseNumber(t, &v))
    return FALSE;
  *value = v;
  return TRUE;
}

// Searches for the first occurrence of letter and reads up to the delimiter, or to the end when
// there is none. In "L40,R30", the letter R with the delimiter "," gives 30.
BOOL UI_FavReadNumberAfter(LPCWSTR text, WCHAR letter, WCHAR delimiter, INT* value) {
  if (!text || !value) return FALSE;
  Text t(reinterpret_cast<const char16_t*>(text));
  size_t at = t.find(letter);
  if (at == Text::npos) return FALSE;
  size_t end = t.find(delimiter, at + 1);
  INT v = 0;
  if (!ParseNumber(t.substr(at + 1, end == Text::npos ? Text::npos : end - at - 1), &v)) return FALSE;
  *value = v;
  return TRUE;
}

BOOL UI_FavExportSet(const UI_FavFileContext* ctx, DrvDevmode* shown, LPCWSTR name, LPCWSTR comment, WORD slot,
                     LPCWSTR path) {
  if (!ctx || !ctx->printer || !ctx->current || !shown || !path || !*path) return FALSE;
  Buffer defaults;
  if (!defaults.dm || !fav_LoadEntry(ctx->printer, ctx->current, ctx->pd, 1, defaults.dm, nullptr, 0, nullptr, 0,
                                     nullptr, ctx->capacity))
    return FALSE;
  // The file is made beside the target and takes its place only when whole.
  const Text target(reinterpret_cast<const char16_t*>(path));
  const Text fresh = target + u".new";
  // The profile functions add to an existing file, so sections left by an interrupted export would
  // end up in the new one.
  DeleteFileW(W(fresh));
  // The steps stop at the first failure. The target is replaced only by the last one, so an older
  // file at that path survives a failed export.
  bool ok = WriteHeader(ctx, shown, name, W(fresh)) && UI_FavWriteText(kComment, comment, W(fresh)) &&
            WriteSettings(ctx, shown, defaults.dm, W(fresh)) && WriteMargins(ctx, shown, slot, W(fresh)) &&
            MoveFileExW(W(fresh), path, MOVEFILE_REPLACE_EXISTING);
  // Removes the partial file after a failure; after a successful move the file no longer has this
  // name.
  if (!ok) DeleteFileW(W(fresh));
  return ok ? TRUE : FALSE;
}

INT UI_FavImportSet(const UI_FavFileContext* ctx, LPCWSTR path, const WORD* used, INT count, DrvDevmode* out,
                    LPWSTR name, LPWSTR comment, WORD* slot) {
  // On any failure out, name, comment and slot stay as they were, because they are filled only
  // after Store has succeeded. The caller provides DRV_DEVMODE_FULL_SIZE bytes for out, and room
  // for UI_FAV_NAME_CHARS + 1 and UI_FAV_COMMENT_CHARS + 1 characters.
  if (!ctx || !ctx->printer || !ctx->current || !path || !out || !name || !comment || !slot || ctx->capacity == 0)
    return UI_FAVFILE_UNREADABLE;
  Buffer set;
  if (!set.dm) return UI_FAVFILE_STORE_FAILED;
  ImportState s{ctx, path, {}, {}, 0, 0, {}};
  WORD chosen = 0;
  if (INT r = Import(&s, used, count, set.dm, &chosen)) return r;
  if (INT r = Store(&s, set.dm, chosen)) return r;
  std::memcpy(out, set.dm, DRV_DEVMODE_FULL_SIZE);
  std::memcpy(name, s.name.c_str(), (s.name.size() + 1) * 2);
  std::memcpy(comment, s.comment.c_str(), (s.comment.size() + 1) * 2);
  *slot = chosen;
  return UI_FAVFILE_OK;
}

LPWSTR UI_FavImportMessage(LPCWSTR path, INT reason) {
  // Keeps the reason within the range that has a string; success, which is 0, gives no message.
  if (reason <= 0 || reason > UI_FAVFILE_REASON_COUNT) return nullptr;
  return Message(UI_IDS_FAV_IMPORT_FAILED, path, reason);
}

// Reason 0 leaves out the second paragraph, so an export failure names only the file.
LPWSTR UI_FavExportMessage(LPCWSTR path) { return Message(UI_IDS_FAV_EXPORT_FAILED, path, 0); }
