// The NULL value: no data; equal to every value of type code 5.
#pragma once

#include "discovery/disc_Object.h"

class DiscNullValue : public DiscValue {
 public:
  std::int32_t Accept(DiscValueVisitor* visitor) override;
  DiscObject* Clone(DiscStatus* status) override;
  DiscStatus Assign(DiscObject* source) override;
  DiscTypeCode GetType() override;
  bool Equals(DiscObject* other) override;
  void GetInterface(std::uint32_t id, void** out) override;
};
