// The discovery object model: SNMP variable values as objects that all answer
// one generic interface, DiscObject. Every value answers the operations that
// make sense for its type and "not supported" (kDiscNotSupported) for the
// rest; getters then return a neutral value (-1, 0xffff, 0xffffffff, NULL).
//
// Results are DiscStatus codes, returned or stored through an optional status
// out-pointer (NULL: the caller does not want it). Values are created by the
// library's creation functions (below) or Clone, belong to their creator and
// are destroyed with Release at once (no reference count). Buffers handed out
// by GetText and GetByteBuffer belong to the caller (DiscBuffer::Destroy).
// No locks: one value is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "discovery/disc_Buffer.h"
#include "platform/wintypes.h"

using DiscTypeCode = std::int32_t;

// Type codes: the ASN.1 tags of the SNMP SMI types and the library's own.
constexpr DiscTypeCode kDiscTypeInteger = 0x02;
constexpr DiscTypeCode kDiscTypeOctetString = 0x04;
constexpr DiscTypeCode kDiscTypeNull = 0x05;
constexpr DiscTypeCode kDiscTypeOid = 0x06;
constexpr DiscTypeCode kDiscTypeIpAddress = 0x40;
constexpr DiscTypeCode kDiscTypeCounter32 = 0x41;
constexpr DiscTypeCode kDiscTypeGauge32 = 0x42;
constexpr DiscTypeCode kDiscTypeTimeTicks = 0x43;
constexpr DiscTypeCode kDiscTypeOpaque = 0x44;
constexpr DiscTypeCode kDiscTypeCounter64 = 0x46;
constexpr DiscTypeCode kDiscTypeTag = 0xff01;
constexpr DiscTypeCode kDiscTypeUdpAddress = 0xff02;
constexpr DiscTypeCode kDiscTypeIpxAddress = 0xff03;

// Interface ids: a class answers 0xf0000000 plus its type code.
constexpr std::uint32_t DiscInterfaceId(DiscTypeCode code) { return 0xf0000000u + static_cast<std::uint32_t>(code); }
constexpr std::uint32_t kDiscIdValue = 0xf000ff00u;   // the object as DiscValue
constexpr std::uint32_t kDiscIdObject = 0x0000ff00u;  // the object's DiscObject

// Transport-domain numbers that lead the address index forms (snmpUDPDomain,
// snmpIPXDomain).
constexpr std::uint32_t kDiscUdpDomain = 1;
constexpr std::uint32_t kDiscIpxDomain = 5;

class DiscOid;
class DiscValueVisitor;

// Every operation that takes a DiscObject, DiscOid or DiscBuffer answers
// kDiscBadArgument for NULL (Equals: false). Implied flag: 0 means a
// variable-length index form begins with its own length.
class DiscObject {
 public:
  virtual std::int32_t Accept(DiscValueVisitor* visitor) = 0;  // the visit operation's result
  virtual void Release() = 0;
  virtual DiscObject* Clone(DiscStatus* status) = 0;  // NULL + -3 when memory is exhausted
  virtual DiscStatus Assign(DiscObject* source) = 0;  // same type code required, else -2
  virtual void Clear() = 0;
  virtual DiscTypeCode GetType() = 0;
  virtual bool Equals(DiscObject* other) = 0;  // same type code and content
  virtual void* GetTypedObject() = 0;
  // Stores the object typed as the class the id names, or NULL; nothing
  // when out is NULL.
  virtual void GetInterface(std::uint32_t id, void** out) = 0;
  virtual bool IsValid() = 0;
  virtual std::int32_t GetInt32(DiscStatus* status) = 0;
  virtual std::uint32_t GetUInt32(DiscStatus* status) = 0;
  // A new buffer with the text (also when the status is not 0), or NULL + -3.
  virtual DiscBuffer* GetText(DiscStatus* status) = 0;
  virtual DiscStatus ToText(DiscBuffer* buffer) = 0;
  // The value's own bytes, valid until the value changes.
  virtual const std::uint8_t* GetBytes(std::size_t* length, DiscStatus* status) = 0;
  virtual DiscBuffer* GetByteBuffer(DiscStatus* status) = 0;
  virtual DiscStatus ToBytes(DiscBuffer* buffer) = 0;
  virtual std::uint16_t GetUInt16(DiscStatus* status) = 0;
  virtual std::uint32_t GetHigh32(DiscStatus* status) = 0;
  virtual std::uint32_t GetLow32(DiscStatus* status) = 0;
  virtual DiscStatus SetInt32(std::int32_t value) = 0;
  virtual DiscStatus SetUInt32(std::uint32_t value) = 0;
  virtual DiscStatus SetText(const char* text) = 0;
  virtual DiscStatus SetTextFrom(DiscBuffer* buffer) = 0;
  virtual DiscStatus SetBytes(const std::uint8_t* bytes, std::size_t length) = 0;
  virtual DiscStatus SetBytesFrom(DiscBuffer* buffer) = 0;
  virtual DiscStatus SetUInt16(std::uint16_t value) = 0;
  virtual DiscStatus SetHigh32(std::uint32_t value) = 0;
  virtual DiscStatus SetLow32(std::uint32_t value) = 0;
  virtual std::size_t GetLength() = 0;  // number of elements
  // Number of sub-identifiers AppendToIndex writes with the same flag.
  virtual std::size_t GetIndexLength(int implied) = 0;
  virtual std::uint32_t GetElement(std::size_t index, DiscStatus* status) = 0;
  // Adds the value's index form at the end of the identifier.
  virtual DiscStatus AppendToIndex(DiscOid* oid, int implied) = 0;
  // Makes the identifier hold exactly the value's index form.
  virtual DiscStatus ToIndex(DiscOid* oid, int implied) = 0;
  // Clears the value and reads it from the identifier's elements, from 0.
  virtual DiscStatus FromIndex(DiscOid* oid, int implied, std::size_t count) = 0;

 protected:
  ~DiscObject() = default;
};

// Double dispatch on the class; each entry gets the visited value's
// DiscObject (the identifier: its DiscOid). Opaque values come through the
// OCTET STRING entry.
class DiscValueVisitor {
 public:
  virtual std::int32_t VisitOid(DiscOid* value) = 0;
  virtual std::int32_t VisitByte(DiscObject* value) = 0;
  virtual std::int32_t VisitInteger(DiscObject* value) = 0;
  virtual std::int32_t VisitNull(DiscObject* value) = 0;
  virtual std::int32_t VisitCounter32(DiscObject* value) = 0;
  virtual std::int32_t VisitGauge32(DiscObject* value) = 0;
  virtual std::int32_t VisitTimeTicks(DiscObject* value) = 0;
  virtual std::int32_t VisitCounter64(DiscObject* value) = 0;
  virtual std::int32_t VisitIpAddress(DiscObject* value) = 0;
  virtual std::int32_t VisitUdpAddress(DiscObject* value) = 0;
  virtual std::int32_t VisitIpxAddress(DiscObject* value) = 0;
  virtual std::int32_t VisitTag(DiscObject* value) = 0;

 protected:
  ~DiscValueVisitor() = default;
};

// The common base of all values: the defaults of every operation a class
// does not answer, the second construction step and the end of the
// GetInterface chain. Values live on the process heap, so the platform's
// allocation-failure injection reaches every creation and growth.
class DiscValue : public virtual DiscObject {
 public:
  virtual ~DiscValue();
  // Second construction step; only the address values need it.
  virtual DiscStatus Init();

  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, const std::nothrow_t&) noexcept;

  void Release() override;
  void Clear() override;
  void* GetTypedObject() override;
  void GetInterface(std::uint32_t id, void** out) override;
  bool IsValid() override;
  std::int32_t GetInt32(DiscStatus* status) override;
  std::uint32_t GetUInt32(DiscStatus* status) override;
  DiscBuffer* GetText(DiscStatus* status) override;
  DiscStatus ToText(DiscBuffer* buffer) override;
  const std::uint8_t* GetBytes(std::size_t* length, DiscStatus* status) override;
  DiscBuffer* GetByteBuffer(DiscStatus* status) override;
  DiscStatus ToBytes(DiscBuffer* buffer) override;
  std::uint16_t GetUInt16(DiscStatus* status) override;
  std::uint32_t GetHigh32(DiscStatus* status) override;
  std::uint32_t GetLow32(DiscStatus* status) override;
  DiscStatus SetInt32(std::int32_t value) override;
  DiscStatus SetUInt32(std::uint32_t value) override;
  DiscStatus SetText(const char* text) override;
  DiscStatus SetTextFrom(DiscBuffer* buffer) override;
  DiscStatus SetBytes(const std::uint8_t* bytes, std::size_t length) override;
  DiscStatus SetBytesFrom(DiscBuffer* buffer) override;
  DiscStatus SetUInt16(std::uint16_t value) override;
  DiscStatus SetHigh32(std::uint32_t value) override;
  DiscStatus SetLow32(std::uint32_t value) override;
  std::size_t GetLength() override;
  std::size_t GetIndexLength(int implied) override;
  std::uint32_t GetElement(std::size_t index, DiscStatus* status) override;
  DiscStatus AppendToIndex(DiscOid* oid, int implied) override;
  DiscStatus ToIndex(DiscOid* oid, int implied) override;
  DiscStatus FromIndex(DiscOid* oid, int implied, std::size_t count) override;
};

// Holds a value for the length of a block and releases it at the end.
class DiscHolder {
 public:
  explicit DiscHolder(DiscObject* value = nullptr) : value_(value) {}
  ~DiscHolder() {
    if (value_) value_->Release();
  }
  DiscHolder(const DiscHolder&) = delete;
  DiscHolder& operator=(const DiscHolder&) = delete;
  DiscObject* get() const { return value_; }
  DiscObject* operator->() const { return value_; }
  DiscObject* release() {
    DiscObject* v = value_;
    value_ = nullptr;
    return v;
  }

 private:
  DiscObject* value_;
};

// The typed interface of `id` on value, or NULL (the library's cast).
template <class T>
T* DiscCast(DiscObject* value, std::uint32_t id) {
  void* out = nullptr;
  if (value) value->GetInterface(id, &out);
  return static_cast<T*>(out);
}

// ---- Exports of the discovery object library ------------------------------
// Creation functions answer the new value or NULL; the status (optional)
// says why: -3 memory exhausted, else the failing step's status.
extern "C" {
// GetInterface of value; nothing happens for a NULL value or out-pointer.
TAVO_EXPORT void DiscGetInterface(DiscObject* value, std::uint32_t id, void** out);
// A new empty value of the class with that type code (number 0, no bytes,
// address all zero). A code no class owns gives a tag value with that code.
TAVO_EXPORT DiscObject* DiscCreateValue(DiscTypeCode code, DiscStatus* status);
// A copy of source, which must report the class's type code (-2 otherwise,
// and for NULL).
TAVO_EXPORT DiscObject* DiscCreateIntegerValue(DiscObject* source, DiscStatus* status);
TAVO_EXPORT DiscObject* DiscCreateGauge32Value(DiscObject* source, DiscStatus* status);
TAVO_EXPORT DiscObject* DiscCreateCounter32Value(DiscObject* source, DiscStatus* status);
TAVO_EXPORT DiscObject* DiscCreateTimeTicksValue(DiscObject* source, DiscStatus* status);
TAVO_EXPORT DiscObject* DiscCreateCounter64Value(DiscObject* source, DiscStatus* status);
TAVO_EXPORT DiscObject* DiscCreateNullValue(DiscObject* source, DiscStatus* status);
TAVO_EXPORT DiscObject* DiscCreateByteValue(DiscObject* source, DiscStatus* status);
TAVO_EXPORT DiscObject* DiscCreateOpaqueValue(DiscObject* source, DiscStatus* status);
TAVO_EXPORT DiscObject* DiscCreateIpAddressValue(DiscObject* source, DiscStatus* status);
TAVO_EXPORT DiscObject* DiscCreateIpxAddressValue(DiscObject* source, DiscStatus* status);
TAVO_EXPORT DiscObject* DiscCreateUdpAddressValue(DiscObject* source, DiscStatus* status);
TAVO_EXPORT DiscObject* DiscCreateOidValue(DiscObject* source, DiscStatus* status);
// A Counter64 from its two halves.
TAVO_EXPORT DiscObject* DiscCreateCounter64FromHalves(std::uint32_t high, std::uint32_t low, DiscStatus* status);
// A value that is only its type code.
TAVO_EXPORT DiscObject* DiscCreateTagValue(DiscTypeCode code, DiscStatus* status);
// A new empty buffer, NULL when memory is exhausted.
TAVO_EXPORT DiscBuffer* DiscCreateBuffer();
}
