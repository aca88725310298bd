#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "render/edgesink/codec/ES_ALLADecoder.h"
#include "render/edgesink/codec/ES_ALLAEncoder.h"
#include "render/edgesink/codec/tests/ALLATestKit.h"

using alla_test::Bin;
using alla_test::Bits;

namespace {

struct Format {
    ES_ImageFormat set;
    ES_ImageFormat image;
    uint32_t tagWord;
};

constexpr ES_ImageFormat kGray{1, 1, 0, 0};

// Encoder over plain memory.
struct Encoding {
    alla_test::WorkMemory mem;
    alla_test::Lines lines;
    alla_test::Output out;
    ES_ALLAEncoder* enc = nullptr;
    Encoding(const Format& f, int32_t width) : lines(width) {
        ES_ALLALinePort lp = lines.Port();
        ES_ALLAOutputPort op = out.Port();
        enc = ES_ALLAEncoder_Create(0, 8, f.tagWord, &f.set, 8, f.tagWord, &f.set, &lp, &op, nullptr, mem.wm);
    }
    ~Encoding() { ES_ALLAEncoder_Destroy(enc); }
};

// A gray image of one solid run per line.
std::string EncodeSolidGray(int32_t width, int32_t height, uint8_t value) {
    Format f{kGray, kGray, 0};
    Encoding e(f, width);
    EXPECT_EQ(ES_ALLAEncoder_StartPage(e.enc, 1, nullptr), 0);
    EXPECT_EQ(ES_ALLAEncoder_BeginImage(e.enc, width, height, &kGray), 0);
    for (int32_t y = 0; y < height; ++y) {
        ES_EdgeLine* l = e.lines.Get();
        l->runs[0] = {0, 0, static_cast<int16_t>(width - 1), value};
        l->runCount = 1;
        EXPECT_EQ(ES_ALLAEncoder_PutEdgeLine(e.enc, l), 0);
    }
    EXPECT_GT(ES_ALLAEncoder_EndImage(e.enc), 0);
    EXPECT_EQ(e.lines.out, 0);  // every line went back
    return Bits(e.out.Data());
}

std::string Pad(std::string s) {
    while (s.size() % 8) s += '1';
    return s;
}

const std::string kEnd = "11111" "111";
const std::string kLiteral5 = "10" "100001";  // symbol 0 in mode 0, +5

// One colour over the page: a literal and a pending left run on line 0; line 1
// writes that run (symbol 1) and starts a run from above (list position 2,
// symbol 1 after the exclusion) that takes every further line.
TEST(ALLAEncoder, GoldenSolidImages) {
    struct Case {
        int32_t width, height;
        std::string firstRun, tail;
    } cases[] = {
        {4, 3, "0" "011", "0" "101" "10"},  // runs 3 and 8
        // 37 lines of 461 after line 0: exactly 17057, one chunk
        {461, 38, "0" "111110" + Bin(460 - 162, 9), "0" "111111" "11111111111111"},
        // 6 lines of 2843: 17058 goes as 17057, then symbol 1 with length 1
        {2843, 7, "0" "111111" + Bin(2842 - 674, 14), "0" "111111" "11111111111111" "0" "00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeSolidGray(c.width, c.height, 5), Pad(kLiteral5 + c.firstRun + c.tail + kEnd)) << c.width;
    }
}

TEST(ALLAEncoder, GoldenLiteralsAndToggle) {
    // 0x80 from the fill 0x00 is +128: 1111, sign 0, 48 in 6 bits.
    EXPECT_EQ(EncodeSolidGray(1, 1, 0x80), Pad("10" "11110110000" + kEnd));

    // Eight literals more than runs switch to mode 1 after the line; the next
    // such line keeps mode 1 and codes literals as 0.
    Format f{kGray, kGray, 0};
    Encoding e(f, 8);
    ES_ALLAEncoder_StartPage(e.enc, 1, nullptr);
    ASSERT_EQ(ES_ALLAEncoder_BeginImage(e.enc, 8, 2, &kGray), 0);
    for (int y = 0; y < 2; ++y) {
        ES_EdgeLine* l = e.lines.Get();
        for (int x = 0; x < 8; ++x) l->runs[x] = {0, static_cast<int16_t>(x), static_cast<int16_t>(x), uint64_t(10 * x + 10 + 5 * y)};
        l->runCount = 8;
        ASSERT_EQ(ES_ALLAEncoder_PutEdgeLine(e.enc, l), 0);
    }
    ASSERT_GT(ES_ALLAEncoder_EndImage(e.enc), 0);
    std::string expect;
    for (int x = 0; x < 8; ++x) expect += "10" "1010010";  // +10
    expect += "11111" "0";
    expect += "0" "1010111";  // +15
    for (int x = 1; x < 8; ++x) expect += "0" "1010010";
    EXPECT_EQ(Bits(e.out.Data()), Pad(expect + kEnd));
}

TEST(ALLAEncoder, RefusesBadUse) {
    alla_test::WorkMemory mem;
    alla_test::Lines lines(8);
    alla_test::Output out;
    ES_ALLALinePort lp = lines.Port();
    ES_ALLAOutputPort op = out.Port();
    EXPECT_EQ(ES_ALLAEncoder_Create(0, 8, 4, &kGray, 8, 0, &kGray, &lp, &op, nullptr, mem.wm), nullptr);
    EXPECT_EQ(ES_ALLAEncoder_Create(1, 8, 8, &kGray, 8, 0, &kGray, &lp, &op, nullptr, mem.wm), nullptr);
    ES_ALLAEncoder* e = ES_ALLAEncoder_Create(0, 8, 0, &kGray, 8, 0, &kGray, &lp, &op, nullptr, mem.wm);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(ES_ALLAEncoder_BeginImage(e, 8, 1, &kGray), -1);  // no page
    ES_ALLAEncoder_StartPage(e, 1, nullptr);
    ASSERT_EQ(ES_ALLAEncoder_BeginImage(e, 8, 1, &kGray), 0);
    EXPECT_EQ(ES_ALLAEncoder_EndImage(e), -1);  // a line short
    ES_EdgeLine* l = lines.Get();
    l->runs[0] = {0, 0, 7, 1};
    l->runCount = 1;
    EXPECT_EQ(ES_ALLAEncoder_PutEdgeLine(e, l), 0);
    ES_EdgeLine* extra = lines.Get();
    extra->runs[0] = {0, 0, 7, 1};
    extra->runCount = 1;
    EXPECT_EQ(ES_ALLAEncoder_PutEdgeLine(e, extra), -1);
    lines.Put(extra);
    EXPECT_GT(ES_ALLAEncoder_EndImage(e), 0);
    ES_ALLAEncoder_Destroy(e);
    EXPECT_EQ(lines.out, 0);
}

// Gray with tags needs up to three bytes a pixel, more than twice the line:
// the writer asks for room instead of running over.
TEST(ALLAEncoder, TaggedGrayOutgrowsTwiceTheLine) {
    Format f{kGray, kGray, 255};
    Encoding e(f, 64);
    ES_ALLAEncoder_StartPage(e.enc, 1, nullptr);
    ASSERT_EQ(ES_ALLAEncoder_BeginImage(e.enc, 64, 1, &kGray), 0);
    ES_EdgeLine* l = e.lines.Get();
    for (int x = 0; x < 64; ++x) {
        // flags 0x00 / 0x7E and values x + 1 / 0x80 + x: 11-bit codes for both
        l->runs[x] = {x & 1 ? 0x7E : 0, static_cast<int16_t>(x), static_cast<int16_t>(x),
                      uint64_t(x & 1 ? 0x80 + x : x + 1)};
    }
    l->runCount = 64;
    ASSERT_EQ(ES_ALLAEncoder_PutEdgeLine(e.enc, l), 0);
    const int32_t bytes = ES_ALLAEncoder_EndImage(e.enc);
    EXPECT_GT(bytes, 2 * 64);

    // The same with a hard cap below the need: a failure, not an overrun.
    Encoding capped(f, 64);
    capped.out.limit = 100;
    ES_ALLAEncoder_StartPage(capped.enc, 1, nullptr);
    ASSERT_EQ(ES_ALLAEncoder_BeginImage(capped.enc, 64, 1, &kGray), 0);
    ES_EdgeLine* c = capped.lines.Get();
    std::memcpy(c->runs, l->runs, 64 * sizeof(ES_EdgeRun));
    c->runCount = 64;
    EXPECT_EQ(ES_ALLAEncoder_PutEdgeLine(capped.enc, c), 1);
    EXPECT_EQ(ES_ALLAEncoder_EndImage(capped.enc), -1);
    EXPECT_LE(capped.out.bytes.size(), 100u);
}

}  // namespace
