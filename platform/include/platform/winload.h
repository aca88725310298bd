// Dynamic loading. A module named "X.dll" (any case, with or without a
// directory) is the shared library "X.so" in the module directory
// (TAVO_MODULE_DIR, else the folder holding the platform library). Loading
// the same module again gives the same handle and counts a reference. A
// module may export "DllMain" (BOOL(HMODULE, DWORD reason, LPVOID)), or
// "DllInitialize" of the same form when it has no DllMain; it is
// called with DLL_PROCESS_ATTACH after loading (FALSE unloads it again:
// ERROR_DLL_INIT_FAILED) and DLL_PROCESS_DETACH before the last unload.
// The module folder appears to the package as tavo::DriverDirectory().
#pragma once
#include <string>

#include "platform/wintypes.h"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008

extern "C" {
// Unknown module: null + ERROR_MOD_NOT_FOUND (also when the file exists but
// does not load; the reason goes to stderr). Null name: ERROR_INVALID_PARAMETER.
WINAPI_EXPORT HMODULE LoadLibraryA(LPCSTR name);
WINAPI_EXPORT HMODULE LoadLibraryW(LPCWSTR name);
WINAPI_EXPORT HMODULE LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags);
WINAPI_EXPORT HMODULE LoadLibraryExA(LPCSTR name, HANDLE reserved, DWORD flags);
// Missing export: null + ERROR_PROC_NOT_FOUND; a null module means the
// program itself. An ordinal n (MAKEINTRESOURCEA(n)) is the module's export
// named "tavo_ordinal_<n>" (TAVO_EXPORT_ORDINAL).
WINAPI_EXPORT FARPROC GetProcAddress(HMODULE module, LPCSTR name);
WINAPI_EXPORT BOOL FreeLibrary(HMODULE module);
// The module's Windows path ("<driver directory>\\x.dll" for modules, the
// mapped program path for a null module). Returns the length without NUL; when
// it does not fit, stores size - 1 units + NUL, returns size and sets
// ERROR_INSUFFICIENT_BUFFER.
WINAPI_EXPORT DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
WINAPI_EXPORT HMODULE GetModuleHandleW(LPCWSTR name);
}

namespace tavo {
// Host folder of the modules (no trailing slash): TAVO_MODULE_DIR when set,
// else the "modules" folder beside this library's folder when there is one,
// else this library's folder.
WINAPI_EXPORT std::string ModuleDirectory();
}

// Declares a module's export by ordinal n, for GetProcAddress(module, MAKEINTRESOURCEA(n)).
#define TAVO_EXPORT_ORDINAL(n) TAVO_EXPORT_ORDINAL_(n)
#define TAVO_EXPORT_ORDINAL_(n) tavo_ordinal_##n

// Casts a resolved export to its function type.
template <typename Fn>
inline Fn tavo_proc(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
