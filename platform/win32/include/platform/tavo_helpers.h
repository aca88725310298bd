// What the package takes from the platform beyond the Windows interface, for
// the Windows build: export marking, the layout helper and the text and path
// helpers (same contracts as in the Linux build's headers).
#pragma once
#include <string>
#include <string_view>

#define WINAPI_EXPORT

// Marks a function a module exports for GetProcAddress.
#define TAVO_EXPORT extern "C" __declspec(dllexport)

// Sizes of records holding pointers, for 64-bit and 32-bit processes.
#define TAVO_PTR_LAYOUT(size64, size32) (sizeof(void*) == 8 ? (size64) : (size32))

// Casts a resolved export to its function type.
template <typename Fn>
inline Fn tavo_proc(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

namespace tavo {
std::u16string ToUtf16(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);
char16_t FoldUpper(char16_t c);
int CompareNoCase(std::u16string_view a, std::u16string_view b);
inline bool EqualsNoCase(std::u16string_view a, std::u16string_view b) { return CompareNoCase(a, b) == 0; }

// The folder of the module that calls it (no trailing separator), narrow.
std::string ModuleDirectory();
// A Windows path as the C runtime's file calls take it.
std::string MapPath(std::u16string_view windowsPath);
// Paths are Windows paths already.
std::u16string ToWindowsPath(std::string_view path);
// The folder that holds the package's modules: the calling module's own.
std::u16string DriverDirectory();
}  // namespace tavo
