/*
 * Converts between decimal text and integers. The readers skip white space, take a sign where one
 * is allowed and leave the range to ReadDigits; the overloads without an end pointer measure the
 * text and call the bounded ones. The writers share one digit loop, which disc_WriteSigned32
 * enters with the magnitude after writing the minus.
 */
#include "discovery/disc_Decimal.h"

#include <cstring>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

const char* SkipSpace(const char* p, const char* end) {
  while (p < end && IsSpace(*p)) ++p;
  return p;
}

// Digits from p on, clamped at limit.
std::uint64_t ReadDigits(const char* p, const char* end, std::uint64_t limit) {
  std::uint64_t v = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + static_cast<std::uint64_t>(*p - '0');
    // With limit 2147483647, the text 99999999999 is held at 2147483648 from its tenth digit on
    // and returns 2147483647.
    if (v > limit) v = limit + 1;  // stays above the limit, no overflow
  }
  return v > limit ? limit : v;
}

}  // namespace

std::int32_t disc_ReadSigned32(const char* text, const char* end) {
  if (!text) return 0;
  const char* p = SkipSpace(text, end);
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (negative) {
    std::uint64_t v = ReadDigits(p, end, 2147483648ull);
    // Negated in 64 bits because 2147483648 has no positive 32-bit signed form; the result
    // -2147483648 fits.
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(v));
  }
  return static_cast<std::int32_t>(ReadDigits(p, end, 2147483647ull));
}

std::uint32_t disc_ReadUnsigned32(const char* text, const char* end) {
  if (!text) return 0;
  const char* p = SkipSpace(text, end);
  if (p < end && *p == '+') ++p;
  return static_cast<std::uint32_t>(ReadDigits(p, end, 0xffffffffull));
}

std::int32_t disc_ReadSigned32(const char* text) { return text ? disc_ReadSigned32(text, text + std::strlen(text)) : 0; }

std::uint32_t disc_ReadUnsigned32(const char* text) {
  return text ? disc_ReadUnsigned32(text, text + std::strlen(text)) : 0;
}

std::size_t disc_WriteUnsigned(std::uint64_t value, char* out) {
  char digits[20];
  std::size_t n = 0;
  // Runs at least once, so 0 gives "0"; the digits come out lowest first and are reversed below.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  for (std::size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  out[n] = 0;
  return n;
}

std::size_t disc_WriteSigned32(std::int32_t value, char* out) {
  if (value >= 0) return disc_WriteUnsigned(static_cast<std::uint64_t>(value), out);
  out[0] = '-';
  // The count includes the sign: -15 gives 3.
  return 1 + disc_WriteUnsigned(static_cast<std::uint64_t>(-static_cast<std::int64_t>(value)), out + 1);
}
