// The printer-driver engine's surfaces and palettes: records kept in one
// table, handed out as opaque handles.
#include <mutex>
#include <unordered_map>

#include "platform/winddi.h"
#include "platform/winerror.h"

namespace {

// The table owns each record through a plain pointer, from EngCreateDeviceSurface to
// EngDeleteSurface.
struct Surface {
  SURFOBJ obj{};
  HDEV device = nullptr;
  FLONG hooks = 0;
};

// `lock` guards every other field. Surfaces and palettes draw handles from the same `next`, so a
// handle of one kind is not found in the other's map.
struct Engine {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, Surface*> surfaces;
  std::unordered_map<std::uintptr_t, ULONG> palettes;  // handle -> mode
  std::uintptr_t next = 0x1000;
  LONG failCreate = 0;
  ULONG uniq = 1;
};

Engine& engine() {
  static Engine* e = new Engine;  // outlives static destructors of modules
  return *e;
}

// Uses up one planned failure, if there are any left. Call it with the lock held, as it changes
// the counter.
bool failNow(Engine& e) {
  if (e.failCreate <= 0) return false;
  --e.failCreate;
  return true;
}

}  // namespace

extern "C" {

HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL size, ULONG formatCompat) {
  // Arguments are checked before failNow, so a call with bad ones does not use up a planned
  // failure.
  if (size.cx <= 0 || size.cy <= 0 || formatCompat < BMF_1BPP || formatCompat > BMF_32BPP) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Engine& e = engine();
  std::lock_guard g(e.lock);
  if (failNow(e)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* s = new Surface;
  const std::uintptr_t h = e.next;
  // Handles go up by 4 and are not reused after a delete: a surface at 0x1000 puts the next object
  // at 0x1004.
  e.next += 4;
  s->obj.dhsurf = dhsurf;
  s->obj.hsurf = reinterpret_cast<HSURF>(h);
  // The device surface's dhsurf is the driver's PDEV, as the driver asks.
  s->obj.dhpdev = reinterpret_cast<DHPDEV>(dhsurf);
  s->obj.sizlBitmap = size;
  s->obj.iBitmapFormat = formatCompat;
  s->obj.iType = STYPE_DEVICE;
  s->obj.iUniq = e.uniq++;
  e.surfaces[h] = s;
  return s->obj.hsurf;
}

// May be called again, which replaces the earlier device and hooks. A null device is refused with
// the same error as an unknown surface.
BOOL EngAssociateSurface(HSURF surface, HDEV device, FLONG hooks) {
  Engine& e = engine();
  std::lock_guard g(e.lock);
  auto it = e.surfaces.find(reinterpret_cast<std::uintptr_t>(surface));
  if (it == e.surfaces.end() || device == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  it->second->device = device;
  it->second->hooks = hooks;
  // engine_blt.cpp finds the driver's DrvCopyBits by this field, so a device surface can't be
  // drawn on by the engine until it is set.
  it->second->obj.hdev = device;
  return TRUE;
}

BOOL EngDeleteSurface(HSURF surface) {
  Engine& e = engine();
  std::lock_guard g(e.lock);
  auto it = e.surfaces.find(reinterpret_cast<std::uintptr_t>(surface));
  if (it == e.surfaces.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete it->second;
  e.surfaces.erase(it);
  return TRUE;
}

// The pointer goes straight into the record. It survives growth of the map, because records are
// allocated separately, but ends with EngDeleteSurface; no lock count is kept.
SURFOBJ* EngLockSurface(HSURF surface) {
  Engine& e = engine();
  std::lock_guard g(e.lock);
  auto it = e.surfaces.find(reinterpret_cast<std::uintptr_t>(surface));
  if (it == e.surfaces.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return &it->second->obj;
}

void EngUnlockSurface(SURFOBJ*) {}

// Checks the arguments each mode needs, but records the mode alone: colours and masks are not
// stored.
HPALETTE EngCreatePalette(ULONG mode, ULONG count, ULONG* colors, FLONG red, FLONG green, FLONG blue) {
  const bool ok = (mode == PAL_INDEXED && count > 0 && colors != nullptr) ||
                  (mode == PAL_BITFIELDS && (red | green | blue) != 0) || mode == PAL_RGB || mode == PAL_BGR;
  if (!ok) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Engine& e = engine();
  std::lock_guard g(e.lock);
  if (failNow(e)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const std::uintptr_t h = e.next;
  e.next += 4;
  e.palettes[h] = mode;
  return reinterpret_cast<HPALETTE>(h);
}

BOOL EngDeletePalette(HPALETTE palette) {
  Engine& e = engine();
  std::lock_guard g(e.lock);
  // erase answers how many entries went, so a second delete of the same handle fails here.
  if (e.palettes.erase(reinterpret_cast<std::uintptr_t>(palette)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// Either output may be null. An unknown surface leaves both untouched and sets no last error; one
// not yet associated answers a null device and zero hooks.
BOOL tavo_sim_EngSurfaceInfo(HSURF surface, HDEV* device, FLONG* hooks) {
  Engine& e = engine();
  std::lock_guard g(e.lock);
  auto it = e.surfaces.find(reinterpret_cast<std::uintptr_t>(surface));
  if (it == e.surfaces.end()) return FALSE;
  if (device) *device = it->second->device;
  if (hooks) *hooks = it->second->hooks;
  return TRUE;
}

// Counts surfaces and palettes together, so a balanced run of creates and deletes returns it to
// its earlier value.
LONG tavo_sim_EngLiveObjects() {
  Engine& e = engine();
  std::lock_guard g(e.lock);
  return static_cast<LONG>(e.surfaces.size() + e.palettes.size());
}

// Sets the number of coming creates to fail, surfaces and palettes alike. It replaces what was
// left of an earlier count; zero or less turns failing off.
void tavo_sim_EngFailCreate(LONG count) {
  Engine& e = engine();
  std::lock_guard g(e.lock);
  e.failCreate = count;
}

}  // extern "C"
