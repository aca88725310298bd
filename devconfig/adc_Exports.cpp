// The module tavoadc: its start-up and its eight exports. Texts at the
// boundary are ANSI; the device is an opaque pointer that only the devices
// this module made are taken for.
#include <cstring>
#include <mutex>
#include <new>
#include <set>

#include "devconfig/AdcDevice.h"
#include "devconfig/AdcProgressTask.h"
#include "platform/winmem.h"
#include "platform/winnls.h"

namespace {

// DllMain sets these four on process attach, before an export can run, and the exports only read
// them, so no lock guards them.
HMODULE g_module = nullptr;
char g_path[ADC_MAX_PATH] = {};
char g_directory[ADC_MAX_PATH] = {};
// The heap holds the AdcDevice objects that MQZADC_OpenDevice places and Destroy frees.
// HeapDestroy on detach releases memory only; it runs no destructor.
HANDLE g_heap = nullptr;

// Built on first use, which C++ makes safe between threads. It guards the set of devices and not
// their contents, for which the value queries take the device's own lock.
std::mutex& DevicesLock() {
  static std::mutex m;
  return m;
}
// Holds the devices between open and close; reach it only with DevicesLock held. A device enters
// once it is complete and leaves before it is destroyed.
std::set<AdcDevice*>& Devices() {
  static std::set<AdcDevice*> s;
  return s;
}

// Compares the pointer's value alone and never reads through it, so null, a stray pointer or a
// closed device gives null without its memory being touched.
AdcDevice* DeviceOf(void* p) {
  std::lock_guard g(DevicesLock());
  auto* d = static_cast<AdcDevice*>(p);
  return Devices().count(d) ? d : nullptr;
}

// The object was built by placement new in g_heap, so the destructor is called by hand and the
// memory goes back to that heap; delete would hand it to another allocator.
void Destroy(AdcDevice* d) {
  d->~AdcDevice();
  HeapFree(g_heap, 0, d);
}

// Drops the module reference that MQZADC_OpenDevice took. Freeing and exiting must be one call:
// after a plain FreeLibrary the thread could return into unmapped code.
DWORD WINAPI CloseThread(LPVOID p) {
  Destroy(static_cast<AdcDevice*>(p));
  FreeLibraryAndExitThread(g_module, 0);
  // Not reached, since the call above ends the thread; it only satisfies the signature.
  return 0;
}

// Turns the discovery library's codes into this module's. A code without a case of its own, such
// as -1, becomes ADC_FAILED.
LONG MapDiscovery(LONG r) {
  switch (r) {
    case 0: return ADC_OK;
    case -2: return ADC_MISSING;
    case -5: return ADC_UNKNOWN;
    case 3: return ADC_NO_MEMORY;
    default: return ADC_FAILED;
  }
}

// Gives milliseconds, held at 4294967000. Unchecked, 4294968 seconds would wrap round to 704 ms.
// The memcpy lets the caller's value lie at any alignment.
DWORD Seconds(const void* value) {
  DWORD s;
  std::memcpy(&s, value, sizeof s);
  return s > 0xffffffffu / 1000 ? 0xffffffffu / 1000 * 1000 : s * 1000;
}

DWORD Number(const void* value) {
  DWORD n;
  std::memcpy(&n, value, sizeof n);
  return n;
}

// Reads two bytes only, because the caller may have passed the address of a WORD; reading a DWORD
// there would overrun it.
WORD Word(const void* value) {
  WORD n;
  std::memcpy(&n, value, sizeof n);
  return n;
}

// Shared body of the three numeric queries; kind is 0 for boolean, 1 for integer and 2 for
// unsigned. Arguments are checked first, so a null out gives ADC_MISSING even before a retrieval.
// The lock spans both the test of retrieved and the look-up that uses it.
LONG QueryValue(void* device, const char* name, WORD size, void* out, int kind) {
  AdcDevice* d = DeviceOf(device);
  if (!d || !name || !out) return ADC_MISSING;
  EnterCriticalSection(&d->lock);
  LONG r;
  if (!d->retrieved)
    r = ADC_NOT_RETRIEVED;
  else
    r = MapDiscovery(d->discovery.GetOptionValue(kind, d->retrieved, name, size, out));
  LeaveCriticalSection(&d->lock);
  return r;
}

}  // namespace

const char* AdcModuleDirectory() { return g_directory; }


// Windows finds the entry point without an export (which would take an
// ordinal of its own); the loader here looks it up by name.
#ifdef _WIN32
#define ADC_DLL_ENTRY extern "C"
#else
#define ADC_DLL_ENTRY TAVO_EXPORT
#endif
// Returning FALSE on attach makes the load itself fail. Thread notifications fall through to TRUE.
ADC_DLL_ENTRY BOOL WINAPI DllMain(HMODULE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = module;
    WCHAR wide[ADC_MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(module, wide, ADC_MAX_PATH);
    // 0 means failure, and a path that was cut returns the full buffer size, so both are refused.
    if (n == 0 || n >= ADC_MAX_PATH) return FALSE;
    // The length -1 converts the terminator too, and a path too long in ANSI gives 0 and fails the
    // load.
    if (!WideCharToMultiByte(CP_ACP, 0, wide, -1, g_path, sizeof g_path - 1, nullptr, nullptr)) return FALSE;
    std::memcpy(g_directory, g_path, sizeof g_path);
    char* cut = std::strrchr(g_directory, '\\');
    // Keeps the backslash, so a file name can be appended directly: C:\a\x.dll gives C:\a\.
    if (cut) cut[1] = 0;
    g_heap = HeapCreate(0, 64 * 1024, 0);
    return g_heap != nullptr;
  }
  if (reason == DLL_PROCESS_DETACH) {
    // Windows also sends a detach after an attach that returned FALSE, when there may be no heap
    // yet.
    if (g_heap) HeapDestroy(g_heap);
    g_heap = nullptr;
    g_module = nullptr;
  }
  return TRUE;
}

// A new device, or null when a name is missing or memory lacks. The module
// holds itself loaded until the device is closed.
TAVO_EXPORT void* MQZADC_OpenDevice(const char* portAddressLibrary, const char* discoveryLibrary) {
  if (!portAddressLibrary || !discoveryLibrary) return nullptr;
  void* memory = HeapAlloc(g_heap, 0, sizeof(AdcDevice));
  if (!memory) return nullptr;
  auto* d = new (memory) AdcDevice(portAddressLibrary, discoveryLibrary);
  d->resources.module = g_module;
  // Without its own reference the close thread would free the caller's.
  if (!LoadLibraryExA(g_path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
    // The device is not in the set yet and no reference was gained, so destroying it undoes
    // everything.
    Destroy(d);
    return nullptr;
  }
  // Registered last, so the other exports accept the pointer only once the device holds its module
  // reference.
  std::lock_guard g(DevicesLock());
  Devices().insert(d);
  return d;
}

// 2 for an unknown device; else 0 at once, the device being destroyed on a
// thread of its own (after its workers have ended).
TAVO_EXPORT LONG MQZADC_CloseDevice(void* device) {
  AdcDevice* d = DeviceOf(device);
  if (!d) return ADC_MISSING;
  {
    // Erased before the destruction starts, so later calls with this pointer get ADC_MISSING while
    // the workers are still ending.
    std::lock_guard g(DevicesLock());
    Devices().erase(d);
  }
  HANDLE t = CreateThread(nullptr, 0, &CloseThread, d, 0, nullptr);
  if (t) {
    // Gives up the handle only; the thread runs on.
    CloseHandle(t);
    return ADC_OK;
  }
  // Without a thread the device is destroyed here, and the call lasts as long as that takes. The
  // caller needs a module reference of its own, or FreeLibrary could unload the code this returns
  // to.
  Destroy(d);
  FreeLibrary(g_module);
  return ADC_OK;
}

TAVO_EXPORT LONG MQZADC_SelectDevice(void* device, HWND owner, const char* port, const char* printer,
                                       const char* model) {
  AdcDevice* d = DeviceOf(device);
  // A null port is let through to the selection; only printer and model are required.
  if (!d || !printer || !model) return ADC_MISSING;
  return AdcDevice_SelectDevice(d, owner, port, printer, model);
}

TAVO_EXPORT LONG MQZADC_SetAttribute(void* device, const char* name, const void* value) {
  AdcDevice* d = DeviceOf(device);
  if (!d || !name || !value) return ADC_MISSING;
  // Names match exactly, case included. The name also decides how value is read: two bytes, four
  // bytes or a terminated text.
  if (!std::strcmp(name, "_MQZADC_LangId")) {
    d->resources.language = Word(value);
  } else if (!std::strcmp(name, "_MQZADC_UiTimeout")) {
    d->uiTimeoutMs = Seconds(value);
  } else if (!std::strcmp(name, "_MQZADC_FindTimeout")) {
    d->findTimeoutMs = Seconds(value);
  } else if (!std::strcmp(name, "_MQZADC_FindRetries")) {
    d->findRetries = Number(value);
  } else if (!std::strcmp(name, "_MQZADC_RetrTimeout")) {
    d->retrievalTimeoutMs = Seconds(value);
  } else if (!std::strcmp(name, "_MQZADC_RetrRetries")) {
    d->retrievalRetries = Number(value);
  } else if (!std::strcmp(name, "_MQZADC_Mode")) {
    d->mode = Word(value);
  } else if (!std::strcmp(name, "_MQZADC_EWSTryAddress")) {
    AdcCopyText(d->ewsTryAddress, sizeof d->ewsTryAddress, static_cast<const char*>(value));
  } else if (!std::strcmp(name, "_MQZADC_CommunityName")) {
    AdcCopyText(d->community, sizeof d->community, static_cast<const char*>(value));
    // Set even when the text is empty, so an empty name still counts as given.
    d->communityGiven = 1;
  } else {
    return ADC_UNKNOWN;
  }
  return ADC_OK;
}

TAVO_EXPORT LONG MQZADC_GetValueBoolean(void* device, const char* name, WORD size, void* out) {
  return QueryValue(device, name, size, out, 0);
}
TAVO_EXPORT LONG MQZADC_GetValueInteger(void* device, const char* name, WORD size, void* out) {
  return QueryValue(device, name, size, out, 1);
}
TAVO_EXPORT LONG MQZADC_GetValueUInteger(void* device, const char* name, WORD size, void* out) {
  return QueryValue(device, name, size, out, 2);
}

// length: the out text's buffer in bytes (0: 256). The library's own names
// are cut to fit it.
TAVO_EXPORT LONG MQZADC_GetValueString(void* device, const char* name, WORD length, char* out) {
  AdcDevice* d = DeviceOf(device);
  if (!d || !name || !out) return ADC_MISSING;
  // 0 and anything above 256 both become 256, so a length of 300 still writes at most 256 bytes
  // for the module's own names.
  size_t cap = length ? length : 256;
  if (cap > 256) cap = 256;
  EnterCriticalSection(&d->lock);
  LONG r = ADC_OK;
  if (!d->retrieved) {
    r = ADC_NOT_RETRIEVED;
  } else if (!std::strcmp(name, "_MQZADC_NetworkAddress")) {
    AdcCopyText(out, cap, d->networkAddress);
  } else if (!std::strcmp(name, "_MQZADC_CommunityName")) {
    AdcCopyText(out, cap, d->community);
  } else if (!std::strcmp(name, "_MQZADC_HostName")) {
    // Fetched into a full-size buffer first, so that a short caller's buffer cuts the name instead
    // of failing the look-up.
    char host[256] = {};
    r = MapDiscovery(d->discovery.GetOptionValue(3, d->retrieved,
                                                 d->addressKind == ADC_KIND_TCPIP ? "SysName" : "NetWareSAPUnitName",
                                                 0, host));
    if (r == ADC_OK) {
      host[sizeof host - 1] = 0;
      AdcCopyText(out, cap, host);
    }
  } else {
    // Other names get the caller's length unchanged, 0 included, and the library writes straight
    // into out.
    r = MapDiscovery(d->discovery.GetOptionValue(3, d->retrieved, name, length, out));
  }
  LeaveCriticalSection(&d->lock);
  return r;
}


// The same exports by their ordinals (the Windows build gives them in
// tavoadc.def).
#ifndef _WIN32
TAVO_EXPORT void* TAVO_EXPORT_ORDINAL(1)(const char* portAddressLibrary, const char* discoveryLibrary) {
  return MQZADC_OpenDevice(portAddressLibrary, discoveryLibrary);
}
TAVO_EXPORT LONG TAVO_EXPORT_ORDINAL(2)(void* device) { return MQZADC_CloseDevice(device); }
TAVO_EXPORT LONG TAVO_EXPORT_ORDINAL(3)(void* device, HWND owner, const char* port, const char* printer,
                                        const char* model) {
  return MQZADC_SelectDevice(device, owner, port, printer, model);
}
TAVO_EXPORT LONG TAVO_EXPORT_ORDINAL(4)(void* device, const char* name, const void* value) {
  return MQZADC_SetAttribute(device, name, value);
}
TAVO_EXPORT LONG TAVO_EXPORT_ORDINAL(5)(void* device, const char* name, WORD size, void* out) {
  return MQZADC_GetValueBoolean(device, name, size, out);
}
TAVO_EXPORT LONG TAVO_EXPORT_ORDINAL(6)(void* device, const char* name, WORD size, void* out) {
  return MQZADC_GetValueInteger(device, name, size, out);
}
TAVO_EXPORT LONG TAVO_EXPORT_ORDINAL(7)(void* device, const char* name, WORD size, void* out) {
  return MQZADC_GetValueUInteger(device, name, size, out);
}
TAVO_EXPORT LONG TAVO_EXPORT_ORDINAL(8)(void* device, const char* name, WORD length, char* out) {
  return MQZADC_GetValueString(device, name, length, out);
}
#endif
