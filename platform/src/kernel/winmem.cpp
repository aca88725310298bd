/*
 * Backs the heap, global and local memory calls with malloc and calloc, keeping tables of live
 * blocks so that unknown handles and addresses are refused with a last error. A heap handle is the
 * address of a Heap, looked up in the set of live heaps before use; each Heap then guards its own
 * blocks and byte count. Global and Local calls share one pair of tables, so a handle from either
 * family works in the other. Block memory comes from rawAlloc, which can be told to fail on a
 * chosen allocation.
 */
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/tavo_sim.h"
#include "platform/winerror.h"
#include "platform/winmem.h"

namespace {

std::atomic<int> g_failCountdown{0};  // > 0: allocations left until the failing one

// True when this allocation is the one chosen to fail.
bool injectedFailure() {
  // Set to 3, the countdown lets two allocations through, fails the third and rests at 0, which
  // means off. A failed exchange reloads n, so the loop retries with the current value and no
  // count is taken twice.
  int n = g_failCountdown.load();
  while (n > 0) {
    if (g_failCountdown.compare_exchange_weak(n, n - 1)) return n == 1;
  }
  return false;
}

struct Heap {
  std::mutex lock;
  std::unordered_map<void*, SIZE_T> blocks;  // address -> bytes asked for
  SIZE_T maximum = 0;                        // 0: growable
  SIZE_T used = 0;                           // bytes in live blocks
};

std::mutex g_heapsLock;
std::unordered_set<Heap*>& heaps() {
  static auto* s = new std::unordered_set<Heap*>;
  return *s;
}

Heap* processHeap() {
  static Heap* h = [] {
    auto* p = new Heap;
    std::lock_guard g(g_heapsLock);
    heaps().insert(p);
    return p;
  }();
  return h;
}

Heap* heapOf(HANDLE h) {
  // Registers the process heap before the lookup. This must precede the lock, because the first
  // call takes g_heapsLock itself and the mutex is not recursive.
  processHeap();
  std::lock_guard g(g_heapsLock);
  auto* p = static_cast<Heap*>(h);
  return heaps().count(p) ? p : nullptr;
}

// A request for 0 bytes asks for 1, since malloc(0) may return null and callers read null as
// failure.
void* rawAlloc(SIZE_T bytes, bool zero) {
  if (injectedFailure()) return nullptr;
  // Zero-byte blocks are real, distinct blocks.
  return zero ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
}

// Global and local blocks.
struct GlobalBlock {
  void* data = nullptr;
  SIZE_T bytes = 0;
  bool moveable = false;
  DWORD locks = 0;
};

struct Globals {
  std::mutex lock;
  // A moveable block's handle is the address of its GlobalBlock, so the data can move while the
  // handle stays.
  std::unordered_map<void*, GlobalBlock*> byHandle;  // fixed: handle == data
  std::unordered_map<void*, GlobalBlock*> byData;
};

Globals& globals() {
  static auto* g = new Globals;
  return *g;
}

// The caller must hold globals().lock, also while it uses the result, since globalFree deletes
// blocks once they are unlinked.
GlobalBlock* globalOf(HGLOBAL mem) {
  auto& m = globals().byHandle;
  auto it = m.find(mem);
  return it == m.end() ? nullptr : it->second;
}

// Memory is zeroed whatever the flags say.
HGLOBAL globalAlloc(UINT flags, SIZE_T bytes) {
  void* data = rawAlloc(bytes, true);
  if (!data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* b = new GlobalBlock{data, bytes, (flags & GMEM_MOVEABLE) != 0, 0};
  HGLOBAL h = b->moveable ? static_cast<HGLOBAL>(b) : data;
  std::lock_guard g(globals().lock);
  globals().byHandle[h] = b;
  globals().byData[data] = b;
  return h;
}

// Returns null on success and the handle itself on failure. Both table entries go under the lock,
// so no other call can find the block once it is being freed.
HGLOBAL globalFree(HGLOBAL mem) {
  if (!mem) return nullptr;
  GlobalBlock* b;
  {
    std::lock_guard g(globals().lock);
    b = globalOf(mem);
    if (!b) {
      SetLastError(ERROR_INVALID_HANDLE);
      return mem;
    }
    globals().byHandle.erase(mem);
    globals().byData.erase(b->data);
  }
  std::free(b->data);
  delete b;
  return nullptr;
}

LPVOID globalLock(HGLOBAL mem) {
  std::lock_guard g(globals().lock);
  GlobalBlock* b = globalOf(mem);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (b->moveable) ++b->locks;
  return b->data;
}

// TRUE means locks remain. After two locks on a moveable block the first unlock returns TRUE and
// the second FALSE with NO_ERROR, so FALSE alone is no failure: the last error tells. Fixed blocks
// keep no count and give FALSE with NO_ERROR at once.
BOOL globalUnlock(HGLOBAL mem) {
  std::lock_guard g(globals().lock);
  GlobalBlock* b = globalOf(mem);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (b->moveable && b->locks > 0 && --b->locks > 0) return TRUE;
  SetLastError(NO_ERROR);
  return FALSE;
}

SIZE_T globalSize(HGLOBAL mem) {
  std::lock_guard g(globals().lock);
  GlobalBlock* b = globalOf(mem);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return b->bytes;
}

HGLOBAL globalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
  std::lock_guard g(globals().lock);
  GlobalBlock* b = globalOf(mem);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (flags & GMEM_MODIFY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A block cut from 100 to 40 bytes and then grown to 80 takes the path below: 40 bytes are
  // copied and the rest are zero.
  if (bytes <= b->bytes) {
    b->bytes = bytes;  // shrinks in place; growing again reallocates
    return mem;
  }
  // A fixed block's handle is its address, so moving it needs the caller's consent through
  // GMEM_MOVEABLE. The block stays fixed, and its new address is its new handle.
  if (!b->moveable && !(flags & GMEM_MOVEABLE)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* data = rawAlloc(bytes, true);
  if (!data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memcpy(data, b->data, b->bytes);
  std::free(b->data);
  globals().byData.erase(b->data);
  b->data = data;
  b->bytes = bytes;
  globals().byData[data] = b;
  if (b->moveable) return mem;
  globals().byHandle.erase(mem);
  globals().byHandle[data] = b;
  return data;
}

}  // namespace

extern "C" {

void tavo_sim_FailAllocAfter(int n) { g_failCountdown.store(n > 0 ? n : 0); }

HANDLE GetProcessHeap() { return processHeap(); }

HANDLE HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize) {
  if (injectedFailure()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* h = new Heap;
  h->maximum = maximumSize;
  std::lock_guard g(g_heapsLock);
  heaps().insert(h);
  return h;
}

BOOL HeapDestroy(HANDLE heap) {
  Heap* h = heapOf(heap);
  if (!h || h == processHeap()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    // Unlinked first, so heapOf refuses the handle from here on. Callers must have finished with
    // the heap before destroying it.
    std::lock_guard g(g_heapsLock);
    heaps().erase(h);
  }
  for (auto& [p, size] : h->blocks) std::free(p);
  delete h;
  return TRUE;
}

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  Heap* h = heapOf(heap);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::lock_guard g(h->lock);
  // Comparing with maximum - bytes avoids an overflowing sum, and the first test keeps that
  // subtraction from wrapping. With maximum 100 and used 70, 30 bytes fit but 40 do not, as 70 >
  // 60.
  if (h->maximum && (bytes > h->maximum || h->used > h->maximum - bytes)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* p = rawAlloc(bytes, flags & HEAP_ZERO_MEMORY);
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  h->blocks[p] = bytes;
  h->used += bytes;
  return p;
}

LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes) {
  Heap* h = heapOf(heap);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::lock_guard g(h->lock);
  auto it = h->blocks.find(block);
  if (it == h->blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SIZE_T old = it->second;
  if (bytes <= old) {
    it->second = bytes;
    h->used -= old - bytes;
    return block;
  }
  // Just the growth is charged to the limit, although both blocks exist during the copy.
  if ((flags & HEAP_REALLOC_IN_PLACE_ONLY) ||
      (h->maximum && (bytes - old > h->maximum || h->used > h->maximum - (bytes - old)))) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* p = rawAlloc(bytes, false);
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memcpy(p, block, old);
  if (flags & HEAP_ZERO_MEMORY) std::memset(static_cast<char*>(p) + old, 0, bytes - old);
  std::free(block);
  h->blocks.erase(it);
  h->blocks[p] = bytes;
  h->used += bytes - old;
  return p;
}

BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block) {
  Heap* h = heapOf(heap);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!block) return TRUE;
  std::lock_guard g(h->lock);
  auto it = h->blocks.find(block);
  if (it == h->blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  h->used -= it->second;
  h->blocks.erase(it);
  std::free(block);
  return TRUE;
}

// Reports the size last asked for. Failure is -1 because 0 is a valid size.
SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID block) {
  Heap* h = heapOf(heap);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<SIZE_T>(-1);
  }
  std::lock_guard g(h->lock);
  auto it = h->blocks.find(const_cast<LPVOID>(block));
  if (it == h->blocks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<SIZE_T>(-1);
  }
  return it->second;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) { return globalAlloc(flags, bytes); }
LPVOID GlobalLock(HGLOBAL mem) { return globalLock(mem); }
BOOL GlobalUnlock(HGLOBAL mem) { return globalUnlock(mem); }
HGLOBAL GlobalFree(HGLOBAL mem) { return globalFree(mem); }
SIZE_T GlobalSize(HGLOBAL mem) { return globalSize(mem); }
HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) { return globalReAlloc(mem, bytes, flags); }

HGLOBAL GlobalHandle(LPCVOID address) {
  std::lock_guard g(globals().lock);
  auto it = globals().byData.find(const_cast<LPVOID>(address));
  if (it == globals().byData.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  GlobalBlock* b = it->second;
  return b->moveable ? static_cast<HGLOBAL>(b) : b->data;
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) { return globalAlloc(flags, bytes); }
HLOCAL LocalFree(HLOCAL mem) { return globalFree(mem); }
LPVOID LocalLock(HLOCAL mem) { return globalLock(mem); }
BOOL LocalUnlock(HLOCAL mem) { return globalUnlock(mem); }
SIZE_T LocalSize(HLOCAL mem) { return globalSize(mem); }
HLOCAL LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags) { return globalReAlloc(mem, bytes, flags); }
}
