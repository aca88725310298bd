/*
 * Keeps an object identifier as dotted decimal text in a growable buffer and answers questions
 * about it by scanning that text. The buffer functions come first, and the value's setters,
 * readers, comparisons and append functions work through them. The number of sub-identifiers sits
 * in count_, which has to follow text_: a change of text either sets or adjusts it, or marks it
 * kNotCounted so that GetLength counts again. The index functions write the identifier into
 * another one, led by its count when implied is 0, and FromIndex reads that form back.
 */
#include "discovery/disc_Oid.h"

#include <cstring>

#include "discovery/disc_Create.h"
#include "discovery/disc_Decimal.h"
#include "discovery/disc_Memory.h"

// ---- Text storage ----------------------------------------------------------

DiscStatus DiscOidText::Reserve(std::size_t n) {
  // n leaves out the terminating zero, so n == capacity already needs a larger block.
  if (n < capacity) return kDiscOk;
  // The limit keeps the doubling below from wrapping, since grown ends at no more than twice n.
  if (n >= SIZE_MAX / 2) return kDiscNoMemory;
  // Doubling starts from the present capacity, or from 32 for a smaller block: from 32, n = 70
  // passes 64 and stops at 128.
  std::size_t grown = capacity < 32 ? 32 : capacity;
  while (grown <= n) grown *= 2;
  // A new block before the old one goes: the text to append may lie in it.
  char* block = static_cast<char*>(disc_Alloc(grown));
  if (!block) return kDiscNoMemory;
  if (length) std::memcpy(block, data, length);
  block[length] = 0;
  disc_Free(data);
  data = block;
  capacity = grown;
  return kDiscOk;
}

// Replaces the text; the source may lie in the present block, because a new block is filled before
// the old one is freed and the in-place copy uses memmove. When allocation fails the old text
// stays. A new block is sized exactly n + 1 here, while Append grows by doubling.
DiscStatus DiscOidText::Assign(const char* text, std::size_t n) {
  // Here text is not read, and an existing block is kept for later use.
  if (n == 0) {
    length = 0;
    if (data) data[0] = 0;
    return kDiscOk;
  }
  if (n >= capacity) {
    if (n >= SIZE_MAX / 2) return kDiscNoMemory;
    char* block = static_cast<char*>(disc_Alloc(n + 1));
    if (!block) return kDiscNoMemory;
    std::memcpy(block, text, n);
    disc_Free(data);
    data = block;
    capacity = n + 1;
  } else {
    std::memmove(data, text, n);
  }
  length = n;
  data[n] = 0;
  return kDiscOk;
}

DiscStatus DiscOidText::Append(const char* text, std::size_t n) {
  if (n == 0) return kDiscOk;
  // Subtracting on the right avoids forming length + n before it is known not to wrap.
  if (n >= SIZE_MAX / 2 - length) return kDiscNoMemory;
  if (length + n >= capacity) {
    // Keep the old block alive while copying: text may point into it.
    char* old = data;
    std::size_t grown = capacity < 32 ? 32 : capacity;
    while (grown <= length + n) grown *= 2;
    char* block = static_cast<char*>(disc_Alloc(grown));
    if (!block) return kDiscNoMemory;
    if (length) std::memcpy(block, old, length);
    std::memcpy(block + length, text, n);
    data = block;
    capacity = grown;
    disc_Free(old);
  } else {
    std::memmove(data + length, text, n);
  }
  length += n;
  data[length] = 0;
  return kDiscOk;
}

void DiscOidText::Erase(std::size_t from, std::size_t n) {
  if (from >= length) return;
  // A count past the end is cut to what is left, which lets RemoveRange pass the whole text length
  // to mean "to the end".
  if (n > length - from) n = length - from;
  std::memmove(data + from, data + from + n, length - from - n);
  length -= n;
  data[length] = 0;
}

void DiscOidText::Free() {
  disc_Free(data);
  data = nullptr;
  length = capacity = 0;
}

// ---- Object identifier value -----------------------------------------------

DiscOidValue::~DiscOidValue() { text_.Free(); }

std::int32_t DiscOidValue::Accept(DiscValueVisitor* visitor) {
  if (!visitor) return kDiscBadArgument;
  return visitor->VisitOid(this);
}

DiscObject* DiscOidValue::Clone(DiscStatus* status) {
  DiscOid* copy = CloneOid(status);
  return copy ? static_cast<DiscObject*>(copy) : nullptr;
}

DiscOid* DiscOidValue::CloneOid(DiscStatus* status) {
  DiscOidValue* copy = disc_CopyOf<DiscOidValue>(static_cast<DiscOid*>(this), status);
  return copy ? static_cast<DiscOid*>(copy) : nullptr;
}

DiscStatus DiscOidValue::Assign(DiscObject* source) {
  // The type code and the interface are both checked before the bytes are taken as identifier
  // text.
  if (!source || source->GetType() != kDiscTypeOid) return kDiscBadArgument;
  if (!DiscCast<DiscOid>(source, DiscInterfaceId(kDiscTypeOid))) return kDiscBadArgument;
  if (source == static_cast<DiscObject*>(this)) return kDiscOk;
  std::size_t length = 0;
  DiscStatus status = kDiscOk;
  const std::uint8_t* text = source->GetBytes(&length, &status);
  if (status != kDiscOk) return status;
  status = text_.Assign(reinterpret_cast<const char*>(text), length);
  // The source's count is not taken over; the next GetLength works it out from the copied text.
  if (status == kDiscOk) count_ = kNotCounted;
  return status;
}

void DiscOidValue::Clear() {
  text_.Assign("", 0);
  count_ = 0;
}

DiscTypeCode DiscOidValue::GetType() { return kDiscTypeOid; }

// Equality is that of the bytes, not of the numbers: "1.3" and "1.03" differ.
bool DiscOidValue::Equals(DiscObject* other) {
  if (!other || other->GetType() != kDiscTypeOid) return false;
  if (!DiscCast<DiscOid>(other, DiscInterfaceId(kDiscTypeOid))) return false;
  std::size_t length = 0;
  DiscStatus status = kDiscOk;
  const std::uint8_t* text = other->GetBytes(&length, &status);
  if (status != kDiscOk || length != text_.length) return false;
  return length == 0 || std::memcmp(text, text_.data, length) == 0;
}

// The caller gets an untyped pointer, so the cast to DiscOid has to happen here, while the
// compiler can still adjust the address for this base.
void* DiscOidValue::GetTypedObject() { return static_cast<DiscOid*>(this); }

void DiscOidValue::GetInterface(std::uint32_t id, void** out) {
  if (!out) return;
  if (id == DiscInterfaceId(kDiscTypeOid) || id == static_cast<std::uint32_t>(kDiscTypeOid)) {
    *out = static_cast<DiscOid*>(this);
    return;
  }
  DiscValue::GetInterface(id, out);
}

// Checks syntax only: digits without leading zeros, separated by single dots. The empty identifier
// and "1.0" pass; "1.", ".1", "1..3" and "1.03" fail. The size of the numbers is not looked at.
bool DiscOidValue::IsValid() {
  const char* p = text_.begin();
  const char* end = text_.end();
  if (p == end) return true;
  while (true) {
    // After a dot p may stand at the end, which is how "1." is caught.
    if (p == end || *p < '0' || *p > '9') return false;  // empty sub-identifier or another character
    if (*p == '0' && p + 1 != end && p[1] >= '0' && p[1] <= '9') return false;  // leading zero
    while (p != end && *p >= '0' && *p <= '9') ++p;
    if (p == end) return true;
    if (*p != '.') return false;
    ++p;
  }
}

std::int32_t DiscOidValue::GetInt32(DiscStatus* status) { return static_cast<std::int32_t>(GetUInt32(status)); }

// Reads up to the first dot, or the whole text when there is none. Unlike GetElement it sets
// kDiscOk for an empty identifier too.
std::uint32_t DiscOidValue::GetUInt32(DiscStatus* status) {
  if (status) *status = kDiscOk;
  const char* end = static_cast<const char*>(std::memchr(text_.begin(), '.', text_.length));
  return disc_ReadUnsigned32(text_.begin(), end ? end : text_.end());
}

DiscStatus DiscOidValue::ToText(DiscBuffer* buffer) {
  if (!buffer) return kDiscBadArgument;
  return buffer->Set(text_.begin(), text_.length);
}

// The pointer leads into the value's own text, so it holds only until that text is changed or
// freed. An identifier without a block answers a pointer to an empty string, not null.
const std::uint8_t* DiscOidValue::GetBytes(std::size_t* length, DiscStatus* status) {
  if (!length) {
    if (status) *status = kDiscBadArgument;
    return nullptr;
  }
  *length = text_.length;
  if (status) *status = kDiscOk;
  return reinterpret_cast<const std::uint8_t*>(text_.begin());
}

// Negative numbers are stored by their unsigned 32-bit pattern: -1 becomes "4294967295".
DiscStatus DiscOidValue::SetInt32(std::int32_t value) { return SetUInt32(static_cast<std::uint32_t>(value)); }

DiscStatus DiscOidValue::SetUInt32(std::uint32_t value) {
  char digits[24];
  std::size_t n = disc_WriteUnsigned(value, digits);
  DiscStatus status = text_.Assign(digits, n);
  if (status == kDiscOk) count_ = 1;
  return status;
}

DiscStatus DiscOidValue::SetText(const char* text) {
  if (!text) text = "";
  DiscStatus status = text_.Assign(text, std::strlen(text));
  if (status == kDiscOk) count_ = kNotCounted;
  return status;
}

DiscStatus DiscOidValue::SetBytes(const std::uint8_t* bytes, std::size_t length) {
  // Null is refused even with length 0, whereas SetText takes null as the empty identifier.
  if (!bytes) return kDiscBadArgument;
  DiscStatus status = text_.Assign(reinterpret_cast<const char*>(bytes), length);
  if (status == kDiscOk) count_ = kNotCounted;
  return status;
}

// Counts dots plus one and caches the result: "1.3.6" gives 3. Empty sub-identifiers count as
// well, so "1..3" also gives 3, and only an empty text gives 0.
std::size_t DiscOidValue::GetLength() {
  if (count_ != kNotCounted) return count_;
  std::size_t n = 0;
  if (text_.length) {
    n = 1;
    for (const char* p = text_.begin(); p != text_.end(); ++p) n += *p == '.';
  }
  count_ = n;
  return n;
}

std::size_t DiscOidValue::GetIndexLength(int implied) { return implied == 1 ? GetLength() : GetLength() + 1; }

// Skips k dots and answers the position after the last of them: in "1.3.6", k = 2 gives 4. *offset
// is written only on success.
bool DiscOidValue::Offset(std::size_t k, std::size_t* offset) const {
  if (text_.length == 0) return false;
  std::size_t at = 0;
  for (std::size_t dots = 0; dots < k; ++dots) {
    const void* dot = std::memchr(text_.data + at, '.', text_.length - at);
    if (!dot) return false;
    at = static_cast<std::size_t>(static_cast<const char*>(dot) - text_.data) + 1;
  }
  *offset = at;
  return true;
}

std::uint32_t DiscOidValue::GetElement(std::size_t index, DiscStatus* status) {
  DiscStatus local = kDiscOk;
  // A null status is pointed at a local, so the code below can store through it without asking.
  if (!status) status = &local;
  std::size_t at = 0;
  if (text_.length == 0) {
    *status = kDiscEmptyOid;
    return 0xffffffffu;
  }
  if (index >= GetLength() || !Offset(index, &at)) {
    *status = kDiscPastEnd;
    return 0xffffffffu;
  }
  const char* begin = text_.data + at;
  const char* end = static_cast<const char*>(std::memchr(begin, '.', text_.length - at));
  *status = kDiscOk;
  return disc_ReadUnsigned32(begin, end ? end : text_.end());
}

// Walks both texts to the first difference; if there is none, the longer text's next character
// decides. A dot there means a true prefix: "1.3" against "1.3.6" gives 1, but against "1.36" it
// gives 3, because the 3 is only part of a number. An empty text is therefore no prefix of "1.3".
std::int32_t DiscOidValue::Relation(const char* text, std::size_t length) const {
  const char* mine = text_.begin();
  std::size_t i = 0;
  for (; i < text_.length && i < length; ++i) {
    // The cast fixes the order on every platform, whether plain char is signed or not: bytes from
    // 0x80 up sort before digits.
    auto a = static_cast<signed char>(mine[i]);
    auto b = static_cast<signed char>(text[i]);
    if (a != b) return a < b ? 3 : 4;
  }
  if (i == text_.length && i == length) return 0;
  if (i == text_.length) return text[i] == '.' ? 1 : 3;
  return mine[i] == '.' ? 2 : 4;
}

std::int32_t DiscOidValue::Compare(const char* text, DiscStatus* status) {
  if (!text) {
    if (status) *status = kDiscBadArgument;
    return -1;
  }
  if (status) *status = kDiscOk;
  return Relation(text, std::strlen(text));
}

std::int32_t DiscOidValue::CompareOid(DiscOid* other, DiscStatus* status) {
  if (!other) {
    if (status) *status = kDiscBadArgument;
    return -1;
  }
  std::size_t length = 0;
  DiscStatus local = kDiscOk;
  const std::uint8_t* text = other->GetBytes(&length, &local);
  if (status) *status = local;
  // A failed read also answers -1, so a caller has to look at status to tell the reasons apart.
  if (local != kDiscOk) return -1;
  return Relation(reinterpret_cast<const char*>(text), length);
}

DiscStatus DiscOidValue::AppendSubId(std::uint32_t subId) {
  char digits[24];
  // The dot is always written at digits[0] and skipped when the text is empty: 6 added to "1.3"
  // gives "1.3.6", added to nothing gives "6".
  std::size_t first = text_.length ? 0 : 1;
  digits[0] = '.';
  std::size_t n = disc_WriteUnsigned(subId, digits + 1) + 1;
  DiscStatus status = text_.Append(digits + first, n - first);
  // Exactly one sub-identifier was added, so a known count can be raised without a rescan.
  if (status == kDiscOk && count_ != kNotCounted) ++count_;
  return status;
}

DiscStatus DiscOidValue::AppendOid(DiscOid* other) {
  if (!other) return kDiscBadArgument;
  // Taken before the text changes; when other is this identifier, a later count would include the
  // part just appended.
  std::size_t subIds = other->GetLength();
  if (subIds == 0) return kDiscOk;
  std::size_t length = 0;
  DiscStatus status = kDiscOk;
  const std::uint8_t* bytes = other->GetBytes(&length, &status);
  if (status != kDiscOk) return status;
  const char* text = reinterpret_cast<const char*>(bytes);
  if (static_cast<DiscOid*>(this) == other) {
    // The dot goes in first and may move the block the text lies in.
    DiscOidText copy;
    status = copy.Assign(text, length);
    if (status == kDiscOk) status = text_.Reserve(text_.length + 1 + length);
    if (status == kDiscOk) status = text_.Append(".", 1);
    if (status == kDiscOk) status = text_.Append(copy.begin(), copy.length);
    copy.Free();
  } else {
    // Reserving for the dot and the text together means neither Append has to allocate, so running
    // out of memory cannot leave a lone dot behind.
    status = text_.Reserve(text_.length + 1 + length);
    if (status == kDiscOk && text_.length) status = text_.Append(".", 1);
    if (status == kDiscOk) status = text_.Append(text, length);
  }
  if (status == kDiscOk && count_ != kNotCounted) count_ += subIds;
  return status;
}

DiscStatus DiscOidValue::AppendToIndex(DiscOid* oid, int implied) {
  if (!oid) return kDiscBadArgument;
  // Writing the count into this identifier would change the very text to be appended, so a clone
  // serves as the source: "1.3" becomes "1.3.2.1.3".
  if (oid == static_cast<DiscOid*>(this)) {
    DiscStatus status = kDiscOk;
    DiscOid* copy = CloneOid(&status);
    if (!copy) return status;
    status = copy->AppendToIndex(oid, implied);
    copy->Release();
    return status;
  }
  if (implied == 0) {
    DiscStatus status = oid->AppendSubId(static_cast<std::uint32_t>(GetLength()));
    if (status != kDiscOk) return status;
  }
  return oid->AppendOid(this);
}

DiscStatus DiscOidValue::ToIndex(DiscOid* oid, int implied) {
  if (!oid) return kDiscBadArgument;
  // Clear on the target would wipe the source here, hence the clone.
  if (oid == static_cast<DiscOid*>(this)) {
    DiscStatus status = kDiscOk;
    DiscOid* copy = CloneOid(&status);
    if (!copy) return status;
    status = copy->ToIndex(oid, implied);
    copy->Release();
    return status;
  }
  oid->Clear();
  return AppendToIndex(oid, implied);
}

DiscStatus DiscOidValue::FromIndex(DiscOid* oid, int implied, std::size_t count) {
  if (!oid) return kDiscBadArgument;
  if (oid == static_cast<DiscOid*>(this)) {
    DiscStatus status = kDiscOk;
    DiscOid* copy = CloneOid(&status);
    if (!copy) return status;
    // The clone is the source this time, and this object stays the target.
    status = FromIndex(copy, implied, count);
    copy->Release();
    return status;
  }
  Clear();
  std::size_t available = oid->GetLength();
  std::size_t first = 0;
  std::size_t n = 0;
  if (implied == 0) {
    DiscStatus status = kDiscOk;
    std::uint32_t stated = oid->GetElement(0, &status);
    if (status != kDiscOk) return status;
    // GetElement has succeeded, so available is at least 1 and the subtraction cannot wrap.
    // "5.1.3" is refused, as 5 is more than the 2 elements that follow.
    if (stated > available - 1) return kDiscOutOfRange;
    first = 1;
    n = stated;
  } else {
    // Both the 32-bit and the size_t form of all bits set mean everything, and a larger count than
    // there are elements is cut down.
    n = (count == 0xffffffffu || count == SIZE_MAX || count > available) ? available : count;
  }
  for (std::size_t i = 0; i < n; ++i) {
    DiscStatus status = kDiscOk;
    std::uint32_t element = oid->GetElement(first + i, &status);
    if (status != kDiscOk) return status;
    status = AppendSubId(element);
    if (status != kDiscOk) return status;
  }
  return kDiscOk;
}
