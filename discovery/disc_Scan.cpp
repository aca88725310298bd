/*
 * Converts between text and rows of unsigned numbers, both driven by a table that gives each
 * field's base, width and following character. Scanning skips white space before a field and
 * returns how many values it stored, stopping at the first mismatch.
 */
#include "discovery/disc_Scan.h"

namespace {

int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  // Letters fail in base 10, since 'a' is 10 and not below the base.
  return v < base ? v : -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

int disc_ScanFields(const char* text, const DiscTextField* fields, int count, std::uint64_t* values) {
  if (!text) return 0;
  const char* p = text;
  for (int f = 0; f < count; ++f) {
    while (IsSpace(*p)) ++p;
    std::uint64_t v = 0;
    int digits = 0;
    for (int d; (fields[f].width == 0 || digits < fields[f].width) && (d = DigitValue(*p, fields[f].base)) >= 0; ++p) {
      v = v * static_cast<std::uint64_t>(fields[f].base) + static_cast<std::uint64_t>(d);
      // Holding the value at 2^32 marks it as too large and keeps long digit runs from wrapping 64
      // bits.
      if (v > 0xffffffffull) v = 0x100000000ull;
      ++digits;
    }
    if (digits == 0) return f;
    values[f] = v;
    if (fields[f].after) {
      if (*p != fields[f].after) return f + 1;
      ++p;
    }
  }
  return count;
}

std::size_t disc_FormatFields(const DiscTextField* fields, int count, const std::uint32_t* values, char* out,
                              std::size_t capacity) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::size_t n = 0;
  for (int f = 0; f < count; ++f) {
    // Digits are gathered lowest first and written out reversed; a width must not exceed these 16
    // places.
    char digits[16];
    int k = 0;
    std::uint32_t v = values[f];
    do {
      digits[k++] = kDigits[v % static_cast<std::uint32_t>(fields[f].base)];
      v /= static_cast<std::uint32_t>(fields[f].base);
    } while (v);
    while (k < fields[f].width) digits[k++] = '0';
    // The 2 covers the following character and the final zero.
    if (n + static_cast<std::size_t>(k) + 2 > capacity) return 0;
    while (k) out[n++] = digits[--k];
    if (fields[f].after) out[n++] = fields[f].after;
  }
  out[n] = 0;
  return n;
}
