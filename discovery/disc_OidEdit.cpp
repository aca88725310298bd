// Building and taking apart identifiers: appending text and index forms,
// removing ranges and prefixes, taking sub-identifiers and values off the
// front.
#include <cstring>

#include "discovery/disc_Memory.h"
#include "discovery/disc_Oid.h"

namespace {

// Has to count the way GetLength does, dots plus one, because RemovePrefixText hands the result to
// RemoveRange.
std::size_t SubIdsOf(const char* text, std::size_t length) {
  if (length == 0) return 0;
  std::size_t n = 1;
  for (std::size_t i = 0; i < length; ++i) n += text[i] == '.';
  return n;
}

}  // namespace

DiscStatus DiscOidValue::AppendText(const char* text) {
  if (!text || !*text) return kDiscOk;
  std::size_t length = std::strlen(text);
  DiscStatus status = text_.Reserve(text_.length + 1 + length);
  if (status == kDiscOk && text_.length) status = text_.Append(".", 1);
  if (status == kDiscOk) status = text_.Append(text, length);
  // The text may hold several sub-identifiers, so the count is dropped, not raised by one.
  if (status == kDiscOk) count_ = kNotCounted;
  return status;
}

// The value knows its own index form, so the work is handed to it; it calls back into this
// identifier to append.
DiscStatus DiscOidValue::AppendValue(DiscObject* value, int implied) {
  if (!value) return kDiscBadArgument;
  return value->AppendToIndex(this, implied);
}

DiscStatus DiscOidValue::AppendValueText(const char* text, DiscTypeCode code, int implied) {
  if (!text) return kDiscBadArgument;
  DiscStatus status = kDiscOk;
  DiscHolder value(DiscCreateValue(code, &status));
  // A missing value with the status still at kDiscOk is reported as kDiscNoMemory, so success is
  // not claimed when nothing was appended.
  if (!value.get()) return status != kDiscOk ? status : kDiscNoMemory;
  status = value->SetText(text);
  if (status == kDiscOk) status = AppendValue(value.get(), implied);
  return status;
}

DiscStatus DiscOidValue::RemoveRange(std::size_t first, std::size_t count) {
  std::size_t n = GetLength();
  std::size_t at = 0;
  if (text_.length == 0 || first >= n || !Offset(first, &at)) return kDiscBadArgument;
  // Comparing with n - first avoids the sum first + count, which could wrap for huge counts.
  if (count == SIZE_MAX || count >= n - first) {
    // From `first` to the end, with the dot before it.
    text_.Erase(first == 0 ? 0 : at - 1, text_.length);
    // An empty text has no sub-identifiers, also where an empty one was left.
    count_ = text_.length ? first : 0;
    return kDiscOk;
  }
  std::size_t next = 0;
  // first + count is below n here, so the offset exists and the result needs no check.
  Offset(first + count, &next);
  if (first == 0) {
    text_.Erase(0, next);  // the dot after the range goes with it
  } else {
    text_.Erase(at - 1, next - at);  // the dot before the range goes with it
  }
  // Taking the first sub-identifier off "1." leaves no text at all, though n - count would be 1.
  count_ = text_.length ? n - count : 0;
  return kDiscOk;
}

std::size_t DiscOidValue::PrefixLength(std::size_t k) {
  if (k == 0) return 0;
  std::size_t at = 0;
  if (k >= GetLength() || !Offset(k, &at)) return text_.length;
  // Offset k is where the next sub-identifier starts, so one less leaves out the dot: "1.3.6" with
  // k = 2 gives 4 - 1 = 3, the length of "1.3".
  return at - 1;
}

DiscStatus DiscOidValue::TakeFront(DiscObject* target, std::size_t count) {
  if (!target) return kDiscBadArgument;
  // Nothing to take: refused before the target changes.
  if (count && text_.length == 0) return kDiscBadArgument;
  std::size_t length = PrefixLength(count);
  // SetText needs a zero-terminated string, and inside text_ the prefix is followed by a dot, so
  // it is copied out.
  char* prefix = static_cast<char*>(disc_Alloc(length + 1));
  if (!prefix) return kDiscNoMemory;
  if (length) std::memcpy(prefix, text_.data, length);
  prefix[length] = 0;
  DiscStatus status = target->SetText(prefix);
  disc_Free(prefix);
  if (status == kDiscOk && count) status = RemoveRange(0, count);
  return status;
}

DiscStatus DiscOidValue::TakeFrontToBuffer(DiscBuffer* target, std::size_t count) {
  if (!target) return kDiscBadArgument;
  if (count && text_.length == 0) return kDiscBadArgument;
  // The buffer takes a length, so no terminated copy is needed as in TakeFront.
  DiscStatus status = target->Set(text_.begin(), PrefixLength(count));
  if (status == kDiscOk && count) status = RemoveRange(0, count);
  return status;
}

// On success the new identifier belongs to the caller; on failure it is released here and null is
// returned.
DiscOid* DiscOidValue::TakeFrontOid(std::size_t count, DiscStatus* status) {
  DiscStatus local = kDiscOk;
  if (!status) status = &local;
  DiscOidValue* front = new (std::nothrow) DiscOidValue();
  if (!front) {
    *status = kDiscNoMemory;
    return nullptr;
  }
  *status = TakeFront(static_cast<DiscOid*>(front), count);
  if (*status != kDiscOk) {
    front->Release();
    return nullptr;
  }
  return front;
}

DiscBuffer* DiscOidValue::TakeFrontBuffer(std::size_t count, DiscStatus* status) {
  DiscStatus local = kDiscOk;
  if (!status) status = &local;
  DiscBuffer* front = DiscBuffer::Create();
  if (!front) {
    *status = kDiscNoMemory;
    return nullptr;
  }
  *status = TakeFrontToBuffer(front, count);
  if (*status != kDiscOk) {
    front->Destroy();
    return nullptr;
  }
  return front;
}

// The number is read before it is removed, and a failed read leaves the identifier as it was.
std::uint32_t DiscOidValue::TakeSubId(DiscStatus* status) {
  DiscStatus local = kDiscOk;
  if (!status) status = &local;
  std::uint32_t v = GetElement(0, status);
  if (*status != kDiscOk) return 0xffffffffu;
  *status = RemoveRange(0, 1);
  return v;
}

DiscStatus DiscOidValue::TakeValue(DiscObject* value, int implied, std::size_t count) {
  if (!value) return kDiscBadArgument;
  DiscStatus status = value->FromIndex(this, implied, count);
  if (status != kDiscOk) return status;
  // What the value read: its index form with the flag FromIndex went by.
  std::size_t consumed = value->GetIndexLength(implied != 0 ? 1 : 0);
  // A value with an empty index form used up nothing; returning here also keeps RemoveRange from
  // refusing an empty identifier.
  if (consumed == 0) return kDiscOk;
  return RemoveRange(0, consumed);
}

DiscObject* DiscOidValue::TakeNewValue(DiscTypeCode code, DiscStatus* status, int implied, std::size_t count) {
  DiscStatus local = kDiscOk;
  if (!status) status = &local;
  DiscObject* value = DiscCreateValue(code, status);
  if (!value) return nullptr;
  *status = TakeValue(value, implied, count);
  if (*status != kDiscOk) {
    value->Release();
    return nullptr;
  }
  return value;
}

DiscStatus DiscOidValue::ReadValue(DiscObject* value, int implied) {
  if (!value) return kDiscBadArgument;
  // SIZE_MAX sets no limit, so an implied value may read to the end of the identifier.
  return value->FromIndex(this, implied, SIZE_MAX);
}

DiscObject* DiscOidValue::ReadNewValue(DiscTypeCode code, DiscStatus* status, int implied) {
  DiscStatus local = kDiscOk;
  if (!status) status = &local;
  DiscObject* value = DiscCreateValue(code, status);
  if (!value) return nullptr;
  *status = ReadValue(value, implied);
  if (*status != kDiscOk) {
    value->Release();
    return nullptr;
  }
  return value;
}

DiscStatus DiscOidValue::SetFromValue(DiscObject* value, int implied) {
  if (!value) return kDiscBadArgument;
  return value->ToIndex(this, implied);
}

// Accepts equality (0) and a proper prefix (2). "1.3" comes off "1.3.6" and leaves "6", but is
// refused for "1.36". subIds must be the count for the same text, since the removal goes by it and
// not by length.
DiscStatus DiscOidValue::RemovePrefixOf(const char* text, std::size_t length, std::size_t subIds) {
  std::int32_t relation = Relation(text, length);
  if (relation != 0 && relation != 2) return kDiscBadArgument;
  return RemoveRange(0, subIds);
}

DiscStatus DiscOidValue::RemovePrefix(DiscOid* prefix) {
  if (!prefix) return kDiscBadArgument;
  std::size_t length = 0;
  DiscStatus status = kDiscOk;
  const std::uint8_t* text = prefix->GetBytes(&length, &status);
  if (status != kDiscOk) return status;
  return RemovePrefixOf(reinterpret_cast<const char*>(text), length, prefix->GetLength());
}

DiscStatus DiscOidValue::RemovePrefixText(const char* prefix) {
  if (!prefix) return kDiscBadArgument;
  std::size_t length = std::strlen(prefix);
  return RemovePrefixOf(prefix, length, SubIdsOf(prefix, length));
}
