// Test-side decoder of Tessan-coded lines, written from the format: a
// stored line (0x00 and the bytes) or 0x80 + D, D dictionary bytes and the
// items. Any malformed input is a test failure, never a crash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessan_test {

constexpr size_t kAnyLength = ~size_t{0};

// The line of `length` bytes (kAnyLength: whatever it holds) that `coded` holds, or nothing (with *why).
inline std::optional<std::vector<uint8_t>> Decode(const std::vector<uint8_t>& coded, size_t length,
                                                  std::string* why = nullptr) {
    auto fail = [&](const char* w) -> std::optional<std::vector<uint8_t>> {
        if (why != nullptr) *why = w;
        return std::nullopt;
    };
    if (coded.empty()) return fail("empty");
    std::vector<uint8_t> out;
    if (coded[0] == 0x00) {
        out.assign(coded.begin() + 1, coded.end());
        if (length != kAnyLength && out.size() != length) return fail("stored length");
        return out;
    }
    if (coded[0] < 0x80 || coded[0] > 0x90) return fail("header");
    const size_t d = coded[0] - 0x80u;
    if (coded.size() < 1 + d) return fail("dictionary");
    const std::vector<uint8_t> dict(coded.begin() + 1, coded.begin() + static_cast<long>(1 + d));
    size_t i = 1 + d;
    while (i < coded.size()) {
        const uint8_t t = coded[i++];
        if (t <= 0x3F) {
            const size_t n = t + 1u;
            if (i + n > coded.size()) return fail("literal past the end");
            out.insert(out.end(), coded.begin() + static_cast<long>(i), coded.begin() + static_cast<long>(i + n));
            i += n;
        } else if (t >= 0x41 && t <= 0x7F) {
            const size_t n = t - 0x3Fu;
            if (i + n > coded.size()) return fail("nibbles past the end");
            for (size_t k = 0; k < n; ++k) {
                const uint8_t b = coded[i + k];
                if ((b >> 4) >= d || (b & 15) >= d) return fail("code outside the dictionary");
                out.push_back(dict[b >> 4]);
                out.push_back(dict[b & 15]);
            }
            i += n;
        } else if ((t >= 0x83 && t <= 0xBF) || t >= 0xC1) {
            if (i >= coded.size()) return fail("repeat without value");
            const size_t n = t >= 0xC1 ? (t - 0xC0u) * 64 : t - 0x80u;
            out.insert(out.end(), n, coded[i++]);
        } else {
            return fail("control byte never written");
        }
    }
    if (length != kAnyLength && out.size() != length) return fail("decoded length");
    return out;
}

// The payloads of consecutive 'R' A4 B1 blocks from `at`; stops at the
// first byte that does not start one (its offset in *end).
inline std::vector<std::vector<uint8_t>> Blocks(const std::vector<uint8_t>& s, size_t at, bool bigEndian,
                                                size_t* end = nullptr) {
    std::vector<std::vector<uint8_t>> blocks;
    while (at + 5 <= s.size() && s[at] == 0x52 && s[at + 1] == 0xA4 && s[at + 2] == 0xB1) {
        size_t p = at + 3;
        const uint8_t type = s[p++];
        const size_t width = type == 0xA1 ? 1 : type == 0xA2 ? 2 : type == 0xA4 ? 4 : 0;
        if (width == 0 || p + width > s.size()) break;
        uint64_t n = 0;
        for (size_t k = 0; k < width; ++k) {
            const uint64_t b = s[p + k];
            n |= bigEndian ? b << (8 * (width - 1 - k)) : b << (8 * k);
        }
        p += width;
        if (p + n > s.size()) break;
        blocks.emplace_back(s.begin() + static_cast<long>(p), s.begin() + static_cast<long>(p + n));
        at = p + n;
    }
    if (end != nullptr) *end = at;
    return blocks;
}

}  // namespace tessan_test
