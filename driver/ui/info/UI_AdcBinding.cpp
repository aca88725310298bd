// The device-configuration library bound by name around every call, so
// that it can unload itself between the user's actions.
#include <cstring>
#include <mutex>

#include "driver/ui/info/UI_PrinterInfo.h"
#include "platform/winload.h"

namespace {

// Guards g_path alone; loading and calling the library happen outside it, so a slow device call
// does not block other threads here.
std::mutex g_lock;
// Empty until UI_AdcSetLibraryPath stores a path. While it is empty every wrapper reports failure
// without trying to load anything.
char g_path[260];

// The library loaded for one call, freed when the call is done.
class Call {
 public:
  // A missing path, a failed load and a missing export all end the same way, with proc_ null, so
  // callers test just the function pointer.
  explicit Call(const char* exportName) {
    char path[sizeof g_path];
    {
      std::lock_guard g(g_lock);
      std::memcpy(path, g_path, sizeof path);
    }
    if (!path[0]) return;
    module_ = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module_) proc_ = GetProcAddress(module_, exportName);
  }
  // The function pointer is good only while this object lives. Each wrapper keeps its Call in a
  // local, so the library is freed after the result has been computed.
  ~Call() {
    if (module_) FreeLibrary(module_);
  }
  template <typename Fn>
  Fn Get() const {
    // The step through void* lets the generic FARPROC become a function type with other
    // parameters.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc_));
  }

 private:
  HMODULE module_ = nullptr;
  FARPROC proc_ = nullptr;
};

constexpr LONG kFailed = 1;

using GetFn = LONG (*)(void*, const char*, WORD, void*);
// Shared by the typed getters below, which differ in the export name and in what out points to.
LONG Get(const char* exportName, void* device, LPCSTR name, WORD element, void* out) {
  Call c(exportName);
  auto fn = c.Get<GetFn>();
  return fn ? fn(device, name, element, out) : kFailed;
}

}  // namespace

// The first path stored wins. Later calls succeed only for the same text, compared
// case-sensitively, and cannot redirect the library. The longest path accepted has 259 characters,
// which leaves room for the terminator.
BOOL UI_AdcSetLibraryPath(LPCSTR path) {
  if (!path) return FALSE;
  size_t n = std::strlen(path);
  if (!n || n >= sizeof g_path) return FALSE;
  std::lock_guard g(g_lock);
  if (!g_path[0]) {
    std::memcpy(g_path, path, n + 1);
    return TRUE;
  }
  return std::strcmp(g_path, path) == 0;
}

void* UI_AdcOpenDevice(LPCSTR portAddressLibrary, LPCSTR discoveryLibrary) {
  Call c("MQZADC_OpenDevice");
  auto fn = c.Get<void* (*)(const char*, const char*)>();
  // Failure is a null device here, not kFailed, because the export returns a pointer.
  return fn ? fn(portAddressLibrary, discoveryLibrary) : nullptr;
}

LONG UI_AdcCloseDevice(void* device) {
  Call c("MQZADC_CloseDevice");
  auto fn = c.Get<LONG (*)(void*)>();
  return fn ? fn(device) : kFailed;
}

LONG UI_AdcSelectDevice(void* device, HWND owner, LPCSTR port, LPCSTR model, LPCSTR key37) {
  Call c("MQZADC_SelectDevice");
  auto fn = c.Get<LONG (*)(void*, HWND, const char*, const char*, const char*)>();
  return fn ? fn(device, owner, port, model, key37) : kFailed;
}

LONG UI_AdcSetAttribute(void* device, LPCSTR name, const void* value) {
  Call c("MQZADC_SetAttribute");
  auto fn = c.Get<LONG (*)(void*, const char*, const void*)>();
  return fn ? fn(device, name, value) : kFailed;
}

LONG UI_AdcGetBoolean(void* device, LPCSTR name, WORD element, void* out) {
  return Get("MQZADC_GetValueBoolean", device, name, element, out);
}
LONG UI_AdcGetInteger(void* device, LPCSTR name, WORD element, void* out) {
  return Get("MQZADC_GetValueInteger", device, name, element, out);
}
LONG UI_AdcGetUInteger(void* device, LPCSTR name, WORD element, void* out) {
  return Get("MQZADC_GetValueUInteger", device, name, element, out);
}
LONG UI_AdcGetString(void* device, LPCSTR name, WORD element, LPSTR out) {
  return Get("MQZADC_GetValueString", device, name, element, out);
}
