/*
 * Holds addresses as a fixed number of bytes and converts them to and from text, integers and the
 * elements of an index. Init comes first: it stores the zero bytes whose length the text and
 * integer methods check before they touch the data. Text in both directions runs through one field
 * table per type, and index reading checks the leading elements before ReadAddressBytes fills the
 * storage. Writing an index is left to DiscByteValue, with the UDP and IPX types putting their
 * domain number in front.
 */
#include "discovery/disc_Addresses.h"

#include <cstring>

#include "discovery/disc_Create.h"
#include "discovery/disc_Oid.h"
#include "discovery/disc_Scan.h"

namespace {

// The lengths serve as the least the stored bytes must reach, as the exact size SetBytes takes and
// as the length element of an index.
constexpr std::size_t kIpLength = 4;
constexpr std::size_t kUdpLength = 6;
constexpr std::size_t kIpxLength = 12;

// The text forms: ToText writes and SetText reads these fields.
constexpr DiscTextField kIpText[] = {{10, 0, '.'}, {10, 0, '.'}, {10, 0, '.'}, {10, 0, 0}};
// The port is one decimal field although it fills two bytes, so SetText checks it against 65535
// and the others against 255.
constexpr DiscTextField kUdpText[] = {{10, 0, '.'}, {10, 0, '.'}, {10, 0, '.'}, {10, 0, ':'}, {10, 0, 0}};
// Ten fields of one byte and a last one of two. A separator of 0 lets digits run together: network
// bytes 0, 0, 0, 1 read 00000001 before the first colon.
constexpr DiscTextField kIpxText[] = {{16, 2, 0}, {16, 2, 0}, {16, 2, 0}, {16, 2, ':'}, {16, 2, 0}, {16, 2, 0},
                                      {16, 2, 0}, {16, 2, 0}, {16, 2, 0}, {16, 2, ':'}, {16, 4, 0}};

// Reads `length` bytes of an address from the identifier's elements from
// `first` on into the value's storage, which holds no bytes yet.
DiscStatus ReadAddressBytes(DiscOid* oid, std::size_t first, std::size_t length, DiscByteArray& bytes) {
  // Grow only makes room; it neither sets bytes nor changes the length.
  DiscStatus status = bytes.Grow(length);
  if (status != kDiscOk) return status;
  for (std::size_t i = 0; i < length; ++i) {
    std::uint32_t element = oid->GetElement(first + i, &status);
    if (status != kDiscOk) return status;
    // Elements have 32 bits, so the check must precede the cast: 256 would otherwise be stored as
    // 0.
    if (element > 255) return kDiscOutOfRange;
    bytes.data[i] = static_cast<std::uint8_t>(element);
  }
  // Set last, so a failed read leaves the length as it was. A value past Init then keeps its fixed
  // size, with the elements read so far in front of the zeros from Clear.
  bytes.length = length;
  return kDiscOk;
}

// The leading element of an index form must be `expected`.
DiscStatus CheckElement(DiscOid* oid, std::size_t index, std::uint32_t expected) {
  // A missing element gives GetElement's own status; one that is there but differs gives
  // kDiscOutOfRange.
  DiscStatus status = kDiscOk;
  std::uint32_t element = oid->GetElement(index, &status);
  if (status != kDiscOk) return status;
  return element == expected ? kDiscOk : kDiscOutOfRange;
}

}  // namespace

// ---- IPv4 ------------------------------------------------------------------

DiscStatus DiscIpAddressValue::MakeZeroBytes(std::size_t n) {
  DiscStatus status = bytes_.Grow(n);
  if (status != kDiscOk) return status;
  // New storage has no defined content, so the zeros have to be written.
  std::memset(bytes_.data, 0, n);
  bytes_.length = n;
  return kDiscOk;
}

DiscStatus DiscIpAddressValue::Init() { return MakeZeroBytes(kIpLength); }

// Double dispatch: the visitor's method for this type runs and its result is handed back
// unchanged.
std::int32_t DiscIpAddressValue::Accept(DiscValueVisitor* visitor) {
  if (!visitor) return kDiscBadArgument;
  return visitor->VisitIpAddress(this);
}

// Each class overrides this so that disc_CloneOf gets a pointer of the class's own type.
DiscObject* DiscIpAddressValue::Clone(DiscStatus* status) { return disc_CloneOf(this, status); }

// Zeroes the bytes but keeps the length, unlike the base class. With length 0 the later SetText
// and SetUInt32 would refuse the value. Before Init there is no storage to zero.
void DiscIpAddressValue::Clear() {
  if (bytes_.data) std::memset(bytes_.data, 0, bytes_.length);
}

DiscTypeCode DiscIpAddressValue::GetType() { return kDiscTypeIpAddress; }

void DiscIpAddressValue::GetInterface(std::uint32_t id, void** out) {
  if (!out) return;
  if (id == DiscInterfaceId(kDiscTypeIpAddress)) {
    *out = static_cast<DiscIpAddressValue*>(this);
    return;
  }
  DiscByteValue::GetInterface(id, out);
}

// Also serves UDP values, which inherit it and give their IPv4 part.
std::uint32_t DiscIpAddressValue::GetUInt32(DiscStatus* status) {
  if (bytes_.length < kIpLength) {
    // Only when Init was left out.
    if (status) *status = kDiscBadArgument;
    return 0;
  }
  if (status) *status = kDiscOk;
  const std::uint8_t* b = bytes_.data;
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

DiscStatus DiscIpAddressValue::SetUInt32(std::uint32_t value) {
  if (bytes_.length < kIpLength) return kDiscBadArgument;
  // Shifts by 24, 16, 8 and 0: 0x0A000001 is stored as 10, 0, 0, 1. In a UDP value the port bytes
  // stay untouched.
  for (int i = 0; i < 4; ++i) bytes_.data[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  return kDiscOk;
}

DiscStatus DiscIpAddressValue::ToText(DiscBuffer* buffer) {
  if (!buffer) return kDiscBadArgument;
  if (bytes_.length < kIpLength) return kDiscBadArgument;
  std::uint32_t fields[4];
  for (int i = 0; i < 4; ++i) fields[i] = bytes_.data[i];
  char text[16];
  std::size_t n = disc_FormatFields(kIpText, 4, fields, text, sizeof text);
  if (n == 0) return kDiscBadArgument;
  return buffer->Set(text, n);
}

DiscStatus DiscIpAddressValue::SetText(const char* text) {
  if (!text) return kDiscBadArgument;
  if (bytes_.length < kIpLength) return kDiscBadArgument;
  Clear();
  std::uint64_t fields[4];
  if (disc_ScanFields(text, kIpText, 4, fields) < 4) return kDiscBadArgument;
  for (int i = 0; i < 4; ++i) {
    if (fields[i] > 255) return kDiscBadArgument;
    bytes_.data[i] = static_cast<std::uint8_t>(fields[i]);
  }
  return kDiscOk;
}

// NULL or another length is an error here, whereas the base class would empty the value or take
// any length. The base call is qualified because a virtual one would come back to this method.
DiscStatus DiscIpAddressValue::SetBytes(const std::uint8_t* bytes, std::size_t length) {
  if (!bytes || length != kIpLength) return kDiscBadArgument;
  return DiscByteValue::SetBytes(bytes, length);
}

// The constant, not the stored length, so it holds even before Init.
std::size_t DiscIpAddressValue::GetLength() { return kIpLength; }

DiscStatus DiscIpAddressValue::FromIndex(DiscOid* oid, int implied, std::size_t) {
  if (!oid) return kDiscBadArgument;
  Clear();
  std::size_t first = 0;
  if (implied == 0) {
    DiscStatus status = CheckElement(oid, 0, kIpLength);
    if (status != kDiscOk) return status;
    first = 1;
  }
  return ReadAddressBytes(oid, first, kIpLength, bytes_);
}

// ---- UDP address -----------------------------------------------------------

DiscStatus DiscUdpAddressValue::Init() { return MakeZeroBytes(kUdpLength); }

std::int32_t DiscUdpAddressValue::Accept(DiscValueVisitor* visitor) {
  if (!visitor) return kDiscBadArgument;
  return visitor->VisitUdpAddress(this);
}

DiscObject* DiscUdpAddressValue::Clone(DiscStatus* status) { return disc_CloneOf(this, status); }

// Address and port both become 0; the length stays 6.
void DiscUdpAddressValue::Clear() {
  if (bytes_.data) std::memset(bytes_.data, 0, bytes_.length);
}

DiscTypeCode DiscUdpAddressValue::GetType() { return kDiscTypeUdpAddress; }

void DiscUdpAddressValue::GetInterface(std::uint32_t id, void** out) {
  if (!out) return;
  if (id == DiscInterfaceId(kDiscTypeUdpAddress)) {
    *out = this;
    return;
  }
  DiscByteValue::GetInterface(id, out);
}

DiscStatus DiscUdpAddressValue::ToText(DiscBuffer* buffer) {
  if (!buffer) return kDiscBadArgument;
  if (bytes_.length < kUdpLength) return kDiscBadArgument;
  std::uint32_t fields[5];
  for (int i = 0; i < 4; ++i) fields[i] = bytes_.data[i];
  // The length was checked above, so the status can be dropped.
  fields[4] = GetUInt16(nullptr);
  char text[24];
  std::size_t n = disc_FormatFields(kUdpText, 5, fields, text, sizeof text);
  if (n == 0) return kDiscBadArgument;
  return buffer->Set(text, n);
}

DiscStatus DiscUdpAddressValue::SetText(const char* text) {
  if (!text) return kDiscBadArgument;
  if (bytes_.length < kUdpLength) return kDiscBadArgument;
  Clear();
  std::uint64_t fields[5];
  if (disc_ScanFields(text, kUdpText, 5, fields) < 5) return kDiscBadArgument;
  for (int i = 0; i < 4; ++i) {
    if (fields[i] > 255) return kDiscBadArgument;
    bytes_.data[i] = static_cast<std::uint8_t>(fields[i]);
  }
  if (fields[4] > 65535) return kDiscBadArgument;
  return SetUInt16(static_cast<std::uint16_t>(fields[4]));
}

// A result of 0 may be a real port; only the status tells it from a value without its bytes.
std::uint16_t DiscUdpAddressValue::GetUInt16(DiscStatus* status) {
  if (bytes_.length < kUdpLength) {
    if (status) *status = kDiscBadArgument;
    return 0;
  }
  if (status) *status = kDiscOk;
  // Most significant byte first: 31 and 144 give 31 * 256 + 144 = 8080.
  return static_cast<std::uint16_t>(bytes_.data[4] * 256 + bytes_.data[5]);
}

DiscStatus DiscUdpAddressValue::SetUInt16(std::uint16_t value) {
  if (bytes_.length < kUdpLength) return kDiscBadArgument;
  // The reverse split: 8080 / 256 = 31, and the remainder is 144.
  bytes_.data[4] = static_cast<std::uint8_t>(value / 256);
  bytes_.data[5] = static_cast<std::uint8_t>(value % 256);
  return kDiscOk;
}

DiscStatus DiscUdpAddressValue::SetBytes(const std::uint8_t* bytes, std::size_t length) {
  if (!bytes || length != kUdpLength) return kDiscBadArgument;
  return DiscByteValue::SetBytes(bytes, length);
}

std::size_t DiscUdpAddressValue::GetLength() { return kUdpLength; }

// One domain element and six bytes make 7; the length element makes 8. This must agree with what
// AppendToIndex writes.
std::size_t DiscUdpAddressValue::GetIndexLength(int implied) { return implied == 1 ? 7 : 8; }

DiscStatus DiscUdpAddressValue::AppendToIndex(DiscOid* oid, int implied) {
  if (!oid) return kDiscBadArgument;
  DiscStatus status = oid->AppendSubId(kDiscUdpDomain);
  if (status != kDiscOk) return status;
  return DiscByteValue::AppendToIndex(oid, implied);
}

// Reads back what AppendToIndex writes. The value is cleared before the checks, so a wrong domain
// or length leaves it all zeros.
DiscStatus DiscUdpAddressValue::FromIndex(DiscOid* oid, int implied, std::size_t) {
  if (!oid) return kDiscBadArgument;
  Clear();
  DiscStatus status = CheckElement(oid, 0, kDiscUdpDomain);
  if (status != kDiscOk) return status;
  std::size_t first = 1;
  if (implied == 0) {
    status = CheckElement(oid, 1, kUdpLength);
    if (status != kDiscOk) return status;
    // The bytes start after domain and length, or right after the domain when the length is
    // implied.
    first = 2;
  }
  return ReadAddressBytes(oid, first, kUdpLength, bytes_);
}

// ---- IPX address -----------------------------------------------------------

DiscStatus DiscIpxAddressValue::Init() {
  // This class derives straight from DiscByteValue and so does not have MakeZeroBytes.
  DiscStatus status = bytes_.Grow(kIpxLength);
  if (status != kDiscOk) return status;
  std::memset(bytes_.data, 0, kIpxLength);
  bytes_.length = kIpxLength;
  return kDiscOk;
}

std::int32_t DiscIpxAddressValue::Accept(DiscValueVisitor* visitor) {
  if (!visitor) return kDiscBadArgument;
  return visitor->VisitIpxAddress(this);
}

DiscObject* DiscIpxAddressValue::Clone(DiscStatus* status) { return disc_CloneOf(this, status); }

// Keeps the 12 bytes in use, which SetText relies on when it stores fields right after this call.
void DiscIpxAddressValue::Clear() {
  if (bytes_.data) std::memset(bytes_.data, 0, bytes_.length);
}

DiscTypeCode DiscIpxAddressValue::GetType() { return kDiscTypeIpxAddress; }

void DiscIpxAddressValue::GetInterface(std::uint32_t id, void** out) {
  if (!out) return;
  if (id == DiscInterfaceId(kDiscTypeIpxAddress)) {
    *out = this;
    return;
  }
  DiscByteValue::GetInterface(id, out);
}

DiscStatus DiscIpxAddressValue::ToText(DiscBuffer* buffer) {
  if (!buffer) return kDiscBadArgument;
  if (bytes_.length < kIpxLength) return kDiscBadArgument;
  std::uint32_t fields[11];
  for (int i = 0; i < 10; ++i) fields[i] = bytes_.data[i];
  // The socket's two bytes go out as one field of four digits: 4 and 81 are written 0451.
  fields[10] = GetUInt16(nullptr);
  // The text takes 8 + 1 + 12 + 1 + 4 = 26 characters and a closing zero.
  char text[32];
  std::size_t n = disc_FormatFields(kIpxText, 11, fields, text, sizeof text);
  if (n == 0) return kDiscBadArgument;
  return buffer->Set(text, n);
}

DiscStatus DiscIpxAddressValue::SetText(const char* text) {
  if (!text) return kDiscBadArgument;
  if (bytes_.length < kIpxLength) return kDiscBadArgument;
  Clear();
  std::uint64_t fields[11];
  if (disc_ScanFields(text, kIpxText, 11, fields) < 11) return kDiscBadArgument;
  for (int i = 0; i < 10; ++i) {
    if (fields[i] > 255) return kDiscBadArgument;
    bytes_.data[i] = static_cast<std::uint8_t>(fields[i]);
  }
  // By now network and node are stored, so a socket that is too large leaves them set and the
  // socket 0.
  if (fields[10] > 65535) return kDiscBadArgument;
  return SetUInt16(static_cast<std::uint16_t>(fields[10]));
}

std::uint16_t DiscIpxAddressValue::GetUInt16(DiscStatus* status) {
  if (bytes_.length < kIpxLength) {
    if (status) *status = kDiscBadArgument;
    return 0;
  }
  if (status) *status = kDiscOk;
  // Bytes 4 and 81 give 4 * 256 + 81 = 1105, which is 0x0451.
  return static_cast<std::uint16_t>(bytes_.data[10] * 256 + bytes_.data[11]);
}

DiscStatus DiscIpxAddressValue::SetUInt16(std::uint16_t value) {
  if (bytes_.length < kIpxLength) return kDiscBadArgument;
  bytes_.data[10] = static_cast<std::uint8_t>(value >> 8);
  bytes_.data[11] = static_cast<std::uint8_t>(value);
  return kDiscOk;
}

DiscStatus DiscIpxAddressValue::SetBytes(const std::uint8_t* bytes, std::size_t length) {
  if (!bytes || length != kIpxLength) return kDiscBadArgument;
  return DiscByteValue::SetBytes(bytes, length);
}

std::size_t DiscIpxAddressValue::GetLength() { return kIpxLength; }

// One domain element and twelve bytes make 13, the length element 14.
std::size_t DiscIpxAddressValue::GetIndexLength(int implied) { return implied == 1 ? 13 : 14; }

// The domain goes first because FromIndex checks it at element 0, before any length.
DiscStatus DiscIpxAddressValue::AppendToIndex(DiscOid* oid, int implied) {
  if (!oid) return kDiscBadArgument;
  DiscStatus status = oid->AppendSubId(kDiscIpxDomain);
  if (status != kDiscOk) return status;
  return DiscByteValue::AppendToIndex(oid, implied);
}

// Mirrors AppendToIndex: domain, then 12 unless implied, then the bytes. Elements above 255 are
// refused by ReadAddressBytes.
DiscStatus DiscIpxAddressValue::FromIndex(DiscOid* oid, int implied, std::size_t) {
  if (!oid) return kDiscBadArgument;
  Clear();
  DiscStatus status = CheckElement(oid, 0, kDiscIpxDomain);
  if (status != kDiscOk) return status;
  std::size_t first = 1;
  if (implied == 0) {
    status = CheckElement(oid, 1, kIpxLength);
    if (status != kDiscOk) return status;
    first = 2;
  }
  return ReadAddressBytes(oid, first, kIpxLength, bytes_);
}
