// The SQ21 code words over the ALLA tables they share: run symbols of code
// index 0-4, the literal and control escapes in both symbol tables, the
// run-length code and the difference code, which differs from ALLA's only at
// 0x80 (SQ21 codes it as -128). Written most significant bit first through
// the ALLA bit sink. Read-only tables; the writers are not thread-safe per
// sink.
#pragma once

#include <cstdint>

#include "render/edgesink/codec/ES_ALLABitWriter.h"
#include "render/edgesink/codec/ES_ALLACodeWords.h"

constexpr int32_t ES_SQ21_MAX_RUN = 17057;  // longest run one symbol carries
constexpr int32_t ES_SQ21_RUN_INDICES = 5;  // run code indices 0-4

// 11111 110000: -128, the one entry that differs from ES_ALLA_DiffCode.
constexpr ES_ALLACode ES_SQ21_DiffMinus128 = {0b11111110000, 11, 0};

// Difference code of d = coded byte - left neighbour's byte, modulo 256.
inline ES_ALLACode ES_SQ21_DiffCode(uint8_t d) { return d == 0x80 ? ES_SQ21_DiffMinus128 : ES_ALLA_DiffCode[d]; }

// Symbol codes of table 0 or 1.
inline ES_ALLACode ES_SQ21_RunSymbol(int32_t table, int32_t index) {
    return ES_ALLA_CommandCode[table & 1][ES_ALLA_SYM_RUN1 + index];
}
inline ES_ALLACode ES_SQ21_LiteralEscape(int32_t table) { return ES_ALLA_CommandCode[table & 1][ES_ALLA_SYM_LITERAL]; }
inline ES_ALLACode ES_SQ21_ControlEscape(int32_t table) { return ES_ALLA_CommandCode[table & 1][ES_ALLA_SYM_ESCAPE]; }

// Two code words of at most 12 bits each in one put.
inline void ES_SQ21_PutPair(ES_ALLABitSink* sink, ES_ALLACode a, ES_ALLACode b) {
    ES_ALLABits_Put(sink, (uint32_t{a.code} << b.length) | b.code, a.length + b.length);
}

// A run symbol and a length of 674 or more (or an invalid one).
[[gnu::noinline]] inline void ES_SQ21_PutLongRun(ES_ALLABitSink* sink, int32_t table, int32_t index, int32_t length) {
    uint32_t code = 0;
    int32_t bits = 0;
    ES_ALLA_RunCode(length, &code, &bits);
    ES_ALLABits_PutCode(sink, ES_SQ21_RunSymbol(table, index));
    ES_ALLABits_Put(sink, code, bits);
}

// A run symbol of code index 0-4 and its length (1-17057).
[[gnu::always_inline]] inline void ES_SQ21_PutRun(ES_ALLABitSink* sink, int32_t table, int32_t index,
                                                  int32_t length) {
    if (length > 0 && length < ES_ALLA_SHORT_RUNS) {  // symbol and length in one put (at most 20 bits)
        const ES_ALLACode sym = ES_SQ21_RunSymbol(table, index);
        const ES_ALLACode len = ES_ALLA_ShortRunCode[length];
        ES_ALLABits_Put(sink, (uint32_t{sym.code} << len.length) | len.code, sym.length + len.length);
        return;
    }
    ES_SQ21_PutLongRun(sink, table, index, length);
}

// The control escape and a 0 bit: from the next symbol on the other table.
inline void ES_SQ21_PutTableSwitch(ES_ALLABitSink* sink, int32_t newTable) {
    ES_ALLABits_PutCode(sink, ES_SQ21_ControlEscape(newTable));
    ES_ALLABits_Put(sink, 0, 1);
}

// The control escape, 111 and 1-bits up to the byte boundary.
inline void ES_SQ21_PutEndOfPlane(ES_ALLABitSink* sink, int32_t table) {
    ES_ALLABits_PutCode(sink, ES_SQ21_ControlEscape(table));
    ES_ALLABits_Put(sink, 0b111, 3);
    ES_ALLABits_Align(sink);
}
