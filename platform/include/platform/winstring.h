// UTF-16 string calls (the wide and 8-bit "lstr" family) and the package's
// own UTF-8/UTF-16 conversion helpers. Narrow strings are UTF-8 here; code
// pages are the business of winnls.h.
#pragma once
#include <string>
#include <string_view>

#include "platform/wintypes.h"

extern "C" {
// Length in code units; a null string has length 0.
WINAPI_EXPORT int lstrlenW(LPCWSTR s);
WINAPI_EXPORT int lstrlenA(LPCSTR s);
// Copy with terminator; null arguments give null.
WINAPI_EXPORT LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src);
WINAPI_EXPORT LPSTR lstrcpyA(LPSTR dst, LPCSTR src);
// Copies at most max - 1 units and always terminates (when max > 0).
WINAPI_EXPORT LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max);
WINAPI_EXPORT LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int max);
WINAPI_EXPORT LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src);
WINAPI_EXPORT LPSTR lstrcatA(LPSTR dst, LPCSTR src);
// <0, 0, >0 by code unit; a null string sorts before any other.
// The "i" forms fold case (ASCII, Latin-1, Greek and Cyrillic letters).
WINAPI_EXPORT int lstrcmpW(LPCWSTR a, LPCWSTR b);
WINAPI_EXPORT int lstrcmpiW(LPCWSTR a, LPCWSTR b);
WINAPI_EXPORT int lstrcmpA(LPCSTR a, LPCSTR b);
WINAPI_EXPORT int lstrcmpiA(LPCSTR a, LPCSTR b);
}

namespace tavo {

// UTF-8 to UTF-16; malformed bytes become U+FFFD.
WINAPI_EXPORT std::u16string ToUtf16(std::string_view utf8);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
WINAPI_EXPORT std::string ToUtf8(std::u16string_view utf16);
// Upper case of one code unit, with the folding of lstrcmpiW.
WINAPI_EXPORT char16_t FoldUpper(char16_t c);
// Case-insensitive comparison with the folding of lstrcmpiW.
WINAPI_EXPORT int CompareNoCase(std::u16string_view a, std::u16string_view b);
inline bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  return CompareNoCase(a, b) == 0;
}

}  // namespace tavo
