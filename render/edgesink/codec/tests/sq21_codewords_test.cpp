// The move-to-front list's numbered orders against the packed list the
// other gray loops move: every order, every move and every set of matching
// references give the same list, ranks and winner.
#include <gtest/gtest.h>

#include <string>

#include "render/edgesink/codec/ES_SQ21CodeWords.h"

namespace {

TEST(SQ21OrderStates, AgreeWithThePackedOrderInEveryOrder) {
    const ES_SQ21OrderStates& states = ES_SQ21OrderStates::Get();
    ES_SQ21Reference refs[ES_SQ21_REFS];
    ES_SQ21Reference* byIdentity[ES_SQ21_REFS];
    for (int32_t j = 0; j < ES_SQ21_REFS; ++j) {
        refs[j] = {j, -j};
        byIdentity[j] = &refs[j];
    }
    bool seen[ES_SQ21OrderStates::kStates] = {};
    for (int32_t s = 0; s < ES_SQ21OrderStates::kStates; ++s) {
        ES_SQ21Reference* order[ES_SQ21_REFS];
        for (int32_t p = 0; p < ES_SQ21_REFS; ++p) order[p] = byIdentity[states.identity[s][p]];
        ASSERT_EQ(states.Of(order), s);
        EXPECT_FALSE(seen[s]);
        seen[s] = true;
        const ES_SQ21PackedOrder packed(order);
        const std::string what = "state " + std::to_string(s);
        for (int32_t j = 0; j < ES_SQ21_REFS; ++j) {
            EXPECT_EQ((states.rank[s] >> (8 * j)) & 0xFF, packed.rank[j]) << what;
        }
        for (int32_t m = 0; m < ES_SQ21_REFS; ++m) {
            ES_SQ21PackedOrder moved = packed;
            moved.Move(m);
            const int32_t n = states.next[s][m];
            for (int32_t p = 0; p < ES_SQ21_REFS; ++p) EXPECT_EQ(states.identity[n][p], moved.identity[p]) << what;
            for (int32_t j = 0; j < ES_SQ21_REFS; ++j) {
                EXPECT_EQ((states.rank[n] >> (8 * j)) & 0xFF, moved.rank[j]) << what << " move " << m;
            }
        }
        // The winner of a step: the highest rank among the matching ones.
        for (uint32_t mask = 1; mask < 32; ++mask) {
            int32_t best = -1, at = -1;
            for (int32_t j = 0; j < ES_SQ21_REFS; ++j) {
                if ((mask >> j) & 1 && packed.rank[j] > best) best = packed.rank[j], at = 7 - packed.rank[j];
            }
            EXPECT_EQ(states.front[s][mask], at) << what << " mask " << mask;
        }
        ES_SQ21Reference* back[ES_SQ21_REFS] = {};
        int32_t positions[ES_SQ21_REFS] = {};
        states.Store(s, byIdentity, back, positions);
        for (int32_t p = 0; p < ES_SQ21_REFS; ++p) {
            EXPECT_EQ(back[p], order[p]) << what;
            EXPECT_EQ(positions[order[p]->identity], p) << what;
        }
    }
    // A list that is not an order of the five is refused, not numbered.
    ES_SQ21Reference* twice[ES_SQ21_REFS] = {byIdentity[0], byIdentity[1], byIdentity[1], byIdentity[3], byIdentity[4]};
    EXPECT_EQ(states.Of(twice), -1);
}

}  // namespace
