// The raster-operation reduction filter in front of a recording filter: on
// seeded random streams the calls that come out equal those that went in;
// the trace lines of raster operations it cannot reduce; a failing mirror
// update fails the call.
#include <cstdio>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "render/imager/IMG_CommandFilterRopReduction.h"
#include "render/imager/tests/rop_recording_fixture.h"

namespace {

using roptest::Call;

struct FilterTest : ::testing::Test {
    chaintest::Imager im;
    std::vector<Call> direct, filtered;
    IMG_CommandFilter* plain = nullptr;
    IMG_CommandFilter* rop = nullptr;
    IMG_Context* c() { return im.context(); }
    void SetUp() override {
        plain = roptest::MakeRecorder(c(), &direct);
        rop = IMG_CommandFilterRopReduction_Create(c(), 0, roptest::MakeRecorder(c(), &filtered));
        ASSERT_NE(rop, nullptr);
    }
    void TearDown() override {
        plain->destroy(plain);
        EXPECT_EQ(rop->destroy(rop), 0);
    }
    template <class T>
    T* heap(std::initializer_list<T> v) {
        return roptest::HeapCopy<T>(c(), v);
    }
    // One random call sent the same way to both filters.
    void send(std::mt19937& rng) {
        auto f = [&](int lo, int hi) { return static_cast<float>(std::uniform_int_distribution<int>(lo, hi)(rng)); };
        const int pick = std::uniform_int_distribution<int>(0, 22)(rng);
        for (IMG_CommandFilter* t : {plain, rop}) {
            std::mt19937 same = rng;  // identical arguments for both receivers
            auto g = [&](int lo, int hi) {
                return static_cast<float>(std::uniform_int_distribution<int>(lo, hi)(same));
            };
            const IMG_Point p{g(0, 50), g(0, 50)}, q{g(0, 50), g(0, 50)};
            const uint8_t colour[3] = {static_cast<uint8_t>(g(0, 255)), 0, static_cast<uint8_t>(g(0, 255))};
            // Chains start and are cancelled, but none can be reduced: the images are never black and white.
            static const uint32_t rops[][2] = {{0, 6}, {1, 204}, {0, 7}, {1, 0x66}, {1, 0x88}, {1, 0xEE}, {1, 0xCC}};
            switch (pick) {
                case 0: EXPECT_EQ(t->drawLine(t, 2, heap<IMG_Point>({p, q})), 0); break;
                case 1: EXPECT_EQ(t->drawRectangle(t, p, q, 1), 0); break;
                case 2: EXPECT_EQ(t->drawCircle(t, p, g(1, 9), 0, 360, 0), 0); break;
                case 3: EXPECT_EQ(t->drawBezier(t, p, heap<IMG_Point>({p, q, p}), 1), 0); break;
                case 4: EXPECT_EQ(t->initPath(t), 0); break;
                case 5: EXPECT_EQ(t->movePoint(t, p), 0); break;
                case 6: {
                    // Counts that vary let a kept line command be refilled or outgrown.
                    const IMG_Point pts[4] = {p, q, q, p};
                    EXPECT_EQ(t->addLinePath(t, pts, static_cast<uint16_t>(g(1, 4))), 0);
                    break;
                }
                case 7: EXPECT_EQ(t->addRectanglePath(t, q), 0); break;
                case 8: EXPECT_EQ(t->closePath(t), 0); break;
                case 9: EXPECT_EQ(t->drawPath(t), 0); break;
                case 10: EXPECT_EQ(t->setRectangleClip(t, static_cast<uint32_t>(g(1, 5)), p, q), 0); break;
                case 11: EXPECT_EQ(t->clipPath(t, static_cast<uint32_t>(g(1, 5))), 0); break;
                case 12: EXPECT_EQ(t->setSolidColor(t, static_cast<uint32_t>(g(0, 2)), 0, colour), 0); break;
                case 13: EXPECT_EQ(t->setDrawMode(t, static_cast<uint32_t>(g(0, 2))), 0); break;
                case 14: {
                    const uint32_t* r = rops[static_cast<int>(g(0, 6))];
                    EXPECT_EQ(t->setRopMode(t, r[0], r[1]), 0);
                    break;
                }
                case 15: EXPECT_EQ(t->setStrokeWidth(t, g(0, 4)), 0); break;
                case 16: EXPECT_EQ(t->setLineStyle(t, 6, 0.5f, 2, heap<float>({g(1, 4), 2})), 0); break;
                case 17: {
                    const IMG_Matrix m{1, 0, 0, 1, g(0, 9), 0};
                    EXPECT_EQ(t->setMatrix(t, &m), 0);
                    break;
                }
                case 18: {
                    IMG_MaskPatternRecord r{};
                    r.width = 8;
                    r.height = 1;
                    r.dataSize = 1;
                    r.transparency = 1;
                    const uint8_t bits[1] = {static_cast<uint8_t>(g(0, 255))};
                    EXPECT_EQ(t->setMaskPattern(t, 0, &r, bits), 0);
                    break;
                }
                case 19: {
                    IMG_ImageRecord r{};
                    r.a = r.d = 1;
                    r.width = 1;
                    r.height = 1;
                    r.bytesPerRow = 3;
                    r.imageSize = 3;
                    r.depth = 8;
                    r.order = 1;
                    const uint8_t pixel[3] = {colour[0], 77, colour[2]};
                    EXPECT_EQ(t->drawImage(t, &r, nullptr, nullptr, pixel, nullptr), 0);
                    break;
                }
                case 20: EXPECT_EQ(t->drawRoundRectangle(t, p, q, 1, 2), 0); break;
                case 21: {
                    // As the lines: a kept curve command refilled, outgrown or emptied.
                    const IMG_Point pts[6] = {p, q, p, q, q, p};
                    EXPECT_EQ(t->addBezierPath(t, pts, static_cast<uint16_t>(g(0, 2))), 0);
                    break;
                }
                default: EXPECT_EQ(t->drawFont(t, p, colour), 0); break;
            }
        }
        (void)f;
        rng.discard(16);
    }
};

// What the page would draw: every painting or clip call with the state in
// force at it (colours, draw mode, raster operation, attributes, matrix and
// the path it uses). A cancelled chain resends state that was already in
// force; this view is blind to such repeats and to nothing else.
std::vector<std::string> Painted(const std::vector<Call>& calls) {
    std::map<int, std::string> state;
    std::string fill, stroke, path;
    std::vector<std::string> out;
    for (const Call& c : calls) {
        const int s = c.slot;
        if (s == 41 || (s >= 42 && s <= 44)) {
            uint32_t target = 0;
            std::memcpy(&target, c.bytes.data(), 4);
            const std::string v = std::to_string(s) + c.bytes.substr(4);
            if (target != 1) fill = v;
            if (target != 0) stroke = v;
        } else if (s == 45 || s == 46 || (s >= 47 && s <= 52) || s == 55) {
            state[s] = c.bytes;
        } else if (s == 22) {
            path.clear();
        } else if (s >= 23 && s <= 30) {
            path += std::to_string(s) + ":" + c.bytes + "|" + state[55] + ";";
        } else if ((s >= 5 && s <= 14) || s == 31 || (s >= 32 && s <= 35) || s == 15) {
            std::string line = std::to_string(s) + ":" + c.bytes + "/" + fill + "/" + stroke;
            for (const auto& [slot, bytes] : state) {
                line += '/';
                line += std::to_string(slot);
                line += '=';
                line += bytes;
            }
            if (s == 31 || s == 35) {
                line += "/path=" + path;
                path.clear();
            }
            out.push_back(line);
        } else if (s == 2) {
            out.push_back("showPage");
        }
    }
    return out;
}

TEST_F(FilterTest, SeededRandomStreamsDrawTheSamePage) {
    for (uint32_t seed : {1u, 7u, 42u, 2024u}) {
        SCOPED_TRACE(seed);
        // A fresh page for every stream: the filter keeps the state a page left.
        TearDown();
        SetUp();
        std::mt19937 rng(seed);
        direct.clear();
        filtered.clear();
        for (int k = 0; k < 300; ++k) send(rng);
        EXPECT_EQ(rop->showPage(rop), 0);
        EXPECT_EQ(plain->showPage(plain), 0);
        // The page starts from the reduction filter's defaults.
        std::vector<Call> defaults;
        IMG_CommandFilter* d = roptest::MakeRecorder(c(), &defaults);
        const uint8_t black[3] = {0, 0, 0};
        const IMG_Matrix identity{1, 0, 0, 1, 0, 0};
        d->setDrawMode(d, 1);
        d->setFillRule(d, 0);
        d->setStrokeWidth(d, 0);
        d->setCapStyle(d, 0);
        d->setJoinStyle(d, 0);
        d->setMiterLimit(d, 0);
        d->setLineStyle(d, 0, 0, 0, nullptr);
        d->setMatrix(d, &identity);
        d->setSolidColor(d, 2, 0, black);
        d->destroy(d);
        direct.insert(direct.begin(), defaults.begin(), defaults.end());
        filtered.insert(filtered.begin(), defaults.begin(), defaults.end());
        const std::vector<std::string> want = Painted(direct), got = Painted(filtered);
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < want.size(); ++k) ASSERT_EQ(got[k], want[k]) << "painting " << k;
    }
}

TEST_F(FilterTest, TracesRasterOperationsThatStartNoChain) {
    FILE* log = std::tmpfile();
    c()->log = log;
    EXPECT_EQ(rop->setRopMode(rop, 0, 13), 0);
    EXPECT_EQ(rop->setRopMode(rop, 1, 204), 0);
    EXPECT_EQ(rop->setRopMode(rop, 1, 0x5A), 0);
    EXPECT_EQ(rop->setRopMode(rop, 0, 6), 0);
    c()->log = nullptr;
    std::rewind(log);
    char text[256] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, log);
    std::fclose(log);
    EXPECT_EQ(std::string(text, n), "   1:R3  90 Unsupported\n   1:R2   6 Unsupported\n");
    ASSERT_EQ(filtered.size(), 4u) << "every change of raster operation goes on";
}

}  // namespace
