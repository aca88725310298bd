#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "band_fixture.h"
#include "render/renderer/RND_RopCodes.h"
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

// The tags an operation's result sets, against a pixel model: for XOR the
// changed pixels' tags are XORed, for AND the pixels equal to the source get
// tag 0, for any other code the changed pixels get the object's tag; changed
// and unchanged stretches of every length around the steps of four and
// sixteen pixels.
TEST(BandTagLine, UpdateFollowsThePixelsThatChanged) {
    std::mt19937 rng(70);
    for (const int32_t width : {70, 301}) {
        for (const int32_t code : {RND_ROP2_XOR, RND_ROP2_AND, 3}) {
            for (int i = 0; i < 200; ++i) {
                BandLine line(width);
                std::vector<int> model(width);
                for (int32_t x = 0; x < width; ++x) {
                    model[x] = static_cast<int>(rng() % 4);
                    RND_TagLine_Set(&line.state, x, x, model[x]);
                }
                std::vector<uint32_t> old(width), result(width), source(width);
                const int32_t stretch = 1 + static_cast<int32_t>(rng() % (width / 7));
                for (int32_t x = 0; x < width; ++x) {
                    old[x] = 0x00102030u + static_cast<uint32_t>(rng() % 3);
                    const bool change = (x / stretch + i) % 2 == 0 && (i % 3 == 0 || rng() % 8 != 0);
                    // The fourth byte is cleared before the comparison.
                    result[x] = (change ? old[x] ^ 0x00000100u : old[x]) | (rng() % 2 ? 0xFF000000u : 0u);
                    source[x] = (i % 3 == 0 ? change : rng() % 2 != 0) ? result[x] & 0x00FFFFFFu : 0x00FFFFFFu;
                }
                std::memcpy(line.pixels.data(), old.data(), old.size() * 4);
                int32_t a = static_cast<int32_t>(rng() % width), b = static_cast<int32_t>(rng() % width);
                if (a > b) std::swap(a, b);
                const int t = static_cast<int>(rng() % 3);
                RND_TagLine_Update(&line.state, a, b, t, line.pixels.data(), result.data(), source.data(), nullptr,
                                   code);
                for (int32_t x = a; x <= b; ++x) {
                    ASSERT_EQ(result[x] & 0xFF000000u, 0u);
                    const bool changed = result[x] != old[x];
                    if (code == RND_ROP2_XOR && changed) model[x] ^= t;
                    if (code == RND_ROP2_AND && result[x] == source[x]) model[x] = 0;
                    if (code == 3 && changed) model[x] = t;
                }
                for (int32_t x = 0; x < width; ++x) {
                    ASSERT_EQ(line.Tag(x), model[x]) << "code " << code << " step " << i << " pixel " << x;
                }
            }
        }
    }
}

}  // namespace
