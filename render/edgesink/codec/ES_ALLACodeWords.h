// The code words of the ALLA line code, shared with the SQ21 row code: command
// symbols in two table modes, the run-length code, the byte-difference code
// and the plane form's tag code. All codes are written most significant bit
// first. Read-only tables; safe from any thread.
#pragma once

#include <cstdint>

// A code word: its bits in the low `length` bits of `code`.
struct ES_ALLACode {
    uint16_t code;   // bits, right-aligned
    uint8_t length;  // 1-11
    uint8_t pad;     // 0
};
static_assert(sizeof(ES_ALLACode) == 4);

// Command symbols.
constexpr int32_t ES_ALLA_SYM_LITERAL = 0;  // a literal pixel follows
constexpr int32_t ES_ALLA_SYM_RUN1 = 1;     // runs of list positions 1-5 (less the exclusion)
constexpr int32_t ES_ALLA_SYM_ESCAPE = 6;   // 0: toggle mode; 111 + 1-bits to the byte: end
constexpr int32_t ES_ALLA_SYMBOLS = 7;

// Longest run one length code covers; longer runs go as chunks.
constexpr int32_t ES_ALLA_MAX_RUN = 17057;
// Length classes 0-14 of the run-length code plus the search sentinel.
constexpr int32_t ES_ALLA_RUN_CLASSES = 15;

// [mode][symbol]: mode 0 favours runs of position 1, mode 1 literals.
extern const ES_ALLACode ES_ALLA_CommandCode[2][ES_ALLA_SYMBOLS];

// Run-length classes: first length and extra bits, [15] is the sentinel 17058.
extern const int32_t ES_ALLA_RunBase[ES_ALLA_RUN_CLASSES + 1];
extern const int32_t ES_ALLA_RunExtra[ES_ALLA_RUN_CLASSES + 1];

// Byte difference d (current - reference, mod 256) -> code; 0x80 is +128.
extern const ES_ALLACode ES_ALLA_DiffCode[256];

// Run lengths below this (classes 0-13) have a code of at most 15 bits.
constexpr int32_t ES_ALLA_SHORT_RUNS = 674;
// The run-length code of lengths 1..673 by length, as ES_ALLA_RunCode gives it.
extern const ES_ALLACode ES_ALLA_ShortRunCode[ES_ALLA_SHORT_RUNS];

// Plane form tag value 0-3 -> code.
extern const ES_ALLACode ES_ALLA_PlaneTagCode[4];

// The length class of a run of 1..17057 pixels (the last class whose base does
// not exceed the length); -1 outside that range.
int32_t ES_ALLA_RunClass(int32_t length);

// The whole run-length code of 1..17057 pixels (at most 20 bits) in *code and
// its bit count in *bits. 0; -1 (nothing set) outside that range.
int32_t ES_ALLA_RunCode(int32_t length, uint32_t* code, int32_t* bits);
