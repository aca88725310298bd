// Files, folders and Windows paths. Windows paths are mapped onto the host:
//   "X:\a\b" (any drive letter, '\' or '/')  -> <system root>/x/a/b
//   "C:\Windows\System32\spool\drivers\x64\3\..." -> <module folder>/...
//   "Z:\a\b"                                  -> /a/b (the host's own root)
//   "\a\b" (root of the current drive)        -> as "C:\a\b"
//   "\\server\share\a"                        -> <system root>/unc/server/share/a
//   "/a/b" and relative paths                 -> unchanged, '\' becoming '/'
// Existing components of a drive path are found in any case; "." and ".."
// are resolved without leaving the drive; trailing dots and spaces of a
// component are dropped, as the system does. The reverse (ToWindowsPath) is
// used for module, temporary and current-folder paths.
// Narrow (A) names are UTF-8. Sharing modes are accepted and not enforced.
#pragma once
#include <string>
#include <string_view>

#include "platform/winhandle.h"
#include "platform/wintypes.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u  // a link as the last part is not followed
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_WRITE_THROUGH 0x00000008

struct SECURITY_ATTRIBUTES {
  DWORD nLength;                  // bytes of this record
  LPVOID lpSecurityDescriptor;    // ignored
  BOOL bInheritHandle;            // ignored
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
static_assert(sizeof(SECURITY_ATTRIBUTES) == TAVO_PTR_LAYOUT(24, 12));

// Asynchronous I/O is not offered; the record exists for signatures.
struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;
static_assert(sizeof(OVERLAPPED) == TAVO_PTR_LAYOUT(32, 20));

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;        // FILE_ATTRIBUTE_* bits
  FILETIME ftCreationTime;       // UTC; the host's change time
  FILETIME ftLastAccessTime;     // UTC
  FILETIME ftLastWriteTime;      // UTC
  DWORD nFileSizeHigh;           // bytes, high 32 bits
  DWORD nFileSizeLow;            // bytes, low 32 bits
  DWORD dwReserved0;             // 0
  DWORD dwReserved1;             // 0
  WCHAR cFileName[MAX_PATH];     // name, NUL-terminated
  WCHAR cAlternateFileName[14];  // always empty
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;
static_assert(sizeof(WIN32_FIND_DATAW) == 592);
static_assert(offsetof(WIN32_FIND_DATAW, nFileSizeHigh) == 28);
static_assert(offsetof(WIN32_FIND_DATAW, cFileName) == 44);
static_assert(offsetof(WIN32_FIND_DATAW, cAlternateFileName) == 564);

extern "C" {
// Errors: ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND (missing folder),
// ERROR_FILE_EXISTS (CREATE_NEW), ERROR_ACCESS_DENIED (folder or rights),
// ERROR_INVALID_PARAMETER (bad disposition, TRUNCATE_EXISTING without write
// access, FILE_FLAG_OVERLAPPED). CREATE_ALWAYS and OPEN_ALWAYS on an existing
// file succeed with last error ERROR_ALREADY_EXISTS, else 0.
WINAPI_EXPORT HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                 DWORD disposition, DWORD flags, HANDLE templateFile);
WINAPI_EXPORT HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                 DWORD disposition, DWORD flags, HANDLE templateFile);
// Overlapped must be null. Reading at the end gives TRUE with 0 bytes.
WINAPI_EXPORT BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped);
WINAPI_EXPORT BOOL WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped);
// Without `high` the distance is a signed 32-bit value. Failure returns
// INVALID_SET_FILE_POINTER with the error set; success sets NO_ERROR.
WINAPI_EXPORT DWORD SetFilePointer(HANDLE file, LONG distance, PLONG high, DWORD method);
WINAPI_EXPORT BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                                    DWORD method);
WINAPI_EXPORT DWORD GetFileSize(HANDLE file, LPDWORD high);
WINAPI_EXPORT BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
WINAPI_EXPORT BOOL FlushFileBuffers(HANDLE file);
WINAPI_EXPORT BOOL SetEndOfFile(HANDLE file);
WINAPI_EXPORT BOOL DeleteFileW(LPCWSTR name);
WINAPI_EXPORT BOOL DeleteFileA(LPCSTR name);
// Atomic rename. Without MOVEFILE_REPLACE_EXISTING an existing target gives
// ERROR_ALREADY_EXISTS and is left alone. Across file systems only with
// MOVEFILE_COPY_ALLOWED (else ERROR_NOT_SAME_DEVICE).
WINAPI_EXPORT BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags);
WINAPI_EXPORT BOOL MoveFileW(LPCWSTR existing, LPCWSTR target);
// Copies through a temporary file beside the target and a rename, so the
// target is either old or complete. failIfExists: ERROR_FILE_EXISTS.
WINAPI_EXPORT BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists);
WINAPI_EXPORT BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES sa);
WINAPI_EXPORT BOOL RemoveDirectoryW(LPCWSTR name);
WINAPI_EXPORT DWORD GetFileAttributesW(LPCWSTR name);
// Length of the folder path with its trailing '\', without NUL; when it does
// not fit, the size needed with the NUL. The folder is created when missing.
WINAPI_EXPORT DWORD GetTempPathW(DWORD size, LPWSTR buffer);
// unique 0: creates an empty file <path>\<3 prefix chars><hex>.TMP that did
// not exist and returns its number; else only forms the name. `buffer`
// holds MAX_PATH units. 0 on failure.
WINAPI_EXPORT UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR buffer);
// Wildcards '*' and '?' in the last component, matched in any case; "*.*"
// matches every name. "." and ".." are listed for a folder other than a
// drive root. No match: ERROR_FILE_NOT_FOUND; end: ERROR_NO_MORE_FILES.
WINAPI_EXPORT HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
WINAPI_EXPORT BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
WINAPI_EXPORT BOOL FindClose(HANDLE find);
// Buffer-size rules of GetTempPathW; filePart (optional) gets the address
// of the last component in buffer.
WINAPI_EXPORT DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart);
WINAPI_EXPORT DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
WINAPI_EXPORT BOOL SetCurrentDirectoryW(LPCWSTR name);
// "C:\Windows\System32", with the buffer-size rules of GetTempPathW.
WINAPI_EXPORT UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);
}

namespace tavo {
// Host path of a Windows path (rules above).
WINAPI_EXPORT std::string MapPath(std::u16string_view windowsPath);
// Windows path of a host path (relative ones are taken from the current folder).
WINAPI_EXPORT std::u16string ToWindowsPath(std::string_view hostPath);
// The Windows folder that stands for the module folder.
WINAPI_EXPORT std::u16string DriverDirectory();
// Current system root (host path, no trailing slash).
WINAPI_EXPORT std::string SystemRoot();
}  // namespace tavo
