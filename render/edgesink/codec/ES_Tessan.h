// The Tessan line coder: one line of bytes on its own, as repeat runs,
// literal runs and runs of 4-bit codes of a per-line dictionary of up to 16
// frequent bytes. Each coded line decodes by itself. Pure function, no
// allocation; the tables live in the call's frame.
//
// Coded line: 0x00 and the bytes unchanged (stored), or 0x80 + D, D
// dictionary bytes, then items opened by a control byte t: 0x00-0x3F t + 1
// literal bytes; 0x41-0x7F t - 0x3F bytes of two codes each (high nibble
// first); 0x83-0xBF one byte repeated t - 0x80 times; 0xC1-0xFF one byte
// repeated (t - 0xC0) x 64 times.
#pragma once

#include <cstdint>

// Bit 31 of the flags: the one-byte header above.
constexpr uint32_t ES_TESSAN_SHORT_HEADER = 0x80000000u;

// Codes `length` bytes of `source` into `output` (room for `capacity`
// bytes; length + 6 always suffices). The bytes written, or 0 when they do
// not fit.
int32_t ES_Tessan_EncodeLine(const uint8_t* source, uint8_t* output, int32_t length, int32_t capacity);
