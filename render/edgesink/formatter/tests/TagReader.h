// Test-side reader of the one-bit tag streams (edge-sink types 8 and 10),
// written from the format: operators 'A'..'T', each followed by attributes
// (id, type, value; type B1 a typed length and that many bytes), 'T' by B1
// and a typed count. Values are read in the stream's byte order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tag_test {

struct Attr {
    uint8_t id;
    uint8_t type;
    std::vector<uint8_t> value;  // raw bytes (block: the payload)
};

struct Record {
    uint8_t op;
    std::vector<Attr> attrs;
    uint64_t count = 0;  // 'T': empty lines
};

inline bool IsOp(uint8_t b) {
    return b == 'A' || b == 'B' || b == 'C' || b == 'D' || b == 'Q' || b == 'R' || b == 'S' || b == 'T';
}

struct Reader {
    const std::vector<uint8_t>& s;
    bool big;
    size_t p = 0;
    std::string error;

    Reader(const std::vector<uint8_t>& bytes, bool bigEndian) : s(bytes), big(bigEndian) {}

    bool Number(size_t width, uint64_t* v) {
        if (p + width > s.size()) return false;
        *v = 0;
        for (size_t k = 0; k < width; ++k) {
            const uint64_t b = s[p + k];
            *v |= big ? b << (8 * (width - 1 - k)) : b << (8 * k);
        }
        p += width;
        return true;
    }
    bool Typed(uint8_t type, uint64_t* v) {
        const size_t width = type == 0xA1 ? 1 : type == 0xA2 ? 2 : type == 0xA4 ? 4 : 0;
        return width != 0 && Number(width, v);
    }
    std::vector<Record> All() {
        std::vector<Record> out;
        while (p < s.size() && error.empty()) {
            Record r{s[p], {}, 0};
            if (!IsOp(r.op)) {
                error = "no operator at " + std::to_string(p);
                break;
            }
            ++p;
            if (r.op == 'T') {
                if (p >= s.size() || s[p++] != 0xB1 || p >= s.size() || !Typed(s[p++], &r.count)) {
                    error = "bad empty-lines record";
                    break;
                }
            }
            while (p < s.size() && !IsOp(s[p]) && error.empty()) {
                if (p + 2 > s.size()) {
                    error = "cut attribute";
                    break;
                }
                Attr a{s[p], s[p + 1], {}};
                p += 2;
                size_t n = 0;
                if (a.type == 0xA1) n = 1;
                if (a.type == 0xA2) n = 2;
                if (a.type == 0xA4 || a.type == 0xC2 || a.type == 0xC3) n = 4;
                if (a.type == 0xB1) {
                    uint64_t len = 0;
                    if (p >= s.size() || !Typed(s[p++], &len)) {
                        error = "bad block length";
                        break;
                    }
                    n = static_cast<size_t>(len);
                }
                if (n == 0 || p + n > s.size()) {
                    error = "bad attribute at " + std::to_string(p);
                    break;
                }
                a.value.assign(s.begin() + static_cast<long>(p), s.begin() + static_cast<long>(p + n));
                p += n;
                r.attrs.push_back(a);
            }
            out.push_back(r);
        }
        return out;
    }
};

// The operators in order, as a string ("ACQRRSDB").
inline std::string Ops(const std::vector<Record>& records) {
    std::string o;
    for (const Record& r : records) o += static_cast<char>(r.op);
    return o;
}

}  // namespace tag_test
