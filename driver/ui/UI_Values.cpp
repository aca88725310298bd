/*
 * Converts option values and texts between their stored form and the form that controls show, and
 * answers a few questions about the device and the file system. Functions that hand out text set
 * the output to null before converting and fill it only on success; the caller releases it with
 * GlobalFree. Narrow text uses the ANSI code page throughout. The rule-byte loader builds on the
 * hexadecimal parser, and the picture choice builds on the device kind.
 */
#include "driver/ui/UI_Values.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/common/TextEncoder.h"
#include "driver/common/UI_SheetState.h"
#include "driver/common/cfl_Messages.h"
#include "driver/common/ddd_Access.h"
#include "driver/common/dm_SettingsAccess.h"
#include "platform/winfile.h"
#include "platform/winnls.h"
#include "driver/common/item_OptionList.h"
#include "platform/winmem.h"

// Splits the magnitude into whole part and remainder by a power of ten. With 2 digits, signed
// -1234 becomes 1234, then 12 and 34, giving "-12.34"; 500 gives "5.00", or "5" with
// UI_FMT_TRIM_ZERO.
BOOL UI_FormatFixedPoint(LPWSTR* text, INT digits, BOOL isSigned, DWORD flags, INT value) {
  if (!text) return 0;
  *text = nullptr;
  // Nine digits are the most possible, since 10^9 still fits the 32-bit divisor and 10^10 does
  // not.
  if (!(flags & UI_FMT_FIXED_POINT) || digits < 0 || digits > 9) return 0;
  const char* sign = "";
  DWORD v = static_cast<DWORD>(value);
  if (isSigned && value < 0) {
    sign = "-";
    // Negating in unsigned arithmetic also handles the smallest INT, whose magnitude has no signed
    // form.
    v = 0u - v;
  }
  DWORD divisor = 1;
  for (INT i = 0; i < digits; ++i) divisor *= 10;
  const DWORD whole = v / divisor, rest = v % divisor;
  char narrow[32];
  if ((flags & UI_FMT_TRIM_ZERO) && rest == 0) {
    std::snprintf(narrow, sizeof narrow, "%s%lu", sign, static_cast<unsigned long>(whole));
  } else {
    char fraction[16];
    // Padding with leading zeros keeps the place value: a remainder of 5 with 2 digits must read
    // "05".
    std::snprintf(fraction, sizeof fraction, "%0*lu", digits, static_cast<unsigned long>(rest));
    if (digits == 0) fraction[0] = 0;
    std::snprintf(narrow, sizeof narrow, "%s%lu.%s", sign, static_cast<unsigned long>(whole), fraction);
  }
  const size_t n = std::strlen(narrow);
  auto* out = static_cast<LPWSTR>(GlobalAlloc(GPTR, (n + 1) * sizeof(WCHAR)));
  if (!out) return 0;
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<WCHAR>(narrow[i]);
  *text = out;
  return 1;
}

// Unsigned values above 2147483647 are accepted and wrap into the signed result, so "4294967295"
// yields -1. On rejection *value is left untouched.
BOOL UI_ParseInt32(const char* text, INT* value) {
  if (!text || !value) return 0;
  const char* p = text;
  INT sign = 1;
  if (*p == '-' || *p == '+') {
    if (*p == '-') sign = -1;
    ++p;
  }
  const size_t n = std::strlen(p);
  if (n < 1 || n > 10) return 0;
  for (size_t i = 0; i < n; ++i)
    if (p[i] < '0' || p[i] > '9') return 0;
  // Ten digits compare character by character with the largest accepted text.
  if (n == 10 && std::strcmp(p, sign < 0 ? "2147483648" : "4294967295") > 0) return 0;
  DWORD v = 0;
  for (size_t i = 0; i < n; ++i) v = v * 10 + DWORD(p[i] - '0');
  *value = static_cast<INT>(sign < 0 ? 0u - v : v);
  return 1;
}

// Parses "1F, A,3" into 1F, 0A and 03 and returns 3. Passing null for out only counts, so a caller
// can size its buffer with a first pass. Values above FF keep their low byte, and an empty place
// between separators counts as 0.
INT UI_ParseHexBytes(LPCWSTR text, BYTE* out) {
  if (!text) return 0;
  INT count = 0;
  const WCHAR* p = text;
  auto blank = [](WCHAR c) { return c == u' ' || c == u'\t'; };
  while (*p) {
    while (blank(*p)) ++p;
    DWORD v = 0;
    while (true) {
      const WCHAR c = *p;
      INT d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
            : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
      if (d < 0) break;
      v = v * 16 + DWORD(d);
      ++p;
    }
    if (out) out[count] = static_cast<BYTE>(v);
    ++count;
    while (blank(*p)) ++p;
    if (!*p || (*p == u',' && !p[1])) break;
    ++p;  // the separator
  }
  return count;
}

LPCWSTR UI_PathFileName(LPCWSTR path) {
  if (!path) return nullptr;
  LPCWSTR name = path;
  for (LPCWSTR p = path; *p; ++p)
    if (*p == u'\\') name = p + 1;
  return name;
}

INT UI_InchToMetricValue(INT hundredthInch, WORD) { return INT(sys_HundredthInchToTenthMm(hundredthInch)); }

// For an id outside these groups the answer is 0 and *digits keeps its old value, so callers must
// check the result.
BOOL UI_GetOptionDecimals(WORD id, INT inch, INT* digits) {
  if (!digits) return 0;
  const bool inches = inch == 1;
  if (id == 268 || id == 269 || id == 324) {
    *digits = inches ? 1 : 0;
    return 1;
  }
  if (id == 460 || id == 461 || (id >= 1825 && id <= 1828) || (id >= 5889 && id <= 5928)) {
    *digits = inches ? 2 : 1;
    return 1;
  }
  return 0;
}

BOOL UI_Rect4Set(INT* record, INT index, const INT values[4]) {
  if (!record || !values || index < 0 || index > 4) return 0;
  if (index == 4)
    for (INT i = 0; i < 4; ++i) record[i] = values[i];
  else
    record[index] = values[0];
  return 1;
}

BOOL UI_Rect4Get(const INT* record, INT index, INT out[4]) {
  if (!record || !out || index < 0 || index > 4) return 0;
  if (index == 4)
    for (INT i = 0; i < 4; ++i) out[i] = record[i];
  else
    out[0] = record[index];
  return 1;
}

INT UI_GetDeviceKind(DddDatabase* db) {
  const INT type = db ? opt_GetDeviceColorType(db) : -1;
  return type < 0 ? -1 : type == 1 ? 2 : 1;
}

INT UI_GetPictureVariant(DrvDevmode* dm, DddDatabase* db) {
  const INT kind = UI_GetDeviceKind(db);
  WORD type = 0;
  INT size = 0;
  DmValueSlot value = 0;
  // Option 270 is read before the kind is looked at, so an unreadable option gives -1 even for
  // kind 2.
  if (kind == -1 || !dm || dm_GetValue(270, dm, nullptr, &type, &size, &value) != 0) return -1;
  if (kind == 2) return 1;
  return value == 1 ? 1 : 2;
}

BOOL UI_CheckDeviceItem23(const UI_SheetState* state) {
  return state && state->db && ddd_GetModelClass(&state->db->model) == 2;
}

BOOL UI_ToNarrow(LPCWSTR text, char** out, INT* length) {
  if (!out) return 0;
  *out = nullptr;
  if (!text) return 0;
  char* converted = nullptr;
  INT n = 0;
  if (!sys_WideToCodePage(text, &converted, &n, CP_ACP) || !converted) return 0;
  *out = converted;
  if (length) *length = n;
  return 1;
}

BOOL UI_ToWide(const char* text, LPWSTR* out, INT* length) {
  if (!out) return 0;
  *out = nullptr;
  if (!text) return 0;
  LPWSTR converted = nullptr;
  INT n = 0;
  if (!sys_CodePageToWide(text, &converted, &n, CP_ACP) || !converted) return 0;
  *out = converted;
  // The converter's count is treated as including the terminator, so one is taken off; a count of
  // 0 stays 0.
  if (length) *length = n > 0 ? n - 1 : 0;
  return 1;
}

WORD UI_NarrowByteLength(LPCWSTR text) {
  char* narrow = nullptr;
  INT n = 0;
  if (!UI_ToNarrow(text, &narrow, &n)) return 0;
  DWORD count = 0;
  for (INT i = 0; i < n; ++i, ++count)
    if (IsDBCSLeadByteEx(CP_ACP, BYTE(narrow[i]))) {
      // A lead byte adds one here and one in the loop header, and its trail byte is skipped so
      // that it is not tested as a lead byte itself.
      ++count;
      ++i;
    }
  GlobalFree(narrow);
  return WORD(count);
}

BOOL UI_LoadStringFormatV(HMODULE, LPWSTR* text, INT capacity, UINT id, const FmtArg* args, INT argCount) {
  if (!text) return 0;
  *text = nullptr;
  const INT room = capacity <= 0 ? 256 : capacity;
  LPWSTR formatted = nullptr;
  if (!res_FormatString(nullptr, &formatted, room, id, args, argCount) || !formatted) return 0;
  // A text that nearly fills the room is refused, as it may have been cut. With the default of
  // 256, the longest text handed out has 254 characters.
  if (INT(std::char_traits<char16_t>::length(formatted)) >= room - 1) {
    GlobalFree(formatted);
    return 0;
  }
  *text = formatted;
  return 1;
}

// Texts "1F,2" and "30" join to "1F,2,30,0,0,0,0" and give 7 bytes. The length is not returned, so
// readers must find the end from the trailing zeros. An empty id list gives just the four zeros.
BYTE* UI_LoadCharRuleBytes(const INT* ids) {
  if (!ids) return nullptr;
  std::u16string joined;
  for (const INT* id = ids; *id; ++id) {
    WCHAR text[256];
    if (res_LoadString(UINT(*id), text, 256) <= 0) return nullptr;
    joined += text;
    joined += u',';
  }
  joined += u"0,0,0,0";
  // The joined texts live in one fixed buffer: a longer list is refused
  // rather than cut in the middle of a value.
  if (joined.size() >= UI_CHAR_RULE_CHARS) return nullptr;
  // The same parser counts first and fills afterwards, so the array size always agrees with what
  // is written.
  const INT count = UI_ParseHexBytes(joined.c_str(), nullptr);
  auto* bytes = static_cast<BYTE*>(GlobalAlloc(GPTR, size_t(count)));
  if (!bytes) return nullptr;
  UI_ParseHexBytes(joined.c_str(), bytes);
  return bytes;
}

// The current directory belongs to the whole process, so other threads may see it change briefly
// during this test.
BOOL UI_DirectoryExists(LPCWSTR path) {
  if (!path || !*path) return FALSE;
  WCHAR saved[MAX_PATH]{};
  const DWORD n = GetCurrentDirectoryW(MAX_PATH, saved);
  if (!SetCurrentDirectoryW(path)) return FALSE;
  if (n > 0 && n < MAX_PATH) SetCurrentDirectoryW(saved);
  return TRUE;
}

INT UI_ScaleToDpi(HDC dc, INT value, INT axis) {
  const INT dpi = GetDeviceCaps(dc, axis == LOGPIXELSX ? LOGPIXELSX : LOGPIXELSY);
  // Adding or subtracting 48, half of 96, rounds to the nearest pixel away from zero: 10 at 120
  // dpi is 1248 / 96 = 13, and -10 gives -13. The 64-bit product avoids overflow.
  return INT((LONGLONG(value) * dpi + (value < 0 ? -48 : 48)) / 96);
}
