// Decimal conversions shared by the number values' text forms and the
// identifier's sub-identifiers. Reading is bounded by an end pointer (never
// past it), skips leading white space, stops at the first character that is
// not part of the number, reports no error and clamps to the type's range;
// text without a leading number gives 0.
#pragma once

#include <cstddef>
#include <cstdint>

std::int32_t disc_ReadSigned32(const char* text, const char* end);
// An optional '+'; a '-' is not part of an unsigned number.
std::uint32_t disc_ReadUnsigned32(const char* text, const char* end);
// Bounded by the terminating zero.
std::int32_t disc_ReadSigned32(const char* text);
std::uint32_t disc_ReadUnsigned32(const char* text);

// Writes the digits and a terminating zero into out (at least 21 bytes);
// answers the number of digits.
std::size_t disc_WriteUnsigned(std::uint64_t value, char* out);
std::size_t disc_WriteSigned32(std::int32_t value, char* out);
