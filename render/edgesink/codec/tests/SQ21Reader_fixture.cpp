#include "render/edgesink/codec/tests/SQ21Reader.h"

#include <cstring>

namespace sq21_test {

namespace {

struct Bits {
    const std::vector<uint8_t>& data;
    size_t pos = 0;  // bit position
    bool over = false;
    int Bit() {
        if (pos >= data.size() * 8) {
            over = true;
            return 0;
        }
        const int b = (data[pos / 8] >> (7 - pos % 8)) & 1;
        ++pos;
        return b;
    }
    uint32_t Take(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | static_cast<uint32_t>(Bit());
        return v;
    }
};

struct Entry {
    const char* prefix;
    int value;
};

// Reads bits until they spell one of the (prefix-free) entries; -1 for none.
int Match(Bits& in, const Entry* table, int count) {
    std::string got;
    for (int len = 1; len <= 8; ++len) {
        got += in.Bit() ? '1' : '0';
        for (int i = 0; i < count; ++i) {
            if (got == table[i].prefix) return table[i].value;
        }
    }
    return -1;
}

enum { kRun0 = 0, kLiteral = 5, kControl = 6 };
const Entry kTable0[] = {{"0", 0}, {"110", 1}, {"11100", 2}, {"11101", 3}, {"11110", 4}, {"10", kLiteral}, {"11111", kControl}};
const Entry kTable1[] = {{"10", 0}, {"110", 1}, {"11100", 2}, {"11101", 3}, {"11110", 4}, {"0", kLiteral}, {"11111", kControl}};

// Run lengths: the prefix, then extra bits above a base.
struct RunRow {
    const char* prefix;
    int base;
    int extra;
};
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
const DiffRow kDiffs[] = {
    {"00", 1, 0, 1, 1},     {"010", -1, 1, 0, 0},    {"0110", 1, 2, 1, 1},    {"0111", -1, 2, 1, 1},
    {"1000", 1, 4, 2, 3},   {"1001", -1, 4, 2, 3},   {"1010", 1, 8, 3, 7},    {"1011", -1, 8, 3, 7},
    {"1100", 1, 16, 5, 31}, {"1101", -1, 16, 5, 31}, {"11100", 1, 48, 5, 31}, {"11101", -1, 48, 5, 31},
    {"11110", 1, 80, 6, 47}, {"11111", -1, 80, 6, 48},
};

template <class Row>
const Row* MatchRow(Bits& in, const Row* rows, int count) {
    std::string got;
    for (int len = 1; len <= 6; ++len) {
        got += in.Bit() ? '1' : '0';
        for (int i = 0; i < count; ++i) {
            if (got == rows[i].prefix) return &rows[i];
        }
    }
    return nullptr;
}

int CodedBytes(int type) { return type == 0 ? 1 : (type == 4 || type == 5) ? 3 : 4; }

}  // namespace

int32_t WorkBytes(int32_t pixelType) { return pixelType == 0 ? 1 : 4; }

Plane ReadPlane(const std::vector<uint8_t>& data, int32_t width, int32_t height, int32_t pixelType,
                int32_t refEMode) {
    Plane out;
    const int B = WorkBytes(pixelType);
    const uint8_t fill = pixelType == 0 ? 0x00 : 0xFF;
    const int64_t total = int64_t{width} * height;
    out.pixels.assign(static_cast<size_t>(total * B), 0);
    auto at = [&](int64_t y, int64_t x) -> const uint8_t* {
        static uint8_t fillPixel[4];
        std::memset(fillPixel, fill, 4);
        if (y < 0 || x < 0 || x >= width) return fillPixel;
        return &out.pixels[static_cast<size_t>((y * width + x) * B)];
    };
    // Where reference `id` of pixel (y, x) lies.
    auto refPixel = [&](int id, int64_t y, int64_t x) -> const uint8_t* {
        switch (id) {
            case 0: return at(y, x - 1);
            case 1: return at(y - 1, x);
            case 2: return at(y - 1, x - 1);
            case 3: return at(y - 1, x + 1);
            default: return refEMode == 1 ? at(y - 1, x + 2) : at(y, x - refEMode);
        }
    };
    Bits in{data};
    int order[5] = {0, 1, 2, 3, 4};
    int K = 0, table = 0;
    int64_t p = 0;
    auto fail = [&](const std::string& why) {
        out.error = why + " at pixel " + std::to_string(p) + ", bit " + std::to_string(in.pos);
        return out;
    };
    for (;;) {
        const int sym = table == 0 ? Match(in, kTable0, 7) : Match(in, kTable1, 7);
        if (in.over || sym < 0) return fail("bad symbol");
        if (sym == kControl) {
            if (in.Bit() == 0) {
                table ^= 1;
                ++out.switches;
                continue;
            }
            if (in.Take(2) != 0b11) return fail("bad control escape");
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
            const int64_t y = p / width, x = p % width;
            const uint8_t* left = at(y, x - 1);
            uint8_t* q = &out.pixels[static_cast<size_t>(p * B)];
            uint8_t value[4] = {0, 0, 0, 0};
            for (int b = 0; b < CodedBytes(pixelType); ++b) {
                const DiffRow* r = MatchRow(in, kDiffs, 14);
                if (r == nullptr) return fail("bad difference");
                const int v = static_cast<int>(in.Take(r->extra));
                if (v > r->maxExtra) return fail("difference value never produced");
                const int d = r->sign * (r->base + v);
                value[b] = static_cast<uint8_t>(left[b] + d);
            }
            std::memcpy(q, value, static_cast<size_t>(B));
            K = 0;
            ++p;
            ++out.literals;
            continue;
        }
        const RunRow* r = MatchRow(in, kRuns, 15);
        if (r == nullptr) return fail("bad run length");
        const int length = r->base + static_cast<int>(in.Take(r->extra));
        const int position = sym + K;
        if (position > 4) return fail("run position past the list");
        const int id = order[position];
        for (int i = position; i > 0; --i) order[i] = order[i - 1];
        order[0] = id;
        K = length < 17057 ? 1 : 0;
        if (p + length > total) return fail("run past the last pixel");
        for (int i = 0; i < length; ++i, ++p) {
            const int64_t y = p / width, x = p % width;
            uint8_t px[4];
            std::memcpy(px, refPixel(id, y, x), static_cast<size_t>(B));
            std::memcpy(&out.pixels[static_cast<size_t>(p * B)], px, static_cast<size_t>(B));
        }
        ++out.runs;
        out.runLengths.push_back(length);
    }
}

}  // namespace sq21_test
