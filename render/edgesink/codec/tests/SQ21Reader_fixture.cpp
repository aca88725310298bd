/*
 * Decodes one coded plane into work pixels with a bit cursor, prefix lookups and a single loop
 * over symbols. ReadPlane stops at once if the shared lookups are ill-formed; otherwise it turns
 * each symbol into a run copied from a reference, a literal built from differences to the left
 * pixel, or a control action. The reference order, K, the current table and the pixel index p
 * carry over between symbols, so a plane can only be read from its first bit onward. Reads past
 * the data give zeros and raise a flag that the loop tests at the next symbol, while separate
 * checks on p bound the pixel writes.
 */
#include "render/edgesink/codec/tests/SQ21Reader.h"

#include <cstring>

namespace sq21_test {

namespace {

// Bits most significant first, read a word at a time; zeros past the end,
// which `over` reports once they are taken.
struct Bits {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;  // bit position
    bool over = false;
    // The next 32 bits.
    uint32_t Peek32() const {
        // Five bytes hold 32 bits from any offset within a byte. At pos 11, at is 1 and the final
        // shift is 5, which drops the surplus low bits; the cast drops the three bits already
        // taken.
        const size_t at = pos >> 3;
        uint64_t v = 0;
        if (at + 5 <= size) {
            for (size_t i = 0; i < 5; ++i) v = v << 8 | data[at + i];
        } else {
            for (size_t i = 0; i < 5; ++i) v = v << 8 | (at + i < size ? data[at + i] : 0u);
        }
        return static_cast<uint32_t>(v >> (8 - (pos & 7)));
    }
    // Shifting a 32-bit value by 32 is undefined, so n = 0, which rows without extra bits ask for,
    // needs its own case.
    uint32_t Peek(int n) const { return n == 0 ? 0 : Peek32() >> (32 - n); }
    void Skip(int n) {
        pos += static_cast<size_t>(n);
        // Ending exactly on the last bit is allowed. The flag is not cleared again, so a check
        // made later still sees it.
        if (pos > size * 8) over = true;
    }
    uint32_t Take(int n) {
        const uint32_t v = Peek(n);
        Skip(n);
        return v;
    }
    int Bit() { return static_cast<int>(Take(1)); }
};

struct Entry {
    const char* prefix;
    int value;
};

// Values 0 to 4 are run positions, to which ReadPlane adds K. The two tables differ only in
// whether position 0 or a literal gets the one-bit prefix.
enum { kRun0 = 0, kLiteral = 5, kControl = 6 };
const Entry kTable0[] = {{"0", 0}, {"110", 1}, {"11100", 2}, {"11101", 3}, {"11110", 4}, {"10", kLiteral}, {"11111", kControl}};
const Entry kTable1[] = {{"10", 0}, {"110", 1}, {"11100", 2}, {"11101", 3}, {"11110", 4}, {"0", kLiteral}, {"11111", kControl}};

// Run lengths: the prefix, then extra bits above a base.
struct RunRow {
    const char* prefix;
    int base;
    int extra;
};
// The ranges join without gaps: 101 covers 6 to 9, 110 covers 10 to 25, and the last row ends at
// 674 + 16383 = 17057, the limit ReadPlane compares with.
const RunRow kRuns[] = {
    {"00", 1, 0},      {"010", 2, 0},     {"011", 3, 0},     {"1000", 4, 0},    {"1001", 5, 0},
    {"101", 6, 2},     {"110", 10, 4},    {"111000", 26, 3}, {"111001", 34, 3}, {"111010", 42, 3},
    {"111011", 50, 4}, {"111100", 66, 5}, {"111101", 98, 6}, {"111110", 162, 9}, {"111111", 674, 14},
};

// Differences: the prefix, the sign, base and extra bits, and the largest extra value.
struct DiffRow {
    const char* prefix;
    int sign;
    int base;
    int extra;
    int maxExtra;
};
// Each difference from -128 to 127 has exactly one code. Six extra bits could reach 63, but the
// last two rows stop at 80 + 47 = 127 and -(80 + 48) = -128.
const DiffRow kDiffs[] = {
    {"00", 1, 0, 1, 1},     {"010", -1, 1, 0, 0},    {"0110", 1, 2, 1, 1},    {"0111", -1, 2, 1, 1},
    {"1000", 1, 4, 2, 3},   {"1001", -1, 4, 2, 3},   {"1010", 1, 8, 3, 7},    {"1011", -1, 8, 3, 7},
    {"1100", 1, 16, 5, 31}, {"1101", -1, 16, 5, 31}, {"11100", 1, 48, 5, 31}, {"11101", -1, 48, 5, 31},
    {"11110", 1, 80, 6, 47}, {"11111", -1, 80, 6, 48},
};

// The longest prefix any table may hold; bits that start no prefix within it
// are refused.
constexpr int kLookupBits = 8;

// From the next kLookupBits bits to the row whose prefix they start with and
// the prefix's length; length 0 where no prefix fits.
struct Lookup {
    struct Hit {
        uint8_t row = 0;
        uint8_t length = 0;
    };
    Hit hits[1 << kLookupBits];
    bool ok = true;  // the prefixes are 0/1 strings of 1..kLookupBits and none starts another

    template <class Row>
    explicit Lookup(const Row* rows, int count) {
        for (int i = 0; i < count; ++i) {
            const int n = static_cast<int>(std::strlen(rows[i].prefix));
            uint32_t code = 0;
            ok = ok && n >= 1 && n <= kLookupBits;
            for (int k = 0; k < n && ok; ++k) {
                const char c = rows[i].prefix[k];
                ok = c == '0' || c == '1';
                code = code << 1 | (c == '1' ? 1u : 0u);
            }
            if (!ok) return;
            // A prefix owns every index that begins with it: 110 has n = 3 and code 6, so it fills
            // 192 to 223.
            const uint32_t first = code << (kLookupBits - n);
            for (uint32_t k = 0; k < (1u << (kLookupBits - n)); ++k) {
                Hit& h = hits[first + k];
                if (h.length != 0) ok = false;  // two prefixes share these bits
                h = {static_cast<uint8_t>(i), static_cast<uint8_t>(n)};
            }
        }
    }
    // The row the next bits spell, taking its prefix; -1 (bits left untaken) for none.
    int Match(Bits& in) const {
        const Hit h = hits[in.Peek(kLookupBits)];
        if (h.length == 0) return -1;
        in.Skip(h.length);
        return h.row;
    }
};

struct Lookups {
    // The row counts are written out by hand, so a row added to a table needs its count changed
    // here too.
    Lookup symbols[2] = {Lookup(kTable0, 7), Lookup(kTable1, 7)};
    Lookup runs{kRuns, 15};
    Lookup diffs{kDiffs, 14};
    bool ok() const { return symbols[0].ok && symbols[1].ok && runs.ok && diffs.ok; }
};

const Lookups& lookups() {
    static const Lookups l;
    return l;
}

int CodedBytes(int type) { return type == 0 ? 1 : (type == 4 || type == 5) ? 3 : 4; }

}  // namespace

int32_t WorkBytes(int32_t pixelType) { return pixelType == 0 ? 1 : 4; }

Plane ReadPlane(const std::vector<uint8_t>& data, int32_t width, int32_t height, int32_t pixelType,
                int32_t refEMode) {
    Plane out;
    const Lookups& look = lookups();
    if (!look.ok()) {
        out.error = "the code tables are not prefix-free codes";
        return out;
    }
    const int B = WorkBytes(pixelType);
    const uint8_t fill = pixelType == 0 ? 0x00 : 0xFF;
    const int64_t total = int64_t{width} * height;
    out.pixels.assign(static_cast<size_t>(total * B), 0);
    uint8_t fillPixel[4];
    std::memset(fillPixel, fill, 4);
    uint8_t* const pixels = out.pixels.data();
    // Where reference `id` lies from a pixel, in rows and columns.
    auto refOffset = [&](int id, int64_t* dy, int64_t* dx) {
        // In id order: left, above, above left, above right.
        static const int kAt[4][2] = {{0, -1}, {-1, 0}, {-1, -1}, {-1, 1}};
        if (id < 4) {
            *dy = kAt[id][0], *dx = kAt[id][1];
        } else if (refEMode == 1) {
            *dy = -1, *dx = 2;
        } else {
            *dy = 0, *dx = -refEMode;
        }
    };
    Bits in{data.data(), data.size()};
    int order[5] = {0, 1, 2, 3, 4};
    int K = 0, table = 0;
    int64_t p = 0;
    auto fail = [&](const std::string& why) {
        out.error = why + " at pixel " + std::to_string(p) + ", bit " + std::to_string(in.pos);
        return out;
    };
    for (;;) {
        const int row = look.symbols[table].Match(in);
        if (in.over || row < 0) return fail("bad symbol");
        const int sym = (table == 0 ? kTable0 : kTable1)[row].value;
        if (sym == kControl) {
            if (in.Bit() == 0) {
                // Only the table changes; K, the reference order and p stay as they were for the
                // next symbol.
                table ^= 1;
                ++out.switches;
                continue;
            }
            if (in.Take(2) != 0b11) return fail("bad control escape");
            // An end code that starts at bit 13 ends at bit 21, so three 1-bits follow and bytes
            // becomes 3.
            while (in.pos % 8 != 0) {
                if (in.Bit() != 1) return fail("padding not 1-bits");
            }
            if (in.over) return fail("data ends in the end code");
            if (p != total) return fail("end code before the last pixel");
            out.bytes = in.pos / 8;
            out.ok = true;
            return out;
        }
        if (p >= total) return fail("symbol past the last pixel");
        if (sym == kLiteral) {
            const int64_t x = p % width;
            // The first pixel of a row is predicted from the fill pixel, not from the end of the
            // row above.
            const uint8_t* left = x == 0 ? fillPixel : pixels + static_cast<size_t>((p - 1) * B);
            uint8_t value[4] = {0, 0, 0, 0};
            // For types 4 and 5 the fourth byte is not coded and stays 0 here, though a run
            // copying the fill pixel leaves 0xFF in it.
            for (int b = 0; b < CodedBytes(pixelType); ++b) {
                const int d = look.diffs.Match(in);
                if (d < 0) return fail("bad difference");
                const DiffRow& r = kDiffs[d];
                const int v = static_cast<int>(in.Take(r.extra));
                if (v > r.maxExtra) return fail("difference value never produced");
                // The sum wraps modulo 256: a left byte of 250 with difference 10 gives 4.
                value[b] = static_cast<uint8_t>(left[b] + r.sign * (r.base + v));
            }
            std::memcpy(pixels + static_cast<size_t>(p * B), value, static_cast<size_t>(B));
            K = 0;
            ++p;
            ++out.literals;
            continue;
        }
        const int rr = look.runs.Match(in);
        if (rr < 0) return fail("bad run length");
        const RunRow& r = kRuns[rr];
        const int length = r.base + static_cast<int>(in.Take(r.extra));
        // With K = 1 the front reference, the one just used, cannot be named: symbol 0 means
        // order[1], and symbol 4 is refused.
        const int position = sym + K;
        if (position > 4) return fail("run position past the list");
        const int id = order[position];
        // Moves the used reference to the front: position 3 turns 0 1 2 3 4 into 3 0 1 2 4.
        for (int i = position; i > 0; --i) order[i] = order[i - 1];
        order[0] = id;
        // A run of the greatest length may be continued by another with the same reference, so the
        // front entry stays available after it.
        K = length < 17057 ? 1 : 0;
        // Must come before the copy, since the pixel buffer holds exactly total pixels.
        if (p + length > total) return fail("run past the last pixel");
        int64_t dy = 0, dx = 0;
        refOffset(id, &dy, &dx);
        const int64_t step = dy * width + dx;  // from a pixel to its reference
        int64_t y = p / width, x = p % width;
        // Pixels are copied one at a time in order because a run may read pixels it has just
        // written: with the left reference, one pixel spreads along the row. A run may also cross
        // row ends, so x and y are tracked to test the page edges for each pixel.
        for (const int64_t end = p + length; p < end; ++p) {
            // Outside the page the reference is the fill pixel.
            const bool inside = y + dy >= 0 && x + dx >= 0 && x + dx < width;
            const uint8_t* from = inside ? pixels + (p + step) * B : fillPixel;
            uint8_t* to = pixels + p * B;
            if (B == 1) {
                *to = *from;
            } else {
                std::memcpy(to, from, 4);
            }
            if (++x == width) x = 0, ++y;
        }
        ++out.runs;
        out.runLengths.push_back(length);
    }
}

}  // namespace sq21_test
