// Internal: the kernel-object handle table shared by the file, find and
// sync areas, and the one lock + condition that every wait uses.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace tavo::kobj {

enum class Kind : int { File = 1, Find, Event, Mutex, Thread, Semaphore };

struct Object;

// What a waitable kind does. Both run with WaitMutex() held.
struct WaitOps {
  bool (*signaled)(Object& self);                 // could a wait be satisfied now
  void (*acquire)(Object& self, bool* abandoned);  // take it (reset, own, ...)
};

// Head of every kernel object; concrete records put it first and are
// allocated with std::make_shared<Concrete>, so the right destructor runs
// when the last handle (or in-flight call) lets go.
struct Object {
  Kind kind;
  const WaitOps* wait = nullptr;  // null: not waitable
  explicit Object(Kind k) : kind(k) {}
};

// A new handle for the object; null when the table refuses (never, today).
HANDLE Insert(std::shared_ptr<Object> object);

// The object behind a handle, null when the value is no live handle.
std::shared_ptr<Object> Lookup(HANDLE handle);

// Same, but only of one kind.
template <typename T>
std::shared_ptr<T> LookupAs(HANDLE handle, Kind kind) {
  auto o = Lookup(handle);
  if (!o || o->kind != kind) return nullptr;
  return std::static_pointer_cast<T>(o);
}

// Drops the handle; false when it was no live handle.
bool Remove(HANDLE handle);

// One lock for all waitable state and one condition notified on every
// change that can satisfy a wait.
std::mutex& WaitMutex();
std::condition_variable& WaitCondition();

// Named objects (one namespace for the process; "Local\" is dropped).
// Callers hold NamesMutex() across find-then-add so create-or-open is atomic.
std::mutex& NamesMutex();
std::shared_ptr<Object> FindNamed(std::u16string_view name);
void AddNamed(std::u16string_view name, const std::shared_ptr<Object>& object);

}  // namespace tavo::kobj
