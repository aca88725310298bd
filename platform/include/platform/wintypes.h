// Base types of the interfaces the package is written against, with the exact
// widths of the system they come from: DWORD and LONG are 32 bits, WCHAR is a
// UTF-16 code unit. Records that cross a boundary use only these.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(TAVO_PLATFORM_BUILD)
// With the build flag set, the marked functions stay visible to other modules even when the
// library is compiled with hidden symbols by default.
#define WINAPI_EXPORT __attribute__((visibility("default")))
#else
#define WINAPI_EXPORT
#endif

// Marks a function a module exports for GetProcAddress.
#define TAVO_EXPORT extern "C" __attribute__((visibility("default")))

// Sizes of records holding pointers, for 64-bit and 32-bit processes.
#define TAVO_PTR_LAYOUT(size64, size32) (sizeof(void*) == 8 ? (size64) : (size32))

#define WINAPI
#define CALLBACK
#define APIENTRY

using BYTE = std::uint8_t;
using UCHAR = std::uint8_t;
using CHAR = char;
using WORD = std::uint16_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using INT = std::int32_t;
using BOOL = std::int32_t;
using BOOLEAN = std::uint8_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using ACCESS_MASK = std::uint32_t;
using DWORD_PTR = std::uintptr_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using FLOAT = float;
using WCHAR = char16_t;

using VOID = void;
using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using PBYTE = BYTE*;
using LPBYTE = BYTE*;
using PWORD = WORD*;
using PDWORD = DWORD*;
using LPDWORD = DWORD*;
using PLONG = LONG*;
using LPSTR = char*;
using LPCSTR = const char*;
using PSTR = char*;
using PCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;

using HANDLE = void*;
using PHANDLE = HANDLE*;
// The tag structs stay incomplete, so HMODULE, HKEY, HWND and HDC are distinct pointer types and
// mixing them up fails to compile. HANDLE is void*, so it accepts each of them without a cast.
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HKEY__;
using HKEY = HKEY__*;
struct HWND__;
using HWND = HWND__*;
struct HDC__;
using HDC = HDC__*;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;

using FARPROC = LONG_PTR (*)();

// BOOL is a 32-bit integer, so test results against zero: a nonzero value other than 1 is true yet
// differs from TRUE.
#define TRUE 1
#define FALSE 0
// All bits set at pointer width. It is not null, so a null check does not catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))
#define MAX_PATH 260

// LowPart comes first to match little-endian order: QuadPart 0x100000002 reads as HighPart 1,
// LowPart 2.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
static_assert(sizeof(LARGE_INTEGER) == 8);

// Aligned to 4 bytes only, so join the halves by shifting instead of casting the pointer to a
// 64-bit integer.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
static_assert(sizeof(FILETIME) == 8);

// wDayOfWeek sits between month and day, which matters for positional initialisers.
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16);

struct RECTL {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using RECT = RECTL;
static_assert(sizeof(RECTL) == 16);

struct POINTL {
  LONG x;
  LONG y;
};
using POINT = POINTL;
static_assert(sizeof(POINTL) == 8);

struct SIZEL {
  LONG cx;
  LONG cy;
};
using SIZE = SIZEL;
static_assert(sizeof(SIZEL) == 8);

#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
// Takes bits 16-31 only, even from a 64-bit value. The result is unsigned, so signed coordinates
// need a cast to short.
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
// Both halves are cut to 16 bits first, so MAKELONG(-1, 2) is 0x0002FFFF. A high word from 0x8000
// up gives a negative LONG, which sign-extends when widened unless it goes through DWORD.
#define MAKELONG(a, b) (static_cast<LONG>((static_cast<WORD>(a)) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
