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

struct ES_ALLABitReader {
    uint32_t window;         // next bits at the top
    int32_t valid;           // bits in the window, phantom bits included
    int32_t phantom;         // zero bits appended past the end of the data (at the bottom)
    ES_ALLAFetchFunc fetch;  // byte source
    void* context;           // for fetch
    int32_t mode;            // command table mode 0 or 1
    int32_t map[2];          // symbols of the codes 0 and 10 in this mode
    int32_t fetched;         // real bytes taken from the source since Init
    int32_t overrun;         // non-zero once a phantom bit was consumed
};

// Binds the reader to a source; empty window, mode 0.
void ES_ALLABitReader_Init(ES_ALLABitReader* r, ES_ALLAFetchFunc fetch, void* context);
// A new image: empty window, mode 0, overrun cleared (the source stays).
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
// Whole real bytes still in the window (fetched but not consumed).
inline int32_t ES_ALLABitReader_WindowBytes(const ES_ALLABitReader* r) { return (r->valid - r->phantom) / 8; }
