// The SQ21 code words over the ALLA tables they share: run symbols of code
// index 0-4, the literal and control escapes in both symbol tables, the
// run-length code and the difference code, which differs from ALLA's only at
// 0x80 (SQ21 codes it as -128). Written most significant bit first through
// the ALLA bit sink. Read-only tables; the writers are not thread-safe per
// sink.
#pragma once

#include <cstdint>
#include <cstring>

#include "render/edgesink/codec/ES_ALLABitWriter.h"
#include "render/edgesink/codec/ES_ALLACodeWords.h"
#include "render/edgesink/codec/ES_SQ21RowState.h"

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
template <class Sink>
inline void ES_SQ21_PutPair(Sink* sink, ES_ALLACode a, ES_ALLACode b) {
    ES_ALLABits_Put(sink, (uint32_t{a.code} << b.length) | b.code, a.length + b.length);
}

// A run symbol of code index 0-4 and its length as one code (at most 25
// bits; an invalid length adds no bits to the symbol).
struct ES_SQ21RunWord {
    uint32_t code;
    int32_t bits;
};
// Lengths 1-673: at most 20 bits.
[[gnu::always_inline]] inline ES_SQ21RunWord ES_SQ21_ShortRunWord(int32_t table, int32_t index, int32_t length) {
    const ES_ALLACode sym = ES_SQ21_RunSymbol(table, index);
    const ES_ALLACode len = ES_ALLA_ShortRunCode[length];
    return {uint32_t{sym.code} << len.length | len.code, sym.length + len.length};
}
inline ES_SQ21RunWord ES_SQ21_LongRunWord(int32_t table, int32_t index, int32_t length) {
    uint32_t code = 0;
    int32_t bits = 0;
    ES_ALLA_RunCode(length, &code, &bits);
    const ES_ALLACode sym = ES_SQ21_RunSymbol(table, index);
    return {uint32_t{sym.code} << bits | code, sym.length + bits};
}
inline ES_SQ21RunWord ES_SQ21_RunWord(int32_t table, int32_t index, int32_t length) {
    if (length > 0 && length < ES_ALLA_SHORT_RUNS) return ES_SQ21_ShortRunWord(table, index, length);
    return ES_SQ21_LongRunWord(table, index, length);
}

// A run symbol and a length of 674 or more (or an invalid one).
// (Two puts: the checked sink takes at most 24 bits inline.)
template <class Sink>
[[gnu::noinline]] void ES_SQ21_PutLongRun(Sink* sink, int32_t table, int32_t index, int32_t length) {
    uint32_t code = 0;
    int32_t bits = 0;
    ES_ALLA_RunCode(length, &code, &bits);
    ES_ALLABits_PutCode(sink, ES_SQ21_RunSymbol(table, index));
    ES_ALLABits_Put(sink, code, bits);
}

// A run symbol of code index 0-4 and its length (1-17057).
template <class Sink>
[[gnu::always_inline]] inline void ES_SQ21_PutRun(Sink* sink, int32_t table, int32_t index, int32_t length) {
    if (length > 0 && length < ES_ALLA_SHORT_RUNS) {  // symbol and length in one put
        const ES_SQ21RunWord word = ES_SQ21_ShortRunWord(table, index, length);
        ES_ALLABits_Put(sink, word.code, word.bits);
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

// The pending run of a row's steps: length I (0 none), code index J, K = 1
// after a run (the next index leaves out the position it had), and the
// balance of index-0 runs against literals that picks the next row's table.
struct ES_SQ21PendingRun {
    int32_t I, J, K, balance;
};

// The end of a row's steps: its pending run kept for the next row, the
// symbol table chosen by its balance, the row counted.
inline void ES_SQ21_EndRowSteps(ES_SQ21RowState* rs, const ES_SQ21PendingRun& p) {
    rs->runLength = p.I;
    rs->runIndex = p.J;
    rs->runFollows = p.K;
    ES_SQ21RowCoder_EndRow(rs, p.balance);
    ++rs->rowCounter;
}

// The codes of a match of L pixels with the reference at move-to-front
// position M; moveToFront(M) moves it to the front of the coder's list.
template <class Sink, class MoveToFront>
[[gnu::always_inline]] inline void ES_SQ21_TakeMatch(Sink* sink, int32_t table, ES_SQ21PendingRun& p,
                                                     int32_t L, int32_t M, MoveToFront&& moveToFront) {
    if (M == 0 && p.I > 0) {
        p.I += L;
    } else {
        if (p.I > 0) {
            ES_SQ21_PutRun(sink, table, p.J, p.I);
            p.K = 1;
        }
        p.J = M - p.K;
        // 1 for J = 0 by arithmetic (no branch: J is the data's).
        p.balance += static_cast<int32_t>((static_cast<uint32_t>(p.J) - 1u) >> 31) &
                     static_cast<int32_t>(~static_cast<uint32_t>(p.J) >> 31);
        p.I = L;
        if (M != 0) moveToFront(M);
    }
    if (p.I >= ES_SQ21_MAX_RUN) {
        const int32_t pieces = p.I / ES_SQ21_MAX_RUN;
        ES_SQ21_PutRun(sink, table, p.J, ES_SQ21_MAX_RUN);
        for (int32_t i = 1; i < pieces; ++i) ES_SQ21_PutRun(sink, table, 0, ES_SQ21_MAX_RUN);
        p.balance += pieces;
        p.I %= ES_SQ21_MAX_RUN;
        p.J = 0;
        p.K = 0;
    }
}

// Before a literal's codes: the pending run goes out.
template <class Sink>
[[gnu::always_inline]] inline void ES_SQ21_EndRunForLiteral(Sink* sink, int32_t table, ES_SQ21PendingRun& p) {
    if (p.I > 0) {
        ES_SQ21_PutRun(sink, table, p.J, p.I);
        p.I = 0;
    }
}

// The literal escape and difference code of every gray difference, by
// symbol table, each in one word: the codes (escape first) above bit 5, the
// bits in bits 0-4. Made once.
struct ES_SQ21GrayLiterals {
    uint32_t word[256];
    explicit ES_SQ21GrayLiterals(int32_t table) {
        const ES_ALLACode escape = ES_SQ21_LiteralEscape(table);
        for (int32_t d = 0; d < 256; ++d) {
            const ES_ALLACode diff = ES_SQ21_DiffCode(static_cast<uint8_t>(d));
            word[d] = ((uint32_t{escape.code} << diff.length | diff.code) << 5) |
                      static_cast<uint32_t>(escape.length + diff.length);
        }
    }
    static const ES_SQ21GrayLiterals& Of(int32_t table) {
        static const ES_SQ21GrayLiterals tables[2] = {ES_SQ21GrayLiterals(0), ES_SQ21GrayLiterals(1)};
        return tables[table & 1];
    }
    // The literal of difference d in one put: the escape's bits, then the
    // difference code's.
    template <class Sink>
    [[gnu::always_inline]] void Put(Sink* sink, uint8_t d) const {
        const uint32_t w = word[d];
        ES_ALLABits_Put(sink, w >> 5, static_cast<int32_t>(w & 31));
    }
    // Two literals in one put (at most 26 bits), the second only when
    // `second`: else it adds no bit, and a stretch of one or two is one put.
    template <class Sink>
    [[gnu::always_inline]] void PutTwo(Sink* sink, uint8_t d0, uint8_t d1, bool second) const {
        const uint32_t a = word[d0];
        const uint32_t b = second ? word[d1] : 0;
        const int32_t bBits = static_cast<int32_t>(b & 31);
        ES_ALLABits_Put(sink, (a >> 5) << bBits | (b >> 5), static_cast<int32_t>(a & 31) + bBits);
    }
};

// Eight bytes from p, the lowest address lowest.
[[gnu::always_inline]] inline uint64_t ES_SQ21_Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// How many low bits of two such words are equal, 0-63 (63 also for equal
// words): eight times the equal bytes from the lowest address on, plus 0-7.
[[gnu::always_inline]] inline uint32_t ES_SQ21_SameBits(uint64_t a, uint64_t b) {
    return static_cast<uint32_t>(__builtin_ctzll((a ^ b) | (uint64_t{1} << 63)));
}


// Every order of the five references as a number 0-119, with what a step
// needs of it in tables: a step's move and its winner become two loads, not
// a chain of byte arithmetic. Made once; read-only.
struct ES_SQ21OrderStates {
    static constexpr int32_t kStates = 120;
    uint8_t identity[kStates][8];   // by position
    uint8_t rank[kStates][8];       // by identity: 7 - its position (the low bits of the loops' keys)
    uint8_t next[kStates][8];       // after position m moved to the front
    uint8_t front[kStates][32];     // by a mask of identities (not 0): the position of the front-most
    int16_t byCode[3125];           // base-5 code of the identities by position -> state; -1 none

    static int32_t Code(const uint8_t* ids) {
        int32_t code = 0;
        for (int32_t p = 0; p < ES_SQ21_REFS; ++p) code = code * 5 + ids[p];
        return code;
    }
    ES_SQ21OrderStates() {
        for (int16_t& s : byCode) s = -1;
        uint8_t ids[ES_SQ21_REFS] = {0, 1, 2, 3, 4};
        int32_t n = 0;
        do {  // every order, in lexicographic order
            for (int32_t p = 0; p < 8; ++p) identity[n][p] = p < ES_SQ21_REFS ? ids[p] : 0;
            byCode[Code(ids)] = static_cast<int16_t>(n);
            ++n;
        } while (NextOrder(ids));
        for (int32_t s = 0; s < kStates; ++s) {
            for (int32_t j = 0; j < 8; ++j) rank[s][j] = 0;
            for (int32_t p = 0; p < ES_SQ21_REFS; ++p) rank[s][identity[s][p]] = static_cast<uint8_t>(7 - p);
            for (int32_t m = 0; m < 8; ++m) {
                uint8_t moved[ES_SQ21_REFS];
                const int32_t at = m < ES_SQ21_REFS ? m : 0;
                moved[0] = identity[s][at];
                for (int32_t p = 0, q = 1; p < ES_SQ21_REFS; ++p) {
                    if (p != at) moved[q++] = identity[s][p];
                }
                next[s][m] = static_cast<uint8_t>(byCode[Code(moved)]);
            }
            for (int32_t mask = 0; mask < 32; ++mask) {
                int32_t p = 0;
                while (p < ES_SQ21_REFS && !((mask >> identity[s][p]) & 1)) ++p;
                front[s][mask] = static_cast<uint8_t>(p < ES_SQ21_REFS ? p : 0);
            }
        }
    }
    static bool NextOrder(uint8_t* a) {
        int32_t i = ES_SQ21_REFS - 2;
        while (i >= 0 && a[i] >= a[i + 1]) --i;
        if (i < 0) return false;
        int32_t j = ES_SQ21_REFS - 1;
        while (a[j] <= a[i]) --j;
        const uint8_t t = a[i];
        a[i] = a[j], a[j] = t;
        for (int32_t l = i + 1, r = ES_SQ21_REFS - 1; l < r; ++l, --r) {
            const uint8_t u = a[l];
            a[l] = a[r], a[r] = u;
        }
        return true;
    }
    static const ES_SQ21OrderStates& Get() {
        static const ES_SQ21OrderStates states;
        return states;
    }
    // The state of a coder's list; -1 unless it holds identities 0-4 once each.
    int32_t Of(ES_SQ21Reference* const* order) const {
        uint8_t ids[ES_SQ21_REFS];
        for (int32_t p = 0; p < ES_SQ21_REFS; ++p) {
            const int32_t id = order[p]->identity;
            if (id < 0 || id >= ES_SQ21_REFS) return -1;
            ids[p] = static_cast<uint8_t>(id);
        }
        return byCode[Code(ids)];
    }
};

// A step's move in one load (FullRaster's steps): by order and any mask of
// identities, the order after the mask's front-most moved, times 64 (its
// row's byte offset here; bits 6 on), whether that is position 0 of a mask
// not 0 (bit 3), and the position (bits 0-2). Made once; read-only.
struct ES_SQ21OrderMoves {
    uint16_t take[ES_SQ21OrderStates::kStates][32];
    static_assert(sizeof take[0] == 64 && (ES_SQ21OrderStates::kStates - 1) * 64 < 65536);
    explicit ES_SQ21OrderMoves(const ES_SQ21OrderStates& states) {
        for (int32_t s = 0; s < ES_SQ21OrderStates::kStates; ++s) {
            for (int32_t mask = 0; mask < 32; ++mask) {
                const int32_t p = states.front[s][mask];
                take[s][mask] = static_cast<uint16_t>(states.next[s][p] * sizeof take[0] |
                                                      (mask != 0 && p == 0) << 3 | p);
            }
        }
    }
    static const ES_SQ21OrderMoves& Get() {
        static const ES_SQ21OrderMoves moves(ES_SQ21OrderStates::Get());
        return moves;
    }
};

// A gray step's move and the index of its codes in one load: by order, whether
// a run is pending (the last step a match) and any mask of identities (0: a
// literal), the state after the step (order * 2 + run pending) times 64 (its
// row's byte offset here; bits 6 on), bit 5 for a match, and K (bit 4) and
// the code index J = position - K (bits 1-3) of the run it starts; bit 0
// alone for a match with the front reference that would lengthen the pending
// run. Made once; read-only.
struct ES_SQ21OrderTakes {
    static constexpr int32_t kRows = 2 * ES_SQ21OrderStates::kStates;
    static constexpr uint16_t kRunPending = 64;  // of the state's offset
    static constexpr uint16_t kLengthens = 1;
    uint16_t take[kRows][32];
    static_assert(sizeof take[0] == 64 && (kRows - 1) * 64 < 65536);
    explicit ES_SQ21OrderTakes(const ES_SQ21OrderStates& states) {
        for (int32_t s = 0; s < ES_SQ21OrderStates::kStates; ++s) {
            for (int32_t k = 0; k < 2; ++k) {
                for (int32_t mask = 0; mask < 32; ++mask) {
                    const int32_t p = states.front[s][mask];
                    take[s * 2 + k][mask] = static_cast<uint16_t>(
                        mask == 0           ? s * 2 * sizeof take[0]
                        : k == 1 && p == 0 ? kLengthens
                                            : (states.next[s][p] * 2 + 1) * sizeof take[0] | 32 | k << 4 | (p - k) << 1);
                }
            }
        }
    }
    static const ES_SQ21OrderTakes& Get() {
        static const ES_SQ21OrderTakes takes(ES_SQ21OrderStates::Get());
        return takes;
    }
};

// The codes of a gray step at an index its take and a byte of the pixel
// give, (take & 0x3E) * 8 + byte: a literal's escape and difference code at
// the difference d (0-255), the run symbol and length of a match at 256 +
// K * 128 + J * 16 + L (lengths L 1-15); each with its bits and what it adds
// to the balance (-1 a literal, 1 a run of code index 0). Made once;
// read-only.
struct ES_SQ21GrayStepCodes {
    static constexpr int32_t kRuns = 256;
    static constexpr int32_t kLengths = 16;  // run lengths below this have an index
    static constexpr int32_t kCodes = kRuns + 2 * 128;
    uint32_t code[kCodes];
    int32_t balance[kCodes];
    uint8_t bits[kCodes];
    static constexpr int32_t RunIndex(int32_t K, int32_t J, int32_t L) { return kRuns + K * 128 + J * 16 + L; }
    explicit ES_SQ21GrayStepCodes(int32_t table) {
        const ES_SQ21GrayLiterals& literals = ES_SQ21GrayLiterals::Of(table);
        for (int32_t i = 0; i < kCodes; ++i) code[i] = 0, balance[i] = 0, bits[i] = 0;
        for (int32_t d = 0; d < 256; ++d) {
            code[d] = literals.word[d] >> 5;
            bits[d] = static_cast<uint8_t>(literals.word[d] & 31);
            balance[d] = -1;
        }
        for (int32_t K = 0; K < 2; ++K) {
            for (int32_t J = 0; J < ES_SQ21_RUN_INDICES; ++J) {
                for (int32_t L = 1; L < kLengths; ++L) {
                    const ES_SQ21RunWord w = ES_SQ21_ShortRunWord(table, J, L);
                    code[RunIndex(K, J, L)] = w.code;
                    bits[RunIndex(K, J, L)] = static_cast<uint8_t>(w.bits);
                    balance[RunIndex(K, J, L)] = J == 0 ? 1 : 0;
                }
            }
        }
    }
    static const ES_SQ21GrayStepCodes& Of(int32_t table) {
        static const ES_SQ21GrayStepCodes tables[2] = {ES_SQ21GrayStepCodes(0), ES_SQ21GrayStepCodes(1)};
        return tables[table & 1];
    }
};

// A move-to-front list in a line coder's locals: its order's number,
// and that order's ranks (7 - the position) by identity, front-most highest.
// A move is a table load, not a shift of the coder's list. The list must
// hold identities 0-4 once each, as the coders' lists do.
struct ES_SQ21PackedOrder {
    const ES_SQ21OrderStates& states = ES_SQ21OrderStates::Get();
    int32_t state;
    const uint8_t* rank;  // by identity
    ES_SQ21Reference* byIdentity[ES_SQ21_REFS];
    explicit ES_SQ21PackedOrder(ES_SQ21Reference* const* order) : state(states.Of(order)) {
        if (state < 0) state = 0;  // (not an order of the five: no coder keeps such a list)
        for (int32_t j = 0; j < ES_SQ21_REFS; ++j) byIdentity[order[j]->identity] = order[j];
        rank = states.rank[state];
    }
    // The reference at position m (0-4) to the front.
    [[gnu::always_inline]] void Move(int32_t m) {
        state = states.next[state][m];
        rank = states.rank[state];
    }
    // Back into the coder's list (and identity -> position map, if any).
    void Store(ES_SQ21Reference** order, int32_t* positionMap = nullptr) const {
        for (int32_t j = 0; j < ES_SQ21_REFS; ++j) {
            order[j] = byIdentity[states.identity[state][j]];
            if (positionMap != nullptr) positionMap[j] = 7 - static_cast<int32_t>(rank[j]);
        }
    }
};
