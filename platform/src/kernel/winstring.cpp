/*
 * Provides length, copy, append and compare calls for wide and narrow strings that accept null
 * pointers. A null string has length 0, makes a copy or append return null, and in a comparison
 * sorts before a non-null one and equals another null. Case-blind comparison goes through
 * tavo::CompareNoCase, after narrow text is turned into UTF-16.
 */
#include "platform/winstring.h"

#include <cstring>

extern "C" {

int lstrlenW(LPCWSTR s) {
  if (!s) return 0;
  int n = 0;
  while (s[n]) ++n;
  return n;
}

int lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src) {
  if (!dst || !src) return nullptr;
  LPWSTR d = dst;
  while ((*d++ = *src++) != 0) {
  }
  return dst;
}

LPSTR lstrcpyA(LPSTR dst, LPCSTR src) {
  if (!dst || !src) return nullptr;
  return std::strcpy(dst, src);
}

// Stores at most max units, terminator included: max 4 turns "abcdef" into "abc". With max 0 or
// less dst is left untouched.
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max) {
  if (!dst || !src) return nullptr;
  if (max <= 0) return dst;
  int i = 0;
  for (; i < max - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int max) {
  if (!dst || !src) return nullptr;
  if (max <= 0) return dst;
  int i = 0;
  for (; i < max - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src) {
  if (!dst || !src) return nullptr;
  lstrcpyW(dst + lstrlenW(dst), src);
  return dst;
}

LPSTR lstrcatA(LPSTR dst, LPCSTR src) {
  if (!dst || !src) return nullptr;
  return std::strcat(dst, src);
}

int lstrcmpW(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  while (*a && *a == *b) ++a, ++b;
  return static_cast<int>(*a) - static_cast<int>(*b);
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  return tavo::CompareNoCase(a, b);
}

int lstrcmpA(LPCSTR a, LPCSTR b) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  int r = std::strcmp(a, b);
  return (r > 0) - (r < 0);
}

int lstrcmpiA(LPCSTR a, LPCSTR b) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  return tavo::CompareNoCase(tavo::ToUtf16(a), tavo::ToUtf16(b));
}
}
