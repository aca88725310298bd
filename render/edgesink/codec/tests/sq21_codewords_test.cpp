// The move-to-front list's numbered orders against a plain list moved as the
// general loops move theirs: every order, every move and every set of
// matching references give the same list, ranks and winner.
#include <gtest/gtest.h>

#include <string>

#include "render/edgesink/codec/ES_SQ21CodeWords.h"

namespace {

TEST(SQ21OrderStates, EveryOrderMovesAndPicksAsAPlainList) {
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
        const std::string what = "state " + std::to_string(s);
        const ES_SQ21PackedOrder packed(order);
        for (int32_t p = 0; p < ES_SQ21_REFS; ++p) EXPECT_EQ(packed.rank[order[p]->identity], 7 - p) << what;
        for (int32_t m = 0; m < ES_SQ21_REFS; ++m) {
            // The plain move: position m to the front, the ones before it one back.
            ES_SQ21Reference* plain[ES_SQ21_REFS];
            plain[0] = order[m];
            for (int32_t p = 0, q = 1; p < ES_SQ21_REFS; ++p) {
                if (p != m) plain[q++] = order[p];
            }
            ES_SQ21PackedOrder moved = packed;
            moved.Move(m);
            ES_SQ21Reference* back[ES_SQ21_REFS] = {};
            int32_t positions[ES_SQ21_REFS] = {};
            moved.Store(back, positions);
            for (int32_t p = 0; p < ES_SQ21_REFS; ++p) {
                EXPECT_EQ(back[p], plain[p]) << what << " move " << m;
                EXPECT_EQ(positions[plain[p]->identity], p) << what << " move " << m;
                EXPECT_EQ(moved.rank[plain[p]->identity], 7 - p) << what << " move " << m;
            }
        }
        // The winner among matching references: the front-most. A gray
        // step's take, with and without a run pending: the order after the
        // winner's move with its run pending, K and J = position - K; a
        // match with the front reference after a run marked to lengthen it;
        // a literal (no reference) keeps the order, no run pending.
        const ES_SQ21OrderTakes& takes = ES_SQ21OrderTakes::Get();
        for (int32_t k = 0; k < 2; ++k) EXPECT_EQ(takes.take[s * 2 + k][0], s * 2 * 64) << what;
        for (uint32_t mask = 1; mask < 32; ++mask) {
            int32_t front = 0;
            while (!((mask >> order[front]->identity) & 1)) ++front;
            EXPECT_EQ(states.front[s][mask], front) << what << " mask " << mask;
            ES_SQ21PackedOrder moved = packed;
            moved.Move(front);
            // FullRaster's move: the order after it, whether the winner was
            // the front one, and its position.
            const uint32_t move = ES_SQ21OrderMoves::Get().take[s][mask];
            EXPECT_EQ(move >> 6, static_cast<uint32_t>(moved.state)) << what << " mask " << mask;
            EXPECT_EQ(move & 63, static_cast<uint32_t>((front == 0) << 3 | front)) << what << " mask " << mask;
            for (int32_t k = 0; k < 2; ++k) {
                const uint32_t take = takes.take[s * 2 + k][mask];
                if (k == 1 && front == 0) {
                    EXPECT_EQ(take, ES_SQ21OrderTakes::kLengthens) << what << " mask " << mask;
                    continue;
                }
                EXPECT_EQ(take >> 6, static_cast<uint32_t>(moved.state * 2 + 1)) << what << " mask " << mask;
                EXPECT_EQ(take & 63, static_cast<uint32_t>(32 | k << 4 | (front - k) << 1)) << what << " mask " << mask;
            }
        }
    }
    // A list that is not an order of the five is refused, not numbered.
    ES_SQ21Reference* twice[ES_SQ21_REFS] = {byIdentity[0], byIdentity[1], byIdentity[1], byIdentity[3], byIdentity[4]};
    EXPECT_EQ(states.Of(twice), -1);
    ES_SQ21Reference stray = {7, 0};
    ES_SQ21Reference* outside[ES_SQ21_REFS] = {byIdentity[0], byIdentity[1], byIdentity[2], byIdentity[3], &stray};
    EXPECT_EQ(states.Of(outside), -1);
}

}  // namespace
