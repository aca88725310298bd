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
            const uint32_t code = ((((uint32_t{c.prefix} << 1) | sign) << c.extra) | (mag - c.base));
            return {static_cast<uint16_t>(code), static_cast<uint8_t>(c.bits + 1 + c.extra), 0};
        }
    }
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

const ES_ALLACode ES_ALLA_CommandCode[2][ES_ALLA_SYMBOLS] = {
    // literal, run 1, run 2, run 3, run 4, run 5, escape
    {{0b10, 2, 0}, {0b0, 1, 0}, {0b110, 3, 0}, {0b11100, 5, 0}, {0b11101, 5, 0}, {0b11110, 5, 0}, {0b11111, 5, 0}},
    {{0b0, 1, 0}, {0b10, 2, 0}, {0b110, 3, 0}, {0b11100, 5, 0}, {0b11101, 5, 0}, {0b11110, 5, 0}, {0b11111, 5, 0}},
};

// Class:                                 0  1  2  3  4  5   6   7   8   9  10  11  12   13   14  sentinel
const int32_t ES_ALLA_RunBase[ES_ALLA_RUN_CLASSES + 1] = {1, 1, 2, 3, 4, 6, 10, 26, 34, 42, 50, 66, 98, 162, 674, 17058};
const int32_t ES_ALLA_RunExtra[ES_ALLA_RUN_CLASSES + 1] = {0, 0, 0, 0, 1, 2, 4, 3, 3, 3, 4, 5, 6, 9, 14, 0};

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

int32_t ES_ALLA_RunClass(int32_t length) {
    if (length < 1 || length > ES_ALLA_MAX_RUN) return -1;
    int32_t c = 0;
    while (ES_ALLA_RunBase[c + 1] <= length) ++c;  // the sentinel stops the search
    return c;
}

int32_t ES_ALLA_RunCode(int32_t length, uint32_t* code, int32_t* bits) {
    const int32_t c = ES_ALLA_RunClass(length);
    if (c < 0) return -1;
    uint32_t prefix;
    int32_t prefixBits;
    if (c <= 1) {
        prefix = 0b00, prefixBits = 2;
    } else if (c <= 6) {
        prefix = static_cast<uint32_t>(c), prefixBits = 3;
    } else {
        prefix = static_cast<uint32_t>(c + 49), prefixBits = 6;
    }
    const int32_t extra = ES_ALLA_RunExtra[c];
    *code = (prefix << extra) | static_cast<uint32_t>(length - ES_ALLA_RunBase[c]);
    *bits = prefixBits + extra;
    return 0;
}
