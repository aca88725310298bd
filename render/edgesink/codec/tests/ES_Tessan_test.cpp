/*
 * Checks the line coder by exact bytes where the coding is pinned down, and by round trip through
 * the test reader everywhere else. Code supplies the room the coder asks for, and Decode is given
 * the original length to rebuild the line. A last test covers the refusals, which return zero.
 */
#include "render/edgesink/codec/ES_Tessan.h"

#include <random>

#include <gtest/gtest.h>

#include "render/edgesink/codec/tests/TessanReader.h"

namespace {

using tessan_test::Decode;

// The 6 spare bytes are the coder's required room, not its output size. The result is cut to the
// returned count, so a refusal shows up as an empty vector.
std::vector<uint8_t> Code(const std::vector<uint8_t>& line) {
    std::vector<uint8_t> out(line.size() + 6);
    const int32_t n = ES_Tessan_EncodeLine(line.data(), out.data(), static_cast<int32_t>(line.size()),
                                           static_cast<int32_t>(out.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::vector<uint8_t> Alternating(size_t n, uint8_t a, uint8_t b) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = i % 2 == 0 ? a : b;
    return v;
}

TEST(TessanLine, CasesCodeAsTheFormatSays) {
    struct Case {
        const char* name;
        std::vector<uint8_t> line;
        std::vector<uint8_t> coded;  // empty: only the round trip is checked
    };
    std::vector<uint8_t> sixtySix(66, 0x5A);
    std::vector<uint8_t> five{1, 2, 3, 4, 5};
    // Long runs split into multiples of 64 and a rest: 100 zeros are 64 (0xC1) plus 36 (0xA4). Of
    // 66 equal bytes the last two go as literals behind 0x01, a count less one. 8192 takes four
    // runs of 2048.
    const Case cases[] = {
        {"100 zeros", std::vector<uint8_t>(100, 0), {0x80, 0xC1, 0x00, 0xA4, 0x00}},
        {"66 equal", sixtySix, {0x80, 0xC1, 0x5A, 0x01, 0x5A, 0x5A}},
        {"5 distinct, stored", five, {0x00, 1, 2, 3, 4, 5}},
        {"8192 equal", std::vector<uint8_t>(8192, 7), {0x80, 0xE0, 7, 0xE0, 7, 0xE0, 7, 0xE0, 7}},
        {"empty", {}, {0x80}},
        {"two bytes", {9, 8}, {}},
        {"4097 equal", std::vector<uint8_t>(4097, 3), {}},
        {"4160 + 2 equal", std::vector<uint8_t>(4162, 3), {}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> coded = Code(c.line);
        if (!c.coded.empty()) {
            EXPECT_EQ(coded, c.coded) << c.name;
        }
        std::string why;
        const auto back = Decode(coded, c.line.size(), &why);
        ASSERT_TRUE(back.has_value()) << c.name << ": " << why;
        EXPECT_EQ(*back, c.line) << c.name;
    }
}

TEST(TessanLine, NibbleRunsStopAt128Pixels) {
    const std::vector<uint8_t> line = Alternating(130, 0x11, 0x22);
    const std::vector<uint8_t> coded = Code(line);
    // Header with codes 0 (0x11) and 1 (0x22), a full nibble run, then 2 literal bytes.
    ASSERT_GE(coded.size(), 4u);
    EXPECT_EQ(coded[0], 0x82);
    EXPECT_EQ(coded[1], 0x11);
    EXPECT_EQ(coded[2], 0x22);
    EXPECT_EQ(coded[3], 0x7F);
    // Two codes share a byte, the first pixel in the high nibble, so 128 pixels fill 64 bytes of
    // 0x01. The two pixels left over follow as literals from offset 4 + 64 = 68.
    for (size_t i = 4; i < 4 + 64; ++i) EXPECT_EQ(coded[i], 0x01) << i;
    EXPECT_EQ(std::vector<uint8_t>(coded.begin() + 68, coded.end()), (std::vector<uint8_t>{0x01, 0x11, 0x22}));
    EXPECT_EQ(*Decode(coded, line.size()), line);
}

// Halftoned planes look like this: few byte values, repeats and noise.
TEST(TessanLine, RandomLinesRoundTrip) {
    std::mt19937 g(11);
    for (int32_t k = 0; k < 400; ++k) {
        // A length of 0 can come up, so empty lines are covered here too.
        const size_t n = g() % 700;
        const uint32_t values = 1 + g() % 40;
        std::vector<uint8_t> line(n);
        for (size_t i = 0; i < n; ++i) {
            // The product wraps at 256, but 37 is odd, so up to 40 different draws stay different
            // byte values.
            line[i] = static_cast<uint8_t>(g() % values * 37);
            if (g() % 5 == 0 && i > 0) line[i] = line[i - 1];
        }
        // Puts in a run of 140 equal bytes; n > 200 keeps both ends of the fill inside the line.
        if (k % 7 == 0 && n > 200) std::fill(line.begin() + 50, line.begin() + 190, 0xFF);
        const std::vector<uint8_t> coded = Code(line);
        ASSERT_FALSE(coded.empty());
        // Storing a line costs one header byte, so no coding may come out longer than that.
        EXPECT_LE(coded.size(), n + 1);
        std::string why;
        const auto back = Decode(coded, n, &why);
        ASSERT_TRUE(back.has_value()) << k << ": " << why;
        EXPECT_EQ(*back, line) << k;
    }
}

TEST(TessanLine, ShortRoomGivesZero) {
    std::vector<uint8_t> five{1, 2, 3, 4, 5};
    std::vector<uint8_t> out(8);
    // The stored form would fit in 6 bytes, yet the call needs room for 5 + 6 = 11 and refuses 8.
    EXPECT_EQ(ES_Tessan_EncodeLine(five.data(), out.data(), 5, 8), 0);  // stored needs length + 6
    EXPECT_EQ(ES_Tessan_EncodeLine(nullptr, out.data(), 5, 8), 0);
}

}  // namespace
