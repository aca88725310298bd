// The Round21 band ring and block averaging on plain rows.
#include <gtest/gtest.h>

#include <vector>

#include "render/edgesink/codec/ES_SQ21Round21.h"

namespace {

using Rows = std::vector<std::vector<uint8_t>>;

// Averages rows[1..n] of `band` (rows[0] above, rows[n + 1] below) in place.
Rows Average(Rows band, int width, int B, int format, int mode) {
    std::vector<uint8_t*> list;
    for (auto& r : band) list.push_back(r.data());
    ES_SQ21Round21_AverageBand(width, B, static_cast<int>(band.size()) - 2, list.data(), format, mode);
    return band;
}

TEST(SQ21KindsRound21, AverageBandExamples) {
    // 2 x 2 gray blocks: (s + 2) / 4; an odd last column (s + 1) / 2.
    Rows g = Average({{0, 0, 0}, {10, 11, 5}, {12, 14, 8}, {0, 0, 0}}, 3, 2, 0, 0);
    EXPECT_EQ(g[1], (std::vector<uint8_t>{12, 12, 7}));
    EXPECT_EQ(g[2], (std::vector<uint8_t>{12, 12, 7}));
    EXPECT_EQ(g[0], (std::vector<uint8_t>{0, 0, 0}));  // the rows around stay
    // B = 1, n = 1: nothing; B above 16: nothing; unknown mode or format: nothing.
    EXPECT_EQ(Average({{0}, {10, 20}, {0}}, 2, 1, 0, 0)[1], (std::vector<uint8_t>{10, 20}));
    EXPECT_EQ(Average({{0, 0}, {10, 20}, {0, 0}}, 2, 17, 0, 0)[1], (std::vector<uint8_t>{10, 20}));
    EXPECT_EQ(Average({{0, 0}, {10, 20}, {0, 0}}, 2, 2, 0, 3)[1], (std::vector<uint8_t>{10, 20}));
    EXPECT_EQ(Average({{0, 0}, {10, 20}, {0, 0}}, 2, 2, 7, 0)[1], (std::vector<uint8_t>{10, 20}));

    // Tagged mode 0: only class-2 pixels (tag 255) average, tags stay.
    std::vector<uint8_t> row(16, 0);
    Rows one(6, std::vector<uint8_t>(16, 0));
    one[1] = {255, 10, 20, 30, 0, 50, 60, 70, 0, 1, 2, 3, 0, 9, 9, 9};
    EXPECT_EQ(Average(one, 4, 4, 257, 0), one);  // one image pixel among 15 others
    Rows two = one;
    two[3] = {0, 5, 5, 5, 0, 6, 6, 6, 255, 11, 21, 31, 0, 7, 7, 7};
    Rows two2 = Average(two, 4, 4, 257, 0);
    EXPECT_EQ(std::vector<uint8_t>(two2[1].begin(), two2[1].begin() + 4), (std::vector<uint8_t>{255, 11, 21, 31}));
    EXPECT_EQ(std::vector<uint8_t>(two2[3].begin() + 8, two2[3].begin() + 12), (std::vector<uint8_t>{255, 11, 21, 31}));
    EXPECT_EQ(two2[1][5], 50);  // class 0 stays sharp
    // Tag last (pixel type 31): byte 3 is the tag, bytes 0-2 the colour.
    Rows last(4, std::vector<uint8_t>(8, 0));
    last[1] = {10, 20, 30, 255, 99, 99, 99, 0};
    last[2] = {11, 21, 31, 255, 1, 2, 3, 0};
    Rows last2 = Average(last, 2, 2, 258, 0);
    EXPECT_EQ(last2[1], (std::vector<uint8_t>{11, 21, 31, 255, 99, 99, 99, 0}));
    EXPECT_EQ(last2[2], (std::vector<uint8_t>{11, 21, 31, 255, 1, 2, 3, 0}));
    // Format 257 on the same rows reads byte 0 as the tag: nothing is an image.
    EXPECT_EQ(Average(last, 2, 2, 257, 0), last);
    // Mode 2 on a tagged format: every pixel's colour.
    Rows all2 = Average(last, 2, 2, 258, 2);
    EXPECT_EQ(all2[1][0], (10 + 99 + 11 + 1 + 2) / 4);
    EXPECT_EQ(all2[1][7], 0);
}

TEST(SQ21KindsRound21, IsolatedPixels) {
    const std::vector<uint8_t> bg(4, 255);
    // A single dot stays; two dots in one block both become their mean.
    EXPECT_EQ(Average({bg, {255, 0, 255, 255}, bg, bg}, 4, 2, 0, 1)[1], (std::vector<uint8_t>{255, 0, 255, 255}));
    Rows two = Average({bg, {255, 0, 255, 255}, {100, 255, 255, 255}, bg}, 4, 2, 0, 1);
    EXPECT_EQ(two[1], (std::vector<uint8_t>{255, 50, 255, 255}));
    EXPECT_EQ(two[2], (std::vector<uint8_t>{50, 255, 255, 255}));
    // A pixel equal to one neighbour is not isolated.
    Rows pair = Average({bg, {255, 0, 255, 255}, {0, 255, 100, 255}, bg}, 4, 2, 0, 1);
    EXPECT_EQ(pair[2][0], 0);
    // Column 0 sees column 1 beyond its left side, not the fill (0): the dot
    // of 0 there is isolated and averages with the dot of 100.
    Rows edge = Average({bg, {0, 255, 255, 255}, {255, 100, 255, 255}, bg}, 4, 2, 0, 1);
    EXPECT_EQ(edge[1][0], 50);
    EXPECT_EQ(edge[2][1], 50);
}

struct Seen {
    std::vector<int> rows;    // first byte of each row handed on
    std::vector<int> during;  // rows pushed by the caller at that moment
    int pushed = 0;
};

void Record(uint8_t* row, void* value) {
    auto* s = static_cast<Seen*>(value);
    s->rows.push_back(row[0]);
    s->during.push_back(s->pushed);
}

Seen PushAll(int B, int H, int width, int mode) {
    std::vector<uint8_t> buffer(size_t(B + 2) * width);
    ES_SQ21BandRing ring{width, H, B, 0, mode, width, 0, buffer.data(), nullptr, nullptr};
    Seen seen;
    ES_SQ21Round21_SetRowCallback(&ring, Record, &seen);
    for (int y = 0; y < H; ++y) {
        std::vector<uint8_t> row(width, static_cast<uint8_t>(y * 10));
        seen.pushed = y + 1;
        ES_SQ21Round21_PushRow(&ring, row.data());
    }
    ES_SQ21Round21_PushRow(&ring, nullptr);  // after the last band: nothing
    return seen;
}

TEST(SQ21KindsRound21, BandsAreCodedOneBandLate) {
    // B = 4, height 10: rows 0-3 during row 4, 4-7 during row 8, 8-9 during row 9.
    const Seen s = PushAll(4, 10, 3, 9);
    EXPECT_EQ(s.rows, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    EXPECT_EQ(s.during, (std::vector<int>{5, 5, 5, 5, 9, 9, 9, 9, 10, 10}));
    // B = 1: each row when the next arrives, the last with itself.
    const Seen one = PushAll(1, 3, 2, 0);
    EXPECT_EQ(one.rows, (std::vector<int>{0, 10, 20}));
    EXPECT_EQ(one.during, (std::vector<int>{2, 3, 3}));
    // Height 1: the row is its own row above and below (mode 1: not isolated).
    std::vector<uint8_t> buffer(4 * 2);
    ES_SQ21BandRing ring{2, 1, 2, 0, 1, 2, 0, buffer.data(), nullptr, nullptr};
    Seen h1;
    ES_SQ21Round21_SetRowCallback(&ring, Record, &h1);
    const uint8_t row[2] = {0, 100};
    ES_SQ21Round21_PushRow(&ring, row);
    ASSERT_EQ(h1.rows.size(), 1u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 100);
    // The last band of B = 4, height 10 mirrors row 8 below it (mode 1): a dot
    // in row 9 equal to row 8 above it is not isolated.
    // (rows here are uniform, so nothing is isolated and nothing changes.)
    EXPECT_EQ(PushAll(4, 10, 3, 1).rows, s.rows);
}

}  // namespace
