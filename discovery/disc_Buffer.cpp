/*
 * Keeps a counted run of bytes in one block and swaps that block for a new one when content is set
 * or added. The text and buffer overloads only measure their argument and pass it to the counted
 * forms, which do the checking and copying. A pointer from Data is therefore good only until the
 * next change.
 */
#include "discovery/disc_Buffer.h"

#include <cstring>

#include "discovery/disc_Memory.h"

// Returning NULL makes the new expression skip the constructor, so Create yields NULL.
void* DiscBuffer::operator new(std::size_t size, const std::nothrow_t&) noexcept { return disc_Alloc(size); }
void DiscBuffer::operator delete(void* block) noexcept { disc_Free(block); }
void DiscBuffer::operator delete(void* block, const std::nothrow_t&) noexcept { disc_Free(block); }

DiscBuffer* DiscBuffer::Create() { return new (std::nothrow) DiscBuffer(); }

DiscBuffer::~DiscBuffer() { disc_Free(data_); }

void DiscBuffer::Destroy() { delete this; }

std::size_t DiscBuffer::Length() { return length_; }

const char* DiscBuffer::Data() { return data_; }

DiscStatus DiscBuffer::Set(const void* bytes, std::size_t count) {
  if (count == 0) {
    disc_Free(data_);
    data_ = nullptr;
    length_ = 0;
    return kDiscOk;
  }
  if (!bytes) return kDiscBadArgument;
  // count + 1 would wrap to 0.
  if (count == SIZE_MAX) return kDiscNoMemory;
  char* block = static_cast<char*>(disc_Alloc(count + 1));
  if (!block) return kDiscNoMemory;
  std::memcpy(block, bytes, count);
  block[count] = 0;
  // Freed after the copy, so the source may lie inside this buffer.
  disc_Free(data_);
  data_ = block;
  length_ = count;
  return kDiscOk;
}

DiscStatus DiscBuffer::Set(const char* text) { return Set(text, text ? std::strlen(text) : 0); }

DiscStatus DiscBuffer::Append(const void* bytes, std::size_t count) {
  if (count == 0) return kDiscOk;
  if (!bytes) return kDiscBadArgument;
  // Keeps length_ + count + 1 from wrapping.
  if (count >= SIZE_MAX - length_) return kDiscNoMemory;
  char* block = static_cast<char*>(disc_Alloc(length_ + count + 1));
  if (!block) return kDiscNoMemory;
  // An empty buffer has no block to copy from.
  if (length_) std::memcpy(block, data_, length_);
  std::memcpy(block + length_, bytes, count);
  block[length_ + count] = 0;
  disc_Free(data_);
  data_ = block;
  length_ += count;
  return kDiscOk;
}

DiscStatus DiscBuffer::Append(const char* text) {
  if (!text) return kDiscOk;
  return Append(text, std::strlen(text));
}

// Appending a buffer to itself works, since the old block outlives the copy: ab becomes abab.
DiscStatus DiscBuffer::Append(DiscBuffer* other) {
  if (!other) return kDiscOk;
  return Append(other->Data(), other->Length());
}

bool DiscBuffer::Equals(const void* bytes, std::size_t count) {
  // Answered first, so memcmp is not reached with the NULL data of an empty buffer.
  if (count == 0) return length_ == 0;
  if (count != length_ || !bytes) return false;
  return std::memcmp(data_, bytes, count) == 0;
}

bool DiscBuffer::Equals(const char* text) {
  if (!text) return false;
  return Equals(text, std::strlen(text));
}

bool DiscBuffer::Equals(DiscBuffer* other) {
  if (!other) return false;
  return Equals(other->Data(), other->Length());
}

DiscStatus DiscBuffer::Clone(DiscBuffer** out) {
  if (!out) return kDiscBadArgument;
  DiscBuffer* copy = Create();
  if (!copy) {
    *out = nullptr;
    return kDiscNoMemory;
  }
  // An empty source passes NULL with count 0, which Set accepts.
  DiscStatus status = copy->Set(data_, length_);
  if (status != kDiscOk) {
    copy->Destroy();
    *out = nullptr;
    return status;
  }
  *out = copy;
  return kDiscOk;
}
