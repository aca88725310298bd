// Facts about the user, the machine and the system: account and computer
// names, locales, the system version, the process token's groups, and message
// boxes. Every answer comes from a setting of the simulated system
// (tavo_sim_info.h), so tests see the same machine everywhere.
#pragma once
#include "platform/winnls.h"
#include "platform/wintypes.h"

using LANGID = WORD;
using LCTYPE = DWORD;
using PSID = void*;
using PBOOL = BOOL*;

#define MAKELANGID(p, s) (static_cast<WORD>((static_cast<WORD>(s) << 10) | static_cast<WORD>(p)))
#define PRIMARYLANGID(lgid) (static_cast<WORD>(lgid) & 0x3ff)
#define LANGIDFROMLCID(lcid) (static_cast<WORD>(lcid))

#define LOCALE_NEUTRAL 0x0000
#define LOCALE_INVARIANT 0x007f
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800

#define LOCALE_NOUSEROVERRIDE 0x80000000
#define LOCALE_RETURN_NUMBER 0x20000000
#define LOCALE_ILANGUAGE 0x00000001
#define LOCALE_SLANGUAGE 0x00000002
#define LOCALE_SABBREVLANGNAME 0x00000003
#define LOCALE_ICOUNTRY 0x00000005
#define LOCALE_SCOUNTRY 0x00000006
#define LOCALE_IDEFAULTLANGUAGE 0x00000009
#define LOCALE_IDEFAULTCOUNTRY 0x0000000A
#define LOCALE_IDEFAULTCODEPAGE 0x0000000B
#define LOCALE_SLIST 0x0000000C
#define LOCALE_IMEASURE 0x0000000D
#define LOCALE_SDECIMAL 0x0000000E
#define LOCALE_STHOUSAND 0x0000000F
#define LOCALE_SENGLANGUAGE 0x00001001
#define LOCALE_SENGCOUNTRY 0x00001002
#define LOCALE_IDEFAULTANSICODEPAGE 0x00001004
#define LOCALE_IPAPERSIZE 0x0000100A
#define LOCALE_SISO639LANGNAME 0x00000059
#define LOCALE_SISO3166CTRYNAME 0x0000005A
#define LOCALE_SNAME 0x0000005C

// Version records: the sizes the caller puts in dwOSVersionInfoSize pick the
// form (276 / 284 wide, 148 / 156 narrow).
struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;  // bytes of the record the caller passes
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;         // VER_PLATFORM_WIN32_NT (2) here
  WCHAR szCSDVersion[128];    // service-pack text, NUL-terminated
};
static_assert(sizeof(OSVERSIONINFOW) == 276);

struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;     // at 276
  WORD wServicePackMinor;
  WORD wSuiteMask;            // VER_SUITE_* bits
  BYTE wProductType;          // VER_NT_WORKSTATION (1), ..._SERVER (3)
  BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXW) == 284);
static_assert(offsetof(OSVERSIONINFOEXW, wServicePackMajor) == 276);
static_assert(offsetof(OSVERSIONINFOEXW, wProductType) == 282);

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];     // ANSI code page
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

struct OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;     // at 148
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXA) == 156);

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 1
#define VER_NT_DOMAIN_CONTROLLER 2
#define VER_NT_SERVER 3

#define VER_MINORVERSION 0x0000001
#define VER_MAJORVERSION 0x0000002
#define VER_BUILDNUMBER 0x0000004
#define VER_PLATFORMID 0x0000008
#define VER_SERVICEPACKMINOR 0x0000010
#define VER_SERVICEPACKMAJOR 0x0000020
#define VER_SUITENAME 0x0000040
#define VER_PRODUCT_TYPE 0x0000080
#define VER_EQUAL 1
#define VER_GREATER 2
#define VER_GREATER_EQUAL 3
#define VER_LESS 4
#define VER_LESS_EQUAL 5
#define VER_AND 6
#define VER_OR 7
#ifndef ERROR_OLD_WIN_VERSION
#define ERROR_OLD_WIN_VERSION 1150L
#endif
#ifndef ERROR_BUFFER_OVERFLOW
#define ERROR_BUFFER_OVERFLOW 111L
#endif

// Security identifiers and the process token.
struct SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
};
using PSID_IDENTIFIER_AUTHORITY = SID_IDENTIFIER_AUTHORITY*;
#define SECURITY_WORLD_SID_AUTHORITY {{0, 0, 0, 0, 0, 1}}
#define SECURITY_NT_AUTHORITY {{0, 0, 0, 0, 0, 5}}
#define SECURITY_WORLD_RID 0x00000000
#define SECURITY_AUTHENTICATED_USER_RID 0x0000000B
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220
#define DOMAIN_ALIAS_RID_USERS 0x00000221

struct SID_AND_ATTRIBUTES {
  PSID Sid;          // points into the same buffer
  DWORD Attributes;  // SE_GROUP_* bits
};
static_assert(sizeof(SID_AND_ATTRIBUTES) == TAVO_PTR_LAYOUT(16, 8));

struct TOKEN_GROUPS {
  DWORD GroupCount;
  SID_AND_ATTRIBUTES Groups[1];  // GroupCount entries
};
static_assert(offsetof(TOKEN_GROUPS, Groups) == TAVO_PTR_LAYOUT(8, 4));

struct TOKEN_ELEVATION {
  DWORD TokenIsElevated;
};

#define SE_GROUP_MANDATORY 0x00000001
#define SE_GROUP_ENABLED_BY_DEFAULT 0x00000002
#define SE_GROUP_ENABLED 0x00000004
#define SE_GROUP_USE_FOR_DENY_ONLY 0x00000010

#define TOKEN_QUERY 0x0008
#define TOKEN_READ 0x00020008

enum TOKEN_INFORMATION_CLASS { TokenUser = 1, TokenGroups = 2, TokenElevation = 20 };

// Message boxes (values guarded: a window-manager header may define them too).
#ifndef MB_OK
#define MB_OK 0x00000000
#define MB_OKCANCEL 0x00000001
#define MB_ABORTRETRYIGNORE 0x00000002
#define MB_YESNOCANCEL 0x00000003
#define MB_YESNO 0x00000004
#define MB_RETRYCANCEL 0x00000005
#define MB_CANCELTRYCONTINUE 0x00000006
#define MB_ICONHAND 0x00000010
#define MB_ICONQUESTION 0x00000020
#define MB_ICONEXCLAMATION 0x00000030
#define MB_ICONASTERISK 0x00000040
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONSTOP MB_ICONHAND
#define MB_DEFBUTTON1 0x00000000
#define MB_DEFBUTTON2 0x00000100
#define MB_DEFBUTTON3 0x00000200
#define MB_DEFBUTTON4 0x00000300
#define MB_APPLMODAL 0x00000000
#define MB_SYSTEMMODAL 0x00001000
#define MB_TASKMODAL 0x00002000
#define MB_SETFOREGROUND 0x00010000
#define MB_TOPMOST 0x00040000
#define MB_RIGHT 0x00080000
#define MB_RTLREADING 0x00100000
#endif
#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDTRYAGAIN 10
#define IDCONTINUE 11
#endif

extern "C" {

// *size in: buffer characters; out: characters written with the NUL, or the
// characters needed (ERROR_INSUFFICIENT_BUFFER). No user set: ERROR_ACCESS_DENIED.
WINAPI_EXPORT BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);
WINAPI_EXPORT BOOL GetUserNameA(LPSTR buffer, LPDWORD size);
// *size out: characters without the NUL; too small: ERROR_BUFFER_OVERFLOW
// with the characters needed including the NUL.
WINAPI_EXPORT BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);
WINAPI_EXPORT BOOL GetComputerNameA(LPSTR buffer, LPDWORD size);

WINAPI_EXPORT LCID GetUserDefaultLCID();
WINAPI_EXPORT LCID GetSystemDefaultLCID();
WINAPI_EXPORT LCID GetThreadLocale();
WINAPI_EXPORT LANGID GetUserDefaultLangID();
WINAPI_EXPORT LANGID GetSystemDefaultLangID();
WINAPI_EXPORT LANGID GetUserDefaultUILanguage();
// Characters written with the NUL (cch 0: needed); 0 with
// ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER (unknown locale) or
// ERROR_INVALID_FLAGS (unknown type). LOCALE_RETURN_NUMBER writes a DWORD
// (2 characters) for the numeric types.
WINAPI_EXPORT int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int cch);
WINAPI_EXPORT int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int cch);

// info->dwOSVersionInfoSize must be the size of one of the two records;
// otherwise FALSE with ERROR_INSUFFICIENT_BUFFER.
WINAPI_EXPORT BOOL GetVersionExW(OSVERSIONINFOW* info);
WINAPI_EXPORT BOOL GetVersionExA(OSVERSIONINFOA* info);
// Low byte major, next byte minor, high word build (bit 31 clear on NT).
WINAPI_EXPORT DWORD GetVersion();
WINAPI_EXPORT ULONGLONG VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition);
// FALSE with ERROR_OLD_WIN_VERSION when the system does not match.
WINAPI_EXPORT BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* info, DWORD typeMask, ULONGLONG conditionMask);

// The token of the process (any process handle is taken as this process);
// close it with CloseHandle.
WINAPI_EXPORT BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token);
// TokenGroups and TokenElevation; too small a buffer: FALSE,
// ERROR_INSUFFICIENT_BUFFER, *returnLength = bytes needed.
WINAPI_EXPORT BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info,
                                       DWORD length, PDWORD returnLength);
WINAPI_EXPORT BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount,
                                            DWORD s0, DWORD s1, DWORD s2, DWORD s3, DWORD s4, DWORD s5,
                                            DWORD s6, DWORD s7, PSID* sid);
// Returns null (the SID is freed).
WINAPI_EXPORT PVOID FreeSid(PSID sid);
WINAPI_EXPORT BOOL EqualSid(PSID a, PSID b);
WINAPI_EXPORT BOOL IsValidSid(PSID sid);
WINAPI_EXPORT DWORD GetLengthSid(PSID sid);
// *isMember TRUE only for an enabled group (a deny-only group does not count).
WINAPI_EXPORT BOOL CheckTokenMembership(HANDLE token, PSID sid, PBOOL isMember);

// No window appears: the answer is the next queued one
// (tavo_sim_QueueMessageBoxAnswer), else the box's default button. Every box
// is recorded for tests.
WINAPI_EXPORT int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
WINAPI_EXPORT int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
}
