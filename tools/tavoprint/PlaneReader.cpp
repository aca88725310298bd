#include "tools/tavoprint/PlaneReader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "render/edgesink/codec/ES_SQ21CodeWords.h"

namespace {

// Lookups from the next bits to a code's value and length: every code is a
// prefix of its table's width, so each of its entries repeats it.
constexpr int kShortBits = 11;  // symbol and difference codes: 1-11 bits
constexpr int kRunBits = 20;    // whole run-length codes: at most 20 bits

struct Entry {
    uint16_t value;
    uint8_t length;  // 0: no code starts with these bits
};

struct Tables {
    Entry symbols[2][1 << kShortBits]{};  // [table] -> ALLA symbol
    Entry diffs[1 << kShortBits]{};       // -> byte difference
    std::vector<uint32_t> runs;           // -> run length | code length << 16
    bool ok = true;

    static void put(Entry* table, int width, const ES_ALLACode& code, uint16_t value, bool* ok) {
        if (code.length < 1 || code.length > width) {
            *ok = false;
            return;
        }
        const uint32_t first = uint32_t{code.code} << (width - code.length);
        for (uint32_t k = 0; k < (1u << (width - code.length)); ++k) table[first + k] = {value, code.length};
    }

    Tables() : runs(size_t{1} << kRunBits, 0) {
        for (int t = 0; t < 2; ++t) {
            for (int s = 0; s < ES_ALLA_SYMBOLS; ++s) put(symbols[t], kShortBits, ES_ALLA_CommandCode[t][s], s, &ok);
        }
        for (int d = 0; d < 256; ++d) put(diffs, kShortBits, ES_SQ21_DiffCode(static_cast<uint8_t>(d)), d, &ok);
        for (int32_t length = 1; length <= ES_SQ21_MAX_RUN; ++length) {
            uint32_t code = 0;
            int32_t bits = 0;
            if (ES_ALLA_RunCode(length, &code, &bits) != 0 || bits < 1 || bits > kRunBits) {
                ok = false;
                continue;
            }
            const uint32_t first = code << (kRunBits - bits);
            for (uint32_t k = 0; k < (1u << (kRunBits - bits)); ++k) {
                runs[first + k] = static_cast<uint32_t>(length) | static_cast<uint32_t>(bits) << 16;
            }
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

// Bits most significant first; zeros past the end, which `over` reports.
struct Bits {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;  // bit position
    uint32_t Peek24() const {
        const size_t at = pos >> 3;
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v = v << 8 | (at + i < size ? data[at + i] : 0u);
        return (v << (pos & 7)) >> 8;
    }
    uint32_t Peek(int n) const { return Peek24() >> (24 - n); }
    uint32_t Take(int n) {
        const uint32_t v = n == 0 ? 0 : Peek(n);
        pos += static_cast<size_t>(n);
        return v;
    }
    bool Over() const { return pos > size * 8; }
};

// The plane with one row above and one being read, each padded with the
// fill pixel that stands for everything outside the page.
template <int B>
bool readPlane(const std::vector<uint8_t>& data, int32_t width, int32_t height, const PlaneRowSink& sink,
               std::string* error) {
    const Tables& t = tables();
    if (!t.ok) {
        *error = "the code tables do not invert";
        return false;
    }
    const uint8_t fill = B == 1 ? 0x00 : 0xFF;
    // The fifth reference: 8 to the left for gray, above + 2 for colour.
    constexpr int kLeftPad = 8, kRightPad = 2;
    const size_t rowBytes = static_cast<size_t>(width + kLeftPad + kRightPad) * B;
    std::vector<uint8_t> buffers(rowBytes * 2, fill);
    uint8_t* prev = buffers.data() + kLeftPad * B;  // x = 0 of the row above
    uint8_t* cur = prev + rowBytes;
    const int64_t total = int64_t{width} * height;
    Bits in{data.data(), data.size()};
    int order[5] = {0, 1, 2, 3, 4};
    int k = 0, table = 0;
    int32_t x = 0, y = 0;
    auto pixel = [&]() { return int64_t{y} * width + x; };
    auto fail = [&](const char* why) {
        *error = std::string(why) + " at pixel " + std::to_string(pixel()) + ", bit " + std::to_string(in.pos);
        return false;
    };
    auto advance = [&](int32_t n) {
        x += n;
        if (x == width) {
            sink(y, cur);
            std::swap(prev, cur);
            x = 0;
            ++y;
        }
    };
    for (;;) {
        const Entry sym = t.symbols[table][in.Peek(kShortBits)];
        if (sym.length == 0) return fail("bad symbol");
        in.pos += sym.length;
        if (in.Over()) return fail("data ends in a symbol");
        if (sym.value == ES_ALLA_SYM_ESCAPE) {
            if (in.Take(1) == 0) {
                table ^= 1;
                continue;
            }
            if (in.Take(2) != 0b11) return fail("bad control escape");
            while (in.pos % 8 != 0) {
                if (in.Take(1) != 1) return fail("padding not 1-bits");
            }
            if (in.Over()) return fail("data ends in the end code");
            if (pixel() != total) return fail("end code before the last pixel");
            return true;
        }
        if (pixel() >= total) return fail("symbol past the last pixel");
        if (sym.value == ES_ALLA_SYM_LITERAL) {
            uint8_t* q = cur + static_cast<size_t>(x) * B;
            for (int b = 0; b < B; ++b) {
                const Entry d = t.diffs[in.Peek(kShortBits)];
                if (d.length == 0) return fail("bad difference");
                in.pos += d.length;
                q[b] = static_cast<uint8_t>(q[b - B] + d.value);
            }
            if (in.Over()) return fail("data ends in a literal");
            k = 0;
            advance(1);
            continue;
        }
        const uint32_t run = t.runs[in.Peek(kRunBits)];
        if (run == 0) return fail("bad run length");
        in.pos += run >> 16;
        if (in.Over()) return fail("data ends in a run");
        int32_t length = static_cast<int32_t>(run & 0xFFFF);
        const int position = sym.value - ES_ALLA_SYM_RUN1 + k;
        if (position > 4) return fail("run position past the list");
        const int id = order[position];
        for (int i = position; i > 0; --i) order[i] = order[i - 1];
        order[0] = id;
        k = length < ES_SQ21_MAX_RUN ? 1 : 0;
        if (pixel() + length > total) return fail("run past the last pixel");
        while (length > 0) {
            const int32_t n = std::min(length, width - x);
            uint8_t* dst = cur + static_cast<size_t>(x) * B;
            const uint8_t* above = prev + static_cast<size_t>(x) * B;
            const size_t bytes = static_cast<size_t>(n) * B;
            switch (id) {
                case 0: {  // left: the pixel before repeats
                    uint8_t pixel[B];
                    std::memcpy(pixel, dst - B, B);
                    for (size_t i = 0; i < bytes; i += B) std::memcpy(dst + i, pixel, B);
                    break;
                }
                case 1: std::memcpy(dst, above, bytes); break;
                case 2: std::memcpy(dst, above - B, bytes); break;
                case 3: std::memcpy(dst, above + B, bytes); break;
                default:
                    if (B == 1) {
                        for (size_t i = 0; i < bytes; ++i) dst[i] = dst[i - 8];
                    } else {
                        std::memcpy(dst, above + 2 * B, bytes);
                    }
                    break;
            }
            length -= n;
            advance(n);
        }
    }
}

}  // namespace

bool PlaneReader_Read(const std::vector<uint8_t>& data, int32_t width, int32_t height, bool gray,
                      const PlaneRowSink& sink, std::string* error) {
    if (width <= 0 || height <= 0) {
        *error = "no pixels";
        return false;
    }
    return gray ? readPlane<1>(data, width, height, sink, error) : readPlane<4>(data, width, height, sink, error);
}
