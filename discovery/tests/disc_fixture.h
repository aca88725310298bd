// Small helpers of the discovery object tests.
#pragma once

#include <string>

#include "discovery/disc_Addresses.h"
#include "discovery/disc_Counter64.h"
#include "discovery/disc_Null.h"
#include "discovery/disc_Numbers.h"
#include "discovery/disc_Oid.h"
#include "platform/tavo_sim.h"

namespace disc_test {

// Owns a value of class T for one test.
template <class T>
struct Owned {
  T* value;
  explicit Owned(T* v) : value(v) {}
  ~Owned() {
    if (value) static_cast<DiscObject*>(value)->Release();
  }
  Owned(const Owned&) = delete;
  Owned(Owned&& other) noexcept : value(other.value) { other.value = nullptr; }
  T* operator->() const { return value; }
  T* get() const { return value; }
  DiscObject* obj() const { return static_cast<DiscObject*>(value); }
};

// A new empty value of class T (with Init where the class has one).
template <class T>
Owned<T> Make() {
  T* v = new (std::nothrow) T();
  if (v) v->Init();
  return Owned<T>(v);
}

inline Owned<DiscOidValue> Oid(const char* text) {
  Owned<DiscOidValue> v = Make<DiscOidValue>();
  v->SetText(text);
  return v;
}

// The value's GetText as a string; "<status N>" when it fails.
inline std::string Text(DiscObject* value) {
  DiscStatus status = 1;
  DiscBuffer* b = value->GetText(&status);
  std::string s = status == kDiscOk && b ? std::string(b->Data() ? b->Data() : "", b->Length())
                                         : "<status " + std::to_string(status) + ">";
  if (b) b->Destroy();
  return s;
}

inline std::string Text(DiscOid* oid) { return Text(static_cast<DiscObject*>(oid)); }

inline std::string Bytes(DiscObject* value) {
  std::size_t n = 0;
  const std::uint8_t* p = value->GetBytes(&n, nullptr);
  return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}

// The n-th next allocation fails (once); the guard switches injection off.
struct FailAllocs {
  explicit FailAllocs(int n) { tavo_sim_FailAllocAfter(n); }
  ~FailAllocs() { tavo_sim_FailAllocAfter(0); }
};

}  // namespace disc_test
