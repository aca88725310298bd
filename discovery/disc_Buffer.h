// DiscBuffer: the small owned buffer through which values hand out and take
// in text and bytes. It holds any bytes, zeros included, and always keeps a
// zero byte after them, so its data also serves as zero-terminated text.
// Every change allocates the new block before the old one is freed: a failed
// change leaves the buffer as it was. Sized exactly, no spare capacity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// Result code of the discovery library (0 success, negative failure).
using DiscStatus = std::int32_t;

constexpr DiscStatus kDiscOk = 0;
constexpr DiscStatus kDiscBadArgument = -2;   // NULL, wrong length or type, text that does not parse
constexpr DiscStatus kDiscNoMemory = -3;
constexpr DiscStatus kDiscNotSupported = -5;  // the operation does not apply to the type
constexpr DiscStatus kDiscPastEnd = -7;       // element beyond the end of an identifier
constexpr DiscStatus kDiscEmptyOid = -8;      // element of an empty identifier
constexpr DiscStatus kDiscOutOfRange = -401;  // element out of range, index form of the wrong shape

class DiscBuffer {
 public:
  // A new empty buffer (DiscCreateBuffer is the exported form); NULL when
  // memory is exhausted.
  static DiscBuffer* Create();

  // Frees the block and the buffer.
  virtual void Destroy();
  virtual std::size_t Length();
  // The bytes followed by a zero byte; NULL when empty.
  virtual const char* Data();
  // count 0 empties the buffer (any pointer); a NULL pointer with a count -> -2.
  virtual DiscStatus Set(const void* bytes, std::size_t count);
  // NULL text empties the buffer.
  virtual DiscStatus Set(const char* text);
  virtual DiscStatus Append(const void* bytes, std::size_t count);
  // NULL text or buffer: nothing changes, 0.
  virtual DiscStatus Append(const char* text);
  virtual DiscStatus Append(DiscBuffer* other);
  virtual bool Equals(const char* text);  // NULL -> false
  // count 0: true exactly when the buffer is empty.
  virtual bool Equals(const void* bytes, std::size_t count);
  virtual bool Equals(DiscBuffer* other);  // NULL -> false; two empty buffers are equal
  // *out = a new copy (NULL on failure).
  virtual DiscStatus Clone(DiscBuffer** out);

  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, const std::nothrow_t&) noexcept;

 protected:
  DiscBuffer() = default;
  virtual ~DiscBuffer();

 private:
  DiscBuffer(const DiscBuffer&) = delete;
  DiscBuffer& operator=(const DiscBuffer&) = delete;

  std::size_t length_ = 0;  // bytes held
  char* data_ = nullptr;    // length_ + 1 bytes, NULL when length_ is 0
};
