// The edge-line steps on hand-made lines: the run-walking exact match, the
// near match, the diffusion, the literal coders and the four selectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "render/edgesink/codec/ES_SQ21EdgeLineKinds.h"
#include "render/edgesink/codec/ES_SQ21Encoder.h"
#include "render/edgesink/codec/tests/SQ21TestKit.h"

namespace {

using namespace sq21_test;

// A line record over plain memory: 32 runs and 32 pixels of margin in front.
struct TestLine {
    std::vector<ES_EdgeRun> runs = std::vector<ES_EdgeRun>(600);
    std::vector<uint8_t> pixels = std::vector<uint8_t>(4 * 600);
    ES_EdgeLine line{};
    int B;
    TestLine(int bytes, int kind = ES_LINE_MIXED) : B(bytes) {
        line.runBase = runs.data();
        line.runs = runs.data() + 32;
        line.pixelBase = pixels.data();
        line.pixels = pixels.data() + 32 * 4;
        line.kind = kind;
    }
    void Solid(int x0, int x1, uint32_t value, int flags = 0) {
        line.runs[line.runCount++] = {flags, static_cast<int16_t>(x0), static_cast<int16_t>(x1), value};
    }
    void Pixels(int x0, const std::vector<uint32_t>& values, int flags = 0) {
        for (size_t i = 0; i < values.size(); ++i) std::memcpy(line.pixels + (x0 + i) * B, &values[i], B);
        ES_EdgeRun r{flags | ES_RUN_PIXELS, static_cast<int16_t>(x0), static_cast<int16_t>(x0 + values.size() - 1), 0};
        ES_EdgeRun_SetPixels(&r, line.pixels + x0 * B);
        line.runs[line.runCount++] = r;
    }
};

// The codec fields PrepareLine reads, for `type` and width w.
struct Steps {
    ES_SQ21CodecState c{};
    Steps(int32_t type, int32_t w, int32_t m) {
        ES_SQ21RowState_Setup(&c.rowState, w, type);
        c.rowState.refEMode = m;
        c.fillClass = c.rowState.fill == 0xFF ? 2 : 0;
        for (int i = 0; i < ES_SQ21_REFS; ++i) {
            c.rowState.refs[i] = {i, 0};
            c.rowState.order[i] = &c.rowState.refs[i];
            c.positionMap[i] = i;
        }
    }
    // Margins of both lines, the line above first.
    void Prepare(TestLine& cur, TestLine& above) {
        c.currentLine = &above.line;
        c.referenceLine = &above.line;
        ES_SQ21_PrepareLine(&c);
        ES_EdgeRun* t = above.line.runs + above.line.runCount;
        t->value = (t->value & ~uint64_t{0xFF}) | c.rowState.fill;  // as after its coding
        c.currentLine = &cur.line;
        ES_SQ21_PrepareLine(&c);
    }
    int32_t Match(int32_t x, TestLine& cur, TestLine& above, uint32_t flags, int32_t* position,
                  ES_SQ21MatchCandidates* cand) {
        ES_EdgeRun* run = cur.line.runs;
        while (run->x1 < x) ++run;
        ES_EdgeRun* up = above.line.runs;
        while (up->x1 < x) ++up;
        ES_SQ21MatchContext ctx{c.rowState.refEMode, flags, c.rowState.order, c.positionMap, run, cur.line.pixels,
                                up, above.line.pixels, 0, 0};
        *cand = ES_SQ21MatchCandidates{};
        const ES_SQ21StrictMatcher f =
            cur.B == 1 ? ES_SQ21Encode_StrictMatch_Gray : ES_SQ21Encode_StrictMatch_Colour;
        return f(x, &ctx, position, cand);
    }
};

TEST(SQ21KindsSteps, ExactMatchWalksRuns) {
    {  // identity 1 across the run boundary: 40; 3 reaches 19, 4 (m = 1) 18
        TestLine cur(1), above(1);
        for (TestLine* l : {&cur, &above}) {
            l->Solid(0, 19, 10);
            l->Solid(20, 39, 20);
        }
        Steps s(0, 40, 1);
        s.Prepare(cur, above);
        int32_t pos = -1;
        ES_SQ21MatchCandidates cand;
        EXPECT_EQ(s.Match(0, cur, above, 0x1E, &pos, &cand), 40);
        EXPECT_EQ(pos, 1);
        EXPECT_EQ(s.Match(0, cur, above, 0x08, &pos, &cand), 19);
        EXPECT_EQ(pos, 3);
        EXPECT_EQ(s.Match(0, cur, above, 0x10, &pos, &cand), 18);
        EXPECT_EQ(s.Match(0, cur, above, 0x00, &pos, &cand), 0);  // the fill on the left
        EXPECT_EQ(cand.reference[0], reinterpret_cast<uint8_t*>(&cur.line.runs[-1].value));
        EXPECT_EQ(s.Match(25, cur, above, 0x00, &pos, &cand), 15);  // left continuation, rest of the run
        EXPECT_EQ(pos, 0);
    }
    {  // same colour on the left but other storage: candidate 0, nothing above
        TestLine cur(1), above(1);
        cur.Pixels(0, {7, 7, 7, 7, 7});
        cur.Solid(5, 9, 7);
        above.Solid(0, 9, 99);
        Steps s(0, 10, 1);
        s.Prepare(cur, above);
        int32_t pos = -1;
        ES_SQ21MatchCandidates cand;
        EXPECT_EQ(s.Match(5, cur, above, 0x1E, &pos, &cand), 0);
        EXPECT_EQ(cand.reference[0], cur.line.pixels + 4);
        EXPECT_EQ(cand.refFlags[0], static_cast<uint32_t>(ES_RUN_PIXELS));
        EXPECT_EQ(cand.refFlags[1], 0u);  // class 0 reference, recorded as such
        EXPECT_EQ(*cand.reference[1], 99);
    }
    {  // identities 1 and 3 both match 12: the nearer move-to-front position wins
        TestLine cur(1), above(1);
        std::vector<uint32_t> c(20, 50), a(20, 60);
        for (int x = 0; x < 12; ++x) c[x] = 5;
        c[12] = 9;
        for (int x = 0; x < 13; ++x) a[x] = 5;
        a[13] = 7;
        cur.Pixels(0, c);
        above.Pixels(0, a);
        Steps s(0, 20, 1);
        ES_SQ21RowState& rs = s.c.rowState;
        ES_SQ21Reference* order[] = {&rs.refs[0], &rs.refs[3], &rs.refs[1], &rs.refs[2], &rs.refs[4]};
        for (int j = 0; j < 5; ++j) {
            rs.order[j] = order[j];
            s.c.positionMap[order[j]->identity] = j;
        }
        s.Prepare(cur, above);
        int32_t pos = -1;
        ES_SQ21MatchCandidates cand;
        EXPECT_EQ(s.Match(0, cur, above, 0x1E, &pos, &cand), 12);
        EXPECT_EQ(pos, 1);
        EXPECT_EQ(cand.refFlags[3], 0u);
    }
    {  // the hint: the rest of the run at identity 1's position, bit 1 not needed
        TestLine cur(1), above(1);
        cur.Solid(0, 99, 1);
        cur.Pixels(100, std::vector<uint32_t>(301, 3), ES_RUN_HINT);
        cur.Solid(401, 409, 1);
        above.Solid(0, 409, 200);
        Steps s(0, 410, 1);
        s.Prepare(cur, above);
        int32_t pos = -1;
        ES_SQ21MatchCandidates cand;
        EXPECT_EQ(s.Match(150, cur, above, ES_SQ21_REF_HINT, &pos, &cand), 251);
        EXPECT_EQ(pos, 1);
        EXPECT_EQ(s.Match(150, cur, above, 0, &pos, &cand), 251);  // no hint: the left neighbour
        EXPECT_EQ(pos, 0);
    }
    {  // mode 5: identity 4 of x = 2 is the lead's fill at x = -3 (other storage: a candidate)
        TestLine cur(4), above(4);
        cur.Pixels(0, {1, 3, 0xFFFFFFFF, 4});
        above.Solid(0, 3, 0x77777777);
        Steps s(3, 4, 5);
        s.Prepare(cur, above);
        int32_t pos = -1;
        ES_SQ21MatchCandidates cand;
        EXPECT_EQ(s.Match(2, cur, above, 0x10, &pos, &cand), 0);
        EXPECT_EQ(cand.reference[4], reinterpret_cast<uint8_t*>(&cur.line.runs[-1].value));
        EXPECT_EQ(cand.refFlags[4], 2u);  // the fill's class
        EXPECT_EQ(cand.refFlags[3], 0u);  // bit 3 clear: neither measured nor recorded
    }
}

// The direct comparisons the exact match takes in pixel-backed runs, and its
// walk for lines without them (and for lines that repeat the line above),
// against the general run walk: on random lines of few values, solid and
// pixel-backed runs of two classes, every position gives the same length,
// position and candidates.
TEST(SQ21KindsSteps, ExactMatchShortcutsAgreeWithTheRunWalk) {
    std::mt19937 random(21);
    constexpr int32_t kWidth = 160;
    for (int round = 0; round < 240; ++round) {
        const int B = round % 2 == 0 ? 1 : 4;
        const int32_t m = round % 3 == 0 ? 1 : 2 + static_cast<int32_t>(random() % 5);
        const uint32_t values[3] = {B == 1 ? 7u : 0x01020307u, B == 1 ? 9u : 0x01020309u, B == 1 ? 200u : 0xFF0000C8u};
        const bool solidOnly = round % 4 == 1;  // the walk without pixel-backed runs
        const bool repeat = round % 8 == 5;     // and the line repeating the line above
        // A line of random runs; the one above shares a few with it.
        auto fill = [&](TestLine& l, const TestLine* like) {
            int32_t x = 0;
            while (x < kWidth) {
                const int32_t n = std::min<int32_t>(1 + static_cast<int32_t>(random() % 12), kWidth - x);
                const int flags = random() % 4 == 0 ? 2 : 0;
                const ES_EdgeRun* same = nullptr;
                if (like != nullptr && random() % 3 == 0) {
                    for (int32_t i = 0; i < like->line.runCount; ++i) {
                        if (like->line.runs[i].x0 == x) same = &like->line.runs[i];
                    }
                }
                if (same != nullptr && !(same->flags & ES_RUN_PIXELS)) {
                    l.Solid(same->x0, same->x1, static_cast<uint32_t>(same->value), same->flags);
                    x = same->x1 + 1;
                } else if (solidOnly || random() % 2 == 0) {
                    l.Solid(x, x + n - 1, values[random() % 3], flags);
                    x += n;
                } else {
                    std::vector<uint32_t> px(static_cast<size_t>(n));
                    for (uint32_t& v : px) v = values[random() % 3];
                    l.Pixels(x, px, flags);
                    x += n;
                }
            }
        };
        TestLine above(B), cur(B);
        fill(above, nullptr);
        if (repeat) {
            for (int32_t i = 0; i < above.line.runCount; ++i) cur.line.runs[cur.line.runCount++] = above.line.runs[i];
        } else {
            fill(cur, &above);
        }
        Steps s(B == 1 ? 0 : 3, kWidth, m);
        s.Prepare(cur, above);
        for (const uint32_t refs : {0x1Eu, 0x0Eu, 0x12u, 0x1Cu}) {
            for (int32_t x = 0; x < kWidth; ++x) {
                ES_EdgeRun* run = cur.line.runs;
                while (run->x1 < x) ++run;
                ES_EdgeRun* up = above.line.runs;
                while (up->x1 < x) ++up;
                ES_SQ21MatchContext ctx{m, refs, s.c.rowState.order, s.c.positionMap, run, cur.line.pixels, up,
                                        above.line.pixels, solidOnly ? 1 : 0, repeat ? kWidth : 0};
                ES_SQ21MatchCandidates fast{}, walked{};
                int32_t fastPos = -1, walkPos = -1;
                const int32_t n = B == 1 ? ES_SQ21Encode_StrictMatch_Gray(x, &ctx, &fastPos, &fast)
                                         : ES_SQ21Encode_StrictMatch_Colour(x, &ctx, &fastPos, &fast);
                const int32_t want = B == 1 ? ES_SQ21_StrictMatchWalk<1>(x, &ctx, &walkPos, &walked)
                                            : ES_SQ21_StrictMatchWalk<4>(x, &ctx, &walkPos, &walked);
                ASSERT_EQ(n, want) << "round " << round << " x " << x << " refs " << refs;
                if (n > 0) {
                    ASSERT_EQ(fastPos, walkPos) << "round " << round << " x " << x;
                }
                ASSERT_EQ(fast.current, walked.current) << "round " << round << " x " << x;
                for (int i = 0; i < ES_SQ21_REFS; ++i) {
                    ASSERT_EQ(fast.refFlags[i], walked.refFlags[i]) << "round " << round << " x " << x << " ref " << i;
                    ASSERT_EQ(fast.reference[i], walked.reference[i]) << "round " << round << " x " << x << " ref " << i;
                }
                // The step of the coders without near matches: the left neighbour its only candidate.
                ES_SQ21MatchCandidates lean{};
                int32_t leanPos = -1;
                const int32_t k = B == 1 ? ES_SQ21_StrictMatch<1, false>(x, &ctx, &leanPos, &lean)
                                         : ES_SQ21_StrictMatch<4, false>(x, &ctx, &leanPos, &lean);
                ASSERT_EQ(k, want) << "round " << round << " x " << x << " refs " << refs;
                if (k > 0) {
                    ASSERT_EQ(leanPos, walkPos) << "round " << round << " x " << x;
                } else {
                    ASSERT_EQ(lean.current, walked.current) << "round " << round << " x " << x;
                    ASSERT_EQ(lean.currentFlags, walked.currentFlags) << "round " << round << " x " << x;
                    ASSERT_EQ(lean.reference[0], walked.reference[0]) << "round " << round << " x " << x;
                    ASSERT_EQ(lean.refFlags[0], walked.refFlags[0]) << "round " << round << " x " << x;
                }
            }
        }
    }
}

// The block-wide compare of pixel stretches: the count of equal pixels before
// the first byte that differs, for every first difference of short lengths
// and of lengths about the block sizes (a difference in any byte of a 4-byte
// pixel ends the stretch at that pixel), by the plain compare and, where the
// CPU has it, the wide one. Each stretch ends its buffer, so a read past it
// is caught by the address checks.
TEST(SQ21KindsSteps, SamePrefixCountsEqualPixelsUpToTheFirstDifference) {
    constexpr size_t kOff = 3;  // unaligned starts
    std::vector<int32_t> lengths;
    for (int32_t n = 0; n <= 40; ++n) lengths.push_back(n);
    for (int32_t n : {47, 48, 63, 64, 65, 79, 127, 128, 129, 160, 255, 257}) lengths.push_back(n);
    struct Restore {
        const bool cpuWide = ES_SQ21_wideCompare;
        ~Restore() { ES_SQ21_wideCompare = cpuWide; }
    } restore;
    for (const bool wide : {false, true}) {
        if (wide && !restore.cpuWide) continue;
        ES_SQ21_wideCompare = wide;
        for (const int32_t n : lengths) {
            for (const int B : {1, 4}) {
                const size_t size = kOff + static_cast<size_t>(B * n);
                std::vector<uint8_t> a(size), b;
                for (size_t i = 0; i < size; ++i) a[i] = static_cast<uint8_t>(i * 37 + 1);
                for (int32_t at = 0; at <= B * n; ++at) {  // the byte that differs; B n: none
                    b = a;
                    if (at < B * n) b[kOff + static_cast<size_t>(at)] ^= 0x10;
                    const int32_t got = B == 1 ? ES_SQ21_SamePrefix<1>(a.data() + kOff, b.data() + kOff, n)
                                               : ES_SQ21_SamePrefix<4>(a.data() + kOff, b.data() + kOff, n);
                    ASSERT_EQ(got, at < B * n ? at / B : n)
                        << "wide " << wide << " B " << B << " n " << n << " at " << at;
                }
            }
        }
    }
}

// The sentinel stops every reference at the line's end, for each storage.
TEST(SQ21KindsSteps, SentinelStopsAtTheLineEnd) {
    for (int kind : {ES_LINE_MIXED, ES_LINE_RASTER}) {
        for (uint32_t v : {0x00u, 0xFFu, 0x80u, 0x40u, 0x20u, 0x10u, 0xF0u}) {
            for (int32_t m : {1, 2, 3}) {
                TestLine cur(1, kind), above(1, kind);
                if (kind == ES_LINE_RASTER) {
                    cur.Pixels(0, std::vector<uint32_t>(8, v));
                    above.Pixels(0, std::vector<uint32_t>(8, v));
                } else {
                    cur.Solid(0, 7, v);
                    above.Solid(0, 7, v);
                }
                Steps s(0, 8, m);
                s.Prepare(cur, above);
                int32_t pos = -1;
                ES_SQ21MatchCandidates cand;
                for (uint32_t id = 1; id <= 4; ++id) {
                    const int32_t n = s.Match(3, cur, above, 1u << id, &pos, &cand);
                    EXPECT_LE(n, 5) << kind << " " << v << " m " << m << " id " << id;
                }
            }
        }
    }
}

TEST(SQ21KindsSteps, NearMatchAndDiffusion) {
    ES_SQ21RowState rs{};
    for (int i = 0; i < 5; ++i) {
        rs.refs[i] = {i, 0};
        rs.order[i] = &rs.refs[i];
    }
    uint8_t q = 100, r0 = 103, r4 = 98, r1 = 100;
    ES_SQ21MatchCandidates cand{&q, {&r0, &r1, &r1, &r1, &r4}, 2, {2, 0, 0, 0, 2}};
    uint8_t e[4] = {9, 9, 9, 9};
    int32_t pos = -1;
    EXPECT_EQ(ES_SQ21Encode_MAEM_NearGray(&cand, e, rs.order, &pos, 3), 1);  // distances 3 and 2: position 4
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(q, 98);
    EXPECT_EQ(static_cast<int8_t>(e[0]), 2);
    q = 100;
    cand.refFlags[1] = 1;  // class 1 at distance 0 is never a candidate
    pos = -1;
    EXPECT_EQ(ES_SQ21Encode_MAEM_NearGray(&cand, e, rs.order, &pos, 1), 0);
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(q, 100);
    EXPECT_EQ(ES_SQ21Encode_MAEM_NearGray(&cand, e, rs.order, &pos, 0), 0);  // tolerance 0: exact colours only
    r4 = 100;
    EXPECT_EQ(ES_SQ21Encode_MAEM_NearGray(&cand, e, rs.order, &pos, 0), 1);
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(e[0], 0);

    // Type 31: the winner's tag byte differs: colour copied, error kept, no run.
    uint8_t p[4] = {10, 20, 30, 0x00}, ref[4] = {12, 19, 30, 0xFF};
    ES_SQ21MatchCandidates c31{p, {ref, nullptr, nullptr, nullptr, nullptr}, 2, {2, 0, 0, 0, 0}};
    uint8_t e4[4];
    EXPECT_EQ(ES_SQ21Encode_MAEM_NearRGB(&c31, e4, rs.order, &pos, 5), 0);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{12, 19, 30, 0x00}));
    EXPECT_EQ(std::vector<uint8_t>(e4, e4 + 4), (std::vector<uint8_t>{0xFE, 0x01, 0x00, 0x00}));
    // Saturated error: a jump of 200 is kept as +127, not wrapped.
    uint8_t g = 250, gr = 50;
    ES_SQ21MatchCandidates cg{&g, {&gr, nullptr, nullptr, nullptr, nullptr}, 2, {2, 0, 0, 0, 0}};
    EXPECT_EQ(ES_SQ21Encode_MAEM_NearGray(&cg, e, rs.order, &pos, 255), 1);
    EXPECT_EQ(static_cast<int8_t>(e[0]), 127);

    // Diffusion: cells at offsets -1, D, D + 1, D + 3 with D = 4.
    const int32_t offsets[4] = {-1, 4, 5, 7};
    struct Row {
        int8_t left;
        uint8_t before;
        uint8_t gray, nested;
    } rows[] = {{-3, 10, 9, 8}, {3, 10, 11, 11}, {20, 250, 255, 255}, {-20, 3, 0, 0}};
    for (const Row& row : rows) {
        int8_t cells1[16] = {};
        cells1[4] = row.left;  // current cell at 5
        uint8_t px = row.before;
        ES_SQ21Encode_MAEM_DiffuseGray(&px, reinterpret_cast<uint8_t*>(cells1 + 5), offsets);
        EXPECT_EQ(px, row.gray) << int(row.left);
        int8_t cells4[64] = {};
        for (int b = 0; b < 4; ++b) cells4[4 * 4 + b] = row.left;
        uint8_t px4[4] = {row.before, row.before, row.before, row.before};
        ES_SQ21Encode_MAEM_Diffuse3(px4, reinterpret_cast<uint8_t*>(cells4 + 20), offsets);
        EXPECT_EQ(px4[0], row.nested) << int(row.left);
        EXPECT_EQ(px4[3], row.before);  // Diffuse3 leaves byte 3
    }
}

TEST(SQ21KindsSteps, TaggedLiteralCodesTheTagDifference) {
    for (uint8_t mask : {uint8_t{0xFF}, uint8_t{0x01}}) {
        std::vector<uint8_t> out(16, 0);
        ES_SQ21RowState rs{};
        ES_SQ21RowState_SetOutput(&rs, out.data(), out.data() + out.size());
        uint8_t cur[4] = {0, 5, 6, 7}, left[4] = {0, 5, 6, 7};
        ES_SQ21MatchCandidates c{cur, {left, nullptr, nullptr, nullptr, nullptr}, 2, {0, 0, 0, 0, 0}};
        ES_SQ21Encode_Diff_TagThenXRGB(&rs, &c, 8, ES_ALLA_ClassToTag, mask);
        ES_ALLABits_Flush(&rs.bits);
        const std::string tag = mask == 0xFF ? "010" : "001";
        EXPECT_EQ(alla_test::Bits(out).substr(0, 14), "10" + tag + "000000000") << int(mask);
    }
}

TEST(SQ21KindsSteps, Selectors) {
    alla_test::WorkMemory wm;
    struct Row {
        ES_ImageFormat format;
        int32_t tagBits, tagFlag;
        ES_SQ21LiteralCoder coder;
    } rows[] = {
        {{0, 1, 0, 0}, 0, 0, ES_SQ21Encode_Diff_Gray},         {{1, 1, 0, 0}, 4, 1, ES_SQ21Encode_Diff_TagThenGray},
        {{0, 1, 0, 0}, 2, 0, ES_SQ21Encode_Diff_GrayThenTag},  {{0, 1, 0, 0}, 3, 0, nullptr},
        {{2, 3, 1, 0}, 0, 0, nullptr},                         {{2, 4, 1, 0}, 3, 0, nullptr},
        {{3, 4, 2, 0}, 0, 0, ES_SQ21Encode_Diff_RGB},          {{3, 4, 1, 0}, 0, 0, ES_SQ21Encode_Diff_XRGB},
        {{3, 4, 0, 0}, 0, 0, nullptr},                         {{2, 4, 2, 0}, 8, 0, ES_SQ21Encode_Diff_RGBThenTag},
        {{2, 4, 2, 0}, 8, 1, ES_SQ21Encode_Diff_TagThenRGB},   {{2, 4, 1, 0}, 1, 0, ES_SQ21Encode_Diff_XRGBThenTag},
        {{2, 4, 1, 0}, 8, 1, ES_SQ21Encode_Diff_TagThenXRGB},  {{2, 4, 0, 0}, 8, 1, nullptr},
        {{4, 4, 0, 0}, 0, 0, ES_SQ21Encode_Diff_CMYK},         {{4, 4, 0, 0}, 8, 0, nullptr},
        {{5, 4, 0, 0}, 0, 0, nullptr},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ES_SQ21Encode_Diff_Select(&r.format, r.tagBits, r.tagFlag, wm.wm), r.coder)
            << r.format.colorSpace << " " << r.format.bytesPerPixel << " " << r.format.packing << " " << r.tagBits;
    }
    const ES_ImageFormat five{5, 4, 0, 0}, cmyk{4, 4, 0, 0}, gray{0, 1, 0, 0};
    EXPECT_EQ(ES_SQ21Encode_StrictMatch_Select(&five, wm.wm), nullptr);
    EXPECT_EQ(ES_SQ21Encode_StrictMatch_Select(&cmyk, wm.wm), ES_SQ21Encode_StrictMatch_Colour);
    EXPECT_EQ(ES_SQ21Encode_StrictMatch_Select(&gray, wm.wm), ES_SQ21Encode_StrictMatch_Gray);
    EXPECT_EQ(ES_SQ21Encode_MAEM_SelectNearMatch(1, wm.wm), nullptr);
    EXPECT_EQ(ES_SQ21Encode_MAEM_Select(1, wm.wm), nullptr);
    EXPECT_EQ(ES_SQ21Encode_MAEM_SelectNearMatch(55, wm.wm), ES_SQ21Encode_MAEM_NearXRGB);
    EXPECT_EQ(ES_SQ21Encode_MAEM_Select(4, wm.wm), ES_SQ21Encode_MAEM_Diffuse3);
    EXPECT_EQ(ES_SQ21Encode_MAEM_Select(5, wm.wm), ES_SQ21Encode_MAEM_Diffuse4);
}

}  // namespace
