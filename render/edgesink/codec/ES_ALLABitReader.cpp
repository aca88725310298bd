#include "render/edgesink/codec/ES_ALLABitReader.h"

#include "render/edgesink/codec/ES_ALLACodeWords.h"

namespace {

void SetMode(ES_ALLABitReader* r, int32_t mode) {
    r->mode = mode & 1;
    r->map[0] = r->mode == 0 ? ES_ALLA_SYM_RUN1 : ES_ALLA_SYM_LITERAL;
    r->map[1] = r->mode == 0 ? ES_ALLA_SYM_LITERAL : ES_ALLA_SYM_RUN1;
}

// The next real byte in *byte: true, or false at the end of the data.
bool NextByte(ES_ALLABitReader* r, uint8_t* byte) {
    if (r->lend == nullptr) {
        if (r->fetch == nullptr || r->fetch(r->context, byte) != 1) return false;
        ++r->fetched;
        return true;
    }
    if (r->next == r->limit) {
        const int32_t n = r->lend(r->context, &r->next, &r->limit);
        if (n <= 0 || r->next == nullptr || r->limit - r->next != n) {
            r->next = r->limit = r->loan = nullptr;
            return false;
        }
        r->loan = r->next;
        r->fetched += n;
    }
    *byte = *r->next++;
    return true;
}

// Magnitude bits and bases of difference classes 3-8.
constexpr int32_t kDiffBits[9] = {0, 0, 0, 1, 2, 3, 5, 5, 6};
constexpr int32_t kDiffBase[9] = {0, 0, 0, 2, 4, 8, 16, 48, 80};

// A difference code is at most 11 bits (class 8: 4 class bits, the sign, 6
// magnitude bits). By the next 11 bits of the stream: the value in the bits
// above 8, the code's length in the low 8.
constexpr ES_ALLADiffDecodeTable MakeDiffDecode() {
    ES_ALLADiffDecodeTable t{};
    constexpr int32_t kPeek = ES_ALLA_DIFF_PEEK;
    for (int32_t p = 0; p < (1 << kPeek); ++p) {
        int32_t at = 0;
        auto take = [&](int32_t bits) {
            const int32_t v = bits == 0 ? 0 : (p >> (kPeek - at - bits)) & ((1 << bits) - 1);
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
        t.entry[p] = value * 256 + at;
    }
    return t;
}

}  // namespace

const ES_ALLADiffDecodeTable ES_ALLA_DiffDecode = MakeDiffDecode();

void ES_ALLABitReader_Init(ES_ALLABitReader* r, ES_ALLAFetchFunc fetch, void* context) {
    *r = ES_ALLABitReader{};
    r->fetch = fetch;
    r->context = context;
    SetMode(r, 0);
}

void ES_ALLABitReader_SetLend(ES_ALLABitReader* r, ES_ALLALendFunc lend) {
    r->lend = lend;
    r->next = r->limit = r->loan = nullptr;
}

void ES_ALLABitReader_Reset(ES_ALLABitReader* r) {
    r->window = 0;
    r->valid = 0;
    r->phantom = 0;
    r->overrun = 0;
    r->next = r->limit = r->loan = nullptr;
    SetMode(r, 0);
}

void ES_ALLABitReader_Refill(ES_ALLABitReader* r) {
    if (r->valid >= ES_ALLA_REFILLED) return;
    if (r->phantom == 0 && r->limit - r->next >= 8) {
        ES_ALLABitReader_TopUp(r);
        return;
    }
    while (r->valid < ES_ALLA_REFILLED) {
        uint8_t b = 0;
        if (r->phantom != 0 || !NextByte(r, &b)) {
            b = 0;
            r->phantom += 8;
        }
        r->window |= uint64_t{b} << (56 - r->valid);
        r->valid += 8;
    }
}

uint32_t ES_ALLABitReader_Bits(ES_ALLABitReader* r, int32_t bits) {
    if (bits <= 0) return 0;
    if (r->valid <= 16 || r->valid < bits) ES_ALLABitReader_Refill(r);
    const auto v = static_cast<uint32_t>(r->window >> (64 - bits));
    ES_ALLABitReader_Skip(r, bits);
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

// One look-up instead of a put-back walk of up to five reads: the same bits
// consumed, the same overrun rule (the window is refilled as the first read
// would have been, which leaves more than 11 bits).
int32_t ES_ALLABitReader_Diff(ES_ALLABitReader* r) {
    if (r->valid <= 16) ES_ALLABitReader_Refill(r);
    const int32_t value = ES_ALLABitReader_DiffUnchecked(r);
    if (r->valid < r->phantom) {
        r->overrun = 1;
        r->phantom = r->valid;
    }
    return value;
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
