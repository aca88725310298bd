// The colour profiles page.
#include "driver/ui/pages/UI_ProfilesPage.h"

#include <string>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/cfl_Messages.h"
#include "driver/common/icc_ProfileHeader.h"
#include "platform/wininfo.h"
#include "platform/winnls.h"
#include "platform/winuser.h"

namespace {

constexpr UINT kCaption = 265;
constexpr UINT kCannotOpen = 381;
constexpr UINT kNotUsable = 388;
constexpr INT kIccCannotOpen = -2;

std::u16string Load(HMODULE module, UINT id) {
  WCHAR b[512] = {};
  INT n = module ? LoadStringW(module, id, b, 512) : res_LoadString(id, b, 512);
  return n > 0 ? std::u16string(b, static_cast<size_t>(n)) : std::u16string();
}

void Warn(HWND owner, HMODULE module, const std::u16string& text) {
  UINT type = MB_OK | MB_ICONWARNING;
  if (sys_IsRtlLanguage()) type |= MB_RTLREADING | MB_RIGHT;
  MessageBoxW(owner, text.c_str(), Load(module, kCaption).c_str(), type);
}

}  // namespace

INT UI_ProfileCheckFile(HWND owner, HMODULE module, LPCWSTR path) {
  if (!path || !*path) {
    Warn(owner, module, Load(module, kNotUsable));
    return 0;
  }
  // The header check takes an ANSI path. A path whose ANSI form does not
  // fit 128 bytes is checked all the same, from a buffer of its own size.
  INT bytes = sys_WideToCodePageBytes(CP_ACP, path, nullptr, 0);
  std::string ansi(bytes > 0 ? static_cast<size_t>(bytes) : 1, '\0');
  if (bytes <= 0 || sys_WideToCodePageBytes(CP_ACP, path, ansi.data(), bytes) <= 0) {
    Warn(owner, module, Load(module, kNotUsable));
    return 0;
  }
  INT r = icc_CheckProfileHeader(ansi.c_str());
  if (r == 0) return 1;
  if (r == kIccCannotOpen) {
    std::u16string p(path);
    size_t slash = p.find_last_of(u'\\');
    std::u16string name = slash == std::u16string::npos ? p : p.substr(slash + 1);
    Warn(owner, module, Load(module, kCannotOpen) + u"\n" + name);
  } else {
    Warn(owner, module, Load(module, kNotUsable));
  }
  return 0;
}
