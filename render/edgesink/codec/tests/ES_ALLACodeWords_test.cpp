/*
 * Pins the bit patterns of the ALLA run-length and difference codes to known strings, then checks
 * that the bit reader turns the writer's output back into the same values. The writer packs codes
 * into a window supplied through an ES_ALLABitSink, and Flush gives the byte count that the
 * reader's input is cut to. The remaining tests cover the tag tables and the edges: padding to a
 * byte, a window that runs out, and input that ends while bits are still being asked for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "render/edgesink/codec/ES_ALLABitReader.h"
#include "render/edgesink/codec/ES_ALLABitWriter.h"
#include "render/edgesink/codec/ES_ALLACodeWords.h"
#include "render/edgesink/codec/ES_ALLATagTables.h"
#include "render/edgesink/codec/tests/ALLATestKit.h"

using alla_test::Bin;
using alla_test::Bits;

namespace {

std::string CodeBits(ES_ALLACode c) { return Bin(c.code, c.length); }

TEST(ALLACodeWords, RunLengthCodes) {
    // Many cases sit on the edge of a length class. After its prefix a code holds the distance
    // from the first length of its class: 162 is 111110 plus nine zero bits, so that class ends at
    // 162 + 511 = 673. 674 then opens the last class, 111111 plus 14 bits, which ends at 674 +
    // 16383 = 17057.
    struct Case {
        int32_t length;
        const char* bits;
    } cases[] = {
        {1, "00"},
        {2, "010"},
        {3, "011"},
        {4, "1000"},
        {5, "1001"},
        {9, "10111"},
        {10, "1100000"},
        {25, "1101111"},
        {26, "111000000"},
        {33, "111000111"},
        {34, "111001000"},
        {65, "1110111111"},
        {161, "111101111111"},
        {162, "111110000000000"},
        {674, "11111100000000000000"},
        {17057, "11111111111111111111"},
    };
    for (const Case& c : cases) {
        uint32_t code = 0;
        int32_t bits = 0;
        ASSERT_EQ(ES_ALLA_RunCode(c.length, &code, &bits), 0) << c.length;
        EXPECT_EQ(Bin(code, bits), c.bits) << c.length;
    }
    uint32_t code = 0;
    int32_t bits = 0;
    // Length 0 and lengths above 17057 have no code, so a longer run must be split before it gets
    // here.
    EXPECT_EQ(ES_ALLA_RunCode(0, &code, &bits), -1);
    EXPECT_EQ(ES_ALLA_RunCode(17058, &code, &bits), -1);
}

TEST(ALLACodeWords, DifferenceCodes) {
    // d is a difference modulo 256, so 0xFF means -1. Longer codes are a prefix, a sign bit and a
    // distance: 0xD1 is -47, which gives 110, sign 1 and 47 - 16 = 31 in five bits.
    struct Case {
        int d;
        const char* bits;
    } cases[] = {
        {0x00, "000"},         {0x01, "001"},         {0xFF, "010"},         {0x02, "01100"},
        {0xFD, "01111"},       {0x05, "100001"},      {0xF9, "100111"},      {0x0B, "1010011"},
        {0x10, "110000000"},   {0xD1, "110111111"},   {0x30, "1110000000"},  {0xB1, "1110111111"},
        {0x50, "11110000000"}, {0x80, "11110110000"}, {0x81, "11111101111"}, {0xB0, "11111000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(CodeBits(ES_ALLA_DiffCode[c.d]), c.bits) << std::hex << c.d;
}

// Every code word reads back as what was written, and only 0x80 reads as +128.
TEST(ALLACodeWords, ReaderInvertsWriter) {
    // Code words carry no framing, so the reads further down must repeat the order of these writes
    // exactly; one wrong length would shift everything after it.
    std::vector<uint8_t> buf(4096);
    ES_ALLABitSink s{};
    s.cur = buf.data();
    s.end = buf.data() + buf.size();
    for (int d = 0; d < 256; ++d) ES_ALLABits_PutCode(&s, ES_ALLA_DiffCode[d]);
    for (int32_t len : {1, 2, 3, 4, 5, 9, 25, 26, 673, 674, 17057}) {
        uint32_t code;
        int32_t bits;
        ES_ALLA_RunCode(len, &code, &bits);
        ES_ALLABits_Put(&s, code, bits);
    }
    for (int mode = 0; mode < 2; ++mode) {
        for (int sym = 0; sym < 7; ++sym) ES_ALLABits_PutCode(&s, ES_ALLA_CommandCode[mode][sym]);
    }
    const int32_t n = ES_ALLABits_Flush(&s);
    alla_test::Input in;
    in.data.assign(buf.begin(), buf.begin() + n);
    ES_ALLAInputPort port = in.Port();
    ES_ALLABitReader r;
    ES_ALLABitReader_Init(&r, port.fetch, port.context);
    for (int d = 0; d < 256; ++d) {
        const int32_t v = ES_ALLABitReader_Diff(&r);
        // The reader returns a signed difference, so only its low byte can be compared with the
        // table index.
        EXPECT_EQ(v & 0xFF, d);
        if (d == 0x80) { EXPECT_EQ(v, 128); }
    }
    for (int32_t len : {1, 2, 3, 4, 5, 9, 25, 26, 673, 674, 17057}) EXPECT_EQ(ES_ALLABitReader_RunLength(&r), len);
    // A symbol's code depends on the mode, which the reader knows only through its map. No decoder
    // runs here to keep the map, so it is set by hand: {1, 0} for mode 0 and {0, 1} for mode 1.
    for (int mode = 0; mode < 2; ++mode) {
        r.map[0] = mode == 0 ? 1 : 0;
        r.map[1] = mode == 0 ? 0 : 1;
        for (int sym = 0; sym < 7; ++sym) EXPECT_EQ(ES_ALLABitReader_Symbol(&r), sym) << mode;
    }
    EXPECT_EQ(r.overrun, 0);
}

TEST(ALLACodeWords, TagTables) {
    // Classes 0, 1 and 3 share tag 0x00, so after a trip through a tag only "2 or not 2" is left
    // of a class.
    EXPECT_EQ(ES_ALLA_GetClassToTag()[0], 0x00);
    EXPECT_EQ(ES_ALLA_GetClassToTag()[1], 0x00);
    EXPECT_EQ(ES_ALLA_GetClassToTag()[2], 0xFF);
    EXPECT_EQ(ES_ALLA_GetClassToTag()[3], 0x00);
    int twos = 0;
    for (int i = 0; i < 256; ++i) twos += ES_ALLA_GetTagToClass()[i] == 2;
    EXPECT_EQ(twos, 1);
    EXPECT_EQ(ES_ALLA_TagToClassCount, 256);
    EXPECT_EQ(ES_ALLA_TagClass(0xFF), 2);
    EXPECT_EQ(ES_ALLA_TagClass(0x00), 0);
    EXPECT_EQ(ES_ALLA_TagClass(0x1FF), 2);  // only the low byte counts
}

TEST(ALLABitWriter, PacksAcrossBytesAndAligns) {
    std::vector<uint8_t> buf(8);
    ES_ALLABitSink s{};
    s.cur = buf.data();
    s.end = buf.data() + buf.size();
    // 3 + 14 + 2 = 19 bits, so Align adds five 1 bits to reach 24 and Flush reports three bytes.
    ES_ALLABits_Put(&s, 0b101, 3);
    ES_ALLABits_Put(&s, 0x3FFF, 14);  // straddles two byte boundaries
    ES_ALLABits_Put(&s, 0, 2);
    ES_ALLABits_Align(&s);
    EXPECT_EQ(ES_ALLABits_Flush(&s), 3);
    EXPECT_EQ(Bits({buf.begin(), buf.begin() + 3}), "101" "11111111111111" "00" "11111");
}

// The inline put (whole-word stores while room lasts) writes what the
// byte-by-byte put writes, for random codes of every length and windows
// that end anywhere; nothing lands past the window.
TEST(ALLABitWriter, InlinePutMatchesTheByteByBytePut) {
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        const size_t room = 1 + rng() % 64;
        // The eight guard bytes after the window catch a whole-word store that starts inside it
        // and runs over its end.
        std::vector<uint8_t> fast(room + 8, 0xAA), slow(room + 8, 0xAA);
        ES_ALLABitSink a{}, b{};
        a.cur = fast.data();
        a.end = fast.data() + room;
        b.cur = slow.data();
        b.end = slow.data() + room;
        for (int i = 0; i < 40; ++i) {
            // Lengths run from 0 to 24 while the code keeps all 32 random bits, so both puts must
            // treat the bits above the length alike. Forty codes average 60 bytes against windows
            // of 1 to 64, so many rounds also compare the two after room has run out.
            const int32_t bits = static_cast<int32_t>(rng() % 25);
            const uint32_t code = static_cast<uint32_t>(rng());
            ES_ALLABits_Put(&a, code, bits);
            ES_ALLABits_PutChecked(&b, code, bits);
            ASSERT_EQ(a.bytes, b.bytes) << round << " " << i;
            ASSERT_EQ(a.pending, b.pending) << round << " " << i;
            ASSERT_EQ(a.acc, b.acc) << round << " " << i;
            ASSERT_EQ(a.failed, b.failed) << round << " " << i;
        }
        ES_ALLABits_Flush(&a);
        ES_ALLABits_Flush(&b);
        ASSERT_EQ(a.bytes, b.bytes) << round;
        EXPECT_TRUE(std::equal(fast.begin(), fast.begin() + a.bytes, slow.begin())) << round;
        EXPECT_TRUE(std::all_of(fast.begin() + static_cast<std::ptrdiff_t>(room), fast.end(),
                                [](uint8_t v) { return v == 0xAA; }))
            << round;
    }
}

// Without room and without a way to get more the writer stops, says so and
// writes nothing past its window.
TEST(ALLABitWriter, StopsAtTheEndOfItsRoom) {
    std::vector<uint8_t> buf(4, 0xAA);
    ES_ALLABitSink s{};
    s.cur = buf.data();
    s.end = buf.data() + 2;
    for (int i = 0; i < 10; ++i) ES_ALLABits_Put(&s, 0, 8);
    EXPECT_NE(s.failed, 0);
    EXPECT_EQ(s.bytes, 2);
    EXPECT_EQ(buf[2], 0xAA);
    EXPECT_EQ(buf[3], 0xAA);
}

TEST(ALLABitReader, PhantomBitsMarkOverrun) {
    alla_test::Input in;
    in.data = {0xF0};
    ES_ALLAInputPort port = in.Port();
    ES_ALLABitReader r;
    ES_ALLABitReader_Init(&r, port.fetch, port.context);
    EXPECT_EQ(ES_ALLABitReader_Bits(&r, 8), 0xF0u);
    EXPECT_EQ(r.overrun, 0);  // the look-ahead zeros were not consumed yet
    // The ninth bit does not exist in the one-byte input: it reads as 0, and consuming it is what
    // sets overrun.
    EXPECT_EQ(ES_ALLABitReader_Bits(&r, 1), 0u);
    EXPECT_NE(r.overrun, 0);
}

}  // namespace
