// The run builder against a pixel-by-pixel model of "newest offer wins":
// the listed cases, then random offers on many lines.
#include <algorithm>
#include <random>

#include "render/renderer/RND_RunList.h"
#include "render/renderer/tests/rnd_fixture.h"

namespace {

using rndtest::Rig;

struct Offer {
    uint64_t value;
    int32_t flags;
    int32_t x0;
    int32_t x1;
};

struct Built {
    std::vector<ES_EdgeRun> runs;
};

// The blank run under the offers: offered last over the whole width, or
// filled in by Finish; both must give the same runs.
// forceBitmap: the line is put in bitmap form at its start, as after rows
// whose offers jumped about, so that few offers take the bitmap's paths.
std::vector<ES_EdgeRun> Build(RND_RunList* list, int32_t width, const std::vector<Offer>& offers, bool filled,
                              bool forceBitmap = false) {
    std::vector<ES_EdgeRun> out(static_cast<size_t>(width));
    RND_RunList_StartPage(list, width, 1);
    RND_RunList_Begin(list, out.data());
    if (forceBitmap) {
        list->sorted = 0;
        list->loWord = 0;
        list->hiWord = list->words - 1;
    }
    // A line that starts in bitmap form takes the offers as the renderer's
    // rows do, through the entry without the test of the form.
    const bool bitmap = list->sorted == 0;
    for (const Offer& o : offers) {
        if (bitmap) {
            RND_RunList_InsertBitmap(RND_RunList_Bitmap(list), o.value, o.flags, o.x0, o.x1);
        } else {
            RND_RunList_Insert(list, o.value, o.flags, o.x0, o.x1);
        }
    }
    int32_t count = -1;
    if (filled) {
        RND_RunList_FinishFilled(list, 0xFFFFFF, 3, &count);
    } else {
        RND_RunList_Insert(list, 0xFFFFFF, 3, 0, width - 1);
        RND_RunList_Finish(list, &count);
    }
    out.resize(static_cast<size_t>(count));
    return out;
}

// The same on a new builder: its first line starts sorted, where a line
// after one that needed the bitmap starts with the bitmap.
std::vector<ES_EdgeRun> BuildFresh(IMG_MemoryContext* memory, int32_t width, const std::vector<Offer>& offers,
                                   bool filled) {
    RND_RunList* list = RND_RunList_Create(memory, width, 1);
    std::vector<ES_EdgeRun> runs = Build(list, width, offers, filled);
    RND_RunList_Destroy(list);
    return runs;
}

// The model: the first offer that covers a pixel owns it; neighbours with
// equal value and flags form one run.
std::vector<ES_EdgeRun> Model(int32_t width, const std::vector<Offer>& offers) {
    std::vector<int32_t> owner(static_cast<size_t>(width), -1);
    std::vector<Offer> all = offers;
    all.push_back({0xFFFFFF, 3, 0, width - 1});
    for (size_t i = 0; i < all.size(); ++i) {
        for (int32_t x = std::max(0, all[i].x0); x <= std::min(width - 1, all[i].x1); ++x) {
            if (owner[static_cast<size_t>(x)] < 0) owner[static_cast<size_t>(x)] = static_cast<int32_t>(i);
        }
    }
    std::vector<ES_EdgeRun> runs;
    for (int32_t x = 0; x < width; ++x) {
        const Offer& o = all[static_cast<size_t>(owner[static_cast<size_t>(x)])];
        if (!runs.empty() && runs.back().flags == o.flags && runs.back().value == o.value) {
            runs.back().x1 = static_cast<int16_t>(x);
        } else {
            runs.push_back({o.flags, static_cast<int16_t>(x), static_cast<int16_t>(x), o.value});
        }
    }
    return runs;
}

std::string Text(const std::vector<ES_EdgeRun>& runs) {
    std::string s;
    for (const auto& r : runs) {
        s += '[';
        s += std::to_string(r.x0) + "," + std::to_string(r.x1) + " f" + std::to_string(r.flags) + " v" +
             std::to_string(r.value) + "]";
    }
    return s;
}

TEST(RunList, ListedCases) {
    Rig rig;
    RND_RunList* list = RND_RunList_Create(rig.memory, 100, 10);
    ASSERT_NE(list, nullptr);
    struct Case {
        const char* name;
        std::vector<Offer> offers;
        std::string expected;
    };
    const uint64_t ptr = 0x123456789ABCull;
    const std::vector<Case> cases = {
        {"older shows outside the newer", {{1, 0, 10, 20}, {2, 0, 5, 30}},
         "[0,4 f3 v16777215][5,9 f0 v2][10,20 f0 v1][21,30 f0 v2][31,99 f3 v16777215]"},
        {"touching offers cover the later one", {{1, 0, 0, 9}, {2, 0, 10, 19}, {3, 0, 5, 15}},
         "[0,9 f0 v1][10,19 f0 v2][20,99 f3 v16777215]"},
        {"equal neighbours merge across objects", {{7, 1, 0, 9}, {7, 1, 10, 19}},
         "[0,19 f1 v7][20,99 f3 v16777215]"},
        {"equal colour, other tag stays apart", {{7, 1, 0, 9}, {7, 2, 10, 19}},
         "[0,9 f1 v7][10,19 f2 v7][20,99 f3 v16777215]"},
        {"pointer merges only with the same pointer",
         {{ptr, 0x82, 0, 9}, {ptr, 0x82, 10, 19}, {ptr + 8, 0x82, 20, 29}},
         "[0,19 f130 v" + std::to_string(ptr) + "][20,29 f130 v" + std::to_string(ptr + 8) +
             "][30,99 f3 v16777215]"},
        {"pointers alike in the low half stay apart", {{ptr, 0x82, 0, 9}, {ptr + (1ull << 32), 0x82, 10, 19}},
         "[0,9 f130 v" + std::to_string(ptr) + "][10,19 f130 v" + std::to_string(ptr + (1ull << 32)) +
             "][20,99 f3 v16777215]"},
        {"colours compare by their low half", {{7, 0, 0, 9}, {7 + (1ull << 32), 0, 10, 19}},
         "[0,19 f0 v7][20,99 f3 v16777215]"},
        {"spans beyond the page are clipped", {{4, 0, -5, 3}, {5, 0, 98, 140}},
         "[0,3 f0 v4][4,97 f3 v16777215][98,99 f0 v5]"},
        {"an empty span claims nothing", {{4, 0, 8, 7}}, "[0,99 f3 v16777215]"},
        {"left to right, sharing a column", {{1, 0, 0, 9}, {2, 0, 9, 15}, {3, 0, 16, 20}},
         "[0,9 f0 v1][10,15 f0 v2][16,20 f0 v3][21,99 f3 v16777215]"},
        {"right to left, sharing a column", {{3, 0, 16, 20}, {2, 0, 9, 16}, {1, 0, 0, 9}},
         "[0,8 f0 v1][9,15 f0 v2][16,20 f0 v3][21,99 f3 v16777215]"},
        {"a background under pieces takes the stretches between them", {{1, 0, 10, 19}, {2, 0, 30, 39}, {3, 0, 5, 35}},
         "[0,4 f3 v16777215][5,9 f0 v3][10,19 f0 v1][20,29 f0 v3][30,39 f0 v2][40,99 f3 v16777215]"},
        {"across a word boundary, partly claimed", {{1, 0, 62, 65}, {2, 0, 60, 70}},
         "[0,59 f3 v16777215][60,61 f0 v2][62,65 f0 v1][66,70 f0 v2][71,99 f3 v16777215]"},
        {"in the page's last columns", {{1, 0, 96, 97}, {2, 0, 90, 99}},
         "[0,89 f3 v16777215][90,95 f0 v2][96,97 f0 v1][98,99 f0 v2]"},
        {"two words, too long for eight bytes", {{1, 0, 10, 12}, {2, 0, 7, 70}, {3, 0, 0, 80}},
         "[0,6 f0 v3][7,9 f0 v2][10,12 f0 v1][13,70 f0 v2][71,80 f0 v3][81,99 f3 v16777215]"},
        {"margins first, then a row right to left", {{5, 0, 90, 99}, {5, 0, 0, 9}, {1, 0, 70, 79}, {2, 0, 50, 59},
          {3, 0, 30, 39}, {4, 0, 8, 12}},
         "[0,9 f0 v5][10,12 f0 v4][13,29 f3 v16777215][30,39 f0 v3][40,49 f3 v16777215][50,59 f0 v2]"
         "[60,69 f3 v16777215][70,79 f0 v1][80,89 f3 v16777215][90,99 f0 v5]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(Build(list, 100, c.offers, false)), c.expected) << c.name;
        EXPECT_EQ(Text(Build(list, 100, c.offers, true)), c.expected) << c.name << " (filled)";
        EXPECT_EQ(Text(BuildFresh(rig.memory, 100, c.offers, false)), c.expected) << c.name << " (fresh)";
        EXPECT_EQ(Text(BuildFresh(rig.memory, 100, c.offers, true)), c.expected) << c.name << " (fresh, filled)";
        EXPECT_EQ(Text(Build(list, 100, c.offers, false, true)), c.expected) << c.name << " (bitmap)";
        EXPECT_EQ(Text(Build(list, 100, c.offers, true, true)), c.expected) << c.name << " (bitmap, filled)";
    }
    RND_RunList_Destroy(list);
}

// Widths of one and of two summary words (64 covered words each).
class RunListRandom : public ::testing::TestWithParam<int32_t> {};

TEST_P(RunListRandom, LinesMatchTheModel) {
    Rig rig;
    RND_RunList* list = RND_RunList_Create(rig.memory, GetParam(), 10);
    ASSERT_NE(list, nullptr);
    std::mt19937 random(7);
    for (int32_t line = 0; line < 400; ++line) {
        // Every fourth line a narrower page: what a wide line claimed must
        // not show on the next.
        const int32_t width = line % 4 == 3 ? 1 + static_cast<int32_t>(random() % GetParam()) : GetParam();
        std::vector<Offer> offers;
        const int32_t count = static_cast<int32_t>(random() % 120);
        const int32_t maxLength = line % 3 == 0 ? 12 : line % 3 == 1 ? 300 : std::max(1, width / 2);
        auto randomOffer = [&] {
            const int32_t x0 = static_cast<int32_t>(random() % (width + 40)) - 20;
            const int32_t x1 = x0 + static_cast<int32_t>(random() % maxLength);
            return Offer{random() % 3, static_cast<int32_t>(random() % 3), x0, x1};
        };
        if (line % 5 < 2) {
            // A row of glyphs: short spans left to right with small gaps (or
            // touching, or sharing a column), offered either way, a few
            // random offers before, among and after them.
            std::vector<Offer> row;
            for (int32_t x = static_cast<int32_t>(random() % 8) - 4; x < width + 4;) {
                const int32_t length = 1 + static_cast<int32_t>(random() % 9);
                row.push_back({random() % 2, 1, x, x + length - 1});
                x += std::max(1, length + static_cast<int32_t>(random() % 7) - 1);
            }
            if (line % 5 == 0) std::reverse(row.begin(), row.end());
            const int32_t extras = static_cast<int32_t>(random() % 4);
            for (int32_t i = 0; i < extras; ++i) offers.push_back(randomOffer());
            for (const Offer& o : row) {
                if (random() % 64 == 0) offers.push_back(randomOffer());
                offers.push_back(o);
            }
            if (random() % 2 == 0) offers.push_back(randomOffer());
        } else if (line % 5 == 2) {
            // Thin lines, then long spans under them: words of many free
            // stretches, stretches open across words.
            for (int32_t i = 0; i < count * 2; ++i) {
                const int32_t x = static_cast<int32_t>(random() % (width + 8)) - 4;
                offers.push_back({random() % 3, 0, x, x + static_cast<int32_t>(random() % 3)});
            }
            for (int32_t i = 0; i < 3; ++i) {
                const int32_t x0 = static_cast<int32_t>(random() % (width / 2 + 1)) - 2;
                offers.push_back({random() % 3, 2, x0, x0 + static_cast<int32_t>(random() % (width + 1))});
            }
        } else {
            for (int32_t i = 0; i < count; ++i) offers.push_back(randomOffer());
        }
        const std::string model = Text(Model(width, offers));
        ASSERT_EQ(Text(Build(list, width, offers, line / 4 % 2 == 0)), model) << "line " << line;
        if (line % 5 < 2) {
            ASSERT_EQ(Text(BuildFresh(rig.memory, width, offers, line / 4 % 2 == 0)), model) << "line " << line;
        }
    }
    RND_RunList_Destroy(list);
}

INSTANTIATE_TEST_SUITE_P(RunList, RunListRandom, ::testing::Values(1000, 4960));

}  // namespace
