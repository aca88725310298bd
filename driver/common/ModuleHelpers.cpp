/*
 * Keeps one process-wide record of the module's handle, its directory and a resource library that
 * is loaded from beside it on first use. Attaching fills that record, and loading strings or
 * asking for the directory reads it, so an attach has to come first; the last release unloads the
 * library. The rest are helpers for message formatting, font substitution tables, spooler queries,
 * text conversion and version checks, which do not touch the record. Results returned as a new
 * block come from GlobalAlloc and belong to the caller, who frees them with GlobalFree or
 * sys_GlobalFreeSafe.
 */
#include "driver/common/ModuleHelpers.h"

#include <atomic>
#include <cstring>

#include "platform/wininfo.h"
#include "platform/winerror.h"
#include "platform/winload.h"
#include "platform/winmem.h"
#include "platform/winnls.h"
#include "platform/winspool_data.h"
#include "platform/winstring.h"

namespace {

// ---- Module state ----

struct ModuleState {
  // Attaches not yet released. Only the step from 0 to 1 fills the fields below, and only the step
  // from 1 to 0 frees the resource library.
  INT attachCount = 0;
  HMODULE module = nullptr;
  WCHAR modulePath[MAX_PATH] = {};
  // Keeps its trailing backslash, so a file name can be appended directly. Empty when no usable
  // path was found or the path has no backslash.
  WCHAR moduleDir[MAX_PATH] = {};
  WCHAR resourcePath[MAX_PATH] = {};  // empty: not set
  HMODULE resourceModule = nullptr;
};
ModuleState g_mod;

// Module directory + resource file name into out (MAX_PATH); FALSE when the
// whole does not fit.
bool JoinResourcePath(const WCHAR* dir, WCHAR* out) {
  const INT dirLen = sys_WideLengthBounded(dir, MAX_PATH);
  const INT nameLen = static_cast<INT>(std::char_traits<char16_t>::length(RES_FILE_NAME));
  // One character is kept for the terminator: with MAX_PATH 260, directory and name may take 259
  // together.
  if (dirLen + nameLen > MAX_PATH - 1) return false;
  std::memcpy(out, dir, dirLen * sizeof(WCHAR));
  std::memcpy(out + dirLen, RES_FILE_NAME, (nameLen + 1) * sizeof(WCHAR));
  return true;
}

// ---- Country table ----

struct CountryRow {
  DWORD code;  // dialling code
  BYTE region; // 0-4
  BYTE flag;   // 0-1
};

// Searched from the top by code, so the rows need no sorting, but a code listed twice would only
// ever give its first row.
constexpr CountryRow kCountries[] = {
    {1, 4, 0},   {2, 4, 0},
    {51, 3, 0},  {52, 3, 0},  {54, 3, 0},  {55, 3, 0},  {56, 3, 0},  {57, 3, 0},  {58, 3, 0},
    {60, 2, 0},  {63, 2, 0},  {65, 2, 0},  {66, 2, 0},  {82, 2, 0},  {86, 2, 1},  {852, 2, 1}, {886, 2, 0},
    {81, 1, 0},
    {7, 0, 0},   {20, 0, 0},  {27, 0, 0},  {30, 0, 0},  {31, 0, 0},  {32, 0, 0},  {33, 0, 0},  {34, 0, 0},
    {36, 0, 0},  {39, 0, 0},  {40, 0, 0},  {41, 0, 0},  {43, 0, 0},  {44, 0, 0},  {45, 0, 0},  {46, 0, 0},
    {47, 0, 0},  {48, 0, 0},  {49, 0, 0},  {61, 0, 0},  {64, 0, 0},  {90, 0, 0},  {91, 0, 0},  {212, 0, 0},
    {351, 0, 0}, {353, 0, 0}, {358, 0, 0}, {359, 0, 0}, {420, 0, 0},
};
// Catches a row lost or added by accident; change the number together with the table.
static_assert(sizeof(kCountries) / sizeof(kCountries[0]) == 47);

// ---- Formatter ----

bool IsKindChar(WCHAR c) { return c == u's' || c == u'S' || c == u'd' || c == u'D'; }

// Appends n characters if they fit with the terminator (or only counts them
// when capacity is 0).
void Append(LPWSTR out, INT capacity, INT* len, const WCHAR* text, INT n) {
  if (capacity == 0) {
    *len += n;
    return;
  }
  // A piece that does not fit is dropped whole, never cut, and a shorter one after it may still go
  // in. With capacity 10 and 6 characters written, 3 more fit (6 + 3 + 1 = 10) and 4 do not. The
  // sum is widened so that it cannot overflow INT.
  if (static_cast<long long>(*len) + n + 1 > capacity) return;
  std::memcpy(out + *len, text, n * sizeof(WCHAR));
  *len += n;
}

// Writes no terminator and returns the number of characters. The longest result, -2147483648, has
// 11, so a buffer of 16 is enough.
INT FormatNumber(LONG v, WCHAR* buf) {
  char tmp[16];
  // Widened first, because the smallest LONG has no positive counterpart in 32 bits.
  long long x = v;
  bool neg = x < 0;
  if (neg) x = -x;
  INT n = 0;
  // Digits come out lowest first and are reversed below. The body runs at least once, so 0 gives
  // "0".
  do {
    tmp[n++] = static_cast<char>('0' + x % 10);
    x /= 10;
  } while (x);
  INT o = 0;
  if (neg) buf[o++] = u'-';
  while (n) buf[o++] = static_cast<WCHAR>(tmp[--n]);
  return o;
}

}  // namespace

// ---- Module bookkeeping ----

void sys_AttachModule(HMODULE module, LPCWSTR fallbackPath) {
  // Later attaches only raise the count; the handle and paths of the first one stay in force.
  if (g_mod.attachCount == 0) {
    g_mod.module = module;
    g_mod.modulePath[0] = 0;
    g_mod.moduleDir[0] = 0;
    g_mod.resourcePath[0] = 0;
    // Read into a larger buffer so a cut-off path is recognised as such.
    WCHAR path[522] = {};
    const DWORD n = GetModuleFileNameW(module, path, 522);
    // GetModuleFileNameW returns 0 on failure and the full buffer size when it had to cut the
    // path; both cases fall back to the caller's path.
    const WCHAR* src = (n > 0 && n < 522) ? path : fallbackPath;
    const INT len = sys_WideLengthBounded(src, MAX_PATH);
    // A length of MAX_PATH means no terminator was found in range. Such a path is not stored, and
    // the path fields stay empty.
    if (src && len < MAX_PATH) {
      std::memcpy(g_mod.modulePath, src, len * sizeof(WCHAR));
      g_mod.modulePath[len] = 0;
      // Stops just behind the last backslash: "C:\drv\a.dll" has length 12 and cut ends at 7,
      // which leaves "C:\drv\".
      INT cut = len;
      while (cut > 0 && g_mod.modulePath[cut - 1] != u'\\') --cut;
      std::memcpy(g_mod.moduleDir, g_mod.modulePath, cut * sizeof(WCHAR));
      g_mod.moduleDir[cut] = 0;
      // The resource file sits beside the module.
      if (!JoinResourcePath(g_mod.moduleDir, g_mod.resourcePath)) g_mod.resourcePath[0] = 0;
    }
  }
  ++g_mod.attachCount;
}

void res_ReleaseModule() {
  if (g_mod.attachCount == 1) {
    g_mod.module = nullptr;
    if (g_mod.resourceModule) {
      FreeLibrary(g_mod.resourceModule);
      g_mod.resourceModule = nullptr;
    }
  }
  // A release without a matching attach leaves the count at 0 instead of making it negative.
  if (g_mod.attachCount > 0) --g_mod.attachCount;
}

void sys_DetachModule() {
  // Folds all open attaches into one, so that the release below is the last one and frees the
  // library.
  if (g_mod.attachCount != 0) g_mod.attachCount = 1;
  res_ReleaseModule();
}

HMODULE sys_GetModuleHandle() { return g_mod.module; }

BOOL sys_GetModuleDirectory(LPWSTR buffer, DWORD byteCapacity) {
  // The capacity is in bytes. A buffer below MAX_PATH wide characters is refused even if the
  // current directory would fit.
  if (!buffer || byteCapacity < MAX_PATH * 2) return FALSE;
  const INT len = sys_WideLengthBounded(g_mod.moduleDir, MAX_PATH - 1);
  std::memcpy(buffer, g_mod.moduleDir, len * sizeof(WCHAR));
  buffer[len] = 0;
  return TRUE;
}

void res_LoadModule() {
  // Does nothing before the first attach or once the library is loaded. A failed load leaves the
  // handle null, so the next res_GetModule tries again.
  if (g_mod.attachCount == 0 || g_mod.resourceModule) return;
  WCHAR path[MAX_PATH];
  if (g_mod.resourcePath[0]) {
    std::memcpy(path, g_mod.resourcePath, sizeof path);
  } else if (!JoinResourcePath(g_mod.moduleDir, path)) {
    return;
  }
  // By full path, so no other file of that name is picked up. Not as a data
  // file: its string export has to be callable.
  g_mod.resourceModule = LoadLibraryExW(path, nullptr, 0);
}

HMODULE res_GetModule() {
  if (!g_mod.resourceModule) res_LoadModule();
  return g_mod.resourceModule;
}

// Returns the length without the terminator, or 0 on failure, with the buffer then holding an
// empty string if it has room. A capacity of 0 is handed on to the library's export and its
// positive result is returned unchanged.
INT res_LoadString(UINT id, LPWSTR buffer, INT capacity) {
  if (buffer && capacity > 0) buffer[0] = 0;
  if (capacity < 0 || (capacity > 0 && !buffer)) return 0;
  HMODULE res = res_GetModule();
  if (!res) return 0;
  auto load = tavo_proc<RES_LoadStringFn>(res, RES_LOADSTRING_EXPORT);
  if (!load) return 0;
  const INT n = load(id, buffer, capacity);
  if (n <= 0) {
    if (buffer && capacity > 0) buffer[0] = 0;
    return 0;
  }
  if (capacity > 0) {
    // Trust no stand-in with the terminator.
    buffer[capacity - 1] = 0;
    // The export may report a full buffer, but the last place now holds the terminator: capacity
    // 10 and n 10 give 9.
    return n < capacity ? n : capacity - 1;
  }
  return n;
}

// ---- Strings and numbers ----

INT sys_WideLengthBounded(LPCWSTR text, INT n) {
  // A result equal to n means no terminator was seen in the first n characters; callers use this
  // to recognise text that is too long.
  if (!text) return 0;
  INT i = 0;
  while (i < n && text[i]) ++i;
  return i;
}

INT sys_AnsiLengthBounded(LPCSTR text, INT n) {
  if (!text) return 0;
  INT i = 0;
  while (i < n && text[i]) ++i;
  return i;
}

BOOL sys_LookupCountry(DWORD countryCode, BYTE* region, BYTE* flag) {
  for (const CountryRow& r : kCountries) {
    if (r.code == countryCode) {
      if (region) *region = r.region;
      if (flag) *flag = r.flag;
      return TRUE;
    }
  }
  // An unlisted code gives 0 in both outputs, which listed rows use too, so only the return value
  // tells the two apart.
  if (region) *region = 0;
  if (flag) *flag = 0;
  return FALSE;
}

namespace {

// The user's country dialling code; false when the locale cannot be read.
bool UserCountryCode(DWORD* code) {
  WCHAR text[16] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 16) <= 0) return false;
  DWORD v = 0;
  INT i = 0;
  // At most nine digits are read, which keeps the value below 1,000,000,000 and within a DWORD.
  for (; text[i] >= u'0' && text[i] <= u'9' && i < 9; ++i) v = v * 10 + (text[i] - u'0');
  if (i == 0) return false;
  *code = v;
  return true;
}

// 255: not yet read. Written once with the same value by any thread.
std::atomic<BYTE> g_countryRegion{255};
std::atomic<BYTE> g_countryFlag{255};

}  // namespace

BYTE sys_GetCountryRegion() {
  BYTE r = g_countryRegion.load(std::memory_order_relaxed);
  if (r != 255) return r;
  DWORD code = 0;
  // 254 remains only when the locale cannot be read; a country missing from the table gives 0.
  // Either result is cached, so the locale is not asked again after that.
  r = 254;
  if (UserCountryCode(&code)) sys_LookupCountry(code, &r, nullptr);
  g_countryRegion.store(r, std::memory_order_relaxed);
  return r;
}

BYTE sys_GetCountryFlag() {
  BYTE f = g_countryFlag.load(std::memory_order_relaxed);
  if (f != 255) return f;
  DWORD code = 0;
  f = 254;
  if (UserCountryCode(&code)) sys_LookupCountry(code, nullptr, &f);
  g_countryFlag.store(f, std::memory_order_relaxed);
  return f;
}

// ---- Formatter ----

INT fmt_ParsePlaceholders(LPCWSTR format, FmtPiece* pieces, INT* argCount) {
  // The pieces point into the format, which must outlive them. A numbered placeholder names its
  // argument, while a plain one takes the count of placeholders before it, numbered ones included:
  // in "%2s %s" both refer to index 1.
  INT count = 0;
  INT placeholders = 0;
  if (argCount) *argCount = 0;
  if (!format || !pieces) return 0;
  auto literal = [&](const WCHAR* at, INT n) {
    if (count > 0) {
      // Text that directly continues the previous literal extends it, so a run of plain characters
      // uses one piece rather than one for each character.
      FmtPiece& prev = pieces[count - 1];
      if (prev.kind == FMT_LITERAL && prev.text + prev.length == at) {
        prev.length += n;
        return;
      }
    }
    if (count >= FMT_MAX_PIECES) return;  // cannot happen: see FMT_MAX_PIECES
    pieces[count++] = FmtPiece{FMT_LITERAL, 0, at, n, TRUE};
  };
  const WCHAR* p = format;
  while (*p) {
    // Once the placeholder limit is reached, later percent signs are copied as plain text.
    if (*p == u'%' && count < FMT_MAX_PLACEHOLDER_PIECES) {
      const WCHAR c1 = p[1];
      if (c1 >= u'1' && c1 <= u'9' && IsKindChar(p[2])) {
        const WCHAR k = p[2];
        pieces[count++] = FmtPiece{(k == u's' || k == u'S') ? FMT_TEXT : FMT_NUMBER, c1 - u'1', p, 3,
                                   (k == u's' || k == u'd') ? TRUE : FALSE};
        ++placeholders;
        p += 3;
        continue;
      }
      if (IsKindChar(c1)) {
        pieces[count++] = FmtPiece{(c1 == u's' || c1 == u'S') ? FMT_TEXT : FMT_NUMBER, placeholders, p, 2,
                                   (c1 == u's' || c1 == u'd') ? TRUE : FALSE};
        ++placeholders;
        p += 2;
        continue;
      }
      if (c1 == u'%') {
        // Points at the second percent sign, so the output gets one and the text behind it can
        // join this piece.
        pieces[count++] = FmtPiece{FMT_LITERAL, 0, p + 1, 1, TRUE};
        p += 2;
        continue;
      }
    }
    literal(p, 1);
    ++p;
  }
  if (argCount) *argCount = placeholders;
  return count;
}

INT fmt_FormatMessageV(LPWSTR output, INT capacity, LPCWSTR format, const FmtArg* args, INT argCount) {
  if (capacity < 0 || (capacity > 0 && !output)) return 0;
  if (capacity > 0) output[0] = 0;
  if (!args) argCount = 0;
  FmtPiece pieces[FMT_MAX_PIECES];
  INT placeholders = 0;
  const INT n = fmt_ParsePlaceholders(format, pieces, &placeholders);
  // Arguments are taken by number; none beyond what was passed, what the
  // format counts, or the formatter's limit.
  INT usable = placeholders;
  // The format's count is the number of placeholders, not the highest number used: "%3s" alone
  // counts 1, so its index 2 is out of range and "%3s" is written as it stands.
  if (usable > argCount) usable = argCount;
  if (usable > FMT_MAX_ARGS) usable = FMT_MAX_ARGS;

  INT len = 0;
  for (INT i = 0; i < n; ++i) {
    const FmtPiece& pc = pieces[i];
    if (pc.kind == FMT_LITERAL) {
      Append(output, capacity, &len, pc.text, pc.length);
      continue;
    }
    // A missing argument or one of the wrong kind leaves the placeholder visible in the output.
    if (pc.argNumber >= usable || args[pc.argNumber].kind != pc.kind) {
      Append(output, capacity, &len, pc.text, pc.length);
      continue;
    }
    // An upper-case kind letter takes up its argument but prints nothing.
    if (!pc.print) continue;
    const FmtArg& a = args[pc.argNumber];
    if (pc.kind == FMT_TEXT) {
      if (a.text) Append(output, capacity, &len, a.text, lstrlenW(a.text));
    } else {
      WCHAR num[16];
      Append(output, capacity, &len, num, FormatNumber(a.number, num));
    }
  }
  if (capacity > 0) output[len] = 0;
  // Length without the terminator. With capacity 0 nothing is written, and this is the length the
  // whole message would have.
  return len;
}

// ---- Font substitution ----

INT fsub_TableLength(LPCWSTR table) {
  // A table is a row of pairs, face then replacement, each string with its own terminator, closed
  // by an empty face. The result counts that end marker: the pair "A", "B" takes 2 + 2 + 1 = 5
  // characters, and a null table counts 1.
  if (!table) return 1;
  INT i = 0;
  while (table[i]) {
    i += lstrlenW(table + i) + 1;  // face
    i += lstrlenW(table + i) + 1;  // replacement
  }
  return i + 1;
}

LPCWSTR fsub_FindSubstitute(LPCWSTR table, LPCWSTR faceName) {
  if (!table || !faceName) return nullptr;
  for (LPCWSTR p = table; *p;) {
    LPCWSTR repl = p + lstrlenW(p) + 1;
    // Compared without regard to case. The result points into the table and lives only as long as
    // it does.
    if (lstrcmpiW(p, faceName) == 0) return repl;
    p = repl + lstrlenW(repl) + 1;
  }
  return nullptr;
}

// Builds a new table and leaves the old one untouched. A null newName removes the pair; otherwise
// the pair is replaced in place or added at the end.
LPWSTR fsub_SetSubstitute(LPCWSTR table, LPCWSTR faceName, LPCWSTR newName) {
  if (!faceName || !faceName[0]) return nullptr;
  const INT oldLen = fsub_TableLength(table);
  const INT faceLen = lstrlenW(faceName);
  const INT newLen = newName ? lstrlenW(newName) : 0;
  // Room for every old pair plus one new pair.
  const SIZE_T chars = static_cast<SIZE_T>(oldLen) + faceLen + 1 + newLen + 1;
  LPWSTR out = static_cast<LPWSTR>(GlobalAlloc(GPTR, chars * sizeof(WCHAR)));
  if (!out) return nullptr;
  INT o = 0;
  bool found = false;
  auto put = [&](LPCWSTR s, INT n) {
    std::memcpy(out + o, s, n * sizeof(WCHAR));
    o += n;
    out[o++] = 0;
  };
  for (LPCWSTR p = table; p && *p;) {
    LPCWSTR repl = p + lstrlenW(p) + 1;
    const INT pl = lstrlenW(p), rl = lstrlenW(repl);
    // Only the first match is changed; a later pair for the same face is copied as it is.
    if (!found && lstrcmpiW(p, faceName) == 0) {
      found = true;
      if (newName) {
        put(p, pl);
        put(newName, newLen);
      }
    } else {
      put(p, pl);
      put(repl, rl);
    }
    p = repl + rl + 1;
  }
  if (!found && newName) {
    put(faceName, faceLen);
    put(newName, newLen);
  }
  out[o] = 0;  // end marker
  return out;
}

void sys_GlobalFreeSafe(HGLOBAL block) {
  if (block) GlobalFree(block);
}

// ---- Spooler wrappers ----

namespace {

// Size query first (it must fail for a too small buffer), then the block.
template <typename Query>
LPBYTE QueryBlock(Query query) {
  DWORD needed = 0;
  // Success without a buffer, or any error other than a too small one, means there is no size to
  // work with.
  if (query(nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return nullptr;
  LPBYTE block = static_cast<LPBYTE>(GlobalAlloc(GPTR, needed));
  if (!block) return nullptr;
  DWORD got = 0;
  if (!query(block, needed, &got)) {
    GlobalFree(block);
    return nullptr;
  }
  return block;
}

}  // namespace

LPBYTE sys_GetPrinterInfo(HANDLE printer, DWORD level) {
  if (!printer) return nullptr;
  return QueryBlock([&](LPBYTE buf, DWORD size, LPDWORD needed) {
    return GetPrinterW(printer, level, buf, size, needed);
  });
}

LPBYTE sys_GetPrinterDriverInfo(HANDLE printer, DWORD level) {
  if (!printer) return nullptr;
  return QueryBlock([&](LPBYTE buf, DWORD size, LPDWORD needed) {
    return GetPrinterDriverW(printer, nullptr, level, buf, size, needed);
  });
}

// ---- Code pages ----

UINT sys_CheckCodePage(UINT codePage) {
  if (codePage == CP_UTF8) return codePage;
  CPINFO info;
  // 0 stands for the system's ANSI page, so it is turned into the real number below, as is a page
  // the system does not know.
  if (codePage != 0 && GetCPInfo(codePage, &info)) return codePage;
  return GetACP();
}

INT sys_MultiByteToWideCounted(UINT codePage, LPWSTR output, LPCSTR text, INT capacity) {
  if (output && capacity > 0) output[0] = 0;
  if (!text) return 0;
  const UINT cp = codePage == 0 ? GetACP() : codePage;
  INT bytes = 0;
  // Steps over lead and trail byte together, so that a trail byte is never taken for a lead byte.
  while (text[bytes]) {
    if (cp != CP_UTF8 && IsDBCSLeadByteEx(cp, static_cast<BYTE>(text[bytes]))) {
      if (!text[bytes + 1]) break;  // a lone lead byte ends the text
      bytes += 2;
    } else {
      bytes += 1;
    }
  }
  if (bytes == 0) return 0;
  // The count of the converter: one per DBCS pair or single byte, and right
  // for UTF-8 too.
  const int chars = MultiByteToWideChar(cp, 0, text, bytes, nullptr, 0);
  if (chars <= 0) return 0;
  if (!output || capacity <= 0) return chars;
  // One place is reserved for the terminator, which is not part of the returned count.
  if (chars <= capacity - 1) {
    const int n = MultiByteToWideChar(cp, 0, text, bytes, output, capacity - 1);
    output[n > 0 ? n : 0] = 0;
    return n > 0 ? n : 0;
  }
  // Does not fit: the part that fits, never past the capacity.
  LPWSTR tmp = static_cast<LPWSTR>(GlobalAlloc(GPTR, static_cast<SIZE_T>(chars) * sizeof(WCHAR)));
  if (!tmp) return 0;
  MultiByteToWideChar(cp, 0, text, bytes, tmp, chars);
  // With 10 characters and capacity 8, the first 7 are kept and the terminator takes the last
  // place.
  std::memcpy(output, tmp, static_cast<SIZE_T>(capacity - 1) * sizeof(WCHAR));
  output[capacity - 1] = 0;
  GlobalFree(tmp);
  return capacity - 1;
}

LPWSTR sys_CodePageToWideAlloc(UINT codePage, LPCSTR text, INT* count) {
  if (count) *count = 0;
  if (!text) return nullptr;
  const UINT cp = sys_CheckCodePage(codePage);
  // Length -1 makes the converter include the terminator, so count includes it too and empty text
  // gives 1.
  const int n = MultiByteToWideChar(cp, 0, text, -1, nullptr, 0);
  if (n <= 0) return nullptr;
  LPWSTR out = static_cast<LPWSTR>(GlobalAlloc(GPTR, static_cast<SIZE_T>(n) * sizeof(WCHAR)));
  if (!out) return nullptr;
  if (MultiByteToWideChar(cp, 0, text, -1, out, n) != n) {
    GlobalFree(out);
    return nullptr;
  }
  if (count) *count = n;
  return out;
}

INT sys_WideToUtf8(LPCWSTR text, LPSTR output, INT capacity) {
  if (capacity < 0 || (capacity > 0 && !output)) return 0;
  if (!text) text = u"";
  // Starts at 1 for the terminator, which the returned size includes: "aé" needs 1 + 1 + 2 = 4
  // bytes. A capacity of 0 asks for this size; a capacity that is too small returns 0 and writes
  // nothing.
  INT need = 1;
  for (INT i = 0; text[i]; ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      need += 1;
    } else if (c < 0x800) {
      need += 2;
    } else if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      need += 4;
      // The pair is one character, so its second half must not be counted again.
      ++i;
    } else {
      need += 3;  // includes an unpaired surrogate, written as U+FFFD
    }
  }
  if (capacity == 0) return need;
  if (capacity < need) return 0;
  const std::string utf8 = tavo::ToUtf8(std::u16string_view(text));
  // The copy below takes need bytes, so the converted text must have exactly the length counted
  // above.
  if (static_cast<INT>(utf8.size()) + 1 != need) return 0;
  std::memcpy(output, utf8.c_str(), need);
  return need;
}

LPSTR sys_WideToUtf8Alloc(LPCWSTR text, INT* size) {
  if (size) *size = 0;
  const INT need = sys_WideToUtf8(text, nullptr, 0);
  if (need <= 0) return nullptr;
  LPSTR out = static_cast<LPSTR>(GlobalAlloc(GPTR, need));
  if (!out) return nullptr;
  if (sys_WideToUtf8(text, out, need) != need) {
    GlobalFree(out);
    return nullptr;
  }
  if (size) *size = need;
  return out;
}

INT sys_WideToCodePageBytes(UINT codePage, LPCWSTR text, LPSTR output, INT capacity) {
  if (capacity < 0 || (capacity > 0 && !output)) return 0;
  if (!text) text = u"";
  const UINT cp = sys_CheckCodePage(codePage);
  if (cp == CP_UTF8) return sys_WideToUtf8(text, output, capacity);
  INT need = 1;
  for (INT i = 0; text[i]; ++i) {
    char two[4];
    const int b = WideCharToMultiByte(cp, 0, text + i, 1, two, sizeof two, nullptr, nullptr);
    // Measured one UTF-16 unit at a time; a unit that fails to convert still counts as one byte.
    need += b == 2 ? 2 : 1;
  }
  if (capacity == 0) return need;
  if (capacity < need) return 0;
  const INT len = lstrlenW(text);
  const int b = len > 0 ? WideCharToMultiByte(cp, 0, text, len, output, capacity - 1, nullptr, nullptr) : 0;
  if (len > 0 && b <= 0) return 0;
  output[b] = 0;
  return b + 1;
}

LPSTR sys_WideToCodePageAlloc(UINT codePage, LPCWSTR text) {
  const INT need = sys_WideToCodePageBytes(codePage, text, nullptr, 0);
  if (need <= 0) return nullptr;
  LPSTR out = static_cast<LPSTR>(GlobalAlloc(GPTR, static_cast<SIZE_T>(need) + 1));  // one spare byte
  if (!out) return nullptr;
  // Any positive size is accepted, not just need, because need was added up unit by unit while the
  // text is converted as a whole.
  if (sys_WideToCodePageBytes(codePage, text, out, need) <= 0) {
    GlobalFree(out);
    return nullptr;
  }
  return out;
}

LPSTR sys_AnsiToUtf8Alloc(LPCSTR text, INT* size) {
  if (size) *size = 0;
  INT count = 0;
  // Goes through UTF-16. Null text gives null here, whereas sys_WideToUtf8Alloc would turn it into
  // an empty string.
  LPWSTR wide = sys_CodePageToWideAlloc(CP_ACP, text, &count);
  if (!wide) return nullptr;
  LPSTR out = sys_WideToUtf8Alloc(wide, size);
  GlobalFree(wide);
  return out;
}

// ---- Operating system ----

WORD sys_VersionCodeOf(DWORD platformId, DWORD major, DWORD minor) {
  // Platform ids: 1 the Windows 9x line, 2 the NT line.
  if (platformId == 1) {
    if (major < 4) return SYS_VER_9X_OLD;
    if (major == 4 && minor == 0) return SYS_VER_9X_40;
    return SYS_VER_9X_LATER;
  }
  if (platformId == 2) {
    if (major <= 3) return SYS_VER_NT_OLD;
    if (major == 4) return SYS_VER_NT4;
    return SYS_VER_NT5_LATER;
  }
  return 0;
}

INT sys_GetWindowsVersionCode(WORD* code) {
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExW(&info)) return -1;
  if (code) *code = sys_VersionCodeOf(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion);
  return 1;
}

// Returns -1 when the version cannot be read, 0 for the four older codes and 1 otherwise; value is
// written only with 1.
INT sys_CheckOsLevel(DWORD* value) {
  WORD code = 0;
  if (sys_GetWindowsVersionCode(&code) < 0) return -1;
  if (code == SYS_VER_9X_OLD || code == SYS_VER_9X_40 || code == SYS_VER_NT_OLD || code == SYS_VER_NT4) return 0;
  if (value) *value = 512;
  return 1;
}

BOOL sys_IsWindowsXPOrLater() {
  // 0 not yet asked, 1 no, 2 yes.
  static std::atomic<int> cached{0};
  int v = cached.load(std::memory_order_relaxed);
  if (v == 0) {
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    info.dwMajorVersion = 5;
    info.dwMinorVersion = 1;
    // The minor version counts only when the major versions are equal, so 6.0 passes against 5.1
    // while 5.0 does not.
    ULONGLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    v = VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION, mask) ? 2 : 1;
    // Threads that arrive together may each ask, but they store the same answer, and no other data
    // depends on it, so relaxed order is enough.
    cached.store(v, std::memory_order_relaxed);
  }
  return v == 2;
}
