/*
 * Checks and edits the texts of edit fields and item names. Character rules are applied to the
 * bytes of the ANSI code page: UI_ValidateTextChars converts the text, lets UI_NormalizeNumberText
 * strip sign and decimal point from numbers, then walks single and double bytes against the
 * caller's tables. The editing functions change the wide text in place, measuring it in code page
 * bytes where that matters. Signs, decimal point and the double-byte blank come from resource
 * strings.
 */
#include "driver/ui/framework/UI_TextUtils.h"

#include <cctype>
#include <cstring>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/TextEncoder.h"
#include "driver/ui/UI_Values.h"
#include "platform/winmem.h"
#include "platform/winnls.h"

namespace {

// The ANSI form of a wide text, freed on scope exit.
struct Ansi {
  // Null after a failed conversion or for null input, so users test it before they look at length.
  char* text = nullptr;
  INT length = 0;
  explicit Ansi(LPCWSTR wide) {
    if (wide && !sys_WideToCodePage(wide, &text, &length, 0)) text = nullptr;
  }
  ~Ansi() { sys_GlobalFreeSafe(text); }
  // A copy would free the same buffer twice.
  Ansi(const Ansi&) = delete;
  Ansi& operator=(const Ansi&) = delete;
};

bool IsLead(BYTE b) { return IsDBCSLeadByteEx(CP_ACP, b) != FALSE; }

// The first character of a resource string as a single byte of the code page.
bool LoadSignByte(UINT id, char* out) {
  WCHAR s[8] = {};
  if (res_LoadString(id, s, 8) <= 0) return false;
  WCHAR one[2] = {s[0], 0};
  Ansi a(one);
  // The sign is later compared byte by byte, so a character that takes two bytes in the code page
  // cannot serve.
  if (!a.text || a.length != 1) return false;
  *out = a.text[0];
  return true;
}

// The table is a run of inclusive low and high bytes ended by a zero: 30 39 41 5A 00 in hex admits
// the digits and the capital letters.
bool InSinglePairs(const BYTE* pairs, BYTE c) {
  for (; pairs[0]; pairs += 2)
    if (c >= pairs[0] && c <= pairs[1]) return true;
  return false;
}
bool InSingleSet(const BYTE* set, BYTE c) {
  for (; *set; ++set)
    if (*set == c) return true;
  return false;
}
// The lead byte goes on top, so 81 40 becomes 0x8140 and double-byte ranges can be compared as
// numbers.
WORD Pair(const BYTE* p) { return WORD((p[0] << 8) | p[1]); }
bool InDoublePairs(const BYTE* pairs, WORD c) {
  // Each range takes four bytes, the low character and then the high one; a zero lead byte ends
  // the table.
  for (; pairs[0]; pairs += 4)
    if (c >= Pair(pairs) && c <= Pair(pairs + 2)) return true;
  return false;
}
bool InDoubleSet(const BYTE* set, WORD c) {
  for (; set[0]; set += 2)
    if (Pair(set) == c) return true;
  return false;
}

// The double-byte blank of resource string 9236 ("81,40"); 0 when there is none.
WORD DoubleBlank() {
  WCHAR s[32] = {};
  if (res_LoadString(UI_IDS_DBCS_BLANK, s, 32) <= 0) return 0;
  BYTE b[2] = {};
  // The call without a buffer must answer 2 before the second one may write, since b has room for
  // just two bytes.
  return UI_ParseHexBytes(s, nullptr) == 2 && UI_ParseHexBytes(s, b) == 2 ? Pair(b) : 0;
}

}  // namespace

// out needs room for the length plus a terminator and may be text itself. It can already be
// altered when the answer is 0.
BOOL UI_NormalizeNumberText(DWORD flags, INT maxFraction, const char* text, INT* length, char* out) {
  if (!text || !length || !out || *length < 0) return 0;
  char plus = 0, minus = 0, point = 0;
  if (!LoadSignByte(UI_IDS_PLUS_SIGN, &plus) || !LoadSignByte(UI_IDS_MINUS_SIGN, &minus) ||
      !LoadSignByte(UI_IDS_DECIMAL_POINT, &point))
    return 0;
  INT n = *length;
  const char* from = text;
  if ((flags & UI_TXT_NUMERIC) && n > 0 && (from[0] == plus || from[0] == minus)) {
    // Dropping the sign takes precedence over refusing it. With neither flag the sign stays in the
    // text and counts in its length.
    if (flags & UI_TXT_DROP_SIGN) {
      ++from;
      --n;
    } else if (flags & UI_TXT_NO_SIGN) {
      return 0;
    }
  }
  std::memmove(out, from, size_t(n));
  out[n] = 0;
  if (flags & UI_TXT_FIXED_POINT) {
    char* dot = static_cast<char*>(std::memchr(out, point, size_t(n)));
    if (dot) {
      INT at = INT(dot - out);
      // A second decimal point makes the number invalid.
      if (std::memchr(dot + 1, point, size_t(n - at - 1))) return 0;
      if (!(flags & UI_TXT_EMPTY_OK) && n - at - 1 > maxFraction) return 0;
      // "12.34" becomes "1234": with the point at 2 and a length of 5, three bytes move down, "34"
      // and the zero.
      std::memmove(dot, dot + 1, size_t(n - at));  // with the terminator
      --n;
    }
  }
  *length = n;
  // A text that was only a dropped sign or a point ends up empty and is refused.
  return n > 0;
}

BOOL UI_ValidateTextChars(LPCWSTR text, const BYTE* allowedSingle, const BYTE* allowedDouble,
                          const BYTE* forbiddenSingle, const BYTE* forbiddenDouble, DWORD flags, INT maxFraction) {
  if (!text) return 0;
  Ansi a(text);
  if (!a.text) return 0;
  if (a.length == 0) return (flags & UI_TXT_EMPTY_OK) ? 1 : 0;
  INT n = a.length;
  if (flags & (UI_TXT_NUMERIC | UI_TXT_FIXED_POINT)) {
    // Works in place on the converted copy. A removed sign or point is therefore not tested
    // against the tables below.
    if (!UI_NormalizeNumberText(flags, maxFraction, a.text, &n, a.text)) return 0;
  }
  const WORD dbBlank = DoubleBlank();
  INT blankBytes = 0;
  const BYTE* s = reinterpret_cast<const BYTE*>(a.text);
  for (INT i = 0; i < n;) {
    // A lead byte at the very end has no partner and is judged as a single byte.
    if (IsLead(s[i]) && i + 1 < n) {
      const WORD c = Pair(s + i);
      // A null table means no restriction of that kind; when both are given, a character must pass
      // both.
      if (allowedDouble && !InDoublePairs(allowedDouble, c)) return 0;
      if (forbiddenDouble && InDoubleSet(forbiddenDouble, c)) return 0;
      // A text of full-width blanks is as empty as one of plain blanks.
      if (dbBlank && c == dbBlank) blankBytes += 2;
      i += 2;
      continue;
    }
    if (allowedSingle && !InSinglePairs(allowedSingle, s[i])) return 0;
    if (forbiddenSingle && InSingleSet(forbiddenSingle, s[i])) return 0;
    if (std::isspace(s[i])) ++blankBytes;
    ++i;
  }
  // Blanks are counted in bytes to match n: one double-byte blank and one space make 3 of 3.
  if ((flags & UI_TXT_NOT_BLANK) && blankBytes == n) return 0;
  return 1;
}

BOOL UI_TruncateToBytes(INT n, LPWSTR text) {
  if (!text || n < 0) return 0;
  INT used = 0;
  for (INT i = 0; text[i]; ++i) {
    // Surrogate pairs go together so that no half character is left.
    INT units = (text[i] >= 0xD800 && text[i] < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) ? 2 : 1;
    // Without an output buffer the call only reports how many bytes the character needs.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text + i, units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return 0;
    // With n = 3 and two double-byte characters, the first uses 2 and the second would reach 4, so
    // the text is cut after the first. The terminator is not counted in n.
    if (used + bytes > n) {
      text[i] = 0;
      return 1;
    }
    used += bytes;
    i += units - 1;
  }
  return 1;
}

BOOL UI_RemoveChars(LPWSTR text, LPCWSTR set) {
  if (!text || !set) return 0;
  INT w = 0;
  for (INT r = 0; text[r]; ++r) {
    bool drop = false;
    char b[4];
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text + r, 1, b, 4, nullptr, nullptr);
    if (bytes <= 0) return 0;
    // Only characters that take one byte are looked up in set; a double-byte character stays even
    // if set contains it.
    if (bytes == 1) {
      for (LPCWSTR p = set; *p && !drop; ++p) drop = *p == text[r];
    }
    if (!drop) text[w++] = text[r];
  }
  text[w] = 0;
  return 1;
}

BOOL UI_StrCatBounded(LPWSTR buffer, LPCWSTR text, INT size) {
  if (!buffer || !text || size <= 0) return 0;
  INT length = sys_WideLengthBounded(buffer, size);
  // No terminator within size means there is no end to append to.
  if (length >= size) return 0;
  const INT add = sys_WideLengthBounded(text, size);
  // With size 8, "abcde" plus "xyz" would need 9 places, so 8 - 5 - 1 = 2 characters are taken and
  // the result is "abcdexy".
  const INT take = length + add < size ? add : size - length - 1;
  std::memcpy(buffer + length, text, size_t(take) * sizeof(WCHAR));
  buffer[length + take] = 0;
  return 1;
}

// Cuts at the last opening bracket, so earlier brackets in a name survive. The answer 0 tells
// UI_TrimParenSuffix that there was nothing to cut.
BOOL UI_CutAtParen(LPWSTR text) {
  if (!text) return 0;
  LPWSTR last = nullptr;
  for (LPWSTR p = text; *p; ++p)
    if (*p == u'(') last = p;
  if (!last) return 0;
  *last = 0;
  return 1;
}

BOOL UI_TrimParenSuffix(LPWSTR text) {
  if (!text) return 0;
  Ansi before(text);
  // Tested before the cut, so a text that cannot be converted is left whole.
  if (!before.text) return 0;
  if (!UI_CutAtParen(text)) return 1;
  Ansi after(text);
  if (!after.text) return 0;
  INT n = 0;
  while (text[n]) ++n;
  // Only the blank that separates the bracket goes; a name written right
  // against its bracket keeps its last letter.
  if (after.length != before.length && n > 0 && text[n - 1] == u' ') text[n - 1] = 0;
  return 1;
}

// Takes what lies between the first open and the last close, so "a(b(c)d)e" gives "b(c)d". out
// must hold that text and its terminator.
BOOL UI_ExtractBracketed(LPWSTR out, INT* length, LPCWSTR text, WCHAR open, WCHAR close) {
  if (!out || !length || !text) return 0;
  INT n = 0;
  while (text[n]) ++n;
  if (n <= 1) return 0;
  INT first = -1, last = -1;
  for (INT i = 0; i < n; ++i) {
    if (first < 0 && text[i] == open) first = i;
    if (text[i] == close) last = i;
  }
  if (first < 0) return 0;
  if (first + 2 == n && text[first + 1] == close) {
    out[0] = 0;
    *length = 0;
    return 1;
  }
  // Also refuses a single mark when open and close are the same character, as both positions are
  // then equal.
  if (last <= first) return 0;
  const INT count = last - first - 1;
  // memmove allows out to be the text itself.
  std::memmove(out, text + first + 1, size_t(count) * sizeof(WCHAR));
  out[count] = 0;
  *length = count;
  return 1;
}
