/*
 * Codes one line greedily from left to right, preferring a repeat of three or more equal bytes,
 * then a run of dictionary nibbles, then literals. Code first counts the bytes to choose the
 * dictionary, writes the items behind room reserved for it, and finally adds the header or falls
 * back to storing the line unchanged. Source and output must not overlap, since output is written
 * while source is still being read.
 */
#include "render/edgesink/codec/ES_Tessan.h"

#include <cstring>

namespace {

constexpr int32_t kMaxCodes = 16;
constexpr int32_t kNoCode = -1;

// Output with a bound; once past it the coded form is abandoned.
struct Out {
    uint8_t* base;
    int32_t pos;
    int32_t cap;
    bool over = false;
    void Put(uint8_t b) {
        if (pos >= cap) {
            over = true;
            return;
        }
        base[pos++] = b;
    }
};

void Literal(Out* o, const uint8_t* p, int32_t n) {
    o->Put(static_cast<uint8_t>(n - 1));
    for (int32_t i = 0; i < n; ++i) o->Put(p[i]);
}

void Repeat(Out* o, uint8_t v, int32_t r) {
    // Each pass writes two items of 32 x 64 = 2048 bytes. What remains fits one item of 64s and
    // one of single bytes, so 200 becomes 0xC3 (192) and 0x88 (8).
    for (; r >= 4096; r -= 4096) {
        o->Put(0xE0);
        o->Put(v);
        o->Put(0xE0);
        o->Put(v);
    }
    if (r >= 64) {
        o->Put(static_cast<uint8_t>(0xC0 + r / 64));
        o->Put(v);
    }
    if (r % 64 != 0) {
        o->Put(static_cast<uint8_t>(0x80 + r % 64));
        o->Put(v);
    }
}

// The flag word of the coder; only the short header is built here.
int32_t Code(const uint8_t* source, uint8_t* output, int32_t length, int32_t capacity, uint32_t flags) {
    if (length < 0 || capacity < 1 || (flags & ES_TESSAN_SHORT_HEADER) == 0) return 0;
    int32_t count[256] = {};
    for (int32_t i = 0; i < length; ++i) ++count[source[i]];
    int32_t code[256];
    for (int32_t& c : code) c = kNoCode;
    uint8_t dictionary[kMaxCodes];
    int32_t d0 = 0;
    while (d0 < kMaxCodes) {
        int32_t best = -1;
        for (int32_t v = 0; v < 256; ++v) {
            // A byte seen only once never enters, and ties go to the lower value because the
            // comparison is strict.
            if (count[v] >= 2 && code[v] == kNoCode && (best < 0 || count[v] > count[best])) best = v;
        }
        if (best < 0) break;
        code[best] = d0;
        dictionary[d0++] = static_cast<uint8_t>(best);
    }
    auto coded = [&](const uint8_t* q) { return code[*q] != kNoCode; };

    // The stream goes behind the room of a full header; moved down when
    // no dictionary is needed.
    Out o{output, 1 + d0, capacity};
    bool nibbles = false;
    const uint8_t* p = source;
    const uint8_t* e = source + length;
    while (!o.over && p + 3 <= e) {
        if (p[0] == p[1] && p[1] == p[2]) {
            const uint8_t v = p[0];
            const uint8_t* q = p + 3;
            while (q < e && *q == v) ++q;
            auto r = static_cast<int32_t>(q - p);
            // A remainder of 1 or 2 has no control byte in the format, so it is left to the next
            // item: 65 equal bytes code 64 here.
            if (r >= 64 && (r % 64 == 1 || r % 64 == 2)) r -= r % 64;
            Repeat(&o, v, r);
            p += r;
        } else if (p + 4 <= e && coded(p) && coded(p + 1) && coded(p + 2) && coded(p + 3)) {
            const int32_t head = o.pos;
            o.Put(0);
            o.Put(static_cast<uint8_t>(code[p[0]] << 4 | code[p[1]]));
            o.Put(static_cast<uint8_t>(code[p[2]] << 4 | code[p[3]]));
            p += 4;
            int32_t pixels = 4;
            while (p + 3 <= e && pixels < 128 && !(p[0] == p[1] && p[1] == p[2]) && coded(p) && coded(p + 1)) {
                o.Put(static_cast<uint8_t>(code[p[0]] << 4 | code[p[1]]));
                p += 2;
                pixels += 2;
            }
            // The count is known only now: 4 pixels give 0x41, 128 give 0x7F. After an overflow,
            // head may lie outside the output.
            if (!o.over) output[head] = static_cast<uint8_t>(0x3F + pixels / 2);
            nibbles = true;
        } else {
            const uint8_t* q = p + 3;
            // The limit of 64 keeps the control byte n - 1 at or below 0x3F, outside the nibble
            // range.
            while (q < e && q - p < 64) {
                if (q + 3 <= e && q[0] == q[1] && q[1] == q[2]) break;
                if (q + 4 <= e && coded(q) && coded(q + 1) && coded(q + 2) && coded(q + 3)) break;
                ++q;
            }
            Literal(&o, p, static_cast<int32_t>(q - p));
            p = q;
        }
    }
    if (!o.over && p < e) Literal(&o, p, static_cast<int32_t>(e - p));

    const int32_t stream = o.pos - (1 + d0);
    // The coded form is kept only up to length + 1 bytes with its header, the size of the stored
    // form.
    if (o.over || d0 + stream > length) {
        if (capacity < length + 6) return 0;
        output[0] = 0x00;
        if (length > 0) std::memcpy(output + 1, source, static_cast<size_t>(length));
        return length + 1;
    }
    if (nibbles) {
        output[0] = static_cast<uint8_t>(0x80 + d0);
        std::memcpy(output + 1, dictionary, static_cast<size_t>(d0));
        return 1 + d0 + stream;
    }
    output[0] = 0x80;
    // No item used a code, so the dictionary's room is closed up; the two ranges can overlap,
    // hence memmove.
    std::memmove(output + 1, output + 1 + d0, static_cast<size_t>(stream));
    return 1 + stream;
}

}  // namespace

int32_t ES_Tessan_EncodeLine(const uint8_t* source, uint8_t* output, int32_t length, int32_t capacity) {
    if (output == nullptr || (source == nullptr && length > 0)) return 0;
    return Code(source, output, length, capacity, ES_TESSAN_SHORT_HEADER);
}
