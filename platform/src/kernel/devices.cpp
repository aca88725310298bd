// Devices behind local ports, reached by port name.
#include <map>
#include <mutex>
#include <memory>
#include <shared_mutex>
#include <string>

#include "platform/tavo_sim_device.h"
#include "platform/winerror.h"
#include "platform/winstring.h"

namespace {

// Shared ownership keeps an entry alive for calls that found it before it left the map. ops is not
// changed once the entry is in the map.
struct Entry {
  TAVO_SIM_DEVICE ops;
  std::shared_mutex inFlight;  // calls hold it shared; detach takes it whole
};

struct Bus {
  std::mutex lock;
  std::map<std::u16string, std::shared_ptr<Entry>> byPort;  // upper-case port name
};

Bus& bus() {
  static Bus* b = new Bus;
  return *b;
}

// Makes lookups ignore case, so "lpt1:" and "LPT1:" reach the same device. A null port counts as
// an empty name, which AttachDevice refuses to register.
std::u16string key(LPCWSTR port) {
  std::u16string k = port ? port : u"";
  for (auto& c : k) c = tavo::FoldUpper(c);
  return k;
}

// The bus lock covers only the lookup, so a slow device does not hold up calls to other ports.
std::shared_ptr<Entry> find(LPCWSTR port) {
  std::lock_guard g(bus().lock);
  auto it = bus().byPort.find(key(port));
  return it == bus().byPort.end() ? nullptr : it->second;
}

}  // namespace

extern "C" {

BOOL tavo_sim_AttachDevice(LPCWSTR port, const TAVO_SIM_DEVICE* device) {
  if (!port || !*port || !device || !device->write || !device->read) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Replaces a device already on the port, waiting for its running calls. It must happen before
  // the bus lock is taken, because DetachDevice takes that lock itself.
  tavo_sim_DetachDevice(port);
  auto e = std::make_shared<Entry>();
  // Copies the table but not what context points to, which must stay valid while calls can still
  // use it.
  e->ops = *device;
  std::lock_guard g(bus().lock);
  bus().byPort[key(port)] = std::move(e);
  return TRUE;
}

// Must not be called from one of the device's own functions: that thread holds inFlight shared,
// and the wait below would never end. The wait comes after the bus lock is released, so other
// ports stay usable meanwhile.
void tavo_sim_DetachDevice(LPCWSTR port) {
  std::shared_ptr<Entry> e;
  {
    std::lock_guard g(bus().lock);
    auto it = bus().byPort.find(key(port));
    if (it == bus().byPort.end()) return;
    e = std::move(it->second);
    bus().byPort.erase(it);
  }
  std::unique_lock wait(e->inFlight);  // calls in flight finish first
}

BOOL tavo_sim_DevicePresent(LPCWSTR port) { return find(port) != nullptr; }

DWORD tavo_sim_DeviceWrite(LPCWSTR port, const BYTE* data, DWORD size, DWORD* moved) {
  if (moved) *moved = 0;
  auto e = find(port);
  if (!e) return ERROR_DEV_NOT_EXIST;
  // Shared, so calls to one device may overlap and its functions must cope with that.
  std::shared_lock g(e->inFlight);
  DWORD n = 0;
  DWORD r = e->ops.write(e->ops.context, data, size, &n);
  // A device reporting more than it was given is cut to size: 600 of 512 becomes 512.
  if (moved) *moved = n > size ? size : n;
  return r;
}

DWORD tavo_sim_DeviceRead(LPCWSTR port, BYTE* buffer, DWORD size, DWORD* got) {
  if (got) *got = 0;
  auto e = find(port);
  if (!e) return ERROR_DEV_NOT_EXIST;
  std::shared_lock g(e->inFlight);
  DWORD n = 0;
  DWORD r = e->ops.read(e->ops.context, buffer, size, &n);
  if (got) *got = n > size ? size : n;
  return r;
}

DWORD tavo_sim_DeviceControl(LPCWSTR port, DWORD controlId, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
                             DWORD* returned) {
  if (returned) *returned = 0;
  auto e = find(port);
  if (!e) return ERROR_DEV_NOT_EXIST;
  // control is optional, unlike read and write, so its absence gets a different error from a
  // missing device.
  if (!e->ops.control) return ERROR_INVALID_FUNCTION;
  std::shared_lock g(e->inFlight);
  DWORD n = 0;
  DWORD r = e->ops.control(e->ops.context, controlId, in, inSize, out, outSize, &n);
  if (returned) *returned = n > outSize ? outSize : n;
  return r;
}
}
