// The platform helpers of the Windows build, over the Windows interface.
#include "platform/sdk.h"

namespace tavo {

namespace {
// Any address inside this module finds the module it was linked into.
void anchor() {}
}  // namespace

std::string ModuleDirectory() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&anchor)), &self)) {
    return {};
  }
  WCHAR path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  std::u16string p(path, n);
  const size_t slash = p.find_last_of(u"\\/");
  return ToUtf8(slash == std::u16string::npos ? std::u16string() : p.substr(0, slash));
}

std::string MapPath(std::u16string_view windowsPath) { return ToUtf8(windowsPath); }

std::u16string ToWindowsPath(std::string_view path) { return ToUtf16(path); }

std::u16string DriverDirectory() { return ToUtf16(ModuleDirectory()); }

}  // namespace tavo
