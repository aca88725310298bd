/*
 * Implements the values that hold one 32-bit number, plus the tag value that holds only its code.
 * Text passes through the shared decimal routines, and the index form is a single identifier
 * element carrying the same 32 bits. Counter32 and TimeTicks inherit storage, Assign and Equals
 * from Gauge32; those methods ask the virtual GetType, so each class accepts only its own code.
 * Clone builds a new object of the exact class and, except for the tag value, fills it through
 * Assign.
 */
#include "discovery/disc_Numbers.h"

#include "discovery/disc_Create.h"
#include "discovery/disc_Decimal.h"
#include "discovery/disc_Oid.h"

// ---- INTEGER ---------------------------------------------------------------

std::int32_t DiscIntegerValue::Accept(DiscValueVisitor* visitor) {
  if (!visitor) return kDiscBadArgument;
  return visitor->VisitInteger(this);
}

DiscObject* DiscIntegerValue::Clone(DiscStatus* status) { return disc_CloneOf(this, status); }

DiscStatus DiscIntegerValue::Assign(DiscObject* source) {
  if (!source || source->GetType() != GetType()) return kDiscBadArgument;
  // No status is requested, because the type check above already settled that the source holds an
  // INTEGER code.
  value_ = source->GetInt32(nullptr);
  return kDiscOk;
}

void DiscIntegerValue::Clear() { value_ = 0; }

DiscTypeCode DiscIntegerValue::GetType() { return kDiscTypeInteger; }

bool DiscIntegerValue::Equals(DiscObject* other) {
  return other && other->GetType() == GetType() && other->GetInt32(nullptr) == value_;
}

void DiscIntegerValue::GetInterface(std::uint32_t id, void** out) {
  if (!out) return;
  if (id == DiscInterfaceId(kDiscTypeInteger)) {
    *out = this;
    return;
  }
  DiscValue::GetInterface(id, out);
}

std::int32_t DiscIntegerValue::GetInt32(DiscStatus* status) {
  if (status) *status = kDiscOk;
  return value_;
}

std::uint32_t DiscIntegerValue::GetUInt32(DiscStatus* status) {
  if (status) *status = kDiscOk;
  // The bits are reinterpreted, not range-checked: -1 reads as 4294967295, and SetUInt32 turns
  // that back into -1.
  return static_cast<std::uint32_t>(value_);
}

DiscStatus DiscIntegerValue::ToText(DiscBuffer* buffer) {
  if (!buffer) return kDiscBadArgument;
  // The longest text, -2147483648, takes 11 characters and the terminating zero.
  char text[24];
  disc_WriteSigned32(value_, text);
  return buffer->Set(text);
}

DiscStatus DiscIntegerValue::SetInt32(std::int32_t value) {
  value_ = value;
  return kDiscOk;
}

DiscStatus DiscIntegerValue::SetUInt32(std::uint32_t value) {
  value_ = static_cast<std::int32_t>(value);
  return kDiscOk;
}

DiscStatus DiscIntegerValue::SetText(const char* text) {
  if (!text) return kDiscBadArgument;
  // Text that is no number still succeeds: "abc" stores 0, "12x" stores 12, and 3000000000 is
  // clamped to 2147483647.
  value_ = disc_ReadSigned32(text);
  return kDiscOk;
}

std::size_t DiscIntegerValue::GetLength() { return 1; }

// The implied flag has no effect, since a single number always takes one element and needs no
// length in front.
DiscStatus DiscIntegerValue::AppendToIndex(DiscOid* oid, int) {
  if (!oid) return kDiscBadArgument;
  // Sub-identifiers are unsigned, so -1 is appended as 4294967295; FromIndex casts it back to -1.
  return oid->AppendSubId(static_cast<std::uint32_t>(value_));
}

DiscStatus DiscIntegerValue::ToIndex(DiscOid* oid, int) {
  if (!oid) return kDiscBadArgument;
  return oid->SetUInt32(static_cast<std::uint32_t>(value_));
}

DiscStatus DiscIntegerValue::FromIndex(DiscOid* oid, int, std::size_t) {
  if (!oid) return kDiscBadArgument;
  DiscStatus status = kDiscOk;
  // value_ is overwritten even when GetElement fails, so after a failing status its content means
  // nothing. The count argument is not consulted.
  value_ = static_cast<std::int32_t>(oid->GetElement(0, &status));
  return status;
}

// ---- Gauge32 ---------------------------------------------------------------

std::int32_t DiscGauge32Value::Accept(DiscValueVisitor* visitor) {
  if (!visitor) return kDiscBadArgument;
  return visitor->VisitGauge32(this);
}

DiscObject* DiscGauge32Value::Clone(DiscStatus* status) { return disc_CloneOf(this, status); }

DiscStatus DiscGauge32Value::Assign(DiscObject* source) {
  if (!source || source->GetType() != GetType()) return kDiscBadArgument;
  // Read with GetUInt32 because this family does not override GetInt32, which is left to the
  // DiscValue default.
  value_ = source->GetUInt32(nullptr);
  return kDiscOk;
}

void DiscGauge32Value::Clear() { value_ = 0; }

DiscTypeCode DiscGauge32Value::GetType() { return kDiscTypeGauge32; }

bool DiscGauge32Value::Equals(DiscObject* other) {
  return other && other->GetType() == GetType() && other->GetUInt32(nullptr) == value_;
}

void DiscGauge32Value::GetInterface(std::uint32_t id, void** out) {
  if (!out) return;
  // The pointer leaves as void* and DiscCast turns it straight back into the named class, so it
  // must be stored as exactly that class, with no other base type in between.
  if (id == DiscInterfaceId(kDiscTypeGauge32)) {
    *out = static_cast<DiscGauge32Value*>(this);
    return;
  }
  DiscValue::GetInterface(id, out);
}

std::uint32_t DiscGauge32Value::GetUInt32(DiscStatus* status) {
  if (status) *status = kDiscOk;
  return value_;
}

DiscStatus DiscGauge32Value::ToText(DiscBuffer* buffer) {
  if (!buffer) return kDiscBadArgument;
  char text[24];
  disc_WriteUnsigned(value_, text);
  return buffer->Set(text);
}

DiscStatus DiscGauge32Value::SetInt32(std::int32_t value) {
  // Negative input wraps instead of failing: -1 becomes 4294967295.
  value_ = static_cast<std::uint32_t>(value);
  return kDiscOk;
}

DiscStatus DiscGauge32Value::SetUInt32(std::uint32_t value) {
  value_ = value;
  return kDiscOk;
}

DiscStatus DiscGauge32Value::SetText(const char* text) {
  if (!text) return kDiscBadArgument;
  // A minus sign ends the number before it starts, so "-5" stores 0 and still succeeds; 5000000000
  // is clamped to 4294967295.
  value_ = disc_ReadUnsigned32(text);
  return kDiscOk;
}

std::size_t DiscGauge32Value::GetLength() { return 1; }

DiscStatus DiscGauge32Value::AppendToIndex(DiscOid* oid, int) {
  if (!oid) return kDiscBadArgument;
  return oid->AppendSubId(value_);
}

DiscStatus DiscGauge32Value::ToIndex(DiscOid* oid, int) {
  if (!oid) return kDiscBadArgument;
  return oid->SetUInt32(value_);
}

DiscStatus DiscGauge32Value::FromIndex(DiscOid* oid, int, std::size_t) {
  if (!oid) return kDiscBadArgument;
  DiscStatus status = kDiscOk;
  // As with INTEGER, the element is stored before the status is known.
  value_ = oid->GetElement(0, &status);
  return status;
}

// ---- Counter32 and TimeTicks: the Gauge32 store under their own code --------

std::int32_t DiscCounter32Value::Accept(DiscValueVisitor* visitor) {
  if (!visitor) return kDiscBadArgument;
  return visitor->VisitCounter32(this);
}

// Needed in each derived class: the inherited Clone would build a Gauge32, whose Assign refuses a
// source with the Counter32 code, and so would answer NULL.
DiscObject* DiscCounter32Value::Clone(DiscStatus* status) { return disc_CloneOf(this, status); }

// This override also steers the inherited Assign and Equals, which compare against GetType.
DiscTypeCode DiscCounter32Value::GetType() { return kDiscTypeCounter32; }

void DiscCounter32Value::GetInterface(std::uint32_t id, void** out) {
  if (!out) return;
  if (id == DiscInterfaceId(kDiscTypeCounter32)) {
    *out = this;
    return;
  }
  // Continues with Gauge32, so a Counter32 can also be obtained under the Gauge32 id.
  DiscGauge32Value::GetInterface(id, out);
}

std::int32_t DiscTimeTicksValue::Accept(DiscValueVisitor* visitor) {
  if (!visitor) return kDiscBadArgument;
  return visitor->VisitTimeTicks(this);
}

DiscObject* DiscTimeTicksValue::Clone(DiscStatus* status) { return disc_CloneOf(this, status); }

// A TimeTicks and a Gauge32 with the same number are therefore not equal.
DiscTypeCode DiscTimeTicksValue::GetType() { return kDiscTypeTimeTicks; }

void DiscTimeTicksValue::GetInterface(std::uint32_t id, void** out) {
  if (!out) return;
  if (id == DiscInterfaceId(kDiscTypeTimeTicks)) {
    *out = this;
    return;
  }
  DiscGauge32Value::GetInterface(id, out);
}

// ---- Tag value -------------------------------------------------------------

std::int32_t DiscTagValue::Accept(DiscValueVisitor* visitor) {
  if (!visitor) return kDiscBadArgument;
  return visitor->VisitTag(this);
}

DiscObject* DiscTagValue::Clone(DiscStatus* status) {
  // disc_CopyOf needs a default constructor, which this class lacks; passing code_ to the
  // constructor copies the whole state.
  DiscTagValue* copy = new (std::nothrow) DiscTagValue(code_);
  if (!copy) {
    if (status) *status = kDiscNoMemory;
    return nullptr;
  }
  if (status) *status = kDiscOk;
  return copy;
}

DiscStatus DiscTagValue::Assign(DiscObject* source) {
  if (!source || source->GetType() != code_) return kDiscBadArgument;
  // An equal code does not prove the class: an INTEGER reports 2, as does a tag value created with
  // 2. The cast makes sure that code_ can be read from the source.
  DiscTagValue* tag = DiscCast<DiscTagValue>(source, DiscInterfaceId(kDiscTypeTag));
  if (!tag) return kDiscBadArgument;
  code_ = tag->code_;
  return kDiscOk;
}

DiscTypeCode DiscTagValue::GetType() { return code_; }

// No class check here, unlike Assign: a tag value with code 2 equals any value that reports 2.
bool DiscTagValue::Equals(DiscObject* other) { return other && other->GetType() == code_; }

void DiscTagValue::GetInterface(std::uint32_t id, void** out) {
  if (!out) return;
  // The id is built from kDiscTypeTag, not from code_, so a tag value with code 2 does not answer
  // to the INTEGER id.
  if (id == DiscInterfaceId(kDiscTypeTag)) {
    *out = this;
    return;
  }
  DiscValue::GetInterface(id, out);
}
