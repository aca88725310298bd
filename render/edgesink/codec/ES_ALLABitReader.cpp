#include "render/edgesink/codec/ES_ALLABitReader.h"

#include "render/edgesink/codec/ES_ALLACodeWords.h"

namespace {

void SetMode(ES_ALLABitReader* r, int32_t mode) {
    r->mode = mode & 1;
    r->map[0] = r->mode == 0 ? ES_ALLA_SYM_RUN1 : ES_ALLA_SYM_LITERAL;
    r->map[1] = r->mode == 0 ? ES_ALLA_SYM_LITERAL : ES_ALLA_SYM_RUN1;
}

void Refill(ES_ALLABitReader* r) {
    while (r->valid <= 24) {
        uint8_t b = 0;
        if (r->phantom == 0 && r->fetch != nullptr && r->fetch(r->context, &b) == 1) {
            ++r->fetched;
        } else {
            b = 0;
            r->phantom += 8;
        }
        r->window |= uint32_t{b} << (24 - r->valid);
        r->valid += 8;
    }
}

// Magnitude bits and bases of difference classes 3-8.
constexpr int32_t kDiffBits[9] = {0, 0, 0, 1, 2, 3, 5, 5, 6};
constexpr int32_t kDiffBase[9] = {0, 0, 0, 2, 4, 8, 16, 48, 80};

}  // namespace

void ES_ALLABitReader_Init(ES_ALLABitReader* r, ES_ALLAFetchFunc fetch, void* context) {
    *r = ES_ALLABitReader{};
    r->fetch = fetch;
    r->context = context;
    SetMode(r, 0);
}

void ES_ALLABitReader_Reset(ES_ALLABitReader* r) {
    r->window = 0;
    r->valid = 0;
    r->phantom = 0;
    r->overrun = 0;
    SetMode(r, 0);
}

uint32_t ES_ALLABitReader_Bits(ES_ALLABitReader* r, int32_t bits) {
    if (bits <= 0) return 0;
    if (r->valid <= 16 || r->valid < bits) Refill(r);
    const uint32_t v = r->window >> (32 - bits);
    r->window = bits >= 32 ? 0 : r->window << bits;
    r->valid -= bits;
    if (r->valid < r->phantom) {
        r->overrun = 1;
        r->phantom = r->valid;
    }
    return v;
}

int32_t ES_ALLABitReader_Symbol(ES_ALLABitReader* r) {
    if (ES_ALLABitReader_Bits(r, 1) == 0) return r->map[0];
    if (ES_ALLABitReader_Bits(r, 1) == 0) return r->map[1];
    if (ES_ALLABitReader_Bits(r, 1) == 0) return 2;
    return 3 + static_cast<int32_t>(ES_ALLABitReader_Bits(r, 2));
}

int32_t ES_ALLABitReader_RunLength(ES_ALLABitReader* r) {
    const uint32_t two = ES_ALLABitReader_Bits(r, 2);
    if (two == 0) return 1;
    const uint32_t prefix = (two << 1) | ES_ALLABitReader_Bits(r, 1);
    const int32_t c = prefix < 7 ? static_cast<int32_t>(prefix) : 7 + static_cast<int32_t>(ES_ALLABitReader_Bits(r, 3));
    return ES_ALLA_RunBase[c] + static_cast<int32_t>(ES_ALLABitReader_Bits(r, ES_ALLA_RunExtra[c]));
}

namespace {

// A difference code is at most 11 bits (class 8: 4 class bits, the sign, 6
// magnitude bits). By the next 11 bits of the stream: the value in the bits
// above 8, the code's length in the low 8.
constexpr int32_t kDiffPeek = 11;
struct DiffTable {
    int32_t entry[1 << kDiffPeek];
    constexpr DiffTable() : entry() {
        for (int32_t p = 0; p < (1 << kDiffPeek); ++p) {
            int32_t at = 0;
            auto take = [&](int32_t bits) {
                const int32_t v = bits == 0 ? 0 : (p >> (kDiffPeek - at - bits)) & ((1 << bits) - 1);
                at += bits;
                return v;
            };
            int32_t c = take(3);
            int32_t value = 0;
            if (c == 1) {
                value = 1;
            } else if (c == 2) {
                value = -1;
            } else if (c != 0) {
                if (c == 7) c += take(1);
                const int32_t sign = take(1);
                const int32_t mag = kDiffBase[c] + take(kDiffBits[c]);
                value = sign ? -mag : mag;
            }
            entry[p] = value * 256 + at;
        }
    }
};
constexpr DiffTable kDiffTable;

}  // namespace

// One look-up instead of a put-back walk of up to five reads: the same bits
// consumed, the same overrun rule (the window is refilled as the first read
// would have been, which leaves at least 17 bits).
int32_t ES_ALLABitReader_Diff(ES_ALLABitReader* r) {
    if (r->valid <= 16) Refill(r);
    const int32_t e = kDiffTable.entry[r->window >> (32 - kDiffPeek)];
    const int32_t bits = e & 0xFF;
    r->window <<= bits;
    r->valid -= bits;
    if (r->valid < r->phantom) {
        r->overrun = 1;
        r->phantom = r->valid;
    }
    return e >> 8;
}

int32_t ES_ALLABitReader_Escape(ES_ALLABitReader* r) {
    if (ES_ALLABitReader_Bits(r, 1) == 0) {
        SetMode(r, r->mode ^ 1);
        return ES_ALLA_ESCAPE_TOGGLE;
    }
    if (ES_ALLABitReader_Bits(r, 2) != 0b11) return ES_ALLA_ESCAPE_BROKEN;
    // The marker's padding: the window holds whole bytes, so the bits up to
    // the next byte boundary are its odd bits.
    ES_ALLABitReader_Bits(r, r->valid % 8);
    return ES_ALLA_ESCAPE_END;
}
