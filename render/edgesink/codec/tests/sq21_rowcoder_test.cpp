#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "render/edgesink/codec/ES_SQ21CodeWords.h"
#include "render/edgesink/codec/tests/SQ21TestKit.h"

namespace {

using namespace sq21_test;
using alla_test::Bin;
using alla_test::Bits;

std::string CodeBits(ES_ALLACode c) { return Bin(c.code, c.length); }

// The difference code against the table as written, row by row.
TEST(SQ21CodeWords, DifferenceCodeRows) {
    struct Row {
        int d;
        const char* bits;
    } rows[] = {
        {0, "000"},          {1, "001"},          {-1, "010"},         {2, "01100"},        {3, "01101"},
        {-2, "01110"},       {-3, "01111"},       {4, "100000"},       {7, "100011"},       {-7, "100111"},
        {8, "1010000"},      {11, "1010011"},     {-15, "1011111"},    {16, "110000000"},   {47, "110011111"},
        {-47, "110111111"},  {48, "1110000000"},  {-79, "1110111111"}, {80, "11110000000"}, {127, "11110101111"},
        {-80, "11111000000"}, {-127, "11111101111"}, {-128, "11111110000"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CodeBits(ES_SQ21_DiffCode(static_cast<uint8_t>(r.d))), r.bits) << r.d;
    }
    // Only 0x80 differs from the ALLA code.
    for (int d = 0; d < 256; ++d) {
        if (d == 0x80) continue;
        EXPECT_EQ(CodeBits(ES_SQ21_DiffCode(static_cast<uint8_t>(d))), CodeBits(ES_ALLA_DiffCode[d])) << d;
    }
}

TEST(SQ21CodeWords, SymbolsAndRunLengths) {
    EXPECT_EQ(CodeBits(ES_SQ21_RunSymbol(0, 0)), "0");
    EXPECT_EQ(CodeBits(ES_SQ21_RunSymbol(1, 0)), "10");
    EXPECT_EQ(CodeBits(ES_SQ21_RunSymbol(0, 4)), "11110");
    EXPECT_EQ(CodeBits(ES_SQ21_LiteralEscape(0)), "10");
    EXPECT_EQ(CodeBits(ES_SQ21_LiteralEscape(1)), "0");
    EXPECT_EQ(CodeBits(ES_SQ21_ControlEscape(1)), "11111");
    struct Row {
        int length;
        const char* bits;
    } rows[] = {{1, "00"},           {2, "010"},        {5, "1001"},     {9, "10111"},
                {25, "1101111"},     {26, "111000000"}, {65, "1110111111"}, {17057, "11111111111111111111"}};
    for (const Row& r : rows) {
        uint32_t code = 0;
        int32_t bits = 0;
        ASSERT_EQ(ES_ALLA_RunCode(r.length, &code, &bits), 0);
        EXPECT_EQ(Bin(code, bits), r.bits) << r.length;
    }
}

// The register-held bit runs put codes unmasked: every table code fits its
// length, and puts of every length give the sink's bytes (both runs, the
// eight-byte one also with puts taken back now and then).
TEST(SQ21CodeWords, CodesFitTheirLengthsAndTheBitRunWritesTheSinksBytes) {
    auto fits = [](ES_ALLACode c) { return c.length <= 16 && (uint32_t{c.code} >> c.length) == 0; };
    for (int d = 0; d < 256; ++d) EXPECT_TRUE(fits(ES_SQ21_DiffCode(static_cast<uint8_t>(d)))) << d;
    for (int t = 0; t < 2; ++t) {
        for (int k = 0; k < ES_ALLA_SYMBOLS; ++k) EXPECT_TRUE(fits(ES_ALLA_CommandCode[t][k])) << t << " " << k;
    }
    for (int n = 1; n < ES_ALLA_SHORT_RUNS; ++n) EXPECT_TRUE(fits(ES_ALLA_ShortRunCode[n])) << n;
    for (int n = ES_ALLA_SHORT_RUNS; n <= ES_SQ21_MAX_RUN; ++n) {
        uint32_t code = 0;
        int32_t bits = 0;
        ES_ALLA_RunCode(n, &code, &bits);
        ASSERT_TRUE(bits <= 24 && (code >> bits) == 0) << n;
    }
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        std::vector<uint8_t> a(600, 0xEE), b(600, 0xEE), c(608, 0xEE);
        ES_ALLABitSink plain{}, fast{}, eight{};
        plain.cur = a.data(), plain.end = a.data() + a.size();
        fast.cur = b.data(), fast.end = b.data() + b.size();
        eight.cur = c.data(), eight.end = c.data() + c.size();
        const int lead = static_cast<int>(rng() % 8);  // a partial byte before the run
        ES_ALLABits_Put(&plain, 0x55, lead);
        ES_ALLABits_Put(&fast, 0x55, lead);
        ES_ALLABits_Put(&eight, 0x55, lead);
        ES_ALLABitRun run = ES_ALLABits_Open(&fast);
        ES_ALLABitAhead ahead = ES_ALLABits_OpenAhead(&eight);  // 8 bytes a put: its room 8 bytes longer
        for (int i = 0; i < 100; ++i) {
            const int32_t bits = 1 + static_cast<int32_t>(rng() % 24);
            const uint32_t code = static_cast<uint32_t>(rng()) & ((1u << bits) - 1u);
            ES_ALLABits_Put(&plain, code, bits);
            ES_ALLABits_Put(&run, code, bits);
            ES_ALLABits_Put(&ahead, code, bits);
            if (rng() % 3 == 0) {  // a code that is taken back again
                const int32_t back = 1 + static_cast<int32_t>(rng() % 25);
                ES_ALLABits_Put(&ahead, static_cast<uint32_t>(rng()) & ((1u << back) - 1u), back);
                ES_ALLABits_Unput(&ahead, back);
            }
        }
        ES_ALLABits_Close(&run, &fast);
        ES_ALLABits_Close(&ahead, &eight);
        // Bytes past the written ones are scratch room either writer may have used.
        const size_t written = static_cast<size_t>(plain.cur - a.data());
        EXPECT_TRUE(std::equal(a.begin(), a.begin() + written, b.begin())) << round;
        EXPECT_EQ(fast.bytes, plain.bytes) << round;
        EXPECT_EQ(fast.pending, plain.pending) << round;
        EXPECT_EQ(fast.acc, plain.acc) << round;
        EXPECT_EQ(fast.cur - b.data(), plain.cur - a.data()) << round;
        EXPECT_TRUE(std::equal(a.begin(), a.begin() + written, c.begin())) << round;
        EXPECT_EQ(eight.bytes, plain.bytes) << round;
        EXPECT_EQ(eight.pending, plain.pending) << round;
        EXPECT_EQ(eight.acc, plain.acc) << round;
        EXPECT_EQ(eight.cur - c.data(), plain.cur - a.data()) << round;
    }
}

// Bit-exact small planes: the first-pixel literal, the difference after 250,
// the end code's padding.
TEST(SQ21RowCoder, SmallPlanesBitExact) {
    // 5 after the 0x00 margin: 10 100001; then 250: d = 245 = -11: 10 1011011;
    // end: 11111 111 + 1-bits to the boundary.
    Coded c = CodeImage(0, 2, 1, {5, 250}, 0, 1);
    EXPECT_EQ(Bits(c.data), std::string("10100001") + "101011011" + "11111111" + "1111111");
    // 250 then 5: the second literal has d = +11: 1010 011.
    c = CodeImage(0, 2, 1, {250, 5}, 0, 1);
    EXPECT_EQ(Bits(c.data).substr(8, 9), "101010011");
    // Three pixels equal to the margin: one run of the left reference.
    c = CodeImage(0, 3, 1, {0, 0, 0}, 0, 1);
    EXPECT_EQ(Bits(c.data), std::string("0") + "011" + "11111111" + "1111");
}

// Every pixel type, lossless and lossy, odd widths: the reader reconstructs
// the source exactly at tolerance 0 and the coder's own rows otherwise, and
// the production ALLA decoder agrees with the reader.
TEST(SQ21RowCoder, PlanesReadBackByBothReaders) {
    const int32_t widths[] = {1, 2, 7, 33, 131};
    const int32_t tolerances[] = {0, 300, 1200, -40};
    const int32_t modes[] = {1, 3, 8, 32};
    uint32_t seed = 1;
    for (const TypeInfo& ti : Types()) {
        for (int32_t w : widths) {
            for (int32_t p0 : tolerances) {
                for (int32_t m : modes) {
                    const int32_t h = w == 1 ? 40 : 9;
                    const auto src = MakeImage(ti.type, w, h, ++seed, p0 == 0 ? 0 : 6);
                    const int32_t decoderMode = ti.type == 0 ? 8 : 1;
                    const Coded c = CodeImage(ti.type, w, h, src, p0, m, m == decoderMode ? 5 : 4);
                    const std::string what = "type " + std::to_string(ti.type) + " w " + std::to_string(w) +
                                             " P0 " + std::to_string(p0) + " m " + std::to_string(m);
                    const Plane r = ReadPlane(c.data, w, h, ti.type, m);
                    ASSERT_TRUE(r.ok) << what << ": " << r.error;
                    EXPECT_EQ(r.bytes, c.data.size()) << what;
                    EXPECT_EQ(r.pixels, c.recon) << what;
                    if (p0 == 0) {
                        EXPECT_EQ(r.pixels, WorkOf(ti.type, src)) << what;
                    }
                    EXPECT_EQ(AllaDecode(ti.type, w, h, c.data, m), Meaningful(ti.type, r.pixels)) << what;
                }
            }
        }
    }
}

// Near matches change only what the pixel type lets them change: colour
// within the tolerance, never a tag byte.
TEST(SQ21RowCoder, LossyCodingKeepsTagsAndTolerance) {
    for (const TypeInfo& ti : Types()) {
        const int32_t w = 64, h = 12;
        const auto src = MakeImage(ti.type, w, h, 77, 5);
        const Coded c = CodeImage(ti.type, w, h, src, 300, 1);
        const auto exact = WorkOf(ti.type, src);
        const int B = WorkBytes(ti.type);
        bool changed = false;
        for (size_t i = 0; i < exact.size(); i += B) {
            if (ti.tagByte >= 0) {
                ASSERT_EQ(c.recon[i + ti.tagByte], exact[i + ti.tagByte]) << ti.type;
            }
            for (int b = ti.colourLo; b <= ti.colourHi; ++b) changed |= c.recon[i + b] != exact[i + b];
        }
        EXPECT_TRUE(changed) << ti.type;
        EXPECT_LT(c.data.size(), CodeImage(ti.type, w, h, src, 0, 1).data.size()) << ti.type;
    }
}

// 40000 pixels of one reference across rows: 17057 and 17057 as soon as they
// are reached, 5886 at the end; a run of exactly 17057 sets K to 0.
TEST(SQ21RowCoder, LongRunsSplitAt17057) {
    const int32_t w = 1000, h = 40;
    std::vector<uint8_t> src(size_t(w) * h, 0);
    Coded c = CodeImage(0, w, h, src, 0, 1);
    Plane r = ReadPlane(c.data, w, h, 0, 1);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.runLengths, (std::vector<int32_t>{17057, 17057, 5886}));
    EXPECT_EQ(r.pixels, src);
    // Index 0 for the pieces after the first: 0 11111111111111111111, twice
    // more with index 0 (K = 0 after a full piece).
    const std::string piece = "0" + std::string(20, '1');
    EXPECT_EQ(Bits(c.data).substr(0, 42), piece + piece);
}

// A row balance of -8 switches nothing, -9 switches to table 1 after the
// row's last symbol.
TEST(SQ21RowCoder, TableSwitchAtBalanceNine) {
    for (int32_t w : {8, 9}) {
        std::vector<uint8_t> src;
        for (int i = 0; i < w; ++i) src.push_back(static_cast<uint8_t>(1 + 2 * i));  // no reference matches
        Coded c = CodeImage(0, w, 1, src, 0, 1);
        Plane r = ReadPlane(c.data, w, 1, 0, 1);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.literals, w);
        EXPECT_EQ(r.switches, w == 9 ? 1 : 0) << w;
        EXPECT_EQ(r.pixels, src);
    }
}

// Tolerances above 127 with errors beyond a signed byte: the stored error
// saturates instead of wrapping to the opposite sign.
TEST(SQ21RowCoder, NearMatchErrorSaturates) {
    EXPECT_EQ(ES_SQ21_ErrorByte(255, 0), 127);
    EXPECT_EQ(ES_SQ21_ErrorByte(0, 255), 0x80);
    EXPECT_EQ(ES_SQ21_ErrorByte(100, 90), 10);
    alla_test::WorkMemory wm;
    ES_SQ21RowState rs;
    ASSERT_EQ(ES_SQ21RowState_Setup(&rs, 1, 0), 0);
    ASSERT_EQ(ES_SQ21RowState_Open(&rs, wm.wm, -64, 1, 1), 0);  // tolerance 255 for every run length
    ES_SQ21_SetToleranceFunction(&rs, nullptr, nullptr);
    std::vector<uint8_t> out(64);
    ES_SQ21RowState_SetOutput(&rs, out.data(), out.data() + out.size());
    const uint8_t px = 200;
    ES_SQ21RowCoder_Gray(&rs, &px);
    EXPECT_EQ(rs.row[0], 0);              // replaced by the margin
    EXPECT_EQ(rs.errorRow[0], 127);       // +200 kept as the largest positive error, not -56
    // Rows at tolerance 0 write no errors and may leave their error row as
    // it is; the row two on, in the same slot, still finds it clear.
    std::memset(rs.toleranceTable, 0, sizeof rs.toleranceTable);
    for (int32_t y = 1; y <= 4; ++y) {
        ES_SQ21RowCoder_Gray(&rs, &px);
        EXPECT_EQ(rs.errorRow[0], 0) << "row " << y;
    }
    ES_SQ21RowState_Close(&rs);
}

TEST(SQ21RowState, SetupAndBounds) {
    ES_SQ21RowState rs;
    EXPECT_EQ(ES_SQ21RowState_Setup(&rs, 10, 1), -1);
    EXPECT_EQ(ES_SQ21RowState_Setup(&rs, 0, 0), -1);
    ASSERT_EQ(ES_SQ21RowState_Setup(&rs, 10, 5), 0);
    EXPECT_EQ(rs.sourceSkip, 1);
    EXPECT_EQ(rs.fill, 0xFF);
    // A one-pixel gray row's worst code (literal, a pending run, a 17057
    // piece, a switch) is more than twice its raw byte.
    EXPECT_GE(ES_SQ21_RowCodeBound(0, 1), (13 + 25 * 2 + 6 + 7 + 7) / 8);
    EXPECT_GT(ES_SQ21_RowCodeBound(0, 1), 2);
    EXPECT_EQ(ES_SQ21_RefEMode(0), 1);
    EXPECT_EQ(ES_SQ21_RefEMode(-3), 1);
    EXPECT_EQ(ES_SQ21_RefEMode(33), 1);
    EXPECT_EQ(ES_SQ21_RefEMode(32), 32);
}

TEST(SQ21Tolerance, TablesFromP0) {
    auto table = [](int32_t p0) {
        std::vector<int> t;
        for (int i = 0; i < 64; ++i) t.push_back(ES_SQ21_DefaultTolerance(p0, i, nullptr));
        return t;
    };
    auto t = table(300);
    EXPECT_EQ(std::vector<int>(t.begin(), t.begin() + 11), (std::vector<int>{10, 10, 10, 10, 9, 7, 6, 5, 4, 4, 3}));
    EXPECT_EQ(t[37], 1);
    for (int i = 38; i < 64; ++i) EXPECT_EQ(t[i], 0) << i;
    t = table(1200);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(t[i], 24);
    EXPECT_EQ(std::vector<int>(t.begin() + 7, t.begin() + 11), (std::vector<int>{21, 18, 16, 15}));
    EXPECT_EQ(t[63], 2);
    t = table(-10);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(t[i], i < 10 ? 255 : 0) << i;
    EXPECT_EQ(table(0), std::vector<int>(64, 0));
}

}  // namespace
