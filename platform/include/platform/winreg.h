// The registry. Keys and values keep the order they were made in (enumeration
// follows it); names compare without regard to case. Each hive is one file
// under the system root (<root>/registry/HKLM.hive, HKCU.hive, HKU.hive),
// rewritten whole on every change so that a crash leaves the old or the new
// state; a change that cannot be stored is undone and fails with
// ERROR_REGISTRY_IO_FAILED. HKEY_CLASSES_ROOT is HKLM\Software\Classes.
// Access masks are checked: querying needs KEY_QUERY_VALUE, enumerating
// subkeys KEY_ENUMERATE_SUB_KEYS, setting and deleting values KEY_SET_VALUE,
// creating subkeys KEY_CREATE_SUB_KEY (else ERROR_ACCESS_DENIED).
#pragma once
#include "platform/wintypes.h"

using REGSAM = DWORD;
using LSTATUS = LONG;
using PHKEY = HKEY*;
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000000))))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000001))))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000002))))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000003))))

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11
#define REG_QWORD_LITTLE_ENDIAN 11

#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001  // kept in memory only, never written
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

// Standard rights; guarded because the file and security headers define them too.
#ifndef DELETE
#define DELETE 0x00010000
#endif
#ifndef READ_CONTROL
#define READ_CONTROL 0x00020000
#endif
#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000
#endif
#ifndef STANDARD_RIGHTS_READ
#define STANDARD_RIGHTS_READ READ_CONTROL
#endif
#ifndef STANDARD_RIGHTS_WRITE
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#endif
#ifndef STANDARD_RIGHTS_ALL
#define STANDARD_RIGHTS_ALL 0x001F0000
#endif
#ifndef MAXIMUM_ALLOWED
#define MAXIMUM_ALLOWED 0x02000000
#endif
#ifndef GENERIC_READ
#define GENERIC_READ 0x80000000u
#endif
#ifndef GENERIC_WRITE
#define GENERIC_WRITE 0x40000000u
#endif
#ifndef GENERIC_EXECUTE
#define GENERIC_EXECUTE 0x20000000u
#endif
#ifndef GENERIC_ALL
#define GENERIC_ALL 0x10000000u
#endif
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ 0x00020019
#define KEY_WRITE 0x00020006
#define KEY_EXECUTE KEY_READ
#define KEY_ALL_ACCESS 0x000F003F

#ifndef ERROR_KEY_DELETED
#define ERROR_KEY_DELETED 1018L
#endif
#ifndef ERROR_REGISTRY_IO_FAILED
#define ERROR_REGISTRY_IO_FAILED 1016L
#endif
#ifndef ERROR_BAD_PATHNAME
#define ERROR_BAD_PATHNAME 161L
#endif

extern "C" {

// subKey null or empty opens a new handle to `key`. Missing: ERROR_FILE_NOT_FOUND.
WINAPI_EXPORT LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
WINAPI_EXPORT LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
// Opens or creates every missing key of the path; *disposition (may be null)
// tells which. className and security are ignored.
WINAPI_EXPORT LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options,
                                      REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                                      LPDWORD disposition);
WINAPI_EXPORT LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                                      REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                                      LPDWORD disposition);
WINAPI_EXPORT LSTATUS RegCloseKey(HKEY key);
// Every change is on disk when its call returns; kept for callers.
WINAPI_EXPORT LSTATUS RegFlushKey(HKEY key);

// A null or empty name is the key's default value. data null: *size = bytes
// needed, ERROR_SUCCESS. *size too small: ERROR_MORE_DATA, *size = bytes
// needed, data untouched. type may be null.
WINAPI_EXPORT LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                       LPDWORD size);
// String types come back in the ANSI code page; sizes are ANSI byte counts.
WINAPI_EXPORT LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                       LPDWORD size);
// Stores `size` bytes as given (no check of the size against the type).
WINAPI_EXPORT LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                     DWORD size);
// String types are converted from the ANSI code page.
WINAPI_EXPORT LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                     DWORD size);
WINAPI_EXPORT LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name);
WINAPI_EXPORT LSTATUS RegDeleteValueA(HKEY key, LPCSTR name);

// Subkey `index` in creation order. *nameSize in: buffer characters with the
// NUL; out: characters without it. Too small: ERROR_MORE_DATA, *nameSize =
// characters needed without the NUL. Past the end: ERROR_NO_MORE_ITEMS.
WINAPI_EXPORT LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved,
                                    LPWSTR className, LPDWORD classSize, FILETIME* lastWrite);
WINAPI_EXPORT LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                                    LPSTR className, LPDWORD classSize, FILETIME* lastWrite);
// Value `index` in creation order; name rules as RegEnumKeyExW, data rules
// as RegQueryValueExW (ERROR_MORE_DATA with both sizes set).
WINAPI_EXPORT LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved,
                                    LPDWORD type, LPBYTE data, LPDWORD dataSize);
WINAPI_EXPORT LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                                    LPDWORD type, LPBYTE data, LPDWORD dataSize);

// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some).
WINAPI_EXPORT LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
WINAPI_EXPORT LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Deletes subKey with everything below it; a null subKey empties `key`
// (values and subkeys) and keeps it.
WINAPI_EXPORT LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey);
// Copies the values and subkeys of source\subKey into dest (merging).
WINAPI_EXPORT LSTATUS RegCopyTreeW(HKEY source, LPCWSTR subKey, HKEY dest);

// Counts and longest lengths (characters without the NUL, data in bytes).
WINAPI_EXPORT LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR className, LPDWORD classSize, LPDWORD reserved,
                                       LPDWORD subKeys, LPDWORD maxSubKeyLen, LPDWORD maxClassLen,
                                       LPDWORD values, LPDWORD maxValueNameLen, LPDWORD maxValueLen,
                                       LPDWORD securityDescriptor, FILETIME* lastWrite);
}
