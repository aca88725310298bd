/*
 * Compresses a bi-level image line by line with the arithmetic coder of T.82 and hands the result
 * to a sink one byte at a time. Init comes first, then the setters, Start for the header, Ready,
 * EncodeLine for each line, and End. EncodeLine copies a line into a ring of three, CodeLine forms
 * a context from the neighbouring pixels, and the coder's bytes pass through ByteOut and Emit. The
 * first error is stored in the state, and later calls return it until Init runs again.
 */
#include "render/edgesink/codec/ES_JBIG.h"

#include <cstring>

namespace {

// The probability estimation of T.82: LSZ, NLPS, NMPS, SWTCH per state.
struct Estimate {
    uint16_t lsz;
    uint8_t nlps;
    uint8_t nmps;
    uint8_t swtch;
};
// The index is the low seven bits of a context byte. Contexts start at 0 and then take nlps or
// nmps from this table, so the index stays below 113.
constexpr Estimate kTable[113] = {
    {0x5a1d, 1, 1, 1},     {0x2586, 14, 2, 0},    {0x1114, 16, 3, 0},    {0x080b, 18, 4, 0},
    {0x03d8, 20, 5, 0},    {0x01da, 23, 6, 0},    {0x00e5, 25, 7, 0},    {0x006f, 28, 8, 0},
    {0x0036, 30, 9, 0},    {0x001a, 33, 10, 0},   {0x000d, 35, 11, 0},   {0x0006, 9, 12, 0},
    {0x0003, 10, 13, 0},   {0x0001, 12, 13, 0},   {0x5a7f, 15, 15, 1},   {0x3f25, 36, 16, 0},
    {0x2cf2, 38, 17, 0},   {0x207c, 39, 18, 0},   {0x17b9, 40, 19, 0},   {0x1182, 42, 20, 0},
    {0x0cef, 43, 21, 0},   {0x09a1, 45, 22, 0},   {0x072f, 46, 23, 0},   {0x055c, 48, 24, 0},
    {0x0406, 49, 25, 0},   {0x0303, 51, 26, 0},   {0x0240, 52, 27, 0},   {0x01b1, 54, 28, 0},
    {0x0144, 56, 29, 0},   {0x00f5, 57, 30, 0},   {0x00b7, 59, 31, 0},   {0x008a, 60, 32, 0},
    {0x0068, 62, 33, 0},   {0x004e, 63, 34, 0},   {0x003b, 32, 35, 0},   {0x002c, 33, 9, 0},
    {0x5ae1, 37, 37, 1},   {0x484c, 64, 38, 0},   {0x3a0d, 65, 39, 0},   {0x2ef1, 67, 40, 0},
    {0x261f, 68, 41, 0},   {0x1f33, 69, 42, 0},   {0x19a8, 70, 43, 0},   {0x1518, 72, 44, 0},
    {0x1177, 73, 45, 0},   {0x0e74, 74, 46, 0},   {0x0bfb, 75, 47, 0},   {0x09f8, 77, 48, 0},
    {0x0861, 78, 49, 0},   {0x0706, 79, 50, 0},   {0x05cd, 48, 51, 0},   {0x04de, 50, 52, 0},
    {0x040f, 50, 53, 0},   {0x0363, 51, 54, 0},   {0x02d4, 52, 55, 0},   {0x025c, 53, 56, 0},
    {0x01f8, 54, 57, 0},   {0x01a4, 55, 58, 0},   {0x0160, 56, 59, 0},   {0x0125, 57, 60, 0},
    {0x00f6, 58, 61, 0},   {0x00cb, 59, 62, 0},   {0x00ab, 61, 63, 0},   {0x008f, 61, 32, 0},
    {0x5b12, 65, 65, 1},   {0x4d04, 80, 66, 0},   {0x412c, 81, 67, 0},   {0x37d8, 82, 68, 0},
    {0x2fe8, 83, 69, 0},   {0x293c, 84, 70, 0},   {0x2379, 86, 71, 0},   {0x1edf, 87, 72, 0},
    {0x1aa9, 87, 73, 0},   {0x174e, 72, 74, 0},   {0x1424, 72, 75, 0},   {0x119c, 74, 76, 0},
    {0x0f6b, 74, 77, 0},   {0x0d51, 75, 78, 0},   {0x0bb6, 77, 79, 0},   {0x0a40, 77, 48, 0},
    {0x5832, 80, 81, 1},   {0x4d1c, 88, 82, 0},   {0x438e, 89, 83, 0},   {0x3bdd, 90, 84, 0},
    {0x34ee, 91, 85, 0},   {0x2eae, 92, 86, 0},   {0x299a, 93, 87, 0},   {0x2516, 86, 71, 0},
    {0x5570, 88, 89, 1},   {0x4ca9, 95, 90, 0},   {0x44d9, 96, 91, 0},   {0x3e22, 97, 92, 0},
    {0x3824, 99, 93, 0},   {0x32b4, 99, 94, 0},   {0x2e17, 93, 86, 0},   {0x56a8, 95, 96, 1},
    {0x4f46, 101, 97, 0},  {0x47e5, 102, 98, 0},  {0x41cf, 103, 99, 0},  {0x3c3d, 104, 100, 0},
    {0x375e, 99, 93, 0},   {0x5231, 105, 102, 0}, {0x4c0f, 106, 103, 0}, {0x4639, 107, 104, 0},
    {0x415e, 103, 99, 0},  {0x5627, 105, 106, 1}, {0x50e7, 108, 107, 0}, {0x4b85, 109, 103, 0},
    {0x5597, 110, 109, 0}, {0x504f, 111, 107, 0}, {0x5a10, 110, 111, 1}, {0x5522, 112, 109, 0},
    {0x59eb, 112, 111, 1},
};

constexpr uint8_t kEsc = 0xFF;
constexpr uint8_t kStuff = 0x00;
constexpr uint8_t kSdnorm = 0x02;

void Discard(ES_JBIGState*, uint8_t, void*) {}

// Stripe data: zeros wait until a non-zero byte follows, every ESC is stuffed.
void Emit(ES_JBIGState* s, uint32_t byte) {
    const auto b = static_cast<uint8_t>(byte);
    if (b == 0) {
        // Only counted for now: Flush can still drop zeros that turn out to end the stripe.
        ++s->zeros;
        return;
    }
    for (; s->zeros > 0; --s->zeros) s->sink(s, 0x00, s->user);
    s->sink(s, b, s->user);
    // Keeps a data byte of 0xFF from being read as the start of a marker.
    if (b == kEsc) s->sink(s, kStuff, s->user);
}

void ByteOut(ES_JBIGState* s) {
    // Nine bits: the next byte and a possible carry. A carry can still change bytes already
    // produced, so buffer holds back the last one and sc counts the 0xFF bytes after it. With
    // buffer 0x12, sc 2 and temp 0x134, the output is 13 00 00 and 0x34 waits.
    const uint32_t temp = s->c >> 19;
    if (temp > 0xFF) {
        if (s->buffer >= 0) Emit(s, static_cast<uint32_t>(s->buffer) + 1);
        for (; s->sc > 0; --s->sc) Emit(s, 0x00);
        s->buffer = static_cast<int32_t>(temp & 0xFF);
    } else if (temp == 0xFF) {
        // A later carry would ripple through this byte, so its value stays open.
        ++s->sc;
    } else {
        if (s->buffer >= 0) Emit(s, static_cast<uint32_t>(s->buffer));
        for (; s->sc > 0; --s->sc) Emit(s, 0xFF);
        s->buffer = static_cast<int32_t>(temp);
    }
    s->c &= 0x7FFFF;
}

inline void Renorm(ES_JBIGState* s) {
    // Shifts at least once, so it may be entered only with a below 0x8000. Both paths of Encode
    // ensure that.
    do {
        s->a <<= 1;
        s->c <<= 1;
        if (--s->ct == 0) {
            ByteOut(s);
            s->ct = 8;
        }
    } while (s->a < 0x8000);
}

inline void Encode(ES_JBIGState* s, uint32_t cx, uint32_t pix) {
    // Bit 7 holds the more probable pixel value, the rest the estimation state.
    uint8_t& context = s->contexts[cx];
    const uint32_t st = context & 0x7Fu;
    const uint32_t mps = context >> 7;
    const Estimate& e = kTable[st];
    s->a -= e.lsz;
    if (pix == mps) {
        // The common case costs one subtraction and leaves the context alone; the estimate adapts
        // only when the interval is renormalised.
        if (s->a >= 0x8000) return;
        // The likelier pixel has ended up with the smaller part, so the parts are exchanged. From
        // a = 0x10000 in state 0, the first expected pixel leaves 0xA5E3; the second leaves
        // 0x4BC6, less than 0x5A1D, so c grows by 0x4BC6 and a becomes 0x5A1D.
        if (s->a < e.lsz) {
            s->c += s->a;
            s->a = e.lsz;
        }
        context = static_cast<uint8_t>(e.nmps | (mps << 7));
    } else {
        if (s->a >= e.lsz) {
            s->c += s->a;
            s->a = e.lsz;
        }
        context = static_cast<uint8_t>(e.nlps | ((e.swtch != 0 ? mps ^ 1u : mps) << 7));
    }
    Renorm(s);
}

void InitEnc(ES_JBIGState* s) {
    s->a = 0x10000;
    s->c = 0;
    // Eleven shifts bring the first byte up to bits 19-26, where ByteOut takes it; after that
    // every eight shifts complete another.
    s->ct = 11;
    s->sc = 0;
    s->buffer = -1;
    s->zeros = 0;
}

// CLEARBITS and FLUSH: the code value with the most trailing zeros, its
// bytes out; trailing zero bytes are left unwritten.
void Flush(ES_JBIGState* s) {
    // Any value from c to c + a - 1 decodes alike, so the roundest is chosen. For c = 0x12345 and
    // a = 0x9000 the first try, 0x10000, lies below c, so 0x18000 is used.
    const uint32_t temp = (s->c + s->a - 1) & 0xFFFF0000u;
    s->c = temp < s->c ? temp + 0x8000 : temp;
    // Makes up the shifts still missing from the current byte.
    s->c <<= s->ct;
    ByteOut(s);
    s->c <<= 8;
    ByteOut(s);
    if (s->buffer >= 0) Emit(s, static_cast<uint32_t>(s->buffer));
    for (; s->sc > 0; --s->sc) Emit(s, 0xFF);
    s->buffer = -1;
    s->zeros = 0;
    // The end marker goes straight to the sink, since Emit would stuff its 0xFF.
    s->sink(s, kEsc, s->user);
    s->sink(s, kSdnorm, s->user);
}

uint8_t* Line(ES_JBIGState* s, int32_t back) {
    // back is 0 for the current line and 1 or 2 for those above it. Adding 3 keeps the index
    // positive: with current 0, back 2 gives slot 1.
    return s->lineStore[(s->current + 3 - back) % 3] + ES_JBIG_LEAD;
}

inline uint32_t Bit(const uint8_t* line, int32_t x) {
    // The lead and the cleared tail stand for the pixels outside the line.
    return (line[x >> 3] >> (7 - (x & 7))) & 1u;
}

void CodeLine(ES_JBIGState* s) {
    const uint8_t* l0 = Line(s, 0);
    const uint8_t* l1 = Line(s, 1);
    const uint8_t* l2 = Line(s, 2);
    const auto xd = static_cast<int32_t>(s->xd);
    // Windows: r2 ends at pixel x + 1 of line y - 2, r1 at x + 2 of y - 1,
    // r0 at x - 1 of y.
    uint32_t r2 = Bit(l2, 0);
    uint32_t r1 = Bit(l1, 0) << 1 | Bit(l1, 1);
    uint32_t r0 = 0;
    for (int32_t x = 0; x < xd; ++x) {
        r2 = (r2 << 1 | Bit(l2, x + 1)) & 7u;
        r1 = (r1 << 1 | Bit(l1, x + 2)) & 0x1Fu;
        // Ten bits: three pixels from two lines up, five from the line above and the two just
        // coded. A decoder has these before the current pixel, so it can form the same context.
        const uint32_t cx = r2 << 7 | r1 << 2 | (r0 & 3u);
        const uint32_t pix = Bit(l0, x);
        Encode(s, cx, pix);
        r0 = r0 << 1 | pix;
    }
}

int32_t Fail(ES_JBIGState* s, int32_t code) {
    s->error = code;
    return code;
}

}  // namespace

int32_t ES_JBIG_Init(ES_JBIGState* s, int32_t mode, int32_t versionMajor, int32_t versionMinor, int32_t check) {
    if (s == nullptr) return ES_JBIG_ERR_VERSION;
    // Clears the state before the version check, so a refused Init leaves just the error set.
    std::memset(s, 0, sizeof *s);
    if (versionMajor != 1 || versionMinor != 4 || check != 14432) return Fail(s, ES_JBIG_ERR_VERSION);
    if (mode == 3) return Fail(s, ES_JBIG_ERR_MODE);
    s->state = ES_JBIG_STATE_INIT;
    s->mode = mode;
    s->p = 1;
    s->xd = 1;
    s->yd = 1;
    s->l0 = 128;
    s->reset = 1;
    s->buffer = -1;
    // Lets the encoder run without SetOutput; the bytes are then dropped.
    s->sink = Discard;
    return 0;
}

int32_t ES_JBIG_SetSize(ES_JBIGState* s, uint32_t xd, uint32_t yd) {
    if (s->error != 0) return s->error;
    if (s->state != ES_JBIG_STATE_INIT) return Fail(s, ES_JBIG_ERR_ORDER);
    // Stored unchecked; Start tests the ranges.
    s->xd = xd;
    s->yd = yd;
    return 0;
}

int32_t ES_JBIG_SetStripeLines(ES_JBIGState* s, uint32_t l0) {
    if (s->error != 0) return s->error;
    if (s->state != ES_JBIG_STATE_INIT) return Fail(s, ES_JBIG_ERR_ORDER);
    s->l0 = l0;
    return 0;
}

int32_t ES_JBIG_SetOutput(ES_JBIGState* s, ES_JBIGByteSink sink, void* user) {
    if (s->error != 0) return s->error;
    if (s->state != ES_JBIG_STATE_INIT) return Fail(s, ES_JBIG_ERR_ORDER);
    s->sink = sink != nullptr ? sink : Discard;
    s->user = user;
    return 0;
}

int32_t ES_JBIG_Start(ES_JBIGState* s) {
    if (s->error != 0) return s->error;
    if (s->state != ES_JBIG_STATE_INIT) return Fail(s, ES_JBIG_ERR_ORDER);
    if (s->dl != 0) return Fail(s, ES_JBIG_ERR_DL);
    if (s->d != 0) return Fail(s, ES_JBIG_ERR_D);
    if (s->p != 1) return Fail(s, ES_JBIG_ERR_P);
    if (s->xd == 0 || s->xd > ES_JBIG_MAX_WIDTH) return Fail(s, ES_JBIG_ERR_XD);
    if (s->yd == 0) return Fail(s, ES_JBIG_ERR_YD);
    if (s->l0 == 0) return Fail(s, ES_JBIG_ERR_L0);
    if (s->mx >= 128) return Fail(s, ES_JBIG_ERR_MX);
    if (s->my != 0) return Fail(s, ES_JBIG_ERR_MY);
    uint8_t h[ES_JBIG_HEADER_BYTES] = {s->dl, s->d, s->p, 0};
    const uint32_t words[3] = {s->xd, s->yd, s->l0};
    for (int32_t i = 0; i < 3; ++i) {
        // The three words are big-endian at offsets 4, 8 and 12. A height of 1000 gives 00 00 03
        // E8.
        for (int32_t k = 0; k < 4; ++k) h[4 + 4 * i + k] = static_cast<uint8_t>(words[i] >> (24 - 8 * k));
    }
    h[16] = s->mx;
    h[17] = s->my;
    h[18] = s->order;
    h[19] = s->options;
    for (uint8_t b : h) s->sink(s, b, s->user);
    s->state = ES_JBIG_STATE_HEADER;
    return 0;
}

int32_t ES_JBIG_Ready(ES_JBIGState* s) {
    if (s->error != 0) return s->error;
    if (s->state != ES_JBIG_STATE_HEADER) return Fail(s, ES_JBIG_ERR_ORDER);
    s->state = ES_JBIG_STATE_READY;
    return 0;
}

int32_t ES_JBIG_EncodeLine(ES_JBIGState* s, const uint8_t* line) {
    if (s->error != 0) return s->error;
    if (s->state != ES_JBIG_STATE_READY && s->state != ES_JBIG_STATE_STRIPE &&
        s->state != ES_JBIG_STATE_ENDED_STRIPE) {
        return Fail(s, ES_JBIG_ERR_ORDER);
    }
    const uint32_t n = s->lines;
    // Lines beyond the declared height are accepted and ignored.
    if (n >= s->yd) return 0;
    if (n == 0) s->state = ES_JBIG_STATE_READY;
    if (n % s->l0 == 0) {
        // Holds for the first stripe only, where the lines above count as zero pixels. Later
        // stripes keep the contexts and the two lines before them, while the arithmetic coder
        // starts afresh each time.
        if (s->reset != 0) {
            std::memset(s->contexts, 0, sizeof s->contexts);
            std::memset(s->lineStore, 0, sizeof s->lineStore);
        }
        InitEnc(s);
        ++s->stripes;
        s->state = ES_JBIG_STATE_STRIPE;
    }
    s->current = (s->current + 1) % 3;
    uint8_t* cur = Line(s, 0);
    const auto bytes = static_cast<int32_t>((s->xd + 7) / 8);
    std::memcpy(cur, line, static_cast<size_t>(bytes));
    std::memset(cur + bytes, 0, ES_JBIG_LEAD);
    // Unused bits must be zero because the next lines' contexts read them. With xd 10 the mask
    // keeps the top two bits of the last byte.
    if (s->xd % 8 != 0) cur[bytes - 1] = static_cast<uint8_t>(cur[bytes - 1] & (0xFF00u >> (s->xd % 8)));
    CodeLine(s);
    // The last stripe may be short: 300 lines in stripes of 128 end after 128, 128 and 44.
    if (n % s->l0 == s->l0 - 1 || n == s->yd - 1) {
        Flush(s);
        s->state = ES_JBIG_STATE_ENDED_STRIPE;
        s->reset = 0;
    }
    s->lines = n + 1;
    return 0;
}

int32_t ES_JBIG_End(ES_JBIGState* s) {
    if (s->error != 0) return s->error;
    // Writes nothing, as EncodeLine has already flushed the final stripe with line yd - 1.
    s->state = ES_JBIG_STATE_ENDED;
    return 0;
}
