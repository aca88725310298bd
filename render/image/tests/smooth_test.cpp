// Image smoothing: the kernel table, the integer arctangent, the block
// measurement and deblocking, the enlargement's paths and the job.
#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <set>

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
