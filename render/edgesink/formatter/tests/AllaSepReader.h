// A reader of the four plane streams of an ALLA-Sep page, written from the
// ALLA code (command symbols, run lengths, difference codes, the reference
// list, exclusion, the code-table escape) and the plane form: every
// command in all four planes alike, a literal's difference code of its own
// byte in each, and with tag word 2 the pixel's tag code behind it.
//
// The tag code (0 -> 0, 1 -> 10, 2 -> 110, 3 -> 0111) is not prefix-free:
// "0111" may be tag 3, or tag 0 followed by a command whose code begins
// with 111. Since each plane continues with its own difference codes, a
// wrong reading soon makes the planes disagree on a command, or leaves the
// page short or long; the reader takes tag 0 first and, when the reading
// fails, goes back to the last open choice and takes tag 3 instead. Where
// both readings decode a whole page the code is truly ambiguous and the
// reader says so rather than pick one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace allasep_test {

struct Page {
    bool ok = false;
    std::string error;
    std::vector<uint32_t> pixels;  // C | M << 8 | Y << 16 | K << 24, rows top first
    std::vector<uint8_t> tags;     // tag value of every pixel (0-3); 3 = class 2
    int32_t choices = 0;           // tag codes that could be read both ways
    int32_t backtracks = 0;        // readings abandoned
    bool ambiguous = false;        // two readings made whole pages (ok is then false)
};

namespace detail {

struct Bits {
    const std::vector<uint8_t>* data;
    size_t pos = 0;  // in bits
    bool Bit(uint32_t* b) {
        if (pos >= 8 * data->size()) return false;
        *b = ((*data)[pos / 8] >> (7 - pos % 8)) & 1;
        ++pos;
        return true;
    }
    bool Take(int n, uint32_t* v) {
        *v = 0;
        for (int i = 0; i < n; ++i) {
            uint32_t b;
            if (!Bit(&b)) return false;
            *v = *v << 1 | b;
        }
        return true;
    }
    // The next n bits without taking them; false when fewer remain.
    bool Peek(int n, uint32_t* v) {
        const size_t at = pos;
        const bool got = Take(n, v);
        pos = at;
        return got;
    }
};

// Command symbol 0-6 in code-table mode 0 or 1.
inline bool Symbol(Bits& b, int mode, int* s) {
    uint32_t x;
    if (!b.Bit(&x)) return false;
    if (x == 0) return *s = mode == 0 ? 1 : 0, true;
    if (!b.Bit(&x)) return false;
    if (x == 0) return *s = mode == 0 ? 0 : 1, true;
    if (!b.Bit(&x)) return false;
    if (x == 0) return *s = 2, true;
    if (!b.Take(2, &x)) return false;
    *s = 3 + static_cast<int>(x);
    return true;
}

inline bool RunLength(Bits& b, uint32_t* n) {
    static constexpr uint32_t kBase[15] = {1, 1, 2, 3, 4, 6, 10, 26, 34, 42, 50, 66, 98, 162, 674};
    static constexpr int kExtra[15] = {0, 0, 0, 0, 1, 2, 4, 3, 3, 3, 4, 5, 6, 9, 14};
    uint32_t p;
    if (!b.Take(2, &p)) return false;
    if (p == 0) return *n = 1, true;
    uint32_t q;
    if (!b.Bit(&q)) return false;
    uint32_t cls = (p << 1 | q);  // 2-7 for 010..111
    if (cls == 7) {
        uint32_t r;
        if (!b.Take(3, &r)) return false;
        cls = 7 + r;
    }
    uint32_t extra;
    if (!b.Take(kExtra[cls], &extra)) return false;
    *n = kBase[cls] + extra;
    return true;
}

// One difference code: d mod 256.
inline bool Difference(Bits& b, uint8_t* d) {
    uint32_t p;
    if (!b.Take(3, &p)) return false;
    if (p == 0) return *d = 0, true;
    if (p == 1) return *d = 1, true;
    if (p == 2) return *d = 0xFF, true;
    int extra = 0, base = 0;
    switch (p) {
        case 3: extra = 1, base = 2; break;
        case 4: extra = 2, base = 4; break;
        case 5: extra = 3, base = 8; break;
        case 6: extra = 5, base = 16; break;
        default: {
            uint32_t q;
            if (!b.Bit(&q)) return false;
            extra = q == 0 ? 5 : 6;
            base = q == 0 ? 48 : 80;
        }
    }
    uint32_t sign, v;
    if (!b.Bit(&sign) || !b.Take(extra, &v)) return false;
    const int m = base + static_cast<int>(v);
    *d = static_cast<uint8_t>(sign != 0 ? 256 - m : m);
    return true;
}

struct State {
    std::array<Bits, 4> planes;
    int mode = 0, e = 0;
    std::array<int, 5> list = {0, 2, 1, 3, 4};
    uint32_t carry = 0;   // run pixels left for the next line (list position 1)
    size_t pixels = 0;    // decoded so far
};

}  // namespace detail

// Reads the four planes of a width x height page; tagged: tag word 2.
inline Page Read(const std::array<std::vector<uint8_t>, 4>& planes, int32_t width, int32_t height, bool tagged,
                 int64_t stepLimit = 50'000'000) {
    using namespace detail;
    Page page;
    const size_t total = static_cast<size_t>(width) * height;
    page.pixels.assign(total, 0);
    page.tags.assign(total, 0);
    // Virtual pixels: fill 0x00, the background class (tag 3).
    constexpr uint32_t kFill = 0;
    constexpr uint8_t kBackground = 3;
    auto pixel = [&](int64_t x, int64_t y, uint32_t* v, uint8_t* t) {
        if (y < 0 || x < 0 || x >= width) {
            *v = kFill, *t = kBackground;
        } else {
            const size_t k = static_cast<size_t>(y) * width + static_cast<size_t>(x);
            *v = page.pixels[k], *t = page.tags[k];
        }
    };
    State s;
    for (int i = 0; i < 4; ++i) s.planes[i].data = &planes[i];
    struct Choice {
        State at;
        size_t tagEnd[4];
    };
    std::vector<Choice> open;
    std::string firstFailure;
    int64_t steps = 0;
    Page found;  // the first whole page
    auto fail = [&](const std::string& why) {
        if (firstFailure.empty()) firstFailure = why;
        return false;
    };
    // Applies a run of n pixels at list position p (1-5).
    auto run = [&](int p, uint32_t n) {
        const int r = s.list[static_cast<size_t>(p - 1)];
        if (p != 1) {
            for (int k = p - 1; k > 0; --k) s.list[static_cast<size_t>(k)] = s.list[static_cast<size_t>(k - 1)];
            s.list[0] = r;
        }
        for (uint32_t i = 0; i < n; ++i, ++s.pixels) {
            const int64_t x = static_cast<int64_t>(s.pixels % width), y = static_cast<int64_t>(s.pixels / width);
            uint32_t v;
            uint8_t t;
            if (r == 0) {
                pixel(x - 1, y, &v, &t);
            } else {
                pixel(x + r - 2, y - 1, &v, &t);
            }
            page.pixels[s.pixels] = v;
            page.tags[s.pixels] = t;
        }
    };
    // One command (or the carried run, or the end); 1 done, 0 go on, -1 failed.
    auto step = [&]() -> int {
        if (++steps > stepLimit) return -2;
        const int64_t x = static_cast<int64_t>(s.pixels % width);
        if (s.carry > 0 && x == 0) {
            const uint32_t n = std::min<uint32_t>(s.carry, static_cast<uint32_t>(width));
            if (s.pixels + n > total) return fail("carried run past the page"), -1;
            run(1, n);
            s.carry -= n;
            return 0;
        }
        int sym[4];
        for (int i = 0; i < 4; ++i) {
            if (!Symbol(s.planes[i], s.mode, &sym[i])) return fail("code cut short"), -1;
            if (sym[i] != sym[0]) return fail("planes disagree on a command"), -1;
        }
        if (sym[0] == 6) {
            uint32_t b[4];
            for (int i = 0; i < 4; ++i) {
                if (!s.planes[i].Bit(&b[i]) || b[i] != b[0]) return fail("escape tails differ"), -1;
            }
            if (b[0] == 0) {
                s.mode ^= 1;
                return 0;
            }
            for (auto& plane : s.planes) {
                uint32_t rest;
                if (!plane.Take(2, &rest) || rest != 3) return fail("broken end marker"), -1;
                while (plane.pos % 8 != 0) {
                    uint32_t one;
                    if (!plane.Bit(&one) || one != 1) return fail("end marker padding not 1-bits"), -1;
                }
                for (size_t k = plane.pos / 8; k < plane.data->size(); ++k) {
                    if ((*plane.data)[k] != 0xFF) return fail("plane padding not 0xFF"), -1;
                }
            }
            if (s.pixels != total || s.carry != 0) return fail("end of image before the page is full"), -1;
            return 1;
        }
        if (s.pixels >= total) return fail("command past the page"), -1;
        if (sym[0] == 0) {
            const int64_t y = static_cast<int64_t>(s.pixels / width);
            uint32_t left;
            uint8_t leftTag;
            pixel(x - 1, y, &left, &leftTag);
            uint32_t v = 0;
            for (int i = 0; i < 4; ++i) {
                uint8_t d;
                if (!Difference(s.planes[i], &d)) return fail("code cut short"), -1;
                v |= uint32_t{static_cast<uint8_t>(((left >> (8 * i)) & 0xFF) + d)} << (8 * i);
            }
            uint8_t tag = 0;
            if (tagged) {
                uint32_t first[4];
                for (int i = 0; i < 4; ++i) {
                    if (!s.planes[i].Bit(&first[i]) || first[i] != first[0]) return fail("tag codes differ"), -1;
                }
                if (first[0] == 1) {
                    uint32_t second[4];
                    for (int i = 0; i < 4; ++i) {
                        if (!s.planes[i].Bit(&second[i]) || second[i] != second[0]) return fail("tag codes differ"), -1;
                    }
                    if (second[0] == 0) {
                        tag = 1;
                    } else {
                        for (auto& plane : s.planes) {
                            uint32_t third;
                            if (!plane.Bit(&third) || third != 0) return fail("tag code 111"), -1;
                        }
                        tag = 2;
                    }
                } else {
                    // "0" is tag 0, or the start of tag 3's 0111.
                    uint32_t next;
                    bool maybe3 = true;
                    for (auto& plane : s.planes) maybe3 = maybe3 && plane.Peek(3, &next) && next == 7;
                    if (maybe3) {
                        ++page.choices;
                        Choice c{s, {}};
                        for (int i = 0; i < 4; ++i) c.tagEnd[i] = s.planes[i].pos + 3;
                        page.pixels[s.pixels] = v;  // the choice resumes after this pixel
                        open.push_back(c);
                    }
                }
            }
            page.pixels[s.pixels] = v;
            page.tags[s.pixels] = tag;
            ++s.pixels;
            s.e = 0;
            return 0;
        }
        uint32_t n[4];
        for (int i = 0; i < 4; ++i) {
            if (!RunLength(s.planes[i], &n[i])) return fail("code cut short"), -1;
            if (n[i] != n[0]) return fail("planes disagree on a run length"), -1;
        }
        const int p = sym[0] + s.e;
        if (p > 5) return fail("run position past the list"), -1;
        const uint32_t inLine = static_cast<uint32_t>(width - x);
        const uint32_t now = std::min(n[0], inLine);
        if (s.pixels + now > total) return fail("run past the page"), -1;
        run(p, now);
        s.carry = n[0] - now;
        s.e = n[0] < 17057 ? 1 : 0;
        return 0;
    };
    // The tag-3 reading of the last open choice: its pixel gets tag 3 and
    // the planes go on after the 0111.
    auto resume = [&]() {
        Choice c = open.back();
        open.pop_back();
        ++page.backtracks;
        s = c.at;
        for (int i = 0; i < 4; ++i) s.planes[i].pos = c.tagEnd[i];
        page.tags[s.pixels] = 3;
        ++s.pixels;
        s.e = 0;
    };
    for (;;) {
        const int r = step();
        if (r == 0) continue;
        if (r == -2) {
            if (found.ok) break;  // unique as far as could be tried
            page.error = "too many readings to try";
            return page;
        }
        if (r == 1) {
            // A whole page. The choices still open are tried too: another
            // whole page from one of them makes the code ambiguous here.
            if (!found.ok) {
                found = page;
                found.ok = true;
            } else {
                found.ambiguous = true;
            }
            if (open.empty() || found.ambiguous) break;
            resume();
            continue;
        }
        if (open.empty()) {
            if (found.ok) break;
            page.error = firstFailure;
            return page;
        }
        resume();
    }
    found.choices = page.choices;
    found.backtracks = page.backtracks;
    if (found.ambiguous) {
        found.ok = false;
        found.error = "the tag codes read two ways, each a whole page";
    }
    return found;
}

}  // namespace allasep_test
