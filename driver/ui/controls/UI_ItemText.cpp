/*
 * Cuts, joins and shortens the texts of list rows. The copying functions find their cut position
 * with LastOf, which gives the full length when the character is absent, so "not found" naturally
 * means "keep everything". Copies come from GlobalAlloc and belong to the caller, while
 * UI_EntryNote returns a pointer that lives only as long as its input. Drawing first fits the text
 * into a local buffer, then draws that buffer.
 */
#include "driver/ui/controls/UI_ItemText.h"

#include <cstring>

#include "platform/wingdi.h"
#include "platform/winmem.h"
#include "platform/winuser.h"

namespace {

size_t Length(LPCWSTR s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

// GPTR zero-fills the block, which supplies the terminator.
LPWSTR NewText(LPCWSTR from, size_t n) {
  auto* t = static_cast<LPWSTR>(GlobalAlloc(GPTR, (n + 1) * sizeof(WCHAR)));
  if (t && n) std::memcpy(t, from, n * sizeof(WCHAR));
  return t;
}

// Index of the last c, or n when there is none.
size_t LastOf(LPCWSTR s, size_t n, WCHAR c) {
  for (size_t i = n; i-- > 0;)
    if (s[i] == c) return i;
  return n;
}

constexpr UINT kSuffixString = 477;
constexpr int kRowChars = 255;

}  // namespace

BOOL UI_SplitAtLastCR(LPCWSTR text, LPWSTR* out) {
  if (!text || !out) return 0;
  *out = nullptr;
  const size_t n = Length(text);
  const size_t cr = LastOf(text, n, u'\r');
  // No carriage return is a success with *out null, so callers must test both.
  if (cr == n) return 1;
  *out = NewText(text, cr);
  return *out ? 1 : 0;
}

LPCWSTR UI_EntryNote(LPCWSTR text) {
  static const WCHAR kEmpty[1] = {0};
  if (!text) return kEmpty;
  const size_t n = Length(text);
  const size_t cr = LastOf(text, n, u'\r');
  return cr == n ? kEmpty : text + cr + 1;
}

BOOL UI_CopyItemText(HMODULE, LPCWSTR text, INT cut, LPWSTR* out) {
  if (!out) return 0;
  const size_t n = Length(text);
  *out = NewText(text, cut ? LastOf(text, n, u'(') : n);
  return *out ? 1 : 0;
}

// "Tray (A4)" and "x" give "A4 x" with bracket set, and "Tray x" without it, where the blank
// before '(' is reused.
BOOL UI_JoinItemTexts(HMODULE, LPCWSTR first, LPCWSTR second, INT bracket, LPWSTR* out) {
  if (!out) return 0;
  *out = nullptr;
  const size_t n1 = Length(first), n2 = Length(second);
  size_t from = 0, to = n1;
  if (bracket) {
    size_t open = 0;
    while (open < n1 && first[open] != u'(') ++open;
    const size_t close = LastOf(first, n1, u')');
    // With a bracket missing or in the wrong order, the whole first text is kept.
    if (open < n1 && close < n1 && close > open) {
      from = open + 1;
      to = close;
    }
  } else {
    to = LastOf(first, n1, u'(');
  }
  const size_t part = to - from;
  // The length test comes first, as first may be null or the part empty.
  const bool blank = part > 0 && first[to - 1] != u' ';
  auto* t = static_cast<LPWSTR>(GlobalAlloc(GPTR, (part + (blank ? 1 : 0) + n2 + 1) * sizeof(WCHAR)));
  if (!t) return 0;
  size_t k = 0;
  for (size_t i = from; i < to; ++i) t[k++] = first[i];
  if (blank) t[k++] = u' ';
  for (size_t i = 0; i < n2; ++i) t[k++] = second[i];
  *out = t;
  return 1;
}

void UI_FitTextEllipsis(HDC dc, HMODULE resources, INT left, INT top, INT right, LPCWSTR text, LPWSTR shown) {
  if (!shown) return;
  shown[0] = 0;
  WCHAR suffix[8] = {0};
  if (LoadStringW(resources, kSuffixString, suffix, 8) <= 0) {
    suffix[0] = suffix[1] = suffix[2] = u'.';
    suffix[3] = 0;
  }
  const size_t ns = Length(suffix);
  WCHAR work[kRowChars + 1];
  size_t n = Length(text);
  // 255 characters, at most 7 of suffix and the terminator stay within the 264 that shown must
  // hold.
  if (n > kRowChars) n = kRowChars;
  if (n) std::memcpy(work, text, n * sizeof(WCHAR));
  work[n] = 0;
  std::memcpy(shown, work, (n + 1) * sizeof(WCHAR));
  // The full text is measured first, without a suffix. Each later round drops one more character
  // and puts the suffix after the rest; at n 0 the suffix stays unmeasured.
  while (n > 0) {
    // DT_CALCRECT overwrites r, so it is set up again for every measurement.
    RECT r{left, top, right, top + 9999};
    DrawTextW(dc, shown, -1, &r, DT_CALCRECT | DT_NOPREFIX);
    if (r.right <= right) return;
    work[--n] = 0;
    std::memcpy(shown, work, n * sizeof(WCHAR));
    std::memcpy(shown + n, suffix, (ns + 1) * sizeof(WCHAR));
  }
}

void UI_DrawTextEllipsis(HDC dc, HMODULE resources, INT left, INT top, INT right, LPCWSTR text) {
  WCHAR shown[kRowChars + 16];
  UI_FitTextEllipsis(dc, resources, left, top, right, text, shown);
  RECT r{left, top, right, top + 9999};
  DrawTextW(dc, shown, -1, &r, DT_NOPREFIX);
}
