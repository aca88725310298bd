// A delta-row reader written from the record grammar, not from the encoder:
// "P" records of short, long and literal words against the line before, with
// blank (white) lines folded into the next record's header. Lines come back
// as 3-byte pixels in pixel byte order (byte 0, 1, 2). Every record's words
// must cover its line exactly; anything else is an error with a reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace deltarow_test {

using Line = std::vector<uint8_t>;  // width * 3 bytes

struct Reader {
    int32_t width = 0;
    std::vector<Line> lines;  // decoded so far
    std::string error;        // empty while the data is sound
    Line previous;            // the line the next one is coded against

    explicit Reader(int32_t w) : width(w), previous(static_cast<size_t>(w) * 3, 0xFF) {}

    void Start() { previous.assign(static_cast<size_t>(width) * 3, 0xFF); }

    bool Fail(const std::string& why) {
        if (error.empty()) error = why;
        return false;
    }

    static uint32_t BE32(const uint8_t* p) {
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
    }

    // One line's words over [p, p + n) against `previous`.
    bool DecodeLine(const uint8_t* p, uint32_t n, bool first) {
        Line out = previous;
        int32_t x = 0;
        uint32_t at = 0;
        auto put = [&](const uint8_t* colour) {  // colour as written: bytes 2, 1, 0
            if (x >= width) return false;
            out[3 * x] = colour[2], out[3 * x + 1] = colour[1], out[3 * x + 2] = colour[0];
            ++x;
            return true;
        };
        while (at < n) {
            if (n - at < 4) return Fail("word cut short");
            const uint8_t* w = p + at;
            at += 4;
            int32_t skip = 0, count = 0;
            if (w[0] & 0x80) {
                skip = (w[0] >> 3) & 0x0F;
                count = w[0] & 7;
                if (skip > 0 && first) return Fail("skip on the first line");
                if (x + skip > width) return Fail("skip past the end");
                x += skip;
                for (int32_t i = 0; i < count; ++i) {
                    if (!put(w + 1)) return Fail("short run past the end");
                }
                continue;
            }
            skip = (w[0] & 0x0F) << 10 | w[1] << 2 | w[2] >> 6;
            count = (w[2] & 0x3F) << 8 | w[3];
            if (skip > 0 && first) return Fail("skip on the first line");
            if (x + skip > width) return Fail("skip past the end");
            x += skip;
            if ((w[0] & 0xF0) == 0x40) {
                if (count == 0) continue;
                if (n - at < 4) return Fail("long word without colour");
                const uint8_t* c = p + at;
                at += 4;
                if (c[0] != 0) return Fail("colour word does not start with 0");
                for (int32_t i = 0; i < count; ++i) {
                    if (!put(c + 1)) return Fail("long run past the end");
                }
            } else if ((w[0] & 0xF0) == 0x00) {
                if (count == 0) return Fail("empty literal");
                const uint32_t bytes = 3u * count + count % 4;
                if (n - at < bytes) return Fail("literal cut short");
                for (int32_t i = 0; i < count; ++i) {
                    if (!put(p + at + 3 * i)) return Fail("literal past the end");
                }
                for (int32_t i = 0; i < count % 4; ++i) {
                    if (p[at + 3 * count + i] != 0) return Fail("literal padding not zero");
                }
                at += bytes;
            } else {
                return Fail("unknown word");
            }
        }
        if (x != width) return Fail("line covered to " + std::to_string(x) + " of " + std::to_string(width));
        lines.push_back(out);
        previous = out;
        return true;
    }

    void Blank() {
        Line white(static_cast<size_t>(width) * 3, 0xFF);
        lines.push_back(white);
        previous = white;
    }

    // One record at data[*at]; advances *at. The record's own line is
    // decoded unless its length is 0 (the blank lines that end an image).
    bool Record(const std::vector<uint8_t>& data, size_t* at) {
        const size_t rest = data.size() - *at;
        const uint8_t* r = data.data() + *at;
        if (rest < 7 || r[0] != 'P' || r[2] != 0x00) return Fail("no record header");
        uint32_t blanks = 0;
        size_t head = 7;
        if (r[1] == 0x02) {
            if (rest < 12 || r[7] != 0x80) return Fail("bad blank header");
            blanks = BE32(r + 8);
            head = 12;
        } else if (r[1] != 0x01) {
            return Fail("bad record kind");
        }
        const uint32_t length = BE32(r + 3);
        if (rest - head < length) return Fail("record cut short");
        for (uint32_t i = 0; i < blanks; ++i) Blank();
        if (length == 0) {
            if (blanks == 0) return Fail("empty record without blanks");
            *at += head;
            return true;
        }
        const bool first = lines.empty();
        if (!DecodeLine(r + head, length, first)) return false;
        *at += head + length;
        return true;
    }

    // Records from data[*at] while they start with "P".
    bool Records(const std::vector<uint8_t>& data, size_t* at) {
        while (*at < data.size() && data[*at] == 'P') {
            if (!Record(data, at)) return false;
        }
        return true;
    }
};

}  // namespace deltarow_test
