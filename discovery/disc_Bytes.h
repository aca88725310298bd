// OCTET STRING and Opaque: bytes of any length in a growable array. Each byte
// is one element; the index form is the length (unless implied) followed by
// the bytes. The address values derive from DiscByteValue and keep their
// length fixed.
#pragma once

#include "discovery/disc_Object.h"

// Storage grows in steps of 128 bytes and never shrinks while the value
// lives, so repeated stores of similar size do not reallocate.
struct DiscByteArray {
  std::uint8_t* data = nullptr;  // NULL until the first growth
  std::size_t length = 0;        // bytes in use
  std::size_t capacity = 0;      // bytes allocated: 0 or a multiple of 128

  // Room for at least n bytes; -3 leaves everything as it was.
  DiscStatus Grow(std::size_t n);
  DiscStatus AppendByte(std::uint8_t b);
  void Free();
};

class DiscByteValue : public DiscValue {
 public:
  ~DiscByteValue() override;
  std::int32_t Accept(DiscValueVisitor* visitor) override;
  DiscObject* Clone(DiscStatus* status) override;
  DiscStatus Assign(DiscObject* source) override;
  void Clear() override;  // length 0, the storage stays
  DiscTypeCode GetType() override;
  bool Equals(DiscObject* other) override;
  void GetInterface(std::uint32_t id, void** out) override;
  DiscStatus ToText(DiscBuffer* buffer) override;  // the bytes are the text
  const std::uint8_t* GetBytes(std::size_t* length, DiscStatus* status) override;
  DiscStatus SetText(const char* text) override;                              // NULL: empty
  DiscStatus SetBytes(const std::uint8_t* bytes, std::size_t length) override;  // NULL: empty
  std::size_t GetLength() override;
  std::size_t GetIndexLength(int implied) override;
  std::uint32_t GetElement(std::size_t index, DiscStatus* status) override;
  DiscStatus AppendToIndex(DiscOid* oid, int implied) override;
  DiscStatus ToIndex(DiscOid* oid, int implied) override;
  // Implied: count elements (0xffffffff or more than there are: all).
  DiscStatus FromIndex(DiscOid* oid, int implied, std::size_t count) override;

  const DiscByteArray& Storage() const { return bytes_; }

 protected:
  DiscByteArray bytes_;
};

class DiscOpaqueValue : public DiscByteValue {
 public:
  DiscObject* Clone(DiscStatus* status) override;
  DiscTypeCode GetType() override;
  void GetInterface(std::uint32_t id, void** out) override;
};
