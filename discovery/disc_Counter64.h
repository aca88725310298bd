// Counter64: two unsigned 32-bit halves. Text form: the decimal digits of the
// whole 64-bit number, read back by SetText. No element or index form.
#pragma once

#include "discovery/disc_Object.h"

class DiscCounter64Value : public DiscValue {
 public:
  std::int32_t Accept(DiscValueVisitor* visitor) override;
  DiscObject* Clone(DiscStatus* status) override;
  DiscStatus Assign(DiscObject* source) override;
  void Clear() override;
  DiscTypeCode GetType() override;
  bool Equals(DiscObject* other) override;
  void GetInterface(std::uint32_t id, void** out) override;
  std::uint32_t GetUInt32(DiscStatus* status) override;  // the low half
  std::uint32_t GetHigh32(DiscStatus* status) override;
  std::uint32_t GetLow32(DiscStatus* status) override;
  DiscStatus SetUInt32(std::uint32_t value) override;  // low = value, high = 0
  DiscStatus SetHigh32(std::uint32_t value) override;
  DiscStatus SetLow32(std::uint32_t value) override;  // high unchanged
  DiscStatus ToText(DiscBuffer* buffer) override;
  // Decimal digits only (no sign, no space), at most 2^64 - 1; anything
  // else -> -2 with the value 0. The empty text gives 0.
  DiscStatus SetText(const char* text) override;

 private:
  std::uint32_t high_ = 0;  // bits 63 to 32
  std::uint32_t low_ = 0;   // bits 31 to 0
};
