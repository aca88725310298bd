// Module, resource and text helpers shared by both driver libraries: the
// bookkeeping of the module that holds them, the external resource file,
// the user's country, the numbered-placeholder message formatter, font
// substitution tables, spooler query wrappers, code pages and system version
// tests.
//
// Blocks handed out here come from GlobalAlloc; the caller frees them with
// GlobalFree or sys_GlobalFreeSafe.
#pragma once

#include <type_traits>

#include "platform/wintypes.h"

// ---- Module bookkeeping ---------------------------------------------------
// Process-wide, no lock: attach and detach run in the library's load and
// unload notifications.

// Name of the external resource file, the library's string resource 32767.
#define RES_ID_RESOURCE_FILE 32767
#define RES_FILE_NAME u"tavoir.tvr"

// First attach saves the module and derives its directory (up to and
// including the last backslash) and the resource-file path; fallbackPath is
// used when the module path cannot be read. Every attach counts.
void sys_AttachModule(HMODULE module, LPCWSTR fallbackPath);
// Count 1: clears the module handle and frees the resource module. Drops a
// non-zero count by one.
void res_ReleaseModule();
// Process detach: always frees the resource module.
void sys_DetachModule();
HMODULE sys_GetModuleHandle();
// Copies the module directory (trailing backslash kept, terminated) into
// buffer; FALSE without copying when byteCapacity < 520.
BOOL sys_GetModuleDirectory(LPWSTR buffer, DWORD byteCapacity);

// ---- External resource file -----------------------------------------------
// The resource file is a module the platform loader finds by path. It serves
// strings through one export, so any stand-in that provides it will do:
//   INT TavoResLoadStringW(UINT id, LPWSTR buffer, INT capacity)
// copies string `id` into buffer (at most capacity - 1 characters, always
// terminated when capacity > 0) and returns its length without the
// terminator; 0 when there is no such string. With capacity 0 it returns the
// length only.
#define RES_LOADSTRING_EXPORT "TavoResLoadStringW"
using RES_LoadStringFn = INT (*)(UINT id, LPWSTR buffer, INT capacity);

// Loads the resource file when attached and not yet loaded.
void res_LoadModule();
// The resource module, loaded on first use; null when it cannot be loaded.
HMODULE res_GetModule();
// String `id` of the resource file into buffer (see TavoResLoadStringW);
// 0 and an empty buffer when there is no resource file or no such string.
INT res_LoadString(UINT id, LPWSTR buffer, INT capacity);

// ---- Strings and numbers --------------------------------------------------

// Length up to the terminator, at most n (0 for null text).
INT sys_WideLengthBounded(LPCWSTR text, INT n);
INT sys_AnsiLengthBounded(LPCSTR text, INT n);

// Region of a country dialling code (0-4) and its flag (0-1); FALSE for a
// code not in the table (region and flag 0).
BOOL sys_LookupCountry(DWORD countryCode, BYTE* region, BYTE* flag);
// Region / flag of the user's country (LOCALE_ICOUNTRY); 0 for a code not in
// the table, 254 when the locale cannot be read. Cached for the process.
BYTE sys_GetCountryRegion();
BYTE sys_GetCountryFlag();

void sys_GlobalFreeSafe(HGLOBAL block);

// ---- Message formatter ----------------------------------------------------
// Placeholders: %1s..%9s / %1d..%9d (argument 1..9), %s / %d (the next
// argument in order), %% (a percent sign). Lower case prints the argument,
// upper case (%S, %D, %2S...) takes it and prints nothing. s takes a wide
// text, d a 32-bit number. At most FMT_MAX_ARGS arguments.

#define FMT_MAX_PLACEHOLDER_PIECES 19
#define FMT_MAX_PIECES 20  // one literal piece may follow the last placeholder
#define FMT_MAX_ARGS 10

enum : INT { FMT_LITERAL = 0, FMT_TEXT = 1, FMT_NUMBER = 2 };

struct FmtPiece {
  INT kind;          // FMT_LITERAL, FMT_TEXT or FMT_NUMBER
  INT argNumber;     // 0-based argument number (placeholders)
  LPCWSTR text;      // into the format
  INT length;        // characters of the format this piece covers (literal: its text)
  BOOL print;        // placeholder prints its argument (lower-case kind)
};

// Splits format into pieces (room for FMT_MAX_PIECES); *argCount = number of
// placeholders. Returns the piece count (0 for a null format).
INT fmt_ParsePlaceholders(LPCWSTR format, FmtPiece* pieces, INT* argCount);

// One argument of the formatter.
struct FmtArg {
  INT kind;        // FMT_TEXT or FMT_NUMBER
  LPCWSTR text;    // FMT_TEXT (null prints nothing)
  LONG number;     // FMT_NUMBER
};

// Formats into output (capacity characters including the terminator, always
// terminated). A placeholder whose argument was not passed (its number not
// below the placeholder count or argCount, or above FMT_MAX_ARGS) or was
// passed with the other kind prints its own format characters; args is
// never read past argCount. A piece that would not fit (with the terminator)
// is left out while later pieces that fit are still appended.
// capacity 0 writes nothing and returns the full length. Returns the length
// of the output without the terminator.
INT fmt_FormatMessageV(LPWSTR output, INT capacity, LPCWSTR format, const FmtArg* args, INT argCount);

inline FmtArg fmt_Arg(LPCWSTR text) { return FmtArg{FMT_TEXT, text, 0}; }
inline FmtArg fmt_Arg(LPWSTR text) { return FmtArg{FMT_TEXT, text, 0}; }
template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
inline FmtArg fmt_Arg(T number) {
  return FmtArg{FMT_NUMBER, nullptr, static_cast<LONG>(number)};
}

// Variadic form: each argument is a wide text or an integer; the count is
// known, so a format naming more arguments reads nothing past them.
template <typename... Args>
inline INT fmt_FormatMessage(LPWSTR output, INT capacity, LPCWSTR format, Args... args) {
  static_assert(sizeof...(Args) <= FMT_MAX_ARGS, "at most 10 arguments");
  const FmtArg list[sizeof...(Args) + 1] = {fmt_Arg(args)..., FmtArg{FMT_NUMBER, nullptr, 0}};
  return fmt_FormatMessageV(output, capacity, format, list, static_cast<INT>(sizeof...(Args)));
}

// ---- Font substitution tables ---------------------------------------------
// Pairs of zero-terminated wide strings (face name, replacing name), ended by
// an empty face name. Face names compare without case. A null table is empty.

// The replacing name inside the table, or null.
LPCWSTR fsub_FindSubstitute(LPCWSTR table, LPCWSTR faceName);
// New table (caller frees both): the face's pair gets newName, or is removed
// when newName is null; a face not in the table is appended with newName
// (copied unchanged when newName is null). Null on allocation failure or a
// null/empty face name.
LPWSTR fsub_SetSubstitute(LPCWSTR table, LPCWSTR faceName, LPCWSTR newName);
// Size in characters of a table including its end marker.
INT fsub_TableLength(LPCWSTR table);

// ---- Spooler wrappers -----------------------------------------------------
// New block (GlobalFree) from GetPrinterW / GetPrinterDriverW (current
// environment) at the given level, or null.
LPBYTE sys_GetPrinterInfo(HANDLE printer, DWORD level);
LPBYTE sys_GetPrinterDriverInfo(HANDLE printer, DWORD level);

// ---- Code pages -----------------------------------------------------------

// The code page when it is CP_UTF8 or a valid installed page, else the ANSI
// page.
UINT sys_CheckCodePage(UINT codePage);
// Walks text to its terminator counting a DBCS lead byte and its trail byte
// as one character (a lead byte right before the terminator ends the text).
// With output and capacity > 0 converts exactly the walked bytes (at most
// capacity - 1 characters) and terminates. Returns the character count.
INT sys_MultiByteToWideCounted(UINT codePage, LPWSTR output, LPCSTR text, INT capacity);
// New wide string (count with the terminator in *count), or null.
LPWSTR sys_CodePageToWideAlloc(UINT codePage, LPCSTR text, INT* count);
// UTF-8 bytes of text including the terminator; capacity 0 only sizes; a
// negative capacity, a positive one without output, or one too small
// returns 0.
INT sys_WideToUtf8(LPCWSTR text, LPSTR output, INT capacity);
LPSTR sys_WideToUtf8Alloc(LPCWSTR text, INT* size);
// Bytes of text in the code page including the terminator (each character
// 1 or 2 bytes); capacity rules as sys_WideToUtf8.
INT sys_WideToCodePageBytes(UINT codePage, LPCWSTR text, LPSTR output, INT capacity);
LPSTR sys_WideToCodePageAlloc(UINT codePage, LPCWSTR text);
LPSTR sys_AnsiToUtf8Alloc(LPCSTR text, INT* size);

// ---- Operating system -----------------------------------------------------

#define SYS_VER_9X_OLD 0x100
#define SYS_VER_9X_40 0x101
#define SYS_VER_9X_LATER 0x102
#define SYS_VER_NT_OLD 0x200
#define SYS_VER_NT4 0x201
#define SYS_VER_NT5_LATER 0x202

// Version code from the system's platform id and version numbers.
WORD sys_VersionCodeOf(DWORD platformId, DWORD major, DWORD minor);
// 1 with the code in *code, or -1 when the version cannot be read.
INT sys_GetWindowsVersionCode(WORD* code);
// 0 on the codes 0x100, 0x101, 0x200, 0x201; else 512 in *value and 1;
// -1 when the version cannot be read.
INT sys_CheckOsLevel(DWORD* value);
// Version 5.1 or later; cached after the first call.
BOOL sys_IsWindowsXPOrLater();
