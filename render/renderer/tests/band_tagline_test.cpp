#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "band_fixture.h"
#include "render/renderer/RND_TagLine.h"

namespace {

TEST(BandTagLine, SpansChangeExactlyTheirPixels) {
    struct Case {
        const char* name;
        int32_t x0, x1, t;
        std::vector<uint32_t> words;  // the whole tag line after the span, from all 3
    } cases[] = {
        {"inside one word", 3, 9, 1, {0xFD555FFFu, ~0u, ~0u}},
        {"last of one word to first of next", 15, 16, 0, {0xFFFFFFFCu, 0x3FFFFFFFu, ~0u}},
        {"one whole word", 16, 31, 2, {~0u, 0xAAAAAAAAu, ~0u}},
        {"across three words", 14, 33, 0, {0xFFFFFFF0u, 0u, 0x0FFFFFFFu}},
        {"single pixel", 47, 47, 1, {~0u, ~0u, 0xFFFFFFFDu}},
        {"empty span", 9, 8, 0, {~0u, ~0u, ~0u}},
    };
    for (const auto& c : cases) {
        BandLine line(48);
        RND_TagLine_Set(&line.state, c.x0, c.x1, c.t);
        EXPECT_EQ(line.tags, c.words) << c.name;
        // XOR with t and then 3 turns exactly the span back to 3.
        RND_TagLine_Xor(&line.state, c.x0, c.x1, c.t);
        RND_TagLine_Xor(&line.state, c.x0, c.x1, 3);
        EXPECT_EQ(line.tags, std::vector<uint32_t>(3, ~0u)) << c.name;
    }
}

// A page 37 pixels wide: its last tag word holds pixels 32-36 and tags of
// pixels 37-47 that no span may touch.
TEST(BandTagLine, RandomSpansOnAPartialLastWordMatchAPixelModel) {
    constexpr int32_t width = 37;
    BandLine line(width);
    line.tags.push_back(0x12345678u);  // guard word past the line
    line.state.tagLine = line.tags.data();
    std::vector<int> model(48, 3);
    std::mt19937 rng(37);
    for (int i = 0; i < 500; ++i) {
        int32_t a = rng() % width, b = rng() % width;
        if (a > b) std::swap(a, b);
        const int t = rng() % 4;
        if (rng() % 2) {
            RND_TagLine_Set(&line.state, a, b, t);
            for (int32_t x = a; x <= b; ++x) model[x] = t;
        } else {
            RND_TagLine_Xor(&line.state, a, b, t);
            for (int32_t x = a; x <= b; ++x) model[x] ^= t;
        }
        for (int32_t x = 0; x < 48; ++x) ASSERT_EQ(line.Tag(x), model[x]) << "step " << i << " pixel " << x;
    }
    EXPECT_EQ(line.tags[3], 0x12345678u);
    // Spans reaching past the line are cut at its end.
    RND_TagLine_Set(&line.state, 30, 5000, 0);
    for (int32_t x = 30; x < 37; ++x) EXPECT_EQ(line.Tag(x), 0);
    EXPECT_EQ(line.tags[3], 0x12345678u);
}

}  // namespace
