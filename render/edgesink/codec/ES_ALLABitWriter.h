// Bit packing for the ALLA code (also fit for the SQ21 row code), the writer
// operation table the ALLA encoder drives, and the single-stream writer.
// Codes go most significant bit first into a byte window that the owner
// lends (normally the output stream's write room after one Fill per line);
// every byte is bounds-checked and, when the window is full, the owner's
// `more` hook is asked for room before the writer gives up. Not thread-safe.
#pragma once

#include <cstdint>

#include "render/edgesink/codec/ES_ALLACodeWords.h"

struct DCM_WorkMemory;
struct ES_ALLABitSink;

// Makes room behind sink->cur (sets cur and end again). 0 when at least one
// byte of room is there afterwards, non-zero when none can be had.
using ES_ALLAMoreFunc = int32_t (*)(void* context, ES_ALLABitSink* sink);

// One bit stream's output window and partial byte.
struct ES_ALLABitSink {
    uint8_t* cur;          // where the next completed byte goes
    uint8_t* end;          // end of the lent room
    ES_ALLAMoreFunc more;  // asked when cur reaches end; null: no more room
    void* context;         // for `more`
    int32_t bytes;         // bytes completed since Start
    int32_t origin;        // stream position at Start (plane alignment)
    uint32_t acc;          // partial byte in bits 7..(8 - pending)
    int32_t pending;       // bits in the partial byte, 0-7
    int32_t failed;        // non-zero once a byte found no room; later bytes are dropped
    int32_t pad;           // 0
};

// Clears the bit state (bytes, partial byte, failure); the window stays.
void ES_ALLABits_Reset(ES_ALLABitSink* sink);
// Appends the low `bits` bits of `code` (0 <= bits <= 24) byte by byte,
// asking `more` for room; the inline form below takes it when room is short.
void ES_ALLABits_PutChecked(ES_ALLABitSink* sink, uint32_t code, int32_t bits);
// Appends the low `bits` bits of `code` (0 <= bits <= 24). Inline: the row
// coders write a few codes a pixel.
[[gnu::always_inline]] inline void ES_ALLABits_Put(ES_ALLABitSink* sink, uint32_t code, int32_t bits) {
    if (bits <= 0) return;
    if (bits > 24) {
        ES_ALLABits_PutChecked(sink, code, bits);
        return;
    }
    code &= (1u << bits) - 1u;
    const int32_t total = sink->pending + bits;  // at most 31
    if (total < 8) {
        sink->acc |= code << (8 - total);
        sink->pending = total;
        return;
    }
    // Up to 3 bytes complete here; with 4 bytes of room no byte needs the
    // room check.
    if (sink->failed || sink->end - sink->cur < 4) {
        ES_ALLABits_PutChecked(sink, code, bits);
        return;
    }
    // The partial byte and the code left-aligned in one word, stored whole:
    // the bytes past the complete ones lie in the room and are written over
    // by the next code.
    const uint32_t word = sink->acc << 24 | code << (32 - total);
    uint8_t* const c = sink->cur;
    c[0] = static_cast<uint8_t>(word >> 24);
    c[1] = static_cast<uint8_t>(word >> 16);
    c[2] = static_cast<uint8_t>(word >> 8);
    c[3] = static_cast<uint8_t>(word);
    const int32_t n = total >> 3;
    sink->cur = c + n;
    sink->bytes += n;
    sink->acc = (word << (8 * n)) >> 24;
    sink->pending = total & 7;
}
inline void ES_ALLABits_PutCode(ES_ALLABitSink* sink, ES_ALLACode c) { ES_ALLABits_Put(sink, c.code, c.length); }

// A sink's bit state held in registers through a tight loop that has checked
// its room beforehand (no room test, no failure): bits gather in a 64-bit
// word and leave four bytes a store, the same bytes the sink's put writes.
// Between Open and Close nothing else may put into the sink.
struct ES_ALLABitRun {
    uint8_t* cur;  // where the next completed bytes go
    uint64_t acc;  // the last n bits put, right-aligned (higher bits are stale)
    int32_t n;     // 0-31
};
inline ES_ALLABitRun ES_ALLABits_Open(const ES_ALLABitSink* sink) {
    return {sink->cur, uint64_t{sink->acc} >> (8 - sink->pending), sink->pending};
}
// `bits` bits (0-32) of a code below 2^bits (the code tables' codes fit
// their lengths).
[[gnu::always_inline]] inline void ES_ALLABits_Put(ES_ALLABitRun* run, uint32_t code, int32_t bits) {
    run->acc = run->acc << bits | code;
    run->n += bits;
    if (run->n >= 32) {
        run->n -= 32;
        const uint32_t word = __builtin_bswap32(static_cast<uint32_t>(run->acc >> run->n));
        __builtin_memcpy(run->cur, &word, 4);
        run->cur += 4;
    }
}
inline void ES_ALLABits_PutCode(ES_ALLABitRun* run, ES_ALLACode c) { ES_ALLABits_Put(run, c.code, c.length); }
// Whole bytes into the sink, the rest as its partial byte.
inline void ES_ALLABits_Close(ES_ALLABitRun* run, ES_ALLABitSink* sink) {
    uint8_t* c = run->cur;
    while (run->n >= 8) {
        run->n -= 8;
        *c++ = static_cast<uint8_t>(run->acc >> run->n);
    }
    sink->bytes += static_cast<int32_t>(c - sink->cur);
    sink->cur = c;
    sink->acc = static_cast<uint32_t>(run->acc << (8 - run->n)) & 0xFF;
    sink->pending = run->n;
}
// The same bit state for loops whose room holds 8 bytes past the longest
// code they may write: every put stores eight bytes and keeps at most 7 bits
// back, so no put tests for a full word (a test the data decides). The
// complete bytes are the sink's; the rest is scratch the next put overwrites.
struct ES_ALLABitAhead {
    ES_ALLABitRun run;
};
inline ES_ALLABitAhead ES_ALLABits_OpenAhead(const ES_ALLABitSink* sink) { return {ES_ALLABits_Open(sink)}; }
// `bits` bits (0-56) of a code below 2^bits.
[[gnu::always_inline]] inline void ES_ALLABits_Put(ES_ALLABitAhead* a, uint64_t code, int32_t bits) {
    ES_ALLABitRun* const run = &a->run;
    run->acc = run->acc << bits | code;
    const int32_t n = run->n + bits;  // at most 63
    // The last n bits to the top (n 0: bits past cur only, which are scratch).
    const uint64_t word = __builtin_bswap64(run->acc << (-n & 63));
    __builtin_memcpy(run->cur, &word, 8);
    run->cur += static_cast<uint32_t>(n) >> 3;
    run->n = n & 7;
}
// Takes back the last put, of `bits` bits: its bits are still in acc, and
// the bytes it completed are written again by the next put.
inline void ES_ALLABits_Unput(ES_ALLABitAhead* a, int32_t bits) {
    ES_ALLABitRun* const run = &a->run;
    run->acc >>= bits;
    const int32_t n = run->n - bits;  // floors: whole bytes back
    run->cur += n >> 3;
    run->n = n & 7;
}
inline void ES_ALLABits_PutCode(ES_ALLABitAhead* a, ES_ALLACode c) { ES_ALLABits_Put(a, c.code, c.length); }
inline void ES_ALLABits_Close(ES_ALLABitAhead* a, ES_ALLABitSink* sink) { ES_ALLABits_Close(&a->run, sink); }
// Pads the partial byte with 1-bits.
void ES_ALLABits_Align(ES_ALLABitSink* sink);
// Stores the partial byte as it stands (missing bits 0). The byte count.
int32_t ES_ALLABits_Flush(ES_ALLABitSink* sink);

struct ES_ALLAWriter;

// Operation table at the front of both ALLA writers, in slot order. Results
// are 0, or 1 once a byte found no room (the code is then incomplete).
struct ES_ALLAWriterOps {
    // A new image: mode 0, counts 0. channels colour codes and, with tagsOn,
    // one tag code per literal (before the colour codes when tagFirst is set).
    // 1 for a combination the writer cannot code.
    int32_t (*Start)(ES_ALLAWriter* w, int32_t channels, int32_t tagsOn, int32_t tagFirst);
    // Completes the partial byte; the bytes of the image (all planes).
    int32_t (*Flush)(ES_ALLAWriter* w);
    // Symbol 0 and the codes of one literal: colour[0..channels-1] are byte
    // differences; tag is the tag difference (single stream) or the tag value
    // (plane form).
    int32_t (*PutLiteral)(ES_ALLAWriter* w, const uint8_t* colour, uint8_t tag);
    // A run of `length` pixels with `symbol` (1-5): chunks of 17057, the
    // further ones with symbol 1. Length 0 writes nothing.
    int32_t (*PutRun)(ES_ALLAWriter* w, int32_t symbol, int32_t length);
    // The escape and the bit 0; the mode flips.
    int32_t (*ToggleMode)(ES_ALLAWriter* w);
    // The escape, 111, 1-bits to the byte boundary (plane form: 0xFF bytes
    // up to a multiple of 4 of each plane's position).
    int32_t (*PutEnd)(ES_ALLAWriter* w);
    // 1-bits to the byte boundary (plane form: and to the 4-byte multiple).
    int32_t (*Align)(ES_ALLAWriter* w);
    int32_t (*Unused)(ES_ALLAWriter* w);  // never called; -1
    // Returns the writer to its work memory. 0.
    int32_t (*Destroy)(ES_ALLAWriter* w);
};

// Both writers: one sink (single stream) or one per plane.
struct ES_ALLAWriter {
    ES_ALLAWriterOps ops;     // filled by the create function
    ES_ALLABitSink sink[4];   // [0] single stream; planes 0..planes-1
    int32_t planes;           // 1, or the plane count (1-4)
    int32_t mode;             // command table row, 0 or 1
    int32_t channels;         // colour codes per literal
    int32_t tagsOn;           // 1 when literals carry a tag code
    int32_t tagFirst;         // 1: tag code ahead of the colour codes
    int32_t pad;              // 0
    DCM_WorkMemory* memory;   // owner of this record
};

// The single-stream writer from `memory`; null when exhausted. Its Start
// accepts channels + tagsOn of 1 to 5.
ES_ALLAWriter* ES_ALLABitWriter_Create(DCM_WorkMemory* memory);

// Shared by both writers: command code of `symbol` in the writer's mode
// into one sink.
inline void ES_ALLAWriter_PutSymbol(const ES_ALLAWriter* w, ES_ALLABitSink* sink, int32_t symbol) {
    ES_ALLABits_PutCode(sink, ES_ALLA_CommandCode[w->mode & 1][symbol]);
}
// The run of PutRun into one sink.
void ES_ALLAWriter_PutRunInto(const ES_ALLAWriter* w, ES_ALLABitSink* sink, int32_t symbol, int32_t length);
