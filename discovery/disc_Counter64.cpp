/*
 * Keeps a 64-bit unsigned number as two 32-bit halves that can be read and set one by one. The
 * halves are joined only to write decimal text and split again after reading it.
 */
#include "discovery/disc_Counter64.h"

#include "discovery/disc_Create.h"
#include "discovery/disc_Decimal.h"

std::int32_t DiscCounter64Value::Accept(DiscValueVisitor* visitor) {
  if (!visitor) return kDiscBadArgument;
  return visitor->VisitCounter64(this);
}

DiscObject* DiscCounter64Value::Clone(DiscStatus* status) { return disc_CloneOf(this, status); }

DiscStatus DiscCounter64Value::Assign(DiscObject* source) {
  // The type is checked first, so both halves are sure to come from another 64-bit counter.
  if (!source || source->GetType() != GetType()) return kDiscBadArgument;
  high_ = source->GetHigh32(nullptr);
  low_ = source->GetLow32(nullptr);
  return kDiscOk;
}

void DiscCounter64Value::Clear() { high_ = low_ = 0; }

DiscTypeCode DiscCounter64Value::GetType() { return kDiscTypeCounter64; }

bool DiscCounter64Value::Equals(DiscObject* other) {
  return other && other->GetType() == GetType() && other->GetHigh32(nullptr) == high_ &&
         other->GetLow32(nullptr) == low_;
}

void DiscCounter64Value::GetInterface(std::uint32_t id, void** out) {
  if (!out) return;
  if (id == DiscInterfaceId(kDiscTypeCounter64)) {
    *out = this;
    return;
  }
  DiscValue::GetInterface(id, out);
}

std::uint32_t DiscCounter64Value::GetUInt32(DiscStatus* status) { return GetLow32(status); }

std::uint32_t DiscCounter64Value::GetHigh32(DiscStatus* status) {
  if (status) *status = kDiscOk;
  return high_;
}

std::uint32_t DiscCounter64Value::GetLow32(DiscStatus* status) {
  if (status) *status = kDiscOk;
  return low_;
}

// Sets the whole number, so the high half becomes 0; SetLow32 leaves it alone.
DiscStatus DiscCounter64Value::SetUInt32(std::uint32_t value) {
  low_ = value;
  high_ = 0;
  return kDiscOk;
}

DiscStatus DiscCounter64Value::SetHigh32(std::uint32_t value) {
  high_ = value;
  return kDiscOk;
}

DiscStatus DiscCounter64Value::SetLow32(std::uint32_t value) {
  low_ = value;
  return kDiscOk;
}

DiscStatus DiscCounter64Value::ToText(DiscBuffer* buffer) {
  if (!buffer) return kDiscBadArgument;
  // The largest value has 20 digits, plus a closing zero.
  char text[24];
  disc_WriteUnsigned((static_cast<std::uint64_t>(high_) << 32) | low_, text);
  return buffer->Set(text);
}

DiscStatus DiscCounter64Value::SetText(const char* text) {
  if (!text) return kDiscBadArgument;
  // The halves are stored only after the last digit, so bad text leaves 0. Empty text gives 0 and
  // succeeds.
  Clear();
  std::uint64_t v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return kDiscBadArgument;
    std::uint64_t digit = static_cast<std::uint64_t>(*p - '0');
    // Tested before multiplying, which could wrap: 18446744073709551615 passes, and a last digit
    // of 6 is refused.
    if (v > (UINT64_MAX - digit) / 10) return kDiscBadArgument;
    v = v * 10 + digit;
  }
  // 4294967297 is split into 1 and 1.
  high_ = static_cast<std::uint32_t>(v >> 32);
  low_ = static_cast<std::uint32_t>(v);
  return kDiscOk;
}
