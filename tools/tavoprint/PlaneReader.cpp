#include "tools/tavoprint/PlaneReader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "render/edgesink/codec/ES_SQ21CodeWords.h"

namespace {

// Lookups from the next bits to a code's value and length: every code is a
// prefix of its table's width, so each of its entries repeats it.
constexpr int kShortBits = 11;  // symbol and difference codes: 1-11 bits
constexpr int kRunPrefixBits = 6;  // run-length class prefixes: at most 6 bits

struct Entry {
    uint16_t value;
    uint8_t length;  // 0: no code starts with these bits
};

// A run length is its class's prefix, then `extra` bits added to the base.
struct RunClass {
    int32_t base;
    uint8_t extra;
    uint8_t prefixLength;  // 0: no class starts with these bits
};

struct Tables {
    Entry symbols[2][1 << kShortBits]{};  // [table] -> ALLA symbol
    Entry diffs[1 << kShortBits]{};       // -> byte difference
    RunClass runs[1 << kRunPrefixBits]{};
    bool ok = true;

    static void put(Entry* table, int width, const ES_ALLACode& code, uint16_t value, bool* ok) {
        if (code.length < 1 || code.length > width) {
            *ok = false;
            return;
        }
        const uint32_t first = uint32_t{code.code} << (width - code.length);
        for (uint32_t k = 0; k < (1u << (width - code.length)); ++k) table[first + k] = {value, code.length};
    }

    // A class's prefix is its first length's code less the extra bits; the
    // class's last length must carry the same prefix, all extra bits set.
    void putRunClass(int32_t c) {
        const int32_t first = ES_ALLA_RunBase[c], last = ES_ALLA_RunBase[c + 1] - 1, extra = ES_ALLA_RunExtra[c];
        uint32_t code = 0, lastCode = 0;
        int32_t bits = 0, lastBits = 0;
        if (first > last) return;  // an empty class
        if (extra < 0 || extra > 16 || last - first != (1 << extra) - 1 || ES_ALLA_RunCode(first, &code, &bits) != 0 ||
            ES_ALLA_RunCode(last, &lastCode, &lastBits) != 0 || bits != lastBits || (code & ((1u << extra) - 1)) != 0 ||
            lastCode != (code | ((1u << extra) - 1)) || bits - extra < 1 || bits - extra > kRunPrefixBits) {
            ok = false;
            return;
        }
        const int32_t prefixLength = bits - extra;
        const uint32_t prefix = code >> extra;
        const uint32_t from = prefix << (kRunPrefixBits - prefixLength);
        for (uint32_t k = 0; k < (1u << (kRunPrefixBits - prefixLength)); ++k) {
            if (runs[from + k].prefixLength != 0) ok = false;
            runs[from + k] = {first, static_cast<uint8_t>(extra), static_cast<uint8_t>(prefixLength)};
        }
    }

    Tables() {
        for (int t = 0; t < 2; ++t) {
            for (int s = 0; s < ES_ALLA_SYMBOLS; ++s) put(symbols[t], kShortBits, ES_ALLA_CommandCode[t][s], s, &ok);
        }
        for (int d = 0; d < 256; ++d) put(diffs, kShortBits, ES_SQ21_DiffCode(static_cast<uint8_t>(d)), d, &ok);
        for (int32_t c = 0; c < ES_ALLA_RUN_CLASSES; ++c) putRunClass(c);
        ok = ok && ES_ALLA_RunBase[ES_ALLA_RUN_CLASSES] == ES_SQ21_MAX_RUN + 1;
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
        if (at + 4 <= size) {
            v = uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 | uint32_t{data[at + 2]} << 8 | data[at + 3];
        } else {
            for (size_t i = 0; i < 4; ++i) v = v << 8 | (at + i < size ? data[at + i] : 0u);
        }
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

// The references a run copies: 0 the pixel to the left, 1 above, 2 above
// left, 3 above right, 4 the fifth (8 to the left for gray, above + 2 for
// colour).

// Rows as bytes: the row above and the one being read, each padded with
// the fill pixel that stands for everything outside the page.
template <int B>
class PixelRows {
public:
    PixelRows(int32_t width, const PlaneRowSink& sink)
        : rowBytes_(static_cast<size_t>(width + kLeftPad + kRightPad) * B),
          buffers_(rowBytes_ * 2, B == 1 ? 0x00 : 0xFF),
          prev_(buffers_.data() + kLeftPad * B),
          cur_(prev_ + rowBytes_),
          sink_(sink) {}

    void Literal(int32_t x, const uint8_t* diff) {
        uint8_t* q = cur_ + static_cast<size_t>(x) * B;
        for (int b = 0; b < B; ++b) q[b] = static_cast<uint8_t>(q[b - B] + diff[b]);
    }
    void Copy(int id, int32_t x, int32_t n) {
        uint8_t* dst = cur_ + static_cast<size_t>(x) * B;
        const uint8_t* above = prev_ + static_cast<size_t>(x) * B;
        const size_t bytes = static_cast<size_t>(n) * B;
        switch (id) {
            case 0: {  // the pixel before repeats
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
    }
    void EndRow(int32_t y) {
        sink_(y, cur_);
        std::swap(prev_, cur_);
    }

private:
    static constexpr int kLeftPad = 8, kRightPad = 2;
    size_t rowBytes_;
    std::vector<uint8_t> buffers_;
    uint8_t* prev_;  // x = 0 of the row above
    uint8_t* cur_;
    const PlaneRowSink& sink_;
};

// Rows as runs: the same pixels, each copy taking whole runs of the source.
template <int B>
class RunRows {
public:
    // Above the first row: the fill.
    RunRows(int32_t width, const PlaneRunSink& sink) : width_(width), sink_(sink), prev_{{width, kFill}} {}

    void Literal(int32_t x, const uint8_t* diff) {
        const uint32_t left = x == 0 ? kFill : cur_.back().pixel;
        uint32_t pixel = 0;
        for (int b = 0; b < B; ++b) pixel |= uint32_t{static_cast<uint8_t>((left >> 8 * b) + diff[b])} << 8 * b;
        put(x, 1, pixel);
    }
    void Copy(int id, int32_t x, int32_t n) {
        switch (id) {
            case 0: put(x, n, x == 0 ? kFill : cur_.back().pixel); break;
            case 1: copyAbove(x, x, n); break;
            case 2: copyAbove(x, x - 1, n); break;
            case 3: copyAbove(x, x + 1, n); break;
            default:
                if (B == 1) {
                    copyBack8(x, n);
                } else {
                    copyAbove(x, x + 2, n);
                }
                break;
        }
    }
    void EndRow(int32_t y) {
        sink_(y, cur_.data(), cur_.size());
        std::swap(prev_, cur_);
        cur_.clear();
        at_ = 0;
    }

private:
    static constexpr uint32_t kFill = B == 1 ? 0x00 : 0xFFFFFFFF;

    // n pixels of one value from x on.
    void put(int32_t x, int32_t n, uint32_t pixel) {
        if (!cur_.empty() && cur_.back().pixel == pixel) {
            cur_.back().end = x + n;
        } else {
            cur_.push_back({x + n, pixel});
        }
    }
    // n pixels of the row above from `from` on (the fill outside it) to x.
    void copyAbove(int32_t x, int32_t from, int32_t n) {
        while (n > 0) {
            int32_t take = n;
            uint32_t pixel = kFill;
            if (from < 0) {
                take = std::min(n, -from);
            } else if (from < width_) {
                // Copies move right along the row; a step back is at most a
                // few pixels.
                while (at_ > 0 && prev_[at_ - 1].end > from) --at_;
                while (prev_[at_].end <= from) ++at_;
                take = std::min(n, prev_[at_].end - from);
                pixel = prev_[at_].pixel;
            }
            put(x, take, pixel);
            x += take, from += take, n -= take;
        }
    }
    // n pixels each the one 8 to its left (the fill before the row).
    void copyBack8(int32_t x, int32_t n) {
        while (n > 0) {
            // One run over the 8 before: the whole copy is its pixel.
            const size_t last = cur_.size() - 1;
            if (x >= 8 && (last == 0 || cur_[last - 1].end <= x - 8)) {
                put(x, n, cur_[last].pixel);
                return;
            }
            uint32_t pixels[8];
            const int32_t from = x - 8;
            size_t r = cur_.size();
            for (int32_t i = 7; i >= 0; --i) {
                const int32_t at = from + i;
                if (at < 0) {
                    pixels[i] = kFill;
                    continue;
                }
                while (r > 0 && cur_[r - 1].end > at) --r;
                // r: the first run ending after `at`.
                pixels[i] = cur_[r].pixel;
            }
            const int32_t take = std::min(n, 8);
            for (int32_t i = 0; i < take; ++i) put(x + i, 1, pixels[i]);
            x += take, n -= take;
        }
    }

    int32_t width_;
    const PlaneRunSink& sink_;
    std::vector<PlaneRun> prev_, cur_;
    size_t at_ = 0;  // the run of prev_ the last copy read
};

template <int B, class Rows>
bool readPlane(const std::vector<uint8_t>& data, int32_t width, int32_t height, Rows& rows, std::string* error) {
    const Tables& t = tables();
    if (!t.ok) {
        *error = "the code tables do not invert";
        return false;
    }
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
            rows.EndRow(y);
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
            uint8_t diff[B];
            for (int b = 0; b < B; ++b) {
                const Entry d = t.diffs[in.Peek(kShortBits)];
                if (d.length == 0) return fail("bad difference");
                in.pos += d.length;
                diff[b] = static_cast<uint8_t>(d.value);
            }
            if (in.Over()) return fail("data ends in a literal");
            rows.Literal(x, diff);
            k = 0;
            advance(1);
            continue;
        }
        const RunClass run = t.runs[in.Peek(kRunPrefixBits)];
        if (run.prefixLength == 0) return fail("bad run length");
        in.pos += run.prefixLength;
        int32_t length = run.base + static_cast<int32_t>(in.Take(run.extra));
        if (in.Over()) return fail("data ends in a run");
        const int position = sym.value - ES_ALLA_SYM_RUN1 + k;
        if (position > 4) return fail("run position past the list");
        const int id = order[position];
        for (int i = position; i > 0; --i) order[i] = order[i - 1];
        order[0] = id;
        k = length < ES_SQ21_MAX_RUN ? 1 : 0;
        if (pixel() + length > total) return fail("run past the last pixel");
        while (length > 0) {
            const int32_t n = std::min(length, width - x);
            rows.Copy(id, x, n);
            length -= n;
            advance(n);
        }
    }
}

// A plane of gray or four-byte pixels through the rows' kind of sink.
template <template <int> class Rows, class Sink>
bool readPlaneAs(const std::vector<uint8_t>& data, int32_t width, int32_t height, bool gray, const Sink& sink,
                 std::string* error) {
    if (width <= 0 || height <= 0) {
        *error = "no pixels";
        return false;
    }
    if (gray) {
        Rows<1> rows(width, sink);
        return readPlane<1>(data, width, height, rows, error);
    }
    Rows<4> rows(width, sink);
    return readPlane<4>(data, width, height, rows, error);
}

}  // namespace

bool PlaneReader_Read(const std::vector<uint8_t>& data, int32_t width, int32_t height, bool gray,
                      const PlaneRowSink& sink, std::string* error) {
    return readPlaneAs<PixelRows>(data, width, height, gray, sink, error);
}

bool PlaneReader_ReadRuns(const std::vector<uint8_t>& data, int32_t width, int32_t height, bool gray,
                          const PlaneRunSink& sink, std::string* error) {
    return readPlaneAs<RunRows>(data, width, height, gray, sink, error);
}
