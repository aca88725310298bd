// Dynamic loading. A module named "X.dll" (any case, with or without a
// directory) is the shared library "X.so" in the module directory
// (TAVO_MODULE_DIR, else the folder holding the platform library).
#pragma once
#include "platform/wintypes.h"

extern "C" {
WINAPI_EXPORT HMODULE LoadLibraryA(LPCSTR name);
WINAPI_EXPORT HMODULE LoadLibraryW(LPCWSTR name);
WINAPI_EXPORT HMODULE LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags);
WINAPI_EXPORT FARPROC GetProcAddress(HMODULE module, LPCSTR name);
WINAPI_EXPORT BOOL FreeLibrary(HMODULE module);
WINAPI_EXPORT DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
WINAPI_EXPORT HMODULE GetModuleHandleW(LPCWSTR name);
}

// Casts a resolved export to its function type.
template <typename Fn>
inline Fn tavo_proc(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(GetProcAddress(module, name));
}
