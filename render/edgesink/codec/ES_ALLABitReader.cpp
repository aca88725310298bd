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

int32_t ES_ALLABitReader_Diff(ES_ALLABitReader* r) {
    int32_t c = static_cast<int32_t>(ES_ALLABitReader_Bits(r, 3));
    if (c == 0) return 0;
    if (c == 1) return 1;
    if (c == 2) return -1;
    if (c == 7) c += static_cast<int32_t>(ES_ALLABitReader_Bits(r, 1));
    const uint32_t sign = ES_ALLABitReader_Bits(r, 1);
    const int32_t mag = kDiffBase[c] + static_cast<int32_t>(ES_ALLABitReader_Bits(r, kDiffBits[c]));
    return sign ? -mag : mag;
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
