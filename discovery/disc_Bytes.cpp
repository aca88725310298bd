/*
 * Stores a byte string in a growable array and converts it to and from text and index elements.
 * Setters reserve room through Grow, then copy, then set the length, so a failed allocation leaves
 * the old content. Derived types share this storage and differ in type code, which Assign and
 * Equals compare first. ToIndex empties the identifier and then goes through the virtual
 * AppendToIndex, so a derived form takes effect there too.
 */
#include "discovery/disc_Bytes.h"

#include <cstring>

#include "discovery/disc_Create.h"
#include "discovery/disc_Memory.h"
#include "discovery/disc_Oid.h"

// ---- Byte array ------------------------------------------------------------

DiscStatus DiscByteArray::Grow(std::size_t n) {
  if (capacity >= n) return kDiscOk;
  // Keeps the rounding below from wrapping.
  if (n > SIZE_MAX - 256) return kDiscNoMemory;
  // Rounds up past n: 100 gives 128, and 128 gives 256.
  std::size_t grown = (n / 128 + 1) * 128;
  // Held in a local, so data and capacity keep their values when no memory is left.
  auto* block = static_cast<std::uint8_t*>(disc_Realloc(data, grown));
  if (!block) return kDiscNoMemory;
  data = block;
  capacity = grown;
  return kDiscOk;
}

DiscStatus DiscByteArray::AppendByte(std::uint8_t b) {
  if (length == capacity) {
    DiscStatus status = Grow(length + 1);
    if (status != kDiscOk) return status;
  }
  data[length++] = b;
  return kDiscOk;
}

// Resets all fields, so the array can grow again afterwards.
void DiscByteArray::Free() {
  disc_Free(data);
  data = nullptr;
  length = capacity = 0;
}

// ---- OCTET STRING ----------------------------------------------------------

DiscByteValue::~DiscByteValue() { bytes_.Free(); }

std::int32_t DiscByteValue::Accept(DiscValueVisitor* visitor) {
  if (!visitor) return kDiscBadArgument;
  return visitor->VisitByte(this);
}

DiscObject* DiscByteValue::Clone(DiscStatus* status) { return disc_CloneOf(this, status); }

DiscStatus DiscByteValue::Assign(DiscObject* source) {
  // Equal type codes keep an address from taking on bytes of another length.
  if (!source || source->GetType() != GetType()) return kDiscBadArgument;
  DiscByteValue* other = DiscCast<DiscByteValue>(source, DiscInterfaceId(kDiscTypeOctetString));
  if (!other) return kDiscBadArgument;
  if (other == this) return kDiscOk;
  std::size_t n = other->bytes_.length;
  // An empty source may have no storage at all, so nothing is copied.
  if (n == 0) {
    bytes_.length = 0;
    return kDiscOk;
  }
  DiscStatus status = bytes_.Grow(n);
  if (status != kDiscOk) return status;
  std::memcpy(bytes_.data, other->bytes_.data, n);
  bytes_.length = n;
  return kDiscOk;
}

void DiscByteValue::Clear() { bytes_.length = 0; }

DiscTypeCode DiscByteValue::GetType() { return kDiscTypeOctetString; }

bool DiscByteValue::Equals(DiscObject* other) {
  if (!other || other->GetType() != GetType()) return false;
  DiscByteValue* bytes = DiscCast<DiscByteValue>(other, DiscInterfaceId(kDiscTypeOctetString));
  // The lengths held: an address value not yet through Init holds none.
  if (!bytes || bytes->GetLength() != GetLength() || bytes->bytes_.length != bytes_.length) return false;
  return bytes_.length == 0 || std::memcmp(bytes_.data, bytes->bytes_.data, bytes_.length) == 0;
}

void DiscByteValue::GetInterface(std::uint32_t id, void** out) {
  if (!out) return;
  if (id == DiscInterfaceId(kDiscTypeOctetString)) {
    *out = static_cast<DiscByteValue*>(this);
    return;
  }
  DiscValue::GetInterface(id, out);
}

DiscStatus DiscByteValue::ToText(DiscBuffer* buffer) {
  if (!buffer) return kDiscBadArgument;
  return buffer->Set(bytes_.data, bytes_.length);
}

// Hands out the value's own storage, not a copy. A later growth can move it, and it is NULL if
// nothing was ever stored.
const std::uint8_t* DiscByteValue::GetBytes(std::size_t* length, DiscStatus* status) {
  if (!length) {
    if (status) *status = kDiscBadArgument;
    return nullptr;
  }
  *length = bytes_.length;
  if (status) *status = kDiscOk;
  return bytes_.data;
}

DiscStatus DiscByteValue::SetText(const char* text) {
  if (!text) {
    bytes_.length = 0;
    return kDiscOk;
  }
  // Qualified, so a derived SetBytes with its fixed length does not step in.
  return DiscByteValue::SetBytes(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
}

DiscStatus DiscByteValue::SetBytes(const std::uint8_t* bytes, std::size_t length) {
  if (!bytes || length == 0) {
    bytes_.length = 0;
    return kDiscOk;
  }
  DiscStatus status = bytes_.Grow(length);
  if (status != kDiscOk) return status;
  // The source may overlap this storage. Such a range fits the capacity, so Grow has not moved it.
  std::memmove(bytes_.data, bytes, length);
  bytes_.length = length;
  return kDiscOk;
}

std::size_t DiscByteValue::GetLength() { return bytes_.length; }

std::size_t DiscByteValue::GetIndexLength(int implied) { return implied == 1 ? GetLength() : GetLength() + 1; }

std::uint32_t DiscByteValue::GetElement(std::size_t index, DiscStatus* status) {
  if (index >= bytes_.length) {
    if (status) *status = kDiscBadArgument;
    // No byte can have this value, so it marks a failure even without a status.
    return 0xffffffffu;
  }
  if (status) *status = kDiscOk;
  return bytes_.data[index];
}

// The text ab becomes 2.97.98, or 97.98 when implied. A failure part way leaves the elements added
// so far.
DiscStatus DiscByteValue::AppendToIndex(DiscOid* oid, int implied) {
  if (!oid) return kDiscBadArgument;
  if (implied == 0) {
    DiscStatus status = oid->AppendSubId(static_cast<std::uint32_t>(GetLength()));
    if (status != kDiscOk) return status;
  }
  for (std::size_t i = 0; i < bytes_.length; ++i) {
    DiscStatus status = oid->AppendSubId(bytes_.data[i]);
    if (status != kDiscOk) return status;
  }
  return kDiscOk;
}

DiscStatus DiscByteValue::ToIndex(DiscOid* oid, int implied) {
  if (!oid) return kDiscBadArgument;
  oid->Clear();
  return AppendToIndex(oid, implied);
}

DiscStatus DiscByteValue::FromIndex(DiscOid* oid, int implied, std::size_t count) {
  if (!oid) return kDiscBadArgument;
  Clear();
  std::size_t available = oid->GetLength();
  std::size_t n = 0;
  std::size_t first = 0;
  if (implied == 0) {
    DiscStatus status = kDiscOk;
    auto stated = static_cast<std::int32_t>(oid->GetElement(0, &status));
    if (status != kDiscOk) return status;
    // An element of 2^31 or more turns negative in the cast and is refused. available is at least
    // 1 here, because reading element 0 succeeded, so the subtraction cannot wrap.
    if (stated < 0 || static_cast<std::size_t>(stated) > available - 1) return kDiscOutOfRange;
    n = static_cast<std::size_t>(stated);
    first = 1;
  } else {
    n = (count == 0xffffffffu || count >= available) ? available : count;
  }
  if (n == 0) return kDiscOk;
  // Reserves everything at once, so AppendByte does not have to grow in the loop.
  DiscStatus status = bytes_.Grow(n);
  if (status != kDiscOk) return status;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t element = oid->GetElement(first + i, &status);
    if (status != kDiscOk) return status;
    // Bytes appended before the bad element stay in the value.
    if (element > 255) return kDiscOutOfRange;
    status = bytes_.AppendByte(static_cast<std::uint8_t>(element));
    if (status != kDiscOk) return status;
  }
  return kDiscOk;
}

// ---- Opaque: the byte string under its own code ------------------------------

DiscObject* DiscOpaqueValue::Clone(DiscStatus* status) { return disc_CloneOf(this, status); }

// The separate code keeps Assign and Equals from mixing Opaque with OCTET STRING. Accept is
// inherited, so visitors get an Opaque through VisitByte.
DiscTypeCode DiscOpaqueValue::GetType() { return kDiscTypeOpaque; }

// Other ids go to the base class, which answers the OCTET STRING id that Assign and Equals ask
// for.
void DiscOpaqueValue::GetInterface(std::uint32_t id, void** out) {
  if (!out) return;
  if (id == DiscInterfaceId(kDiscTypeOpaque)) {
    *out = this;
    return;
  }
  DiscByteValue::GetInterface(id, out);
}
