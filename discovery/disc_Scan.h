// Reading and writing the fixed-field text forms of the address values with
// one description of the fields, so that what ToText writes SetText reads.
#pragma once

#include <cstddef>
#include <cstdint>

struct DiscTextField {
  int base;    // 10 or 16
  int width;   // digits written (zero filled) and at most read; 0: as many as there are
  char after;  // the separator that follows the field, 0 for none
};

// Scans fields in order as the C scanner would (white space skipped before a
// number, separators matched exactly, the rest of the text ignored); values
// above 0xffffffff read as 0x100000000. Answers the number of fields read.
int disc_ScanFields(const char* text, const DiscTextField* fields, int count, std::uint64_t* values);
// Writes the fields with their separators and a terminating zero into out
// (capacity bytes); answers the length, or 0 when it does not fit.
std::size_t disc_FormatFields(const DiscTextField* fields, int count, const std::uint32_t* values, char* out,
                              std::size_t capacity);
