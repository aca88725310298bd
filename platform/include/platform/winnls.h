// Code pages and locale-free text calls. The ANSI code page is a setting of
// the simulated system (1252 unless tavo_sim_SetAnsiCodePage says otherwise);
// the OEM page follows it (932 for 932, else 437). Supported pages: 1252, 932,
// 437, 28591 (Latin-1) and UTF-8. 932 maps the characters of its built-in table
// (ASCII, half-width katakana, the symbol, digit, Latin, kana, Greek and
// Cyrillic rows and a few kanji); unmapped double-byte codes read as U+30FB.
#pragma once
#include "platform/wintypes.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400

#ifndef ERROR_NO_UNICODE_TRANSLATION
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#endif

#define MAX_LEADBYTES 12
#define MAX_DEFAULTCHAR 2

struct CPINFO {
  UINT MaxCharSize;                     // bytes of the longest character (1, 2, 4)
  BYTE DefaultChar[MAX_DEFAULTCHAR];    // replacement for unmappable characters
  BYTE LeadByte[MAX_LEADBYTES];         // lead-byte ranges as pairs, ended by 0, 0
};
static_assert(sizeof(CPINFO) == 20);
using LPCPINFO = CPINFO*;

// CompareStringW results and flags.
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3
#define NORM_IGNORECASE 0x00000001
#define NORM_IGNORENONSPACE 0x00000002
#define NORM_IGNORESYMBOLS 0x00000004
#define NORM_IGNOREKANATYPE 0x00010000
#define NORM_IGNOREWIDTH 0x00020000
#define SORT_STRINGSORT 0x00001000

using LCID = DWORD;

extern "C" {

// cbMultiByte -1: up to and including the terminator. cchWideChar 0: returns
// the characters needed. Too small an output: 0, ERROR_INSUFFICIENT_BUFFER.
// Invalid bytes become U+FFFD (UTF-8) or U+30FB (932 double-byte), or fail
// with ERROR_NO_UNICODE_TRANSLATION under MB_ERR_INVALID_CHARS.
WINAPI_EXPORT int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int cbMultiByte,
                                      LPWSTR wideChar, int cchWideChar);
// cchWideChar -1: up to and including the terminator. cbMultiByte 0: returns
// the bytes needed. Unmappable characters become the default character ('?'
// or *defaultChar) and set *usedDefaultChar; for CP_UTF8 both pointers must be
// null (ERROR_INVALID_PARAMETER). No best-fit mapping is done.
WINAPI_EXPORT int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int cchWideChar,
                                      LPSTR multiByte, int cbMultiByte, LPCSTR defaultChar,
                                      BOOL* usedDefaultChar);

WINAPI_EXPORT UINT GetACP();
WINAPI_EXPORT UINT GetOEMCP();
WINAPI_EXPORT BOOL IsValidCodePage(UINT codePage);
WINAPI_EXPORT BOOL GetCPInfo(UINT codePage, LPCPINFO info);
// Lead byte of the ANSI code page / of codePage (CP_ACP and CP_OEMCP allowed).
WINAPI_EXPORT BOOL IsDBCSLeadByte(BYTE testChar);
WINAPI_EXPORT BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar);

// In place; a pointer whose high bits are 0 is one character in its low word,
// and the converted character comes back the same way. Letters of ASCII,
// Latin-1, Latin Extended-A, Greek, Cyrillic and full-width Latin.
WINAPI_EXPORT LPWSTR CharUpperW(LPWSTR text);
WINAPI_EXPORT LPWSTR CharLowerW(LPWSTR text);
WINAPI_EXPORT DWORD CharUpperBuffW(LPWSTR text, DWORD length);
WINAPI_EXPORT DWORD CharLowerBuffW(LPWSTR text, DWORD length);

// Code-unit order (after case folding under NORM_IGNORECASE); other flags and
// the locale are accepted and ignored. Lengths -1 mean NUL-terminated.
// Returns CSTR_*, or 0 with ERROR_INVALID_PARAMETER for a null string.
WINAPI_EXPORT int CompareStringW(LCID locale, DWORD flags, LPCWSTR string1, int count1, LPCWSTR string2,
                                 int count2);
}
