/*
 * Generates the byte-difference and run-length code words at compile time from small class tables
 * and publishes them as constant arrays, beside the command and tag codes written out by hand.
 * Macros copy each generated entry into the exported arrays. Short runs can be looked up by
 * length, while longer ones are computed on each call; both ways go through the same function, so
 * they agree.
 */
#include "render/edgesink/codec/ES_ALLACodeWords.h"

namespace {

// Difference classes: magnitudes [base, base + 2^extra), prefix bits, then a
// sign bit (1 = negative) unless the class is a single value.
struct DiffClass {
    int32_t base;    // smallest magnitude
    int32_t extra;   // magnitude bits after the sign
    uint16_t prefix; // prefix bits
    uint8_t bits;    // prefix length
};
// The classes adjoin without gaps from 2 to 143, so each magnitude MakeDiff looks up (2 to 128)
// falls in exactly one. A changed base or extra must keep that.
constexpr DiffClass kDiffClasses[] = {
    {2, 1, 0b011, 3},     // +-2..3     011 s +1
    {4, 2, 0b100, 3},     // +-4..7     100 s +2
    {8, 3, 0b101, 3},     // +-8..15    101 s +3
    {16, 5, 0b110, 3},    // +-16..47   110 s +5
    {48, 5, 0b1110, 4},   // +-48..79   1110 s +5
    {80, 6, 0b1111, 4},   // +-80..143  1111 s +6 (0x80 is +128)
};

constexpr ES_ALLACode MakeDiff(int32_t d) {
    if (d == 0) return {0b000, 3, 0};
    if (d == 1) return {0b001, 3, 0};
    if (d == 255) return {0b010, 3, 0};
    const int32_t sign = d > 128 ? 1 : 0;  // 0x80 counts as +128
    const int32_t mag = sign ? 256 - d : d;
    for (const DiffClass& c : kDiffClasses) {
        if (mag >= c.base && mag < c.base + (1 << c.extra)) {
            // For d = 250 the sign is 1 and the magnitude 6, so class 100 gives 100 1 10, which is
            // 38 in 6 bits.
            const uint32_t code = ((((uint32_t{c.prefix} << 1) | sign) << c.extra) | (mag - c.base));
            return {static_cast<uint16_t>(code), static_cast<uint8_t>(c.bits + 1 + c.extra), 0};
        }
    }
    // Not reached for 0 to 255 with the present classes; a length of 0 would make the bit writer
    // put nothing.
    return {0, 0, 0};
}

struct DiffTable {
    ES_ALLACode codes[256];
    constexpr DiffTable() : codes() {
        for (int32_t d = 0; d < 256; ++d) codes[d] = MakeDiff(d);
    }
};
constexpr DiffTable kDiffTable;

}  // namespace

// The rows differ only in that literal and run 1 swap the codes 0 and 10, so a reader can split
// off a code before it applies the mode.
const ES_ALLACode ES_ALLA_CommandCode[2][ES_ALLA_SYMBOLS] = {
    // literal, run 1, run 2, run 3, run 4, run 5, escape
    {{0b10, 2, 0}, {0b0, 1, 0}, {0b110, 3, 0}, {0b11100, 5, 0}, {0b11101, 5, 0}, {0b11110, 5, 0}, {0b11111, 5, 0}},
    {{0b0, 1, 0}, {0b10, 2, 0}, {0b110, 3, 0}, {0b11100, 5, 0}, {0b11101, 5, 0}, {0b11110, 5, 0}, {0b11111, 5, 0}},
};

namespace {

// Class:                                             0  1  2  3  4  5   6   7   8   9  10  11  12   13   14  sentinel
constexpr int32_t kRunBase[ES_ALLA_RUN_CLASSES + 1] = {1, 1, 2, 3, 4, 6, 10, 26, 34, 42, 50, 66, 98, 162, 674, 17058};
// From class 1 on, base + 2^extra must equal the next base, or some lengths would have no code or
// an ambiguous one.
constexpr int32_t kRunExtra[ES_ALLA_RUN_CLASSES + 1] = {0, 0, 0, 0, 1, 2, 4, 3, 3, 3, 4, 5, 6, 9, 14, 0};

constexpr int32_t RunClassOf(int32_t length) {
    if (length < 1 || length > ES_ALLA_MAX_RUN) return -1;
    // Classes 0 and 1 share base 1 and the last fit wins, so length 1 yields class 1.
    int32_t c = 0;
    while (kRunBase[c + 1] <= length) ++c;  // the sentinel stops the search
    return c;
}

// Class 14 needs 6 + 14 bits, too many for the 16-bit code of ES_ALLACode.
struct RunCodeWord {
    uint32_t code;  // up to 20 bits
    int32_t bits;
};

// The run-length code of a length of class c (0-14).
constexpr RunCodeWord RunCodeOf(int32_t length, int32_t c) {
    uint32_t prefix = 0;
    int32_t prefixBits = 0;
    if (c <= 1) {
        prefix = 0b00, prefixBits = 2;
    } else if (c <= 6) {
        prefix = static_cast<uint32_t>(c), prefixBits = 3;
    } else {
        // 56 to 63, that is 111 followed by c - 7 in three bits; the decoder adds those three bits
        // to 7.
        prefix = static_cast<uint32_t>(c + 49), prefixBits = 6;
    }
    const int32_t extra = kRunExtra[c];
    // Length 100 is class 12: prefix 111101, then 100 - 98 = 2 in 6 bits, 12 bits in all.
    const uint32_t code = (prefix << extra) | static_cast<uint32_t>(length - kRunBase[c]);
    return {code, prefixBits + extra};
}

struct ShortRunTable {
    ES_ALLACode codes[ES_ALLA_SHORT_RUNS];
    constexpr ShortRunTable() : codes() {
        for (int32_t n = 1; n < ES_ALLA_SHORT_RUNS; ++n) {
            const RunCodeWord w = RunCodeOf(n, RunClassOf(n));
            codes[n] = {static_cast<uint16_t>(w.code), static_cast<uint8_t>(w.bits), 0};
        }
    }
};
constexpr ShortRunTable kShortRuns;
// Code lengths never shrink as runs grow, so testing the last entry (6 + 9 = 15 bits) covers the
// table.
static_assert(kShortRuns.codes[ES_ALLA_SHORT_RUNS - 1].length <= 16);

}  // namespace

const int32_t ES_ALLA_RunBase[ES_ALLA_RUN_CLASSES + 1] = {
    kRunBase[0], kRunBase[1], kRunBase[2],  kRunBase[3],  kRunBase[4],  kRunBase[5],  kRunBase[6],  kRunBase[7],
    kRunBase[8], kRunBase[9], kRunBase[10], kRunBase[11], kRunBase[12], kRunBase[13], kRunBase[14], kRunBase[15]};
const int32_t ES_ALLA_RunExtra[ES_ALLA_RUN_CLASSES + 1] = {
    kRunExtra[0], kRunExtra[1], kRunExtra[2],  kRunExtra[3],  kRunExtra[4],  kRunExtra[5],  kRunExtra[6],  kRunExtra[7],
    kRunExtra[8], kRunExtra[9], kRunExtra[10], kRunExtra[11], kRunExtra[12], kRunExtra[13], kRunExtra[14], kRunExtra[15]};

// Lengths 0-673 (0 unused), copied from the generated table.
const ES_ALLACode ES_ALLA_ShortRunCode[ES_ALLA_SHORT_RUNS] = {
#define ES_R(i) kShortRuns.codes[i]
#define ES_R8(i) ES_R(i), ES_R(i + 1), ES_R(i + 2), ES_R(i + 3), ES_R(i + 4), ES_R(i + 5), ES_R(i + 6), ES_R(i + 7)
#define ES_R64(i) ES_R8(i), ES_R8(i + 8), ES_R8(i + 16), ES_R8(i + 24), ES_R8(i + 32), ES_R8(i + 40), ES_R8(i + 48), ES_R8(i + 56)
    ES_R64(0), ES_R64(64), ES_R64(128), ES_R64(192), ES_R64(256), ES_R64(320), ES_R64(384), ES_R64(448),
    ES_R64(512), ES_R64(576), ES_R8(640), ES_R8(648), ES_R8(656), ES_R8(664), ES_R(672), ES_R(673)
#undef ES_R64
#undef ES_R8
#undef ES_R
};

// Indexed by the difference as an unsigned byte: -1 is entry 255, code 010.
const ES_ALLACode ES_ALLA_DiffCode[256] = {
#define ES_D(i) kDiffTable.codes[i]
#define ES_D8(i) ES_D(i), ES_D(i + 1), ES_D(i + 2), ES_D(i + 3), ES_D(i + 4), ES_D(i + 5), ES_D(i + 6), ES_D(i + 7)
#define ES_D64(i) ES_D8(i), ES_D8(i + 8), ES_D8(i + 16), ES_D8(i + 24), ES_D8(i + 32), ES_D8(i + 40), ES_D8(i + 48), ES_D8(i + 56)
    ES_D64(0), ES_D64(64), ES_D64(128), ES_D64(192)
#undef ES_D64
#undef ES_D8
#undef ES_D
};

// 0 -> 0, 1 -> 10, 2 -> 110, 3 -> 0111
const ES_ALLACode ES_ALLA_PlaneTagCode[4] = {{0b0, 1, 0}, {0b10, 2, 0}, {0b110, 3, 0}, {0b0111, 4, 0}};

int32_t ES_ALLA_RunClass(int32_t length) { return RunClassOf(length); }

int32_t ES_ALLA_RunCode(int32_t length, uint32_t* code, int32_t* bits) {
    const int32_t c = RunClassOf(length);
    if (c < 0) return -1;
    // RunCodeOf does not check its class, so the test for -1 must come first.
    const RunCodeWord r = RunCodeOf(length, c);
    *code = r.code;
    *bits = r.bits;
    return 0;
}
