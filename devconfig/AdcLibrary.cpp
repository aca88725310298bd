/*
 * Loads the two outside libraries and calls their functions through pointers looked up by name. A
 * call loads the library if needed, takes the pointer from its slot or looks it up, casts it to
 * its signature and calls it, or gives a fixed answer when there is nothing to call. The discovery
 * library locks only loading and lookup, so its calls may overlap; the port-address library holds
 * one lock across the whole call. Slots hold addresses inside the loaded module, so they are
 * cleared when it changes.
 */
#include "devconfig/AdcLibrary.h"

#include <cstring>
#include <mutex>

namespace {

// The order must match kEntryNames, as one index picks both the name and the slot. The four option
// entries must stay together in this order, because GetOptionValue adds its kind to
// kOptionBoolean.
enum Entry {
  kInit, kUnInit, kFindClearFilter, kFindAddFilter, kCommandString, kFindDeviceSnmp, kGetDeviceNext, kInitDevice,
  kIsSupportedOid, kRefreshOptions, kOptionBoolean, kOptionInteger, kOptionUInteger, kOptionString,
  kTransportAvailable, kEntryCount
};
constexpr const char* kEntryNames[kEntryCount] = {
    "DQWInit", "DQWUnInit", "DQWFindClearFilter", "DQWFindAddFilter", "DQWCommandString", "DQWFindDeviceSNMP",
    "DQWGetDeviceNext", "DQWInitDevice", "DQWIsSupportedOID", "DQWRefreshOptions", "DQWGetOptionValueBoolean",
    "DQWGetOptionValueInteger", "DQWGetOptionValueUInteger", "DQWGetOptionValueString", "DQWTransportAvailable"};

using InitFn = LONG (*)(void**);
using HandleFn = LONG (*)(void*);
using TextFn = LONG (*)(void*, const char*);
using CommandFn = LONG (*)(void*, const char*, const char*, DWORD*);
using FindFn = LONG (*)(void*, const char*, DWORD, DWORD, DWORD, DWORD*);
using NextFn = LONG (*)(void*, char*, char*, char*, char*, void*);
using InitDeviceFn = LONG (*)(void*, const char*, DWORD, DWORD, DWORD);
using OptionFn = LONG (*)(void*, const char*, WORD, void*);
using TransportFn = LONG (*)(DWORD);
using PortFn = LONG (*)(const char*, char*);
using WaitFn = void (*)();

template <typename Fn>
Fn As(FARPROC p) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(p));
}

// The port-address library's calls share one lock among all bindings.
CRITICAL_SECTION g_portLock;
int g_portBindings = 0;
// Guards g_portBindings and the making and deleting of g_portLock, which cannot guard its own
// lifetime. A function-local static is built on first use, whatever the order of static
// initialization.
std::mutex& PortLockGuard() {
  static std::mutex guard;
  return guard;
}

}  // namespace

AdcLibrary::AdcLibrary(const char* name) {
  if (!name) return;
  size_t n = std::strlen(name);
  if (n >= 2 && name[1] == ':') {
    if (n < sizeof path_) std::memcpy(path_, name, n + 1);
    return;
  }
  const char* dir = AdcModuleDirectory();
  size_t d = std::strlen(dir);
  if (d + n > 258) return;
  std::memcpy(path_, dir, d);
  std::memcpy(path_ + d, name, n + 1);
}

AdcLibrary::~AdcLibrary() {
  if (module_) FreeLibrary(module_);
}

bool AdcLibrary::Load() {
  if (!module_ && path_[0]) {
    // With the altered search path, the library's own dependencies are looked for in its directory
    // instead of the program's.
    module_ = LoadLibraryExA(path_, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module_) ResetEntryPoints();
  }
  return module_ != nullptr;
}

void AdcLibrary::Unload() {
  if (!module_) return;
  ResetEntryPoints();
  FreeLibrary(module_);
  module_ = nullptr;
}

FARPROC AdcLibrary::Bind(FARPROC* slot, const char* name) {
  // A failed lookup leaves the slot null, so the next call tries again.
  if (!*slot && module_) *slot = GetProcAddress(module_, name);
  return *slot;
}

// Unload runs here while ResetEntryPoints still reaches this class; in the base destructor it
// would be the empty base version.
AdcDiscoveryLibrary::~AdcDiscoveryLibrary() { Unload(); }

void AdcDiscoveryLibrary::ResetEntryPoints() {
  for (FARPROC& e : entries_) e = nullptr;
}

FARPROC AdcDiscoveryLibrary::Entry(int entry) {
  // Released before the caller uses the pointer. The mutex is not recursive, so code that holds it
  // must not call Entry.
  std::lock_guard g(bindLock_);
  return Load() ? Bind(&entries_[entry], kEntryNames[entry]) : nullptr;
}

#define ADC_BIND(entry, Type) As<Type>(Entry(entry))

LONG AdcDiscoveryLibrary::Init(void** handle) {
  auto f = ADC_BIND(kInit, InitFn);
  // Keep stores the result for LastResult; threads share that one value, so the latest kept call
  // wins.
  return Keep(f ? f(handle) : -1);
}
LONG AdcDiscoveryLibrary::UnInit(void* handle) {
  auto f = ADC_BIND(kUnInit, HandleFn);
  return f ? f(handle) : -1;
}
LONG AdcDiscoveryLibrary::FindClearFilter(void* handle) {
  auto f = ADC_BIND(kFindClearFilter, HandleFn);
  return f ? f(handle) : -1;
}
LONG AdcDiscoveryLibrary::FindAddFilter(void* handle, const char* model) {
  auto f = ADC_BIND(kFindAddFilter, TextFn);
  return Keep(f ? f(handle, model) : -1);
}
LONG AdcDiscoveryLibrary::CommandString(void* handle, const char* command, const char* value, DWORD* size) {
  auto f = ADC_BIND(kCommandString, CommandFn);
  return f ? f(handle, command, value, size) : -1;
}
LONG AdcDiscoveryLibrary::FindDeviceSnmp(void* handle, const char* address, DWORD kind, DWORD timeoutMs,
                                         DWORD retries, DWORD* count) {
  auto f = ADC_BIND(kFindDeviceSnmp, FindFn);
  return Keep(f ? f(handle, address, kind, timeoutMs, retries, count) : -1);
}
LONG AdcDiscoveryLibrary::GetDeviceNext(void* handle, char* address, char* hostName, char* text1, char* text2) {
  auto f = ADC_BIND(kGetDeviceNext, NextFn);
  return f ? f(handle, address, hostName, text1, text2, nullptr) : 0;
}
LONG AdcDiscoveryLibrary::InitDevice(void* handle, const char* address, DWORD kind, DWORD timeoutMs, DWORD retries) {
  auto f = ADC_BIND(kInitDevice, InitDeviceFn);
  return Keep(f ? f(handle, address, kind, timeoutMs, retries) : -1);
}
LONG AdcDiscoveryLibrary::IsSupportedOid(void* handle, const char* model) {
  {
    // Loading is tested apart from the lookup because the two failures differ: no library gives 0,
    // no entry point gives 1. The inner block frees bindLock_ before Entry takes it again.
    std::lock_guard g(bindLock_);
    if (!Load()) return 0;
  }
  auto f = ADC_BIND(kIsSupportedOid, TextFn);
  return f ? f(handle, model) : 1;
}
LONG AdcDiscoveryLibrary::RefreshOptions(void* handle) {
  auto f = ADC_BIND(kRefreshOptions, HandleFn);
  return Keep(f ? f(handle) : -1);
}
LONG AdcDiscoveryLibrary::GetOptionValue(int kind, void* handle, const char* name, WORD size, void* out) {
  if (kind < 0 || kind > 3) return -1;
  // Kind 2 gives 10 + 2 = 12, the index of DQWGetOptionValueUInteger.
  int entry = kOptionBoolean + kind;
  auto f = ADC_BIND(entry, OptionFn);
  return Keep(f ? f(handle, name, size, out) : -1);
}
LONG AdcDiscoveryLibrary::TransportAvailable(DWORD transport) {
  auto f = ADC_BIND(kTransportAvailable, TransportFn);
  return f ? f(transport) : 0;
}

#undef ADC_BIND

AdcPortAddressLibrary::AdcPortAddressLibrary(const char* name) : AdcLibrary(name) {
  {
    std::lock_guard g(PortLockGuard());
    // Comes before Load, so the section exists by the time a call can enter it.
    if (g_portBindings++ == 0) InitializeCriticalSection(&g_portLock);
  }
  Load();
}

AdcPortAddressLibrary::~AdcPortAddressLibrary() {
  // Unload enters g_portLock, so it must run before the count can reach zero and the section is
  // deleted.
  Unload();
  std::lock_guard g(PortLockGuard());
  if (--g_portBindings == 0) DeleteCriticalSection(&g_portLock);
}

void AdcPortAddressLibrary::ResetEntryPoints() { std::memset(entries_, 0, sizeof entries_); }

// The library's own threads must end before its code goes.
void AdcPortAddressLibrary::Unload() {
  if (!Loaded()) return;
  EnterCriticalSection(&g_portLock);
  if (auto f = As<WaitFn>(Bind(&entries_[2], "WaitForRunningThreads"))) f();
  LeaveCriticalSection(&g_portLock);
  AdcLibrary::Unload();
}

LONG AdcPortAddressLibrary::GetAddressFromPort(const char* port, char* address) {
  // The lock also covers Load and Bind, which have no other guard in this class.
  EnterCriticalSection(&g_portLock);
  auto f = Load() ? As<PortFn>(Bind(&entries_[0], "GetAddressFromPort")) : nullptr;
  LONG r = f ? f(port, address) : -1;
  LeaveCriticalSection(&g_portLock);
  return r;
}

LONG AdcPortAddressLibrary::GetIpAddressFromPort(const char* port, char* address) {
  EnterCriticalSection(&g_portLock);
  auto f = Load() ? As<PortFn>(Bind(&entries_[1], "GetIPAddressFromPort")) : nullptr;
  LONG r = f ? f(port, address) : -1;
  LeaveCriticalSection(&g_portLock);
  return r;
}
