/*
 * Checks the word routines for ROP2 and ROP3 codes against references that work out the result one
 * bit at a time. Two tests run through the whole code range on random words from fixed seeds, so a
 * failure repeats. The last one pins a few codes to known results and checks that codes out of
 * range and counts of zero or less leave the destination as it was.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "render/renderer/RND_RopCodes.h"

namespace {

constexpr int kWords = 61;  // odd, so vector loops leave a tail

std::vector<uint32_t> RandomWords(std::mt19937& rng) {
    std::vector<uint32_t> v(kWords);
    for (auto& w : v) w = rng();
    return v;
}

// Result bit b of each word by the truth-table rule alone.
uint32_t Rop3Reference(int code, uint32_t p, uint32_t s, uint32_t d) {
    uint32_t r = 0;
    for (int b = 0; b < 32; ++b) {
        // The three input bits pick one bit of the code: for 0xCC with p 0, s 1 and d 0 the index
        // is 2, and bit 2 of 0xCC is 1, the source bit.
        const int index = 4 * ((p >> b) & 1) + 2 * ((s >> b) & 1) + ((d >> b) & 1);
        r |= static_cast<uint32_t>((code >> index) & 1) << b;
    }
    return r;
}

uint32_t Rop2Reference(int k, uint32_t p, uint32_t d) {
    uint32_t r = 0;
    for (int b = 0; b < 32; ++b) {
        // With k 6, p 1 and d 1 the index is 3, and bit 3 of 6 is 0, as XOR asks.
        const int index = 2 * ((p >> b) & 1) + ((d >> b) & 1);
        r |= static_cast<uint32_t>((k >> index) & 1) << b;
    }
    return r;
}

TEST(RopCodes, EveryRop3CodeFollowsItsTruthTable) {
    std::mt19937 rng(3);
    for (int code = 0; code < 256; ++code) {
        const auto p = RandomWords(rng), s = RandomWords(rng), d = RandomWords(rng);
        // The routine reads and writes its destination in place, so d is kept for the reference.
        auto out = d;
        RND_Rop3Words(kWords, out.data(), s.data(), p.data(), code);
        for (int i = 0; i < kWords; ++i) {
            ASSERT_EQ(out[i], Rop3Reference(code, p[i], s[i], d[i])) << "code " << code << " word " << i;
        }
    }
}

TEST(RopCodes, EveryRop2CodeFollowsItsTruthTableForArraysAndConstants) {
    std::mt19937 rng(2);
    for (int k = 0; k < 16; ++k) {
        const auto p = RandomWords(rng), d = RandomWords(rng);
        const uint32_t pen = rng();
        auto words = d, constant = d;
        RND_Rop2Words(kWords, words.data(), p.data(), k);
        RND_Rop2Constant(kWords, constant.data(), pen, k);
        for (int i = 0; i < kWords; ++i) {
            ASSERT_EQ(words[i], Rop2Reference(k, p[i], d[i])) << "k " << k << " word " << i;
            ASSERT_EQ(constant[i], Rop2Reference(k, pen, d[i])) << "k " << k << " word " << i;
        }
    }
}

TEST(RopCodes, NamedCodesAndBounds) {
    const uint32_t p = 0x12345678u, s = 0x9ABCDEF0u, d = 0x0F1E2D3Cu;
    struct Case {
        int code;
        uint32_t expected;
    } cases[] = {
        {0xFF, 0xFFFFFFFFu}, {0x00, 0u}, {0xCC, s}, {0xF0, p}, {0xAA, d}, {0x66, d ^ s}, {0x5A, d ^ p},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> dst(kWords, d), src(kWords, s), pat(kWords, p);
        RND_Rop3Words(kWords, dst.data(), src.data(), pat.data(), c.code);
        for (uint32_t w : dst) ASSERT_EQ(w, c.expected) << "code " << c.code;
    }
    // Bad codes and empty counts leave the destination alone.
    std::vector<uint32_t> dst(kWords, d), src(kWords, s), pat(kWords, p);
    // All five calls share one dst, which is checked once at the end.
    RND_Rop3Words(kWords, dst.data(), src.data(), pat.data(), 256);
    RND_Rop3Words(0, dst.data(), src.data(), pat.data(), 0x00);
    RND_Rop2Words(kWords, dst.data(), src.data(), 16);
    RND_Rop2Constant(kWords, dst.data(), p, -1);
    RND_Rop2Constant(-5, dst.data(), p, 0);
    for (uint32_t w : dst) ASSERT_EQ(w, d);
}

}  // namespace
