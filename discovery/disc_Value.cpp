/*
 * Supplies the behaviour a concrete value type inherits and overrides where it has something to
 * offer. The typed getters and setters answer kDiscNotSupported here, so a type replaces just
 * those that suit it. The buffer forms are built on the others: GetText fills a new buffer through
 * ToText, GetByteBuffer does so through ToBytes, which reads GetBytes, and the From setters pass a
 * buffer's data on to SetText and SetBytes. Memory comes from disc_Alloc, and Release returns it
 * through the matching delete.
 */
#include "discovery/disc_Memory.h"
#include "discovery/disc_Object.h"

namespace {

// The neutral number can also be a real value (0xffffffff is a full 32-bit counter), so only the
// status tells the two apart.
template <class T>
T NotSupported(DiscStatus* status, T neutral) {
  if (status) *status = kDiscNotSupported;
  return neutral;
}

}  // namespace

// Being noexcept, a null block makes the new expression yield null without running a constructor.
void* DiscValue::operator new(std::size_t size, const std::nothrow_t&) noexcept { return disc_Alloc(size); }
void DiscValue::operator delete(void* block) noexcept { disc_Free(block); }
// The language calls this form only when a constructor throws inside new (std::nothrow).
void DiscValue::operator delete(void* block, const std::nothrow_t&) noexcept { disc_Free(block); }

DiscValue::~DiscValue() = default;

DiscStatus DiscValue::Init() { return kDiscOk; }

// The object must come from new, and no pointer to it may be used afterwards.
void DiscValue::Release() { delete this; }

void DiscValue::Clear() {}

void* DiscValue::GetTypedObject() { return static_cast<DiscValue*>(this); }

// An unknown id sets out to null, so the caller can test the pointer alone. It must be cast back
// to exactly the type the id names, since void* carries no base adjustment.
void DiscValue::GetInterface(std::uint32_t id, void** out) {
  if (!out) return;
  if (id == kDiscIdValue) {
    *out = static_cast<DiscValue*>(this);
  } else if (id == kDiscIdObject) {
    *out = static_cast<DiscObject*>(this);
  } else {
    *out = nullptr;
  }
}

bool DiscValue::IsValid() { return true; }

std::int32_t DiscValue::GetInt32(DiscStatus* status) { return NotSupported<std::int32_t>(status, -1); }
std::uint32_t DiscValue::GetUInt32(DiscStatus* status) { return NotSupported<std::uint32_t>(status, 0xffffffffu); }
std::uint16_t DiscValue::GetUInt16(DiscStatus* status) { return NotSupported<std::uint16_t>(status, 0xffff); }
std::uint32_t DiscValue::GetHigh32(DiscStatus* status) { return NotSupported<std::uint32_t>(status, 0xffffffffu); }
std::uint32_t DiscValue::GetLow32(DiscStatus* status) { return NotSupported<std::uint32_t>(status, 0xffffffffu); }
std::uint32_t DiscValue::GetElement(std::size_t, DiscStatus* status) {
  return NotSupported<std::uint32_t>(status, 0xffffffffu);
}

const std::uint8_t* DiscValue::GetBytes(std::size_t*, DiscStatus* status) {
  return NotSupported<const std::uint8_t*>(status, nullptr);
}

// Null comes back only when no buffer could be made. If ToText fails, the buffer is still returned
// beside the failing status, and the caller has to destroy it.
DiscBuffer* DiscValue::GetText(DiscStatus* status) {
  DiscStatus local = kDiscOk;
  if (!status) status = &local;
  DiscBuffer* buffer = DiscBuffer::Create();
  if (!buffer) {
    *status = kDiscNoMemory;
    return nullptr;
  }
  *status = ToText(buffer);
  return buffer;
}

DiscBuffer* DiscValue::GetByteBuffer(DiscStatus* status) {
  DiscStatus local = kDiscOk;
  if (!status) status = &local;
  DiscBuffer* buffer = DiscBuffer::Create();
  if (!buffer) {
    *status = kDiscNoMemory;
    return nullptr;
  }
  *status = ToBytes(buffer);
  return buffer;
}

DiscStatus DiscValue::ToText(DiscBuffer*) { return kDiscNotSupported; }

DiscStatus DiscValue::ToBytes(DiscBuffer* buffer) {
  if (!buffer) return kDiscBadArgument;
  std::size_t length = 0;
  DiscStatus status = kDiscOk;
  const std::uint8_t* bytes = GetBytes(&length, &status);
  // Checked before the buffer is touched, so a type without bytes leaves the buffer's old contents
  // in place.
  if (status != kDiscOk) return status;
  return buffer->Set(bytes, length);
}

// SetText gets no length, and an empty buffer's Data is null, so an override has to cope with
// null.
DiscStatus DiscValue::SetTextFrom(DiscBuffer* buffer) {
  if (!buffer) return kDiscBadArgument;
  return SetText(buffer->Data());
}

DiscStatus DiscValue::SetBytesFrom(DiscBuffer* buffer) {
  if (!buffer) return kDiscBadArgument;
  return SetBytes(reinterpret_cast<const std::uint8_t*>(buffer->Data()), buffer->Length());
}

DiscStatus DiscValue::SetInt32(std::int32_t) { return kDiscNotSupported; }
DiscStatus DiscValue::SetUInt32(std::uint32_t) { return kDiscNotSupported; }
DiscStatus DiscValue::SetText(const char*) { return kDiscNotSupported; }
DiscStatus DiscValue::SetBytes(const std::uint8_t*, std::size_t) { return kDiscNotSupported; }
DiscStatus DiscValue::SetUInt16(std::uint16_t) { return kDiscNotSupported; }
DiscStatus DiscValue::SetHigh32(std::uint32_t) { return kDiscNotSupported; }
DiscStatus DiscValue::SetLow32(std::uint32_t) { return kDiscNotSupported; }

// Values without elements: none to count.
std::size_t DiscValue::GetLength() { return 0; }

// Counts one identifier element per value element whatever the flag; a type whose index form has a
// prefix must override it.
std::size_t DiscValue::GetIndexLength(int) { return GetLength(); }

DiscStatus DiscValue::AppendToIndex(DiscOid*, int) { return kDiscNotSupported; }
DiscStatus DiscValue::ToIndex(DiscOid*, int) { return kDiscNotSupported; }
DiscStatus DiscValue::FromIndex(DiscOid*, int, std::size_t) { return kDiscNotSupported; }
