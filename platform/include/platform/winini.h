// Profile (INI) files. A file name without a folder lives in the Windows
// folder (C:\Windows). Files are read as UTF-16 when they start with its
// byte-order mark, else in the ANSI code page, and are written back in the
// same encoding (new files: ANSI) with CR LF line ends. Every write replaces
// the whole file atomically (a crash leaves the old or the new file). Section
// and key names compare without regard to case; the first of equal names
// wins; lines starting with ';' are comments. Values lose surrounding blanks
// and one pair of matching surrounding quotes ('...' or "...").
#pragma once
#include "platform/wintypes.h"

extern "C" {

// key null: every key of the section; section null: every section of the
// file. Lists are NUL-separated and end with an extra NUL; when they do not
// fit, the last name is cut, two NULs end the buffer and the result is
// size - 2. A single value (or the default, trailing blanks removed; null
// default = "") is cut to size - 1 characters; the result is the number of
// characters copied without the NUL. size 0 or a null buffer: 0.
WINAPI_EXPORT DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue,
                                             LPWSTR returned, DWORD size, LPCWSTR fileName);
WINAPI_EXPORT DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR returned,
                                             DWORD size, LPCSTR fileName);
// The key's value as a decimal (or "0x" hexadecimal) number, optionally
// negative, read up to the first other character; no digits give 0; a
// missing key gives defaultValue.
WINAPI_EXPORT UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName);
WINAPI_EXPORT UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName);
// The section's lines "key=value", NUL-separated, list rules as above.
WINAPI_EXPORT DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR returned, DWORD size, LPCWSTR fileName);
// As GetPrivateProfileStringW with a null section.
WINAPI_EXPORT DWORD GetPrivateProfileSectionNamesW(LPWSTR returned, DWORD size, LPCWSTR fileName);
// value null deletes the key, key null the section (no write when there is
// nothing to delete). A new section is appended to the file, a new key after
// the last key of its section. A missing folder: FALSE, ERROR_PATH_NOT_FOUND;
// a failed write: FALSE and the file unchanged.
WINAPI_EXPORT BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);
WINAPI_EXPORT BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
// Replaces the whole section with the NUL-separated "key=value" lines of
// data (ended by an empty string); data null deletes the section.
WINAPI_EXPORT BOOL WritePrivateProfileSectionW(LPCWSTR section, LPCWSTR data, LPCWSTR fileName);
}
