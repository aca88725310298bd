#include "tools/tavoprint/FlatPng.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <queue>
#include <utility>

#include "tools/tavoprint/PagePictures.h"

namespace {

// Deflate's bits go out least significant first; its Huffman codes most
// significant first, so they are put reversed.
class BitOut {
public:
    explicit BitOut(std::vector<uint8_t>* out) : out_(out) {}
    void Put(uint32_t bits, int count) {
        acc_ |= uint64_t{bits} << used_;
        used_ += count;
        while (used_ >= 8) {
            out_->push_back(static_cast<uint8_t>(acc_));
            acc_ >>= 8;
            used_ -= 8;
        }
    }
    void Flush() {
        if (used_ > 0) out_->push_back(static_cast<uint8_t>(acc_));
        acc_ = 0;
        used_ = 0;
    }

private:
    std::vector<uint8_t>* out_;
    uint64_t acc_ = 0;
    int used_ = 0;
};

uint32_t reversed(uint32_t code, int bits) {
    uint32_t r = 0;
    for (int i = 0; i < bits; ++i) r |= (code >> i & 1u) << (bits - 1 - i);
    return r;
}

// A code word ready to put: Huffman code reversed, extra bits above it.
struct Word {
    uint32_t bits;
    int count;
};

constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                   193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr int kMinMatch = 3, kMaxMatch = 258;

// Huffman code lengths of at most `limit` bits for these counts (0: the
// symbol is not used). At least two symbols get a code, so the code is whole
// as the readers want it. Past the limit the counts are flattened and the
// tree built again: a few bits lost on the rarest symbols.
std::vector<uint8_t> codeLengths(std::vector<uint32_t> counts, int limit) {
    const size_t n = counts.size();
    size_t used = 0;
    for (uint32_t c : counts) used += c != 0 ? 1 : 0;
    for (size_t s = 0; used < 2 && s < n; ++s) {
        if (counts[s] == 0) counts[s] = 1, ++used;
    }
    std::vector<uint8_t> lengths(n, 0);
    for (;;) {
        // Nodes: the symbols, then the joins; parent links give the depths.
        std::vector<uint64_t> weight;
        std::vector<int32_t> parent;
        using Item = std::pair<uint64_t, int32_t>;
        std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
        std::vector<int32_t> leaf(n, -1);
        for (size_t s = 0; s < n; ++s) {
            if (counts[s] == 0) continue;
            leaf[s] = static_cast<int32_t>(weight.size());
            queue.push({counts[s], leaf[s]});
            weight.push_back(counts[s]);
            parent.push_back(-1);
        }
        while (queue.size() > 1) {
            const Item a = queue.top();
            queue.pop();
            const Item b = queue.top();
            queue.pop();
            const auto join = static_cast<int32_t>(weight.size());
            weight.push_back(a.first + b.first);
            parent.push_back(-1);
            parent[a.second] = join;
            parent[b.second] = join;
            queue.push({a.first + b.first, join});
        }
        // Joins come after their children: depths from the root down.
        std::vector<int32_t> depth(weight.size(), 0);
        for (size_t i = weight.size(); i-- > 0;) {
            if (parent[i] >= 0) depth[i] = depth[parent[i]] + 1;
        }
        int longest = 0;
        for (size_t s = 0; s < n; ++s) {
            lengths[s] = leaf[s] < 0 ? 0 : static_cast<uint8_t>(depth[leaf[s]]);
            longest = std::max<int>(longest, lengths[s]);
        }
        if (longest <= limit) return lengths;
        for (uint32_t& c : counts) {
            if (c != 0) c = c / 2 + 1;
        }
    }
}

// The canonical codes of these lengths, reversed to put.
std::vector<Word> canonical(const std::vector<uint8_t>& lengths) {
    int count[16] = {};
    for (uint8_t l : lengths) ++count[l];
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int b = 1; b < 16; ++b) {
        code = (code + static_cast<uint32_t>(count[b - 1])) << 1;
        next[b] = code;
    }
    std::vector<Word> words(lengths.size(), Word{0, 0});
    for (size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] != 0) words[s] = {reversed(next[lengths[s]]++, lengths[s]), lengths[s]};
    }
    return words;
}

constexpr int kEnd = 256, kLiteralLengths = 286, kDistances = 30;

// The length symbol (257-285) and extra bits of a match length.
struct LengthCode {
    uint16_t symbol;
    uint8_t extraBits;
    uint16_t extra;
};
struct LengthCodes {
    LengthCode of[kMaxMatch + 1]{};
    LengthCodes() {
        for (int c = 0; c < 29; ++c) {
            const int last = c == 28 ? kMaxMatch : kLengthBase[c + 1] - 1;
            for (int n = kLengthBase[c]; n <= last; ++n) {
                of[n] = {static_cast<uint16_t>(257 + c), static_cast<uint8_t>(kLengthExtra[c]),
                         static_cast<uint16_t>(n - kLengthBase[c])};
            }
        }
    }
};
const LengthCodes& lengthCodes() {
    static const LengthCodes c;
    return c;
}

// What a picture's rows come to: literals and copies, kept until the codes
// for them are known (one block with codes of its own counts).
class Deflater {
public:
    void Literal(uint8_t b) {
        tokens_.push_back({b, 0});
        ++counts_[b];
    }
    void Literals(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) Literal(p[i]);
    }
    // n bytes as copies of those `distance` back (at least that many there);
    // pieces of at most 258, none under 3, or literals `from` gives when n is.
    void Copy(size_t n, uint16_t distance, const uint8_t* from) {
        if (n < kMinMatch) {
            Literals(from, n);
            return;
        }
        const int d = distanceCode(distance);
        while (n > 0) {
            size_t piece = std::min<size_t>(n, kMaxMatch);
            if (n - piece != 0 && n - piece < kMinMatch) piece = n - kMinMatch;  // leave a whole match
            tokens_.push_back({static_cast<uint16_t>(piece), distance});
            ++counts_[lengthCodes().of[piece].symbol];
            ++distanceCounts_[d];
            n -= piece;
        }
    }
    size_t Tokens() const { return tokens_.size(); }

    // The last block, its code tables and the tokens, to whole bytes.
    void Write(std::vector<uint8_t>* out) {
        ++counts_[kEnd];
        const std::vector<uint8_t> lit = codeLengths(counts_, 15);
        const std::vector<uint8_t> dist = codeLengths(distanceCounts_, 15);
        size_t hlit = kLiteralLengths, hdist = kDistances;
        while (hlit > 257 && lit[hlit - 1] == 0) --hlit;
        while (hdist > 1 && dist[hdist - 1] == 0) --hdist;
        // Both code length lists in one, as runs: 16 repeats the last
        // length 3-6 times, 17 and 18 put 3-10 and 11-138 zeros.
        std::vector<uint8_t> all(lit.begin(), lit.begin() + static_cast<std::ptrdiff_t>(hlit));
        all.insert(all.end(), dist.begin(), dist.begin() + static_cast<std::ptrdiff_t>(hdist));
        struct Item {
            uint8_t symbol, extra;
        };
        std::vector<Item> items;
        std::vector<uint32_t> clCounts(19, 0);
        for (size_t i = 0; i < all.size();) {
            size_t run = 1;
            while (i + run < all.size() && all[i + run] == all[i]) ++run;
            size_t left = run;
            if (all[i] == 0) {
                while (left >= 11) {
                    const size_t k = std::min<size_t>(left, 138);
                    items.push_back({18, static_cast<uint8_t>(k - 11)});
                    left -= k;
                }
                if (left >= 3) {
                    items.push_back({17, static_cast<uint8_t>(left - 3)});
                    left = 0;
                }
            } else {
                items.push_back({all[i], 0});
                --left;
                while (left >= 3) {
                    const size_t k = std::min<size_t>(left, 6);
                    items.push_back({16, static_cast<uint8_t>(k - 3)});
                    left -= k;
                }
            }
            for (; left > 0; --left) items.push_back({all[i], 0});
            i += run;
        }
        for (const Item& it : items) ++clCounts[it.symbol];
        const std::vector<uint8_t> cl = codeLengths(clCounts, 7);
        static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        size_t hclen = 19;
        while (hclen > 4 && cl[kOrder[hclen - 1]] == 0) --hclen;

        BitOut bits(out);
        bits.Put(0b101, 3);  // the last block, codes of its own
        bits.Put(static_cast<uint32_t>(hlit - 257), 5);
        bits.Put(static_cast<uint32_t>(hdist - 1), 5);
        bits.Put(static_cast<uint32_t>(hclen - 4), 4);
        for (size_t i = 0; i < hclen; ++i) bits.Put(cl[kOrder[i]], 3);
        const std::vector<Word> clWords = canonical(cl);
        static constexpr int kItemExtra[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
        for (const Item& it : items) {
            bits.Put(clWords[it.symbol].bits, clWords[it.symbol].count);
            bits.Put(it.extra, kItemExtra[it.symbol]);
        }
        const std::vector<Word> litWords = canonical(lit), distWords = canonical(dist);
        const LengthCodes& lengths = lengthCodes();
        for (const Token& t : tokens_) {
            if (t.distance == 0) {
                bits.Put(litWords[t.value].bits, litWords[t.value].count);
                continue;
            }
            const LengthCode& l = lengths.of[t.value];
            bits.Put(litWords[l.symbol].bits | uint32_t{l.extra} << litWords[l.symbol].count,
                     litWords[l.symbol].count + l.extraBits);
            const int d = distanceCode(t.distance);
            bits.Put(distWords[d].bits | static_cast<uint32_t>(t.distance - kDistanceBase[d]) << distWords[d].count,
                     distWords[d].count + kDistanceExtra[d]);
        }
        bits.Put(litWords[kEnd].bits, litWords[kEnd].count);
        bits.Flush();
    }

private:
    struct Token {
        uint16_t value;     // a literal byte, or a copy's length
        uint16_t distance;  // 0: a literal
    };
    // The distances of a picture are few: the last one's code is kept.
    int distanceCode(uint16_t distance) {
        if (distance != lastDistance_) {
            int c = kDistances - 1;
            while (kDistanceBase[c] > distance) --c;
            lastDistance_ = distance;
            lastCode_ = c;
        }
        return lastCode_;
    }

    std::vector<Token> tokens_;
    std::vector<uint32_t> counts_ = std::vector<uint32_t>(kLiteralLengths, 0);
    std::vector<uint32_t> distanceCounts_ = std::vector<uint32_t>(kDistances, 0);
    uint16_t lastDistance_ = 0;
    int lastCode_ = 0;
};

void putBig32(std::vector<uint8_t>* out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(v >> s));
}

// Length, type, data, CRC of the type and data.
void putChunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
    putBig32(out, static_cast<uint32_t>(data.size()));
    const size_t from = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data.begin(), data.end());
    putBig32(out, static_cast<uint32_t>(crc32(0, out->data() + from, static_cast<uInt>(out->size() - from))));
}

}  // namespace

std::vector<uint8_t> FlatPng_Encode(const PagePicture& picture, uint32_t dpi, size_t limit) {
    const size_t channels = static_cast<size_t>(picture.channels);
    const size_t stride = static_cast<size_t>(picture.width) * channels;
    if (picture.width <= 0 || picture.height <= 0 || (channels != 1 && channels != 3) ||
        picture.pixels.size() != stride * static_cast<size_t>(picture.height)) {
        return {};
    }
    // Rows like the one above go as filter 2 (up): the filter byte, then
    // zeros, copies of the byte before. Other rows go unfiltered, a pixel
    // then the pixels like it as copies of the one before.
    Deflater d;
    const auto pixelBack = static_cast<uint16_t>(channels);
    const uint8_t none = 0, up = 2;
    uLong adler = adler32(0, nullptr, 0);
    std::vector<uint8_t> zeros(stride + 1, 0);
    zeros[0] = up;
    const uLong upAdler = adler32(1, zeros.data(), static_cast<uInt>(zeros.size()));
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* row = &picture.pixels[stride * static_cast<size_t>(y)];
        if (y > 0 && std::memcmp(row, row - stride, stride) == 0) {
            d.Literal(up);
            d.Literal(0);
            d.Copy(stride - 1, 1, zeros.data() + 1);
            adler = adler32_combine(adler, upAdler, static_cast<z_off_t>(stride + 1));
        } else {
            d.Literal(none);
            size_t x = 0;
            while (x < stride) {
                size_t same = x + channels;
                if (channels == 1) {
                    while (same < stride && row[same] == row[x]) ++same;
                } else {
                    while (same < stride && row[same] == row[x] && row[same + 1] == row[x + 1] &&
                           row[same + 2] == row[x + 2])
                        same += 3;
                }
                d.Literals(row + x, channels);
                d.Copy(same - x - channels, pixelBack, row + x + channels);
                x = same;
            }
            adler = adler32_combine(adler, adler32(adler32(1, &none, 1), row, static_cast<uInt>(stride)),
                                    static_cast<z_off_t>(stride + 1));
        }
        if (d.Tokens() > limit) return {};
    }
    // The zlib stream: its header (deflate, 32K window), the block, the
    // Adler-32 of the raw rows.
    std::vector<uint8_t> z = {0x78, 0x01};
    d.Write(&z);
    putBig32(&z, static_cast<uint32_t>(adler));

    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    putBig32(&ihdr, static_cast<uint32_t>(picture.width));
    putBig32(&ihdr, static_cast<uint32_t>(picture.height));
    // 8 bits, gray (0) or RGB (2), deflate, the adaptive filters, no interlace.
    ihdr.insert(ihdr.end(), {8, static_cast<uint8_t>(channels == 1 ? 0 : 2), 0, 0, 0});
    putChunk(&file, "IHDR", ihdr);
    std::vector<uint8_t> phys;
    const uint32_t perMetre = (dpi * 10000 + 127) / 254;
    putBig32(&phys, perMetre);
    putBig32(&phys, perMetre);
    phys.push_back(1);  // per metre
    putChunk(&file, "pHYs", phys);
    putChunk(&file, "IDAT", z);
    putChunk(&file, "IEND", {});
    return file;
}
