/*
 * Maps handle values to shared objects and, separately, names to objects. The handle table owns
 * its objects, while the name map holds weak references, so a name does not keep its object alive.
 * Insert, Lookup and Remove take the table lock themselves; FindNamed and AddNamed take none and
 * rely on the caller holding NamesMutex.
 */
#include <map>
#include <unordered_map>

#include "kernel/kernel_object.h"
#include "platform/winerror.h"
#include "platform/winhandle.h"

namespace tavo::kobj {
namespace {

struct Table {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, std::shared_ptr<Object>> objects;
  std::uintptr_t next = 0x100;  // multiples of 4, like the system's
};

Table& table() {
  static Table* t = new Table;  // outlives static destructors of modules
  return *t;
}

struct Names {
  std::mutex lock;
  std::map<std::u16string, std::weak_ptr<Object>, std::less<>> byName;
};

Names& names() {
  static Names* n = new Names;
  return *n;
}

// Makes "Local\X" and "X" the same name; the prefix is matched case-sensitively.
std::u16string_view stripLocal(std::u16string_view name) {
  constexpr std::u16string_view local = u"Local\\";
  if (name.substr(0, local.size()) == local) name.remove_prefix(local.size());
  return name;
}

}  // namespace

HANDLE Insert(std::shared_ptr<Object> object) {
  Table& t = table();
  std::lock_guard g(t.lock);
  std::uintptr_t v = t.next;
  // Values only go up, 0x100, 0x104 and so on, so a closed handle's value is not given to a later
  // object.
  t.next += 4;
  t.objects.emplace(v, std::move(object));
  return reinterpret_cast<HANDLE>(v);
}

// The returned reference keeps the object alive even if another thread closes the handle during
// use.
std::shared_ptr<Object> Lookup(HANDLE handle) {
  Table& t = table();
  std::lock_guard g(t.lock);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

// dropped is declared before the guard and so destroyed after it. An object whose destructor uses
// this table would otherwise deadlock on the lock.
bool Remove(HANDLE handle) {
  std::shared_ptr<Object> dropped;  // released after the table lock
  Table& t = table();
  std::lock_guard g(t.lock);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.objects.end()) return false;
  dropped = std::move(it->second);
  t.objects.erase(it);
  return true;
}

std::mutex& WaitMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

std::condition_variable& WaitCondition() {
  static std::condition_variable* c = new std::condition_variable;
  return *c;
}

// Hold it across FindNamed and the following AddNamed, so two threads cannot both create the same
// name.
std::mutex& NamesMutex() { return names().lock; }

std::shared_ptr<Object> FindNamed(std::u16string_view name) {
  auto& m = names().byName;
  auto it = m.find(stripLocal(name));
  if (it == m.end()) return nullptr;
  auto o = it->second.lock();
  // The last owner is gone, so the stale entry is cleared and the name counts as free.
  if (!o) m.erase(it);
  return o;
}

void AddNamed(std::u16string_view name, const std::shared_ptr<Object>& object) {
  // Replaces an existing entry of the same name, so callers look it up first.
  names().byName[std::u16string(stripLocal(name))] = object;
}

}  // namespace tavo::kobj

extern "C" BOOL CloseHandle(HANDLE handle) {
  if (!tavo::kobj::Remove(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

extern "C" DWORD tavo_sim_GetHandleCount() {
  auto& t = tavo::kobj::table();
  std::lock_guard g(t.lock);
  return static_cast<DWORD>(t.objects.size());
}
