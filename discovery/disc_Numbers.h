// The single-number values: INTEGER (signed), Gauge32 (unsigned), and the
// classes that share the Gauge32 store under their own type code, Counter32
// and TimeTicks; and the tag value, which is its type code alone. Index form
// of a number: one element. Text form: decimal.
#pragma once

#include "discovery/disc_Object.h"

class DiscIntegerValue : public DiscValue {
 public:
  std::int32_t Accept(DiscValueVisitor* visitor) override;
  DiscObject* Clone(DiscStatus* status) override;
  DiscStatus Assign(DiscObject* source) override;
  void Clear() override;
  DiscTypeCode GetType() override;
  bool Equals(DiscObject* other) override;
  void GetInterface(std::uint32_t id, void** out) override;
  std::int32_t GetInt32(DiscStatus* status) override;
  std::uint32_t GetUInt32(DiscStatus* status) override;  // the same 32 bits
  DiscStatus ToText(DiscBuffer* buffer) override;
  DiscStatus SetInt32(std::int32_t value) override;
  DiscStatus SetUInt32(std::uint32_t value) override;  // the same 32 bits
  DiscStatus SetText(const char* text) override;
  std::size_t GetLength() override;
  DiscStatus AppendToIndex(DiscOid* oid, int implied) override;
  DiscStatus ToIndex(DiscOid* oid, int implied) override;
  DiscStatus FromIndex(DiscOid* oid, int implied, std::size_t count) override;

 private:
  std::int32_t value_ = 0;
};

class DiscGauge32Value : public DiscValue {
 public:
  std::int32_t Accept(DiscValueVisitor* visitor) override;
  DiscObject* Clone(DiscStatus* status) override;
  DiscStatus Assign(DiscObject* source) override;
  void Clear() override;
  DiscTypeCode GetType() override;
  bool Equals(DiscObject* other) override;
  void GetInterface(std::uint32_t id, void** out) override;
  std::uint32_t GetUInt32(DiscStatus* status) override;
  DiscStatus ToText(DiscBuffer* buffer) override;
  DiscStatus SetInt32(std::int32_t value) override;  // the same 32 bits
  DiscStatus SetUInt32(std::uint32_t value) override;
  DiscStatus SetText(const char* text) override;
  std::size_t GetLength() override;
  DiscStatus AppendToIndex(DiscOid* oid, int implied) override;
  DiscStatus ToIndex(DiscOid* oid, int implied) override;
  DiscStatus FromIndex(DiscOid* oid, int implied, std::size_t count) override;

 private:
  std::uint32_t value_ = 0;
};

class DiscCounter32Value : public DiscGauge32Value {
 public:
  std::int32_t Accept(DiscValueVisitor* visitor) override;
  DiscObject* Clone(DiscStatus* status) override;
  DiscTypeCode GetType() override;
  void GetInterface(std::uint32_t id, void** out) override;
};

class DiscTimeTicksValue : public DiscGauge32Value {
 public:
  std::int32_t Accept(DiscValueVisitor* visitor) override;
  DiscObject* Clone(DiscStatus* status) override;
  DiscTypeCode GetType() override;
  void GetInterface(std::uint32_t id, void** out) override;
};

class DiscTagValue : public DiscValue {
 public:
  explicit DiscTagValue(DiscTypeCode code) : code_(code) {}
  std::int32_t Accept(DiscValueVisitor* visitor) override;
  DiscObject* Clone(DiscStatus* status) override;
  // Only from another tag value with the same code.
  DiscStatus Assign(DiscObject* source) override;
  DiscTypeCode GetType() override;
  bool Equals(DiscObject* other) override;  // equal type codes
  void GetInterface(std::uint32_t id, void** out) override;

 private:
  DiscTypeCode code_;
};
