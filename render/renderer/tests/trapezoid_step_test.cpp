// The renderer's row step of a rounded trapezoid against two calls of the
// display list's own edge rounding: the listed edges (the ends of the exact
// float range, halves, the far ends of the 16.16 range), then random ones.
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "render/pagemanager/PM_DLFormat.h"
#include "render/renderer/RND_TrapezoidStep.h"

namespace {

void ExpectSameStep(int32_t x0, int32_t x1, int32_t dx0, int32_t dx1) {
    uint8_t data[16];
    const int32_t fields[4] = {x0, x1, dx0, dx1};
    std::memcpy(data, fields, sizeof data);
    int32_t left = 0;
    int32_t right = 0;
    RND_StepRoundTrapezoid(data, &left, &right);
    int32_t after[4];
    std::memcpy(after, data, sizeof after);
    EXPECT_EQ(left, PM_DLRoundEdge(x0)) << x0;
    EXPECT_EQ(right, PM_DLRoundEdge(x1) - 1) << x1;
    EXPECT_EQ(after[0], static_cast<int32_t>(static_cast<uint32_t>(x0) + static_cast<uint32_t>(dx0)));
    EXPECT_EQ(after[1], static_cast<int32_t>(static_cast<uint32_t>(x1) + static_cast<uint32_t>(dx1)));
    EXPECT_EQ(after[2], dx0);
    EXPECT_EQ(after[3], dx1);
}

TEST(TrapezoidStep, MatchesTheEdgeRounding) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    std::vector<int32_t> edges = {0, 1, -1, 0x7FFF, 0x8000, 0x8001, -0x7FFF, -0x8000, -0x8001, 0x10000, -0x10000,
                                  (1 << 24) - 1, 1 << 24, (1 << 24) + 1, -(1 << 24), kMax, kMin, kMax - 0x8000};
    // Halves at the page's far columns, where the float keeps fewer
    // fraction bits than 16.16 has.
    for (int32_t column : {255, 256, 4959, 4960, 9920, 32767}) {
        for (int32_t d = -40; d <= 40; ++d) edges.push_back(column * 0x10000 + 0x8000 + d);
    }
    for (int32_t a : edges) {
        ExpectSameStep(a, a, 0x12345, -0x54321);
        ExpectSameStep(a, static_cast<int32_t>(0u - static_cast<uint32_t>(a)), kMax, kMin);  // the steps wrap
    }
    std::mt19937 random(11);
    for (int32_t i = 0; i < 20000; ++i) {
        ExpectSameStep(static_cast<int32_t>(random()), static_cast<int32_t>(random() % (5000u << 16)),
                       static_cast<int32_t>(random()), static_cast<int32_t>(random() % 0x40000) - 0x20000);
    }
}

}  // namespace
