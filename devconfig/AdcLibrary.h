// Library handles by name, and the bindings of the two outside libraries
// the device object works through: the device-discovery library (DQW*) and
// the port-address library. Entry points are bound by name on first use
// and forgotten at every load and unload.
#pragma once
#include <atomic>
#include <mutex>

#include "platform/winload.h"
#include "platform/winsync.h"

constexpr int ADC_MAX_PATH = 260;

class AdcLibrary {
 public:
  // name: a full path ("X:...") or a file name beside this module; a path
  // that would be longer than 258 characters stays empty (never loads).
  explicit AdcLibrary(const char* name);
  virtual ~AdcLibrary();
  // True when the library is loaded (now or before).
  virtual bool Load();
  virtual void Unload();
  virtual void ResetEntryPoints() {}

  bool Loaded() const { return module_ != nullptr; }
  const char* Path() const { return path_; }

 protected:
  // The entry point, bound once per load; null when missing.
  FARPROC Bind(FARPROC* slot, const char* name);

 private:
  char path_[ADC_MAX_PATH] = {};
  HMODULE module_ = nullptr;
};

// The discovery library loads on first use. Results are the library's
// 32-bit results; a call whose library or entry point is missing gives -1
// (0 for the calls that answer yes or no).
class AdcDiscoveryLibrary : public AdcLibrary {
 public:
  explicit AdcDiscoveryLibrary(const char* name) : AdcLibrary(name) {}
  ~AdcDiscoveryLibrary() override;
  void ResetEntryPoints() override;

  LONG Init(void** handle);
  LONG UnInit(void* handle);
  LONG FindClearFilter(void* handle);
  LONG FindAddFilter(void* handle, const char* model);
  LONG CommandString(void* handle, const char* command, const char* value, DWORD* size);
  LONG FindDeviceSnmp(void* handle, const char* address, DWORD kind, DWORD timeoutMs, DWORD retries, DWORD* count);
  LONG GetDeviceNext(void* handle, char* address, char* hostName, char* text1, char* text2);  // nonzero: one more
  LONG InitDevice(void* handle, const char* address, DWORD kind, DWORD timeoutMs, DWORD retries);
  LONG IsSupportedOid(void* handle, const char* model);  // a missing entry point counts as supported
  LONG RefreshOptions(void* handle);
  // kind: 0 Boolean, 1 Integer, 2 UInteger, 3 String.
  LONG GetOptionValue(int kind, void* handle, const char* name, WORD size, void* out);
  LONG TransportAvailable(DWORD transport);
  LONG LastResult() const { return last_.load(); }

 private:
  // Workers and the caller's thread may bind at the same time.
  FARPROC Entry(int entry);
  LONG Keep(LONG r) { return last_ = r; }
  std::mutex bindLock_;
  FARPROC entries_[16] = {};
  std::atomic<LONG> last_{0};
};

// The port-address library loads when the device is made; its calls run
// under one process-wide critical section (made by the first binding,
// deleted by the last).
class AdcPortAddressLibrary : public AdcLibrary {
 public:
  explicit AdcPortAddressLibrary(const char* name);
  ~AdcPortAddressLibrary() override;
  void ResetEntryPoints() override;
  void Unload() override;

  // The library's result (0-3: an address of kind 1, 2, 4, 3); -1 when it
  // cannot be asked. address holds 48 bytes.
  LONG GetAddressFromPort(const char* port, char* address);
  LONG GetIpAddressFromPort(const char* port, char* address);

 private:
  FARPROC entries_[3] = {};
};

// The module's own directory, ending with a backslash (set at start-up).
const char* AdcModuleDirectory();
