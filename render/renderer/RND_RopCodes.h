// Raster operations on runs of 32-bit pixel words. ROP2 code k (0-15) is the
// binary operation whose result bit for pen bit P and destination bit D is
// bit (2P + D) of k (so 6 is D xor P, 10 keeps D, 12 copies P). ROP3 code c
// (0-255) is the ternary operation whose result bit for pattern P, source S
// and destination D is bit (4P + 2S + D) of c (0xCC copies S, 0xF0 copies P,
// 0xAA keeps D). Every code has its own loop; the code is resolved once per
// call. The destination must not overlap the source or pattern words.
// No state; safe on any thread.
#pragma once

#include <cstdint>

// destination[i] = k(P = source[i], D = destination[i]) for i < count.
// Codes outside 0-15 leave the destination unchanged. count <= 0: nothing.
void RND_Rop2Words(int32_t count, uint32_t* destination, const uint32_t* source, int32_t k);
// The same with one pen word for every destination word.
void RND_Rop2Constant(int32_t count, uint32_t* destination, uint32_t value, int32_t k);
// destination[i] = code(P = pattern[i], S = source[i], D = destination[i]).
// Codes outside 0-255 leave the destination unchanged.
void RND_Rop3Words(int32_t count, uint32_t* destination, const uint32_t* source, const uint32_t* pattern,
                   int32_t code);

// ROP2 codes with names of their own.
constexpr int32_t RND_ROP2_BLACK = 0;
constexpr int32_t RND_ROP2_XOR = 6;       // D xor P
constexpr int32_t RND_ROP2_AND = 8;       // D and P
constexpr int32_t RND_ROP2_NOP = 10;      // D
constexpr int32_t RND_ROP2_COPY = 12;     // P
constexpr int32_t RND_ROP2_WHITE = 15;
constexpr int32_t RND_ROP3_NOP = 0xAA;
