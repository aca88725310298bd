/*
 * Implements the value without data, where the type code decides everything: Assign checks the
 * source's code and copies nothing, and Equals compares codes alone.
 */
#include "discovery/disc_Null.h"

std::int32_t DiscNullValue::Accept(DiscValueVisitor* visitor) {
  if (!visitor) return kDiscBadArgument;
  return visitor->VisitNull(this);
}

DiscObject* DiscNullValue::Clone(DiscStatus* status) {
  // Built directly rather than through disc_CloneOf, since there is no content to assign.
  DiscNullValue* copy = new (std::nothrow) DiscNullValue();
  if (!copy) {
    if (status) *status = kDiscNoMemory;
    return nullptr;
  }
  if (status) *status = kDiscOk;
  return copy;
}

DiscStatus DiscNullValue::Assign(DiscObject* source) {
  if (!source || source->GetType() != kDiscTypeNull) return kDiscBadArgument;
  return kDiscOk;
}

DiscTypeCode DiscNullValue::GetType() { return kDiscTypeNull; }

bool DiscNullValue::Equals(DiscObject* other) { return other && other->GetType() == kDiscTypeNull; }

void DiscNullValue::GetInterface(std::uint32_t id, void** out) {
  if (!out) return;
  if (id == DiscInterfaceId(kDiscTypeNull)) {
    *out = this;
    return;
  }
  // Ids other than this class's own are left to the base.
  DiscValue::GetInterface(id, out);
}
