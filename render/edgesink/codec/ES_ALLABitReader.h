// Reads the ALLA code words (the SQ21 row code uses the same ones) most
// significant bit first from a byte source. Past the end of the data zero
// bytes stand in (phantom bits) so that look-ahead never blocks; consuming
// any of them marks the reader overrun, which callers treat as broken code.
// Not thread-safe.
#pragma once

#include <cstdint>

// Delivers the next byte of the data in *byte: 1, or 0 at the end of the data
// (a negative value, a read failure, counts as the end).
using ES_ALLAFetchFunc = int32_t (*)(void* context, uint8_t* byte);
// Lends the next bytes of the data at once: sets *next and *limit around
// them and counts them taken from the source (unused ones go back through
// the source's give-back like fetched ones). Their count, or 0 at the end of
// the data (also for a read failure).
using ES_ALLALendFunc = int32_t (*)(void* context, const uint8_t** next, const uint8_t** limit);

struct ES_ALLABitReader {
    uint64_t window;         // next bits (at most 63) at the top, zero below them
    int32_t valid;           // bits in the window, phantom bits included
    int32_t phantom;         // zero bits appended past the end of the data (at the bottom)
    ES_ALLAFetchFunc fetch;  // byte source
    void* context;           // for fetch and lend
    ES_ALLALendFunc lend;    // lending source, used instead of fetch when set
    const uint8_t* next;     // lent bytes not yet in the window
    const uint8_t* limit;    // end of the lent bytes
    const uint8_t* loan;     // start of the lent bytes (the window's may lie before it)
    int32_t mode;            // command table mode 0 or 1
    int32_t map[2];          // symbols of the codes 0 and 10 in this mode
    int32_t fetched;         // real bytes taken from the source since Init
    int32_t overrun;         // non-zero once a phantom bit was consumed
};

// Binds the reader to a source; empty window, mode 0.
void ES_ALLABitReader_Init(ES_ALLABitReader* r, ES_ALLAFetchFunc fetch, void* context);
// Reads through `lend` instead of the byte source (null: the byte source again).
void ES_ALLABitReader_SetLend(ES_ALLABitReader* r, ES_ALLALendFunc lend);
// A new image: empty window, mode 0, overrun cleared (the source stays; lent
// bytes not yet read are dropped).
void ES_ALLABitReader_Reset(ES_ALLABitReader* r);
// The next `bits` bits (0-24) as a number.
uint32_t ES_ALLABitReader_Bits(ES_ALLABitReader* r, int32_t bits);
// A command symbol 0-6 in the current mode.
int32_t ES_ALLABitReader_Symbol(ES_ALLABitReader* r);
// A run length 1-17057.
int32_t ES_ALLABitReader_RunLength(ES_ALLABitReader* r);
// A byte difference as a signed value -127..+128 (add it modulo 256).
int32_t ES_ALLABitReader_Diff(ES_ALLABitReader* r);

constexpr int32_t ES_ALLA_ESCAPE_TOGGLE = 0;  // the mode has flipped
constexpr int32_t ES_ALLA_ESCAPE_END = 1;     // end marker; the reader stands on a byte boundary
constexpr int32_t ES_ALLA_ESCAPE_BROKEN = -1;
// The tail of an escape symbol.
int32_t ES_ALLABitReader_Escape(ES_ALLABitReader* r);
// Whole real bytes still unread: in the window and lent but not yet in it.
inline int32_t ES_ALLABitReader_WindowBytes(const ES_ALLABitReader* r) {
    return (r->valid - r->phantom) / 8 + static_cast<int32_t>(r->limit - r->next);
}

// The fast path of line decoders. After Refill the window holds at least
// ES_ALLA_REFILLED bits, and never more than 63 (a decoder may mark the end of
// the bits with a one below them); while phantom is 0 that many bits may be
// peeked and skipped without the checks of the calls above (they would find
// nothing to do): a literal pixel of a 2-bit command code and four
// differences of 11 bits, or of a 1-bit one and five, needs one refill.
constexpr int32_t ES_ALLA_REFILLED = 56;
// Tops the window up to at least ES_ALLA_REFILLED bits, phantom bits past the end.
void ES_ALLABitReader_Refill(ES_ALLABitReader* r);
// Eight bytes at p, the first one the most significant.
inline uint64_t ES_ALLA_Load64(const uint8_t* p) {
    return uint64_t{p[0]} << 56 | uint64_t{p[1]} << 48 | uint64_t{p[2]} << 40 | uint64_t{p[3]} << 32 |
           uint64_t{p[4]} << 24 | uint64_t{p[5]} << 16 | uint64_t{p[6]} << 8 | uint64_t{p[7]};
}
// Refill of a window below ES_ALLA_REFILLED bits, its common case inline: as
// many whole lent bytes as fit, in one load.
inline void ES_ALLABitReader_TopUp(ES_ALLABitReader* r) {
    if (r->phantom != 0 || r->limit - r->next < 8) {
        ES_ALLABitReader_Refill(r);
        return;
    }
    const int32_t take = (63 - r->valid) >> 3;
    const uint64_t w = ES_ALLA_Load64(r->next);
    r->window |= (w >> (64 - 8 * take)) << (64 - r->valid - 8 * take);
    r->next += take;
    r->valid += 8 * take;
}
// By the next 11 bits: a difference's value times 256 plus its code length.
constexpr int32_t ES_ALLA_DIFF_PEEK = 11;
struct ES_ALLADiffDecodeTable {
    int32_t entry[1 << ES_ALLA_DIFF_PEEK];
};
extern const ES_ALLADiffDecodeTable ES_ALLA_DiffDecode;

inline void ES_ALLABitReader_Skip(ES_ALLABitReader* r, int32_t bits) {
    r->window <<= bits;
    r->valid -= bits;
}
// A difference without the checks (see above).
inline int32_t ES_ALLABitReader_DiffUnchecked(ES_ALLABitReader* r) {
    const int32_t e = ES_ALLA_DiffDecode.entry[r->window >> (64 - ES_ALLA_DIFF_PEEK)];
    ES_ALLABitReader_Skip(r, e & 0xFF);
    return e >> 8;
}
