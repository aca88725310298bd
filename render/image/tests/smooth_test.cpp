// Image smoothing: the kernel table, the integer arctangent, the block
// measurement and deblocking, the enlargement's paths and the job.
#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "render/image/IMG_Resample.h"
#include "render/image/tests/smooth_fixture.h"

namespace {

using Weights = int8_t[16][16];

// Kernel with its cells and window both mapped by f(r, c).
template <typename F>
std::vector<int> Mapped(const IMG_EnlargeKernel* k, F f) {
    std::vector<int> out(256);
    for (int o = 0; o < 16; ++o) {
        for (int p = 0; p < 16; ++p) {
            const auto [R, S] = f(o / 4, o % 4);
            const auto [r, c] = f(p / 4, p % 4);
            out[(R * 4 + S) * 16 + r * 4 + c] = k->weights[o][p];
        }
    }
    return out;
}
std::vector<int> Flat(const IMG_EnlargeKernel* k) {
    return Mapped(k, [](int r, int c) { return std::pair{r, c}; });
}
std::vector<int> Mirror(int code) {
    return Mapped(IMG_EnlargeKernel_ForCode(code), [](int r, int c) { return std::pair{r, 3 - c}; });
}
std::vector<int> Flip(int code) {
    return Mapped(IMG_EnlargeKernel_ForCode(code), [](int r, int c) { return std::pair{3 - r, c}; });
}
std::vector<int> HalfTurn(int code) {
    return Mapped(IMG_EnlargeKernel_ForCode(code), [](int r, int c) { return std::pair{3 - r, 3 - c}; });
}

TEST(SmoothKernels, TwentyFiveKernelsSumToFiftyAndKeepTheirRelations) {
    int32_t count = 0;
    const IMG_EnlargeKernel* all = IMG_EnlargeKernel_All(&count);
    std::set<int> codes;
    for (int k = 0; k < count; ++k) {
        codes.insert(all[k].code);
        for (int o = 0; o < 16; ++o) {
            int sum = 0;
            for (int p = 0; p < 16; ++p) sum += all[k].weights[o][p];
            ASSERT_EQ(sum, 50) << "kernel " << all[k].code << " cell " << o;
        }
    }
    EXPECT_EQ(codes, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 9, 17, 18, 19, 23, 33, 34, 35, 49, 67, 69, 85, 86, 87,
                                    101, 102, 103}));
    EXPECT_EQ(Flat(IMG_EnlargeKernel_ForCode(4)),
              Mapped(IMG_EnlargeKernel_ForCode(0), [](int r, int c) { return std::pair{c, r}; }));
    struct Rel {
        int code;
        std::vector<int> want;
    } rels[] = {{18, Mirror(6)},  {19, Mirror(5)},   {49, Mirror(7)},  {23, Mirror(17)},
                {69, Mirror(67)}, {102, Mirror(2)},  {86, Flip(2)},    {34, HalfTurn(2)},
                {101, HalfTurn(85)}};
    for (const Rel& r : rels) EXPECT_EQ(Flat(IMG_EnlargeKernel_ForCode(r.code)), r.want) << r.code;
    // Replication, and the fixed outer corners of the sloped directions.
    const IMG_EnlargeKernel* k9 = IMG_EnlargeKernel_ForCode(9);
    for (int o = 0; o < 16; ++o) EXPECT_EQ(k9->weights[o][(1 + o / 8) * 4 + 1 + (o % 4) / 2], 50) << o;
    const IMG_EnlargeKernel* k0 = IMG_EnlargeKernel_ForCode(0);
    auto cell = [](const IMG_EnlargeKernel* k, int o) { return std::vector<int>(k->weights[o], k->weights[o] + 16); };
    for (int code : {1, 2, 3, 17, 33, 35, 67, 18, 19, 23, 34, 49, 69}) {
        const IMG_EnlargeKernel* k = IMG_EnlargeKernel_ForCode(code);
        const bool up = code % 16 <= 3;  // directions 1-3 against 5-7
        const int keep0 = up ? 0 : 3, keep1 = up ? 15 : 12;
        EXPECT_EQ(cell(k, keep0), cell(k0, keep0)) << code;
        EXPECT_EQ(cell(k, keep1), cell(k0, keep1)) << code;
    }
    for (int code : {5, 6, 7, 85, 87, 103, 86, 101, 102}) {
        const IMG_EnlargeKernel* k = IMG_EnlargeKernel_ForCode(code);
        EXPECT_EQ(k->weights[0][0], 18) << code;
        EXPECT_EQ(k->weights[0][5], 32) << code;
        EXPECT_EQ(k->weights[15][10], 32) << code;
        EXPECT_EQ(k->weights[15][15], 18) << code;
        EXPECT_EQ(cell(k, 3), cell(k0, 3)) << code;
    }
}

TEST(SmoothAngle, OrientationOfTheEdgeVector) {
    struct Case {
        int a, b, want;
    } cases[] = {{0, 0, 8192}, {0, 5, 32768}, {0, -5, 0}, {256, -1, 16384 - 40}, {256, -3, 16384 - 122},
                 {1, -256, 40}, {7, -7, 8192}, {-7, 7, 8192}, {100, 0, 16384}};
    for (const Case& c : cases) EXPECT_EQ(IMG_Angle_Orientation(c.a, c.b), c.want) << c.a << "," << c.b;
}

struct Classified {
    IMG_SmoothClass cls;
    uint8_t set = 0, large = 0;
    float strength = 0;
};
Classified Classify(const std::vector<uint8_t>& px, int w, int h, double largeLimit = 5.0) {
    Classified r{};
    r.cls = IMG_Smooth_Classify(px.data(), w, w, h, 0.5, 1.0, largeLimit, &r.set, &r.large, &r.strength, 1);
    return r;
}

// Grey columns with a step of 1 at every block boundary but each fourth,
// `jump` levels at the others: the block grid shows with strength ~3/4 jump.
std::vector<uint8_t> Stripes(int w, int h, int jump) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h);
    for (int x = 0, v = 40; x < w; ++x) {
        if (x % 8 == 0 && x > 0 && (x / 8) % 4 != 0) v += jump;
        for (int y = 0; y < h; ++y) px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v);
    }
    return px;
}

TEST(SmoothClassify, ClassesParameterSetsAndTheLargeFlag) {
    {
        const Classified r = Classify(std::vector<uint8_t>(1280 * 960, 9), 1280, 960);
        EXPECT_EQ(r.cls, IMG_SMOOTH_WEAK);
        EXPECT_EQ(r.set, 1);
        EXPECT_EQ(r.strength, 0);
    }
    {
        // No four neighbouring samples within 16 of each other.
        std::vector<uint8_t> px(64 * 64);
        for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i % 2) * 200);
        const Classified r = Classify(px, 64, 64);
        EXPECT_EQ(r.cls, IMG_SMOOTH_WEAK);
        EXPECT_EQ(r.set, 0);
        EXPECT_EQ(r.strength, 0);
    }
    struct Case {
        int w, h, jump;
        double largeLimit;
        IMG_SmoothClass cls;
        uint8_t set, large;
    } cases[] = {
        {160, 120, 1, 5.0, IMG_SMOOTH_MEDIUM, 2, 0},  // 19200 pixels
        {211, 91, 1, 5.0, IMG_SMOOTH_MEDIUM, 1, 0},   // 19201
        {600, 500, 3, 1.5, IMG_SMOOTH_STRONG, 0, 1},  // 300000, strong
        {500, 500, 3, 1.5, IMG_SMOOTH_STRONG, 0, 0},  // 250000 never large
    };
    for (const Case& c : cases) {
        const Classified r = Classify(Stripes(c.w, c.h, c.jump), c.w, c.h, c.largeLimit);
        EXPECT_EQ(r.cls, c.cls) << c.w << "x" << c.h << " strength " << r.strength;
        EXPECT_EQ(r.set, c.set) << c.w << "x" << c.h;
        EXPECT_EQ(r.large, c.large) << c.w << "x" << c.h;
    }
}

// Deblocks a grey image with the given large flag; returns the parameter set.
int Deblock(std::vector<uint8_t>& px, int w, int h, uint8_t large, float strength = 1.5f) {
    std::vector<int32_t> luma(4 * w), acc(2 * w);
    IMG_SmoothState s{};
    s.channels = 1;
    s.large = large;
    s.strength = strength;
    s.deblock.rowLength = w;
    s.deblock.rowBytes = w;
    s.deblock.lumaMemory = luma.data();
    s.deblock.accMemory = acc.data();
    EXPECT_EQ(IMG_Smooth_Deblock(&s, px.data(), w, h), 0);
    return s.parameterSet;
}

TEST(SmoothDeblock, QuietBlocksAndTheSizeLimits) {
    std::mt19937 rng(3);
    auto quiet = [&](int w, int h) {
        std::vector<uint8_t> px(static_cast<size_t>(w) * h);
        for (auto& b : px) b = static_cast<uint8_t>(100 + rng() % 5);  // every activity below 25
        return px;
    };
    {
        std::vector<uint8_t> px = quiet(200, 40), before = px;
        EXPECT_EQ(Deblock(px, 200, 40, 0), 2);
        EXPECT_EQ(px, before);
    }
    {
        std::vector<uint8_t> px = quiet(200, 40), before = px;
        Deblock(px, 200, 40, 1);
        EXPECT_NE(px, before);
        EXPECT_TRUE(std::equal(px.begin(), px.begin() + 200, before.begin()));
        EXPECT_TRUE(std::equal(px.end() - 200, px.end(), before.end() - 200));
        // An inner pixel is the mean of the four block averages around it.
        auto at = [&](int x, int y) { return static_cast<int>(before[y * 200 + x]); };
        auto avg = [&](int x, int y) { return (at(x, y) + at(x + 1, y) + at(x, y + 1) + at(x + 1, y + 1)) >> 2; };
        EXPECT_EQ(px[10 * 200 + 50], (avg(49, 9) + avg(50, 9) + avg(49, 10) + avg(50, 10)) >> 2);
    }
    {
        std::vector<uint8_t> px = quiet(161, 11), before = px;
        Deblock(px, 161, 11, 1);
        EXPECT_NE(px, before);
    }
    {
        std::vector<uint8_t> px = quiet(160, 200), before = px;
        EXPECT_EQ(Deblock(px, 160, 200, 1), 2);
        EXPECT_EQ(px, before);
    }
}

// A checkerboard is busy everywhere (every pixel a peak or valley between
// its neighbours), and strong artefacts would have its blocks averaged to
// 120; but each block also has two pixels that are extremes against the
// pixels two away, outside the block, so with or without the large flag
// every block is copied and the image comes out as it went in.
TEST(SmoothDeblock, BlocksWithTwoExtremaAreCopiedEvenWhenBusy) {
    const int w = 161, h = 11;
    std::vector<uint8_t> board(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) board[static_cast<size_t>(y) * w + x] = (x + y) % 2 == 0 ? 140 : 100;
    for (uint8_t large : {0, 1}) {
        std::vector<uint8_t> px = board;
        Deblock(px, w, h, large, 1.5f);
        EXPECT_EQ(px, board) << "large " << int{large};
    }
}

// Few and many colours, the sizes that take the plain paths.
TEST(SmoothEnlarge, PathsByColoursAndSize) {
    smtest::Smoother sm;
    auto image = [](int w, int h, int distinct) {
        std::vector<uint8_t> px(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) px[y * w + x] = static_cast<uint8_t>(((x % distinct) * 37 + y * 50) % 256);
        return px;
    };
    {
        const std::vector<uint8_t> px = image(40, 12, 16);
        EXPECT_EQ(sm.Run(px, 40, 12, 1), smtest::Double(px, 40, 12, 1, false));
        const std::vector<uint8_t> many = image(40, 12, 17);
        EXPECT_NE(sm.Run(many, 40, 12, 1), smtest::Double(many, 40, 12, 1, false));
    }
    {
        // At most 16 pixels wide: always replicated.
        const std::vector<uint8_t> px = image(16, 12, 16);
        EXPECT_EQ(sm.Run(px, 16, 12, 1), smtest::Double(px, 16, 12, 1, false));
    }
    {
        // Below 4 rows: the unsharpened linear doubling.
        const std::vector<uint8_t> px = image(100, 3, 40);
        EXPECT_EQ(sm.Run(px, 100, 3, 1), smtest::Double(px, 100, 3, 1, true));
    }
    // A ramp has no edge block and sharpens to itself: the linear base.
    for (int h : {5, 30}) {
        std::vector<uint8_t> px(40 * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 40; ++x) px[y * 40 + x] = static_cast<uint8_t>(3 * x + 2 * y);
        EXPECT_EQ(sm.Run(px, 40, h, 1), smtest::Double(px, 40, h, 1, true)) << h;
    }
}

// A vertical step between two ramps: only the blocks across the step are
// edge blocks (direction 0, kernel 0); their output pixels are the mean of
// kernel 0 over the window sharpened as written.
TEST(SmoothEnlarge, StepEdgeEqualsKernelZeroOverTheSharpenedWindow) {
    const int w = 24, h = 10;
    std::vector<uint8_t> px(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[y * w + x] = static_cast<uint8_t>(x < 12 ? 20 + x : 200 + x);
    smtest::Smoother sm;
    IMG_SmoothJob job = sm.Job(px, w, h, 1, 0);
    std::vector<uint8_t> out(static_cast<size_t>(job.destRowBytes) * job.destHeight);
    job.outputBuffer = out.data();
    ASSERT_EQ(IMG_Smooth_Prepare(&job), 0);
    ASSERT_EQ(IMG_Smooth_Run(&job), 0);
    const int kw = job.state.parameterSet == 2 ? -255 : -306;
    auto at = [&](int x, int y) { return static_cast<int>(px[y * w + x]); };
    auto sharp = [&](int x, int y) {
        return (1024 * at(x, y) + kw * (at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1) - 4 * at(x, y))) >> 10;
    };
    // Kernel 0 as printed: output cell -> (weight, window row, window column).
    const std::vector<std::vector<std::array<int, 3>>> k0 = {
        {{10, 0, 0}, {8, 1, 0}, {32, 1, 1}}, {{10, 0, 1}, {32, 1, 1}, {8, 1, 2}},
        {{10, 0, 2}, {8, 1, 1}, {32, 1, 2}}, {{10, 0, 3}, {32, 1, 2}, {8, 1, 3}},
        {{7, 1, 0}, {28, 1, 1}, {3, 2, 0}, {12, 2, 1}}, {{28, 1, 1}, {7, 1, 2}, {12, 2, 1}, {3, 2, 2}},
        {{7, 1, 1}, {28, 1, 2}, {3, 2, 1}, {12, 2, 2}}, {{28, 1, 2}, {7, 1, 3}, {12, 2, 2}, {3, 2, 3}},
        {{3, 1, 0}, {12, 1, 1}, {7, 2, 0}, {28, 2, 1}}, {{12, 1, 1}, {3, 1, 2}, {28, 2, 1}, {7, 2, 2}},
        {{3, 1, 1}, {12, 1, 2}, {7, 2, 1}, {28, 2, 2}}, {{12, 1, 2}, {3, 1, 3}, {28, 2, 2}, {7, 2, 3}},
        {{8, 2, 0}, {32, 2, 1}, {10, 3, 0}}, {{32, 2, 1}, {8, 2, 2}, {10, 3, 1}},
        {{8, 2, 1}, {32, 2, 2}, {10, 3, 2}}, {{32, 2, 2}, {8, 2, 3}, {10, 3, 3}}};
    const int bx = 9;  // the block over pixels 11 and 12
    auto cellOf = [&](int k, int o) {
        int sum = 0;
        for (const auto& t : k0[o]) sum += t[0] * sharp(bx + 1 + t[2], k + 1 + t[1]);
        return sum;
    };
    for (int y = 2; y <= h - 4; ++y) {
        for (int r = 0; r < 2; ++r) {
            for (int s = 0; s < 4; ++s) {
                int sum = cellOf(y - 2, r * 4 + s), n = 1;
                if (y >= 3) {
                    sum += cellOf(y - 3, (r + 2) * 4 + s);
                    n = 2;
                }
                const int want = std::clamp(sum / (50 * n), 0, 255);
                ASSERT_EQ(out[(2 * y + r) * 2 * w + 22 + s], want) << y << "," << r << "," << s;
            }
        }
    }
    // Far from the step the output is the (sharpened) linear base of a ramp;
    // at the step it is not.
    const std::vector<uint8_t> base = smtest::Double(px, w, h, 1, true);
    EXPECT_NE(out[10 * 2 * w + 23], base[10 * 2 * w + 23]);
    for (int y = 0; y < 2 * h; ++y) ASSERT_EQ(out[y * 2 * w + 8], base[y * 2 * w + 8]) << y;
}

// Replicated output in every orientation equals point sampling at twice
// the size, the device order the image painting relies on.
TEST(SmoothJob, OrientationsPlaceLikeTheResampler) {
    smtest::Smoother sm;
    for (int c : {1, 3}) {
        const int w = 9, h = 6;
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * c);
        std::mt19937 rng(c);
        for (auto& b : px) b = static_cast<uint8_t>((rng() % 8) * 30);
        for (uint32_t o : rstest::kOrientations) {
            const std::vector<uint8_t> ours = sm.Run(px, w, h, c, static_cast<int32_t>(o));
            ASSERT_FALSE(ours.empty());
            float m[4];
            rstest::Coefficients(o, 2.0f, m);
            const bool swap = rstest::Swaps(o);
            const int dw = 2 * (swap ? h : w), dh = 2 * (swap ? w : h);
            rstest::Source src(c == 3 ? IMG_RESAMPLE_BGR : 1u, 8, w, h, 1);
            src.rowBytes = w * c;
            src.data = px;
            IMG_ResampleJob job = rstest::JobFor(src, o, m, dw, dh, dw * c);
            job.memory = &sm.mem.context;
            job.outputKind = c == 3 ? 0 : 2;
            job.outputDepth = 8;
            std::vector<uint8_t> ref(static_cast<size_t>(dw) * dh * c);
            job.outputBuffer = ref.data();
            ASSERT_EQ(IMG_Resample_Run(&job), 0);
            EXPECT_EQ(ours, ref) << "orientation " << o << " channels " << c;
        }
    }
}

TEST(SmoothJob, SizesRefusalsAndOutputs) {
    smtest::Smoother sm;
    std::vector<uint8_t> px(30 * 20 * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 13);
    {
        IMG_SmoothJob j9 = sm.Job(px, 30, 20, 3, 9);
        EXPECT_EQ(j9.destWidth, 40);
        EXPECT_EQ(j9.destHeight, 60);
        EXPECT_EQ(sm.Run(px, 30, 20, 3, 9).size(), 40u * 60 * 3);
        EXPECT_EQ(sm.Run(px, 30, 20, 3, 18).size(), 60u * 40 * 3);
    }
    {
        IMG_SmoothJob bad = sm.Job(px, 30, 20, 3, 55);
        EXPECT_EQ(IMG_Smooth_Prepare(&bad), -1);
        EXPECT_EQ(bad.stored, nullptr);
    }
    {
        // A destination that is not twice the upright size is refused.
        IMG_SmoothJob j = sm.Job(px, 30, 20, 3, 0);
        j.destRowBytes = 30;
        std::vector<uint8_t> out(60 * 40 * 3);
        j.outputBuffer = out.data();
        ASSERT_EQ(IMG_Smooth_Prepare(&j), 0);
        EXPECT_EQ(IMG_Smooth_Run(&j), -1);
    }
    {
        IMG_SmoothJob j = sm.Job(px, 30, 20, 3, 0);
        j.sourceData = nullptr;
        std::vector<uint8_t> out(60 * 40 * 3, 0xCD);
        j.outputBuffer = out.data();
        ASSERT_EQ(IMG_Smooth_Prepare(&j), 0);
        EXPECT_EQ(IMG_Smooth_Run(&j), 0);
        EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xCD));
    }
    {
        // Memory output and a file: only the memory is written.
        FILE* f = IMG_Memory_CreateTempFile(sm.mem.context);
        ASSERT_NE(f, nullptr);
        IMG_SmoothJob j = sm.Job(px, 30, 20, 3, 0);
        std::vector<uint8_t> out(60 * 40 * 3, 0xCD);
        j.outputBuffer = out.data();
        j.outputFile = f;
        ASSERT_EQ(IMG_Smooth_Prepare(&j), 0);
        ASSERT_EQ(IMG_Smooth_Run(&j), 0);
        EXPECT_EQ(out, sm.Run(px, 30, 20, 3, 0));
        EXPECT_TRUE(sm.mem.ReadAll(f).empty());
        // The file alone gets the same rows.
        IMG_SmoothJob k = sm.Job(px, 30, 20, 3, 0);
        std::vector<uint8_t> row(60 * 3);
        k.outputFile = f;
        k.rowBuffer = row.data();
        ASSERT_EQ(IMG_Smooth_Prepare(&k), 0);
        ASSERT_EQ(IMG_Smooth_Run(&k), 0);
        EXPECT_EQ(sm.mem.ReadAll(f), out);
        IMG_Memory_CloseFile(sm.mem.context, f);
        // Without a row buffer, or without any output: refused.
        IMG_SmoothJob n = sm.Job(px, 30, 20, 3, 0);
        ASSERT_EQ(IMG_Smooth_Prepare(&n), 0);
        EXPECT_EQ(IMG_Smooth_Run(&n), -1);
    }
    {
        // A file that takes no rows fails the run.
        const std::string path = sm.mem.dir + "ro.bin";
        std::fclose(std::fopen(path.c_str(), "wb"));
        FILE* ro = std::fopen(path.c_str(), "rb");
        IMG_SmoothJob j = sm.Job(px, 30, 20, 3, 0);
        std::vector<uint8_t> row(60 * 3);
        j.outputFile = ro;
        j.rowBuffer = row.data();
        ASSERT_EQ(IMG_Smooth_Prepare(&j), 0);
        EXPECT_EQ(IMG_Smooth_Run(&j), -1);
        std::fclose(ro);
    }
}

TEST(SmoothJob, StrongArtefactsAreDeblockedInAWorkCopy) {
    // Grey 8 x 8 blocks one level apart: class 0; the caller's pixels stay.
    const int w = 200, h = 40;
    std::vector<uint8_t> px = Stripes(w, h, 3), before = px;
    smtest::Smoother sm;
    IMG_SmoothClass cls = IMG_SMOOTH_WEAK;
    EXPECT_FALSE(sm.Run(px, w, h, 1, 0, &cls).empty());
    EXPECT_EQ(cls, IMG_SMOOTH_STRONG);
    EXPECT_EQ(px, before);
}

TEST(SmoothJob, SourceFromAFileEqualsTheSameSourceInMemory) {
    smtest::Smoother sm;
    const int w = 25, h = 18;
    std::vector<uint8_t> px(w * h * 3);
    std::mt19937 rng(9);
    for (auto& b : px) b = static_cast<uint8_t>(rng());
    FILE* f = IMG_Memory_CreateTempFile(sm.mem.context);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(IMG_Memory_Write(sm.mem.context, px.data(), 1, px.size(), f), px.size());
    IMG_SmoothJob j = sm.Job(px, w, h, 3, 27);
    j.sourceData = nullptr;
    j.dataFile = f;
    std::vector<uint8_t> out(static_cast<size_t>(j.destRowBytes) * j.destHeight);
    j.outputBuffer = out.data();
    ASSERT_EQ(IMG_Smooth_Prepare(&j), 0);
    ASSERT_EQ(IMG_Smooth_Run(&j), 0);
    EXPECT_EQ(out, sm.Run(px, w, h, 3, 27));
    IMG_Memory_CloseFile(sm.mem.context, f);
}

TEST(SmoothJob, PaddedRowsGiveThePackedResult) {
    smtest::Smoother sm;
    const int w = 23, h = 14, pad = 5;
    std::vector<uint8_t> packed(w * h * 3), padded((3 * w + pad) * h, 0xEE);
    std::mt19937 rng(4);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < 3 * w; ++i) packed[y * 3 * w + i] = padded[y * (3 * w + pad) + i] = static_cast<uint8_t>(rng());
    for (int32_t o : {0, 9, 118}) {
        IMG_SmoothJob j = sm.Job(padded, w, h, 3, o);
        j.sourceRowBytes = static_cast<uint16_t>(3 * w + pad);
        std::vector<uint8_t> out(static_cast<size_t>(j.destRowBytes) * j.destHeight);
        j.outputBuffer = out.data();
        ASSERT_EQ(IMG_Smooth_Prepare(&j), 0);
        ASSERT_EQ(IMG_Smooth_Run(&j), 0);
        EXPECT_EQ(out, sm.Run(packed, w, h, 3, o)) << o;
    }
}

TEST(SmoothJob, BlockyColourImageIsDeblockedAndStaysCloseInsideItsBlocks) {
    // 8 x 8 colour blocks a few levels apart: class 0, the RGB analyser with
    // textured blocks; inside a block the output keeps the block's colour.
    const int w = 200, h = 48;
    std::vector<uint8_t> px(w * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int b = (x / 8 * 7 + y / 8 * 3) % 5;
            uint8_t* p = &px[3 * (y * w + x)];
            p[0] = static_cast<uint8_t>(90 + 3 * b);
            p[1] = static_cast<uint8_t>(120 + 3 * b + x % 7);
            p[2] = static_cast<uint8_t>(60 + 2 * b);
        }
    smtest::Smoother sm;
    IMG_SmoothClass cls = IMG_SMOOTH_WEAK;
    const std::vector<uint8_t> out = sm.Run(px, w, h, 3, 0, &cls);
    ASSERT_EQ(out.size(), 4u * w * h * 3);
    EXPECT_EQ(cls, IMG_SMOOTH_STRONG);
    EXPECT_NE(out, smtest::Double(px, w, h, 3, false));  // many colours: not replicated
    for (int y = 4; y < 2 * h - 4; y += 16)
        for (int x = 4; x < 2 * w - 4; x += 16)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(out[3 * (y * 2 * w + x) + c], px[3 * ((y / 2) * w + x / 2) + c], 8) << x << "," << y;
}

TEST(SmoothJob, MemoryShortageKeepsNothing) {
    smtest::Smoother sm;  // 1 MB heap
    std::vector<uint8_t> big(400 * 400 * 3, 7), small(12 * 10 * 3, 9);
    std::vector<uint8_t> out(800 * 800 * 3);
    for (int round = 0; round < 3; ++round) {
        IMG_SmoothJob j = sm.Job(big, 400, 400, 3, 0);
        j.outputBuffer = out.data();
        EXPECT_EQ(IMG_Smooth_Prepare(&j), -1);
        EXPECT_EQ(j.stored, nullptr);
        EXPECT_EQ(j.state.enlarge.sharpened, nullptr);
        // What the failed preparation took is back: a job that fits still runs.
        EXPECT_EQ(sm.Run(small, 12, 10, 3), smtest::Double(small, 12, 10, 3, false));
    }
}

}  // namespace

namespace {

// A horizontal ramp four pixels wide that steepens row by row, flat on both
// sides. Only the blocks at columns 61-62 are ramps over 100 (act 102 in row
// pair 1-2, +4 per row); up to 120 their values are fitted from the window's
// quadrant sums, above it (122 from pair 6-7) the fit is also stretched. Worked by hand for the
// pair 1-2: Q = 172, 540, 180, 580, S = 1472, V = 593152, P = 368,
// C = 74080, d = 27308544, fitted 67, 113, 68, 118 (for 67, 114, 69, 118);
// output (1, 62) = (2 x 114 + 113 + 114) >> 2 = 113. Every other block is
// flat or has two extrema and is copied.
std::vector<uint8_t> BentRamp(int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int xx = std::clamp(x, 60, 63) - 60;
            px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(20 + 45 * xx + 8 * xx * y / 4);
        }
    return px;
}

TEST(SmoothDeblock, RampBlocksAreFittedAndSteepRampsStretched) {
    const int w = 161, h = 11;
    const std::vector<uint8_t> in = BentRamp(w, h);
    // Columns 61 and 62 of rows 0..10 after the deblocking: rows 1-5 fitted,
    // rows 6-9 take the stretched values of the pairs 6-7 .. 8-9.
    const int want61[11] = {65, 67, 68, 70, 72, 74, 76, 77, 79, 81, 85};
    const int want62[11] = {110, 113, 117, 121, 125, 129, 137, 140, 144, 145, 150};
    for (uint8_t large : {0, 1}) {
        std::vector<uint8_t> px = in;
        Deblock(px, w, h, large, 1.0f);
        for (int y = 0; y < h; ++y) {
            EXPECT_EQ(px[y * w + 61], want61[y]) << "large " << int{large} << " row " << y;
            EXPECT_EQ(px[y * w + 62], want62[y]) << "large " << int{large} << " row " << y;
        }
        if (large == 0) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (x != 61 && x != 62) {
                        ASSERT_EQ(px[y * w + x], in[y * w + x]) << x << "," << y;
                    }
        } else {
            // The large flag averages the quiet blocks beside the ramp: the
            // gentle vertical slope right of it moves by one level here and there.
            EXPECT_EQ(px[1 * w + 64], 162);
            EXPECT_EQ(px[9 * w + 63], 208);
            EXPECT_EQ(px[9 * w + 64], 207);
        }
    }
}

// The enlargement of a grey or RGB image over caller buffers, with the
// parameter set and class given.
struct Enlargement {
    int w, h, c;
    std::vector<uint8_t> px, out, sharpened, r0, r1, markers;
    std::vector<int32_t> window, acc;
    IMG_SmoothState s{};
    Enlargement(std::vector<uint8_t> pixels, int w_, int h_, int c_, uint8_t set)
        : w(w_), h(h_), c(c_), px(std::move(pixels)), out(4u * w * h * c), sharpened(w * h * c), r0(2 * w * c),
          r1(2 * w * c), markers(2 * w), window(4 * c * (w - 2)), acc(8 * c * (w - 4)) {
        s.channels = static_cast<uint16_t>(c);
        s.width = static_cast<uint16_t>(w);
        s.height = static_cast<uint16_t>(h);
        s.start = px.data();
        s.parameterSet = set;
        s.outputBuffer = out.data();
        s.rows[0] = r0.data();
        s.rows[1] = r1.data();
        s.enlarge.sharpened = sharpened.data();
        s.enlarge.windowMemory = window.data();
        s.enlarge.accMemory = acc.data();
        s.enlarge.markerMemory = markers.data();
    }
    int32_t Run(IMG_SmoothClass cls) { return IMG_Smooth_Enlarge(&s, cls); }
    int At(int x, int y, int ch = 0) const { return px[(y * w + x) * c + ch]; }
    // The window sharpening as written, with coefficient k.
    int Sharp(int x, int y, int k, int ch = 0) const {
        const int sv = At(x, y, ch);
        return (1024 * sv + k * (At(x - 1, y, ch) + At(x + 1, y, ch) + At(x, y - 1, ch) + At(x, y + 1, ch) - 4 * sv)) >> 10;
    }
    // Output cell o of kernel `code` for block x of block row k, sharpened with kw.
    int Cell(int code, int x, int k, int o, int kw) const {
        const IMG_EnlargeKernel* kernel = IMG_EnlargeKernel_ForCode(code);
        int sum = 0;
        for (int p = 0; p < 16; ++p) sum += kernel->weights[o][p] * Sharp(x + 1 + p % 4, k + 1 + p / 4, kw);
        return sum;
    }
    int Out(int x, int y, int ch = 0) const { return out[(y * 2 * w + x) * c + ch]; }
};

// Grey, parameter set 2 (gain 2.0, threshold 90): bright pixels at (9, 5)
// and (9, 6), many colours in row 0. Six edge blocks (worked by hand, block
// row k / block x: angle t, refinement, direction, pattern class, kernel):
//   2/6: 8192, diagonal (E 24576, S 29721 too far): 2, class 2, kernel 34
//   2/7: 24576, diagonal (W 8192, S 3047 too far): 6, class 5, kernel 86
//   3/6: 29721, near vertical from 13337 (E 19431, S 8192 count, N 24576
//        too far): 7, class 1, kernel 23
//   3/7: 3047, near vertical from 19431 (W 13337, S 24576 count): 1, class 1,
//        kernel 17
//   4/6: 24576, diagonal with N 29721 (5145 away): m 27148, 7 (6 unrefined),
//        class 6, kernel 103
//   4/7: 8192, diagonal with N 3047 (5145 away): m 5619, 1 (2 unrefined),
//        class 0, kernel 1
// Pixel 9 of rows 5 and 6 lies in four edge blocks, pixel 8 of row 4 in one.
TEST(SmoothEnlarge, FourEdgeBlocksAreAveragedAndDiagonalEdgesRefined) {
    const int w = 20, h = 10, kw = -255;
    std::vector<uint8_t> px(w * h, 100);
    for (int x = 0; x < w; ++x) px[x] = static_cast<uint8_t>(10 + 3 * x);
    px[5 * w + 9] = 250;
    px[6 * w + 9] = 180;
    Enlargement e(px, w, h, 1, 2);
    ASSERT_EQ(e.Run(IMG_SMOOTH_WEAK), 0);
    struct Block {
        int k, x, code;
    };
    // Each written-back output pixel that edge blocks cover is the mean of
    // their kernel cells; the rest keeps the base.
    auto expected = [&](const std::vector<Block>& blocks, int ox, int oy) {
        int sum = 0, n = 0;
        for (const Block& b : blocks) {
            const int R = oy - 2 * (b.k + 2), S = ox - 2 * (b.x + 2);
            if (R < 0 || R > 3 || S < 0 || S > 3) continue;
            sum += e.Cell(b.code, b.x, b.k, R * 4 + S, kw);
            ++n;
        }
        return n == 0 ? -1 : std::clamp(sum / (50 * n), 0, 255);
    };
    const std::vector<Block> refined = {{2, 6, 34}, {2, 7, 86}, {3, 6, 23}, {3, 7, 17}, {4, 6, 103}, {4, 7, 1}};
    // Without the diagonal refinement blocks 4/6 and 4/7 would take kernels 102 and 2.
    const std::vector<Block> unrefined = {{2, 6, 34}, {2, 7, 86}, {3, 6, 23}, {3, 7, 17}, {4, 6, 102}, {4, 7, 2}};
    int covered = 0, differ = 0;
    for (int oy = 4; oy < 2 * (h - 3); ++oy) {
        for (int ox = 4; ox < 2 * (w - 2); ++ox) {
            const int want = expected(refined, ox, oy);
            if (want < 0) continue;
            ++covered;
            differ += want != expected(unrefined, ox, oy);
            EXPECT_EQ(e.Out(ox, oy), want) << ox << "," << oy;
        }
    }
    EXPECT_EQ(covered, 4 * 9);  // pixels 8..10 of rows 4..6
    EXPECT_GT(differ, 0);
    // Four blocks over pixel 9 of rows 5 and 6, one over pixel 8 of row 4.
    EXPECT_EQ(e.Out(18, 11), expected({{2, 6, 34}, {2, 7, 86}, {3, 6, 23}, {3, 7, 17}}, 18, 11));
    EXPECT_EQ(e.Out(19, 12), expected({{3, 6, 23}, {3, 7, 17}, {4, 6, 103}, {4, 7, 1}}, 19, 12));
    EXPECT_EQ(e.Out(16, 8), expected({{2, 6, 34}}, 16, 8));
}

// RGB of class 0, parameter set 2, grey levels in all three channels:
// columns 20 .. 20, 34 at pixel 8, 20, 20, then 118 from pixel 11 on (row 0
// a ramp for the colour count). Blocks 5 and 6 (pixels 7-8 and 8-9, LR -28
// and 28) are textured and replicated over the mild sharpening (-204);
// block 8 (pixels 10-11, LR -196) is a vertical edge, kernel 0 over kw -255.
// Block 6 sharpens pixel 10 to (20480 - 204 x 98) >> 10 = 0, so block 8
// computes it again: (20480 - 255 x 98) >> 10 = -5; pixel 9 it finds at the
// mild 17 (kw would give 16). By hand, per image row 3..6:
//   pixel 7: 17 (one block), pixel 8: 39 (four), pixel 9: 17;
//   pixel 10: (18 x 17 + 32 x -5 + 10 x 17 + 40 x -5) / 100 = 1, then
//   (42 x -5 + 8 x 142 + 40 x -5 + 10 x 142) / 100 = 21; pixel 11: 115, 135.
TEST(SmoothEnlarge, WindowCellsSharpenedToZeroAreComputedAgain) {
    const int w = 20, h = 10;
    std::vector<uint8_t> px(w * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = y == 0 ? 1 + 3 * x : x == 8 ? 34 : x <= 10 ? 20 : 118;
            for (int ch = 0; ch < 3; ++ch) px[(y * w + x) * 3 + ch] = static_cast<uint8_t>(v);
        }
    Enlargement e(px, w, h, 3, 2);
    ASSERT_EQ(e.Run(IMG_SMOOTH_STRONG), 0);
    const int want[10] = {17, 17, 39, 39, 17, 17, 1, 21, 115, 135};  // output columns 14..23
    for (int oy = 6; oy <= 13; ++oy)
        for (int ox = 14; ox <= 23; ++ox)
            for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(e.Out(ox, oy, ch), want[ox - 14]) << ox << "," << oy << "," << ch;
}

}  // namespace
